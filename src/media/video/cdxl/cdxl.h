// The built-in video reader: CDXL files, equally sized chunks that each hold one frame of
// planar graphics with its colour map and optional 8-bit mono sound. The video engine calls
// it through the same operations as a video plug-in; frames come as ARGB words, sound as
// 16-bit samples in the machine's own order.
#pragma once

#include "plugins/vxplugin.h"

#include <cstdint>

struct VfsFile;

// Sides multiplied: the most pixels a CDXL frame may have.
constexpr int64_t CDXL_MAX_PIXELS = int64_t{1} << 24;
constexpr int CDXL_HEADER_SIZE = 32;
constexpr int CDXL_MAX_COLOURMAP = 512;

struct CDXLReader {
    VfsFile *file;
    int32_t width, height;
    int32_t rowBytes; // one plane row, padded to 16 pixels
    int32_t planes;
    int64_t frameCount;
    int64_t currentFrame;
    int64_t chunkSize;
    int64_t planeDataSize;
    int32_t colourMapSize;
    int32_t soundSize;
    int64_t padding; // bytes after a chunk's sound up to the next chunk
    int32_t ham;
    double framesPerSecond;
    int32_t soundPending;
};

// One packet: the chunk's header and palette, the time stamp, and the data behind it (plane
// data then the chunky buffer for a video packet, the sound bytes for a sound packet).
struct CDXLPacket {
    uint8_t header[CDXL_HEADER_SIZE];
    uint8_t *planes;
    uint8_t *chunky;
    int8_t *sound;
    int32_t type; // 0 video, 1 sound
    int32_t size; // the whole allocation
    uint32_t palette[256];
    double timeStamp;
};

// None when the file is no CDXL file this reader can play; the file is closed again then.
CDXLReader *OpenCDXL(const char *file, VideoOpenInfo *info);
void CloseCDXL(CDXLReader *reader);
// 0 with a packet, -1 at the end of the file or on a short read, -2 when memory runs out.
int NextCDXLPacket(CDXLReader *reader, VideoPacketInfo *info);
void FreeCDXLPacket(void *packet);
// ARGB pixels into plane 0's buffer, width x 4 bytes a row. 0.
int DecodeCDXLFrame(CDXLReader *reader, CDXLPacket *packet, VideoFrameInfo *info);
// Each sound byte becomes a 16-bit sample shifted left by 8. 0.
int DecodeCDXLAudio(CDXLReader *reader, CDXLPacket *packet, VideoAudioInfo *info);
// The frame at that time, at most the last; 0, or -1 when the file cannot be positioned.
int SeekCDXL(CDXLReader *reader, int64_t milliseconds);
int64_t GetCDXLFrames(const CDXLReader *reader);
const char *GetCDXLFormatName(const CDXLReader *reader);
