// The sound library: its table of commands and constants, its object lists, the attribute
// handlers, the freeing of samples and the two shutdown steps.
#include "media/sound/sound_commands.h"

#include "common/contracts.h"
#include "common/error_codes.h"
#include "common/memory.h"
#include "gfx/graphics/attributes.h"
#include "kernel/process/process.h"
#include "kernel/registry/command_registration.h"
#include "kernel/registry/object_data.h"
#include "kernel/registry/objects.h"
#include "media/audio/audio_engine.h"
#include "media/media.h"
#include "media/sound/audio_gate.h"
#include "media/sound/music.h"
#include "media/sound/music_commands.h"
#include "media/sound/samples.h"
#include "media/sound/sound_stream.h"
#include "media/video/video_objects.h"
#include "plugins/plugins.h"
#include "vm/auxlib.h"

#include <cmath>

// The commands, in sound_commands_samples.cpp and sound_commands_mixing.cpp.
int FreeSampleCommand(VmState *state);
int LoadSampleCommand(VmState *state);
int IsSampleCommand(VmState *state);
int CreateSampleCommand(VmState *state);
int SaveSampleCommand(VmState *state);
int GetSampleDataCommand(VmState *state);
int MixSampleCommand(VmState *state);
int CopySampleCommand(VmState *state);
int InsertSampleCommand(VmState *state);

