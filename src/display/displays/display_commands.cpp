// The display library: CreateDisplay with its option readers, FreeDisplay, the screen
// commands this platform lacks, the library's init with its command table and constants,
// and its clean-up at shutdown.
#include "display/adapter/display_backend.h"
#include "display/displays/displays.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "display/adapter/display_routing.h"
#include "display/display.h"
#include "display/display_commands.h"
#include "display/display_object.h"
#include "display/display_state.h"
#include "display/displays/display_list.h"
#include "display/displays/display_options.h"
#include "display/event/events.h"
#include "display/geometry/display_geometry.h"
#include "display/menus/menus.h"
#include "display/windows/display_windows.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/graphics/async_draw.h"
#include "kernel/args/args.h"
#include "kernel/errors/error_slots.h"
#include "kernel/events/event_queue.h"
#include "kernel/process/process.h"
#include "kernel/registry/attributes.h"
#include "kernel/registry/command_registration.h"
#include "kernel/registry/object_data.h"
#include "kernel/registry/objects.h"
#include "media/media.h"
#include "media/video/video_display.h"
#include "objects/bgpic/bgpic.h"
#include "objects/image_objects.h"
#include "objects/output/output_selection.h"
#include "platform/display_modes.h"
#include "platform/pointers.h"
#include "platform/threads.h"
#include "platform/window.h"
#include "plugins/loaded_image.h"
#include "vm/api.h"
#include "vm/auxlib.h"

#include "common/bounded_strings.h"
#include "common/number_conversions.h"
#include "common/text_encoding.h"

#include <cstring>

namespace
{

// One row pairs an option key with the bit it switches in the display's flag word.
// ParseDisplayOptions walks the rows: a nonzero value sets the bit, zero clears it, and a missing
// key leaves the bit as it was.
struct FlagKey {
    const char *key;
    uint32_t bit;
};

// The boolean keys of the option table and their flag bits.
const FlagKey kFlagKeys[] = {
    {"borderless", DISPFLAG_BORDERLESS},
    {"sizeable", DISPFLAG_SIZEABLE},
    {"fixed", DISPFLAG_FIXED},
    {"nomodeswitch", DISPFLAG_NOMODESWITCH},
    {"hidepointer", DISPFLAG_HIDEPOINTER},
    {"nohide", DISPFLAG_NOHIDE},
    {"smoothscale", DISPFLAG_SMOOTHSCALE},
    {"active", DISPFLAG_ACTIVE},
    {"usequartz", DISPFLAG_USEQUARTZ},
    {"noclose", DISPFLAG_NOCLOSE},
    {"keepproportions", DISPFLAG_KEEPPROPORTIONS},
    {"fitscale", DISPFLAG_FITSCALE},
    {"noliveresize", DISPFLAG_NOLIVERESIZE},
    {"keepscreenon", DISPFLAG_KEEPSCREENON},
    {"hidefromtaskbar", DISPFLAG_HIDEFROMTASKBAR},
    {"hideoptionsmenu", DISPFLAG_HIDEOPTIONSMENU},
    {"nohardwarescale", DISPFLAG_NOHARDWARESCALE},
    {"alwaysontop", DISPFLAG_ALWAYSONTOP},
    {"singlemenu", DISPFLAG_SINGLEMENU},
    {"disableblanker", DISPFLAG_DISABLEBLANKER},
    {"rememberposition", DISPFLAG_REMEMBERPOSITION},
    {"maximized", DISPFLAG_MAXIMIZED},
    {"traprmb", DISPFLAG_TRAPRMB},
    {"noscaleengine", DISPFLAG_NOSCALEENGINE},
    {"nativeunits", DISPFLAG_NATIVEUNITS},
};

// A script name and the number stored for it, matched by LookupName without regard to case.
struct NameValue {
    const char *name;
    int value;
};

// These numbers equal the DISPMODE_ constants registered in kDisplayConstants, so a mode means the
// same whether it is stored from a name or compared with a constant. Change both tables together.
const NameValue kDisplayModes[] = {
    {"windowed", 1},       {"fullscreen", 2},    {"fullscreenscale", 7}, {"ask", 3},
    {"fakefullscreen", 6}, {"moderequester", 4}, {"systemscale", 8},
};
const NameValue kBackfillStyles[] = {{"color", 1}, {"gradient", 2}, {"texture", 3}, {"picture", 4}};

// The table is taken by reference so that its length N is known and no closing entry is needed. -1
// stands for "not found", so no table may use a negative value.
template <size_t N> int LookupName(const NameValue (&table)[N], const char *name)
{
    for (const NameValue &entry : table)
        if (CompareNoCase(entry.name, name) == 0) return entry.value;
    return -1;
}

// Turns a negative stack index into a fixed one, as the readers push values and -1 would then mean
// another slot. With three values on the stack, -1 becomes 3. Pass stack slots only: a pseudo
// index is negative too and would come out wrong.
int Absolute(VmState *state, int index)
{
    return index < 0 ? lua_gettop(state) + index + 1 : index;
}

// Pushes t[key]; false (nothing pushed) when it is nil.
bool PushField(VmState *state, int t, const char *key)
{
    // The lookup replaces the pushed key with its value. As the push moves the top, t must already
    // be absolute, which is why callers run it through Absolute first.
    lua_pushstring(state, key);
    lua_gettable(state, t);
    if (lua_type(state, -1) != VM_TNIL) return true;
    // Setting the top to -2 drops exactly one value, here the nil, so the stack is as it was
    // before the call.
    lua_settop(state, -2);
    return false;
}

// Reads a name field into value through the table; a name missing from the table is 1055.
template <size_t N>
ErrorCode ReadNameField(VmState *state, int t, const char *key, const NameValue (&table)[N], int *value)
{
    char name[64];
    int present = 0;
    GetTableStringField(state, t, key, name, sizeof name, &present);
    // A missing key is no error: *value keeps what the caller put there, which serves as the
    // default.
    if (!present) return 0;
    int found = LookupName(table, name);
    if (found < 0) return ERR_WRONGUSAGE;
    *value = found;
    return 0;
}

// Gives the size alone; the monitor's position is read as well, because the call delivers both,
// and is dropped.
ErrorCode MonitorSize(DisplayObject *display, int *width, int *height)
{
    int x = 0, y = 0;
    return GetDisplayMonitor(display, &x, &y, width, height);
}

} // namespace

