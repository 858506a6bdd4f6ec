// The open chain, closing, the queries on an open video and the grab of single frames of an
// idle video. Every loader reads the file through the file layer, so no temporary copy of a
// file inside the applet or behind a file adapter is ever written; native movies decode
// through FFmpeg like any other decoder.
#include "media/video/video_engine.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/kernels/scale_kernels.h"
#include "kernel/errors/error_slots.h"
#include "kernel/vfs/vfs.h"
#include "media/video/cdxl/cdxl.h"
#include "media/video/ffmpeg_decoder.h"
#include "media/video/video_playback.h"
#include "platform/movies.h"
#include "plugins/loader_names.h"
#include "plugins/media_plugins.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <utility>

namespace
{

const PluginInfo *NativeLoaderValue()
{
    return reinterpret_cast<const PluginInfo *>(uintptr_t{1});
}

size_t FrameBufferBytes(const VideoEngineState *state)
{
    return (size_t(state->frameWidth) * 4 + 256) * size_t(state->frameHeight);
}

void FreeEngineState(VideoEngineState *state)
{
    if (!state) return;
    FreeVideoPlayback(state);
    VideoDecoderClose(&state->decoder);
    MemFree(state->decodeBuffer);
    MemFree(state->grabBuffer);
    MemFree(state);
}

int64_t StreamSizeOf(const VideoOpenInfo &info)
{
    if (info.streamSizeHigh == -1 && info.streamSizeLow == -2) return -1;
    return int64_t(uint64_t(uint32_t(info.streamSizeHigh)) << 32 | uint32_t(info.streamSizeLow));
}

// Takes the decoder's facts into the state; 0 or 1000.
ErrorCode AdoptDecoder(VideoEngineState *state, const VideoOpenInfo &info, const char *file,
                       const char *adapter)
{
    state->frameWidth = state->displayWidth = info.width;
    state->frameHeight = state->displayHeight = info.height;
    state->duration = info.duration;
    state->soundRate = info.soundRate;
    state->soundChannels = info.soundChannels;
    state->seekByBytes = info.seekByBytes;
    state->byteRate = info.byteRate;
    state->argb = info.argb;
    state->canSeek = (info.flags & VIDEOFLAG_CANSEEK) ? 1 : 0;
    state->frameDuration = info.frameDuration;
    state->noSound = info.soundChannels == 0;
    state->volume = 64;
    state->currentPosition = -1;
    state->streamSize = StreamSizeOf(info);
    if (state->streamSize < 0 && state->seekByBytes) {
        if (VfsFile *f = VfsOpenFile(file, VFS_READ | VFS_ADAPTERS, adapter)) {
            state->streamSize = VfsFileSize(f);
            VfsCloseFile(f);
        }
    }
    // A decoder that reports no picture cannot be grabbed or shown.
    if (info.width <= 0 || info.height <= 0 || int64_t{info.width} * info.height > CDXL_MAX_PIXELS) {
        SetErrorString(file);
        return ERR_LOADVIDEO;
    }
    if (state->argb) {
        state->decodeBuffer = static_cast<uint32_t *>(MemAlloc(FrameBufferBytes(state), 1));
        if (!state->decodeBuffer) return ERR_MEM;
    }
    return 0;
}

VideoOpenInfo FreshOpenInfo(const char *adapter)
{
    VideoOpenInfo info{};
    info.streamSizeHigh = -1;
    info.streamSizeLow = -2;
    info.adapter = adapter && *adapter ? adapter : nullptr;
    return info;
}

// The own engine's loaders: plug-ins, then the CDXL reader. 0, 1000 or 1450.
ErrorCode OpenOwnEngine(VideoEngineState *state, const char *file, const char *loaders, const char *adapter,
                        const PluginInfo **loader)
{
    VideoOpenInfo info = FreshOpenInfo(adapter);
    PluginInfo *plugin = nullptr;
    if (void *decoder = OpenPluginVideo(file, loaders, &info, &plugin)) {
        state->decoder = {plugin, decoder, VIDEODECODER_PLUGIN};
        *loader = plugin;
    } else if (MatchLoaderName(loaders, "inbuilt", 0)) {
        info = FreshOpenInfo(adapter);
        if (CDXLReader *reader = OpenCDXL(file, &info)) {
            state->decoder = {nullptr, reader, VIDEODECODER_INBUILT};
            *loader = nullptr;
        }
    }
    if (state->decoder.kind == VIDEODECODER_NONE) {
        SetErrorString(file);
        return ERR_LOADVIDEO;
    }
    return AdoptDecoder(state, info, file, adapter);
}

// Native movies: FFmpeg as the decoder, the state made afresh for it. 0, 1000 or the
// platform's error.
ErrorCode OpenNative(const char *file, const char *adapter, VideoHandle *h)
{
    auto *state = static_cast<VideoEngineState *>(MemAlloc(sizeof(VideoEngineState), 1));
    if (!state) return ERR_MEM;
    VideoOpenInfo info = FreshOpenInfo(adapter);
    ErrorCode error = 0;
    OsMovie *movie = OpenFfmpegVideo(file, adapter, &info, &error);
    if (!movie) {
        MemFree(state);
        return error ? error : ERR_LOADVIDEO;
    }
    state->decoder = {nullptr, movie, VIDEODECODER_NATIVE};
    if ((error = AdoptDecoder(state, info, file, adapter)) != 0) {
        FreeEngineState(state);
        return error;
    }
    state->handle = h;
    h->state = state;
    h->loader = NativeLoaderValue();
    return 0;
}

double MediaClockWhileIdle(const VideoEngineState *state)
{
    return state->clockValue;
}

} // namespace

