// The FreeType engine (FontRecord kind 4): the three built-in faces, font files named
// directly or found in the font directory, sized, rendered with synthetic bold and italic,
// cached per Latin-1 code and render mode, drawn, measured and kerned. Every size of a font
// file shares its one open file and face; at most a few dozen sizes keep their FreeType size
// and cached glyphs at once, the others make theirs again when next used.
#pragma once

#include "text/font/font_engine.h"
#include "text/font/glyph_planes.h"

#include <cstddef>
#include <cstdint>

struct FT_FaceRec_;

// Takes the shared FreeType library; 0 or ERR_FT2.
int StartTrueTypeEngine();
void StopTrueTypeEngine();

// Opens and sizes the face into the record; 1 on success, 0 on failure.
int OpenTrueTypeFont(const char *name, int size, int glyphCache, FontRecord *font);
void CloseTrueTypeFace(FontRecord *font);
// One glyph of a run with its image and its top-left corner from the run's origin (the pen
// start on the line's top row).
struct PlacedGlyph {
    int64_t x, y;
    GlyphImage image;
};
// Calls visit for every glyph of the run that DrawTrueTypeText would draw, in drawing order;
// the image lasts only until visit returns. 0 or ERR_MEM.
int VisitTrueTypeGlyphs(FontRecord *font, const char *text, int length, int style, int encoding,
                        void (*visit)(const PlacedGlyph &glyph, void *context), void *context);
int DrawTrueTypeText(FontRecord *font, BitMap *target, BitMap *targetMask, int x, int y, const char *text,
                     int length, int style, int encoding, const FontClip *clip, int64_t colour);
int TrueTypeTextExtent(FontRecord *font, const char *text, int length, int style, int encoding,
                       TextExtentInfo *extent);
int TrueTypeKerning(FontRecord *font, const char *pair, int encoding);
void SetTrueTypeScale(FontRecord *font, double scaleX, double scaleY);
void FlushGlyphCache(FontRecord *font);
FT_FaceRec_ *GetFontFace(FontRecord *font);

// The pixel size that makes the tallest ascent plus the deepest descent of codes 33 to 255
// at 100 pixels span size pixels; never below 2, so that the width asked of FreeType is at
// least 1. 0 when no such glyph renders.
int TrueTypePixelSize(int size, int ascent, int descent);

// Code points of a run. 0, or ERR_QUIT-like 1003 when the text is not valid UTF-8 (or the
// encoding is ISO-8859-1): the caller then takes the bytes as codes. *codes is the caller's
// buffer when it holds 4 bytes per text byte, else new memory that *allocated marks.
int DecodeUtf8Codes(const char *text, int length, int encoding, uint32_t *buffer, size_t bufferBytes,
                    uint32_t **codes, int *count, int *allocated);
void FreeCodeBuffer(uint32_t *codes, int allocated);
