// Virtual names of the file layer: ":::chunk" names of byte ranges and string files, the
// registry of memory-file descriptors the runtime issued, and the list of string files.
#include "kernel/vfs/vfs_internal.h"

#include "common/bounded_strings.h"
#include "common/memory.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace
{

// Turns byte ranges, string files and memory blocks into names that can travel as ordinary path
// strings, and turns those names back. Chunk names carry their data in the text: MakeChunkName
// writes it, SplitChunkName takes it apart, and the other parsers build on that. Memory names
// carry nothing usable; the descriptor's own address is the key into a registry. String files live
// in a linked list searched by reference number, and a chunk name with an S points into it.
// Registry and list each have their own mutex. A listed record is counted by AcquireStringFile and
// ReleaseStringFile, which decides when VfsFreeStringFile may really destroy it.
const char kChunkPrefix[] = ":::chunk";
const char kMemoryMagic[] = ":::memory";
constexpr size_t kChunkPrefixLength = sizeof kChunkPrefix - 1;

// Reads an unsigned decimal number of at most INT64_MAX; p is left behind it.
bool ReadNumber(const char *&p, int64_t *value)
{
    const char *start = p;
    uint64_t v = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + static_cast<uint64_t>(*p - '0');
        if (v > static_cast<uint64_t>(INT64_MAX)) return false;
        ++p;
    }
    // At least one digit is required, so an empty field such as the offset in ":::chunk:5" fails.
    if (p == start) return false;
    *value = static_cast<int64_t>(v);
    return true;
}

// A string of `length` bytes into a terminated buffer; false when it does not fit.
bool CopyPart(char *buffer, size_t size, const char *text, size_t length)
{
    // Equality is refused too, because the terminator needs a byte of its own.
    if (length >= size) return false;
    std::memcpy(buffer, text, length);
    buffer[length] = 0;
    return true;
}

struct MemoryEntry {
    const void *address;
    uint64_t size;
};
// Guards both the registry and the serial counter below.
std::mutex gMemoryMutex;
std::unordered_map<const MemoryFileDescriptor *, MemoryEntry> gMemoryFiles;
uint32_t gMemorySerial;

// Guards the list and the openCount, orphaned and data changes made when records are acquired,
// released or freed. Functions ending in Locked expect the caller to hold it; it is not recursive,
// so they must not take it themselves.
std::mutex gStringMutex;
VirtualStringFile *gStringFiles;

VirtualStringFile *FindLocked(int32_t reference)
{
    for (VirtualStringFile *record = gStringFiles; record; record = record->next) {
        if (record->selfReference == reference) return record;
    }
    return nullptr;
}

void UnlinkLocked(VirtualStringFile *record)
{
    // Walking the links rather than the records lets the head be removed like any other entry. A
    // record that was never added is not found, and nothing changes.
    for (VirtualStringFile **link = &gStringFiles; *link; link = &(*link)->next) {
        if (*link == record) {
            *link = record->next;
            record->next = nullptr;
            return;
        }
    }
}

void DestroyRecord(VirtualStringFile *record)
{
    // Only a writable record owns its bytes; a read-only one points at the script's string.
    if (record->writable) MemFree(record->data);
    // The name lies in the same block as the record, so this releases both.
    MemFree(record);
}

} // namespace

int IsChunkName(const char *name)
{
    return name && std::strncmp(name, kChunkPrefix, kChunkPrefixLength) == 0 ? 1 : 0;
}

// Splits without copying: embedded and container point into name, which must outlive parts, and
// embedded ends by its length, not by a NUL. ":::chunk100:50*a.png?b.exe" gives offset 100, size
// 50, embedded "a.png" with length 5 and container "b.exe". On failure parts may be half filled.
int SplitChunkName(const char *name, VfsNameParts *parts)
{
    if (!IsChunkName(name)) return 0;
    *parts = VfsNameParts{};
    const char *p = name + kChunkPrefixLength;
    if (*p == 'S') {
        parts->isString = 1;
        ++p;
        bool negative = *p == '-';
        if (negative) ++p;
        int64_t reference = 0;
        if (!ReadNumber(p, &reference) || reference > INT32_MAX) return 0;
        parts->reference = static_cast<int32_t>(negative ? -reference : reference);
    } else if (!ReadNumber(p, &parts->offset)) {
        return 0;
    }
    // The tests run left to right and stop at the first mismatch, so a name that ends early is not
    // read past its NUL.
    if (*p++ != ':' || !ReadNumber(p, &parts->size) || *p++ != '*') return 0;
    // Keeps offset + size within int64_t, so later code can compute the end of the range.
    if (!parts->isString && parts->size > INT64_MAX - parts->offset) return 0;
    // The first question mark separates the two names, so the embedded name cannot contain one
    // while the container can.
    const char *query = std::strchr(p, '?');
    if (!query) return 0;
    parts->embedded = p;
    parts->embeddedLength = static_cast<size_t>(query - p);
    parts->container = query + 1;
    return 1;
}

