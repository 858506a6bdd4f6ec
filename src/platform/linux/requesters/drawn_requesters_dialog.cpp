// The drawn requesters' dialog: layout helpers, drawing into XRGB rows shown through the
// window's SDL surface, the editing of fields and lists, and the modal loop.
#include "platform/linux/requesters/drawn_requesters_dialog.h"

#include "common/error_codes.h"
#include "common/text_encoding.h"
#include "kernel/errors/messages.h"
#include "platform/app.h"
#include "platform/linux/os_linux.h"
#include "platform/linux/windows/window_shell.h"
#include "vm/vm.h"

#include <SDL2/SDL.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>

// Lays out, draws and runs a modal dialog of buttons, text fields and lists in a window of its
// own. DrawnRunDialog drives it: an SDL event watch copies the window's events into a locked
// queue, the loop takes them out in batches, and Handle passes them to the routines that change
// the DrawnDialog. After a change Draw repaints the whole canvas and Present copies it to the
// window. Widgets are known by their index in dialog.widgets, and focus, default, cancel and
// pressed hold such indexes. Callers must finish the layout before the run, because window and
// canvas take their size from it once.
void (*DrawnRequesterTurnHook)(const DrawnRequesterView &view) = nullptr;

namespace
{

constexpr uint32_t kBackground = 0xECECEC;
constexpr uint32_t kInk = 0x1E1E1E;
constexpr uint32_t kBorder = 0x8C8C8C;
constexpr uint32_t kFace = 0xFAFAFA;
constexpr uint32_t kDefaultFace = 0xD6E4F6;
constexpr uint32_t kAccent = 0x3B73B9;
constexpr uint32_t kSelection = 0xB9D3F3;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kInactiveRow = 0xCDCDCD;
constexpr uint32_t kTrack = 0xE2E2E2;
constexpr uint32_t kThumb = 0xA6A6A6;
constexpr int kScrollbarWidth = 12;
constexpr int kFieldPadding = 4;

// UTF-8 bytes after a character's first have the form 10xxxxxx. The editing and wrapping code
// relies on this test to keep its positions on character boundaries.
bool IsContinuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Returns the byte position just after the character at "at". For a two-byte character at 0 the
// result is 2; at or past the end it is the text's size, so loops over a text stop there.
size_t NextCharEnd(const std::string &text, size_t at)
{
    if (at >= text.size()) return text.size();
    at++;
    while (at < text.size() && IsContinuation(text[at]))
        at++;
    return at;
}

// Steps back over continuation bytes to the character's first byte, and stays at 0 at the start of
// the text.
size_t PreviousCharStart(const std::string &text, size_t at)
{
    if (at == 0) return 0;
    at--;
    while (at > 0 && IsContinuation(text[at]))
        at--;
    return at;
}

// Counts code points by skipping continuation bytes, so a combining mark counts as a character of
// its own.
size_t CountChars(const std::string &text)
{
    size_t count = 0;
    for (char c : text)
        if (!IsContinuation(c)) count++;
    return count;
}

// ---- Drawing ---------------------------------------------------------------------------------

struct Canvas {
    // Holds width * height pixels, row after row without padding; the drawing routines compute
    // addresses from that.
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
};

// The rectangle may reach past the canvas and is clipped: x = -5 with width 20 fills columns 0 to
// 14.
void FillRect(Canvas &canvas, int x, int y, int width, int height, uint32_t rgb)
{
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + width, canvas.width), y1 = std::min(y + height, canvas.height);
    for (int row = y0; row < y1; row++)
        std::fill_n(canvas.pixels.begin() + row * canvas.width + x0, std::max(x1 - x0, 0), rgb);
}

// The frame lies wholly inside the given rectangle, so a button's focus ring can be drawn just
// within its border.
void FrameRect(Canvas &canvas, int x, int y, int width, int height, int thickness, uint32_t rgb)
{
    FillRect(canvas, x, y, width, thickness, rgb);
    FillRect(canvas, x, y + height - thickness, width, thickness, rgb);
    FillRect(canvas, x, y, thickness, height, rgb);
    FillRect(canvas, x + width - thickness, y, thickness, height, rgb);
}

// Text with its line's top at (x, y), clipped to the box.
void DrawTextIn(Canvas &canvas, UiFont *font, int boxX, int boxY, int boxWidth, int boxHeight, int x, int y,
                const std::string &text, uint32_t rgb)
{
    const int x0 = std::max(boxX, 0), y0 = std::max(boxY, 0);
    const int x1 = std::min(boxX + boxWidth, canvas.width), y1 = std::min(boxY + boxHeight, canvas.height);
    if (x1 <= x0 || y1 <= y0 || text.empty()) return;
    // The pointer is moved to the clipped box's top left and the text position made relative to
    // it, while the stride stays the canvas width. The text routine thus sees the box as its whole
    // image, which is what clips long text.
    UiDrawText(font, canvas.pixels.data() + y0 * canvas.width + x0, canvas.width, x1 - x0, y1 - y0, x - x0,
               y - y0, text.c_str(), rgb);
}

