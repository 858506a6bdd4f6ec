// Native fonts: installed fonts found by their full name through fontconfig, or a linked
// font file loaded into memory, fitted to the requested size and drawn with FreeType into
// masks, alpha planes and bitmaps. Every size of a face shares its one face (and a linked
// font's bytes); at most a few dozen sizes keep their FreeType size at once, the others make
// theirs again when next used.
#include "common/bounded_strings.h"
#include "common/error_codes.h"
#include "common/memory.h"
#include "common/text_encoding.h"
#include "kernel/vfs/vfs.h"
#include "platform/fonts.h"
#include "platform/linux/fonts/font_library.h"
#include "text/font/font_engine.h"
#include "text/font/font_styles.h"
#include "text/font/glyph_planes.h"

#include FT_OUTLINE_H
#include FT_SIZES_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{

constexpr int kMaxUnits = 16384;
// Fitting lowers the size in half points down to this one and then gives up.
constexpr double kSmallestPoints = 1.0;
// Sizes kept alive at once: a script that opens a font at thousands of sizes keeps one face
// and this many FreeType sizes, whatever it asks.
constexpr int kLiveSizeLimit = 32;

struct NativeFace;

// One size of a face: what a native record owns. Its FreeType size is made again on use
// after it was let go to keep the sizes alive within their bound.
struct OsNativeFont {
    NativeFace *shared;
    FT_Size ftSize; // none while let go
    double points;
    int style;
    OsNativeFont *older, *newer; // the use order of the sizes alive
};

// One installed face or linked font file, opened once and shared by every size of it.
struct NativeFace {
    NativeFace *next;
    const char *source; // the installed file or the linked file's name, stored behind the node
    int index;
    int references;
    void *memory; // a linked font's bytes, alive as long as the face
    FT_Face face;
};

NativeFace *Faces = nullptr;
OsNativeFont *Newest = nullptr, *Oldest = nullptr;
int LiveSizes = 0;
// The UTF-16 text of one call: drawing and measuring run on the main thread only.
uint16_t Units[kMaxUnits];

OsNativeFont *HandleOf(FontRecord *font)
{
    return font && font->kind == FONTKIND_NATIVE ? static_cast<OsNativeFont *>(font->engineData) : nullptr;
}

int RoundPixels(FT_Pos value)
{
    return static_cast<int>((value + 32) >> 6);
}

// The installed face whose full name is the name (without case).
bool FindInstalled(const char *name, std::string *file, int *index)
{
    FcConfig *config = SharedFontConfig();
    if (!config) return false;
    FcPattern *pattern = FcPatternCreate();
    FcObjectSet *objects = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_FULLNAME, nullptr);
    bool found = false;
    if (pattern && objects &&
        FcPatternAddString(pattern, FC_FULLNAME, reinterpret_cast<const FcChar8 *>(name))) {
        // Full names take part in listing, not in matching: a match answers with some font
        // whatever the name, so only a listed face of that full name counts.
        if (FcFontSet *fonts = FcFontList(config, pattern, objects)) {
            for (int i = 0; i < fonts->nfont && !found; i++) {
                FcChar8 *path = nullptr, *full = nullptr;
                if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &path) != FcResultMatch || !path)
                    continue;
                for (int n = 0;
                     !found && FcPatternGetString(fonts->fonts[i], FC_FULLNAME, n, &full) == FcResultMatch;
                     n++) {
                    if (Utf8CompareNoCase(reinterpret_cast<const char *>(full), name) != 0) continue;
                    *file = reinterpret_cast<const char *>(path);
                    if (FcPatternGetInteger(fonts->fonts[i], FC_INDEX, 0, index) != FcResultMatch) *index = 0;
                    found = true;
                }
            }
            FcFontSetDestroy(fonts);
        }
    }
    if (objects) FcObjectSetDestroy(objects);
    if (pattern) FcPatternDestroy(pattern);
    return found;
}

// ---- Faces shared by their sizes -----------------------------------------------------------

