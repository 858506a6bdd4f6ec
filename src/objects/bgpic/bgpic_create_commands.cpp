// The picture-making commands of the bgpic library (CreateBGPic, CreateGradientBGPic,
// CreateTexturedBGPic, BrushToBGPic, BGPicToBrush, LoadBGPic) and the gradient settings
// that they, the draw style and the display options read and write.
#include "objects/bgpic/bgpic_create_commands.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "common/message_ids.h"
#include "common/number_conversions.h"
#include "display/display.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "gfx/draw/gradient.h"
#include "gfx/graphics/attributes.h"
#include "gfx/transform/transform.h"
#include "kernel/applet/applet.h"
#include "kernel/args/args.h"
#include "kernel/errors/error_slots.h"
#include "kernel/errors/messages.h"
#include "kernel/process/console.h"
#include "kernel/registry/attributes.h"
#include "kernel/registry/command_registration.h"
#include "kernel/registry/object_types.h"
#include "objects/bgpic/bgpic_create.h"
#include "objects/brush/brush.h"
#include "objects/image_objects.h"
#include "plugins/loaded_image.h"
#include "plugins/plugins.h"
#include "vm/api.h"
#include "vm/auxlib.h"

#include <cstdio>

namespace
{

// Carries out the script commands that make background pictures, turn them into brushes and back,
// or load them from files, and moves gradient settings between script tables and a GradientSpec. A
// command typically checks its arguments, frees the picture that holds the wanted number, builds
// its bitmaps and hands them to a new record; if the record cannot be made, the command still owns
// the bitmaps and disposes of them. The int it returns is either an ErrorCode or the number of
// results pushed. The commands can be reached once InitBGPicCreateCommands has registered them.
bool Given(VmState *state, int index)
{
    return lua_gettop(state) >= index && lua_type(state, index) != VM_TNIL;
}

// Keeps the 32 bits of the signed argument, so -1 arrives as 0xFFFFFFFF.
uint32_t ColourArg(VmState *state, int index)
{
    return static_cast<uint32_t>(VmCheckInt(state, index));
}

// A nil id asks for an automatic one (its handle is the record's own address).
ObjectId NewIdArg(VmState *state, int index, int *automatic)
{
    const int number = GetOptIntArg(state, index, automatic);
    return *automatic ? ObjectId{0, state} : ObjectId{number, nullptr};
}

// An id with a handle is automatic and has no number to clear. The commands call this before they
// create bitmaps, so its error can be returned with nothing to dispose of.
ErrorCode FreeNumbered(VmState *state, const ObjectId &id)
{
    return id.handle ? 0 : FreeBGPicIfUnused(state, id, 0);
}

// The handle comes from the finished record because the id built by NewIdArg holds only the state
// pointer. A numbered picture pushes nothing: the script already knows its number.
int PushMade(VmState *state, int automatic, const BGPicRecord *record)
{
    return automatic ? PushObjectId(state, ObjectId{0, record->header.handle}) : 0;
}

// Width and height at arguments n and n + 1, defaulting to the current picture's own size.
ErrorCode SizeArgs(VmState *state, int n, int *width, int *height)
{
    *width = *height = 0;
    // With no current picture both defaults stay 0, so a call that leaves out either side ends in
    // ERR_BADDIMENSIONS.
    if (const BGPicRecord *current = CurrentBGPic()) {
        *width = current->unscaledWidth;
        *height = current->unscaledHeight;
    }
    // Each side is replaced on its own: with a 640 x 480 current picture, a width of 320 and a nil
    // height give 320 x 480.
    if (Given(state, n)) *width = VmCheckInt(state, n);
    if (Given(state, n + 1)) *height = VmCheckInt(state, n + 1);
    return *width < 1 || *height < 1 ? ERR_BADDIMENSIONS : 0;
}

// Reads one number from a table without changing the stack height: the value is popped before it
// is judged. Nil, another type, and an infinite or NaN number each have their own error code; key
// only names the table in the message.
ErrorCode NumberInTable(VmState *state, int table, int index, const char *key, double *out)
{
    VmRawGetIndex(state, table, index);
    // The type decides, not lua_tonumber, which would also convert a string such as "0.5".
    const int type = lua_type(state, -1);
    *out = type == VM_TNUMBER ? lua_tonumber(state, -1) : 0;
    lua_settop(state, -2);
    if (type == VM_TNIL) return ERR_MISSINGPARAMTR;
    if (type != VM_TNUMBER) {
        SetErrorString(key);
        return ERR_NUMTABLEARG;
    }
    return std::isfinite(*out) ? 0 : ERR_WRONGUSAGE;
}

int CreateBGPicCommand(VmState *state)
{
    CheckArgs(state, 3, 4, 0, 0);
    int automatic = 0;
    const ObjectId id = NewIdArg(state, 1, &automatic);
    const int width = VmCheckInt(state, 2), height = VmCheckInt(state, 3);
    const uint32_t colour = Given(state, 4) ? ColourArg(state, 4) : 0;
    // The size is checked before FreeNumbered, so a call with a bad size leaves the existing
    // picture of that number alone.
    if (width < 1 || height < 1) return ERR_WRONGUSAGE;
    if (ErrorCode code = FreeNumbered(state, id)) return code;
    BGPicRecord *made = nullptr;
    if (ErrorCode code = CreateFilledBGPic(id, width, height, colour, &made)) return code;
    return PushMade(state, automatic, made);
}

// Serves two command names. The gradient is drawn into a bitmap straight away, and the spec goes
// along in the fill settings.
int CreateGradientBGPicCommand(VmState *state)
{
    CheckArgs(state, 4, 8, 0, 0);
    int automatic = 0;
    const ObjectId id = NewIdArg(state, 1, &automatic);
    GradientSpec spec{};
    spec.type = VmCheckInt(state, 2);
    spec.startColour = ColourArg(state, 3);
    spec.endColour = ColourArg(state, 4);
    int width = 0, height = 0;
    if (ErrorCode code = SizeArgs(state, 5, &width, &height)) return code;
    // The type has to be in the spec by now: ReadGradientArgs takes the style from there and may
    // replace it.
    if (ErrorCode code = ReadGradientArgs(state, 7, &spec)) return code;
    if (ErrorCode code = FreeNumbered(state, id)) return code;
    BitMap *bitmap = NewBitMap(width, height, 0, nullptr);
    if (!bitmap) return ERR_BITMAP;
    DrawGradient(bitmap, 0, 0, width, height, &spec);
    BGPicFillSettings fill{};
    fill.fillStyle = FILLGRADIENT;
    fill.gradient = spec;
    fill.fillDefined = 1;
    BGPicRecord *made = nullptr;
    if (ErrorCode code = NewBGPicRecord(id, IMAGETYPE_RASTER, width, height, width, nullptr, bitmap, nullptr,
                                        -1, nullptr, nullptr, &fill, &made)) {
        // Without a record nobody else holds the bitmap; after success it belongs to the record
        // and must not be touched here.
        DisposeBitMap(bitmap);
        return code;
    }
    return PushMade(state, automatic, made);
}

// Tiles a brush over a new bitmap and records the brush id, the offsets and the tile size as a
// texture fill.
int CreateTexturedBGPicCommand(VmState *state)
{
    CheckArgs(state, 2, 6, 0, 0);
    int automatic = 0;
    const ObjectId id = NewIdArg(state, 1, &automatic);
    const ObjectId brushId = GetObjectIdArg(state, 2);
    int width = 0, height = 0;
    if (ErrorCode code = SizeArgs(state, 3, &width, &height)) return code;
    // Left-out offsets are 0, and the same pair is used for the tiling and stored in the fill, so
    // the settings describe the pixels drawn.
    const int offsetX = Given(state, 5) ? VmCheckInt(state, 5) : 0;
    const int offsetY = Given(state, 6) ? VmCheckInt(state, 6) : 0;
    if (ErrorCode code = FreeNumbered(state, id)) return code;
    BrushRecord *brush = nullptr;
    if (ErrorCode code = GetBrush(state, brushId, &brush, 0)) return code;
    BitMap *bitmap = NewBitMap(width, height, 0, nullptr);
    if (!bitmap) return ERR_BITMAP;
    TileBitMap(bitmap, 0, 0, width, height, brush->bitmap, offsetX, offsetY, brush->width, brush->height, 0,
               0);
    // The fill gets its own copy of the brush's bitmap, so the picture does not point into a
    // record that can be freed separately. Only colours are copied: no mask or alpha is passed in.
    BitMap *texture = nullptr;
    if (ErrorCode code = CopyBitMapPart(brush->bitmap, nullptr, nullptr, 0, 0, brush->width, brush->height, 0,
                                        0, nullptr, nullptr, &texture, nullptr, nullptr)) {
        DisposeBitMap(bitmap);
        return code;
    }
    BGPicFillSettings fill{};
    fill.fillStyle = FILLTEXTURE;
    fill.textureBrush = brushId;
    fill.textureBitMap = texture;
    fill.textureX = offsetX;
    fill.textureY = offsetY;
    fill.textureWidth = brush->width;
    fill.textureHeight = brush->height;
    fill.fillDefined = 1;
    BGPicRecord *made = nullptr;
    if (ErrorCode code = NewBGPicRecord(id, IMAGETYPE_RASTER, width, height, width, nullptr, bitmap, nullptr,
                                        -1, nullptr, nullptr, &fill, &made)) {
        // Two bitmaps are owned at this point, the tiled picture and the texture copy, and both
        // have to go.
        DisposeBitMap(texture);
        DisposeBitMap(bitmap);
        return code;
    }
    return PushMade(state, automatic, made);
}

// Copies the brush's planes into a new picture. A vector brush also passes on its loaded image, so
// the picture can be rendered again at other sizes.
int BrushToBGPicCommand(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    BrushRecord *brush = nullptr;
    if (ErrorCode code = GetBrush(state, GetObjectIdArg(state, 1), &brush, 0)) return code;
    // A vector picture is rendered from its loaded image by width and height alone, which could
    // not reproduce a transformed brush.
    if (brush->vector && brush->transformed) return ERR_TFVBRUSHBGPIC;
    int automatic = 0;
    const ObjectId id = NewIdArg(state, 2, &automatic);
    if (ErrorCode code = FreeNumbered(state, id)) return code;
    BitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    if (ErrorCode code = CopyBitMapPart(brush->bitmap, brush->mask, brush->alpha, 0, 0, brush->width,
                                        brush->height, 0, 0, nullptr, nullptr, &bitmap, &mask, &alpha))
        return code;
    // Brush and picture share one loaded image, each with its own reference; the FreeLoadedImage
    // on the failure path below gives this one back.
    LoadedImage *image = brush->vector ? RetainLoadedImage(brush->image) : nullptr;
    BGPicRecord *made = nullptr;
    if (ErrorCode code = NewBGPicRecord(id, brush->vector ? IMAGETYPE_VECTOR : IMAGETYPE_RASTER, brush->width,
                                        brush->height, brush->width, image, bitmap, nullptr, brush->keyColour,
                                        mask, alpha, nullptr, &made)) {
        FreeLoadedImage(image);
        DisposeBitMap(bitmap);
        DisposeMask(mask);
        DisposeAlphaChannel(alpha);
        return code;
    }
    return PushMade(state, automatic, made);
}

// The reverse of BrushToBGPic. It copies the unscaled planes, so scaling done for a display does
// not get into the brush.
int BGPicToBrushCommand(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    BGPicRecord *bgpic = nullptr;
    if (ErrorCode code = GetBGPic(state, GetObjectIdArg(state, 1), &bgpic, 0)) return code;
    const bool vector = bgpic->imageType == IMAGETYPE_VECTOR;
    // A vector picture converts only at its initial size; once the script has scaled it, for
    // example from 100 x 100 to 200 x 100, the command refuses.
    if (vector &&
        (bgpic->unscaledWidth != bgpic->initialWidth || bgpic->unscaledHeight != bgpic->initialHeight))
        return ERR_TFVBGPICBRUSH;
    int automatic = 0;
    const int number = GetOptIntArg(state, 2, &automatic);
    // Not const, because NewBrushRecord gets its address and the automatic id is pushed from this
    // variable afterwards.
    ObjectId id = automatic ? ObjectId{0, state} : ObjectId{number, nullptr};
    if (!automatic)
        if (ErrorCode code = FreeBrushIfUnused(state, id, 0)) return code;
    BitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    const int width = bgpic->unscaledWidth, height = bgpic->unscaledHeight;
    if (ErrorCode code = CopyBitMapPart(bgpic->unscaledBitMap, bgpic->unscaledMask, bgpic->unscaledAlpha, 0,
                                        0, width, height, 0, 0, nullptr, nullptr, &bitmap, &mask, &alpha))
        return code;
    // A vector picture without a loaded image has nothing to render from, so its pixels become a
    // raster brush.
    const bool keepVector = vector && bgpic->loadedImage;
    LoadedImage *image = keepVector ? RetainLoadedImage(bgpic->loadedImage) : nullptr;
    // The key colour is passed on only together with a mask; without one the brush gets -1, no
    // key.
    if (ErrorCode code = NewBrushRecord(&id, keepVector, width, height, width, 0, image, bitmap,
                                        mask ? bgpic->transparentColor : -1, mask, alpha, nullptr, nullptr)) {
        FreeLoadedImage(image);
        DisposeBitMap(bitmap);
        DisposeMask(mask);
        DisposeAlphaChannel(alpha);
        return code;
    }
    return automatic ? PushObjectId(state, id) : 0;
}

// The fill keys of LoadBGPic's table.
ErrorCode ReadFillKeys(VmState *state, int n, BGPicFillSettings *fill)
{
    GetTableIntField(state, n, "fillstyle", &fill->fillStyle, nullptr);
    switch (fill->fillStyle) {
    // Leaves before fillDefined is set, so the other keys are not read and the fill counts as not
    // defined.
    case FILLNONE:
        return 0;
    case FILLCOLOR: {
        // Read as unsigned and stored by its bits, as colours above 0x7FFFFFFF do not fit the
        // signed field as numbers.
        uint32_t colour = 0;
        GetTableUIntField(state, n, "fillcolor", &colour, nullptr);
        fill->fillColor = static_cast<int32_t>(colour);
        break;
    }
    case FILLGRADIENT:
        if (ErrorCode code = ParseGradientTags(state, n, &fill->gradient, 0, 1)) return code;
        break;
    // Only the brush id and the offsets are noted here; the brush itself is not looked up.
    case FILLTEXTURE:
        GetTableObjectIdField(state, n, "texturebrush", &fill->textureBrush, nullptr);
        GetTableIntField(state, n, "texturex", &fill->textureX, nullptr);
        GetTableIntField(state, n, "texturey", &fill->textureY, nullptr);
        break;
    default:
        return ERR_WRONGUSAGE;
    }
    fill->fillDefined = 1;
    return 0;
}

// The options of one LoadBGPic call. It owns the palette until a record takes it: the destructor
// frees it on an early return, and the command sets the pointer to null after success.
struct PictureLoad {
    int32_t transparency = -1;
    int transparencyGiven = 0;
    int loadAlpha = 0, loadTransparency = 0;
    int scaleWidth = 0, scaleHeight = 0, smooth = 0;
    char loader[256] = "";
    char adapter[256] = "";
    BGPicFillSettings fill{};
    uint32_t *palette = nullptr;
    ~PictureLoad() { MemFree(palette); }
};

// Understands three call shapes: a table of options or a plain transparent colour as argument 3,
// or, with four arguments, a palette table as argument 4. An error may leave load partly filled,
// which is harmless as the command then gives up.
ErrorCode ReadPictureLoad(VmState *state, PictureLoad *load)
{
    const int top = lua_gettop(state);
    if (top == 3 && lua_type(state, 3) == VM_TTABLE) {
        uint32_t colour = 0;
        GetTableUIntField(state, 3, "transparency", &colour, &load->transparencyGiven);
        // The cast turns 0xFFFFFFFF into -1, the value that stands for no transparent colour.
        if (load->transparencyGiven) load->transparency = static_cast<int32_t>(colour);
        GetTableIntField(state, 3, "loadalpha", &load->loadAlpha, nullptr);
        GetTableIntField(state, 3, "loadtransparency", &load->loadTransparency, nullptr);
        if (ErrorCode code = ReadFillKeys(state, 3, &load->fill)) return code;
        GetTableIntOrPercentField(state, 3, "scalewidth", 1, &load->scaleWidth, nullptr);
        GetTableIntOrPercentField(state, 3, "scaleheight", 1, &load->scaleHeight, nullptr);
        GetTableIntField(state, 3, "smoothscale", &load->smooth, nullptr);
        GetTableStringField(state, 3, "loader", load->loader, sizeof load->loader, nullptr);
        GetTableStringField(state, 3, "adapter", load->adapter, sizeof load->adapter, nullptr);
        // The transparent colour has one source: the script's colour, or the file's own through
        // loadtransparency. Neither the file's transparency nor a key goes together with an alpha
        // channel; the key is tested at the end, for -1.
        if (load->loadAlpha && load->loadTransparency) return ERR_WRONGUSAGE;
        if (load->loadTransparency && load->transparencyGiven) return ERR_WRONGUSAGE;
    } else if (top == 3 && Given(state, 3)) {
        load->transparency = VmCheckInt(state, 3);
    }
    if (top == 4) {
        if (lua_type(state, 4) != VM_TTABLE) {
            SetErrorNumber(4);
            return ERR_TABEXPECTED;
        }
        load->palette = static_cast<uint32_t *>(MemAlloc(256 * sizeof(uint32_t), 1));
        if (!load->palette) return ERR_MEM;
        // Entries count from 0. A nil ends the palette without being stored, while an entry of -1
        // is stored and then ends it: [0] = 0xFF0000, [1] = 0x00FF00, [2] = -1 fills three
        // entries.
        for (int i = 0; i < 256; ++i) {
            double value = 0;
            VmRawGetIndex(state, 4, i);
            const int type = lua_type(state, -1);
            value = lua_tonumber(state, -1);
            // Popped before the checks so that every way out of the loop leaves the stack level.
            // The palette needs no freeing on these returns, as load owns it.
            lua_settop(state, -2);
            if (type == VM_TNIL) break;
            if (type != VM_TNUMBER) {
                SetErrorString("palette");
                return ERR_NUMTABLEARG;
            }
            if (!std::isfinite(value)) return ERR_WRONGUSAGE;
            load->palette[i] = static_cast<uint32_t>(DoubleToIntBits(value));
            if (DoubleToIntBits(value) == -1) break;
        }
    }
    if (load->loadAlpha && load->transparency != -1) return ERR_MASKNALPHA;
    return 0;
}

// Loads the file through the loaders, turns its pixels into bitmaps and wraps them in a record.
// From the load onwards image and alpha belong to this function until NewBGPicRecord succeeds.
int LoadBGPicCommand(VmState *state)
{
    CheckArgs(state, 2, 4, 0, 0);
    int automatic = 0;
    const ObjectId id = NewIdArg(state, 1, &automatic);
    const char *name = ResolveLinkedFileArg(state, 2, 0, nullptr);
    PictureLoad load;
    if (ErrorCode code = ReadPictureLoad(state, &load)) return code;
    if (ErrorCode code = FreeNumbered(state, id)) return code;
    // Set ahead of the loading so that an error from there on can name the file.
    SetErrorString(name);
    PrintProgress(GetMessageString(MSG_LOADINGBGPIC), name, 0);

    LoadedImage *image = nullptr;
    BitMap *alpha = nullptr;
    int32_t key = -1;
    int width = 0, height = 0, rowLength = 0, hasAlpha = 0, vector = 0;
    const PluginInfo *loader = nullptr;
    if (ErrorCode code = LoadImageWithLoaders(name, load.loader[0] ? load.loader : nullptr,
                                              load.adapter[0] ? load.adapter : nullptr, load.palette, 0, 0,
                                              load.loadAlpha ? 1 : 0, load.loadTransparency, load.scaleWidth,
                                              load.scaleHeight, load.smooth, &image, &alpha, nullptr, &key,
                                              &width, &height, &rowLength, &hasAlpha, &vector, &loader))
        return code;
    // A vector image has no key colour. For raster images a key found by the loader wins, and the
    // script's colour is used only when the loader reports -1.
    if (vector)
        key = -1;
    else if (key == -1)
        key = load.transparency;

    int startup = 0;
    GetSystemAttrs(state, SYSATTR_STARTUPOBJECTS, &startup, 0);
    BitMap *bitmap = nullptr, *mask = nullptr;
    ErrorCode code = 0;
    // With the startup attribute set no bitmap or mask is built: the record gets null for both and
    // keeps the loaded image, even for a raster file.
    if (!startup) {
        // Widened through unsigned so that a colour with its top bit set stays positive and cannot
        // be confused with -1: a key of -256 becomes 4294967040.
        const int64_t key64 = key == -1 ? -1 : int64_t{static_cast<uint32_t>(key)};
        code = BuildBGPicBitmaps(LoadedImagePixels(image), &load.fill, key64, width, height, rowLength,
                                 &bitmap, &mask, &alpha);
        // The raster pixels are in the bitmap now, so the loaded image can go. The null keeps the
        // record and the failure path from using it again. A vector image stays, as scaling
        // renders from it.
        if (!code && !vector) {
            FreeLoadedImage(image);
            image = nullptr;
        }
    }
    BGPicRecord *made = nullptr;
    if (!code)
        code = NewBGPicRecord(id, vector ? IMAGETYPE_VECTOR : IMAGETYPE_RASTER, width, height, rowLength,
                              image, bitmap, load.palette, key, mask, alpha, &load.fill, &made);
    // Reached from a failed bitmap build as well as a failed record. The alpha channel can still
    // be the loader's own, which BuildBGPicBitmaps does not free on failure.
    if (code) {
        FreeLoadedImage(image);
        DisposeBitMap(bitmap);
        DisposeMask(mask);
        DisposeAlphaChannel(alpha);
        return code;
    }
    load.palette = nullptr; // the record keeps it
    // Filled in afterwards because NewBGPicRecord has no parameter for it; the ATTRLOADER query
    // reads it. The cast is needed as the field is not const.
    made->loader = const_cast<PluginInfo *>(loader);
    PrintDone();
    return PushMade(state, automatic, made);
}

// Returns the count of pushed values, so a case in AnswerBGPic can return the call directly.
int PushNumber(VmState *state, double value)
{
    lua_pushnumber(state, value);
    return 1;
}

// Answers attribute queries from the unscaled planes and size, so a script sees the same values
// whether or not a display scales the picture. The object must be a BGPicRecord, which the
// registration for OBJ_BGPIC ensures.
int AnswerBGPic(VmState *state, void *object, int attribute, int)
{
    const auto *bgpic = static_cast<const BGPicRecord *>(object);
    switch (attribute) {
    case ATTRWIDTH:
        return PushNumber(state, bgpic->unscaledWidth);
    case ATTRHEIGHT:
        return PushNumber(state, bgpic->unscaledHeight);
    case ATTRTRANSPARENTCOLOR:
        return PushNumber(state, bgpic->transparentColor);
    case ATTRLAYERS:
        return PushNumber(state, bgpic->layerCount);
    case ATTRTYPE:
        return PushNumber(state, bgpic->imageType);
    case ATTRHASMASK:
        return PushNumber(state, bgpic->unscaledMask != nullptr);
    case ATTRHASALPHA:
        return PushNumber(state, bgpic->unscaledAlpha != nullptr);
    case ATTRLOADER:
        lua_pushstring(state, GetLoaderName(bgpic->loader));
        return 1;
    case ATTRSPRITES:
        return PushNumber(state, CountOnScreenSprites(bgpic));
    default:
        return ERR_UNKNOWNATTR;
    }
}

// The null entry ends the list, since RegisterGlobalCommands is given no count; new commands go
// above it.
const CommandTableEntry kBGPicCreateCommands[] = {
    {"CreateBGPic", CreateBGPicCommand},
    {"CreateGradientBGPic", CreateGradientBGPicCommand},
    {"CreateRainbowBGPic", CreateGradientBGPicCommand},
    {"CreateTexturedBGPic", CreateTexturedBGPicCommand},
    {"BrushToBGPic", BrushToBGPicCommand},
    {"BGPicToBrush", BGPicToBrushCommand},
    {"LoadBGPic", LoadBGPicCommand},
    {nullptr, nullptr},
};

} // namespace

