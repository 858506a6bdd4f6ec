// The font directory: the faces of the font path's folders and of the system's fonts, with
// the readers of sfnt name tables, collections, ".dfont" walks and Amiga contents files,
// each bounded by the file it reads.
#include "text/font/font_directory.h"

#include "common/byte_order.h"
#include "common/error_codes.h"
#include "common/memory.h"
#include "common/text_encoding.h"
#include "kernel/vfs/vfs.h"
#include "platform/files.h"
#include "platform/fonts.h"
#include "text/font/font_engine.h"
#include "text/font/font_styles.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace
{

// Upper bound on the faces taken from one collection. It sizes the offset buffer in FindFaces, so
// a file claiming 2000 members yields its first 1024.
constexpr int kMaxFacesPerFile = 1024;

FontDirEntry *First = nullptr;
// Points at the link that the next entry goes into: First itself while the list is empty, then the
// last entry's next. Appending therefore needs no special case, but Tail must be reset whenever
// the list is freed.
FontDirEntry **Tail = &First;
std::unordered_set<std::string> FullNames; // lower-cased, for the uniqueness rule

// The names read from each file, kept across rebuilds while its size and time stay.
struct FileFaces {
    int64_t size = -1;
    int64_t mtime = 0;
    // Set once the face positions have been looked for, which tells a file with no faces from one
    // not examined yet.
    bool scanned = false;
    bool dfont = false;
    bool collection = false;
    std::vector<int64_t> bases;                   // where each face's sfnt header is
    std::vector<int64_t> lengths;                 // ".dfont" faces: their lengths
    std::unordered_map<int64_t, SfntNames> names; // by base; empty: no names
};
// Keyed by path. ScanFontFile holds a reference to one element while it works; an unordered_map
// keeps such references valid when other elements are added.
std::unordered_map<std::string, FileFaces> NameCache;

std::string Lower(const char *text)
{
    std::string out(text);
    for (char &c : out)
        c = static_cast<char>(Latin1ToLower(static_cast<uint8_t>(c)));
    return out;
}

// Owns one open file for the length of a scan or an extraction. The destructor closes it, so the
// early returns of its users need no cleanup.
struct FileReader {
    VfsFile *file = nullptr;
    int64_t size = 0;
    ~FileReader()
    {
        if (file) VfsCloseFile(file);
    }
    bool Open(const char *path)
    {
        file = VfsOpenFile(path, VFS_READ, nullptr);
        if (file) size = VfsFileSize(file);
        return file && size > 0;
    }
};

// The FontByteReader over a FileReader. It gives all the bytes or fails, so callers never see a
// short read.
int ReadFileBytes(void *context, int64_t offset, void *buffer, size_t count)
{
    auto *reader = static_cast<FileReader *>(context);
    // The count is compared with what remains after the offset rather than adding the two, so a
    // huge offset cannot overflow the sum. With size 100 and offset 90, 10 bytes pass and 11 fail.
    if (offset < 0 || offset > reader->size || int64_t(count) > reader->size - offset) return 0;
    if (VfsSeek(reader->file, offset, VFS_SEEK_START) < 0) return 0;
    return VfsRead(reader->file, buffer, count) == count;
}

// Copies a name string with every zero byte dropped.
void CopyNameBytes(const uint8_t *bytes, size_t length, char *out, size_t size)
{
    // This turns two-byte big-endian names into single-byte text: 00 41 00 72 becomes "Ar".
    // Single-byte names pass unchanged, and one place in out is kept for the terminator.
    size_t n = 0;
    for (size_t i = 0; i < length && n + 1 < size; i++)
        if (bytes[i]) out[n++] = static_cast<char>(bytes[i]);
    out[n] = 0;
}

// Compares whole language ids, so an id that merely shares the low byte 09 with the listed ones
// does not match.
bool EnglishLanguage(uint16_t language)
{
    static const uint16_t english[] = {0x0409, 0x0809, 0x0C09, 0x1009, 0x1409, 0x1809, 0x1C09, 0x4009};
    return std::find(std::begin(english), std::end(english), language) != std::end(english);
}

// Appends one entry unless its full name, compared without case, is already listed. The first face
// to claim a name keeps it, so scan order decides between duplicates: "Foo Bold" shuts out a later
// "FOO bold".
void AddFontDirEntry(const char *family, const char *style, const char *path, int64_t offset, int64_t length,
                     int64_t collectionOffset, int faceIndex, int bitmapFont, const uint8_t *sizes,
                     int sizeCount)
{
    std::string full = family;
    if (*style) full += std::string(" ") + style;
    std::string key = Lower(full.c_str());
    if (FullNames.count(key)) return;
    const size_t fullLength = full.size() + 1, familyLength = std::strlen(family) + 1,
                 pathLength = std::strlen(path) + 1;
    // The entry, its three strings and its size list share one block, so a single MemFree releases
    // them all. For family "Foo" and style "Bold" the strings before the path take 9 and 4 bytes.
    const size_t bytes = sizeof(FontDirEntry) + fullLength + familyLength + pathLength + size_t(sizeCount);
    auto *entry = static_cast<FontDirEntry *>(MemAlloc(bytes, 1));
    // Thrown so that a failed MemAlloc takes the same way out as a failed container allocation:
    // ScanFontFolders catches both.
    if (!entry) throw std::bad_alloc();
    char *p = reinterpret_cast<char *>(entry + 1);
    entry->fullName = p;
    std::memcpy(p, full.c_str(), fullLength);
    entry->family = p += fullLength;
    std::memcpy(p, family, familyLength);
    entry->path = p += familyLength;
    std::memcpy(p, path, pathLength);
    // With no sizes this points just past the block, so sizeCount must be checked before reading
    // through it.
    entry->sizes = reinterpret_cast<uint8_t *>(p + pathLength);
    if (sizeCount) std::memcpy(entry->sizes, sizes, size_t(sizeCount));
    entry->sizeCount = sizeCount;
    FontStyleWeightSlant(style, &entry->weight, &entry->slant);
    entry->offset = offset;
    entry->length = length;
    entry->collectionOffset = collectionOffset;
    entry->faceIndex = faceIndex;
    entry->bitmapFont = bitmapFont;
    FullNames.insert(std::move(key));
    *Tail = entry;
    Tail = &entry->next;
}

// Lists a face under its full name and, for a regular style with flag 0, under the bare family
// name too. "Foo Regular" can then also be found as "Foo", unless an earlier face took that name.
void AddFace(const SfntNames &names, const char *path, int64_t offset, int64_t length,
             int64_t collectionOffset, int faceIndex, int flag)
{
    AddFontDirEntry(names.family, names.style, path, offset, length, collectionOffset, faceIndex, 0, nullptr,
                    0);
    if (IsRegularStyleName(names.style) && flag == 0)
        AddFontDirEntry(names.family, "", path, offset, length, collectionOffset, faceIndex, 0, nullptr, 0);
}

// Returns the cache record of a path, emptied first if the file's size or time differs from the
// remembered ones. A new record has size -1, which no real file matches, so it takes the same
// path.
FileFaces &CachedFile(const char *path, const struct stat &info)
{
    FileFaces &file = NameCache[path];
    // Whole seconds and nanoseconds are joined into one number, so two writes within a second can
    // still be told apart: 5 s and 7 ns give 5000000007.
    const int64_t mtime = int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    if (file.size != int64_t(info.st_size) || file.mtime != mtime) {
        file = FileFaces{};
        file.size = int64_t(info.st_size);
        file.mtime = mtime;
    }
    return file;
}

// Where the faces of a file start: a collection's members, a ".dfont" walk, or the file.
void FindFaces(FileFaces &file, FileReader &reader, const char *name)
{
    // The name decides here, before any tag is read. At most 64 entries of the walk are kept, and
    // they need not be fonts: ReadSfntNames turns down those without a known sfnt header.
    if (Latin1EndsWithNoCase(name, ".dfont")) {
        file.dfont = true;
        int64_t offsets[64], lengths[64];
        const int count = ReadDfontFaces(ReadFileBytes, &reader, reader.size, offsets, lengths, 64);
        file.bases.assign(offsets, offsets + count);
        file.lengths.assign(lengths, lengths + count);
        return;
    }
    // Collections are told by their tag, whatever their name.
    std::vector<int64_t> offsets(kMaxFacesPerFile);
    const int count =
        ReadCollectionOffsets(ReadFileBytes, &reader, reader.size, offsets.data(), kMaxFacesPerFile);
    if (count >= 0) {
        file.collection = true;
        file.bases.assign(offsets.begin(), offsets.begin() + count);
    } else {
        // A damaged collection lands here as well. Its "ttcf" tag is not a version ReadSfntNames
        // accepts, so it ends up with no names and is not listed.
        file.bases.assign(1, 0);
    }
}

// Adds the faces of one font file: the whole file, or one face of a collection or ".dfont"
// (faceIndex >= 0), or all of them (faceIndex -1). Names come from the cache while the file
// is unchanged; the file is opened only for what the cache lacks.
void ScanFontFile(const char *path, const char *name, int faceIndex, int flag)
{
    struct stat info {
    };
    // stat follows symbolic links, so a link to a font file counts, while a folder named like a
    // font does not.
    if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return;
    FileReader reader;
    if (Latin1EndsWithNoCase(name, ".font")) {
        if (!reader.Open(path)) return;
        uint8_t sizes[256];
        int count = 0, bitmap = 0;
        if (!ReadAmigaFontSizes(ReadFileBytes, &reader, reader.size, sizes, &count, &bitmap)) return;
        // The family is the file name without its five-character ".font" ending: "ruby.font" gives
        // "ruby". These files bypass the name cache and are read again at each rebuild.
        std::string family(name, std::strlen(name) - 5);
        AddFontDirEntry(family.c_str(), "", path, 0, 0, 0, 0, bitmap, sizes, count);
        return;
    }
    FileFaces &file = CachedFile(path, info);
    // Opens the file at most once per call, and only when a step needs bytes. A file whose faces
    // and names are all cached is never opened.
    auto open = [&]() { return reader.file || reader.Open(path); };
    if (!file.scanned) {
        file.scanned = true;
        if (!open()) return;
        FindFaces(file, reader, name);
    }
    for (size_t i = 0; i < file.bases.size(); i++) {
        if (faceIndex >= 0 && size_t(faceIndex) != i) continue;
        const int64_t base = file.bases[i];
        auto found = file.names.find(base);
        if (found == file.names.end()) {
            SfntNames names{};
            // Collection members give table offsets from the file's start, ".dfont" faces from
            // their own data. For a plain file both are 0.
            const int64_t tableBase = file.collection ? 0 : base;
            if (!open() || !ReadSfntNames(ReadFileBytes, &reader, reader.size, base, tableBase, &names))
                names = SfntNames{};
            found = file.names.emplace(base, names).first;
        }
        const SfntNames &names = found->second;
        if (!names.family[0] && !names.style[0]) continue;
        if (file.dfont)
            AddFace(names, path, base, file.lengths[i], 0, 0, flag);
        else if (file.collection)
            AddFace(names, path, 0, 0, base, static_cast<int>(i), flag);
        else
            AddFace(names, path, 0, 0, 0, 0, flag);
    }
}

void ScanFolder(const char *folder, int flag)
{
    DIR *dir = opendir(folder);
    if (!dir) return;
    // All names are gathered and the folder is closed before any font file is opened, which also
    // allows the sort.
    std::vector<std::string> names;
    while (dirent *entry = readdir(dir))
        names.emplace_back(entry->d_name);
    closedir(dir);
    // Folder order is the file system's; sorted, two runs build the same directory.
    std::sort(names.begin(), names.end());
    static const char *const kinds[] = {".font", ".ttf", ".otf", ".ttc", ".dfont"};
    for (const std::string &name : names) {
        if (name.size() < 6) continue;
        // The ending only selects candidates; a collection named ".ttf" is still recognised by its
        // tag in FindFaces.
        if (std::none_of(std::begin(kinds), std::end(kinds),
                         [&](const char *kind) { return Latin1EndsWithNoCase(name.c_str(), kind); }))
            continue;
        const std::string path = std::string(folder) + "/" + name;
        ScanFontFile(path.c_str(), name.c_str(), -1, flag);
    }
}

struct SystemScan {
    int flag;
};

// The system may report one file several times, once per face. The name cache then saves reading
// it again, and faceIndex limits each call to the face reported.
void VisitSystemFace(const char *path, int faceIndex, void *context)
{
    const char *name = std::strrchr(path, '/');
    ScanFontFile(path, name ? name + 1 : path, faceIndex, static_cast<SystemScan *>(context)->flag);
}

bool Matches(const FontDirEntry *entry, const char *name, int weight, int slant, int plainFilesOnly)
{
    if (entry->bitmapFont) return false;
    // All three fields are needed: the first member of a collection has faceIndex 0 and is known
    // only by its collectionOffset.
    if (plainFilesOnly && (entry->offset || entry->collectionOffset || entry->faceIndex)) return false;
    // With weight -1 the slant is ignored, since the full name already carries the style.
    if (weight == -1) return Latin1CompareNoCase(entry->fullName, name) == 0;
    return Latin1CompareNoCase(entry->family, name) == 0 && entry->weight == weight && entry->slant == slant;
}

} // namespace

