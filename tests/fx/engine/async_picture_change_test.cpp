// Effects whose picture changes under them: an asynchronous effect is freed when its display
// takes another picture and ends cleanly at its next frame when the picture is resized,
// drawing nothing more either way; a synchronous one whose picture switches during a step
// writes only inside the bitmaps, and the objects an asynchronous effect draws cannot be
// freed under it.
#include "fx/engine/transition_fixture.h"

#include "display/display_commands.h"
#include "fx/commands/transitionfx_commands.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/graphics/graphics_commands.h"
#include "gfx/graphics/safeblt.h"
#include "objects/layer/layer_records.h"
#include "objects/layer/layers_library.h"
#include "support/global_commands.h"
#include "text/draw/draw_commands.h"

#include <functional>
#include <string>

namespace fxtest
{
namespace
{

using libtest::Arg;
using libtest::Fields;

constexpr int kFull = 1, kSmall = 2; // the picture shown first, and a smaller one
constexpr uint32_t kFullColour = 0x102030, kSmallColour = 0x405060;

class AsyncPictureChangeTest : public FxEngineTest
{
  public:
    using FxEngineTest::Call;

  protected:
    void SetUp() override
    {
        FxEngineTest::SetUp();
        ASSERT_EQ(InitTransitionFXLibrary(state), 0);
        ASSERT_EQ(InitLayersLibrary(state), 0);
        ASSERT_EQ(InitDrawLibrary(state), 0);
        static const CommandTableEntry commands[] = {
            {"asyncdrawframe", AsyncDrawFrameCommand},
            {"finishasyncdraw", FinishAsyncDrawCommand},
            {"cancelasyncdraw", CancelAsyncDrawCommand},
            {"changedisplaysize", ChangeDisplaySizeCommand},
        };
        libtest::SetGlobalCommands(state, commands);
    }

    // The scene every case starts from: the full picture shown, a brush and a text object
    // of the display's size, layers as asked.
    void Scene(bool layers)
    {
        FreeAllAsyncDraws(state);
        display->layersOn = 0;
        if (display->bgpic != bgpic) {
            ASSERT_EQ(ShowBGPic(state, shown_, 0, 0, 0, nullptr, nullptr), 0);
        }
        FreeAllLayers(state, bgpic, 1, 0);
        for (int id : {kFull, kSmall})
            FreeBGPicIfUnused(state, ObjectId{id, nullptr}, 0);
        FreeOrphanBGPics(state);
        pictures_.clear();
        MakePicture(kFull, kFullColour);
        MakePicture(kSmall, kSmallColour, kWidth / 2, kHeight / 2);
        ASSERT_EQ(Call("DisplayBGPic", {kFull}), 0);
        MakeBrush(1, outputtest::PatternImage(kWidth, kHeight, 7), OPAQUE);
        ASSERT_EQ(Call("CreateTextObject", {1, "Sphinx of black quartz"}), 0);
        display->layersOn = layers ? 1 : 0;
    }

    void *Handle() { return Type(1) == VM_TLIGHTUSERDATA ? VmToUserdata(state, 1) : nullptr; }

    // One frame of the draw object: -1 while it goes on, 1 when it ended, or the error.
    int Frame(void *handle)
    {
        if (ErrorCode code = Call("AsyncDrawFrame", {Arg::LightArg(handle)})) return code;
        return VmToBoolean(state, 1) ? 1 : -1;
    }

    bool DrawExists(void *handle)
    {
        AsyncDraw *record = nullptr;
        return FindAsyncDraw(ObjectId{0, handle}, &record) == 0;
    }

