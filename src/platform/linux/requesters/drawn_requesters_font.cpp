// The drawn font requester: the system's font families from fontconfig, a style and a size.
#include "common/error_codes.h"
#include "common/message_ids.h"
#include "common/text_encoding.h"
#include "platform/linux/fonts/font_library.h"
#include "platform/linux/requesters/drawn_requesters_dialog.h"
#include "platform/linux/requesters/requesters.h"
#include "platform/requesters.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace
{

// Pixel sizes that fix the layout. With the margin of 20 the dialog is 20 + 240 + 20 + 140 + 20 =
// 440 wide, and its button row starts at 20 + 200 + 20 = 240.
constexpr int kListHeight = 200;
constexpr int kFamilyWidth = 240;
constexpr int kStyleWidth = 140;
// The order carries meaning: in a row's index bit 0 is bold and bit 1 is italic, and FontRequest
// decodes the selected row that way.
const char *const kStyleNames[] = {"Regular", "Bold", "Italic", "Bold Italic"};

// Folds only A to Z, whatever the locale. Bytes of longer UTF-8 sequences pass through unchanged,
// so accented letters still differ by case.
std::string Lower(std::string text)
{
    for (char &c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The list stays empty when fontconfig cannot make the pattern, the object set or the font set;
// whichever of them exist are still released.
std::vector<std::string> Families(FcConfig *config)
{
    std::vector<std::string> names;
    FcPattern *pattern = FcPatternCreate();
    FcObjectSet *objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet *fonts = pattern && objects ? FcFontList(config, pattern, objects) : nullptr;
    for (int i = 0; fonts && i < fonts->nfont; i++) {
        FcChar8 *family = nullptr;
        // The string belongs to the font set, so it is copied before FcFontSetDestroy. Only a
        // font's first family name is taken.
        if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch && family && *family)
            names.emplace_back(reinterpret_cast<const char *>(family));
    }
    if (fonts) FcFontSetDestroy(fonts);
    if (objects) FcObjectSetDestroy(objects);
    if (pattern) FcPatternDestroy(pattern);
    // Names that differ only in case fall back to a byte comparison. Without it "Arial", "arial",
    // "Arial" could stay in that order, and std::unique, which drops only neighbours, would keep
    // the duplicate.
    std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
        const std::string la = Lower(a), lb = Lower(b);
        return la != lb ? la < lb : a < b;
    });
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// The family that fontconfig would draw for the name, or none.
std::string ClosestFamily(FcConfig *config, const std::string &name)
{
    std::string found;
    FcPattern *pattern = FcPatternCreate();
    if (!pattern) return found;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(name.c_str()));
    // Both substitutions have to run before FcFontMatch: they add the configured aliases and the
    // default values that the match relies on.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern *match = FcFontMatch(config, pattern, &result)) {
        FcChar8 *family = nullptr;
        if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch && family)
            found = reinterpret_cast<const char *>(family);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return found;
}

// The first row equal to the name but for ASCII case, or -1. An empty name from ClosestFamily
// finds nothing, because Families skips empty names.
int RowOf(const std::vector<std::string> &rows, const std::string &name)
{
    const std::string wanted = Lower(name);
    for (size_t i = 0; i < rows.size(); i++)
        if (Lower(rows[i]) == wanted) return static_cast<int>(i);
    return -1;
}

// Also the starting point for an accepted answer; 80 is the weight that a choice without bold gets
// too.
void Cancelled(OsFontAnswer *answer)
{
    *answer = OsFontAnswer{};
    answer->weight = 80;
}

