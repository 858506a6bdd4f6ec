// The mixer core: per channel a converter that steps through the sample by a 32.32 phase,
// interpolating linearly, and adds it into the output with the channel's gains; then the
// loop and end events of what it played. Runs on the render thread: nothing here allocates,
// blocks or takes a lock.
#include "media/audio/audio_mixer.h"

#include "media/audio/music_channels.h"
#include "media/media.h"
#include "media/sound/pcm.h"
#include "platform/os.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

// One frame's left and right value of a sample format.
template <int Code, bool Swap> struct Frames {
    static constexpr int kChannels =
        (Code == SAMPLE_STEREO8U || Code == SAMPLE_STEREO8 || Code == SAMPLE_STEREO16) ? 2 : 1;
    static inline float Value(const uint8_t *data, int64_t index)
    {
        if constexpr (Code == SAMPLE_MONO16 || Code == SAMPLE_STEREO16) {
            int16_t v;
            std::memcpy(&v, data + 2 * index, 2);
            if constexpr (Swap) v = SwapPcm16(v);
            return v * kScale16;
        } else if constexpr (Code == SAMPLE_MONO8U || Code == SAMPLE_STEREO8U) {
            return (static_cast<int>(data[index]) - 128) * kScale8;
        } else {
            return static_cast<int8_t>(data[index]) * kScale8;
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

// Adds up to frames output frames of the source frames [position, end) into out; returns the
// frames written. position and phase advance.
template <int Code, bool Swap>
int MixRun(float *out, int frames, const uint8_t *data, int64_t &position, uint32_t &phase, int64_t end,
           uint64_t step, float gainLeft, float gainRight)
{
    using F = Frames<Code, Swap>;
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
        if (step == uint64_t{1} << 32 && at == 0) {
            // The device's own rate: no interpolation.
            for (uint64_t k = 0; k < safe; k++) {
                float l, r;
                F::Get(base, pos + static_cast<int64_t>(k), &l, &r);
                out[2 * k] += l * gainLeft;
                out[2 * k + 1] += r * gainRight;
            }
        } else {
            uint64_t acc = at;
            for (uint64_t k = 0; k < safe; k++, acc += step) {
                const int64_t i = pos + static_cast<int64_t>(acc >> 32);
                const float t = static_cast<float>(acc & 0xffffffffu) * (1.0f / 4294967296.0f);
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
        const int64_t end = pass >= c->playLimit ? c->lastPassFrames : buffer->frames;
        if (c->framePosition >= end) {
            if (pass >= c->playLimit) {
                c->finished = 1;
                return;
            }
            // The next pass starts where this one ran over.
            c->framePosition -= end;
            Store(c->pass, pass + 1);
            c->looped++;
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
    int wake = 0;
    for (int i = 0; i < Mixer.count; i++) {
        AudioChannel *c = &Mixer.channels[i];
        const int32_t kind = Load(c->kind);
        if (kind == CHANNEL_STREAM) {
            if (!c->finished) MixStreamChannel(c, out, frames);
            if (c->finished) {
                if (GetSoundEventFlag("onmusicend") && !RecordEvent(c, 7, Load(c->decoder->pass))) continue;
                wake = wake || GetSoundEventFlag("onmusicend");
                c->previousKind = CHANNEL_STREAM;
                Store(c->kind, static_cast<int32_t>(CHANNEL_FINISHED));
            }
            continue;
        }
        if (kind == CHANNEL_MODULE) MixModuleChannel(c, out, frames);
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
            if (GetSoundEventFlag("onsampleend")) {
                if (!RecordEvent(c, 5, c->pass)) continue;
                wake = 1;
            }
            c->previousKind = CHANNEL_SAMPLE;
            Store(c->kind, static_cast<int32_t>(CHANNEL_FINISHED));
        }
    }
    if (wake) OsPostWakeEvent();
}
