// IFF ILBM reading (raw or ByteRun1 bodies, planar to chunky, HAM and colour maps) and
// writing of 24-plane ByteRun1 pictures.
#include "gfx/codecs/ilbm.h"

#include "common/byte_order.h"
#include "common/memory.h"
#include "gfx/bitmap/bitmap.h"
#include "kernel/errors/error_slots.h"
#include "kernel/vfs/vfs.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace
{

// Marks a free entry of the shared palette. Colours built from a CMAP have a top byte of 0, so
// none of them can be mistaken for it.
constexpr uint32_t kUnset = 0xFFFFFFFFu;

// Reads body bytes, never more than the chunk says it holds.
struct BodyReader {
    VfsFile *file;
    // Body bytes still allowed. Read lowers it before touching the file, so it counts bytes asked
    // for, even if the file then ends early.
    int64_t left;

    // A request larger than the remaining chunk fails as a whole and reads nothing.
    bool Read(uint8_t *to, size_t count)
    {
        if (int64_t(count) > left) return false;
        left -= int64_t(count);
        return VfsRead(file, to, count) == count;
    }
    // Gives -1 at the end of the chunk, so callers need one test for negative values to catch both
    // that and a failed file read.
    int Byte()
    {
        if (left <= 0) return -1;
        left--;
        return VfsReadChar(file);
    }
    // Goes through Read so that dropped bytes still count against the chunk: 600 bytes are taken
    // as 256, 256 and 88.
    bool Skip(size_t count)
    {
        uint8_t sink[256];
        while (count > 0) {
            size_t n = std::min(count, sizeof sink);
            if (!Read(sink, n)) return false;
            count -= n;
        }
        return true;
    }
};

// One ByteRun1 stretch of length bytes; what passes its end is dropped.
bool UnpackRow(BodyReader &in, uint8_t *to, int length)
{
    int pos = 0;
    while (pos < length) {
        int control = in.Byte();
        if (control < 0) return false;
        // Read as signed, the control byte picks the case: 0 to 127 copies the next n + 1 bytes,
        // -1 to -127 repeats the next byte 1 - n times, and -128 does nothing. 0xFD is -3, so the
        // byte behind it is written four times.
        auto n = static_cast<int8_t>(control);
        if (n >= 0) {
            int count = n + 1, take = std::min(count, length - pos);
            // The surplus of a literal is still consumed, or the next control byte would be taken
            // from pixel data. At position 38 of 40, a count of 5 stores 2 bytes and skips 3.
            if (!in.Read(to + pos, size_t(take)) || !in.Skip(size_t(count - take))) return false;
            pos += take;
        } else if (n != -128) {
            int count = 1 - n, value = in.Byte();
            if (value < 0) return false;
            // A run has its single value byte already read, so cutting it short leaves nothing to
            // skip.
            int take = std::min(count, length - pos);
            std::memset(to + pos, value, size_t(take));
            pos += take;
        }
    }
    return true;
}

// Whatever goes, goes on every return.
struct ReadBuffers {
    uint32_t *argb = nullptr;
    uint8_t *planar = nullptr;
    uint8_t *indices = nullptr;
    ~ReadBuffers()
    {
        MemFree(argb);
        MemFree(planar);
        MemFree(indices);
    }
};

} // namespace

// Slides a four-byte window through the file one byte at a time instead of following chunk
// lengths, so a chunk is found at odd and even offsets alike. On success the file stands at the
// chunk's length field, which callers read next.
int FindIffChunk(VfsFile *file, const char *tag)
{
    for (int attempt = 0; attempt < 2; attempt++) {
        // Starting again at 12, behind the FORM header, lets a search find a chunk that lies
        // before the current position. ReadIlbm needs this for a colour map that precedes the
        // body.
        if (VfsEof(file)) VfsSeek(file, 12, VFS_SEEK_START);
        uint8_t window[4];
        if (VfsRead(file, window, 4) != 4) continue;
        for (;;) {
            // Must come before the BODY test, or a search for "BODY" itself would stop without
            // success.
            if (std::memcmp(window, tag, 4) == 0) return 1;
            if (std::memcmp(window, "BODY", 4) == 0) break;
            int c = VfsReadChar(file);
            if (c < 0) break;
            std::memmove(window, window + 1, 3);
            window[3] = static_cast<uint8_t>(c);
        }
    }
    return 0;
}

