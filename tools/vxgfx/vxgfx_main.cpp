// vxgfx: applies one bitmap-engine operation to an image file, so that the kernels and the
// codecs can be checked from outside against netpbm's own tools. Input is read by its
// content, output written by its extension (.bmp .png .jpg .gif .iff, netpbm otherwise).
//   vxgfx [-q QUALITY] OPERATION ...               JPEG quality of the output, 1 to 100
//   vxgfx rotate90|rotate180|rotate270 IN OUT      quarter turns (counter-clockwise)
//   vxgfx flip lr|tb IN OUT                        mirror left-right or top-bottom
//   vxgfx scale WIDTH HEIGHT [smooth] IN OUT       nearest (or bilinear) scaling
//   vxgfx convert FORMAT IN OUT                    through pixel format 0 to 13 and back
//   vxgfx blend SOURCE IN OUT                      SOURCE over IN through SOURCE's alpha
//   vxgfx text FONT SIZE STYLE TEXT OUT [ENGINE [ENCODING]]   a run of the font engine
// and the filters, kernels, drawing and distortions of filter_ops.cpp (listed by the usage).
#include "filter_ops.h"
#include "image_io.h"
#include "netpbm.h"
#include "text_op.h"

#include "common/memory.h"
#include "gfx/blit/blit.h"
#include "gfx/transform/transform.h"
#include "platform/bitmaps.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// Runs one operation per call: parse its arguments, load the input into engine planes, apply the
// engine function, then store the result. The input file's description travels along beside the
// planes, so the output keeps its kind and depth while size and pixels come from the result. The
// quality here is the one shared setting; main may change it before the operation starts, and
// Store hands it to the writer. Exit status 2 means wrong usage, 1 a failed operation and 0
// success.
int jpegQuality = DefaultJpegQuality;

// Owns both planes and disposes of them at the end of its scope, so main can return from any
// point. It must not be copied, or the same planes would be disposed of twice.
struct Image {
    BitMap *bitmap = nullptr, *alpha = nullptr;
    ~Image()
    {
        DisposeBitMap(bitmap);
        DisposeAlphaChannel(alpha);
    }
};

// Returns the exit status, so a caller can print the usage and leave in one statement.
int Usage()
{
    std::fprintf(stderr,
                 "usage: vxgfx [-q QUALITY] OPERATION ... IN OUT\n"
                 "       (IN: netpbm, BMP, PNG, JPEG, GIF or ILBM; OUT by extension: .bmp .png\n"
                 "        .jpg .jpeg .gif .iff .ilbm, netpbm otherwise; QUALITY 1 to 100 for JPEG)\n"
                 "       vxgfx rotate90|rotate180|rotate270 IN OUT\n"
                 "       vxgfx flip lr|tb IN OUT\n"
                 "       vxgfx scale WIDTH HEIGHT [smooth] IN OUT\n"
                 "       vxgfx convert FORMAT IN OUT\n"
                 "       vxgfx blend SOURCE IN OUT\n"
                 "%s%s",
                 TextOpUsage().c_str(), FilterOpsUsage().c_str());
    return 2;
}

int Fail(const std::string &text)
{
    std::fprintf(stderr, "vxgfx: %s\n", text.c_str());
    return 1;
}

// Fills two views of the same picture: the file with its ARGB words and format, and the engine
// planes made from them. Callers keep the file because Store needs it as a pattern.
bool Load(const std::string &path, NetpbmImage *file, Image *image, std::string *error)
{
    if (!ReadImage(path, file, error)) return false;
    // An alpha plane is asked for only when the file has alpha; otherwise the requested depth is
    // 0.
    if (NewBitMapFromARGB(file->argb.data(), -1, file->width, file->height, file->width, nullptr,
                          file->HasAlpha() ? 8 : 0, nullptr, &image->bitmap, nullptr, &image->alpha)) {
        *error = "out of memory";
        return false;
    }
    return true;
}

