// The mixer core: per channel a converter that steps through the sample by a 32.32 phase,
// interpolating linearly, and adds it into the output with the channel's gains; then the
// loop and end events of what it played. Runs on the render thread: nothing here allocates,
// blocks or takes a lock.
#include "media/audio/audio_mixer.h"

#include "common/cpu_features.h"
#include "gfx/kernels/kernel_dispatch.h"
#include "media/audio/music_channels.h"
#include "media/audio/video_channels.h"
#include "media/media.h"
#include "media/sound/pcm.h"
#include "platform/app.h"
#include "platform/audio_output.h"
#include "platform/time_console.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
// GCC 12's AVX-512 intrinsics read an undefined vector on purpose and warn about it.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

AudioMixerState Mixer = {nullptr, 0, 48000};

float VolumeGain(int volume)
{
    if (volume <= 0) return 0.0f;
    if (volume >= 64) return 1.0f;
    return static_cast<float>(std::cbrt(volume / 64.0));
}

void PanGains(int panning, float *left, float *right)
{
    // The mixer's pan value: exactly 0.5 for 128, else pan / 255.
    const double pan = panning <= 0 ? 0.0 : panning >= 255 ? 1.0 : panning == 128 ? 0.5 : panning / 255.0;
    *left = static_cast<float>(pan <= 0.5 ? 1.0 : 2.0 * (1.0 - pan));
    *right = static_cast<float>(pan >= 0.5 ? 1.0 : 2.0 * pan);
}

namespace
{

constexpr float kScale8 = 1.0f / 128.0f, kScale16 = 1.0f / 32768.0f;

template <int Code>
constexpr float kUnit = Code == SAMPLE_MONO16 || Code == SAMPLE_STEREO16 ? kScale16 : kScale8;

// One frame's left and right value of a sample format, in the format's own units: the
// mixer scales them to -1..1 together with the gains.
template <int Code, bool Swap> struct Frames {
    static constexpr int kChannels =
        (Code == SAMPLE_STEREO8U || Code == SAMPLE_STEREO8 || Code == SAMPLE_STEREO16) ? 2 : 1;
    static inline float Value(const uint8_t *data, int64_t index)
    {
        if constexpr (Code == SAMPLE_MONO16 || Code == SAMPLE_STEREO16) {
            int16_t v;
            std::memcpy(&v, data + 2 * index, 2);
            if constexpr (Swap) v = SwapPcm16(v);
            return v;
        } else if constexpr (Code == SAMPLE_MONO8U || Code == SAMPLE_STEREO8U) {
            return static_cast<float>(static_cast<int>(data[index]) - 128);
        } else {
            return static_cast<int8_t>(data[index]);
        }
    }
    static inline void Get(const uint8_t *data, int64_t frame, float *left, float *right)
    {
        if constexpr (kChannels == 2) {
            *left = Value(data, 2 * frame);
            *right = Value(data, 2 * frame + 1);
        } else {
            *left = *right = Value(data, frame);
        }
    }
};

#if defined(__x86_64__)
// The byte at shift of each lane's word as a sample value.
template <bool Unsigned> __attribute__((target("avx2"))) inline __m256i ByteAt(__m256i word, int shift)
{
    if constexpr (Unsigned)
        return _mm256_sub_epi32(_mm256_and_si256(_mm256_srli_epi32(word, shift), _mm256_set1_epi32(0xff)),
                                _mm256_set1_epi32(128));
    else
        return _mm256_srai_epi32(_mm256_slli_epi32(word, 24 - shift), 24);
}

// Eight frames of a format from source frame at on, one 32-bit lane each: a 16-bit stereo
// lane holds left | right << 16, an 8-bit stereo lane left | right << 8, a mono lane the value.
template <int Code, bool Swap> __attribute__((target("avx2"))) inline __m256i LoadEight(const uint8_t *at)
{
    if constexpr (Code == SAMPLE_STEREO16) {
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at));
        if constexpr (!Swap) return w;
        return _mm256_shuffle_epi8(w, _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14,
                                                       1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14));
    } else if constexpr (Code == SAMPLE_MONO16) {
        __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
        if constexpr (Swap)
            w = _mm_shuffle_epi8(w, _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14));
        return _mm256_cvtepi16_epi32(w);
    } else if constexpr (Code == SAMPLE_STEREO8 || Code == SAMPLE_STEREO8U) {
        return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(at)));
    } else if constexpr (Code == SAMPLE_MONO8) {
        return _mm256_cvtepi8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(at)));
    } else {
        return _mm256_sub_epi32(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(at))),
                                _mm256_set1_epi32(128));
    }
}