int ReadIlbmBodyRaw(VfsFile *file, uint8_t *planar, int64_t bodyLength, int width, int height, int planes,
                    int masking)
{
    BodyReader in{file, bodyLength};
    const int bpr = IlbmRowBytes(width);
    for (int y = 0; y < height; y++) {
        for (int p = 0; p < planes; p++) {
            // The file order is the same for both layouts, all planes of row 0, then of row 1;
            // just the target differs. With 4 row bytes and height 10, row 2 of plane 3 goes to
            // (48 + 3) x 4 = 204 for 24 planes, else to (30 + 2) x 4 = 128.
            int64_t at = planes == 24 ? (int64_t{y} * 24 + p) * bpr : (int64_t{p} * height + y) * bpr;
            if (!in.Read(planar + at, size_t(bpr))) return 0;
        }
        // With masking 1 a mask row follows the planes of each image row. It is not used, but must
        // be passed over to reach the next row.
        if (masking == 1 && !in.Skip(size_t(bpr))) return 0;
    }
    return 1;
}

int ReadIlbmBodyByteRun1(VfsFile *file, uint8_t *planar, int64_t bodyLength, int width, int height,
                         int planes, int masking)
{
    BodyReader in{file, bodyLength};
    const int bpr = IlbmRowBytes(width);
    // Target for mask rows whose content is dropped. Their packed length is not known beforehand,
    // so they have to be unpacked to find where they end.
    auto *mask = static_cast<uint8_t *>(MemAlloc(size_t(bpr), 0));
    if (!mask) return 0;
    int ok = 1;
    for (int y = 0; y < height && ok; y++) {
        if (planes == 24) {
            // The 24 plane rows of an image row are one stretch, as they stand in the file.
            if (!UnpackRow(in, planar + int64_t{y} * 24 * bpr, 24 * bpr)) ok = 0;
        } else {
            // Here each plane row is a stretch of its own, and a run that passes its end is cut
            // there.
            for (int p = 0; p < planes && ok; p++)
                if (!UnpackRow(in, planar + (int64_t{p} * height + y) * bpr, bpr)) ok = 0;
        }
        if (ok && masking == 1 && !UnpackRow(in, mask, bpr)) ok = 0;
    }
    MemFree(mask);
    return ok;
}

void PlanarToChunky(const uint8_t *planar, int width, int height, int planes, int rowBytes, void *output,
                    int outputRowBytes)
{
    if (planes == 24) {
        auto *out = static_cast<uint32_t *>(output);
        for (int y = 0; y < height; y++) {
            const uint8_t *row = planar + int64_t{y} * 24 * rowBytes;
            uint32_t *to = out + int64_t{y} * width;
            for (int x = 0; x < width; x++) {
                uint32_t v = 0;
                // The leftmost pixel is the highest bit: x = 10 lies in byte 1, shift 5.
                const int byte = x >> 3, shift = 7 - (x & 7);
                for (int p = 0; p < 24; p++)
                    v |= uint32_t((row[p * rowBytes + byte] >> shift) & 1) << p;
                // Planes 0 to 7 are red, 8 to 15 green, 16 to 23 blue.
                to[x] = (v & 0xFF) << 16 | (v & 0xFF00) | (v >> 16);
            }
        }
        return;
    }
    // Each plane byte spreads its bits over eight index bytes at once.
    static const auto spread = [] {
        std::array<uint64_t, 256> table{};
        for (int b = 0; b < 256; b++) {
            uint8_t bytes[8];
            for (int k = 0; k < 8; k++)
                bytes[k] = static_cast<uint8_t>((b >> (7 - k)) & 1);
            // Copying bytes keeps pixel order equal to memory order on machines of either byte
            // order. 0x81 becomes 1, 0, 0, 0, 0, 0, 0, 1.
            std::memcpy(&table[size_t(b)], bytes, 8);
        }
        return table;
    }();
    auto *out = static_cast<uint8_t *>(output);
    const int stride = outputRowBytes ? outputRowBytes : width;
    const int64_t planeBytes = int64_t{height} * rowBytes;
    const int whole = width / 8;
    for (int y = 0; y < height; y++) {
        const uint8_t *row = planar + int64_t{y} * rowBytes;
        uint8_t *to = out + int64_t{y} * stride;
        for (int b = 0; b < whole; b++) {
            // Each byte of a table entry is 0 or 1 and p is at most 7, so the shift cannot carry
            // into the neighbouring pixel. Plane p ends up as bit p of the index.
            uint64_t pixels = 0;
            for (int p = 0; p < planes; p++)
                pixels |= spread[row[p * planeBytes + b]] << p;
            uint64_t held;
            // Copied through a local because the target need not be aligned to eight bytes. The
            // bits are ORed in, so what the output held before shows through.
            std::memcpy(&held, to + 8 * b, 8);
            held |= pixels;
            std::memcpy(to + 8 * b, &held, 8);
        }
        // The last width % 8 pixels go one by one, since an eight-byte store would run past the
        // row. For width 20 these are pixels 16 to 19.
        for (int x = whole * 8; x < width; x++)
            for (int p = 0; p < planes; p++)
                to[x] |= static_cast<uint8_t>(((row[p * planeBytes + (x >> 3)] >> (7 - (x & 7))) & 1) << p);
    }
}

