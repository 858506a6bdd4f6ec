// The declaration phase: every object the applet declares is made by its ordinary script
// command, called by name with an option table exactly as a script would, displays last.
#include "player/startup_objects.h"

#include "common/bounded_strings.h"
#include "common/error_codes.h"
#include "common/memory.h"
#include "common/text_encoding.h"
#include "display/display.h"
#include "gfx/codecs/image_files.h"
#include "kernel/applet/applet.h"
#include "kernel/args/args.h"
#include "kernel/errors/errors.h"
#include "kernel/process/console.h"
#include "kernel/process/player_records.h"
#include "kernel/registry/attributes.h"
#include "libs/system/system_commands.h"
#include "objects/image_objects.h"
#include "platform/files.h"
#include "player/deferred_display.h"
#include "player/options.h"
#include "player/player.h"
#include "plugins/plugins.h"
#include "text/text.h"
#include "vm/api.h"

#include <cmath>
#include <cstring>
#include <string>

// Holds the command for the object being made, and the four dashes between objects. EndObject
// restores the dashes after a success, so a failed object leaves its command here. The longest
// text stored is CreateDirectory-sized or shorter: CreateDisplay and OpenDirectory take 13
// characters plus the terminator, which fits the 16 bytes.
char StartupCommandName[16] = "----";

