/*
 * Checks the size rules, pixel conversions, queries, locks and construction of bitmaps, masks and
 * alpha planes, first on software stores and then with a display adapter installed. In the adapter
 * tests an AdapterScope installs a PluginInfo whose entries are the Fake functions. Those
 * functions receive no context, so they count their calls through the global Fake, which points
 * into the scope while it lives. A bitmap allocated by the adapter must therefore be disposed
 * before its scope ends, and one made in software must not be created inside an owning scope.
 */
#include "display/adapter/installed_adapter.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/bitmap/bitmap_owner.h"
#include "gfx/blit/blit.h"
#include "gfx/gfx_test_support.h"
#include "platform/bitmaps.h"
#include "platform/os_types.h"
#include "plugins/display_adapter.h"

#include <cstring>

TEST(BitMapSizes, RowLayoutsOfPlanes)
{
    // A mask row has one bit per pixel, rounded up to whole bytes and then to an even count: 17
    // pixels need 3 bytes and get 4, 33 need 5 and get 6.
    EXPECT_EQ(MaskBytesPerRow(17), 4);
    EXPECT_EQ(MaskBytesPerRow(20), 4);
    EXPECT_EQ(MaskBytesPerRow(33), 6);
    EXPECT_EQ(MaskBytesPerRow(16), 2);
    // Alpha rows have one byte per pixel and are padded to a multiple of four, so 5 pixels take 8
    // bytes while 4 need no padding.
    EXPECT_EQ(AlphaBytesPerRow(5), 8);
    EXPECT_EQ(AlphaBytesPerRow(4), 4);

    BitMapPtr colour = MakeBitMap(17, 3);
    ASSERT_TRUE(colour);
    EXPECT_EQ(QueryBitMapAttr(colour.get(), BMATTR_ROWLENGTH), 20u);
    // The 17 pixels of the mask and the 20 of the colour bitmap's padded row both come to 4 mask
    // bytes, so the two planes agree on the row.
    BitMapPtr friendMask(NewMask(colour.get(), 17, 3, 1, nullptr, 0));
    EXPECT_EQ(QueryBitMapAttr(friendMask.get(), BMATTR_MASK_BPR), 4u);
    BitMapPtr alpha(NewAlphaChannel(5, 2, 1, nullptr, 0));
    EXPECT_EQ(QueryBitMapAttr(alpha.get(), BMATTR_ALPHA_BPR), 8u);
}

TEST(BitMapSizes, StoreKeepsWidthAndPadsRows)
{
    BitMapPtr b = MakeBitMap(5, 2);
    auto *store = static_cast<OsBitmap *>(b->handle);
    EXPECT_EQ(store->reserved, 0);
    EXPECT_EQ(store->width, 5);
    // Five pixels of 4 bytes are 20 bytes, padded to 32. The lock below reports the same row as 8
    // pixels, while the width stays 5, so code that steps through rows must use the row length and
    // not the width.
    EXPECT_EQ(store->bytesPerRow, 32);
    BitMapLock lock{};
    ASSERT_TRUE(LockBitMapPixels(b.get(), 0, &lock));
    EXPECT_EQ(lock.rowLength, 8);
    EXPECT_EQ(lock.width, 5);
    EXPECT_EQ(lock.pixelFormat, PIXFMT_ARGB32);
    UnlockBitMapPixels(&lock);
}

// Zero, negative and oversized sides are refused instead of wrapping into a small buffer.
TEST(BitMapSizes, BadSizesAreRefused)
{
    // 70000 x 70000 is 4.9 billion pixels, more than 32 bits can count, so a 32-bit product would
    // wrap to a much smaller number. The last two pairs put the largest int on either side.
    const int sizes[][2] = {{0, 5},         {5, 0},          {-1, 5},        {5, -7},
                            {70000, 70000}, {0x7FFFFFFF, 2}, {1, 0x7FFFFFFF}};
    for (auto &s : sizes) {
        EXPECT_EQ(NewBitMap(s[0], s[1], 0, nullptr), nullptr) << s[0] << "x" << s[1];
        EXPECT_EQ(NewMask(nullptr, s[0], s[1], 1, nullptr, 0), nullptr);
        EXPECT_EQ(NewAlphaChannel(s[0], s[1], 1, nullptr, 0), nullptr);
        EXPECT_EQ(OsCreateBitmap(s[0], s[1], 0, nullptr, nullptr, nullptr), nullptr);
    }
    // A row of 2^32 bytes times 4 rows is 2^34, whose low 32 bits are all zero; the size is
    // reported as 0, meaning refused. The ordinary case is 32 bytes times 2 rows.
    EXPECT_EQ(PlaneBufferBytes(0x40000000, 0x40000000LL * 4, 4), 0u);
    EXPECT_EQ(PlaneBufferBytes(8, 32, 2), 64u);
}