namespace
{

// HAM rows: the top two bits of each value say whether it is a palette index or replaces the
// blue, red or green channel of the pixel before with its low bits.
void DecodeHam(const uint8_t *indices, uint32_t *out, const uint32_t *palette, int width, int height,
               int valueBits)
{
    // With 4 value bits, 0x2A has selector 2 and value 0xA, which sets red to 0xA0 and keeps green
    // and blue. With 6 value bits the shift is 2.
    const int mask = (1 << valueBits) - 1, scale = 8 - valueBits;
    for (int y = 0; y < height; y++) {
        // The held colour starts as black in every row; nothing carries over from the row above.
        uint32_t r = 0, g = 0, b = 0;
        for (int x = 0; x < width; x++) {
            int d = *indices++;
            uint32_t v = uint32_t(d & mask) << scale;
            switch (d >> valueBits) {
            case 0:
                // The selector bits are 0 here, so d itself is the palette index, below 16 or
                // below 64.
                r = (palette[d] >> 16) & 0xFF, g = (palette[d] >> 8) & 0xFF, b = palette[d] & 0xFF;
                break;
            case 1:
                b = v;
                break;
            case 2:
                r = v;
                break;
            default:
                g = v;
                break;
            }
            *out++ = r << 16 | g << 8 | b;
        }
    }
}

} // namespace

void DecodeHam6(const uint8_t *indices, uint32_t *out, const uint32_t *palette, int width, int height)
{
    DecodeHam(indices, out, palette, width, height, 4);
}

void DecodeHam8(const uint8_t *indices, uint32_t *out, const uint32_t *palette, int width, int height)
{
    DecodeHam(indices, out, palette, width, height, 6);
}

void PaletteToARGB(const uint8_t *indices, uint32_t *out, const uint32_t *palette, int width, int height)
{
    // Widened before multiplying, because 65535 x 65535 does not fit an int.
    const size_t count = size_t(width) * size_t(height);
    for (size_t i = 0; i < count; i++)
        out[i] = palette[indices[i]];
}

