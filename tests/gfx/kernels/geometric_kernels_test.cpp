/*
 * Checks the swirl, ripple, pixelate, dissolve and roll kernels against results worked out by
 * hand, and the swirl, ripple and pixelate operations on whole bitmaps. The kernel tests fill a
 * job structure with raw pointers into local buffers, run the setup function where a table is
 * needed, call the kernel and then read the destination and the job's result fields. Jobs and
 * buffers are often reused within a test, so a later expectation can depend on what an earlier
 * call left behind. The bitmap tests start from pixels of distinct colours, so that each result
 * can be traced to its source.
 */
#include "gfx/gfx_test_support.h"
#include "gfx/kernels/geometric_bitmap.h"
#include "gfx/kernels/geometric_kernels.h"
#include "gfx/kernels/pixel_kernels.h"

#include <cmath>
#include <vector>

namespace
{

// Every pixel a different colour, so that a moved pixel tells where it came from.
std::vector<uint32_t> Numbered(int w, int h)
{
    std::vector<uint32_t> p(size_t(w) * h);
    // Only the low 24 bits tell pixels apart, since the top byte is forced to 0xFF. The step
    // 0x010203 is odd, so these bits wrap without repeating for the first 2^24 pixels.
    for (size_t i = 0; i < p.size(); i++)
        p[i] = 0xFF000000u | uint32_t(i * 0x010203u + 0x100);
    return p;
}

// Returns the pixels row by row without row padding, so (x, y) is at y * w + x whatever the
// bitmap's own row length.
std::vector<uint32_t> ReadAll(BitMap *b, int w, int h)
{
    std::vector<uint32_t> out;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            out.push_back(RawPixel(b, x, y));
    return out;
}

// Storage only: the entries are 0 until SwirlSetup fills them. Jobs keep raw pointers into the
// vectors, so a Tables object has to outlive its job.
struct Tables {
    std::vector<double> sin, cos;
    Tables() : sin(TRIG_TABLE_SIZE), cos(TRIG_TABLE_SIZE) {}
};

} // namespace

TEST(IntSqrt, Values)
{
    // The root is rounded down: 46340 squared is 2147395600, so one less gives 46339, while the
    // largest int32_t still gives 46340. Negative input gives -1.
    struct Case {
        int32_t n, r;
    } cases[] = {{0, 0},
                 {1, 1},
                 {3, 1},
                 {4, 2},
                 {15, 3},
                 {16, 4},
                 {2147483647, 46340},
                 {2147395600, 46340},
                 {2147395599, 46339},
                 {-4, -1},
                 {INT32_MIN, -1}};
    for (const Case &c : cases)
        EXPECT_EQ(IntSqrt(c.n), c.r) << c.n;
}

TEST(SwirlSetup, TablesAccumulateTheAngle)
{
    Tables t;
    SwirlJob job{};
    job.sinTable = t.sin.data(), job.cosTable = t.cos.data();
    SwirlSetup(&job);
    EXPECT_EQ(t.sin[0], 0.0);
    EXPECT_EQ(t.cos[0], 1.0);
    // Entries are 0.001 radians apart, so 1571 is the one nearest to pi / 2.
    EXPECT_NEAR(t.sin[1571], 1.0, 1e-6);
    // The angle is summed step by step because the comparison below is exact: 3000 rounded
    // additions need not give the same double as 3000 * 0.001.
    double angle = 0;
    for (int k = 0; k < 3000; k++)
        angle += 0.001;
    EXPECT_EQ(t.sin[3000], std::sin(angle));
}

TEST(SwirlBitMap, AnglesClampAndOutsideTheEllipseStays)
{
    const int w = 16, h = 8;
    // The swirl works in place, so each run starts from a fresh bitmap.
    auto run = [&](int angle) {
        BitMapPtr b = MakeBitMap(w, h, Numbered(w, h));
        EXPECT_EQ(SwirlBitMap(b.get(), nullptr, nullptr, w, h, angle), 0);
        return ReadAll(b.get(), w, h);
    };
    BitMapPtr plain = MakeBitMap(w, h, Numbered(w, h));
    auto original = ReadAll(plain.get(), w, h);
    auto swirled = run(359);
    EXPECT_NE(swirled, original);
    // Angles are clamped to -359 .. 359 and not wrapped: 400 acts as 359, not as 40.
    EXPECT_EQ(run(400), swirled);
    EXPECT_EQ(run(-500), run(-359));
    EXPECT_EQ(run(0), original);
    // Outside the ellipse inscribed in the image (x scaled by 1, y by w / h = 2) nothing moves.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            double dx = x - w / 2.0, dy = (y - h / 2.0) * 2;
            // 64 is the square of the radius w / 2 = 8. The corner (0, 0) gives dx = -8 and dy =
            // -8, so 128, and has to stay.
            if (dx * dx + dy * dy >= 64) {
                EXPECT_EQ(swirled[size_t(y) * w + x], original[size_t(y) * w + x]);
            }
        }
}

