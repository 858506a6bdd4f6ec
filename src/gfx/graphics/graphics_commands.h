// The commands of the graphics library, in groups; GraphicsCommands lists them in the
// library's order.
#pragma once

#include "vm/auxlib.h"

// Colours.
int RedCommand(VmState *state);
int GreenCommand(VmState *state);
int BlueCommand(VmState *state);
int RGBCommand(VmState *state);
int ARGBCommand(VmState *state);
int MixRGBCommand(VmState *state);
int GetRandomColorCommand(VmState *state);
int GetRealColorCommand(VmState *state);
int GetPenCommand(VmState *state);

// Frame pacing.
int VWaitCommand(VmState *state);
int SetFPSLimitCommand(VmState *state);
int GetFPSLimitCommand(VmState *state);

// Images, attributes and snapshots.
int IsPictureCommand(VmState *state);
int GetAttributeCommand(VmState *state);
int SaveSnapshotCommand(VmState *state);
int DumpVideoTimeCommand(VmState *state);
int SetDrawTagsDefaultCommand(VmState *state);

// The mouse pointer.
int MovePointerCommand(VmState *state);
int ShowPointerCommand(VmState *state);
int HidePointerCommand(VmState *state);

// Refresh brackets and geometry.
int BeginRefreshCommand(VmState *state);
int EndRefreshCommand(VmState *state);
int IntersectionCommand(VmState *state);

// Clip regions.
int CreateClipRegionCommand(VmState *state);
int SetClipRegionCommand(VmState *state);
int FreeClipRegionCommand(VmState *state);

// Pointer images.
int CreatePointerCommand(VmState *state);
int SetPointerCommand(VmState *state);
int FreePointerCommand(VmState *state);

// Asynchronous draws.
int AsyncDrawFrameCommand(VmState *state);
int CancelAsyncDrawCommand(VmState *state);
int FinishAsyncDrawCommand(VmState *state);

// The 32 commands, ended by a null name.
extern const CommandTableEntry GraphicsCommands[];