// Searches for BMHD, CAMG, BODY and CMAP in turn, relying on FindIffChunk to wrap around when a
// chunk lies further back. ReadBuffers frees the work memory on each return, and size, key and
// pixels are handed out just before success, so a failed decoding leaves them untouched.
ErrorCode ReadIlbm(VfsFile *file, int sizeOnly, uint32_t *sharedPalette, int penColour,
                   int transparencyWanted, int alphaWanted, int *keyColour, int *width, int *height,
                   uint32_t **pixels, uint32_t **paletteCopy)
{
    if (paletteCopy) *paletteCopy = nullptr;
    uint32_t length;
    uint16_t w, h;
    if (!FindIffChunk(file, "BMHD") || ReadBE32(file, &length) || ReadBE16(file, &w) || ReadBE16(file, &h))
        return ERR_LOADPICTURE2;
    // A picture without pixels is no picture, even when only its size is asked for.
    if (w == 0 || h == 0) return ERR_LOADPICTURE2;
    if (sizeOnly) {
        if (width) *width = w;
        if (height) *height = h;
        return 0;
    }
    uint8_t rest[10];
    // The BMHD bytes behind width and height: plane count at 4, masking at 5, compression at 6,
    // transparent pen at 8.
    if (VfsRead(file, rest, sizeof rest) != sizeof rest) return ERR_LOADPICTURE2;
    const int planes = rest[4], masking = rest[5], compression = rest[6];
    const int transparentPen = LoadBE16(rest + 8);
    // 9 to 23 planes and more than 24 have no decoding: refused, so that another loader may try.
    if (planes < 1 || (planes > 8 && planes != 24)) return ERR_LOADPICTURE2;

    bool ham = false, ehb = false;
    // CAMG is optional. Without it, or when it is cut short, the picture is decoded as plain
    // palette indices.
    if (planes <= 23 && FindIffChunk(file, "CAMG")) {
        uint32_t mode;
        if (!ReadBE32(file, &length) && !ReadBE32(file, &mode)) {
            ham = (mode & 0x800) != 0;
            ehb = (mode & 0x80) != 0;
        }
    }

    const size_t argbBytes = PlaneBufferBytes(w, int64_t{w} * 4, h);
    if (!argbBytes) return ERR_LOADPICTURE2;
    ReadBuffers buffers;
    buffers.argb = static_cast<uint32_t *>(MemAlloc(argbBytes, 0));
    if (!buffers.argb) return ERR_MEM;
    uint32_t bodyLength;
    if (!FindIffChunk(file, "BODY") || ReadBE32(file, &bodyLength)) return ERR_LOADPICTURE2;
    const int bpr = IlbmRowBytes(w);
    // One size serves both plane layouts: width 20, height 10 and 8 planes need 4 x 10 x 8 = 320
    // bytes.
    buffers.planar = static_cast<uint8_t *>(MemAlloc(size_t(bpr) * h * size_t(planes), 1));
    if (!buffers.planar) return ERR_MEM;
    if (planes <= 8) {
        buffers.indices = static_cast<uint8_t *>(MemAlloc(size_t(w) * h, 1));
        if (!buffers.indices) return ERR_MEM;
    }
    // Any compression value other than 0 is decoded as ByteRun1.
    int read = compression ? ReadIlbmBodyByteRun1(file, buffers.planar, bodyLength, w, h, planes, masking)
                           : ReadIlbmBodyRaw(file, buffers.planar, bodyLength, w, h, planes, masking);
    if (!read) return ERR_LOADPICTURE2;

    // -1 reports no key colour; 24-plane and HAM pictures keep it.
    int key = -1;
    if (planes == 24) {
        PlanarToChunky(buffers.planar, w, h, planes, bpr, buffers.argb, 0);
    } else {
        PlanarToChunky(buffers.planar, w, h, planes, bpr, buffers.indices, 0);
        if (!FindIffChunk(file, "CMAP") || ReadBE32(file, &length)) return ERR_LOADPICTURE2;
        uint32_t palette[256] = {};
        // A 96-byte map gives 32 entries and the rest stay black. Longer maps are cut to the 256
        // that an index byte can reach.
        const int entries = static_cast<int>(std::min<uint32_t>(length / 3, 256));
        uint8_t rgb[768];
        if (VfsRead(file, rgb, size_t(entries) * 3) != size_t(entries) * 3) return ERR_LOADPICTURE2;
        for (int i = 0; i < entries; i++)
            palette[i] = uint32_t{rgb[i * 3]} << 16 | uint32_t{rgb[i * 3 + 1]} << 8 | rgb[i * 3 + 2];
        // Pens 32 to 63 are the first 32 at half brightness. The mask clears the bit that the
        // shift moves in from the channel above: 0xFF8041 becomes 0x7F4020.
        if (ehb) {
            for (int i = 32; i < 64; i++)
                palette[i] = (palette[i - 32] >> 1) & 0x7F7F7F;
        }
        const uint32_t *used = palette;
        if (ham) {
            (planes > 6 ? DecodeHam8 : DecodeHam6)(buffers.indices, buffers.argb, palette, w, h);
        } else {
            if (sharedPalette) {
                if (sharedPalette[0] == kUnset) {
                    std::memcpy(sharedPalette, palette, sizeof palette);
                } else {
                    // Leading entries already set win over the picture's colours at the same
                    // index; pixels are not matched to nearer ones. If entry 16 is the first free
                    // one, 16 to 255 come from this picture, after which no entry is free and
                    // later pictures leave the palette as it is.
                    int i = 1;
                    while (i < 256 && sharedPalette[i] != kUnset)
                        i++;
                    for (; i < 256; i++)
                        sharedPalette[i] = palette[i];
                }
                used = sharedPalette;
            } else if (penColour != -1 || transparencyWanted || alphaWanted) {
                // The pen is a 16-bit file value, while the palette has 256 entries.
                if (transparentPen < 256) {
                    // With one plane the transparent pen keeps its colour as the key, and the
                    // other pen takes the pen colour. A pen colour of -1 turns into white through
                    // the mask.
                    if (planes == 1 && !alphaWanted) {
                        key = static_cast<int>(palette[transparentPen]);
                        palette[transparentPen == 0 ? 1 : 0] = static_cast<uint32_t>(penColour) & 0xFFFFFF;
                    } else if ((planes > 1 && masking == 2) || planes == 1) {
                        if (transparencyWanted || alphaWanted) {
                            // A colour that no pen has, so that only this pen matches the key.
                            uint32_t c = 0xA8A8A8;
                            // If 0xA8A8A8 is taken, 0xA8A8B7 is tried next. The search ends
                            // because 256 entries cannot occupy more than 256 candidates.
                            while (std::find(palette, palette + 256, c) != palette + 256)
                                c += 15;
                            key = static_cast<int>(c);
                            palette[transparentPen] = c;
                        }
                    }
                }
            }
            PaletteToARGB(buffers.indices, buffers.argb, used, w, h);
            // Copied after all changes, so the caller gets the colours really used, with the
            // shared entries or the key in place. When memory runs out here the copy is none, but
            // the picture still succeeds.
            if (paletteCopy) {
                *paletteCopy = static_cast<uint32_t *>(MemAlloc(1024, 0));
                if (*paletteCopy) std::memcpy(*paletteCopy, used, 1024);
            }
        }
    }
    if (keyColour) *keyColour = key;
    if (width) *width = w;
    if (height) *height = h;
    if (pixels) {
        *pixels = buffers.argb;
        // The caller owns the pixels now; clearing the pointer keeps the destructor from freeing
        // them. If no pixels were asked for, the destructor does free them.
        buffers.argb = nullptr;
    }
    return 0;
}

