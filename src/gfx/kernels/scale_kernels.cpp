// Nearest and bilinear scaling in 16.16 fixed point, with the mask and alpha planes.
#include "gfx/kernels/scale_kernels.h"

#include "gfx/kernels/kernel_dispatch.h"

#include "gfx/bitmap/bitmap.h"

#include <algorithm>
#include <cstring>
#include <immintrin.h>

namespace
{

// The shift works on a promoted int, and the cast drops the bits above 16, so the two bytes simply
// change places: 0x1234 becomes 0x3412.
uint16_t Swap16(uint16_t v)
{
    return static_cast<uint16_t>((v << 8) | (v >> 8));
}

bool IsSwapped16(int f)
{
    return f == PIXFMT_RGB15PC || f == PIXFMT_BGR15PC || f == PIXFMT_RGB16PC || f == PIXFMT_BGR16PC;
}

bool IsBGR16(int f)
{
    return f == PIXFMT_BGR15 || f == PIXFMT_BGR15PC || f == PIXFMT_BGR16 || f == PIXFMT_BGR16PC;
}

// The single-precision row accumulation shared by the nearest kernels.
struct RowWalker {
    // A walk starts on row 0 and needs one Next before each later output row. With 3 source rows
    // for 5 output rows, ratio is 0.6 and the sums 0, 0.6, 1.2, 1.8, 2.4 give rows 0, 0, 1, 1, 2.
    // Limit holds the row on the last source row if rounding in the sum carries it past the end.
    // Kernels that walk with the same ratio pick identical rows, which keeps the mask and alpha
    // planes in step with the pixels.
    float ratio, accumulator = 0.0f;
    int row = 0, limit;
    RowWalker(float r, int sourceHeight) : ratio(r), limit(sourceHeight - 1) {}
    void Next()
    {
        accumulator += ratio;
        row = std::min(static_cast<int>(accumulator), limit);
    }
};

// The fraction below 1/65536 is cut off: a ratio of 0.6 gives 39321, not 39321.6. The result fits
// 32 bits only while the ratio is below 65536.
uint32_t XStep(float ratio)
{
    return static_cast<uint32_t>(ratio * 65536.0f);
}

// The source column of each of count destination columns from left on, at step (16.16).
void StripColumns(int32_t *columns, uint32_t step, int left, int count, int last)
{
    // The strip starts at exactly the position a single walk from column 0 would have reached, so
    // strip borders leave no seam. The product needs 64 bits: a step of 65536 times a left of
    // 65536 is already 2^32. A step of 39321 from left 0 gives columns 0, 0, 1, 1, 2.
    uint64_t position = uint64_t{step} * static_cast<uint64_t>(left);
    for (int k = 0; k < count; k++, position += step)
        columns[k] = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(position >> 16), last));
}

// Eight 4-byte pixels at a time by their columns (at most last); returns how many it did.
// Eight columns within 16 pixels (any enlargement, and a reduction to half or more) come
// from two loads and two permutes; columns farther apart are loaded one by one, which
// measured faster than a hardware gather of them.
__attribute__((target("avx2"))) int GatherRowAvx2(const uint32_t *row, const int32_t *columns, uint32_t *to,
                                                  int count, int last)
{
    const __m256i seven = _mm256_set1_epi32(7);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const int32_t *at = columns + i;
        const int base = at[0];
        __m256i pixels;
        // Columns never decrease, so at[0] and at[7] bound the group. The two loads read row[base]
        // to row[base + 15] whatever the columns are, so the second test keeps them inside the
        // source row; groups near its right end take the one-by-one branch.
        if (at[7] - base < 16 && base + 15 <= last) {
            const __m256i index = _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(at)),
                                                   _mm256_set1_epi32(base));
            const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + base));
            const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + base + 8));
            // The permute looks at the low three bits of each index only, so both halves are
            // permuted with the same index and the compare then picks one. Index 9 selects element
            // 1 of high, which is row[base + 9]; index 7 or less selects from low.
            pixels = _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(low, index),
                                        _mm256_permutevar8x32_epi32(high, index),
                                        _mm256_cmpgt_epi32(index, seven));
        } else {
            pixels = _mm256_setr_epi32(int(row[at[0]]), int(row[at[1]]), int(row[at[2]]), int(row[at[3]]),
                                       int(row[at[4]]), int(row[at[5]]), int(row[at[6]]), int(row[at[7]]));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(to + i), pixels);
    }
    return i;
}

