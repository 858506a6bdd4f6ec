// The effects that keep an object's transparency while it runs in like paint, grows from an
// anchor or slides in as two combs: step sizes and counts, every frame against a model of
// the picture, and speeds that no step can overflow.
#include "fx/effects/renderers.h"

#include "../piece_test_support.h"
#include "common/memory.h"
#include "gfx/planes/planes.h"
#include "gfx/transform/transform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <functional>
#include <memory>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's allocation hooks (its header does not come with GCC).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void *, size_t),
                                                         void (*onFree)(const volatile void *));
#endif

using namespace fxtest;

namespace
{

// The flow ids must keep this order: the flow test takes an id from VFLOWLEFT upwards as one that
// moves by columns.
enum : int {
    STRETCHLEFT = 55,
    STRETCHRIGHT = 56,
    HSTRETCHCENTER = 59,
    ZOOMCENTER = 61,
    ZOOMSOUTHEAST = 65,
    ZOOMNORTHWEST = 69,
    HFLOWTOP = 70,
    HFLOWBOTTOM = 71,
    VFLOWLEFT = 72,
    VFLOWRIGHT = 73,
    HSTRANGEPUSH = 99,
    VSTRANGEPUSH = 100,
};

// Fills the display before drawing, so that untouched pixels can be recognised. Pixel() results
// are compared with its low 24 bits, and the tests rely on the patterns not containing this
// colour.
constexpr uint32_t kMarker = 0xFF123456u;

// Runs one effect by hand, a step at a time. It works on its own copy of the request, so the
// caller's request keeps no phase or renderer state and can start another run. The bitmaps are
// still the caller's and must outlive it.
struct Stepper {
    EffectRequest request;
    EffectEntry entry{};
    explicit Stepper(const EffectRequest &r) : request(r)
    {
        EXPECT_TRUE(LookUpEffect(r.effect, &entry));
        request.phase = 0;
        EXPECT_EQ(entry.renderer(&request, nullptr), 0);
        request.phase = 1;
    }
    ~Stepper()
    {
        // The cleanup runs while the renderer's state still exists; the state block itself is
        // freed after it.
        if (entry.cleanup && request.rendererState) entry.cleanup(&request, 1);
        MemFree(request.rendererState);
    }
    // A copy would share rendererState, and both destructors would free it.
    Stepper(const Stepper &) = delete;
    Stepper &operator=(const Stepper &) = delete;
    int32_t Step()
    {
        int32_t done = 0;
        EXPECT_EQ(entry.renderer(&request, &done), 0);
        return done;
    }
};

TEST(PaintEffects, StepSizesAndCounts)
{
    struct Case {
        const char *what;
        int effect, width, height, speed, step, count;
    };
    // The count is the length divided by the step, rounded up: 480 rows at 9 give 54. Flow uses
    // the side it moves along, zoom the longer side. The largest strange push step is the length
    // made even, so 47 rows give 48 and one step.
    const Case cases[] = {
        {"flow, L <= step: one step", HFLOWTOP, 40, 20, 25, 25, 1},
        {"flow, speed 100 is cut to 30", HFLOWTOP, 640, 480, 100, 30, 16},
        {"HFLOWTOP 480 rows NORMALSPEED", HFLOWTOP, 640, 480, EFFECT_NORMALSPEED, 9, 54},
        {"VFLOWLEFT 480 columns NORMALSPEED", VFLOWLEFT, 480, 300, EFFECT_NORMALSPEED, 16, 30},
        {"flow, the largest speed", VFLOWRIGHT, 480, 300, INT_MAX, 30, 16},
        {"ZOOMCENTER 640x480 speed 10", ZOOMCENTER, 640, 480, 10, 10, 64},
        {"stretch, the largest speed ends in one step", STRETCHRIGHT, 640, 480, INT_MAX, 640, 1},
        {"zoom, the largest speed ends in one step", ZOOMNORTHWEST, 64, 480, INT_MAX, 480, 1},
        {"strange push, speed 7 is made even", HSTRANGEPUSH, 640, 480, 7, 8, 80},
        {"HSTRANGEPUSH 640 NORMALSPEED", HSTRANGEPUSH, 640, 480, EFFECT_NORMALSPEED, 10, 64},
        {"strange push, the largest speed ends in one step", VSTRANGEPUSH, 64, 47, INT_MAX, 48, 1},
    };
    DisplayScope display;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        BitMapPtr picture = MakePattern(c.width, c.height);
        BitMapPtr old = MakePattern(c.width, c.height, 77);
        BitMapPtr screen = MakeFilled(c.width, c.height, kMarker);
        EffectRequest request = DirectRequest(c.effect, picture.get(), screen.get(), 0, 0, c.speed);
        request.oldBitMap = old.get();
        {
            // The inner block ends this run, and frees its state, before RunToEnd starts the same
            // effect again.
            Stepper run(request);
            EXPECT_EQ(run.request.speed, c.step);
            EXPECT_EQ(run.request.count, c.count);
        }
        // Every effect runs its count of steps and ends on the whole picture (the large areas
        // only where that takes one step).
        if (c.count > 1 && c.width * c.height > 64 * 480) continue;
        // RunToEnd gets the original request, which the Stepper above did not change, so this run
        // begins with its own set-up.
        EXPECT_EQ(RunToEnd(&request, 100000), c.count);
        EXPECT_EQ(Pixels(screen.get(), 0, 0, c.width, c.height),
                  Pixels(picture.get(), 0, 0, c.width, c.height));
    }
}

