// The native image decoder and encoder against outside tools: ImageMagick and cjpeg make
// the pictures, ImageMagick's raw output is the reference, identify reads what we encode.
#include "platform/test_util.h"

#include "support/xvfb_children.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "kernel/vfs/vfs.h"
#include "platform/linux/lazy/lazy_libraries.h"
#include "platform/native_images.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace
{

std::vector<uint8_t> ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool HaveTools()
{
    return vxtest::Shell("command -v convert-im6.q16 && command -v identify && command -v cjpeg") == 0;
}

// The picture as ImageMagick decodes it: ARGB words.
std::vector<uint32_t> Reference(const std::string &file)
{
    std::string raw = file + ".raw";
    if (vxtest::Shell("convert-im6.q16 '" + file + "' -depth 8 rgba:'" + raw + "'") != 0) return {};
    std::vector<uint8_t> bytes = ReadFile(raw);
    std::vector<uint32_t> argb(bytes.size() / 4);
    for (size_t i = 0; i < argb.size(); i++)
        argb[i] = uint32_t{bytes[4 * i + 3]} << 24 | uint32_t{bytes[4 * i]} << 16 |
                  uint32_t{bytes[4 * i + 1]} << 8 | bytes[4 * i + 2];
    return argb;
}

int Channel(uint32_t v, int shift)
{
    return static_cast<int>((v >> shift) & 0xFF);
}

// Every pixel within the tolerance per colour channel; the alpha byte exactly as the flag says.
void ExpectPixels(const uint32_t *got, const std::vector<uint32_t> &want, bool alpha, int tolerance)
{
    for (size_t i = 0; i < want.size(); i++) {
        SCOPED_TRACE("pixel " + std::to_string(i));
        for (int shift : {0, 8, 16})
            ASSERT_NEAR(Channel(got[i], shift), Channel(want[i], shift), tolerance);
        ASSERT_EQ(Channel(got[i], 24), alpha ? Channel(want[i], 24) : 0);
    }
}

class NativeImages : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!HaveTools()) GTEST_SKIP() << "ImageMagick or cjpeg missing: run ./setup";
    }

    // Decodes through the file layer: 0 or the error.
    int LoadFile(const std::string &path, int sizeOnly, uint32_t **pixels, int *w, int *h, int *alpha)
    {
        VfsFile *file = VfsOpenFile(path.c_str(), VFS_READ, nullptr);
        if (!file) return -1;
        int32_t key = 0;
        int code = OsLoadImage(file, path.c_str(), nullptr, sizeOnly, nullptr, 0, 0, pixels, nullptr, &key, w,
                               h, alpha, 0);
        EXPECT_EQ(key, -1);
        VfsCloseFile(file);
        return code;
    }

    vxtest::TempFolder folder;
};