// Checks the stops in a local array and copies them to the spec only when all are valid, so a bad
// table leaves the old stops. The centre, balance and border values are written one by one before
// that and stay changed.
ErrorCode ReadGradientColors(VmState *state, int n, GradientSpec *spec, const char *centreXKey,
                             const char *centreYKey, const char *balanceKey, const char *borderKey,
                             const char *coloursKey, int *present)
{
    // Cleared first so that every error return also reports no stops.
    if (present) *present = 0;
    if (spec->type == RADIAL || spec->type == CONICAL) {
        const char *keys[4] = {centreXKey, centreYKey, balanceKey, borderKey};
        double *fields[4] = {&spec->centreX, &spec->centreY, &spec->balance, &spec->border};
        for (int i = 0; i < 4; ++i) {
            double value = 0;
            int given = 0;
            GetTableNumberField(state, n, keys[i], &value, &given);
            if (!given) continue;
            // Written as a negated range test so that NaN, which fails both comparisons, is
            // refused as well.
            if (!(value >= 0 && value <= 1)) return ERR_WRONGUSAGE;
            *fields[i] = value;
        }
    }
    lua_pushstring(state, coloursKey);
    // The key is already on the stack, so n has to be a positive index; a negative one would count
    // from the key.
    lua_gettable(state, n);
    const int type = lua_type(state, -1);
    if (type == VM_TNIL) {
        lua_settop(state, -2);
        return 0;
    }
    if (type != VM_TTABLE) {
        lua_settop(state, -2);
        SetErrorString(coloursKey);
        return ERR_NUMTABLEARG;
    }
    const int table = lua_gettop(state);
    GradientStop stops[GRADIENT_MAX_STOPS];
    int count = 0;
    ErrorCode code = 0;
    // Stops lie flat in the table from index 0, colour then position: [0] and [1] are the first
    // stop, [2] and [3] the second. A nil in a colour's place ends the list.
    for (;; ++count) {
        VmRawGetIndex(state, table, 2 * count);
        const bool end = lua_type(state, -1) == VM_TNIL;
        lua_settop(state, -2);
        if (end) break;
        // Comes after the nil test, so exactly GRADIENT_MAX_STOPS stops are accepted and one more
        // is an error.
        if (count == GRADIENT_MAX_STOPS) {
            code = ERR_INTERNAL;
            break;
        }
        double colour = 0, position = 0;
        if ((code = NumberInTable(state, table, 2 * count, coloursKey, &colour))) break;
        if ((code = NumberInTable(state, table, 2 * count + 1, coloursKey, &position))) break;
        if (!(position >= 0 && position <= 1)) {
            code = ERR_WRONGUSAGE;
            break;
        }
        stops[count] = GradientStop{static_cast<uint32_t>(DoubleToIntBits(colour)), position};
    }
    // Drops the colours table and anything above it, whichever way the loop ended.
    lua_settop(state, table - 1);
    if (code) return code;
    // One stop cannot span a gradient. An empty table is allowed and sets stopCount to 0, which
    // removes earlier stops.
    if (count == 1) return ERR_WRONGUSAGE;
    spec->stopCount = count;
    for (int i = 0; i < count; ++i)
        spec->stops[i] = stops[i];
    if (present) *present = count != 0;
    return 0;
}

