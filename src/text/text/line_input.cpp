// Line input: the edit buffer, the echo of each character as its own PRINT layer that moves
// when characters go in or out before it, the cursor bar, paste from the clipboard, and the
// final print of the whole line.
#include "text/text/line_input.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "common/text_encoding.h"
#include "display/adapter/display_routing.h"
#include "display/display_object.h"
#include "display/display_state.h"
#include "display/displays/display_list.h"
#include "display/event/event_services.h"
#include "display/event/events.h"
#include "gfx/transform/draw_tags.h"
#include "kernel/events/event_queue.h"
#include "kernel/registry/object_types.h"
#include "objects/bgpic/bgpic.h"
#include "objects/layer/dirty_rects.h"
#include "objects/layer/layer_records.h"
#include "objects/layer/layer_repaint.h"
#include "platform/clipboard.h"
#include "platform/system.h"
#include "platform/window.h"
#include "text/draw/shape_renderer.h"
#include "text/text/text_layout.h"

#include <algorithm>
#include <cstring>

namespace
{

// Qualifier bits of the Control and Command keys, left and right, and their raw key ids.
constexpr uint32_t kPasteQualifiers = 0x100000u | 0x200000u | 0x400000u | 0x800000u;
// Ties the raw id that key events carry to the bit that the display's qualifiers carry, so both
// sources can feed the same held mask.
struct ModifierKey {
    int32_t rawId;
    uint32_t bit;
};
constexpr ModifierKey kPasteModifiers[] = {
    {310, 0x100000u}, // left Command
    {311, 0x200000u}, // right Command
    {312, 0x400000u}, // left Control
    {313, 0x800000u}, // right Control
};

// The cursor before a character; the entry after the last character holds the cursor after it.
struct CharRecord {
    // Null in the entry after the last character, and where printing made no layer.
    vxLayer *layer;
    // A character's width is not stored: it is the next entry's x less its own.
    int32_t x, y;
};

// Says whether reading goes on. Errors travel apart from it, as the ErrorCode, so End with code 0
// is a line finished normally.
enum class Step { Go, End };

// The state of one edit. Between steps text holds bytes bytes and a closing zero, records holds
// count + 1 entries, and position lies from 0 to count. InsertInputChar and DeleteInputChar must
// change all of these together.
struct LineInput {
    VmState *state;
    DisplayObject *display;
    LineInputOptions options;
    char *text;          // LINEINPUT_MAX_BYTES + 1
    char *stars;         // the same size: what a password line shows
    CharRecord *records; // LINEINPUT_MAX_CHARS + 1
    int32_t bytes = 0;
    int32_t count = 0;
    // The index of the character the next insertion goes in front of; equal to count at the end of
    // the line.
    int32_t position = 0;
    vxLayer *bar = nullptr;
    uint32_t held = 0; // Control and Command keys down, as the events tell
    int utf8 = 1;

