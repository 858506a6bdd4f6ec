// The geometric kernels, pens, gradients and flood fill against peers in the same run, on
// 1920 x 1080 ARGB pixels (one thread): swirl and ripple beside OpenCV's remap with ready-made
// maps (the peer does no geometry at all), pixelate beside OpenCV's nearest resize down and up,
// roll beside memcpy of the same rows, gradients beside pixman's gradient images, lines
// beside SDL's software renderer and the flood fill beside OpenCV's floodFill. Ours and the
// peers run alternately in rounds; the table at the end gives ns per pixel of ours (median and
// range over the rounds) against the 60 fps budget of 8, and the median ratio ours / peer with
// its range.
#include "peer_rounds.h"

#include "gfx/draw/flood_fill.h"
#include "gfx/draw/gradient.h"
#include "gfx/draw/pens.h"
#include "gfx/kernels/geometric_kernels.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <pixman.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace
{

constexpr int W = 1920, H = 1080;
// A double, so that the ns per pixel division in main is not an integer one. 2,073,600 pixels at 8
// ns each come to 16.59 ms, just inside one frame at 60 fps.
constexpr double PIXELS = double(W) * H;

// The buffers and tables the cases share. The jobs built from them hold plain pointers into these
// vectors, so the vectors must not be resized while a job is in use.
struct Images {
    std::vector<uint32_t> source, destination;
    std::vector<double> sines, cosines, curve;
    std::vector<int32_t> distances;
    cv::Mat swirlMap, rippleMap; // CV_32FC2 maps of the same displacements
    std::vector<int> lines;      // x1, y1, x2, y2 quadruples
    Images()
        : source(size_t(W) * H), destination(size_t(W) * H), sines(TRIG_TABLE_SIZE), cosines(TRIG_TABLE_SIZE),
          curve(H), distances(size_t(W) * H)
    {
        // Multiplying and mixing x and y gives neighbouring pixels different colours; the OR
        // forces alpha to 255.
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                source[size_t(y) * W + x] = 0xFF000000u | uint32_t(x * 2654435761u ^ y * 40503u);
        // The setup gets a job with nothing but the table pointers set. It runs once here: later
        // swirl jobs point at the same two tables without calling it again, and the ripple jobs
        // use the sine table too.
        SwirlJob s{};
        s.sinTable = sines.data(), s.cosTable = cosines.data();
        SwirlSetup(&s);
        // One angle per row, wrapped into a single turn and negated, so between -2 pi and 0: row
        // 16 gives -5.92, and row 17 (6.29, just past a turn) gives about -0.007.
        for (int i = 0; i < H; i++)
            curve[size_t(i)] = -std::fmod(i * 0.37, 2 * 3.141592653589793);
        // The fixed seed gives the same 1,000 lines in every process. Each value lies between -100
        // and 2019, so some x ends fall outside the left or right edge.
        std::mt19937 random(5);
        for (int i = 0; i < 4000; i++)
            lines.push_back(int(random() % (W + 200)) - 100);
        // The peers' maps: where our kernels read each pixel from (the same coordinates).
        swirlMap = MapOf([&](SwirlJob *job) { SwirlPixels32(job, 200); });
        // The maps come last because making them runs our own kernels, which need the tables
        // prepared above.
        rippleMap = RippleMapOf();
    }
    // Takes the images as a parameter because MapOf calls it from the constructor, when Shared()
    // cannot be used yet: its static object is still being initialised.
    static SwirlJob Swirl(const uint32_t *src, uint32_t *dst, Images &m)
    {
        SwirlJob job{};
        // Row lengths count pixels here, not bytes; the pixman and SDL peers take W * 4 for the
        // same rows.
        job.source = src, job.destination = dst, job.sourceRowLength = job.destinationRowLength = W;
        job.sinTable = m.sines.data(), job.cosTable = m.cosines.data();
        job.pixelFormat = PIXFMT_ARGB32, job.width = W, job.height = H;
        return job;
    }
    // Both the map and the timed case get their job here, so a changed wave setting reaches the
    // two sides together. The caller must still run RippleSetup on the job before the pixels.
    RippleJob Ripple(const uint32_t *src, uint32_t *dst)
    {
        RippleJob job{};
        job.source = src, job.destination = dst, job.sourceRowLength = job.destinationRowLength = W;
        job.distanceTable = distances.data(), job.sinTable = sines.data();
        job.waveLength = 40, job.amplitude = 0.3, job.phase = 1, job.width = W, job.height = H;
        // The centre is (960, 540). A radius of 960 reaches the left and right edges and passes
        // the top and bottom, but the corners are about 1,101 pixels away.
        job.centreX = W / 2, job.centreY = H / 2, job.maximumRadius = W / 2, job.halfPeriod = 1;
        job.pixelFormat = PIXFMT_ARGB32;
        return job;
    }
    // Finds a kernel's displacement without repeating its geometry: each source pixel holds its
    // own index, so after the run each output pixel names the source pixel it was copied from.
    // This works only for kernels that copy pixels whole; blending would mix indices into
    // meaningless ones.
    template <typename F> cv::Mat MapOf(F run)
    {
        std::vector<uint32_t> index(size_t(W) * H), out(size_t(W) * H);
        for (size_t i = 0; i < index.size(); i++)
            index[i] = uint32_t(i);
        SwirlJob job = Swirl(index.data(), out.data(), *this);
        run(&job);
        return ToMap(out);
    }
    cv::Mat RippleMapOf()
    {
        std::vector<uint32_t> index(size_t(W) * H), out(size_t(W) * H);
        for (size_t i = 0; i < index.size(); i++)
            index[i] = uint32_t(i);
        // The same index trick as in MapOf, written out because the ripple has its own job type
        // and needs its setup first.
        RippleJob job = Ripple(index.data(), out.data());
        RippleSetup(&job);
        RipplePixels32(&job, -1);
        return ToMap(out);
    }
    static cv::Mat ToMap(const std::vector<uint32_t> &from)
    {
        cv::Mat map(H, W, CV_32FC2);
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                uint32_t i = from[size_t(y) * W + x];
                // Splits an index into column and row: 3845 is 2 * 1920 + 5, so it becomes (5, 2).
                // Coordinates of this size are exact in a float, so nearest sampling hits that
                // very pixel.
                map.at<cv::Vec2f>(y, x) = cv::Vec2f(float(i % W), float(i / W));
            }
        return map;
    }
};

