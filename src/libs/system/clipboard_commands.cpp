// The clipboard commands of the system library: text as strings, images as brushes.
#include "libs/system/system_commands.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "gfx/bitmap/bitmap.h"
#include "kernel/args/args.h"
#include "objects/brush/brush.h"
#include "platform/clipboard.h"
#include "vm/api.h"

// Moves data between script values and the platform clipboard through an OsClipboardRecord, where
// the type number decides which fields are used. Setting fills the record from argument 2 and
// hands it to OsSetClipboard; getting has OsGetClipboard fill it, then turns it into return
// values. Error codes from the platform calls go back unchanged.
int SetClipboardCommand(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    int type = VmCheckInt(state, 1);
    OsClipboardRecord record{};
    if (type == CLIPBOARD_TEXT) {
        record.text = const_cast<char *>(GetStringArg(state, 2, nullptr, 0, nullptr));
    } else if (type == CLIPBOARD_IMAGE) {
        BrushRecord *brush = nullptr;
        if (ErrorCode code = GetBrush(state, GetObjectIdArg(state, 2), &brush, 0)) return code;
        record.bitmap = GetBrushBitMap(brush, &record.width, &record.height);
        GetBrushPlanes(brush, &record.mask, &record.alpha, &record.width, &record.height);
    } else {
        // Any type but text or image is refused before the clipboard is touched.
        return ERR_WRONGUSAGE;
    }
    return OsSetClipboard(type, &record);
}

int GetClipboardCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    OsClipboardRecord record{};
    int type = CLIPBOARD_EMPTY;
    if (ErrorCode code = OsGetClipboard(state, &record, &type)) return code;
    if (type == CLIPBOARD_TEXT) {
        lua_pushnumber(state, type);
        lua_pushstring(state, record.text ? record.text : "");
        // lua_pushstring has copied the text by now; freeing the buffer any earlier would push
        // released memory.
        MemFree(record.text);
        return 2;
    }
    if (type == CLIPBOARD_IMAGE) {
        ObjectId id{0, nullptr};
        id.handle = &id; // asks for an automatic handle
        if (ErrorCode code = NewBrushRecord(&id, 0, record.width, record.height, record.width, 0, nullptr,
                                            record.bitmap, -1, record.mask, record.alpha, nullptr, nullptr)) {
            // With no brush to hold them, the bitmap, mask and alpha channel must be released
            // here.
            DisposeBitMap(record.bitmap);
            DisposeMask(record.mask);
            DisposeAlphaChannel(record.alpha);
            return code;
        }
        lua_pushnumber(state, type);
        PushObjectId(state, id);
        return 2;
    }
    // Other types, such as CLIPBOARD_EMPTY, return one value instead of two.
    lua_pushnumber(state, type);
    return 1;
}

// Asks for the type alone, so no content has to be freed.
int PeekClipboardCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    int type = CLIPBOARD_EMPTY;
    if (ErrorCode code = OsPeekClipboard(&type)) return code;
    lua_pushnumber(state, type);
    return 1;
}

int ClearClipboardCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    return OsClearClipboard();
}