TEST(SwirlBitMap, MaskAndAlphaFollowThePixels)
{
    const int w = 12, h = 12;
    BitMapPtr b = MakeBitMap(w, h, Numbered(w, h));
    BitMapPtr mask(NewMask(b.get(), w, h, 1, nullptr, 0));
    BitMapPtr alpha(NewAlphaChannel(w, h, 1, nullptr, 0));
    auto original = ReadAll(b.get(), w, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // Mask and alpha both encode the position they were written at. The largest alpha is
            // 11 * 16 + 11 = 187, so it fits a byte, and no two pixels share a value.
            if ((x + y) % 3) SetMaskBit(PlaneBytes(mask.get()) + y * PlaneBpr(mask.get()), x);
            AlphaAt(alpha.get(), x, y) = static_cast<uint8_t>(x * 16 + y);
        }
    ASSERT_EQ(SwirlBitMap(b.get(), mask.get(), alpha.get(), w, h, 200), 0);
    int moved = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint32_t v = RawPixel(b.get(), x, y);
            // The colours are distinct, so looking one up in the original gives the point it was
            // read from: index 27 means (3, 2). A colour that is not found would mean that the
            // swirl had mixed pixels.
            size_t from = size_t(std::find(original.begin(), original.end(), v) - original.begin());
            ASSERT_LT(from, original.size());
            int sx = int(from % w), sy = int(from / w);
            moved += sx != x || sy != y;
            // Mask bit and alpha have to come from the same source point as the colour.
            EXPECT_EQ(Bit(mask.get(), x, y), (sx + sy) % 3 != 0);
            EXPECT_EQ(AlphaAt(alpha.get(), x, y), sx * 16 + sy);
        }
    // Without real movement the checks above would hold for an untouched picture too.
    EXPECT_GT(moved, 20);
}

// 4 x 4 at 90 degrees: centre (2, 2), R = 2. Pixel (1, 1) has d = IntSqrt(2) = 1, so
// theta = (pi / 2) x 0.25 = 0.3927 (table entry 392: sin 0.38203, cos 0.92415) and reads
// (2 - 0.54212, 2 - 1.30618), that is (1, 0); the other cases likewise.
TEST(SwirlPixels, HandComputedSourcePoints)
{
    Tables t;
    std::vector<uint32_t> src(16), dst(16, 0);
    // Each source pixel holds its own index, so a destination value reads directly as sy * 4 + sx.
    for (uint32_t i = 0; i < 16; i++)
        src[i] = i;
    SwirlJob job{};
    job.sinTable = t.sin.data(), job.cosTable = t.cos.data();
    SwirlSetup(&job);
    job.source = src.data(), job.destination = dst.data(), job.sourceRowLength = job.destinationRowLength = 4;
    job.pixelFormat = PIXFMT_ARGB32, job.width = job.height = 4;
    SwirlPixels32(&job, 90);
    struct Case {
        int x, y, sx, sy;
    } cases[] = {{1, 1, 1, 0}, {2, 1, 2, 1}, {1, 2, 1, 1}, {2, 2, 2, 2},
                 {0, 2, 0, 2}, {3, 3, 2, 3}, {0, 0, 0, 0}};
    // Pixel (3, 3) also has d = 1 and reads (2 + 0.54212, 2 + 1.30618), that is (2, 3). Pixels (0,
    // 2) and (0, 0) have d = 2, which is not below R, and keep their place.
    for (const Case &c : cases)
        EXPECT_EQ(dst[size_t(c.y) * 4 + size_t(c.x)], uint32_t(c.sy * 4 + c.sx)) << c.x << "," << c.y;
}

