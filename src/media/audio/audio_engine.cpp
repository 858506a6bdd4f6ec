// The audio channel engine: opening the output, handing out channels, arming and starting
// samples with their pass plan, stops, attribute changes, queries, and the main thread's
// side of the render events (delivery and reaping). Main thread only; the render side is
// audio_mixer.cpp.
#include "media/audio/audio_engine.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "media/audio/adapter_channels.h"
#include "media/audio/audio_mixer.h"
#include "media/audio/silent_output.h"
#include "media/media.h"
#include "media/sound/music.h"
#include "media/sound/pcm.h"
#include "media/sound/samples.h"
#include "platform/audio_output.h"
#include "platform/time_console.h"

#include <cmath>
#include <cstring>
#include <mutex>

namespace
{

const AudioOutputOps PlatformOutput = {OsInitAudio,  OsLockAudio,   OsUnlockAudio,
                                       OsPauseAudio, OsResumeAudio, OsFreeAudio};
const AudioOutputOps *Output = &PlatformOutput;

bool Opened = false;
// The output the engine opened: Output, or the silent one.
const AudioOutputOps *Active = &PlatformOutput;
// Kept across closings: the next opening has as many channels.
int ChannelCount = 8;
// Guards the table against the main thread's own re-entry (a stop inside a query's lock).
std::recursive_mutex ChannelMutex;

// Keeps the render side out while a record changes.
struct OutputLock {
    OutputLock() { Active->lock(); }
    ~OutputLock() { Active->unlock(); }
    OutputLock(const OutputLock &) = delete;
    OutputLock &operator=(const OutputLock &) = delete;
};

void ClearRecord(AudioChannel *c)
{
    std::memset(static_cast<void *>(c), 0, sizeof *c);
    c->pendingEvent = -1;
}

bool Live(const AudioChannel *c)
{
    return Load(c->kind) != CHANNEL_FINISHED;
}

// The first live channel of the buffer, or -1.
int FindBufferChannel(const SampleBuffer *buffer)
{
    for (int i = 0; i < Mixer.count; i++) {
        const AudioChannel *c = &Mixer.channels[i];
        if (c->sample == buffer && Live(c) && Load(c->kind) != CHANNEL_FREE) return i;
    }
    return -1;
}

void StopAndClear(int channel)
{
    ReleaseStreamDecoder(DetachChannel(channel));
}

void DeliverAudioEvents()
{
    DeliverAdapterEvents();
    for (int i = 0; i < Mixer.count; i++) {
        AudioChannel *c = &Mixer.channels[i];
        // The kind first: the render side records an end before it marks the channel
        // finished, and an end is taken only with the mark, so that the reap that follows
        // stops its owner before any handler hears of it.
        const bool finished = Load(c->kind) == CHANNEL_FINISHED;
        const int event = Load(c->pendingEvent);
        if (event == -1 || ((event == 5 || event == 7) && !finished)) continue;
        if (event == 5 || event == 6 || event == 7)
            PushAsyncEvent(event, c->owner, static_cast<int>(c->eventValues[0]),
                           static_cast<int>(c->eventValues[1]), static_cast<int>(c->eventValues[2]), 0);
        Store(c->pendingEvent, -1);
    }
}

void ReapFinishedChannels()
{
    // An adapter plays out what it has buffered: its channels go a second after their end.
    const int64_t now = AdapterEngaged() ? MixerNowMicros() : 0;
    for (int i = 0; i < Mixer.count; i++) {
        AudioChannel *c = &Mixer.channels[i];
        if (now && (!c->adapterChannel || !AdapterChannelDue(c, now))) continue;
        if (!now && (Load(c->kind) != CHANNEL_FINISHED || Load(c->pendingEvent) != -1)) continue;
        if (c->previousKind == CHANNEL_STREAM || Load(c->kind) == CHANNEL_STREAM) {
            const SoundStream *stream = c->stream;
            StopStreamChannelAt(i, 0, nullptr, nullptr);
            MarkMusicStopped(stream);
        } else
            StopAndClear(i);
    }
}

} // namespace

StreamDecoder *DetachChannel(int channel)
{
    // The adapter stops calling back before the record goes, then the stream's server.
    AdapterFreeChannel(&Mixer.channels[channel]);
    AdapterStopStream(&Mixer.channels[channel]);
    OutputLock lock;
    StreamDecoder *decoder = Mixer.channels[channel].decoder;
    ClearRecord(&Mixer.channels[channel]);
    return decoder;
}

