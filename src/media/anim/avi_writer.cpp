// The AVI writer: the header block, the movi data with its standard index chunks, the idx1
// index kept in a temporary file until the first part ends, further "AVIX" parts, and the
// in-place patches of sizes, counts and indexes when the file is completed.
#include "media/anim/avi_writer.h"

#include "common/bounded_strings.h"
#include "common/byte_order.h"
#include "common/error_codes.h"
#include "common/memory.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "gfx/codecs/jpeg_codec.h"
#include "gfx/transform/transform.h"
#include "kernel/applet/player_version.h"
#include "kernel/errors/error_slots.h"
#include "kernel/vfs/vfs.h"
#include "platform/files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{

// The 16384 bytes are the 8-byte chunk header plus kIndexDataBytes. In a standard index those
// 16376 bytes are 24 bytes of fixed fields and 2044 slots of 8 bytes. The list sizes in
// BuildHeaders and the movi size in PatchAviSizes build on these values, so they must change
// together.
constexpr uint32_t kStdIndexChunkBytes = 16384; // with its 8-byte header
constexpr uint32_t kIndexDataBytes = 16376;     // "indx" and "ix##" data
constexpr int kCopyBufferBytes = 16384;
constexpr int kNoticeBytes = 152;
constexpr const char *kSoftware = "Veltrixon by Quillonex";

// Bytes built in memory before they are written.
struct Bytes {
    // Not owned, and no bound is kept here: the caller must provide room for what it appends, as
    // WriteHeaders does with headerSize bytes and WriteStdIndex with 32.
    uint8_t *data;
    size_t at;
    void Tag(const char *fourcc)
    {
        std::memcpy(data + at, fourcc, 4);
        at += 4;
    }
    void U32(uint32_t v)
    {
        StoreLE32(data + at, v);
        at += 4;
    }
    void U16(uint32_t v)
    {
        StoreLE16(data + at, static_cast<uint16_t>(v));
        at += 2;
    }
    void U8(uint32_t v) { data[at++] = static_cast<uint8_t>(v); }
    // The low word goes first, so the two little-endian halves form one little-endian 64-bit
    // value.
    void U64(uint64_t v)
    {
        U32(static_cast<uint32_t>(v));
        U32(static_cast<uint32_t>(v >> 32));
    }
    void Zeros(size_t n)
    {
        std::memset(data + at, 0, n);
        at += n;
    }
    // `padded` must be at least the text's length plus its zero byte, because the fill length
    // padded - n is unsigned. PaddedTextSize gives a fitting value.
    void Text(const char *text, uint32_t padded)
    {
        const size_t n = std::strlen(text) + 1;
        std::memcpy(data + at, text, n);
        std::memset(data + at + n, 0, padded - n);
        at += padded;
    }
};

// Counts kept in 64 bits reach 32-bit fields through this: -1 becomes 0 and 5000000000 becomes
// 4294967295, where a plain cast would wrap to 705032704.
uint32_t Saturated32(int64_t v)
{
    return v < 0 ? 0 : v > int64_t{UINT32_MAX} ? UINT32_MAX : static_cast<uint32_t>(v);
}

// The length of an INFO text with its zero byte and a pad byte when that is odd.
uint32_t PaddedTextSize(const char *text)
{
    // "Demo" takes 5 bytes with its zero and is padded to 6; "abc" takes 4 and stays at 4.
    const uint32_t n = static_cast<uint32_t>(std::strlen(text)) + 1;
    return n + (n & 1);
}

int64_t Position(const AviWriter *w)
{
    return w->position;
}

// A short write sets `failed`, which then stays set, so callers can write a run of chunks and test
// once at the end. The position moves on by the full n even then, so it is meaningful only while
// `failed` is 0.
void Put(AviWriter *w, const void *data, size_t n)
{
    if (VfsWrite(w->file, data, n) != n) w->failed = 1;
    w->position += static_cast<int64_t>(n);
}

// The size counts the data without these 8 bytes and without a pad byte. OpenPart and OpenMovi
// pass 0 here and PatchAviSizes fills in the real sizes later.
void PutTag(AviWriter *w, const char *fourcc, uint32_t size)
{
    uint8_t b[8];
    std::memcpy(b, fourcc, 4);
    StoreLE32(b + 4, size);
    Put(w, b, 8);
}

