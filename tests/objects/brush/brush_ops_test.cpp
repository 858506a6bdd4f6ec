// The brush image operations: flips, crops, inversion, colour replacement and trimming
// byte-exact against ImageMagick, saved files read back by netpbm, pixel exchange with
// script tables, transparency planes, brushes made from others, and every refusal.
#include "objects/brush/brush_ops_fixture.h"

#include "gfx/draw/gradient.h"
#include "gfx/transform/matrix.h"
#include "objects/bgpic/bgpic.h"
#include "objects/bgpic/bgpic_create_commands.h"

#include <cstdio>
#include <set>

namespace brushtest
{
namespace
{

using libtest::Arg;
using libtest::Fields;
using libtest::List;
using libtest::nil;

// A picture whose alpha is either 0 or 255 (for masks).
Image MaskPattern(int width, int height, uint32_t seed)
{
    // Starts from PatternImage, so the colours differ from pixel to pixel and only the alpha byte
    // is reduced to two values. A mask holds one bit per pixel and Read turns it back into 255 or
    // 0, so a picture with alphas in between could not compare equal after a trip through a masked
    // brush.
    Image image = PatternImage(width, height, seed);
    // The alpha is cut at 128. PatternImage gives pixel i the alpha (i * 37 + 1) % 256, so pixel 3
    // has 112 and becomes invisible, pixel 4 has 149 and becomes 255, and pixel 7 wraps round to 4
    // and is invisible again.
    for (uint32_t &p : image.argb)
        p = (p & 0xFFFFFF) | ((p >> 24) >= 128 ? 0xFF000000u : 0);
    return image;
}

// Four colours in stripes, opaque.
Image Stripes(int width, int height, const uint32_t colours[4])
{
    // Each row starts two colours further on than the one above: row 0 runs 0, 1, 2, 3 and row 1
    // runs 2, 3, 0, 1. The alpha byte is forced to 255 because Read reports 255 for a brush
    // without planes, and the picture given to ImageMagick has to agree with that.
    Image image{width, height, std::vector<uint32_t>(size_t(width) * height)};
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            image.argb[size_t(y) * width + x] = colours[(x + 2 * y) % 4] | 0xFF000000u;
    return image;
}

// Formats a colour as an ImageMagick argument. The single quotes belong to the result because the
// text goes into a shell command, where a bare # at the start of a word would begin a comment. The
// alpha byte is masked off, so the text is nine characters and its terminator, well within the
// buffer.
std::string Hex(uint32_t colour)
{
    char text[16];
    std::snprintf(text, sizeof text, "'#%06X'", colour & 0xFFFFFF);
    return text;
}

// Compares a brush read back with the wanted words and returns how many pixels differ, or -1 when
// the sizes do not match. Callers expect 0, so both outcomes fail the test. Magick returns an
// empty vector when its shell command fails, and that shows up here as a size mismatch instead of
// passing unnoticed.
int Differing(const Image &got, const std::vector<uint32_t> &want, const char *what)
{
    if (got.argb.size() != want.size()) {
        ADD_FAILURE() << what << ": " << got.argb.size() << " pixels for " << want.size();
        return -1;
    }
    int wrong = 0;
    // The increment stands after the && so that it runs for differing pixels only: the count stays
    // complete while just the first three are printed. The index is turned back into x and y with
    // the width, which cannot be 0 here because a pixel exists.
    for (size_t i = 0; i < want.size(); i++)
        if (got.argb[i] != want[i] && wrong++ < 3)
            ADD_FAILURE() << what << " at " << i % size_t(got.width) << "," << i / size_t(got.width)
                          << std::hex << ": " << got.argb[i] << " for " << want[i];
    return wrong;
}

// Each case applies a command to a brush and the matching operators to the same source picture in
// ImageMagick, then compares every pixel. The picture must suit the planes: MASKED needs alphas of
// 0 or 255 and OPAQUE needs 255 throughout, since Read can return nothing else for them.
TEST_F(BrushOpsTest, FlipCropInvertAndReplaceMatchImageMagick)
{
    const uint32_t stripes[4] = {0xFF0000, 0x00FF00, 0x123456, 0xABCDEF};
    struct Case {
        const char *name;
        Image image;
        Planes planes;
        const char *command;
        std::vector<Arg> args; // after the brush id
        std::string operators;
        int width, height; // of the result
    };
    // The masked widths 37 and 19 are not multiples of 8, so a mirrored mask row has to move bits
    // across byte borders. The crop at 15,9 asks for 100x100 but only 24 - 15 = 9 by 16 - 9 = 7
    // pixels remain. In the chained replacement red becomes green and the next pair turns that
    // green into blue, so order matters. The -1 ends the last table early, so 0x123456 stays as it
    // is.
    const std::vector<Case> cases = {
        {"flip top to bottom, alpha", PatternImage(24, 16, 1), ALPHA, "FlipBrush", {0}, "-flip", 24, 16},
        {"flip left to right, alpha", PatternImage(23, 15, 2), ALPHA, "FlipBrush", {1}, "-flop", 23, 15},
        {"flip left to right, mask", MaskPattern(37, 9, 3), MASKED, "FlipBrush", {5}, "-flop", 37, 9},
        {"flip top to bottom, mask", MaskPattern(19, 11, 4), MASKED, "FlipBrush", {0}, "-flip", 19, 11},
        {"crop inside",
         PatternImage(24, 16, 5),
         ALPHA,
         "CropBrush",
         {3, 2, 10, 7},
         "-crop 10x7+3+2 +repage",
         10,
         7},
        {"crop cut to the brush",
         MaskPattern(24, 16, 6),
         MASKED,
         "CropBrush",
         {15, 9, 100, 100},
         "-crop 100x100+15+9 +repage",
         9,
         7},
        {"invert keeps the alpha channel",
         PatternImage(13, 7, 7),
         ALPHA,
         "InvertBrush",
         {},
         "-channel RGB -negate",
         13,
         7},
        {"replacements chain",
         Stripes(12, 6, stripes),
         OPAQUE,
         "ReplaceColors",
         {List({0xFF0000, 0x00FF00, 0x00FF00, 0x0000FF, 0x123456, 0x654321})},
         "-fill '#00FF00' -opaque '#FF0000' -fill '#0000FF' -opaque '#00FF00' -fill '#654321' -opaque "
         "'#123456'",
         12,
         6},
        {"replace stops at -1",
         Stripes(8, 4, stripes),
         OPAQUE,
         "ReplaceColors",
         {List({0xABCDEF, 0xFFFFFF, -1, 0x123456, 0x000000})},
         "-fill " + Hex(0xFFFFFF) + " -opaque '#ABCDEF'",
         8,
         4},
    };
    // Every case gets a brush number of its own, so no case starts from what an earlier one left.
    int number = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MakeBrush(number, c.image, c.planes);
        // The brush id comes first in each of these commands, which is why the table leaves it out
        // and it is put in front here.
        std::vector<Arg> args{number};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ASSERT_EQ(Call(c.command, args), 0);
        const Image got = Read(number);
        EXPECT_EQ(got.width, c.width);
        EXPECT_EQ(got.height, c.height);
        EXPECT_EQ(Differing(got, Magick(c.image, c.operators), c.name), 0);
        BrushRecord *brush = Brush(number);
        // The command must keep the kind of transparency the brush had. Read alone would not show
        // this, because an alpha channel of only 0 and 255 gives the same words as a mask.
        EXPECT_EQ(brush->alpha != nullptr, c.planes == ALPHA);
        EXPECT_EQ(brush->mask != nullptr, c.planes == MASKED);
        number++;
    }
}

// The wanted box is not written down by hand but taken from ImageMagick, which trims the picture
// of the alpha values. The returned corner, the new size and the remaining pixels are each
// compared with that box. For the rectangle from 3,4 to 10,12 both ends count, so it is 8 wide and
// 9 high.
TEST_F(BrushOpsTest, TrimBrushCutsToTheBoxImageMagickFindsAndReturnsItsCorner)
{
    struct Case {
        const char *name;
        Planes planes;
        std::vector<std::pair<int, int>> visible;
    };
    const std::vector<Case> cases = {
        {"alpha rectangle 3,4 to 10,12", ALPHA, {{3, 4}, {10, 12}, {6, 8}}},
        {"mask rectangle 3,4 to 10,12", MASKED, {{3, 4}, {10, 12}}},
        {"scattered alpha points", ALPHA, {{5, 2}, {17, 9}, {8, 13}}},
        {"one masked pixel", MASKED, {{19, 15}}},
    };
    int number = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Image image = PatternImage(20, 16, uint32_t(number));
        // All alphas are cleared first, so that only the pixels listed in the case are visible and
        // decide the box.
        for (uint32_t &p : image.argb)
            p &= 0xFFFFFF;
        for (const auto &[x, y] : c.visible)
            image.argb[size_t(y) * 20 + x] |= 0xC8000000u;
        // Only the first case has three points with 10,12 as the second; the scattered case has
        // 17,9 there and stays sparse. The OR leaves the listed points at 0xC8, because that value
        // already contains the bit 0x80, while the rest of the rectangle gets 0x80.
        if (c.visible.size() == 3 && c.visible[1] == std::make_pair(10, 12)) // fill the rectangle
            for (int y = 4; y <= 12; y++)
                for (int x = 3; x <= 10; x++)
                    image.argb[size_t(y) * 20 + x] |= 0x80000000u;
        MakeBrush(number, image, c.planes);
        ASSERT_EQ(Call("TrimBrush", {number}), 0);
        ASSERT_EQ(Top(), 2);
        const int left = int(Number(1)), top = int(Number(2));
        int w = 0, h = 0, x = 0, y = 0;
        // The alpha is extracted as a grey picture so that the box depends on transparency and not
        // on the colours. Had ImageMagick printed nothing, sscanf would not return 4 and the test
        // would stop before using the zeros.
        ASSERT_EQ(std::sscanf(MagickInfo(image, "-alpha extract -format %@").c_str(), "%dx%d+%d+%d", &w, &h,
                              &x, &y),
                  4);
        EXPECT_EQ(left, x);
        EXPECT_EQ(top, y);
        const Image got = Read(number);
        EXPECT_EQ(got.width, w);
        EXPECT_EQ(got.height, h);
        const std::vector<uint32_t> want =
            Magick(image, "-crop " + std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) +
                              "+" + std::to_string(y) + " +repage");
        // ImageMagick keeps the alpha 0xC8 of the visible pixels, but a mask can only say visible,
        // which Read reports as 255. The wanted words are brought to that form for masked brushes;
        // for alpha brushes they must match as they are.
        std::vector<uint32_t> visible = want;
        if (c.planes == MASKED)
            for (uint32_t &p : visible)
                p = (p & 0xFFFFFF) | (p >> 24 ? 0xFF000000u : 0);
        EXPECT_EQ(Differing(got, visible, c.name), 0);
        number++;
    }
    // Nothing to trim: no planes, or every pixel visible. Nothing visible: 1383, unchanged.
    MakeBrush(20, PatternImage(6, 5, 9), OPAQUE);
    // The command still succeeds and returns the corner 0,0, so a script can use the two results
    // without asking first whether the brush has planes.
    ASSERT_EQ(Call("TrimBrush", {20}), 0);
    EXPECT_EQ(Number(1), 0);
    EXPECT_EQ(Number(2), 0);
    EXPECT_EQ(Brush(20)->width, 6);
    Image clear = PatternImage(6, 5, 9);
    for (uint32_t &p : clear.argb)
        p &= 0xFFFFFF;
    MakeBrush(21, clear, ALPHA);
    EXPECT_EQ(Call("TrimBrush", {21}), ERR_TRANSBRUSH);
    EXPECT_EQ(Brush(21)->width, 6);
}

