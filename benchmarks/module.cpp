// The module replayer: one minute at 48 kHz of five generated modules into 16-bit stereo,
// beside libxmp (nearest-neighbour) and libopenmpt (filter length 1) on the same files, as
// CPU time over repeated runs.
#include "media/sound/module/protracker.h"

#include <libopenmpt/libopenmpt.h>
#include <xmp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace
{

// Times three replayers on the same in-memory modules and prints their CPU seconds side by side.
// main gets the files from MakeModules, then in each run passes every module through RenderOurs,
// RenderXmp and RenderOpenmpt, which load outside the timed part and render equal chunks into a
// buffer of the same size. Sink folds the samples into one checksum shared by all three. The
// per-run totals collect in Times, from which the best, the range and the ratios are printed.
constexpr int kRate = 48000;
constexpr int kFrames = kRate * 60;
constexpr int kChunk = 1024;
constexpr int kRuns = 5;

// CPU time of the whole process, all threads included, so time spent waiting or running other
// programs does not count.
double CpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Has the Python generator write one file per seed, reads it into memory and deletes it. If the
// generator fails, the result is empty, which main detects by the count.
std::vector<std::vector<uint8_t>> MakeModules()
{
    std::vector<std::vector<uint8_t>> modules;
    for (int seed = 1; seed <= 5; seed++) {
        const std::string path = "/tmp/vx_bench_module_" + std::to_string(seed) + ".mod";
        const std::string command = "python3 '" + std::string(VX_SOURCE_DIR) +
                                    "/tests/media/sound/module_make.py' '" + path +
                                    "' busy=" + std::to_string(seed) + ",8 order=0,1,2,3,4,5,6,7";
        if (std::system(command.c_str()) != 0) return {};
        std::ifstream in(path, std::ios::binary);
        modules.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        std::remove(path.c_str());
    }
    return modules;
}

// Reads every sample, so the rendered audio is really used and the work cannot be optimised away.
// It runs inside the timed loop of all three renderers and so adds the same cost to each.
long Sink(const std::vector<int16_t> &buffer)
{
    long sum = 0;
    for (int16_t value : buffer)
        sum += value;
    return sum;
}

double RenderOurs(const std::vector<uint8_t> &data, long *check)
{
    // The loader takes a mutable pointer; a private copy keeps the bytes the other renderers get
    // unchanged, and it lives until the player is freed.
    std::vector<uint8_t> copy = data;
    // Called with no player, the loader gives the size to allocate; the second call sets up the
    // player in that block.
    const size_t size = LoadProTrackerModule(nullptr, copy.data(), copy.size(), kRate);
    auto *player = static_cast<ModulePlayer *>(std::calloc(1, size));
    LoadProTrackerModule(player, copy.data(), copy.size(), kRate);
    std::vector<int16_t> buffer(kChunk * 2);
    const double start = CpuSeconds();
    // Whole chunks only: 2,880,000 / 1024 is 2812.5, so 2813 chunks or 2,880,512 frames are
    // rendered. The other two loops count the same way.
    for (int done = 0; done < kFrames; done += kChunk) {
        RenderModuleFrames(player, buffer.data(), kChunk);
        *check += Sink(buffer);
    }
    const double seconds = CpuSeconds() - start;
    std::free(player);
    return seconds;
}

double RenderXmp(const std::vector<uint8_t> &data, long *check)
{
    xmp_context context = xmp_create_context();
    if (xmp_load_module_from_memory(context, data.data(), static_cast<long>(data.size())) != 0) {
        xmp_free_context(context);
        return -1;
    }
    xmp_start_player(context, kRate, 0);
    // The interpolation mode is a setting of the running player, so it has to come after
    // xmp_start_player.
    xmp_set_player(context, XMP_PLAYER_INTERP, XMP_INTERP_NEAREST);
    std::vector<int16_t> buffer(kChunk * 2);
    const double start = CpuSeconds();
    for (int done = 0; done < kFrames; done += kChunk) {
        // The size is in bytes: 1024 frames of two 16-bit samples make 4096. The final 0 turns off
        // loop checking, so a module that ends starts over.
        xmp_play_buffer(context, buffer.data(), kChunk * 4, 0);
        *check += Sink(buffer);
    }
    const double seconds = CpuSeconds() - start;
    xmp_end_player(context);
    xmp_release_module(context);
    xmp_free_context(context);
    return seconds;
}

double RenderOpenmpt(const std::vector<uint8_t> &data, long *check)
{
    openmpt_module *module = openmpt_module_create_from_memory2(data.data(), data.size(), nullptr, nullptr,
                                                                nullptr, nullptr, nullptr, nullptr, nullptr);
    if (!module) return -1;
    // -1 repeats forever; otherwise a module shorter than a minute would stop producing frames and
    // leave less work to time.
    openmpt_module_set_repeat_count(module, -1);
    openmpt_module_set_render_param(module, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 1);
    std::vector<int16_t> buffer(kChunk * 2);
    const double start = CpuSeconds();
    for (int done = 0; done < kFrames; done += kChunk) {
        openmpt_module_read_interleaved_stereo(module, kRate, kChunk, buffer.data());
        *check += Sink(buffer);
    }
    const double seconds = CpuSeconds() - start;
    openmpt_module_destroy(module);
    return seconds;
}

// One total per run; Best and Worst dereference the found element, so runs must not be empty.
struct Times {
    std::vector<double> runs;
    double Best() const { return *std::min_element(runs.begin(), runs.end()); }
    double Worst() const { return *std::max_element(runs.begin(), runs.end()); }
};

} // namespace

