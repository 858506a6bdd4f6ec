// Every image writer on a full disk: the save fails with a short write (1005), the file it
// would replace keeps its exact bytes and nothing else is left in the folder; without the
// limit the same save replaces the file with a complete picture.
#include "codec_test_support.h"
#include "support/file_size_limit.h"
#include "support/folder_entries.h"

#include "common/error_codes.h"
#include "platform/native_images.h"

namespace codectest
{
namespace
{

class ReplacedImageFiles : public CodecTest
{
  protected:
    ErrorCode Save(int format, const Picture &p, const std::string &name)
    {
        return WriteImageFile(format, p.argb.data(), p.width, p.height, name.c_str(), -1, 0, 90, 256, 0);
    }
};

const struct {
    int format;
    const char *name;
} kFormats[] = {
    {IMGFMT_BMP, "keep.bmp"}, {IMGFMT_PNG, "keep.png"},  {IMGFMT_JPEG, "keep.jpg"},
    {IMGFMT_GIF, "keep.gif"}, {IMGFMT_ILBM, "keep.iff"},
};

// A small picture fails when the buffered bytes are flushed at the end (or at the seek that
// patches a header), a large one while its rows are written.
TEST_F(ReplacedImageFiles, AFullDiskKeepsTheOldFile)
{
    const std::vector<uint8_t> old(300, 0xA5);
    for (const auto &f : kFormats)
        for (const Picture &p : {TestPicture(40, 30), TestPicture(400, 300)}) {
            SCOPED_TRACE(std::string(f.name) + " " + std::to_string(p.width));
            WriteBytes(dir / f.name, old);
            {
                testfs::FileSizeLimit limit(old.size());
                ASSERT_TRUE(limit.active());
                EXPECT_EQ(Save(f.format, p, P(f.name)), ERR_WRITE);
                // A new file is not left half written either.
                EXPECT_EQ(Save(f.format, p, P("new.img")), ERR_WRITE);
            }
            EXPECT_EQ(ReadBytes(dir / f.name), old);
            EXPECT_EQ(testfs::FolderEntries(dir.string()), std::vector<std::string>{f.name});

            ASSERT_EQ(Save(f.format, p, P(f.name)), 0);
            int width = 0, height = 0;
            EXPECT_EQ(LoadImageFile(P(f.name).c_str(), "inbuilt", nullptr, nullptr, 0, 0, nullptr, nullptr,
                                    nullptr, &width, &height, nullptr, nullptr, nullptr),
                      0);
            EXPECT_EQ(width, p.width);
            EXPECT_EQ(height, p.height);
            EXPECT_EQ(testfs::FolderEntries(dir.string()), std::vector<std::string>{f.name});
            fs::remove(dir / f.name);
        }
}

// The native encoder's file output: refused with its format's code, the old file untouched.
TEST_F(ReplacedImageFiles, TheNativeEncoderKeepsTheOldFile)
{
    const Picture p = TestPicture(120, 90);
    const std::vector<uint8_t> old(200, 0x5A);
    const struct {
        int format;
        ErrorCode code;
    } cases[] = {{OS_IMAGE_PNG, ERR_SAVEPNG}, {OS_IMAGE_JPEG, ERR_WRITEJPEG}};
    for (const auto &[format, code] : cases) {
        SCOPED_TRACE(format);
        WriteBytes(dir / "native.img", old);
        {
            testfs::FileSizeLimit limit(old.size());
            ASSERT_TRUE(limit.active());
            EXPECT_EQ(OsEncodeImage(P("native.img").c_str(), p.argb.data(), p.width, p.height, p.width * 4,
                                    format, 0, 90, nullptr),
                      code);
        }
        EXPECT_EQ(ReadBytes(dir / "native.img"), old);
        EXPECT_EQ(testfs::FolderEntries(dir.string()), std::vector<std::string>{"native.img"});
        ASSERT_EQ(OsEncodeImage(P("native.img").c_str(), p.argb.data(), p.width, p.height, p.width * 4,
                                format, 0, 90, nullptr),
                  0);
        EXPECT_GT(ReadBytes(dir / "native.img").size(), old.size());
    }
}

} // namespace
} // namespace codectest
