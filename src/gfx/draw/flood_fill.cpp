// Scanline flood fill with an explicit stack of seeds. A seed is pushed at the start of
// every stretch of unfilled, non-border pixels above and below a filled span; since a span
// is the whole border-free run through its seed, the order of the seeds does not change
// which pixels end up filled.
#include "gfx/draw/flood_fill.h"

#include "kernel/errors/error_codes.h"

#include <new>
#include <vector>

namespace
{

struct Seed {
    int32_t x;
    int32_t y;
};

template <typename T> int Fill(const FloodFillJob *job, int x, int y, uint32_t compareMask)
{
    int64_t right = int64_t{job->left} + job->width, bottom = int64_t{job->top} + job->height;
    if (!job->pixels || x < job->left || y < job->top || x >= right || y >= bottom) return 0;
    auto *pixels = static_cast<T *>(job->pixels);
    const uint32_t border = job->borderColour & compareMask, fill = job->fillColour & compareMask;
    const T fillValue = static_cast<T>(job->fillColour);
    auto row = [&](int64_t yy) { return pixels + yy * job->rowLength; };
    auto isBorder = [&](T v) { return (uint32_t{v} & compareMask) == border; };
    auto isFill = [&](T v) { return (uint32_t{v} & compareMask) == fill; };

    std::vector<Seed> stack;
    bool first = true;
    try {
        stack.push_back({x, y});
        while (!stack.empty()) {
            Seed s = stack.back();
            stack.pop_back();
            T *line = row(s.y);
            if (isBorder(line[s.x])) continue;
            // A seed already filled belongs to a span done before (only the start point may
            // sit on a pixel that had the fill colour from the outset).
            if (!first && isFill(line[s.x]) && !isBorder(line[s.x])) continue;
            first = false;
            int64_t a = s.x, b = s.x;
            while (a - 1 >= job->left && !isBorder(line[a - 1]))
                a--;
            while (b + 1 < right && !isBorder(line[b + 1]))
                b++;
            for (int64_t i = a; i <= b; i++)
                line[i] = fillValue;
            for (int dir = -1; dir <= 1; dir += 2) {
                int64_t ny = int64_t{s.y} + dir;
                if (ny < job->top || ny >= bottom) continue;
                T *next = row(ny);
                bool inStretch = false;
                for (int64_t i = a; i <= b; i++) {
                    bool open = !isBorder(next[i]) && !isFill(next[i]);
                    if (open && !inStretch)
                        stack.push_back({static_cast<int32_t>(i), static_cast<int32_t>(ny)});
                    inStretch = open;
                }
            }
        }
    } catch (const std::bad_alloc &) {
        return ERR_MEM;
    }
    return 0;
}

} // namespace

int FloodFillScan32(const FloodFillJob *job, int x, int y, uint32_t compareMask)
{
    return Fill<uint32_t>(job, x, y, compareMask);
}

int FloodFillScan16(const FloodFillJob *job, int x, int y)
{
    return Fill<uint16_t>(job, x, y, 0xFFFF);
}
