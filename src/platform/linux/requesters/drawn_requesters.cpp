// The message box, string and list requesters that the player draws itself.
#include "platform/linux/requesters/drawn_requesters.h"

#include "common/error_codes.h"
#include "common/message_ids.h"
#include "common/text_encoding.h"
#include "platform/linux/requesters/drawn_requesters_dialog.h"
#include "platform/linux/requesters/requesters.h"
#include "platform/requesters.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{

// Builds the message box, the string requester and the list requester on top of the shared dialog
// code. The entry points at the end preset the answer to "nothing chosen", call the matching
// builder and turn a failed allocation into ERR_MEM. A builder opens the font, lets PlaceBody fix
// the dialog's width and the body's end, places its widgets below that and then runs the dialog.
// The order matters, because button rows are aligned to the dialog's final width. Afterwards
// dialog.pressed holds a widget index, which the builder translates into the caller's answer.
constexpr int kMaxButtons = 32;
// Body text wraps at this width unless the buttons need more.
constexpr int kWrapWidth = 560;
constexpr int kListHeight = 200;

// Body lines, the dialog's width for them and for a row of buttons, and where the body ends.
int PlaceBody(DrawnDialog &dialog, UiFont *font, const char *body, int rowWidth, int minContent)
{
    // The indent that an icon adds to bodyX is taken off the wrap width, so text with an icon
    // beside it still ends at the same right edge as text without one.
    const int wrap = std::max(kWrapWidth, rowWidth) - (dialog.bodyX - kDrawnMargin);
    dialog.body = DrawnWrapText(font, UiTextFromRuntime(body), wrap);
    dialog.width = std::max({kDrawnMinWidth, dialog.bodyX + DrawnBodyWidth(font, dialog.body) + kDrawnMargin,
                             rowWidth + 2 * kDrawnMargin, minContent + 2 * kDrawnMargin});
    // An empty body has no lines, so the result is then simply bodyY.
    return dialog.bodyY + static_cast<int>(dialog.body.size()) * UiLineHeight(font);
}

// The width of the widest row when rows hold at most perRow buttons (0: all in one row).
int RowWidth(UiFont *font, const std::vector<std::string> &labels, int perRow = 0)
{
    // All buttons share one width, so the fullest row is the widest: five labels at three per row
    // give three widths and two gaps.
    int count = static_cast<int>(labels.size());
    if (perRow > 0) count = std::min(count, perRow);
    return count * DrawnButtonWidth(font, labels) + (count - 1) * kDrawnButtonGap;
}

// Puts the widget into the dialog with the Cancel and OK row below it, and runs the dialog
// with the widget in focus.
int RunWithCancelOk(VmState *state, DisplayObject *display, UiFont *font, DrawnDialog &dialog,
                    DrawnWidget widget, const std::vector<std::string> &labels)
{
    // The widget must be the dialog's first: focus 0 and the callers' widgets[0] rely on it.
    // Labels must be given as Cancel, then OK, because row[0] becomes the Escape button and row[1]
    // the Enter button. DrawnAddButtonRows returns widget indexes, here 1 and 2, not label
    // positions.
    const int rowY = widget.y + widget.height + 20;
    dialog.widgets.push_back(std::move(widget));
    dialog.height = rowY + DrawnButtonHeight(font) + kDrawnMargin;
    std::vector<int> row = DrawnAddButtonRows(dialog, font, labels, rowY);
    dialog.cancelButton = row[0];
    dialog.defaultButton = row[1];
    dialog.focus = 0;
    return DrawnRunDialog(state, display, font, dialog);
}

// Values without a case of their own get the caution sign; a question is shown without an icon.
int IconOf(int icon)
{
    switch (icon) {
    case REQICON_NONE:
    case REQICON_QUESTION:
        return DRAWN_ICON_NONE;
    case REQICON_INFORMATION:
        return DRAWN_ICON_NOTE;
    case REQICON_ERROR:
        return DRAWN_ICON_STOP;
    default:
        return DRAWN_ICON_CAUTION;
    }
}

// The buttons of a message box left to right, the choice of each, and which ones Enter and
// Escape press (-1 none).
struct ButtonSet {
    std::vector<std::string> labels;
    std::vector<int> choices;
    int enter = -1, escape = -1;
    bool standard = true;
};