// Left and right values of lanes made by LoadEight.
template <int Code>
__attribute__((target("avx2"))) inline void Split(__m256i w, __m256i *left, __m256i *right)
{
    if constexpr (Code == SAMPLE_STEREO16) {
        *left = _mm256_srai_epi32(_mm256_slli_epi32(w, 16), 16);
        *right = _mm256_srai_epi32(w, 16);
    } else if constexpr (Code == SAMPLE_STEREO8 || Code == SAMPLE_STEREO8U) {
        *left = ByteAt<Code == SAMPLE_STEREO8U>(w, 0);
        *right = ByteAt<Code == SAMPLE_STEREO8U>(w, 8);
    } else {
        *left = *right = w;
    }
}

// Each lane's frame of the sixteen from at on (eight when not wide).
template <int Code, bool Swap, bool Wide>
__attribute__((target("avx2"))) inline __m256i PickFrames(const uint8_t *at, int frameBytes, __m256i lane)
{
    const __m256i near = _mm256_permutevar8x32_epi32(LoadEight<Code, Swap>(at), lane);
    if constexpr (!Wide) return near;
    const __m256i far = _mm256_permutevar8x32_epi32(LoadEight<Code, Swap>(at + 8 * frameBytes), lane);
    return _mm256_blendv_epi8(near, far, _mm256_cmpgt_epi32(lane, _mm256_set1_epi32(7)));
}

// The 512-bit rows also shuffle bytes, which needs the byte and word instructions.
bool MixerUsesAvx512()
{
    static const bool bw = CpuHasAvx512BW();
    return bw && KernelsUseAvx512();
}

// Eight output frames at a time at the device's own rate: no interpolation.
template <int Code, bool Swap>
__attribute__((target("avx2"))) uint64_t CopyBlocksAvx2(float *out, uint64_t frames, const uint8_t *from,
                                                        float gainLeft, float gainRight)
{
    constexpr int kFrameBytes =
        Frames<Code, Swap>::kChannels * (Code == SAMPLE_MONO16 || Code == SAMPLE_STEREO16 ? 2 : 1);
    const __m256 gl = _mm256_set1_ps(gainLeft), gr = _mm256_set1_ps(gainRight);
    uint64_t k = 0;
    for (; k + 8 <= frames; k += 8) {
        __m256i l, r;
        Split<Code>(LoadEight<Code, Swap>(from + k * kFrameBytes), &l, &r);
        const __m256 left = _mm256_mul_ps(_mm256_cvtepi32_ps(l), gl),
                     right = _mm256_mul_ps(_mm256_cvtepi32_ps(r), gr);
        const __m256 lo = _mm256_unpacklo_ps(left, right), hi = _mm256_unpackhi_ps(left, right);
        float *o = out + 2 * k;
        _mm256_storeu_ps(o, _mm256_add_ps(_mm256_loadu_ps(o), _mm256_permute2f128_ps(lo, hi, 0x20)));
        _mm256_storeu_ps(o + 8, _mm256_add_ps(_mm256_loadu_ps(o + 8), _mm256_permute2f128_ps(lo, hi, 0x31)));
    }
    return k;
}

