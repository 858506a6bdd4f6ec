// Transition effects at 1920 x 1080 on one core with no vertical-blank wait, beside peers
// measured in the same run, round after round (cases alternate so that all meet the same
// load on a shared machine):
//   memcpy  one copy of the ARGB frame: the unit of the goals ("frame copies");
//   xfade   FFmpeg's xfade filter in-process through libavfilter, one filter thread, fed the
//           same two pictures as gbrp frames, timed per output frame over a transition of
//           as many frames as our effect has steps;
//   ours    the renderer alone, stepped from the old picture to the new one in a bitmap:
//           mean, p99 and worst step, and its set-up (phase 0); then the whole transition
//           through RunTransitionEffect between two BGPics on an open display (SDL's dummy
//           driver unless SDL_VIDEODRIVER names another), its steps timed from the first
//           piece of one step to the first of the next, and its set-up up to the first piece;
//   script  AsyncDrawFrame called from an assembled script on the draw object of an
//           asynchronous effect (the first row's, showing a brush with layers off), beside
//           the same frames drawn by calling the object's frame function directly.
// Each effect family adds its rows in a function of its own at the end of the file.
// Options: --rounds=N (default 5), --quick (1 round, fewer steps), --only=NAME,NAME (those rows
// alone; PUZZLE and CROSSFADE also name the puzzle's and the blends' extra figures).
#include "bench_player.h"
#include "moving_scene.h"

#include "common/memory.h"
#include "common/random.h"
#include "display/display_object.h"
#include "display/displays/display_list.h"
#include "fx/effects/renderers.h"
#include "fx/engine/effect_ids.h"
#include "fx/engine/effect_pieces.h"
#include "fx/engine/effect_request.h"
#include "fx/engine/transition_engine.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "gfx/graphics/async_draw.h"
#include "gfx/graphics/frame_rate.h"
#include "gfx/transform/draw_tags.h"
#include "kernel/errors/errors.h"
#include "kernel/registry/object_types.h"
#include "objects/bgpic/bgpic.h"
#include "objects/brush/brush.h"
#include "objects/layer/layer_records.h"
#include "objects/layer/layer_repaint.h"
#include "vm/api.h"
#include "vm/vm.h"

#include "vxasm/vxasm.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>
#include <pixman.h>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/pixfmt.h>
}

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;
constexpr int W = SceneWidth, H = SceneHeight;
// The peer's transition length when ours did not run.
constexpr int kPeerFrames = 72;

double Ms(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double Percentile(std::vector<double> values, double p)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

double Mean(const std::vector<double> &values)
{
    double sum = 0;
    for (double v : values)
        sum += v;
    return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

// One effect of a family: ours by id, and the xfade transition that does the nearest thing
// (none: ours alone). The goals are in frame copies (memcpy of the frame) and as a ratio to
// the peer's time per frame.
struct EffectRow {
    const char *name;
    int id;
    const char *peer;
    double meanCopies;  // goal for the mean step
    double worstCopies; // goal for the p99 step
    double ratio;       // goal for mean step / peer frame
    double p99Ms = 0;   // goal for the p99 step in ms, when the row has one
    bool floor = false; // also time the engine's pieces copied by plain loops (FloorSteps)
};

// An effect shown and hidden in turn in layer mode, on a full-size layer of the new picture
// with a shadow, so that every step repaints the layer through the layer engine; the goal
// for its mean step in ms.
struct LayerRow {
    const char *name;
    int id;
    double meanMs;
};

uint32_t NewPictureAt(int x, int y)
{
    return 0xFF000000u | uint32_t(x * 255 / W) << 16 | uint32_t(y * 255 / H) << 8 | uint32_t((x ^ y) & 0xFF);
}

// ---- Our side: the pictures and a request driven step by step ---------------------------------

// The two pictures, also as BGPics 1 (old, shown first) and 2 (new) on an open display;
// the renderer alone steps into target, which starts as the old picture.
struct Scene {
    std::vector<uint32_t> oldArgb, newArgb;
    VmState *vm = nullptr;
    BitMap *target = nullptr, *newPicture = nullptr, *oldPicture = nullptr;
};

BitMap *BitMapOf(const std::vector<uint32_t> &argb)
{
    BitMap *bitmap = NewBitMap(W, H, 0, nullptr);
    if (bitmap) WriteARGBToBitMap(argb.data(), 0, 0, W * 4, bitmap, 0, 0, W, H);
    return bitmap;
}

int64_t NowMicroseconds()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

bool MakeScene(Scene *scene)
{
    scene->oldArgb.resize(size_t(W) * H);
    scene->newArgb.resize(size_t(W) * H);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            scene->oldArgb[size_t(y) * W + x] = BackgroundAt(x, y);
            scene->newArgb[size_t(y) * W + x] = NewPictureAt(x, y);
        }
    VmState *vm = scene->vm = OpenBenchPlayer();
    if (!vm) return false;
    for (int id : {1, 2}) {
        BGPicRecord *made = nullptr;
        if (NewBGPicRecord(ObjectId{id, nullptr}, IMAGETYPE_RASTER, W, H, W, nullptr,
                           BitMapOf(id == 1 ? scene->oldArgb : scene->newArgb), nullptr, -1, nullptr, nullptr,
                           nullptr, &made) != 0)
            return false;
    }
    // Brush 1: the new picture, for the asynchronous effects.
    ObjectId brush{1, nullptr};
    BrushRecord *made = nullptr;
    if (NewBrushRecord(&brush, 0, W, H, W, 0, nullptr, BitMapOf(scene->newArgb), -1, nullptr, nullptr,
                       nullptr, &made) != 0)
        return false;
    ErrorCode error = CallGlobalCommand(vm, "createdisplay", [vm] {
        lua_pushnumber(vm, 1);
        lua_newtable(vm);
        lua_pushstring(vm, "bgpic");
        lua_pushnumber(vm, 1);
        lua_settable(vm, -3);
    });
    if (!error) error = CallGlobalCommand(vm, "opendisplay", [vm] { lua_pushnumber(vm, 1); });
    if (error || !CurrentDisplay) {
        std::printf("fx: the display did not open (%d)\n", error);
        return false;
    }
    // The vertical-blank wait paces to the frame rate by sleeping: no sleep here.
    static const FrameClock noWait{NowMicroseconds, [](int) {}};
    SetFrameClock(&noWait);
    scene->target = BitMapOf(scene->oldArgb);
    scene->newPicture = BitMapOf(scene->newArgb);
    scene->oldPicture = BitMapOf(scene->oldArgb);
    return scene->target && scene->newPicture && scene->oldPicture;
}

// The request as the engine hands it to a renderer of a BGPIC transition without layers,
// drawing into the target bitmap instead of the display.
bool FillRequest(const Scene &scene, int id, EffectRequest *request)
{
    EffectEntry entry{};
    if (!LookUpEffect(id, &entry) || !entry.renderer) return false;
    *request = EffectRequest{};
    request->destBitMap = scene.target;
    request->renderer = entry.renderer;
    request->cleanup = entry.cleanup;
    request->kind = EFFECT_KIND_BGPIC;
    request->effect = id;
    request->speed = request->givenSpeed = EFFECT_NORMALSPEED;
    request->parameter = EFFECT_RANDOM_PARAMETER;
    request->width = request->areaWidth = W;
    request->height = request->areaHeight = H;
    request->newBitMap = scene.newPicture;
    request->oldBitMap = scene.oldPicture;
    request->blitFlags = 4;
    request->bgpicX = request->bgpicY = EFFECT_POSITION_NOT_GIVEN;
    return true;
}

ErrorCode SetUp(EffectRequest *request)
{
    request->phase = 0;
    request->step = request->count = 0;
    request->speed = request->givenSpeed;
    const ErrorCode code = request->renderer(request, nullptr);
    request->phase = 1;
    return code;
}

void TearDown(EffectRequest *request)
{
    if (!request->rendererState) return;
    if (request->cleanup) request->cleanup(request, 1);
    MemFree(request->rendererState);
    request->rendererState = nullptr;
}

// One step; *done after the last. A renderer that never ends is stopped past its count.
ErrorCode Step(EffectRequest *request, int32_t *done)
{
    const ErrorCode code = request->renderer(request, done);
    if (request->step > request->count + 1) *done = 1;
    return code;
}

// Whether the target shows the new picture after a whole effect.
bool ShowsNewPicture(const Scene &scene)
{
    BitMapLock lock{};
    if (!LockBitMapPixels(scene.target, BMLOCK_READ, &lock)) return false;
    bool same = true;
    for (int y = 0; y < H && same; y++)
        for (int x = 0; x < W; x++)
            if ((ReadLockedPixelRGB(&lock, x, y) & 0xFFFFFF) !=
                (scene.newArgb[size_t(y) * W + x] & 0xFFFFFF)) {
                std::printf("  the final frame differs from the new picture at %d, %d\n", x, y);
                same = false;
                break;
            }
    UnlockBitMapPixels(&lock);
    return same;
}

void ResetTarget(const Scene &scene)
{
    WriteARGBToBitMap(scene.oldArgb.data(), 0, 0, W * 4, scene.target, 0, 0, W, H);
}

// Step times (ms) of whole effects, at least minSteps of them; empty when the effect fails.
std::vector<double> OurSteps(const Scene &scene, int id, int minSteps, bool check)
{
    std::vector<double> steps;
    EffectRequest request{};
    while (static_cast<int>(steps.size()) < minSteps) {
        if (!FillRequest(scene, id, &request) || SetUp(&request) != 0) return {};
        int32_t done = 0;
        while (!done) {
            const Clock::time_point start = Clock::now();
            const ErrorCode code = Step(&request, &done);
            steps.push_back(Ms(start, Clock::now()));
            if (code) {
                TearDown(&request);
                return {};
            }
        }
        TearDown(&request);
        if (check && !ShowsNewPicture(scene)) return {};
        check = false;
        ResetTarget(scene);
    }
    return steps;
}

// Set-up times (ms) and the step count of the effect.
std::vector<double> OurSetUps(const Scene &scene, int id, int times, int *count)
{
    std::vector<double> out;
    EffectRequest request{};
    for (int i = 0; i < times; i++) {
        if (!FillRequest(scene, id, &request)) return {};
        const Clock::time_point start = Clock::now();
        const ErrorCode code = SetUp(&request);
        out.push_back(Ms(start, Clock::now()));
        *count = request.count;
        TearDown(&request);
        if (code) return {};
    }
    return out;
}

// ---- The frame copy ---------------------------------------------------------------------------------

std::vector<double> FrameCopies(const Scene &scene, int times)
{
    std::vector<uint32_t> to(scene.oldArgb.size());
    std::vector<double> out;
    for (int i = 0; i < times; i++) {
        const Clock::time_point start = Clock::now();
        std::memcpy(to.data(), i % 2 ? scene.newArgb.data() : scene.oldArgb.data(), to.size() * 4);
        benchmark::ClobberMemory();
        out.push_back(Ms(start, Clock::now()));
    }
    benchmark::DoNotOptimize(to.data());
    return out;
}

// ---- The xfade peer ---------------------------------------------------------------------------------

AVFrame *GbrpFrame(const std::vector<uint32_t> &argb)
{
    AVFrame *frame = av_frame_alloc();
    if (!frame) return nullptr;
    frame->format = AV_PIX_FMT_GBRP;
    frame->width = W;
    frame->height = H;
    if (av_frame_get_buffer(frame, 0) < 0) {
        av_frame_free(&frame);
        return nullptr;
    }
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            const uint32_t c = argb[size_t(y) * W + x];
            frame->data[0][y * frame->linesize[0] + x] = uint8_t(c >> 8);
            frame->data[1][y * frame->linesize[1] + x] = uint8_t(c);
            frame->data[2][y * frame->linesize[2] + x] = uint8_t(c >> 16);
        }
    return frame;
}

