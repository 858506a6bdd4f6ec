// The option syntax of the player: numbers, the rebuilt command line, the configuration file
// and the validation of the values into the start-up records.
#include "common/error_codes.h"
#include "common/memory.h"
#include "kernel/errors/errors.h"
#include "player/options.h"
#include "support/player_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace
{

// Every row gives the value, the number of characters taken and the error. The count lets a caller
// look at what follows the number: "50%" stops after 2 characters with the percent sign unread,
// and "-2.5e2x" stops after 6, at the x. A lone "%" reads as 0, while a lone "$" is a syntax
// error.
TEST(PlayerNumberLiteral, ReadsEveryNotation)
{
    struct Case {
        const char *text;
        double value;
        int consumed;
        ErrorCode error;
    } cases[] = {
        {"$FFFFFFFF", 4294967295.0, 9, 0},
        {"-$10", -16, 4, 0},
        {"$-10", -16, 4, 0},
        {"%101", 5, 4, 0},
        {"%", 0, 1, 0},
        {"0x1F", 31, 4, 0},
        {".5", 0.5, 2, 0},
        {"50%", 50, 2, 0},
        {"-2.5e2x", -250, 6, 0},
        {"$100000001", 1, 10, 0}, // wraps like an unsigned 32-bit number
        {"abc", 0, 0, ERR_VALUEEXPECTED},
        {".", 0, 0, ERR_VALUEEXPECTED},
        {"$", 0, 1, ERR_SYNTAXERROR},
        {"0xg", 0, 2, ERR_SYNTAXERROR},
    };
    for (const Case &c : cases) {
        // Both outputs start at -1, which no successful row expects, so an output the parser left
        // unwritten fails the comparison.
        int end = -1;
        ErrorCode error = -1;
        double value = ParseNumberLiteral(c.text, &end, &error);
        EXPECT_EQ(error, c.error) << c.text;
        // For a refused literal only the error code counts; the value and length columns of those
        // rows are not compared.
        if (c.error) continue;
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(end, c.consumed) << c.text;
    }
    int end;
    ErrorCode error;
    // A decimal too large for a double becomes infinity without an error, so a caller that needs a
    // finite number has to check for it.
    EXPECT_TRUE(std::isinf(ParseNumberLiteral("1e999", &end, &error)));
    EXPECT_EQ(error, 0);
}

TEST(PlayerDoubleToInt, SaturatesOrWrapsAndTakesNaNAsZero)
{
    EXPECT_EQ(DoubleToIntSaturated(NAN), 0);
    EXPECT_EQ(DoubleToIntSaturated(1e20), INT32_MAX);
    EXPECT_EQ(DoubleToIntSaturated(-1e20), INT32_MIN);
    // The fraction is cut towards zero: -7.9 gives -7, not -8.
    EXPECT_EQ(DoubleToIntSaturated(-7.9), -7);
    // Wrapping keeps the value modulo 2^32 and reads it as signed: 4294967295 is 2^32 - 1 and
    // becomes -1, and 2^32 + 5 becomes 5, where saturation would give INT32_MAX.
    EXPECT_EQ(DoubleToIntWrapped(4294967295.0), -1);
    EXPECT_EQ(DoubleToIntWrapped(4294967296.0 + 5), 5);
    EXPECT_EQ(DoubleToIntWrapped(NAN), 0);
}

// Holds the two records a parse fills: values_ for the known options and the applet name, cmdline_
// for the list of unknown options. Parse and Config write into the same pair, so calls within one
// test build on each other.
class CommandLine : public ::testing::Test
{
  protected:
    // Some tests free these records themselves beforehand, so both calls must leave a record that
    // can be freed again or parsed into again.
    void TearDown() override
    {
        FreeOptionValues(&values_);
        FreeUnlistedOptions(&cmdline_);
    }

    ErrorCode Parse(const char *text) { return ParseCommandLine(text, &values_, &cmdline_); }
    ErrorCode Config(const char *text) { return ParseConfigText(text, &values_, &cmdline_); }
    const OptionValue &Slot(PlayerOptionId id) { return values_.slots[OptionSlot(id)]; }
    // The applet name shares the slot array with the options and stays null until a word is taken
    // as the name.
    const char *Applet() { return values_.slots[kAppletNameSlot].text; }
    std::string Unlisted()
    {
        std::string all;
        for (UnlistedOption *o = cmdline_.unlistedOptions; o; o = o->next)
            all += std::string(o->name) + "=" + (o->value ? o->value : "<none>") + ";";
        return all;
    }

    OptionValues values_{};
    CmdLineRecord cmdline_{};
};

TEST_F(CommandLine, RebuildQuotesPlainArgumentsAndRefusesOverlongLines)
{
    const char *argv[] = {"player", "-QUIET", "my applet.vxa", "-WINWIDTH", "50%"};
    char buffer[64];
    // The count of 5 includes the program name, which is dropped. Arguments that begin with a dash
    // stay bare and the others are quoted, so a name with a space in it comes back from Parse as
    // one word.
    ASSERT_EQ(BuildCommandLine(5, const_cast<char **>(argv), buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "-QUIET \"my applet.vxa\" -WINWIDTH \"50%\"");
    ASSERT_EQ(Parse(buffer), 0);
    EXPECT_TRUE(Slot(OPT_QUIET).given && Slot(OPT_QUIET).flag);
    EXPECT_STREQ(Applet(), "my applet.vxa");
    EXPECT_STREQ(Slot(OPT_WINWIDTH).text, "50%");

    // The full line takes 38 characters and a terminator. 20 bytes have room for -QUIET but not
    // for the quoted name after it.
    char small[20];
    EXPECT_EQ(BuildCommandLine(5, const_cast<char **>(argv), small, sizeof small), ERR_ARGS);
    EXPECT_STREQ(small, "") << "nothing half-built is left";
}

TEST_F(CommandLine, UnknownOptionsTakeTheNextWordOrNone)
{
    // FOO takes bar. The known switch -quiet takes no word, and Baz stands last, so it keeps a
    // null value. Unknown names are stored in upper case.
    ASSERT_EQ(Parse("\"a.vxa\" -FOO bar -quiet -Baz"), 0);
    EXPECT_EQ(Unlisted(), "FOO=bar;BAZ=<none>;");
    EXPECT_STREQ(Applet(), "a.vxa");
    EXPECT_TRUE(Slot(OPT_QUIET).flag) << "names match without regard to case";
}

TEST_F(CommandLine, WordsGoToTheLastUnlistedOptionStillWithoutAValue)
{
    // x fills BAR; y then fills FOO, the last one still waiting, and is no applet name.
    ASSERT_EQ(Parse("-FOO -BAR x y"), 0);
    // The list keeps the order in which the options appeared, although the values were filled in
    // from the back.
    EXPECT_EQ(Unlisted(), "FOO=y;BAR=x;");
    EXPECT_EQ(Applet(), nullptr);
    ASSERT_EQ(Parse("z.vxa"), 0);
    EXPECT_STREQ(Applet(), "z.vxa") << "once every unlisted option has its value";
}

TEST_F(CommandLine, MalformedLinesAreRefused)
{
    // In order: a value missing at the end, an option where a value should be, a second applet
    // name, and an unclosed quote in an applet name and in an option's value.
    const char *bad[] = {"-WINWIDTH", "-WINWIDTH -QUIET", "a.vxa b.vxa", "\"unterminated", "-TEMPDIR \"open"};
    for (const char *text : bad) {
        // A refused line may have stored something before its error, such as a.vxa ahead of b.vxa.
        // Fresh records keep that out of the next line, and they are freed after a failure too.
        OptionValues values{};
        CmdLineRecord cmdline{};
        EXPECT_EQ(ParseCommandLine(text, &values, &cmdline), ERR_ARGS) << text;
        FreeOptionValues(&values);
        FreeUnlistedOptions(&cmdline);
    }
}

TEST_F(CommandLine, ConfigurationFileOverridesAndPassesOn)
{
    ASSERT_EQ(Parse("-QUIET -NODEBUG -TEMPDIR /a"), 0);
    // Comments and section headings are skipped, text after a closing quote is dropped, and blanks
    // at the end of an unquoted value are cut.
    ASSERT_EQ(Config("# comment\r\n[section]\n  quiet = no\nNoDebug=1\nTEMPDIR = \"/b c\" trailing\n"
                     "Custom_1 = some value \t \nEmpty=\n"),
              0);
    // A switch turned off by the file still counts as given; only its flag is cleared.
    EXPECT_TRUE(Slot(OPT_QUIET).given);
    EXPECT_FALSE(Slot(OPT_QUIET).flag);
    EXPECT_TRUE(Slot(OPT_NODEBUG).flag);
    EXPECT_STREQ(Slot(OPT_TEMPDIR).text, "/b c");
    EXPECT_EQ(Unlisted(), "CUSTOM_1=some value;EMPTY=;");
}

TEST_F(CommandLine, ConfigurationSyntaxErrors)
{
    // One letter over the limit: a name of 127 characters is accepted at the end of this test.
    const std::string longName(128, 'A');
    // A name must start with a letter, so the underscore that Custom_1 may contain is refused in
    // front. A quoted value must close on its own line: the line break after "open" ends the
    // search.
    const std::string bad[] = {"9lives = 1",      "quiet 1",
                               "_x = 1",          "title = \"open\nquiet=1",
                               longName + " = 1", "quiet = \"never closed"};
    for (const std::string &text : bad) {
        OptionValues values{};
        CmdLineRecord cmdline{};
        EXPECT_EQ(ParseConfigText(text.c_str(), &values, &cmdline), ERR_INISYNTAX) << text;
        FreeOptionValues(&values);
        FreeUnlistedOptions(&cmdline);
    }
    OptionValues values{};
    CmdLineRecord cmdline{};
    EXPECT_EQ(ParseConfigText((std::string(127, 'A') + " = 1").c_str(), &values, &cmdline), 0);
    FreeOptionValues(&values);
    FreeUnlistedOptions(&cmdline);
}

TEST_F(CommandLine, SwitchWordsOfTheConfigurationFile)
{
    // A number switches on when it is not 0, in any notation of the number parser. An unknown word
    // such as "maybe" means off and is no error.
    struct Case {
        const char *value;
        int on;
    } cases[] = {{"yes", 1}, {"TRUE", 1}, {"On", 1},  {"2", 1},    {"$10", 1},
                 {"0", 0},   {"no", 0},   {"off", 0}, {"maybe", 0}};
    for (const Case &c : cases) {
        OptionValues values{};
        CmdLineRecord cmdline{};
        std::string text = std::string("QUIET = ") + c.value;
        ASSERT_EQ(ParseConfigText(text.c_str(), &values, &cmdline), 0);
        EXPECT_EQ(values.slots[OptionSlot(OPT_QUIET)].flag, c.on) << c.value;
        // QUIET is a known option, so no unlisted entry arises and only the values need freeing.
        FreeOptionValues(&values);
    }
}

// Adds the second stage: parsing only collects texts, and ApplyPlayerOptions then checks them and
// writes to applet_, cmdline_ and the process-wide PlayerConfig. Because that last one outlives a
// test, it is reset both before and after.
class ApplyOptions : public CommandLine
{
  protected:
    void SetUp() override
    {
        ResetPlayerSettings();
        applet_.overrides.scaleFactor = 1.0;
        applet_.overrides.screenWidth = applet_.overrides.screenHeight = applet_.overrides.screenDepth = -1;
        InitBackfillRecord(&applet_.backfill);
    }
    void TearDown() override
    {
        // This override replaces the base one, so the parsed records would leak without the
        // explicit call.
        CommandLine::TearDown();
        ResetPlayerSettings();
    }
    ErrorCode Apply(const char *text)
    {
        ErrorCode error = Parse(text);
        // A parse error ends the call before anything is applied, so a test sees the error of
        // whichever stage failed first.
        return error ? error : ApplyPlayerOptions(nullptr, &values_, &cmdline_, &applet_);
    }
    AppletRecord applet_{};
};

TEST_F(ApplyOptions, DisplayOverridesAndFlags)
{
    ASSERT_EQ(
        Apply("-WINWIDTH 50% -WINHEIGHT 300 -BORDERLESS -NATIVEUNITS -MONITOR 2 -FULLSCREEN -SCRDEPTH 16 "
              "-AUTOSCALE -SCALEFACTOR 1.5 -SCALEWIDTH 99 -ALLDISPLAYS"),
        0);
    // A percentage is stored as a negative number and a plain size as a positive one: 50% becomes
    // -50, 300 stays 300.
    EXPECT_EQ(applet_.overrides.restoreWidth, -50);
    EXPECT_EQ(applet_.overrides.restoreHeight, 300);
    EXPECT_EQ(applet_.displayFlags, 0x1u | 0x80000000u | 0x40u);
    // Monitors count from 1 on the command line and from 0 in the record, which is why
    // InvalidValues has -MONITOR 0 refused.
    EXPECT_EQ(applet_.overrides.monitor, 1);
    EXPECT_EQ(applet_.overrides.displayMode, 2);
    EXPECT_EQ(applet_.overrides.screenDepth, 16);
    EXPECT_EQ(applet_.overrides.scaleFactor, 1.5);
    EXPECT_EQ(applet_.overrides.scaleWidth, 0) << "a scale factor wins over a scale size";
    EXPECT_EQ(cmdline_.allDisplays, 1u);
}

TEST_F(ApplyOptions, ScaleSizeOnlyWithAScaleMode)
{
    ASSERT_EQ(Apply("-SCALEWIDTH 200 -SCALEHEIGHT 50%"), 0);
    // Without a scale mode the sizes are ignored and the call still succeeds.
    EXPECT_EQ(applet_.overrides.scaleWidth, 0);
    // Clears the first line's options so that the second Apply sees only its own.
    FreeOptionValues(&values_);
    ASSERT_EQ(Apply("-LAYERSCALE -SCALEWIDTH 200 -SCALEHEIGHT 50%"), 0);
    EXPECT_EQ(applet_.overrides.scaleWidth, 200);
    EXPECT_EQ(applet_.overrides.scaleHeight, -50);
}

TEST_F(ApplyOptions, ProcessSettings)
{
    ASSERT_EQ(Apply("-TEMPDIR /var/tmp/x -NOCHDIR -SKIPPLUGINS a|b -REQUIRETAGS zip[A=1] -SETCONSTANTS X=1 "
                    "-ENCODING iso8859_1 -NUMCHANNELS 8 -NOSOUND -DEBUGDEVICE console -SOFTTIMER -QUIET"),
              0);
    EXPECT_STREQ(TempFolderPath(), "/var/tmp/x");
    EXPECT_EQ(PlayerConfig.noChdir, 1);
    ASSERT_NE(PlayerConfig.skipPlugins, nullptr);
    // The list "a|b" is stored as strings laid end to end, each with its terminator: "a" at offset
    // 0, "b" at 2, and an empty string at 4 that ends the list.
    EXPECT_STREQ(PlayerConfig.skipPlugins, "a");
    EXPECT_STREQ(PlayerConfig.skipPlugins + 2, "b");
    EXPECT_STREQ(PlayerConfig.skipPlugins + 4, "");
    EXPECT_STREQ(PlayerConfig.requireTags, "zip[A=1]");
    EXPECT_STREQ(PlayerConfig.setConstants, "X=1");
    EXPECT_EQ(PlayerConfig.latin1, 1);
    EXPECT_EQ(cmdline_.channelCount, 8);
    EXPECT_EQ(cmdline_.noSound, 1u);
    EXPECT_EQ(cmdline_.quiet, 1u);
    EXPECT_EQ(PlayerConfig.debugDevice, 1);
    // Only the lowest bit is checked, since the field can hold other run options.
    EXPECT_EQ(PlayerConfig.runOptions & 1, 1u);
}

TEST_F(ApplyOptions, InvalidValues)
{
    const std::string longFolder = "-TEMPDIR /" + std::string(1100, 'd');
    // Most rows parse well and fail only when applied. The row with "-STARTCOLOR $" shows the
    // order: the unreadable number is reported, although "-BACKFILL color" without a colour is an
    // error of its own. A gradient needs both colours, and a picture takes a brush number or a
    // file, not both.
    struct Case {
        std::string text;
        ErrorCode error;
    } cases[] = {
        {"-ENCODING utf16", ERR_BADENCODING},
        // Option names ignore case; the encoding names are exact words.
        {"-ENCODING UTF8", ERR_BADENCODING},
        {"-encoding ISO8859_1", ERR_BADENCODING},
        {"-AUTOSCALE -LAYERSCALE", ERR_CONSOLEARG},
        {"-WINDOW -FULLSCREEN", ERR_CONSOLEARG},
        {"-SYSTEMSCALE -ASKDISPLAYMODE", ERR_CONSOLEARG},
        {"-MONITOR 0", ERR_MONITORRANGE},
        {"-NUMCHANNELS 0", ERR_CONSOLEARG},
        {"-WINWIDTH wide", ERR_VALUEEXPECTED},
        {"-STARTCOLOR $ -BACKFILL color", ERR_SYNTAXERROR},
        {"-BACKFILL stripes", ERR_BACKFILL},
        {"-BACKFILL color", ERR_BACKFILL},
        {"-BACKFILL gradient -STARTCOLOR 1", ERR_BACKFILL},
        {"-BACKFILL texture", ERR_BACKFILL},
        {"-BACKFILL picture -BRUSH 1 -BRUSHFILE a.png", ERR_BACKFILL},
        {longFolder, ERR_CONSOLEARG},
    };
    for (const Case &c : cases) {
        SetUp();
        // Each row starts from an all-zero record, so nothing an earlier row stored before its
        // error carries over.
        applet_ = AppletRecord{};
        EXPECT_EQ(Apply(c.text.c_str()), c.error) << c.text;
        FreeOptionValues(&values_);
        FreeUnlistedOptions(&cmdline_);
    }
}

TEST_F(ApplyOptions, BackfillGroup)
{
    // Backfill names ignore case, unlike the encoding names.
    ASSERT_EQ(Apply("-BACKFILL Rainbow -STARTCOLOR $FF0000 -ENDCOLOR $0000FF -HIDETITLEBAR"), 0);
    EXPECT_EQ(applet_.backfill.type, 2);
    EXPECT_EQ(applet_.backfill.color, 0xFF0000);
    EXPECT_EQ(applet_.backfill.endColor, 0x0000FF);
    EXPECT_EQ(applet_.backfill.hideTitleBar, 1);
    FreeOptionValues(&values_);
    // Clears the colours and type of the first backfill before the same record is filled again.
    InitBackfillRecord(&applet_.backfill);
    ASSERT_EQ(Apply("-BACKFILL picture -BRUSHFILE back.png -PICXPOS 10 -PICTRANS $FFFFFF -SCALEPICTURE"), 0);
    EXPECT_EQ(applet_.backfill.type, 4);
    EXPECT_STREQ(applet_.backfill.brushFile, "back.png");
    EXPECT_EQ(applet_.backfill.x, 10);
    // No y position was given, so y holds its default while x takes the 10.
    EXPECT_EQ(applet_.backfill.y, -100000);
    EXPECT_EQ(applet_.backfill.transparentColor, 0xFFFFFF);
    EXPECT_EQ(applet_.backfill.scalePicture, 1);
}

TEST(PlayerTextFile, ByteOrderMarkAndLatin1)
{
    playertest::TempDir dir;
    // A byte order mark is removed. A lone F6 byte is not valid UTF-8, so that text is taken as
    // Latin-1 and the byte becomes C3 B6; text that is already valid UTF-8 stays as it is.
    struct Case {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"\xEF\xBB\xBFquiet=1", "quiet=1"},
        {"name=J\xF6rg", "name=J\xC3\xB6rg"},
        {"name=J\xC3\xB6rg", "name=J\xC3\xB6rg"},
        {"", ""},
    };
    for (const Case &c : cases) {
        std::string path = dir.File("t.ini");
        playertest::WriteText(path, c.bytes);
        char *text = nullptr;
        size_t length = 0;
        ASSERT_EQ(ReadTextFile(path.c_str(), &text, &length), 0);
        EXPECT_EQ(std::string(text), c.text);
        // The length counts the bytes after conversion: the Latin-1 row has 9 bytes in the file
        // and 10 in memory.
        EXPECT_EQ(length, c.text.size());
        // The text belongs to the caller, even for an empty file, which gives an empty string.
        MemFree(text);
    }
    char *text = nullptr;
    EXPECT_EQ(ReadTextFile(dir.File("none.ini").c_str(), &text, nullptr), ERR_READFILE);
    // The error text carries the path that could not be read.
    EXPECT_STREQ(GetErrorString(), dir.File("none.ini").c_str());
}

} // namespace
