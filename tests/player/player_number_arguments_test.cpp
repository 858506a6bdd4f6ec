// A number that is no finite number (NaN, an infinity) where a command takes an angle, a scale,
// a size, a coordinate, a frame, a rate or a time: each library's commands answer the error of
// a value out of range and leave every object as it was. Every comparison with NaN is false,
// so a range check alone lets it through, and a conversion to an integer made it 0.
#include "support/running_player.h"

#include "common/error_codes.h"
#include "display/display_state.h"
#include "kernel/registry/object_types.h"
#include "media/sound/samples.h"
#include "media/video/video_objects.h"
#include "objects/bgpic/bgpic.h"
#include "objects/brush/brush.h"
#include "objects/layer/layer_records.h"
#include "objects/sprite/on_screen.h"
#include "objects/sprite/sprites.h"
#include "support/player_test_support.h"
#include "text/path/path_render.h"
#include "text/path/paths.h"
#include "text/text/text_objects.h"

#include <cstdlib>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using playertest::RunningPlayer;
using playertest::Value;
using Fields = std::vector<std::pair<const char *, double>>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Case {
    const char *command;
    std::vector<Value> args;
    ErrorCode code;
};

// Each object the cases name, as far as a command could change it. Absent ones read "none".
std::string Objects(VmState *vm)
{
    std::ostringstream out;
    const auto brush = [&](int id) {
        BrushRecord *b = nullptr;
        if (GetBrush(vm, ObjectId{id, nullptr}, &b, 0) != 0)
            out << "brush " << id << " none; ";
        else
            out << "brush " << id << " " << b->width << "x" << b->height << "; ";
    };
    brush(1);
    brush(2);
    OnScreenNode *node = nullptr;
    int index = 0;
    if (FindOnScreenSprite(vm, ObjectId{1, nullptr}, &node, &index) == 0)
        out << "sprite at " << node->x << "," << node->y << " frame " << node->frame << "; ";
    else
        out << "sprite none; ";
    TextObject *text = nullptr;
    if (FindTextObject(vm, ObjectId{1, nullptr}, 0, &text) == 0)
        out << "text " << text->width << "x" << text->height << " turned " << text->transform.rotate << "; ";
    PathObject *path = nullptr;
    if (FindPathObject(ObjectId{1, nullptr}, &path) == 0) out << "path of " << path->used << " bytes; ";
    const VectorStyle *style = CurrentVectorStyle();
    out << "miter " << style->miterLimit << " dash " << style->dashOffset << "/" << style->dashCount << "; ";
    const auto sample = [&](int id) {
        SampleObject *s = nullptr;
        if (FindSample(ObjectId{id, nullptr}, &s) != 0)
            out << "sample " << id << " none; ";
        else
            out << "sample " << id << " " << s->volume << " " << s->pitch << " " << s->panning << "; ";
    };
    sample(1);
    sample(2);
    VideoObject *video = nullptr;
    if (FindVideo(vm, ObjectId{1, nullptr}, &video, 0) == 0)
        out << "video at " << video->requestedX << "," << video->requestedY << " volume " << video->volume;
    else
        out << "video none";
    return out.str();
}

// The layers of the shown picture, with what their style keys set.
std::string Layers()
{
    std::ostringstream out;
    const BGPicRecord *bgpic = CurrentBGPic();
    const int count = CountLayers(bgpic);
    out << count << " layers";
    for (int i = 1; i <= count; i++) {
        const vxLayer *layer = GetLayerByIndex(bgpic, i);
        const LayerContent *shown = layer->display;
        const TransformTags &t = layer->transform;
        out << "; " << layer->kind << " at " << shown->left << "," << shown->top << " " << shown->width << "x"
            << shown->height << " turned " << t.rotate << " scaled " << t.scaleX << "," << t.scaleY
            << " anchor " << layer->anchorX << "," << layer->anchorY << " shadow " << layer->shadow.on << " "
            << layer->shadow.radius << " " << layer->shadow.sigma;
        if (layer->kind == OBJ_VECTORPATH) {
            const auto *content = reinterpret_cast<const PathLayerContent *>(layer->base);
            out << " miter " << content->style.miterLimit << " dash " << content->style.dashOffset;
        }
    }
    return out.str();
}

void Expect(RunningPlayer &player, const std::vector<Case> &cases, const std::function<std::string()> &scene)
{
    const std::string before = scene();
    for (const Case &c : cases) {
        const std::string label = std::string(c.command) + " #" + std::to_string(&c - cases.data());
        EXPECT_EQ(player.RunLine(c.command, c.args), c.code) << label;
        EXPECT_EQ(scene(), before) << label;
    }
}

