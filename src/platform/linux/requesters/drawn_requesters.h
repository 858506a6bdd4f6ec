// What the drawn requesters share with their tests: the editing rules of the text field and
// the turn hook through which a test watches a requester and feeds it events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A number text: an optional leading "-", then digits with at most one "."; the unfinished
// "-", "." and "-." count, the empty text does not.
bool DrawnIsNumberText(const char *text);
// How many bytes of text fit into maxBytes without cutting a UTF-8 sequence (utf8 set), or
// into maxBytes plainly (one byte per character).
size_t DrawnCutLength(const char *text, size_t maxBytes, bool utf8);

enum : int { DRAWN_BUTTON = 0, DRAWN_FIELD = 1, DRAWN_LIST = 2 };

struct DrawnWidgetView {
    int kind;
    int x, y, width, height;
    bool focused;
    // A button's label, or a field's text as shown (hidden characters as "*").
    std::string text;
    // Lists: the selected row (-1 none) and the first row shown.
    int selected, top;
};

struct DrawnRequesterView {
    uint32_t windowId;
    int width, height;
    const uint32_t *pixels;               // XRGB rows of the requester's drawing, width pixels apart
    std::vector<DrawnWidgetView> widgets; // buttons left to right after the fields and lists
};

// Called once per turn of a requester's loop after it drew (none outside tests).
extern void (*DrawnRequesterTurnHook)(const DrawnRequesterView &view);