// ---- Option readers -------------------------------------------------------------------------

ErrorCode ReadRegionList(VmState *state, int table, const char *key, DisplayRegion *regions, int *count,
                         int *given)
{
    // Entries are read from index 0 up to the first nil, checked one by one and copied out only
    // when all of them pass. Without the key, regions, count and given all stay untouched.
    int t = Absolute(state, table);
    if (!PushField(state, t, key)) return 0;
    int list = lua_gettop(state);
    luaL_checktable(state, list);
    // Read aside first: a refused list leaves the display's regions as they were.
    DisplayRegion read[DISPLAY_MAX_REGIONS];
    int n = 0;
    ErrorCode error = 0;
    for (;; ++n) {
        // Counting starts at 0, unlike usual Lua lists, and a gap ends the list: with entries 0, 1
        // and 3 only the first two are read.
        VmRawGetIndex(state, list, n);
        if (lua_type(state, -1) == VM_TNIL) {
            lua_settop(state, -2);
            break;
        }
        // Tested after the nil check, so a list of exactly DISPLAY_MAX_REGIONS entries passes and
        // one more is refused before it could be written past the end of read.
        if (n >= DISPLAY_MAX_REGIONS) {
            error = ERR_WRONGUSAGE; // the record holds no more
            break;
        }
        int entry = lua_gettop(state);
        luaL_checktable(state, entry);
        // The box type is preset, so an entry without "type" counts as a box. Position and size
        // have no such default and are tracked through present.
        DisplayRegion region{REGION_BOX, 0, 0, 0, 0};
        GetTableIntField(state, entry, "type", &region.type, nullptr);
        int present[4] = {};
        GetTableIntField(state, entry, "x", &region.x, &present[0]);
        GetTableIntField(state, entry, "y", &region.y, &present[1]);
        GetTableIntField(state, entry, "width", &region.width, &present[2]);
        GetTableIntField(state, entry, "height", &region.height, &present[3]);
        // The order decides which error a bad entry gets: a wrong type first, then a missing
        // field, then a value out of range. An entry at 0,0 with size 1 by 1 is the smallest
        // accepted.
        if (region.type != REGION_BOX) {
            error = ERR_WRONGUSAGE;
        } else if (!present[0] || !present[1] || !present[2] || !present[3]) {
            error = ERR_MISSINGPARAMTR;
        } else if (region.x < 0 || region.y < 0 || region.width < 1 || region.height < 1) {
            error = ERR_WRONGUSAGE;
        }
        // Drops the entry, and anything above it, on success and failure alike, so the stack does
        // not grow with each region.
        lua_settop(state, entry - 1);
        if (error) break;
        read[n] = region;
    }
    // Removes the list itself, together with the surplus entry that is still on the stack when the
    // loop stopped at the limit.
    lua_settop(state, list - 1);
    if (error) return error;
    // Only the n regions read are copied. An empty list is valid: it copies nothing and sets both
    // count and given to 0, which takes back regions set earlier.
    std::memcpy(regions, read, sizeof(DisplayRegion) * static_cast<size_t>(n));
    *count = n;
    *given = n > 0 ? 1 : 0;
    return 0;
}

// Fills the record only when "backfill" holds a table; with any other value, or without the key,
// it returns 0 and leaves the record alone.
ErrorCode ReadBackfillOptions(VmState *state, int table, BackfillRecord *record)
{
    int t = Absolute(state, table);
    if (!PushField(state, t, "backfill")) return 0;
    int b = lua_gettop(state);
    if (lua_type(state, b) != VM_TTABLE) {
        lua_settop(state, b - 1);
        return 0;
    }
    // The record is reset first, so keys missing from the table get the defaults and not values of
    // an earlier read.
    InitBackfillRecord(record);
    ErrorCode error = ReadNameField(state, b, "type", kBackfillStyles, &record->type);
    if (!error) {
        GetTableIntField(state, b, "color", &record->color, nullptr);
        // "startcolor" writes the same field as "color" and is read after it, so it wins when a
        // table gives both.
        GetTableIntField(state, b, "startcolor", &record->color, nullptr);
        GetTableIntField(state, b, "endcolor", &record->endColor, nullptr);
        GetTableIntField(state, b, "x", &record->x, nullptr);
        GetTableIntField(state, b, "y", &record->y, nullptr);
        GetTableIntField(state, b, "brush", &record->brush, nullptr);
        GetTableIntField(state, b, "scalepicture", &record->scalePicture, nullptr);
        GetTableIntField(state, b, "hidetitlebar", &record->hideTitleBar, nullptr);
        GetTableIntField(state, b, "smoothscale", &record->smoothScale, nullptr);
        GetTableStringField(state, b, "brushfile", record->brushFile, sizeof record->brushFile, nullptr);
    }
    lua_settop(state, b - 1);
    return error;
}