// An offset of -1 selects the string file form, with base as the reference: base 7 and length 20
// start ":::chunkS7:20". Otherwise base is added to the offset, so a range at 100 inside data that
// begins at 1000 is named ":::chunk1100". On 0 the buffer may hold a partial name.
int MakeChunkName(const char *embedded, char *buffer, size_t size, int64_t offset, int64_t length,
                  int64_t base, const char *container)
{
    if (size == 0) return 0;
    int written;
    if (offset == -1) {
        written = std::snprintf(buffer, size, ":::chunkS%" PRId64 ":%" PRId64, base, length);
    } else {
        int64_t start;
        if (__builtin_add_overflow(offset, base, &start)) return 0;
        written = std::snprintf(buffer, size, ":::chunk%" PRId64 ":%" PRId64, start, length);
    }
    // snprintf returns the length it wanted to write, so a value of size or more means the text
    // was cut.
    if (written < 0 || static_cast<size_t>(written) >= size) return 0;
    return StrAppend(buffer, size, "*") && StrAppend(buffer, size, embedded ? embedded : "") &&
                   StrAppend(buffer, size, "?") && StrAppend(buffer, size, container ? container : "")
               ? 1
               : 0;
}

// Each output is optional and skipped when null, but a buffer that is too small fails the whole
// call, possibly after earlier outputs were written. For a string file the size comes from the
// live record, not from the number in the name, and the container is empty.
int ParseChunkName(const char *name, int64_t *offset, int64_t *size, char *embedded, size_t embeddedSize,
                   char *container, size_t containerSize, char *extension, size_t extensionSize,
                   VirtualStringFile **record)
{
    VfsNameParts parts;
    if (!SplitChunkName(name, &parts)) return 0;
    if (embedded && !CopyPart(embedded, embeddedSize, parts.embedded, parts.embeddedLength)) return 0;
    if (container && !StrCopy(container, containerSize, parts.isString ? "" : parts.container)) return 0;
    if (extension) {
        // Scanned backwards from the second-to-last character, so a trailing dot alone is no extension.
        const char *dot = nullptr;
        // Counting i down to 2 and looking at i - 2 keeps the unsigned index from wrapping on
        // names of zero or one character. For "a.png" the dot is found at index 1 and the
        // extension is ".png", dot included.
        for (size_t i = parts.embeddedLength; i >= 2; --i) {
            if (parts.embedded[i - 2] == '.') {
                dot = parts.embedded + i - 2;
                break;
            }
        }
        size_t length = dot ? static_cast<size_t>(parts.embedded + parts.embeddedLength - dot) : 0;
        if (!CopyPart(extension, extensionSize, dot ? dot : "", length)) return 0;
    }
    VirtualStringFile *found = nullptr;
    int64_t length = parts.size;
    // Only the record and its length need it defined: the names in a string file's name stay
    // readable after it went, for the message that names it.
    if (parts.isString && (record || size)) {
        std::lock_guard<std::mutex> lock(gStringMutex);
        found = FindLocked(parts.reference);
        if (!found || found->orphaned) return 0;
        length = found->length;
    }
    // The record is handed out without raising openCount; AcquireStringFile is the call that holds
    // on to one.
    if (record) *record = found;
    if (offset) *offset = parts.isString ? 0 : parts.offset;
    if (size) *size = length;
    return 1;
}

// Accepts only byte ranges of a container. String file names are refused, so the list and its lock
// are not needed here.
int ParseChunkRange(const char *name, uint64_t *offset, uint64_t *size, char *container, size_t containerSize)
{
    VfsNameParts parts;
    if (!SplitChunkName(name, &parts) || parts.isString) return 0;
    if (container && !StrCopy(container, containerSize, parts.container)) return 0;
    if (offset) *offset = static_cast<uint64_t>(parts.offset);
    if (size) *size = static_cast<uint64_t>(parts.size);
    return 1;
}

// The result points into path or, for a chunk name, into a buffer of the calling thread that the
// next such call overwrites.
const char *GetDisplayFilePart(const char *path)
{
    thread_local char embedded[VFS_PATH_SIZE];
    const char *text = path;
    if (IsChunkName(path) &&
        ParseChunkName(path, nullptr, nullptr, embedded, sizeof embedded, nullptr, 0, nullptr, 0, nullptr))
        text = embedded;
    size_t length = std::strlen(text);
    if (length <= 1) return text;
    // A path ending in a separator has no file part, so the result is the empty string at its
    // terminator.
    if (text[length - 1] == '/' || text[length - 1] == '\\') return text + length;
    const char *part = nullptr;
    for (const char *p = text; *p; ++p) {
        if (*p == '/' || *p == '\\') part = p + 1;
    }
    if (part) return part;
    // Reached only without a slash or backslash: "Work:file" then yields "file".
    const char *colon = std::strchr(text, ':');
    return colon ? colon + 1 : text;
}

// ---- Memory files ---------------------------------------------------------------------------

