// The text library's output commands (Print, TextOut, text objects, cursor, margins, tabs,
// measuring, the style), its table of 31 commands and its constants, the GetAttribute
// answers of text objects and fonts, and the library's set-up and shutdown.
#include "text/text/text_commands.h"
#include "text/text/line_input_commands.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "common/number_conversions.h"
#include "display/display_object.h"
#include "display/displays/display_list.h"
#include "gfx/graphics/attributes.h"
#include "gfx/graphics/draw_tags_commands.h"
#include "gfx/graphics/positions.h"
#include "gfx/transform/matrix.h"
#include "kernel/args/args.h"
#include "kernel/registry/command_registration.h"
#include "kernel/registry/object_types.h"
#include "kernel/registry/objects.h"
#include "libs/system/console_commands.h"
#include "objects/bgpic/bgpic.h"
#include "objects/layer/layer_content.h"
#include "text/font/font_engine.h"
#include "text/text.h"
#include "text/text/font_objects.h"
#include "text/text/text_layout.h"
#include "text/text/text_objects.h"
#include "text/text_layers.h"
#include "vm/api.h"

#include <cmath>
#include <cstring>
#include <string>

namespace
{

// The "wordwraptable" option holds at most this many line starts.
constexpr int kMaxWrapTableEntries = 32767;

// An explicit nil counts as not given, so a script can skip one positional argument and still pass
// the next.
bool Given(VmState *state, int index)
{
    return lua_gettop(state) >= index && lua_type(state, index) != VM_TNIL;
}

bool IsTableAt(VmState *state, int index)
{
    return lua_gettop(state) >= index && lua_type(state, index) == VM_TTABLE;
}

// The smoothing that the draw tags start from: on when the current text style has the antialias
// bit.
int SmoothDefault()
{
    return (GetTextState()->style & TEXTSTYLE_ANTIALIAS) ? 1 : 0;
}

// Copies length bytes, zero bytes included, and adds a terminator. Returns null when memory runs
// out; the caller owns the copy.
char *CopyText(const char *text, size_t length)
{
    auto *copy = static_cast<char *>(MemAlloc(length + 1, 0));
    if (!copy) return nullptr;
    std::memcpy(copy, text, length);
    copy[length] = 0;
    return copy;
}

// The entries of the table at index from 0 up to the first nil, as line starts.
ErrorCode ReadWrapTable(VmState *state, int index, TextRecord *record)
{
    int count = 0;
    // First pass: only counts, so that the array can be allocated once at its final size. A table
    // with entries at 0, 1 and 2 stops at the nil at 3 with a count of 3.
    for (;; count++) {
        lua_pushnumber(state, count);
        lua_gettable(state, index);
        const bool end = lua_type(state, -1) == VM_TNIL;
        // Pops the value just read, to keep the stack level through the loop.
        lua_settop(state, -2);
        if (end) break;
        // Reached only with one more entry present, so exactly kMaxWrapTableEntries entries still
        // pass.
        if (count == kMaxWrapTableEntries) return ERR_INTERNAL;
    }
    // A table without an entry at 0 is no error; the record simply gets no line starts.
    if (!count) return 0;
    auto *entries = static_cast<int32_t *>(MemAlloc(sizeof(int32_t) * size_t(count), 0));
    if (!entries) return ERR_MEM;
    for (int i = 0; i < count; i++) {
        lua_pushnumber(state, i);
        lua_gettable(state, index);
        const double start = lua_tonumber(state, -1);
        lua_settop(state, -2);
        // An infinite or NaN start has no integer value. The array is not in the record yet, so it
        // has to be freed here.
        if (!std::isfinite(start)) {
            MemFree(entries);
            return ERR_WRONGUSAGE;
        }
        entries[i] = DoubleToIntSaturated(start);
    }
    // The record takes the array over only when each entry has been converted.
    record->lineBreaks = entries;
    record->lineBreakCount = count;
    return 0;
}

// The options of TextOut and CreateTextObject: a table at index, or the positional alignment,
// wrap width and (with positionalEncoding) encoding from index on.
ErrorCode ReadTextOptions(VmState *state, int index, int wrapTable, int positionalEncoding,
                          TextRecord *record)
{
    record->alignment = TEXTALIGN_LEFT;
    record->encoding = DefaultTextEncoding;
    // The table form applies only when the table is the last argument. With anything after it, the
    // positional branch runs and checks the table as an integer.
    if (IsTableAt(state, index) && lua_gettop(state) == index) {
        GetTableIntField(state, index, "align", &record->alignment, nullptr);
        GetTableIntField(state, index, "wordwrap", &record->wrap, nullptr);
        GetTableIntField(state, index, "encoding", &record->encoding, nullptr);
        GetTableUIntField(state, index, "color", &record->style.colour, nullptr);
        if (wrapTable) {
            lua_pushstring(state, "wordwraptable");
            lua_gettable(state, index);
            // This first lookup only finds out the type; a "wordwraptable" that is not a table is
            // ignored.
            const bool table = lua_type(state, -1) == VM_TTABLE;
            lua_settop(state, -2);
            if (table) {
                lua_pushstring(state, "wordwraptable");
                lua_gettable(state, index);
                // ReadWrapTable pushes keys while it reads, so it needs the table's absolute
                // index; a relative -1 would point at the pushed key instead.
                ErrorCode code = ReadWrapTable(state, lua_gettop(state), record);
                lua_settop(state, -2);
                if (code) return code;
            }
        }
    } else {
        if (Given(state, index)) record->alignment = VmCheckInt(state, index);
        if (Given(state, index + 1)) record->wrap = VmCheckInt(state, index + 1);
        if (positionalEncoding && Given(state, index + 2)) record->encoding = VmCheckInt(state, index + 2);
    }
    // Tests the result of both forms, the default encoding included. Only encodings 0 and 1 pass,
    // so the script constant ENCODING_AMIGA (2) is refused here.
    if (record->wrap < 0 || (record->encoding != 0 && record->encoding != 1)) return ERR_WRONGUSAGE;
    return 0;
}

// Takes the default encoding when the argument is missing or nil. The value is stored even when it
// is then refused, so the caller must look at the code first.
ErrorCode CheckEncoding(VmState *state, int index, int *encoding)
{
    *encoding = Given(state, index) ? VmCheckInt(state, index) : DefaultTextEncoding;
    return *encoding == 0 || *encoding == 1 ? 0 : ERR_WRONGUSAGE;
}

// The style records take, with the font the text draws with.
TextState CurrentStyle()
{
    // A copy, so later changes to the current style leave the record's colours, sizes and bits
    // alone. The font can still be null when there is no current font either.
    TextState style = *GetTextState();
    if (!style.font) style.font = GetCurrentFont();
    return style;
}

// Can be null; the commands that need the display's cursor, margins or tabs test for that
// themselves.
DisplayObject *Display()
{
    return CurrentDisplay;
}

// ---- Printing ---------------------------------------------------------------------------------

int PrintCommand(VmState *state)
{
    // Like the other commands here, the function returns the number of results pushed or an error
    // code, so the 0 of a successful PrintArgs also means no results.
    CheckArgs(state, 1, 0, 0, 0);
    return PrintArgs(state, 0);
}

int NPrintCommand(VmState *state)
{
    CheckArgs(state, 1, 0, 0, 0);
    return PrintArgs(state, 1);
}

// Draws through a record on the stack that lives for this call only. The arguments from the fourth
// on are read twice: once for the draw tags, once for the text options.
int TextOutCommand(VmState *state)
{
    CheckArgs(state, 3, 5, 0, 0);
    TextRecord record{};
    record.head.x = VmCheckInt(state, 1);
    record.head.y = VmCheckInt(state, 2);
    size_t length = 0;
    const char *text = luaL_checklstring(state, 3, &length);
    TransformTags transform{};
    LayerTags layer{};
    // Nothing has been allocated yet, so this return needs no clean-up.
    if (ErrorCode code =
            ParseDisplayTags(state, 4, 0, 0, 0, 0, SmoothDefault(), &transform, &layer, DRAWTAGS_RESET))
        return code;
    if (!Display() || !Display()->layersOn) DecomposeMatrix(&transform);
    // Must come before ReadTextOptions, whose "color" field overrides the colour taken from the
    // current style.
    record.style = CurrentStyle();
    ErrorCode code = ReadTextOptions(state, 4, 1, 0, &record);
    if (!code) {
        record.text = CopyText(text, length);
        if (!record.text) code = ERR_MEM;
    }
    if (!code)
        code = RenderText(state, nullptr, &record, TEXTKIND_TEXTOUT, 0, &transform, &layer, 0, nullptr);
    // Runs on success and on failure alike: the options may already have stored line starts when a
    // later step fails.
    FreeTextData(&record.head);
    return code;
}

// ---- Text objects -----------------------------------------------------------------------------

int CreateTextObjectCommand(VmState *state)
{
    CheckArgs(state, 2, 5, 0, 0);
    int automatic = 0;
    const int number = GetOptIntArg(state, 1, &automatic);
    // An automatic id carries the list's address as its handle, while a number chosen by the
    // script has a null handle. NewTextObject gets the id by pointer, and PushObjectId returns it
    // to the script.
    ObjectId id = automatic ? ObjectId{0, &TextObjectList} : ObjectId{number, nullptr};
    size_t length = 0;
    const char *text = luaL_checklstring(state, 2, &length);
    auto *record = static_cast<TextRecord *>(MemAlloc(sizeof(TextRecord), 1));
    if (!record) return ERR_MEM;
    record->style = CurrentStyle();
    // Undoes everything allocated so far. It may be used only while the record still belongs to
    // this function, which is up to the NewTextObject call.
    auto fail = [&](ErrorCode code) {
        FreeTextData(&record->head);
        MemFree(record);
        return code;
    };
    // Accepts the encoding as a third positional option but no "wordwraptable", the reverse of
    // TextOut.
    if (ErrorCode code = ReadTextOptions(state, 3, 0, 1, record)) return fail(code);
    // An object that already has this number goes only after the options have proved valid, so a
    // wrong option leaves it in place. If copying or rendering fails after this, it is already
    // gone.
    if (!automatic)
        if (ErrorCode code = FreeTextObjectById(state, id, 0)) return fail(code);
    record->text = CopyText(text, length);
    if (!record->text) return fail(ERR_MEM);
    TransformTags transform{};
    ResetTransformTags(&transform);
    TextImage image{};
    if (ErrorCode code =
            RenderText(state, nullptr, record, TEXTKIND_TEXTOBJECT, 0, &transform, nullptr, 0, &image))
        return fail(code);
    // Not through fail: the record has been passed on, and freeing it here too could free it
    // twice.
    if (ErrorCode code = NewTextObject(&id, image, record, nullptr)) return code;
    return automatic ? PushObjectId(state, id) : 0;
}

int DisplayTextObjectCommand(VmState *state)
{
    CheckArgs(state, 3, 4, 0, 0);
    TextObject *object = nullptr;
    if (ErrorCode code = FindTextObject(state, GetObjectIdArg(state, 1), 0, &object)) return code;
    const int x = VmCheckInt(state, 2), y = VmCheckInt(state, 3);
    // The image is already at the size and angle that Scale and Rotate gave it (kept in the
    // object's transform): the tags work on the image as it is, not on the base size again.
    TransformTags transform{};
    LayerTags layer{};
    if (ErrorCode code =
            ParseDisplayTags(state, 4, object->width, object->height, object->width, object->height,
                             SmoothDefault(), &transform, &layer, DRAWTAGS_RESET))
        return code;
    // Same step as in TextOut: the matrix is decomposed when there is no display or its layers are
    // off.
    if (!Display() || !Display()->layersOn) DecomposeMatrix(&transform);
    return DrawTextObject(state, object, x, y, &transform, &layer, -1, 0);
}

int FreeTextObjectCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    return FreeTextObjectById(state, GetObjectIdArg(state, 1), 1);
}

