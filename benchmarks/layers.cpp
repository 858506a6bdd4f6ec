// The layer repaint against peers in the same run (one thread): a 1920 x 1080 picture with
// N layers of 64 x 64 ARGB with alpha, each moved by one pixel per frame; the merged dirty
// rectangles are repainted once. Ours moves the layers and composes the rectangles; pixman
// (OVER) and SDL's blitter compose the same rectangles from the same layer positions. The
// table at the end gives ms per frame and the ratio ours / peer. The style row: one
// SetLayerStyle call moving 100 of 500 layers beside the engine's own move and repaint of
// them and pixman composing the same rectangles. Every case runs in the alternating rounds of
// peer_rounds.h (`--rounds=N`), so that ours and the peers meet the same load; figures are
// medians over the rounds, ratios the median of the per-round ratios with their range.
#include "moving_scene.h"
// Collision tests of masked brushes run beside OpenCV at the end of the file.
#include "peer_rounds.h"

#include "common/memory.h"
#include "display/display_object.h"
#include "display/display_state.h"
#include "display/displays/display_list.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "kernel/args/args.h"
#include "kernel/errors/errors.h"
#include "kernel/registry/object_types.h"
#include "objects/bgpic/bgpic.h"
#include "objects/layer/dirty_rects.h"
#include "objects/layer/layer_operations.h"
#include "objects/layer/layer_records.h"
#include "objects/layer/layer_repaint.h"
#include "objects/layer/layer_style.h"
#include "objects/move/move_lists.h"
#include "vm/api.h"
#include "vm/auxlib.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <pixman.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

constexpr int W = SceneWidth, H = SceneHeight, S = 64;

int LayerX(int i, int frame)
{
    return WalkX(i, frame, S);
}
int LayerY(int i)
{
    return WalkY(i, S);
}
uint8_t AlphaAt(int x, int y)
{
    return SoftDiscAlpha(x, y, S);
}
uint32_t ColourAt(int i, int x, int y)
{
    return DiscColour(i, x, y);
}

// The rectangles of a frame's moves, merged as the display merges them.
void FrameRects(int count, int frame, DirtyRectArray *array)
{
    array->count = 0;
    for (int i = 0; i < count; i++) {
        const int x0 = LayerX(i, frame), x1 = LayerX(i, frame + 1);
        const int left = std::min(x0, x1), right = std::max(x0, x1) + S;
        PushDirtyRect(array, left, LayerY(i), right - left, S, 1);
    }
    MergeDirtyRects(array);
}

// A display with layers on over the patterned picture and count layers at their frame-0
// places (bottom first).
DisplayObject *MakeScene(int count, std::vector<vxLayer *> *layers)
{
    auto *display = new DisplayObject{};
    display->width = W, display->height = H;
    display->scaleX = display->scaleY = 1.0;
    display->outputType = OUTPUT_DISPLAY;
    display->layersOn = 1;
    BitMap *picture = NewBitMap(W, H, 0, nullptr);
    std::vector<uint32_t> pixels(size_t(W) * H);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            pixels[size_t(y) * W + x] = BackgroundAt(x, y);
    WriteARGBToBitMap(pixels.data(), 0, 0, W * 4, picture, 0, 0, W, H);
    static int handle;
    NewBGPicRecord(ObjectId{0, &handle}, IMAGETYPE_RASTER, W, H, W, nullptr, picture, nullptr, -1, nullptr,
                   nullptr, nullptr, &display->bgpic);
    CurrentDisplay = display;
    AllocDisplayBuffers(display, display->bgpic);

    std::vector<uint32_t> argb(size_t(S) * S);
    for (int i = 0; i < count; i++) {
        for (int y = 0; y < S; y++)
            for (int x = 0; x < S; x++)
                argb[size_t(y) * S + x] = uint32_t(AlphaAt(x, y)) << 24 | ColourAt(i, x, y);
        BitMap *bitmap = NewBitMap(S, S, 0, nullptr);
        WriteARGBToBitMap(argb.data(), 0, 0, S * 4, bitmap, 0, 0, S, S);
        vxLayer *layer = nullptr;
        AddImageLayer(nullptr, OBJ_BRUSH, nullptr, 0, 0, LayerX(i, 0), LayerY(i), S, S, nullptr, nullptr,
                      bitmap, nullptr, NewAlphaChannelFromARGB(argb.data(), S, S, S), -1, 0, &layer);
        if (layers) layers->push_back(layer);
    }
    return display;
}