TEST(SwirlPixels, SecondImageBlendAndAlphaTransition)
{
    Tables t;
    std::vector<uint32_t> first(4, 0x00FFFFFF), second(4, 0), out(4, 0x12345678);
    SwirlJob job{};
    job.sinTable = t.sin.data(), job.cosTable = t.cos.data();
    SwirlSetup(&job);
    job.source = first.data(), job.second = second.data(), job.destination = out.data();
    job.sourceRowLength = job.secondRowLength = job.destinationRowLength = 2;
    job.pixelFormat = PIXFMT_ARGB32, job.width = job.height = 2;
    SwirlPixels32(&job, 720); // no turn, c = 255
    // The first image weighs 255 / 256 at most: 255 * 255 / 256 is 254, or 0xFE. The top byte is 0
    // in both images and stays 0.
    EXPECT_EQ(out[0], 0x00FEFEFEu);
    SwirlPixels32(&job, 0); // c = 0: the second image
    EXPECT_EQ(out[3], 0u);

    std::vector<uint8_t> alphaIn = {200, 0, 100, 50}, alphaOut(4, 9);
    std::vector<uint32_t> dest(4, 7);
    // With no second image and an alpha source given, the frame fades the alpha instead of
    // blending colours.
    job.second = nullptr, job.destination = dest.data();
    job.alphaSource = alphaIn.data(), job.alphaSourceBytesPerRow = 2;
    job.alphaDestination = alphaOut.data(), job.alphaDestinationBytesPerRow = 2;
    SwirlPixels32(&job, 720);
    EXPECT_EQ(alphaOut, (std::vector<uint8_t>{200, 0, 100, 50}));
    // Where the source alpha is 0 the pixel is not written, so the 7 stays, though its alpha byte
    // does change from 9 to 0.
    EXPECT_EQ(dest, (std::vector<uint32_t>{0x00FFFFFF, 7, 0x00FFFFFF, 0x00FFFFFF}));
    job.fadeDirection = 1;
    SwirlPixels32(&job, 360); // c = 127: alpha x 128 / 255
    // With fadeDirection set the weight is 255 - 127 = 128, which makes 25600 / 255 = 100.
    EXPECT_EQ(alphaOut[0], 200 * 128 / 255);
}

TEST(RippleDisplace, HandComputedPixel)
{
    // Centre (0, 0), wave length 4, amplitude 1, radius 10: pixel (1, 0) has g = 1,
    // b = pi / 2, sin table[1570] = 0.99999968, k = 0.99999968 x 0.9 x 4 = 3.5999988, so the
    // source is (int)(3.5999988 x 1 + 1) = 4.
    const int w = 8, h = 2;
    std::vector<int32_t> distances(size_t(w) * h);
    std::vector<double> sines(TRIG_TABLE_SIZE);
    RippleJob job{};
    job.width = w, job.height = h, job.distanceTable = distances.data(), job.sinTable = sines.data();
    job.waveLength = 4, job.amplitude = 1, job.maximumRadius = 10;
    RippleSetup(&job);
    EXPECT_EQ(distances[1], 1);
    // Row 1, column 3 lies at (3, 1) from the centre: 9 + 1 = 10, whose root is rounded down.
    EXPECT_EQ(distances[size_t(w) + 3], 3); // IntSqrt(10)
    // The cursor is the pixel's index in the distance table, 1 for (1, 0). Each call moves it on
    // by one, so it is set back before the second call.
    job.distanceCursor = 1;
    RippleDisplace(-1, 1, 0, &job);
    EXPECT_EQ(job.displacedX, 4);
    EXPECT_EQ(job.displacedY, 0);
    EXPECT_EQ(job.distanceCursor, 2);
    // Far displacements are clamped into the image.
    job.amplitude = 100, job.distanceCursor = 1;
    RippleDisplace(-1, 1, 0, &job);
    // An amplitude of 100 throws the point to about x = 360, which is cut to the last column, 7.
    EXPECT_EQ(job.displacedX, w - 1);
}

