// Preferences: the engine's records, limits and safe writing, and the three commands
// with an applet's identifier in a private XDG_CONFIG_HOME.
#include "libs/system/preferences.h"
#include "libs/system/system_fixture.h"

#include "common/error_codes.h"
#include "kernel/process/player_records.h"

#include <csignal>
#include <cstring>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

using libtest::Arg;
using libtest::Fields;
using libtest::List;
using systemtest::SystemTest;

// Tests preferences at three levels: the byte format in memory, reading and writing one file in a
// temporary folder, and the script commands run in a VM. Small builders make trees of PrefsValue,
// which the engine tests encode, damage and decode. PreferencesFiles gives a test its own folder,
// while PrefsCommandsTest registers an applet record whose identifier becomes the file name under
// the private configuration folder. The command tests change that identifier or the file's bytes
// and then check the code, the file and the table that come back.
PrefsValue Number(double n)
{
    PrefsValue value;
    // The kind is not set here, so a default PrefsValue has to be of the number kind; the expected
    // bytes in the first test rely on that.
    value.number = n;
    return value;
}

PrefsValue Text(const std::string &text)
{
    PrefsValue value;
    value.kind = PrefsValue::String;
    value.bytes = text;
    return value;
}

PrefsValue Table(std::vector<PrefsPair> pairs)
{
    PrefsValue value;
    value.kind = PrefsValue::Table;
    value.pairs = std::move(pairs);
    return value;
}

// A failed encoding is recorded but does not stop the caller, which then goes on with whatever
// bytes there are.
std::string Encoded(const PrefsValue &table)
{
    std::string bytes;
    EXPECT_EQ(EncodePrefs(table, &bytes), 0);
    return bytes;
}

// Depth counts the tables inside the outermost one: Nested(0) is an empty table and Nested(2) is
// {1 = {1 = {}}}, three tables in all. Each round copies the tree so far into a new table under
// the key 1.
PrefsValue Nested(int depth)
{
    PrefsValue table = Table({});
    for (int i = 0; i < depth; ++i)
        table = Table({{Number(1), table}});
    return table;
}

TEST(PreferencesEngine, RecordsAreBigEndianAndReadBack)
{
    PrefsValue table = Table({{Text("name"), Text("Ada")},
                              {Number(0), Number(1.5)},
                              {Text("inner"), Table({{Number(2), Text("")}})}});
    std::string bytes = Encoded(table);
    using namespace std::string_literals;
    // A record is a key and then a value, each led by a type byte; a string adds a four-byte
    // length and a number its eight-byte double, so 1.5 is 3F F8 and six zeros. The last two zero
    // bytes close the inner and the outer table. The literal is split before "Ada" because A, d
    // and a are hex digits and would join the escape, and the s suffix keeps the embedded zeros.
    const std::string expected = "PRFS\x03\0\0\0\x04name\x03\0\0\0\x03"
                                 "Ada\x02\0\0\0\0\0\0\0\0\x02\x3F\xF8\0\0\0\0\0\0\x03\0\0\0\x05"
                                 "inner\x04\x02\x40\0\0\0\0\0\0\0\x03\0\0\0\0\0\0"s;
    EXPECT_EQ(bytes, expected);
    PrefsValue back;
    ASSERT_EQ(DecodePrefs(bytes.data(), bytes.size(), &back), 0);
    // Fatal on a mismatch, because the lines below index the pairs. They come back in the order in
    // which they were written.
    ASSERT_EQ(back.pairs.size(), 3u);
    EXPECT_EQ(back.pairs[0].value.bytes, "Ada");
    EXPECT_EQ(back.pairs[1].value.number, 1.5);
    EXPECT_EQ(back.pairs[2].value.pairs[0].key.number, 2);
}

