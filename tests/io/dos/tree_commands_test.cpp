// CopyFile, MoveFile and DeleteFile: trees against cp -a, filters, every callback step,
// the refusals (roots, self copies), links never followed, no partial files, and moves
// across file systems.
#include "dos_fixture.h"

#include "vm/api.h"

#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

namespace
{

using dostest::DosTest;
using dostest::Shell;
using libtest::Arg;
using libtest::nil;

// What a callback saw at one step.
struct Step {
    int action;
    std::string file, source, destination, userData;
    double copied = -2, fileSize = -2;
    std::string cwd;
};

std::vector<Step> gSteps;
// Answers a step (with the stack's table at 1); pushes the result.
std::function<void(VmState *, const Step &)> gAnswer;

std::string FieldText(VmState *state, const char *key)
{
    lua_pushstring(state, key);
    lua_gettable(state, 1);
    std::string text = lua_type(state, -1) == VM_TSTRING ? VmToString(state, -1) : "";
    lua_settop(state, -2);
    return text;
}

double FieldNumberOr(VmState *state, const char *key, double otherwise)
{
    lua_pushstring(state, key);
    lua_gettable(state, 1);
    double value = lua_type(state, -1) == VM_TNUMBER ? lua_tonumber(state, -1) : otherwise;
    lua_settop(state, -2);
    return value;
}

int Recorder(VmState *state)
{
    Step step;
    step.action = static_cast<int>(FieldNumberOr(state, "action", -9));
    step.file = FieldText(state, "file");
    step.source = FieldText(state, "source");
    step.destination = FieldText(state, "destination");
    step.userData = FieldText(state, "userdata");
    step.copied = FieldNumberOr(state, "copied", -2);
    step.fileSize = FieldNumberOr(state, "filesize", -2);
    char cwd[4096];
    step.cwd = getcwd(cwd, sizeof cwd) ? cwd : "";
    gSteps.push_back(step);
    if (gAnswer)
        gAnswer(state, step);
    else
        lua_pushnumber(state, 2);
    return 1;
}

Arg Callback()
{
    return Arg(std::function<void(VmState *)>([](VmState *state) { VmPushCClosure(state, Recorder, 0); }));
}

bool IsProgress(const Step &step)
{
    return step.copied != -2;
}

class FileTreeTest : public DosTest
{
  protected:
    void SetUp() override
    {
        DosTest::SetUp();
        gSteps.clear();
        gAnswer = nullptr;
    }
    void TearDown() override
    {
        gAnswer = nullptr;
        Shell("chmod -R u+w '" + dir + "' 2>/dev/null");
        DosTest::TearDown();
    }
    bool Exists(const std::string &path) const
    {
        struct stat status;
        return lstat(path.c_str(), &status) == 0;
    }
    // A small tree: files of several sizes and modes, an empty folder, a nested folder,
    // a link inside the tree and one to a folder outside it, times in the past.
    void MakeTree(const std::string &root)
    {
        Shell("mkdir -p '" + root + "/sub/deep' '" + root + "/empty' '" + dir + "/outside'");
        Write("outside/keep", "outside");
        std::string big(100000, 'x');
        for (size_t i = 0; i < big.size(); ++i)
            big[i] = static_cast<char>('a' + i % 23);
        std::ofstream(root + "/big.bin", std::ios::binary) << big;
        std::ofstream(root + "/a.txt") << "alpha";
        std::ofstream(root + "/sub/b.txt") << "beta";
        std::ofstream(root + "/sub/deep/c.dat") << "gamma";
        std::ofstream(root + "/zero") << "";
        Shell("cd '" + root + "' && ln -s a.txt link && ln -s '" + dir +
              "/outside' out && chmod 0444 a.txt && " +
              "chmod 0751 sub && chmod 0700 sub/deep/c.dat && touch -h -d '2001-02-03 04:05:06' link && " +
              "find . -not -type l -exec touch -d '2002-03-04 05:06:07.123456789' {} +");
    }
    // Modes, times (to the nanosecond), sizes, kinds and link targets of every entry.
    std::string Listing(const std::string &root) const
    {
        return Shell("cd '" + root + "' && find . -printf '%p %M %T@ %l\\n' | sort");
    }
};

TEST_F(FileTreeTest, CopiedTreeEqualsCpA)
{
    MakeTree(Path("src"));
    Ok("CopyFile", {Path("src"), Path("ours")});
    Shell("mkdir '" + Path("theirs") + "' && cp -a '" + Path("src") + "/.' '" + Path("theirs") + "'");
    EXPECT_EQ(Shell("diff -r --no-dereference '" + Path("ours") + "' '" + Path("theirs") + "' 2>&1; echo $?"),
              "0\n");
    // The top folder's own mode and times come along as well.
    EXPECT_EQ(Listing(Path("ours")), Listing(Path("theirs")));
    EXPECT_EQ(Read(Path("outside/keep")), "outside");
    // A single file under a new name; a link copied alone stays a link.
    Ok("CopyFile", {Path("src/big.bin"), Path("single/made/here"), "renamed"});
    EXPECT_EQ(Read(Path("single/made/here/renamed")), Read(Path("src/big.bin")));
    Ok("CopyFile", {Path("src/link"), Path("single")});
    EXPECT_EQ(Shell("readlink '" + Path("single/link") + "'"), "a.txt\n");
    // A directory with a new name, and empty arguments.
    EXPECT_EQ(Call("CopyFile", {Path("src"), Path("x"), "name"}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("CopyFile", {"", ""}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("CopyFile", {Path("missing"), Path("x")}), ERR_READFILE);
}

TEST_F(FileTreeTest, LinksInTheDestinationAreNotFollowed)
{
    Shell("mkdir -p '" + Path("s/sub") + "' '" + Path("d") + "' '" + Path("elsewhere") + "'");
    Write("s/file", "new");
    Write("s/sub/inner", "inner");
    Write("elsewhere/file", "keep");
    // A link where a file goes is replaced; the file it pointed at stays as it was.
    Shell("ln -s '" + Path("elsewhere/file") + "' '" + Path("d/file") + "'");
    // A link where a folder goes is refused, not written through.
    Shell("ln -s '" + Path("elsewhere") + "' '" + Path("d/sub") + "'");
    Ok("CopyFile", {Path("s/file"), Path("d")});
    EXPECT_EQ(Call("CopyFile", {Path("s"), Path("d")}), ERR_CREATEDIR);
    EXPECT_EQ(Read(Path("d/file")), "new");
    EXPECT_EQ(Shell("test -L '" + Path("d/file") + "' || echo plain"), "plain\n");
    EXPECT_EQ(Read(Path("elsewhere/file")), "keep");
    EXPECT_EQ(Shell("ls '" + Path("elsewhere") + "'"), "file\n");
}

TEST_F(FileTreeTest, CopyFromStringFile)
{
    Ok("DefineVirtualFileFromString", {"virtual bytes", "v.txt"});
    std::string name = String(1);
    Ok("CopyFile", {name, Path("out")});
    EXPECT_EQ(Read(Path("out/v.txt")), "virtual bytes");
}

TEST_F(FileTreeTest, SelfCopiesAreRefused)
{
    MakeTree(Path("src"));
    std::string before = Listing(Path("src"));
    Shell("mkdir '" + Path("linked") + "' && ln -s '" + Path("src/sub/b.txt") + "' '" + Path("linked/b.txt") +
          "'");
    struct Case {
        std::string source, destination;
        Arg newName;
    } cases[] = {
        {Path("src/a.txt"), Path("src"), nil},
        {Path("src/sub/b.txt"), Path("src/sub/deep/.."), nil},
        {Path("src/a.txt"), Path("src/sub"), "../a.txt"},
        {Path("src/sub/b.txt"), Path("linked"), nil},
        {Path("src"), Path("src"), nil},
        {Path("src"), Path("src/sub/deep"), nil},
        {Path("src/sub"), Path("src/sub/new/inside"), nil},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Call("CopyFile", {c.source, c.destination, c.newName}), ERR_WRONGUSAGE) << c.destination;
    }
    EXPECT_EQ(Read(Path("src/sub/b.txt")), "beta");
    // Nothing was made or changed.
    EXPECT_EQ(Listing(Path("src")), before);
}

TEST_F(FileTreeTest, FailedOverwriteKeepsTheOldFile)
{
    Write("new", std::string(50000, 'n'));
    Shell("mkdir '" + Path("d") + "'");
    Write("d/new", "old contents");
    // The callback says overwrite, then fails in the middle of the copy.
    gAnswer = [](VmState *vm, const Step &step) {
        if (IsProgress(step) && step.copied > 20000) VmRaiseError(vm, ERR_WRONGUSAGE);
        lua_pushnumber(vm, 2);
    };
    EXPECT_EQ(Call("CopyFile", {Path("new"), Path("d"), nil, Callback()}), ERR_WRONGUSAGE);
    EXPECT_EQ(Read(Path("d/new")), "old contents");
    EXPECT_EQ(Shell("ls -A '" + Path("d") + "'"), "new\n");
    // A progress answer that is no number is an error; an abort is none. Neither leaves
    // a part of the new file.
    gAnswer = [](VmState *vm, const Step &step) {
        if (IsProgress(step))
            lua_pushstring(vm, "x");
        else
            lua_pushnumber(vm, 2);
    };
    EXPECT_EQ(Call("CopyFile", {Path("new"), Path("d"), nil, Callback()}), ERR_NUMCALLBACK);
    gAnswer = [](VmState *vm, const Step &step) { lua_pushnumber(vm, IsProgress(step) ? 1 : 2); };
    Ok("CopyFile", {Path("new"), Path("e"), nil, Callback()});
    EXPECT_FALSE(Exists(Path("e/new")));
    EXPECT_EQ(Read(Path("d/new")), "old contents");
    // A complete overwrite replaces it.
    gAnswer = nullptr;
    Ok("CopyFile", {Path("new"), Path("d"), nil, Callback()});
    EXPECT_EQ(Read(Path("d/new")), std::string(50000, 'n'));
    EXPECT_EQ(Shell("ls -A '" + Path("d") + "'"), "new\n");
    // The name beside a destination whose name has the longest length still fits.
    std::string longName(255, 'L');
    Write(longName, "new");
    Write("d/" + longName, "old");
    Ok("CopyFile", {Path(longName), Path("d")});
    EXPECT_EQ(Read(Path("d/" + longName)), "new");
}

TEST_F(FileTreeTest, CopyCallbackSteps)
{
    Shell("mkdir -p '" + Path("s") + "' '" + Path("d") + "' '" + Path("d2") + "'");
    Write("s/one", std::string(40000, '1'));
    Write("s/two", "2");
    Write("d/one", "old");
    Write("d/two", "old");
    Shell("chmod 0444 '" + Path("d/two") + "'");
    // Progress pieces of 16384 bytes with the user data; overwrite and unprotect questions.
    Ok("CopyFile", {Path("s/one"), Path("d"), nil, Callback(), "ud"});
    ASSERT_EQ(gSteps.size(), 4u);
    EXPECT_EQ(gSteps[0].action, 1);
    EXPECT_EQ(gSteps[0].source, Path("s/one"));
    EXPECT_EQ(gSteps[0].destination, Path("d/one"));
    EXPECT_EQ(gSteps[0].userData, "ud");
    const double copied[] = {16384, 32768, 40000};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(gSteps[1 + i].action, 0);
        EXPECT_EQ(gSteps[1 + i].copied, copied[i]);
        EXPECT_EQ(gSteps[1 + i].fileSize, 40000);
    }
    gSteps.clear();
    Ok("CopyFile", {Path("s/two"), Path("d"), nil, Callback()});
    ASSERT_EQ(gSteps.size(), 3u);
    EXPECT_EQ(gSteps[1].action, 2);
    EXPECT_EQ(gSteps[1].destination, Path("d/two"));
    EXPECT_EQ(gSteps[1].source, "");
    EXPECT_EQ(Read(Path("d/two")), "2");
    // Without a callback a protected destination is skipped.
    Write("s/two", "3");
    Shell("chmod 0444 '" + Path("d/two") + "'");
    Ok("CopyFile", {Path("s/two"), Path("d")});
    EXPECT_EQ(Read(Path("d/two")), "2");
    // Skip (0) at the overwrite question; -1 ends the whole copy without error.
    gAnswer = [](VmState *vm, const Step &step) {
        lua_pushnumber(vm, step.action == 1 && !IsProgress(step) ? 0 : 2);
    };
    Write("d/one", "old");
    Ok("CopyFile", {Path("s"), Path("d"), nil, Callback()});
    EXPECT_EQ(Read(Path("d/one")), "old");
    gAnswer = [](VmState *vm, const Step &step) {
        lua_pushnumber(vm, step.action == 1 && !IsProgress(step) ? -1 : 2);
    };
    Write("d2/a", "old");
    Write("d2/b", "old");
    Shell("mkdir '" + Path("s2") + "'");
    Write("s2/a", "a");
    Write("s2/b", "b");
    gSteps.clear();
    Ok("CopyFile", {Path("s2"), Path("d2"), nil, Callback()});
    EXPECT_EQ(gSteps.size(), 1u);
    EXPECT_EQ(Read(Path("d2/a")) + Read(Path("d2/b")), "oldold");
}

// Files of /proc report a size of 0 and still hold text: the copy reads to the end.
TEST_F(FileTreeTest, FilesThatReportNoSizeAreCopiedToTheirEnd)
{
    for (int withCallback = 0; withCallback <= 1; ++withCallback) {
        SCOPED_TRACE(withCallback);
        gSteps.clear();
        std::string target = Path(withCallback ? "with" : "without");
        if (withCallback)
            Ok("CopyFile", {"/proc/self/status", target, nil, Callback()});
        else
            Ok("CopyFile", {"/proc/self/status", target});
        std::string copied = Read(target + "/status");
        EXPECT_EQ(copied.rfind("Name:", 0), 0u) << copied.substr(0, 40);
        EXPECT_NE(copied.find("\nPid:"), std::string::npos);
        EXPECT_EQ(copied.back(), '\n');
        if (withCallback) {
            ASSERT_FALSE(gSteps.empty());
            EXPECT_EQ(gSteps.back().copied, static_cast<double>(copied.size()));
            EXPECT_EQ(gSteps.back().fileSize, -1); // not known beforehand
        }
    }
}

TEST_F(FileTreeTest, PatternFilters)
{
    MakeTree(Path("src"));
    Ok("CopyFile", {Path("src/"), Path("txt"), nil, nil, nil, "*.txt"});
    EXPECT_EQ(Shell("cd '" + Path("txt") + "' && find . | sort"), ".\n./a.txt\n");
    Ok("CopyFile", {Path("src"), Path("all"), nil, nil, nil, "*.txt;*.dat", 0});
    EXPECT_EQ(Shell("cd '" + Path("all") + "' && find . -type f | sort"),
              "./a.txt\n./sub/b.txt\n./sub/deep/c.dat\n");
    EXPECT_EQ(Call("CopyFile", {Path("src/a.txt"), Path("x"), nil, nil, nil, "*"}), ERR_NODIRPATTERN);
    EXPECT_EQ(Call("DeleteFile", {Path("src/a.txt"), nil, nil, "*"}), ERR_NODIRPATTERN);
    // Deleting with patterns keeps the folder and what does not match.
    Ok("DeleteFile", {Path("all"), nil, nil, "*.dat", 0});
    EXPECT_EQ(Shell("cd '" + Path("all") + "' && find . -type f | sort"), "./a.txt\n./sub/b.txt\n");
}

TEST_F(FileTreeTest, DeleteFileForms)
{
    MakeTree(Path("t"));
    Ok("DeleteFile", {Path("missing")});
    // dir/ empties dir; a protected file without callback stays.
    Ok("DeleteFile", {Path("t/")});
    EXPECT_EQ(Shell("cd '" + Path("t") + "' && find . | sort"), ".\n./a.txt\n");
    // The link to the outside folder went as a link: what it pointed at is untouched.
    EXPECT_EQ(Read(Path("outside/keep")), "outside");
    // The callback is asked to unprotect, then about the delete; the cwd never changes.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    Ok("DeleteFile", {Path("t"), Callback(), "seven"});
    EXPECT_FALSE(Exists(Path("t")));
    ASSERT_EQ(gSteps.size(), 3u);
    EXPECT_EQ(gSteps[0].action, 1);
    EXPECT_EQ(gSteps[0].file, Path("t/a.txt"));
    EXPECT_EQ(gSteps[0].userData, "seven");
    EXPECT_EQ(gSteps[1].action, 0);
    EXPECT_EQ(gSteps[2].file, Path("t"));
    for (const Step &step : gSteps)
        EXPECT_EQ(step.cwd, cwd);
    // Answer 1 at the delete question aborts without error.
    Write("u", "u");
    gAnswer = [](VmState *vm, const Step &) { lua_pushnumber(vm, 1); };
    Ok("DeleteFile", {Path("u"), Callback()});
    EXPECT_TRUE(Exists(Path("u")));
    // A callback's own error, End's included, comes back as it is.
    gAnswer = [](VmState *vm, const Step &) { VmRaiseError(vm, ERR_USERABORT); };
    EXPECT_EQ(Call("DeleteFile", {Path("u"), Callback()}), ERR_USERABORT);
    EXPECT_TRUE(Exists(Path("u")));
    EXPECT_EQ(Call("DeleteFile", {""}), ERR_WRONGUSAGE);
}

TEST_F(FileTreeTest, CallbackChangingTheFolderDoesNotRedirect)
{
    // Relative paths keep naming what they named when the command began.
    Shell("mkdir -p '" + Path("rel/inner") + "' '" + Path("other/rel") + "' '" + Path("other/src") + "' '" +
          Path("src") + "'");
    Write("rel/inner/f", "f");
    Write("src/g", "g");
    Write("other/src/g", "other");
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    static std::string other;
    other = Path("other");
    gAnswer = [](VmState *vm, const Step &) {
        if (chdir(other.c_str()) != 0) lua_pushnumber(vm, 1);
        lua_pushnumber(vm, 2);
    };
    Ok("DeleteFile", {"rel", Callback()});
    ASSERT_EQ(chdir(dir.c_str()), 0);
    Ok("MoveFile", {"src/g", "/dev/shm/vx_dos_cwd_" + std::to_string(getpid()), Callback()});
    ASSERT_EQ(chdir(saved), 0);
    EXPECT_FALSE(Exists(Path("rel")));
    EXPECT_TRUE(Exists(Path("other/rel")));
    EXPECT_FALSE(Exists(Path("src/g")));
    EXPECT_EQ(Read(Path("other/src/g")), "other");
    unlink(("/dev/shm/vx_dos_cwd_" + std::to_string(getpid())).c_str());
}

TEST_F(FileTreeTest, RootsAreNeverDeleted)
{
    // In a child whose root is the test folder, so that a fault empties only that.
    Write("canary", "x");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (chroot(dir.c_str()) != 0 || chdir("/") != 0) _exit(77);
        int codes = 0;
        for (const char *root : {"/", "//", "\\", "/."})
            codes = codes * 10 + (Call("DeleteFile", {root}) == ERR_WRONGUSAGE ? 1 : 0);
        _exit(codes == 1111 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "needs chroot";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(Read(Path("canary")), "x");
}

TEST_F(FileTreeTest, MoveFile)
{
    MakeTree(Path("src"));
    Write("exists", "e");
    EXPECT_EQ(Call("MoveFile", {Path("src"), Path("exists")}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("MoveFile", {Path("nothing"), Path("new")}), ERR_READFILE);
    EXPECT_EQ(Call("MoveFile", {Path("src"), Path("src/sub/inside")}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("MoveFile", {Path("src"), Path("no/parent")}), ERR_LOCK2);
    std::string before = Listing(Path("src"));
    Ok("MoveFile", {Path("src"), Path("moved")});
    EXPECT_FALSE(Exists(Path("src")));
    EXPECT_EQ(Listing(Path("moved")), before);
}

TEST_F(FileTreeTest, MoveAcrossFileSystems)
{
    char pattern[] = "/dev/shm/vx_dos_move.XXXXXX";
    if (!mkdtemp(pattern)) GTEST_SKIP() << "no /dev/shm";
    std::string shm = pattern;
    struct stat a, b;
    if (stat(shm.c_str(), &a) != 0 || stat(dir.c_str(), &b) != 0 || a.st_dev == b.st_dev) {
        Shell("rm -rf '" + shm + "'");
        GTEST_SKIP() << "/dev/shm and /tmp share a file system";
    }
    MakeTree(shm + "/tree");
    std::string before = Listing(shm + "/tree");
    Ok("MoveFile", {shm + "/tree", Path("tree"), Callback()});
    EXPECT_FALSE(Exists(shm + "/tree"));
    EXPECT_EQ(Listing(Path("tree")), before);
    // Progress as a move (1), every file and folder deleted as a move (2) after its copy;
    // the protected a.txt is asked about as a move (0).
    bool progress = false, unprotect = false;
    size_t deletes = 0;
    for (const Step &step : gSteps) {
        if (IsProgress(step)) {
            progress = true;
            EXPECT_EQ(step.action, 1);
        } else if (!step.file.empty()) {
            if (step.action == 0) unprotect = true;
            if (step.action == 2) ++deletes;
        }
    }
    EXPECT_TRUE(progress);
    EXPECT_TRUE(unprotect);
    EXPECT_EQ(deletes, 11u); // 7 files and links, 4 folders
    // A single file, moved under a new name.
    Write("one", "1");
    Ok("MoveFile", {Path("one"), shm + "/renamed"});
    EXPECT_EQ(Read(shm + "/renamed"), "1");
    EXPECT_FALSE(Exists(Path("one")));
    Shell("rm -rf '" + shm + "'");
}

} // namespace