namespace
{

// State of one run of CreateDeclaredObjects. RequirePlugins fills the last three fields, so they
// mean nothing until it has walked the declarations.
struct Phase {
    VmState *state;
    CmdLineRecord *cmdline;
    AppletRecord *applet;
    // The flags of the required plugins, ORed together. PushDisplayOptions tests three bits: 1
    // hides the display, 2 forces the systemscale mode, 4 turns smooth scaling on.
    int pluginFlags = 0;
    // Set when background picture 1 is declared; display 1 then shows it unless its declaration
    // picks another picture.
    bool bgpic1 = false;
    // Stays false when no display with id 1 is declared, which makes CreateDeclaredObjects add a
    // default one.
    bool display1 = false;
};

// ---- Option tables ------------------------------------------------------------------------

void SetString(VmState *state, const char *key, const char *value)
{
    SetTableString(state, key, value);
}

// Like the other Set helpers here, this writes into the table on top of the stack and leaves that
// table there. An absent loader or adapter leaves its key out.
void SetLoaderKeys(VmState *state, const PreprocessorObject *o)
{
    if (o->loader) SetString(state, "loader", o->loader);
    if (o->adapter) SetString(state, "adapter", o->adapter);
}

void SetTransparencyKeys(VmState *state, const PreprocessorObject *o)
{
    // A value of -1 means that no transparent colour was declared. Zero is a real value and is
    // passed on.
    if (o->value != -1) SetTableInt(state, "transparency", o->value);
    // The two keys exclude each other: when both flags are set, loadalpha wins and
    // loadtransparency is left out.
    if (o->flags & DECLFLAG_LOADALPHA)
        SetTableInt(state, "loadalpha", 1);
    else if (o->flags & DECLFLAG_LOADTRANSPARENCY)
        SetTableInt(state, "loadtransparency", 1);
}

// Writes the keys that belong to one fill style: the gradient fields for 2, the texture brush and
// its offsets for 3, and a plain colour for anything else. The colour's key is a parameter because
// LoadBGPic expects fillcolor where CreateDisplay expects color.
void SetFillKeys(VmState *state, int style, uint32_t color, const GradientSpec &gradient, int textureBrush,
                 int textureX, int textureY, const char *colorKey)
{
    if (style == 2) {
        StoreGradientFields(state, "gradient", &gradient);
    } else if (style == 3) {
        SetTableInt(state, "texturebrush", textureBrush);
        SetTableInt(state, "texturex", textureX);
        SetTableInt(state, "texturey", textureY);
    } else {
        SetTableUInt(state, colorKey, color);
    }
}

// Leaves one new table on the stack as the last argument of LoadBGPic. Without a record it holds
// just the transparency and loader keys.
void PushBGPicOptions(VmState *state, const PreprocessorObject *o)
{
    lua_newtable(state);
    SetTransparencyKeys(state, o);
    if (auto *bgpic = static_cast<const BGPicDeclaration *>(o->record)) {
        // Style 0 means no fill was declared, so neither the style nor a colour is written.
        if (bgpic->fillStyle) {
            SetTableInt(state, "fillstyle", bgpic->fillStyle);
            SetFillKeys(state, bgpic->fillStyle, bgpic->fillColor, bgpic->gradient, bgpic->textureBrush,
                        bgpic->textureX, bgpic->textureY, "fillcolor");
        }
        SetTableInt(state, "scalewidth", bgpic->scaleWidth);
        SetTableInt(state, "scaleheight", bgpic->scaleHeight);
        SetTableInt(state, "smoothscale", bgpic->smoothScale);
    }
    SetLoaderKeys(state, o);
}

void PushImageOptions(VmState *state, const PreprocessorObject *o)
{
    // Stands in for a missing record, so the code below needs no null checks. Its alpha must be
    // -1, because a zeroed field would count as a declared alpha of 0 and be written to the table.
    ImageDeclaration empty{};
    empty.globalAlpha = -1;
    const auto *image = o->record ? static_cast<const ImageDeclaration *>(o->record) : &empty;
    lua_newtable(state);
    SetTransparencyKeys(state, o);
    SetTableInt(state, "width", image->width);
    SetTableInt(state, "height", image->height);
    SetTableInt(state, "x", image->x);
    SetTableInt(state, "y", image->y);
    if (image->globalAlpha != -1) SetTableInt(state, "globalalpha", image->globalAlpha);
    // Brushes, animations and sprites share this record, but some keys belong to one kind:
    // hardware and display go to brushes, the frame layout to the other two, and the disk and loop
    // keys to animations.
    if (o->type == DECL_BRUSH) SetTableInt(state, "hardware", image->hardware);
    SetTableInt(state, "scalewidth", image->scaleWidth);
    SetTableInt(state, "scaleheight", image->scaleHeight);
    SetTableInt(state, "smoothscale", image->smoothScale);
    if (o->type == DECL_BRUSH && image->display) SetTableInt(state, "display", image->display);
    if (o->type != DECL_BRUSH) {
        SetTableInt(state, "frames", image->frames);
        SetTableInt(state, "fpr", image->framesPerRow);
    }
    if (o->type == DECL_ANIM) {
        SetTableInt(state, "fromdisk", image->fromDisk);
        SetTableInt(state, "skiploopframes", image->skipLoopFrames);
        SetTableInt(state, "deinterlace", image->deinterlace);
    }
    // The cache and cachedload keys pair up declarations that use the same file, as marked by
    // MarkSharedImageFiles. If brushes 1 and 2 both use a.png, brush 1 gets cache set to a.png and
    // brush 2 gets cachedload set to a.png.
    if (image->cache) {
        SetString(state, "cache", o->name ? o->name : "");
        if (image->cacheAlpha) SetTableInt(state, "cachealpha", 1);
    }
    if (image->cachedLoad) SetString(state, "cachedload", o->name ? o->name : "");
    SetLoaderKeys(state, o);
}

// Turns a linked list of menu nodes into a table of tables and leaves it on the stack. Entries
// count from 0. Inside an entry, slot 0 is the text and slot 1 the submenu, built by the same
// function one level down. A null list gives an empty table.
void PushMenuTree(VmState *state, const MenuNode *node)
{
    lua_newtable(state);
    for (int i = 0; node; node = node->next, ++i) {
        lua_newtable(state);
        // A node without text simply has no slot 0.
        if (node->text) {
            lua_pushstring(state, node->text);
            VmRawSetIndex(state, -2, 0);
        }
        SetTableUInt(state, "flags", node->flags);
        if (node->id) SetString(state, "id", node->id);
        if (node->hotkey) SetString(state, "hotkey", node->hotkey);
        if (node->submenu) {
            // The recursive call leaves the submenu's table on top with this entry just below it,
            // which is why the store addresses index -2.
            PushMenuTree(state, node->submenu);
            VmRawSetIndex(state, -2, 1);
        }
        VmRawSetIndex(state, -2, i);
    }
}

// The option-table field key = the virtual name of a linked image, or its plain name.
ErrorCode PushIconImageName(VmState *state, CmdLineRecord *cmdline, const PreprocessorObject *o,
                            const char *key, const IconImageRef &image)
{
    // Receives the generated name. A failure to produce it is reported as a memory error and the
    // key is not written.
    char name[kPlayerPathSize];
    if (!GetLinkedImageName(cmdline, o, &image, name, sizeof name)) return ERR_MEM;
    SetString(state, key, name);
    return 0;
}

// Builds the argument of CreateIcon: a table of entries counted from 0, one for each size or state
// in the declaration's list. Unlike the other table builders it can fail, because linked images
// need a generated name.
ErrorCode PushIconTable(VmState *state, CmdLineRecord *cmdline, const PreprocessorObject *o)
{
    lua_newtable(state);
    int index = 0;
    for (auto *entry = static_cast<const IconEntry *>(o->record); entry; entry = entry->next, ++index) {
        lua_newtable(state);
        SetTableInt(state, "type", entry->kind);
        if (entry->flags & 2) SetTableInt(state, "standard", 1);
        // An entry of kind 3 refers to brushes by id, while kind 44 refers to linked images by
        // name. Bit 1 of the flags says that a selected-state image exists, and bit 2 marks the
        // standard entry.
        if (entry->kind == 3) {
            SetTableInt(state, "image", entry->brush);
            if (entry->flags & 1) SetTableInt(state, "selimage", entry->selectedBrush);
        } else if (entry->kind == 44) {
            ErrorCode error = PushIconImageName(state, cmdline, o, "image", entry->image);
            if (!error && (entry->flags & 1))
                error = PushIconImageName(state, cmdline, o, "selimage", entry->selectedImage);
            if (error) return error;
        }
        VmRawSetIndex(state, -2, index);
    }
    return 0;
}

// Adds an array of regions, counted from 0, to the options table on top of the stack. Callers skip
// it for a count of zero, so the key is then absent and no empty list is passed.
void PushRegions(VmState *state, const char *key, const DisplayRegion *regions, int count)
{
    lua_pushstring(state, key);
    lua_newtable(state);
    for (int i = 0; i < count; ++i) {
        lua_newtable(state);
        SetTableInt(state, "type", regions[i].type);
        SetTableInt(state, "x", regions[i].x);
        SetTableInt(state, "y", regions[i].y);
        SetTableInt(state, "width", regions[i].width);
        SetTableInt(state, "height", regions[i].height);
        VmRawSetIndex(state, -2, i);
    }
    // Index -3 is the options table, lying under the key and the finished region list. The store
    // removes both and leaves the options on top again.
    lua_settable(state, -3);
}

// Translates a stored mode number into the word CreateDisplay takes. A null result, as for 0 or 5,
// makes PushDisplayOptions leave the mode key out.
const char *DisplayModeWord(int mode)
{
    switch (mode) {
    case 1:
        return "windowed";
    case 2:
        return "fullscreen";
    case 3:
        return "ask";
    case 4:
        return "moderequester";
    case 6:
        return "fakefullscreen";
    case 7:
        return "fullscreenscale";
    case 8:
        return "systemscale";
    default:
        return nullptr;
    }
}

// Types 1 to 4 index the list directly; slot 0 is a filler. Other numbers give null, and the
// backfill table then carries no type.
const char *BackfillTypeWord(int type)
{
    static const char *const kWords[] = {nullptr, "color", "gradient", "texture", "picture"};
    return type >= 1 && type <= 4 ? kWords[type] : nullptr;
}

// Reads the saved placement of the display from the preferences file; the saved values are
// taken only when they fit the declared scaling.
struct Placement {
    // While this is false the remaining fields hold just their defaults and PushDisplayOptions
    // keeps the declared values.
    bool restored = false;
    int x = 0, y = 0, width = 0, height = 0, scaleWidth = 0, scaleHeight = 0;
    double scaleFactor = 1.0;
    std::string osData;
};

// Reads a field of the table on top of the stack and leaves the stack as it was. A missing key
// reads as 0, so callers cannot tell it from a stored zero. Numbers beyond the int range are
// clamped, which matters because the preferences file can hold anything.
int ReadTableInt(VmState *state, const char *key)
{
    lua_pushstring(state, key);
    lua_gettable(state, -2);
    int value = DoubleToIntSaturated(lua_tonumber(state, -1));
    lua_settop(state, -2);
    return value;
}

// Looks up the entry for this display id under __placement in the preferences. Any obstacle, such
// as an unreadable file, a missing table, an inactive entry or different scaling, returns the
// default placement without an error, so start-up goes on with the declared position.
Placement ReadPlacement(VmState *state, const DisplayDeclaration &d, int id)
{
    Placement placement;
    int mode = d.backfillOptions.displayMode;
    // The fake fullscreen and scaled fullscreen modes, 6 and 7, ignore a saved placement, as does
    // a configuration that overrides it.
    if (!(d.flags & DISPFLAG_REMEMBERPOSITION) || PlayerConfig.overridePlacement || mode == 6 || mode == 7)
        return placement;
    // The lookups below leave a varying number of values on the stack, so the later exits reset it
    // to this height.
    int top = lua_gettop(state);
    if (ReadPrefsFile(state, 0) != 0) {
        lua_settop(state, top);
        return placement;
    }
    lua_pushstring(state, "__placement");
    lua_gettable(state, -2);
    if (lua_type(state, -1) == VM_TTABLE) {
        lua_pushnumber(state, id);
        lua_gettable(state, -2);
        if (lua_type(state, -1) == VM_TTABLE && ReadTableInt(state, "active")) {
            bool noScaleFlags = !(d.flags & (DISPFLAG_AUTOSCALE | DISPFLAG_LAYERSCALE));
            // Mode 8 with neither scaling flag counts as autoscaling. A display declared that way
            // matches an entry saved with autoscale 1 and rejects one saved with 0.
            int autoScale = (d.flags & DISPFLAG_AUTOSCALE) || (mode == 8 && noScaleFlags) ? 1 : 0;
            int layerScale = (d.flags & DISPFLAG_LAYERSCALE) ? 1 : 0;
            int sizeable = (d.flags & DISPFLAG_SIZEABLE) ? 1 : 0;
            // The comparison is by truth, so a saved 1 matches a set flag whatever bit it
            // occupies. One mismatch drops the entire entry: a display now declared sizeable does
            // not take a position saved while it was not.
            if ((ReadTableInt(state, "autoscale") != 0) == (autoScale != 0) &&
                (ReadTableInt(state, "layerscale") != 0) == (layerScale != 0) &&
                (ReadTableInt(state, "sizeable") != 0) == (sizeable != 0)) {
                placement.restored = true;
                placement.x = ReadTableInt(state, "x");
                placement.y = ReadTableInt(state, "y");
                placement.width = ReadTableInt(state, "width");
                placement.height = ReadTableInt(state, "height");
                placement.scaleWidth = ReadTableInt(state, "scalewidth");
                placement.scaleHeight = ReadTableInt(state, "scaleheight");
                lua_pushstring(state, "scalefactor");
                lua_gettable(state, -2);
                // A saved factor that is no number would make the display refuse its options.
                if (lua_type(state, -1) != VM_TNIL && std::isfinite(lua_tonumber(state, -1)))
                    placement.scaleFactor = lua_tonumber(state, -1);
                lua_settop(state, -2);
                lua_pushstring(state, "osdata");
                lua_gettable(state, -2);
                if (lua_type(state, -1) == VM_TSTRING)
                    placement.osData.assign(VmToString(state, -1), VmStrLen(state, -1));
                lua_settop(state, -2);
            }
        }
    }
    lua_settop(state, top);
    return placement;
}

// Pairs one bit of a display's flags with the option key that is set to 1 when the bit is on.
struct FlagKey {
    uint32_t bit;
    const char *key;
};

// These keys are written before the scaling keys and those of the list below after them. Flags
// that need more than a plain key, such as the two scaling modes, are handled in
// PushDisplayOptions itself.
const FlagKey kDisplayFlagKeys[] = {
    {0x1, "borderless"}, {0x2, "sizeable"}, {0x4, "fixed"}, {0x20, "nohide"}, {0x8, "nomodeswitch"},
};

const FlagKey kDisplayFlagKeysLate[] = {
    {0x10, "hidepointer"},
    {0x1000, "layers"},
    {0x4000, "noclose"},
    {0x8000, "keepproportions"},
    {0x10000, "fitscale"},
    {0x40000, "keepscreenon"},
    {0x80000, "hidefromtaskbar"},
    {0x100000, "hideoptionsmenu"},
    {0x200000, "nohardwarescale"},
    {0x1000000, "disableblanker"},
    {0x8000000, "rememberposition"},
    {0x10000000, "maximized"},
    {0x20000000, "traprmb"},
    {0x40000000, "noscaleengine"},
    {0x80000000, "nativeunits"},
    {0x20000, "noliveresize"},
    {0x400000, "alwaysontop"},
    {0x800000, "singlemenu"},
};

} // namespace

