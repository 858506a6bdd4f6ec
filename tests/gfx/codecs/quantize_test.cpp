// The colour quantizer: the exact fast path in every pixel size, the median cut's palette,
// key colours and reserved entries, dithering, bitmaps in place, and the error beside
// pnmquant and djpeg -colors on the same pictures.
#include "gfx/codecs/quantize.h"

#include "gfx/bitmap/bitmap.h"
#include "gfx/gfx_test_support.h"
#include "gif_ilbm_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

using namespace palettetest;

namespace
{

struct Result {
    int done = 0, count = 0, key = -9;
    std::vector<uint8_t> indices;
    std::vector<uint32_t> palette;
};

Result Quantize(const std::vector<uint32_t> &argb, int w, int h, int wanted, int key = -1, int reserve = 0,
                int dither = 0)
{
    Result r;
    r.indices.assign(size_t(w) * h, 0xEE);
    r.palette.assign(256, 0xDEADBEEF);
    r.count = wanted;
    r.done = QuantizeARGB(argb.data(), PIXFMT_ARGB32, 4, w, h, w, r.indices.data(), r.palette.data(),
                          &r.count, key, reserve, dither, &r.key);
    return r;
}

// Mean absolute channel error of a mapping.
double MeanError(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b)
{
    double sum = 0;
    for (size_t i = 0; i < a.size(); i++)
        for (int s : {0, 8, 16})
            sum += std::abs(int((a[i] >> s) & 0xFF) - int((b[i] >> s) & 0xFF));
    return sum / (3.0 * double(a.size()));
}

// A smooth picture with some noise: gradients in every channel.
std::vector<uint32_t> Smooth(int w, int h, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<uint32_t> out;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            int r = x * 255 / w, g = y * 255 / h,
                b = std::clamp(((x + y) * 128 / (w + h)) + int(random() % 24), 0, 255);
            out.push_back(uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b));
        }
    return out;
}

} // namespace

TEST(Quantize, FastPathMapsExactlyInEveryPixelSize)
{
    std::vector<uint32_t> colours = RandomPalette(10, 3);
    std::vector<uint8_t> idx(9 * 7);
    for (size_t i = 0; i < idx.size(); i++)
        idx[i] = uint8_t((i * 3 + i / 10) % 10);
    // First appearance order of the colours.
    std::vector<int> order;
    for (uint8_t i : idx)
        if (std::find(order.begin(), order.end(), i) == order.end()) order.push_back(i);
    ASSERT_EQ(order.size(), 10u);
    const struct {
        int format, bytes;
    } formats[] = {{PIXFMT_ARGB32, 4}, {PIXFMT_BGRA32, 4}, {PIXFMT_RGBA32, 4}, {PIXFMT_ABGR32, 4},
                   {PIXFMT_RGB16, 2},  {PIXFMT_BGR15, 2},  {PIXFMT_RGB24, 3},  {PIXFMT_BGR24, 3}};
    for (const auto &f : formats) {
        const int w = 9, h = 7, rowLength = 11; // rows longer than the picture
        std::vector<uint8_t> pixels(size_t(rowLength) * h * f.bytes, 0x55);
        std::vector<uint32_t> expected(10);
        for (int i = 0; i < 10; i++) {
            uint32_t value = ARGBToPixelFormat(colours[size_t(i)], f.format, 0);
            expected[size_t(i)] = PixelFormatToARGB(value, f.format, 0) & 0xFFFFFF;
        }
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                uint8_t *p = &pixels[(size_t(y) * rowLength + x) * f.bytes];
                uint32_t c = colours[idx[size_t(y) * w + x]];
                // Alpha differs from pixel to pixel: the fast path ignores it.
                uint32_t value = ARGBToPixelFormat(c | (uint32_t(x * 20) << 24), f.format, 1);
                if (f.bytes == 3)
                    p[0] = uint8_t(value >> 16), p[1] = uint8_t(value >> 8), p[2] = uint8_t(value);
                else
                    std::memcpy(p, &value, size_t(f.bytes));
            }
        std::vector<uint8_t> out(size_t(w) * h);
        std::vector<uint32_t> palette(256, 0);
        int count = 10, key = -5;
        ASSERT_EQ(QuantizeARGB(pixels.data(), f.format, f.bytes, w, h, rowLength, out.data(), palette.data(),
                               &count, int(expected[size_t(order[3])]), 0, 0, &key),
                  1)
            << f.format;
        EXPECT_EQ(count, 10);
        EXPECT_EQ(key, 3) << f.format;
        for (int j = 0; j < 10; j++)
            EXPECT_EQ(palette[size_t(j)], expected[size_t(order[size_t(j)])]) << f.format << " entry " << j;
        for (size_t i = 0; i < out.size(); i++)
            ASSERT_EQ(palette[out[i]], expected[idx[i]]) << f.format;
    }
}

