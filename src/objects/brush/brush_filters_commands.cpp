// The brush library's filters and distortions: convolution, tone and colour filters,
// artistic effects, colour reduction and the four geometric distortions, each over one
// kernel of the bitmap layer. Range tests that need no brush come before the lookup.
#include "objects/brush/brush_ops_commands.h"

#include "common/error_codes.h"
#include "gfx/codecs/quantize.h"
#include "gfx/distort/distort.h"
#include "gfx/filters/filters.h"
#include "gfx/kernels/geometric_bitmap.h"
#include "kernel/args/args.h"
#include "kernel/registry/command_registration.h"
#include "objects/brush/brush.h"
#include "objects/brush/brush_ops.h"
#include "vm/api.h"
#include "vm/auxlib.h"

#include <algorithm>

namespace
{

double NumberOr(VmState *state, int index, double fallback)
{
    return BrushArgGiven(state, index) ? VmCheckFiniteNumber(state, index) : fallback;
}

int IntOr(VmState *state, int index, int fallback)
{
    return BrushArgGiven(state, index) ? VmCheckInt(state, index) : fallback;
}

// The four convolutions: radius (0) and, for the blur, sigma (radius / 3).
int Convolve(VmState *state, int mode, double fixedSigma)
{
    CheckArgs(state, 1, mode == CONVOLVE_BLUR ? 3 : 2, 0, 0);
    const ObjectId id = GetObjectIdArg(state, 1);
    const double radius = NumberOr(state, 2, 0);
    const double sigma = mode == CONVOLVE_BLUR ? NumberOr(state, 3, radius / 3) : fixedSigma;
    if (!(radius >= 0)) return ERR_WRONGUSAGE;
    BrushRecord *brush = nullptr;
    if (ErrorCode code = GetBrushToModify(state, id, &brush)) return code;
    // Only the blur reaches the alpha channel.
    BitMap *alpha = mode == CONVOLVE_BLUR ? brush->alpha : nullptr;
    return ConvolveBitMap(mode, brush->bitmap, alpha, brush->width, brush->height, radius, sigma, nullptr);
}

int BlurBrushCommand(VmState *state)
{
    return Convolve(state, CONVOLVE_BLUR, 0);
}

int EmbossBrushCommand(VmState *state)
{
    return Convolve(state, CONVOLVE_EMBOSS, 1.0);
}

int EdgeBrushCommand(VmState *state)
{
    return Convolve(state, CONVOLVE_EDGE, 0.0);
}

int SharpenBrushCommand(VmState *state)
{
    return Convolve(state, CONVOLVE_SHARPEN, 1.0);
}

int SolarizeBrushCommand(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    const ObjectId id = GetObjectIdArg(state, 1);
    const int threshold = BrushLevelArg(state, 2);
    BrushRecord *brush = nullptr;
    if (ErrorCode code = GetBrushToModify(state, id, &brush)) return code;
    return SolarizeBitMap(brush->bitmap, brush->width, brush->height, threshold);
}

int GammaBrushCommand(VmState *state)
{
    CheckArgs(state, 4, 4, 0, 0);
    const ObjectId id = GetObjectIdArg(state, 1);
    const double red = VmCheckFiniteNumber(state, 2), green = VmCheckFiniteNumber(state, 3),
                 blue = VmCheckFiniteNumber(state, 4);
    BrushRecord *brush = nullptr;
    if (ErrorCode code = GetBrushToModify(state, id, &brush)) return code;
    return GammaBitMap(brush->bitmap, brush->width, brush->height, red, green, blue);
}

int ContrastBrushCommand(VmState *state)
{
    CheckArgs(state, 2, 3, 0, 0);
    const ObjectId id = GetObjectIdArg(state, 1);
    const int raise = VmCheckInt(state, 2) != 0;
    const int times = IntOr(state, 3, 1);
    if (times < 1) return ERR_WRONGUSAGE;
    BrushRecord *brush = nullptr;
    if (ErrorCode code = GetBrushToModify(state, id, &brush)) return code;
    return ContrastBitMap(brush->bitmap, brush->width, brush->height, raise, times, nullptr);
}

int ModulateBrushCommand(VmState *state)
{
    CheckArgs(state, 4, 4, 0, 0);
    const ObjectId id = GetObjectIdArg(state, 1);
    const double brightness = VmCheckFiniteNumber(state, 2), saturation = VmCheckFiniteNumber(state, 3),
                 hue = VmCheckFiniteNumber(state, 4);
    if (!(brightness >= 0 && saturation >= 0 && hue >= 0)) return ERR_WRONGUSAGE;
    BrushRecord *brush = nullptr;
    if (ErrorCode code = GetBrushToModify(state, id, &brush)) return code;
    return ModulateBitMap(brush->bitmap, brush->width, brush->height, brightness, saturation, hue);
}

int SepiaToneBrushCommand(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    const ObjectId id = GetObjectIdArg(state, 1);
    const int threshold = BrushLevelArg(state, 2);
    BrushRecord *brush = nullptr;
    if (ErrorCode code = GetBrushToModify(state, id, &brush)) return code;
    return SepiaBitMap(brush->bitmap, brush->width, brush->height, threshold);
}

int CharcoalBrushCommand(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    const ObjectId id = GetObjectIdArg(state, 1);
    const double radius = VmCheckFiniteNumber(state, 2);
    if (!(radius >= 0)) return ERR_WRONGUSAGE;
    BrushRecord *brush = nullptr;
    if (ErrorCode code = GetBrushToModify(state, id, &brush)) return code;
    return CharcoalBitMap(brush->bitmap, brush->alpha, brush->width, brush->height, radius, 1.0);
}

int SwirlBrushCommand(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    const ObjectId id = GetObjectIdArg(state, 1);
    const int degrees = VmCheckInt(state, 2);
    BrushRecord *brush = nullptr;
    if (ErrorCode code = GetBrushToModify(state, id, &brush)) return code;
    return SwirlBitMap(brush->bitmap, brush->mask, brush->alpha, brush->width, brush->height, degrees);
}

int PixelateBrushCommand(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    const ObjectId id = GetObjectIdArg(state, 1);
    const int size = VmCheckInt(state, 2);
    if (size < 1) return ERR_WRONGUSAGE;
    BrushRecord *brush = nullptr;
    if (ErrorCode code = GetBrushToModify(state, id, &brush)) return code;
    if (size > brush->width || size > brush->height) return ERR_WRONGUSAGE;
    return PixelateBitMap(brush->bitmap, brush->mask, brush->alpha, brush->width, brush->height, size);
}

int BrushToMonochromeCommand(VmState *state)
{
    CheckArgs(state, 1, 2, 0, 0);
    const ObjectId id = GetObjectIdArg(state, 1);
    const int dither = IntOr(state, 2, 1);
    BrushRecord *brush = nullptr;
    if (ErrorCode code = GetBrushToModify(state, id, &brush)) return code;
    return MonochromeBitMap(brush->bitmap, brush->width, brush->height, dither);
}

int WaterRippleBrushCommand(VmState *state)
{
    CheckArgs(state, 1, 6, 0, 0);
    const ObjectId id = GetObjectIdArg(state, 1);
    const int waveLength = IntOr(state, 2, 32), amplitude = IntOr(state, 3, 1), phase = IntOr(state, 4, 0);
    const double centreX = NumberOr(state, 5, 0.5), centreY = NumberOr(state, 6, 0.5);
    BrushRecord *brush = nullptr;
    if (ErrorCode code = GetBrushToModify(state, id, &brush)) return code;
    return WaterRippleBitMap(brush->bitmap, brush->mask, brush->alpha, brush->width, brush->height,
                             waveLength, amplitude, phase, centreX, centreY);
}

int OilPaintBrushCommand(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    const ObjectId id = GetObjectIdArg(state, 1);
    const double radius = VmCheckFiniteNumber(state, 2);
    if (!(radius >= 0)) return ERR_WRONGUSAGE;
    BrushRecord *brush = nullptr;
    if (ErrorCode code = GetBrushToModify(state, id, &brush)) return code;
    return OilPaintBitMap(brush->bitmap, brush->width, brush->height, radius);
}

int QuantizeBrushCommand(VmState *state)
{
    CheckArgs(state, 1, 3, 0, 0);
    const ObjectId id = GetObjectIdArg(state, 1);
    const int colours = IntOr(state, 2, 256), dither = IntOr(state, 3, 1);
    BrushRecord *brush = nullptr;
    if (ErrorCode code = GetBrushToModify(state, id, &brush)) return code;
    if (colours < 1 || colours > 256) return ERR_WRONGUSAGE;
    return QuantizeBitMap(brush->bitmap, brush->width, brush->height, colours, dither);
}

// The distortion core: up to most numbers from argument 2, the smooth flag after them.
int Distort(VmState *state, int method, int most)
{
    const ObjectId id = GetObjectIdArg(state, 1);
    const int count = std::min(lua_gettop(state) - 1, most);
    const int smooth = IntOr(state, most + 2, 0);
    double numbers[DISTORT_COEFFICIENTS] = {};
    for (int i = 0; i < count; i++)
        numbers[i] = VmCheckFiniteNumber(state, i + 2);
    BrushRecord *brush = nullptr;
    if (ErrorCode code = GetBrushToModify(state, id, &brush)) return code;
    if (method != DISTORT_PERSPECTIVE) return DistortBrushRecord(brush, method, count, numbers, smooth);
    // Each corner of the brush goes to its point: source x, source y, target x, target y.
    const double w = brush->width, h = brush->height;
    const double corners[4][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    double pairs[16];
    for (int i = 0; i < 4; i++) {
        pairs[4 * i] = corners[i][0];
        pairs[4 * i + 1] = corners[i][1];
        pairs[4 * i + 2] = numbers[2 * i];
        pairs[4 * i + 3] = numbers[2 * i + 1];
    }
    return DistortBrushRecord(brush, method, 16, pairs, smooth);
}

int PerspectiveDistortBrushCommand(VmState *state)
{
    CheckArgs(state, 9, 10, 0, 0);
    return Distort(state, DISTORT_PERSPECTIVE, 8);
}

int ArcDistortBrushCommand(VmState *state)
{
    CheckArgs(state, 2, 6, 0, 0);
    return Distort(state, DISTORT_ARC, 4);
}

int PolarDistortBrushCommand(VmState *state)
{
    CheckArgs(state, 1, 8, 0, 0);
    return Distort(state, DISTORT_POLAR, 6);
}

int BarrelDistortBrushCommand(VmState *state)
{
    CheckArgs(state, 4, 12, 0, 0);
    return Distort(state, DISTORT_BARREL, 10);
}

const CommandTableEntry kBrushFilterCommands[] = {
    {"BlurBrush", BlurBrushCommand},
    {"EmbossBrush", EmbossBrushCommand},
    {"EdgeBrush", EdgeBrushCommand},
    {"SharpenBrush", SharpenBrushCommand},
    {"SolarizeBrush", SolarizeBrushCommand},
    {"GammaBrush", GammaBrushCommand},
    {"ContrastBrush", ContrastBrushCommand},
    {"ModulateBrush", ModulateBrushCommand},
    {"SepiaToneBrush", SepiaToneBrushCommand},
    {"CharcoalBrush", CharcoalBrushCommand},
    {"SwirlBrush", SwirlBrushCommand},
    {"PixelateBrush", PixelateBrushCommand},
    {"BrushToMonochrome", BrushToMonochromeCommand},
    {"WaterRippleBrush", WaterRippleBrushCommand},
    {"OilPaintBrush", OilPaintBrushCommand},
    {"QuantizeBrush", QuantizeBrushCommand},
    {"PerspectiveDistortBrush", PerspectiveDistortBrushCommand},
    {"ArcDistortBrush", ArcDistortBrushCommand},
    {"PolarDistortBrush", PolarDistortBrushCommand},
    {"BarrelDistortBrush", BarrelDistortBrushCommand},
    {nullptr, nullptr},
};

} // namespace

void RegisterBrushFilterCommands(VmState *state)
{
    RegisterGlobalCommands(state, kBrushFilterCommands, "brush");
}
