#include "gfx/draw/flood_fill.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>
#include <vector>

namespace
{

// '#' border (1), '.' open (0), 'o' fill (2) already there.
std::vector<uint32_t> Parse(const std::vector<std::string> &rows)
{
    std::vector<uint32_t> p;
    for (const std::string &r : rows)
        for (char c : r)
            p.push_back(c == '#' ? 1u : c == 'o' ? 2u : 0u);
    return p;
}

std::vector<std::string> Show(const std::vector<uint32_t> &p, int w)
{
    std::vector<std::string> rows;
    for (size_t i = 0; i < p.size(); i += size_t(w)) {
        std::string r;
        for (int x = 0; x < w; x++)
            r += (p[i + size_t(x)] & 0xFFFFFF) == 1 ? '#' : (p[i + size_t(x)] & 0xFFFFFF) == 2 ? 'o' : '.';
        rows.push_back(r);
    }
    return rows;
}

FloodFillJob Job(std::vector<uint32_t> &p, int w, int h)
{
    return FloodFillJob{p.data(), w, h, w, 1, 2, 0, 0};
}

// What a fill must give, pixel by pixel: the start and every pixel joined to it by steps
// inside the area between non-border pixels, where a step up or down never lands on a pixel
// that had the fill colour before.
template <typename T>
std::vector<T> ReferenceFill(std::vector<T> p, const FloodFillJob &job, int x, int y, uint32_t mask)
{
    const std::vector<T> before = p;
    auto inside = [&](int64_t xx, int64_t yy) {
        return xx >= job.left && yy >= job.top && xx < int64_t{job.left} + job.width &&
               yy < int64_t{job.top} + job.height;
    };
    auto at = [&](int64_t xx, int64_t yy) { return size_t(yy * job.rowLength + xx); };
    auto is = [&](T v, uint32_t colour) { return (uint32_t{v} & mask) == (colour & mask); };
    if (!inside(x, y) || is(before[at(x, y)], job.borderColour)) return p;
    std::vector<bool> seen(p.size());
    std::deque<std::pair<int64_t, int64_t>> queue{{x, y}};
    seen[at(x, y)] = true;
    while (!queue.empty()) {
        auto [cx, cy] = queue.front();
        queue.pop_front();
        p[at(cx, cy)] = static_cast<T>(job.fillColour);
        for (auto [dx, dy] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}}) {
            int64_t nx = cx + dx, ny = cy + dy;
            if (!inside(nx, ny) || seen[at(nx, ny)]) continue;
            T v = before[at(nx, ny)];
            if (is(v, job.borderColour) || (dy && is(v, job.fillColour))) continue;
            seen[at(nx, ny)] = true;
            queue.push_back({nx, ny});
        }
    }
    return p;
}

} // namespace

TEST(FloodFill, FillsTheEnclosedAreaOnly)
{
    std::vector<std::string> in = {"#######.", "#..#..#.", "#..#..#.", "#.....##", "#######."};
    auto p = Parse(in);
    FloodFillJob job = Job(p, 8, 5);
    EXPECT_EQ(FloodFillScan32(&job, 1, 1, 0xFFFFFFFF), 0);
    std::vector<std::string> want = {"#######.", "#oo#oo#.", "#oo#oo#.", "#ooooo##", "#######."};
    EXPECT_EQ(Show(p, 8), want);
}

TEST(FloodFill, SpansRunOverFillColourButDoNotSeedFromIt)
{
    auto p = Parse({"..o..", "#####", "....."});
    FloodFillJob job = Job(p, 5, 3);
    FloodFillScan32(&job, 0, 0, 0xFFFFFFFF);
    EXPECT_EQ(Show(p, 5), (std::vector<std::string>{"ooooo", "#####", "....."}));
    // A stretch above made only of fill colour is not entered.
    p = Parse({"o#...", "o####", "....."});
    job = Job(p, 5, 3);
    FloodFillScan32(&job, 0, 2, 0xFFFFFFFF);
    EXPECT_EQ(Show(p, 5), (std::vector<std::string>{"o#...", "o####", "ooooo"}));
}

TEST(FloodFill, StartOutsideTheAreaOrOnTheBorderFillsNothing)
{
    auto p = Parse({"....", "....", "...."});
    const auto before = p;
    FloodFillJob job{p.data(), 2, 2, 4, 1, 2, 1, 1}; // area x 1..2, y 1..2
    for (auto [x, y] : {std::pair{0, 1}, {3, 1}, {1, 0}, {1, 3}, {-100, 1 << 30}}) {
        FloodFillScan32(&job, x, y, 0xFFFFFFFF);
        EXPECT_EQ(p, before) << x << "," << y;
    }
    FloodFillScan32(&job, 2, 2, 0xFFFFFFFF);
    EXPECT_EQ(Show(p, 4), (std::vector<std::string>{"....", ".oo.", ".oo."}));
    p = Parse({"#."});
    job = Job(p, 2, 1);
    FloodFillScan32(&job, 0, 0, 0xFFFFFFFF);
    EXPECT_EQ(Show(p, 2), (std::vector<std::string>{"#."}));
}

