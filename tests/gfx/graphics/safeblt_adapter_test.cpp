// SafeBlt through a clip region's shape while a display adapter owns every bitmap: the shape
// plane is the adapter's own mask or alpha channel, made for the call and freed after it,
// and the pixels equal those of the same blit without the adapter.
#include "display/adapter/installed_adapter.h"
#include "gfx/graphics/safeblt.h"

#include "display/display_object.h"
#include "display/displays/display_list.h"
#include "gfx/bitmap/bitmap_owner.h"
#include "gfx/blit/blit.h"
#include "gfx/gfx_test_support.h"
#include "gfx/planes/planes.h"
#include "plugins/display_adapter.h"
#include "plugins/vxplugin.h"
#include "safeblt_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// An adapter keeping its bitmaps in memory, rows of the kind's own width.
struct FakeAdapter {
    // The adapter callbacks are plain functions without a context argument, so their counters and
    // the failure switch live in this one global, which SetUp resets.
    int allocs = 0, frees = 0;
    // Makes FakeAlloc return null before it counts, so a failed request does not show in `allocs`.
    bool failAlloc = false;
} Fake;

struct FakeHandle {
    int kind, width, height, bytesPerRow;
    std::vector<uint8_t> bytes;
};

void *FakeAlloc(int kind, int width, int height, int, vxTagItem *)
{
    if (Fake.failAlloc) return nullptr;
    Fake.allocs++;
    // Masks are packed by MaskBytesPerRow, alpha takes one byte per pixel and colour four: a row
    // of 16 pixels is 16 bytes of alpha or 64 of colour.
    const int bpr = kind == BITMAP_MASK ? MaskBytesPerRow(width) : kind == BITMAP_ALPHA ? width : width * 4;
    // The vector starts zeroed. The caller owns the handle until it passes it to FakeFree.
    return new FakeHandle{kind, width, height, bpr, std::vector<uint8_t>(size_t(bpr) * height)};
}
void FakeFree(void *handle)
{
    Fake.frees++;
    delete static_cast<FakeHandle *>(handle);
}
uintptr_t FakeLock(void *handle, int, AdapterLockRecord *record, int)
{
    auto *h = static_cast<FakeHandle *>(handle);
    record->pixels = h->bytes.data();
    // The row length is in pixels for colour but in bytes for the planes: a colour bitmap 40 wide
    // reports 40, not 160.
    record->rowLength = h->kind == BITMAP_COLOR ? h->width : h->bytesPerRow;
    record->width = h->width;
    record->height = h->height;
    return 1;
}
void FakeUnlock(uintptr_t) {}
int FakeAttr(void *handle, int attribute, int)
{
    auto *h = static_cast<FakeHandle *>(handle);
    return attribute == 0 ? h->width : attribute == 1 ? h->height : h->bytesPerRow;
}

using namespace blttest;

class SafeBltAdapterTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        Fake = FakeAdapter{};
        fallback_.outputType = 3;
        FallbackDisplay = &fallback_;
        CurrentDisplay = nullptr;
        // The work plane outlives a blit, so one left by an earlier test would spoil the size
        // checks.
        FreeBlitWorkPlane();
    }
    void TearDown() override
    {
        // The adapter record is a member of this fixture and must be uninstalled before it goes.
        // The tests keep only copied pixels, so no bitmap made through the adapter is still alive
        // here.
        SetInstalledDisplayAdapter(nullptr);
        FallbackDisplay = nullptr;
        FreeBlitWorkPlane();
    }
    void UseAdapter()
    {
        adapter_.displayFlags = DISPADAPTER_OWNSBITMAPS;
        adapter_.displayPixelFormat = PIXFMT_ARGB32;
        adapter_.callingKind = PLUGIN_CALL_NATIVE;
        // The casts drop the signatures, so the compiler cannot notice if a callback's parameters
        // stop matching the way it is called.
        adapter_.display.AllocBitMap = reinterpret_cast<vxFunction>(FakeAlloc);
        adapter_.display.FreeBitMap = reinterpret_cast<vxFunction>(FakeFree);
        adapter_.display.LockBitMap = reinterpret_cast<vxFunction>(FakeLock);
        adapter_.display.UnLockBitMap = reinterpret_cast<vxFunction>(FakeUnlock);
        adapter_.display.GetBitMapAttr = reinterpret_cast<vxFunction>(FakeAttr);
        SetInstalledDisplayAdapter(&adapter_);
    }

    // The destination after a blit of every kind (0 plain, 1 masked, 2 alpha) through the
    // shape, made from the same pictures by whoever owns the bitmaps now.
    std::vector<std::vector<uint32_t>> BlitAll(bool failPlane)
    {
        std::vector<std::vector<uint32_t>> out;
        BitMapPtr source = Pattern(30, 30, 11);
        // Solid in the left 8 columns and striped by rows in the rest, so both full and
        // alternating coverage are tested.
        BitMapPtr shape = Mask(16, 12, [](int x, int y) { return x < 8 || y % 2 == 0; });
        BitMapPtr mask = Mask(30, 30, [](int x, int) { return x % 4 != 1; });
        BitMapPtr alpha = Alpha(30, 30, [](int x, int y) { return uint8_t((x * 37 + y * 11) & 255); });
        const BlitClipArea clip{10, 5, 16, 12, shape.get()};
        for (int kind = 0; kind < 3; kind++) {
            BitMapPtr got = Pattern(40, 40, 70);
            // Taken after the pictures and the destination exist, so the differences count only
            // what SafeBltArea itself allocates and frees.
            const int allocs = Fake.allocs, frees = Fake.frees;
            // Switched on only around the blit, since the pictures come from the same allocator.
            Fake.failAlloc = failPlane;
            // The clip at (10, 5) moves the start by 6 and 2, so 16 x 12 pixels are drawn from
            // source (7, 4).
            SafeBltArea(nullptr, source.get(), 1, 2, got.get(), 4, 3, 30, 28, 30, 30, 40, 40, SAFEBLT_PLAIN,
                        kind == 1 ? mask.get() : nullptr, kind == 2 ? alpha.get() : nullptr, &clip);
            Fake.failAlloc = false;
            planesMade_.push_back(Fake.allocs - allocs);
            // Read before `got` is released at the end of the loop body, which would add a free of
            // its own.
            planesFreed_.push_back(Fake.frees - frees);
            out.push_back(Pixels(got.get()));
        }
        return out;
    }

    // One entry per kind for each BlitAll call, appended to what is there.
    std::vector<int> planesMade_, planesFreed_;

  private:
    DisplayObject fallback_{};
    PluginInfo adapter_{};
};

} // namespace

TEST_F(SafeBltAdapterTest, ShapePlaneIsTheAdaptersOwnAndGoesAfterTheCall)
{
    const auto reference = BlitAll(false);
    ASSERT_GT(BlitWorkPlaneSize(), 0u) << "without an adapter the work plane holds the shape";
    // Emptied so that the size of 0 checked at the end shows that the adapter's blits did not use
    // the work plane.
    FreeBlitWorkPlane();

    UseAdapter();
    // The reference run added three entries, which the checks by kind would otherwise read.
    planesMade_.clear();
    planesFreed_.clear();
    const auto got = BlitAll(false);
    for (int kind = 0; kind < 3; kind++) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(got[kind], reference[kind]);
        EXPECT_EQ(planesMade_[kind], 1);
        EXPECT_EQ(planesFreed_[kind], 1);
    }
    EXPECT_EQ(BlitWorkPlaneSize(), 0u);
}

TEST_F(SafeBltAdapterTest, FailedShapePlaneDrawsNothing)
{
    UseAdapter();
    // The same size and seed as each destination in BlitAll, so equal pixels mean the blit changed
    // nothing.
    const auto before = Pixels(Pattern(40, 40, 70).get());
    const auto got = BlitAll(true);
    for (int kind = 0; kind < 3; kind++) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(got[kind], before);
        // A plane that was never made must not be handed to the adapter to free.
        EXPECT_EQ(planesFreed_[kind], 0);
    }
}
