// Video layers: InsertLayer of a video shows its first frame as ffmpeg's cdxl decoder does,
// at the insert position, and the layer commands play, pause, resume, seek and stop the
// video behind the layer with the video library's answers, and GetAttribute asks a video layer
// what the video itself answers.
#include "objects/output/output_fixture.h"

#include "common/error_codes.h"
#include "display/adapter/display_routing.h"
#include "display/display.h"
#include "display/double_buffer/double_buffer.h"
#include "fx/engine/effect_ids.h"
#include "fx/engine/effect_pieces.h"
#include "fx/engine/effect_request.h"
#include "fx/engine/transition_engine.h"
#include "gfx/graphics/attributes.h"
#include "gfx/graphics/frame_rate.h"
#include "gfx/graphics/graphics_commands.h"
#include "gfx/graphics/positions.h"
#include "kernel/registry/object_types.h"
#include "media/media.h"
#include "media/video/video_commands.h"
#include "media/video/video_display.h"
#include "media/video/video_objects.h"
#include "objects/image_objects.h"
#include "objects/layer/layer_buttons.h"
#include "objects/layer/layer_operations.h"
#include "objects/layer/layers_library.h"
#include "platform/threads.h"
#include "platform/time_console.h"
#include "player/player.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

using libtest::Arg;

