// The brush library's image operations: colour edits, flips, mixes, rotation and transform,
// transparency planes, saving, cropping, flood fills, trimming, single pixels, exchange
// with script tables and the brushes made from others (shadow, border, texture, gradient).
#include "objects/brush/brush_ops_commands.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "common/number_conversions.h"
#include "display/display_state.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "gfx/codecs/image_files.h"
#include "gfx/codecs/save_options_commands.h"
#include "gfx/draw/gradient.h"
#include "gfx/filters/filters.h"
#include "gfx/graphics/positions.h"
#include "gfx/planes/planes.h"
#include "gfx/transform/matrix.h"
#include "gfx/transform/transform.h"
#include "kernel/args/args.h"
#include "kernel/registry/command_registration.h"
#include "objects/bgpic/bgpic_create_commands.h"
#include "objects/brush/brush.h"
#include "objects/brush/brush_ops.h"
#include "vm/api.h"
#include "vm/auxlib.h"

#include <algorithm>
#include <cmath>
#include <vector>

// Used here for its address alone, as the non-null handle that marks an automatic id in NewIdArg.
extern ObjectHeader *BrushList;

// The common entry for commands that change a brush in place: the selection check runs before the
// lookup, and vector brushes are excluded by flag. TransformCore does its own lookup because it
// accepts more kinds of brush.
ErrorCode GetBrushToModify(VmState *state, const ObjectId &id, BrushRecord **out)
{
    if (ErrorCode code = CheckBrushNotSelected(id)) return code;
    return GetBrush(state, id, out, OBJLOOKUP_MODIFY | OBJLOOKUP_NO_VECTOR);
}

bool BrushArgGiven(VmState *state, int index)
{
    // A missing argument and an explicit nil count the same, so a script can pass nil to skip an
    // optional argument and still give a later one.
    return lua_gettop(state) >= index && lua_type(state, index) != VM_TNIL;
}

int BrushLevelArg(VmState *state, int index)
{
    // Out-of-range levels are pulled to the nearest end instead of being refused: 300 becomes 255
    // and -20 becomes 0. The conversion to int comes first, since clamp works on ints here.
    return std::clamp(DoubleToIntSaturated(GetNumberOrPercentArg(state, index, 255, 0, nullptr)), 0, 255);
}

