// Unicode 8.0.0 tables: their shape, the classes and the simple case mappings.
#include "common/unicode.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// One class table with what is expected of it: count is the length the table itself reports,
// expectedCount the fixed number it is held against. The rows are only pointed to.
struct ClassTableCase {
    const char *name;
    const CodeRange *rows;
    int count;
    int expectedCount;
    std::vector<CodeRange> firstRows;
};

// The same for a case mapping table, whose rows also carry the delta that leads to the mapped
// character.
struct CaseTableCase {
    const char *name;
    const CaseRange *rows;
    int count;
    int expectedCount;
    std::vector<CaseRange> firstRows;
};

// A row reads first, last, stride and stands for every stride-th code point from first to last.
// Two lone code points can share a row: {0xAA, 0xB5, 11} holds just these two, since they are 11
// apart. XDigit and Space are short enough to be listed whole. The Graph table begins at 0x20
// although UnicodeIsGraph refuses the space, so the table alone does not decide that class.
std::vector<ClassTableCase> ClassTables()
{
    return {
        {"Alpha", AlphaRanges, AlphaRangesCount, 583, {{0x41, 0x5A, 1}, {0x61, 0x7A, 1}, {0xAA, 0xB5, 11}}},
        {"Lower",
         LowerRanges,
         LowerRangesCount,
         154,
         {{0x61, 0x7A, 1}, {0xAA, 0xB5, 11}, {0xBA, 0xDF, 0x25}}},
        {"Upper", UpperRanges, UpperRangesCount, 142, {{0x41, 0x5A, 1}, {0xC0, 0xD6, 1}, {0xD8, 0xDE, 1}}},
        {"Cntrl", CntrlRanges, CntrlRangesCount, 23, {{0x0, 0x1F, 1}, {0x7F, 0x9F, 1}, {0xAD, 0x600, 0x553}}},
        {"Digit", DigitRanges, DigitRangesCount, 51, {{0x30, 0x39, 1}, {0x660, 0x669, 1}, {0x6F0, 0x6F9, 1}}},
        {"XDigit",
         XDigitRanges,
         XDigitRangesCount,
         6,
         {{0x30, 0x39, 1},
          {0x41, 0x46, 1},
          {0x61, 0x66, 1},
          {0xFF10, 0xFF19, 1},
          {0xFF21, 0xFF26, 1},
          {0xFF41, 0xFF46, 1}}},
        {"Punct", PunctRanges, PunctRangesCount, 182, {{0x21, 0x2F, 1}, {0x3A, 0x40, 1}, {0x5B, 0x60, 1}}},
        {"Space",
         SpaceRanges,
         SpaceRangesCount,
         7,
         {{0x9, 0xD, 1},
          {0x20, 0x85, 0x65},
          {0xA0, 0x1680, 0x15E0},
          {0x2000, 0x200A, 1},
          {0x2028, 0x2029, 1},
          {0x202F, 0x205F, 0x30},
          {0x3000, 0x3000, 1}}},
        {"Graph", GraphRanges, GraphRangesCount, 710, {{0x20, 0x7E, 1}, {0xA0, 0xAC, 1}, {0xAE, 0x2FF, 1}}},
        {"Mark", MarkRanges, MarkRangesCount, 244, {{0x300, 0x36F, 1}, {0x483, 0x489, 1}, {0x591, 0x5BD, 1}}},
        {"AlnumExtra",
         AlnumExtraRanges,
         AlnumExtraRangesCount,
         109,
         {{0x30, 0x39, 1}, {0xB2, 0xB3, 1}, {0xB9, 0xBC, 3}}},
    };
}

// The fourth number is a signed delta added to the code point. 0x41 + 32 gives 0x61, and for the
// micro sign 0xB5 + 743 gives 0x39C in upper case while 0xB5 + 775 gives 0x3BC when folded.
std::vector<CaseTableCase> CaseTables()
{
    return {
        {"ToLower",
         ToLowerRanges,
         ToLowerRangesCount,
         162,
         {{0x41, 0x5A, 1, 32}, {0xC0, 0xD6, 1, 32}, {0xD8, 0xDE, 1, 32}}},
        {"ToUpper",
         ToUpperRanges,
         ToUpperRangesCount,
         168,
         {{0x61, 0x7A, 1, -32}, {0xB5, 0xB5, 1, 743}, {0xE0, 0xF6, 1, -32}}},
        {"CaseFold",
         CaseFoldRanges,
         CaseFoldRangesCount,
         174,
         {{0x41, 0x5A, 1, 32}, {0xB5, 0xB5, 1, 775}, {0xC0, 0xD6, 1, 32}}},
    };
}

