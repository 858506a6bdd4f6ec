// The GIF reader and writer: files of netpbm and ImageMagick decoded pixel for pixel (still,
// interlaced, animated with every disposal), our files read back by their tools, the LZW
// corner cases, and bad files that must fail cleanly.
#include "gfx/codecs/gif.h"

#include "common/memory.h"
#include "gif_ilbm_support.h"
#include "kernel/errors/errors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace palettetest;

namespace
{

// The smart pointer doesn't call this for a null reader, so a refused file needs no special care.
struct ReaderDeleter {
    void operator()(GifReader *r) const { FreeGifReader(r); }
};
using ReaderPtr = std::unique_ptr<GifReader, ReaderDeleter>;

// Decoded frames are separate buffers from the library's allocator, so they go back through
// MemFree and not delete.
struct FrameDeleter {
    void operator()(uint32_t *p) const { MemFree(p); }
};
using FramePtr = std::unique_ptr<uint32_t, FrameDeleter>;

class GifTest : public ScratchDir
{
  protected:
    // Gives null both when the file can't be opened and when OpenGif refuses it. The frame count
    // is stored only once the file has been opened.
    ReaderPtr OpenReader(const std::string &path, int clear = 1, int alpha = 0, int *frames = nullptr)
    {
        int w = 0, h = 0, n = 0;
        VfsFile *file = Open(path);
        if (!file) return nullptr;
        // The 0 asks for a real reader; the screen size test passes 1 there to get only the
        // dimensions.
        ReaderPtr r(OpenGif(file, &w, &h, &n, 0, clear, alpha));
        if (frames) *frames = n;
        return r;
    }
    // Every frame in order.
    std::vector<Picture> DecodeAll(const std::string &path, int clear, int alpha)
    {
        int n = 0;
        // An empty result stands for any failure: no reader, or a frame that doesn't decode even
        // if earlier ones did. Callers can therefore test for an empty list.
        ReaderPtr r = OpenReader(path, clear, alpha, &n);
        std::vector<Picture> out;
        if (!r) return out;
        for (int i = 0; i < n; i++) {
            int transparent = 0;
            FramePtr f(GetGifFrame(r.get(), i, &transparent));
            if (!f) return {};
            Picture p{r->width, r->height, {}};
            // Copied into the picture, because the frame buffer is freed at the end of each round.
            p.pixels.assign(f.get(), f.get() + size_t(p.width) * p.height);
            out.push_back(p);
        }
        return out;
    }
    // Writes one frame of indices with our writer.
    ErrorCode WriteOne(const std::string &path, int w, int h, const std::vector<uint8_t> &indices,
                       std::vector<uint32_t> palette, int transparent = -1)
    {
        GifWriter *writer = nullptr;
        ErrorCode e = OpenGifWriter(path.c_str(), w, h, &writer);
        if (e) return e;
        // The real number of colours is taken before the table grows to 256 entries. The palette
        // is passed by value, so the caller's copy keeps its size.
        int colours = static_cast<int>(palette.size());
        palette.resize(256);
        e = WriteGifFrame(writer, indices.data(), w, h, 0, palette.data(), colours, transparent, 0, 0);
        // The writer is closed even if the frame failed, and the frame's error takes precedence
        // over the one from closing.
        ErrorCode closed = CloseGifWriter(writer);
        return e ? e : closed;
    }
};

// Turns indices into the colours a decoder should give, without an alpha byte.
std::vector<uint32_t> Expand(const std::vector<uint8_t> &indices, const std::vector<uint32_t> &palette)
{
    std::vector<uint32_t> out;
    for (uint8_t i : indices)
        out.push_back(palette[i]);
    return out;
}

// A bare GIF around hand-made image data: global table of the given colours, one frame.
std::vector<uint8_t> MakeGif(int w, int h, const std::vector<uint32_t> &colours,
                             const std::vector<uint8_t> &lzw, int minSize, int packedImage = 0,
                             const char *version = "GIF89a")
{
    std::vector<uint8_t> g(version, version + 6);
    // A GIF table holds a power of two entries, at least two: 5 colours need 3 bits and 8 entries,
    // 50 need 6 bits and 64. The header stores bits - 1, and unused entries are filled with black.
    int bits = 1;
    while ((2 << (bits - 1)) < static_cast<int>(colours.size()))
        bits++;
    g.insert(g.end(),
             {uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), uint8_t(0x80 | (bits - 1)), 0, 0});
    for (int i = 0; i < (2 << (bits - 1)); i++) {
        uint32_t c = i < static_cast<int>(colours.size()) ? colours[i] : 0;
        g.insert(g.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
    }
    // The image descriptor places the frame at (0, 0) over the whole screen, with 16-bit sizes
    // stored low byte first. The minimum code size that follows belongs to the image data.
    g.insert(g.end(), {0x2C, 0, 0, 0, 0, uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8),
                       uint8_t(packedImage), uint8_t(minSize)});
    // Image data travels in sub-blocks of at most 255 bytes, each with a length byte in front: 300
    // bytes become 255 and 45. The zero pushed after the loop ends the list.
    for (size_t i = 0; i < lzw.size(); i += 255) {
        size_t n = std::min<size_t>(255, lzw.size() - i);
        g.push_back(uint8_t(n));
        g.insert(g.end(), lzw.begin() + long(i), lzw.begin() + long(i + n));
    }
    g.push_back(0);
    g.push_back(0x3B);
    return g;
}