// Writes straight into display->modeOptions, not into a copy, so after an error the fields read so
// far keep their new values. CreateDisplayCommand then discards the whole display.
ErrorCode ReadDisplayModeOptions(VmState *state, int table, DisplayObject *display)
{
    int t = Absolute(state, table);
    BackfillOptions &options = display->modeOptions;
    if (ErrorCode error = ReadNameField(state, t, "mode", kDisplayModes, &options.displayMode)) return error;
    GetTableIntField(state, t, "scrwidth", &options.screenWidth, nullptr);
    GetTableIntField(state, t, "scrheight", &options.screenHeight, nullptr);
    GetTableIntField(state, t, "scrdepth", &options.screenDepth, nullptr);
    GetTableIntField(state, t, "desktop", &options.desktop, nullptr);
    // DISPLAY_NATIVE is a placeholder for the monitor's own size, and each side is replaced by
    // itself. A native width with height 600 on a 1920 by 1080 monitor gives 1920 by 600. The
    // monitor is asked only when at least one side needs it.
    if (options.screenWidth == DISPLAY_NATIVE || options.screenHeight == DISPLAY_NATIVE) {
        int width = 0, height = 0;
        if (ErrorCode error = MonitorSize(display, &width, &height)) return error;
        if (options.screenWidth == DISPLAY_NATIVE) options.screenWidth = width;
        if (options.screenHeight == DISPLAY_NATIVE) options.screenHeight = height;
    }
    // Needed although ReadBackfillOptions resets the record too: that function does nothing
    // without a "backfill" table, and the record must hold defaults in that case as well.
    InitBackfillRecord(&options.backfill);
    return ReadBackfillOptions(state, t, &options.backfill);
}

ErrorCode ParseDisplayOptions(VmState *state, int table, DisplayObject *display, int creating,
                              DisplayOptions *options, int *scaleSizeGiven, int *orientationGiven)
{
    // Results go into the caller's options copy, seeded beforehand with the current settings, so a
    // missing key means "unchanged". CreateDisplayCommand applies the copy with SetDisplayOptions
    // only after this function returned 0.
    int t = Absolute(state, table);
    // While a video is being recorded, an update of an existing display is limited to the picture,
    // size and fill keys. Regions, flags, position, scaling, menu, monitor and title are skipped
    // without an error.
    bool recordingUpdate = RecordingDisplay && !creating;
    if (!recordingUpdate) {
        ErrorCode error = ReadRegionList(state, t, "dragregion", options->dragRegions,
                                         &options->dragRegionCount, &options->dragRegionsGiven);
        if (error) return error;
        std::memcpy(options->unscaledDragRegions, options->dragRegions, sizeof options->dragRegions);
        error = ReadRegionList(state, t, "sizeregion", options->sizeRegions, &options->sizeRegionCount,
                               &options->sizeRegionsGiven);
        if (error) return error;
        std::memcpy(options->unscaledSizeRegions, options->sizeRegions, sizeof options->sizeRegions);

        for (const FlagKey &flag : kFlagKeys) {
            int value = 0;
            if (!GetTableIntField(state, t, flag.key, &value, nullptr)) continue;
            if (value)
                options->flags |= flag.bit;
            else
                options->flags &= ~flag.bit;
        }
        int value = 0;
        // This option lives in the second flag word, so it cannot be a row of kFlagKeys, whose
        // bits all go into flags.
        if (GetTableIntField(state, t, "nocyclermenu", &value, nullptr)) {
            if (value)
                options->flags2 |= DISPFLAG2_NOCYCLERMENU;
            else
                options->flags2 &= ~DISPFLAG2_NOCYCLERMENU;
        }

        int xGiven = 0, yGiven = 0;
        GetTableIntField(state, t, "x", &options->x, &xGiven);
        GetTableIntField(state, t, "y", &options->y, &yGiven);
        // For an existing display the given coordinates are scaled at once. A new display's scale
        // factor is not known yet, so CreateDisplayCommand scales its position later, once the
        // factor is settled.
        if (!creating) ScaleDisplaySize(display, &options->x, &options->y, xGiven, yGiven);

        int scaleGiven = 0;
        // An explicit 0 is refused because a scaled size of 0 is how the record says that there is
        // no scaled size. A missing key skips the test.
        if (GetTableIntOrPercentField(state, t, "scalewidth", 1, &options->scaledWidth, &scaleGiven) &&
            options->scaledWidth == 0)
            return ERR_WRONGUSAGE;
        if (GetTableIntOrPercentField(state, t, "scaleheight", 1, &options->scaledHeight, &scaleGiven) &&
            options->scaledHeight == 0)
            return ERR_WRONGUSAGE;
        // The caller may pass null when it does not need to know, as CreateDisplayCommand does.
        if (scaleSizeGiven) *scaleSizeGiven = scaleGiven;

        int mode = 0;
        if (GetTableIntField(state, t, "scalemode", &mode, nullptr)) {
            switch (mode) {
            // Read after the scale sizes, so it overrides them: a table with scalewidth 800 and
            // SCALEMODE_NONE ends with a scaled width of 0. The letterbox borders go as well,
            // since they belong to scaling.
            case SCALEMODE_NONE:
                options->flags &= ~(DISPFLAG_AUTOSCALE | DISPFLAG_LAYERSCALE);
                options->letterboxLeft = options->letterboxTop = 0;
                options->letterboxRight = options->letterboxBottom = 0;
                options->scaledWidth = options->scaledHeight = 0;
                break;
            case SCALEMODE_AUTO:
                // Auto scaling and layer scaling exclude each other, so choosing one clears the
                // bit of the other, here and in the next case.
                options->flags = (options->flags | DISPFLAG_AUTOSCALE) & ~DISPFLAG_LAYERSCALE;
                break;
            case SCALEMODE_LAYER:
                options->flags = (options->flags | DISPFLAG_LAYERSCALE) & ~DISPFLAG_AUTOSCALE;
                break;
            default:
                return ERR_WRONGUSAGE;
            }
        }
        GetTableIntField(state, t, "orientation", &options->orientation, orientationGiven);

        ObjectId menuId{};
        int menuGiven = 0;
        GetTableObjectIdField(state, t, "menu", &menuId, &menuGiven);
        if (menuGiven) {
            if (!DisplayBack().hasMenus) return ERR_DISPLAYADAPTERSUPPORT;
            // An id of -1 without a handle takes the menu away. Any other id has to name an
            // existing menu, or the lookup error ends the parsing.
            if (menuId.id == -1 && !menuId.handle) {
                options->menu = nullptr;
            } else {
                MenuObject *menu = nullptr;
                if (ErrorCode menuError = FindMenu(menuId, &menu)) return menuError;
                options->menu = menu;
            }
        }

        int monitor = 0;
        if (GetTableIntField(state, t, "monitor", &monitor, nullptr)) {
            // Scripts count monitors from 1 and the options from 0, so 2 is stored as 1. The
            // version test comes first and concerns only monitors above 1; 0 and negative numbers
            // then fail the range test.
            if (monitor > 1 && !CheckAppletVersion(6, 0)) return ERR_OLDAPPLET;
            if (monitor < 1) return ERR_MONITORRANGE;
            options->monitor = monitor - 1;
            // An existing display sent to a monitor without coordinates is centred there, each
            // axis for itself: with only x given, x is kept and y is centred. A new display keeps
            // its default position.
            if (!creating && !xGiven) {
                options->x = DISPLAY_CENTRED;
                options->xRelativeToMonitor = 1;
            }
            if (!creating && !yGiven) {
                options->y = DISPLAY_CENTRED;
                options->yRelativeToMonitor = 1;
            }
        }
    }

    ObjectId pictureId{};
    int pictureGiven = 0;
    GetTableObjectIdField(state, t, "bgpic", &pictureId, &pictureGiven);
    BGPicRecord *picture = nullptr;
    // picture stays null when the key is missing, and the code below uses that to tell a new
    // picture from the one already shown.
    if (pictureGiven) {
        if (ErrorCode error = GetBGPic(state, pictureId, &picture, 0)) return error;
        if (ErrorCode error = TakeOptionsPicture(display, creating, picture, options)) return error;
    }

    // A new display that was given a picture ignores the width, height and fill keys. An existing
    // display still reads them, even together with a new picture.
    if (!(creating && picture)) {
        GetTableIntField(state, t, "width", &options->width, nullptr);
        GetTableIntField(state, t, "height", &options->height, nullptr);
        bool readFill;
        if (creating) {
            options->fillStyle = FILLCOLOR;
            readFill = true;
        } else {
            // The fill of an existing display can be changed only if its picture was made from a
            // fill: the new picture counts if one was given, otherwise the current one. For other
            // pictures the fill keys are ignored.
            BGPicRecord *shown = picture ? picture : options->bgpic;
            readFill = shown && shown->fill.fillDefined;
        }
        if (readFill) {
            GetTableIntField(state, t, "fillstyle", &options->fillStyle, nullptr);
            // Switches on the resulting style, not on whether "fillstyle" was given, so a table
            // with just "color" works while the style is FILLCOLOR. With another style in force,
            // "color" is not looked at here.
            switch (options->fillStyle) {
            case FILLGRADIENT:
                if (ErrorCode error = ParseGradientTags(state, t, &options->gradient, 1, 0)) return error;
                break;
            case FILLTEXTURE:
                GetTableObjectIdField(state, t, "texturebrush", &options->textureBrush, nullptr);
                GetTableIntField(state, t, "texturex", &options->textureX, nullptr);
                GetTableIntField(state, t, "texturey", &options->textureY, nullptr);
                break;
            case FILLCOLOR: {
                // Read as unsigned because a colour may use all 32 bits: 0xFF000000 is 4278190080,
                // too large for an int. The cast keeps the bits and stores -16777216.
                uint32_t colour = 0;
                if (GetTableUIntField(state, t, "color", &colour, nullptr))
                    options->fillColor = static_cast<int32_t>(colour);
                break;
            }
            default:
                return ERR_WRONGUSAGE;
            }
        }
    }

    // Runs after the picture and the size keys, as either may have changed the size, and before
    // the early return, so it covers updates during recording too.
    if (ErrorCode error = CheckOptionsSize(display, options)) return error;
    if (recordingUpdate) return 0;

    GetTableStringField(state, t, "title", options->title, sizeof options->title, nullptr);
    return FinishDisplayOptions(display, options);
}