struct Xfade {
    AVFilterGraph *graph = nullptr;
    AVFilterContext *first = nullptr, *second = nullptr, *sink = nullptr;
    ~Xfade() { avfilter_graph_free(&graph); }
};

// old -> xfade input 0, new -> input 1, a transition of frames frames at 25 per second.
bool OpenXfade(Xfade *x, const char *transition, int frames)
{
    x->graph = avfilter_graph_alloc();
    if (!x->graph) return false;
    x->graph->nb_threads = 1;
    char source[160], options[160];
    std::snprintf(source, sizeof source,
                  "video_size=%dx%d:pix_fmt=%d:time_base=1/25:frame_rate=25/1:pixel_aspect=1/1", W, H,
                  static_cast<int>(AV_PIX_FMT_GBRP));
    std::snprintf(options, sizeof options, "transition=%s:duration=%.4f:offset=0", transition, frames / 25.0);
    AVFilterContext *fade = nullptr;
    if (avfilter_graph_create_filter(&x->first, avfilter_get_by_name("buffer"), "old", source, nullptr,
                                     x->graph) < 0 ||
        avfilter_graph_create_filter(&x->second, avfilter_get_by_name("buffer"), "new", source, nullptr,
                                     x->graph) < 0 ||
        avfilter_graph_create_filter(&fade, avfilter_get_by_name("xfade"), "fade", options, nullptr,
                                     x->graph) < 0 ||
        avfilter_graph_create_filter(&x->sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                     x->graph) < 0)
        return false;
    return avfilter_link(x->first, 0, fade, 0) == 0 && avfilter_link(x->second, 0, fade, 1) == 0 &&
           avfilter_link(fade, 0, x->sink, 0) == 0 && avfilter_graph_config(x->graph, nullptr) >= 0;
}

// The output is neither picture passed through: where the two pictures differ, it differs
// from each somewhere (the filter really transitions: it shows some of each, blends them,
// or, as a squeeze, shows one picture at a time deformed).
bool PassesNeither(const AVFrame *out, const AVFrame *from, const AVFrame *to)
{
    bool notFrom = false, notTo = false;
    for (int y = 0; y < H; y += 7)
        for (int x = 0; x < W; x++) {
            const auto at = [x, y](const AVFrame *f) {
                return f->data[0][y * f->linesize[0] + x] | f->data[1][y * f->linesize[1] + x] << 8 |
                       f->data[2][y * f->linesize[2] + x] << 16;
            };
            if (at(from) == at(to)) continue;
            notFrom = notFrom || at(out) != at(from);
            notTo = notTo || at(out) != at(to);
        }
    return notFrom && notTo;
}

// Time per output frame (ms) over one whole transition; empty when the filter fails.
std::vector<double> XfadeFrames(const char *transition, int frames, AVFrame *from, AVFrame *to)
{
    Xfade x;
    if (!OpenXfade(&x, transition, frames)) return {};
    AVFrame *out = av_frame_alloc();
    std::vector<double> times;
    bool mixed = false;
    for (int n = 0; n < frames; n++) {
        from->pts = to->pts = n;
        const Clock::time_point start = Clock::now();
        bool ok = av_buffersrc_add_frame_flags(x.first, from, AV_BUFFERSRC_FLAG_KEEP_REF) >= 0 &&
                  av_buffersrc_add_frame_flags(x.second, to, AV_BUFFERSRC_FLAG_KEEP_REF) >= 0 &&
                  av_buffersink_get_frame(x.sink, out) >= 0;
        times.push_back(Ms(start, Clock::now()));
        // Some transitions show one picture whole at the very middle (a zoom): any frame of
        // the middle half will do.
        if (ok && !mixed && n >= frames / 4 && n <= frames - frames / 4) mixed = PassesNeither(out, from, to);
        av_frame_unref(out);
        if (!ok) {
            times.clear();
            break;
        }
    }
    if (!times.empty() && !mixed) {
        std::printf("  xfade %s passed a picture through instead of transitioning\n", transition);
        times.clear();
    }
    av_frame_free(&out);
    return times;
}

// ---- AsyncDrawFrame from a script ----------------------------------------------------------------

const char *const kFrameLoop = R"(
    getglobal r0 "fxdraw"
    loadconst r1 0
    getglobal r2 "fxsteps"
    loadconst r3 1
    jump check
