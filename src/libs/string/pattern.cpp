// The pattern matcher: a backtracking matcher in the manner of the Lua 5.0 string library,
// compiled once for bytes (ISO-8859-1 classes) and once for UTF-8 characters (Unicode classes).
#include "libs/string/pattern.h"

#include "common/error_codes.h"
#include "common/text_encoding.h"
#include "common/unicode.h"

#include <cstring>
#include <new>
#include <stdexcept>

namespace
{

constexpr char ESC = '%';

// Results beyond the longest VM string fail before memory runs out.
constexpr size_t STRING_LIMIT = 0xFFFFFF00u;

// ---- Character classes ------------------------------------------------------------------

enum ClassBit : uint16_t {
    CL_ALPHA = 1 << 0,
    CL_CNTRL = 1 << 1,
    CL_DIGIT = 1 << 2,
    CL_GRAPH = 1 << 3,
    CL_LOWER = 1 << 4,
    CL_PUNCT = 1 << 5,
    CL_SPACE = 1 << 6,
    CL_UPPER = 1 << 7,
    CL_ALNUM = 1 << 8,
    CL_XDIGIT = 1 << 9,
};

// Class bits of every byte (ISO-8859-1 rules) and of every ASCII code point (Unicode rules,
// which agree with the tables below 0x80 but cost a search each).
struct ClassTables {
    uint16_t latin1[256];
    uint16_t ascii[128];
};

bool IsAsciiPunct(uint32_t c)
{
    return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0x7E);
}

