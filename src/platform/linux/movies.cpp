// Native movies: any video FFmpeg can demux and decode, read through the virtual file layer
// (platform/linux/ffmpeg_input.cpp) and rendered offscreen into ARGB by libswscale. Frames are
// stepped one decoded frame at a time from the current one, or from the start when the wanted
// frame lies behind it. The format name is FFmpeg's container name: the runtime's own name
// for native movies belonged to another platform's movie player.
#include "platform/os.h"

#include "kernel/errors/error_codes.h"
#include "kernel/errors/error_slots.h"
#include "platform/linux/ffmpeg_input.h"
#include "platform/linux/lazy/lazy_libraries.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <climits>
#include <cmath>

struct OsMovie {
    FfmpegInput input;
    AVCodecContext *codec;
    SwsContext *scaler;
    AVPacket *packet;
    AVFrame *frame; // the frame last decoded
    AVFrame *held;  // the frame a time grab keeps
    int stream;
    int width, height;
    int64_t durationMs;
    int frameCount;
    int index;      // frames decoded since the last rewind; -1 before the first offscreen frame
    int64_t timeMs; // the movie time
    uint32_t *pixels;
    int volume;
    bool rewindPending;
    bool inputEnded;
};

namespace
{

// Pictures beyond these are refused rather than allocated.
constexpr int kMaxSide = 16384;
constexpr int64_t kMaxArea = int64_t{1} << 26;

const AVStream *VideoStream(const OsMovie *movie)
{
    return movie->input.format->streams[movie->stream];
}

void Release(OsMovie *movie)
{
    sws_freeContext(movie->scaler);
    av_frame_free(&movie->frame);
    av_frame_free(&movie->held);
    av_packet_free(&movie->packet);
    avcodec_free_context(&movie->codec);
    CloseFfmpegInput(&movie->input);
    MemFree(movie->pixels);
    MemFree(movie);
}

// Milliseconds since the stream's start of a time stamp in the stream's units.
int64_t StampToMs(const OsMovie *movie, int64_t stamp)
{
    const AVStream *stream = VideoStream(movie);
    if (stream->start_time != AV_NOPTS_VALUE) stamp -= stream->start_time;
    return av_rescale_q(stamp, stream->time_base, AVRational{1, 1000});
}

int64_t FrameMs(const OsMovie *movie, const AVFrame *frame)
{
    const int64_t stamp =
        frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
    return stamp == AV_NOPTS_VALUE ? -1 : StampToMs(movie, stamp);
}

int64_t DurationMs(const AVFormatContext *format, const AVStream *stream)
{
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0) return format->duration / 1000;
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        return av_rescale_q(stream->duration, stream->time_base, AVRational{1, 1000});
    return 0;
}

// The duration over the first frame's duration (the stream's frame rate), rounded.
int CountFrames(const AVStream *stream, int64_t durationMs)
{
    AVRational rate = stream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) rate = stream->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        return static_cast<int>(std::clamp<int64_t>(stream->nb_frames, 0, INT_MAX));
    const double frames = std::round(static_cast<double>(durationMs) / 1000.0 * av_q2d(rate));
    return static_cast<int>(std::clamp(frames, 0.0, static_cast<double>(INT_MAX)));
}

// Back to the first frame.
void Rewind(OsMovie *movie)
{
    const AVStream *stream = VideoStream(movie);
    const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    if (av_seek_frame(movie->input.format, movie->stream, start, AVSEEK_FLAG_BACKWARD) < 0)
        av_seek_frame(movie->input.format, -1, 0, AVSEEK_FLAG_BYTE);
    avcodec_flush_buffers(movie->codec);
    movie->inputEnded = false;
    movie->index = 0;
    movie->timeMs = 0;
}

// Decodes the next frame into movie->frame; false once the stream has no more.
bool DecodeNext(OsMovie *movie)
{
    av_frame_unref(movie->frame);
    for (;;) {
        const int received = avcodec_receive_frame(movie->codec, movie->frame);
        if (received == 0) return true;
        if (received != AVERROR(EAGAIN) || movie->inputEnded) return false;
        if (av_read_frame(movie->input.format, movie->packet) < 0) {
            movie->inputEnded = true;
            avcodec_send_packet(movie->codec, nullptr);
            continue;
        }
        // A packet the decoder refuses is skipped: the frames after it may still decode.
        if (movie->packet->stream_index == movie->stream) avcodec_send_packet(movie->codec, movie->packet);
        av_packet_unref(movie->packet);
    }
}

// Converts a decoded frame into the movie's pixels at the movie's size.
int Render(OsMovie *movie, const AVFrame *frame)
{
    movie->scaler = sws_getCachedContext(
        movie->scaler, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), movie->width,
        movie->height, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!movie->scaler) return ERR_MEM;
    uint8_t *planes[4] = {reinterpret_cast<uint8_t *>(movie->pixels), nullptr, nullptr, nullptr};
    int pitches[4] = {movie->width * 4, 0, 0, 0};
    sws_scale(movie->scaler, frame->data, frame->linesize, 0, frame->height, planes, pitches);
    movie->timeMs = std::max<int64_t>(FrameMs(movie, frame), 0);
    return 0;
}

