// Error codes, message tables and the user-visible error text.
#include "kernel/errors/errors.h"
#include "kernel/errors/messages.h"

#include "libs/catalog/catalog.h"
#include "platform/environment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace
{

// Returns the message for code as cut to size bytes, terminator included. The filler byte 0xAA
// makes a missing terminator visible, because the filler would then show up in the returned
// string.
std::string TextOf(ErrorCode code, size_t size = 1024)
{
    std::string buffer(size, '\xAA');
    GetErrorText(code, buffer.data(), size);
    return std::string(buffer.c_str());
}

// Checks that the constants are unique, prefixed and sorted. The codes run from 1000 to 1629,
// which is 630 values for 622 names, so eight codes have no constant; the next test covers those
// too.
TEST(ErrorTables, ConstantTableHasEveryNameOnceInCodeOrder)
{
    std::set<std::string> names;
    int previous = 0;
    for (const ErrorConstant &constant : kErrorConstants) {
        EXPECT_EQ(std::strncmp(constant.name, "ERR_", 4), 0) << constant.name;
        EXPECT_TRUE(names.insert(constant.name).second) << constant.name;
        // Strictly greater, so a repeated code fails as well as one out of order.
        EXPECT_GT(constant.code, previous) << constant.name;
        EXPECT_GE(constant.code, kFirstErrorCode);
        EXPECT_LE(constant.code, kLastErrorCode);
        previous = constant.code;
    }
    EXPECT_EQ(names.size(), 622u);
    EXPECT_STREQ(kErrorConstants[0].name, "ERR_MEM");
    EXPECT_EQ(kErrorConstants[0].code, 1000);
    EXPECT_STREQ(kErrorConstants[kErrorConstantCount - 1].name, "ERR_NUMBEREXPECTED");
    EXPECT_EQ(kErrorConstants[kErrorConstantCount - 1].code, 1629);
    EXPECT_EQ(ERR_LOCKEDOBJ, 1314);
    EXPECT_EQ(ERR_NONE, 0);
}

TEST(ErrorTables, EveryCodeHasAMessageIdInRange)
{
    std::set<int> constantCodes;
    for (const ErrorConstant &constant : kErrorConstants)
        constantCodes.insert(constant.code);
    std::set<int> idsOfCodes;
    for (int code = kFirstErrorCode; code <= kLastErrorCode; ++code) {
        int id = GetErrorMessageId(code);
        // These codes have no text in the message table. For ERR_OPENFONT and ERR_ERRORCALLED the
        // error string itself is shown, as the text cases below check.
        if (code == ERR_OPENFONT || code == ERR_ERRORCALLED || code == ERR_CONFIG2) {
            EXPECT_EQ(id, -1) << code;
            continue;
        }
        // Fatal, since the id is used as an index into kBuiltinMessageStarts just below.
        ASSERT_GE(id, 0) << code;
        ASSERT_LT(id, kBuiltinMessageCount) << code;
        // All texts lie in one block, and kBuiltinMessageStarts holds the offset at which each
        // begins.
        EXPECT_STRNE(kBuiltinMessageText + kBuiltinMessageStarts[id], "") << code;
        if (!constantCodes.count(code)) {
            EXPECT_EQ(id, MSG_UNKNOWNERROR) << "a code without a constant has no text of its own: " << code;
            continue;
        }
        // Apart from the unknown-code error itself, no two constants share a text.
        if (code != ERR_UNKNOWN) {
            EXPECT_TRUE(idsOfCodes.insert(id).second) << code;
        }
    }
    // One step outside the range on either side, 999 and 1630, gives -1 and not the id of the
    // unknown-code message.
    EXPECT_EQ(GetErrorMessageId(999), -1);
    EXPECT_EQ(GetErrorMessageId(1630), -1);
}

// Pins texts to their ids, which are also the line numbers in a text catalog, so a shifted id
// would pair translations with the wrong messages. The loop at the end checks the offsets: "OK" at
// id 94 takes three bytes with its terminator, so id 95 has to start three bytes later.
TEST(ErrorTables, FixedMessageIds)
{
    const struct {
        int id;
        const char *text;
    } cases[] = {
        {0, "No error occurred!"},
        {91, "Unknown error code!"},
        {92, "current line"},
        {94, "OK"},
        {95, "done"},
        {97, "Opening script %s"},
        {98, "Loading animation %s"},
        {100, "Loading background picture %s"},
        {101, "Loading brush %s"},
        {107, "Loading plugin %s"},
        {108, "failed"},
        {109, "Loading sample %s"},
        {110, "Loading module %s"},
        {194, "File"},
        {195, "skipped"},
        {262, "Loading sprite %s"},
        {278, "Loading music %s"},
        {280, "In function"},
        {287, "Loading applet %s"},
        {307, "Cancel"},
        {338, "Yes"},
        {339, "No"},
        {402, "Error"},
        {604, "Loading video %s"},
        {616, "(Reason: %s)\n"},
        {781, "Select Veltrixon applet to run"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(GetMessageString(c.id), c.text) << c.id;
    // Ids outside the table give an empty string, not a null pointer, so callers can print the
    // result unchecked.
    EXPECT_STREQ(GetMessageString(-1), "");
    EXPECT_STREQ(GetMessageString(kBuiltinMessageCount), "");
    // Each text ends exactly where the next starts: an escape counted wrongly by the
    // generator would shift every later text.
    for (int id = 0; id + 1 < kBuiltinMessageCount; ++id)
        EXPECT_EQ(kBuiltinMessageStarts[id] + std::strlen(kBuiltinMessageText + kBuiltinMessageStarts[id]) +
                      1,
                  size_t{kBuiltinMessageStarts[id + 1]})
            << id;
}

// Error string, error number, code, expected text.
struct TextCase {
    // Fills "%s". Whether a path is shown whole or only by its file part depends on the code, not
    // on the string.
    const char *errorString;
    // Fills "%d", but only in a message that does not take the error string.
    int number;
    ErrorCode code;
    const char *expected;
};

class ErrorTextTable : public ::testing::TestWithParam<TextCase>
{
};

// GetErrorText reads the global error string and number, so both have to be set before it is
// called. Each case sets both, so none depends on the case before it.
TEST_P(ErrorTextTable, FillsPlaceholders)
{
    const TextCase &c = GetParam();
    SetErrorString(c.errorString);
    SetErrorNumber(c.number);
    EXPECT_EQ(TextOf(c.code), c.expected);
}

// The file part starts after the last slash, backslash or colon, so "Volume:file.iff" shows
// file.iff and "/tmp/x/" shows nothing. In a linked name the embedded path stands between "*" and
// "?", which makes "gfx/logo.png" appear as logo.png; a linked name without these parts reads
// "unknown". 1249 lies inside the code range but has no constant, so it is treated like any
// unknown code.
INSTANTIATE_TEST_SUITE_P(
    Messages, ErrorTextTable,
    ::testing::Values(
        TextCase{"", 0, 0, "No error occurred!"}, TextCase{"", 0, ERR_MEM, "Out of memory!"},
        TextCase{"", 0, ERR_WRITE,
                 "Could not write all characters to file!\nCheck if there is enough free space!"},
        TextCase{"", 7, ERR_FINDBRUSH, "Could not find brush 7!"},
        TextCase{"", -12, ERR_NUMEXPECTED, "Number expected in argument -12!"},
        // A file-related code shows only the file part of the path...
        TextCase{"Work:Pics/sub/image.png", 0, ERR_LOADPICTURE,
                 "Cannot load picture image.png!\nMake sure that you have a datatype for this format!"},
        TextCase{"/home/u/a b/snd.wav", 0, ERR_OPENSOUND2,
                 "Sound file \"snd.wav\" is in an unknown/unsupported format!"},
        TextCase{"C:\\data\\clip.avi", 0, ERR_LOADVIDEO,
                 "File \"clip.avi\" not recognized as a video stream!"},
        TextCase{"Volume:file.iff", 0, ERR_IMAGEERROR, "Error in image data in file file.iff!"},
        // ...any other code the whole error string.
        TextCase{"/home/u/dir", 0, ERR_NOTADIR, "/home/u/dir is not a directory!"},
        TextCase{"/tmp/x/", 0, ERR_READFILE, "Cannot read file  !"},
        // A linked file shows the name embedded in its virtual name.
        TextCase{":::chunk100:20*gfx/logo.png?/usr/bin/player", 0, ERR_LOADPICTURE,
                 "Cannot load picture logo.png!\nMake sure that you have a datatype for this format!"},
        TextCase{":::chunk100:20*gfx/logo.png?/usr/bin/player", 0, ERR_FILEEXIST,
                 "File logo.png does not exist!"},
        TextCase{":::chunkbroken", 0, ERR_FILEEXIST, "File unknown does not exist!"},
        // "%s" wins over "%d"; a "%" inside the error string stays as it is.
        TextCase{"100% sure %s %d", 5, ERR_NOTADIR, "100% sure %s %d is not a directory!"},
        TextCase{"abc", 3, ERR_SOCKET, "The following network error occurred:\nabc"},
        // 1064 and 1239 show the error string itself, placeholders untouched.
        TextCase{"My own error: %s %d %n %%", 9, ERR_ERRORCALLED, "My own error: %s %d %n %%"},
        TextCase{"Cannot open font x with size 12!", 0, ERR_OPENFONT, "Cannot open font x with size 12!"},
        // A message without placeholders goes through the same filler: "%%" reads "%".
        TextCase{"zzz", 0, ERR_MALFORMPAT1, "Malformed pattern! (ends with \"%\")"},
        // Not an error code: the unknown-code message.
        TextCase{"", 0, 5, "Unknown error code!"}, TextCase{"", 0, 1249, "Unknown error code!"},
        TextCase{"", 0, -3, "Unknown error code!"}, TextCase{"", 0, 99999, "Unknown error code!"}));

// The size counts the terminator: 10 leaves nine characters, and 1 leaves room for the terminator
// alone. This holds both for filled messages and for an error string shown as it is.
TEST(ErrorText, IsCutToTheBuffer)
{
    SetErrorString("abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(TextOf(ERR_NOTADIR, 10), "abcdefghi");
    EXPECT_EQ(TextOf(ERR_ERRORCALLED, 4), "abc");
    EXPECT_EQ(TextOf(ERR_MEM, 1), "");
    char untouched = 'x';
    // With size 0 not even a terminator may be written, which the single byte proves.
    GetErrorText(ERR_MEM, &untouched, 0);
    EXPECT_EQ(untouched, 'x');
}

// 1023 characters and the terminator make 1024 bytes; the rest is dropped without an error. A null
// string is stored as an empty one, so GetErrorString never returns null here.
TEST(ErrorText, ErrorStringKeepsAtMost1023Characters)
{
    std::string longText(3000, 'q');
    SetErrorString(longText.c_str());
    EXPECT_EQ(std::string(GetErrorString()), std::string(1023, 'q'));
    SetErrorString(nullptr);
    EXPECT_STREQ(GetErrorString(), "");
    // The setter returns the number it was given.
    EXPECT_EQ(SetErrorNumber(42), 42);
}

// The second argument picks the kind of value: 1 inserts the string at the first "%s", 0 the
// number at the first "%d". Other placeholders are copied as they are, and only "%%" shrinks to
// "%".
TEST(ErrorText, FillMessageFillsOnlyOnePlaceholder)
{
    char buffer[64];
    EXPECT_STREQ(FillMessage("Cannot open font %s with size %d!", 1, "Arial", 12, buffer, sizeof buffer),
                 "Cannot open font Arial with size %d!");
    // The smallest int is written as a subtraction because 2147483648 does not fit an int literal.
    // Its digits must come out right although its absolute value has no int form.
    EXPECT_STREQ(FillMessage("%d of %d, 100%%, %x", 0, nullptr, -2147483647 - 1, buffer, sizeof buffer),
                 "-2147483648 of %d, 100%, %x");
    // Inserted text is not scanned again: "%d%s" replaces the first placeholder untouched, and the
    // second "%s" follows unfilled, giving "%d%s%s".
    EXPECT_STREQ(FillMessage("%s%s", 1, "%d%s", 0, buffer, sizeof buffer), "%d%s%s");
    // A percent sign at the very end has no character after it; it is copied and the scan has to
    // stop at the terminator.
    EXPECT_STREQ(FillMessage("trailing %", 1, "x", 0, buffer, sizeof buffer), "trailing %");
}

// Codes are compared relative to the first one, because the counter keeps running for the whole
// process and earlier registrations would move a fixed number.
TEST(CustomErrors, CodesFollowRegistrationOrder)
{
    FreeCustomErrors();
    SetErrorString("file.dat");
    ErrorCode first = AddCustomError("First custom error %s");
    // A null message still uses up a code, so the third error is first + 2, while the text of this
    // one falls back to the unknown-code message.
    ErrorCode second = AddCustomError(nullptr);
    ErrorCode third = AddCustomError("Third: %d");
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(third, first + 2);
    EXPECT_GE(first, kFirstCustomErrorCode);
    SetErrorNumber(3);
    EXPECT_EQ(TextOf(first), "First custom error file.dat");
    EXPECT_EQ(TextOf(second), "Unknown error code!");
    EXPECT_EQ(TextOf(third), "Third: 3");
    EXPECT_EQ(TextOf(third + 1), "Unknown error code!");
    FreeCustomErrors();
    // Freeing drops the texts, but a script may still hold an old code; it now reads as unknown.
    EXPECT_EQ(TextOf(first), "Unknown error code!");
    // Codes once handed out are not given to another message.
    EXPECT_EQ(AddCustomError("later"), third + 1);
    FreeCustomErrors();
}

TEST(ErrorContext, ResetClearsFunctionAndLine)
{
    CurrentErrorContext.line = 12;
    std::strcpy(CurrentErrorContext.functionName, "Foo");
    ResetErrorContext();
    EXPECT_STREQ(CurrentErrorContext.functionName, "----");
    EXPECT_EQ(CurrentErrorContext.line, -1);
}

// GetErrorInfo fills in the message either way, but takes file and line from the error context
// only while locationDetails is on.
TEST(ErrorContext, ErrorInfoGivesLocationOnlyWithDetails)
{
    std::strcpy(CurrentErrorContext.scriptFile, "main.vxs");
    CurrentErrorContext.line = 33;
    char buffer[256];
    // The outputs start with other values to show that they are overwritten with null and 0 when
    // details are off, not left alone.
    const char *file = "x";
    int line = 5;
    KernelErrorAttributes.locationDetails = 0;
    GetErrorInfo(nullptr, ERR_MEM, buffer, sizeof buffer, &file, &line);
    EXPECT_STREQ(buffer, "Out of memory!");
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(line, 0);
    KernelErrorAttributes.locationDetails = 1;
    GetErrorInfo(nullptr, ERR_MEM, buffer, sizeof buffer, &file, &line);
    EXPECT_STREQ(file, "main.vxs");
    EXPECT_EQ(line, 33);
    // The attributes are global, so the switch is turned off again for the tests that follow.
    KernelErrorAttributes.locationDetails = 0;
    ResetErrorContext();
}

// Line n of the text catalog is string n.
class CatalogOverride : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        std::string text;
        for (int i = 0; i < 200; ++i) {
            if (i == 95)
                text += "fertig\n";
            else if (i == 93)
                text += "Kein Speicher! 100%\n";
            else if (i == 187)
                text += "Pinsel %d nicht gefunden! %s 50%\n";
            else
                text += "T" + std::to_string(i) + "\n";
        }
        catalog = CatalogFromBytes(text.data(), text.size());
        // Skipping here still lets TearDown run, which is why it checks for a null catalog.
        if (!catalog) GTEST_SKIP() << "the platform's text catalogs are not available";
        KernelCatalog = catalog;
    }
    void TearDown() override
    {
        // Cleared before the catalog is freed, so the kernel's pointer does not refer to released
        // memory.
        KernelCatalog = nullptr;
        if (catalog) FreeCatalog(catalog);
    }
    OsCatalog *catalog = nullptr;
};

// A translated text is filled by the same rules as a built-in one and is not handed to printf, so
// stray percent signs in it are harmless.
TEST_F(CatalogOverride, CatalogTextWinsAndIsNeverAFormat)
{
    EXPECT_STREQ(GetMessageString(MSG_DONE), "fertig");
    // Beyond the catalog: the built-in text.
    EXPECT_STREQ(GetMessageString(MSG_ERROR), "Error");
    // Ties the line numbers written in SetUp to the ids of these errors; if an id moved, the test
    // would stop here rather than compare with a filler line.
    ASSERT_EQ(GetErrorMessageId(ERR_MEM), 93);
    EXPECT_EQ(TextOf(ERR_MEM), "Kein Speicher! 100%");
    ASSERT_EQ(GetErrorMessageId(ERR_FINDBRUSH), 187);
    SetErrorString("%n%s");
    SetErrorNumber(4);
    // The string goes to "%s" although "%d" comes first, and the number 4 is not used. The "%n%s"
    // inserted and the lone "%" at the end both stay as they are.
    EXPECT_EQ(TextOf(ERR_FINDBRUSH), "Pinsel %d nicht gefunden! %n%s 50%");
}

} // namespace