int FontRequest(VmState *state, DisplayObject *display, const char *family, int size, OsFontAnswer *answer)
{
    // No family asks for the classic sans serif at its classic size.
    std::string wanted = family && *family ? UiTextFromRuntime(family) : "Helvetica";
    // A missing family discards the given size as well: no family with size 20 gives 12, while a
    // named family keeps any positive size.
    if (!family || !*family || size <= 0) size = 12;

    UiFontHandle font(UiOpenFont(kDrawnFontSize));
    if (!font) return ERR_WINDOW;
    const int rowHeight = UiLineHeight(font.get()) + 2;

    DrawnDialog dialog;
    dialog.title = "Font";
    DrawnWidget families;
    families.kind = DRAWN_LIST;
    // Without a configuration the family list is empty, and OK then answers with the wanted name
    // itself.
    FcConfig *config = SharedFontConfig();
    if (config) families.rows = Families(config);
    families.x = kDrawnMargin;
    families.y = kDrawnMargin;
    families.width = kFamilyWidth;
    families.height = kListHeight;
    int row = RowOf(families.rows, wanted);
    // fontconfig is asked for a substitute only when the name is not listed. If that is not listed
    // either, no row is preselected.
    if (row < 0 && config) row = RowOf(families.rows, ClosestFamily(config, wanted));
    if (row >= 0) {
        families.selected = row;
        const int visible = std::max((families.height - 4) / rowHeight, 1);
        // Puts the row near the middle of the view. With a row height of 18, 196 / 18 gives 10
        // visible rows: of 100 rows, row 50 gives top 45, row 2 gives 0 and row 98 gives 90. The
        // inner max is for lists shorter than the view, since std::clamp needs an upper bound no
        // lower than its lower one.
        families.top =
            std::clamp(row - visible / 2, 0, std::max(static_cast<int>(families.rows.size()) - visible, 0));
    }

    DrawnWidget styles;
    styles.kind = DRAWN_LIST;
    styles.rows.assign(std::begin(kStyleNames), std::end(kStyleNames));
    styles.selected = 0;
    styles.x = families.x + families.width + kDrawnMargin;
    styles.y = kDrawnMargin;
    styles.width = kStyleWidth;
    // Room for the four styles, plus the same 4 pixels that the visible row count above leaves
    // out.
    styles.height = 4 * rowHeight + 4;

    DrawnWidget sizeField;
    sizeField.kind = DRAWN_FIELD;
    sizeField.x = styles.x;
    sizeField.y = styles.y + styles.height + 12;
    sizeField.width = kStyleWidth;
    sizeField.height = UiLineHeight(font.get()) + 10;
    sizeField.text = std::to_string(size);
    sizeField.cursor = sizeField.text.size();
    sizeField.allSelected = true;
    sizeField.filter = DRAWN_FILTER_DIGITS;
    sizeField.maxLength = 4;

    dialog.width = styles.x + styles.width + kDrawnMargin;
    const int rowY = families.y + families.height + 20;
    // The order fixes the indices 0, 1 and 2 by which the focus and the answer below find the
    // widgets; the buttons come after them.
    dialog.widgets = {std::move(families), std::move(styles), std::move(sizeField)};
    dialog.height = rowY + DrawnButtonHeight(font.get()) + kDrawnMargin;
    // The dialog's width must be set by now, as the row is right-aligned to it. Cancel comes first
    // and so gets the first index.
    std::vector<int> buttons = DrawnAddButtonRows(
        dialog, font.get(), {DrawnMessage(MSG_CANCEL, "Cancel"), DrawnMessage(MSG_OK, "OK")}, rowY);
    dialog.cancelButton = buttons[0];
    dialog.defaultButton = buttons[1];
    dialog.focus = 0;
    if (int code = DrawnRunDialog(state, display, font.get(), dialog)) return code;
    Cancelled(answer);
    // Cancel, or closing without a button (-1), counts as success with the cancelled answer.
    if (dialog.pressed != dialog.defaultButton) return 0;

    const DrawnWidget &chosen = dialog.widgets[0];
    std::string name = chosen.selected >= 0 ? chosen.rows[static_cast<size_t>(chosen.selected)] : wanted;
    if (!Utf8Mode) {
        // Latin-1 takes one byte per character, never more than UTF-8, so the UTF-8 length plus a
        // terminator is enough; the resize then drops the unused tail.
        std::string latin(name.size() + 1, '\0');
        Utf8ToLatin1(name.c_str(), latin.data());
        latin.resize(std::strlen(latin.c_str()));
        name = latin;
    }
    // One byte of the family array is kept back for the terminator.
    const size_t length = DrawnCutLength(name.c_str(), sizeof answer->family - 1, Utf8Mode != 0);
    std::memcpy(answer->family, name.data(), length);
    answer->family[length] = 0;
    const int typed = std::atoi(dialog.widgets[2].text.c_str());
    // An empty field or a zero reads as 0 and falls back to the size the dialog opened with.
    answer->size = typed > 0 ? typed : size;
    // No selected style counts as Regular. Row 3 sets both bits, giving weight 200 and slant 100.
    const int style = std::max(dialog.widgets[1].selected, 0);
    answer->bold = (style & 1) ? 1 : 0;
    answer->italic = (style & 2) ? 1 : 0;
    answer->weight = answer->bold ? 200 : 80;
    answer->slant = answer->italic ? 100 : 0;
    return 0;
}

} // namespace

int DrawnFontRequest(VmState *state, DisplayObject *display, const char *family, int size,
                     OsFontAnswer *answer)
{
    // Set before anything can fail, so an error code leaves a cancelled answer behind too. Strings
    // and vectors in FontRequest may throw, and running out of memory becomes a return code here.
    Cancelled(answer);
    try {
        return FontRequest(state, display, family, size, answer);
    } catch (const std::bad_alloc &) {
        return ERR_MEM;
    }
}