// Saves a brush as PNG, lets pngtopam decode it into a PAM with alpha, and compares the pixels
// with the brush. A PAM is a text header closed by an ENDHDR line and followed by raw samples, so
// the test checks the header as text and the rest as bytes.
TEST_F(BrushOpsTest, SaveBrushWritesWhatPngtopamReadsBack)
{
    struct Case {
        const char *name;
        Image image;
        Planes planes;
    };
    const std::vector<Case> cases = {
        {"alpha channel", PatternImage(17, 9, 3), ALPHA},
        {"mask", MaskPattern(12, 10, 4), MASKED},
        {"opaque", PatternImage(5, 3, 5), OPAQUE},
    };
    int number = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MakeBrush(number, c.image, c.planes);
        const std::string file = dir_.File("saved" + std::to_string(number) + ".png");
        const std::string pam = file + ".pam";
        ASSERT_EQ(Call("SaveBrush", {number, file, 0x123456, 1}), 0);
        ASSERT_EQ(vxtest::Shell("pngtopam -alphapam '" + file + "' > '" + pam + "'"), 0);
        const std::vector<uint8_t> bytes = ReadBytes(pam);
        // The whole file is put into one string, pixel bytes included, because the string
        // constructor takes zero bytes as they come. The first ENDHDR found is the header's, as
        // the header stands in front of the pixels.
        const std::string text(bytes.begin(), bytes.end());
        const size_t end = text.find("ENDHDR\n");
        ASSERT_NE(end, std::string::npos);
        EXPECT_NE(text.find("WIDTH " + std::to_string(c.image.width) + "\n"), std::string::npos);
        EXPECT_NE(text.find("HEIGHT " + std::to_string(c.image.height) + "\n"), std::string::npos);
        // This tuple type means four samples per pixel in the order red, green, blue, alpha, which
        // is what RgbaToArgb and the size check below rely on.
        EXPECT_NE(text.find("TUPLTYPE RGB_ALPHA"), std::string::npos);
        // ENDHDR and its newline are 7 bytes, so the first pixel starts at end + 7.
        const std::vector<uint8_t> body(bytes.begin() + long(end + 7), bytes.end());
        // The brush is the reference and not c.image, because the picture for the opaque case
        // still carries varying alphas that its brush does not keep. Read reports 255 for those.
        Image want = Read(number);
        // A PNG keeps an alpha channel, and a mask as alpha 0 where it hides the brush.
        ASSERT_EQ(body.size(), want.argb.size() * 4);
        std::vector<uint32_t> got = RgbaToArgb(body);
        int wrong = 0;
        for (size_t i = 0; i < got.size(); i++) {
            // Colours under full transparency are the writer's own business.
            const uint32_t mask = (want.argb[i] >> 24) ? 0xFFFFFFFFu : 0xFF000000u;
            if ((got[i] & mask) != (want.argb[i] & mask) && wrong++ < 3)
                ADD_FAILURE() << "pixel " << i << std::hex << ": " << got[i] << " for " << want.argb[i];
        }
        EXPECT_EQ(wrong, 0);
        number++;
    }
}

