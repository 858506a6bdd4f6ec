// The built-in readers against files made by netpbm, ImageMagick and libjpeg's tools: the
// pixels equal what the format's own decoder tool gives. Broken copies of every file load or
// fail with the format error, never crash.
#include "codec_test_support.h"

#include "common/byte_order.h"
#include "common/error_codes.h"
#include "gfx/codecs/jpeg_codec.h"
#include "gfx/gfx_test_support.h"
#include "kernel/vfs/vfs.h"

#include <cstring>
#include <zlib.h>

namespace codectest
{
namespace
{

struct Case {
    const char *name;
    const char *make;   // makes "out" from "in.ppm" (and "in.pam")
    const char *decode; // writes the reference netpbm image of "out" to stdout
    bool alpha;         // the reference carries alpha that must match
};

const Case Cases[] = {
    {"bmp24", "ppmtobmp in.ppm > out", "bmptopnm out", false},
    {"bmp8", "ppmtobmp -bpp 8 pal.ppm > out", "bmptopnm out", false},
    {"bmp4", "ppmtobmp -bpp 4 pal16.ppm > out", "bmptopnm out", false},
    {"bmp1", "ppmtobmp -bpp 1 bw.ppm > out", "bmptopnm out | ppmtoppm", false},
    {"bmp rle8", "convert pal.ppm -compress RLE BMP3:out", "bmptopnm out", false},
    {"bmp v5", "convert pal.ppm -type Palette BMP:out", "convert out PPM:-", false},
    {"bmp565", "convert in.ppm -define bmp:subtype=RGB565 BMP:out", "bmptopnm out", false},
    {"bmp555", "convert in.ppm -define bmp:subtype=RGB555 BMP:out", "bmptopnm out", false},
    {"bmp32", "convert in.ppm -define bmp:subtype=RGB888 -type TrueColorAlpha BMP:out", "bmptopnm out",
     false},
    {"png", "pnmtopng in.ppm > out", "pngtopam out", false},
    {"png interlaced", "pnmtopng -interlace in.ppm > out", "pngtopam out", false},
    {"png palette trns", "convert pal.ppm -transparent '#000011' PNG8:out", "pngtopam -alphapam out", true},
    {"png 16-bit", "convert in.ppm -depth 16 PNG48:out", "pngtopam out | pamdepth 255", false},
    {"png grey", "ppmtopgm in.ppm | pnmtopng > out", "pngtopam out", false},
    {"png grey 1-bit", "ppmtopgm bw.ppm | pnmtopng > out", "pngtopam out | pamdepth 255", false},
    {"png rgba", "convert in.pam PNG32:out", "pngtopam -alphapam out", true},
    {"jpeg", "cjpeg -quality 90 in.ppm > out", "djpeg -pnm out", false},
    {"jpeg progressive", "cjpeg -progressive in.ppm > out", "djpeg -pnm out", false},
    {"jpeg grey", "cjpeg -grayscale in.ppm > out", "djpeg -pnm out", false},
    {"jpeg netpbm", "pnmtojpeg in.ppm > out", "djpeg -pnm out", false},
};

class ImageReaders : public CodecTest
{
  protected:
    void SetUp() override
    {
        CodecTest::SetUp();
        if (!HaveTools("convert cjpeg djpeg pngtopam bmptopnm ppmtobmp pnmtopng ppmtopgm pnmtojpeg"))
            GTEST_SKIP() << "netpbm, ImageMagick or libjpeg tools missing";
        WritePpm(dir / "in.ppm", TestPicture(37, 23));
        WritePam(dir / "in.pam", TestPicture(37, 23, 0, true));
        WritePpm(dir / "pal.ppm", TestPicture(37, 23, 200));
        WritePpm(dir / "pal16.ppm", TestPicture(37, 23, 16));
        Picture bw = TestPicture(37, 23, 2);
        for (uint32_t &v : bw.argb)
            v = (v & 1) ? 0xFFFFFF : 0;
        WritePpm(dir / "bw.ppm", bw);
    }
    void Make(const Case &c)
    {
        ASSERT_EQ(Shell("cd '" + dir.string() + "' && " + c.make), 0) << c.make;
        ASSERT_EQ(Shell("cd '" + dir.string() + "' && " + c.decode + " > ref.pam"), 0) << c.decode;
    }
};

TEST_F(ImageReaders, PixelsEqualTheFormatsOwnDecoder)
{
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.name);
        Make(c);
        Picture ours, ref;
        ASSERT_TRUE(ReadNetpbm(dir / "ref.pam", &ref));
        ASSERT_EQ(Load(dir / "out", &ours), 0);
        EXPECT_EQ(ours.width, ref.width);
        EXPECT_EQ(ours.height, ref.height);
        EXPECT_EQ(ours.alpha, c.alpha);
        if (c.alpha)
            EXPECT_EQ(ours.argb, ref.argb);
        else
            EXPECT_EQ(Rgb(ours), Rgb(ref));

