// Asynchronous draws: the object list and AsyncDrawFrame, FinishAsyncDraw, CancelAsyncDraw.
#include "gfx/gfx.h"
#include "gfx/graphics/async_draw.h"
#include "gfx/graphics/clip_regions.h"
#include "gfx/graphics/graphics_commands.h"
#include "gfx/graphics/pointers.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "common/number_conversions.h"
#include "display/display.h"
#include "display/display_object.h"
#include "display/display_state.h"
#include "display/displays/display_list.h"
#include "kernel/args/args.h"
#include "kernel/registry/object_data.h"
#include "kernel/registry/objects.h"
#include "objects/bgpic/bgpic.h"
#include "objects/image_objects.h"
#include "vm/api.h"
#include "vm/auxlib.h"

ObjectHeader *AsyncDrawList = nullptr;

namespace
{

intptr_t Ask(const AsyncDraw *record, int message, void *data)
{
    return record->query ? record->query(message, data, record->userData) : 0;
}

void *Number(intptr_t value)
{
    return reinterpret_cast<void *>(value);
}

// Drawing of a frame is refused while a brush, mask or alpha channel is the output.
ErrorCode CheckOutput(const DisplayObject *display)
{
    return display ? OutputSelectionRefusal(display) : 0;
}

void MarkLayerDirty(AsyncDraw *record)
{
    void *layer = nullptr;
    Ask(record, ADQ_LAYER, &layer);
    if (layer && record->display) AddLayerDirtyRect(&record->display->dirtyRects, layer);
}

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
ErrorCode FinishAndRemove(VmState *state, AsyncDraw *record, int done, int how)
{
    const ObjectId id{record->header.id, record->header.handle};
    if (record->finish && !CallMaker(record, [&] { record->finish(record->userData, done); })) return 0;
    return RemoveAsyncDraw(state, id, how);
}

ErrorCode Finish(VmState *state, AsyncDraw *record)
{
    return AsyncDrawNextFrame(state, record, 1);
}

} // namespace

ErrorCode NewAsyncDraw(int kind, AsyncDrawFrameFn drawFrame, intptr_t value, AsyncDrawFinishFn finish,
                       AsyncDrawCancelFn cancel, AsyncDrawQueryFn query, void *userData, AsyncDraw **out)
{
    auto *record = static_cast<AsyncDraw *>(MemAlloc(sizeof(AsyncDraw), 1));
    if (!record) return ERR_MEM;
    record->header.type = OBJ_ASYNCDRAW;
    record->header.handle = record;
    record->display = CurrentDisplay;
    record->kind = kind;
    record->drawFrame = drawFrame;
    record->value = value;
    record->finish = finish;
    record->cancel = cancel;
    record->query = query;
    record->userData = userData;
    AppendObject(&AsyncDrawList, &record->header);
    *out = record;
    return 0;
}

const ObjectKind<AsyncDraw> AsyncDraws{&AsyncDrawList, {.notFound = ERR_FINDASYNCDRAW}};

ErrorCode FindAsyncDraw(ObjectId id, AsyncDraw **out)
{
    return AsyncDraws.Find(nullptr, id, 0, out);
}

ErrorCode RemoveAsyncDraw(VmState *state, ObjectId id, int how)
{
    AsyncDraw *record = nullptr;
    if (ErrorCode code = FindAsyncDraw(id, &record)) return code;
    // Unlinked first: a cancel function that reaches back into the list cannot run twice.
    UnlinkObject(&AsyncDrawList, &record->header);
    if (record->cancel) record->cancel(record->userData, how, how);
    FreeObjectData(state, record->header.data);
    record->header.data = nullptr;
    if (record->running)
        record->removed = 1;
    else
        MemFree(record);
    return 0;
}

void FreeAllAsyncDraws(VmState *state)
{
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
        if (record->kind != ADF_FX) continue;
        void *target = nullptr;
        Ask(record, ADQ_TARGET, &target);
        if (target) return target;
    }
    return nullptr;
}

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
        if (drawn && drawn == layer) return 1;
    }
    return 0;
}

ErrorCode AsyncDrawNextFrame(VmState *state, AsyncDraw *record, int finish)
{
    if (finish) return FinishAndRemove(state, record, 1, 1);
    bool toPicture = record->display && record->display->outputType == OUTPUT_BGPIC;
    if (toPicture) Ask(record, ADQ_DRAWING, Number(1));
    ErrorCode code = 0;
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

int AsyncDrawFrameCommand(VmState *state)
{
    CheckArgs(state, 1, 2, 0, 0);
    DisplayObject *display = CurrentDisplay;
    if (ErrorCode code = CheckOutput(display)) return code;
    AsyncDraw *record = nullptr;
    if (ErrorCode code = FindAsyncDraw(GetObjectIdArg(state, 1), &record)) return code;
    if (record->display != display) return ERR_ADFWRONGDISP;

    if (lua_gettop(state) < 2) {
        if (record->done) {
            if (ErrorCode code = Finish(state, record)) return code;
            VmPushBoolean(state, 1);
            return 1;
        }
        if (ErrorCode code = AsyncDrawNextFrame(state, record, 0)) return code;
        VmPushBoolean(state, 0);
        return 1;
    }

    int n = DoubleToIntSaturated(VmCheckNumber(state, 2));
    if (n < 0) n = 0;
    if (!display->layersOn) return ERR_NOLAYERS;
    auto current = static_cast<int>(Ask(record, ADQ_CURRENTFRAME, nullptr));
    auto count = static_cast<int>(Ask(record, ADQ_FRAMECOUNT, nullptr));
    if (n == 0 || n > count) {
        if (record->done) {
            if (ErrorCode code = Finish(state, record)) return code;
            VmPushBoolean(state, 1);
            return 1;
        }
        if (n > count) return ERR_ANIMFRAME;
    }
    // 0 always means the next frame, also before the first one, or a loop would never start.
    if (n != 0 && n == current) {
        VmPushBoolean(state, 0);
        return 1;
    }
    if (n != 0 && n != current + 1) {
        ErrorCode code = 0;
        const bool kept =
            CallMaker(record, [&] { code = static_cast<ErrorCode>(Ask(record, ADQ_JUMP, Number(n))); });
        if (code) return code;
        if (!kept) {
            // The maker ended its object while jumping: nothing more is shown, as after a frame.
            VmPushBoolean(state, 0);
            return 1;
        }
        if (display->outputType == OUTPUT_BGPIC)
            MarkLayerDirty(record);
        else
            Ask(record, ADQ_SHOWFRAME, nullptr);
        record->done = n == count;
        VmPushBoolean(state, record->done);
        return 1;
    }
    if (ErrorCode code = AsyncDrawNextFrame(state, record, 0)) return code;
    VmPushBoolean(state, 0);
    return 1;
}

int FinishAsyncDrawCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    AsyncDraw *record = nullptr;
    if (ErrorCode code = FindAsyncDraw(GetObjectIdArg(state, 1), &record)) return code;
    return FinishAndRemove(state, record, record->done, record->done);
}

int CancelAsyncDrawCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    return RemoveAsyncDraw(state, GetObjectIdArg(state, 1), 0);
}

void FreeClipPointerAsyncObjects(VmState *state)
{
    FreeAllAsyncDraws(state);
    FreeAllClipRegions(state);
    FreeAllPointerImages(state);
}