int main()
{
    const auto modules = MakeModules();
    if (modules.size() != 5) {
        std::printf("module: could not generate the modules\n");
        return 1;
    }
    Times ours, xmp, openmpt;
    long check = 0;
    for (int run = 0; run < kRuns; run++) {
        double a = 0, b = 0, c = 0;
        // The three take turns on each module, so a change in machine speed during a run tends to
        // touch them all.
        for (const auto &data : modules) {
            a += RenderOurs(data, &check);
            b += RenderXmp(data, &check);
            c += RenderOpenmpt(data, &check);
        }
        ours.runs.push_back(a);
        xmp.runs.push_back(b);
        openmpt.runs.push_back(c);
    }
    std::printf("Five modules, 1 min each at %d Hz, 16-bit stereo: CPU seconds, best (range) over %d runs\n",
                kRate, kRuns);
    std::printf("%-26s %7.3f (%.3f .. %.3f)\n", "ours", ours.Best(), ours.Best(), ours.Worst());
    std::printf("%-26s %7.3f (%.3f .. %.3f)\n", "libxmp nearest", xmp.Best(), xmp.Best(), xmp.Worst());
    std::printf("%-26s %7.3f (%.3f .. %.3f)\n", "libopenmpt filter length 1", openmpt.Best(), openmpt.Best(),
                openmpt.Worst());
    // Pairs the totals of the same run. With ours 1 and 2 s against a peer's 2 and 1 s, the range
    // is 0.50 to 2.00, while the ratio of the bests is 1.00.
    const auto ratios = [&](const Times &peer) {
        double low = 1e9, high = 0;
        for (int run = 0; run < kRuns; run++) {
            low = std::min(low, ours.runs[run] / peer.runs[run]);
            high = std::max(high, ours.runs[run] / peer.runs[run]);
        }
        return std::pair{low, high};
    };
    const auto [xmpLow, xmpHigh] = ratios(xmp);
    const auto [mptLow, mptHigh] = ratios(openmpt);
    std::printf("ratio ours / libxmp     %5.2f (per run %.2f .. %.2f; goal 1.00 or less)\n",
                ours.Best() / xmp.Best(), xmpLow, xmpHigh);
    std::printf("ratio ours / libopenmpt %5.2f (per run %.2f .. %.2f)\n", ours.Best() / openmpt.Best(),
                mptLow, mptHigh);
    // Printing the sum makes the samples part of the program's output.
    std::printf("(checksum %ld)\n", check);
    return 0;
}
