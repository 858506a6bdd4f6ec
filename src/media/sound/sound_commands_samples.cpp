// The sample commands that load, create, copy, read back and free samples.
#include "media/sound/sound_commands.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "common/message_ids.h"
#include "common/number_conversions.h"
#include "common/text_encoding.h"
#include "io/dos/dos_commands.h"
#include "kernel/applet/applet.h"
#include "kernel/args/args.h"
#include "kernel/errors/errors.h"
#include "kernel/errors/messages.h"
#include "kernel/process/console.h"
#include "kernel/registry/object_data.h"
#include "kernel/vfs/vfs.h"
#include "libs/memblock/memblock.h"
#include "media/audio/audio_engine.h"
#include "media/sound/audio_gate.h"
#include "media/sound/samples.h"
#include "media/sound/sound_stream.h"
#include "vm/api.h"
#include "vm/auxlib.h"

#include <cstring>

// Script commands that load, create, test, copy, read back and free samples. Those that make a
// sample follow one path: settle the id, free an existing sample under a chosen id, obtain PCM in
// a SampleBuffer, register it with AddSample and return a handle if the id was automatic.
// Ownership moves along that path from raw block to buffer to sample, and a failure releases what
// the command still holds. AddScriptSample covers the last steps for raw PCM and also serves
// MixSample. Table values are keyed from 0 both on creation and on reading back.
int FreeSampleCommand(VmState *state);
int LoadSampleCommand(VmState *state);
int IsSampleCommand(VmState *state);
int CreateSampleCommand(VmState *state);
int GetSampleDataCommand(VmState *state);
int CopySampleCommand(VmState *state);

namespace
{

// The loader and adapter strings of an optional option table.
struct LoaderOptions {
    char loader[256] = "";
    char adapter[256] = "";
};

void ReadLoaderOptions(VmState *state, int index, LoaderOptions *options)
{
    // The table is optional: without it options keeps its initial values, but an argument that is
    // present must be a table.
    if (lua_gettop(state) < index) return;
    luaL_checktable(state, index);
    GetTableStringField(state, index, "loader", options->loader, sizeof options->loader, nullptr);
    GetTableStringField(state, index, "adapter", options->adapter, sizeof options->adapter, nullptr);
}

// The result of a command that made a sample: its handle for an automatic id.
int PushNewSample(VmState *state, SampleObject *sample, int automatic)
{
    if (!automatic) return 0;
    lua_pushlightuserdata(state, sample->header.handle);
    return 1;
}

// The table's values from key 0 on, count of them, as samples of the code's width.
ErrorCode ReadTableValues(VmState *state, int table, int code, int64_t count, uint8_t *data)
{
    const bool wide = SampleFormatBits(code) == 16;
    const double low = wide ? -32768 : -128, high = wide ? 32767 : 127;
    for (int64_t i = 0; i < count; i++) {
        VmRawGetIndex(state, table, static_cast<int>(i));
        // Missing keys and values that are not numbers count as 0, so gaps in the table become
        // silence instead of an error.
        double value = VmIsNumber(state, -1) ? lua_tonumber(state, -1) : 0;
        lua_settop(state, -2);
        // The negated test also refuses NaN; 16-bit codes take -32768 to 32767, the others -128 to
        // 127.
        if (!(value >= low && value <= high)) return ERR_SMPRANGE;
        const int32_t sample = DoubleToIntSaturated(value);
        if (wide) {
            const auto narrow = static_cast<int16_t>(sample);
            std::memcpy(data + 2 * i, &narrow, 2);
        } else {
            // 8-bit samples are stored signed: -1 becomes the byte 0xFF.
            data[i] = static_cast<uint8_t>(static_cast<int8_t>(sample));
        }
    }
    return 0;
}

// Entries at keys 0, 1, ... up to the first nil.
int64_t CountTableEntries(VmState *state, int table)
{
    int64_t count = 0;
    for (;; count++) {
        VmRawGetIndex(state, table, static_cast<int>(count));
        const bool present = lua_type(state, -1) != VM_TNIL;
        lua_settop(state, -2);
        // The entry is popped before this test, so the stack is level on each pass; stopping at
        // INT32_MAX keeps the key within int.
        if (!present || count == INT32_MAX) return count;
    }
}

// The PCM bytes of CreateSample's "file" and "memory" sources: 0 with *data, or an error.
ErrorCode ReadSourceBytes(const char *source, ObjectId id, int64_t offset, int64_t bytes, uint8_t **data)
{
    // Anything other than "file" is taken as memory, so the caller has to refuse other names
    // first.
    const bool fromFile = CompareNoCase(source, "file") == 0;
    FileHandle *handle = nullptr;
    MemoryBlock *block = nullptr;
    if (fromFile) {
        if (ErrorCode error = FindFileHandleFor(id, 0, &handle)) return error;
    } else {
        if (ErrorCode error = FindMemoryBlock(id, &block)) return error;
        // The offset must not be negative here. With a block of 1000 bytes, 100 bytes at offset
        // 900 fit and 101 do not.
        if (offset + bytes > block->size) return ERR_MEMRANGE;
    }
    *data = static_cast<uint8_t *>(MemAlloc(static_cast<size_t>(bytes), 0));
    if (!*data) return ERR_MEM;
    if (!fromFile) {
        std::memcpy(*data, block->data + offset, static_cast<size_t>(bytes));
    } else if (VfsRead(handle->file, *data, static_cast<size_t>(bytes)) != static_cast<size_t>(bytes)) {
        // A short read fails as a whole: the partial block is dropped and the caller is left with
        // null.
        MemFree(*data);
        *data = nullptr;
        return ERR_READ;
    }
    return 0;
}

} // namespace