TEST(Quantize, ReservedEntriesAndKeyColours)
{
    // 255 colours with a reserved entry still take the fast path: 256 entries.
    std::vector<uint32_t> colours = RandomPalette(256, 8);
    std::vector<uint32_t> p255(colours.begin(), colours.begin() + 255);
    Result r = Quantize(p255, 255, 1, 256, -1, 1);
    ASSERT_EQ(r.done, 1);
    EXPECT_EQ(r.count, 256);
    for (int i = 0; i < 255; i++)
        EXPECT_EQ(r.palette[r.indices[size_t(i)]], p255[size_t(i)]);
    EXPECT_EQ(r.palette[255], 0xDEADBEEFu); // the reserved entry is not written
    // 256 colours with a reserved entry go to the median cut: 255 boxes at most and one free.
    r = Quantize(colours, 256, 1, 256, -1, 1);
    ASSERT_EQ(r.done, 1);
    EXPECT_LE(r.count, 256);
    EXPECT_EQ(r.palette[size_t(r.count) - 1], 0u);
    for (uint8_t i : r.indices)
        EXPECT_LT(i, r.count - 1);

    // A key colour in a two-colour picture: its own index on the fast path.
    std::vector<uint32_t> two = {0x102030, 0x405060, 0x102030};
    EXPECT_EQ(Quantize(two, 3, 1, 256, 0x405060).key, 1);
    EXPECT_EQ(Quantize(two, 3, 1, 256, 0x102030).key, 0);
    EXPECT_EQ(Quantize(two, 3, 1, 256, 0x777777).key, -1);
    // In the median cut it is the last entry, and only its pixels take it.
    std::vector<uint32_t> many = Smooth(40, 30, 1);
    many[17] = many[900] = 0xFF00FF;
    r = Quantize(many, 40, 30, 16, 0xFF00FF);
    ASSERT_EQ(r.done, 1);
    EXPECT_EQ(r.key, r.count - 1);
    EXPECT_EQ(r.palette[size_t(r.key)], 0xFF00FFu);
    for (size_t i = 0; i < many.size(); i++)
        EXPECT_EQ(r.indices[i] == r.key, many[i] == 0xFF00FF) << i;
    // The same with dithering.
    r = Quantize(many, 40, 30, 16, 0xFF00FF, 0, 1);
    for (size_t i = 0; i < many.size(); i++)
        EXPECT_EQ(r.indices[i] == r.key, many[i] == 0xFF00FF) << i;
}

TEST(Quantize, GreyGradientToTwoColoursSplitsGreen)
{
    std::vector<uint32_t> greys;
    for (uint32_t v = 0; v < 256; v++)
        greys.push_back(v << 16 | v << 8 | v);
    Result r = Quantize(greys, 16, 16, 2);
    ASSERT_EQ(r.done, 1);
    ASSERT_EQ(r.count, 2);
    EXPECT_EQ(r.palette[0], 0x404040u);
    EXPECT_EQ(r.palette[1], 0xC0C0C0u);
    for (int v = 0; v < 256; v++)
        EXPECT_EQ(r.indices[size_t(v)], v < 128 ? 0 : 1) << v;
}

TEST(Quantize, HistogramCountsSaturate)
{
    // 100,000 black pixels weigh no more than 65,535 red ones: one box halfway between.
    std::vector<uint32_t> pixels(100000, 0x000000);
    pixels.insert(pixels.end(), 65535, 0xF80000);
    Result r = Quantize(pixels, int(pixels.size()), 1, 1);
    ASSERT_EQ(r.done, 1);
    ASSERT_EQ(r.count, 1);
    EXPECT_EQ(r.palette[0], 0x800204u); // (4 + 252) / 2, green 2, blue 4
}