void DrawIcon(Canvas &canvas, UiFont *font, int icon, int x, int y)
{
    constexpr int size = 32;
    uint32_t colour = icon == DRAWN_ICON_NOTE ? kAccent : icon == DRAWN_ICON_STOP ? 0xC8372Du : 0xE0A21Cu;
    for (int row = 0; row < size; row++) {
        for (int column = 0; column < size; column++) {
            bool inside;
            if (icon == DRAWN_ICON_CAUTION) {
                // A triangle standing on its base.
                int half = row / 2 + 1;
                // Widens by two pixels every second row: row 0 covers columns 15 and 16, row 31
                // covers all 32.
                inside = column >= size / 2 - half && column < size / 2 + half;
            } else {
                // Coordinates are doubled so that the centre, which lies between pixels 15 and 16,
                // needs no fractions. Column 0 gives -31 and column 31 gives 31; a corner sums to
                // 1922, above 1024, and stays outside the disc.
                int dx = 2 * column - size + 1, dy = 2 * row - size + 1;
                inside = dx * dx + dy * dy <= size * size;
            }
            if (inside) FillRect(canvas, x + column, y + row, 1, 1, colour);
        }
    }
    const char *mark = icon == DRAWN_ICON_NOTE ? "i" : "!";
    uint32_t ink = icon == DRAWN_ICON_CAUTION ? kInk : kWhite;
    // The mark sits four pixels lower in the triangle, where the shape is wide enough to hold it.
    int top = y + (size - UiLineHeight(font)) / 2 + (icon == DRAWN_ICON_CAUTION ? 4 : 0);
    DrawTextIn(canvas, font, x, y, size, size, x + (size - UiTextWidth(font, mark)) / 2, top, mark, ink);
}

// One star per character, not per byte, so that a hidden text has as many stars as characters
// typed.
std::string ShownText(const DrawnWidget &field)
{
    return field.password ? std::string(CountChars(field.text), '*') : field.text;
}

// Measures what stands before a byte position as it appears on screen. The position must lie on a
// character boundary; cursor drawing and click placement both use this, so they agree for hidden
// text too.
std::string ShownPrefix(const DrawnWidget &field, size_t bytes)
{
    std::string prefix = field.text.substr(0, bytes);
    return field.password ? std::string(CountChars(prefix), '*') : prefix;
}

// Four pixels go to the frame, and a partly fitting row does not count: height 200 with 20-pixel
// rows gives 9. The minimum of 1 keeps paging moving in a very low list.
int VisibleRows(const DrawnWidget &list, int rowHeight)
{
    return std::max((list.height - 4) / rowHeight, 1);
}

int RowHeight(UiFont *font)
{
    return UiLineHeight(font) + 2;
}

void DrawButton(Canvas &canvas, UiFont *font, const DrawnWidget &button, bool isDefault, bool focused)
{
    FillRect(canvas, button.x, button.y, button.width, button.height, isDefault ? kDefaultFace : kFace);
    FrameRect(canvas, button.x, button.y, button.width, button.height, 1, kBorder);
    if (focused)
        FrameRect(canvas, button.x + 1, button.y + 1, button.width - 2, button.height - 2, 2, kAccent);
    // A label wider than the button starts left of it and is cut evenly at both ends by the clip
    // box.
    int textWidth = UiTextWidth(font, button.label.c_str());
    DrawTextIn(canvas, font, button.x + 3, button.y + 3, button.width - 6, button.height - 6,
               button.x + (button.width - textWidth) / 2, button.y + (button.height - UiLineHeight(font)) / 2,
               button.label, kInk);
}

// Besides drawing, this updates field.scroll, which ClickField later uses to turn a mouse position
// into a text position.
void DrawField(Canvas &canvas, UiFont *font, DrawnWidget &field, bool focused)
{
    FillRect(canvas, field.x, field.y, field.width, field.height, kWhite);
    FrameRect(canvas, field.x, field.y, field.width, field.height, focused ? 2 : 1,
              focused ? kAccent : kBorder);
    const int innerX = field.x + kFieldPadding, innerWidth = field.width - 2 * kFieldPadding;
    const int textY = field.y + (field.height - UiLineHeight(font)) / 2;
    std::string shown = ShownText(field);
    int cursorX = UiTextWidth(font, ShownPrefix(field, field.cursor).c_str());
    // Keep the cursor inside the field.
    if (cursorX - field.scroll > innerWidth - 1) field.scroll = cursorX - innerWidth + 1;
    if (cursorX < field.scroll) field.scroll = cursorX;
    if (focused && field.allSelected && !shown.empty())
        FillRect(canvas, innerX - field.scroll, textY,
                 std::min(UiTextWidth(font, shown.c_str()), innerWidth + field.scroll), UiLineHeight(font),
                 kSelection);
    DrawTextIn(canvas, font, innerX, field.y + 2, innerWidth, field.height - 4, innerX - field.scroll, textY,
               shown, kInk);
    // No cursor is drawn while the whole text is selected, since typing would replace all of it.
    if (focused && !field.allSelected)
        FillRect(canvas, innerX + cursorX - field.scroll, textY, 1, UiLineHeight(font), kInk);
}

