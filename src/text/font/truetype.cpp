// The FreeType engine: opening and sizing faces, rendering glyphs with synthetic bold and
// italic and the per-font cache of Latin-1 glyphs, drawing, measuring and kerning runs.
#include "text/font/truetype.h"

#include "common/bounded_strings.h"
#include "common/text_encoding.h"
#include "gfx/codecs/image_files.h"
#include "common/error_codes.h"
#include "kernel/vfs/vfs.h"
#include "platform/fonts.h"
#include "platform/memory.h"
#include "platform/window.h"
#include "text/font/builtin_faces.h"
#include "text/font/font_directory.h"
#include "text/font/font_styles.h"
#include "text/font/glyph_planes.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_BITMAP_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

struct CachedGlyph {
    FT_Glyph glyph; // bitmap form
    FT_Pos advance; // 26.6
};

struct TrueTypeFace {
    FT_StreamRec stream;
    VfsFile *file;
    int64_t base;
    int64_t length;
    FT_Face face;
    int dpiX;
    int dpiY;
    int size;  // the pixel size chosen (pixel mode) or the point size
    int asked; // the text height asked for, in pixels: what bounds a glyph's image
    int glyphCache;
    CachedGlyph smoothCache[256];
    CachedGlyph monoCache[256];
    // Latin-1 lookups a run repeats for every character: glyph index + 1 (0 not looked up
    // yet), and unscaled kerning rows by left code, made on first use (kUnknownKern not looked
    // up yet).
    FT_UInt charIndex[256];
    int16_t *kernRows[256];
};

constexpr int16_t kUnknownKern = INT16_MIN;

FT_Library Library = nullptr;

// Bytes of a face that stay in the program's data.
struct BuiltinFace {
    const char *name;
    const unsigned char *data;
    const size_t *size;
};
const BuiltinFace BuiltinFaces[] = {
    {"Bitstream Vera Sans", VeraSansData, &VeraSansSize},
    {"Bitstream Vera Serif", VeraSerifData, &VeraSerifSize},
    {"Bitstream Vera Sans Mono", VeraSansMonoData, &VeraSansMonoSize},
};

TrueTypeFace *FaceOf(FontRecord *font)
{
    return font && font->kind == FONTKIND_TRUETYPE ? static_cast<TrueTypeFace *>(font->engineData) : nullptr;
}

unsigned long StreamRead(FT_Stream stream, unsigned long offset, unsigned char *buffer, unsigned long count)
{
    auto *face = static_cast<TrueTypeFace *>(stream->descriptor.pointer);
    if (static_cast<int64_t>(offset) > face->length) return count ? 0 : 1;
    if (VfsSeek(face->file, face->base + static_cast<int64_t>(offset), VFS_SEEK_START) < 0)
        return count ? 0 : 1;
    if (!count) return 0;
    const int64_t left = face->length - static_cast<int64_t>(offset);
    const size_t wanted = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), left));
    return static_cast<unsigned long>(VfsRead(face->file, buffer, wanted));
}

void FreeFaceRecord(TrueTypeFace *record)
{
    if (!record) return;
    for (int i = 0; i < 256; i++) {
        if (record->smoothCache[i].glyph) FT_Done_Glyph(record->smoothCache[i].glyph);
        if (record->monoCache[i].glyph) FT_Done_Glyph(record->monoCache[i].glyph);
        MemFree(record->kernRows[i]);
    }
    if (record->face) FT_Done_Face(record->face);
    if (record->file) VfsCloseFile(record->file);
    MemFree(record);
}

// Opens the face of a file range, through the stream callback.
int OpenFaceFile(TrueTypeFace *record, const char *path, int64_t offset, int64_t length, int faceIndex)
{
    record->file = VfsOpenFile(path, VFS_READ, nullptr);
    if (!record->file) return 0;
    const int64_t fileSize = VfsFileSize(record->file);
    if (fileSize <= 0 || offset < 0 || offset >= fileSize) return 0;
    record->base = offset;
    record->length = length > 0 ? std::min(length, fileSize - offset) : fileSize - offset;
    // FreeType's streams count in unsigned long; fonts past 2 GB are no fonts.
    if (record->length > INT32_MAX) return 0;
    record->stream.descriptor.pointer = record;
    record->stream.size = static_cast<unsigned long>(record->length);
    record->stream.read = StreamRead;
    FT_Open_Args args{};
    args.flags = FT_OPEN_STREAM;
    args.stream = &record->stream;
    return FT_Open_Face(Library, &args, faceIndex, &record->face) == 0;
}