    // Byte offset of the character at index.
    size_t Offset(int index) const
    {
        // In UTF-8 mode "aéb" has index 2 at byte 3, since "é" takes two bytes; otherwise index
        // and offset are the same.
        return utf8 ? CharsPrefixBytes(text, static_cast<size_t>(bytes), static_cast<size_t>(index))
                    : static_cast<size_t>(index);
    }
};

// Gives 0 when neither the text state nor the engine has a font, so callers that need a real
// height must set a minimum.
int32_t FontHeight()
{
    TextState *style = GetTextState();
    FontRecord *font = style->font ? style->font : GetCurrentFont();
    return font ? font->height : 0;
}

void SetCursor(DisplayObject *display, const CharRecord &record)
{
    display->textX = record.x;
    display->textY = record.y;
}

void Repaint(VmState *state, const DirtyRect &area)
{
    int x = 0, y = 0, width = 0, height = 0;
    if (DirtyRectBox(area, &x, &y, &width, &height)) RefreshRect(state, x, y, width, height);
}

// Moves the layer by dx (when there is one), adding both places to the area.
void MoveLayer(VmState *state, vxLayer *layer, int dx, DirtyRect *area)
{
    if (!layer || !dx) return;
    // The x value is an offset because of the relative flag, while y is kept.
    UpdateLayerArea(state, layer, area, dx, KEEPPOSITION, 0, UPDATEAREA_RELATIVE_X, nullptr);
}

void RemoveLayer(VmState *state, vxLayer *layer, DirtyRect *area)
{
    if (!layer) return;
    int x = 0, y = 0, width = 0, height = 0;
    // The removal reports the box the layer covered; adding it to the area lets the caller repaint
    // several changes at once.
    RemoveLayerRecord(state, layer, 1, &x, &y, &width, &height, nullptr, 0);
    AccumulateDirtyRect(area, x, y, width, height);
}

// The bar sits at the edit position.
void PlaceBar(LineInput &input, DirtyRect *area)
{
    if (!input.bar) return;
    const CharRecord &at = input.records[input.position];
    UpdateLayerArea(input.state, input.bar, area, at.x, at.y, 0, 0, nullptr);
}

// Prints one character (or "*") at the display's cursor as a PRINT layer; the layer made, or
// none when the printer made none.
ErrorCode Echo(LineInput &input, const char *glyph, int noPaint, vxLayer **made)
{
    *made = nullptr;
    BGPicRecord *bgpic = input.display->bgpic;
    // PrintText does not return the layer it makes, so the last layer is compared before and after
    // the call. A display without a background picture gives none.
    vxLayer *before = bgpic ? LastLayer(bgpic) : nullptr;
    if (ErrorCode code = PrintText(input.state, glyph, 1, noPaint)) return code;
    vxLayer *after = bgpic ? LastLayer(bgpic) : nullptr;
    if (after != before && after && after->kind == TEXTKIND_PRINT) *made = after;
    return 0;
}

// The insertion step of typing and pasting: End when the line is full.
ErrorCode InsertInputChar(LineInput &input, uint32_t c, Step *step)
{
    *step = Step::Go;
    // At the script's own limit the character is dropped but the line stays open: with a limit of
    // 3, a fourth key does nothing and Enter is still awaited. The fixed limit further down ends
    // the line instead.
    if (input.options.maxLength != 0 && input.count >= input.options.maxLength) return 0;
    // Without UTF-8 a character is one byte: anything wider cannot be stored.
    if (!input.utf8 && c > 0xFF) return 0;
    if (!InputTypeAccepts(input.options.type, c)) return 0;
    if (input.count >= LINEINPUT_MAX_CHARS) {
        *step = Step::End;
        return 0;
    }
    char encoded[8] = {};
    // Without UTF-8 the comma expression stores the single byte and yields a length of 1.
    const int length = input.utf8 ? Utf8Encode(encoded, c) : (encoded[0] = static_cast<char>(c), 1);
    // The buffer is one byte longer than LINEINPUT_MAX_BYTES, so a full line still has room for
    // its closing zero.
    if (length <= 0 || input.bytes + length > LINEINPUT_MAX_BYTES) return 0;

    const int at = input.position;
    const bool atEnd = at == input.count;
    // A copy, not a reference, since the entry at this index is moved and rewritten below.
    const CharRecord start = input.records[at];
    SetCursor(input.display, start);
    vxLayer *layer = nullptr;
    // At the end of the line the character is painted at once. In the middle painting is put off,
    // because the later layers have not yet made room; the repaint at the end shows both. A
    // password line prints "*", so the width measured is that of the star.
    if (ErrorCode code = Echo(input, input.options.password ? "*" : encoded, atEnd ? 0 : 1, &layer))
        return code;
    // The width is how far printing moved the cursor: from x 40 to 48 makes 8.
    const int advance = input.display->textX - start.x;

    // The offset must be taken while text and bytes still describe the old line.
    const size_t offset = input.Offset(at);
    // The extra byte carries the closing zero along. Putting "b" into "ac" at index 1 moves 2 - 1
    // + 1 = 2 bytes, the "c" and the zero.
    std::memmove(input.text + offset + static_cast<size_t>(length), input.text + offset,
                 static_cast<size_t>(input.bytes) - offset + 1);
    std::memcpy(input.text + offset, encoded, static_cast<size_t>(length));
    input.bytes += length;

    // The end entry moves too, hence the + 1. This has to come before count goes up, as the size
    // is worked out from the old count.
    std::memmove(input.records + at + 1, input.records + at,
                 sizeof(CharRecord) * static_cast<size_t>(input.count - at + 1));
    input.records[at] = CharRecord{layer, start.x, start.y};
    input.count++;
    input.position++;

    DirtyRect area = EmptyDirtyRect(1);
    if (atEnd) {
        // The new end entry takes the cursor as printing left it, y included.
        input.records[input.count] = CharRecord{nullptr, input.display->textX, input.display->textY};
    } else {
        // The layer was made without painting, so its box is added by hand.
        if (layer) {
            int x = 0, y = 0, width = 0, height = 0;
            GetLayerBounds(input.state, layer, layer->display, &x, &y, &width, &height);
            AccumulateDirtyRect(&area, x, y, width, height);
        }
        // Runs up to and including the end entry, whose x must shift as well though it has no
        // layer; MoveLayer passes over null.
        for (int i = at + 1; i <= input.count; i++) {
            MoveLayer(input.state, input.records[i].layer, advance, &area);
            input.records[i].x += advance;
        }
        SetCursor(input.display, input.records[input.position]);
    }
    // The bar goes to the position already stepped past the new character, and its old and new
    // places join the same repaint.
    PlaceBar(input, &area);
    Repaint(input.state, area);
    return 0;
}

// Takes the character at index out: its layer goes, the later ones move left by its width.
void DeleteInputChar(LineInput &input, int index)
{
    // The end entry makes this work for the last character too, but index must be below count.
    // With entries at 0, 8, 16 and 24, taking out index 1 gives 8 and leaves 0, 8, 16.
    const int width = input.records[index + 1].x - input.records[index].x;
    DirtyRect area = EmptyDirtyRect(1);
    RemoveLayer(input.state, input.records[index].layer, &area);
    for (int i = index + 1; i <= input.count; i++) {
        MoveLayer(input.state, input.records[i].layer, -width, &area);
        input.records[i].x -= width;
    }
    // The entries after index, the end entry among them, close the gap. The removed layer is
    // already gone, so its entry can be overwritten.
    std::memmove(input.records + index, input.records + index + 1,
                 sizeof(CharRecord) * static_cast<size_t>(input.count - index));
    // Both offsets are read before bytes changes. For "aéb" and index 1 they are 1 and 3, so two
    // bytes move down, "b" and the zero, and bytes drops from 4 to 3.
    const size_t from = input.Offset(index), to = input.Offset(index + 1);
    std::memmove(input.text + from, input.text + to, static_cast<size_t>(input.bytes) - to + 1);
    input.bytes -= static_cast<int32_t>(to - from);
    input.count--;
    // Backspace takes out the character before the position, which must then step back; Delete
    // takes the one at it and the position stays.
    if (input.position > index) input.position--;
    SetCursor(input.display, input.records[input.position]);
    PlaceBar(input, &area);
    Repaint(input.state, area);
}

// The caller keeps the target within 0 and count; there is no check here.
void MoveEditPosition(LineInput &input, int to)
{
    input.position = to;
    DirtyRect area = EmptyDirtyRect(1);
    PlaceBar(input, &area);
    Repaint(input.state, area);
    SetCursor(input.display, input.records[to]);
}

ErrorCode Paste(LineInput &input, Step *step)
{
    OsClipboardRecord record{};
    int type = CLIPBOARD_EMPTY;
    // A failed clipboard read beeps and ends the whole input with its code, whereas a clipboard
    // with no usable text, below, beeps and lets editing go on.
    if (ErrorCode code = OsGetClipboard(input.state, &record, &type)) {
        OsBeep();
        return code;
    }
    if (type != CLIPBOARD_TEXT || !record.text || !record.text[0]) {
        if (type == CLIPBOARD_TEXT) MemFree(record.text);
        DisposeBitMap(record.bitmap);
        DisposeMask(record.mask);
        DisposeAlphaChannel(record.alpha);
        OsBeep();
        return 0;
    }
    const char *p = record.text, *end = record.text + std::strlen(record.text);
    ErrorCode code = 0;
    // Pasting stops at the first error or when the line is full. Characters the input type refuses
    // are skipped and the rest still go in, and a line break does not finish the line as Enter
    // would.
    while (p < end && !code && *step == Step::Go) {
        uint32_t c = static_cast<unsigned char>(*p);
        int used = 1;
        if (input.utf8) used = Utf8DecodeLenient(p, end, &c);
        // A decoder that makes no progress would otherwise loop without end.
        if (used <= 0) break;
        p += used;
        code = InsertInputChar(input, c, step);
    }
    MemFree(record.text);
    return code;
}

// One queued event; End when the line is finished.
ErrorCode HandleEvent(LineInput &input, const QueuedEventRecord &event, Step *step)
{
    switch (event.kind) {
    case EVENT_VANILLAKEY:
        return InsertInputChar(input, static_cast<uint32_t>(event.keyCode), step);
    case EVENT_RAWKEY:
        // Presses set the key's bit and releases clear it, so holding both Control keys and
        // letting one go still counts as held.
        for (const ModifierKey &key : kPasteModifiers)
            if (event.keyCode == key.rawId)
                input.held = event.state ? input.held | key.bit : input.held & ~key.bit;
        if (event.state && event.keyCode == LINEKEY_RAW_V && (input.held & kPasteQualifiers))
            return Paste(input, step);
        return 0;
    case EVENT_KEY:
        // Just the press acts; the release of the same key is ignored.
        if (!event.state) return 0;
        switch (event.keyCode) {
        case LINEKEY_RIGHT:
            if (input.position < input.count) MoveEditPosition(input, input.position + 1);
            return 0;
        case LINEKEY_LEFT:
            if (input.position > 0) MoveEditPosition(input, input.position - 1);
            return 0;
        case LINEKEY_BACKSPACE:
            if (input.position > 0) DeleteInputChar(input, input.position - 1);
            return 0;
        case LINEKEY_DEL:
            if (input.position < input.count) DeleteInputChar(input, input.position);
            return 0;
        case LINEKEY_TAB:
            // Tab goes in as one space, so the numerical types refuse it.
            return InsertInputChar(input, ' ', step);
        case LINEKEY_ENTER:
        case LINEKEY_RETURN:
            input.display->textX = input.display->leftMargin;
            input.display->textY += FontHeight();
            *step = Step::End;
            return 0;
        default:
            return 0;
        }
    default:
        return 0;
    }
}

// Examines every queued event under the queue's mutex, then drops the ones examined.
ErrorCode HandleQueuedEvents(LineInput &input, Step *step)
{
    LockEventQueue();
    ErrorCode code = 0;
    int examined = 0;
    QueuedEventRecord event{};
    // Events are read by index and stay queued meanwhile. The loop stops once the line ends, so
    // keys typed after Enter remain for whoever reads the queue next.
    while (!code && *step == Step::Go && GetQueuedEvent(input.state, examined, &event, 0)) {
        examined++;
        code = HandleEvent(input, event, step);
    }
    // DropEvents gets the index of the last event examined, 2 after three events. They are dropped
    // on an error too.
    if (examined) DropEvents(input.state, examined - 1, 0);
    UnlockEventQueue();
    return code;
}

// Takes the typed characters' layers and the bar away, newest first.
void RemoveEchoLayers(LineInput &input, DirtyRect *area)
{
    // Cleared pointers keep a later call from touching layers that are gone.
    RemoveLayer(input.state, input.bar, area);
    input.bar = nullptr;
    for (int i = input.count - 1; i >= 0; i--) {
        RemoveLayer(input.state, input.records[i].layer, area);
        input.records[i].layer = nullptr;
    }
}

ErrorCode AddCursorBar(LineInput &input)
{
    double factor = 1.0;
    OsGetScaleFactor(&factor);
    // The factor is cut to a whole number with at least 1: 1.5 gives a bar 1 wide, 2.0 gives 2.
    const int width = std::max(1, static_cast<int>(factor));
    const int height = std::max(1, FontHeight());
    // A copy is changed, so the script's own drawing style stays as it was.
    DrawStyle style = *GetStyleRecord();
    style.fillStyle = FILLCOLOR;
    style.formStyle = DRAWFORM_NORMAL;
    TransformTags transform{};
    LayerTags tags{};
    ResetDrawTags(&transform, &tags, width, height, 0, 0);
    const int32_t corners[4] = {0, 0, 0, 0};
    BGPicRecord *bgpic = input.display->bgpic;
    vxLayer *before = bgpic ? LastLayer(bgpic) : nullptr;
    if (ErrorCode code =
            DrawBox(input.state, ShapeTarget{}, &style, input.display->textX, input.display->textY, width,
                    height, GetTextState()->colour, corners, &transform, &tags))
        return code;
    vxLayer *after = bgpic ? LastLayer(bgpic) : nullptr;
    // When no box layer was made the bar stays null, and PlaceBar and RemoveLayer then do nothing
    // for it.
    if (after != before && after && after->kind == OBJ_BOX) input.bar = after;
    return 0;
}

ErrorCode Run(LineInput &input)
{
    if (input.options.cursor)
        if (ErrorCode code = AddCursorBar(input)) return code;
    Step step = Step::Go;
    for (;;) {
        int error = 0;
        // A poll that stops without an error code of its own is reported as a user abort.
        if (PollAdapterEvents(input.state, 0, &error)) return error ? error : ERR_USERABORT;
        // Queued events are handled before waiting, so keys already typed take effect without
        // another event.
        if (ErrorCode code = HandleQueuedEvents(input, &step)) return code;
        if (step == Step::End) return 0;
        if (intptr_t code = WaitAdapterEvents(input.state, 0)) return static_cast<ErrorCode>(code);
    }
}

} // namespace

