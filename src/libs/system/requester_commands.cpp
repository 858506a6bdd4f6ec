// The system library's requester commands: the message requester and the requesters that
// return files, paths, strings, list entries, fonts and colours. Each checks its arguments,
// marks the current display while the router runs and turns the answer into script values.
#include "libs/system/requester_commands.h"
#include "libs/system/system_commands.h"

#include "common/bounded_strings.h"
#include "common/error_codes.h"
#include "common/memory.h"
#include "common/text_encoding.h"
#include "display/display.h"
#include "display/display_object.h"
#include "display/displays/display_list.h"
#include "kernel/args/args.h"
#include "kernel/process/player_records.h"
#include "kernel/process/process.h"
#include "kernel/vfs/vfs.h"
#include "platform/requesters.h"
#include "text/font/font_styles.h"
#include "text/text/text_layout.h"
#include "vm/api.h"
#include "vm/auxlib.h"

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>

namespace
{

// A flag that scripts add to the mode of FileRequest; it is taken out of the number before the
// mode is compared with the plain modes.
enum : int { REQ_HIDEICONS = 0x10000 };

// The last file FileRequest chose and the last path PathRequest chose.
char LastFile[1024];
// Both buffers start as empty strings, which the commands read as nothing remembered; they belong
// to the process, not to one VM.
char LastPath[1024];

// Counts positions on the stack, so call it before anything is pushed; an explicit nil in the
// position still counts as given.
bool Given(VmState *state, int index)
{
    return lua_gettop(state) >= index;
}

const char *StringArg(VmState *state, int index)
{
    return GetStringArg(state, index, nullptr, 0, nullptr);
}

// An empty title becomes the applet's name.
const char *TitleArg(VmState *state, int index)
{
    const char *title = StringArg(state, index);
    if (*title) return title;
    AppletRecord *applet = GetAppletRecord(state);
    return applet ? applet->headerStrings[0] : "";
}

// Runs the router with the current display marked as showing a requester; afterwards the
// mark goes and the display's input state is cleared, whatever the router answered.
template <typename Show> ErrorCode WithRequester(Show show)
{
    // The display is taken once, so the mark is removed from the same display that got it even if
    // CurrentDisplay changes while the requester runs.
    DisplayObject *display = CurrentDisplay;
    if (display) display->requesterOpen = 1;
    ErrorCode error = show(display);
    if (display) {
        display->requesterOpen = 0;
        ResetDisplayInput(display);
    }
    return error;
}

// The whole text reads as one number in the C locale.
bool IsNumberText(const char *text)
{
    // Made on the first call and kept for the process. The fixed locale makes "1.5" a number
    // whatever decimal sign the user's locale has; "12abc" fails because the parse stops at "a",
    // and "" fails because nothing was parsed.
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    char *end = nullptr;
    strtod_l(text, &end, c);
    return end != text && *end == 0;
}

// The directory joined with a name as AddPathPart joins them, never cut.
std::string JoinPath(const char *directory, const char *name)
{
    // The 2 extra bytes hold a separator and the ending zero: "/tmp" and "a.txt" get 4 + 5 + 2 =
    // 11 bytes for the 10 characters of "/tmp/a.txt". The buffer starts filled with zeros, so the
    // copied directory is already terminated when AddPathPart reads it.
    std::string joined(directory);
    std::string buffer(joined.size() + std::strlen(name) + 2, '\0');
    std::memcpy(buffer.data(), directory, joined.size());
    AddPathPart(buffer.data(), name, buffer.size());
    return buffer.c_str();
}

// Pushes a table with "" at index 0, the same end mark that follows the last path of a multiple
// selection, so a script can walk both in one way.
void PushEmptyList(VmState *state)
{
    lua_newtable(state);
    lua_pushstring(state, "");
    VmRawSetIndex(state, -2, 0);
}

} // namespace

void ForgetRequesterChoices()
{
    LastFile[0] = 0;
    LastPath[0] = 0;
}

