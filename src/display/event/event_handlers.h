// What the handler commands, the message-port commands and the plug-in event services share
// inside the event library: the pieces that need neither the VM nor the player's state.
#pragma once

#include "display/event/events.h"

#include <cstddef>

// Longest name CreatePort accepts.
constexpr size_t PORT_NAME_MAX = 127;

// The text SendMessage hands to a port: the command, then each argument as a space and the
// argument between double quotes. 0 with *out (MemAlloc'd); 1055 for an empty command, a
// command with a space or an argument with a double quote; 1000 without memory.
ErrorCode BuildPortMessage(const char *command, const char *const *arguments, int count, char **out);

// Handler slots in the order InstallEventHandler walks them: the current display's (none
// without a display), the object slots, then one per custom registration.
int CountHandlerSlots();
DisplayHandler *HandlerSlotAt(DisplayObject *display, int index);
// The slot index of a handler-table key (compared ignoring case), or -1.
int HandlerSlotOfName(const char *name);

// Takes the registration out of the list of custom events; 0 when it was not in it.
int UnlinkCustomEvent(CustomEventType *custom);

// PostInputEvent once the player is known to be running.
ErrorCode PostInputEventCore(VmState *state, int type, const vxInputEvent *record);
// The data a post of that type hands over, released when the post does not happen.
void ReleaseInputEventData(VmState *state, int type, const vxInputEvent *record);
