// Least stand-ins for kernel, plug-in manager and media services whose subsystems are not
// built yet. Each goes when its subsystem lands; the platform layer calls them by these names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

// The file layer's records (DateTimeRecord, VfsFileInfo), which the platform layer fills.
#include "kernel/vfs/vfs.h"

#include "kernel/registry/object_id.h"

// Stands for the asynchronous event list of the media code (kinds 5-8, 10 RunFinished,
// 11 DirectoryChanged); the wake-up of the main thread is not posted yet.
void PushAsyncEvent(int kind, ObjectId id, int period, int count, int extra, int wake);
int PopAsyncEvent(int *kind, ObjectId *id, int *time, int *count);