// Eight output frames at a time for a step of at most one source frame (two when wide), with
// the portable loop's arithmetic in the same order, so that both give the same bits (no fused
// multiply-add here). A block's sources lie within nine frames (seventeen), so each lane picks
// its frame and the next from windows of eight. Covers at most frames output frames, in blocks
// of eight, whose frames up to eight (sixteen) past their source lie in the data; returns the
// frames written, and acc becomes the phase of the next one (source frames from base). The
// source is fetched ahead: many channels read more streams than the processor follows.
template <int Code, bool Swap, bool Wide>
__attribute__((target("avx2"))) uint64_t MixBlocksAvx2(float *out, uint64_t frames, const uint8_t *base,
                                                       uint64_t &acc, uint64_t step, float gainLeft,
                                                       float gainRight)
{
    constexpr bool kStereo = Frames<Code, Swap>::kChannels == 2;
    constexpr int kFrameBytes =
        Frames<Code, Swap>::kChannels * (Code == SAMPLE_MONO16 || Code == SAMPLE_STEREO16 ? 2 : 1);
    // Each lane's offset from the block's first phase: j x step, split into whole frames and
    // the fraction.
    alignas(32) uint32_t whole[8], part[8];
    for (int j = 0; j < 8; j++) {
        const uint64_t a = static_cast<uint64_t>(j) * step;
        whole[j] = static_cast<uint32_t>(a >> 32);
        part[j] = static_cast<uint32_t>(a);
    }
    const __m256i laneWhole = _mm256_load_si256(reinterpret_cast<const __m256i *>(whole));
    const __m256i lanePart = _mm256_load_si256(reinterpret_cast<const __m256i *>(part));
    const __m256i sign = _mm256_set1_epi32(INT32_MIN);
    const __m256 toUnit = _mm256_set1_ps(1.0f / 16777216.0f);
    const __m256 gl = _mm256_set1_ps(gainLeft), gr = _mm256_set1_ps(gainRight);
    uint64_t k = 0;
    for (; k + 8 <= frames; k += 8, acc += 8 * step) {
        const uint8_t *from = base + (acc >> 32) * kFrameBytes;
        _mm_prefetch(reinterpret_cast<const char *>(from) + 1024, _MM_HINT_T0);
        const __m256i fraction =
            _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(acc))), lanePart);
        // A lane whose fraction wrapped is one frame further on.
        const __m256i wrapped =
            _mm256_cmpgt_epi32(_mm256_xor_si256(lanePart, sign), _mm256_xor_si256(fraction, sign));
        const __m256i lane = _mm256_sub_epi32(laneWhole, wrapped);
        const __m256i w0 = PickFrames<Code, Swap, Wide>(from, kFrameBytes, lane);
        const __m256i w1 = PickFrames<Code, Swap, Wide>(from + kFrameBytes, kFrameBytes, lane);
        __m256i l0, r0, l1, r1;
        Split<Code>(w0, &l0, &r0);
        Split<Code>(w1, &l1, &r1);
        const __m256 t = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(fraction, 8)), toUnit);
        const __m256 fl0 = _mm256_cvtepi32_ps(l0);
        const __m256 fl1 = _mm256_cvtepi32_ps(l1);
        const __m256 left = _mm256_mul_ps(_mm256_add_ps(fl0, _mm256_mul_ps(_mm256_sub_ps(fl1, fl0), t)), gl);
        __m256 right;
        if constexpr (kStereo) {
            const __m256 fr0 = _mm256_cvtepi32_ps(r0);
            const __m256 fr1 = _mm256_cvtepi32_ps(r1);
            right = _mm256_mul_ps(_mm256_add_ps(fr0, _mm256_mul_ps(_mm256_sub_ps(fr1, fr0), t)), gr);
        } else {
            right = _mm256_mul_ps(_mm256_add_ps(fl0, _mm256_mul_ps(_mm256_sub_ps(fl1, fl0), t)), gr);
        }
        // Interleave left and right into frames 0-3 and 4-7.
        const __m256 lo = _mm256_unpacklo_ps(left, right), hi = _mm256_unpackhi_ps(left, right);
        float *o = out + 2 * k;
        _mm256_storeu_ps(o, _mm256_add_ps(_mm256_loadu_ps(o), _mm256_permute2f128_ps(lo, hi, 0x20)));
        _mm256_storeu_ps(o + 8, _mm256_add_ps(_mm256_loadu_ps(o + 8), _mm256_permute2f128_ps(lo, hi, 0x31)));
    }
    return k;
}

