// Unicode class and case look-ups: binary searches over the generated 8.0.0 tables.
#include "common/unicode.h"

// Binary search over rows that must be sorted and must not overlap: the window from low up to, but
// without, high shrinks until it is empty or a row spans c. A spanning row decides alone. With
// first 0x100, last 0x12E and stride 2, 0x102 answers 1 and 0x103 answers 0. Stride 0 is tested
// apart, since the remainder would divide by zero.
int UnicodeInRanges(const CodeRange *table, int rows, uint32_t c)
{
    int low = 0;
    int high = rows;
    while (low < high) {
        int mid = (low + high) / 2;
        const CodeRange &row = table[mid];
        if (row.last < c)
            low = mid + 1;
        else if (c < row.first)
            high = mid;
        else if (row.stride == 0)
            return c == row.first;
        else
            return (c - row.first) % row.stride == 0;
    }
    return 0;
}

// Searches as UnicodeInRanges does, but answers with the mapped character; c comes back unchanged
// when no row spans it or the stride skips it.
uint32_t UnicodeMapCase(const CaseRange *table, int rows, uint32_t c)
{
    int low = 0;
    int high = rows;
    while (low < high) {
        int mid = (low + high) / 2;
        const CaseRange &row = table[mid];
        if (row.last < c) {
            low = mid + 1;
        } else if (c < row.first) {
            high = mid;
        } else {
            bool member = row.stride == 0 ? c == row.first : (c - row.first) % row.stride == 0;
            // Unsigned addition wraps, so a negative delta works too: 0x61 with delta -32 gives
            // 0x41.
            return member ? c + static_cast<uint32_t>(row.delta) : c;
        }
    }
    return c;
}

int UnicodeIsAlpha(uint32_t c)
{
    return UnicodeInRanges(AlphaRanges, AlphaRangesCount, c);
}
int UnicodeIsLower(uint32_t c)
{
    return UnicodeInRanges(LowerRanges, LowerRangesCount, c);
}
int UnicodeIsUpper(uint32_t c)
{
    return UnicodeInRanges(UpperRanges, UpperRangesCount, c);
}
int UnicodeIsCntrl(uint32_t c)
{
    return UnicodeInRanges(CntrlRanges, CntrlRangesCount, c);
}
int UnicodeIsDigit(uint32_t c)
{
    return UnicodeInRanges(DigitRanges, DigitRangesCount, c);
}
int UnicodeIsXDigit(uint32_t c)
{
    return UnicodeInRanges(XDigitRanges, XDigitRangesCount, c);
}
int UnicodeIsPunct(uint32_t c)
{
    return UnicodeInRanges(PunctRanges, PunctRangesCount, c);
}
int UnicodeIsSpace(uint32_t c)
{
    return UnicodeInRanges(SpaceRanges, SpaceRangesCount, c);
}

int UnicodeIsGraph(uint32_t c)
{
    // Spaces leave first, so a character listed in both the space and the graph table does not
    // count as graphic.
    if (UnicodeIsSpace(c)) return 0;
    return UnicodeInRanges(GraphRanges, GraphRangesCount, c) ||
           UnicodeInRanges(MarkRanges, MarkRangesCount, c);
}

// Only the plain space is printable among the blanks.
int UnicodeIsPrint(uint32_t c)
{
    return c == 0x20 || UnicodeIsGraph(c);
}

int UnicodeIsAlnum(uint32_t c)
{
    return UnicodeIsAlpha(c) || UnicodeInRanges(AlnumExtraRanges, AlnumExtraRangesCount, c);
}

uint32_t UnicodeToLower(uint32_t c)
{
    return UnicodeMapCase(ToLowerRanges, ToLowerRangesCount, c);
}
uint32_t UnicodeToUpper(uint32_t c)
{
    return UnicodeMapCase(ToUpperRanges, ToUpperRangesCount, c);
}
uint32_t UnicodeFoldCase(uint32_t c)
{
    return UnicodeMapCase(CaseFoldRanges, CaseFoldRangesCount, c);
}
