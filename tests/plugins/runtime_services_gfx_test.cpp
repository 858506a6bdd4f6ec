// The graphics slots as a plug-in calls them through the raw table: drawing and copying into
// its own pixel buffers held against ImageMagick, scaling against the bitmap scaler, bitmap
// locks and conversions, brushes against netpbm's reading of their PNG, and scaled image
// loads.
#include "runtimesvc_fixture.h"
#include "runtimesvc_values.h"

#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "gfx/transform/transform.h"
#include "objects/brush/brush.h"
#include "objects/brush/brush_commands.h"

#include "../gfx/codecs/gif_ilbm_support.h"
#include "support/player_test_support.h"

#include <climits>
#include <cstring>
#include <fstream>

namespace plugintest
{
namespace
{

// The canvas size and the background each exist twice, as numbers here and as text for ImageMagick
// ("40x30" in the tests, the colour name below). Change both forms together, or every comparison
// fails.
constexpr int kWidth = 40, kHeight = 30;
constexpr uint32_t kBackground = 0xFF203040;
const char *const kBackgroundName = "#203040";
const char *const kMagick = "/usr/bin/convert";

bool HaveTool(const char *path)
{
    return access(path, X_OK) == 0;
}

// ARGB words as ImageMagick's 8-bit BGRA (the words' bytes on this machine).
void WriteBgra(const std::string &path, const std::vector<uint32_t> &pixels)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(pixels.data()), std::streamsize(pixels.size() * 4));
}

// The format has no header, so the caller learns nothing but the number of pixels: a full canvas
// is 40 * 30 * 4 = 4800 bytes, or 1200 words. A missing file gives an empty vector, which is why
// callers compare the size before they index.
std::vector<uint32_t> ReadBgra(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<uint32_t> pixels(bytes.size() / 4);
    std::memcpy(pixels.data(), bytes.data(), pixels.size() * 4);
    return pixels;
}

// ImageMagick's picture of kWidth x kHeight after the arguments (which start from a canvas
// or files of their own).
std::vector<uint32_t> Magick(playertest::TempDir &folder, std::vector<std::string> arguments)
{
    const std::string out = folder.File("magick.bgra");
    // The program's name goes in front and the output file at the end, since ImageMagick applies
    // its operators in order and writes what is left after the last one.
    arguments.insert(arguments.begin(), kMagick);
    arguments.insert(arguments.end(), {"-depth", "8", "bgra:" + out});
    const playertest::RunResult run = playertest::RunProgram(arguments);
    EXPECT_EQ(run.status, 0) << run.output;
    return ReadBgra(out);
}

// The right and bottom edges are outside: the rectangle {4, 3, 30, 4} covers x from 4 to 33 and y
// from 3 to 6.
bool Inside(const vxPixelRect &r, int x, int y)
{
    return x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height;
}

bool Near(uint32_t a, uint32_t b, int tolerance)
{
    // Shifts of 0, 8 and 16 pick blue, green and red. The channels become signed before the
    // subtraction, as an unsigned difference would wrap where b is the larger.
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > tolerance) return false;
    return true;
}

// Pixels whose colour (the alpha byte aside) differs by more than the tolerance in a
// channel. With edges, a pixel also passes when each side's colour there is found within
// one pixel on the other side: the two rasterisers may round an edge pixel either way.
int Differences(const std::vector<uint32_t> &ours, const std::vector<uint32_t> &theirs, int tolerance,
                bool edges, std::string *where)
{
    // Pictures of unequal size cannot be compared pixel by pixel; the largest count makes sure
    // that the caller's check against 0 fails.
    if (ours.size() != theirs.size()) return INT_MAX;
    // Searches the pixel and its neighbours, up to nine in all, cut off at the canvas edges so
    // that no index leaves the picture.
    auto nearby = [&](const std::vector<uint32_t> &in, int x, int y, uint32_t colour) {
        for (int j = std::max(0, y - 1); j <= std::min(kHeight - 1, y + 1); j++)
            for (int i = std::max(0, x - 1); i <= std::min(kWidth - 1, x + 1); i++)
                if (Near(in[size_t(j * kWidth + i)], colour, tolerance)) return true;
        return false;
    };
    int count = 0;
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++) {
            const size_t i = size_t(y * kWidth + x);
            if (Near(ours[i], theirs[i], tolerance)) continue;
            // Both directions are needed. Where our line lacks a pixel, our background colour is
            // easily found beside their line, so the first search alone would let the gap pass;
            // the second asks whether their line's colour is near in ours.
            if (edges && nearby(theirs, x, y, ours[i]) && nearby(ours, x, y, theirs[i])) continue;
            // All differences are counted, but just the first four positions are kept for the
            // failure message.
            if (count++ < 4) *where += " (" + std::to_string(x) + "," + std::to_string(y) + ")";
        }
    return count;
}

