// Catalog files: the IFF "CTLG" form (ISO-8859-1 strings addressed by number) and the
// UTF-8 text form (one string per non-blank line), parsed from memory and looked up.
// Every offset and length of an IFF catalog is checked against the bytes really loaded.
#include "libs/catalog/catalog.h"

#include "common/bounded_strings.h"
#include "common/byte_order.h"
#include "common/memory.h"
#include "common/text_encoding.h"
#include "kernel/vfs/vfs.h"
#include "platform/environment.h"

#include <cstring>

namespace
{

constexpr size_t kPathSize = 1024;
// Room behind the loaded bytes: the end marker of IFF catalogs, the NUL of text ones.
constexpr size_t kRoom = 8;
// A FORM file of at most this many bytes is read as text.
constexpr size_t kMinIffSize = 100;

OsCatalog *NewCatalog(unsigned char *data, size_t size)
{
    auto *catalog = static_cast<OsCatalog *>(MemAlloc(sizeof(OsCatalog), 1));
    if (!catalog) return nullptr;
    catalog->data = data;
    catalog->size = size;
    return catalog;
}

// data holds size bytes and kRoom more; it is freed on failure.
OsCatalog *ParseIff(unsigned char *data, size_t size)
{
    // The end marker stops a walk that runs to the end of the data.
    std::memset(data + size, 0xFF, 4);
    std::memset(data + size + 4, 0, kRoom - 4);
    if (std::memcmp(data + 8, "CTLGFVER", 8) != 0) {
        MemFree(data);
        return nullptr;
    }
    for (size_t offset = 16; offset + 8 <= size; offset += 2) {
        if (std::memcmp(data + offset, "STRS", 4) != 0) continue;
        size_t length = LoadBE32(data + offset + 4);
        size_t start = offset + 8;
        OsCatalog *catalog = NewCatalog(data, size);
        if (!catalog) break;
        catalog->firstString = data + start;
        catalog->stringsEnd = data + (length < size - start ? start + length : size);
        return catalog;
    }
    MemFree(data);
    return nullptr;
}

// One pass over the text: unescapes into out and counts (and, with lines, records) the
// strings. out has room for the text and a NUL.
int32_t TextPass(const unsigned char *in, char *out, char **lines)
{
    size_t position = 0;
    size_t lineStart = 0;
    bool current = false;
    bool visible = false;
    int32_t count = 0;

    auto write = [&](unsigned char byte) {
        if (!current) {
            current = true;
            visible = false;
            lineStart = position;
        }
        if (byte != ' ' && byte != '\t' && byte != '\r' && byte != '\n') visible = true;
        out[position++] = static_cast<char>(byte);
    };
    auto endLine = [&]() {
        if (!current) return;
        current = false;
        if (!visible) {
            position = lineStart;
            return;
        }
        out[position++] = 0;
        if (lines) lines[count] = out + lineStart;
        ++count;
    };

    size_t i = 0;
    while (in[i]) {
        unsigned char c = in[i];
        if (c == '\r') {
            ++i;
        } else if (c == '\n') {
            endLine();
            ++i;
        } else if (c == ';') {
            // A comment runs to the end of the line; the text before it continues on the next.
            while (in[i] && in[i] != '\n')
                ++i;
            if (in[i]) ++i;
        } else if (c == '\\') {
            ++i;
            if (in[i] == '\r') ++i;
            if (in[i] == '\n') {
                ++i;
                continue;
            }
            unsigned char escaped = in[i];
            if (escaped) ++i;
            switch (escaped) {
            case 'n':
                write('\n');
                break;
            case 'r':
                write('\r');
                break;
            case 't':
                write('\t');
                break;
            case '\'':
            case ';':
            case '"':
                write(escaped);
                break;
            default:
                write('\\');
                break;
            }
        } else {
            write(c);
            ++i;
        }
    }
    endLine();
    return count;
}

// data holds size bytes and kRoom more; it is freed in every case.
OsCatalog *ParseText(unsigned char *data, size_t size)
{
    data[size] = 0;
    auto *out = static_cast<char *>(MemAlloc(size + 1, 0));
    if (!out) {
        MemFree(data);
        return nullptr;
    }
    int32_t count = TextPass(data, out, nullptr);
    char **lines =
        count > 0 ? static_cast<char **>(MemAlloc(sizeof(char *) * static_cast<size_t>(count), 1)) : nullptr;
    OsCatalog *catalog = lines ? NewCatalog(reinterpret_cast<unsigned char *>(out), size + 1) : nullptr;
    if (!catalog) {
        MemFree(lines);
        MemFree(out);
        MemFree(data);
        return nullptr;
    }
    TextPass(data, out, lines);
    MemFree(data);
    catalog->lineTable = lines;
    catalog->lineCount = count;
    return catalog;
}

// Takes data (size bytes and kRoom more, from MemAlloc).
OsCatalog *ParseCatalog(unsigned char *data, size_t size)
{
    if (size > kMinIffSize && std::memcmp(data, "FORM", 4) == 0) return ParseIff(data, size);
    return ParseText(data, size);
}

const char *FindConverted(const OsCatalog *catalog, int n)
{
    for (const CatalogString *node = catalog->converted; node; node = node->next) {
        if (node->number == n) return node->text;
    }
    return nullptr;
}

// Keeps a converted copy in the catalog; the unconverted text when that cannot be done.
const char *KeepConverted(OsCatalog *catalog, const char *text, char *copy, int n)
{
    if (!copy) return text;
    if (!AddCatalogString(catalog, copy, n)) {
        MemFree(copy);
        return text;
    }
    return copy;
}

// Entry n of an IFF catalog: its text and the bytes that really belong to it.
struct IffEntry {
    const char *text;
    size_t span;
    bool terminated;
};

bool FindIffString(const OsCatalog *catalog, int n, IffEntry *entry)
{
    const unsigned char *p = catalog->firstString;
    const unsigned char *end = catalog->stringsEnd;
    while (end - p >= 8) {
        uint32_t number = LoadBE32(p);
        if (number == 0xFFFFFFFFu) break;
        uint64_t length = LoadBE32(p + 4);
        uint64_t padded = (length + 3) & ~uint64_t{3};
        uint64_t left = static_cast<uint64_t>(end - p) - 8;
        const unsigned char *text = p + 8;
        if (number == static_cast<uint32_t>(n)) {
            entry->text = reinterpret_cast<const char *>(text);
            entry->span = static_cast<size_t>(padded < left ? padded : left);
            entry->terminated = std::memchr(text, 0, entry->span) != nullptr;
            if (!entry->terminated) entry->span = static_cast<size_t>(length < left ? length : left);
            return true;
        }
        if (padded >= left) break;
        p = text + padded;
    }
    return false;
}

// The text of an IFF entry in the runtime encoding. A text without its NUL (a length that
// leaves no room for it) is copied with its own NUL rather than read beyond the entry.
const char *IffText(OsCatalog *catalog, const IffEntry &entry, int n, const char *defaultText)
{
    if (entry.terminated)
        return Utf8Mode ? KeepConverted(catalog, entry.text, Latin1ToUtf8Alloc(entry.text), n) : entry.text;
    auto *bounded = static_cast<char *>(MemAlloc(entry.span + 1, 0));
    if (!bounded) return defaultText;
    std::memcpy(bounded, entry.text, entry.span);
    bounded[entry.span] = 0;
    if (Utf8Mode) {
        char *utf8 = Latin1ToUtf8Alloc(bounded);
        MemFree(bounded);
        bounded = utf8;
    }
    return KeepConverted(catalog, defaultText, bounded, n);
}

} // namespace