bool IsHexDigit(uint32_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

uint16_t UnicodeClassBits(uint32_t c)
{
    uint16_t bits = 0;
    if (UnicodeIsAlpha(c)) bits |= CL_ALPHA;
    if (UnicodeIsCntrl(c)) bits |= CL_CNTRL;
    if (UnicodeIsDigit(c)) bits |= CL_DIGIT;
    if (UnicodeIsGraph(c)) bits |= CL_GRAPH;
    if (UnicodeIsLower(c)) bits |= CL_LOWER;
    if (UnicodeIsPunct(c)) bits |= CL_PUNCT;
    if (UnicodeIsSpace(c)) bits |= CL_SPACE;
    if (UnicodeIsUpper(c)) bits |= CL_UPPER;
    if (UnicodeIsAlnum(c)) bits |= CL_ALNUM;
    if (UnicodeIsXDigit(c)) bits |= CL_XDIGIT;
    return bits;
}

ClassTables BuildClassTables()
{
    ClassTables t{};
    for (uint32_t c = 0; c < 256; c++) {
        uint16_t bits = 0;
        if (Latin1IsAlpha(static_cast<int>(c))) bits |= CL_ALPHA;
        if (c < 0x20 || c == 0x7F) bits |= CL_CNTRL;
        if (c >= '0' && c <= '9') bits |= CL_DIGIT;
        if (Latin1IsGraph(static_cast<int>(c))) bits |= CL_GRAPH;
        if (Latin1IsLower(static_cast<int>(c))) bits |= CL_LOWER;
        if (IsAsciiPunct(c)) bits |= CL_PUNCT;
        if ((c >= 0x09 && c <= 0x0D) || c == 0x20) bits |= CL_SPACE;
        if (Latin1IsUpper(static_cast<int>(c))) bits |= CL_UPPER;
        if (Latin1IsAlnum(static_cast<int>(c))) bits |= CL_ALNUM;
        if (IsHexDigit(c)) bits |= CL_XDIGIT;
        t.latin1[c] = bits;
    }
    for (uint32_t c = 0; c < 128; c++)
        t.ascii[c] = UnicodeClassBits(c);
    return t;
}

// The class bit of a lower-case class letter; 0 for "z" (handled apart) and non-classes.
uint16_t ClassBitOf(uint32_t letter)
{
    switch (letter) {
    case 'a':
        return CL_ALPHA;
    case 'c':
        return CL_CNTRL;
    case 'd':
        return CL_DIGIT;
    case 'g':
        return CL_GRAPH;
    case 'l':
        return CL_LOWER;
    case 'p':
        return CL_PUNCT;
    case 's':
        return CL_SPACE;
    case 'u':
        return CL_UPPER;
    case 'w':
        return CL_ALNUM;
    case 'x':
        return CL_XDIGIT;
    default:
        return 0;
    }
}

// What "%" followed by a letter means, decided once per letter instead of per test.
enum : uint8_t { LETTER_LITERAL = 0, LETTER_CLASS = 1, LETTER_ZERO = 2 };
struct ClassLetter {
    uint8_t kind;
    uint8_t complement;
    uint16_t bit;
};

ClassLetter DescribeLetter(uint32_t lower, bool isLower)
{
    ClassLetter l{LETTER_LITERAL, 0, 0};
    if (lower == 'z') {
        l.kind = LETTER_ZERO;
    } else if (uint16_t bit = ClassBitOf(lower)) {
        l.kind = LETTER_CLASS;
        l.bit = bit;
    }
    l.complement = isLower ? 0 : 1;
    return l;
}

// Letters read as bytes (ISO-8859-1 case) and ASCII letters read as code points (Unicode
// case, the same below 0x80).
struct LetterTables {
    ClassLetter latin1[256];
    ClassLetter ascii[128];
};

LetterTables BuildLetterTables()
{
    LetterTables t{};
    for (int c = 0; c < 256; c++)
        t.latin1[c] = DescribeLetter(static_cast<uint32_t>(Latin1ToLower(c)), Latin1IsLower(c) != 0);
    for (uint32_t c = 0; c < 128; c++)
        t.ascii[c] = DescribeLetter(UnicodeToLower(c), UnicodeIsLower(c) != 0);
    return t;
}

// Built from the constant tables on the first match, not at every start of the player.
const ClassTables &Classes()
{
    static const ClassTables tables = BuildClassTables();
    return tables;
}

const LetterTables &Letters()
{
    static const LetterTables tables = BuildLetterTables();
    return tables;
}

// ---- The matcher, for bytes (U false) or UTF-8 characters (U true) ---------------------

template <bool U> struct Matcher {
    // Reads the character at p (p < end); returns its byte length.
    static inline int ReadChar(const char *p, const char *end, uint32_t *c)
    {
        unsigned char b = static_cast<unsigned char>(*p);
        if (!U || b < 0x80) {
            *c = b;
            return 1;
        }
        return Utf8DecodeLenient(p, end, c);
    }

    static inline int CharLength(const char *p, const char *end)
    {
        if (!U || static_cast<unsigned char>(*p) < 0x80) return 1;
        uint32_t c;
        return Utf8DecodeLenient(p, end, &c);
    }

    static bool HasClass(uint32_t c, uint16_t bit)
    {
        if (!U) return (Classes().latin1[c & 0xFF] & bit) != 0;
        if (c < 0x80) return (Classes().ascii[c] & bit) != 0;
        return (UnicodeClassBits(c) & bit) != 0;
    }

    // "%" followed by cl: a class (upper case complements) or the character itself.
    static bool MatchClass(uint32_t c, uint32_t cl)
    {
        ClassLetter l;
        if (!U)
            l = Letters().latin1[cl & 0xFF];
        else if (cl < 0x80)
            l = Letters().ascii[cl];
        else
            l = DescribeLetter(UnicodeToLower(cl), UnicodeIsLower(cl) != 0);
        bool res;
        switch (l.kind) {
        case LETTER_CLASS:
            res = HasClass(c, l.bit);
            break;
        case LETTER_ZERO:
            res = c == 0;
            break;
        default:
            return cl == c;
        }
        return l.complement ? !res : res;
    }

    // p at "[", ec at the closing "]".
    static bool MatchBracketClass(uint32_t c, const char *p, const char *ec)
    {
        bool sig = true;
        p++;
        if (*p == '^') {
            sig = false;
            p++;
        }
        while (p < ec) {
            uint32_t c1;
            if (*p == ESC) {
                p++;
                int n = ReadChar(p, ec, &c1);
                if (MatchClass(c, c1)) return sig;
                p += n;
                continue;
            }
            const char *q = p + ReadChar(p, ec, &c1);
            if (*q == '-' && q + 1 < ec) {
                uint32_t c2;
                int n = ReadChar(q + 1, ec, &c2);
                if (c1 <= c && c <= c2) return sig;
                p = q + 1 + n;
            } else {
                if (c1 == c) return sig;
                p = q;
            }
        }
        return !sig;
    }

    // One pattern item from p to ep against the character c.
    static inline bool SingleMatch(uint32_t c, const char *p, const char *ep)
    {
        switch (*p) {
        case '.':
            return true;
        case ESC: {
            uint32_t cl;
            ReadChar(p + 1, ep, &cl);
            return MatchClass(c, cl);
        }
        case '[':
            return MatchBracketClass(c, p, ep - 1);
        default: {
            if (!U) return static_cast<unsigned char>(*p) == c;
            uint32_t pc;
            ReadChar(p, ep, &pc);
            return pc == c;
        }
        }
    }

    static const char *Fail(MatchState *ms, ErrorCode code)
    {
        if (ms->error == 0) ms->error = code;
        return nullptr;
    }

    static bool Charge(MatchState *ms, uint64_t steps)
    {
        if (steps > ms->stepsLeft) {
            ms->stepsLeft = 0;
            Fail(ms, ERR_COMPLEXPATTERN);
            return false;
        }
        ms->stepsLeft -= steps;
        return true;
    }

    // The end of the pattern item at p (p before pend), or nullptr with the code of a
    // malformed item.
    static const char *ItemEnd(const char *p, const char *pend, ErrorCode *code)
    {
        char ch = *p++;
        if (ch == ESC) {
            if (p >= pend) {
                *code = ERR_MALFORMPAT1;
                return nullptr;
            }
            return p + CharLength(p, pend);
        }
        if (ch == '[') {
            if (p < pend && *p == '^') p++;
            do {
                if (p >= pend) {
                    *code = ERR_MALFORMPAT2;
                    return nullptr;
                }
                char m = *p;
                p += CharLength(p, pend);
                if (m == ESC && p < pend) p += CharLength(p, pend);
            } while (p >= pend || *p != ']');
            return p + 1;
        }
        return p - 1 + CharLength(p - 1, pend);
    }

    static const char *ClassEnd(MatchState *ms, const char *p)
    {
        ErrorCode code = 0;
        const char *ep = ItemEnd(p, ms->patEnd, &code);
        return ep != nullptr ? ep : Fail(ms, code);
    }

    static const char *MatchBalance(MatchState *ms, const char *s, const char *p)
    {
        const char *pend = ms->patEnd;
        if (p >= pend) return Fail(ms, ERR_UNBALANCEDPAT);
        uint32_t b, e;
        const char *q = p + ReadChar(p, pend, &b);
        if (q >= pend) return Fail(ms, ERR_UNBALANCEDPAT);
        ReadChar(q, pend, &e);
        if (s >= ms->srcEnd) return nullptr;
        uint32_t c;
        int n = ReadChar(s, ms->srcEnd, &c);
        if (c != b) return nullptr;
        const char *start = s;
        int cont = 1;
        for (s += n; s < ms->srcEnd; s += n) {
            n = ReadChar(s, ms->srcEnd, &c);
            if (c == e) {
                if (--cont == 0) {
                    if (!Charge(ms, static_cast<uint64_t>(s - start))) return nullptr;
                    return s + n;
                }
            } else if (c == b) {
                cont++;
            }
        }
        Charge(ms, static_cast<uint64_t>(s - start));
        return nullptr;
    }

    // A pattern item decoded once, for the loops that test it against many characters.
    struct Item {
        enum Kind : uint8_t { ANY, CLASS, ZERO, LITERAL, SET } kind;
        bool complement;
        uint16_t bit;
        uint32_t literal;
        const char *p;
        const char *ep;
    };

    static Item MakeItem(const char *p, const char *ep)
    {
        Item it{Item::LITERAL, false, 0, 0, p, ep};
        if (*p == '.') {
            it.kind = Item::ANY;
        } else if (*p == '[') {
            it.kind = Item::SET;
        } else if (*p == ESC) {
            uint32_t cl;
            ReadChar(p + 1, ep, &cl);
            ClassLetter l;
            if (!U)
                l = Letters().latin1[cl & 0xFF];
            else if (cl < 0x80)
                l = Letters().ascii[cl];
            else
                l = DescribeLetter(UnicodeToLower(cl), UnicodeIsLower(cl) != 0);
            it.complement = l.complement != 0;
            it.bit = l.bit;
            it.literal = cl;
            it.kind = l.kind == LETTER_CLASS  ? Item::CLASS
                      : l.kind == LETTER_ZERO ? Item::ZERO
                                              : Item::LITERAL;
        } else {
            ReadChar(p, ep, &it.literal);
        }
        return it;
    }

    static inline bool ItemMatch(const Item &it, uint32_t c)
    {
        switch (it.kind) {
        case Item::ANY:
            return true;
        case Item::CLASS:
            return HasClass(c, it.bit) != it.complement;
        case Item::ZERO:
            return (c == 0) != it.complement;
        case Item::LITERAL:
            return c == it.literal;
        default:
            return MatchBracketClass(c, it.p, it.ep - 1);
        }
    }

    // An item that the first character of any match of the pattern from p must match,
    // when that is plain to see: p, after closing captures that are open, is a single item
    // (not "." or a back-reference, "%b", "%f") that must occur at least once. Skipping
    // attempts whose first character fails it changes nothing else: the skipped captures
    // close without error and the nesting they would take is available.
    static bool RequiredFirst(const MatchState *ms, const char *p, Item *item)
    {
        const char *pend = ms->patEnd;
        int open = 0;
        for (int i = 0; i < ms->level; i++)
            open += ms->capture[i].len == PATTERN_CAPOPEN;
        int closed = 0;
        while (p < pend && *p == ')' && closed < open) {
            p++;
            closed++;
        }
        if (p >= pend || ms->depthLeft <= closed + 1) return false;
        char ch = *p;
        if (ch == '(' || ch == ')' || ch == '.' || ch == '$') return false;
        if (ch == ESC && p + 1 < pend && (p[1] == 'b' || p[1] == 'f' || (p[1] >= '0' && p[1] <= '9')))
            return false;
        ErrorCode code = 0;
        const char *ep = ItemEnd(p, pend, &code);
        if (ep == nullptr) return false;
        if (ep < pend && (*ep == '*' || *ep == '?' || *ep == '-')) return false;
        *item = MakeItem(p, ep);
        return true;
    }

    static inline bool FirstMatches(const MatchState *ms, const char *q, const Item &item)
    {
        if (q >= ms->srcEnd) return false;
        uint32_t c;
        ReadChar(q, ms->srcEnd, &c);
        return ItemMatch(item, c);
    }

    // The first position from s on whose character matches the item, else end.
    static const char *Skip(const Item &it, const char *s, const char *end)
    {
        if (it.kind == Item::LITERAL && (!U || it.literal < 0x80)) {
            // An ASCII byte is always a character of its own, also in UTF-8.
            const void *hit = std::memchr(s, static_cast<int>(it.literal), static_cast<size_t>(end - s));
            return hit != nullptr ? static_cast<const char *>(hit) : end;
        }
        if (!U && it.kind == Item::CLASS) {
            const uint16_t *bits = Classes().latin1;
            while (s < end && ((bits[static_cast<unsigned char>(*s)] & it.bit) != 0) == it.complement)
                s++;
            return s;
        }
        while (s < end) {
            uint32_t c;
            int n = ReadChar(s, end, &c);
            if (ItemMatch(it, c)) return s;
            s += n;
        }
        return end;
    }

    static const char *MaxExpand(MatchState *ms, const char *s, const char *p, const char *ep)
    {
        const Item it = MakeItem(p, ep);
        const char *q = s;
        const char *end = ms->srcEnd;
        if (!U && it.kind == Item::CLASS) {
            const uint16_t *bits = Classes().latin1;
            while (q < end && ((bits[static_cast<unsigned char>(*q)] & it.bit) != 0) != it.complement)
                q++;
        } else {
            while (q < end) {
                uint32_t c;
                int n = ReadChar(q, end, &c);
                if (!ItemMatch(it, c)) break;
                q += n;
            }
        }
        if (!Charge(ms, static_cast<uint64_t>(q - s))) return nullptr;
        Item next{};
        bool filter = RequiredFirst(ms, ep + 1, &next);
        // Try the rest with the most repetitions first.
        for (;;) {
            if (!filter || FirstMatches(ms, q, next)) {
                const char *res = Match(ms, q, ep + 1);
                if (res != nullptr) return res;
                if (ms->error != 0) return nullptr;
            }
            if (q == s) return nullptr;
            q = U ? Utf8PrevChar(s, q) : q - 1;
        }
    }

    static const char *MinExpand(MatchState *ms, const char *s, const char *p, const char *ep)
    {
        const Item it = MakeItem(p, ep);
        Item next{};
        bool filter = RequiredFirst(ms, ep + 1, &next);
        for (;;) {
            if (!filter || FirstMatches(ms, s, next)) {
                const char *res = Match(ms, s, ep + 1);
                if (res != nullptr) return res;
                if (ms->error != 0) return nullptr;
            } else if (!Charge(ms, 1)) {
                return nullptr;
            }
            if (s >= ms->srcEnd) return nullptr;
            uint32_t c;
            int n = ReadChar(s, ms->srcEnd, &c);
            if (!ItemMatch(it, c)) return nullptr;
            s += n;
        }
    }

    static const char *StartCapture(MatchState *ms, const char *s, const char *p, ptrdiff_t what)
    {
        int level = ms->level;
        if (level >= PATTERN_MAXCAPTURES) return Fail(ms, ERR_TOOMANYCAPTURES);
        ms->capture[level].init = s;
        ms->capture[level].len = what;
        ms->level = level + 1;
        const char *res = Match(ms, s, p);
        if (res == nullptr) ms->level--;
        return res;
    }

    static const char *EndCapture(MatchState *ms, const char *s, const char *p)
    {
        int l = ms->level - 1;
        while (l >= 0 && ms->capture[l].len != PATTERN_CAPOPEN)
            l--;
        if (l < 0) return Fail(ms, ERR_INVPATCAP);
        ms->capture[l].len = s - ms->capture[l].init;
        const char *res = Match(ms, s, p);
        if (res == nullptr) ms->capture[l].len = PATTERN_CAPOPEN;
        return res;
    }

    static const char *MatchCapture(MatchState *ms, const char *s, char digit)
    {
        int l = digit - '1';
        if (l < 0 || l >= ms->level || ms->capture[l].len == PATTERN_CAPOPEN) return Fail(ms, ERR_INVCAPIDX);
        ptrdiff_t len = ms->capture[l].len;
        // A position capture has no text and never matches again.
        if (len < 0) return nullptr;
        if (ms->srcEnd - s >= len && std::memcmp(ms->capture[l].init, s, static_cast<size_t>(len)) == 0)
            return s + len;
        return nullptr;
    }

    static const char *Match(MatchState *ms, const char *s, const char *p)
    {
        if (ms->depthLeft == 0) return Fail(ms, ERR_COMPLEXPATTERN);
        if (!Charge(ms, 1)) return nullptr;
        ms->depthLeft--;
        const char *res = MatchBody(ms, s, p);
        ms->depthLeft++;
        return res;
    }

    static const char *MatchBody(MatchState *ms, const char *s, const char *p)
    {
        const char *pend = ms->patEnd;
    init:
        if (p >= pend) return s;
        switch (*p) {
        case '(':
            if (p + 1 < pend && p[1] == ')') return StartCapture(ms, s, p + 2, PATTERN_CAPPOSITION);
            return StartCapture(ms, s, p + 1, PATTERN_CAPOPEN);
        case ')':
            return EndCapture(ms, s, p + 1);
        case '$':
            if (p + 1 == pend) return s == ms->srcEnd ? s : nullptr;
            break;
        case ESC:
            if (p + 1 >= pend) break; // ClassEnd reports the lone "%"
            if (p[1] == 'b') {
                const char *q = p + 2;
                s = MatchBalance(ms, s, q);
                if (s == nullptr) return nullptr;
                q += CharLength(q, pend);
                p = q + CharLength(q, pend);
                goto init;
            }
            if (p[1] == 'f') {
                p += 2;
                if (p >= pend || *p != '[') return Fail(ms, ERR_MISSINGOPBRACK);
                const char *ep = ClassEnd(ms, p);
                if (ep == nullptr) return nullptr;
                uint32_t previous = 0, current = 0;
                if (s > ms->srcInit) {
                    const char *prev = U ? Utf8PrevChar(ms->srcInit, s) : s - 1;
                    ReadChar(prev, ms->srcEnd, &previous);
                }
                if (s < ms->srcEnd) ReadChar(s, ms->srcEnd, &current);
                if (MatchBracketClass(previous, p, ep - 1) || !MatchBracketClass(current, p, ep - 1))
                    return nullptr;
                p = ep;
                goto init;
            }
            if (p[1] >= '0' && p[1] <= '9') {
                s = MatchCapture(ms, s, p[1]);
                if (s == nullptr) return nullptr;
                p += 2;
                goto init;
            }
            break;
        default:
            break;
        }
        // A single item, possibly with a quantifier.
        const char *ep = ClassEnd(ms, p);
        if (ep == nullptr) return nullptr;
        bool m = false;
        int n = 0;
        if (s < ms->srcEnd) {
            uint32_t c;
            n = ReadChar(s, ms->srcEnd, &c);
            m = SingleMatch(c, p, ep);
        }
        if (ep < pend) {
            switch (*ep) {
            case '?': {
                if (m) {
                    const char *res = Match(ms, s + n, ep + 1);
                    if (res != nullptr || ms->error != 0) return res;
                }
                p = ep + 1;
                goto init;
            }
            case '*':
                return MaxExpand(ms, s, p, ep);
            case '+':
                return m ? MaxExpand(ms, s + n, p, ep) : nullptr;
            case '-':
                return MinExpand(ms, s, p, ep);
            default:
                break;
            }
        }
        if (!m) return nullptr;
        s += n;
        p = ep;
        goto init;
    }
};

} // namespace

