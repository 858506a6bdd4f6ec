// The Os layer's native movies: opening, seeking and decoding any video FFmpeg reads.
#pragma once

#include <cstdint>

// A native movie: any video FFmpeg can demux and decode, read through the file layer (linked
// and adapter files too, never a temporary copy). Frames are rendered offscreen as ARGB.

struct OsMovie;
// Opens the movie: its picture size, its duration in milliseconds (truncated) and *native 1.
// adapter names the file adapter to read with (none for any). 1454 when FFmpeg cannot be
// loaded; 1450 (the error string set to the path) when the file is no movie or has no area.
int OsOpenMovie(const char *path, const char *adapter, OsMovie **movie, int *width, int *height,
                int *duration, int *native);
void OsCloseMovie(OsMovie *movie);
// The movie's container format as FFmpeg names it ("mov,mp4,m4a,3gp,3g2,mj2", "matroska,webm").
const char *OsMovieFormatName(OsMovie *movie);
// The movie time becomes the given milliseconds (clamped to the movie); a pending rewind is
// dropped. Always 0.
int OsSeekMovie(OsMovie *movie, int milliseconds);
// The movie time in milliseconds.
int OsGetMoviePosition(OsMovie *movie);
// Duration over the first frame's duration, rounded.
int OsMovieFrameCount(OsMovie *movie);
// Volume 0 to 64; kept for when the movie plays with sound.
void OsSetMovieVolume(OsMovie *movie, int volume);
// Renders a frame offscreen: mode 0 frame n (from 0; stepping from the current frame, or
// from the start when n lies behind it), mode 1 the frame at n milliseconds. The pixels are
// the movie's buffer (ARGB, row length = width), valid until the next call or the close.
// 1457 when the movie has no frame n, 1000 without memory.
int OsGetMovieFrame(OsMovie *movie, int n, int mode, int ignored, uint32_t **pixels, int *width, int *height,
                    int *rowLength);
// Writing the frames of a native movie is not offered: always 1055.
int OsDumpMovie(OsMovie *movie);

// The movie played by the runtime's own video threads: packets are read on one thread,
// pictures decoded on another and sound on a third; each side touches only its own decoder.
struct OsMoviePacket;
struct OsMovieStreamInfo {
    int soundRate;        // Hz; 0 without sound
    int soundChannels;    // 1 or 2 (more are mixed down); 0 when the movie has no sound it can decode
    double frameDuration; // seconds, 0 when the stream names no rate
    int canSeek;
};
void OsGetMovieStreamInfo(OsMovie *movie, OsMovieStreamInfo *info);
// 0 with a packet (type 0 picture, 1 sound; the time stamp in seconds from the start, -1 for
// none), -1 at the end, -2 without memory. Once the input ends, packets without data follow
// that empty the decoders of what they hold back.
int OsReadMoviePacket(OsMovie *movie, OsMoviePacket **packet, int *type, int *size, double *timeStamp);
void OsFreeMoviePacket(OsMoviePacket *packet);
// 0 when a picture is complete: ARGB at the movie's size into pixels (rows of pitch bytes),
// with its time stamp in seconds. The first packet read after a seek flushes the decoder,
// and the pictures that end before the seek's target are dropped.
int OsDecodeMovieFrame(OsMovie *movie, OsMoviePacket *packet, uint32_t *pixels, int pitch, double *timeStamp);
// Native 16-bit interleaved samples into buffer; *done is set once the packet is used up.
int OsDecodeMovieSound(OsMovie *movie, OsMoviePacket *packet, void *buffer, int size, int *written,
                       int *done);
// The reading side goes to the picture shown at that time (its key frame); the packets read
// from then on carry the target to the decoding sides. 0, or -1 when it cannot seek.
int OsSeekMovieStream(OsMovie *movie, int64_t milliseconds);
void OsFlushMovieVideo(OsMovie *movie);
void OsFlushMovieSound(OsMovie *movie);
