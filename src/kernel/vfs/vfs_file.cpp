// File handles of the virtual file layer: opening by the resolution order of names, and
// buffered reading, writing and seeking of adapter, memory, string and native files.
#include "kernel/vfs/vfs_internal.h"

#include "common/bounded_strings.h"
#include "common/byte_order.h"
#include "common/memory.h"
#include "common/text_encoding.h"
#include "kernel/events/event_queue.h"
#include "kernel/vfs/vfs.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "plugins/loader_names.h"

#include <algorithm>
#include <cstring>
#include <string>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{

// One handle type serves files from three sources, and most calls test them in a fixed order: an
// adapter, then a memory record, then the platform. VfsOpenFile picks the source by taking the
// name apart, offering it to adapters and falling back to the record or the native file. Native
// files share a single buffer between reading ahead and pending writes, so each switch of
// direction first drops the one or flushes the other. Failed writes are remembered in the handle,
// and VfsCommitFile uses that to decide whether the new file may replace the old one.
constexpr size_t kBufferSize = 64 * 1024;
constexpr int64_t kGrowStep = 65536;
// Any of these bits makes an open count as writing, which file ranges, memory blocks and read-only
// strings refuse.
constexpr int kReadWriteModes = VFS_WRITE | VFS_READWRITE;

// Valid only for a handle without an adapter or memory record, because an adapter keeps its own
// handle in the same field.
OsFile *Native(VfsFile *file)
{
    return static_cast<OsFile *>(file->handle);
}

// ---- The buffer of native files ----------------------------------------------------------
// While the buffer holds bytes read ahead (readEnd > 0), the platform stands at
// bufferStart + readEnd and file->position says so. file->position is the platform's
// position, or -1 when it is not known (after a seek).

bool EnsureBuffer(VfsFile *file)
{
    // The buffer is made on first need and kept until FreeHandle. Callers must cope with a
    // refusal, and the native paths then work unbuffered.
    if (file->buffer) return true;
    file->buffer = static_cast<uint8_t *>(MemAlloc(kBufferSize, 0));
    if (!file->buffer) return false;
    file->bufferSize = kBufferSize;
    return true;
}

void Advance(VfsFile *file, size_t count)
{
    // An unknown position stays at -1; adding to it would turn it into a wrong but plausible
    // offset.
    if (file->position >= 0) file->position += static_cast<int64_t>(count);
}

// Hands the pending writes to the platform; false when not all of them went.
bool FlushWrites(VfsFile *file)
{
    if (file->writeCount == 0) return true;
    size_t count = file->writeCount;
    // The count is cleared before the write, so a failed flush is not repeated with bytes that
    // partly reached the file. What did not go out is dropped, and writeFailed keeps the fact.
    file->writeCount = 0;
    size_t put = OsWriteFile(Native(file), file->buffer, count);
    Advance(file, put);
    if (put != count) file->writeFailed = 1;
    return put == count;
}

// Gives back the bytes read ahead, so that the platform stands where the caller reads.
void DropReadAhead(VfsFile *file)
{
    if (file->readEnd == 0) return;
    // With bufferStart 1000, readEnd 500 and readPos 120, the platform stands at 1500 and 380
    // bytes are unread. It goes back by 380, and position becomes 1120, where the caller is.
    size_t left = file->readEnd - file->readPos;
    if (left > 0) OsSeekFile(Native(file), -static_cast<int64_t>(left), VFS_SEEK_CURRENT);
    file->position = file->bufferStart + static_cast<int64_t>(file->readPos);
    file->readPos = file->readEnd = 0;
}

// Reads the next buffer full; the buffer exists and holds nothing pending.
size_t Refill(VfsFile *file)
{
    // A seek by nothing moves nothing and returns the current position, which is how an unknown
    // position is learned again.
    if (file->position < 0) file->position = OsSeekFile(Native(file), 0, VFS_SEEK_CURRENT);
    size_t got = OsReadFile(Native(file), file->buffer, file->bufferSize);
    // bufferStart has to be taken before position moves on, since it names the offset of the first
    // byte in the buffer.
    file->bufferStart = file->position;
    file->position += static_cast<int64_t>(got);
    file->readPos = 0;
    file->readEnd = got;
    return got;
}

// Bypasses the buffer, so the caller must have emptied it first; otherwise the bytes would come
// from behind the read-ahead.
size_t NativeDirectRead(VfsFile *file, void *buffer, size_t count)
{
    size_t got = OsReadFile(Native(file), buffer, count);
    Advance(file, got);
    return got;
}

size_t NativeDirectWrite(VfsFile *file, const void *buffer, size_t count)
{
    size_t put = OsWriteFile(Native(file), buffer, count);
    Advance(file, put);
    if (put != count) file->writeFailed = 1;
    return put;
}

