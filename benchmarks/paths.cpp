// Paths: a closed path of 200 segments, lines and curves by turns, drawn anti-aliased into a
// 512x512 picture filled and then stroked 3 pixels wide, the way DrawPath renders it (the
// path renderer's planes composed onto the picture), beside cairo filling and stroking the
// same path onto a surface of the same size. Then PathItems over a path of 10,000 commands
// from a script, beside Debian's lua5.1 walking a list of 10,000 tables of the same fields
// with ipairs, and beside lua5.1 making such a table per step (a new table per item is what
// PathItems returns); all add up every item's x. Those sides run alternately for five rounds
// and time only the walks (CPU seconds). Building a path of a million points one command at a
// time runs beside cairo building the same path. Wide lines: a two-point line across a 320x240
// picture drawn the way DrawPath draws it straight into a display, 10 and 10,000 pixels wide
// (and 10,000 wide through whole planes, as before windows), beside cairo stroking the same
// line on a surface of the same size; the peak memory each adds is printed first.
#include "lua_peer.h"
#include "peer_rounds.h"
#include "scene_display.h"

#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "kernel/errors/errors.h"
#include "text/draw/shape_renderer.h"
#include "text/path/path_commands.h"
#include "text/path/path_render.h"
#include "text/path/paths.h"
#include "text/text.h"
#include "text/vector/path_buffer.h"
#include "vm/api.h"
#include "vxasm/vxasm.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <sys/resource.h>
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

// ---- Wide lines ---------------------------------------------------------------------------

constexpr int kWideW = 320, kWideH = 240, kWideDraws = 10;

struct WideLine {
    PathBuffer buffer;
    DisplayObject *display = nullptr;
    WideLine()
    {
        buffer.MoveTo(0, 0);
        buffer.LineTo(kWideW, kWideH);
        display =
            OpenPictureDisplay(kWideW, kWideH, std::vector<uint32_t>(size_t(kWideW) * kWideH, 0xFF000000));
    }
};

WideLine &Wide()
{
    static WideLine line;
    return line;
}

// The line drawn width wide from the picture's top left to its bottom right corner.
int DrawWide(int width, bool whole)
{
    WideLine &w = Wide();
    CurrentDisplay = w.display;
    PathLayerContent r{};
    r.buffer = w.buffer.Data();
    r.length = w.buffer.Size();
    r.style.miterLimit = 10.0;
    r.style.draw.fillStyle = FILLNONE;
    r.style.draw.lineWidth = width;
    r.style.draw.formStyle = DRAWFORM_ANTIALIAS;
    r.colour = 0xFFFFFF;
    TransformTags identity{};
    ResetTransformTags(&identity);
    LayerTags effects{};
    ResetLayerTags(&effects);
    DrawShapesWhole(whole);
    const int code =
        RenderPathRequest(nullptr, nullptr, nullptr, 0, 0, &r, &identity, &effects, 0, nullptr, 0);
    DrawShapesWhole(false);
    return code;
}

void WideCase(benchmark::State &state, int width, bool whole)
{
    for (auto _ : state)
        for (int i = 0; i < kWideDraws; i++)
            if (DrawWide(width, whole)) state.SkipWithError("draw failed");
}

void WideCairo(benchmark::State &state)
{
    std::vector<uint32_t> pixels(size_t(kWideW) * kWideH, 0xFF000000u);
    cairo_surface_t *surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char *>(pixels.data()), CAIRO_FORMAT_ARGB32, kWideW, kWideH, kWideW * 4);
    cairo_t *cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
    cairo_set_line_width(cr, 10000);
    cairo_set_source_rgb(cr, 1, 1, 1);
    for (auto _ : state)
        for (int i = 0; i < kWideDraws; i++) {
            cairo_move_to(cr, 0, 0);
            cairo_line_to(cr, kWideW, kWideH);
            cairo_stroke(cr);
        }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

long PeakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// What each draw adds to the process's peak memory, the smaller draws first (the peak only grows).
void WidePeaks()
{
    const long start = PeakKilobytes();
    DrawWide(10, false);
    const long narrow = PeakKilobytes();
    DrawWide(10000, false);
    const long windowed = PeakKilobytes();
    DrawWide(10000, true);
    const long whole = PeakKilobytes();
    std::printf(
        "Peak memory added by one wide line on a %dx%d picture (MB): width 10 %.1f, width 10000 %.1f, "
        "width 10000 through whole planes %.1f\n\n",
        kWideW, kWideH, double(narrow - start) / 1024, double(windowed - narrow) / 1024,
        double(whole - windowed) / 1024);
}