VfsFile *OpenCatalogFile(const char *baseFolder, const char *catalogsFolder, const char *name, int language,
                         int column)
{
    const char *folder = OsLanguageEnglishName(language);
    if (column == 1 && OsLanguageName(language)) folder = OsLanguageName(language);
    if (!folder || !name) return nullptr;
    char path[kPathSize] = "";
    if (baseFolder && !StrCopy(path, sizeof path, baseFolder)) return nullptr;
    if (!AddPathPart(path, catalogsFolder, sizeof path) || !AddPathPart(path, folder, sizeof path))
        return nullptr;
    // The folder names are UTF-8, so the whole path is built in UTF-8.
    if (Utf8Mode) {
        if (!AddPathPart(path, name, sizeof path)) return nullptr;
    } else {
        char *utf8 = Latin1ToUtf8Alloc(name);
        int fitted = utf8 ? AddPathPart(path, utf8, sizeof path) : 0;
        MemFree(utf8);
        if (!fitted) return nullptr;
    }
    return VfsOpenFile(path, VFS_READ | VFS_ADAPTERS | VFS_UTF8, nullptr);
}

OsCatalog *LoadCatalogFile(VfsFile *file)
{
    // A known size is checked before anything is read; a stream's once it is in.
    int64_t size = VfsFileSize(file);
    if (size > 0 && static_cast<uint64_t>(size) > kMaxCatalogSize) return nullptr;
    void *data = nullptr;
    int64_t length = 0;
    if (VfsLoadFile(nullptr, nullptr, file, &data, &length, 1, kRoom) != 0) return nullptr;
    if (length < 0 || static_cast<uint64_t>(length) > kMaxCatalogSize) {
        MemFree(data);
        return nullptr;
    }
    return ParseCatalog(static_cast<unsigned char *>(data), static_cast<size_t>(length));
}

OsCatalog *CatalogFromBytes(const void *bytes, size_t size)
{
    if (size > kMaxCatalogSize) return nullptr;
    auto *data = static_cast<unsigned char *>(MemAlloc(size + kRoom, 0));
    if (!data) return nullptr;
    if (size) std::memcpy(data, bytes, size);
    return ParseCatalog(data, size);
}

const char *GetCatalogText(OsCatalog *catalog, int n, const char *defaultText)
{
    if (!catalog || n < 0) return defaultText;
    if (const char *converted = FindConverted(catalog, n)) return converted;
    if (catalog->firstString) {
        // IFF strings are ISO-8859-1.
        IffEntry entry;
        return FindIffString(catalog, n, &entry) ? IffText(catalog, entry, n, defaultText) : defaultText;
    }
    if (n >= catalog->lineCount) return defaultText;
    // Text catalogs are UTF-8.
    const char *line = catalog->lineTable[n];
    return Utf8Mode ? line : KeepConverted(catalog, line, Utf8ToLatin1Alloc(line), n);
}

CatalogString *AddCatalogString(OsCatalog *catalog, char *text, int n)
{
    auto *node = static_cast<CatalogString *>(MemAlloc(sizeof(CatalogString), 1));
    if (!node) return nullptr;
    node->number = n;
    node->text = text;
    CatalogString **tail = &catalog->converted;
    while (*tail)
        tail = &(*tail)->next;
    *tail = node;
    return node;
}

void FreeCatalog(OsCatalog *catalog)
{
    if (!catalog) return;
    for (CatalogString *node = catalog->converted; node;) {
        CatalogString *next = node->next;
        MemFree(node->text);
        MemFree(node);
        node = next;
    }
    MemFree(catalog->lineTable);
    MemFree(catalog->data);
    MemFree(catalog);
}