class VideoLayersTest : public outputtest::OutputTest
{
  protected:
    void SetUp() override
    {
        OutputTest::SetUp();
        // As an opened display has: video threads append frames under it.
        display->frameLock = OsCreateMutex();
        ASSERT_NE(display->frameLock, nullptr);
        ASSERT_EQ(InitVideoLibrary(state), 0);
        ASSERT_EQ(InitLayersLibrary(state), 0);
        MakeBrush(1, outputtest::PatternImage(20, 12, 1), OPAQUE);
    }
    void TearDown() override
    {
        Player.currentApplet = nullptr;
        FreeAllLayers(state, bgpic, 1, 0);
        FreeLayersLibrary(state);
        VideoCleanup(state);
        OsFreeMutex(display->frameLock);
        display->frameLock = nullptr;
        OutputTest::TearDown();
    }
    // A CDXL file from the generator: "WIDTH HEIGHT PLANES MODE FRAMES SOUND PADDING SEED".
    std::string Cdxl(const std::string &name, const std::string &arguments)
    {
        const std::string path = Path(name);
        const std::string command = "python3 '" + std::string(VX_SOURCE_DIR) +
                                    "/tests/media/video/cdxl_make.py' '" + path + "' " + arguments +
                                    " >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return path;
    }
    VideoObject *Video(int id)
    {
        VideoObject *video = nullptr;
        FindVideo(state, ObjectId{id, nullptr}, &video, 0);
        return video;
    }
    vxLayer *Layer(int n) { return GetLayerByIndex(bgpic, n); }
    std::string Kinds()
    {
        std::string kinds;
        for (vxLayer *layer = FirstLayer(bgpic); layer; layer = layer->next)
            kinds += layer->kind == OBJ_VIDEO ? 'V' : layer->kind == OBJ_BRUSH ? 'B' : '?';
        return kinds;
    }
    // The first frame as ffmpeg decodes the clip, as RGB words.
    std::vector<uint32_t> FirstFrame(const std::string &clip, int width, int height)
    {
        const std::string raw = clip + ".rgb";
        const std::string command = "ffmpeg -v error -y -f cdxl -i '" + clip +
                                    "' -frames:v 1 -f rawvideo -pix_fmt rgb24 '" + raw +
                                    "' </dev/null >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0);
        std::ifstream in(raw, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<uint32_t> out;
        for (size_t i = 0; i + 2 < bytes.size() && out.size() < size_t(width) * height; i += 3)
            out.push_back(uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 |
                          uint8_t(bytes[i + 2]));
        EXPECT_EQ(out.size(), size_t(width) * height);
        return out;
    }
    // A CDXL of 16 x 8 frames that are each one colour of kCycle, each colour for 8 frames
    // (12.8 frames a second: 625 ms a colour).
    static constexpr uint32_t kCycle[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};
    std::string CycleCdxl()
    {
        return Cdxl("cycle", "16 8 4 pal 32 0 0 1 size=12000 cycle=F00,0F0,00F,FF0 run=8");
    }
    // The pixels of the planes a layer draws.
    std::vector<uint32_t> LayerPixels(vxLayer *layer, int width, int height)
    {
        LayerPlanes planes{};
        if (!layer || GetLayerBitMap(state, layer, layer->base, 0, 0, -1, &planes) || !planes.bitmap)
            return {};
        return layertest::Pixels(planes.bitmap, width, height);
    }
    uint32_t LayerColour(vxLayer *layer)
    {
        const std::vector<uint32_t> pixels = LayerPixels(layer, 1, 1);
        return pixels.empty() ? 0xFFFFFFFFu : pixels[0];
    }
    // The colour a snapshot of the display's picture with its layers has at x, y.
    uint32_t SnapshotColour(int x, int y)
    {
        BitMap *shot = nullptr;
        int owned = 0;
        if (RenderLayersToBitmap(state, bgpic, 0, 0, kWidth, kHeight, &shot, &owned)) return 0xFFFFFFFFu;
        const uint32_t colour = layertest::Pixels(shot, kWidth, kHeight)[size_t(y) * kWidth + x];
        if (owned) DisposeBitMap(shot);
        return colour;
    }
    // Draws the video frames as they come until the last colour of kCycle showed (or 30 s
    // passed): the colours the video layer at x, y showed, in order, each once. Each time the
    // layer, a snapshot of the display and the window show the same.
    std::vector<uint32_t> ColoursShown(int n, int x, int y)
    {
        std::vector<uint32_t> shown;
        const double end = OsGetSeconds() + 30;
        while (OsGetSeconds() < end && (shown.empty() || shown.back() != kCycle[3])) {
            DrawPendingVideoFrames(state);
            const uint32_t layer = LayerColour(Layer(n));
            EXPECT_EQ(SnapshotColour(x + 3, y + 2), layer);
            EXPECT_EQ(StorePixel(display, x + 3, y + 2), layer);
            if (layer != 0 && (shown.empty() || shown.back() != layer)) shown.push_back(layer);
            if (HasFailure()) break;
            OsDelay(5);
        }
        return shown;
    }
    std::vector<uint32_t> ShownArea(int x, int y, int width, int height)
    {
        std::vector<uint32_t> out;
        for (int row = y; row < y + height; row++)
            for (int col = x; col < x + width; col++)
                out.push_back(StorePixel(display, col, row));
        return out;
    }
};

TEST_F(VideoLayersTest, InsertLayerShowsTheFirstFrameAtTheInsertPosition)
{
    const std::string clip = Cdxl("clip", "16 8 4 pal 6 0 0 3");
    ASSERT_EQ(Call("OpenVideo", {1, clip}), 0);
    ASSERT_EQ(Call("InsertLayer", {0, OBJ_BRUSH, 1, 0, 0}), 0);
    ASSERT_EQ(Call("InsertLayer", {0, OBJ_BRUSH, 1, 60, 40}), 0);

    // On top, clear of the brushes: the window shows the decoded frame there.
    ASSERT_EQ(Call("InsertLayer", {0, OBJ_VIDEO, 1, 30, 20}), 0);
    EXPECT_EQ(Kinds(), "BBV");
    vxLayer *top = Layer(3);
    EXPECT_EQ(top->source.id, 1);
    EXPECT_EQ(top->base->left, 30);
    EXPECT_EQ(top->base->top, 20);
    EXPECT_EQ(top->base->width, 16);
    EXPECT_EQ(top->base->height, 8);
    EXPECT_EQ(ShownArea(30, 20, 16, 8), FirstFrame(clip, 16, 8));
    EXPECT_EQ(FirstDifference(), "");
    EXPECT_EQ(VideoState(Video(1)), VIDEO_STOPPED);
    EXPECT_EQ(Video(1)->layer, 1);

    // Other positions: the frame goes there, under the layers above it (a video that a
    // layer shows already is inserted as a private copy).
    const struct {
        int position, x, y;
        const char *kinds;
        int at;
    } inserts[] = {
        {1, 5, 5, "VBBV", 1},
        {3, 50, 30, "VBVBV", 3},
        {99, POS_CENTER, POS_BOTTOM, "VBVBVV", 6},
    };
    for (const auto &i : inserts) {
        SCOPED_TRACE(i.position);
        ASSERT_EQ(Call("InsertLayer", {i.position, OBJ_VIDEO, 1, i.x, i.y}), 0);
        EXPECT_EQ(Kinds(), i.kinds);
        EXPECT_EQ(Layer(i.at)->kind, OBJ_VIDEO);
        EXPECT_EQ(FirstDifference(), "");
    }
    EXPECT_EQ(Layer(6)->base->left, (kWidth - 16) / 2);
    EXPECT_EQ(Layer(6)->base->top, kHeight - 8);

    const struct {
        std::vector<Arg> args;
        ErrorCode code;
    } refusals[] = {
        {{0, OBJ_VIDEO, 7, 0, 0}, ERR_FINDVIDEO},
        {{-1, OBJ_VIDEO, 1, 0, 0}, ERR_INVINSERT},
    };
    for (const auto &r : refusals)
        EXPECT_EQ(Call("InsertLayer", r.args), r.code);
    AppletRecord applet{};
    applet.versionKnown = 1;
    applet.versionMajor = 5;
    Player.currentApplet = &applet;
    EXPECT_EQ(Call("InsertLayer", {0, OBJ_VIDEO, 1, 0, 0}), ERR_OLDAPPLET);
    EXPECT_EQ(CountLayers(bgpic), 6);
}

TEST_F(VideoLayersTest, LayerCommandsControlTheVideoBehindTheLayer)
{
    // 200 frames of 12,000-byte chunks at 12.8 frames a second: 15,625 ms, seekable.
    const std::string clip = Cdxl("clip", "16 8 3 pal 200 0 0 1 size=12000");
    ASSERT_EQ(Call("OpenVideo", {1, clip}), 0);
    ASSERT_EQ(Call("InsertLayer", {0, OBJ_BRUSH, 1, 0, 0}), 0);
    ASSERT_EQ(Call("InsertLayer", {0, OBJ_VIDEO, 1, 30, 20}), 0);
    ASSERT_EQ(Call("SetLayerName", {2, "clip"}), 0);
    const int duration = Video(1)->duration;
    ASSERT_EQ(duration, 15625);

    const struct {
        const char *command;
        std::vector<Arg> args;
        ErrorCode code;
        int state; // the video's state afterwards
    } steps[] = {
        {"PauseLayer", {2}, ERR_VIDNOTPLAYING, VIDEO_STOPPED},
        {"ResumeLayer", {"CLIP"}, ERR_VIDNOTPAUSED, VIDEO_STOPPED},
        {"StopLayer", {2}, ERR_VIDSTOPPED, VIDEO_STOPPED},
        {"SeekLayer", {2, duration}, ERR_SEEKRANGE, VIDEO_STOPPED},
        {"SeekLayer", {2, -1}, ERR_SEEKRANGE, VIDEO_STOPPED},
        {"SeekLayer", {"clip", duration - 1}, 0, VIDEO_STOPPED},
        {"SeekLayer", {2, 0}, 0, VIDEO_STOPPED},
        {"PlayLayer", {"clip"}, 0, VIDEO_PLAYING},
        {"PlayLayer", {2}, ERR_VIDPLAYING, VIDEO_PLAYING},
        {"ResumeLayer", {2}, ERR_VIDNOTPAUSED, VIDEO_PLAYING},
        {"PauseLayer", {"clip"}, 0, VIDEO_PAUSED},
        {"PauseLayer", {2}, ERR_VIDNOTPLAYING, VIDEO_PAUSED},
        {"PlayLayer", {2}, ERR_VIDPAUSED, VIDEO_PAUSED},
        {"SeekLayer", {2, 5000}, 0, VIDEO_PAUSED},
        {"ResumeLayer", {2}, 0, VIDEO_PLAYING},
        {"StopLayer", {"clip"}, 0, VIDEO_STOPPED},
        {"StopLayer", {2}, ERR_VIDSTOPPED, VIDEO_STOPPED},
        {"PlayLayer", {2}, 0, VIDEO_PLAYING},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(std::string(s.command) + " " + std::to_string(&s - steps));
        EXPECT_EQ(Call(s.command, s.args), s.code);
        EXPECT_EQ(VideoState(Video(1)), s.state);
    }
    // Playing, the frames reach the layer: it is made anew for a frame and keeps its place,
    // name and kind, and the window shows what the layers compose.
    vxLayer *before = Layer(2);
    for (int waited = 0; waited < 300 && Layer(2) == before; waited++) {
        DrawPendingVideoFrames(state);
        OsDelay(10);
    }
    EXPECT_NE(Layer(2), before);
    EXPECT_EQ(Kinds(), "BV");
    EXPECT_STREQ(Layer(2)->name, "clip");
    ASSERT_EQ(Call("StopLayer", {2}), 0);
    DrawPendingVideoFrames(state);
    EXPECT_EQ(FirstDifference(), "");

    // A brush layer, a layer that is not there, and an applet older than video layers.
    const char *commands[] = {"PlayLayer", "StopLayer", "PauseLayer", "ResumeLayer"};
    for (const char *command : commands) {
        SCOPED_TRACE(command);
        EXPECT_EQ(Call(command, {1}), ERR_BADLAYERTYPE);
        EXPECT_EQ(Call(command, {3}), ERR_LAYERRANGE);
    }
    EXPECT_EQ(Call("SeekLayer", {1, 0}), ERR_BADLAYERTYPE);
    AppletRecord applet{};
    applet.versionKnown = 1;
    applet.versionMajor = 5;
    Player.currentApplet = &applet;
    for (const char *command : commands)
        EXPECT_EQ(Call(command, {2}), ERR_OLDAPPLET) << command;
    EXPECT_EQ(Call("SeekLayer", {2, 0}), ERR_OLDAPPLET);
    EXPECT_EQ(VideoState(Video(1)), VIDEO_STOPPED);
}

// A playing video layer shows the video's frames one after another, whichever way it was
// started: a frame replaces the layer record, and the next frame finds the new one.
TEST_F(VideoLayersTest, APlayingVideoLayerShowsEachFrameInTurn)
{
    const std::string clip = CycleCdxl();
    const std::vector<uint32_t> cycle(std::begin(kCycle), std::end(kCycle));
    ASSERT_EQ(Call("OpenVideo", {1, clip}), 0);
    {
        SCOPED_TRACE("PlayVideo with uselayer");
        ASSERT_EQ(Call("PlayVideo", {1, 10, 10, libtest::Fields({{"uselayer", 1}})}), 0);
        ASSERT_EQ(Kinds(), "V");
        EXPECT_EQ(ColoursShown(1, 10, 10), cycle);
        ASSERT_EQ(Call("StopLayer", {1}), 0);
        ASSERT_EQ(Call("RemoveLayer", {1}), 0);
    }
    {
        SCOPED_TRACE("InsertLayer and PlayLayer");
        ASSERT_EQ(Call("InsertLayer", {0, OBJ_BRUSH, 1, 0, 0}), 0);
        ASSERT_EQ(Call("InsertLayer", {0, OBJ_VIDEO, 1, 40, 20}), 0);
        ASSERT_EQ(Call("PlayLayer", {2}), 0);
        EXPECT_EQ(ColoursShown(2, 40, 20), cycle);
        EXPECT_EQ(Kinds(), "BV");
        ASSERT_EQ(Call("StopLayer", {2}), 0);
    }
    DrawPendingVideoFrames(state);
    EXPECT_EQ(FirstDifference(), "");
}

// A frame goes to the layer that shows its video when it is drawn: the engine's field may
// name a record that went meanwhile or whose address another layer took, which never gets it.
TEST_F(VideoLayersTest, AFrameGoesOnlyToTheLayerThatShowsItsVideo)
{
    const std::string clip = Cdxl("clip", "16 8 4 pal 6 0 0 3");
    ASSERT_EQ(Call("OpenVideo", {1, clip}), 0);
    ASSERT_EQ(Call("InsertLayer", {0, OBJ_BRUSH, 1, 0, 0}), 0);
    ASSERT_EQ(Call("InsertLayer", {0, OBJ_VIDEO, 1, 40, 20}), 0);
    vxLayer outside{}; // a record in no list, as a freed one is
    const std::vector<uint32_t> brush = LayerPixels(Layer(1), 20, 12);
    const struct {
        const char *what;
        vxLayer *named; // what the field names
    } cases[] = {
        {"the video's layer", Layer(2)},
        {"another kind of layer at the address", Layer(1)},
        {"a record in no list", &outside},
    };
    uint32_t colour = 0x102030;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        colour += 0x111111;
        BitMap *bitmap = NewBitMap(16, 8, 0, nullptr);
        ASSERT_NE(bitmap, nullptr);
        FillBitMapRect(bitmap, 0, 0, 16, 8, 0xFF000000u | colour);
        std::atomic<void *> field{c.named};
        PendingVideoFrame frame{nullptr, Video(1), &field, bitmap, 0, 0, 16, 8};
        ASSERT_EQ(ApplyVideoFrameToLayer(state, display, &frame, bitmap), 0);
        EXPECT_EQ(Kinds(), "BV");
        EXPECT_EQ(field.load(), Layer(2)) << "the field names the new layer";
        EXPECT_EQ(LayerColour(Layer(2)), colour);
        EXPECT_EQ(StorePixel(display, 45, 25), colour);
        EXPECT_EQ(LayerPixels(Layer(1), 20, 12), brush);
    }
    // Once no layer shows the video, a frame is dropped.
    ASSERT_EQ(Call("RemoveLayer", {2}), 0);
    BitMap *bitmap = NewBitMap(16, 8, 0, nullptr);
    ASSERT_NE(bitmap, nullptr);
    std::atomic<void *> field{Layer(1)};
    PendingVideoFrame frame{nullptr, Video(1), &field, bitmap, 0, 0, 16, 8};
    ASSERT_EQ(ApplyVideoFrameToLayer(state, display, &frame, bitmap), 0);
    EXPECT_EQ(Kinds(), "B");
    EXPECT_EQ(LayerPixels(Layer(1), 20, 12), brush);
    EXPECT_EQ(FirstDifference(), "");
}