// Sixteen frames of a format from at on, one 32-bit lane each, as LoadEight makes them.
template <int Code, bool Swap>
__attribute__((target("avx512f,avx512bw"))) inline __m512i LoadSixteen(const uint8_t *at)
{
    if constexpr (Code == SAMPLE_STEREO16) {
        const __m512i w = _mm512_loadu_si512(at);
        if constexpr (!Swap) return w;
        return _mm512_shuffle_epi8(
            w, _mm512_broadcast_i32x4(_mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14)));
    } else if constexpr (Code == SAMPLE_MONO16) {
        __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at));
        if constexpr (Swap)
            w = _mm256_shuffle_epi8(w,
                                    _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1,
                                                     0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14));
        return _mm512_cvtepi16_epi32(w);
    } else if constexpr (Code == SAMPLE_STEREO8 || Code == SAMPLE_STEREO8U) {
        return _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(at)));
    } else if constexpr (Code == SAMPLE_MONO8) {
        return _mm512_cvtepi8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(at)));
    } else {
        return _mm512_sub_epi32(_mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(at))),
                                _mm512_set1_epi32(128));
    }
}

template <int Code>
__attribute__((target("avx512f,avx512bw"))) inline void Split16(__m512i w, __m512i *left, __m512i *right)
{
    if constexpr (Code == SAMPLE_STEREO16) {
        *left = _mm512_srai_epi32(_mm512_slli_epi32(w, 16), 16);
        *right = _mm512_srai_epi32(w, 16);
    } else if constexpr (Code == SAMPLE_STEREO8) {
        *left = _mm512_srai_epi32(_mm512_slli_epi32(w, 24), 24);
        *right = _mm512_srai_epi32(_mm512_slli_epi32(w, 16), 24);
    } else if constexpr (Code == SAMPLE_STEREO8U) {
        const __m512i byte = _mm512_set1_epi32(0xff), bias = _mm512_set1_epi32(128);
        *left = _mm512_sub_epi32(_mm512_and_si512(w, byte), bias);
        *right = _mm512_sub_epi32(_mm512_and_si512(_mm512_srli_epi32(w, 8), byte), bias);
    } else {
        *left = *right = w;
    }
}