ErrorCode ReadGradientArgs(VmState *state, int n, GradientSpec *spec)
{
    // Saved because the defaults are written over the whole spec's settings, while the style asked
    // for must survive.
    const int style = spec->type;
    InitGradientDefaults(spec, 0);
    spec->type = style;
    if (style == 0 || style == 1) {
        spec->type = LINEAR;
        spec->angle = style == 1 ? 90 : 0;
    } else if (style == LINEAR || style == CONICAL) {
        // Only these two styles look at argument n; for RADIAL and for styles 0 and 1 a value
        // there has no effect.
        spec->angle = Given(state, n) ? VmCheckInt(state, n) : 0;
    } else if (style != RADIAL) {
        return ERR_WRONGUSAGE;
    }
    // Goes by the number of arguments, so an explicit nil in the table's place gives
    // ERR_TABEXPECTED.
    if (lua_gettop(state) > n) {
        if (lua_type(state, n + 1) != VM_TTABLE) {
            SetErrorNumber(n + 1);
            return ERR_TABEXPECTED;
        }
        return ReadGradientColors(state, n + 1, spec, "centerx", "centery", "balance", "border", "colors",
                                  nullptr);
    }
    return 0;
}

// Reads the same settings from prefixed keys in a table. With init 0 the defaults are skipped and
// the keys are read over what the spec already holds.
ErrorCode ParseGradientTags(VmState *state, int index, GradientSpec *spec, int keep, int init)
{
    if (init) InitGradientDefaults(spec, keep);
    // Must come before ReadGradientColors, which looks at the type to decide whether the centre,
    // balance and border keys count.
    GetTableIntField(state, index, "gradientstyle", &spec->type, nullptr);
    GetTableUIntField(state, index, "gradientstartcolor", &spec->startColour, nullptr);
    GetTableUIntField(state, index, "gradientendcolor", &spec->endColour, nullptr);
    GetTableIntField(state, index, "gradientangle", &spec->angle, nullptr);
    return ReadGradientColors(state, index, spec, "gradientcenterx", "gradientcentery", "gradientbalance",
                              "gradientborder", "gradientcolors", nullptr);
}

