// The sound library's playback and channel commands: opening and closing the output,
// playing samples (up to four starting together), their volume, pitch and panning, and the
// channels asked about or stopped by number.
#include "media/sound/sound_commands.h"

#include "common/error_codes.h"
#include "common/number_conversions.h"
#include "display/display.h"
#include "gfx/graphics/positions.h"
#include "kernel/args/args.h"
#include "media/audio/audio_engine.h"
#include "media/media.h"
#include "media/sound/audio_gate.h"
#include "media/sound/music_commands.h"
#include "media/sound/samples.h"
#include "platform/time_console.h"
#include "vm/api.h"
#include "vm/auxlib.h"

namespace
{

int ClampVolume(double volume)
{
    const int value = DoubleToIntSaturated(volume);
    return value < 0 ? 0 : value > 64 ? 64 : value;
}

// In volume, panning and pitch, -1 means that the sample's own value is used, filled in by
// PlaySampleCommand. Channel 0 stands for no particular channel, as scripts count from 1.
struct PlayRequest {
    ObjectId id;
    int time = -1, volume = -1, panning = -1, pitch = -1, channel = 0, times = 1;
};

ErrorCode ReadPlayOptions(VmState *state, int index, PlayRequest *request)
{
    // Anything but a table is read as the number of times to play, the short form of the options.
    if (lua_type(state, index) != VM_TTABLE) {
        request->times = GetOptIntArg(state, index, nullptr);
        return 0;
    }
    int present = 0;
    GetTableIntField(state, index, "time", &request->time, &present);
    // A time that is given must be positive; one that is left out keeps the -1 of the request.
    if (present && request->time <= 0) return ERR_WRONGUSAGE;
    double volume = 0;
    // Reset before each read whose result is tested, so that a field found earlier does not count
    // for the next one.
    present = 0;
    GetTableNumberOrPercentField(state, index, "volume", 64, 0, &volume, nullptr, &present);
    if (present) request->volume = ClampVolume(volume);
    int panning = 0;
    present = 0;
    GetTableIntField(state, index, "panning", &panning, &present);
    if (present) request->panning = PanningValue(panning);
    present = 0;
    GetTableIntField(state, index, "times", &request->times, &present);
    // A repeat count overrides a time: with time 5000 and times 3 the sample plays three times and
    // the time is dropped.
    if (present) request->time = -1;
    // Not checked here: the lower limit is tested in PlaySampleCommand, where a missing pitch has
    // been replaced by the sample's.
    GetTableIntField(state, index, "pitch", &request->pitch, nullptr);
    GetTableIntField(state, index, "channel", &request->channel, nullptr);
    return 0;
}

} // namespace

int PanningValue(int value)
{
    // The position constants are compared before the clamp, so they are never cut to the range.
    // Other values are clamped: 300 gives 255 and -5 gives 0.
    if (value == POS_LEFT) return 0;
    if (value == POS_RIGHT) return 255;
    if (value == POS_CENTER) return 128;
    return value > 255 ? 255 : value < 0 ? 0 : value;
}

ErrorCode SetSampleAttributes(ObjectId id, int volume, int pitch, int panning)
{
    // With the output closed nothing is looked up, so even an unknown id gives 0 and the sample
    // keeps its values.
    if (!SoundState.opened) return 0;
    SampleObject *sample = nullptr;
    if (ErrorCode error = FindSample(id, &sample)) return error;
    // The first value that is not -1 decides and the others are ignored, so callers must keep a
    // real value from being -1.
    if (pitch != -1) {
        if (pitch < 256) return ERR_LOWFREQ;
        // Stored in the sample as well as applied, so later plays without a pitch option use it
        // too.
        sample->pitch = pitch;
        SetSampleChannelAttributes(sample->buffer, pitch, sample->volume, sample->panning, -1);
    } else if (volume != -1) {
        sample->volume = volume < 0 ? 0 : volume > 64 ? 64 : volume;
        SetSampleChannelAttributes(sample->buffer, -1, sample->volume, sample->panning, -1);
    } else if (panning != -1) {
        sample->panning = PanningValue(panning);
        SetSampleChannelAttributes(sample->buffer, -1, sample->volume, sample->panning, -1);
    }
    return 0;
}

int OpenAudioCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    return OpenSoundOutput(state, InitAudio);
}

// Music objects stay in their list and the engine is not closed, unlike in SoundCleanup; displayed
// videos, however, are stopped too.
int CloseAudioCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    // Must come before the samples are freed, since channels read their buffers while playing.
    StopAudioAtShutdown(state);
    FreeAllSamples(state);
    SoundState.opened = 0;
    return 0;
}

int IsSoundCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    // Whether sound can be heard: not while it is switched off or plays to nowhere.
    int result = 0;
    if (!SoundState.noSound && !AudioOutputIsSilent()) {
        // Opens the output if need be to find out. A failure is no error here: the flag stays 0
        // and becomes the answer.
        if (!SoundState.opened && InitAudio(state) == 0) SoundState.opened = 1;
        result = SoundState.opened;
    }
    lua_pushnumber(state, result);
    return 1;
}

int ForceSoundCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    SoundState.force = GetOptIntArg(state, 1, nullptr);
    return 0;
}

int GetChannelsCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    lua_pushnumber(state, GetAudioChannelCount());
    return 1;
}

int HaveFreeChannelCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    if (ErrorCode error = OpenSoundOutput(state, InitAudio)) return error;
    int result = 0;
    const int count = GetAudioChannelCount();
    // Stops at the first free channel and answers with its script number: if index 2 is free, the
    // result is 3. When none is free the result stays 0.
    for (int n = 0; n < count && !result; n++) {
        int type = CHANNELOWNER_NONE;
        if (GetChannelOwner(n, &type, nullptr, 0) == 0 && type == CHANNELOWNER_NONE) result = n + 1;
    }
    lua_pushnumber(state, result);
    return 1;
}

int IsChannelPlayingCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    const int channel = GetRangedIntArg(state, 1);
    if (!SoundState.opened) {
        lua_pushnumber(state, 0);
        return 1;
    }
    int type = CHANNELOWNER_NONE;
    ObjectId owner{0, nullptr};
    // The engine counts channels from 0 and scripts from 1, so script channel 1 is index 0.
    if (ErrorCode error = GetChannelOwner(channel - 1, &type, &owner, 0)) return error;
    if (type == CHANNELOWNER_NONE) {
        lua_pushnumber(state, 0);
        return 1;
    }
    // A busy channel gives three results (1, the owner's type and its id), a free one only a 0.
    lua_pushnumber(state, 1);
    lua_pushnumber(state, type);
    PushObjectId(state, owner);
    return 3;
}

int StopChannelCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    const int channel = GetRangedIntArg(state, 1);
    // Nothing can be playing, so this succeeds without checking the channel number.
    if (!SoundState.opened) return 0;
    return StopChannelOwner(state, channel - 1);
}

int SetChannelVolumeCommand(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    const int channel = GetRangedIntArg(state, 1);
    const int volume = ClampVolume(GetNumberOrPercentArg(state, 2, 64, 0, nullptr));
    if (!SoundState.opened) return 0;
    int type = CHANNELOWNER_NONE;
    ObjectId owner{0, nullptr};
    // The last argument is 1 here, unlike in the plain queries, and is paired with the
    // UnlockAudioChannels call below: the owner must not change between the question and the new
    // volume.
    if (ErrorCode error = GetChannelOwner(channel - 1, &type, &owner, 1)) return error;
    SampleObject *sample = nullptr;
    // A channel that is free or owned by something other than a sample is left as it is, with no
    // error.
    if (type == CHANNELOWNER_SAMPLE && FindSample(owner, &sample) == 0) {
        sample->volume = volume;
        // Only this channel gets the volume now, but the sample keeps it for later plays.
        SetSampleChannelAttributes(sample->buffer, -1, volume, -1, channel - 1);
    }
    UnlockAudioChannels();
    return 0;
}

