// The script commands of the display library (and the double-buffer commands that the brush
// library registers). Each takes the VM and returns its result count or an error code.
#pragma once

#include "vm/vm.h"

// Displays (CreateDisplay and the library).
int CreateDisplayCommand(VmState *state);
int FreeDisplayCommand(VmState *state);
int GetPubScreensCommand(VmState *state);
int ShowScreenCommand(VmState *state);
int HideScreenCommand(VmState *state);
int SetScreenTitleCommand(VmState *state);
int GetFrontScreenCommand(VmState *state);
int SetSubtitleCommand(VmState *state);

// Opening and closing.
int OpenDisplayCommand(VmState *state);
int CloseDisplayCommand(VmState *state);
int ChangeDisplayModeCommand(VmState *state);

// Live display commands.
int SetTitleCommand(VmState *state);
int HideDisplayCommand(VmState *state);
int ShowDisplayCommand(VmState *state);
int SetDisplayAttributesCommand(VmState *state);
int SelectDisplayCommand(VmState *state);
int ActivateDisplayCommand(VmState *state);

// Size, position, monitors and modes.
int ChangeDisplaySizeCommand(VmState *state);
int MoveDisplayCommand(VmState *state);
int GetDisplayModesCommand(VmState *state);
int GetMonitorsCommand(VmState *state);

// Menus.
int CreateMenuCommand(VmState *state);
int FreeMenuCommand(VmState *state);
int SelectMenuItemCommand(VmState *state);
int DeselectMenuItemCommand(VmState *state);
int IsMenuItemSelectedCommand(VmState *state);
int DisableMenuItemCommand(VmState *state);
int EnableMenuItemCommand(VmState *state);
int IsMenuItemDisabledCommand(VmState *state);

// Double buffering (registered with the brush commands).
int BeginDoubleBufferCommand(VmState *state);
int EndDoubleBufferCommand(VmState *state);
int FlipCommand(VmState *state);
int GrabDesktopCommand(VmState *state);