// Code that goes back to patch must take Position first and return to it afterwards, or the next
// chunk would land on data already written.
void SeekTo(AviWriter *w, int64_t position)
{
    if (VfsSeek(w->file, position, VFS_SEEK_START) < 0) w->failed = 1;
    w->position = position;
}

// The block must fill kIndexDataBytes exactly: 24 bytes of fixed fields and 16 per slot, which
// makes 1022 slots. Unused slots are written as zeros, so it is as long at open, with no slot in
// use, as at close.
void SuperIndex(Bytes *b, const AviIndexPair &pair, const char *chunkId)
{
    b->Tag("indx");
    b->U32(kIndexDataBytes);
    b->U16(4);
    b->U8(0);
    b->U8(0);
    b->U32(static_cast<uint32_t>(pair.superUsed));
    b->Tag(chunkId);
    b->Zeros(12);
    for (int i = 0; i < kAviSuperIndexSlots; i++) {
        const AviSuperEntry &e = pair.super[i];
        const bool used = i < pair.superUsed;
        b->U64(used ? static_cast<uint64_t>(e.position) : 0);
        b->U32(used ? e.size : 0);
        b->U32(used ? e.duration : 0);
    }
}

// rate / scale is the number of units per second, and `length` counts those units. Video passes
// usPerFrame and 1000000, so 40000 means 25 frames a second; audio passes 4 and four times the
// sample rate, so its units are samples of 4 bytes.
void StreamHeader(Bytes *b, const char *type, const char *handler, uint32_t scale, uint32_t rate,
                  uint32_t length, uint32_t buffer, uint32_t quality, uint32_t sampleSize, int width,
                  int height)
{
    b->Tag("strh");
    b->U32(56);
    b->Tag(type);
    if (handler)
        b->Tag(handler);
    else
        b->Zeros(4);
    b->U32(0);
    b->U16(0);
    b->U16(0);
    b->U32(0);
    b->U32(scale);
    b->U32(rate);
    b->U32(0);
    b->U32(length);
    b->U32(buffer);
    b->U32(quality);
    b->U32(sampleSize);
    b->U16(0);
    b->U16(0);
    b->U16(static_cast<uint32_t>(width));
    b->U16(static_cast<uint32_t>(height));
}

// The notice in "ICMT": who wrote the file, for which system.
void Notice(char (&text)[kNoticeBytes])
{
    std::snprintf(text, sizeof text, "Written by VeltrixonPlayer %d.%d, built %s, for Linux x86_64 (64-bit).",
                  kPlayerVersionMajor, kPlayerVersionMinor, __DATE__);
}