// Takes what is buffered, then refills until the count is met or the file ends. For 100 bytes with
// 30 left in the buffer it copies 30, refills, copies 70 and leaves readPos at 70.
size_t NativeRead(VfsFile *file, uint8_t *buffer, size_t count)
{
    // Pending writes occupy the same buffer that a refill would overwrite, so they must go out
    // first. If they do not, nothing is read.
    if (!FlushWrites(file)) return 0;
    size_t copied = std::min(count, file->readEnd - file->readPos);
    if (copied > 0) {
        std::memcpy(buffer, file->buffer + file->readPos, copied);
        file->readPos += copied;
    }
    while (copied < count) {
        size_t remaining = count - copied;
        if (remaining >= kBufferSize || !EnsureBuffer(file)) {
            // Large reads go straight to the caller's memory; nothing is read ahead then.
            file->readPos = file->readEnd = 0;
            // One platform read ends the loop even when it comes up short, and the short count is
            // passed to the caller.
            copied += NativeDirectRead(file, buffer + copied, remaining);
            break;
        }
        size_t got = Refill(file);
        if (got == 0) break;
        size_t take = std::min(remaining, got);
        std::memcpy(buffer + copied, file->buffer, take);
        file->readPos = take;
        copied += take;
    }
    return copied;
}

// A count returned from the buffered path means accepted, not written: a failure may show up only
// in a later flush, seek or close.
size_t NativeWrite(VfsFile *file, const uint8_t *buffer, size_t count)
{
    // A write of nothing may come without a buffer.
    if (count == 0) return 0;
    // Without this step the new bytes would land after the read-ahead instead of where the caller
    // was reading, and would share the buffer with it.
    DropReadAhead(file);
    if (!EnsureBuffer(file)) return NativeDirectWrite(file, buffer, count);
    // With 60000 bytes pending, another 10000 would pass 65536, so the pending ones go out and the
    // new ones start an empty buffer.
    if (file->writeCount + count > file->bufferSize && !FlushWrites(file)) return 0;
    // Nothing is pending at this point: a block of at least the buffer size either found the
    // buffer empty or forced the flush above. Writing it directly therefore keeps the order of the
    // bytes.
    if (count >= file->bufferSize) return NativeDirectWrite(file, buffer, count);
    std::memcpy(file->buffer + file->writeCount, buffer, count);
    file->writeCount += count;
    return count;
}

// Returns the position before the seek, or -1 when it fails. The buffer holds either read-ahead or
// pending writes, so at most one of the two parts below has work to do.
int64_t NativeSeek(VfsFile *file, int64_t offset, int mode)
{
    if (file->readEnd > 0) {
        // A target inside the bytes read ahead needs no platform call.
        int64_t current = file->bufferStart + static_cast<int64_t>(file->readPos);
        int64_t target = offset;
        // The end of the file is not known here, and an overflowing sum is no target. Both cases
        // are left to the platform.
        bool known = mode != VFS_SEEK_END &&
                     !(mode == VFS_SEEK_CURRENT && __builtin_add_overflow(current, offset, &target));
        // The end of the buffer counts as inside: with bufferStart 1000 and readEnd 500, target
        // 1500 sets readPos to 500, and the next read refills from where the platform already
        // stands.
        if (known && target >= file->bufferStart &&
            target <= file->bufferStart + static_cast<int64_t>(file->readEnd)) {
            file->readPos = static_cast<size_t>(target - file->bufferStart);
            return current;
        }
        // The platform goes back to where the caller reads, so that a refused seek leaves
        // the position as it was.
        DropReadAhead(file);
    }
    // Moving on would hide bytes that did not reach the file from a writer that seeks back
    // to patch a header.
    if (!FlushWrites(file)) return -1;
    int64_t old = OsSeekFile(Native(file), offset, mode);
    if (old < 0) return -1;
    // The platform call tells the old position, not the new one, so the new one is marked unknown
    // until Refill asks for it.
    file->position = -1;
    return old;
}

// ---- Memory and string files ---------------------------------------------------------------

size_t MemoryRead(VfsFile *file, void *buffer, size_t count)
{
    VirtualStringFile *record = file->memory;
    // A read of nothing may come without a buffer.
    if (count == 0 || file->position >= record->length) return 0;
    // The position is below the length here, so the difference is at least 1 and the copy stays
    // inside the data.
    size_t left = static_cast<size_t>(record->length - file->position);
    if (count > left) count = left;
    std::memcpy(buffer, record->data + file->position, count);
    file->position += static_cast<int64_t>(count);
    return count;
}

