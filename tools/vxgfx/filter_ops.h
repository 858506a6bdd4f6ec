// The filter, kernel, drawing and distortion operations of vxgfx: a table of names, their
// numeric arguments and the engine call each one makes on a loaded bitmap.
#pragma once

#include "gfx/bitmap/bitmap.h"

#include <string>
#include <vector>

// The image an operation works on. An operation may replace the bitmap or the alpha channel
// (the old ones are then freed); the caller owns whatever is there afterwards.
struct FilterImage {
    BitMap *bitmap = nullptr;
    BitMap *alpha = nullptr;
};

struct FilterOp {
    const char *name;
    const char *arguments;    // for the usage text
    const char *const *words; // a word that must come first (none: no word)
    int minNumbers;
    int maxNumbers;
    bool smooth; // takes an optional "smooth" after the numbers
    // The numbers are checked against the counts; word is the index in words. Returns an
    // empty string or the error.
    std::string (*run)(FilterImage *image, int word, const std::vector<double> &numbers, bool smooth);
};

const FilterOp *FindFilterOp(const std::string &name);
// One usage line per operation.
std::string FilterOpsUsage();
// Reads "[WORD] [NUMBER...] [smooth]" of the operation. Numbers may be decimal or 0x hex.
bool ParseFilterArguments(const FilterOp &op, int count, char **arguments, int *word,
                          std::vector<double> *numbers, bool *smooth, std::string *error);