uint64_t PatternDefaultStepBudget(size_t subjectLength)
{
    // About ten seconds of matching plus a share per byte of the subject.
    return 2000000000ull + 1024ull * static_cast<uint64_t>(subjectLength);
}

void PatternInit(MatchState *ms, const char *subject, size_t length, const char *pattern,
                 size_t patternLength, int utf8)
{
    ms->depthLeft = PATTERN_MAXDEPTH;
    ms->srcInit = subject;
    ms->srcEnd = subject + length;
    ms->patEnd = pattern + patternLength;
    ms->level = 0;
    ms->utf8 = utf8 ? 1 : 0;
    ms->error = 0;
    ms->stepsLeft = PatternDefaultStepBudget(length);
}

const char *PatternMatch(MatchState *ms, const char *s, const char *p)
{
    if (ms->error != 0) return nullptr;
    ms->level = 0;
    ms->depthLeft = PATTERN_MAXDEPTH;
    return ms->utf8 ? Matcher<true>::Match(ms, s, p) : Matcher<false>::Match(ms, s, p);
}

const char *PatternNextChar(const MatchState *ms, const char *s)
{
    if (s >= ms->srcEnd) return s;
    if (!ms->utf8) return s + 1;
    return Utf8NextChar(s, ms->srcEnd);
}

