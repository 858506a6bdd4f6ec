// The bitmap engine against its peers in the same run, on 1920 x 1080 ARGB images (one
// thread): copies and fills beside memcpy, pixman and SDL; masked copies and alpha blends
// beside pixman's OVER with an a8 mask; nearest and bilinear scaling and rotation beside
// SDL and OpenCV; YUV 4:2:0 frames beside libswscale. Figures are megapixels per second of
// destination pixels. Ours and the peers run alternately in rounds; the table at the end gives
// each ratio as our time / the peer's, the median over the rounds with its range.
#include "peer_rounds.h"

#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "gfx/kernels/scale_kernels.h"
#include "gfx/kernels/transform_kernels.h"
#include "gfx/planes/planes.h"
#include "gfx/transform/transform.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <pixman.h>
extern "C" {
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{

// Both are even, which the 4:2:0 frame needs: its chroma planes are W / 2 by H / 2, so 960 x 540.
// The scaling cases and the small bitmap use literal sizes (1280 x 720, 960 x 540) chosen for
// these values, so a change here has to reach them too.
constexpr int W = 1920, H = 1080;

// Source, destination and planes shared by every case, made once.
struct Images {
    // The pixel pointers below point into these bitmaps and are fetched once, so the bitmaps have
    // to stay allocated for as long as any case runs.
    BitMap *source, *destination, *mask, *alpha, *scaled, *small;
    uint32_t *sourcePixels, *destinationPixels, *scaledPixels, *smallPixels;
    // Row lengths count 32-bit pixels, not bytes. Peers that want a byte stride get the value
    // times 4.
    int sourceRow, destinationRow, scaledRow, smallRow;
    std::vector<uint8_t> a8;          // the alpha plane as pixman's a8 (stride W)
    // Resized and zeroed by each of our rotation cases before its job takes the data pointer,
    // since assign may move the storage.
    std::vector<uint32_t> rotated;    // destination of the rotations
    cv::Mat rotatedPeer, turnedPeer;  // the peers' destinations, made once like ours
    std::vector<uint8_t> rotatedMask; // and its mask
    std::vector<uint8_t> y, u, v;     // a 4:2:0 frame
    Images()
    {
        // The order matters here: NewMask takes the finished source bitmap, and Pixels needs
        // bitmaps that exist.
        source = NewBitMap(W, H, 0, nullptr), destination = NewBitMap(W, H, 0, nullptr);
        scaled = NewBitMap(1280, 720, 0, nullptr), small = NewBitMap(960, 540, 0, nullptr);
        mask = NewMask(source, W, H, 1, nullptr, 0), alpha = NewAlphaChannel(W, H, 1, nullptr, 0);
        sourcePixels = Pixels(source, &sourceRow), destinationPixels = Pixels(destination, &destinationRow);
        scaledPixels = Pixels(scaled, &scaledRow), smallPixels = Pixels(small, &smallRow);
        a8.resize(size_t(W) * H);
        for (int yy = 0; yy < H; yy++)
            for (int x = 0; x < W; x++) {
                // The unsigned products wrap modulo 2^32, and the OR then forces the top byte to
                // FF so that every source pixel is opaque. For x = 1, yy = 0 the product is
                // 0x9E3779B1 and the stored pixel 0xFF3779B1.
                sourcePixels[size_t(yy) * sourceRow + x] =
                    0xFF000000u | uint32_t(x * 2654435761u ^ yy * 40503u);
                // The multiplication repeats a value below 256 in all four bytes: x = 10, yy = 2
                // gives 96, stored as 0x60606060. Larger sums carry between bytes, which is
                // harmless for a background pattern.
                destinationPixels[size_t(yy) * destinationRow + x] = uint32_t(x * 7 + yy * 13) * 0x01010101u;
                // Soft-edged discs: runs of 0 and 255 with graded edges, like sprites and text.
                double d = std::hypot((x % 240) - 120.0, (yy % 240) - 120.0);
                // The ramp meets both plateaus without a step: d = 90 gives 20 * 255 / 20 = 255
                // and d = 110 gives 0. Halfway, d = 100 gives 127.5, cut to 127.
                int value = d < 90 ? 255 : d > 110 ? 0 : int((110 - d) * 255 / 20);
                // The same value goes into pixman's plane and into our alpha channel, so both
                // blends work with identical coverage.
                a8[size_t(yy) * W + x] = uint8_t(value);
                AlphaAt(x, yy) = uint8_t(value);
                // The one-bit mask keeps only pixels of at least half coverage, so its discs end
                // just inside d = 100, where the value is 127.
                if (value >= 128) WriteBitMapPixel(mask, x, yy, MASKVISIBLE, 1);
            }
        // The small image is the top left quarter of the source, cropped rather than scaled. Each
        // side is indexed with its own row length, as the two may differ.
        for (int yy = 0; yy < 540; yy++)
            for (int x = 0; x < 960; x++)
                smallPixels[size_t(yy) * smallRow + x] = sourcePixels[size_t(yy) * sourceRow + x];
        // The planes are packed without padding, 2,073,600 luma bytes and 518,400 for each chroma
        // plane. The YUV cases rely on this when they pass W and W / 2 as pitches.
        y.resize(size_t(W) * H), u.resize(size_t(W / 2) * (H / 2)), v.resize(u.size());
        // The remainder runs from 0 to 219, so luma stays within 16 to 235, the nominal video
        // range. For i = 32, 224 % 220 = 4 gives 20.
        for (size_t i = 0; i < y.size(); i++)
            y[i] = uint8_t(16 + (i * 7) % 220);
        // The casts keep the low byte, so both ramps wrap: u is 2 at i = 86 (258), and v is 251 at
        // i = 52 (255 - 260).
        for (size_t i = 0; i < u.size(); i++)
            u[i] = uint8_t(i * 3), v[i] = uint8_t(255 - i * 5);
    }
    // Looks up the plane's address and its row stride in bytes on each call and does no bounds
    // check. That cost is acceptable because it is used only while the images are built, outside
    // the timed loops.
    uint8_t &AlphaAt(int x, int yy)
    {
        auto *data = reinterpret_cast<uint8_t *>(QueryBitMapAttr(alpha, BMATTR_ALPHA_DATA));
        return data[size_t(yy) * QueryBitMapAttr(alpha, BMATTR_ALPHA_BPR) + x];
    }
    // Locks the bitmap to learn its address and hands back the row length, in pixels, through row.
    static uint32_t *Pixels(BitMap *b, int *row)
    {
        BitMapLock lock{};
        LockBitMapPixels(b, 0, &lock);
        *row = lock.rowLength;
        return static_cast<uint32_t *>(lock.pixels);
    }
};

// The images are built on the first call, and later calls return the same object. Cases therefore
// share the destination, and a blend starts from whatever the case before it left there.
Images &Shared()
{
    static Images images;
    return images;
}

void Count(benchmark::State &state, int64_t pixels)
{
    state.counters["Mpx/s"] =
        benchmark::Counter(double(pixels) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

// Wraps existing pixels without copying them, so freeing the surface leaves the pixels alone. SDL
// wants the pitch in bytes, hence row * 4.
SDL_Surface *Surface(uint32_t *pixels, int w, int h, int row)
{
    return SDL_CreateRGBSurfaceWithFormatFrom(pixels, w, h, 32, row * 4, SDL_PIXELFORMAT_ARGB8888);
}

// The image borrows the caller's bits, and unref releases only the wrapper. Pixman requires a byte
// stride that is a multiple of 4, which the a8 plane meets with its stride of 1920.
pixman_image_t *Pixman(pixman_format_code_t format, int w, int h, void *bits, int strideBytes)
{
    return pixman_image_create_bits(format, w, h, static_cast<uint32_t *>(bits), strideBytes);
}

// ---- Copies and fills -----------------------------------------------------------------------

void CopyOurs(benchmark::State &state)
{
    Images &m = Shared();
    for (auto _ : state)
        CopyBitMapRect(m.source, 0, 0, m.destination, 0, 0, W, H);
    Count(state, int64_t{W} * H);
}

void CopyMemcpy(benchmark::State &state)
{
    Images &m = Shared();
    for (auto _ : state) {
        // One block of 8,294,400 bytes with no stepping from row to row, as a plain memory-speed
        // yardstick.
        std::memcpy(m.destinationPixels, m.sourcePixels, size_t(W) * H * 4);
        // Makes the compiler treat the written memory as observed, so it cannot drop copies whose
        // result is never read.
        benchmark::ClobberMemory();
    }
    Count(state, int64_t{W} * H);
}

void CopyPixman(benchmark::State &state)
{
    Images &m = Shared();
    // pixman_blt counts strides in 32-bit words, so the row lengths go in unscaled, unlike the
    // byte strides given to Pixman().
    for (auto _ : state)
        pixman_blt(m.sourcePixels, m.destinationPixels, m.sourceRow, m.destinationRow, 32, 32, 0, 0, 0, 0, W,
                   H);
    Count(state, int64_t{W} * H);
}

void CopySDL(benchmark::State &state)
{
    Images &m = Shared();
    SDL_Surface *s = Surface(m.sourcePixels, W, H, m.sourceRow),
                *d = Surface(m.destinationPixels, W, H, m.destinationRow);
    // A surface with an alpha channel blends by default; without this the blit would measure
    // blending instead of a copy.
    SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_NONE);
    for (auto _ : state)
        SDL_BlitSurface(s, nullptr, d, nullptr);
    SDL_FreeSurface(s), SDL_FreeSurface(d);
    Count(state, int64_t{W} * H);
}

void FillOurs(benchmark::State &state)
{
    Images &m = Shared();
    for (auto _ : state)
        FillBitMapRect(m.destination, 0, 0, W, H, 0x123456);
    Count(state, int64_t{W} * H);
}

void FillMemset(benchmark::State &state)
{
    Images &m = Shared();
    for (auto _ : state) {
        // memset repeats one byte, so the pixels become 0x12121212 and not the colour of the other
        // fills. Only the store speed is being compared.
        std::memset(m.destinationPixels, 0x12, size_t(W) * H * 4);
        benchmark::ClobberMemory();
    }
    Count(state, int64_t{W} * H);
}

void FillPixman(benchmark::State &state)
{
    Images &m = Shared();
    // As with pixman_blt, the stride is in 32-bit words. The 32 is the bits per pixel.
    for (auto _ : state)
        pixman_fill(m.destinationPixels, m.destinationRow, 32, 0, 0, W, H, 0x123456);
    Count(state, int64_t{W} * H);
}

void FillSDL(benchmark::State &state)
{
    Images &m = Shared();
    SDL_Surface *d = Surface(m.destinationPixels, W, H, m.destinationRow);
    for (auto _ : state)
        SDL_FillRect(d, nullptr, 0x123456);
    SDL_FreeSurface(d);
    Count(state, int64_t{W} * H);
}

// ---- Masked copies and alpha blends ----------------------------------------------------------

void MaskedOurs(benchmark::State &state)
{
    Images &m = Shared();
    for (auto _ : state)
        BltBitMapMasked(m.source, 0, 0, m.destination, 0, 0, W, H, m.mask);
    Count(state, int64_t{W} * H);
}

void BlendOurs(benchmark::State &state)
{
    Images &m = Shared();
    for (auto _ : state)
        BltBitMapAlpha(m.source, 0, 0, m.destination, 0, 0, W, H, m.alpha);
    Count(state, int64_t{W} * H);
}

void OverPixman(benchmark::State &state)
{
    Images &m = Shared();
    // The x8 formats ignore the top byte and count as opaque, so the a8 mask alone weights the
    // source: a mask value of 127 mixes in 127/255 of it.
    pixman_image_t *s = Pixman(PIXMAN_x8r8g8b8, W, H, m.sourcePixels, m.sourceRow * 4);
    pixman_image_t *a = Pixman(PIXMAN_a8, W, H, m.a8.data(), W);
    pixman_image_t *d = Pixman(PIXMAN_x8r8g8b8, W, H, m.destinationPixels, m.destinationRow * 4);
    for (auto _ : state)
        pixman_image_composite32(PIXMAN_OP_OVER, s, a, d, 0, 0, 0, 0, 0, 0, W, H);
    pixman_image_unref(s), pixman_image_unref(a), pixman_image_unref(d);
    Count(state, int64_t{W} * H);
}

// ---- Scaling ---------------------------------------------------------------------------------

// 1920 x 1080 down to 1280 x 720, and 960 x 540 up to 1920 x 1080.
void ScaleOurs(benchmark::State &state, int smooth, int up)
{
    Images &m = Shared();
    // Scaling up doubles both sides and writes to the shared full-size destination; scaling down
    // takes two thirds of each side and writes to the 1280 x 720 bitmap.
    BitMap *from = up ? m.small : m.source, *to = up ? m.destination : m.scaled;
    int fw = up ? 960 : W, fh = up ? 540 : H, tw = up ? W : 1280, th = up ? H : 720;
    for (auto _ : state)
        ScaleBitMap(from, nullptr, nullptr, 0, 0, to, fw, fh, tw, th, smooth, nullptr, nullptr, nullptr,
                    nullptr);
    // Counts destination pixels, so a downscale scores 921,600 per iteration although its source
    // has 2,073,600.
    Count(state, int64_t{tw} * th);
}

void ScaleSDL(benchmark::State &state, int smooth, int up)
{
    Images &m = Shared();
    int fw = up ? 960 : W, fh = up ? 540 : H, tw = up ? W : 1280, th = up ? H : 720;
    SDL_Surface *s =
        up ? Surface(m.smallPixels, fw, fh, m.smallRow) : Surface(m.sourcePixels, fw, fh, m.sourceRow);
    SDL_Surface *d = up ? Surface(m.destinationPixels, tw, th, m.destinationRow)
                        : Surface(m.scaledPixels, tw, th, m.scaledRow);
    // Needed for the same reason as in CopySDL: SDL_BlitScaled would otherwise blend.
    SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_NONE);
    SDL_Rect rect{0, 0, tw, th};
    for (auto _ : state) {
        // SDL has separate entry points for the two filters. The linear stretch demands equal
        // formats on both sides, which holds because Surface() always uses ARGB8888.
        if (smooth)
            SDL_SoftStretchLinear(s, nullptr, d, &rect);
        else
            SDL_BlitScaled(s, nullptr, d, &rect);
    }
    SDL_FreeSurface(s), SDL_FreeSurface(d);
    Count(state, int64_t{tw} * th);
}

void ScaleOpenCV(benchmark::State &state, int smooth, int up)
{
    Images &m = Shared();
    int fw = up ? 960 : W, fh = up ? 540 : H, tw = up ? W : 1280, th = up ? H : 720;
    // These Mat objects are headers over the shared pixels with a byte step; they neither copy nor
    // own them.
    cv::Mat s = up ? cv::Mat(fh, fw, CV_8UC4, m.smallPixels, size_t(m.smallRow) * 4)
                   : cv::Mat(fh, fw, CV_8UC4, m.sourcePixels, size_t(m.sourceRow) * 4);
    cv::Mat d = up ? cv::Mat(th, tw, CV_8UC4, m.destinationPixels, size_t(m.destinationRow) * 4)
                   : cv::Mat(th, tw, CV_8UC4, m.scaledPixels, size_t(m.scaledRow) * 4);
    // d already has the requested size and type, so resize writes straight into the shared pixels
    // instead of allocating. The zero factors tell it to derive the scale from the sizes.
    for (auto _ : state)
        cv::resize(s, d, d.size(), 0, 0, smooth ? cv::INTER_LINEAR : cv::INTER_NEAREST);
    Count(state, int64_t{tw} * th);
}

// ---- Rotation: the transform kernels on prepared buffers ------------------------------------

constexpr double Angle = 30 * 3.14159265358979323846 / 180;

// Prepares everything outside the loop, so only TransformPixels is timed. The buffers are sized
// first because the job stores raw pointers into them.
void RotateOurs(benchmark::State &state, int smooth)
{
    Images &m = Shared();
    TransformMatrix matrix{std::cos(Angle), -std::sin(Angle), std::sin(Angle), std::cos(Angle)};
    int tw = 0, th = 0;
    double minX = 0, minY = 0;
    // Yields the size of the box around the turned image and its smallest coordinates. At 30
    // degrees that is about 1920 * 0.866 + 1080 * 0.5 = 2203 wide and 1920 * 0.5 + 1080 * 0.866 =
    // 1895 high.
    TransformedBitMapSize(&matrix, W, H, &tw, &th, &minX, &minY);
    m.rotated.assign(size_t(tw) * th, 0);
    m.rotatedMask.assign(size_t(MaskBytesPerRow(tw)) * th, 0);
    // Subtracting the minimum moves the box's corner to 0, 0, so no part of the turned image gets
    // a negative coordinate. The job keeps a pointer to this array, which must outlive the loop.
    const double placement[6] = {matrix.xx, matrix.xy, matrix.yx, matrix.yy, -minX, -minY};
    TransformJob job{};
    job.sourcePixels = m.sourcePixels, job.destinationPixels = m.rotated.data();
    job.destinationMask = m.rotatedMask.data(), job.destinationMaskBytesPerRow = MaskBytesPerRow(tw);
    job.sourceWidth = W, job.sourceHeight = H, job.sourceRowLength = m.sourceRow;
    job.destinationWidth = tw, job.destinationHeight = th, job.destinationRowLength = tw;
    job.placement = placement, job.smooth = smooth, job.pixelFormat = PIXFMT_ARGB32, job.bytesPerPixel = 4;
    for (auto _ : state)
        TransformPixels(&job);
    // Counts the whole box, including the corners the turned image does not cover; that is roughly
    // twice the source's pixels.
    Count(state, int64_t{tw} * th);
}

void RotateOpenCV(benchmark::State &state, int smooth)
{
    Images &m = Shared();
    TransformMatrix matrix{std::cos(Angle), -std::sin(Angle), std::sin(Angle), std::cos(Angle)};
    int tw = 0, th = 0;
    double minX = 0, minY = 0;
    TransformedBitMapSize(&matrix, W, H, &tw, &th, &minX, &minY);
    cv::Mat s(H, W, CV_8UC4, m.sourcePixels, size_t(m.sourceRow) * 4);
    // Allocates only when size or type changes, so later runs reuse the storage and warpAffine
    // finds its destination ready.
    m.rotatedPeer.create(th, tw, CV_8UC4);
    cv::Mat &d = m.rotatedPeer;
    // OpenCV reads each row as the formula for one destination coordinate, so x = xx * x + yx * y
    // - minX. That is why xy and yx stand in the opposite order to our placement array. warpAffine
    // inverts this forward matrix itself.
    cv::Mat affine = (cv::Mat_<double>(2, 3) << matrix.xx, matrix.yx, -minX, matrix.xy, matrix.yy, -minY);
    for (auto _ : state)
        cv::warpAffine(s, d, affine, d.size(), smooth ? cv::INTER_LINEAR : cv::INTER_NEAREST,
                       cv::BORDER_CONSTANT);
    Count(state, int64_t{tw} * th);
}

void QuarterOurs(benchmark::State &state)
{
    Images &m = Shared();
    // The pixel count is unchanged by a quarter turn; only width and height swap, so the packed
    // destination row is H pixels long.
    m.rotated.assign(size_t(W) * H, 0);
    TransformJob job{};
    job.sourcePixels = m.sourcePixels, job.destinationPixels = m.rotated.data();
    job.sourceWidth = W, job.sourceHeight = H, job.sourceRowLength = m.sourceRow;
    job.destinationWidth = H, job.destinationHeight = W, job.destinationRowLength = H;
    job.pixelFormat = PIXFMT_ARGB32, job.bytesPerPixel = 4, job.quarterTurn = 1;
    for (auto _ : state)
        RotatePixels90(&job);
    Count(state, int64_t{W} * H);
}

void QuarterOpenCV(benchmark::State &state)
{
    Images &m = Shared();
    cv::Mat s(H, W, CV_8UC4, m.sourcePixels, size_t(m.sourceRow) * 4);
    // create takes rows before columns, so this is an image W high and H wide, matching the
    // destination in QuarterOurs.
    m.turnedPeer.create(W, H, CV_8UC4);
    for (auto _ : state)
        cv::rotate(s, m.turnedPeer, cv::ROTATE_90_COUNTERCLOCKWISE);
    Count(state, int64_t{W} * H);
}

// ---- YUV 4:2:0 to ARGB -----------------------------------------------------------------------

void YuvOurs(benchmark::State &state)
{
    Images &m = Shared();
    const uint8_t *planes[3] = {m.y.data(), m.u.data(), m.v.data()};
    const int32_t pitches[3] = {W, W / 2, W / 2};
    // Input and output sizes are equal, so this is colour conversion without scaling. The pitches
    // are in bytes, while the destination row length is in pixels.
    YUVFrameJob job{planes, pitches, m.destinationPixels, W, H, W, H, m.destinationRow, PIXFMT_ARGB32, 4};
    for (auto _ : state)
        YUVToRGB(&job);
    Count(state, int64_t{W} * H);
}

void YuvSwscale(benchmark::State &state)
{
    Images &m = Shared();
    // BGRA bytes are the little-endian ARGB word.
    SwsContext *context =
        sws_getContext(W, H, AV_PIX_FMT_YUV420P, W, H, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
    const uint8_t *planes[3] = {m.y.data(), m.u.data(), m.v.data()};
    const int strides[3] = {W, W / 2, W / 2};
    // Packed BGRA has a single plane, so one pointer and one byte stride describe the output.
    uint8_t *out[1] = {reinterpret_cast<uint8_t *>(m.destinationPixels)};
    const int outStride[1] = {m.destinationRow * 4};
    for (auto _ : state)
        sws_scale(context, planes, strides, 0, H, out, outStride);
    sws_freeContext(context);
    Count(state, int64_t{W} * H);
}

} // namespace

int main(int argc, char **argv)
{
    // Keeps OpenCV on one thread, so that its figures are comparable with single-threaded code.
    cv::setNumThreads(1);
    // Builds the images now, so that the first case to run does not pay for it in its timing.
    Shared();
    PeerRounds rounds;
    rounds.Add("copy/ours", CopyOurs);
    rounds.Add("copy/memcpy", CopyMemcpy);
    rounds.Add("copy/pixman", CopyPixman);
    rounds.Add("copy/sdl", CopySDL);
    rounds.Add("fill/ours", FillOurs);
    rounds.Add("fill/memset", FillMemset);
    rounds.Add("fill/pixman", FillPixman);
    rounds.Add("fill/sdl", FillSDL);
    rounds.Add("masked/ours", MaskedOurs);
    rounds.Add("blend/ours", BlendOurs);
    rounds.Add("over_a8/pixman", OverPixman);
    for (int up : {0, 1}) {
        const std::string size = up ? "up" : "down";
        for (int smooth : {0, 1}) {
            const std::string kind = (smooth ? "bilinear_" : "nearest_") + size;
            // The lambdas capture by value because they run later, inside Run, when the loop
            // variables are gone. The names built here, such as bilinear_down/ours, must match the
            // strings in pairs exactly.
            rounds.Add(kind + "/ours", [smooth, up](benchmark::State &s) { ScaleOurs(s, smooth, up); });
            rounds.Add(kind + "/sdl", [smooth, up](benchmark::State &s) { ScaleSDL(s, smooth, up); });
            rounds.Add(kind + "/opencv", [smooth, up](benchmark::State &s) { ScaleOpenCV(s, smooth, up); });
        }
    }
    for (int smooth : {0, 1}) {
        const std::string kind = smooth ? "rotate_bilinear" : "rotate_nearest";
        rounds.Add(kind + "/ours", [smooth](benchmark::State &s) { RotateOurs(s, smooth); });
        rounds.Add(kind + "/opencv", [smooth](benchmark::State &s) { RotateOpenCV(s, smooth); });
    }
    rounds.Add("quarter_turn/ours", QuarterOurs);
    rounds.Add("quarter_turn/opencv", QuarterOpenCV);
    rounds.Add("yuv420/ours", YuvOurs);
    rounds.Add("yuv420/swscale", YuvSwscale);
    // When Run returns false there is nothing to compare, and the program ends without the table.
    if (!rounds.Run(&argc, argv)) return 0;

    const struct {
        const char *ours, *peer;
        // Zero means that no goal is set. Goals are only printed beside the ratio; missing one
        // does not change the exit status.
        double goal; // highest acceptable ratio of our time to the peer's
    } pairs[] = {
        {"copy/ours", "copy/memcpy", 1.25},
        {"copy/ours", "copy/pixman", 0},
        {"copy/ours", "copy/sdl", 0},
        {"fill/ours", "fill/memset", 1.25},
        {"fill/ours", "fill/pixman", 0},
        {"fill/ours", "fill/sdl", 0},
        {"masked/ours", "over_a8/pixman", 1.0},
        {"blend/ours", "over_a8/pixman", 1.0},
        {"nearest_down/ours", "nearest_down/sdl", 1.0},
        {"nearest_down/ours", "nearest_down/opencv", 1.0},
        {"nearest_up/ours", "nearest_up/sdl", 1.0},
        {"nearest_up/ours", "nearest_up/opencv", 1.0},
        {"bilinear_down/ours", "bilinear_down/sdl", 1.0},
        {"bilinear_down/ours", "bilinear_down/opencv", 1.0},
        {"bilinear_up/ours", "bilinear_up/sdl", 1.0},
        {"bilinear_up/ours", "bilinear_up/opencv", 1.0},
        {"rotate_nearest/ours", "rotate_nearest/opencv", 1.0},
        {"rotate_bilinear/ours", "rotate_bilinear/opencv", 1.0},
        {"quarter_turn/ours", "quarter_turn/opencv", 1.0},
        {"yuv420/ours", "yuv420/swscale", 1.5},
    };
    std::printf("\nTime per run (ms, medians over the rounds), ratio = ours / peer: median (range)\n"
                "%-22s %10s %-24s %10s %7s %11s %6s\n",
                "case", "ours", "peer", "peer", "ratio", "range", "goal");
    for (auto &p : pairs) {
        PeerRounds::Figures f;
        // A pair for which Compare yields no figures is left out of the table.
        if (!rounds.Compare(p.ours, p.peer, &f)) continue;
        char goal[16] = "-";
        // A goal of 1.25 prints as 1.25, while a zero goal keeps the dash set above.
        if (p.goal > 0) std::snprintf(goal, sizeof goal, "%.2f", p.goal);
        std::printf("%-22s %10.3f %-24s %10.3f %7.2f %5.2f-%-5.2f %6s\n", p.ours, f.ours, p.peer, f.peer,
                    f.ratio, f.lowest, f.highest, goal);
    }
    return 0;
}
