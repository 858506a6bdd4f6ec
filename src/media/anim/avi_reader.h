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
void FreeAviAnim(AviAnimReader *reader);
