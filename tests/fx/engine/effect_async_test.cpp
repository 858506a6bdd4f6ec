// Effects on layers through the engine: showing, hiding and removing a layer in layer mode,
// the draw object's queries, jumps, a layer resized under a running effect, cancels and a
// second effect on the same layer.
#include "fx/engine/layer_scene_fixture.h"

#include "fx/commands/transitionfx_commands.h"

#include "gfx/planes/planes.h"
#include "objects/layer/layer_filters.h"
#include "objects/layer/layer_records.h"
#include "objects/layer/layer_repaint.h"

#include <gtest/gtest.h>

namespace fxtest
{
namespace
{

using outputtest::OutputTest;

// The working images of a layer as values, to compare states of an effect: colours count
// only where the mask or alpha channel lets them show.
struct Working {
    // One colour per pixel. An empty `mask` or `alpha` means that the layer has no such plane, and
    // it then hides nothing.
    std::vector<uint32_t> colours;
    std::vector<int> mask, alpha;
    // Gives the colours with 0 wherever a present mask or alpha plane holds 0, so that leftover
    // colours under hidden pixels cannot make two equal-looking states differ.
    std::vector<uint32_t> Visible() const
    {
        std::vector<uint32_t> out = colours;
        for (size_t i = 0; i < out.size(); i++)
            if ((!mask.empty() && !mask[i]) || (!alpha.empty() && !alpha[i])) out[i] = 0;
        return out;
    }
    // Coverage must match exactly, value by value, while colours are compared after `Visible()`
    // has blanked the hidden ones.
    bool operator==(const Working &other) const
    {
        return mask == other.mask && alpha == other.alpha && Visible() == other.Visible();
    }
};

class LayerEffectTest : public LayerSceneTest
{
  protected:
    // Calls the draw object's own query callback with its own user data, as the engine's callers
    // would. What `data` means depends on the message: an address to write the answer to, or a
    // plain number packed by `Number`.
    static intptr_t Ask(AsyncDraw *record, int message, void *data = nullptr)
    {
        return record->query(message, data, record->userData);
    }
    // Packs an integer into the pointer argument of a query. The result is a value and must not be
    // dereferenced.
    static void *Number(intptr_t n) { return reinterpret_cast<void *>(n); }

    // Stops early once the draw is done, so fewer than `n` steps may have run. A failed assertion
    // leaves this helper but not the test that called it.
    void Frames(AsyncDraw *record, int n)
    {
        for (int i = 0; i < n && !record->done; i++)
            ASSERT_EQ(AsyncDrawNextFrame(state, record, 0), 0);
    }
    // Steps until the draw reports done, then makes one closing call with 1 as its last argument.
    // The tests look at the ended state (no working images, no fades) after that closing call, and
    // they read what they need from the record or its request before calling this. The guard keeps
    // an effect that never finishes from hanging the run.
    void ToTheEnd(AsyncDraw *record)
    {
        int guard = 0;
        while (!record->done && guard++ < 10000)
            ASSERT_EQ(AsyncDrawNextFrame(state, record, 0), 0);
        ASSERT_EQ(AsyncDrawNextFrame(state, record, 1), 0);
    }

