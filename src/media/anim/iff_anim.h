// The built-in IFF ANIM reader: frame 0 an ILBM picture, every further frame a delta of
// operation 5, 7, 8, 100 or 101 applied to the bitplanes of an earlier frame.
#pragma once

#include <cstdint>

struct VfsFile;
struct IffAnimReader;

// The most frames an IFF ANIM may report.
constexpr int IFFANIM_MAX_FRAMES = 1 << 16;

// Takes over the file: on failure it is closed and none returned.
IffAnimReader *OpenIffAnim(VfsFile *file, int deinterlace, int *width, int *height, int *frameCount,
                           int loadTransparency);
// Frame n from 0 as a new MemAlloc'd buffer of width x height ARGB words, or none.
uint32_t *ReadIffAnimFrame(IffAnimReader *reader, int n, int *transparent);
// The frame's relative time in sixtieths of a second, 0 when unknown.
int IffAnimFrameTime(const IffAnimReader *reader, int n);
void FreeIffAnim(IffAnimReader *reader);
