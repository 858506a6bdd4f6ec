// GIF reading frame by frame onto a canvas (LZW decoding, disposal, interlace) and GIF89a
// writing of palette frames.
#include "gfx/codecs/gif.h"

#include "common/byte_order.h"
#include "common/memory.h"
#include "gfx/bitmap/bitmap.h"
#include "kernel/errors/error_slots.h"
#include "kernel/vfs/vfs.h"

#include <algorithm>
#include <cstring>

namespace
{

// Decodes GIF animations frame by frame and encodes new ones. OpenGif runs DecodeUpTo over the
// whole file once to record delays and positions; GetGifFrame uses the same path again to rebuild
// a single frame. Codes pass from CodeReader through DecodeLzw to PixelSink, which draws on the
// one canvas a reader keeps, so ApplyDisposal has to run between one frame and the next. For
// writing, OpenGifWriter puts out the header, WriteGifFrame sends each frame through LzwEncoder,
// and CloseGifWriter or DiscardGifWriter ends the writer.
constexpr int kFrameTableStep = 4096;
// Codes have at most 12 bits.
constexpr int kMaxCodes = 4096;

// Skips data sub-blocks up to their terminator; false at the end of the file.
bool SkipSubBlocks(VfsFile *file)
{
    // A length byte cannot exceed 255, so each sub-block fits.
    uint8_t block[255];
    for (;;) {
        int n = VfsReadChar(file);
        if (n < 0) return false;
        if (n == 0) return true;
        if (!ReadExact(file, block, size_t(n))) return false;
    }
}

// The canvas starts with a top byte of 0 everywhere, while PixelSink writes 0xFF there; this tells
// drawn pixels from untouched ones. The global table must be loaded first.
void ResetCanvas(GifReader *r)
{
    size_t count = size_t(r->width) * size_t(r->height);
    uint32_t fill = (r->clearCanvas && r->alphaWanted) ? 0 : r->globalTable[r->background] & 0xFFFFFF;
    std::fill(r->canvas, r->canvas + count, fill);
}

// The part of the last frame's rectangle that lies on the screen.
bool ClippedRect(const GifReader *r, int *x0, int *y0, int *x1, int *y1)
{
    *x0 = r->left, *y0 = r->top;
    *x1 = std::min(r->left + r->frameWidth, r->width);
    *y1 = std::min(r->top + r->frameHeight, r->height);
    return *x0 < *x1 && *y0 < *y1;
}

// Works on the rectangle, colours and disposal that DecodeFrame left in the reader, so it has to
// run before the next frame replaces them. Methods other than 2 and 3 leave the frame standing.
void ApplyDisposal(GifReader *r)
{
    int x0, y0, x1, y1;
    if (!ClippedRect(r, &x0, &y0, &x1, &y1)) return;
    if (r->disposal == 2) {
        // The cleared area gets a top byte of 0 again, like an untouched canvas.
        uint32_t colour = r->currentTable[r->transparent >= 0 ? r->transparent : r->background] & 0xFFFFFF;
        for (int y = y0; y < y1; y++)
            std::fill(r->canvas + int64_t{y} * r->width + x0, r->canvas + int64_t{y} * r->width + x1, colour);
    } else if (r->disposal == 3 && r->savedArea) {
        for (int y = y0; y < y1; y++) {
            int64_t at = int64_t{y} * r->width + x0;
            std::memcpy(r->canvas + at, r->savedArea + at, size_t(x1 - x0) * 4);
        }
    }
}

// Codes least significant bit first out of the data sub-blocks.
struct CodeReader {
    VfsFile *file = nullptr;
    uint8_t block[256] = {};
    int length = 0, pos = 0;
    uint32_t bits = 0;
    int count = 0;

    // -1 at the end of the file or of the data.
    int Next(int size)
    {
        // Fewer than 12 bits are waiting when a byte is added, so 32 bits are plenty. With size 3,
        // the byte 0x8C gives code 4, then code 1, and leaves two bits for the next code.
        while (count < size) {
            if (pos == length) {
                int n = VfsReadChar(file);
                // A sub-block is taken in whole, so the file stands between sub-blocks whenever
                // decoding stops, and SkipSubBlocks can go on from there.
                if (n <= 0 || !ReadExact(file, block, size_t(n))) return -1;
                length = n, pos = 0;
            }
            bits |= uint32_t{block[pos++]} << count;
            count += 8;
        }
        int code = static_cast<int>(bits & ((1u << size) - 1));
        bits >>= size;
        count -= size;
        return code;
    }
};

// Puts decoded indices on the canvas in row order or the four interlace passes.
struct PixelSink {
    GifReader *r = nullptr;
    int64_t left = 0; // pixels still to come
    int x = 0, y = 0, pass = 0;
    bool interlaced = false;
    uint32_t *row = nullptr; // canvas row of y, or none when off the screen

