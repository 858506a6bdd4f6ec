// The brush library's commands: CreateBrush, LoadBrush, CopyBrush, ScaleBrush and FreeBrush,
// and the library's set-up (which also carries the double-buffer commands).
#include "objects/brush/brush_commands.h"
#include "objects/brush/brush_ops_commands.h"

#include "objects/output/output_commands.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "common/message_ids.h"
#include "common/number_conversions.h"
#include "display/display_object.h"
#include "display/displays/display_list.h"
#include "display/double_buffer/double_buffer.h"
#include "display/windows/display_windows.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/codecs/image_files.h"
#include "gfx/graphics/attributes.h"
#include "gfx/planes/planes.h"
#include "gfx/transform/draw_tags.h"
#include "gfx/transform/matrix.h"
#include "kernel/applet/applet.h"
#include "kernel/args/args.h"
#include "kernel/errors/error_slots.h"
#include "kernel/errors/messages.h"
#include "kernel/process/console.h"
#include "kernel/registry/attributes.h"
#include "kernel/registry/command_registration.h"
#include "kernel/registry/objects.h"
#include "objects/brush/brush.h"
#include "platform/bitmaps.h"
#include "plugins/loaded_image.h"
#include "plugins/plugins.h"
#include "vm/api.h"
#include "vm/auxlib.h"

#include <algorithm>

// Turns script arguments into brush records and answers brush attribute queries. Commands read and
// check their arguments, then clear a numeric destination id, then build the planes and register
// them through NewBrushRecord, NewBrush or CopyBrushRecord. LoadBrush has the longest path:
// ReadLoadOptions fills a LoadOptions, a loader or the gfx cache delivers image and alpha channel,
// and MakeLoadedBrush cuts them and registers the result. A handler returns either an error code
// or the number of values it pushed. InitBrushLibrary has to run first, since it registers the
// commands, the attribute handler and BrushList.
extern ObjectHeader *BrushList;

