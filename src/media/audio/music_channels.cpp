// Music on the channel engine: a stream plays through the stream channels, a module through a
// module channel whose render side pulls blocks of 48000 Hz frames from the replayer into the
// channel's own buffer; stops, pauses, volume, seeking and the module position queries.
#include "media/audio/music_channels.h"

#include "common/error_codes.h"
#include "media/audio/adapter_channels.h"
#include "media/audio/audio_engine.h"
#include "media/audio/audio_mixer.h"
#include "media/sound/module/protracker.h"
#include "media/sound/sound_stream.h"

namespace
{

// The rate given both to the replayer when a module is loaded and to the mixer when its block is
// resampled; the two must agree or the music plays at the wrong pitch and speed.
constexpr int kModuleRate = 48000;

// The render side can change kind without the lock, so it is loaded once and judged from that
// copy. A channel still in setup or already finished matches nothing, even if its record still
// points at the source.
bool Plays(const AudioChannel *c, int musicKind, const void *source)
{
    const int32_t kind = Load(c->kind);
    if (musicKind == MUSIC_STREAM) return kind == CHANNEL_STREAM && c->stream == source;
    if (musicKind == MUSIC_MODULE) return kind == CHANNEL_MODULE && c->module == source;
    return false;
}

// The first live channel of the source, or -1.
int FindMusicChannel(int musicKind, const void *source)
{
    for (int i = 0; i < Mixer.count; i++)
        if (Plays(&Mixer.channels[i], musicKind, source)) return i;
    return -1;
}

// The slot is claimed under the setup kind, which the lookup above does not match, and the record
// is filled before the stream kind goes in.
ErrorCode StartAdapterStreamChannel(VmState *state, SoundStream *stream, ObjectId owner, int playLimit,
                                    int64_t pass, int volume, int channel)
{
    AudioChannel *c = nullptr;
    if (ErrorCode error = AllocAudioChannelSlot(state, CHANNEL_MUSICSETUP, owner, &channel, &c)) return error;
    c->stream = stream;
    c->pass = pass;
    c->playLimit = playLimit;
    c->volume = volume;
    c->panning = 128;
    c->firstRender = 1;
    // Stored last: the release store pairs with the acquire in Load, so a reader that sees the
    // stream kind also sees the fields written above.
    Store(c->kind, static_cast<int32_t>(CHANNEL_STREAM));
    // The record is already live here, so a failed start must detach it or the lookup would go on
    // finding a stream that never began.
    if (ErrorCode error = AdapterStartStream(c, stream, pass, playLimit, volume)) {
        DetachChannel(channel);
        return error;
    }
    return 0;
}

} // namespace

ErrorCode StartMusicChannel(VmState *state, int musicKind, void *source, ObjectId owner, int playLimit,
                            int64_t pass, int volume, int channel)
{
    if (musicKind == MUSIC_STREAM) {
        auto *stream = static_cast<SoundStream *>(source);
        if (AdapterEngaged())
            return StartAdapterStreamChannel(state, stream, owner, playLimit, pass, volume, channel);
        return StartStreamChannel(state, stream, owner, playLimit, static_cast<int>(pass), volume, &channel);
    }
    // playLimit and the caller's pass go unused from here on: a module channel is always on pass
    // 1.
    if (musicKind != MUSIC_MODULE || !source) return ERR_WRONGUSAGE;
    AudioChannel *c = nullptr;
    if (ErrorCode error = AllocAudioChannelSlot(state, CHANNEL_MUSICSETUP, owner, &channel, &c)) return error;
    LockAudioOutput();
    c->module = static_cast<ModulePlayer *>(source);
    c->volume = volume;
    c->panning = 128;
    c->pass = 1;
    c->firstRender = 1;
    // The first render fills the block.
    c->framePosition = kModuleBlockFrames;
    Store(c->kind, static_cast<int32_t>(CHANNEL_MODULE));
    UnlockAudioOutput();
    // The channel is already published, so failure has to undo it. Only the path without an
    // adapter resumes the output device.
    if (AdapterEngaged()) {
        if (ErrorCode error = AdapterAllocChannel(c, SAMPLE_STEREO16, kModuleRate, volume)) {
            DetachChannel(channel);
            return error;
        }
        return 0;
    }
    ResumeAudioOutput();
    return 0;
}

