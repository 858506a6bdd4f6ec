// The Os layer's fonts: the FreeType library, the system's font list and native fonts.
#pragma once

#include <cstddef>
#include <cstdint>

struct BitMap;

// One FreeType library and one fontconfig configuration serve the font engine, the native
// fonts and the platform's own text; both live until OsFreeFontLibraries at shutdown.

struct FT_LibraryRec_;
struct FontClip;
struct FontRecord;
struct TextExtentInfo;
// The library, made on first use; none when FreeType cannot start.
FT_LibraryRec_ *OsFreeTypeLibrary();
void OsFreeFontLibraries();
// Calls visit for every face of the system's fonts (fontconfig's list): the file and the
// face's index inside it. 0, or ERR_MEM when the list cannot be made.
int OsListSystemFonts(void (*visit)(const char *path, int faceIndex, void *context), void *context);

// Native fonts (FontRecord kind 3), found by their full name and drawn by FreeType. Every
// size of a face shares its one face; a few dozen sizes keep their FreeType size at once.
int OsInitNativeFonts();
void OsFreeNativeFontCaches();
// 1 when opened (the record filled), 0 when not.
int OsOpenNativeFont(const char *name, int size, int ignored, FontRecord *font);
void OsCloseNativeFont(FontRecord *font);
// Applies BOLD, ITALIC and UNDERLINED and the record's scale; 1, or 0 on failure.
int OsSetNativeFontSize(FontRecord *font, void *handle, int style);
// UTF-8 to UTF-16; 0, or 1 for invalid text or a result that does not fit.
int OsTextToUnicode(const char *utf8, size_t length, uint16_t *destination, size_t destinationSize,
                    size_t *outBytes);
// colour -1 draws into the plane (a mask or an alpha channel). 0, ERR_MEM, ERR_INTERNAL,
// ERR_TEXTCONVERT or ERR_ATSUI.
int OsNativeDrawText(FontRecord *font, BitMap *target, int x, int y, const char *text, int length, int style,
                     int utf8, const FontClip *clip, int64_t colour);
int OsNativeTextExtent(FontRecord *font, const char *text, int length, int style, int utf8,
                       TextExtentInfo *extent);
int OsNativeKerning(FontRecord *font, const char *pair, int utf8);
