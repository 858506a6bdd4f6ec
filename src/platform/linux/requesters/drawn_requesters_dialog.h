// The modal dialog under every drawn requester: body text, one-line fields, lists and a
// row of push buttons in a window of its own, run by its own loop while the displays'
// events keep being pumped.
#pragma once

#include "platform/linux/fonts/ui_text.h"
#include "platform/linux/requesters/drawn_requesters.h"

#include <SDL2/SDL.h>
#include <string>
#include <vector>

struct DisplayObject;
struct VmState;

enum : int { DRAWN_FILTER_NONE = 0, DRAWN_FILTER_NUMBER = 1, DRAWN_FILTER_DIGITS = 2 };
enum : int { DRAWN_ICON_NONE = 0, DRAWN_ICON_NOTE = 1, DRAWN_ICON_STOP = 2, DRAWN_ICON_CAUTION = 3 };

struct DrawnWidget {
    int kind = DRAWN_BUTTON;
    int x = 0, y = 0, width = 0, height = 0;
    std::string label; // buttons, UTF-8
    // Fields: UTF-8 text, the cursor as a byte offset, and whether all of it is selected.
    std::string text;
    size_t cursor = 0;
    bool allSelected = false;
    int filter = DRAWN_FILTER_NONE;
    int maxLength = 0; // characters, 0 for any
    bool password = false;
    int scroll = 0;
    // Lists.
    std::vector<std::string> rows;
    int selected = -1, top = 0;
};

struct DrawnDialog {
    std::string title; // UTF-8
    std::vector<std::string> body;
    int bodyX = 20, bodyY = 20;
    int icon = DRAWN_ICON_NONE;
    std::vector<DrawnWidget> widgets;
    int defaultButton = -1, cancelButton = -1, focus = 0;
    int width = 0, height = 0;
    // The button that ended the dialog, or -1 when it was closed without one.
    int pressed = -1;
};

// Layout sizes of the dialogs' own look.
constexpr int kDrawnFontSize = 13;
constexpr int kDrawnMargin = 20;
constexpr int kDrawnButtonGap = 10;
constexpr int kDrawnMinWidth = 320;
// Longer bodies end in an ellipsis, so that the dialog stays on the screen.
constexpr int kDrawnMaxBodyLines = 30;
// A button is never wider than this, whatever its label.
constexpr int kDrawnMaxButtonWidth = 400;

// Body text split at line ends and wrapped to maxWidth pixels, at most kDrawnMaxBodyLines.
std::vector<std::string> DrawnWrapText(UiFont *font, const std::string &utf8, int maxWidth);
int DrawnBodyWidth(UiFont *font, const std::vector<std::string> &lines);
// The start of a label or list row that is all a dialog can show, cut between characters.
std::string DrawnShortText(const std::string &utf8);
int DrawnButtonHeight(UiFont *font);
// The common width of buttons with these labels: the widest label's need, up to the most.
int DrawnButtonWidth(UiFont *font, const std::vector<std::string> &labels);
// The main monitor's usable area, in which every dialog is centred; false when unknown.
bool DrawnUsableArea(SDL_Rect *area);
// How many buttons of these labels fit side by side into the widest dialog the monitor
// takes (at least one, at most all).
int DrawnButtonsPerRow(UiFont *font, const std::vector<std::string> &labels);
// Adds buttons of equal width in rows of at most perRow (0: one row) from y down, each row
// right-aligned to the dialog's width minus the margin, the rows the button gap apart; their
// widget indices come back in order.
std::vector<int> DrawnAddButtonRows(DrawnDialog &dialog, UiFont *font, const std::vector<std::string> &labels,
                                    int y, int perRow = 0);
// Shows the dialog until a button ends it or it is closed: 0, or 1010 when the window cannot
// be made. Display events keep being handled; a quit request closes the dialog.
int DrawnRunDialog(VmState *state, DisplayObject *parent, UiFont *font, DrawnDialog &dialog);
// A text of the message table in UTF-8, or the fallback where the table has none.
std::string DrawnMessage(int id, const char *fallback);