int ReadSfntNames(FontByteReader read, void *context, int64_t fileSize, int64_t base, int64_t tableBase,
                  SfntNames *names)
{
    *names = SfntNames{};
    uint8_t header[6];
    if (base < 0 || !read(context, base, header, 6)) return 0;
    const uint32_t version = LoadBE32(header);
    // Accepts TrueType outlines (version 1.0 or "true") and CFF outlines ("OTTO"); anything else,
    // such as a non-font entry of a ".dfont" walk, has no names.
    if (version != 0x00010000 && std::memcmp(header, "OTTO", 4) != 0 && std::memcmp(header, "true", 4) != 0)
        return 0;
    const int tables = LoadBE16(header + 4);
    int64_t table = -1;
    for (int t = 0; t < tables; t++) {
        uint8_t record[16];
        // Table records are 16 bytes each and follow the 12-byte header, so record 2 is at base +
        // 44. The tag comes first and the table's offset is at byte 8.
        if (!read(context, base + 12 + int64_t(t) * 16, record, 16)) return 0;
        if (Latin1CompareNoCaseN(reinterpret_cast<const char *>(record), "name", 4) == 0) {
            table = tableBase + LoadBE32(record + 8);
            break;
        }
    }
    uint8_t head[6];
    if (table < 0 || table >= fileSize || !read(context, table, head, 6)) return 0;
    const int count = LoadBE16(head + 2);
    const int64_t strings = table + LoadBE16(head + 4);
    // Stops as soon as both names are filled. Until then a later acceptable record with the same
    // id replaces the earlier one.
    for (int i = 0; i < count && !(names->family[0] && names->style[0]); i++) {
        uint8_t record[12];
        if (!read(context, table + 6 + int64_t(i) * 12, record, 12)) break;
        const uint16_t platform = LoadBE16(record), encoding = LoadBE16(record + 2),
                       language = LoadBE16(record + 4), id = LoadBE16(record + 6),
                       length = LoadBE16(record + 8), offset = LoadBE16(record + 10);
        // Macintosh records (platform 1) count only in the Roman encoding, and Windows records
        // (platform 3) only in English.
        if ((id != 1 && id != 2) || (platform == 1 && encoding != 0)) continue;
        if (platform == 3 && !EnglishLanguage(language)) continue;
        // Keeps the string within text and, with its terminator, within the name fields. One
        // overlong name rejects the whole face, and ScanFontFile then clears whatever was already
        // filled.
        if (length >= 512) return 0;
        uint8_t text[512];
        if (!read(context, strings + offset, text, length)) continue;
        CopyNameBytes(text, length, id == 1 ? names->family : names->style, sizeof names->family);
    }
    return names->family[0] || names->style[0] ? 1 : 0;
}