// Rows must be sorted and disjoint for the binary search; a row's last is a member.
template <typename Row> void ExpectSearchable(const char *name, const Row *rows, int count)
{
    for (int i = 0; i < count; ++i) {
        const Row &row = rows[i];
        // Stride 0 marks a single code point. It is handled apart because the remainder below
        // would divide by zero. A single code point may also have stride 1, as 0x3000 does in the
        // Space table.
        if (row.stride == 0) {
            EXPECT_EQ(row.first, row.last) << name << " row " << i;
        } else {
            // For 0xBA to 0xDF with stride 0x25 the distance is one whole stride, so the remainder
            // is 0. Any other remainder would mean that last is not reached from first.
            EXPECT_EQ((row.last - row.first) % row.stride, 0u) << name << " row " << i;
        }
        EXPECT_LE(row.last, 0x10FFFFu) << name << " row " << i;
        if (i > 0) {
            // The comparison is strict: rows may follow each other without a gap, but a code point
            // shared by two rows would make the search ambiguous.
            EXPECT_LT(rows[i - 1].last, row.first) << name << " row " << i;
        }
    }
}

} // namespace

TEST(UnicodeTables, ClassTablesHaveTheirRowCountsAndFirstRows)
{
    for (const ClassTableCase &t : ClassTables()) {
        EXPECT_EQ(t.count, t.expectedCount) << t.name;
        // Only the leading rows are compared value by value. The rest of the table is held by its
        // row count and by the shape check below. The loop runs even after a wrong count, so a
        // table must have at least as many rows as are listed.
        for (size_t i = 0; i < t.firstRows.size(); ++i) {
            EXPECT_EQ(t.rows[i].first, t.firstRows[i].first) << t.name << " row " << i;
            EXPECT_EQ(t.rows[i].last, t.firstRows[i].last) << t.name << " row " << i;
            EXPECT_EQ(t.rows[i].stride, t.firstRows[i].stride) << t.name << " row " << i;
        }
        ExpectSearchable(t.name, t.rows, t.count);
    }
}

TEST(UnicodeTables, CaseTablesHaveTheirRowCountsAndFirstRows)
{
    for (const CaseTableCase &t : CaseTables()) {
        EXPECT_EQ(t.count, t.expectedCount) << t.name;
        for (size_t i = 0; i < t.firstRows.size(); ++i) {
            EXPECT_EQ(t.rows[i].first, t.firstRows[i].first) << t.name << " row " << i;
            EXPECT_EQ(t.rows[i].last, t.firstRows[i].last) << t.name << " row " << i;
            EXPECT_EQ(t.rows[i].stride, t.firstRows[i].stride) << t.name << " row " << i;
            // The delta is compared with its sign, which is what separates 'A' to 'a' from 'a' to
            // 'A'.
            EXPECT_EQ(t.rows[i].delta, t.firstRows[i].delta) << t.name << " row " << i;
        }
        ExpectSearchable(t.name, t.rows, t.count);
    }
}

TEST(UnicodeTables, PrivateUseBlocksSplitOffTheirFirstCodePoint)
{
    // The first code points of the three private use areas, one in the basic plane and two in the
    // supplementary planes.
    for (uint32_t start : {0xE000u, 0xF0000u, 0x100000u}) {
        bool found = false;
        // The loop stops one row early because each match also looks at the row behind it.
        for (int i = 0; i + 1 < CntrlRangesCount; ++i) {
            if (CntrlRanges[i].first != start) continue;
            found = true;
            EXPECT_EQ(CntrlRanges[i].last, start);
            // The first code point has a row of its own with stride 0, and the next row goes on
            // directly with stride 1. For 0xE000 that is a row holding only 0xE000, then one that
            // begins at 0xE001.
            EXPECT_EQ(CntrlRanges[i].stride, 0u);
            EXPECT_EQ(CntrlRanges[i + 1].first, start + 1);
            EXPECT_EQ(CntrlRanges[i + 1].stride, 1u);
        }
        // Without this a start missing from the table would pass unnoticed, as the checks in the
        // loop would never run.
        EXPECT_TRUE(found) << std::hex << start;
        EXPECT_TRUE(UnicodeIsCntrl(start));
        EXPECT_TRUE(UnicodeIsCntrl(start + 1));
    }
    // 0xF8FF is the last private use code point of the basic plane and belongs to the class.
    // 0xFFFFE is a noncharacter just behind the area that begins at 0xF0000 and does not.
    EXPECT_TRUE(UnicodeIsCntrl(0xF8FF));
    EXPECT_FALSE(UnicodeIsCntrl(0xFFFFE));
}