body:
    getglobal r4 "asyncdrawframe"
    move r5 r0
    call r4 2 1
check:
    forloop r1 body
    return r0 1
)";

// Milliseconds per frame of a whole asynchronous effect showing brush 1 (the new picture,
// layers off), advanced by the script (script set) or by calling the draw object's frame
// function directly; negative when it fails.
double DrawObjectFrames(const Scene &scene, const std::vector<uint8_t> &chunk, int id, bool script)
{
    VmState *vm = scene.vm;
    EffectRequest request{};
    request.vm = vm;
    request.kind = EFFECT_KIND_BRUSH;
    request.effect = id;
    request.target = ObjectId{1, nullptr};
    request.speed = EFFECT_NORMALSPEED;
    request.parameter = EFFECT_RANDOM_PARAMETER;
    request.async = 1;
    request.bgpicX = request.bgpicY = EFFECT_POSITION_NOT_GIVEN;
    lua_settop(vm, 0);
    if (RunTransitionEffect(&request) != 1) return -1;
    auto *record = static_cast<AsyncDraw *>(VmToUserdata(vm, -1));
    lua_settop(vm, 0);
    // The draw object's data is the engine's copy of the request.
    const int frames = static_cast<const EffectRequest *>(record->userData)->count;
    double ms = -1;
    if (script) {
        lua_pushstring(vm, "fxdraw");
        lua_pushlightuserdata(vm, record);
        lua_settable(vm, VM_GLOBALSINDEX);
        lua_pushstring(vm, "fxsteps");
        lua_pushnumber(vm, frames);
        lua_settable(vm, VM_GLOBALSINDEX);
        lua_settop(vm, 0);
        const Clock::time_point start = Clock::now();
        const bool ok =
            VmLoadBuffer(vm, chunk.data(), chunk.size(), "=fx") == 0 && lua_pcall(vm, 0, 0, 0) == 0;
        if (ok) ms = Ms(start, Clock::now()) / frames;
        lua_settop(vm, 0);
    } else {
        const Clock::time_point start = Clock::now();
        int n = 0;
        for (; n < frames && record->drawFrame(record->userData, &record->done) == 0; n++) {
        }
        if (n == frames) ms = Ms(start, Clock::now()) / frames;
    }
    if (frames < 1 || !record->done) ms = -1;
    AsyncDrawNextFrame(vm, record, 1); // finished and removed
    return ms;
}

// ---- The whole transition through the engine -------------------------------------------------------

// When each step drew its first piece, and the pieces of each step.
struct Piece {
    int x, y, width, height;
};
std::vector<Clock::time_point> StepStarts;
std::vector<std::vector<Piece>> StepPieces;
int LastStep = -1;

void NotePiece(const EffectRequest *request, int x, int y, int width, int height, int)
{
    if (request->step != LastStep) {
        LastStep = request->step;
        StepStarts.push_back(Clock::now());
        StepPieces.emplace_back();
    }
    StepPieces.back().push_back({x, y, width, height});
}

struct EngineFigures {
    double setUp = 0, lastStep = 0; // up to the first piece; from the last step's first piece on
    std::vector<double> steps;
};

// Runs the synchronous effect of the request, timing its steps; false when it fails or
// draws no pieces.
bool TimeEffect(EffectRequest *request, EngineFigures *out)
{
    StepStarts.clear();
    StepPieces.clear();
    LastStep = -1;
    EffectPieceObserver = NotePiece;
    const Clock::time_point start = Clock::now();
    const int result = RunTransitionEffect(request);
    const Clock::time_point end = Clock::now();
    EffectPieceObserver = nullptr;
    if (result != 0 || StepStarts.size() < 2) return false;
    out->setUp = Ms(start, StepStarts.front());
    out->steps.clear();
    for (size_t i = 1; i < StepStarts.size(); i++)
        out->steps.push_back(Ms(StepStarts[i - 1], StepStarts[i]));
    out->lastStep = Ms(StepStarts.back(), end);
    return true;
}

EffectRequest EngineRequest(const Scene &scene, int kind, int id, ObjectId target)
{
    EffectRequest request{};
    request.vm = scene.vm;
    request.kind = kind;
    request.effect = id;
    request.target = target;
    request.speed = EFFECT_NORMALSPEED;
    request.parameter = EFFECT_RANDOM_PARAMETER;
    request.bgpicX = request.bgpicY = EFFECT_POSITION_NOT_GIVEN;
    return request;
}

// A synchronous DisplayTransitionFX to BGPic picture (the other one is shown).
bool RunEngine(const Scene &scene, int id, int picture, EngineFigures *out)
{
    EffectRequest request = EngineRequest(scene, EFFECT_KIND_BGPIC, id, ObjectId{picture, nullptr});
    return TimeEffect(&request, out);
}

