// Fuzzes TrueType and OpenType files through FreeType as the font engine uses them: opened
// at a size from 1 to 500 pixels or points, scaled, then runs drawn into a bitmap and into a
// plane, measured, kerned and visited glyph by glyph, in every style.
//
// Input: two bytes of settings, then the font file.
#include "text/font/truetype.h"
#include "gfx/bitmap/bitmap.h"
#include "text/font/font_engine.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    return StartFontEngine();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3) return 0;
    const int settings = data[0] | data[1] << 8;
    const int pixels = 1 + (settings & 0x1FF) % 500;
    const int style =
        (settings >> 9) & (FONTSTYLE_BOLD | FONTSTYLE_ITALIC | FONTSTYLE_UNDERLINED | FONTSTYLE_ANTIALIAS);
    const int encoding = (settings >> 14) & 1 ? FONTENC_UTF8 : FONTENC_LATIN1;
    // A font file is found by its name's extension: the input goes to a file of its own.
    static const std::string path = "/tmp/vx_fuzz_truetype_" + std::to_string(getpid()) + ".ttf";
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data + 2, 1, size - 2, file);
    std::fclose(file);
    const char *name = path.c_str();

    auto *font = static_cast<FontRecord *>(std::calloc(1, sizeof(FontRecord)));
    font->usePoints = (settings >> 15) & 1;
    font->scaleX = font->scaleY = 1.0;
    if (OpenTrueTypeFont(name, pixels, 1, font)) {
        static const char latin1[] = "AVAWay Tj\xe9\xff\x01 \t\xa0Q";
        static const char utf8[] = "AV\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80 fi\xe3\x81\x82\xc0\xaf";
        const char *text = encoding == FONTENC_UTF8 ? utf8 : latin1;
        const int length = int(std::strlen(text));
        BitMap *target = NewBitMap(96, 64, 0, nullptr);
        BitMap *plane = NewAlphaChannel(96, 64, 1, nullptr, 0);
        const FontClip clip{2, 3, 60, 40};
        for (int pass = 0; pass < 2; pass++) {
            if (pass == 1) SetTrueTypeScale(font, (settings & 1) ? 3.5 : 0.25, (settings & 2) ? 0.5 : 2.0);
            TextExtentInfo extent{};
            TrueTypeTextExtent(font, text, length, style, encoding, &extent);
            if (target)
                DrawTrueTypeText(font, target, nullptr, -5, 1, text, length, style, encoding, nullptr,
                                 0xFF336699);
            if (target)
                DrawTrueTypeText(font, target, nullptr, 7, -3, text, length, style, encoding, &clip,
                                 0x80FFFFFF);
            if (plane)
                DrawTrueTypeText(font, plane, nullptr, 0, 0, text, length, style, encoding, nullptr,
                                 FONT_MASK_MODE);
            TrueTypeKerning(font, "AV", encoding);
            TrueTypeKerning(font, "\xe9\xff", encoding);
            VisitTrueTypeGlyphs(
                font, text, length, style, encoding,
                [](const PlacedGlyph &glyph, void *) {
                    // The image handed out must hold every row it claims.
                    const GlyphImage &g = glyph.image;
                    if (g.width < 0 || g.rows < 0) std::abort();
                    if (g.width == 0 || g.rows == 0 || g.pitch < 0) return;
                    if (!g.data || g.pitch < (g.oneBit ? (g.width + 7) / 8 : g.width)) std::abort();
                    volatile uint8_t last = g.data[int64_t{g.pitch} * (g.rows - 1) +
                                                   (g.oneBit ? (g.width - 1) / 8 : g.width - 1)];
                    (void)last;
                },
                nullptr);
        }
        FlushGlyphCache(font);
        DisposeBitMap(target);
        DisposeAlphaChannel(plane);
        CloseTrueTypeFace(font);
    }
    std::free(font);
    // Each input's file goes with it: a run leaves nothing in the temporary folder.
    std::remove(name);
    return 0;
}