void CloseFace(NativeFace *shared)
{
    if (shared->face) FT_Done_Face(shared->face);
    MemFree(shared->memory);
    MemFree(shared);
}

void ReleaseFace(NativeFace *shared)
{
    if (!shared || --shared->references > 0) return;
    for (NativeFace **link = &Faces; *link; link = &(*link)->next)
        if (*link == shared) {
            *link = shared->next;
            break;
        }
    CloseFace(shared);
}

bool OpenFace(FT_Library library, NativeFace *shared)
{
    if (!IsChunkName(shared->source))
        return FT_New_Face(library, shared->source, shared->index, &shared->face) == 0;
    int64_t length = 0;
    return VfsLoadFile(shared->source, nullptr, nullptr, &shared->memory, &length, 0, 0) == 0 && length > 0 &&
           length <= INT32_MAX &&
           FT_New_Memory_Face(library, static_cast<const FT_Byte *>(shared->memory),
                              static_cast<FT_Long>(length), 0, &shared->face) == 0;
}

// The face of the name, opened once and shared by every size: one more reference to it. A
// linked file is its own face; any other name is an installed face's full name.
NativeFace *AcquireFace(const char *name)
{
    FT_Library library = SharedFreeType();
    if (!library) return nullptr;
    std::string source;
    int index = 0;
    if (IsChunkName(name)) {
        source = name;
    } else {
        char *utf8 = Utf8Mode ? nullptr : Latin1ToUtf8Alloc(name);
        const bool found = FindInstalled(utf8 ? utf8 : name, &source, &index);
        MemFree(utf8);
        if (!found) return nullptr;
    }
    for (NativeFace *open = Faces; open; open = open->next)
        if (open->index == index && source == open->source) {
            open->references++;
            return open;
        }
    auto *shared = static_cast<NativeFace *>(MemAlloc(sizeof(NativeFace) + source.size() + 1, 1));
    if (!shared) return nullptr;
    auto *stored = reinterpret_cast<char *>(shared + 1);
    std::memcpy(stored, source.c_str(), source.size() + 1);
    shared->source = stored;
    shared->index = index;
    if (!OpenFace(library, shared)) {
        CloseFace(shared);
        return nullptr;
    }
    shared->references = 1;
    shared->next = Faces;
    Faces = shared;
    return shared;
}

// ---- Sizes alive ----------------------------------------------------------------------------

void Unlink(OsNativeFont *handle)
{
    if (handle->newer)
        handle->newer->older = handle->older;
    else if (Newest == handle)
        Newest = handle->older;
    if (handle->older)
        handle->older->newer = handle->newer;
    else if (Oldest == handle)
        Oldest = handle->newer;
    handle->older = handle->newer = nullptr;
}

void MakeNewest(OsNativeFont *handle)
{
    if (Newest == handle) return;
    Unlink(handle);
    handle->older = Newest;
    if (Newest) Newest->newer = handle;
    Newest = handle;
    if (!Oldest) Oldest = handle;
}

// Lets go of the handle's FreeType size; the handle stays usable.
void LetGo(OsNativeFont *handle)
{
    if (handle->ftSize) {
        FT_Done_Size(handle->ftSize);
        handle->ftSize = nullptr;
        LiveSizes--;
    }
    Unlink(handle);
}

// Makes the handle's FreeType size (again, when it was let go) the face's active one. A size
// made anew has no size set yet: the caller sets its points.
bool Activate(OsNativeFont *handle)
{
    FT_Face face = handle->shared->face;
    if (handle->ftSize) {
        if (face->size != handle->ftSize && FT_Activate_Size(handle->ftSize)) return false;
        MakeNewest(handle);
        return true;
    }
    while (LiveSizes >= kLiveSizeLimit && Oldest && Oldest != handle)
        LetGo(Oldest);
    FT_Size size = nullptr;
    if (FT_New_Size(face, &size)) return false;
    if (FT_Activate_Size(size)) {
        FT_Done_Size(size);
        return false;
    }
    handle->ftSize = size;
    LiveSizes++;
    MakeNewest(handle);
    return true;
}

