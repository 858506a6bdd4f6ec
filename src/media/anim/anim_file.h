// An open anim file behind one interface: the loader chain that opens it (anim loader
// plug-ins, then the built-in IFF ANIM, GIF and AVI readers, then the platform), frame reads
// as ARGB words, frame delays and closing.
#pragma once

#include "common/error_code.h"

#include <cstdint>

struct AnimFile;
struct PluginInfo;
struct AnimOpenRecord;
struct AnimFrameRecord;

enum : int { DEINTERLACE_DEFAULT = 0, DEINTERLACE_DOUBLE = 1 };

// The reader behind an anim file.
enum : int {
    ANIMFILE_IFFANIM = 1,
    ANIMFILE_GIF = 2,
    ANIMFILE_AVI = 3,
    ANIMFILE_NATIVE = 4,
    ANIMFILE_PLUGIN = 5,
};

// Opens the file through the loader chain. On success *file, the frame size, the frame count
// (at least 1), whether frames carry alpha, and the loader (the plug-in, NativeLoader(), or
// null for the built-in readers; GetLoaderName names it back). Errors: 1045 (unreadable; the
// error string is the name), 1529 (cannot seek), 1009 (fewer than 12 bytes), 1000, and 1356
// (no loader takes it; the error string is the name). Nothing stays open on failure.
ErrorCode OpenAnimFile(const char *fileName, const char *loaders, const char *adapter, int deinterlace,
                       int loadTransparency, AnimFile **file, int *width, int *height, int *frameCount,
                       int *hasAlpha, const PluginInfo **loader);
// Frame index from 0: a new buffer of width x height ARGB words, row after row, or none when
// the frame cannot be read (callers report 1270). *transparent is cleared first and set when
// the frame's alpha bytes carry transparency. Give it back with FreeAnimFrame.
uint32_t *ReadAnimFrame(AnimFile *file, int index, int alphaWanted, int *transparent);
void FreeAnimFrame(AnimFile *file, uint32_t *buffer);
// 1 when the reader decodes frames into given pixels (AVI files, whose frames carry no
// transparency).
int AnimFileReadsInto(const AnimFile *file);
// Frame index from 0 decoded into the caller's width x height ARGB words, rowLength words
// from row to row (alpha bytes 0): 1, or 0 when the frame cannot be read (the pixels are then
// undefined) or the reader cannot write into given pixels.
int ReadAnimFrameInto(AnimFile *file, int index, uint32_t *pixels, int rowLength);
// Milliseconds; 0 where the format has none.
int AnimFileFrameDelay(AnimFile *file, int index);
// Closes the reader and frees the record; takes none.
void FreeAnimFile(AnimFile *file);
// 1 when the chain opens the file as an anim (a GIF only with more than one frame).
int IsAnimFile(const char *fileName, const char *loaders, const char *adapter);
int IsIffAnimFile(const AnimFile *file);
int AnimFileKind(const AnimFile *file);
