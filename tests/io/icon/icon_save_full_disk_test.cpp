// SaveIcon on a full disk: a short write (1005), the icon file it would replace keeps its
// exact bytes and no temporary file is left beside it.
#include "io/icon/icon.h"

#include "support/file_size_limit.h"
#include "support/player_test_support.h"

#include "common/error_codes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

using playertest::ReadBytes;
using playertest::TempDir;
using playertest::WriteBytes;

TEST(IconSaveFullDisk, TheOldIconFileStays)
{
    TempDir dir;
    IconImageEntry *entries = nullptr;
    for (int side : {16, 48}) {
        IconImageEntry *entry = NewIconEntry(side, side, 0);
        ASSERT_NE(entry, nullptr);
        // Noise, so that the PNG stays larger than the limit.
        uint32_t seed = 99;
        for (int i = 0; i < side * side; i++)
            entry->pixels[i] = seed = seed * 1103515245u + 12345u;
        entry->standard = side == 16;
        InsertIconEntry(&entries, entry);
    }
    const std::string file = dir.File("app.png");
    const std::vector<uint8_t> old(512, 0x3C);
    WriteBytes(file, old);
    {
        testfs::FileSizeLimit limit(old.size());
        ASSERT_TRUE(limit.active());
        EXPECT_EQ(SaveIconFile(entries, file.c_str()), ERR_WRITE);
    }
    EXPECT_EQ(ReadBytes(file), old);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"app.png"});
    ASSERT_EQ(SaveIconFile(entries, file.c_str()), 0);
    EXPECT_GT(ReadBytes(file).size(), old.size());
    FreeIconEntries(entries);
}

} // namespace
