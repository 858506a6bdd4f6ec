// The sub-tables of the plug-in service table, each defined in the file of its services;
// services.cpp assembles the header. Sub-tables whose services belong to subsystems that are
// not built yet point at the entries of pending.cpp.
#pragma once

#include "plugins/plugins.h"

extern const vxRuntimeLibrary PluginRuntimeLibrary;       // 0
extern const vxSystemServices PluginSystemServices;       // 1
extern const vxFileServices PluginFileServices;           // 2
extern const vxGraphicsServices PluginGraphicsServices;   // 3
extern const vxSoundServices PluginSoundServices;         // 4
extern const vxRequesterServices PluginRequesterServices; // 5
extern const vxFontServices PluginFontServices;           // 6
extern const vxFreeTypeServices PluginFreeTypeServices;   // 7
extern const vxVmServices PluginVmServices;               // 8
extern const vxFontData PluginFontData;                   // 9
extern const vxZlibServices PluginZlibServices;           // 10
extern const vxJpegServices PluginJpegServices;           // 11
extern const vxPluginListServices PluginListServices;     // 12
extern const vxCodecServices PluginCodecServices;         // 13
extern const vxUnicodeServices PluginUnicodeServices;     // 14
extern const vxLocaleServices PluginLocaleServices;       // 15

int AddPluginFileType(PluginInfo *info, uint32_t type, const char *name, const char *mimeType,
                      const char *extensions, int32_t formatId, uint32_t flags);