    void SetRow()
    {
        // The top is never negative, so only the lower edge needs a test.
        int cy = r->top + y;
        row = (cy < r->height) ? r->canvas + int64_t{cy} * r->width : nullptr;
    }
    void NextRow()
    {
        x = 0;
        if (!interlaced) {
            y++;
        } else {
            static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
            y += kStep[pass];
            // Passes without a row in a low frame are stepped over. A height of 5 gives the rows
            // 0, 4, 2, 1, 3.
            while (y >= r->frameHeight && pass < 3) {
                pass++;
                y = kStart[pass];
            }
        }
        SetRow();
    }
    void Put(int index)
    {
        int cx = r->left + x;
        // A transparent pixel leaves the canvas alone but still counts as delivered.
        if (row && cx < r->width && index != r->transparent) row[cx] = r->currentTable[index] | 0xFF000000u;
        left--;
        // After the last pixel there is no next row, so the step is left out.
        if (++x == r->frameWidth && left > 0) NextRow();
    }
};

// Entry n is the string of prefix[n] followed by suffix[n]. A prefix is a smaller code than its
// entry, so walking the chain ends, and no string outgrows the stack.
struct LzwTables {
    uint16_t prefix[kMaxCodes];
    uint8_t suffix[kMaxCodes];
    uint8_t stack[kMaxCodes + 1];
};

// Draws the frame described in the reader. Fails if the data stops before all pixels have come,
// even with a proper end code; surplus pixels are dropped.
bool DecodeLzw(GifReader *r, bool interlaced)
{
    int minSize = VfsReadChar(r->file);
    if (minSize < 0 || minSize > 8) return false;
    int64_t total = int64_t{r->frameWidth} * r->frameHeight;
    // A frame without area still has data to pass over.
    if (total == 0) return SkipSubBlocks(r->file);
    auto *t = static_cast<LzwTables *>(MemAlloc(sizeof(LzwTables), 0));
    if (!t) return false;
    CodeReader in;
    in.file = r->file;
    PixelSink out;
    out.r = r;
    out.left = total;
    out.interlaced = interlaced;
    out.SetRow();

    const int clear = 1 << minSize, end = clear + 1;
    // The two codes behind the literals are clear and end, so with a minimum size of 2 the first
    // free entry is 6 and codes start at 3 bits.
    int next = clear + 2, size = minSize + 1, old = -1, first = 0;
    for (int i = 0; i < clear; i++)
        t->suffix[i] = static_cast<uint8_t>(i);
    bool ok = true;
    while (out.left > 0) {
        int code = in.Next(size);
        // A code may be at most the entry about to be made; beyond that there is no string to look
        // up.
        if (code < 0 || code == end || code > next) {
            ok = false;
            break;
        }
        if (code == clear) {
            next = clear + 2, size = minSize + 1, old = -1;
            continue;
        }
        // The first code after a clear has no predecessor, so it must be a literal and makes no
        // entry.
        if (old < 0) {
            if (code >= clear) {
                ok = false;
                break;
            }
            out.Put(code);
            old = first = code;
            continue;
        }
        int sp = 0, in_code = code;
        // The code names the entry made in this very step: the previous string plus its own first
        // index. With old = 1 and code = next = 6 the output is 1, 1, and entry 6 becomes (1, 1).
        if (code == next) {
            t->stack[sp++] = static_cast<uint8_t>(first);
            in_code = old;
        }
        // The chain yields the string from its end, hence the stack.
        while (in_code >= clear) {
            t->stack[sp++] = t->suffix[in_code];
            in_code = t->prefix[in_code];
        }
        first = in_code;
        t->stack[sp++] = static_cast<uint8_t>(first);
        // A full table takes no more entries until the next clear code.
        if (next < kMaxCodes) {
            t->prefix[next] = static_cast<uint16_t>(old);
            t->suffix[next] = static_cast<uint8_t>(first);
            // The width grows as soon as the next entry would not fit: from 3 to 4 bits when next
            // becomes 8. At 12 bits it stays.
            if (++next == (1 << size) && size < 12) size++;
        }
        while (sp > 0 && out.left > 0)
            out.Put(t->stack[--sp]);
        old = code;
    }
    MemFree(t);
    // What follows the last pixel up to the terminator is not needed.
    if (ok) SkipSubBlocks(r->file);
    return ok;
}

// Reads the image descriptor behind its 0x2C byte, sets up the reader's frame state and draws.
// r->nextFrame must be the number of this frame; the caller raises it afterwards.
bool DecodeFrame(GifReader *r, bool record, int64_t blocksStart, int transparent, int disposal, int delay)
{
    uint8_t d[9];
    if (!ReadExact(r->file, d, 9)) return false;
    int left = LoadLE16(d), top = LoadLE16(d + 2), width = LoadLE16(d + 4), height = LoadLE16(d + 6);
    int packed = d[8];
    if (record) {
        if (r->nextFrame >= r->frameCapacity) {
            if (r->frameCapacity > (1 << 24)) return false;
            size_t bytes = sizeof(GifFrameEntry) * size_t(r->frameCapacity + kFrameTableStep);
            // The result goes through a separate pointer so that a failure does not overwrite
            // r->frames.
            auto *grown = static_cast<GifFrameEntry *>(MemRealloc(r->frames, bytes));
            if (!grown) return false;
            r->frames = grown;
            r->frameCapacity += kFrameTableStep;
        }
        GifFrameEntry &e = r->frames[r->nextFrame];
        e.delay = delay;
        // A full frame paints every pixel, so decoding can start at it without its predecessors.
        // Disposal 3 is ruled out because it brings the earlier canvas back afterwards.
        e.full = left == 0 && top == 0 && width == r->width && height == r->height && transparent < 0 &&
                 disposal != 3;
        // The position lies before the frame's extension blocks, so starting there reads its
        // control block again.
        e.position = blocksStart;
    }
    if (packed & 0x80) {
        // The 3-bit field gives 2 to 256 colours: 0 means 2, 7 means 256.
        int n = 2 << (packed & 7);
        uint8_t rgb[768];
        if (!ReadExact(r->file, rgb, size_t(n) * 3)) return false;
        // Indices beyond a short table must not show colours of an earlier frame.
        std::memset(r->localTable, 0, sizeof r->localTable);
        for (int i = 0; i < n; i++)
            r->localTable[i] = uint32_t{rgb[i * 3]} << 16 | uint32_t{rgb[i * 3 + 1]} << 8 | rgb[i * 3 + 2];
        r->currentTable = r->localTable;
    }
    // Kept for PixelSink and for the ApplyDisposal that follows this frame.
    r->disposal = disposal;
    r->left = left, r->top = top, r->frameWidth = width, r->frameHeight = height;
    r->transparent = transparent;

    // Such a first frame replaces the fill of ResetCanvas with its own transparent colour, the
    // same one its disposal leaves behind.
    if (r->nextFrame == 0 && transparent >= 0 && disposal == 2) {
        size_t count = size_t(r->width) * size_t(r->height);
        std::fill(r->canvas, r->canvas + count, r->currentTable[transparent] & 0xFFFFFF);
    } else if (disposal == 3) {
        // The area under the frame has to be saved before drawing. The buffer has the layout of
        // the canvas, so the same offsets serve both, and it is kept for later frames.
        if (!r->savedArea) {
            r->savedArea = static_cast<uint32_t *>(MemAlloc(size_t(r->width) * size_t(r->height) * 4, 0));
            if (!r->savedArea) return false;
        }
        int x0, y0, x1, y1;
        if (ClippedRect(r, &x0, &y0, &x1, &y1)) {
            for (int y = y0; y < y1; y++) {
                int64_t at = int64_t{y} * r->width + x0;
                std::memcpy(r->savedArea + at, r->canvas + at, size_t(x1 - x0) * 4);
            }
        }
    }
    return DecodeLzw(r, (packed & 0x40) != 0);
}

// Decodes from the file position on, up to the target frame (stopping before its disposal),
// or through every frame when the target is -1, which records the frame table.
bool DecodeUpTo(GifReader *r, int target)
{
    // The caller sets r->nextFrame to the number of the frame that starts at the file position,
    // and the canvas to the state that frame builds on.
    VfsFile *file = r->file;
    r->currentTable = r->globalTable;
    int transparent = -1, disposal = 0, delay = 0;
    int64_t blocksStart = VfsSeek(file, 0, VFS_SEEK_CURRENT);
    uint8_t block[256] = {};
    for (;;) {
        int c = VfsReadChar(file);
        if (c < 0 || c == 0x3B) {
            r->hasTransparency = transparent >= 0 && r->alphaWanted;
            return target < 0; // a target frame that is not there is an error
        }
        if (c == 0x21) {
            int label = VfsReadChar(file);
            if (label < 0) return false;
            // Comments, application data and the like do not affect the picture.
            if (label != 0xF9) {
                if (!SkipSubBlocks(file)) return false;
                continue;
            }
            bool got = false;
            for (;;) {
                int n = VfsReadChar(file);
                if (n < 0) return false;
                if (n == 0) break;
                if (!ReadExact(file, block, size_t(n))) return false;
                got = true;
            }
            if (got) {
                // Bits 2 to 4 hold the disposal and bit 0 says whether byte 3 is a transparent
                // index: flags of 9 mean disposal 2 with transparency.
                disposal = (block[0] >> 2) & 7;
                delay = LoadLE16(block + 1);
                transparent = (block[0] & 1) ? block[3] : -1;
            }
        } else if (c == 0x2C) {
            int frame = r->nextFrame;
            if (!DecodeFrame(r, target < 0, blocksStart, transparent, disposal, delay)) return false;
            r->nextFrame++;
            // The target returns before its disposal, so that the caller can still copy the
            // finished picture.
            if (frame == target) {
                r->hasTransparency = transparent >= 0 && r->alphaWanted;
                return true;
            }
            // Disposal needs the colours of this frame, so it must come before the switch back to
            // the global table.
            ApplyDisposal(r);
            blocksStart = VfsSeek(file, 0, VFS_SEEK_CURRENT);
            r->currentTable = r->globalTable;
            // A control block applies to one frame only.
            transparent = -1, disposal = 0, delay = 0;
        }
        // Any other byte is skipped.
    }
}

} // namespace