// Builds the option table of CreateDisplay and leaves it on the stack. The object must have a
// display record, as it is read without a check. A restored placement takes precedence over
// declared and overridden positions and scaling.
void PushDisplayOptions(VmState *state, const PreprocessorObject *object, bool bgpic1Declared,
                        int pluginFlags)
{
    // Works on a copy, so the saved placement merged in below never reaches the declaration.
    DisplayDeclaration d = *static_cast<const DisplayDeclaration *>(object->record);
    Placement placement = ReadPlacement(state, d, object->id);
    if (placement.restored) {
        d.x = placement.x;
        d.y = placement.y;
        d.scaleWidth = placement.scaleWidth;
        d.scaleHeight = placement.scaleHeight;
        d.scaleFactor = placement.scaleFactor;
        // Resets the monitor to the first one, which the table below expresses as 1, so the
        // declared monitor is not combined with the saved coordinates.
        d.monitor = 0;
        d.flags &= ~DISPFLAG_FITSCALE;
    }
    lua_newtable(state);
    SetString(state, "title", d.title);
    SetTableInt(state, "x", d.x);
    SetTableInt(state, "y", d.y);
    if (d.scaleFactor != 1.0) SetTableNumber(state, "scalefactor", d.scaleFactor);
    if (d.scaleWidth) SetTableInt(state, "scalewidth", d.scaleWidth);
    if (d.scaleHeight) SetTableInt(state, "scaleheight", d.scaleHeight);
    if (d.flags & DISPFLAG_ACTIVE) SetTableInt(state, "active", 1);
    // The content comes from the first source that applies: the declared picture, then background
    // picture 1 for display 1, then a plain fill. Width and height are written just for the fill.
    if (d.flags & DISPFLAG_BGPIC) {
        SetTableInt(state, "bgpic", d.bgpic);
    } else if (object->id == 1 && bgpic1Declared) {
        SetTableInt(state, "bgpic", 1);
    } else {
        SetTableInt(state, "width", d.width);
        SetTableInt(state, "height", d.height);
        SetTableInt(state, "fillstyle", d.fillStyle);
        SetFillKeys(state, d.fillStyle, d.color, d.gradient, d.textureBrush, d.textureX, d.textureY, "color");
    }
    if ((d.flags & DISPFLAG_HIDDEN) || (pluginFlags & 1)) SetTableInt(state, "hidden", 1);
    for (const FlagKey &flag : kDisplayFlagKeys)
        if (d.flags & flag.bit) SetTableInt(state, flag.key, 1);
    // Both lines write the same key, so with both flags set the later one wins and the mode is 2,
    // layer scaling.
    if (d.flags & DISPFLAG_AUTOSCALE) SetTableInt(state, "scalemode", 1);
    if (d.flags & DISPFLAG_LAYERSCALE) SetTableInt(state, "scalemode", 2);
    if ((d.flags & DISPFLAG_SMOOTHSCALE) || (pluginFlags & 4)) SetTableInt(state, "smoothscale", 1);
    for (const FlagKey &flag : kDisplayFlagKeysLate)
        if (d.flags & flag.bit) SetTableInt(state, flag.key, 1);
    if (d.flags2 & 1) SetTableInt(state, "nocyclermenu", 1);
    if (d.flags & 0x2000) SetTableInt(state, "usequartz", 1);
    if (d.dragRegionCount) PushRegions(state, "dragregion", d.dragRegions, d.dragRegionCount);
    if (d.sizeRegionCount) PushRegions(state, "sizeregion", d.sizeRegions, d.sizeRegionCount);
    SetTableInt(state, "orientation", d.orientation);
    // The record counts monitors from 0 and the option from 1, so a stored 0 is passed as 1.
    SetTableInt(state, "monitor", d.monitor + 1);
    if (d.menu != -1) SetTableInt(state, "menu", d.menu);
    const BackfillOptions &options = d.backfillOptions;
    // A plugin's request for system scaling replaces the declared mode, even a fullscreen one.
    const char *mode = (pluginFlags & 2) ? "systemscale" : DisplayModeWord(options.displayMode);
    if (mode) SetString(state, "mode", mode);
    SetTableInt(state, "scrwidth", options.screenWidth);
    SetTableInt(state, "scrheight", options.screenHeight);
    SetTableInt(state, "scrdepth", options.screenDepth);
    SetTableInt(state, "desktop", options.desktop);
    // The saved size is taken as a pair. A saved 800 by 0 is ignored and the declared restore
    // sizes apply, where a zero leaves its key out.
    if (placement.restored && placement.width && placement.height) {
        SetTableInt(state, "__restorewidth", placement.width);
        SetTableInt(state, "__restoreheight", placement.height);
    } else {
        if (d.restoreWidth) SetTableInt(state, "__restorewidth", d.restoreWidth);
        if (d.restoreHeight) SetTableInt(state, "__restoreheight", d.restoreHeight);
    }
    if (placement.restored && !placement.osData.empty()) {
        lua_pushstring(state, "__placement");
        lua_pushlstring(state, placement.osData.data(), placement.osData.size());
        lua_settable(state, -3);
    }
    const BackfillRecord &backfill = options.backfill;
    // The backfill table is always present, with at least the title bar setting. The other keys
    // follow when the type is 1 to 4.
    lua_pushstring(state, "backfill");
    lua_newtable(state);
    SetTableInt(state, "hidetitlebar", backfill.hideTitleBar);
    if (const char *type = BackfillTypeWord(backfill.type)) {
        SetString(state, "type", type);
        SetTableInt(state, "color", backfill.color);
        // The one stored colour serves as both the plain colour and the start of the gradient; the
        // receiver picks by type.
        SetTableInt(state, "startcolor", backfill.color);
        SetTableInt(state, "endcolor", backfill.endColor);
        SetTableInt(state, "x", backfill.x);
        SetTableInt(state, "y", backfill.y);
        SetTableInt(state, "brush", backfill.brush);
        SetTableInt(state, "scalepicture", backfill.scalePicture);
        SetTableInt(state, "smoothscale", backfill.smoothScale);
        if (backfill.brushFile[0]) SetString(state, "brushfile", backfill.brushFile);
    }
    lua_settable(state, -3);
}