    // Every pixel of the display's background copy is the colour.
    bool BackgroundIs(uint32_t colour)
    {
        const std::vector<uint32_t> pixels = layertest::Pixels(
            display->backgroundBitMap, display->backgroundBitMap->width, display->backgroundBitMap->height);
        for (uint32_t p : pixels)
            if (p != colour) return false;
        return true;
    }
};

enum class Source { Brush, Text, Part, BrushOnLayer, ShownLayer };
enum class Change { Switch, Resize, SwitchAndFree };

const char *Name(Source s)
{
    switch (s) {
    case Source::Brush:
        return "brush";
    case Source::Text:
        return "text object";
    case Source::Part:
        return "picture part";
    case Source::BrushOnLayer:
        return "brush on a layer";
    case Source::ShownLayer:
        return "shown layer";
    }
    return "";
}

const char *Name(Change c)
{
    switch (c) {
    case Change::Switch:
        return "switched";
    case Change::Resize:
        return "resized";
    case Change::SwitchAndFree:
        return "switched and freed";
    }
    return "";
}

// Every effect id on every kind of source: the picture changes after the first frame. A new
// picture frees the draw object at once, so the old picture can go; a resized one ends it
// within a frame. Nothing is drawn on the new picture.
TEST_F(AsyncPictureChangeTest, AnAsynchronousEffectEndsWhenItsPictureChanges)
{
    const Source sources[] = {Source::Brush, Source::Text, Source::Part, Source::BrushOnLayer,
                              Source::ShownLayer};
    const Change changes[] = {Change::Switch, Change::Resize, Change::SwitchAndFree};
    for (Source source : sources)
        for (Change change : changes)
            for (int effect = 0; effect <= EFFECT_LAST_ID; effect++) {
                if (effect == EFFECT_NO_CONSTANT) continue;
                SCOPED_TRACE(std::string(Name(source)) + ", picture " + Name(change) + ", effect " +
                             std::to_string(effect));
                const bool layers = source == Source::BrushOnLayer || source == Source::ShownLayer;
                Scene(layers);
                if (HasFatalFailure()) return;
                const Arg options = Fields({{"type", effect}, {"async", 1}, {"speed", 4}});
                ErrorCode started = 0;
                switch (source) {
                case Source::Brush:
                case Source::BrushOnLayer:
                    started = Call("DisplayBrushFX", {1, 0, 0, options});
                    break;
                case Source::Text:
                    started = Call("DisplayTextObjectFX", {1, 0, 0, options});
                    break;
                case Source::Part:
                    started = Call("DisplayBGPicPartFX", {kFull, 0, 0, kWidth, kHeight, options});
                    break;
                case Source::ShownLayer:
                    ASSERT_EQ(Call("DisplayBrush", {1, 0, 0}), 0);
                    ASSERT_EQ(Call("HideLayer", {1}), 0);
                    started = Call("ShowLayerFX", {1, options});
                    break;
                }
                ASSERT_EQ(started, 0);
                void *handle = Handle();
                ASSERT_NE(handle, nullptr);
                ASSERT_EQ(Frame(handle), -1);

                ErrorCode refused = 0;
                switch (change) {
                case Change::Switch:
                    ASSERT_EQ(Call("DisplayBGPic", {kSmall}), 0);
                    break;
                case Change::Resize:
                    ASSERT_EQ(Call("ChangeDisplaySize", {kWidth / 2, kHeight / 2}), 0);
                    break;
                case Change::SwitchAndFree:
                    ASSERT_EQ(Call("DisplayBGPic", {kSmall}), 0);
                    refused = Call("FreeBGPic", {kFull});
                    break;
                }
                // The draw, with its layer and its lock on a shown part, went with the switch.
                EXPECT_EQ(refused, 0);
                const bool switched = change != Change::Resize;
                if (switched) {
                    ASSERT_TRUE(BackgroundIs(kSmallColour));
                    EXPECT_FALSE(DrawExists(handle)) << "a new picture frees every asynchronous draw";
                    EXPECT_EQ(Frame(handle), ERR_FINDARRAY);
                } else {
                    int result = Frame(handle);
                    if (result == -1) result = Frame(handle);
                    EXPECT_EQ(result, 1) << "the draw object did not end";
                }
                EXPECT_FALSE(DrawExists(handle));
                if (switched) {
                    EXPECT_TRUE(BackgroundIs(kSmallColour)) << "drawn on the new picture";
                }
            }
}

AsyncPictureChangeTest *SwitchingTest = nullptr;

// The frame clock, read once per vertical-blank wait: the first wait of an effect switches
// the display to the smaller picture, as a handler run between two steps may.
int64_t SwitchingClock()
{
    if (AsyncPictureChangeTest *test = SwitchingTest) {
        SwitchingTest = nullptr;
        test->Call("DisplayBGPic", {kSmall});
    }
    return CountingClock();
}
const FrameClock kSwitchingClock{SwitchingClock, NoDelay};

// A synchronous effect whose picture shrinks between two steps stops and runs again on the
// new picture, for every id.
TEST_F(AsyncPictureChangeTest, ASynchronousEffectRunsAgainOnThePictureThatShrankUnderIt)
{
    SetFrameClock(&kSwitchingClock);
    for (int effect = 0; effect <= EFFECT_LAST_ID; effect++) {
        if (effect == EFFECT_NO_CONSTANT) continue;
        SCOPED_TRACE("effect " + std::to_string(effect));
        Scene(false);
        if (HasFatalFailure()) break;
        SwitchingTest = this;
        EXPECT_EQ(Call("DisplayBrushFX", {1, 0, 0, Fields({{"type", effect}, {"speed", 8}})}), 0);
        EXPECT_EQ(SwitchingTest, nullptr) << "no step waited";
        EXPECT_EQ(display->bgpic->header.id, kSmall);
    }
    SwitchingTest = nullptr;
    SetFrameClock(&kCountingClock);
}

// The pieces of an effect set up on a larger picture, drawn after the display switched to a
// smaller one, are cut to the display's bitmaps: the part that fits is drawn, nothing past.
TEST_F(AsyncPictureChangeTest, PiecesOfAnAreaLargerThanThePictureAreCutToTheDisplaysBitmaps)
{
    Scene(false);
    ASSERT_FALSE(HasFatalFailure());
    int width = 0, height = 0;
    BitMap *brush = GetBrushBitMap(Brush(1), &width, &height);
    ASSERT_EQ(width, kWidth);
    EffectRequest request = Request(EFFECT_KIND_BRUSH, 1, 0);
    request.newBitMap = brush;
    request.width = request.areaWidth = kWidth;
    request.height = request.areaHeight = kHeight;
    request.blitFlags = SAFEBLT_BACKGROUND;
    request.phase = 1;
    const BitMapSpan columns[] = {{0, kWidth / 3}, {kWidth / 3, kWidth / 3}, {2 * (kWidth / 3), kWidth / 3}};
    struct Case {
        const char *name;
        std::function<void(EffectRequest *)> draw;
    };
    const Case cases[] = {
        {"one piece", [](EffectRequest *r) { DrawEffectPiece(r, 0, 0, kWidth, kHeight); }},
        {"columns", [&](EffectRequest *r) { DrawEffectColumns(r, columns, 3, 0, kHeight); }},
        {"the whole picture", [&](EffectRequest *r) { BlitEffectPicture(r, brush, nullptr, nullptr); }},
        {"a filled rectangle",
         [](EffectRequest *r) {
             r->bufferedSteps = 1;
             FillEffectRect(r, 0, 0, kWidth, kHeight, 0xFF000000u, 0);
             r->bufferedSteps = 0;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(ShowBGPic(state, ObjectId{kFull, nullptr}, 0, 0, 0, nullptr, nullptr), 0);
        ASSERT_EQ(ShowBGPic(state, ObjectId{kSmall, nullptr}, 0, 0, 0, nullptr, nullptr), 0);
        BitMap *background = display->backgroundBitMap;
        ASSERT_EQ(background->width, kWidth / 2);
        c.draw(&request);
        EXPECT_FALSE(BackgroundIs(kSmallColour)) << "nothing drawn";
        EXPECT_NE(layertest::Pixels(background, kWidth / 2, kHeight / 2)[0], kSmallColour);
    }
}

// Paths that free or switch what an asynchronous effect draws: each is refused with its
// command's error code (1314, 1372, 1329), or ends the draw first, and the effect's object
// never dangles.
TEST_F(AsyncPictureChangeTest, WhatAnAsynchronousEffectDrawsIsNotFreedUnderIt)
{
    enum Start { BRUSH, TEXT, EMULATED }; // EMULATED: a layer shown drawing into the smaller picture
    struct Case {
        const char *name;
        bool layers;
        std::function<void(AsyncPictureChangeTest *)> change;
        Start start = BRUSH;
    };
    const auto expectCode = [](const char *command, std::vector<Arg> args, ErrorCode want) {
        return [=](AsyncPictureChangeTest *t) { EXPECT_EQ(t->Call(command, args), want) << command; };
    };
    const Case cases[] = {
        {"the brush freed", false, expectCode("FreeBrush", {1}, ERR_LOCKEDOBJ)},
        {"the brush freed with layers", true, expectCode("FreeBrush", {1}, ERR_LOCKEDOBJ)},
        {"the layer removed", true, expectCode("RemoveLayer", {1}, ERR_REMADLAYER)},
        {"the layers freed", true, expectCode("FreeLayers", {}, ERR_REMADLAYER)},
        {"the picture cleared", true, expectCode("Cls", {}, ERR_REMADLAYER)},
        {"layers switched off", true, expectCode("DisableLayers", {}, ERR_LAYERSWITCH)},
        {"layers switched on", false, expectCode("EnableLayers", {}, ERR_LAYERSWITCH)},
        {"the picture freed while shown, then switched", true,
         [](AsyncPictureChangeTest *t) {
             EXPECT_EQ(t->Call("FreeBGPic", {kFull}), 0);
             EXPECT_EQ(t->Call("DisplayBGPic", {kSmall}), 0);
         }},
        {"the picture switched and replaced", true,
         [](AsyncPictureChangeTest *t) {
             // The switch frees the draw, which held the old picture's layer.
             EXPECT_EQ(t->Call("DisplayBGPic", {kSmall}), 0);
             EXPECT_EQ(t->Call("CreateBGPic", {kFull, 8, 8}), 0);
         }},
        {"the text object freed", false, expectCode("FreeTextObject", {1}, ERR_LOCKEDOBJ), TEXT},
        {"the emulated picture freed", true, expectCode("FreeBGPic", {kSmall}, ERR_REMADLAYER), EMULATED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Scene(c.layers);
        if (HasFatalFailure()) return;
        if (c.start == TEXT) {
            ASSERT_EQ(Call("DisplayTextObjectFX", {1, 0, 0, Fields({{"type", 115}, {"async", 1}})}), 0);
        } else if (c.start == EMULATED) {
            ASSERT_EQ(Call("DisplayBrush", {1, 0, 0}), 0);
            ASSERT_EQ(Call("HideLayer", {1}), 0);
            ASSERT_EQ(Call("ShowLayerFX",
                           {1, Fields({{"type", 115}, {"async", 1}, {"bgpicemu", 1}, {"bgpic", kSmall}})}),
                      0);
        } else {
            ASSERT_EQ(Call("DisplayBrushFX", {1, 0, 0, Fields({{"type", 115}, {"async", 1}})}), 0);
        }
        void *handle = Handle();
        ASSERT_NE(handle, nullptr);
        ASSERT_EQ(Frame(handle), -1);
        c.change(this);
        // Whatever went, the draw ends cleanly or goes on to its end.
        int result = -1;
        for (int guard = 0; guard < 100 && result == -1 && DrawExists(handle); guard++)
            result = Frame(handle);
        EXPECT_TRUE(result == 1 || !DrawExists(handle)) << result;
    }
}

// Cancelling or finishing a draw object twice answers that its handle names nothing.
TEST_F(AsyncPictureChangeTest, ADrawObjectEndsOnce)
{
    for (const char *end : {"CancelAsyncDraw", "FinishAsyncDraw"})
        for (bool layers : {false, true}) {
            SCOPED_TRACE(std::string(end) + (layers ? " with layers" : ""));
            Scene(layers);
            if (HasFatalFailure()) return;
            ASSERT_EQ(Call("DisplayBrushFX", {1, 0, 0, Fields({{"type", 115}, {"async", 1}})}), 0);
            void *handle = Handle();
            ASSERT_EQ(Frame(handle), -1);
            EXPECT_EQ(Call(end, {Arg::LightArg(handle)}), 0);
            EXPECT_EQ(Call(end, {Arg::LightArg(handle)}), ERR_FINDARRAY);
            EXPECT_EQ(Frame(handle), ERR_FINDARRAY);
        }
}

} // namespace
} // namespace fxtest
