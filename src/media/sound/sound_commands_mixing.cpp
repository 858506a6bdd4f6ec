// The sample commands that compute new PCM or write it: MixSample, InsertSample and
// SaveSample, and the frame converter's reading of its options.
#include "media/sound/sound_commands.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "common/number_conversions.h"
#include "kernel/args/args.h"
#include "media/audio/audio_engine.h"
#include "media/sound/sample_files.h"
#include "media/sound/samples.h"
#include "vm/api.h"
#include "vm/auxlib.h"

#include <algorithm>
#include <cmath>
#include <vector>

// Script commands that mix several samples into a new one, insert frames of one sample into
// another and write a sample to a file, with the option and render helpers that insertion relies
// on. Mixing collects a MixSource for each sample, fills a fresh block and hands it to
// AddScriptSample. Insertion renders into a separate, widened block and swaps it into the target
// only after the render succeeds, so a failed render leaves the target as it was.
int MixSampleCommand(VmState *state);
int InsertSampleCommand(VmState *state);
int SaveSampleCommand(VmState *state);

namespace
{

// The result borrows the buffer's PCM, so it must not be used after that buffer is freed or its
// data replaced.
RenderSource SourceOf(const SampleBuffer *buffer)
{
    return RenderSource{buffer->data, buffer->code, PcmNeedsSwap(buffer->format), buffer->frames};
}

} // namespace

// The loop value already in options is the default for "loop", while offset, start and end begin
// at 0 whatever options held. "free" is looked up only in RENDER_BYID_FREE mode and when freeAfter
// is not null.
void ReadRenderOptions(VmState *state, int tableIndex, int mode, RenderOptions *options, int *freeAfter)
{
    int loop = options->loop, offset = 0, start = 0, end = 0;
    GetTableIntField(state, tableIndex, "loop", &loop, nullptr);
    GetTableIntField(state, tableIndex, "offset", &offset, nullptr);
    GetTableIntField(state, tableIndex, "start", &start, nullptr);
    GetTableIntField(state, tableIndex, "end", &end, nullptr);
    if (mode == RENDER_BYID_FREE && freeAfter)
        GetTableIntField(state, tableIndex, "free", freeAfter, nullptr);
    options->loop = loop;
    options->offset = offset;
    options->start = start;
    options->end = end;
}

// In RENDER_RECORD mode record must not be null and id is ignored; the other modes look the id up.
// dest must have room for n frames of the given width and channel count.
ErrorCode RenderSampleFrames(VmState *state, int mode, ObjectId id, const RenderSource *record,
                             const RenderOptions &options, int freeAfter, uint8_t *dest, int bits,
                             int isSigned, int channels, int64_t n)
{
    RenderSource source{};
    if (mode == RENDER_RECORD) {
        source = *record;
    } else {
        SampleObject *sample = nullptr;
        if (ErrorCode error = FindSample(id, &sample)) return error;
        source = SourceOf(sample->buffer);
    }
    if (ErrorCode error = RenderFrames(source, options, dest, bits, isSigned, channels, n)) return error;
    // The render reads the sample's own PCM, so freeing has to wait until it is done; a failed
    // render returns earlier and keeps the sample.
    if (mode == RENDER_BYID_FREE && freeAfter) FreeSampleById(state, id);
    return 0;
}