TEST(NumberArguments, NaNAndInfinitiesAreRefusedAndLeaveEveryObjectAsItWas)
{
    playertest::TempDir folder;
    const std::string clip = folder.File("clip.cdxl");
    const std::string make = "python3 '" + std::string(VX_SOURCE_DIR) + "/tests/media/video/cdxl_make.py' '" +
                             clip + "' 16 8 3 pal 10 0 0 1 size=12000";
    ASSERT_EQ(std::system(make.c_str()), 0);

    RunningPlayer player;
    ASSERT_TRUE(player.Opened());
    player.OpenDisplay();
    VmState *vm = player.vm();
    // Sprites show only while the display has no layers.
    ASSERT_EQ(player.RunLine("CreateBrush", {1, 32, 32, 0xFF0000}), 0);
    ASSERT_EQ(player.RunLine("CreateSprite", {1, OBJ_BRUSH, 1}), 0);
    ASSERT_EQ(player.RunLine("DisplaySprite", {1, 4, 4}), 0);
    ASSERT_EQ(player.RunLine("CreateTextObject", {1, "Hi"}), 0);
    ASSERT_EQ(player.RunLine("StartPath", {1}), 0);
    ASSERT_EQ(player.RunLine("AddBoxToPath", {1, 0, 0, 12, 8}), 0);
    ASSERT_EQ(player.RunLine("CreateSample", {1, Value::List({0, 10, 20, 10, 0, -10, -20, -10}), 8000}), 0);
    ASSERT_EQ(player.RunLine("OpenVideo", {1, clip.c_str()}), 0);
    ASSERT_EQ(player.RunLine("SetVideoPosition", {1, 3, 5}), 0);

    const std::vector<Case> plain = {
        // Brushes: an angle or a scale of NaN turned a 32 x 32 brush into 1 x 1.
        {"RotateBrush", {1, kNaN}, ERR_WRONGUSAGE},
        {"RotateBrush", {1, 10, kNaN}, ERR_WRONGUSAGE},
        {"RotateBrush", {1, 10, 1, kInf}, ERR_WRONGUSAGE},
        {"TransformBrush", {1, kNaN, 0, 0, 1}, ERR_WRONGUSAGE},
        {"ScaleBrush", {1, kNaN, 16}, ERR_WRONGUSAGE},
        {"BlurBrush", {1, kNaN}, ERR_WRONGUSAGE},
        {"CreateShadowBrush", {2, 1, 0, kNaN}, ERR_WRONGUSAGE},
        {"CreateShadowBrush", {2, 1, 0, 5, kNaN}, ERR_WRONGUSAGE},
        {"ReplaceColors", {1, Value::List({0xFF0000, kNaN})}, ERR_WRONGUSAGE},
        // Sprites: a frame of NaN showed the next frame, coordinates of NaN nothing.
        {"DisplaySprite", {1, 4, 4, kNaN}, ERR_ANIMFRAME},
        {"DisplaySprite", {1, 4, 4, -kInf}, ERR_ANIMFRAME},
        {"DisplaySprite", {1, kNaN, kNaN}, ERR_WRONGUSAGE},
        {"Collision", {OBJ_BOX, kNaN, 0, 10, 10, 0, 0, 10, 10}, ERR_WRONGUSAGE},
        // Text objects.
        {"RotateTextObject", {1, kNaN}, ERR_WRONGUSAGE},
        {"ScaleTextObject", {1, kNaN, 20}, ERR_WRONGUSAGE},
        // Paths and the vector style.
        {"MoveTo", {1, kNaN, 0}, ERR_WRONGUSAGE},
        {"AddArcToPath", {1, 0, 0, kNaN, 5, 0, 90}, ERR_WRONGUSAGE},
        {"TranslatePath", {1, kInf, 0}, ERR_WRONGUSAGE},
        {"SetMiterLimit", {kNaN}, ERR_WRONGUSAGE},
        {"SetDash", {kNaN, 2, 2}, ERR_WRONGUSAGE},
        {"SetDash", {0, 2, kInf}, ERR_WRONGUSAGE},
        // Sound: a rate, a volume, a pitch, a channel, a repeat count.
        {"CreateSample", {2, Value::List({0, 1}), kNaN}, ERR_WRONGUSAGE},
        {"SetVolume", {1, kNaN}, ERR_WRONGUSAGE},
        {"SetPitch", {1, kNaN}, ERR_WRONGUSAGE},
        {"SetPanning", {1, kInf}, ERR_WRONGUSAGE},
        {"SetChannelVolume", {kNaN, 32}, ERR_CHANNELRANGE},
        {"PlaySample", {1, kNaN}, ERR_WRONGUSAGE},
        // Video.
        {"SetVideoPosition", {1, kNaN, 0}, ERR_WRONGUSAGE},
        {"SetVideoVolume", {1, kNaN}, ERR_WRONGUSAGE},
        {"SeekVideo", {1, kNaN}, ERR_SEEKRANGE},
        // Timers: a wait of NaN returned at once.
        {"Wait", {kNaN}, ERR_WRONGUSAGE},
        {"Wait", {kInf}, ERR_WRONGUSAGE},
    };
    Expect(player, plain, [&] { return Objects(vm); });

    ASSERT_EQ(player.RunLine("RemoveSprites", {}), 0);
    ASSERT_EQ(player.RunLine("EnableLayers", {}), 0);
    ASSERT_EQ(player.RunLine("DisplayBrush", {1, 10, 10}), 0);
    ASSERT_EQ(player.RunLine("SetFillStyle", {1}), 0);
    ASSERT_EQ(player.RunLine("DrawPath", {1, 30, 20, 0x00FF00}), 0);
    const std::vector<Case> layers = {
        // Layers: an angle or a scale of NaN collapsed the layer to a width of 1.
        {"RotateLayer", {1, kNaN}, ERR_WRONGUSAGE},
        {"ScaleLayer", {1, kNaN, 10}, ERR_WRONGUSAGE},
        {"SetLayerStyle", {1, Value(Fields{{"rotate", kNaN}})}, ERR_WRONGUSAGE},
        {"SetLayerStyle", {1, Value(Fields{{"scalex", kNaN}})}, ERR_WRONGUSAGE},
        {"SetLayerStyle", {1, Value(Fields{{"scaley", kInf}})}, ERR_WRONGUSAGE},
        {"SetLayerStyle", {1, Value(Fields{{"shadow", 1}, {"shadowradius", kNaN}})}, ERR_WRONGUSAGE},
        {"SetLayerStyle", {1, Value(Fields{{"shadow", 1}, {"shadowsigma", kNaN}})}, ERR_WRONGUSAGE},
        {"SetLayerShadow", {1, 1, 0, kNaN}, ERR_WRONGUSAGE},
        {"SetLayerShadow", {1, 1, 0, 5, 4, 3, kNaN}, ERR_WRONGUSAGE},
        {"SetLayerStyle", {2, Value(Fields{{"dashoffset", kNaN}})}, ERR_WRONGUSAGE},
        {"SetLayerStyle", {2, Value(Fields{{"miterlimit", kNaN}})}, ERR_WRONGUSAGE},
        // Draw tags: no layer is added.
        {"DisplayBrush", {1, 20, 20, Value(Fields{{"rotate", kNaN}})}, ERR_WRONGUSAGE},
        {"DisplayBrush", {1, 20, 20, Value(Fields{{"scalex", kNaN}})}, ERR_WRONGUSAGE},
        {"DisplayBrush", {1, 20, 20, Value(Fields{{"scaley", -kInf}})}, ERR_WRONGUSAGE},
        {"DisplayBrush", {1, 20, 20, Value(Fields{{"shadow", 1}, {"shadowradius", kNaN}})}, ERR_WRONGUSAGE},
        {"Box", {0, 0, 10, 10, 0xFF, Value(Fields{{"rotate", kInf}})}, ERR_WRONGUSAGE},
        {"Box", {0, 0, 10, 10, 0xFF, Value(Fields{{"roundlevel", kNaN}})}, ERR_WRONGUSAGE},
        {"DisplayTextObject", {1, 0, 0, Value(Fields{{"scaley", kNaN}})}, ERR_WRONGUSAGE},
        {"TextOut", {kNaN, 0, "x"}, ERR_WRONGUSAGE},
        {"DrawPath", {1, 0, 0, 0xFF, Value(Fields{{"rotate", kNaN}})}, ERR_WRONGUSAGE},
    };
    Expect(player, layers, [] { return Layers(); });
}