// MixBlocksAvx2 sixteen frames at a time.
template <int Code, bool Swap, bool Wide>
__attribute__((target("avx512f,avx512bw"))) uint64_t
MixBlocksAvx512(float *out, uint64_t frames, const uint8_t *base, uint64_t &acc, uint64_t step,
                float gainLeft, float gainRight)
{
    constexpr bool kStereo = Frames<Code, Swap>::kChannels == 2;
    constexpr int kFrameBytes =
        Frames<Code, Swap>::kChannels * (Code == SAMPLE_MONO16 || Code == SAMPLE_STEREO16 ? 2 : 1);
    alignas(64) uint32_t whole[16], part[16];
    for (int j = 0; j < 16; j++) {
        const uint64_t a = static_cast<uint64_t>(j) * step;
        whole[j] = static_cast<uint32_t>(a >> 32);
        part[j] = static_cast<uint32_t>(a);
    }
    const __m512i laneWhole = _mm512_load_si512(whole), lanePart = _mm512_load_si512(part);
    const __m512i one = _mm512_set1_epi32(1);
    const __m512 toUnit = _mm512_set1_ps(1.0f / 16777216.0f);
    const __m512 gl = _mm512_set1_ps(gainLeft), gr = _mm512_set1_ps(gainRight);
    const __m512i firstHalf = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    const __m512i secondHalf =
        _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    uint64_t k = 0;
    for (; k + 16 <= frames; k += 16, acc += 16 * step) {
        const uint8_t *from = base + (acc >> 32) * kFrameBytes;
        _mm_prefetch(reinterpret_cast<const char *>(from) + 1024, _MM_HINT_T0);
        const __m512i fraction =
            _mm512_add_epi32(_mm512_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(acc))), lanePart);
        const __mmask16 wrapped = _mm512_cmplt_epu32_mask(fraction, lanePart);
        const __m512i lane = _mm512_mask_add_epi32(laneWhole, wrapped, laneWhole, one);
        __m512i w0, w1;
        if constexpr (Wide) {
            w0 = _mm512_permutex2var_epi32(LoadSixteen<Code, Swap>(from), lane,
                                           LoadSixteen<Code, Swap>(from + 16 * kFrameBytes));
            w1 = _mm512_permutex2var_epi32(LoadSixteen<Code, Swap>(from + kFrameBytes), lane,
                                           LoadSixteen<Code, Swap>(from + 17 * kFrameBytes));
        } else {
            w0 = _mm512_permutexvar_epi32(lane, LoadSixteen<Code, Swap>(from));
            w1 = _mm512_permutexvar_epi32(lane, LoadSixteen<Code, Swap>(from + kFrameBytes));
        }
        __m512i l0, r0, l1, r1;
        Split16<Code>(w0, &l0, &r0);
        Split16<Code>(w1, &l1, &r1);
        const __m512 t = _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_srli_epi32(fraction, 8)), toUnit);
        const __m512 fl0 = _mm512_cvtepi32_ps(l0), fl1 = _mm512_cvtepi32_ps(l1);
        const __m512 left = _mm512_mul_ps(_mm512_add_ps(fl0, _mm512_mul_ps(_mm512_sub_ps(fl1, fl0), t)), gl);
        __m512 right;
        if constexpr (kStereo) {
            const __m512 fr0 = _mm512_cvtepi32_ps(r0), fr1 = _mm512_cvtepi32_ps(r1);
            right = _mm512_mul_ps(_mm512_add_ps(fr0, _mm512_mul_ps(_mm512_sub_ps(fr1, fr0), t)), gr);
        } else {
            right = _mm512_mul_ps(_mm512_add_ps(fl0, _mm512_mul_ps(_mm512_sub_ps(fl1, fl0), t)), gr);
        }
        float *o = out + 2 * k;
        _mm512_storeu_ps(o,
                         _mm512_add_ps(_mm512_loadu_ps(o), _mm512_permutex2var_ps(left, firstHalf, right)));
        _mm512_storeu_ps(
            o + 16, _mm512_add_ps(_mm512_loadu_ps(o + 16), _mm512_permutex2var_ps(left, secondHalf, right)));
    }
    return k;
}
#endif

