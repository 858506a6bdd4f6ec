// ImageMagick as the reference for collisions: sparse coverages and whether two of them,
// placed on one canvas and multiplied, share a solid pixel.
#pragma once

#include "objects/output/output_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace outputtest
{

// Sparse coverage: solid where a hash of the pixel falls below density (of 256), with alpha
// values from 1 to 255 so that faint pixels count as solid too.
inline Image Sparse(int width, int height, uint32_t seed, int density)
{
    Image image = PatternImage(width, height, seed);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            uint32_t h = uint32_t(x) * 0x9E3779B1u ^ uint32_t(y) * 0x85EBCA77u ^ seed * 0xC2B2AE3Du;
            h ^= h >> 15;
            h *= 0x2C1B3C6Du;
            h ^= h >> 12;
            const uint32_t alpha = (h & 0xFF) < uint32_t(density) ? 1 + (h >> 8) % 255 : 0;
            uint32_t &p = image.argb[size_t(y) * width + x];
            p = (p & 0xFFFFFF) | alpha << 24;
        }
    return image;
}

// The same coverage as a mask takes it: any alpha is opaque.
inline Image AsMask(Image image)
{
    for (uint32_t &p : image.argb)
        if (p >> 24) p |= 0xFF000000u;
    return image;
}

inline void WriteCoveragePgm(const std::string &path, const Image &image, bool solid)
{
    std::ofstream out(path, std::ios::binary);
    out << "P5\n" << image.width << " " << image.height << "\n255\n";
    for (uint32_t p : image.argb)
        out.put(char(!solid && (p >> 24) == 0 ? 0 : 255));
}

// Whether ImageMagick finds a pixel that both coverages share: each placed on a black
// canvas over both boxes, multiplied, and the maximum of the product. dir takes the files.
inline bool CollisionReference(const std::string &dir, const Image &a, bool solidA, int xa, int ya,
                               const Image &b, bool solidB, int xb, int yb)
{
    const int left = std::min(xa, xb), top = std::min(ya, yb);
    const int right = std::max(xa + a.width, xb + b.width), bottom = std::max(ya + a.height, yb + b.height);
    const std::string fileA = dir + "/a.pgm", fileB = dir + "/b.pgm";
    WriteCoveragePgm(fileA, a, solidA);
    WriteCoveragePgm(fileB, b, solidB);
    const std::string canvas = "xc:black",
                      size = std::to_string(right - left) + "x" + std::to_string(bottom - top);
    auto place = [&](const std::string &file, int x, int y) {
        char geometry[32];
        std::snprintf(geometry, sizeof geometry, "%+d%+d", x - left, y - top);
        return std::vector<std::string>{"(",      "-size",    size,   canvas,       file, "-geometry",
                                        geometry, "-compose", "over", "-composite", ")"};
    };
    std::vector<std::string> argv = {"/usr/bin/env", "convert"};
    for (const std::string &s : place(fileA, xa, ya))
        argv.push_back(s);
    for (const std::string &s : place(fileB, xb, yb))
        argv.push_back(s);
    for (const char *s : {"+geometry", "-compose", "multiply", "-composite", "-format", "%[max]", "info:"})
        argv.push_back(s);
    playertest::RunResult run = playertest::RunProgram(argv);
    EXPECT_EQ(run.status, 0) << run.output;
    return std::atof(run.output.c_str()) > 0;
}

} // namespace outputtest
