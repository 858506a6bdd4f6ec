// The platform's own text (menu strips, requesters): opening the embedded face at a pixel
// size, measuring and drawing UTF-8 lines into XRGB rows with FreeType.
#include "platform/linux/fonts/ui_text.h"

#include "common/builtin_faces.h"
#include "common/text_encoding.h"
#include "platform/linux/fonts/font_library.h"
#include "platform/linux/os_linux.h"

#include <algorithm>
#include <cstring>

// Measuring and drawing walk a string alike: decode one code point, let Advance load its glyph
// into the face's single slot and return the kerning, then add the slot's own advance. Pixel size
// and slot live in the FT_Face, so a loaded glyph lasts only until the next load on that font.
// UiOpenFont comes before the other calls, and UiCloseFont ends the font's use.
struct UiFont {
    FT_Face face;
};

namespace
{

// Returns only the kerning against *previous; the glyph's own advance stays in face->glyph for the
// caller to add. Index 0 stands for no left neighbour or a missing glyph, and neither is kerned.
int Advance(UiFont *font, uint32_t code, FT_UInt *previous)
{
    FT_UInt glyph = FT_Get_Char_Index(font->face, code);
    if (FT_Load_Glyph(font->face, glyph, FT_LOAD_DEFAULT)) return 0;
    int kern = 0;
    if (*previous && glyph && FT_HAS_KERNING(font->face)) {
        FT_Vector delta;
        if (!FT_Get_Kerning(font->face, *previous, glyph, FT_KERNING_DEFAULT, &delta))
            kern = int(delta.x >> 6);
    }
    *previous = glyph;
    return kern;
}

} // namespace

UiFont *UiOpenFont(int pixelSize)
{
    FT_Library library = SharedFreeType();
    if (!library) return nullptr;
    auto *font = new UiFont{};
    // FreeType reads the face from this memory without copying it, so the data must outlive the
    // font.
    if (FT_New_Memory_Face(library, VeraSansData, FT_Long(VeraSansSize), 0, &font->face)) {
        delete font;
        return nullptr;
    }
    // Width 0 means the same as the height; sizes below 4 are raised to 4.
    if (FT_Set_Pixel_Sizes(font->face, 0, FT_UInt(std::max(pixelSize, 4)))) {
        FT_Done_Face(font->face);
        delete font;
        return nullptr;
    }
    return font;
}

void UiCloseFont(UiFont *font)
{
    if (!font) return;
    FT_Done_Face(font->face);
    delete font;
}

int UiLineHeight(const UiFont *font)
{
    // Metrics are in 1/64 pixel: 1216 >> 6 gives 19.
    return int(font->face->size->metrics.height >> 6);
}

int UiAscent(const UiFont *font)
{
    return int(font->face->size->metrics.ascender >> 6);
}

int UiTextWidth(UiFont *font, const char *utf8)
{
    int width = 0;
    FT_UInt previous = 0;
    const char *end = utf8 + std::strlen(utf8);
    for (const char *p = utf8; p < end;) {
        uint32_t code = 0;
        p += Utf8DecodeLenient(p, end, &code);
        width += Advance(font, code, &previous);
        width += int(font->face->glyph->advance.x >> 6);
    }
    return width;
}

int UiDrawText(UiFont *font, uint32_t *pixels, int pitch, int width, int height, int x, int y,
               const char *utf8, uint32_t rgb)
{
    const int baseline = y + UiAscent(font);
    FT_UInt previous = 0;
    const char *end = utf8 + std::strlen(utf8);
    for (const char *p = utf8; p < end;) {
        uint32_t code = 0;
        p += Utf8DecodeLenient(p, end, &code);
        x += Advance(font, code, &previous);
        FT_GlyphSlot slot = font->face->glyph;
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL)) continue;
        const FT_Bitmap &bitmap = slot->bitmap;
        // bitmap_top counts upwards from the baseline while rows grow downwards, hence the
        // subtraction.
        const int left = x + slot->bitmap_left, top = baseline - slot->bitmap_top;
        for (int row = 0; row < int(bitmap.rows); row++) {
            const int py = top + row;
            if (py < 0 || py >= height) continue;
            for (int col = 0; col < int(bitmap.width); col++) {
                const int px = left + col;
                if (px < 0 || px >= width) continue;
                const uint32_t a = bitmap.buffer[row * bitmap.pitch + col];
                if (!a) continue;
                uint32_t &dst = pixels[size_t(py) * size_t(pitch) + size_t(px)];
                uint32_t out = 0;
                for (int shift = 0; shift < 24; shift += 8) {
                    const uint32_t d = (dst >> shift) & 0xFF, s = (rgb >> shift) & 0xFF;
                    // Coverage weighs text against background, and 127 rounds to nearest: s 200, d
                    // 100, a 128 gives 38427 / 255 = 150.
                    out |= ((s * a + d * (255 - a) + 127) / 255) << shift;
                }
                // The top byte of the pixel is kept as it was.
                dst = (dst & 0xFF000000u) | out;
            }
        }
        x += int(slot->advance.x >> 6);
    }
    return x;
}

std::string UiTextFromRuntime(const char *text)
{
    return text ? OsRuntimeToUtf8(text, 0) : std::string();
}