// ---- Creating and freeing ------------------------------------------------------------------

namespace
{

// Frees a display that is not linked yet unless it was handed over (also when an option
// reader raises its error through the VM).
struct PendingDisplay {
    VmState *state;
    DisplayObject *display;
    // Runs on each early return of CreateDisplayCommand, so the record may be half built.
    // FreeDisplayRecord releases what the display holds but not the struct itself, hence the
    // MemFree after it.
    ~PendingDisplay()
    {
        if (!display) return;
        FreeDisplayRecord(state, display, 0);
        MemFree(display);
    }
};

// Makes the display's own picture from its fill settings.
ErrorCode MakeOwnBGPic(VmState *state, DisplayObject *display, int displayId, bool numbered)
{
    // Fills either a bitmap or, during startup, an ARGB image with the display's fill, wraps it in
    // a picture record and hands that to the display. On failure the pixels are released and the
    // display is left without a picture.
    BGPicFillSettings fill{};
    GetDisplayFillSettings(display, &fill);
    int startup = 0;
    GetSystemAttrs(state, SYSATTR_STARTUPOBJECTS, &startup, 0);
    int width = display->width, height = display->height;
    // An automatic handle: the picture's own address (the marker only asks for one).
    ObjectId pictureId{0, display};
    BitMap *bitmap = nullptr;
    LoadedImage *image = nullptr;
    bool filled = false;
    ErrorCode error = 0;
    if (!startup) {
        bitmap = NewBitMap(width, height, 0, nullptr);
        if (!bitmap) return ERR_BITMAP;
        // An error here does not return at once: it falls through to the common exit, which
        // releases the bitmap.
        error = FillWithSettings(&fill, bitmap, nullptr, width, height, 1);
        filled = true;
    } else {
        // Bitmaps need an open display: until the first one opens the picture is ARGB.
        image = NewLoadedImage(width, height);
        if (!image) return ERR_MEM;
        // During startup the display numbered 1 gets its picture as number 1 and not under an
        // automatic handle, so a picture that already has that number must be dealt with first.
        if (numbered && displayId == 1) {
            pictureId = ObjectId{1, nullptr};
            BGPicRecord *existing = nullptr;
            bool exists = GetBGPic(state, pictureId, &existing, OBJLOOKUP_DETACHED) == 0;
            if (display->modeOptions.desktop) {
                // Left for the desktop grab, but never as uninitialised memory.
                std::memset(LoadedImagePixels(image), 0,
                            sizeof(uint32_t) * static_cast<size_t>(width) * height);
                // A desktop display does not replace an existing picture 1 but fails. filled stays
                // false on this path, so fillDefined becomes 0 and ParseDisplayOptions will later
                // ignore fill keys for this picture.
                if (exists) error = ERR_DISPLAYDESKTOP;
            } else {
                // If the old picture cannot be freed, the fill is skipped and the error leads to
                // the common exit, which releases the new image.
                if (exists) error = FreeBGPicIfUnused(state, pictureId, 0);
                if (!error)
                    error = FillWithSettings(&fill, nullptr, LoadedImagePixels(image), width, height, 1);
                filled = true;
            }
        } else {
            error = FillWithSettings(&fill, nullptr, LoadedImagePixels(image), width, height, 1);
            filled = true;
        }
    }
    BGPicRecord *picture = nullptr;
    if (!error) {
        fill.fillDefined = filled ? 1 : 0;
        // Gradient and texture fills are marked as vector pictures, any other fill as raster.
        int type = (fill.fillStyle == FILLGRADIENT || fill.fillStyle == FILLTEXTURE) ? IMAGETYPE_VECTOR
                                                                                     : IMAGETYPE_RASTER;
        error = NewBGPicRecord(pictureId, type, width, height, width, image, bitmap, nullptr, -1, nullptr,
                               nullptr, &fill, &picture);
    }
    // Until NewBGPicRecord has succeeded, the pixels belong to this function. Afterwards they
    // belong to the record and must not be released here.
    if (error) {
        DisposeBitMap(bitmap);
        if (image) FreeLoadedImage(image);
        return error;
    }
    display->bgpic = picture;
    // Tells FreeDisplayRecord that the display made this picture and has to free it, unlike a
    // picture passed in by the script.
    display->ownBGPic = 1;
    return 0;
}

} // namespace

