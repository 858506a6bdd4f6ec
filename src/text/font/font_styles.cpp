// The style words of font names and the weights and slants they stand for.
#include "text/font/font_styles.h"

#include "common/text_encoding.h"

#include <cstring>
#include <string>

// Turns style words into weight and slant numbers and back through one table, where a row's kind
// picks which number it sets. Both lookups scan from the top and stop at the first match, so row
// order decides which of several words names a value: weight 180 gives "Semibold", not "Demi". The
// regular-style test keeps its own list.
const FontStyleName FontStyleNames[30] = {
    {"Thin", 0, 0},          {"Extralight", 0, 40},  {"Extra-light", 0, 40},  {"Ultralight", 0, 40},
    {"Ultra-light", 0, 40},  {"Light", 0, 50},       {"Book", 0, 75},         {"Normal", 0, 80},
    {"Regular", 0, 80},      {"Medium", 0, 100},     {"Semibold", 0, 180},    {"Semi-bold", 0, 180},
    {"Semi", 0, 180},        {"Demibold", 0, 180},   {"Demi-bold", 0, 180},   {"Demi", 0, 180},
    {"Bold", 0, 200},        {"Extrabold", 0, 205},  {"Extra-bold", 0, 205},  {"Ultrabold", 0, 205},
    {"Ultra-bold", 0, 205},  {"Heavy", 0, 210},      {"Black", 0, 210},       {"Extrablack", 0, 215},
    {"Extra-black", 0, 215}, {"Ultrablack", 0, 215}, {"Ultra-black", 0, 215}, {"Roman", 1, 0},
    {"Italic", 1, 100},      {"Oblique", 1, 110},
};

const char *FontStyleWordName(int kind, int value)
{
    for (const FontStyleName &row : FontStyleNames)
        if (row.kind == kind && row.value == value) return row.name;
    return nullptr;
}

// Unknown words are skipped, and a later word overrides an earlier one of its kind: "Semi Bold
// Italic" sets weight 180, then 200, and slant 100.
void FontStyleWeightSlant(const char *style, int *weight, int *slant)
{
    *weight = kDefaultFontWeight;
    *slant = kDefaultFontSlant;
    if (!style) return;
    const char *p = style;
    while (*p) {
        while (*p == ' ')
            p++;
        const char *end = std::strchr(p, ' ');
        // After trailing blanks the word is empty, matches no row, and the loop ends.
        if (!end) end = p + std::strlen(p);
        const std::string word(p, static_cast<size_t>(end - p));
        for (const FontStyleName &row : FontStyleNames) {
            if (Latin1CompareNoCase(row.name, word.c_str()) != 0) continue;
            *(row.kind == FONTWORD_WEIGHT ? weight : slant) = row.value;
            break;
        }
        p = end;
    }
}

int IsRegularStyleName(const char *style)
{
    // The whole name must match, so "Book Italic" is not regular.
    static const char *const words[] = {"Regular", "Plain", "Normal", "Book", "Roman"};
    for (const char *word : words)
        if (style && Latin1CompareNoCase(style, word) == 0) return 1;
    return 0;
}