// For a module, keep works because the position lives in the replayer, not in the channel. Frames
// rendered into the channel's block but not yet heard go with the record, so a restart continues
// at the next block.
void StopMusicChannel(int musicKind, void *source, int keep, int64_t *passOut)
{
    if (musicKind == MUSIC_STREAM) {
        auto *stream = static_cast<SoundStream *>(source);
        StopMusicStream(stream, keep, passOut, nullptr);
        if (!keep && SoundStreamKind(stream) == SOURCE_QUEUE) {
            // The next start drops what is queued and asks the script for fresh data.
            stream->queue.rearm = 1;
            stream->queue.framesFed = 0;
        }
        return;
    }
    if (musicKind != MUSIC_MODULE) return;
    auto *module = static_cast<ModulePlayer *>(source);
    const int channel = FindMusicChannel(musicKind, source);
    if (channel >= 0) {
        if (passOut) *passOut = 1;
        DetachChannel(channel);
    }
    // The channel is gone, so the replayer is ours to rewind.
    if (!keep) LoadProTrackerModule(module, module->data, module->size, kModuleRate);
}

void SetMusicChannelVolume(int musicKind, void *source, int volume, int channel)
{
    if (channel == -1) channel = FindMusicChannel(musicKind, source);
    ApplyChannelAttributes(channel, -1, volume, -1);
}

void SeekMusicPosition(int musicKind, void *source, int64_t milliseconds)
{
    if (musicKind != MUSIC_STREAM) return;
    auto *stream = static_cast<SoundStream *>(source);
    // Multiplying before dividing keeps the part below a second: 1500 ms at 44100 Hz gives frame
    // 66150. A fraction of a frame is dropped.
    const int64_t frame = milliseconds * stream->rate / 1000;
    SeekSoundStream(stream, frame);
    stream->framePosition = frame;
}

int MusicChannelPlaying(int musicKind, void *source)
{
    return FindMusicChannel(musicKind, source) >= 0 ? 1 : 0;
}

int QueryModuleChannel(void *module, int query, int value)
{
    auto *player = static_cast<ModulePlayer *>(module);
    // Handled before the channel lookup, so a jump also works on a module that is not playing.
    if (query == 0) {
        SetModulePosition(player, value, 0);
        return 0;
    }
    if (FindMusicChannel(MUSIC_MODULE, module) < 0) return -1;
    return query == 1 ? GetModuleRow(player) : GetModuleSongPosition(player);
}

void MixModuleChannel(AudioChannel *c, float *out, int frames)
{
    constexpr PcmFormat format{16, 4, 2, PCM_SIGNED | PCM_MACHINEORDER};
    const MixRunFn run = MixRunFor(SAMPLE_STEREO16, format);
    // Leaves before the start is stamped; the channel then adds nothing to out.
    if (!run || Mixer.deviceRate <= 0) return;
    float left, right;
    const uint64_t step = BeginChannelRender(c, kModuleRate, &left, &right);
    const auto *block = reinterpret_cast<const uint8_t *>(c->moduleFrames);
    int done = 0;
    while (done < frames) {
        if (c->framePosition >= kModuleBlockFrames) {
            // Subtracting instead of zeroing keeps any overshoot: a position of 257 becomes frame
            // 1 of the new block, and a fresh channel's 256 becomes 0. The phase carries over
            // untouched.
            c->framePosition -= kModuleBlockFrames;
            RenderModuleFrames(c->module, c->moduleFrames, kModuleBlockFrames);
        }
        // The converter stops at the end of the block or of the request, whichever comes first, so
        // one call may span several blocks. out holds two floats per frame, hence the offset of 2
        // * done.
        done += run(out + 2 * done, frames - done, block, c->framePosition, c->phase, kModuleBlockFrames,
                    step, left, right);
    }
}
