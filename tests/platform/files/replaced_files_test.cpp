// Files written beside the one they replace, where that cannot be done as usual: a write past
// the file-size limit, and a file the user may write in a folder they may not.
#include "platform/linux/os_linux.h"
#include "platform/os_types.h"

#include "kernel/vfs/vfs.h"
#include "platform/files.h"
#include "platform/test_util.h"
#include "support/file_size_limit.h"
#include "support/folder_entries.h"

#include <cstring>
#include <grp.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using vxtest::ReadText;
using vxtest::WriteText;

namespace
{

// A write past the limit fails (EFBIG) instead of ending the process; the new file goes and
// the old one keeps its bytes.
TEST(ReplacedFiles, AWritePastTheSizeLimitKeepsTheOldFile)
{
    vxtest::TempFolder temp;
    const std::string name = temp / "doc.txt";
    WriteText(name, "old contents");
    const std::string big(4096, 'n');
    {
        testfs::FileSizeLimit limit(1024);
        ASSERT_TRUE(limit.active());
        OsFile *file = OsOpenFile(name.c_str(), OS_OPEN_WRITE | OS_OPEN_REPLACE);
        ASSERT_NE(file, nullptr);
        EXPECT_LT(OsWriteFile(file, big.data(), big.size()), big.size());
        EXPECT_EQ(OsCommitFile(file), 0);
    }
    EXPECT_EQ(ReadText(name), "old contents");
    EXPECT_EQ(testfs::FolderEntries(temp.path()), std::vector<std::string>{"doc.txt"});
}

// Steps of the child below; its exit code is the first that failed.
enum : int {
    kDone = 0,
    kCannotDrop = 90,
    kOpenRefused,
    kCommitFailed,
    kVfsRefused,
    kReadOnlyOpened,
    kNewOpened,
    kNameNotInPlace,
    kReadOnlyNamed
};

// A file the user may write inside a folder they may not write is written in place: the
// temporary file beside it cannot be made there. A file they may not write, and a new file
// there, stay refused. Root may write everywhere, so the child drops to an ordinary user.
TEST(ReplacedFiles, AWritableFileInAFolderThatIsNotIsWrittenInPlace)
{
    vxtest::TempFolder temp;
    ASSERT_EQ(chmod(temp.path().c_str(), 0755), 0);
    const std::string folder = temp / "locked";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const bool root = geteuid() == 0;
    const uid_t user = root ? 65534 : getuid();
    const gid_t group = root ? 65534 : getgid();
    const std::string doc = folder + "/doc.txt", readOnly = folder + "/readonly.txt";
    WriteText(doc, "old contents");
    WriteText(readOnly, "kept");
    ASSERT_EQ(chown(doc.c_str(), user, group), 0);
    ASSERT_EQ(chown(readOnly.c_str(), user, group), 0);
    ASSERT_EQ(chmod(doc.c_str(), 0644), 0);
    ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (root && (setgroups(0, nullptr) != 0 || setgid(group) != 0 || setuid(user) != 0))
            _exit(kCannotDrop);
        if (access(folder.c_str(), W_OK) == 0) _exit(kCannotDrop);
        OsFile *file = OsOpenFile(doc.c_str(), OS_OPEN_WRITE | OS_OPEN_REPLACE);
        if (!file) _exit(kOpenRefused);
        OsWriteFile(file, "first", 5);
        if (OsCommitFile(file) != 1) _exit(kCommitFailed);
        // The file layer's way, as StringToFile and SaveSample take it.
        VfsFile *vfs = VfsOpenFile(doc.c_str(), VFS_WRITE | VFS_REPLACE, nullptr);
        if (!vfs) _exit(kVfsRefused);
        VfsWrite(vfs, "new", 3);
        if (VfsCommitFile(vfs) != 1) _exit(kCommitFailed);
        if (OsFile *denied = OsOpenFile(readOnly.c_str(), OS_OPEN_WRITE | OS_OPEN_REPLACE)) {
            OsCloseFile(denied);
            _exit(kReadOnlyOpened);
        }
        if (OsFile *created = OsOpenFile((folder + "/new.txt").c_str(), OS_OPEN_WRITE | OS_OPEN_REPLACE)) {
            OsCloseFile(created);
            _exit(kNewOpened);
        }
        // A writer by name (a plug-in saver) gets the file itself, and none for the other.
        char written[OS_PATH_SIZE];
        OsFile *named = nullptr;
        if (OsOpenReplacementName(doc.c_str(), 0, written, sizeof written, &named) != 1 || named ||
            doc != written)
            _exit(kNameNotInPlace);
        if (OsOpenReplacementName(readOnly.c_str(), 0, written, sizeof written, &named) != 0)
            _exit(kReadOnlyNamed);
        _exit(kDone);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kCannotDrop) GTEST_SKIP() << "no user to whom the folder is closed";
    EXPECT_EQ(WEXITSTATUS(status), kDone);
    EXPECT_EQ(ReadText(doc), "new");
    EXPECT_EQ(ReadText(readOnly), "kept");
    EXPECT_EQ(testfs::FolderEntries(folder), (std::vector<std::string>{"doc.txt", "readonly.txt"}));
    chmod(folder.c_str(), 0755);
}