// Step times (ms) of the effect shown and hidden in turn on a layer with a shadow, over at
// least minSteps steps; empty when it fails. Layers are on only meanwhile.
std::vector<double> LayerSteps(const Scene &scene, int id, int minSteps)
{
    if (CallGlobalCommand(scene.vm, "enablelayers", [] {}) != 0) return {};
    LayerTags tags{};
    ResetLayerTags(&tags);
    tags.shadow.on = 1;
    vxLayer *layer = nullptr;
    std::vector<double> steps;
    if (AddImageLayer(scene.vm, OBJ_BRUSH, nullptr, 0, 0, 0, 0, W, H, nullptr, &tags, BitMapOf(scene.newArgb),
                      nullptr, nullptr, -1, ADDLAYER_HIDDEN, &layer) == 0) {
        const int index = CountLayers(CurrentDisplay->bgpic);
        EngineFigures run;
        for (bool hide = false; static_cast<int>(steps.size()) < minSteps; hide = !hide) {
            EffectRequest request = EngineRequest(scene, hide ? EFFECT_KIND_HIDELAYER : EFFECT_KIND_LAYER, id,
                                                  ObjectId{index, nullptr});
            request.reverse = hide;
            if (!TimeEffect(&request, &run)) {
                steps.clear();
                break;
            }
            steps.insert(steps.end(), run.steps.begin(), run.steps.end());
        }
        RemoveLayerRecord(scene.vm, layer, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    }
    CallGlobalCommand(scene.vm, "disablelayers", [] {});
    return steps;
}

// What a step's pieces cost with nothing but plain copies: the pieces of each timed step of
// the last engine run (all but the last) copied from the new picture row by row, into one
// frame, or into one and from there into a second, as the display's background and then the
// window take them; ms per step, {one frame, two frames}. Its frames are its own, so the
// engine's runs are timed before it.
std::array<double, 2> FloorSteps(const Scene &scene)
{
    static std::vector<uint32_t> first(size_t(W) * H, 1), second(size_t(W) * H, 2);
    std::array<double, 2> out{};
    const size_t timed = StepPieces.empty() ? 0 : StepPieces.size() - 1;
    if (timed == 0) return out;
    // Pieces cut to the frame, those over the same rows together.
    std::vector<std::map<std::pair<int, int>, std::vector<Piece>>> steps(timed);
    for (size_t step = 0; step < timed; step++)
        for (Piece p : StepPieces[step]) {
            const int x0 = std::max(p.x, 0), y0 = std::max(p.y, 0);
            const int x1 = static_cast<int>(std::min<int64_t>(int64_t{p.x} + p.width, W)),
                      y1 = static_cast<int>(std::min<int64_t>(int64_t{p.y} + p.height, H));
            if (x0 < x1 && y0 < y1) steps[step][{y0, y1}].push_back({x0, y0, x1 - x0, y1 - y0});
        }
    for (int targets = 1; targets <= 2; targets++) {
        const Clock::time_point start = Clock::now();
        for (const auto &groups : steps) {
            for (const auto &[rows, pieces] : groups)
                for (int y = rows.first; y < rows.second; y++) {
                    const uint32_t *from = scene.newArgb.data() + size_t(y) * W;
                    uint32_t *to = first.data() + size_t(y) * W, *shown = second.data() + size_t(y) * W;
                    for (const Piece &p : pieces)
                        for (int x = p.x; x < p.x + p.width; x++)
                            to[x] = from[x];
                    if (targets == 2)
                        for (const Piece &p : pieces)
                            for (int x = p.x; x < p.x + p.width; x++)
                                shown[x] = to[x];
                }
            benchmark::ClobberMemory();
        }
        out[targets - 1] = Ms(start, Clock::now()) / double(timed);
    }
    benchmark::DoNotOptimize(first.data());
    benchmark::DoNotOptimize(second.data());
    return out;
}

// The picture switch that a BGPIC transition's set-up starts with, alone: ShowBGPic handing
// out the new look, and the old one when the effect draws from it, alternating pictures like
// RunEngine; ms per call.
std::vector<double> PictureSwitches(const Scene &scene, int id, int *shown, int times)
{
    std::vector<double> out;
    for (int i = 0; i < times; i++) {
        BitMap *made = nullptr, *previous = nullptr;
        const Clock::time_point start = Clock::now();
        const ErrorCode code =
            ShowBGPic(scene.vm, ObjectId{3 - *shown, nullptr}, EFFECT_POSITION_NOT_GIVEN,
                      EFFECT_POSITION_NOT_GIVEN, 1, &made, NeedsOldPicture(id, 0) ? &previous : nullptr);
        out.push_back(Ms(start, Clock::now()));
        DisposeBitMap(made);
        DisposeBitMap(previous);
        if (code) return {};
        *shown = 3 - *shown;
    }
    return out;
}

// ---- Rounds and the table ----------------------------------------------------------------------

struct Options {
    int rounds = 5;
    bool quick = false;
    std::string only; // ",NAME,NAME," or empty for every row

    bool Runs(const char *name) const
    {
        return only.empty() || only.find(std::string(",") + name + ",") != std::string::npos;
    }
};

Options ReadOptions(int argc, char **argv)
{
    Options o;
    for (int i = 1; i < argc; i++) {
        if (std::strncmp(argv[i], "--rounds=", 9) == 0) o.rounds = std::max(1, std::atoi(argv[i] + 9));
        if (std::strcmp(argv[i], "--quick") == 0) o.quick = true;
        if (std::strncmp(argv[i], "--only=", 7) == 0) o.only = std::string(",") + (argv[i] + 7) + ",";
    }
    if (o.quick) o.rounds = 1;
    return o;
}

// Per round: the figures of every case.
struct StepFigures {
    std::vector<double> mean, p99, worst, setUp, ratio;
    bool failed = false;

    void Add(const std::vector<double> &steps, double setUpTime)
    {
        mean.push_back(Mean(steps));
        p99.push_back(Percentile(steps, 0.99));
        worst.push_back(*std::max_element(steps.begin(), steps.end()));
        setUp.push_back(setUpTime);
    }
};

struct RowFigures {
    StepFigures renderer, engine;
    std::vector<double> peer, lastStep, pictureSwitch, floorOne, floorTwo, overFloor;
    int count = 0;
    bool peerFailed = false;
};

void PrintRange(const char *label, const std::vector<double> &v)
{
    if (v.empty()) return;
    std::printf("%s %.4g (%.4g..%.4g)", label, Percentile(v, 0.5), *std::min_element(v.begin(), v.end()),
                *std::max_element(v.begin(), v.end()));
}

// Goals missed so far, for the suite's last line.
int MissedGoals = 0;

const char *Verdict(bool met)
{
    if (!met) MissedGoals++;
    return met ? "met" : "MISSED";
}

void PrintSteps(const char *what, const EffectRow &row, const StepFigures &f, double copy, bool withPeer)
{
    if (f.mean.empty()) {
        std::printf("  %-9s did not run (it failed)\n", what);
        return;
    }
    const double mean = Percentile(f.mean, 0.5), p99 = Percentile(f.p99, 0.5),
                 setUp = Percentile(f.setUp, 0.5);
    std::printf("  %-9s step mean %.3f, p99 %.3f, worst %.3f; set-up %.3f\n", what, mean, p99,
                Percentile(f.worst, 0.5), setUp);
    std::printf(
        "  %-9s in frame copies: step mean %.2f (goal %.1f: %s), p99 %.2f (goal %.1f: %s), set-up %.2f "
        "(goal 4: %s)\n",
        "", mean / copy, row.meanCopies, Verdict(mean <= row.meanCopies * copy), p99 / copy, row.worstCopies,
        Verdict(p99 <= row.worstCopies * copy), setUp / copy, Verdict(setUp <= 4 * copy));
    if (row.p99Ms > 0)
        std::printf("  %-9s p99 %.3f ms (goal under %.1f: %s)\n", "", p99, row.p99Ms,
                    Verdict(p99 < row.p99Ms));
    if (!withPeer || f.ratio.empty()) return;
    PrintRange("            step mean / xfade frame:", f.ratio);
    std::printf(" (goal at most %.1f: %s)\n", row.ratio, Verdict(Percentile(f.ratio, 0.5) <= row.ratio));
}

} // namespace

void AddStripesRows(std::vector<EffectRow> *rows);
void AddBlindsRows(std::vector<EffectRow> *rows);
void AddCurtainRows(std::vector<EffectRow> *rows);
void AddBarsRows(std::vector<EffectRow> *rows);
void AddLinesRows(std::vector<EffectRow> *rows);
void AddRevealRows(std::vector<EffectRow> *rows);
void AddRectRows(std::vector<EffectRow> *rows);
void AddStripesLayerRows(std::vector<LayerRow> *rows);
void AddWipeLayerRows(std::vector<LayerRow> *rows);
void AddBlocksRows(std::vector<EffectRow> *rows);
void AddWholePictureMoverRows(std::vector<EffectRow> *rows);
void AddPixelShapeRows(std::vector<EffectRow> *rows);
void ReportPuzzleSetUp(int rounds);
void AddPaintRows(std::vector<EffectRow> *rows);
void ReportZoomCenterWithAlpha(const Scene &scene, int rounds, bool quick, AVFrame *from, AVFrame *to);
void AddRollRows(std::vector<EffectRow> *rows);
namespace
{
void ReportScrollSteps(const Scene &scene, int rounds, bool quick);
}
void AddBlendRows(std::vector<EffectRow> *rows);
void ReportBlendFigures(const Scene &scene, int rounds, bool quick,
                        const std::function<bool(const char *)> &runs);