    // Copies the planes the effect is building, not the layer's own. It has a use just while an
    // effect runs, because `drawnBitMap` is null again after the end or a cancel. The values are
    // copies, so a later frame does not alter a saved state.
    static Working WorkingOf(vxLayer *layer)
    {
        LayerContent *c = layer->display;
        return Working{layertest::Pixels(c->drawnBitMap, c->width, c->height),
                       PlaneValues(c->drawnMask, true, c->width, c->height),
                       PlaneValues(c->drawnAlpha, false, c->width, c->height)};
    }
};

// Runs each kind of effect both synchronously and through a draw object, and compares the display
// with pictures composed beforehand. Hiding and removing run the effect in reverse and must end on
// the scene without the layer; showing must end on the scene with it.
TEST_F(LayerEffectTest, ShowingHidingAndRemovingEndOnTheSceneWithOrWithoutTheLayer)
{
    struct Case {
        const char *name;
        OutputTest::Planes planes;
        bool shadow, border;
        int kind, async, effect;
    };
    const Case cases[] = {
        {"shown with a shadow", OutputTest::OPAQUE, true, false, EFFECT_KIND_LAYER, 0, 0},
        {"masked, shown asynchronously", OutputTest::MASK, false, false, EFFECT_KIND_LAYER, 1, 7},
        {"alpha, shown with a border", OutputTest::ALPHA, false, true, EFFECT_KIND_LAYER, 0, 4},
        {"bordered, hidden", OutputTest::OPAQUE, false, true, EFFECT_KIND_HIDELAYER, 0, 0},
        {"alpha, hidden asynchronously", OutputTest::ALPHA, false, false, EFFECT_KIND_HIDELAYER, 1, 10},
        {"masked with a shadow, removed", OutputTest::MASK, true, false, EFFECT_KIND_REMOVELAYER, 0, 3},
        {"alpha with a border, removed asynchronously", OutputTest::ALPHA, false, true,
         EFFECT_KIND_REMOVELAYER, 1, 12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const bool showing = c.kind == EFFECT_KIND_LAYER;
        vxLayer *layer = Scene(c.planes, c.shadow, c.border, showing);
        ASSERT_NE(layer, nullptr);
        // Both reference pictures are composed before the effect starts, since a removal takes the
        // layer away. They must differ, or the comparison at the end would pass whatever the
        // effect did.
        const std::vector<uint32_t> with = Composed(layer, 0), without = Composed(layer, 1);
        ASSERT_NE(with, without);
        const int layers = CountLayers(bgpic);
        // Cleared for each case, so that the piece count checked below belongs to this effect
        // alone. More than one piece proves that the change went up in steps and not in a single
        // blit.
        Seen = Watched{};
        if (c.async) {
            AsyncDraw *record = StartAsync(c.kind, c.effect, 3, !showing);
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(Of(record)->layerMode, 1);
            ToTheEnd(record);
        } else {
            EffectRequest request = Request(c.kind, layers, c.effect, 3);
            request.reverse = !showing;
            ASSERT_EQ(Run(request), 0);
        }
        EXPECT_GT(Seen.pieces, 1);
        EXPECT_EQ(Shown(), showing ? with : without);
        // After a removal the record is no longer in the picture, so the loop moves on before
        // anything reads `layer` again.
        if (c.kind == EFFECT_KIND_REMOVELAYER) {
            EXPECT_EQ(CountLayers(bgpic), layers - 1);
            continue;
        }
        // A finished effect leaves nothing behind on the layer: the hidden flag has its final
        // value, the working images are gone and both fades are back at 0.
        EXPECT_EQ(layer->hidden, showing ? 0 : 1);
        EXPECT_EQ(layer->display->drawnBitMap, nullptr);
        EXPECT_EQ(layer->borderFade, 0);
        EXPECT_EQ(layer->shadowFade, 0);
    }
}

// UndoFX from a script takes the topmost layer of the brush away in layer mode.
TEST_F(LayerEffectTest, UndoRemovesTheTopmostShowingOfTheObject)
{
    ASSERT_EQ(InitTransitionFXLibrary(state), 0);
    struct Case {
        const char *name;
        OutputTest::Planes planes;
        bool shadow, border;
        int effect;
    };
    const Case cases[] = {
        {"bordered", OutputTest::OPAQUE, false, true, 0},
        {"alpha with a shadow", OutputTest::ALPHA, true, false, 9},
        {"masked with a border", OutputTest::MASK, false, true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        vxLayer *first = Scene(c.planes, false, false, false);
        const ObjectId id{1, nullptr};
        vxLayer *second = nullptr;
        // A second layer of the same brush, appended above the first, gives the undo two
        // candidates. The right one is the later, which is why `LastLayer` must be `first`
        // afterwards.
        ASSERT_EQ(AddImageLayer(state, OBJ_BRUSH, &id, 0, 0, 44, 30, 24, 16, nullptr, nullptr, nullptr,
                                nullptr, nullptr, -1, 0, &second),
                  0);
        if (c.shadow) second->shadow.on = 1, second->shadow.size = 3, second->shadow.direction = 3;
        if (c.border) second->border.on = 1, second->border.size = 2;
        // The shadow and border were written straight into the record, so the display has to be
        // redrawn before it shows them.
        RedrawArea(state, 0, 0, kWidth, kHeight, 0);
        const std::vector<uint32_t> without = Composed(second, 1);
        Seen = Watched{};
        ASSERT_EQ(Call("UndoFX", {OBJ_BRUSH, 1, c.effect, 3}), 0);
        EXPECT_GT(Seen.pieces, 1);
        EXPECT_EQ(CountLayers(bgpic), 2);
        EXPECT_EQ(LastLayer(bgpic), first);
        EXPECT_EQ(Shown(), without);
    }
}

TEST_F(LayerEffectTest, TheDrawObjectAnswersCountStepLayerAndDrawing)
{
    vxLayer *layer = Scene(OutputTest::MASK, false, false, true);
    AsyncDraw *record = StartAsync(EFFECT_KIND_LAYER, 0, 2);
    ASSERT_NE(record, nullptr);
    EffectRequest *r = Of(record);
    EXPECT_EQ(Ask(record, ADQ_FRAMECOUNT), r->count);
    EXPECT_GT(r->count, 3);
    EXPECT_EQ(Ask(record, ADQ_CURRENTFRAME), 0);
    Frames(record, 3);
    EXPECT_EQ(Ask(record, ADQ_CURRENTFRAME), 3);
    // For this query `data` is the address of a pointer that the draw object fills in, unlike
    // ADQ_DRAWING below, where it carries the number itself.
    void *drawn = nullptr;
    Ask(record, ADQ_LAYER, &drawn);
    EXPECT_EQ(drawn, layer);
    EXPECT_TRUE(IsLayerAsyncDrawn(layer));
    void *target = nullptr;
    Ask(record, ADQ_TARGET, &target);
    EXPECT_EQ(target, nullptr) << "no emulated picture";

    // Drawing into a picture: the steps go on unseen, and a show request puts them up.
    const std::vector<uint32_t> before = Shown();
    Ask(record, ADQ_DRAWING, Number(1));
    EXPECT_EQ(r->silent, 1);
    // The frame callback is called directly, bypassing `AsyncDrawNextFrame`. The step counter
    // moves from 3 to 4 while the display keeps its old pixels, because the request is silent.
    ASSERT_EQ(record->drawFrame(record->userData, &record->done), 0);
    EXPECT_EQ(r->step, 4);
    EXPECT_EQ(Shown(), before);
    Ask(record, ADQ_DRAWING, Number(0));
    EXPECT_EQ(r->silent, 0);
    Ask(record, ADQ_SHOWFRAME);
    EXPECT_EQ(Shown(), FullRedraw());
    EXPECT_NE(Shown(), before);
}

// Jumps replay the steps on fresh working images, so any step can be reached from any other,
// for a layer being shown and for a masked layer being hidden.
TEST_F(LayerEffectTest, AJumpGivesTheSameImagesAsRunningToThatStep)
{
    struct Case {
        const char *name;
        OutputTest::Planes planes;
        int kind, effect;
    };
    const Case cases[] = {
        {"opaque, shown", OutputTest::OPAQUE, EFFECT_KIND_LAYER, 0},
        {"masked, hidden", OutputTest::MASK, EFFECT_KIND_HIDELAYER, 7},
        {"alpha, shown", OutputTest::ALPHA, EFFECT_KIND_LAYER, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const bool hiding = c.kind != EFFECT_KIND_LAYER;
        vxLayer *layer = Scene(c.planes, false, false, !hiding);
        AsyncDraw *record = StartAsync(c.kind, c.effect, 2, hiding);
        ASSERT_NE(record, nullptr);
        EffectRequest *r = Of(record);
        ASSERT_GE(r->count, 6);
        // Index 0 holds the images before any frame, and index n those after n frames, so a jump
        // to step n can be checked against `states[n]`.
        std::vector<Working> states{WorkingOf(layer)};
        for (int step = 1; step <= 5; step++) {
            Frames(record, 1);
            states.push_back(WorkingOf(layer));
        }
        // Starting from step 5, the order alternates backward and forward jumps (5 to 2, 2 to 5, 5
        // to 0, 0 to 4, 4 to 1), including one to the untouched start.
        for (int to : {2, 5, 0, 4, 1}) {
            SCOPED_TRACE(to);
            ASSERT_EQ(Ask(record, ADQ_JUMP, Number(to)), 0);
            EXPECT_EQ(r->step, to);
            // The replay must leave the request ready for normal frames again: not silent, and
            // with its phase at 1.
            EXPECT_EQ(r->silent, 0);
            EXPECT_EQ(r->phase, 1);
            EXPECT_TRUE(WorkingOf(layer) == states[size_t(to)]);
        }
        // Past the last step a jump stops at it.
        ASSERT_EQ(Ask(record, ADQ_JUMP, Number(r->count + 5)), 0);
        EXPECT_EQ(r->step, r->count);
        // Jumping to the last step does not free the draw object, so it is removed here before the
        // next case builds its scene.
        ASSERT_EQ(RemoveAsyncDraw(state, ObjectId{0, record}, 0), 0);
    }
}

TEST_F(LayerEffectTest, TheSameStepAgainTakesThePicturesAnewAndKeepsTheCoverage)
{
    vxLayer *layer = Scene(OutputTest::MASK, false, false, true);
    AsyncDraw *record = StartAsync(EFFECT_KIND_LAYER, 7, 2);
    ASSERT_NE(record, nullptr);
    EffectRequest *r = Of(record);
    Frames(record, 4);
    const Working before = WorkingOf(layer);
    // The brush is drawn into: its new colours show where the effect has reached.
    int w = 0, h = 0;
    BitMap *colours = GetBrushBitMap(Brush(1), &w, &h);
    dbtest::Pattern(colours, w, h, 77);
    // With 0 as the last argument and an unchanged step, the colours are fetched anew and the mask
    // stays as it was. The whole colour plane is compared, hidden pixels included.
    ASSERT_EQ(ReplayEffectSteps(r, r->step, 0), 0);
    const Working after = WorkingOf(layer);
    EXPECT_EQ(after.mask, before.mask);
    EXPECT_EQ(after.colours, layertest::Pixels(colours, w, h));
    // Forced, the same step is drawn again from the start, with the same coverage.
    ASSERT_EQ(ReplayEffectSteps(r, r->step, 1), 0);
    EXPECT_EQ(WorkingOf(layer).mask, before.mask);
    EXPECT_EQ(r->step, 4);
}

// The layer engine rebuilds a layer at another size: the effect starts again at the same
// share of its steps, rounded to the nearest step, halves to even.
TEST_F(LayerEffectTest, AResizedLayerResumesAtTheRoundedStep)
{
    struct Case {
        int height, newHeight, frames;
    };
    // VSTRIPES2 at speed 4 takes one step per 4 rows.
    const Case cases[] = {
        {16, 24, 3}, // 3 of 4 is 4.5 of 6: 4
        {16, 24, 1}, // 1.5: 2
        {24, 16, 3}, // 3 of 6 is 2 of 4
        {32, 8, 1},  // 0.25 of 2: at least 1
        {16, 40, 4}, // the last step stays the last
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.height << " to " << c.newHeight << " after " << c.frames);
        vxLayer *layer = Scene(OutputTest::OPAQUE, false, false, true, 20, c.height);
        AsyncDraw *record = StartAsync(EFFECT_KIND_LAYER, 8, 4);
        ASSERT_NE(record, nullptr);
        EffectRequest *r = Of(record);
        const int count = r->count;
        Frames(record, c.frames);
        BitMap *bigger = NewBitMap(20, c.newHeight, 0, nullptr);
        dbtest::Pattern(bigger, 20, c.newHeight, 9);
        LayerContent *d = layer->display;
        ASSERT_EQ(RebuildLayerBitMaps(state, layer, nullptr, d->x, d->y, 20, c.newHeight, bigger, nullptr,
                                      nullptr, 0),
                  0);
        EXPECT_EQ(r->height, c.newHeight);
        const int newCount = r->count;
        // Cross-multiplied to avoid a division: for 16 to 24 rows the counts are 4 and 6, and 6 *
        // 16 equals 4 * 24.
        EXPECT_EQ(newCount * c.height, count * c.newHeight) << "one step per 4 rows";
        const int64_t product = int64_t{c.frames} * newCount;
        // Integer rounding of frames * newCount / count, ties to even. For 16 to 24 after 3
        // frames, 18 / 4 is 4 with remainder 2, a tie, and 4 is even, so it stays. After 1 frame,
        // 6 / 4 is 1 with remainder 2, and the odd 1 becomes 2. For 32 to 8, 2 / 8 gives 0, which
        // the clamp raises to 1.
        int64_t want = product / count;
        if (2 * (product % count) > count || (2 * (product % count) == count && (want & 1))) want++;
        want = std::clamp<int64_t>(want, 1, newCount);
        EXPECT_EQ(r->step, want);
        EXPECT_EQ(r->replaying, 0);
        ASSERT_NE(d->drawnBitMap, nullptr);
        EXPECT_EQ(d->drawnBitMap->height, c.newHeight);
        ToTheEnd(record);
        EXPECT_EQ(Shown(), FullRedraw());
        EXPECT_EQ(layer->hidden, 0);
    }
}

// The layer engine replaces the record (a style change, a new frame): the effect follows
// the new record, taking its working images along when the size stays.
TEST_F(LayerEffectTest, AReplacedLayerTakesTheEffectAlong)
{
    // Height 16 keeps the layer's size, so the working images can move over; height 28 forces them
    // to be rebuilt.
    for (int newHeight : {16, 28}) {
        SCOPED_TRACE(newHeight);
        vxLayer *layer = Scene(OutputTest::MASK, false, false, true);
        AsyncDraw *record = StartAsync(EFFECT_KIND_LAYER, 8, 2);
        ASSERT_NE(record, nullptr);
        EffectRequest *r = Of(record);
        Frames(record, 3);
        const Working before = WorkingOf(layer);
        // Just the address is kept, to prove later that the new record holds the very same bitmap
        // and not an equal copy.
        BitMap *images = layer->display->drawnBitMap;
        const int index = CountLayers(bgpic);
        // Brush 1 already is 24 by 16, so a second brush is needed for the taller replacement
        // alone.
        if (newHeight != 16) MakeBrush(2, PatternImage(24, newHeight, 5), OutputTest::OPAQUE);
        const ObjectId id{newHeight == 16 ? 1 : 2, nullptr};
        LayerContent *d = layer->display;
        vxLayer *copy = nullptr;
        ASSERT_EQ(AddImageLayer(state, OBJ_BRUSH, &id, 0, 0, d->x, d->y, 24, newHeight, nullptr, nullptr,
                                nullptr, nullptr, nullptr, index, ADDLAYER_REPLACE | ADDLAYER_KEEP_POSITIONS,
                                &copy),
                  0);
        ASSERT_NE(copy, layer);
        RedrawArea(state, 0, 0, kWidth, kHeight, 0); // as the replacing command does
        EXPECT_EQ(r->layer, copy);
        EXPECT_EQ(CountLayers(bgpic), index);
        if (newHeight == 16) {
            EXPECT_EQ(copy->display->drawnBitMap, images) << "the working images moved over";
            EXPECT_TRUE(WorkingOf(copy) == before);
            EXPECT_EQ(r->step, 3);
        } else {
            EXPECT_EQ(r->height, newHeight);
            EXPECT_EQ(copy->display->drawnBitMap->height, newHeight);
        }
        ToTheEnd(record);
        EXPECT_EQ(copy->hidden, 0);
        EXPECT_EQ(copy->display->drawnBitMap, nullptr);
        EXPECT_EQ(FirstDifference(), "");
        // Layers go first, so that none still shows brush 2 when it is released.
        FreeAllLayers(state, bgpic, 1, 0);
        FreeBrushIfUnused(state, ObjectId{2, nullptr}, 0);
    }
}

// With an emulated picture the layer reveals that picture with its layers, also after the
// layer engine gave the layer new planes of the same size.
TEST_F(LayerEffectTest, AnEmulatedPictureStaysWhatIsRevealedWhenTheLayerChanges)
{
    vxLayer *layer = Scene(OutputTest::OPAQUE, false, false, true);
    BGPicRecord *emulated = MakePicture(50, 0, 24, 16);
    BitMap *patch = NewBitMap(8, 6, 0, nullptr);
    FillBitMapRect(patch, 0, 0, 8, 6, 0xFF00FF00u);
    // The layer is added to the picture the display currently points at, so the pointer is
    // switched for this one call and put back before the effect starts.
    display->bgpic = emulated;
    ASSERT_EQ(AddImageLayer(state, OBJ_BRUSH, nullptr, 0, 0, 5, 4, 8, 6, nullptr, nullptr, patch, nullptr,
                            nullptr, -1, 0, nullptr),
              0);
    display->bgpic = bgpic;
    BitMap *reference = NewBitMap(24, 16, 0, nullptr);
    ASSERT_EQ(Redraw(state, display, emulated, reference, 0, 0, 24, 16, 0, 0), 0);
    const std::vector<uint32_t> composed = layertest::Pixels(reference, 24, 16);
    DisposeBitMap(reference);

    // The request is filled by hand because it needs the emulated picture fields. The stack is
    // emptied first so that the one returned value, the draw object's handle, sits at index 1.
    EffectRequest request = Request(EFFECT_KIND_LAYER, CountLayers(bgpic), 8, 2);
    request.async = 1;
    request.bgpicEmu = 1;
    request.emuBGPic = emulated;
    lua_settop(state, 0);
    ASSERT_EQ(RunTransitionEffect(&request), 1);
    auto *record = static_cast<AsyncDraw *>(VmToUserdata(state, 1));
    ASSERT_NE(record, nullptr);
    Frames(record, 3);
    // True when the visible pixels are those of the emulated picture with its green patch, and the
    // rest are masked out. The mask is indexed without a check: the effect has to supply one even
    // though the brush is opaque.
    auto revealed = [&] {
        Working seen = WorkingOf(layer);
        std::vector<uint32_t> want = composed;
        for (size_t i = 0; i < want.size(); i++)
            if (!seen.mask[i]) want[i] = 0;
        return seen.Visible() == want;
    };
    EXPECT_TRUE(revealed());
    // The new planes carry another pattern, so if the effect fell back to the layer's own image
    // the second `revealed()` would fail.
    BitMap *planes = NewBitMap(24, 16, 0, nullptr);
    dbtest::Pattern(planes, 24, 16, 31);
    LayerContent *d = layer->display;
    ASSERT_EQ(RebuildLayerBitMaps(state, layer, nullptr, d->x, d->y, 24, 16, planes, nullptr, nullptr, 0), 0);
    EXPECT_EQ(Of(record)->step, 3);
    EXPECT_TRUE(revealed());
    void *target = nullptr;
    Ask(record, ADQ_TARGET, &target);
    EXPECT_EQ(target, emulated);
    ASSERT_EQ(RemoveAsyncDraw(state, ObjectId{0, record}, 0), 0);
    FreeAllLayers(state, emulated, 1, 0);
}

TEST_F(LayerEffectTest, ACancelLeavesALayerBeingShownHidden)
{
    vxLayer *layer = Scene(OutputTest::OPAQUE, false, true, true);
    const std::vector<uint32_t> without = Composed(layer, 1);
    AsyncDraw *record = StartAsync(EFFECT_KIND_LAYER, 0, 2);
    ASSERT_NE(record, nullptr);
    Frames(record, 2);
    // The layer counts as shown while the effect runs, although it began hidden; the cancel has to
    // set the flag back.
    EXPECT_EQ(layer->hidden, 0);
    EXPECT_NE(Shown(), without);
    ASSERT_EQ(RemoveAsyncDraw(state, ObjectId{0, record}, 0), 0);
    EXPECT_EQ(layer->hidden, 1);
    EXPECT_EQ(layer->display->drawnBitMap, nullptr);
    EXPECT_EQ(layer->borderFade, 0);
    EXPECT_EQ(Shown(), without);
}

TEST_F(LayerEffectTest, ALayerTakesOneEffectAtATime)
{
    vxLayer *layer = Scene(OutputTest::OPAQUE, false, false, true);
    AsyncDraw *record = StartAsync(EFFECT_KIND_LAYER, 0, 2);
    ASSERT_NE(record, nullptr);
    // The layer is refused to a second effect whether that one is synchronous or asynchronous, and
    // the refusal leaves the first draw attached to its layer.
    EffectRequest again = Request(EFFECT_KIND_HIDELAYER, CountLayers(bgpic), 0, 2);
    again.reverse = 1;
    EXPECT_EQ(Run(again), ERR_ALREADYASYNC);
    again.async = 1;
    EXPECT_EQ(Run(again), ERR_ALREADYASYNC);
    EXPECT_EQ(Of(record)->layer, layer);
    ToTheEnd(record);
    EXPECT_EQ(Shown(), FullRedraw());
    // The same request now starts and returns 1, the count of values left for the script, where a
    // synchronous run returns 0.
    EXPECT_EQ(Run(again), 1) << "free again once the first has ended";
}

TEST_F(LayerEffectTest, ABorderFadesWithTheStepsUnlessAskedNotTo)
{
    for (int noFade : {0, 1}) {
        SCOPED_TRACE(noFade);
        vxLayer *layer = Scene(OutputTest::OPAQUE, false, true, true);
        AsyncDraw *record = StartAsync(EFFECT_KIND_LAYER, 0, 4, 0, noFade);
        ASSERT_NE(record, nullptr);
        const int count = Of(record)->count;
        Frames(record, 1);
        // The fade follows the share of steps done, scaled to 255, cut to an integer and raised by
        // 1. With a count of 8, for example, the first step would give 31.875, cut to 31, so 32.
        // When fading is declined the field stays 0.
        EXPECT_EQ(layer->borderFade, noFade ? 0 : int(1.0 / count * 255.0) + 1);
        ToTheEnd(record);
        EXPECT_EQ(layer->borderFade, 0);
    }
}

} // namespace
} // namespace fxtest