// The "LIST hdrl" block at offset 12; its size never changes while the file is written.
void BuildHeaders(AviWriter *w, Bytes *b)
{
    const uint32_t titleSize = PaddedTextSize(w->title), softwareSize = PaddedTextSize(kSoftware);
    b->Tag("LIST");
    // 33272 is the sum of "hdrl" (4), avih (64), the audio list (16484), the video list (16508),
    // the odml list (24) and the INFO list without its two texts (188). OpenAviWriter uses the
    // same number for headerSize, so a field added here changes both.
    b->U32(33272 + titleSize + softwareSize);
    b->Tag("hdrl");

    b->Tag("avih");
    b->U32(56);
    b->U32(w->usPerFrame);
    // Average bytes per frame times frames per second: 64-bit, saturated to the field.
    const int64_t perSecond = w->frames ? w->videoBytes / w->frames * 1000000 / w->usPerFrame : 0;
    // The average is truncated before it is scaled: 10 frames of 200005 bytes in total give 20000,
    // which at 40000 microseconds per frame is 500000 bytes a second. At open there are no frames,
    // and the value is 0 instead of a division by zero.
    b->U32(Saturated32(perSecond));
    b->U32(0);
    b->U32(0x10);
    b->U32(Saturated32(w->frames));
    b->U32(0);
    b->U32(2);
    b->U32(0);
    b->U32(static_cast<uint32_t>(w->width));
    b->U32(static_cast<uint32_t>(w->height));
    b->Zeros(16);

    b->Tag("LIST");
    // "strl" (4), strh (64), strf (24) and the super index (16384).
    b->U32(16476);
    b->Tag("strl");
    StreamHeader(b, "auds", nullptr, 4, static_cast<uint32_t>(w->sampleRate) * 4,
                 Saturated32(w->totalSamples), static_cast<uint32_t>(w->samplesPerFrame) * 4, UINT32_MAX, 4,
                 0, 0);
    b->Tag("strf");
    b->U32(16);
    b->U16(1);
    b->U16(2);
    b->U32(static_cast<uint32_t>(w->sampleRate));
    b->U32(static_cast<uint32_t>(w->sampleRate) * 4);
    b->U16(4);
    b->U16(16);
    SuperIndex(b, w->audio, "00wb");

    b->Tag("LIST");
    // As for audio, but with a strf chunk of 48 bytes instead of 24.
    b->U32(16500);
    b->Tag("strl");
    StreamHeader(b, "vids", "MJPG", w->usPerFrame, 1000000, Saturated32(w->frames), w->largestChunk, 0, 0,
                 w->width, w->height);
    b->Tag("strf");
    b->U32(40);
    b->U32(40);
    b->U32(static_cast<uint32_t>(w->width));
    b->U32(static_cast<uint32_t>(w->height));
    b->U16(1);
    b->U16(24);
    b->Tag("MJPG");
    b->U32(Saturated32(int64_t{w->width} * w->height * 3));
    b->Zeros(16);
    SuperIndex(b, w->video, "01dc");

    b->Tag("LIST");
    b->U32(16);
    b->Tag("odml");
    b->Tag("dmlh");
    b->U32(4);
    b->U32(Saturated32(w->frames));

    b->Tag("LIST");
    // "INFO" (4), three chunk headers (24) and the notice (152); the texts are added at their
    // padded lengths.
    b->U32(180 + titleSize + softwareSize);
    b->Tag("INFO");
    b->Tag("INAM");
    // The chunk size includes the zero byte but not the pad byte: "Demo" is recorded as 5 while 6
    // bytes are written.
    b->U32(static_cast<uint32_t>(std::strlen(w->title)) + 1);
    b->Text(w->title, titleSize);
    b->Tag("ISFT");
    b->U32(static_cast<uint32_t>(std::strlen(kSoftware)) + 1);
    b->Text(kSoftware, softwareSize);
    // Cleared first because the whole array is written to the file, including the part behind the
    // text.
    char notice[kNoticeBytes] = {};
    Notice(notice);
    b->Tag("ICMT");
    b->U32(kNoticeBytes);
    std::memcpy(b->data + b->at, notice, kNoticeBytes);
    b->at += kNoticeBytes;
}

// Runs at open to claim the space with zero counts, and again at close over the same bytes with
// the final ones. The length depends on the title, which must therefore stay unchanged in between.
// Only a missing buffer is returned as an error; a failed write shows in `failed`.
ErrorCode WriteHeaders(AviWriter *w)
{
    auto *data = static_cast<uint8_t *>(MemAlloc(size_t(w->headerSize), 0));
    if (!data) return ERR_MEM;
    Bytes b{data, 0};
    BuildHeaders(w, &b);
    Put(w, data, b.at);
    MemFree(data);
    return 0;
}

// A standard index chunk: its entries in use, the rest of its slots zero.
void WriteStdIndex(AviWriter *w, const AviIndexPair &pair, const char *name, const char *chunkId)
{
    uint8_t head[32];
    Bytes b{head, 0};
    b.Tag(name);
    b.U32(kIndexDataBytes);
    b.U16(2);
    b.U8(0);
    b.U8(1);
    b.U32(static_cast<uint32_t>(pair.used));
    b.Tag(chunkId);
    // Entry offsets count from this base, so a chunk must be written while partStart still belongs
    // to its own part.
    b.U64(static_cast<uint64_t>(w->partStart));
    b.U32(0);
    Put(w, head, b.at);
    // The 2044 slots in 16 KB pieces of the copy buffer.
    static_assert(kAviStdIndexSlots * 8 == int{kIndexDataBytes} - 24);
    // The buffer holds 2048 slots, so the 2044 go out in one pass; the loop matters only if the
    // buffer becomes smaller than the index.
    int slot = 0;
    while (slot < kAviStdIndexSlots) {
        const int n = std::min(kAviStdIndexSlots - slot, kCopyBufferBytes / 8);
        for (int i = 0; i < n; i++, slot++) {
            const bool used = slot < pair.used;
            StoreLE32(w->copyBuffer + i * 8, used ? pair.entries[slot].offset : 0);
            StoreLE32(w->copyBuffer + i * 8 + 4, used ? pair.entries[slot].size : 0);
        }
        Put(w, w->copyBuffer, size_t(n) * 8);
    }
}

