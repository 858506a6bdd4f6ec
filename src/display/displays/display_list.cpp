// The display list, its lock, the lookups of displays by id, handle and as the current one,
// and what the platform layer asks of the displays.
#include "display/displays/display_list.h"

#include "common/error_codes.h"
#include "display/adapter/display_routing.h"
#include "display/background/bgpic_record.h"
#include "display/display_object.h"
#include "display/geometry/display_geometry.h"
#include "display/windows/display_windows.h"
#include "kernel/errors/error_slots.h"
#include "kernel/events/event_queue.h"
#include "platform/threads.h"

DisplayObject *FirstDisplay = nullptr;
// The list head holds a DisplayObject pointer, which begins with its header.
const ObjectKind<DisplayObject> DisplayObjects{reinterpret_cast<ObjectHeader **>(&FirstDisplay),
                                               {.notFound = ERR_FINDDISPLAY}};
DisplayObject *CurrentDisplay = nullptr;
DisplayObject *RecordingDisplay = nullptr;
BitMap *DesktopGrabBitMap = nullptr;

namespace
{

OsMutex *ListLock = nullptr;

DisplayObject *Next(DisplayObject *display)
{
    return reinterpret_cast<DisplayObject *>(display->header.next);
}

} // namespace

ErrorCode InitDisplayList()
{
    if (!ListLock) ListLock = OsCreateMutex();
    return ListLock ? 0 : ERR_SEMAPHORE;
}

void LockDisplayList()
{
    if (ListLock) OsLockMutex(ListLock);
}

void UnlockDisplayList()
{
    if (ListLock) OsUnlockMutex(ListLock);
}

void FreeDisplayListMutex()
{
    if (ListLock) OsFreeMutex(ListLock);
    ListLock = nullptr;
}

void LinkDisplay(DisplayObject *display)
{
    LockDisplayList();
    display->header.next = nullptr;
    if (!FirstDisplay) {
        FirstDisplay = display;
    } else {
        DisplayObject *last = FirstDisplay;
        while (Next(last))
            last = Next(last);
        last->header.next = &display->header;
    }
    UnlockDisplayList();
}

int UnlinkDisplay(DisplayObject *display)
{
    LockDisplayList();
    int found = 0;
    ObjectHeader **link = reinterpret_cast<ObjectHeader **>(&FirstDisplay);
    for (; *link; link = &(*link)->next) {
        if (*link == &display->header) {
            *link = display->header.next;
            display->header.next = nullptr;
            found = 1;
            break;
        }
    }
    UnlockDisplayList();
    return found;
}

DisplayObject *NextDisplay(DisplayObject *display)
{
    return display ? Next(display) : nullptr;
}

ErrorCode FindDisplay(ObjectId id, DisplayObject **out)
{
    return DisplayObjects.Find(nullptr, id, 0, out);
}

DisplayObject *FindDisplayByHandle(void *windowHandle)
{
    if (!windowHandle) return nullptr;
    for (DisplayObject *display = FirstDisplay; display; display = Next(display))
        if (display->windowHandle == windowHandle) return display;
    return nullptr;
}

DisplayObject *FindCurrentDisplay(ErrorCode *code)
{
    *code = 0;
    if (CurrentDisplay) return CurrentDisplay;
    SetErrorNumber(0);
    *code = ERR_FINDDISPLAY;
    return nullptr;
}

// ---- What the platform layer asks of the displays ------------------------------------------

int PostClipboardChange()
{
    constexpr int32_t ClipboardChangeEvent = 15;
    int result = 0;
    for (DisplayObject *display = FirstDisplay; display; display = NextDisplay(display))
        if (display->handlers[DISPHANDLER_CLIPBOARDCHANGE].handler != -1)
            result = PostEvent(display, ClipboardChangeEvent, 0, 0, 0, nullptr);
    return result;
}

// That window lies behind this one, which covers the whole monitor, so this one shows the
// picture around its own.
BitMap *BackfillPicture(const DisplayObject *display)
{
    if (!display->fullScreen && display->modeOptions.displayMode != DISPMODE_FULLSCREEN) return nullptr;
    const ObjectId picture = display->backfillBGPicId;
    if (!display->backfillDisplayId.id && !display->backfillDisplayId.handle) return nullptr;
    if (!picture.id && !picture.handle) return nullptr;
    DisplayObject *backfill = nullptr;
    if (FindDisplay(display->backfillDisplayId, &backfill) || !backfill->bgpic ||
        !ObjectMatches(&backfill->bgpic->header, picture))
        return nullptr;
    return backfill->bgpic->displayBitMap;
}

// The window's new size becomes the display's, the picture kept where it is.
int ApplyWindowSize(VmState *state, DisplayObject *display)
{
    return ApplyDisplayBGPic(state, display, KEEPPOSITION, KEEPPOSITION, display->width, display->height,
                             display->smoothScaling, 0, 0, 0);
}