TEST(RipplePixels, TransitionStepsSetTheAmplitude)
{
    const int w = 4, h = 4;
    std::vector<int32_t> distances(size_t(w) * h);
    std::vector<double> sines(TRIG_TABLE_SIZE);
    std::vector<uint32_t> src = Numbered(w, h), dst(size_t(w) * h);
    RippleJob job{};
    job.source = src.data(), job.destination = dst.data(), job.sourceRowLength = job.destinationRowLength = w;
    job.width = w, job.height = h, job.distanceTable = distances.data(), job.sinTable = sines.data();
    job.waveLength = 3, job.amplitudeStep = 0.5, job.halfPeriod = 4, job.centreX = 2, job.centreY = 2;
    job.maximumRadius = 2, job.pixelFormat = PIXFMT_ARGB32;
    RippleSetup(&job);
    // Up to halfPeriod the amplitude grows with the step: 3 * 0.5 = 1.5.
    RipplePixels32(&job, 3);
    EXPECT_EQ(job.amplitude, 1.5);
    // Past halfPeriod it falls again, here (2 * 4 - 6) * 0.5 = 1.0, and reaches 0 at step 8.
    RipplePixels32(&job, 6);
    EXPECT_EQ(job.amplitude, 1.0);
    RipplePixels32(&job, 8);
    EXPECT_EQ(job.amplitude, 0.0);
    EXPECT_EQ(dst, src); // no amplitude, no movement
}

TEST(WaterRippleBitMap, NoAmplitudeChangesNothingAndBadValuesAreTamed)
{
    const int w = 9, h = 7;
    BitMapPtr b = MakeBitMap(w, h, Numbered(w, h));
    auto original = ReadAll(b.get(), w, h);
    EXPECT_EQ(WaterRippleBitMap(b.get(), nullptr, nullptr, w, h, 5, 0, 0, 0.5, 0.5), 0);
    EXPECT_EQ(ReadAll(b.get(), w, h), original);
    // Extreme arguments have to return 0 like ordinary ones; what they draw is left open.
    EXPECT_EQ(WaterRippleBitMap(b.get(), nullptr, nullptr, w, h, 0, 0.3, 1e300, -3, 7), 0);
    EXPECT_EQ(WaterRippleBitMap(b.get(), nullptr, nullptr, w, h, 4, 0.5, 1, 0.5, 0.5), 0);
    EXPECT_NE(ReadAll(b.get(), w, h), original);
    // A size larger than the bitmap is accepted as well and reports success.
    EXPECT_EQ(WaterRippleBitMap(b.get(), nullptr, nullptr, w + 50, h + 50, 4, 0.5, 1, 0.5, 0.5), 0);
}

TEST(PixelateBitMap, BlockSizes)
{
    const int w = 100, h = 50;
    BitMapPtr b = MakeBitMap(w, h, Numbered(w, h));
    auto original = ReadAll(b.get(), w, h);
    EXPECT_EQ(PixelateBitMap(b.get(), nullptr, nullptr, w, h, 1), 0);
    EXPECT_EQ(ReadAll(b.get(), w, h), original);
    EXPECT_EQ(PixelateBitMap(b.get(), nullptr, nullptr, w, h, 300), 0);
    auto out = ReadAll(b.get(), w, h);
    // The block size 300 comes out as 50 in a picture of 100 x 50. That makes two blocks side by
    // side, each in the colour of its top left pixel, at index 0 and 50.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            ASSERT_EQ(out[size_t(y) * w + x], original[x < 50 ? 0 : 50]) << x << "," << y;
}

TEST(PixelateBitMap, MaskedBlockBecomesTransparent)
{
    const int w = 4, h = 2;
    BitMapPtr b = MakeBitMap(w, h, Numbered(w, h));
    auto original = ReadAll(b.get(), w, h);
    BitMapPtr mask(NewMask(b.get(), w, h, 1, nullptr, 0));
    uint8_t *bits = PlaneBytes(mask.get());
    bits[0] = 0x30;                    // (2, 0) and (3, 0) set: the second block's top-left is visible
    bits[PlaneBpr(mask.get())] = 0xC0; // (0, 1) and (1, 1)
    // The top left pixel decides for its whole block. Block one has bit (0, 0) clear, so the set
    // bits (0, 1) and (1, 1) are cleared; block two has (2, 0) set, so the clear bits (2, 1) and
    // (3, 1) become set.
    ASSERT_EQ(PixelateBitMap(b.get(), mask.get(), nullptr, w, h, 2), 0);
    for (int y = 0; y < h; y++) {
        EXPECT_FALSE(Bit(mask.get(), 0, y));
        EXPECT_FALSE(Bit(mask.get(), 1, y));
        EXPECT_TRUE(Bit(mask.get(), 2, y));
        EXPECT_TRUE(Bit(mask.get(), 3, y));
        EXPECT_EQ(RawPixel(b.get(), 1, y), original[size_t(y) * w + 1]); // invisible: colour kept
        EXPECT_EQ(RawPixel(b.get(), 3, y), original[2]);
    }
}

