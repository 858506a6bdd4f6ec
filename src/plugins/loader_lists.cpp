// The per-capability loader lists, the loader flags, and the listed plug-ins that a "loader"
// or "adapter" string requests or admits (the string's own rules are in loader_names.cpp).
// File and directory adapters are also entered in the file layer's own lists, whose records
// are kept in step with the plug-in's words here.
#include "plugins/internal.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "common/text_encoding.h"
#include "kernel/registry/registries.h"
#include "kernel/vfs/vfs.h"

#include <cstring>
#include <string>

namespace
{

// Keeps one linked list of plug-ins per loader capability and decides which listed plug-ins a
// loader string admits. A capability bit is first turned into an index into the shared
// PluginLoaderLists; one without a list gives -1, which callers test before indexing. File and
// directory adapters also have a VfsAdapter record on their plug-in handle, which is refreshed
// from PluginInfo before it goes to the file layer. Changes to flags or the disabled state
// therefore go through the setters here, which refresh that record. Names in a loader string can
// add plug-ins on request, and selection later checks flags and names.
int ListIndex(uint32_t capability)
{
    switch (capability) {
    case PLUGINCAPS_IMAGE:
        return LOADERS_IMAGE;
    case PLUGINCAPS_ANIM:
        return LOADERS_ANIM;
    case PLUGINCAPS_SOUND:
        return LOADERS_SOUND;
    case PLUGINCAPS_VIDEO:
        return LOADERS_VIDEO;
    case PLUGINCAPS_FILEADAPTER:
        return LOADERS_FILEADAPTER;
    case PLUGINCAPS_DIRADAPTER:
        return LOADERS_DIRADAPTER;
    case PLUGINCAPS_NETWORKADAPTER:
        return LOADERS_NETADAPTER;
    default:
        return -1;
    }
}

// The loader-flags word of a listed capability, or null.
uint32_t *LoaderFlagsWord(PluginInfo *info, uint32_t capability)
{
    switch (capability) {
    case PLUGINCAPS_FILEADAPTER:
        return &info->fileAdapterFlags;
    case PLUGINCAPS_DIRADAPTER:
        return &info->dirAdapterFlags;
    case PLUGINCAPS_IMAGE:
        return &info->imageLoaderFlags;
    case PLUGINCAPS_ANIM:
        return &info->animLoaderFlags;
    case PLUGINCAPS_SOUND:
        return &info->soundLoaderFlags;
    case PLUGINCAPS_VIDEO:
        return &info->videoLoaderFlags;
    case PLUGINCAPS_NETWORKADAPTER:
        return &info->networkAdapterFlags;
    default:
        return nullptr;
    }
}

bool InList(const LoaderList *list, const PluginInfo *info)
{
    for (; list; list = list->next)
        if (list->plugin == info) return true;
    return false;
}

bool IsAdapterCapability(uint32_t capability)
{
    return capability == PLUGINCAPS_FILEADAPTER || capability == PLUGINCAPS_DIRADAPTER;
}

// Does nothing for capabilities other than the two adapter kinds. The sync comes first because it
// creates the record that is then handed to the file layer; if allocation fails, nothing is
// entered.
void EnterAdapter(PluginInfo *info, uint32_t capability)
{
    if (!IsAdapterCapability(capability)) return;
    SyncPluginAdapter(info);
    PluginHandle *handle = HandleOfInfo(info);
    if (handle && handle->adapter) VfsAddAdapter(handle->adapter, capability);
}

} // namespace

LoaderList *GetLoaderList(uint32_t capability)
{
    int index = ListIndex(capability);
    return index < 0 ? nullptr : PluginLoaderLists[index];
}

ErrorCode AddToLoaderList(PluginInfo *info, uint32_t capability)
{
    int index = ListIndex(capability);
    if (index < 0) return ERR_WRONGUSAGE;
    ErrorCode code = AppendToLoaderList(&PluginLoaderLists[index], info);
    // The file layer is told only once the append has succeeded, so a failed call leaves no
    // adapter entered by it.
    if (code == 0) EnterAdapter(info, capability);
    return code;
}

void RemoveFromLoaderList(PluginInfo *info, uint32_t capability)
{
    int index = ListIndex(capability);
    if (index < 0) return;
    LoaderList **link = &PluginLoaderLists[index];
    // The link pointer addresses either the list head or a node's next field, so removing the
    // first node needs no special case. After a removal it stays put, since it already leads to
    // the following node, and the walk goes on to drop repeated entries too.
    while (*link) {
        LoaderList *node = *link;
        if (node->plugin != info) {
            link = &node->next;
            continue;
        }
        *link = node->next;
        MemFree(node);
    }
    PluginHandle *handle = HandleOfInfo(info);
    if (handle && handle->adapter && IsAdapterCapability(capability))
        VfsRemoveAdapter(handle->adapter, capability);
}

