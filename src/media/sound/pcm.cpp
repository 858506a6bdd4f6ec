// Sample format codes, PcmFormat conversions and the SampleBuffer records.
#include "media/sound/pcm.h"

#include "common/error_codes.h"
#include "common/memory.h"

#include <cstring>

// Translates between sample format codes, script constants and PcmFormat, and manages the
// SampleBuffer records that own decoded PCM. Codes made from a script constant are signed, so
// unsigned 8-bit codes survive only until a conversion passes through PcmFormatOfCode or the
// script constants. A buffer owns its data block from creation until it is freed or the block is
// replaced.
int SampleFormatBytes(int code)
{
    // Indexed by code, so the order must follow the SampleFormat enum.
    static const int kBytes[] = {1, 2, 1, 2, 2, 4};
    return code >= 0 && code <= 5 ? kBytes[code] : 0;
}

// An unknown code counts as mono here, whereas SampleFormatBytes gives 0 for it.
int SampleFormatChannels(int code)
{
    return code == SAMPLE_STEREO8U || code == SAMPLE_STEREO8 || code == SAMPLE_STEREO16 ? 2 : 1;
}

int SampleFormatBits(int code)
{
    return code == SAMPLE_MONO16 || code == SAMPLE_STEREO16 ? 16 : 8;
}

// The two numberings differ, so values cannot be passed straight through: MONO16 is 1 for the
// script but code 4 here.
int ScriptToSampleFormat(int constant)
{
    switch (constant) {
    case MONO8:
        return SAMPLE_MONO8;
    case MONO16:
        return SAMPLE_MONO16;
    case STEREO8:
        return SAMPLE_STEREO8;
    case STEREO16:
        return SAMPLE_STEREO16;
    default:
        return -1;
    }
}

// Signedness is lost: code 0 becomes MONO8, which ScriptToSampleFormat turns into code 2.
int SampleFormatToScript(int code)
{
    switch (code) {
    case SAMPLE_MONO8U:
    case SAMPLE_MONO8:
        return MONO8;
    case SAMPLE_STEREO8U:
    case SAMPLE_STEREO8:
        return STEREO8;
    case SAMPLE_MONO16:
        return MONO16;
    case SAMPLE_STEREO16:
        return STEREO16;
    default:
        return -1;
    }
}

// Signedness selects the code only for 8-bit data. Any channel count but 2 is treated as mono, and
// a width other than 8 or 16 gives -1.
int PcmFormatToSampleFormat(const PcmFormat &format)
{
    const bool isSigned = format.flags & PCM_SIGNED;
    if (format.channels == 2) {
        if (format.bits == 8) return isSigned ? SAMPLE_STEREO8 : SAMPLE_STEREO8U;
        return format.bits == 16 ? SAMPLE_STEREO16 : -1;
    }
    if (format.bits == 8) return isSigned ? SAMPLE_MONO8 : SAMPLE_MONO8U;
    return format.bits == 16 ? SAMPLE_MONO16 : -1;
}

PcmFormat PcmFormatOfCode(int code)
{
    PcmFormat format{};
    format.bits = SampleFormatBits(code);
    format.channels = SampleFormatChannels(code);
    format.bytesPerFrame = SampleFormatBytes(code);
    format.flags = PCM_SIGNED | (format.bits == 16 ? PCM_MACHINEORDER : 0);
    return format;
}

// The count is in 16-bit values, not bytes, so data must hold twice that many bytes.
void SwapPcm16Data(void *data, size_t count)
{
    auto *bytes = static_cast<uint8_t *>(data);
    for (size_t i = 0; i < count; i++) {
        uint8_t low = bytes[2 * i];
        bytes[2 * i] = bytes[2 * i + 1];
        bytes[2 * i + 1] = low;
    }
}

ErrorCode CreateSampleBuffer(uint8_t *data, int64_t frames, int rate, int code, SampleBuffer **out,
                             int *codeOut)
{
    auto *buffer = static_cast<SampleBuffer *>(MemAlloc(sizeof(SampleBuffer), 1));
    if (!buffer) return ERR_MEM;
    buffer->data = data;
    buffer->format = PcmFormatOfCode(code);
    buffer->frames = frames;
    // Recomputed from the signed format, so a code of 0 would be stored as 2.
    buffer->code = PcmFormatToSampleFormat(buffer->format);
    buffer->rate = rate;
    if (codeOut) *codeOut = buffer->code;
    *out = buffer;
    return 0;
}

ErrorCode CopySampleBuffer(const SampleBuffer *buffer, SampleBuffer **out)
{
    auto *copy = static_cast<SampleBuffer *>(MemAlloc(sizeof(SampleBuffer), 0));
    if (!copy) return ERR_MEM;
    *copy = *buffer;
    const auto bytes = static_cast<size_t>(SampleBufferBytes(buffer));
    // A sample of no frames still owns a block, so that every buffer has data.
    copy->data = static_cast<uint8_t *>(MemAlloc(bytes ? bytes : 1, 0));
    if (!copy->data) {
        // Only the new record is freed here, since the source still owns its data.
        MemFree(copy);
        return ERR_MEM;
    }
    if (bytes) std::memcpy(copy->data, buffer->data, bytes);
    *out = copy;
    return 0;
}

void FreeSampleBuffer(SampleBuffer *buffer)
{
    if (!buffer) return;
    MemFree(buffer->data);
    MemFree(buffer);
}

// The old block is freed first, so the new data must not lie inside it. Frames are counted in the
// buffer's existing format, which stays unchanged.
void ReplaceSampleBufferData(SampleBuffer *buffer, uint8_t *data, int64_t frames, int rate)
{
    MemFree(buffer->data);
    buffer->data = data;
    buffer->frames = frames;
    buffer->rate = rate;
}