// Writes all of the bytes or none. The position belongs to the handle, while data, length and
// capacity belong to the record, so other handles on the same string see the change.
size_t MemoryWrite(VfsFile *file, const void *buffer, size_t count)
{
    VirtualStringFile *record = file->memory;
    if (!record->writable || count == 0) return 0;
    int64_t end;
    // The count is checked before the cast and the sum after it, since either could pass the
    // largest signed 64-bit value.
    if (count > static_cast<uint64_t>(INT64_MAX) ||
        __builtin_add_overflow(file->position, static_cast<int64_t>(count), &end))
        return 0;
    if (end > record->capacity) {
        // Grows in steps of 64 KB, so that many small writes do not copy each time.
        int64_t steps = (end - record->capacity + kGrowStep - 1) / kGrowStep;
        // With capacity 100 and end 70000, 69900 bytes are lacking. Rounded up that makes two
        // steps, and the new capacity is 131172.
        int64_t capacity = record->capacity + steps * kGrowStep;
        auto *data = static_cast<uint8_t *>(MemAlloc(static_cast<size_t>(capacity), 0));
        // Nothing has been changed yet, so a refused allocation leaves the old data and length
        // intact.
        if (!data) return 0;
        if (record->length > 0) std::memcpy(data, record->data, static_cast<size_t>(record->length));
        // The old block goes only after its bytes are copied. A pointer to it that was kept
        // outside the record is stale from here on.
        MemFree(record->data);
        record->data = data;
        record->capacity = capacity;
    }
    std::memcpy(record->data + file->position, buffer, count);
    file->position = end;
    // Overwriting in the middle must not shorten the string, so the length only moves up.
    if (end > record->length) record->length = end;
    return count;
}

// ---- Adapter files ------------------------------------------------------------------------

size_t AdapterRead(VfsFile *file, void *buffer, size_t count)
{
    int64_t got = file->adapter->file->FRead(file->handle, buffer, static_cast<int64_t>(count));
    // An adapter's answer is bounded before use: a negative count becomes 0, and one above the
    // request is cut to the request, so callers never advance past their own memory.
    return got > 0 ? static_cast<size_t>(std::min<int64_t>(got, static_cast<int64_t>(count))) : 0;
}

size_t AdapterWrite(VfsFile *file, const void *buffer, size_t count)
{
    int64_t put = file->adapter->file->FWrite(file->handle, buffer, static_cast<int64_t>(count));
    return put > 0 ? static_cast<size_t>(std::min<int64_t>(put, static_cast<int64_t>(count))) : 0;
}

// Skips forward on a stream by reading, in pieces, so that a far target allocates no more
// than one piece.
bool SkipForward(VfsFile *file, int64_t distance)
{
    if (distance <= 0) return true;
    size_t pieceSize = static_cast<size_t>(std::min<int64_t>(distance, static_cast<int64_t>(kBufferSize)));
    auto *piece = static_cast<uint8_t *>(MemAlloc(pieceSize, 0));
    if (!piece) return false;
    bool ok = true;
    while (distance > 0 && ok) {
        size_t want = static_cast<size_t>(std::min<int64_t>(distance, static_cast<int64_t>(pieceSize)));
        // A short read means that the stream ended or failed before the target, which ends the
        // loop and makes the seek fail.
        ok = AdapterRead(file, piece, want) == want;
        distance -= static_cast<int64_t>(want);
    }
    MemFree(piece);
    return ok;
}

// Passes the seek on when the adapter can seek, and otherwise reaches the target by reading. Like
// the other seeks it returns the old position, or -1.
int64_t AdapterSeek(VfsFile *file, int64_t offset, int mode)
{
    const FileAdapterEntries *entries = file->adapter->file;
    // Asking for the position and going back to the start are passed on even to a stream that
    // cannot seek, and the emulation below is built from these two.
    bool plain = offset == 0 && (mode == VFS_SEEK_CURRENT || mode == VFS_SEEK_START);
    if (!(file->adapterFlags & VFS_ADAPTERFLAG_NOSEEK) || plain)
        return entries->FSeek(file->handle, offset, mode);
    // A stream that cannot seek: forward seeks are emulated only when the caller asked for them.
    if (!(file->mode & VFS_ADAPTER_FORWARDSEEK) || mode == VFS_SEEK_END) return -1;
    int64_t current = entries->FSeek(file->handle, 0, VFS_SEEK_CURRENT);
    if (current < 0) return -1;
    int64_t distance;
    if (mode == VFS_SEEK_START) {
        // A target behind the current place means starting over. At 500, a seek to 200 rewinds and
        // skips 200 bytes, while a seek to 900 skips 400 from where it stands.
        if (offset < current) {
            if (entries->FSeek(file->handle, 0, VFS_SEEK_START) < 0) return -1;
            distance = offset;
        } else {
            distance = offset - current;
        }
    } else if (offset < 0) {
        // Going back from the current place also rewinds first: at 500, an offset of -100 leaves
        // 400 bytes to skip from the start.
        if (entries->FSeek(file->handle, 0, VFS_SEEK_START) < 0) return -1;
        distance = current + offset;
    } else {
        distance = offset;
    }
    if (distance < 0 || !SkipForward(file, distance)) return -1;
    return current;
}

// ---- Opening ------------------------------------------------------------------------------

void ReleaseRecord(VfsFile *file)
{
    // A record has two kinds of owner. One made for a memory block belongs to this handle and is
    // freed without touching the caller's data, while a string record is shared and only handed
    // back.
    if (!file->memory) return;
    if (file->ownsRecord)
        MemFree(file->memory);
    else
        ReleaseStringFile(file->memory);
    // Clearing the pointer lets FreeHandle call this again after an adapter has taken over the
    // file.
    file->memory = nullptr;
    file->ownsRecord = 0;
}

// Closes no adapter or platform handle; that has to happen before, as the handle value is lost
// here.
void FreeHandle(VfsFile *file)
{
    ReleaseRecord(file);
    MemFree(file->buffer);
    MemFree(file);
}