void DrawList(Canvas &canvas, UiFont *font, const DrawnWidget &list, bool focused)
{
    FillRect(canvas, list.x, list.y, list.width, list.height, kWhite);
    FrameRect(canvas, list.x, list.y, list.width, list.height, focused ? 2 : 1, focused ? kAccent : kBorder);
    const int rowHeight = RowHeight(font), visible = VisibleRows(list, rowHeight);
    const int count = static_cast<int>(list.rows.size());
    const bool scrolls = count > visible;
    const int innerX = list.x + 2, innerY = list.y + 2;
    // The scrollbar takes its width from the rows only when the list does not fit.
    const int innerWidth = list.width - 4 - (scrolls ? kScrollbarWidth : 0), innerHeight = list.height - 4;
    for (int i = list.top; i < count && i < list.top + visible; i++) {
        const int rowY = innerY + (i - list.top) * rowHeight;
        uint32_t ink = kInk;
        if (i == list.selected) {
            // The selected row stays marked in grey when another widget has the focus.
            FillRect(canvas, innerX, rowY, innerWidth, rowHeight, focused ? kAccent : kInactiveRow);
            if (focused) ink = kWhite;
        }
        DrawTextIn(canvas, font, innerX, innerY, innerWidth, innerHeight, innerX + 4, rowY + 1,
                   list.rows[static_cast<size_t>(i)], ink);
    }
    if (scrolls) {
        const int trackX = list.x + list.width - 2 - kScrollbarWidth;
        FillRect(canvas, trackX, innerY, kScrollbarWidth, innerHeight, kTrack);
        // The thumb shows the visible share of the list, but at least 16 pixels: 9 of 100 rows in
        // 196 pixels gives 17.
        const int thumbHeight = std::max(16, innerHeight * visible / count);
        // At the last page top equals count - visible, which puts the thumb at the track's foot.
        // The divisor is above zero because this branch needs count > visible.
        const int thumbY = innerY + (innerHeight - thumbHeight) * list.top / (count - visible);
        FillRect(canvas, trackX + 2, thumbY, kScrollbarWidth - 4, thumbHeight, kThumb);
    }
}

void Draw(Canvas &canvas, UiFont *font, DrawnDialog &dialog)
{
    // Everything is painted again from the background up, so no routine has to erase what it drew
    // before.
    std::fill(canvas.pixels.begin(), canvas.pixels.end(), kBackground);
    if (dialog.icon != DRAWN_ICON_NONE) DrawIcon(canvas, font, dialog.icon, kDrawnMargin, kDrawnMargin);
    const int lineHeight = UiLineHeight(font);
    for (size_t i = 0; i < dialog.body.size(); i++)
        DrawTextIn(canvas, font, 0, 0, canvas.width, canvas.height, dialog.bodyX,
                   dialog.bodyY + static_cast<int>(i) * lineHeight, dialog.body[i], kInk);
    for (size_t i = 0; i < dialog.widgets.size(); i++) {
        DrawnWidget &widget = dialog.widgets[i];
        const bool focused = static_cast<int>(i) == dialog.focus;
        if (widget.kind == DRAWN_BUTTON)
            DrawButton(canvas, font, widget, static_cast<int>(i) == dialog.defaultButton, focused);
        else if (widget.kind == DRAWN_FIELD)
            DrawField(canvas, font, widget, focused);
        else
            DrawList(canvas, font, widget, focused);
    }
}

// The view borrows the canvas pixels and does not copy them, so they must not be used once the
// canvas is gone. Hidden fields are passed on as stars.
DrawnRequesterView ViewOf(uint32_t windowId, const Canvas &canvas, const DrawnDialog &dialog)
{
    DrawnRequesterView view{windowId, canvas.width, canvas.height, canvas.pixels.data(), {}};
    for (size_t i = 0; i < dialog.widgets.size(); i++) {
        const DrawnWidget &w = dialog.widgets[i];
        view.widgets.push_back({w.kind, w.x, w.y, w.width, w.height, static_cast<int>(i) == dialog.focus,
                                w.kind == DRAWN_BUTTON ? w.label : ShownText(w), w.selected, w.top});
    }
    return view;
}

// ---- Editing ---------------------------------------------------------------------------------

bool Accepts(const DrawnWidget &field, const std::string &next)
{
    const size_t length = CountChars(next);
    // A text over the limit is refused only if it also grows, so a preset that is already too long
    // can still be shortened.
    if (field.maxLength > 0 && length > static_cast<size_t>(field.maxLength) &&
        length > CountChars(field.text))
        return false;
    // The empty text is no number here, so an edit that would clear a number field is refused;
    // typing over the selection still replaces it.
    if (field.filter == DRAWN_FILTER_NUMBER) return DrawnIsNumberText(next.c_str());
    if (field.filter == DRAWN_FILTER_DIGITS)
        return std::all_of(next.begin(), next.end(), [](char c) { return c >= '0' && c <= '9'; });
    return true;
}

// Replaces the bytes [from, to) when the field's rules allow the result.
void Replace(DrawnWidget &field, size_t from, size_t to, const std::string &with)
{
    // Both ends must lie on character boundaries with from <= to. The result is built aside first,
    // so a refused edit leaves text, cursor and selection as they were.
    std::string next = field.text.substr(0, from) + with + field.text.substr(to);
    if (!Accepts(field, next)) return;
    field.text = std::move(next);
    field.cursor = from + with.size();
    field.allSelected = false;
}

// Typed text is taken as a whole or not at all: if the field's rules refuse the result, none of it
// is inserted.
void Insert(DrawnWidget &field, const char *typed)
{
    std::string with;
    // Drops control characters such as tabs and line breaks. The unsigned cast is needed for bytes
    // from 0x80 up, which would be negative in a signed char and be lost.
    for (const char *p = typed; *p; p++)
        if (static_cast<unsigned char>(*p) >= 0x20 && *p != 0x7F) with += *p;
    if (with.empty()) return;
    if (field.allSelected)
        Replace(field, 0, field.text.size(), with);
    else
        Replace(field, field.cursor, field.cursor, with);
}