void ResetVideoClock(VideoEngineState *state)
{
    state->clockValue = 0;
    state->clockOffset = 0;
    state->currentPosition = -1;
    state->endOfStream = 0;
}

// Milliseconds, or for a byte-seeking decoder the byte offset that time should lie at.
int64_t TimeToSeekUnit(const VideoEngineState *state, int64_t milliseconds)
{
    if (!state->seekByBytes) return milliseconds;
    double baseBytes, baseSeconds;
    if (!state->endOfStream || state->streamSize < 0) {
        baseBytes = static_cast<double>(std::max<int64_t>(state->currentPosition, 0));
        baseSeconds = MediaClockWhileIdle(state);
    } else {
        baseBytes = static_cast<double>(state->streamSize);
        baseSeconds = state->duration / 1000.0;
    }
    const double delta = std::trunc(static_cast<double>(milliseconds) - baseSeconds * 1000.0);
    const double target = baseBytes + delta / 1000.0 * state->byteRate;
    if (!(target > 0)) return 0;
    return target >= 9.0e18 ? INT64_MAX : static_cast<int64_t>(target);
}

namespace
{

// Consecutive failed reads after which a grab gives up on the stream.
constexpr int kReadRetries = 64;

// The next complete video frame: ARGB decoders write into into, YUV decoders leave their
// planes. 0, or 1457 when the stream ends first.
ErrorCode DecodeNextFrame(VideoEngineState *state, uint32_t *into, uint8_t **planes, int32_t *pitches,
                          double *timeStamp)
{
    int failures = 0;
    for (;;) {
        void *packet = nullptr;
        int type = 0;
        const int read = VideoDecoderNextPacket(&state->decoder, &packet, &type, nullptr, nullptr);
        if (read == -1 || (read < 0 && ++failures >= kReadRetries)) return ERR_VIDEOFRAME;
        if (read < 0) continue;
        failures = 0;
        if (type != 0) {
            VideoDecoderFreePacket(&state->decoder, packet);
            continue;
        }
        planes[0] = state->argb ? reinterpret_cast<uint8_t *>(into) : nullptr;
        planes[1] = planes[2] = nullptr;
        pitches[0] = state->argb ? state->frameWidth * 4 : 0;
        pitches[1] = pitches[2] = 0;
        int position = 0;
        const int result = VideoDecoderDecodeFrame(&state->decoder, packet, planes, pitches, timeStamp,
                                                   nullptr, &position, nullptr);
        VideoDecoderFreePacket(&state->decoder, packet);
        if (result != 0) continue;
        state->currentPosition = position;
        return 0;
    }
}

// A YUV 4:2:0 frame at source size into the grab buffer.
bool ConvertYUV(VideoEngineState *state, uint8_t **planes, const int32_t *pitches)
{
    return ConvertYUVFrameToARGB(state, planes, pitches, state->grabBuffer);
}

// Decodes forward until the frame of that 0-based index since the rewind is in the buffer.
ErrorCode GrabByIndex(VideoEngineState *state, int64_t index)
{
    uint8_t *planes[3];
    int32_t pitches[3];
    while (state->grabCounter < index + 1) {
        double stamp = 0;
        if (ErrorCode error = DecodeNextFrame(state, state->grabBuffer, planes, pitches, &stamp))
            return error;
        state->grabCounter++;
        if (!state->argb && state->grabCounter == index + 1 && !ConvertYUV(state, planes, pitches))
            return ERR_VIDEOFRAME;
    }
    return 0;
}

// After the seek: the frame on screen at the time, the last one whose time stamp is not past
// it, looked for among at most accuracy frames (the first one is kept whatever its stamp).
ErrorCode GrabByTime(VideoEngineState *state, int64_t milliseconds, int accuracy)
{
    uint8_t *planes[3];
    int32_t pitches[3];
    const double target = static_cast<double>(milliseconds) / 1000.0;
    const int limit = accuracy > 0 ? accuracy : 15;
    for (int decoded = 0; decoded < limit; decoded++) {
        double stamp = 0;
        uint32_t *into = state->argb ? state->decodeBuffer : nullptr;
        const ErrorCode error = DecodeNextFrame(state, into, planes, pitches, &stamp);
        // A stream that ends after a kept frame leaves that frame.
        if (error) return decoded ? 0 : error;
        if (decoded > 0 && stamp > target) break;
        if (state->argb)
            std::swap(state->decodeBuffer, state->grabBuffer);
        else if (!ConvertYUV(state, planes, pitches))
            return ERR_VIDEOFRAME;
    }
    return 0;
}

} // namespace