void ResumeAudioOutput()
{
    Active->resume();
}

void LockAudioOutput()
{
    Active->lock();
}

void UnlockAudioOutput()
{
    Active->unlock();
}

ErrorCode AllocAudioChannelSlot(VmState *state, int kind, ObjectId owner, int *channel, AudioChannel **record)
{
    ReapFinishedChannels();
    int n = *channel;
    if (n == -1) {
        for (int i = 0; i < Mixer.count && n == -1; i++)
            if (Load(Mixer.channels[i].kind) == CHANNEL_FREE) n = i;
        if (n == -1) return ERR_NOCHANNEL;
    } else if (n < 0 || n >= Mixer.count) {
        return ERR_CHANNELRANGE;
    } else if (Load(Mixer.channels[n].kind) != CHANNEL_FREE) {
        StopChannelOwner(state, n);
        // A finished sound or one whose owner is gone leaves its record behind.
        if (Load(Mixer.channels[n].kind) != CHANNEL_FREE) StopAndClear(n);
    }
    *channel = n;
    AudioChannel *c = &Mixer.channels[n];
    OutputLock lock;
    ClearRecord(c);
    Store(c->kind, static_cast<int32_t>(kind));
    c->owner = owner;
    *record = c;
    return 0;
}

ErrorCode InitAudioLocks()
{
    return 0;
}

void SetAudioChannelRequest(int count)
{
    if (count && !Opened) ChannelCount = count;
}

void SetAudioOutput(const AudioOutputOps *ops)
{
    Output = ops ? ops : &PlatformOutput;
    if (!Opened) Active = Output;
}

namespace
{

// Opens the engine on the output: with an adapter when one is installed and engage is set.
ErrorCode OpenEngine(const AudioOutputOps *output, bool engage)
{
    int count = ChannelCount, adapter = 0;
    if (engage)
        if (ErrorCode error = AdapterOpenAudio(&count, &adapter)) return error;
    if (count < 0) {
        AdapterCloseAudio();
        return ERR_OPENAUDIO;
    }
    auto *table = static_cast<AudioChannel *>(MemAlloc(sizeof(AudioChannel) * static_cast<size_t>(count), 1));
    if (!table && count) {
        AdapterCloseAudio();
        return ERR_MEM;
    }
    for (int i = 0; i < count; i++)
        ClearRecord(&table[i]);
    // The table is in place before the device's first callback can look at it.
    Mixer.channels = table;
    Mixer.count = count;
    int rate = 48000;
    if (int error = adapter ? 0 : output->open(Render, &rate)) {
        Mixer.channels = nullptr;
        Mixer.count = 0;
        MemFree(table);
        return error;
    }
    Mixer.deviceRate = rate;
    Active = output;
    OsSetAudioService(ServiceAudioChannels);
    Opened = true;
    return 0;
}

} // namespace

ErrorCode InitAudio(VmState *)
{
    return Opened ? 0 : OpenEngine(Output, true);
}

ErrorCode InitSilentAudio(VmState *)
{
    return Opened ? 0 : OpenEngine(&SilentAudioOutput, false);
}

int AudioOutputIsSilent()
{
    return Opened && Active == &SilentAudioOutput ? 1 : 0;
}

void CloseAudioEngine()
{
    if (!Opened) return;
    OsSetAudioService(nullptr);
    for (int i = 0; i < Mixer.count; i++)
        AdapterFreeChannel(&Mixer.channels[i]);
    if (AdapterEngaged())
        AdapterCloseAudio();
    else
        Active->close();
    MemFree(Mixer.channels);
    Mixer.channels = nullptr;
    Mixer.count = 0;
    Opened = false;
    Active = Output;
}

int GetAudioChannelCount()
{
    // An adapter brings its own count.
    return Opened ? Mixer.count : ChannelCount;
}

