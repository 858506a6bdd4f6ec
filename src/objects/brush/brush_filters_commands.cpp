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

// Runs the filter and distortion commands on a brush in place. A command checks its argument
// count, reads its arguments, looks the brush up for modification and passes its planes and size,
// or for distortions the whole record, to a kernel whose error code it returns. Commands of the
// same shape share a template, with the kernel or mode fixed at compile time. Optional arguments
// fall back to defaults through NumberOr and IntOr, and since arguments are read before the
// lookup, a wrong type is met before the brush is touched.
double NumberOr(VmState *state, int index, double fallback)
{
    return BrushArgGiven(state, index) ? VmCheckFiniteNumber(state, index) : fallback;
}

// The fallback is used only for an argument that is not given; a given one must still pass the
// integer check.
int IntOr(VmState *state, int index, int fallback)
{
    return BrushArgGiven(state, index) ? VmCheckInt(state, index) : fallback;
}

// The four convolutions: radius (0) and, for the blur, sigma (radius / 3); the others
// have a fixed sigma.
template <int Mode> int Convolve(VmState *state)
{
    // The limits include the brush id, so the blur takes up to three arguments and the other modes
    // two.
    CheckArgs(state, 1, Mode == CONVOLVE_BLUR ? 3 : 2, 0, 0);
    const ObjectId id = GetObjectIdArg(state, 1);
    const double radius = NumberOr(state, 2, 0);
    // A blur of radius 6 without a sigma uses 2. Edge always passes 0, and emboss and sharpen pass
    // 1. A negative radius would give a negative sigma here, but the next test returns before it
    // is used.
    const double sigma = Mode == CONVOLVE_BLUR   ? NumberOr(state, 3, radius / 3)
                         : Mode == CONVOLVE_EDGE ? 0.0
                                                 : 1.0;
    // Written as a negated comparison so that NaN would be refused along with negative values.
    if (!(radius >= 0)) return ERR_WRONGUSAGE;
    BrushRecord *brush = nullptr;
    if (ErrorCode code = GetBrushToModify(state, id, &brush)) return code;
    // Only the blur reaches the alpha channel.
    BitMap *alpha = Mode == CONVOLVE_BLUR ? brush->alpha : nullptr;
    return ConvolveBitMap(Mode, brush->bitmap, alpha, brush->width, brush->height, radius, sigma, nullptr);
}

// The tone filters of one level (0 to 255, or a percentage of it).
template <ErrorCode (*Kernel)(BitMap *, int, int, int)> int LevelFilter(VmState *state)
{
    // Kernels used here must share the signature bitmap, width, height, level; neither mask nor
    // alpha reaches them.
    CheckArgs(state, 2, 2, 0, 0);
    const ObjectId id = GetObjectIdArg(state, 1);
    const int threshold = BrushLevelArg(state, 2);
    BrushRecord *brush = nullptr;
    if (ErrorCode code = GetBrushToModify(state, id, &brush)) return code;
    return Kernel(brush->bitmap, brush->width, brush->height, threshold);
}

// The artistic filters of one radius, which must not be negative.
ErrorCode Charcoal(BrushRecord *brush, double radius)
{
    return CharcoalBitMap(brush->bitmap, brush->alpha, brush->width, brush->height, radius, 1.0);
}

// Only the colour plane is handed over, while Charcoal passes alpha too. Both wrappers take the
// record so that one RadiusFilter can drive kernels with different parameter lists.
ErrorCode OilPaint(BrushRecord *brush, double radius)
{
    return OilPaintBitMap(brush->bitmap, brush->width, brush->height, radius);
}

template <ErrorCode (*Kernel)(BrushRecord *, double)> int RadiusFilter(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    const ObjectId id = GetObjectIdArg(state, 1);
    const double radius = VmCheckFiniteNumber(state, 2);
    // Zero is accepted and left to the kernel; only values below it stop here, before the brush is
    // looked up.
    if (!(radius >= 0)) return ERR_WRONGUSAGE;
    BrushRecord *brush = nullptr;
    if (ErrorCode code = GetBrushToModify(state, id, &brush)) return code;
    return Kernel(brush, radius);
}