// Returns the number of results on the VM stack, 0 or 1, or an error code; RecordDeclaredDisplay
// tells them apart by size. Options are parsed first, then scaling is worked out, then picture,
// buffers and window data are made, and the display joins the list last.
int CreateDisplayCommand(VmState *state)
{
    CheckArgs(state, 1, 2, 0, 0);
    int automatic = 0;
    int id = GetOptIntArg(state, 1, &automatic);
    // Refused before the next step, so that a failed call during recording does not cost the
    // script its old display with the same number.
    if (RecordingDisplay) return ERR_VIDRECMULTI;
    if (!automatic) {
        // Creating a number again replaces the old display. Passing 0 makes a missing display no
        // error, but one that may not be freed, such as the current display, still stops the
        // creation.
        if (ErrorCode error = FreeDisplayImpl(state, ObjectId{id, nullptr}, 0)) return error;
    }
    DisplayObject *display = NewDisplayRecord();
    if (!display) return ERR_MEM;
    // From here on a plain return is enough on failure; the guard frees the display and what it
    // has gathered so far.
    PendingDisplay pending{state, display};

    if (lua_gettop(state) >= 2) {
        luaL_checktable(state, 2);
        DisplayOptions options;
        GetDisplayOptions(display, &options);
        if (ErrorCode error = ParseDisplayOptions(state, 2, display, 1, &options, nullptr, nullptr))
            return error;
        SetDisplayOptions(display, options);
        int value = 0;
        // This key and those below go straight to the display, not through the options copy.
        if (GetTableIntField(state, 2, "hidden", &value, nullptr))
            display->flags = value ? display->flags | DISPFLAG_HIDDEN : display->flags & ~DISPFLAG_HIDDEN;
        if (GetTableIntField(state, 2, "layers", &value, nullptr))
            display->flags = value ? display->flags | DISPFLAG_LAYERS : display->flags & ~DISPFLAG_LAYERS;
        GetTableNumberField(state, 2, "scalefactor", &display->scaleFactor, nullptr);
        GetTableIntField(state, 2, "__backfill", &display->backfillDisplay, nullptr);
        GetTableIntField(state, 2, "__resourcemonitor", &display->resourceMonitor, nullptr);
        GetTableIntField(state, 2, "__restorewidth", &display->restoreWidth, nullptr);
        GetTableIntField(state, 2, "__restoreheight", &display->restoreHeight, nullptr);
        char *placement = nullptr;
        size_t length = 0;
        if (GetTableStringFieldAlloc(state, 2, "__placement", 0, &placement, &length, nullptr, nullptr)) {
            // The display takes over the allocated text; FreeDisplayRecord releases it.
            display->placementData = placement;
            display->placementLength = static_cast<int32_t>(length);
        }
        if (ErrorCode error = ReadDisplayModeOptions(state, 2, display)) return error;
    }

    // System scaling is turned into a windowed display with a larger factor: a script factor of
    // 1.5 on a system at 2.0 gives 3.0. The script's own factor is kept in givenScaleFactor, and
    // systemScaling is set only if the system really scales.
    if (display->modeOptions.displayMode == DISPMODE_SYSTEMSCALE) {
        double system = 1.0;
        OsGetScaleFactor(&system);
        display->givenScaleFactor = display->scaleFactor;
        display->modeOptions.displayMode = DISPMODE_WINDOWED;
        display->scaleFactor *= system;
        if (system != 1.0) display->systemScaling = 1;
    }
    // A factor replaces any scaled size given in the table: 640 by 480 at 1.5 gives 960 by 720. It
    // needs a scaling mode, so auto scaling is switched on unless the script already chose one.
    if (display->scaleFactor != 1.0) {
        display->scaledWidth = DoubleToIntSaturated(display->width * display->scaleFactor);
        display->scaledHeight = DoubleToIntSaturated(display->height * display->scaleFactor);
        if (!(display->flags & (DISPFLAG_AUTOSCALE | DISPFLAG_LAYERSCALE)))
            display->flags |= DISPFLAG_AUTOSCALE;
        display->autoScale = (display->flags & DISPFLAG_AUTOSCALE) ? 1 : 0;
        display->layerScale = (display->flags & DISPFLAG_LAYERSCALE) ? 1 : 0;
        display->scaleFactorOn = 1;
    }
    // Has to follow the block above, as the position depends on the final scaling.
    ScaleDisplaySize(display, &display->x, &display->y, 1, 1);
    // A negative value is a percentage of the width: -50 with a width of 640 gives 320, fractions
    // cut off. The product is formed in 64 bits so that it cannot overflow. This must come before
    // width turns into the monitor's or the scaled width below.
    if (display->restoreWidth < 0)
        display->restoreWidth =
            static_cast<int>(int64_t{display->width} * -int64_t{display->restoreWidth} / 100);
    if (display->restoreHeight < 0)
        display->restoreHeight =
            static_cast<int>(int64_t{display->height} * -int64_t{display->restoreHeight} / 100);
    // A desktop display takes the size of its monitor, whatever size was asked for; the monitor's
    // position is not used.
    if (display->modeOptions.desktop) {
        int x = 0, y = 0;
        if (ErrorCode error = GetDisplayMonitor(display, &x, &y, &display->width, &display->height))
            return error;
    }
    if (display->backfillDisplay || display->resourceMonitor) display->flags |= DISPFLAG_HIDEFROMTASKBAR;
    ApplyFullScreenScale(display);

    // Layer scaling works on layers, so it switches them on even if the script did not ask for
    // them.
    display->layersOn = (display->layerScale || (display->flags & DISPFLAG_LAYERS)) ? 1 : 0;
    // Without a scaling mode, a scaled size or letterbox left over from the options is cleared, so
    // later code does not find sizes that are not in force.
    if (!display->autoScale && !display->layerScale) {
        display->letterboxLeft = display->letterboxTop = display->letterboxRight = display->letterboxBottom =
            0;
        display->scaledWidth = display->scaledHeight = 0;
    }

    // Made while width and height are still unscaled. In the example of 640 by 480 at 1.5, the
    // picture is 640 by 480 and only the display then becomes 960 by 720.
    if (!display->bgpic) {
        if (ErrorCode error = MakeOwnBGPic(state, display, id, !automatic)) return error;
    }
    if ((display->autoScale || display->layerScale) && display->scaledWidth && display->scaledHeight) {
        display->width = display->scaledWidth;
        display->height = display->scaledHeight;
    }
    ResetTextMargins(display, display->bgpic);
    int startup = 0;
    GetSystemAttrs(state, SYSATTR_STARTUPOBJECTS, &startup, 0);
    // Startup objects get no buffers here, because bitmaps need an open display.
    if (!startup) {
        if (ErrorCode error = PrepareDisplayBuffers(state, display)) return error;
    }
    if (ErrorCode error = DisplayBack().createWindowData(state, display)) return error;
    display->frameLock = OsCreateMutex();
    if (!display->frameLock) return ERR_SEMAPHORE;

    // A numbered display has its id and no handle; an automatic one has id 0 and its own address
    // as handle, the same address the script receives below. This is set before the display is
    // linked, so the list never holds one without an identity.
    display->header.type = OBJ_DISPLAY;
    display->header.id = automatic ? 0 : id;
    display->header.handle = automatic ? display : nullptr;
    AddEventDisplay(display);
    // Size events are dropped when the script chose the scaling itself, but not when it came from
    // a scale factor.
    SetEventDisplayDropsSizeEvents(display,
                                   (display->autoScale || display->layerScale) && !display->scaleFactorOn);
    LinkDisplay(display);
    // The list holds the display now. Without this line the guard would free a display that is
    // still linked.
    pending.display = nullptr;
    if (!automatic) return 0;
    lua_pushlightuserdata(state, display);
    return 1;
}

