// The inline formatting tags of text ("[b]", "[color=$FF0000]", "[/shadow]", ...): the
// parser of one tag and of one tag value. A value "#NAME" names a script constant, which
// only the VM side can look up.
#pragma once

#include "text/text/text_layout.h"

// The tag names.
enum : int32_t {
    TEXTTAG_BOLD = 1,
    TEXTTAG_ITALIC,
    TEXTTAG_UNDERLINED,
    TEXTTAG_COLOUR,
    TEXTTAG_SHADOW,
    TEXTTAG_EDGE
};

// One tag value: "#NAME" a script constant, a double quote 1024, else a number literal
// (decimal, "$" and "0x" hexadecimal, "%" binary). *used: the characters read.
ErrorCode ParseTagValue(VmState *state, const char *text, int *used, double *value);
// The tag whose "[" is at text[0] (not "[["): applies it to the style, pushing or popping the
// colour stack (capacity entries at stack, *depth used), and gives the characters up to and
// including the "]" in *used. 1055, 1108, 1251, 1252 or 1253 on a bad tag.
ErrorCode ParseTextTag(VmState *state, const char *text, TextState *style, uint32_t *stack, int capacity,
                       int *depth, int *used);

// The colour pushes text can make: one per "[" at most.
int CountColourTagSlots(const char *text);
