// The plug-in service table's requester sub-table: the message, file and path requesters
// for plug-ins, answered into the plug-in's own buffers, and the requester adapter's
// installation.
#include "common/bounded_strings.h"
#include "common/memory.h"
#include "display/display.h"
#include "kernel/process/process.h"
#include "platform/requesters.h"
#include "plugins/display_adapter.h"
#include "plugins/service_guard.h"
#include "plugins/services.h"

#include <cstring>

namespace
{

template <auto F, typename Policy = service_guard::Zero> vxFunction Slot()
{
    return GuardedSlot<F, Policy>();
}

// Copies the text into the plug-in's buffer only when all of it fits: a cut path would
// name another file.
int CopyWhole(char *buffer, size_t size, const char *text)
{
    if (!buffer || !size) return 0;
    if (StrCopy(buffer, size, text)) return 1;
    buffer[0] = 0;
    return 0;
}

int PluginSystemRequestTags(const char *title, const char *body, const char *buttons)
{
    int choice = 0;
    ShowSystemRequester(Player.mainVm, nullptr, title ? title : "", body ? body : "", buttons,
                        REQICON_INFORMATION, 1, &choice);
    return choice;
}

int PluginFileRequestTags(const char *title, char *buffer, size_t size)
{
    FileRequestResult result{};
    ErrorCode error = ShowFileRequester(Player.mainVm, nullptr, title ? title : "", "#?", REQ_NORMAL, nullptr,
                                        nullptr, 0, 1, &result);
    int chosen = 0;
    if (!error && result.chosen && CopyWhole(buffer, size, result.directory ? result.directory : "")) {
        chosen = AddPathPart(buffer, result.files ? result.files : "", size);
        if (!chosen) buffer[0] = 0;
    }
    MemFree(result.directory);
    MemFree(result.files);
    return chosen;
}

int PluginPathRequestTags(const char *title, char *buffer, size_t size)
{
    char *path = nullptr;
    ErrorCode error =
        ShowPathRequester(Player.mainVm, nullptr, title ? title : "", REQ_NORMAL, nullptr, 1, &path);
    const int chosen = !error && path && CopyWhole(buffer, size, path);
    MemFree(path);
    return chosen;
}

} // namespace

const vxRequesterServices PluginRequesterServices = {
    Slot<PluginSystemRequestTags, service_guard::Stopped<>>(),
    Slot<PluginFileRequestTags, service_guard::Stopped<>>(),
    Slot<PluginPathRequestTags, service_guard::Stopped<>>(),
    Slot<InstallRequesterAdapter, service_guard::Code>(),
};
