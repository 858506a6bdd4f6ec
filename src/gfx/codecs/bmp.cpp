// Windows bitmaps: the reader of 1-, 4-, 8- (also RLE8), 16-, 24- and 32-bit pictures and
// the 24-bit writer. Header values are checked against the picture limit and against the
// bytes really in the file before anything is allocated.
#include "gfx/codecs/image_files.h"

#include "common/byte_order.h"
#include "common/error_codes.h"
#include "common/memory.h"
#include "kernel/vfs/vfs.h"

#include <cstring>

namespace
{

// Decodes a BMP into 0x00RRGGBB words with the top row first, and writes such words back as an
// uncompressed file. ReadBmp parses the fixed header, turns away what the decoders cannot handle,
// loads bit masks or palette, and only then allocates and decodes, either row by row or through
// DecodeRle8 into a buffer of palette indices. The size and hand-over queries work on header bytes
// the caller already has. The pixel buffer passes to the caller when ReadBmp returns 0; later
// failures free it first.
constexpr int FileHeaderBytes = 14;
constexpr int HeaderBytes = 54;

// One channel of a bit-field pixel scaled to 8 bits; an empty mask gives 0.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
    // The lowest set bit gives the shift and the unbroken run above it the width: 0x7C00 gives
    // shift 10 and 5 bits.
    explicit Channel(uint32_t m = 0) : mask(m)
    {
        // Without a set bit the search below would never end.
        if (!m) return;
        while (!((m >> shift) & 1))
            shift++;
        // The first test keeps the shift count below 32 when the mask reaches up to bit 31.
        while (bits < 32 - shift && ((m >> (shift + bits)) & 1))
            bits++;
    }
    uint32_t Get(uint32_t v) const
    {
        if (!bits) return 0;
        uint32_t c = (v & mask) >> shift;
        // Wider channels keep their top 8 bits: 1023 in 10 bits gives 1023 >> 2 = 255.
        if (bits >= 8) return (c >> (bits - 8)) & 0xFF;
        // Scaled so that the largest value becomes 255.
        return c * 255 / ((1u << bits) - 1);
    }
};

struct BmpHeader {
    uint32_t fileSize, dataOffset, infoSize, compression, coloursUsed;
    // Signed, because a negative height marks rows stored from the top down.
    int32_t width, height;
    int bitCount;
    bool rle8, fields; // RLE8 compression; bit fields of a 16- or 32-bit picture
};

// The RLE8 stream: bytes from the data offset, at most limit of them (-1: to the end).
struct ByteStream {
    VfsFile *file;
    int64_t left;
    int Next()
    {
        if (left == 0) return -1;
        // A limit of -1 is not counted down, so only the end of the file stops such a stream.
        if (left > 0) left--;
        return VfsReadChar(file);
    }
};

// Expands the stream into width x height palette indices, turning the bottom-up rows over on the
// way. A stream that ends early is no error: the pixels it did not reach keep the value the buffer
// came with.
void DecodeRle8(ByteStream &in, uint8_t *indices, int width, int height)
{
    int64_t x = 0, y = 0;
    auto put = [&](int value) {
        // Pixels beyond the row or the picture are dropped but still move x, so an overlong run
        // neither wraps into the next row nor writes outside the buffer.
        if (x < width && y < height)
            indices[(height - 1 - y) * int64_t{width} + x] = static_cast<uint8_t>(value);
        x++;
    };
    while (y < height) {
        int n = in.Next();
        if (n < 0) return;
        int value = in.Next();
        if (value < 0) return;
        // A count above 0 repeats the value: the bytes 3, 7 put three pixels of index 7.
        if (n > 0) {
            for (int i = 0; i < n; i++)
                put(value);
            continue;
        }
        if (value == 0) { // end of row: the rest stays index 0
            x = 0;
            y++;
        } else if (value == 1) {
            return;
        } else if (value == 2) {
            // A move to the right and up the picture; the pixels jumped over are left as they are.
            int dx = in.Next(), dy = in.Next();
            if (dx < 0 || dy < 0) return;
            x += dx;
            y += dy;
        } else {
            // Values from 3 up announce that many literal indices.
            for (int i = 0; i < value; i++) {
                int b = in.Next();
                if (b < 0) return;
                put(b);
            }
            // Literal runs are padded to an even length, so 3 indices take 4 bytes; skipping the
            // pad keeps the next pair aligned.
            if (value & 1) in.Next();
        }
    }
}

// Offsets count from the start of the file, so h has to include the 14-byte file header and reach
// at least to byte 49. A compression that does not fit the depth sets neither flag, and
// ReaderReads then refuses the picture.
BmpHeader ParseHeader(const uint8_t *h)
{
    BmpHeader b;
    b.fileSize = LoadLE32(h + 2);
    b.dataOffset = LoadLE32(h + 10);
    b.infoSize = LoadLE32(h + 14);
    b.width = static_cast<int32_t>(LoadLE32(h + 18));
    b.height = static_cast<int32_t>(LoadLE32(h + 22));
    b.bitCount = LoadLE16(h + 28);
    b.compression = LoadLE32(h + 30);
    b.coloursUsed = LoadLE32(h + 46);
    b.rle8 = b.compression == 1 && b.bitCount == 8;
    b.fields = b.compression == 3 && (b.bitCount == 16 || b.bitCount == 32);
    return b;
}

