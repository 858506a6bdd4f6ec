// The swirl and ripple frames on the vector rows against the portable rows: the same pixels,
// mask bits and alpha bytes for every size, aspect, angle, pixel size and output mode, and the
// crossfade of both for every pixel format and blend level.
#include "gfx/gfx_test_support.h"
#include "gfx/kernels/geometric_kernels.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace
{

uint32_t Next(uint32_t &seed)
{
    return seed = seed * 1664525u + 1013904223u;
}

// Pixels, mask and alpha of one picture, with padded rows; a second image and an alpha source
// for the transition modes.
struct Planes {
    int w, h, rowLength, maskBpr, alphaBpr;
    std::vector<uint32_t> pixels, second;
    std::vector<uint8_t> mask, alpha, alphaSource;
    Planes(int width, int height, uint32_t seed)
        : w(width), h(height), rowLength(width + 3), maskBpr((width + 7) / 8 + 2), alphaBpr(width + 5)
    {
        pixels.resize(size_t(rowLength) * h), second.resize(pixels.size());
        mask.resize(size_t(maskBpr) * h), alpha.resize(size_t(alphaBpr) * h),
            alphaSource.resize(alpha.size());
        for (auto *v : {&pixels, &second})
            for (auto &p : *v)
                p = Next(seed);
        for (auto *v : {&mask, &alpha, &alphaSource})
            for (auto &b : *v)
                b = uint8_t(Next(seed) >> 24);
        for (size_t i = 0; i < alphaSource.size(); i += 3)
            alphaSource[i] = 0;
    }
    bool operator==(const Planes &o) const
    {
        return pixels == o.pixels && mask == o.mask && alpha == o.alpha;
    }
};

enum Mode { PLAIN, PLANES, SECOND, ALPHA_SOURCE };

struct Tables {
    std::vector<double> sines = std::vector<double>(TRIG_TABLE_SIZE), cosines = sines;
    Tables()
    {
        SwirlJob job{};
        job.sinTable = sines.data(), job.cosTable = cosines.data();
        SwirlSetup(&job);
    }
};

const Tables &Trig()
{
    static Tables tables;
    return tables;
}

// 16-bit frames read the same buffers as rows of 2-byte pixels.
int Words(const Planes &p, int bytes)
{
    return bytes == 4 ? p.rowLength : p.rowLength * 2;
}

// The planes of one output mode into a swirl or ripple job, whose fields share their names.
template <typename Job> void Route(Job &job, const Planes &in, Planes &p, int bytes, Mode mode)
{
    if (mode == PLANES) {
        job.mask = p.mask.data(), job.maskBytesPerRow = p.maskBpr;
        job.alphaDestination = p.alpha.data(), job.alphaDestinationBytesPerRow = p.alphaBpr;
    } else if (mode == SECOND) {
        job.source = in.pixels.data(), job.sourceRowLength = Words(p, bytes);
        job.second = in.second.data(), job.secondRowLength = Words(p, bytes);
    } else if (mode == ALPHA_SOURCE) {
        job.source = in.pixels.data(), job.sourceRowLength = Words(p, bytes);
        job.alphaSource = in.alphaSource.data(), job.alphaSourceBytesPerRow = p.alphaBpr;
        job.alphaDestination = p.alpha.data(), job.alphaDestinationBytesPerRow = p.alphaBpr;
    }
}

Planes Swirl(const Planes &in, int bytes, Mode mode, int angle, bool portable, bool avx2Only = false)
{
    KernelPathScope path(portable, avx2Only);
    Planes p = in;
    SwirlJob job{};
    job.destination = p.pixels.data(), job.destinationRowLength = Words(p, bytes);
    job.sinTable = const_cast<double *>(Trig().sines.data());
    job.cosTable = const_cast<double *>(Trig().cosines.data());
    job.pixelFormat = bytes == 4 ? PIXFMT_ARGB32 : PIXFMT_RGB16, job.width = p.w, job.height = p.h;
    job.fadeDirection = angle & 1;
    Route(job, in, p, bytes, mode);
    EXPECT_EQ(bytes == 4 ? SwirlPixels32(&job, angle) : SwirlPixels16(&job, angle), 0);
    return p;
}

struct RippleResult {
    Planes planes;
    int32_t displacedX, displacedY;
    int64_t cursor;
};

RippleResult Ripple(const Planes &in, int bytes, Mode mode, int step, const std::vector<int32_t> &distances,
                    int centreX, int centreY, bool portable, bool avx2Only = false)
{
    KernelPathScope path(portable, avx2Only);
    Planes p = in;
    std::vector<int32_t> table = distances;
    std::vector<double> sines = Trig().sines;
    RippleJob job{};
    job.destination = p.pixels.data(), job.destinationRowLength = Words(p, bytes);
    job.distanceTable = table.data(), job.sinTable = sines.data();
    job.waveLength = 7.5, job.amplitude = 0.4, job.amplitudeStep = 0.05, job.halfPeriod = 6;
    job.width = p.w, job.height = p.h, job.pixelFormat = bytes == 4 ? PIXFMT_BGRA32 : PIXFMT_BGR16PC;
    job.centreX = centreX, job.centreY = centreY, job.maximumRadius = std::max(p.w, p.h) / 2 + 1;
    job.phase = 0.7;
    Route(job, in, p, bytes, mode);
    EXPECT_EQ(bytes == 4 ? RipplePixels32(&job, step) : RipplePixels16(&job, step), 0);
    return {p, job.displacedX, job.displacedY, job.distanceCursor};
}

const Mode kModes[] = {PLAIN, PLANES, SECOND, ALPHA_SOURCE};

} // namespace

