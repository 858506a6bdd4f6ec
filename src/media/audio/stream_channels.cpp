// Stream channels: a sound stream played from a double buffer of two one-second halves, a
// decoder thread per stream that refills the half the render side has released (none when
// the whole stream fits into the first), passes joined inside a half, and the stop that
// works out where the stream had got to.
#include "common/error_codes.h"
#include "common/memory.h"
#include "media/audio/adapter_channels.h"
#include "media/audio/audio_engine.h"
#include "media/audio/audio_mixer.h"
#include "media/sound/sound_stream.h"
#include "platform/threads.h"
#include "platform/time_console.h"

#include <condition_variable>
#include <cstring>
#include <mutex>

namespace
{

// What the decoder thread owns besides the halves; the channel record may be cleared while
// it runs, so it never looks there.
struct DecoderSync {
    std::mutex mutex; // guards refill and quit only
    std::condition_variable condition;
    bool refill = false, quit = false;
    OsSystemThread *thread = nullptr;
    SoundStream *stream = nullptr;
    StreamDecoder *decoder = nullptr;
    int64_t playLimit = 1;
    bool ended = false;
};

DecoderSync *SyncOf(const StreamDecoder *d)
{
    return static_cast<DecoderSync *>(d->sync);
}

// Fills the half from the stream, joining the next pass when one follows: 0 once the stream
// has ended and nothing more comes.
int FillHalf(DecoderSync *s, int half)
{
    StreamDecoder *d = s->decoder;
    if (s->ended) return 0;
    const int bytesPerFrame = s->stream->format.bytesPerFrame;
    uint8_t *dest = d->halves + half * d->halfFrames * bytesPerFrame;
    int64_t total = ReadSoundFrames(s->stream, dest, d->halfFrames, nullptr);
    while (total < d->halfFrames && Load(d->pass) < s->playLimit) {
        Store(d->pass, Load(d->pass) + 1);
        SeekSoundStream(s->stream, 0);
        const int64_t more =
            ReadSoundFrames(s->stream, dest + total * bytesPerFrame, d->halfFrames - total, nullptr);
        if (more <= 0) break;
        total += more;
    }
    d->frames[half] = total;
    d->final[half] = total < d->halfFrames;
    s->ended = d->final[half] != 0;
    Store(d->ready[half], 1);
    return 1;
}

void *DecoderThread(void *argument)
{
    auto *s = static_cast<DecoderSync *>(argument);
    StreamDecoder *d = s->decoder;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(s->mutex);
            s->condition.wait(lock, [s] { return s->refill || s->quit; });
            if (s->quit) return nullptr;
            s->refill = false;
        }
        while (!Load(d->ready[d->decoderHalf]) && FillHalf(s, d->decoderHalf))
            d->decoderHalf ^= 1;
    }
}

// Render side: wakes the decoder without waiting; 0 when its mutex was busy.
int WakeStreamDecoder(StreamDecoder *d)
{
    DecoderSync *s = SyncOf(d);
    if (!s->mutex.try_lock()) return 0;
    s->refill = true;
    s->mutex.unlock();
    s->condition.notify_one();
    return 1;
}

} // namespace

void ReleaseStreamDecoder(StreamDecoder *d)
{
    if (!d) return;
    if (DecoderSync *s = SyncOf(d)) {
        if (s->thread) {
            {
                std::lock_guard<std::mutex> lock(s->mutex);
                s->quit = true;
            }
            s->condition.notify_one();
            OsJoinThread(s->thread);
        }
        delete s;
    }
    MemFree(d->halves);
    MemFree(d);
}

namespace
{

int64_t TimeMilliseconds(const OsTime &time)
{
    return int64_t{time.seconds} * 1000 + time.microseconds / 1000;
}

} // namespace

void MixStreamChannel(AudioChannel *c, float *out, int frames)
{
    StreamDecoder *d = c->decoder;
    const SoundStream *stream = c->stream;
    MixRunFn run = MixRunFor(stream->code, stream->format);
    if (!run || Mixer.deviceRate <= 0) {
        c->finished = 1;
        return;
    }
    float left, right;
    const uint64_t step = BeginChannelRender(c, stream->rate, &left, &right);
    const int64_t halfBytes = d->halfFrames * stream->format.bytesPerFrame;
    int done = 0;
    while (done < frames) {
        const int half = d->renderHalf;
        // A decoder that falls behind leaves silence, never stale data.
        if (!Load(d->ready[half])) break;
        const int64_t end = d->frames[half];
        if (c->framePosition >= end) {
            const bool last = d->final[half] != 0;
            c->framePosition -= end;
            Store(d->ready[half], 0);
            d->renderHalf ^= 1;
            if (last) {
                c->finished = 1;
                return;
            }
            if (!d->fitsAtOnce) d->wakePending = !WakeStreamDecoder(d);
            continue;
        }
        done += run(out + 2 * done, frames - done, d->halves + half * halfBytes, c->framePosition, c->phase,
                    end, step, left, right);
    }
    if (d->wakePending) d->wakePending = !WakeStreamDecoder(d);
}

