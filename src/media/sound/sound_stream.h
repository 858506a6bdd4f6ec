// Sound sources: SoundStream, one open source of PCM frames (the built-in readers, the
// platform's decoder, sound plug-ins, and the PCM queue that a script feeds), the loader
// chain that opens one by name, and the loads of whole samples and music sources on top.
#pragma once

#include "common/error_code.h"
#include "common/lists.h"
#include "media/sound/pcm.h"
#include "platform/threads.h"
#include "platform/time_console.h"
#include "plugins/vxplugin.h"

#include <cstddef>
#include <cstdint>

struct VfsFile;
struct SoundReader;

enum SoundSourceKind : int32_t {
    SOURCE_NONE = 0,
    SOURCE_8SVX = 1,
    SOURCE_16SV = 2,
    SOURCE_WAVE = 3,
    SOURCE_NATIVE = 4,
    SOURCE_PLUGIN = 5,
    SOURCE_QUEUE = 6,
    SOURCE_MODULE = 8, // a ProTracker file, open but not yet loaded
};

// One block of PCM handed over by the script; its frames lie right behind the node. A node
// without data marks the end of the stream.
struct PcmQueueNode {
    ListNode link;
    uint8_t *data;
    int64_t bytes;
    int64_t consumed; // frames
    int64_t frames;
    int32_t done; // every frame was consumed
};

struct PcmQueue {
    VmState *state;
    OsMutex *mutex; // guards the node list only
    ListHeader nodes;
    int32_t rate; // also the refill threshold: one second
    int32_t bits, channels, bytesPerFrame, code;
    int64_t framesFed;
    int32_t rearm;
};

struct SoundStream {
    void *handle; // VfsFile (built-in readers, kind 8), plug-in handle or OsSoundFile
    PcmFormat format;
    int32_t rate;
    int32_t readerWord; // the IFF compression byte
    int64_t byteTotal;  // -1 for a PCM queue
    int64_t frameTotal;
    int64_t packetTotal;
    int64_t framePosition;
    int64_t dataOffset;   // file offset of the first PCM byte
    int64_t channelBytes; // IFF stereo: from the left channel's first byte to the right's
    int32_t bytesPerPacket;
    int32_t framesPerPacket;
    int64_t lastBytes;
    int64_t lastPackets;
    int32_t code;    // SampleFormat, -1 when unsupported
    int32_t bitRate; // kbit/s when the source reports one
    uint8_t *readerBuffer;
    size_t readerBufferSize;
    OsTime positionTime;
    OsTime startTime; // stamped by the render side when output begins
    int64_t playedMilliseconds;
    int32_t seekable;
    int32_t subsongCount;
    PcmQueue queue;
    PluginInfo *loader;
    const SoundReader *reader; // the row of sound_reader.h behind the stream; null until open
};

// Opens the named source as the loader string allows: sound plug-ins, then the built-in
// readers ("inbuilt"), then the platform ("native"). *loaderOut (optional) gets the plug-in,
// null for a built-in reader or NativeLoader() for the platform.
ErrorCode OpenSoundStream(const char *name, const char *loaders, const char *adapter, int subsong,
                          SoundStream **out, const PluginInfo **loaderOut);
// Frames delivered into buffer; *end (optional) is 1 when fewer than asked remained.
int64_t ReadSoundFrames(SoundStream *stream, void *buffer, int64_t frames, int *end);
void SeekSoundStream(SoundStream *stream, int64_t frame);
void CloseSoundStream(SoundStream *stream);
// Null for a stream of no known kind.
const char *GetSoundFormatName(SoundStream *stream);
int StreamHasPcm(const SoundStream *stream);
// The SOURCE_ kind of the reader row behind the stream; SOURCE_NONE before it opens.
int SoundStreamKind(const SoundStream *stream);

// The most PCM one load may hold, in bytes, whatever the source claims or delivers.
constexpr int64_t kSampleLoadCap = int64_t{1} << 31;

// The whole source decoded into a new buffer; 1000 when its PCM passes cap bytes.
ErrorCode LoadSampleSource(const char *name, const char *loaders, const char *adapter, SampleBuffer **out,
                           const PluginInfo **loaderOut, int64_t cap = kSampleLoadCap);
int IsSampleSource(const char *name, const char *loaders, const char *adapter);
// 1 with the format name (static text) when the source opens, else 0 and "Unknown".
int IsMusicSource(const char *name, const char *loaders, const char *adapter, const char **formatName);

// Music sources: decoder kind 1 is a SoundStream, 2 a ModulePlayer.
enum : int { MUSIC_STREAM = 1, MUSIC_MODULE = 2 };
ErrorCode OpenMusicSource(const char *name, const char *loaders, const char *adapter, int subsong,
                          int *decoderKind, void **decoder, int *seekable, int *subsongCount,
                          const PluginInfo **loaderOut);
void FreeMusicDecoder(int decoderKind, void *decoder);
// Queries: 0 duration (ms), 1 position (ms), 2 format name, 3 format code, 4 rate, 5 bit
// rate, 6 the PcmQueue. Texts and pointers come back as the integer of their address.
intptr_t GetMusicSourceInfo(int query, int decoderKind, void *decoder);

// A stream of kind 6 for a music the script feeds (codes 2 to 5): 0, 1000 or 1298.
ErrorCode CreatePcmQueueStream(VmState *state, int rate, int code, int *decoderKind, SoundStream **out);
// Appends frames (copied; frames 0 with data null appends the end marker) and first frees
// the nodes at the head that were consumed: 0 or 1000.
ErrorCode AppendPcmQueueFrames(PcmQueue *queue, const void *data, int64_t frames);
void FreePcmQueueNodes(PcmQueue *queue);

// ---- The built-in readers (sound_readers.cpp) ----------------------------------------------

// Parse the header of the open file (stream->handle) and fill the stream: 1, or 0 with the
// file closed and the handle cleared.
int OpenIffSound(SoundStream *stream);
int OpenWaveSound(SoundStream *stream);
// Frames delivered; what the file no longer holds reads as silence.
int64_t ReadIffFrames(SoundStream *stream, void *buffer, int64_t frames, int *end);
int64_t ReadWaveFrames(SoundStream *stream, void *buffer, int64_t frames, int *end);
// Moves the position when the frame lies before the total.
void SeekBuiltinFrame(SoundStream *stream, int64_t frame);
void CloseBuiltinSound(SoundStream *stream);
