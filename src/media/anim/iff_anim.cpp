// The IFF ANIM reader: the ILBM picture of frame 0, the delta operations 5, 7, 8, 100 and
// 101 applied to two plane buffers, interlaced fields, and the palette frames turned into
// ARGB words. Delta data is checked as it is read: a read outside its DLTA chunk or a write
// outside its plane fails the frame.
#include "media/anim/iff_anim.h"

#include "common/byte_order.h"
#include "common/memory.h"
#include "gfx/codecs/ilbm.h"
#include "kernel/vfs/vfs.h"
#include "media/anim/anim_file.h"
#include "media/anim/anim_reader.h"

#include <algorithm>
#include <cstring>

namespace
{

// The most pixels a frame may have, and the largest DLTA chunk read into memory.
constexpr int64_t kMaxPixels = int64_t{1} << 24;
constexpr int64_t kMaxDeltaBytes = int64_t{1} << 26;

} // namespace

struct IffAnimReader {
    VfsFile *file;
    uint8_t *frame0;  // planes of frame 0
    uint8_t *chunky;  // one palette index a pixel
    uint8_t *compare; // interlaced anims: the planes of the other field
    uint8_t *chunky2; // interlaced anims with DEINTERLACE_DEFAULT: the other field as indices
    uint32_t palette[256];
    uint32_t palette0[256];
    int32_t frameCount;
    int32_t nextFrame;
    int32_t width, height, planesUsed, planes, compression, masking, transparent;
    int32_t ehb, ham6, ham8;
    int32_t rowBytes;
    int64_t planeSize; // row bytes x height
    int64_t planesSize;
    int64_t fileSize; // -1 unknown
    int64_t firstDelta;
    uint8_t *buffers[2];
    int32_t target;
    int32_t *delays; // sixtieths of a second, frameCount entries
    int32_t firstDelay;
    int32_t interlace; // 0 unknown or none, 1 first changed row odd, 2 even
    int32_t parity;
    int32_t deinterlace;
    int32_t loadTransparency;
};

namespace
{

bool SkipChunk(VfsFile *file, int64_t size)
{
    return VfsSeek(file, size + (size & 1), VFS_SEEK_CURRENT) >= 0;
}

// Skips what is left of a chunk of `size` bytes of which `taken` were read, and its pad byte.
bool SkipRest(VfsFile *file, int64_t size, int64_t taken)
{
    return VfsSeek(file, size - taken + (size & 1), VFS_SEEK_CURRENT) >= 0;
}

bool IsDeltaMode(int operation)
{
    return operation == 5 || operation == 7 || operation == 8 || operation == 100 || operation == 101;
}

// CMAP colours into the palette from entry 0, at most 256; the chunk's rest and pad skipped.
bool ReadColourMap(IffAnimReader *r, int64_t size, bool ehb)
{
    const int64_t colours = std::min<int64_t>(size / 3, 256);
    uint8_t rgb[768];
    if (!ReadExact(r->file, rgb, size_t(colours * 3))) return false;
    for (int64_t i = 0; i < colours; i++)
        r->palette[i] = uint32_t(rgb[i * 3]) << 16 | uint32_t(rgb[i * 3 + 1]) << 8 | rgb[i * 3 + 2];
    if (ehb)
        for (int i = 0; i < 32; i++)
            r->palette[32 + i] = (r->palette[i] >> 1) & 0x7F7F7F;
    return SkipRest(r->file, size, colours * 3);
}

// What an ANHD chunk says about its delta.
struct DeltaHeader {
    int operation;
    int interleave;
    uint32_t bits;
    int32_t time;
};

bool ReadAnimHeader(VfsFile *file, int64_t size, DeltaHeader *header)
{
    uint8_t anhd[40] = {};
    const int64_t taken = std::min<int64_t>(size, 40);
    if (!ReadExact(file, anhd, size_t(taken)) || !SkipRest(file, size, taken)) return false;
    header->operation = anhd[0];
    header->time = static_cast<int32_t>(LoadBE32(anhd + 14));
    header->interleave = anhd[18];
    header->bits = LoadBE32(anhd + 20);
    return true;
}

// Reads the chunks of the next delta FORM up to its DLTA, whose size is returned in *size.
// CMAP chunks go into the current palette.
bool FindDelta(IffAnimReader *r, DeltaHeader *header, int64_t *size, bool *haveHeader)
{
    *haveHeader = false;
    for (;;) {
        uint8_t chunk[8];
        if (!ReadExact(r->file, chunk, 8)) return false;
        const int64_t length = LoadBE32(chunk + 4);
        if (!std::memcmp(chunk, "FORM", 4)) {
            if (VfsSeek(r->file, 4, VFS_SEEK_CURRENT) < 0) return false;
        } else if (!std::memcmp(chunk, "ANHD", 4)) {
            if (!ReadAnimHeader(r->file, length, header)) return false;
            *haveHeader = true;
        } else if (!std::memcmp(chunk, "CMAP", 4)) {
            if (!ReadColourMap(r, length, r->ehb)) return false;
        } else if (!std::memcmp(chunk, "DLTA", 4)) {
            *size = length;
            return true;
        } else if (!SkipChunk(r->file, length)) {
            return false;
        }
    }
}

// Delta data with every read checked against the chunk and every write against the plane.
struct DeltaData {
    const uint8_t *data;
    int64_t size;
    int64_t at;

