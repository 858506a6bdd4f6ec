// The string routines beside the argument helpers: percent escaping, temporary names that
// keep an extension (and never leave the temporary folder), and bit scanning.
#include "common/text_helpers.h"
#include "kernel/vfs/temp_names.h"
#include "platform/files.h"
#include "platform/memory.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

namespace
{

bool FileExists(const std::string &path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

TEST(EscapePercent, DoublesEveryPercent)
{
    char *escaped = EscapePercent("100% of %s");
    ASSERT_NE(escaped, nullptr);
    EXPECT_STREQ(escaped, "100%% of %%s");
    MemFree(escaped);
    escaped = EscapePercent("%%");
    ASSERT_NE(escaped, nullptr);
    EXPECT_STREQ(escaped, "%%%%");
    MemFree(escaped);
    EXPECT_EQ(EscapePercent("no percent"), nullptr);
    EXPECT_EQ(EscapePercent(""), nullptr);
}

TEST(LowestSetBit, FindsTheLowestBit)
{
    struct Case {
        uint32_t word;
        int bit;
    } cases[] = {{0x50, 4}, {1, 0}, {0x20, 5}, {0x80000000u, 31}, {0xFFFFFFFFu, 0}, {0, -1}};
    for (const Case &c : cases)
        EXPECT_EQ(LowestSetBit(c.word), c.bit) << std::hex << c.word;
}

TEST(MakeTempFileNameFor, KeepsTheExtension)
{
    struct Case {
        const char *name;
        const char *extension; // nullptr: none is added
    } cases[] = {
        {"photo.jpg", ".jpg"},
        {"/data/archive.tar.gz", ".gz"},
        {"README", nullptr},
        {"dir.d/file", nullptr}, // a dot in a folder name is no extension
        {"dir.d\\file", nullptr},
        {":::chunk10:20*pic.png?/x/applet.vxa", ".png"},
        {":::chunk10:20*pic?/x/my.applet", nullptr},
        {":::chunk1:2*a.b/../../etc?/x/applet.vxa", nullptr}, // would leave the folder
    };
    for (const Case &c : cases) {
        char buffer[1024];
        int result = MakeTempFileNameFor(buffer, sizeof buffer, c.name);
        std::string path = buffer;
        ASSERT_FALSE(path.empty()) << c.name;
        EXPECT_TRUE(FileExists(path)) << c.name << " -> " << path;
        EXPECT_EQ(path.find("/.."), std::string::npos) << c.name;
        if (c.extension) {
            EXPECT_EQ(result, 1) << c.name;
            size_t length = std::strlen(c.extension);
            ASSERT_GT(path.size(), length);
            EXPECT_EQ(path.substr(path.size() - length), c.extension) << c.name;
            // The plain name that reserved it is gone: only the final file is left.
            EXPECT_FALSE(FileExists(path.substr(0, path.size() - length))) << c.name;
        } else {
            EXPECT_EQ(result, 0) << c.name;
            EXPECT_EQ(path.substr(path.size() - 16, 10), "veltrixon.") << c.name;
        }
        EXPECT_EQ(OsDeleteFile(path.c_str()), 1) << path;
    }
}

TEST(MakeTempFileNameFor, AnExtensionThatDoesNotFitIsLeftOut)
{
    char probe[1024];
    ASSERT_EQ(MakeTempFileNameFor(probe, sizeof probe, "x"), 0);
    size_t plain = std::strlen(probe);
    OsDeleteFile(probe);

    char buffer[1024];
    ASSERT_LT(plain + 6, sizeof buffer);
    EXPECT_EQ(MakeTempFileNameFor(buffer, plain + 5, "movie.mpeg"), 0);
    EXPECT_EQ(std::strlen(buffer), plain);
    EXPECT_TRUE(FileExists(buffer));
    OsDeleteFile(buffer);
    EXPECT_EQ(MakeTempFileNameFor(buffer, plain + 6, "movie.mpeg"), 1);
    EXPECT_EQ(std::strlen(buffer), plain + 5);
    EXPECT_TRUE(FileExists(buffer));
    OsDeleteFile(buffer);
}

} // namespace