// A clock that moves on a second per reading, so that a transition never sleeps between its
// steps.
int64_t SteppingClock()
{
    static int64_t seconds = 0;
    return ++seconds * 1000000;
}
void NoDelay(int) {}
const FrameClock kSteppingClock{SteppingClock, NoDelay};

// What the piece observer checks while a transition runs.
struct DuringTransition {
    VmState *state = nullptr;
    DisplayObject *display = nullptr;
    int pieces = 0, framesDrawn = 0;
    uint32_t outgoing = 0;
    int videoRow = 0, plainRow = 0, width = 0;
    int wrongColumns = 0, firstWrong = -1;
};
DuringTransition Watch;

// At each of the first pieces of the wipe a new video frame is drawn; then no column that
// still shows the outgoing picture above the video shows anything else in the video's rows.
void DrawFrameAtPiece(const EffectRequest *, int, int, int, int, int)
{
    if (++Watch.pieces > 4) return;
    DisplayObject *display = Watch.display;
    const double end = OsGetSeconds() + 20;
    for (;;) {
        OsLockMutex(display->frameLock);
        const bool pending = display->pendingFrames != nullptr;
        OsUnlockMutex(display->frameLock);
        if (pending || OsGetSeconds() > end) break;
        OsDelay(2);
    }
    DrawPendingVideoFrames(Watch.state);
    Watch.framesDrawn++;
    for (int x = 0; x < Watch.width; x++) {
        if (vxtest::StorePixel(display, x, Watch.plainRow) != Watch.outgoing) continue;
        if (vxtest::StorePixel(display, x, Watch.videoRow) == Watch.outgoing) continue;
        if (Watch.wrongColumns++ == 0) Watch.firstWrong = x;
    }
}

