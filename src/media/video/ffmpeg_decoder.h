// The decoder kind of native movies: FFmpeg (through the platform's movie operations) behind
// the same packet, picture and sound operations as a video plug-in, so that native movies
// play on the engine's own threads. Pictures come as ARGB words, sound as 16-bit samples in
// the machine's own order.
#pragma once

#include "common/error_code.h"
#include "platform/movies.h"
#include "plugins/vxplugin.h"

#include <cstdint>

struct OsMovie;

// The movie and its facts in info, or none with the error (1000, 1450, 1454).
OsMovie *OpenFfmpegVideo(const char *file, const char *adapter, VideoOpenInfo *info, ErrorCode *error);
void CloseFfmpegVideo(OsMovie *movie);
// 0 with a packet, -1 at the end, -2 without memory.
int NextFfmpegPacket(OsMovie *movie, VideoPacketInfo *info);
void FreeFfmpegPacket(void *packet);
// ARGB pixels into plane 0's buffer (the pitch as given); 0 when a picture is complete.
int DecodeFfmpegFrame(OsMovie *movie, void *packet, VideoFrameInfo *info);
int DecodeFfmpegAudio(OsMovie *movie, void *packet, VideoAudioInfo *info);
// Milliseconds; 0, or -1 when the movie cannot be positioned.
int SeekFfmpeg(OsMovie *movie, int64_t milliseconds);
void FlushFfmpegVideo(OsMovie *movie);
void FlushFfmpegAudio(OsMovie *movie);
int64_t GetFfmpegFrames(OsMovie *movie);
const char *GetFfmpegFormatName(OsMovie *movie);
