// The Os layer's sound file decoders, for the formats the built-in readers do not know.
#pragma once

#include <cstdint>

// Sound files the built-in readers do not know, decoded by the system's libraries through the
// virtual file layer (linked and adapter files included, never through a temporary copy).

struct OsSoundFile;

// What a file decodes to: 16-bit signed samples in the machine's order, one or two channels
// interleaved (more are mixed down to two), one frame per packet.
struct OsSoundFormat {
    int32_t rate;
    int32_t channels;
    int32_t bits;
    int32_t bytesPerFrame;
    uint32_t flags; // 1 machine order, 2 signed
    int32_t framesPerPacket;
    int64_t packets;
    int64_t frames; // as the file's header tells it; decoding may end a little earlier
    int64_t bytes;
    int32_t maxPacketSize;
    int32_t bitRate; // kbit/s, 0 when unknown
};

// 0 with the reader and its format; 1045 (cannot read), 1529 (cannot seek), 1570 (size
// unknown), 1357 (no decoder knows the file), 1294 (no audio, no frames) or 1000. The
// error's "%s" is the caller's to set.
int OsOpenSoundFile(const char *name, const char *adapter, OsSoundFile **file, OsSoundFormat *format);
void OsCloseSoundFile(OsSoundFile *file);
// Decodes up to frames frames from the reader's position: the count, with *end (optional)
// set when the file ended before all were read.
int64_t OsReadSoundFrames(OsSoundFile *file, void *buffer, int64_t frames, int *end);
// Reading goes on from the frame when it lies before the total.
void OsSetSoundFileLoop(OsSoundFile *file, int64_t frame);
// "RIFF WAVE", "AIFF", "MPEG Audio" and the like, else the decoder's own name of the format.
const char *OsSoundFileFormatName(OsSoundFile *file);
