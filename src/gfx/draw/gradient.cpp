// Colour ramps and the gradient renderer.
#include "gfx/draw/gradient.h"

#include "common/number_conversions.h"
#include "platform/os.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr double PI = 3.141592653589793;

uint32_t StopGreen(const GradientRampStop &s)
{
    return uint32_t{static_cast<uint32_t>(s.green >> 8)} << 8;
}
uint32_t StopRedBlue(const GradientRampStop &s)
{
    return (uint32_t{static_cast<uint32_t>(s.red >> 8)} << 16) | static_cast<uint32_t>(s.blue >> 8);
}

// Reflect mode folds every position into one period, 0 to 65536.
int64_t Fold(const GradientRamp *ramp, int32_t position)
{
    if (ramp->spread != SPREAD_REFLECT) return position;
    auto p = static_cast<uint32_t>(position);
    int64_t q = p & 0xFFFF;
    return (p & 0x10000) ? 65536 - q : q;
}

int Channel(uint32_t left, uint32_t right, int shift, int64_t d)
{
    int l = static_cast<int>((left >> shift) & 0xFF), r = static_cast<int>((right >> shift) & 0xFF);
    return static_cast<int>((r * d + l * (256 - d)) >> 8);
}

uint32_t RampColour(GradientRamp *ramp, int32_t position)
{
    int64_t p = Fold(ramp, position);
    if (ramp->reset || p < ramp->left || p >= ramp->right) GradientRampSeek(ramp, position);
    int64_t d = std::clamp<int64_t>(((p - ramp->left) * ramp->step) >> 16, 0, 256);
    uint32_t left = ramp->leftGreen | ramp->leftRedBlue, right = ramp->rightGreen | ramp->rightRedBlue;
    return (static_cast<uint32_t>(Channel(left, right, 16, d)) << 16) |
           (static_cast<uint32_t>(Channel(left, right, 8, d)) << 8) |
           static_cast<uint32_t>(Channel(left, right, 0, d));
}

GradientRampStop MakeStop(int32_t position, uint32_t colour)
{
    GradientRampStop s{};
    s.position = position;
    s.red = static_cast<uint16_t>(((colour >> 16) & 0xFF) * 257);
    s.green = static_cast<uint16_t>(((colour >> 8) & 0xFF) * 257);
    s.blue = static_cast<uint16_t>((colour & 0xFF) * 257);
    return s;
}

uint32_t ToPixelFormat32(int format, uint32_t rgb)
{
    return format == PIXFMT_ARGB32 ? rgb : ARGBToPixel32(format, rgb);
}

} // namespace

void GradientRampInit(GradientRamp *ramp, const GradientRampStop *stops, int count, int spread)
{
    count = std::clamp(count, 0, GRADIENT_MAX_STOPS + 1);
    ramp->count = count;
    std::copy(stops, stops + count, ramp->stops);
    ramp->spread = spread;
    ramp->left = ramp->right = 0;
    ramp->step = 0;
    ramp->leftGreen = ramp->leftRedBlue = ramp->rightGreen = ramp->rightRedBlue = 0;
    ramp->reset = 1;
}

void GradientRampSeek(GradientRamp *ramp, int32_t position)
{
    ramp->reset = 0;
    if (ramp->count <= 0) {
        ramp->left = INT32_MIN, ramp->right = INT32_MAX, ramp->step = 0;
        ramp->leftGreen = ramp->leftRedBlue = ramp->rightGreen = ramp->rightRedBlue = 0;
        return;
    }
    int64_t p = Fold(ramp, position);
    const GradientRampStop &first = ramp->stops[0], &last = ramp->stops[ramp->count - 1];
    bool reflect = ramp->spread == SPREAD_REFLECT;
    // The neighbours beyond the ends: the mirrored end stops when reflecting, else the end
    // colours held out to the ends of the position range.
    int64_t beforePos = reflect ? -int64_t{first.position} : INT32_MIN;
    int64_t afterPos = reflect ? 2 * int64_t{65536} - last.position : INT32_MAX;
    const GradientRampStop *l = nullptr, *r = nullptr;
    int64_t lp = beforePos, rp = afterPos;
    for (int i = 0; i < ramp->count; i++) {
        if (ramp->stops[i].position <= p) l = &ramp->stops[i], lp = ramp->stops[i].position;
    }
    for (int i = ramp->count - 1; i >= 0; i--) {
        if (ramp->stops[i].position > p) r = &ramp->stops[i], rp = ramp->stops[i].position;
    }
    if (!l) l = &first, lp = std::min(beforePos, p);
    if (!r) r = &last, rp = std::max(afterPos, p + 1);
    ramp->left = lp, ramp->right = rp;
    ramp->leftGreen = StopGreen(*l), ramp->leftRedBlue = StopRedBlue(*l);
    ramp->rightGreen = StopGreen(*r), ramp->rightRedBlue = StopRedBlue(*r);
    bool sameColour = ramp->leftGreen == ramp->rightGreen && ramp->leftRedBlue == ramp->rightRedBlue;
    int64_t length = rp - lp;
    ramp->step = (length <= 0 || sameColour) ? 0 : ((int64_t{1} << 24) + length / 2) / length;
}

uint32_t GradientRampColor32(GradientRamp *ramp, int32_t position)
{
    return RampColour(ramp, position);
}

