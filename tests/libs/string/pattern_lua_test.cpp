// The pattern matcher against lua5.1's string.find and string.gsub: the expected rows come
// from tests/libs/string/pattern_lua_cases.lua run under lua5.1, for patterns that mean the same in
// both. ASCII subjects give the same results in byte and UTF-8 mode.
#include "libs/string/pattern.h"
#include "libs/string/pattern_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Positions count from 0 and end is the last character, so an empty match has end one below start:
// "a*" on "" gives 0 and -1. lua5.1 counts from 1, where "o w" in "hello world" is 5 to 7; the row
// holds 4 and 6.
struct FindCase {
    std::string subject;
    std::string pattern;
    // Offset where the search starts, counted from 0. The subject's length is still a valid value,
    // as in the row that finds "" in "hello" at 5.
    size_t init;
    // Both positions are -1 when there is no match.
    long start;
    long end;
    // Empty when the pattern has no captures; position captures appear as "#" and a number counted
    // from 1.
    std::vector<std::string> captures;
};

// Subjects are built with an explicit length so that one with a NUL byte stays whole. "^" binds to
// init and not to the start of the subject, so "^l" in "hello" matches at 2 and at 3. "%b()" on
// "((a)" starts at 1, because the first parenthesis has no partner. In "aXbXcX", "(.-)X$" runs on
// to the last X, since the lazy item grows until "$" holds too.
const FindCase kFindCases[] = {
    {std::string("hello world", 11), "o w", 0, 4, 6, {}},
    {std::string("hello world", 11), "^hello", 0, 0, 4, {}},
    {std::string("hello world", 11), "^world", 0, -1, -1, {}},
    {std::string("hello world", 11), "world$", 0, 6, 10, {}},
    {std::string("a$b", 3), "a$b", 0, 0, 2, {}},
    {std::string("key=value", 9), "(%w+)=(%w+)", 0, 0, 8, {"key", "value"}},
    {std::string("  trim me  ", 11), "^%s*(.-)%s*$", 0, 0, 10, {"trim me"}},
    {std::string("abc", 3), "()b()", 0, 1, 1, {"#2", "#3"}},
    {std::string("THE (quick) fox", 15), "%((%a+)%)", 0, 4, 10, {"quick"}},
    {std::string("f(a(b)c)d", 9), "%b()", 0, 1, 7, {}},
    {std::string("((a)", 4), "%b()", 0, 1, 3, {}},
    {std::string("(((", 3), "%b()", 0, -1, -1, {}},
    {std::string("THE (quick) fox", 15), "%f[%a]%a+", 0, 0, 2, {}},
    {std::string("hello world", 11), "%f[%w]%w+$", 0, 6, 10, {}},
    {std::string("THE", 3), "%f[%l]", 0, -1, -1, {}},
    {std::string("aaa", 3), "a-b", 0, -1, -1, {}},
    {std::string("aaab", 4), "a-b", 0, 0, 3, {}},
    {std::string("aaab", 4), "a*", 0, 0, 2, {}},
    {std::string("", 0), "a*", 0, 0, -1, {}},
    {std::string("", 0), "a+", 0, -1, -1, {}},
    {std::string("abc", 3), "a?b?c?d?", 0, 0, 2, {}},
    {std::string("x = 10, y = 20", 14), "(%a)%s*=%s*(%d+)", 0, 0, 5, {"x", "10"}},
    {std::string("hello hello", 11), "(h%a+) %1", 0, 0, 10, {"hello"}},
    {std::string("hello help", 10), "(h%a+) %1", 0, -1, -1, {}},
    {std::string("[test]", 6), "[%[%]]", 0, 0, 0, {}},
    {std::string("a]b", 3), "[]]", 0, 1, 1, {}},
    {std::string("a-b", 3), "[a-]+", 0, 0, 1, {}},
    {std::string("b^a", 3), "[%^]", 0, 1, 1, {}},
    {std::string("a^b", 3), "[b^]", 0, 1, 1, {}},
    {std::string("0x1F", 4), "%x+", 0, 0, 0, {}},
    {std::string("ABC def", 7), "%u+", 0, 0, 2, {}},
    {std::string("ABC def", 7), "%l+", 0, 4, 6, {}},
    {std::string("a.b", 3), "%.", 0, 1, 1, {}},
    {std::string("a+b", 3), "a%+b", 0, 0, 2, {}},
    {std::string("tab\x09"
                 "sep",
                 7),
     "%c",
     0,
     3,
     3,
     {}},
    {std::string("a,b;c", 5), "%p+", 0, 1, 1, {}},
    {std::string("123abc", 6), "%D+", 0, 3, 5, {}},
    {std::string("abc  123", 8), "%S+%s+(%d+)", 0, 0, 7, {"123"}},
    {std::string("abc", 3), ".-b", 0, 0, 1, {}},
    {std::string("abc", 3), "(.-)c", 0, 0, 2, {"ab"}},
    {std::string("aXbXc", 5), "(.*)X", 0, 0, 3, {"aXb"}},
    {std::string("aXbXc", 5), "(.-)X", 0, 0, 1, {"a"}},
    {std::string("hello", 5), "l+", 0, 2, 3, {}},
    {std::string("hello", 5), "(l)(l)", 0, 2, 3, {"l", "l"}},
    {std::string("hello", 5), "((l)l)", 0, 2, 3, {"ll", "l"}},
    {std::string("hello world", 11), "o", 5, 7, 7, {}},
    {std::string("hello", 5), "l", 4, -1, -1, {}},
    {std::string("hello", 5), "", 5, 5, 4, {}},
    {std::string("hello", 5), "^l", 2, 2, 2, {}},
    {std::string("hello", 5), "^l", 3, 3, 3, {}},
    {std::string("abc", 3), "[^a]+", 0, 1, 2, {}},
    {std::string("abc", 3), "[a-b]+", 0, 0, 1, {}},
    {std::string("ABC", 3), "[%l]", 0, -1, -1, {}},
    {std::string("x-", 2), "[x-]+", 0, 0, 1, {}},
    {std::string("a\x00"
                 "b",
                 3),
     "%z",
     0,
     1,
     1,
     {}},
    {std::string("a\x00"
                 "b",
                 3),
     "%Z+",
     0,
     0,
     0,
     {}},
    {std::string("one two  three", 14), "(%w+)%s*$", 0, 9, 13, {"three"}},
    {std::string("date: 2024-01-15", 16), "(%d+)-(%d+)-(%d+)", 0, 6, 15, {"2024", "01", "15"}},
    {std::string("  ", 2), "^%s*$", 0, 0, 1, {}},
    {std::string("x", 1), "()", 0, 0, -1, {"#1"}},
    {std::string("", 0), "()", 0, 0, -1, {"#1"}},
    {std::string("abc", 3), "(a)(b)(c)", 0, 0, 2, {"a", "b", "c"}},
    {std::string("aaa", 3), "(a*(.)%w(%s*))", 0, 0, 2, {"aaa", "a", ""}},
    {std::string("hello", 5), "(h)(e)(l)(l)(o)", 0, 0, 4, {"h", "e", "l", "l", "o"}},
    {std::string("[[x]]", 5), "%[(%[?)(.-)%]", 0, 0, 3, {"[", "x"}},
    {std::string("1.5e10", 6), "^[+-]?%d+%.?%d*[eE]?%d*$", 0, 0, 5, {}},
    {std::string("alpha beta", 10), "%a+", 1, 1, 4, {}},
    {std::string("abcabc", 6), "(abc)%1", 0, 0, 5, {"abc"}},
    {std::string("ab", 2), "a()b", 0, 0, 1, {"#2"}},
    {std::string("%", 1), "%%", 0, 0, 0, {}},
    {std::string("a b", 3), "%W", 0, 1, 1, {}},
    {std::string("AbC", 3), "%A*", 0, 0, -1, {}},
    {std::string("\x0a"
                 "\x09"
                 " ",
                 3),
     "%s+",
     0,
     0,
     2,
     {}},
    {std::string("a_b", 3), "[%w_]+", 0, 0, 2, {}},
    {std::string("zz", 2), "[a-y]", 0, -1, -1, {}},
    {std::string("-", 1), "[+-]", 0, 0, 0, {}},
    {std::string("f.x", 3), "[.]", 0, 1, 1, {}},
    {std::string("x key=12 k=", 11), "(%a+)=(%d+)", 0, 2, 7, {"key", "12"}},
    {std::string("aXbXcX", 6), "(.-)X$", 0, 0, 5, {"aXbXc"}},
    {std::string("ab", 2), "a-()b", 0, 0, 1, {"#2"}},
    {std::string("xay", 3), "(a*)y", 0, 1, 2, {"a"}},
    {std::string("xaay", 4), "((a)*)y", 0, -1, -1, {}},
    {std::string("zzb", 3), "z*b+", 0, 0, 2, {}},
    {std::string("abab", 4), "(a)(b)%1b", 0, 0, 3, {"a", "b"}},
    {std::string("a)b", 3), "a%)b", 0, 0, 2, {}},
    {std::string("aab", 3), "a-%b()", 0, -1, -1, {}},
    {std::string("q", 1), "q", 0, 0, 0, {}},
    {std::string("qq", 2), "q", 1, 1, 1, {}},
};

