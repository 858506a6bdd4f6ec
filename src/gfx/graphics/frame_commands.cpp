// The graphics library's frame pacing and geometry commands.
#include "common/number_conversions.h"
#include "gfx/graphics/frame_rate.h"
#include "gfx/graphics/graphics_commands.h"
#include "kernel/args/args.h"
#include "vm/api.h"

#include <algorithm>

// Lets scripts wait for the vertical blank, set or read the frame limit, and intersect two boxes.
// The pacing commands only check arguments and delegate to the frame-rate functions, while the
// intersection is computed here.
int VWaitCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    if (ErrorCode error = WaitVerticalBlank(state, 0)) return error;
    return 0;
}

int SetFPSLimitCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    // Zero or a negative number selects the default limit, as SetFpsLimit decides.
    SetFpsLimit(GetOptIntArg(state, 1, nullptr));
    return 0;
}

int GetFPSLimitCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    lua_pushnumber(state, GetFpsLimit());
    return 1;
}

int IntersectionCommand(VmState *state)
{
    CheckArgs(state, 8, 8, 0, 0);
    long long v[8];
    for (int i = 0; i < 8; i++)
        v[i] = GetOptIntArg(state, i + 1, nullptr);
    // 64-bit ends, so boxes near the int range do not wrap into overlap.
    long long x = std::max(v[0], v[4]), y = std::max(v[1], v[5]);
    // Boxes 0, 0, 100, 100 and 50, 50, 100, 100 give right = 100 and bottom = 100, so the result
    // is 50, 50, 50, 50.
    long long right = std::min(v[0] + v[2], v[4] + v[6]);
    long long bottom = std::min(v[1] + v[3], v[5] + v[7]);
    double out[4] = {0, 0, 0, 0};
    // Boxes that merely touch have x == right and return four zeros, like boxes far apart.
    if (x < right && y < bottom) {
        out[0] = static_cast<double>(x);
        out[1] = static_cast<double>(y);
        out[2] = static_cast<double>(right - x);
        out[3] = static_cast<double>(bottom - y);
    }
    for (double value : out)
        lua_pushnumber(state, value);
    return 4;
}