namespace
{

// The stack height is checked first so that an optional argument that was not passed counts as no
// table.
bool IsTableArg(VmState *state, int index)
{
    return lua_gettop(state) >= index && lua_type(state, index) == VM_TTABLE;
}

// A nil id asks for an automatic one: {0, non-null} until the record is made.
ObjectId NewIdArg(VmState *state, int index, int *automatic)
{
    // automatic is set by the argument reader when the id is nil; callers test it later to decide
    // whether to free an old brush and whether to return a value.
    const int number = GetOptIntArg(state, index, automatic);
    // The address of BrushList serves only as a non-zero marker. NewBrushRecord overwrites it with
    // the record's own address.
    return *automatic ? ObjectId{0, &BrushList} : ObjectId{number, nullptr};
}

int PushNewId(VmState *state, const ObjectId &id, int automatic)
{
    // The result is a count of pushed values: 1 handle for an automatic id, nothing for a number
    // the script already knows.
    return automatic ? PushObjectId(state, id) : 0;
}

int CreateBrushCommand(VmState *state)
{
    CheckArgs(state, 3, 5, 0, 0);
    int automatic = 0;
    ObjectId id = NewIdArg(state, 1, &automatic);
    const int width = VmCheckInt(state, 2), height = VmCheckInt(state, 3);
    if (width < 1 || height < 1) return ERR_BADDIMENSIONS;
    const int top = lua_gettop(state);
    // The options table is whatever comes last, at position 4 or 5. With (1, 100, 50, {...}) top
    // is 4 and table becomes 4, so no colour is read; with (1, 100, 50, colour, {...}) table
    // becomes 5 and the colour comes from position 4.
    const int table = IsTableArg(state, top) && top >= 4 ? top : 0;
    const uint32_t colour = top >= 4 && table != 4 ? static_cast<uint32_t>(VmCheckInt(state, 4)) : 0;
    int mask = 0, alpha = 0, clear = 0, hardware = 0, smooth = 0;
    ObjectId displayId{0, nullptr};
    DisplayObject *display = nullptr;
    if (table) {
        GetTableIntField(state, table, "alphachannel", &alpha, nullptr);
        GetTableIntField(state, table, "mask", &mask, nullptr);
        GetTableIntField(state, table, "clear", &clear, nullptr);
        GetTableIntField(state, table, "hardware", &hardware, nullptr);
        GetTableIntField(state, table, "smoothscale", &smooth, nullptr);
        GetTableObjectIdField(state, table, "display", &displayId, nullptr);
        // A brush is created with a mask or with an alpha channel, so asking for both is refused
        // before anything is freed or made.
        if (alpha && mask) return ERR_WRONGUSAGE;
        // The display is looked up only for a hardware brush; a display field without hardware has
        // no effect and display stays null.
        if (hardware)
            if (ErrorCode code = GetHardwareDisplay(displayId, &display)) return code;
    }
    // The old brush with this number goes only after the arguments have passed their checks, so a
    // refused call leaves it in place. A brush in use stops the command here.
    if (!automatic)
        if (ErrorCode code = FreeBrushIfUnused(state, id, 0)) return code;
    if (ErrorCode code =
            NewBrush(&id, width, height, colour, mask, alpha, clear, 0, hardware, smooth, display, nullptr))
        return code;
    return PushNewId(state, id, automatic);
}

struct LoadOptions {
    // -1 means no transparent colour, the same convention as BrushRecord::keyColour.
    int32_t transparency = -1;
    int loadAlpha = 0, loadTransparency = 0;
    // -1 means not given. Other values are clamped to 0..255 when they are applied.
    int globalAlpha = -1;
    int x = 0, y = 0, width = 0, height = 0;
    // These tell a missing side from a side of 0: a missing one takes the image's full size, a
    // given 0 is refused in MakeLoadedBrush.
    int widthGiven = 0, heightGiven = 0;
    int hardware = 0, smooth = 0;
    // 0 leaves that side unscaled. Scaling is done by the loader, so x, y, width and height refer
    // to the scaled image.
    int scaleWidth = 0, scaleHeight = 0;
    ObjectId display{0, nullptr};
    // Room for 256 characters and the terminator; an empty string means the script named no
    // loader.
    char loader[257] = "";
    char adapter[257] = "";
    int loaderArg = 0;
    // Names in the gfx cache of declared objects: the one to fill, the one to take from.
    char cache[513] = "";
    // Looked at only during start-up; when set, it replaces the load from the file.
    char cachedLoad[513] = "";
    // Asks for the alpha channel to be loaded for the cache entry even though the brush itself
    // goes without it.
    int cacheAlpha = 0;
};

ErrorCode ReadLoadOptions(VmState *state, int n, LoadOptions *options)
{
    int transparencyGiven = 0, scaleWidthGiven = 0, scaleHeightGiven = 0;
    uint32_t transparency = 0;
    GetTableUIntField(state, n, "transparency", &transparency, &transparencyGiven);
    // Stored only when given, so that the default of -1 survives. The colour is read unsigned and
    // kept in the signed field that uses -1 for none.
    if (transparencyGiven) options->transparency = static_cast<int32_t>(transparency);
    GetTableIntField(state, n, "loadalpha", &options->loadAlpha, nullptr);
    GetTableIntField(state, n, "loadtransparency", &options->loadTransparency, nullptr);
    GetTableIntField(state, n, "globalalpha", &options->globalAlpha, nullptr);
    GetTableIntField(state, n, "x", &options->x, nullptr);
    GetTableIntField(state, n, "y", &options->y, nullptr);
    GetTableIntField(state, n, "width", &options->width, &options->widthGiven);
    GetTableIntField(state, n, "height", &options->height, &options->heightGiven);
    GetTableIntField(state, n, "hardware", &options->hardware, nullptr);
    GetTableIntField(state, n, "smoothscale", &options->smooth, nullptr);
    GetTableIntOrPercentField(state, n, "scalewidth", 1, &options->scaleWidth, &scaleWidthGiven);
    GetTableIntOrPercentField(state, n, "scaleheight", 1, &options->scaleHeight, &scaleHeightGiven);
    GetTableObjectIdField(state, n, "display", &options->display, nullptr);
    GetTableStringField(state, n, "loader", options->loader, sizeof options->loader, nullptr);
    GetTableStringField(state, n, "adapter", options->adapter, sizeof options->adapter, nullptr);
    GetTableStringField(state, n, "cache", options->cache, sizeof options->cache, nullptr);
    GetTableStringField(state, n, "cachedload", options->cachedLoad, sizeof options->cachedLoad, nullptr);
    GetTableIntField(state, n, "cachealpha", &options->cacheAlpha, nullptr);
    // With loadalpha at 1 the brush keeps the channel itself, so there is none that is loaded just
    // for the cache.
    if (options->loadAlpha == 1) options->cacheAlpha = 0;
    if (options->loadAlpha && options->loadTransparency) return ERR_WRONGUSAGE;
    // The given flag is tested, not the value: the file's own transparency and a colour named by
    // the script exclude each other whatever that colour is.
    if (options->loadTransparency && transparencyGiven) return ERR_WRONGUSAGE;
    return 0;
}

// The loaded image cut to the rectangle and turned into planes, registered under id.
// The alpha channel is taken over on success (*alphaInOut becomes none).
ErrorCode MakeLoadedBrush(ObjectId *id, const LoadOptions &options, LoadedImage *image, BitMap **alphaInOut,
                          int32_t key, int imageWidth, int imageHeight, int rowLength, int vector,
                          const PluginInfo *loader, int startup)
{
    // The rectangle is checked in order: negative origin, empty size, origin beyond the image.
    // Only then is the size trimmed, so the subtractions below leave at least 1.
    int x = options.x, y = options.y;
    int width = options.widthGiven ? options.width : imageWidth;
    int height = options.heightGiven ? options.height : imageHeight;
    if (x < 0 || y < 0) return ERR_NEGCOORDS;
    // A given side below 1 would make a brush of no pixels.
    if (width < 1 || height < 1) return ERR_BADDIMENSIONS;
    if (x >= imageWidth || y >= imageHeight) return ERR_COORDSRANGE;
    // A rectangle that sticks out is cut, not refused: with an image 100 wide, x 80 and width 50
    // give min(50, 20) = 20.
    width = std::min(width, imageWidth - x);
    height = std::min(height, imageHeight - y);
    const bool whole = x == 0 && y == 0 && width == imageWidth && height == imageHeight;
    // A vector image is rendered again as a whole, so a brush showing only part of it could not be
    // kept in step with its image.
    if (vector && !whole) return ERR_BRUSHTYPE;
    BitMap *alpha = *alphaInOut;

    // A hardware request falls back quietly to an ordinary brush when the platform does not report
    // support or while a display is being recorded.
    const int hardware = options.hardware && (OsHardwareBitmapFlags(8) & 8) && !RecordingDisplay;
    // During start-up no bitmap is made. The record takes the image and the uncut alpha channel
    // together with the rectangle's origin and the image's size, from which
    // CreatePendingBrushBitmaps can make the planes later.
    if (startup) {
        BrushRecord *record = nullptr;
        // On failure *alphaInOut is still set, so the caller frees both the channel and the image.
        if (ErrorCode code = NewBrushRecord(id, vector, width, height, rowLength, 0, image, nullptr, key,
                                            nullptr, alpha, &options.display, &record))
            return code;
        record->sourceX = x, record->sourceY = y;
        record->imageWidth = imageWidth, record->imageHeight = imageHeight;
        record->hardware = hardware;
        record->smoothScale = options.smooth;
        record->nativeDecoder = loader && loader == NativeLoader();
        record->loader = loader;
        record->transformed = vector && (options.scaleWidth || options.scaleHeight);
        *alphaInOut = nullptr;
        return 0;
    }

    DisplayObject *display = nullptr;
    if (hardware)
        if (ErrorCode code = GetHardwareDisplay(options.display, &display)) return code;
    // The pixels belong to the image; only a separate cut of them is freed here.
    uint32_t *pixels = LoadedImagePixels(image);
    if (!pixels) return ERR_MEM;
    uint32_t *part = nullptr;
    BitMap *alphaPart = nullptr;
    if (ErrorCode code = ExtractARGBPart(pixels, alpha, x, y, width, height, imageWidth, imageHeight,
                                         rowLength, &part, &alphaPart))
        return code;
    // A cut is packed tightly, while the uncut image keeps its own row length. For an image 100
    // wide with rows of 104, the whole image uses 104 and a cut 30 wide uses 30.
    const int partRow = part == pixels ? rowLength : width;
    BitMap *bitmap = nullptr, *mask = nullptr;
    ErrorCode code = NewBitMapFromARGB(part, key, width, height, partRow, display, options.smooth ? 16 : 0,
                                       nullptr, &bitmap, &mask, nullptr);
    // The bitmap has its own copy of the pixels by now, so the cut goes whether or not the call
    // succeeded.
    if (part != pixels) MemFree(part);
    if (code) {
        // Only a separate cut of the alpha channel is freed; the original stays with the caller
        // until success.
        if (alphaPart != alpha) DisposeAlphaChannel(alphaPart);
        return code;
    }
    // Asking for hardware does not guarantee a video bitmap, so the bitmap that was really made
    // decides.
    const bool isVideo = bitmap->video && display;
    // A vector image that ended up as a video bitmap becomes a raster brush: it gets no image, and
    // its vector flag is 0.
    const bool keepImage = vector && !isVideo;
    BrushRecord *record = nullptr;
    // The record receives its own reference to the image, because LoadBrushCommand drops the
    // loader's reference after a normal load.
    if ((code = NewBrushRecord(id, keepImage, width, height, keepImage ? rowLength : width, 0,
                               keepImage ? RetainLoadedImage(image) : nullptr, bitmap, key, mask, alphaPart,
                               &options.display, &record))) {
        // Gives back the reference taken in the call above, not the caller's own one.
        if (keepImage) FreeLoadedImage(image);
        DisposeBitMap(bitmap);
        DisposeMask(mask);
        if (alphaPart != alpha) DisposeAlphaChannel(alphaPart);
        return code;
    }
    // The cut now lives in the record, so the full-size original is no longer needed. When both
    // are the same channel, the record owns it and it must stay.
    if (alphaPart != alpha) DisposeAlphaChannel(alpha);
    *alphaInOut = nullptr;
    record->nativeDecoder = loader && loader == NativeLoader();
    record->loader = loader;
    record->transformed = keepImage && (options.scaleWidth || options.scaleHeight);
    if (hardware && isVideo) {
        record->hardware = 1;
        record->smoothScale = options.smooth;
        // Notes which planes belong to the brush: a key colour alone gives 1, an alpha channel
        // alone 2, both 3.
        record->hardwarePlanes = (key != -1 ? 1 : 0) | (alphaPart ? 2 : 0);
        record->display = display;
        // The id is stored beside the pointer because the pointer is none while the display is
        // closed.
        record->displayId = ObjectId{display->header.id, display->header.handle};
    }
    return 0;
}

int LoadBrushCommand(VmState *state)
{
    CheckArgs(state, 2, 5, 0, 0);
    int automatic = 0;
    ObjectId id = NewIdArg(state, 1, &automatic);
    const char *name = ResolveLinkedFileArg(state, 2, 0, nullptr);
    LoadOptions options;
    const int top = lua_gettop(state);
    // The third argument is either the options table or, in the short form, the transparent colour
    // itself; nil counts as not given.
    if (IsTableArg(state, 3)) {
        if (ErrorCode code = ReadLoadOptions(state, 3, &options)) return code;
    } else if (top >= 3 && lua_type(state, 3) != VM_TNIL) {
        options.transparency = VmCheckInt(state, 3);
    }
    if (top == 5) options.loaderArg = VmOptInt(state, 4, 0);
    // A brush gets its transparency from a colour or from an alpha channel. A transparency of
    // 0xFF0000 together with globalalpha 128 is refused here, before the old brush is freed.
    if ((options.loadAlpha || options.globalAlpha != -1) && options.transparency != -1) return ERR_MASKNALPHA;
    if (!automatic)
        if (ErrorCode code = FreeBrushIfUnused(state, id, 0)) return code;

    int startup = 0;
    // This flag decides who owns the image at the end and whether bitmaps are made now.
    GetSystemAttrs(state, SYSATTR_STARTUPOBJECTS, &startup, 0);
    SetErrorString(name);
    PrintProgress(GetMessageString(MSG_LOADINGBRUSH), name, 0);
    LoadedImage *image = nullptr;
    BitMap *alpha = nullptr;
    int32_t foundKey = -1;
    int width = 0, height = 0, rowLength = 0, hasAlpha = 0, vector = 0;
    const PluginInfo *loader = nullptr;
    // The gfx cache serves the applet's declared objects only.
    const bool fillCache = startup && options.cache[0];
    const bool cacheAlpha = fillCache && options.cacheAlpha;
    if (startup && options.cachedLoad[0]) {
        int alphaFlag = 0;
        if (ErrorCode code =
                FindGfxCacheEntry(options.cachedLoad, options.loadAlpha, &width, &height, &foundKey, &image,
                                  options.loadAlpha ? &alpha : nullptr, &alphaFlag))
            return code;
        // A cache entry has no padding between rows, so the row length is the width. vector stays
        // 0, so it is treated as a raster image.
        rowLength = width;
        loader = image->loader;
    } else if (ErrorCode code = LoadImageWithLoaders(
                   name, options.loader[0] ? options.loader : nullptr,
                   options.adapter[0] ? options.adapter : nullptr, nullptr, 0, 0,
                   options.loadAlpha || cacheAlpha ? 1 : 0, options.loadTransparency, options.scaleWidth,
                   options.scaleHeight, options.smooth, &image, &alpha, nullptr, &foundKey, &width, &height,
                   &rowLength, &hasAlpha, &vector, &loader)) {
        return code;
    }
    // The key found while loading wins over the script's colour, and a vector brush has none. With
    // transparency 0xFF0000 and a found key of 0x00FF00 the brush uses 0x00FF00.
    int32_t key = vector ? -1 : options.transparency;
    if (!vector && foundKey != -1) key = foundKey;

    ErrorCode code = 0;
    // The cache is filled before globalalpha is applied, so the entry holds the alpha channel as
    // it was loaded.
    if (fillCache) {
        code = AddGfxCacheEntry(options.cache, width, height, key, image, alpha, alpha != nullptr);
        // The cache keeps the alpha channel that was loaded only for it.
        if (!code && cacheAlpha && !options.loadAlpha) {
            DisposeAlphaChannel(alpha);
            // Cleared so that globalalpha below starts from a fresh even channel and the clean-up
            // does not free this one again.
            alpha = nullptr;
        }
    }
    if (!code && options.globalAlpha != -1) {
        // A level of 300 becomes 255 and -5 becomes 0; only -1 skips this step.
        const int level = std::clamp(options.globalAlpha, 0, 255);
        if (alpha) {
            // An existing channel is scaled in place, so its shape survives; without one, a new
            // channel is filled evenly with the level.
            ScaleAlphaChannel(alpha, alpha, height, level);
        } else if (!(alpha = NewAlphaChannel(width, height, 1, nullptr, 0))) {
            code = ERR_ALLOCALPHA;
        } else {
            FillAlphaRect(alpha, 0, 0, width, height, level);
        }
    }
    if (!code) {
        code = MakeLoadedBrush(&id, options, image, &alpha, key, width, height, rowLength, vector, loader,
                               startup);
    }
    // One clean-up for the failures since the load. MakeLoadedBrush clears alpha only on success,
    // so whatever is left here is still owned by this command.
    if (code) {
        FreeLoadedImage(image);
        DisposeAlphaChannel(alpha);
        return code;
    }
    // A start-up load keeps the image until its bitmaps are made; a vector brush holds its
    // own reference.
    if (!startup) FreeLoadedImage(image);
    PrintDone();
    return PushNewId(state, id, automatic);
}

int CopyBrushCommand(VmState *state)
{
    CheckArgs(state, 2, 3, 0, 0);
    const ObjectId source = GetObjectIdArg(state, 1);
    BrushRecord *brush = nullptr;
    if (ErrorCode code = GetBrush(state, source, &brush, OBJLOOKUP_HARDWARE_OK)) return code;
    int automatic = 0;
    ObjectId id = NewIdArg(state, 2, &automatic);
    // Copying a numbered brush onto its own number would free the source before it is read.
    // Handles cannot clash this way.
    if (!automatic && !source.handle && id.id == source.id) return ERR_WRONGUSAGE;
    // -1 means the script did not say, which differs from an explicit 0; smooth scaling is
    // inherited from the source unless overridden.
    int hardware = -1, smooth = brush->smoothScale;
    ObjectId displayId{0, nullptr};
    int displayGiven = 0;
    if (IsTableArg(state, 3)) {
        GetTableIntField(state, 3, "hardware", &hardware, nullptr);
        GetTableIntField(state, 3, "smoothscale", &smooth, nullptr);
        GetTableObjectIdField(state, 3, "display", &displayId, &displayGiven);
    }
    // A hardware brush is copied only to a hardware brush, so an explicit 0 is refused; leaving
    // the field out is fine.
    if (brush->hardware && hardware == 0) return ERR_WRONGUSAGE;
    DisplayObject *display = nullptr;
    const int toHardware = brush->hardware || hardware > 0;
    if (toHardware)
        if (ErrorCode code = GetHardwareDisplay(displayGiven ? displayId : brush->displayId, &display))
            return code;
    if (!automatic) {
        if (ErrorCode code = FreeBrushIfUnused(state, id, 0)) return code;
        // Freeing may have detached or moved nothing of the source, but look it up again.
        if (ErrorCode code = GetBrush(state, source, &brush, OBJLOOKUP_HARDWARE_OK)) return code;
    }
    if (ErrorCode code = CopyBrushRecord(state, brush, &id, toHardware, smooth, display, nullptr))
        return code;
    return PushNewId(state, id, automatic);
}

int ScaleBrushCommand(VmState *state)
{
    CheckArgs(state, 3, 4, 0, 0);
    const ObjectId id = GetObjectIdArg(state, 1);
    // A brush that is the current drawing target must keep its bitmap, so it is refused before the
    // lookup.
    if (ErrorCode code = CheckBrushNotSelected(id)) return code;
    BrushRecord *brush = nullptr;
    if (ErrorCode code =
            GetBrush(state, id, &brush, OBJLOOKUP_MODIFY | OBJLOOKUP_NO_COPY | OBJLOOKUP_HARDWARE_OK))
        return code;
    // A percentage is taken of the current side: 50% of a width of 200 gives 100.
    int width = DoubleToIntSaturated(GetNumberOrPercentArg(state, 2, brush->width, 1, nullptr));
    int height = DoubleToIntSaturated(GetNumberOrPercentArg(state, 3, brush->height, 1, nullptr));
    const int smooth = lua_gettop(state) >= 4 ? VmCheckInt(state, 4) : 0;
    // Has to come before the range check, because it may work out one side from the other and the
    // brush's proportions.
    if (ErrorCode code = KeepAspectSize(brush->width, brush->height, &width, &height)) return code;
    if (width < 1 || height < 1) return ERR_BADDIMENSIONS;
    // Leaves before the second lookup, so an unchanged size costs no copies for the layers.
    if (width == brush->width && height == brush->height) return 0;
    // Refusals first; then the layers that show the brush keep the old picture.
    if (ErrorCode code = GetBrush(state, id, &brush, OBJLOOKUP_MODIFY | OBJLOOKUP_HARDWARE_OK)) return code;
    return ScaleBrushRecord(state, brush, width, height, smooth);
}

int FreeBrushCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    // The 1 makes a missing brush an error here, while the creating commands pass 0 because an
    // unused number is normal for them.
    return FreeBrushIfUnused(state, GetObjectIdArg(state, 1), 1);
}

