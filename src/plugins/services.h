// The sub-tables of the plug-in service table, each defined in the file of its services;
// services.cpp assembles the header.
#pragma once

#include "plugins/plugins.h"

// The table handed to every plug-in (the loader reads it through PluginLoaderUpcalls).
extern const PluginServiceTable PluginServices;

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

// The value of the first such tag of a plug-in's tag list, or the fallback.
inline intptr_t PluginTagValue(const vxTagItem *tags, uintptr_t tag, intptr_t fallback)
{
    for (const vxTagItem *t = tags; t && t->tag; ++t)
        if (t->tag == tag) return static_cast<intptr_t>(t->value);
    return fallback;
}