struct ReplaceCase {
    std::string subject;
    std::string pattern;
    std::string replacement;
    // Upper limit on replacements; with 0 or -1 the subject comes back unchanged and count is 0.
    long max;
    std::string result;
    // Replacements made, including those that put back the same text: "%w" with "%1" on "abc"
    // counts 3.
    long count;
};

// Many rows set max to the subject's length plus one, which has room for an empty match before
// each character and one at the end: "abc" with "x*" gives 4. "b*" on "abc" gives XaXXcX: empty
// before "a", then "b" itself, then empty before "c" and at the end. "^a" on "aaa" replaces once,
// as the anchor does not match again after the first replacement.
const ReplaceCase kReplaceCases[] = {
    {"hello world", "(%w+) (%w+)", "%2 %1", 12, "world hello", 1},
    {"hello world", "o", "0", 12, "hell0 w0rld", 2},
    {"hello world", "o", "0", 1, "hell0 world", 1},
    {"abc", "x*", "-", 4, "-a-b-c-", 4},
    {"abc", "", "-", 4, "-a-b-c-", 4},
    {"hello world", "%w+", "<%0>", 12, "<hello> <world>", 2},
    {"hello", "l", "%%", 6, "he%%o", 2},
    {"abc", "^a", "X", 4, "Xbc", 1},
    {"aaa", "^a", "X", 4, "Xaa", 1},
    {"abc", "(b)", "[%1]", 4, "a[b]c", 1},
    {"abc", "()", "%1", 4, "1a2b3c4", 4},
    {"a,b,,c", ",", ";", 7, "a;b;;c", 3},
    {"hello world from lua", "(%w+)", "%1%1", 2, "hellohello worldworld from lua", 2},
    {"abc", ".", "%0%0", 4, "aabbcc", 3},
    {"  x  ", "^%s+", "", 6, "x  ", 1},
    {"abc", "b*", "X", 4, "XaXXcX", 4},
    {"abc", "%w", "%1", 4, "abc", 3},
    {"", "", "x", 1, "x", 1},
    {"", "a", "x", 1, "", 0},
    {"abc", "a", "x", 0, "abc", 0},
    {"abc", "a", "x", -1, "abc", 0},
    {"one two", "(o)", "%1%0", 8, "oone twoo", 2},
    {"a.b.c", "%.", "/", 6, "a/b/c", 2},
    {"x^2", "%^", "**", 4, "x**2", 1},
    {"aaa", "a-", "!", 4, "!a!a!a!", 4},
    {"hello", "(l+)", "<%1>", 6, "he<ll>o", 1},
    {"k=1, kk=22, k=", "(%a+)=(%d+)", "%2=%1", 15, "1=k, 22=kk, k=", 2},
    {"a.b.c", "b", "B", 6, "a.B.c", 1},
    {"bbb", "b", "", 2, "b", 2},
    {"xyz", "q", "Q", 4, "xyz", 0},
    {"a b  c", " +", "_", 7, "a_b_c", 2},
};