// Out-of-range rows are clamped, so key handlers can pass sums such as from - page unchecked. The
// view moves just enough to show the row: with 9 visible from top 0, selecting row 9 makes top 1.
void SelectRow(DrawnWidget &list, int row, int rowHeight)
{
    const int count = static_cast<int>(list.rows.size());
    if (count == 0) return;
    row = std::clamp(row, 0, count - 1);
    list.selected = row;
    const int visible = VisibleRows(list, rowHeight);
    if (row < list.top) list.top = row;
    if (row >= list.top + visible) list.top = row - visible + 1;
}

// Moves the view and leaves the selection alone, so the selected row may scroll out of sight.
void ScrollList(DrawnWidget &list, int rows, int rowHeight)
{
    const int most = std::max(static_cast<int>(list.rows.size()) - VisibleRows(list, rowHeight), 0);
    list.top = std::clamp(list.top + rows, 0, most);
}

// ---- The loop --------------------------------------------------------------------------------

// Events of the dialog's window, taken as SDL queues them (from any thread).
struct Capture {
    // Guards events. The window id needs no lock, because it is set before the watch is added.
    std::mutex mutex;
    std::deque<SDL_Event> events;
    uint32_t windowId = 0;
};

// Runs inside SDL's event handling, possibly on another thread, so it just stores a copy and
// leaves the dialog to the loop. SDL ignores a watch's return value, and the event still enters
// SDL's own queue.
int SDLCALL CaptureEvent(void *userdata, SDL_Event *event)
{
    auto *capture = static_cast<Capture *>(userdata);
    const uint32_t window = OsEventWindowId(*event);
    if (window == 0 || window != capture->windowId) return 0;
    std::lock_guard<std::mutex> lock(capture->mutex);
    // A plain copy is enough for typed text too, since SDL keeps it inside the event structure.
    capture->events.push_back(*event);
    return 0;
}

// Whatever the dialog's window holds, given back however the loop ends.
struct WindowGuard {
    SDL_Window *window = nullptr;
    Capture *capture = nullptr;
    bool stopTyping = false;
    ~WindowGuard()
    {
        // The watch goes first, so that closing the window below cannot add events to a queue
        // about to be destroyed. Unset members are skipped, which lets a run end at any stage of
        // its setup.
        if (capture) SDL_DelEventWatch(CaptureEvent, capture);
        if (stopTyping) SDL_StopTextInput();
        if (window) SDL_DestroyWindow(window);
    }
};

struct Session {
    DrawnDialog &dialog;
    UiFont *font;
    bool done = false;
    int armed = -1; // the button under a pressed mouse button
    // Until the first motion event the position is outside every widget, so the wheel then goes to
    // the focused one.
    int mouseX = -1, mouseY = -1;
};

void Press(Session &session, int widget)
{
    session.dialog.pressed = widget;
    session.done = true;
}

// Escape, the window's close button and a quit all end here. Without a cancel button pressed
// becomes -1, which SystemRequest reports as choice 0.
void CloseDialog(Session &session)
{
    Press(session, session.dialog.cancelButton);
}

// Right and lower edges are exclusive: a widget at x = 10 with width 5 covers 10 to 14.
int WidgetAt(const DrawnDialog &dialog, int x, int y)
{
    for (size_t i = 0; i < dialog.widgets.size(); i++) {
        const DrawnWidget &w = dialog.widgets[i];
        if (x >= w.x && x < w.x + w.width && y >= w.y && y < w.y + w.height) return static_cast<int>(i);
    }
    return -1;
}

// Handles editing keys only; characters arrive separately as text input events.
void FieldKey(DrawnWidget &field, SDL_Keycode key)
{
    const size_t end = field.text.size();
    switch (key) {
    case SDLK_BACKSPACE:
        if (field.allSelected)
            Replace(field, 0, end, "");
        else if (field.cursor > 0)
            Replace(field, PreviousCharStart(field.text, field.cursor), field.cursor, "");
        break;
    case SDLK_DELETE:
        if (field.allSelected)
            Replace(field, 0, end, "");
        else if (field.cursor < end)
            Replace(field, field.cursor, NextCharEnd(field.text, field.cursor), "");
        break;
    case SDLK_LEFT:
        // From a full selection, Left goes to the start of the text and Right to its end, instead
        // of moving by one character.
        field.cursor = field.allSelected ? 0 : PreviousCharStart(field.text, field.cursor);
        field.allSelected = false;
        break;
    case SDLK_RIGHT:
        field.cursor = field.allSelected ? end : NextCharEnd(field.text, field.cursor);
        field.allSelected = false;
        break;
    case SDLK_HOME:
        field.cursor = 0;
        field.allSelected = false;
        break;
    case SDLK_END:
        field.cursor = end;
        field.allSelected = false;
        break;
    default:
        break;
    }
}

void ListKey(Session &session, DrawnWidget &list, SDL_Keycode key)
{
    const int rowHeight = RowHeight(session.font), page = VisibleRows(list, rowHeight);
    // With nothing selected, any arrow or page key selects the first row.
    const int from = list.selected;
    switch (key) {
    case SDLK_UP:
        SelectRow(list, from < 0 ? 0 : from - 1, rowHeight);
        break;
    case SDLK_DOWN:
        SelectRow(list, from < 0 ? 0 : from + 1, rowHeight);
        break;
    case SDLK_PAGEUP:
        SelectRow(list, from < 0 ? 0 : from - page, rowHeight);
        break;
    case SDLK_PAGEDOWN:
        SelectRow(list, from < 0 ? 0 : from + page, rowHeight);
        break;
    case SDLK_HOME:
        SelectRow(list, 0, rowHeight);
        break;
    case SDLK_END:
        // For an empty list this passes -1, which SelectRow ignores because it returns before
        // clamping.
        SelectRow(list, static_cast<int>(list.rows.size()) - 1, rowHeight);
        break;
    default:
        break;
    }
}