// Built on the first call. main calls it before the rounds, so that the cost of the maps does not
// fall into a benchmark.
Images &Shared()
{
    static Images images;
    return images;
}

void SwirlOurs(benchmark::State &state)
{
    Images &m = Shared();
    SwirlJob job = Images::Swirl(m.source.data(), m.destination.data(), m);
    // The amount 200 must stay equal to the one used for swirlMap in the constructor, or the peer
    // would move pixels differently.
    for (auto _ : state)
        SwirlPixels32(&job, 200);
}

void RippleOurs(benchmark::State &state)
{
    Images &m = Shared();
    RippleJob job = m.Ripple(m.source.data(), m.destination.data());
    // Stays outside the loop, so only the pixel pass is timed, as the peer's map is also ready
    // beforehand.
    RippleSetup(&job);
    for (auto _ : state)
        RipplePixels32(&job, -1);
}

void RemapOpenCV(benchmark::State &state, int ripple)
{
    Images &m = Shared();
    // These Mats wrap the shared buffers without copying. As dst already has the right size and
    // type, remap writes into it instead of allocating.
    cv::Mat src(H, W, CV_8UC4, m.source.data()), dst(H, W, CV_8UC4, m.destination.data());
    const cv::Mat &map = ripple ? m.rippleMap : m.swirlMap;
    for (auto _ : state)
        cv::remap(src, dst, map, cv::noArray(), cv::INTER_NEAREST);
}