// Cleanup code may dispose a plane that was never created without testing it first.
TEST(BitMapDispose, NoneIsHarmless)
{
    DisposeBitMap(nullptr);
    DisposeMask(nullptr);
    DisposeAlphaChannel(nullptr);
}

TEST(PixelFormats, SizesAndConversionsOfTheTable)
{
    // Indexed by format number: 0 to 3 use 15 bits, 4 to 7 use 16, 8 and 9 use 24, and 10 to 13
    // use 32. Numbers 14 and 15 are no colour formats and give 0.
    const int bits[] = {15, 15, 15, 15, 16, 16, 16, 16, 24, 24, 32, 32, 32, 32, 0, 0};
    for (int f = 0; f < 16; f++)
        EXPECT_EQ(PixelFormatBits(f), bits[f]) << f;
    EXPECT_EQ(PixelFormatBytes(PIXFMT_ALPHA8), 0);
    // Widening shifts the channels up and leaves the low bits zero, so full 5-bit and 6-bit
    // channels become F8 and FC, not FF.
    EXPECT_EQ(PixelFormatToARGB(0xFFFF, PIXFMT_RGB16, 0), 0x00F8FCF8u);
    // The last argument decides whether alpha is kept: the low byte of the RGBA word is 80 with it
    // and 00 without.
    EXPECT_EQ(ARGBToPixelFormat(0x80FF8040, PIXFMT_RGBA32, 1), 0xFF804080u);
    EXPECT_EQ(ARGBToPixelFormat(0x80FF8040, PIXFMT_RGBA32, 0), 0xFF804000u);
    // ARGBToPixel32 has no such switch: it drops the alpha AA for BGRA, but passes an ARGB word
    // through whole.
    EXPECT_EQ(ARGBToPixel32(PIXFMT_BGRA32, 0xAA112233), 0x33221100u);
    EXPECT_EQ(ARGBToPixel32(PIXFMT_ARGB32, 0xAA112233), 0xAA112233u);
    EXPECT_EQ(ARGBToPixelFormat(0x00FF0000, PIXFMT_RGB15, 0), 0x7C00u);
    // The PC variant is the same 15-bit word with its two bytes swapped, 7C00 becoming 007C.
    EXPECT_EQ(ARGBToPixelFormat(0x00FF0000, PIXFMT_RGB15PC, 0), 0x007Cu);
    EXPECT_EQ(ARGBToPixelFormat(0x00FF0000, PIXFMT_BGR16, 0), 0x001Fu);
    EXPECT_EQ(ARGBToPixelFormat(0x00123456, PIXFMT_BGR24, 0), 0x00563412u);
    EXPECT_EQ(ARGBToPixelFormat(0x11223344, PIXFMT_ABGR32, 1), 0x11443322u);
    EXPECT_EQ(ARGBToPixelFormat(1, 14, 1), 0u);
}