// Codes packed least significant bit first, with the decoder's code size rule and no clear
// codes beyond the first: the table fills up and codes stay 12 bits wide.
std::vector<uint8_t> LiteralCodes(const std::vector<uint8_t> &pixels, int minSize)
{
    std::vector<uint8_t> out;
    uint32_t bits = 0;
    // The first code is one bit wider than the pixels, because the clear code 1 << minSize and the
    // end code after it need room. New table entries start behind those two.
    int count = 0, size = minSize + 1, next = (1 << minSize) + 2;
    auto emit = [&](int code) {
        // Fewer than 8 bits are pending when a code arrives and a code has at most 12, so the
        // 32-bit buffer can't overflow.
        bits |= uint32_t(code) << count;
        count += size;
        while (count >= 8) {
            out.push_back(uint8_t(bits));
            bits >>= 8;
            count -= 8;
        }
    };
    emit(1 << minSize);
    for (size_t i = 0; i < pixels.size(); i++) {
        emit(pixels[i]);
        // The decoder adds one entry for each code after the first, and the width has to grow in
        // step with it. For minSize 2, next goes from 6 to 7 at the second pixel and to 8 at the
        // third, so the fourth is written with 4 bits. At 4096 entries the growth stops.
        if (i > 0 && next < 4096 && ++next == (1 << size) && size < 12) size++;
    }
    emit((1 << minSize) + 1);
    // Writes the bits left over from the end code, padded with zeros.
    if (count) out.push_back(uint8_t(bits));
    return out;
}

} // namespace

TEST_F(GifTest, DecodesNetpbmAndImageMagickFilesExactly)
{
    if (!HaveTool("ppmtogif")) GTEST_SKIP() << "netpbm is not installed";
    // ImageMagick starts slowly: it writes only some of the cases.
    const struct {
        int w, h, colours;
        bool convert;
    } cases[] = {
        {1, 1, 1, false}, {7, 5, 2, true}, {33, 17, 16, false}, {300, 200, 200, true}, {64, 300, 256, false}};
    const struct {
        const char *name;
        std::string command;
    } tools[] = {
        {"ppmtogif", "ppmtogif IN > OUT"},
        {"ppmtogif -interlace", "ppmtogif -interlace IN > OUT"},
        {"convert", Convert() + " IN OUT"},
        {"convert -interlace", Convert() + " IN -interlace GIF OUT"},
    };
    unsigned seed = 1;
    for (const auto &c : cases) {
        // The seed changes with each case, so pictures differ between cases but repeat from run to
        // run.
        std::vector<uint32_t> palette = RandomPalette(c.colours, seed);
        std::vector<uint32_t> rgb = Expand(RandomIndices(size_t(c.w) * c.h, c.colours, seed++), palette);
        WritePpm(Path("in.ppm"), c.w, c.h, rgb);
        for (const auto &t : tools) {
            // Both ImageMagick entries start with 'c'. They are skipped for cases not marked for
            // them and where the program isn't there.
            if (t.name[0] == 'c' && (!c.convert || !HaveTool(Convert().c_str()))) continue;
            std::string command = t.command;
            command.replace(command.find("IN"), 2, Path("in.ppm"));
            command.replace(command.find("OUT"), 3, Path("out.gif"));
            ASSERT_EQ(Shell(command), 0) << command;
            std::vector<Picture> frames = DecodeAll(Path("out.gif"), 1, 0);
            // A still picture must count as one frame, and it decodes opaque, so the comparison
            // sets the top byte.
            ASSERT_EQ(frames.size(), 1u) << t.name << " " << c.w << "x" << c.h;
            ASSERT_EQ(frames[0].width, c.w);
            ASSERT_EQ(frames[0].height, c.h);
            for (size_t i = 0; i < rgb.size(); i++)
                ASSERT_EQ(frames[0].pixels[i], rgb[i] | 0xFF000000u) << t.name << " pixel " << i;
        }
    }
}

