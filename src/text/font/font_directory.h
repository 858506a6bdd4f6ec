// The font directory: every face of the font path's folders and of the system's fonts, by
// full name, family, weight and slant, built once on the first lookup. Names come from each
// face's own name table, remembered per file (path, size, modification time) so that a
// rebuild reads only files that changed.
#pragma once

#include <cstddef>
#include <cstdint>

struct FontDirEntry {
    FontDirEntry *next;
    char *fullName;
    char *family;
    char *path;
    int32_t weight;
    int32_t slant;
    int64_t offset;           // sfnt data inside a ".dfont"; else 0
    int64_t length;           // its length; else 0
    int64_t collectionOffset; // a collection member's table directory; else 0
    int32_t faceIndex;        // the member's index inside its collection
    int32_t bitmapFont;       // an Amiga contents file: listed, never opened by FreeType
    uint8_t *sizes;
    int32_t sizeCount;
};

// Where a face's bytes are.
struct FontFileLocation {
    char path[1024];
    int64_t offset;
    int64_t length; // 0: to the file's end
    int32_t faceIndex;
    int32_t inContainer;      // inside a ".dfont" or a collection
    int64_t collectionOffset; // a collection member's table directory, else 0
};

// Builds the directory unless it holds entries; flag 1 adds no family-only entry for
// regular styles. 0 or ERR_MEM.
int ScanFontFolders(int flag);
void FreeFontDirectory();
// Also forgets the names remembered per file.
void FreeFontNameCache();
const FontDirEntry *FirstFontDirEntry();

// Looks a face up (building the directory first): weight -1 matches the full name, else
// family, weight and slant; bitmap fonts never match; plain-files-only passes over faces
// inside containers. 1 when found.
int FindFontFile(const char *name, int weight, int slant, int plainFilesOnly, FontFileLocation *out);
// Writes the collection member whose table directory lies at the offset as a font file of its
// own at target (which exists). The bytes written, or 0 when any failed.
int64_t ExtractCollectionFace(const char *path, int64_t directoryOffset, const char *target);

// ---- Readers of font files, over bytes reached through a read callback -----------------------

// Reads count bytes at offset into buffer; returns 1 only when all were read.
using FontByteReader = int (*)(void *context, int64_t offset, void *buffer, size_t count);

struct SfntNames {
    char family[512];
    char style[512];
};
// The family (name id 1) and style (id 2) of the face whose sfnt header is at base and whose
// table offsets count from tableBase (a collection's from the file's start, a ".dfont"
// face's from its data). 1 when the face has names; every offset and length is checked
// against fileSize.
int ReadSfntNames(FontByteReader read, void *context, int64_t fileSize, int64_t base, int64_t tableBase,
                  SfntNames *names);
// The table directory offsets of a "ttcf" collection, at most maxFaces; -1 when it is none
// or damaged, else the number found.
int ReadCollectionOffsets(FontByteReader read, void *context, int64_t fileSize, int64_t *offsets,
                          int maxFaces);
// The faces of a ".dfont" resource walk from offset 256: their data offsets and lengths, at
// most maxFaces; every length is bounded by the file.
int ReadDfontFaces(FontByteReader read, void *context, int64_t fileSize, int64_t *offsets, int64_t *lengths,
                   int maxFaces);
// The distinct glyph heights of an Amiga contents file (at most 256 of them): 1 with the
// heights for ids 0x0F00 and 0x0F02, 1 with none for 0x0F03, 0 for anything else.
int ReadAmigaFontSizes(FontByteReader read, void *context, int64_t fileSize, uint8_t *sizes, int *count,
                       int *bitmapFont);
