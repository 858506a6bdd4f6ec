// The run of transition effects on a live display: the refusals of the output states and
// every error of the set-up, synchronous runs that wait one vertical blank per step, the
// ids the engine decides, the picture switch of a BGPIC transition, flattening a masked
// brush, effect areas off the picture or empty, the restart on a size change, and
// asynchronous effects advanced, finished and cancelled.
#include "fx/engine/transition_fixture.h"

#include "gfx/planes/planes.h"
#include "kernel/process/settings.h"
#include "objects/output/output_selection.h"
#include "support/stop_request.h"
#include "text/text/text_objects.h"

namespace fxtest
{
namespace
{

// Runs effect requests against the fixture's live display and judges them by the return value, the
// pieces WatchPiece gathers in Seen, the clock readings, and the pixels and lock counts left
// behind. Run works on a copy of the request and clears the Lua stack first, so a test that needs
// the restart field calls RunTransitionEffect itself, and one that follows an asynchronous effect
// finds its draw object at stack index 1. Seen and ClockReadings keep their values between runs,
// so a test resets them before a run whose figures must stand alone. Filled supplies the expected
// pixels of a one-coloured picture.
std::vector<uint32_t> Filled(int width, int height, uint32_t rgb)
{
    return std::vector<uint32_t>(size_t(width) * height, rgb);
}

TEST_F(FxEngineTest, OutputStatesOtherThanTheDisplayAreRefused)
{
    MakeBrush(1, PatternImage(8, 6, 1), OPAQUE);
    MakeBrush(2, PatternImage(8, 6, 2), OPAQUE);
    MakePicture(5, 0x102030);
    struct Case {
        const char *name;
        int kind, id, outputType;
        int want;
    };
    // The selected object is brush 1 or picture 5 while the effect is asked for brush 2. The
    // difference matters: an effect of the selected object itself ends the selection and runs, as
    // the next test shows.
    const Case cases[] = {
        {"SelectBrush", OBJ_BRUSH, 1, OUTPUT_BRUSH, ERR_SELECTBRUSH},
        {"SelectMask", OBJ_BRUSH, 1, OUTPUT_MASK, ERR_SELECTMASK},
        {"SelectAlphaChannel", OBJ_BRUSH, 1, OUTPUT_ALPHA, ERR_SELECTALPHACHANNEL},
        {"SelectBGPic", OBJ_BGPIC, 5, OUTPUT_BRUSH, ERR_SELECTBG},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(SelectOutput(state, c.kind, ObjectId{c.id, nullptr}, c.outputType, 0, SELMODE_NORMAL, 0),
                  0);
        EXPECT_EQ(Run(Request(EFFECT_KIND_BRUSH, 2, 0)), c.want);
        EXPECT_EQ(Seen.pieces, 0);
        // A refusal must not leave the source brush locked.
        EXPECT_EQ(Brush(2)->lockCount, 0);
        ASSERT_EQ(EndSelectOutput(state, 1), 0);
    }
    // An anim frame selected for drawing.
    ASSERT_EQ(SelectOutput(state, OBJ_BRUSH, ObjectId{1, nullptr}, OUTPUT_BRUSH, 0, SELMODE_NORMAL, 0), 0);
    // The kind is overwritten by hand on a real brush selection, which reaches the anim refusal
    // without building an anim. It has to be put back before EndSelectOutput, which then ends the
    // brush selection that was really begun.
    display->selection->selectedKind = OBJ_ANIM;
    EXPECT_EQ(Run(Request(EFFECT_KIND_BRUSH, 2, 0)), ERR_SELECTANIM);
    display->selection->selectedKind = OBJ_BRUSH;
    ASSERT_EQ(EndSelectOutput(state, 1), 0);
    // Drawing into a layer: an effect would draw nowhere.
    display->layersOn = 1;
    const ObjectId one{1, nullptr};
    ASSERT_EQ(AddImageLayer(state, OBJ_BRUSH, &one, 0, 0, 2, 2, 8, 6, nullptr, nullptr, nullptr, nullptr,
                            nullptr, -1, 0, nullptr),
              0);
    ASSERT_EQ(SelectOutput(state, OBJ_LAYER, ObjectId{1, nullptr}, OUTPUT_BRUSH, 0, SELMODE_NORMAL, 0), 0);
    EXPECT_EQ(Run(Request(EFFECT_KIND_BRUSH, 2, 0)), ERR_WRONGUSAGE);
    ASSERT_EQ(EndSelectOutput(state, 1), 0);
    EXPECT_EQ(CountLayers(display->bgpic), 1) << "no layer was added for the refused brush";
    // Drawing onto the shown picture's layers: only an asynchronous effect may join in.
    ASSERT_EQ(SelectBGPicLayers(state, shown_, 1), 0);
    // The same request is sent twice with only the async field changed: the synchronous one is
    // refused, the asynchronous one returns 1 and leaves the layer selection in force.
    EXPECT_EQ(Run(Request(EFFECT_KIND_BRUSH, 2, 0)), ERR_SELECTBG);
    EffectRequest async = Request(EFFECT_KIND_BRUSH, 2, 0);
    async.async = 1;
    EXPECT_EQ(Run(async), 1);
    EXPECT_EQ(display->outputType, OUTPUT_BGPIC) << "the selection stays";
    // The pending effect was started under the selection, so it is dropped before the selection
    // ends and before layers are switched off.
    FreeAllAsyncDraws(state);
    ASSERT_EQ(EndSelectOutput(state, 1), 0);
    display->layersOn = 0;
    // Inside BeginRefresh nothing would reach the display.
    display->refreshBatch = 1;
    EXPECT_EQ(Run(Request(EFFECT_KIND_BRUSH, 2, 0)), ERR_BEGINREFRESH);
    display->refreshBatch = 0;
    EXPECT_EQ(Seen.pieces, 0);
}

TEST_F(FxEngineTest, AnEffectOfTheSelectedObjectEndsTheSelectionAndRuns)
{
    MakeBrush(1, PatternImage(8, 6, 1), OPAQUE);
    MakePicture(5, 0x102030);
    struct Case {
        int kind, outputType, effectKind, target;
    };
    // Here the effect's target is the object selected for output, whichever of its planes is
    // selected. The picture case comes last because it replaces the shown picture, which the check
    // after the loop relies on.
    const Case cases[] = {
        {OBJ_BRUSH, OUTPUT_BRUSH, EFFECT_KIND_BRUSH, 1},
        {OBJ_BRUSH, OUTPUT_MASK, EFFECT_KIND_BRUSH, 1},
        {OBJ_BRUSH, OUTPUT_ALPHA, EFFECT_KIND_BRUSH, 1},
        {OBJ_BGPIC, OUTPUT_BRUSH, EFFECT_KIND_BGPIC, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "output " << c.outputType << " of kind " << c.kind);
        ASSERT_EQ(
            SelectOutput(state, c.kind, ObjectId{c.target, nullptr}, c.outputType, 0, SELMODE_NORMAL, 0), 0);
        Seen = Watched{};
        ASSERT_EQ(Run(Request(c.effectKind, c.target, 0)), 0);
        EXPECT_EQ(display->outputType, OUTPUT_DISPLAY);
        EXPECT_GT(Seen.pieces, 0);
    }
    EXPECT_EQ(display->bgpic->header.id, 5);
}

TEST_F(FxEngineTest, EveryErrorOfTheSetUpLeavesNothingBehind)
{
    MakeBrush(1, PatternImage(8, 6, 1), OPAQUE);
    BGPicRecord *clear = MakePicture(6, 0x445566);
    // The whole picture has the colour that is declared transparent, and a transition to such a
    // picture is refused.
    clear->transparentColor = 0x445566;
    struct Case {
        const char *name;
        EffectRequest request;
        int layers;
        int want;
    };
    EffectRequest negative = Request(EFFECT_KIND_BGPICPART, shown_.id, 0);
    // Request fills in a bare number; the fixture's picture is named by number and handle
    // together, so the target is replaced as a whole.
    negative.target = shown_;
    negative.width = -4, negative.height = 10;
    EffectRequest async = Request(EFFECT_KIND_BGPIC, 6, 0);
    async.async = 1;
    const Case cases[] = {
        {"no such brush", Request(EFFECT_KIND_BRUSH, 9, 0), 0, ERR_FINDBRUSH},
        {"no such picture", Request(EFFECT_KIND_BGPIC, 9, 0), 0, ERR_FINDBGPIC},
        {"no such text object", Request(EFFECT_KIND_TEXTOBJECT, 9, 0), 0, ERR_FINDTEXTOBJECT},
        {"id above 139", Request(EFFECT_KIND_BRUSH, 1, 141), 0, ERR_WRONGUSAGE},
        {"negative id", Request(EFFECT_KIND_BRUSH, 1, -5), 0, ERR_WRONGUSAGE},
        {"transparent picture", Request(EFFECT_KIND_BGPIC, 6, 0), 0, ERR_WRONGUSAGE},
        {"asynchronous picture", async, 0, ERR_WRONGUSAGE},
        {"negative part", negative, 0, ERR_WRONGUSAGE},
        {"layer without layers", Request(EFFECT_KIND_LAYER, 1, 0), 0, ERR_NOLAYERS},
        {"hiding without layers", Request(EFFECT_KIND_HIDELAYER, 1, 0), 0, ERR_NOLAYERS},
        {"layer out of range", Request(EFFECT_KIND_REMOVELAYER, 3, 0), 1, ERR_LAYERRANGE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The last case turns layers on although the picture has none, so that layer 3 fails the
        // range check and not the earlier check for layers being on.
        display->layersOn = c.layers;
        EXPECT_EQ(Run(c.request), c.want);
        // The shown picture must still be the fixture's: a picture request that fails may not have
        // switched to its target already.
        EXPECT_EQ(display->bgpic, bgpic);
        EXPECT_EQ(Brush(1)->lockCount, 0);
        EXPECT_EQ(TransitionRunning, 0);
        EXPECT_EQ(Seen.pieces, 0);
    }
}

TEST_F(FxEngineTest, SynchronousEffectsWaitOneVerticalBlankPerStep)
{
    MakeBrush(1, PatternImage(40, 30, 1), OPAQUE);
    MakePicture(5, 0x804020);
    struct Case {
        int kind, target, effect, speed;
    };
    const Case cases[] = {
        {EFFECT_KIND_BRUSH, 1, 0, EFFECT_NORMALSPEED},
        {EFFECT_KIND_BRUSH, 1, 7, EFFECT_SLOWSPEED},
        {EFFECT_KIND_BRUSH, 1, 3, 1},
        {EFFECT_KIND_BGPIC, 5, 4, EFFECT_FASTSPEED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "effect " << c.effect << " speed " << c.speed);
        // The fixture's clock moves on a second per reading, so the limiter never sleeps and reads
        // it once per wait. The count therefore equals the number of vertical blanks waited for,
        // provided it starts from zero in each case.
        ClockReadings = 0;
        Seen = Watched{};
        ASSERT_EQ(Run(Request(c.kind, c.target, c.effect, c.speed)), 0);
        // Rules out a run of a single step, for which the comparison of waits with steps would
        // prove little.
        EXPECT_GT(Seen.count, 1);
        EXPECT_EQ(ClockReadings, Seen.count);
    }
}

TEST_F(FxEngineTest, ABrushRunsOnlyObjectEffectsAndAPictureKeepsItsId)
{
    MakeBrush(1, PatternImage(6, 5, 1), OPAQUE);
    MakePicture(5, 0x804020);
    MakePicture(6, 0x208040);
    // Effect 78 works on whole pictures only, so the brush run falls back to effect 0, while the
    // picture run below keeps 78.
    ASSERT_EQ(Run(Request(EFFECT_KIND_BRUSH, 1, 78)), 0); // PUSHLEFT
    EXPECT_EQ(Seen.effects, std::set<int>{0});
    Seen = Watched{};
    ASSERT_EQ(Run(Request(EFFECT_KIND_BGPIC, 5, 78)), 0);
    EXPECT_EQ(Seen.effects, std::set<int>{78});
    // Random ids, asked for both ways, never 113; a brush gets only object effects.
    for (int i = 0; i < 60; i++) {
        Seen = Watched{};
        // Odd passes ask with EFFECT_RANDOM and even ones with EFFECT_NO_CONSTANT, which gives 30
        // runs each way. Both mean that the engine picks the effect.
        ASSERT_EQ(Run(Request(EFFECT_KIND_BRUSH, 1, i % 2 ? EFFECT_RANDOM : EFFECT_NO_CONSTANT)), 0);
        // The observer collects the id from each piece, so a single entry shows that the id is
        // decided once and stays the same through the run.
        ASSERT_EQ(Seen.effects.size(), 1u);
        const int id = *Seen.effects.begin();
        EXPECT_NE(id, EFFECT_NO_CONSTANT);
        EXPECT_TRUE(IsObjectEffect(id)) << id;
    }
}

// With the call trace on (DEBUGOUTPUT), an effect that the script asked for and that the
// engine replaces by effect 0 is named on the console; nothing is printed where the effect
// runs as asked, nor with the trace off.
TEST_F(FxEngineTest, TheCallTraceNamesAnEffectReplacedByTheFirst)
{
    MakeBrush(1, PatternImage(6, 5, 1), OPAQUE);
    MakePicture(5, 0x804020);
    const std::string replaced = "Now using effect 0 instead of effect ";
    struct Case {
        const char *what;
        int kind, target, effect;
        bool trace, layers;
        std::string printed;
        int runs; // the effect the renderers run
    } cases[] = {
        {"brush", EFFECT_KIND_BRUSH, 1, 78, true, false,
         replaced + "78, which works only on background pictures\n", 0},
        {"brush, trace off", EFFECT_KIND_BRUSH, 1, 78, false, false, "", 0},
        {"brush, object effect", EFFECT_KIND_BRUSH, 1, 7, true, false, "", 7},
        {"picture part", EFFECT_KIND_BGPICPART, 5, 133, true, false,
         replaced + "133, which works only on background pictures\n", 0},
        {"picture", EFFECT_KIND_BGPIC, 5, 78, true, false, "", 78},
        {"layer", EFFECT_KIND_LAYER, 1, 120, true, true,
         replaced + "120, which works only on background pictures (or with bgpicemu)\n", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A layer effect needs a layer to work on. Running a brush effect with layers on adds one;
        // this happens before the trace and the capture start, so the preparation adds nothing to
        // the compared text.
        if (c.layers && !display->layersOn) {
            display->layersOn = 1;
            ASSERT_EQ(Run(Request(EFFECT_KIND_BRUSH, 1, 0)), 0);
            ASSERT_EQ(CountLayers(display->bgpic), 1);
        }
        EffectRequest request = Request(c.kind, c.target, c.effect, EFFECT_FASTSPEED);
        if (c.kind == EFFECT_KIND_BGPICPART) request.width = 20, request.height = 12;
        SetDebugOutput(c.trace);
        Seen = Watched{};
        testing::internal::CaptureStdout();
        const int result = Run(request);
        // Text still waiting in the stdio buffer would be missing from the captured string, so it
        // is flushed before the capture ends.
        std::fflush(stdout);
        const std::string printed = testing::internal::GetCapturedStdout();
        // The trace is switched off and the capture closed before the result is asserted, so a
        // failing run cannot leave either one active for later tests.
        SetDebugOutput(0);
        ASSERT_EQ(result, 0);
        EXPECT_EQ(printed, c.printed);
        EXPECT_EQ(Seen.effects, std::set<int>{c.runs});
    }
}

TEST_F(FxEngineTest, APictureTransitionEndsWithTheNewPictureEverywhere)
{
    // HSTRIPES, a gate that needs the old picture, a cross-fade and a dissolve.
    for (int effect : {0, 74, 115, 139}) {
        SCOPED_TRACE(testing::Message() << "effect " << effect);
        // Gives each effect a picture of its own, such as 84 for effect 74. Colour 0 makes
        // MakePicture draw a pattern seeded with that number, so a piece drawn in the wrong place
        // changes the comparison, which a flat colour would hide.
        const int number = 10 + effect;
        MakePicture(number, 0);
        Seen = Watched{};
        // The speed is the largest 32-bit signed value, and even at this extreme the run has to
        // finish with the complete picture.
        ASSERT_EQ(Run(Request(EFFECT_KIND_BGPIC, number, effect, 2147483647)), 0);
        EXPECT_EQ(TransitionRunning, 0);
        // Seen gathered the flag while pieces were being drawn, so together with the check above
        // it shows the flag raised during the run and lowered afterwards.
        EXPECT_EQ(Seen.transitionRunning, 1);
        ASSERT_EQ(display->bgpic->header.id, number);
        BitMap *picture = display->bgpic->displayBitMap;
        const std::vector<uint32_t> want = layertest::Pixels(picture, kWidth, kHeight);
        EXPECT_EQ(Shown(), want);
        // The picture switch leaves the old look in both buffers, so the run itself has to bring
        // them up to date along with the window. A stale buffer would bring old pixels back at a
        // later redraw.
        EXPECT_EQ(layertest::Pixels(display->backgroundBitMap, kWidth, kHeight), want);
        EXPECT_EQ(layertest::Pixels(display->compositionBitMap, kWidth, kHeight), want);
    }
}

TEST_F(FxEngineTest, APictureTransitionStoppedEarlyStillShowsTheNewPicture)
{
    MakePicture(5, 0x00FF00);
    stoptest::SetAbortFlag(1);
    const int result = Run(Request(EFFECT_KIND_BGPIC, 5, 0));
    // Cleared before the first assertion, because an assertion that ends the test early would
    // otherwise leave the stop request set for the tests after it.
    stoptest::SetAbortFlag(0);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(Seen.pieces, 0) << "a quit request comes before the first step";
    // No renderer drew a piece, so these pixels can only come from the way the run ends: it
    // completes the picture even when the steps are skipped.
    EXPECT_EQ(Shown(), Filled(kWidth, kHeight, 0x00FF00));
    EXPECT_EQ(layertest::Pixels(display->backgroundBitMap, kWidth, kHeight),
              Filled(kWidth, kHeight, 0x00FF00));
    EXPECT_EQ(layertest::Pixels(display->compositionBitMap, kWidth, kHeight),
              Filled(kWidth, kHeight, 0x00FF00));
}

// The planes of a text object as an image whose alpha is its coverage.
Image TextObjectImage(TextObject *object)
{
    Image image{object->width, object->height, {}};
    BitMapLock lock{};
    // If the pixels can't be locked, the image comes back with its size but no pixels.
    if (!LockBitMapPixels(object->bitmap, BMLOCK_READ, &lock)) return image;
    // An alpha channel takes precedence over a mask, and an object with neither counts as fully
    // covered, with 255 at each pixel.
    const auto *alpha =
        object->alpha ? reinterpret_cast<const uint8_t *>(QueryBitMapAttr(object->alpha, BMATTR_ALPHA_DATA))
                      : nullptr;
    const auto *mask =
        object->mask ? reinterpret_cast<const uint8_t *>(QueryBitMapAttr(object->mask, BMATTR_MASK_DATA))
                     : nullptr;
    // Rows are stepped by the plane's own bytes per row and not by the width, since a row may be
    // longer than its visible pixels.
    const int64_t alphaRow = alpha ? int64_t(QueryBitMapAttr(object->alpha, BMATTR_ALPHA_BPR)) : 0;
    const int64_t maskRow = mask ? int64_t(QueryBitMapAttr(object->mask, BMATTR_MASK_BPR)) : 0;
    for (int y = 0; y < image.height; y++)
        for (int x = 0; x < image.width; x++) {
            uint32_t cover = 255;
            if (alpha)
                cover = alpha[y * alphaRow + x];
            else if (mask)
                cover = (mask[y * maskRow + (x >> 3)] >> (7 - (x & 7)) & 1) * 255;
            // Coverage goes into the top byte above the RGB value. A mask holds eight pixels per
            // byte with the leftmost in the highest bit: for x = 10 it is byte 1, shifted right by
            // 5, and the bit becomes 0 or 255.
            image.argb.push_back(cover << 24 | (ReadLockedPixelRGB(&lock, x, y) & 0xFFFFFF));
        }
    UnlockBitMapPixels(&lock);
    return image;
}

TEST_F(FxEngineTest, MaskedObjectsAreComposedOverTheBackgroundFirst)
{
    // Clears the alpha where x + y is divisible by 3, for example at (0, 0), (1, 2) and (2, 1), so
    // holes run diagonally through the brush and the background has to show through them.
    Image masked = PatternImage(20, 14, 4);
    for (int y = 0; y < masked.height; y++)
        for (int x = 0; x < masked.width; x++)
            if ((x + y) % 3 == 0) masked.argb[size_t(y) * masked.width + x] &= 0x00FFFFFFu;
    MakeBrush(1, masked, MASK);
    // The alpha rises from left to right by x * 255 / 15, that is 17 per column: 0 at x = 0, 85 at
    // x = 5 and 255 at x = 15. Transparent, partial and opaque coverage are thus tested in one
    // image.
    Image blended = PatternImage(16, 10, 5);
    for (int y = 0; y < blended.height; y++)
        for (int x = 0; x < blended.width; x++)
            blended.argb[size_t(y) * blended.width + x] =
                (blended.argb[size_t(y) * blended.width + x] & 0xFFFFFF) |
                uint32_t(x * 255 / (blended.width - 1)) << 24;
    MakeBrush(2, blended, ALPHA);
    ASSERT_EQ(Call("CreateTextObject", {4, "Fx"}), 0);
    TextObject *text = nullptr;
    ASSERT_EQ(FindTextObject(state, ObjectId{4, nullptr}, 0, &text), 0);
    struct Case {
        const char *name;
        int kind, id, x, y;
        Image image;
        int atX, atY;
    };
    // Brushes land exactly at the requested point, while a text object's bitmap is shifted by its
    // own offsets, so its expected position is the request plus xOffset and yOffset.
    const Case cases[] = {
        {"masked brush", EFFECT_KIND_BRUSH, 1, 30, 20, masked, 30, 20},
        {"alpha brush", EFFECT_KIND_BRUSH, 2, 3, 40, blended, 3, 40},
        {"text object", EFFECT_KIND_TEXTOBJECT, 4, 60, 5, TextObjectImage(text), 60 + text->xOffset,
         5 + text->yOffset},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Taken anew for each case, because the objects drawn by earlier cases stay on the display
        // and form part of the background.
        const std::vector<uint32_t> before = Shown();
        EffectRequest request = Request(c.kind, c.id, 0);
        request.x = c.x, request.y = c.y;
        ASSERT_EQ(Run(request), 0);
        EXPECT_EQ(Differences(Shown(), Composite(before, c.image, c.atX, c.atY), 1, c.name), 0);
    }
    EXPECT_EQ(Brush(1)->lockCount, 0);
    EXPECT_EQ(text->lockCount, 0);
}

TEST_F(FxEngineTest, APicturePartIsShownWhereAsked)
{
    MakePicture(5, 0);
    BGPicRecord *source = nullptr;
    ASSERT_EQ(GetBGPic(state, ObjectId{5, nullptr}, &source, 0), 0);
    // The expected part is read straight from the source picture, starting at (7, 3). Shown at
    // (50, 40), its first pixel belongs there and its last, source (26, 14), at (69, 51).
    Image part{20, 12, {}};
    for (int y = 0; y < part.height; y++)
        for (int x = 0; x < part.width; x++)
            part.argb.push_back(0xFF000000u | dbtest::PixelOf(source->displayBitMap, 7 + x, 3 + y));
    const std::vector<uint32_t> before = Shown();
    EffectRequest request = Request(EFFECT_KIND_BGPICPART, 5, 7);
    request.partX = 7, request.partY = 3, request.width = 20, request.height = 12;
    request.x = 50, request.y = 40;
    ASSERT_EQ(Run(request), 0);
    EXPECT_EQ(Shown(), Composite(before, part, 50, 40));
    EXPECT_EQ(source->lockCount, 0);
}

TEST_F(FxEngineTest, AnAreaOffThePictureRunsItsStepsAndDrawsNothing)
{
    MakeBrush(1, PatternImage(20, 14, 4), OPAQUE);
    const std::vector<uint32_t> before = Shown();
    EffectRequest request = Request(EFFECT_KIND_BRUSH, 1, 0);
    // The left edge lies five pixels past the right side of the picture, so no part of the brush
    // can be visible.
    request.x = kWidth + 5, request.y = 3;
    ASSERT_EQ(Run(request), 0);
    // The renderer still reports its steps and each is waited for, so an effect out of view takes
    // as long as a visible one.
    EXPECT_GT(Seen.count, 1);
    EXPECT_EQ(ClockReadings, Seen.count);
    EXPECT_EQ(Shown(), before);
}

TEST_F(FxEngineTest, AnEmptyAreaEndsAtOnceWithNothingDrawn)
{
    const std::vector<uint32_t> before = Shown();
    // Every renderer, including those that divide by a side, is kept away from it.
    for (int effect = 0; effect <= EFFECT_LAST_ID; effect++) {
        // This id asks for a random effect, so it would not test a renderer of its own.
        if (effect == EFFECT_NO_CONSTANT) continue;
        // Odd effects get a width of 0 and a height of 9, even ones a width of 7 and a height of
        // 0, so that either side is tested as the empty one.
        const int width = effect % 2 ? 0 : 7;
        ClockReadings = 0;
        EffectRequest request = Request(EFFECT_KIND_BGPICPART, 0, effect);
        request.target = shown_;
        request.width = width, request.height = width ? 0 : 9;
        ASSERT_EQ(Run(request), 0) << "effect " << effect;
        EXPECT_EQ(Seen.pieces, 0) << "effect " << effect;
        EXPECT_EQ(ClockReadings, 0) << "no step for effect " << effect;
        EXPECT_EQ(bgpic->lockCount, 0);
    }
    EXPECT_EQ(Shown(), before);
}

void GrowPicture()
{
    // Runs from the piece observer in the middle of an effect, so the running engine meets a
    // picture width that differs from the one it started with. The tests take the 8 off again
    // afterwards.
    CurrentDisplay->bgpic->displayWidth += 8;
}

TEST_F(FxEngineTest, ASizeChangeRestartsAnObjectEffectAndCutsATransitionShort)
{
    MakeBrush(1, PatternImage(40, 30, 1), OPAQUE);
    MakePicture(5, 0x804020);
    Seen.during = GrowPicture;
    EffectRequest brush = Request(EFFECT_KIND_BRUSH, 1, 0, 1);
    // Run would pass a copy and lose the restart field, which tells the caller to run the effect
    // again.
    ASSERT_EQ(RunTransitionEffect(&brush), 0);
    bgpic->displayWidth -= 8;
    EXPECT_EQ(brush.restart, 1);
    EXPECT_EQ(ClockReadings, 1) << "the effect stops after its first step";
    EXPECT_EQ(Brush(1)->lockCount, 0);

    // The hook fires only while the piece count is zero, so Seen has to be reset before it can
    // fire in a second run.
    Seen = Watched{};
    Seen.during = GrowPicture;
    ClockReadings = 0;
    EffectRequest picture = Request(EFFECT_KIND_BGPIC, 5, 0, 1);
    ASSERT_EQ(RunTransitionEffect(&picture), 0);
    // The switch had already happened when the hook ran, so the width was changed on picture 5 and
    // is put back there, not on the fixture's picture.
    display->bgpic->displayWidth -= 8;
    // Unlike the brush, the transition asks for no second run: the new picture is in place, and
    // the effect just ends after its first step.
    EXPECT_EQ(picture.restart, 0);
    EXPECT_EQ(ClockReadings, 1);
    EXPECT_EQ(display->bgpic->header.id, 5);
    EXPECT_EQ(TransitionRunning, 0);
}

TEST_F(FxEngineTest, WithLayersABrushBecomesAVisibleLayerAndASecondEffectOnItIsRefused)
{
    display->layersOn = 1;
    Image image = PatternImage(24, 16, 1);
    MakeBrush(1, image, OPAQUE);
    const std::vector<uint32_t> before = Shown();
    EffectRequest request = Request(EFFECT_KIND_BRUSH, 1, 0);
    request.x = 10, request.y = 8;
    ASSERT_EQ(Run(request), 0);
    ASSERT_EQ(CountLayers(display->bgpic), 1);
    EXPECT_EQ(FirstLayer(display->bgpic)->hidden, 0);
    EXPECT_EQ(Shown(), Composite(before, image, 10, 8));
    EXPECT_EQ(FirstDifference(), "");

    EffectRequest async = Request(EFFECT_KIND_LAYER, 1, 0);
    async.async = 1;
    ASSERT_EQ(Run(async), 1);
    // The first effect is still pending on this layer, so a second one is turned away until the
    // first is finished or freed.
    EXPECT_EQ(Run(async), ERR_ALREADYASYNC);
    FreeAllAsyncDraws(state);
    EXPECT_EQ(Brush(1)->lockCount, 0);

    // A size change under the effect: the run again adds its own layer.
    Seen = Watched{};
    Seen.during = GrowPicture;
    EffectRequest again = Request(EFFECT_KIND_BRUSH, 1, 0, 1);
    ASSERT_EQ(RunTransitionEffect(&again), 0);
    bgpic->displayWidth -= 8;
    EXPECT_EQ(again.restart, 1);
    // The one layer left is that of the first brush run. The cut run takes its own layer away,
    // since the repeated run would otherwise leave two.
    EXPECT_EQ(CountLayers(display->bgpic), 1) << "the layer added for the cut effect went";
}

TEST_F(FxEngineTest, AnAsynchronousEffectIsAdvancedByItsDrawObject)
{
    MakeBrush(1, PatternImage(24, 16, 1), OPAQUE);
    Image image = PatternImage(24, 16, 1);
    const std::vector<uint32_t> before = Shown();
    EffectRequest request = Request(EFFECT_KIND_BRUSH, 1, 0, 4);
    request.x = 10, request.y = 8, request.async = 1;
    ASSERT_EQ(Run(request), 1);
    // The return value is the number of Lua results, here the draw object that the script uses to
    // advance the effect.
    ASSERT_EQ(lua_gettop(state), 1);
    auto *record = static_cast<AsyncDraw *>(VmToUserdata(state, 1));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(Seen.pieces, 0) << "nothing is drawn before the first frame";
    // The brush stays locked as long as the effect is pending, because later frames still read
    // from it.
    EXPECT_EQ(Brush(1)->lockCount, 1);
    int frames = 0;
    // The limit of 1000 turns an effect that never reports done into a failed comparison instead
    // of an endless loop.
    while (!record->done && frames < 1000) {
        ASSERT_EQ(AsyncDrawNextFrame(state, record, 0), 0);
        frames++;
    }
    EXPECT_EQ(frames, Seen.count);
    EXPECT_EQ(ClockReadings, 0) << "the script paces an asynchronous effect";
    // A last argument of 1 finishes the effect where 0 advances it by a frame; after this call the
    // draw object is out of the list and the brush unlocked.
    ASSERT_EQ(AsyncDrawNextFrame(state, record, 1), 0);
    EXPECT_EQ(AsyncDrawList, nullptr);
    EXPECT_EQ(Brush(1)->lockCount, 0);
    EXPECT_EQ(Shown(), Composite(before, image, 10, 8));
}

TEST_F(FxEngineTest, ACancelledAsynchronousEffectReleasesItsSource)
{
    MakeBrush(1, PatternImage(24, 16, 1), OPAQUE);
    EffectRequest request = Request(EFFECT_KIND_BRUSH, 1, 0, 4);
    request.async = 1;
    ASSERT_EQ(Run(request), 1);
    auto *record = static_cast<AsyncDraw *>(VmToUserdata(state, 1));
    // One frame is drawn first, so the cancellation meets an effect that has begun and holds its
    // lock on the brush.
    ASSERT_EQ(AsyncDrawNextFrame(state, record, 0), 0);
    // The draw object is named by its handle, with 0 in place of a number.
    ASSERT_EQ(RemoveAsyncDraw(state, ObjectId{0, record}, 0), 0);
    EXPECT_EQ(AsyncDrawList, nullptr);
    EXPECT_EQ(Brush(1)->lockCount, 0);
}

} // namespace
} // namespace fxtest
