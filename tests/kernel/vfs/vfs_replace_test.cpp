// Files written beside the one they replace on a full disk: a lost buffered write is never
// hidden by a later seek or committed, and a copy keeps the file it would replace.
#include "kernel/vfs/vfs.h"

#include "common/error_codes.h"
#include "platform/test_util.h"
#include "support/file_size_limit.h"
#include "support/folder_entries.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using vxtest::ReadText;
using vxtest::WriteText;

namespace
{

// A writer that patches its header after the body: the body's buffered bytes fail at the seek,
// which says so, and the file is not committed even though the patch itself fits.
TEST(VfsReplace, ASeekAfterALostWriteFailsAndNothingIsCommitted)
{
    vxtest::TempFolder temp;
    const std::string name = temp / "picture.bin";
    WriteText(name, "old contents");
    const std::string body(1000, 'b');
    {
        testfs::FileSizeLimit limit(300);
        ASSERT_TRUE(limit.active());
        VfsFile *file = VfsOpenFile(name.c_str(), VFS_WRITE | VFS_REPLACE, nullptr);
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(VfsWrite(file, body.data(), body.size()), body.size()); // buffered
        EXPECT_EQ(VfsSeek(file, 0, VFS_SEEK_START), -1);
        EXPECT_GE(VfsSeek(file, 0, VFS_SEEK_START), 0); // the failure is told once
        EXPECT_EQ(VfsWrite(file, "HEAD", 4), 4u);
        EXPECT_EQ(VfsFlush(file), 1);
        EXPECT_EQ(VfsCommitFile(file), 0);
    }
    EXPECT_EQ(ReadText(name), "old contents");
    EXPECT_EQ(testfs::FolderEntries(temp.path()), std::vector<std::string>{"picture.bin"});
}

// A copy (the plug-ins' save service) that does not fit keeps the old destination.
TEST(VfsReplace, ACopyThatDoesNotFitKeepsTheOldFile)
{
    vxtest::TempFolder temp;
    const std::string source = temp / "source.bin", destination = temp / "copy.bin";
    const std::string bytes(200000, 's');
    WriteText(source, bytes);
    WriteText(destination, "old contents");
    {
        testfs::FileSizeLimit limit(100000);
        ASSERT_TRUE(limit.active());
        EXPECT_EQ(VfsCopyFile(source.c_str(), nullptr, destination.c_str(), nullptr), ERR_WRITE);
        EXPECT_EQ(VfsCopyFile(source.c_str(), nullptr, (temp / "new.bin").c_str(), nullptr), ERR_WRITE);
    }
    EXPECT_EQ(ReadText(destination), "old contents");
    EXPECT_EQ(testfs::FolderEntries(temp.path()), (std::vector<std::string>{"copy.bin", "source.bin"}));
    ASSERT_EQ(VfsCopyFile(source.c_str(), nullptr, destination.c_str(), nullptr), 0);
    EXPECT_EQ(ReadText(destination), bytes);
}

} // namespace
