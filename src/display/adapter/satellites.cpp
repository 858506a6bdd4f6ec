// Satellites: observers that plug-ins attach to displays, told of everything drawn into
// them, and the input and attribute services that plug-ins reach displays through.
#include "display/adapter/display_routing.h"

#include "common/memory.h"
#include "display/adapter/routing_internal.h"
#include "display/background/bgpic_record.h"
#include "display/display_object.h"
#include "display/displays/display_list.h"
#include "display/double_buffer/double_buffer.h"
#include "display/geometry/display_geometry.h"
#include "display/windows/display_windows.h"
#include "kernel/errors/error_slots.h"
#include "kernel/events/event_queue.h"
#include "media/video/video_display.h"
#include "platform/app.h"
#include "platform/time_console.h"

// Searches the satellite chain of each display in the list by address and never reads through the
// pointer, so a satellite that is no longer attached simply gives null. It takes no lock itself:
// its callers here hold the display list lock around the call.
DisplayObject *DisplayOfSatellite(const DisplaySatellite *satellite)
{
    for (DisplayObject *d = FirstDisplay; d; d = NextDisplay(d))
        for (DisplaySatellite *s = d->satellites; s; s = s->next)
            if (s == satellite) return d;
    return nullptr;
}

namespace
{

// A key code from outside indexes one half of the key states.
bool KeyCodeInRange(intptr_t code)
{
    // The upper bound keeps a plain code out of the raw key half, which starts at
    // DISPLAY_RAWKEY_BASE. A code equal to the base is already refused. The parameter is a full
    // intptr_t, so the check sees the value before any narrowing.
    return code >= 0 && code < DISPLAY_RAWKEY_BASE;
}

} // namespace

intptr_t CallSatellite(DisplaySatellite *satellite, int kind, void *data)
{
    if (satellite->foreign)
        return CallForeignPluginStub(reinterpret_cast<void *>(satellite->callback), 4, satellite, kind, data,
                                     satellite->userData);
    // A native satellite may have no callback; it then counts as called and yields 0.
    return satellite->callback ? satellite->callback(satellite, kind, data, satellite->userData) : 0;
}

// Hands the same data pointer to each satellite told. The result is that of the last one called,
// or 0 when there is none.
intptr_t NotifySatellites(DisplayObject *display, int kind, void *data)
{
    if (!display || !display->satellites) return 0;
    return NotifySatellitesWith(display, kind, [data](DisplaySatellite *) { return data; });
}

// Returns null when the display can't be observed or memory runs out. The tag list works both
// ways: some tags store a setting in the new satellite, others write a size back through the
// address in their value.
DisplaySatellite *AttachDisplaySatellite(ObjectId id, vxSatelliteCallback callback, void *userData,
                                         const vxTagItem *tags, int foreign)
{
    if (RecordingDisplay) return nullptr;
    DisplayObject *display = nullptr;
    if (FindDisplay(id, &display) || !display) return nullptr;
    const BGPicRecord *bgpic = display->bgpic;
    // Displays whose background picture has a mask, an alpha channel or a transparent colour
    // (anything but -1) take no satellites.
    if (bgpic && (bgpic->displayMask || bgpic->displayAlpha || bgpic->transparentColor != -1)) return nullptr;
    if (display->hardwareDoubleBuffer || IsVideoOnBitmap(display, 0, 1)) return nullptr;
    auto *satellite = static_cast<DisplaySatellite *>(MemAlloc(sizeof(DisplaySatellite), 1));
    if (!satellite) return nullptr;
    satellite->callback = callback;
    satellite->userData = userData;
    satellite->foreign = foreign != 0;
    satellite->display = display;

    const int pictureWidth = bgpic ? bgpic->displayWidth : display->width;
    const int pictureHeight = bgpic ? bgpic->displayHeight : display->height;
    // Both conditions must hold before the scaled size is reported. With a 320 wide picture scaled
    // to 640, SATTAG_WIDTH gives 640 while SATTAG_PICTUREWIDTH still gives 320.
    const bool scaled = DisplayScaleMode(display) && DisplayHasScaledSize(display);
    auto put = [](uintptr_t to, int value) {
        if (to) *reinterpret_cast<int32_t *>(to) = value;
    };
    for (const vxTagItem *t = tags; t && t->tag; t++) {
        switch (t->tag) {
        case SATTAG_WIDTH:
            put(t->value, scaled ? display->scaledWidth : pictureWidth);
            break;
        case SATTAG_HEIGHT:
            put(t->value, scaled ? display->scaledHeight : pictureHeight);
            break;
        case SATTAG_VALUE1:
            satellite->value1 = static_cast<int32_t>(t->value);
            break;
        case SATTAG_VALUE2:
            satellite->value2 = static_cast<int32_t>(t->value);
            break;
        case SATTAG_UNSCALED:
            satellite->unscaledSource = static_cast<int32_t>(t->value);
            break;
        case SATTAG_PICTUREWIDTH:
            put(t->value, pictureWidth);
            break;
        case SATTAG_PICTUREHEIGHT:
            put(t->value, pictureHeight);
            break;
        default:
            break;
        }
    }
    // Linked in only after all fields are set, and at the tail, so satellites are notified in the
    // order they were attached.
    LockDisplayList();
    DisplaySatellite **link = &display->satellites;
    while (*link)
        link = &(*link)->next;
    *link = satellite;
    UnlockDisplayList();
    return satellite;
}