namespace
{

bool Given(VmState *state, int index)
{
    return BrushArgGiven(state, index);
}

int LevelArg(VmState *state, int index)
{
    return BrushLevelArg(state, index);
}

uint32_t ColourArg(VmState *state, int index)
{
    // The cast keeps the bits, so a script's -1 arrives as 0xFFFFFFFF. Commands that want plain
    // RGB mask the top byte off themselves.
    return static_cast<uint32_t>(VmCheckInt(state, index));
}

// A nil id asks for an automatic one: {0, non-null} until the record is made.
ObjectId NewIdArg(VmState *state, int index, int *automatic)
{
    const int number = GetOptIntArg(state, index, automatic);
    // In the automatic case the number is ignored, and the handle alone tells that no number was
    // given.
    return *automatic ? ObjectId{0, &BrushList} : ObjectId{number, nullptr};
}

// A numbered brush that a create command replaces goes first, silently.
ErrorCode FreeReplaced(VmState *state, const ObjectId &id, int automatic)
{
    // An automatic id has nothing to replace. Callers run this after their argument checks, so a
    // call with bad arguments does not cost the script its old brush.
    return automatic ? 0 : FreeBrushIfUnused(state, id, 0);
}

// The return value becomes the command's own result: a numbered brush pushes nothing, since the
// script already knows its id.
int PushNewId(VmState *state, const ObjectId &id, int automatic)
{
    return automatic ? PushObjectId(state, id) : 0;
}

// Takes over the planes: they go to the new record or are freed here, so callers just return the
// result. The id is passed by value because its address goes to NewBrushRecord, and the same copy
// is then pushed for automatic ids.
ErrorCode RegisterMade(VmState *state, ObjectId id, int automatic, BitMap *bitmap, BitMap *mask,
                       BitMap *alpha, int width, int height, int32_t key)
{
    if (ErrorCode code = NewBrushRecord(&id, 0, width, height, width, 0, nullptr, bitmap, key, mask, alpha,
                                        nullptr, nullptr)) {
        DisposeBitMap(bitmap), DisposeMask(mask), DisposeAlphaChannel(alpha);
        return code;
    }
    return PushNewId(state, id, automatic);
}

// Reads the pairs from table index 0 upwards, old colours at even and new ones at odd indices.
// With 0xFF0000 at index 0, 0x00FF00 at 1 and nil at 2, the result is one pair.
int ReplaceColorsCommand(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    const ObjectId id = GetObjectIdArg(state, 1);
    VmCheckType(state, 2, VM_TTABLE);
    std::vector<uint32_t> pairs;
    for (int index = 0;; index++) {
        VmRawGetIndex(state, 2, index);
        const int type = lua_type(state, -1);
        const double value = lua_tonumber(state, -1);
        // Pops the value; its type and number were taken while it was still on the stack.
        lua_settop(state, -2);
        const bool even = index % 2 == 0;
        // The list may end only where an old colour would stand, so the pairs stay complete. At an
        // odd index nil is an error, while -1 is taken as a colour.
        if (even && (type == VM_TNIL || (type == VM_TNUMBER && value == -1))) break;
        if (type != VM_TNUMBER || !std::isfinite(value)) return ERR_WRONGUSAGE;
        pairs.push_back(static_cast<uint32_t>(DoubleToIntBits(value)));
    }
    // An empty list succeeds before the brush is looked up, so the id is not checked in that case.
    if (pairs.empty()) return 0;
    BrushRecord *brush = nullptr;
    if (ErrorCode code = GetBrushToModify(state, id, &brush)) return code;
    return ReplaceBrushColours(brush, pairs.data(), static_cast<int>(pairs.size() / 2));
}

// Only the colours are inverted; the mask and alpha channel have commands of their own.
int InvertBrushCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    BrushRecord *brush = nullptr;
    if (ErrorCode code = GetBrushToModify(state, GetObjectIdArg(state, 1), &brush)) return code;
    return InvertBitMap(brush->bitmap, brush->width, brush->height, nullptr);
}

// The arguments are read before the lookup, so a wrong one fails before the brush is touched. The
// colour's top byte is dropped because the strength comes from the level.
int TintBrushCommand(VmState *state)
{
    CheckArgs(state, 3, 3, 0, 0);
    const ObjectId id = GetObjectIdArg(state, 1);
    const uint32_t colour = ColourArg(state, 2);
    const int level = LevelArg(state, 3);
    BrushRecord *brush = nullptr;
    if (ErrorCode code = GetBrushToModify(state, id, &brush)) return code;
    return TintBitMap(brush->bitmap, 0, 0, brush->width, brush->height, colour & 0xFFFFFF, level);
}

// The three planes go to the kernel together, so the transparency moves with the pixels it belongs
// to.
int FlipBrushCommand(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    const ObjectId id = GetObjectIdArg(state, 1);
    const int horizontal = VmCheckInt(state, 2) != 0;
    BrushRecord *brush = nullptr;
    if (ErrorCode code = GetBrushToModify(state, id, &brush)) return code;
    return FlipBitMap(brush->bitmap, brush->mask, brush->alpha, brush->width, brush->height, horizontal);
}

// Mixes the second brush into the first from the top left corner. The second is only read, so it
// is looked up without the modify flag or the selection check.
int MixBrushCommand(VmState *state)
{
    CheckArgs(state, 3, 3, 0, 0);
    const ObjectId id = GetObjectIdArg(state, 1), secondId = GetObjectIdArg(state, 2);
    const int level = LevelArg(state, 3);
    BrushRecord *brush = nullptr, *second = nullptr;
    if (ErrorCode code = GetBrushToModify(state, id, &brush)) return code;
    if (ErrorCode code = GetBrush(state, secondId, &second, 0)) return code;
    // Limited to the area both brushes cover: 100 x 80 with 60 x 120 mixes 60 x 80 pixels, and the
    // rest of the first brush stays as it is.
    const int width = std::min(brush->width, second->width), height = std::min(brush->height, second->height);
    // The kernel's failure is the command's: the brush is still as it was.
    return MixBitMaps(brush->bitmap, second->bitmap, second->mask, 0, 0, 0, 0, width, height, level,
                      second->alpha, second->width, second->height);
}

int BrushToGrayCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    BrushRecord *brush = nullptr;
    if (ErrorCode code = GetBrushToModify(state, GetObjectIdArg(state, 1), &brush)) return code;
    return GrayBitMap(brush->bitmap, brush->width, brush->height, 0, nullptr);
}

// The transform core's lookup: hardware brushes accepted, vector brushes rendered again.
ErrorCode TransformCore(VmState *state, const ObjectId &id, const TransformMatrix *fixed, double angle,
                        double scaleX, double scaleY, int smooth)
{
    // Repeats the check made by GetBrushToModify, which is bypassed here because its flags exclude
    // vector brushes.
    if (ErrorCode code = CheckBrushNotSelected(id)) return code;
    BrushRecord *brush = nullptr;
    if (ErrorCode code = GetBrush(state, id, &brush, OBJLOOKUP_MODIFY | OBJLOOKUP_HARDWARE_OK)) return code;
    TransformMatrix matrix{};
    // Without a fixed matrix one is built from angle and scale. That has to wait until after the
    // lookup, because it needs the brush's size.
    if (fixed)
        matrix = *fixed;
    else
        MakeTransformMatrix(&matrix, 0, 0, brush->width, brush->height, scaleX, scaleY, angle);
    return TransformBrushRecord(state, brush, &matrix, smooth);
}

// Omitted scales default to 1, so angle alone gives a plain rotation. Negative factors pass
// through.
int RotateBrushCommand(VmState *state)
{
    CheckArgs(state, 2, 5, 0, 0);
    const ObjectId id = GetObjectIdArg(state, 1);
    const double angle = VmCheckFiniteNumber(state, 2);
    const double scaleX = Given(state, 3) ? VmCheckFiniteNumber(state, 3) : 1.0;
    const double scaleY = Given(state, 4) ? VmCheckFiniteNumber(state, 4) : 1.0;
    const int smooth = Given(state, 5) ? VmCheckInt(state, 5) : 0;
    // A factor of 0 would leave the brush without extent on that axis.
    if (scaleX == 0 || scaleY == 0) return ERR_WRONGUSAGE;
    return TransformCore(state, id, nullptr, angle, scaleX, scaleY, smooth);
}

// The matrix comes straight from the script, and both xx and yy must be non-zero. A refused matrix
// returns before the brush is looked up.
int TransformBrushCommand(VmState *state)
{
    CheckArgs(state, 5, 6, 0, 0);
    const ObjectId id = GetObjectIdArg(state, 1);
    // Braces evaluate their entries from left to right, so the script's arguments are checked in
    // order, starting with argument 2.
    const TransformMatrix matrix{VmCheckFiniteNumber(state, 2), VmCheckFiniteNumber(state, 3),
                                 VmCheckFiniteNumber(state, 4), VmCheckFiniteNumber(state, 5)};
    const int smooth = Given(state, 6) ? VmCheckInt(state, 6) : 0;
    // A singular matrix would collapse the brush to a line or a point.
    if (matrix.xx == 0 || matrix.yy == 0 || !IsInvertibleMatrix(matrix)) return ERR_WRONGUSAGE;
    // The angle and scales are fillers: with a fixed matrix given, TransformCore does not use
    // them.
    return TransformCore(state, id, &matrix, 0, 1, 1, smooth);
}

// Passing -1 as the colour removes the mask instead of making one; SetBrushKeyColour tells the two
// cases apart.
int SetBrushTransparencyCommand(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    const ObjectId id = GetObjectIdArg(state, 1);
    const int32_t colour = VmCheckInt(state, 2);
    BrushRecord *brush = nullptr;
    if (ErrorCode code = GetBrushToModify(state, id, &brush)) return code;
    return SetBrushKeyColour(brush, colour);
}

// Saving only reads, so there is no selection check. Hardware brushes are accepted, and SaveBitMap
// is told through its last argument.
int SaveBrushCommand(VmState *state)
{
    CheckArgs(state, 2, 5, 0, 0);
    const ObjectId id = GetObjectIdArg(state, 1);
    const char *fileName = luaL_checklstring(state, 2, nullptr);
    const int32_t key = Given(state, 3) ? VmCheckInt(state, 3) : 0;
    const int format = Given(state, 4) ? VmCheckInt(state, 4) : 0;
    // Defaults that go in by address, for the options in argument 5 to change.
    int quality = 90, colours = 256, dither = 0;
    ReadSaveImageOptions(state, 5, &quality, &colours, &dither);
    BrushRecord *brush = nullptr;
    if (ErrorCode code = GetBrush(state, id, &brush, OBJLOOKUP_HARDWARE_OK)) return code;
    return SaveBitMap(format, brush->bitmap, brush->width, brush->height, fileName, brush->mask, key,
                      brush->alpha, quality, colours, dither, brush->hardware);
}

int DeleteAlphaChannelCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    BrushRecord *brush = nullptr;
    if (ErrorCode code = GetBrushToModify(state, GetObjectIdArg(state, 1), &brush)) return code;
    // Bitmap and mask are handed back as they are, so only the alpha channel is freed. Without one
    // the command succeeds and changes nothing.
    ReplaceBrushPlanes(brush, brush->bitmap, brush->mask, nullptr, brush->width, brush->height);
    return 0;
}

int DeleteMaskCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    BrushRecord *brush = nullptr;
    if (ErrorCode code = GetBrushToModify(state, GetObjectIdArg(state, 1), &brush)) return code;
    ReplaceBrushPlanes(brush, brush->bitmap, nullptr, brush->alpha, brush->width, brush->height);
    // The key must go with the mask, or the record would still name a transparent colour that
    // nothing applies.
    brush->keyColour = -1;
    return 0;
}

// A point resolved against an object of that size inside the brush: 1154 when negative,
// 1217 when beyond the brush.
ErrorCode ResolveInside(const BrushRecord *brush, int *x, int *y, int width, int height)
{
    *x = ResolvePositionX(*x, width, brush->width, 0);
    *y = ResolvePositionY(*y, height, brush->height, 0);
    // Tested after the special positions have been resolved, so the result counts, not the
    // script's value. Only the top left corner is checked; the object may still reach past the
    // right or bottom edge, which CropBrushCommand handles itself.
    if (*x < 0 || *y < 0) return ERR_NEGCOORDS;
    if (*x >= brush->width || *y >= brush->height) return ERR_COORDSRANGE;
    return 0;
}

// Width and height are checked before the lookup and the position after it, since resolving the
// position needs the brush's size.
int CropBrushCommand(VmState *state)
{
    CheckArgs(state, 5, 5, 0, 0);
    const ObjectId id = GetObjectIdArg(state, 1);
    int x = VmCheckInt(state, 2), y = VmCheckInt(state, 3);
    const int width = VmCheckInt(state, 4), height = VmCheckInt(state, 5);
    if (width < 1 || height < 1) return ERR_BADDIMENSIONS;
    BrushRecord *brush = nullptr;
    if (ErrorCode code = GetBrushToModify(state, id, &brush)) return code;
    if (ErrorCode code = ResolveInside(brush, &x, &y, width, height)) return code;
    // Cuts the part off at the brush's edge, as CropBrushRecord requires: in a brush 100 pixels
    // wide, x 80 with width 50 leaves 20. ResolveInside guarantees that at least one pixel
    // remains.
    return CropBrushRecord(brush, x, y, std::min(width, brush->width - x),
                           std::min(height, brush->height - y));
}

// Shared by the mask and alpha commands. The plane is changed in place, so the record and its key
// colour stay as they are and ReplaceBrushPlanes is not needed.
int InvertPlane(VmState *state, bool mask)
{
    CheckArgs(state, 1, 1, 0, 0);
    BrushRecord *brush = nullptr;
    if (ErrorCode code = GetBrushToModify(state, GetObjectIdArg(state, 1), &brush)) return code;
    BitMap *plane = mask ? brush->mask : brush->alpha;
    // Unlike deleting, inverting a plane the brush does not have is an error.
    if (!plane) return ERR_WRONGUSAGE;
    auto *data =
        reinterpret_cast<uint8_t *>(QueryBitMapAttr(plane, mask ? BMATTR_MASK_DATA : BMATTR_ALPHA_DATA));
    const auto bytesPerRow =
        static_cast<int>(QueryBitMapAttr(plane, mask ? BMATTR_MASK_BPR : BMATTR_ALPHA_BPR));
    if (!data) return ERR_LOCKBMAP;
    // Works on full rows of bytesPerRow bytes, so padding behind the last column is included. For
    // a mask this turns eight pixels at a time.
    InvertBytes(data, brush->height, bytesPerRow);
    return 0;
}

