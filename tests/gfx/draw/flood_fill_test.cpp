#include "gfx/draw/flood_fill.h"

#include <gtest/gtest.h>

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
