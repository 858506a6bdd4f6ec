// The FreeType engine: one open file and face per font file, shared by its sizes; sizing,
// rendering glyphs with synthetic bold and italic and the bounded per-size caches of Latin-1
// glyphs, drawing, measuring and kerning runs.
#include "text/font/truetype.h"

#include "common/bounded_strings.h"
#include "common/builtin_faces.h"
#include "common/error_codes.h"
#include "common/memory.h"
#include "common/text_encoding.h"
#include "gfx/codecs/image_files.h"
#include "kernel/vfs/vfs.h"
#include "platform/fonts.h"
#include "platform/window.h"
#include "text/font/font_directory.h"
#include "text/font/font_styles.h"
#include "text/font/glyph_planes.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_BITMAP_H
#include FT_OUTLINE_H
#include FT_SIZES_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace
{

struct CachedGlyph {
    FT_Glyph glyph; // bitmap form
    FT_Pos advance; // 26.6
};

struct SharedFace;

// One size of a face: what a kind-4 record owns. Its FreeType size and its cached glyphs are
// made again on use after they were let go to keep the sizes alive within their bounds.
struct TrueTypeFace {
    SharedFace *shared;
    FT_Size ftSize; // none while let go
    int dpiX;
    int dpiY;
    int size;      // the pixel size chosen (pixel mode) or the point size
    int asked;     // the text height asked for, in pixels: what bounds a glyph's image
    int pointMode; // sized in points at the dpi, else in pixels
    FT_Matrix matrix;
    int glyphCache;
    CachedGlyph *smoothCache; // 256 entries each, made with the first glyph kept
    CachedGlyph *monoCache;
    size_t cachedBytes;
    TrueTypeFace *older, *newer; // the use order of the sizes alive
};

// One open font file and its face, shared by every size opened from it: a size is a FreeType
// size object of the face, activated with its transform before the face is used for it.
struct SharedFace {
    SharedFace *next;
    int builtin; // index + 1 of a built-in face, else 0
    char path[1024];
    int64_t offset;
    int64_t requestedLength;
    int faceIndex;
    int references;
    FT_StreamRec stream;
    VfsFile *file;
    int64_t base;
    int64_t length;
    FT_Face face;
    TrueTypeFace *active; // whose size and transform the face has
    // The pixel-mode sizing's measure at 100 points, taken once per face.
    int measured;
    int ascent;
    int descent;
    // Latin-1 lookups a run repeats for every character: glyph index + 1 (0 not looked up
    // yet), and unscaled kerning rows by left code, made on first use (kUnknownKern not looked
    // up yet). Neither depends on the size.
    FT_UInt charIndex[256];
    int16_t *kernRows[256];
};

constexpr int16_t kUnknownKern = INT16_MIN;

// Sizes kept alive at once and the bytes their cached glyphs may hold together: a script that
// opens a font at thousands of sizes keeps one face and this much, whatever it asks.
constexpr int kLiveSizeLimit = 32;
constexpr size_t kGlyphCacheBudget = size_t{16} << 20;

FT_Library Library = nullptr;
SharedFace *Faces = nullptr;
TrueTypeFace *Newest = nullptr, *Oldest = nullptr;
int LiveSizes = 0;
size_t CachedGlyphBytes = 0;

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
    auto *face = static_cast<SharedFace *>(stream->descriptor.pointer);
    if (static_cast<int64_t>(offset) > face->length) return count ? 0 : 1;
    if (VfsSeek(face->file, face->base + static_cast<int64_t>(offset), VFS_SEEK_START) < 0)
        return count ? 0 : 1;
    if (!count) return 0;
    const int64_t left = face->length - static_cast<int64_t>(offset);
    const size_t wanted = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), left));
    return static_cast<unsigned long>(VfsRead(face->file, buffer, wanted));
}

// ---- Faces shared by their sizes -----------------------------------------------------------

void CloseSharedFace(SharedFace *shared)
{
    for (int16_t *&row : shared->kernRows) {
        MemFree(row);
        row = nullptr;
    }
    if (shared->face) FT_Done_Face(shared->face);
    if (shared->file) VfsCloseFile(shared->file);
    MemFree(shared);
}

void ReleaseFace(SharedFace *shared)
{
    if (!shared || --shared->references > 0) return;
    for (SharedFace **link = &Faces; *link; link = &(*link)->next)
        if (*link == shared) {
            *link = shared->next;
            break;
        }
    CloseSharedFace(shared);
}

