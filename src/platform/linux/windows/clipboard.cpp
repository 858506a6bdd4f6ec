// The desktop clipboard: text through SDL, images as PNG through the desktop's clipboard
// tool. Texts cross in UTF-8 and are converted from and to the runtime's encoding.
#include "platform/clipboard.h"
#include "common/memory.h"
#include "platform/native_images.h"
#include "platform/window.h"

#include "common/error_codes.h"
#include "common/text_encoding.h"
#include "platform/linux/windows/clipboard_tools.h"
#include "platform/linux/windows/window_shell.h"

#include <SDL.h>
#include <X11/Xlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

OsClipboardUpcallRecord OsClipboardUpcalls;

namespace
{

// SDL's X11 requests wait in the client's buffer until the next pump: without a flush the
// claim on the selection could reach the server after a later owner's and undo it.
void SyncWithServer()
{
    SDL_PumpEvents();
}

bool IsImageType(const std::string &type)
{
    return type.compare(0, 6, "image/") == 0;
}

// Forms under which owners offer text; SDL reads them itself.
bool IsTextType(const std::string &type)
{
    static const char *const Names[] = {"UTF8_STRING",
                                        "STRING",
                                        "TEXT",
                                        "COMPOUND_TEXT",
                                        "C_STRING",
                                        "text/plain",
                                        "text/plain;charset=utf-8"};
    for (const char *name : Names)
        if (type == name) return true;
    return false;
}

// X11's own bookkeeping targets say nothing about the contents.
bool IsHousekeepingType(const std::string &type)
{
    static const char *const Names[] = {"TARGETS", "TIMESTAMP", "MULTIPLE", "SAVE_TARGETS", "DELETE", "INCR"};
    for (const char *name : Names)
        if (type == name) return true;
    return false;
}

// The kind of the contents, and the image type to read for kind 2.
int Examine(std::string *imageType)
{
    if (SDL_HasClipboardText()) return CLIPBOARD_TEXT;
    ClipboardTool tool = ClipboardImageTool();
    std::vector<std::string> types;
    // No tool, no owner: nothing that could be read is there.
    if (tool == CLIPTOOL_NONE || !ListClipboardTypes(tool, &types)) return CLIPBOARD_EMPTY;
    int kind = CLIPBOARD_EMPTY;
    for (const std::string &type : types) {
        if (IsImageType(type)) {
            // Our own format first when the owner offers several.
            if (kind != CLIPBOARD_IMAGE || type == "image/png") *imageType = type;
            kind = CLIPBOARD_IMAGE;
        } else if (kind == CLIPBOARD_EMPTY && !IsTextType(type) && !IsHousekeepingType(type)) {
            // Text forms count only when SDL found text in them: an empty text is no content.
            kind = CLIPBOARD_UNKNOWN;
        }
    }
    return kind;
}

// Line ends of other systems become line feeds, each CR LF pair one line feed.
void UnifyLineEnds(char *text)
{
    char *out = text;
    for (const char *in = text; *in; in++) {
        if (*in == '\r') {
            *out++ = '\n';
            if (in[1] == '\n') in++;
        } else {
            *out++ = *in;
        }
    }
    *out = 0;
}

int ReadText(OsClipboardRecord *record)
{
    char *utf8 = SDL_GetClipboardText();
    if (!utf8) return ERR_CLIPREAD;
    char *text = Utf8ToRuntimeAlloc(utf8);
    SDL_free(utf8);
    if (!text) return ERR_MEM;
    UnifyLineEnds(text);
    record->text = text;
    return 0;
}

int ReadImage(const std::string &type, OsClipboardRecord *record)
{
    std::string bytes;
    if (!ReadClipboardType(ClipboardImageTool(), type.c_str(), &bytes) || bytes.empty()) return ERR_CLIPREAD;
    uint32_t *argb = nullptr;
    int width = 0, height = 0, alpha = 0;
    if (int code = OsLoadImageFromMemory(bytes.data(), bytes.size(), &argb, &width, &height, &alpha))
        return code;
    BitMap *bitmap = nullptr, *alphaChannel = nullptr;
    int code = OsClipboardUpcalls.bitmapFromArgb(argb, width, height, alpha, &bitmap, &alphaChannel);
    OsFreeImagePixels(argb);
    if (code) return code;
    record->bitmap = bitmap;
    record->mask = nullptr;
    record->alpha = alphaChannel;
    record->width = width;
    record->height = height;
    return 0;
}

// The longest text SDL can hand to the X server: it stores the text and answers every
// request for it in one property write each, which the server refuses beyond its longest
// request. No limit under other drivers.
size_t LongestText()
{
    static size_t longest = 0;
    if (longest) return longest;
    const char *driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0) return SIZE_MAX;
    Display *server = XOpenDisplay(nullptr);
    if (!server) return SIZE_MAX;
    long units = XExtendedMaxRequestSize(server);
    if (units <= 0) units = XMaxRequestSize(server);
    XCloseDisplay(server);
    // The request's own words: its header and the length of a big request.
    constexpr long kHeaderUnits = 7;
    longest = units > kHeaderUnits ? static_cast<size_t>(units - kHeaderUnits) * 4 : 1;
    return longest;
}

