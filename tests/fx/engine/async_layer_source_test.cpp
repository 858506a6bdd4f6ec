// The object an effect draws through a layer: while an asynchronous effect shows, hides or
// removes a layer, the brush, anim, text object or picture that the layer shows is locked,
// so that the commands that would replace or free its planes answer 1314 and the effect
// never reads planes freed under it; the lock follows a replaced layer and ends with the
// effect, however the effect ends.
#include "fx/engine/transition_fixture.h"

#include "fx/commands/transitionfx_commands.h"
#include "media/anim/anim_commands.h"
#include "media/anim/anim_object.h"
#include "media/media.h"
#include "objects/layer/layer_records.h"
#include "objects/layer/layers_library.h"
#include "support/global_commands.h"

#include <string>
#include <vector>

namespace fxtest
{
namespace
{

using libtest::Arg;
using libtest::Fields;

// The fixture display's size.
constexpr int kW = 96, kH = 64;
constexpr int kBrush = 1, kOtherBrush = 3, kText = 1, kAnim = 2, kPart = 2, kOtherPicture = 3;

class AsyncLayerSourceTest : public FxEngineTest
{
  public:
    using FxEngineTest::Call;

  protected:
    void SetUp() override
    {
        FxEngineTest::SetUp();
        ASSERT_EQ(InitTransitionFXLibrary(state), 0);
        ASSERT_EQ(InitLayersLibrary(state), 0);
        ASSERT_EQ(InitAnimLibrary(state), 0);
        static const CommandTableEntry commands[] = {
            {"asyncdrawframe", AsyncDrawFrameCommand},
            {"finishasyncdraw", FinishAsyncDrawCommand},
            {"cancelasyncdraw", CancelAsyncDrawCommand},
        };
        libtest::SetGlobalCommands(state, commands);
        MakePicture(kOtherPicture, 0x204060);
    }
    void TearDown() override
    {
        FreeAllAsyncDraws(state);
        FreeAllLayers(state, bgpic, 1, 0);
        AnimCleanup(state);
        FxEngineTest::TearDown();
    }

