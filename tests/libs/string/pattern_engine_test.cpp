// The pattern matcher's own rules: error codes, the nesting limit, the work budget, UTF-8
// characters, ISO-8859-1 classes, iteration and replacement texts.
#include "common/error_codes.h"
#include "common/text_encoding.h"
#include "kernel/errors/errors.h"
#include "libs/string/pattern.h"
#include "libs/string/pattern_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using Found = PatternFound;

// The find commands' view: init in characters (UTF-8) or bytes.
Found Find(const std::string &s, const std::string &p, int utf8, size_t initChars = 0)
{
    // FindPatternAt takes a byte offset, so a character count is converted first: for "\xC3\xA9ab"
    // and initChars 1 the offset is 2, past both bytes of the first character. In byte mode the
    // number is used as it is.
    size_t init = utf8 ? Utf8CharsToBytes(s.c_str(), static_cast<ptrdiff_t>(initChars)) : initChars;
    return FindPatternAt(s, p, utf8, init);
}

std::string Repeat(const std::string &s, int n)
{
    std::string out;
    for (int i = 0; i < n; i++)
        out += s;
    return out;
}

struct ErrorCase {
    const char *subject;
    std::string pattern;
    ErrorCode code;
};

TEST(PatternErrors, MessagesShowTheirTextsWithSinglePercentSigns)
{
    const struct {
        ErrorCode code;
        const char *text;
    } cases[] = {
        {ERR_INVCAPIDX, "Invalid capture index!"},
        {ERR_INVPATCAP, "Invalid pattern capture!"},
        {ERR_MALFORMPAT1, "Malformed pattern! (ends with \"%\")"},
        {ERR_MALFORMPAT2, "Malformed pattern! (missing \"]\")"},
        {ERR_UNBALANCEDPAT, "Unbalanced pattern!"},
        {ERR_TOOMANYCAPTURES, "Too many captures!"},
        {ERR_MISSINGOPBRACK, "Missing \"[\" after \"%f\" in pattern!"},
        {ERR_UNFINISHEDCAPTURE, "Unfinished capture!"},
        {ERR_COMPLEXPATTERN, "Pattern too complex!"},
        {ERR_ESCREPLACE, "Invalid use of escape character in replacement string!"},
        {ERR_INVREPLACE, "Invalid replacement value!"},
    };
    for (const auto &c : cases) {
        char text[256];
        EXPECT_STREQ(GetErrorText(c.code, text, sizeof text), c.text) << c.code;
    }
}

TEST(PatternErrors, MalformedPatternsReportTheirCodes)
{
    // In "[a%]" the "%" escapes the bracket, so the set never closes. "(a%1)" refers to capture 1
    // while it is still open, and "(a)%2" to a capture the pattern does not have. FindPatternAt
    // also keeps an error from PatternGetCapture, so a code raised while captures are read out
    // counts here as well.
    const ErrorCase cases[] = {
        {"abc", "abc%", ERR_MALFORMPAT1},
        {"abc", "%", ERR_MALFORMPAT1},
        {"abc", "[abc", ERR_MALFORMPAT2},
        {"abc", "[a%]", ERR_MALFORMPAT2},
        {"abc", "[^", ERR_MALFORMPAT2},
        {"(x)", "%b(", ERR_UNBALANCEDPAT},
        {"(x)", "%b", ERR_UNBALANCEDPAT},
        {"abc", "%f", ERR_MISSINGOPBRACK},
        {"abc", "%fa", ERR_MISSINGOPBRACK},
        {"abc", ")", ERR_INVPATCAP},
        {"aa", "(a)%2", ERR_INVCAPIDX},
        {"aa", "%0", ERR_INVCAPIDX},
        {"aa", "(a%1)", ERR_INVCAPIDX},
        {"aaa", "(a", ERR_UNFINISHEDCAPTURE},
        {"", Repeat("()", 33), ERR_TOOMANYCAPTURES},
    };
    for (int utf8 = 0; utf8 <= 1; utf8++) {
        for (const ErrorCase &c : cases) {
            SCOPED_TRACE(c.pattern);
            EXPECT_EQ(Find(c.subject, c.pattern, utf8).error, c.code);
        }
    }
    // 32 captures are allowed.
    Found f = Find("", Repeat("()", 32), 0);
    EXPECT_EQ(f.error, 0);
    EXPECT_EQ(f.captures.size(), 32u);
}

TEST(PatternErrors, ErrorsAppearOnlyWhereTheMatcherGets)
{
    // The first item never matches, so the broken tail is never read.
    EXPECT_EQ(Find("xyz", "a%", 0).error, 0);
    // start keeps its default of -1 after an error too, so it takes both checks to tell a plain
    // miss from a failure.
    EXPECT_EQ(Find("xyz", "a%", 0).start, -1);
}

