// Native movies as a decoder of the video engine: the platform's FFmpeg movie reads the file
// through the file layer; this side fills the records the engine's dispatch speaks.
#include "media/video/ffmpeg_decoder.h"

#include "common/number_conversions.h"
#include "platform/movies.h"

#include <cstring>

// Puts the platform's movie calls behind the operations that the decoder dispatch uses.
// OpenFfmpegVideo yields the OsMovie that the other calls need, and CloseFfmpegVideo ends its use.
// Packets from NextFfmpegPacket go to the frame or sound decoder and then back through
// FreeFfmpegPacket. No state is kept on this side: results are collected in locals and copied into
// the caller's record.
OsMovie *OpenFfmpegVideo(const char *file, const char *adapter, VideoOpenInfo *info, ErrorCode *error)
{
    OsMovie *movie = nullptr;
    int width = 0, height = 0, duration = 0, native = 0;
    *error = OsOpenMovie(file, adapter, &movie, &width, &height, &duration, &native);
    // On failure info is left untouched, so its fields mean something only when a movie comes
    // back.
    if (*error || !movie) return nullptr;
    OsMovieStreamInfo facts{};
    OsGetMovieStreamInfo(movie, &facts);
    info->width = width;
    info->height = height;
    info->duration = duration;
    info->soundRate = facts.soundRate;
    info->soundChannels = facts.soundChannels;
    info->seekByBytes = 0;
    info->byteRate = 0;
    info->argb = 1;
    info->flags = facts.canSeek ? VIDEOFLAG_CANSEEK : 0;
    info->frameDuration = facts.frameDuration;
    return movie;
}

void CloseFfmpegVideo(OsMovie *movie)
{
    OsCloseMovie(movie);
}

int NextFfmpegPacket(OsMovie *movie, VideoPacketInfo *info)
{
    OsMoviePacket *packet = nullptr;
    int type = 0, size = 0;
    double stamp = -1;
    const int result = OsReadMoviePacket(movie, &packet, &type, &size, &stamp);
    // The record is filled only for a real packet; otherwise the caller's starting values stand.
    if (result != 0) return result;
    info->packet = packet;
    info->type = type;
    info->size = size;
    info->timeStamp = stamp;
    return 0;
}

void FreeFfmpegPacket(void *packet)
{
    OsFreeMoviePacket(static_cast<OsMoviePacket *>(packet));
}

int DecodeFfmpegFrame(OsMovie *movie, void *packet, VideoFrameInfo *info)
{
    // Without a target buffer the packet is not passed on to the platform at all.
    if (!info->planes || !info->planes[0]) return 1;
    double stamp = -1;
    // A missing pitch list is passed on as pitch 0.
    const int pitch = info->pitches ? info->pitches[0] : 0;
    const int result = OsDecodeMovieFrame(movie, static_cast<OsMoviePacket *>(packet),
                                          reinterpret_cast<uint32_t *>(info->planes[0]), pitch, &stamp);
    if (result != 0) return result;
    info->repeat = 0;
    // A time base can put frames past what milliseconds in an int hold.
    info->position = stamp < 0 ? 0 : DoubleToIntSaturated(stamp * 1000.0);
    // A negative stamp means no known time: it becomes 0 here and in position, while bestTimeStamp
    // keeps the negative value so that callers can tell it from a true 0. A stamp of 2.5 gives
    // position 2500.
    info->timeStamp = stamp < 0 ? 0 : stamp;
    info->bestTimeStamp = stamp;
    return 0;
}

int DecodeFfmpegAudio(OsMovie *movie, void *packet, VideoAudioInfo *info)
{
    // done goes both ways: the caller's value is handed in and the updated one is copied back,
    // even when the result is not 0.
    int written = 0, done = info->done;
    const int result = OsDecodeMovieSound(movie, static_cast<OsMoviePacket *>(packet), info->buffer,
                                          info->size, &written, &done);
    info->written = written;
    info->done = done;
    return result;
}

int SeekFfmpeg(OsMovie *movie, int64_t milliseconds)
{
    return OsSeekMovieStream(movie, milliseconds);
}

void FlushFfmpegVideo(OsMovie *movie)
{
    OsFlushMovieVideo(movie);
}

void FlushFfmpegAudio(OsMovie *movie)
{
    OsFlushMovieSound(movie);
}

int64_t GetFfmpegFrames(OsMovie *movie)
{
    return OsMovieFrameCount(movie);
}

const char *GetFfmpegFormatName(OsMovie *movie)
{
    return OsMovieFormatName(movie);
}