namespace
{

// What the first character of every match of a whole pattern must match, when known.
struct FirstFilter {
    bool active = false;
    Matcher<false>::Item bytes{};
    Matcher<true>::Item chars{};
};

FirstFilter MakeFirstFilter(MatchState *ms, const char *p)
{
    FirstFilter f;
    ms->level = 0;
    ms->depthLeft = PATTERN_MAXDEPTH;
    f.active = ms->utf8 ? Matcher<true>::RequiredFirst(ms, p, &f.chars)
                        : Matcher<false>::RequiredFirst(ms, p, &f.bytes);
    return f;
}

// The first position from s on where a match can begin (the subject's end when none).
const char *NextCandidate(const MatchState *ms, const char *s, const FirstFilter &f)
{
    if (s >= ms->srcEnd) return ms->srcEnd;
    return ms->utf8 ? Matcher<true>::Skip(f.chars, s, ms->srcEnd)
                    : Matcher<false>::Skip(f.bytes, s, ms->srcEnd);
}

} // namespace

const char *PatternSearch(MatchState *ms, const char *from, const char *p, int anchored, const char **end)
{
    FirstFilter filter;
    if (!anchored && ms->error == 0) filter = MakeFirstFilter(ms, p);
    const char *s = from;
    for (;;) {
        if (filter.active) {
            s = NextCandidate(ms, s, filter);
            if (s >= ms->srcEnd) return nullptr; // the first item needs a character
        }
        const char *e = PatternMatch(ms, s, p);
        if (e != nullptr) {
            *end = e;
            return s;
        }
        if (ms->error != 0 || anchored || s >= ms->srcEnd) return nullptr;
        s = PatternNextChar(ms, s);
    }
}

