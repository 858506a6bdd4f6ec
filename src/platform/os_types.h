// Records behind the platform's opaque types on Linux. Portable code holds them through
// the operations of platform/os.h; only the platform layer and its tests read the fields.
#pragma once

#include "platform/os.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <pthread.h>
#include <sys/types.h>

// Longest path the layer hands around, terminator included.
constexpr size_t OS_PATH_SIZE = 1024;

struct OsMutex {
    pthread_mutex_t mutex;
};

struct OsCondition {
    int flag;
    pthread_cond_t condition;
};

struct OsThread {
    OsSystemThread *system;
    pthread_cond_t startCondition;
    OsMutex startMutex;
    void *userData;
    int result;
    int started;
    // Polled by the other side without a lock.
    std::atomic<int> quitRequest;
    std::atomic<int> endFlag;
};

// A native file, or a window (start, size) into a container file.
struct OsFile {
    FILE *stream;
    int window;
    int64_t windowStart;
    int64_t size;
    int64_t position;
    int lastWasWrite;
    int flags;
    char path[OS_PATH_SIZE];
};

// A read lock on a path: a directory stream or a read-only descriptor.
struct OsLock {
    char *path;
    DIR *directory;
    int descriptor;
    char *entryPath;
    size_t entryPathLength;
    size_t entryPathSize;
    char entryName[512];
};

// What the external program thread of an asynchronous run keeps. The RunFinished event
// names this record as its handle.
struct OsProgramRun {
    OsThread *thread;
    OsMutex *mutex;
    OsCondition *condition;
    pid_t processId;
    const char *program;
    const char *arguments;
};

// A platform pixel store. The first word is 0, which tells it apart from an own plane.
struct OsBitmap {
    int32_t reserved;
    int32_t width;
    int32_t height;
    void *pixels;
    int32_t bytesPerRow;
    int32_t bytesPerPixel;
    int32_t pixelFormat;
    int32_t videoMemory;
    void *nativePort;
};
