// Least stand-ins for what other parts of the event library provide, until they land: the
// dispatcher's message call and event data release, the label-based handlers' clean-up and
// the commands of the wait loop, input, buttons, handlers and ports.
#include "display/event/event_commands.h"
#include "display/event/events.h"

#include "platform/os.h"
#include "vm/api.h"
#include "vm/auxlib.h"

// Stands for the message-table call: the handler runs without its table, nothing is kept.
ErrorCode CallEventCallback(VmState *state, EventMessage *message, int, int)
{
    if (message->handler < 0) return 0;
    int top = lua_gettop(state);
    VmRawGetIndex(state, VM_REGISTRYINDEX, message->handler);
    ErrorCode error = lua_pcall(state, 0, 0, 0);
    lua_settop(state, top);
    return error;
}

// Stands for the release of queued event data: a block of the queue's own kinds.
void FreeEventData(VmState *, int kind, void *data)
{
    if (kind < EVENT_CUSTOM_FIRST) MemFree(data);
}

// Stands for the clean-up of the label-based handlers: none are made yet.
void FreeLegacyHandlers(VmState *) {}

// Each stands for a command of the event library that is not built yet: it does nothing.
#define VX_PENDING_COMMAND(name)                                                                             \
    int name##Command(VmState *)                                                                             \
    {                                                                                                        \
        return 0;                                                                                            \
    }

VX_PENDING_COMMAND(CheckEvent)
VX_PENDING_COMMAND(WaitEvent)
VX_PENDING_COMMAND(CheckEvents)
VX_PENDING_COMMAND(MouseX)
VX_PENDING_COMMAND(MouseY)
VX_PENDING_COMMAND(IsLeftMouse)
VX_PENDING_COMMAND(IsRightMouse)
VX_PENDING_COMMAND(IsMidMouse)
VX_PENDING_COMMAND(WaitLeftMouse)
VX_PENDING_COMMAND(WaitRightMouse)
VX_PENDING_COMMAND(WaitMidMouse)
VX_PENDING_COMMAND(WhileMouseDown)
VX_PENDING_COMMAND(WhileRightMouseDown)
VX_PENDING_COMMAND(IsKeyDown)
VX_PENDING_COMMAND(WaitKeyDown)
VX_PENDING_COMMAND(WhileKeyDown)
VX_PENDING_COMMAND(GetEventCode)
VX_PENDING_COMMAND(SetEventTimeout)
VX_PENDING_COMMAND(FreeEventCache)
VX_PENDING_COMMAND(ResetKeyStates)
VX_PENDING_COMMAND(LeftMouseQuit)
VX_PENDING_COMMAND(EscapeQuit)
VX_PENDING_COMMAND(CtrlCQuit)
VX_PENDING_COMMAND(JoyDir)
VX_PENDING_COMMAND(JoyFire)
VX_PENDING_COMMAND(CountJoysticks)
VX_PENDING_COMMAND(MakeButton)
VX_PENDING_COMMAND(DeleteButton)
VX_PENDING_COMMAND(EnableButton)
VX_PENDING_COMMAND(DisableButton)
VX_PENDING_COMMAND(DumpButtons)
VX_PENDING_COMMAND(CreateButton)
VX_PENDING_COMMAND(ModifyButton)
VX_PENDING_COMMAND(RemoveButton)
VX_PENDING_COMMAND(CreateKeyDown)
VX_PENDING_COMMAND(ModifyKeyDown)
VX_PENDING_COMMAND(RemoveKeyDown)
VX_PENDING_COMMAND(EnableEvent)
VX_PENDING_COMMAND(DisableEvent)
VX_PENDING_COMMAND(ClearEvents)
VX_PENDING_COMMAND(WhileMouseOn)
VX_PENDING_COMMAND(BreakWhileMouseOn)
VX_PENDING_COMMAND(InstallEventHandler)
VX_PENDING_COMMAND(BreakEventHandler)
VX_PENDING_COMMAND(CreatePort)
VX_PENDING_COMMAND(SendMessage)
VX_PENDING_COMMAND(ShowKeyboard)
VX_PENDING_COMMAND(HideKeyboard)
