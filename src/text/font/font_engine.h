// The font engine: opens fonts by name and size through one cache, and draws, measures and
// kerns runs of text with the engine behind each FontRecord (Amiga bitmap fonts, the
// built-in "topaz", FreeType faces, native fonts). Main thread only.
#pragma once

#include "gfx/bitmap/bitmap.h"
#include "plugins/vxplugin.h"

#include <cstddef>
#include <cstdint>

// FontRecord.kind.
enum FontKind : int32_t {
    FONTKIND_BITMAP = 1,
    FONTKIND_COLOURBITMAP = 2,
    FONTKIND_NATIVE = 3,
    FONTKIND_TRUETYPE = 4,
};

// The engine asked of OpenFontCached.
enum : int { FONTENGINE_NATIVE = 0, FONTENGINE_INBUILT = 4 };

// Style bits of a run.
enum : int { FONTSTYLE_BOLD = 2, FONTSTYLE_ITALIC = 4, FONTSTYLE_UNDERLINED = 8, FONTSTYLE_ANTIALIAS = 16 };

// Text encodings of a run.
enum : int { FONTENC_LATIN1 = 0, FONTENC_UTF8 = 1 };

// The colour that asks DrawFontText to draw into the plane instead of a bitmap.
constexpr int64_t FONT_MASK_MODE = -1;

// The key colour that marks the transparent pixels of colour bitmap fonts.
constexpr uint32_t FONT_COLOUR_KEY = 0xEEE6D2;

// The in-memory form of an Amiga TextFont.
struct BitmapFontData {
    int32_t ysize;
    int32_t style; // 0x40: colour font
    int32_t flags; // 0x20: proportional, 0x40: designed
    int32_t xsize;
    int32_t baseline;
    int32_t boldsmear;
    int32_t accessors;
    int32_t lochar;
    int32_t hichar;
    uint8_t *glyphData; // monochrome fonts: ysize rows of modulo bytes
    int32_t modulo;
    uint32_t *locations; // glyphCount words: bit offset << 16 | bit width
    int16_t *spacing;    // glyphCount advances, or none
    int16_t *kerning;    // glyphCount offsets, or none
    int32_t glyphCount;  // hichar - lochar + 2
    BitMap *glyphMask;   // monochrome fonts: the glyph data as a mask
};

// Measure of one run; the bitmap engines report the last ink column and row, FreeType the
// ones past them.
struct TextExtentInfo {
    int32_t width;
    int32_t height;
    int32_t minX;
    int32_t minY;
    int32_t maxX;
    int32_t maxY;
};

struct FontClip {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

// One vector engine's handle for a font (text in paths).
struct VectorFontNode {
    VectorFontNode *next;
    PluginInfo *engine;
    vxVectorFont handle;
};

struct FontRecord {
    char name[1024];
    char cacheName[1024];
    int32_t size;
    int32_t height;
    int32_t baseline;
    int32_t nominalHeight;
    int32_t nominalBaseline;
    int32_t kind;
    int32_t scalable;
    int32_t smoothCapable;
    int32_t usePoints;
    double scaleX;
    double scaleY;
    void *engineData; // BitmapFontData, TrueTypeFace or the native handle
    BitMap *colourBitmap;
    BitMap *colourMask;
    uint32_t *pendingPixels;
    int32_t pendingWidth;
    int32_t pendingHeight;
    VectorFontNode *vectorFonts;
};

// ---- Engine ------------------------------------------------------------------------------------

// Starts the engines once: the built-in font, the native and FreeType engines. 0, ERR_MEM or
// ERR_FT2.
int StartFontEngine();
// Closes every cached font, empties the font path list, then stops the engines.
void FreeFontEngine();
void StopFontEngine();
// The one built-in "topaz" record (never freed by CloseFontRecord).
FontRecord *BuiltinFont();
// The font of the text state; the built-in one until a script chooses another.
FontRecord *GetCurrentFont();
void SetCurrentFont(FontRecord *font);

// ---- Opening -----------------------------------------------------------------------------------

// The only way the rest of the system opens a font; 0 or an error code with *out set.
int OpenFontCached(const char *name, int size, int engine, int glyphCache, int usePoints, int linkedHeader,
                   FontRecord **out);
// Past the cache.
int OpenFontRecord(const char *name, int size, int engine, int glyphCache, int usePoints, int linkedHeader,
                   FontRecord **out);
void CloseFontRecord(FontRecord *font);
// Folders searched for Amiga fonts and scanned for the font directory, in order added.
int AddFontPath(const char *folder);
void FreeFontPaths();
// Calls visit for each folder of the font path list in order.
void ForEachFontPath(void (*visit)(const char *folder, void *context), void *context);
// The path of the Amiga contents file of the name, or 0 when none opens.
int FindAmigaFontFile(const char *name, char *path, size_t size);

// ---- Using a font -------------------------------------------------------------------------------

// Draws one run on one line. colour FONT_MASK_MODE draws into the plane: target when it is a
// mask or alpha channel, else targetMask; colour fonts draw their pixels into target and
// their shape into targetMask. A null font draws with the built-in one.
int DrawFontText(FontRecord *font, BitMap *target, BitMap *targetMask, int x, int y, const char *text,
                 int length, int style, int encoding, const FontClip *clip, int64_t colour);
int FontTextExtent(FontRecord *font, const char *text, int length, int style, int encoding,
                   TextExtentInfo *extent);
int GetFontKerning(FontRecord *font, const char *pair, int encoding);
void SetFontScale(FontRecord *font, double scaleX, double scaleY);
void FlushFontGlyphCache(FontRecord *font);
int IsNativeFont(const FontRecord *font);
// The cached font whose vector-font list holds the handle, or none; *node (optional) gets
// the first node that holds it, one of the engine when given.
FontRecord *FindFontByVectorFont(vxVectorFont handle, const PluginInfo *engine, VectorFontNode **node);
// Calls visit for every cached font in cache order.
void ForEachCachedFont(void (*visit)(FontRecord *font, void *context), void *context);