// Writes the last reserved chunk of the pair in place with its entries and completes its
// duration.
void CompleteStdIndex(AviWriter *w, AviIndexPair *pair, const char *name, const char *chunkId, int perFrame)
{
    // No chunk has been reserved when a file is closed without frames.
    if (pair->superUsed == 0) return;
    AviSuperEntry &e = pair->super[pair->superUsed - 1];
    const int64_t end = Position(w);
    SeekTo(w, e.position);
    WriteStdIndex(w, *pair, name, chunkId);
    SeekTo(w, end);
    // Duration is in the stream's own units: 2044 frames give 2044 for video (perFrame 1), and
    // 3004680 for audio at 1470 samples per frame. It reaches the file when CloseAviWriter
    // rewrites the headers.
    e.duration = Saturated32((w->frames - e.startFrame) * perFrame);
    pair->used = 0;
}

// Reserves the next chunk of the pair at the current position.
void ReserveStdIndex(AviWriter *w, AviIndexPair *pair, const char *name, const char *chunkId)
{
    // The caller must have checked that a slot is free. `used` is cleared before the write, so the
    // chunk goes out full of zero slots at its final length, and CompleteStdIndex can later
    // overwrite it without moving the frames behind it.
    AviSuperEntry &e = pair->super[pair->superUsed++];
    e.position = Position(w);
    e.size = kStdIndexChunkBytes;
    e.duration = 0;
    e.startFrame = w->frames;
    pair->used = 0;
    WriteStdIndex(w, *pair, name, chunkId);
}

// Must be called with the position at the end of the part, since that is what the RIFF size is
// measured from. It also clears the part's counters for the next part.
void PatchAviSizes(AviWriter *w)
{
    const int64_t end = Position(w);
    uint8_t b[4];
    SeekTo(w, w->partStart + 4);
    StoreLE32(b, Saturated32(end - w->partStart - 8));
    Put(w, b, 4);
    SeekTo(w, w->moviStart + 4);
    // Summed from counters, because in the first part idx1 follows the movi list and the end
    // position would include it. The 16 is two chunk headers per frame. One frame with 1470
    // samples, a 5000-byte JPEG and one index pair gives 4 + 16 + 5880 + 5000 + 32768 = 43668.
    const int64_t movi = 4 + 16 * w->partFrames + w->partSamples * 4 + w->partVideoBytes +
                         int64_t{2} * kStdIndexChunkBytes * w->partPairs;
    StoreLE32(b, Saturated32(movi));
    Put(w, b, 4);
    SeekTo(w, end);
    w->partFrames = w->partSamples = w->partVideoBytes = 0;
    w->partPairs = 0;
}

// Copies the temporary file, including its 8-byte chunk header, to the current position. It must
// run before PatchAviSizes, so that the RIFF size covers idx1. The size is 32 bytes per frame, one
// 16-byte entry each for audio and video.
void AppendAviIdx1(AviWriter *w)
{
    uint8_t size[4];
    StoreLE32(size, Saturated32(w->frames * 32));
    bool ok = VfsSeek(w->indexFile, 4, VFS_SEEK_START) >= 0 && VfsWrite(w->indexFile, size, 4) == 4;
    // The close stands first in the expression so that it happens even when the patch failed. The
    // file was opened for writing and is opened again for reading.
    ok = VfsCloseFile(w->indexFile) && ok;
    w->indexFile = VfsOpenFile(w->indexName, VFS_READ, nullptr);
    if (!ok || !w->indexFile) {
        w->failed = 1;
        return;
    }
    size_t n = 0;
    while ((n = VfsRead(w->indexFile, w->copyBuffer, kCopyBufferBytes)) > 0)
        Put(w, w->copyBuffer, n);
    w->inFirstPart = 0;
}

// Entry offsets and the RIFF size are measured from partStart, so the previous part's indexes and
// sizes must be finished before this moves it.
void OpenPart(AviWriter *w, const char *form)
{
    w->partStart = Position(w);
    PutTag(w, "RIFF", 0);
    Put(w, form, 4);
}

