// Water and strudel: the old picture crossfades into the new one while both are displaced,
// by ripples running out of the centre (water) or by a twist round the centre up to a full
// turn and back (strudel). The ripple and swirl kernels do the pixel work; on a layer they
// write the displaced new picture and its faded alpha into the layer image.
#include "fx/effects/effect_blend.h"
#include "fx/effects/renderers.h"
#include "fx/engine/effect_pieces.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "gfx/kernels/geometric_kernels.h"
#include "gfx/planes/planes.h"

#include <algorithm>
#include <cstdint>

namespace
{

constexpr int WATER1 = 134;
constexpr double kWaveLengths[] = {32.0, 64.0, 16.0, 8.0}; // WATER1 to WATER4
constexpr double kAmplitudeFactor = 0.05;
constexpr int kStrudelEnd = 720; // a full turn there and back, in degrees

// What both effects keep besides their counter.
struct DistortState {
    BitMap *work;     // outside layer mode
    BitMap *coverage; // layer mode: where the new picture is opaque
};

struct WaterState {
    DistortState images;
    int32_t frame; // f, up to 2N
    RippleJob job;
};

struct StrudelState {
    DistortState images;
    int32_t angle; // a, in degrees
    SwirlJob job;
};

// The pixels of one frame: where the kernel reads and writes, locked for the frame.
class FrameLocks
{
  public:
    FrameLocks(EffectRequest *request, BitMap *work)
    {
        const int w = request->width, h = request->height;
        const EffectWorkingImage image = GetEffectWorkingImage(request);
        BitMap *out = request->layerMode ? image.bitmap : work;
        BitMap *second = request->layerMode ? nullptr : request->oldBitMap;
        if (request->layerMode && !image.alpha) return;
        if (!Lock(request->newBitMap, BMLOCK_READ, &new_) || !Lock(out, 0, &out_)) return;
        if (second && !Lock(second, BMLOCK_READ, &second_)) return;
        if (!second && !request->layerMode) return;
        // All pictures in one pixel format and at least the area's size, or no frame.
        for (const BitMapLock *lock : {&out_, second ? &second_ : &out_})
            if (lock->pixelFormat != new_.pixelFormat || lock->bytesPerPixel != new_.bytesPerPixel) return;
        for (const BitMapLock *lock : {&new_, &out_, second ? &second_ : &out_})
            if (lock->width < w || lock->height < h) return;
        ok_ = new_.bytesPerPixel == 4 || new_.bytesPerPixel == 2;
    }
    ~FrameLocks()
    {
        for (int i = 0; i < held_; i++)
            UnlockBitMapPixels(locks_[i]);
    }
    FrameLocks(const FrameLocks &) = delete;
    FrameLocks &operator=(const FrameLocks &) = delete;

    bool ok() const { return ok_; }
    bool wide() const { return new_.bytesPerPixel == 4; }
    const BitMapLock &newPicture() const { return new_; }
    const BitMapLock &output() const { return out_; }
    const BitMapLock &second() const { return second_; }