int InvertMaskCommand(VmState *state)
{
    return InvertPlane(state, true);
}

int InvertAlphaChannelCommand(VmState *state)
{
    return InvertPlane(state, false);
}

int FloodFillCommand(VmState *state)
{
    CheckArgs(state, 5, 5, 0, 0);
    const ObjectId id = GetObjectIdArg(state, 1);
    int x = VmCheckInt(state, 2), y = VmCheckInt(state, 3);
    const uint32_t border = ColourArg(state, 4), fill = ColourArg(state, 5);
    BrushRecord *brush = nullptr;
    if (ErrorCode code = GetBrushToModify(state, id, &brush)) return code;
    // The start point is resolved as a 1 x 1 object, which gives FloodFillBrush a pixel inside the
    // brush.
    if (ErrorCode code = ResolveInside(brush, &x, &y, 1, 1)) return code;
    return FloodFillBrush(brush, x, y, border, fill);
}

// Returns the number of values pushed, which the calling command passes on as its own result.
int PushTwo(VmState *state, double first, double second)
{
    lua_pushnumber(state, first);
    lua_pushnumber(state, second);
    return 2;
}

// Returns how many columns and rows were cut off at the left and top, so a script can keep the
// brush in place on screen. If columns 10 to 29 and rows 5 to 14 of a 64 x 64 brush are visible,
// it becomes 20 x 10 and the script gets 10 and 5.
int TrimBrushCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    BrushRecord *brush = nullptr;
    if (ErrorCode code = GetBrushToModify(state, GetObjectIdArg(state, 1), &brush)) return code;
    int x = 0, y = 0, width = 0, height = 0;
    const ErrorCode found = FindVisibleRect(brush, &x, &y, &width, &height);
    // A result of 1 is no error but means there is no transparency to trim by. In that case, and
    // when the visible part already fills the brush, the copy is saved and 0, 0 returned.
    if (found == 1 || (found == 0 && width == brush->width && height == brush->height))
        return PushTwo(state, 0, 0);
    // What is left here is a real error: a brush without a visible pixel is not cropped to
    // nothing.
    if (found) return found;
    if (ErrorCode code = CropBrushRecord(brush, x, y, width, height)) return code;
    return PushTwo(state, x, y);
}

// The mode is not checked here; ChangeBrushTransparencyRecord refuses unknown ones before changing
// the brush.
int ChangeBrushTransparencyCommand(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    const ObjectId id = GetObjectIdArg(state, 1);
    const int mode = VmCheckInt(state, 2);
    BrushRecord *brush = nullptr;
    if (ErrorCode code = GetBrushToModify(state, id, &brush)) return code;
    return ChangeBrushTransparencyRecord(brush, mode);
}

int ReduceAlphaChannelCommand(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    const ObjectId id = GetObjectIdArg(state, 1);
    // Kept as a double and not clamped, unlike BrushLevelArg, so that the range test below can see
    // the original value.
    const double level = GetNumberOrPercentArg(state, 2, 255, 0, nullptr);
    BrushRecord *brush = nullptr;
    if (ErrorCode code = GetBrushToModify(state, id, &brush)) return code;
    // An out-of-range level is refused, even 255.5, and the negated form catches NaN as well.
    // Fractions inside the range are cut off: 127.9 scales by 127.
    if (!brush->alpha || !(level >= 0 && level <= 255)) return ERR_WRONGUSAGE;
    // Source and destination are the same channel, so the scaling is in place and repeated calls
    // add up.
    ScaleAlphaChannel(brush->alpha, brush->alpha, brush->height, static_cast<int>(level));
    return 0;
}

// Coordinates outside the brush are not an error here; the script gets the marker values from
// ReadBrushPixelAt.
int ReadBrushPixelCommand(VmState *state)
{
    CheckArgs(state, 3, 3, 0, 0);
    const ObjectId id = GetObjectIdArg(state, 1);
    const int x = VmCheckInt(state, 2), y = VmCheckInt(state, 3);
    BrushRecord *brush = nullptr;
    if (ErrorCode code = GetBrush(state, id, &brush, 0)) return code;
    uint32_t colour = 0;
    int opacity = -1;
    ReadBrushPixelAt(brush, x, y, &colour, &opacity);
    // Both values fit a double exactly, so the full 32-bit marker colour reaches the script
    // unchanged.
    return PushTwo(state, colour, opacity);
}