int ReadCollectionOffsets(FontByteReader read, void *context, int64_t fileSize, int64_t *offsets,
                          int maxFaces)
{
    uint8_t header[12];
    if (!read(context, 0, header, 12) || std::memcmp(header, "ttcf", 4) != 0) return -1;
    const uint32_t count = LoadBE32(header + 8);
    // The offset array must fit in the file. Dividing the space avoids overflow from multiplying
    // the count: a 100-byte file has room for (100 - 12) / 4 = 22 offsets.
    if (count > uint64_t(fileSize - 12) / 4) return -1;
    const int n = static_cast<int>(std::min<uint32_t>(count, uint32_t(maxFaces)));
    for (int i = 0; i < n; i++) {
        uint8_t word[4];
        if (!read(context, 12 + int64_t(i) * 4, word, 4)) return -1;
        offsets[i] = LoadBE32(word);
        // One offset past the end condemns the whole collection, not just that member.
        if (offsets[i] >= fileSize) return -1;
    }
    return n;
}

int ReadDfontFaces(FontByteReader read, void *context, int64_t fileSize, int64_t *offsets, int64_t *lengths,
                   int maxFaces)
{
    int n = 0;
    // Each entry is a 4-byte big-endian length followed by its data. A length of 1000 at 256 puts
    // the data at 260 and the next entry at 1260. Lengths of 0 end the walk, so the position
    // always advances.
    for (int64_t at = 256; at + 4 <= fileSize && n < maxFaces;) {
        uint8_t word[4];
        if (!read(context, at, word, 4)) break;
        const int64_t length = static_cast<int32_t>(LoadBE32(word));
        // A length that is negative or reaches past the file ends the walk.
        if (length <= 0 || length > fileSize - at - 4) break;
        offsets[n] = at + 4;
        lengths[n] = length;
        n++;
        at += 4 + length;
    }
    return n;
}

