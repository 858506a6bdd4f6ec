// Asynchronous draws: AsyncDrawFrame, FinishAsyncDraw, CancelAsyncDraw and the shutdown of the
// graphics library's object lists.
#include "gfx/graphics/async_draw.h"
#include "gfx/graphics/clip_regions.h"
#include "gfx/graphics/graphics_commands.h"
#include "gfx/graphics/pointers.h"

#include "common/error_codes.h"
#include "common/number_conversions.h"
#include "display/display.h"
#include "display/display_object.h"
#include "display/display_state.h"
#include "display/displays/display_list.h"
#include "kernel/args/args.h"
#include "vm/api.h"
#include "vm/auxlib.h"

using async_draw::Ask;
using async_draw::CallMaker;
using async_draw::FinishAndRemove;
using async_draw::MarkLayerDirty;
using async_draw::Number;

namespace
{

// Drawing of a frame is refused while a brush, mask or alpha channel is the output.
ErrorCode CheckOutput(const DisplayObject *display)
{
    // With no current display there is no output selection to refuse, so the check passes and
    // FindAsyncDraw judges the id.
    return display ? OutputSelectionRefusal(display) : 0;
}

ErrorCode Finish(VmState *state, AsyncDraw *record)
{
    return AsyncDrawNextFrame(state, record, 1);
}

} // namespace

int AsyncDrawFrameCommand(VmState *state)
{
    // The optional second argument is the frame wanted. Each nonzero error code is returned in the
    // place of the result count.
    CheckArgs(state, 1, 2, 0, 0);
    DisplayObject *display = CurrentDisplay;
    if (ErrorCode code = CheckOutput(display)) return code;
    AsyncDraw *record = nullptr;
    if (ErrorCode code = FindAsyncDraw(GetObjectIdArg(state, 1), &record)) return code;
    // A draw can only be advanced while the display it was made on is the current one.
    if (record->display != display) return ERR_ADFWRONGDISP;

    // Without a frame number the last frame is followed by one more call: that call finds done
    // set, finishes and removes the object and answers true.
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

    int n = GetRangedIntArg(state, 2);
    if (n < 0) n = 0;
    if (!display->layersOn) return ERR_NOLAYERS;
    // Without a query function Ask gives 0 for both, so every n above 0 then lies past the count.
    auto current = static_cast<int>(Ask(record, ADQ_CURRENTFRAME, nullptr));
    auto count = static_cast<int>(Ask(record, ADQ_FRAMECOUNT, nullptr));
    if (n == 0 || n > count) {
        if (record->done) {
            if (ErrorCode code = Finish(state, record)) return code;
            VmPushBoolean(state, 1);
            return 1;
        }
        // A number past the end is an error only while the draw is not done; with done set it ends
        // the draw, just as 0 does.
        if (n > count) return ERR_ANIMFRAME;
    }
    // 0 always means the next frame, also before the first one, or a loop would never start.
    if (n != 0 && n == current) {
        VmPushBoolean(state, 0);
        return 1;
    }
    // With frame 2 current, n = 5 takes the jump here, while n = 3 falls through to the ordinary
    // next frame.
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
        // When output goes into a background picture the jump draws nothing itself: the layer is
        // marked dirty instead of asking the maker to show the frame.
        if (display->outputType == OUTPUT_BGPIC)
            MarkLayerDirty(record);
        else
            Ask(record, ADQ_SHOWFRAME, nullptr);
        // A jump bypasses the draw-frame function that otherwise sets done, so it is set here:
        // with 10 frames, n = 10 gives 1 and n = 9 gives 0.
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
    // done serves twice, as what the finish function is told and as the how of the removal, so a
    // draw stopped early passes 0 for both.
    return FinishAndRemove(state, record, record->done, record->done);
}

int CancelAsyncDrawCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    // Unlike FinishAsyncDraw this does not go through FinishAndRemove; the maker's cancel function
    // gets how 0.
    return RemoveAsyncDraw(state, GetObjectIdArg(state, 1), 0);
}

void FreeClipPointerAsyncObjects(VmState *state)
{
    FreeAllAsyncDraws(state);
    FreeAllClipRegions(state);
    FreeAllPointerImages(state);
}