// Takes over the file and closes it on failure. With sizeOnly the result is null even on success,
// and the size arrives through the pointers; the caller has to tell the two apart by them.
GifReader *OpenGif(VfsFile *file, int *width, int *height, int *frameCount, int sizeOnly, int clearCanvas,
                   int alphaWanted)
{
    if (!file) return nullptr;
    auto *r = static_cast<GifReader *>(MemAlloc(sizeof(GifReader), 1));
    if (!r) {
        VfsCloseFile(file);
        return nullptr;
    }
    r->file = file;
    r->clearCanvas = clearCanvas;
    r->alphaWanted = alphaWanted;
    r->currentTable = r->globalTable;
    uint8_t h[13];
    // The sixth signature byte is left open, so both 87 and 89 files pass whatever letter follows.
    if (!ReadExact(file, h, 6) || (std::memcmp(h, "GIF87", 5) != 0 && std::memcmp(h, "GIF89", 5) != 0) ||
        !ReadExact(file, h + 6, 7)) {
        FreeGifReader(r);
        return nullptr;
    }
    r->width = LoadLE16(h + 6);
    r->height = LoadLE16(h + 8);
    int packed = h[10];
    r->background = h[11];
    if (sizeOnly) {
        if (width) *width = r->width;
        if (height) *height = r->height;
        FreeGifReader(r);
        return nullptr;
    }
    size_t canvasBytes = PlaneBufferBytes(r->width, int64_t{r->width} * 4, r->height);
    r->frames = static_cast<GifFrameEntry *>(MemAlloc(sizeof(GifFrameEntry) * kFrameTableStep, 1));
    r->frameCapacity = kFrameTableStep;
    r->canvas = static_cast<uint32_t *>(canvasBytes ? MemAlloc(canvasBytes, 0) : nullptr);
    if (!r->frames || !r->canvas) {
        FreeGifReader(r);
        return nullptr;
    }
    if (packed & 0x80) {
        int n = 2 << (packed & 7);
        uint8_t rgb[768];
        if (!ReadExact(file, rgb, size_t(n) * 3)) {
            FreeGifReader(r);
            return nullptr;
        }
        for (int i = 0; i < n; i++)
            r->globalTable[i] = uint32_t{rgb[i * 3]} << 16 | uint32_t{rgb[i * 3 + 1]} << 8 | rgb[i * 3 + 2];
    }
    ResetCanvas(r);
    r->startPosition = VfsSeek(file, 0, VFS_SEEK_CURRENT);
    r->nextFrame = 0;
    // A file without a frame holds no picture.
    if (r->startPosition < 0 || !DecodeUpTo(r, -1) || r->nextFrame == 0) {
        FreeGifReader(r);
        return nullptr;
    }
    r->frameCount = r->nextFrame;
    // The canvas now shows the end of the animation, so no frame number may match until
    // GetGifFrame has gone back.
    r->nextFrame = -1;
    if (width) *width = r->width;
    if (height) *height = r->height;
    if (frameCount) *frameCount = r->frameCount;
    return r;
}