int GammaBrushCommand(VmState *state)
{
    CheckArgs(state, 4, 4, 0, 0);
    const ObjectId id = GetObjectIdArg(state, 1);
    // The three values have to be finite but get no range test here, so zero and negative ones
    // reach the kernel.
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
    // Any nonzero number counts as raising the contrast, including a negative one.
    const int raise = VmCheckInt(state, 2) != 0;
    const int times = IntOr(state, 3, 1);
    // The repeat count is 1 when left out; an explicit 0 is an error and not a call that does
    // nothing.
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
    // One negative value among the three is enough to refuse the call.
    if (!(brightness >= 0 && saturation >= 0 && hue >= 0)) return ERR_WRONGUSAGE;
    BrushRecord *brush = nullptr;
    if (ErrorCode code = GetBrushToModify(state, id, &brush)) return code;
    return ModulateBitMap(brush->bitmap, brush->width, brush->height, brightness, saturation, hue);
}

int SwirlBrushCommand(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    const ObjectId id = GetObjectIdArg(state, 1);
    const int degrees = VmCheckInt(state, 2);
    BrushRecord *brush = nullptr;
    if (ErrorCode code = GetBrushToModify(state, id, &brush)) return code;
    // Mask and alpha go along with the colours because the swirl moves pixels, and transparency
    // has to move with them. The angle may be negative or above a full turn.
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
    // This half of the range test needs the brush size, so it has to follow the lookup. A brush of
    // 20 x 8 accepts a size of 8 and refuses 9, because the smaller side sets the limit.
    if (size > brush->width || size > brush->height) return ERR_WRONGUSAGE;
    return PixelateBitMap(brush->bitmap, brush->mask, brush->alpha, brush->width, brush->height, size);
}

int BrushToMonochromeCommand(VmState *state)
{
    CheckArgs(state, 1, 2, 0, 0);
    const ObjectId id = GetObjectIdArg(state, 1);
    // Dithering is on unless the script passes 0.
    const int dither = IntOr(state, 2, 1);
    BrushRecord *brush = nullptr;
    if (ErrorCode code = GetBrushToModify(state, id, &brush)) return code;
    return MonochromeBitMap(brush->bitmap, brush->width, brush->height, dither);
}

int WaterRippleBrushCommand(VmState *state)
{
    CheckArgs(state, 1, 6, 0, 0);
    const ObjectId id = GetObjectIdArg(state, 1);
    // With only the id given, the kernel gets wave length 32, amplitude 1, phase 0 and the centre
    // 0.5, 0.5. None of these is range tested here.
    const int waveLength = IntOr(state, 2, 32), amplitude = IntOr(state, 3, 1), phase = IntOr(state, 4, 0);
    const double centreX = NumberOr(state, 5, 0.5), centreY = NumberOr(state, 6, 0.5);
    BrushRecord *brush = nullptr;
    if (ErrorCode code = GetBrushToModify(state, id, &brush)) return code;
    return WaterRippleBitMap(brush->bitmap, brush->mask, brush->alpha, brush->width, brush->height,
                             waveLength, amplitude, phase, centreX, centreY);
}

int QuantizeBrushCommand(VmState *state)
{
    CheckArgs(state, 1, 3, 0, 0);
    const ObjectId id = GetObjectIdArg(state, 1);
    const int colours = IntOr(state, 2, 256), dither = IntOr(state, 3, 1);
    BrushRecord *brush = nullptr;
    if (ErrorCode code = GetBrushToModify(state, id, &brush)) return code;
    // This test follows the lookup, so a bad id is reported ahead of a bad colour count. Both 1
    // and 256 are accepted.
    if (colours < 1 || colours > 256) return ERR_WRONGUSAGE;
    return QuantizeBitMap(brush->bitmap, brush->width, brush->height, colours, dither);
}