    bool Has(int64_t n) const { return n >= 0 && at + n <= size; }
    bool Byte(uint32_t *v)
    {
        if (!Has(1)) return false;
        *v = data[at++];
        return true;
    }
    bool Word(uint32_t *v)
    {
        if (!Has(2)) return false;
        *v = LoadBE16(data + at);
        at += 2;
        return true;
    }
    bool Long(uint32_t *v)
    {
        if (!Has(4)) return false;
        *v = LoadBE32(data + at);
        at += 4;
        return true;
    }
};

// A column of one plane: elements of `width` bytes at pos, pos + stride, ...
struct Column {
    uint8_t *plane;
    int64_t planeSize;
    int64_t pos;
    int64_t stride;
    int width;

    // Stores (or exclusive-ors) count elements from src, advancing src only when it repeats
    // nothing. False when a write would leave the plane.
    bool Write(const uint8_t *src, int64_t count, bool repeat, bool exclusive)
    {
        if (count < 0) return false;
        if (count == 0) return true;
        const int64_t last = pos + (count - 1) * stride;
        if (pos < 0 || last + width > planeSize) return false;
        for (int64_t i = 0; i < count; i++) {
            uint8_t *to = plane + pos;
            if (exclusive)
                for (int b = 0; b < width; b++)
                    to[b] ^= src[b];
            else
                std::memcpy(to, src, size_t(width));
            pos += stride;
            if (!repeat) src += width;
        }
        return true;
    }
    void Skip(int64_t rows) { pos += rows * stride; }
};

bool DecodeByteVertical(DeltaData in, Column column, int columns, bool exclusive)
{
    const int64_t start = column.pos;
    for (int c = 0; c < columns; c++) {
        column.pos = start + c;
        uint32_t ops;
        if (!in.Byte(&ops)) return false;
        while (ops--) {
            uint32_t x;
            if (!in.Byte(&x)) return false;
            if (x & 0x80) {
                const int64_t n = x & 0x7F;
                if (!in.Has(n) || !column.Write(in.data + in.at, n, false, exclusive)) return false;
                in.at += n;
            } else if (x) {
                column.Skip(x);
            } else {
                uint32_t count;
                if (!in.Byte(&count) || !in.Has(1)) return false;
                if (!column.Write(in.data + in.at, count, true, exclusive)) return false;
                in.at += 1;
            }
        }
    }
    return true;
}

// Operation 7: op bytes from one list, elements from the other.
bool DecodeSeparateLists(DeltaData ops, DeltaData data, Column column, int columns)
{
    const int64_t start = column.pos;
    const int w = column.width;
    for (int c = 0; c < columns; c++) {
        column.pos = start + int64_t{c} * w;
        uint32_t count;
        if (!ops.Byte(&count)) return false;
        while (count--) {
            uint32_t x;
            if (!ops.Byte(&x)) return false;
            if (x & 0x80) {
                const int64_t n = int64_t(x & 0x7F) * w;
                if (!data.Has(n) || !column.Write(data.data + data.at, x & 0x7F, false, false)) return false;
                data.at += n;
            } else if (x) {
                column.Skip(x);
            } else {
                uint32_t repeat;
                if (!ops.Byte(&repeat) || !data.Has(w)) return false;
                if (!column.Write(data.data + data.at, repeat, true, false)) return false;
                data.at += w;
            }
        }
    }
    return true;
}

// Operation 8: columns of words (wordOps) or longs with op codes of the same width.
bool DecodeLongOrWordColumns(DeltaData *in, Column column, int columns, bool longs)
{
    const int64_t start = column.pos;
    const int w = longs ? 4 : 2;
    const uint32_t copyBit = longs ? 0x80000000u : 0x8000u;
    for (int c = 0; c < columns; c++) {
        column.pos = start + int64_t{c} * w;
        uint32_t count;
        if (!(longs ? in->Long(&count) : in->Word(&count))) return false;
        // Each op takes at least one element of the chunk: a longer list cannot be there.
        if (!in->Has(int64_t{count} * w)) return false;
        while (count--) {
            uint32_t x;
            if (!(longs ? in->Long(&x) : in->Word(&x))) return false;
            if (x & copyBit) {
                const int64_t n = x & (copyBit - 1);
                if (!in->Has(n * w) || !column.Write(in->data + in->at, n, false, false)) return false;
                in->at += n * w;
            } else if (x) {
                column.Skip(x);
            } else {
                uint32_t repeat;
                if (!(longs ? in->Long(&repeat) : in->Word(&repeat)) || !in->Has(w)) return false;
                if (!column.Write(in->data + in->at, repeat, true, false)) return false;
                in->at += w;
            }
        }
    }
    return true;
}

// Operations 100 (longs) and 101 (words): entries of a count, a byte offset into the plane
// and the elements.
bool DecodeOffsetEntries(DeltaData in, Column column, bool longs)
{
    const int w = longs ? 4 : 2;
    uint32_t entries;
    if (!(longs ? in.Long(&entries) : in.Word(&entries))) return false;
    for (uint32_t e = 0; e < entries; e++) {
        uint32_t raw, offset;
        if (!(longs ? in.Long(&raw) : in.Word(&raw)) || !in.Long(&offset)) return false;
        const int64_t n = longs ? int64_t{static_cast<int32_t>(raw)} : int64_t{static_cast<int16_t>(raw)};
        column.pos = offset & 0xFFFFFF;
        if (n < 0) {
            if (!in.Has(-n * w) || !column.Write(in.data + in.at, -n, false, false)) return false;
            in.at += -n * w;
        } else {
            if (!in.Has(w) || !column.Write(in.data + in.at, n, true, false)) return false;
            in.at += w;
        }
    }
    return true;
}

bool IsInterlacedDelta(const DeltaHeader &h)
{
    return (h.operation == 100 || h.operation == 101) && (h.bits & 0x40);
}

bool DecodeDelta(IffAnimReader *r, const DeltaHeader &h, const uint8_t *dlta, int64_t size, uint8_t *target,
                 int64_t stride)
{
    if (size < 32) return false;
    const int planes = std::min(r->planes, 8);
    for (int p = 0; p < planes; p++) {
        const uint32_t offset = LoadBE32(dlta + p * 4);
        if (!offset) continue;
        DeltaData in{dlta, size, offset};
        if (!in.Has(0)) return false;
        Column column{target + p * r->planeSize, r->planeSize, 0, stride, 1};
        bool ok;
        switch (h.operation) {
        case 5:
            ok = DecodeByteVertical(in, column, r->rowBytes, h.interleave == 1);
            break;
        case 7: {
            if (size < 64) return false;
            const uint32_t dataOffset = LoadBE32(dlta + 32 + p * 4);
            DeltaData data{dlta, size, dataOffset};
            if (!data.Has(0)) return false;
            column.width = (h.bits & 1) ? 4 : 2;
            ok = DecodeSeparateLists(in, data, column, r->width / (column.width * 8));
            break;
        }
        case 8:
            if (h.bits & 1) {
                column.width = 4;
                ok = DecodeLongOrWordColumns(&in, column, r->width / 32, true);
                if (ok && r->width % 32) {
                    // The last 16 pixels of a row whose width is no multiple of 32.
                    column.width = 2;
                    column.pos = int64_t{r->width / 32} * 4;
                    ok = DecodeLongOrWordColumns(&in, column, 1, false);
                }
            } else {
                column.width = 2;
                ok = DecodeLongOrWordColumns(&in, column, r->width / 16, false);
            }
            break;
        case 100:
            column.width = 4;
            ok = DecodeOffsetEntries(in, column, true);
            break;
        default:
            column.width = 2;
            ok = DecodeOffsetEntries(in, column, false);
            break;
        }
        if (!ok) return false;
    }
    return true;
}

void RewindIffAnim(IffAnimReader *r)
{
    std::memcpy(r->buffers[0], r->frame0, size_t(r->planesSize));
    std::memcpy(r->buffers[1], r->frame0, size_t(r->planesSize));
    if (r->compare) std::memcpy(r->compare, r->frame0, size_t(r->planesSize));
    std::memcpy(r->palette, r->palette0, sizeof r->palette);
    VfsSeek(r->file, r->firstDelta, VFS_SEEK_START);
}

// Applies the next delta of the file as frame `frame`: the planes it wrote, or none.
uint8_t *ApplyIffDelta(IffAnimReader *r, int frame)
{
    DeltaHeader h{};
    int64_t size = 0;
    bool haveHeader;
    if (!FindDelta(r, &h, &size, &haveHeader) || !haveHeader || !IsDeltaMode(h.operation)) return nullptr;
    const int64_t stored = size + (size & 1);
    if (stored > kMaxDeltaBytes) return nullptr;
    if (r->fileSize >= 0) {
        const int64_t here = VfsSeek(r->file, 0, VFS_SEEK_CURRENT);
        if (here < 0 || stored > r->fileSize - here + 1) return nullptr;
    }
    auto *dlta = static_cast<uint8_t *>(MemAlloc(size_t(std::max<int64_t>(stored, 1)), 0));
    if (!dlta) return nullptr;
    if (VfsRead(r->file, dlta, size_t(stored)) < size_t(size)) {
        MemFree(dlta);
        return nullptr;
    }
    if (frame >= 0 && frame < r->frameCount) r->delays[frame] = h.time;

    uint8_t *target = r->buffers[r->target];
    if (h.interleave == 0) r->target ^= 1;
    int64_t stride = r->rowBytes;
    bool probe = false;
    if (IsInterlacedDelta(h)) {
        if (!r->compare) r->compare = static_cast<uint8_t *>(MemAlloc(size_t(r->planesSize), 0));
        if (!r->compare) {
            MemFree(dlta);
            return nullptr;
        }
        if (r->interlace == 0) {
            std::memcpy(r->compare, target, size_t(r->planesSize));
            probe = true;
        } else if (r->deinterlace == DEINTERLACE_DEFAULT) {
            std::memcpy(r->compare, r->buffers[r->target], size_t(r->planesSize));
        }
        stride *= 2;
    }
    const bool ok = DecodeDelta(r, h, dlta, size, target, stride);
    MemFree(dlta);
    if (!ok) return nullptr;
    if (probe) {
        const int planes = std::min(r->planes, 8);
        for (int p = 0; p < planes && !r->interlace; p++)
            for (int y = 0; y < r->height; y++) {
                const int64_t at = p * r->planeSize + int64_t{y} * r->rowBytes;
                if (std::memcmp(target + at, r->compare + at, size_t(r->rowBytes))) {
                    r->interlace = (y & 1) ? 1 : 2;
                    break;
                }
            }
    }
    return target;
}

void FreeReader(IffAnimReader *r)
{
    if (r->file) VfsCloseFile(r->file);
    MemFree(r->delays);
    MemFree(r->chunky);
    MemFree(r->chunky2);
    MemFree(r->compare);
    MemFree(r->frame0);
    MemFree(r->buffers[0]);
    MemFree(r->buffers[1]);
    MemFree(r);
}

// Reads the first FORM up to and including its BODY. False for anything but a picture of 1
// to 8 planes this reader can hold.
bool ReadFirstPicture(IffAnimReader *r, int64_t *bodyEnd)
{
    if (VfsSeek(r->file, 24, VFS_SEEK_START) < 0) return false;
    bool haveHeader = false;
    for (;;) {
        uint8_t chunk[8];
        if (!ReadExact(r->file, chunk, 8)) return false;
        const int64_t size = LoadBE32(chunk + 4);
        if (!std::memcmp(chunk, "BMHD", 4)) {
            uint8_t bmhd[20];
            if (size < 20 || !ReadExact(r->file, bmhd, 20) || !SkipRest(r->file, size, 20)) return false;
            r->width = LoadBE16(bmhd);
            r->height = LoadBE16(bmhd + 2);
            r->planes = bmhd[8];
            r->masking = bmhd[9];
            r->compression = bmhd[10];
            r->transparent = LoadBE16(bmhd + 12);
            if (r->planes > 8 || r->planes < 1) return false;
            if (!(r->ham6 || r->ham8)) r->planesUsed = r->planes;
            haveHeader = true;
        } else if (!std::memcmp(chunk, "ANHD", 4)) {
            DeltaHeader h{};
            if (!ReadAnimHeader(r->file, size, &h)) return false;
            r->firstDelay = h.time;
        } else if (!std::memcmp(chunk, "CMAP", 4)) {
            if (!ReadColourMap(r, size, false)) return false;
        } else if (!std::memcmp(chunk, "DPAN", 4)) {
            uint8_t dpan[4];
            if (size < 4 || !ReadExact(r->file, dpan, 4) || !SkipRest(r->file, size, 4)) return false;
            r->frameCount = LoadBE16(dpan + 2);
        } else if (!std::memcmp(chunk, "CAMG", 4)) {
            uint8_t camg[4];
            if (size < 4 || !ReadExact(r->file, camg, 4) || !SkipRest(r->file, size, 4)) return false;
            const uint32_t mode = LoadBE32(camg);
            if (mode & 0x80) r->ehb = 1;
            if (mode & 0x800) r->planesUsed = 24;
            r->ham8 = (mode & 0x800) && r->planes > 6;
            r->ham6 = (mode & 0x800) && !r->ham8;
        } else if (!std::memcmp(chunk, "BODY", 4)) {
            if (!haveHeader || r->width == 0 || r->height == 0) return false;
            if (int64_t{r->width} * r->height > kMaxPixels) return false;
            // CAMG may come before BMHD: the HAM kind follows the plane count.
            if (r->ham6 || r->ham8) {
                r->ham8 = r->planes > 6;
                r->ham6 = !r->ham8;
            }
            if (r->ehb)
                for (int i = 0; i < 32; i++)
                    r->palette[32 + i] = (r->palette[i] >> 1) & 0x7F7F7F;
            std::memcpy(r->palette0, r->palette, sizeof r->palette);
            r->rowBytes = IlbmRowBytes(r->width);
            r->planeSize = int64_t{r->rowBytes} * r->height;
            r->planesSize = r->planeSize * r->planes;
            r->frame0 = static_cast<uint8_t *>(MemAlloc(size_t(r->planesSize), 1));
            r->buffers[0] = static_cast<uint8_t *>(MemAlloc(size_t(r->planesSize), 0));
            r->buffers[1] = static_cast<uint8_t *>(MemAlloc(size_t(r->planesSize), 0));
            r->chunky = static_cast<uint8_t *>(MemAlloc(size_t(r->width) * size_t(r->height), 0));
            if (!r->frame0 || !r->buffers[0] || !r->buffers[1] || !r->chunky) return false;
            const int64_t here = VfsSeek(r->file, 0, VFS_SEEK_CURRENT);
            if (here < 0) return false;
            *bodyEnd = here + size + (size & 1);
            const int ok = r->compression ? ReadIlbmBodyByteRun1(r->file, r->frame0, size, r->width,
                                                                 r->height, r->planes, r->masking)
                                          : ReadIlbmBodyRaw(r->file, r->frame0, size, r->width, r->height,
                                                            r->planes, r->masking);
            return ok != 0;
        } else if (!SkipChunk(r->file, size)) {
            return false;
        }
    }
}

bool HasFormAt(VfsFile *file, int64_t offset)
{
    uint8_t id[4];
    return VfsSeek(file, offset, VFS_SEEK_START) >= 0 && ReadExact(file, id, 4) &&
           !std::memcmp(id, "FORM", 4);
}

// The position of the first delta FORM, or -1.
int64_t FindFirstDelta(IffAnimReader *r, int64_t bodyEnd)
{
    uint8_t size[4];
    if (VfsSeek(r->file, 16, VFS_SEEK_START) < 0 || !ReadExact(r->file, size, 4)) return -1;
    int64_t offset = 20 + int64_t{LoadBE32(size)};
    offset += offset & 1;
    if (r->fileSize >= 0 && r->fileSize != offset && HasFormAt(r->file, offset)) return offset;
    return HasFormAt(r->file, bodyEnd) ? bodyEnd : -1;
}

// Counts the FORMs from the first delta: -1 when something else stands between them or
// there are more than the reader takes.
int CountFrames(IffAnimReader *r)
{
    int count = 2, forms = 2;
    int64_t at = r->firstDelta;
    for (;;) {
        uint8_t head[8];
        if (VfsSeek(r->file, at, VFS_SEEK_START) < 0 || !ReadExact(r->file, head, 8)) return -1;
        int64_t size = LoadBE32(head + 4);
        at += 8 + size + (size & 1);
        if (VfsSeek(r->file, at, VFS_SEEK_START) < 0) return -1;
        uint8_t id[4];
        if (VfsRead(r->file, id, 4) < 4) break;
        if (std::memcmp(id, "FORM", 4)) return -1;
        if (++count > IFFANIM_MAX_FRAMES) return -1;
        if (++forms == 3) {
            // A third FORM of operation 100 or 101: the anim ends with two fields fewer.
            uint8_t chunk[9];
            if (VfsSeek(r->file, at + 12, VFS_SEEK_START) >= 0 && ReadExact(r->file, chunk, 9) &&
                !std::memcmp(chunk, "ANHD", 4) && (chunk[8] == 100 || chunk[8] == 101))
                count -= 2;
        }
    }
    return count;
}

} // namespace

