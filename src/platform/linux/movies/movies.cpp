// Native movies: any video FFmpeg can demux and decode, read through the virtual file layer
// (platform/linux/movies/ffmpeg_input.cpp) and rendered offscreen into ARGB by libswscale. Frames are
// stepped one decoded frame at a time from the current one, or from the start when the wanted
// frame lies behind it. The format name is FFmpeg's container name: the runtime's own name
// for native movies belonged to another platform's movie player. The same movie also hands
// out its packets, pictures and sound one by one, so that the runtime's video threads play it.
#include "platform/movies.h"
#include "common/memory.h"

#include "common/error_codes.h"
#include "kernel/errors/error_slots.h"
#include "platform/linux/lazy/lazy_libraries.h"
#include "platform/linux/movies/ffmpeg_input.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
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
    // Sound, for playing on the video threads: none when the movie has none or it cannot be
    // decoded (the movie then plays silently).
    int soundStream;
    AVCodecContext *soundCodec;
    SwrContext *resampler;
    AVFrame *soundFrame;
    int soundRate, soundChannels;
    // The reading side (one thread): its packet, the end of the input, and the drain packets
    // that still follow it.
    AVPacket *readPacket;
    bool readEnded;
    int pictureDrainsLeft, soundDrainsLeft;
    int64_t soundSkipMs; // sound that ends before this is not handed out; -1 none
    // Each seek starts a generation; its packets carry it and the seek's target, so that each
    // decoding side flushes its decoder at the first packet read after a seek and drops the
    // pictures that end before the target, whatever it still had queued from before.
    int readGeneration;
    int64_t readTargetMs;
    int pictureGeneration, soundGeneration;
    int64_t pictureSkipMs;
    AVFrame *streamFrame;
    SwsContext *streamScaler;
};

// A packet handed out to the video threads; no packet is a drain packet that empties the
// decoder's delay once the input has ended.
struct OsMoviePacket {
    AVPacket *packet;
    int type;
    bool sent;
    int generation;
    int64_t targetMs; // the seek's target, -1 none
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
    sws_freeContext(movie->streamScaler);
    av_frame_free(&movie->streamFrame);
    av_frame_free(&movie->soundFrame);
    av_packet_free(&movie->readPacket);
    swr_free(&movie->resampler);
    avcodec_free_context(&movie->soundCodec);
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

// The sound stream that belongs to the picture, decoded to 16-bit interleaved PCM in one or
// two channels at its own rate. A movie whose sound cannot be decoded plays silently.
void OpenSound(OsMovie *movie)
{
    movie->soundStream = -1;
    if (!LazyLibraryReady(VxLazySwresample)) return;
    AVFormatContext *format = movie->input.format;
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, movie->stream, nullptr, 0);
    if (index < 0) return;
    bool outOfMemory = false;
    AVCodecContext *codec = OpenStreamDecoder(format->streams[index], 1, &outOfMemory);
    if (!codec) return;
    const int channels = codec->ch_layout.nb_channels;
    AVFrame *frame = av_frame_alloc();
    SwrContext *resampler = nullptr;
    if (codec->sample_rate > 0 && codec->sample_rate <= 384000 && channels > 0 && frame) {
        AVChannelLayout input{}, output{};
        if (codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&input, channels);
        else
            av_channel_layout_copy(&input, &codec->ch_layout);
        av_channel_layout_default(&output, channels == 1 ? 1 : 2);
        const int made = swr_alloc_set_opts2(&resampler, &output, AV_SAMPLE_FMT_S16, codec->sample_rate,
                                             &input, codec->sample_fmt, codec->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&input);
        av_channel_layout_uninit(&output);
        if (made < 0 || swr_init(resampler) < 0) swr_free(&resampler);
    }
    if (!resampler) {
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        return;
    }
    movie->soundStream = index;
    movie->soundCodec = codec;
    movie->resampler = resampler;
    movie->soundFrame = frame;
    movie->soundRate = codec->sample_rate;
    movie->soundChannels = channels == 1 ? 1 : 2;
}

// Seconds since the stream's start of a packet.
double PacketSeconds(const OsMovie *movie, const AVPacket *packet)
{
    const AVStream *stream = movie->input.format->streams[packet->stream_index];
    int64_t stamp = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    if (stamp == AV_NOPTS_VALUE) return -1;
    if (stream->start_time != AV_NOPTS_VALUE) stamp -= stream->start_time;
    return static_cast<double>(stamp) * av_q2d(stream->time_base);
}

