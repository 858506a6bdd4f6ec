// Shapes: 1,000 filled anti-aliased circles of radius 50 into a 1920x1080 picture, ours
// (the vector engine's coverage plane blitted with the colour) beside cairo_fill and
// OpenCV's cv::circle with LINE_AA; the engine's share alone beside FreeType's rasteriser on
// a ready outline, the floor. Lines: 100,000 one-pixel lines into a 1920x1080 brush the way
// the line renderer draws them straight into a selected brush (the span filler's pen),
// beside OpenCV's cv::line.
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "kernel/registry/object_types.h"
#include "peer_rounds.h"
#include "platform/fonts.h"
#include "text/draw/shape_renderer.h"
#include "text/vector/vector_engine.h"

#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstring>
#include <vector>

namespace
{

// Each benchmark body draws its whole set of shapes once per pass of the state loop, so main
// divides a run's time by the number of shapes. Positions and colours come from two function-local
// statics with fixed seeds, so the bodies that place shapes work on the same ones. The cairo and
// OpenCV circles draw into the picture inside the shared scene, while the other bodies make their
// own targets before their timed loop. main registers the bodies by name, lets PeerRounds run
// them, then asks it for pairs by those same names.
constexpr int W = 1920, H = 1080, CIRCLES = 1000, RADIUS = 50;

// x and y hold the top left corner of a circle's box, not its centre. The remainders keep the box
// inside the picture: x is at most 1819, so the box ends before 1819 + 100 = 1919, the last
// column.
struct Scene {
    std::vector<uint32_t> picture = std::vector<uint32_t>(size_t(W) * H, 0xFF000000);
    std::vector<int> x, y;
    std::vector<uint32_t> colour;
    Scene()
    {
        uint32_t seed = 12345;
        auto next = [&seed]() {
            // Unsigned arithmetic wraps at 32 bits. The low 8 bits are dropped because the low
            // bits of such a generator repeat after short periods; the 24 left are enough for a
            // colour.
            seed = seed * 1103515245u + 12345u;
            return seed >> 8;
        };
        for (int i = 0; i < CIRCLES; i++) {
            x.push_back(int(next() % (W - 2 * RADIUS)));
            y.push_back(int(next() % (H - 2 * RADIUS)));
            colour.push_back(0xFF000000u | (next() & 0xFFFFFF));
        }
    }
};

// The scene is built on the first call. main makes that call before the rounds, so no timed run
// pays for it.
Scene &Shared()
{
    static Scene scene;
    return scene;
}

// A circle's coverage plane from the vector engine, measured first as the shape renderer
// does.
void RasterizeCircle(BitMap *plane)
{
    ShapeRasterRequest r{};
    r.kind = OBJ_CIRCLE;
    r.radiusX = r.radiusY = RADIUS;
    r.endAngle = 360;
    r.clockwise = 1;
    r.filled = 1;
    r.lineWidth = 1;
    // With no plane set, this call serves to fill in resultWidth and resultHeight; the second one,
    // given the plane, draws.
    RasterizeShape(&r);
    auto *own = static_cast<BitMapPlane *>(plane->handle);
    // A shape larger than the caller's plane is left undrawn, since the clearing below would run
    // past the plane's bounds.
    if (r.resultWidth > own->width || r.resultHeight > own->height) return;
    // The plane is used again for circle after circle, so old coverage is cleared first. Rows lie
    // bytesPerRow apart, which may exceed the width, hence one memset per row.
    for (int y = 0; y < r.resultHeight; y++)
        std::memset(own->data + size_t(y) * size_t(own->bytesPerRow), 0, size_t(r.resultWidth));
    r.plane = own->data;
    r.bytesPerRow = own->bytesPerRow;
    RasterizeShape(&r);
}

// Ours: the coverage plane blitted with the colour into the picture.
void CirclesOurs(benchmark::State &state)
{
    Scene &s = Shared();
    BitMap *picture = NewBitMap(W, H, 0, nullptr);
    // The diameter of 100 plus 2 gives 102 a side, the room RasterizeCircle checks its measured
    // size against.
    BitMap *plane = NewAlphaChannel(2 * RADIUS + 2, 2 * RADIUS + 2, 1, nullptr, 0);
    for (auto _ : state)
        for (int i = 0; i < CIRCLES; i++) {
            // The circle is rasterised again for each position although the radius stays the same,
            // so the time holds both coverage and blit, as it does for the peers' calls.
            RasterizeCircle(plane);
            BltAlphaChannelClipped(plane, 0, 0, picture, s.x[size_t(i)], s.y[size_t(i)], plane->width,
                                   plane->height, plane->width, plane->height, W, H, s.colour[size_t(i)], 1,
                                   nullptr, 255, nullptr, 0, nullptr);
        }
    DisposeAlphaChannel(plane);
    DisposeBitMap(picture);
}

// The vector engine's share alone: the coverage plane.
void CirclesEngine(benchmark::State &state)
{
    BitMap *plane = NewAlphaChannel(2 * RADIUS + 2, 2 * RADIUS + 2, 1, nullptr, 0);
    for (auto _ : state)
        for (int i = 0; i < CIRCLES; i++)
            RasterizeCircle(plane);
    DisposeAlphaChannel(plane);
}

void CirclesCairo(benchmark::State &state)
{
    Scene &s = Shared();
    // cairo draws straight into the scene's vector without a copy, so the vector must outlive the
    // surface and keep its size. A row is 1920 * 4 = 7680 bytes.
    cairo_surface_t *surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char *>(s.picture.data()), CAIRO_FORMAT_ARGB32, W, H, W * 4);
    cairo_t *cr = cairo_create(surface);
    for (auto _ : state)
        for (int i = 0; i < CIRCLES; i++) {
            const uint32_t c = s.colour[size_t(i)];
            cairo_set_source_rgb(cr, ((c >> 16) & 255) / 255.0, ((c >> 8) & 255) / 255.0, (c & 255) / 255.0);
            // cairo_arc wants the centre, hence the radius added to the corner. cairo_fill also
            // clears the path, so the next arc starts afresh instead of joining this one.
            cairo_arc(cr, s.x[size_t(i)] + RADIUS, s.y[size_t(i)] + RADIUS, RADIUS, 0, 6.283185307179586);
            cairo_fill(cr);
        }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

void CirclesOpenCV(benchmark::State &state)
{
    Scene &s = Shared();
    // Rows come before columns here, and the matrix wraps the scene's pixels without owning them.
    cv::Mat picture(H, W, CV_8UC4, s.picture.data());
    for (auto _ : state)
        for (int i = 0; i < CIRCLES; i++) {
            const uint32_t c = s.colour[size_t(i)];
            // The scalar follows the bytes in memory, blue first on a little-endian machine:
            // 0xFF102030 becomes 48, 32, 16, 255.
            cv::circle(picture, cv::Point(s.x[size_t(i)] + RADIUS, s.y[size_t(i)] + RADIUS), RADIUS,
                       cv::Scalar(c & 255, (c >> 8) & 255, (c >> 16) & 255, 255), cv::FILLED, cv::LINE_AA);
        }
}

// The floor: FreeType renders a ready circle outline into a cleared plane, nothing else.
void CirclesFreeType(benchmark::State &state)
{
    FT_Library library = OsFreeTypeLibrary();
    FT_Outline outline;
    // FreeType outlines count in 1/64 pixel, so r is 3200. The factor places the control points so
    // that a cubic curve closely follows a quarter circle: k is about 1767.3, and r + k is cut to
    // 4967 on conversion.
    const double k = 0.5522847498 * RADIUS * 64, r = RADIUS * 64.0;
    FT_Outline_New(library, 13, 1, &outline);
    // Four cubic quarters lead from the rightmost point back to it. The box starts at 0, 0 and
    // spans 100 pixels both ways, so the plane below has no margin.
    const double pts[13][2] = {{2 * r, r}, {2 * r, r + k}, {r + k, 2 * r}, {r, 2 * r}, {r - k, 2 * r},
                               {0, r + k}, {0, r},         {0, r - k},     {r - k, 0}, {r, 0},
                               {r + k, 0}, {2 * r, r - k}, {2 * r, r}};
    for (int i = 0; i < 13; i++) {
        outline.points[i] = FT_Vector{FT_Pos(pts[i][0]), FT_Pos(pts[i][1])};
        // Indices 0, 3, 6, 9 and 12 lie on the curve; the two between neighbours are the controls
        // of that quarter.
        outline.tags[i] = i % 3 == 0 ? FT_CURVE_TAG_ON : FT_CURVE_TAG_CUBIC;
    }
    outline.n_points = 12; // the last point repeats the first
    // A contour entry is the index of its last point, so 12 points end at 11; FreeType closes the
    // last curve back to point 0.
    outline.contours[0] = 11;
    std::vector<uint8_t> plane(size_t(2 * RADIUS) * 2 * RADIUS);
    for (auto _ : state)
        for (int i = 0; i < CIRCLES; i++) {
            std::memset(plane.data(), 0, plane.size());
            FT_Bitmap bitmap{};
            bitmap.rows = bitmap.width = 2 * RADIUS;
            bitmap.pitch = 2 * RADIUS;
            bitmap.buffer = plane.data();
            bitmap.num_grays = 256;
            bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
            FT_Outline_Get_Bitmap(library, &outline, &bitmap);
            benchmark::DoNotOptimize(plane.data());
        }
    outline.n_points = 13;
    FT_Outline_Done(library, &outline);
}

constexpr int LINES = 100000;

struct LineScene {
    std::vector<int> x1, y1, x2, y2;
    std::vector<uint32_t> colour;
    LineScene()
    {
        uint32_t seed = 777;
        auto next = [&seed]() {
            seed = seed * 1103515245u + 12345u;
            return seed >> 8;
        };
        for (int i = 0; i < LINES; i++) {
            x1.push_back(int(next() % W)), y1.push_back(int(next() % H));
            // Short and long lines in every direction, some reaching out of the picture.
            const int reach = i % 10 == 0 ? 800 : 60;
            // The remainder spans 0 to 2 * reach - 1, so the offset runs from -60 to 59 for a
            // short line and from -800 to 799 for every tenth one. A start at x = 1900 with offset
            // 59 ends at 1959, beyond the last column.
            x2.push_back(x1.back() + int(next() % (2 * reach)) - reach);
            y2.push_back(y1.back() + int(next() % (2 * reach)) - reach);
            colour.push_back(next() & 0xFFFFFF);
        }
    }
};

LineScene &Lines()
{
    static LineScene scene;
    return scene;
}

// Ours: the job the line renderer hands the span filler for a one-pixel line into a brush.
void LinesOurs(benchmark::State &state)
{
    LineScene &s = Lines();
    BitMap *picture = NewBitMap(W, H, 0, nullptr);
    for (auto _ : state)
        for (int i = 0; i < LINES; i++) {
            const size_t k = size_t(i);
            // job.points refers to this local array, so it must live until FillShapeSpans returns.
            const IntPoint ends[2] = {{s.x1[k], s.y1[k]}, {s.x2[k], s.y2[k]}};
            SpanJob job{};
            job.width = W, job.height = H;
            job.bitmap = picture;
            job.points = ends;
            job.count = 2;
            job.colour = s.colour[k];
            // End points may lie outside the picture, negative ones included, so the job carries a
            // clip of the picture's full size.
            job.clip = 1, job.clipWidth = W, job.clipHeight = H;
            job.line = 1, job.thickness = 1;
            FillShapeSpans(job);
        }
    DisposeBitMap(picture);
}

void LinesOpenCV(benchmark::State &state)
{
    LineScene &s = Lines();
    std::vector<uint32_t> pixels(size_t(W) * H, 0xFF000000);
    cv::Mat picture(H, W, CV_8UC4, pixels.data());
    for (auto _ : state)
        for (int i = 0; i < LINES; i++) {
            const size_t k = size_t(i);
            const uint32_t c = s.colour[k];
            // LINE_8 draws without anti-aliasing, and OpenCV cuts the line at the edges of the
            // matrix itself.
            cv::line(picture, cv::Point(s.x1[k], s.y1[k]), cv::Point(s.x2[k], s.y2[k]),
                     cv::Scalar(c & 255, (c >> 8) & 255, (c >> 16) & 255, 255), 1, cv::LINE_8);
        }
}

} // namespace

