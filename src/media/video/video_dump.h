// Dumping a stopped video of the own engine: frames onto a display and into numbered image
// files, sound into one RIFF WAVE file.
#pragma once

#include "common/error_code.h"

struct DisplayObject;
struct VideoHandle;
struct VmState;

// Runs the video from its decoder's position to the end (or an event that ends the wait):
// each frame drawn at x, y on the display (none: not drawn) and, with a prefix, written to
// "<prefix><n>.<extension>" in the image format (n from 0), the sound to "<prefix>.wav".
// A video without sound gives an empty mono WAVE file. Writer errors end the dump with
// their code; the WAVE file's sizes are patched whichever way it ends.
ErrorCode DumpVideoFrames(VmState *vm, VideoHandle *handle, DisplayObject *display, int x, int y,
                          const char *prefix, int format, const char *extension);