// Loads one plugin and, on success, adds its flags to those already collected. Callers that do not
// need the flags may pass null.
ErrorCode RequireAppletPlugin(VmState *state, const char *name, int version, int revision, RequireTag *tags,
                              int *flags)
{
    int pluginFlags = 0;
    ErrorCode error = RequirePluginByName(state, name, version, revision, 0, tags, &pluginFlags);
    if (!error && flags) *flags |= pluginFlags;
    return error;
}

// Changes the display records themselves, so the result also holds for a display that is deferred.
// It must run after the default display is added, or that display would miss the overrides.
void ApplyDisplayOverrides(CmdLineRecord *cmdline, AppletRecord *applet)
{
    if (cmdline->displayOptionsIgnored) return;
    const DisplayOverrides &o = applet->overrides;
    for (PreprocessorObject *object = applet->declarations; object; object = object->next) {
        if (object->type != DECL_DISPLAY || !object->record) continue;
        // Overrides apply to display 1 alone unless the command line extends them to all displays.
        if (object->id != 1 && !cmdline->allDisplays) continue;
        auto &d = *static_cast<DisplayDeclaration *>(object->record);
        BackfillOptions &options = d.backfillOptions;
        // Each override has its own value for not given: -1 for the screen size and depth, 1.0 for
        // the scale factor and 0 for the others. Such a value leaves the declaration untouched.
        if (o.displayMode) options.displayMode = o.displayMode;
        if (o.screenWidth != -1) options.screenWidth = o.screenWidth;
        if (o.screenHeight != -1) options.screenHeight = o.screenHeight;
        if (o.screenDepth != -1) options.screenDepth = o.screenDepth;
        if (o.desktop) options.desktop = o.desktop;
        if (o.scaleFactor != 1.0) d.scaleFactor = o.scaleFactor;
        if (o.scaleWidth) d.scaleWidth = o.scaleWidth;
        if (o.scaleHeight) d.scaleHeight = o.scaleHeight;
        if (o.restoreWidth) d.restoreWidth = o.restoreWidth;
        if (o.restoreHeight) d.restoreHeight = o.restoreHeight;
        if (o.monitor) d.monitor = o.monitor;
        // A backfill type replaces the declared backfill as a whole. Without a type, the title bar
        // setting alone is merged in.
        if (applet->backfill.type > 0)
            options.backfill = applet->backfill;
        else if (applet->backfill.hideTitleBar)
            options.backfill.hideTitleBar = 1;
        // Flags are ORed in, so an override can switch an option on but cannot clear a declared
        // one.
        d.flags |= applet->displayFlags;
        d.flags2 |= applet->displayFlags2;
    }
}