// ---- Building -----------------------------------------------------------------------------

constexpr int kBuildPoints = 1000000;

// A path of a million points appended one command at a time, as MoveTo and LineTo do, then
// freed.
void BuildOurs(benchmark::State &state)
{
    InstallKernelVmServices();
    VmState *vm = VmOpen();
    if (!vm || InitVectorLibrary(vm)) {
        state.SkipWithError("no VM");
        if (vm) VmClose(vm);
        return;
    }
    for (auto _ : state) {
        ObjectId id{2, nullptr};
        PathObject *path = nullptr;
        if (NewPathObject(vm, &id, &path)) {
            state.SkipWithError("no path");
            break;
        }
        for (int i = 0; i < kBuildPoints; i++) {
            const vxPathPoint r = {i ? VXPATH_LINETO : VXPATH_MOVETO, 0, double(i % W), double(i / W % H)};
            if (AppendPathCommand(path, &r, sizeof r)) {
                state.SkipWithError("append failed");
                break;
            }
        }
        benchmark::DoNotOptimize(path->used);
        FreePathObject(vm, path);
    }
    FreeVectorLibrary(vm);
    VmClose(vm);
}

// cairo building the same path (its points kept in device space), then dropping it.
void BuildCairo(benchmark::State &state)
{
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
    cairo_t *cr = cairo_create(surface);
    for (auto _ : state) {
        cairo_new_path(cr);
        cairo_move_to(cr, 0, 0);
        for (int i = 1; i < kBuildPoints; i++)
            cairo_line_to(cr, double(i % W), double(i / W % H));
        benchmark::DoNotOptimize(cr);
        cairo_new_path(cr);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

// ---- PathItems ----------------------------------------------------------------------------

constexpr int kCommands = 10000;
constexpr int kWalks = 100;

double CpuNow()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// CPU seconds of kWalks walks, or -1.
double WalksOurs()
{
    InstallKernelVmServices();
    VmState *state = VmOpen();
    if (!state || InitVectorLibrary(state)) return -1;
    ObjectId id{1, nullptr};
    PathObject *path = nullptr;
    if (NewPathObject(state, &id, &path)) return -1;
    for (int i = 0; i < kCommands; i++) {
        const vxPathPoint r = {i ? VXPATH_LINETO : VXPATH_MOVETO, 0, double(i), double(i)};
        if (AppendPathCommand(path, &r, sizeof r)) return -1;
    }
    lua_pushstring(state, "p");
    lua_pushnumber(state, 1);
    lua_settable(state, VM_GLOBALSINDEX);
    const std::vector<uint8_t> chunk = vxasm::Assemble(R"(
    loadconst r0 0
    getglobal r1 "pathitems"
    getglobal r2 "p"
    call r1 2 4
    jump check
loop:
    gettable r4 r3 "x"
    add r0 r0 r4
check:
    tforloop r1 0
    jump loop
    return r0 2
)");
    int error = VmLoadBuffer(state, chunk.data(), chunk.size(), "=bench");
    double sum = 0;
    const double start = CpuNow();
    for (int walk = 0; !error && walk < kWalks; walk++) {
        lua_pushvalue(state, 1);
        error = lua_pcall(state, 0, 1, 0);
        sum += lua_tonumber(state, -1);
        lua_settop(state, 1);
    }
    const double seconds = CpuNow() - start;
    FreeVectorLibrary(state);
    VmClose(state);
    const double expected = double(kWalks) * (double(kCommands) * (kCommands - 1) / 2);
    return error || sum != expected ? -1 : seconds;
}

const std::string WalksPeer = R"(
local list = {}
for i = 1, )" + std::to_string(kCommands) +
                              R"( do
  list[i] = {type = "LineTo", rel = 0, x = i - 1, y = i - 1}
end
local t0 = os.clock()
local s = 0
for walk = 1, )" + std::to_string(kWalks) +
                              R"( do
  for _, t in ipairs(list) do s = s + t.x end
end
io.write(os.clock() - t0)
)";

// The same walk where each step makes its item's table, as PathItems does.
const std::string MakingPeer = R"(
local t0 = os.clock()
local s = 0
for walk = 1, )" + std::to_string(kWalks) +
                               R"( do
  for i = 0, )" + std::to_string(kCommands - 1) +
                               R"( do
    local t = {type = "LineTo", rel = 0, x = i, y = i}
    s = s + t.x
  end
