// Asynchronous draws: a transition effect, a move or an anim that the script advances one
// frame at a time from its own loop. Their makers create them with NewAsyncDraw.
#pragma once

#include "common/error_code.h"
#include "common/memory.h"
#include "kernel/registry/object_kind.h"

#include <cstdint>

struct DisplayObject;
struct VmState;

enum : int { ADF_FX = 0, ADF_MOVEOBJECT = 1, ADF_ANIM = 2 };

// Query messages: 0 a layer was replaced (data: the old and new layer), 2 frame count,
// 3 current frame, 4 jump to the frame in data (answers an error code), 5 show the current
// frame (no layers), 6 the layer drawn (data out), 7 the target drawn on (data out),
// 8 drawing begins (data 1) or ends (data 0).
enum : int {
    ADQ_LAYERREPLACED = 0,
    ADQ_FRAMECOUNT = 2,
    ADQ_CURRENTFRAME = 3,
    ADQ_JUMP = 4,
    ADQ_SHOWFRAME = 5,
    ADQ_LAYER = 6,
    ADQ_TARGET = 7,
    ADQ_DRAWING = 8,
};

using AsyncDrawFrameFn = ErrorCode (*)(void *userData, int32_t *done);
using AsyncDrawFinishFn = void (*)(void *userData, int done);
using AsyncDrawCancelFn = void (*)(void *userData, int how, int how2);
using AsyncDrawQueryFn = intptr_t (*)(int message, void *data, void *userData);

struct AsyncDraw {
    ObjectHeader header;    // type ASYNCDRAW (37)
    DisplayObject *display; // current when it was made
    int32_t kind;           // ADF_*
    int32_t done;           // set by the draw-frame function after the last frame
    AsyncDrawFrameFn drawFrame;
    intptr_t value; // kept for the creator
    AsyncDrawFinishFn finish;
    AsyncDrawCancelFn cancel;
    AsyncDrawQueryFn query;
    void *userData;
    int32_t running; // calls into the maker under way: removal then leaves the record to them
    int32_t removed; // removed while a call ran: the last call to return frees the record
};

extern ObjectHeader *AsyncDrawList;
// The asynchronous draws: 1326 with the number for a number that names none.
extern const ObjectKind<AsyncDraw> AsyncDraws;

// A new object on the current display, its own handle as id, appended: 0 or 1000.
ErrorCode NewAsyncDraw(int kind, AsyncDrawFrameFn drawFrame, intptr_t value, AsyncDrawFinishFn finish,
                       AsyncDrawCancelFn cancel, AsyncDrawQueryFn query, void *userData, AsyncDraw **out);
// Unlinks the object, calls its cancel function (how, how) and frees it: 0, 1041 or 1326.
ErrorCode RemoveAsyncDraw(VmState *state, ObjectId id, int how);
// Every object, with how 0 (a display closes or changes).
void FreeAllAsyncDraws(VmState *state);
int IsDisplayAsyncDrawn(DisplayObject *display);
// The first target an effect reports drawing on (message 7), or none.
void *GetAsyncDrawDisplay();
void NotifyAsyncDraws(int message, void *data);
int IsLayerAsyncDrawn(const void *layer);
// The next frame, or with finish set the end: finish function, then removal with how 1.
ErrorCode AsyncDrawNextFrame(VmState *state, AsyncDraw *record, int finish);
// 0 with *out set; 1041 or 1326.
ErrorCode FindAsyncDraw(ObjectId id, AsyncDraw **out);

// Shutdown of clip regions, pointer images and asynchronous draws: every object goes.
void FreeClipPointerAsyncObjects(VmState *state);

// What the engine asks of the floors above it: the displays and the layers' dirty rectangles.
// Filled at start-up by InstallUpcalls (src/player/).
struct AsyncDrawUpcallRecord {
    // The current display, which a new object is made on.
    DisplayObject *(*currentDisplay)();
    // Whether drawing on the display goes into its background picture.
    int (*drawsIntoPicture)(const DisplayObject *display);
    // The layer's area added to the display's dirty rectangles.
    void (*markLayerDirty)(DisplayObject *display, void *layer);
};
extern AsyncDrawUpcallRecord AsyncDrawUpcalls;

// The calls into an object's maker, shared by the engine and the commands.
namespace async_draw
{

// The maker's answer to the query message; 0 without a query function.
intptr_t Ask(const AsyncDraw *record, int message, void *data);
// A number as the data of a query.
void *Number(intptr_t value);
// The layer the object draws goes into its display's dirty rectangles.
void MarkLayerDirty(AsyncDraw *record);
// Runs a call into the maker, which may end the object itself (a frame or finish function
// that cancels its own draw): the record then outlives the call and goes when it returns.
// True while the object still exists afterwards.
template <typename Call> bool CallMaker(AsyncDraw *record, Call call)
{
    record->running++;
    call();
    record->running--;
    if (!record->removed) return true;
    if (!record->running) MemFree(record);
    return false;
}
// The finish function, then the removal with how; nothing more when the finish function
// already removed the object.
ErrorCode FinishAndRemove(VmState *state, AsyncDraw *record, int done, int how);

} // namespace async_draw
