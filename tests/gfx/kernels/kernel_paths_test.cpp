// The kernels that pick AVX2 rows at run time, run once on the processor's choice and once
// on the portable rows: both must give the formulas' bits.
#include "gfx/bitmap/bitmap.h"
#include "gfx/gfx_test_support.h"
#include "gfx/kernels/pixel_kernels.h"
#include "gfx/kernels/scale_kernels.h"
#include "gfx/kernels/transform_kernels.h"
#include "gfx/transform/matrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{

uint32_t Next(uint32_t &seed)
{
    return seed = seed * 1664525u + 1013904223u;
}

class KernelPaths : public ::testing::TestWithParam<bool>
{
  protected:
    KernelPathScope path{GetParam()};
};

} // namespace

// Every Y, U and V once: 64 frames of 512 x 512 whose chroma planes hold every (U, V) pair
// and whose 2 x 2 blocks hold four successive Y values.
TEST_P(KernelPaths, YUVFramesEqualTheFormulaForEverySample)
{
    constexpr int S = 512;
    std::vector<uint8_t> Y(S * S), U(256 * 256), V(256 * 256);
    for (int v = 0; v < 256; v++)
        for (int u = 0; u < 256; u++)
            U[size_t(v * 256 + u)] = uint8_t(u), V[size_t(v * 256 + u)] = uint8_t(v);
    std::vector<uint32_t> out(S * S);
    const uint8_t *planes[3] = {Y.data(), U.data(), V.data()};
    const int32_t pitches[3] = {S, 256, 256};
    for (int frame = 0; frame < 64; frame++) {
        for (int r = 0; r < S; r++)
            for (int j = 0; j < S; j++)
                Y[size_t(r * S + j)] = uint8_t(frame * 4 + (j & 1) + 2 * (r & 1));
        YUVFrameJob job{planes, pitches, out.data(), S, S, S, S, S, PIXFMT_ARGB32, 4};
        YUVToRGB(&job);
        for (int r = 0; r < S; r++)
            for (int j = 0; j < S; j++) {
                const int y = Y[size_t(r * S + j)], u = j / 2, v = r / 2;
                ASSERT_EQ(out[size_t(r * S + j)], YUVToRGBPixel(y, u, v)) << y << " " << u << " " << v;
            }
    }
}

// Sizes around the 16-pixel steps, odd heights (a last row without its pair), padded planes
// and destination rows: every pixel from the formula, nothing written past the width.
TEST_P(KernelPaths, YUVFramesOfAnySize)
{
    uint32_t seed = 7;
    for (int w : {1, 2, 15, 16, 17, 31, 33, 47, 530, 1025})
        for (int h : {1, 2, 3, 5}) {
            const int yPitch = w + 5, cPitch = (w + 1) / 2 + 3, rowLength = w + 7;
            std::vector<uint8_t> Y(size_t(yPitch) * h), U(size_t(cPitch) * ((h + 1) / 2)), V(U.size());
            for (auto *plane : {&Y, &U, &V})
                for (auto &b : *plane)
                    b = uint8_t(Next(seed) >> 24);
            std::vector<uint32_t> out(size_t(rowLength) * h, 0xDEADBEEFu);
            const uint8_t *planes[3] = {Y.data(), U.data(), V.data()};
            const int32_t pitches[3] = {yPitch, cPitch, cPitch};
            YUVFrameJob job{planes, pitches, out.data(), w, h, w, h, rowLength, PIXFMT_ARGB32, 4};
            YUVToRGB(&job);
            for (int r = 0; r < h; r++)
                for (int j = 0; j < rowLength; j++) {
                    const uint32_t want =
                        j < w ? YUVToRGBPixel(Y[size_t(r * yPitch + j)], U[size_t(r / 2 * cPitch + j / 2)],
                                              V[size_t(r / 2 * cPitch + j / 2)])
                              : 0xDEADBEEFu;
                    ASSERT_EQ(out[size_t(r * rowLength + j)], want)
                        << w << "x" << h << " at " << j << "," << r;
                }
        }
}