TEST(GeometricPaths, SwirlVectorRowsEqualThePortableRows)
{
    uint32_t seed = 3;
    // Wide and tall pictures (each axis scaled once), odd sizes, rows of 1 and 2.
    for (auto [w, h] : {std::pair{37, 21}, std::pair{20, 45}, std::pair{64, 64}, std::pair{1, 9},
                        std::pair{9, 1}, std::pair{2, 2}, std::pair{101, 3}, std::pair{30, 31}})
        for (int angle : {0, 45, 200, 359, 500, 719, -90, -359}) {
            Planes in(w, h, Next(seed));
            for (int bytes : {4, 2})
                for (Mode mode : kModes) {
                    const Planes portable = Swirl(in, bytes, mode, angle, true);
                    // The widest rows the processor has, and the AVX2 ones beside AVX-512.
                    ASSERT_TRUE(Swirl(in, bytes, mode, angle, false) == portable)
                        << w << "x" << h << " angle " << angle << " bytes " << bytes << " mode " << mode;
                    ASSERT_TRUE(Swirl(in, bytes, mode, angle, false, true) == portable)
                        << w << "x" << h << " angle " << angle << " bytes " << bytes << " mode " << mode
                        << " AVX2";
                }
        }
}

TEST(GeometricPaths, RippleVectorRowsEqualThePortableRows)
{
    uint32_t seed = 9;
    for (auto [w, h] :
         {std::pair{37, 21}, std::pair{20, 45}, std::pair{1, 9}, std::pair{9, 1}, std::pair{66, 7}})
        for (auto [cx, cy] :
             {std::pair{w / 2, h / 2}, std::pair{0, 0}, std::pair{w - 1, 2}, std::pair{-40, 90}}) {
            Planes in(w, h, Next(seed));
            // The distances that setup makes, and a table given by the caller with distances
            // beyond the factors of the frame and below 0.
            std::vector<int32_t> made(size_t(w) * h), odd(made.size());
            RippleJob setup{};
            std::vector<double> sines(TRIG_TABLE_SIZE);
            setup.distanceTable = made.data(), setup.sinTable = sines.data();
            setup.width = w, setup.height = h, setup.centreX = cx, setup.centreY = cy;
            RippleSetup(&setup);
            for (size_t i = 0; i < odd.size(); i++)
                odd[i] = i % 5 == 0 ? -int32_t(i % 7) - 1 : i % 5 == 1 ? 100000 + int32_t(i) : made[i];
            for (const auto *table : {&made, &odd})
                for (int step : {-1, 0, 3, 11})
                    for (int bytes : {4, 2})
                        for (Mode mode : kModes)
                            // The widest rows the processor has, and the AVX2 ones beside AVX-512.
                            for (bool avx2Only : {false, true}) {
                                RippleResult vector =
                                    Ripple(in, bytes, mode, step, *table, cx, cy, false, avx2Only);
                                RippleResult portable = Ripple(in, bytes, mode, step, *table, cx, cy, true);
                                ASSERT_TRUE(vector.planes == portable.planes)
                                    << w << "x" << h << " centre " << cx << "," << cy << " step " << step
                                    << " bytes " << bytes << " mode " << mode
                                    << (table == &odd ? " odd table" : "") << (avx2Only ? " AVX2" : "");
                                EXPECT_EQ(vector.displacedX, portable.displacedX);
                                EXPECT_EQ(vector.displacedY, portable.displacedY);
                                EXPECT_EQ(vector.cursor, portable.cursor);
                            }
        }
}

