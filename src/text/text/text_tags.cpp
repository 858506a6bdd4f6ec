// The formatting tag parser of text: tag names, their values (a script constant or a number
// literal) and what each does to the style and the colour stack.
#include "text/text/text_tags.h"

#include "common/error_codes.h"
#include "common/number_conversions.h"
#include "common/text_encoding.h"
#include "kernel/process/settings.h"
#include "kernel/registry/constant_refs.h"

namespace
{

// Turns one bracketed tag into a change of the caller's style. ParseTextTag matches the name,
// reads the values through ParseTagValue, insists on the closing bracket and only then touches the
// style or the colour stack. The stack and its depth belong to the caller and must carry over from
// tag to tag, since a closing colour tag restores what an earlier opening one saved.
// CountColourTagSlots gives a capacity that is enough for the whole text.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

const char *SkipBlanks(const char *p)
{
    while (IsBlank(*p))
        ++p;
    return p;
}

// The tag name at p; *length its letters. 0 when none is recognised.
int32_t MatchTagName(const char *p, int *length)
{
    const char c = char(Latin1ToLower(*p));
    if (c == 'b' || c == 'i' || c == 'u') {
        // A one-letter name must stand alone, or "[blue]" would pass as bold. The longer names
        // below match as prefixes, so "[colors]" is taken as colour and fails later, at the
        // bracket check.
        const char next = p[1];
        if (next == ' ' || next == '\t' || next == ']' || next == 0) {
            *length = 1;
            return c == 'b' ? TEXTTAG_BOLD : c == 'i' ? TEXTTAG_ITALIC : TEXTTAG_UNDERLINED;
        }
    }
    static const struct {
        const char *name;
        int length;
        int32_t tag;
    } kNames[] = {{"color", 5, TEXTTAG_COLOUR}, {"shadow", 6, TEXTTAG_SHADOW}, {"edge", 4, TEXTTAG_EDGE}};
    for (const auto &n : kNames)
        if (Latin1CompareNoCaseN(p, n.name, size_t(n.length)) == 0) {
            *length = n.length;
            return n.tag;
        }
    return 0;
}

} // namespace

int CountColourTagSlots(const char *text)
{
    int count = 0;
    for (const char *p = text; *p; ++p)
        if (*p == '[') count++;
    return count;
}

ErrorCode ParseTagValue(VmState *state, const char *text, int *used, double *value)
{
    *used = 0;
    *value = 0;
    if (*text == '#') {
        const char *string = nullptr;
        if (ErrorCode code = ParseConstantRef(state, text, used, &string, value)) return code;
        return string ? ERR_VALUEEXPECTED : 0;
    }
    if (*text == '"') return ERR_VALUEEXPECTED;
    ErrorCode error = 0;
    *value = ParseNumberLiteral(text, used, &error);
    return error;
}

ErrorCode ParseTextTag(VmState *state, const char *text, TextState *style, uint32_t *stack, int capacity,
                       int *depth, int *used)
{
    const char *p = SkipBlanks(text + 1);
    const bool closing = *p == '/';
    if (closing) p = SkipBlanks(p + 1);
    int nameLength = 0;
    const int32_t tag = MatchTagName(p, &nameLength);
    if (!tag) return ERR_UNKTEXTFMT;
    p = SkipBlanks(p + nameLength);

    // Up to three values after "=".
    double values[3] = {};
    int count = 0;
    if (!closing && *p == '=') {
        const int most = tag == TEXTTAG_COLOUR ? 1 : tag == TEXTTAG_SHADOW ? 3 : tag == TEXTTAG_EDGE ? 2 : 0;
        // Reached by a tag such as "[b =1]"; without the blank, "[b=1]" already fails as an
        // unknown name.
        if (!most) return ERR_SQBRACKETCLOSE;
        p = SkipBlanks(p + 1);
        for (;;) {
            int length = 0;
            if (ErrorCode code = ParseTagValue(state, p, &length, &values[count])) return code;
            count++;
            p = SkipBlanks(p + length);
            // Stopping at the tag's limit keeps values[] within its three entries. In
            // "[edge=1,2,3]" the second comma ends the loop and then fails the bracket check.
            if (*p != ',' || count == most) break;
            p = SkipBlanks(p + 1);
        }
    } else if (!closing && tag == TEXTTAG_COLOUR) {
        return ERR_TEXTARG;
    }
    if (*p != ']') return ERR_SQBRACKETCLOSE;
    *used = int(p + 1 - text);

    const auto setBit = [&](int32_t bit) {
        if (closing)
            style->style &= ~bit;
        else
            style->style |= bit;
    };
    switch (tag) {
    case TEXTTAG_BOLD:
        setBit(TEXTSTYLE_BOLD);
        break;
    case TEXTTAG_ITALIC:
        setBit(TEXTSTYLE_ITALIC);
        break;
    case TEXTTAG_UNDERLINED:
        setBit(TEXTSTYLE_UNDERLINED);
        break;
    case TEXTTAG_COLOUR:
        if (closing) {
            // A closing colour tag needs an earlier push; at depth 0 the decrement would read
            // before the stack.
            if (*depth <= 0) return ERR_TEXTSYNTAX;
            style->colour = stack[--*depth];
        } else {
            if (*depth >= capacity) return ERR_TEXTSYNTAX; // never: one slot per "["
            stack[(*depth)++] = style->colour;
            style->colour = uint32_t(DoubleToIntBits(values[0]));
        }
        break;
    case TEXTTAG_SHADOW:
        if (count >= 2) {
            // The size is checked before any field is written, so a rejected tag leaves the style
            // as it was.
            const int32_t size = DoubleToIntSaturated(values[1]);
            if (size < 1 || size > 64) return ERR_WRONGUSAGE;
            style->shadowSize = size;
        }
        if (count >= 1) style->shadowColour = uint32_t(DoubleToIntBits(values[0]));
        // Only the low byte counts: 263 becomes 7 and is kept, while 9 stays 9 and
        // ValidateTextStyle turns it into 3.
        if (count >= 3) style->shadowDirection = DoubleToIntBits(values[2]) & 0xFF;
        setBit(TEXTSTYLE_SHADOW);
        break;
    case TEXTTAG_EDGE:
        if (count >= 2) {
            const int32_t size = DoubleToIntSaturated(values[1]);
            if (size < 1 || size > 8) return ERR_WRONGUSAGE;
            style->borderSize = size;
        }
        if (count >= 1) style->borderColour = uint32_t(DoubleToIntBits(values[0]));
        setBit(TEXTSTYLE_EDGE);
        break;
    default:
        break;
    }
    ValidateTextStyle(style);
    return 0;
}