  private:
    bool Lock(BitMap *bitmap, int flags, BitMapLock *lock)
    {
        if (!bitmap || !LockBitMapPixels(bitmap, flags, lock)) return false;
        locks_[held_++] = lock;
        return true;
    }
    BitMapLock new_{}, out_{}, second_{};
    BitMapLock *locks_[3] = {};
    int held_ = 0;
    bool ok_ = false;
};

uint8_t *AlphaData(BitMap *alpha)
{
    return reinterpret_cast<uint8_t *>(QueryBitMapAttr(alpha, BMATTR_ALPHA_DATA));
}

int AlphaRow(BitMap *alpha)
{
    return static_cast<int>(QueryBitMapAttr(alpha, BMATTR_ALPHA_BPR));
}

// Hands a kernel job (ripple or swirl, whose fields share their names) the frame's planes.
template <typename Job>
void FillJob(Job *job, const FrameLocks &locks, EffectRequest *request, BitMap *coverage)
{
    job->source = locks.newPicture().pixels;
    job->sourceRowLength = locks.newPicture().rowLength;
    job->destination = locks.output().pixels;
    job->destinationRowLength = locks.output().rowLength;
    job->pixelFormat = locks.newPicture().pixelFormat;
    job->width = request->width;
    job->height = request->height;
    if (request->layerMode) {
        BitMap *alpha = GetEffectWorkingImage(request).alpha;
        job->second = nullptr;
        job->alphaSource = AlphaData(coverage);
        job->alphaSourceBytesPerRow = AlphaRow(coverage);
        job->alphaDestination = AlphaData(alpha);
        job->alphaDestinationBytesPerRow = AlphaRow(alpha);
        job->fadeDirection = request->reverse;
    } else {
        job->second = locks.second().pixels;
        job->secondRowLength = locks.second().rowLength;
        job->alphaSource = nullptr;
        job->alphaDestination = nullptr;
    }
}

ErrorCode SetUpImages(EffectRequest *request, DistortState *images)
{
    if (request->layerMode) return RemakeEffectCoverage(request, &images->coverage);
    images->work = TakeEffectBitMap(request->width, request->height);
    return images->work ? 0 : ERR_BITMAP;
}

// The last frame: the plain new picture, or a transparent layer image when hiding.
void DrawLastFrame(EffectRequest *request, DistortState *images)
{
    const int w = request->width, h = request->height;
    if (!request->layerMode) {
        BlitEffectPicture(request, request->newBitMap, nullptr, nullptr);
        return;
    }
    const EffectWorkingImage image = GetEffectWorkingImage(request);
    if (!image.alpha) return;
    if (request->reverse) {
        FillAlphaRect(image.alpha, 0, 0, std::min(w, image.alpha->width), std::min(h, image.alpha->height),
                      0);
        return;
    }
    CopyBitMapRectClipped(request->newBitMap, 0, 0, image.bitmap, 0, 0, w, h, w, h, w, h);
    ScaleAlphaChannel(images->coverage, image.alpha, h, 255);
}

// Frame work shared by both effects: the kernel when every lock holds (else the work bitmap
// as it was), then outside layer mode the work bitmap on the target.
template <typename Job, typename Kernel>
void DrawFrame(EffectRequest *request, DistortState *images, Job *job, Kernel kernel)
{
    {
        FrameLocks locks(request, images->work);
        if (locks.ok()) {
            FillJob(job, locks, request, images->coverage);
            kernel(job, locks.wide());
        }
    }
    if (!request->layerMode) BlitEffectPicture(request, images->work, nullptr, nullptr);
}

void FreeDistortImages(DistortState *images)
{
    ReturnEffectBitMap(images->work);
    DisposeAlphaChannel(images->coverage);
    images->work = images->coverage = nullptr;
}

int HalfPeriod(int speed)
{
    switch (speed) {
    case EFFECT_FASTSPEED:
        return 10;
    case EFFECT_NORMALSPEED:
        return 25;
    case EFFECT_SLOWSPEED:
        return 50;
    default:
        return std::clamp(speed, 5, 100);
    }
}

int AngleStep(int speed)
{
    switch (speed) {
    case EFFECT_FASTSPEED:
        return 16;
    case EFFECT_NORMALSPEED:
        return 8;
    case EFFECT_SLOWSPEED:
        return 4;
    default:
        return std::clamp(speed, 2, 16);
    }
}

// A table of n doubles, or none.
double *NewTable(size_t n)
{
    return static_cast<double *>(MemAlloc(sizeof(double) * n, 0));
}

} // namespace

