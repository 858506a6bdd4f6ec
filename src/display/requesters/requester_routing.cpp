// The requester routers: each requester goes to the requester adapter when its flags claim
// it, else to the platform; both answer in the callers' records.
#include "display/requesters/requester_routing.h"

#include "common/memory.h"
#include "display/display_object.h"
#include "display/requesters/requester_adapter.h"
#include "platform/requesters.h"

#include <cstring>

namespace
{

// Requesters may open without a display; the adapter then gets a null window handle.
void *WindowOf(DisplayObject *display)
{
    return display ? display->windowHandle : nullptr;
}

} // namespace

// *result is set before routing because an adapter that can't be called returns 0 without writing
// it. Once an adapter claims the requester there is no fallback to the platform, even on an error.
// flag reaches the adapter alone, as tag 1.
ErrorCode ShowSystemRequester(VmState *state, DisplayObject *display, const char *title, const char *body,
                              const char *buttons, int icon, int flag, int *result)
{
    *result = 0;
    if (PluginInfo *a = RequesterAdapterFor(REQADAPTER_SYSTEM))
        return AdapterSystemRequest(a, WindowOf(display), title, body, buttons, icon, flag, result);
    return OsSystemRequest(state, display, title, body, buttons, icon, result);
}

// The unnamed int is accepted but passed to neither side. Both sides fill the same OsFileAnswer,
// so the handling of errors, cancelling and ownership below is shared.
ErrorCode ShowFileRequester(VmState *state, DisplayObject *display, const char *title, const char *pattern,
                            int mode, const char *initialDir, const char *initialFile, int, int flag,
                            FileRequestResult *result)
{
    *result = FileRequestResult{};
    OsFileAnswer answer{};
    ErrorCode e;
    if (PluginInfo *a = RequesterAdapterFor(REQADAPTER_FILE))
        e = AdapterFileRequest(a, WindowOf(display), title, pattern, mode, initialDir, initialFile, flag,
                               &answer);
    else
        e = OsFileRequest(state, display, title, pattern, mode, initialDir, initialFile, &answer);
    // A cancelled request returns 0 with an empty *result. Anything the answer still holds is
    // released here, since the caller won't see it.
    if (e || !answer.chosen) {
        MemFree(answer.folder);
        MemFree(answer.files);
        return e;
    }
    *result = FileRequestResult{answer.folder, answer.files, answer.count, 1};
    return 0;
}

// mode and tagValue matter to the adapter alone; the platform call gets neither. *path is cleared
// first, so null with a return of 0 means cancelled.
ErrorCode ShowPathRequester(VmState *state, DisplayObject *display, const char *title, int mode,
                            const char *initialPath, int tagValue, char **path)
{
    *path = nullptr;
    if (PluginInfo *a = RequesterAdapterFor(REQADAPTER_PATH))
        return AdapterPathRequest(a, WindowOf(display), title, mode, initialPath, tagValue, path);
    return OsPathRequest(state, display, title, initialPath, path);
}

// Both sides get the same type, maxLength and password; the adapter side turns them into flag bits
// and tags, while the platform takes them as they are.
ErrorCode ShowStringRequester(VmState *state, DisplayObject *display, const char *title, const char *body,
                              const char *defaultText, int type, int maxLength, int password, int tagValue,
                              char **text)
{
    *text = nullptr;
    if (PluginInfo *a = RequesterAdapterFor(REQADAPTER_STRING))
        return AdapterStringRequest(a, WindowOf(display), title, body, defaultText, type, maxLength, password,
                                    tagValue, text);
    return OsStringRequest(state, display, title, body, defaultText, type, maxLength, password, text);
}

// -1 has to be in place before the call, as 0 would read as the first entry when nothing was
// chosen.
ErrorCode ShowListRequester(VmState *state, DisplayObject *display, const char *title, const char *body,
                            const char *choices, int active, int tagValue, int *index)
{
    *index = -1;
    if (PluginInfo *a = RequesterAdapterFor(REQADAPTER_LIST))
        return AdapterListRequest(a, WindowOf(display), title, body, choices, active, tagValue, index);
    return OsListRequest(state, display, title, body, choices, active, index);
}

// Nothing is preset here, unlike in the other requesters: *result arrives holding the caller's
// defaults, and fields that aren't answered keep them. The platform panel isn't given the title.
ErrorCode ShowFontRequester(VmState *state, DisplayObject *display, const char *title,
                            FontRequestResult *result, const char *defaultFamily, int defaultSize,
                            int tagValue)
{
    if (PluginInfo *a = RequesterAdapterFor(REQADAPTER_FONT))
        return AdapterFontRequest(a, WindowOf(display), title, defaultFamily, defaultSize, tagValue, result);
    // The platform fills a record of its own, so an error or a closed panel can't leave *result
    // half changed.
    OsFontAnswer answer{};
    ErrorCode e = OsFontRequest(state, display, defaultFamily, defaultSize, &answer);
    // An empty family is a closed panel: the caller's preset stays.
    if (e || !answer.family[0]) return e;
    // The whole 256-byte field is copied, and its last byte is then forced to zero so that the
    // family always ends.
    std::memcpy(result->family, answer.family, sizeof result->family);
    result->family[sizeof result->family - 1] = 0;
    result->size = answer.size;
    result->weight = answer.weight;
    result->slant = answer.slant;
    // strikeout and colour aren't taken from the platform's answer and keep the caller's preset;
    // the adapter route does set strikeout, and colour when its text has one.
    result->underline = answer.underline;
    result->bold = answer.bold;
    result->italic = answer.italic;
    return 0;
}

// The -1 can't be mistaken for a colour, since 0xRRGGBB values aren't negative. The same number as
// initial tells the adapter route to send no starting colour.
ErrorCode ShowColorRequester(VmState *state, DisplayObject *display, const char *title, int initial,
                             int tagValue, int *colour)
{
    *colour = -1;
    if (PluginInfo *a = RequesterAdapterFor(REQADAPTER_COLOR))
        return AdapterColorRequest(a, WindowOf(display), title, initial, tagValue, colour);
    return OsColorRequest(state, display, title, initial, colour);
}
