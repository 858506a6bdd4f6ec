// The AVI writer: Motion JPEG frames with a silent 16-bit stereo track, every frame a key
// frame, past 1 GB in further "AVIX" parts with OpenDML super and standard indexes beside
// the idx1 index of the first part. Unknown sizes are reserved and patched in place.
#pragma once

#include "common/error_code.h"

#include <cstddef>
#include <cstdint>

struct BitMap;
struct VfsFile;

// Slots of one standard index chunk and of a super index.
constexpr int kAviStdIndexSlots = 2044;
constexpr int kAviSuperIndexSlots = 1022;
constexpr int64_t kAviFirstPartLimit = 1000000000;
constexpr int64_t kAviPartLimit = 2000000000;

struct AviSuperEntry {
    int64_t position; // of the standard index chunk's header
    uint32_t size;
    uint32_t duration;
    int64_t startFrame; // frames written when the chunk was reserved
};

struct AviStdEntry {
    uint32_t offset; // of the chunk's data from the part's start
    uint32_t size;
};

struct AviIndexPair {
    AviSuperEntry super[kAviSuperIndexSlots];
    int32_t superUsed;
    AviStdEntry entries[kAviStdIndexSlots];
    int32_t used;
};

struct AviWriter {
    VfsFile *file;      // the output, written beside the old file until it is complete
    VfsFile *indexFile; // the idx1 entries of the first part
    char indexName[1024];
    int64_t frames, partFrames;
    int32_t width, height, fps, quality, smooth;
    uint8_t *copyBuffer; // 16 KB
    int64_t videoBytes, partVideoBytes;
    uint32_t largestChunk;
    uint32_t usPerFrame;
    int32_t sampleRate, samplesPerFrame;
    int64_t partSamples, totalSamples;
    uint8_t *audioBuffer; // samplesPerFrame x 4 zero bytes
    char title[1024], fileName[1024];
    AviIndexPair audio, video;
    int32_t partPairs; // index chunk pairs in the current part
    int64_t position;  // of the output, kept here so that writing needs no seek
    int64_t partStart, moviStart;
    int64_t partLimit;     // the current part ends once it passes this size
    int64_t nextPartLimit; // the limit of every further part
    int32_t inFirstPart;   // idx1 still to be written
    int32_t headerSize;    // bytes of the header block at offset 12
    int32_t failed;        // a write fell short: the file cannot be completed
};

// 1055 for a rate below 1 or one that leaves no whole microsecond per frame or no whole
// audio sample per frame; 1000 without memory; 1052 with the name when the output or the
// index file cannot be written.
ErrorCode OpenAviWriter(const char *fileName, int fps, int width, int height, int quality, const char *title,
                        AviWriter **out);
// Scales the bitmap to the writer's size when it differs. 1152, 1000, the scaler's or the
// JPEG encoder's error leave the writer usable; 1005 on a short write; 1489 once the super
// index has no slot left for another index chunk pair (the file keeps what was written).
ErrorCode WriteAviFrame(AviWriter *writer, BitMap *bitmap);
// Completes the file, puts it in place of the old one and frees the writer: 0, or 1005 when
// it could not be completed (the old file then stays).
ErrorCode CloseAviWriter(AviWriter *writer);
// Frees the writer without completing the file: the old file stays. Takes none.
void FreeAviWriter(AviWriter *writer);
