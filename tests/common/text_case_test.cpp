// ISO-8859-1 tables, case change and comparisons through the Utf8Mode dispatchers.
#include "common/text_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Runs a test in one encoding mode and puts the program-wide flag back.
class ModeGuard
{
  public:
    // The old mode is saved in the initializer, before the body overwrites the flag. The
    // destructor restores it at the end of the scope, also when a failed assertion leaves the test
    // early.
    explicit ModeGuard(int mode) : saved_(Utf8Mode) { Utf8Mode = mode; }
    ~ModeGuard() { Utf8Mode = saved_; }

  private:
    int saved_;
};

// Reduces a comparison result to -1, 0 or 1, for checks where only the direction matters and not
// the size of the difference.
int Sign(int v)
{
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}

} // namespace

TEST(Latin1Tables, ClassesAndCase)
{
    // The expected classes are computed from plain ranges instead of a second table. From 0xC0
    // upwards everything is a letter except the multiplication sign 0xD7 and the division sign
    // 0xF7.
    for (int c = 0; c < 256; ++c) {
        bool graph = (c >= 0x21 && c <= 0x7E) || c >= 0xA1;
        bool alpha =
            (c >= 0x41 && c <= 0x5A) || (c >= 0x61 && c <= 0x7A) || (c >= 0xC0 && c != 0xD7 && c != 0xF7);
        EXPECT_EQ(Latin1IsGraph(c), graph) << c;
        EXPECT_EQ(Latin1IsAlpha(c), alpha) << c;
        EXPECT_EQ(Latin1IsAlnum(c), alpha || (c >= 0x30 && c <= 0x39)) << c;
        // The argument is reduced to its low byte.
        EXPECT_EQ(Latin1IsAlpha(c + 0x100), Latin1IsAlpha(c)) << c;
    }
    // 0xAA, 0xB5 and 0xBA are letters in Unicode but not in these tables.
    for (int c : {0xAA, 0xB5, 0xBA, 0xD7, 0xF7, 0xA0})
        EXPECT_EQ(Latin1IsAlpha(c), 0) << c;
    EXPECT_EQ(Latin1IsUpper(0xDE), 1);
    EXPECT_EQ(Latin1IsLower(0xFE), 1);
    // 0xB5 is lower case here although it is not alphabetic, so code must not take one class to
    // imply the other.
    EXPECT_EQ(Latin1IsLower(0xB5), 1);
    EXPECT_EQ(Latin1IsUpper(0xD7), 0);
    // 0xDE and 0xFE are upper and lower case but are not mapped to each other. 0xDF and 0xFF also
    // stay, as they have no single upper case character within ISO-8859-1.
    struct Case {
        int c, lower, upper;
    } cases[] = {
        {'A', 'a', 'A'},    {'z', 'z', 'Z'},    {0xC0, 0xE0, 0xC0}, {0xDD, 0xFD, 0xDD},
        {0xFD, 0xFD, 0xDD}, {0xDE, 0xDE, 0xDE}, {0xFE, 0xFE, 0xFE}, {0xDF, 0xDF, 0xDF},
        {0xFF, 0xFF, 0xFF}, {0xD7, 0xD7, 0xD7}, {0xF7, 0xF7, 0xF7}, {'1', '1', '1'},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Latin1ToLower(c.c), c.lower) << c.c;
        EXPECT_EQ(Latin1ToUpper(c.c), c.upper) << c.c;
    }
}

TEST(Dispatchers, FollowUtf8Mode)
{
    {
        // Each mode has its own block, so the first guard has put the flag back before the second
        // one saves it.
        ModeGuard mode(1);
        EXPECT_EQ(ToLowerChar(0xC9), 0xE9u);
        EXPECT_EQ(ToUpperChar(0xFF), 0x178u);
        EXPECT_EQ(ToUpperChar(0x3B1), 0x391u);
        EXPECT_EQ(IsAlphaChar(0x3B1), 1);
        EXPECT_EQ(IsAlnumChar(0x663), 1);
        EXPECT_EQ(IsGraphChar(0x301), 1);
        // Four bytes for the longest UTF-8 sequence and one for the terminator.
        char buffer[5];
        EXPECT_STREQ(CharToString(buffer, 0x20AC), "\xE2\x82\xAC");
        EXPECT_STREQ(CharToString(buffer, 0), "");
    }
    {
        ModeGuard mode(0);
        EXPECT_EQ(ToLowerChar(0xC9), 0xE9u);
        // The upper case U+0178 used in the other mode does not fit in a byte, so the character
        // stays.
        EXPECT_EQ(ToUpperChar(0xFF), 0xFFu);
        EXPECT_EQ(ToUpperChar(0x161), 0x41u); // the low byte: 'a'
        EXPECT_EQ(IsAlphaChar(0x3B1), 0);     // 0xB1 is no letter
        EXPECT_EQ(IsGraphChar(0xA0), 0);
        char buffer[5];
        EXPECT_STREQ(CharToString(buffer, 0xE9), "\xE9");
    }
}