int PushNumber(VmState *state, double value)
{
    lua_pushnumber(state, value);
    // The number of results, passed straight on as the result of AnswerBrush.
    return 1;
}

int AnswerBrush(VmState *state, void *object, int attribute, int)
{
    const auto *brush = static_cast<const BrushRecord *>(object);
    switch (attribute) {
    case ATTRWIDTH:
        return PushNumber(state, brush->width);
    case ATTRHEIGHT:
        return PushNumber(state, brush->height);
    case ATTRTRANSPARENTCOLOR:
        return PushNumber(state, brush->keyColour);
    case ATTRTYPE:
        return PushNumber(state, brush->vector ? 1 : 0);
    case ATTRHASMASK:
        return PushNumber(state, brush->mask != nullptr);
    case ATTRHASALPHA:
        return PushNumber(state, brush->alpha != nullptr);
    case ATTRHARDWARE:
        return PushNumber(state, brush->hardware);
    case ATTRDISPLAY:
        // Only a hardware brush is tied to a display; others answer -1 instead of an id.
        if (!brush->hardware) return PushNumber(state, -1);
        // Uses the stored id, not the display pointer, so the answer also works while the display
        // is closed.
        return PushObjectId(state, brush->displayId);
    case ATTRLOADER:
        lua_pushstring(state, GetLoaderName(brush->loader));
        return 1;
    default:
        return ERR_UNKNOWNATTR;
    }
}

// The pair of nulls ends the table.
const CommandTableEntry kBrushCommands[] = {
    {"CreateBrush", CreateBrushCommand}, {"LoadBrush", LoadBrushCommand}, {"CopyBrush", CopyBrushCommand},
    {"ScaleBrush", ScaleBrushCommand},   {"FreeBrush", FreeBrushCommand}, {nullptr, nullptr},
};

} // namespace

ErrorCode InitBrushLibrary(VmState *state)
{
    RegisterGlobalCommands(state, kBrushCommands, "brush");
    RegisterBrushImageCommands(state);
    RegisterBrushConvertCommands(state);
    RegisterOutputCommands(state);
    InitDoubleBufferCommands(state);
    // The lookup accepts hardware brushes, otherwise their attributes could not be queried at all.
    RegisterAttributeKind(
        OBJ_BRUSH, AttributeKind{FindObjectForAttribute<Brushes, OBJLOOKUP_HARDWARE_OK>, AnswerBrush, 1});
    // A second open (a new VM in the same process) must not count the list twice.
    RemoveObjectTypes(&BrushList);
    return RegisterObjectList(&BrushList);
}
