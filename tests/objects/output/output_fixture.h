// A display with its picture and buffers, brushes made from patterned planes, the image
// commands registered, and ImageMagick as the reference for what a draw must show.
#pragma once

#include "objects/layer/layer_fixture.h"

#include "gfx/blit/blit.h"
#include "gfx/planes/planes.h"
#include "objects/bgpic/bgpic_commands.h"
#include "objects/brush/brush.h"
#include "objects/brush/brush_commands.h"
#include "objects/output/output_selection.h"
#include "support/player_test_support.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace outputtest
{

using libtest::Arg;
using libtest::Fields;

// The planes of a brush as ARGB words: the alpha byte is the coverage (mask bits as 0/255).
struct Image {
    int width = 0, height = 0;
    std::vector<uint32_t> argb;
    // Pixels are stored row by row without padding. x and y must lie inside the image.
    uint32_t At(int x, int y) const { return argb[size_t(y) * width + x]; }
};

// Columns, rows and seeds add different steps in all three channels, so a shifted, mirrored or
// swapped image does not match by accident. With seed 1 the pixel at 0,0 is 0x3F1F17, its right
// neighbour 0x4A3C1E and the one below 0x445022. Sums wrap as unsigned numbers and are cut to 24
// bits, and alpha is 255.
inline Image PatternImage(int width, int height, uint32_t seed)
{
    Image image{width, height, std::vector<uint32_t>(size_t(width) * height)};
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            image.argb[size_t(y) * width + x] =
                0xFF000000u |
                ((uint32_t(x) * 0x0B1D07u + uint32_t(y) * 0x05310Bu + seed * 0x3F1F17u) & 0xFFFFFF);
    return image;
}

// Sets full coverage and keeps the colours, for words whose top byte carries no alpha.
inline Image WithOpaque(Image image)
{
    for (uint32_t &p : image.argb)
        p |= 0xFF000000u;
    return image;
}

// A test makes brushes, reads the window, runs a command, then has Composite build the expected
// window from the earlier reading and Differences compare the two.
class OutputTest : public layertest::LayerTest
{
  protected:
    void SetUp() override
    {
        LayerTest::SetUp();
        ASSERT_EQ(InitBGPicLibrary(state), 0);
        ASSERT_EQ(InitBrushLibrary(state), 0);
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/vxoutputXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        // The order matters: the selection ends before the brushes it may refer to are freed, and
        // all of this precedes the layer fixture's teardown because it still uses state, bgpic and
        // the displays.
        EndSelectOutput(state, 1);
        for (int id : brushes_)
            FreeBrushIfUnused(state, ObjectId{id, nullptr}, 0);
        FreeOrphanBrushes(state);
        for (DisplayObject *d : displays_)
            FreeDisplaySelection(d);
        FreeAllLayers(state, bgpic, 1, 0);
        LayerTest::TearDown();
        playertest::RunProgram({"/bin/rm", "-rf", dir_});
    }

    std::string Path(const std::string &name) const { return dir_ + "/" + name; }

    // Brush id from the image: with an alpha channel, a mask (alpha 0 or 255) or neither.
    enum Planes { OPAQUE, ALPHA, MASK };
    void MakeBrush(int id, const Image &image, Planes planes)
    {
        BitMap *bitmap = NewBitMap(image.width, image.height, 0, nullptr);
        ASSERT_NE(bitmap, nullptr);
        // Copies the colours into the bitmap; the coverage goes into a separate plane below. The
        // row length here is in bytes.
        WriteARGBToBitMap(image.argb.data(), 0, 0, image.width * 4, bitmap, 0, 0, image.width, image.height);
        BitMap *mask = nullptr, *alpha = nullptr;
        if (planes == ALPHA)
            alpha = NewAlphaChannelFromARGB(image.argb.data(), image.width, image.height, image.width);
        if (planes == MASK) {
            // The mask is derived through a temporary alpha channel, which is released once
            // AlphaToMask has read it.
            alpha = NewAlphaChannelFromARGB(image.argb.data(), image.width, image.height, image.width);
            mask = NewMask(bitmap, image.width, image.height, 1, nullptr, 0);
            AlphaToMask(alpha, 0, 0, mask, 0, 0, image.width, image.height, MASKVISIBLE);
            DisposeAlphaChannel(alpha);
            // The record below receives this pointer. Clearing it keeps the disposed channel out
            // and leaves the brush with a mask alone.
            alpha = nullptr;
        }
        ObjectId object{id, nullptr};
        ASSERT_EQ(NewBrushRecord(&object, 0, image.width, image.height, image.width, 0, nullptr, bitmap, -1,
                                 mask, alpha, nullptr, nullptr),
                  0);
        // The fixture keeps just the id; TearDown frees the brush through it.
        brushes_.push_back(id);
    }
    BrushRecord *Brush(int id)
    {
        BrushRecord *brush = nullptr;
        // A missing brush is recorded as a failure, but the test goes on. ASSERT cannot be used
        // here, because it needs a function returning void.
        EXPECT_EQ(GetBrush(state, ObjectId{id, nullptr}, &brush, 0), 0);
        return brush;
    }

    // The brush's colours (alpha byte 0xFF) and its alpha channel or mask as coverage.
    Image BrushColours(int id)
    {
        int w = 0, h = 0;
        BitMap *bitmap = GetBrushBitMap(Brush(id), &w, &h);
        Image out{w, h, std::vector<uint32_t>(size_t(w) * h)};
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                out.argb[size_t(y) * w + x] = 0xFF000000u | dbtest::PixelOf(bitmap, x, y);
        return out;
    }
    std::vector<int> BrushCoverage(int id, bool mask)
    {
        BitMap *m = nullptr, *a = nullptr;
        int w = 0, h = 0;
        GetBrushPlanes(Brush(id), &m, &a, &w, &h);
        std::vector<int> out;
        BitMap *plane = mask ? m : a;
        // An empty result tells the caller that the brush lacks the plane asked for.
        if (!plane) return out;
        const uint8_t *data = reinterpret_cast<const uint8_t *>(
            QueryBitMapAttr(plane, mask ? BMATTR_MASK_DATA : BMATTR_ALPHA_DATA));
        const int64_t bpr =
            static_cast<int64_t>(QueryBitMapAttr(plane, mask ? BMATTR_MASK_BPR : BMATTR_ALPHA_BPR));
        // Rows are stepped by the plane's own row length, which may exceed the width. Mask pixels
        // are single bits with the leftmost on top: x 10 is bit 7 - 2 = 5 of byte 1. The bit is
        // scaled to 0 or 255 so that masks and alpha channels compare alike.
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                out.push_back(mask ? (data[y * bpr + (x >> 3)] >> (7 - (x & 7)) & 1) * 255
                                   : data[y * bpr + x]);
        return out;
    }

    // ---- ImageMagick as the reference ----------------------------------------------------------

    static void WritePam(const std::string &path, const Image &image)
    {
        std::ofstream out(path, std::ios::binary);
        out << "P7\nWIDTH " << image.width << "\nHEIGHT " << image.height
            << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
        for (uint32_t p : image.argb) {
            // PAM wants red, green, blue, alpha, so the top byte moves to the end: 0x80112233 is
            // written as 11 22 33 80.
            const char px[4] = {char(p >> 16), char(p >> 8), char(p), char(p >> 24)};
            out.write(px, 4);
        }
    }
    // The top byte of each word is dropped, so the background counts as fully opaque.
    static void WritePpm(const std::string &path, int width, int height, const std::vector<uint32_t> &rgb)
    {
        std::ofstream out(path, std::ios::binary);
        out << "P6\n" << width << " " << height << "\n255\n";
        for (uint32_t p : rgb) {
            const char px[3] = {char(p >> 16), char(p >> 8), char(p)};
            out.write(px, 3);
        }
    }
    static std::vector<uint32_t> ReadPpm(const std::string &path, int width, int height)
    {
        std::ifstream in(path, std::ios::binary);
        std::string magic;
        int w = 0, h = 0, max = 0;
        in >> magic >> w >> h >> max;
        // Exactly one whitespace byte separates the header from the pixels. Skipping more would
        // swallow colour bytes that happen to equal a space or a newline.
        in.get();
        std::vector<uint32_t> out;
        // A missing file or an unexpected size or depth yields an empty vector, which Differences
        // reports as a missing reference.
        if (magic != "P6" || w != width || h != height || max != 255) return out;
        std::vector<unsigned char> bytes(size_t(w) * h * 3);
        in.read(reinterpret_cast<char *>(bytes.data()), std::streamsize(bytes.size()));
        for (size_t i = 0; i < size_t(w) * h; i++)
            out.push_back(uint32_t(bytes[3 * i]) << 16 | uint32_t(bytes[3 * i + 1]) << 8 | bytes[3 * i + 2]);
        return out;
    }

    // The background with the image laid over it at x, y by ImageMagick (after the operations
    // on the image, for example "-crop 10x8+4+2 +repage").
    std::vector<uint32_t> Composite(const std::vector<uint32_t> &background, const Image &image, int x, int y,
                                    const std::string &imageOps = "")
    {
        const int w = ShownWidth(), h = ShownHeight();
        WritePpm(Path("bg.ppm"), w, h, background);
        WritePam(Path("fg.pam"), image);
        // The parentheses confine the image operations to the foreground, so a crop or turn leaves
        // the background alone.
        std::vector<std::string> argv = {"/usr/bin/env", "convert", Path("bg.ppm"), "(", Path("fg.pam")};
        std::string op;
        // Runs one step past the end so that the last word is added too. "-crop 10x8+4+2 +repage"
        // becomes three arguments. Words are split at spaces without regard to quotes, so no
        // argument may contain a space.
        for (size_t i = 0; i <= imageOps.size(); i++) {
            if (i == imageOps.size() || imageOps[i] == ' ') {
                if (!op.empty()) argv.push_back(op);
                op.clear();
            } else {
                op += imageOps[i];
            }
        }
        char geometry[32];
        // The plus flag writes the sign ImageMagick expects: 5 and 7 give +5+7, and a negative
        // offset keeps its minus.
        std::snprintf(geometry, sizeof geometry, "%+d%+d", x, y);
        // Depth 8 makes the output use a maximum of 255, the one value ReadPpm accepts.
        for (std::string a : {")", "-geometry", "", "-compose", "over", "-composite", "-depth", "8"})
            argv.push_back(a.empty() ? std::string(geometry) : a);
        argv.push_back(Path("out.ppm"));
        playertest::RunResult run = playertest::RunProgram(argv);
        EXPECT_EQ(run.status, 0) << run.output;
        return ReadPpm(Path("out.ppm"), w, h);
    }

    // The number of pixels where the two differ by more than fuzz in a channel; the first
    // few are reported.
    int Differences(const std::vector<uint32_t> &got, const std::vector<uint32_t> &want, int fuzz,
                    const std::string &what)
    {
        // Equal sizes are needed for the shared index below. The -1 also fails callers that expect
        // 0.
        if (got.size() != want.size()) {
            ADD_FAILURE() << what << ": no reference image";
            return -1;
        }
        int wrong = 0;
        for (size_t i = 0; i < got.size(); i++) {
            bool off = false;
            // Covers blue, green and red; the top byte is ignored. The casts to int keep the
            // subtraction from wrapping below zero.
            for (int shift : {0, 8, 16})
                off |= std::abs(int(got[i] >> shift & 0xFF) - int(want[i] >> shift & 0xFF)) > fuzz;
            // The counter rises for each differing pixel, as && evaluates it just when off is set,
            // but messages stop after three.
            if (off && wrong++ < 3)
                ADD_FAILURE() << what << ": pixel " << i % ShownWidth() << "," << i / ShownWidth()
                              << " shows " << std::hex << got[i] << ", ImageMagick " << want[i];
        }
        return wrong;
    }

    std::string dir_;
    // Ids for TearDown to free. MakeBrush fills it, and a test that creates a brush another way
    // adds the id itself.
    std::vector<int> brushes_;
};

} // namespace outputtest
