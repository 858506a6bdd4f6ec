// The built-in AVI reader: the video stream of a RIFF "AVI " file, uncompressed 24-bit or
// Motion JPEG, found through idx1 or by scanning the movi list.
#pragma once

#include <cstdint>

struct VfsFile;
struct AviAnimReader;

// Takes over the file: on failure it is closed and none returned.
AviAnimReader *OpenAviAnim(VfsFile *file, int *width, int *height, int *frameCount);
// Frame n from 0 as a new MemAlloc'd buffer of width x height ARGB words, or none.
uint32_t *ReadAviFrame(AviAnimReader *reader, int n);
// Frame n decoded into the caller's pixels, rowLength words from row to row (at least the
// width): 1, or 0 when it cannot be read (the pixels are then undefined).
int ReadAviFrameInto(AviAnimReader *reader, int n, uint32_t *pixels, int rowLength);
void FreeAviAnim(AviAnimReader *reader);
