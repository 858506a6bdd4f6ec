// Commands that give an object a new size. While something plays the object (a video on its
// threads, an anim played asynchronously, a layer under an asynchronous effect, a brush under
// an asynchronous move), a size no picture may have, or memory that runs out, is refused
// with an error and the object plays on at its old size. Both sides KEEPASPRAT is no size at
// all: every scaling command refuses it and changes nothing.
#include "fx/engine/transition_fixture.h"

#include "common/memory.h"
#include "display/adapter/display_routing.h"
#include "display/display_commands.h"
#include "fx/commands/transitionfx_commands.h"
#include "gfx/graphics/graphics_commands.h"
#include "kernel/registry/object_types.h"
#include "media/anim/anim_commands.h"
#include "media/anim/anim_object.h"
#include "media/media.h"
#include "media/video/video_commands.h"
#include "media/video/video_engine.h"
#include "media/video/video_objects.h"
#include "media/video/video_playback.h"
#include "objects/image_objects.h"
#include "objects/layer/layer_records.h"
#include "objects/layer/layers_library.h"
#include "objects/move/move_object.h"
#include "objects/move/moveobject_commands.h"
#include "objects/sprite/sprite_commands.h"
#include "objects/sprite/sprites.h"
#include "platform/threads.h"
#include "platform/time_console.h"
#include "support/global_commands.h"

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace
{

using libtest::Arg;
using libtest::Fields;
using outputtest::PatternImage;

class ResizeCommandsTest : public fxtest::FxEngineTest
{
  protected:
    void SetUp() override
    {
        FxEngineTest::SetUp();
        display->frameLock = OsCreateMutex();
        ASSERT_NE(display->frameLock, nullptr);
        ASSERT_EQ(InitTransitionFXLibrary(state), 0);
        ASSERT_EQ(InitLayersLibrary(state), 0);
        ASSERT_EQ(InitAnimLibrary(state), 0);
        ASSERT_EQ(InitMoveObjectLibrary(state), 0);
        ASSERT_EQ(InitVideoLibrary(state), 0);
        ASSERT_EQ(InitSpriteLibrary(state), 0);
        static const CommandTableEntry commands[] = {
            {"asyncdrawframe", AsyncDrawFrameCommand},
            {"changedisplaysize", ChangeDisplaySizeCommand},
        };
        libtest::SetGlobalCommands(state, commands);
    }
    void TearDown() override
    {
        MemSetBlockCap(0);
        FreeAllAsyncDraws(state);
        FreeAllLayers(state, bgpic, 1, 0);
        FreeAllSprites(state);
        VideoCleanup(state);
        AnimCleanup(state);
        FreeLayersLibrary(state);
        OsFreeMutex(display->frameLock);
        display->frameLock = nullptr;
        FxEngineTest::TearDown();
    }

    void *Handle() { return Type(1) == VM_TLIGHTUSERDATA ? VmToUserdata(state, 1) : nullptr; }
    // One frame of the draw object: -1 while it goes on, 1 when it ended, or the error.
    int Frame(void *handle)
    {
        if (ErrorCode code = Call("AsyncDrawFrame", {Arg::LightArg(handle)})) return code;
        return VmToBoolean(state, 1) ? 1 : -1;
    }
    double Attribute(int type, int id, int attribute)
    {
        EXPECT_EQ(Call("GetAttribute", {type, id, attribute}), 0);
        return Number(1);
    }
    std::string Clip()
    {
        const std::string clip = Path("clip");
        EXPECT_EQ(
            std::system(("python3 '" + std::string(VX_SOURCE_DIR) + "/tests/media/video/cdxl_make.py' '" +
                         clip + "' 16 8 3 pal 400 0 0 1 size=12000 >/dev/null 2>&1")
                            .c_str()),
            0);
        return clip;
    }
};

// One kind of playing object: how it starts, the command that resizes it, what its size
// is, and whether it goes on playing (a few more frames reach the screen).
struct Kind {
    const char *name;
    std::function<void()> start;
    std::function<ErrorCode(int, int)> resize;
    ErrorCode refusal;
    std::function<std::vector<double>()> size;
    std::function<bool()> playsOn;
};

// A size that cannot be made.
struct Size {
    const char *name;
    int width, height;
    size_t cap; // the largest block memory gives meanwhile, 0 for any
};

// Every kind x a size no picture may have and a size memory cannot give (a megabyte, far
// more than any of them takes to play, and less than a 1024 x 768 picture): the command
// answers its error, the object keeps its size and plays on; afterwards a size that fits
// goes through where the kind takes one.
TEST_F(ResizeCommandsTest, ASizeThatCannotBeMadeLeavesThePlayingObjectAsItWas)
{
    const std::string clip = Clip();
    void *handle = nullptr; // the draw object of the asynchronous kinds
    const auto started = [this, &handle]() {
        handle = Handle();
        ASSERT_NE(handle, nullptr);
        ASSERT_EQ(Frame(handle), -1);
    };
    // The draw object goes on, and the picture composed from the layers changes.
    const auto drawsOn = [this, &handle]() {
        const std::vector<uint32_t> before = FullRedraw();
        for (int frame = 0; frame < 3; frame++)
            if (Frame(handle) != -1) return false;
        return FullRedraw() != before;
    };
    const auto videoPlaysOn = [this]() {
        VideoObject *video = nullptr;
        if (FindVideo(state, ObjectId{1, nullptr}, &video, 0)) return false;
        const int64_t before = GetVideoPlaybackStats(video->handle).presented;
        // Generous for a loaded machine: the clip lasts half a minute.
        for (int waited = 0; waited < 2000; waited++) {
            DrawPendingVideoFrames(state);
            if (GetVideoPlaybackStats(video->handle).presented >= before + 3) return true;
            OsDelay(10);
        }
        return false;
    };
    const auto attributeSize = [this](int type, int id) {
        return [this, type, id]() {
            return std::vector<double>{Attribute(type, id, ATTRWIDTH), Attribute(type, id, ATTRHEIGHT)};
        };
    };
    // The layer's content and the transform it keeps for the next rebuild.
    const auto layerSize = [this]() {
        const vxLayer *layer = GetLayerByIndex(bgpic, 1);
        if (!layer) return std::vector<double>{};
        const TransformTags &tags = layer->transform;
        return std::vector<double>{Attribute(OBJ_LAYER, 1, ATTRWIDTH),
                                   Attribute(OBJ_LAYER, 1, ATTRHEIGHT),
                                   Attribute(OBJ_LAYER, 1, ATTRXPOS),
                                   double(tags.width),
                                   double(tags.height),
                                   tags.matrix.xx,
                                   tags.matrix.yy};
    };
    const auto underEffect = [this, started]() {
        ASSERT_EQ(Call("DisplayBrush", {1, 4, 4}), 0);
        ASSERT_EQ(Call("HideLayer", {1}), 0);
        ASSERT_EQ(Call("ShowLayerFX", {1, Fields({{"type", EFFECT_REVEALLEFT}, {"async", 1}, {"speed", 1}})}),
                  0);
        started();
    };
    const Kind kinds[] = {
        {"video",
         [this, &clip]() {
             ASSERT_EQ(Call("OpenVideo", {1, clip}), 0);
             ASSERT_EQ(Call("PlayVideo", {1, 2, 2}), 0);
         },
         [this](int w, int h) {
             return Call("SetVideoSize", {1, w, h});
         },
         ERR_MEM,
         [this]() {
             VideoObject *video = nullptr;
             if (FindVideo(state, ObjectId{1, nullptr}, &video, 0)) return std::vector<double>{};
             const VideoEngineState *s = video->handle->state;
             return std::vector<double>{double(video->requestedWidth), double(video->requestedHeight),
                                        double(video->displayWidth),   double(video->displayHeight),
                                        double(s->displayWidth),       double(s->displayHeight)};
         },
         videoPlaysOn},
        {"anim played asynchronously",
         [this, started]() {
             ASSERT_EQ(Call("CreateAnim", {2, 1, 8, 8, 4, 4}), 0);
             ASSERT_EQ(
                 Call("PlayAnim", {2, 4, 4, Fields({{"async", 1}, {"speed", SPEED_FAST}, {"times", 0}})}), 0);
             started();
         },
         [this](int w, int h) {
             return Call("ScaleAnim", {2, w, h});
         },
         ERR_LOCKEDOBJ, attributeSize(OBJ_ANIM, 2), drawsOn},
        {"layer under an asynchronous effect, scaled", underEffect,
         [this](int w, int h) {
             return Call("ScaleLayer", {1, w, h});
         },
         ERR_BITMAP, layerSize, drawsOn},
        {"layer under an asynchronous effect, moved and sized", underEffect,
         [this](int w, int h) {
             return Call("SetLayerStyle", {1, Fields({{"x", 20}, {"width", w}, {"height", h}})});
         },
         ERR_BITMAP, layerSize, drawsOn},
        {"layer under an asynchronous effect, given another brush and sized", underEffect,
         [this](int w, int h) {
             return Call("SetLayerStyle", {1, Fields({{"id", 3}, {"width", w}, {"height", h}})});
         },
         ERR_BITMAP, layerSize, drawsOn},
        {"brush under an asynchronous move",
         [this, started]() {
             ASSERT_EQ(Call("MoveBrush", {1, 0, 0, 60, 40, Fields({{"async", 1}, {"speed", 1}})}), 0);
             started();
         },
         [this](int w, int h) {
             return Call("ScaleBrush", {1, w, h});
         },
         ERR_LOCKEDOBJ, attributeSize(OBJ_BRUSH, 1), drawsOn},
    };
    const Size sizes[] = {
        {"no picture may be that big", 1000000, 1000000, 0},
        {"memory runs out", 1024, 768, size_t{1} << 20},
    };
    for (const Kind &kind : kinds)
        for (const Size &size : sizes) {
            SCOPED_TRACE(std::string(kind.name) + ", " + size.name);
            FreeAllAsyncDraws(state);
            FreeAllLayers(state, bgpic, 1, 0);
            Call("CloseVideo", {1});
            Call("FreeAnim", {2});
            Call("FreeBrush", {1});
            Call("FreeBrush", {3});
            FreeOrphanObjects(state, 31);
            MakeBrush(1, PatternImage(32, 16, 5), OPAQUE);
            MakeBrush(3, PatternImage(32, 16, 9), OPAQUE);
            display->layersOn = 1;
            kind.start();
            if (HasFatalFailure()) return;
            const std::vector<double> before = kind.size();
            MemSetBlockCap(size.cap);
            const ErrorCode code = kind.resize(size.width, size.height);
            MemSetBlockCap(0);
            EXPECT_EQ(code, kind.refusal);
            EXPECT_EQ(kind.size(), before);
            EXPECT_TRUE(kind.playsOn()) << "it stopped playing";
            // A size that fits, where the kind is not held by what plays it.
            const bool held = kind.refusal == ERR_LOCKEDOBJ;
            EXPECT_EQ(kind.resize(48, 24), held ? ERR_LOCKEDOBJ : 0);
            EXPECT_EQ(kind.size() == before, held);
            EXPECT_TRUE(kind.playsOn()) << "it stopped playing at the new size";
        }
}

// Each scaling command with KEEPASPRAT for both sides: 1055, and the object keeps its size.
TEST_F(ResizeCommandsTest, BothSidesFromTheOtherIsRefusedByEveryScalingCommand)
{
    constexpr int kKeep = 100000; // KEEPASPRAT
    MakeBrush(1, PatternImage(32, 16, 5), OPAQUE);
    MakePicture(5, 0x336699, 40, 20);
    ASSERT_EQ(Call("CreateAnim", {2, 1, 8, 8, 4, 4}), 0);
    ASSERT_EQ(Call("CreateSprite", {1, OBJ_BRUSH, 1, 8, 8, 2, 2}), 0);
    ASSERT_EQ(Call("CreateTextObject", {1, "Sphinx of black quartz"}), 0);
    ASSERT_EQ(Call("OpenVideo", {1, Clip()}), 0);
    const auto attributes = [this](int type, int id) {
        return [this, type, id] {
            return std::vector<double>{Attribute(type, id, ATTRWIDTH), Attribute(type, id, ATTRHEIGHT)};
        };
    };
    struct Case {
        const char *command;
        std::vector<Arg> args;
        std::function<std::vector<double>()> size;
    };
    const Case cases[] = {
        {"ScaleBrush", {1, kKeep, kKeep}, attributes(OBJ_BRUSH, 1)},
        {"ScaleAnim", {2, kKeep, kKeep}, attributes(OBJ_ANIM, 2)},
        {"ScaleBGPic", {5, kKeep, kKeep}, attributes(OBJ_BGPIC, 5)},
        {"ScaleSprite", {1, kKeep, kKeep}, attributes(OBJ_SPRITE, 1)},
        {"ScaleTextObject", {1, kKeep, kKeep}, attributes(OBJ_TEXTOBJECT, 1)},
        {"ChangeDisplaySize",
         {kKeep, kKeep},
         [this] {
             return std::vector<double>{double(display->width), double(display->height)};
         }},
        {"SetVideoSize",
         {1, kKeep, kKeep},
         [this] {
             VideoObject *video = nullptr;
             if (FindVideo(state, ObjectId{1, nullptr}, &video, 0)) return std::vector<double>{};
             return std::vector<double>{double(video->requestedWidth), double(video->requestedHeight)};
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        const std::vector<double> before = c.size();
        ASSERT_FALSE(before.empty());
        EXPECT_EQ(Call(c.command, c.args), ERR_WRONGUSAGE);
        EXPECT_EQ(c.size(), before);
    }
    // The video starts at the size it kept.
    ASSERT_EQ(Call("PlayVideo", {1, 0, 0}), 0);
    VideoObject *video = nullptr;
    ASSERT_EQ(FindVideo(state, ObjectId{1, nullptr}, &video, 0), 0);
    EXPECT_EQ(video->handle->state->displayWidth, 16);
    ASSERT_EQ(Call("CloseVideo", {1}), 0);
}

} // namespace
