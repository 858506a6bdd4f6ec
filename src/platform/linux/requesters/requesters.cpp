// The Os requester calls: the scripted back end answers every requester while the tests ask
// for it; otherwise zenity shows files, folders and colours, and the player draws the message,
// string, list and font requesters itself.
#include "platform/linux/requesters/requesters.h"
#include "common/error_codes.h"
#include "common/memory.h"
#include "common/text_encoding.h"
#include "platform/linux/requesters/drawn_requesters.h"
#include "platform/linux/requesters/requesters_internal.h"
#include "platform/linux/windows/window_shell.h"
#include "platform/requesters.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

// Without a visible video driver nobody could answer a drawn requester: it cannot be opened.
bool DrawnRequestersPossible()
{
    // Windows open on first use: the driver is only known once video has started.
    if (OsStartVideo() != 0) return false;
    // The driver SDL really started comes first and the environment is only a fallback. With no
    // name from either, a visible driver is assumed.
    const char *driver = SDL_GetCurrentVideoDriver();
    if (!driver) driver = std::getenv("SDL_VIDEODRIVER");
    return !driver || (std::strcmp(driver, "dummy") != 0 && std::strcmp(driver, "offscreen") != 0);
}

} // namespace

std::string StringRequesterDefault(const char *text, int type, int maxLength)
{
    std::string result = text ? text : "";
    // The number check sees the whole text and the cut comes afterwards: with a limit of 3,
    // "12345" becomes "123" if it passes as a number, and text that is no number becomes "0".
    if (type == REQTYPE_NUMERICAL && !DrawnIsNumberText(result.c_str())) result = "0";
    // The limit counts characters but resize takes bytes, hence the conversion. Zero or less means
    // no limit.
    if (maxLength > 0)
        result.resize(CharsPrefixBytes(result.data(), result.size(), static_cast<size_t>(maxLength)));
    return result;
}

int FillFileAnswer(const std::vector<std::string> &paths, int save, OsFileAnswer *answer)
{
    *answer = OsFileAnswer{};
    // No paths means cancelled: success with a cleared answer and nothing allocated.
    if (paths.empty()) return 0;
    const std::string &first = paths[0];
    // Only the first path supplies the folder: "/home/a/x.txt" gives "/home/a/". The folders of
    // further paths are dropped, so they are taken to lie in the same one. A path without a slash
    // gives an empty folder.
    const size_t slash = first.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : first.substr(0, slash + 1);
    // The size check keeps the root: saving "/x.txt" answers "/", not an empty folder.
    if (save && folder.size() > 1) folder.pop_back();
    std::string names;
    for (const std::string &path : paths) {
        const size_t at = path.rfind('/');
        names += at == std::string::npos ? path : path.substr(at + 1);
        // Each name ends in its own null byte, so two files give "a.txt", null, "b.txt", null.
        names += '\0';
        if (save) break;
    }
    // Each block is one byte longer than its text: the folder's terminator, and the second null
    // that closes the list of names. The copies below do not write that byte, so it has to come
    // zeroed from MemAlloc.
    answer->folder = static_cast<char *>(MemAlloc(folder.size() + 1, 1));
    answer->files = static_cast<char *>(MemAlloc(names.size() + 1, 1));
    // Either allocation may have failed alone. Both blocks are released and the answer is cleared,
    // so that no freed pointer stays in it.
    if (!answer->folder || !answer->files) {
        MemFree(answer->folder);
        MemFree(answer->files);
        *answer = OsFileAnswer{};
        return ERR_MEM;
    }
    std::memcpy(answer->folder, folder.data(), folder.size());
    std::memcpy(answer->files, names.data(), names.size());
    // Matches the loop above, which stops after one name when saving.
    answer->count = save ? 1 : static_cast<int>(paths.size());
    answer->chosen = 1;
    return 0;
}