// All refusals come before the first change, so a refused display stays as it was. report silences
// only the "not found" error; the other errors are returned in either case.
ErrorCode FreeDisplayImpl(VmState *state, ObjectId id, int report)
{
    DisplayObject *display = nullptr;
    if (ErrorCode error = FindDisplay(id, &display)) return report ? error : 0;
    if (display == CurrentDisplay) return ERR_FREEADISPLAY;
    if (IsDisplayAsyncDrawn(display)) return ERR_ADFFREEDISP;
    if (display->satellites) return ERR_SATFREEDISP;
    if (IsVideoOnBitmap(display, 0, 0)) return ERR_VIDATTACHED;
    // Closing can fail, so it comes before the unlinking: after an error the display can still be
    // found in the list.
    if (display->state != DISPSTATE_CLOSED) {
        if (ErrorCode error = CloseDisplayImpl(state, display, nullptr, CLOSEDISP_FREEBACKFILL)) return error;
    }
    // Unlinked first, so that nobody finds the display while it is taken apart. The struct goes
    // last, because the two Forget calls still need its address.
    UnlinkDisplay(display);
    FreeDisplayRecord(state, display, 0);
    ForgetDisplayEvents(display);
    ForgetDispatcherDisplay(display);
    MemFree(display);
    return 0;
}