void FreeHandle(OsNativeFont *handle)
{
    if (!handle) return;
    LetGo(handle);
    ReleaseFace(handle->shared);
    MemFree(handle);
}

// ---- Sizing and laying out ------------------------------------------------------------------

bool SetPoints(FT_Face face, double points)
{
    return FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(points * 64.0)), 72, 72) == 0;
}

// The line's ascent and descent at the face's size, in whole pixels.
void LineMetrics(FT_Face face, int *ascent, int *descent)
{
    const FT_Fixed scale = face->size->metrics.y_scale;
    *ascent = RoundPixels(FT_MulFix(face->ascender, scale));
    *descent = RoundPixels(-FT_MulFix(face->descender, scale));
}

// A run's text as code points, through the UTF-16 buffer.
int RunCodes(const char *text, int length, int utf8, std::vector<uint32_t> *codes)
{
    if (length >= kMaxUnits) return ERR_INTERNAL;
    size_t units = 0;
    if (utf8) {
        size_t bytes = 0;
        if (OsTextToUnicode(text, size_t(length), Units, sizeof Units, &bytes)) return ERR_TEXTCONVERT;
        units = bytes / 2;
    } else {
        for (int i = 0; i < length; i++)
            Units[i] = static_cast<uint8_t>(text[i]);
        units = size_t(length);
    }
    codes->clear();
    for (size_t i = 0; i < units; i++) {
        uint32_t c = Units[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units && Units[i + 1] >= 0xDC00 && Units[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (Units[++i] - 0xDC00);
        codes->push_back(c);
    }
    return 0;
}

struct NativeGlyph {
    int x; // left of the bitmap relative to the run's start
    int top;
    FT_Bitmap *bitmap;
};

// Lays the run out glyph by glyph, with the face's kerning; visit gets each rendered glyph.
// Returns 0 or ERR_ATSUI; *advance is the pen after the last glyph (26.6).
template <typename Visit>
int LayOut(OsNativeFont *handle, const std::vector<uint32_t> &codes, int style, Visit visit, FT_Pos *advance)
{
    FT_Face face = handle->shared->face;
    const bool smooth = (style & FONTSTYLE_ANTIALIAS) != 0;
    FT_Pos pen = 0;
    FT_UInt previous = 0;
    for (uint32_t code : codes) {
        const FT_UInt index = FT_Get_Char_Index(face, code);
        if (previous && index && FT_HAS_KERNING(face)) {
            FT_Vector kern{};
            if (!FT_Get_Kerning(face, previous, index, FT_KERNING_DEFAULT, &kern)) pen += kern.x;
        }
        previous = index;
        if (FT_Load_Glyph(face, index, smooth ? FT_LOAD_DEFAULT : FT_LOAD_TARGET_MONO)) return ERR_ATSUI;
        FT_GlyphSlot slot = face->glyph;
        if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
            if (style & FONTSTYLE_BOLD) {
                const FT_Pos strength = FT_MulFix(face->units_per_EM, face->size->metrics.y_scale) / 24;
                FT_Outline_Embolden(&slot->outline, strength);
                slot->advance.x += strength;
            }
            if (style & FONTSTYLE_ITALIC) {
                FT_Matrix shear{0x10000, 0x3800, 0, 0x10000};
                FT_Outline_Transform(&slot->outline, &shear);
            }
        }
        if (FT_Render_Glyph(slot, smooth ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO)) return ERR_ATSUI;
        visit(NativeGlyph{RoundPixels(pen) + slot->bitmap_left, slot->bitmap_top, &slot->bitmap});
        pen += slot->advance.x;
    }
    *advance = pen;
    return 0;
}

GlyphImage ImageOf(const FT_Bitmap &bitmap)
{
    return GlyphImage{bitmap.buffer, bitmap.pitch, static_cast<int32_t>(bitmap.width),
                      static_cast<int32_t>(bitmap.rows), bitmap.pixel_mode == FT_PIXEL_MODE_MONO ? 1 : 0};
}

} // namespace

