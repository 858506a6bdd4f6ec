// Opening FFmpeg's demuxers over the virtual file layer through an AVIOContext.
#include "platform/linux/ffmpeg_input.h"

#include "kernel/errors/error_codes.h"
#include "platform/linux/lazy/lazy_libraries.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdio>
#include <mutex>

namespace
{

// Lets FFmpeg demux a file of the virtual layer: the VfsFile is the opaque value of an
// AVIOContext, and the format context reads and seeks through its two callbacks. Opening fills one
// FfmpegInput step by step, and closing releases whatever was filled, so a failed open and a
// finished input take the same way out. FfmpegReady has to succeed first, since the rest calls
// into the libraries it checks.
constexpr int kIoBufferSize = 32768;

int ReadPacket(void *opaque, uint8_t *buffer, int size)
{
    size_t got = VfsRead(static_cast<VfsFile *>(opaque), buffer, static_cast<size_t>(size));
    // FFmpeg expects end of file as a negative code, so a read of 0 bytes is not passed on as 0.
    return got ? static_cast<int>(got) : AVERROR_EOF;
}

int64_t SeekFile(void *opaque, int64_t offset, int whence)
{
    auto *file = static_cast<VfsFile *>(opaque);
    // FFmpeg may add the AVSEEK_FORCE bit to any whence; AVSEEK_SIZE asks for the size and must
    // not move the position.
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return VfsFileSize(file);
    case SEEK_SET:
        if (VfsSeek(file, offset, VFS_SEEK_START) < 0) return -1;
        break;
    case SEEK_CUR:
        if (VfsSeek(file, offset, VFS_SEEK_CURRENT) < 0) return -1;
        break;
    case SEEK_END:
        if (VfsSeek(file, offset, VFS_SEEK_END) < 0) return -1;
        break;
    default:
        return -1;
    }
    // Seeking by 0 from here yields the new absolute position, which FFmpeg takes as the
    // callback's result.
    return VfsSeek(file, 0, VFS_SEEK_CURRENT);
}

} // namespace

bool FfmpegReady()
{
    if (!LazyLibraryReady(VxLazyAvutil) || !LazyLibraryReady(VxLazyAvcodec) ||
        !LazyLibraryReady(VxLazyAvformat))
        return false;
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
    return true;
}

// Returns 0, an ERR_ code, -1 when no demuxer opens the file or -2 when its streams cannot be
// read; after an error the record is empty again.
int OpenFfmpegInput(const char *name, const char *adapter, FfmpegInput *input)
{
    *input = FfmpegInput{};
    input->file = VfsOpenFile(name, VFS_READ, adapter);
    if (!input->file) return ERR_READFILE;
    int error = VfsIsStream(input->file) ? ERR_SEEKFILE : VfsFileSize(input->file) < 0 ? ERR_FILESIZE : 0;
    if (!error) {
        VfsRead(input->file, input->header, sizeof input->header);
        // Probing must start at byte 0, not behind the header just kept.
        VfsSeek(input->file, 0, VFS_SEEK_START);
        auto *buffer = static_cast<uint8_t *>(av_malloc(kIoBufferSize));
        input->io =
            buffer ? avio_alloc_context(buffer, kIoBufferSize, 0, input->file, ReadPacket, nullptr, SeekFile)
                   : nullptr;
        if (!input->io) av_free(buffer);
        input->format = input->io ? avformat_alloc_context() : nullptr;
        if (!input->format) error = ERR_MEM;
    }
    if (!error) {
        input->format->pb = input->io;
        input->format->flags |= AVFMT_FLAG_CUSTOM_IO;
        // A failed open frees the context.
        if (avformat_open_input(&input->format, nullptr, nullptr, nullptr) < 0)
            error = -1;
        else if (avformat_find_stream_info(input->format, nullptr) < 0)
            error = -2;
    }
    if (error) CloseFfmpegInput(input);
    return error;
}

void CloseFfmpegInput(FfmpegInput *input)
{
    if (input->format) avformat_close_input(&input->format);
    if (input->io) {
        // Freed through the context, because FFmpeg may have replaced the buffer it was given.
        av_freep(&input->io->buffer);
        avio_context_free(&input->io);
    }
    if (input->file) VfsCloseFile(input->file);
    *input = FfmpegInput{};
}

AVCodecContext *OpenStreamDecoder(const AVStream *stream, int threads, bool *outOfMemory)
{
    *outOfMemory = false;
    const AVCodec *decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!decoder) return nullptr;
    AVCodecContext *codec = avcodec_alloc_context3(decoder);
    if (!codec) {
        *outOfMemory = true;
        return nullptr;
    }
    codec->thread_count = threads;
    // Freeing also nulls codec, so a refused stream returns null with *outOfMemory still false.
    if (avcodec_parameters_to_context(codec, stream->codecpar) < 0 ||
        avcodec_open2(codec, decoder, nullptr) < 0)
        avcodec_free_context(&codec);
    return codec;
}
