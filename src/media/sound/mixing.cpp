// The sample mixer, the frame converter and the insertion splice.
#include "media/sound/mixing.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "common/number_conversions.h"

#include <algorithm>
#include <cstring>

namespace
{

// Output frames summed at a time: every source adds its block into the sums (integer sums
// do not depend on their order), then the block is clipped and narrowed.
constexpr int64_t kBlock = 2048;
// The range of a signed 24-bit value. Narrow clamps each finished sum to it, so the shifts that
// follow yield values that fit the output sample.
constexpr int64_t kMax24 = 8388607, kMin24 = -8388608;

// A source frame's value scaled to 24 bits.
template <int Code, bool Swap> int64_t Value(const uint8_t *data, int64_t index)
{
    if constexpr (Code == SAMPLE_MONO8U || Code == SAMPLE_STEREO8U) {
        // Unsigned bytes rest at 128, so 128 becomes 0 and 255 becomes 127 * 65536 = 8323072.
        return (int64_t{data[index]} - 128) * 65536;
    } else if constexpr (Code == SAMPLE_MONO8 || Code == SAMPLE_STEREO8) {
        return int64_t{static_cast<int8_t>(data[index])} * 65536;
    } else {
        // The sample is copied out by bytes because the data need not be aligned for a 16-bit
        // read.
        int16_t sample;
        std::memcpy(&sample, data + 2 * index, 2);
        if constexpr (Swap) sample = SwapPcm16(sample);
        return int64_t{sample} * 256;
    }
}

// A source at scale 1.0 skips the trip through double, so its values enter the sums unchanged.
template <bool Scaled> int64_t Scale(int64_t value, double scale)
{
    if constexpr (Scaled)
        return DoubleToIntSaturated(static_cast<double>(value) * scale);
    else
        return value;
}

// Adds one source's share of the output frames first to last (exclusive) to the block's sums. The
// offset and the contributed count stay in the source from block to block, so the blocks must come
// in rising order. The template arguments settle format, byte order and scaling before the inner
// loop runs.
template <int Code, bool Swap, bool Scaled>
void AddSource(MixSource &source, int64_t first, int64_t last, int64_t *left, int64_t *right)
{
    constexpr bool stereo = Code == SAMPLE_STEREO8U || Code == SAMPLE_STEREO8 || Code == SAMPLE_STEREO16;
    const auto frames = static_cast<uint64_t>(source.frames);
    // A threshold past the block gives no pass at all. With a threshold of 3000, the block 0 to
    // 2047 adds nothing and the next one starts at sum index 952.
    for (int64_t f = std::max<int64_t>(first, source.threshold); f < last;) {
        if (source.length >= 0 && source.contributed >= source.length) return;
        // Offsets are never negative; one past every index stands for any beyond them.
        const uint64_t at = source.offset < 1.8e19 ? static_cast<uint64_t>(source.offset) : UINT64_MAX;
        // The fraction of the offset is dropped: a source is read at the frame below, without
        // interpolation.
        uint64_t position = at;
        if (position >= frames) {
            // Without a loop the offset no longer moves: the source is silent from here on.
            if (!source.loop) return;
            // Only the index wraps while the offset keeps growing: with 100 frames, an offset of
            // 250.5 reads frame 50.
            position %= frames;
        }
        // At its own rate from a whole frame a source reads frame after frame up to its end,
        // its limit or the block's end: those are summed in one run.
        int64_t run = 1;
        // Below 2 to the 52nd whole numbers are exact in a double, so the comparison reliably
        // tells whether the offset has a fraction. Any other step or offset takes one frame per
        // pass.
        if (source.step == 1.0 && at < (uint64_t{1} << 52) && static_cast<double>(at) == source.offset) {
            run = std::min<int64_t>(last - f, static_cast<int64_t>(frames - position));
            // The difference is at least 1 here, since a used-up length has already returned
            // above.
            if (source.length >= 0) run = std::min(run, source.length - source.contributed);
        }
        const auto index = static_cast<int64_t>(position);
        int64_t *l = left + (f - first), *r = right + (f - first);
        for (int64_t k = 0; k < run; k++) {
            if constexpr (stereo) {
                l[k] += Scale<Scaled>(Value<Code, Swap>(source.data, 2 * (index + k)), source.scale);
                r[k] += Scale<Scaled>(Value<Code, Swap>(source.data, 2 * (index + k) + 1), source.scale);
            } else {
                // A mono value is scaled once and counts on both sides.
                const int64_t value = Scale<Scaled>(Value<Code, Swap>(source.data, index + k), source.scale);
                l[k] += value;
                r[k] += value;
            }
        }
        source.contributed += run;
        source.offset += source.step * static_cast<double>(run);
        f += run;
    }
}

using AddFunction = void (*)(MixSource &, int64_t, int64_t, int64_t *, int64_t *);

template <int Code> AddFunction PickAdd(bool swap, bool scaled)
{
    if (swap) return scaled ? AddSource<Code, true, true> : AddSource<Code, true, false>;
    return scaled ? AddSource<Code, false, true> : AddSource<Code, false, false>;
}

// The choice is made once per source and block, which keeps the tests for format and scale out of
// the per-frame loop. Byte order matters to the 16-bit codes alone. An unknown code gives null,
// and MixFrames then passes over the source.
AddFunction PickAdd(const MixSource &source)
{
    const bool scaled = source.scale != 1.0;
    switch (source.code) {
    case SAMPLE_MONO8U:
        return PickAdd<SAMPLE_MONO8U>(false, scaled);
    case SAMPLE_STEREO8U:
        return PickAdd<SAMPLE_STEREO8U>(false, scaled);
    case SAMPLE_MONO8:
        return PickAdd<SAMPLE_MONO8>(false, scaled);
    case SAMPLE_STEREO8:
        return PickAdd<SAMPLE_STEREO8>(false, scaled);
    case SAMPLE_MONO16:
        return PickAdd<SAMPLE_MONO16>(source.swap, scaled);
    case SAMPLE_STEREO16:
        return PickAdd<SAMPLE_STEREO16>(source.swap, scaled);
    default:
        return nullptr;
    }
}

template <typename T> void Put(uint8_t *out, int64_t index, int64_t value)
{
    const T narrowed = static_cast<T>(value);
    std::memcpy(out + index * static_cast<int64_t>(sizeof(T)), &narrowed, sizeof(T));
}

// Arithmetic shifts of the clipped sums, truncated to the sample width.
void Narrow(const int64_t *left, const int64_t *right, int64_t count, int code, uint8_t *out, int64_t first)
{
    for (int64_t i = 0; i < count; i++) {
        // Clipping waits until every source is in, so a loud source and an opposite one can cancel
        // without distortion.
        const int64_t l = std::clamp(left[i], kMin24, kMax24), r = std::clamp(right[i], kMin24, kMax24);
        const int64_t f = first + i;
        switch (code) {
        case SAMPLE_MONO8U:
            // Shifting by 17 halves the sum of both sides and drops 16 bits. Subtracting 128 wraps
            // in the unsigned byte as adding it would: silence gives -128, stored as 128, and full
            // level gives 127 - 128 = -1, stored as 255.
            Put<uint8_t>(out, f, ((l + r) >> 17) - 128);
            break;
        case SAMPLE_STEREO8U:
            Put<uint8_t>(out, 2 * f, (l >> 16) - 128);
            Put<uint8_t>(out, 2 * f + 1, (r >> 16) - 128);
            break;
        case SAMPLE_MONO8:
            Put<int8_t>(out, f, (l + r) >> 17);
            break;
        case SAMPLE_STEREO8:
            Put<int8_t>(out, 2 * f, l >> 16);
            Put<int8_t>(out, 2 * f + 1, r >> 16);
            break;
        case SAMPLE_MONO16:
            Put<int16_t>(out, f, (l + r) >> 9);
            break;
        default:
            Put<int16_t>(out, 2 * f, l >> 8);
            Put<int16_t>(out, 2 * f + 1, r >> 8);
            break;
        }
    }
}

// A source value as 16 bits.
int32_t Value16(const RenderSource &source, int64_t index)
{
    switch (source.code) {
    case SAMPLE_MONO8U:
    case SAMPLE_STEREO8U:
        return (int32_t{source.data[index]} - 128) * 256;
    case SAMPLE_MONO8:
    case SAMPLE_STEREO8:
        return int32_t{static_cast<int8_t>(source.data[index])} * 256;
    default: {
        int16_t sample;
        std::memcpy(&sample, source.data + 2 * index, 2);
        return source.swap ? SwapPcm16(sample) : sample;
    }
    }
}

void Store(uint8_t *dest, int64_t index, int32_t value, int bits, int isSigned)
{
    if (bits == 16) {
        const auto sample = static_cast<int16_t>(value);
        std::memcpy(dest + 2 * index, &sample, 2);
    } else {
        // The division rounds toward zero, unlike the shifts in Narrow: -255 becomes 0, not -1.
        // Values that came from 8-bit data are multiples of 256 and return exactly.
        dest[index] = static_cast<uint8_t>(value / 256 + (isSigned ? 0 : 128));
    }
}

} // namespace