end
io.write(os.clock() - t0)
)";

void Report(const char *peerName, const std::vector<double> &ours, const std::vector<double> &peer)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < ours.size() && i < peer.size(); i++)
        ratios.push_back(ours[i] / peer[i]);
    std::printf("%-14s %9.3f ms %-20s %9.3f ms %7.2f %6.2f-%-6.2f %6.2f\n", "pathitems",
                PeerRounds::Median(ours) * 1e3, peerName, PeerRounds::Median(peer) * 1e3,
                PeerRounds::Median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()), 1.5);
}

// The PathItems rows: five rounds of ours, lua5.1 walking tables and lua5.1 making them.
void PathItemsRows()
{
    std::vector<double> ours, peer, making;
    for (int round = 0; round < 5; round++) {
        const double a = WalksOurs(), b = RunLuaSeconds(WalksPeer), c = RunLuaSeconds(MakingPeer);
        if (a <= 0 || b <= 0 || c <= 0) break;
        ours.push_back(a), peer.push_back(b), making.push_back(c);
    }
    if (ours.empty()) {
        std::printf("pathitems: our script or lua5.1 failed\n");
        return;
    }
    std::printf("%d walks over %d commands; ratio = ours / peer: median (range) over the rounds, goal\n",
                kWalks, kCommands);
    Report("lua5.1 ipairs", ours, peer);
    // For scale: lua5.1 making a table per step, the work PathItems cannot skip.
    Report("lua5.1 new tables", ours, making);
}

} // namespace

int main(int argc, char **argv)
{
    WidePeaks();
    Shared();
    PeerRounds rounds;
    rounds.Add("wide/ours10", [](benchmark::State &state) { WideCase(state, 10, false); });
    rounds.Add("wide/ours10000", [](benchmark::State &state) { WideCase(state, 10000, false); });
    rounds.Add("wide/whole10000", [](benchmark::State &state) { WideCase(state, 10000, true); });
    rounds.Add("wide/cairo10000", WideCairo);
    rounds.Add("drawpath/ours", PathOurs);
    rounds.Add("drawpath/cairo", PathCairo);
    rounds.Add("buildpath/ours", BuildOurs);
    rounds.Add("buildpath/cairo", BuildCairo);
    if (!rounds.Run(&argc, argv)) return 0;
    PeerRounds::Figures f;
    const struct {
        const char *ours, *peer;
    } wide[] = {{"wide/ours10000", "wide/ours10"},
                {"wide/ours10000", "wide/cairo10000"},
                {"wide/whole10000", "wide/ours10"}};
    std::printf("\nOne two-point line on a %dx%d picture (ms, medians over the rounds); ratio = ours / peer: "
                "median (range)\n%-16s %8s %-16s %8s %7s %11s\n",
                kWideW, kWideH, "case", "ours", "peer", "peer", "ratio", "range");
    for (const auto &p : wide)
        if (rounds.Compare(p.ours, p.peer, &f))
            std::printf("%-16s %8.3f %-16s %8.3f %7.2f %5.2f-%-5.2f\n", p.ours, f.ours / kWideDraws, p.peer,
                        f.peer / kWideDraws, f.ratio, f.lowest, f.highest);
    if (rounds.Compare("drawpath/ours", "drawpath/cairo", &f)) {
        std::printf("\nOne fill and stroke of the path (ms, medians over the rounds); ratio = ours / peer: "
                    "median (range)\n%-14s %8s %-16s %8s %7s %11s\n",
                    "case", "ours", "peer", "peer", "ratio", "range");
        std::printf("%-14s %8.3f %-16s %8.3f %7.2f %5.2f-%-5.2f\n\n", "drawpath/ours", f.ours / DRAWS,
                    "drawpath/cairo", f.peer / DRAWS, f.ratio, f.lowest, f.highest);
    }
    if (rounds.Compare("buildpath/ours", "buildpath/cairo", &f))
        std::printf("Building a path of %d points (ms, medians over the rounds); ratio = ours / peer: median "
                    "(range)\n%-14s %8.3f %-16s %8.3f %7.2f %5.2f-%-5.2f\n\n",
                    kBuildPoints, "buildpath/ours", f.ours, "buildpath/cairo", f.peer, f.ratio, f.lowest,
                    f.highest);
    PathItemsRows();
    return 0;
}