int main(int argc, char **argv)
{
    const Options options = ReadOptions(argc, argv);
    av_log_set_level(AV_LOG_ERROR);
    Scene scene;
    if (!MakeScene(&scene)) {
        std::printf("fx: the player, its display or the pictures could not be made\n");
        return 1;
    }
    std::vector<EffectRow> rows;
    for (auto add : {AddStripesRows, AddBlindsRows, AddCurtainRows, AddBarsRows, AddLinesRows, AddRevealRows,
                     AddRectRows, AddBlocksRows, AddWholePictureMoverRows, AddPaintRows, AddRollRows,
                     AddPixelShapeRows, AddBlendRows})
        add(&rows);
    std::vector<LayerRow> layerRows;
    for (auto add : {AddStripesLayerRows, AddWipeLayerRows})
        add(&layerRows);
    std::erase_if(rows, [&](const EffectRow &row) { return !options.Runs(row.name); });
    std::erase_if(layerRows, [&](const LayerRow &row) { return !options.Runs(row.name); });
    AVFrame *from = GbrpFrame(scene.oldArgb), *to = GbrpFrame(scene.newArgb);
    if (!from || !to) {
        std::printf("fx: the peer's frames could not be made\n");
        return 1;
    }
    const std::vector<uint8_t> chunk = vxasm::Assemble(kFrameLoop);

    const int minSteps = options.quick ? 20 : 150;
    int shown = 1; // the BGPic on the display
    std::vector<double> copies, scriptAdds;
    std::map<std::string, RowFigures> figures;
    std::map<std::string, std::vector<double>> layerMeans;
    for (int round = 0; round < options.rounds; round++) {
        copies.push_back(Mean(FrameCopies(scene, options.quick ? 20 : 100)));
        for (const EffectRow &row : rows) {
            RowFigures &f = figures[row.name];
            if (!f.renderer.failed) {
                const std::vector<double> setUps = OurSetUps(scene, row.id, options.quick ? 3 : 20, &f.count);
                const std::vector<double> steps = OurSteps(scene, row.id, minSteps, round == 0);
                f.renderer.failed = setUps.empty() || steps.empty();
                if (!f.renderer.failed) f.renderer.Add(steps, Mean(setUps));
            }
            if (!f.engine.failed) {
                std::vector<double> steps, setUps, lastSteps;
                EngineFigures run;
                while (!f.engine.failed && static_cast<int>(steps.size()) < minSteps) {
                    f.engine.failed = !RunEngine(scene, row.id, 3 - shown, &run);
                    if (f.engine.failed) break;
                    shown = 3 - shown;
                    steps.insert(steps.end(), run.steps.begin(), run.steps.end());
                    setUps.push_back(run.setUp);
                    lastSteps.push_back(run.lastStep);
                }
                if (!f.engine.failed) {
                    f.engine.Add(steps, Mean(setUps));
                    // After the runs, so that their caches stay as a run of transitions leaves
                    // them; the pieces are the last run's.
                    if (row.floor) {
                        std::vector<double> one, two;
                        for (int i = 0; i < 5; i++) {
                            const std::array<double, 2> floor = FloorSteps(scene);
                            one.push_back(floor[0]);
                            two.push_back(floor[1]);
                        }
                        f.floorOne.push_back(Mean(one));
                        f.floorTwo.push_back(Mean(two));
                        f.overFloor.push_back(f.engine.mean.back() / f.floorTwo.back());
                    }
                    f.lastStep.push_back(Mean(lastSteps));
                    const std::vector<double> switches =
                        PictureSwitches(scene, row.id, &shown, options.quick ? 2 : 6);
                    if (!switches.empty()) f.pictureSwitch.push_back(Mean(switches));
                }
            }
            if (!row.peer || f.peerFailed) continue;
            // As many frames as our effect has steps (a typical count when ours did not run).
            const int frames = f.count > 1 ? f.count : kPeerFrames;
            const std::vector<double> peer =
                XfadeFrames(row.peer, options.quick ? std::min(frames, 10) : frames, from, to);
            f.peerFailed = peer.empty();
            if (f.peerFailed) continue;
            f.peer.push_back(Mean(peer));
            if (!f.renderer.failed) f.renderer.ratio.push_back(f.renderer.mean.back() / f.peer.back());
            if (!f.engine.failed) f.engine.ratio.push_back(f.engine.mean.back() / f.peer.back());
        }
        for (const LayerRow &row : layerRows) {
            std::vector<double> &means = layerMeans[row.name];
            if (means.size() < static_cast<size_t>(round)) continue; // failed before
            const std::vector<double> steps = LayerSteps(scene, row.id, minSteps);
            if (!steps.empty()) means.push_back(Mean(steps));
        }
        if (!rows.empty()) {
            // Direct, script, script, direct, ...: both meet the same load and the same warmth.
            double direct = 0, script = 0;
            bool ok = true;
            for (int i = 0; i < 8 && ok; i++) {
                const bool fromScript = (i + i / 2) % 2 == 1;
                const double ms = DrawObjectFrames(scene, chunk, rows.front().id, fromScript);
                ok = ms >= 0;
                (fromScript ? script : direct) += ms / 4;
            }
            if (ok) scriptAdds.push_back(script - direct);
        }
    }

    const double copy = Percentile(copies, 0.5);
    std::printf("\nfx: %d x %d, one core, no vertical-blank wait, %d round(s); ms, medians over the rounds "
                "(ranges in brackets)\n",
                W, H, options.rounds);
    PrintRange("frame copy (memcpy of the ARGB frame):", copies);
    std::printf("\n");
    for (const EffectRow &row : rows) {
        const RowFigures &f = figures[row.name];
        std::printf("%s, %d steps\n", row.name, f.count);
        PrintSteps("renderer", row, f.renderer, copy, true);
        PrintSteps("engine", row, f.engine, copy, true);
        if (!f.floorTwo.empty()) {
            std::printf("  plain     the same pieces by plain row copies: into one frame %.2f frame "
                        "copies, into two %.2f\n",
                        Percentile(f.floorOne, 0.5) / copy, Percentile(f.floorTwo, 0.5) / copy);
            PrintRange("            engine step mean / plain copies into two frames:", f.overFloor);
            std::printf("\n");
        }
        if (!f.lastStep.empty()) {
            PrintRange("  engine    last step with the end of the transition:", f.lastStep);
            std::printf("\n");
        }
        if (!f.pictureSwitch.empty()) {
            PrintRange("  engine    set-up's ShowBGPic alone:", f.pictureSwitch);
            std::printf(", %.1f frame copies\n", Percentile(f.pictureSwitch, 0.5) / copy);
        }
        if (!row.peer) continue;
        if (f.peer.empty()) {
            std::printf("  xfade %s did not run\n", row.peer);
            continue;
        }
        PrintRange((std::string("  xfade ") + row.peer + " per frame:").c_str(), f.peer);
        std::printf("\n");
    }
    for (const LayerRow &row : layerRows) {
        const std::vector<double> &means = layerMeans[row.name];
        if (means.empty()) {
            std::printf("%s in layer mode with a shadow did not run (it failed)\n", row.name);
            continue;
        }
        PrintRange(
            (std::string(row.name) + " in layer mode with a shadow, shown and hidden: step mean").c_str(),
            means);
        std::printf(" (goal under %.0f: %s)\n", row.meanMs, Verdict(Percentile(means, 0.5) < row.meanMs));
    }
    if (!scriptAdds.empty()) {
        PrintRange("AsyncDrawFrame from a script adds, per frame, to the frame function:", scriptAdds);
        std::printf(" (goal under 0.1: %s)\n", Verdict(Percentile(scriptAdds, 0.5) < 0.1));
    }
    if (options.Runs("PUZZLE")) ReportPuzzleSetUp(options.rounds);
    const auto runs = [&options](const char *name) { return options.Runs(name); };
    if (std::ranges::any_of(std::array{"CROSSFADE", "WATER1", "WATER2", "WATER3", "WATER4", "STRUDEL"}, runs))
        ReportBlendFigures(scene, options.rounds, options.quick, runs);
    if (options.Runs("ZOOMCENTER")) ReportZoomCenterWithAlpha(scene, options.rounds, options.quick, from, to);
    if (options.Runs("SCROLLLEFT")) ReportScrollSteps(scene, options.rounds, options.quick);
    av_frame_free(&from);
    av_frame_free(&to);
    if (MissedGoals)
        std::printf("fx: %d goal(s) MISSED (marked above)\n", MissedGoals);
    else
        std::printf("fx: every goal met\n");
    return 0;
}

// ---- Effect families: each adds its rows (our effect, its xfade peer, its goals) ----------------

// Stripes: HSTRIPES16 beside xfade's horizontal slices; a step at most 2 frame copies.
void AddStripesRows(std::vector<EffectRow> *rows)
{
    rows->push_back({"HSTRIPES16", 4, "hlslice", 2.0, 2.0, 1.0});
}

// Stripes in layer mode: the whole layer repainted every step, under half a 60 fps frame.
void AddStripesLayerRows(std::vector<LayerRow> *rows)
{
    rows->push_back({"HSTRIPES16", 4, 8.0});
}

// The wipes draw only the band that changes: a mean step at most one frame copy and half of
// xfade's frame, the worst at most 2 copies.

// Blinds: VBLINDS16 beside xfade's right-to-left slices.
void AddBlindsRows(std::vector<EffectRow> *rows)
{
    rows->push_back({"VBLINDS16", 20, "hrslice", 1.0, 2.0, 0.5, 0, true});
}

// Curtains: the opening ones beside xfade's opening wipes.
void AddCurtainRows(std::vector<EffectRow> *rows)
{
    rows->push_back({"HOPENCURTAIN", 26, "horzopen", 1.0, 2.0, 0.5});
    rows->push_back({"VOPENCURTAIN", 24, "vertopen", 1.0, 2.0, 0.5});
}