        // The size-only query agrees, through the sniffer.
        int w = 0, h = 0, alpha = -1, format = -1;
        int32_t key = 0;
        ASSERT_EQ(LoadImageFile(P("out").c_str(), "inbuilt", nullptr, nullptr, 0, 0, nullptr, nullptr, &key,
                                &w, &h, &alpha, nullptr, &format),
                  0);
        EXPECT_EQ(w, ref.width);
        EXPECT_EQ(h, ref.height);
        EXPECT_EQ(alpha != 0, c.alpha);
    }
}

// A JPEG decoded into the caller's rows (as movie frames are) equals the loaded picture, at any
// row length, and never writes past a row's pixels: not when the size differs, not when the
// stream is cut short.
TEST_F(ImageReaders, JpegsDecodeIntoRowsOfAGivenLength)
{
    constexpr uint32_t Untouched = 0xDEADBEEF;
    for (const Case &c : Cases) {
        if (std::strncmp(c.name, "jpeg", 4) != 0) continue;
        SCOPED_TRACE(c.name);
        Make(c);
        Picture loaded;
        ASSERT_EQ(Load(dir / "out", &loaded), 0);
        const int w = loaded.width, h = loaded.height;
        const std::vector<uint8_t> bytes = ReadBytes(dir / "out");
        const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + std::ptrdiff_t(bytes.size() / 2));
        struct Into {
            const char *what;
            const std::vector<uint8_t> *bytes;
            int width, height, rowLength;
            ErrorCode code; // -1: 0 or the format error
        };
        const Into cases[] = {
            {"rows of the width", &bytes, w, h, w, 0},
            {"rows 3 longer", &bytes, w, h, w + 3, 0},
            {"rows 8 longer", &bytes, w, h, w + 8, 0},
            {"a wider picture", &bytes, w + 1, h, w + 8, ERR_LOADPICTURE2},
            {"a lower picture", &bytes, w, h - 1, w, ERR_LOADPICTURE2},
            {"rows shorter than the width", &bytes, w, h, w - 1, ERR_LOADPICTURE2},
            {"cut in half", &cut, w, h, w + 3, -1},
        };
        for (const Into &k : cases) {
            SCOPED_TRACE(k.what);
            // One spare row behind the last catches a write past the end.
            std::vector<uint32_t> pixels(size_t(k.rowLength) * (k.height + 1), Untouched);
            const ErrorCode code =
                ReadJpegInto(k.bytes->data(), k.bytes->size(), k.width, k.height, pixels.data(), k.rowLength);
            if (k.code >= 0)
                EXPECT_EQ(code, k.code);
            else
                EXPECT_TRUE(code == 0 || code == ERR_LOADPICTURE2) << code;
            int past = 0, wrong = 0;
            for (int y = 0; y <= k.height; y++)
                for (int x = 0; x < k.rowLength; x++) {
                    const uint32_t v = pixels[size_t(y) * k.rowLength + x];
                    if (x >= w || y >= h || (k.code == ERR_LOADPICTURE2 && code)) {
                        past += v != Untouched;
                    } else if (k.bytes == &bytes && code == 0) {
                        wrong += v != loaded.argb[size_t(y) * w + x];
                    }
                }
            EXPECT_EQ(past, 0);
            EXPECT_EQ(wrong, 0);
        }
    }
}