// The source column of each output column is worked out once per strip, as wide as a screen
// row so that each source row is read in one go; an output row that takes the same source
// row as the one above is a copy of it. Pixels and the alpha plane alike; row lengths count
// elements. With AVX2, 4-byte pixels are picked eight at a time.
template <typename T>
void NearestRows(const ScaleJob *job, const T *in, int64_t inRow, T *out, int64_t outRow, float yRatio,
                 uint32_t step)
{
    // The column table takes 16 KB of stack at this size. It is the only per-strip state: a new
    // RowWalker starts for each strip, so every strip goes through the same source rows.
    constexpr int STRIP = 4096;
    int32_t columns[STRIP];
    const bool gather = KernelsUseAvx2();
    const int width = job->destinationWidth, last = job->sourceWidth - 1;
    for (int left = 0; left < width; left += STRIP) {
        const int count = std::min(STRIP, width - left);
        StripColumns(columns, step, left, count, last);
        RowWalker rows(yRatio, job->sourceHeight);
        // No source row is -1, so the first output row is always read from the source and the copy
        // from the row above never reaches before the picture.
        int previous = -1;
        for (int r = 0; r < job->destinationHeight; r++) {
            if (r) rows.Next();
            T *to = out + int64_t{r} * outRow + left;
            if (rows.row == previous) {
                std::memcpy(to, to - outRow, sizeof(T) * static_cast<size_t>(count));
                continue;
            }
            previous = rows.row;
            const T *row = in + int64_t{rows.row} * inRow;
            // Four at a time, all loads before the stores: the compiler may then write the four as one.
            int i = 0;
            if constexpr (sizeof(T) == 4) {
                if (gather)
                    i = GatherRowAvx2(reinterpret_cast<const uint32_t *>(row), columns,
                                      reinterpret_cast<uint32_t *>(to), count, last);
            }
            // Starts where the AVX2 pass stopped, or at 0 without it, so this loop and the one
            // after it also finish the last count % 8 pixels of a strip.
            for (; i + 4 <= count; i += 4) {
                const T a = row[columns[i]], b = row[columns[i + 1]], c = row[columns[i + 2]],
                        d = row[columns[i + 3]];
                to[i] = a, to[i + 1] = b, to[i + 2] = c, to[i + 3] = d;
            }
            for (; i < count; i++)
                to[i] = row[columns[i]];
        }
    }
}

} // namespace

// Two-byte formats (0 to 7) leave rgba[3] untouched, so the caller must set it beforehand.
// Five-bit fields are shifted up by 3 and six-bit ones by 2 with zeros below, so a 5-6-5 value of
// 0xFFFF unpacks to 248, 252, 248 and not to 255.
void UnpackPixelRGBA(const void *pixel, int f, uint8_t rgba[4])
{
    if (f >= 0 && f <= 7) {
        uint16_t v = *static_cast<const uint16_t *>(pixel);
        // The bytes must be put in order before the fields are split, because the green field lies
        // across the byte border.
        if (IsSwapped16(f)) v = Swap16(v);
        int hi, g, lo;
        if (f >= 4)
            hi = v >> 11, g = ((v >> 5) & 63) << 2, lo = v & 31;
        else
            hi = (v >> 10) & 31, g = ((v >> 5) & 31) << 3, lo = v & 31;
        if (IsBGR16(f)) std::swap(hi, lo);
        rgba[0] = static_cast<uint8_t>(hi << 3), rgba[1] = static_cast<uint8_t>(g),
        rgba[2] = static_cast<uint8_t>(lo << 3);
        return;
    }
    uint32_t w = *static_cast<const uint32_t *>(pixel);
    uint32_t argb = PixelFormatToARGB(w, f, 1);
    rgba[0] = static_cast<uint8_t>(argb >> 16), rgba[1] = static_cast<uint8_t>(argb >> 8);
    rgba[2] = static_cast<uint8_t>(argb), rgba[3] = static_cast<uint8_t>(argb >> 24);
}