    // Layers on, no layer, and a fresh brush, text object, picture and anim (cut from the brush).
    void Scene()
    {
        FreeAllAsyncDraws(state);
        display->layersOn = 0;
        if (display->bgpic != bgpic) {
            ASSERT_EQ(ShowBGPic(state, shown_, 0, 0, 0, nullptr, nullptr), 0);
        }
        FreeAllLayers(state, bgpic, 1, 0);
        for (const char *free : {"FreeBrush", "FreeTextObject", "FreeAnim"})
            Call(free, {1});
        Call("FreeBrush", {kOtherBrush});
        Call("FreeAnim", {kAnim});
        Call("FreeBGPic", {kPart});
        FreeOrphanObjects(state, 31);
        MakePicture(kPart, 0);
        display->layersOn = 1;
        MakeBrush(kBrush, PatternImage(kWidth, kHeight, 5), OPAQUE);
        MakeBrush(kOtherBrush, PatternImage(kWidth / 2, kHeight / 2, 9), OPAQUE);
        ASSERT_EQ(Call("CreateTextObject", {kText, "Sphinx of black quartz"}), 0);
        ASSERT_EQ(Call("CreateAnim", {kAnim, kBrush, kWidth / 4, kHeight / 4, 4, 4}), 0);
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
    // Frames until the draw ends: whether it did.
    bool RunToEnd(void *handle)
    {
        int result = -1;
        for (int guard = 0; guard < 5000 && result == -1 && DrawExists(handle); guard++)
            result = Frame(handle);
        return result == 1 || !DrawExists(handle);
    }
};

// How the layer is made, and the object it shows.
struct ShownBy {
    const char *name;
    const char *command;
    std::vector<Arg> args;
};

// A command that would replace, change or free the planes of the shown object.
struct Change {
    const char *shown; // the ShownBy it applies to
    const char *command;
    std::vector<Arg> args;
};

const ShownBy kShown[] = {
    {"brush", "DisplayBrush", {kBrush, 0, 0}},
    {"brush part", "DisplayBrushPart", {kBrush, 8, 4, 0, 0, 40, 30}},
    {"text object", "DisplayTextObject", {kText, 0, 0}},
    {"anim", "DisplayAnimFrame", {kAnim, 0, 0, 2}},
    {"picture part", "DisplayBGPicPart", {kPart, 8, 4, 40, 30, 0, 0}},
};

const Change kChanges[] = {
    {"brush", "ScaleBrush", {kBrush, kW / 2, kH / 2}},
    {"brush", "RotateBrush", {kBrush, 45}},
    {"brush", "CropBrush", {kBrush, 0, 0, 16, 16}},
    {"brush", "FlipBrush", {kBrush, 1}},
    {"brush", "TransformBrush", {kBrush, 2, 0, 0, 2}},
    {"brush", "TrimBrush", {kBrush}},
    {"brush", "SetBrushTransparency", {kBrush, 0}},
    {"brush", "InvertBrush", {kBrush}},
    {"brush", "PixelateBrush", {kBrush, 4}},
    {"brush", "FreeBrush", {kBrush}},
    {"brush", "CreateBrush", {kBrush, 8, 8, 0xFF0000}},
    {"brush part", "ScaleBrush", {kBrush, kW / 2, kH / 2}},
    {"brush part", "CropBrush", {kBrush, 0, 0, 16, 16}},
    {"brush part", "FreeBrush", {kBrush}},
    {"text object", "ScaleTextObject", {kText, 300, 40}},
    {"text object", "RotateTextObject", {kText, 90}},
    {"text object", "FreeTextObject", {kText}},
    {"text object", "CreateTextObject", {kText, "Waltz, nymph"}},
    {"anim", "ScaleAnim", {kAnim, 10, 10}},
    {"anim", "ModifyAnimFrames", {kAnim, -3}},
    {"anim", "ModifyAnimFrames", {kAnim, 2, 1}},
    {"anim", "FreeAnim", {kAnim}},
    {"anim", "CreateAnim", {kAnim, kBrush, 8, 8, 2, 2}},
    {"picture part", "ScaleBGPic", {kPart, kW / 2, kH / 2}},
    {"picture part", "FreeBGPic", {kPart}},
    {"picture part", "CreateBGPic", {kPart, 8, 8, 0x00FF00}},
};

const char *const kStarts[] = {"ShowLayerFX", "HideLayerFX", "RemoveLayerFX"};
const int kEffects[] = {EFFECT_HSTRIPES, EFFECT_REVEALLEFT, 115};

// Every object kind x every command that replaces, changes or frees its planes, under an
// asynchronous effect that shows, hides or removes its layer: the command answers 1314,
// the effect runs to its end, and then the command goes through.
TEST_F(AsyncLayerSourceTest, ACommandCannotChangeWhatAnAsynchronousLayerEffectDraws)
{
    for (const Change &change : kChanges)
        for (const char *start : kStarts)
            for (int effect : kEffects) {
                const ShownBy *shown = nullptr; // the layer the change applies to
                for (const ShownBy &s : kShown)
                    if (std::string(s.name) == change.shown) shown = &s;
                ASSERT_NE(shown, nullptr);
                SCOPED_TRACE(std::string(shown->name) + " layer, " + start + " effect " +
                             std::to_string(effect) + ", " + change.command);
                Scene();
                if (HasFatalFailure()) return;
                ASSERT_EQ(Call(shown->command, shown->args), 0);
                ASSERT_EQ(CountLayers(bgpic), 1);
                if (std::string(start) == "ShowLayerFX") {
                    ASSERT_EQ(Call("HideLayer", {1}), 0);
                }
                ASSERT_EQ(Call(start, {1, Fields({{"type", effect}, {"async", 1}, {"speed", 4}})}), 0);
                void *handle = Handle();
                ASSERT_NE(handle, nullptr);
                ASSERT_EQ(Frame(handle), -1);
                EXPECT_EQ(Call(change.command, change.args), ERR_LOCKEDOBJ);
                EXPECT_TRUE(RunToEnd(handle)) << "the draw did not end";
                // The lock went with the effect.
                EXPECT_EQ(Call(change.command, change.args), 0);
            }
}

// However the effect ends, the lock goes with it, also when its layer was replaced by one
// that shows another object (the lock moves there) and when the object was freed by the
// script before the effect began (the layer showed it detached, and its last use frees it).
TEST_F(AsyncLayerSourceTest, TheLockFollowsAReplacedLayerAndEndsWithTheEffect)
{
    enum End { FINISHED, CANCELLED, SWITCHED, ALL_FREED, REPLACED, REPLACED_AND_FINISHED };
    struct Case {
        const char *name;
        End end;
    };
    const Case cases[] = {
        {"finished", FINISHED},         {"cancelled", CANCELLED},
        {"picture switched", SWITCHED}, {"every draw freed (display library closed)", ALL_FREED},
        {"layer replaced", REPLACED},   {"layer replaced, then finished", REPLACED_AND_FINISHED},
    };
    for (const Case &c : cases)
        for (const char *start : kStarts)
            for (bool freedFirst : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + ", " + start + (freedFirst ? ", brush freed first" : ""));
                Scene();
                if (HasFatalFailure()) return;
                ASSERT_EQ(Call("DisplayBrush", {kBrush, 0, 0}), 0);
                if (freedFirst) {
                    ASSERT_EQ(Call("FreeBrush", {kBrush}), 0);
                }
                if (std::string(start) == "ShowLayerFX") {
                    ASSERT_EQ(Call("HideLayer", {1}), 0);
                }
                ASSERT_EQ(Call(start, {1, Fields({{"type", EFFECT_REVEALLEFT}, {"async", 1}, {"speed", 4}})}),
                          0);
                void *handle = Handle();
                ASSERT_NE(handle, nullptr);
                ASSERT_EQ(Frame(handle), -1);
                if (!freedFirst) {
                    EXPECT_EQ(Call("ScaleBrush", {kBrush, 20, 20}), ERR_LOCKEDOBJ);
                }
                switch (c.end) {
                case FINISHED:
                    EXPECT_TRUE(RunToEnd(handle));
                    break;
                case CANCELLED:
                    EXPECT_EQ(Call("CancelAsyncDraw", {Arg::LightArg(handle)}), 0);
                    break;
                case SWITCHED:
                    EXPECT_EQ(Call("DisplayBGPic", {kOtherPicture}), 0);
                    break;
                case ALL_FREED:
                    FreeAllAsyncDraws(state);
                    break;
                case REPLACED:
                case REPLACED_AND_FINISHED:
                    ASSERT_EQ(Call("SetLayerStyle", {1, Fields({{"id", kOtherBrush}})}), 0);
                    // The new layer's brush is held now, the old one no longer.
                    EXPECT_EQ(Call("ScaleBrush", {kOtherBrush, 20, 20}), ERR_LOCKEDOBJ);
                    if (!freedFirst) {
                        EXPECT_EQ(Call("ScaleBrush", {kBrush, 20, 20}), 0);
                    }
                    if (c.end == REPLACED_AND_FINISHED) {
                        EXPECT_TRUE(RunToEnd(handle));
                    } else {
                        EXPECT_EQ(Call("CancelAsyncDraw", {Arg::LightArg(handle)}), 0);
                    }
                    EXPECT_EQ(Call("ScaleBrush", {kOtherBrush, 20, 20}), 0);
                    break;
                }
                EXPECT_FALSE(DrawExists(handle));
                if (!freedFirst) {
                    EXPECT_EQ(Call("ScaleBrush", {kBrush, 24, 24}), 0);
                    EXPECT_EQ(Call("FreeBrush", {kBrush}), 0);
                }
            }
}

// A layer restyled under the effect (scaled, rotated, cut to a part, or an anim layer set to
// another frame) is rebuilt as a new record: the effect follows it, its object stays locked
// until the effect ends, and nothing is read after it was freed.
TEST_F(AsyncLayerSourceTest, ALayerRestyledUnderTheEffectKeepsItsObjectLocked)
{
    struct Case {
        const char *name;
        bool anim;
        Arg style;
    };
    const Case cases[] = {
        {"scaled", false, Fields({{"scalex", 2}})},
        {"rotated", false, Fields({{"rotate", 30}})},
        {"cut to a part", false, Fields({{"partx", 4}, {"party", 4}, {"partwidth", 20}, {"partheight", 20}})},
        {"anim frame", true, Fields({{"frame", 3}})},
    };
    for (const Case &c : cases)
        for (const char *start : kStarts) {
            SCOPED_TRACE(std::string(c.name) + ", " + start);
            Scene();
            if (HasFatalFailure()) return;
            ASSERT_EQ(c.anim ? Call("DisplayAnimFrame", {kAnim, 0, 0, 2})
                             : Call("DisplayBrush", {kBrush, 0, 0}),
                      0);
            if (std::string(start) == "ShowLayerFX") {
                ASSERT_EQ(Call("HideLayer", {1}), 0);
            }
            ASSERT_EQ(Call(start, {1, Fields({{"type", EFFECT_HSTRIPES}, {"async", 1}, {"speed", 4}})}), 0);
            void *handle = Handle();
            ASSERT_NE(handle, nullptr);
            ASSERT_EQ(Frame(handle), -1);
            EXPECT_EQ(Call("SetLayerStyle", {1, c.style}), 0);
            const char *scale = c.anim ? "ScaleAnim" : "ScaleBrush";
            const int id = c.anim ? kAnim : kBrush;
            EXPECT_EQ(Call(scale, {id, 10, 10}), ERR_LOCKEDOBJ);
            EXPECT_TRUE(RunToEnd(handle));
            EXPECT_EQ(Call(scale, {id, 10, 10}), 0);
        }
}

} // namespace
} // namespace fxtest
