// The media subsystem as the rest of the runtime calls it: the asynchronous event list and
// the shutdown work of sound, anims and video.
#pragma once

#include "common/error_code.h"
#include "kernel/registry/object_id.h"

struct OsProgramRun;
struct VmState;

// The asynchronous event list, the hand-over from worker and render threads to the main
// thread: kinds 5 OnSampleEnd, 6 OnSampleLoop, 7 OnMusicEnd, 8 OnVideoEnd, 10 RunFinished,
// 11 DirectoryChanged. Any thread may push. The time is (count - 1) x period, plus extra for
// kind 5; wake posts the platform's wake-up event. A failed allocation loses the event.
void PushAsyncEvent(int kind, ObjectId id, int period, int count, int extra, int wake);
// The oldest event: 1 when one was taken, 0 when the list was empty.
int PopAsyncEvent(int *kind, ObjectId *id, int *time, int *count);
void FreeAsyncEventList();
// An asynchronous program run that ended: its RunFinished event (OsProgramUpcalls.runFinished).
void QueueRunFinished(OsProgramRun *run);
// "onsampleloop", "onsampleend", "onmusicend" or "onvideoend" (exact): whether the render
// side raises that event. Other names change nothing and read 0.
void SetSoundEventFlag(const char *name, int value);
int GetSoundEventFlag(const char *name);
// The first playing music stream whose buffer runs low: 1 with its id, the first sample to
// fill and the count, else 0.
int FindMusicToRefill(ObjectId *id, int *samples, int *count);

void StopAudioAtShutdown(VmState *state);
void VideoCleanup(VmState *state);
void AnimCleanup(VmState *state);
void SoundCleanup(VmState *state);

struct DisplayObject;
// The display's videos stop drawing while its window is gone, and draw again.
void SuspendDisplayVideos(DisplayObject *display);
void ResumeDisplayVideos(DisplayObject *display);
// The end of a full redraw of the display: each of its paused or ended videos (not layers)
// draws the frame it last showed again, at once.
void RedrawDisplayVideos(DisplayObject *display);
// Turns anims loaded before the first display into bitmaps.
ErrorCode ConvertPreloadedAnims();