void KeyDown(Session &session, const SDL_KeyboardEvent &key)
{
    DrawnDialog &dialog = session.dialog;
    const int count = static_cast<int>(dialog.widgets.size());
    // The focus index is checked because a dialog may have no focused widget.
    DrawnWidget *focused = dialog.focus >= 0 && dialog.focus < count
                               ? &dialog.widgets[static_cast<size_t>(dialog.focus)]
                               : nullptr;
    const SDL_Keycode sym = key.keysym.sym;
    // A key still held from before the requester opened must not answer it.
    if (key.repeat && (sym == SDLK_ESCAPE || sym == SDLK_RETURN || sym == SDLK_KP_ENTER || sym == SDLK_SPACE))
        return;
    switch (sym) {
    case SDLK_ESCAPE:
        CloseDialog(session);
        return;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        // The default button takes Enter even while another button has the focus; Space is the key
        // that presses the focused one.
        if (dialog.defaultButton >= 0)
            Press(session, dialog.defaultButton);
        else if (focused && focused->kind == DRAWN_BUTTON)
            Press(session, dialog.focus);
        return;
    case SDLK_TAB:
        if (count > 0)
            dialog.focus = (dialog.focus + ((key.keysym.mod & KMOD_SHIFT) ? count - 1 : 1)) % count;
        return;
    case SDLK_SPACE:
        // In a field this key does nothing; the blank itself arrives as text input.
        if (focused && focused->kind == DRAWN_BUTTON) Press(session, dialog.focus);
        return;
    default:
        break;
    }
    if (focused && focused->kind == DRAWN_FIELD) FieldKey(*focused, sym);
    if (focused && focused->kind == DRAWN_LIST) ListKey(session, *focused, sym);
}

void ClickField(Session &session, DrawnWidget &field, int x)
{
    // Position in text pixels, corrected by the scroll that the last drawing left in the field.
    const int target = x - (field.x + kFieldPadding) + field.scroll;
    size_t best = 0;
    int bestDistance = std::abs(target);
    for (size_t at = 0; at < field.text.size();) {
        at = NextCharEnd(field.text, at);
        int distance = std::abs(UiTextWidth(session.font, ShownPrefix(field, at).c_str()) - target);
        // Picks the nearest character boundary, the left one on a tie. With boundaries at 0, 10
        // and 20, a click at 17 lands on 20.
        if (distance < bestDistance) {
            best = at;
            bestDistance = distance;
        }
    }
    field.cursor = best;
    field.allSelected = false;
}

void ClickList(Session &session, DrawnWidget &list, int x, int y)
{
    const int rowHeight = RowHeight(session.font), visible = VisibleRows(list, rowHeight);
    const int count = static_cast<int>(list.rows.size());
    if (count > visible && x >= list.x + list.width - 2 - kScrollbarWidth) {
        // The track pages towards the click.
        const int thumbY = list.y + 2 + (list.height - 4) * list.top / count;
        ScrollList(list, y < thumbY ? -visible : visible, rowHeight);
        return;
    }
    const int row = list.top + (y - list.y - 2) / rowHeight;
    // Presses on the top frame or below the last entry change nothing.
    if (y >= list.y + 2 && row < count) SelectRow(list, row, rowHeight);
}

void MouseDown(Session &session, const SDL_MouseButtonEvent &button)
{
    if (button.button != SDL_BUTTON_LEFT) return;
    DrawnDialog &dialog = session.dialog;
    const int hit = WidgetAt(dialog, button.x, button.y);
    // Any new left press disarms first, so a press on empty space cannot leave an earlier button
    // armed. The focus stays where it was in that case.
    session.armed = -1;
    if (hit < 0) return;
    DrawnWidget &widget = dialog.widgets[static_cast<size_t>(hit)];
    dialog.focus = hit;
    if (widget.kind == DRAWN_BUTTON) session.armed = hit;
    if (widget.kind == DRAWN_FIELD) ClickField(session, widget, button.x);
    if (widget.kind == DRAWN_LIST) ClickList(session, widget, button.x, button.y);
}

// A button acts on release, and only if the pointer is still over the one that was pressed;
// sliding off cancels it.
void MouseUp(Session &session, const SDL_MouseButtonEvent &button)
{
    if (button.button != SDL_BUTTON_LEFT) return;
    const int armed = session.armed;
    session.armed = -1;
    if (armed >= 0 && WidgetAt(session.dialog, button.x, button.y) == armed) Press(session, armed);
}

void Wheel(Session &session, const SDL_MouseWheelEvent &wheel)
{
    DrawnDialog &dialog = session.dialog;
    int hit = WidgetAt(dialog, session.mouseX, session.mouseY);
    // A list under the pointer is preferred; otherwise the wheel goes to the focused widget, if
    // that is a list.
    if (hit < 0 || dialog.widgets[static_cast<size_t>(hit)].kind != DRAWN_LIST) hit = dialog.focus;
    if (hit < 0 || hit >= static_cast<int>(dialog.widgets.size())) return;
    DrawnWidget &list = dialog.widgets[static_cast<size_t>(hit)];
    // SDL reports upward turns as positive, while scrolling up lowers top, hence the minus sign:
    // one notch up moves by -3 rows.
    if (list.kind == DRAWN_LIST) ScrollList(list, -3 * wheel.y, RowHeight(session.font));
}