VfsFile *Fail(VfsFile *file)
{
    FreeHandle(file);
    return nullptr;
}

// Offers the file to the adapters in list order; true when one serves it.
bool OpenThroughAdapter(VfsFile *file, const char *name, int mode, const char *loader, bool linked,
                        const VfsNameParts *range, const char *container)
{
    // Writing takes precedence over read-write, and a mode with neither bit counts as reading.
    uint32_t adapterMode = (mode & VFS_WRITE)       ? VFS_ADAPTER_WRITE
                           : (mode & VFS_READWRITE) ? VFS_ADAPTER_READWRITE
                                                    : VFS_ADAPTER_READ;
    if (mode & VFS_FORWARDSEEK) adapterMode |= VFS_ADAPTER_FORWARDSEEK;

    // Adapters take names in the runtime's encoding.
    std::string converted;
    if ((mode & VFS_UTF8) && !Utf8Mode && !linked) {
        // Latin-1 text needs no more bytes than its UTF-8 form, so the old length plus the
        // terminator is enough. The string lives to the end of the function, because name points
        // into it during the calls.
        converted.resize(std::strlen(name) + 1);
        Utf8ToLatin1(name, converted.data());
        name = converted.c_str();
    }

    // At most four entries are filled, so a zeroed one always remains to end the list.
    VfsOpenTag tags[5] = {};
    // The adapter writes its flags straight into this handle, where AdapterSeek and VfsIsStream
    // look for them.
    tags[0] = {VFS_TAG_FLAGS, reinterpret_cast<uintptr_t>(&file->adapterFlags)};
    if (range) {
        tags[1] = {VFS_TAG_CONTAINER, reinterpret_cast<uintptr_t>(container)};
        tags[2] = {VFS_TAG_OFFSET, static_cast<uintptr_t>(range->offset)};
        tags[3] = {VFS_TAG_SIZE, static_cast<uintptr_t>(range->size)};
    } else if (file->memory) {
        tags[1] = {VFS_TAG_DATA, reinterpret_cast<uintptr_t>(file->memory->data)};
        tags[2] = {VFS_TAG_SIZE, static_cast<uintptr_t>(file->memory->length)};
    }

    VfsUpcalls.requestAdapters(loader, PLUGINCAPS_FILEADAPTER);
    for (VfsAdapter *adapter : AdapterSnapshot(PLUGINCAPS_FILEADAPTER)) {
        if (AdapterSkipped(adapter, PLUGINCAPS_FILEADAPTER, loader, linked)) continue;
        // Reset for each candidate, so that flags left by an adapter that declined do not stick to
        // the one that accepts.
        file->adapterFlags = 0;
        void *handle = AdapterFOpen(adapter, name, adapterMode, tags);
        if (!handle) continue;
        file->adapter = adapter;
        file->handle = handle;
        // The layer's open mode is replaced by the adapter bits, because AdapterSeek tests this
        // field for VFS_ADAPTER_FORWARDSEEK.
        file->mode = adapterMode;
        ReleaseRecord(file);
        return true;
    }
    return false;
}

} // namespace