// The table a BrushToRGBArray call left at stack index 1 kept as a global for later calls.
void KeepResult(VmState *state, const char *name)
{
    // The key is pushed before the value because lua_settable takes them in that order and then
    // pops both. Index 1 counts from the bottom of the stack, so pushing the name does not shift
    // it, and the stack ends as it began.
    lua_pushstring(state, name);
    lua_pushvalue(state, 1);
    lua_settable(state, VM_GLOBALSINDEX);
}

// Gives an argument that fetches the global when the function it holds is run, not when the
// argument is built. lua_gettable replaces the pushed name by the value, so exactly one value is
// left on the stack. The lambda keeps only the pointer to the name, which must therefore outlive
// the argument, as a string literal does.
Arg Global(const char *name)
{
    return Arg(std::function<void(VmState *)>([name](VmState *s) {
        lua_pushstring(s, name);
        lua_gettable(s, VM_GLOBALSINDEX);
    }));
}

// Turns a brush into a table, checks the table word by word, and builds a second brush from it
// that must equal the first. The table is numbered from 0, so the entry at the pixel count must be
// nil.
TEST_F(BrushOpsTest, RGBArraysRoundTripPixelsAndTransparency)
{
    struct Case {
        const char *name;
        Image image;
        Planes planes;
        int mode;
        int inverted;
    };
    const std::vector<Case> cases = {
        {"alpha channel", PatternImage(7, 5, 1), ALPHA, OUTPUT_ALPHA, 0},
        {"alpha channel, inverted", PatternImage(9, 4, 2), ALPHA, OUTPUT_ALPHA, 1},
        {"mask", MaskPattern(11, 6, 3), MASKED, OUTPUT_MASK, 0},
        {"mask, inverted", MaskPattern(5, 5, 4), MASKED, OUTPUT_MASK, 1},
        {"opaque", PatternImage(6, 3, 5), OPAQUE, -1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MakeBrush(1, c.image, c.planes);
        ASSERT_EQ(Call("BrushToRGBArray", {1, c.inverted}), 0);
        ASSERT_EQ(Type(1), VM_TTABLE);
        const Image want = Read(1);
        // XOR with 255 in the alpha byte is the same as 255 - alpha: 0x26, which is 38, becomes
        // 0xD9, which is 217. Passing the same inverted flag when the table is turned back undoes
        // this, so the second brush is compared with the words that were not inverted.
        const uint32_t flip = c.inverted ? 0xFF000000u : 0;
        for (size_t i = 0; i < want.argb.size(); i++)
            ASSERT_EQ(uint32_t(NumberAt(1, int(i))), want.argb[i] ^ flip) << i;
        EXPECT_EQ(TypeAt(1, int(want.argb.size())), VM_TNIL);
        // The table has to be stored before the next call, which takes it as an argument and
        // leaves its own results on the stack.
        KeepResult(state, "pixels");
        ASSERT_EQ(
            Call("RGBArrayToBrush", {2, Global("pixels"), c.image.width, c.image.height, c.mode, c.inverted}),
            0);
        const Image back = Read(2);
        EXPECT_EQ(back.width, c.image.width);
        EXPECT_EQ(back.argb, want.argb);
        // The mode decides which plane the new brush gets, whatever alpha the words carry: with -1
        // it gets neither, although the words of the opaque brush have 255 in the alpha byte.
        EXPECT_EQ(Brush(2)->mask != nullptr, c.mode == OUTPUT_MASK);
        EXPECT_EQ(Brush(2)->alpha != nullptr, c.mode == OUTPUT_ALPHA);
    }
    // A nil id gives a handle; values from 2^31 up are colours with their alpha.
    ASSERT_EQ(Call("RGBArrayToBrush", {nil, List({4294967295.0, double(0x80123456u)}), 2, 1, OUTPUT_ALPHA}),
              0);
    ASSERT_EQ(Type(1), VM_TLIGHTUSERDATA);
    // With a nil id there is no number to look up, so the record is reached through the handle the
    // call returned.
    auto *made = static_cast<BrushRecord *>(VmToUserdata(state, 1));
    EXPECT_EQ(ReadPlane(made->alpha, 0, 0, false), 255u);
    EXPECT_EQ(ReadPlane(made->alpha, 1, 0, false), 0x80u);
    EXPECT_EQ(layertest::Pixels(made->bitmap, 2, 1), (std::vector<uint32_t>{0xFFFFFF, 0x123456}));

    // One entry short: 1448, and neither the new brush nor the one it replaced is left.
    MakeBrush(3, PatternImage(3, 3, 7), OPAQUE);
    ASSERT_EQ(Call("RGBArrayToBrush", {3, List({1, 2, 3, 4, 5, 6, 7, 8}), 3, 3}), ERR_NOTENOUGHPIXELS);
    EXPECT_EQ(Brush(3), nullptr);
    // Nine places for nine pixels, but the fifth holds nil. A gap counts as too few pixels just as
    // a short table does.
    ASSERT_EQ(Call("RGBArrayToBrush", {3, List({1, 2, 3, 4, nil, 6, 7, 8, 9}), 3, 3}), ERR_NOTENOUGHPIXELS);
    EXPECT_EQ(Brush(3), nullptr);
    EXPECT_EQ(Call("RGBArrayToBrush", {3, List({1}), 0, 1}), ERR_BADDIMENSIONS);
}

// Reads give a colour and an opacity, with -1 for a brush that has no planes. Writes are checked
// by changing one word of an earlier copy and comparing the whole brush, so a write that touched a
// neighbouring pixel would be noticed.
TEST_F(BrushOpsTest, SinglePixelsAreReadAndWrittenWithTheirOpacity)
{
    Image image = PatternImage(6, 4, 3);
    MakeBrush(1, image, ALPHA);
    MakeBrush(2, MaskPattern(6, 4, 4), MASKED);
    MakeBrush(3, image, OPAQUE);
    struct Case {
        int brush, x, y;
        double colour, opacity;
    };
    // The last three lie just outside: x equal to the width 6, x at -1, and y equal to the height
    // 4. Reading there is no error but gives 4294967295 and -1. That colour does not fit a signed
    // 32-bit integer, which is why the fields are doubles.
    const Case reads[] = {
        {1, 2, 1, double(image.At(2, 1) & 0xFFFFFF), double(image.At(2, 1) >> 24)},
        {3, 5, 3, double(image.At(5, 3) & 0xFFFFFF), -1},
        {1, 6, 0, 4294967295.0, -1},
        {2, -1, 2, 4294967295.0, -1},
        {3, 0, 4, 4294967295.0, -1},
    };
    for (const Case &c : reads) {
        SCOPED_TRACE(testing::Message() << c.brush << " at " << c.x << "," << c.y);
        ASSERT_EQ(Call("ReadBrushPixel", {c.brush, c.x, c.y}), 0);
        EXPECT_EQ(Number(1), c.colour);
        EXPECT_EQ(Number(2), c.opacity);
    }
    // An opacity of -1 leaves the alpha as it was. On the masked brush 0 hides the pixel and any
    // other value, here 9, shows it. The opaque brush ignores the opacity. The last write, at x =
    // 6, is outside and must succeed without changing anything.
    const Case writes[] = {
        {1, 0, 0, 0xAA00BB, 77}, {1, 1, 0, 0x00CC00, -1}, {2, 3, 2, 0x010203, 0},
        {2, 4, 2, 0x040506, 9},  {3, 5, 3, 0x0A0B0C, 0},  {3, 6, 3, 0xFFFFFF, 0},
    };
    for (const Case &c : writes) {
        SCOPED_TRACE(testing::Message() << "write " << c.brush << " at " << c.x << "," << c.y);
        const Image before = Read(c.brush);
        ASSERT_EQ(Call("WriteBrushPixel", {c.brush, c.x, c.y, c.colour, c.opacity}), 0);
        Image want = before;
        // Only x needs testing, since the one write outside the brush in the table is beyond its
        // right edge.
        if (c.x < want.width) {
            uint32_t &p = want.argb[size_t(c.y) * want.width + c.x];
            uint32_t alpha = p >> 24;
            if (c.opacity != -1 && c.brush == 1) alpha = uint32_t(c.opacity);
            if (c.opacity != -1 && c.brush == 2) alpha = c.opacity ? 255 : 0;
            p = uint32_t(c.colour) | alpha << 24;
        }
        EXPECT_EQ(Read(c.brush).argb, want.argb);
    }
    // Emptiness: no set mask bit, or an all-zero alpha channel; never without both.
    ASSERT_EQ(Call("CreateBrush", {4, 3, 3, 0, Fields({{"alphachannel", 1}, {"clear", 1}})}), 0);
    ASSERT_EQ(Call("CreateBrush", {5, 3, 3, 0, Fields({{"mask", 1}})}), 0);
    // Brush 4 was cleared, so its alpha channel is all zero and it is empty. Brush 5 has a fresh
    // mask that shows every pixel and is not. Brush 3 has no planes, and brush 1 has pixels with
    // some alpha.
    const std::pair<int, double> empties[] = {{4, 1}, {5, 0}, {3, 0}, {1, 0}};
    for (const auto &[brush, empty] : empties) {
        ASSERT_EQ(Call("IsBrushEmpty", {brush}), 0);
        EXPECT_EQ(Number(1), empty) << brush;
    }
    // Inverting a mask that shows everything leaves no bit set, so the same brush now counts as
    // empty.
    ASSERT_EQ(Call("InvertMask", {5}), 0);
    ASSERT_EQ(Call("IsBrushEmpty", {5}), 0);
    EXPECT_EQ(Number(1), 1);
}

// Runs each plane command on a fresh brush and checks three things: which plane exists afterwards,
// the key colour in the record, and every pixel. The colours must stay the same in every case,
// since only the transparency may change.
TEST_F(BrushOpsTest, TransparencyPlanesChangeAsAsked)
{
    const Image image = PatternImage(10, 6, 8);
    struct Case {
        const char *name;
        Planes planes;
        const char *command;
        std::vector<Arg> args;
        Planes after;
        int32_t key; // -2: unchanged
    };
    const std::vector<Case> cases = {
        {"mask from the key colour",
         ALPHA,
         "SetBrushTransparency",
         {int(image.At(3, 2) & 0xFFFFFF)},
         MASKED,
         int32_t(image.At(3, 2) & 0xFFFFFF)},
        {"key colour -1 drops the mask", MASKED, "SetBrushTransparency", {-1}, OPAQUE, -1},
        {"key colour -1 keeps an alpha channel", ALPHA, "SetBrushTransparency", {-1}, ALPHA, -1},
        {"delete mask", MASKED, "DeleteMask", {}, OPAQUE, -1},
        {"delete alpha channel", ALPHA, "DeleteAlphaChannel", {}, OPAQUE, -2},
        {"mask from alpha", ALPHA, "ChangeBrushTransparency", {OUTPUT_MASK}, MASKED, -2},
        {"all-visible mask", OPAQUE, "ChangeBrushTransparency", {OUTPUT_MASK}, MASKED, -2},
        {"alpha from mask", MASKED, "ChangeBrushTransparency", {OUTPUT_ALPHA}, ALPHA, -1},
        {"opaque alpha", OPAQUE, "ChangeBrushTransparency", {OUTPUT_ALPHA}, ALPHA, -1},
        {"neither", ALPHA, "ChangeBrushTransparency", {-1}, OPAQUE, -1},
        {"invert alpha", ALPHA, "InvertAlphaChannel", {}, ALPHA, -2},
        {"invert mask", MASKED, "InvertMask", {}, MASKED, -2},
        {"reduce alpha by half", ALPHA, "ReduceAlphaChannel", {"50%"}, ALPHA, -2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MakeBrush(1, c.planes == MASKED ? MaskPattern(10, 6, 8) : image, c.planes);
        const Image before = Read(1);
        // Read after the brush is made and before the command runs, so that the cases marked -2
        // compare with the value the brush really started with.
        const int32_t keyBefore = Brush(1)->keyColour;
        std::vector<Arg> args{1};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ASSERT_EQ(Call(c.command, args), 0);
        BrushRecord *brush = Brush(1);
        EXPECT_EQ(brush->mask != nullptr, c.after == MASKED);
        EXPECT_EQ(brush->alpha != nullptr, c.after == ALPHA);
        EXPECT_EQ(brush->keyColour, c.key == -2 ? keyBefore : c.key);
        const Image got = Read(1);
        for (size_t i = 0; i < got.argb.size(); i++) {
            EXPECT_EQ(got.argb[i] & 0xFFFFFF, before.argb[i] & 0xFFFFFF) << "colours stay";
            const uint32_t was = before.argb[i] >> 24, now = got.argb[i] >> 24;
            // This is the value unless a command below says otherwise: an alpha channel that stays
            // keeps its values, and a brush that ends without transparency reads as 255. The
            // exceptions are a key colour hiding its own pixels, an alpha below 255 becoming
            // hidden in a mask, a mask carried over into alpha, and the inversions, where 255 -
            // was also fits a mask because it swaps 0 and 255.
            uint32_t want = c.planes == ALPHA && c.after == ALPHA ? was : 255;
            const std::string command = c.command;
            if (command == "SetBrushTransparency" && c.after == MASKED)
                want = (got.argb[i] & 0xFFFFFF) == uint32_t(c.key) ? 0 : 255;
            else if (command == "ChangeBrushTransparency" && c.after == MASKED)
                want = c.planes == ALPHA && was != 255 ? 0 : 255;
            else if (command == "ChangeBrushTransparency" && c.after == ALPHA)
                want = was;
            else if (command == "InvertAlphaChannel" || command == "InvertMask")
                want = 255 - was;
            else if (command == "ReduceAlphaChannel")
                want = now; // checked below
            EXPECT_EQ(now, want) << i;
            if (command == "ReduceAlphaChannel") {
                // 50% stands for the level 127 of 255, so an alpha of 200 should become about
                // 99.6. One step either way is allowed for rounding.
                EXPECT_NEAR(double(now), was * 127.0 / 255, 1.0) << i;
            }
        }
    }
}

// Checks that rotating and transforming give the colours and the transparency plane the same new
// size. A quarter turn swaps 9x5 to 5x9, and angle 0 with the scales 2 and 1 doubles only the
// width, to 18x5.
TEST_F(BrushOpsTest, RotateAndTransformReplaceEveryPlane)
{
    const Image image = PatternImage(9, 5, 6);
    MakeBrush(1, image, ALPHA);
    ASSERT_EQ(Call("RotateBrush", {1, 90}), 0);
    Image got = Read(1);
    ASSERT_EQ(got.width, 5);
    ASSERT_EQ(got.height, 9);
    // A quarter turn is exact: every source pixel lands once, alpha with it.
    std::multiset<uint32_t> want(image.argb.begin(), image.argb.end()),
        have(got.argb.begin(), got.argb.end());
    EXPECT_EQ(have, want);

    // A shear widens the brush; every plane follows the new size.
    MakeBrush(2, image, ALPHA);
    ASSERT_EQ(Call("TransformBrush", {2, 1, 0, 1, 1, 1}), 0);
    BrushRecord *sheared = Brush(2);
    EXPECT_GT(sheared->width, 9);
    EXPECT_EQ(sheared->alpha->width, sheared->width);
    EXPECT_EQ(sheared->alpha->height, sheared->height);

    MakeBrush(3, image, MASKED);
    ASSERT_EQ(Call("RotateBrush", {3, 0, 2, 1}), 0);
    EXPECT_EQ(Brush(3)->width, 18);
    EXPECT_EQ(Brush(3)->height, 5);
    ASSERT_NE(Brush(3)->mask, nullptr);
}

TEST_F(BrushOpsTest, ASingularMatrixIsRefusedAndTheBrushKept)
{
    MakeBrush(1, PatternImage(8, 6, 2), MASKED);
    const Image before = Read(1);
    // The four numbers after the brush id form the matrix a, b, c, d, which is singular when a * d
    // - b * c is 0: 1 * 1 - 1 * 1, then 2 * 2 - 4 * 1, then 1 * 0 - 0 * 0. In the last one the
    // products exceed the range of a double, so the determinant is infinite, and that is refused
    // too.
    const std::vector<std::vector<Arg>> singular = {
        {1, 1, 1, 1, 1}, {1, 2, 4, 1, 2}, {1, 1, 0, 0, 0}, {1, 1e308, 1e308, -1e308, 1e308}};
    for (const auto &args : singular) {
        EXPECT_EQ(Call("TransformBrush", args), ERR_WRONGUSAGE);
        EXPECT_EQ(Read(1).argb, before.argb);
    }
    // The draw tags share the rule.
    EXPECT_FALSE(IsInvertibleMatrix({1, 1, 1, 1}));
    // A quarter turn has zeros on its diagonal but the determinant 0 * 0 - 1 * -1 = 1, so it can
    // be inverted.
    EXPECT_TRUE(IsInvertibleMatrix({0, 1, -1, 0}));
}

TEST_F(BrushOpsTest, MixBrushMixesThroughTheSecondBrushsPlanesAndReportsTheKernel)
{
    const Image blue{8, 8, std::vector<uint32_t>(64, 0xFF0000FFu)};
    Image red{4, 3, std::vector<uint32_t>(12, 0xFFFF0000u)};
    // Index 5 in a picture 4 wide is the pixel at 1,1. MakeBrush leaves its mask bit unset, so the
    // blue beneath must show through there. Elsewhere the level 255 replaces the blue completely
    // inside the 4x3 area.
    red.argb[5] = 0x00FF0000u; // invisible through the mask
    MakeBrush(1, blue, OPAQUE);
    MakeBrush(2, red, MASKED);
    ASSERT_EQ(Call("MixBrush", {1, 2, 255}), 0);
    const Image got = Read(1);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            const bool inside = x < 4 && y < 3 && !(x == 1 && y == 1);
            EXPECT_EQ(got.At(x, y), inside ? 0xFFFF0000u : 0xFF0000FFu) << x << "," << y;
        }
    // A second brush whose pixels cannot be had: the kernel's error, the brush unchanged.
    MakeBrush(3, blue, OPAQUE);
    BrushRecord *second = Brush(2);
    BitMap *kept = second->bitmap;
    // The bitmap is taken out of the record only for this one call. It has to be put back, since
    // the record is what leads to it when the brushes are freed at the end of the test.
    second->bitmap = nullptr;
    EXPECT_EQ(Call("MixBrush", {3, 2, "50%"}), ERR_LOCKBMAP);
    second->bitmap = kept;
    EXPECT_EQ(Read(3).argb, blue.argb);
}

// Both commands add the radius on each side: radius 3 turns 6x4 into 12x10, which is 120 pixels. A
// fraction is dropped first, so 2.9 counts as 2 and the shadow is 10x8.
TEST_F(BrushOpsTest, ShadowAndBorderBrushesGrowByTwiceTheRadius)
{
    MakeBrush(1, Image{6, 4, std::vector<uint32_t>(24, 0xFF808080u)}, OPAQUE);
    ASSERT_EQ(Call("CreateBorderBrush", {2, 1, 0x00FF00, 3}), 0);
    const Image border = Read(2);
    EXPECT_EQ(border.width, 12);
    EXPECT_EQ(border.height, 10);
    EXPECT_EQ(Brush(2)->alpha, nullptr) << "an opaque source gives a plain rectangle";
    EXPECT_EQ(border.argb, std::vector<uint32_t>(120, 0xFF00FF00u));

    MakeBrush(3, PatternImage(6, 4, 1), ALPHA);
    ASSERT_EQ(Call("CreateShadowBrush", {nil, 3, 0x40000000, 2.9}), 0);
    auto *shadow = static_cast<BrushRecord *>(VmToUserdata(state, 1));
    EXPECT_EQ(shadow->width, 10);
    EXPECT_EQ(shadow->height, 8);
    ASSERT_NE(shadow->alpha, nullptr);
    // The corner lies in the added margin and 5,4 near the middle, so the shadow has to be weaker
    // outside than under the picture.
    EXPECT_EQ(ReadPlane(shadow->alpha, 0, 0, false) < ReadPlane(shadow->alpha, 5, 4, false), true);

    // Sizes the script's radius makes too large for any bitmap.
    struct Case {
        const char *command;
        int source;
        double radius;
    };
    // These reach the limit in different ways. Twice 1073741824 is 2^31, one more than a signed
    // 32-bit integer holds. Twice 1073741823 still fits, but adding the width 6 gives 2147483652,
    // which does not. 1e12 is already too large as a radius. 8192 overflows nothing, yet 6 + 16384
    // = 16390 is refused as a width. All must give the same error and leave no brush 4.
    const Case huge[] = {{"CreateShadowBrush", 3, 2147483647.0}, {"CreateBorderBrush", 1, 2147483647.0},
                         {"CreateBorderBrush", 3, 1e12},         {"CreateShadowBrush", 3, 8192},
                         {"CreateBorderBrush", 1, 1073741824.0}, {"CreateBorderBrush", 1, 1073741823.0}};
    for (const Case &c : huge) {
        SCOPED_TRACE(testing::Message() << c.command << " " << c.radius);
        EXPECT_EQ(Call(c.command, {4, c.source, 0, c.radius}), ERR_BITMAP);
        EXPECT_EQ(Brush(4), nullptr);
    }
}

TEST_F(BrushOpsTest, TexturedAndGradientBrushesMatchTheirPictures)
{
    const Image tile = PatternImage(3, 2, 4);
    MakeBrush(1, tile, ALPHA);
    ASSERT_EQ(Call("CreateTexturedBrush", {2, 1, 7, 5, 1, 1}), 0);
    const Image got = Read(2);
    ASSERT_EQ(got.width, 7);
    EXPECT_EQ(Brush(2)->alpha, nullptr) << "the source's planes are not used";
    // The offset 1,1 moves the start within the tile, so pixel 0,0 shows tile pixel 1,1 and the
    // pattern repeats every 3 columns and 2 rows. The size 7x5 is no multiple of the tile, so the
    // last column and row cut a tile. The alpha is forced to 255 because the tile's own is not
    // carried over.
    for (int y = 0; y < 5; y++)
        for (int x = 0; x < 7; x++)
            EXPECT_EQ(got.At(x, y), tile.At((x + 1) % 3, (y + 1) % 2) | 0xFF000000u) << x << "," << y;

    // The fixture sets up the brush library only, and this test also needs CreateGradientBGPic for
    // its reference pictures.
    InitBGPicCreateCommands(state);
    struct Case {
        int type;
        double angle;
    };
    const Case gradients[] = {{LINEAR, 30}, {RADIAL, 0}, {CONICAL, 45}, {1, 0}};
    for (const Case &c : gradients) {
        SCOPED_TRACE(c.type);
        // The two commands take the same values in a different order: the brush has its size
        // before the type and colours, the background picture after them.
        ASSERT_EQ(Call("CreateGradientBrush", {3, 20, 12, c.type, 0xFF0000, 0x0000FF, c.angle}), 0);
        ASSERT_EQ(Call("CreateGradientBGPic", {9, c.type, 0xFF0000, 0x0000FF, 20, 12, c.angle}), 0);
        BGPicRecord *picture = nullptr;
        ASSERT_EQ(GetBGPic(state, ObjectId{9, nullptr}, &picture, 0), 0);
        EXPECT_EQ(layertest::Pixels(Brush(3)->bitmap, 20, 12),
                  layertest::Pixels(picture->initialBitMap, 20, 12));
    }
}

// Fills from 2,2 inside a white ring that runs along rows and columns 1 and 5. Only the 3x3 area
// within may turn green. The pixels outside are black like the ones inside, so they stay black
// only if the fill does not get past the ring.
TEST_F(BrushOpsTest, FloodFillStopsAtTheBorderColour)
{
    Image image{7, 7, std::vector<uint32_t>(49, 0xFF000000u)};
    for (int i = 1; i < 6; i++) {
        image.argb[size_t(1) * 7 + i] = image.argb[size_t(5) * 7 + i] = 0xFFFFFFFFu;
        image.argb[size_t(i) * 7 + 1] = image.argb[size_t(i) * 7 + 5] = 0xFFFFFFFFu;
    }
    image.argb[size_t(3) * 7 + 3] = 0xFF123456u; // not the border: filled over
    MakeBrush(1, image, OPAQUE);
    ASSERT_EQ(Call("FloodFill", {1, 2, 2, 0xFFFFFF, 0x00FF00}), 0);
    const Image got = Read(1);
    for (int y = 0; y < 7; y++)
        for (int x = 0; x < 7; x++) {
            const bool inside = x >= 2 && x <= 4 && y >= 2 && y <= 4;
            EXPECT_EQ(got.At(x, y), inside ? 0xFF00FF00u : image.At(x, y)) << x << "," << y;
        }
}

// Each call must return its code, and after all of them both brushes must be as before. Calls that
// would create a brush aim at number 3, which does not exist, or at their own source, so a brush
// left behind by a refusal would be found at the end.
TEST_F(BrushOpsTest, EveryRefusalHasItsCodeAndLeavesTheBrush)
{
    MakeBrush(1, PatternImage(8, 6, 1), OPAQUE);
    MakeBrush(2, PatternImage(8, 6, 2), ALPHA);
    struct Case {
        const char *name;
        const char *command;
        std::vector<Arg> args;
        ErrorCode code;
    };
    // The cases with brush 99 fix the order of the checks: bad sizes and scales are reported, and
    // an empty colour table accepted, before the brush is looked up. The first coordinates outside
    // are 8 across and 6 down. A first matrix entry of 0 is refused even though this matrix has
    // the determinant 0 * 1 - 1 * -1 = 1.
    const std::vector<Case> cases = {
        {"empty colour table, no brush", "ReplaceColors", {99, List({})}, 0},
        {"colour without its new one", "ReplaceColors", {1, List({0xFF0000})}, ERR_WRONGUSAGE},
        {"crop width 0, before the lookup", "CropBrush", {99, 0, 0, 0, 4}, ERR_BADDIMENSIONS},
        {"crop at negative x", "CropBrush", {1, -1, 0, 2, 2}, ERR_NEGCOORDS},
        {"crop beyond the brush", "CropBrush", {1, 8, 0, 2, 2}, ERR_COORDSRANGE},
        {"fill at negative y", "FloodFill", {1, 0, -3, 0, 0}, ERR_NEGCOORDS},
        {"fill beyond the brush", "FloodFill", {1, 0, 6, 0, 0}, ERR_COORDSRANGE},
        {"invert a missing mask", "InvertMask", {1}, ERR_WRONGUSAGE},
        {"invert a missing alpha channel", "InvertAlphaChannel", {1}, ERR_WRONGUSAGE},
        {"unknown transparency mode", "ChangeBrushTransparency", {1, 5}, ERR_WRONGUSAGE},
        {"reduce without alpha", "ReduceAlphaChannel", {1, 100}, ERR_WRONGUSAGE},
        {"reduce above 255", "ReduceAlphaChannel", {2, 300}, ERR_WRONGUSAGE},
        {"rotate scale 0, before the lookup", "RotateBrush", {99, 10, 0}, ERR_WRONGUSAGE},
        {"transform with sx 0", "TransformBrush", {1, 0, 1, -1, 1}, ERR_WRONGUSAGE},
        {"shadow radius below 1", "CreateShadowBrush", {3, 1, 0, 0.5}, ERR_WRONGUSAGE},
        {"shadow onto its source", "CreateShadowBrush", {1, 1, 0}, ERR_WRONGUSAGE},
        {"border onto its source", "CreateBorderBrush", {2, 2, 0, 4}, ERR_WRONGUSAGE},
        {"texture of size 0", "CreateTexturedBrush", {3, 1, 4, 0}, ERR_BADDIMENSIONS},
        {"texture onto its source", "CreateTexturedBrush", {1, 1, 4, 4}, ERR_WRONGUSAGE},
        {"gradient of size 0", "CreateGradientBrush", {3, 0, 5, LINEAR, 0, 0}, ERR_BADDIMENSIONS},
        {"unknown brush", "InvertBrush", {99}, ERR_FINDBRUSH},
        {"unknown mix source", "MixBrush", {1, 99, 10}, ERR_FINDBRUSH},
        {"unknown shadow source", "CreateShadowBrush", {3, 99, 0}, ERR_FINDBRUSH},
        {"too many arguments", "FlipBrush", {1, 0, 0}, ERR_TOOMANYARGS},
    };
    const Image before1 = Read(1), before2 = Read(2);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Call(c.command, c.args), c.code);
    }
    EXPECT_EQ(Read(1).argb, before1.argb);
    EXPECT_EQ(Read(2).argb, before2.argb);
    EXPECT_EQ(Brush(3), nullptr) << "no refusal left a brush";
}