void PixelateOurs(benchmark::State &state)
{
    Images &m = Shared();
    PixelateJob job{};
    job.source = m.source.data(), job.destination = m.destination.data();
    // Blocks of 8 divide the frame evenly into 240 x 135, so neither side has partial blocks at
    // the edges.
    job.sourceRowLength = job.destinationRowLength = W, job.width = W, job.height = H, job.blockSize = 8;
    for (auto _ : state)
        PixelatePixels32(&job);
}

void PixelateOpenCV(benchmark::State &state)
{
    Images &m = Shared();
    cv::Mat src(H, W, CV_8UC4, m.source.data()), dst(H, W, CV_8UC4, m.destination.data()), small;
    for (auto _ : state) {
        // The first pass allocates small; later passes reuse it, since its size and type stay the
        // same. cv::Size takes width first, unlike the Mat constructor.
        cv::resize(src, small, cv::Size(W / 8, H / 8), 0, 0, cv::INTER_NEAREST);
        cv::resize(small, dst, cv::Size(W, H), 0, 0, cv::INTER_NEAREST);
    }
}

void RollOurs(benchmark::State &state)
{
    Images &m = Shared();
    RollJob job{};
    job.source = m.source.data(), job.destination = m.destination.data(), job.curve = m.curve.data();
    job.sourceRowLength = job.destinationRowLength = W, job.width = W, job.height = H;
    job.curveLength = H, job.position = H - 1, job.bytesPerPixel = 4;
    for (auto _ : state)
        RollCurlPixels(&job);
}

// Rows are read in steps of 7 rather than in sequence: y = 154 reads row 1078 and y = 155 wraps to
// row 5. As 7 and 1080 share no factor, each source row is still read exactly once.
void RollMemcpy(benchmark::State &state)
{
    Images &m = Shared();
    for (auto _ : state)
        for (int y = 0; y < H; y++)
            std::memcpy(&m.destination[size_t(y) * W], &m.source[size_t((y * 7) % H) * W], size_t(W) * 4);
}

GradientSpec Gradient(int type)
{
    GradientSpec s{};
    // The pixman stops repeat these two colours with 16 bits per channel (0x10 becomes 0x1010), so
    // a change here belongs there too.
    s.type = type, s.startColour = 0x102030, s.endColour = 0xF0E0D0, s.angle = 30;
    s.centreX = s.centreY = s.balance = 0.5;
    return s;
}

void GradientOurs(benchmark::State &state, int type)
{
    Images &m = Shared();
    GradientJob job{};
    job.pixels = m.destination.data(), job.bytesPerPixel = 4, job.pixelFormat = PIXFMT_ARGB32;
    job.width = job.limitWidth = W, job.height = job.limitHeight = H, job.rowLength = W;
    job.spec = Gradient(type);
    for (auto _ : state)
        RenderGradient(&job);
}

void GradientPixman(benchmark::State &state, int type)
{
    Images &m = Shared();
    pixman_image_t *dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, W, H, m.destination.data(), W * 4);
    pixman_gradient_stop_t stops[2] = {{0, {0x1010, 0x2020, 0x3030, 0xFFFF}},
                                       {pixman_int_to_fixed(1), {0xF0F0, 0xE0E0, 0xD0D0, 0xFFFF}}};
    pixman_image_t *gradient;
    if (type == LINEAR) {
        pixman_point_fixed_t p1 = {0, 0}, p2 = {pixman_int_to_fixed(W / 2), pixman_int_to_fixed(H)};
        gradient = pixman_image_create_linear_gradient(&p1, &p2, stops, 2);
    } else if (type == CONICAL) {
        pixman_point_fixed_t c = {pixman_int_to_fixed(W / 2), pixman_int_to_fixed(H / 2)};
        gradient = pixman_image_create_conical_gradient(&c, pixman_int_to_fixed(30), stops, 2);
    } else {
        // Both circles share the centre, with radii from 0 to half the diagonal, about 1,101
        // pixels, so the gradient reaches the corners.
        pixman_point_fixed_t c = {pixman_int_to_fixed(W / 2), pixman_int_to_fixed(H / 2)};
        gradient = pixman_image_create_radial_gradient(
            &c, &c, 0, pixman_double_to_fixed(std::hypot(W, H) / 2), stops, 2);
    }
    // The SRC operator replaces the destination without blending, and the gradient object is made
    // once, outside the timing.
    for (auto _ : state)
        pixman_image_composite32(PIXMAN_OP_SRC, gradient, nullptr, dst, 0, 0, 0, 0, 0, 0, W, H);
    // Releases only the image objects; the pixels belong to the shared vector.
    pixman_image_unref(gradient);
    pixman_image_unref(dst);
}

