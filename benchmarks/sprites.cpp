// Sprites against SDL's blitter in the same run (one thread): a 1920 x 1080 picture with N
// sprites of 32 x 32 ARGB with alpha, each moved right by one pixel per frame with
// DisplaySprite, which repaints the union of its old and new place from the background and
// the sprites over it. The peer restores the same rectangles from the background with
// SDL_BlitSurface and blits every sprite that meets them, in the same order. The table at
// the end gives ms per frame and the ratio ours / peer (goal: at most 1.5 and under 8 ms).
#include "moving_scene.h"
#include "peer_reporter.h"
#include "scene_display.h"

#include "common/memory.h"
#include "display/display_object.h"
#include "display/display_state.h"
#include "display/displays/display_list.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "objects/bgpic/bgpic.h"
#include "objects/sprite/on_screen.h"
#include "objects/sprite/sprites.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

// Both contenders take their positions and pixels from the same small helpers, so they draw one
// scene, and one pass of the state loop is one frame. Ours builds a display and its sprites
// through the engine's global state, which it must take down again before another run opens its
// own. Sdl keeps everything in local vectors and surfaces and does the repainting by hand. main
// registers both for each sprite count, and the reporter's times are then looked up by names built
// the same way.
constexpr int W = SceneWidth, H = SceneHeight, S = 32;

int SpriteX(int i, int frame)
{
    return WalkX(i, frame, S);
}
int SpriteY(int i)
{
    return WalkY(i, S);
}
// Alpha goes into bits 24 to 31, so 128 gives 0x80000000. The colour is joined with OR and must
// leave that byte clear, or it would change the alpha.
uint32_t SpritePixel(int i, int x, int y)
{
    return uint32_t(SoftDiscAlpha(x, y, S)) << 24 | DiscColour(i, x, y);
}

// Pixels lie row by row without padding, so x = 5, y = 2 is at index 2 * 1920 + 5 = 3845; callers
// rely on this with a row length of W * 4 bytes.
std::vector<uint32_t> BackgroundPixels()
{
    std::vector<uint32_t> pixels(size_t(W) * H);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            pixels[size_t(y) * W + x] = BackgroundAt(x, y);
    return pixels;
}

std::vector<uint32_t> SpritePixels(int i)
{
    std::vector<uint32_t> argb(size_t(S) * S);
    for (int y = 0; y < S; y++)
        for (int x = 0; x < S; x++)
            argb[size_t(y) * S + x] = SpritePixel(i, x, y);
    return argb;
}

void Ours(benchmark::State &state, int count)
{
    DisplayObject *display = OpenPictureDisplay(W, H, BackgroundPixels());

    std::vector<SpriteRecord *> sprites;
    for (int i = 0; i < count; i++) {
        const std::vector<uint32_t> argb = SpritePixels(i);
        // The arrays hold one entry because the sprite has one frame. They are handed to the
        // record and not freed one by one in this function.
        auto **bitmaps = static_cast<BitMap **>(MemAlloc(sizeof(BitMap *), 1));
        auto **masks = static_cast<BitMap **>(MemAlloc(sizeof(BitMap *), 1));
        auto **alphas = static_cast<BitMap **>(MemAlloc(sizeof(BitMap *), 1));
        bitmaps[0] = NewBitMap(S, S, 0, nullptr);
        WriteARGBToBitMap(argb.data(), 0, 0, S * 4, bitmaps[0], 0, 0, S, S);
        alphas[0] = NewAlphaChannelFromARGB(argb.data(), S, S, S);
        SpriteRecord *sprite = nullptr;
        NewSpriteRecord(ObjectId{i + 1, nullptr}, S, S, nullptr, nullptr, bitmaps, masks, alphas, 1,
                        SPRITE_NO_KEY, nullptr, &sprite);
        // Showing the sprites at frame 0 before timing starts gives the first timed call an old
        // place to repaint.
        DisplaySpriteCore(nullptr, sprite, SpriteX(i, 0), SpriteY(i), 1);
        sprites.push_back(sprite);
    }
    int frame = 0;
    for (auto _ : state) {
        frame++;
        for (int i = 0; i < count; i++)
            DisplaySpriteCore(nullptr, sprites[size_t(i)], SpriteX(i, frame), SpriteY(i), 1);
    }
    // Order matters: the sprites go while their display is still linked and current, then the
    // display is unlinked and the global pointer cleared. The display is deleted last because the
    // calls before it still read its picture and bitmaps.
    FreeAllSprites(nullptr);
    UnlinkDisplay(display);
    CurrentDisplay = nullptr;
    FreeBGPicRecord(nullptr, ObjectId{0, display->bgpic->header.handle}, display->bgpic);
    DisposeBitMap(display->backgroundBitMap);
    DisposeBitMap(display->compositionBitMap);
    delete display;
}

