// A demuxer reading through the virtual file layer: sound files and movies open FFmpeg this
// way, so linked and adapter files are read in place and no temporary copy is written.
#pragma once

#include <cstdint>

struct AVIOContext;
struct AVFormatContext;
struct AVCodecContext;
struct AVStream;
struct VfsFile;

struct FfmpegInput {
    VfsFile *file;
    AVIOContext *io;
    AVFormatContext *format;
    uint8_t header[12]; // the file's first bytes, zeros past its end
};

// 1 when libavutil, libavcodec and libavformat can be called (opened on first use); FFmpeg's
// own log stays quiet from then on.
bool FfmpegReady();
// Opens the file (with the adapter, or any) and the demuxer over it, with the stream facts.
// 0; ERR_READFILE when the file does not open, ERR_SEEKFILE for a stream, ERR_FILESIZE when
// its size is unknown, ERR_MEM, -1 when no demuxer takes the file, or -2 when its streams
// cannot be read. The input is closed again on failure.
int OpenFfmpegInput(const char *name, const char *adapter, FfmpegInput *input);
void CloseFfmpegInput(FfmpegInput *input);
// A decoder for the stream, opened with the given thread count (0 picks one per core); none
// when it cannot be made or opened (*outOfMemory then tells which).
AVCodecContext *OpenStreamDecoder(const AVStream *stream, int threads, bool *outOfMemory);