// A valid call of every modifying command on brush 1 (brush 2 a second brush).
const std::vector<std::pair<const char *, std::vector<Arg>>> &ModifyingCalls()
{
    // The arguments suit a brush of 8x6 with an alpha channel, such as the corners 8,0 and 8,6 of
    // the perspective. MixBrush also needs brush 2 to exist. Because the list is static it is
    // built at the first call, and the reference returned stays valid for later ones.
    static const std::vector<std::pair<const char *, std::vector<Arg>>> calls = {
        {"ReplaceColors", {1, List({0, 1})}},
        {"InvertBrush", {1}},
        {"TintBrush", {1, 0xFF0000, 128}},
        {"FlipBrush", {1, 1}},
        {"MixBrush", {1, 2, 128}},
        {"BrushToGray", {1}},
        {"RotateBrush", {1, 30}},
        {"TransformBrush", {1, 1, 0.5, 0, 1}},
        {"SetBrushTransparency", {1, 0}},
        {"DeleteAlphaChannel", {1}},
        {"DeleteMask", {1}},
        {"CropBrush", {1, 0, 0, 2, 2}},
        {"InvertMask", {1}},
        {"InvertAlphaChannel", {1}},
        {"FloodFill", {1, 0, 0, 0, 0xFF}},
        {"TrimBrush", {1}},
        {"ChangeBrushTransparency", {1, OUTPUT_MASK}},
        {"ReduceAlphaChannel", {1, 100}},
        {"WriteBrushPixel", {1, 0, 0, 0}},
        {"BlurBrush", {1, 2}},
        {"EmbossBrush", {1}},
        {"EdgeBrush", {1}},
        {"SharpenBrush", {1}},
        {"SolarizeBrush", {1, 128}},
        {"GammaBrush", {1, 1.5, 1, 1}},
        {"ContrastBrush", {1, 1}},
        {"ModulateBrush", {1, 100, 50, 100}},
        {"SepiaToneBrush", {1, 200}},
        {"CharcoalBrush", {1, 1}},
        {"SwirlBrush", {1, 90}},
        {"PixelateBrush", {1, 2}},
        {"BrushToMonochrome", {1}},
        {"WaterRippleBrush", {1}},
        {"OilPaintBrush", {1, 1}},
        {"QuantizeBrush", {1, 4}},
        {"PerspectiveDistortBrush", {1, 0, 0, 8, 0, 8, 6, 0, 6}},
        {"ArcDistortBrush", {1, 60}},
        {"PolarDistortBrush", {1, 0}},
        {"BarrelDistortBrush", {1, 0.1, 0, 0, 0.9}},
    };
    return calls;
}