namespace
{

// Every command first takes in the sounds that ended on the render side: no answer and no
// start goes by a state that the output has already left, whether or not a handler listens
// for the end.
template <CommandFunction Command> int Settled(VmState *state)
{
    // Runs before the command reads its arguments, so even a command that then raises an error has
    // brought the channel states up to date. One instance per command keeps each entry a plain
    // function pointer of the table's type.
    ServiceAudioChannels();
    return Command(state);
}

// In the library's registration order.
const CommandTableEntry kSoundCommands[] = {
    {"FreeSample", Settled<FreeSampleCommand>},
    {"LoadSample", Settled<LoadSampleCommand>},
    {"IsSound", Settled<IsSoundCommand>},
    {"WaitSampleEnd", Settled<WaitSampleEndCommand>},
    {"IsSamplePlaying", Settled<IsSamplePlayingCommand>},
    {"SetVolume", Settled<SetVolumeCommand>},
    {"SetPitch", Settled<SetPitchCommand>},
    {"SetPanning", Settled<SetPanningCommand>},
    {"StopSample", Settled<StopSampleCommand>},
    {"PlaySample", Settled<PlaySampleCommand>},
    {"SetMasterVolume", Settled<SetMasterVolumeCommand>},
    {"IsSample", Settled<IsSampleCommand>},
    {"CreateSample", Settled<CreateSampleCommand>},
    {"SaveSample", Settled<SaveSampleCommand>},
    {"GetSampleData", Settled<GetSampleDataCommand>},
    {"MixSample", Settled<MixSampleCommand>},
    {"CopySample", Settled<CopySampleCommand>},
    {"InsertSample", Settled<InsertSampleCommand>},
    {"IsChannelPlaying", Settled<IsChannelPlayingCommand>},
    {"HaveFreeChannel", Settled<HaveFreeChannelCommand>},
    {"StopChannel", Settled<StopChannelCommand>},
    {"GetChannels", Settled<GetChannelsCommand>},
    {"SetChannelVolume", Settled<SetChannelVolumeCommand>},
    {"OpenAudio", Settled<OpenAudioCommand>},
    {"CloseAudio", Settled<CloseAudioCommand>},
    {"ForceSound", Settled<ForceSoundCommand>},
    {"OpenMusic", Settled<OpenMusicCommand>},
    {"LoadModule", Settled<OpenMusicCommand>},
    {"CloseMusic", Settled<CloseMusicCommand>},
    {"FreeModule", Settled<CloseMusicCommand>},
    {"PlayMusic", Settled<PlayMusicCommand>},
    {"PlayModule", Settled<PlayMusicCommand>},
    {"StopMusic", Settled<StopMusicCommand>},
    {"StopModule", Settled<StopMusicCommand>},
    {"PauseMusic", Settled<PauseMusicCommand>},
    {"PauseModule", Settled<PauseMusicCommand>},
    {"ResumeMusic", Settled<ResumeMusicCommand>},
    {"ResumeModule", Settled<ResumeMusicCommand>},
    {"SeekMusic", Settled<SeekMusicCommand>},
    {"SetMusicVolume", Settled<SetMusicVolumeCommand>},
    {"IsMusic", Settled<IsMusicCommand>},
    {"IsModule", Settled<IsMusicCommand>},
    {"IsMusicPlaying", Settled<IsMusicPlayingCommand>},
    {"PlaySubsong", Settled<PlaySubsongCommand>},
    {"GetPatternPosition", Settled<GetPatternPositionCommand>},
    {"GetSongPosition", Settled<GetSongPositionCommand>},
    {"WaitPatternPosition", Settled<WaitPatternPositionCommand>},
    {"WaitSongPosition", Settled<WaitSongPositionCommand>},
    {"CreateMusic", Settled<CreateMusicCommand>},
    {"FillMusicBuffer", Settled<FillMusicBufferCommand>},
    {"FlushMusicBuffer", Settled<FlushMusicBufferCommand>},
    {nullptr, nullptr},
};

// The format numbers here are the ones a script sees; an internal format code goes through
// SampleFormatToScript before it is answered. SAMPLE has the same value, 2, as the type AddSample
// writes into the object header.
const ConstantEntry kSoundConstants[] = {
    {"MONO16", nullptr, 1}, {"STEREO16", nullptr, 3}, {"MONO8", nullptr, 0},       {"STEREO8", nullptr, 2},
    {"SAMPLE", nullptr, 2}, {"MUSIC", nullptr, 33},   {"SMPFMT_WAVE", nullptr, 0}, {nullptr, nullptr, 0},
};

// The runtime attribute tags of the library.
enum : int {
    SOUNDATTR_NOSOUND = 2,
    SOUNDATTR_SETTING = 3,
    SOUNDATTR_WANTSAMPLELOOP = 12,
    SOUNDATTR_WANTSAMPLEEND = 13,
    SOUNDATTR_WANTMUSICEND = 18,
    SOUNDATTR_WANTVIDEOEND = 23,
    SOUNDATTR_FORCESOUND = 33,
};

// These tags share one number range with the runtime tags above and the music tags below. A new
// tag must be unused in all three, because the get handler picks the kind of object from the
// number alone.
enum : int {
    SAMPLEATTR_TYPE = 7,
    SAMPLEATTR_DURATION = 8,
    SAMPLEATTR_PITCH = 9,
    SAMPLEATTR_POSITION = 16,
    SAMPLEATTR_NUMFRAMES = 24,
    SAMPLEATTR_PLAYING = 30,
    SAMPLEATTR_LOADER = 31,
};

enum : int {
    MUSICATTR_DURATION = 14,
    MUSICATTR_POSITION = 15,
    MUSICATTR_FORMAT = 17,
    MUSICATTR_BITRATE = 19,
    MUSICATTR_PITCH = 20,
    MUSICATTR_TYPE = 21,
    MUSICATTR_CANSEEK = 25,
    MUSICATTR_NUMSUBSONGS = 26,
    MUSICATTR_CURSUBSONG = 27,
    MUSICATTR_PLAYING = 28,
    MUSICATTR_PAUSED = 29,
    MUSICATTR_LOADER = 32,
};

// Must list the same tags as AnswerSampleTag: the get handler asks here first, so a tag missing
// from this switch would never reach its answer there.
bool IsSampleTag(int tag)
{
    switch (tag) {
    case SAMPLEATTR_TYPE:
    case SAMPLEATTR_DURATION:
    case SAMPLEATTR_PITCH:
    case SAMPLEATTR_POSITION:
    case SAMPLEATTR_NUMFRAMES:
    case SAMPLEATTR_PLAYING:
    case SAMPLEATTR_LOADER:
        return true;
    default:
        return false;
    }
}

bool IsMusicTag(int tag)
{
    // The ranges cover 19 to 21 (bit rate, pitch, type) and 25 to 29 (seekable to paused). The gap
    // between them matters: 23 is a runtime tag and 24 belongs to samples.
    return tag == MUSICATTR_DURATION || tag == MUSICATTR_POSITION || tag == MUSICATTR_FORMAT ||
           (tag >= MUSICATTR_BITRATE && tag <= MUSICATTR_TYPE) ||
           (tag >= MUSICATTR_CANSEEK && tag <= MUSICATTR_PAUSED) || tag == MUSICATTR_LOADER;
}

} // namespace