int OsSystemRequest(VmState *state, DisplayObject *display, const char *title, const char *body,
                    const char *buttons, int icon, int *choice)
{
    *choice = 0;
    // No button text is the one OK button, as a requester adapter is told.
    if (!buttons || !*buttons) buttons = "OK";
    // The scripted back end is asked before the driver check, because that check starts video and
    // would refuse the dummy driver. When it does refuse, the choice stays 0.
    if (ScriptedRequestersActive()) return ScriptedSystemRequest(display, title, body, buttons, icon, choice);
    if (!DrawnRequestersPossible()) return ERR_WINDOW;
    return DrawnSystemRequest(state, display, title, body, buttons, icon, choice);
}

// nullptr means that a file requester can be shown; scripted answers do not depend on zenity.
const char *OsFileRequesterUnavailable()
{
    return ScriptedRequestersActive() ? nullptr : ZenityUnavailable();
}

// There is no driver check here, as zenity draws its window in a process of its own. The display
// is passed only to the scripted back end.
int OsFileRequest(VmState *state, DisplayObject *display, const char *title, const char *pattern, int mode,
                  const char *folder, const char *file, OsFileAnswer *answer)
{
    *answer = OsFileAnswer{};
    if (ScriptedRequestersActive())
        return ScriptedFileRequest(display, title, pattern, mode, folder, file, answer);
    return ZenityFileRequest(state, title, pattern, mode, folder, file, answer);
}

int OsPathRequest(VmState *state, DisplayObject *display, const char *title, const char *folder, char **path)
{
    *path = nullptr;
    // The path is null beforehand, so a back end that sets nothing leaves no stale pointer with
    // the caller.
    if (ScriptedRequestersActive()) return ScriptedPathRequest(display, title, folder, path);
    return ZenityPathRequest(state, title, folder, path);
}

int OsStringRequest(VmState *state, DisplayObject *display, const char *title, const char *body,
                    const char *defaultText, int type, int maxLength, int password, char **text)
{
    *text = nullptr;
    if (ScriptedRequestersActive()) {
        // The scripted back end gets the default already adjusted, while the drawn requester is
        // handed the raw text with its type and limit. The string must live until the call
        // returns, since only its characters are passed.
        const std::string first = StringRequesterDefault(defaultText, type, maxLength);
        return ScriptedStringRequest(display, title, body, first.c_str(), type, maxLength, password, text);
    }
    if (!DrawnRequestersPossible()) return ERR_WINDOW;
    return DrawnStringRequest(state, display, title, body, defaultText, type, maxLength, password, text);
}

int OsListRequest(VmState *state, DisplayObject *display, const char *title, const char *body,
                  const char *entries, int preselected, int *index)
{
    *index = -1;
    if (ScriptedRequestersActive())
        return ScriptedListRequest(display, title, body, entries, preselected, index);
    // Without a visible driver the index stays at -1, so no entry appears chosen beside the error.
    if (!DrawnRequestersPossible()) return ERR_WINDOW;
    return DrawnListRequest(state, display, title, body, entries, preselected, index);
}

int OsFontRequest(VmState *state, DisplayObject *display, const char *family, int size, OsFontAnswer *answer)
{
    *answer = OsFontAnswer{};
    // Family and size are replaced together, before the back end is chosen, so both see the same
    // request: an empty family with size 20 becomes Helvetica at 12.
    if (!family || !*family) {
        family = "Helvetica";
        size = 12;
    }
    if (ScriptedRequestersActive()) return ScriptedFontRequest(display, family, size, answer);
    // Unlike the message, string and list requesters, this one reports success with the cleared
    // answer when nothing can be drawn.
    if (!DrawnRequestersPossible()) return 0;
    return DrawnFontRequest(state, display, family, size, answer);
}

// The colour is -1 until a back end sets one, the same value ParseZenityColour gives for text that
// holds no colour.
int OsColorRequest(VmState *state, DisplayObject *display, const char *title, int initial, int *colour)
{
    *colour = -1;
    if (ScriptedRequestersActive()) return ScriptedColorRequest(display, title, initial, colour);
    return ZenityColorRequest(state, title, initial, colour);
}
