// The layer repaint against peers in the same run (one thread): a 1920 x 1080 picture with
// N layers of 64 x 64 ARGB with alpha, each moved by one pixel per frame; the merged dirty
// rectangles are repainted once. Ours moves the layers and composes the rectangles; pixman
// (OVER) and SDL's blitter compose the same rectangles from the same layer positions. The
// table at the end gives ms per frame and the ratio ours / peer, against a budget of 4 ms.
// Collision tests of masked brushes run beside OpenCV at the end of the file.
#include "peer_reporter.h"

#include "display/display_object.h"
#include "display/display_state.h"
#include "display/displays/display_list.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "kernel/registry/object_types.h"
#include "objects/bgpic.h"
#include "objects/dirty_rects.h"
#include "objects/layer_commands.h"
#include "objects/layer_records.h"
#include "objects/layer_repaint.h"
#include "platform/os.h"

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

constexpr int W = 1920, H = 1080, S = 64;

// Layer i starts at a spot of its own and walks right, wrapping inside the picture.
int LayerX(int i, int frame)
{
    return (i * 97 + frame) % (W - S - 1);
}
int LayerY(int i)
{
    return (i * 53) % (H - S);
}

// A soft disc: opaque in the middle, fading to nothing at the edges.
uint8_t AlphaAt(int x, int y)
{
    const int dx = x - S / 2, dy = y - S / 2, d2 = dx * dx + dy * dy;
    return d2 >= (S / 2) * (S / 2) ? 0 : uint8_t(255 - d2 * 255 / ((S / 2) * (S / 2)));
}
uint32_t ColourAt(int i, int x, int y)
{
    return uint32_t(i * 0x3A5F17 + x * 0x010203 + y * 0x030100) & 0xFFFFFF;
}
uint32_t BackgroundAt(int x, int y)
{
    return 0xFF000000u | uint32_t(x * 2654435761u ^ y * 40503u);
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

void Ours(benchmark::State &state, int count)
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

    std::vector<vxLayer *> layers;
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
        layers.push_back(layer);
    }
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

void Pixman(benchmark::State &state, int count)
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
        FrameRects(count, frame, &array);
        for (int r = 0; r < array.count; r++) {
            int x, y, w, h;
            if (!DirtyRectBox(array.entries[r], &x, &y, &w, &h)) continue;
            pixman_image_composite32(PIXMAN_OP_SRC, bg, nullptr, dst, x, y, 0, 0, x, y, w, h);
            for (int i = 0; i < count; i++) {
                int cx, cy, cw, ch;
                const int lx = LayerX(i, frame + 1), ly = LayerY(i);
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
        benchmark::DoNotOptimize(GetBGPic(nullptr, ObjectId{2, nullptr}, &found, BGPIC_MODIFY));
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
// countNonZero on the unpacked masks, alternating round after round.

constexpr int kMaskSide = 512, kCollisionRounds = 5;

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

void RegisterCollisionRows()
{
    cv::setNumThreads(1);
    for (int r = 0; r < kCollisionRounds; r++) {
        const std::string round = "@" + std::to_string(r);
        benchmark::RegisterBenchmark(("collision-ours" + round).c_str(), CollisionOurs)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("collision-opencv" + round).c_str(), CollisionOpenCv)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
    }
}

void PrintCollisionRows(const CollectingReporter &reporter)
{
    std::vector<double> ours, peer, ratios;
    for (int r = 0; r < kCollisionRounds; r++) {
        const std::string round = "@" + std::to_string(r);
        auto o = reporter.times.find("collision-ours" + round),
             p = reporter.times.find("collision-opencv" + round);
        if (o == reporter.times.end() || p == reporter.times.end()) continue;
        ours.push_back(o->second), peer.push_back(p->second), ratios.push_back(o->second / p->second);
    }
    if (ratios.empty()) return;
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("Collision of two 512 x 512 masks meeting in their last pixel (goal: ratio at most 1.0)\n"
                "%-10s %10s %10s %7s %15s\n%-10s %10.1f %10.1f %7.2f %7.2f..%-7.2f\n",
                "", "ours us", "opencv us", "ratio", "range", "collision", median(ours), median(peer),
                median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
}

} // namespace

int main(int argc, char **argv)
{
    const int counts[] = {10, 100, 500};
    for (int n : counts) {
        const std::string arg = "/" + std::to_string(n);
        benchmark::RegisterBenchmark(("ours" + arg).c_str(), Ours, n)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("pixman" + arg).c_str(), Pixman, n)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("sdl" + arg).c_str(), Sdl, n)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::RegisterBenchmark("lookup/0", Lookup, 0)->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark("lookup/10000", Lookup, 10000)->Unit(benchmark::kNanosecond);
    RegisterCollisionRows();
    benchmark::Initialize(&argc, argv);
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf(
        "\nms per frame, ratio = ours / peer (goal: 100 layers under 4 ms, ratio to pixman at most 2)\n"
        "%-8s %9s %9s %7s %9s %7s\n",
        "layers", "ours", "pixman", "ratio", "sdl", "ratio");
    for (int n : counts) {
        const std::string arg = "/" + std::to_string(n);
        auto ours = reporter.times.find("ours" + arg), pix = reporter.times.find("pixman" + arg),
             sdl = reporter.times.find("sdl" + arg);
        if (ours == reporter.times.end() || pix == reporter.times.end() || sdl == reporter.times.end())
            continue;
        std::printf("%-8d %9.3f %9.3f %7.2f %9.3f %7.2f\n", n, ours->second, pix->second,
                    ours->second / pix->second, sdl->second, ours->second / sdl->second);
    }
    auto none = reporter.times.find("lookup/0"), many = reporter.times.find("lookup/10000");
    if (none != reporter.times.end() && many != reporter.times.end())
        std::printf("modifying lookup: %.1f ns with no layers, %.1f ns with 10000 (ratio %.2f)\n",
                    none->second, many->second, many->second / none->second);
    PrintCollisionRows(reporter);
    return 0;
}