// Works out what the name stands for, lets adapters try it if the mode allows them, then settles
// for the memory record or a platform file. Each failure goes through Fail, which releases a
// record already acquired.
VfsFile *VfsOpenFile(const char *name, int mode, const char *loader)
{
    if (!name) return nullptr;
    auto *file = static_cast<VfsFile *>(MemAlloc(sizeof(VfsFile), 1));
    if (!file) return nullptr;

    // Set for chunk and memory names alike; AdapterSkipped then passes over adapters without
    // VFS_FILEADAPTER_LINKED.
    bool linked = false;
    VfsNameParts parts{};
    const VfsNameParts *range = nullptr;
    char embedded[VFS_PATH_SIZE];
    char container[VFS_PATH_SIZE];
    const char *adapterName = name;
    if (IsChunkName(name)) {
        // The embedded name comes with a length and no terminator, so it must leave one byte free
        // in the local copy.
        if (!SplitChunkName(name, &parts) || parts.embeddedLength >= sizeof embedded) return Fail(file);
        std::memcpy(embedded, parts.embedded, parts.embeddedLength);
        embedded[parts.embeddedLength] = 0;
        if (parts.isString) {
            // The record stays held while the handle uses it; ReleaseRecord gives it back.
            file->memory = AcquireStringFile(parts.reference);
            if (!file->memory) return Fail(file);
            if ((mode & kReadWriteModes) && !file->memory->writable) return Fail(file);
        } else {
            // Linked bytes live inside another file, often the player itself: never written.
            if (mode & kReadWriteModes) return Fail(file);
            if (!StrCopy(container, sizeof container, parts.container)) return Fail(file);
            // A non-null range is what makes OpenThroughAdapter send the container, offset and
            // size tags.
            range = &parts;
        }
        linked = true;
        adapterName = embedded;
    } else if (std::strncmp(name, ":::memory", 9) == 0) {
        const void *address = nullptr;
        uint64_t size = 0;
        // The record keeps its length as a signed 64-bit value, so a larger size could not be
        // represented and is refused.
        if ((mode & kReadWriteModes) || !LookupMemoryFile(name, &address, &size) || size > INT64_MAX)
            return Fail(file);
        static const char kUnnamed[] = "Unnamed";
        // Record and name share one block, so the single MemFree in ReleaseRecord frees both.
        auto *record =
            static_cast<VirtualStringFile *>(MemAlloc(sizeof(VirtualStringFile) + sizeof kUnnamed, 1));
        if (!record) return Fail(file);
        record->name = reinterpret_cast<char *>(record + 1);
        std::memcpy(record->name, kUnnamed, sizeof kUnnamed);
        record->stringReference = -1;
        record->selfReference = -1;
        // The const is cast away only to fit the field: opening for writing was refused above, and
        // MemoryWrite also checks writable, which is not set here.
        record->data = static_cast<uint8_t *>(const_cast<void *>(address));
        record->length = static_cast<int64_t>(size);
        file->memory = record;
        file->ownsRecord = 1;
        linked = true;
        adapterName = kUnnamed;
    }

    if ((mode & VFS_ADAPTERS) &&
        OpenThroughAdapter(file, adapterName, mode, loader, linked, range, container))
        return file;

    file->mode = static_cast<uint32_t>(mode);
    // No adapter took it, so the record itself serves the file. The handle field stays null, which
    // the close and commit calls use to recognize this kind.
    if (file->memory) return file;
    if (!MatchLoaderName(loader, "inbuilt", 1)) return Fail(file);
    static_assert(int{VFS_REPLACE} == int{OS_OPEN_REPLACE} && int{VFS_UTF8} == int{OS_OPEN_UTF8},
                  "open flags pass through");
    // Only flags the platform knows are let through; the adapter and forward-seek bits concern
    // this layer.
    OsFile *native = OsOpenFile(name, mode & (VFS_READ | VFS_WRITE | VFS_READWRITE | VFS_UTF8 | VFS_REPLACE));
    if (!native) return Fail(file);
    file->handle = native;
    // A new native file starts with a known position, so the first refill needs no query.
    file->position = 0;
    return file;
}

int VfsCloseFile(VfsFile *file)
{
    if (!file) return 0;
    int ok = 1;
    if (file->adapter) {
        ok = file->adapter->file->FClose(file->handle) ? 1 : 0;
    } else if (file->handle) {
        // Pending bytes go out before the platform closes. A failure in either step gives 0, but
        // the handle is freed in any case.
        if (!FlushWrites(file)) ok = 0;
        if (!OsCloseFile(Native(file))) ok = 0;
    }
    FreeHandle(file);
    return ok;
}

int VfsCommitFile(VfsFile *file)
{
    if (!file) return 0;
    // Only native files have a platform commit, so closing is the whole job for adapter and memory
    // files.
    if (file->adapter || !file->handle) return VfsCloseFile(file);
    // The flush reports just the bytes pending now. writeFailed adds earlier failures, such as a
    // direct write that came up short.
    int ok = FlushWrites(file) && !file->writeFailed ? 1 : 0;
    if (!ok) {
        // Not all of it reached the file: the old one stays.
        OsCloseFile(Native(file));
    } else if (!OsCommitFile(Native(file))) {
        ok = 0;
    }
    FreeHandle(file);
    return ok;
}

// Ends the file either way, so the handle must not be used afterwards; an incomplete file gives 0
// even if closing succeeds.
int VfsFinishFile(VfsFile *file, int complete)
{
    if (!complete) {
        VfsCloseFile(file);
        return 0;
    }
    return VfsCommitFile(file);
}

int VfsIsSameFile(const char *nameA, const char *nameB)
{
    if (!nameA || !nameB) return 0;
    // A string file is its record; a file range lives in its container.
    VfsNameParts a{}, b{};
    if (IsChunkName(nameA) && !SplitChunkName(nameA, &a)) return 0;
    if (IsChunkName(nameB) && !SplitChunkName(nameB, &b)) return 0;
    // Two strings are the same file when their references are equal, and a string never equals a
    // file on disk.
    if (a.isString || b.isString) return a.isString && b.isString && a.reference == b.reference ? 1 : 0;
    // Two ranges of one container compare as the same file even when their offsets differ, and a
    // range equals the plain name of its container.
    return OsSameFile(a.container ? a.container : nameA, b.container ? b.container : nameB);
}

int VfsIsSameOpenFile(VfsFile *a, VfsFile *b)
{
    if (!a || !b) return 0;
    if (a == b) return 1;
    // Two separate adapter handles are never reported as the same, since the entry table has no
    // way to ask.
    if (a->adapter || b->adapter) return 0;
    // Handles on one string share its record, so comparing the pointers is enough.
    if (a->memory || b->memory) return a->memory == b->memory ? 1 : 0;
    return OsSameOpenFile(Native(a), Native(b));
}

const char *VfsFileAdapterName(VfsFile *file)
{
    return file->adapter ? file->adapter->moduleName : nullptr;
}

