// New PCM from existing samples: the software mixer behind MixSample, the frame converter
// that copies a stretch of a sample into another layout, and the splice of InsertSample.
#pragma once

#include "common/error_code.h"
#include "media/sound/pcm.h"

#include <cstdint>

// One source of a mix, read at its own pitch from its offset (in source frames).
struct MixSource {
    const uint8_t *data;
    int32_t code;
    bool swap; // 16-bit data not in the machine's order
    int64_t frames;
    uint32_t threshold; // the first output frame it plays in
    double offset;
    double step; // source frames per output frame: pitch / output rate
    double scale;
    int64_t contributed;
    int64_t length; // output frames it contributes, -1 for no limit
    int32_t loop;
};

// Mixes frames output frames of the code (0 to 5) into out. Each source's value is 24-bit;
// mono sources count on both sides; the sums clip to 24 bits before they are narrowed.
void MixFrames(MixSource *sources, int count, int64_t frames, int code, uint8_t *out);

// A stretch of a sample to copy: data, code and the frames it holds.
struct RenderSource {
    const uint8_t *data;
    int32_t code;
    bool swap;
    int64_t frames;
};

struct RenderOptions {
    int32_t loop = 1;
    int64_t offset = 0;
    int64_t start = 0;
    int64_t end = 0; // 0: the source's end
};

// Copies n frames from start + offset on (wrapping to start with loop, else silence once the
// span is used up) into dest in the given layout. 1447 for a negative value, a start not
// below the end, an end beyond the source or a span without frames.
ErrorCode RenderFrames(const RenderSource &source, RenderOptions options, uint8_t *dest, int bits,
                       int isSigned, int channels, int64_t n);

// New data for the target with a gap of count frames at the position (clamped to the
// target), the target's frames around it; null without memory.
uint8_t *SpliceSampleGap(const SampleBuffer *target, int64_t position, int64_t count);