// Both sizes refer to the unscaled base size, so repeated calls do not build on each other: with a
// base width of 200, 50% gives 100 even if the object is 400 wide now.
int ScaleTextObjectCommand(VmState *state)
{
    CheckArgs(state, 3, 3, 0, 0);
    TextObject *object = nullptr;
    if (ErrorCode code = FindTextObject(state, GetObjectIdArg(state, 1), OBJLOOKUP_MODIFY, &object))
        return code;
    // Values outside the int range end at its limits instead of overflowing in the conversion.
    int width = DoubleToIntSaturated(GetNumberOrPercentArg(state, 2, object->baseWidth, 1, nullptr));
    int height = DoubleToIntSaturated(GetNumberOrPercentArg(state, 3, object->baseHeight, 1, nullptr));
    // May change either size, and works from the base proportions rather than the current ones.
    // The stored rotation is passed on unchanged below.
    if (ErrorCode code = KeepAspectSize(object->baseWidth, object->baseHeight, &width, &height)) return code;
    return ScaleOrRotateTextObject(state, object, width, height, object->transform.rotate);
}

// Sets the angle rather than adding to the old one. The size comes from the stored transform, not
// from the image's present width and height, so an earlier scaling is kept.
int RotateTextObjectCommand(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    const ObjectId id = GetObjectIdArg(state, 1);
    // Keeps the sign and the fraction: 450 becomes 90, -450 becomes -90, and 360 becomes 0.
    const double angle = std::fmod(VmCheckFiniteNumber(state, 2), 360.0);
    TextObject *object = nullptr;
    if (ErrorCode code = FindTextObject(state, id, OBJLOOKUP_MODIFY, &object)) return code;
    return ScaleOrRotateTextObject(state, object, object->transform.width, object->transform.height, angle);
}