const char *PatternFind(MatchState *ms, const char *p, size_t init, const char **end)
{
    int anchored = 0;
    if (p < ms->patEnd && *p == '^') {
        anchored = 1;
        p++;
    }
    size_t length = static_cast<size_t>(ms->srcEnd - ms->srcInit);
    return PatternSearch(ms, ms->srcInit + (init < length ? init : length), p, anchored, end);
}

const char *PatternNext(MatchState *ms, const char *p, size_t *position, const char **end)
{
    size_t length = static_cast<size_t>(ms->srcEnd - ms->srcInit);
    if (*position > length) return nullptr;
    const char *start = PatternSearch(ms, ms->srcInit + *position, p, 0, end);
    if (start == nullptr) return nullptr;
    if (*end > start)
        *position = static_cast<size_t>(*end - ms->srcInit);
    else if (*end < ms->srcEnd)
        *position = static_cast<size_t>(PatternNextChar(ms, *end) - ms->srcInit);
    else
        *position = length + 1; // an empty match at the end is the last one
    return start;
}

size_t PatternPosition(const MatchState *ms, const char *s)
{
    return ms->utf8 ? Utf8CountCharsRange(ms->srcInit, s) : static_cast<size_t>(s - ms->srcInit);
}

int PatternResultCount(const MatchState *ms, int wholeMatch)
{
    return (ms->level == 0 && wholeMatch) ? 1 : ms->level;
}