// The counterpart of UnpackPixelRGBA. It writes two bytes for formats 0 to 7 and four for 10 to
// 13; any other format leaves the pixel as it was.
void PackPixelRGBA(void *pixel, int f, const uint8_t rgba[4])
{
    uint32_t argb =
        (uint32_t{rgba[3]} << 24) | (uint32_t{rgba[0]} << 16) | (uint32_t{rgba[1]} << 8) | rgba[2];
    if (f >= 0 && f <= 7)
        *static_cast<uint16_t *>(pixel) = static_cast<uint16_t>(ARGBToPixelFormat(argb, f, 0));
    else if (f >= 10 && f <= 13)
        *static_cast<uint32_t *>(pixel) = ARGBToPixelFormat(argb, f, 1);
}

// Uses the same step and row walk as NearestRows, so each output bit comes from the source
// position that its pixel came from. Bits are set or cleared one at a time, which leaves the bits
// past the width in a row's last byte unchanged.
void ScaleMaskNearest(ScaleJob *job, float xRatio, float yRatio)
{
    uint32_t step = XStep(xRatio);
    RowWalker rows(yRatio, job->sourceHeight);
    for (int r = 0; r < job->destinationHeight; r++) {
        if (r) rows.Next();
        const uint8_t *in = job->sourceMask + int64_t{rows.row} * job->sourceMaskBytesPerRow;
        uint8_t *out = job->destinationMask + int64_t{r} * job->destinationMaskBytesPerRow;
        uint64_t position = 0;
        for (int i = 0; i < job->destinationWidth; i++, position += step) {
            // A byte pointer cannot point at a single bit, so the left edge is added here, after
            // the column has been clamped to the rectangle. The leftmost pixel is the top bit of a
            // byte: x = 10 is byte 1, bit 0x20.
            int64_t x =
                job->sourceX + std::min<int64_t>(static_cast<int64_t>(position >> 16), job->sourceWidth - 1);
            uint8_t bit = static_cast<uint8_t>(0x80 >> (i & 7));
            if (in[x >> 3] & (0x80 >> (x & 7)))
                out[i >> 3] |= bit;
            else
                out[i >> 3] &= static_cast<uint8_t>(~bit);
        }
    }
}

void ScaleAlphaNearest(ScaleJob *job, float xRatio, float yRatio)
{
    NearestRows<uint8_t>(job, job->sourceAlpha, job->sourceAlphaBytesPerRow, job->destinationAlpha,
                         job->destinationAlphaBytesPerRow, yRatio, XStep(xRatio));
}

// Fills the position tables that smooth scaling reads, so it has to run before ScalePixels for a
// smooth job. Each table needs room for one entry more than the destination side, since the loop
// writes table[i + 1]. First and last pixels of both sides are lined up: 3 source pixels over 5
// give a step of 32768 and positions 0, 0.5, 1, 1.5, 2.
void BuildSmoothScaleTables(ScaleJob *job)
{
    auto build = [](uint32_t *table, int64_t source, int64_t destination) {
        // A destination side of 1 uses position 0 only: no division by zero.
        int64_t step = destination > 1 ? static_cast<int64_t>(static_cast<double>(source - 1) * 65536 /
                                                              static_cast<double>(destination - 1))
                                       : 0;
        // The limit is the largest position whose whole part is still a valid source index: for 3
        // source pixels it is 196607, whose whole part is 2.
        int64_t limit = source * 65536 - 1, position = 0;
        table[0] = 0;
        for (int64_t i = 0; i < destination; i++) {
            position = std::min(position + step, limit);
            table[i + 1] = static_cast<uint32_t>(position);
        }
    };
    build(job->xTable, job->sourceWidth, job->destinationWidth);
    build(job->yTable, job->sourceHeight, job->destinationHeight);
}