// data belongs to this function from the call on, whether it succeeds or fails. Once
// CreateSampleBuffer succeeds the buffer owns the block, so a later failure frees the buffer and
// not data.
int AddScriptSample(VmState *state, int id, int automatic, uint8_t *data, int64_t frames, int rate, int code)
{
    SampleBuffer *buffer = nullptr;
    if (CreateSampleBuffer(data, frames, rate, code, &buffer, nullptr)) {
        MemFree(data);
        return ERR_MEM;
    }
    SampleObject *sample = AddSample(id, automatic, buffer, nullptr);
    if (!sample) {
        FreeSampleBuffer(buffer);
        return ERR_MEM;
    }
    return PushNewSample(state, sample, automatic);
}

int LoadSampleCommand(VmState *state)
{
    CheckArgs(state, 2, 3, 0, 0);
    int automatic = 0;
    const int id = GetOptIntArg(state, 1, &automatic);
    const char *name = ResolveLinkedFileArg(state, 2, 0, nullptr);
    ErrorCode result = 0;
    // When the gate does not let the call through, the command ends with the gate's result before
    // an existing sample has been freed.
    if (!PassAudioGate(state, 1, InitAudio, &result)) return result;
    LoaderOptions options;
    ReadLoaderOptions(state, 3, &options);
    if (!automatic) FreeSampleById(state, ObjectId{id, nullptr});

    // Set before loading so that an error from the load can name the file.
    SetErrorString(name);
    PrintProgress(GetMessageString(MSG_LOADINGSAMPLE), name, 0);
    SampleBuffer *buffer = nullptr;
    const PluginInfo *loader = nullptr;
    if (ErrorCode error = LoadSampleSource(name, options.loader, options.adapter, &buffer, &loader))
        return error;
    SampleObject *sample = AddSample(id, automatic, buffer, loader);
    if (!sample) {
        FreeSampleBuffer(buffer);
        return ERR_MEM;
    }
    const int results = PushNewSample(state, sample, automatic);
    PrintDone();
    return results;
}

int IsSampleCommand(VmState *state)
{
    CheckArgs(state, 1, 2, 0, 0);
    const char *name = ResolveLinkedFileArg(state, 1, 0, nullptr);
    LoaderOptions options;
    ReadLoaderOptions(state, 2, &options);
    lua_pushnumber(state, IsSampleSource(name, options.loader, options.adapter));
    return 1;
}