// Pictures whose files take many reads and whose rows end off the vector steps, in each
// sampling: every pixel is the decoder tool's with the alpha byte 0, from a file and decoded
// into longer rows, on the processor's kernel rows and on the portable ones.
TEST_F(ImageReaders, LargeJpegsEqualTheDecoderWithAlphaZero)
{
    constexpr int W = 1001, H = 601, RowLength = W + 5;
    constexpr uint32_t Untouched = 0xDEADBEEF;
    WritePpm(dir / "big.ppm", TestPicture(W, H));
    const char *makes[] = {
        "cjpeg -quality 95 big.ppm > out",
        "cjpeg -quality 95 -sample 1x1 big.ppm > out",
        "cjpeg -quality 95 -sample 2x1 big.ppm > out",
        "cjpeg -quality 95 -progressive big.ppm > out",
        "cjpeg -quality 95 -grayscale big.ppm > out",
    };
    for (const char *make : makes) {
        SCOPED_TRACE(make);
        Make({"", make, "djpeg -pnm out", false});
        Picture ref;
        ASSERT_TRUE(ReadNetpbm(dir / "ref.pam", &ref));
        const std::vector<uint8_t> bytes = ReadBytes(dir / "out");
        ASSERT_GT(bytes.size(), size_t{150000}) << "a file of many reads";
        for (bool portable : {false, true}) {
            SCOPED_TRACE(portable ? "portable rows" : "processor's rows");
            KernelPathScope path{portable};
            Picture ours;
            ASSERT_EQ(Load(dir / "out", &ours), 0);
            EXPECT_EQ(ours.argb, ref.argb);
            std::vector<uint32_t> rows(size_t(RowLength) * H, Untouched);
            ASSERT_EQ(ReadJpegInto(bytes.data(), bytes.size(), W, H, rows.data(), RowLength), 0);
            int wrong = 0;
            for (int y = 0; y < H; y++)
                for (int x = 0; x < RowLength; x++)
                    wrong +=
                        rows[size_t(y) * RowLength + x] != (x < W ? ref.argb[size_t(y) * W + x] : Untouched);
            EXPECT_EQ(wrong, 0);
        }
    }
}

// Every prefix class and a few corrupted copies of each file: the format error or a picture.
TEST_F(ImageReaders, TruncatedAndCorruptedFilesFailCleanly)
{
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.name);
        Make(c);
        std::vector<uint8_t> good = ReadBytes(dir / "out");
        std::vector<std::vector<uint8_t>> bad;
        for (size_t cut :
             {size_t{1}, size_t{2}, size_t{10}, size_t{40}, size_t{60}, good.size() / 2, good.size() - 1})
            bad.emplace_back(good.begin(),
                             good.begin() + static_cast<std::ptrdiff_t>(std::min(cut, good.size())));
        for (size_t at : {size_t{2}, size_t{16}, size_t{20}, size_t{30}, good.size() / 3, good.size() / 2}) {
            std::vector<uint8_t> copy = good;
            for (size_t i = at; i < std::min(at + 8, copy.size()); i++)
                copy[i] ^= 0xA5;
            bad.push_back(copy);
        }
        for (const auto &bytes : bad) {
            WriteBytes(dir / "bad", bytes);
            Picture p;
            ErrorCode code = Load(dir / "bad", &p);
            EXPECT_TRUE(code == 0 || code == ERR_LOADPICTURE2 || code == ERR_READ) << code;
            if (code == 0) {
                EXPECT_EQ(p.argb.size(), size_t(p.width) * p.height);
            }
        }
    }
}

// Headers that claim huge pictures are refused before anything is allocated.
TEST_F(ImageReaders, HugeHeaderSizesAreRefused)
{
    Make(Cases[0]);
    std::vector<uint8_t> bmp = ReadBytes(dir / "out");
    StoreLE32(bmp.data() + 18, 200000);
    StoreLE32(bmp.data() + 22, 200000);
    WriteBytes(dir / "big.bmp", bmp);
    Picture p;
    EXPECT_EQ(Load(dir / "big.bmp", &p), ERR_LOADPICTURE2);
    // Within the cap but beyond the bytes in the file: refused too.
    StoreLE32(bmp.data() + 18, 4000);
    StoreLE32(bmp.data() + 22, 4000);
    WriteBytes(dir / "long.bmp", bmp);
    EXPECT_EQ(Load(dir / "long.bmp", &p), ERR_LOADPICTURE2);

    ASSERT_EQ(Shell("cd '" + dir.string() + "' && pnmtopng in.ppm > out.png"), 0);
    std::vector<uint8_t> png = ReadBytes(dir / "out.png");
    StoreBE32(png.data() + 16, 60000);
    StoreBE32(png.data() + 20, 60000);
    // The IHDR checksum is kept right, so that libpng reads the header.
    StoreBE32(png.data() + 29, static_cast<uint32_t>(crc32(0, png.data() + 12, 17)));
    WriteBytes(dir / "big.png", png);
    EXPECT_EQ(Load(dir / "big.png", &p), ERR_LOADPICTURE2);
}

