// Native sound files: the formats the built-in readers do not know, decoded by FFmpeg's
// libavformat, libavcodec and libswresample into 16-bit interleaved PCM. The demuxer reads
// through an AVIOContext over the virtual file layer, so linked and adapter files decode in
// place and no temporary copy is ever written (platform/linux/movies/ffmpeg_input.cpp).
//
// Files that a demuxer rejects are not tried again with a made-up ID3 tag appended: that
// retry works around another platform's decoder, which FFmpeg does not need.
#include "platform/sound_files.h"
#include "common/memory.h"

#include "common/error_codes.h"
#include "platform/linux/lazy/lazy_libraries.h"
#include "platform/linux/movies/ffmpeg_input.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

struct OsSoundFile {
    FfmpegInput input;
    AVFormatContext *format; // input.format
    AVCodecContext *codec;
    SwrContext *resampler;
    AVPacket *packet;
    AVFrame *frame;
    int stream;
    int rate;
    int channels; // delivered: 1 or 2
    int64_t total;
    int64_t position;
    // Converted frames not yet delivered.
    int16_t *pending;
    int64_t pendingCapacity; // frames
    int64_t pendingStart;
    int64_t pendingCount;
    int64_t skipTo; // after a seek: decoded frames before this one are dropped; -1 none
    bool inputEnded;
    bool drained;
    char name[65];
};