// Milliseconds one picture stays on screen (0 when the stream names no rate).
int64_t PictureMs(const OsMovie *movie)
{
    AVRational rate = VideoStream(movie)->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) rate = VideoStream(movie)->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) return 0;
    return av_rescale(1000, rate.den, rate.num);
}

// The next picture to show into streamFrame, dropping those that end before a seek's target;
// false when the decoder has none now.
bool ReceivePicture(OsMovie *movie)
{
    for (;;) {
        av_frame_unref(movie->streamFrame);
        if (avcodec_receive_frame(movie->codec, movie->streamFrame) != 0) return false;
        const int64_t ms = FrameMs(movie, movie->streamFrame);
        if (movie->pictureSkipMs >= 0 && ms >= 0 && ms + PictureMs(movie) <= movie->pictureSkipMs) continue;
        movie->pictureSkipMs = -1;
        return true;
    }
}

OsMoviePacket *NewMoviePacket(const OsMovie *movie, AVPacket *from, int type)
{
    auto *packet = static_cast<OsMoviePacket *>(MemAlloc(sizeof(OsMoviePacket), 1));
    if (!packet) return nullptr;
    packet->type = type;
    packet->generation = movie->readGeneration;
    packet->targetMs = movie->readTargetMs;
    if (from) {
        packet->packet = av_packet_alloc();
        if (!packet->packet) {
            MemFree(packet);
            return nullptr;
        }
        av_packet_move_ref(packet->packet, from);
    }
    return packet;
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
    movie->soundSkipMs = movie->readTargetMs = movie->pictureSkipMs = -1;
    movie->readPacket = av_packet_alloc();
    movie->streamFrame = av_frame_alloc();
    if (!movie->readPacket || !movie->streamFrame) {
        Release(movie);
        return ERR_MEM;
    }
    OpenSound(movie);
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

void OsGetMovieStreamInfo(OsMovie *movie, OsMovieStreamInfo *info)
{
    info->soundRate = movie->soundCodec ? movie->soundRate : 0;
    info->soundChannels = movie->soundCodec ? movie->soundChannels : 0;
    info->frameDuration = static_cast<double>(PictureMs(movie)) / 1000.0;
    info->canSeek = 1;
}

int OsReadMoviePacket(OsMovie *movie, OsMoviePacket **out, int *type, int *size, double *timeStamp)
{
    *out = nullptr;
    for (;;) {
        if (movie->readEnded) {
            // The decoders' delay comes out through drain packets: sound first, then pictures.
            int kind = 0;
            if (movie->soundDrainsLeft > 0) {
                movie->soundDrainsLeft--;
                kind = 1;
            } else if (movie->pictureDrainsLeft > 0) {
                movie->pictureDrainsLeft--;
            } else {
                return -1;
            }
            if (!(*out = NewMoviePacket(movie, nullptr, kind))) return -2;
            *type = kind;
            *size = 0;
            *timeStamp = -1;
            return 0;
        }
        const int read = av_read_frame(movie->input.format, movie->readPacket);
        if (read == AVERROR(EAGAIN)) return -2;
        if (read < 0) {
            movie->readEnded = true;
            movie->soundDrainsLeft = movie->soundCodec ? 1 : 0;
            // Enough for every frame a threaded decoder with reordering can hold back.
            movie->pictureDrainsLeft = std::clamp(
                movie->codec->thread_count + movie->codec->has_b_frames + movie->codec->delay + 4, 4, 64);
            continue;
        }
        AVPacket *packet = movie->readPacket;
        const int kind = packet->stream_index == movie->stream        ? 0
                         : packet->stream_index == movie->soundStream ? 1
                                                                      : -1;
        const double seconds = PacketSeconds(movie, packet);
        if (kind == 1 && movie->soundSkipMs >= 0 && seconds >= 0) {
            const AVStream *stream = movie->input.format->streams[packet->stream_index];
            const double end = seconds + static_cast<double>(packet->duration) * av_q2d(stream->time_base);
            if (end * 1000.0 <= static_cast<double>(movie->soundSkipMs)) {
                av_packet_unref(packet);
                continue;
            }
            movie->soundSkipMs = -1;
        }
        if (kind < 0) {
            av_packet_unref(packet);
            continue;
        }
        const int bytes = packet->size;
        if (!(*out = NewMoviePacket(movie, packet, kind))) {
            av_packet_unref(packet);
            return -2;
        }
        *type = kind;
        *size = bytes;
        *timeStamp = seconds;
        return 0;
    }
}

void OsFreeMoviePacket(OsMoviePacket *packet)
{
    if (!packet) return;
    av_packet_free(&packet->packet);
    MemFree(packet);
}

int OsDecodeMovieFrame(OsMovie *movie, OsMoviePacket *packet, uint32_t *pixels, int pitch, double *timeStamp)
{
    if (packet->generation != movie->pictureGeneration) {
        avcodec_flush_buffers(movie->codec);
        movie->pictureGeneration = packet->generation;
        movie->pictureSkipMs = packet->targetMs;
    }
    bool have = false;
    if (packet->packet) {
        // A decoder with a finished picture takes no more input until it is taken.
        while (avcodec_send_packet(movie->codec, packet->packet) == AVERROR(EAGAIN)) {
            if (!ReceivePicture(movie)) break;
            have = true;
        }
    } else {
        avcodec_send_packet(movie->codec, nullptr);
    }
    if (!have && !ReceivePicture(movie)) return 1;
    AVFrame *frame = movie->streamFrame;
    movie->streamScaler = sws_getCachedContext(
        movie->streamScaler, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
        movie->width, movie->height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!movie->streamScaler) return 1;
    uint8_t *planes[4] = {reinterpret_cast<uint8_t *>(pixels), nullptr, nullptr, nullptr};
    int pitches[4] = {std::max(pitch, movie->width * 4), 0, 0, 0};
    sws_scale(movie->streamScaler, frame->data, frame->linesize, 0, frame->height, planes, pitches);
    const int64_t ms = FrameMs(movie, frame);
    *timeStamp = ms < 0 ? -1 : static_cast<double>(ms) / 1000.0;
    av_frame_unref(frame);
    return 0;
}

int OsDecodeMovieSound(OsMovie *movie, OsMoviePacket *packet, void *buffer, int size, int *written, int *done)
{
    *written = 0;
    const int frameBytes = movie->soundChannels * 2;
    const int room = movie->soundCodec ? size / frameBytes : 0;
    if (room <= 0) {
        *done = 1;
        return movie->soundCodec ? -1 : 0;
    }
    auto *out = static_cast<uint8_t *>(buffer);
    if (packet->generation != movie->soundGeneration) {
        OsFlushMovieSound(movie);
        movie->soundGeneration = packet->generation;
    }
    // Sound the converter kept back from a frame longer than the buffer comes first.
    if (swr_get_out_samples(movie->resampler, 0) > 0) {
        const int count = swr_convert(movie->resampler, &out, room, nullptr, 0);
        if (count > 0) {
            *written = count * frameBytes;
            *done = 0;
            return 0;
        }
    }
    if (!packet->sent && avcodec_send_packet(movie->soundCodec, packet->packet) != AVERROR(EAGAIN))
        packet->sent = true;
    AVFrame *frame = movie->soundFrame;
    if (avcodec_receive_frame(movie->soundCodec, frame) != 0) {
        *done = 1;
        return 0;
    }
    const int count = swr_convert(movie->resampler, &out, room,
                                  const_cast<const uint8_t **>(frame->extended_data), frame->nb_samples);
    av_frame_unref(frame);
    if (count < 0) {
        *done = 1;
        return -1;
    }
    *written = count * frameBytes;
    *done = 0;
    return 0;
}

int OsSeekMovieStream(OsMovie *movie, int64_t milliseconds)
{
    const AVStream *stream = VideoStream(movie);
    const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    const int64_t target = std::clamp<int64_t>(milliseconds, 0, INT32_MAX);
    const int64_t stamp = start + av_rescale_q(target, AVRational{1, 1000}, stream->time_base);
    int sought = av_seek_frame(movie->input.format, movie->stream, stamp, AVSEEK_FLAG_BACKWARD);
    if (sought < 0 && target == 0) sought = av_seek_frame(movie->input.format, -1, 0, AVSEEK_FLAG_BYTE);
    if (sought < 0) return -1;
    movie->readEnded = false;
    movie->soundDrainsLeft = movie->pictureDrainsLeft = 0;
    movie->soundSkipMs = movie->readTargetMs = target > 0 ? target : -1;
    movie->readGeneration++;
    return 0;
}

void OsFlushMovieVideo(OsMovie *movie)
{
    avcodec_flush_buffers(movie->codec);
}

void OsFlushMovieSound(OsMovie *movie)
{
    if (!movie->soundCodec) return;
    avcodec_flush_buffers(movie->soundCodec);
    swr_close(movie->resampler);
    swr_init(movie->resampler);
}