// The sources are changed: their offsets and contributed counts end where the mix stopped, so a
// further call with the same array reads on from there.
void MixFrames(MixSource *sources, int count, int64_t frames, int code, uint8_t *out)
{
    int64_t left[kBlock], right[kBlock];
    for (int64_t first = 0; first < frames; first += kBlock) {
        const int64_t last = std::min(frames, first + kBlock);
        std::fill_n(left, last - first, 0);
        std::fill_n(right, last - first, 0);
        for (int i = 0; i < count; i++) {
            MixSource &source = sources[i];
            // A source without frames must not reach AddSource, whose loop wrap divides by the
            // frame count.
            if (source.frames <= 0) continue;
            if (AddFunction function = PickAdd(source)) function(source, first, last, left, right);
        }
        Narrow(left, right, last - first, code, out, first);
    }
}

ErrorCode RenderFrames(const RenderSource &source, RenderOptions options, uint8_t *dest, int bits,
                       int isSigned, int channels, int64_t n)
{
    if (options.offset < 0 || options.start < 0 || options.end < 0) return ERR_SMPRANGE;
    // An end of 0 is exempt because it stands for the source's end, which the next line puts in.
    if (options.end != 0 && options.start >= options.end) return ERR_SMPRANGE;
    const int64_t end = options.end == 0 ? source.frames : options.end;
    if (end > source.frames) return ERR_SMPRANGE;
    // An end of 0 with a start at or past the last frame leaves nothing to copy or wrap.
    const int64_t span = end - options.start;
    if (span <= 0) return ERR_SMPRANGE;
    const bool stereo = SampleFormatChannels(source.code) == 2;
    int64_t offset = options.offset;
    for (int64_t i = 0; i < n; i++) {
        int32_t left = 0, right = 0; // silence: stored as 128 in unsigned bytes
        // This wraps a starting offset beyond the span as well as one that ran to its end: with a
        // span of 100, offset 250 becomes 50. Without loop the offset stays past the span and the
        // rest is silence.
        if (offset >= span && options.loop) offset %= span;
        if (offset < span) {
            const int64_t frame = options.start + offset++;
            left = Value16(source, stereo ? 2 * frame : frame);
            right = stereo ? Value16(source, 2 * frame + 1) : left;
        }
        if (channels == 2) {
            Store(dest, 2 * i, left, bits, isSigned);
            Store(dest, 2 * i + 1, right, bits, isSigned);
        } else {
            // A stereo source written to one channel keeps its left side; the right one is
            // dropped, not mixed in.
            Store(dest, i, left, bits, isSigned);
        }
    }
    return 0;
}

// The target is only read; the new block is handed to the caller, and the bytes of the gap are not
// filled here. With 10 frames of 4 bytes, position 3 and count 2, 12 bytes are copied to the
// front, 8 are left open and 28 follow from byte 20.
uint8_t *SpliceSampleGap(const SampleBuffer *target, int64_t position, int64_t count)
{
    const int64_t bytesPerFrame = target->format.bytesPerFrame;
    position = std::clamp<int64_t>(position, 0, target->frames);
    const int64_t before = position * bytesPerFrame, after = (target->frames - position) * bytesPerFrame;
    const int64_t total = (target->frames + count) * bytesPerFrame;
    // An empty result still asks for one byte, so that null can only mean that memory ran out.
    auto *data = static_cast<uint8_t *>(MemAlloc(static_cast<size_t>(total ? total : 1), 0));
    if (!data) return nullptr;
    if (before) std::memcpy(data, target->data, static_cast<size_t>(before));
    if (after)
        std::memcpy(data + before + count * bytesPerFrame, target->data + before, static_cast<size_t>(after));
    return data;
}
