// Anim saving: the writers behind SaveAnim and anim streams (animated GIF, Motion JPEG AVI
// and anim saver plug-ins), whole anims written frame by frame, and anim streams that the
// script feeds from brushes. Main thread only.
#pragma once

#include "common/error_code.h"
#include "kernel/registry/object_kind.h"

#include <cstdint>

struct AnimRecord;
struct AviWriter;
struct BitMap;
struct GifWriter;
struct PluginInfo;
struct VmState;

enum : int { ANMFMT_GIF = 0, ANMFMT_MJPEG = 1 };

// The save options of the script's option tables, with their defaults.
struct AnimSaveOptions {
    int32_t dither = 0;
    int32_t colors = 256;
    int32_t transparency = -1; // the key colour that becomes transparent in palette output
    int32_t optimize = 1;
    int32_t quality = 90;
    int32_t fps = 25;
    int32_t useAlpha = 0;
    int32_t delay = 0; // WriteAnimFrame only: milliseconds
    int32_t x = 0, y = 0;
};

// One open writer of any kind.
struct AnimWriter {
    int32_t format;
    int32_t width, height;
    int32_t quantize; // frames are reduced to palette indices first
    int32_t useAlpha;
    GifWriter *gif;
    AviWriter *avi;
    void *stream; // the saver plug-in's
    PluginInfo *plugin;
    int32_t formatIndex; // of the format in the plug-in's list
    uint32_t saverFlags; // the format entry's flags
    uint8_t *indices;    // width x height, for palette frames
};

// Opens the writer of the format for frames of width x height: 1055 for a bad size, the
// GIF and AVI writers' errors, 1488 for a format no saver has, 1499 for alpha a saver cannot
// store, 1489 when the plug-in gives no stream, 1000 without memory.
ErrorCode OpenAnimWriter(int format, const char *fileName, int width, int height, int quality, int fps,
                         int useAlpha, AnimWriter *writer);
// Writes one frame of the writer's size with its planes: quantized first for palette
// writers (1152, 1000), then the writer's own errors.
ErrorCode WriteAnimWriterFrame(AnimWriter *writer, BitMap *bitmap, BitMap *mask, BitMap *alpha, int delay,
                               const AnimSaveOptions &options);
// Completes the file (GIF trailer, AVI indexes and sizes, or the plug-in's finish) and frees
// the writer's parts; the first error.
ErrorCode CloseAnimStreamWriter(AnimWriter *writer);
// Frees the writer without completing its file: the old file stays (a plug-in finishes its
// stream as it can).
void DiscardAnimWriter(AnimWriter *writer);

// 1223 for alpha with a key colour, 1055 for colours outside 2 to 256; then the writer.
ErrorCode CheckAnimSaveOptions(const AnimSaveOptions &options);
// Writes every frame of the anim at its size; a failure keeps the old file.
ErrorCode SaveAnimRecord(AnimRecord *anim, const char *fileName, int format, const AnimSaveOptions &options);

// ---- Anim streams ------------------------------------------------------------------------------

struct AnimStream {
    ObjectHeader header; // type ANIMSTREAM (52)
    int32_t width, height;
    int32_t format;
    int32_t quantize;
    int32_t useAlpha;
    AnimWriter writer;
};

extern ObjectHeader *AnimStreamList;
// The anim stream kind of the object lookup: 1341 for a number that names none.
extern const ObjectKind<AnimStream> AnimStreams;

// 1055 for an empty name or a size below 1; a number id frees its stream first. An id with
// a handle gets the record's address as its handle (written back).
ErrorCode BeginAnimStreamCore(ObjectId *id, const char *fileName, int width, int height, int format,
                              const AnimSaveOptions &options);
// 1055, 1041 or 1341, 1223, the brush lookup's, the composition's and the writer's errors;
// the stream stays usable after a failure.
ErrorCode WriteAnimStreamFrame(VmState *state, const ObjectId &streamId, const ObjectId &brushId,
                               const AnimSaveOptions &options);
// Completes the stream's file and frees it: 1041 or 1341 when there is none.
ErrorCode FreeAnimStreamById(const ObjectId &id);
// Completes and frees every stream the script did not finish.
void FreeAllAnimStreams();