// Returns a new buffer that the caller owns, or null. Reading frames in ascending order is cheap,
// as each call goes on from the last; asking for the same frame twice goes back, since nextFrame
// has moved on.
uint32_t *GetGifFrame(GifReader *r, int frame, int *hasTransparency)
{
    if (!r || frame < 0 || frame >= r->frameCount) return nullptr;
    if (frame != r->nextFrame) {
        int k = frame;
        // Looks for the nearest frame that stands alone. If 0 and 5 are full and 7 is wanted, 5, 6
        // and 7 are decoded.
        while (k >= 0 && !r->frames[k].full)
            k--;
        int64_t at = k >= 0 ? r->frames[k].position : r->startPosition;
        // Only a start at the beginning needs a fresh canvas; a full frame covers the old
        // contents.
        if (k < 0) ResetCanvas(r);
        r->nextFrame = std::max(k, 0);
        VfsSeek(r->file, at, VFS_SEEK_START);
    }
    if (!DecodeUpTo(r, frame)) {
        r->nextFrame = -1; // the canvas is undefined: the next call starts over
        return nullptr;
    }
    size_t bytes = size_t(r->width) * size_t(r->height) * 4;
    auto *copy = static_cast<uint32_t *>(MemAlloc(bytes, 0));
    if (copy) std::memcpy(copy, r->canvas, bytes);
    // Brings the canvas to the state the following frame expects, after the copy has been taken.
    ApplyDisposal(r);
    if (hasTransparency) *hasTransparency = r->hasTransparency;
    return copy;
}

