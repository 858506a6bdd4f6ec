// Least stand-ins for kernel, plug-in manager and media services whose subsystems are not
// built yet. Each goes when its subsystem lands; the platform layer calls them by these names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

// The file layer's records (DateTimeRecord, VfsFileInfo), which the platform layer fills.
#include "kernel/vfs.h"

// Stands for the kernel's object name {number, handle}.
struct ObjectId {
    int32_t id;
    void *handle;
};

// Stands for the plug-in manager's loader selection: whether a loader string admits a
// loader (is-plug-in 1 also admits "plugin"), whether it names a loader explicitly, and the
// adding of the plug-ins it names to a capability's list (nothing while there are none).
int MatchLoaderName(const char *loaders, const char *name, int isPlugin);
int IsLoaderRequested(const char *loaders, const char *name);
void AddRequestedLoaders(const char *loaders, uint32_t capability);
// Stands for the kernel's "%s" of the next error message.
void SetErrorString(const char *text);
const char *GetErrorString();
// Stands for the kernel's temporary folder (option TEMPDIR, default "/tmp").
const char *TempFolderPath();
// Stands for the asynchronous event list of the media code (kinds 5-8, 10 RunFinished,
// 11 DirectoryChanged); the wake-up of the main thread is not posted yet.
void PushAsyncEvent(int kind, ObjectId id, int period, int count, int extra, int wake);
int PopAsyncEvent(int *kind, ObjectId *id, int *time, int *count);