TEST(PreferencesEngine, DamagedFilesAreRefusedWithTheirCode)
{
    std::string good =
        Encoded(Table({{Text("k"), Text("value")}, {Number(1), Table({{Number(2), Number(3)}})}}));
    // Every cut is refused, never read past the end.
    for (size_t length = 0; length < good.size(); ++length) {
        PrefsValue table;
        ErrorCode code = DecodePrefs(good.data(), length, &table);
        // Below four bytes the magic itself is incomplete, which is a read error; from four on the
        // magic is good and the data ends too early. The longest cut lacks just the byte that
        // closes the outer table, and even that is refused.
        EXPECT_EQ(code, length < 4 ? ERR_READ : ERR_UNEXPECTEDEOF) << length;
    }
    struct Case {
        const char *name;
        std::string bytes;
        ErrorCode code;
    };
    // Entries with zero bytes inside give their length, since a plain literal would end at the
    // first zero. "VXT0" thus arrives as four bytes: long enough for a magic, but the wrong one.
    // The key of 257 has its length as 00 00 01 01 and is followed by a valid number and the
    // closing byte, so that nothing but the key's length can be the reason for the refusal.
    const Case cases[] = {
        {"other magic", "VXT0\0", ERR_FILEFORMAT},
        {"three bytes", "PRF", ERR_READ},
        {"key tag 4", std::string("PRFS\x04\0", 6), ERR_FILEFORMAT},
        {"value tag 9", std::string("PRFS\x02\0\0\0\0\0\0\0\0\x09", 14), ERR_FILEFORMAT},
        {"NaN key", std::string("PRFS\x02\x7F\xF8\0\0\0\0\0\0\x02\0\0\0\0\0\0\0\0\0", 23), ERR_FILEFORMAT},
        {"key of 257",
         std::string("PRFS\x03\0\0\x01\x01", 9) + std::string(257, 'k') +
             std::string("\x02\0\0\0\0\0\0\0\0\0", 10),
         ERR_WRONGUSAGE},
        // A length far beyond the data is refused before anything is allocated.
        {"huge string", std::string("PRFS\x02\0\0\0\0\0\0\0\0\x03\xFF\xFF\xFF\xF0", 18), ERR_UNEXPECTEDEOF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PrefsValue table;
        EXPECT_EQ(DecodePrefs(c.bytes.data(), c.bytes.size(), &table), c.code);
    }
    // Nesting the writer refuses is refused by the reader too, and the limit itself reads back.
    std::string deep = Encoded(Nested(kPrefsMaxDepth));
    PrefsValue table;
    EXPECT_EQ(DecodePrefs(deep.data(), deep.size(), &table), 0);
    std::string bytes;
    EXPECT_EQ(EncodePrefs(Nested(kPrefsMaxDepth + 1), &bytes), ERR_STACK);
    // Builds by hand what the writer will not produce. The text starts with one closing byte for
    // each nested table, then each round puts a ten-byte record (the number 1 as key, the table
    // tag as value) behind the previous one and before the closing bytes. With the last byte for
    // the outer table everything is balanced, so the refusal comes from the depth and not from
    // missing data.
    std::string deeper = "PRFS" + std::string(static_cast<size_t>(kPrefsMaxDepth + 1), '\0');
    for (int i = 0; i <= kPrefsMaxDepth; ++i)
        deeper.insert(4 + static_cast<size_t>(i) * 10, std::string("\x02\x3F\xF0\0\0\0\0\0\0\x04", 10));
    deeper += '\0';
    EXPECT_EQ(DecodePrefs(deeper.data(), deeper.size(), &table), ERR_FILEFORMAT);
}

TEST(PreferencesEngine, ALongKeyIsRefusedWhenWriting)
{
    std::string bytes;
    // The limit is inclusive: a key of exactly kPrefsMaxKeyLength bytes is written, one byte more
    // is refused.
    EXPECT_EQ(EncodePrefs(Table({{Text(std::string(kPrefsMaxKeyLength, 'k')), Number(1)}}), &bytes), 0);
    EXPECT_EQ(EncodePrefs(Table({{Text(std::string(kPrefsMaxKeyLength + 1, 'k')), Number(1)}}), &bytes),
              ERR_WRONGUSAGE);
    // A table may be a value but not a key.
    EXPECT_EQ(EncodePrefs(Table({{Table({}), Number(1)}}), &bytes), ERR_WRONGUSAGE);
}

TEST(PreferencesEngine, TheFileNameNeverLeavesTheFolder)
{
    char path[1024];
    ASSERT_EQ(BuildPrefsPath("/prefs", "com.example.app", path, sizeof path), 0);
    EXPECT_STREQ(path, "/prefs/com.example.app");
    // The identifier has to be one plain file name. Empty, "." and ".." would name the folder
    // itself or its parent, and both kinds of slash are refused, the backslash on Linux too.
    for (const char *identifier : {"", ".", "..", "../evil", "a/b", "/etc/passwd", "..\\evil", "a\\b"})
        EXPECT_EQ(BuildPrefsPath("/prefs", identifier, path, sizeof path), ERR_WRONGUSAGE) << identifier;
    // The name cannot fit into the 1024 bytes of path; the answer is an error and not a shortened
    // name, which would be a different file.
    EXPECT_EQ(BuildPrefsPath("/prefs", std::string(2000, 'a').c_str(), path, sizeof path), ERR_WRONGUSAGE);
}

class PreferencesFiles : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/vx_prefs_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        path = folder + "/app";
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::string Contents()
    {
        std::string bytes;
        EXPECT_EQ(ReadPrefsBytes(path.c_str(), &bytes), 0);
        return bytes;
    }
    std::string folder, path;
};