SamplePlan PlanSamplePasses(int64_t frames, int rate, int time, int times)
{
    SamplePlan plan{};
    if (rate <= 0) rate = 1;
    // Truncated like the sample's duration attribute.
    plan.passMilliseconds = static_cast<int64_t>(std::trunc(static_cast<double>(frames) / rate * 1000.0));
    if (time == -1) {
        plan.playLimit = times;
        plan.lastPassFrames = frames;
        plan.lastPassMilliseconds = plan.passMilliseconds;
        return plan;
    }
    if (plan.passMilliseconds > 0) {
        const int64_t rem = time % plan.passMilliseconds;
        plan.playLimit = time / plan.passMilliseconds + 1;
        plan.lastPassFrames = int64_t{rate} * rem / 1000;
        plan.lastPassMilliseconds = rem;
        return plan;
    }
    // A pass shorter than a millisecond: the time counted in frames instead.
    const int64_t total = int64_t{time} * rate / 1000;
    plan.playLimit = frames > 0 ? total / frames + 1 : 1;
    plan.lastPassFrames = frames > 0 ? total % frames : 0;
    plan.lastPassMilliseconds = plan.lastPassFrames * 1000 / rate;
    return plan;
}

ErrorCode StartSampleChannel(VmState *state, const SampleBuffer *buffer, ObjectId owner, int64_t, int rate,
                             int volume, int panning, int time, int times, int channel)
{
    if (!Opened) return ERR_OPENAUDIO;
    AudioChannel *c = nullptr;
    if (ErrorCode error = AllocAudioChannelSlot(state, CHANNEL_ARMED, owner, &channel, &c)) return error;
    const SamplePlan plan = PlanSamplePasses(buffer->frames, rate, time, times);
    OutputLock lock;
    c->sample = buffer;
    c->pass = 1;
    c->firstRender = 1;
    c->volume = volume;
    c->panning = panning;
    c->rate = rate;
    c->playLimit = plan.playLimit;
    c->lastPassFrames = plan.lastPassFrames;
    c->passMilliseconds = plan.passMilliseconds;
    c->lastPassMilliseconds = plan.lastPassMilliseconds;
    if (!AdapterEngaged()) return 0;
    // The adapter starts pulling at once: the record is complete before it learns of it.
    Store(c->kind, static_cast<int32_t>(CHANNEL_SAMPLE));
    if (ErrorCode error = AdapterAllocChannel(c, buffer->code, rate, volume)) {
        ClearRecord(c);
        return error;
    }
    return 0;
}

int StartArmedChannels()
{
    if (!Opened) return 0;
    {
        OutputLock lock;
        for (int i = 0; i < Mixer.count; i++)
            if (Load(Mixer.channels[i].kind) == CHANNEL_ARMED)
                Store(Mixer.channels[i].kind, static_cast<int32_t>(CHANNEL_SAMPLE));
    }
    // A stop of everything paused the device; what starts now must sound.
    Active->resume();
    return 0;
}

void StopSampleChannels(const SampleBuffer *buffer, int channel)
{
    if (!Opened) return;
    DeliverAudioEvents();
    std::lock_guard<std::recursive_mutex> guard(ChannelMutex);
    if (channel == -1) {
        for (int i = 0; i < Mixer.count; i++) {
            const AudioChannel *c = &Mixer.channels[i];
            if (c->sample == buffer && Load(c->kind) != CHANNEL_FREE && Live(c)) StopAndClear(i);
        }
    } else if (channel >= 0 && channel < Mixer.count) {
        StopAndClear(channel);
    }
}

void StopAllChannels(VmState *state)
{
    if (!Opened) return;
    DeliverAudioEvents();
    {
        std::lock_guard<std::recursive_mutex> guard(ChannelMutex);
        for (int i = 0; i < Mixer.count; i++)
            StopChannelOwner(state, i);
    }
    // Finished sounds and owners already gone leave records that nothing else clears.
    for (int i = 0; i < Mixer.count; i++)
        if (Load(Mixer.channels[i].kind) != CHANNEL_FREE) StopAndClear(i);
    Active->pause();
}

void SetSampleChannelAttributes(const SampleBuffer *buffer, int pitch, int volume, int panning, int channel)
{
    if (!Opened) return;
    std::lock_guard<std::recursive_mutex> guard(ChannelMutex);
    if (channel == -1) channel = FindBufferChannel(buffer);
    ApplyChannelAttributes(channel, pitch, volume, panning);
}

