// The general transform against ImageMagick: mirrors, turns, transposes and whole-number
// scales of pictures whose pixels are all different, so that every output pixel names its
// source; through both kernel paths and with each kind of plane (the planes take the
// per-pixel path). Shears keep every source pixel of a row exactly once.
#include "common/memory.h"
#include "gfx/blit/blit.h"
#include "gfx/gfx_test_support.h"
#include "gfx/transform/transform.h"
#include "support/player_test_support.h"

#include <fstream>
#include <string>
#include <vector>

namespace
{

struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;
};

// Every pixel its own colour: red counts the pixels, green and blue vary with them.
Picture Distinct(int width, int height)
{
    Picture p{width, height, {}};
    for (int i = 0; i < width * height; i++)
        p.rgb.push_back(uint32_t(i) << 16 | uint32_t(255 - i) << 8 | uint32_t(i * 37 % 256));
    return p;
}

void WritePpm(const std::string &path, const Picture &p)
{
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << p.width << " " << p.height << "\n255\n";
    for (uint32_t v : p.rgb) {
        const char px[3] = {char(v >> 16), char(v >> 8), char(v)};
        out.write(px, 3);
    }
}

Picture ReadPpm(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    Picture p;
    int max = 0;
    in >> magic >> p.width >> p.height >> max;
    in.get();
    if (magic != "P6" || max != 255) return {};
    std::vector<unsigned char> bytes(size_t(p.width) * p.height * 3);
    in.read(reinterpret_cast<char *>(bytes.data()), std::streamsize(bytes.size()));
    for (size_t i = 0; i < size_t(p.width) * p.height; i++)
        p.rgb.push_back(uint32_t(bytes[3 * i]) << 16 | uint32_t(bytes[3 * i + 1]) << 8 | bytes[3 * i + 2]);
    return p;
}

// ImageMagick's result of the operators (words of one argument each) on the picture.
Picture Magick(const Picture &p, const std::vector<std::string> &operators)
{
    playertest::TempDir dir;
    WritePpm(dir.File("in.ppm"), p);
    std::vector<std::string> argv = {"/usr/bin/env", "convert", dir.File("in.ppm")};
    argv.insert(argv.end(), operators.begin(), operators.end());
    argv.push_back(dir.File("out.ppm"));
    const playertest::RunResult run = playertest::RunProgram(argv);
    EXPECT_EQ(run.status, 0) << run.output;
    return ReadPpm(dir.File("out.ppm"));
}

enum Planes { NONE, MASK, ALPHA };

struct Output {
    Picture picture;
    std::vector<bool> drawn; // mask bit set or alpha 255
    bool ok = false;
};

// The picture through TransformBitMap with a full mask or an opaque alpha channel when asked.
Output Transform(const Picture &p, const TransformMatrix &m, int smooth, Planes planes)
{
    Output o;
    std::vector<uint32_t> argb(p.rgb);
    for (uint32_t &v : argb)
        v |= 0xFF000000u;
    BitMapPtr source = MakeBitMap(p.width, p.height, argb);
    BitMapPtr mask, alpha;
    if (planes == MASK) {
        mask.reset(NewMask(source.get(), p.width, p.height, 1, nullptr, 0));
        FillMaskRect(mask.get(), 0, 0, p.width, p.height, MASKVISIBLE);
    } else if (planes == ALPHA) {
        alpha.reset(NewAlphaChannel(p.width, p.height, 1, nullptr, 0));
        FillAlphaRect(alpha.get(), 0, 0, p.width, p.height, 255);
    }
    BitMap *b = nullptr, *outMask = nullptr, *outAlpha = nullptr;
    int w = 0, h = 0;
    if (TransformBitMap(source.get(), mask.get(), alpha.get(), 0, 0, p.width, p.height, &m, smooth, nullptr,
                        &b, &outMask, &outAlpha, &w, &h))
        return o;
    BitMapPtr owned(b), ownedMask(outMask), ownedAlpha(outAlpha);
    o.picture = {w, h, {}};
    uint32_t *read = ReadBitMapRectARGB(b, 0, 0, w, h, 0);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            o.picture.rgb.push_back(read[size_t(y) * w + x] & 0xFFFFFF);
            o.drawn.push_back(outAlpha ? AlphaAt(outAlpha, x, y) == 255 : outMask && Bit(outMask, x, y));
        }
    MemFree(read);
    o.ok = true;
    return o;
}

std::string Sample(int width, int height)
{
    return std::to_string(width) + "x" + std::to_string(height) + "!";
}

} // namespace