// The kinds of picture ReadBmp decodes: bottom-up rows behind an information header of 40
// bytes or more, uncompressed, RLE8 or bit fields, at the depths it knows.
bool ReaderReads(const BmpHeader &b)
{
    const int bits = b.bitCount;
    return b.height > 0 && b.infoSize >= 40 && b.infoSize <= 0x10000 &&
           (b.compression == 0 || b.rle8 || b.fields) &&
           (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32);
}

} // namespace

// Needs the first 26 bytes of the file. In the newer headers the sign is kept, so a top-down
// picture reports a negative height.
void BmpHeaderSize(const uint8_t *header, int64_t *width, int64_t *height)
{
    // The old 12-byte header holds both sides as 16-bit words.
    if (LoadLE32(header + 14) == 12) {
        *width = LoadLE16(header + 18);
        *height = LoadLE16(header + 20);
        return;
    }
    *width = static_cast<int32_t>(LoadLE32(header + 18));
    *height = static_cast<int32_t>(LoadLE32(header + 22));
}

// Nonzero for a believable header that ReadBmp would refuse, such as a 12-byte one or a top-down
// picture. An information header size above 0x10000 gives 0. The BM signature is not looked at.
int BmpLeftToOtherLoaders(const uint8_t *header)
{
    BmpHeader b = ParseHeader(header);
    return b.infoSize <= 0x10000 && !ReaderReads(b);
}

// Expects the file to stand at the start of the bitmap for the first reads; later seeks count from
// the start of the file. Width, height and pixels are set only on success.
ErrorCode ReadBmp(VfsFile *file, int sizeOnly, int *width, int *height, uint32_t **pixels)
{
    uint8_t h[HeaderBytes] = {};
    if (VfsRead(file, h, 2) < 2) return ERR_READ;
    if (h[0] != 'B' || h[1] != 'M') return ERR_LOADPICTURE2;
    if (VfsRead(file, h + 2, HeaderBytes - 2) < HeaderBytes - 2) return ERR_LOADPICTURE2;
    BmpHeader b = ParseHeader(h);
    // The size is handed out as stored, before the checks below, so the height may be negative
    // here.
    if (sizeOnly) {
        *width = b.width;
        *height = b.height;
        return 0;
    }
    // Top-down pictures, the older 12-byte header and other kinds go to the next loader.
    if (!ReaderReads(b) || !ImageSizeAllowed(b.width, b.height)) return ERR_LOADPICTURE2;
    const int bits = b.bitCount;
    const bool rle8 = b.rle8, fields = b.fields;

    const int64_t w = b.width, hgt = b.height;
    // Rows are padded to 4 bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 * 4 = 12 bytes.
    const int64_t rowBytes = (w * bits + 31) / 32 * 4;
    const int64_t fileLength = VfsFileSize(file);
    // The length of RLE8 data does not follow from the picture size, so it is exempt. Where no
    // file length is known, a short row read catches the shortage instead.
    if (!rle8 && fileLength > 0 && int64_t{b.dataOffset} + rowBytes * hgt > fileLength)
        return ERR_LOADPICTURE2;

    // Bit fields: behind a 40-byte header, or inside the larger ones; 16 bits default to 5-5-5.
    Channel red(0x7C00), green(0x03E0), blue(0x001F);
    // The top byte of a plain 32-bit pixel is ignored.
    if (bits == 32) red = Channel(0xFF0000), green = Channel(0xFF00), blue = Channel(0xFF);
    if (fields) {
        uint8_t m[12];
        if (VfsSeek(file, FileHeaderBytes + 40, VFS_SEEK_START) < 0 || VfsRead(file, m, 12) < 12)
            return ERR_LOADPICTURE2;
        red = Channel(LoadLE32(m));
        green = Channel(LoadLE32(m + 4));
        blue = Channel(LoadLE32(m + 8));
    }

    uint32_t palette[256] = {};
    if (bits <= 8) {
        // A count of 0 means a full table for the depth, such as 16 entries at 4 bits.
        uint32_t count = b.coloursUsed ? b.coloursUsed : 1u << bits;
        if (count > 256) count = 256;
        uint8_t entries[256 * 4] = {};
        // The palette follows the information header, whatever its size.
        if (VfsSeek(file, FileHeaderBytes + int64_t{b.infoSize}, VFS_SEEK_START) < 0) return ERR_LOADPICTURE2;
        // A short read is tolerated: entries that did not arrive stay 0, which is black. The table
        // has 256 places, so no index of up to 8 bits can leave it.
        VfsRead(file, entries, size_t{count} * 4);
        for (uint32_t i = 0; i < count; i++)
            palette[i] =
                uint32_t{entries[i * 4 + 2]} << 16 | uint32_t{entries[i * 4 + 1]} << 8 | entries[i * 4];
    }

    auto *argb = static_cast<uint32_t *>(MemAlloc(static_cast<size_t>(w * hgt) * 4, 1));
    if (!argb) return ERR_MEM;
    if (VfsSeek(file, b.dataOffset, VFS_SEEK_START) < 0) {
        MemFree(argb);
        return ERR_LOADPICTURE2;
    }
    if (rle8) {
        auto *indices = static_cast<uint8_t *>(MemAlloc(static_cast<size_t>(w * hgt), 1));
        if (!indices) {
            MemFree(argb);
            return ERR_MEM;
        }
        // The sizes in the header bound the stream: a file size of 1178 with data at 1078 leaves
        // 100 bytes. If they make no sense, the stream runs to the end of the file.
        ByteStream in{file, b.fileSize > b.dataOffset ? int64_t{b.fileSize - b.dataOffset} : -1};
        DecodeRle8(in, indices, b.width, b.height);
        for (int64_t i = 0; i < w * hgt; i++)
            argb[i] = palette[indices[i]];
        MemFree(indices);
    } else {
        auto *row = static_cast<uint8_t *>(MemAlloc(static_cast<size_t>(rowBytes), 0));
        if (!row) {
            MemFree(argb);
            return ERR_MEM;
        }
        for (int64_t y = 0; y < hgt; y++) {
            if (VfsRead(file, row, static_cast<size_t>(rowBytes)) < static_cast<size_t>(rowBytes)) {
                MemFree(row);
                MemFree(argb);
                return ERR_LOADPICTURE2;
            }
            // The first row in the file is the bottom one and goes to row hgt - 1.
            uint32_t *out = argb + (hgt - 1 - y) * w;
            for (int64_t x = 0; x < w; x++) {
                switch (bits) {
                case 1:
                    // The leftmost pixel is the highest bit: x = 10 is bit 5 of byte 1.
                    out[x] = palette[(row[x >> 3] >> (7 - (x & 7))) & 1];
                    break;
                case 4:
                    // Even columns are in the high half of the byte, odd ones in the low half.
                    out[x] = palette[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15];
                    break;
                case 8:
                    out[x] = palette[row[x]];
                    break;
                case 24:
                    out[x] = uint32_t{row[x * 3 + 2]} << 16 | uint32_t{row[x * 3 + 1]} << 8 | row[x * 3];
                    break;
                default: {
                    uint32_t v = bits == 16 ? LoadLE16(row + x * 2) : LoadLE32(row + x * 4);
                    out[x] = red.Get(v) << 16 | green.Get(v) << 8 | blue.Get(v);
                }
                }
            }
        }
        MemFree(row);
    }
    *width = b.width;
    *height = b.height;
    *pixels = argb;
    return 0;
}