// A frame or a channel that is no number is past the end of its range: the command answers its
// range error in the form that hands codes back, as for any value past the end, and the
// script goes on.
TEST(NumberArguments, RangeErrorsOfNaNAreAnsweredNotRaised)
{
    RunningPlayer player;
    ASSERT_TRUE(player.Opened());
    player.OpenDisplay();
    ASSERT_EQ(player.RunLine("CreateBrush", {1, 32, 32, 0xFF0000}), 0);
    ASSERT_EQ(player.RunLine("CreateSprite", {1, OBJ_BRUSH, 1}), 0);
    ASSERT_EQ(player.RunLine("CreateAnim", {1, 1, 16, 16, 2, 2}), 0);
    ASSERT_EQ(player.RunLine("CreateSample", {1, Value::List({0, 10, 20, 10, 0, -10, -20, -10}), 8000}), 0);
    const std::vector<Case> cases = {
        {"DisplaySprite", {1, 4, 4, kNaN}, ERR_ANIMFRAME},
        {"DisplaySprite", {1, 4, 4, -kInf}, ERR_ANIMFRAME},
        {"DisplayAnimFrame", {1, 0, 0, kNaN}, ERR_ANIMFRAME},
        {"SetAnimFrameDelay", {1, kInf, 5}, ERR_ANIMFRAME},
        {"SetChannelVolume", {kNaN, 32}, ERR_CHANNELRANGE},
        {"SetChannelVolume", {-kInf, 32}, ERR_CHANNELRANGE},
    };
    for (const Case &c : cases) {
        const std::string label = std::string(c.command) + " #" + std::to_string(&c - cases.data());
        double answered = 0;
        ASSERT_EQ(player.RunErrorForm(c.command, c.args, &answered), 0)
            << label << ": raised past the call form";
        EXPECT_EQ(answered, c.code) << label;
    }
}

} // namespace