// The distortions: Least arguments or more (the brush first), up to Most numbers from
// argument 2 and the smooth flag after them.
template <int Method, int Least, int Most> int Distort(VmState *state)
{
    // The upper limit is the brush, Most numbers and the smooth flag. For the arc, with Least 2
    // and Most 4, that allows two to six arguments.
    CheckArgs(state, Least, Most + 2, 0, 0);
    const ObjectId id = GetObjectIdArg(state, 1);
    // The brush is subtracted and the flag cut off by the minimum: an arc call with three
    // arguments has two numbers, and one with six has min(5, 4) = 4.
    const int count = std::min(lua_gettop(state) - 1, Most);
    // The flag has a fixed place after the last possible number, so a call that passes it has all
    // the number places before it read and checked too.
    const int smooth = IntOr(state, Most + 2, 0);
    // The array must hold at least the largest Most in the command table, which is 10. Numbers not
    // given stay 0, and count tells the kernel how many were.
    double numbers[DISTORT_COEFFICIENTS] = {};
    for (int i = 0; i < count; i++)
        numbers[i] = VmCheckFiniteNumber(state, i + 2);
    BrushRecord *brush = nullptr;
    if (ErrorCode code = GetBrushToModify(state, id, &brush)) return code;
    // The other methods take the script's numbers as they are. Perspective needs the brush size
    // for its source corners, so its pairs can be built only after the lookup.
    if (Method != DISTORT_PERSPECTIVE) return DistortBrushRecord(brush, Method, count, numbers, smooth);
    // Each corner of the brush goes to its point: source x, source y, target x, target y.
    const double w = brush->width, h = brush->height;
    // The corner order fixes the order of the script's points: 0,0 first, then w,0, then w,h and
    // last 0,h.
    const double corners[4][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    double pairs[16];
    for (int i = 0; i < 4; i++) {
        // For a brush of 100 x 50 and i = 2, pairs 8 to 11 become 100, 50, numbers[4], numbers[5].
        pairs[4 * i] = corners[i][0];
        pairs[4 * i + 1] = corners[i][1];
        pairs[4 * i + 2] = numbers[2 * i];
        pairs[4 * i + 3] = numbers[2 * i + 1];
    }
    // The count is 16, four values for each of four corners, and not the eight numbers the script
    // gave.
    return DistortBrushRecord(brush, Method, 16, pairs, smooth);
}

// In the Distort entries Least counts the brush and Most does not. Perspective with 9 and 8
// therefore demands all eight numbers, barrel with 4 and 10 at least three, and polar with 1 and 6
// none.
const CommandTableEntry kBrushFilterCommands[] = {
    {"BlurBrush", Convolve<CONVOLVE_BLUR>},
    {"EmbossBrush", Convolve<CONVOLVE_EMBOSS>},
    {"EdgeBrush", Convolve<CONVOLVE_EDGE>},
    {"SharpenBrush", Convolve<CONVOLVE_SHARPEN>},
    {"SolarizeBrush", LevelFilter<SolarizeBitMap>},
    {"GammaBrush", GammaBrushCommand},
    {"ContrastBrush", ContrastBrushCommand},
    {"ModulateBrush", ModulateBrushCommand},
    {"SepiaToneBrush", LevelFilter<SepiaBitMap>},
    {"CharcoalBrush", RadiusFilter<Charcoal>},
    {"SwirlBrush", SwirlBrushCommand},
    {"PixelateBrush", PixelateBrushCommand},
    {"BrushToMonochrome", BrushToMonochromeCommand},
    {"WaterRippleBrush", WaterRippleBrushCommand},
    {"OilPaintBrush", RadiusFilter<OilPaint>},
    {"QuantizeBrush", QuantizeBrushCommand},
    {"PerspectiveDistortBrush", Distort<DISTORT_PERSPECTIVE, 9, 8>},
    {"ArcDistortBrush", Distort<DISTORT_ARC, 2, 4>},
    {"PolarDistortBrush", Distort<DISTORT_POLAR, 1, 6>},
    {"BarrelDistortBrush", Distort<DISTORT_BARREL, 4, 10>},
    {nullptr, nullptr},
};

} // namespace

void RegisterBrushFilterCommands(VmState *state)
{
    RegisterGlobalCommands(state, kBrushFilterCommands, "brush");
}