namespace
{

// The answer of a sample tag: 1, or 0 for a tag of no sample attribute.
int AnswerSampleTag(const SampleObject *sample, int tag, SoundAttrAnswer *record)
{
    // Each case fills just the field its tag uses: text for the loader, number for the rest, and
    // second as well for the position. PushSoundAnswer relies on that split.
    switch (tag) {
    case SAMPLEATTR_TYPE:
        record->number = SampleFormatToScript(sample->code);
        break;
    case SAMPLEATTR_DURATION:
        // Milliseconds at the sample's current pitch, with the fraction cut off: 22050 frames at
        // 44100 Hz give 500, and 100 frames give 2 (from 2.27). Changing the pitch therefore
        // changes the duration. A pitch of 0 or less answers 0 instead of dividing by it.
        record->number = sample->pitch > 0
                             ? std::trunc(static_cast<double>(SampleFrames(sample)) / sample->pitch * 1000.0)
                             : 0;
        break;
    case SAMPLEATTR_PITCH:
        record->number = sample->pitch;
        break;
    case SAMPLEATTR_POSITION: {
        // Both values stay -1 while the output is closed, so a script can tell this from a
        // position of 0.
        int milliseconds = -1, loops = -1;
        if (SoundState.opened) GetSampleChannelPosition(sample->buffer, &milliseconds, &loops);
        record->number = milliseconds;
        record->second = loops;
        break;
    }
    case SAMPLEATTR_NUMFRAMES:
        record->number = static_cast<double>(SampleFrames(sample));
        break;
    case SAMPLEATTR_PLAYING:
        // With the output closed nothing can play, so the engine is not asked.
        record->number = SoundState.opened ? AudioIsBufferPlaying(sample->buffer) : 0;
        break;
    case SAMPLEATTR_LOADER:
        record->text = GetLoaderName(sample->loader);
        break;
    default:
        return 0;
    }
    return 1;
}

// The answer of a music tag: 1, or 0 for a tag of no music attribute.
int AnswerMusicTag(const MusicObject *music, int tag, SoundAttrAnswer *record)
{
    // Asks the decoder behind the music object. The selectors are the engine's own and do not
    // follow the order of the tags: 0 duration, 1 position, 2 format, 3 type, 4 pitch and 5 bit
    // rate.
    auto query = [&](int which) { return GetMusicSourceInfo(which, music->decoderKind, music->decoder); };
    switch (tag) {
    case MUSICATTR_DURATION:
        record->number = static_cast<double>(query(0));
        break;
    case MUSICATTR_POSITION:
        record->number = static_cast<double>(query(1));
        break;
    case MUSICATTR_FORMAT:
        // For this selector the integer result carries a pointer to text. Only the pointer is put
        // into the record, so the text still belongs to whoever supplied it.
        record->text = reinterpret_cast<const char *>(query(2));
        break;
    case MUSICATTR_BITRATE:
        record->number = static_cast<double>(query(5));
        break;
    case MUSICATTR_PITCH:
        record->number = static_cast<double>(query(4));
        break;
    case MUSICATTR_TYPE:
        // The decoder reports an internal format code, which is mapped to the script's constants
        // as for a sample.
        record->number = SampleFormatToScript(static_cast<int>(query(3)));
        break;
    case MUSICATTR_CANSEEK:
        // From here on the answers come from fields of the music object itself, without a call
        // into the decoder.
        record->number = music->seekable;
        break;
    case MUSICATTR_NUMSUBSONGS:
        record->number = music->subsongCount;
        break;
    case MUSICATTR_CURSUBSONG:
        record->number = music->currentSubsong;
        break;
    case MUSICATTR_PLAYING:
        // Playing and paused are separate comparisons with one state, so at most one of them
        // answers 1 and both answer 0 in any other state.
        record->number = music->state == MUSICSTATE_PLAYING;
        break;
    case MUSICATTR_PAUSED:
        record->number = music->state == MUSICSTATE_PAUSED;
        break;
    case MUSICATTR_LOADER:
        record->text = GetLoaderName(music->loader);
        break;
    default:
        return 0;
    }
    return 1;
}

// GetAttribute's selectors of samples and music, as the library's tags.
int SampleTagOf(int attribute)
{
    // An attribute that samples lack gives 0, which is no tag in any of the enums, so AnswerSample
    // can test it as false.
    switch (attribute) {
    case ATTRTYPE:
        return SAMPLEATTR_TYPE;
    case ATTRDURATION:
        return SAMPLEATTR_DURATION;
    case ATTRPITCH:
        return SAMPLEATTR_PITCH;
    case ATTRPOSITION:
        return SAMPLEATTR_POSITION;
    case ATTRNUMFRAMES:
        return SAMPLEATTR_NUMFRAMES;
    case ATTRPLAYING:
        return SAMPLEATTR_PLAYING;
    case ATTRLOADER:
        return SAMPLEATTR_LOADER;
    default:
        return 0;
    }
}

// The same selector leads to different tags by kind of object: ATTRTYPE is 21 here and 7 for a
// sample. As there, 0 means that music has no such attribute.
int MusicTagOf(int attribute)
{
    switch (attribute) {
    case ATTRDURATION:
        return MUSICATTR_DURATION;
    case ATTRPOSITION:
        return MUSICATTR_POSITION;
    case ATTRFORMAT:
        return MUSICATTR_FORMAT;
    case ATTRBITRATE:
        return MUSICATTR_BITRATE;
    case ATTRPITCH:
        return MUSICATTR_PITCH;
    case ATTRTYPE:
        return MUSICATTR_TYPE;
    case ATTRCANSEEK:
        return MUSICATTR_CANSEEK;
    case ATTRNUMSUBSONGS:
        return MUSICATTR_NUMSUBSONGS;
    case ATTRCURSUBSONG:
        return MUSICATTR_CURSUBSONG;
    case ATTRPLAYING:
        return MUSICATTR_PLAYING;
    case ATTRPAUSED:
        return MUSICATTR_PAUSED;
    case ATTRLOADER:
        return MUSICATTR_LOADER;
    default:
        return 0;
    }
}

// Pushes a tag's answer: the text, or the number and the second number where there is one.
int PushSoundAnswer(VmState *state, int tag, const SoundAttrAnswer &record)
{
    // The text tags must be named here. A new text tag left out of this test would be answered
    // with its unused number, 0. lua_pushstring makes its own copy, so the record's pointer is not
    // needed afterwards.
    if (tag == SAMPLEATTR_LOADER || tag == MUSICATTR_LOADER || tag == MUSICATTR_FORMAT) {
        lua_pushstring(state, record.text ? record.text : "");
        return 1;
    }
    lua_pushnumber(state, record.number);
    // The position has two results, the milliseconds and the loops.
    if (tag != SAMPLEATTR_POSITION) return 1;
    lua_pushnumber(state, record.second);
    return 2;
}

// The object has already been looked up by the attribute registry, so no id is needed. Returns the
// count of pushed values, 1 or 2, or an error code with nothing pushed.
int AnswerSample(VmState *state, void *object, int attribute, int)
{
    // As the commands: what ended is taken in before the answer.
    ServiceAudioChannels();
    // Starting from zeros leaves text null, which PushSoundAnswer turns into an empty string.
    SoundAttrAnswer record{};
    const int tag = SampleTagOf(attribute);
    // The tag is tested first, so an attribute unknown to samples ends here as wrong usage.
    if (!tag || !AnswerSampleTag(static_cast<SampleObject *>(object), tag, &record)) return ERR_WRONGUSAGE;
    return PushSoundAnswer(state, tag, record);
}

// The counterpart of AnswerSample for music, with the same order of steps and the same kinds of
// return value.
int AnswerMusic(VmState *state, void *object, int attribute, int)
{
    ServiceAudioChannels();
    SoundAttrAnswer record{};
    const int tag = MusicTagOf(attribute);
    if (!tag || !AnswerMusicTag(static_cast<MusicObject *>(object), tag, &record)) return ERR_WRONGUSAGE;
    return PushSoundAnswer(state, tag, record);
}

} // namespace