// A mask that hides every third column and the fourth row.
BitMapPtr HoledMask(BitMap *picture, int width, int height)
{
    BitMapPtr mask(NewMask(picture, width, height, 1, nullptr, 0));
    FillMaskRect(mask.get(), 0, 0, width, height, MASKVISIBLE);
    // Hides columns 0, 3, 6 and so on. Row 3 is hidden as well, but just in pictures that have a
    // fourth row, so the fill stays inside the mask.
    for (int x = 0; x < width; x += 3)
        FillMaskRect(mask.get(), x, 0, 1, height, MASKINVISIBLE);
    if (height > 3) FillMaskRect(mask.get(), 0, 3, width, 1, MASKINVISIBLE);
    return mask;
}

bool Visible(BitMap *mask, int x, int y)
{
    // No mask means that each pixel shows, so callers can pass null for an opaque picture.
    return !mask || ReadBitMapPixel(mask, x, y, 1) != 0;
}

// What the display must show: for each pixel the new picture's pixel that lands there (or
// none), shown where the mask lets it through, else the old picture.
using Source = std::function<bool(int x, int y, int *sx, int *sy)>;
// Goes row by row, the order in which the tests compare it with Pixels(). The mask is read at the
// source position, not at the display position, because the holes move with the picture.
std::vector<uint32_t> Model(BitMap *picture, BitMap *mask, BitMap *old, int width, int height,
                            const Source &source)
{
    std::vector<uint32_t> out;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            int sx = 0, sy = 0;
            // The mask is looked up only after source() has returned true; otherwise sx and sy may
            // not name a pixel that lands here.
            const bool fromNew = source(x, y, &sx, &sy) && Visible(mask, sx, sy);
            out.push_back(fromNew ? Pixel(picture, sx, sy) : Pixel(old, x, y));
        }
    return out;
}

TEST(PaintEffects, EveryFlowFrameIsTheRevealedPartAndItsLastLineStretched)
{
    // Neither side is a multiple of 4, so the last step goes past the end and must be cut: 23 rows
    // take 6 steps (24) and 37 columns take 10 (40).
    const int width = 37, height = 23, step = 4;
    DisplayScope display;
    for (const bool masked : {false, true})
        for (const int effect : {HFLOWTOP, HFLOWBOTTOM, VFLOWLEFT, VFLOWRIGHT}) {
            const bool columns = effect >= VFLOWLEFT,
                       mirrored = effect == HFLOWBOTTOM || effect == VFLOWRIGHT;
            const int length = columns ? width : height;
            BitMapPtr picture = MakePattern(width, height);
            BitMapPtr old = MakePattern(width, height, 99);
            BitMapPtr mask = masked ? HoledMask(picture.get(), width, height) : nullptr;
            BitMapPtr screen = MakeFilled(width, height, kMarker);
            // Outside layers the old picture is on the display first.
            CopyBitMapRect(old.get(), 0, 0, screen.get(), 0, 0, width, height);
            EffectRequest request = DirectRequest(effect, picture.get(), screen.get(), 0, 0, step);
            request.oldBitMap = old.get();
            request.newMask = mask.get();
            Stepper run(request);
            int32_t done = 0;
            for (int k = 1; !done && k <= run.request.count; k++) {
                SCOPED_TRACE("effect " + std::to_string(effect) + (masked ? " masked" : "") + ", step " +
                             std::to_string(k));
                done = run.Step();
                const int moved = k * step;
                // The front is the border between revealed and stretched lines. For 23 rows after
                // step 1 it is 4 from the top, or 23 - 4 = 19 from the bottom.
                const int front = mirrored ? std::max(length - moved, 0) : std::min(moved, length);
                const Source source = [&](int x, int y, int *sx, int *sy) {
                    int t = columns ? x : y;
                    const bool revealed = mirrored ? t >= front : t < front;
                    // Lines not yet revealed all repeat one source line. For HFLOWTOP after step
                    // 1, rows 0 to 3 show themselves and rows 4 to 22 repeat row 3.
                    if (!revealed) t = front - 1;
                    if (t < 0) return false;
                    *sx = columns ? t : x;
                    *sy = columns ? y : t;
                    return true;
                };
                ASSERT_EQ(Pixels(screen.get(), 0, 0, width, height),
                          Model(picture.get(), mask.get(), old.get(), width, height, source));
                EXPECT_EQ(done != 0, k == run.request.count);
            }
            // The loop also stops when the count is used up, so this confirms that the effect
            // itself reported its end.
            EXPECT_TRUE(done);
        }
}