// Gathers bytes until a run pays off, then emits what came before as a literal. A A B B B C packs
// to FF A FE B 00 C. A pair behind other bytes stays literal, as in 03 A B B C, because splitting
// there saves nothing; three equal bytes are needed.
size_t PackByteRun1(const uint8_t *in, size_t n, uint8_t *out)
{
    if (n == 0) return 0;
    size_t o = 0;
    auto literal = [&](size_t from, size_t count) {
        out[o++] = static_cast<uint8_t>(count - 1);
        std::memcpy(out + o, in + from, count);
        o += count;
    };
    auto run = [&](size_t count, uint8_t value) {
        // Counts 2 to 128 become 0xFF down to 0x81.
        out[o++] = static_cast<uint8_t>(1 - static_cast<int>(count));
        out[o++] = value;
    };
    // The gathered bytes are in[start, start + gathered); a run starts at start + runStart.
    size_t start = 0, gathered = 1, runStart = 0;
    bool inRun = false;
    uint8_t last = in[0];
    for (size_t i = 1; i < n; i++) {
        uint8_t c = in[i];
        gathered++;
        if (!inRun) {
            // A literal holds at most 128 bytes, as a control byte above 127 would read back as a
            // run. The current byte starts the next stretch.
            if (gathered > 128) {
                literal(start, gathered - 1);
                start = i, gathered = 1, runStart = 0;
            } else if (c == last) {
                if (gathered - runStart >= 3) {
                    if (runStart > 0) literal(start, runStart);
                    // From here start and runStart stay put while gathered grows, so gathered -
                    // runStart is the length of the run.
                    inRun = true;
                } else if (runStart == 0) {
                    inRun = true;
                }
            } else {
                runStart = gathered - 1;
            }
        } else if (c != last || gathered - runStart > 128) {
            run(gathered - 1 - runStart, last);
            start = i, gathered = 1, runStart = 0;
            inRun = false;
        }
        last = c;
    }
    // The loop writes a stretch when a later byte ends it, so the last one is always still open.
    if (inRun)
        run(gathered - runStart, last);
    else
        literal(start, gathered);
    return o;
}

