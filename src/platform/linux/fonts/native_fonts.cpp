// Native fonts: installed fonts found by their full name through fontconfig, or a linked
// font file loaded into memory, fitted to the requested size and drawn with FreeType into
// masks, alpha planes and bitmaps.
#include "common/bounded_strings.h"
#include "common/text_encoding.h"
#include "common/error_codes.h"
#include "kernel/vfs/vfs.h"
#include "platform/linux/fonts/font_library.h"
#include "platform/fonts.h"
#include "platform/memory.h"
#include "text/font/font_engine.h"
#include "text/font/font_styles.h"
#include "text/font/glyph_planes.h"

#include FT_OUTLINE_H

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

struct OsNativeFont {
    FT_Face face;
    void *memory; // a linked font's bytes, alive as long as the face
    double points;
    int style;
    uint16_t units[kMaxUnits];
};

OsNativeFont *HandleOf(FontRecord *font)
{
    return font && font->kind == FONTKIND_NATIVE ? static_cast<OsNativeFont *>(font->engineData) : nullptr;
}

void FreeHandle(OsNativeFont *handle)
{
    if (!handle) return;
    if (handle->face) FT_Done_Face(handle->face);
    MemFree(handle->memory);
    MemFree(handle);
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

// A run's text as code points, through the handle's UTF-16 buffer.
int RunCodes(OsNativeFont *handle, const char *text, int length, int utf8, std::vector<uint32_t> *codes)
{
    if (length >= kMaxUnits) return ERR_INTERNAL;
    size_t units = 0;
    if (utf8) {
        size_t bytes = 0;
        if (OsTextToUnicode(text, size_t(length), handle->units, sizeof handle->units, &bytes))
            return ERR_TEXTCONVERT;
        units = bytes / 2;
    } else {
        for (int i = 0; i < length; i++)
            handle->units[i] = static_cast<uint8_t>(text[i]);
        units = size_t(length);
    }
    codes->clear();
    for (size_t i = 0; i < units; i++) {
        uint32_t c = handle->units[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units && handle->units[i + 1] >= 0xDC00 &&
            handle->units[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (handle->units[++i] - 0xDC00);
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
    FT_Face face = handle->face;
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
    FT_Library library = SharedFreeType();
    if (!library || !name || !font || size <= 0) return 0;
    auto *handle = static_cast<OsNativeFont *>(MemAlloc(sizeof(OsNativeFont), 1));
    if (!handle) return 0;
    char ownName[1024];
    StrCopy(ownName, sizeof ownName, name);
    bool opened = false;
    if (IsChunkName(name)) {
        int64_t length = 0;
        if (VfsLoadFile(name, nullptr, nullptr, &handle->memory, &length, 0, 0) == 0 && length > 0 &&
            length <= INT32_MAX &&
            FT_New_Memory_Face(library, static_cast<const FT_Byte *>(handle->memory),
                               static_cast<FT_Long>(length), 0, &handle->face) == 0) {
            opened = true;
            std::string own = handle->face->family_name ? handle->face->family_name : "";
            const char *style = handle->face->style_name;
            if (style && *style && !IsRegularStyleName(style)) own += std::string(" ") + style;
            char *runtime = Utf8ToRuntimeAlloc(own.c_str());
            if (runtime) {
                StrCopy(ownName, sizeof ownName, runtime);
                MemFree(runtime);
            }
        }
    } else {
        std::string file;
        int index = 0;
        char *utf8 = Utf8Mode ? nullptr : Latin1ToUtf8Alloc(name);
        opened = FindInstalled(utf8 ? utf8 : name, &file, &index) &&
                 FT_New_Face(library, file.c_str(), index, &handle->face) == 0;
        MemFree(utf8);
    }
    if (!opened) {
        FreeHandle(handle);
        return 0;
    }
    // Fit: the line of the size's points must not be taller than size pixels.
    double points = size;
    int ascent = 0, descent = 0;
    for (;;) {
        if (!SetPoints(handle->face, points)) {
            FreeHandle(handle);
            return 0;
        }
        LineMetrics(handle->face, &ascent, &descent);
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
    if (!font || !handle || !handle->face) return 0;
    handle->style = style & (FONTSTYLE_BOLD | FONTSTYLE_ITALIC | FONTSTYLE_UNDERLINED);
    const double sx = font->scaleX > 0.0 ? font->scaleX : 1.0, sy = font->scaleY > 0.0 ? font->scaleY : 1.0;
    FT_Matrix matrix{static_cast<FT_Fixed>(sx * 65536.0), 0, 0, static_cast<FT_Fixed>(sy * 65536.0)};
    FT_Set_Transform(handle->face, &matrix, nullptr);
    return SetPoints(handle->face, handle->points) ? 1 : 0;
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
        if (int code = RunCodes(handle, text, length, utf8, &codes)) return code;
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
        FT_Face face = handle->face;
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
            if (int code = RunCodes(handle, text, length, utf8, &codes)) return code;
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