// Releases what the display holds and clears each field, but neither unlinks it nor frees the
// struct; that is the caller's part. It also has to cope with half-built displays from
// PendingDisplay, hence the tests for missing parts.
void FreeDisplayRecord(VmState *state, DisplayObject *display, int atShutdown)
{
    // Only a picture the display made itself is freed. The result is ignored, so a picture that
    // cannot be freed outlives the display. At shutdown the picture is left alone.
    if (!atShutdown && display->ownBGPic && display->bgpic)
        FreeBGPicIfUnused(state, ObjectId{display->bgpic->header.id, display->bgpic->header.handle}, 0);
    display->bgpic = nullptr;
    display->ownBGPic = 0;
    FreeDisplaySelection(display);
    DisposeBitMap(display->backgroundBitMap);
    DisposeBitMap(display->compositionBitMap);
    DisposeBitMap(display->scratchBitMap);
    DisposeBitMap(display->backBuffer);
    display->backgroundBitMap = display->compositionBitMap = display->scratchBitMap = display->backBuffer =
        nullptr;
    DisposeMask(display->windowMask);
    DisposeAlphaChannel(display->windowAlpha);
    display->windowMask = display->windowAlpha = nullptr;
    MemFree(display->placementData);
    display->placementData = nullptr;
    display->placementLength = 0;
    DisplayBack().freeWindowData(display);
    for (DisplayHandler &handler : display->handlers) {
        // -1 marks an unused slot. Handler functions and their user data are held by references in
        // the VM registry, which would keep them alive if they were not given back here.
        if (state && handler.handler != -1) VmUnref(state, VM_REGISTRYINDEX, handler.handler);
        if (state && handler.userData != -1) VmUnref(state, VM_REGISTRYINDEX, handler.userData);
        handler = DisplayHandler{-1, -1};
    }
    MemFree(display->dirtyRects.entries);
    display->dirtyRects = DirtyRectArray{};
    MemFree(display->doubleBufferBGPic);
    display->doubleBufferBGPic = nullptr;
    // The queue is emptied under its lock. The lock is missing if creation failed before it was
    // made, so both uses test for it.
    if (display->frameLock) OsLockMutex(display->frameLock);
    while (PendingVideoFrame *frame = display->pendingFrames) {
        // The head moves on before the frame is freed, as its next pointer is gone afterwards.
        display->pendingFrames = frame->next;
        DisposeBitMap(frame->bitmap);
        MemFree(frame);
    }
    if (display->frameLock) {
        OsUnlockMutex(display->frameLock);
        OsFreeMutex(display->frameLock);
    }
    display->frameLock = nullptr;
    LockDisplayList();
    while (DisplaySatellite *satellite = display->satellites) {
        DetachDisplaySatellite(satellite);
        // Detaching normally changes the head of the chain. If the head is still the same
        // satellite, clearing it keeps this loop from running forever.
        if (display->satellites == satellite) display->satellites = nullptr;
    }
    UnlockDisplayList();
    if (state) FreeObjectData(state, display->header.data);
    display->header.data = nullptr;
}

// Refused during recording for every display, not just the recorded one. Unlike
// CreateDisplayCommand, it reports an unknown display as an error.
int FreeDisplayCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    ObjectId id = GetObjectIdArg(state, 1);
    if (RecordingDisplay) return ERR_WRONGCMDRECVIDEO;
    return FreeDisplayImpl(state, id, 1);
}

// Expects the options table on top of the stack and removes it. The creation runs in a protected
// call, so errors raised by the option readers come back as a return value and do not leave this
// function by a jump.
ErrorCode RecordDeclaredDisplay(VmState *state, int id)
{
    int table = lua_gettop(state);
    VmPushCClosure(
        state,
        [](VmState *s) -> int {
            int results = CreateDisplayCommand(s);
            // Result counts are 0 or 1 and error codes start at 1000, so 1 passes as a count while
            // 1055 is raised for the protected call to catch.
            if (results >= 1000) VmRaiseError(s, results);
            return results;
        },
        0);
    lua_pushnumber(state, id);
    lua_pushvalue(state, table);
    ErrorCode error = lua_pcall(state, 2, 0, 0);
    // Takes away the table and also the error value that a failed call leaves above it.
    lua_settop(state, table - 1);
    return error;
}

// ---- Screen commands of other platforms --------------------------------------------------------

int GetPubScreensCommand(VmState *)
{
    // The six commands of this section stay in the command table, so a script that calls one gets
    // this error and not a failed call of a nil value.
    return ERR_UNSUPPORTEDFEAT;
}
int ShowScreenCommand(VmState *)
{
    return ERR_UNSUPPORTEDFEAT;
}
int HideScreenCommand(VmState *)
{
    return ERR_UNSUPPORTEDFEAT;
}
int SetScreenTitleCommand(VmState *)
{
    return ERR_UNSUPPORTEDFEAT;
}
int GetFrontScreenCommand(VmState *)
{
    return ERR_UNSUPPORTEDFEAT;
}
int SetSubtitleCommand(VmState *)
{
    return ERR_UNSUPPORTEDFEAT;
}

// ---- The library -------------------------------------------------------------------------------

