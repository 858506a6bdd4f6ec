// A video's sound on an audio channel: the channel reserved at the video's start, the queue
// between the video's audio server and the channel's render side (a single-producer,
// single-consumer ring of the video's 16-bit PCM that plays silence when it runs dry), the
// feeding step the server loops on, the stop and the volume. The same ring serves the
// platform mixer and an audio adapter, so neither side ever waits on the other.
#pragma once

#include "common/error_code.h"
#include "kernel/registry/object_id.h"

#include <cstdint>

struct AudioChannel;
struct VideoSoundQueue;
struct VmState;

// Fills exactly bytes of the video's PCM (16-bit signed, native order, channels interleaved;
// silence where nothing was decoded): 0, or -1 when decoding failed or the feeder must stop.
using VideoSoundReader = int (*)(void *source, uint8_t *destination, int bytes);

// Frames per chunk at most on the mixer (and when an adapter names no buffer size), and the
// most an adapter may name.
constexpr int kVideoSoundChunkFrames = 2048;
constexpr int kVideoSoundMaxChunkFrames = 16384;

// The video's side of its sound channel, owned by the video's playback.
struct VideoSound {
    VmState *vm;
    ObjectId owner;
    int32_t channel; // in: wanted channel (-1 any); out: the one reserved
    int32_t channels;
    int32_t rate;
    int32_t volume; // 0..64
    int32_t framesPerChunk;
    int32_t bytesPerFrame;
    AudioChannel *record;
    VideoSoundReader read;
    void *source;
};

// Reserves the channel and sets the chunk size (the adapter's buffer size, capped; on the
// mixer a 25th of a second, 64 to 2048 frames): 0, 1289 (no free channel) or 1576 (channel
// out of range). The output must be open.
ErrorCode AllocVideoSoundChannel(VideoSound *sound);
// The ring for the reserved channel (four chunks): none without memory.
VideoSoundQueue *NewVideoSoundQueue(VideoSound *sound);
// One step of the feeder's loop: a chunk into the ring when one fits, else a short sleep.
// 0, 1562 (an adapter refused the channel; the next step tries again), or -1 when reading
// failed or quit is set.
int FeedVideoSound(VideoSoundQueue *queue, int quit);
// The channel falls silent and feeding ends; the record stays reserved.
void StopVideoSoundChannel(VideoSoundQueue *queue);
// Main thread, after the feeder ended: stops what still sounds, clears the channel (unless
// another owner took it meanwhile) and frees the ring. Null does nothing.
void FreeVideoSoundQueue(VideoSoundQueue *queue);
// Channel -1 (or the video's own) sets the video's channel.
void SetVideoSoundVolume(VideoSound *sound, int volume, int channel);
// The feeder's: what was fed is dropped, the render side goes on with what comes next.
void DiscardVideoSound(VideoSoundQueue *queue);
// Bytes fed but not yet taken by the render side.
int64_t VideoSoundQueuedBytes(const VideoSoundQueue *queue);
// Frames the render side wanted but found no PCM for (played as silence).
int64_t VideoSoundUnderrunFrames(const VideoSoundQueue *queue);

// Render sides (no lock taken): the mixer adds the channel's frames into out (frames x 2
// floats); an adapter gets frames of the video's format in dest. Both play silence where
// the ring is empty.
void MixVideoChannel(AudioChannel *c, float *out, int frames);
int RenderVideoChannel(AudioChannel *c, uint8_t *dest, int frames);