// Finds image declarations that use the same file with the same scaling and marks the first as the
// source and the later ones as its users. It must run before the objects are made, since
// PushImageOptions turns the marks into options. The cost grows with the square of the number of
// images.
void MarkSharedImageFiles(AppletRecord *applet)
{
    // Images that ask for loadtransparency take no part in the sharing, neither as source nor as
    // user.
    auto isImage = [](const PreprocessorObject *o) {
        return (o->type == DECL_BRUSH || o->type == DECL_ANIM || o->type == DECL_SPRITE) && o->record &&
               o->name && !(o->flags & DECLFLAG_LOADTRANSPARENCY);
    };
    for (PreprocessorObject *a = applet->declarations; a; a = a->next) {
        if (!isImage(a)) continue;
        auto *ra = static_cast<ImageDeclaration *>(a->record);
        // This image is already served by an earlier one, which also served the later matches.
        // With three equal files the first becomes the source and the other two its users.
        if (ra->cachedLoad) continue;
        if (a->type != DECL_BRUSH && ra->frames == 0) continue;
        for (PreprocessorObject *b = a->next; b; b = b->next) {
            if (!isImage(b)) continue;
            auto *rb = static_cast<ImageDeclaration *>(b->record);
            // Types are not compared, so a brush can share with an animation. Names match
            // regardless of case.
            if (CompareNoCase(a->name, b->name) != 0 || ra->scaleWidth != rb->scaleWidth ||
                ra->scaleHeight != rb->scaleHeight || ra->smoothScale != rb->smoothScale)
                continue;
            rb->cachedLoad = 1;
            ra->cache = 1;
            // The source did not ask for alpha itself, but a later user needs it, so the source is
            // told to keep it in the cache.
            if ((b->flags & DECLFLAG_LOADALPHA) && !(a->flags & DECLFLAG_LOADALPHA)) ra->cacheAlpha = 1;
        }
    }
}