IffAnimReader *OpenIffAnim(VfsFile *file, int deinterlace, int *width, int *height, int *frameCount,
                           int loadTransparency)
{
    auto *r = static_cast<IffAnimReader *>(MemAlloc(sizeof(IffAnimReader), 1));
    if (!r) {
        VfsCloseFile(file);
        return nullptr;
    }
    r->file = file;
    r->fileSize = VfsFileSize(file);
    r->deinterlace = deinterlace == DEINTERLACE_DOUBLE ? DEINTERLACE_DOUBLE : DEINTERLACE_DEFAULT;
    r->loadTransparency = loadTransparency;
    int64_t bodyEnd = -1;
    if (!ReadFirstPicture(r, &bodyEnd)) {
        FreeReader(r);
        return nullptr;
    }
    r->firstDelta = FindFirstDelta(r, bodyEnd);
    if (r->firstDelta < 0) {
        FreeReader(r);
        return nullptr;
    }
    if (r->frameCount == 0) r->frameCount = CountFrames(r);
    if (r->frameCount < 1) {
        FreeReader(r);
        return nullptr;
    }
    r->delays = static_cast<int32_t *>(MemAlloc(size_t(r->frameCount) * sizeof(int32_t), 1));
    if (!r->delays) {
        FreeReader(r);
        return nullptr;
    }
    r->delays[0] = r->firstDelay;

    // The first delta must be one this reader decodes; interlaced fields are probed.
    VfsSeek(file, r->firstDelta, VFS_SEEK_START);
    DeltaHeader h{};
    int64_t size;
    bool haveHeader;
    if (!FindDelta(r, &h, &size, &haveHeader) || !haveHeader || !IsDeltaMode(h.operation)) {
        FreeReader(r);
        return nullptr;
    }
    if (IsInterlacedDelta(h)) {
        RewindIffAnim(r);
        int applied = 0;
        while (!r->interlace && applied < r->frameCount - 1 && ApplyIffDelta(r, applied + 1))
            applied++;
        r->parity = (applied & 1) ^ (r->interlace == 1 ? 1 : 0);
        if (r->interlace && r->deinterlace == DEINTERLACE_DEFAULT) {
            r->chunky2 = static_cast<uint8_t *>(MemAlloc(size_t(r->width) * size_t(r->height), 0));
            if (!r->chunky2) {
                FreeReader(r);
                return nullptr;
            }
        }
    }
    RewindIffAnim(r);
    r->target = 0;
    r->nextFrame = 0;
    *width = r->width;
    *height = r->height;
    *frameCount = r->frameCount;
    return r;
}