TEST(PaintEffects, StrangePushCombsEnterFromBothSidesThroughTheirRows)
{
    // The step is even, so the set-up keeps it as it is and the model can use the same number.
    const int width = 30, height = 22, step = 4;
    DisplayScope display;
    for (const bool masked : {false, true})
        for (const int effect : {HSTRANGEPUSH, VSTRANGEPUSH}) {
            const bool vertical = effect == VSTRANGEPUSH;
            const int length = vertical ? height : width;
            BitMapPtr picture = MakePattern(width, height);
            BitMapPtr old = MakePattern(width, height, 99);
            BitMapPtr mask = masked ? HoledMask(picture.get(), width, height) : nullptr;
            BitMapPtr screen = MakeFilled(width, height, kMarker);
            EffectRequest request = DirectRequest(effect, picture.get(), screen.get(), 0, 0, step);
            request.oldBitMap = old.get();
            request.newMask = mask.get();
            Stepper run(request);
            // A first step, then as many as the rest needs, rounded up: for 30 columns (30 - 4 +
            // 3) / 4 + 1 = 8, for 22 rows 6.
            ASSERT_EQ(run.request.count, (length - step + step - 1) / step + 1);
            for (int k = 1; k <= run.request.count; k++) {
                SCOPED_TRACE("effect " + std::to_string(effect) + (masked ? " masked" : "") + ", step " +
                             std::to_string(k));
                EXPECT_EQ(run.Step() != 0, k == run.request.count);
                // Both combs have come in by p pixels. At width 30 after step 1, p is 4: columns
                // 26 to 29 show source columns 0 to 3 in even rows, and columns 0 to 3 show source
                // columns 26 to 29 in odd rows. At p = length both combs are in place.
                const int p = std::min(k * step, length);
                // Comb A (odd rows of the picture) from the start edge, comb B (even rows) from
                // the far edge, drawn over it.
                const Source source = [&](int x, int y, int *sx, int *sy) {
                    const int t = vertical ? y : x;
                    if (t >= length - p) {
                        const int s = t - (length - p);
                        *sx = vertical ? x : s;
                        *sy = vertical ? s : y;
                        // The row parity is that of the source row, also for the vertical push.
                        // There the two candidate rows differ by 2 * (length - p), which is even,
                        // so a display pixel belongs to at most one comb.
                        if (*sy % 2 == 0 && Visible(mask.get(), *sx, *sy)) return true;
                    }
                    if (t < p) {
                        const int s = length - p + t;
                        *sx = vertical ? x : s;
                        *sy = vertical ? s : y;
                        // The mask is not tested here because Model() does that for each pixel for
                        // which this returns true.
                        if (*sy % 2 == 1) return true;
                    }
                    return false;
                };
                ASSERT_EQ(Pixels(screen.get(), 0, 0, width, height),
                          Model(picture.get(), mask.get(), old.get(), width, height, source));
            }
        }
}

