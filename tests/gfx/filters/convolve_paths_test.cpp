// The blur's vector passes (AVX-512 where the processor has it, and AVX2 alone) against its
// portable rows: the same bytes for every size, kernel width, pixel format and alpha channel,
// including the sums that land on whole numbers.
#include "gfx/filters/filters.h"
#include "gfx/gfx_test_support.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace
{

uint32_t Next(uint32_t &seed)
{
    return seed = seed * 1664525u + 1013904223u;
}

// Noise with flat stretches and hard edges: flat runs make sums that sit on whole numbers,
// where a sum computed in another order would truncate differently.
struct Picture {
    std::vector<uint32_t> pixels;
    std::vector<uint8_t> alpha;
    int rowLength, alphaBytesPerRow;
    Picture(int w, int h, uint32_t seed) : rowLength(w + 3), alphaBytesPerRow(w + 5)
    {
        pixels.resize(size_t(rowLength) * h);
        alpha.resize(size_t(alphaBytesPerRow) * h);
        uint32_t flat = Next(seed);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < rowLength; x++) {
                const bool noisy = ((x / 7 + y / 5) % 3) == 0;
                if (Next(seed) % 23 == 0) flat = Next(seed);
                pixels[size_t(y) * rowLength + x] = noisy ? Next(seed) : flat;
            }
        for (size_t i = 0; i < alpha.size(); i++)
            alpha[i] = uint8_t(i % 11 < 6 ? 255 : Next(seed) >> 24);
    }
};

struct Result {
    std::vector<uint32_t> pixels;
    std::vector<uint8_t> alpha;
};

enum Path { CHOICE, AVX2, PORTABLE };

Result Blur(const Picture &p, int w, int h, int format, int bytes, double radius, double sigma, Path which)
{
    KernelPathScope path(which == PORTABLE, which == AVX2);
    Result r{p.pixels, p.alpha};
    // 2-byte pixels use the same buffer as rows of twice as many words.
    const int rowLength = bytes == 4 ? p.rowLength : p.rowLength * 2;
    ConvolveJob job{r.pixels.data(),    w,      h,     rowLength,    format, bytes, r.alpha.data(),
                    p.alphaBytesPerRow, radius, sigma, CONVOLVE_BLUR};
    EXPECT_EQ(ConvolvePixels(&job), 0);
    return r;
}

} // namespace

TEST(ConvolutionPaths, BlurVectorPassesEqualThePortableRows)
{
    struct {
        double radius, sigma;
    } kernels[] = {{0, 1}, {1, 0.5}, {2, 1}, {3.5, 2}, {10, 3}, {14, 9}, {40, 12}};
    const int widths[] = {1, 2, 3, 5, 31, 32, 33, 47, 64, 65, 97, 130};
    const int heights[] = {1, 4, 23};
    uint32_t seed = 17;
    for (auto kernel : kernels)
        for (int w : widths)
            for (int h : heights) {
                Picture p(w, h, Next(seed));
                for (auto [format, bytes] : {std::pair{PIXFMT_ARGB32, 4}, std::pair{PIXFMT_BGRA32, 4},
                                             std::pair{PIXFMT_RGB16, 2}, std::pair{PIXFMT_BGR15PC, 2}}) {
                    Result portable = Blur(p, w, h, format, bytes, kernel.radius, kernel.sigma, PORTABLE);
                    for (Path which : {CHOICE, AVX2}) {
                        Result vector = Blur(p, w, h, format, bytes, kernel.radius, kernel.sigma, which);
                        ASSERT_EQ(vector.pixels, portable.pixels)
                            << w << "x" << h << " radius " << kernel.radius << " format " << format
                            << " path " << which;
                        ASSERT_EQ(vector.alpha, portable.alpha)
                            << w << "x" << h << " radius " << kernel.radius;
                        // Words beyond the width are padding and stay untouched.
                        for (int y = 0; y < h && bytes == 4; y++)
                            ASSERT_EQ(vector.pixels[size_t(y) * p.rowLength + size_t(w)],
                                      p.pixels[size_t(y) * p.rowLength + size_t(w)]);
                    }
                }
            }
}

