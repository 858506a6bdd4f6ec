// Commands of the graphics library built here (attributes, snapshots, picture probing).
#pragma once

struct VmState;

int GetAttributeCommand(VmState *state);
int SaveSnapshotCommand(VmState *state);
int IsPictureCommand(VmState *state);
