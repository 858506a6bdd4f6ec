// Least stand-ins for the platform hooks around start-up and shutdown (declared in os.h)
// that the Linux layer does not provide yet.
#include "platform/os.h"

#include "kernel/errors/error_codes.h"
#include "kernel/startup/player_records.h"

// Stands for the platform's hook after the early header walk: nothing to show.
int OsHeaderReadHook(CmdLineRecord *, AppletRecord *)
{
    return 0;
}

// Stands for the audio output's service in the pump: no channels play yet.
void OsServiceAudio() {}

// Stands for the clipboard's change watch: no change is reported yet.
int OsWatchClipboard(DisplayObject *, int)
{
    return 0;
}

// ---- Clipboard and native images ------------------------------------------------------------

// Stands for the clipboard: it is always empty and cannot be written.
int OsSetClipboard(int, OsClipboardRecord *)
{
    return ERR_CLIPWRITE;
}
int OsGetClipboard(VmState *, OsClipboardRecord *, int *type)
{
    *type = CLIPBOARD_EMPTY;
    return 0;
}
int OsPeekClipboard(int *type)
{
    *type = CLIPBOARD_EMPTY;
    return 0;
}
int OsClearClipboard()
{
    return 0;
}
int OsClipboardChanged()
{
    return 0;
}

// Stands for the decoder of memory blocks: no format is known.
int OsLoadImageFromMemory(const void *, size_t, uint32_t **pixels, int *, int *, int *)
{
    *pixels = nullptr;
    return ERR_LOADPICTURE2;
}

// Stands for the image encoder: nothing can be written.
int OsEncodeImage(const char *, const uint32_t *, int, int, int, int format, int, int, OsImageData *)
{
    return format == OS_IMAGE_PNG ? ERR_SAVEPNG : ERR_WRITEJPEG;
}

// ---- Requesters -----------------------------------------------------------------------------

// Stand for the requesters: none can be shown yet.
int OsSystemRequest(VmState *, DisplayObject *, const char *, const char *, const char *, int, int *choice)
{
    *choice = 0;
    return ERR_WINDOW;
}
int OsFileRequest(VmState *, DisplayObject *, const char *, const char *, int, const char *, const char *,
                  OsFileAnswer *answer)
{
    *answer = OsFileAnswer{};
    return ERR_WINDOW;
}
int OsPathRequest(VmState *, DisplayObject *, const char *, const char *, char **path)
{
    *path = nullptr;
    return ERR_WINDOW;
}
int OsStringRequest(VmState *, DisplayObject *, const char *, const char *, const char *, int, int, int,
                    char **text)
{
    *text = nullptr;
    return ERR_WINDOW;
}
int OsListRequest(VmState *, DisplayObject *, const char *, const char *, const char *, int, int *index)
{
    *index = -1;
    return ERR_WINDOW;
}
int OsFontRequest(VmState *, DisplayObject *, const char *, int, OsFontAnswer *)
{
    return ERR_WINDOW;
}
int OsColorRequest(VmState *, DisplayObject *, const char *, int, int *colour)
{
    *colour = -1;
    return 0;
}

// Stand for the joysticks: none is found, and a read reports no direction and no button.
int OsOpenJoysticks(int *count)
{
    if (count) *count = 0;
    return 0;
}
int OsReadJoystick(int, int *direction, uint32_t *buttons)
{
    if (direction) *direction = 8;
    if (buttons) *buttons = 0;
    return 0;
}