// The four known sets are matched without regard to case, get translated labels and are laid out
// with the confirming button on the right. Their choice numbers do not follow the screen order: in
// "Yes|No|Cancel" the buttons from left to right give 0, 2 and 1. Other text is split at the bars
// and keeps its order.
int ButtonsOf(const char *text, ButtonSet &set)
{
    const std::string ok = DrawnMessage(MSG_OK, "OK"), cancel = DrawnMessage(MSG_CANCEL, "Cancel");
    const std::string yes = DrawnMessage(MSG_YES, "Yes"), no = DrawnMessage(MSG_NO, "No");
    if (CompareNoCase(text, "OK") == 0) {
        set = {{ok}, {0}, 0, -1, true};
    } else if (CompareNoCase(text, "OK|Cancel") == 0) {
        set = {{cancel, ok}, {0, 1}, 1, 0, true};
    } else if (CompareNoCase(text, "Yes|No") == 0) {
        set = {{no, yes}, {0, 1}, 1, 0, true};
    } else if (CompareNoCase(text, "Yes|No|Cancel") == 0) {
        set = {{cancel, no, yes}, {0, 2, 1}, 2, 1, true};
    } else {
        set = {{}, {}, -1, -1, false};
        const char *start = text;
        for (;;) {
            const char *bar = std::strchr(start, '|');
            // Checked before a label is added, so 32 labels pass and the start of a 33rd fails the
            // request.
            if (set.labels.size() == static_cast<size_t>(kMaxButtons)) return ERR_WINDOW;
            // Empty pieces count as labels: "A|" makes two buttons, and an empty text makes one
            // with no label.
            const std::string label(start, bar ? static_cast<size_t>(bar - start) : std::strlen(start));
            set.labels.push_back(UiTextFromRuntime(label.c_str()));
            if (!bar) break;
            start = bar + 1;
        }
        // Buttons are numbered from 1, but the last one gives 0: "A|B|C" yields 1, 2, 0. That
        // matches the 0 reported when the box is closed without a button.
        const int count = static_cast<int>(set.labels.size());
        for (int i = 1; i <= count; i++)
            set.choices.push_back(i == count ? 0 : i);
        // With one or two custom buttons Enter presses the first, and with two Escape presses the
        // second. From three on neither key has a fixed button, so Enter falls to the focused one.
        if (count <= 2) set.enter = 0;
        if (count == 2) set.escape = 1;
    }
    return 0;
}

int SystemRequest(VmState *state, DisplayObject *display, const char *title, const char *body,
                  const char *buttons, int icon, int *choice)
{
    ButtonSet set;
    if (int code = ButtonsOf(buttons ? buttons : "OK", set)) return code;
    UiFontHandle font(UiOpenFont(kDrawnFontSize));
    if (!font) return ERR_WINDOW;
    DrawnDialog dialog;
    dialog.title = UiTextFromRuntime(title);
    // Custom button sets are shown without an icon, whatever the caller asked for.
    dialog.icon = set.standard ? IconOf(icon) : DRAWN_ICON_NONE;
    constexpr int iconSize = 32;
    if (dialog.icon != DRAWN_ICON_NONE) dialog.bodyX = kDrawnMargin + iconSize + 16;
    // Rows that the monitor is too narrow for wrap into more rows.
    const int perRow = DrawnButtonsPerRow(font.get(), set.labels);
    // Division rounded up: five buttons at two per row need three rows.
    const int rows = (static_cast<int>(set.labels.size()) + perRow - 1) / perRow;
    int bodyEnd = PlaceBody(dialog, font.get(), body, RowWidth(font.get(), set.labels, perRow), 0);
    // A short body still ends no higher than the icon's foot. With the 16 pixels added below, the
    // buttons then start at least 48 pixels under the body's top.
    if (dialog.icon != DRAWN_ICON_NONE) bodyEnd = std::max(bodyEnd, dialog.bodyY + iconSize);
    // The row stands 40 pixels below the body's top, further down under a longer body.
    const int rowY = std::max(dialog.bodyY + 40, bodyEnd + 16);
    dialog.height = rowY + rows * DrawnButtonHeight(font.get()) + (rows - 1) * kDrawnButtonGap + kDrawnMargin;
    std::vector<int> row = DrawnAddButtonRows(dialog, font.get(), set.labels, rowY, perRow);
    if (set.enter >= 0) dialog.defaultButton = row[static_cast<size_t>(set.enter)];
    if (set.escape >= 0) dialog.cancelButton = row[static_cast<size_t>(set.escape)];
    // Without a default button the first one gets the focus, so that Enter and Space have
    // something to press.
    dialog.focus = dialog.defaultButton >= 0 ? dialog.defaultButton : row.front();
    if (int code = DrawnRunDialog(state, display, font.get(), dialog)) return code;
    // Closed without a button: what the last button gives.
    *choice = dialog.pressed >= 0 ? set.choices[static_cast<size_t>(dialog.pressed - row.front())] : 0;
    return 0;
}