int OpenFace(TrueTypeFace *record, const char *name)
{
    if (IsChunkName(name)) return OpenFaceFile(record, name, 0, 0, 0);
    for (const BuiltinFace &builtin : BuiltinFaces)
        if (Latin1CompareNoCase(name, builtin.name) == 0)
            return FT_New_Memory_Face(Library, builtin.data, static_cast<FT_Long>(*builtin.size), 0,
                                      &record->face) == 0;
    if (Latin1EndsWithNoCase(name, ".ttf") || Latin1EndsWithNoCase(name, ".otf"))
        return OpenFaceFile(record, name, 0, 0, 0);
    FontFileLocation where{};
    if (!FindFontFile(name, -1, -1, 0, &where)) return 0;
    return OpenFaceFile(record, where.path, where.offset, where.length, where.faceIndex);
}

// Renders code c's glyph at the face's current size as the sizing rules load it.
bool LoadForMeasure(FT_Face face, FT_ULong code)
{
    const FT_UInt index = FT_Get_Char_Index(face, code);
    return index && FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_NO_AUTOHINT) == 0;
}

int ComputeBaseline(FT_Face face, int height)
{
    static const FT_ULong codes[] = {'A', 0xC0, 0xC4, 'q'};
    bool any = false;
    int64_t top = 0, descent = 0;
    for (FT_ULong code : codes) {
        if (!LoadForMeasure(face, code)) continue;
        any = true;
        top = std::max<int64_t>(top, face->glyph->bitmap_top);
        descent = std::max<int64_t>(descent, int64_t{face->glyph->bitmap.rows} - face->glyph->bitmap_top);
    }
    if (!any) return static_cast<int>(int64_t{3} * height / 4);
    return static_cast<int>((int64_t{height} + top - descent + 1) / 2);
}

int SizePointMode(TrueTypeFace *record, FontRecord *font, int size)
{
    FT_Face face = record->face;
    record->size = size;
    record->asked = static_cast<int>(std::min<int64_t>(int64_t{size} * record->dpiY / 72, INT32_MAX));
    if (size <= 0 || FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(size) * 64,
                                      static_cast<FT_UInt>(record->dpiX), static_cast<FT_UInt>(record->dpiY)))
        return 0;
    const FT_Fixed yScale = face->size->metrics.y_scale;
    font->height = font->nominalHeight = static_cast<int32_t>((FT_MulFix(face->height, yScale) + 32) / 64);
    font->baseline = font->nominalBaseline =
        static_cast<int32_t>((FT_MulFix(face->ascender, yScale) + 32) / 64);
    return 1;
}

int SizePixelMode(TrueTypeFace *record, FontRecord *font, int size)
{
    FT_Face face = record->face;
    record->dpiX = record->dpiY = 72;
    if (size <= 0 || FT_Set_Char_Size(face, 0, 6400, 72, 72)) return 0;
    int ascent = 0, descent = 0;
    for (FT_ULong code = 33; code <= 255; code++) {
        if (!LoadForMeasure(face, code)) continue;
        ascent = std::max(ascent, face->glyph->bitmap_top);
        descent = std::max(descent, static_cast<int>(face->glyph->bitmap.rows) - face->glyph->bitmap_top);
    }
    const int pixels = TrueTypePixelSize(size, ascent, descent);
    if (!pixels) return SizePointMode(record, font, size);
    if (FT_Set_Pixel_Sizes(face, static_cast<FT_UInt>(pixels - 1), 0)) return 0;
    record->size = pixels;
    record->asked = size;
    font->height = font->nominalHeight = size;
    font->baseline = font->nominalBaseline = ComputeBaseline(face, size);
    return 1;
}

struct RenderedGlyph {
    int left;
    int top;
    FT_Pos advance;
    const FT_Bitmap *bitmap;
};

// Whether the outline's image stays within what a glyph of the text can be: at most 4 times
// the height asked for at the scale drawn, and 64 pixels more, on a side, and no more pixels
// than a picture may hold. A font file decides its glyphs' size (and, through the glyphs the
// pixel size is measured on, the size of the others); a glyph beyond this would make a huge
// bitmap for nothing that fits any text, and is left out.
bool GlyphImageFits(const TrueTypeFace *record, const FT_Outline *outline)
{
    FT_Matrix matrix{0x10000, 0, 0, 0x10000};
    FT_Get_Transform(record->face, &matrix, nullptr);
    const double scale = std::max({std::abs(double(matrix.xx)), std::abs(double(matrix.xy)),
                                   std::abs(double(matrix.yx)), std::abs(double(matrix.yy))}) /
                         65536.0;
    const double side = 4 * std::max(record->asked, 1) * scale + 64;
    FT_BBox box;
    FT_Outline_Get_CBox(outline, &box);
    const double width = double(box.xMax - box.xMin) / 64 + 2, height = double(box.yMax - box.yMin) / 64 + 2;
    return width <= side && height <= side && width * height <= double(ImagePixelLimit);
}

