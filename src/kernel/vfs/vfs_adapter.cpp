// The file and directory adapter lists of the file layer, the loader rules that pick an
// adapter, the calls into adapters, and the conversion of what adapters report.
#include "kernel/vfs/vfs_internal.h"

#include "common/bounded_strings.h"
#include "kernel/events/event_queue.h"
#include "kernel/vfs/vfs.h"
#include "platform/environment.h"
#include "platform/time_console.h"
#include "plugins/loader_names.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace
{

// Two lists of adapter records sit behind one mutex, and a capability value picks the list.
// Opening code takes a copy of a list, drops the adapters that AdapterSkipped rules out and offers
// the name to the rest in list order, so the order of adding decides who is asked first. Thin
// wrappers make the calls into the entry tables, and ConvertAdapterFileInfo turns an adapter's
// answer into the layer's own record.
std::mutex gAdapterMutex;
std::vector<VfsAdapter *> gFileAdapters;
std::vector<VfsAdapter *> gDirAdapters;

// Callers hold gAdapterMutex while they use the result; an unknown capability gives null, which
// they treat as an empty list.
std::vector<VfsAdapter *> *ListOf(uint32_t capability)
{
    if (capability == PLUGINCAPS_FILEADAPTER) return &gFileAdapters;
    if (capability == PLUGINCAPS_DIRADAPTER) return &gDirAdapters;
    return nullptr;
}

constexpr uint32_t kForeignCall = 2;

} // namespace

VfsUpcallRecord VfsUpcalls;

int VfsAddAdapter(VfsAdapter *adapter, uint32_t capability)
{
    std::lock_guard<std::mutex> lock(gAdapterMutex);
    std::vector<VfsAdapter *> *list = ListOf(capability);
    // A second entry of the same adapter is refused with 0, so a list offers a name to it once.
    if (!list || !adapter || std::find(list->begin(), list->end(), adapter) != list->end()) return 0;
    list->push_back(adapter);
    return 1;
}

void VfsRemoveAdapter(VfsAdapter *adapter, uint32_t capability)
{
    std::lock_guard<std::mutex> lock(gAdapterMutex);
    std::vector<VfsAdapter *> *list = ListOf(capability);
    if (list) list->erase(std::remove(list->begin(), list->end(), adapter), list->end());
}

// Returning a copy lets the caller run adapter code without holding the lock, which is not
// recursive. The records are shared, not copied, so a later change to one shows through the
// pointer.
std::vector<VfsAdapter *> AdapterSnapshot(uint32_t capability)
{
    std::lock_guard<std::mutex> lock(gAdapterMutex);
    std::vector<VfsAdapter *> *list = ListOf(capability);
    return list ? *list : std::vector<VfsAdapter *>{};
}

bool AdapterSkipped(const VfsAdapter *adapter, uint32_t capability, const char *loader, bool linked)
{
    if (adapter->disabled) return true;
    const char *name = adapter->moduleName ? adapter->moduleName : "";
    if (capability == PLUGINCAPS_FILEADAPTER) {
        if (!adapter->file) return true;
        if ((adapter->fileFlags & VFS_FILEADAPTER_RESTRICTED) && !adapter->required) return true;
        if (linked && !(adapter->fileFlags & VFS_FILEADAPTER_LINKED)) return true;
    } else {
        if (!adapter->dir) return true;
        if ((adapter->dirFlags & VFS_DIRADAPTER_RESTRICTED) && !adapter->required) return true;
    }
    if (!MatchLoaderName(loader, name, 1)) return true;
    // An onRequest adapter stays out unless the loader string asks for it by name, even when the
    // match above let it through.
    return adapter->onRequest && !IsLoaderRequested(loader, name);
}

void PresetAdapterInfo(AdapterFileInfo *info)
{
    std::memset(info, 0, sizeof *info);
    const DateTimeRecord &start = StartupDate();
    info->modified = start;
    info->accessed = start;
    info->created = start;
}

// The adapter must have passed AdapterSkipped for the file list, since its table is used here
// without a null check.
void *AdapterFOpen(const VfsAdapter *adapter, const char *name, uint32_t mode, VfsOpenTag *tags)
{
    if (!adapter->file->FOpen) return nullptr;
    if (adapter->callingKind == kForeignCall)
        return reinterpret_cast<void *>(
            CallForeignPluginStub(reinterpret_cast<void *>(adapter->file->FOpen), 3, name, mode, tags));
    return adapter->file->FOpen(name, mode, tags);
}

int AdapterStat(const VfsAdapter *adapter, const char *name, AdapterFileInfo *info)
{
    if (!adapter->file || !adapter->file->Stat) return 0;
    if (adapter->callingKind == kForeignCall)
        return static_cast<int>(
            CallForeignPluginStub(reinterpret_cast<void *>(adapter->file->Stat), 4, name, 0, info, nullptr));
    return adapter->file->Stat(name, 0, info, nullptr);
}

void *AdapterOpenDir(const VfsAdapter *adapter, const char *path)
{
    if (!adapter->dir->OpenDir) return nullptr;
    if (adapter->callingKind == kForeignCall)
        return reinterpret_cast<void *>(
            CallForeignPluginStub(reinterpret_cast<void *>(adapter->dir->OpenDir), 3, path, 0, nullptr));
    return adapter->dir->OpenDir(path, 0, nullptr);
}

void ConvertAdapterFileInfo(const AdapterFileInfo *in, VfsFileInfo *out)
{
    out->isDirectory = in->type == 1 ? 1 : 0;
    // The halves are joined as unsigned values: high 1 and low 2 give 4294967298, and two words of
    // all ones give -1, the unknown size.
    out->size = static_cast<int64_t>((static_cast<uint64_t>(in->sizeHigh) << 32) | in->sizeLow);
    out->flags = in->flags;
    out->extra[0] = in->extra[0];
    out->extra[1] = in->extra[1];
    StrCopy(out->comment, sizeof out->comment, in->comment ? in->comment : "");
    // Slot 1 takes the modified date and slot 0 the accessed one; the created date is not passed
    // on.
    OsMakeTime(&in->modified, out->times, 1);
    OsMakeTime(&in->accessed, out->times, 0);
    // The path is borrowed from the adapter's record, so it is good only as long as that text
    // lives.
    out->path = in->name;
}

void FillDefaultFileInfo(VfsFileInfo *info, int isDirectory, int64_t size)
{
    // Things without dates of their own all show the same fixed moment.
    static const DateTimeRecord kFixedDate = {0, 30, 10, 4, 10, 2002};
    info->isDirectory = isDirectory ? 1 : 0;
    info->size = size;
    info->flags = 15;
    info->comment[0] = 0;
    for (int i = 0; i < 3; ++i)
        OsMakeTime(&kFixedDate, info->times, i);
}
