// The channel engine on an audio adapter plug-in: opening and closing it, one adapter channel
// per playing sample or module channel, the render callback that the adapter calls on its own
// thread, the events that callback raises (from a fixed pool) and when an ended channel may go.
#pragma once

#include "common/error_code.h"

#include <cstdint>

struct AudioChannel;
struct SoundStream;

// 1 while the engine runs on the adapter (from its opening to its closing).
int AdapterEngaged();
// Opens the installed adapter when there is one: 0 with *engaged 1 and its channel count in
// *count, or 1267; without an adapter 0 and *engaged 0.
ErrorCode AdapterOpenAudio(int *count, int *engaged);
void AdapterCloseAudio();
// Hands the filled record to the adapter as a channel of the sample format: 0 or 1562.
ErrorCode AdapterAllocChannel(AudioChannel *c, int format, int rate, int volume);
// Takes the channel from the adapter; after it returns the adapter no longer renders it.
void AdapterFreeChannel(AudioChannel *c);
// Hands the adapter the channel's new volume, panning and pitch (-1 leaves one unchanged);
// nothing is called when all three are -1.
void AdapterSetChannelAttributes(const AudioChannel *c, int pitch, int volume, int panning);
// Starts a stream channel on the adapter (the record holds kind 4 and its fields): the first
// half is read here, a server thread keeps the other filled. 0, 1000, 1280, 1287 or 1562.
ErrorCode AdapterStartStream(AudioChannel *c, SoundStream *stream, int64_t pass, int64_t playLimit,
                             int volume);
// Ends the server thread and frees the halves (the adapter channel is already gone): the
// pass the server had read into, or 0 when the channel has no adapter stream.
int64_t AdapterStopStream(AudioChannel *c);
// Main thread: pushes the events the callback raised onto the asynchronous event list.
void DeliverAdapterEvents();
// 1 when the channel's sound ended and the adapter has had a second to play it out.
int AdapterChannelDue(const AudioChannel *c, int64_t nowMicros);

// The render callback: frames of the record (the user data) into buffer; the count written.
int AdapterRenderChannel(intptr_t reserved1, intptr_t reserved2, void *buffer, int frames, void *userData);
