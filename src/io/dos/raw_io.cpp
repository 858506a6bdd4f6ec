// Raw transfers by the I/O mode, with the byte order of numbers made explicit.
#include "io/dos/raw_io.h"

#include "common/error_codes.h"
#include "kernel/vfs/vfs.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

// Moves bytes between memory and either a file or a MemoryCursor. The I/O mode is looked up on
// each transfer, so a change takes effect with the next one, even on a file already open. Numbers
// pass through the same transfers with a reversal added where stored and machine order differ:
// reading reverses in the destination afterwards, writing reverses a copy beforehand, so the
// source stays as it was.
int DosIOMode = IO_BUFFERED;
int DosCarriageReturn = 0;

namespace
{

// Numbers are stored big-endian unless swapped; in memory they are the machine's own.
bool NeedsReversal(int raw, int swap)
{
    if (raw) return false;
    bool storedLittle = swap != 0;
    // On a little-endian machine a number without swap is reversed and one with swap is not; on a
    // big-endian machine it is the other way round.
    return storedLittle != (std::endian::native == std::endian::little);
}

} // namespace

size_t DosRead(VfsFile *file, void *buffer, size_t count)
{
    return DosIOMode == IO_UNBUFFERED ? VfsReadUnbuffered(file, buffer, count) : VfsRead(file, buffer, count);
}

size_t DosWrite(VfsFile *file, const void *buffer, size_t count)
{
    return DosIOMode == IO_UNBUFFERED ? VfsWriteUnbuffered(file, buffer, count)
                                      : VfsWrite(file, buffer, count);
}

int DosReadChar(VfsFile *file)
{
    if (DosIOMode != IO_UNBUFFERED) return VfsReadChar(file);
    uint8_t byte;
    // Going through uint8_t keeps a byte 0xFF at 255, distinct from -1.
    return VfsReadUnbuffered(file, &byte, 1) == 1 ? byte : -1;
}

int DosReadRest(VfsFile *file, std::string *out)
{
    // Whatever a file claims to be, nothing beyond what one script string can hold is read.
    constexpr size_t kPiece = 65536;
    constexpr size_t kLimit = size_t{1} << 31;
    for (;;) {
        size_t at = out->size();
        // Tested before growing, so the string never passes 2^31 bytes. What was read until then
        // stays in *out.
        if (at > kLimit - kPiece) return ERR_MEM;
        try {
            out->resize(at + kPiece);
        } catch (const std::bad_alloc &) {
            out->resize(at);
            return ERR_MEM;
        }
        size_t got = DosRead(file, out->data() + at, kPiece);
        out->resize(at + got);
        // A file whose length is a multiple of the piece size takes one more read, which returns
        // 0.
        if (got < kPiece) return 0;
    }
}

int ReadRawBytes(VfsFile *file, void *destination, int raw, size_t count, int swap, MemoryCursor *cursor)
{
    auto *out = static_cast<uint8_t *>(destination);
    if (file) {
        if (count == 1) {
            int c = DosReadChar(file);
            if (c < 0) return ERR_READ;
            out[0] = static_cast<uint8_t>(c);
            return 0;
        }
        if (DosRead(file, out, count) != count) return ERR_READ;
    } else {
        // Comparing with the space left avoids forming a pointer beyond end. On failure the cursor
        // does not move.
        if (!cursor || static_cast<size_t>(cursor->end - cursor->position) < count) return ERR_READ;
        std::memcpy(out, cursor->position, count);
        cursor->position += count;
    }
    if (NeedsReversal(raw, swap)) std::reverse(out, out + count);
    return 0;
}

int WriteRawBytes(VfsFile *file, const void *source, int raw, size_t count, int swap, MemoryCursor *cursor)
{
    const auto *in = static_cast<const uint8_t *>(source);
    // Room for the widest number, 8 bytes.
    uint8_t reversed[8];
    if (NeedsReversal(raw, swap) && count <= sizeof reversed) {
        std::reverse_copy(in, in + count, reversed);
        in = reversed;
    }
    if (file) return DosWrite(file, in, count) == count ? 0 : ERR_WRITE;
    if (!cursor || static_cast<size_t>(cursor->end - cursor->position) < count) return ERR_WRITE;
    std::memcpy(cursor->position, in, count);
    cursor->position += count;
    return 0;
}