TEST(PaintEffects, StretchAndZoomPlaceEachStepByItsAnchor)
{
    struct Case {
        const char *what;
        int effect, width, height, speed, step;
        int x, y, w, h; // where that step draws, relative to the area
    };
    // ZOOMCENTER's first step is 10 wide and 10 * 480 / 640 = 7 high, cut down from 7.5, at (640 -
    // 10) / 2 = 315 and (480 - 7) / 2 = 236. On the tall area the height leads: 12 high, 12 * 48 /
    // 96 = 6 wide.
    const Case cases[] = {
        {"ZOOMCENTER first step", ZOOMCENTER, 640, 480, 10, 1, 315, 236, 10, 7},
        {"ZOOMCENTER last step", ZOOMCENTER, 640, 480, 10, 64, 0, 0, 640, 480},
        {"ZOOMNORTHWEST on a tall area", ZOOMNORTHWEST, 48, 96, 12, 1, 0, 0, 6, 12},
        {"ZOOMSOUTHEAST", ZOOMSOUTHEAST, 64, 48, 16, 1, 48, 36, 16, 12},
        {"STRETCHLEFT", STRETCHLEFT, 100, 40, 10, 1, 0, 0, 10, 40},
        {"STRETCHRIGHT grows from the right edge", STRETCHRIGHT, 100, 40, 10, 1, 90, 0, 10, 40},
        {"STRETCHRIGHT second step", STRETCHRIGHT, 100, 40, 10, 2, 80, 0, 20, 40},
        {"HSTRETCHCENTER", HSTRETCHCENTER, 60, 41, 10, 1, 0, 15, 60, 10},
    };
    DisplayScope display;
    // The area starts away from the corner, and the screen is 10 wider and 6 higher than the
    // picture. That leaves a border of 5 and 3 pixels on each side where stray drawing would show.
    const int ox = 5, oy = 3;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        BitMapPtr picture = MakePattern(c.width, c.height);
        BitMapPtr screen = MakeFilled(c.width + 10, c.height + 6, kMarker);
        EffectRequest request = DirectRequest(c.effect, picture.get(), screen.get(), ox, oy, c.speed);
        Stepper run(request);
        for (int k = 1; k < c.step; k++)
            run.Step();
        // Wipes what the earlier steps drew, so that the pixels that differ from the marker are
        // those of the step under test.
        FillBitMapRect(screen.get(), 0, 0, c.width + 10, c.height + 6, kMarker);
        EXPECT_EQ(run.Step() != 0, c.step == run.request.count);
        for (int y = 0; y < c.height + 6; y++)
            for (int x = 0; x < c.width + 10; x++) {
                const bool inside =
                    x >= ox + c.x && x < ox + c.x + c.w && y >= oy + c.y && y < oy + c.y + c.h;
                // Checked in both directions: a marker pixel inside the rectangle fails, and so
                // does a drawn pixel outside it.
                ASSERT_EQ(Pixel(screen.get(), x, y) != (kMarker & 0xFFFFFF), inside) << x << "," << y;
            }
    }
}

TEST(PaintEffects, AStretchedPictureShowsTheOldPictureThroughItsTransparentPixels)
{
    const int width = 40, height = 30;
    DisplayScope display;
    BitMapPtr picture = MakePattern(width, height);
    BitMapPtr old = MakePattern(width, height, 99);
    // These planes are left as created, without visible pixels, so nothing of the new picture may
    // appear.
    BitMapPtr clearMask(NewMask(picture.get(), width, height, 1, nullptr, 0));
    BitMapPtr clearAlpha(NewAlphaChannel(width, height, 1, nullptr, 0));
    for (const int effect : {ZOOMCENTER, STRETCHRIGHT, ZOOMSOUTHEAST})
        for (const bool alpha : {false, true}) {
            SCOPED_TRACE(std::to_string(effect) + (alpha ? " alpha" : " mask"));
            BitMapPtr screen = MakeFilled(width, height, kMarker);
            EffectRequest request = DirectRequest(effect, picture.get(), screen.get(), 0, 0, 7);
            request.oldBitMap = old.get();
            (alpha ? request.newAlpha : request.newMask) = alpha ? clearAlpha.get() : clearMask.get();
            Stepper run(request);
            run.Step();
            run.Step();
            // Where the picture was drawn the old one shows; elsewhere nothing was drawn.
            for (int y = 0; y < height; y++)
                for (int x = 0; x < width; x++) {
                    const uint32_t shown = Pixel(screen.get(), x, y);
                    if (shown != (kMarker & 0xFFFFFF)) {
                        ASSERT_EQ(shown, Pixel(old.get(), x, y)) << x << "," << y;
                    }
                }
            // The loop above passes over marker pixels, so it would also accept a screen on which
            // nothing was drawn. This makes sure that something was.
            EXPECT_NE(Pixels(screen.get(), 0, 0, width, height),
                      std::vector<uint32_t>(size_t(width) * height, kMarker & 0xFFFFFF));
        }
}

#if defined(__SANITIZE_ADDRESS__)
// Blocks the size of an alpha channel of the area or larger, allocated while counting.
std::atomic<int> LargeBlocks{0};
std::atomic<size_t> LargeSize{0};
std::atomic<bool> Counting{false};
// Called for each allocation in the process while installed, so it just compares and counts; it
// must not allocate itself. Counting limits it to the stretches under test.
void NoteAllocation(const volatile void *, size_t size)
{
    if (Counting && size >= LargeSize) LargeBlocks++;
}
void NoteFree(const volatile void *) {}
#endif