TEST(PixelatePixels, AlphaAndSixteenBit)
{
    std::vector<uint16_t> src = {1, 2, 3, 4, 5, 6}, dst(6, 0);
    std::vector<uint8_t> srcAlpha = {0, 1, 90, 3, 4, 5}, dstAlpha(6, 7);
    PixelateJob job{};
    job.source = src.data(), job.destination = dst.data(), job.sourceAlpha = srcAlpha.data();
    job.destinationAlpha = dstAlpha.data(), job.sourceRowLength = job.destinationRowLength = 3;
    job.sourceAlphaBytesPerRow = job.destinationAlphaBytesPerRow = 3;
    // Three columns in blocks of 2 leave a block one pixel wide at the right, which still has to
    // be drawn.
    job.width = 3, job.height = 2, job.blockSize = 2;
    PixelatePixels16(&job);
    // The left block starts at alpha 0, so its pixels are not written and its alpha becomes 0,
    // whatever the other alphas in it. The right block spreads colour 3 and alpha 90 downwards.
    EXPECT_EQ(dst, (std::vector<uint16_t>{0, 0, 3, 0, 0, 3}));
    EXPECT_EQ(dstAlpha, (std::vector<uint8_t>{0, 0, 90, 0, 0, 90}));
}

TEST(DissolvePixels, ThresholdsInvertAndSourcePlanes)
{
    std::vector<uint8_t> noise = {0, 100, 200, 255};
    std::vector<uint8_t> src = {10, 20, 30, 40}, dst(4, 9);
    // The value after the noise pointer is 1 for a plane of bytes, as here, and 0 for a plane of
    // bits, as in the mask job below.
    DissolveJob job{src.data(), dst.data(), 4, 1, 4, 4, noise.data(), 1, 0};
    // Level 0 hides even the pixel with noise 0, since a pixel shows only where its noise is below
    // the level. Inverted, the same level hides nothing.
    DissolvePixels(&job, 0);
    EXPECT_EQ(dst, (std::vector<uint8_t>{0, 0, 0, 0}));
    job.invert = 1;
    DissolvePixels(&job, 0);
    EXPECT_EQ(dst, src);
    DissolvePixels(&job, 150); // invert: hidden where noise < 150
    EXPECT_EQ(dst, (std::vector<uint8_t>{0, 0, 30, 40}));

    uint8_t maskSrc[2] = {0xB0, 0}, maskDst[2] = {0x0F, 0};
    DissolveJob m{maskSrc, maskDst, 4, 1, 2, 2, noise.data(), 0, 0};
    DissolvePixels(&m, 150); // hidden where noise >= 150; source bit 1 is clear
    // Noise 0 and 100 are below 150, so bits 0 and 1 take the source's 1 and 0, and bits 2 and 3
    // are cleared: 1000. The low four bits lie beyond the width of 4 and keep their 0xF.
    EXPECT_EQ(maskDst[0], 0x8F);
    // Without a source plane the visible bits are set: 0 and 100 are below 101, so the upper half
    // becomes 1100.
    m.source = nullptr;
    DissolvePixels(&m, 101);
    EXPECT_EQ(maskDst[0], 0xCF);
}

TEST(RollCurlPixels, CopiesLinesAndReportsTheFirst)
{
    const int w = 3, h = 4;
    std::vector<uint32_t> src = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, dst(12, 0);
    std::vector<double> curve(3, 0.0);
    RollJob job{};
    job.source = src.data(), job.destination = dst.data(), job.curve = curve.data();
    job.sourceRowLength = job.destinationRowLength = w, job.width = w, job.height = h;
    job.curveLength = 3, job.position = 1, job.bytesPerPixel = 4;
    RollCurlPixels(&job); // i = 1: row 1 to row 0; i = 2: row 1 to row 1
    // The curve has three lines, but i = 0 falls on row -1 and is left out.
    EXPECT_EQ(job.linesCopied, 2);
    EXPECT_EQ(job.firstLineCopied, 0);
    EXPECT_EQ(job.positionOut, 1);
    EXPECT_EQ(dst, (std::vector<uint32_t>{4, 5, 6, 4, 5, 6, 0, 0, 0, 0, 0, 0}));
    // A curve value of one step (2 pi / 3) reads one line further.
    std::fill(dst.begin(), dst.end(), 0);
    // The 1e-9 keeps rounding from leaving the value just short of a whole step. The list has as
    // many entries as before, so the vector keeps its storage and job.curve stays valid.
    curve = {0, 2 * 3.141592653589793 / 3 + 1e-9, 0};
    job.columns = 1, job.position = 1;
    RollCurlPixels(&job); // columns: i = 1 copies column 2 to column 0
    EXPECT_EQ(dst[0], 3u);
    // Index 9 is column 0 of the last row, and 12 is column 2 of that row, so the column is copied
    // over the full height.
    EXPECT_EQ(dst[9], 12u);
    // Far above the picture no line lands inside it, and the first line is reported as
    // ROLL_NO_LINE.
    job.position = -10;
    RollCurlPixels(&job);
    EXPECT_EQ(job.linesCopied, 0);
    EXPECT_EQ(job.firstLineCopied, ROLL_NO_LINE);
}

