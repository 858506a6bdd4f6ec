// The music commands: opening, closing, playing, pausing, resuming, seeking and the volume of
// music objects, subsongs and module positions, and dynamic music that the script feeds from
// its "FillMusicBuffer" handler.
#include "media/sound/music_commands.h"
#include "common/error_codes.h"
#include "common/memory.h"
#include "common/message_ids.h"
#include "common/number_conversions.h"
#include "common/text_encoding.h"
#include "display/display.h"
#include "display/event/events.h"
#include "kernel/applet/applet.h"
#include "kernel/args/args.h"
#include "kernel/errors/errors.h"
#include "kernel/errors/messages.h"
#include "kernel/process/console.h"
#include "kernel/process/process.h"
#include "kernel/registry/object_data.h"
#include "libs/system/system_commands.h"
#include "media/audio/audio_engine.h"
#include "media/audio/music_channels.h"
#include "media/sound/audio_gate.h"
#include "media/sound/module/protracker.h"
#include "media/sound/music.h"
#include "media/sound/sound_commands.h"
#include "media/sound/sound_stream.h"
#include "platform/time_console.h"
#include "platform/timers.h"
#include "plugins/plugins.h"
#include "vm/api.h"
#include "vm/auxlib.h"

#include <algorithm>
#include <cstring>