namespace
{

// Where a crossfade reads from: two pictures apart from the one written, or one of them being
// the picture written (read while it is written, which the vector rows must leave alone).
enum Reads { APART, SECOND_WRITTEN, SOURCE_WRITTEN };

// A crossfade frame of the swirl (angle) or the ripple (step, when angle is below 0) in one
// pixel format, its first and second pictures starting offset pixels into their buffers.
Planes Crossfade(const Planes &in, int format, int angle, int step, int offset, Reads reads, bool portable)
{
    KernelPathScope path(portable);
    Planes p = in;
    const void *first = in.pixels.data() + offset, *second = in.second.data() + 2 * offset % 4;
    if (reads == SECOND_WRITTEN) second = p.pixels.data();
    if (reads == SOURCE_WRITTEN) first = p.pixels.data();
    if (angle >= 0) {
        SwirlJob job{};
        job.sinTable = const_cast<double *>(Trig().sines.data());
        job.cosTable = const_cast<double *>(Trig().cosines.data());
        job.source = first, job.second = second, job.destination = p.pixels.data();
        job.sourceRowLength = job.secondRowLength = job.destinationRowLength = p.rowLength;
        job.pixelFormat = format, job.width = p.w, job.height = p.h;
        EXPECT_EQ(SwirlPixels32(&job, angle), 0);
        return p;
    }
    std::vector<int32_t> distances(size_t(p.w) * p.h);
    RippleJob job{};
    job.distanceTable = distances.data();
    job.width = p.w, job.height = p.h, job.centreX = p.w / 2, job.centreY = p.h / 3;
    RippleSetup(&job);
    job.sinTable = const_cast<double *>(Trig().sines.data());
    job.source = first, job.second = second, job.destination = p.pixels.data();
    job.sourceRowLength = job.secondRowLength = job.destinationRowLength = p.rowLength;
    // Long enough for every blend level; the amplitude at the middle throws points to the edges.
    job.waveLength = 5, job.amplitudeStep = 0.02, job.halfPeriod = 128, job.phase = 1.3;
    job.pixelFormat = format, job.maximumRadius = std::max(p.w, p.h);
    EXPECT_EQ(RipplePixels32(&job, step), 0);
    return p;
}

} // namespace

TEST(GeometricPaths, CrossfadeVectorRowsEqualThePortableRows)
{
    // Widths around the eight pixels of a vector step, a wide row, tall and flat pictures.
    const std::pair<int, int> sizes[] = {{1, 1},  {7, 3},  {8, 5},  {9, 4},   {15, 2},
                                         {16, 6}, {17, 9}, {3, 17}, {33, 12}, {64, 1}};
    // Swirl angles and ripple steps for blend levels 0, 1, 128 and 255 (and 254, 70, 127).
    struct Level {
        int angle, step;
    };
    const Level levels[] = {{0, -1}, {3, -1}, {362, -1}, {719, -1}, {720, -1}, {200, -1},
                            {-1, 0}, {-1, 2}, {-1, 129}, {-1, 256}, {-1, 128}, {-1, 60}};
    // Every format of 32-bit words, and two that the vector blend leaves to the portable rows.
    const int formats[] = {PIXFMT_RGB24,  PIXFMT_BGR24,  PIXFMT_ARGB32, PIXFMT_BGRA32,
                           PIXFMT_RGBA32, PIXFMT_ABGR32, PIXFMT_RGB16,  PIXFMT_ALPHA8};
    struct Layout {
        int offset;
        Reads reads;
    };
    const Layout layouts[] = {{0, APART}, {1, APART}, {3, APART}, {0, SECOND_WRITTEN}, {0, SOURCE_WRITTEN}};
    uint32_t seed = 17;
    for (auto [w, h] : sizes) {
        const Planes in(w, h, Next(seed));
        for (int format : formats)
            for (const Level &level : levels)
                for (auto [offset, reads] : layouts) {
                    // Pictures read while written: one format shows the rows keep their order.
                    if (reads != APART && format != PIXFMT_ARGB32) continue;
                    ASSERT_TRUE(Crossfade(in, format, level.angle, level.step, offset, reads, false) ==
                                Crossfade(in, format, level.angle, level.step, offset, reads, true))
                        << w << "x" << h << " format " << format << " angle " << level.angle << " step "
                        << level.step << " offset " << offset << " reads " << reads;
                }
    }
}