TEST(RollCopyRect, MaskAndAlphaSelectPixels)
{
    std::vector<uint16_t> src = {1, 2, 3, 4}, dst(4, 0);
    uint8_t srcMask[2] = {0xA0, 0}, dstMask[2] = {0x50, 0};
    RollJob job{};
    job.source = src.data(), job.destination = dst.data(), job.sourceRowLength = job.destinationRowLength = 4;
    job.sourceMask = srcMask, job.destinationMask = dstMask;
    job.sourceMaskBytesPerRow = job.destinationMaskBytesPerRow = 2;
    // 0xA0 selects pixels 0 and 2. The mask bits are copied and not merged, so the destination's
    // 0x50 turns into 0xA0.
    RollCopyRect16(&job, 0, 0, 4, 1, 0, 0);
    EXPECT_EQ(dst, (std::vector<uint16_t>{1, 0, 3, 0}));
    EXPECT_EQ(dstMask[0], 0xA0);

    std::vector<uint32_t> s32 = {5, 6}, d32 = {0, 0};
    uint8_t srcAlpha[2] = {0, 77}, dstAlpha[2] = {9, 9};
    RollJob a{};
    a.source = s32.data(), a.destination = d32.data(), a.sourceRowLength = a.destinationRowLength = 2;
    a.sourceAlpha = srcAlpha, a.destinationAlpha = dstAlpha;
    a.sourceAlphaBytesPerRow = a.destinationAlphaBytesPerRow = 2;
    RollCopyRect32(&a, 0, 0, 2, 1, 0, 0);
    // Alpha 0 leaves the pixel as it was, but the alpha byte itself is still copied, so the 9
    // becomes 0.
    EXPECT_EQ(d32, (std::vector<uint32_t>{0, 6}));
    EXPECT_EQ(dstAlpha[0], 0);
    EXPECT_EQ(dstAlpha[1], 77);
}

// A frame whose private copy cannot be made reports it and draws nothing (it used to return
// quietly, and the bitmap operations reported success).
TEST(GeometricKernels, CopyThatCannotBeMadeIsReported)
{
    Tables t;
    uint32_t pixel = 0x12345678;
    SwirlJob swirl{};
    swirl.sinTable = t.sin.data(), swirl.cosTable = t.cos.data();
    // No source is set, so the kernel has to copy the destination before it can draw. Only one
    // pixel stands behind the pointer, so the error has to come before the picture is read or
    // written.
    swirl.destination = &pixel, swirl.destinationRowLength = 1;
    swirl.pixelFormat = PIXFMT_ARGB32, swirl.width = 1 << 15, swirl.height = 1 << 14; // beyond the pixel cap
    EXPECT_EQ(SwirlPixels32(&swirl, 100), ERR_MEM);
    int32_t distance = 0;
    RippleJob ripple{};
    ripple.destination = &pixel, ripple.distanceTable = &distance, ripple.sinTable = t.sin.data();
    ripple.width = 1 << 15, ripple.height = 1 << 14, ripple.waveLength = 1,
    ripple.pixelFormat = PIXFMT_ARGB32;
    EXPECT_EQ(RipplePixels32(&ripple, -1), ERR_MEM);
    EXPECT_EQ(pixel, 0x12345678u);
    // The same job succeeds at 1 x 1, which shows that the size alone caused the error.
    swirl.width = swirl.height = 1;
    EXPECT_EQ(SwirlPixels32(&swirl, 100), 0);
}
