// The CDXL reader: opening checks every size of the first chunk against the file before
// anything is allocated, then each chunk becomes a video packet and, with sound, a sound
// packet carrying the same time stamp.
#include "media/video/cdxl/cdxl.h"

#include "common/byte_order.h"
#include "common/memory.h"
#include "gfx/codecs/ilbm.h"
#include "kernel/vfs/vfs.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace
{

// Plays files cut into equal chunks by reading them strictly forwards. OpenCDXL takes sizes and
// speed from the first header, compares the second chunk's size and rewinds, since NextCDXLPacket
// reads from wherever the file stands. That method hands out a frame's picture, then its sound if
// there is any, and only then moves currentFrame on. soundPending remembers which half is due, and
// SeekCDXL resets it along with the position. The decode calls work on a packet's own memory, so
// packets can wait in a queue until FreeCDXLPacket releases them.
double ChunkFramesPerSecond(int64_t chunkSize)
{
    const double size = static_cast<double>(chunkSize);
    // The header fields read here give no rate, so the chunk size picks one: 12800 bytes give
    // 153600 / 12800 = 12 frames a second, and 25600 bytes fall in the next band and also give 12.
    if (chunkSize <= 13000) return 153600.0 / size;
    if (chunkSize <= 40000) return 307200.0 / size;
    return 614400.0 / size;
}

int32_t ClampInt32(double value)
{
    // The negated test also catches NaN, which fails every comparison, and turns it into 0.
    if (!(value > 0)) return 0;
    // The limit is tested before the cast because converting a double beyond the int range is
    // undefined.
    return value >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
}

// Fills the reader from the first chunk's header; false for sizes that cannot be a frame.
bool TakeHeader(CDXLReader *reader, const uint8_t *header, int64_t fileSize)
{
    if (header[0] != 1) return false;
    const int64_t chunkSize = LoadBE32(header + 2);
    const int width = LoadBE16(header + 14), height = LoadBE16(header + 16);
    const int planes = header[19];
    const int colourMapSize = LoadBE16(header + 20), soundSize = LoadBE16(header + 22);
    if (width == 0 || height == 0 || planes == 0 || planes > 8) return false;
    if (colourMapSize > CDXL_MAX_COLOURMAP) return false;
    if (int64_t{width} * height > CDXL_MAX_PIXELS) return false;
    // Rows are padded to whole 16-pixel words: a width of 17 gives 32 / 16 * 2 = 4 bytes, and 320
    // gives 40.
    const int rowBytes = (width + 15) / 16 * 2;
    const int64_t planeDataSize = int64_t{rowBytes} * height * planes;
    // The chunk must hold what its header lists, so that the padding skipped after each frame
    // never leads backwards; it also keeps the size from being 0.
    const int64_t needed = CDXL_HEADER_SIZE + colourMapSize + planeDataSize + soundSize;
    // A file of just one chunk is refused too, as opening goes on to read the second chunk's
    // header.
    if (chunkSize < needed || fileSize <= chunkSize) return false;
    reader->width = width;
    reader->height = height;
    reader->rowBytes = rowBytes;
    reader->planes = planes;
    reader->chunkSize = chunkSize;
    reader->planeDataSize = planeDataSize;
    reader->colourMapSize = colourMapSize;
    reader->soundSize = soundSize;
    reader->padding = chunkSize - needed;
    reader->ham = (header[1] & 15) == 1;
    // The division rounds down, so an incomplete chunk at the end is not counted as a frame.
    reader->frameCount = fileSize / chunkSize;
    reader->framesPerSecond = ChunkFramesPerSecond(chunkSize);
    return true;
}

} // namespace