// Every format round-trips a colour down to its own precision; alpha only when kept.
TEST(PixelFormats, EveryFormatRoundTrips)
{
    const uint32_t colours[] = {0xFF000000, 0x80FFFFFF, 0x12345678, 0xFEDCBA98, 0x00808080};
    // The bits of an ARGB colour that survive each format, by format number. Five-bit channels
    // keep F8, six-bit green keeps FC, and just the 32-bit formats keep the alpha byte.
    const uint32_t keep[] = {0xF8F8F8, 0xF8F8F8, 0xF8F8F8, 0xF8F8F8,   0xF8FCF8,   0xF8FCF8,   0xF8FCF8,
                             0xF8FCF8, 0xFFFFFF, 0xFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    for (int f = 0; f < 14; f++)
        for (uint32_t c : colours) {
            uint32_t v = ARGBToPixelFormat(c, f, 1);
            EXPECT_EQ(PixelFormatToARGB(v, f, 1), c & keep[f])
                << "format " << f << " colour " << std::hex << c;
            if (PixelFormatBytes(f) == 2) {
                uint16_t rgb16 = static_cast<uint16_t>(ARGBToPixelFormat(c, PIXFMT_RGB16, 0));
                uint16_t back = Pixel16ToRGB16(f, RGB16ToPixel16(f, rgb16));
                // The first four formats have five bits of green, so the lowest of the six green
                // bits in RGB16, bit 5, is lost: FFFF comes back as FFDF.
                uint16_t expected = f < 4 ? rgb16 & 0xFFDF : rgb16;
                EXPECT_EQ(back, expected) << f;
                // The direct 16-bit conversion must agree with the one from the full colour, or
                // the same colour would differ by the path taken.
                EXPECT_EQ(RGB16ToPixel16(f, rgb16), ARGBToPixelFormat(c, f, 0)) << f;
            }
            if (PixelFormatBytes(f) == 4) {
                // Format 10 is the ARGB word itself and keeps its alpha; the other three come back
                // with alpha zero.
                EXPECT_EQ(Pixel32ToARGB(f, ARGBToPixel32(f, c)), f == 10 ? c : c & 0xFFFFFF);
            }
        }
}

TEST(PixelFormats, AdapterColours)
{
    // With the flag set, alpha is inverted as 255 minus its value: 00 becomes FF, FF becomes 00
    // and 80 becomes 7F. Without it the colour passes unchanged.
    EXPECT_EQ(ColorToAdapterARGB(0x00FF0000, 1), 0xFFFF0000u);
    EXPECT_EQ(ColorToAdapterARGB(0xFF123456, 1), 0x00123456u);
    EXPECT_EQ(ColorToAdapterARGB(0x80123456, 1), 0x7F123456u);
    EXPECT_EQ(ColorToAdapterARGB(0x80123456, 0), 0x80123456u);
}

TEST(PixelFormats, LockedPixelsOfEveryFormatReadAsRGB)
{
    for (int f = 0; f < 14; f++) {
        // The scope must come before the bitmap, which takes its format from the one in force when
        // it is created.
        PixelFormatScope scope(f);
        BitMapPtr b = MakeBitMap(3, 2);
        ASSERT_TRUE(b) << f;
        BitMapLock lock{};
        ASSERT_TRUE(LockBitMapPixels(b.get(), 0, &lock));
        EXPECT_EQ(lock.pixelFormat, f);
        UnlockBitMapPixels(&lock);
        WriteBitMapPixel(b.get(), 2, 1, 0x00FF8040, 0);
        // The expected colour goes through the format and back, because narrow formats lose low
        // bits: in RGB16 the red FF reads as F8.
        uint32_t expected = PixelFormatToARGB(ARGBToPixelFormat(0x00FF8040, f, 0), f, 0);
        EXPECT_EQ(ReadLockedPixelRGB(&lock, 2, 1), expected) << f;
    }
}

TEST(BitMapQuery, NoneAndPlanes)
{
    EXPECT_EQ(QueryBitMapAttr(nullptr, BMATTR_WIDTH), 0u);
    EXPECT_EQ(QueryBitMapAttr(nullptr, BMATTR_PLATFORM_VIDEO), 0u);
    EXPECT_EQ(QueryBitMapAttr(nullptr, BMATTR_PIXELS), 0u);
    BitMapPtr b = MakeBitMap(7, 9);
    EXPECT_EQ(QueryBitMapAttr(b.get(), BMATTR_WIDTH), 7u);
    EXPECT_EQ(QueryBitMapAttr(b.get(), BMATTR_HEIGHT), 9u);
    EXPECT_EQ(QueryBitMapAttr(b.get(), BMATTR_PIXFMT), unsigned(PIXFMT_ARGB32));
    EXPECT_NE(QueryBitMapAttr(b.get(), BMATTR_PIXELS), 0u);
    // These queries take the store's handle instead of the BitMap, with 0 for the width and 1 for
    // the height.
    EXPECT_EQ(QueryBitMapHandleAttr(b->handle, 0), 7);
    EXPECT_EQ(QueryBitMapHandleAttr(b->handle, 1), 9);
}

TEST(BitMapLocks, PlaneThroughBitMapAndThroughRawHandle)
{
    BitMapPtr mask(NewMask(nullptr, 20, 3, 1, nullptr, 0));
    BitMapLock lock{};
    ASSERT_TRUE(LockBitMapPixels(mask.get(), 0, &lock));
    EXPECT_EQ(lock.plane, 1);
    // For a plane the row length counts bytes, here 20 bits padded to 4 bytes, whereas for a
    // colour bitmap it counts pixels.
    EXPECT_EQ(lock.rowLength, 4);
    EXPECT_EQ(lock.pixels, PlaneBytes(mask.get()));
    EXPECT_EQ(lock.width, 20);
    EXPECT_EQ(lock.height, 3);
    UnlockBitMapPixels(&lock);

    // Through its BitMap a plane reports its size, format and pixel size, whatever the lock
    // held before; a plane over caller data takes its size from the header.
    uint8_t data[8 * 2] = {};
    // The wrapped plane uses the 16 bytes of data as two rows of 8. It is declared after them, so
    // it is disposed while they still exist.
    BitMapPtr alpha(NewAlphaChannel(5, 2, 1, nullptr, 0)), wrapped(NewAlphaChannel(6, 2, 0, data, 8));
    const struct {
        BitMap *plane;
        int width, height, format, rowLength;
    } planes[] = {{mask.get(), 20, 3, PIXFMT_MASK1, 4},
                  {alpha.get(), 5, 2, PIXFMT_ALPHA8, 8},
                  {wrapped.get(), 6, 2, PIXFMT_ALPHA8, 8}};
    for (const auto &c : planes) {
        SCOPED_TRACE(c.format);
        BitMapLock held;
        // The fill makes a field that the lock leaves unwritten show up as a wrong value instead
        // of a lucky zero.
        std::memset(&held, 0xAB, sizeof held);
        ASSERT_TRUE(LockBitMapPixels(c.plane, 0, &held));
        EXPECT_EQ(held.width, c.width);
        EXPECT_EQ(held.height, c.height);
        EXPECT_EQ(held.pixelFormat, c.format);
        EXPECT_EQ(held.bytesPerPixel, 1);
        EXPECT_EQ(held.rowLength, c.rowLength);
        EXPECT_EQ(held.nativeHandle, nullptr);
        UnlockBitMapPixels(&held);
    }

    BitMapLock raw{};
    // With the raw flag the argument is the handle, so there is no BitMap header to consult, and
    // the lock must tell a mask from a colour store by the handle alone.
    ASSERT_TRUE(LockBitMapPixels(mask->handle, BMLOCK_RAW_HANDLE, &raw));
    EXPECT_EQ(raw.pixelFormat, PIXFMT_MASK1);
    EXPECT_EQ(raw.bytesPerPixel, 1);
    EXPECT_EQ(raw.width, 20);
    BitMapPtr colour = MakeBitMap(4, 4);
    ASSERT_TRUE(LockBitMapPixels(colour->handle, BMLOCK_RAW_HANDLE, &raw));
    EXPECT_EQ(raw.pixelFormat, PIXFMT_ARGB32);

    BitMap odd{};
    // The handle is good and was locked above, so the refusal comes from the unknown kind.
    odd.kind = 7;
    odd.handle = mask->handle;
    EXPECT_FALSE(LockBitMapPixels(&odd, 0, &raw));
}

TEST(BitMapPlanes, CallerDataIsKeptAndNotFreed)
{
    uint8_t data[4 * 3] = {};
    BitMapPtr alpha(NewAlphaChannel(4, 3, 0, data, 4));
    EXPECT_EQ(PlaneBytes(alpha.get()), data);
    auto *plane = static_cast<BitMapPlane *>(alpha->handle);
    // The plane record holds no size of its own for caller data; the 4 x 3 is in the BitMap. The
    // callerData mark keeps disposal away from the buffer, which is on the stack here and must not
    // be freed.
    EXPECT_EQ(plane->width, 0);
    EXPECT_EQ(plane->callerData, 1);
}

TEST(BitMapFromARGB, KeyColourMaskAndAlpha)
{
    std::vector<uint32_t> argb = {0xFF102030, 0x80FF00FF, 0x00FF00FF, 0xFFFFFFFF};
    BitMap *b = nullptr, *mask = nullptr, *alpha = nullptr;
    // The key is compared without alpha, so both 80FF00FF and 00FF00FF match it and clear their
    // mask bits, while the alpha plane still receives their 80 and 00.
    ASSERT_EQ(NewBitMapFromARGB(argb.data(), 0xFF00FF, 2, 2, 2, nullptr, 8, nullptr, &b, &mask, &alpha), 0);
    BitMapPtr bp(b), mp(mask), ap(alpha);
    ASSERT_TRUE(mask && alpha);
    EXPECT_TRUE(Bit(mask, 0, 0));
    EXPECT_FALSE(Bit(mask, 1, 0));
    EXPECT_FALSE(Bit(mask, 0, 1));
    EXPECT_TRUE(Bit(mask, 1, 1));
    EXPECT_EQ(AlphaAt(alpha, 1, 0), 0x80);
    EXPECT_EQ(AlphaAt(alpha, 0, 1), 0);
    EXPECT_EQ(RawPixel(b, 0, 0), 0xFF102030u);

    BitMap *plain = nullptr;
    // A key of -1 lies outside the 24-bit colours, and a caller that wants neither mask nor alpha
    // may pass null for both.
    ASSERT_EQ(NewBitMapFromARGB(argb.data(), -1, 2, 2, 2, nullptr, 0, nullptr, &plain, nullptr, nullptr), 0);
    DisposeBitMap(plain);
    EXPECT_EQ(NewBitMapFromARGB(argb.data(), -1, 0, 2, 2, nullptr, 0, nullptr, &plain, nullptr, nullptr),
              ERR_BITMAP);
}

TEST(BitMapPlanes, AlphaFromARGBAndCopy)
{
    std::vector<uint32_t> argb = {0x01000000, 0x02000000, 0x03000000, 0xFF000000, 0x04000000, 0x05000000};
    // The last argument is the source row length in pixels: 3 for a plane 2 wide, so the third
    // word of each row is skipped. Pixel (1, 1) is word 3 + 1 = 4, whose alpha is 4.
    BitMapPtr a(NewAlphaChannelFromARGB(argb.data(), 2, 2, 3));
    EXPECT_EQ(AlphaAt(a.get(), 0, 0), 1);
    EXPECT_EQ(AlphaAt(a.get(), 1, 1), 4);
    BitMapPtr copy(CopyAlphaChannel(a.get(), 2, 2));
    EXPECT_EQ(AlphaAt(copy.get(), 0, 1), 0xFF);
}

// ---- Routing to a display adapter that owns all bitmaps ---------------------------------------

namespace
{

struct FakeAdapter {
    int allocs = 0, frees = 0, locks = 0, unlocks = 0, fills = 0;
    std::vector<std::vector<uint32_t>> buffers;
};
// Null outside an AdapterScope, so a callback that counts its call must not run then.
FakeAdapter *Fake;

// One 32-bit word per pixel with no row padding, whatever the kind, so masks get the same layout
// as colour bitmaps.
struct FakeHandle {
    int kind, width, height;
    std::vector<uint32_t> pixels;
};

void *FakeAlloc(int kind, int width, int height, int, vxTagItem *)
{
    Fake->allocs++;
    // The new handle belongs to the caller until FakeFree deletes it; its pixels start at zero.
    return new FakeHandle{kind, width, height, std::vector<uint32_t>(size_t(width) * height)};
}
void FakeFree(void *h)
{
    Fake->frees++;
    delete static_cast<FakeHandle *>(h);
}
uintptr_t FakeLock(void *h, int, AdapterLockRecord *r, int)
{
    auto *f = static_cast<FakeHandle *>(h);
    Fake->locks++;
    r->pixels = f->pixels.data();
    r->rowLength = f->width;
    r->width = f->width;
    r->height = f->height;
    // An arbitrary nonzero token, which FakeUnlock checks to prove that the lock's result is
    // handed back unchanged.
    return 77;
}
void FakeUnlock(uintptr_t lock)
{
    EXPECT_EQ(lock, 77u);
    Fake->unlocks++;
}
int FakeAttr(void *h, int attribute, int)
{
    auto *f = static_cast<FakeHandle *>(h);
    // Attributes other than width and height answer with the row's size in bytes, 24 for a width
    // of 6.
    return attribute == 0 ? f->width : attribute == 1 ? f->height : f->width * 4;
}
int FakeFill(void *, int, int, int, int, uint32_t, int, int)
{
    // Counts the call and draws nothing, so a test can tell from unchanged pixels that the
    // software fill did not run as well.
    Fake->fills++;
    return 0;
}

struct AdapterScope {
    PluginInfo info{};
    FakeAdapter fake;
    explicit AdapterScope(uint32_t flags, uint32_t callingKind = PLUGIN_CALL_NATIVE)
    {
        info.displayFlags = flags;
        info.displayPixelFormat = PIXFMT_ARGB32;
        info.callingKind = callingKind;
        // The casts erase the signatures, so the compiler cannot check them: each fake must keep
        // the parameters its entry is called with.
        info.display.AllocBitMap = reinterpret_cast<vxFunction>(FakeAlloc);
        info.display.FreeBitMap = reinterpret_cast<vxFunction>(FakeFree);
        info.display.LockBitMap = reinterpret_cast<vxFunction>(FakeLock);
        info.display.UnLockBitMap = reinterpret_cast<vxFunction>(FakeUnlock);
        info.display.GetBitMapAttr = reinterpret_cast<vxFunction>(FakeAttr);
        info.display.RectFill = reinterpret_cast<vxFunction>(FakeFill);
        // Set before the adapter is installed, and cleared after it is removed, so that no
        // callback can find it null.
        Fake = &fake;
        SetInstalledDisplayAdapter(&info);
    }
    ~AdapterScope()
    {
        SetInstalledDisplayAdapter(nullptr);
        Fake = nullptr;
    }
};

} // namespace

TEST(BitMapAdapter, OwnedBitMapsGoThroughTheAdapter)
{
    AdapterScope adapter(DISPADAPTER_OWNSBITMAPS);
    BitMap *b = NewBitMap(6, 4, 0, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(adapter.fake.allocs, 1);
    EXPECT_EQ(QueryBitMapAttr(b, BMATTR_ROWLENGTH), 6u);
    EXPECT_EQ(QueryBitMapAttr(b, BMATTR_PIXFMT), unsigned(PIXFMT_ARGB32));
    BitMapLock lock{};
    ASSERT_TRUE(LockBitMapPixels(b, 0, &lock));
    // The fake lock fills in the pixels, row length and size but no pixel size; the 4 matches the
    // adapter's declared ARGB32 format.
    EXPECT_EQ(lock.bytesPerPixel, 4);
    EXPECT_EQ(lock.width, 6);
    UnlockBitMapPixels(&lock);
    EXPECT_EQ(adapter.fake.unlocks, 1);
    // Plain bitmaps are drawn in software, the adapter's pixels being locked for it.
    FillBitMapRect(b, 0, 0, 6, 4, 0x123456);
    EXPECT_EQ(adapter.fake.fills, 0);
    // Word 5 is the last pixel of the first row, since rows are 6 words long.
    EXPECT_EQ(static_cast<FakeHandle *>(b->handle)->pixels[5], 0x123456u);
    BitMap *mask = NewMask(b, 6, 4, 1, nullptr, 0);
    ASSERT_NE(mask, nullptr);
    // The mask's data address is the adapter's own buffer, not a software copy.
    EXPECT_EQ(QueryBitMapAttr(mask, BMATTR_MASK_DATA),
              reinterpret_cast<uintptr_t>(static_cast<FakeHandle *>(mask->handle)->pixels.data()));
    DisposeMask(mask);
    // Disposed by hand, so that both frees, the mask's and the bitmap's, can be counted while the
    // adapter is still installed.
    DisposeBitMap(b);
    EXPECT_EQ(adapter.fake.frees, 2);
}

TEST(BitMapAdapter, AcceleratedFillGoesToTheAdapter)
{
    // Made before the scope, so it has a software store, and destroyed after it, when the adapter
    // is gone again.
    BitMapPtr b = MakeFilled(4, 4, 0);
    AdapterScope adapter(0);
    // The adapter owns no bitmaps here; the fill flag alone sends the rectangle to it.
    adapter.info.displayTag2 = ACCEL_FILL;
    FillBitMapRect(b.get(), 0, 0, 4, 4, 0xFF);
    EXPECT_EQ(adapter.fake.fills, 1);
    EXPECT_EQ(RawPixel(b.get(), 0, 0), 0u);
}

TEST(BitMapAdapter, ForeignAdapterIsNeverCalled)
{
    AdapterScope adapter(DISPADAPTER_OWNSBITMAPS, PLUGIN_CALL_FOREIGN);
    // Creation fails outright: there is no fallback to a software store when an adapter that
    // claims all bitmaps cannot be called.
    EXPECT_EQ(NewBitMap(6, 4, 0, nullptr), nullptr);
    EXPECT_EQ(adapter.fake.allocs, 0);
}

TEST(BitMapAdapter, VideoBitMapsWithoutAdapterAreOrdinaryStores)
{
    // Bit 1 ends up in the transparency field, while bit 8 leaves the video field at 0 because no
    // adapter is installed.
    BitMapPtr b(NewBitMap(4, 4, 8 | 1, nullptr));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->video, 0);
    EXPECT_EQ(b->transparency, 1);
    EXPECT_EQ(QueryBitMapAttr(b.get(), BMATTR_PLATFORM_VIDEO), 0u);
    // Must accept an ordinary store too; there is no result to check.
    PrepareVideoBitMapTarget(b.get());
}
