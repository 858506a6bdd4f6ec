// The gradient renderer's vector rows against its portable rows: the same pixels for every
// type, angle, centre, border, stop list and pixel format, on pictures large enough for the
// vector rows to take them. Odd sizes put the centre on pixel centres, so that diagonals,
// axes and the conical seam land exactly on whole positions.
#include "gfx/draw/gradient.h"
#include "gfx/gfx_test_support.h"

#include <cstdint>
#include <vector>

namespace
{

struct Frame {
    int w, h, x = 0, y = 0, rowLength, limitWidth, limitHeight;
};

std::vector<uint32_t> Render(const GradientSpec &spec, const Frame &f, int format, int bytes, bool portable)
{
    KernelPathScope path(portable);
    // Room for the limits; 2-byte pixels use the same buffer as rows of twice as many.
    std::vector<uint32_t> pixels(size_t(f.rowLength) * f.limitHeight, 0x5A5A5A5A);
    GradientJob job{};
    job.pixels = pixels.data(), job.bytesPerPixel = bytes, job.pixelFormat = format;
    job.x = f.x, job.y = f.y, job.width = f.w, job.height = f.h;
    job.rowLength = bytes == 4 ? f.rowLength : f.rowLength * 2;
    job.spec = spec, job.limitWidth = f.limitWidth, job.limitHeight = f.limitHeight;
    RenderGradient(&job);
    return pixels;
}

GradientSpec Spec(int type, int angle)
{
    GradientSpec s{};
    s.type = type, s.startColour = 0x10E020, s.endColour = 0xF01FD0, s.angle = angle;
    s.centreX = s.centreY = 0.5, s.balance = 0.5;
    return s;
}

void ExpectSamePaths(const GradientSpec &spec, const Frame &f, const char *what)
{
    for (auto [format, bytes] : {std::pair{PIXFMT_ARGB32, 4}, std::pair{PIXFMT_BGRA32, 4},
                                 std::pair{PIXFMT_RGB16, 2}, std::pair{PIXFMT_RGB15PC, 2}})
        ASSERT_EQ(Render(spec, f, format, bytes, false), Render(spec, f, format, bytes, true))
            << what << " type " << spec.type << " angle " << spec.angle << " centre " << spec.centreX << ","
            << spec.centreY << " border " << spec.border << " format " << format;
}

const Frame kOdd{301, 257, 0, 0, 303, 301, 257};

} // namespace

TEST(GradientPaths, LinearAtEveryKindOfAngle)
{
    for (int angle : {0, 30, 90, 135, 180, 271, 359, -45, 725})
        ExpectSamePaths(Spec(LINEAR, angle), kOdd, "linear");
}

TEST(GradientPaths, RadialCentresAndBorders)
{
    for (auto [cx, cy] : {std::pair{0.5, 0.5}, std::pair{0.0, 0.0}, std::pair{1.0, 0.25},
                          std::pair{-0.3, 1.4}, std::pair{40.0, -25.0}, std::pair{1e300, 0.5}})
        for (double border : {0.0, 0.5, 1.0}) {
            GradientSpec s = Spec(RADIAL, 0);
            s.centreX = cx, s.centreY = cy, s.border = border;
            ExpectSamePaths(s, kOdd, "radial");
        }
}

TEST(GradientPaths, ConicalAnglesCentresAndBalance)
{
    for (int angle : {0, 45, 90, -90, 360, -360, 400, 1000})
        for (auto [cx, cy] :
             {std::pair{0.5, 0.5}, std::pair{0.0, 1.0}, std::pair{0.25, 0.75}, std::pair{-30.0, 1e300}}) {
            GradientSpec s = Spec(CONICAL, angle);
            s.centreX = cx, s.centreY = cy, s.balance = angle < 0 ? 0.2 : 0.5;
            ExpectSamePaths(s, kOdd, "conical");
        }
}

// Stops in order, out of order (the ramp then depends on the order pixels are visited, which
// both paths keep), doubled, and beyond 0..1.
TEST(GradientPaths, StopLists)
{
    const struct {
        int count;
        GradientStop stops[4];
    } lists[] = {{3, {{0xFF0000, 0.0}, {0x00FF00, 0.4}, {0x0000FF, 1.0}}},
                 {4, {{0xFF0000, 0.1}, {0x00FF00, 0.6}, {0x0000FF, 0.3}, {0xFFFFFF, 0.9}}},
                 {4, {{0x123456, 0.2}, {0xFFFFFF, 0.5}, {0x000000, 0.5}, {0xABCDEF, 0.7}}},
                 {2, {{0x808080, -0.5}, {0x204060, 1.5}}},
                 {1, {{0x445566, 0.3}}}};
    for (int type : {LINEAR, RADIAL, CONICAL})
        for (const auto &list : lists) {
            GradientSpec s = Spec(type, 20);
            s.stopCount = list.count;
            for (int i = 0; i < list.count; i++)
                s.stops[i] = list.stops[i];
            ExpectSamePaths(s, kOdd, "stops");
        }
}

// A rectangle partly outside the pixel memory, on padded rows.
TEST(GradientPaths, ClippedRectangles)
{
    const Frame frames[] = {{400, 300, -37, -11, 333, 330, 280}, {350, 260, 5, 9, 370, 300, 230}};
    for (const Frame &f : frames)
        for (int type : {LINEAR, RADIAL, CONICAL})
            ExpectSamePaths(Spec(type, 60), f, "clipped");
}