// Frees the satellite only if it is found in some display's chain; null or an unknown pointer
// changes nothing.
void DetachDisplaySatellite(DisplaySatellite *satellite)
{
    if (!satellite) return;
    LockDisplayList();
    for (DisplayObject *d = FirstDisplay; d; d = NextDisplay(d)) {
        for (DisplaySatellite **link = &d->satellites; *link; link = &(*link)->next) {
            if (*link != satellite) continue;
            *link = satellite->next;
            // Left set, the pointer would dangle, and the notification filter would pass over all
            // the remaining satellites.
            if (d->refreshingSatellite == satellite) d->refreshingSatellite = nullptr;
            MemFree(satellite);
            UnlockDisplayList();
            // The search must end here: after unlinking the last satellite *link is null, and the
            // loop step would dereference it.
            return;
        }
    }
    UnlockDisplayList();
}

void RefreshSatellite(VmState *state, DisplaySatellite *satellite)
{
    LockDisplayList();
    DisplayObject *display = DisplayOfSatellite(satellite);
    UnlockDisplayList();
    if (!display) return;
    // While this is set, NotifySatellitesIf skips every other satellite, so the redraw is reported
    // to this one alone. It must be cleared afterwards, or the others would stay cut off.
    display->refreshingSatellite = satellite;
    RedrawDisplay(state, display, 0);
    display->refreshingSatellite = nullptr;
}

ErrorCode RefreshDisplayByHandle(VmState *state, void *handle)
{
    DisplayObject *display = FindDisplayByHandle(handle);
    if (!display) {
        SetErrorNumber(0);
        return ERR_FINDDISPLAY;
    }
    // No satellite is singled out here, so notifications during this redraw are open to all of
    // them.
    RedrawDisplay(state, display, 0);
    return 0;
}

