// The scene that the layer and sprite benchmarks move things over: a full-HD picture of
// hashed pixels and soft discs, each starting at a spot of its own and walking right.
#pragma once

#include <cstdint>

constexpr int SceneWidth = 1920, SceneHeight = 1080;

// Object i of that size after frame steps, wrapping inside the picture.
inline int WalkX(int i, int frame, int size)
{
    return (i * 97 + frame) % (SceneWidth - size - 1);
}
inline int WalkY(int i, int size)
{
    return (i * 53) % (SceneHeight - size);
}

// A soft disc: opaque in the middle, fading to nothing at the edges.
inline uint8_t SoftDiscAlpha(int x, int y, int size)
{
    const int r = size / 2, dx = x - r, dy = y - r, d2 = dx * dx + dy * dy;
    return d2 >= r * r ? 0 : uint8_t(255 - d2 * 255 / (r * r));
}

// The colour of disc i at a pixel.
inline uint32_t DiscColour(int i, int x, int y)
{
    return uint32_t(i * 0x3A5F17 + x * 0x010203 + y * 0x030100) & 0xFFFFFF;
}

inline uint32_t BackgroundAt(int x, int y)
{
    return 0xFF000000u | uint32_t(x * 2654435761u ^ y * 40503u);
}
