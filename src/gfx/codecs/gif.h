// GIF 87a/89a: a reader that composes any frame onto a full-screen ARGB canvas with the
// frames' disposal methods, and a GIF89a writer of 8-bit index frames with a palette.
#pragma once

#include "common/error_code.h"
#include "common/error_codes.h"

#include <cstdint>

struct VfsFile;

struct GifFrameEntry {
    int32_t delay;    // hundredths of a second
    uint8_t full;     // whole screen, no transparent colour, not disposal 3: decoding can start here
    int64_t position; // file position of the blocks that lead to the frame
};

struct GifReader {
    VfsFile *file; // owned
    int32_t width;
    int32_t height;
    uint32_t globalTable[256]; // 0x00RRGGBB
    uint32_t localTable[256];
    uint32_t *currentTable;
    uint32_t *canvas;    // width x height ARGB
    uint32_t *savedArea; // for disposal 3, made on first use
    int32_t background;
    int32_t nextFrame; // number of the frame the next decoding step produces
    int32_t frameCount;
    int64_t startPosition; // behind the screen descriptor and global table
    GifFrameEntry *frames;
    int32_t frameCapacity;
    int32_t disposal; // of the last decoded frame, with its rectangle
    int32_t left, top, frameWidth, frameHeight;
    int32_t transparent; // -1 none
    int32_t hasTransparency;
    int32_t alphaWanted;
    int32_t clearCanvas;
};

struct GifWriter {
    VfsFile *file;
    int32_t framesWritten;
    uint8_t *previous; // indices of the last optimised frame, or none
    uint8_t *scratch;  // width x height
    uint32_t previousPalette[256];
    int32_t width;
    int32_t height;
};

// Takes ownership of the file (closed whenever no reader is returned). Size only: writes
// width and height, closes the file and returns none.
GifReader *OpenGif(VfsFile *file, int *width, int *height, int *frameCount, int sizeOnly, int clearCanvas,
                   int alphaWanted);
// A new ARGB buffer of screen width x height words (MemAlloc, the caller's), or none.
uint32_t *GetGifFrame(GifReader *reader, int frame, int *hasTransparency);
// Milliseconds; 0 for a frame that does not exist.
int GetGifFrameDelay(GifReader *reader, int frame);
// Closes the file and frees everything; takes none.
void FreeGifReader(GifReader *reader);

// 1000 without memory, 1052 when the file cannot be created (the error string is then the
// file name), 1055 for a size that a GIF cannot hold, 1005 when the header is not written.
ErrorCode OpenGifWriter(const char *fileName, int width, int height, GifWriter **writer);
// Palette entries from colourCount to 255 become 0xFFFFFFFF. 1005 on a short write.
ErrorCode WriteGifFrame(GifWriter *writer, const uint8_t *indices, int width, int height, int delay,
                        uint32_t *palette, int colourCount, int transparentIndex, int optimise,
                        int transparentUnchanged);
// Writes the trailer and puts the file in place of the old one; 1005 when the trailer is
// not written, 1530 when closing fails (the old file then stays). The writer goes in every case.
ErrorCode CloseGifWriter(GifWriter *writer);
// Drops the file written so far (the old one stays) and frees the writer; takes none.
void DiscardGifWriter(GifWriter *writer);