// Adds up to frames output frames of the source frames [position, end) into out; returns the
// frames written. position and phase advance.
template <int Code, bool Swap>
int MixRun(float *out, int frames, const uint8_t *data, int64_t &position, uint32_t &phase, int64_t end,
           uint64_t step, float gainLeft, float gainRight)
{
    using F = Frames<Code, Swap>;
    gainLeft *= kUnit<Code>;
    gainRight *= kUnit<Code>;
    constexpr int64_t kFrameBytes = F::kChannels * (Code == SAMPLE_MONO16 || Code == SAMPLE_STEREO16 ? 2 : 1);
    int written = 0;
    uint64_t at = phase;
    int64_t pos = position;
    if (pos + 1 < end) {
        // Output frames whose source and successor both lie inside the run, counted ahead so
        // that the loop needs no test; the count stays within what frames can reach.
        const uint64_t reach = static_cast<uint64_t>(std::min<unsigned __int128>(
            (static_cast<unsigned __int128>(frames) * step >> 32) + 2, uint64_t{1} << 31));
        const uint64_t room = std::min(static_cast<uint64_t>(end - 1 - pos), reach);
        const uint64_t safe =
            std::min<uint64_t>(static_cast<uint64_t>(frames), ((room << 32) - at + step - 1) / step);
        const uint8_t *base = data;
        uint64_t k = 0, acc = at;
#if defined(__x86_64__)
        const uint8_t *from = base + pos * kFrameBytes;
        if (!KernelsUseAvx2()) {
        } else if (step == uint64_t{1} << 32 && at == 0) {
            k = CopyBlocksAvx2<Code, Swap>(out, safe, from, gainLeft, gainRight);
        } else if (step <= uint64_t{2} << 32) {
            // Blocks whose windows reach eight (sixteen) frames past their first source frame.
            const bool wide = step > uint64_t{1} << 32;
            const int64_t ahead = (wide ? 16 : 8) * (MixerUsesAvx512() ? 2 : 1);
            if (pos + ahead < end) {
                const uint64_t vecRoom = std::min(static_cast<uint64_t>(end - ahead - pos), reach);
                const uint64_t vecSafe = std::min<uint64_t>(safe, ((vecRoom << 32) - at + step - 1) / step);
                if (MixerUsesAvx512())
                    k = wide ? MixBlocksAvx512<Code, Swap, true>(out, vecSafe, from, acc, step, gainLeft,
                                                                 gainRight)
                             : MixBlocksAvx512<Code, Swap, false>(out, vecSafe, from, acc, step, gainLeft,
                                                                  gainRight);
                k += wide ? MixBlocksAvx2<Code, Swap, true>(out + 2 * k, vecSafe - k, from, acc, step,
                                                            gainLeft, gainRight)
                          : MixBlocksAvx2<Code, Swap, false>(out + 2 * k, vecSafe - k, from, acc, step,
                                                             gainLeft, gainRight);
            }
        }
#endif
        if (step == uint64_t{1} << 32 && at == 0) {
            // The device's own rate: no interpolation.
            for (; k < safe; k++) {
                float l, r;
                F::Get(base, pos + static_cast<int64_t>(k), &l, &r);
                out[2 * k] += l * gainLeft;
                out[2 * k + 1] += r * gainRight;
            }
        } else {
            for (; k < safe; k++, acc += step) {
                const int64_t i = pos + static_cast<int64_t>(acc >> 32);
                // The fraction's top 24 bits, which a float holds exactly.
                const float t = static_cast<float>(static_cast<uint32_t>(acc) >> 8) * (1.0f / 16777216.0f);
                float l0, r0, l1, r1;
                F::Get(base, i, &l0, &r0);
                F::Get(base, i + 1, &l1, &r1);
                out[2 * k] += (l0 + (l1 - l0) * t) * gainLeft;
                out[2 * k + 1] += (r0 + (r1 - r0) * t) * gainRight;
            }
        }
        const uint64_t advanced = at + safe * step;
        pos += static_cast<int64_t>(advanced >> 32);
        at = advanced & 0xffffffffu;
        written = static_cast<int>(safe);
    }
    // The run's last frame holds: nothing follows it to interpolate towards.
    while (written < frames && pos < end) {
        float l0, r0;
        F::Get(data, pos, &l0, &r0);
        out[2 * written] += l0 * gainLeft;
        out[2 * written + 1] += r0 * gainRight;
        written++;
        at += step;
        pos += static_cast<int64_t>(at >> 32);
        at &= 0xffffffffu;
    }
    position = pos;
    phase = static_cast<uint32_t>(at);
    return written;
}

} // namespace

MixRunFn MixRunFor(int code, const PcmFormat &format)
{
    const bool swap = PcmNeedsSwap(format);
    switch (code) {
    case SAMPLE_MONO8U:
        return MixRun<SAMPLE_MONO8U, false>;
    case SAMPLE_STEREO8U:
        return MixRun<SAMPLE_STEREO8U, false>;
    case SAMPLE_MONO8:
        return MixRun<SAMPLE_MONO8, false>;
    case SAMPLE_STEREO8:
        return MixRun<SAMPLE_STEREO8, false>;
    case SAMPLE_MONO16:
        return swap ? MixRun<SAMPLE_MONO16, true> : MixRun<SAMPLE_MONO16, false>;
    case SAMPLE_STEREO16:
        return swap ? MixRun<SAMPLE_STEREO16, true> : MixRun<SAMPLE_STEREO16, false>;
    default:
        return nullptr;
    }
}

int64_t MixerNowMicros()
{
    OsTime now;
    OsGetTime(&now);
    return int64_t{now.seconds} * 1000000 + now.microseconds;
}