int OsInitNativeFonts()
{
    return 0;
}

void OsFreeNativeFontCaches() {}

int OsNativeKerning(FontRecord *, const char *, int)
{
    return 0;
}

int OsOpenNativeFont(const char *name, int size, int, FontRecord *font)
{
    if (!name || !font || size <= 0) return 0;
    auto *handle = static_cast<OsNativeFont *>(MemAlloc(sizeof(OsNativeFont), 1));
    if (!handle) return 0;
    handle->shared = AcquireFace(name);
    if (!handle->shared || !Activate(handle)) {
        FreeHandle(handle);
        return 0;
    }
    FT_Face face = handle->shared->face;
    char ownName[1024];
    StrCopy(ownName, sizeof ownName, name);
    if (IsChunkName(name)) {
        std::string own = face->family_name ? face->family_name : "";
        const char *style = face->style_name;
        if (style && *style && !IsRegularStyleName(style)) own += std::string(" ") + style;
        char *runtime = Utf8ToRuntimeAlloc(own.c_str());
        if (runtime) {
            StrCopy(ownName, sizeof ownName, runtime);
            MemFree(runtime);
        }
    }
    // Fit: the line of the size's points must not be taller than size pixels.
    double points = size;
    int ascent = 0, descent = 0;
    for (;;) {
        if (!SetPoints(face, points)) {
            FreeHandle(handle);
            return 0;
        }
        LineMetrics(face, &ascent, &descent);
        if (font->usePoints || size >= ascent + descent) break;
        points -= 0.5;
        if (points < kSmallestPoints) {
            FreeHandle(handle);
            return 0;
        }
    }
    handle->points = points;
    font->height = font->nominalHeight = ascent + descent;
    font->baseline = font->nominalBaseline = ascent;
    font->kind = FONTKIND_NATIVE;
    font->size = size;
    font->engineData = handle;
    font->scalable = 1;
    font->smoothCapable = 1;
    StrCopy(font->name, sizeof font->name, ownName);
    return 1;
}

void OsCloseNativeFont(FontRecord *font)
{
    FreeHandle(HandleOf(font));
    if (font) font->engineData = nullptr;
}

int OsSetNativeFontSize(FontRecord *font, void *handleArgument, int style)
{
    auto *handle = static_cast<OsNativeFont *>(handleArgument);
    if (!font || !handle || !handle->shared || !Activate(handle)) return 0;
    FT_Face face = handle->shared->face;
    handle->style = style & (FONTSTYLE_BOLD | FONTSTYLE_ITALIC | FONTSTYLE_UNDERLINED);
    const double sx = font->scaleX > 0.0 ? font->scaleX : 1.0, sy = font->scaleY > 0.0 ? font->scaleY : 1.0;
    FT_Matrix matrix{static_cast<FT_Fixed>(sx * 65536.0), 0, 0, static_cast<FT_Fixed>(sy * 65536.0)};
    // The transform and the size are set on every use: the face serves the other sizes too.
    FT_Set_Transform(face, &matrix, nullptr);
    return SetPoints(face, handle->points) ? 1 : 0;
}

int OsTextToUnicode(const char *utf8, size_t length, uint16_t *destination, size_t destinationSize,
                    size_t *outBytes)
{
    *outBytes = 0;
    size_t valid = 0;
    if (!Utf8Validate(utf8, length, &valid)) return 1;
    size_t n = 0;
    for (size_t i = 0; i < length;) {
        uint32_t c = 0;
        const int used = Utf8DecodeLenient(utf8 + i, utf8 + length, &c);
        if (used <= 0) return 1;
        i += size_t(used);
        const size_t need = c >= 0x10000 ? 2 : 1;
        if ((n + need) * 2 > destinationSize) return 1;
        if (c >= 0x10000) {
            destination[n++] = static_cast<uint16_t>(0xD800 + ((c - 0x10000) >> 10));
            destination[n++] = static_cast<uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            destination[n++] = static_cast<uint16_t>(c);
        }
    }
    *outBytes = n * 2;
    return 0;
}