int ReadAmigaFontSizes(FontByteReader read, void *context, int64_t fileSize, uint8_t *sizes, int *count,
                       int *bitmapFont)
{
    *count = 0;
    *bitmapFont = 0;
    uint8_t header[4];
    if (!read(context, 0, header, 4)) return 0;
    const uint16_t id = LoadBE16(header);
    // Accepted without heights and with bitmapFont left 0, so FindFontFile can match this entry,
    // unlike those of the other two ids.
    if (id == 0x0F03) return 1;
    if (id != 0x0F00 && id != 0x0F02) return 0;
    *bitmapFont = 1;
    // The stated count is cut to the 260-byte entries that fit after the 4-byte header: a file of
    // 1304 bytes holds 5, whatever it claims.
    const int64_t entries = std::min<int64_t>(LoadBE16(header + 2), (fileSize - 4) / 260);
    for (int64_t i = 0; i < entries; i++) {
        uint8_t height[2];
        if (!read(context, 4 + i * 260 + 256, height, 2)) break;
        // The height is a big-endian word at byte 256 of the entry, and its low byte is kept.
        // Heights 8, 11, 8 give the list 8, 11.
        const uint8_t value = height[1];
        if (std::find(sizes, sizes + *count, value) == sizes + *count && *count < 256)
            sizes[(*count)++] = value;
    }
    return 1;
}