TEST(UnicodeClasses, Members)
{
    // The cases sit where neighbouring classes differ. The plain space is printable but not
    // graphic, and the no-break space is neither printable here nor a control. Superscript two is
    // alphanumeric without being a digit. The Adlam and Cherokee letters pin the tables to their
    // Unicode version.
    struct Case {
        const char *what;
        // The result is compared with exactly 0 or 1, so a class function may not return just any
        // nonzero value.
        int (*test)(uint32_t);
        uint32_t c;
        int expected;
    } cases[] = {
        {"print space", UnicodeIsPrint, 0x20, 1},
        {"print nbsp", UnicodeIsPrint, 0xA0, 0},
        {"print letter", UnicodeIsPrint, 0x41, 1},
        {"print control", UnicodeIsPrint, 0x7F, 0},
        {"graph combining acute", UnicodeIsGraph, 0x301, 1},
        {"graph space", UnicodeIsGraph, 0x20, 0},
        {"graph ideographic space", UnicodeIsGraph, 0x3000, 0},
        {"graph soft hyphen", UnicodeIsGraph, 0xAD, 0},
        {"graph line separator", UnicodeIsGraph, 0x2028, 0},
        {"graph unassigned", UnicodeIsGraph, 0x378, 0},
        {"space next line", UnicodeIsSpace, 0x85, 1},
        {"space ideographic", UnicodeIsSpace, 0x3000, 1},
        {"space zero width", UnicodeIsSpace, 0x200B, 0},
        {"digit arabic-indic three", UnicodeIsDigit, 0x663, 1},
        {"digit superscript two", UnicodeIsDigit, 0xB2, 0},
        {"alnum superscript two", UnicodeIsAlnum, 0xB2, 1},
        {"alnum roman numeral", UnicodeIsAlnum, 0x2160, 1},
        {"alnum dash", UnicodeIsAlnum, 0x2D, 0},
        {"xdigit fullwidth F", UnicodeIsXDigit, 0xFF26, 1},
        {"xdigit G", UnicodeIsXDigit, 0x47, 0},
        {"punct dollar", UnicodeIsPunct, 0x24, 1},
        {"punct caret", UnicodeIsPunct, 0x5E, 1},
        {"punct copyright (So)", UnicodeIsPunct, 0xA9, 0},
        {"alpha sharp s", UnicodeIsAlpha, 0xDF, 1},
        {"alpha multiplication", UnicodeIsAlpha, 0xD7, 0},
        {"alpha CJK", UnicodeIsAlpha, 0x4E00, 1},
        {"alpha Adlam (after 8.0)", UnicodeIsAlpha, 0x1E900, 0},
        {"alpha Cherokee small (8.0)", UnicodeIsAlpha, 0xAB70, 1},
        {"lower feminine ordinal", UnicodeIsLower, 0xAA, 1},
        {"upper roman numeral", UnicodeIsUpper, 0x2160, 1},
        {"cntrl format", UnicodeIsCntrl, 0x200E, 1},
        {"alpha above range", UnicodeIsAlpha, 0x110041, 0},
        {"alpha negative", UnicodeIsAlpha, static_cast<uint32_t>(-0x41), 0},
    };
    // The last two cases lie outside Unicode. 0x110041 would become the letter 0x41 if it were cut
    // to 16 bits, and -0x41 turns into 0xFFFFFFBF as an unsigned value.
    for (const Case &c : cases)
        EXPECT_EQ(c.test(c.c), c.expected) << c.what;
}

TEST(UnicodeCase, SimpleMappings)
{
    // A character without a simple mapping comes back unchanged, also above 0x10FFFF. Folding is
    // not the same as lower case: Cherokee folds to its capitals, 0xAB70 to 0x13A0, while
    // UnicodeToLower goes the other way. Final sigma 0x3C2 folds to the ordinary small sigma
    // 0x3C3, so that both forms compare equal.
    struct Case {
        const char *what;
        uint32_t (*map)(uint32_t);
        uint32_t c;
        uint32_t expected;
    } cases[] = {
        {"lower A", UnicodeToLower, 0x41, 0x61},
        {"lower E acute", UnicodeToLower, 0xC9, 0xE9},
        {"lower dotted I", UnicodeToLower, 0x130, 0x69},
        {"lower A with stroke", UnicodeToLower, 0x23A, 0x2C65},
        {"lower Cherokee", UnicodeToLower, 0x13A0, 0xAB70},
        {"lower Latin-A even", UnicodeToLower, 0x100, 0x101},
        {"lower Latin-A odd stays", UnicodeToLower, 0x101, 0x101},
        {"lower Adlam (after 8.0)", UnicodeToLower, 0x1E900, 0x1E900},
        {"upper Georgian Mkhedruli stays (Mtavruli came after 8.0)", UnicodeToUpper, 0x10D0, 0x10D0},
        {"upper micro", UnicodeToUpper, 0xB5, 0x39C},
        {"upper dotless i", UnicodeToUpper, 0x131, 0x49},
        {"upper y diaeresis", UnicodeToUpper, 0xFF, 0x178},
        {"upper sharp s stays", UnicodeToUpper, 0xDF, 0xDF},
        {"upper final sigma", UnicodeToUpper, 0x3C2, 0x3A3},
        {"fold micro", UnicodeFoldCase, 0xB5, 0x3BC},
        {"fold final sigma", UnicodeFoldCase, 0x3C2, 0x3C3},
        {"fold Kelvin", UnicodeFoldCase, 0x212A, 0x6B},
        {"fold capital sharp s", UnicodeFoldCase, 0x1E9E, 0xDF},
        {"fold Cherokee small to capital", UnicodeFoldCase, 0xAB70, 0x13A0},
        {"fold dotted I has no simple folding", UnicodeFoldCase, 0x130, 0x130},
        {"fold above range", UnicodeFoldCase, 0x110000, 0x110000},
    };
    // The mappings need not undo each other. The micro sign 0xB5 goes up to 0x39C, whose lower
    // case is 0x3BC and not 0xB5.
    for (const Case &c : cases)
        EXPECT_EQ(c.map(c.c), c.expected) << c.what;
}