int PutText(const char *text)
{
    char *utf8 = Utf8Mode ? nullptr : Latin1ToUtf8Alloc(text);
    if (!Utf8Mode && !utf8) return ERR_MEM;
    const char *put = utf8 ? utf8 : text;
    if (std::strlen(put) > LongestText()) {
        MemFree(utf8);
        return ERR_CLIPWRITE;
    }
    unsigned long errors = OsXErrorCount();
    int result = SDL_SetClipboardText(put);
    MemFree(utf8);
    SyncWithServer();
    return result == 0 && OsXErrorCount() == errors ? 0 : ERR_CLIPWRITE;
}

int PutImage(const OsClipboardRecord *record)
{
    ClipboardTool tool = ClipboardImageTool();
    if (tool == CLIPTOOL_NONE || !record->bitmap || record->width <= 0 || record->height <= 0)
        return ERR_CLIPWRITE;
    uint32_t *argb = OsClipboardUpcalls.argbOfImage(record);
    if (!argb) return ERR_MEM;
    OsImageData png{};
    int code = OsEncodeImage(nullptr, argb, record->width, record->height, record->width * 4, OS_IMAGE_PNG,
                             record->mask || record->alpha ? 1 : 0, 100, &png);
    MemFree(argb);
    if (code) return code;
    bool put = PutClipboardType(tool, "image/png", png.bytes, png.size);
    MemFree(png.bytes);
    return put ? 0 : ERR_CLIPWRITE;
}

} // namespace

int OsSetClipboard(int type, OsClipboardRecord *record)
{
    if (!record || (type != CLIPBOARD_TEXT && type != CLIPBOARD_IMAGE)) return ERR_CLIPWRITE;
    if (OsStartVideo() != 0) return ERR_CLIPWRITE;
    int code = type == CLIPBOARD_TEXT ? PutText(record->text ? record->text : "") : PutImage(record);
    if (code) return code;
    OsClipboardChanged();
    return 0;
}

int OsGetClipboard(VmState *, OsClipboardRecord *record, int *type)
{
    *type = CLIPBOARD_EMPTY;
    if (OsStartVideo() != 0) return ERR_CLIPOPEN;
    std::string imageType;
    int kind = Examine(&imageType);
    if (record) {
        int code = kind == CLIPBOARD_TEXT    ? ReadText(record)
                   : kind == CLIPBOARD_IMAGE ? ReadImage(imageType, record)
                                             : 0;
        if (code) return code;
    }
    *type = kind;
    return 0;
}

int OsPeekClipboard(int *type)
{
    *type = CLIPBOARD_EMPTY;
    if (OsStartVideo() != 0) return ERR_CLIPOPEN;
    std::string imageType;
    *type = Examine(&imageType);
    return 0;
}

int OsClearClipboard()
{
    if (OsStartVideo() != 0) return ERR_CLIPWRITE;
    // Owning the selection with nothing in it is what SDL can do: readers see no content.
    int result = SDL_SetClipboardText("");
    SyncWithServer();
    return result == 0 ? 0 : ERR_CLIPWRITE;
}

int OsClipboardChanged()
{
    return OsClipboardUpcalls.postChange();
}

// Changes are posted to the displays that handle them whatever this says: nothing to start.
int OsWatchClipboard(DisplayObject *, int)
{
    return 0;
}
