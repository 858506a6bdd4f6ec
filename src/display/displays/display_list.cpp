#include "display/displays/display_list.h"

#include "display/display_object.h"
#include "kernel/errors/error_codes.h"
#include "kernel/errors/error_slots.h"
#include "platform/os.h"

DisplayObject *FirstDisplay = nullptr;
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
    for (DisplayObject *display = FirstDisplay; display; display = Next(display)) {
        if (ObjectMatches(&display->header, id)) {
            *out = display;
            return 0;
        }
    }
    *out = nullptr;
    if (id.handle) return ERR_FINDARRAY;
    SetErrorNumber(id.id);
    return ERR_FINDDISPLAY;
}

DisplayObject *FindDisplayByHandle(void *windowHandle)
{
    if (!windowHandle) return nullptr;
    for (DisplayObject *display = FirstDisplay; display; display = Next(display))
        if (display->windowHandle == windowHandle) return display;
    return nullptr;
}
