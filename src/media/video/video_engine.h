// The video engine's handle and state, the decoder record with its dispatch to a video
// plug-in or the built-in CDXL reader, the open chain that picks the loader (plug-ins, the
// CDXL reader, the platform's native movies), closing, single-frame grabs and the queries
// the video library asks of an open video. Main thread only.
#pragma once

#include "common/error_code.h"
#include "plugins/vxplugin.h"

#include <cstddef>
#include <cstdint>

struct CDXLReader;

// NATIVE: the platform's FFmpeg movie, so that native movies play on the engine's threads too.
enum VideoDecoderKind : int32_t {
    VIDEODECODER_NONE = 0,
    VIDEODECODER_PLUGIN = 1,
    VIDEODECODER_INBUILT = 2,
    VIDEODECODER_NATIVE = 3,
};

struct VideoDecoder {
    PluginInfo *plugin; // none for the built-in reader and native movies
    void *handle;       // the plug-in's OpenVideo result, the CDXLReader or the OsMovie
    int32_t kind;       // VideoDecoderKind; any other kind makes every operation a no-op
};

struct VideoHandle;
struct VideoPlayback;

// One open video of the own engine; zeroed when allocated. Times are seconds unless named.
struct VideoEngineState {
    VideoDecoder decoder;
    int32_t displayX, displayY;
    int32_t frameWidth, frameHeight; // the source size
    int32_t displayWidth, displayHeight;
    int32_t duration; // milliseconds
    int32_t soundChannels;
    int32_t soundRate;
    int32_t seekByBytes;
    int32_t byteRate;
    int32_t argb;
    int32_t noSound;
    int32_t canSeek;
    double frameDuration;
    int64_t streamSize; // bytes, -1 unknown
    // The clock at the last frame shown; a grab starts it again.
    double clockValue;
    double clockOffset;
    int64_t currentPosition; // the decoder's position of the last frame; -1 after a flush
    int32_t endOfStream;
    uint32_t *decodeBuffer; // (width x 4 + 256) x height bytes, for ARGB decoders
    uint32_t *grabBuffer;   // the same size, made by the first grab
    int32_t grabCounter;    // frames decoded since the last rewind
    int32_t startedSinceGrab;
    int32_t grabDirty;            // the next start rewinds first
    int32_t positionWhileStopped; // milliseconds
    int32_t volume;               // 0..64
    VideoHandle *handle;
    VideoPlayback *playback; // threads, ring and clocks of playback (video_playback.cpp)
};

// Loader: NativeLoader() for the platform's movies, none for the CDXL reader, else the
// plug-in that opened the file. Every loader decodes through the state's decoder.
struct VideoHandle {
    VideoEngineState *state;
    const PluginInfo *loader;
};

// ---- Decoder dispatch ------------------------------------------------------------------

int VideoDecoderSeek(VideoDecoder *decoder, int64_t position, int byBytes);
// 0 with a packet (each out optional), -1 at the end, another negative value for a failed read.
int VideoDecoderNextPacket(VideoDecoder *decoder, void **packet, int *type, int *size, double *timeStamp);
void VideoDecoderFreePacket(VideoDecoder *decoder, void *packet);
// 0 when a frame is complete. planes and pitches hold three entries each.
int VideoDecoderDecodeFrame(VideoDecoder *decoder, void *packet, uint8_t **planes, int32_t *pitches,
                            double *timeStamp, double *bestTimeStamp, int *position, int *repeat);
int VideoDecoderDecodeAudio(VideoDecoder *decoder, void *packet, void *buffer, int size, int *written,
                            int *done);
void VideoDecoderFlushAudio(VideoDecoder *decoder);
void VideoDecoderFlushVideo(VideoDecoder *decoder);
void VideoDecoderClose(VideoDecoder *decoder);

// ---- Engine operations ------------------------------------------------------------------

// Tries the video plug-ins, the CDXL reader, then the platform's movies, as the loader string
// allows. tempName (size bytes) names a temporary copy that the caller deletes with the
// video; it stays empty, since every loader reads through the file layer. Errors 1000, 1045,
// 1450 and the platform's.
ErrorCode VideoEngineOpen(const char *file, const char *loaders, const char *adapter, char *tempName,
                          size_t tempSize, VideoHandle **handle, int *width, int *height, int *duration,
                          int *canSeek, const PluginInfo **loader);
void VideoEngineClose(VideoHandle *handle);
const char *VideoEngineGetFormatName(VideoHandle *handle);
int64_t VideoEngineGetFrameCount(VideoHandle *handle);
// Milliseconds.
int64_t VideoEngineGetPosition(VideoHandle *handle);
void *VideoEngineGetState(VideoHandle *handle);
void VideoEngineSetVolume(VideoHandle *handle, int volume, int channel);
// One frame of an idle video: mode 0 by 0-based index, mode 1 by time in milliseconds (the
// frame on screen at that time, found within accuracy frames of the seek point). The pixels
// stay the engine's; the row length is in pixels. Errors 1000, 1233, 1457.
ErrorCode VideoEngineGetFrame(VideoHandle *handle, int64_t frameOrTime, int mode, int accuracy, int keep,
                              const uint32_t **pixels, int *width, int *height, int *rowLength);
// Seeks the decoder to the start and drops what it buffered.
void VideoEngineRewind(VideoEngineState *state);
// Forgets the clock and position of the last frame shown.
void ResetVideoClock(VideoEngineState *state);
// Milliseconds as the decoder seeks: unchanged, or a byte offset for a byte-seeking decoder.
int64_t TimeToSeekUnit(const VideoEngineState *state, int64_t milliseconds);
// A decoded YUV 4:2:0 frame at source size into ARGB words (rows of the frame width); false
// when the decoder left a plane out.
bool ConvertYUVFrameToARGB(const VideoEngineState *state, uint8_t **planes, const int32_t *pitches,
                           uint32_t *into);