void FreeScene(DisplayObject *display)
{
    FreeAllLayers(nullptr, display->bgpic, 0, 0);
    FreeBGPicRecord(nullptr,
                    display->bgpic->header.id ? ObjectId{display->bgpic->header.id, nullptr}
                                              : ObjectId{0, display->bgpic->header.handle},
                    display->bgpic);
    DisposeBitMap(display->backgroundBitMap);
    DisposeBitMap(display->compositionBitMap);
    CurrentDisplay = nullptr;
    delete display;
}

void Ours(benchmark::State &state, int count)
{
    std::vector<vxLayer *> layers;
    DisplayObject *display = MakeScene(count, &layers);
    DirtyRectArray array{};
    ResetDirtyRectArray(&array, DIRTYRECT_BLOCK);
    int frame = 0;
    for (auto _ : state) {
        array.count = 0;
        for (vxLayer *layer : layers)
            UpdateLayerArea(nullptr, layer, nullptr, KEEPPOSITION + 1, KEEPPOSITION, 0, 0, &array);
        MergeDirtyRects(&array);
        for (int i = 0; i < array.count; i++) {
            int x, y, w, h;
            if (!DirtyRectBox(array.entries[i], &x, &y, &w, &h)) continue;
            ClipRectToArea(0, 0, W, H, &x, &y, &w, &h);
            if (w > 0 && h > 0)
                Redraw(nullptr, display, display->bgpic, display->compositionBitMap, x, y, w, h, 0, 0);
        }
        // The walk wraps where the peers' positions do.
        if (++frame % (W - S - 1) == 0)
            for (int i = 0; i < count; i++)
                UpdateLayerArea(nullptr, layers[size_t(i)], nullptr, LayerX(i, frame), KEEPPOSITION, 1, 0,
                                nullptr);
    }
    MemFree(array.entries);
    FreeScene(display);
}

// Premultiplied layer pixels for the peers.
std::vector<uint32_t> PeerLayer(int i)
{
    std::vector<uint32_t> out(size_t(S) * S);
    for (int y = 0; y < S; y++)
        for (int x = 0; x < S; x++) {
            const uint32_t a = AlphaAt(x, y), c = ColourAt(i, x, y);
            const uint32_t r = ((c >> 16) & 0xFF) * a / 255, g = ((c >> 8) & 0xFF) * a / 255,
                           b = (c & 0xFF) * a / 255;
            out[size_t(y) * S + x] = a << 24 | r << 16 | g << 8 | b;
        }
    return out;
}

// The first moved of count layers walk right one pixel per frame; pixman composes their
// merged rectangles from the background and every layer.
void PixmanScene(benchmark::State &state, int count, int moved)
{
    std::vector<uint32_t> background(size_t(W) * H), target(size_t(W) * H);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            background[size_t(y) * W + x] = BackgroundAt(x, y);
    pixman_image_t *bg = pixman_image_create_bits(PIXMAN_a8r8g8b8, W, H, background.data(), W * 4);
    pixman_image_t *dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, W, H, target.data(), W * 4);
    std::vector<std::vector<uint32_t>> data;
    std::vector<pixman_image_t *> images;
    for (int i = 0; i < count; i++) {
        data.push_back(PeerLayer(i));
        images.push_back(pixman_image_create_bits(PIXMAN_a8r8g8b8, S, S, data.back().data(), S * 4));
    }
    DirtyRectArray array{};
    ResetDirtyRectArray(&array, DIRTYRECT_BLOCK);
    int frame = 0;
    for (auto _ : state) {
        FrameRects(moved, frame, &array);
        for (int r = 0; r < array.count; r++) {
            int x, y, w, h;
            if (!DirtyRectBox(array.entries[r], &x, &y, &w, &h)) continue;
            pixman_image_composite32(PIXMAN_OP_SRC, bg, nullptr, dst, x, y, 0, 0, x, y, w, h);
            for (int i = 0; i < count; i++) {
                int cx, cy, cw, ch;
                const int lx = LayerX(i, i < moved ? frame + 1 : 0), ly = LayerY(i);
                IntersectRects(x, y, w, h, lx, ly, S, S, &cx, &cy, &cw, &ch);
                if (cw > 0 && ch > 0)
                    pixman_image_composite32(PIXMAN_OP_OVER, images[size_t(i)], nullptr, dst, cx - lx,
                                             cy - ly, 0, 0, cx, cy, cw, ch);
            }
        }
        frame++;
    }
    MemFree(array.entries);
    for (pixman_image_t *image : images)
        pixman_image_unref(image);
    pixman_image_unref(bg);
    pixman_image_unref(dst);
}