int GetGifFrameDelay(GifReader *r, int frame)
{
    if (!r || frame < 0 || frame >= r->frameCount) return 0;
    // The file counts hundredths of a second, the result is in milliseconds: 5 becomes 50.
    return r->frames[frame].delay * 10;
}

// Also ends a reader that OpenGif has only partly set up, and closes the file with it.
void FreeGifReader(GifReader *r)
{
    if (!r) return;
    MemFree(r->frames);
    MemFree(r->canvas);
    MemFree(r->savedArea);
    if (r->file) VfsCloseFile(r->file);
    MemFree(r);
}

// ---- Writer -----------------------------------------------------------------------------

namespace
{

// A prime number above the 4096 codes: some slot is always empty and any step reaches all of them,
// so a search in Encode ends.
constexpr int kHashSlots = 5003;
constexpr int kSubBlock = 254;

// Bytes to the file; remembers a short write.
struct Output {
    VfsFile *file;
    bool failed = false;
    void Put(const void *bytes, size_t count)
    {
        // After the first failure nothing more is written, so callers need to test failed only
        // once at the end.
        if (!failed && VfsWrite(file, bytes, count) != count) failed = true;
    }
    void Byte(int b)
    {
        uint8_t v = static_cast<uint8_t>(b);
        Put(&v, 1);
    }
    void LE16(int v)
    {
        uint8_t b[2];
        StoreLE16(b, static_cast<uint16_t>(v));
        Put(b, 2);
    }
};

// Compresses one frame into data sub-blocks. The caller sets out; Encode sets the rest, so the
// memory may come uncleared.
struct LzwEncoder {
    uint16_t prefix[kHashSlots];
    uint16_t code[kHashSlots]; // 0: empty slot
    uint8_t suffix[kHashSlots];
    uint8_t block[256];
    int blockLength;
    Output *out;
    uint32_t bits;
    int bitCount;
    int codeSize, minSize, maxCode, nextFree;
    bool clearFlag;