// As in the other commands here, the returned int is either the number of values pushed or an
// error code. The choice starts at 0, which is pushed if the router reports ERR_USERABORT without
// having written a button.
int SystemRequestCommand(VmState *state)
{
    CheckArgs(state, 3, 4, 0, 0);
    const char *title = TitleArg(state, 1);
    const char *body = StringArg(state, 2);
    const char *buttons = StringArg(state, 3);
    const int icon = Given(state, 4) ? VmCheckInt(state, 4) : REQICON_NONE;
    int choice = 0;
    ErrorCode error = WithRequester([&](DisplayObject *display) {
        return ShowSystemRequester(state, display, title, body, buttons, icon, 1, &choice);
    });
    // A quit request while the requester was open still answers with the button.
    if (error && error != ERR_USERABORT) return error;
    lua_pushnumber(state, choice);
    return 1;
}

int FileRequestCommand(VmState *state)
{
    CheckArgs(state, 1, 5, 0, 0);
    const char *title = StringArg(state, 1);
    const char *pattern = Given(state, 2) ? StringArg(state, 2) : "";
    int mode = Given(state, 3) ? VmCheckInt(state, 3) : REQ_NORMAL;
    const char *directory = Given(state, 4) ? StringArg(state, 4) : nullptr;
    const char *file = Given(state, 5) ? StringArg(state, 5) : nullptr;
    // The flag is split off first: REQ_MULTISELECT with REQ_HIDEICONS added must compare equal to
    // REQ_MULTISELECT in the check below and in the later test for several files.
    const int hideIcons = (mode & REQ_HIDEICONS) ? 1 : 0;
    mode &= ~REQ_HIDEICONS;
    if (mode != REQ_NORMAL && mode != REQ_MULTISELECT && mode != REQ_SAVEMODE) return ERR_WRONGUSAGE;

    std::string lastDirectory;
    // The remembered file is used only when the script names neither a directory nor a file;
    // either one alone switches it off, so the two sources are not mixed.
    if ((!directory || !*directory) && (!file || !*file) && LastFile[0]) {
        // GetFilePart points into LastFile, so the difference is the length of the directory: for
        // "/home/a.txt" with the file part at offset 6, "/home/" is kept. The string is declared
        // outside this block because directory points into it until the requester returns.
        lastDirectory.assign(LastFile, static_cast<size_t>(GetFilePart(LastFile) - LastFile));
        directory = lastDirectory.c_str();
        file = GetDisplayFilePart(LastFile);
    }

    FileRequestResult result{};
    ErrorCode error = WithRequester([&](DisplayObject *display) {
        return ShowFileRequester(state, display, title, pattern, mode, directory, file, hideIcons, 1,
                                 &result);
    });
    if (error) {
        MemFree(result.directory);
        MemFree(result.files);
        return error;
    }
    const bool several = mode == REQ_MULTISELECT;
    if (!result.chosen) {
        if (several)
            PushEmptyList(state);
        else
            lua_pushstring(state, "");
        return 1;
    }
    if (several) lua_newtable(state);
    const char *name = result.files;
    // The names lie one after another, each with its zero byte: from "a.txt" the step is 5 + 1 = 6
    // bytes to the next name. An empty name ends the walk early, except at the first position.
    for (int i = 0; i < result.count && name && (i == 0 || *name); ++i, name += std::strlen(name) + 1) {
        const std::string path = JoinPath(result.directory ? result.directory : "", name);
        // Only the first file is remembered. A path too long for the buffer clears the memory, so
        // that a cut path is not offered next time.
        if (i == 0 && !StrCopy(LastFile, sizeof LastFile, path.c_str())) LastFile[0] = 0;
        lua_pushlstring(state, path.data(), path.size());
        // For a single file the pushed path itself is the result and stays on the stack; for
        // several it goes into the table at i.
        if (!several) break;
        VmRawSetIndex(state, -2, i);
    }
    if (several) {
        // With three files the paths take indices 0 to 2 and the end mark index 3.
        lua_pushstring(state, "");
        VmRawSetIndex(state, -2, result.count);
    }
    MemFree(result.directory);
    MemFree(result.files);
    return 1;
}

