// The audio adapter: a plug-in that takes the whole audio output over, installed by its
// SetAudioAdapter call while the required plug-ins start.
#pragma once

#include "common/error_code.h"
#include "plugins/display_adapter.h"
#include "plugins/vxplugin.h"

#include <cstdint>

// The installed audio adapter is InstalledAudioAdapter: the plug-in layer holds it, so that
// unloading the plug-ins forgets it with the plug-in that installed it.

// The sound service SetAudioAdapter: 0; 1566 for an applet older than 6.0, 1055 without the
// audio-adapter capability, 1518 outside the start-up phase, over a fixed adapter or with a
// channel count of 0 (which uninstalls it). With flags bit 1 on the installed adapter only
// the buffer size tag (1) is taken. Tags: 1 buffer size, 2 channel count.
ErrorCode SetAudioAdapter(PluginInfo *info, uint32_t flags, const vxTagItem *tags);