// The file is taken by value, so replacing its size and pixels leaves the caller's copy alone
// while kind, depth and tuple type carry over from the input.
bool Store(const std::string &path, NetpbmImage file, BitMap *bitmap, BitMap *alpha, std::string *error)
{
    file.width = bitmap->width, file.height = bitmap->height;
    uint32_t *argb = BitMapToARGB(bitmap, 0, 0, file.width, file.height, nullptr, alpha, -1, 0, 0);
    if (!argb) {
        *error = "out of memory";
        return false;
    }
    // The words are copied before the engine's buffer is released on the next line.
    file.argb.assign(argb, argb + size_t(file.width) * size_t(file.height));
    MemFree(argb);
    return WriteImage(path, file, jpegQuality, error);
}

// Accepts a whole decimal number within 100000000 either way and leaves the target untouched on
// failure.
bool ParseInt(const char *text, int *out)
{
    char *end = nullptr;
    long v = std::strtol(text, &end, 10);
    // The empty text needs its own test, since strtol would stop at its terminator and look
    // successful. Overflowing input saturates in strtol and falls to the range test.
    if (!*text || *end || v < -100000000 || v > 100000000) return false;
    *out = static_cast<int>(v);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 2 && !std::strcmp(argv[1], "-q")) {
        if (!ParseInt(argv[2], &jpegQuality) || jpegQuality < 1 || jpegQuality > 100) return Usage();
        // The program name moves to the slot that becomes argv[0], so the operations find their
        // arguments at the same places with or without the option. "vxgfx -q 80 flip lr a b" goes
        // from 7 arguments to 5, with flip at index 1.
        argv[2] = argv[0];
        argc -= 2, argv += 2;
    }
    if (argc < 4) return Usage();
    const std::string op = argv[1];
    // The text operation is handled ahead of the image variables because it reads no input
    // picture.
    if (op == "text") {
        const int status = RunTextOp(argc, argv);
        return status == 2 ? Usage() : status;
    }
    std::string error;
    NetpbmImage file;
    Image in;
    if (op == "rotate90" || op == "rotate180" || op == "rotate270") {
        if (argc != 4) return Usage();
        if (!Load(argv[2], &file, &in, &error)) return Fail(error);
        // The matrices are set up before one of them is picked below.
        InitRotationTransforms();
        const TransformMatrix &m = RotationMatrices[op == "rotate90"    ? ROTATION_90
                                                    : op == "rotate180" ? ROTATION_180
                                                                        : ROTATION_270];
        Image out;
        // The mask comes back through a separate pointer that Image does not own, so it is
        // disposed of by hand after a successful transform.
        BitMap *mask = nullptr;
        if (ErrorCode e = TransformBitMap(in.bitmap, nullptr, in.alpha, 0, 0, file.width, file.height, &m, 0,
                                          nullptr, &out.bitmap, &mask, &out.alpha, nullptr, nullptr))
            return Fail("transform failed with error " + std::to_string(e));
        DisposeMask(mask);
        // Store reads the size from the new bitmap, so the swapped sides of a quarter turn need no
        // care here.
        return Store(argv[3], file, out.bitmap, out.alpha, &error) ? 0 : Fail(error);
    }
    if (op == "flip") {
        if (argc != 5 || (std::strcmp(argv[2], "lr") && std::strcmp(argv[2], "tb"))) return Usage();
        if (!Load(argv[3], &file, &in, &error)) return Fail(error);
        // Works in place on the loaded planes, which are then stored themselves.
        if (FlipBitMap(in.bitmap, nullptr, in.alpha, file.width, file.height, argv[2][0] == 'l'))
            return Fail("flip failed");
        return Store(argv[4], file, in.bitmap, in.alpha, &error) ? 0 : Fail(error);
    }
    if (op == "scale") {
        // The smooth form has one argument more. IN and OUT are therefore counted from the end,
        // and seven arguments without the word "smooth" are refused.
        int w = 0, h = 0, smooth = argc == 7 && !std::strcmp(argv[4], "smooth");
        if ((argc != 6 && !smooth) || !ParseInt(argv[2], &w) || !ParseInt(argv[3], &h) || w < 1 || h < 1)
            return Usage();
        if (!Load(argv[argc - 2], &file, &in, &error)) return Fail(error);
        Image out;
        if (ErrorCode e = ScaleBitMap(in.bitmap, nullptr, in.alpha, 0, 0, nullptr, file.width, file.height, w,
                                      h, smooth, nullptr, &out.bitmap, nullptr, &out.alpha))
            return Fail("scale failed with error " + std::to_string(e));
        // A result without an error code may still lack a bitmap, so this is tested apart.
        if (!out.bitmap) return Fail("size too large");
        return Store(argv[argc - 1], file, out.bitmap, out.alpha, &error) ? 0 : Fail(error);
    }
    if (op == "convert") {
        int format = 0;
        // A format with zero bytes per pixel is refused here, before the display format is
        // touched.
        if (argc != 5 || !ParseInt(argv[2], &format) || PixelFormatBytes(format) == 0) return Usage();
        if (!Load(argv[3], &file, &in, &error)) return Fail(error);
        // The display format is changed only around the creation of the new bitmap. The input is
        // loaded before that, and the setting goes back to -1 ahead of the failure test, so both
        // outcomes restore it.
        OsSetDisplayPixelFormat(format);
        Image converted;
        converted.bitmap = NewBitMap(file.width, file.height, 0, nullptr);
        OsSetDisplayPixelFormat(-1);
        if (!converted.bitmap) return Fail("out of memory");
        // The pixels come from the file's ARGB words, not from the loaded bitmap. The row length
        // is in bytes, four to a word: a width of 100 gives 400.
        WriteARGBToBitMap(file.argb.data(), 0, 0, file.width * 4, converted.bitmap, 0, 0, file.width,
                          file.height);
        return Store(argv[4], file, converted.bitmap, in.alpha, &error) ? 0 : Fail(error);
    }
    if (op == "blend") {
        if (argc != 5) return Usage();
        NetpbmImage sourceFile;
        Image source;
        if (!Load(argv[2], &sourceFile, &source, &error) || !Load(argv[3], &file, &in, &error))
            return Fail(error);
        if (!source.alpha) return Fail("the source has no alpha channel");
        // Only the overlap from the top left corner is blended: a 100 by 50 source over an 80 by
        // 60 input covers 80 by 50, and the output keeps the input's size.
        int w = std::min(sourceFile.width, file.width), h = std::min(sourceFile.height, file.height);
        BltBitMapAlpha(source.bitmap, 0, 0, in.bitmap, 0, 0, w, h, source.alpha);
        return Store(argv[4], file, in.bitmap, in.alpha, &error) ? 0 : Fail(error);
    }
    // Filters are looked up last, so the operation names above win over a filter of the same name.
    if (const FilterOp *filter = FindFilterOp(op)) {
        int word = 0;
        bool smooth = false;
        std::vector<double> numbers;
        // Four arguments are fixed: program, operation, IN and OUT. What lies between, from index
        // 2 on, belongs to the filter.
        if (!ParseFilterArguments(*filter, argc - 4, argv + 2, &word, &numbers, &smooth, &error)) {
            std::fprintf(stderr, "vxgfx: %s\n", error.c_str());
            return Usage();
        }
        if (!Load(argv[argc - 2], &file, &in, &error)) return Fail(error);
        FilterImage image{in.bitmap, in.alpha};
        std::string failed = filter->run(&image, word, numbers, smooth);
        // The filter may have put other planes in place, so they are taken back before the failure
        // test; the destructor then disposes of the current ones either way.
        in.bitmap = image.bitmap, in.alpha = image.alpha;
        if (!failed.empty()) return Fail(op + ": " + failed);
        return Store(argv[argc - 1], file, in.bitmap, in.alpha, &error) ? 0 : Fail(error);
    }
    return Usage();
}
