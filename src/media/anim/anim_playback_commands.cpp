// The anim library's playback commands: PlayAnim (blocking or asynchronous, with an option
// table or plain speed and runs) and PlayAnimDisk (a file played once without an anim object).
#include "media/anim/anim_commands.h"

#include "common/error_codes.h"
#include "display/display.h"
#include "gfx/graphics/draw_tags_commands.h"
#include "kernel/args/args.h"
#include "media/anim/anim_object.h"
#include "media/anim/anim_playback.h"
#include "media/anim_build.h"
#include "objects/output/output_selection.h"
#include "vm/api.h"
#include "vm/auxlib.h"

namespace
{

int PollForPlayback(VmState *state, ErrorCode *error)
{
    return PollEvents(state, POLLEVENTS_BLOCKING, nullptr, error);
}

const AnimPlaybackEvents kEvents{PollForPlayback, DelayWithEvents};

bool IsLastTable(VmState *state, int index)
{
    return lua_gettop(state) == index && lua_type(state, index) == VM_TTABLE;
}

// The shared part of both commands: the anim's draw tags from argument 4 when it is the
// last argument and a table, then the playback.
int PlayAnimCore(VmState *state, AnimPlayRequest *r)
{
    AnimRecord *anim = nullptr;
    if (ErrorCode code = FindAnim(state, r->id, &anim, 0)) return code;
    if (IsLastTable(state, 4)) {
        if (ErrorCode code = ParseDisplayTags(state, 4, anim->width, anim->height, anim->width, anim->height,
                                              0, &r->tags, &r->layerTags, DRAWTAGS_RESET))
            return code;
    } else {
        ResetTransformTags(&r->tags);
        ResetLayerTags(&r->layerTags);
    }
    void *handle = nullptr;
    AnimPlayback *playback = nullptr;
    if (ErrorCode code = StartAnimPlayback(state, r, &playback, r->async ? &handle : nullptr)) return code;
    if (handle) {
        lua_pushlightuserdata(state, handle);
        return 1;
    }
    ErrorCode code = RunAnimPlayback(playback, kEvents);
    FreeAnimPlayback(playback);
    return code;
}

} // namespace

int PlayAnimCommand(VmState *state)
{
    CheckArgs(state, 1, 5, 0, 0);
    AnimPlayRequest r{};
    r.id = GetObjectIdArg(state, 1);
    r.x = VmOptInt(state, 2, 0);
    r.y = VmOptInt(state, 3, 0);
    r.times = 1;
    if (IsLastTable(state, 4)) {
        GetTableIntField(state, 4, "speed", &r.speed, nullptr);
        GetTableIntField(state, 4, "times", &r.times, nullptr);
        GetTableIntField(state, 4, "async", &r.async, nullptr);
    } else {
        r.speed = VmOptInt(state, 4, 0);
        r.times = VmOptInt(state, 5, 1);
    }
    AnimRecord *anim = nullptr;
    // Playing the anim that is the current output ends that selection first.
    if (!FindAnim(state, r.id, &anim, 0) && IsAnimSelected(anim))
        if (ErrorCode code = EndSelectOutput(state, 0)) return code;
    return PlayAnimCore(state, &r);
}

int PlayAnimDiskCommand(VmState *state)
{
    CheckArgs(state, 1, 7, 0, 0);
    AnimPlayRequest r{};
    r.x = VmOptInt(state, 2, 0);
    r.y = VmOptInt(state, 3, 0);
    r.speed = VmOptInt(state, 5, 0);
    r.times = VmOptInt(state, 7, 1);
    const int top = lua_gettop(state);
    if (ErrorCode code = LoadAnimOrSprite(state, ANIMTARGET_PLAYDISK); code >= 1000) return code;
    r.id = GetObjectIdArg(state, top + 1);
    lua_settop(state, top);
    int result = PlayAnimCore(state, &r);
    // Freed, or detached while the layer it left shows it.
    FreeAnimObject(state, r.id, 0);
    return result >= 1000 ? result : 0;
}
