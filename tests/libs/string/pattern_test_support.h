// The find commands' view of one match, shared by the matcher's tests.
#pragma once

#include "common/error_codes.h"
#include "libs/string/pattern.h"

#include <string>
#include <vector>

struct PatternFound {
    ErrorCode error = 0;
    long start = -1;                   // first character of the match, -1 when none
    long end = -1;                     // last character of the match
    std::vector<std::string> captures; // text, or "#" and the position of a position capture
};

// The first match at or after the byte offset init.
inline PatternFound FindPatternAt(const std::string &s, const std::string &p, int utf8, size_t init)
{
    PatternFound out;
    MatchState ms;
    PatternInit(&ms, s.data(), s.size(), p.data(), p.size(), utf8);
    const char *e = nullptr;
    const char *st = PatternFind(&ms, p.data(), init, &e);
    out.error = ms.error;
    if (st == nullptr) return out;
    out.start = static_cast<long>(PatternPosition(&ms, st));
    out.end = static_cast<long>(PatternPosition(&ms, e)) - 1;
    for (int i = 0; i < PatternResultCount(&ms, 0); i++) {
        PatternValue v;
        out.error = PatternGetCapture(&ms, i, st, e, &v);
        if (out.error != 0) break;
        out.captures.push_back(v.isPosition ? "#" + std::to_string(v.position)
                                            : std::string(v.text, v.length));
    }
    return out;
}