void Handle(Session &session, const SDL_Event &event)
{
    switch (event.type) {
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) CloseDialog(session);
        break;
    case SDL_KEYDOWN:
        KeyDown(session, event.key);
        break;
    case SDL_TEXTINPUT: {
        DrawnDialog &dialog = session.dialog;
        // Typed text is dropped unless a field has the focus, since text input stays on for the
        // whole dialog.
        if (dialog.focus >= 0 && dialog.focus < static_cast<int>(dialog.widgets.size()) &&
            dialog.widgets[static_cast<size_t>(dialog.focus)].kind == DRAWN_FIELD)
            Insert(dialog.widgets[static_cast<size_t>(dialog.focus)], event.text.text);
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
        MouseDown(session, event.button);
        break;
    case SDL_MOUSEBUTTONUP:
        MouseUp(session, event.button);
        break;
    case SDL_MOUSEMOTION:
        session.mouseX = event.motion.x;
        session.mouseY = event.motion.y;
        break;
    case SDL_MOUSEWHEEL:
        Wheel(session, event.wheel);
        break;
    default:
        break;
    }
}

int Present(SDL_Window *window, Canvas &canvas)
{
    // Fetched for every presentation, because SDL invalidates a window's surface when the window
    // is resized.
    SDL_Surface *target = SDL_GetWindowSurface(window);
    if (!target) return ERR_WINDOW;
    // Wraps the canvas memory without copying it, so freeing this surface leaves the pixels in
    // place. The blit converts them to the window's own format.
    SDL_Surface *source = SDL_CreateRGBSurfaceWithFormatFrom(
        canvas.pixels.data(), canvas.width, canvas.height, 32, canvas.width * 4, SDL_PIXELFORMAT_RGB888);
    if (!source) return ERR_MEM;
    SDL_BlitSurface(source, nullptr, target, nullptr);
    SDL_FreeSurface(source);
    SDL_UpdateWindowSurface(window);
    return 0;
}

// The caller owns the window and must check for null. If the usable area is unknown, SDL centres
// the window itself.
SDL_Window *MakeWindow(const DrawnDialog &dialog)
{
    int x = static_cast<int>(SDL_WINDOWPOS_CENTERED), y = static_cast<int>(SDL_WINDOWPOS_CENTERED);
    SDL_Rect usable;
    if (DrawnUsableArea(&usable)) {
        // A dialog larger than the usable area starts at that area's top left instead of off the
        // screen.
        x = usable.x + std::max((usable.w - dialog.width) / 2, 0);
        y = usable.y + std::max((usable.h - dialog.height) / 2, 0);
    }
    // Window managers keep a dialog above its display and out of the task list.
    const char *oldType = SDL_GetHint(SDL_HINT_X11_WINDOW_TYPE);
    // Copied before the hint is changed, because SDL may free the old string when it stores the
    // new one.
    std::string saved = oldType ? oldType : "";
    SDL_SetHint(SDL_HINT_X11_WINDOW_TYPE, "_NET_WM_WINDOW_TYPE_DIALOG");
    SDL_Window *window =
        SDL_CreateWindow(dialog.title.c_str(), x, y, dialog.width, dialog.height, SDL_WINDOW_SHOWN);
    // The hint applies to windows created while it is set, so it is put back at once; otherwise
    // later windows of the program would become dialogs too.
    if (oldType)
        SDL_SetHint(SDL_HINT_X11_WINDOW_TYPE, saved.c_str());
    else
        SDL_ResetHint(SDL_HINT_X11_WINDOW_TYPE);
    return window;
}

} // namespace

// Asks about the first display. An area without width or height counts as unknown, and the callers
// then fall back to layouts that need no area.
bool DrawnUsableArea(SDL_Rect *area)
{
    return SDL_GetDisplayUsableBounds(0, area) == 0 && area->w > 0 && area->h > 0;
}

bool DrawnIsNumberText(const char *text)
{
    if (!text || !*text) return false;
    // The sign is skipped only at the front; later on it fails the digit test, so "5-" is refused
    // while "-.5" passes.
    const char *p = text + (*text == '-' ? 1 : 0);
    bool point = false;
    for (; *p; p++) {
        if (*p == '.') {
            if (point) return false;
            point = true;
        } else if (*p < '0' || *p > '9') {
            return false;
        }
    }
    return true;
}

// In UTF-8 the cut moves back to the start of the character it would split: "a" followed by a
// two-byte character, limited to 2 bytes, gives 1. A text that fits is returned at full length.
size_t DrawnCutLength(const char *text, size_t maxBytes, bool utf8)
{
    const size_t length = std::strlen(text);
    if (length <= maxBytes) return length;
    size_t cut = maxBytes;
    if (utf8)
        while (cut > 0 && IsContinuation(text[cut]))
            cut--;
    return cut;
}