namespace
{

// The null pair closes the table and must stay last; new commands go before it.
const CommandTableEntry kDisplayCommands[] = {
    {"ChangeDisplaySize", ChangeDisplaySizeCommand},
    {"SetTitle", SetTitleCommand},
    {"MoveDisplay", MoveDisplayCommand},
    {"HideDisplay", HideDisplayCommand},
    {"ShowDisplay", ShowDisplayCommand},
    {"SetDisplayAttributes", SetDisplayAttributesCommand},
    {"CreateDisplay", CreateDisplayCommand},
    {"FreeDisplay", FreeDisplayCommand},
    {"OpenDisplay", OpenDisplayCommand},
    {"CloseDisplay", CloseDisplayCommand},
    {"SelectDisplay", SelectDisplayCommand},
    {"ActivateDisplay", ActivateDisplayCommand},
    {"ChangeDisplayMode", ChangeDisplayModeCommand},
    {"GetDisplayModes", GetDisplayModesCommand},
    {"GetMonitors", GetMonitorsCommand},
    {"CreateMenu", CreateMenuCommand},
    {"FreeMenu", FreeMenuCommand},
    {"SelectMenuItem", SelectMenuItemCommand},
    {"DeselectMenuItem", DeselectMenuItemCommand},
    {"IsMenuItemSelected", IsMenuItemSelectedCommand},
    {"DisableMenuItem", DisableMenuItemCommand},
    {"EnableMenuItem", EnableMenuItemCommand},
    {"IsMenuItemDisabled", IsMenuItemDisabledCommand},
    {"GetPubScreens", GetPubScreensCommand},
    {"ShowScreen", ShowScreenCommand},
    {"HideScreen", HideScreenCommand},
    {"SetScreenTitle", SetScreenTitleCommand},
    {"GetFrontScreen", GetFrontScreenCommand},
    {"SetSubtitle", SetSubtitleCommand},
    {nullptr, nullptr},
};

// Scripts see these numbers and hand them back in option tables, so they must agree with the enums
// the code compares them with, as in the "scalemode" switch. The null entry ends the table.
const ConstantEntry kDisplayConstants[] = {
    {"DISPSTATE_OPEN", nullptr, 1},
    {"DISPSTATE_CLOSED", nullptr, 0},
    {"DISPSTATE_MINIMIZED", nullptr, 2},
    {"DISPMODE_FULLSCREEN", nullptr, 2},
    {"DISPMODE_FULLSCREENSCALE", nullptr, 7},
    {"DISPMODE_WINDOWED", nullptr, 1},
    {"DISPMODE_ASK", nullptr, 3},
    {"DISPMODE_MODEREQUESTER", nullptr, 4},
    {"DISPMODE_FAKEFULLSCREEN", nullptr, 6},
    {"DISPMODE_SYSTEMSCALE", nullptr, 8},
    {"SCALEMODE_NONE", nullptr, 0},
    {"SCALEMODE_AUTO", nullptr, 1},
    {"SCALEMODE_LAYER", nullptr, 2},
    {"KEEPPOSITION", nullptr, 100000},
    {"ORIENTATION_NONE", nullptr, 0},
    {"ORIENTATION_PORTRAIT", nullptr, 1},
    {"ORIENTATION_LANDSCAPE", nullptr, 3},
    {"ORIENTATION_PORTRAITREV", nullptr, 2},
    {"ORIENTATION_LANDSCAPEREV", nullptr, 4},
    {"DENSITY_NONE", nullptr, 0},
    {"DENSITY_LOW", nullptr, 1},
    {"DENSITY_MEDIUM", nullptr, 2},
    {"DENSITY_HIGH", nullptr, 3},
    {"MENUITEM_TOGGLE", nullptr, 1},
    {"MENUITEM_SELECTED", nullptr, 2},
    {"MENUITEM_DISABLED", nullptr, 4},
    {"MENUITEM_RADIO", nullptr, 8},
    {nullptr, nullptr, 0},
};

} // namespace

ErrorCode InitDisplayLibrary(VmState *state)
{
    if (ErrorCode error = InitDisplayList()) return error;
    RegisterGlobalCommands(state, kDisplayCommands, "display");
    RegisterConstantTable(state, kDisplayConstants);
    if (ErrorCode error = InitMenuList()) return error;
    // The address of the list head is registered, not its present value, so displays added later
    // are covered. The cast relies on the header being the first member of DisplayObject.
    return RegisterObjectList(reinterpret_cast<ObjectHeader **>(&FirstDisplay));
}

// Pending draws go first because they refer to displays. Then all displays are closed, after that
// all are freed, and only then are the globals and the remaining resources cleared.
void FreeDisplayLibrary(VmState *state)
{
    FreeAllAsyncDraws(state);
    // Held until the globals are reset. FreeDisplayRecord takes the same lock again further down,
    // so the lock has to allow nesting within one thread.
    LockDisplayList();
    int reservation = 0;
    bool faded = false;
    // The window system's full-screen displays fade out while the library closes them.
    if (DisplayBack().switchesModes) {
        // One fade serves all displays, so the search stops at the first full-screen one.
        for (DisplayObject *display = FirstDisplay; display && !faded; display = NextDisplay(display)) {
            if (display->fullScreen) {
                OsFadeOut(&reservation, 1);
                faded = true;
            }
        }
    }
    // Results are ignored, since shutdown must go on. Each close is told not to fade because the
    // fade above covers them all, and backfill displays are passed over here.
    for (DisplayObject *display = FirstDisplay; display; display = NextDisplay(display))
        if (display->state != DISPSTATE_CLOSED && !display->backfillDisplay)
            CloseDisplayImpl(state, display, nullptr, CLOSEDISP_FREEBACKFILL | CLOSEDISP_NOFADE);
    for (DisplayObject *display = FirstDisplay; display;) {
        // Read before the display is freed. Nothing is unlinked one by one, as the whole list is
        // dropped right after the loop.
        DisplayObject *next = NextDisplay(display);
        FreeDisplayRecord(state, display, 1);
        ForgetDisplayEvents(display);
        MemFree(display);
        display = next;
    }
    FirstDisplay = nullptr;
    CurrentDisplay = nullptr;
    // A selection's picture and mode die with the displays: a display of the next player at
    // the same address must not find them.
    SetCurrentBGPic(nullptr);
    OutputSelectMode = SELMODE_NORMAL;
    UnlockDisplayList();
    // Undoes the registration made by InitDisplayLibrary and needs the same address.
    RemoveObjectTypes(reinterpret_cast<ObjectHeader **>(&FirstDisplay));
    // Uses the reservation that the fade-out delivered, so it may run only if there was one.
    if (faded) OsFadeIn(reservation, 1);
    // Menus go after the displays, as a display may point to a menu until it is freed.
    FreeAllMenus(state);
    DisplayBack().restorePointer();
    DisposeBitMap(DesktopGrabBitMap);
    DesktopGrabBitMap = nullptr;
    FreeDisplayScaleCache();
}