// A text chunk that claims hundreds of megabytes in a file of 203 bytes is refused before
// anything that size is allocated (the file came from the PNG fuzzer).
TEST(ImageLimits, HugeAncillaryChunk)
{
    Picture p;
    EXPECT_EQ(Load(fs::path(VX_SOURCE_DIR) / "tests/gfx/codecs/data/huge_text_chunk.png", &p),
              ERR_LOADPICTURE2);
}

// The format is chosen by content: a PNG named .bmp loads as PNG.
TEST_F(ImageReaders, FormatComesFromTheContent)
{
    ASSERT_EQ(Shell("cd '" + dir.string() + "' && pnmtopng in.ppm > pic.bmp"), 0);
    Picture p;
    int format = -1;
    ASSERT_EQ(Load(dir / "pic.bmp", &p, "inbuilt", nullptr, &format), 0);
    EXPECT_EQ(format, IMGFMT_PNG);
    EXPECT_EQ(p.width, 37);
}

// 5-5-5 is the default of 16-bit pictures without bit fields, and a palette follows a
// header of any size.
TEST_F(ImageReaders, HandMadeBmps)
{
    auto header = [](int infoSize, int bits, int width, int height, int colours) {
        std::vector<uint8_t> b(size_t(14 + infoSize), 0);
        b[0] = 'B', b[1] = 'M';
        StoreLE32(b.data() + 10, static_cast<uint32_t>(14 + infoSize + colours * 4));
        StoreLE32(b.data() + 14, static_cast<uint32_t>(infoSize));
        StoreLE32(b.data() + 18, static_cast<uint32_t>(width));
        StoreLE32(b.data() + 22, static_cast<uint32_t>(height));
        StoreLE16(b.data() + 26, 1);
        StoreLE16(b.data() + 28, static_cast<uint16_t>(bits));
        StoreLE32(b.data() + 46, static_cast<uint32_t>(colours));
        return b;
    };
    // 16 bits, 2 x 1: pure red and pure green in 5-5-5.
    std::vector<uint8_t> b16 = header(40, 16, 2, 1, 0);
    for (uint8_t v : {0x00, 0x7C, 0xE0, 0x03})
        b16.push_back(v);
    StoreLE32(b16.data() + 2, static_cast<uint32_t>(b16.size()));
    WriteBytes(dir / "b16.bmp", b16);
    Picture p;
    ASSERT_EQ(Load(dir / "b16.bmp", &p), 0);
    EXPECT_EQ(Rgb(p), (std::vector<uint32_t>{0xFF0000, 0x00FF00}));

    // 8 bits behind a 124-byte header, two palette entries, 2 x 1.
    std::vector<uint8_t> b8 = header(124, 8, 2, 1, 2);
    for (uint8_t v : {0x10, 0x20, 0x30, 0, 0x40, 0x50, 0x60, 0})
        b8.push_back(v);
    for (uint8_t v : {1, 0, 0, 0})
        b8.push_back(v);
    StoreLE32(b8.data() + 2, static_cast<uint32_t>(b8.size()));
    WriteBytes(dir / "b8.bmp", b8);
    ASSERT_EQ(Load(dir / "b8.bmp", &p), 0);
    EXPECT_EQ(Rgb(p), (std::vector<uint32_t>{0x605040, 0x302010}));

    // A 1-bit picture without a colour count uses two entries.
    std::vector<uint8_t> b1 = header(40, 1, 3, 1, 2);
    StoreLE32(b1.data() + 46, 0);
    for (uint8_t v : {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0})
        b1.push_back(v);
    for (uint8_t v : {0xA0, 0, 0, 0})
        b1.push_back(v);
    StoreLE32(b1.data() + 2, static_cast<uint32_t>(b1.size()));
    WriteBytes(dir / "b1.bmp", b1);
    ASSERT_EQ(Load(dir / "b1.bmp", &p), 0);
    EXPECT_EQ(Rgb(p), (std::vector<uint32_t>{0xFFFFFF, 0, 0xFFFFFF}));

    // A top-down picture reports its size but goes to the next loader.
    std::vector<uint8_t> top = b16;
    StoreLE32(top.data() + 22, static_cast<uint32_t>(-1));
    WriteBytes(dir / "top.bmp", top);
    int w = 0, h = 0;
    ASSERT_EQ(LoadImageFile(P("top.bmp").c_str(), "inbuilt", nullptr, nullptr, 0, 0, nullptr, nullptr,
                            nullptr, &w, &h, nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(Load(dir / "top.bmp", &p), ERR_LOADPICTURE2);
}

TEST_F(ImageReaders, JpegOrientation)
{
    // An Exif block with orientation 6 behind the start of the image.
    ASSERT_EQ(Shell("cd '" + dir.string() +
                    "' && cjpeg in.ppm > plain.jpg && djpeg -pnm plain.jpg | pamflip -cw > ref.pam"),
              0);
    std::vector<uint8_t> jpeg = ReadBytes(dir / "plain.jpg");
    const std::vector<uint8_t> exif = {0xFF, 0xE1, 0, 34, 'E', 'x', 'i', 'f', 0, 0,    'M', 'M',
                                       0,    0x2A, 0, 0,  0,   8,   0,   1,   1, 0x12, 0,   3,
                                       0,    0,    0, 1,  0,   6,   0,   0,   0, 0,    0,   0};
    jpeg.insert(jpeg.begin() + 2, exif.begin(), exif.end());
    WriteBytes(dir / "rot.jpg", jpeg);
    Picture ours, ref;
    ASSERT_TRUE(ReadNetpbm(dir / "ref.pam", &ref));
    int w = 0, h = 0;
    ASSERT_EQ(LoadImageFile(P("rot.jpg").c_str(), "inbuilt", nullptr, nullptr, 0, 0, nullptr, nullptr,
                            nullptr, &w, &h, nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(w, 23);
    EXPECT_EQ(h, 37);
    ASSERT_EQ(Load(dir / "rot.jpg", &ours), 0);
    EXPECT_EQ(ours.width, 23);
    EXPECT_EQ(Rgb(ours), Rgb(ref));
}

// CMYK pictures from Adobe software store inverted values; the orientation does not turn them,
// neither in the size query nor in the load.
TEST_F(ImageReaders, CmykJpeg)
{
    ASSERT_EQ(Shell("cd '" + dir.string() +
                    "' && convert in.ppm -colorspace CMYK cmyk.jpg && convert cmyk.jpg " +
                    "-colorspace sRGB PPM:- > ref.ppm"),
              0);
    std::vector<uint8_t> jpeg = ReadBytes(dir / "cmyk.jpg");
    ASSERT_TRUE(jpeg.size() > 18 && jpeg[2] == 0xFF && jpeg[3] == 0xEE) << "an Adobe segment first";
    Picture ours, ref;
    ASSERT_TRUE(ReadNetpbm(dir / "ref.ppm", &ref));
    ASSERT_EQ(Load(dir / "cmyk.jpg", &ours), 0);
    ASSERT_EQ(ours.argb.size(), ref.argb.size());
    for (size_t i = 0; i < ref.argb.size(); i++)
        for (int shift : {0, 8, 16})
            ASSERT_NEAR(int(ours.argb[i] >> shift & 0xFF), int(ref.argb[i] >> shift & 0xFF), 2) << i;

    const std::vector<uint8_t> exif = {0xFF, 0xE1, 0, 34, 'E', 'x', 'i', 'f', 0, 0,    'M', 'M',
                                       0,    0x2A, 0, 0,  0,   8,   0,   1,   1, 0x12, 0,   3,
                                       0,    0,    0, 1,  0,   6,   0,   0,   0, 0,    0,   0};
    jpeg.insert(jpeg.begin() + 2, exif.begin(), exif.end());
    WriteBytes(dir / "turned.jpg", jpeg);
    int w = 0, h = 0;
    ASSERT_EQ(LoadImageFile(P("turned.jpg").c_str(), "inbuilt", nullptr, nullptr, 0, 0, nullptr, nullptr,
                            nullptr, &w, &h, nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(w, 37);
    Picture turned;
    ASSERT_EQ(Load(dir / "turned.jpg", &turned), 0);
    EXPECT_EQ(turned.argb, ours.argb);

    // Without the Adobe segment the same stored bytes mean other colours.
    std::vector<uint8_t> plain = ReadBytes(dir / "cmyk.jpg");
    plain.erase(plain.begin() + 2, plain.begin() + 4 + LoadBE16(plain.data() + 4));
    WriteBytes(dir / "plain.jpg", plain);
    Picture other;
    ASSERT_EQ(Load(dir / "plain.jpg", &other), 0);
    EXPECT_NE(Rgb(other), Rgb(ours));
}

// TIFF is only sniffed; the native decoder loads it when the loader string allows.
TEST_F(ImageReaders, NativeDecoder)
{
    ASSERT_EQ(Shell("cd '" + dir.string() + "' && convert in.ppm -compress None pic.tif"), 0);
    int w = 0, h = 0, format = -1;
    ASSERT_EQ(LoadImageFile(P("pic.tif").c_str(), "inbuilt", nullptr, nullptr, 0, 0, nullptr, nullptr,
                            nullptr, &w, &h, nullptr, nullptr, &format),
              0);
    EXPECT_EQ(format, IMGFMT_TIFF);
    EXPECT_EQ(w, 37);
    Picture p, ref;
    EXPECT_EQ(Load(dir / "pic.tif", &p, "inbuilt"), ERR_LOADPICTURE2);
    ASSERT_TRUE(ReadNetpbm(dir / "in.ppm", &ref));
    int32_t key = 0;
    ASSERT_EQ(Load(dir / "pic.tif", &p, "inbuilt|native", &key, &format), 0);
    EXPECT_EQ(format, IMGFMT_NATIVE);
    EXPECT_EQ(key, -1);
    EXPECT_EQ(Rgb(p), Rgb(ref));
    // "native" alone never tries the built-in readers: a BMP comes from the native decoder.
    ASSERT_EQ(Shell("cd '" + dir.string() + "' && ppmtobmp in.ppm > pic.bmp"), 0);
    ASSERT_EQ(Load(dir / "pic.bmp", &p, "native", nullptr, &format), 0);
    EXPECT_EQ(format, IMGFMT_NATIVE);
    EXPECT_EQ(Rgb(p), Rgb(ref));
    EXPECT_EQ(Load(dir / "missing.png", &p, "inbuilt|native"), ERR_READFILE);
}

TEST(ImageSniffer, FindChunkTagStaysInsideItsBuffer)
{
    const uint8_t data[12] = {'x', 'I', 'H', 'D', 'R', 1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(FindChunkTag(data, 12, "IHDR"), data + 5);
    EXPECT_EQ(FindChunkTag(data, 10, "IHDR"), data + 5);
    EXPECT_EQ(FindChunkTag(data, 9, "IHDR"), nullptr);
    const uint8_t tail[12] = {0, 0, 0, 0, 0, 0, 0, 0, 'I', 'H', 'D', 'R'};
    EXPECT_EQ(FindChunkTag(tail, 12, "IHDR"), nullptr);
}

// Tags near the end of the 1,024-byte header: the fields behind them would lie outside it.
TEST(ImageSniffer, TagsAtTheEndOfTheHeader)
{
    char pattern[] = "/tmp/vxsniff.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    fs::path dir = pattern;
    std::vector<uint8_t> ilbm(1024, 0), png(1024, 0);
    std::memcpy(ilbm.data(), "FORM\0\0\0\0ILBM", 12);
    std::memcpy(ilbm.data() + 1012, "BMHD", 4);
    const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
    std::memcpy(png.data(), signature, 8);
    std::memcpy(png.data() + 1012, "IHDR", 4);
    for (auto [name, bytes] : {std::pair{"a.iff", &ilbm}, std::pair{"a.png", &png}}) {
        WriteBytes(dir / name, *bytes);
        int w = 0, h = 0;
        EXPECT_EQ(LoadImageFile((dir / name).c_str(), "inbuilt", nullptr, nullptr, 0, 0, nullptr, nullptr,
                                nullptr, &w, &h, nullptr, nullptr, nullptr),
                  ERR_LOADPICTURE2)
            << name;
    }
    fs::remove_all(dir);
}

} // namespace
} // namespace codectest
