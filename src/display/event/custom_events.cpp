// Event kinds that plug-ins register, delivered to script handlers under their own names, the
// release of queued events' data, and the slot walk of InstallEventHandler over display,
// object and custom handlers.
#include "display/event/event_handlers.h"

#include "common/memory.h"
#include "common/text_encoding.h"

#include <cstring>

namespace
{

// Whether a display or object handler already bears the name.
bool IsBuiltInHandlerName(const char *name)
{
    // Both name tables are searched without regard to case, so a plug-in cannot register a
    // built-in name in other letter case.
    for (const char *builtIn : DisplayHandlerNames)
        if (CompareNoCase(name, builtIn) == 0) return true;
    for (const char *builtIn : ObjectHandlerNames)
        if (CompareNoCase(name, builtIn) == 0) return true;
    return false;
}

CustomEventType *FindCustomEvent(const char *name)
{
    if (!name) return nullptr;
    for (CustomEventType *custom = Events.customEvents; custom; custom = custom->next)
        if (CompareNoCase(custom->name, name) == 0) return custom;
    return nullptr;
}

} // namespace

// Returns the new kind number, or 0 when the name is empty or taken, the callback kind is neither
// 0 nor 1, or memory runs out.
int RegisterCustomEvent(const char *name, int callbackKind, void *const *callbacks, int foreign)
{
    if (!name || !*name || (callbackKind != 0 && callbackKind != 1)) return 0;
    if (IsBuiltInHandlerName(name) || FindCustomEvent(name)) return 0;
    size_t length = std::strlen(name) + 1;
    // The record and its name in one block.
    auto *custom = static_cast<CustomEventType *>(MemAlloc(sizeof(CustomEventType) + length, 1));
    if (!custom) return 0;
    // The name lies directly behind the record, so it lives and dies with it and must not be freed
    // by itself.
    custom->name = reinterpret_cast<char *>(custom + 1);
    std::memcpy(custom->name, name, length);
    custom->callbackKind = callbackKind;
    // A handler of -1 means none is installed.
    custom->slot = DisplayHandler{-1, -1};
    custom->foreign = foreign ? 1 : 0;
    if (callbacks) {
        // The callbacks array must hold one entry for callback kind 0 and three for kind 1.
        if (callbackKind == 0) {
            custom->fill = callbacks[0];
        } else {
            custom->push = callbacks[0];
            custom->finish = callbacks[1];
            custom->free = callbacks[2];
        }
    }
    // The new record goes to the tail with a number one above the last, which keeps the list
    // ascending and leaves the slot indices of earlier events as they were. With kinds first and
    // first + 2 listed, the next is first + 3; the gap is not filled.
    CustomEventType **link = &Events.customEvents;
    int kind = EVENT_CUSTOM_FIRST;
    while (*link) {
        kind = (*link)->kind + 1;
        link = &(*link)->next;
    }
    custom->kind = kind;
    *link = custom;
    return kind;
}

CustomEventType *FindCustomEventOfKind(int kind)
{
    for (CustomEventType *custom = Events.customEvents; custom; custom = custom->next)
        if (custom->kind == kind) return custom;
    return nullptr;
}

// Walking the links rather than the records lets the head be removed like any other. The record
// itself is not freed.
int UnlinkCustomEvent(CustomEventType *custom)
{
    for (CustomEventType **link = &Events.customEvents; *link; link = &(*link)->next) {
        if (*link != custom) continue;
        *link = custom->next;
        custom->next = nullptr;
        return 1;
    }
    return 0;
}

void FreeEventData(VmState *, int kind, void *data)
{
    if (!data) return;
    // Data of built-in kinds is a plain memory block.
    if (kind < EVENT_CUSTOM_FIRST) {
        MemFree(data);
        return;
    }
    for (CustomEventType *c = Events.customEvents; c; c = c->next) {
        if (c->kind != kind) continue;
        // Custom data is released only through the plug-in's own free callback, and only for
        // callback kind 1 that is not marked foreign. In other cases it is left untouched here.
        if (c->callbackKind == 1 && c->free && !c->foreign)
            reinterpret_cast<void (*)(int, void *)>(c->free)(kind, data);
        return;
    }
}

DisplayHandler *FindCustomEventHandler(const char *name)
{
    CustomEventType *custom = FindCustomEvent(name);
    return custom ? &custom->slot : nullptr;
}

// The tag list may be null and ends at a zero tag. The value of tag 1 is the address of a 32-bit
// integer, which receives the handler's user data, or -1 if the name is unknown.
int GetCustomEventHandler(const char *name, void *tags)
{
    DisplayHandler *slot = FindCustomEventHandler(name);
    for (auto *tag = static_cast<const vxTagItem *>(tags); tag && tag->tag; tag++)
        if (tag->tag == 1 && tag->value)
            *reinterpret_cast<int32_t *>(tag->value) = slot ? slot->userData : -1;
    return slot ? slot->handler : -1;
}

int CountHandlerSlots()
{
    int count = int{DISPLAY_HANDLER_SLOTS} + int{OBJECT_HANDLER_SLOTS};
    for (CustomEventType *custom = Events.customEvents; custom; custom = custom->next)
        count++;
    return count;
}

// The index runs through display slots, then object slots, then custom events in list order.
// CountHandlerSlots and HandlerSlotOfName use the same numbering, so the three must change
// together.
DisplayHandler *HandlerSlotAt(DisplayObject *display, int index)
{
    if (index < 0) return nullptr;
    // Display slots belong to one display, so without a display they have no address, while the
    // object and custom slots are global.
    if (index < DISPLAY_HANDLER_SLOTS) return display ? &display->handlers[index] : nullptr;
    index -= DISPLAY_HANDLER_SLOTS;
    if (index < OBJECT_HANDLER_SLOTS) return &Events.objectHandlers[index];
    index -= OBJECT_HANDLER_SLOTS;
    // What is left of the index counts down along the list: 1 passes the first custom event and
    // returns the second.
    for (CustomEventType *custom = Events.customEvents; custom; custom = custom->next)
        if (index-- == 0) return &custom->slot;
    return nullptr;
}

// The name tables must list their names in slot order, since the position in the table is the
// index returned.
int HandlerSlotOfName(const char *name)
{
    int index = 0;
    for (const char *slot : DisplayHandlerNames) {
        if (CompareNoCase(name, slot) == 0) return index;
        index++;
    }
    for (const char *slot : ObjectHandlerNames) {
        if (CompareNoCase(name, slot) == 0) return index;
        index++;
    }
    for (CustomEventType *custom = Events.customEvents; custom; custom = custom->next) {
        if (CompareNoCase(name, custom->name) == 0) return index;
        index++;
    }
    return -1;
}
