// The Os layer's audio output device.
#pragma once

// One output device, float32 stereo, opened on first use. Its callback runs on the system's
// render thread and must fill frames x 2 floats, left then right, without blocking.

using OsAudioRender = void (*)(float *out, int frames);
// Opens and starts the default device once (later calls restart it): 0 or 1267. *rate gets
// the device's rate.
int OsInitAudio(OsAudioRender render, int *rate);
// While held (main thread), the callback does not run; also on a paused or lost device.
void OsLockAudio();
void OsUnlockAudio();
// Pauses the device; OsResumeAudio starts it again.
void OsPauseAudio();
void OsResumeAudio();
// Closes the device.
void OsFreeAudio();
// The work the pump's OsServiceAudio does: none until the audio engine opens.
void OsSetAudioService(void (*service)());
// Any thread (the render side too): a sound ended. Wakes the main thread, and the next pump
// does the audio service even when it would otherwise skip its turn.
void OsRequestAudioService();