int VfsIsStream(VfsFile *file)
{
    return (file->adapterFlags & VFS_ADAPTERFLAG_NOSEEK) ? 1 : 0;
}

uint32_t VfsFileFlags(VfsFile *file)
{
    return file->adapterFlags;
}

int VfsStatFile(VfsFile *file, VfsFileInfo *info)
{
    std::memset(info, 0, sizeof *info);
    if (file->adapter) {
        // A plug-in may leave the slot empty: the file then has no information to give.
        if (!file->adapter->file->FStat) return 0;
        AdapterFileInfo adapterInfo;
        PresetAdapterInfo(&adapterInfo);
        if (!file->adapter->file->FStat(file->handle, 0, &adapterInfo, nullptr)) return 0;
        ConvertAdapterFileInfo(&adapterInfo, info);
        return 1;
    }
    if (file->memory) {
        info->size = file->memory->length;
        info->flags = 15;
        // A memory file has no dates of its own and shows the start-up moment for both accessed
        // and modified.
        OsMakeTime(&StartupDate(), info->times, 0);
        OsMakeTime(&StartupDate(), info->times, 1);
        info->path = file->memory->name;
        return 1;
    }
    // Buffered bytes are sent first, because the platform cannot count what it has not yet
    // received.
    FlushWrites(file);
    return OsExamineFile(Native(file), info);
}

// Returns -1 when an adapter gives no information or a negative size, so callers must not take the
// result for a byte count unchecked.
int64_t VfsFileSize(VfsFile *file)
{
    if (file->adapter) {
        // Unknown unless the adapter tells: readers then go on to the end of the file.
        VfsFileInfo info;
        return VfsStatFile(file, &info) && info.size >= 0 ? info.size : -1;
    }
    if (file->memory) return file->memory->length;
    FlushWrites(file);
    return OsFileSize(Native(file));
}

// ---- Reading ------------------------------------------------------------------------------

// Decoding libraries read through callbacks into blocks they allocated, and some pass on a
// block their allocator refused: a read into no memory reads nothing, and the library sees a
// short read.
size_t VfsRead(VfsFile *file, void *buffer, size_t count)
{
    if (!buffer) return 0;
    if (file->adapter) return AdapterRead(file, buffer, count);
    if (file->memory) return MemoryRead(file, buffer, count);
    return NativeRead(file, static_cast<uint8_t *>(buffer), count);
}

size_t VfsReadUnbuffered(VfsFile *file, void *buffer, size_t count)
{
    if (!buffer) return 0;
    if (file->adapter || file->memory) return VfsRead(file, buffer, count);
    // The platform has to stand where the caller reads before the buffer is bypassed. Dropping the
    // read-ahead moves it back there.
    DropReadAhead(file);
    if (!FlushWrites(file)) return 0;
    return NativeDirectRead(file, buffer, count);
}

int VfsReadChar(VfsFile *file)
{
    // This shortcut comes before the test of the file's kind: only Refill raises readEnd, and it
    // runs for native files alone, so other kinds fall through.
    if (file->readPos < file->readEnd) return file->buffer[file->readPos++];
    if (file->adapter) {
        int c = file->adapter->file->FGetC(file->handle);
        // The mask keeps a result above 255 within one byte, so that -1 remains the only sign of
        // the end.
        return c < 0 ? -1 : (c & 0xFF);
    }
    if (file->memory) {
        VirtualStringFile *record = file->memory;
        return file->position < record->length ? record->data[file->position++] : -1;
    }
    if (!FlushWrites(file)) return -1;
    if (!EnsureBuffer(file)) {
        uint8_t byte;
        // Without a buffer each character costs a platform call, but reading still works.
        return NativeDirectRead(file, &byte, 1) == 1 ? byte : -1;
    }
    if (Refill(file) == 0) return -1;
    return file->buffer[file->readPos++];
}

// Stores bytes up to a line feed and returns their number, with no terminator added and a carriage
// return left in place. The feed is consumed but not stored. With size 3 and the text abc plus a
// feed, the first call gives 3 and incomplete, the next 0 and complete. 0 and incomplete means
// that nothing was read.
size_t VfsReadLine(VfsFile *file, char *buffer, size_t size, int *complete)
{
    *complete = 0;
    size_t stored = 0;
    // Copies from one stretch of memory and reports how much of it is used up. The feed adds one
    // to the consumed count but not to the stored one, so the next line starts behind it.
    auto scan = [&](const uint8_t *data, size_t available, size_t *consumed) {
        size_t room = std::min(available, size - stored);
        const void *feed = std::memchr(data, '\n', room);
        size_t take = feed ? static_cast<size_t>(static_cast<const uint8_t *>(feed) - data) : room;
        std::memcpy(buffer + stored, data, take);
        stored += take;
        *consumed = take;
        if (feed) {
            *consumed = take + 1;
            *complete = 1;
        }
    };
    if (file->adapter) {
        // Bytes cannot be given back to an adapter, so the line is fetched singly and reading
        // stops exactly behind the feed.
        while (stored < size) {
            int c = VfsReadChar(file);
            if (c < 0) break;
            if (c == '\n') {
                *complete = 1;
                break;
            }
            buffer[stored++] = static_cast<char>(c);
        }
        return stored;
    }
    if (file->memory) {
        VirtualStringFile *record = file->memory;
        if (file->position < record->length) {
            size_t consumed;
            scan(record->data + file->position, static_cast<size_t>(record->length - file->position),
                 &consumed);
            file->position += static_cast<int64_t>(consumed);
        }
        return stored;
    }
    if (!FlushWrites(file)) return 0;
    while (stored < size && !*complete) {
        // The buffer is refilled only when used up, so a line that crosses its end is put together
        // over several rounds.
        if (file->readPos == file->readEnd) {
            if (!EnsureBuffer(file)) {
                // Without a buffer, byte by byte.
                int c = VfsReadChar(file);
                if (c < 0) break;
                if (c == '\n') {
                    *complete = 1;
                    break;
                }
                buffer[stored++] = static_cast<char>(c);
                continue;
            }
            if (Refill(file) == 0) break;
        }
        size_t consumed;
        scan(file->buffer + file->readPos, file->readEnd - file->readPos, &consumed);
        file->readPos += consumed;
    }
    return stored;
}