class RuntimeGraphicsTest : public RuntimeServicesTest
{
  protected:
    // The services' results count from 1 and the vector from 0, so result 1 of a lock, the one
    // that unlocking takes, is at index 0.
    std::vector<double> Results(int count)
    {
        std::vector<double> results;
        for (int i = 1; i <= count; i++)
            results.push_back(Number(i));
        return results;
    }
    // Pointers travel as doubles too, which hold whole numbers exactly up to 2 to the power of 53;
    // Address makes such a number and Pointer turns it back.
    ErrorCode CallNumbers(const char *command, const std::vector<double> &numbers)
    {
        std::vector<Argument> arguments(numbers.begin(), numbers.end());
        return Call(command, arguments);
    }
    playertest::TempDir folder;
};

TEST_F(RuntimeGraphicsTest, DrawingIntoABufferMatchesImageMagick)
{
    if (!HaveTool(kMagick)) GTEST_SKIP() << "ImageMagick is missing";
    // A polygon is drawn with the corner of its bounding box at the buffer's first pixel. The
    // quad's smallest x is 4 and smallest y is 5, so its point 10,5 appears as 6,0 in
    // ImageMagick's list; the star is moved by 6 and 2 in the same way.
    static const std::vector<int32_t> kQuad = {10, 5, 30, 8, 22, 25, 4, 18};
    static const std::vector<int32_t> kStar = {20, 2, 25, 27, 6, 10, 34, 10, 14, 27};
    const vxPixelRect band{4, 3, 30, 4}, box{10, 5, 15, 15}, corner{30, 20, 10, 10};
    const struct Case {
        const char *name;
        const char *command;
        std::vector<double> numbers; // after the buffer; format, row length and clip follow
        const vxPixelRect *clip;
        int rowLength;
        // 1 when something was drawn and 0 when nothing was, be it for a missing row length or a
        // clip that the shape does not touch. Neither is an error of the call itself.
        double result;
        std::string fill;
        // ImageMagick's rectangles include their last corner: 12 pixels from x = 5 end at 16, and
        // 9 rows from y = 4 end at 12. A start at -3 with width 20 likewise ends at 16.
        std::string primitive; // empty: the buffer stays as it was
        // Plain colours must match exactly; blending at half strength may round differently, so
        // those cases allow 2 steps in a channel. Lines and polygons also set the edge flag.
        int tolerance;
        bool edges;
    } cases[] = {
        // clang-format off
        {"fill", "fillpixels", {5, 4, 12, 9, 0xC08040, 0}, nullptr, kWidth, 1, "#C08040", "rectangle 5,4 16,12", 0, false},
        {"fill clipped", "fillpixels", {-3, -2, 20, 10, 0xC08040, 0}, &band, kWidth, 1, "#C08040", "rectangle 0,0 16,7", 0, false},
        {"fill past the row", "fillpixels", {30, 20, 20, 5, 0x40C0FF, 0}, nullptr, kWidth, 1, "#40C0FF", "rectangle 30,20 39,24", 0, false},
        {"fill at the alpha byte's level", "fillpixels", {5, 4, 12, 9, 0x80C08040, 1}, nullptr, kWidth, 1, "rgba(192,128,64,0.5)", "rectangle 5,4 16,12", 2, false},
        {"fill ignores the alpha byte without flag 1", "fillpixels", {5, 4, 12, 9, 0x10C08040, 0}, nullptr, kWidth, 1, "#C08040", "rectangle 5,4 16,12", 0, false},
        {"fill without a row length", "fillpixels", {5, 4, 12, 9, 0xC08040, 0}, nullptr, 0, 0, "", "", 0, false},
        {"fill outside the clip", "fillpixels", {0, 0, 10, 10, 0xC08040, 0}, &corner, kWidth, 0, "", "", 0, false},
        {"pixel", "writepixel", {7, 8, 0xFFEE11, 0}, nullptr, kWidth, 1, "#FFEE11", "point 7,8", 0, false},
        {"line", "linepixels", {2, 3, 35, 20, 0x30FF30, 0}, nullptr, kWidth, 1, "#30FF30", "line 2,3 35,20", 0, true},
        {"steep line", "linepixels", {30, 1, 25, 28, 0x30FF30, 0}, nullptr, kWidth, 1, "#30FF30", "line 30,1 25,28", 0, true},
        {"line clipped", "linepixels", {-20, -10, 60, 45, 0x30FF30, 0}, &box, kWidth, 1, "#30FF30", "line -20,-10 60,45", 0, true},
        {"line outside the clip", "linepixels", {0, 29, 39, 29, 0x30FF30, 0}, &box, kWidth, 0, "", "", 0, false},
        {"polygon", "fillpolygonpixels", {Address(kQuad.data()), 4, 0xA0A0F0, 0}, nullptr, kWidth, 1, "#A0A0F0", "polygon 6,0 26,3 18,20 0,13", 0, true},
        {"star", "fillpolygonpixels", {Address(kStar.data()), 5, 0xF0A0A0, 0}, nullptr, kWidth, 1, "#F0A0A0", "polygon 14,0 19,25 0,8 28,8 8,25", 0, true},
        {"polygon at the alpha byte's level", "fillpolygonpixels", {Address(kQuad.data()), 4, 0x80A0A0F0, 1}, nullptr, kWidth, 1, "rgba(160,160,240,0.5)", "polygon 6,0 26,3 18,20 0,13", 2, true},
        // clang-format on
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> buffer(kWidth * kHeight, kBackground);
        // The arguments go in the order the commands share: the buffer, the case's own numbers,
        // then the format, the row length and the clip's address, with 0 for no clip.
        std::vector<double> numbers{Address(buffer.data())};
        numbers.insert(numbers.end(), c.numbers.begin(), c.numbers.end());
        numbers.insert(numbers.end(), {PIXFMT_ARGB32, double(c.rowLength), c.clip ? Address(c.clip) : 0});
        ASSERT_EQ(CallNumbers(c.command, numbers), 0);
        EXPECT_EQ(Number(1), c.result);
        // Smoothing is turned off, as the commands draw hard edges. Without a primitive the
        // picture stays plain background, which is what a refused drawing must leave in the
        // buffer.
        std::vector<std::string> draw{"-size", "40x30", std::string("xc:") + kBackgroundName, "+antialias"};
        if (!c.primitive.empty()) draw.insert(draw.end(), {"-fill", c.fill, "-draw", c.primitive});
        std::vector<uint32_t> theirs = Magick(folder, draw);
        ASSERT_EQ(theirs.size(), buffer.size());
        // ImageMagick draws the whole shape and the clip is applied here, by putting the
        // background back outside it. That keeps a clipped line on the same pixels as the
        // unclipped one.
        if (c.clip)
            for (int i = 0; i < kWidth * kHeight; i++)
                if (!Inside(*c.clip, i % kWidth, i / kWidth)) theirs[size_t(i)] = kBackground;
        std::string where;
        EXPECT_EQ(Differences(buffer, theirs, c.tolerance, c.edges, &where), 0) << where;
    }
}

