// Video bitmaps held by a display adapter read back through its ReadVideoPixels and
// FreeVideoPixels, with a fake adapter installed for the test.
#include "common/memory.h"
#include "display/adapter/installed_adapter.h"
#include "gfx/bitmap/bitmap_owner.h"
#include "gfx/gfx_test_support.h"
#include "gfx/transform/transform.h"
#include "plugins/display_adapter.h"

#include <cstring>
#include <vector>

namespace
{

// What the fake adapter hands out, and what came back to it.
struct FakeAdapterState {
    std::vector<uint8_t> pixels;
    int32_t format = PIXFMT_ARGB32;
    int32_t hasAlpha = 0;
    bool givesNothing = false;
    void *handleAsked = nullptr;
    int reads = 0, frees = 0;
    const void *freed = nullptr;
} fake;

void *FakeReadVideoPixels(void *handle, vxTagItem *tags)
{
    fake.handleAsked = handle;
    for (; tags->tag; tags++) {
        if (tags->tag == 1) *reinterpret_cast<int32_t *>(tags->value) = fake.hasAlpha;
        if (tags->tag == 2) *reinterpret_cast<int32_t *>(tags->value) = fake.format;
    }
    if (fake.givesNothing) return nullptr;
    fake.reads++;
    return fake.pixels.data();
}

void FakeFreeVideoPixels(void *pixels)
{
    fake.frees++;
    fake.freed = pixels;
}

class AdapterReadBack : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        fake = FakeAdapterState{};
        adapter.displayFlags = DISPADAPTER_VIDEOBITMAPS;
        adapter.display.ReadVideoPixels = reinterpret_cast<vxFunction>(&FakeReadVideoPixels);
        adapter.display.FreeVideoPixels = reinterpret_cast<vxFunction>(&FakeFreeVideoPixels);
        SetInstalledDisplayAdapter(&adapter);
        video.kind = BITMAP_COLOR, video.handle = &token, video.width = 4, video.height = 3, video.video = 1;
    }
    void TearDown() override { SetInstalledDisplayAdapter(nullptr); }

    // The adapter's copy: 4 x 3 pixels in the given format, words from ARGB colours.
    void Give(int format, const std::vector<uint32_t> &argb)
    {
        fake.format = format;
        const int bpp = PixelFormatBytes(format);
        fake.pixels.assign(argb.size() * size_t(bpp), 0);
        for (size_t i = 0; i < argb.size(); i++) {
            uint32_t v = ARGBToPixelFormat(argb[i], format, 1);
            if (bpp == 4)
                std::memcpy(&fake.pixels[i * 4], &v, 4);
            else
                std::memcpy(&fake.pixels[i * 2], &v, 2);
        }
    }

    PluginInfo adapter{};
    int token = 0;
    BitMap video{};
};

std::vector<uint32_t> Colours()
{
    std::vector<uint32_t> c(12);
    for (size_t i = 0; i < c.size(); i++)
        c[i] = (uint32_t(i * 20) << 24) | uint32_t(0x102030 * (i + 1));
    return c;
}

} // namespace

// Every 32-bit layout comes back as ARGB words with its alpha; a 16-bit one without alpha.
TEST_F(AdapterReadBack, RectangleOfEveryFormatAsARGB)
{
    const std::vector<uint32_t> colours = Colours();
    for (int format : {PIXFMT_ARGB32, PIXFMT_BGRA32, PIXFMT_RGBA32, PIXFMT_ABGR32, PIXFMT_RGB16}) {
        SetUp();
        Give(format, colours);
        fake.hasAlpha = 1;
        int hasAlpha = 0;
        uint32_t *argb = nullptr;
        ASSERT_EQ(ReadVideoBitMapARGB(&video, 1, 1, 3, 2, &hasAlpha, &argb), 0) << format;
        EXPECT_EQ(hasAlpha, 1);
        EXPECT_EQ(fake.handleAsked, &token);
        for (int i = 0; i < 2; i++)
            for (int j = 0; j < 3; j++) {
                const uint32_t want = colours[size_t((1 + i) * 4 + 1 + j)];
                EXPECT_EQ(argb[i * 3 + j],
                          format == PIXFMT_RGB16
                              ? PixelFormatToARGB(ARGBToPixelFormat(want, format, 0), format, 0)
                              : want)
                    << format << " at " << j << "," << i;
            }
        MemFree(argb);
        EXPECT_EQ(fake.frees, 1);
        EXPECT_EQ(fake.freed, fake.pixels.data());
    }
}