uint32_t *ReadIffAnimFrame(IffAnimReader *r, int n, int *transparent)
{
    if (transparent) *transparent = 0;
    if (!r || n < 0 || n >= r->frameCount) return nullptr;
    if (n < r->nextFrame) {
        RewindIffAnim(r);
        r->nextFrame = 0;
    }
    while (r->nextFrame < n) {
        const int passed = r->nextFrame++;
        if (passed > 0 && !ApplyIffDelta(r, passed)) {
            r->nextFrame = r->frameCount; // the next read starts again from frame 0
            return nullptr;
        }
    }
    r->nextFrame = n + 1;
    const uint8_t *planes = r->frame0;
    const uint32_t *palette = r->palette;
    if (n == 0) {
        palette = r->palette0;
    } else if (!(planes = ApplyIffDelta(r, n))) {
        r->nextFrame = r->frameCount;
        return nullptr;
    }
    const int w = r->width, h = r->height;
    std::memset(r->chunky, 0, size_t(w) * size_t(h));
    PlanarToChunky(planes, w, h, r->planes, r->rowBytes, r->chunky, 0);
    if (r->interlace) {
        const int f = r->parity == 1 ? n % 2 : 1 - n % 2;
        if (r->deinterlace == DEINTERLACE_DEFAULT && r->chunky2) {
            std::memset(r->chunky2, 0, size_t(w) * size_t(h));
            PlanarToChunky(r->compare, w, h, r->planes, r->rowBytes, r->chunky2, 0);
        }
        for (int y = f ? 1 : 0; y < h; y += 2) {
            uint8_t *row = r->chunky + int64_t{y} * w;
            if (r->deinterlace == DEINTERLACE_DEFAULT && r->chunky2)
                std::memcpy(row, r->chunky2 + int64_t{y} * w, size_t(w));
            else if (f)
                std::memcpy(row, row - w, size_t(w));
            else if (y + 1 < h) // the last row of an odd height has no row below: it stays
                std::memcpy(row, row + w, size_t(w));
        }
    }
    auto *out = static_cast<uint32_t *>(MemAlloc(size_t(w) * size_t(h) * 4, 0));
    if (out) {
        if (r->ham6)
            DecodeHam6(r->chunky, out, palette, w, h);
        else if (r->ham8)
            DecodeHam8(r->chunky, out, palette, w, h);
        else
            PaletteToARGB(r->chunky, out, palette, w, h);
        if (r->loadTransparency && r->masking == 2 && !r->ham6 && !r->ham8) {
            const uint8_t key = static_cast<uint8_t>(r->transparent & 0xFF);
            const size_t count = size_t(w) * size_t(h);
            for (size_t i = 0; i < count; i++)
                out[i] = (out[i] & 0xFFFFFF) | (r->chunky[i] == key ? 0u : 0xFF000000u);
            if (transparent) *transparent = 1;
        }
    }
    if (r->nextFrame == r->frameCount) {
        RewindIffAnim(r);
        r->nextFrame = 0;
    }
    return out;
}