ErrorCode InitSoundLibrary(VmState *state)
{
    RegisterGlobalCommands(state, kSoundCommands, "sound");
    RegisterConstantTable(state, kSoundConstants);
    // Both lists are registered by the address of their head pointer, so the registry follows the
    // head as objects come and go. A failure ends the set-up here, with the commands already
    // registered.
    if (ErrorCode error = RegisterObjectList(&SampleList)) return error;
    if (ErrorCode error = RegisterObjectList(&MusicList)) return error;
    // Ties an object type to its look-up and its answer function; this is how GetAttribute reaches
    // AnswerSample and AnswerMusic without passing through the get handler.
    RegisterAttributeKind(OBJ_SAMPLE, AttributeKind{FindObjectForAttribute<Samples>, AnswerSample, 1});
    RegisterAttributeKind(OBJ_MUSIC, AttributeKind{FindObjectForAttribute<MusicObjects>, AnswerMusic, 1});
    // Without a command-line record no channel count is requested.
    if (const CmdLineRecord *cmdline = GetCmdLineRecord(state)) SetAudioChannelRequest(cmdline->channelCount);
    // Only the locks are made here. The output itself is opened later, by the first command that
    // needs it.
    return InitAudioLocks();
}

// Returns 1 for a tag that belongs to this library and 0 for any other.
int SoundSetAttrHandler(VmState *, int tag, int value)
{
    switch (tag) {
    case SOUNDATTR_NOSOUND:
        SoundState.noSound = value;
        return 1;
    case SOUNDATTR_FORCESOUND:
        SoundState.force = value;
        return 1;
    // The tag is accepted, but its value is not used.
    case SOUNDATTR_SETTING:
        return 1;
    // The four tags from here on switch one named event each; value is passed on as the flag.
    case SOUNDATTR_WANTSAMPLELOOP:
        SetSoundEventFlag("onsampleloop", value);
        return 1;
    case SOUNDATTR_WANTSAMPLEEND:
        SetSoundEventFlag("onsampleend", value);
        return 1;
    case SOUNDATTR_WANTMUSICEND:
        SetSoundEventFlag("onmusicend", value);
        return 1;
    case SOUNDATTR_WANTVIDEOEND:
        SetSoundEventFlag("onvideoend", value);
        return 1;
    default:
        return 0;
    }
}