namespace
{

// The offset of the first line feed in bytes[0, count), or count; *carriageReturn tells
// whether a carriage return comes before it. One pass finds both: lines are short, and two
// library scans cost more in calls than in bytes.
size_t FindLineFeed(const char *bytes, size_t count, bool *carriageReturn)
{
    size_t i = 0;
    uint32_t returns = 0;
#if defined(__SSE2__)
    const __m128i feed = _mm_set1_epi8('\n');
    const __m128i ret = _mm_set1_epi8('\r');
    for (; i + 16 <= count; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + i));
        const auto feeds = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, feed)));
        const auto rets = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, ret)));
        // The lowest set bit minus one masks the bytes in front of the feed. With a feed at byte 3
        // and a return at byte 2, feeds is 8, the mask 7 and rets 4, so the return counts; one at
        // byte 5 would not.
        if (feeds != 0) {
            *carriageReturn = returns != 0 || (rets & ((feeds & (0u - feeds)) - 1)) != 0;
            return i + static_cast<size_t>(__builtin_ctz(feeds));
        }
        // Returns in a block without a feed precede a feed found later, so they are carried along.
        returns |= rets;
    }
#endif
    // Handles the last bytes that do not fill a block of 16, or the whole range where SSE2 is not
    // available.
    for (; i < count; i++) {
        if (bytes[i] == '\n') break;
        if (bytes[i] == '\r') returns = 1;
    }
    *carriageReturn = returns != 0;
    return i;
}

} // namespace

// Hands out a line inside the buffer without copying it. The pointer has no terminator and holds
// only until the buffer is next refilled or written. Null consumes nothing, and the caller can
// still read the line in the ordinary way.
const char *VfsTakeBufferedLine(VfsFile *file, size_t maxLength, size_t *length, bool *carriageReturn)
{
    // Only native read-ahead qualifies: with writes pending, the buffer holds outgoing bytes
    // instead.
    if (file->adapter || file->memory || file->writeCount != 0 || file->readPos >= file->readEnd)
        return nullptr;
    const auto *start = reinterpret_cast<const char *>(file->buffer + file->readPos);
    const size_t available = file->readEnd - file->readPos;
    const size_t bytes = FindLineFeed(start, available, carriageReturn);
    // No feed before the end of the buffer means that the line may go on in the file, so a partial
    // line is not handed out.
    if (bytes == available || bytes > maxLength) return nullptr;
    *length = bytes;
    file->readPos += bytes + 1;
    return start;
}

namespace
{

// Reads the bytes of one number; 0, or the code of a missing byte.
int ReadBytes(VfsFile *file, uint8_t *bytes, size_t count)
{
    size_t got = VfsRead(file, bytes, count);
    if (got == count) return 0;
    // A short read at the end of the file is told apart from one that failed earlier, so callers
    // can report the two differently.
    return VfsEof(file) ? ERR_UNEXPECTEDEOF : ERR_READ;
}

} // namespace

// This and the readers below set the value to 0 on an error, so a caller that ignores the code
// does not see stray bytes.
int ReadLE16S(VfsFile *file, int16_t *value)
{
    uint8_t b[2];
    int error = ReadBytes(file, b, 2);
    *value = error ? 0 : static_cast<int16_t>(LoadLE16(b));
    return error;
}

int ReadBE16(VfsFile *file, uint16_t *value)
{
    uint8_t b[2];
    int error = ReadBytes(file, b, 2);
    *value = error ? 0 : LoadBE16(b);
    return error;
}

int ReadBE16S(VfsFile *file, int16_t *value)
{
    uint16_t unsignedValue;
    // The unsigned reader does the work and the cast reinterprets the bits: 0xFFFE becomes -2.
    int error = ReadBE16(file, &unsignedValue);
    *value = static_cast<int16_t>(unsignedValue);
    return error;
}