TEST(PatternLimits, NestingStopsAtTwoHundredEntries)
{
    // Each matched optional item nests one more entry of the matcher.
    std::string s(200, 'a');
    // 199 optional items plus the first entry make 200, which still passes; one more item fails.
    // The items take 199 of the 200 characters, so the last position, counted from 0, is 198.
    Found ok = Find(s, Repeat("a?", 199), 0);
    EXPECT_EQ(ok.error, 0);
    EXPECT_EQ(ok.end, 198);
    EXPECT_EQ(Find(s, Repeat("a?", 200), 0).error, ERR_COMPLEXPATTERN);
    EXPECT_EQ(Find(s, Repeat("a?", 5000), 1).error, ERR_COMPLEXPATTERN);
    // Plain items do not nest: a long literal pattern matches.
    std::string lit(5000, 'b');
    EXPECT_EQ(Find(lit, lit, 1).start, 0);
}

TEST(PatternLimits, RunawayBacktrackingEndsWithAnError)
{
    std::string s(60, 'a');
    // The subject has no "b", so the matcher would have to try the many ways of sharing 60
    // characters among 30 lazy items before it could report a miss.
    std::string p = Repeat("a-", 30) + "b";
    MatchState ms;
    PatternInit(&ms, s.data(), s.size(), p.data(), p.size(), 0);
    // Lowered after PatternInit has prepared the state, so this small budget is the one
    // PatternFind works with.
    ms.stepsLeft = 100000;
    const char *e;
    EXPECT_EQ(PatternFind(&ms, p.data(), 0, &e), nullptr);
    // A null result alone would also mean no match; the error field tells that the budget ran out.
    EXPECT_EQ(ms.error, ERR_COMPLEXPATTERN);

    PatternTextReplacer replacer("x", 1);
    std::string out;
    int64_t count;
    EXPECT_EQ(PatternReplace(s.data(), s.size(), p.data(), p.size(), 1, 100, &replacer, &out, &count, 100000),
              ERR_COMPLEXPATTERN);
    // The default budget leaves ordinary work alone.
    EXPECT_GT(PatternDefaultStepBudget(0), 1000000000u);
}

TEST(PatternUtf8, PositionsCountCharacters)
{
    // The literal is split because "a" and "b" are hex digits and would be taken into the \xA9
    // escape. The bytes are C3 A9 61 62.
    const std::string s = "\xC3\xA9"
                          "ab"; // é a b
    Found f = Find(s, "b", 1);
    EXPECT_EQ(f.start, 2);
    EXPECT_EQ(f.end, 2);
    f = Find(s, "a", 1, 1);
    EXPECT_EQ(f.start, 1);
    EXPECT_EQ(f.end, 1);
    // In bytes the same text is four positions long.
    f = Find(s, "b", 0);
    EXPECT_EQ(f.start, 3);
    f = Find(s, "a()", 1);
    // start and end count from 0, but a position capture counts from 1: the place after "a" is
    // character 2, reported as #3. In bytes it is offset 3, reported as #4.
    EXPECT_EQ(f.captures, std::vector<std::string>{"#3"});
    f = Find(s, "a()", 0);
    EXPECT_EQ(f.captures, std::vector<std::string>{"#4"});
}

TEST(PatternUtf8, ItemsAreWholeCharacters)
{
    const std::string e = "\xC3\xA9";      // é U+00E9
    const std::string o = "\xC3\xB4";      // ô U+00F4
    const std::string upperA = "\xC3\x84"; // Ä
    const std::string guillemets = "\xC2\xAB"
                                   "a"
                                   "\xC2\xAB"
                                   "b"
                                   "\xC2\xBB"
                                   "c"
                                   "\xC2\xBB"
                                   "d";
    EXPECT_EQ(Find(e, "^.$", 1).start, 0);
    // In byte mode "." takes one byte of the two, so "$" finds another byte and the match fails.
    EXPECT_EQ(Find(e, "^.$", 0).start, -1);
    EXPECT_EQ(Find(o, "[" + e + "-\xC3\xB6]", 1).start, 0);
    EXPECT_EQ(Find(e + e + "x", e + "+", 1).end, 1);
    EXPECT_EQ(Find(e + e + "x", e + "*x", 1).end, 2);
    EXPECT_EQ(Find(upperA + "b", "%u", 1).start, 0);
    EXPECT_EQ(Find(upperA + "b", "%l", 1).start, 1);
    EXPECT_EQ(Find(e, "%a", 1).start, 0);
    EXPECT_EQ(Find(e, "%A", 1).start, -1);
    // A frontier needs a character outside the set before one inside it. "x" and the accented
    // letter are both letters, so there is none between them; in the next row the space supplies
    // it.
    EXPECT_EQ(Find("x" + e, "%f[%a]" + e, 1).start, -1);
    EXPECT_EQ(Find(" " + e + "t" + e, "%f[%a]%a+", 1).end, 3);
    Found b = Find(guillemets, "%b\xC2\xAB\xC2\xBB", 1);
    EXPECT_EQ(b.start, 0);
    EXPECT_EQ(b.end, 6);
    // Arabic-Indic digits are digits; the non-breaking space is a space.
    EXPECT_EQ(Find("\xD9\xA3", "^%d$", 1).start, 0);
    EXPECT_EQ(Find("\xC2\xA0", "^%s$", 1).start, 0);
}

