// The double-buffer commands: BeginDoubleBuffer, EndDoubleBuffer, Flip and GrabDesktop. They
// act on the current display.
#include "common/error_codes.h"
#include "display/adapter/display_routing.h"
#include "display/display_commands.h"
#include "display/display_object.h"
#include "display/displays/display_list.h"
#include "display/displays/displays.h"
#include "display/double_buffer/double_buffer.h"
#include "display/geometry/display_geometry.h"
#include "gfx/bitmap/bitmap.h"
#include "kernel/args/args.h"
#include "kernel/errors/error_slots.h"
#include "kernel/registry/command_registration.h"
#include "objects/bgpic/bgpic.h"
#include "objects/brush/brush.h"
#include "vm/api.h"
#include "vm/auxlib.h"

namespace
{

// Without a current display there is nothing to double-buffer.
ErrorCode NoDisplay()
{
    SetErrorNumber(1);
    return ERR_FINDDISPLAY;
}

// The pair of null pointers stays last as the end mark, so a new command goes above it.
const CommandTableEntry DoubleBufferCommands[] = {
    {"BeginDoubleBuffer", BeginDoubleBufferCommand},
    {"EndDoubleBuffer", EndDoubleBufferCommand},
    {"Flip", FlipCommand},
    {"GrabDesktop", GrabDesktopCommand},
    {nullptr, nullptr},
};

} // namespace

int BeginDoubleBufferCommand(VmState *state)
{
    CheckArgs(state, 0, 1, 0, 0);
    // Hardware buffers are asked for only with a nonzero argument; the 0 taken by default leads to
    // the display's own bitmaps.
    int hardware = VmOptInt(state, 1, 0);
    if (!CurrentDisplay) return NoDisplay();
    return BeginDoubleBufferImpl(state, CurrentDisplay, hardware != 0);
}

int EndDoubleBufferCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    if (!CurrentDisplay) return NoDisplay();
    return EndDoubleBufferImpl(state, CurrentDisplay);
}

int FlipCommand(VmState *state)
{
    CheckArgs(state, 0, 1, 0, 0);
    // A plain Flip waits for the vertical blank, since sync is 1 when left out; a script passes 0
    // to present at once.
    int sync = VmOptInt(state, 1, 1);
    if (!CurrentDisplay) return NoDisplay();
    return FlipImpl(state, CurrentDisplay, sync);
}

int GrabDesktopCommand(VmState *state)
{
    CheckArgs(state, 1, 2, 0, 0);
    int wasNil = 0;
    int number = GetOptIntArg(state, 1, &wasNil);
    ObjectId id{wasNil ? 0 : number, nullptr};
    if (!wasNil) {
        // Only a number chosen by the script can already belong to a brush, so the automatic case
        // skips this. An error here ends the command before any pixels are read.
        if (ErrorCode code = FreeBrushIfUnused(state, id, 0)) return code;
    }
    if (!CurrentDisplay) return NoDisplay();
    int given[4] = {0, 0, 0, 0};
    int present[4] = {0, 0, 0, 0};
    // Keys that are missing keep present at 0, and ResolveGrabArea then uses the monitor's own
    // value. On a 1920 x 1080 monitor at 0, 0, a table with x = 1800 and width = 400 gives a width
    // of 120 and the full height of 1080.
    if (lua_gettop(state) >= 2) {
        VmCheckType(state, 2, VM_TTABLE);
        static const char *const keys[4] = {"x", "y", "width", "height"};
        for (int i = 0; i < 4; i++)
            GetTableIntField(state, 2, keys[i], &given[i], &present[i]);
    }
    int x, y, width, height;
    if (ErrorCode code = ResolveGrabArea(CurrentDisplay, given, present, &x, &y, &width, &height))
        return code;
    // The command owns the grabbed bitmap until NewBrushRecord succeeds, which is why a failure
    // there has to dispose of it here.
    BitMap *bitmap = nullptr;
    if (ErrorCode code = GrabDisplayPixels(CurrentDisplay, x, y, width, height, &bitmap)) return code;
    if (wasNil) id.handle = &id; // asks for an automatic handle
    if (ErrorCode code = NewBrushRecord(&id, 0, width, height, width, 0, nullptr, bitmap, -1, nullptr,
                                        nullptr, nullptr, nullptr)) {
        DisposeBitMap(bitmap);
        return code;
    }
    // A script that chose the number knows it already, so only an automatic id is returned.
    if (!wasNil) return 0;
    return PushObjectId(state, id);
}

void InitDoubleBufferCommands(VmState *state)
{
    RegisterGlobalCommands(state, DoubleBufferCommands, "brush");
}
