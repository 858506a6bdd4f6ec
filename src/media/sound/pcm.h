// The PCM vocabulary of the sound code: the sample format codes with their script constants,
// the four-word PcmFormat, and SampleBuffer, the decoded PCM that one sample owns.
#pragma once

#include "common/error_code.h"

#include <cstddef>
#include <cstdint>

// Sample format codes. 0 and 1 arise only from decoded files whose 8-bit data is unsigned.
enum SampleFormat : int32_t {
    SAMPLE_MONO8U = 0,
    SAMPLE_STEREO8U = 1,
    SAMPLE_MONO8 = 2,
    SAMPLE_STEREO8 = 3,
    SAMPLE_MONO16 = 4,
    SAMPLE_STEREO16 = 5,
};

// The script's format constants.
enum : int { MONO8 = 0, MONO16 = 1, STEREO8 = 2, STEREO16 = 3 };

// PcmFormat flags. 16-bit samples in memory are kept in the machine's own order; a source
// that delivers the other order (a plug-in may) leaves the bit clear and is swapped on use.
constexpr uint32_t PCM_MACHINEORDER = 0x1, PCM_SIGNED = 0x2;

struct PcmFormat {
    int32_t bits; // 8 or 16
    int32_t bytesPerFrame;
    int32_t channels; // 1 or 2
    uint32_t flags;   // PCM_*
};

struct SampleBuffer {
    uint8_t *data; // MemAlloc'd, owned by the buffer
    PcmFormat format;
    int64_t frames;
    int32_t code; // SampleFormat
    int32_t rate;
};

// Bytes per frame of a code; 0 for an unknown code.
int SampleFormatBytes(int code);
int SampleFormatChannels(int code);
int SampleFormatBits(int code);
// Script constant to code and back; -1 for anything else.
int ScriptToSampleFormat(int constant);
int SampleFormatToScript(int code);
int PcmFormatToSampleFormat(const PcmFormat &format);
// The layout that the script's samples of a code (2 to 5) have: signed, machine order.
PcmFormat PcmFormatOfCode(int code);

// 1 when 16-bit data must be byte-swapped to be read as machine-order values.
inline bool PcmNeedsSwap(const PcmFormat &format)
{
    return format.bits == 16 && !(format.flags & PCM_MACHINEORDER);
}
inline int16_t SwapPcm16(int16_t value)
{
    return static_cast<int16_t>(__builtin_bswap16(static_cast<uint16_t>(value)));
}
// Swaps the two bytes of each of count 16-bit values in place.
void SwapPcm16Data(void *data, size_t count);

// Wraps data the caller allocated (codes 2 to 5): 0, or 1000 with the data still the
// caller's. *codeOut (optional) gets the code recomputed from the format.
ErrorCode CreateSampleBuffer(uint8_t *data, int64_t frames, int rate, int code, SampleBuffer **out,
                             int *codeOut);
// A new buffer with a copy of the data: 0 or 1000.
ErrorCode CopySampleBuffer(const SampleBuffer *buffer, SampleBuffer **out);
void FreeSampleBuffer(SampleBuffer *buffer);
// Frees the old data and takes the new frames and rate; code and format stay.
void ReplaceSampleBufferData(SampleBuffer *buffer, uint8_t *data, int64_t frames, int rate);
inline int64_t SampleBufferBytes(const SampleBuffer *buffer)
{
    return buffer->frames * buffer->format.bytesPerFrame;
}