namespace
{

// The shift rounds down for falling values too: a = 10, b = 9, f = 1 gives 10 + (-1 >> 16) = 9.
// With f from 0 to 65535 the result stays between a and b, so blended channels need no clamping.
// The vector versions reproduce this rounding exactly.
inline int Lerp16(int a, int b, int f)
{
    return a + ((f * (b - a)) >> 16);
}

// a + floor(f x (b - a) / 65536) on unsigned 16-bit lanes, exactly: with the products split
// into high and low halves, the floor is hi(f b) - hi(f a) - (lo(f b) < lo(f a)).
inline __m128i LerpLanes(__m128i a, __m128i b, __m128i f)
{
    // SSE2 compares 16-bit lanes as signed only; flipping the top bit of both sides makes that
    // compare give the unsigned order. A true compare is -1, so adding borrow subtracts the one.
    // For a = 10, b = 9, f = 1 the high halves are 0 and the low ones 9 < 10, giving 9.
    const __m128i bias = _mm_set1_epi16(static_cast<short>(0x8000));
    __m128i lb = _mm_mullo_epi16(f, b), la = _mm_mullo_epi16(f, a);
    __m128i borrow = _mm_cmplt_epi16(_mm_xor_si128(lb, bias), _mm_xor_si128(la, bias));
    __m128i r = _mm_sub_epi16(_mm_add_epi16(a, _mm_mulhi_epu16(f, b)), _mm_mulhi_epu16(f, a));
    return _mm_add_epi16(r, borrow);
}

// One bilinear ARGB pixel from two pairs of neighbours (each pair as 8 bytes: left, right).
inline uint32_t BilinearPairs(__m128i top, __m128i bottom, int fx, int fy)
{
    const __m128i zero = _mm_setzero_si128();
    top = _mm_unpacklo_epi8(top, zero), bottom = _mm_unpacklo_epi8(bottom, zero);
    // Regrouped by column, so one horizontal step handles both rows: the low half of rows becomes
    // the upper blend and the high half the lower one, which the vertical step then mixes.
    __m128i left = _mm_unpacklo_epi64(top, bottom), right = _mm_unpackhi_epi64(top, bottom);
    __m128i rows = LerpLanes(left, right, _mm_set1_epi16(static_cast<short>(fx)));
    __m128i result = LerpLanes(rows, _mm_unpackhi_epi64(rows, rows), _mm_set1_epi16(static_cast<short>(fy)));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(result, result)));
}

// Two neighbouring output pixels at once: both horizontal steps fill all eight lanes, and
// one vertical step serves the two.
inline __m128i BilinearTwo(__m128i top0, __m128i bottom0, __m128i top1, __m128i bottom1, int fx0, int fx1,
                           __m128i fy)
{
    const __m128i zero = _mm_setzero_si128();
    top0 = _mm_unpacklo_epi8(top0, zero), bottom0 = _mm_unpacklo_epi8(bottom0, zero);
    top1 = _mm_unpacklo_epi8(top1, zero), bottom1 = _mm_unpacklo_epi8(bottom1, zero);
    __m128i rows0 = LerpLanes(_mm_unpacklo_epi64(top0, bottom0), _mm_unpackhi_epi64(top0, bottom0),
                              _mm_set1_epi16(static_cast<short>(fx0)));
    __m128i rows1 = LerpLanes(_mm_unpacklo_epi64(top1, bottom1), _mm_unpackhi_epi64(top1, bottom1),
                              _mm_set1_epi16(static_cast<short>(fx1)));
    // Each of rows0 and rows1 holds one pixel's upper blend in its low half and its lower blend in
    // the high half. The unpacks gather the two upper blends and the two lower ones, so the pixels
    // come out in order in the low 8 bytes, the part the caller stores.
    __m128i result = LerpLanes(_mm_unpacklo_epi64(rows0, rows1), _mm_unpackhi_epi64(rows0, rows1), fy);
    return _mm_packus_epi16(result, result);
}

inline __m128i LoadPair(const uint32_t *row, int x, int x2)
{
    // In the last source column x2 equals x, and an 8-byte load would read one pixel past the row.
    // The pair is then put together from single reads, so that column blends with itself.
    if (x2 == x + 1) return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(row + x));
    return _mm_set_epi32(0, 0, static_cast<int>(row[x2]), static_cast<int>(row[x]));
}

// Upscaling repeats source rows, so each source row is scaled across once into a cache of
// 16-bit channels and every output row blends two cached rows. Columns go in strips so the
// cache lives on the stack.
constexpr int SMOOTH_STRIP = 512;

// a + floor(f (b - a) / 65536) with f read as signed: for f >= 0x8000 the signed product is
// off by 65536 (b - a), which starting from b instead of a puts back.
__attribute__((target("avx2"))) inline __m256i LerpSigned256(__m256i a, __m256i b, __m256i f)
{
    // The shift turns a lane into all ones when f is 0x8000 or more, which selects b. For a = 0, b
    // = 255, f = 0xC000 the signed product gives floor(-63.75) = -64, and 255 - 64 = 191, the same
    // as floor(191.25). The difference b - a must fit a signed 16-bit lane, as it does for
    // channels of 0 to 255.
    __m256i start = _mm256_blendv_epi8(a, b, _mm256_srai_epi16(f, 15));
    return _mm256_add_epi16(start, _mm256_mulhi_epi16(_mm256_sub_epi16(b, a), f));
}

