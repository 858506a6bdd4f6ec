// The AVI reader: the headers up to the movi list, the video stream's idx1 entries, frames
// found by index or by scanning, uncompressed 24-bit frames and Motion JPEG frames completed
// into ordinary JPEG streams for the JPEG reader. Every size in the file is checked
// against the file before it is used.
#include "media/anim/avi_reader.h"

#include "common/byte_order.h"
#include "common/memory.h"
#include "gfx/codecs/jpeg_codec.h"
#include "kernel/vfs/vfs.h"
#include "media/anim/anim_reader.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace
{

constexpr int kMaxStreams = 16;
// The most pixels a frame may have, and the largest chunk read into memory.
constexpr int64_t kMaxPixels = int64_t{1} << 24;
constexpr int64_t kMaxChunk = int64_t{1} << 26;

// The Huffman tables of the JPEG standard's Annex K.3 as one DHT segment, for Motion JPEG
// frames that leave them out.
constexpr uint8_t kStandardTables[] = {
    0xFF, 0xC4, 0x01, 0xA2,
    // DC luminance
    0x00, 0x00, 0x01, 0x05, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B,
    // DC chrominance
    0x01, 0x00, 0x03, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B,
    // AC luminance
    0x10, 0x00, 0x02, 0x01, 0x03, 0x03, 0x02, 0x04, 0x03, 0x05, 0x05, 0x04, 0x04, 0x00, 0x00, 0x01, 0x7D,
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22,
    0x71, 0x14, 0x32, 0x81, 0x91, 0xA1, 0x08, 0x23, 0x42, 0xB1, 0xC1, 0x15, 0x52, 0xD1, 0xF0, 0x24, 0x33,
    0x62, 0x72, 0x82, 0x09, 0x0A, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x34,
    0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x53, 0x54, 0x55,
    0x56, 0x57, 0x58, 0x59, 0x5A, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x73, 0x74, 0x75, 0x76,
    0x77, 0x78, 0x79, 0x7A, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x92, 0x93, 0x94, 0x95, 0x96,
    0x97, 0x98, 0x99, 0x9A, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xB2, 0xB3, 0xB4, 0xB5,
    0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xD2, 0xD3, 0xD4,
    0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xF1,
    0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA,
    // AC chrominance
    0x11, 0x00, 0x02, 0x01, 0x02, 0x04, 0x04, 0x03, 0x04, 0x07, 0x05, 0x04, 0x04, 0x00, 0x01, 0x02, 0x77,
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13,
    0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xA1, 0xB1, 0xC1, 0x09, 0x23, 0x33, 0x52, 0xF0, 0x15, 0x62,
    0x72, 0xD1, 0x0A, 0x16, 0x24, 0x34, 0xE1, 0x25, 0xF1, 0x17, 0x18, 0x19, 0x1A, 0x26, 0x27, 0x28, 0x29,
    0x2A, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x53, 0x54,
    0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x73, 0x74, 0x75,
    0x76, 0x77, 0x78, 0x79, 0x7A, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x92, 0x93, 0x94,
    0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xB2, 0xB3,
    0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xD2,
    0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA,
    0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA};
static_assert(sizeof kStandardTables == 420, "a DHT segment of length 418");

struct IndexEntry {
    int64_t position;
    uint32_t size;
};

} // namespace

struct AviAnimReader {
    VfsFile *file;
    int32_t codec; // 0 uncompressed, 1 Motion JPEG
    int32_t width, height;
    int32_t streams;
    int32_t audioChannels, audioRate, audioBlockAlign, audioBits;
    int32_t planes, bitCount;
    int64_t moviData; // behind the "movi" id
    int32_t currentFrame;
    int32_t totalFrames;
    uint32_t flags;
    char streamType[4], handler[4]; // of the stream header read last
    char videoHandler[4];
    int32_t videoStream;
    uint8_t *frameBuffer; // raw frames, or the completed JPEG stream
    int64_t frameBufferSize;
    uint8_t *chunk; // a Motion JPEG chunk as stored
    int64_t chunkSize;
    IndexEntry *index; // the video stream's entries only
    int32_t indexCount;
    int64_t fileSize;
};

