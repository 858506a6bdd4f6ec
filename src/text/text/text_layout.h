// The text engine's records and entry points: the text style, the text record that text
// layers keep, the runs a layout makes, the image they render to, and the calls that lay out,
// render, measure and print text. Engine code: no VM include.
#pragma once

#include "common/error_code.h"
#include "objects/layer/layer_records.h"
#include "text/font/font_engine.h"

#include <cstdint>

struct BitMap;
struct LayerTags;
struct TransformTags;
struct VmState;
struct vxLayer;

// Style bits.
enum : int32_t {
    TEXTSTYLE_NORMAL = 1,
    TEXTSTYLE_BOLD = 2,
    TEXTSTYLE_ITALIC = 4,
    TEXTSTYLE_UNDERLINED = 8,
    TEXTSTYLE_ANTIALIAS = 16,
    TEXTSTYLE_SHADOW = 32,
    TEXTSTYLE_EDGE = 64,
};

// Alignments (the position constants' values).
enum : int32_t {
    TEXTALIGN_LEFT = -90000,
    TEXTALIGN_CENTER = -100000,
    TEXTALIGN_RIGHT = -80000,
    TEXTALIGN_JUSTIFIED = -110001,
};

// Layer kinds of text.
enum : int32_t {
    TEXTKIND_TEXTOBJECT = 8,
    TEXTKIND_TEXTOUT = 9,
    TEXTKIND_PRINT = 11,
};

// Flags of RenderText.
enum : int {
    RENDERTEXT_REBUILD = 8,       // rebuild the given layer
    RENDERTEXT_NO_TABLES = 16,    // keep no line-break or tab tables, no scaled font size
    RENDERTEXT_LAYOUT_ONLY = 32,  // on a rebuild: lay out, hand the layer no new bitmaps
    RENDERTEXT_SCALE_CURSOR = 64, // scale the cursor too when the font is scaled
};

// Input types of InKeyStr and the string requester (the ALL .. HEXNUMERICAL constants).
enum : int32_t {
    STRTYPE_ALL = 0,
    STRTYPE_ALPHANUMERICAL = 1,
    STRTYPE_ALPHABETICAL = 2,
    STRTYPE_NUMERICAL = 3,
    STRTYPE_HEXNUMERICAL = 4,
};

// Font weights and slants of font names and the font requester (FONTWEIGHT_*, FONTSLANT_*).
enum : int32_t {
    FONTWEIGHT_THIN = 0,
    FONTWEIGHT_EXTRALIGHT = 40,
    FONTWEIGHT_ULTRALIGHT = 40,
    FONTWEIGHT_LIGHT = 50,
    FONTWEIGHT_BOOK = 75,
    FONTWEIGHT_NORMAL = 80,
    FONTWEIGHT_REGULAR = 80,
    FONTWEIGHT_MEDIUM = 100,
    FONTWEIGHT_SEMIBOLD = 180,
    FONTWEIGHT_DEMIBOLD = 180,
    FONTWEIGHT_BOLD = 200,
    FONTWEIGHT_EXTRABOLD = 205,
    FONTWEIGHT_ULTRABOLD = 205,
    FONTWEIGHT_HEAVY = 210,
    FONTWEIGHT_BLACK = 210,
    FONTWEIGHT_EXTRABLACK = 215,
    FONTWEIGHT_ULTRABLACK = 215,
};
enum : int32_t { FONTSLANT_ROMAN = 0, FONTSLANT_ITALIC = 100, FONTSLANT_OBLIQUE = 110 };

// The text library's default encoding (0 ISO-8859-1, 1 UTF-8), set at start-up.
extern int DefaultTextEncoding;

// PRINT's x that places the text at the display's text cursor.
inline constexpr int32_t TEXT_AT_CURSOR = -100000;
inline constexpr int TEXT_MAX_TABS = 32;

// The text style; the library's current one is program-wide, records and runs hold copies.
struct TextState {
    int32_t style;   // TEXTSTYLE_* bits
    uint32_t colour; // 0xAARRGGBB, a non-zero AA a transparency
    uint32_t shadowColour;
    uint32_t borderColour;   // the edge's colour
    int32_t shadowSize;      // 1..64
    int32_t shadowDirection; // 0 north .. 7 north-west
    int32_t borderSize;      // 1..64
    FontRecord *font;
};

// The engine's extent and what the style adds around it.
struct StyledTextExtent {
    TextExtentInfo engine;
    int32_t inkWidth;
    int32_t topExtra, bottomExtra, leftExtra, rightExtra;
};

