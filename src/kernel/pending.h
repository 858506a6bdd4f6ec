// Least stand-ins for kernel, file-layer and media services whose subsystems are not
// built yet. Each goes when its subsystem lands; the platform layer calls them by these names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

// Stands for the kernel's object name {number, handle}.
struct ObjectId {
    int32_t id;
    void *handle;
};

// Stands for the file layer's broken-down date: seconds, minutes, hours, day (1-31),
// month (0-11), full year.
struct DateTimeRecord {
    int32_t seconds;
    int32_t minutes;
    int32_t hours;
    int32_t day;
    int32_t month;
    int32_t year;
};

// Stands for the file layer's file information record.
struct VfsFileInfo {
    uint32_t isDirectory;
    int64_t size;
    uint32_t flags;
    char comment[256];
    time_t times[3]; // 0 last access, 1 last modification, 2 status change
    uint32_t extra[2];
    const char *path;
};

// Stands for the file layer's test of a ":::chunk" virtual name.
int IsChunkName(const char *name);
// Stands for the file layer's parser, file-range form only:
// ":::chunk<start>:<size>*<name>?<container path>". 0 when malformed or the path does not fit.
int ParseChunkName(const char *name, uint64_t *start, uint64_t *size, char *container, size_t containerSize);
// Stands for the kernel's "%s" of the next error message.
void SetErrorString(const char *text);
const char *GetErrorString();
// Stands for the kernel's temporary folder (option TEMPDIR, default "/tmp").
const char *TempFolderPath();
// Stands for the asynchronous event list of the media code (kinds 5-8, 10 RunFinished,
// 11 DirectoryChanged); the wake-up of the main thread is not posted yet.
void PushAsyncEvent(int kind, ObjectId id, int period, int count, int extra, int wake);
int PopAsyncEvent(int *kind, ObjectId *id, int *time, int *count);