std::vector<std::string> DrawnWrapText(UiFont *font, const std::string &utf8, int maxWidth)
{
    std::vector<std::string> lines;
    if (utf8.empty()) return lines;
    auto fits = [&](const std::string &line) {
        // Character by character first, so that a huge text is not measured whole.
        int rough = 0;
        for (size_t at = 0; at < line.size();) {
            size_t next = NextCharEnd(line, at);
            rough += UiTextWidth(font, line.substr(at, next - at).c_str());
            // The sum of single widths can differ from the width of the whole line, so 64 pixels
            // of slack are left before a line is rejected early; closer cases are measured whole.
            if (rough > maxWidth + 64) return false;
            at = next;
        }
        return UiTextWidth(font, line.c_str()) <= maxWidth;
    };
    // One more line than is shown tells that the text goes on.
    auto full = [&] { return lines.size() > static_cast<size_t>(kDrawnMaxBodyLines); };
    size_t start = 0;
    while (!full()) {
        size_t stop = utf8.find('\n', start);
        std::string paragraph =
            utf8.substr(start, stop == std::string::npos ? std::string::npos : stop - start);
        // Removing carriage returns makes CR LF count as one line break.
        paragraph.erase(std::remove(paragraph.begin(), paragraph.end(), '\r'), paragraph.end());
        std::replace(paragraph.begin(), paragraph.end(), '\t', ' ');
        std::string line;
        size_t at = 0;
        // The <= lets an empty paragraph through once with an empty word, so blank lines in the
        // text are kept.
        while (at <= paragraph.size() && !full()) {
            size_t space = paragraph.find(' ', at);
            std::string word =
                paragraph.substr(at, space == std::string::npos ? std::string::npos : space - at);
            // Spaces at the start of a line are dropped because nothing is joined to an empty
            // line; double spaces inside a line survive, as the empty word between them is joined
            // too.
            std::string joined = line.empty() ? word : line + " " + word;
            if (fits(joined)) {
                line = std::move(joined);
            } else {
                if (!line.empty()) lines.push_back(line);
                // A word wider than the line is broken between characters, measured one by one.
                size_t from = 0;
                while (!full()) {
                    // Takes at least one character per line, even if it is wider than maxWidth, so
                    // the loop moves on at any width.
                    size_t cut = NextCharEnd(word, from);
                    int width = UiTextWidth(font, word.substr(from, cut - from).c_str());
                    while (cut < word.size()) {
                        size_t next = NextCharEnd(word, cut);
                        int wider = width + UiTextWidth(font, word.substr(cut, next - cut).c_str());
                        if (wider > maxWidth) break;
                        width = wider;
                        cut = next;
                    }
                    // The last piece is not pushed but becomes the current line, so that following
                    // words can join it.
                    if (cut >= word.size()) break;
                    lines.push_back(word.substr(from, cut - from));
                    from = cut;
                }
                line = word.substr(from);
            }
            if (space == std::string::npos) break;
            at = space + 1;
        }
        lines.push_back(line);
        if (stop == std::string::npos) break;
        start = stop + 1;
    }
    // Drops the surplus line and marks the last one kept. The mark comes after wrapping and may
    // make that line a little wider than maxWidth; PlaceBody measures the body afterwards and so
    // allows for it.
    if (full()) {
        lines.resize(static_cast<size_t>(kDrawnMaxBodyLines));
        lines.back() += "\xE2\x80\xA6";
    }
    return lines;
}

int DrawnBodyWidth(UiFont *font, const std::vector<std::string> &lines)
{
    int width = 0;
    for (const std::string &line : lines)
        width = std::max(width, UiTextWidth(font, line.c_str()));
    return width;
}

int DrawnButtonHeight(UiFont *font)
{
    return UiLineHeight(font) + 10;
}

std::string DrawnShortText(const std::string &utf8)
{
    // Far more than a button or a list row can show.
    constexpr size_t most = 512;
    // Also bounds the cost of measuring and drawing very long labels; the cut falls between
    // characters.
    return utf8.substr(0, DrawnCutLength(utf8.c_str(), most, true));
}

// One width for all buttons of a dialog: a widest label of 10 pixels gives 42, raised to 72.
// Overlong labels stop at the maximum and are clipped when drawn.
int DrawnButtonWidth(UiFont *font, const std::vector<std::string> &labels)
{
    int widest = 0;
    for (const std::string &label : labels)
        widest = std::max(widest, UiTextWidth(font, DrawnShortText(label).c_str()));
    return std::clamp(widest + 32, 72, kDrawnMaxButtonWidth);
}

int DrawnButtonsPerRow(UiFont *font, const std::vector<std::string> &labels)
{
    const int count = std::max(static_cast<int>(labels.size()), 1);
    SDL_Rect usable;
    if (!DrawnUsableArea(&usable)) return count;
    // One gap is added to the space because n buttons need just n - 1 gaps. With 400 pixels,
    // 90-pixel buttons and gaps of 10, 410 / 100 allows 4, which take 390.
    const int fit =
        (usable.w - 2 * kDrawnMargin + kDrawnButtonGap) / (DrawnButtonWidth(font, labels) + kDrawnButtonGap);
    // At least 1, since SystemRequest divides by this value.
    return std::clamp(fit, 1, count);
}