__attribute__((target("avx2"))) void SmoothAcrossAvx2(const uint32_t *row, const uint32_t *xTable, int count,
                                                      int sw, uint16_t *cache)
{
    // Repeats the low 16 bits of a position, its fraction, over the four channels of a pixel. The
    // indices count within each 128-bit lane, so both halves follow the same pattern.
    const __m256i spread = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 4, 5, 4, 5, 4, 5, 4, 5, 8, 9, 8, 9, 8, 9,
                                            8, 9, 12, 13, 12, 13, 12, 13, 12, 13);
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        int x0 = static_cast<int>(xTable[i] >> 16), x1 = static_cast<int>(xTable[i + 1] >> 16),
            x2 = static_cast<int>(xTable[i + 2] >> 16), x3 = static_cast<int>(xTable[i + 3] >> 16);
        // [left0 right0 | left2 right2] and [left1 right1 | left3 right3].
        __m256i v0 = _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(LoadPair(row, x0, x0 < sw - 1 ? x0 + 1 : x0),
                                                             LoadPair(row, x2, x2 < sw - 1 ? x2 + 1 : x2)));
        __m256i v1 = _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(LoadPair(row, x1, x1 < sw - 1 ? x1 + 1 : x1),
                                                             LoadPair(row, x3, x3 < sw - 1 ? x3 + 1 : x3)));
        __m256i positions = _mm256_permute4x64_epi64(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(xTable + i))), 0x50);
        // Lane 0 holds X0 X1, lane 1 holds X2 X3 (twice each); the shuffle spreads their low halves.
        __m256i f = _mm256_shuffle_epi8(positions, spread);
        // The unpacks work inside each 128-bit lane. Because v0 holds pixels 0 and 2 and v1 holds
        // 1 and 3, the left and right neighbours both come out in the order 0, 1, 2, 3, and the
        // result can be stored without another shuffle.
        __m256i out = LerpSigned256(_mm256_unpacklo_epi64(v0, v1), _mm256_unpackhi_epi64(v0, v1), f);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(cache + 4 * i), out);
    }
    for (; i < count; i++) {
        int x = static_cast<int>(xTable[i] >> 16), fx = static_cast<int>(xTable[i] & 0xFFFF);
        int x2 = x < sw - 1 ? x + 1 : x;
        for (int c = 0; c < 4; c++)
            cache[4 * i + c] =
                static_cast<uint16_t>(Lerp16((row[x] >> (8 * c)) & 0xFF, (row[x2] >> (8 * c)) & 0xFF, fx));
    }
}

__attribute__((target("avx2"))) inline __m256i Load256(const uint16_t *p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

__attribute__((target("avx2"))) void SmoothDownAvx2(const uint16_t *top, const uint16_t *bottom, int count,
                                                    int fy, uint32_t *o)
{
    const __m256i f = _mm256_set1_epi16(static_cast<short>(fy));
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        __m256i r0 = LerpSigned256(Load256(top + 4 * i), Load256(bottom + 4 * i), f);
        __m256i r1 = LerpSigned256(Load256(top + 4 * i + 16), Load256(bottom + 4 * i + 16), f);
        // Packing also works per lane and leaves the pixel pairs in the order r0 low, r1 low, r0
        // high, r1 high. The permute swaps the middle two, so the eight pixels go out from left to
        // right.
        __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(r0, r1), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(o + i), packed);
    }
    for (; i < count; i++) {
        uint32_t p = 0;
        for (int c = 0; c < 4; c++)
            p |= static_cast<uint32_t>(Lerp16(top[4 * i + c], bottom[4 * i + c], fy)) << (8 * c);
        o[i] = p;
    }
}