int WriteBrushPixelCommand(VmState *state)
{
    CheckArgs(state, 4, 5, 0, 0);
    const ObjectId id = GetObjectIdArg(state, 1);
    const int x = VmCheckInt(state, 2), y = VmCheckInt(state, 3);
    const uint32_t colour = ColourArg(state, 4);
    // The default -1 tells WriteBrushPixelAt to leave mask and alpha channel alone, so four
    // arguments change the colour only.
    const int opacity = Given(state, 5) ? VmCheckInt(state, 5) : -1;
    BrushRecord *brush = nullptr;
    if (ErrorCode code = GetBrushToModify(state, id, &brush)) return code;
    WriteBrushPixelAt(brush, x, y, colour, opacity);
    return 0;
}

int IsBrushEmptyCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    BrushRecord *brush = nullptr;
    if (ErrorCode code = GetBrush(state, GetObjectIdArg(state, 1), &brush, 0)) return code;
    // The answer is pushed as a number, 1 or 0. The 1 returned below is the count of results and
    // has nothing to do with it.
    lua_pushnumber(state, IsBrushRecordEmpty(brush));
    return 1;
}

// Goes through a plain word buffer, so the bitmap is already unlocked again when the script table
// is filled.
int BrushToRGBArrayCommand(VmState *state)
{
    CheckArgs(state, 1, 2, 0, 0);
    const ObjectId id = GetObjectIdArg(state, 1);
    const int inverted = Given(state, 2) ? VmCheckInt(state, 2) : 0;
    BrushRecord *brush = nullptr;
    if (ErrorCode code = GetBrush(state, id, &brush, 0)) return code;
    const int64_t count = int64_t{brush->width} * brush->height;
    // A size of 0 means the pixels do not fit the buffer limits; the allocation is then skipped
    // and the call ends with ERR_MEM.
    const size_t bytes = PlaneBufferBytes(brush->width, int64_t{brush->width} * 4, brush->height);
    auto *words = bytes ? static_cast<uint32_t *>(MemAlloc(bytes, 0)) : nullptr;
    if (!words) return ERR_MEM;
    if (ErrorCode code = BrushToARGBWords(brush, inverted, words)) {
        MemFree(words);
        return code;
    }
    // Index 0 lives in the hash part, the rest in the array part.
    VmNewTableSized(state, static_cast<int>(count), 1);
    // Pixels are numbered from 0, row by row: in a brush 10 pixels wide, the one at 3, 2 has index
    // 2 * 10 + 3 = 23.
    for (int64_t i = 0; i < count; i++) {
        lua_pushnumber(state, words[i]);
        VmRawSetIndex(state, -2, static_cast<int>(i));
    }
    MemFree(words);
    return 1;
}

