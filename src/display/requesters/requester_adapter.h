// The requester adapter's side of the requester routers: which requesters it claims, the
// flags and tag lists its operations get, and how its answers become the callers' records.
#pragma once

#include "common/error_code.h"
#include "display/requesters/requester_records.h"
#include "platform/requesters.h"
#include "plugins/vxplugin.h"

#include <cstdint>

// The adapter's flag bits, one per requester it shows (0x1 keeps it installed).
enum : uint32_t {
    REQADAPTER_SYSTEM = 0x2,
    REQADAPTER_FILE = 0x4,
    REQADAPTER_PATH = 0x8,
    REQADAPTER_STRING = 0x10,
    REQADAPTER_LIST = 0x20,
    REQADAPTER_FONT = 0x40,
    REQADAPTER_COLOR = 0x80,
};

// The kinds of result that FreeRequest hands back to the adapter.
enum : int { REQRESULT_FILE = 0, REQRESULT_PATH = 1, REQRESULT_STRING = 2, REQRESULT_FONT = 3 };

// The adapter's operations as the routers call them; tag lists end with tag 0.
using AdapterSystemRequestFn = int (*)(void *handle, const char *title, const char *body, uint32_t kind,
                                       int *answer, const vxTagItem *tags);
using AdapterFileRequestFn = int (*)(void *handle, const char *title, int mode, char **result,
                                     const vxTagItem *tags);
using AdapterPathRequestFn = int (*)(void *handle, const char *title, int save, char **result,
                                     const vxTagItem *tags);
using AdapterStringRequestFn = int (*)(void *handle, const char *title, const char *body, uint32_t flags,
                                       char **result, const vxTagItem *tags);
using AdapterListRequestFn = int (*)(void *handle, const char *title, const char *body, const char *choices,
                                     int reserved, int *index, const vxTagItem *tags);
using AdapterFontRequestFn = int (*)(void *handle, const char *title, int reserved, char **result,
                                     uint32_t *style, const vxTagItem *tags);
using AdapterColorRequestFn = int (*)(void *handle, const char *title, int reserved, int *colour,
                                      const vxTagItem *tags);
using AdapterFreeRequestFn = void (*)(int kind, void *result);

// The installed requester adapter when its flags claim the requester; none sends it to the
// platform. A foreign adapter is returned too: the calls below then yield 0 untouched.
PluginInfo *RequesterAdapterFor(uint32_t bit);

// The kind word of the adapter's message requester: the button set (1 OK, 2 OK|Cancel,
// 4 Yes|No, 8 Yes|No|Cancel, 16 custom) plus the icon's bit.
uint32_t SystemRequesterKind(const char *buttons, int icon);

// Fills the record from the adapter's "family|size|colour" text and its style word.
void ReadFontRequestResult(const char *result, uint32_t style, FontRequestResult *answer);

// Each requester through the adapter: its error, or 0 with the answer filled. handle is the
// display's window (none without a display); tagValue goes out as tag 1.
ErrorCode AdapterSystemRequest(PluginInfo *adapter, void *handle, const char *title, const char *body,
                               const char *buttons, int icon, int tagValue, int *answer);
// answer->chosen stays 0 when cancelled; folder and files are MemAlloc'd on success.
ErrorCode AdapterFileRequest(PluginInfo *adapter, void *handle, const char *title, const char *pattern,
                             int mode, const char *folder, const char *file, int tagValue,
                             OsFileAnswer *answer);
ErrorCode AdapterPathRequest(PluginInfo *adapter, void *handle, const char *title, int mode, const char *path,
                             int tagValue, char **out);
ErrorCode AdapterStringRequest(PluginInfo *adapter, void *handle, const char *title, const char *body,
                               const char *defaultText, int type, int maxLength, int password, int tagValue,
                               char **out);
ErrorCode AdapterListRequest(PluginInfo *adapter, void *handle, const char *title, const char *body,
                             const char *choices, int active, int tagValue, int *index);
ErrorCode AdapterFontRequest(PluginInfo *adapter, void *handle, const char *title, const char *family,
                             int size, int tagValue, FontRequestResult *answer);
ErrorCode AdapterColorRequest(PluginInfo *adapter, void *handle, const char *title, int initial, int tagValue,
                              int *colour);

// Hands an adapter's result memory back to it.
void FreeRequesterResult(int kind, void *result);