// The ARGB rows of the general transform, nearest and bilinear, against the per-pixel path
// (taken when the source has an alpha channel; an opaque one changes no colour), over
// images larger than the tiles the kernel works in.
TEST_P(KernelPaths, TransformRowsEqualThePerPixelPath)
{
    constexpr int w = 300, h = 170;
    std::vector<uint32_t> source(size_t(w) * h);
    uint32_t seed = 3;
    for (auto &p : source)
        p = Next(seed) | 0xFF000000u;
    std::vector<uint8_t> opaque(size_t(w) * h, 255);
    const double turn = 30 * 3.14159265358979323846 / 180;
    const TransformMatrix matrices[] = {{std::cos(turn), -std::sin(turn), std::sin(turn), std::cos(turn)},
                                        {-0.94, 0.34, -0.34, -0.94},
                                        {1, 0.3, -0.4, 1},
                                        {1.7, 0, 0, -1.7},
                                        {0.2, 0.9, -1.1, 0.1}};
    for (const TransformMatrix &m : matrices)
        for (int smooth : {0, 1}) {
            int W = 0, H = 0;
            double minX = 0, minY = 0;
            TransformedBitMapSize(&m, w, h, &W, &H, &minX, &minY);
            const double placement[6] = {m.xx, m.xy, m.yx, m.yy, -minX, -minY};
            std::vector<uint32_t> results[2];
            std::vector<uint8_t> masks[2];
            for (int general : {0, 1}) {
                results[general].assign(size_t(W) * H, 0);
                masks[general].assign(size_t(MaskBytesPerRow(W)) * H, 0);
                std::vector<uint8_t> alpha(size_t(W) * H, 0);
                TransformJob job{};
                job.sourcePixels = source.data(), job.destinationPixels = results[general].data();
                job.destinationMask = masks[general].data(),
                job.destinationMaskBytesPerRow = MaskBytesPerRow(W);
                if (general) {
                    job.sourceAlpha = opaque.data(), job.sourceAlphaBytesPerRow = w;
                    job.destinationAlpha = alpha.data(), job.destinationAlphaBytesPerRow = W;
                }
                job.sourceWidth = w, job.sourceHeight = h, job.sourceRowLength = w;
                job.destinationWidth = W, job.destinationHeight = H, job.destinationRowLength = W;
                job.placement = placement, job.smooth = smooth, job.pixelFormat = PIXFMT_ARGB32;
                job.bytesPerPixel = 4;
                TransformPixels(&job);
                if (general) {
                    // The alpha plane marks the pixels drawn; the colour path sets its mask bits.
                    for (int y = 0; y < H; y++)
                        for (int x = 0; x < W; x++)
                            if (alpha[size_t(y) * W + x])
                                masks[1][size_t(y) * MaskBytesPerRow(W) + (x >> 3)] |=
                                    uint8_t(0x80 >> (x & 7));
                }
            }
            ASSERT_EQ(masks[0], masks[1]) << m.xx << " " << smooth;
            int drawn = 0;
            for (int y = 0; y < H; y++)
                for (int x = 0; x < W; x++)
                    if (masks[0][size_t(y) * MaskBytesPerRow(W) + (x >> 3)] & (0x80 >> (x & 7))) {
                        drawn++;
                        ASSERT_EQ(results[0][size_t(y) * W + x] & 0xFFFFFF,
                                  results[1][size_t(y) * W + x] & 0xFFFFFF)
                            << m.xx << " " << smooth << " at " << x << "," << y;
                    }
            EXPECT_GT(drawn, w * h / 2);
        }
}

// One colour through a coverage plane: every coverage level on every channel value, runs of
// 0 and 255 long enough for the whole-run steps and ending anywhere, widths around the vector
// steps and a window inside padded rows. Each pixel is the blend's formula, written out here
// channel by channel (alpha byte 0); nothing outside the window changes.
TEST_P(KernelPaths, ColourThroughCoverageIsTheBlendFormula)
{
    uint32_t seed = 5;
    for (int width : {1, 7, 8, 9, 16, 23, 40, 257})
        for (uint32_t colour : {0x00FFFFFFu, 0x00000000u, 0x00804020u, 0x7F10E0C3u}) {
            const int height = 6, rowLength = width + 11, coverageBytesPerRow = width + 5, x = 3, y = 2;
            std::vector<uint32_t> pixels(size_t(rowLength) * (height + 4));
            for (auto &p : pixels)
                p = Next(seed);
            std::vector<uint8_t> coverage(size_t(coverageBytesPerRow) * height);
            for (size_t i = 0; i < coverage.size(); i++) {
                const uint32_t r = Next(seed) >> 24;
                // Stretches of clear, full and mixed coverage.
                coverage[i] = (i / 16) % 3 == 0 ? 0 : (i / 16) % 3 == 1 ? 255 : uint8_t(r);
                if (i % 97 == 5) coverage[i] = uint8_t(i / 97);
            }
            const std::vector<uint32_t> before = pixels;
            BlendColourThroughAlpha(pixels.data(), x, y, width, height, rowLength, coverage.data(),
                                    coverageBytesPerRow, colour, PIXFMT_ARGB32);
            for (int r = 0; r < height + 4; r++)
                for (int j = 0; j < rowLength; j++) {
                    const size_t at = size_t(r) * rowLength + j;
                    const uint32_t d = before[at];
                    uint32_t want = d;
                    if (r >= y && r < y + height && j >= x && j < x + width) {
                        const int a = coverage[size_t(r - y) * coverageBytesPerRow + size_t(j - x)];
                        if (a == 255) {
                            want = colour & 0xFFFFFF; // the pixel of the colour has no alpha byte
                        } else if (a) {
                            want = 0;
                            for (int c = 0; c < 24; c += 8) {
                                const int dc = int(d >> c) & 0xFF, sc = int(colour >> c) & 0xFF;
                                const int v = dc + int(std::floor(a * (sc - dc) / 256.0));
                                want |= uint32_t(v) << c;
                            }
                        }
                    }
                    ASSERT_EQ(pixels[at], want)
                        << width << " " << std::hex << colour << " at " << std::dec << j << "," << r;
                }
        }
}

