// Fuzzes the Amiga font readers: the first byte picks the contents or the glyph file reader;
// a glyph file that is accepted is drawn and measured through a font record.
#include "gfx/bitmap/bitmap.h"
#include "text/font/amiga_font.h"
#include "text/font/font_engine.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    const uint8_t *bytes = data + 1;
    const size_t length = size - 1;
    if (data[0] & 1) {
        char name[300];
        for (int height = 0; height < 4; height++)
            ParseAmigaFontContents(bytes, length, height * 8, name, sizeof name);
        return 0;
    }
    AmigaGlyphFile file{};
    if (ParseAmigaGlyphFile(bytes, length, &file)) return 0;
    FontRecord font{};
    font.kind = file.argb ? FONTKIND_COLOURBITMAP : FONTKIND_BITMAP;
    font.engineData = &file.data;
    BitMap *mask = NewMask(nullptr, 64, 32, 1, nullptr, 0);
    if (!file.argb)
        file.data.glyphMask =
            NewMask(nullptr, file.data.modulo * 8, file.data.ysize, 0, file.data.glyphData, file.data.modulo);
    const char text[] = "Az\x01\xff \x7f";
    if (mask && (file.argb || file.data.glyphMask)) {
        DrawFontText(&font, mask, nullptr, -3, 2, text, int(sizeof text - 1), 0, FONTENC_LATIN1, nullptr,
                     FONT_MASK_MODE);
        TextExtentInfo extent{};
        FontTextExtent(&font, text, int(sizeof text - 1), 0, FONTENC_LATIN1, &extent);
    }
    DisposeMask(mask);
    FreeAmigaGlyphFile(&file);
    return 0;
}