TEST(Quantize, DitheringKeepsLocalAverages)
{
    const int w = 256, h = 16;
    std::vector<uint32_t> pixels;
    for (int y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++)
            pixels.push_back(x << 16 | x << 8 | x);
    // Average brightness of 32-column stripes, source against result, in the middle where
    // the limited errors move pixels between the two palette colours (64 and 192).
    auto worst = [&](const Result &r) {
        int most = 0;
        for (int stripe = 3; stripe < 5; stripe++) {
            long in = 0, out = 0;
            for (int y = 0; y < h; y++)
                for (int x = stripe * 32; x < stripe * 32 + 32; x++) {
                    in += pixels[size_t(y) * w + x] & 0xFF;
                    out += r.palette[r.indices[size_t(y) * w + x]] & 0xFF;
                }
            most = std::max(most, int(std::abs(in - out) / (32 * h)));
        }
        return most;
    };
    Result plain = Quantize(pixels, w, h, 2, -1, 0, 0);
    Result dithered = Quantize(pixels, w, h, 2, -1, 0, 1);
    ASSERT_EQ(dithered.done, 1);
    EXPECT_EQ(dithered.count, 2);
    EXPECT_GT(worst(plain), 40);
    EXPECT_LT(worst(dithered), 12);
}

TEST(Quantize, BitMapsAreReducedInPlace)
{
    std::vector<uint32_t> pixels = RandomPalette(300, 12);
    for (uint32_t &p : pixels)
        p |= 0xFF000000u;
    for (int storeFormat : {-1, int(PIXFMT_RGB16)}) {
        PixelFormatScope scope(storeFormat);
        BitMapPtr b = MakeBitMap(20, 15, pixels);
        ASSERT_TRUE(b);
        const int format = int(QueryBitMapAttr(b.get(), BMATTR_PIXFMT));
        std::set<uint32_t> before, seen;
        for (int y = 0; y < 15; y++)
            for (int x = 0; x < 20; x++)
                before.insert(RawPixel(b.get(), x, y));
        ASSERT_EQ(QuantizeBitMap(b.get(), 20, 15, 16, 0), 0);
        double error = 0;
        for (int y = 0; y < 15; y++)
            for (int x = 0; x < 20; x++) {
                uint32_t v = PixelFormatToARGB(RawPixel(b.get(), x, y), format, 0) & 0xFFFFFF;
                seen.insert(v);
                error += MeanError({v}, {pixels[size_t(y) * 20 + x]});
            }
        EXPECT_GT(before.size(), 16u) << format;
        EXPECT_LE(seen.size(), 16u) << format;
        EXPECT_GT(seen.size(), 8u) << format;
        EXPECT_LT(error / 300, 48.0) << format;
    }
    EXPECT_EQ(QuantizeBitMap(nullptr, 20, 15, 256, 0), ERR_LOCKBMAP);
}

TEST(Quantize, MonochromeKernels)
{
    uint32_t p32[4] = {1, 2, 3, 4};
    const uint8_t idx[4] = {0, 1, 0, 7};
    MonochromePixels32(p32, idx, 2, 2, 2, PIXFMT_ARGB32);
    EXPECT_EQ(std::vector<uint32_t>(p32, p32 + 4), (std::vector<uint32_t>{0, 0xFFFFFF, 0, 0xFFFFFF}));
    MonochromePixels32(p32, idx, 2, 2, 2, PIXFMT_RGBA32);
    EXPECT_EQ(p32[1], 0xFFFFFF00u);
    uint16_t p16[4] = {1, 2, 3, 4};
    MonochromePixels16(p16, idx, 2, 2, 2);
    EXPECT_EQ(std::vector<uint16_t>(p16, p16 + 4), (std::vector<uint16_t>{0, 0xFFFF, 0, 0xFFFF}));
}

TEST(Quantize, MonochromeBitMaps)
{
    // Two colours, the brighter one first: dithering gives the first colour index 0, so the
    // brighter colour turns black and the darker one white.
    const uint32_t bright = 0xFFE0E0E0, dark = 0xFF202020;
    std::vector<uint32_t> pixels(6 * 4);
    for (size_t i = 0; i < pixels.size(); i++)
        pixels[i] = (i % 3 == 0) ? bright : dark;
    for (int storeFormat : {-1, int(PIXFMT_RGB16)}) {
        PixelFormatScope scope(storeFormat);
        BitMapPtr b = MakeBitMap(6, 4, pixels);
        ASSERT_TRUE(b);
        const int format = int(QueryBitMapAttr(b.get(), BMATTR_PIXFMT));
        // White as the store holds it (16-bit white reads back as 0xF8FCF8).
        const uint32_t white =
            PixelFormatToARGB(ARGBToPixelFormat(0xFFFFFF, format, 0), format, 0) & 0xFFFFFF;
        ASSERT_EQ(MonochromeBitMap(b.get(), 6, 4, 1), 0);
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 6; x++) {
                uint32_t v = PixelFormatToARGB(RawPixel(b.get(), x, y), format, 0) & 0xFFFFFF;
                EXPECT_EQ(v, pixels[size_t(y) * 6 + x] == bright ? 0u : white)
                    << format << " " << x << "," << y;
            }
    }
    // Without dithering the grey filter's black-and-white mode decides: bright is white.
    BitMapPtr b = MakeBitMap(6, 4, pixels);
    ASSERT_TRUE(b);
    ASSERT_EQ(MonochromeBitMap(b.get(), 6, 4, 0), 0);
    EXPECT_EQ(RawPixel(b.get(), 0, 0) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(RawPixel(b.get(), 1, 0) & 0xFFFFFF, 0u);
    EXPECT_EQ(MonochromeBitMap(nullptr, 6, 4, 1), ERR_LOCKBMAP);
}