// Finds the source before the target is touched, so a missing source leaves an existing target
// object as it was.
int CopyTextObjectCommand(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    const ObjectId sourceId = GetObjectIdArg(state, 1);
    TextObject *source = nullptr;
    if (ErrorCode code = FindTextObject(state, sourceId, 0, &source)) return code;
    int automatic = 0;
    const int number = GetOptIntArg(state, 2, &automatic);
    ObjectId id = automatic ? ObjectId{0, &TextObjectList} : ObjectId{number, nullptr};
    if (!automatic) {
        // Copying object 5 to 5 would free the source in the next step, before it is copied. A
        // source given by handle is not compared, as its number does not identify it.
        if (id.id == sourceId.id && !sourceId.handle) return ERR_WRONGUSAGE;
        if (ErrorCode code = FreeTextObjectById(state, id, 0)) return code;
    }
    if (ErrorCode code = CopyTextObjectData(state, source, &id, nullptr)) return code;
    return automatic ? PushObjectId(state, id) : 0;
}

// ---- Cursor, margins and tabs -------------------------------------------------------------------

int SetMarginsCommand(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    DisplayObject *display = Display();
    if (!display) return ERR_WRONGUSAGE;
    int left = VmCheckInt(state, 1), right = VmCheckInt(state, 2);
    // Tests the values as the script gave them, before either one is limited to the picture.
    if (left >= right) return ERR_WRONGUSAGE;
    if (left < 0) left = 0;
    // The right margin is the last usable column, not a width: on a picture 640 wide, 2000 becomes
    // 639.
    if (display->bgpic && right > display->bgpic->displayWidth - 1) right = display->bgpic->displayWidth - 1;
    display->leftMargin = left;
    display->rightMargin = right;
    // The cursor moves to the top of the new left margin, as its old place may lie outside the
    // margins.
    display->textX = left;
    display->textY = 0;
    return 0;
}