// The blend's formula on one ARGB word pair, written out channel by channel: each colour
// channel moves from d towards s by floor(a x (s - d) / 256), the alpha byte is 0.
uint32_t BlendFormula(uint32_t d, uint32_t s, int a)
{
    uint32_t out = 0;
    for (int c = 0; c < 24; c += 8) {
        const int dc = int(d >> c) & 0xFF, sc = int(s >> c) & 0xFF;
        out |= uint32_t(dc + int(std::floor(a * (sc - dc) / 256.0))) << c;
    }
    return out;
}

// Two pictures mixed into a third place: every pair of channel values at levels from 0 to 255,
// then widths around the vector steps in padded rows, into a separate output and into one of
// the inputs; nothing outside the rectangle changes.
TEST_P(KernelPaths, TwoPicturesMixByTheBlendFormula)
{
    std::vector<uint32_t> under(256 * 256), over(256 * 256), out(256 * 256);
    for (int u = 0; u < 256; u++)
        for (int v = 0; v < 256; v++) {
            // Every pair of channel values, on blue as they are, on red and green with one inverted.
            under[size_t(u * 256 + v)] = (uint32_t(u) * 0x01010101u) ^ 0x00FF0000u;
            over[size_t(u * 256 + v)] = (uint32_t(v) * 0x01010101u) ^ 0x0000FF00u;
        }
    for (int level : {0, 1, 2, 127, 128, 200, 254, 255}) {
        MixPixelRect32(out.data(), 256, under.data(), 256, over.data(), 256, 256, 256, level);
        for (size_t i = 0; i < out.size(); i++)
            ASSERT_EQ(out[i], BlendFormula(under[i], over[i], level)) << level << " at " << i;
    }
    uint32_t seed = 9;
    for (int width : {1, 7, 8, 9, 16, 23, 40, 257})
        for (int level : {3, 128, 251})
            for (bool inPlace : {false, true}) {
                const int height = 5, rowLength = width + 13, x = 4, y = 1;
                std::vector<uint32_t> a(size_t(rowLength) * (height + 3)), b(a.size()), c(a.size());
                for (auto *plane : {&a, &b, &c})
                    for (auto &p : *plane)
                        p = Next(seed);
                const std::vector<uint32_t> before = inPlace ? b : c, overBefore = b;
                std::vector<uint32_t> &target = inPlace ? b : c;
                const size_t at = size_t(y) * rowLength + x;
                MixPixelRect32(target.data() + at, rowLength, a.data() + at, rowLength, b.data() + at,
                               rowLength, width, height, level);
                for (int r = 0; r < height + 3; r++)
                    for (int j = 0; j < rowLength; j++) {
                        const size_t i = size_t(r) * rowLength + j;
                        const bool inside = r >= y && r < y + height && j >= x && j < x + width;
                        ASSERT_EQ(target[i], inside ? BlendFormula(a[i], overBefore[i], level) : before[i])
                            << width << " " << level << " " << inPlace << " at " << j << "," << r;
                    }
            }
}