int CreateSampleCommand(VmState *state)
{
    CheckArgs(state, 3, 5, 0, 0);
    int automatic = 0;
    const int id = GetOptIntArg(state, 1, &automatic);
    ErrorCode result = 0;
    if (!PassAudioGate(state, 1, InitAudio, &result)) return result;
    luaL_checktable(state, 2);
    const int rate = GetOptIntArg(state, 3, nullptr);
    const int code = ScriptToSampleFormat(VmOptInt(state, 4, MONO8));
    const int64_t length = GetInt64ArgOr(state, 5, 0);
    if (code < 0 || length < 0 || length > INT32_MAX) return ERR_WRONGUSAGE;
    if (rate < 256) return ERR_LOWFREQ;
    if (!automatic) FreeSampleById(state, ObjectId{id, nullptr});

    char source[64] = "pcm";
    GetTableStringField(state, 2, "source", source, sizeof source, nullptr);
    const int channels = SampleFormatChannels(code), bytesPerFrame = SampleFormatBytes(code);
    int64_t frames = length;
    uint8_t *data = nullptr;
    if (CompareNoCase(source, "pcm") == 0) {
        // Length 0 asks for the size to be taken from the table, up to its first missing key; a
        // given length is used as it stands, and missing values read as 0.
        if (length == 0) {
            const int64_t count = CountTableEntries(state, 2);
            // Each frame needs one value per channel: in stereo 6 values give 3 frames, and 7 are
            // refused.
            if (count == 0 || count % channels != 0) return ERR_WRONGUSAGE;
            frames = count / channels;
        }
        data = static_cast<uint8_t *>(MemAlloc(static_cast<size_t>(frames * bytesPerFrame), 0));
        if (!data) return ERR_MEM;
        if (ErrorCode error = ReadTableValues(state, 2, code, frames * channels, data)) {
            MemFree(data);
            return error;
        }
    } else if (CompareNoCase(source, "file") == 0 || CompareNoCase(source, "memory") == 0) {
        // These sources are not measured, so the script has to state the length.
        if (length <= 0) return ERR_WRONGUSAGE;
        ObjectId handle{};
        int present = 0, offset = 0, swap = 0;
        GetTableObjectIdField(state, 2, "id", &handle, &present);
        if (!present) return ERR_WRONGUSAGE;
        // Only memory uses the offset; the file source reads on from wherever its handle stands.
        if (CompareNoCase(source, "memory") == 0) {
            GetTableIntField(state, 2, "offset", &offset, nullptr);
            if (offset < 0) return ERR_WRONGUSAGE;
        }
        GetTableIntField(state, 2, "swap", &swap, nullptr);
        if (ErrorCode error = ReadSourceBytes(source, handle, offset, length * bytesPerFrame, &data))
            return error;
        // Swapping works on single 16-bit values, so the count is frames times channels; 8-bit
        // data has no byte order.
        if (swap && SampleFormatBits(code) == 16) SwapPcm16Data(data, static_cast<size_t>(length * channels));
    } else {
        return ERR_WRONGUSAGE;
    }

    return AddScriptSample(state, id, automatic, data, frames, rate, code);
}

int CopySampleCommand(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    const ObjectId sourceId = GetObjectIdArg(state, 1);
    int automatic = 0;
    const int id = GetOptIntArg(state, 2, &automatic);
    SampleObject *source = nullptr;
    if (ErrorCode error = FindSample(sourceId, &source)) return error;
    // Both ids are plain numbers here; equal ones must be refused before the free below destroys
    // the sample being copied.
    if (!automatic && !sourceId.handle && id == sourceId.id) return ERR_WRONGUSAGE;
    if (!automatic) FreeSampleById(state, ObjectId{id, nullptr});
    SampleBuffer *buffer = nullptr;
    if (CopySampleBuffer(source->buffer, &buffer)) return ERR_MEM;
    ObjectDataItem *data = nullptr;
    // The cloned object data stays separate until it is attached to the copy, so a failure in
    // between must free it by hand.
    if (CloneObjectData(state, source->header.data, &data)) {
        FreeSampleBuffer(buffer);
        return ERR_MEM;
    }
    SampleObject *copy = AddSample(id, automatic, buffer, source->loader);
    if (!copy) {
        FreeObjectData(state, data);
        FreeSampleBuffer(buffer);
        return ERR_MEM;
    }
    copy->header.data = data;
    // These are taken from the source object so that the copy starts with its current values
    // rather than those AddSample set up.
    copy->volume = source->volume;
    copy->pitch = source->pitch;
    copy->panning = source->panning;
    copy->code = source->code;
    copy->byteLength = source->byteLength;
    return PushNewSample(state, copy, automatic);
}

int FreeSampleCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    return FreeSampleById(state, GetObjectIdArg(state, 1));
}

int GetSampleDataCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    SampleObject *sample = nullptr;
    if (ErrorCode error = FindSample(GetObjectIdArg(state, 1), &sample)) return error;
    const int64_t frames = SampleFrames(sample);
    const int64_t count = frames * SampleFormatChannels(sample->code);
    // Keys are integers: a sample of more values than they reach cannot be handed out.
    if (count > INT32_MAX) return ERR_MEM;
    lua_newtable(state);
    for (int64_t i = 0; i < count; i++) {
        lua_pushnumber(state, SampleValue(sample->buffer, i));
        VmRawSetIndex(state, -2, static_cast<int>(i));
    }
    // The frame count follows the table: 3 stereo frames return 6 values at keys 0 to 5 and the
    // number 3.
    lua_pushnumber(state, static_cast<double>(frames));
    return 2;
}