int LocateCommand(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    DisplayObject *display = Display();
    if (!display) return ERR_WRONGUSAGE;
    int x = VmCheckInt(state, 1);
    const int y = VmCheckInt(state, 2);
    // The cursor is kept as plain pixels, so position constants are refused. This has to precede
    // the margin test, which would quietly turn a constant in x into the left margin.
    if (x == POS_CENTER || x == POS_LEFT || x == POS_RIGHT || y == POS_CENTER || y == POS_TOP ||
        y == POS_BOTTOM)
        return ERR_NOCOORDCST;
    // An x beyond either margin goes to the left one: with margins 0 and 639, x = 700 gives 0. y
    // is stored unchecked.
    if (x < display->leftMargin || x > display->rightMargin) x = display->leftMargin;
    display->textX = x;
    display->textY = y;
    return 0;
}

// Keeps the stops in ascending order by inserting each at its place. If a later argument is
// refused, the stops added before it stay.
int AddTabCommand(VmState *state)
{
    CheckArgs(state, 1, 0, 0, 0);
    DisplayObject *display = Display();
    if (!display) return ERR_WRONGUSAGE;
    const int count = lua_gettop(state);
    for (int i = 1; i <= count; i++) {
        // Tested for each stop before the move below, which needs one free place at the end of the
        // array.
        if (display->tabCount >= TEXT_MAX_TABS) return ERR_INTERNAL;
        const int stop = VmCheckInt(state, i);
        if (stop < 0) return ERR_NEGCOORDS;
        int at = 0;
        // Passes equal stops too, so a duplicate is kept and lands behind the first one.
        while (at < display->tabCount && display->tabStops[at] <= stop)
            at++;
        // Opens the gap at the found place; the ranges overlap, hence memmove. Adding 75 to {50,
        // 100} finds place 1 and moves 100 to place 2.
        std::memmove(&display->tabStops[at + 1], &display->tabStops[at],
                     sizeof(int32_t) * size_t(display->tabCount - at));
        display->tabStops[at] = stop;
        display->tabCount++;
    }
    return 0;
}

int ResetTabsCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    // Clearing the count is enough, as AddTab writes from there again. Without a display this does
    // nothing and still succeeds, unlike AddTab.
    if (DisplayObject *display = Display()) display->tabCount = 0;
    return 0;
}

// ---- Measuring ------------------------------------------------------------------------------------

ErrorCode MeasureArg(VmState *state, StyledTextExtent *extent, bool *empty)
{
    size_t length = 0;
    const char *text = luaL_checklstring(state, 1, &length);
    int encoding = 0;
    if (ErrorCode code = CheckEncoding(state, 2, &encoding)) return code;
    *extent = StyledTextExtent{};
    *empty = length == 0;
    if (*empty) return 0;
    // The length is passed on as an int, so anything longer must stop here.
    if (length > 0x7FFFFFFF) return ERR_WRONGUSAGE;
    return MeasureStyledText(text, int(length), encoding, extent, GetTextState());
}

int TextWidthCommand(VmState *state)
{
    CheckArgs(state, 1, 2, 0, 0);
    StyledTextExtent extent{};
    bool empty = false;
    if (ErrorCode code = MeasureArg(state, &extent, &empty)) return code;
    // For empty text the extent is still in its initial state, so no separate case is needed.
    lua_pushnumber(state, extent.engine.width);
    return 1;
}

// The argument only has to be a string; its content plays no part. The result is the height of one
// line of the font, also for text with line breaks, and 0 without a font.
int TextHeightCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    luaL_checklstring(state, 1, nullptr);
    const FontRecord *font = GetTextState()->font ? GetTextState()->font : GetCurrentFont();
    lua_pushnumber(state, font ? font->height : 0);
    return 1;
}

int TextExtentCommand(VmState *state)
{
    CheckArgs(state, 1, 2, 0, 0);
    StyledTextExtent extent{};
    bool empty = false;
    if (ErrorCode code = MeasureArg(state, &extent, &empty)) return code;
    lua_newtable(state);
    const TextExtentInfo &e = extent.engine;
    // The four edges include the extra room the style needs on each side, while width and height
    // below are the engine's plain values. So maxx - minx can differ from width.
    SetTableInt(state, "minx", empty ? 0 : e.minX + extent.leftExtra);
    SetTableInt(state, "maxx", empty ? 0 : e.maxX + extent.rightExtra);
    SetTableInt(state, "miny", empty ? 0 : e.minY + extent.topExtra);
    SetTableInt(state, "maxy", empty ? 0 : e.maxY + extent.bottomExtra);
    SetTableInt(state, "width", empty ? 0 : e.width);
    SetTableInt(state, "height", empty ? 0 : e.height);
    return 1;
}

// ---- The style --------------------------------------------------------------------------------------