int main(int argc, char **argv)
{
    // Keeps OpenCV from spreading a call over worker threads, which would distort a comparison per
    // thread.
    cv::setNumThreads(1);
    Shared();
    PeerRounds rounds;
    rounds.Add("circles/ours", CirclesOurs);
    rounds.Add("circles/cairo", CirclesCairo);
    rounds.Add("circles/opencv", CirclesOpenCV);
    rounds.Add("circles/engine", CirclesEngine);
    rounds.Add("circles/freetype", CirclesFreeType);
    Lines();
    rounds.Add("lines/ours", LinesOurs);
    rounds.Add("lines/opencv", LinesOpenCV);
    if (!rounds.Run(&argc, argv)) return 0;

    // The names must match those given to Add, since Compare finds the figures by them.
    const struct {
        const char *ours, *peer;
        int perItem; // items per run: the time is shown in microseconds per item
    } pairs[] = {
        {"circles/ours", "circles/cairo", CIRCLES},
        {"circles/ours", "circles/opencv", CIRCLES},
        {"circles/engine", "circles/freetype", CIRCLES},
        {"lines/ours", "lines/opencv", LINES},
    };
    std::printf("\nTime per item (us, medians over the rounds); ratio = ours / peer: median (range)\n"
                "%-14s %8s %-18s %8s %7s %11s\n",
                "case", "ours", "peer", "peer", "ratio", "range");
    for (auto &p : pairs) {
        PeerRounds::Figures f;
        if (!rounds.Compare(p.ours, p.peer, &f)) continue;
        // Figures are milliseconds per run: 20 ms for 1,000 circles has scale 1 and prints 20 us,
        // while 50 ms for 100,000 lines has scale 0.01 and prints 0.5 us.
        const double scale = 1000.0 / p.perItem;
        std::printf("%-14s %8.3f %-18s %8.3f %7.2f %5.2f-%-5.2f\n", p.ours, f.ours * scale, p.peer,
                    f.peer * scale, f.ratio, f.lowest, f.highest);
    }
    return 0;
}
