// Paths: a closed path of 200 segments, lines and curves by turns, drawn anti-aliased into a
// 512x512 picture filled and then stroked 3 pixels wide, the way DrawPath renders it (the
// path renderer's planes composed onto the picture), beside cairo filling and stroking the
// same path onto a surface of the same size.
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "peer_rounds.h"
#include "text/path/path_render.h"
#include "text/vector/path_buffer.h"

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace
{

constexpr int W = 512, H = 512, SEGMENTS = 200, DRAWS = 20;

// The segments: a wavy ring about the centre; odd segments are curves bulging outwards.
struct Segment {
    bool curve;
    double x1, y1, x2, y2, x, y;
};

struct Scene {
    double startX = 0, startY = 0;
    std::vector<Segment> segments;
    PathBuffer buffer;
    Scene()
    {
        constexpr double pi = 3.14159265358979323846;
        auto at = [](double angle, double radius, double *x, double *y) {
            *x = W / 2.0 + radius * std::cos(angle);
            *y = H / 2.0 + radius * std::sin(angle);
        };
        auto radius = [](int i) { return 150.0 + 60.0 * std::sin(i * 0.37) + (i % 3) * 12.0; };
        at(0, radius(0), &startX, &startY);
        buffer.MoveTo(startX, startY);
        for (int i = 1; i <= SEGMENTS; i++) {
            const double a0 = 2 * pi * (i - 1) / SEGMENTS, a1 = 2 * pi * i / SEGMENTS;
            Segment s{};
            s.curve = i % 2 == 1;
            at(a1, radius(i % SEGMENTS), &s.x, &s.y);
            if (s.curve) {
                at(a0 + (a1 - a0) / 3, radius(i) + 40, &s.x1, &s.y1);
                at(a0 + 2 * (a1 - a0) / 3, radius(i) - 30, &s.x2, &s.y2);
                buffer.CurveTo(s.x1, s.y1, s.x2, s.y2, s.x, s.y);
            } else {
                buffer.LineTo(s.x, s.y);
            }
            segments.push_back(s);
        }
        buffer.ClosePath();
    }
};

Scene &Shared()
{
    static Scene scene;
    return scene;
}

PathLayerContent Request(Scene &s, bool filled)
{
    PathLayerContent r{};
    r.buffer = s.buffer.Data();
    r.length = s.buffer.Size();
    r.style.miterLimit = 10.0;
    r.style.draw.fillStyle = filled ? FILLCOLOR : FILLNONE;
    r.style.draw.lineWidth = filled ? 1 : 3;
    r.style.draw.formStyle = DRAWFORM_ANTIALIAS;
    r.colour = filled ? 0x3080C0 : 0xFFFFFF;
    return r;
}

// Ours: the renderer's planes of the fill and of the stroke, each composed onto the picture.
void PathOurs(benchmark::State &state)
{
    Scene &s = Shared();
    BitMap *picture = NewBitMap(W, H, 0, nullptr);
    TransformTags identity{};
    ResetTransformTags(&identity);
    for (auto _ : state)
        for (int i = 0; i < DRAWS; i++)
            for (bool filled : {true, false}) {
                PathLayerContent request = Request(s, filled);
                PathRenderResult result{};
                if (RenderPathRequest(nullptr, nullptr, nullptr, 0, 0, &request, &identity, nullptr, 0,
                                      &result, 0))
                    continue;
                BltAlphaChannelClipped(result.alpha, 0, 0, picture, result.x, result.y, result.width,
                                       result.height, result.width, result.height, W, H, request.colour, 1,
                                       nullptr, 255, nullptr, 0, nullptr);
                DisposeBitMap(result.bitmap);
                DisposeAlphaChannel(result.alpha);
            }
    DisposeBitMap(picture);
}

void PathCairo(benchmark::State &state)
{
    Scene &s = Shared();
    std::vector<uint32_t> pixels(size_t(W) * H, 0xFF000000u);
    cairo_surface_t *surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char *>(pixels.data()), CAIRO_FORMAT_ARGB32, W, H, W * 4);
    cairo_t *cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
    cairo_set_line_width(cr, 3);
    for (auto _ : state)
        for (int i = 0; i < DRAWS; i++) {
            cairo_move_to(cr, s.startX, s.startY);
            for (const Segment &g : s.segments)
                if (g.curve)
                    cairo_curve_to(cr, g.x1, g.y1, g.x2, g.y2, g.x, g.y);
                else
                    cairo_line_to(cr, g.x, g.y);
            cairo_close_path(cr);
            cairo_set_source_rgb(cr, 0x30 / 255.0, 0x80 / 255.0, 0xC0 / 255.0);
            cairo_fill_preserve(cr);
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_stroke(cr);
        }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

} // namespace

int main(int argc, char **argv)
{
    Shared();
    PeerRounds rounds;
    rounds.Add("drawpath/ours", PathOurs);
    rounds.Add("drawpath/cairo", PathCairo);
    if (!rounds.Run(&argc, argv)) return 0;
    PeerRounds::Figures f;
    if (!rounds.Compare("drawpath/ours", "drawpath/cairo", &f)) return 0;
    std::printf(
        "\nOne fill and stroke of the path (ms, medians over the rounds); ratio = ours / peer: median "
        "(range)\n%-14s %8s %-16s %8s %7s %11s\n",
        "case", "ours", "peer", "peer", "ratio", "range");
    std::printf("%-14s %8.3f %-16s %8.3f %7.2f %5.2f-%-5.2f\n", "drawpath/ours", f.ours / DRAWS,
                "drawpath/cairo", f.peer / DRAWS, f.ratio, f.lowest, f.highest);
    return 0;
}