void SmoothScaleARGBAvx2(ScaleJob *job)
{
    // Two rows of 512 pixels with four 16-bit channels each, 8 KB in all. Two are enough because
    // an output row blends at most two neighbouring source rows.
    alignas(32) uint16_t cache[2][SMOOTH_STRIP * 4];
    const int sw = job->sourceWidth, sh = job->sourceHeight;
    auto *in = static_cast<const uint32_t *>(job->sourcePixels);
    auto *out = static_cast<uint32_t *>(job->destinationPixels);
    for (int left = 0; left < job->destinationWidth; left += SMOOTH_STRIP) {
        const int count = std::min(SMOOTH_STRIP, job->destinationWidth - left);
        const uint32_t *xTable = job->xTable + left;
        // The cached rows hold this strip's columns only, so both slots must be marked empty when
        // the next strip starts.
        int cached[2] = {-1, -1};
        for (int r = 0; r < job->destinationHeight; r++) {
            uint32_t Y = job->yTable[r];
            int yi = static_cast<int>(Y >> 16), y2 = yi < sh - 1 ? yi + 1 : yi;
            // Fill the rows not cached yet, never over the other row this output needs.
            auto slot = [&](int y, int keep) {
                if (cached[0] == y) return 0;
                if (cached[1] == y) return 1;
                int s = cached[0] == keep ? 1 : 0;
                SmoothAcrossAvx2(in + int64_t{y} * job->sourceRowLength, xTable, count, sw, cache[s]);
                cached[s] = y;
                return s;
            };
            // Each call names the other row as the one to keep. With rows 0 and 1 cached and 1 and
            // 2 needed, row 1 is found in slot 1 and row 2 replaces row 0 in slot 0. On the last
            // source row both calls ask for the same row and get the same slot.
            int top = slot(yi, y2), bottom = slot(y2, yi);
            SmoothDownAvx2(cache[top], cache[bottom], count, static_cast<int>(Y & 0xFFFF),
                           out + int64_t{r} * job->destinationRowLength + left);
        }
    }
}

// A bit cannot be blended, so the mask takes the source bit at the whole part of each position,
// that is, the upper left of the pixels blended there. It reads the same tables as the pixels,
// which keeps the two aligned.
void SmoothScaleMask(ScaleJob *job)
{
    for (int r = 0; r < job->destinationHeight; r++) {
        int yi = static_cast<int>(job->yTable[r] >> 16);
        const uint8_t *bits = job->sourceMask + int64_t{yi} * job->sourceMaskBytesPerRow;
        uint8_t *maskOut = job->destinationMask + int64_t{r} * job->destinationMaskBytesPerRow;
        for (int i = 0; i < job->destinationWidth; i++) {
            int64_t x = job->sourceX + (job->xTable[i] >> 16);
            uint8_t bit = static_cast<uint8_t>(0x80 >> (i & 7));
            if (bits[x >> 3] & (0x80 >> (x & 7)))
                maskOut[i >> 3] |= bit;
            else
                maskOut[i >> 3] &= static_cast<uint8_t>(~bit);
        }
    }
}