bool UsesCache(const TrueTypeFace *record, uint32_t code, int style)
{
    return record->glyphCache && !(style & (FONTSTYLE_BOLD | FONTSTYLE_ITALIC)) && code <= 255;
}

bool LoadTrueTypeGlyph(TrueTypeFace *record, uint32_t code, FT_UInt index, int style, RenderedGlyph *out)
{
    const bool smooth = (style & FONTSTYLE_ANTIALIAS) != 0;
    const bool cached = UsesCache(record, code, style);
    CachedGlyph *entry = cached ? &(smooth ? record->smoothCache : record->monoCache)[code] : nullptr;
    if (entry && entry->glyph) {
        auto *glyph = reinterpret_cast<FT_BitmapGlyph>(entry->glyph);
        *out = {glyph->left, glyph->top, entry->advance, &glyph->bitmap};
        return true;
    }
    FT_Face face = record->face;
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_AUTOHINT)) return false;
    FT_GlyphSlot slot = face->glyph;
    if (style & FONTSTYLE_BOLD) {
        FT_Pos growX = 0, growY = 0;
        const FT_Pos strength = FT_MulFix(face->units_per_EM, face->size->metrics.y_scale) / 24;
        if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
            if (FT_Outline_Embolden(&slot->outline, strength)) return false;
            growX = growY = 2 * strength;
        } else if (slot->format == FT_GLYPH_FORMAT_BITMAP) {
            growX = std::max<FT_Pos>(strength & ~63, 64);
            growY = strength & ~63;
            if (FT_GlyphSlot_Own_Bitmap(slot) || FT_Bitmap_Embolden(Library, &slot->bitmap, growX, growY))
                return false;
            slot->bitmap_top += static_cast<FT_Int>(growY >> 6);
        }
        if (slot->advance.x) slot->advance.x += growX;
        if (slot->advance.y) slot->advance.y += growY;
        slot->metrics.width += growX;
        slot->metrics.height += growY;
        slot->metrics.horiBearingY += growY;
        slot->metrics.horiAdvance += growX;
        slot->metrics.vertAdvance += growY;
        slot->metrics.vertBearingY += growY;
        slot->metrics.vertBearingX -= growX / 2;
    }
    if ((style & FONTSTYLE_ITALIC) && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        FT_Matrix shear{0x10000, 0x6000, 0, 0x10000};
        FT_Outline_Transform(&slot->outline, &shear);
    }
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE && !GlyphImageFits(record, &slot->outline)) return false;
    if (FT_Render_Glyph(slot, smooth ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO)) return false;
    if (entry) {
        FT_Glyph copy = nullptr;
        if (FT_Get_Glyph(slot, &copy) == 0) {
            if (copy->format == FT_GLYPH_FORMAT_BITMAP) {
                entry->glyph = copy;
                entry->advance = slot->metrics.horiAdvance;
            } else {
                FT_Done_Glyph(copy);
            }
        }
    }
    *out = {slot->bitmap_left, slot->bitmap_top, slot->metrics.horiAdvance, &slot->bitmap};
    return true;
}

// The pen step of a glyph in whole pixels at scale 1, by the engine's fixed-point rule.
int64_t AdvancePixels(const TrueTypeFace *record, FT_Pos advance, FT_Pos kern)
{
    const FT_Face face = record->face;
    const int64_t px = int64_t{record->size} * record->dpiX / 72;
    const int64_t ppem = std::max<int64_t>(face->size->metrics.x_ppem, 1);
    const int64_t units = std::max<int64_t>(face->units_per_EM, 1);
    const int64_t fixed = px * (int64_t{advance} * 1024 / ppem + int64_t{kern} * 65536 / units);
    return fixed / 65536;
}

struct CodeRun {
    uint32_t local[256];
    uint32_t *codes = nullptr;
    int count = 0;
    int allocated = 0;
    ~CodeRun() { FreeCodeBuffer(codes, allocated); }
};