TEST_F(NativeImages, DecodesEveryColourModelWithTheAlphaFlagOnlyForRealAlpha)
{
    const std::string gradient = "-size 9x7 gradient:'rgba(255,40,0,1)-rgba(0,90,255,0.2)'";
    struct Case {
        const char *name;
        std::string make; // arguments of convert-im6.q16 before the output name
        std::string output;
        const char *ext;
        bool alpha;
        int tolerance;
    };
    const Case cases[] = {
        {"rgba", gradient, "PNG32:", "png", true, 0},
        {"rgb", "-size 9x7 gradient:red-blue", "PNG24:", "png", false, 0},
        {"paletted", "-size 9x7 gradient:red-blue -colors 6", "PNG8:", "png", false, 0},
        // A palette with partial transparency is expanded by the decoder; it is still no alpha channel.
        {"paletted-alpha", gradient + " -colors 6", "PNG8:", "png", false, 0},
        {"grey", "-size 9x7 gradient:white-black -depth 8 -type Grayscale", "PNG:", "png", false, 0},
        {"grey-alpha", gradient + " -depth 8 -colorspace gray -define png:color-type=4", "PNG:", "png", false,
         0},
        {"bmp-alpha", gradient, "BMP:", "bmp", true, 0},
        // This decoder makes every TIFF RGBA: an opaque one has no alpha channel.
        {"tiff", "-size 9x7 gradient:red-blue -depth 8", "TIFF:", "tif", false, 0},
        {"gif", "-size 9x7 gradient:red-blue -colors 6", "GIF:", "gif", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = folder / (std::string(c.name) + "." + c.ext);
        ASSERT_EQ(vxtest::Shell("convert-im6.q16 " + c.make + " " + c.output + "'" + path + "'"), 0);
        std::vector<uint32_t> want = Reference(path);
        ASSERT_EQ(want.size(), 63u);

        uint32_t *pixels = nullptr;
        int w = 0, h = 0, alpha = -1;
        ASSERT_EQ(LoadFile(path, 1, &pixels, &w, &h, &alpha), 0);
        EXPECT_EQ(pixels, nullptr);
        EXPECT_EQ(w, 9);
        EXPECT_EQ(h, 7);
        EXPECT_EQ(alpha, c.alpha);

        ASSERT_EQ(LoadFile(path, 0, &pixels, &w, &h, &alpha), 0);
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(alpha, c.alpha);
        ExpectPixels(pixels, want, c.alpha, c.tolerance);
        OsFreeImagePixels(pixels);

        // The same bytes from memory decode alike.
        std::vector<uint8_t> bytes = ReadFile(path);
        pixels = nullptr;
        ASSERT_EQ(OsLoadImageFromMemory(bytes.data(), bytes.size(), &pixels, &w, &h, &alpha), 0);
        EXPECT_EQ(w * h, 63);
        EXPECT_EQ(alpha, c.alpha);
        ExpectPixels(pixels, want, c.alpha, c.tolerance);
        OsFreeImagePixels(pixels);
    }
}

TEST_F(NativeImages, WithoutTheDecoderLibraryOnlyItsOwnFormatsFail)
{
    // SDL2_image is opened on first need: a player without it still reads what the built-in
    // readers read, and the formats left to it fail with the loader's code, not a crash.
    LazyLibrary saved{VxLazySdl2Image.soname, {VxLazySdl2Image.state.load()}, VxLazySdl2Image.handle};
    VxLazySdl2Image.soname = "libvx-missing-image-decoder.so.0";
    VxLazySdl2Image.state.store(0);
    VxLazySdl2Image.handle = nullptr;
    struct Case {
        const char *name;
        const char *output;
        int code;
    };
    const Case cases[] = {
        {"pic.png", "PNG24:", 0}, {"pic.gif", "GIF:", 0}, {"pic.tif", "TIFF:", ERR_LOADPICTURE2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = folder / c.name;
        ASSERT_EQ(vxtest::Shell("convert-im6.q16 -size 5x3 gradient:red-blue -depth 8 " +
                                std::string(c.output) + "'" + path + "'"),
                  0);
        uint32_t *pixels = nullptr;
        int w = 0, h = 0, alpha = -1;
        EXPECT_EQ(LoadFile(path, 0, &pixels, &w, &h, &alpha), c.code);
        EXPECT_EQ(pixels != nullptr, c.code == 0);
        if (pixels) {
            EXPECT_EQ(w * h, 15);
        }
        OsFreeImagePixels(pixels);
    }
    EXPECT_EQ(VxLazySdl2Image.state.load(), -1);
    VxLazySdl2Image.soname = saved.soname;
    VxLazySdl2Image.state.store(saved.state.load());
    VxLazySdl2Image.handle = saved.handle;
}

TEST_F(NativeImages, DecodesAJpegFromCjpeg)
{
    std::string ppm = folder / "pic.ppm", jpg = folder / "pic.jpg";
    ASSERT_EQ(vxtest::Shell("convert-im6.q16 -size 16x8 gradient:yellow-navy '" + ppm + "'"), 0);
    ASSERT_EQ(vxtest::Shell("cjpeg -quality 98 '" + ppm + "' > '" + jpg + "'"), 0);
    std::vector<uint32_t> want = Reference(jpg);
    uint32_t *pixels = nullptr;
    int w = 0, h = 0, alpha = -1;
    ASSERT_EQ(LoadFile(jpg, 0, &pixels, &w, &h, &alpha), 0);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 8);
    EXPECT_EQ(alpha, 0);
    ExpectPixels(pixels, want, false, 3);
    OsFreeImagePixels(pixels);
}

TEST_F(NativeImages, BadInputGivesItsCode)
{
    std::vector<uint8_t> junk(300, 0x5A);
    uint32_t *pixels = nullptr;
    int w = 0, h = 0, alpha = 0;
    EXPECT_EQ(OsLoadImageFromMemory(junk.data(), junk.size(), &pixels, &w, &h, &alpha), ERR_LOADPICTURE2);
    EXPECT_EQ(pixels, nullptr);
    // A PNG cut short.
    std::string png = folder / "cut.png";
    ASSERT_EQ(vxtest::Shell("convert-im6.q16 -size 64x64 plasma:fractal PNG24:'" + png + "'"), 0);
    std::vector<uint8_t> bytes = ReadFile(png);
    bytes.resize(bytes.size() / 2);
    WriteFile(png, bytes);
    EXPECT_EQ(LoadFile(png, 0, &pixels, &w, &h, &alpha), ERR_LOADPICTURE2);
    EXPECT_EQ(OsLoadImageFromMemory(bytes.data(), bytes.size(), &pixels, &w, &h, &alpha), ERR_LOADPICTURE2);
    // Nothing to wrap.
    EXPECT_EQ(OsLoadImageFromMemory(nullptr, 10, &pixels, &w, &h, &alpha), ERR_COREFOUNDATION);
    EXPECT_EQ(OsLoadImageFromMemory(junk.data(), 0, &pixels, &w, &h, &alpha), ERR_COREFOUNDATION);
    // Without a handle the name is opened.
    int32_t key = 0;
    EXPECT_EQ(OsLoadImage(nullptr, (folder / "missing.png").c_str(), nullptr, 0, nullptr, 0, 0, &pixels,
                          nullptr, &key, &w, &h, &alpha, 0),
              ERR_LOADPICTURE2);
}

void AppendBE32(std::vector<uint8_t> &bytes, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(uint8_t(value >> shift));
}

// A GIMP picture of one uncompressed layer of one tile: RGB, or indexed over a colour map of
// the count given (whose entries follow only when it is small).
std::vector<uint8_t> Xcf(uint32_t width, uint32_t height, bool indexed = false, uint32_t colours = 0)
{
    std::vector<uint8_t> b;
    for (char c : std::string("gimp xcf file"))
        b.push_back(uint8_t(c));
    b.push_back(0);
    AppendBE32(b, width);
    AppendBE32(b, height);
    AppendBE32(b, indexed ? 2 : 0);
    if (indexed) {
        AppendBE32(b, 1); // colour map
        AppendBE32(b, 4 + 3 * std::min(colours, 256u));
        AppendBE32(b, colours);
        for (uint32_t i = 0; i < std::min(colours, 256u) * 3; i++)
            b.push_back(uint8_t(i * 40));
    }
    AppendBE32(b, 0); // end of the properties
    AppendBE32(b, 0);
    const size_t layerAt = b.size() + 12;
    AppendBE32(b, uint32_t(layerAt)); // the layer, then the ends of the layer and channel lists
    AppendBE32(b, 0);
    AppendBE32(b, 0);
    const uint32_t bytesPerPixel = indexed ? 1 : 3;
    AppendBE32(b, width);
    AppendBE32(b, height);
    AppendBE32(b, indexed ? 4 : 0);
    AppendBE32(b, 2); // name "L"
    b.push_back('L');
    b.push_back(0);
    AppendBE32(b, 0);
    AppendBE32(b, 0);
    AppendBE32(b, uint32_t(b.size() + 8)); // the hierarchy, no mask
    AppendBE32(b, 0);
    AppendBE32(b, width);
    AppendBE32(b, height);
    AppendBE32(b, bytesPerPixel);
    AppendBE32(b, uint32_t(b.size() + 8)); // one level
    AppendBE32(b, 0);
    AppendBE32(b, width);
    AppendBE32(b, height);
    AppendBE32(b, uint32_t(b.size() + 8)); // one tile
    AppendBE32(b, 0);
    for (uint32_t i = 0; i < width * height * bytesPerPixel; i++)
        b.push_back(uint8_t(indexed ? i % 3 : i * 29));
    return b;
}

std::vector<uint8_t> Text(const std::string &text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// An XPM of two colours with the header and rows given.
std::vector<uint8_t> Xpm(const std::string &header, const std::string &before = "")
{
    return Text("/* XPM */\n" + before + "static char *pic[] = {\n\"" + header +
                "\",\n\"a c #ff0000\",\n\"b c #00ff00\",\n\"ab\",\n\"ba\"};\n");
}

// A picture the decoder cannot read whole is refused with the loader's code from disk and from
// memory, in full and size only, whatever its reader allocates or does with a block the cap
// refused; the same formats whole still decode.
TEST_F(NativeImages, DamagedFilesAreRefusedWhateverTheirReaderAllocates)
{
    std::vector<uint8_t> dashes =
        Text("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\">"
             "<path fill=\"none\" stroke=\"blue\" stroke-width=\"90\" "
             "stroke-linejoin=\"round\" stroke-dasharray=\"1 1\" d=\"M0 0l");
    for (int i = 0; i < 50000; i++)
        for (char c : std::string("50 50 -50 -50 "))
            dashes.push_back(uint8_t(c));
    for (char c : std::string("\"/></svg>"))
        dashes.push_back(uint8_t(c));
    const std::vector<uint8_t> wholeXcf = Xcf(2, 2);
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        int code;
    };
    const Case cases[] = {
        // The reader's colour map was refused by the cap and read into.
        {"XCF whose colour map count passes the cap",
         {0x67, 0x69, 0x6d, 0x70, 0x20, 0x78, 0x63, 0x66, 0x20, 0x66, 0x69, 0x6c, 0x65, 0x00,
          0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
          0x00, 0x01, 0x00, 0x00, 0x00, 0x0c, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
         ERR_LOADPICTURE2},
        {"indexed XCF whose colour map count passes the cap", Xcf(2, 2, true, 0x40000000), ERR_LOADPICTURE2},
        {"XCF cut in its header", std::vector<uint8_t>(wholeXcf.begin(), wholeXcf.begin() + 20),
         ERR_LOADPICTURE2},
        {"whole XCF", wholeXcf, 0},
        {"whole indexed XCF", Xcf(2, 2, true, 3), 0},
        // The reader wrote into its refused picture, freed its refused row buffer twice, or
        // read through the colour of a pixel key its table lacks: no XPM reaches it.
        {"XPM of 20000 x 20000", Xpm("20000 20000 2 1"), ERR_LOADPICTURE2},
        {"XPM whose rows pass the cap", Xpm("100000000 2 2 3"), ERR_LOADPICTURE2},
        {"XPM whose colour names pass the cap", Xpm("2 2 10 100000000"), ERR_LOADPICTURE2},
        {"XPM whose header stands in a comment", Xpm("2 2 2 1", "/* \"20000 20000 2 1\" */\n"),
         ERR_LOADPICTURE2},
        {"XPM whose width has ten digits", Xpm("4294967298 2 2 1"), ERR_LOADPICTURE2},
        {"XPM whose pixel key is no colour",
         Text("/* XPM */\nstatic char *pic[] = {\n\"2 2 2 1\",\n\"a c #ff0000\",\n\"b c #00ff00\",\n"
              "\"a\x01\",\n\"ba\"};\n"),
         ERR_LOADPICTURE2},
        {"XPM cut in its header", Text("/* XPM */\nstatic char *pic[] = {\n\"2 2"), ERR_LOADPICTURE2},
        {"whole XPM", Xpm("2 2 2 1"), ERR_LOADPICTURE2},
        // Its reader's memory grows with the drawing, without a bound a header could give.
        {"SVG of dashed round-joined strokes", dashes, ERR_LOADPICTURE2},
        {"small SVG",
         Text("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\">"
              "<rect width=\"2\" height=\"2\" fill=\"red\"/></svg>"),
         ERR_LOADPICTURE2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder / "damaged";
        WriteFile(path, c.bytes);
        for (int sizeOnly : {1, 0}) {
            SCOPED_TRACE(sizeOnly ? "size only" : "whole");
            uint32_t *pixels = nullptr;
            int w = 0, h = 0, alpha = 0;
            EXPECT_EQ(LoadFile(path, sizeOnly, &pixels, &w, &h, &alpha), c.code);
            EXPECT_EQ(pixels != nullptr, c.code == 0 && !sizeOnly);
            if (c.code == 0) {
                EXPECT_EQ(w * h, 4);
            }
            OsFreeImagePixels(pixels);
        }
        uint32_t *pixels = nullptr;
        int w = 0, h = 0, alpha = 0;
        EXPECT_EQ(OsLoadImageFromMemory(c.bytes.data(), c.bytes.size(), &pixels, &w, &h, &alpha), c.code);
        EXPECT_EQ(pixels != nullptr, c.code == 0);
        OsFreeImagePixels(pixels);
    }
}

// 12x5 ARGB words with alpha running from 0 to 255, on rows padded to 16 pixels.
std::vector<uint32_t> Pattern()
{
    std::vector<uint32_t> rows(16 * 5, 0xDEADBEEF);
    for (int y = 0; y < 5; y++)
        for (int x = 0; x < 12; x++)
            rows[y * 16 + x] = uint32_t((x * 23) & 0xFF) << 24 | uint32_t(x * 20) << 16 |
                               uint32_t(y * 50) << 8 | uint32_t(x * 7 + y);
    return rows;
}

std::string Identify(const std::string &path, const char *format)
{
    std::string out;
    vxtest::Shell("identify -format '" + std::string(format) + "' '" + path + "'", &out);
    return out;
}

TEST_F(NativeImages, EncodesPngWithAlphaOnlyWhenAsked)
{
    std::vector<uint32_t> rows = Pattern();
    for (int alpha : {1, 0}) {
        SCOPED_TRACE(alpha);
        OsImageData data{};
        ASSERT_EQ(OsEncodeImage(nullptr, rows.data(), 12, 5, 64, OS_IMAGE_PNG, alpha, 100, &data), 0);
        ASSERT_NE(data.bytes, nullptr);
        std::string path = folder / "enc.png";
        WriteFile(path, std::vector<uint8_t>(data.bytes, data.bytes + data.size));
        EXPECT_EQ(Identify(path, "%m %wx%h %[channels]"), alpha ? "PNG 12x5 srgba" : "PNG 12x5 srgb");

        // Read back: lossless, the padding never shows.
        uint32_t *pixels = nullptr;
        int w = 0, h = 0, hasAlpha = -1;
        ASSERT_EQ(OsLoadImageFromMemory(data.bytes, data.size, &pixels, &w, &h, &hasAlpha), 0);
        EXPECT_EQ(hasAlpha, alpha);
        for (int y = 0; y < 5; y++)
            for (int x = 0; x < 12; x++) {
                uint32_t want = rows[y * 16 + x];
                ASSERT_EQ(pixels[y * 12 + x], alpha ? want : want & 0xFFFFFF) << x << "," << y;
            }
        OsFreeImagePixels(pixels);
        MemFree(data.bytes);
    }
}

TEST_F(NativeImages, EncodesIntoFilesWithTheJpegQuality)
{
    std::vector<uint32_t> rows = Pattern();
    std::string png = folder / "file.png";
    ASSERT_EQ(OsEncodeImage(png.c_str(), rows.data(), 12, 5, 64, OS_IMAGE_PNG, 1, 100, nullptr), 0);
    EXPECT_EQ(Identify(png, "%m %[channels]"), "PNG srgba");

    size_t sizes[2] = {};
    const int qualities[2] = {90, 20};
    for (int i = 0; i < 2; i++) {
        std::string jpg = folder / ("q" + std::to_string(qualities[i]) + ".jpg");
        // The alpha flag does not give a JPEG an alpha channel.
        ASSERT_EQ(OsEncodeImage(jpg.c_str(), rows.data(), 12, 5, 64, OS_IMAGE_JPEG, 1, qualities[i], nullptr),
                  0);
        EXPECT_EQ(Identify(jpg, "%m %[channels] %Q"), "JPEG srgb " + std::to_string(qualities[i]));
        sizes[i] = ReadFile(jpg).size();
    }
    EXPECT_LT(sizes[1], sizes[0]);

    // The memory form decodes near the source.
    OsImageData data{};
    ASSERT_EQ(OsEncodeImage(nullptr, rows.data(), 12, 5, 64, OS_IMAGE_JPEG, 0, 100, &data), 0);
    uint32_t *pixels = nullptr;
    int w = 0, h = 0, alpha = -1;
    ASSERT_EQ(OsLoadImageFromMemory(data.bytes, data.size, &pixels, &w, &h, &alpha), 0);
    EXPECT_EQ(w, 12);
    EXPECT_EQ(alpha, 0);
    std::vector<uint32_t> want;
    for (int y = 0; y < 5; y++)
        for (int x = 0; x < 12; x++)
            want.push_back(rows[y * 16 + x]);
    // Chroma is subsampled on sharp colour steps; swapped channels are still far off.
    ExpectPixels(pixels, want, false, 24);
    OsFreeImagePixels(pixels);
    MemFree(data.bytes);
}

TEST_F(NativeImages, EncoderFailuresGiveTheFormatsCode)
{
    std::vector<uint32_t> rows = Pattern();
    OsImageData data{reinterpret_cast<uint8_t *>(1), 1};
    struct Case {
        const char *name;
        const char *path;
        const uint32_t *pixels;
        int width, height, bytesPerRow, format;
        int code;
    };
    const std::string badPng = folder / "no/such/dir/x.png";
    const std::string badJpg = folder / "no/such/dir/x.jpg";
    const std::string tooLong = folder / (std::string(2000, 'x') + ".png");
    const Case cases[] = {
        {"path longer than a path can be", tooLong.c_str(), rows.data(), 12, 5, 64, OS_IMAGE_PNG,
         ERR_COREFOUNDATION},
        {"png into a missing folder", badPng.c_str(), rows.data(), 12, 5, 64, OS_IMAGE_PNG, ERR_SAVEPNG},
        {"jpeg into a missing folder", badJpg.c_str(), rows.data(), 12, 5, 64, OS_IMAGE_JPEG, ERR_WRITEJPEG},
        {"empty path", "", rows.data(), 12, 5, 64, OS_IMAGE_PNG, ERR_COREFOUNDATION},
        {"unknown format", nullptr, rows.data(), 12, 5, 64, 9, ERR_WRITEJPEG},
        {"no pixels", nullptr, nullptr, 12, 5, 64, OS_IMAGE_PNG, ERR_SAVEPNG},
        {"zero width", nullptr, rows.data(), 0, 5, 64, OS_IMAGE_PNG, ERR_SAVEPNG},
        {"rows shorter than the width", nullptr, rows.data(), 12, 5, 40, OS_IMAGE_JPEG, ERR_WRITEJPEG},
        {"wider than a JPEG can be", nullptr, rows.data(), 70000, 1, 280000, OS_IMAGE_JPEG, ERR_WRITEJPEG},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OsEncodeImage(c.path, c.pixels, c.width, c.height, c.bytesPerRow, c.format, 1, 80, &data),
                  c.code);
        EXPECT_EQ(data.bytes, nullptr);
    }
}

} // namespace