ErrorCode RenderWater(EffectRequest *request, int32_t *done)
{
    if (request->phase == 0) {
        if (ErrorCode code = AllocEffectState(request, sizeof(WaterState))) return code;
        auto *state = static_cast<WaterState *>(request->rendererState);
        const int n = HalfPeriod(request->speed);
        request->speed = n;
        if (ErrorCode code = SetUpImages(request, &state->images)) return code;
        const int w = std::max(request->width, 0), h = std::max(request->height, 0);
        RippleJob &job = state->job;
        job.distanceTable = static_cast<int32_t *>(MemAlloc(sizeof(int32_t) * size_t(w) * size_t(h), 0));
        job.sinTable = NewTable(TRIG_TABLE_SIZE);
        if ((w && h && !job.distanceTable) || !job.sinTable) return ERR_MEM;
        const int id = std::clamp(request->effect - WATER1, 0, 3);
        job.waveLength = kWaveLengths[id];
        job.amplitudeStep = kAmplitudeFactor;
        job.halfPeriod = n;
        job.width = w;
        job.height = h;
        job.centreX = w / 2;
        job.centreY = h / 2;
        job.maximumRadius = std::max(w / 2, h / 2);
        RippleSetup(&job);
        request->count = 2 * n;
        return 0;
    }
    auto *state = static_cast<WaterState *>(request->rendererState);
    if (!state) return 0;
    const int end = 2 * request->speed;
    if (request->phase == 2) {
        state->frame = std::clamp(request->step, 0, end);
        if (request->layerMode)
            if (ErrorCode code = RemakeEffectCoverage(request, &state->images.coverage)) return code;
    } else {
        RevealEffectLayer(request);
        state->frame = std::min(state->frame + 1, end);
    }
    const int f = state->frame;
    const int level = f * 255 / end;
    request->blendLevel = request->reverse ? 255 - level : level;
    if (f == end) {
        *done = 1;
        DrawLastFrame(request, &state->images);
    } else {
        // The ripples move outwards: the phase falls by one radian a frame.
        state->job.phase = f;
        DrawFrame(request, &state->images, &state->job,
                  [f](RippleJob *job, bool wide) { wide ? RipplePixels32(job, f) : RipplePixels16(job, f); });
    }
    if (request->phase == 1) EndBlendStep(request);
    return 0;
}

void WaterCleanup(EffectRequest *request, int)
{
    auto *state = static_cast<WaterState *>(request->rendererState);
    if (!state) return;
    FreeDistortImages(&state->images);
    MemFree(state->job.distanceTable);
    MemFree(state->job.sinTable);
    state->job.distanceTable = nullptr;
    state->job.sinTable = nullptr;
}

ErrorCode RenderStrudel(EffectRequest *request, int32_t *done)
{
    if (request->phase == 0) {
        if (ErrorCode code = AllocEffectState(request, sizeof(StrudelState))) return code;
        auto *state = static_cast<StrudelState *>(request->rendererState);
        request->speed = AngleStep(request->speed);
        if (ErrorCode code = SetUpImages(request, &state->images)) return code;
        SwirlJob &job = state->job;
        job.sinTable = NewTable(TRIG_TABLE_SIZE);
        job.cosTable = NewTable(TRIG_TABLE_SIZE);
        if (!job.sinTable || !job.cosTable) return ERR_MEM;
        SwirlSetup(&job);
        request->count = EffectStepCount(kStrudelEnd, request->speed, 1);
        return 0;
    }
    auto *state = static_cast<StrudelState *>(request->rendererState);
    if (!state) return 0;
    if (request->phase == 2) {
        state->angle = request->step * request->speed;
        if (request->layerMode)
            if (ErrorCode code = RemakeEffectCoverage(request, &state->images.coverage)) return code;
    } else {
        RevealEffectLayer(request);
        state->angle += request->speed;
    }
    const int a = state->angle;
    const int level = std::min(a, kStrudelEnd) * 255 / kStrudelEnd;
    request->blendLevel = request->reverse ? 255 - level : level;
    if (a >= kStrudelEnd) {
        *done = 1;
        DrawLastFrame(request, &state->images);
    } else {
        DrawFrame(request, &state->images, &state->job,
                  [a](SwirlJob *job, bool wide) { wide ? SwirlPixels32(job, a) : SwirlPixels16(job, a); });
    }
    if (request->phase == 1) EndBlendStep(request);
    return 0;
}

void StrudelCleanup(EffectRequest *request, int)
{
    auto *state = static_cast<StrudelState *>(request->rendererState);
    if (!state) return;
    FreeDistortImages(&state->images);
    MemFree(state->job.sinTable);
    MemFree(state->job.cosTable);
    state->job.sinTable = state->job.cosTable = nullptr;
}