void OpenMovi(AviWriter *w)
{
    w->moviStart = Position(w);
    PutTag(w, "LIST", 0);
    Put(w, "movi", 4);
}

// The JPEG of the frame at the writer's size; the scaled copy goes again before return.
ErrorCode EncodeFrame(AviWriter *w, BitMap *bitmap, JpegWriteRequest *request)
{
    BitMap *scaled = nullptr;
    const int width = static_cast<int>(QueryBitMapAttr(bitmap, BMATTR_WIDTH));
    const int height = static_cast<int>(QueryBitMapAttr(bitmap, BMATTR_HEIGHT));
    // `scaled` stays null when the size already fits. Otherwise `bitmap` refers to the copy, which
    // must live until the encoder is done with its pixels.
    if (width != w->width || height != w->height) {
        if (ErrorCode code = ScaleBitMap(bitmap, nullptr, nullptr, 0, 0, nullptr, width, height, w->width,
                                         w->height, w->smooth, nullptr, &scaled, nullptr, nullptr))
            return code;
        bitmap = scaled;
    }
    BitMapLock lock{};
    if (!LockBitMapPixels(bitmap, BMLOCK_READ, &lock)) {
        DisposeBitMap(scaled);
        return ERR_LOCKBMAP;
    }
    request->width = w->width;
    request->height = w->height;
    request->quality = w->quality;
    uint32_t *copy = nullptr;
    if (lock.pixelFormat == PIXFMT_ARGB32 && lock.bytesPerPixel == 4) {
        // The encoder reads these words as they are.
        request->pixels = static_cast<const uint32_t *>(lock.pixels);
        // rowLength counts pixels and the encoder takes bytes. The lock is held across SaveJpeg
        // because the request points straight into the locked pixels.
        request->bytesPerRow = lock.rowLength * 4;
        SaveJpeg(request);
        UnlockBitMapPixels(&lock);
    } else {
        UnlockBitMapPixels(&lock);
        copy = ReadBitMapRectARGB(bitmap, 0, 0, w->width, w->height, 0);
        if (!copy) {
            DisposeBitMap(scaled);
            return ERR_MEM;
        }
        request->pixels = copy;
        request->bytesPerRow = w->width * 4;
        SaveJpeg(request);
        MemFree(copy);
    }
    DisposeBitMap(scaled);
    return request->error;
}

// `header` is the chunk header's offset from the start of the file, unlike the standard index,
// whose offsets point 8 bytes further, at the data.
void RecordIdx1(AviWriter *w, const char *chunkId, int64_t header, uint32_t size)
{
    uint8_t e[16];
    std::memcpy(e, chunkId, 4);
    StoreLE32(e + 4, 0x10);
    StoreLE32(e + 8, Saturated32(header));
    StoreLE32(e + 12, size);
    if (VfsWrite(w->indexFile, e, 16) != 16) w->failed = 1;
}

} // namespace