MemoryFileDescriptor *MakeMemoryFileName(MemoryFileDescriptor *descriptor, const void *address, uint64_t size)
{
    std::memcpy(descriptor->magic, kMemoryMagic, sizeof kMemoryMagic);
    descriptor->unused[0] = descriptor->unused[1] = 0;
    descriptor->address = address;
    descriptor->size = size;
    // The descriptor's address becomes the key, so it must stay in place until
    // ReleaseMemoryFileName; a copy of its bytes elsewhere is not recognised. Naming the same
    // descriptor again replaces its entry and gives it a new serial.
    std::lock_guard<std::mutex> lock(gMemoryMutex);
    descriptor->serial = ++gMemorySerial;
    gMemoryFiles[descriptor] = MemoryEntry{address, size};
    return descriptor;
}

void ReleaseMemoryFileName(MemoryFileDescriptor *descriptor)
{
    std::lock_guard<std::mutex> lock(gMemoryMutex);
    gMemoryFiles.erase(descriptor);
}

int LookupMemoryFile(const char *name, const void **address, uint64_t *size)
{
    // Only the registry is believed: the bytes behind the name may be a script's text that
    // merely starts like a descriptor, and are never read as a pointer.
    std::lock_guard<std::mutex> lock(gMemoryMutex);
    auto found = gMemoryFiles.find(reinterpret_cast<const MemoryFileDescriptor *>(name));
    if (found == gMemoryFiles.end()) return 0;
    *address = found->second.address;
    *size = found->second.size;
    return 1;
}

// ---- String files -------------------------------------------------------------------------

VirtualStringFile *VfsNewStringFile(const char *name, const void *bytes, int64_t length, int writable)
{
    if (length < 0 || (length > 0 && !bytes)) return nullptr;
    if (!name) name = "";
    size_t nameLength = std::strlen(name);
    // One block holds the record followed by its name and NUL.
    auto *record = static_cast<VirtualStringFile *>(MemAlloc(sizeof(VirtualStringFile) + nameLength + 1, 1));
    if (!record) return nullptr;
    record->name = reinterpret_cast<char *>(record + 1);
    std::memcpy(record->name, name, nameLength + 1);
    record->stringReference = -1;
    record->selfReference = -1;
    record->length = length;
    if (writable) {
        record->writable = 1;
        // An empty writable file starts with 65536 bytes of capacity while its length stays 0.
        record->capacity = length > 0 ? length : 65536;
        record->data = static_cast<uint8_t *>(MemAlloc(static_cast<size_t>(record->capacity), 0));
        if (!record->data) {
            MemFree(record);
            return nullptr;
        }
        if (length > 0) std::memcpy(record->data, bytes, static_cast<size_t>(length));
    } else {
        record->data = static_cast<uint8_t *>(const_cast<void *>(bytes));
        record->capacity = length;
    }
    return record;
}

int VfsAddStringFile(VirtualStringFile *record, int32_t reference)
{
    std::lock_guard<std::mutex> lock(gStringMutex);
    // References are unique in the list, since FindLocked would only reach the first of two. On 0
    // the record is untouched and still belongs to the caller.
    if (FindLocked(reference)) return 0;
    record->selfReference = reference;
    record->next = nullptr;
    VirtualStringFile **link = &gStringFiles;
    while (*link)
        link = &(*link)->next;
    *link = record;
    return 1;
}

VirtualStringFile *VfsFindStringFile(int32_t reference)
{
    std::lock_guard<std::mutex> lock(gStringMutex);
    return FindLocked(reference);
}

int IsVirtualStringFile(const void *pointer)
{
    std::lock_guard<std::mutex> lock(gStringMutex);
    for (VirtualStringFile *record = gStringFiles; record; record = record->next) {
        // Only addresses are compared, so pointer may be anything and is not dereferenced.
        if (record == pointer) return 1;
    }
    return 0;
}

void VfsFreeStringFile(VirtualStringFile *record)
{
    if (!record) return;
    std::lock_guard<std::mutex> lock(gStringMutex);
    // Unlinking comes first, so that no new AcquireStringFile can find the record, even when open
    // handles delay its destruction.
    UnlinkLocked(record);
    if (record->openCount == 0) {
        DestroyRecord(record);
        return;
    }
    // Handles still read it: they see an empty file, never bytes that are gone.
    if (record->writable) MemFree(record->data);
    // Clearing data and writable also keeps the later DestroyRecord from freeing the bytes twice.
    record->data = nullptr;
    record->length = record->capacity = 0;
    record->writable = 0;
    record->orphaned = 1;
}

// Lookup and count happen under one lock, so the record cannot be freed in between. Each non-null
// result needs one ReleaseStringFile.
VirtualStringFile *AcquireStringFile(int32_t reference)
{
    std::lock_guard<std::mutex> lock(gStringMutex);
    VirtualStringFile *record = FindLocked(reference);
    if (record) record->openCount++;
    return record;
}

void ReleaseStringFile(VirtualStringFile *record)
{
    std::lock_guard<std::mutex> lock(gStringMutex);
    if (record->openCount > 0) record->openCount--;
    // The last release of an orphaned record destroys it, so the caller must not use the pointer
    // afterwards. A record still in the list survives a count of 0.
    if (record->openCount == 0 && record->orphaned) DestroyRecord(record);
}
