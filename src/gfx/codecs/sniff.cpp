// Size, alpha and key flag from an image file's header, without decoding. Every test reads
// either a fixed, zero-filled 1,024-byte header buffer with explicit bounds, or the file
// itself, where the end of the file ends the walk.
#include "gfx/codecs/image_files.h"

#include "common/byte_order.h"
#include "common/error_codes.h"
#include "kernel/vfs/vfs.h"

#include <cstdlib>
#include <cstring>

namespace
{

// Finds a picture's type and size from its leading bytes. SniffImageFile reads the start of the
// file into a buffer, picks the type by signature and passes it on: ILBM, BMP and GIF are answered
// from the buffer, JPEG and TIFF are walked in the file itself, and PNG uses both. Each walk
// starts with an absolute seek and leaves the position wherever it stopped. Orientation is input
// as well as output: an Exif block overwrites it and the JPEG size is turned by its current value,
// so the caller must set it beforehand.
constexpr size_t HeaderBytes = 1024;

// One byte of the file, or -1 at its end.
int NextByte(VfsFile *file)
{
    return VfsReadChar(file);
}

// Returns false and leaves the value untouched when the bytes cannot be read, so callers can chain
// reads with && and stop at the end of the file.
bool Read16(VfsFile *file, bool bigEndian, uint32_t *value)
{
    uint8_t b[2];
    if (!ReadExact(file, b, 2)) return false;
    *value = bigEndian ? LoadBE16(b) : LoadLE16(b);
    return true;
}

bool Read32(VfsFile *file, bool bigEndian, uint32_t *value)
{
    uint8_t b[4];
    if (!ReadExact(file, b, 4)) return false;
    *value = bigEndian ? LoadBE32(b) : LoadLE32(b);
    return true;
}

// Reads the orientation from an APP1 segment whose length word has just been read; the file
// is left at the segment's end. byteOrder keeps the order of an earlier Exif block (0 none,
// 1 little-endian, 2 big-endian).
void ReadExifOrientation(VfsFile *file, uint32_t segmentLength, int *byteOrder, int *orientation)
{
    int64_t start = VfsSeek(file, 0, VFS_SEEK_CURRENT);
    // The length word counts its own two bytes: a length of 16 ends the segment 14 bytes after
    // start. The caller passes at least 2, so end cannot lie before start.
    int64_t end = start + int64_t{segmentLength} - 2;
    uint8_t id[6];
    if (segmentLength >= 8 && ReadExact(file, id, 6) && std::memcmp(id, "Exif", 4) == 0) {
        // Offsets inside the block count from the byte-order mark, which follows the six id bytes.
        int64_t tiff = start + 6;
        uint8_t mark[2];
        if (ReadExact(file, mark, 2)) {
            // With neither mark, the order kept from an earlier block still applies; if there was
            // none, the directory is not read.
            if (mark[0] == 'I' && mark[1] == 'I')
                *byteOrder = 1;
            else if (mark[0] == 'M' && mark[1] == 'M')
                *byteOrder = 2;
        }
        uint32_t magic = 0, ifd = 0, count = 0;
        bool big = *byteOrder == 2;
        if (*byteOrder != 0 && Read16(file, big, &magic) && Read32(file, big, &ifd) &&
            tiff + int64_t{ifd} < end && VfsSeek(file, tiff + ifd, VFS_SEEK_START) >= 0 &&
            Read16(file, big, &count)) {
            for (uint32_t i = 0; i < count; i++) {
                uint32_t tag = 0, value = 0;
                uint8_t skip[6];
                // A directory entry takes 12 bytes and must fit inside the segment, whatever the
                // entry count claims.
                if (VfsSeek(file, 0, VFS_SEEK_CURRENT) + 12 > end) break;
                // Tag, six bytes of type and count, two of value and two of padding make up the
                // 12. The orientation is a SHORT, so its value sits in the first two value bytes.
                if (!Read16(file, big, &tag) || !ReadExact(file, skip, 6) || !Read16(file, big, &value) ||
                    !ReadExact(file, skip, 2))
                    break;
                if (tag == 0x0112 && value != 0) {
                    *orientation = static_cast<int>(value);
                    break;
                }
            }
        }
    }
    // Reached on every path, so the marker walk resumes at the next segment however much of this
    // one was readable.
    VfsSeek(file, end, VFS_SEEK_START);
}

ErrorCode SniffJpeg(VfsFile *file, int *width, int *height, int *orientation)
{
    if (VfsSeek(file, 2, VFS_SEEK_START) < 0) return ERR_LOADPICTURE2;
    int byteOrder = 0;
    for (;;) {
        int c = NextByte(file);
        // Moves to the next 0xFF and then past repeated ones, which may pad a marker; the first
        // other byte is the marker code.
        while (c >= 0 && c != 0xFF)
            c = NextByte(file);
        while (c == 0xFF)
            c = NextByte(file);
        if (c < 0) return ERR_LOADPICTURE2;
        if (c == 0x00 || c == 0x01 || (c >= 0xD0 && c <= 0xD8)) continue; // no length
        if (c == 0xD9) return ERR_LOADPICTURE2;
        uint32_t length = 0;
        if (!Read16(file, true, &length)) return ERR_LOADPICTURE2;
        // Frame headers share the range C0 to CE with C4 (Huffman tables) and CC (arithmetic
        // coding), which are skipped by length like other segments. The first frame header ends
        // the walk, so an Exif block behind it has no effect.
        if ((c >= 0xC0 && c <= 0xCE && c != 0xC4 && c != 0xCC) || c == 0xDE) {
            uint8_t precision, components = 0;
            uint32_t h = 0, w = 0;
            if (!ReadExact(file, &precision, 1) || !Read16(file, true, &h) || !Read16(file, true, &w))
                return ERR_LOADPICTURE2;
            // If this read fails, the count stays 0, which is not four, and the size is still
            // reported. Orientations 5 to 8 include a quarter turn: 4000 x 3000 with orientation 6
            // becomes 3000 x 4000.
            ReadExact(file, &components, 1);
            *width = static_cast<int>(w);
            *height = static_cast<int>(h);
            // Four-component (CMYK) pictures are never turned by the reader: neither is their size.
            if (*orientation > 4 && components != 4) {
                *width = static_cast<int>(h);
                *height = static_cast<int>(w);
            }
            return 0;
        }
        if (length < 2) continue; // a broken length: look for the next marker
        if (c == 0xE1)
            ReadExifOrientation(file, length, &byteOrder, orientation);
        else if (VfsSeek(file, int64_t{length} - 2, VFS_SEEK_CURRENT) < 0)
            return ERR_LOADPICTURE2;
    }
}

ErrorCode SniffPng(VfsFile *file, const uint8_t *header, int *width, int *height, int *hasAlpha)
{
    const uint8_t *ihdr = FindChunkTag(header, HeaderBytes, "IHDR");
    // FindChunkTag promises just five bytes after the tag, while the colour type is the tenth,
    // hence the second test.
    if (!ihdr || ihdr + 10 > header + HeaderBytes) return ERR_LOADPICTURE2;
    uint32_t w = LoadBE32(ihdr), h = LoadBE32(ihdr + 4);
    if (w > 0x7FFFFFFF || h > 0x7FFFFFFF) return ERR_LOADPICTURE2;
    int colourType = ihdr[9];
    int alpha = colourType == 6 || colourType == 4;
    // A palette picture has its alpha in a separate tRNS chunk that may lie beyond the buffer, so
    // the chunks are walked in the file from behind the 8-byte signature.
    if (colourType == 3 && VfsSeek(file, 8, VFS_SEEK_START) >= 0) {
        for (;;) {
            uint8_t chunk[8];
            if (!ReadExact(file, chunk, 8)) break;
            if (std::memcmp(chunk + 4, "IEND", 4) == 0) break;
            if (std::memcmp(chunk + 4, "tRNS", 4) == 0) {
                alpha = 1;
                break;
            }
            // The length covers the chunk's data alone; the 4 more bytes are its checksum.
            if (VfsSeek(file, int64_t{LoadBE32(chunk)} + 4, VFS_SEEK_CURRENT) < 0) break;
        }
    }
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    *hasAlpha = alpha;
    return 0;
}

ErrorCode SniffTiff(VfsFile *file, bool big, int *width, int *height, int *hasAlpha)
{
    uint32_t ifd = 0, count = 0;
    if (VfsSeek(file, 4, VFS_SEEK_START) < 0 || !Read32(file, big, &ifd) ||
        VfsSeek(file, ifd, VFS_SEEK_START) < 0 || !Read16(file, big, &count) || count == 0)
        return ERR_LOADPICTURE2;
    int64_t w = -1, h = -1;
    bool rgb = false;
    uint32_t samples = 0;
    for (uint32_t i = 0; i < count; i++) {
        uint32_t tag = 0, type = 0, n = 0, value = 0;
        // A truncated directory ends the loop, and the entries read so far still count if they
        // gave both sizes.
        if (!Read16(file, big, &tag) || !Read16(file, big, &type) || !Read32(file, big, &n)) break;
        uint8_t raw[4];
        if (!ReadExact(file, raw, 4)) break;
        // A SHORT value sits in the first two bytes of the field.
        value = type == 3 ? (big ? LoadBE16(raw) : LoadLE16(raw)) : (big ? LoadBE32(raw) : LoadLE32(raw));
        if (tag == 256 && (type == 3 || type == 4))
            w = value;
        else if (tag == 257 && (type == 3 || type == 4))
            h = value;
        else if (tag == 262)
            rgb = value == 2;
        else if (tag == 277)
            samples = value;
    }
    // A size still at -1 means its tag was absent or had an unexpected type.
    if (w < 0 || h < 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) return ERR_LOADPICTURE2;
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    *hasAlpha = rgb && samples == 4;
    return 0;
}

void SniffGifKey(const uint8_t *header, int *hasKey)
{
    // The signature and screen descriptor take 13 bytes. A global colour table follows if the top
    // flag bit is set: low bits of 7 give 3 << 8 = 768 bytes, so the blocks start at 781.
    size_t pos = 13;
    if (header[10] & 0x80) pos += size_t{3} << ((header[10] & 7) + 1);
    // The limit of 999 keeps the reads at pos + 1 to pos + 3 inside the buffer. The first block
    // that is not an extension ends the search and leaves the key flag as it was.
    while (pos <= 999 && header[pos] == 0x21) {
        if (header[pos + 1] == 0xF9 && header[pos + 2] >= 4) {
            *hasKey = header[pos + 3] & 1;
            return;
        }
        // Past the introducer and label come sub-blocks, each a length byte and its data, closed
        // by a zero length. A length may carry pos beyond the buffer, so it is tested before each
        // read.
        pos += 2;
        while (pos < HeaderBytes && header[pos] != 0)
            pos += size_t{header[pos]} + 1;
        pos++;
    }
}

} // namespace

