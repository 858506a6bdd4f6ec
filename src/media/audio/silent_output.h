// An output that plays to nowhere: its own thread pulls the mixer at a device's pace, so
// that channels, their ends and loops, streams and modules run on time without a device.
#pragma once

#include "media/audio/audio_mixer.h"

// 48000 Hz; open fails with 1287 when its thread cannot start.
extern const AudioOutputOps SilentAudioOutput;
