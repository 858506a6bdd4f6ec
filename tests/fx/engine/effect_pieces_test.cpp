// The shared piece routines on small bitmaps: step helpers, the layer-mode piece blit and its
// flags, clipped copies, composing over a background, alpha channels from masks, and the
// piece rule in both modes.
#include "fx/engine/effect_pieces.h"

#include "../piece_test_support.h"
#include "common/memory.h"
#include "objects/layer/layer_records.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

using namespace fxtest;

namespace
{

using Grid = std::vector<std::string>;

// Turns a mask into one string per row, top row first, so that a whole mask compares against a
// literal grid and a failed expectation prints its shape.
Grid MaskGrid(BitMap *mask)
{
    Grid grid;
    for (int y = 0; y < mask->height; y++) {
        std::string row;
        for (int x = 0; x < mask->width; x++)
            row += Bit(mask, x, y) ? '1' : '0';
        grid.push_back(row);
    }
    return grid;
}

// With `set` false nothing is written: the tests then count on NewMask handing out a mask with no
// bit set, which the all-zero grids below depend on.
BitMapPtr MakeMask(int width, int height, bool set)
{
    BitMapPtr mask(NewMask(nullptr, width, height, 1, nullptr, 0));
    if (set) FillMaskRect(mask.get(), 0, 0, width, height, MASKVISIBLE);
    return mask;
}

// 'S': the source pixel that the piece maps there; '.': the destination's own (black).
Grid ColourGrid(BitMap *destination, BitMap *source, int sx, int sy, int dx, int dy)
{
    Grid grid;
    for (int y = 0; y < destination->height; y++) {
        std::string row;
        for (int x = 0; x < destination->width; x++) {
            // Pixel gives the colour without its top byte: destinations are filled with 0xFF000000
            // and still compare equal to 0 here.
            const uint32_t pixel = Pixel(destination, x, y);
            // Undoes the move of the piece. With sx 0, dx 1 and dy 1, destination (2, 1) looks at
            // source (1, 0). Positions outside the piece are mapped the same way, so a copy that
            // ran too far would show up as an extra 'S'.
            const int px = x - dx + sx, py = y - dy + sy;
            const bool inSource = px >= 0 && py >= 0 && px < source->width && py < source->height;
            // The source is compared before black is, so the grid tells a copied pixel from an
            // untouched one just as long as the pattern has no black there. A '?' is a colour from
            // neither place.
            if (inSource && pixel == Pixel(source, px, py))
                row += 'S';
            else
                row += pixel == 0 ? '.' : '?';
        }
        grid.push_back(row);
    }
    return grid;
}

} // namespace

// The last three arguments divide the length for normal, fast and slow speed: 640 / 70 gives 9,
// 640 / 30 gives 21 and 640 / 200 gives 3. Another positive speed is the step itself, whatever the
// length. Results below 1, from a short or negative length or a speed of 0 or less, become 1, so
// an effect always advances.
TEST(EffectSteps, StepFromSpeed)
{
    struct Case {
        int speed, length, step;
    };
    const Case cases[] = {
        {EFFECT_NORMALSPEED, 640, 9},
        {EFFECT_FASTSPEED, 640, 21},
        {EFFECT_SLOWSPEED, 640, 3},
        {EFFECT_NORMALSPEED, 69, 1},
        {EFFECT_SLOWSPEED, 0, 1},
        {EFFECT_NORMALSPEED, -70, 1},
        {7, 640, 7},
        {0, 640, 1},
        {-4, 640, 1},
        {INT_MAX, 5, INT_MAX},
    };
    for (const Case &c : cases)
        EXPECT_EQ(EffectStepFromSpeed(c.speed, c.length, 70, 30, 200), c.step) << c.speed << " " << c.length;
}

// The counts follow the length divided by the step, rounded up, plus one more when lastIncluded is
// 0. For 631 and 9 that is 71 + 1 = 72; for 630 and 9 it is 70 + 1 = 71, or 70 with lastIncluded
// 1. No count is below 1. The INT_MAX rows need the rounding and the extra step to be done without
// integer overflow: the first stays at INT_MAX, the second gives 1 + 1.
TEST(EffectSteps, StepCount)
{
    struct Case {
        int length, step, lastIncluded, count;
    };
    const Case cases[] = {
        {631, 9, 0, 72},    {630, 9, 0, 71}, {630, 9, 1, 70},
        {1, 99, 0, 2},      {0, 9, 0, 1},    {-5, 9, 1, 1},
        {10, 5, 1, 2},      {11, 5, 1, 3},   {INT_MAX, 1, 0, INT_MAX},
        {7, INT_MAX, 0, 2},
    };
    for (const Case &c : cases)
        EXPECT_EQ(EffectStepCount(c.length, c.step, c.lastIncluded), c.count) << c.length << " " << c.step;
}