// A photo-sized picture through the radius of the shadows and the benchmark.
TEST(ConvolutionPaths, BlurOfALargePicture)
{
    const int w = 333, h = 211;
    Picture p(w, h, 5);
    for (double radius : {4.0, 10.0}) {
        const Result portable = Blur(p, w, h, PIXFMT_ARGB32, 4, radius, radius / 3, PORTABLE);
        for (Path which : {CHOICE, AVX2})
            EXPECT_EQ(Blur(p, w, h, PIXFMT_ARGB32, 4, radius, radius / 3, which).pixels, portable.pixels)
                << radius << " path " << which;
    }
}

namespace
{

// Runs of equal rows, as shapes, shadows and wipes have them: runs shorter and longer than the
// kernel, at the top and bottom edges, and rows that differ from the one before in a few
// columns only (one strip of the vertical pass changes, the others repeat).
Picture RepeatedRows(int w, int h, const std::vector<int> &runs, uint32_t seed)
{
    Picture p(w, h, seed);
    int y = 0;
    for (size_t n = 0; y < h; n++) {
        const int run = runs[n % runs.size()];
        const int kind = int(Next(seed) % 3);
        for (int i = 0; i < run && y < h; i++, y++) {
            uint32_t *row = p.pixels.data() + size_t(y) * p.rowLength;
            uint8_t *alpha = p.alpha.data() + size_t(y) * p.alphaBytesPerRow;
            if (i > 0 || (kind == 2 && y > 0)) {
                std::copy_n(row - p.rowLength, p.rowLength, row);
                std::copy_n(alpha - p.alphaBytesPerRow, p.alphaBytesPerRow, alpha);
                if (i == 0) {
                    const int x = int(Next(seed) % uint32_t(w));
                    row[x] ^= 0x00FFFFFFu, alpha[x] ^= 0xFF;
                }
            } else if (kind == 1) {
                const uint32_t flat = Next(seed);
                std::fill_n(row, p.rowLength, flat);
                std::fill_n(alpha, p.alphaBytesPerRow, uint8_t(flat >> 24));
            }
        }
    }
    return p;
}

} // namespace

TEST(ConvolutionPaths, BlurOfRepeatedRowsEqualsThePortableRows)
{
    struct {
        double radius, sigma;
    } kernels[] = {{0, 0.4}, {1, 0.5}, {3.5, 2}, {10, 3}};
    const std::vector<int> runs[] = {{1}, {2, 1, 3}, {7, 1, 30}, {40}, {5, 22, 2, 2, 9}};
    const int widths[] = {1, 5, 32, 33, 64, 97};
    const int heights[] = {1, 2, 9, 61};
    uint32_t seed = 29;
    for (auto kernel : kernels)
        for (const auto &run : runs)
            for (int w : widths)
                for (int h : heights) {
                    Picture p = RepeatedRows(w, h, run, Next(seed));
                    for (auto [format, bytes] : {std::pair{PIXFMT_ARGB32, 4}, std::pair{PIXFMT_RGB16, 2}}) {
                        Result portable = Blur(p, w, h, format, bytes, kernel.radius, kernel.sigma, PORTABLE);
                        for (Path which : {CHOICE, AVX2}) {
                            Result vector = Blur(p, w, h, format, bytes, kernel.radius, kernel.sigma, which);
                            ASSERT_EQ(vector.pixels, portable.pixels)
                                << w << "x" << h << " radius " << kernel.radius << " runs " << run[0]
                                << " format " << format << " path " << which;
                            ASSERT_EQ(vector.alpha, portable.alpha)
                                << w << "x" << h << " radius " << kernel.radius << " runs " << run[0];
                        }
                    }
                }
}