// Bars: no xfade transition draws its grid.
void AddBarsRows(std::vector<EffectRow> *rows)
{
    rows->push_back({"BARS", 28, nullptr, 1.0, 2.0, 0.5, 0, true});
}

// Lines: one column per step, nothing alike in xfade.
void AddLinesRows(std::vector<EffectRow> *rows)
{
    rows->push_back({"VLINES", 37, nullptr, 1.0, 2.0, 0.5});
}

// Reveals: REVEALLEFT beside xfade's left wipe.
void AddRevealRows(std::vector<EffectRow> *rows)
{
    rows->push_back({"REVEALLEFT", 30, "wipeleft", 1.0, 2.0, 0.5});
}

// Rectangles: RECTCENTER beside xfade's growing rectangle; its worst step is the last ring.
void AddRectRows(std::vector<EffectRow> *rows)
{
    rows->push_back({"RECTCENTER", 38, "rectcrop", 1.0, 2.0, 0.5});
}

// The wipes in layer mode: the whole layer repainted every step, under half a 60 fps frame.
// VLINES is left out: its 1921 steps would only repeat the same repaint.
void AddWipeLayerRows(std::vector<LayerRow> *rows)
{
    rows->push_back({"VBLINDS16", 20, 8.0});
    rows->push_back({"HOPENCURTAIN", 26, 8.0});
    rows->push_back({"BARS", 28, 8.0});
    rows->push_back({"REVEALLEFT", 30, 8.0});
    rows->push_back({"RECTCENTER", 38, 8.0});
}

// Blocks and bands: the mean step at most half of xfade's frame, the worst (the last steps,
// which draw the whole picture) at most 2 frame copies.
void AddBlocksRows(std::vector<EffectRow> *rows)
{
    rows->push_back({"DIAGONAL", 83, "diagtl", 2.0, 2.0, 0.5});
    rows->push_back({"QUADRECT", 107, "rectcrop", 2.0, 2.0, 0.5});
    rows->push_back({"SWISS", 106, "rectcrop", 2.0, 2.0, 0.5});
    rows->push_back({"HSPLIT", 108, "vertopen", 2.0, 2.0, 0.5});
    rows->push_back({"VSPLIT", 109, "horzopen", 2.0, 2.0, 0.5});
    rows->push_back({"SPIRAL", 105, nullptr, 2.0, 2.0, 0.5});
    rows->push_back({"PUZZLE", 82, nullptr, 2.0, 2.0, 0.5});
}

// Dissolve, pixel zoom and the shape reveals compose the whole area (or the shape's box)
// through a mask every step: at most the time of xfade's frame, and the mean step within
// a 60 fps frame (30 frame copies), the worst within two.
void AddPixelShapeRows(std::vector<EffectRow> *rows)
{
    rows->push_back({"DISSOLVE", 139, "dissolve", 30.0, 60.0, 1.0});
    rows->push_back({"PIXELZOOM1", 132, "pixelize", 30.0, 60.0, 1.0});
    rows->push_back({"SUN", 114, "circleopen", 30.0, 60.0, 1.0});
    rows->push_back({"CLOCKWIPE", 97, "radial", 30.0, 60.0, 1.0});
}

namespace
{

// The puzzle's set-up (phase 0: the tile order) on an area at speed 5, in ms.
double PuzzleSetUpMs(int width, int height)
{
    EffectRequest request{};
    request.effect = 82;
    request.width = width;
    request.height = height;
    request.speed = request.givenSpeed = 5;
    const auto from = Clock::now();
    const ErrorCode code = RenderPuzzle(&request, nullptr);
    const double ms = Ms(from, Clock::now());
    PuzzleCleanup(&request, 1);
    MemFree(request.rendererState);
    return code == 0 ? ms : -1;
}

// The order found by literal probing, every candidate compared with all n entries, in ms.
double ProbedPuzzleOrderMs(int n)
{
    std::vector<int32_t> order(static_cast<size_t>(n), -1);
    auto used = [&](int64_t k) { return std::find(order.begin(), order.end(), k) != order.end(); };
    const auto from = Clock::now();
    for (int i = 0; i < n; i++) {
        const int j = std::min(static_cast<int>(RandomFraction() * n), n - 1);
        int64_t k = j;
        while (k >= 0 && used(k))
            k--;
        if (k < 0)
            for (k = j + 1; used(k); k++) {
            }
        order[static_cast<size_t>(i)] = static_cast<int32_t>(k);
    }
    const double ms = Ms(from, Clock::now());
    benchmark::DoNotOptimize(order.data());
    return ms;
}

} // namespace

// The puzzle's tile order: ours on the full frame (385 x 217 tiles) under 10 ms, and beside
// literal probing on 640 x 480 (129 x 97 tiles), both sizes timed for ours.
void ReportPuzzleSetUp(int rounds)
{
    std::vector<double> full, small, probed, ratio;
    for (int round = 0; round < rounds; round++) {
        SeedRandomGenerators(round + 1);
        full.push_back(PuzzleSetUpMs(W, H));
        SeedRandomGenerators(round + 1);
        small.push_back(PuzzleSetUpMs(640, 480));
        SeedRandomGenerators(round + 1);
        probed.push_back(ProbedPuzzleOrderMs(129 * 97));
        ratio.push_back(probed.back() / small.back());
    }
    if (*std::min_element(full.begin(), full.end()) < 0) {
        std::printf("PUZZLE set-up did not run\n");
        return;
    }
    PrintRange("PUZZLE set-up at speed 5, 385 x 217 tiles:", full);
    std::printf(" (goal under 10: %s)\n", Verdict(Percentile(full, 0.5) < 10));
    PrintRange("PUZZLE set-up at speed 5, 129 x 97 tiles:", small);
    PrintRange("; literal probing of as many:", probed);
    PrintRange("; probing / ours:", ratio);
    std::printf("\n");
}

// Whole-picture movers: every step redraws the whole area (two whole-picture blits for a
// push, scaled pieces for the others). The mean step at most xfade's frame and its p99 under
// half a 60 fps frame; a push step at most 2.5 frame copies. The others' copy columns only
// inform (a scaled step costs more than a copy; its goal is the peer's frame).
void AddWholePictureMoverRows(std::vector<EffectRow> *rows)
{
    rows->push_back({"PUSHLEFT", 78, "slideleft", 2.5, 4.0, 1.0, 8.0});
    rows->push_back({"SLIDELEFT", 101, "slideleft", 2.5, 4.0, 1.0, 8.0});
    rows->push_back({"CRUSHLEFT", 120, "squeezeh", 4.0, 6.0, 1.0, 8.0});
    rows->push_back({"VFLIPCOIN", 124, "squeezev", 4.0, 6.0, 1.0, 8.0});
    rows->push_back({"ZOOMIN", 118, "zoomin", 4.0, 6.0, 1.0, 8.0});
    rows->push_back({"HOPENGATE", 74, "horzopen", 4.0, 6.0, 1.0, 8.0});
    rows->push_back({"TURNDOWNTOP", 128, nullptr, 4.0, 6.0, 1.0, 8.0});
    rows->push_back({"CARDTOP", 111, nullptr, 4.0, 6.0, 1.0, 8.0});
}

// Flow and strange push draw their band and copy or stretch the rest in the frame, then show
// it: the flows at most 2 frame copies a step, the strange push (two masked combs and the
// frame) at most 3. ZOOMCENTER scales the whole picture every step: at most xfade's zoomin.
void AddPaintRows(std::vector<EffectRow> *rows)
{
    rows->push_back({"HFLOWTOP", 70, nullptr, 2.0, 2.0, 1.0});
    rows->push_back({"VFLOWLEFT", 72, nullptr, 2.0, 2.0, 1.0});
    rows->push_back({"HSTRANGEPUSH", 99, nullptr, 3.0, 3.0, 1.0});
    rows->push_back({"ZOOMCENTER", 61, "zoomin", 4.0, 4.0, 1.0});
}