namespace
{

// The format names the runtime has always given these files; FFmpeg's own for the rest.
void NameFormat(OsSoundFile *sound, const uint8_t header[12])
{
    static const struct {
        const char *demuxer, *name;
    } kNames[] = {
        {"wav", "RIFF WAVE"},
        {"au", "NeXT"},
        {"mp3", "MPEG Audio"},
        {"ac3", "AC-3"},
        {"aac", "AAC ADTS"},
        {"caf", "Core Audio"},
        {"mov,mp4,m4a,3gp,3g2,mj2", "MPEG Audio"},
    };
    const AVInputFormat *input = sound->format->iformat;
    const char *name = input->long_name ? input->long_name : input->name;
    if (std::strcmp(input->name, "aiff") == 0)
        name = std::memcmp(header + 8, "AIFC", 4) == 0 ? "AIFC" : "AIFF";
    for (const auto &entry : kNames)
        if (std::strcmp(input->name, entry.demuxer) == 0) name = entry.name;
    std::snprintf(sound->name, sizeof sound->name, "%s", name);
}

void Release(OsSoundFile *sound)
{
    av_frame_free(&sound->frame);
    av_packet_free(&sound->packet);
    swr_free(&sound->resampler);
    avcodec_free_context(&sound->codec);
    CloseFfmpegInput(&sound->input);
    av_free(sound->pending);
    MemFree(sound);
}

// The decoder's layout, or the default one of its channel count when it names none.
void InputLayout(const AVCodecContext *codec, AVChannelLayout *layout)
{
    if (codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(layout, codec->ch_layout.nb_channels);
    else
        av_channel_layout_copy(layout, &codec->ch_layout);
}

int OpenDecoder(OsSoundFile *sound)
{
    sound->stream = av_find_best_stream(sound->format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (sound->stream < 0) return sound->stream == AVERROR_STREAM_NOT_FOUND ? ERR_OPENSOUND2 : ERR_AFILEPROP;
    const AVStream *stream = sound->format->streams[sound->stream];
    bool outOfMemory = false;
    sound->codec = OpenStreamDecoder(stream, 1, &outOfMemory);
    if (!sound->codec) return outOfMemory ? ERR_MEM : ERR_AFILEPROP;
    sound->rate = sound->codec->sample_rate;
    const int inputChannels = sound->codec->ch_layout.nb_channels;
    if (sound->rate <= 0 || inputChannels <= 0) return ERR_AFILEPROP;
    sound->channels = inputChannels == 1 ? 1 : 2;
    AVChannelLayout input{}, output{};
    InputLayout(sound->codec, &input);
    av_channel_layout_default(&output, sound->channels);
    int made = swr_alloc_set_opts2(&sound->resampler, &output, AV_SAMPLE_FMT_S16, sound->rate, &input,
                                   sound->codec->sample_fmt, sound->rate, 0, nullptr);
    av_channel_layout_uninit(&input);
    av_channel_layout_uninit(&output);
    if (made < 0 || swr_init(sound->resampler) < 0) return ERR_AFILEPROP;
    sound->packet = av_packet_alloc();
    sound->frame = av_frame_alloc();
    if (!sound->packet || !sound->frame) return ERR_MEM;

    const AVRational perFrame{1, sound->rate};
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        sound->total = av_rescale_q(stream->duration, stream->time_base, perFrame);
    else if (sound->format->duration != AV_NOPTS_VALUE && sound->format->duration > 0)
        sound->total = av_rescale(sound->format->duration, sound->rate, AV_TIME_BASE);
    return sound->total > 0 ? 0 : ERR_AFILEPROP;
}

// Converts the decoded frame into the pending frames, dropping those before a seek target.
int TakeFrame(OsSoundFile *sound)
{
    AVFrame *frame = sound->frame;
    const int room = swr_get_out_samples(sound->resampler, frame->nb_samples);
    if (room < 0) return -1;
    if (room > sound->pendingCapacity) {
        av_free(sound->pending);
        sound->pending =
            static_cast<int16_t *>(av_malloc_array(static_cast<size_t>(room) * sound->channels, 2));
        sound->pendingCapacity = sound->pending ? room : 0;
        if (!sound->pending) return -1;
    }
    auto *out = reinterpret_cast<uint8_t *>(sound->pending);
    const int count = swr_convert(sound->resampler, &out, room,
                                  const_cast<const uint8_t **>(frame->extended_data), frame->nb_samples);
    if (count < 0) return -1;
    sound->pendingStart = 0;
    sound->pendingCount = count;
    if (sound->skipTo >= 0) {
        const AVStream *stream = sound->format->streams[sound->stream];
        int64_t at = frame->best_effort_timestamp;
        if (at != AV_NOPTS_VALUE) {
            if (stream->start_time != AV_NOPTS_VALUE) at -= stream->start_time;
            const int64_t first = av_rescale_q(at, stream->time_base, AVRational{1, sound->rate});
            const int64_t drop = std::clamp<int64_t>(sound->skipTo - first, 0, count);
            sound->pendingStart = drop;
            sound->pendingCount = count - drop;
            if (drop == count) return 0;
        }
        sound->skipTo = -1;
    }
    return 0;
}

// Decodes until frames are pending or the file has ended; false once nothing more comes.
bool DecodeMore(OsSoundFile *sound)
{
    while (sound->pendingCount == 0 && !sound->drained) {
        int received = avcodec_receive_frame(sound->codec, sound->frame);
        if (received == 0) {
            const int taken = TakeFrame(sound);
            av_frame_unref(sound->frame);
            if (taken < 0) sound->drained = true;
            continue;
        }
        if (received != AVERROR(EAGAIN) || sound->inputEnded) {
            sound->drained = true;
            break;
        }
        const int read = av_read_frame(sound->format, sound->packet);
        if (read < 0) {
            sound->inputEnded = true;
            avcodec_send_packet(sound->codec, nullptr);
            continue;
        }
        // A packet the decoder refuses is skipped: the rest of the file may still play.
        if (sound->packet->stream_index == sound->stream) avcodec_send_packet(sound->codec, sound->packet);
        av_packet_unref(sound->packet);
    }
    return sound->pendingCount > 0;
}

// FFmpeg is opened on the first sound file the built-in readers leave to it.
bool LibrariesReady()
{
    return FfmpegReady() && LazyLibraryReady(VxLazySwresample);
}

} // namespace

int OsOpenSoundFile(const char *name, const char *adapter, OsSoundFile **out, OsSoundFormat *format)
{
    *out = nullptr;
    if (!LibrariesReady()) return ERR_OPENSOUND2;
    auto *sound = static_cast<OsSoundFile *>(MemAlloc(sizeof(OsSoundFile), 1));
    if (!sound) return ERR_MEM;
    sound->skipTo = -1;
    int error = OpenFfmpegInput(name, adapter, &sound->input);
    if (error == -1) error = ERR_OPENSOUND2;
    if (error == -2) error = ERR_AFILEPROP;
    sound->format = sound->input.format;
    if (!error) error = OpenDecoder(sound);
    // Stream info that promises frames proves nothing: a file none of whose frames decodes
    // is refused as one without frames. The decoded frames wait for the first read.
    if (!error && !DecodeMore(sound)) error = ERR_AFILEPROP;
    if (error) {
        Release(sound);
        return error;
    }
    NameFormat(sound, sound->input.header);

    const AVStream *stream = sound->format->streams[sound->stream];
    const int64_t bitRate =
        stream->codecpar->bit_rate > 0 ? stream->codecpar->bit_rate : sound->format->bit_rate;
    *format = OsSoundFormat{};
    format->rate = sound->rate;
    format->channels = sound->channels;
    format->bits = 16;
    format->bytesPerFrame = 2 * sound->channels;
    format->flags = 0x1 | 0x2;
    format->framesPerPacket = 1;
    format->frames = format->packets = sound->total;
    format->bytes = sound->total * format->bytesPerFrame;
    format->maxPacketSize = format->bytesPerFrame;
    format->bitRate = static_cast<int32_t>(std::clamp<int64_t>(bitRate / 1000, 0, INT32_MAX));
    *out = sound;
    return 0;
}

void OsCloseSoundFile(OsSoundFile *sound)
{
    if (sound) Release(sound);
}

int64_t OsReadSoundFrames(OsSoundFile *sound, void *buffer, int64_t frames, int *end)
{
    const int64_t wanted =
        std::clamp<int64_t>(sound->total - sound->position, 0, std::max<int64_t>(frames, 0));
    auto *out = static_cast<int16_t *>(buffer);
    int64_t done = 0;
    while (done < wanted && DecodeMore(sound)) {
        const int64_t count = std::min(sound->pendingCount, wanted - done);
        std::memcpy(out + done * sound->channels, sound->pending + sound->pendingStart * sound->channels,
                    static_cast<size_t>(count * sound->channels * 2));
        sound->pendingStart += count;
        sound->pendingCount -= count;
        done += count;
    }
    sound->position += done;
    if (end) *end = done < frames ? 1 : 0;
    return done;
}

void OsSetSoundFileLoop(OsSoundFile *sound, int64_t frame)
{
    if (frame < 0 || frame >= sound->total) return;
    const AVStream *stream = sound->format->streams[sound->stream];
    int64_t target = av_rescale_q(frame, AVRational{1, sound->rate}, stream->time_base);
    if (stream->start_time != AV_NOPTS_VALUE) target += stream->start_time;
    if (av_seek_frame(sound->format, sound->stream, target, AVSEEK_FLAG_BACKWARD) < 0) return;
    avcodec_flush_buffers(sound->codec);
    swr_close(sound->resampler);
    swr_init(sound->resampler);
    sound->pendingCount = 0;
    sound->inputEnded = sound->drained = false;
    sound->skipTo = frame;
    sound->position = frame;
}

const char *OsSoundFileFormatName(OsSoundFile *sound)
{
    return sound->name;
}