// What PatternFindStrDirect reports: positions of the first and last character, captures
// as text or "#" and their position.
PatternFound Find(const std::string &s, const std::string &p, size_t init, int utf8)
{
    // init goes through as a byte offset in both modes. This works because the subjects are ASCII,
    // where a byte is a character; a row with other text would need a conversion first.
    return FindPatternAt(s, p, utf8, init);
}

// The parameter is the utf8 flag handed to the matcher, 0 or 1.
class PatternLuaFind : public ::testing::TestWithParam<int>
{
};

TEST_P(PatternLuaFind, MatchesLua51)
{
    int utf8 = GetParam();
    for (const FindCase &c : kFindCases) {
        // Names the row in a failure message, since the loop runs the whole table inside one test.
        SCOPED_TRACE("subject \"" + c.subject + "\" pattern \"" + c.pattern + "\" init " +
                     std::to_string(c.init));
        PatternFound got = Find(c.subject, c.pattern, c.init, utf8);
        // A miss is no error, so this holds for the rows with -1 as well.
        EXPECT_EQ(got.error, 0);
        EXPECT_EQ(got.start, c.start);
        EXPECT_EQ(got.end, c.end);
        // Compared as a whole list, so a capture too many or too few fails too.
        EXPECT_EQ(got.captures, c.captures);
    }
}

TEST_P(PatternLuaFind, ReplaceMatchesLua51)
{
    int utf8 = GetParam();
    for (const ReplaceCase &c : kReplaceCases) {
        SCOPED_TRACE("subject \"" + c.subject + "\" pattern \"" + c.pattern + "\" replacement \"" +
                     c.replacement + "\"");
        PatternTextReplacer replacer(c.replacement.data(), c.replacement.size());
        std::string out;
        // Starts at -1 so that a row expecting 0 passes only if PatternReplace has written the
        // count.
        int64_t count = -1;
        // No step budget is passed, so the default applies.
        ErrorCode err = PatternReplace(c.subject.data(), c.subject.size(), c.pattern.data(), c.pattern.size(),
                                       utf8, c.max, &replacer, &out, &count);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(out, c.result);
        EXPECT_EQ(count, c.count);
    }
}

// Runs both tests in byte mode and in UTF-8 mode against the same tables, so a row belongs there
// only if its result is the same in both.
INSTANTIATE_TEST_SUITE_P(BothEncodings, PatternLuaFind, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int> &info) {
                             // The suffix becomes part of the test name, where googletest needs
                             // the names to differ and to consist of letters, digits and
                             // underscores.
                             return info.param ? "Utf8" : "Bytes";
                         });

} // namespace
