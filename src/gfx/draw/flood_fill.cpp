// Scanline flood fill with an explicit stack of seeds. A seed is pushed at the start of
// every stretch of unfilled, non-border pixels above and below a filled span; since a span
// is the whole border-free run through its seed, the order of the seeds does not change
// which pixels end up filled. The row searches look at 16 bytes of pixels at a time.
#include "gfx/draw/flood_fill.h"

#include "common/error_codes.h"

#include <algorithm>
#include <emmintrin.h>
#include <new>
#include <vector>

namespace
{

// A seed remembers the span that pushed it (in row y - dir): that span is filled, so the
// seed's own span looks back only where it reaches past it. dir 0: the start, no parent.
struct Seed {
    int32_t x;
    int32_t y;
    int32_t dir;
    int32_t parentLeft;
    int32_t parentRight;
};

// Pixel tests, one at a time and as bit masks of a 16-byte block (bit k: pixel k).
struct Match32 {
    static constexpr int N = 4;
    uint32_t mask, border, fill;
    __m128i vMask, vBorder, vFill;
    Match32(uint32_t m, uint32_t b, uint32_t f)
        : mask(m), border(b & m), fill(f & m), vMask(_mm_set1_epi32(static_cast<int>(m))),
          vBorder(_mm_set1_epi32(static_cast<int>(border))), vFill(_mm_set1_epi32(static_cast<int>(fill)))
    {
    }
    bool IsBorder(uint32_t v) const { return (v & mask) == border; }
    bool IsOpen(uint32_t v) const { return (v & mask) != border && (v & mask) != fill; }
    unsigned Borders(const uint32_t *p) const
    {
        __m128i v = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), vMask);
        return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(v, vBorder))));
    }
    unsigned Opens(const uint32_t *p) const
    {
        __m128i v = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), vMask);
        __m128i closed = _mm_or_si128(_mm_cmpeq_epi32(v, vBorder), _mm_cmpeq_epi32(v, vFill));
        return ~static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(closed))) & 0xF;
    }
};

struct Match16 {
    static constexpr int N = 8;
    uint16_t border, fill;
    __m128i vBorder, vFill;
    Match16(uint32_t b, uint32_t f)
        : border(static_cast<uint16_t>(b)), fill(static_cast<uint16_t>(f)),
          vBorder(_mm_set1_epi16(static_cast<short>(border))), vFill(_mm_set1_epi16(static_cast<short>(fill)))
    {
    }
    bool IsBorder(uint16_t v) const { return v == border; }
    bool IsOpen(uint16_t v) const { return v != border && v != fill; }
    static unsigned Bits(__m128i lanes)
    {
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(lanes, _mm_setzero_si128())));
    }
    unsigned Borders(const uint16_t *p) const
    {
        return Bits(_mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), vBorder));
    }
    unsigned Opens(const uint16_t *p) const
    {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        return ~Bits(_mm_or_si128(_mm_cmpeq_epi16(v, vBorder), _mm_cmpeq_epi16(v, vFill))) & 0xFF;
    }
};

// The first border pixel in [i, end), else end.
template <typename M, typename T> int64_t NextBorder(const M &m, const T *line, int64_t i, int64_t end)
{
    for (; i + M::N <= end; i += M::N)
        if (unsigned bits = m.Borders(line + i)) return i + __builtin_ctz(bits);
    while (i < end && !m.IsBorder(line[i]))
        i++;
    return i;
}

// The last border pixel in [low, i], else low - 1.
template <typename M, typename T> int64_t PreviousBorder(const M &m, const T *line, int64_t i, int64_t low)
{
    for (; i - M::N + 1 >= low; i -= M::N)
        if (unsigned bits = m.Borders(line + i - M::N + 1)) return i - M::N + 1 + (31 - __builtin_clz(bits));
    while (i >= low && !m.IsBorder(line[i]))
        i--;
    return i;
}

// The first pixel in [i, end) that is open (wanted true) or not, else end.
template <typename M, typename T>
int64_t NextOpen(const M &m, const T *line, int64_t i, int64_t end, bool wanted)
{
    const unsigned flip = wanted ? 0 : (1u << M::N) - 1;
    for (; i + M::N <= end; i += M::N)
        if (unsigned bits = m.Opens(line + i) ^ flip) return i + __builtin_ctz(bits);
    while (i < end && m.IsOpen(line[i]) != wanted)
        i++;
    return i;
}

template <typename T, typename M> int Fill(const FloodFillJob *job, int x, int y, const M &m)
{
    int64_t right = int64_t{job->left} + job->width, bottom = int64_t{job->top} + job->height;
    if (!job->pixels || x < job->left || y < job->top || x >= right || y >= bottom) return 0;
    auto *pixels = static_cast<T *>(job->pixels);
    const T fillValue = static_cast<T>(job->fillColour);
    auto row = [&](int64_t yy) { return pixels + yy * job->rowLength; };

    std::vector<Seed> stack;
    // Seeds at the start of every open stretch of row ny within [from, to].
    auto seedStretches = [&](int64_t ny, int64_t from, int64_t to, int32_t dir, int64_t a, int64_t b) {
        const T *next = row(ny);
        for (int64_t i = NextOpen(m, next, from, to + 1, true); i <= to;
             i = NextOpen(m, next, NextOpen(m, next, i + 1, to + 1, false), to + 1, true))
            stack.push_back({static_cast<int32_t>(i), static_cast<int32_t>(ny), dir, static_cast<int32_t>(a),
                             static_cast<int32_t>(b)});
    };
    bool first = true;
    try {
        stack.push_back({x, y, 0, 0, 0});
        while (!stack.empty()) {
            Seed s = stack.back();
            stack.pop_back();
            T *line = row(s.y);
            if (m.IsBorder(line[s.x])) continue;
            // A seed already filled belongs to a span done before (only the start point may
            // sit on a pixel that had the fill colour from the outset).
            if (!first && !m.IsOpen(line[s.x])) continue;
            first = false;
            const int64_t a = PreviousBorder(m, line, s.x, job->left) + 1;
            const int64_t b = NextBorder(m, line, s.x + int64_t{1}, right) - 1;
            std::fill(line + a, line + b + 1, fillValue);
            for (int32_t dir = -1; dir <= 1; dir += 2) {
                int64_t ny = int64_t{s.y} + dir;
                if (ny < job->top || ny >= bottom) continue;
                if (s.dir == 0 || dir == s.dir) {
                    seedStretches(ny, a, b, dir, a, b);
                } else {
                    // Back towards the parent: its own pixels are filled already.
                    if (a < s.parentLeft)
                        seedStretches(ny, a, std::min<int64_t>(b, s.parentLeft - 1), dir, a, b);
                    if (b > s.parentRight)
                        seedStretches(ny, std::max<int64_t>(a, s.parentRight + 1), b, dir, a, b);
                }
            }
        }
    } catch (const std::bad_alloc &) {
        return ERR_MEM;
    }
    return 0;
}

} // namespace

int FloodFillScan32(const FloodFillJob *job, int x, int y, uint32_t compareMask)
{
    return Fill<uint32_t>(job, x, y, Match32(compareMask, job->borderColour, job->fillColour));
}

int FloodFillScan16(const FloodFillJob *job, int x, int y)
{
    return Fill<uint16_t>(job, x, y, Match16(job->borderColour, job->fillColour));
}
