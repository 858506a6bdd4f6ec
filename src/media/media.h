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
// The first playing music stream whose buffer runs low: 1 with its id, the first sample to
// fill and the count, else 0.
int FindMusicToRefill(ObjectId *id, int *samples, int *count);

void StopAudioAtShutdown(VmState *state);
void VideoCleanup(VmState *state);
void AnimCleanup(VmState *state);
void SoundCleanup(VmState *state);

struct DisplayObject;
// 1 when a playing, paused or waiting video draws into the display (or, with countLayers,
// a video layer lies on it).
int IsVideoOnBitmap(DisplayObject *display, int notLayers, int countLayers);
// The display's videos stop drawing while its window is gone, and draw again.
void SuspendDisplayVideos(DisplayObject *display);
void ResumeDisplayVideos(DisplayObject *display);
// Turns anims loaded before the first display into bitmaps.
ErrorCode ConvertPreloadedAnims();