TEST_F(BrushOpsTest, TheSelectedBrushAndVectorBrushesCannotBeModified)
{
    MakeBrush(1, PatternImage(8, 6, 1), ALPHA);
    MakeBrush(2, PatternImage(4, 4, 2), ALPHA);
    const Image before = Read(1);
    // From here until EndSelect brush 1 is the output target, so every command in the list has to
    // refuse it.
    ASSERT_EQ(Call("SelectBrush", {1}), 0);
    for (const auto &[command, args] : ModifyingCalls())
        EXPECT_EQ(Call(command, args), ERR_MODIFYABR) << command;
    ASSERT_EQ(Call("EndSelect"), 0);
    EXPECT_EQ(Read(1).argb, before.argb);

    // Vector brushes: refused except by the transform core, which renders them again.
    Brush(1)->vector = 1;
    for (const auto &[command, args] : ModifyingCalls()) {
        // Made into a string so that == compares the text and not two pointers.
        const std::string name = command;
        if (name == "RotateBrush" || name == "TransformBrush") continue;
        EXPECT_EQ(Call(command, args), ERR_BRUSHTYPE) << command;
    }
    Brush(1)->vector = 0;
    EXPECT_EQ(Read(1).argb, before.argb);

    // Each of them works on the brush itself.
    for (const auto &[command, args] : ModifyingCalls()) {
        // A fresh brush for every command, because the earlier ones change what the later ones
        // need: CropBrush leaves 2x2 pixels, and DeleteAlphaChannel would leave InvertAlphaChannel
        // nothing to invert.
        MakeBrush(1, PatternImage(8, 6, 1), ALPHA);
        if (std::string(command) == "InvertMask") {
            // InvertMask gives an error on a brush without a mask, so the alpha channel is changed
            // into one first.
            ASSERT_EQ(Call("ChangeBrushTransparency", {1, OUTPUT_MASK}), 0);
        }
        EXPECT_EQ(Call(command, args), 0) << command;
    }
}