// Runs the same 2 x 2 blit under each flag and checks three results apart: the destination mask,
// the colour, and the coverage copy that the request carries.
TEST(BlitEffectPiece, MaskFlags)
{
    struct Case {
        const char *name;
        int flags;
        bool sourceMask; // columns 0 and 2 of the source set
        bool maskSet;    // the destination mask starts all visible
        int sx, dx;      // the piece is 2 x 2 from (sx, 0) to (dx, 1)
        Grid mask, colour, copy;
    };
    const Grid none = {"0000", "0000", "0000", "0000"};
    const Grid blank = {"....", "....", "....", "...."};
    // The source mask's bits under the piece are 1 and 0, and they land in columns 1 and 2.
    // Replacing turns a row 1111 into 1101, while merging leaves 1111. The coverage copy marks the
    // whole piece, 0110, even where the source bit is 0, and stays empty for a piece with neither
    // a source mask nor PIECE_VISIBLE. A negative source position drops the entire piece, unlike
    // CopyBitMapRectClipped, which shortens it.
    const Case cases[] = {
        {"a piece without coverage opens the mask",
         0,
         false,
         false,
         0,
         1,
         {"0000", "0110", "0110", "0000"},
         {"....", ".SS.", ".SS.", "...."},
         none},
        {"a source mask replaces the bits",
         0,
         true,
         true,
         0,
         1,
         {"1111", "1101", "1101", "1111"},
         {"....", ".SS.", ".SS.", "...."},
         {"0000", "0110", "0110", "0000"}},
        {"merging keeps the bits that are set",
         PIECE_MERGE,
         true,
         true,
         0,
         1,
         {"1111", "1111", "1111", "1111"},
         {"....", ".SS.", ".SS.", "...."},
         {"0000", "0110", "0110", "0000"}},
        {"through the mask copies colour only where it is set",
         PIECE_THROUGH,
         true,
         false,
         0,
         1,
         {"0000", "0100", "0100", "0000"},
         {"....", ".S..", ".S..", "...."},
         {"0000", "0110", "0110", "0000"}},
        {"fill clears the mask and leaves the colour",
         PIECE_FILL,
         false,
         true,
         0,
         1,
         {"1111", "1001", "1001", "1111"},
         blank,
         none},
        {"fill with visible opens the mask",
         PIECE_FILL | PIECE_VISIBLE,
         false,
         false,
         0,
         1,
         {"0000", "0110", "0110", "0000"},
         blank,
         {"0000", "0110", "0110", "0000"}},
        {"keeping the copies leaves the coverage copy",
         PIECE_KEEPCOPIES,
         true,
         false,
         0,
         1,
         {"0000", "0100", "0100", "0000"},
         {"....", ".SS.", ".SS.", "...."},
         none},
        {"a negative source position is skipped", 0, false, false, -1, 1, none, blank, none},
        {"a piece past the right edge is clipped",
         0,
         true,
         false,
         0,
         3,
         {"0000", "0001", "0001", "0000"},
         {"....", "...S", "...S", "...."},
         {"0000", "0001", "0001", "0000"}},
    };
    for (const Case &c : cases) {
        BitMapPtr source = MakePattern(4, 4);
        BitMapPtr sourceMask = MakeMask(4, 4, false);
        FillMaskRect(sourceMask.get(), 0, 0, 1, 4, MASKVISIBLE);
        FillMaskRect(sourceMask.get(), 2, 0, 1, 4, MASKVISIBLE);
        // Every case gets new bitmaps, since the blit changes the destination, its mask and the
        // copy, and leftovers would pass into the next grid.
        BitMapPtr destination = MakeFilled(4, 4, 0xFF000000);
        BitMapPtr mask = MakeMask(4, 4, c.maskSet);
        BitMapPtr copy = MakeMask(4, 4, false);
        EffectRequest request{};
        // The request borrows the copy; the BitMapPtr above still owns it and must outlive the
        // call.
        request.maskCopy = copy.get();
        // After the two positions come three sizes: the piece, the source's limits and the
        // destination's limits. All limits are 4 here, so the piece at dx 3 keeps one of its two
        // columns.
        BlitEffectPiece(source.get(), c.sx, 0, destination.get(), mask.get(), nullptr, c.dx, 1, 2, 2, 4, 4, 4,
                        4, c.sourceMask ? sourceMask.get() : nullptr, nullptr, &request, c.flags);
        EXPECT_EQ(MaskGrid(mask.get()), c.mask) << c.name;
        EXPECT_EQ(ColourGrid(destination.get(), source.get(), c.sx, 0, c.dx, 1), c.colour) << c.name;
        EXPECT_EQ(MaskGrid(copy.get()), c.copy) << c.name;
    }
}

