// Asynchronous draws: the object list, the calls into each object's maker, its frames and its
// removal. The commands that drive them are in async_draw_commands.cpp.
#include "gfx/graphics/async_draw.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "kernel/registry/object_data.h"
#include "kernel/registry/object_types.h"

// Keeps the asynchronous draws in one linked list and drives each through the functions its maker
// supplied: draw a frame, finish, cancel and answer queries. A draw is appended on creation,
// advanced one frame per call, and leaves the list through RemoveAsyncDraw, whether it finished or
// was cancelled. A maker's function may remove its own object while it runs, so memory is then
// kept and code after such a call must check whether the record still exists. Display work goes
// through AsyncDrawUpcalls, whose currentDisplay must be set before the first draw is created.
ObjectHeader *AsyncDrawList = nullptr;
AsyncDrawUpcallRecord AsyncDrawUpcalls;

namespace async_draw
{

// A record without a query function answers 0 and leaves data untouched, so callers preset their
// result to null and read that as no answer.
intptr_t Ask(const AsyncDraw *record, int message, void *data)
{
    return record->query ? record->query(message, data, record->userData) : 0;
}

// Carries a plain integer in the query's pointer argument; it must not be dereferenced.
void *Number(intptr_t value)
{
    return reinterpret_cast<void *>(value);
}

void MarkLayerDirty(AsyncDraw *record)
{
    void *layer = nullptr;
    Ask(record, ADQ_LAYER, &layer);
    if (layer && record->display) AsyncDrawUpcalls.markLayerDirty(record->display, layer);
}

// The finish function, then the removal with how; nothing more when the finish function
// already removed the object.
ErrorCode FinishAndRemove(VmState *state, AsyncDraw *record, int done, int how)
{
    // Copied before the call, because the record may be gone once the finish function returns; the
    // removal then looks the object up again by this id.
    const ObjectId id{record->header.id, record->header.handle};
    if (record->finish && !CallMaker(record, [&] { record->finish(record->userData, done); })) return 0;
    return RemoveAsyncDraw(state, id, how);
}

} // namespace async_draw

using async_draw::Ask;
using async_draw::CallMaker;
using async_draw::FinishAndRemove;
using async_draw::MarkLayerDirty;
using async_draw::Number;

ErrorCode NewAsyncDraw(int kind, AsyncDrawFrameFn drawFrame, intptr_t value, AsyncDrawFinishFn finish,
                       AsyncDrawCancelFn cancel, AsyncDrawQueryFn query, void *userData, AsyncDraw **out)
{
    auto *record = static_cast<AsyncDraw *>(MemAlloc(sizeof(AsyncDraw), 1));
    if (!record) return ERR_MEM;
    record->header.type = OBJ_ASYNCDRAW;
    // The record's own address serves as the handle, which together with the id identifies it in
    // later searches.
    record->header.handle = record;
    record->display = AsyncDrawUpcalls.currentDisplay();
    record->kind = kind;
    record->drawFrame = drawFrame;
    record->value = value;
    record->finish = finish;
    record->cancel = cancel;
    record->query = query;
    record->userData = userData;
    // Linked only once every field is set, so a walk over the list never meets a half-filled
    // record.
    AppendObject(&AsyncDrawList, &record->header);
    *out = record;
    return 0;
}

const ObjectKind<AsyncDraw> AsyncDraws{&AsyncDrawList, {.notFound = ERR_FINDASYNCDRAW}};

ErrorCode FindAsyncDraw(ObjectId id, AsyncDraw **out)
{
    return AsyncDraws.Find(nullptr, id, 0, out);
}

// Removing an object a second time finds nothing and returns ERR_FINDASYNCDRAW without calling
// cancel again.
ErrorCode RemoveAsyncDraw(VmState *state, ObjectId id, int how)
{
    AsyncDraw *record = nullptr;
    if (ErrorCode code = FindAsyncDraw(id, &record)) return code;
    // Unlinked first: a cancel function that reaches back into the list cannot run twice.
    UnlinkObject(&AsyncDrawList, &record->header);
    // Called while the object's data still exists; that is freed just after.
    if (record->cancel) record->cancel(record->userData, how, how);
    FreeObjectData(state, record->header.data);
    record->header.data = nullptr;
    // A running record is still in use by the call that entered the maker's function, so it is
    // only marked here and its memory kept.
    if (record->running)
        record->removed = 1;
    else
        MemFree(record);
    return 0;
}

void FreeAllAsyncDraws(VmState *state)
{
    // The head is read afresh each turn, since a cancel function may remove other draws too. Each
    // removal unlinks the head before calling cancel, so the list shrinks.
    while (AsyncDrawList)
        RemoveAsyncDraw(state, ObjectId{AsyncDrawList->id, AsyncDrawList->handle}, 0);
}

int IsDisplayAsyncDrawn(DisplayObject *display)
{
    for (ObjectHeader *object = AsyncDrawList; object; object = object->next)
        if (reinterpret_cast<AsyncDraw *>(object)->display == display) return 1;
    return 0;
}

void *GetAsyncDrawDisplay()
{
    for (ObjectHeader *object = AsyncDrawList; object; object = object->next) {
        auto *record = reinterpret_cast<AsyncDraw *>(object);
        // Only this kind is asked for a target; the first one in list order that names a target
        // wins.
        if (record->kind != ADF_FX) continue;
        void *target = nullptr;
        Ask(record, ADQ_TARGET, &target);
        if (target) return target;
    }
    return nullptr;
}

// Every draw gets the message in list order, and the answers are dropped.
void NotifyAsyncDraws(int message, void *data)
{
    for (ObjectHeader *object = AsyncDrawList; object; object = object->next)
        Ask(reinterpret_cast<AsyncDraw *>(object), message, data);
}

int IsLayerAsyncDrawn(const void *layer)
{
    for (ObjectHeader *object = AsyncDrawList; object; object = object->next) {
        void *drawn = nullptr;
        Ask(reinterpret_cast<AsyncDraw *>(object), ADQ_LAYER, &drawn);
        // The test for null keeps a null layer from matching a draw that reported none.
        if (drawn && drawn == layer) return 1;
    }
    return 0;
}

ErrorCode AsyncDrawNextFrame(VmState *state, AsyncDraw *record, int finish)
{
    // Finishing draws no further frame: the maker gets done 1 and the object is removed with how
    // 1.
    if (finish) return FinishAndRemove(state, record, 1, 1);
    // Asked once and kept, so the start and end messages stay paired even if the display's state
    // changes during the frame.
    bool toPicture = record->display && AsyncDrawUpcalls.drawsIntoPicture(record->display);
    if (toPicture) Ask(record, ADQ_DRAWING, Number(1));
    ErrorCode code = 0;
    // When the call reports the object removed, the record must not be touched again, so the end
    // message and the layer marking are skipped. Otherwise record->done holds what the maker set.
    if (record->drawFrame &&
        !CallMaker(record, [&] { code = record->drawFrame(record->userData, &record->done); }))
        return code;
    if (toPicture) {
        // Ended even after a failed frame, so the maker does not stay in its drawing state.
        Ask(record, ADQ_DRAWING, Number(0));
        MarkLayerDirty(record);
    }
    return code;
}