void ApplyChannelAttributes(int channel, int pitch, int volume, int panning)
{
    if (!Opened) return;
    std::lock_guard<std::recursive_mutex> guard(ChannelMutex);
    if (channel < 0 || channel >= Mixer.count) return;
    AudioChannel *c = &Mixer.channels[channel];
    if (AdapterEngaged()) {
        AdapterSetChannelAttributes(c, pitch, volume, panning);
        return;
    }
    // The mixer input takes a new volume and pan; a new pitch waits for the next play.
    if (pitch != -1) return;
    if (volume != -1) Store(c->volume, static_cast<int32_t>(volume));
    if (panning != -1) Store(c->panning, static_cast<int32_t>(panning));
}

int AudioIsBufferPlaying(const SampleBuffer *buffer)
{
    if (!Opened) return 0;
    std::lock_guard<std::recursive_mutex> guard(ChannelMutex);
    return FindBufferChannel(buffer) >= 0 ? 1 : 0;
}

void GetSampleChannelPosition(const SampleBuffer *buffer, int *milliseconds, int *loops)
{
    if (!Opened) return;
    std::lock_guard<std::recursive_mutex> guard(ChannelMutex);
    const int n = FindBufferChannel(buffer);
    if (n < 0) return;
    const AudioChannel *c = &Mixer.channels[n];
    const int64_t start = Load(c->startMicros);
    int64_t elapsed = 0;
    if (start) {
        OsTime now;
        OsGetTime(&now);
        elapsed = (int64_t{now.seconds} * 1000000 + now.microseconds - start) / 1000;
    }
    *milliseconds = static_cast<int>(elapsed);
    *loops = static_cast<int>(Load(c->pass) - 1);
}

ErrorCode GetChannelOwner(int channel, int *type, ObjectId *owner, int keepLock)
{
    *type = CHANNELOWNER_NONE;
    if (channel < 0 || channel >= GetAudioChannelCount()) return ERR_CHANNELRANGE;
    ChannelMutex.lock();
    if (Opened) {
        const AudioChannel *c = &Mixer.channels[channel];
        switch (Load(c->kind)) {
        case CHANNEL_ARMED:
        case CHANNEL_SAMPLE:
            *type = CHANNELOWNER_SAMPLE;
            break;
        case CHANNEL_MODULE:
        case CHANNEL_STREAM:
        case CHANNEL_MUSICSETUP:
            *type = CHANNELOWNER_MUSIC;
            break;
        case CHANNEL_VIDEO:
        case CHANNEL_VIDEORESERVED:
            *type = CHANNELOWNER_VIDEO;
            break;
        default:
            break;
        }
        if (*type != CHANNELOWNER_NONE && owner) *owner = c->owner;
    }
    if (!keepLock) ChannelMutex.unlock();
    return 0;
}

void UnlockAudioChannels()
{
    ChannelMutex.unlock();
}

void ServiceAudioChannels()
{
    if (!Opened) return;
    DeliverAudioEvents();
    ReapFinishedChannels();
}

StreamPause PauseStreamPosition(int64_t totalFrames, int rate, int64_t startPass, int64_t playedMilliseconds,
                                int64_t elapsedMilliseconds, int64_t positionMilliseconds)
{
    StreamPause pause{};
    pause.playedMilliseconds = playedMilliseconds + elapsedMilliseconds;
    const int64_t duration =
        totalFrames > 0 && rate > 0
            ? static_cast<int64_t>(std::trunc(static_cast<double>(totalFrames) / rate * 1000.0))
            : 0;
    const int64_t t = elapsedMilliseconds + positionMilliseconds;
    if (duration <= 0) {
        // No known length (a stream the script feeds): one pass that never wraps.
        pause.pass = startPass;
        pause.positionMilliseconds = t;
        return pause;
    }
    // The played time restarts at every start, so a resumed stream counts on from its pass.
    pause.pass = startPass + pause.playedMilliseconds / duration;
    pause.positionMilliseconds = t % duration;
    return pause;
}

ErrorCode StopChannelOwner(VmState *state, int channel)
{
    int type = CHANNELOWNER_NONE;
    ObjectId owner{0, nullptr};
    if (ErrorCode error = GetChannelOwner(channel, &type, &owner, 1)) return error;
    // Videos join as their engine lands.
    if (type == CHANNELOWNER_SAMPLE) StopSampleById(state, owner, channel);
    if (type == CHANNELOWNER_MUSIC) StopMusicByOwner(state, owner);
    UnlockAudioChannels();
    return 0;
}