// The run's code points: decoded UTF-8, or its bytes. ERR_MEM when no buffer can be had.
int RunCodes(const char *text, int length, int encoding, CodeRun *run)
{
    if (length <= 0) return 0;
    int result = DecodeUtf8Codes(text, length, encoding, run->local, sizeof run->local, &run->codes,
                                 &run->count, &run->allocated);
    if (result == 0) return 0;
    if (result == ERR_MEM) return ERR_MEM;
    if (static_cast<size_t>(length) <= sizeof run->local / sizeof run->local[0]) {
        run->codes = run->local;
    } else {
        run->codes = static_cast<uint32_t *>(MemAlloc(static_cast<size_t>(length) * sizeof(uint32_t), 0));
        if (!run->codes) return ERR_MEM;
        run->allocated = 1;
    }
    for (int i = 0; i < length; i++)
        run->codes[i] = static_cast<uint8_t>(text[i]);
    run->count = length;
    return 0;
}

FT_UInt CharIndex(TrueTypeFace *record, uint32_t code)
{
    if (code > 255) return FT_Get_Char_Index(record->face, code);
    if (!record->charIndex[code]) record->charIndex[code] = FT_Get_Char_Index(record->face, code) + 1;
    return record->charIndex[code] - 1;
}

// Kerning in font units between two characters with glyphs index and next (0: none).
FT_Pos PairKerning(TrueTypeFace *record, FT_UInt index, FT_UInt next, uint32_t code, uint32_t nextCode)
{
    FT_Face face = record->face;
    if (!FT_HAS_KERNING(face) || !index || !next) return 0;
    int16_t *row = nullptr;
    if (code <= 255 && nextCode <= 255) {
        row = record->kernRows[code];
        if (!row) {
            row = static_cast<int16_t *>(MemAlloc(256 * sizeof(int16_t), 0));
            if (row) {
                std::fill(row, row + 256, kUnknownKern);
                record->kernRows[code] = row;
            }
        }
        if (row && row[nextCode] != kUnknownKern) return row[nextCode];
    }
    FT_Vector kern{};
    if (FT_Get_Kerning(face, index, next, FT_KERNING_UNSCALED, &kern)) kern.x = 0;
    if (row && kern.x > kUnknownKern && kern.x <= INT16_MAX) row[nextCode] = static_cast<int16_t>(kern.x);
    return kern.x;
}

// Walks a run glyph by glyph: visit(pen, code, glyph) for every glyph that renders; the pen
// after the last one is the run's width.
template <typename Visit>
int WalkRun(FontRecord *font, const char *text, int length, int style, int encoding, Visit visit,
            int64_t *endPen = nullptr)
{
    TrueTypeFace *record = FaceOf(font);
    if (!record) return 0;
    CodeRun run;
    if (int code = RunCodes(text, length, encoding, &run)) return code;
    const double scaleX = font->scaleX > 0.0 ? font->scaleX : 1.0;
    int64_t pen = 0;
    FT_UInt next = run.count > 0 ? CharIndex(record, run.codes[0]) : 0;
    for (int i = 0; i < run.count; i++) {
        const FT_UInt index = next;
        const uint32_t nextCode = i + 1 < run.count ? run.codes[i + 1] : 0;
        next = i + 1 < run.count ? CharIndex(record, nextCode) : 0;
        const FT_Pos kern = PairKerning(record, index, next, run.codes[i], nextCode);
        RenderedGlyph glyph{};
        if (!LoadTrueTypeGlyph(record, run.codes[i], index, style, &glyph)) continue;
        visit(pen, run.codes[i], glyph);
        const double step = static_cast<double>(AdvancePixels(record, glyph.advance, kern)) * scaleX;
        pen += static_cast<int64_t>(step);
    }
    if (endPen) *endPen = pen;
    return 0;
}

} // namespace

int TrueTypePixelSize(int size, int ascent, int descent)
{
    const int64_t span = int64_t{ascent} + descent;
    if (span <= 0) return 0;
    const int64_t pixels = int64_t{size} * 100 / span;
    // FreeType takes pixel sizes up to 0xFFFF; the width asked is one less.
    return static_cast<int>(std::clamp<int64_t>(pixels, 2, 0xFFFF));
}

int StartTrueTypeEngine()
{
    Library = OsFreeTypeLibrary();
    return Library ? 0 : ERR_FT2;
}

void StopTrueTypeEngine()
{
    // The library is the platform's, freed at its shutdown.
    Library = nullptr;
}