// Opens the face of a file range, through the stream callback.
bool OpenFaceFile(SharedFace *shared)
{
    shared->file = VfsOpenFile(shared->path, VFS_READ, nullptr);
    if (!shared->file) return false;
    const int64_t fileSize = VfsFileSize(shared->file);
    const int64_t offset = shared->offset, length = shared->requestedLength;
    if (fileSize <= 0 || offset < 0 || offset >= fileSize) return false;
    shared->base = offset;
    shared->length = length > 0 ? std::min(length, fileSize - offset) : fileSize - offset;
    // FreeType's streams count in unsigned long; fonts past 2 GB are no fonts.
    if (shared->length > INT32_MAX) return false;
    shared->stream.descriptor.pointer = shared;
    shared->stream.size = static_cast<unsigned long>(shared->length);
    shared->stream.read = StreamRead;
    FT_Open_Args args{};
    args.flags = FT_OPEN_STREAM;
    args.stream = &shared->stream;
    return FT_Open_Face(Library, &args, shared->faceIndex, &shared->face) == 0;
}

// Where the face of a name lies: a built-in face, or a file range and face index.
bool LocateFace(const char *name, SharedFace *where)
{
    if (!IsChunkName(name)) {
        for (size_t i = 0; i < std::size(BuiltinFaces); i++)
            if (Latin1CompareNoCase(name, BuiltinFaces[i].name) == 0) {
                where->builtin = static_cast<int>(i) + 1;
                return true;
            }
    }
    if (IsChunkName(name) || Latin1EndsWithNoCase(name, ".ttf") || Latin1EndsWithNoCase(name, ".otf"))
        return StrCopy(where->path, sizeof where->path, name) != 0;
    FontFileLocation found{};
    if (!FindFontFile(name, -1, -1, 0, &found)) return false;
    where->offset = found.offset;
    where->requestedLength = found.length;
    where->faceIndex = found.faceIndex;
    return StrCopy(where->path, sizeof where->path, found.path) != 0;
}

bool SameFace(const SharedFace *a, const SharedFace *b)
{
    return a->builtin == b->builtin && a->offset == b->offset && a->requestedLength == b->requestedLength &&
           a->faceIndex == b->faceIndex && std::strcmp(a->path, b->path) == 0;
}

// The face of the name, opened once and shared by every size: one more reference to it.
SharedFace *AcquireFace(const char *name)
{
    auto *shared = static_cast<SharedFace *>(MemAlloc(sizeof(SharedFace), 1));
    if (!shared) return nullptr;
    if (!LocateFace(name, shared)) {
        MemFree(shared);
        return nullptr;
    }
    for (SharedFace *open = Faces; open; open = open->next)
        if (SameFace(open, shared)) {
            MemFree(shared);
            open->references++;
            return open;
        }
    bool opened = false;
    if (shared->builtin) {
        const BuiltinFace &builtin = BuiltinFaces[shared->builtin - 1];
        opened = FT_New_Memory_Face(Library, builtin.data, static_cast<FT_Long>(*builtin.size), 0,
                                    &shared->face) == 0;
    } else {
        opened = OpenFaceFile(shared);
    }
    if (!opened) {
        CloseSharedFace(shared);
        return nullptr;
    }
    shared->references = 1;
    shared->next = Faces;
    Faces = shared;
    return shared;
}

// ---- Sizes alive and their cached glyphs ---------------------------------------------------

void Unlink(TrueTypeFace *record)
{
    if (record->newer)
        record->newer->older = record->older;
    else if (Newest == record)
        Newest = record->older;
    if (record->older)
        record->older->newer = record->newer;
    else if (Oldest == record)
        Oldest = record->newer;
    record->older = record->newer = nullptr;
}

void MakeNewest(TrueTypeFace *record)
{
    if (Newest == record) return;
    Unlink(record);
    record->older = Newest;
    if (Newest) Newest->newer = record;
    Newest = record;
    if (!Oldest) Oldest = record;
}

void FreeGlyphs(TrueTypeFace *record)
{
    for (CachedGlyph *cache : {record->smoothCache, record->monoCache}) {
        if (!cache) continue;
        for (int i = 0; i < 256; i++)
            if (cache[i].glyph) FT_Done_Glyph(cache[i].glyph);
        MemFree(cache);
    }
    record->smoothCache = record->monoCache = nullptr;
    CachedGlyphBytes -= std::min(CachedGlyphBytes, record->cachedBytes);
    record->cachedBytes = 0;
}