bool ConvertYUVFrameToARGB(const VideoEngineState *state, uint8_t **planes, const int32_t *pitches,
                           uint32_t *into)
{
    if (!planes[0] || !planes[1] || !planes[2]) return false;
    YUVFrameJob job{};
    const uint8_t *const source[3] = {planes[0], planes[1], planes[2]};
    job.planes = source;
    job.pitches = pitches;
    job.destination = into;
    job.sourceWidth = job.destinationWidth = state->frameWidth;
    job.sourceHeight = job.destinationHeight = state->frameHeight;
    job.destinationRowLength = state->frameWidth;
    job.pixelFormat = PIXFMT_ARGB32;
    job.bytesPerPixel = 4;
    YUVToRGB(&job);
    return true;
}

ErrorCode VideoEngineOpen(const char *file, const char *loaders, const char *adapter, char *tempName,
                          size_t tempSize, VideoHandle **handle, int *width, int *height, int *duration,
                          int *canSeek, const PluginInfo **loader)
{
    if (tempName && tempSize) tempName[0] = 0;
    *handle = nullptr;
    if (!loaders) loaders = "";
    auto *h = static_cast<VideoHandle *>(MemAlloc(sizeof(VideoHandle), 1));
    if (!h) return ERR_MEM;
    ErrorCode result = ERR_MEM;
    auto *state = static_cast<VideoEngineState *>(MemAlloc(sizeof(VideoEngineState), 1));
    if (state) {
        const PluginInfo *chosen = nullptr;
        result = OpenOwnEngine(state, file, loaders, adapter, &chosen);
        if (result == 0) {
            state->handle = h;
            h->state = state;
            h->loader = chosen;
        } else {
            FreeEngineState(state);
        }
    }
    if (result != 0 && result != ERR_MEM && MatchLoaderName(loaders, "native", 0)) {
        const char *via = adapter && *adapter ? adapter : nullptr;
        // The platform reads the movie through the file layer itself, linked and adapter files
        // included; only a file that is not there at all is a read error.
        VfsFile *probe = VfsOpenFile(file, VFS_READ | VFS_ADAPTERS, via);
        if (!probe) {
            MemFree(h);
            SetErrorString(file);
            return ERR_READFILE;
        }
        VfsCloseFile(probe);
        if (const ErrorCode native = OpenNative(file, via, h); native == 0 || native == ERR_MEM)
            result = native;
        // Otherwise the earlier loaders' answer stands, and with it the file as the error's name.
        else if (result == ERR_LOADVIDEO)
            SetErrorString(file);
    }
    if (result != 0) {
        MemFree(h);
        return result;
    }
    *handle = h;
    *width = h->state->frameWidth;
    *height = h->state->frameHeight;
    *duration = h->state->duration;
    *canSeek = h->state->canSeek;
    *loader = h->loader;
    return 0;
}