namespace
{

// The most one FillMusicBuffer call may hand over, in bytes.
constexpr int64_t kFillCap = int64_t{1} << 28;

// Asked by PlayMusicObject before each start: when this holds, a music that is still current is
// stopped first, so that one music plays at a time. The flag alone is enough; otherwise the applet
// version check decides.
bool SingleMusicApplies()
{
    return LegacySingleMusic || !CheckAppletVersion(6, 0);
}

// Pairs the number with the handle, the form that FindMusic, the channel and the fill handler
// take, so callers need not know whether the music is numbered or automatic.
ObjectId IdOf(const MusicObject *music)
{
    return ObjectId{music->header.id, music->header.handle};
}

// Converts before clamping, since the saturating step brings a value too large for an int into
// range first: 1e12 ends as 64, -5 as 0 and 40.0 stays 40.
int ClampVolume(double volume)
{
    const int value = DoubleToIntSaturated(volume);
    return std::clamp(value, 0, 64);
}

// A dynamic music restarted after a stop drops its queue and asks the script for two seconds.
ErrorCode RearmQueue(VmState *state, MusicObject *music)
{
    if (!music->dynamic) return 0;
    PcmQueue *queue = &StreamOf(music)->queue;
    // Without the mark the queue is left alone, so a start that follows no stop goes on with the
    // frames already queued.
    if (!queue->rearm) return 0;
    // Cleared before the handler runs, so one stop leads to one refill.
    queue->rearm = 0;
    FreePcmQueueNodes(queue);
    // The count must match the emptied queue, because the handler is asked to fill from the start
    // again.
    queue->framesFed = 0;
    // The amount is in frames: a queue at 44100 Hz asks for 88200.
    return DeliverFillMusicBuffer(state, nullptr, IdOf(music), 2 * queue->rate, 0, 1);
}

// The common end of play, resume and seek. The queue is refilled first, then the channel starts,
// and the state changes last, so an early error leaves the music's state as it was.
ErrorCode StartMusicObject(VmState *state, MusicObject *music)
{
    // Starting could call the fill handler through RearmQueue, which must not happen while that
    // handler is running.
    if (InMusicCallback()) return ERR_NOCALLBACK;
    if (ErrorCode error = RearmQueue(state, music)) return error;
    // The pass goes along so that a resumed music continues in the pass it had reached. Scripts
    // count channels from 1 with 0 for any, so channel 3 becomes 2 and 0 becomes -1.
    if (ErrorCode error = StartMusicChannel(state, music->decoderKind, music->decoder, IdOf(music),
                                            music->times, music->pass, music->volume, music->channel - 1))
        return error;
    CurrentMusic = music;
    PausedMusic = nullptr;
    // One poll timer serves all dynamic music, so it is acquired only when no other one plays.
    // StopAndReleaseMusic applies the same test when it gives the timer back; the two must stay
    // matched.
    if (music->dynamic && !AnyDynamicMusicPlaying(music)) {
        if (ErrorCode error = OsAcquirePollTimer(state, OSPOLL_MUSIC)) {
            StopMusicChannel(music->decoderKind, music->decoder, 0, nullptr);
            return error;
        }
    }
    // Set only once the channel and the timer are there, since AnyDynamicMusicPlaying and the
    // commands judge by this state.
    music->state = MUSICSTATE_PLAYING;
    return 0;
}

// Reads the options of PlayMusic at index when it is the command's last argument.
void ReadPlayOptions(VmState *state, MusicObject *music, int index)
{
    // Each play starts from one pass-through, whatever an earlier play had asked for.
    music->times = 1;
    // Index 0 means the caller has no options, as in a flush. A call with fewer arguments also
    // ends here: index 3 with two arguments reads nothing.
    if (index <= 0 || lua_gettop(state) != index) return;
    // Anything other than a table is taken as the plain repeat count.
    if (lua_type(state, index) != VM_TTABLE) {
        music->times = GetOptIntArg(state, index, nullptr);
        return;
    }
    double volume = 0;
    int present = 0;
    GetTableNumberOrPercentField(state, index, "volume", 64, 0, &volume, nullptr, &present);
    // Kept within 0 .. 64 like every other volume: beyond it the gain would leave its range.
    if (present) music->volume = ClampVolume(volume);
    GetTableIntField(state, index, "times", &music->times, nullptr);
    GetTableIntField(state, index, "channel", &music->channel, nullptr);
}

// Starts a stopped music with fresh options. A paused one is refused, because its pass and repeat
// count must survive, which is what ResumeMusicCommand does.
ErrorCode PlayMusicObject(VmState *state, MusicObject *music, int optionIndex)
{
    // The music itself is exempt, so playing the current music again reports that it is playing
    // instead of silently restarting it.
    if (SingleMusicApplies() && CurrentMusic && CurrentMusic != music)
        if (ErrorCode error = StopMusicObject(state, CurrentMusic, 0)) return error;
    if (music->state == MUSICSTATE_PLAYING) return ERR_MUSPLAYING;
    if (music->state == MUSICSTATE_PAUSED) return ERR_MUSPAUSED;
    ReadPlayOptions(state, music, optionIndex);
    return StartMusicObject(state, music);
}

// Frees the decoder, and with withObjectData also what belongs to the object itself. A change of
// subsong passes 0, as it still needs the file name and the attached data.
void ReleaseMusic(VmState *state, MusicObject *music, int withObjectData)
{
    FreeMusicDecoder(music->decoderKind, music->decoder);
    music->decoder = nullptr;
    if (withObjectData) {
        FreeObjectData(state, music->header.data);
        music->header.data = nullptr;
        MemFree(music->fileName);
        music->fileName = nullptr;
    }
}

// Takes a music out of use without the refusals of StopMusicObject, so it also works inside the
// fill handler. The channel has to stop before the decoder is freed, as it plays from that
// decoder.
void StopAndReleaseMusic(VmState *state, MusicObject *music, int withObjectData)
{
    if (music->state != MUSICSTATE_STOPPED) {
        // Closing inside the handler still has to silence the channel.
        StopMusicChannel(music->decoderKind, music->decoder, 0, nullptr);
        // Must run while the state still says playing. The music itself is left out of the search,
        // so the timer goes when the last playing dynamic music ends.
        if (music->dynamic && music->state == MUSICSTATE_PLAYING && !AnyDynamicMusicPlaying(music))
            OsReleasePollTimer(state, OSPOLL_MUSIC);
        music->state = MUSICSTATE_STOPPED;
    }
    // Both globals may point at this record, which most callers free next; left set, they would
    // dangle.
    if (CurrentMusic == music) CurrentMusic = nullptr;
    if (PausedMusic == music) PausedMusic = nullptr;
    ReleaseMusic(state, music, withObjectData);
}

// Unlinks, releases and then frees the record, in that order, so the list never holds a freed
// music.
ErrorCode FreeMusicById(VmState *state, ObjectId id)
{
    MusicObject *music = nullptr;
    if (ErrorCode error = FindMusic(id, &music)) return error;
    // Only a playing music is refused inside the handler; a stopped or paused one may be closed
    // there.
    if (InMusicCallback() && music->state == MUSICSTATE_PLAYING) return ERR_NOCALLBACK;
    UnlinkMusic(music);
    StopAndReleaseMusic(state, music, 1);
    MemFree(music);
    return 0;
}

// The music named by the optional argument at index, else the fallback (1055 when none).
ErrorCode MusicArgOr(VmState *state, int index, MusicObject *fallback, MusicObject **out)
{
    // An explicit nil counts as a missing argument and selects the fallback too.
    if (lua_gettop(state) >= index && lua_type(state, index) != VM_TNIL)
        return FindMusic(GetObjectIdArg(state, index), out);
    *out = fallback;
    return fallback ? 0 : ERR_WRONGUSAGE;
}

// Returns -1 for anything but a module, a value below every real position. Query 0 jumps to value,
// 1 reads the pattern position and 2 the song position.
int QueryModulePosition(const MusicObject *music, int query, int value)
{
    if (music->decoderKind != MUSIC_MODULE) return -1;
    return QueryModuleChannel(music->decoder, query, value);
}

int PositionOfCurrent(int query)
{
    return CurrentMusic ? QueryModulePosition(CurrentMusic, query, 0) : -1;
}

// Handles events until the current music reaches the target or there is no current music. For a
// stream the position stays -1, so a target of 0 or more waits until that music is no longer
// current.
int WaitPosition(VmState *state, int query)
{
    CheckArgs(state, 1, 1, 0, 0);
    const int target = VmCheckInt(state, 1);
    ErrorCode error = 0;
    while (CurrentMusic) {
        if (PollEvents(state, POLLEVENTS_BLOCKING, nullptr, &error) || error) break;
        // Events can stop or replace the current music, so it is looked at again here. The test is
        // >= because the position may pass the target between two polls.
        if (!CurrentMusic || PositionOfCurrent(query) >= target) break;
        OsDelay(10);
    }
    return error;
}

// Reads frames x channels numbers of the "pcm" table's data field into scratch (zeroed, in
// the queue's layout); out-of-range values saturate.
ErrorCode ReadPcmTable(VmState *state, const PcmQueue *queue, int64_t frames, uint8_t *scratch)
{
    luaL_checktable(state, 4);
    lua_pushstring(state, "data");
    lua_gettable(state, 4);
    if (lua_type(state, -1) != VM_TTABLE) {
        lua_settop(state, -2);
        return ERR_WRONGUSAGE;
    }
    // Kept as an absolute index, since -1 would mean another value once an element is pushed.
    const int table = lua_gettop(state);
    const bool wide = queue->bits == 16;
    const int channels = queue->channels;
    for (int64_t frame = 0; frame < frames; frame++)
        for (int ch = 0; ch < channels; ch++) {
            // Samples are interleaved and counted from 0: in stereo, frame 3 on channel 1 is entry
            // 7. The caller's cap of 2^28 bytes keeps the index within an int.
            const int64_t index = frame * channels + ch;
            VmRawGetIndex(state, table, static_cast<int>(index));
            // A missing entry ends its frame, not the reading: with only the left value given, the
            // right keeps the zero of the scratch buffer and the next frame is still read.
            const bool number = VmIsNumber(state, -1) != 0;
            const double value = number ? lua_tonumber(state, -1) : 0;
            lua_settop(state, -2);
            // What a frame lacks stays silent.
            if (!number) break;
            if (wide) {
                const auto sample =
                    static_cast<int16_t>(std::clamp(DoubleToIntSaturated(value), -32768, 32767));
                std::memcpy(scratch + 2 * index, &sample, 2);
            } else {
                scratch[index] = static_cast<uint8_t>(
                    static_cast<int8_t>(std::clamp(DoubleToIntSaturated(value), -128, 127)));
            }
        }
    // Removes the data table, so the stack is as it was on entry.
    lua_settop(state, -2);
    return 0;
}

} // namespace