int PathRequestCommand(VmState *state)
{
    CheckArgs(state, 1, 3, 0, 0);
    const char *title = StringArg(state, 1);
    const int mode = Given(state, 2) ? VmCheckInt(state, 2) : REQ_NORMAL;
    const char *initial = Given(state, 3) ? StringArg(state, 3) : nullptr;
    if (mode != REQ_NORMAL && mode != REQ_SAVEMODE) return ERR_WRONGUSAGE;
    // A copy, so the initial path handed to the router does not point into the buffer that is
    // rewritten afterwards.
    std::string last = LastPath;
    if ((!initial || !*initial) && !last.empty()) initial = last.c_str();
    char *path = nullptr;
    ErrorCode error = WithRequester([&](DisplayObject *display) {
        return ShowPathRequester(state, display, title, mode, initial, 1, &path);
    });
    if (error) {
        MemFree(path);
        return error;
    }
    // Without a path the remembered one is kept and the script gets ""; a path that does not fit
    // clears the memory instead of leaving a cut one.
    if (path && !StrCopy(LastPath, sizeof LastPath, path)) LastPath[0] = 0;
    lua_pushstring(state, path ? path : "");
    MemFree(path);
    return 1;
}

int StringRequestCommand(VmState *state)
{
    CheckArgs(state, 2, 6, 0, 0);
    const char *title = TitleArg(state, 1);
    const char *body = StringArg(state, 2);
    const char *given = Given(state, 3) ? StringArg(state, 3) : nullptr;
    const int type = Given(state, 4) ? VmCheckInt(state, 4) : STRTYPE_ALL;
    const int maxLength = Given(state, 5) ? VmCheckInt(state, 5) : 0;
    const int password = Given(state, 6) ? VmCheckInt(state, 6) : 0;
    if ((type != STRTYPE_ALL && type != STRTYPE_NUMERICAL) || maxLength < 0) return ERR_WRONGUSAGE;

    std::string defaultText;
    if (given) {
        defaultText = given;
        // Cut on a character boundary: half a UTF-8 sequence would make the text invalid.
        if (maxLength > 0)
            defaultText.resize(CharsPrefixBytes(given, defaultText.size(), static_cast<size_t>(maxLength)));
        // Runs on the text after the cut, so "12abc" with a maximum length of 2 passes as "12". An
        // empty default is accepted for numbers too.
        if (type == STRTYPE_NUMERICAL && !defaultText.empty() && !IsNumberText(defaultText.c_str()))
            return ERR_WRONGUSAGE;
    }
    char *text = nullptr;
    ErrorCode error = WithRequester([&](DisplayObject *display) {
        return ShowStringRequester(state, display, title, body, given ? defaultText.c_str() : nullptr, type,
                                   maxLength, password, 1, &text);
    });
    if (error) {
        MemFree(text);
        return error;
    }
    lua_pushstring(state, text ? text : "");
    // The second value tells an empty text that was entered (1) from no text at all (0), since the
    // first value is "" in both cases.
    lua_pushnumber(state, text ? 1 : 0);
    MemFree(text);
    return 2;
}