int SoundGetAttrHandler(VmState *, int tag, void *answer)
{
    // The record works both ways: the caller puts the id in, and the answer is written into the
    // same record. It is read only once the tag is known to be one of a sample or of music.
    auto *record = static_cast<SoundAttrAnswer *>(answer);
    // Reaping is the main thread's: a plug-in that asks from its own thread gets the state as
    // the last service left it.
    if ((IsSampleTag(tag) || IsMusicTag(tag)) && OnMainThread()) ServiceAudioChannels();
    // A failed look-up is not handled.
    if (IsSampleTag(tag)) {
        SampleObject *sample = nullptr;
        // The look-up returns 0 on success. The test stops there on a failure, so the null sample
        // is never passed on to be answered.
        return FindSample(record->id, &sample) == 0 && AnswerSampleTag(sample, tag, record);
    }
    if (IsMusicTag(tag)) {
        MusicObject *music = nullptr;
        return FindMusic(record->id, &music) == 0 && AnswerMusicTag(music, tag, record);
    }
    return 0;
}

// The caller deals with the rest: the list link, the channels and the record itself. Anything that
// still plays this buffer must be stopped before the call.
void ReleaseSample(VmState *state, SampleObject *sample)
{
    FreeSampleBuffer(sample->buffer);
    // Cleared so that the record, which outlives this call, holds no pointer to freed memory.
    sample->buffer = nullptr;
    FreeObjectData(state, sample->header.data);
    sample->header.data = nullptr;
}

ErrorCode FreeSampleById(VmState *state, ObjectId id)
{
    SampleObject *sample = nullptr;
    if (ErrorCode error = FindSample(id, &sample)) return error;
    // Unlinked first, so that from here on no look-up through the list can return a sample that is
    // being taken apart.
    UnlinkSample(sample);
    // A channel's render side reads the buffer without a lock: it stops before the buffer goes.
    StopSampleChannels(sample->buffer, -1);
    // The buffer and the object data go before the record, because both are reached through it.
    ReleaseSample(state, sample);
    MemFree(sample);
    return 0;
}

// Does not stop channels, so callers stop them first, as SoundCleanup and CloseAudioCommand do.
void FreeAllSamples(VmState *state)
{
    ObjectHeader *object = SampleList;
    // The head is cleared before the walk, so the list already reads as empty while its former
    // members are freed one by one.
    SampleList = nullptr;
    while (object) {
        // Read before the record is freed, as the link lies inside it.
        ObjectHeader *next = object->next;
        auto *sample = reinterpret_cast<SampleObject *>(object);
        ReleaseSample(state, sample);
        MemFree(sample);
        object = next;
    }
}

void StopAudioAtShutdown(VmState *state)
{
    // Video threads present into displays, which go next: they end first.
    StopDisplayVideos(state, nullptr);
    // Also relied on by CloseAudioCommand, which frees all samples straight afterwards.
    StopAllChannels(state);
}

void SoundCleanup(VmState *state)
{
    // The render side reads sample data without a lock: nothing plays once the samples go.
    StopAllChannels(state);
    // The engine is closed last, after the music and the samples that used it are gone.
    FreeAllMusic(state);
    FreeAllSamples(state);
    CloseAudioEngine();
    // Commands test this flag before they touch the engine, so from now on they treat the output
    // as closed.
    SoundState.opened = 0;
}