// A video layer on the picture a transition brings in is not painted over the outgoing picture
// while frames arrive: the wipe shows it where it reached, and at the end it shows whole.
TEST_F(VideoLayersTest, AVideoLayerWaitsForTheWipeOfATransition)
{
    // Frames of alternating red and green across the whole width, for 15 s.
    const std::string clip =
        Cdxl("wide", std::to_string(kWidth) + " 8 4 pal 200 0 0 1 size=12000 cycle=F00,0F0");
    ASSERT_EQ(Call("OpenVideo", {1, clip}), 0);
    const ObjectId outgoing{bgpic->header.id, bgpic->header.handle};
    BitMap *picture = NewBitMap(kWidth, kHeight, 0, nullptr);
    ASSERT_NE(picture, nullptr);
    FillBitMapRect(picture, 0, 0, kWidth, kHeight, 0xFF804020u);
    BGPicRecord *incoming = nullptr;
    ASSERT_EQ(NewBGPicRecord(ObjectId{7, nullptr}, IMAGETYPE_RASTER, kWidth, kHeight, kWidth, nullptr,
                             picture, nullptr, -1, nullptr, nullptr, nullptr, &incoming),
              0);
    // The video plays on a layer of the incoming picture, which is then put aside.
    ASSERT_EQ(ShowBGPic(state, ObjectId{7, nullptr}, 0, 0, 0, nullptr, nullptr), 0);
    ASSERT_EQ(Call("PlayVideo", {1, 0, 20, libtest::Fields({{"uselayer", 1}})}), 0);
    ASSERT_EQ(ShowBGPic(state, outgoing, 0, 0, 0, nullptr, nullptr), 0);
    ASSERT_EQ(StorePixel(display, 5, 22), 0x336699u);

    Watch = DuringTransition{state, display};
    Watch.outgoing = 0x336699;
    Watch.videoRow = 22, Watch.plainRow = 5, Watch.width = kWidth;
    SetFrameClock(&kSteppingClock);
    EffectPieceObserver = DrawFrameAtPiece;
    EffectRequest request{};
    request.vm = state;
    request.kind = EFFECT_KIND_BGPIC;
    request.target = ObjectId{7, nullptr};
    request.effect = EFFECT_REVEALLEFT;
    request.speed = EFFECT_NORMALSPEED;
    request.parameter = EFFECT_RANDOM_PARAMETER;
    request.undoLevel = 1;
    request.bgpicX = request.bgpicY = EFFECT_POSITION_NOT_GIVEN;
    lua_settop(state, 0);
    const int code = RunTransitionEffect(&request);
    EffectPieceObserver = nullptr;
    SetFrameClock(nullptr);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(Watch.framesDrawn, 4);
    EXPECT_EQ(Watch.wrongColumns, 0) << "the video showed over the outgoing picture from column "
                                     << Watch.firstWrong;

    // Afterwards the new picture shows, and the video's next frame on it.
    ASSERT_EQ(display->bgpic, incoming);
    Watch.pieces = 0;
    DrawFrameAtPiece(nullptr, 0, 0, 0, 0, 0);
    vxLayer *layer = FirstLayer(incoming);
    ASSERT_NE(layer, nullptr);
    const uint32_t frame = LayerColour(layer);
    EXPECT_TRUE(frame == 0xFF0000 || frame == 0x00FF00) << std::hex << frame;
    EXPECT_EQ(StorePixel(display, 5, 22), frame);
    EXPECT_EQ(StorePixel(display, 5, 5), 0x804020u);
    ASSERT_EQ(Call("StopVideo", {1}), 0);
    DrawPendingVideoFrames(state);
    FreeAllLayers(state, incoming, 1, 0);
    ASSERT_EQ(ShowBGPic(state, outgoing, 0, 0, 0, nullptr, nullptr), 0);
    FreeBGPicIfUnused(state, ObjectId{7, nullptr}, 0);
}