// The alpha counterpart of the mask cases, with no destination mask. The coverage copy receives
// 255 for each pixel of the piece, not the source's level. In the table, merging looks the same as
// copying because 80, 160 and 240 are all nonzero; the separate blit at the end covers the 0.
TEST(BlitEffectPiece, AlphaFlags)
{
    struct Case {
        const char *name;
        int flags;
        std::vector<int> alpha, copy; // row 0 of the destination alpha and of the coverage copy
    };
    // The source alpha of row 0 is 0, 80, 160, 240; the piece is 3 x 1 from (1, 0) to (0, 0).
    const Case cases[] = {
        {"copying takes the source's levels", 0, {80, 160, 240, 7}, {255, 255, 255, 0}},
        {"merging keeps the destination where the source is 0",
         PIECE_MERGE,
         {80, 160, 240, 7},
         {255, 255, 255, 0}},
        {"fill clears", PIECE_FILL, {0, 0, 0, 7}, {0, 0, 0, 0}},
        {"fill with visible makes it opaque",
         PIECE_FILL | PIECE_VISIBLE,
         {255, 255, 255, 7},
         {255, 255, 255, 0}},
        {"keeping the copies", PIECE_KEEPCOPIES, {80, 160, 240, 7}, {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        BitMapPtr source = MakePattern(4, 1);
        BitMapPtr sourceAlpha(NewAlphaChannel(4, 1, 1, nullptr, 0));
        for (int x = 0; x < 4; x++)
            AlphaAt(sourceAlpha.get(), x, 0) = static_cast<uint8_t>(x * 80);
        BitMapPtr destination = MakeFilled(4, 1, 0xFF000000);
        BitMapPtr alpha(NewAlphaChannel(4, 1, 1, nullptr, 0));
        // 7 is a level that the source does not contain, so column 3, outside the three-pixel
        // piece, proves that it was left alone.
        FillAlphaRect(alpha.get(), 0, 0, 4, 1, 7);
        BitMapPtr copy(NewAlphaChannel(4, 1, 1, nullptr, 0));
        EffectRequest request{};
        request.alphaCopy = copy.get();
        BlitEffectPiece(source.get(), 1, 0, destination.get(), nullptr, alpha.get(), 0, 0, 3, 1, 4, 1, 4, 1,
                        nullptr, sourceAlpha.get(), &request, c.flags);
        std::vector<int> levels, copied;
        for (int x = 0; x < 4; x++) {
            levels.push_back(AlphaAt(alpha.get(), x, 0));
            copied.push_back(AlphaAt(copy.get(), x, 0));
        }
        EXPECT_EQ(levels, c.alpha) << c.name;
        EXPECT_EQ(copied, c.copy) << c.name;
    }
    // Merging: a 0 in the source keeps what the destination had.
    BitMapPtr source = MakePattern(2, 1);
    BitMapPtr sourceAlpha(NewAlphaChannel(2, 1, 1, nullptr, 0));
    // Pixel 0 is not written and keeps the new channel's 0, which is the level that merging has to
    // skip.
    AlphaAt(sourceAlpha.get(), 1, 0) = 90;
    BitMapPtr destination = MakeFilled(2, 1, 0xFF000000);
    BitMapPtr alpha(NewAlphaChannel(2, 1, 1, nullptr, 0));
    FillAlphaRect(alpha.get(), 0, 0, 2, 1, 7);
    // Passes no request at all: the blit must work without coverage copies to fill.
    BlitEffectPiece(source.get(), 0, 0, destination.get(), nullptr, alpha.get(), 0, 0, 2, 1, 2, 1, 2, 1,
                    nullptr, sourceAlpha.get(), nullptr, PIECE_MERGE);
    EXPECT_EQ(AlphaAt(alpha.get(), 0, 0), 7);
    EXPECT_EQ(AlphaAt(alpha.get(), 1, 0), 90);
}

// Cutting at the left or top moves both positions by the same amount and shrinks the size. From
// source x -1 with width 3, one column goes: source 0, destination 1, width 2. From -3 with width
// 2 the size would be -1, and nothing may be written.
TEST(CopyBitMapRectClipped, NegativePositionsShortenTheCopy)
{
    struct Case {
        const char *name;
        // The two clip widths are passed apart from the bitmaps, which are 5 x 5 in every case. A
        // clip of 3 or 4 therefore has to cut the copy before the bitmap's own edge does.
        int sx, sy, dx, dy, width, height, sourceWidth, destinationWidth;
        int esx, esy, edx, edy, ewidth, eheight; // the copy that results; width 0 for none
    };
    const Case cases[] = {
        {"inside", 1, 1, 0, 0, 2, 2, 5, 5, 1, 1, 0, 0, 2, 2},
        {"negative source x", -1, 0, 0, 0, 3, 2, 5, 5, 0, 0, 1, 0, 2, 2},
        {"negative destination y", 0, 0, 1, -2, 2, 4, 5, 5, 0, 2, 1, 0, 2, 2},
        {"cut to the source clip", 2, 0, 0, 0, 5, 1, 3, 5, 2, 0, 0, 0, 1, 1},
        {"cut to the destination clip", 0, 0, 3, 0, 5, 1, 5, 4, 0, 0, 3, 0, 1, 1},
        {"a negative size copies nothing", -3, 0, 0, 0, 2, 2, 5, 5, 0, 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        BitMapPtr source = MakePattern(5, 5);
        BitMapPtr got = MakeFilled(5, 5, 0xFF000000);
        BitMapPtr want = MakeFilled(5, 5, 0xFF000000);
        CopyBitMapRectClipped(source.get(), c.sx, c.sy, got.get(), c.dx, c.dy, c.width, c.height,
                              c.sourceWidth, 5, c.destinationWidth, 5);
        if (c.ewidth > 0)
            CopyBitMapRect(source.get(), c.esx, c.esy, want.get(), c.edx, c.edy, c.ewidth, c.eheight);
        // Both bitmaps started out black, so comparing them whole also catches pixels written
        // outside the expected rectangle.
        EXPECT_EQ(Pixels(got.get(), 0, 0, 5, 5), Pixels(want.get(), 0, 0, 5, 5)) << c.name;
    }
}

// The mask wins when both sources are given, its bits becoming 0 or 255. An alpha smaller than the
// channel asked for fills its own corner and leaves the rest at 0. With neither source the channel
// is opaque throughout.
TEST(EffectAlpha, FromMaskAlphaOrNothing)
{
    BitMapPtr mask = MakeMask(3, 2, false);
    FillMaskRect(mask.get(), 1, 0, 1, 2, MASKVISIBLE);
    BitMapPtr source(NewAlphaChannel(2, 1, 1, nullptr, 0));
    AlphaAt(source.get(), 0, 0) = 17;
    AlphaAt(source.get(), 1, 0) = 200;
    struct Case {
        const char *name;
        BitMap *mask, *alpha;
        std::vector<int> levels; // rows 0 and 1 of a 3 x 2 channel
    };
    const Case cases[] = {
        {"neither is opaque", nullptr, nullptr, {255, 255, 255, 255, 255, 255}},
        {"the mask's bits", mask.get(), source.get(), {0, 255, 0, 0, 255, 0}},
        {"a clipped copy of the alpha", nullptr, source.get(), {17, 200, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        // The caller owns the returned channel; the BitMapPtr frees it at the end of each pass.
        BitMapPtr made(MakeEffectAlpha(c.mask, c.alpha, 3, 2));
        ASSERT_TRUE(made) << c.name;
        std::vector<int> levels;
        for (int y = 0; y < 2; y++)
            for (int x = 0; x < 3; x++)
                levels.push_back(AlphaAt(made.get(), x, y));
        EXPECT_EQ(levels, c.levels) << c.name;
    }
}

// The mask shows column 0 of the picture. In the masked pass, column 1 of the piece must then come
// from the background at the same picture position, (1, 1 + y), not at the destination's position.
TEST(ComposeEffectPiece, MaskedPictureOverTheBackground)
{
    DisplayScope display;
    BitMapPtr background = MakePattern(4, 4, 1);
    BitMapPtr picture = MakePattern(4, 4, 2);
    BitMapPtr mask = MakeMask(4, 4, false);
    FillMaskRect(mask.get(), 0, 0, 1, 4, MASKVISIBLE);
    // The work bitmap is 2 x 2, the size of the piece and not of the picture, and that has to be
    // enough. Both passes share it, so the second may find the first one's pixels in it.
    BitMapPtr work = MakeFilled(2, 2, 0xFF000000);
    for (bool masked : {false, true}) {
        BitMapPtr destination = MakeFilled(6, 6, 0xFF000000);
        EffectRequest request{};
        request.x = 1;
        request.y = 1;
        // A new log for each pass, in place before the call, so it holds the single piece of that
        // pass. The destination (2, 3) less the request's (1, 1) gives the logged (1, 2).
        PieceLog log;
        ComposeEffectPiece(picture.get(), 0, 1, destination.get(), 2, 3, 2, 2, 4, 4, 6, 6, SAFEBLT_NOSPRITES,
                           16, background.get(), masked ? mask.get() : nullptr, work.get(), nullptr,
                           &request);
        // The piece is reported where it lies in the effect area.
        EXPECT_EQ(log.pieces, (std::vector<Piece>{{0, 1, 2, 2, 2, 16}}));
        for (int y = 0; y < 2; y++) {
            EXPECT_EQ(Pixel(destination.get(), 2, 3 + y), Pixel(picture.get(), 0, 1 + y)) << masked;
            EXPECT_EQ(Pixel(destination.get(), 3, 3 + y),
                      Pixel(masked ? background.get() : picture.get(), 1, 1 + y))
                << masked;
        }
        // The pixel just left of the piece must still be black.
        EXPECT_EQ(Pixel(destination.get(), 1, 3), 0u);
    }
}

// Covers two small helpers in turn: the zeroed state block hung on a request, and the reveal that
// clears a layer's hidden and deferred marks.
TEST(EffectPieces, StateBlockAndReveal)
{
    EffectRequest request{};
    ASSERT_EQ(AllocEffectState(&request, 64), 0);
    auto *bytes = static_cast<unsigned char *>(request.rendererState);
    for (int i = 0; i < 64; i++)
        ASSERT_EQ(bytes[i], 0);
    // Dirties the first block, so a second set-up that handed it back without clearing it would
    // fail below.
    bytes[0] = 9;
    // A second set-up gets a fresh block, the old one freed (the sanitizer sees a leak).
    ASSERT_EQ(AllocEffectState(&request, 8), 0);
    // Read through the request again: `bytes` points to the block that the second set-up has
    // freed.
    EXPECT_EQ(static_cast<unsigned char *>(request.rendererState)[0], 0);
    MemFree(request.rendererState);

    vxLayer layer{};
    layer.hidden = 1;
    layer.deferred = 1;
    // The request has no layer yet, and revealing must accept that.
    RevealEffectLayer(&request);
    request.layer = &layer;
    RevealEffectLayer(&request);
    EXPECT_EQ(layer.hidden, 0);
    EXPECT_EQ(layer.deferred, 0);
}

// The piece rule in layer mode: into the layer's working images, flags from the request.
TEST(DrawEffectPiece, LayerModeFlagsAndCoverage)
{
    struct Case {
        const char *name;
        int reverse, silent, layerHasEffects, bufferedSteps;
        int flags;
        Grid mask;
        bool copied;
    };
    // `reverse` turns the copy into a PIECE_FILL that clears the mask. Any one of `silent`,
    // `layerHasEffects` and `bufferedSteps` adds PIECE_NOSHOW; with all four at 0 the flags are 0.
    const Case cases[] = {
        {"showing copies and opens", 0, 1, 0, 0, PIECE_NOSHOW, {"000", "011", "000"}, true},
        {"hiding clears", 1, 1, 0, 0, PIECE_FILL | PIECE_NOSHOW, {"111", "100", "111"}, false},
        {"a decorated layer defers", 0, 0, 1, 0, PIECE_NOSHOW, {"000", "011", "000"}, true},
        {"buffered steps defer", 0, 0, 0, 1, PIECE_NOSHOW, {"000", "011", "000"}, true},
        {"plain showing", 0, 0, 0, 0, 0, {"000", "011", "000"}, true},
    };
    for (const Case &c : cases) {
        BitMapPtr picture = MakePattern(3, 3);
        BitMapPtr working = MakeFilled(3, 3, 0xFF000000);
        // The mask starts in the state opposite to the result, closed for showing and open for
        // hiding, so the piece's change is visible in both directions.
        BitMapPtr mask = MakeMask(3, 3, c.reverse != 0);
        // The layer, its content and the request hold plain pointers to one another and to the
        // bitmaps, all of which live to the end of the pass.
        LayerContent content{};
        content.drawnBitMap = working.get();
        content.drawnMask = mask.get();
        content.width = content.height = 3;
        vxLayer layer{};
        layer.display = &content;
        EffectRequest request{};
        request.layer = &layer;
        request.layerMode = 1;
        request.newBitMap = picture.get();
        request.width = request.height = 3;
        request.reverse = c.reverse;
        request.silent = c.silent;
        request.layerHasEffects = c.layerHasEffects;
        request.bufferedSteps = c.bufferedSteps;
        PieceLog log;
        // Asks for 5 columns from x 1 in a picture 3 wide. The mask changes in columns 1 and 2,
        // yet the log reports the width of 5 as it was asked for.
        DrawEffectPiece(&request, 1, 1, 5, 1);
        EXPECT_EQ(log.pieces, (std::vector<Piece>{{0, 1, 1, 5, 1, c.flags}})) << c.name;
        EXPECT_EQ(MaskGrid(mask.get()), c.mask) << c.name;
        // (2, 1) lies inside the piece: showing copies the picture there, hiding leaves the black
        // of the working image.
        EXPECT_EQ(Pixel(working.get(), 2, 1) == Pixel(picture.get(), 2, 1), c.copied) << c.name;
        EXPECT_EQ(Pixel(working.get(), 0, 1), 0u) << c.name;
    }
}

// Outside layer mode the piece lands at the area's position, cut to the picture.
TEST(DrawEffectPiece, DirectPiecesStayInThePicture)
{
    DisplayScope display;
    BitMapPtr picture = MakePattern(4, 3);
    struct Case {
        const char *name;
        int sx, sy, width, height;
        int changed; // pixels of the target that change
    };
    // A piece that starts before the picture is dropped whole, not shortened. The INT_MAX sizes
    // need the cut to avoid overflow: at sx 3, start plus width no longer fits an int, and one
    // pixel must still be drawn. The huge piece changes 4 * 3 = 12 pixels.
    const Case cases[] = {
        {"inside", 1, 1, 2, 2, 4},
        {"past the right edge", 3, 0, INT_MAX, 1, 1},
        {"below the picture", 0, 3, 4, 4, 0},
        {"before the picture", -1, 0, 3, 3, 0},
        {"a huge piece", 0, 0, INT_MAX, INT_MAX, 12},
    };
    for (const Case &c : cases) {
        BitMapPtr target = MakeFilled(9, 9, 0xFF000000);
        // The area at (5, 6) puts the 4 x 3 picture in columns 5 to 8 and rows 6 to 8, flush with
        // the corner of the 9 x 9 target.
        EffectRequest request = DirectRequest(0, picture.get(), target.get(), 5, 6);
        DrawEffectPiece(&request, c.sx, c.sy, c.width, c.height);
        int changed = 0;
        for (int y = 0; y < 9; y++)
            for (int x = 0; x < 9; x++) {
                // Black counts as unchanged, so the count holds as long as the pattern has no
                // black pixel.
                if (Pixel(target.get(), x, y) == 0) continue;
                changed++;
                EXPECT_EQ(Pixel(target.get(), x, y), Pixel(picture.get(), x - 5, y - 6)) << c.name;
            }
        EXPECT_EQ(changed, c.changed) << c.name;
    }
}

TEST(FillEffectRect, DirectFillIsClippedToTheTarget)
{
    DisplayScope display;
    BitMapPtr picture = MakePattern(4, 4);
    BitMapPtr target = MakeFilled(6, 6, 0xFF000000);
    EffectRequest request = DirectRequest(0, picture.get(), target.get(), 2, 3);
    // Area position plus piece position starts the fill at (2 + 1, 3 + 1) = (3, 4). The 6 x 6
    // target leaves columns 3 to 5 and rows 4 and 5, hence the 3 * 2 pixels below. The picture
    // would reach down to row 6, so the bottom cut comes from the target.
    FillEffectRect(&request, 1, 1, 10, 10, 0xFF00FF00, 0);
    int filled = 0;
    for (int y = 0; y < 6; y++)
        for (int x = 0; x < 6; x++)
            if (Pixel(target.get(), x, y) == 0x00FF00u) {
                filled++;
                EXPECT_GE(x, 3);
                EXPECT_GE(y, 4);
            }
    EXPECT_EQ(filled, 3 * 2);
}
