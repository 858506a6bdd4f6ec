// Parsing of the rebuilt command line and of the configuration file into the option value
// array and the list of options passed on to the script.
#include "common/error_codes.h"
#include "common/memory.h"
#include "common/text_encoding.h"
#include "player/options.h"

#include <cstring>

namespace
{

// Fills two stores from text: the option slots for names that FindPlayerOption knows, and the
// record's linked list of unlisted options for the rest. The command line is read word by word,
// and a word without a dash is matched to an option seen earlier; the configuration text is read
// as NAME = VALUE lines. Both parsers copy what they keep, so the source text may be freed
// afterwards. A later value for a slot replaces an earlier one, whichever parser set it. Parsing
// stops at the first error and leaves in place what was stored before it.
constexpr size_t kMaxConfigNameLength = 127;

bool IsNameChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool IsLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Returns null when memory runs out; otherwise the caller owns the copy. A length of 0 still gives
// a real, empty string, so an empty quoted value counts as a value and not as a missing one.
char *CopyRange(const char *begin, size_t length)
{
    auto *copy = static_cast<char *>(MemAlloc(length + 1, 0));
    if (!copy) return nullptr;
    std::memcpy(copy, begin, length);
    copy[length] = 0;
    return copy;
}

// The name upper-cased (options are matched without regard to case anyway).
char *CopyName(const char *begin, size_t length)
{
    char *name = CopyRange(begin, length);
    if (name)
        for (char *p = name; *p; ++p)
            if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
    return name;
}

// The text at p is the word, ended by a blank or the end of the line.
bool IsWord(const char *p, const char *word)
{
    const size_t length = std::strlen(word);
    // The character behind the word is read only once the whole word has matched, so the test
    // stays inside the text. For "-height" the word "-h" matches, but p[2] is 'e' and the answer
    // is false.
    return std::strncmp(p, word, length) == 0 && (p[length] == 0 || p[length] == ' ' || p[length] == '\t');
}

// Takes over name and value only when it succeeds; on null the caller still has to free them.
UnlistedOption *AppendUnlisted(CmdLineRecord *cmdline, char *name, char *value)
{
    auto *node = static_cast<UnlistedOption *>(MemAlloc(sizeof(UnlistedOption), 1));
    if (!node) return nullptr;
    node->name = name;
    node->value = value;
    // Walking the links instead of the nodes lets an empty list take the same path, and keeps the
    // options in the order they were given.
    UnlistedOption **tail = &cmdline->unlistedOptions;
    while (*tail)
        tail = &(*tail)->next;
    *tail = node;
    return node;
}

UnlistedOption *LastUnlistedWithoutValue(CmdLineRecord *cmdline)
{
    UnlistedOption *last = nullptr;
    for (UnlistedOption *node = cmdline->unlistedOptions; node; node = node->next)
        if (!node->value) last = node;
    return last;
}

// The slot takes ownership of text and releases what it held, so a repeated option keeps its last
// value.
void SetText(OptionValue &slot, char *text)
{
    MemFree(slot.text);
    slot.text = text;
    slot.given = 1;
    slot.flag = 1;
}

void SetFlag(OptionValue &slot, int on)
{
    MemFree(slot.text);
    slot.text = nullptr;
    slot.given = 1;
    slot.flag = on;
}

// Everything but the three words and a number other than zero counts as off: "Yes" and "2" are on,
// "0" and "no" are off.
bool IsSwitchedOn(const char *value)
{
    if (CompareNoCase(value, "true") == 0 || CompareNoCase(value, "yes") == 0 ||
        CompareNoCase(value, "on") == 0)
        return true;
    int end = 0;
    ErrorCode error = 0;
    double number = ParseNumberLiteral(value, &end, &error);
    return error == 0 && end > 0 && number != 0;
}

} // namespace

