// The REQUIRETAGS text: groups "name[KEY=value, ...]" that hand option tags to the plug-ins
// that the applet requires.
#include "common/error_codes.h"
#include "common/memory.h"
#include "common/text_encoding.h"
#include "player/options.h"
#include "player/startup_objects.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{

// Turns the REQUIRETAGS text into the linked tag list for one plug-in. BuildRequireTags walks the
// groups from left to right, and ParseGroupTags reads each bracketed list, moving the shared
// position behind its "]". Only the first matching group that has tags goes through MakeTag. Text
// behind that group is never parsed, so a format error there goes unreported.
struct ParsedTag {
    std::string key;
    std::string value;
};

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool IsLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// One bracketed tag list from just behind the "["; the position ends behind the "]".
ErrorCode ParseGroupTags(const char *&p, std::vector<ParsedTag> &tags)
{
    for (;;) {
        while (IsBlank(*p))
            ++p;
        // An empty list is accepted only before the first tag: "x[]" passes, but in "x[a=1,]" the
        // "]" after the comma fails the letter test below.
        if (*p == ']' && tags.empty()) {
            ++p;
            return 0;
        }
        if (!IsLetter(*p)) return ERR_REQUIRETAGFMT;
        ParsedTag tag;
        while (*p && !IsBlank(*p) && *p != '=' && *p != ',' && *p != ']')
            tag.key += *p++;
        while (IsBlank(*p))
            ++p;
        if (*p != '=') return ERR_REQUIRETAGFMT;
        ++p;
        while (IsBlank(*p))
            ++p;
        if (*p == '\'') {
            // Quotes let a value hold blanks, commas and brackets; there is no escape, so the next
            // quote ends it.
            const char *close = std::strchr(p + 1, '\'');
            if (!close) return ERR_REQUIRETAGFMT;
            tag.value.assign(p + 1, static_cast<size_t>(close - p - 1));
            p = close + 1;
        } else {
            while (*p && !IsBlank(*p) && *p != ',' && *p != ']')
                tag.value += *p++;
        }
        tags.push_back(std::move(tag));
        while (IsBlank(*p))
            ++p;
        if (*p == ',') {
            ++p;
            continue;
        }
        if (*p == ']') {
            ++p;
            return 0;
        }
        return ERR_REQUIRETAGFMT;
    }
}

RequireTag *MakeTag(const ParsedTag &parsed)
{
    double number = 0;
    bool isNumber = false;
    if (CompareNoCase(parsed.value.c_str(), "true") == 0) {
        number = 1;
        isNumber = true;
    } else if (CompareNoCase(parsed.value.c_str(), "false") == 0) {
        isNumber = true;
    } else {
        int end = 0;
        ErrorCode error = 0;
        number = ParseNumberLiteral(parsed.value.c_str(), &end, &error);
        // The literal must use up the whole value to count as a number; "12px" stays a string.
        isNumber = error == 0 && end > 0 && static_cast<size_t>(end) == parsed.value.size();
    }
    // The record and its strings share one block. Key "fps" with value "abc" adds 4 + 4 bytes,
    // with value "25" only the key's 4.
    size_t size = sizeof(RequireTag) + parsed.key.size() + 1 + (isNumber ? 0 : parsed.value.size() + 1);
    auto *tag = static_cast<RequireTag *>(MemAlloc(size, 1));
    if (!tag) return nullptr;
    char *strings = reinterpret_cast<char *>(tag + 1);
    tag->key = strings;
    std::memcpy(tag->key, parsed.key.c_str(), parsed.key.size() + 1);
    if (!isNumber) {
        tag->string = strings + parsed.key.size() + 1;
        std::memcpy(tag->string, parsed.value.c_str(), parsed.value.size() + 1);
    }
    tag->number = number;
    return tag;
}

} // namespace

ErrorCode BuildRequireTags(const char *text, const char *pluginName, RequireTag **list)
{
    *list = nullptr;
    if (!text) return 0;
    const char *p = text;
    bool first = true;
    for (;;) {
        while (IsBlank(*p))
            ++p;
        // Running out of groups is no error: the list simply stays null.
        if (!*p) return 0;
        const char *open = std::strchr(p, '[');
        if (!open) return ERR_REQUIRETAGFMT;
        const char *end = open;
        while (end > p && IsBlank(end[-1]))
            --end;
        std::string name(p, static_cast<size_t>(end - p));
        if (name.empty() && first) return ERR_REQUIRETAGFMT;
        for (char c : name)
            if (IsBlank(c)) return ERR_REQUIRETAGFMT;
        first = false;
        p = open + 1;
        std::vector<ParsedTag> tags;
        if (ErrorCode error = ParseGroupTags(p, tags)) return error;
        // The group name is a prefix, compared without regard to case: "anim" matches a plug-in
        // "AnimX", while "animxy" cannot match "anim".
        bool matches = CompareNoCaseN(pluginName, name.c_str(), name.size()) == 0 &&
                       std::strlen(pluginName) >= name.size();
        // An empty matching group does not end the search; a later one can still supply tags.
        if (!matches || tags.empty()) continue;
        RequireTag **tail = list;
        for (const ParsedTag &parsed : tags) {
            RequireTag *tag = MakeTag(parsed);
            if (!tag) {
                // Drops the tags linked so far, so the caller never receives a partial list.
                FreeTagList(*list, 0);
                *list = nullptr;
                return ERR_MEM;
            }
            *tail = tag;
            tail = &tag->next;
        }
        return 0;
    }
}
