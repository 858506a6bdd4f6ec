// Transition effects at 1920 x 1080 on one core with no vertical-blank wait, beside peers
// measured in the same run, round after round (cases alternate so that all meet the same
// load on a shared machine):
//   memcpy  one copy of the ARGB frame: the unit of the goals ("frame copies");
//   xfade   FFmpeg's xfade filter in-process through libavfilter, one filter thread, fed the
//           same two pictures as gbrp frames, timed per output frame over a transition of
//           as many frames as our effect has steps;
//   ours    each step of the effect, drawn from the old picture to the new one, its mean,
//           p99 and worst step, and the set-up (phase 0) beside them;
//   script  AsyncDrawFrame called from an assembled script on an effect's draw object,
//           beside the same frames drawn by calling the frame function directly.
// Each effect family adds its rows in a function of its own at the end of the file.
// Options: --rounds=N (default 5), --quick (1 round, fewer steps).
#include "moving_scene.h"

#include "display/display_object.h"
#include "display/display_state.h"
#include "display/displays/display_list.h"
#include "fx/engine/effect_ids.h"
#include "fx/engine/effect_request.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/graphics/async_draw.h"
#include "gfx/graphics/graphics_commands.h"
#include "kernel/errors/errors.h"
#include "objects/bgpic.h"
#include "platform/os.h"
#include "vm/api.h"
#include "vm/vm.h"

#include "vxasm/vxasm.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/pixfmt.h>
}

#include <algorithm>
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
};

uint32_t NewPictureAt(int x, int y)
{
    return 0xFF000000u | uint32_t(x * 255 / W) << 16 | uint32_t(y * 255 / H) << 8 | uint32_t((x ^ y) & 0xFF);
}

// ---- Our side: the pictures and a request driven step by step ---------------------------------

// What the display shows (the old picture, also as the current BGPic) and what the effect
// reveals; steps draw into target, which starts as the old picture.
struct Scene {
    std::vector<uint32_t> oldArgb, newArgb;
    DisplayObject *display = nullptr;
    BitMap *target = nullptr, *newPicture = nullptr, *oldPicture = nullptr;
};