TEST_F(GifTest, AnimatedFramesEqualImageMagickCoalesce)
{
    if (!HaveTool(Convert().c_str())) GTEST_SKIP() << "ImageMagick is not installed";
    const struct {
        // Only the first frame fills the 20 x 16 screen. The others are patches that stay inside
        // it at their offsets, for example 9 x 8 at (10, 5), which ends at (19, 13).
        int w, h, colours;
    } sizes[] = {{20, 16, 60}, {7, 5, 20}, {9, 8, 20}, {6, 6, 4}, {11, 3, 30}};
    std::string frames[5];
    uint32_t transparentColour = 0;
    for (int i = 0; i < 5; i++) {
        std::vector<uint32_t> palette = RandomPalette(sizes[i].colours, 50 + i);
        std::vector<uint8_t> idx = RandomIndices(size_t(sizes[i].w) * sizes[i].h, sizes[i].colours, 60 + i);
        // Takes the colour of the third picture's first pixel, so at least that pixel becomes
        // transparent.
        if (i == 2) transparentColour = palette[idx[0]];
        frames[i] = Path("f" + std::to_string(i) + ".ppm");
        WritePpm(frames[i], sizes[i].w, sizes[i].h, Expand(idx, palette));
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "#%06X", transparentColour);
    // None, previous, background with a transparent colour, none again, and a last frame
    // over the top-left corner.
    std::string command = Convert() + " -dispose None -delay 7 -page 20x16+0+0 " + frames[0] +
                          " -dispose Previous -page +3+2 " + frames[1] +
                          " -dispose Background -page +10+5 '(' " + frames[2] + " -transparent '" + hex +
                          "' ')' -dispose None -page +1+8 " + frames[3] + " -dispose Previous -page +0+0 " +
                          frames[4] + " " + Path("anim.gif");
    ASSERT_EQ(Shell(command), 0) << command;
    // Coalescing turns each patch into the full picture seen at that moment, which is also what
    // our reader returns for a frame.
    ASSERT_EQ(Shell(Convert() + " " + Path("anim.gif") + " -coalesce -alpha on " + Path("c_%d.pam")), 0);

    std::vector<Picture> ours = DecodeAll(Path("anim.gif"), 1, 1);
    ASSERT_EQ(ours.size(), 5u);
    for (int f = 0; f < 5; f++) {
        Picture theirs;
        ASSERT_TRUE(ReadPnm(Path("c_" + std::to_string(f) + ".pam"), &theirs));
        ASSERT_EQ(theirs.width, 20);
        for (size_t i = 0; i < theirs.pixels.size(); i++) {
            uint32_t t = theirs.pixels[i], o = ours[f].pixels[i];
            // The colour beneath a fully transparent pixel is free to differ, so there only the
            // alpha has to agree.
            if ((t >> 24) == 0)
                ASSERT_EQ(o >> 24, 0u) << "frame " << f << " pixel " << i;
            else
                ASSERT_EQ(o, t) << "frame " << f << " pixel " << i;
        }
    }

    // Any order gives the same frames, and the delays come back in milliseconds.
    int n = 0;
    ReaderPtr r = OpenReader(Path("anim.gif"), 1, 1, &n);
    ASSERT_TRUE(r);
    // The order jumps forwards, backwards and to the same frame twice, so the reader can't just go
    // on from the canvas it has.
    for (int f : {3, 1, 4, 0, 2, 2}) {
        FramePtr frame(GetGifFrame(r.get(), f, nullptr));
        ASSERT_TRUE(frame);
        EXPECT_EQ(std::memcmp(frame.get(), ours[f].pixels.data(), ours[f].pixels.size() * 4), 0) << f;
        // The delay of 7 was given in hundredths of a second.
        EXPECT_EQ(GetGifFrameDelay(r.get(), f), 70);
    }
    // An index outside 0 to 4 must give null, on both sides of the range.
    EXPECT_EQ(GetGifFrame(r.get(), 5, nullptr), nullptr);
    EXPECT_EQ(GetGifFrame(r.get(), -1, nullptr), nullptr);
}

TEST_F(GifTest, OurFilesDecodeWithNetpbmAndImageMagick)
{
    if (!HaveTool("giftopnm")) GTEST_SKIP() << "netpbm is not installed";
    const struct {
        int w, h, colours;
    } cases[] = {{1, 1, 1}, {2, 2, 2}, {5, 3, 3}, {31, 7, 17}, {400, 300, 256}, {257, 129, 128}};
    unsigned seed = 100;
    for (const auto &c : cases) {
        std::vector<uint32_t> palette = RandomPalette(c.colours, seed);
        std::vector<uint8_t> idx = RandomIndices(size_t(c.w) * c.h, c.colours, seed++);
        ASSERT_EQ(WriteOne(Path("ours.gif"), c.w, c.h, idx, palette), 0);
        std::vector<uint32_t> want = Expand(idx, palette);
        for (std::string tool : {std::string("giftopnm"), Convert()}) {
            // giftopnm writes to standard output and needs a redirection, while ImageMagick takes
            // the output name as an argument.
            std::string command = tool == "giftopnm"
                                      ? "giftopnm " + Path("ours.gif") + " > " + Path("back.ppm")
                                      : tool + " " + Path("ours.gif") + " " + Path("back.ppm");
            ASSERT_EQ(Shell(command), 0) << command;
            Picture back;
            ASSERT_TRUE(ReadPnm(Path("back.ppm"), &back)) << tool;
            ASSERT_EQ(back.width, c.w);
            // The other tools' files carry no alpha, so only the colour bits are compared.
            for (size_t i = 0; i < want.size(); i++)
                ASSERT_EQ(back.pixels[i] & 0xFFFFFF, want[i])
                    << tool << " " << c.w << "x" << c.h << " pixel " << i;
        }
        // Our own reader has to agree as well, this time including the opaque top byte.
        std::vector<Picture> ours = DecodeAll(Path("ours.gif"), 1, 0);
        ASSERT_EQ(ours.size(), 1u);
        for (size_t i = 0; i < want.size(); i++)
            ASSERT_EQ(ours[0].pixels[i], want[i] | 0xFF000000u);
    }
}

