// The media subsystem as the rest of the runtime calls it: the asynchronous event list and
// the shutdown work of sound, anims and video. Until it is built its stand-ins sit in
// pending.cpp.
#pragma once

#include "kernel/registry/object_id.h"
#include "vm/vm.h"

// The asynchronous event list of the media code (kinds 5-8, 10 RunFinished,
// 11 DirectoryChanged).
void PushAsyncEvent(int kind, ObjectId id, int period, int count, int extra, int wake);
int PopAsyncEvent(int *kind, ObjectId *id, int *time, int *count);
void FreeAsyncEventList();

void StopAudioAtShutdown(VmState *state);
void VideoCleanup(VmState *state);
void AnimCleanup(VmState *state);
void SoundCleanup(VmState *state);

struct DisplayObject;
// 1 when a playing, paused or waiting video draws into the display (layer videos not
// counted unless countLayers).
int IsVideoOnBitmap(DisplayObject *display, int notLayers, int countLayers);