// Cancelling returns 0 and leaves *text null, so a caller must test the pointer as well as the
// code.
int StringRequest(VmState *state, DisplayObject *display, const char *title, const char *body,
                  const char *defaultText, int type, int maxLength, int password, char **text)
{
    // Counted in characters, as the field counts what is typed.
    const std::string initial = StringRequesterDefault(defaultText, type, maxLength);
    UiFontHandle font(UiOpenFont(kDrawnFontSize));
    if (!font) return ERR_WINDOW;
    DrawnDialog dialog;
    dialog.title = UiTextFromRuntime(title);
    const std::vector<std::string> labels{DrawnMessage(MSG_CANCEL, "Cancel"), DrawnMessage(MSG_OK, "OK")};
    const int bodyEnd = PlaceBody(dialog, font.get(), body, RowWidth(font.get(), labels), 0);
    DrawnWidget field;
    field.kind = DRAWN_FIELD;
    field.x = kDrawnMargin;
    field.y = bodyEnd + (dialog.body.empty() ? 0 : 12);
    field.width = dialog.width - 2 * kDrawnMargin;
    field.height = UiLineHeight(font.get()) + 10;
    field.text = UiTextFromRuntime(initial.c_str());
    field.cursor = field.text.size();
    // A preset text starts fully selected, so the first typed character replaces it.
    field.allSelected = !field.text.empty();
    field.filter = type == REQTYPE_NUMERICAL ? DRAWN_FILTER_NUMBER : DRAWN_FILTER_NONE;
    // Negative limits become 0, which the field treats as no limit.
    field.maxLength = std::max(maxLength, 0);
    // Only the low byte counts: 256 leaves the text readable, 1 hides it.
    field.password = (password & 0xFF) != 0;
    if (int code = RunWithCancelOk(state, display, font.get(), dialog, std::move(field), labels)) return code;
    // After the run the edited text is in dialog.widgets[0], since the field was moved there.
    if (dialog.pressed != dialog.defaultButton) return 0;
    *text = Utf8ToRuntimeAlloc(dialog.widgets[0].text.c_str());
    return *text ? 0 : ERR_MEM;
}

int ListRequest(VmState *state, DisplayObject *display, const char *title, const char *body,
                const char *entries, int preselected, int *index)
{
    UiFontHandle font(UiOpenFont(kDrawnFontSize));
    if (!font) return ERR_WINDOW;
    DrawnDialog dialog;
    dialog.title = UiTextFromRuntime(title);
    DrawnWidget list;
    list.kind = DRAWN_LIST;
    int widest = 0;
    // Entries lie back to back, each ended by a zero byte, and an empty string ends the list:
    // "a\0b\0\0" gives two rows. A null pointer gives an empty list.
    for (const char *entry = entries; entry && *entry; entry += std::strlen(entry) + 1) {
        list.rows.push_back(DrawnShortText(UiTextFromRuntime(entry)));
        widest = std::max(widest, UiTextWidth(font.get(), list.rows.back().c_str()));
    }
    const std::vector<std::string> labels{DrawnMessage(MSG_CANCEL, "Cancel"), DrawnMessage(MSG_OK, "OK")};
    // The lower bound must stay at or below kWrapWidth, as std::clamp requires. A widest entry of
    // 600 pixels is limited to 560 and clipped when drawn.
    const int listWidth = std::clamp(widest + 20 + 12, kDrawnMinWidth - 2 * kDrawnMargin, kWrapWidth);
    const int bodyEnd = PlaceBody(dialog, font.get(), body, RowWidth(font.get(), labels), listWidth);
    list.x = kDrawnMargin;
    list.y = bodyEnd + (dialog.body.empty() ? 0 : 12);
    list.width = dialog.width - 2 * kDrawnMargin;
    list.height = kListHeight;
    const int count = static_cast<int>(list.rows.size());
    // An index outside the list is ignored rather than clamped.
    if (preselected >= 0 && preselected < count) {
        list.selected = preselected;
        // The preselected entry is shown.
        const int visible = std::max((list.height - 4) / (UiLineHeight(font.get()) + 2), 1);
        // Centres the entry where possible: with 100 entries and 9 visible, entry 50 gives top 46,
        // while entry 98 would give 94 and is held at 91.
        list.top = std::clamp(preselected - visible / 2, 0, std::max(count - visible, 0));
    }
    if (int code = RunWithCancelOk(state, display, font.get(), dialog, std::move(list), labels)) return code;
    *index = dialog.pressed == dialog.defaultButton ? dialog.widgets[0].selected : -1;
    return 0;
}

} // namespace

int DrawnSystemRequest(VmState *state, DisplayObject *display, const char *title, const char *body,
                       const char *buttons, int icon, int *choice)
{
    *choice = 0;
    // The builders use strings and vectors that throw when memory runs out; the exception ends
    // here, after unwinding has closed the dialog's window.
    try {
        return SystemRequest(state, display, title, body, buttons, icon, choice);
    } catch (const std::bad_alloc &) {
        return ERR_MEM;
    }
}

int DrawnStringRequest(VmState *state, DisplayObject *display, const char *title, const char *body,
                       const char *defaultText, int type, int maxLength, int password, char **text)
{
    *text = nullptr;
    try {
        return StringRequest(state, display, title, body, defaultText, type, maxLength, password, text);
    } catch (const std::bad_alloc &) {
        return ERR_MEM;
    }
}

int DrawnListRequest(VmState *state, DisplayObject *display, const char *title, const char *body,
                     const char *entries, int preselected, int *index)
{
    *index = -1;
    try {
        return ListRequest(state, display, title, body, entries, preselected, index);
    } catch (const std::bad_alloc &) {
        return ERR_MEM;
    }
}