    void FlushBlock()
    {
        if (blockLength == 0) return;
        out->Byte(blockLength);
        out->Put(block, size_t(blockLength));
        blockLength = 0;
    }
    void PutByte(int b)
    {
        block[blockLength++] = static_cast<uint8_t>(b);
        if (blockLength == kSubBlock) FlushBlock();
    }
    void Emit(int c)
    {
        // Fewer than 8 bits remain between calls, so with a 12-bit code at most 19 are held.
        bits |= uint32_t(c) << bitCount;
        bitCount += codeSize;
        while (bitCount >= 8) {
            PutByte(static_cast<int>(bits & 0xFF));
            bits >>= 8;
            bitCount -= 8;
        }
        // The width changes after the code has gone out. The table here is one entry ahead of the
        // decoder's, so the test is "greater than": with 3 bits, the code sent while nextFree is 8
        // is still 3 bits wide, the next one 4.
        if (nextFree > maxCode || clearFlag) {
            if (clearFlag) {
                // The clear code itself still went out at the old width.
                codeSize = minSize + 1;
                maxCode = (1 << codeSize) - 1;
                clearFlag = false;
            } else {
                codeSize++;
                // At 12 bits the limit is 4096, which nextFree does not exceed, so there is no
                // 13th bit.
                maxCode = codeSize == 12 ? kMaxCodes : (1 << codeSize) - 1;
            }
        }
    }
    void ClearTable() { std::memset(code, 0, sizeof code); }

    // Needs at least one index, and each must be below 1 << m, as the codes from there on are
    // reserved. The indices 1, 1, 1, 1 with m = 2 give the codes 4 (clear), 1, 6, 1 and 5 (end).
    void Encode(const uint8_t *data, size_t count, int m)
    {
        minSize = m;
        codeSize = m + 1;
        maxCode = (1 << codeSize) - 1;
        const int clear = 1 << m, end = clear + 1;
        nextFree = clear + 2;
        clearFlag = false;
        bits = 0, bitCount = 0, blockLength = 0;
        ClearTable();
        Emit(clear);
        int ent = data[0];
        for (size_t i = 1; i < count; i++) {
            int c = data[i];
            // At most 255 * 16 + 4095 = 8175, so a single subtraction brings the slot into range.
            int slot = (c << 4) + ent;
            if (slot > kHashSlots - 1) slot -= kHashSlots;
            bool found = false;
            if (code[slot]) {
                // From slot 0 the usual step would be the whole table and lead back to the same
                // slot.
                int step = slot == 0 ? 1 : kHashSlots - slot;
                for (;;) {
                    if (prefix[slot] == ent && suffix[slot] == c) {
                        found = true;
                        break;
                    }
                    slot -= step;
                    if (slot < 0) slot += kHashSlots;
                    if (!code[slot]) break;
                }
            }
            if (found) {
                ent = code[slot];
                continue;
            }
            Emit(ent);
            if (nextFree < kMaxCodes) {
                code[slot] = static_cast<uint16_t>(nextFree++);
                prefix[slot] = static_cast<uint16_t>(ent);
                suffix[slot] = static_cast<uint8_t>(c);
            } else {
                // The table is full: forget all strings and tell the decoder to do the same. The
                // index c then begins the first new string.
                ClearTable();
                nextFree = clear + 2;
                clearFlag = true;
                Emit(clear);
            }
            ent = c;
        }
        Emit(ent);
        Emit(end);
        // The last bits go out as a byte of their own, and a sub-block of length 0 closes the
        // data.
        if (bitCount > 0) PutByte(static_cast<int>(bits & 0xFF));
        FlushBlock();
        out->Byte(0);
    }
};

} // namespace