int ReadLE32(VfsFile *file, uint32_t *value)
{
    uint8_t b[4];
    int error = ReadBytes(file, b, 4);
    *value = error ? 0 : LoadLE32(b);
    return error;
}

int ReadBE32(VfsFile *file, uint32_t *value)
{
    uint8_t b[4];
    int error = ReadBytes(file, b, 4);
    *value = error ? 0 : LoadBE32(b);
    return error;
}

// ---- Seeking, writing, state ------------------------------------------------------------------

int64_t VfsSeek(VfsFile *file, int64_t offset, int mode)
{
    // The range check relies on VFS_SEEK_CURRENT being the lowest mode and VFS_SEEK_END the
    // highest.
    if (mode < VFS_SEEK_CURRENT || mode > VFS_SEEK_END) return -1;
    if (file->adapter) return AdapterSeek(file, offset, mode);
    if (file->memory) {
        int64_t old = file->position;
        int64_t base = mode == VFS_SEEK_CURRENT ? old : mode == VFS_SEEK_END ? file->memory->length : 0;
        int64_t target;
        // An overflowing sum is pinned to the side it ran off, and the clamp below brings it into
        // the file.
        if (__builtin_add_overflow(base, offset, &target)) target = offset < 0 ? 0 : INT64_MAX;
        // The position never passes the length, so MemoryWrite cannot leave a gap of unset bytes.
        // With length 100 and position 90, a step of 50 ends at 100 and returns 90.
        file->position = std::clamp<int64_t>(target, 0, file->memory->length);
        return old;
    }
    return NativeSeek(file, offset, mode);
}

size_t VfsWrite(VfsFile *file, const void *buffer, size_t count)
{
    if (file->adapter) return AdapterWrite(file, buffer, count);
    if (file->memory) return MemoryWrite(file, buffer, count);
    return NativeWrite(file, static_cast<const uint8_t *>(buffer), count);
}

size_t VfsWriteUnbuffered(VfsFile *file, const void *buffer, size_t count)
{
    if (file->adapter || file->memory) return VfsWrite(file, buffer, count);
    // Both sides of the buffer are emptied before it is bypassed, so the block lands at the
    // caller's position and behind earlier writes.
    DropReadAhead(file);
    if (!FlushWrites(file)) return 0;
    return NativeDirectWrite(file, buffer, count);
}

// The terminator is not written, so an empty text writes nothing.
size_t VfsWriteString(VfsFile *file, const char *text)
{
    return VfsWrite(file, text, std::strlen(text));
}

int VfsWriteChar(VfsFile *file, int byte)
{
    if (file->adapter) return file->adapter->file->FPutC(file->handle, byte & 0xFF) ? 1 : 0;
    uint8_t value = static_cast<uint8_t>(byte);
    // The short way needs an existing buffer with room and no read-ahead in it. Otherwise VfsWrite
    // allocates, drops or flushes as required.
    if (!file->memory && file->readEnd == 0 && file->buffer && file->writeCount < file->bufferSize) {
        file->buffer[file->writeCount++] = value;
        return 1;
    }
    return VfsWrite(file, &value, 1) == 1 ? 1 : 0;
}

namespace
{

// Stops at the first byte that is refused; those before it stay written, so a failed number may be
// there in part.
int WriteBytes(VfsFile *file, const uint8_t *bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (!VfsWriteChar(file, bytes[i])) return 0;
    }
    return 1;
}

} // namespace

int WriteLE16(VfsFile *file, uint32_t value)
{
    uint8_t b[2];
    // Only the low 16 bits are kept: 0x12345 is written as the bytes 45 23.
    StoreLE16(b, static_cast<uint16_t>(value));
    return WriteBytes(file, b, 2);
}

int WriteBE16(VfsFile *file, uint32_t value)
{
    uint8_t b[2];
    // The same value 0x12345 gives the bytes 23 45 here, high byte first.
    StoreBE16(b, static_cast<uint16_t>(value));
    return WriteBytes(file, b, 2);
}

int WriteLE32(VfsFile *file, uint32_t value)
{
    uint8_t b[4];
    StoreLE32(b, value);
    return WriteBytes(file, b, 4);
}

int WriteBE32(VfsFile *file, uint32_t value)
{
    uint8_t b[4];
    StoreBE32(b, value);
    return WriteBytes(file, b, 4);
}

int VfsFlush(VfsFile *file)
{
    if (file->adapter) return file->adapter->file->FFlush(file->handle);
    if (file->memory) return 1;
    // The platform flush runs even if the buffered bytes did not all go out; either failure gives
    // 0.
    int ok = FlushWrites(file) ? 1 : 0;
    if (!OsFlushFile(Native(file))) ok = 0;
    return ok;
}

int VfsEof(VfsFile *file)
{
    if (file->adapter) return file->adapter->file->FEof(file->handle) ? 1 : 0;
    if (file->memory) return file->position >= file->memory->length ? 1 : 0;
    // The platform may already stand at the end while read-ahead bytes wait in the buffer, so
    // these are checked first.
    if (file->readPos < file->readEnd) return 0;
    FlushWrites(file);
    return OsEof(Native(file));
}