// Lets go of the size's FreeType size and cached glyphs; the record stays usable.
void LetGo(TrueTypeFace *record)
{
    FreeGlyphs(record);
    if (record->ftSize) {
        if (record->shared->active == record) record->shared->active = nullptr;
        FT_Done_Size(record->ftSize);
        record->ftSize = nullptr;
        LiveSizes--;
    }
    Unlink(record);
}

// Lets go of the sizes used longest ago, other than keep, until the test holds.
template <typename Enough> void LetGoOldest(const TrueTypeFace *keep, Enough enough)
{
    for (TrueTypeFace *record = Oldest; record && !enough();) {
        TrueTypeFace *newer = record->newer;
        if (record != keep) LetGo(record);
        record = newer;
    }
}

bool ApplySize(TrueTypeFace *record)
{
    FT_Face face = record->shared->face;
    if (record->pointMode)
        return FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(record->size) * 64,
                                static_cast<FT_UInt>(record->dpiX), static_cast<FT_UInt>(record->dpiY)) == 0;
    return FT_Set_Pixel_Sizes(face, static_cast<FT_UInt>(record->size - 1), 0) == 0;
}

// A new FreeType size for the record, active on its face with the record's transform.
bool NewSizeObject(TrueTypeFace *record)
{
    LetGoOldest(record, [] { return LiveSizes < kLiveSizeLimit; });
    SharedFace *shared = record->shared;
    FT_Size size = nullptr;
    if (FT_New_Size(shared->face, &size)) return false;
    if (FT_Activate_Size(size)) {
        FT_Done_Size(size);
        return false;
    }
    record->ftSize = size;
    LiveSizes++;
    FT_Set_Transform(shared->face, &record->matrix, nullptr);
    shared->active = record;
    MakeNewest(record);
    return true;
}

// Makes the record's size (again, when it was let go) and the face's active one.
bool Activate(TrueTypeFace *record)
{
    SharedFace *shared = record->shared;
    if (!record->ftSize) {
        if (!NewSizeObject(record)) return false;
        if (!ApplySize(record)) {
            LetGo(record);
            return false;
        }
        return true;
    }
    if (shared->active != record || shared->face->size != record->ftSize) {
        if (FT_Activate_Size(record->ftSize)) return false;
        FT_Set_Transform(shared->face, &record->matrix, nullptr);
        shared->active = record;
    }
    MakeNewest(record);
    return true;
}

// Room for a glyph of that many bytes in the caches, other sizes' glyphs let go for it.
bool RoomForGlyph(TrueTypeFace *record, size_t bytes)
{
    if (bytes > kGlyphCacheBudget) return false;
    LetGoOldest(record, [bytes] { return CachedGlyphBytes + bytes <= kGlyphCacheBudget; });
    return CachedGlyphBytes + bytes <= kGlyphCacheBudget;
}

// ---- Sizing ---------------------------------------------------------------------------------

#if FREETYPE_MAJOR == 2 && FREETYPE_MINOR < 10
#error "the sizing needs the bitmap box that FreeType 2.10 and later give a loaded outline"
#endif

struct GlyphBox {
    int top;  // the bitmap's top row above the baseline
    int rows; // its height
};

// The bitmap box of code c's glyph at the face's current size, as rendering it smooth would
// make it. FreeType gives a loaded outline the box its renderer will use, so no bitmap is
// made: a file of a few hundred bytes may hold outlines whose bitmaps at the measuring size
// take gigabytes. False for a glyph that does not load or whose bitmap would reach beyond
// 16-bit coordinates (hundreds of times the measuring size: no text's glyph).
bool MeasureGlyph(FT_Face face, FT_ULong code, GlyphBox *box)
{
    const FT_UInt index = FT_Get_Char_Index(face, code);
    if (!index || FT_Load_Glyph(face, index, FT_LOAD_NO_AUTOHINT)) return false;
    FT_GlyphSlot slot = face->glyph;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        FT_BBox outer;
        FT_Outline_Get_CBox(&slot->outline, &outer);
        if (outer.xMin < -0x8000 * 64 || outer.xMax > 0x7FFF * 64 || outer.yMin < -0x8000 * 64 ||
            outer.yMax > 0x7FFF * 64)
            return false;
        const int64_t left = slot->bitmap_left, top = slot->bitmap_top;
        if (left < -0x8000 || left + slot->bitmap.width > 0x7FFF || top - slot->bitmap.rows < -0x8000 ||
            top > 0x7FFF)
            return false;
    } else if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL)) {
        return false;
    }
    box->top = slot->bitmap_top;
    box->rows = static_cast<int>(slot->bitmap.rows);
    return true;
}