// Needs the final dialog.width, because rows are aligned to the right margin, a shorter last row
// included. The indexes returned are consecutive and in label order, which SystemRequest uses to
// get back from the pressed widget to its label. A perRow of 0 puts all buttons in one row.
std::vector<int> DrawnAddButtonRows(DrawnDialog &dialog, UiFont *font, const std::vector<std::string> &labels,
                                    int y, int perRow)
{
    const int width = DrawnButtonWidth(font, labels), height = DrawnButtonHeight(font);
    const int total = static_cast<int>(labels.size());
    perRow = perRow > 0 ? perRow : std::max(total, 1);
    std::vector<int> made;
    for (int first = 0; first < total; first += perRow, y += height + kDrawnButtonGap) {
        const int count = std::min(perRow, total - first);
        int x = dialog.width - kDrawnMargin - (count * width + (count - 1) * kDrawnButtonGap);
        for (int i = first; i < first + count; i++) {
            DrawnWidget button;
            button.kind = DRAWN_BUTTON;
            button.x = x;
            button.y = y;
            button.width = width;
            button.height = height;
            button.label = DrawnShortText(labels[static_cast<size_t>(i)]);
            made.push_back(static_cast<int>(dialog.widgets.size()));
            dialog.widgets.push_back(std::move(button));
            x += width + kDrawnButtonGap;
        }
    }
    return made;
}

namespace
{

// The error report at the end of a run comes with the stop already raised. The flag is
// lowered while such a requester is open, so that a quit asked for meanwhile (a stop signal
// above all) is seen and answers it, and raised again when it closes.
class RaisedStopSet
{
  public:
    RaisedStopSet()
    {
        // Uses the host's flag if it has one, otherwise the VM's default flag.
        volatile int *flag = VmGetHost().abortFlag;
        flag_ = flag ? flag : &VmDefaultAbortFlag;
        if (*flag_) {
            *flag_ = 0;
            wasRaised_ = true;
        }
    }
    ~RaisedStopSet()
    {
        // A flag that was clear at the start is not touched, so a stop raised while the dialog was
        // open stays raised.
        if (wasRaised_) *flag_ = 1;
    }
    // A copy would raise the flag a second time when destroyed, so copying is ruled out.
    RaisedStopSet(const RaisedStopSet &) = delete;
    RaisedStopSet &operator=(const RaisedStopSet &) = delete;

  private:
    volatile int *flag_;
    bool wasRaised_ = false;
};

} // namespace

// Returns 0 for every normal end, including cancel and quit; the answer is in dialog.pressed.
// Error codes mean that the dialog could not be opened or shown.
int DrawnRunDialog(VmState *state, DisplayObject *parent, UiFont *font, DrawnDialog &dialog)
{
    if (OsStartVideo() != 0 || dialog.width <= 0 || dialog.height <= 0) return ERR_WINDOW;
    // Declared before the guard and so destroyed after it: the watch is removed while the queue it
    // writes to still exists.
    Capture capture;
    WindowGuard guard;
    guard.window = MakeWindow(dialog);
    if (!guard.window) return ERR_WINDOW;
    OsDisplayData *owner = OsDataOf(parent);
    if (owner && owner->window) SDL_SetWindowModalFor(guard.window, owner->window);
    SDL_RaiseWindow(guard.window);
    // Without a window manager nothing else gives the requester the keyboard.
    SDL_SetWindowInputFocus(guard.window);
    // Must be set before the watch is added, since events can reach CaptureEvent from then on and
    // are filtered by this id.
    capture.windowId = SDL_GetWindowID(guard.window);
    SDL_AddEventWatch(CaptureEvent, &capture);
    guard.capture = &capture;
    // Text input that was already active is left on at the end, as the guard stops just what was
    // started here.
    if (!SDL_IsTextInputActive()) {
        SDL_StartTextInput();
        guard.stopTyping = true;
    }

    Canvas canvas;
    canvas.width = dialog.width;
    canvas.height = dialog.height;
    canvas.pixels.assign(static_cast<size_t>(dialog.width) * static_cast<size_t>(dialog.height), kBackground);
    Session session{dialog, font};
    dialog.pressed = -1;
    // Created after the setup that can fail, so those early returns leave the stop flag alone.
    RaisedStopSet stopSet;
    bool dirty = true;
    for (;;) {
        std::deque<SDL_Event> batch;
        {
            // Held only for the swap, so events arriving while the batch is handled can be queued
            // without waiting.
            std::lock_guard<std::mutex> lock(capture.mutex);
            batch.swap(capture.events);
        }
        for (const SDL_Event &event : batch) {
            Handle(session, event);
            // Pointer moves and key releases change nothing drawn.
            if (event.type != SDL_MOUSEMOTION && event.type != SDL_KEYUP) dirty = true;
            // Events left in the batch after the answer are dropped, so a second click cannot
            // change it.
            if (session.done) return 0;
        }
        if (dirty) {
            Draw(canvas, font, dialog);
            if (int code = Present(guard.window, canvas)) return code;
            dirty = false;
        }
        if (DrawnRequesterTurnHook) DrawnRequesterTurnHook(ViewOf(capture.windowId, canvas, dialog));
        // The displays' own events, timers and presentation go on; a quit ends the dialog.
        int error = 0;
        // Pumping comes after drawing, so the dialog is on screen before the first wait. A quit is
        // answered like Escape, through the cancel button.
        if (OsPumpEvents(state, &error) || OsStopRequested()) {
            CloseDialog(session);
            return 0;
        }
        bool idle;
        {
            std::lock_guard<std::mutex> lock(capture.mutex);
            // Pumping may have queued new events since the swap; then the wait is skipped and they
            // are handled in the next turn.
            idle = capture.events.empty();
        }
        // Bounded, so that the dialog's own drawing goes on; an event found is pumped at once.
        if (idle) OsWaitForEventFor(100);
    }
}

std::string DrawnMessage(int id, const char *fallback)
{
    // A missing or empty message falls back to the given text, so a button is not left blank for
    // lack of a translation.
    const char *text = GetMessageString(id);
    return UiTextFromRuntime(text && *text ? text : fallback);
}