// Three routes share one order of work, horizontal steps first and then the vertical one, each
// rounding down, so ARGB pixels come out the same with or without AVX2. A job with a destination
// alpha plane goes through the general per-pixel route, whatever its format, because only that one
// writes the plane.
void SmoothScale(ScaleJob *job)
{
    const int sw = job->sourceWidth, sh = job->sourceHeight, bpp = job->bytesPerPixel, f = job->pixelFormat;
    const bool argb = f == PIXFMT_ARGB32 && !job->destinationAlpha;
    auto *in = static_cast<const uint8_t *>(job->sourcePixels);
    auto *out = static_cast<uint8_t *>(job->destinationPixels);
    // With a destination alpha plane the mask is left alone, even if both mask pointers are set.
    const bool mask = !job->destinationAlpha && job->destinationMask && job->sourceMask;
    if (argb && KernelsUseAvx2()) {
        SmoothScaleARGBAvx2(job);
        if (mask) SmoothScaleMask(job);
        return;
    }
    for (int r = 0; r < job->destinationHeight; r++) {
        uint32_t Y = job->yTable[r];
        int yi = static_cast<int>(Y >> 16), fy = static_cast<int>(Y & 0xFFFF);
        int y2 = yi < sh - 1 ? yi + 1 : yi;
        const uint8_t *row0 = in + int64_t{yi} * job->sourceRowLength * bpp;
        const uint8_t *row1 = in + int64_t{y2} * job->sourceRowLength * bpp;
        uint8_t *to = out + int64_t{r} * job->destinationRowLength * bpp;
        if (argb) {
            auto *a0 = reinterpret_cast<const uint32_t *>(row0),
                 *a1 = reinterpret_cast<const uint32_t *>(row1);
            auto *o = reinterpret_cast<uint32_t *>(to);
            const __m128i fyLanes = _mm_set1_epi16(static_cast<short>(fy));
            int i = 0;
            for (; i + 2 <= job->destinationWidth; i += 2) {
                uint32_t X0 = job->xTable[i], X1 = job->xTable[i + 1];
                int x0 = static_cast<int>(X0 >> 16), x1 = static_cast<int>(X1 >> 16);
                _mm_storel_epi64(reinterpret_cast<__m128i *>(o + i),
                                 BilinearTwo(LoadPair(a0, x0, x0 < sw - 1 ? x0 + 1 : x0),
                                             LoadPair(a1, x0, x0 < sw - 1 ? x0 + 1 : x0),
                                             LoadPair(a0, x1, x1 < sw - 1 ? x1 + 1 : x1),
                                             LoadPair(a1, x1, x1 < sw - 1 ? x1 + 1 : x1),
                                             static_cast<int>(X0 & 0xFFFF), static_cast<int>(X1 & 0xFFFF),
                                             fyLanes));
            }
            for (; i < job->destinationWidth; i++) {
                uint32_t X = job->xTable[i];
                int xi = static_cast<int>(X >> 16), fx = static_cast<int>(X & 0xFFFF);
                int x2 = xi < sw - 1 ? xi + 1 : xi;
                o[i] = BilinearPairs(LoadPair(a0, xi, x2), LoadPair(a1, xi, x2), fx, fy);
            }
        } else {
            const uint8_t *al0 =
                job->sourceAlpha ? job->sourceAlpha + int64_t{yi} * job->sourceAlphaBytesPerRow : nullptr;
            const uint8_t *al1 =
                job->sourceAlpha ? job->sourceAlpha + int64_t{y2} * job->sourceAlphaBytesPerRow : nullptr;
            for (int i = 0; i < job->destinationWidth; i++) {
                uint32_t X = job->xTable[i];
                int xi = static_cast<int>(X >> 16), fx = static_cast<int>(X & 0xFFFF);
                int x2 = xi < sw - 1 ? xi + 1 : xi;
                // The zeros matter for 2-byte formats, where UnpackPixelRGBA gives no alpha:
                // without a source plane, their alpha result is 0 and not a stray stack value.
                uint8_t s[4][4] = {};
                UnpackPixelRGBA(row0 + int64_t{xi} * bpp, f, s[0]);
                UnpackPixelRGBA(row0 + int64_t{x2} * bpp, f, s[1]);
                UnpackPixelRGBA(row1 + int64_t{xi} * bpp, f, s[2]);
                UnpackPixelRGBA(row1 + int64_t{x2} * bpp, f, s[3]);
                // The plane's values replace whatever alpha the pixels brought along, and are then
                // blended like a fourth colour channel.
                if (job->destinationAlpha && al0) {
                    s[0][3] = al0[xi], s[1][3] = al0[x2], s[2][3] = al1[xi], s[3][3] = al1[x2];
                }
                uint8_t result[4];
                for (int c = 0; c < 4; c++) {
                    int top = Lerp16(s[0][c], s[1][c], fx) & 0xFF,
                        bottom = Lerp16(s[2][c], s[3][c], fx) & 0xFF;
                    result[c] = static_cast<uint8_t>(Lerp16(top, bottom, fy));
                }
                PackPixelRGBA(to + int64_t{i} * bpp, f, result);
                if (job->destinationAlpha)
                    job->destinationAlpha[int64_t{r} * job->destinationAlphaBytesPerRow + i] = result[3];
            }
        }
    }
    if (mask) SmoothScaleMask(job);
}

} // namespace