namespace
{

bool Skip(VfsFile *file, int64_t count)
{
    return VfsSeek(file, count, VFS_SEEK_CURRENT) >= 0;
}

bool SameFourCC(const char *a, const char *b)
{
    for (int i = 0; i < 4; i++)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// A chunk id of a stream's data: two digits, then "db", "dc" or "wb". The stream's number, or
// -1 for any other id.
int StreamOfId(const uint8_t *id)
{
    if (!std::isdigit(id[0]) || !std::isdigit(id[1])) return -1;
    if (std::memcmp(id + 2, "db", 2) && std::memcmp(id + 2, "dc", 2) && std::memcmp(id + 2, "wb", 2))
        return -1;
    return (id[0] - '0') * 10 + (id[1] - '0');
}

void FreeReader(AviAnimReader *r)
{
    if (r->file) VfsCloseFile(r->file);
    MemFree(r->index);
    MemFree(r->frameBuffer);
    MemFree(r->chunk);
    MemFree(r);
}

// Reads the idx1 chunk of `size` bytes: the video stream's entries, at most total-frames of
// them. An entry of a stream the file does not have, or of no stream, drops the index.
bool ReadIndex(AviAnimReader *r, int64_t size)
{
    if (r->fileSize >= 0) {
        const int64_t here = VfsSeek(r->file, 0, VFS_SEEK_CURRENT);
        size = std::min(size, std::max<int64_t>(r->fileSize - here, 0));
    }
    const int64_t entries = size / 16;
    const int64_t capacity = std::min<int64_t>(entries, r->totalFrames);
    if (capacity <= 0) return true;
    r->index = static_cast<IndexEntry *>(MemAlloc(size_t(capacity) * sizeof(IndexEntry), 0));
    if (!r->index) return false;
    uint8_t block[16 * 256];
    for (int64_t done = 0; done < entries;) {
        const int64_t n = std::min<int64_t>(entries - done, 256);
        if (!ReadExact(r->file, block, size_t(n * 16))) break;
        for (int64_t i = 0; i < n; i++) {
            const uint8_t *e = block + i * 16;
            if (!std::memcmp(e, "rec ", 4)) continue;
            const int stream = StreamOfId(e);
            if (stream < 0 || stream >= r->streams) {
                // The index cannot be trusted: every frame is found by scanning.
                MemFree(r->index);
                r->index = nullptr;
                r->indexCount = 0;
                return true;
            }
            if (stream == r->videoStream && r->indexCount < capacity)
                r->index[r->indexCount++] = IndexEntry{LoadLE32(e + 8), LoadLE32(e + 12)};
        }
        done += n;
    }
    return true;
}

// The header chunks up to the movi list. False for a file this reader cannot play.
bool ReadHeaders(AviAnimReader *r)
{
    int stream = -1; // index of the stream whose header was read last
    for (;;) {
        uint8_t head[8];
        if (!ReadExact(r->file, head, 8)) return false;
        const int64_t size = LoadLE32(head + 4);
        const int64_t padded = size + (size & 1);
        if (!std::memcmp(head, "LIST", 4)) {
            uint8_t type[4];
            if (!ReadExact(r->file, type, 4)) return false;
            if (!std::memcmp(type, "movi", 4)) {
                r->moviData = VfsSeek(r->file, 0, VFS_SEEK_CURRENT);
                if (r->moviData < 0 || !Skip(r->file, padded - 4)) return false;
                return true;
            }
        } else if (!std::memcmp(head, "avih", 4)) {
            uint8_t avih[56];
            if (size != 56 || !ReadExact(r->file, avih, 56)) return false;
            r->flags = LoadLE32(avih + 12);
            const uint32_t total = LoadLE32(avih + 16), streams = LoadLE32(avih + 24);
            const uint32_t width = LoadLE32(avih + 32), height = LoadLE32(avih + 36);
            if (total == 0 || streams > kMaxStreams) return false;
            // Each frame is a chunk of 8 bytes at least, and the picture must fit the reader.
            if (r->fileSize >= 0 && int64_t{total} * 8 > r->fileSize) return false;
            if (width == 0 || height == 0 || uint64_t{width} * height > uint64_t{kMaxPixels}) return false;
            r->totalFrames = static_cast<int32_t>(total);
            r->streams = static_cast<int32_t>(streams);
            r->width = static_cast<int32_t>(width);
            r->height = static_cast<int32_t>(height);
        } else if (!std::memcmp(head, "strh", 4)) {
            uint8_t strh[8];
            if ((size != 56 && size != 64) || !ReadExact(r->file, strh, 8) || !Skip(r->file, padded - 8))
                return false;
            ++stream;
            std::memcpy(r->streamType, strh, 4);
            std::memcpy(r->handler, strh + 4, 4);
        } else if (!std::memcmp(head, "strf", 4) && stream >= 0 && stream < kMaxStreams) {
            uint8_t strf[40];
            if (!std::memcmp(r->streamType, "auds", 4)) {
                if (size < 16 || !ReadExact(r->file, strf, 16) || !Skip(r->file, padded - 16)) return false;
                if (LoadLE16(strf) != 1) return false;
                r->audioChannels = LoadLE16(strf + 2);
                r->audioRate = static_cast<int32_t>(LoadLE32(strf + 4));
                r->audioBlockAlign = LoadLE16(strf + 12);
                r->audioBits = LoadLE16(strf + 14);
            } else if (!std::memcmp(r->streamType, "vids", 4)) {
                if (size < 40 || !ReadExact(r->file, strf, 40) || !Skip(r->file, padded - 40)) return false;
                if (LoadLE32(strf + 4) != uint32_t(r->width) || LoadLE32(strf + 8) != uint32_t(r->height))
                    return false;
                r->planes = LoadLE16(strf + 12);
                r->bitCount = LoadLE16(strf + 14);
                r->videoStream = stream;
                std::memcpy(r->videoHandler, r->handler, 4);
            } else if (!Skip(r->file, padded)) {
                return false;
            }
        } else if (!Skip(r->file, padded)) {
            return false;
        }
    }
}

// Completes a Motion JPEG chunk into a JPEG stream in the frame buffer: the standard Huffman
// tables go in front of the scan when the frame has none. The stream's length, or 0.
int64_t CompleteMotionJpeg(AviAnimReader *r, const uint8_t *in, int64_t size)
{
    if (size < 6 || in[0] != 0xFF || in[1] != 0xD8 || in[2] != 0xFF) return 0;
    const int64_t need = size + int64_t{sizeof kStandardTables};
    if (need > r->frameBufferSize) {
        auto *grown = static_cast<uint8_t *>(MemAlloc(size_t(need), 0));
        if (!grown) return 0;
        MemFree(r->frameBuffer);
        r->frameBuffer = grown;
        r->frameBufferSize = need;
    }
    uint8_t *out = r->frameBuffer;
    // The first segment after the start of image is taken whole.
    int64_t at = 4 + (int64_t{in[4]} << 8 | in[5]);
    if (at > size) return 0;
    std::memcpy(out, in, size_t(at));
    int64_t written = at;
    bool tables = in[3] == 0xC4;
    while (at < size) {
        const auto *mark = static_cast<const uint8_t *>(std::memchr(in + at, 0xFF, size_t(size - at)));
        if (!mark) break;
        const int64_t m = mark - in;
        if (m + 1 >= size) break;
        const uint8_t code = in[m + 1];
        if (code == 0xFF || code == 0) {
            at = m + 1;
            continue;
        }
        if (code == 0xDA) {
            std::memcpy(out + written, in + at, size_t(m - at));
            written += m - at;
            if (!tables) {
                std::memcpy(out + written, kStandardTables, sizeof kStandardTables);
                written += int64_t{sizeof kStandardTables};
            }
            std::memcpy(out + written, in + m, size_t(size - m));
            written += size - m;
            at = size;
            break;
        }
        if (code == 0xC4) tables = true;
        // Markers without a length stand alone.
        int64_t end = m + 2;
        if (!(code >= 0xD0 && code <= 0xD9) && code != 0x01 && m + 3 < size)
            end = m + 2 + (int64_t{in[m + 2]} << 8 | in[m + 3]);
        end = std::min(end, size);
        std::memcpy(out + written, in + at, size_t(end - at));
        written += end - at;
        at = end;
    }
    if (at < size) {
        std::memcpy(out + written, in + at, size_t(size - at));
        written += size - at;
    }
    if (written >= 10 && !std::memcmp(out + 6, "AVI1", 4)) std::memcpy(out + 6, "JFIF", 4);
    return written;
}

// Decodes the chunk of `size` bytes at the file's position into the pixels.
bool DecodeFrame(AviAnimReader *r, int64_t size, uint32_t *pixels, int rowLength)
{
    const int w = r->width, h = r->height;
    if (r->codec == 0) {
        if (size != int64_t{w} * h * 3 || !ReadExact(r->file, r->frameBuffer, size_t(size))) return false;
        // Rows are stored bottom-up, each pixel blue, green, red.
        for (int y = 0; y < h; y++) {
            const uint8_t *in = r->frameBuffer + int64_t{h - 1 - y} * w * 3;
            uint32_t *row = pixels + int64_t{y} * rowLength;
            for (int x = 0; x < w; x++, in += 3)
                row[x] = uint32_t{in[2]} << 16 | uint32_t{in[1]} << 8 | in[0];
        }
        return true;
    }
    if (size > kMaxChunk || (r->fileSize >= 0 && size > r->fileSize)) return false;
    if (size > r->chunkSize) {
        MemFree(r->chunk);
        r->chunk = static_cast<uint8_t *>(MemAlloc(size_t(size), 0));
        r->chunkSize = r->chunk ? size : 0;
        if (!r->chunk) return false;
    }
    if (!ReadExact(r->file, r->chunk, size_t(size))) return false;
    const int64_t length = CompleteMotionJpeg(r, r->chunk, size);
    // The JPEG reader is the one the platform's decoder hands JPEGs to; called here, it writes
    // the rows straight into the caller's pixels. A frame of another size than the stream's is
    // refused before it is written.
    return length && ReadJpegInto(r->frameBuffer, size_t(length), w, h, pixels, rowLength) == 0;
}

} // namespace

AviAnimReader *OpenAviAnim(VfsFile *file, int *width, int *height, int *frameCount)
{
    auto *r = static_cast<AviAnimReader *>(MemAlloc(sizeof(AviAnimReader), 1));
    if (!r) {
        VfsCloseFile(file);
        return nullptr;
    }
    r->file = file;
    r->videoStream = -1;
    r->fileSize = VfsFileSize(file);
    uint8_t riff[12];
    bool ok = ReadExact(file, riff, 12) && !std::memcmp(riff, "RIFF", 4) &&
              !std::memcmp(riff + 8, "AVI ", 4) && ReadHeaders(r);
    ok = ok && r->videoStream >= 0 && r->streams > 0 && r->videoStream < r->streams;
    if (ok) {
        if ((SameFourCC(r->videoHandler, "dib ") || SameFourCC(r->videoHandler, "raw ") ||
             !std::memcmp(r->videoHandler, "\0\0\0\0", 4)) &&
            r->bitCount == 24) {
            r->codec = 0;
            // An uncompressed frame must fit the file.
            ok = r->fileSize < 0 || int64_t{r->width} * r->height * 3 <= r->fileSize;
        } else if (SameFourCC(r->videoHandler, "mjpg")) {
            r->codec = 1;
        } else {
            ok = false;
        }
    }
    if (ok) {
        uint8_t head[8];
        if (ReadExact(file, head, 8) && !std::memcmp(head, "idx1", 4)) ok = ReadIndex(r, LoadLE32(head + 4));
    }
    if (ok) {
        r->frameBufferSize = int64_t{r->width} * r->height * 3;
        r->frameBuffer = static_cast<uint8_t *>(MemAlloc(size_t(r->frameBufferSize), 0));
        ok = r->frameBuffer && VfsSeek(file, r->moviData, VFS_SEEK_START) >= 0;
    }
    if (!ok) {
        FreeReader(r);
        return nullptr;
    }
    *width = r->width;
    *height = r->height;
    *frameCount = r->totalFrames;
    return r;
}

namespace
{

bool FindAndDecode(AviAnimReader *r, int n, uint32_t *pixels, int rowLength)
{
    VfsFile *file = r->file;
    if (n != r->currentFrame) {
        bool found = false;
        if (n < r->indexCount) {
            const int64_t position = r->index[n].position;
            uint8_t id[4];
            if (VfsSeek(file, position, VFS_SEEK_START) >= 0 && ReadExact(file, id, 4) && StreamOfId(id) >= 0)
                found = VfsSeek(file, position, VFS_SEEK_START) >= 0; // an absolute position
            else
                found = VfsSeek(file, r->moviData - 4 + position, VFS_SEEK_START) >= 0;
        }
        if (found) {
            r->currentFrame = n;
        } else {
            if (VfsSeek(file, r->moviData, VFS_SEEK_START) < 0) return false;
            r->currentFrame = 0;
        }
    }
    // The video stream's ids: its number as two digits, then "db" or "dc".
    const char db[4] = {char('0' + r->videoStream / 10), char('0' + r->videoStream % 10), 'd', 'b'};
    const char dc[4] = {db[0], db[1], 'd', 'c'};
    for (;;) {
        uint8_t head[8];
        if (!ReadExact(file, head, 8)) return false;
        const int64_t size = LoadLE32(head + 4);
        if (!std::memcmp(head, "LIST", 4)) {
            if (!Skip(file, 4)) return false;
            continue;
        }
        if (!std::memcmp(head, db, 4) || !std::memcmp(head, dc, 4)) {
            if (r->currentFrame == n) {
                if (!DecodeFrame(r, size, pixels, rowLength)) return false;
                if (size & 1) Skip(file, 1);
                if (++r->currentFrame == r->totalFrames) {
                    r->currentFrame = 0;
                    VfsSeek(file, r->moviData, VFS_SEEK_START);
                }
                return true;
            }
            r->currentFrame++;
        }
        if (!Skip(file, size + (size & 1))) return false;
    }
}

} // namespace

int ReadAviFrameInto(AviAnimReader *r, int n, uint32_t *pixels, int rowLength)
{
    if (!r || n < 0 || n >= r->totalFrames || !pixels || rowLength < r->width) return 0;
    if (FindAndDecode(r, n, pixels, rowLength)) return 1;
    // After a failure the next read looks for its frame afresh.
    r->currentFrame = -1;
    return 0;
}

uint32_t *ReadAviFrame(AviAnimReader *r, int n)
{
    if (!r || n < 0 || n >= r->totalFrames) return nullptr;
    auto *pixels = static_cast<uint32_t *>(MemAlloc(size_t(r->width) * size_t(r->height) * 4, 0));
    if (pixels && !ReadAviFrameInto(r, n, pixels, r->width)) {
        MemFree(pixels);
        return nullptr;
    }
    return pixels;
}

void FreeAviAnim(AviAnimReader *r)
{
    if (r) FreeReader(r);
}

// ---- The reader table's row -------------------------------------------------------------

namespace
{

int SniffAvi(const uint8_t *head)
{
    return !std::memcmp(head, "RIFF", 4) && !std::memcmp(head + 8, "AVI ", 4);
}

AnimOpenStatus OpenAviRow(const AnimOpenRequest &request, AnimFile *file, AnimOpened *opened)
{
    int width = 0, height = 0, frames = 0;
    void *state = OpenAviAnim(request.file, &width, &height, &frames);
    return BuiltInOpened(state, file, opened, width, height, frames);
}

// AVI frames carry no transparency and no alpha of their own.
uint32_t *ReadAviRow(AnimFile *file, int index, int, int *)
{
    return ReadAviFrame(static_cast<AviAnimReader *>(file->state), index);
}

int ReadAviRowInto(AnimFile *file, int index, uint32_t *pixels, int rowLength)
{
    return ReadAviFrameInto(static_cast<AviAnimReader *>(file->state), index, pixels, rowLength);
}

void CloseAviRow(AnimFile *file)
{
    FreeAviAnim(static_cast<AviAnimReader *>(file->state));
}

} // namespace

const AnimReader AviAnimRow = {
    .kind = ANIMFILE_AVI,
    .sniff = SniffAvi,
    .open = OpenAviRow,
    .readFrame = ReadAviRow,
    .readFrameInto = ReadAviRowInto,
    .freeFrame = FreeMemAllocFrame,
    .frameDelay = NoFrameDelay,
    .close = CloseAviRow,
};