int ScanFontFolders(int flag)
{
    // An existing list is kept as it is, whatever the flag; call FreeFontDirectory first to see
    // changed folders or fonts.
    if (First) return 0;
    try {
        // Font path folders are scanned before the system's fonts, so their faces win when full
        // names clash.
        ForEachFontPath(
            [](const char *folder, void *context) { ScanFolder(folder, *static_cast<int *>(context)); },
            &flag);
        SystemScan scan{flag};
        if (int code = OsListSystemFonts(VisitSystemFace, &scan)) return code;
    } catch (const std::bad_alloc &) {
        // Drops the half-built list; otherwise the next call would find First set and take it for
        // complete.
        FreeFontDirectory();
        return ERR_MEM;
    }
    return 0;
}

// Frees the entries but keeps the name cache, so a rebuild stays cheap. Pointers obtained from
// FirstFontDirEntry are invalid afterwards.
void FreeFontDirectory()
{
    while (First) {
        FontDirEntry *next = First->next;
        MemFree(First);
        First = next;
    }
    Tail = &First;
    // Names left here would make the next scan reject every face as a duplicate.
    FullNames.clear();
}

// Leaves the directory usable, since its entries hold their own copies of the names.
void FreeFontNameCache()
{
    NameCache.clear();
}

const FontDirEntry *FirstFontDirEntry()
{
    return First;
}