TEST_F(RuntimeGraphicsTest, BlitsThroughMaskAlphaAndClipMatchImageMagick)
{
    if (!HaveTool(kMagick)) GTEST_SKIP() << "ImageMagick is missing";
    constexpr int sw = 20, sh = 16;
    std::vector<uint32_t> source(sw * sh);
    // A mask row has 4 bytes although 20 pixels would fit in 3, so code that works out the row
    // length from the width would read the wrong rows.
    std::vector<uint8_t> alpha(sw * sh), mask(4 * sh);
    for (int y = 0; y < sh; y++)
        for (int x = 0; x < sw; x++) {
            // Red grows with x, up to 19 * 12 = 228, and green with y, up to 15 * 15 = 225, so
            // each source pixel has its own colour and a copy shifted by one pixel is noticed.
            source[size_t(y * sw + x)] = 0xFF000000u | uint32_t(x * 12) << 16 | uint32_t(y * 15) << 8 | 0x90;
            alpha[size_t(y * sw + x)] = uint8_t((x * 13 + y * 7) % 256);
            // The leftmost pixel of a mask byte is its highest bit: x = 9 sets 0x40 in the row's
            // second byte. The pattern leaves holes on the diagonal and on every third
            // antidiagonal.
            if ((x + y) % 3 && x != y) mask[size_t(y * 4 + x / 8)] |= uint8_t(0x80 >> (x % 8));
        }
    // The first clip lies within the area copied to 8,6; the second ends before that area begins,
    // so the buffer must stay untouched.
    const vxPixelRect clip{12, 8, 9, 7}, away{0, 0, 5, 5};
    const struct Case {
        const char *name;
        int sx, sy, dx, dy, width, height;
        int planes; // 0 none, 1 alpha, 2 mask
        const vxPixelRect *clip;
        int tolerance;
    } cases[] = {
        {"copy", 2, 3, 10, 7, 15, 12, 0, nullptr, 0},
        {"copy over the left edge", 0, 0, -6, 14, 20, 16, 0, nullptr, 0},
        {"copy past the end of the rows", 3, 2, 30, 3, 17, 9, 0, nullptr, 0},
        {"through the mask", 1, 1, 5, 4, 18, 14, 2, nullptr, 0},
        {"blended by the alpha plane", 0, 0, 8, 6, 20, 16, 1, nullptr, 2},
        {"blended and clipped", 0, 0, 8, 6, 20, 16, 1, &clip, 2},
        {"masked and clipped", 0, 0, 8, 6, 20, 16, 2, &clip, 0},
        {"clipped away", 0, 0, 8, 6, 20, 16, 0, &away, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The source as ImageMagick composes it: the plane as its alpha channel.
        std::vector<uint32_t> layer(source);
        for (int i = 0; i < sw * sh; i++) {
            const int x = i % sw, y = i / sw;
            // A mask bit becomes an alpha of 0 or 255, so that one "over" composition serves as
            // the reference for plain, masked and blended copies alike.
            const uint32_t a = c.planes == 1   ? alpha[size_t(i)]
                               : c.planes == 2 ? ((mask[size_t(y * 4 + x / 8)] >> (7 - x % 8)) & 1) * 255u
                                               : 255u;
            layer[size_t(i)] = (source[size_t(i)] & 0xFFFFFF) | a << 24;
        }
        WriteBgra(folder.File("layer.bgra"), layer);
        // The crop cuts the source rectangle, "15x12+2+3" for the first case. The crop's offset
        // must then be dropped with +repage, or it would be added to the position given by the
        // geometry.
        const std::string crop = std::to_string(c.width) + "x" + std::to_string(c.height) + "+" +
                                 std::to_string(c.sx) + "+" + std::to_string(c.sy);
        char geometry[32];
        // The plus flag writes a sign in front of positive numbers as well, as the geometry needs:
        // -6 and 14 become "-6+14".
        std::snprintf(geometry, sizeof geometry, "%+d%+d", c.dx, c.dy);
        std::vector<uint32_t> theirs =
            Magick(folder, {"-size", "40x30", std::string("xc:") + kBackgroundName, "(", "-size", "20x16",
                            "-depth", "8", "bgra:" + folder.File("layer.bgra"), "-crop", crop, "+repage", ")",
                            "-geometry", geometry, "-compose", "over", "-composite"});
        ASSERT_EQ(theirs.size(), size_t(kWidth * kHeight));
        if (c.clip)
            for (int i = 0; i < kWidth * kHeight; i++)
                if (!Inside(*c.clip, i % kWidth, i / kWidth)) theirs[size_t(i)] = kBackground;

        std::vector<uint32_t> buffer(kWidth * kHeight, kBackground);
        // Row lengths are in pixels for the source, the destination and the alpha plane, but in
        // bytes for the mask. An address of 0 says that there is no such plane, and its row length
        // then does not matter.
        ASSERT_EQ(CallNumbers("bltpixels",
                              {Address(buffer.data()), Address(source.data()), PIXFMT_ARGB32, 4, double(c.sx),
                               double(c.sy), double(c.dx), double(c.dy), double(c.width), double(c.height),
                               sw, kWidth, c.planes == 1 ? Address(alpha.data()) : 0, sw,
                               c.planes == 2 ? Address(mask.data()) : 0, 4, c.clip ? Address(c.clip) : 0}),
                  0);
        std::string where;
        // Copies have no edges to round, so each pixel must be in its exact place; the tolerance
        // is for the blending alone.
        EXPECT_EQ(Differences(buffer, theirs, c.tolerance, false, &where), 0) << where;
    }
}

TEST_F(RuntimeGraphicsTest, ScalePixelsMatchesTheBitmapScalerAndRefusesRectanglesOutsideTheRows)
{
    // The rows are 16 pixels long and the picture 13 wide, so taking the width for the row length
    // would slant the result.
    constexpr int sw = 13, sh = 9, row = 16;
    std::vector<uint32_t> source(row * sh);
    // The product is cut to 32 bits, which gives neighbouring pixels unlike colours in all four
    // channels; a wrong sample then shows in the comparison.
    for (size_t i = 0; i < source.size(); i++)
        source[i] = uint32_t(i * 2654435761u);
    const struct Case {
        const char *name;
        int sx, sy, w, h, dx, dy, dw, dh, destinationRow;
        int flags;
        // 0 marks a refusal: a destination from 5 with width 10 ends at 15 in a row of 12, and a
        // source from 5 with width 12 ends at 17 in a row of 16.
        double result;
    } cases[] = {
        {"up, nearest", 0, 0, sw, sh, 0, 0, 31, 20, 32, 0, 1},
        {"up, smooth", 0, 0, sw, sh, 0, 0, 31, 20, 32, 1, 1},
        {"a part down, smooth, into a corner", 2, 1, 10, 8, 3, 2, 7, 5, 12, 1, 1},
        {"a part down, nearest", 3, 3, 9, 6, 1, 1, 4, 3, 6, 0, 1},
        {"past the destination row", 0, 0, sw, sh, 5, 0, 10, 4, 12, 0, 0},
        {"past the source row", 5, 0, 12, 4, 0, 0, 10, 4, 12, 0, 0},
        {"an empty destination", 0, 0, sw, sh, 0, 0, 0, 4, 12, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t fill = 0xDEADBEEF;
        // Room for the rows down to the rectangle's last one, all in a marker colour. The second
        // buffer starts as a copy, so the final comparison also catches writes beside the
        // rectangle.
        std::vector<uint32_t> ours(size_t(c.destinationRow) * std::max(1, c.dy + c.dh), fill);
        std::vector<uint32_t> theirs(ours);
        ASSERT_EQ(CallNumbers("scalepixels",
                              {Address(source.data()), Address(ours.data()), double(c.sx), double(c.sy),
                               double(c.w), double(c.h), row, double(c.dx), double(c.dy), double(c.dw),
                               double(c.dh), double(c.destinationRow), PIXFMT_ARGB32, double(c.flags)}),
                  0);
        EXPECT_EQ(Number(1), c.result);
        // After a refusal the scaler is not called, and the comparison below then demands that the
        // command left the marker colour everywhere.
        if (c.result) {
            ASSERT_NE(ScaleARGB(source.data(), c.sx, c.sy, c.w, c.h, theirs.data(), c.dx, c.dy, c.dw, c.dh,
                                row, c.destinationRow, PIXFMT_ARGB32, c.flags & 1),
                      nullptr);
        }
        EXPECT_EQ(ours, theirs);
    }
}

TEST_F(RuntimeGraphicsTest, BitmapsLockAndConvertThroughTheirHandles)
{
    constexpr int w = 9, h = 7;
    std::vector<uint32_t> argb(w * h);
    for (size_t i = 0; i < argb.size(); i++)
        argb[i] =
            0xFF000000u | uint32_t(i * 37 % 256) << 16 | uint32_t(i * 11 % 256) << 8 | uint32_t(i % 256);
    BitMap *bitmap = nullptr;
    ASSERT_EQ(NewBitMapFromARGB(argb.data(), -1, w, h, w, nullptr, 0, nullptr, &bitmap, nullptr, nullptr), 0);
    void *handle = GetBitMapHandle(bitmap);

    ASSERT_EQ(CallNumbers("lockbitmap", {Address(handle), 1}), 0);
    // In order: the lock, the pixels' address, the row length in pixels, the format, the bytes per
    // pixel, the width and the height.
    const std::vector<double> lock = Results(7);
    ASSERT_NE(lock[0], 0);
    EXPECT_EQ(lock[3], PIXFMT_ARGB32);
    EXPECT_EQ(lock[4], 4);
    EXPECT_EQ(lock[5], w);
    EXPECT_EQ(lock[6], h);
    // Rows are stepped by the length the lock reports, which need not be the width. The top byte
    // is masked off, as the bitmap was made without an alpha plane.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            EXPECT_EQ(Pointer<uint32_t>(lock[1])[y * int(lock[2]) + x] & 0xFFFFFF,
                      argb[size_t(y * w + x)] & 0xFFFFFF)
                << x << "," << y;
    ASSERT_EQ(CallNumbers("unlockbitmap", {lock[0]}), 0);

    ASSERT_EQ(CallNumbers("bitmapattr", {Address(handle), 0}), 0);
    EXPECT_EQ(Number(1), w);
    ASSERT_EQ(CallNumbers("bitmapattr", {Address(handle), 1}), 0);
    EXPECT_EQ(Number(1), h);

    // The whole bitmap, then a part given by the four tags; a part outside is refused.
    const struct {
        // A width and height of 0 ask for the whole bitmap. The last part runs from x = 6 to 11 in
        // a bitmap 9 wide, and is refused with a null pointer while the call still succeeds.
        int x, y, width, height;
        bool made;
    } parts[] = {{0, 0, 0, 0, true}, {2, 3, 5, 4, true}, {6, 0, 5, 2, false}};
    for (const auto &part : parts) {
        ASSERT_EQ(CallNumbers("bitmaptoargb", {Address(handle), 0, 0, double(part.x), double(part.y),
                                               double(part.width), double(part.height)}),
                  0);
        auto *pixels = Pointer<uint32_t>(Number(1));
        ASSERT_EQ(pixels != nullptr, part.made);
        if (!pixels) continue;
        const int pw = part.width ? part.width : w, ph = part.height ? part.height : h;
        // The copy is packed, with rows as long as the part is wide. For the part at 2,3 its first
        // pixel is the source's number 3 * 9 + 2 = 29.
        for (int y = 0; y < ph; y++)
            for (int x = 0; x < pw; x++)
                EXPECT_EQ(pixels[y * pw + x], argb[size_t((part.y + y) * w + part.x + x)]) << x << "," << y;
        // The pixels belong to the caller and go back through the service that matches the one
        // that made them.
        ASSERT_EQ(CallNumbers("freepixels", {Number(1)}), 0);
    }
    DisposeBitMap(bitmap);

    // Conversions keep the alpha byte where the format has one.
    const struct {
        uint32_t argb;
        int format;
        // In the 16-bit format red 0xFF gives 31 << 11, green 0x80 gives 32 << 5 and blue 0x40
        // gives 8, together 0xFC08. The 32-bit formats hold the same four bytes in another order.
        uint32_t pixel;
    } conversions[] = {{0x80FF8040, PIXFMT_RGB16, 0xFC08},
                       {0x80FF8040, PIXFMT_RGBA32, 0xFF804080},
                       {0x80FF8040, PIXFMT_BGRA32, 0x4080FF80},
                       {0x80FF8040, PIXFMT_ARGB32, 0x80FF8040}};
    for (const auto &c : conversions) {
        ASSERT_EQ(CallNumbers("argbtopixel", {double(c.argb), double(c.format)}), 0);
        EXPECT_EQ(uint32_t(Number(1)), c.pixel) << c.format;
        // The 16-bit format has dropped the alpha byte and the low bits of each colour, so the way
        // back is checked for the 4-byte formats alone.
        if (PixelFormatBytes(c.format) != 4) continue;
        ASSERT_EQ(CallNumbers("pixeltoargb", {double(c.pixel), double(c.format)}), 0);
        EXPECT_EQ(uint32_t(Number(1)), c.argb) << c.format;
    }

    // No display: neither an id nor a handle finds one.
    ASSERT_EQ(CallNumbers("getdisplayhandle", {1, 0}), 0);
    EXPECT_EQ(Number(1), 0);
    // The address is that of a live object which is no display, so the service has to answer 0 for
    // it too.
    ASSERT_EQ(CallNumbers("getdisplayhandle", {0, Address(&argb)}), 0);
    EXPECT_EQ(Number(1), 0);
}

TEST_F(RuntimeGraphicsTest, LockedAndConvertedBrushesEqualTheirPngAsNetpbmReadsIt)
{
    if (!HaveTool(kMagick) || !HaveTool("/usr/bin/pngtopam")) GTEST_SKIP() << "ImageMagick or netpbm missing";
    // The brush commands must be registered before loadbrush is looked up among the globals below.
    ASSERT_EQ(InitBrushLibrary(L), 0);
    const std::string png = folder.File("ramp.png");
    // Colour changes down the picture and alpha across it, from 0.15 at the left upwards, so
    // swapped axes or a wrong row length in either plane would show.
    ASSERT_EQ(playertest::RunProgram({kMagick, "-size", "23x11", "gradient:#ff2000-#0040ff", "-alpha", "set",
                                      "-channel", "A", "-fx", "0.15+0.85*i/w", "+channel", "PNG32:" + png})
                  .status,
              0);
    // The tool writes its picture to standard output, so a shell is needed for the redirection.
    ASSERT_EQ(playertest::RunProgram(
                  {"/bin/sh", "-c",
                   "/usr/bin/pngtopam -alphapam '" + png + "' > '" + folder.File("ramp.pam") + "'"})
                  .status,
              0);
    palettetest::Picture want;
    ASSERT_TRUE(palettetest::ReadPnm(folder.File("ramp.pam"), &want));

    lua_settop(L, 0);
    // RaiseCode is the function of the protected call and the command is its first argument,
    // followed by the brush number, the path and the options table: four arguments in all.
    VmPushCClosure(L, RaiseCode, 0);
    lua_pushstring(L, "loadbrush");
    lua_gettable(L, VM_GLOBALSINDEX);
    lua_pushnumber(L, 1);
    lua_pushstring(L, png.c_str());
    lua_newtable(L);
    lua_pushstring(L, "loadalpha");
    lua_pushnumber(L, 1);
    lua_settable(L, -3);
    ASSERT_EQ(lua_pcall(L, 4, 0, 0), 0);

    ASSERT_EQ(CallNumbers("lockbrush", {1, 1}), 0);
    // Three planes, each an address and a row length, stand between the lock and the format:
    // colours at index 1, alpha at 3 and mask at 5. The width and height come last.
    const std::vector<double> lock = Results(11);
    ASSERT_NE(lock[0], 0);
    ASSERT_NE(lock[3], 0) << "no alpha plane";
    EXPECT_EQ(lock[5], 0) << "a mask beside the alpha plane";
    EXPECT_EQ(lock[7], PIXFMT_ARGB32);
    EXPECT_EQ(lock[8], 4);
    // These stop the test on a mismatch, because the loops below take their bounds from the
    // reference picture and would read past a smaller brush.
    ASSERT_EQ(lock[9], want.width);
    ASSERT_EQ(lock[10], want.height);
    int wrong = 0;
    for (int y = 0; y < want.height; y++)
        for (int x = 0; x < want.width; x++) {
            const uint32_t rgb = Pointer<uint32_t>(lock[1])[y * int(lock[2]) + x] & 0xFFFFFF;
            const uint32_t a = Pointer<uint8_t>(lock[3])[y * int(lock[4]) + x];
            // Colour and alpha come from separate planes with row lengths of their own and are
            // joined into one ARGB word. Mismatches are counted, so a bad plane gives one failure
            // and not hundreds.
            wrong += (rgb | a << 24) != want.At(x, y);
        }
    EXPECT_EQ(wrong, 0);
    ASSERT_EQ(CallNumbers("unlockbrush", {lock[0]}), 0);

    ASSERT_EQ(CallNumbers("getbrushpixels", {1, 0}), 0);
    auto *pixels = Pointer<uint32_t>(Number(1));
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(Number(2), want.width);
    EXPECT_EQ(Number(3), want.height);
    EXPECT_EQ(Number(4), 0);
    // Unlike the lock, this service returns one packed array with the alpha in the top byte, so it
    // can be compared as a whole with no row length.
    EXPECT_EQ(std::vector<uint32_t>(pixels, pixels + want.width * want.height), want.pixels);
    ASSERT_EQ(CallNumbers("freepixels", {Number(1)}), 0);
    // The brush is freed while the VM is still open; the fixture closes it after the test.
    FreeAllBrushes(L);
}

TEST_F(RuntimeGraphicsTest, ScaledImageLoadsTakeTheWholeSizeOrRefuseIt)
{
    if (!HaveTool(kMagick)) GTEST_SKIP() << "ImageMagick is missing";
    const std::string png = folder.File("strip.png");
    // A strip of one colour keeps that colour at any scale, so the first pixel is enough to check
    // the channel order.
    ASSERT_EQ(playertest::RunProgram({kMagick, "-size", "700x1", "xc:#336699", "PNG24:" + png}).status, 0);
    const struct Case {
        const char *name;
        double factor;
        int keepArgb;
        // 700 * 100 gives 70000, more than 16 bits can hold. 700 * 0.0001 is 0.07, which still
        // makes a picture one pixel wide. The infinite factor comes from a product that overflows
        // a double.
        int width, height; // 0: refused
        uint32_t first;
    } cases[] = {
        {"as it is, RGBA words", 1, 0, 700, 1, 0x336699FF},
        {"wider than 65535", 100, 1, 70000, 100, 0x00336699},
        {"down to one pixel", 0.0001, 1, 1, 1, 0x00336699},
        {"past the picture limit", 1e6, 1, 0, 0, 0},
        {"an infinite factor", 1e308 * 10, 1, 0, 0, 0},
        {"a negative factor", -2, 1, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Call("loadimagefile", {png, c.factor, double(c.keepArgb), 0.0}), 0);
        void *image = Pointer<void>(Number(1));
        // A refused size is no error of the call: the code is 0 and the image is null, and there
        // is then nothing to free.
        ASSERT_EQ(image != nullptr, c.width != 0);
        if (!image) continue;
        EXPECT_EQ(Number(2), c.width);
        EXPECT_EQ(Number(3), c.height);
        const uint32_t *pixels = Pointer<uint32_t>(Number(5));
        // ARGB words are compared without their top byte. In RGBA words the alpha is the lowest
        // byte, so the whole word is compared and must end in FF for an opaque picture.
        EXPECT_EQ(pixels[0] & (c.keepArgb ? 0xFFFFFF : 0xFFFFFFFF), c.first);
        ASSERT_EQ(CallNumbers("freeimagefile", {Number(1)}), 0);
    }
}

} // namespace
} // namespace plugintest