ErrorCode StartStreamChannel(VmState *state, SoundStream *stream, ObjectId owner, int playLimit, int pass,
                             int volume, int *channel)
{
    if (!stream || stream->rate <= 0 || stream->format.bytesPerFrame <= 0 ||
        !MixRunFor(stream->code, stream->format))
        return ERR_AUDIOCONVERTER;
    auto *d = static_cast<StreamDecoder *>(MemAlloc(sizeof(StreamDecoder), 1));
    if (!d) return ERR_MEM;
    d->halfFrames = stream->rate;
    d->halves = static_cast<uint8_t *>(
        MemAlloc(static_cast<size_t>(2 * d->halfFrames * stream->format.bytesPerFrame), 1));
    auto *s = d->halves ? new (std::nothrow) DecoderSync : nullptr;
    if (!s) {
        ReleaseStreamDecoder(d);
        return ERR_MEM;
    }
    d->sync = s;
    s->stream = stream;
    s->decoder = d;
    s->playLimit = playLimit;
    d->pass = pass;
    stream->playedMilliseconds = stream->framePosition * 1000 / stream->rate;
    // The first half is filled here; the whole rest of a last pass may fit into it.
    const int64_t left = stream->frameTotal - stream->framePosition;
    d->fitsAtOnce = stream->frameTotal >= 0 && left <= d->halfFrames && playLimit <= pass;
    const OsTime positionTime = stream->positionTime, startTime = stream->startTime;
    SeekSoundStream(stream, stream->framePosition);
    stream->positionTime = positionTime;
    stream->startTime = startTime;
    FillHalf(s, 0);
    d->renderHalf = 0;
    d->decoderHalf = 1;
    if (!d->fitsAtOnce) {
        s->refill = true;
        s->thread = OsStartThread(DecoderThread, s, 100);
        if (!s->thread) {
            ReleaseStreamDecoder(d);
            return ERR_THREAD;
        }
    }
    AudioChannel *c = nullptr;
    if (ErrorCode error = AllocAudioChannelSlot(state, CHANNEL_MUSICSETUP, owner, channel, &c)) {
        ReleaseStreamDecoder(d);
        return error;
    }
    LockAudioOutput();
    c->stream = stream;
    c->decoder = d;
    c->pass = pass;
    c->playLimit = playLimit;
    c->volume = volume;
    c->panning = 128;
    c->firstRender = 1;
    Store(c->kind, static_cast<int32_t>(CHANNEL_STREAM));
    UnlockAudioOutput();
    ResumeAudioOutput();
    return 0;
}

int StreamChannelHasDecoder(int channel)
{
    if (channel < 0 || channel >= Mixer.count) return 0;
    const StreamDecoder *d = Mixer.channels[channel].decoder;
    return d && SyncOf(d)->thread ? 1 : 0;
}

void StopStreamChannelAt(int channel, int keep, int64_t *passOut, int64_t *positionOut)
{
    if (channel < 0 || channel >= Mixer.count) return;
    AudioChannel *c = &Mixer.channels[channel];
    SoundStream *stream = c->stream;
    StreamDecoder *d = c->decoder;
    const int64_t start = Load(c->startMicros);
    const int64_t startPass = Load(c->pass);
    // The render side goes first, then the decoder or the adapter's server.
    AdapterFreeChannel(c);
    const int64_t served = AdapterStopStream(c);
    DetachChannel(channel);
    // The back end reads ahead of what was heard: a pause counts from the pass it started in.
    int64_t pass = keep ? startPass : d ? Load(d->pass) : served ? served : startPass;
    ReleaseStreamDecoder(d);
    if (!stream) return;
    if (keep && start) {
        const StreamPause pause =
            PauseStreamPosition(stream->frameTotal, stream->rate, startPass, stream->playedMilliseconds,
                                (MixerNowMicros() - start) / 1000, TimeMilliseconds(stream->positionTime));
        stream->playedMilliseconds = pause.playedMilliseconds;
        pass = pause.pass;
        stream->positionTime.seconds = static_cast<uint32_t>(pause.positionMilliseconds / 1000);
        stream->positionTime.microseconds = static_cast<uint32_t>(pause.positionMilliseconds % 1000 * 1000);
    }
    if (keep) {
        const int64_t frame = TimeMilliseconds(stream->positionTime) * stream->rate / 1000;
        SeekSoundStream(stream, frame);
        stream->framePosition = frame;
        if (positionOut) *positionOut = frame;
    } else {
        stream->positionTime = OsTime{0, 0};
        SeekSoundStream(stream, 0);
        stream->framePosition = 0;
    }
    stream->startTime = OsTime{0, 0};
    if (passOut) *passOut = pass;
}

void StopMusicStream(SoundStream *stream, int keep, int64_t *passOut, int64_t *positionOut)
{
    for (int i = 0; i < Mixer.count; i++) {
        const AudioChannel *c = &Mixer.channels[i];
        const int32_t kind = Load(c->kind);
        // A channel that played its stream out and is not reaped yet still names the stream:
        // it goes too, or its reap would write into a stream freed meanwhile.
        const bool ended = kind == CHANNEL_FINISHED && c->previousKind == CHANNEL_STREAM;
        if (c->stream == stream && (kind == CHANNEL_STREAM || ended)) {
            StopStreamChannelAt(i, keep, passOut, positionOut);
            return;
        }
    }
}