void Pixman(benchmark::State &state, int count)
{
    PixmanScene(state, count, count);
}

void Sdl(benchmark::State &state, int count)
{
    std::vector<uint32_t> background(size_t(W) * H), target(size_t(W) * H);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            background[size_t(y) * W + x] = BackgroundAt(x, y);
    SDL_Surface *bg =
        SDL_CreateRGBSurfaceWithFormatFrom(background.data(), W, H, 32, W * 4, SDL_PIXELFORMAT_ARGB8888);
    SDL_Surface *dst =
        SDL_CreateRGBSurfaceWithFormatFrom(target.data(), W, H, 32, W * 4, SDL_PIXELFORMAT_ARGB8888);
    SDL_SetSurfaceBlendMode(bg, SDL_BLENDMODE_NONE);
    std::vector<std::vector<uint32_t>> data;
    std::vector<SDL_Surface *> surfaces;
    for (int i = 0; i < count; i++) {
        std::vector<uint32_t> argb(size_t(S) * S);
        for (int y = 0; y < S; y++)
            for (int x = 0; x < S; x++)
                argb[size_t(y) * S + x] = uint32_t(AlphaAt(x, y)) << 24 | ColourAt(i, x, y);
        data.push_back(std::move(argb));
        SDL_Surface *s =
            SDL_CreateRGBSurfaceWithFormatFrom(data.back().data(), S, S, 32, S * 4, SDL_PIXELFORMAT_ARGB8888);
        SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_BLEND);
        surfaces.push_back(s);
    }
    DirtyRectArray array{};
    ResetDirtyRectArray(&array, DIRTYRECT_BLOCK);
    int frame = 0;
    for (auto _ : state) {
        FrameRects(count, frame, &array);
        for (int r = 0; r < array.count; r++) {
            int x, y, w, h;
            if (!DirtyRectBox(array.entries[r], &x, &y, &w, &h)) continue;
            SDL_Rect area{x, y, w, h};
            SDL_Rect to = area;
            SDL_BlitSurface(bg, &area, dst, &to);
            SDL_SetClipRect(dst, &area);
            for (int i = 0; i < count; i++) {
                SDL_Rect at{LayerX(i, frame + 1), LayerY(i), S, S};
                SDL_Rect cut{};
                if (SDL_IntersectRect(&area, &at, &cut))
                    SDL_BlitSurface(surfaces[size_t(i)], nullptr, dst, &at);
            }
            SDL_SetClipRect(dst, nullptr);
        }
        frame++;
    }
    MemFree(array.entries);
    for (SDL_Surface *s : surfaces)
        SDL_FreeSurface(s);
    SDL_FreeSurface(bg);
    SDL_FreeSurface(dst);
}

// A modifying lookup of a picture (the copy-on-write check) with layers on screen: answered
// from the per-object counts, never by walking the layers.
void Lookup(benchmark::State &state, int count)
{
    auto *display = new DisplayObject{};
    display->width = W, display->height = H;
    display->outputType = OUTPUT_DISPLAY;
    display->layersOn = 1;
    static int handle;
    NewBGPicRecord(ObjectId{0, &handle}, IMAGETYPE_RASTER, 64, 64, 64, nullptr, NewBitMap(64, 64, 0, nullptr),
                   nullptr, -1, nullptr, nullptr, nullptr, &display->bgpic);
    BGPicRecord *other = nullptr;
    NewBGPicRecord(ObjectId{2, nullptr}, IMAGETYPE_RASTER, 8, 8, 8, nullptr, NewBitMap(8, 8, 0, nullptr),
                   nullptr, -1, nullptr, nullptr, nullptr, &other);
    CurrentDisplay = display;
    for (int i = 0; i < count; i++)
        AddImageLayer(nullptr, OBJ_BRUSH, nullptr, 0, 0, i % 60, i % 60, 1, 1, nullptr, nullptr,
                      NewBitMap(1, 1, 0, nullptr), nullptr, nullptr, -1, 0, nullptr);
    for (auto _ : state) {
        BGPicRecord *found = nullptr;
        benchmark::DoNotOptimize(GetBGPic(nullptr, ObjectId{2, nullptr}, &found, OBJLOOKUP_MODIFY));
        benchmark::DoNotOptimize(found);
    }
    FreeAllLayers(nullptr, display->bgpic, 0, 0);
    FreeBGPicRecord(nullptr, ObjectId{2, nullptr}, other);
    FreeBGPicRecord(nullptr, ObjectId{0, display->bgpic->header.handle}, display->bgpic);
    CurrentDisplay = nullptr;
    delete display;
}

