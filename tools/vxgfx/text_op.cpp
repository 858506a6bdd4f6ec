// Draws a run (font, size, style) with the font engine into a 1-bit mask written as PBM or
// an 8-bit coverage plane written as PGM, and prints its TextExtentInfo, so that the
// engines can be checked from outside against FreeType's and netpbm's own tools.
#include "text_op.h"

#include "netpbm.h"

#include "gfx/bitmap/bitmap.h"
#include "gfx/planes/planes.h"
#include "text/font/font_engine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace
{

// Measures a text run, draws it into a plane just large enough and writes that plane to a file.
// The output's extension picks the kind of plane, and that one choice decides how it is created,
// written and disposed of. The font engine must be running before the font is opened, and each
// exit after a successful start shuts it down again. Errors from measuring, allocating and drawing
// meet in one code that is reported once.
bool EndsWith(const std::string &text, const char *suffix)
{
    const size_t n = std::strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// Rows go out one by one because the mask's row stride may exceed the packed row length that P4
// expects.
bool WritePbm(const std::string &path, BitMap *mask)
{
    const auto *bits = reinterpret_cast<const uint8_t *>(QueryBitMapAttr(mask, BMATTR_MASK_DATA));
    const auto bpr = static_cast<size_t>(QueryBitMapAttr(mask, BMATTR_MASK_BPR));
    std::ofstream out(path, std::ios::binary);
    out << "P4\n" << mask->width << " " << mask->height << "\n";
    // P4 rows are padded to whole bytes: a width of 10 gives (10 + 7) / 8 = 2 bytes.
    const size_t rowBytes = (size_t(mask->width) + 7) / 8;
    for (int y = 0; y < mask->height; y++)
        out.write(reinterpret_cast<const char *>(bits + size_t(y) * bpr), long(rowBytes));
    return static_cast<bool>(out);
}

bool WritePgm(const std::string &path, BitMap *alpha)
{
    const auto *bytes = reinterpret_cast<const uint8_t *>(QueryBitMapAttr(alpha, BMATTR_ALPHA_DATA));
    const auto bpr = static_cast<size_t>(QueryBitMapAttr(alpha, BMATTR_ALPHA_BPR));
    NetpbmImage image;
    image.width = alpha->width;
    image.height = alpha->height;
    image.depth = 1;
    image.kind = '5';
    for (int y = 0; y < alpha->height; y++)
        for (int x = 0; x < alpha->width; x++) {
            const uint32_t v = bytes[size_t(y) * bpr + size_t(x)];
            // The coverage is repeated in all three colours since the writer takes the red byte at
            // depth 1; 0x80 becomes 0xFF808080.
            image.argb.push_back(0xFF000000u | v << 16 | v << 8 | v);
        }
    std::string error;
    return WriteNetpbm(path, image, &error);
}

} // namespace

std::string TextOpUsage()
{
    return "       vxgfx text FONT SIZE STYLE TEXT OUT.pgm|OUT.pbm [ENGINE [ENCODING]]\n"
           "       (STYLE: 2 bold, 4 italic, 8 underlined, 16 antialias; ENGINE 4 FreeType, 0 bitmap\n"
           "        and native; ENCODING 0 ISO-8859-1, 1 UTF-8; prints the run's extent)\n";
}

// Returns 2 for wrong arguments, which makes main print the usage, 1 for a failure already
// reported here, and 0 on success.
int RunTextOp(int argc, char **argv)
{
    // The program and operation names count too, so five operands make 7 and the two optional ones
    // raise it to 9.
    if (argc < 7 || argc > 9) return 2;
    const char *name = argv[2];
    const int size = std::atoi(argv[3]), style = std::atoi(argv[4]);
    const std::string text = argv[5], out = argv[6];
    const int engine = argc > 7 ? std::atoi(argv[7]) : FONTENGINE_INBUILT;
    const int encoding = argc > 8 ? std::atoi(argv[8]) : FONTENC_UTF8;
    const bool pgm = EndsWith(out, ".pgm");
    if (!pgm && !EndsWith(out, ".pbm")) return 2;
    if (StartFontEngine()) {
        std::fprintf(stderr, "vxgfx: the font engine does not start\n");
        return 1;
    }
    FontRecord *font = nullptr;
    if (int code = OpenFontCached(name, size, engine, 1, 0, 0, &font)) {
        std::fprintf(stderr, "vxgfx: cannot open font %s at %d (error %d)\n", name, size, code);
        FreeFontEngine();
        return 1;
    }
    TextExtentInfo extent{};
    // The length is in bytes, not characters, so a UTF-8 run may count more than it shows.
    const int length = static_cast<int>(text.size());
    int code = FontTextExtent(font, text.data(), length, style, encoding, &extent);
    BitMap *plane = nullptr;
    if (!code) {
        // A glyph reaching left of the origin widens the plane. With minX -3, width 20 and maxX 21
        // the plane is 22 + 3 = 25 wide and drawing starts at x 3.
        const int left = std::min(extent.minX, 0);
        const int width = std::max({extent.width, extent.maxX + 1, 1}) - left;
        // The run's maxY counts from the baseline, and the last row must fit too, hence the added
        // 1. The floor of 1 keeps an empty run from asking for an empty plane.
        const int height = std::max({font->height, font->baseline + extent.maxY + 1, 1});
        plane = pgm ? NewAlphaChannel(width, height, 1, nullptr, 0)
                    : NewMask(nullptr, width, height, 1, nullptr, 0);
        if (!plane)
            code = 1000;
        else
            code = DrawFontText(font, plane, nullptr, -left, 0, text.data(), length, style, encoding, nullptr,
                                FONT_MASK_MODE);
    }
    int status = 0;
    if (code) {
        std::fprintf(stderr, "vxgfx: the run fails with error %d\n", code);
        status = 1;
    } else if (!(pgm ? WritePgm(out, plane) : WritePbm(out, plane))) {
        std::fprintf(stderr, "vxgfx: cannot write %s\n", out.c_str());
        status = 1;
    } else {
        std::printf("width %d height %d minx %d miny %d maxx %d maxy %d baseline %d\n", extent.width,
                    extent.height, extent.minX, extent.minY, extent.maxX, extent.maxY, font->baseline);
    }
    // The plane is released here even when drawing or writing failed, by the function that matches
    // how it was made.
    if (plane) (pgm ? DisposeAlphaChannel : DisposeMask)(plane);
    FreeFontEngine();
    return status;
}