// Colour counts and mean error beside pnmquant and djpeg -colors on the same pictures; the
// figures are printed for the record.
TEST(Quantize, ErrorBesidePnmquantAndDjpeg)
{
    if (!HaveTool("pnmquant") || !HaveTool("djpeg") || !HaveTool("cjpeg")) GTEST_SKIP() << "tools missing";
    char pattern[] = "/tmp/vxquant-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string dir = pattern;
    const int w = 192, h = 128;
    std::vector<uint32_t> source = Smooth(w, h, 7);
    WritePpm(dir + "/in.ppm", w, h, source);
    // djpeg quantizes its own decoding: compare against the unquantized decoding.
    ASSERT_EQ(Shell("cjpeg -quality 95 " + dir + "/in.ppm > " + dir + "/in.jpg"), 0);
    ASSERT_EQ(Shell("djpeg -pnm " + dir + "/in.jpg > " + dir + "/jpeg.ppm"), 0);
    Picture jpeg;
    ASSERT_TRUE(ReadPnm(dir + "/jpeg.ppm", &jpeg));
    for (uint32_t &p : jpeg.pixels)
        p &= 0xFFFFFF;
    for (int colours : {8, 64, 256}) {
        Result ours = Quantize(source, w, h, colours);
        std::vector<uint32_t> mapped;
        for (uint8_t i : ours.indices)
            mapped.push_back(ours.palette[i]);
        ASSERT_EQ(Shell("pnmquant " + std::to_string(colours) + " " + dir + "/in.ppm > " + dir + "/q.ppm"),
                  0);
        Picture theirs;
        ASSERT_TRUE(ReadPnm(dir + "/q.ppm", &theirs));
        std::set<uint32_t> theirColours;
        for (uint32_t &p : theirs.pixels)
            theirColours.insert(p &= 0xFFFFFF);
        double oursError = MeanError(mapped, source), theirError = MeanError(theirs.pixels, source);

        Result oursOnJpeg = Quantize(jpeg.pixels, w, h, colours);
        std::vector<uint32_t> mappedJpeg;
        for (uint8_t i : oursOnJpeg.indices)
            mappedJpeg.push_back(oursOnJpeg.palette[i]);
        ASSERT_EQ(Shell("djpeg -pnm -colors " + std::to_string(colours) + " -dither none " + dir +
                        "/in.jpg > " + dir + "/dq.ppm"),
                  0);
        Picture djpeg;
        ASSERT_TRUE(ReadPnm(dir + "/dq.ppm", &djpeg));
        std::set<uint32_t> djpegColours;
        for (uint32_t &p : djpeg.pixels)
            djpegColours.insert(p &= 0xFFFFFF);
        double oursJpegError = MeanError(mappedJpeg, jpeg.pixels),
               djpegError = MeanError(djpeg.pixels, jpeg.pixels);

        std::printf("quantize %3d colours: ours %3d colours, mean error %.2f; pnmquant %3zu colours, %.2f | "
                    "on the JPEG: ours %3d, %.2f; djpeg %3zu, %.2f\n",
                    colours, ours.count, oursError, theirColours.size(), theirError, oursOnJpeg.count,
                    oursJpegError, djpegColours.size(), djpegError);
        EXPECT_LE(ours.count, colours);
        EXPECT_LT(oursError, theirError * 1.5 + 0.5);
        EXPECT_LT(oursJpegError, djpegError * 1.5 + 0.5);
    }
    std::system(("rm -rf '" + dir + "'").c_str());
}