// Space passes for the three text types but not for digits or hex digits. Numerical input takes
// neither a sign nor a decimal point, and an unknown type refuses everything.
bool InputTypeAccepts(int type, uint32_t c)
{
    switch (type) {
    case STRTYPE_ALL:
        return c == ' ' || IsGraphChar(c);
    case STRTYPE_ALPHANUMERICAL:
        return c == ' ' || IsAlnumChar(c);
    case STRTYPE_ALPHABETICAL:
        return c == ' ' || IsAlphaChar(c);
    case STRTYPE_NUMERICAL:
        return c >= '0' && c <= '9';
    case STRTYPE_HEXNUMERICAL:
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    default:
        return false;
    }
}

ErrorCode ReadInputLine(VmState *state, const LineInputOptions &options, char **text)
{
    *text = nullptr;
    DisplayObject *display = CurrentDisplay;
    if (!display) return ERR_WRONGUSAGE;
    // The refusals come before anything is allocated or changed, so they can return directly.
    if (ErrorCode code = DisplayOutputRefusal(display)) return code;
    if (display->refreshBatch) return ERR_BEGINREFRESH;

    LineInput input{};
    input.state = state;
    input.display = display;
    input.options = options;
    input.utf8 = Utf8Mode ? 1 : 0;
    input.text = static_cast<char *>(MemAlloc(LINEINPUT_MAX_BYTES + 1, 1));
    input.records = static_cast<CharRecord *>(MemAlloc(sizeof(CharRecord) * (LINEINPUT_MAX_CHARS + 1), 1));
    input.stars = static_cast<char *>(MemAlloc(LINEINPUT_MAX_BYTES + 1, 1));
    if (!input.text || !input.records || !input.stars) {
        MemFree(input.text);
        MemFree(input.stars);
        MemFree(input.records);
        return ERR_MEM;
    }
    const int32_t savedLayers = display->layersOn;
    const int32_t savedRightMargin = display->rightMargin;
    const CharRecord start{nullptr, display->textX, display->textY};
    // An empty line already needs its end entry: with count 0, the first character and the bar
    // both read records[0].
    input.records[0] = start;
    // Key events tell of changes only, so a Control key already down when input starts is taken
    // from the display's qualifiers; otherwise V would not paste until it was pressed anew.
    for (const ModifierKey &key : kPasteModifiers)
        if ((GetDisplayQualifiers(display) & (0x80000000u | key.bit)) == (0x80000000u | key.bit))
            input.held |= key.bit;
    // Layers are switched on for the edit even if the display had them off, since each echoed
    // character must be a layer that can be moved and removed.
    display->layersOn = 1;
    if (options.cursor) display->rightMargin = 32768;

    ErrorCode code = Run(input);
    DirtyRect area = EmptyDirtyRect(1);
    // The echo layers go whether Run succeeded or failed; what they covered is gathered for one
    // repaint.
    RemoveEchoLayers(input, &area);
    // Put back before the final print, which has to lay the line out against the display's real
    // margin.
    display->rightMargin = savedRightMargin;
    if (code) {
        Repaint(state, area);
        display->layersOn = savedLayers;
    } else {
        // If layers were off, the echo must be wiped before the line is printed, or the repaint
        // would wipe the printed line as well. If they were on, the line is a layer itself, so one
        // repaint after printing covers both.
        if (!savedLayers) Repaint(state, area);
        display->layersOn = savedLayers;
        SetCursor(display, start);
        const char *line = input.text;
        if (options.password) {
            // One star per character, not per byte: "né" shows two stars though it takes three
            // bytes. The caller still receives the typed text.
            std::memset(input.stars, '*', static_cast<size_t>(input.count));
            input.stars[input.count] = 0;
            line = input.stars;
        }
        code = PrintText(state, line, 1, 0);
        if (!code && savedLayers) Repaint(state, area);
    }
    if (!code) {
        *text = input.text;
        // The caller now owns the buffer; clearing the pointer keeps the MemFree below from
        // releasing it. If the final print fails, the text is freed here and the caller gets null.
        input.text = nullptr;
    }
    MemFree(input.text);
    MemFree(input.stars);
    MemFree(input.records);
    return code;
}
