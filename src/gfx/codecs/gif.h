// GIF pictures and anims: the reader of frames into ARGB canvases and the GIF89a writer.
#pragma once

#include "common/error_code.h"

#include <cstdint>

struct GifReader;
struct GifWriter;
struct VfsFile;

// Takes the file (closed whenever no reader is returned); size only reports the size.
GifReader *OpenGif(VfsFile *file, int *width, int *height, int *frameCount, int sizeOnly, int clearCanvas,
                   int alphaWanted);
// A new ARGB buffer of the screen's size, or none on a decoding error.
uint32_t *GetGifFrame(GifReader *reader, int frame, int *hasTransparency);
void FreeGifReader(GifReader *reader);

ErrorCode OpenGifWriter(const char *fileName, int width, int height, GifWriter **writer);
ErrorCode WriteGifFrame(GifWriter *writer, const uint8_t *indices, int width, int height, int delay,
                        uint32_t *palette, int colourCount, int transparentIndex, int optimise,
                        int transparentUnchanged);
void CloseGifWriter(GifWriter *writer);