// Closes the music that holds the number, opens the source and only then creates the record. Like
// the other commands it returns either an error code or the number of values pushed.
int OpenMusicCommand(VmState *state)
{
    CheckArgs(state, 2, 3, 0, 0);
    int automatic = 0;
    const int id = GetOptIntArg(state, 1, &automatic);
    const char *name = ResolveLinkedFileArg(state, 2, 0, nullptr);
    char loader[257] = "", adapter[257] = "";
    if (lua_gettop(state) >= 3) {
        luaL_checktable(state, 3);
        GetTableStringField(state, 3, "loader", loader, sizeof loader, nullptr);
        GetTableStringField(state, 3, "adapter", adapter, sizeof adapter, nullptr);
    }
    // The number may well be free, so a not-found error is ignored. A music closed here does not
    // come back if the opening below fails.
    if (!automatic) FreeMusicById(state, ObjectId{id, nullptr});
    ErrorCode result = 0;
    if (!PassAudioGate(state, 1, InitAudio, &result)) return result;

    PrintProgress(GetMessageString(MSG_LOADINGMUSIC), name, 0);
    int kind = 0, seekable = 0, subsongs = 1;
    void *decoder = nullptr;
    const PluginInfo *loaderUsed = nullptr;
    if (ErrorCode error =
            OpenMusicSource(name, loader, adapter, 0, &kind, &decoder, &seekable, &subsongs, &loaderUsed))
        return error;
    const size_t length = std::strlen(name);
    auto *copy = static_cast<char *>(MemAlloc(length + 1, 0));
    // The record is added only after the name copy exists, so running out of memory leaves no
    // half-filled music in the list.
    MusicObject *music = copy ? AddMusic(id, automatic) : nullptr;
    if (!music) {
        // No record owns the decoder yet, so it has to be freed here.
        FreeMusicDecoder(kind, decoder);
        MemFree(copy);
        return ERR_MEM;
    }
    std::memcpy(copy, name, length + 1);
    music->fileName = copy;
    music->decoderKind = kind;
    music->decoder = decoder;
    music->seekable = seekable;
    // At least 1, so that subsong 1 passes the range check of PlaySubsongCommand even when the
    // source reports none.
    music->subsongCount = subsongs > 0 ? subsongs : 1;
    music->loader = loaderUsed;
    // Loader and adapter are kept because PlaySubsongCommand opens the same file again with them.
    std::snprintf(music->adapter, sizeof music->adapter, "%s", adapter);
    int results = 0;
    if (automatic) {
        lua_pushlightuserdata(state, music->header.handle);
        results = 1;
    }
    PrintDone();
    return results;
}

int CloseMusicCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    return FreeMusicById(state, GetObjectIdArg(state, 1));
}

int PlayMusicCommand(VmState *state)
{
    CheckArgs(state, 1, 2, 0, 0);
    MusicObject *music = nullptr;
    if (ErrorCode error = FindMusic(GetObjectIdArg(state, 1), &music)) return error;
    return PlayMusicObject(state, music, 2);
}

namespace
{

// Acts on the current music when the script names none.
ErrorCode StopOrPauseMusic(VmState *state, int pause)
{
    CheckArgs(state, 0, 1, 0, 0);
    MusicObject *music = nullptr;
    if (ErrorCode error = MusicArgOr(state, 1, CurrentMusic, &music)) return error;
    return StopMusicObject(state, music, pause);
}

} // namespace

int StopMusicCommand(VmState *state)
{
    return StopOrPauseMusic(state, 0);
}

int PauseMusicCommand(VmState *state)
{
    return StopOrPauseMusic(state, 1);
}

int ResumeMusicCommand(VmState *state)
{
    CheckArgs(state, 0, 1, 0, 0);
    MusicObject *music = nullptr;
    if (ErrorCode error = MusicArgOr(state, 1, PausedMusic, &music)) return error;
    if (music->state != MUSICSTATE_PAUSED) return ERR_MUSNOTPAUSED;
    // Bypasses PlayMusicObject, so no options are read and the times, pass and volume stay as they
    // were.
    return StartMusicObject(state, music);
}