int OpenTrueTypeFont(const char *name, int size, int glyphCache, FontRecord *font)
{
    if (!Library && StartTrueTypeEngine()) return 0;
    auto *record = static_cast<TrueTypeFace *>(MemAlloc(sizeof(TrueTypeFace), 1));
    if (!record) return 0;
    record->dpiX = record->dpiY = 72;
    record->glyphCache = glyphCache;
    int ok = OpenFace(record, name);
    if (ok) {
        if (font->usePoints) {
            OsGetScreenDpi(&record->dpiX, &record->dpiY);
            if (record->dpiX <= 0 || record->dpiY <= 0) record->dpiX = record->dpiY = 72;
            ok = SizePointMode(record, font, size);
        } else {
            ok = SizePixelMode(record, font, size);
        }
    }
    if (!ok) {
        FreeFaceRecord(record);
        return 0;
    }
    font->kind = FONTKIND_TRUETYPE;
    font->scalable = 1;
    font->smoothCapable = 1;
    font->size = size;
    font->engineData = record;
    const FT_Face face = record->face;
    const char *family = face->family_name ? face->family_name : "";
    const char *style = face->style_name ? face->style_name : "";
    StrCopy(font->name, sizeof font->name, family);
    if (*style && !IsRegularStyleName(style)) {
        StrAppend(font->name, sizeof font->name, " ");
        StrAppend(font->name, sizeof font->name, style);
    }
    return 1;
}

void CloseTrueTypeFace(FontRecord *font)
{
    FreeFaceRecord(FaceOf(font));
    if (font) font->engineData = nullptr;
}

void FlushGlyphCache(FontRecord *font)
{
    TrueTypeFace *record = FaceOf(font);
    if (!record) return;
    for (int i = 0; i < 256; i++) {
        if (record->smoothCache[i].glyph) FT_Done_Glyph(record->smoothCache[i].glyph);
        if (record->monoCache[i].glyph) FT_Done_Glyph(record->monoCache[i].glyph);
        record->smoothCache[i] = CachedGlyph{};
        record->monoCache[i] = CachedGlyph{};
    }
}

void SetTrueTypeScale(FontRecord *font, double scaleX, double scaleY)
{
    TrueTypeFace *record = FaceOf(font);
    if (!record) return;
    FlushGlyphCache(font);
    FT_Matrix matrix{static_cast<FT_Fixed>(scaleX * 65536.0), 0, 0, static_cast<FT_Fixed>(scaleY * 65536.0)};
    FT_Set_Transform(record->face, &matrix, nullptr);
    font->baseline = ComputeBaseline(record->face, font->height);
}

FT_FaceRec_ *GetFontFace(FontRecord *font)
{
    TrueTypeFace *record = FaceOf(font);
    return record ? record->face : nullptr;
}

int VisitTrueTypeGlyphs(FontRecord *font, const char *text, int length, int style, int encoding,
                        void (*visit)(const PlacedGlyph &glyph, void *context), void *context)
{
    const int baseline = font ? font->baseline : 0;
    return WalkRun(font, text, length, style, encoding,
                   [&](int64_t pen, uint32_t, const RenderedGlyph &glyph) {
                       const FT_Bitmap &bitmap = *glyph.bitmap;
                       if (!bitmap.buffer || bitmap.pitch <= 0) return;
                       const bool oneBit = bitmap.pixel_mode == FT_PIXEL_MODE_MONO;
                       if (!oneBit && bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) return;
                       const PlacedGlyph placed{
                           pen + glyph.left, int64_t{baseline} - glyph.top,
                           GlyphImage{bitmap.buffer, bitmap.pitch, static_cast<int32_t>(bitmap.width),
                                      static_cast<int32_t>(bitmap.rows), oneBit ? 1 : 0}};
                       visit(placed, context);
                   });
}

int DrawTrueTypeText(FontRecord *font, BitMap *target, BitMap *targetMask, int x, int y, const char *text,
                     int length, int style, int encoding, const FontClip *clip, int64_t colour)
{
    BitMap *plane = colour == FONT_MASK_MODE ? FontMaskPlane(target, targetMask) : target;
    if (!plane) return 0;
    struct Draw {
        BitMap *plane;
        int x, y;
        const FontClip *clip;
        int64_t colour;
    } draw{plane, x, y, clip, colour};
    return VisitTrueTypeGlyphs(
        font, text, length, style, encoding,
        [](const PlacedGlyph &glyph, void *context) {
            const Draw &d = *static_cast<const Draw *>(context);
            int64_t dx = d.x + glyph.x, dy = d.y + glyph.y;
            int sx = 0, sy = 0, width = glyph.image.width, height = glyph.image.rows;
            if (!ClipGlyphRect(&dx, &dy, &sx, &sy, &width, &height, d.clip, d.plane)) return;
            if (d.colour == FONT_MASK_MODE)
                PutGlyphInPlane(d.plane, static_cast<int>(dx), static_cast<int>(dy), glyph.image, sx, sy,
                                width, height);
            else
                PutGlyphInBitMap(d.plane, static_cast<int>(dx), static_cast<int>(dy), glyph.image, sx, sy,
                                 width, height, static_cast<uint32_t>(d.colour));
        },
        &draw);
}

