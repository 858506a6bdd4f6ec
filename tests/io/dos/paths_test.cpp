// Paths and directories: the wildcard table, pattern lists, path parts, listings and
// directory handles checked against find and stat on a tree with links, the current
// directory, temporary names, date texts and file attributes.
#include "dos_fixture.h"

#include "io/dos/paths.h"
#include "kernel/vfs/vfs.h"

#include <algorithm>
#include <map>
#include <set>
#include <sys/stat.h>
#include <vector>

namespace
{

using dostest::DosTest;
using dostest::Shell;
using libtest::Arg;
using libtest::Fields;
using libtest::nil;

// Runs MatchWildcard over the table directly, with no script state. A wrong row prints its pattern
// and name, and the loop goes on, so one run shows every row that fails.
TEST(Wildcards, TheTableOfPatterns)
{
    struct Case {
        const char *pattern, *name;
        int match;
    };
    // The least obvious rows are the bracket sets. A "]" straight after "[" or "[!" is a member,
    // so "[]a]" matches "]". A dash at either end of the set stands for itself. A reversed range
    // such as "[c-a]" does not match "b", which lies between its ends, but does match "-". A set
    // that is never closed fails, even behind a star. Letter case counts, and the bytes C3 A9 are
    // one accented letter in UTF-8, matched here as plain bytes.
    const std::vector<Case> cases = {
        {"img##", "img07", 1},
        {"img##", "img7x", 0},
        {"*#", "ab1", 1},
        {"[!a-c]x", "dx", 1},
        {"[!a-c]x", "bx", 0},
        {"[a-]", "-", 1},
        {"[a-]", "a", 1},
        {"[-a]", "-", 1},
        {"[c-a]", "b", 0},
        {"[c-a]", "-", 1},
        {"[]a]", "]", 1},
        {"[!]a]", "b", 1},
        {"[!]a]", "]", 0},
        {"[ab", "a", 0},
        {"*[ab", "xa", 0},
        {"?", "", 0},
        {"?", "x", 1},
        {"*", "", 1},
        {"a*", "a", 1},
        {"*.png", "x.png", 1},
        {"*.png", "x.PNG", 0},
        {"a*b*c", "aXbYbZc", 1},
        {"a*b*c", "aXbYbZ", 0},
        {"**x", "yyx", 1},
        {"abc", "abcd", 0},
        {"abc", "ab", 0},
        {"\xC3\xA9*", "\xC3\xA9t\xC3\xA9", 1},
        {"[0-9][0-9]", "42", 1},
        {"#", "a", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MatchWildcard(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
}

TEST_F(DosTest, PatternListsAndPathParts)
{
    struct Case {
        const char *list, *name;
        int match;
    };
    // An empty element ends the list: in "*.png;;*.jpg" the second pattern is never reached, so
    // "a.jpg" fails, and ";*" matches nothing although a star stands behind the semicolon. A
    // single semicolon at the end does no harm.
    for (const Case &c : std::vector<Case>{{"*.png;*.jpg", "a.jpg", 1},
                                           {"*.png;;*.jpg", "a.jpg", 0},
                                           {"", "a", 0},
                                           {"*.png;", "a.png", 1},
                                           {";*", "a", 0}}) {
        // The command takes the name first and the list second, the reverse of the fields in the
        // table.
        Ok("MatchPattern", {c.name, c.list});
        EXPECT_EQ(Number(1), c.match) << c.list;
    }
    // The two lengths sit on either side of the limit: a list of 1,022 characters is accepted, one
    // more is a usage error and not a cut list.
    EXPECT_EQ(Call("MatchPattern", {"a", std::string(1023, '*')}), ERR_WRONGUSAGE);
    Ok("MatchPattern", {"a", std::string(1022, '*')});

    // The part keeps its separator, so putting the file name behind it gives the whole path again.
    // Slash, backslash and colon all separate, and the last one decides: "a/b\c" splits behind the
    // backslash.
    for (auto [path, part] : std::vector<std::pair<const char *, const char *>>{
             {"dir/file", "dir/"}, {"file", ""}, {"vol:file", "vol:"}, {"/file", "/"}, {"a/b\\c", "a/b\\"}}) {
        Ok("PathPart", {path});
        EXPECT_EQ(String(1), part) << path;
    }
    // A name in this ::: form is refused as a whole and not split at its last colon.
    EXPECT_EQ(Call("PathPart", {":::chunk0:1*x?y"}), ERR_WRONGUSAGE);
    Ok("FilePart", {"a/b/c.txt"});
    EXPECT_EQ(String(1), "c.txt");
    Ok("FullPath", {"a/b", "c"});
    EXPECT_EQ(String(1), "a/b/c");
    // The joined length counts: the 1,000 and 100 characters together are refused with an error
    // and not shortened.
    EXPECT_EQ(Call("FullPath", {std::string(1000, 'a'), std::string(100, 'b')}), ERR_NAMETOOLONG);
}

// The fixture tree: two files, a folder, a link to a file, a link to a folder, a broken link.
class TreeTest : public DosTest
{
  protected:
    // The sizes matter to the tests below: "bravo!" is 6 bytes and "al" is 2. The target of
    // link-broken is never made. A failed ASSERT here keeps the test body from running on half a
    // tree.
    void SetUp() override
    {
        DosTest::SetUp();
        Write("b.txt", "bravo!");
        Write("a.txt", "al");
        mkdir(Path("sub").c_str(), 0755);
        Write("sub/inner", "i");
        ASSERT_EQ(symlink(Path("a.txt").c_str(), Path("link-file").c_str()), 0);
        ASSERT_EQ(symlink(Path("sub").c_str(), Path("link-dir").c_str()), 0);
        ASSERT_EQ(symlink(Path("gone").c_str(), Path("link-broken").c_str()), 0);
    }
    // Names of one kind by find, sorted as the script's less-than sorts them.
    std::vector<std::string> Find(const char *type)
    {
        // With -L, find judges a link by its target, so link-file is listed as a file and link-dir
        // as a folder. A broken link stays of type l and turns up in neither list. LC_ALL=C sorts
        // by byte value, whatever the locale of the machine.
        std::string out = Shell("cd '" + dir + "' && find -L . -mindepth 1 -maxdepth 1 -type " + type +
                                " -printf '%f\\n' | LC_ALL=C sort");
        std::vector<std::string> names;
        std::stringstream lines(out);
        for (std::string line; std::getline(lines, line);)
            names.push_back(line);
        return names;
    }
    std::vector<std::string> Strings(int table, int count)
    {
        // The script tables are filled from index 0, so count names occupy 0 to count - 1.
        std::vector<std::string> names;
        for (int i = 0; i < count; i++)
            names.push_back(StringAt(table, i));
        return names;
    }
};

TEST_F(TreeTest, ReadDirectoryMatchesFind)
{
    // The tables stay below the call, at 1 and 2.
    lua_settop(state, 0);
    lua_newtable(state);
    lua_newtable(state);
    // The call is built by hand because the command writes into tables that the test must still
    // hold afterwards. Invoke is the function called, and the command itself is the first of its
    // four arguments, before the path and the copies of the two tables. The call consumes all five
    // values, so the two results land at 3 and 4, above the tables.
    VmPushCClosure(state, Invoke, 0);
    PushGlobal("ReadDirectory");
    lua_pushstring(state, dir.c_str());
    lua_pushvalue(state, 1);
    lua_pushvalue(state, 2);
    ASSERT_EQ(lua_pcall(state, 4, VM_MULTRET, 0), 0);
    std::vector<std::string> files = Find("f"), dirs = Find("d");
    EXPECT_EQ(Number(3), static_cast<double>(files.size()));
    EXPECT_EQ(Number(4), static_cast<double>(dirs.size()));
    // Compares whole vectors, so the order counts as well as the names: the command has to deliver
    // them sorted.
    EXPECT_EQ(Strings(1, static_cast<int>(files.size())), files);
    EXPECT_EQ(Strings(2, static_cast<int>(dirs.size())), dirs);
    EXPECT_EQ(StringAt(1, static_cast<int>(files.size())), ""); // the empty text behind the last
    // A literal list beside the one from find: if the shell command failed and gave nothing, an
    // empty result from the command would otherwise pass.
    EXPECT_EQ(files, (std::vector<std::string>{"a.txt", "b.txt", "link-file"}));

    EXPECT_EQ(Call("ReadDirectory", {Path("missing"), Fields({}), Fields({})}), ERR_LOCK2);
    EXPECT_EQ(Call("ReadDirectory", {Path("a.txt"), Fields({}), Fields({})}), ERR_NOTADIR);
    EXPECT_EQ(Call("ReadDirectory", {dir, 1, Fields({})}), 1140);
}

TEST_F(TreeTest, DirectoryHandlesAndIteratorsMatchStat)
{
    Ok("OpenDirectory", {1, dir});
    // Keyed by name because a handle promises no order here, unlike ReadDirectory. The pair holds
    // type and size.
    std::map<std::string, std::pair<int, double>> seen;
    for (;;) {
        Ok("NextDirectoryEntry", {1});
        // The end is a successful call that leaves nothing on the stack, not an error code.
        if (Top() == 0) break;
        lua_pushstring(state, "name");
        VmRawGet(state, 1);
        std::string name = String(-1);
        seen[name] = {static_cast<int>(FieldNumber(1, "type")), FieldNumber(1, "size")};
        if (name == "b.txt") {
            struct stat status;
            ASSERT_EQ(stat(Path("b.txt").c_str(), &status), 0);
            EXPECT_EQ(FieldNumber(1, "size"), static_cast<double>(status.st_size));
            uint32_t flags = static_cast<uint32_t>(FieldNumber(1, "flags"));
            // Flag 1 follows the owner's read permission and flag 4096 that of others. Both are
            // compared with stat, so the test holds under any umask.
            EXPECT_EQ((flags & 1) != 0, (status.st_mode & S_IRUSR) != 0);
            EXPECT_EQ((flags & 4096) != 0, (status.st_mode & S_IROTH) != 0);
        }
    }
    std::set<std::string> names;
    for (auto &entry : seen)
        names.insert(entry.first);
    std::vector<std::string> files = Find("f"), dirs = Find("d");
    std::set<std::string> expected(files.begin(), files.end());
    expected.insert(dirs.begin(), dirs.end());
    // The broken link is missing from both sides: the handle skips it, and find lists it neither
    // as a file nor as a folder.
    EXPECT_EQ(names, expected);
    EXPECT_EQ(seen["link-dir"].first, 1);
    // 2 is the size of a.txt, so the handle reports the target of a link and not the link itself,
    // whose size would be the length of the path it holds.
    EXPECT_EQ(seen["link-file"].second, 2);
    Ok("NextDirectoryEntry", {1});
    EXPECT_EQ(Top(), 0); // still at the end
    Ok("RewindDirectory", {1});
    Ok("NextDirectoryEntry", {1});
    EXPECT_EQ(Top(), 1);
    // The second argument picks what is counted: without it the 3 files, with 1 the 2 folders,
    // with 2 all 5. Links count as what they point to.
    Ok("CountDirectoryEntries", {1});
    EXPECT_EQ(Number(1), 3);
    Ok("CountDirectoryEntries", {1, 1});
    EXPECT_EQ(Number(1), 2);
    Ok("CountDirectoryEntries", {1, 2});
    EXPECT_EQ(Number(1), 5);
    Ok("GetDirectoryEntry", {1, "a.txt"});
    EXPECT_EQ(Read(String(1)), "al");

    // recursive = 0: only files, though the count still sees both.
    Ok("OpenDirectory", {2, dir, Fields({{"recursive", 0}})});
    int files0 = 0;
    for (;;) {
        Ok("NextDirectoryEntry", {2});
        if (Top() == 0) break;
        EXPECT_EQ(FieldNumber(1, "type"), 0);
        ++files0;
    }
    EXPECT_EQ(files0, 3);
    Ok("CountDirectoryEntries", {2, 2});
    EXPECT_EQ(Number(1), 5);

    // These failed opens all use id 3, and the NextDirectoryEntry after them shows that none left
    // a handle behind. The third names handle 9, which is not open, and the fourth passes a
    // pointer that belongs to no declared tree.
    EXPECT_EQ(Call("OpenDirectory", {3, Path("missing")}), ERR_LOCK2);
    EXPECT_EQ(Call("OpenDirectory", {3, Path("a.txt")}), ERR_NOTADIR);
    EXPECT_EQ(Call("OpenDirectory", {3, ":::9,x"}), ERR_FINDDIR);
    EXPECT_EQ(Call("OpenDirectory", {3, dir, Fields({{"__direntries", Arg::LightArg(this)}})}),
              ERR_WRONGUSAGE);
    EXPECT_EQ(Call("NextDirectoryEntry", {3}), ERR_FINDDIR);
    Ok("CloseDirectory", {1});
    EXPECT_EQ(Call("CloseDirectory", {1}), ERR_FINDDIR);
    // With nil for the id the command makes one itself and returns it as a light userdata.
    Ok("OpenDirectory", {nil, dir});
    EXPECT_EQ(Type(1), VM_TLIGHTUSERDATA);

    // Watching needs the event dispatcher: the fixed answer, and no handle is left.
    EXPECT_EQ(Call("MonitorDirectory", {4, dir, Fields({{"userdata", "u"}})}), ERR_MONITORDIR);
    EXPECT_EQ(Call("NextDirectoryEntry", {4}), ERR_FINDDIR);

    // DirectoryItems from an assembled loop: one result pair per entry, then nothing.
    Ok("DirectoryItems", {dir});
    int count = 0;
    lua_settop(state, 1);
    for (;;) {
        // The call consumes the function, so a copy is called and the iterator stays at 1. The
        // pair then sits at 2 and 3, with the table second, and settop drops it before the next
        // round.
        lua_pushvalue(state, 1);
        ASSERT_EQ(lua_pcall(state, 0, VM_MULTRET, 0), 0);
        if (Top() == 1) break;
        EXPECT_EQ(Type(3), VM_TTABLE);
        ++count;
        lua_settop(state, 1);
    }
    EXPECT_EQ(count, 5);
    EXPECT_EQ(Call("DirectoryItems", {Path("a.txt")}), ERR_NOTADIR);
    EXPECT_EQ(Call("DirectoryItems", {Path("missing")}), ERR_LOCK2);
}

TEST_F(TreeTest, ExistenceSizesAndAttributes)
{
    struct Case {
        const char *command;
        std::string path;
        int code;
        double result;
    };
    // A missing path is not the same to all commands: FileSize answers -1 without an error, as it
    // does for a folder, while IsDirectory and CRC32 fail. Exists follows links, so a broken one
    // answers 0.
    for (const Case &c : std::vector<Case>{
             {"Exists", Path("a.txt"), 0, 1},
             {"Exists", Path("link-broken"), 0, 0},
             {"Exists", "", 0, 0},
             {"HaveVolume", Path("sub"), 0, 1},
             {"FileSize", Path("b.txt"), 0, 6},
             {"FileSize", Path("sub"), 0, -1},
             {"FileSize", Path("missing"), 0, -1},
             {"IsDirectory", Path("link-dir"), 0, 1},
             {"IsDirectory", Path("a.txt"), 0, 0},
             {"IsDirectory", Path("missing"), ERR_STAT, 0},
             {"CRC32", Path("b.txt"), 0, 0},
             {"CRC32", Path("missing"), ERR_READFILE, 0},
             {"CRC32", "", ERR_WRONGUSAGE, 0},
         }) {
        SCOPED_TRACE(std::string(c.command) + " " + c.path);
        ASSERT_EQ(Call(c.command, {c.path}), c.code);
        // A failed call has no result to read, and the checksum is compared with zlib's below, so
        // CRC32 is held only to its code here.
        if (c.code == 0 && std::string(c.command) != "CRC32") {
            EXPECT_EQ(Number(1), c.result);
        }
    }
    Ok("CRC32", {Path("b.txt")});
    EXPECT_EQ(Number(1),
              std::strtoul(Shell("python3 -c 'import zlib,sys; print(zlib.crc32(b\"bravo!\"))'").c_str(),
                           nullptr, 10));

    Ok("GetFileAttributes", {Path("sub")});
    EXPECT_EQ(FieldNumber(1, "type"), 1);
    EXPECT_EQ(FieldNumber(1, "virtual"), 0);
    Ok("GetFileAttributes", {Path("b.txt")});
    EXPECT_EQ(FieldNumber(1, "size"), 6);
    EXPECT_EQ(Call("GetFileAttributes", {Path("missing")}), ERR_READFILE);

    // Day 31 is accepted for any month and carried over: February 2020 has 29 days, so the 31st
    // becomes 2 March. Day 32 is refused below before any such carrying. Of the flags, 1 is the
    // owner's read permission, and the other two add owner write and group read, which makes 0640
    // exactly.
    Ok("SetFileAttributes",
       {Path("b.txt"), Fields({{"time", "31-Feb-2020 10:00:00"}, {"flags", 1 | 2 | 512}})});
    struct stat status;
    ASSERT_EQ(stat(Path("b.txt").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
    Ok("GetFileAttributes", {Path("b.txt")});
    lua_pushstring(state, "time");
    VmRawGet(state, 1);
    EXPECT_EQ(String(-1), "02-Mar-2020 10:00:00"); // normalised by the platform
    EXPECT_EQ(Call("SetFileAttributes", {Path("b.txt"), Fields({{"time", "32-Jan-2020 10:00:00"}})}),
              ERR_INVALIDDATE);
    EXPECT_EQ(
        Call("SetFileAttributes", {Path("b.txt"), Fields({{"lastaccesstime", "01-Xyz-2020 10:00:00"}})}),
        ERR_INVALIDDATE);
    EXPECT_EQ(Call("SetFileAttributes", {Path("missing"), Fields({})}), ERR_LOCK2);
}

TEST_F(TreeTest, RenameStaysInTheOldNamesFolder)
{
    // Only the file part of the new name is used: "elsewhere" does not exist, and the file still
    // becomes c.txt beside the old one. That is why "dir/", which has no file part, is a usage
    // error.
    Ok("Rename", {Path("a.txt"), "elsewhere/c.txt"});
    EXPECT_EQ(Read(Path("c.txt")), "al");
    EXPECT_EQ(Call("Rename", {Path("missing"), "x"}), ERR_RENAME);
    EXPECT_EQ(Call("Rename", {"", "x"}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("Rename", {Path("c.txt"), "dir/"}), ERR_WRONGUSAGE);
}

TEST_F(TreeTest, AFailedChangeDirectoryIsAnError)
{
    Ok("GetCurrentDirectory", {});
    std::string before = String(1);
    EXPECT_EQ(Call("ChangeDirectory", {Path("missing")}), ERR_LOCK2);
    EXPECT_EQ(Call("ChangeDirectory", {Path("a.txt")}), ERR_NOTADIR);
    EXPECT_EQ(Call("ChangeDirectory", {std::string(2000, 'd')}), ERR_NAMETOOLONG);
    if (geteuid() != 0) { // root enters any folder
        // Mode 0600 lacks the execute bit, without which a folder can be seen but not entered.
        mkdir(Path("locked").c_str(), 0600);
        EXPECT_EQ(Call("ChangeDirectory", {Path("locked")}), ERR_LOCK2);
    }
    Ok("GetCurrentDirectory", {});
    EXPECT_EQ(String(1), before); // nothing moved
    Ok("ChangeDirectory", {Path("sub")});
    Ok("GetCurrentDirectory", {});
    // The current directory comes back with links resolved, so the expected path is resolved too,
    // in case the test folder is reached through a link.
    char real[PATH_MAX];
    ASSERT_NE(realpath(Path("sub").c_str(), real), nullptr);
    EXPECT_EQ(String(1), real);
    // The current directory belongs to the whole process, so it is put back for the tests that
    // follow.
    Ok("ChangeDirectory", {before});
}

TEST_F(TreeTest, MakeDirectoryCreatesEveryMissingPart)
{
    Ok("MakeDirectory", {Path("x/y/z")});
    struct stat status;
    EXPECT_EQ(stat(Path("x/y/z").c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    Ok("MakeDirectory", {Path("x/y")}); // there already
    // A plain file in the middle of the path cannot hold a folder, so the missing part below it
    // cannot be made.
    EXPECT_EQ(Call("MakeDirectory", {Path("a.txt/q")}), ERR_CREATEDIR);
    EXPECT_EQ(Call("MakeDirectory", {""}), ERR_WRONGUSAGE);
}

TEST_F(DosTest, TemporaryNamesAreExclusiveAndGoAtShutdown)
{
    Ok("GetTempFileName", {});
    std::string first = String(1);
    Ok("GetTempFileName", {});
    std::string second = String(1);
    EXPECT_NE(first, second);
    struct stat status;
    ASSERT_EQ(lstat(first.c_str(), &status), 0); // made, as a plain file of our own
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_NE(first.find("veltrixon."), std::string::npos);
    // A linked file's extension stays at the end of a name made at once.
    char withExtension[kDosPathSize];
    ASSERT_EQ(MakeTempFileName("images/photo.jpeg", withExtension, sizeof withExtension), 0);
    std::string made = withExtension;
    EXPECT_EQ(made.substr(made.size() - 5), ".jpeg");
    EXPECT_EQ(FindTempFileFor("images/photo.jpeg"), made);
    // The last dot lies in the folder part, so taking all text behind it as the extension would
    // give ".a/b" and put a slash into the file name. The search starts at the last "veltrixon."
    // because the slashes of the temporary folder before it are expected.
    ASSERT_EQ(MakeTempFileName("odd.a/b", withExtension, sizeof withExtension), 0);
    EXPECT_EQ(std::string(withExtension).find('/', std::string(withExtension).rfind("veltrixon.")),
              std::string::npos);
    // Frees the library early to watch its cleanup: the files are deleted and the link from the
    // original name to its temporary file is forgotten. The names were copied into strings before,
    // so they can still be checked.
    FreeDosLibrary(state);
    EXPECT_NE(access(first.c_str(), F_OK), 0);
    EXPECT_NE(access(made.c_str(), F_OK), 0);
    EXPECT_EQ(FindTempFileFor("images/photo.jpeg"), nullptr);
}

TEST(DateTexts, ParseAndFormat)
{
    DateTimeRecord date{};
    // The month name is read in any case and stored from 0, so "oct" gives 9, while the year is
    // stored in full. Formatting writes the month back with a capital.
    ASSERT_EQ(ParseFileDateString("07-oct-1999 23:59:58", &date), 1);
    EXPECT_EQ(date.day, 7);
    EXPECT_EQ(date.month, 9);
    EXPECT_EQ(date.year, 1999);
    char text[64];
    FormatDateString(&date, text, sizeof text);
    EXPECT_STREQ(text, "07-Oct-1999 23:59:58");
    // Each text breaks one rule: day 0, hour 24, minute 60, a wrong separator, no time at all, an
    // unknown month.
    for (const char *bad : {"00-Jan-2000 00:00:00", "01-Jan-2000 24:00:00", "01-Jan-2000 00:60:00",
                            "01/Jan-2000 00:00:00", "01-Jan-2000", "01-Jon-2000 00:00:00"})
        EXPECT_EQ(ParseFileDateString(bad, &date), 0) << bad;
}

TEST_F(DosTest, EnvironmentAndStubs)
{
    Ok("GetEnv", {"VX_DOS_TEST_UNSET"});
    EXPECT_EQ(String(1), "");
    // The second result tells an unset variable from an empty one, as both give the text "".
    EXPECT_EQ(Number(2), 0);
    Ok("SetEnv", {"VX_DOS_TEST", "v=1"});
    Ok("GetEnv", {"VX_DOS_TEST"});
    EXPECT_EQ(String(1), "v=1");
    EXPECT_EQ(Number(2), 1);
    Ok("UnsetEnv", {"VX_DOS_TEST"});
    Ok("GetEnv", {"VX_DOS_TEST"});
    EXPECT_EQ(Number(2), 0);
    // An equals sign may stand in the value, as in "v=1" above, but not in the name, where it
    // would end the name early.
    EXPECT_EQ(Call("SetEnv", {"A=B", "x"}), ERR_SETENV);
    Ok("GetAsset", {"pic.png"});
    EXPECT_EQ(String(1), "pic.png");
    EXPECT_EQ(Call("CopyFile", {Path("a"), Path("b")}), ERR_READFILE); // no source
    ASSERT_EQ(InitArexxLibrary(state), 0);
    EXPECT_EQ(Call("RunRexxScript", {"x"}), ERR_UNSUPPORTEDFEAT);
}

} // namespace