int PlaySampleCommand(VmState *state)
{
    CheckArgs(state, 1, 0, 0, 0);
    // Arguments come as sample and options, and the last options may be missing: 3 arguments make
    // 2 pairs and 8 make 4, while 9 make 5 and are refused.
    const int pairs = (lua_gettop(state) + 1) / 2;
    if (pairs > 4) return ERR_WRONGUSAGE;
    PlayRequest requests[4];
    // All arguments are read before the output is opened or a channel is touched, so a bad option
    // in the last pair starts nothing.
    for (int i = 0; i < pairs; i++) {
        requests[i].id = GetObjectIdArg(state, 2 * i + 1);
        // True unless the final sample came without options; its request then keeps the defaults.
        if (2 * i + 2 <= lua_gettop(state))
            if (ErrorCode code = ReadPlayOptions(state, 2 * i + 2, &requests[i])) return code;
    }
    // Playing needs the output.
    if (ErrorCode error = OpenSoundOutput(state, InitAudio)) return error;
    for (int i = 0; i < pairs; i++) {
        PlayRequest &r = requests[i];
        SampleObject *sample = nullptr;
        if (ErrorCode error = FindSample(r.id, &sample)) return error;
        // The sample's values are copied into the request only; options given for one play do not
        // change the sample.
        if (r.pitch == -1) r.pitch = sample->pitch;
        if (r.volume == -1) r.volume = sample->volume;
        if (r.panning == -1) r.panning = sample->panning;
        // Tests the pitch that will really be used, whether it came from the options or the
        // sample.
        if (r.pitch < 256) return ERR_LOWFREQ;
        // This only arms the channel. A channel option of 3 becomes index 2, and the default 0
        // becomes -1, for no particular channel.
        if (ErrorCode error = StartSampleChannel(state, sample->buffer, r.id, sample->byteLength, r.pitch,
                                                 r.volume, r.panning, r.time, r.times, r.channel - 1))
            return error;
    }
    // Called once after the loop, so that all samples of the call begin together.
    StartArmedChannels();
    return 0;
}

int StopSampleCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    const ObjectId id = GetObjectIdArg(state, 1);
    if (!SoundState.opened) return 0;
    return StopSampleById(state, id, -1);
}

int WaitSampleEndCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    const ObjectId id = GetObjectIdArg(state, 1);
    if (!SoundState.opened) return 0;
    SampleObject *sample = nullptr;
    if (ErrorCode error = FindSample(id, &sample)) return error;
    ErrorCode error = 0;
    // Waits in rounds of about 10 ms. Events are polled each time, and a non-zero result ends the
    // wait early with the error it set.
    while (AudioIsBufferPlaying(sample->buffer) && !PollEvents(state, POLLEVENTS_BLOCKING, nullptr, &error)) {
        // Takes in sounds that have ended; the loop's test depends on this to see the end.
        ServiceAudioChannels();
        OsDelay(10);
    }
    return error;
}

int IsSamplePlayingCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    const ObjectId id = GetObjectIdArg(state, 1);
    int playing = 0;
    // With the output closed the answer is 0 for any id, without a look-up.
    if (SoundState.opened) {
        SampleObject *sample = nullptr;
        if (ErrorCode error = FindSample(id, &sample)) return error;
        playing = AudioIsBufferPlaying(sample->buffer);
    }
    lua_pushnumber(state, playing);
    return 1;
}

int SetVolumeCommand(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    const ObjectId id = GetObjectIdArg(state, 1);
    const int volume = DoubleToIntSaturated(GetNumberOrPercentArg(state, 2, 64, 0, nullptr));
    // A negative volume becomes 0, because -1 would tell SetSampleAttributes that no volume was
    // given. The upper limit of 64 is applied there.
    return SetSampleAttributes(id, volume < 0 ? 0 : volume, -1, -1);
}

int SetPitchCommand(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    const ObjectId id = GetObjectIdArg(state, 1);
    const int pitch = GetOptIntArg(state, 2, nullptr);
    // Raised to 0 for the same reason; 0 is below the limit of 256, so with the output open a
    // negative pitch is answered with ERR_LOWFREQ.
    return SetSampleAttributes(id, -1, pitch < 0 ? 0 : pitch, -1);
}

int SetPanningCommand(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    const ObjectId id = GetObjectIdArg(state, 1);
    // Every value selects panning, the position constants included.
    const int panning = PanningValue(GetOptIntArg(state, 2, nullptr));
    return SetSampleAttributes(id, -1, -1, panning);
}

int SetMasterVolumeCommand(VmState *)
{
    return 0;
}