ErrorCode OpenAviWriter(const char *fileName, int fps, int width, int height, int quality, const char *title,
                        AviWriter **out)
{
    *out = nullptr;
    // The frame size must fit the 16-bit width and height fields in the stream header. The upper
    // bound on fps keeps usPerFrame at 1 or more, so the divisions by it are defined.
    if (fps < 1 || fps > 1000000 || width < 1 || height < 1 || width > 65535 || height > 65535)
        return ERR_WRONGUSAGE;
    const uint32_t usPerFrame = 1000000u / static_cast<uint32_t>(fps);
    // The rate that whole microseconds really give, which can differ from fps: 3000 gives 333
    // microseconds and a rate of 3003. Audio is fitted to this rate so that both streams last
    // equally long.
    const int rate = static_cast<int>(1000000u / usPerFrame);
    // A rate past the audio rate leaves no whole sample per frame.
    if (rate > 44100) return ERR_WRONGUSAGE;
    auto *w = static_cast<AviWriter *>(MemAlloc(sizeof(AviWriter), 1));
    if (!w) return ERR_MEM;
    w->usPerFrame = usPerFrame;
    w->sampleRate = 44100;
    // Lowers the sample rate until a frame holds a whole number of samples. At 24 frames a second
    // 44100 leaves 12 over, so it becomes 44088 with 1837 samples per frame. It ends at `rate` at
    // the latest, as that is no more than 44100.
    while (w->sampleRate % rate)
        w->sampleRate--;
    w->samplesPerFrame = w->sampleRate / rate;
    w->fps = fps;
    w->width = width;
    w->height = height;
    w->quality = std::clamp(quality, 0, 100);
    w->smooth = 1;
    w->partLimit = kAviFirstPartLimit;
    w->nextPartLimit = kAviPartLimit;
    w->inFirstPart = 1;
    StrCopy(w->title, sizeof w->title, title ? title : "");
    StrCopy(w->fileName, sizeof w->fileName, fileName);
    w->headerSize = static_cast<int32_t>(8 + 33272 + PaddedTextSize(w->title) + PaddedTextSize(kSoftware));
    w->audioBuffer = static_cast<uint8_t *>(MemAlloc(size_t(w->samplesPerFrame) * 4, 1));
    w->copyBuffer = static_cast<uint8_t *>(MemAlloc(kCopyBufferBytes, 0));
    if (!w->audioBuffer || !w->copyBuffer) {
        FreeAviWriter(w);
        return ERR_MEM;
    }
    w->file = VfsOpenFile(fileName, VFS_WRITE | VFS_ADAPTERS | VFS_REPLACE, nullptr);
    if (!w->file) {
        FreeAviWriter(w);
        SetErrorString(fileName);
        return ERR_WRITEFILE;
    }
    // The temporary file is made exclusively with mode 0600 and is ours to delete.
    if (!OsTempFileName(w->indexName, sizeof w->indexName) ||
        !(w->indexFile = VfsOpenFile(w->indexName, VFS_WRITE, nullptr))) {
        // Set before the writer is freed, because indexName is stored inside it.
        SetErrorString(w->indexName[0] ? w->indexName : fileName);
        FreeAviWriter(w);
        return ERR_WRITEFILE;
    }
    OpenPart(w, "AVI ");
    if (ErrorCode code = WriteHeaders(w)) {
        FreeAviWriter(w);
        return code;
    }
    OpenMovi(w);
    uint8_t idx1[8];
    std::memcpy(idx1, "idx1", 4);
    StoreLE32(idx1 + 4, 0);
    if (VfsWrite(w->indexFile, idx1, 8) != 8) w->failed = 1;
    if (w->failed) {
        FreeAviWriter(w);
        SetErrorString(fileName);
        return ERR_WRITEFILE;
    }
    *out = w;
    return 0;
}