namespace
{

// Gives the command in the spelling used for messages; PushCommand lowers it for the lookup. Null
// marks declarations that the first pass does not make, and CreateObject treats them as done.
const char *CommandOf(int type)
{
    switch (type) {
    case DECL_BGPIC:
        return "LoadBGPic";
    case DECL_BRUSH:
        return "LoadBrush";
    case DECL_ANIM:
        return "LoadAnim";
    case DECL_MUSIC:
        return "OpenMusic";
    case DECL_SAMPLE:
        return "LoadSample";
    case DECL_BUTTON:
        return "CreateButton";
    case DECL_KEYDOWN:
        return "CreateKeyDown";
    case DECL_SPRITE:
        return "LoadSprite";
    case DECL_FILE:
        return "OpenFile";
    case DECL_FONT:
        return "OpenFont";
    case DECL_VIDEO:
        return "OpenVideo";
    case DECL_MENU:
        return "CreateMenu";
    case DECL_ICONFILE:
        return "LoadIcon";
    case DECL_ICON:
        return "CreateIcon";
    case DECL_DIRECTORY:
        return "OpenDirectory";
    default:
        return nullptr;
    }
}

// Pushes the global command of that name; ERR_FUNCDECLA naming it when there is none.
ErrorCode PushCommand(VmState *state, const char *command)
{
    char key[64];
    StrCopy(key, sizeof key, command);
    // Globals are looked up in lower case, while the error below keeps the original spelling.
    LowerString(key);
    lua_pushstring(state, key);
    lua_gettable(state, VM_GLOBALSINDEX);
    if (lua_type(state, -1) == VM_TFUNCTION) return 0;
    // Removes whatever was found instead of a function, so a failed lookup leaves the stack
    // unchanged.
    lua_settop(state, -2);
    SetErrorString(command);
    return ERR_FUNCDECLA;
}

// The code a command returned from the call below; the protected call itself reports only
// raised errors.
ErrorCode ReturnedCode = 0;

// Runs inside the protected call, where the stack holds just the command and its arguments. Their
// number is therefore the height minus one: CreateButton sees 6 values, 5 of them arguments.
int CallCommandBelow(VmState *state)
{
    ReturnedCode = VmCall(state, lua_gettop(state) - 1, 0);
    return 0;
}

// Calls the command below the nargs arguments with VmCall inside a protected call, so that
// an error it raises comes back here like one it returns, and the phase can restore what it
// changed.
ErrorCode CallProtected(VmState *state, int nargs)
{
    // The height below the command, restored at the end whatever happens. With 8 values and 2
    // arguments this is 5, and the closure goes in at index 6, pushing the command to 7.
    int top = lua_gettop(state) - nargs - 1;
    VmPushCClosure(state, CallCommandBelow, 0);
    VmInsert(state, top + 1);
    ReturnedCode = 0;
    // The command itself counts as an argument of the closure, hence one more than nargs.
    ErrorCode error = lua_pcall(state, nargs + 1, 0, 0);
    // A raised error takes precedence; a code the command returned is looked at when nothing was
    // raised.
    if (!error) error = ReturnedCode;
    lua_settop(state, top);
    return error;
}

// Pushes the arguments of a first-pass command (the command is already pushed); the count.
ErrorCode PushArguments(Phase &phase, PreprocessorObject *o, const char *file, int *nargs)
{
    VmState *state = phase.state;
    // The id is the first argument of every command and is included in the counts below.
    lua_pushnumber(state, o->id);
    switch (o->type) {
    case DECL_BGPIC:
        lua_pushstring(state, file);
        PushBGPicOptions(state, o);
        *nargs = 3;
        return 0;
    case DECL_BRUSH:
    case DECL_ANIM:
    case DECL_SPRITE:
        lua_pushstring(state, file);
        PushImageOptions(state, o);
        *nargs = 3;
        return 0;
    case DECL_MUSIC:
    case DECL_SAMPLE:
    case DECL_VIDEO:
    case DECL_ICONFILE:
        lua_pushstring(state, file);
        *nargs = 2;
        // The option table is an optional third argument and is left out when there is nothing to
        // put in it.
        if (o->loader || o->adapter) {
            lua_newtable(state);
            SetLoaderKeys(state, o);
            *nargs = 3;
        }
        return 0;
    case DECL_FILE:
        lua_pushstring(state, file);
        lua_pushnumber(state, 1005);
        *nargs = 3;
        if (o->adapter) {
            lua_newtable(state);
            SetString(state, "adapter", o->adapter);
            *nargs = 4;
        }
        return 0;
    case DECL_FONT:
        lua_pushstring(state, file); // a linked font opens through its virtual name
        // Goes through an unsigned type so that a value with the top bit set arrives as a positive
        // number.
        lua_pushnumber(state, static_cast<uint32_t>(o->value));
        lua_newtable(state);
        // The flags of a font pack several things: the low 16 bits are the engine, where 0 leaves
        // the key out, and the bits above are switches. For example, 0x20003 gives engine 3 and
        // usepoints.
        if (o->flags & 0xFFFF) SetTableInt(state, "engine", static_cast<int>(o->flags & 0xFFFF));
        if (o->flags & 0x10000) SetTableInt(state, "cache", 0);
        if (o->flags & 0x20000) SetTableInt(state, "usepoints", 1);
        *nargs = 4;
        return 0;
    case DECL_MENU:
        PushMenuTree(state, static_cast<const MenuNode *>(o->record));
        *nargs = 2;
        return 0;
    case DECL_ICON:
        *nargs = 2;
        return PushIconTable(state, phase.cmdline, o);
    case DECL_DIRECTORY: {
        auto *directory = static_cast<DirectoryDeclaration *>(o->record);
        lua_pushstring(state, file);
        lua_newtable(state);
        SetTableInt(state, "recursive", o->value);
        // Tells a directory declared with an empty tree from one that has no record at all, which
        // gets 0.
        SetTableInt(state, "__emptydir", directory && !directory->tree ? 1 : 0);
        if (directory) {
            lua_pushstring(state, "__direntries");
            // Passes the bare pointer without copying the tree. CreateObject clears it in the
            // record once the command has succeeded.
            lua_pushlightuserdata(state, directory->tree);
            lua_settable(state, -3);
        }
        *nargs = 3;
        return 0;
    }
    default:
        *nargs = 1;
        return 0;
    }
}

void SetQuiet(VmState *state, int on)
{
    SetSystemAttrs(state, SYSATTR_QUIET, on, 0);
}

// The script file that error messages of declared objects name: the main chunk's source.
char ScriptSource[kPlayerPathSize];

// Prepares the error context before a command runs, so that a failure names the applet's script,
// the command and the declaration's line. With no known source, the script file already in the
// context stays.
void BeginObject(const PreprocessorObject *o, const char *command)
{
    if (ScriptSource[0])
        StrCopy(CurrentErrorContext.scriptFile, sizeof CurrentErrorContext.scriptFile, ScriptSource);
    StrCopy(StartupCommandName, sizeof StartupCommandName, command);
    StrCopy(CurrentErrorContext.functionName, sizeof CurrentErrorContext.functionName, command);
    CurrentErrorContext.line = o->line;
}

// Called after success only. After a failure the context must survive, as it says which object
// went wrong.
void EndObject()
{
    StrCopy(StartupCommandName, sizeof StartupCommandName, "----");
    ResetErrorContext();
}

// Makes the declaration directory current unless it already is (compared with the folder
// current now, which an earlier object may have changed); a directory that cannot be
// entered fails, so that the object is never made from another folder.
ErrorCode EnterDeclarationDir(const char *dir)
{
    // Changing to the current folder is used to ask for its name. The returned string belongs to
    // the caller.
    char *current = OsChangeDir(".");
    if (!current) return ERR_MEM;
    bool same = std::strcmp(current, dir) == 0;
    MemFree(current);
    if (same) return 0;
    // The target is checked before changing to it, because the result of the change below is freed
    // without being examined.
    OsLock *lock = OsLockPath(dir, OS_LOCK_READ);
    int isDir = 0;
    bool usable = lock && OsCheckLockIsDir(lock, &isDir) == 0 && isDir;
    if (lock) OsUnlockPath(lock);
    if (!usable) return ERR_DIRLOCK;
    MemFree(OsChangeDir(dir));
    return 0;
}

// Makes one declared object: it settles the file name, enters the declaration's folder if needed,
// then pushes the command and its arguments and calls it. An error is returned with the error
// context still set for this object.
ErrorCode CreateObject(Phase &phase, PreprocessorObject *o)
{
    VmState *state = phase.state;
    const char *command = CommandOf(o->type);
    // Set again for each declaration, including those without a command. It stays on until
    // CreateDeclaredObjects puts the command line's setting back.
    SetQuiet(state, 1);
    if (!command) return 0; // displays, requirements, warnings and the application icon
    BeginObject(o, command);

    char file[kPlayerPathSize];
    StrCopy(file, sizeof file, o->name ? o->name : "");
    // A linked file is opened through its virtual name and needs no folder change. Other files may
    // be relative to the script that declared them, so its folder must be current before the
    // command runs.
    if (o->linked) {
        if (!GetLinkedFileName(phase.cmdline, o, file, sizeof file)) return ERR_MEM;
    } else if (o->declarationDir && file[0]) {
        if (ErrorCode error = EnterDeclarationDir(o->declarationDir)) return error;
    }

    ErrorCode error;
    if (o->type == DECL_BUTTON) {
        // A button without a record is created with zero position and size.
        const ButtonDeclaration b =
            o->record ? *static_cast<const ButtonDeclaration *>(o->record) : ButtonDeclaration{};
        if ((error = PushCommand(state, command))) return error;
        lua_pushnumber(state, o->id);
        lua_pushnumber(state, b.x);
        lua_pushnumber(state, b.y);
        lua_pushnumber(state, b.width);
        lua_pushnumber(state, b.height);
        return CallProtected(state, 5);
    }
    if (o->type == DECL_KEYDOWN) {
        if ((error = PushCommand(state, command))) return error;
        lua_pushnumber(state, o->id);
        lua_pushstring(state, o->name ? o->name : "");
        return CallProtected(state, 2);
    }
    if ((error = PushCommand(state, command))) return error;
    int nargs = 0;
    if ((error = PushArguments(phase, o, file, &nargs))) return error;
    error = CallProtected(state, nargs);
    // On success the tree has been handed to the opened directory, so the pointer is cleared
    // before the declarations are freed. After a failure it stays with the declaration.
    if (!error && o->type == DECL_DIRECTORY && o->record)
        static_cast<DirectoryDeclaration *>(o->record)->tree = nullptr;
    return error;
}

// Loads the configured plugins first and then the declared ones, stopping at the first error. The
// second walk also notes whether background picture 1 and display 1 exist, which later steps rely
// on.
ErrorCode RequirePlugins(Phase &phase)
{
    SetRequiringPlugins(1);
    ErrorCode error = 0;
    if (PlayerConfig.requirePlugins) {
        // The names lie one after another, each with its terminator, and an empty one ends the
        // list. For "ab" and "c" the pointer advances by 3, then by 2, and then meets the end.
        for (const char *name = PlayerConfig.requirePlugins; *name && !error; name += std::strlen(name) + 1) {
            RequireTag *tags = nullptr;
            error = BuildRequireTags(PlayerConfig.requireTags, name, &tags);
            if (!error) error = RequireAppletPlugin(phase.state, name, 0, 0, tags, &phase.pluginFlags);
            // The tags are built for one name at a time and freed after a failure too; they start
            // as null in case building fails.
            FreeTagList(tags, 0);
        }
    }
    for (PreprocessorObject *o = phase.applet->declarations; o && !error; o = o->next) {
        if (o->type == DECL_REQUIRE)
            error =
                RequireAppletPlugin(phase.state, o->name ? o->name : "", o->value, static_cast<int>(o->flags),
                                    static_cast<RequireTag *>(o->record), &phase.pluginFlags);
        if (o->type == DECL_BGPIC && o->id == 1) phase.bgpic1 = true;
        if (o->type == DECL_DISPLAY && o->id == 1) phase.display1 = true;
    }
    // Both loops end by their condition and not by a return, so this is also reached after an
    // error.
    SetRequiringPlugins(0);
    return error;
}

ErrorCode CreateDisplay(Phase &phase, PreprocessorObject *o)
{
    BeginObject(o, "CreateDisplay");
    return CallCreateDisplay(phase.state, o, phase.bgpic1, phase.pluginFlags);
}

} // namespace