TEST(CaseChange, InPlaceKeepsTheLength)
{
    // The change is made in place, so a character is replaced only if its counterpart takes as
    // many bytes in UTF-8. Some literals are split after an escape because a following 'e' or 'b'
    // would be read as another hex digit.
    struct Case {
        int mode;
        bool upper;
        const char *in;
        const char *out;
    } cases[] = {
        {1, true,
         "stra\xC3\x9F"
         "e \xC3\xA9t\xC3\xA9",
         "STRA\xC3\x9F"
         "E \xC3\x89T\xC3\x89"},
        {1, true, "\xC4\xB1", "\xC4\xB1"},  // dotless i: its upper case I is one byte
        {1, false, "\xC8\xBA", "\xC8\xBA"}, // U+023A: its lower case takes three bytes
        {1, false, "\xCE\x91\xCE\xA3 ABC", "\xCE\xB1\xCF\x83 abc"},
        {1, true, "\xE1\x8F\xB8", "\xE1\x8F\xB0"}, // Cherokee small ye
        {1, true,
         "a\xC3"
         "b",
         "A\xC3"
         "B"}, // a lone lead stays
        {0, false, "\xC9\xDE\xDDX", "\xE9\xDE\xFDx"},
        {0, true, "\xE9\xFE\xFF\xDFx", "\xC9\xFE\xFF\xDFX"},
    };
    for (const Case &c : cases) {
        ModeGuard mode(c.mode);
        // The functions write to their argument, so each case works on a copy of its literal.
        std::string text = c.in;
        char *result = c.upper ? UpperString(text.data()) : LowerString(text.data());
        EXPECT_EQ(result, text.data());
        // Reading the text again through c_str stops at the first terminator, so one written too
        // early would show as a shorter string.
        EXPECT_EQ(std::string(text.c_str()), c.out) << c.in;
    }
}

TEST(CompareNoCase, Utf8Mode)
{
    ModeGuard mode(1);
    // In this mode the results are exactly -1, 0 or 1. Sharp s is compared as one character and
    // not as "ss", so it sorts behind the 's' it meets in the first case.
    struct Case {
        const char *a;
        const char *b;
        int expected;
    } cases[] = {
        {"Stra\xC3\x9F"
         "e",
         "STRASSE", 1}, // simple folding only
        {"\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89", 0},
        {"abc", "abcd", -1},
        {"abcd", "ABC", 1},
        {"", "", 0},
        {"K", "\xE2\x84\xAA", 0},    // Kelvin sign folds to k
        {"\xCF\x82", "\xCE\xA3", 0}, // final sigma
        {"a", "B", -1},
        {"\xC3", "\xC3\xA9", -1}, // a lone lead is its byte value
    };
    for (const Case &c : cases)
        EXPECT_EQ(CompareNoCase(c.a, c.b), c.expected) << c.a << " / " << c.b;
    EXPECT_EQ(CompareNoCaseN("abcX", "ABCy", 3), 0);
    // A string that ends before the limit sorts first: after "ab" the terminator meets 'C'.
    EXPECT_EQ(CompareNoCaseN("ab", "ABC", 3), -1);
    // This variant goes by the length alone. The zero byte is compared like any other, and the
    // difference behind it still counts.
    EXPECT_EQ(Utf8CompareNoCaseLen("a\0b", "A\0B", 3), 0);
    EXPECT_EQ(Utf8CompareNoCaseLen("a\0b", "A\0C", 3), -1);
}

TEST(CompareNoCase, Latin1Mode)
{
    ModeGuard mode(0);
    EXPECT_EQ(CompareNoCase("\xE9", "\xC9"), 0);
    // The case tables do not pair these two, so the comparison keeps them apart.
    EXPECT_NE(CompareNoCase("\xFE", "\xDE"), 0);
    EXPECT_EQ(CompareNoCase("abc", "ABC"), 0);
    EXPECT_EQ(Sign(CompareNoCase("abc", "ABD")), -1);
    EXPECT_EQ(Sign(CompareNoCase("abc", "AB")), 1);
    EXPECT_EQ(CompareNoCase("a", "b"), 'A' - 'B');
    EXPECT_EQ(CompareNoCaseN("abcX", "ABCy", 3), 0);
    // A limit beyond the end is allowed, because the comparison stops at the common terminator.
    EXPECT_EQ(CompareNoCaseN("ab", "ab", 10), 0);
}

TEST(CompareLocale, Latin1ModeIsByteOrder)
{
    ModeGuard mode(0);
    // The last argument asks for case to count. 'B' is 0x42 and 'a' is 0x61, so the capital comes
    // first whatever the letter.
    EXPECT_LT(CompareLocale("B", "a", 1), 0);
    EXPECT_EQ(CompareLocale("abc", "ABC", 0), 0);
    EXPECT_GT(CompareLocale("\xE9", "z", 1), 0);
}

TEST(CompareLocale, Utf8ModeUsesCollation)
{
    ModeGuard mode(1);
    // Collation puts accented letters beside their base letter, unlike byte order.
    EXPECT_EQ(CompareLocale("\xC3\xA9t\xC3\xA9", "zoo", 1), -1);
    // Byte order would put the capital 'B' first, so this result can only come from collation.
    EXPECT_EQ(CompareLocale("apple", "Banana", 1), -1);
    EXPECT_EQ(CompareLocale("abc", "ABC", 0), 0);
    // Which case comes first is left open. The two must only not be equal.
    EXPECT_NE(CompareLocale("abc", "ABC", 1), 0);
    EXPECT_EQ(CompareLocale("b", "a", 1), 1);
}