// Writes the spec into the table on top of the stack and leaves that table there. With the prefix
// "gradient" the keys match those ParseGradientTags reads, such as "gradientstartcolor", and the
// stops use the same flat layout from index 0.
void StoreGradientFields(VmState *state, const char *prefix, const GradientSpec *spec)
{
    char key[256];
    auto setNumber = [&](const char *name, double value) {
        // One buffer serves all keys, since lua_pushstring makes its own copy of the text.
        std::snprintf(key, sizeof key, "%s%s", prefix, name);
        lua_pushstring(state, key);
        lua_pushnumber(state, value);
        // Key and value lie above the target table, which puts it at -3.
        lua_settable(state, -3);
    };
    setNumber("style", spec->type);
    setNumber("startcolor", spec->startColour);
    setNumber("endcolor", spec->endColour);
    setNumber("angle", spec->angle);
    setNumber("centerx", spec->centreX);
    setNumber("centery", spec->centreY);
    setNumber("balance", spec->balance);
    setNumber("border", spec->border);
    // Without stops the colours key is not written at all.
    if (spec->stopCount == 0) return;
    std::snprintf(key, sizeof key, "%scolors", prefix);
    lua_pushstring(state, key);
    lua_newtable(state);
    // Stop i takes indices 2i and 2i + 1, so stop 1 lands at 2 and 3.
    for (int i = 0; i < spec->stopCount && i < GRADIENT_MAX_STOPS; ++i) {
        lua_pushnumber(state, spec->stops[i].colour);
        VmRawSetIndex(state, -2, 2 * i);
        lua_pushnumber(state, spec->stops[i].position);
        VmRawSetIndex(state, -2, 2 * i + 1);
    }
    lua_settable(state, -3);
}

void InitBGPicCreateCommands(VmState *state)
{
    RegisterGlobalCommands(state, kBGPicCreateCommands, "bgpic");
    // The finder and AnswerBGPic are registered as a pair: the record found is passed on as a void
    // pointer, so both must mean a BGPicRecord.
    RegisterAttributeKind(OBJ_BGPIC, AttributeKind{FindObjectForAttribute<BGPics>, AnswerBGPic, 1});
}