int TrueTypeTextExtent(FontRecord *font, const char *text, int length, int style, int encoding,
                       TextExtentInfo *extent)
{
    int64_t width = 0, minX = 10000, minY = 10000, maxX = 0, maxY = 0;
    const int result = WalkRun(
        font, text, length, style, encoding,
        [&](int64_t pen, uint32_t code, const RenderedGlyph &glyph) {
            if (code == 32) return;
            const int64_t left = glyph.left + pen, top = -int64_t{glyph.top};
            minX = std::min(minX, left);
            minY = std::min(minY, top);
            maxX = std::max<int64_t>(maxX, left + glyph.bitmap->width);
            maxY = std::max<int64_t>(maxY, top + glyph.bitmap->rows);
        },
        &width);
    auto clamp = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    extent->width = clamp(width);
    extent->height = font ? font->height : 0;
    extent->minX = minX == 10000 ? 0 : clamp(minX);
    extent->minY = minY == 10000 ? 0 : clamp(minY);
    extent->maxX = clamp(maxX);
    extent->maxY = clamp(maxY);
    return result;
}

int TrueTypeKerning(FontRecord *font, const char *pair, int encoding)
{
    TrueTypeFace *record = FaceOf(font);
    if (!record || !pair || !FT_HAS_KERNING(record->face)) return 0;
    CodeRun run;
    if (RunCodes(pair, static_cast<int>(std::strlen(pair)), encoding, &run) || run.count != 2) return 0;
    const FT_UInt first = FT_Get_Char_Index(record->face, run.codes[0]);
    const FT_UInt second = FT_Get_Char_Index(record->face, run.codes[1]);
    if (!first || !second) return 0;
    FT_Vector kern{};
    if (FT_Get_Kerning(record->face, first, second, FT_KERNING_UNSCALED, &kern)) return 0;
    const int64_t px = int64_t{record->size} * record->dpiX / 72;
    const int64_t units = std::max<int64_t>(record->face->units_per_EM, 1);
    const int64_t v = px * (-(int64_t{kern.x} * 65536) / units);
    return static_cast<int>(-(v / 65536));
}

int DecodeUtf8Codes(const char *text, int length, int encoding, uint32_t *buffer, size_t bufferBytes,
                    uint32_t **codes, int *count, int *allocated)
{
    *codes = nullptr;
    *count = 0;
    *allocated = 0;
    if (encoding == FONTENC_LATIN1 || length < 0) return ERR_USERABORT;
    uint32_t *out = buffer;
    if (!out || bufferBytes < static_cast<size_t>(length) * 4) {
        out = static_cast<uint32_t *>(MemAlloc(std::max<size_t>(static_cast<size_t>(length), 1) * 4, 0));
        if (!out) return ERR_MEM;
        *allocated = 1;
    }
    const auto *p = reinterpret_cast<const uint8_t *>(text);
    int n = 0;
    for (int i = 0; i < length;) {
        const uint8_t lead = p[i++];
        if (lead < 0x80) {
            out[n++] = lead;
            continue;
        }
        int more = 0;
        for (int bit = 6; bit >= 0 && (lead >> bit) & 1; bit--)
            more++;
        if (more == 0 || more > 4 || length - i < more) {
            if (*allocated) MemFree(out);
            *allocated = 0;
            return ERR_USERABORT;
        }
        uint32_t value = lead & (0x3Fu >> more);
        for (int k = 0; k < more; k++) {
            const uint8_t next = p[i++];
            if (!(next & 0x80)) {
                if (*allocated) MemFree(out);
                *allocated = 0;
                return ERR_USERABORT;
            }
            value = value << 6 | (next & 0x3F);
        }
        out[n++] = value;
    }
    *codes = out;
    *count = n;
    return 0;
}

void FreeCodeBuffer(uint32_t *codes, int allocated)
{
    if (allocated) MemFree(codes);
}