int SetFontStyleCommand(VmState *state)
{
    CheckArgs(state, 1, 4, 0, 0);
    TextState *style = GetTextState();
    const int bits = VmCheckInt(state, 1);
    const int count = lua_gettop(state);
    if (bits & TEXTSTYLE_NORMAL) {
        // Assigns instead of adding, so other bits passed together with NORMAL are dropped.
        style->style = TEXTSTYLE_NORMAL;
    } else if (bits == TEXTSTYLE_SHADOW) {
        // Settings that are not passed keep their earlier values, so SHADOW alone switches the
        // shadow on again as it last was.
        if (count >= 2) style->shadowColour = uint32_t(VmCheckInt(state, 2));
        if (count >= 3) style->shadowSize = VmCheckInt(state, 3);
        if (count >= 4) style->shadowDirection = VmCheckInt(state, 4);
        style->style |= TEXTSTYLE_SHADOW;
    } else if (bits == TEXTSTYLE_EDGE) {
        if (count >= 2) style->borderColour = uint32_t(VmCheckInt(state, 2));
        if (count >= 3) style->borderSize = VmCheckInt(state, 3);
        style->style |= TEXTSTYLE_EDGE;
    } else {
        // Extra arguments belong to SHADOW or EDGE on its own. Combined with another bit, as in
        // SHADOW with BOLD, they are refused, and the stored colours and sizes apply.
        if (count > 1) return ERR_TOOMANYARGS;
        style->style |= bits;
    }
    // Runs after each accepted change, since sizes and directions come from the script unchecked.
    ValidateTextStyle(style);
    return 0;
}

int SetFontColorCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    // All 32 bits are kept. A top byte other than zero matters later: DrawTextDirect leaves such
    // text to the general path.
    GetTextState()->colour = uint32_t(VmCheckInt(state, 1));
    return 0;
}

int GetFontColorCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    // Pushed as an unsigned value, so a colour set as -1 reads back as 4294967295.
    lua_pushnumber(state, GetTextState()->colour);
    return 1;
}

// Returns one result, or two when shadow or edge is on. The table then holds only the fields of
// the effects that are on.
int GetFontStyleCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    const TextState *style = GetTextState();
    lua_pushnumber(state, style->style);
    if (!(style->style & (TEXTSTYLE_SHADOW | TEXTSTYLE_EDGE))) return 1;
    lua_newtable(state);
    if (style->style & TEXTSTYLE_SHADOW) {
        SetTableUInt(state, "shadowcolor", style->shadowColour);
        SetTableInt(state, "shadowsize", style->shadowSize);
        SetTableInt(state, "shadowdir", style->shadowDirection);
    }
    if (style->style & TEXTSTYLE_EDGE) {
        SetTableInt(state, "bordersize", style->borderSize);
        SetTableUInt(state, "bordercolor", style->borderColour);
    }
    return 2;
}

// ---- GetAttribute ---------------------------------------------------------------------------------

int PushNumber(VmState *state, double value)
{
    lua_pushnumber(state, value);
    return 1;
}

// Answers width, height and text itself and leaves other attributes to the font answers. Width and
// height are those of the present image, after any scaling or rotation.
int AnswerTextObject(VmState *state, void *found, int attribute, int)
{
    const auto *object = static_cast<const TextObject *>(found);
    switch (attribute) {
    case ATTRWIDTH:
        return PushNumber(state, object->width);
    case ATTRHEIGHT:
        return PushNumber(state, object->height);
    case ATTRTEXT:
        // An object without a record or without text answers with an empty string, so there is one
        // result in either case.
        lua_pushstring(state, object->text && object->text->text ? object->text->text : "");
        return 1;
    default:
        // A null font makes PushFontAttribute use the current font.
        return PushFontAttribute(state, object->text ? object->text->style.font : nullptr, attribute);
    }
}

int AnswerFont(VmState *state, void *found, int attribute, int)
{
    return PushFontAttribute(state, static_cast<const FontObject *>(found)->font, attribute);
}

// ---- The table --------------------------------------------------------------------------------------