TEST_F(AdapterReadBack, FailuresFreeWhatTheyGot)
{
    int hasAlpha = 0;
    uint32_t *argb = nullptr;
    fake.givesNothing = true;
    EXPECT_EQ(ReadVideoBitMapARGB(&video, 0, 0, 4, 3, &hasAlpha, &argb), ERR_READVIDEOPIXELS);
    EXPECT_EQ(fake.frees, 0);
    fake.givesNothing = false;
    // A rectangle past the bitmap never reaches the adapter.
    EXPECT_EQ(ReadVideoBitMapARGB(&video, 2, 0, 3, 3, &hasAlpha, &argb), ERR_WRONGUSAGE);
    EXPECT_EQ(fake.reads, 0);
    // Three-byte pixels cannot be walked as words: refused, and handed back.
    Give(PIXFMT_ARGB32, Colours());
    fake.format = PIXFMT_RGB24;
    EXPECT_EQ(ReadVideoBitMapARGB(&video, 0, 0, 4, 3, &hasAlpha, &argb), ERR_WRONGUSAGE);
    EXPECT_EQ(fake.frees, 1);
    EXPECT_EQ(argb, nullptr);
}

// Into a software bitmap of the target's format, with the alpha bytes as a new channel.
TEST_F(AdapterReadBack, IntoSoftwareBitmapWithItsAlpha)
{
    const std::vector<uint32_t> colours = Colours();
    for (int target : {PIXFMT_ARGB32, PIXFMT_RGB16}) {
        for (int format : {PIXFMT_ABGR32, PIXFMT_BGRA32}) {
            SetUp();
            PixelFormatScope scope(target);
            BitMapPtr soft(NewBitMap(4, 3, 0, nullptr));
            ASSERT_TRUE(soft);
            Give(format, colours);
            fake.hasAlpha = 1;
            BitMap *alpha = nullptr;
            ASSERT_EQ(AdapterReadVideoBitmap(&video, soft.get(), 4, 3, &alpha), 0);
            ASSERT_NE(alpha, nullptr);
            BitMapPtr alphaOwned(alpha);
            for (int y = 0; y < 3; y++)
                for (int x = 0; x < 4; x++) {
                    const uint32_t c = colours[size_t(y * 4 + x)];
                    EXPECT_EQ(RawPixel(soft.get(), x, y), ARGBToPixelFormat(c, target, 0));
                    EXPECT_EQ(AlphaAt(alpha, x, y), c >> 24);
                }
            EXPECT_EQ(fake.frees, 1);
        }
    }
}

TEST_F(AdapterReadBack, IntoSoftwareBitmapFailures)
{
    BitMapPtr soft(NewBitMap(4, 3, 0, nullptr));
    BitMap *alpha = reinterpret_cast<BitMap *>(&token);
    fake.givesNothing = true;
    EXPECT_EQ(AdapterReadVideoBitmap(&video, soft.get(), 4, 3, &alpha), ERR_READVIDEOPIXELS);
    EXPECT_EQ(alpha, nullptr);
    fake.givesNothing = false;
    // Alpha claimed for pixels without an alpha byte.
    Give(PIXFMT_RGB16, Colours());
    fake.hasAlpha = 1;
    EXPECT_EQ(AdapterReadVideoBitmap(&video, soft.get(), 4, 3, &alpha), ERR_WRONGUSAGE);
    EXPECT_EQ(alpha, nullptr);
    EXPECT_EQ(fake.frees, 1);
    // More than the video bitmap holds.
    EXPECT_EQ(AdapterReadVideoBitmap(&video, soft.get(), 5, 3, &alpha), ERR_WRONGUSAGE);
    EXPECT_EQ(fake.reads, 1);
}

// The front end copies a part of an adapter's video bitmap through the read-back.
TEST_F(AdapterReadBack, CopyOfAVideoBitmap)
{
    const std::vector<uint32_t> colours = Colours();
    Give(PIXFMT_ARGB32, colours);
    BitMap *copy = nullptr, *mask = nullptr, *alpha = nullptr;
    ASSERT_EQ(
        CopyBitMapPart(&video, nullptr, nullptr, 0, 0, 4, 3, 0, 0, nullptr, nullptr, &copy, &mask, &alpha),
        0);
    BitMapPtr owned(copy);
    EXPECT_EQ(alpha, nullptr);
    EXPECT_EQ(RawPixel(copy, 3, 2), colours[11] & 0xFFFFFF);
    EXPECT_EQ(fake.frees, 1);
}
