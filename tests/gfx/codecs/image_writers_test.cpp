// The writers: files read back by the formats' own tools pixel for pixel, and write errors
// reported with their own codes.
#include "codec_test_support.h"
#include "gfx/gfx_test_support.h"

#include "common/byte_order.h"
#include "common/error_codes.h"
#include "gfx/codecs/jpeg_codec.h"

#include <cmath>

namespace codectest
{
namespace
{

class ImageWriters : public CodecTest
{
  protected:
    void SetUp() override
    {
        CodecTest::SetUp();
        if (!HaveTools("cjpeg djpeg pngtopam bmptopnm pngcheck"))
            GTEST_SKIP() << "netpbm or libjpeg tools missing";
    }
    ErrorCode Save(int format, const Picture &p, const std::string &name, int quality = 90)
    {
        return WriteImageFile(format, p.argb.data(), p.width, p.height, name.c_str(), -1, p.alpha ? 1 : 0,
                              quality, 256, 0);
    }
};

TEST_F(ImageWriters, BmpReadsBackExactly)
{
    Picture p = TestPicture(37, 23);
    ASSERT_EQ(Save(IMGFMT_BMP, p, P("out.bmp")), 0);
    ASSERT_EQ(Shell("bmptopnm " + P("out.bmp") + " > " + P("ref.ppm")), 0);
    Picture ref, ours;
    ASSERT_TRUE(ReadNetpbm(dir / "ref.ppm", &ref));
    EXPECT_EQ(Rgb(ref), Rgb(p));
    ASSERT_EQ(Load(dir / "out.bmp", &ours), 0);
    EXPECT_EQ(Rgb(ours), Rgb(p));

    // 3 x 1: one row of 9 pixel bytes and 3 zero bytes behind the 54-byte header.
    Picture small = TestPicture(3, 1);
    ASSERT_EQ(Save(IMGFMT_BMP, small, P("small.bmp")), 0);
    std::vector<uint8_t> bytes = ReadBytes(dir / "small.bmp");
    ASSERT_EQ(bytes.size(), 66u);
    EXPECT_EQ(LoadLE32(bytes.data() + 2), 66u);
    EXPECT_EQ(bytes[63] | bytes[64] | bytes[65], 0);
}

TEST_F(ImageWriters, PngReadsBackExactly)
{
    for (bool alpha : {false, true}) {
        SCOPED_TRACE(alpha);
        Picture p = TestPicture(37, 23, 0, alpha);
        ASSERT_EQ(Save(IMGFMT_PNG, p, P("out.png")), 0);
        EXPECT_EQ(Shell("pngcheck -q " + P("out.png")), 0);
        EXPECT_EQ(ReadBytes(dir / "out.png")[25], alpha ? 6 : 2) << "colour type";
        ASSERT_EQ(Shell("pngtopam -alphapam " + P("out.png") + " > " + P("ref.pam")), 0);
        Picture ref, ours;
        ASSERT_TRUE(ReadNetpbm(dir / "ref.pam", &ref));
        ASSERT_EQ(Load(dir / "out.png", &ours), 0);
        EXPECT_EQ(ours.alpha, alpha);
        if (alpha) {
            EXPECT_EQ(ref.argb, p.argb);
            EXPECT_EQ(ours.argb, p.argb);
        } else {
            EXPECT_EQ(Rgb(ref), Rgb(p));
            EXPECT_EQ(Rgb(ours), Rgb(p));
        }
    }
}

double MeanError(const Picture &a, const Picture &b)
{
    double sum = 0;
    for (size_t i = 0; i < a.argb.size(); i++)
        for (int s = 0; s < 24; s += 8)
            sum += std::abs(int((a.argb[i] >> s) & 0xFF) - int((b.argb[i] >> s) & 0xFF));
    return sum / (a.argb.size() * 3.0);
}

// The same quality gives what cjpeg gives for the same picture.
TEST_F(ImageWriters, JpegMatchesCjpeg)
{
    Picture p = TestPicture(64, 48);
    WritePpm(dir / "in.ppm", p);
    for (int quality : {50, 90, 100}) {
        SCOPED_TRACE(quality);
        ASSERT_EQ(Save(IMGFMT_JPEG, p, P("ours.jpg"), quality), 0);
        ASSERT_EQ(
            Shell("cjpeg -quality " + std::to_string(quality) + " " + P("in.ppm") + " > " + P("theirs.jpg")),
            0);
        ASSERT_EQ(Shell("djpeg -pnm " + P("ours.jpg") + " > " + P("ours.ppm")), 0);
        ASSERT_EQ(Shell("djpeg -pnm " + P("theirs.jpg") + " > " + P("theirs.ppm")), 0);
        Picture ours, theirs;
        ASSERT_TRUE(ReadNetpbm(dir / "ours.ppm", &ours));
        ASSERT_TRUE(ReadNetpbm(dir / "theirs.ppm", &theirs));
        EXPECT_LE(std::abs(MeanError(ours, p) - MeanError(theirs, p)), 0.5);
        EXPECT_EQ(ours.argb, theirs.argb);
    }
}

// The stream of a tiny picture outgrows width x height x 3 bytes: the output grows.
TEST_F(ImageWriters, JpegOutputGrows)
{
    Picture one = TestPicture(1, 1);
    ASSERT_EQ(Save(IMGFMT_JPEG, one, P("one.jpg"), 100), 0);
    Picture back;
    ASSERT_EQ(Load(dir / "one.jpg", &back), 0);
    EXPECT_EQ(back.width, 1);

    // The 1 x 1 stream is hundreds of bytes for an area of 3.
    JpegWriteRequest request{};
    request.pixels = one.argb.data();
    request.bytesPerRow = 4;
    request.width = request.height = 1;
    request.quality = 100;
    SaveJpeg(&request);
    ASSERT_EQ(request.error, 0);
    EXPECT_GT(request.size, size_t{100});
    EXPECT_EQ(request.data[0], 0xFF);
    EXPECT_EQ(request.data[request.size - 1], 0xD9);
    FreeJpegOutput(request.output);
}

// A bitmap with its alpha channel is saved with alpha; with a mask the key colour fills the
// masked-out pixels.
TEST_F(ImageWriters, SaveBitMapTakesAlphaAndMask)
{
    Picture p = TestPicture(5, 3);
    BitMapPtr bitmap = MakeBitMap(5, 3, p.argb);
    BitMapPtr alpha(NewAlphaChannel(5, 3, 1, nullptr, 0));
    ASSERT_TRUE(bitmap && alpha);
    AlphaAt(alpha.get(), 1, 0) = 0x80;
    ASSERT_EQ(SaveBitMap(IMGFMT_PNG, bitmap.get(), 5, 3, P("a.png").c_str(), nullptr, -1, alpha.get(), 90,
                         256, 0, 0),
              0);
    Picture back;
    ASSERT_EQ(Load(dir / "a.png", &back), 0);
    EXPECT_TRUE(back.alpha);
    EXPECT_EQ(back.argb[1], 0x80000000u | (p.argb[1] & 0xFFFFFF));
    EXPECT_EQ(back.argb[0] >> 24, 0u);

    BitMapPtr mask(NewMask(bitmap.get(), 5, 3, 1, nullptr, 0));
    ASSERT_TRUE(mask);
    ASSERT_EQ(SaveBitMap(IMGFMT_BMP, bitmap.get(), 5, 3, P("m.bmp").c_str(), mask.get(), 0x123456, nullptr,
                         90, 256, 0, 0),
              0);
    ASSERT_EQ(Load(dir / "m.bmp", &back), 0);
    EXPECT_EQ(back.argb[0] & 0xFFFFFF, 0x123456u);
}

// A masked bitmap saved as PNG keeps its mask as alpha: ImageMagick reads alpha 0 where the
// mask bit is clear and 255 where it is set, with the bitmap's own colours there, and the
// player loads the same pixels back.
TEST_F(ImageWriters, SaveBitMapKeepsAMaskAsPngAlpha)
{
    if (!HaveTools("convert")) GTEST_SKIP() << "ImageMagick missing";
    const int w = 23, h = 11;
    Picture p = TestPicture(w, h);
    BitMapPtr bitmap = MakeBitMap(w, h, p.argb);
    BitMapPtr mask(NewMask(bitmap.get(), w, h, 1, nullptr, 0));
    ASSERT_TRUE(bitmap && mask);
    const auto visible = [](int x, int y) { return (x * 3 + y) % 5 != 0; };
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if (visible(x, y)) SetMaskBit(PlaneBytes(mask.get()) + int64_t{y} * PlaneBpr(mask.get()), x);

    for (int32_t key : {0x123456, -1}) {
        SCOPED_TRACE(key);
        ASSERT_EQ(SaveBitMap(IMGFMT_PNG, bitmap.get(), w, h, P("m.png").c_str(), mask.get(), key, nullptr, 90,
                             256, 0, 0),
                  0);
        EXPECT_EQ(Shell("pngcheck -q " + P("m.png")), 0);
        EXPECT_EQ(ReadBytes(dir / "m.png")[25], 6) << "colour type";
        ASSERT_EQ(Shell("convert " + P("m.png") + " -depth 8 PAM:" + P("ref.pam")), 0);
        Picture ref, ours;
        ASSERT_TRUE(ReadNetpbm(dir / "ref.pam", &ref));
        ASSERT_TRUE(ref.alpha);
        ASSERT_EQ(ref.argb.size(), p.argb.size());
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const uint32_t theirs = ref.argb[size_t(y) * w + x];
                if (visible(x, y))
                    EXPECT_EQ(theirs, 0xFF000000u | p.argb[size_t(y) * w + x]) << x << "," << y;
                else
                    EXPECT_EQ(theirs >> 24, 0u) << x << "," << y;
            }
        ASSERT_EQ(Load(dir / "m.png", &ours), 0);
        EXPECT_TRUE(ours.alpha);
        EXPECT_EQ(ours.argb, ref.argb);
        if (key != -1) {
            EXPECT_EQ(ours.argb[0], uint32_t(key)); // (0, 0) is masked out
        }
    }
}

// A full disk is a short write (1005), a folder that does not exist cannot be written
// (1052), a format that nobody writes is unknown (1486).
TEST_F(ImageWriters, WriteErrorsHaveTheirCodes)
{
    Picture p = TestPicture(300, 200);
    for (int format : {IMGFMT_BMP, IMGFMT_PNG, IMGFMT_JPEG}) {
        SCOPED_TRACE(format);
        EXPECT_EQ(Save(format, p, "/dev/full"), ERR_WRITE);
        EXPECT_EQ(Save(format, p, P("no/such/folder.img")), ERR_WRITEFILE);
    }
    EXPECT_EQ(Save(9, p, P("x.img")), ERR_UNKNOWNIMGOUT);
}

// A picture that the JPEG library refuses (wider than a JPEG can record) is a failed JPEG
// write, not a shortage of memory: into a file and into memory alike.
TEST_F(ImageWriters, JpegLibraryErrorsAreWriteErrors)
{
    Picture wide = TestPicture(70000, 1);
    EXPECT_EQ(Save(IMGFMT_JPEG, wide, P("wide.jpg")), ERR_WRITEJPEG);
    JpegWriteRequest request{};
    request.pixels = wide.argb.data();
    request.bytesPerRow = wide.width * 4;
    request.width = wide.width;
    request.height = 1;
    request.quality = 90;
    SaveJpeg(&request);
    EXPECT_EQ(request.error, ERR_WRITEJPEG);
    EXPECT_EQ(request.output, nullptr);
}

} // namespace
} // namespace codectest
