// The plug-in services in the form in which the player's start-up and shutdown call them:
// the player's own state (the folder of linked plug-ins, SKIPPLUGINS) is read here and
// handed to the plug-in manager.
#include "plugins/plugins.h"

#include "kernel/process/player_records.h"
#include "kernel/process/process.h"
#include "kernel/process/settings.h"
#include "platform/system.h"

#include <cstring>
#include <string>

namespace
{

// SKIPPLUGINS as the player keeps it ("a\0b\0\0") back in its "|" form.
std::string SkipListText()
{
    std::string text;
    for (const char *name = PlayerConfig.skipPlugins; name && *name; name += std::strlen(name) + 1) {
        if (!text.empty()) text += '|';
        text += name;
    }
    return text;
}

} // namespace

// Set while the plug-ins that the applet requires are initialised.
int RequiringPlugins = 0;

ErrorCode ScanPlayerPluginFolders(VmState *, int countOnly, int *count)
{
    char playerPath[1024];
    OsGetExecutablePath(playerPath, sizeof playerPath, 0);
    std::string skip = SkipListText();
    int counter = 0;
    ErrorCode code =
        ScanAppPluginFolders(playerPath, Player.tempPluginFolder, skip.empty() ? nullptr : skip.c_str(),
                             countOnly ? &counter : nullptr);
    if (count) *count = counter;
    return code;
}

ErrorCode RegisterLoadedPluginFeatures(VmState *state)
{
    for (PluginListEntry *entry = FirstPluginEntry(); entry; entry = entry->next) {
        ErrorCode code = RegisterPluginFeatures(state, entry);
        if (code != 0) return code;
    }
    return 0;
}

ErrorCode RequirePluginByName(VmState *state, const char *name, int version, int revision, int options,
                              RequireTag *arguments, int *flags)
{
    uint32_t result = 0;
    ErrorCode code = LoadPluginByName(state, name, version, revision, options & 1, (options >> 1) & 1,
                                      arguments, flags ? &result : nullptr);
    if (flags) *flags = static_cast<int>(result);
    return code;
}

void CallPluginShutdownFunctions(VmState *state)
{
    FreePluginLibraries(state);
}

void SetRequiringPlugins(int on)
{
    RequiringPlugins = on;
}
