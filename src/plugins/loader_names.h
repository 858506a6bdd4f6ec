// The rules by which a "loader" or "adapter" string names loaders, apart from the rest of the
// plug-in manager so that engines (image files, the file layer) can apply them without the VM.
#pragma once

#include "common/text_encoding.h"

#include <cstdint>

struct PluginInfo;

// Whether a loader string admits every loader: absent, empty or "default".
inline bool SelectsEverything(const char *loaders)
{
    return !loaders || !*loaders || CompareNoCase(loaders, "default") == 0;
}
// Loader strings: "|"-separated module names, "inbuilt", "native" and "plugin"; absent,
// empty and "default" admit every loader.
int MatchLoaderName(const char *loaders, const char *name, int isPlugin);
// Whether a string that does not admit everything names the module (the test of loaders that
// are listed only on request).
int IsLoaderRequested(const char *loaders, const char *name);
// The native pseudo-loader of GetLoaderName: the value 1.
inline const PluginInfo *NativeLoader()
{
    return reinterpret_cast<const PluginInfo *>(uintptr_t{1});
}
// "inbuilt" for null, "native" for NativeLoader(), else the module name.
const char *GetLoaderName(const PluginInfo *loader);