// The reverse of BrushToRGBArrayCommand, with the same numbering from 0. The words are collected
// in a buffer first, turned into planes, and then registered as a brush.
int RGBArrayToBrushCommand(VmState *state)
{
    CheckArgs(state, 4, 6, 0, 0);
    int automatic = 0;
    const ObjectId id = NewIdArg(state, 1, &automatic);
    VmCheckType(state, 2, VM_TTABLE);
    const int width = VmCheckInt(state, 3), height = VmCheckInt(state, 4);
    // The default -1 matches neither plane mode, so the brush is made without transparency and the
    // top bytes are ignored.
    const int mode = Given(state, 5) ? VmCheckInt(state, 5) : -1;
    const int inverted = Given(state, 6) ? VmCheckInt(state, 6) : 0;
    // Size checks come before FreeReplaced, so a call with an impossible size leaves the brush
    // under that id alone.
    if (width < 1 || height < 1) return ERR_BADDIMENSIONS;
    const size_t bytes = PlaneBufferBytes(width, int64_t{width} * 4, height);
    if (!bytes) return ERR_BITMAP;
    if (ErrorCode code = FreeReplaced(state, id, automatic)) return code;
    const int64_t count = int64_t{width} * height;
    // A table without its last pixel is refused before the buffer is had.
    VmRawGetIndex(state, 2, static_cast<int>(count - 1));
    // Indices start at 0, so the last pixel of a 10 x 4 brush is at 39. This one lookup catches a
    // table that is too short without reading the others.
    const bool last = lua_type(state, -1) != VM_TNIL;
    lua_settop(state, -2);
    if (!last) return ERR_NOTENOUGHPIXELS;
    auto *words = static_cast<uint32_t *>(MemAlloc(bytes, 0));
    if (!words) return ERR_MEM;
    for (int64_t i = 0; i < count; i++) {
        VmRawGetIndex(state, 2, static_cast<int>(i));
        const int type = lua_type(state, -1);
        words[i] = static_cast<uint32_t>(DoubleToIntBits(lua_tonumber(state, -1)));
        lua_settop(state, -2);
        // Having the last pixel does not prove there are no gaps, so each entry is tested as well.
        // The value is already popped, leaving just the buffer to free.
        if (type == VM_TNIL) {
            MemFree(words);
            return ERR_NOTENOUGHPIXELS;
        }
    }
    BitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    ErrorCode code = ARGBWordsToPlanes(words, width, height, mode, inverted, &bitmap, &mask, &alpha);
    // The words have been copied into the planes or the call has failed, so the buffer goes either
    // way. On failure ARGBWordsToPlanes has already freed its planes.
    MemFree(words);
    if (code) return code;
    return RegisterMade(state, id, automatic, bitmap, mask, alpha, width, height,
                        mask ? kCreatedMaskKey : -1);
}

// CreateShadowBrush and CreateBorderBrush.
int MakeShadowBrush(VmState *state, int border)
{
    CheckArgs(state, 3, 5, 0, 0);
    int automatic = 0;
    const ObjectId id = NewIdArg(state, 1, &automatic);
    const ObjectId sourceId = GetObjectIdArg(state, 2);
    const uint32_t colour = ColourArg(state, 3);
    const double radius = Given(state, 4) ? VmCheckFiniteNumber(state, 4) : 5.0;
    // Sigma follows the radius unless given: radius 6 makes it 2, and the default radius 5 about
    // 1.67.
    const double sigma = Given(state, 5) ? VmCheckFiniteNumber(state, 5) : radius / 3;
    if (!(radius >= 1)) return ERR_WRONGUSAGE;
    // FreeReplaced would delete the source before it is read if both ids were the same number. An
    // automatic target or a source given by handle is not compared by number.
    if (!automatic && !sourceId.handle && id.id == sourceId.id) return ERR_WRONGUSAGE;
    if (ErrorCode code = FreeReplaced(state, id, automatic)) return code;
    BrushRecord *source = nullptr;
    // Looked up after the old brush is freed, so the pointer is not held across that step.
    if (ErrorCode code = GetBrush(state, sourceId, &source, 0)) return code;
    BitMap *bitmap = nullptr, *alpha = nullptr;
    int width = 0, height = 0;
    if (ErrorCode code =
            MakeShadowPlanes(source, colour, radius, sigma, border, &bitmap, &alpha, &width, &height))
        return code;
    // No mask and no key colour: the shape is in the alpha channel alone, which can be null for
    // the border of an opaque source.
    return RegisterMade(state, id, automatic, bitmap, nullptr, alpha, width, height, -1);
}

int CreateShadowBrushCommand(VmState *state)
{
    return MakeShadowBrush(state, 0);
}

int CreateBorderBrushCommand(VmState *state)
{
    return MakeShadowBrush(state, 1);
}