// Returns the first match in directory order, copied into out so that it outlives the directory. A
// null name or a failed scan counts as not found.
int FindFontFile(const char *name, int weight, int slant, int plainFilesOnly, FontFileLocation *out)
{
    if (!name || ScanFontFolders(0)) return 0;
    for (const FontDirEntry *entry = First; entry; entry = entry->next) {
        if (!Matches(entry, name, weight, slant, plainFilesOnly)) continue;
        *out = FontFileLocation{};
        // A path that does not fit is passed over rather than cut, and the search goes on to later
        // matches.
        if (std::strlen(entry->path) >= sizeof out->path) continue;
        std::memcpy(out->path, entry->path, std::strlen(entry->path) + 1);
        out->offset = entry->offset;
        out->length = entry->length;
        out->faceIndex = entry->faceIndex;
        out->inContainer = entry->offset || entry->collectionOffset || entry->faceIndex;
        out->collectionOffset = entry->collectionOffset;
        return 1;
    }
    return 0;
}

// Copies the header and table records, then each table, giving the tables new positions. The
// source ranges are all checked before target is opened, so a bad directory leaves target
// untouched.
int64_t ExtractCollectionFace(const char *path, int64_t directoryOffset, const char *target)
{
    FileReader reader;
    if (!reader.Open(path)) return 0;
    uint8_t head[12];
    if (!ReadFileBytes(&reader, directoryOffset, head, sizeof head)) return 0;
    const size_t tables = LoadBE16(head + 4);
    if (tables == 0) return 0;
    std::vector<uint8_t> records(tables * 16);
    if (!ReadFileBytes(&reader, directoryOffset + 12, records.data(), records.size())) return 0;
    // The tables follow the directory, each on a 4-byte boundary; offsets become the new file's.
    struct Table {
        int64_t offset;
        uint32_t length;
    };
    std::vector<Table> sources(tables);
    // The new position of the next table. With two tables the first starts at 12 + 32 = 44; if it
    // is 10 bytes long, it takes 12 with padding and the second starts at 56.
    uint64_t at = sizeof head + records.size();
    for (size_t i = 0; i < tables; i++) {
        uint8_t *record = &records[i * 16];
        sources[i] = {LoadBE32(record + 8), LoadBE32(record + 12)};
        // Both values come from 32-bit fields and are added in 64 bits, so the sum cannot wrap.
        // The second test keeps the new position within its 32-bit field.
        if (sources[i].offset + sources[i].length > reader.size || at > UINT32_MAX) return 0;
        StoreBE32(record + 8, static_cast<uint32_t>(at));
        at += (uint64_t{sources[i].length} + 3) & ~uint64_t{3};
    }
    FILE *out = OsFOpen(target, "wb", 1);
    if (!out) return 0;
    bool ok = std::fwrite(head, 1, sizeof head, out) == sizeof head &&
              std::fwrite(records.data(), 1, records.size(), out) == records.size();
    std::vector<uint8_t> chunk(65536);
    for (size_t i = 0; ok && i < tables; i++) {
        int64_t offset = sources[i].offset;
        uint32_t left = sources[i].length;
        while (ok && left) {
            // Tables are copied through a 64 KiB buffer, so memory use does not grow with them:
            // 150000 bytes go as 65536, 65536 and 18928.
            const size_t count = std::min<size_t>(left, chunk.size());
            ok = ReadFileBytes(&reader, offset, chunk.data(), count) &&
                 std::fwrite(chunk.data(), 1, count, out) == count;
            offset += int64_t(count), left -= uint32_t(count);
        }
        const uint8_t zeros[3] = {};
        // Must round as the position sum above does, or the stored offsets would miss their
        // tables. The outer remainder makes the padding 0 for lengths already a multiple of 4.
        const size_t pad = (4 - sources[i].length % 4) % 4;
        ok = ok && std::fwrite(zeros, 1, pad, out) == pad;
    }
    // fclose comes first so the file is closed even after a failed write, and because buffered
    // data may fail only then. On success the position sum equals the bytes written.
    return std::fclose(out) == 0 && ok ? static_cast<int64_t>(at) : 0;
}
