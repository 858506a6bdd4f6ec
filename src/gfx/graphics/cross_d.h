// The commands of clip regions, pointer images and asynchronous draws, and what this part
// of the graphics library needs from the library's set-up.
#pragma once

using ErrorCode = int;

struct VmState;

int CreateClipRegionCommand(VmState *state);
int SetClipRegionCommand(VmState *state);
int FreeClipRegionCommand(VmState *state);
int CreatePointerCommand(VmState *state);
int SetPointerCommand(VmState *state);
int FreePointerCommand(VmState *state);
int ShowPointerCommand(VmState *state);
int HidePointerCommand(VmState *state);
int AsyncDrawFrameCommand(VmState *state);
int FinishAsyncDrawCommand(VmState *state);
int CancelAsyncDrawCommand(VmState *state);

// For the library's set-up and shutdown: the three object lists.
ErrorCode RegisterClipPointerAsyncLists();
void FreeClipPointerAsyncObjects(VmState *state);

// Owned by helper B (the position resolver); a stand-in sits in pending_d_commands.cpp.
int ResolvePositionX(int value, int objectWidth, int areaWidth, double anchor);
int ResolvePositionY(int value, int objectHeight, int areaHeight, double anchor);