ErrorCode PatternGetCapture(const MatchState *ms, int i, const char *s, const char *e, PatternValue *value)
{
    value->isPosition = 0;
    value->position = 0;
    if (i >= ms->level) {
        if (i != 0) return ERR_INVCAPIDX;
        value->text = s;
        value->length = static_cast<size_t>(e - s);
        return 0;
    }
    const PatternCapture &cap = ms->capture[i];
    if (cap.len == PATTERN_CAPOPEN) return ERR_UNFINISHEDCAPTURE;
    if (cap.len == PATTERN_CAPPOSITION) {
        value->isPosition = 1;
        value->text = nullptr;
        value->length = 0;
        value->position = (ms->utf8 ? Utf8CountCharsRange(ms->srcInit, cap.init)
                                    : static_cast<size_t>(cap.init - ms->srcInit)) +
                          1;
        return 0;
    }
    value->text = cap.init;
    value->length = static_cast<size_t>(cap.len);
    return 0;
}

void PatternAppendValue(const PatternValue &value, std::string *out)
{
    if (!value.isPosition) {
        out->append(value.text, value.length);
        return;
    }
    char digits[24];
    int n = 0;
    size_t v = value.position;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (n > 0)
        out->push_back(digits[--n]);
}

ErrorCode PatternAppendReplacement(const MatchState *ms, const char *replacement, size_t length,
                                   const char *s, const char *e, std::string *out)
{
    const char *r = replacement;
    const char *rend = replacement + length;
    while (r < rend) {
        const char *esc = static_cast<const char *>(std::memchr(r, ESC, static_cast<size_t>(rend - r)));
        if (esc == nullptr) {
            out->append(r, static_cast<size_t>(rend - r));
            break;
        }
        out->append(r, static_cast<size_t>(esc - r));
        if (esc + 1 >= rend) return ERR_ESCREPLACE;
        char d = esc[1];
        r = esc + 2;
        if (d == ESC) {
            out->push_back(ESC);
        } else if (d == '0') {
            out->append(s, static_cast<size_t>(e - s));
        } else if (d >= '1' && d <= '9') {
            PatternValue value;
            ErrorCode err = PatternGetCapture(ms, d - '1', s, e, &value);
            if (err != 0) return err;
            PatternAppendValue(value, out);
        } else {
            return ERR_ESCREPLACE;
        }
    }
    return 0;
}

