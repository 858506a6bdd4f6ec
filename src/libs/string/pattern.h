// The pattern matcher behind the string library's pattern commands: Lua-style patterns
// over bytes or UTF-8 characters, captures, search, iteration and global replacement.
#pragma once

#include "vm/vm.h"

#include <cstddef>
#include <cstdint>
#include <string>

constexpr int PATTERN_MAXCAPTURES = 32;
// Nesting of the matching routine; one more entry fails with ERR_COMPLEXPATTERN.
constexpr int PATTERN_MAXDEPTH = 200;

// Capture lengths below 0 mark a capture still open or a position capture.
constexpr ptrdiff_t PATTERN_CAPOPEN = -1;
constexpr ptrdiff_t PATTERN_CAPPOSITION = -2;

struct PatternCapture {
    const char *init;
    ptrdiff_t len;
};

// One series of match attempts over one subject with one pattern.
struct MatchState {
    int depthLeft;
    const char *srcInit;
    const char *srcEnd;
    const char *patEnd;
    int level; // captures opened so far
    PatternCapture capture[PATTERN_MAXCAPTURES];
    int utf8;
    // 0, or the code that stopped the matcher; every routine returns no match once set.
    ErrorCode error;
    // Work left before the series fails as too complex, so that runaway backtracking
    // ends with an error instead of running for hours.
    uint64_t stepsLeft;
};

// The work budget of a series over a subject of that length: generous enough that only
// runaway backtracking reaches it.
uint64_t PatternDefaultStepBudget(size_t subjectLength);

// Starts a series: subject and pattern are byte ranges (NUL bytes are ordinary
// characters); utf8 reads both as UTF-8 characters. Uses the default step budget.
void PatternInit(MatchState *ms, const char *subject, size_t length, const char *pattern,
                 size_t patternLength, int utf8);

// One attempt at s with the pattern from p: the end of the match, or nullptr when it does
// not match or ms->error is set. The captures are reset first.
const char *PatternMatch(MatchState *ms, const char *s, const char *p);

// Attempts from `from` onwards, one character (or byte) at a time up to and including the
// subject's end; only at `from` when anchored. Returns the start of the first match with
// its end in *end, or nullptr (no match, or ms->error).
const char *PatternSearch(MatchState *ms, const char *from, const char *p, int anchored, const char **end);

// The search of the find commands: a leading "^" in the pattern (which starts at p and
// ends at the state's pattern end) anchors it at byte offset init. As PatternSearch.
const char *PatternFind(MatchState *ms, const char *p, size_t init, const char **end);

// One step of the iteration of PatternFindStr, where "^" is an ordinary character: the next
// match at or after byte offset *position, whose end becomes the new position (one
// character further on for an empty match). nullptr when no match is left or on an error.
const char *PatternNext(MatchState *ms, const char *p, size_t *position, const char **end);

// The 0-based position of a pointer into the subject: characters in UTF-8, else bytes.
size_t PatternPosition(const MatchState *ms, const char *s);

// The next character boundary after s (the subject's end stays where it is).
const char *PatternNextChar(const MatchState *ms, const char *s);

// The number of results of a match: its captures, or 1 (the whole match) when it has
// none and wholeMatch is set.
int PatternResultCount(const MatchState *ms, int wholeMatch);

// A result of a match: text, or for a position capture the 1-based position in the
// subject (characters in UTF-8, bytes otherwise).
struct PatternValue {
    const char *text;
    size_t length;
    int isPosition;
    size_t position;
};

// Result i of the match [s, e): capture i, or the whole match for i 0 without captures.
// 0, ERR_INVCAPIDX or ERR_UNFINISHEDCAPTURE.
ErrorCode PatternGetCapture(const MatchState *ms, int i, const char *s, const char *e, PatternValue *value);

// Appends a capture's value as text (a position as its decimal number).
void PatternAppendValue(const PatternValue &value, std::string *out);

// Appends the replacement text for the match [s, e): "%0" the whole match, "%1" to "%9"
// the captures, "%%" a "%"; any other "%" is ERR_ESCREPLACE.
ErrorCode PatternAppendReplacement(const MatchState *ms, const char *replacement, size_t length,
                                   const char *s, const char *e, std::string *out);

// What a global replacement puts in place of each match.
class PatternReplacer
{
  public:
    virtual ~PatternReplacer() = default;
    // Appends the replacement for the match [s, e); 0 or an ErrorCode that stops the run.
    virtual ErrorCode Append(const MatchState *ms, const char *s, const char *e, std::string *out) = 0;
};

// A replacement text (see PatternAppendReplacement).
class PatternTextReplacer : public PatternReplacer
{
  public:
    PatternTextReplacer(const char *text, size_t length) : text_(text), length_(length) {}
    ErrorCode Append(const MatchState *ms, const char *s, const char *e, std::string *out) override;

  private:
    const char *text_;
    size_t length_;
};

// Replaces at most maxReplacements matches (a leading "^" anchors: at most one) and stores
// the new text in *out and the number of matches in *count. A stepBudget of 0 takes the
// default. Returns 0 or an ErrorCode (ERR_MEM when the result does not fit in memory).
ErrorCode PatternReplace(const char *subject, size_t length, const char *pattern, size_t patternLength,
                         int utf8, int64_t maxReplacements, PatternReplacer *replacer, std::string *out,
                         int64_t *count, uint64_t stepBudget = 0);