// Calls CreateDisplay with the id and the option table. When the command does not exist as a
// global function, the display is recorded with the same options instead, so its absence is not an
// error.
ErrorCode CallCreateDisplay(VmState *state, PreprocessorObject *o, bool bgpic1Declared, int pluginFlags)
{
    lua_pushstring(state, "createdisplay");
    lua_gettable(state, VM_GLOBALSINDEX);
    bool available = lua_type(state, -1) == VM_TFUNCTION;
    // Drops the value that is no function, so that the id and options are pushed in the same order
    // in both cases.
    if (!available) lua_settop(state, -2);
    lua_pushnumber(state, o->id);
    PushDisplayOptions(state, o, bgpic1Declared, pluginFlags);
    if (!available) {
        ErrorCode error = RecordDeclaredDisplay(state, o->id);
        lua_settop(state, -2);
        return error;
    }
    return CallProtected(state, 2);
}

// Runs the whole phase. The order matters: plugins, font engine, default display, overrides and
// image sharing come first, then the objects in declaration order, then the displays. On success
// the declarations are freed and the list must not be used again.
ErrorCode CreateDeclaredObjects(VmState *state, CmdLineRecord *cmdline, AppletRecord *applet)
{
    Phase phase{state, cmdline, applet};
    ScriptSource[0] = 0;
    if (lua_gettop(state) > 0 && lua_type(state, -1) == VM_TFUNCTION) {
        VmDebugRecord record{};
        // The query with > consumes the function it inspects, so a copy is pushed and the main
        // chunk stays in place for its later run.
        lua_pushvalue(state, -1);
        // A source that starts with = or ? is a label and not a file, so error messages are not
        // given it as a script name.
        if (VmGetInfo(state, ">S", &record) && record.source && record.source[0] != '=' &&
            record.source[0] != '?')
            StrCopy(ScriptSource, sizeof ScriptSource, record.source);
    }
    ErrorCode error = RequirePlugins(phase);
    if (error) return error;
    if ((error = InitFontEngine())) return error;
    // Relies on the walk in RequirePlugins. Displays with other ids do not count, so an applet
    // declaring just display 2 still gets a display 1.
    if (!phase.display1) {
        if ((error = AddDefaultDisplay(applet, nullptr))) return error;
    }
    ApplyDisplayOverrides(cmdline, applet);
    MarkSharedImageFiles(applet);
    // A plain applet's display waits for its first use (deferred_display.h).
    PreprocessorObject *deferred = nullptr;
    // Picks the first display in the list and keeps it out of the second pass below.
    if (CanDeferDisplay(applet))
        for (PreprocessorObject *o = applet->declarations; o && !deferred; o = o->next)
            if (o->type == DECL_DISPLAY) deferred = o;

    SetSystemAttrs(state, SYSATTR_STARTUPOBJECTS, 1, SYSATTR_ERRORLOCATION, 1, 0);
    // Remembered because making objects can change the current folder; it is restored even when
    // one of them fails.
    char *startDir = OsChangeDir(".");
    for (PreprocessorObject *o = applet->declarations; o && !error; o = o->next) {
        error = CreateObject(phase, o);
        if (!error) {
            EndObject();
            // An error from the progress step ends the pass just like a failed object.
            error = StartupProgressStep();
        }
    }
    if (startDir) MemFree(OsChangeDir(startDir));
    MemFree(startDir);

    // The second pass makes the displays, whose options refer by id to background pictures,
    // brushes and menus that must exist by now. Warnings are printed in declaration order along
    // with them.
    for (PreprocessorObject *o = applet->declarations; o && !error; o = o->next) {
        if (o->type == DECL_WARNING) {
            if (!NoDebugFlag) {
                ConsoleWrite("*** WARNING ");
                ConsoleWrite(o->name ? o->name : "");
                ConsoleWrite(" ***\n");
            }
        } else if (o->type == DECL_DISPLAY && o->record && o != deferred) {
            error = CreateDisplay(phase, o);
            if (!error) EndObject();
        }
    }
    if (error) return error;
    // Ends the forced quiet of the first pass and returns to what the command line asked for.
    SetQuiet(state, cmdline->quiet ? 1 : 0);
    SetSystemAttrs(state, SYSATTR_STARTUPOBJECTS, 0, SYSATTR_ERRORLOCATION, 0, 0);
    if (deferred) {
        // Unlinks the deferred display so that freeing the list does not free it too. Walking by
        // the address of the link makes the head no special case: in a list A, D, B the next field
        // of A is redirected to B.
        for (PreprocessorObject **link = &applet->declarations; *link; link = &(*link)->next) {
            if (*link == deferred) {
                *link = deferred->next;
                break;
            }
        }
        DeferDisplay(deferred, phase.pluginFlags);
    }
    FreePreprocessorObjects(&applet->declarations);
    // Comes after both passes, because objects marked with cachedload draw on what an earlier load
    // kept.
    FreeGfxCache();
    return 0;
}