TEST(PatternBytes, Latin1Classes)
{
    EXPECT_EQ(Find("\xE9", "%a", 0).start, 0);
    // Byte B2 is the superscript two in ISO-8859-1 and is not in %d. A0, the non-breaking space,
    // is not in %s here, though UTF-8 mode counts that character as a space.
    EXPECT_EQ(Find("\xB2", "%d", 0).start, -1);
    EXPECT_EQ(Find("\xC9", "%u", 0).start, 0);
    EXPECT_EQ(Find("\xA0", "%s", 0).start, -1);
    EXPECT_EQ(Find(" x", "%g", 0).start, 1);
    EXPECT_EQ(Find("x ", "%G", 0).start, 1);
    EXPECT_EQ(Find(" x", "%g", 1).start, 1);
}

std::vector<std::string> Iterate(const std::string &s, const std::string &p, int utf8)
{
    std::vector<std::string> out;
    MatchState ms;
    PatternInit(&ms, s.data(), s.size(), p.data(), p.size(), utf8);
    size_t position = 0;
    const char *e;
    // position carries the place to go on from between calls. A null result ends the loop for an
    // error as well as for the end of the matches, hence the check of ms.error below.
    while (const char *st = PatternNext(&ms, p.data(), &position, &e))
        out.emplace_back(st, static_cast<size_t>(e - st));
    EXPECT_EQ(ms.error, 0);
    return out;
}

TEST(PatternIteration, EmptyMatchesStepOneCharacter)
{
    // "x*" finds no x in "abc" and matches empty before each character and at the end: 3 + 1. The
    // two-character text gives 3 matches in UTF-8 mode and, as four bytes, 5 in byte mode.
    EXPECT_EQ(Iterate("abc", "x*", 0).size(), 4u);
    EXPECT_EQ(Iterate("\xC3\x84\xC3\x96", "x*", 1).size(), 3u);
    EXPECT_EQ(Iterate("\xC3\x84\xC3\x96", "x*", 0).size(), 5u);
    EXPECT_EQ(Iterate("one two  three", "%a+", 1), (std::vector<std::string>{"one", "two", "three"}));
    // "^" is an ordinary character here.
    EXPECT_EQ(Iterate("a^b^", "^", 0), (std::vector<std::string>{"^", "^"}));
}

std::string Replace(const std::string &s, const std::string &p, const std::string &r, ErrorCode *err,
                    int utf8 = 0, int64_t max = 1000)
{
    PatternTextReplacer replacer(r.data(), r.size());
    std::string out;
    int64_t count;
    *err = PatternReplace(s.data(), s.size(), p.data(), p.size(), utf8, max, &replacer, &out, &count);
    return out;
}

TEST(PatternReplace, ReplacementTextRules)
{
    ErrorCode err;
    EXPECT_EQ(Replace("hello world", "(%w+) (%w+)", "%2 %1", &err), "world hello");
    EXPECT_EQ(err, 0);
    Replace("abc", "b", "%x", &err);
    EXPECT_EQ(err, ERR_ESCREPLACE);
    Replace("abc", "b", "x%", &err);
    EXPECT_EQ(err, ERR_ESCREPLACE);
    Replace("abc", "(b)", "%2", &err);
    EXPECT_EQ(err, ERR_INVCAPIDX);
    // Without captures "%1" stands for the whole match, so "b" is replaced with itself.
    EXPECT_EQ(Replace("abc", "b", "%1", &err), "abc");
    EXPECT_EQ(err, 0);
    // UTF-8: the empty matches step whole characters; the text keeps its bytes.
    EXPECT_EQ(Replace("\xC3\xA9\xC3\xA9", "", "-", &err, 1), "-\xC3\xA9-\xC3\xA9-");
    // Position captures count characters from 1: 1 before the accented letter, 2 before "x", 3 at
    // the end. The literal is split so that "2" does not extend the \xA9 escape.
    EXPECT_EQ(Replace("\xC3\xA9x", "()", "%1", &err, 1), "1\xC3\xA9"
                                                         "2x3");
}

class FailingReplacer : public PatternReplacer
{
  public:
    ErrorCode Append(const MatchState *, const char *, const char *, std::string *out) override
    {
        out->append("!");
        return ++calls_ == 2 ? ERR_INVREPLACE : 0;
    }

  private:
    int calls_ = 0;
};

TEST(PatternReplace, ReplacerErrorStopsTheRun)
{
    FailingReplacer replacer;
    std::string out;
    int64_t count = -1;
    EXPECT_EQ(PatternReplace("aaa", 3, "a", 1, 0, 10, &replacer, &out, &count), ERR_INVREPLACE);
    // The second of three matches fails. count starts at -1, so 0 shows that PatternReplace wrote
    // it, and the one replacement that succeeded is not counted.
    EXPECT_EQ(count, 0);
}

TEST(PatternReplace, SubjectsWithNulBytes)
{
    // The explicit length keeps the NUL bytes; from the literal alone the string would end after
    // "a".
    const std::string s("a\0b\0", 4);
    ErrorCode err;
    EXPECT_EQ(Replace(s, "%z", "0", &err), "a0b0");
    EXPECT_EQ(Replace(s, std::string("\0", 1), "-", &err), "a-b-");
}

} // namespace
