// Catalogs of localized strings: the IFF "CTLG" form with a "STRS" chunk and the plain
// UTF-8 text form, their parsing, look-up and the search for the file of a language.
// The platform's OsOpenCatalog, OsGetCatalogString and OsFreeCatalog are built on these.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/environment.h"

struct VfsFile;

// A string converted to the runtime encoding, kept until the catalog is freed.
struct CatalogString {
    CatalogString *next;
    int32_t number;
    char *text;
};

struct OsCatalog {
    // IFF: the whole file; text: the unescaped lines, each ended by a NUL.
    unsigned char *data;
    size_t size;
    // IFF: the first "STRS" entry and the end of the chunk (within the data); else none.
    const unsigned char *firstString;
    const unsigned char *stringsEnd;
    // Text: the start of each string in data.
    char **lineTable;
    int32_t lineCount;
    // Appended at the end.
    CatalogString *converted;
};

// Largest catalog file read; anything bigger is not a catalog.
constexpr size_t kMaxCatalogSize = 16u << 20;

// Opens [baseFolder/]catalogsFolder/<language folder>/name for reading through the file
// layer, file adapters tried, so that linked files and adapter plug-ins can supply it.
// Column 0 takes the language's English name, column 1 its native name (the English one
// when it has none). baseFolder is UTF-8; name is in the runtime encoding. None when the
// file does not open.
VfsFile *OpenCatalogFile(const char *baseFolder, const char *catalogsFolder, const char *name, int language,
                         int column);
// Reads the whole file and parses it (the file stays open); none for an unusable catalog.
OsCatalog *LoadCatalogFile(VfsFile *file);
// Parses a copy of catalog file bytes; none for an unusable catalog.
OsCatalog *CatalogFromBytes(const void *bytes, size_t size);

// The text of string n in the runtime encoding, or defaultText.
const char *GetCatalogText(OsCatalog *catalog, int n, const char *defaultText);
// Appends a converted string (owned by the catalog from now on); none when out of memory.
CatalogString *AddCatalogString(OsCatalog *catalog, char *text, int n);
void FreeCatalog(OsCatalog *catalog);