// Adds one frame: its audio, then its JPEG, then the index entries and counters. Once `failed` is
// set, later calls return ERR_WRITE without encoding.
ErrorCode WriteAviFrame(AviWriter *w, BitMap *bitmap)
{
    if (!w || !bitmap) return ERR_WRONGUSAGE;
    if (w->failed) return ERR_WRITE;
    // Encoded first: a frame that cannot be made leaves the file as it was.
    JpegWriteRequest jpeg{};
    if (ErrorCode code = EncodeFrame(w, bitmap, &jpeg)) return code;
    if (jpeg.size > UINT32_MAX - 8) {
        FreeJpegOutput(jpeg.output);
        return ERR_WRITEJPEG;
    }
    // Tested before the frame is written, so a part can pass its limit by the last frame and any
    // index chunks written with it.
    const bool newPart = Position(w) - w->partStart > w->partLimit;
    // A part needs its own index chunks from its first frame, and a full chunk needs a successor.
    // Testing video alone is enough, since each frame adds one entry to both streams and chunks
    // are reserved in pairs.
    const bool newPair = newPart || w->partFrames == 0 || w->video.used == kAviStdIndexSlots;
    if (newPair && w->video.superUsed == kAviSuperIndexSlots) {
        // The super index holds no further index chunk: the file ends with what it has.
        FreeJpegOutput(jpeg.output);
        return ERR_SAVEANIM;
    }
    if (newPart) {
        // The order matters: the indexes need the old partStart, idx1 has to lie inside the part
        // whose size is patched, and OpenPart then moves partStart.
        CompleteStdIndex(w, &w->audio, "ix00", "00wb", w->samplesPerFrame);
        CompleteStdIndex(w, &w->video, "ix01", "01dc", 1);
        if (w->inFirstPart) AppendAviIdx1(w);
        PatchAviSizes(w);
        OpenPart(w, "AVIX");
        OpenMovi(w);
        w->partLimit = w->nextPartLimit;
    }
    if (newPair) {
        // With a new part the old chunks are already complete. Completing them again, with `used`
        // now 0, would overwrite their entries with zeros.
        if (!newPart) {
            CompleteStdIndex(w, &w->audio, "ix00", "00wb", w->samplesPerFrame);
            CompleteStdIndex(w, &w->video, "ix01", "01dc", 1);
        }
        ReserveStdIndex(w, &w->audio, "ix00", "00wb");
        ReserveStdIndex(w, &w->video, "ix01", "01dc");
        w->partPairs++;
    }

    const uint32_t audioSize = static_cast<uint32_t>(w->samplesPerFrame) * 4;
    const int64_t audioHeader = Position(w);
    PutTag(w, "00wb", audioSize);
    Put(w, w->audioBuffer, audioSize);
    // The offset points at the data behind the 8-byte header and counts from the part's start,
    // matching the base in WriteStdIndex.
    w->audio.entries[w->audio.used++] = {Saturated32(audioHeader + 8 - w->partStart), audioSize};

    // The APP0 identifier names the Motion JPEG kind.
    if (jpeg.size >= 10) std::memcpy(jpeg.data + 6, "AVI1", 4);
    const uint32_t size = static_cast<uint32_t>(jpeg.size);
    const int64_t videoHeader = Position(w);
    PutTag(w, "01dc", size);
    Put(w, jpeg.data, size);
    // Chunks start at even offsets. A JPEG of 5001 bytes gets a pad byte that its header and index
    // entries leave out, but videoBytes and partVideoBytes count 5002, as the movi size needs.
    if (size & 1) Put(w, "", 1);
    FreeJpegOutput(jpeg.output);
    w->video.entries[w->video.used++] = {Saturated32(videoHeader + 8 - w->partStart), size};
    w->largestChunk = std::max(w->largestChunk, size);

    // idx1 covers the first part only; later parts are found through the standard indexes.
    if (w->inFirstPart) {
        RecordIdx1(w, "00wb", audioHeader, audioSize);
        RecordIdx1(w, "01dc", videoHeader, size);
    }
    const int64_t padded = int64_t{size} + (size & 1);
    w->frames++;
    w->partFrames++;
    w->videoBytes += padded;
    w->partVideoBytes += padded;
    w->partSamples += w->samplesPerFrame;
    w->totalSamples += w->samplesPerFrame;
    return w->failed ? ERR_WRITE : 0;
}

// Finishes the file and frees the writer whether or not that succeeds, so the pointer must not be
// used afterwards. The indexes are completed first because their durations go into the rewritten
// headers.
ErrorCode CloseAviWriter(AviWriter *w)
{
    if (!w) return 0;
    CompleteStdIndex(w, &w->audio, "ix00", "00wb", w->samplesPerFrame);
    CompleteStdIndex(w, &w->video, "ix01", "01dc", 1);
    if (w->inFirstPart) AppendAviIdx1(w);
    PatchAviSizes(w);
    // Behind the 12 bytes of "RIFF", size and form. This must follow PatchAviSizes, which takes
    // the current position as the end of the file.
    SeekTo(w, 12);
    ErrorCode code = WriteHeaders(w);
    if (!code && w->failed) code = ERR_WRITE;
    if (!code) {
        // The handle is taken out of the writer so that FreeAviWriter does not close it a second
        // time. After an error it stays there and is closed without a commit.
        VfsFile *file = w->file;
        w->file = nullptr;
        if (!VfsCommitFile(file)) code = ERR_WRITE;
    }
    FreeAviWriter(w);
    return code;
}

// Also used on a partly built writer when opening fails, so the files and the temporary name are
// tested first. The index file is closed before it is deleted.
void FreeAviWriter(AviWriter *w)
{
    if (!w) return;
    if (w->file) VfsCloseFile(w->file);
    if (w->indexFile) VfsCloseFile(w->indexFile);
    if (w->indexName[0]) OsDeleteFile(w->indexName);
    MemFree(w->audioBuffer);
    MemFree(w->copyBuffer);
    MemFree(w);
}