namespace
{

// The new picture with an alpha channel that rises across it, as a brush with alpha brings it.
struct AlphaPicture {
    std::vector<uint32_t> argb;
    BitMap *bitmap = nullptr, *alpha = nullptr;
    AlphaPicture()
    {
        argb.resize(size_t(W) * H);
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                argb[size_t(y) * W + x] = (NewPictureAt(x, y) & 0xFFFFFFu) | uint32_t(x * 255 / (W - 1))
                                                                                 << 24;
        bitmap = BitMapOf(argb);
        alpha = NewAlphaChannelFromARGB(argb.data(), W, H, W);
    }
    ~AlphaPicture()
    {
        DisposeBitMap(bitmap);
        DisposeAlphaChannel(alpha);
    }
};

} // namespace

// ZOOMCENTER of a picture with alpha outside layer mode, every step scaling the whole picture
// with its alpha and blending it over the old one, beside OpenCV's nearest resize of the same
// ARGB picture to the same sizes (one thread) and xfade's zoomin; ms per step.
void ReportZoomCenterWithAlpha(const Scene &scene, int rounds, bool quick, AVFrame *from, AVFrame *to)
{
    constexpr int kZoomCenter = 61;
    cv::setNumThreads(1);
    AlphaPicture picture;
    if (!picture.bitmap || !picture.alpha) {
        std::printf("ZOOMCENTER with alpha did not run\n");
        return;
    }
    const cv::Mat source(H, W, CV_8UC4, picture.argb.data());
    std::vector<double> means, p99s, resizes, peers, ratios;
    int count = 0;
    for (int round = 0; round < rounds; round++) {
        EffectRequest request{};
        if (!FillRequest(scene, kZoomCenter, &request)) break;
        request.newBitMap = picture.bitmap;
        request.newAlpha = picture.alpha;
        std::vector<double> steps, resized;
        for (int run = 0; run < (quick ? 1 : 3); run++) {
            if (SetUp(&request) != 0) break;
            count = request.count;
            int32_t done = 0;
            while (!done) {
                const Clock::time_point start = Clock::now();
                const ErrorCode code = Step(&request, &done);
                steps.push_back(Ms(start, Clock::now()));
                if (code) break;
            }
            TearDown(&request);
        }
        // The sizes ZOOMCENTER scales to: f along the width, f x H / W down.
        for (int k = 1; k <= count; k++) {
            const int f = std::min(k * (W / 30), W), h = std::max(1, f * H / W);
            cv::Mat scaled;
            const Clock::time_point start = Clock::now();
            cv::resize(source, scaled, cv::Size(f, h), 0, 0, cv::INTER_NEAREST);
            resized.push_back(Ms(start, Clock::now()));
        }
        const std::vector<double> peer = XfadeFrames("zoomin", quick ? std::min(count, 10) : count, from, to);
        if (steps.empty() || peer.empty()) {
            std::printf("ZOOMCENTER with alpha did not run\n");
            break;
        }
        means.push_back(Mean(steps));
        p99s.push_back(Percentile(steps, 0.99));
        resizes.push_back(Mean(resized));
        peers.push_back(Mean(peer));
        ratios.push_back(means.back() / peers.back());
    }
    ResetTarget(scene);
    if (means.empty()) return;
    std::printf("ZOOMCENTER of a picture with alpha, %d steps\n", count);
    PrintRange("  renderer  step mean", means);
    PrintRange(", p99", p99s);
    std::printf(" (p99 goal under 8: %s)\n", Verdict(Percentile(p99s, 0.5) < 8));
    PrintRange("  OpenCV resize INTER_NEAREST of the picture to the same sizes, per step", resizes);
    std::printf("\n");
    PrintRange("  xfade zoomin per frame", peers);
    PrintRange("; step mean / xfade frame", ratios);
    std::printf(" (goal at most 1.0: %s)\n", Verdict(Percentile(ratios, 0.5) <= 1.0));
}

// Roll and wallpaper: each step changes only the curl band and a few flat lines, so a mean
// step is at most half a frame copy; nothing alike in xfade.
void AddRollRows(std::vector<EffectRow> *rows)
{
    rows->push_back({"ROLLTOP", 84, nullptr, 0.5, 2.0, 0.5});
    rows->push_back({"WALLPAPERTOP", 86, nullptr, 0.5, 2.0, 0.5});
}