// What TEXTOUT and PRINT layers keep, and what every text call lays out; zero-filled before use.
struct TextRecord {
    LayerContent head; // x, y: the position given; baseWidth, baseHeight: the image size
    TextState style;
    char *text; // heap, NUL-terminated
    int32_t alignment;
    int32_t cursorX, cursorY; // PRINT: the display's cursor at the call, then after the text
    int32_t leftMargin;       // PRINT
    int32_t wrap;             // PRINT: the right margin; others: the wrap width (0 none)
    int32_t tabStops[TEXT_MAX_TABS];
    int32_t tabCount;
    int32_t *lineBreaks; // word indexes that start a line, kept for rebuilds
    int32_t lineBreakCount;
    int32_t *tabTable; // tab-stop indexes, -1 where a tab started a line
    int32_t tabTableCount;
    int32_t encoding; // 0 ISO-8859-1, 1 UTF-8
    int32_t tagsOff;  // laid out with the formatting tags as plain text
};

// One piece of text on one line in one style; a list in text order.
struct TextRun {
    TextRun *next;
    const char *start; // into the segment buffer
    int32_t length;    // bytes
    int32_t x;         // from the text's left edge
    int32_t y;         // top of its line
    int32_t wordStart; // begins after white space
    StyledTextExtent extent;
    TextState style;
};

// A rendered text: colour bitmap with a mask or an alpha channel, and where its top-left
// corner lies from the text's origin.
struct TextImage {
    BitMap *bitmap, *mask, *alpha;
    int32_t left, top;
    int32_t firstLineOffset;
    int32_t width, height;
};

// ---- The style ---------------------------------------------------------------------------------

// The library's current style.
TextState *GetTextState();
// Back to the defaults (NORMAL, white, border 0x0093DD, shadow 4 south-east, edge 2); the font
// stays.
void ResetTextState();
// Sizes of 0 or less become 1, above 64 become 64; a direction above 7 becomes 3.
void ValidateTextStyle(TextState *style);

// ---- Layout --------------------------------------------------------------------------------------

// Measures length bytes with the style's font and adds the style's effects.
ErrorCode MeasureStyledText(const char *text, int length, int encoding, StyledTextExtent *extent,
                            const TextState *style);
// A laid-out text: its runs in text order, the tag-free copy of the text they point into,
// and where the pen ended.
struct TextLayout {
    TextRun *runs;
    char *segments;
    int32_t spaceWidth;      // JUSTIFIED: one blank in the text's style
    int32_t firstLineOffset; // PRINT: cursor x - left margin; else 0
    int32_t wrapWidth;       // 0 none
    int32_t penX, penY;      // after the text; y the top of the last line
    int32_t lineHeight;
};
// Breaks the record's text into lines and runs (tags parsed unless tagsOff). keepTables: the
// line-break and tab tables made stay in the record. Nothing stays allocated on failure.
ErrorCode LayOutText(VmState *state, TextRecord *record, int kind, int tagsOff, int keepTables,
                     TextLayout *layout);
void FreeTextLayout(TextLayout *layout);
// Lays out the record and hands the image back (result), adds or rebuilds a layer, or draws into
// the current output. layer: the text layer to rebuild (flag RENDERTEXT_REBUILD), else none.
// transform, tags: none for the defaults. Line-break and tab tables made here stay in the record
// (unless RENDERTEXT_NO_TABLES), which the caller frees with its text.
ErrorCode RenderText(VmState *state, vxLayer *layer, TextRecord *record, int kind, int tagsOff,
                     const TransformTags *transform, LayerTags *tags, int flags, TextImage *result);
// Prints at the current display's cursor as Print does; noPaint: a layer made for the text is
// not shown at once.
ErrorCode PrintText(VmState *state, const char *text, int tagsOff, int noPaint);

// ---- Rendering -----------------------------------------------------------------------------------

// Aligns the runs' lines and, unless measureOnly, renders them into result. 0, 1000 or 1522.
ErrorCode RenderTextRuns(const TextRecord *record, int firstLineOffset, int widthLimit, int smooth,
                         int alignment, int measureOnly, TextRun *runs, TextImage *result, int spaceWidth,
                         int flags);
// Applies the transform to a finished image (scaled fonts already rendered at size: only the box
// is computed). layer: the layer whose own size is the base, or none.
ErrorCode TransformTextImage(const TransformTags *transform, int scalableFont, vxLayer *layer,
                             TextImage *image);
// Frees the image's planes and clears them.
void FreeTextImage(TextImage *image);
