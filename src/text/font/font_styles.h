// The style words of font names: the weight and slant each word sets, the name of a weight
// or slant, and the words that mean the regular style.
#pragma once

enum FontStyleKind : int { FONTWORD_WEIGHT = 0, FONTWORD_SLANT = 1 };

constexpr int kDefaultFontWeight = 80;
constexpr int kDefaultFontSlant = 0;

struct FontStyleName {
    const char *name;
    int kind; // FONTWORD_WEIGHT or FONTWORD_SLANT
    int value;
};
// The first row of a value names it.
extern const FontStyleName FontStyleNames[30];

// The word that names a weight or slant, or none.
const char *FontStyleWordName(int kind, int value);
// Weight and slant of a style name from its blank-separated words (defaults 80 and 0).
void FontStyleWeightSlant(const char *style, int *weight, int *slant);
// "Regular", "Plain", "Normal", "Book" or "Roman", without case.
int IsRegularStyleName(const char *style);