// Uses the call form that returns the error code as the first result instead of raising it, so the
// results of the command itself start at index 2.
TEST_F(BrushOpsTest, EdgeCasesFromAScriptGiveTheirCodesAndResults)
{
    MakeBrush(1, PatternImage(9, 6, 1), MASKED);
    MakeBrush(2, PatternImage(5, 4, 2), OPAQUE);
    MakeBrush(3, PatternImage(4, 4, 3), OPAQUE);
    Brush(3)->vector = 1;
    struct Case {
        const char *name;
        const char *command;
        std::vector<Arg> args;
        ErrorCode code;
        std::vector<double> results;
    };
    // The cases run in order on the same three brushes, and the last read depends on the write
    // before it. Brush 2 is 5x4, so its smaller side 4 is the largest block allowed and 5 is
    // refused.
    const std::vector<Case> cases = {
        {"empty colour table, no brush 99", "ReplaceColors", {99, List({})}, 0, {}},
        {"colour without its new one", "ReplaceColors", {1, List({0xFF0000})}, ERR_WRONGUSAGE, {}},
        {"pixel outside", "ReadBrushPixel", {1, 9, 0}, 0, {4294967295.0, -1}},
        {"block of the smaller side", "PixelateBrush", {2, 4}, 0, {}},
        {"block one larger", "PixelateBrush", {2, 5}, ERR_WRONGUSAGE, {}},
        {"257 colours", "QuantizeBrush", {2, 257}, ERR_WRONGUSAGE, {}},
        {"negative blur, no lookup", "BlurBrush", {99, -1}, ERR_WRONGUSAGE, {}},
        {"trim without planes", "TrimBrush", {2}, 0, {0, 0}},
        {"vector brush filtered", "SwirlBrush", {3, 10}, ERR_BRUSHTYPE, {}},
        {"vector brush distorted", "BarrelDistortBrush", {3, 0.1, 0, 0, 0.9}, ERR_BRUSHTYPE, {}},
        {"vector brush flipped", "FlipBrush", {3, 1}, ERR_BRUSHTYPE, {}},
        {"opacity 0 clears the mask bit", "WriteBrushPixel", {1, 2, 3, 0xFF, 0}, 0, {}},
        {"and reads back", "ReadBrushPixel", {1, 2, 3}, 0, {0xFF, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(CallErrorForm(c.command, c.args), 0);
        EXPECT_EQ(Number(1), c.code);
        // After an error only the code is checked, as there are no results to compare.
        if (c.code) continue;
        ASSERT_EQ(Top(), int(c.results.size()) + 1);
        for (size_t i = 0; i < c.results.size(); i++)
            EXPECT_EQ(Number(int(i) + 2), c.results[i]);
    }
    Brush(3)->vector = 0;
    // The brush is still selected when the test ends. TearDown ends the selection before it frees
    // the brushes.
    ASSERT_EQ(Call("SelectBrush", {2}), 0);
    ASSERT_EQ(CallErrorForm("PixelateBrush", {2, 4}), 0);
    EXPECT_EQ(Number(1), ERR_MODIFYABR);
    ASSERT_EQ(CallErrorForm("ReadBrushPixel", {2, 0, 0}), 0) << "reading is no modification";
    EXPECT_EQ(Number(1), 0);
}

} // namespace
} // namespace brushtest