void VideoEngineClose(VideoHandle *handle)
{
    if (!handle) return;
    FreeEngineState(handle->state);
    MemFree(handle);
}

const char *VideoEngineGetFormatName(VideoHandle *handle)
{
    VideoDecoder &decoder = handle->state->decoder;
    if (decoder.kind == VIDEODECODER_NATIVE)
        return GetFfmpegFormatName(static_cast<OsMovie *>(decoder.handle));
    if (decoder.kind == VIDEODECODER_INBUILT)
        return GetCDXLFormatName(static_cast<CDXLReader *>(decoder.handle));
    if (decoder.kind == VIDEODECODER_PLUGIN && decoder.plugin->callingKind != PLUGIN_CALL_FOREIGN &&
        decoder.plugin->video.GetVideoFormat) {
        const char *name = decoder.plugin->video.GetVideoFormat(decoder.handle);
        return name ? name : "";
    }
    return "";
}

int64_t VideoEngineGetFrameCount(VideoHandle *handle)
{
    VideoDecoder &decoder = handle->state->decoder;
    if (decoder.kind == VIDEODECODER_NATIVE) return GetFfmpegFrames(static_cast<OsMovie *>(decoder.handle));
    if (decoder.kind == VIDEODECODER_INBUILT) return GetCDXLFrames(static_cast<CDXLReader *>(decoder.handle));
    if (decoder.kind == VIDEODECODER_PLUGIN && decoder.plugin->callingKind != PLUGIN_CALL_FOREIGN &&
        decoder.plugin->video.GetVideoFrames)
        return decoder.plugin->video.GetVideoFrames(decoder.handle);
    return 0;
}

int64_t VideoEngineGetPosition(VideoHandle *handle)
{
    const int64_t playing = VideoPlaybackPosition(handle->state);
    return playing >= 0 ? playing : handle->state->positionWhileStopped;
}

void *VideoEngineGetState(VideoHandle *handle)
{
    return handle->state;
}

void VideoEngineSetVolume(VideoHandle *handle, int volume, int channel)
{
    handle->state->volume = std::clamp(volume, 0, 64);
    VideoEngineSetSoundVolume(handle, handle->state->volume, channel);
}

void VideoEngineRewind(VideoEngineState *state)
{
    VideoDecoderSeek(&state->decoder, 0, state->seekByBytes);
    VideoDecoderFlushVideo(&state->decoder);
    VideoDecoderFlushAudio(&state->decoder);
    ResetVideoClock(state);
}

ErrorCode VideoEngineGetFrame(VideoHandle *handle, int64_t frameOrTime, int mode, int accuracy, int keep,
                              const uint32_t **pixels, int *width, int *height, int *rowLength)
{
    VideoEngineState *state = handle->state;
    if (mode == 0 && frameOrTime < 0) return ERR_VIDEOFRAME;
    if (state->startedSinceGrab || (mode == 0 && frameOrTime + 1 < state->grabCounter)) {
        VideoEngineRewind(state);
        state->grabCounter = 0;
        state->startedSinceGrab = 0;
    }
    if (!state->grabBuffer) {
        state->grabBuffer = static_cast<uint32_t *>(MemAlloc(FrameBufferBytes(state), 1));
        if (!state->grabBuffer) return ERR_MEM;
    }
    ErrorCode error = 0;
    if (mode == 0) {
        error = GrabByIndex(state, frameOrTime);
    } else {
        ResetVideoClock(state);
        if (VideoDecoderSeek(&state->decoder, TimeToSeekUnit(state, frameOrTime), state->seekByBytes) != 0)
            return ERR_SEEKRANGE;
        error = GrabByTime(state, frameOrTime, accuracy);
        // Where the decoder stands now is not counted from the start: an index grab rewinds.
        state->grabCounter = INT32_MAX;
    }
    if (error) {
        state->grabCounter = INT32_MAX;
        return error;
    }
    if (!keep) state->grabDirty = 1;
    *pixels = state->grabBuffer;
    *width = state->frameWidth;
    *height = state->frameHeight;
    *rowLength = state->frameWidth;
    return 0;
}