// Steps to frame n (from 0) unless the movie already stands after it.
int StepToFrame(OsMovie *movie, int n)
{
    if (n < 0) return ERR_VIDEOFRAME;
    if (movie->index == n + 1) return 0;
    if (n < movie->index) Rewind(movie);
    while (movie->index <= n) {
        if (!DecodeNext(movie)) return ERR_VIDEOFRAME;
        movie->index++;
    }
    return Render(movie, movie->frame);
}

// The frame shown at the given time: the last one that starts at or before it (the first
// after a seek when none does; the last frame past the end).
int FrameAtTime(OsMovie *movie, int milliseconds)
{
    const AVStream *stream = VideoStream(movie);
    const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    const int64_t target = std::max(milliseconds, 0);
    const int64_t stamp = start + av_rescale_q(target, AVRational{1, 1000}, stream->time_base);
    Rewind(movie);
    movie->index = -1;
    if (target > 0 && av_seek_frame(movie->input.format, movie->stream, stamp, AVSEEK_FLAG_BACKWARD) >= 0)
        avcodec_flush_buffers(movie->codec);
    av_frame_unref(movie->held);
    while (DecodeNext(movie)) {
        const bool late = FrameMs(movie, movie->frame) > target;
        if (late && movie->held->buf[0]) break;
        av_frame_unref(movie->held);
        av_frame_move_ref(movie->held, movie->frame);
        if (late) break;
    }
    if (!movie->held->buf[0]) return ERR_VIDEOFRAME;
    return Render(movie, movie->held);
}

} // namespace

int OsOpenMovie(const char *path, const char *adapter, OsMovie **out, int *width, int *height, int *duration,
                int *native)
{
    *out = nullptr;
    if (!FfmpegReady() || !LazyLibraryReady(VxLazySwscale)) return ERR_QUICKTIME;
    auto *movie = static_cast<OsMovie *>(MemAlloc(sizeof(OsMovie), 1));
    if (!movie) return ERR_MEM;
    movie->index = -1;
    movie->volume = 64;
    int error = OpenFfmpegInput(path, adapter, &movie->input);
    if (!error) {
        movie->stream = av_find_best_stream(movie->input.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (movie->stream < 0) error = ERR_LOADVIDEO;
    }
    if (!error) {
        const AVStream *stream = VideoStream(movie);
        movie->width = stream->codecpar->width;
        movie->height = stream->codecpar->height;
        if ((stream->disposition & AV_DISPOSITION_ATTACHED_PIC) || movie->width <= 0 || movie->height <= 0 ||
            movie->width > kMaxSide || movie->height > kMaxSide ||
            int64_t{movie->width} * movie->height > kMaxArea)
            error = ERR_LOADVIDEO;
    }
    if (!error) {
        bool outOfMemory = false;
        movie->codec = OpenStreamDecoder(VideoStream(movie), 0, &outOfMemory);
        movie->packet = av_packet_alloc();
        movie->frame = av_frame_alloc();
        movie->held = av_frame_alloc();
        if (!movie->codec)
            error = outOfMemory ? ERR_MEM : ERR_LOADVIDEO;
        else if (!movie->packet || !movie->frame || !movie->held)
            error = ERR_MEM;
    }
    if (error) {
        Release(movie);
        if (error == ERR_MEM) return ERR_MEM;
        SetErrorString(path);
        return ERR_LOADVIDEO;
    }
    movie->durationMs = DurationMs(movie->input.format, VideoStream(movie));
    movie->frameCount = CountFrames(VideoStream(movie), movie->durationMs);
    *out = movie;
    if (width) *width = movie->width;
    if (height) *height = movie->height;
    if (duration) *duration = static_cast<int>(std::min<int64_t>(movie->durationMs, INT_MAX));
    if (native) *native = 1;
    return 0;
}

void OsCloseMovie(OsMovie *movie)
{
    if (movie) Release(movie);
}

const char *OsMovieFormatName(OsMovie *movie)
{
    return movie->input.format->iformat->name;
}

int OsSeekMovie(OsMovie *movie, int milliseconds)
{
    movie->timeMs = std::clamp<int64_t>(milliseconds, 0, movie->durationMs);
    movie->rewindPending = false;
    return 0;
}

int OsGetMoviePosition(OsMovie *movie)
{
    return static_cast<int>(std::min<int64_t>(movie->timeMs, INT_MAX));
}

int OsMovieFrameCount(OsMovie *movie)
{
    return movie->frameCount;
}

void OsSetMovieVolume(OsMovie *movie, int volume)
{
    movie->volume = std::clamp(volume, 0, 64);
}

int OsGetMovieFrame(OsMovie *movie, int n, int mode, int, uint32_t **pixels, int *width, int *height,
                    int *rowLength)
{
    if (!movie->pixels) {
        const size_t bytes = static_cast<size_t>(movie->width) * static_cast<size_t>(movie->height) * 4;
        movie->pixels = static_cast<uint32_t *>(MemAlloc(bytes, 1));
        if (!movie->pixels) return ERR_MEM;
    }
    if (movie->index == -1) Rewind(movie);
    const int error = mode == 1 ? FrameAtTime(movie, n) : StepToFrame(movie, n);
    if (error) return error;
    movie->rewindPending = true;
    if (pixels) *pixels = movie->pixels;
    if (width) *width = movie->width;
    if (height) *height = movie->height;
    if (rowLength) *rowLength = movie->width;
    return 0;
}

int OsDumpMovie(OsMovie *)
{
    return ERR_WRONGUSAGE;
}