int ComputeBaseline(FT_Face face, int height)
{
    static const FT_ULong codes[] = {'A', 0xC0, 0xC4, 'q'};
    bool any = false;
    int64_t top = 0, descent = 0;
    for (FT_ULong code : codes) {
        GlyphBox box;
        if (!MeasureGlyph(face, code, &box)) continue;
        any = true;
        top = std::max<int64_t>(top, box.top);
        descent = std::max<int64_t>(descent, int64_t{box.rows} - box.top);
    }
    if (!any) return static_cast<int>(int64_t{3} * height / 4);
    return static_cast<int>((int64_t{height} + top - descent + 1) / 2);
}

// The record's size object is active: sizes it in points at its dpi.
int SizePointMode(TrueTypeFace *record, FontRecord *font, int size)
{
    FT_Face face = record->shared->face;
    record->pointMode = 1;
    record->size = size;
    record->asked = static_cast<int>(std::min<int64_t>(int64_t{size} * record->dpiY / 72, INT32_MAX));
    if (size <= 0 || !ApplySize(record)) return 0;
    const FT_Fixed yScale = face->size->metrics.y_scale;
    font->height = font->nominalHeight = static_cast<int32_t>((FT_MulFix(face->height, yScale) + 32) / 64);
    font->baseline = font->nominalBaseline =
        static_cast<int32_t>((FT_MulFix(face->ascender, yScale) + 32) / 64);
    return 1;
}