int IffAnimFrameTime(const IffAnimReader *r, int n)
{
    if (!r || n < 0 || n >= r->frameCount) return 0;
    return r->delays[n];
}

void FreeIffAnim(IffAnimReader *r)
{
    if (r) FreeReader(r);
}

// ---- The reader table's row -------------------------------------------------------------

namespace
{

int SniffIffAnim(const uint8_t *head)
{
    return !std::memcmp(head, "FORM", 4) && !std::memcmp(head + 8, "ANIM", 4);
}

AnimOpenStatus OpenIffAnimRow(const AnimOpenRequest &request, AnimFile *file, AnimOpened *opened)
{
    int width = 0, height = 0, frames = 0;
    void *state =
        OpenIffAnim(request.file, request.deinterlace, &width, &height, &frames, request.loadTransparency);
    return BuiltInOpened(state, file, opened, width, height, frames);
}

uint32_t *ReadIffAnimRow(AnimFile *file, int index, int, int *transparent)
{
    return ReadIffAnimFrame(static_cast<IffAnimReader *>(file->state), index, transparent);
}

// The ANHD chunk counts in sixtieths of a second.
int IffAnimRowDelay(AnimFile *file, int index)
{
    return static_cast<int>(IffAnimFrameTime(static_cast<IffAnimReader *>(file->state), index) * 1000.0 /
                            60.0);
}

void CloseIffAnimRow(AnimFile *file)
{
    FreeIffAnim(static_cast<IffAnimReader *>(file->state));
}

} // namespace

const AnimReader IffAnimRow = {
    .kind = ANIMFILE_IFFANIM,
    .sniff = SniffIffAnim,
    .open = OpenIffAnimRow,
    .readFrame = ReadIffAnimRow,
    .readFrameInto = nullptr,
    .freeFrame = FreeMemAllocFrame,
    .frameDelay = IffAnimRowDelay,
    .close = CloseIffAnimRow,
};