// A writer that writes a file by its name (a plug-in saver) gets a new, empty file beside the
// one it replaces, hidden, ending in the same extension and with the old file's mode; the
// commit puts it in the old file's place, through a link in the place of the file it points at,
// and a close removes it.
TEST(ReplacedFiles, AWriterByNameGetsANewFileBesideTheOneItReplaces)
{
    vxtest::TempFolder temp;
    ASSERT_EQ(mkdir((temp / "real").c_str(), 0755), 0);
    WriteText(temp / "real/pic.sav", "old contents", 0640);
    ASSERT_EQ(symlink((temp / "real/pic.sav").c_str(), (temp / "link.sav").c_str()), 0);
    struct Case {
        const char *name, *replaced, *extension; // replaced: the file in folder "real"
    };
    const Case cases[] = {{"real/pic.sav", "pic.sav", ".sav"},
                          {"link.sav", "pic.sav", ".sav"},
                          {"real/README", "README", ""},
                          {"real/.profile", ".profile", ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = temp / c.name;
        for (const bool commit : {false, true}) {
            char written[OS_PATH_SIZE];
            OsFile *file = nullptr;
            ASSERT_EQ(OsOpenReplacementName(name.c_str(), 0, written, sizeof written, &file), 1);
            ASSERT_NE(file, nullptr);
            // ".<name>.vxnew", twelve hexadecimal digits, the extension.
            const std::string made = written, folder = temp / "real";
            ASSERT_EQ(made.rfind(folder + "/", 0), 0u) << made;
            const std::string part = made.substr(folder.size() + 1);
            const std::string marked = std::string(".") + c.replaced + ".vxnew";
            ASSERT_EQ(part.size(), marked.size() + 12 + std::strlen(c.extension)) << made;
            EXPECT_EQ(part.rfind(marked, 0), 0u) << made;
            EXPECT_EQ(part.substr(marked.size(), 12).find_first_not_of("0123456789abcdef"), std::string::npos)
                << made;
            EXPECT_EQ(part.substr(marked.size() + 12), c.extension) << made;
            EXPECT_EQ(ReadText(made), "");
            struct stat status {
            };
            ASSERT_EQ(stat(made.c_str(), &status), 0);
            if (std::string(c.replaced) == "pic.sav") {
                EXPECT_EQ(status.st_mode & 07777, 0640u);
            }
            WriteText(made, std::string("new ") + c.name, status.st_mode & 07777);
            if (commit) {
                EXPECT_EQ(OsCommitFile(file), 1);
                EXPECT_EQ(ReadText(name), std::string("new ") + c.name);
            } else {
                OsCloseFile(file);
                EXPECT_EQ(access(made.c_str(), F_OK), -1);
            }
        }
    }
    struct stat linkStatus {
    };
    ASSERT_EQ(lstat((temp / "link.sav").c_str(), &linkStatus), 0);
    EXPECT_TRUE(S_ISLNK(linkStatus.st_mode));
    EXPECT_EQ(testfs::FolderEntries(temp / "real"),
              (std::vector<std::string>{".profile", "README", "pic.sav"}));
}

// Names that nothing can be made beside, or that are no plain file, are handed back as they are:
// devices and pipes (never opened here), the file layer's linked names, and a missing folder.
TEST(ReplacedFiles, AWriterByNameGetsSomeNamesAsTheyAre)
{
    vxtest::TempFolder temp;
    ASSERT_EQ(mkfifo((temp / "pipe").c_str(), 0600), 0);
    const std::string names[] = {"/dev/null", temp / "pipe", ":::chunk0:10*inner.bin?" + (temp / "container"),
                                 temp / "no/such/folder/pic.sav"};
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        char written[OS_PATH_SIZE];
        OsFile *file = nullptr;
        EXPECT_EQ(OsOpenReplacementName(name.c_str(), 0, written, sizeof written, &file), 1);
        EXPECT_EQ(file, nullptr);
        EXPECT_EQ(std::string(written), name);
    }
    EXPECT_EQ(testfs::FolderEntries(temp.path()), std::vector<std::string>{"pipe"});
}

} // namespace