// Smooth scaling runs only when the job asks for it, both tables are present and the source is
// within the limit; otherwise the job falls back to nearest without any report. Without pixels, or
// with another pixel size, the planes are still scaled, by nearest. An empty source or destination
// returns before the ratios are formed, so neither division meets a zero.
void ScalePixels(ScaleJob *job)
{
    if (job->sourceWidth <= 0 || job->sourceHeight <= 0 || job->destinationWidth <= 0 ||
        job->destinationHeight <= 0)
        return;
    float xRatio = static_cast<float>(job->sourceWidth) / static_cast<float>(job->destinationWidth);
    float yRatio = static_cast<float>(job->sourceHeight) / static_cast<float>(job->destinationHeight);
    bool smooth = job->smooth && job->sourcePixels && job->xTable && job->yTable &&
                  job->sourceWidth <= SMOOTH_SCALE_LIMIT && job->sourceHeight <= SMOOTH_SCALE_LIMIT;
    if (job->sourcePixels && (job->bytesPerPixel == 2 || job->bytesPerPixel == 4)) {
        if (smooth) {
            SmoothScale(job);
            // Smooth scaling fills the alpha plane itself (or the mask when there is none).
            return;
        }
        if (job->bytesPerPixel == 4)
            NearestRows(job, static_cast<const uint32_t *>(job->sourcePixels), job->sourceRowLength,
                        static_cast<uint32_t *>(job->destinationPixels), job->destinationRowLength, yRatio,
                        XStep(xRatio));
        else
            NearestRows(job, static_cast<const uint16_t *>(job->sourcePixels), job->sourceRowLength,
                        static_cast<uint16_t *>(job->destinationPixels), job->destinationRowLength, yRatio,
                        XStep(xRatio));
    }
    if (job->sourceMask && job->destinationMask) ScaleMaskNearest(job, xRatio, yRatio);
    if (job->sourceAlpha && job->destinationAlpha) ScaleAlphaNearest(job, xRatio, yRatio);
}

// Works in place on whichever of the three planes are present. Horizontal mirroring of the mask
// also needs scratch with room for one mask row; without it the mask stays as it is while pixels
// and alpha are still reversed.
void MirrorPixels(MirrorJob *job)
{
    const int w = job->width, h = job->height, bpp = job->bytesPerPixel;
    auto *pixels = static_cast<uint8_t *>(job->pixels);
    if (job->horizontal) {
        for (int i = 0; pixels && (bpp == 2 || bpp == 4) && i < h; i++) {
            uint8_t *row = pixels + int64_t{i} * job->rowLength * bpp;
            if (bpp == 4)
                std::reverse(reinterpret_cast<uint32_t *>(row), reinterpret_cast<uint32_t *>(row) + w);
            else
                std::reverse(reinterpret_cast<uint16_t *>(row), reinterpret_cast<uint16_t *>(row) + w);
        }
        for (int i = 0; job->mask && job->scratch && i < h; i++) {
            uint8_t *row = job->mask + int64_t{i} * job->maskBytesPerRow;
            // Mirrored bits are written over ones that are still to be read, so the row is read
            // from a copy. Only the first w bits are rewritten; those after them keep their
            // values.
            std::memcpy(job->scratch, row, size_t(job->maskBytesPerRow));
            for (int x = 0; x < w; x++) {
                // For w = 10, x = 0 takes bit 9, which is byte 1, bit 0x40. The bits are moved one
                // by one because the padding after the width rules out simply reversing bytes when
                // w is not a multiple of 8.
                int from = w - 1 - x;
                uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
                if (job->scratch[from >> 3] & (0x80 >> (from & 7)))
                    row[x >> 3] |= bit;
                else
                    row[x >> 3] &= static_cast<uint8_t>(~bit);
            }
        }
        for (int i = 0; job->alpha && i < h; i++) {
            uint8_t *row = job->alpha + int64_t{i} * job->alphaBytesPerRow;
            std::reverse(row, row + w);
        }
        return;
    }
    // Rows are swapped in pairs from the outside in, so an odd height leaves the middle row in
    // place: for h = 5, rows 0 and 4 and rows 1 and 3 change places.
    for (int i = 0; i < h / 2; i++) {
        int j = h - 1 - i;
        if (pixels && (bpp == 2 || bpp == 4))
            std::swap_ranges(pixels + int64_t{i} * job->rowLength * bpp,
                             pixels + int64_t{i} * job->rowLength * bpp + int64_t{w} * bpp,
                             pixels + int64_t{j} * job->rowLength * bpp);
        // Mask rows are swapped over their full byte length, padding included, whereas pixel and
        // alpha rows are swapped over the width only and what lies beyond it stays put.
        if (job->mask)
            std::swap_ranges(job->mask + int64_t{i} * job->maskBytesPerRow,
                             job->mask + int64_t{i + 1} * job->maskBytesPerRow,
                             job->mask + int64_t{j} * job->maskBytesPerRow);
        if (job->alpha)
            std::swap_ranges(job->alpha + int64_t{i} * job->alphaBytesPerRow,
                             job->alpha + int64_t{i} * job->alphaBytesPerRow + w,
                             job->alpha + int64_t{j} * job->alphaBytesPerRow);
    }
}