// A null satellite directs the event to the first display in the list. The meaning of the data
// words depends on the type.
void InjectSatelliteEvent(DisplaySatellite *satellite, int type, const intptr_t *data)
{
    if (!data) return;
    LockDisplayList();
    DisplayObject *display = satellite ? DisplayOfSatellite(satellite) : FirstDisplay;
    UnlockDisplayList();
    if (!display) return;
    const auto word = [data](int i) { return static_cast<int32_t>(data[i]); };
    // Relies on the mouse types being numbered consecutively, all with the position in words 0 and
    // 1. This state is stored before the switch, so the qualifiers change even when the key code
    // is then refused.
    if (type >= SATEVENT_MOUSEMOVE && type <= SATEVENT_WHEEL)
        display->lastMouseX = word(0), display->lastMouseY = word(1);
    else if (type == SATEVENT_KEY)
        display->lastQualifiers = word(2);
    switch (type) {
    case SATEVENT_MOUSEMOVE:
        // A move posts no event here; it only records the time and raises the flag.
        OsGetTime(&display->mouseMoveTime);
        display->mouseMoved = 1;
        break;
    case SATEVENT_LEFTBUTTON:
    case SATEVENT_RIGHTBUTTON:
    case SATEVENT_MIDDLEBUTTON: {
        static const int32_t kinds[] = {1, 2, 16};
        // The button types must be numbered 1 to 3 for this index: type 3 uses slot 2 and posts
        // event 16.
        display->mouseButtons[type - 1] = word(2);
        PostEvent(display, kinds[type - 1], word(0), word(1), word(2), nullptr);
        break;
    }
    case SATEVENT_WHEEL:
        PostEvent(display, word(2) ? 12 : 11, word(0), word(1), 0, nullptr);
        break;
    case SATEVENT_KEY:
        // The key code indexes the key states: one from outside is checked, negatives included.
        if (data[0] != 0 && KeyCodeInRange(data[0])) {
            display->keyStates[data[0]] = static_cast<uint8_t>(word(1));
            PostEvent(display, 3, word(1), word(2), word(0), nullptr);
        }
        break;
    case SATEVENT_CHARACTER:
        PostEvent(display, 28, 0, 0, word(0), nullptr);
        break;
    case SATEVENT_USER:
        // The third word is passed at full width because it is a pointer; word() would cut it to
        // 32 bits.
        PostEvent(display, 14, word(0), word(1), 0, reinterpret_cast<void *>(data[2]));
        break;
    case SATEVENT_RAWKEY:
        // Unlike SATEVENT_KEY, code 0 is accepted. Code 5 lands in slot DISPLAY_RAWKEY_BASE + 5.
        if (KeyCodeInRange(data[0])) {
            display->keyStates[DISPLAY_RAWKEY_BASE + data[0]] = static_cast<uint8_t>(word(1));
            PostEvent(display, 29, word(1), word(0), 0, nullptr);
        }
        break;
    default:
        break;
    }
    // Reached for every type, so a mouse move also sends the wake event although it posted
    // nothing.
    OsPostWakeEvent();
}

// Needs two passes over the tags: tag 10 may stand anywhere in the list and decides whether the
// pointer is a satellite or a display handle. Returns -1 if no display is found.
int GetDisplayAttrs(void *satelliteOrHandle, const vxTagItem *tags)
{
    bool isSatellite = false;
    for (const vxTagItem *t = tags; t && t->tag; t++)
        if (t->tag == 10 && t->value) isSatellite = true;
    DisplayObject *display = nullptr;
    if (isSatellite) {
        LockDisplayList();
        display = DisplayOfSatellite(static_cast<DisplaySatellite *>(satelliteOrHandle));
        UnlockDisplayList();
    } else {
        display = FindDisplayByHandle(satelliteOrHandle);
    }
    if (!display) return -1;
    const BGPicRecord *bgpic = display->bgpic;
    // Known tags add one and unknown tags take one off, so three known and one unknown give 2.
    int handled = 0;
    for (const vxTagItem *t = tags; t && t->tag; t++) {
        auto *out = reinterpret_cast<int32_t *>(t->value);
        int32_t value = 0;
        switch (t->tag) {
        case 1:
            value = display->width;
            break;
        case 2:
            value = display->height;
            break;
        case 3:
            value = bgpic ? bgpic->displayWidth : display->width;
            break;
        case 4:
            value = bgpic ? bgpic->displayHeight : display->height;
            break;
        case 5:
            value = DisplayStyleFlags(display);
            break;
        case 6:
            value = display->scaledWidth;
            break;
        case 7:
            value = display->scaledHeight;
            break;
        case 8:
            value = display->smoothScaling;
            break;
        case 9:
            // A handler of -1 means none is set, so this yields 1 only when a drop handler exists.
            value = display->handlers[DISPHANDLER_ONDROPFILE].handler != -1;
            break;
        case 10:
            // Its value is a flag, not an address, so it must skip the store below.
            handled++;
            continue;
        case 11:
            // This result is a double and is written here, since the shared store below writes
            // only 32 bits. With the factor switched off it reports 1.0.
            if (t->value)
                *reinterpret_cast<double *>(t->value) = display->scaleFactorOn ? display->scaleFactor : 1.0;
            handled++;
            continue;
        default:
            handled--;
            continue;
        }
        // A null address skips the write, yet the tag still counts as handled.
        if (out) *out = value;
        handled++;
    }
    return handled;
}
