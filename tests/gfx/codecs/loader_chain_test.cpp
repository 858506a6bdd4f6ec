// The loader chain around the native decoder: a file of a built-in format that its reader
// refuses as damaged or too large keeps that refusal, headers claiming more than the pixel
// cap are refused before any decoder runs, the native decoder reads PNG, JPEG, GIF and ILBM
// with the built-in readers and holds its own allocations to the cap, and size queries
// refuse pictures without pixels. The crafted files below once crashed, hung or took
// gigabytes inside the native decoder.
#include "codec_test_support.h"

#include "common/byte_order.h"
#include "common/error_codes.h"
#include "kernel/errors/error_slots.h"
#include "platform/native_images.h"
#include "plugins/loaded_image.h"

#include <atomic>
#include <cstring>
#include <zlib.h>

// The sanitizer runtime's allocation hooks (absent from plain builds).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void *, size_t),
                                                         void (*onFree)(const volatile void *))
    __attribute__((weak));

namespace codectest
{
namespace
{

using Bytes = std::vector<uint8_t>;

// ---- Hand-made files -------------------------------------------------------------------

void Append(Bytes &b, std::initializer_list<uint8_t> bytes)
{
    b.insert(b.end(), bytes);
}

void AppendText(Bytes &b, const char *text)
{
    b.insert(b.end(), text, text + std::strlen(text));
}

void AppendBE32(Bytes &b, uint32_t v)
{
    Append(b, {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}

void AppendBE16(Bytes &b, uint32_t v)
{
    Append(b, {uint8_t(v >> 8), uint8_t(v)});
}

void AppendLE16(Bytes &b, uint32_t v)
{
    Append(b, {uint8_t(v), uint8_t(v >> 8)});
}

// A PNG chunk with its checksum; claimed overrides the stored length.
void PngChunk(Bytes &b, const char *type, const Bytes &data, int64_t claimed = -1)
{
    AppendBE32(b, claimed >= 0 ? uint32_t(claimed) : uint32_t(data.size()));
    size_t start = b.size();
    AppendText(b, type);
    b.insert(b.end(), data.begin(), data.end());
    AppendBE32(b, uint32_t(crc32(0, b.data() + start, uInt(b.size() - start))));
}

Bytes PngHeader(uint32_t width, uint32_t height)
{
    Bytes b = {0x89, 'P', 'N', 'G', 13, 10, 26, 10}, ihdr;
    AppendBE32(ihdr, width);
    AppendBE32(ihdr, height);
    Append(ihdr, {8, 2, 0, 0, 0});
    PngChunk(b, "IHDR", ihdr);
    return b;
}

// A whole 1 x 1 PNG of 105 bytes whose text chunk comes before its pixels.
Bytes TextFirstPng()
{
    const Bytes raw = {0, 0x10, 0x20, 0x30};
    Bytes packed(compressBound(uLong(raw.size())));
    uLongf n = packed.size();
    compress2(packed.data(), &n, raw.data(), uLong(raw.size()), 9);
    packed.resize(n);
    Bytes b = PngHeader(1, 1), text;
    AppendText(text, "Comment");
    text.push_back(0);
    text.resize(105 - b.size() - (packed.size() + 12) - 12 - 12, 'x');
    PngChunk(b, "tEXt", text);
    PngChunk(b, "IDAT", packed);
    PngChunk(b, "IEND", {});
    return b;
}

// FORM ILBM with a BMHD, the chunks given and a BODY of the bytes given.
Bytes Ilbm(int width, int height, int planes, const Bytes &chunks, const Bytes &body)
{
    Bytes b;
    AppendText(b, "BMHD");
    AppendBE32(b, 20);
    AppendBE16(b, uint32_t(width));
    AppendBE16(b, uint32_t(height));
    Append(b, {0, 0, 0, 0, uint8_t(planes), 0, 0, 0, 0, 0, 1, 1});
    AppendBE16(b, uint32_t(width));
    AppendBE16(b, uint32_t(height));
    b.insert(b.end(), chunks.begin(), chunks.end());
    AppendText(b, "BODY");
    AppendBE32(b, uint32_t(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    Bytes form;
    AppendText(form, "FORM");
    AppendBE32(form, uint32_t(b.size() + 4));
    AppendText(form, "ILBM");
    form.insert(form.end(), b.begin(), b.end());
    return form;
}

// A GIF89a of a screen with one frame of the size given and a little LZW data.
Bytes Gif(int screenWidth, int screenHeight, int frameWidth, int frameHeight)
{
    Bytes b;
    AppendText(b, "GIF89a");
    AppendLE16(b, uint32_t(screenWidth));
    AppendLE16(b, uint32_t(screenHeight));
    Append(b, {0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, ','});
    AppendLE16(b, 0);
    AppendLE16(b, 0);
    AppendLE16(b, uint32_t(frameWidth));
    AppendLE16(b, uint32_t(frameHeight));
    Append(b, {0, 2, 2, 0x4C, 0x01, 0, ';'});
    return b;
}

// A GIMP image of the size given without properties, layers or channels.
Bytes Xcf(uint32_t width, uint32_t height)
{
    Bytes b;
    AppendText(b, "gimp xcf file");
    b.push_back(0);
    AppendBE32(b, width);
    AppendBE32(b, height);
    for (int i = 0; i < 5; i++)
        AppendBE32(b, 0);
    return b;
}

// Two frames and a graphic control each: the native decoder freed memory it never allocated.
const Bytes BadFreeGif = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x07, 0x00, 0x24, 0x00, 0x03, 0x1f, 0x00, 0x21,
                          0xf9, 0x04, 0x5c, 0x27, 0x7b, 0x5c, 0x00, 0x2c, 0x02, 0x00, 0x02, 0x00, 0x10, 0x00,
                          0x10, 0x00, 0xe8, 0xcb, 0xb3, 0xd6, 0x2a, 0xc0, 0x78, 0x03, 0x0e, 0xf7, 0x4f, 0xcd,
                          0x4c, 0x53, 0x31, 0xfe, 0xf7, 0xe2, 0x5f, 0x45, 0x88, 0x65, 0x4b, 0x00, 0x21, 0xf9,
                          0x04, 0x76, 0x97, 0xd3, 0x88, 0x00, 0x2c, 0x02, 0x00, 0x03, 0x00, 0x10, 0x00, 0x10,
                          0x00, 0x00, 0x03, 0x06, 0xb8, 0x7a, 0xa4, 0xf7, 0x49, 0xd6, 0x3b};

struct Crafted {
    const char *name;
    Bytes bytes;
    const char *loaders;
};

std::vector<Crafted> CraftedFiles()
{
    Bytes cmap;
    AppendText(cmap, "CMAP");
    AppendBE32(cmap, 3);
    Append(cmap, {0x10, 0x20, 0x30, 0});
    Bytes png = TextFirstPng();
    Bytes text = PngHeader(4, 4);
    AppendBE32(text, 0x7FFFFFF0);
    AppendText(text, "tEXtComment");
    text.resize(79, 'x');
    Bytes huge = PngHeader(16384, 16384);
    PngChunk(huge, "IDAT", {0x78, 0x9C, 0x63, 0x00, 0x00});
    PngChunk(huge, "IEND", {});
    return {
        {"24-plane ILBM with a palette and a short body", Ilbm(16, 16, 24, cmap, Bytes(12)),
         "inbuilt|native"},
        {"the same with the native decoder alone", Ilbm(16, 16, 24, cmap, Bytes(12)), "native"},
        {"GIF whose frames the native decoder freed wrongly", BadFreeGif, "inbuilt|native"},
        {"the same with the native decoder alone", BadFreeGif, "native"},
        {"PNG cut at 9/16 of its length", Bytes(png.begin(), png.begin() + long(png.size() * 9 / 16)),
         "inbuilt|native"},
        {"PNG whose text chunk claims 2 GB", text, "inbuilt|native"},
        {"PNG claiming 16384 x 16384", huge, "inbuilt|native"},
        {"ILBM claiming 65535 x 65535", Ilbm(65535, 65535, 24, {}, Bytes(24)), "inbuilt|native"},
        {"GIF of a 65535 x 65535 screen and frame", Gif(65535, 65535, 65535, 65535), "native"},
        {"GIF of a small screen with a 65535 x 65535 frame", Gif(4, 4, 65535, 65535), "native"},
        {"XCF of no columns and a billion rows", Xcf(0, 1000000000), "inbuilt|native"},
        {"PNM claiming 20000 x 20000",
         {'P', '6', '\n', '2',  '0', '0', '0', '0',  ' ', '2', '0',
          '0', '0', '0',  '\n', '2', '5', '5', '\n', 0,   0,   0},
         "inbuilt|native"},
    };
}

// ---- The largest allocation while a call runs -------------------------------------------

std::atomic<bool> Recording{false};
std::atomic<size_t> Largest{0};

void OnMalloc(const volatile void *, size_t size)
{
    if (!Recording) return;
    size_t seen = Largest.load();
    while (size > seen && !Largest.compare_exchange_weak(seen, size)) {
    }
}

void OnFree(const volatile void *) {}

template <typename Call> size_t LargestAllocation(Call call)
{
    static const bool installed = __sanitizer_install_malloc_and_free_hooks &&
                                  __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
    if (!installed) return 0;
    Largest = 0;
    Recording = true;
    call();
    Recording = false;
    return Largest;
}

constexpr size_t Generous = size_t{64} << 20;

// ---- Tests -------------------------------------------------------------------------------

TEST_F(CodecTest, CraftedFilesAreRefusedWithoutCrashHangOrHugeAllocation)
{
    for (const Crafted &c : CraftedFiles()) {
        SCOPED_TRACE(std::string(c.name) + " (" + c.loaders + ")");
        WriteBytes(dir / "crafted", c.bytes);
        for (bool sizeOnly : {false, true}) {
            SCOPED_TRACE(sizeOnly ? "size only" : "load");
            ImageFile *image = nullptr;
            int w = 0, h = 0, native = -1;
            ErrorCode code = -1;
            SetErrorString("");
            size_t largest = LargestAllocation([&] {
                code = LoadImageFile(P("crafted").c_str(), c.loaders, nullptr, nullptr, 0, 0,
                                     sizeOnly ? nullptr : &image, nullptr, nullptr, &w, &h, nullptr, &native,
                                     nullptr);
            });
            if (sizeOnly && code == 0) {
                // A header within the format's limits may answer the size query.
                EXPECT_GT(w, 0);
                EXPECT_GT(h, 0);
            } else {
                EXPECT_EQ(code, ERR_LOADPICTURE2);
                EXPECT_STREQ(GetErrorString(), P("crafted").c_str());
                EXPECT_EQ(image, nullptr);
            }
            EXPECT_LT(largest, Generous);
            FreeImageFile(image);
        }
        // The native decoder alone, on the bytes in memory (clipboard images, anim frames).
        uint32_t *pixels = nullptr;
        int w = 0, h = 0, alpha = 0;
        ErrorCode code = -1;
        size_t largest = LargestAllocation(
            [&] { code = OsLoadImageFromMemory(c.bytes.data(), c.bytes.size(), &pixels, &w, &h, &alpha); });
        EXPECT_EQ(code, ERR_LOADPICTURE2);
        EXPECT_EQ(pixels, nullptr);
        EXPECT_LT(largest, Generous);
    }
}

// Pictures without pixels answer no size: zero or negative sides in each format's header.
TEST_F(CodecTest, SizeQueriesRefuseHeadersWithoutPixels)
{
    auto bmp = [](int32_t width, int32_t height) {
        Bytes b(58, 0);
        b[0] = 'B', b[1] = 'M';
        StoreLE32(b.data() + 2, 58);
        StoreLE32(b.data() + 10, 54);
        StoreLE32(b.data() + 14, 40);
        StoreLE32(b.data() + 18, uint32_t(width));
        StoreLE32(b.data() + 22, uint32_t(height));
        StoreLE16(b.data() + 26, 1);
        StoreLE16(b.data() + 28, 24);
        return b;
    };
    auto jpeg = [](int width, int height) {
        Bytes b = {0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8};
        AppendBE16(b, uint32_t(height));
        AppendBE16(b, uint32_t(width));
        Append(b, {1, 1, 0x11, 0, 0xFF, 0xD9});
        return b;
    };
    Bytes png = PngHeader(0, 5);
    PngChunk(png, "IEND", {});
    const std::pair<const char *, Bytes> cases[] = {
        {"GIF of width 0", Gif(0, 5, 1, 1)},
        {"GIF of height 0", Gif(5, 0, 1, 1)},
        {"BMP of negative width", bmp(-3, 2)},
        {"BMP of height 0", bmp(3, 0)},
        {"PNG of width 0", png},
        {"JPEG of height 0", jpeg(5, 0)},
        {"ILBM of width 0", Ilbm(0, 5, 8, {}, Bytes(8))},
    };
    for (const auto &[name, bytes] : cases) {
        SCOPED_TRACE(name);
        WriteBytes(dir / "empty", bytes);
        for (const char *loaders : {"inbuilt", "inbuilt|native"}) {
            int w = -1, h = -1;
            EXPECT_EQ(LoadImageFile(P("empty").c_str(), loaders, nullptr, nullptr, 0, 0, nullptr, nullptr,
                                    nullptr, &w, &h, nullptr, nullptr, nullptr),
                      ERR_LOADPICTURE2)
                << loaders;
            EXPECT_EQ(w, 0);
            EXPECT_EQ(h, 0);
        }
        int format = -1, w = -1, h = -1;
        EXPECT_EQ(IsPictureViaLoaders(P("empty").c_str(), nullptr, nullptr, nullptr, &format, &w, &h, nullptr,
                                      nullptr),
                  0);
    }
    // A top-down picture still reports its rows.
    WriteBytes(dir / "top.bmp", bmp(3, -2));
    int w = 0, h = 0;
    ASSERT_EQ(LoadImageFile(P("top.bmp").c_str(), "inbuilt", nullptr, nullptr, 0, 0, nullptr, nullptr,
                            nullptr, &w, &h, nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(h, 2);
}

// Kinds of BMP that the reader does not decode still go on to the native decoder; the old
// 12-byte header's size is read as its 16-bit words.
TEST_F(CodecTest, BmpKindsTheReaderLeavesReachTheNativeDecoder)
{
    if (!HaveTools("convert")) GTEST_SKIP() << "ImageMagick missing";
    WritePpm(dir / "in.ppm", TestPicture(7, 5));
    ASSERT_EQ(
        Shell("cd '" + dir.string() + "' && convert in.ppm BMP3:bottom.bmp && convert in.ppm BMP2:old.bmp"),
        0);
    Bytes top = ReadBytes(dir / "bottom.bmp");
    ASSERT_GT(top.size(), 54u);
    // Top-down: the rows in the opposite order under a negative height.
    const size_t rowBytes = (7 * 3 + 3) / 4 * 4, start = LoadLE32(top.data() + 10);
    Bytes flipped = top;
    for (size_t y = 0; y < 5; y++)
        std::memcpy(flipped.data() + start + y * rowBytes, top.data() + start + (4 - y) * rowBytes, rowBytes);
    StoreLE32(flipped.data() + 22, uint32_t(-5));
    WriteBytes(dir / "top.bmp", flipped);

    Picture bottom, p;
    ASSERT_EQ(Load(dir / "bottom.bmp", &bottom), 0);
    for (const char *name : {"top.bmp", "old.bmp"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Load(dir / name, &p), ERR_LOADPICTURE2);
        int format = -1;
        ASSERT_EQ(Load(dir / name, &p, "inbuilt|native", nullptr, &format), 0);
        EXPECT_EQ(format, IMGFMT_NATIVE);
        EXPECT_EQ(Rgb(p), Rgb(bottom));
        int w = 0, h = 0;
        ASSERT_EQ(LoadImageFile(P(name).c_str(), "inbuilt", nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr,
                                &w, &h, nullptr, nullptr, nullptr),
                  0);
        EXPECT_EQ(w, 7);
        EXPECT_EQ(h, 5);
    }
}

// "native" alone: a built-in format reaches the native decoder once its reader finds it
// sound; a damaged one gets the reader's refusal.
TEST_F(CodecTest, TheNativeDecoderAloneStillDecodesSoundFilesOfBuiltInFormats)
{
    Bytes png = TextFirstPng();
    WriteBytes(dir / "small.png", png);
    Picture ours, theirs;
    int format = -1;
    ASSERT_EQ(Load(dir / "small.png", &ours), 0);
    ASSERT_EQ(Load(dir / "small.png", &theirs, "native", nullptr, &format), 0);
    EXPECT_EQ(format, IMGFMT_NATIVE);
    EXPECT_EQ(Rgb(theirs), Rgb(ours));
    WriteBytes(dir / "cut.png", Bytes(png.begin(), png.end() - 20));
    EXPECT_EQ(Load(dir / "cut.png", &theirs, "native"), ERR_LOADPICTURE2);
}

} // namespace
} // namespace codectest