int MixSampleCommand(VmState *state)
{
    CheckArgs(state, 6, 0, 0, 0);
    int automatic = 0;
    const int id = GetOptIntArg(state, 1, &automatic);
    const int64_t length = GetInt64Arg(state, 2);
    const int rate = GetOptIntArg(state, 3, nullptr);
    const int code = ScriptToSampleFormat(VmCheckInt(state, 4));
    const int top = lua_gettop(state);
    // Arguments after the fourth come in pairs of sample and option table: 8 arguments mean two
    // sources, 7 are refused.
    if (code < 0 || (top - 4) % 2 != 0) return ERR_WRONGUSAGE;
    if (rate < 256) return ERR_LOWFREQ;
    // A sample's bytes are counted in 32 bits.
    const int bytesPerFrame = SampleFormatBytes(code);
    // Dividing the limit instead of multiplying the length keeps a huge length from overflowing;
    // at 4 bytes per frame up to 536870911 frames pass.
    if (length < 0 || length > INT32_MAX / bytesPerFrame) return ERR_WRONGUSAGE;
    if (!automatic) FreeSampleById(state, ObjectId{id, nullptr});

    std::vector<MixSource> sources;
    for (int index = 5; index < top; index += 2) {
        SampleObject *sample = nullptr;
        if (ErrorCode error = FindSample(GetObjectIdArg(state, index), &sample)) return error;
        luaL_checktable(state, index + 1);
        double pitch = sample->pitch, offset = 0, scale = 1.0;
        uint32_t threshold = 0;
        int limit = -1, loop = 1;
        GetTableNumberField(state, index + 1, "pitch", &pitch, nullptr);
        // An offset that is no number is out of the sample's range like any other.
        GetTableValueField(state, index + 1, "offset", &offset, nullptr);
        GetTableUIntField(state, index + 1, "threshold", &threshold, nullptr);
        GetTableIntField(state, index + 1, "length", &limit, nullptr);
        GetTableIntField(state, index + 1, "loop", &loop, nullptr);
        GetTableNumberField(state, index + 1, "scale", &scale, nullptr);
        // Written as a negation so that NaN, which fails every ordered comparison, is refused too.
        if (!(pitch >= 1.0)) return ERR_WRONGUSAGE;
        if (!(offset >= 0.0 && std::isfinite(offset))) return ERR_SMPRANGE;
        MixSource source{};
        source.data = sample->buffer->data;
        source.code = sample->code;
        source.swap = PcmNeedsSwap(sample->buffer->format);
        source.frames = SampleFrames(sample);
        source.threshold = threshold;
        source.offset = offset;
        // A pitch of 22050 mixed at a rate of 44100 gives a step of 0.5.
        source.step = pitch / rate;
        source.scale = scale;
        source.length = limit < 0 ? -1 : limit;
        source.loop = loop;
        sources.push_back(source);
    }

    const auto bytes = static_cast<size_t>(length * bytesPerFrame);
    auto *data = static_cast<uint8_t *>(MemAlloc(bytes ? bytes : 1, 0));
    if (!data) return ERR_MEM;
    MixFrames(sources.data(), static_cast<int>(sources.size()), length, code, data);
    // The block now belongs to AddScriptSample, which frees it itself on failure.
    return AddScriptSample(state, id, automatic, data, length, rate, code);
}

int InsertSampleCommand(VmState *state)
{
    CheckArgs(state, 3, 5, 0, 0);
    const ObjectId sourceId = GetObjectIdArg(state, 1), targetId = GetObjectIdArg(state, 2);
    const int64_t position = GetInt64Arg(state, 3);
    const int64_t length = GetInt64ArgOr(state, 4, 0);
    RenderOptions options;
    if (lua_gettop(state) >= 5) {
        luaL_checktable(state, 5);
        ReadRenderOptions(state, 5, RENDER_BYID, &options, nullptr);
    }
    if (sourceId == targetId) return ERR_WRONGUSAGE;
    SampleObject *source = nullptr, *target = nullptr;
    if (ErrorCode error = FindSample(sourceId, &source)) return error;
    if (ErrorCode error = FindSample(targetId, &target)) return error;
    // The render side reads a playing buffer without a lock.
    if (AudioIsBufferPlaying(target->buffer)) return ERR_MODIFYPSMP;

    const int64_t sourceFrames = SampleFrames(source), targetFrames = SampleFrames(target);
    // A length below 1 or beyond the source means the whole source: of 1000 frames, 0 and 5000
    // both insert 1000, and 200 inserts 200.
    const int64_t count = length < 1 || length > sourceFrames ? sourceFrames : length;
    // With 500 target frames, position -3 inserts at the front and 900 appends at 500.
    const int64_t at = std::clamp<int64_t>(position, 0, targetFrames);
    const int bytesPerFrame = target->buffer->format.bytesPerFrame;
    if (targetFrames + count > INT32_MAX / bytesPerFrame) return ERR_MEM;
    uint8_t *data = SpliceSampleGap(target->buffer, at, count);
    if (!data) return ERR_MEM;
    const SampleBuffer *into = target->buffer;
    // Rendering with the target's width, signedness and channel count makes the source fit the
    // gap, which begins at byte at * bytesPerFrame.
    ErrorCode error = RenderSampleFrames(
        state, RENDER_BYID, sourceId, nullptr, options, 0, data + at * bytesPerFrame, into->format.bits,
        (into->format.flags & PCM_SIGNED) ? 1 : 0, into->format.channels, count);
    if (error) {
        MemFree(data);
        return error;
    }
    ReplaceSampleBufferData(target->buffer, data, targetFrames + count, target->buffer->rate);
    // byteLength is kept beside the buffer and has to follow its new size.
    target->byteLength = SampleBufferBytes(target->buffer);
    return 0;
}

int SaveSampleCommand(VmState *state)
{
    CheckArgs(state, 2, 3, 0, 0);
    SampleObject *sample = nullptr;
    if (ErrorCode error = FindSample(GetObjectIdArg(state, 1), &sample)) return error;
    const char *name = luaL_checklstring(state, 2, nullptr);
    const int format = VmOptInt(state, 3, 0);
    return SaveSampleFile(name, sample->buffer, sample->pitch, format);
}