// The sides have to fit the 16-bit fields of the file. *writer stays null unless everything has
// succeeded, and on failure the file is closed here.
ErrorCode OpenGifWriter(const char *fileName, int width, int height, GifWriter **writer)
{
    if (!writer) return ERR_WRONGUSAGE;
    *writer = nullptr;
    if (width < 1 || height < 1 || width > 65535 || height > 65535) return ERR_WRONGUSAGE;
    size_t pixels = PlaneBufferBytes(width, width, height);
    if (!pixels) return ERR_MEM;
    auto *w = static_cast<GifWriter *>(MemAlloc(sizeof(GifWriter), 1));
    if (!w) return ERR_MEM;
    w->file = VfsOpenFile(fileName, VFS_WRITE | VFS_ADAPTERS | VFS_REPLACE, nullptr);
    if (!w->file) {
        MemFree(w);
        SetErrorString(fileName);
        return ERR_WRITEFILE;
    }
    // Large enough for a whole frame, so any cropped rectangle fits.
    w->scratch = static_cast<uint8_t *>(MemAlloc(pixels, 0));
    if (!w->scratch) {
        VfsCloseFile(w->file);
        MemFree(w);
        return ERR_MEM;
    }
    w->width = width;
    w->height = height;
    Output out{w->file};
    out.Put("GIF89a", 6);
    out.LE16(width);
    out.LE16(height);
    // The flags announce a global table of 256 colours, which is why 768 bytes follow.
    out.Byte(0xF7);
    out.Byte(0);
    out.Byte(0);
    uint8_t table[768] = {};
    // The text fills the first four entries. It does not show in the frames, because WriteGifFrame
    // gives each its own table.
    std::memcpy(table, "Amiga rules!", 12);
    out.Put(table, sizeof table);
    if (out.failed) {
        VfsCloseFile(w->file);
        MemFree(w->scratch);
        MemFree(w);
        return ERR_WRITE;
    }
    *writer = w;
    return 0;
}