CDXLReader *OpenCDXL(const char *file, VideoOpenInfo *info)
{
    // Nothing in opening sets currentFrame or soundPending, so they rely on this block starting
    // out as zeros.
    auto *reader = static_cast<CDXLReader *>(MemAlloc(sizeof(CDXLReader), 1));
    if (!reader) return nullptr;
    reader->file = VfsOpenFile(file, VFS_READ | VFS_ADAPTERS, info ? info->adapter : nullptr);
    uint8_t header[CDXL_HEADER_SIZE], second[4];
    const int64_t size = reader->file ? VfsFileSize(reader->file) : -1;
    bool ok = reader->file && size > 0 && ReadExact(reader->file, header, sizeof header) &&
              TakeHeader(reader, header, size);
    // Every chunk has the size of the first: the second one must say so.
    ok = ok && VfsSeek(reader->file, reader->chunkSize + 2, VFS_SEEK_START) >= 0 &&
         ReadExact(reader->file, second, sizeof second) && LoadBE32(second) == uint64_t(reader->chunkSize) &&
         VfsSeek(reader->file, 0, VFS_SEEK_START) >= 0;
    if (!ok) {
        // CloseCDXL copes with a reader whose file never opened, so each failure above can end
        // here.
        CloseCDXL(reader);
        return nullptr;
    }
    if (info) {
        const double fps = reader->framesPerSecond;
        info->width = reader->width;
        info->height = reader->height;
        // With 120 frames at 12 a second this is 120 / 12 * 1000 = 10000 milliseconds.
        info->duration = ClampInt32(std::trunc(static_cast<double>(reader->frameCount) / fps * 1000.0));
        // One byte is one mono sample, so 920 bytes a chunk at 12 chunks a second make a rate of
        // 11040.
        info->soundRate = ClampInt32(std::trunc(reader->soundSize * fps));
        info->soundChannels = reader->soundSize ? 1 : 0;
        info->seekByBytes = 0;
        info->byteRate = 0;
        info->argb = 1;
        info->flags = VfsIsStream(reader->file) ? 0 : VIDEOFLAG_CANSEEK;
        info->frameDuration = 0;
    }
    return reader;
}

void CloseCDXL(CDXLReader *reader)
{
    if (!reader) return;
    if (reader->file) VfsCloseFile(reader->file);
    MemFree(reader);
}

int NextCDXLPacket(CDXLReader *reader, VideoPacketInfo *info)
{
    const bool sound = reader->soundPending != 0;
    if (!sound && reader->currentFrame >= reader->frameCount) return -1;
    const int64_t pixels = int64_t{reader->width} * reader->height;
    // A video packet reserves one extra byte per pixel behind the plane data, which
    // DecodeCDXLFrame later uses as its chunky buffer.
    const int64_t data = sound ? reader->soundSize : reader->planeDataSize + pixels;
    const int64_t total = int64_t{sizeof(CDXLPacket)} + data;
    auto *packet = static_cast<CDXLPacket *>(MemAlloc(static_cast<size_t>(total), 0));
    // Nothing has been read yet, so running out of memory leaves the reader at the same packet.
    if (!packet) return -2;
    // The data lies directly behind the record in one allocation; the pointers set below are not
    // owned separately and a single MemFree releases it all.
    auto *body = reinterpret_cast<uint8_t *>(packet + 1);
    packet->size = static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
    packet->timeStamp = static_cast<double>(reader->currentFrame) / reader->framesPerSecond;
    if (sound) {
        packet->planes = packet->chunky = nullptr;
        packet->sound = reinterpret_cast<int8_t *>(body);
        packet->type = 1;
        std::memset(packet->header, 0, sizeof packet->header);
        std::memset(packet->palette, 0, sizeof packet->palette);
        if (!ReadExact(reader->file, body, static_cast<size_t>(reader->soundSize))) {
            MemFree(packet);
            return -1;
        }
        reader->soundPending = 0;
    } else {
        packet->planes = body;
        packet->chunky = body + reader->planeDataSize;
        packet->sound = nullptr;
        packet->type = 0;
        uint8_t map[CDXL_MAX_COLOURMAP];
        const size_t mapSize = static_cast<size_t>(reader->colourMapSize);
        if (!ReadExact(reader->file, packet->header, sizeof packet->header) ||
            !ReadExact(reader->file, map, mapSize) ||
            !ReadExact(reader->file, packet->planes, static_cast<size_t>(reader->planeDataSize))) {
            MemFree(packet);
            return -1;
        }
        std::memset(packet->palette, 0, sizeof packet->palette);
        // The map is at most 512 bytes, so this fills at most the 256 palette entries; an odd last
        // byte is ignored.
        for (size_t i = 0; i < mapSize / 2; i++) {
            const uint32_t c = LoadBE16(map + 2 * i);
            // Each 4-bit part is multiplied by 17 to span 0 to 255: 0x0F80 becomes 0xFF8800. The
            // top byte stays 0.
            packet->palette[i] = ((c >> 8) & 15) * 17 << 16 | ((c >> 4) & 15) * 17 << 8 | (c & 15) * 17;
        }
        reader->soundPending = reader->soundSize != 0;
    }
    // While sound is still due the frame number must stay, because the sound packet's time stamp
    // is computed from it.
    if (!reader->soundPending) {
        if (reader->padding) VfsSeek(reader->file, reader->padding, VFS_SEEK_CURRENT);
        reader->currentFrame++;
    }
    info->packet = packet;
    info->type = packet->type;
    info->size = packet->size;
    info->timeStamp = packet->timeStamp;
    return 0;
}