ErrorCode PatternTextReplacer::Append(const MatchState *ms, const char *s, const char *e, std::string *out)
{
    return PatternAppendReplacement(ms, text_, length_, s, e, out);
}

ErrorCode PatternReplace(const char *subject, size_t length, const char *pattern, size_t patternLength,
                         int utf8, int64_t maxReplacements, PatternReplacer *replacer, std::string *out,
                         int64_t *count, uint64_t stepBudget)
{
    *count = 0;
    try {
        out->clear();
        const char *p = pattern;
        int anchored = 0;
        if (patternLength > 0 && *p == '^') {
            anchored = 1;
            p++;
            patternLength--;
        }
        MatchState ms;
        PatternInit(&ms, subject, length, p, patternLength, utf8);
        if (stepBudget != 0) ms.stepsLeft = stepBudget;
        FirstFilter filter;
        if (!anchored) filter = MakeFirstFilter(&ms, p);
        const char *src = subject;
        if (filter.active) src = NextCandidate(&ms, src, filter);
        const char *copied = subject; // text before src not yet in *out
        int64_t n = 0;
        while (n < maxReplacements) {
            const char *e = PatternMatch(&ms, src, p);
            if (ms.error != 0) return ms.error;
            if (e != nullptr) {
                n++;
                out->append(copied, static_cast<size_t>(src - copied));
                ErrorCode err = replacer->Append(&ms, src, e, out);
                if (err != 0) return err;
                if (out->size() > STRING_LIMIT) return ERR_MEM;
                copied = e > src ? e : src;
            }
            if (e != nullptr && e > src)
                src = e;
            else if (src < ms.srcEnd)
                src = PatternNextChar(&ms, src);
            else
                break;
            if (anchored) break;
            // Positions that cannot begin a match are passed over at once.
            if (filter.active && src < ms.srcEnd) src = NextCandidate(&ms, src, filter);
        }
        out->append(copied, static_cast<size_t>(ms.srcEnd - copied));
        *count = n;
        return 0;
    } catch (const std::bad_alloc &) {
        out->clear();
        out->shrink_to_fit();
        return ERR_MEM;
    } catch (const std::length_error &) {
        out->clear();
        out->shrink_to_fit();
        return ERR_MEM;
    }
}