namespace
{

// SCROLLLEFT showing a layer of the whole new picture on a display with layers, asynchronous
// so that each frame is timed alone, beside full repaints of the same scene: ms per step and
// per repaint; false when it fails.
bool ScrollLayerFrames(const Scene &scene, std::vector<double> *steps, std::vector<double> *repaints)
{
    if (CallGlobalCommand(scene.vm, "enablelayers", [] {}) != 0) return false;
    vxLayer *layer = nullptr;
    bool ok = AddImageLayer(scene.vm, OBJ_BRUSH, nullptr, 0, 0, 0, 0, W, H, nullptr, nullptr,
                            BitMapOf(scene.newArgb), nullptr, nullptr, -1, ADDLAYER_HIDDEN, &layer) == 0;
    if (ok) {
        const int index = CountLayers(CurrentDisplay->bgpic);
        EffectRequest request = EngineRequest(scene, EFFECT_KIND_LAYER, 47, ObjectId{index, nullptr});
        request.async = 1;
        lua_settop(scene.vm, 0);
        ok = RunTransitionEffect(&request) == 1 && lua_gettop(scene.vm) == 1;
        auto *record = ok ? static_cast<AsyncDraw *>(VmToUserdata(scene.vm, 1)) : nullptr;
        while (ok && record && !record->done) {
            const Clock::time_point start = Clock::now();
            ok = AsyncDrawNextFrame(scene.vm, record, 0) == 0;
            steps->push_back(Ms(start, Clock::now()));
        }
        if (record) AsyncDrawNextFrame(scene.vm, record, 1);
        lua_settop(scene.vm, 0);
        for (int i = 0; ok && i < 20; i++) {
            const Clock::time_point start = Clock::now();
            ok = RedrawArea(scene.vm, 0, 0, W, H, 0) == 0;
            repaints->push_back(Ms(start, Clock::now()));
        }
        RemoveLayerRecord(scene.vm, layer, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    }
    CallGlobalCommand(scene.vm, "disablelayers", [] {});
    return ok && !steps->empty();
}

// The scroll's mean and p99 step beside the mean full repaint; the goal: a step at most one
// full repaint of the display.
void ReportScrollSteps(const Scene &scene, int rounds, bool quick)
{
    std::vector<double> means, p99s, repaints, ratios;
    for (int round = 0; round < (quick ? 1 : rounds); round++) {
        std::vector<double> steps, full;
        if (!ScrollLayerFrames(scene, &steps, &full)) {
            std::printf("SCROLLLEFT of a layer did not run\n");
            return;
        }
        means.push_back(Mean(steps));
        p99s.push_back(Percentile(steps, 0.99));
        repaints.push_back(Mean(full));
        ratios.push_back(means.back() / repaints.back());
    }
    PrintRange("SCROLLLEFT of a 1080p layer, with layers: step mean", means);
    PrintRange(", p99", p99s);
    PrintRange("; full repaint", repaints);
    PrintRange("; step / repaint", ratios);
    std::printf(" (goal at most 1: %s)\n", Verdict(Percentile(ratios, 0.5) <= 1.0));
}

} // namespace

// Whole-area blends: CROSSFADE at most 3 frame copies a step (copy, mix, blit) and at most
// xfade's fade; FADE (copy, tint, copy, compose, blit) at most xfade's fade through black.
void AddBlendRows(std::vector<EffectRow> *rows)
{
    rows->push_back({"CROSSFADE", 115, "fade", 3.0, 3.0, 1.0});
    rows->push_back({"FADE", 116, "fadeblack", 5.0, 5.0, 1.0});
}

namespace
{

// CROSSFADE showing a full-size layer of the new picture (no shadow): each step rewrites the
// layer image's alpha and the layer engine blends the layer over the picture beneath and
// shows it. Layers are on only meanwhile. Two figures per step (ms), empty when it fails:
//   shown  the whole step: the alpha rewrite, then the repaint of the layer's area (what lies
//          beneath copied into the composition, the layer blended over it) and the window blit;
//   blend  what the goal compares with pixman: the alpha rewrite (the step drawn silently)
//          plus the layer engine's blend of the layer image through that alpha over the old
//          picture (LayerBlit, as the repaint draws the layer's body). The picture beneath is
//          put back untimed before each blend, as pixman's target is.
struct LayerStepTimes {
    std::vector<double> shown, blend;
};

LayerStepTimes CrossfadeLayerSteps(VmState *vm, BitMap *newPicture, BitMap *oldPicture, int effects)
{
    if (CallGlobalCommand(vm, "enablelayers", [] {}) != 0) return {};
    BitMap *picture = NewBitMap(W, H, 0, nullptr), *under = NewBitMap(W, H, 0, nullptr);
    vxLayer *layer = nullptr;
    LayerStepTimes times;
    bool failed = !under;
    if (picture) CopyBitMapRect(newPicture, 0, 0, picture, 0, 0, W, H);
    if (!failed && picture &&
        AddImageLayer(vm, OBJ_BRUSH, nullptr, 0, 0, 0, 0, W, H, nullptr, nullptr, picture, nullptr, nullptr,
                      -1, ADDLAYER_HIDDEN, &layer) == 0) {
        EffectEntry entry{};
        LookUpEffect(115, &entry);
        // Shown and silent runs alternate, so that both meet the same load.
        for (int run = 0; run < 2 * effects && !failed; run++) {
            const bool silent = run % 2 == 1;
            EffectRequest request{};
            request.vm = vm;
            request.layer = layer;
            request.layerMode = 1;
            request.silent = silent;
            request.effect = 115;
            request.kind = EFFECT_KIND_LAYER;
            request.width = W;
            request.height = H;
            request.areaWidth = W;
            request.areaHeight = H;
            request.newBitMap = picture;
            request.speed = request.givenSpeed = EFFECT_NORMALSPEED;
            if (PrepareEffectLayer(&request) != 0 || entry.renderer(&request, nullptr) != 0) {
                failed = true;
                break;
            }
            request.phase = 1;
            int32_t done = 0;
            while (!done) {
                if (silent) CopyBitMapRect(oldPicture, 0, 0, under, 0, 0, W, H);
                const Clock::time_point start = Clock::now();
                entry.renderer(&request, &done);
                if (!silent) {
                    times.shown.push_back(Ms(start, Clock::now()));
                    continue;
                }
                const EffectWorkingImage image = GetEffectWorkingImage(&request);
                LayerBlit(vm, image.bitmap, 0, 0, under, 0, 0, W, H, image.width, image.height, W, H,
                          image.mask, image.alpha, 0, nullptr);
                times.blend.push_back(Ms(start, Clock::now()));
            }
            entry.cleanup(&request, 1);
            MemFree(request.rendererState);
            FreeLayerImages(layer);
            layer->hidden = 1;
        }
        RemoveLayerRecord(vm, layer, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    } else {
        DisposeBitMap(picture);
    }
    DisposeBitMap(under);
    CallGlobalCommand(vm, "disablelayers", [] {});
    if (failed) return {};
    return times;
}

// pixman composing the new picture OVER the old one through an a8 mask of a mid level:
// what the layer engine's blend of a crossfading layer does; ms per composite.
std::vector<double> PixmanOverA8(BitMap *oldPicture, BitMap *newPicture, int times)
{
    std::vector<uint32_t> source(size_t(W) * H), target(size_t(W) * H), original(size_t(W) * H);
    std::vector<uint8_t> coverage(size_t(W) * H, 128);
    uint32_t *from = ReadBitMapRectARGB(newPicture, 0, 0, W, H, 0);
    uint32_t *under = ReadBitMapRectARGB(oldPicture, 0, 0, W, H, 0);
    if (!from || !under) {
        MemFree(from);
        MemFree(under);
        return {};
    }
    std::memcpy(source.data(), from, source.size() * 4);
    std::memcpy(original.data(), under, original.size() * 4);
    MemFree(from);
    MemFree(under);
    pixman_image_t *src = pixman_image_create_bits(PIXMAN_a8r8g8b8, W, H, source.data(), W * 4);
    pixman_image_t *mask =
        pixman_image_create_bits(PIXMAN_a8, W, H, reinterpret_cast<uint32_t *>(coverage.data()), W);
    pixman_image_t *dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, W, H, target.data(), W * 4);
    std::vector<double> out;
    for (int i = 0; i < times; i++) {
        std::memcpy(target.data(), original.data(), target.size() * 4);
        const Clock::time_point start = Clock::now();
        pixman_image_composite32(PIXMAN_OP_OVER, src, mask, dst, 0, 0, 0, 0, 0, 0, W, H);
        out.push_back(Ms(start, Clock::now()));
    }
    benchmark::DoNotOptimize(target.data());
    pixman_image_unref(src);
    pixman_image_unref(mask);
    pixman_image_unref(dst);
    return out;
}

} // namespace

// The distortions' cost per pixel (goal at most 8 ns: one 60 fps frame at 1080p), and
// CROSSFADE in layer mode beside pixman OVER with an a8 mask (goal at most 1.2 times). Only the
// rows that runs names.
void ReportBlendFigures(const Scene &scene, int rounds, bool quick,
                        const std::function<bool(const char *)> &runs)
{
    struct Distortion {
        const char *name;
        int id;
    };
    static constexpr Distortion kDistortions[] = {
        {"WATER1", 134}, {"WATER2", 135}, {"WATER3", 136}, {"WATER4", 137}, {"STRUDEL", 138}};
    std::map<std::string, std::vector<double>> nsPerPixel, p99;
    std::vector<double> shownMeans, blendMeans, pixmanMeans, ratios, shownRatios;
    for (int round = 0; round < rounds; round++) {
        for (const Distortion &d : kDistortions) {
            if (!runs(d.name)) continue;
            const std::vector<double> steps = OurSteps(scene, d.id, quick ? 10 : 50, false);
            if (steps.empty()) continue;
            nsPerPixel[d.name].push_back(Mean(steps) * 1e6 / (double(W) * H));
            p99[d.name].push_back(Percentile(steps, 0.99));
        }
        if (!runs("CROSSFADE")) continue;
        const LayerStepTimes layer =
            CrossfadeLayerSteps(scene.vm, scene.newPicture, scene.oldPicture, quick ? 1 : 4);
        const std::vector<double> pixman = PixmanOverA8(scene.oldPicture, scene.newPicture, quick ? 10 : 60);
        if (layer.blend.empty() || layer.shown.empty() || pixman.empty()) continue;
        shownMeans.push_back(Mean(layer.shown));
        blendMeans.push_back(Mean(layer.blend));
        pixmanMeans.push_back(Mean(pixman));
        ratios.push_back(blendMeans.back() / pixmanMeans.back());
        shownRatios.push_back(shownMeans.back() / pixmanMeans.back());
    }
    for (const Distortion &d : kDistortions) {
        if (!runs(d.name)) continue;
        const std::vector<double> &v = nsPerPixel[d.name];
        if (v.empty()) {
            std::printf("%s did not run\n", d.name);
            continue;
        }
        PrintRange((std::string(d.name) + " renderer step, ns per pixel:").c_str(), v);
        PrintRange("; p99 step ms:", p99[d.name]);
        std::printf(" (goal at most 8 ns: %s)\n", Verdict(Percentile(v, 0.5) <= 8));
    }
    if (!runs("CROSSFADE")) return;
    if (ratios.empty()) {
        std::printf("CROSSFADE in layer mode did not run\n");
        return;
    }
    PrintRange("CROSSFADE in layer mode, alpha rewrite + layer blend:", blendMeans);
    PrintRange("; pixman OVER a8 mask:", pixmanMeans);
    PrintRange("; ratio:", ratios);
    std::printf(" (goal at most 1.2: %s)\n", Verdict(Percentile(ratios, 0.5) <= 1.2));
    PrintRange("CROSSFADE in layer mode, whole shown step (with the repaint beneath and the window blit):",
               shownMeans);
    PrintRange("; / pixman:", shownRatios);
    std::printf("\n");
}