// ---- Collision of two masked brushes -------------------------------------------------------------
// Two 512 x 512 masks on the same spot, complementary checkers that share only their last pixel,
// so that the whole overlap is scanned: MaskCollision beside OpenCV's bitwise_and and
// countNonZero on the unpacked masks.

constexpr int kMaskSide = 512;

struct CollisionPair {
    BitMap *a = nullptr, *b = nullptr;
    cv::Mat unpackedA, unpackedB;
};

CollisionPair &Masks()
{
    static CollisionPair pair = [] {
        CollisionPair made;
        made.a = NewMask(nullptr, kMaskSide, kMaskSide, 1, nullptr, 0);
        made.b = NewMask(nullptr, kMaskSide, kMaskSide, 1, nullptr, 0);
        made.unpackedA = cv::Mat::zeros(kMaskSide, kMaskSide, CV_8U);
        made.unpackedB = cv::Mat::zeros(kMaskSide, kMaskSide, CV_8U);
        for (BitMap *mask : {made.a, made.b}) {
            auto *data = reinterpret_cast<uint8_t *>(QueryBitMapAttr(mask, BMATTR_MASK_DATA));
            const auto bytesPerRow = static_cast<int64_t>(QueryBitMapAttr(mask, BMATTR_MASK_BPR));
            cv::Mat &unpacked = mask == made.a ? made.unpackedA : made.unpackedB;
            const int phase = mask == made.a ? 0 : 1;
            for (int y = 0; y < kMaskSide; y++)
                for (int x = 0; x < kMaskSide; x++) {
                    const bool last = x == kMaskSide - 1 && y == kMaskSide - 1;
                    if ((x + y + phase) % 2 != 0 && !last) continue;
                    data[y * bytesPerRow + (x >> 3)] |= uint8_t(0x80 >> (x & 7));
                    unpacked.at<uint8_t>(y, x) = 255;
                }
        }
        return made;
    }();
    return pair;
}

void CollisionOurs(benchmark::State &state)
{
    CollisionPair &pair = Masks();
    const CollisionImage a{0, 0, kMaskSide, kMaskSide, pair.a, nullptr, 0, 0, nullptr};
    const CollisionImage b{0, 0, kMaskSide, kMaskSide, pair.b, nullptr, 0, 0, nullptr};
    int hit = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(hit = MaskCollision(a, b));
    if (hit != 1) state.SkipWithError("no collision found");
}

void CollisionOpenCv(benchmark::State &state)
{
    CollisionPair &pair = Masks();
    cv::Mat both;
    int hit = 0;
    for (auto _ : state) {
        cv::bitwise_and(pair.unpackedA, pair.unpackedB, both);
        benchmark::DoNotOptimize(hit = cv::countNonZero(both) > 0);
    }
    if (hit != 1) state.SkipWithError("no collision found");
}

void AddCollisionRows(PeerRounds *rounds)
{
    cv::setNumThreads(1);
    rounds->Add("collision-ours", CollisionOurs);
    rounds->Add("collision-opencv", CollisionOpenCv);
}

} // namespace

// ---- The style setter: SetLayerStyle with 100 pairs (layer, {x}) on a scene of 500 layers -----