// A source drawn through a coverage plane (the blend of alpha blits and of the layer engine):
// runs of 0 and 255 long enough for the whole-run steps, mixed coverage, widths around the
// vector steps, padded rows; coverage 0 keeps the pixel, 255 copies the source word with its
// alpha byte, anything else is the blend's formula.
TEST_P(KernelPaths, SourceThroughCoverageIsTheBlendFormula)
{
    uint32_t seed = 13;
    for (int width : {1, 7, 8, 9, 16, 23, 40, 257}) {
        const int height = 6, rowLength = width + 11, coverageBytesPerRow = width + 5, x = 3, y = 2;
        std::vector<uint32_t> source(size_t(rowLength) * (height + 4)), pixels(source.size());
        for (auto *plane : {&source, &pixels})
            for (auto &p : *plane)
                p = Next(seed);
        std::vector<uint8_t> coverage(size_t(coverageBytesPerRow) * (height + 2));
        for (size_t i = 0; i < coverage.size(); i++) {
            const uint32_t r = Next(seed) >> 24;
            coverage[i] = (i / 16) % 3 == 0 ? 0 : (i / 16) % 3 == 1 ? 255 : uint8_t(r);
            if (i % 97 == 5) coverage[i] = uint8_t(i / 97);
        }
        const std::vector<uint32_t> before = pixels;
        // The source rectangle starts at (1, 1) of the source and of the coverage plane.
        BlendAlphaPixels(source.data(), 1, 1, pixels.data(), x, y, width, height, rowLength, rowLength,
                         coverage.data(), coverageBytesPerRow, nullptr, 0, PIXFMT_ARGB32, 4, 0);
        for (int r = 0; r < height + 4; r++)
            for (int j = 0; j < rowLength; j++) {
                const size_t at = size_t(r) * rowLength + j;
                uint32_t want = before[at];
                if (r >= y && r < y + height && j >= x && j < x + width) {
                    const int sr = r - y + 1, sj = j - x + 1;
                    const uint32_t s = source[size_t(sr) * rowLength + sj];
                    const int a = coverage[size_t(sr) * coverageBytesPerRow + size_t(sj)];
                    want = a == 0 ? want : a == 255 ? s : BlendFormula(want, s, a);
                }
                ASSERT_EQ(pixels[at], want) << width << " at " << j << "," << r;
            }
    }
}

// Alpha bytes scaled by every intensity: each byte of every value becomes intensity x byte /
// 255 (integer division), padding bytes included, in rows whose length leaves tails after the
// vector steps; intensities outside 0..255 keep the plain formula.
TEST_P(KernelPaths, AlphaScalingIsIntegerDivision)
{
    const int width = 256 + 37;
    BitMapPtr source(NewAlphaChannel(width, 2, 1, nullptr, 0)),
        target(NewAlphaChannel(width, 2, 1, nullptr, 0));
    ASSERT_TRUE(source && target);
    const int bytesPerRow = int(QueryBitMapAttr(source.get(), BMATTR_ALPHA_BPR));
    uint8_t *from = PlaneBytes(source.get()), *to = PlaneBytes(target.get());
    for (int i = 0; i < 2 * bytesPerRow; i++)
        from[i] = uint8_t(i * 7);
    std::vector<int> intensities(256);
    for (int i = 0; i < 256; i++)
        intensities[size_t(i)] = i;
    intensities.push_back(300);
    intensities.push_back(-5);
    for (int intensity : intensities) {
        ScaleAlphaChannel(source.get(), target.get(), 2, intensity);
        for (int i = 0; i < 2 * bytesPerRow; i++)
            ASSERT_EQ(to[i], uint8_t(intensity * from[i] / 255)) << intensity << " at " << i;
    }
}

// Alpha bytes cleared over counts around the vector steps (8 and 32 words), starting off
// their alignment: every colour kept, every alpha byte 0, nothing written past the count.
TEST_P(KernelPaths, AlphaClearingKeepsTheColoursOnly)
{
    uint32_t seed = 23;
    for (int count : {0, 1, 7, 8, 9, 31, 32, 33, 40, 63, 64, 71, 4000})
        for (int offset : {0, 1, 3}) {
            std::vector<uint32_t> words(size_t(offset + count + 2));
            for (auto &w : words)
                w = Next(seed) | 0x01000000u; // every alpha byte starts non-zero
            const std::vector<uint32_t> before = words;
            ClearAlphaBytes(words.data() + offset, count);
            for (size_t i = 0; i < words.size(); i++) {
                const bool inside = i >= size_t(offset) && i < size_t(offset + count);
                ASSERT_EQ(words[i], inside ? before[i] & 0x00FFFFFFu : before[i])
                    << count << " words from " << offset << ", at " << i;
            }
        }
}