TEST_F(GifTest, WriterLayoutOfATwoColourPicture)
{
    std::vector<uint8_t> idx = {0, 1, 1, 0};
    ASSERT_EQ(WriteOne(Path("two.gif"), 2, 2, idx, {0x112233, 0x445566}), 0);
    std::vector<uint8_t> g = ReadAll(Path("two.gif"));
    // The sum follows the layout checked below: header, global table of 256 entries, graphic
    // control, loop extension, image descriptor, two-entry local table and the code size byte.
    ASSERT_GT(g.size(), 13u + 768 + 8 + 19 + 10 + 6 + 1);
    // A 2 x 2 screen with sizes low byte first. 0xF7 announces a global table, and its low three
    // bits, 7, mean 256 entries.
    EXPECT_EQ(std::memcmp(g.data(), "GIF89a\x02\x00\x02\x00\xF7\x00\x00", 13), 0);
    // The global table starts with text instead of the picture's colours, which come in the
    // frame's own local table.
    EXPECT_EQ(std::memcmp(g.data() + 13, "Amiga rules!", 12), 0);
    const uint8_t *p = g.data() + 13 + 768;
    // A packed byte of 4 means disposal 1, leave the frame in place, with the transparency bit
    // clear. The index 1 further on therefore has no effect.
    const uint8_t control[8] = {0x21, 0xF9, 4, 4, 0, 0, 1, 0};
    EXPECT_EQ(std::memcmp(p, control, 8), 0);
    EXPECT_EQ(std::memcmp(p + 8, "\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19), 0);
    // Moves past the 8 bytes of graphic control and the 19 of the loop extension.
    p += 27;
    const uint8_t descriptor[10] = {0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0x80}; // b = 1: two entries
    EXPECT_EQ(std::memcmp(p, descriptor, 10), 0);
    EXPECT_EQ(std::memcmp(p + 10, "\x11\x22\x33\x44\x55\x66", 6), 0);
    // Two colours would fit in one bit, but GIF doesn't allow a minimum code size below 2.
    EXPECT_EQ(p[16], 2); // minimum code size
    EXPECT_EQ(g.back(), 0x3B);
}

TEST_F(GifTest, DelaysAndOptimisedFrames)
{
    const int w = 6, h = 4;
    std::vector<uint32_t> palette = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    palette.resize(256);
    std::vector<uint8_t> a(w * h, 0), b = a;
    // Index 15, which is column 3 of row 2.
    b[2 * w + 3] = 2; // one changed pixel
    GifWriter *writer = nullptr;
    ASSERT_EQ(OpenGifWriter(Path("anim.gif").c_str(), w, h, &writer), 0);
    // The last two arguments are 1 here and 0 in the tests that want full frames; with them the
    // writer stores only what changed since the frame before.
    ASSERT_EQ(WriteGifFrame(writer, a.data(), w, h, 125, palette.data(), 4, -1, 1, 1), 0);
    ASSERT_EQ(WriteGifFrame(writer, b.data(), w, h, 40, palette.data(), 4, -1, 1, 1), 0);
    ASSERT_EQ(WriteGifFrame(writer, b.data(), w, h, 40, palette.data(), 4, -1, 1, 1), 0);
    // The writer has marked the entry behind the four real colours in the caller's own table. It
    // is the spare one that stands for unchanged pixels.
    EXPECT_EQ(palette[4], 0xFFFFFFFFu);
    EXPECT_EQ(CloseGifWriter(writer), 0);

    // The frame rectangles: whole, the changed pixel, a 2 x 1 patch for no change.
    std::vector<uint8_t> g = ReadAll(Path("anim.gif"));
    std::vector<std::vector<int>> rects;
    std::vector<int> transparentFlags;
    // Scans from behind the global table. A descriptor is taken only after a zero byte, the end of
    // the block before it, and the low bytes of its fields are enough for these small sizes.
    for (size_t i = 13 + 768; i + 10 < g.size(); i++) {
        if (g[i] == 0x21 && g[i + 1] == 0xF9) transparentFlags.push_back(g[i + 3] & 1);
        if (g[i] == 0x2C && g[i - 1] == 0) rects.push_back({g[i + 1], g[i + 3], g[i + 5], g[i + 7]});
    }
    ASSERT_EQ(rects.size(), 3u);
    EXPECT_EQ(rects[0], (std::vector<int>{0, 0, 6, 4}));
    EXPECT_EQ(rects[1], (std::vector<int>{3, 2, 1, 1}));
    EXPECT_EQ(rects[2], (std::vector<int>{0, 0, 2, 1}));
    // The first frame has nothing beneath it and stays without transparency; both later ones use
    // it.
    EXPECT_EQ(transparentFlags, (std::vector<int>{0, 1, 1}));

    int n = 0;
    ReaderPtr r = OpenReader(Path("anim.gif"), 1, 0, &n);
    ASSERT_TRUE(r);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(GetGifFrameDelay(r.get(), 0), 120); // 125 ms stored as 12 hundredths
    for (int f = 0; f < 3; f++) {
        FramePtr frame(GetGifFrame(r.get(), f, nullptr));
        ASSERT_TRUE(frame);
        // The third frame was written with no change at all and must still show the second one's
        // picture.
        const std::vector<uint8_t> &want = f == 0 ? a : b;
        for (int i = 0; i < w * h; i++)
            ASSERT_EQ(frame.get()[i], palette[want[i]] | 0xFF000000u) << f << " " << i;
    }
    // Another decoder has to reach the same last picture by stacking the patches.
    if (HaveTool(Convert().c_str())) {
        ASSERT_EQ(Shell(Convert() + " " + Path("anim.gif") + " -coalesce " + Path("c_%d.ppm")), 0);
        Picture last;
        ASSERT_TRUE(ReadPnm(Path("c_2.ppm"), &last));
        for (int i = 0; i < w * h; i++)
            ASSERT_EQ(last.pixels[i] & 0xFFFFFF, palette[b[i]]);
    }
}

// A changed pixel whose new colour is the last palette entry stays visible: unchanged pixels
// are marked with a spare entry, not with a colour of the picture.
TEST_F(GifTest, OptimisedFramesKeepTheLastPaletteColour)
{
    const int w = 4, h = 2;
    std::vector<uint32_t> palette = {0x000000, 0x808080, 0xFFFFFF};
    palette.resize(256);
    std::vector<uint8_t> a(w * h, 0), b = a;
    // Changes (1, 0) and, on the next line, (2, 1). The smallest rectangle around both also holds
    // two unchanged pixels, which have to be marked as such.
    b[1] = 2;
    b[6] = 2;
    GifWriter *writer = nullptr;
    ASSERT_EQ(OpenGifWriter(Path("o.gif").c_str(), w, h, &writer), 0);
    // Three colours leave one entry of a four-entry table unused, so a marker exists that isn't a
    // picture colour.
    ASSERT_EQ(WriteGifFrame(writer, a.data(), w, h, 0, palette.data(), 3, -1, 1, 1), 0);
    ASSERT_EQ(WriteGifFrame(writer, b.data(), w, h, 0, palette.data(), 3, -1, 1, 1), 0);
    ASSERT_EQ(CloseGifWriter(writer), 0);
    std::vector<Picture> frames = DecodeAll(Path("o.gif"), 1, 0);
    ASSERT_EQ(frames.size(), 2u);
    for (int i = 0; i < w * h; i++)
        EXPECT_EQ(frames[1].pixels[i] & 0xFFFFFF, palette[b[i]]) << i;
}

TEST_F(GifTest, FullFramesRestartAndDisposalThreeRestores)
{
    // Frame 0 full, frame 1 a patch with disposal 3 (restore), frame 2 full, frame 3 a patch.
    const int w = 4, h = 3;
    std::vector<uint32_t> palette = {0x111111, 0x222222, 0x333333, 0x444444};
    palette.resize(256);
    GifWriter *writer = nullptr;
    ASSERT_EQ(OpenGifWriter(Path("r.gif").c_str(), w, h, &writer), 0);
    // Frame 1 is written from the same indices as frame 0 only as a placeholder, since its bytes
    // are replaced below.
    std::vector<uint8_t> f0(w * h, 0), f2(w * h, 2);
    ASSERT_EQ(WriteGifFrame(writer, f0.data(), w, h, 0, palette.data(), 4, -1, 0, 0), 0);
    ASSERT_EQ(WriteGifFrame(writer, f0.data(), w, h, 0, palette.data(), 4, -1, 0, 0), 0);
    ASSERT_EQ(WriteGifFrame(writer, f2.data(), w, h, 0, palette.data(), 4, -1, 0, 0), 0);
    ASSERT_EQ(CloseGifWriter(writer), 0);
    std::vector<uint8_t> g = ReadAll(Path("r.gif"));
    // Turn frame 1 into a 1 x 1 patch of colour 3 with disposal 3 at (1, 1).
    std::vector<uint8_t> patch = {0x21, 0xF9, 4,    0x0C, 0,    0,    0,    0,    0x2C, 1,    0,    1,
                                  0,    1,    0,    1,    0,    0x81, 0x11, 0x11, 0x11, 0x22, 0x22, 0x22,
                                  0x33, 0x33, 0x33, 0x44, 0x44, 0x44, 2,    2,    0x5C, 0x01, 0};
    // Locate the three frames by their graphic control blocks.
    std::vector<size_t> at;
    for (size_t i = 13 + 768; i + 1 < g.size(); i++)
        if (g[i] == 0x21 && g[i + 1] == 0xF9) at.push_back(i);
    ASSERT_EQ(at.size(), 3u);
    // Joins everything before frame 1's control block, the patch, and the file from frame 2's
    // control block on. The patch's data bytes 0x5C 0x01 hold three 3-bit codes: clear (4), colour
    // 3 and end (5).
    std::vector<uint8_t> out(g.begin(), g.begin() + long(at[1]));
    out.insert(out.end(), patch.begin(), patch.end());
    out.insert(out.end(), g.begin() + long(at[2]), g.end());
    WriteAll(Path("r2.gif"), out);

    int n = 0;
    ReaderPtr r = OpenReader(Path("r2.gif"), 1, 0, &n);
    ASSERT_TRUE(r);
    ASSERT_EQ(n, 3);
    // A full frame covers the screen and can be decoded without its predecessors; the patch can't.
    EXPECT_TRUE(r->frames[0].full);
    EXPECT_FALSE(r->frames[1].full);
    EXPECT_TRUE(r->frames[2].full);
    // Each position points at the frame's graphic control block, not at its image descriptor.
    // Frame 2 has moved, as the patch differs in length from the frame it replaced.
    EXPECT_EQ(r->frames[0].position, int64_t(at[0]));
    EXPECT_EQ(r->frames[1].position, int64_t(at[1]));
    EXPECT_EQ(r->frames[2].position, int64_t(at[1] + patch.size()));
    FramePtr one(GetGifFrame(r.get(), 1, nullptr));
    ASSERT_TRUE(one);
    // Only pixel (1, 1) takes the patch's colour, and the rest comes from frame 0.
    EXPECT_EQ(one.get()[1 * w + 1], 0xFF444444u);
    EXPECT_EQ(one.get()[0], 0xFF111111u);
    // After frame 1 the canvas is restored.
    EXPECT_EQ(r->canvas[1 * w + 1], 0xFF111111u);
    // Frame 2 after frame 0 starts at frame 2's own blocks.
    FramePtr zero(GetGifFrame(r.get(), 0, nullptr));
    FramePtr two(GetGifFrame(r.get(), 2, nullptr));
    ASSERT_TRUE(two);
    // The reader now expects frame 3 next, one past the last.
    EXPECT_EQ(r->nextFrame, 3);
    for (int i = 0; i < w * h; i++)
        EXPECT_EQ(two.get()[i], 0xFF333333u);
}

TEST_F(GifTest, InterlacedRowsAndVersions)
{
    // Five rows, each one colour: the file's rows come as 0, 4, 2, 1, 3.
    std::vector<uint32_t> colours = {0x000000, 0x010101, 0x020202, 0x030303, 0x040404, 0, 0, 0};
    // The passes take each eighth row from 0, then each eighth from 4, each fourth from 2 and at
    // last the odd rows. Five rows leave 0, 4, 2, 1, 3.
    std::vector<uint8_t> stored = {0, 4, 2, 1, 3};
    std::vector<uint8_t> pixels;
    for (uint8_t row : stored)
        pixels.insert(pixels.end(), 3, row);
    // Only 87 and 89 matter: GIF87z is accepted despite its last letter, while GIF88a below is
    // refused. The 0x40 in the descriptor marks the frame as interlaced.
    for (const char *version : {"GIF89a", "GIF87a", "GIF87z"}) {
        WriteAll(Path("i.gif"), MakeGif(3, 5, colours, LiteralCodes(pixels, 3), 3, 0x40, version));
        std::vector<Picture> f = DecodeAll(Path("i.gif"), 1, 0);
        ASSERT_EQ(f.size(), 1u) << version;
        // Row y must show colour y again once the passes are sorted out.
        for (int y = 0; y < 5; y++)
            EXPECT_EQ(f[0].At(1, y), 0xFF000000u | colours[y]) << y;
    }
    WriteAll(Path("x.gif"), MakeGif(3, 5, colours, LiteralCodes(pixels, 3), 3, 0x40, "GIF88a"));
    EXPECT_FALSE(OpenReader(Path("x.gif")));
}

// Encoders may let the table fill and go on with 12-bit codes without a clear code.
TEST_F(GifTest, FullCodeTableWithoutClearCode)
{
    // With two-bit pixels the table starts at 6 entries and gains one per pixel after the first,
    // so it is full after 4091 of the 9000 pixels. The rest tests the decoder with a table that no
    // longer grows.
    std::vector<uint8_t> pixels = RandomIndices(9000, 4, 7);
    std::vector<uint32_t> colours = {0x102030, 0x405060, 0x708090, 0xA0B0C0};
    WriteAll(Path("d.gif"), MakeGif(100, 90, colours, LiteralCodes(pixels, 2), 2));
    std::vector<Picture> f = DecodeAll(Path("d.gif"), 1, 0);
    ASSERT_EQ(f.size(), 1u);
    for (size_t i = 0; i < pixels.size(); i++)
        ASSERT_EQ(f[0].pixels[i], 0xFF000000u | colours[pixels[i]]) << i;
}

TEST_F(GifTest, TransparencyAndBackground)
{
    // Frame 0 with transparent index 1 and disposal 2: the canvas takes that colour.
    std::vector<uint32_t> colours = {0xAA0000, 0x00BB00};
    std::vector<uint8_t> pixels = {0, 1, 1, 0};
    std::vector<uint8_t> g = MakeGif(2, 2, colours, LiteralCodes(pixels, 2), 2);
    // The packed byte 0x09 combines disposal 2, restore to background, with the transparency bit.
    // The 1 near the end is the transparent index.
    const uint8_t control[8] = {0x21, 0xF9, 4, 0x09, 0, 0, 1, 0};
    // Inserted behind the 13 header bytes and the two-entry colour table of 6 bytes, so that it
    // stands right before the image descriptor it applies to.
    g.insert(g.begin() + 13 + 6, control, control + 8);
    WriteAll(Path("t.gif"), g);
    for (int alpha : {0, 1}) {
        ReaderPtr r = OpenReader(Path("t.gif"), 1, alpha);
        ASSERT_TRUE(r);
        // Starts at a value the reader wouldn't return, so the check shows that it is written for
        // both alpha settings.
        int transparent = -5;
        FramePtr f(GetGifFrame(r.get(), 0, &transparent));
        ASSERT_TRUE(f);
        // Transparency is reported only if the reader was opened with alpha, yet the pixel itself
        // has alpha 0 in both rounds.
        EXPECT_EQ(transparent, alpha);
        EXPECT_EQ(f.get()[0], 0xFFAA0000u);
        EXPECT_EQ(f.get()[1], 0x0000BB00u); // the colour of the transparent index, alpha 0
    }
}

TEST_F(GifTest, TruncatedAndCorruptFilesFailCleanly)
{
    std::vector<uint32_t> palette = RandomPalette(50, 9);
    std::vector<uint8_t> idx = RandomIndices(40 * 30, 50, 10);
    GifWriter *writer = nullptr;
    ASSERT_EQ(OpenGifWriter(Path("good.gif").c_str(), 40, 30, &writer), 0);
    palette.resize(256);
    ASSERT_EQ(WriteGifFrame(writer, idx.data(), 40, 30, 0, palette.data(), 50, -1, 0, 0), 0);
    std::vector<uint8_t> idx2 = RandomIndices(40 * 30, 50, 11);
    // The second frame also has a transparent index, 3, so the damaged copies exercise that path
    // too.
    ASSERT_EQ(WriteGifFrame(writer, idx2.data(), 40, 30, 0, palette.data(), 50, 3, 0, 0), 0);
    ASSERT_EQ(CloseGifWriter(writer), 0);
    std::vector<uint8_t> good = ReadAll(Path("good.gif"));
    std::vector<Picture> whole = DecodeAll(Path("good.gif"), 1, 0);
    ASSERT_EQ(whole.size(), 2u);

    // Cut anywhere: no reader, or (nothing of the pixels missing) the same frames.
    for (size_t cut = 0; cut < good.size(); cut += 3) {
        WriteAll(Path("cut.gif"), std::vector<uint8_t>(good.begin(), good.begin() + long(cut)));
        std::vector<Picture> f = DecodeAll(Path("cut.gif"), 1, 0);
        // An empty result is the expected outcome for most cuts and needs no further check.
        if (f.empty()) continue;
        // A file cut between the frames holds the first one whole.
        ASSERT_GT(cut, good.size() / 2) << cut;
        for (size_t i = 0; i < f.size(); i++)
            EXPECT_EQ(f[i].pixels, whole[i].pixels) << cut;
    }
    // Flipped bytes never crash and never read outside.
    std::mt19937 random(3);
    for (int round = 0; round < 200; round++) {
        // Damage starts at byte 13, behind the header, so the signature and the 40 x 30 screen
        // stay valid and the decoder gets as far as the blocks. The outcome isn't compared, since
        // a damaged file may still decode to something.
        std::vector<uint8_t> bad = good;
        for (int k = 0; k < 4; k++)
            bad[13 + random() % (bad.size() - 13)] ^= uint8_t(1 + random() % 255);
        WriteAll(Path("bad.gif"), bad);
        DecodeAll(Path("bad.gif"), 1, 1);
    }
    // Header and trailer without a frame.
    WriteAll(Path("none.gif"), std::vector<uint8_t>(good.begin(), good.begin() + 13 + 768));
    // The file ends right after the global table, so no frame can be found.
    EXPECT_FALSE(OpenReader(Path("none.gif")));
    // A minimum code size above 8, and a code beyond the table.
    std::vector<uint8_t> g = MakeGif(2, 1, {0, 0xFFFFFF}, LiteralCodes({0, 1}, 2), 9);
    WriteAll(Path("m.gif"), g);
    EXPECT_FALSE(OpenReader(Path("m.gif")));
    // 0x3C holds 100 and then 111 from the low bits up. Directly after a clear only the four
    // colours, clear and end are defined, so 7 refers to nothing.
    WriteAll(Path("c.gif"), MakeGif(2, 1, {0, 0xFFFFFF}, {0x3C}, 2)); // clear, then code 7
    EXPECT_FALSE(OpenReader(Path("c.gif")));
    // An end code before the last pixel.
    WriteAll(Path("e.gif"), MakeGif(3, 1, {0, 0xFFFFFF}, {0x44, 0x01}, 2)); // clear, 0, end
    // The stream delivers one pixel of the three the frame needs, and the reader must not accept
    // the rest as decoded.
    EXPECT_FALSE(OpenReader(Path("e.gif")));
}

TEST_F(GifTest, ScreenSizeIsBoundedBeforeAllocating)
{
    // 65535 x 65535 claims 16 GiB of canvas: refused, size-only still answers.
    std::vector<uint8_t> g = MakeGif(2, 1, {0, 0xFFFFFF}, LiteralCodes({0, 1}, 2), 2);
    // Bytes 6 to 9 hold the screen's width and height, low byte first; the frame itself stays 2 x
    // 1.
    g[6] = g[7] = g[8] = g[9] = 0xFF;
    WriteAll(Path("big.gif"), g);
    EXPECT_FALSE(OpenReader(Path("big.gif")));
    int w = 0, h = 0;
    // The size-only call returns null even when it succeeds, so a caller has to go by the width
    // and height it filled in.
    EXPECT_EQ(OpenGif(Open(Path("big.gif")), &w, &h, nullptr, 1, 1, 0), nullptr);
    EXPECT_EQ(w, 65535);
    EXPECT_EQ(h, 65535);
    // A zero-sized screen has nothing to show.
    g[6] = g[7] = 0;
    // Only the width is zero now, while the height is still 65535.
    WriteAll(Path("zero.gif"), g);
    EXPECT_FALSE(OpenReader(Path("zero.gif")));
}

TEST_F(GifTest, WriterErrors)
{
    // Starts as a made-up non-null pointer, to show that a failed open resets it. It must not be
    // used or closed as a writer.
    GifWriter *writer = reinterpret_cast<GifWriter *>(1);
    std::string missing = Path("no/such/dir.gif");
    EXPECT_EQ(OpenGifWriter(missing.c_str(), 4, 4, &writer), ERR_WRITEFILE);
    EXPECT_EQ(writer, nullptr);
    // The error text is the path that could not be written.
    EXPECT_STREQ(GetErrorString(), missing.c_str());
    EXPECT_EQ(OpenGifWriter(Path("w.gif").c_str(), 0, 4, &writer), ERR_WRONGUSAGE);
    // GIF stores sizes in 16 bits, so 70000 is above the limit of 65535, and the zero width above
    // is refused just the same.
    EXPECT_EQ(OpenGifWriter(Path("w.gif").c_str(), 70000, 4, &writer), ERR_WRONGUSAGE);

    // /dev/full can be opened but answers each write with a disk-full error. Systems without it
    // end the test here.
    if (access("/dev/full", W_OK) != 0) return;
    // A full disk: a small file fails when its buffered bytes are written out at the close, a
    // large frame at once; both are short writes.
    ASSERT_EQ(OpenGifWriter("/dev/full", 4, 4, &writer), 0);
    std::vector<uint8_t> idx(16, 0);
    std::vector<uint32_t> palette(256, 0);
    // A 4 x 4 frame fits into the output buffer, so success here doesn't yet mean that the data
    // was stored. Only the result of the close tells.
    EXPECT_EQ(WriteGifFrame(writer, idx.data(), 4, 4, 0, palette.data(), 2, -1, 0, 0), 0);
    EXPECT_EQ(CloseGifWriter(writer), ERR_WRITE);
    ASSERT_EQ(OpenGifWriter("/dev/full", 1000, 1000, &writer), 0);
    // Noise in 256 colours hardly compresses, so a million pixels overflow the buffer while the
    // frame is still being written.
    std::vector<uint8_t> noise = RandomIndices(1000 * 1000, 256, 5);
    EXPECT_EQ(WriteGifFrame(writer, noise.data(), 1000, 1000, 0, palette.data(), 256, -1, 0, 0), ERR_WRITE);
    // After a failed frame the writer still has to be closed to release it; the error has been
    // seen already.
    CloseGifWriter(writer);
}

// The previous frame is remembered whole with its palette: after a palette change, a pixel
// outside the last rectangle is compared by its colour in the palette it was written with.
TEST_F(GifTest, OptimisedFramesAcrossPaletteChanges)
{
    const int w = 4, h = 2;
    // The two palettes swap red and green, so an equal index means another colour and an equal
    // colour has another index.
    std::vector<uint32_t> p1 = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    std::vector<uint32_t> p2 = {0x00FF00, 0xFF0000, 0x0000FF, 0xFFFFFF};
    p1.resize(256);
    p2.resize(256);
    std::vector<uint8_t> a(w * h, 0), b(w * h, 1), c(w * h, 1);
    a[5] = 1; // green in p1
    b[5] = 0; // the same green in p2
    b[0] = 2; // blue: the only change of frame b
    // Frame c repeats frame b apart from pixel 1. That pixel has index 0 in both a and c, but red
    // in p1 and green in p2: a compare by index alone would call it unchanged and leave it red.
    c[0] = 2;
    c[5] = 0;
    c[1] = 0; // red becomes green
    GifWriter *writer = nullptr;
    ASSERT_EQ(OpenGifWriter(Path("p.gif").c_str(), w, h, &writer), 0);
    ASSERT_EQ(WriteGifFrame(writer, a.data(), w, h, 0, p1.data(), 4, -1, 1, 1), 0);
    ASSERT_EQ(WriteGifFrame(writer, b.data(), w, h, 0, p2.data(), 4, -1, 1, 1), 0);
    // Frame b changed only pixel 0, so pixels 1 and 5 lie outside its rectangle and still date
    // from frame a when c is compared.
    ASSERT_EQ(WriteGifFrame(writer, c.data(), w, h, 0, p2.data(), 4, -1, 1, 1), 0);
    ASSERT_EQ(CloseGifWriter(writer), 0);
    std::vector<Picture> frames = DecodeAll(Path("p.gif"), 1, 0);
    ASSERT_EQ(frames.size(), 3u);
    const std::vector<uint8_t> *want[3] = {&a, &b, &c};
    // Each frame is checked with the palette it was written with, and the expected picture is
    // always the whole one, not the stored patch.
    const std::vector<uint32_t> *palettes[3] = {&p1, &p2, &p2};
    for (int f = 0; f < 3; f++)
        for (int i = 0; i < w * h; i++)
            EXPECT_EQ(frames[size_t(f)].pixels[size_t(i)] & 0xFFFFFF, (*palettes[f])[(*want[f])[size_t(i)]])
                << "frame " << f << " pixel " << i;
}