const CommandTableEntry kTextCommands[] = {
    {"AddFontPath", AddFontPathCommand},
    {"AddTab", AddTabCommand},
    {"CloseFont", CloseFontCommand},
    {"CopyTextObject", CopyTextObjectCommand},
    {"CreateTextObject", CreateTextObjectCommand},
    {"DisplayTextObject", DisplayTextObjectCommand},
    {"FreeGlyphCache", FreeGlyphCacheCommand},
    {"FreeTextObject", FreeTextObjectCommand},
    {"GetAvailableFonts", GetAvailableFontsCommand},
    {"GetDefaultEncoding", GetDefaultEncodingCommand},
    {"GetFontColor", GetFontColorCommand},
    {"GetFontStyle", GetFontStyleCommand},
    {"GetKerningPair", GetKerningPairCommand},
    {"InKeyStr", InKeyStrCommand},
    {"Locate", LocateCommand},
    {"NPrint", NPrintCommand},
    {"OpenFont", OpenFontCommand},
    {"Print", PrintCommand},
    {"ResetTabs", ResetTabsCommand},
    {"RotateTextObject", RotateTextObjectCommand},
    {"ScaleTextObject", ScaleTextObjectCommand},
    {"SetDefaultEncoding", SetDefaultEncodingCommand},
    {"SetFont", SetFontCommand},
    {"SetFontColor", SetFontColorCommand},
    {"SetFontStyle", SetFontStyleCommand},
    {"SetMargins", SetMarginsCommand},
    {"TextExtent", TextExtentCommand},
    {"TextHeight", TextHeightCommand},
    {"TextOut", TextOutCommand},
    {"TextWidth", TextWidthCommand},
    {"UseFont", UseFontCommand},
    {nullptr, nullptr},
};

// The second field holds the value of a string constant, the third that of a numeric one. The
// shadow directions count clockwise in eighths of a turn from 0 for north, and the row of nulls
// ends the table, which is passed on without a count.
const ConstantEntry kTextConstants[] = {
    {"NORMAL", nullptr, TEXTSTYLE_NORMAL},
    {"BOLD", nullptr, TEXTSTYLE_BOLD},
    {"ITALIC", nullptr, TEXTSTYLE_ITALIC},
    {"UNDERLINED", nullptr, TEXTSTYLE_UNDERLINED},
    {"ANTIALIAS", nullptr, TEXTSTYLE_ANTIALIAS},
    {"SHADOW", nullptr, TEXTSTYLE_SHADOW},
    {"EDGE", nullptr, TEXTSTYLE_EDGE},
    {"ALL", nullptr, STRTYPE_ALL},
    {"ALPHANUMERICAL", nullptr, STRTYPE_ALPHANUMERICAL},
    {"ALPHABETICAL", nullptr, STRTYPE_ALPHABETICAL},
    {"NUMERICAL", nullptr, STRTYPE_NUMERICAL},
    {"HEXNUMERICAL", nullptr, STRTYPE_HEXNUMERICAL},
    {"SHDWNORTH", nullptr, 0},
    {"SHDWNORTHEAST", nullptr, 1},
    {"SHDWEAST", nullptr, 2},
    {"SHDWSOUTHEAST", nullptr, 3},
    {"SHDWSOUTH", nullptr, 4},
    {"SHDWSOUTHWEST", nullptr, 5},
    {"SHDWWEST", nullptr, 6},
    {"SHDWNORTHWEST", nullptr, 7},
    {"BITMAP_DEFAULT", ":::default_bitmap", 0},
    {"TRUETYPE_DEFAULT", ":::default_truetype", 0},
    {"SANS", ":::default_sans", 0},
    {"SERIF", ":::default_serif", 0},
    {"MONOSPACE", ":::default_mono", 0},
    {"FONTENGINE_NATIVE", nullptr, FONTENGINE_NATIVE},
    {"FONTENGINE_INBUILT", nullptr, FONTENGINE_INBUILT},
    {"FONTWEIGHT_THIN", nullptr, FONTWEIGHT_THIN},
    {"FONTWEIGHT_EXTRALIGHT", nullptr, FONTWEIGHT_EXTRALIGHT},
    {"FONTWEIGHT_ULTRALIGHT", nullptr, FONTWEIGHT_ULTRALIGHT},
    {"FONTWEIGHT_LIGHT", nullptr, FONTWEIGHT_LIGHT},
    {"FONTWEIGHT_BOOK", nullptr, FONTWEIGHT_BOOK},
    {"FONTWEIGHT_NORMAL", nullptr, FONTWEIGHT_NORMAL},
    {"FONTWEIGHT_REGULAR", nullptr, FONTWEIGHT_REGULAR},
    {"FONTWEIGHT_MEDIUM", nullptr, FONTWEIGHT_MEDIUM},
    {"FONTWEIGHT_SEMIBOLD", nullptr, FONTWEIGHT_SEMIBOLD},
    {"FONTWEIGHT_DEMIBOLD", nullptr, FONTWEIGHT_DEMIBOLD},
    {"FONTWEIGHT_BOLD", nullptr, FONTWEIGHT_BOLD},
    {"FONTWEIGHT_EXTRABOLD", nullptr, FONTWEIGHT_EXTRABOLD},
    {"FONTWEIGHT_ULTRABOLD", nullptr, FONTWEIGHT_ULTRABOLD},
    {"FONTWEIGHT_HEAVY", nullptr, FONTWEIGHT_HEAVY},
    {"FONTWEIGHT_BLACK", nullptr, FONTWEIGHT_BLACK},
    {"FONTWEIGHT_EXTRABLACK", nullptr, FONTWEIGHT_EXTRABLACK},
    {"FONTWEIGHT_ULTRABLACK", nullptr, FONTWEIGHT_ULTRABLACK},
    {"FONTSLANT_ROMAN", nullptr, FONTSLANT_ROMAN},
    {"FONTSLANT_ITALIC", nullptr, FONTSLANT_ITALIC},
    {"FONTSLANT_OBLIQUE", nullptr, FONTSLANT_OBLIQUE},
    {"ENCODING_ISO8859_1", nullptr, 0},
    {"ENCODING_RAW", nullptr, 0},
    {"ENCODING_UTF8", nullptr, 1},
    {"ENCODING_AMIGA", nullptr, 2},
    {nullptr, nullptr, 0},
};

} // namespace