int SeekMusicCommand(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    MusicObject *music = nullptr;
    if (ErrorCode error = FindMusic(GetObjectIdArg(state, 1), &music)) return error;
    const int64_t position = GetInt64Arg(state, 2);
    if (!music->seekable) return ERR_SEEKFORMAT;
    const int64_t duration = GetMusicSourceInfo(0, music->decoderKind, music->decoder);
    // Positions count from 0: a duration of 1000 accepts 0 to 999. An unknown length of 0 or less
    // accepts nothing.
    if (position < 0 || position > duration - 1) return ERR_SEEKRANGE;
    const bool playing = music->state == MUSICSTATE_PLAYING;
    // Paused rather than stopped, since a stop would set the pass back to 1. The decoder must not
    // be moved while its channel is reading it.
    if (playing)
        if (ErrorCode error = StopMusicObject(state, music, 1)) return error;
    SeekMusicPosition(music->decoderKind, music->decoder, position);
    // A paused or stopped music only has its decoder moved and stays silent.
    return playing ? StartMusicObject(state, music) : 0;
}

int SetMusicVolumeCommand(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    const double volume = GetNumberOrPercentArg(state, 2, 64, 0, nullptr);
    MusicObject *music = nullptr;
    if (ErrorCode error = FindMusic(GetObjectIdArg(state, 1), &music)) return error;
    // Stored as well as sent to the channel, so that the next start uses it too.
    music->volume = ClampVolume(volume);
    SetMusicChannelVolume(music->decoderKind, music->decoder, music->volume, -1);
    return 0;
}

int IsMusicCommand(VmState *state)
{
    CheckArgs(state, 1, 2, 0, 0);
    const char *name = ResolveLinkedFileArg(state, 1, 0, nullptr);
    char loader[257] = "", adapter[257] = "";
    if (lua_gettop(state) >= 2) {
        luaL_checktable(state, 2);
        GetTableStringField(state, 2, "loader", loader, sizeof loader, nullptr);
        GetTableStringField(state, 2, "adapter", adapter, sizeof adapter, nullptr);
    }
    // Reported when no loader replaces it.
    const char *format = "Unknown";
    lua_pushnumber(state, IsMusicSource(name, loader, adapter, &format));
    lua_pushstring(state, format);
    return 2;
}

int IsMusicPlayingCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    MusicObject *music = nullptr;
    if (ErrorCode error = FindMusic(GetObjectIdArg(state, 1), &music)) return error;
    // A paused music counts as not playing.
    lua_pushnumber(state, music->state == MUSICSTATE_PLAYING ? 1 : 0);
    return 1;
}