TEST_F(PreferencesFiles, WritingReplacesTheFileWhole)
{
    std::string bytes;
    // The engine reports a missing file as an error; the LoadPrefs command, tested further down,
    // treats it as success.
    EXPECT_EQ(ReadPrefsBytes(path.c_str(), &bytes), ERR_READFILE);
    ASSERT_EQ(WritePrefsBytes(path.c_str(), "first"), 0);
    ASSERT_EQ(WritePrefsBytes(path.c_str(), "second"), 0);
    EXPECT_EQ(Contents(), "second");
    // The folder holds one entry, the file itself, so no temporary file is left beside it.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
    // The writer does not create missing folders.
    EXPECT_EQ(WritePrefsBytes((folder + "/missing/app").c_str(), "x"), ERR_WRITEFILE);
    DeletePrefsFile(path.c_str());
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(PreferencesFiles, AFailedWriteKeepsTheOldFile)
{
    ASSERT_EQ(WritePrefsBytes(path.c_str(), "old preferences"), 0);
    // A file size limit makes the write fail part-way, as a full disk would; in a child so
    // that the limit stays there. Root ignores permissions, the limit applies to it too.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default this signal ends the process when the limit is passed. Ignored, it lets the
        // write call fail with an error that the code under test can handle.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{100, 100};
        setrlimit(RLIMIT_FSIZE, &limit);
        // The result travels as the exit status, 0 for the expected error. _exit leaves without
        // running the fixture's TearDown in the child, which would delete the folder the parent
        // still needs.
        _exit(WritePrefsBytes(path.c_str(), std::string(100000, 'n')) == ERR_WRITEFILE ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // Tells a child that ended by itself from one killed by a signal, whose exit status would mean
    // nothing.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Contents(), "old preferences");
    // The half-written new file went too.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
}

// The commands with an applet record whose identifier the test chooses.
class PrefsCommandsTest : public SystemTest
{
  protected:
    void SetUp() override
    {
        SystemTest::SetUp();
        applet = AppletRecord{};
        SetIdentifier("com.example.test");
        // The registry gets the address of the member, not a copy, so a later SetIdentifier takes
        // effect without registering again. The base SetUp must have run first, because it creates
        // the state.
        VmRegistrySetPointer(state, "applet", &applet);
    }
    void SetIdentifier(const std::string &identifier)
    {
        std::snprintf(applet.headerStrings[5], sizeof applet.headerStrings[5], "%s", identifier.c_str());
    }
    // Built anew on each call, so it follows the identifier set last.
    std::string PrefsFile() { return config + "/Quillonex/Veltrixon/Preferences/" + applet.headerStrings[5]; }
    void WriteFile(const std::string &bytes)
    {
        // A test may write its file before any command has created the folder.
        std::filesystem::create_directories(std::filesystem::path(PrefsFile()).parent_path());
        std::ofstream(PrefsFile(), std::ios::binary) << bytes;
    }

    AppletRecord applet{};
};

TEST_F(PrefsCommandsTest, RoundTripOfNestedTablesAndFunctions)
{
    // Counts in call and return are one higher than the number of values: "return r1 5" gives back
    // r1 to r4. The script loads into a second, empty table, so what it reads can come from the
    // file alone, and it calls the loaded function to show that its code was stored too.
    ASSERT_EQ(RunAsm(R"asm(
.function answer
    loadconst r0 42
    return r0 2
.end
    newtable r0 0 0
    settable r0 "name" "Ada"
    settable r0 0 1.5
    newtable r1 0 0
    settable r1 "deep" "yes"
    settable r0 "inner" r1
    closure r1 answer
    settable r0 "f" r1
    getglobal r1 "saveprefs"
    move r2 r0
    call r1 2 1
    newtable r0 0 0
    getglobal r1 "loadprefs"
    move r2 r0
    call r1 2 1
    gettable r1 r0 "f"
    call r1 1 2
    gettable r2 r0 "inner"
    gettable r2 r2 "deep"
    gettable r3 r0 "name"
    gettable r4 r0 0
    return r1 5
)asm"),
              0);
    ASSERT_EQ(Top(), 4);
    // Inside the fixture, Number is the inherited method that reads a stack position and hides the
    // builder of the same name above.
    EXPECT_EQ(Number(1), 42);
    EXPECT_EQ(String(2), "yes");
    EXPECT_EQ(String(3), "Ada");
    EXPECT_EQ(Number(4), 1.5);
    EXPECT_TRUE(std::filesystem::exists(PrefsFile()));
    ASSERT_EQ(Call("DeletePrefs"), 0);
    EXPECT_FALSE(std::filesystem::exists(PrefsFile()));
}

TEST_F(PrefsCommandsTest, LoadPrefsWithoutAFileLeavesTheTable)
{
    // A missing file is no error for the command, and the table passed in keeps its field.
    ASSERT_EQ(RunAsm(R"asm(
    newtable r0 0 0
    settable r0 "kept" 7
    getglobal r1 "loadprefs"
    move r2 r0
    call r1 2 1
    gettable r1 r0 "kept"
    return r1 2
)asm"),
              0);
    EXPECT_EQ(Number(1), 7);
}

TEST_F(PrefsCommandsTest, RefusedFilesTablesAndIdentifiers)
{
    WriteFile("VXT0\0");
    EXPECT_EQ(Call("LoadPrefs", {Fields({})}), ERR_FILEFORMAT);
    // Two bytes are too few for the magic, hence the read error and not the format error.
    WriteFile("PR");
    EXPECT_EQ(Call("LoadPrefs", {Fields({})}), ERR_READ);
    ASSERT_EQ(ReadPrefsFile(state, 0), ERR_READ);
    // A function whose chunk is damaged is refused by the chunk loader, never run.
    using namespace std::string_literals;
    WriteFile("PRFS\x03\0\0\0\x01"
              "f\x05\0\0\0\x04junk\0"s);
    ErrorCode chunk = Call("LoadPrefs", {Fields({})});
    EXPECT_GE(chunk, ERR_UNEXPECTEDEOF);
    EXPECT_LE(chunk, ERR_UNKNUMFMT);

    // Replaces the damaged file with a good one, whose bytes are the yardstick for the refused
    // saves below.
    ASSERT_EQ(Call("SavePrefs", {Fields({{"good", 1}})}), 0);
    std::vector<uint8_t> saved;
    {
        std::ifstream in(PrefsFile(), std::ios::binary);
        saved.assign(std::istreambuf_iterator<char>(in), {});
    }
    struct Case {
        const char *name;
        Arg table;
        ErrorCode code;
    };
    const std::string longKey(kPrefsMaxKeyLength + 1, 'k');
    const Case refused[] = {
        {"long key", Fields({{longKey.c_str(), 1}}), ERR_WRONGUSAGE},
        {"boolean value", Fields({{"b", Arg::BoolArg(true)}}), ERR_WRONGUSAGE},
        {"native function", Arg(std::function<void(VmState *)>([](VmState *s) {
             // The lookup replaces the name "getversion" with the function, which leaves the table
             // at -3 for the store. A native command has no chunk that could be written.
             lua_newtable(s);
             lua_pushstring(s, "f");
             lua_pushstring(s, "getversion");
             lua_gettable(s, VM_GLOBALSINDEX);
             lua_settable(s, -3);
         })),
         ERR_NOVXFUNC},
        {"itself inside", Arg(std::function<void(VmState *)>([](VmState *s) {
             // The pushed value is a reference to the table itself, so t.me is t. The writer would
             // descend without end and stops with the same code as for too deep a table.
             lua_newtable(s);
             lua_pushstring(s, "me");
             lua_pushvalue(s, -2);
             lua_settable(s, -3);
         })),
         ERR_STACK},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Call("SavePrefs", {c.table}), c.code);
        std::ifstream in(PrefsFile(), std::ios::binary);
        // A refused save must leave the earlier file byte for byte as it was.
        EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}), saved);
    }
    // A userdata value is stored as the number 0.
    int anything = 0;
    ASSERT_EQ(Call("SavePrefs", {Fields({{"p", Arg::LightArg(&anything)}})}), 0);
    // The read leaves the loaded table on top of the stack, where the next line looks for the
    // field.
    ASSERT_EQ(ReadPrefsFile(state, 0), 0);
    EXPECT_EQ(FieldNumber(-1, "p"), 0);

    // A folder in the file's place cannot be replaced: 1052 names the file.
    std::filesystem::remove(PrefsFile());
    // The entry inside keeps the folder from being empty and shows afterwards that it was not
    // removed.
    std::filesystem::create_directories(PrefsFile() + "/inside");
    EXPECT_EQ(Call("SavePrefs", {Fields({{"x", 1}})}), ERR_WRITEFILE);
    char text[1024];
    EXPECT_EQ(std::string(GetErrorText(ERR_WRITEFILE, text, sizeof text)),
              "Cannot write to file " + PrefsFile() + " !");
    EXPECT_TRUE(std::filesystem::exists(PrefsFile() + "/inside"));
    // Loading treats a folder in the file's place like a missing file.
    EXPECT_EQ(Call("LoadPrefs", {Fields({})}), 0);

    for (const char *identifier : {"", "../escape", "a/b", ".."}) {
        SCOPED_TRACE(identifier);
        SetIdentifier(identifier);
        EXPECT_EQ(Call("SavePrefs", {Fields({{"x", 1}})}), ERR_WRONGUSAGE);
        EXPECT_EQ(Call("LoadPrefs", {Fields({})}), ERR_WRONGUSAGE);
        EXPECT_EQ(Call("DeletePrefs"), ERR_WRONGUSAGE);
    }
    // "../escape", taken from the Preferences folder, would have landed here.
    EXPECT_FALSE(std::filesystem::exists(config + "/Quillonex/Veltrixon/escape"));
}

} // namespace