uint64_t BeginChannelRender(AudioChannel *c, int rate, float *left, float *right)
{
    if (Load(c->firstRender)) {
        Store(c->firstRender, 0);
        Store(c->startMicros, MixerNowMicros());
    }
    PanGains(Load(c->panning), left, right);
    const float gain = VolumeGain(Load(c->volume));
    *left *= gain;
    *right *= gain;
    return (static_cast<uint64_t>(rate) << 32) / static_cast<uint64_t>(Mixer.deviceRate);
}

namespace
{

constexpr int32_t kMaxWaitingLoops = 64;

void MixSampleChannel(AudioChannel *c, float *out, int frames)
{
    const SampleBuffer *buffer = c->sample;
    MixRunFn run = buffer ? MixRunFor(buffer->code, buffer->format) : nullptr;
    if (!run || c->rate <= 0 || Mixer.deviceRate <= 0) {
        c->finished = 1;
        return;
    }
    float left, right;
    const uint64_t step = BeginChannelRender(c, c->rate, &left, &right);
    int done = 0;
    while (done < frames) {
        const int64_t pass = c->pass;
        const bool last = IsFinalSamplePass(pass, c->playLimit, buffer->frames);
        const int64_t end = last ? c->lastPassFrames : buffer->frames;
        if (c->framePosition >= end) {
            if (last) {
                c->finished = 1;
                return;
            }
            // The next pass starts where this one ran over.
            c->framePosition -= end;
            Store(c->pass, pass + 1);
            // One loop event is taken per period: a sample that repeats faster keeps only the
            // latest waiting, so that its events stay near the pass it plays.
            if (c->looped < kMaxWaitingLoops) c->looped++;
            continue;
        }
        done += run(out + 2 * done, frames - done, buffer->data, c->framePosition, c->phase, end, step, left,
                    right);
    }
}

// Records an event of the pass with the channel's values: 1, or 0 while the slot still holds
// one that the main thread has not taken.
int RecordEvent(AudioChannel *c, int kind, int64_t pass)
{
    if (Load(c->pendingEvent) != -1) return 0;
    c->eventValues[0] = c->passMilliseconds;
    c->eventValues[1] = pass;
    c->eventValues[2] = c->lastPassMilliseconds;
    Store(c->pendingEvent, kind);
    return 1;
}

} // namespace

void Render(float *out, int frames)
{
    std::memset(out, 0, sizeof(float) * 2 * static_cast<size_t>(frames));
    int wake = 0, ended = 0;
    for (int i = 0; i < Mixer.count; i++) {
        AudioChannel *c = &Mixer.channels[i];
        const int32_t kind = Load(c->kind);
        if (kind == CHANNEL_STREAM) {
            if (!c->finished) MixStreamChannel(c, out, frames);
            if (c->finished) {
                if (GetSoundEventFlag("onmusicend") && !RecordEvent(c, 7, Load(c->decoder->pass))) continue;
                c->previousKind = CHANNEL_STREAM;
                Store(c->kind, static_cast<int32_t>(CHANNEL_FINISHED));
                ended = 1;
            }
            continue;
        }
        if (kind == CHANNEL_MODULE) MixModuleChannel(c, out, frames);
        if (kind == CHANNEL_VIDEO) MixVideoChannel(c, out, frames);
        if (kind != CHANNEL_SAMPLE) continue;
        if (!c->finished) MixSampleChannel(c, out, frames);
        // Loops and the end wait in order while the slot is taken, so that none is lost.
        if (c->looped) {
            if (!GetSoundEventFlag("onsampleloop")) {
                c->looped = 0;
            } else if (RecordEvent(c, 6, c->pass - c->looped + 1)) {
                c->looped--;
                wake = 1;
            }
        }
        if (c->finished && !c->looped) {
            if (GetSoundEventFlag("onsampleend") && !RecordEvent(c, 5, c->pass)) continue;
            c->previousKind = CHANNEL_SAMPLE;
            Store(c->kind, static_cast<int32_t>(CHANNEL_FINISHED));
            ended = 1;
        }
    }
    // An end is taken in by the main thread whether or not a handler listens: the state of
    // what ended must not wait for some later event.
    if (ended)
        OsRequestAudioService();
    else if (wake)
        OsPostWakeEvent();
}
