// Records behind the platform's opaque types on Linux. Portable code holds them through
// the operations of the platform's headers; only the platform layer and its tests read the fields.
#pragma once

#include "platform/bitmaps.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/pointers.h"
#include "platform/threads.h"
#include "platform/timers.h"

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
    OsThreadEntry entry;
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
    // OS_OPEN_REPLACE: the new file beside the target and the target (system paths,
    // MemAlloc'd); none otherwise.
    char *replaceTemp;
    char *replaceTarget;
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
    // Set while the pixels are lent by a window's store (at the display picture's place):
    // looked up again at every lock, and copied into memory of its own when the store goes.
    struct OsDisplayData *window;
};

struct SDL_Window;
struct SDL_Surface;
struct SDL_Cursor;

// A pointer: an SDL cursor, system-made (not freed by OsFreeCursor when built in) or from pixels.
struct OsPointer {
    SDL_Cursor *cursor;
    int builtIn;
};

// The platform part of a display: its window, the back store that drawing goes to and the
// flags that window input leaves for the pump. Linked in creation order.
struct OsDisplayData {
    OsDisplayData *next;
    DisplayObject *display;
    VmState *state;
    SDL_Window *window;
    uint32_t windowId;
    // Drawing goes to the back store; the dirty rectangle (x0,y0)-(x1,y1), exclusive,
    // reaches the window on flush, in the pump and before waits. The store is the window's
    // own surface (directStore) unless a menu strip is painted over it or its pixels are
    // not 32-bit RGB, when it is a surface of its own, converted as it is shown.
    SDL_Surface *backStore;
    int directStore;
    // The picture a double-buffered window showed when it closed, put back when it opens
    // again (a mode switch), since the window itself is its front buffer.
    SDL_Surface *keptFrame;
    // The bitmap that draws in the store's own pixels (a double buffer's back buffer), if any.
    OsBitmap *windowBitmap;
    int dirtyX0, dirtyY0, dirtyX1, dirtyY1;
    // Where the display's picture sits inside the window (centred in full screen).
    int offsetX, offsetY;
    int active; // the window has the input focus
    int closeRequested;
    int sizeChangePending;
    int ctrlCSeen;
    int escapeSeen;
    int pendingModeSwitch; // -1 none, 1 to full screen, 0 to windowed
    int shaped;
    int pointerHidden;
    OsPointer *pointer;
    uint32_t modifierMask;
    // A real mode switch asked by OsSwitchDisplayMode, applied when the window opens.
    int switchMode;
    int switchWidth, switchHeight;
    int watchDrops;
    // Files of a drop in progress: paths one after another, each ended by a zero byte.
    char *dropBuffer;
    size_t dropLength;
    // The Key code each pressed scancode delivered, so that its release reports the same.
    uint16_t keyCodes[512];
    int textKeyScancode; // the key whose text input is still to come, or -1
    // The menu strip at the window's top, or none.
    struct OsMenuStrip *menuStrip;
};

// A script interval or timeout on the timer thread's run loop.
struct OsTimer {
    OsTimer *next;
    int32_t kind; // 0 interval (repeating), 1 timeout (one-shot)
    ObjectId key; // the interval or timeout object that owns it
    int32_t fired;
    uint64_t systemTimer; // the run-loop timer, by its number
};