void FreeCDXLPacket(void *packet)
{
    MemFree(packet);
}

int DecodeCDXLFrame(CDXLReader *reader, CDXLPacket *packet, VideoFrameInfo *info)
{
    const int w = reader->width, h = reader->height;
    auto *out = reinterpret_cast<uint32_t *>(info->planes[0]);
    // Reading the packet leaves this buffer unwritten, so it is cleared before the planes are
    // turned into pixels.
    std::memset(packet->chunky, 0, static_cast<size_t>(int64_t{w} * h));
    PlanarToChunky(packet->planes, w, h, reader->planes, reader->rowBytes, packet->chunky, 0);
    if (reader->ham)
        (reader->planes > 6 ? DecodeHam8 : DecodeHam6)(packet->chunky, out, packet->palette, w, h);
    else
        PaletteToARGB(packet->chunky, out, packet->palette, w, h);
    // The pitch is an output here: rows are written without gaps, so plane 0 must hold w * h
    // 32-bit words whatever pitch came in.
    info->pitches[0] = w * 4;
    info->repeat = 0;
    info->position = 0;
    info->timeStamp = packet->timeStamp;
    info->bestTimeStamp = -1;
    return 0;
}

int DecodeCDXLAudio(CDXLReader *reader, CDXLPacket *packet, VideoAudioInfo *info)
{
    // A negative buffer size counts as 0 and an odd last byte stays unused: 1001 bytes have room
    // for 500 samples.
    const int count = std::min(reader->soundSize, std::max(info->size, 0) / 2);
    auto *out = static_cast<int16_t *>(info->buffer);
    for (int i = 0; i < count; i++)
        out[i] = static_cast<int16_t>(packet->sound[i] * 256);
    info->written = count * 2;
    info->done = 1;
    return 0;
}

int SeekCDXL(CDXLReader *reader, int64_t milliseconds)
{
    const double wanted = std::trunc(static_cast<double>(milliseconds) / 1000.0 * reader->framesPerSecond);
    const int64_t last = reader->frameCount - 1;
    // The upper limit is compared as a double, so a huge time never reaches the integer cast;
    // times before the start give frame 0. At 12 frames a second, 2500 ms is frame 30.
    const int64_t frame = wanted >= static_cast<double>(last) ? last : std::max<int64_t>(0, int64_t(wanted));
    // The file will stand at a chunk's header, so the next packet has to be a video packet.
    reader->soundPending = 0;
    if (VfsSeek(reader->file, frame * reader->chunkSize, VFS_SEEK_START) < 0) return -1;
    // Set only once the file has moved, so a failed seek keeps the old frame number.
    reader->currentFrame = frame;
    return 0;
}

int64_t GetCDXLFrames(const CDXLReader *reader)
{
    return reader->frameCount;
}

const char *GetCDXLFormatName(const CDXLReader *)
{
    return "CDXL";
}
