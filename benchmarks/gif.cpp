// GIF LZW decoding against giftopnm in the same run: a 4000 x 3000 picture of 256 colours
// written by ppmtogif. Ours is timed twice: one decode (OpenGif, which decodes every frame
// once to build its frame table) and a whole still load (OpenGif and GetGifFrame of frame 0,
// as the image loader does). giftopnm is spawned with its output to /dev/null. Prints every
// run's ratio ours/giftopnm and their range.
#include "gfx/codecs/gif.h"
#include "common/memory.h"
#include "kernel/vfs/vfs.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

constexpr int kWidth = 4000, kHeight = 3000, kRuns = 7;

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Flat areas, gradients and noise from a 256-colour palette, roughly as a photo reduced to a
// palette compresses.
bool MakePicture(const std::string &ppm)
{
    std::mt19937 random(1);
    std::vector<uint32_t> palette(256);
    for (uint32_t &c : palette)
        c = random() & 0xFFFFFF;
    FILE *out = std::fopen(ppm.c_str(), "wb");
    if (!out) return false;
    std::fprintf(out, "P6\n%d %d\n255\n", kWidth, kHeight);
    std::vector<uint8_t> row(size_t(kWidth) * 3);
    for (int y = 0; y < kHeight; y++) {
        for (int x = 0; x < kWidth;) {
            int run = (random() % 3 == 0) ? 1 + int(random() % 24) : 1;
            uint32_t c = palette[(x / 16 + y / 16 + random() % 8) & 255];
            for (int k = 0; k < run && x < kWidth; k++, x++) {
                row[size_t(x) * 3] = uint8_t(c >> 16);
                row[size_t(x) * 3 + 1] = uint8_t(c >> 8);
                row[size_t(x) * 3 + 2] = uint8_t(c);
            }
        }
        std::fwrite(row.data(), 1, row.size(), out);
    }
    return std::fclose(out) == 0;
}

double RunOurs(const std::string &gif, bool loadFrame)
{
    double start = Now();
    VfsFile *file = VfsOpenFile(gif.c_str(), VFS_READ, nullptr);
    int w = 0, h = 0, frames = 0;
    GifReader *reader = OpenGif(file, &w, &h, &frames, 0, 1, 0);
    if (!reader) return -1;
    if (loadFrame) {
        uint32_t *pixels = GetGifFrame(reader, 0, nullptr);
        if (!pixels) {
            FreeGifReader(reader);
            return -1;
        }
        MemFree(pixels);
    }
    FreeGifReader(reader);
    return Now() - start;
}

double RunGiftopnm(const std::string &gif)
{
    std::string command = "giftopnm '" + gif + "' > /dev/null 2>&1";
    double start = Now();
    return std::system(command.c_str()) == 0 ? Now() - start : -1;
}

void Report(const char *title, const std::vector<double> &ours, const std::vector<double> &theirs)
{
    std::printf("%s\n", title);
    std::vector<double> ratios;
    for (size_t i = 0; i < ours.size() && i < theirs.size(); ++i) {
        std::printf("  run %zu: ours %.3f s, giftopnm %.3f s, ratio %.2f\n", i + 1, ours[i], theirs[i],
                    theirs[i] > 0 ? ours[i] / theirs[i] : 0.0);
        if (ours[i] > 0 && theirs[i] > 0) ratios.push_back(ours[i] / theirs[i]);
    }
    if (ratios.empty()) {
        std::printf("  not available\n");
    } else {
        std::sort(ratios.begin(), ratios.end());
        std::printf("  ratio ours/giftopnm: median %.2f, range %.2f to %.2f\n", ratios[ratios.size() / 2],
                    ratios.front(), ratios.back());
    }
    std::fflush(stdout);
}

} // namespace

int main()
{
    char folder[] = "/tmp/vxbench-gif.XXXXXX";
    if (!mkdtemp(folder)) return 1;
    std::string ppm = std::string(folder) + "/in.ppm", gif = std::string(folder) + "/in.gif";
    auto cleanUp = [&]() {
        unlink(ppm.c_str());
        unlink(gif.c_str());
        rmdir(folder);
    };
    if (!MakePicture(ppm) ||
        std::system(("ppmtogif '" + ppm + "' > '" + gif + "' 2>/dev/null").c_str()) != 0) {
        std::fprintf(stderr, "cannot make the picture (netpbm's ppmtogif is needed)\n");
        cleanUp();
        return 1;
    }
    std::vector<double> decode, load, theirs;
    // One untimed round first: the file in the page cache, the heap grown.
    RunOurs(gif, true);
    RunGiftopnm(gif);
    for (int run = 0; run < kRuns; ++run) {
        decode.push_back(RunOurs(gif, false));
        load.push_back(RunOurs(gif, true));
        theirs.push_back(RunGiftopnm(gif));
    }
    Report("4000 x 3000, 256 colours: one decode (OpenGif) / giftopnm", decode, theirs);
    Report("4000 x 3000, 256 colours: still load (OpenGif + GetGifFrame) / giftopnm", load, theirs);
    cleanUp();
    return 0;
}