// For a module n is a song position from 0 and only a jump; for other music it is a subsong from
// 1, which may need a new decoder. Whatever is not playing afterwards is started with the options
// of argument 3.
int PlaySubsongCommand(VmState *state)
{
    CheckArgs(state, 1, 3, 0, 0);
    const int n = VmCheckInt(state, 1);
    MusicObject *music = nullptr;
    if (ErrorCode error = MusicArgOr(state, 2, CurrentMusic, &music)) return error;
    if (music->decoderKind == MUSIC_MODULE) {
        // A position the song does not have is refused rather than left to the replayer.
        if (n < 0 || n >= static_cast<const ModulePlayer *>(music->decoder)->songLength)
            return ERR_WRONGUSAGE;
        QueryModulePosition(music, 0, n);
    } else {
        // A dynamic music has just one subsong, so the reopening below never meets its null file
        // name.
        if (n < 1 || n > music->subsongCount) return ERR_WRONGUSAGE;
        // The same subsong starts over: the stop makes the play below begin again with pass 1.
        if (n == music->currentSubsong) {
            if (ErrorCode error = StopMusicObject(state, music, 0)) return error;
        } else {
            int kind = 0;
            void *decoder = nullptr;
            // Opened before the old decoder is released, so a failure leaves the music as it was,
            // even playing on.
            if (ErrorCode error =
                    OpenMusicSource(music->fileName, GetLoaderName(music->loader), music->adapter, n - 1,
                                    &kind, &decoder, nullptr, nullptr, nullptr))
                return error;
            // Leaves the state stopped, which the play below requires, and keeps the name, loader
            // and adapter for the next change.
            StopAndReleaseMusic(state, music, 0);
            music->decoder = decoder;
            // Releasing does not touch the pass, so the new subsong would otherwise begin in the
            // pass the old one had reached.
            music->pass = 1;
            music->currentSubsong = n;
        }
    }
    // Only a module gets here still playing; its jump is already requested and it needs no start.
    if (music->state == MUSICSTATE_PLAYING) return 0;
    return PlayMusicObject(state, music, 3);
}

int GetPatternPositionCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    // Pushes -1 when there is no current music or it is not a module.
    lua_pushnumber(state, PositionOfCurrent(1));
    return 1;
}

int GetSongPositionCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    lua_pushnumber(state, PositionOfCurrent(2));
    return 1;
}

int WaitPatternPositionCommand(VmState *state)
{
    return WaitPosition(state, 1);
}

int WaitSongPositionCommand(VmState *state)
{
    return WaitPosition(state, 2);
}

// Makes a music without a file, whose frames come from the script's handler. The arguments are
// checked before the old music of that number is closed, so a wrong one costs nothing.
int CreateMusicCommand(VmState *state)
{
    CheckArgs(state, 3, 3, 0, 0);
    int automatic = 0;
    const int id = GetOptIntArg(state, 1, &automatic);
    const int rate = VmCheckInt(state, 2);
    const int constant = VmCheckInt(state, 3);
    if (InMusicCallback()) return ERR_NOCALLBACK;
    // The handler is needed at once, as the first frames are requested before this command
    // returns.
    if (Events.objectHandlers[OBJHANDLER_FILLMUSICBUFFER].handler < 0) return ERR_NOFMBHANDLER;
    const int code = ScriptToSampleFormat(constant);
    if (code < 0) return ERR_WRONGUSAGE;
    if (rate < 256) return ERR_LOWFREQ;
    if (!automatic) FreeMusicById(state, ObjectId{id, nullptr});
    ErrorCode result = 0;
    if (!PassAudioGate(state, 1, InitAudio, &result)) return result;
    SoundStream *stream = nullptr;
    int kind = 0;
    if (ErrorCode error = CreatePcmQueueStream(state, rate, code, &kind, &stream)) return error;
    MusicObject *music = AddMusic(id, automatic);
    if (!music) {
        FreeMusicDecoder(kind, stream);
        return ERR_MEM;
    }
    music->decoderKind = kind;
    music->decoder = stream;
    // Must be set before the handler is called, because FillMusicBufferCommand looks the music up
    // and refuses one that is not dynamic.
    music->dynamic = 1;
    // Asks for the first two seconds, 44100 frames at 22050 Hz. An automatic music is named by its
    // handle here, before the script has received it as a result.
    if (ErrorCode error = DeliverFillMusicBuffer(state, nullptr, IdOf(music), 2 * rate, 0, 1)) return error;
    if (!automatic) return 0;
    lua_pushlightuserdata(state, music->header.handle);
    return 1;
}