// The record's size object is active: the tallest ascent and deepest descent of codes 33 to
// 255 at 100 points give the pixel size. The measure is the face's, taken at its first size.
int SizePixelMode(TrueTypeFace *record, FontRecord *font, int size)
{
    SharedFace *shared = record->shared;
    FT_Face face = shared->face;
    record->dpiX = record->dpiY = 72;
    if (size <= 0) return 0;
    if (!shared->measured) {
        if (FT_Set_Char_Size(face, 0, 6400, 72, 72)) return 0;
        int ascent = 0, descent = 0;
        for (FT_ULong code = 33; code <= 255; code++) {
            GlyphBox box;
            if (!MeasureGlyph(face, code, &box)) continue;
            ascent = std::max(ascent, box.top);
            descent = std::max(descent, box.rows - box.top);
        }
        shared->ascent = ascent, shared->descent = descent;
        shared->measured = 1;
    }
    const int pixels = TrueTypePixelSize(size, shared->ascent, shared->descent);
    if (!pixels) return SizePointMode(record, font, size);
    record->size = pixels;
    record->asked = size;
    if (!ApplySize(record)) return 0;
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
    FT_Get_Transform(record->shared->face, &matrix, nullptr);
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

// Keeps a copy of the rendered glyph in the record's cache of the render mode, within the
// budget of all sizes' cached glyphs; one that does not fit is rendered again when next drawn.
void KeepGlyph(TrueTypeFace *record, bool smooth, uint32_t code, FT_GlyphSlot slot)
{
    const size_t bytes = size_t(std::abs(slot->bitmap.pitch)) * slot->bitmap.rows + sizeof(FT_BitmapGlyphRec);
    if (!RoomForGlyph(record, bytes)) return;
    CachedGlyph *&cache = smooth ? record->smoothCache : record->monoCache;
    if (!cache) {
        cache = static_cast<CachedGlyph *>(MemAlloc(256 * sizeof(CachedGlyph), 1));
        if (!cache) return;
    }
    FT_Glyph copy = nullptr;
    if (FT_Get_Glyph(slot, &copy)) return;
    if (copy->format != FT_GLYPH_FORMAT_BITMAP) {
        FT_Done_Glyph(copy);
        return;
    }
    cache[code] = CachedGlyph{copy, slot->metrics.horiAdvance};
    record->cachedBytes += bytes;
    CachedGlyphBytes += bytes;
}

bool LoadTrueTypeGlyph(TrueTypeFace *record, uint32_t code, FT_UInt index, int style, RenderedGlyph *out)
{
    const bool smooth = (style & FONTSTYLE_ANTIALIAS) != 0;
    CachedGlyph *cache =
        UsesCache(record, code, style) ? smooth ? record->smoothCache : record->monoCache : nullptr;
    CachedGlyph *entry = cache ? &cache[code] : nullptr;
    if (entry && entry->glyph) {
        auto *glyph = reinterpret_cast<FT_BitmapGlyph>(entry->glyph);
        *out = {glyph->left, glyph->top, entry->advance, &glyph->bitmap};
        return true;
    }
    FT_Face face = record->shared->face;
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
    if (UsesCache(record, code, style)) KeepGlyph(record, smooth, code, slot);
    *out = {slot->bitmap_left, slot->bitmap_top, slot->metrics.horiAdvance, &slot->bitmap};
    return true;
}

// The pen step of a glyph in whole pixels at scale 1, by the engine's fixed-point rule.
int64_t AdvancePixels(const TrueTypeFace *record, FT_Pos advance, FT_Pos kern)
{
    const FT_Face face = record->shared->face;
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
    SharedFace *shared = record->shared;
    if (code > 255) return FT_Get_Char_Index(shared->face, code);
    if (!shared->charIndex[code]) shared->charIndex[code] = FT_Get_Char_Index(shared->face, code) + 1;
    return shared->charIndex[code] - 1;
}

// Kerning in font units between two characters with glyphs index and next (0: none).
FT_Pos PairKerning(TrueTypeFace *record, FT_UInt index, FT_UInt next, uint32_t code, uint32_t nextCode)
{
    SharedFace *shared = record->shared;
    FT_Face face = shared->face;
    if (!FT_HAS_KERNING(face) || !index || !next) return 0;
    int16_t *row = nullptr;
    if (code <= 255 && nextCode <= 255) {
        row = shared->kernRows[code];
        if (!row) {
            row = static_cast<int16_t *>(MemAlloc(256 * sizeof(int16_t), 0));
            if (row) {
                std::fill(row, row + 256, kUnknownKern);
                shared->kernRows[code] = row;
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
    if (!record || !Activate(record)) return 0;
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
    record->matrix = FT_Matrix{0x10000, 0, 0, 0x10000};
    record->shared = AcquireFace(name);
    int ok = record->shared && NewSizeObject(record);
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
        LetGo(record);
        ReleaseFace(record->shared);
        MemFree(record);
        return 0;
    }
    font->kind = FONTKIND_TRUETYPE;
    font->scalable = 1;
    font->smoothCapable = 1;
    font->size = size;
    font->engineData = record;
    const FT_Face face = record->shared->face;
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
    if (TrueTypeFace *record = FaceOf(font)) {
        LetGo(record);
        ReleaseFace(record->shared);
        MemFree(record);
    }
    if (font) font->engineData = nullptr;
}

void FlushGlyphCache(FontRecord *font)
{
    if (TrueTypeFace *record = FaceOf(font)) FreeGlyphs(record);
}

void SetTrueTypeScale(FontRecord *font, double scaleX, double scaleY)
{
    TrueTypeFace *record = FaceOf(font);
    if (!record) return;
    FlushGlyphCache(font);
    record->matrix =
        FT_Matrix{static_cast<FT_Fixed>(scaleX * 65536.0), 0, 0, static_cast<FT_Fixed>(scaleY * 65536.0)};
    // The transform is the face's: set again on the next activation of any of its sizes.
    record->shared->active = nullptr;
    if (Activate(record)) font->baseline = ComputeBaseline(record->shared->face, font->height);
}

FT_FaceRec_ *GetFontFace(FontRecord *font)
{
    TrueTypeFace *record = FaceOf(font);
    return record ? record->shared->face : nullptr;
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
    if (!record || !pair || !FT_HAS_KERNING(record->shared->face)) return 0;
    CodeRun run;
    if (RunCodes(pair, static_cast<int>(std::strlen(pair)), encoding, &run) || run.count != 2) return 0;
    FT_Face face = record->shared->face;
    const FT_UInt first = FT_Get_Char_Index(face, run.codes[0]);
    const FT_UInt second = FT_Get_Char_Index(face, run.codes[1]);
    if (!first || !second) return 0;
    FT_Vector kern{};
    if (FT_Get_Kerning(face, first, second, FT_KERNING_UNSCALED, &kern)) return 0;
    const int64_t px = int64_t{record->size} * record->dpiX / 72;
    const int64_t units = std::max<int64_t>(face->units_per_EM, 1);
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