BitMap *BitMapOf(const std::vector<uint32_t> &argb)
{
    BitMap *bitmap = NewBitMap(W, H, 0, nullptr);
    if (bitmap) WriteARGBToBitMap(argb.data(), 0, 0, W * 4, bitmap, 0, 0, W, H);
    return bitmap;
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
    // A display that is not open: no window to blit to and no vertical-blank wait.
    auto *display = new DisplayObject{};
    display->width = W, display->height = H;
    display->scaleX = display->scaleY = 1.0;
    display->outputType = OUTPUT_DISPLAY;
    static int handle;
    if (NewBGPicRecord(ObjectId{0, &handle}, IMAGETYPE_RASTER, W, H, W, nullptr, BitMapOf(scene->oldArgb),
                       nullptr, -1, nullptr, nullptr, nullptr, &display->bgpic) != 0)
        return false;
    CurrentDisplay = display;
    if (AllocDisplayBuffers(display, display->bgpic) != 0) return false;
    scene->display = display;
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
    if (LockBitMapPixels(scene.target, BMLOCK_READ, &lock) != 0) return false;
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

// Halfway through, the output shows pixels of both pictures (the filter really transitions).
bool MixesBoth(const AVFrame *out, const AVFrame *from, const AVFrame *to)
{
    bool fromSeen = false, toSeen = false;
    for (int y = 0; y < H; y += 7)
        for (int x = 0; x < W; x++) {
            const auto at = [x, y](const AVFrame *f) {
                return f->data[0][y * f->linesize[0] + x] | f->data[2][y * f->linesize[2] + x] << 8;
            };
            if (at(from) == at(to)) continue;
            fromSeen = fromSeen || at(out) == at(from);
            toSeen = toSeen || at(out) == at(to);
        }
    return fromSeen && toSeen;
}

// Time per output frame (ms) over one whole transition; empty when the filter fails.
std::vector<double> XfadeFrames(const char *transition, int frames, AVFrame *from, AVFrame *to)
{
    Xfade x;
    if (!OpenXfade(&x, transition, frames)) return {};
    AVFrame *out = av_frame_alloc();
    std::vector<double> times;
    for (int n = 0; n < frames; n++) {
        from->pts = to->pts = n;
        const Clock::time_point start = Clock::now();
        bool ok = av_buffersrc_add_frame_flags(x.first, from, AV_BUFFERSRC_FLAG_KEEP_REF) >= 0 &&
                  av_buffersrc_add_frame_flags(x.second, to, AV_BUFFERSRC_FLAG_KEEP_REF) >= 0 &&
                  av_buffersink_get_frame(x.sink, out) >= 0;
        times.push_back(Ms(start, Clock::now()));
        if (ok && n == frames / 2 && !MixesBoth(out, from, to)) {
            std::printf("  xfade %s passed a picture through instead of mixing them\n", transition);
            ok = false;
        }
        av_frame_unref(out);
        if (!ok) {
            times.clear();
            break;
        }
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
    getglobal r4 "AsyncDrawFrame"
    move r5 r0
    call r4 2 1
check:
    forloop r1 body
    return r0 1
)";

ErrorCode DrawFrame(void *request, int32_t *done)
{
    return Step(static_cast<EffectRequest *>(request), done);
}

struct ScriptSide {
    VmState *vm = nullptr;
    std::vector<uint8_t> chunk;
};

// Milliseconds per frame of one whole effect advanced by the script (script set) or by the
// frame function directly; negative when it fails.
double DrawObjectFrames(ScriptSide *side, const Scene &scene, int id, bool script)
{
    EffectRequest request{};
    if (!FillRequest(scene, id, &request) || SetUp(&request) != 0) return -1;
    AsyncDraw *record = nullptr;
    if (NewAsyncDraw(ADF_FX, DrawFrame, 0, nullptr, nullptr, nullptr, &request, &record) != 0) return -1;
    const int frames = request.count;
    double ms = -1;
    if (script) {
        lua_pushstring(side->vm, "fxdraw");
        lua_pushlightuserdata(side->vm, record);
        lua_settable(side->vm, VM_GLOBALSINDEX);
        lua_pushstring(side->vm, "fxsteps");
        lua_pushnumber(side->vm, frames);
        lua_settable(side->vm, VM_GLOBALSINDEX);
        lua_settop(side->vm, 0);
        const Clock::time_point start = Clock::now();
        const bool ok = VmLoadBuffer(side->vm, side->chunk.data(), side->chunk.size(), "=fx") == 0 &&
                        lua_pcall(side->vm, 0, 0, 0) == 0;
        if (ok) ms = Ms(start, Clock::now()) / frames;
        lua_settop(side->vm, 0);
    } else {
        int32_t done = 0;
        const Clock::time_point start = Clock::now();
        int n = 0;
        for (; n < frames && record->drawFrame(record->userData, &done) == 0; n++) {
        }
        if (n == frames) ms = Ms(start, Clock::now()) / frames;
    }
    RemoveAsyncDraw(side->vm, ObjectId{0, record}, 0);
    TearDown(&request);
    ResetTarget(scene);
    return ms;
}

// ---- Rounds and the table ----------------------------------------------------------------------

struct Options {
    int rounds = 5;
    bool quick = false;
};

Options ReadOptions(int argc, char **argv)
{
    Options o;
    for (int i = 1; i < argc; i++) {
        if (std::strncmp(argv[i], "--rounds=", 9) == 0) o.rounds = std::max(1, std::atoi(argv[i] + 9));
        if (std::strcmp(argv[i], "--quick") == 0) o.quick = true;
    }
    if (o.quick) o.rounds = 1;
    return o;
}

// Per round: the figures of every case.
struct RowFigures {
    std::vector<double> mean, p99, worst, setUp, peer, ratio;
    int count = 0;
    bool failed = false, peerFailed = false;
};

void PrintRange(const char *label, const std::vector<double> &v)
{
    if (v.empty()) return;
    std::printf("%s %.2f (%.2f..%.2f)", label, Percentile(v, 0.5), *std::min_element(v.begin(), v.end()),
                *std::max_element(v.begin(), v.end()));
}

const char *Verdict(bool met)
{
    return met ? "met" : "MISSED";
}

} // namespace

void AddStripesRows(std::vector<EffectRow> *rows);

int main(int argc, char **argv)
{
    const Options options = ReadOptions(argc, argv);
    av_log_set_level(AV_LOG_ERROR);
    InstallKernelVmServices();
    Scene scene;
    if (!MakeScene(&scene)) {
        std::printf("fx: the pictures could not be made\n");
        return 1;
    }
    std::vector<EffectRow> rows;
    for (auto add : {AddStripesRows})
        add(&rows);

    AVFrame *from = GbrpFrame(scene.oldArgb), *to = GbrpFrame(scene.newArgb);
    ScriptSide side;
    side.vm = VmOpen();
    side.chunk = vxasm::Assemble(kFrameLoop);
    lua_pushstring(side.vm, "AsyncDrawFrame");
    VmPushCClosure(side.vm, AsyncDrawFrameCommand, 0);
    lua_settable(side.vm, VM_GLOBALSINDEX);
    if (!from || !to || !side.vm) {
        std::printf("fx: the peer frames or the VM could not be made\n");
        return 1;
    }

    const int minSteps = options.quick ? 20 : 150;
    std::vector<double> copies;
    std::map<std::string, RowFigures> figures;
    std::vector<double> scriptAdds;
    for (int round = 0; round < options.rounds; round++) {
        const std::vector<double> c = FrameCopies(scene, options.quick ? 20 : 100);
        copies.push_back(Mean(c));
        for (const EffectRow &row : rows) {
            RowFigures &f = figures[row.name];
            if (!f.failed) {
                const std::vector<double> setUps = OurSetUps(scene, row.id, options.quick ? 3 : 20, &f.count);
                const std::vector<double> steps = OurSteps(scene, row.id, minSteps, round == 0);
                f.failed = setUps.empty() || steps.empty();
                if (!f.failed) {
                    f.setUp.push_back(Mean(setUps));
                    f.mean.push_back(Mean(steps));
                    f.p99.push_back(Percentile(steps, 0.99));
                    f.worst.push_back(*std::max_element(steps.begin(), steps.end()));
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
            if (!f.failed) f.ratio.push_back(f.mean.back() / f.peer.back());
        }
        if (!rows.empty() && !figures[rows.front().name].failed) {
            // Alternating, so that both meet the same load.
            const double direct = DrawObjectFrames(&side, scene, rows.front().id, false);
            const double script = DrawObjectFrames(&side, scene, rows.front().id, true);
            if (direct >= 0 && script >= 0) scriptAdds.push_back(script - direct);
        }
    }

    const double copy = Percentile(copies, 0.5);
    std::printf("\nfx: %d x %d, one core, no vertical-blank wait, %d round(s); ms, median over the rounds "
                "(range in brackets)\n",
                W, H, options.rounds);
    std::printf("frame copy (memcpy of the ARGB frame): %.3f ms (%.3f..%.3f)\n", copy,
                *std::min_element(copies.begin(), copies.end()),
                *std::max_element(copies.begin(), copies.end()));
    for (const EffectRow &row : rows) {
        const RowFigures &f = figures[row.name];
        if (f.failed || f.mean.empty()) {
            std::printf("%-14s did not run (renderer not built, or it failed)\n", row.name);
        } else {
            const double mean = Percentile(f.mean, 0.5), p99 = Percentile(f.p99, 0.5),
                         worst = Percentile(f.worst, 0.5), setUp = Percentile(f.setUp, 0.5);
            std::printf("%-14s %d steps: step mean %.3f, p99 %.3f, worst %.3f; set-up %.3f\n", row.name,
                        f.count, mean, p99, worst, setUp);
            std::printf("%-14s in frame copies: mean %.2f (goal %.1f: %s), p99 %.2f (goal %.1f: %s), set-up "
                        "%.2f (goal 4: %s)\n",
                        "", mean / copy, row.meanCopies, Verdict(mean <= row.meanCopies * copy), p99 / copy,
                        row.worstCopies, Verdict(p99 <= row.worstCopies * copy), setUp / copy,
                        Verdict(setUp <= 4 * copy));
        }
        if (!row.peer) continue;
        if (f.peer.empty()) {
            std::printf("%-14s xfade %s did not run\n", "", row.peer);
            continue;
        }
        std::printf("%-14s xfade %s: %.3f per frame (%.3f..%.3f)", "", row.peer, Percentile(f.peer, 0.5),
                    *std::min_element(f.peer.begin(), f.peer.end()),
                    *std::max_element(f.peer.begin(), f.peer.end()));
        if (!f.ratio.empty()) {
            PrintRange("; ratio ours / xfade", f.ratio);
            std::printf(" (goal at most %.1f: %s)", row.ratio,
                        Verdict(Percentile(f.ratio, 0.5) <= row.ratio));
        }
        std::printf("\n");
    }
    if (!scriptAdds.empty())
        std::printf("AsyncDrawFrame from a script adds %.4f ms per frame (%.4f..%.4f) to the frame function "
                    "(goal under 0.1: %s)\n",
                    Percentile(scriptAdds, 0.5), *std::min_element(scriptAdds.begin(), scriptAdds.end()),
                    *std::max_element(scriptAdds.begin(), scriptAdds.end()),
                    Verdict(Percentile(scriptAdds, 0.5) < 0.1));
    av_frame_free(&from);
    av_frame_free(&to);
    VmClose(side.vm);
    return 0;
}

// ---- Effect families: each adds its rows (our effect, its xfade peer, its goals) ----------------

// Stripes: HSTRIPES16 beside xfade's horizontal slices; a step at most 2 frame copies.
void AddStripesRows(std::vector<EffectRow> *rows)
{
    rows->push_back({"HSTRIPES16", 4, "hlslice", 2.0, 2.0, 1.0});
}