// Both kinds of input end in RenderSampleFrames, which writes the queue's own format: a sample is
// named by its id, while pcm and mute go through a scratch record.
int FillMusicBufferCommand(VmState *state)
{
    CheckArgs(state, 3, 4, 0, 0);
    if (!InMusicCallback()) return ERR_NOMUSICCB;
    MusicObject *music = nullptr;
    if (ErrorCode error = FindMusic(GetObjectIdArg(state, 1), &music)) return error;
    if (!music->dynamic) return ERR_WRONGUSAGE;
    PcmQueue *queue = &StreamOf(music)->queue;
    const char *source = luaL_checklstring(state, 2, nullptr);
    const int64_t frames = GetInt64Arg(state, 3);
    const bool hasOptions = lua_gettop(state) >= 4 && lua_type(state, 4) == VM_TTABLE;
    // A null block of 0 frames marks the end. It comes before the range check, so the frame count
    // given with "end" does not matter.
    if (CompareNoCase(source, "end") == 0) return AppendPcmQueueFrames(queue, nullptr, 0);
    const bool pcm = CompareNoCase(source, "pcm") == 0, mute = CompareNoCase(source, "mute") == 0;
    const bool sample = CompareNoCase(source, "sample") == 0;
    if (!pcm && !mute && !sample) return ERR_WRONGUSAGE;
    // Dividing the cap avoids an overflow that multiplying the script's number could cause. With 4
    // bytes per frame up to 67108864 frames pass.
    if (frames < 1 || frames > kFillCap / queue->bytesPerFrame) return ERR_WRONGUSAGE;
    const auto bytes = static_cast<size_t>(frames * queue->bytesPerFrame);

    RenderOptions options;
    int freeAfter = 0;
    ObjectId sampleId{0, nullptr};
    uint8_t *scratch = nullptr;
    if (sample) {
        luaL_checktable(state, 4);
        if (!GetTableObjectIdField(state, 4, "id", &sampleId, nullptr)) return ERR_WRONGUSAGE;
        ReadRenderOptions(state, 4, RENDER_BYID_FREE, &options, &freeAfter);
    } else {
        // Zeroed memory is already the whole input of "mute", and the silence behind gaps in
        // "pcm".
        scratch = static_cast<uint8_t *>(MemAlloc(bytes, 1));
        if (!scratch) return ERR_MEM;
        if (pcm) {
            if (ErrorCode error = ReadPcmTable(state, queue, frames, scratch)) {
                MemFree(scratch);
                return error;
            }
        }
        if (hasOptions) ReadRenderOptions(state, 4, RENDER_RECORD, &options, nullptr);
    }
    auto *data = static_cast<uint8_t *>(MemAlloc(bytes, 0));
    if (!data) {
        MemFree(scratch);
        return ERR_MEM;
    }
    // For a sample scratch is null and the record is not the source; the id is.
    const RenderSource record{scratch, queue->code, false, frames};
    ErrorCode error = RenderSampleFrames(state, sample ? RENDER_BYID_FREE : RENDER_RECORD, sampleId, &record,
                                         options, freeAfter, data, queue->bits, 1, queue->channels, frames);
    MemFree(scratch);
    // The block is freed right after, whether or not this succeeds, so the queue must not keep the
    // pointer.
    if (!error) error = AppendPcmQueueFrames(queue, data, frames);
    MemFree(data);
    return error;
}

// Discards what is queued by a stop and a new start, which goes through RearmQueue. Index 0 reads
// no options, so the volume and channel stay and the times return to 1.
int FlushMusicBufferCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    MusicObject *music = nullptr;
    if (ErrorCode error = FindMusic(GetObjectIdArg(state, 1), &music)) return error;
    if (!music->dynamic || music->state != MUSICSTATE_PLAYING) return ERR_WRONGUSAGE;
    if (ErrorCode error = StopMusicObject(state, music, 0)) return error;
    return PlayMusicObject(state, music, 0);
}

// Does not use FreeMusicById, which could refuse a playing music inside the handler and so leave
// the loop without an end.
void FreeAllMusic(VmState *state)
{
    while (MusicList) {
        // The cast holds because the object header is the first member of the record.
        auto *music = reinterpret_cast<MusicObject *>(MusicList);
        // Moves the list head on; without it the loop would meet the freed record again.
        UnlinkMusic(music);
        StopAndReleaseMusic(state, music, 1);
        MemFree(music);
    }
}