// Matrices that map pixels onto pixels: the transform must equal ImageMagick's operators, every
// pixel drawn, nearest and (where no pixel falls between two) bilinear alike.
TEST(TransformReference, MirrorsTurnsAndWholeScalesEqualImageMagick)
{
    struct Case {
        const char *name;
        TransformMatrix matrix;
        int scaleX, scaleY;              // the size of the result, in source sizes
        std::vector<std::string> magick; // "sample" stands for -sample to the scaled size
        bool smoothToo;
    };
    const Case cases[] = {
        {"mirror left to right", {-1, 0, 0, 1}, 1, 1, {"-flop"}, true},
        {"mirror top to bottom", {1, 0, 0, -1}, 1, 1, {"-flip"}, true},
        {"half turn", {-1, 0, 0, -1}, 1, 1, {"-rotate", "180"}, true},
        {"quarter turn", {0, -1, 1, 0}, 1, 1, {"-rotate", "-90"}, true},
        {"three quarter turn", {0, 1, -1, 0}, 1, 1, {"-rotate", "90"}, true},
        {"transpose", {0, 1, 1, 0}, 1, 1, {"-transpose"}, true},
        {"transverse", {0, -1, -1, 0}, 1, 1, {"-transverse"}, true},
        {"identity", {1, 0, 0, 1}, 1, 1, {}, true},
        {"twice as wide", {2, 0, 0, 1}, 2, 1, {"sample"}, false},
        {"three times, mirrored", {-3, 0, 0, 2}, 3, 2, {"-flop", "sample"}, false},
        {"twice, flipped", {2, 0, 0, -3}, 2, 3, {"-flip", "sample"}, false},
    };
    for (const Picture &p : {Distinct(7, 4), Distinct(13, 9)})
        for (const Case &c : cases) {
            std::vector<std::string> ops;
            const bool quarter = c.matrix.xx == 0;
            const int width = (quarter ? p.height : p.width) * c.scaleX,
                      height = (quarter ? p.width : p.height) * c.scaleY;
            for (const std::string &op : c.magick) {
                if (op == "sample") {
                    ops.push_back("-sample");
                    ops.push_back(Sample(width, height));
                } else {
                    ops.push_back(op);
                }
            }
            const Picture want = Magick(p, ops);
            ASSERT_EQ(want.width, width) << c.name;
            for (bool portable : {false, true}) {
                KernelPathScope path(portable);
                for (int smooth : {0, 1}) {
                    if (smooth && !c.smoothToo) continue;
                    for (Planes planes : {NONE, MASK, ALPHA}) {
                        const Output got = Transform(p, c.matrix, smooth, planes);
                        const std::string what = std::string(c.name) + " of " + std::to_string(p.width) +
                                                 "x" + std::to_string(p.height) +
                                                 (portable ? " portable" : "") + (smooth ? " smooth" : "") +
                                                 " planes " + std::to_string(int(planes));
                        ASSERT_TRUE(got.ok) << what;
                        ASSERT_EQ(got.picture.width, want.width) << what;
                        ASSERT_EQ(got.picture.height, want.height) << what;
                        int wrong = 0, missing = 0;
                        for (size_t i = 0; i < want.rgb.size(); i++) {
                            wrong += got.picture.rgb[i] != want.rgb[i];
                            missing += !got.drawn[i];
                        }
                        EXPECT_EQ(wrong, 0) << what;
                        EXPECT_EQ(missing, 0) << what;
                    }
                }
            }
        }
}

// A shear moves each row (or column) as a whole: every row drawn holds the source row's pixels
// once each, in order, with nothing repeated at either end.
TEST(TransformReference, ShearsKeepEveryPixelOfARowOnce)
{
    const double shears[] = {0.5, 1, -0.75, 0.3, 2, -1.6};
    for (const Picture &p : {Distinct(7, 4), Distinct(16, 10)})
        for (double k : shears)
            for (bool vertical : {false, true})
                for (bool portable : {false, true}) {
                    KernelPathScope path(portable);
                    for (Planes planes : {NONE, ALPHA}) {
                        const TransformMatrix m =
                            vertical ? TransformMatrix{1, k, 0, 1} : TransformMatrix{1, 0, k, 1};
                        const Output got = Transform(p, m, 0, planes);
                        const std::string what =
                            std::to_string(k) + (vertical ? " vertical" : " horizontal") +
                            (portable ? " portable" : "") + " planes " + std::to_string(int(planes));
                        ASSERT_TRUE(got.ok) << what;
                        const int lines = vertical ? got.picture.width : got.picture.height;
                        const int along = vertical ? got.picture.height : got.picture.width;
                        const int length = vertical ? p.height : p.width;
                        int drawnLines = 0;
                        for (int line = 0; line < lines; line++) {
                            std::vector<uint32_t> run;
                            for (int i = 0; i < along; i++) {
                                const size_t at = vertical ? size_t(i) * got.picture.width + line
                                                           : size_t(line) * got.picture.width + i;
                                if (got.drawn[at]) run.push_back(got.picture.rgb[at]);
                            }
                            if (run.empty()) continue;
                            drawnLines++;
                            // The run is one source row (or column), whole and in order.
                            ASSERT_EQ(int(run.size()), length) << what << " line " << line;
                            const int first = int(run[0] >> 16);
                            for (int i = 0; i < length; i++)
                                ASSERT_EQ(run[size_t(i)], p.rgb[size_t(first + i * (vertical ? p.width : 1))])
                                    << what << " line " << line << " pixel " << i;
                        }
                        EXPECT_EQ(drawnLines, vertical ? p.width : p.height) << what;
                    }
                }
}