namespace
{

constexpr int kStyleLayers = 500, kStylePairs = 100;

// setter: one SetLayerStyle call moves layers 1 to 100 one pixel right; otherwise the
// engine's own move and repaint of the same layers, the floor the setter adds to.
void StyleMoves(benchmark::State &state, bool setter)
{
    InstallKernelVmServices();
    VmState *vm = VmOpen();
    std::vector<vxLayer *> layers;
    DisplayObject *display = MakeScene(kStyleLayers, &layers);
    lua_newtable(vm);
    SetTableInt(vm, "x", KEEPPOSITION + 1);
    const int table = VmRef(vm, VM_REGISTRYINDEX);
    VmCheckStack(vm, 2 * kStylePairs + 8);
    DirtyRectArray array{};
    ResetDirtyRectArray(&array, DIRTYRECT_BLOCK);
    int frame = 0;
    for (auto _ : state) {
        if (setter) {
            lua_settop(vm, 0);
            for (int i = 0; i < kStylePairs; i++) {
                lua_pushnumber(vm, i + 1);
                VmRawGetIndex(vm, VM_REGISTRYINDEX, table);
            }
            if (SetLayerStyleCore(vm, 2 * kStylePairs, 0)) state.SkipWithError("SetLayerStyleCore failed");
        } else {
            array.count = 0;
            for (int i = 0; i < kStylePairs; i++)
                UpdateLayerArea(nullptr, layers[size_t(i)], nullptr, KEEPPOSITION + 1, KEEPPOSITION, 0, 0,
                                &array);
            MergeDirtyRects(&array);
            RefreshRects(nullptr, &array);
        }
        // The walk wraps where the peer's positions do.
        if (++frame % (W - S - 1) == 0)
            for (int i = 0; i < kStylePairs; i++)
                UpdateLayerArea(nullptr, layers[size_t(i)], nullptr, LayerX(i, frame), KEEPPOSITION, 1, 0,
                                nullptr);
    }
    MemFree(array.entries);
    FreeScene(display);
    VmClose(vm);
}

void AddStyleRows(PeerRounds *rounds)
{
    rounds->Add("style/setter", [](benchmark::State &s) { StyleMoves(s, true); });
    rounds->Add("style/engine", [](benchmark::State &s) { StyleMoves(s, false); });
    rounds->Add("style/pixman", [](benchmark::State &s) { PixmanScene(s, kStyleLayers, kStylePairs); });
}

} // namespace

namespace
{

void PrintDoMoveRow(const PeerRounds &rounds, GoalTally *goals)
{
    PeerRounds::Figures f;
    if (!rounds.Compare("domove/ours", "domove/pixman", &f)) return;
    std::printf(
        "DoMove, 100 LAYER entries on 500 layers: ours %.3f ms (goal under 4 ms: %s), pixman %.3f ms, "
        "ratio %.2f (%.2f-%.2f)\n",
        f.ours, goals->Note("DoMove under 4 ms", f.ours < 4.0), f.peer, f.ratio, f.lowest, f.highest);
}

void PrintStyleRow(const PeerRounds &rounds, GoalTally *goals)
{
    PeerRounds::Figures engine, pixman;
    if (!rounds.Compare("style/setter", "style/engine", &engine) ||
        !rounds.Compare("style/setter", "style/pixman", &pixman))
        return;
    const double adds = (engine.ratio - 1) * 100;
    std::printf("SetLayerStyle, %d pairs on %d layers: %.3f ms per call, engine move and repaint %.3f ms "
                "(setter adds %.1f %% (%.1f..%.1f), goal at most 10: %s), pixman %.3f ms (ratio %.2f)\n",
                kStylePairs, kStyleLayers, engine.ours, engine.peer, adds, (engine.lowest - 1) * 100,
                (engine.highest - 1) * 100, goals->Note("SetLayerStyle adds at most 10 %", adds <= 10),
                pixman.peer, pixman.ratio);
}

void PrintCollisionRow(const PeerRounds &rounds, GoalTally *goals)
{
    PeerRounds::Figures f;
    if (!rounds.Compare("collision-ours", "collision-opencv", &f)) return;
    std::printf("Collision of two 512 x 512 masks meeting in their last pixel: ours %.1f us, opencv %.1f us, "
                "ratio %.2f (%.2f-%.2f) (goal at most 1.0: %s)\n",
                f.ours * 1e3, f.peer * 1e3, f.ratio, f.lowest, f.highest,
                goals->Note("collision / OpenCV at most 1.0", f.ratio <= 1.0));
}

} // namespace

