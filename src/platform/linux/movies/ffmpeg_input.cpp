// Opening FFmpeg's demuxers over the virtual file layer through an AVIOContext.
#include "platform/linux/movies/ffmpeg_input.h"

#include "common/error_codes.h"
#include "kernel/vfs/vfs.h"
#include "platform/linux/lazy/lazy_libraries.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace
{

constexpr int kIoBufferSize = 32768;

int ReadPacket(void *opaque, uint8_t *buffer, int size)
{
    // A size that is no count would become a huge one.
    if (size <= 0) return AVERROR_EOF;
    size_t got = VfsRead(static_cast<VfsFile *>(opaque), buffer, static_cast<size_t>(size));
    return got ? static_cast<int>(got) : AVERROR_EOF;
}

int64_t SeekFile(void *opaque, int64_t offset, int whence)
{
    auto *file = static_cast<VfsFile *>(opaque);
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
    return VfsSeek(file, 0, VFS_SEEK_CURRENT);
}

uint32_t ReadLe32(VfsFile *file, int64_t at)
{
    uint8_t bytes[4] = {};
    if (VfsSeek(file, at, VFS_SEEK_START) < 0 || VfsRead(file, bytes, 4) != 4) return 0;
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

constexpr uint32_t Tag(const char (&id)[5])
{
    return uint32_t(uint8_t(id[0])) | uint32_t(uint8_t(id[1])) << 8 | uint32_t(uint8_t(id[2])) << 16 |
           uint32_t(uint8_t(id[3])) << 24;
}

// FFmpeg's RIFF readers (WAVE, AVI) allocate each INFO entry at the size it declares, bounded only
// by the size its list declares: an entry that passes the file's end would let a file of a hundred
// bytes cost a gigabyte, so such a file is refused before FFmpeg reads it. The walk goes as each
// reader goes (the AVI reader enters every list but movi, the WAVE reader skips them) and stops
// after a bounded number of chunks.
bool RiffInfoFits(VfsFile *file, const uint8_t *header)
{
    if (std::memcmp(header, "RIFF", 4) != 0 && std::memcmp(header, "RF64", 4) != 0 &&
        std::memcmp(header, "BW64", 4) != 0)
        return true;
    const bool enterLists = std::memcmp(header + 8, "AVI ", 4) == 0;
    const int64_t size = VfsFileSize(file);
    int64_t at = 12;
    for (int chunks = 0; chunks < 4096 && at <= size - 8; chunks++) {
        const uint32_t id = ReadLe32(file, at), length = ReadLe32(file, at + 4);
        const int64_t body = at + 8;
        const uint32_t type = id == Tag("LIST") && length >= 4 && body <= size - 4 ? ReadLe32(file, body) : 0;
        if (type == Tag("INFO")) {
            // As the reader reads it: an entry passing the list's end is read again one byte
            // earlier, and one with a zero name is skipped without a copy.
            const int64_t end = body + length;
            for (int64_t entry = body + 4; entry <= std::min(end, size) - 8 && chunks < 4096; chunks++) {
                uint32_t name = ReadLe32(file, entry), entrySize = ReadLe32(file, entry + 4);
                int64_t value = entry + 8;
                if (entrySize > end - entry || entrySize == UINT32_MAX) {
                    name = ReadLe32(file, entry - 1);
                    entrySize = ReadLe32(file, entry + 3);
                    value = entry + 7;
                    if (entrySize > end - entry || entrySize == UINT32_MAX) break;
                }
                if (name != 0 && entrySize > size - value) return false;
                entry = value + entrySize + (entrySize & 1);
            }
        } else if (enterLists && type != 0 && type != Tag("movi")) {
            at = body + 4;
            continue;
        }
        at = body + length + (length & 1);
    }
    return true;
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

int OpenFfmpegInput(const char *name, const char *adapter, FfmpegInput *input)
{
    *input = FfmpegInput{};
    input->file = VfsOpenFile(name, VFS_READ, adapter);
    if (!input->file) return ERR_READFILE;
    int error = VfsIsStream(input->file) ? ERR_SEEKFILE : VfsFileSize(input->file) < 0 ? ERR_FILESIZE : 0;
    if (!error) {
        VfsRead(input->file, input->header, sizeof input->header);
        if (!RiffInfoFits(input->file, input->header)) error = -1;
        VfsSeek(input->file, 0, VFS_SEEK_START);
    }
    if (!error) {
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
    if (avcodec_parameters_to_context(codec, stream->codecpar) < 0 ||
        avcodec_open2(codec, decoder, nullptr) < 0)
        avcodec_free_context(&codec);
    return codec;
}