int ListRequestCommand(VmState *state)
{
    CheckArgs(state, 3, 4, 0, 0);
    const char *title = TitleArg(state, 1);
    const char *body = StringArg(state, 2);
    luaL_checktable(state, 3);
    int active = Given(state, 4) ? VmCheckInt(state, 4) : -1;

    std::string choices;
    int count = 0;
    // Reads from index 0 up to the first nil, so entries behind a gap are not shown. Each turn
    // pops what it pushed, which keeps the stack level for long lists.
    for (;; ++count) {
        VmRawGetIndex(state, 3, count);
        if (lua_type(state, -1) == VM_TNIL) {
            lua_settop(state, -2);
            break;
        }
        size_t length = 0;
        const char *entry = luaL_checklstring(state, -1, &length);
        // Entries are counted texts, but the block ends at an empty one and each at its zero
        // byte: an empty entry is shown as a blank, a zero byte inside one as a space.
        std::string text = length ? std::string(entry, length) : std::string(" ");
        std::replace(text.begin(), text.end(), '\0', ' ');
        choices += text;
        choices += '\0';
        lua_settop(state, -2);
    }
    if (count == 0) return ERR_WRONGUSAGE;
    // The second zero byte in a row ends the block: the entries "One", "" and "Two" become One,
    // zero, a space, zero, Two, zero, zero.
    choices += '\0';
    // A preselection out of range is dropped, not refused: with 3 entries 0 to 2 are kept, and 3
    // becomes -1, the value for none.
    if (active < -1 || active >= count) active = -1;
    int index = -1;
    ErrorCode error = WithRequester([&](DisplayObject *display) {
        return ShowListRequester(state, display, title, body, choices.data(), active, 1, &index);
    });
    if (error) return error;
    lua_pushnumber(state, index);
    return 1;
}

int FontRequestCommand(VmState *state)
{
    CheckArgs(state, 1, 3, 0, 0);
    const char *title = StringArg(state, 1);
    const char *family = Given(state, 2) ? StringArg(state, 2) : "";
    const int flags = Given(state, 3) ? VmCheckInt(state, 3) : 0;
    FontRequestResult font{};
    // Preset so that a router that leaves the weight alone yields no weight word in the name
    // below.
    font.weight = FONTWEIGHT_NORMAL;
    ErrorCode error = WithRequester([&](DisplayObject *display) {
        return ShowFontRequester(state, display, title, &font, family, flags, 1);
    });
    if (error) return error;
    // Ends the text inside the array even if the router filled it to the last byte, because it is
    // used as a C string from here on.
    font.family[sizeof font.family - 1] = 0;

    std::string name = font.family;
    // The full name is the family followed by the words for weight and slant, each only when it
    // differs from the plain style and FontStyleWordName knows a word for it; the numbers go into
    // the table either way.
    if (font.weight != FONTWEIGHT_NORMAL)
        if (const char *weight = FontStyleWordName(FONTWORD_WEIGHT, font.weight)) name = name + " " + weight;
    if (font.slant != FONTSLANT_ROMAN)
        if (const char *slant = FontStyleWordName(FONTWORD_SLANT, font.slant)) name = name + " " + slant;
    char buffer[1024];
    StrCopy(buffer, sizeof buffer, name.c_str());

    lua_newtable(state);
    SetTableString(state, "name", buffer);
    SetTableString(state, "family", font.family);
    SetTableInt(state, "size", font.size);
    SetTableInt(state, "weight", font.weight);
    SetTableInt(state, "slant", font.slant);
    SetTableInt(state, "underline", font.underline);
    SetTableInt(state, "strikeout", font.strikeout);
    SetTableInt(state, "bold", font.bold);
    SetTableInt(state, "italic", font.italic);
    SetTableInt(state, "color", font.colour);
    return 1;
}

int ColorRequestCommand(VmState *state)
{
    CheckArgs(state, 1, 2, 0, 0);
    const char *title = TitleArg(state, 1);
    const int initial = Given(state, 2) ? VmCheckInt(state, 2) : -1;
    // Pushed as -1 when the router succeeds without writing a colour.
    int colour = -1;
    ErrorCode error = WithRequester([&](DisplayObject *display) {
        return ShowColorRequester(state, display, title, initial, 1, &colour);
    });
    if (error) return error;
    lua_pushnumber(state, colour);
    return 1;
}

// Fails at once: the arguments are not checked and no requester opens.
int ImageRequestCommand(VmState *)
{
    return ERR_UNSUPPORTEDFEAT;
}

// Like ImageRequest, it returns the error before touching the arguments or the display.
int PermissionRequestCommand(VmState *)
{
    return ERR_UNSUPPORTEDFEAT;
}