void AddDoMoveRows(PeerRounds *rounds);

int main(int argc, char **argv)
{
    const int counts[] = {10, 100, 500};
    PeerRounds rounds;
    for (int n : counts) {
        const std::string arg = "/" + std::to_string(n);
        rounds.Add("ours" + arg, [n](benchmark::State &s) { Ours(s, n); });
        rounds.Add("pixman" + arg, [n](benchmark::State &s) { Pixman(s, n); });
        rounds.Add("sdl" + arg, [n](benchmark::State &s) { Sdl(s, n); });
    }
    rounds.Add("lookup/0", [](benchmark::State &s) { Lookup(s, 0); });
    rounds.Add("lookup/10000", [](benchmark::State &s) { Lookup(s, 10000); });
    AddDoMoveRows(&rounds);
    AddStyleRows(&rounds);
    AddCollisionRows(&rounds);
    if (!rounds.Run(&argc, argv)) return 0;

    GoalTally goals;
    std::printf("\nms per frame (medians over the rounds), ratio = ours / peer: median (range)\n"
                "%-8s %9s %9s %7s %13s %9s %7s %13s\n",
                "layers", "ours", "pixman", "ratio", "range", "sdl", "ratio", "range");
    for (int n : counts) {
        const std::string arg = "/" + std::to_string(n);
        PeerRounds::Figures pix, sdl;
        if (!rounds.Compare("ours" + arg, "pixman" + arg, &pix) ||
            !rounds.Compare("ours" + arg, "sdl" + arg, &sdl))
            continue;
        std::printf("%-8d %9.3f %9.3f %7.2f %6.2f-%-6.2f %9.3f %7.2f %6.2f-%-6.2f\n", n, pix.ours, pix.peer,
                    pix.ratio, pix.lowest, pix.highest, sdl.peer, sdl.ratio, sdl.lowest, sdl.highest);
        if (n != 100) continue;
        std::printf(
            "  goal for 100 layers: at most 0.8 of pixman composing the same area (%s), at most 4 ms a "
            "frame on a quiet machine (%s)\n",
            goals.Note("100 layers / pixman at most 0.8", pix.ratio <= 0.8),
            goals.Note("100 layers under 4 ms", pix.ours <= 4.0));
    }
    PeerRounds::Figures lookup;
    if (rounds.Compare("lookup/10000", "lookup/0", &lookup))
        std::printf("modifying lookup: %.1f ns with no layers, %.1f ns with 10000 (ratio %.2f)\n",
                    lookup.peer * 1e6, lookup.ours * 1e6, lookup.ratio);
    PrintDoMoveRow(rounds, &goals);
    PrintStyleRow(rounds, &goals);
    PrintCollisionRow(rounds, &goals);
    goals.PrintLastLine("layers");
    return 0;
}

// ---- DoMove: a move list of 100 LAYER entries on a 500-layer scene ----------------------------

namespace
{

constexpr int kSceneLayers = 500, kMovedLayers = 100;

// Ours: each frame a list moves the first 100 layers one pixel right and DoMove repaints the
// merged areas.
void DoMoveOurs(benchmark::State &state)
{
    DisplayObject *display = MakeScene(kSceneLayers, nullptr);
    MoveList *list = nullptr;
    GetOrMakeMoveList(ObjectId{1, nullptr}, 0, &list);
    for (int i = 0; i < kMovedLayers; i++)
        AppendMoveEntry(list, OBJ_LAYER, ObjectId{i + 1, nullptr}, 0, LayerY(i), 0);
    int frame = 0;
    for (auto _ : state) {
        frame++;
        for (int i = 0; i < kMovedLayers; i++)
            list->entries[i].x = LayerX(i, frame);
        DoMoveList(nullptr, list);
    }
    FreeAllMoveLists(nullptr);
    FreeScene(display);
}

// pixman composes the same merged areas from the background and all 500 layers.
void DoMovePixman(benchmark::State &state)
{
    PixmanScene(state, kSceneLayers, kMovedLayers);
}

} // namespace

void AddDoMoveRows(PeerRounds *rounds)
{
    rounds->Add("domove/ours", DoMoveOurs);
    rounds->Add("domove/pixman", DoMovePixman);
}