void Sdl(benchmark::State &state, int count)
{
    // background stays as the clean source to restore from, while target receives the drawing. The
    // surfaces made below use these vectors' memory without copying it, so the vectors must not be
    // resized.
    std::vector<uint32_t> background = BackgroundPixels(), target = background;
    SDL_Surface *bg =
        SDL_CreateRGBSurfaceWithFormatFrom(background.data(), W, H, 32, W * 4, SDL_PIXELFORMAT_ARGB8888);
    SDL_Surface *dst =
        SDL_CreateRGBSurfaceWithFormatFrom(target.data(), W, H, 32, W * 4, SDL_PIXELFORMAT_ARGB8888);
    // A surface with an alpha channel blends by default; without blending, the restore is a plain
    // copy.
    SDL_SetSurfaceBlendMode(bg, SDL_BLENDMODE_NONE);
    std::vector<std::vector<uint32_t>> data;
    std::vector<SDL_Surface *> surfaces;
    for (int i = 0; i < count; i++) {
        // The surface points into this inner vector. When data grows, the inner vectors are moved
        // and keep their heap buffers, so earlier surfaces stay valid.
        data.push_back(SpritePixels(i));
        SDL_Surface *s =
            SDL_CreateRGBSurfaceWithFormatFrom(data.back().data(), S, S, 32, S * 4, SDL_PIXELFORMAT_ARGB8888);
        SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_BLEND);
        surfaces.push_back(s);
    }
    std::vector<int> xs(static_cast<size_t>(count), 0);
    for (int i = 0; i < count; i++)
        xs[size_t(i)] = SpriteX(i, 0);
    int frame = 0;
    for (auto _ : state) {
        frame++;
        for (int i = 0; i < count; i++) {
            // The union of the old and the new place, as one rectangle.
            const int to = SpriteX(i, frame), from = xs[size_t(i)];
            // The new place is stored before the repaint, so the loop over j draws this sprite
            // there. Sprites with a higher index still stand where the last frame left them.
            xs[size_t(i)] = to;
            // Minimum and maximum serve a step in either direction: from 10 to 11 gives left 10,
            // right 43 and a width of 33.
            const int left = std::min(from, to), right = std::max(from, to) + S;
            SDL_Rect area{left, SpriteY(i), right - left, S};
            // SDL_BlitSurface writes the clipped rectangle back into its last argument, so a copy
            // is passed and area stays intact for the clip and the overlap tests.
            SDL_Rect copy = area;
            SDL_BlitSurface(bg, &area, dst, &copy);
            // Without the clip, a neighbour that only touches the area would be blended a second
            // time outside it, and its soft edge would grow denser.
            SDL_SetClipRect(dst, &area);
            // Index order keeps later sprites on top. Every move tests all sprites, so 500 of them
            // make 250,000 tests a frame.
            for (int j = 0; j < count; j++) {
                SDL_Rect at{xs[size_t(j)], SpriteY(j), S, S}, cut{};
                if (SDL_IntersectRect(&area, &at, &cut))
                    SDL_BlitSurface(surfaces[size_t(j)], nullptr, dst, &at);
            }
            // The next restore must not be cut to this sprite's area.
            SDL_SetClipRect(dst, nullptr);
        }
    }
    // Freeing these surfaces leaves the pixel memory alone; the vectors release it.
    for (SDL_Surface *s : surfaces)
        SDL_FreeSurface(s);
    SDL_FreeSurface(bg);
    SDL_FreeSurface(dst);
}

} // namespace

int main(int argc, char **argv)
{
    const int counts[] = {100, 500};
    for (int n : counts) {
        const std::string arg = "/" + std::to_string(n);
        benchmark::RegisterBenchmark(("ours" + arg).c_str(), Ours, n)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("sdl" + arg).c_str(), Sdl, n)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nms per frame, ratio = ours / peer (goal: 500 sprites under 8 ms, ratio at most 1.5)\n"
                "%-8s %9s %9s %7s\n",
                "sprites", "ours", "sdl", "ratio");
    for (int n : counts) {
        const std::string arg = "/" + std::to_string(n);
        auto ours = reporter.times.find("ours" + arg), sdl = reporter.times.find("sdl" + arg);
        // A run left out, for example by a benchmark filter, has no time, so its row is skipped.
        if (ours == reporter.times.end() || sdl == reporter.times.end()) continue;
        std::printf("%-8d %9.3f %9.3f %7.2f\n", n, ours->second, sdl->second, ours->second / sdl->second);
    }
    return 0;
}
