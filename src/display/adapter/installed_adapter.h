// The installed display adapter: which plug-in, if any, stands in for the window system.
// Installing or removing it chooses the row of display operations (display_backend.h) and
// the rows of bitmap operations (adapter_bitmaps.h).
#pragma once

#include "common/error_code.h"
#include "common/error_codes.h"
#include "plugins/vxplugin.h"

#include <cstdint>

// The installed display adapter, or none.
PluginInfo *DisplayAdapter();
// 1 while a display adapter is installed.
int HaveDisplayAdapter();
// The installed adapter's flags (DISPADAPTER_), 0 without one.
uint32_t DisplayAdapterFlags();
// Installs info (none removes the adapter) and chooses the rows of display and bitmap
// operations by its flags.
void SetInstalledDisplayAdapter(PluginInfo *info);

// 0; 1566 for an applet older than 6.0, 1055 without the display-adapter capability, 1518
// outside the time adapters may be installed or over a fixed adapter. Tags {tag, value}
// ended by 0: 1 pixel format (default 10), 2 and 3 the adapter's two tag words.
ErrorCode InstallDisplayAdapter(PluginInfo *info, uint32_t flags, const vxTagItem *tags);
// With an adapter: one turn of its event loop, and 1; else 0.
int ForceAdapterEventLoop();
// Whether a call into the adapter would reach it: a foreign plug-in is never called.
inline bool AdapterCallable(const PluginInfo *info)
{
    return info && info->callingKind != PLUGIN_CALL_FOREIGN;
}