ErrorCode WriteIlbm(const char *fileName, const uint32_t *pixels, int width, int height)
{
    // The header stores width and height in 16 bits.
    if (!pixels || width < 1 || height < 1 || width > 65535 || height > 65535) return ERR_WRONGUSAGE;
    if (!PlaneBufferBytes(width, int64_t{width} * 4, height)) return ERR_MEM;
    const int bpr = IlbmRowBytes(width);
    auto *planes = static_cast<uint8_t *>(MemAlloc(size_t(bpr) * 24, 0));
    // Bytes that do not repeat grow by one control byte per 128, and the 8 spare bytes cover the
    // rounding.
    auto *packed = static_cast<uint8_t *>(MemAlloc(size_t(bpr) + size_t(bpr) / 128 + 8, 0));
    if (!planes || !packed) {
        MemFree(planes);
        MemFree(packed);
        return ERR_MEM;
    }
    VfsFile *file = VfsOpenFile(fileName, VFS_WRITE | VFS_ADAPTERS | VFS_REPLACE, nullptr);
    if (!file) {
        MemFree(planes);
        MemFree(packed);
        SetErrorString(fileName);
        return ERR_WRITEFILE;
    }
    // FORM header to byte 11, BMHD to 39, then the BODY tag at 40 and its length at 44. The
    // lengths at 4 and 44 stay 0 until the packed size is known.
    uint8_t header[48] = {'F', 'O', 'R', 'M', 0,   0,   0, 0, 'I', 'L',
                          'B', 'M', 'B', 'M', 'H', 'D', 0, 0, 0,   20};
    StoreBE16(header + 20, static_cast<uint16_t>(width));
    StoreBE16(header + 22, static_cast<uint16_t>(height));
    header[28] = 24; // planes; masking 0
    header[30] = 1;  // ByteRun1
    header[34] = 1;  // aspect 1:1
    header[35] = 1;
    StoreBE16(header + 36, static_cast<uint16_t>(width));
    StoreBE16(header + 38, static_cast<uint16_t>(height));
    std::memcpy(header + 40, "BODY", 4);
    bool ok = VfsWrite(file, header, sizeof header) == sizeof header;
    uint64_t body = 0;
    for (int y = 0; y < height && ok; y++) {
        // Bits are just ORed in below, so those of the previous row must go first.
        std::memset(planes, 0, size_t(bpr) * 24);
        const uint32_t *row = pixels + int64_t{y} * width;
        for (int x = 0; x < width; x++) {
            const uint32_t v = row[x];
            // Bit k of red to plane k, of green to plane 8 + k, of blue to plane 16 + k.
            const uint32_t bits = (v >> 16 & 0xFF) | (v & 0xFF00) | (v & 0xFF) << 16;
            const uint8_t mask = static_cast<uint8_t>(0x80 >> (x & 7));
            uint8_t *at = planes + (x >> 3);
            for (int p = 0; p < 24; p++)
                if (bits >> p & 1) at[p * bpr] |= mask;
        }
        for (int p = 0; p < 24 && ok; p++) {
            // Every plane row is packed alone. ReadIlbmBodyByteRun1 unpacks the 24 as one stretch,
            // which works because their lengths add up exactly.
            size_t n = PackByteRun1(planes + p * bpr, size_t(bpr), packed);
            ok = VfsWrite(file, packed, n) == n;
            body += n;
        }
    }
    // IFF chunks end on an even offset. The pad byte counts in the FORM length but not in the BODY
    // length: for 101 body bytes, BODY says 101 and FORM 142, the 150 bytes of the file less 8.
    const int pad = static_cast<int>(body & 1);
    if (ok && pad) ok = VfsWriteChar(file, 0) == 1;
    if (ok) ok = VfsSeek(file, 44, VFS_SEEK_START) >= 0 && WriteBE32(file, static_cast<uint32_t>(body));
    if (ok)
        ok = VfsSeek(file, 4, VFS_SEEK_START) >= 0 && WriteBE32(file, static_cast<uint32_t>(40 + body + pad));
    // Patched sizes still pending in the buffer are part of the write.
    if (ok) ok = VfsFlush(file);
    MemFree(planes);
    MemFree(packed);
    // Called after failures too, as it ends the file either way, with ok telling it whether the
    // content is complete. A write error is reported ahead of a closing error.
    const int committed = VfsFinishFile(file, ok);
    if (!ok) return ERR_WRITE;
    return committed ? 0 : ERR_CLOSEFILE;
}