// GetAttribute of a video layer gives the answers of the video the layer shows, through its
// states, also when that video is a private copy the script has no id of.
TEST_F(VideoLayersTest, AVideoLayerAnswersWhatItsVideoAnswers)
{
    lua_pushstring(state, "getattribute");
    VmPushCClosure(state, GetAttributeCommand, 0);
    lua_settable(state, VM_GLOBALSINDEX);
    // 200 frames of 12,000-byte chunks at 12.8 frames a second: 15,625 ms, seekable.
    const std::string clip = Cdxl("clip", "16 8 3 pal 200 0 0 1 size=12000");
    ASSERT_EQ(Call("OpenVideo", {1, clip}), 0);
    ASSERT_EQ(Call("PlayVideo", {1, 10, 10, libtest::Fields({{"uselayer", 1}})}), 0);
    ASSERT_EQ(Kinds(), "V");
    ASSERT_EQ(Layer(1)->source.id, 1);
    // The video's own answer and the layer's, for one attribute.
    const auto answers = [&](int attribute, std::string *video, std::string *layer) {
        ASSERT_EQ(Call("GetAttribute", {OBJ_VIDEO, 1, attribute}), 0);
        *video = String(1);
        ASSERT_EQ(Call("GetAttribute", {ATTRKIND_LAYER, 1, attribute}), 0);
        *layer = String(1);
    };
    const struct {
        int attribute;
        const char *playing, *paused; // the answers while it plays, and paused at 5,000 ms
    } rows[] = {
        {ATTRDURATION, "15625", "15625"}, {ATTRPOSITION, nullptr, "5000"}, {ATTRFORMAT, "CDXL", "CDXL"},
        {ATTRCANSEEK, "1", "1"},          {ATTRPLAYING, "1", "0"},         {ATTRPAUSED, "0", "1"},
    };
    for (const bool paused : {false, true}) {
        if (paused) {
            ASSERT_EQ(Call("PauseLayer", {1}), 0);
            ASSERT_EQ(Call("SeekLayer", {1, 5000}), 0);
        }
        for (const auto &row : rows) {
            SCOPED_TRACE(std::to_string(row.attribute) + (paused ? " paused" : " playing"));
            std::string video, layer;
            answers(row.attribute, &video, &layer);
            EXPECT_EQ(layer, video);
            if (const char *want = paused ? row.paused : row.playing) {
                EXPECT_EQ(layer, want);
            }
        }
    }

    // A second layer of the same video shows a private copy, stopped at the start.
    ASSERT_EQ(Call("InsertLayer", {0, OBJ_VIDEO, 1, 40, 20}), 0);
    ASSERT_EQ(Kinds(), "VV");
    ASSERT_NE(Layer(2)->source.handle, nullptr);
    const struct {
        int attribute;
        const char *answer;
    } copy[] = {{ATTRDURATION, "15625"}, {ATTRPOSITION, "0"}, {ATTRFORMAT, "CDXL"},
                {ATTRCANSEEK, "1"},      {ATTRPLAYING, "0"},  {ATTRPAUSED, "0"}};
    for (const auto &row : copy) {
        SCOPED_TRACE(row.attribute);
        ASSERT_EQ(Call("GetAttribute", {ATTRKIND_LAYER, 2, row.attribute}), 0);
        EXPECT_EQ(String(1), row.answer);
    }
    ASSERT_EQ(Call("StopLayer", {1}), 0);
}

} // namespace