// Looks at every byte position instead of following chunk lengths, and the first match wins. The
// result points just behind the tag, with at least five bytes of the buffer left.
const uint8_t *FindChunkTag(const uint8_t *buffer, size_t length, const char *tag)
{
    // Without this test length - 9 would wrap around to a huge unsigned value.
    if (length < 9) return nullptr;
    for (size_t i = 0; i <= length - 9; i++)
        if (std::memcmp(buffer + i, tag, 4) == 0) return buffer + i + 4;
    return nullptr;
}

ErrorCode SniffImageFile(VfsFile *file, int *format, int *width, int *height, int *hasAlpha, int *hasKey,
                         int *orientation)
{
    uint8_t header[HeaderBytes] = {};
    if (VfsSeek(file, 0, VFS_SEEK_START) < 0) return ERR_LOADPICTURE2;
    // A short file leaves zeros behind its last byte, so the signature tests can compare without
    // checking how much was read.
    VfsRead(file, header, HeaderBytes);
    int alpha = 0, key = 0;
    ErrorCode code = 0;
    int found;
    if (std::memcmp(header, "FORM", 4) == 0 && std::memcmp(header + 8, "ILBM", 4) == 0) {
        // The pointer is at the chunk's length word, so the data starts 4 bytes on: width, height,
        // and at data byte 9 the masking kind, where 2 means a transparent colour.
        const uint8_t *bmhd = FindChunkTag(header, HeaderBytes, "BMHD");
        if (!bmhd || bmhd + 14 > header + HeaderBytes) return ERR_LOADPICTURE2;
        *width = LoadBE16(bmhd + 4);
        *height = LoadBE16(bmhd + 6);
        key = bmhd[4 + 9] == 2;
        found = IMGFMT_ILBM;
    } else if (header[0] == 0xFF && header[1] == 0xD8) {
        code = SniffJpeg(file, width, height, orientation);
        found = IMGFMT_JPEG;
    } else if (header[0] == 0x89 && std::memcmp(header + 1, "PNG", 3) == 0) {
        code = SniffPng(file, header, width, height, &alpha);
        found = IMGFMT_PNG;
    } else if (header[0] == 'B' && header[1] == 'M') {
        int64_t w = 0, h = 0;
        // A negative height marks rows stored top down and is reported as positive. INT32_MIN has
        // no positive counterpart in 32 bits and becomes INT32_MAX.
        BmpHeaderSize(header, &w, &h);
        *width = static_cast<int>(w);
        *height = static_cast<int>(h < 0 ? (h == INT32_MIN ? INT32_MAX : -h) : h);
        found = IMGFMT_BMP;
    } else if (std::memcmp(header, "MM\0\x2A", 4) == 0 || std::memcmp(header, "II\x2A\0", 4) == 0) {
        code = SniffTiff(file, header[0] == 'M', width, height, &alpha);
        found = IMGFMT_TIFF;
    } else if (std::memcmp(header, "GIF87a", 6) == 0 || std::memcmp(header, "GIF89a", 6) == 0) {
        *width = LoadLE16(header + 6);
        *height = LoadLE16(header + 8);
        SniffGifKey(header, &key);
        found = IMGFMT_GIF;
    } else {
        return ERR_LOADPICTURE2;
    }
    // On failure the format, alpha and key outputs stay untouched.
    if (code) return code;
    if (format) *format = found;
    if (hasAlpha) *hasAlpha = alpha;
    if (hasKey) *hasKey = key;
    return 0;
}