// The copy into a window's pixels: every word with its alpha byte set, rows strides apart,
// nothing written beside the rectangle; small rectangles and one large enough for the stores
// that bypass the cache, starting off their alignment.
TEST(WindowCopy, EveryWordOpaqueAndNothingBeside)
{
    uint32_t seed = 17;
    for (auto [width, height] : {std::pair{1, 1}, std::pair{5, 3}, std::pair{37, 9}, std::pair{700, 380}}) {
        const int inRow = width + 3, outRow = width + 6, x = 1, y = 2;
        std::vector<uint32_t> in(size_t(inRow) * (height + 3)), out(size_t(outRow) * (height + 4));
        for (auto *plane : {&in, &out})
            for (auto &p : *plane)
                p = Next(seed) & 0x7FFFFFFFu;
        const std::vector<uint32_t> before = out;
        CopyOpaqueWindowRect32(in.data() + inRow + 2, int64_t{inRow} * 4, out.data() + size_t(y) * outRow + x,
                               int64_t{outRow} * 4, width, height);
        for (int r = 0; r < height + 4; r++)
            for (int j = 0; j < outRow; j++) {
                const size_t at = size_t(r) * outRow + j;
                const bool inside = r >= y && r < y + height && j >= x && j < x + width;
                const uint32_t want =
                    inside ? in[size_t(r - y + 1) * inRow + size_t(j - x + 2)] | 0xFF000000u : before[at];
                ASSERT_EQ(out[at], want) << width << "x" << height << " at " << j << "," << r;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Gfx, KernelPaths, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &param) {
                             return param.param ? "Portable" : "ProcessorChoice";
                         });

// Bilinear scaling from the step tables, one channel at a time, as the reference.
std::vector<uint32_t> BilinearReference(const std::vector<uint32_t> &source, int w, int h, int rowLength,
                                        int W, int H, const std::vector<uint32_t> &xTable,
                                        const std::vector<uint32_t> &yTable)
{
    auto lerp = [](int a, int b, int f) { return a + ((f * (b - a)) >> 16); };
    std::vector<uint32_t> out(size_t(W) * H);
    for (int r = 0; r < H; r++) {
        int y = int(yTable[r] >> 16), y2 = std::min(y + 1, h - 1), fy = int(yTable[r] & 0xFFFF);
        for (int i = 0; i < W; i++) {
            int x = int(xTable[i] >> 16), x2 = std::min(x + 1, w - 1), fx = int(xTable[i] & 0xFFFF);
            uint32_t p = 0;
            for (int c = 0; c < 32; c += 8) {
                auto at = [&](int yy, int xx) {
                    return int(source[size_t(yy) * rowLength + xx] >> c) & 0xFF;
                };
                int top = lerp(at(y, x), at(y, x2), fx), bottom = lerp(at(y2, x), at(y2, x2), fx);
                p |= uint32_t(lerp(top, bottom, fy)) << c;
            }
            out[size_t(r) * W + i] = p;
        }
    }
    return out;
}

// The bilinear scaling of both paths gives the formula's bits, up and down, by odd factors,
// across several column strips, with padded rows and sides of 1.
TEST(KernelPathsCompared, SmoothScalingRows)
{
    constexpr int w = 97, h = 41, rowLength = 101;
    std::vector<uint32_t> source(size_t(rowLength) * h);
    uint32_t seed = 11;
    for (auto &p : source)
        p = Next(seed);
    for (auto [W, H] : {std::pair{211, 77}, std::pair{33, 19}, std::pair{97, 41}, std::pair{1101, 9},
                        std::pair{1, 1}, std::pair{3, 1}, std::pair{1, 130}, std::pair{250, 90},
                        std::pair{518, 123}, std::pair{45, 17}, std::pair{7, 300}}) {
        std::vector<uint32_t> results[2];
        std::vector<uint32_t> xTable(size_t(W) + 1), yTable(size_t(H) + 1);
        for (int portable : {0, 1}) {
            KernelPathScope path(portable != 0);
            std::vector<uint32_t> padded(size_t(W + 2) * H, 0x5A5A5A5A);
            ScaleJob job{};
            job.sourcePixels = source.data(), job.destinationPixels = padded.data();
            job.sourceWidth = w, job.sourceHeight = h, job.destinationWidth = W, job.destinationHeight = H;
            job.sourceRowLength = rowLength, job.destinationRowLength = W + 2, job.smooth = 1;
            job.pixelFormat = PIXFMT_ARGB32, job.bytesPerPixel = 4;
            job.xTable = xTable.data(), job.yTable = yTable.data();
            BuildSmoothScaleTables(&job);
            ScalePixels(&job);
            for (int r = 0; r < H; r++) {
                ASSERT_EQ(padded[size_t(r) * (W + 2) + W], 0x5A5A5A5Au) << W << "x" << H << " row " << r;
                results[portable].insert(results[portable].end(), padded.begin() + ptrdiff_t(r) * (W + 2),
                                         padded.begin() + ptrdiff_t(r) * (W + 2) + W);
            }
        }
        EXPECT_EQ(results[0], results[1]) << W << "x" << H;
        EXPECT_EQ(results[0], BilinearReference(source, w, h, rowLength, W, H, xTable, yTable))
            << W << "x" << H;
    }
}

// Nearest scaling of both paths picks the formula's source pixels for 4- and 2-byte pixels,
// across column strips, with repeated rows, padded rows and sides of 1.
TEST(KernelPathsCompared, NearestScalingRows)
{
    constexpr int w = 97, h = 41, rowLength = 101;
    std::vector<uint32_t> source(size_t(rowLength) * h);
    uint32_t seed = 5;
    for (auto &p : source)
        p = Next(seed);
    for (int bytes : {4, 2})
        for (auto [W, H] : {std::pair{211, 77}, std::pair{33, 19}, std::pair{2100, 5}, std::pair{1, 1},
                            std::pair{3, 130}, std::pair{45, 17}, std::pair{1030, 90}, std::pair{4100, 3}}) {
            // The reference: rows by single-precision accumulation, columns by 16.16 steps.
            std::vector<uint32_t> expected;
            float yRatio = float(h) / float(H), accumulator = 0.0f;
            auto step = uint32_t(float(w) / float(W) * 65536.0f);
            for (int r = 0, y = 0; r < H; r++) {
                if (r) accumulator += yRatio, y = std::min(int(accumulator), h - 1);
                for (int i = 0; i < W; i++) {
                    int x = int(std::min<uint64_t>((uint64_t(step) * uint64_t(i)) >> 16, w - 1));
                    const uint8_t *p = reinterpret_cast<const uint8_t *>(source.data()) +
                                       size_t(y) * rowLength * 4 + size_t(x) * size_t(bytes);
                    expected.push_back(bytes == 4 ? *reinterpret_cast<const uint32_t *>(p)
                                                  : *reinterpret_cast<const uint16_t *>(p));
                }
            }
            for (int portable : {0, 1}) {
                KernelPathScope path(portable != 0);
                std::vector<uint32_t> padded(size_t(W + 2) * H, 0x5A5A5A5A);
                ScaleJob job{};
                job.sourcePixels = source.data(), job.destinationPixels = padded.data();
                job.sourceWidth = w, job.sourceHeight = h, job.destinationWidth = W,
                job.destinationHeight = H;
                job.sourceRowLength = rowLength * 4 / bytes, job.destinationRowLength = (W + 2) * 4 / bytes;
                job.pixelFormat = bytes == 4 ? PIXFMT_ARGB32 : PIXFMT_RGB16, job.bytesPerPixel = bytes;
                ScalePixels(&job);
                std::vector<uint32_t> got;
                for (int r = 0; r < H; r++) {
                    const uint8_t *row =
                        reinterpret_cast<const uint8_t *>(padded.data()) + size_t(r) * (W + 2) * 4;
                    for (int i = 0; i < W; i++)
                        got.push_back(bytes == 4 ? reinterpret_cast<const uint32_t *>(row)[i]
                                                 : reinterpret_cast<const uint16_t *>(row)[i]);
                    ASSERT_EQ(reinterpret_cast<const uint32_t *>(row)[W + 1], 0x5A5A5A5Au) << W << "x" << H;
                }
                EXPECT_EQ(got, expected) << bytes << " bytes " << W << "x" << H << " portable " << portable;
            }
        }
}

// The general transform's rows of both paths, nearest and bilinear, give the same bits; the
// nearest rows draw exactly the pixels whose centres map inside the source, each from the
// source pixel holding that centre (checked away from ties, with the inverse in long double).
TEST(KernelPathsCompared, TransformRowsSampleAtPixelCentres)
{
    constexpr int w = 157, h = 93;
    std::vector<uint32_t> source(size_t(w) * h);
    uint32_t seed = 17;
    for (auto &p : source)
        p = Next(seed) | 0xFF000000u;
    const double turn = 30 * 3.14159265358979323846 / 180;
    const TransformMatrix matrices[] = {{std::cos(turn), -std::sin(turn), std::sin(turn), std::cos(turn)},
                                        {-0.94, 0.34, -0.34, -0.94},
                                        {1, 0.3, -0.4, 1},
                                        {-1.7, 0, 0, 1.3},
                                        {0.2, 0.9, -1.1, 0.1},
                                        {-1, 0, 0, -1},
                                        {0.6, 0, 0.45, -0.8}};
    for (const TransformMatrix &m : matrices)
        for (int smooth : {0, 1}) {
            int W = 0, H = 0;
            double minX = 0, minY = 0;
            TransformedBitMapSize(&m, w, h, &W, &H, &minX, &minY);
            const double placement[6] = {m.xx, m.xy, m.yx, m.yy, -minX, -minY};
            std::vector<uint32_t> results[2];
            std::vector<uint8_t> masks[2];
            for (int portable : {0, 1}) {
                KernelPathScope path(portable != 0);
                results[portable].assign(size_t(W) * H, 0);
                masks[portable].assign(size_t(MaskBytesPerRow(W)) * H, 0);
                TransformJob job{};
                job.sourcePixels = source.data(), job.destinationPixels = results[portable].data();
                job.destinationMask = masks[portable].data(),
                job.destinationMaskBytesPerRow = MaskBytesPerRow(W);
                job.sourceWidth = w, job.sourceHeight = h, job.sourceRowLength = w;
                job.destinationWidth = W, job.destinationHeight = H, job.destinationRowLength = W;
                job.placement = placement, job.smooth = smooth, job.pixelFormat = PIXFMT_ARGB32;
                job.bytesPerPixel = 4;
                TransformPixels(&job);
            }
            ASSERT_EQ(masks[0], masks[1]) << m.xx << " " << smooth;
            ASSERT_EQ(results[0], results[1]) << m.xx << " " << smooth;
            if (smooth) continue;
            const long double det = (long double)m.xx * m.yy - (long double)m.yx * m.xy;
            int checked = 0;
            for (int Y = 0; Y < H; Y++)
                for (int X = 0; X < W; X++) {
                    const long double cx = X + 0.5L + minX, cy = Y + 0.5L + minY;
                    const long double sx = (cx * m.yy - cy * m.yx) / det, sy = (cy * m.xx - cx * m.xy) / det;
                    const auto nearTie = [](long double v) { return std::fabs(v - std::round(v)) < 1e-6L; };
                    if (nearTie(sx) || nearTie(sy)) continue;
                    const bool inside = sx >= 0 && sx < w && sy >= 0 && sy < h;
                    const bool drawn =
                        masks[0][size_t(Y) * MaskBytesPerRow(W) + size_t(X >> 3)] & (0x80 >> (X & 7));
                    ASSERT_EQ(drawn, inside) << m.xx << " at " << X << "," << Y;
                    if (inside) {
                        ASSERT_EQ(results[0][size_t(Y) * W + X],
                                  source[size_t(std::floor(sy)) * w + size_t(std::floor(sx))])
                            << m.xx << " at " << X << "," << Y;
                    }
                    checked++;
                }
            EXPECT_GT(checked, W * H / 2) << m.xx;
        }
}

// Column copies, whatever the width of each column (the narrow ones take their own path),
// equal a rectangle copy per column, for both pixel sizes; the rest stays untouched.
TEST(ColumnCopies, EqualARectangleCopyPerColumn)
{
    constexpr int kWidth = 96, kHeight = 7, kRow = 100;
    std::vector<BitMapSpan> spans;
    for (int x = 0, width = 0; x + width < kWidth - 10; x += width + 2, width++)
        spans.push_back({x, width}); // widths 0, 1, 2, ... 11
    spans.push_back({0, 70});        // one wide column over the narrow ones
    for (int bytes : {2, 4}) {
        std::vector<uint8_t> source(size_t(kRow) * kHeight * bytes);
        uint32_t seed = 7;
        for (uint8_t &b : source)
            b = static_cast<uint8_t>(Next(seed) >> 24);
        std::vector<uint8_t> want(size_t(kRow) * (kHeight + 3) * bytes, 0xA5), got = want;
        for (const BitMapSpan &span : spans)
            CopyPixelRect(source.data(), span.x, 1, want.data(), span.x + 3, 3, span.width, kHeight - 2, kRow,
                          kRow, bytes);
        CopyPixelColumns(source.data(), got.data(), spans.data(), static_cast<int>(spans.size()), 1,
                         kHeight - 2, 3, 2, kRow, kRow, bytes);
        EXPECT_EQ(got, want) << bytes << " bytes per pixel";
    }
}

// The nearest alpha plane picks the formula's source bytes, across column strips, with
// repeated rows and padded rows that keep their padding.
TEST(KernelPathsCompared, NearestAlphaRows)
{
    constexpr int w = 97, h = 41, bytesPerRow = 103;
    std::vector<uint8_t> source(size_t(bytesPerRow) * h);
    uint32_t seed = 17;
    for (auto &a : source)
        a = uint8_t(Next(seed) >> 24);
    for (auto [W, H] : {std::pair{211, 77}, std::pair{33, 19}, std::pair{1, 1}, std::pair{3, 130},
                        std::pair{4100, 3}, std::pair{8200, 2}, std::pair{96, 40}}) {
        std::vector<uint8_t> expected;
        float yRatio = float(h) / float(H), accumulator = 0.0f;
        auto step = uint32_t(float(w) / float(W) * 65536.0f);
        for (int r = 0, y = 0; r < H; r++) {
            if (r) accumulator += yRatio, y = std::min(int(accumulator), h - 1);
            for (int i = 0; i < W; i++)
                expected.push_back(
                    source[size_t(y) * bytesPerRow +
                           size_t(std::min<uint64_t>((uint64_t(step) * uint64_t(i)) >> 16, w - 1))]);
        }
        std::vector<uint8_t> padded(size_t(W + 3) * H, 0x5A);
        ScaleJob job{};
        job.sourceAlpha = source.data(), job.destinationAlpha = padded.data();
        job.sourceWidth = w, job.sourceHeight = h, job.destinationWidth = W, job.destinationHeight = H;
        job.sourceAlphaBytesPerRow = bytesPerRow, job.destinationAlphaBytesPerRow = W + 3;
        ScalePixels(&job);
        std::vector<uint8_t> got;
        for (int r = 0; r < H; r++) {
            const uint8_t *row = padded.data() + size_t(r) * (W + 3);
            got.insert(got.end(), row, row + W);
            ASSERT_EQ(row[W], 0x5A) << W << "x" << H << " row " << r;
        }
        EXPECT_EQ(got, expected) << W << "x" << H;
    }
}

// Blending over a third row gives what copying that row to the destination and blending onto
// it gives, for runs of clear, opaque and partial alpha, any width, and a destination that is
// the source or the row under it.
TEST(PixelKernels, BlendOverARowIsTheCopyThenTheBlend)
{
    constexpr int W = 77;
    uint32_t seed = 23;
    std::vector<uint32_t> in(W), under(W);
    for (int j = 0; j < W; j++)
        in[size_t(j)] = Next(seed), under[size_t(j)] = Next(seed);
    std::vector<uint8_t> alpha(W);
    for (int j = 0; j < W; j++) {
        const int run = j / 8;
        alpha[size_t(j)] = run % 3 == 0 ? 0 : run % 3 == 1 ? 255 : uint8_t(Next(seed) >> 24);
    }
    alpha[3] = 128, alpha[12] = 0, alpha[75] = 255, alpha[76] = 1;
    for (int width : {W, 64, 9, 8, 1}) {
        std::vector<uint32_t> expected = under;
        BlendAlphaPixels(in.data(), 0, 0, expected.data(), 0, 0, width, 1, W, W, alpha.data(), W, nullptr, 0,
                         PIXFMT_ARGB32, 4, 0);
        for (int target = 0; target < 3; target++) {
            std::vector<uint32_t> source = in, below = under, out(W, 0x77777777);
            std::vector<uint32_t> &to = target == 0 ? out : target == 1 ? source : below;
            BlendRowARGBOver(source.data(), below.data(), to.data(), alpha.data(), width);
            for (int j = 0; j < width; j++)
                ASSERT_EQ(to[size_t(j)], expected[size_t(j)]) << width << " " << target << " " << j;
            for (int j = width; j < W; j++)
                ASSERT_EQ(to[size_t(j)], target == 0   ? 0x77777777u
                                         : target == 1 ? in[size_t(j)]
                                                       : under[size_t(j)]);
        }
    }
}