// Everything goes out in a single PrintText call, with the newline already attached. The text is
// passed as a C string, so a zero byte inside an argument ends the output there.
ErrorCode PrintArgs(VmState *state, int newline)
{
    std::string line;
    if (ErrorCode code = JoinArguments(state, &line)) return code;
    if (newline) line += '\n';
    return PrintText(state, line.c_str(), 0, 0);
}

int PushFontAttribute(VmState *state, const FontRecord *font, int attribute)
{
    if (!font) font = GetCurrentFont();
    // Comes before the test for a missing font, so an unknown attribute is an error with or
    // without one. It also relies on the font attributes forming one unbroken range.
    if (attribute < ATTRFONTASCENDER || attribute > ATTRFONTAA) return ERR_UNKNOWNATTR;
    // Without any font each attribute answers 0, and that includes the name, which is then a
    // number and not a string.
    if (!font) return PushNumber(state, 0);
    switch (attribute) {
    case ATTRFONTASCENDER:
        return PushNumber(state, font->baseline);
    case ATTRFONTDESCENDER:
        // The rows below the baseline as a positive number: height 20 with baseline 16 gives 4.
        return PushNumber(state, font->height - font->baseline);
    case ATTRFONTNAME:
        lua_pushstring(state, font->name);
        return 1;
    case ATTRFONTSIZE:
        return PushNumber(state, font->size);
    case ATTRFONTSCALABLE:
        return PushNumber(state, font->scalable ? 1 : 0);
    // Only ATTRFONTAA is meant to arrive here. A new attribute inside the range needs its own
    // case, or it would get this answer.
    default:
        return PushNumber(state, font->smoothCapable ? 1 : 0);
    }
}

ErrorCode InitTextLibrary(VmState *state)
{
    ResetTextState();
    // With no font in the state, CurrentStyle and TextHeight fall back to the current font.
    GetTextState()->font = nullptr;
    RegisterGlobalCommands(state, kTextCommands, "text");
    RegisterConstantTable(state, kTextConstants);
    RegisterAttributeKind(OBJ_TEXTOBJECT,
                          AttributeKind{FindObjectForAttribute<TextObjects>, AnswerTextObject, 1});
    RegisterAttributeKind(OBJ_FONT, AttributeKind{FindObjectForAttribute<FontObjects>, AnswerFont, 1});
    // A second open (a new VM in the same process) must not count the lists twice.
    RemoveObjectTypes(&TextObjectList);
    RemoveObjectTypes(&FontObjectList);
    if (ErrorCode code = RegisterObjectList(&TextObjectList)) return code;
    return RegisterObjectList(&FontObjectList);
}

void FreeTextLibrary(VmState *state)
{
    // The text objects go first, because their records hold pointers to fonts. The style's font
    // pointer is cleared before the engine shuts down, so the state keeps no reference to a freed
    // font.
    FreeAllTextObjects(state);
    FreeAllFontObjects(state);
    GetTextState()->font = nullptr;
    FreeFontEngine();
}