// Writes bottom-up 24-bit rows and drops the top byte of each pixel. The first error is the one
// returned, and the file is finished in either case.
ErrorCode WriteBmp(const char *fileName, const uint32_t *pixels, int width, int height)
{
    VfsFile *file = VfsOpenFile(fileName, VFS_WRITE | VFS_REPLACE, nullptr);
    if (!file) {
        SetErrorString(fileName);
        return ERR_WRITEFILE;
    }
    // A width of 5 takes 15 bytes and is padded to 16. The loop fills only the 15, so the padding
    // keeps what the allocation gave it.
    const int64_t rowBytes = (int64_t{width} * 3 + 3) / 4 * 4;
    auto *row = static_cast<uint8_t *>(MemAlloc(static_cast<size_t>(rowBytes), 1));
    if (!row) {
        VfsCloseFile(file);
        return ERR_MEM;
    }
    // The fields not stored below stay 0, which stands for no compression and no palette.
    uint8_t h[HeaderBytes] = {'B', 'M'};
    StoreLE32(h + 2, static_cast<uint32_t>(HeaderBytes + int64_t{height} * rowBytes));
    StoreLE32(h + 10, HeaderBytes);
    StoreLE32(h + 14, 40);
    StoreLE32(h + 18, static_cast<uint32_t>(width));
    StoreLE32(h + 22, static_cast<uint32_t>(height));
    StoreLE16(h + 26, 1);
    StoreLE16(h + 28, 24);
    ErrorCode code = VfsWrite(file, h, HeaderBytes) == HeaderBytes ? 0 : ERR_WRITE;
    for (int64_t y = height - 1; y >= 0 && !code; y--) {
        const uint32_t *in = pixels + y * width;
        for (int64_t x = 0; x < width; x++) {
            row[x * 3] = static_cast<uint8_t>(in[x]);
            row[x * 3 + 1] = static_cast<uint8_t>(in[x] >> 8);
            row[x * 3 + 2] = static_cast<uint8_t>(in[x] >> 16);
        }
        if (VfsWrite(file, row, static_cast<size_t>(rowBytes)) != static_cast<size_t>(rowBytes))
            code = ERR_WRITE;
    }
    MemFree(row);
    // Buffered bytes that cannot be written are a short write, not a failed close.
    if (!code && !VfsFlush(file)) code = ERR_WRITE;
    // The flag tells the file system whether the contents are complete, so it has to follow the
    // flush.
    if (!VfsFinishFile(file, !code) && !code) code = ERR_CLOSEFILE;
    return code;
}
