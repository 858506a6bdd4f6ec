// Least stand-ins for the other display helpers' functions that the double-buffer code
// calls (cross_e.h); each goes at the merge.
#include "display/cross_e.h"

#include "display/display_object.h"
#include "gfx/bitmap/bitmap.h"
#include "kernel/errors/error_codes.h"
#include "kernel/registry/objects.h"
#include "objects/bgpic.h"
#include "platform/os.h"

#include <cstring>

// Stands for the picture record set-up: the planes and sizes go into all three triples.
void InitBGPicRecord(BGPicRecord *record, int selectedKind, void *selectedObject, int selectedNumber,
                     ObjectId id, BitMap *bitmap, BitMap *mask, BitMap *alpha, int width, int height,
                     int zero)
{
    if (zero) std::memset(record, 0, sizeof *record);
    record->header.type = OBJ_BGPIC;
    if (id.id || id.handle) {
        record->header.id = id.id;
        record->header.handle = id.handle;
    }
    record->selectedKind = selectedKind;
    record->selectedObject = selectedObject;
    record->selectedNumber = selectedNumber;
    record->displayBitMap = record->unscaledBitMap = record->initialBitMap = bitmap;
    record->displayMask = record->unscaledMask = record->initialMask = mask;
    record->displayAlpha = record->unscaledAlpha = record->initialAlpha = alpha;
    record->displayWidth = record->unscaledWidth = record->initialWidth = width;
    record->displayHeight = record->unscaledHeight = record->initialHeight = height;
    record->transparentColor = -1;
}

// Stands for the display library's current output picture: nothing reads it yet.
void SetCurrentBGPic(BGPicRecord *) {}

// Stands for the drawing router: without an adapter the platform draws, scaled when asked.
ErrorCode BlitToDisplay(BitMap *source, int sx, int sy, DisplayObject *display, int dx, int dy, int width,
                        int height, int scaledWidth, int scaledHeight, int flags, BitMap *, BitMap *,
                        TransformTags *)
{
    return OsBlitToWindow(source, sx, sy, display, dx, dy, width, height, scaledWidth, scaledHeight,
                          flags & ~0x1f0);
}

// Stands for the letterbox clearing: no display has letterbox bars yet.
ErrorCode ClearDisplayBorders(DisplayObject *)
{
    return 0;
}

// Stands for the grab router: the platform grabs the screen.
ErrorCode GrabDisplayPixels(DisplayObject *display, int x, int y, int width, int height, BitMap **out)
{
    *out = OsGrabScreen(display, x, y, width, height);
    return *out ? 0 : ERR_GRABSCREEN;
}

// Stands for the vertical-blank wait: no frame-rate limit exists yet, so nothing waits.
ErrorCode DisplayVWait(VmState *, DisplayObject *, int)
{
    return 0;
}

// Stands for the monitor lookup: the platform's monitor list, by the display's index.
ErrorCode GetDisplayMonitor(DisplayObject *display, int *x, int *y, int *width, int *height)
{
    *x = *y = *width = *height = 0;
    if (!display) return ERR_GETMONITORINFO;
    OsMonitorNode *list = OsListMonitors(display);
    int index = display->monitor;
    ErrorCode code = ERR_GETMONITORINFO;
    for (OsMonitorNode *node = list; node; node = node->next, index--) {
        if (index == 0) {
            *x = node->x, *y = node->y, *width = node->width, *height = node->height;
            code = 0;
            break;
        }
    }
    while (list) {
        OsMonitorNode *next = list->next;
        MemFree(list);
        list = next;
    }
    return code;
}