// Palette must have room for 256 entries, because those from colourCount on are overwritten. The
// indices have to be below colourCount and cover the full size the writer was opened with.
// framesWritten rises only when the whole frame has gone out.
ErrorCode WriteGifFrame(GifWriter *w, const uint8_t *indices, int width, int height, int delay,
                        uint32_t *palette, int colourCount, int transparentIndex, int optimise,
                        int transparentUnchanged)
{
    if (!w || !indices || !palette || width != w->width || height != w->height) return ERR_WRONGUSAGE;
    colourCount = std::clamp(colourCount, 1, 256);
    if (transparentIndex > 255) transparentIndex = -1;
    for (int i = colourCount; i < 256; i++)
        palette[i] = 0xFFFFFFFFu;

    // Cut an optimised frame down to what changed; unchanged pixels inside the rectangle take
    // a spare entry behind the colours, so that no colour of the picture turns transparent.
    int left = 0, top = 0, rw = width, rh = height;
    bool crop = optimise && transparentIndex < 0 && w->previous && w->framesWritten > 0;
    int spare = (crop && transparentUnchanged && colourCount < 256) ? colourCount : -1;
    int sameAt[256];
    if (crop) {
        for (int p = 0; p < 256; p++) {
            // Frames are compared by colour, as palettes may be ordered differently: if colour 3
            // of the old palette is now number 5, old index 3 and new index 5 are the same pixel.
            // A colour that is gone gives -1, which no index equals.
            const uint32_t *hit = std::find(palette, palette + 256, w->previousPalette[p]);
            sameAt[p] = hit == palette + 256 ? -1 : static_cast<int>(hit - palette);
        }
        int x0 = width, y0 = height, x1 = -1, y1 = -1;
        for (int y = 0; y < height; y++) {
            const uint8_t *now = indices + int64_t{y} * width, *before = w->previous + int64_t{y} * width;
            for (int x = 0; x < width; x++) {
                if (sameAt[before[x]] == now[x]) continue;
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
        }
        // Without any change a tiny rectangle is still written, so that the frame keeps its place
        // and its delay.
        if (x1 < 0)
            left = 0, top = 0, rw = std::min(width, 2), rh = 1;
        else
            left = x0, top = y0, rw = x1 - x0 + 1, rh = y1 - y0 + 1;
    }
    // The rows are packed without gaps at the cropped width, as the encoder reads them in one go.
    for (int y = 0; y < rh; y++) {
        const uint8_t *now = indices + int64_t{top + y} * width + left;
        uint8_t *to = w->scratch + int64_t{y} * rw;
        std::memcpy(to, now, size_t(rw));
        if (spare >= 0) {
            const uint8_t *before = w->previous + int64_t{top + y} * width + left;
            for (int x = 0; x < rw; x++)
                if (sameAt[before[x]] == now[x]) to[x] = static_cast<uint8_t>(spare);
        }
    }

    int tableColours = spare >= 0 ? colourCount + 1 : colourCount;
    int b = 1;
    // The table size is a power of two: 16 colours and a spare make 17, so b becomes 5 and 32
    // entries are written.
    while ((1 << b) < tableColours && b < 8)
        b++;

    Output out{w->file};
    // A transparent frame is cleared after showing (disposal 2). The others stay (disposal 1), so
    // that a cropped successor can build on them; 5 also marks the spare entry as transparent.
    int packed = transparentIndex >= 0 ? 9 : spare >= 0 ? 5 : 4;
    int keyByte = transparentIndex >= 0 ? transparentIndex : spare >= 0 ? spare : colourCount - 1;
    // Milliseconds to hundredths, rounded down: 45 becomes 4.
    int hundredths = std::clamp(delay / 10, 0, 65535);
    const uint8_t control[8] = {0x21,
                                0xF9,
                                4,
                                static_cast<uint8_t>(packed),
                                static_cast<uint8_t>(hundredths),
                                static_cast<uint8_t>(hundredths >> 8),
                                static_cast<uint8_t>(keyByte),
                                0};
    out.Put(control, sizeof control);
    if (w->framesWritten == 0) {
        // Written once, ahead of the first image: asks players to repeat the animation, with a
        // count of 0 for no end.
        static const uint8_t loop[19] = {0x21, 0xFF, 11,  'N', 'E', 'T', 'S', 'C', 'A', 'P',
                                         'E',  '2',  '.', '0', 3,   1,   0,   0,   0};
        out.Put(loop, sizeof loop);
    }
    out.Byte(0x2C);
    out.LE16(left);
    out.LE16(top);
    out.LE16(rw);
    out.LE16(rh);
    out.Byte(0x80 | (b - 1));
    uint8_t rgb[768];
    for (int i = 0; i < (1 << b); i++) {
        rgb[i * 3] = static_cast<uint8_t>(palette[i] >> 16);
        rgb[i * 3 + 1] = static_cast<uint8_t>(palette[i] >> 8);
        rgb[i * 3 + 2] = static_cast<uint8_t>(palette[i]);
    }
    out.Put(rgb, size_t(3) << b);
    // The format wants a code size of at least 2, even for two colours.
    int m = std::max(b, 2);
    out.Byte(m);

    auto *encoder = static_cast<LzwEncoder *>(MemAlloc(sizeof(LzwEncoder), 0));
    if (!encoder) return ERR_MEM;
    encoder->out = &out;
    encoder->Encode(w->scratch, size_t(rw) * size_t(rh), m);
    MemFree(encoder);
    if (out.failed) return ERR_WRITE;

    w->framesWritten++;
    if (optimise) {
        if (!w->previous) {
            w->previous = static_cast<uint8_t *>(MemAlloc(size_t(width) * size_t(height), 0));
            if (!w->previous) return ERR_MEM;
        }
        // The whole frame: outside the rectangle the colours are the same, the indices may not be.
        std::memcpy(w->previous, indices, size_t(width) * size_t(height));
        // The next frame's indices can only be compared together with the palette they belong to.
        std::memcpy(w->previousPalette, palette, sizeof w->previousPalette);
    }
    return 0;
}

// Ends the file and frees the writer whatever the result, so w must not be used again. Returns the
// first error met.
ErrorCode CloseGifWriter(GifWriter *w)
{
    if (!w) return 0;
    ErrorCode error = 0;
    // The trailer and what else waits in the buffer must reach the file: a full disk is a
    // short write there, not a failed close.
    if (VfsWriteChar(w->file, 0x3B) != 1 || !VfsFlush(w->file)) error = ERR_WRITE;
    if (!VfsFinishFile(w->file, !error) && !error) error = ERR_CLOSEFILE;
    MemFree(w->previous);
    MemFree(w->scratch);
    MemFree(w);
    return error;
}

// Gives the writer up without trailer, flush or result, for a caller that does not want the
// animation completed.
void DiscardGifWriter(GifWriter *w)
{
    if (!w) return;
    VfsCloseFile(w->file);
    MemFree(w->previous);
    MemFree(w->scratch);
    MemFree(w);
}