void LinesOurs(benchmark::State &state)
{
    Images &m = Shared();
    PenState pen{};
    pen.pixels = m.destination.data(), pen.rowLength = W, pen.bytesPerPixel = 4,
    pen.pixelFormat = PIXFMT_ARGB32;
    pen.width = W, pen.height = H, pen.thickness = 1, pen.coverage = 255, pen.penAlpha = 255;
    // The same opaque colour as in LinesSDL. One iteration draws the whole list of 1,000 lines.
    pen.colourPixel = 0xFF336699;
    for (auto _ : state)
        for (size_t i = 0; i + 3 < m.lines.size(); i += 4)
            PenThickLine(&pen, m.lines[i], m.lines[i + 1] % H, m.lines[i + 2], m.lines[i + 3] % H);
}

void LinesSDL(benchmark::State &state)
{
    Images &m = Shared();
    SDL_Surface *surface =
        SDL_CreateRGBSurfaceWithFormatFrom(m.destination.data(), W, H, 32, W * 4, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer *renderer = SDL_CreateSoftwareRenderer(surface);
    SDL_SetRenderDrawColor(renderer, 0x33, 0x66, 0x99, 0xFF);
    for (auto _ : state)
        for (size_t i = 0; i + 3 < m.lines.size(); i += 4)
            SDL_RenderDrawLine(renderer, m.lines[i], m.lines[i + 1] % H, m.lines[i + 2], m.lines[i + 3] % H);
    // The renderer draws into the surface, so it goes first. Freeing the surface leaves the pixels
    // alone, as they were passed in by the caller.
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
}

void FloodOurs(benchmark::State &state)
{
    Images &m = Shared();
    // Local to each call, because colour starts at 2 again each time: on pixels kept from an
    // earlier call the first fill could find its own colour already there.
    std::vector<uint32_t> pixels(size_t(W) * H, 0);
    for (int y = 0; y < H; y += 3)
        pixels[size_t(y) * W + size_t((y * 37) % W)] = 1; // a few borders
    uint32_t colour = 2;
    for (auto _ : state) {
        FloodFillJob job{pixels.data(), W, H, W, 1, colour, 0, 0};
        // The start is (960, 541). Borders lie only on rows divisible by 3, so this row has none
        // and the fill cannot start on one.
        FloodFillScan32(&job, W / 2, H / 2 + 1, 0xFFFFFF);
        colour ^= 6; // 2, 4, 2...: every run fills the whole area again
    }
    (void)m;
}

void FloodOpenCV(benchmark::State &state)
{
    cv::Mat pixels(H, W, CV_32SC1, cv::Scalar(0));
    for (int y = 0; y < H; y += 3)
        pixels.at<int32_t>(y, (y * 37) % W) = 1;
    int colour = 2;
    for (auto _ : state) {
        // With zero differences only pixels equal to the start's value are filled, through 4
        // neighbours. The border value 1 never equals 0, 2 or 4, and single border pixels do not
        // cut the area apart.
        cv::floodFill(pixels, cv::Point(W / 2, H / 2 + 1), cv::Scalar(colour), nullptr, cv::Scalar(),
                      cv::Scalar(), 4);
        colour ^= 6;
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Keeps OpenCV from spreading its work over several cores, which would spoil the comparison
    // with our single thread.
    cv::setNumThreads(1);
    Shared();
    PeerRounds rounds;
    rounds.Add("swirl/ours", SwirlOurs);
    rounds.Add("swirl/opencv_remap", [](benchmark::State &s) { RemapOpenCV(s, 0); });
    rounds.Add("ripple/ours", RippleOurs);
    rounds.Add("ripple/opencv_remap", [](benchmark::State &s) { RemapOpenCV(s, 1); });
    rounds.Add("pixelate/ours", PixelateOurs);
    rounds.Add("pixelate/opencv", PixelateOpenCV);
    rounds.Add("roll/ours", RollOurs);
    rounds.Add("roll/memcpy", RollMemcpy);
    for (auto [name, type] : {std::pair{"linear", int(LINEAR)}, std::pair{"radial", int(RADIAL)},
                              std::pair{"conical", int(CONICAL)}}) {
        // type is captured by value because the case runs later, from rounds.Run, when the loop
        // variable is gone.
        rounds.Add(std::string(name) + "/ours", [type](benchmark::State &s) { GradientOurs(s, type); });
        rounds.Add(std::string(name) + "/pixman", [type](benchmark::State &s) { GradientPixman(s, type); });
    }
    rounds.Add("lines/ours", LinesOurs);
    rounds.Add("lines/sdl", LinesSDL);
    rounds.Add("flood/ours", FloodOurs);
    rounds.Add("flood/opencv", FloodOpenCV);
    if (!rounds.Run(&argc, argv)) return 0;

    // The names must match those given to rounds.Add letter for letter, since Compare and Times
    // look the cases up by them. Lines touch only part of the frame, so a figure per pixel would
    // mean nothing there.
    const struct {
        const char *ours, *peer;
        bool perPixel; // a whole-frame kernel: ns per pixel against the 60 fps budget
    } pairs[] = {
        {"swirl/ours", "swirl/opencv_remap", true}, {"ripple/ours", "ripple/opencv_remap", true},
        {"pixelate/ours", "pixelate/opencv", true}, {"roll/ours", "roll/memcpy", true},
        {"linear/ours", "linear/pixman", true},     {"radial/ours", "radial/pixman", true},
        {"conical/ours", "conical/pixman", true},   {"lines/ours", "lines/sdl", false},
        {"flood/ours", "flood/opencv", true},
    };
    std::printf("\nTime per run (ms, medians over the rounds); ns/px of ours (range) against the budget of 8;"
                "\nratio = ours / peer: median (range)\n%-14s %8s %17s %-20s %8s %7s %11s\n",
                "case", "ours", "ns/px", "peer", "peer", "ratio", "range");
    for (auto &p : pairs) {
        PeerRounds::Figures f;
        // A pair that cannot be compared gets no row, and Times is not asked for it; min_element
        // and max_element below need at least one time.
        if (!rounds.Compare(p.ours, p.peer, &f)) continue;
        char perPixel[32] = "-";
        if (p.perPixel) {
            std::vector<double> t = rounds.Times(p.ours);
            // Times are in ms, so 1e6 turns them into ns before the division: 4.147 ms over the
            // frame is 2.00 ns per pixel.
            std::snprintf(perPixel, sizeof perPixel, "%.2f (%.2f-%.2f)", f.ours * 1e6 / PIXELS,
                          *std::min_element(t.begin(), t.end()) * 1e6 / PIXELS,
                          *std::max_element(t.begin(), t.end()) * 1e6 / PIXELS);
        }
        std::printf("%-14s %8.3f %17s %-20s %8.3f %7.2f %5.2f-%-5.2f\n", p.ours, f.ours, perPixel, p.peer,
                    f.peer, f.ratio, f.lowest, f.highest);
    }
    return 0;
}