// A zoom scales the whole picture every step into work bitmaps made at the set-up: no step
// allocates a frame, and nothing a smaller step left in them shows. Each step's picture is
// the new one scaled to its size, over the old one where its mask or alpha clears it.
TEST(PaintEffects, ZoomStepsMakeNoBitMapAndKeepNothingFromTheStepBefore)
{
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "counts allocations through the sanitizer's hooks";
#else
    const int width = 200, height = 150;
    DisplayScope display;
    BitMapPtr picture = MakePattern(width, height);
    BitMapPtr old = MakePattern(width, height, 99);
    BitMapPtr mask = HoledMask(picture.get(), width, height);
    // Opaque or clear only, so that the blend gives one picture or the other exactly.
    BitMapPtr alpha(NewAlphaChannel(width, height, 1, nullptr, 0));
    // Alpha is 255 exactly where the mask is visible and stays 0 elsewhere. The alpha run can
    // therefore be checked against the scaled mask below.
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            if (Visible(mask.get(), x, y)) AlphaAt(alpha.get(), x, y) = 255;
    // 200 * 150 = 30000 bytes, which an alpha channel of one byte per pixel just reaches. A mask
    // of one bit per pixel takes about 3750 bytes and is not counted, so the masked set-up is
    // expected to make two large blocks and the alpha one three.
    LargeSize = size_t(width) * size_t(height);
    ASSERT_NE(__sanitizer_install_malloc_and_free_hooks(NoteAllocation, NoteFree), 0);
    enum Planes { NONE, MASK, ALPHA };
    for (const Planes planes : {NONE, MASK, ALPHA}) {
        SCOPED_TRACE(planes);
        BitMapPtr screen = MakeFilled(width, height, kMarker);
        EffectRequest request = DirectRequest(ZOOMCENTER, picture.get(), screen.get(), 0, 0, 9);
        request.oldBitMap = old.get();
        if (planes == MASK) request.newMask = mask.get();
        if (planes == ALPHA) request.newAlpha = alpha.get();
        // None kept from the run before, so that the set-up makes its own.
        FreeKeptEffectBitMaps();
        LargeBlocks = 0;
        Counting = true;
        // Built on the heap so that counting can surround the constructor, which does the set-up,
        // while the object lives on for the steps.
        auto run = std::make_unique<Stepper>(request);
        Counting = false;
        // The scaled picture, its plane, and the picture flattened over the old one.
        EXPECT_EQ(LargeBlocks, planes == NONE ? 1 : planes == MASK ? 2 : 3);
        int32_t done = 0;
        for (int k = 1; !done; k++) {
            LargeBlocks = 0;
            Counting = true;
            done = run->Step();
            // Counting stops before the checks, because ScaleBitMap below allocates frames of its
            // own.
            Counting = false;
            ASSERT_EQ(LargeBlocks, 0) << "step " << k;
            // Step 1 is 9 wide and 9 * 150 / 200 = 6 high, placed at (95, 72). Step 22 is 198
            // wide; step 23 would be 207, so the last one uses the full size.
            const int sw = done ? width : k * 9, sh = done ? height : std::max(1, sw * height / width);
            const int px = (width - sw) / 2, py = (height - sh) / 2;
            BitMap *scaled = nullptr, *scaledMask = nullptr;
            // Scales afresh from the original picture for each step, so a remainder of a smaller
            // step in the effect's work bitmaps shows up as a difference. Without planes
            // scaledMask stays null, which Visible() takes as opaque.
            ASSERT_EQ(ScaleBitMap(picture.get(), planes == NONE ? nullptr : mask.get(), nullptr, 0, 0,
                                  nullptr, width, height, sw, sh, 0, nullptr, &scaled, &scaledMask, nullptr),
                      0);
            // Takes over the two new bitmaps, so they are freed at the end of each step, also when
            // a check below leaves the test.
            BitMapPtr g1(scaled), g2(scaledMask);
            for (int y = 0; y < sh; y++)
                for (int x = 0; x < sw; x++) {
                    const uint32_t want =
                        Visible(scaledMask, x, y) ? Pixel(scaled, x, y) : Pixel(old.get(), px + x, py + y);
                    ASSERT_EQ(Pixel(screen.get(), px + x, py + y), want)
                        << "step " << k << " at " << x << "," << y;
                }
            // Ends the test if done never comes; at 9 pixels a step, 200 columns need just 23
            // steps.
            ASSERT_LT(k, 100);
        }
        run.reset();
    }
    __sanitizer_install_malloc_and_free_hooks(nullptr, nullptr);
#endif
}

} // namespace