void RemoveFromAllLoaderLists(PluginInfo *info)
{
    static const uint32_t kListed[] = {
        PLUGINCAPS_IMAGE,       PLUGINCAPS_ANIM,       PLUGINCAPS_SOUND,         PLUGINCAPS_VIDEO,
        PLUGINCAPS_FILEADAPTER, PLUGINCAPS_DIRADAPTER, PLUGINCAPS_NETWORKADAPTER};
    for (uint32_t capability : kListed)
        RemoveFromLoaderList(info, capability);
    // The record may be freed only after the loop, because each removal passes it to the file
    // layer. Clearing the pointer lets a later sync allocate a new one.
    PluginHandle *handle = HandleOfInfo(info);
    if (handle && handle->adapter) {
        MemFree(handle->adapter);
        handle->adapter = nullptr;
    }
}

ErrorCode SetLoaderFlags(PluginInfo *info, uint32_t capability, uint32_t flags)
{
    if (uint32_t *word = LoaderFlagsWord(info, capability)) *word = flags;
    SyncPluginAdapter(info);
    return 0;
}

void SetPluginDisabled(PluginInfo *info, uint32_t disabled)
{
    info->disabled = disabled;
    SyncPluginAdapter(info);
}

// Creates the adapter record on first use, then copies the plug-in's words into it. Plug-ins with
// neither adapter capability, or without a handle, are left alone.
void SyncPluginAdapter(const PluginInfo *info)
{
    PluginHandle *handle = HandleOfInfo(info);
    if (!handle || !(info->capabilities & (PLUGINCAPS_FILEADAPTER | PLUGINCAPS_DIRADAPTER))) return;
    if (!handle->adapter) {
        handle->adapter = static_cast<VfsAdapter *>(MemAlloc(sizeof(VfsAdapter), 1));
        if (!handle->adapter) return;
    }
    VfsAdapter *adapter = handle->adapter;
    adapter->moduleName = info->moduleName;
    adapter->callingKind = info->callingKind;
    adapter->disabled = info->disabled;
    adapter->required = info->required;
    adapter->onRequest = info->onRequest;
    adapter->fileFlags = info->fileAdapterFlags;
    adapter->dirFlags = info->dirAdapterFlags;
    // Entry points count only once every one of them has been looked up.
    bool file = (info->capabilities & PLUGINCAPS_FILEADAPTER) && info->file.FOpen && info->file.Stat;
    bool dir = (info->capabilities & PLUGINCAPS_DIRADAPTER) && info->dir.OpenDir && info->dir.NextDirEntry;
    // These point into the PluginInfo itself, so it must outlive the record. Null marks a side
    // that is not usable yet.
    adapter->file = file ? &info->file : nullptr;
    adapter->dir = dir ? &info->dir : nullptr;
}

// ---- Loader strings -----------------------------------------------------------------------

void AddRequestedLoaders(const char *loaders, uint32_t capability)
{
    int index = ListIndex(capability);
    if (index < 0 || SelectsEverything(loaders)) return;
    const char *token = loaders;
    for (;;) {
        const char *end = std::strchr(token, '|');
        size_t length = end ? static_cast<size_t>(end - token) : std::strlen(token);
        // At most 255 characters of a token are kept for the comparison.
        std::string word(token, length < 255 ? length : 255);
        bool fixed = CompareNoCase(word.c_str(), "plugin") == 0 ||
                     CompareNoCase(word.c_str(), "native") == 0 ||
                     CompareNoCase(word.c_str(), "inbuilt") == 0;
        if (!fixed) {
            for (PluginListEntry *entry = FirstPluginEntry(); entry; entry = entry->next) {
                PluginInfo *info = entry->handle ? entry->handle->info : nullptr;
                if (!info || info->disabled || !info->moduleName) continue;
                // The whole name must match here, without regard to case, whereas MatchLoaderName
                // accepts a prefix: "fo" does not list a module "foo".
                if (CompareNoCase(info->moduleName, word.c_str()) != 0) continue;
                if ((info->capabilities & capability) && !InList(PluginLoaderLists[index], info) &&
                    AppendToLoaderList(&PluginLoaderLists[index], info) == 0) {
                    // Set before EnterAdapter, whose sync copies the mark into the adapter record.
                    // A plug-in already in the list keeps its mark unchanged.
                    info->onRequest = 1;
                    EnterAdapter(info, capability);
                }
                // The first enabled plug-in with the name ends the search, whether or not it was
                // added.
                break;
            }
        }
        if (!end) return;
        token = end + 1;
    }
}

int IsLoaderSelectable(const PluginInfo *info, uint32_t capability, const char *loaders)
{
    if (!info || info->disabled) return 0;
    // The cast only lets the shared lookup be reused; the word is just read.
    uint32_t *word = LoaderFlagsWord(const_cast<PluginInfo *>(info), capability);
    uint32_t requiredOnly = capability == PLUGINCAPS_FILEADAPTER ? uint32_t{VFS_FILEADAPTER_RESTRICTED}
                                                                 : uint32_t{LOADERFLAGS_REQUIREDONLY};
    if (word && (*word & requiredOnly) && !info->required) return 0;
    const char *name = info->moduleName ? info->moduleName : "";
    if (!MatchLoaderName(loaders, name, 1)) return 0;
    // A plug-in listed on request must be named by the string. With "plugin", a module "foo"
    // passes the test above but fails here, because IsLoaderRequested does not count the general
    // word.
    if (info->onRequest && !IsLoaderRequested(loaders, name)) return 0;
    return 1;
}
