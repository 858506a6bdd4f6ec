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

// ---- Menu strip -----------------------------------------------------------------------------

// Stand for the menu strip's items: nothing is checked or disabled.
int OsSetMenuItemState(DisplayObject *, MenuTreeNode *, uint32_t, uint32_t)
{
    return 0;
}
int OsGetMenuItemState(DisplayObject *, MenuTreeNode *, uint32_t *flags)
{
    *flags = 0;
    return 0;
}

// ---- Joysticks -----------------------------------------------------------------------------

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