int OsNativeDrawText(FontRecord *font, BitMap *target, int x, int y, const char *text, int length, int style,
                     int utf8, const FontClip *clip, int64_t colour)
{
    OsNativeFont *handle = HandleOf(font);
    if (!handle || !text || length <= 0) return 0;
    if (length >= kMaxUnits) return ERR_INTERNAL;
    if (!OsSetNativeFontSize(font, handle, style)) return ERR_ATSUI;
    std::vector<uint32_t> codes;
    try {
        if (int code = RunCodes(text, length, utf8, &codes)) return code;
    } catch (...) {
        return ERR_MEM;
    }
    if (!target) return 0;
    const int baseline = y + font->baseline;
    FT_Pos advance = 0;
    auto put = [&](int64_t left, int64_t top, const GlyphImage &image) {
        int64_t dx = left, dy = top;
        int sx = 0, sy = 0, width = image.width, height = image.rows;
        if (!image.data || image.pitch <= 0 ||
            !ClipGlyphRect(&dx, &dy, &sx, &sy, &width, &height, clip, target))
            return;
        if (colour == FONT_MASK_MODE)
            PutGlyphInPlane(target, static_cast<int>(dx), static_cast<int>(dy), image, sx, sy, width, height);
        else
            PutGlyphInBitMap(target, static_cast<int>(dx), static_cast<int>(dy), image, sx, sy, width, height,
                             static_cast<uint32_t>(colour));
    };
    const int code = LayOut(
        handle, codes, style,
        [&](const NativeGlyph &glyph) {
            put(int64_t{x} + glyph.x, int64_t{baseline} - glyph.top, ImageOf(*glyph.bitmap));
        },
        &advance);
    if (code) return code;
    if (handle->style & FONTSTYLE_UNDERLINED) {
        FT_Face face = handle->shared->face;
        const FT_Fixed scale = face->size->metrics.y_scale;
        const int thickness = std::max(RoundPixels(FT_MulFix(face->underline_thickness, scale)), 1);
        const int position = RoundPixels(-FT_MulFix(face->underline_position, scale));
        const int width = RoundPixels(advance);
        const uint8_t row[1] = {255};
        for (int i = 0; i < thickness; i++)
            for (int j = 0; j < width; j++)
                put(int64_t{x} + j, int64_t{baseline} + position + i, GlyphImage{row, 1, 1, 1, 0});
    }
    return 0;
}

int OsNativeTextExtent(FontRecord *font, const char *text, int length, int style, int utf8,
                       TextExtentInfo *extent)
{
    *extent = TextExtentInfo{};
    OsNativeFont *handle = HandleOf(font);
    if (!handle) return 0;
    if (length >= kMaxUnits) return ERR_INTERNAL;
    if (!OsSetNativeFontSize(font, handle, style)) return ERR_ATSUI;
    std::vector<uint32_t> codes;
    try {
        if (length > 0)
            if (int code = RunCodes(text, length, utf8, &codes)) return code;
    } catch (...) {
        return ERR_MEM;
    }
    int64_t minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool any = false;
    FT_Pos advance = 0;
    const int code = LayOut(
        handle, codes, style,
        [&](const NativeGlyph &glyph) {
            if (!glyph.bitmap->width || !glyph.bitmap->rows) return;
            const int64_t left = glyph.x, top = -int64_t{glyph.top};
            const int64_t right = left + glyph.bitmap->width, bottom = top + glyph.bitmap->rows;
            minX = any ? std::min(minX, left) : left;
            minY = any ? std::min(minY, top) : top;
            maxX = any ? std::max(maxX, right) : right;
            maxY = any ? std::max(maxY, bottom) : bottom;
            any = true;
        },
        &advance);
    if (code) return code;
    auto clamp = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    extent->width = clamp(RoundPixels(advance));
    extent->height = font->height;
    extent->minX = clamp(minX);
    extent->minY = clamp(minY);
    extent->maxX = clamp(maxX);
    extent->maxY = clamp(maxY);
    return 0;
}
