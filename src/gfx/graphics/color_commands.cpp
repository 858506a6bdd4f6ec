// The graphics library's colour commands.
#include "common/error_codes.h"
#include "common/number_conversions.h"
#include "display/display.h"
#include "gfx/graphics/colors.h"
#include "gfx/graphics/graphics_commands.h"
#include "kernel/args/args.h"
#include "objects/bgpic/bgpic.h"
#include "platform/bitmaps.h"
#include "vm/api.h"

#include <cstdlib>

namespace
{

// Gives scripts colour arithmetic: splitting a colour into channels, composing and mixing colours,
// and looking up random, screen-depth and palette colours. The commands read their arguments,
// compute an unsigned 32-bit word and hand it to PushColor, which returns the one result as a
// number. Going through double keeps words of 2^31 and above positive.
int PushColor(VmState *state, uint32_t colour)
{
    lua_pushnumber(state, static_cast<double>(colour));
    return 1;
}

// Colours of 2^31 and above arrive as unsigned numbers.
uint32_t CheckColor(VmState *state, int index)
{
    return static_cast<uint32_t>(VmCheckInt(state, index));
}

template <int Shift> int ChannelCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    // For 0xFF8040, shift 16 gives 255, shift 8 gives 128 and shift 0 gives 64.
    return PushColor(state, (CheckColor(state, 1) >> Shift) & 255);
}

} // namespace

int RedCommand(VmState *state)
{
    return ChannelCommand<16>(state);
}

int GreenCommand(VmState *state)
{
    return ChannelCommand<8>(state);
}

int BlueCommand(VmState *state)
{
    return ChannelCommand<0>(state);
}

int RGBCommand(VmState *state)
{
    CheckArgs(state, 3, 3, 0, 0);
    auto part = [state](int index) { return static_cast<uint32_t>(GetOptIntArg(state, index, nullptr)); };
    // The arguments come as red, green, blue: 255, 128, 64 gives 0xFF8040.
    return PushColor(state, part(3) | part(2) << 8 | part(1) << 16);
}

int ARGBCommand(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    uint32_t alpha = static_cast<uint32_t>(GetOptIntArg(state, 1, nullptr));
    // Alpha is ORed into the top byte, so the colour should arrive with that byte clear: 128 and
    // 0xFF0000 give 0x80FF0000.
    return PushColor(state, CheckColor(state, 2) | alpha << 24);
}

int MixRGBCommand(VmState *state)
{
    CheckArgs(state, 3, 3, 0, 0);
    uint32_t colour1 = CheckColor(state, 1);
    uint32_t colour2 = CheckColor(state, 2);
    double ratio = GetNumberOrPercentArg(state, 3, 255, 1, nullptr);
    // A negative ratio would push channels out of 0..255 into their neighbours.
    if (!(ratio >= 0 && ratio <= 255)) return ERR_WRONGUSAGE;
    // The range test above also fails for NaN, so this cast always gets a value it can represent;
    // 127.9 becomes 127.
    return PushColor(state, MixColors(colour1, colour2, static_cast<int>(ratio)));
}

int GetRandomColorCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    // drand48 yields values in [0, 1), the range RandomColorForSample expects.
    return PushColor(state, RandomColorForSample(drand48()));
}

int GetRealColorCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    return PushColor(state, RealColor(CheckColor(state, 1), OsScreenDepth()));
}

int GetPenCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    int pen = VmCheckInt(state, 1);
    // Clamps instead of failing, so pen 300 reads entry 255 and pen -5 reads entry 0.
    pen = pen < 0 ? 0 : pen > 255 ? 255 : pen;
    BGPicRecord *bgpic = CurrentBGPic();
    return PushColor(state, bgpic && bgpic->palette ? bgpic->palette[pen] : 0xFFFFFFFFu);
}