uint16_t GradientRampColor16(GradientRamp *ramp, int32_t position)
{
    uint32_t c = RampColour(ramp, position);
    return static_cast<uint16_t>((((c >> 19) & 31) << 11) | (((c >> 10) & 63) << 5) | ((c >> 3) & 31));
}

void RenderGradient(const GradientJob *job)
{
    const GradientSpec &spec = job->spec;
    int bpp = job->bytesPerPixel;
    if (!job->pixels || (bpp != 2 && bpp != 4) || job->width <= 0 || job->height <= 0) return;
    GradientRampStop stops[GRADIENT_MAX_STOPS + 1];
    int count = 0;
    if (spec.stopCount > 0) {
        count = std::min<int>(spec.stopCount, GRADIENT_MAX_STOPS);
        for (int i = 0; i < count; i++)
            stops[i] = MakeStop(DoubleToIntSaturated(spec.stops[i].position * 65536), spec.stops[i].colour);
    } else if (spec.type == CONICAL) {
        stops[count++] = MakeStop(0, spec.endColour);
        stops[count++] = MakeStop(DoubleToIntSaturated(spec.balance * 65536), spec.startColour);
        stops[count++] = MakeStop(65536, spec.endColour);
    } else {
        stops[count++] = MakeStop(0, spec.startColour);
        stops[count++] = MakeStop(65536, spec.endColour);
    }
    GradientRamp ramp;
    GradientRampInit(&ramp, stops, count, spec.type == CONICAL ? SPREAD_REFLECT : SPREAD_PAD);

    double w = job->width, h = job->height;
    double centreX = w * spec.centreX, centreY = h * spec.centreY;
    double sinA = 0, cosA = 1, linearScale = 0, cornerX = 0, cornerY = 0;
    if (spec.type == LINEAR) {
        int a = spec.angle % 360;
        if (a < 0) a += 360;
        if (a == 0 || a == 90 || a == 180 || a == 270) {
            sinA = a == 90 ? 1 : a == 270 ? -1 : 0;
            cosA = a == 0 ? 1 : a == 180 ? -1 : 0;
        } else {
            sinA = std::sin(a * PI / 180), cosA = std::cos(a * PI / 180);
        }
        cornerX = sinA >= 0 ? 0 : w, cornerY = cosA >= 0 ? 0 : h;
        double extent = w * std::fabs(sinA) + h * std::fabs(cosA);
        linearScale = extent > 0 ? 1 / extent : 0;
    }
    double radius = 0;
    if (spec.type == RADIAL) {
        double f = spec.border == 1 ? 0.010000000000000009 : 1 - spec.border;
        radius = f * (std::max(std::fabs(0.5 - spec.centreX), std::fabs(0.5 - spec.centreY)) + 0.5) *
                 std::sqrt(w * w + h * h);
    }

    int x0 = static_cast<int>(std::clamp<int64_t>(-int64_t{job->x}, 0, job->width));
    int y0 = static_cast<int>(std::clamp<int64_t>(-int64_t{job->y}, 0, job->height));
    int x1 = static_cast<int>(std::min<int64_t>(job->width, int64_t{job->limitWidth} - job->x));
    int y1 = static_cast<int>(std::min<int64_t>(job->height, int64_t{job->limitHeight} - job->y));
    for (int y = y0; y < y1; y++) {
        int64_t rowIndex = int64_t{job->y + y} * job->rowLength + job->x;
        double py = y + 0.5;
        double rowStart = (py - cornerY) * cosA * linearScale, step = sinA * linearScale;
        for (int x = x0; x < x1; x++) {
            double px = x + 0.5, t = 0;
            switch (spec.type) {
            case LINEAR:
                t = rowStart + (px - cornerX) * step;
                break;
            case RADIAL:
                t = radius != 0 ? std::hypot(px - centreX, py - centreY) / radius : 0;
                break;
            case CONICAL: {
                double turn = std::fmod(
                    std::atan2(py - centreY, px - centreX) + 2 * PI + spec.angle * PI / 180, 2 * PI);
                if (turn < 0) turn += 2 * PI;
                t = 1 - turn / (2 * PI);
                break;
            }
            default:
                break;
            }
            int32_t position = DoubleToIntSaturated(t * 65536);
            if (bpp == 4) {
                static_cast<uint32_t *>(job->pixels)[rowIndex + x] =
                    ToPixelFormat32(job->pixelFormat, GradientRampColor32(&ramp, position));
            } else {
                uint16_t c = GradientRampColor16(&ramp, position);
                static_cast<uint16_t *>(job->pixels)[rowIndex + x] =
                    job->pixelFormat == PIXFMT_RGB16 ? c : RGB16ToPixel16(job->pixelFormat, c);
            }
        }
    }
}

void DrawGradient(BitMap *bitmap, int x, int y, int width, int height, const GradientSpec *spec)
{
    if (!bitmap) {
        OsDebugPrintf("ERROR! DRAWGRADIENT() CALLED WITH DST=NULL!\n");
        return;
    }
    BitMapLock lock{};
    if (!LockBitMapPixels(bitmap, 0, &lock)) return;
    GradientJob job{};
    job.pixels = lock.pixels, job.bytesPerPixel = lock.bytesPerPixel, job.pixelFormat = lock.pixelFormat;
    job.x = x, job.y = y, job.width = width, job.height = height, job.rowLength = lock.rowLength;
    job.spec = *spec;
    job.limitWidth = lock.width, job.limitHeight = lock.height;
    RenderGradient(&job);
    UnlockBitMapPixels(&lock);
}