int CreateTexturedBrushCommand(VmState *state)
{
    CheckArgs(state, 4, 6, 0, 0);
    int automatic = 0;
    const ObjectId id = NewIdArg(state, 1, &automatic);
    const ObjectId sourceId = GetObjectIdArg(state, 2);
    const int width = VmCheckInt(state, 3), height = VmCheckInt(state, 4);
    const int offsetX = Given(state, 5) ? VmCheckInt(state, 5) : 0;
    const int offsetY = Given(state, 6) ? VmCheckInt(state, 6) : 0;
    if (width < 1 || height < 1) return ERR_BADDIMENSIONS;
    // The same guard as in MakeShadowBrush: the target is freed before the source is read, so they
    // must not be the same number.
    if (!automatic && !sourceId.handle && id.id == sourceId.id) return ERR_WRONGUSAGE;
    if (ErrorCode code = FreeReplaced(state, id, automatic)) return code;
    BrushRecord *source = nullptr;
    if (ErrorCode code = GetBrush(state, sourceId, &source, 0)) return code;
    BitMap *bitmap = NewBitMap(width, height, 0, nullptr);
    if (!bitmap) return ERR_BITMAP;
    // Fills the new bitmap with repeated copies of the source, starting from the given offset.
    // Just the source's colours are used; its mask and alpha channel are not passed on.
    TileBitMap(bitmap, 0, 0, width, height, source->bitmap, offsetX, offsetY, source->width, source->height,
               0, 0);
    return RegisterMade(state, id, automatic, bitmap, nullptr, nullptr, width, height, -1);
}

// Unlike the other create commands with a numbered id, this one has no source brush, so no
// comparison of ids is needed.
int CreateGradientBrushCommand(VmState *state)
{
    CheckArgs(state, 6, 8, 0, 0);
    int automatic = 0;
    const ObjectId id = NewIdArg(state, 1, &automatic);
    const int width = VmCheckInt(state, 2), height = VmCheckInt(state, 3);
    GradientSpec spec{};
    spec.type = VmCheckInt(state, 4);
    spec.startColour = ColourArg(state, 5);
    spec.endColour = ColourArg(state, 6);
    if (width < 1 || height < 1) return ERR_BADDIMENSIONS;
    // The optional arguments from 7 on are read before the old brush is freed, so an error in them
    // leaves it in place.
    if (ErrorCode code = ReadGradientArgs(state, 7, &spec)) return code;
    if (ErrorCode code = FreeReplaced(state, id, automatic)) return code;
    BitMap *bitmap = NewBitMap(width, height, 0, nullptr);
    if (!bitmap) return ERR_BITMAP;
    DrawGradient(bitmap, 0, 0, width, height, &spec);
    return RegisterMade(state, id, automatic, bitmap, nullptr, nullptr, width, height, -1);
}

// Maps script names to the functions above. The null entry ends the table, so new commands go
// before it.
const CommandTableEntry kBrushImageCommands[] = {
    {"ReplaceColors", ReplaceColorsCommand},
    {"InvertBrush", InvertBrushCommand},
    {"TintBrush", TintBrushCommand},
    {"FlipBrush", FlipBrushCommand},
    {"MixBrush", MixBrushCommand},
    {"BrushToGray", BrushToGrayCommand},
    {"RotateBrush", RotateBrushCommand},
    {"TransformBrush", TransformBrushCommand},
    {"SetBrushTransparency", SetBrushTransparencyCommand},
    {"SaveBrush", SaveBrushCommand},
    {"DeleteAlphaChannel", DeleteAlphaChannelCommand},
    {"DeleteMask", DeleteMaskCommand},
    {"CropBrush", CropBrushCommand},
    {"InvertMask", InvertMaskCommand},
    {"InvertAlphaChannel", InvertAlphaChannelCommand},
    {"FloodFill", FloodFillCommand},
    {"TrimBrush", TrimBrushCommand},
    {"ChangeBrushTransparency", ChangeBrushTransparencyCommand},
    {"ReduceAlphaChannel", ReduceAlphaChannelCommand},
    {"ReadBrushPixel", ReadBrushPixelCommand},
    {"WriteBrushPixel", WriteBrushPixelCommand},
    {"IsBrushEmpty", IsBrushEmptyCommand},
    {"BrushToRGBArray", BrushToRGBArrayCommand},
    {"RGBArrayToBrush", RGBArrayToBrushCommand},
    {"CreateShadowBrush", CreateShadowBrushCommand},
    {"CreateBorderBrush", CreateBorderBrushCommand},
    {"CreateTexturedBrush", CreateTexturedBrushCommand},
    {"CreateGradientBrush", CreateGradientBrushCommand},
    {nullptr, nullptr},
};

} // namespace

// The filter commands are registered from here too, so one call from outside covers both groups.
void RegisterBrushImageCommands(VmState *state)
{
    RegisterGlobalCommands(state, kBrushImageCommands, "brush");
    RegisterBrushFilterCommands(state);
}