TEST(FloodFill, CompareMaskIgnoresTheTopByte)
{
    std::vector<uint32_t> p = {0, 0xAB000001, 0};
    FloodFillJob job{p.data(), 3, 1, 3, 1, 2, 0, 0};
    FloodFillScan32(&job, 0, 0, 0xFFFFFF);
    EXPECT_EQ(p, (std::vector<uint32_t>{2, 0xAB000001, 0}));
    p = {0, 0xAB000001, 0};
    FloodFillScan32(&job, 0, 0, 0xFFFFFFFF);
    EXPECT_EQ(p, (std::vector<uint32_t>{2, 2, 2}));
}

// A serpentine of one-pixel-wide columns over 4000 x 4000: every span is found from the one
// before it, so a recursive fill would nest millions deep.
TEST(FloodFill, HugeCombFillsWithoutRecursion)
{
    const int n = 4000;
    std::vector<uint16_t> p(size_t(n) * n, 0);
    int64_t open = 0;
    for (int x = 1; x < n; x += 2) {
        int gap = (x / 2) % 2 ? 0 : n - 1; // alternate the opening between bottom and top
        for (int y = 0; y < n; y++)
            if (y != gap) p[size_t(y) * n + size_t(x)] = 7;
    }
    for (uint16_t v : p)
        open += v == 0;
    FloodFillJob job{p.data(), n, n, n, 7, 9, 0, 0};
    EXPECT_EQ(FloodFillScan16(&job, 0, 0), 0);
    int64_t filled = 0;
    for (uint16_t v : p)
        filled += v == 9;
    EXPECT_EQ(filled, open);
}

// Random pictures of borders, fill colour and other colours, in areas that sit inside longer
// rows, against the pixel-by-pixel reference: sizes around the 16-byte blocks, sparse borders
// (big areas with few seeds) and dense ones (many small spans), and colours equal under the
// compare mask only.
TEST(FloodFill, RandomPicturesMatchTheReference)
{
    struct Case {
        int width, height, left, top, extra; // extra: row length beyond left + width
        int borderPercent, fillPercent;
        uint32_t border, fill, mask;
        bool sixteen;
    } cases[] = {
        {1, 9, 0, 0, 0, 20, 10, 1, 2, 0xFFFFFFFF, false},
        {3, 5, 1, 1, 2, 30, 10, 1, 2, 0xFFFFFFFF, false},
        {17, 13, 0, 0, 0, 25, 15, 1, 2, 0xFFFFFFFF, false},
        {64, 40, 3, 2, 5, 3, 5, 1, 2, 0xFFFFFFFF, false},
        {61, 37, 5, 4, 3, 45, 5, 1, 2, 0xFFFFFFFF, false},
        {33, 33, 2, 0, 1, 35, 25, 0x01000001, 0x02000002, 0xFFFFFF, false},
        {40, 20, 0, 1, 0, 20, 10, 0xFF000001, 1, 0xFFFFFF, false}, // fill equals border
        {9, 30, 0, 0, 7, 30, 20, 7, 9, 0xFFFF, true},
        {71, 29, 6, 3, 2, 5, 5, 7, 9, 0xFFFF, true},
        {50, 50, 1, 1, 1, 42, 10, 7, 7, 0xFFFF, true}, // fill equals border
    };
    std::mt19937 random(77);
    for (const Case &c : cases) {
        const int rowLength = c.left + c.width + c.extra, rows = c.top + c.height + 1;
        for (int trial = 0; trial < 40; trial++) {
            std::vector<uint32_t> p32(size_t(rowLength) * rows);
            for (uint32_t &v : p32) {
                int roll = int(random() % 100);
                uint32_t top = (random() % 2) << 24; // differs in the byte the mask may drop
                v = roll < c.borderPercent ? (c.border & c.mask) | (c.mask == 0xFFFFFF ? top : 0)
                    : roll < c.borderPercent + c.fillPercent
                        ? (c.fill & c.mask) | (c.mask == 0xFFFFFF ? top : 0)
                        : uint32_t(3 + random() % 2);
            }
            const int x = c.left - 1 + int(random() % uint32_t(c.width + 2)),
                      y = c.top - 1 + int(random() % uint32_t(c.height + 2));
            FloodFillJob job{nullptr, c.width, c.height, rowLength, c.border, c.fill, c.left, c.top};
            const std::string where = std::to_string(c.width) + "x" + std::to_string(c.height) + " trial " +
                                      std::to_string(trial) + " from " + std::to_string(x) + "," +
                                      std::to_string(y);
            if (c.sixteen) {
                std::vector<uint16_t> p(p32.begin(), p32.end());
                const auto want = ReferenceFill(p, job, x, y, c.mask);
                job.pixels = p.data();
                ASSERT_EQ(FloodFillScan16(&job, x, y), 0);
                ASSERT_EQ(p, want) << where;
            } else {
                const auto want = ReferenceFill(p32, job, x, y, c.mask);
                job.pixels = p32.data();
                ASSERT_EQ(FloodFillScan32(&job, x, y, c.mask), 0);
                ASSERT_EQ(p32, want) << where;
            }
        }
    }
}
