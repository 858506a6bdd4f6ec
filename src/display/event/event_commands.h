// The commands of the event library, in groups; EventCommands lists them in the library's
// order.
#pragma once

#include "vm/auxlib.h"

struct DisplayHandler;
struct vxBGPicButton;

// Releases the slot's function and user-data references; the slot is empty afterwards.
void ReleaseHandlerSlot(VmState *state, DisplayHandler *slot);
// Releases a button's handler and user-data references (the button itself stays).
void ReleaseButtonReferences(VmState *state, vxBGPicButton *button);

// The wait loop.
int CheckEventCommand(VmState *state);
int WaitEventCommand(VmState *state);
int CheckEventsCommand(VmState *state);

// Input queries and waits.
int MouseXCommand(VmState *state);
int MouseYCommand(VmState *state);
int IsLeftMouseCommand(VmState *state);
int IsRightMouseCommand(VmState *state);
int IsMidMouseCommand(VmState *state);
int WaitLeftMouseCommand(VmState *state);
int WaitRightMouseCommand(VmState *state);
int WaitMidMouseCommand(VmState *state);
int WhileMouseDownCommand(VmState *state);
int WhileRightMouseDownCommand(VmState *state);
int IsKeyDownCommand(VmState *state);
int WaitKeyDownCommand(VmState *state);
int WhileKeyDownCommand(VmState *state);
int GetEventCodeCommand(VmState *state);
int SetEventTimeoutCommand(VmState *state);
int FreeEventCacheCommand(VmState *state);
int ResetKeyStatesCommand(VmState *state);
int LeftMouseQuitCommand(VmState *state);
int EscapeQuitCommand(VmState *state);
int CtrlCQuitCommand(VmState *state);
int JoyDirCommand(VmState *state);
int JoyFireCommand(VmState *state);
int CountJoysticksCommand(VmState *state);

// Buttons.
int MakeButtonCommand(VmState *state);
int DeleteButtonCommand(VmState *state);
int EnableButtonCommand(VmState *state);
int DisableButtonCommand(VmState *state);
int DumpButtonsCommand(VmState *state);

// Label-based handlers.
int CreateButtonCommand(VmState *state);
int ModifyButtonCommand(VmState *state);
int RemoveButtonCommand(VmState *state);
int CreateKeyDownCommand(VmState *state);
int ModifyKeyDownCommand(VmState *state);
int RemoveKeyDownCommand(VmState *state);
int EnableEventCommand(VmState *state);
int DisableEventCommand(VmState *state);
int ClearEventsCommand(VmState *state);
int WhileMouseOnCommand(VmState *state);
int BreakWhileMouseOnCommand(VmState *state);

// Handlers, intervals, timeouts, ports.
int InstallEventHandlerCommand(VmState *state);
int SetIntervalCommand(VmState *state);
int SetTimeoutCommand(VmState *state);
int ClearIntervalCommand(VmState *state);
int ClearTimeoutCommand(VmState *state);
int ChangeIntervalCommand(VmState *state);
int BreakEventHandlerCommand(VmState *state);
int CreatePortCommand(VmState *state);
int SendMessageCommand(VmState *state);
int ShowKeyboardCommand(VmState *state);
int HideKeyboardCommand(VmState *state);

// The 53 commands, ended by a null name.
extern const CommandTableEntry EventCommands[];