ErrorCode ParseCommandLine(const char *text, OptionValues *values, CmdLineRecord *cmdline)
{
    const PlayerOption *waiting = nullptr;
    const char *p = text;
    for (;;) {
        while (*p == ' ' || *p == '\t')
            ++p;
        // An option that takes a value cannot be the last thing on the line.
        if (!*p) return waiting ? ERR_ARGS : 0;
        if (*p == '-') {
            // A dash where a value is due is an error, so a value such as -5 gets through only in
            // quotes, where the branch below reads it as a word.
            if (waiting) return ERR_ARGS;
            if (IsWord(p, "--help")) {
                values->helpAsked |= HELP_LONG;
                // Skips the six characters of "--help"; otherwise the second dash would end the
                // option name at once and leave it empty.
                p += 6;
                continue;
            }
            // Remembered, and still passed on as the option H.
            if (IsWord(p, "-h")) values->helpAsked |= HELP_SHORT;
            const char *name = ++p;
            while (IsNameChar(*p))
                ++p;
            // Measured before the blanks are skipped, so that they do not become part of the name.
            size_t length = static_cast<size_t>(p - name);
            while (*p == ' ' || *p == '\t')
                ++p;
            char *copy = CopyName(name, length);
            if (!copy) return ERR_MEM;
            const PlayerOption *option = FindPlayerOption(copy);
            if (option) {
                // The table entry stands for the option from here on; only an unlisted option
                // keeps its copied name.
                MemFree(copy);
                if (option->takesValue)
                    waiting = option;
                else
                    SetFlag(values->slots[option->slot], 1);
                continue;
            }
            if (!AppendUnlisted(cmdline, copy, nullptr)) {
                MemFree(copy);
                return ERR_MEM;
            }
            continue;
        }
        const char *begin;
        size_t length;
        if (*p == '"') {
            begin = ++p;
            const char *close = std::strchr(p, '"');
            if (!close) return ERR_ARGS;
            // There is no escape for a quote inside quotes: the next one ends the word, which may
            // be empty or hold blanks.
            length = static_cast<size_t>(close - begin);
            p = close + 1;
        } else {
            begin = p;
            while (*p && *p != ' ' && *p != '\t')
                ++p;
            length = static_cast<size_t>(p - begin);
        }
        char *word = CopyRange(begin, length);
        if (!word) return ERR_MEM;
        // A word goes to the first taker: the listed option waiting for a value, then an unlisted
        // option without one, then the applet name. In "-FOO a b" FOO gets a, and b names the
        // applet; in "b -FOO a" the result is the same. With "-FOO b" alone, b is the value of FOO
        // and no applet is named.
        if (waiting) {
            SetText(values->slots[waiting->slot], word);
            waiting = nullptr;
        } else if (UnlistedOption *unlisted = LastUnlistedWithoutValue(cmdline)) {
            // -FOO -BAR x y: x goes to BAR, then y to FOO, the last one still without a value.
            unlisted->value = word;
        } else if (!values->slots[kAppletNameSlot].given) {
            SetText(values->slots[kAppletNameSlot], word);
        } else {
            MemFree(word);
            return ERR_ARGS;
        }
    }
}

ErrorCode ParseConfigText(const char *text, OptionValues *values, CmdLineRecord *cmdline)
{
    const char *p = text;
    for (;;) {
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
            ++p;
        if (!*p) return 0;
        // Comments and section headings are skipped alike, so the section a line stands in makes
        // no difference.
        if (*p == '#' || *p == '[') {
            while (*p && *p != '\n')
                ++p;
            continue;
        }
        // The first character must be a letter, which also rules out an empty name; digits and
        // underscores may follow.
        if (!IsLetter(*p)) return ERR_INISYNTAX;
        const char *name = p;
        while (IsNameChar(*p))
            ++p;
        size_t nameLength = static_cast<size_t>(p - name);
        if (nameLength > kMaxConfigNameLength) return ERR_INISYNTAX;
        while (*p == ' ' || *p == '\t')
            ++p;
        if (*p != '=') return ERR_INISYNTAX;
        ++p;
        while (*p == ' ' || *p == '\t')
            ++p;
        const char *begin;
        size_t length;
        if (*p == '"') {
            begin = ++p;
            while (*p && *p != '"' && *p != '\n')
                ++p;
            // A quoted value must close on its own line. Whatever follows the closing quote on
            // that line is ignored.
            if (*p != '"') return ERR_INISYNTAX;
            length = static_cast<size_t>(p - begin);
            while (*p && *p != '\n')
                ++p;
        } else {
            begin = p;
            while (*p && *p != '\n')
                ++p;
            // An unquoted value keeps its inner blanks and any '#', and loses only trailing blanks
            // and the carriage return of a CRLF line: "a b  \r\n" gives "a b".
            const char *end = p;
            while (end > begin && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r'))
                --end;
            length = static_cast<size_t>(end - begin);
        }
        char *nameCopy = CopyName(name, nameLength);
        char *value = CopyRange(begin, length);
        if (!nameCopy || !value) {
            MemFree(nameCopy);
            MemFree(value);
            return ERR_MEM;
        }
        const PlayerOption *option = FindPlayerOption(nameCopy);
        if (option) {
            MemFree(nameCopy);
            if (option->takesValue) {
                SetText(values->slots[option->slot], value);
            } else {
                SetFlag(values->slots[option->slot], IsSwitchedOn(value) ? 1 : 0);
                // A switch needs only the meaning of the text, whereas SetText above hands the
                // text itself to the slot.
                MemFree(value);
            }
        } else if (!AppendUnlisted(cmdline, nameCopy, value)) {
            MemFree(nameCopy);
            MemFree(value);
            return ERR_MEM;
        }
    }
}
