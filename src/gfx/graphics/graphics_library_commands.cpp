// The graphics library's command table, constants, set-up and shutdown.
#include "gfx/graphics/graphics_library.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "display/display_object.h"
#include "gfx/codecs/image_files.h"
#include "gfx/gfx.h"
#include "gfx/graphics/async_draw.h"
#include "gfx/graphics/attributes.h"
#include "gfx/graphics/clip_regions.h"
#include "gfx/graphics/frame_rate.h"
#include "gfx/graphics/graphics_commands.h"
#include "gfx/graphics/pointers.h"
#include "gfx/graphics/safeblt.h"
#include "gfx/planes/planes.h"
#include "gfx/transform/draw_tags.h"
#include "kernel/registry/command_registration.h"
#include "kernel/registry/objects.h"

#include <initializer_list>

// Ties the graphics library to the script kernel: one table pairs script names with command
// functions, another pairs names with numbers, and two routines open and close the library.
// InitGraphicsLibrary prepares the fallback display and the draw-tag defaults, registers both
// tables and then hands the three object list heads to the kernel. It may run again in the same
// process, so what must not be doubled is either tested for first or removed and registered anew.
// FreeGraphicsLibrary releases the objects before it removes the lists, then drops the fallback
// display, so that a later open starts afresh. A null row ends each table, and new rows belong
// before it.
const CommandTableEntry GraphicsCommands[] = {
    {"Red", RedCommand},
    {"Green", GreenCommand},
    {"Blue", BlueCommand},
    {"RGB", RGBCommand},
    {"ARGB", ARGBCommand},
    {"MixRGB", MixRGBCommand},
    {"GetRandomColor", GetRandomColorCommand},
    {"GetRealColor", GetRealColorCommand},
    {"GetPen", GetPenCommand},
    {"VWait", VWaitCommand},
    {"SetFPSLimit", SetFPSLimitCommand},
    {"GetFPSLimit", GetFPSLimitCommand},
    {"IsPicture", IsPictureCommand},
    {"GetAttribute", GetAttributeCommand},
    {"SaveSnapshot", SaveSnapshotCommand},
    {"DumpVideoTime", DumpVideoTimeCommand},
    {"SetDrawTagsDefault", SetDrawTagsDefaultCommand},
    {"MovePointer", MovePointerCommand},
    {"ShowPointer", ShowPointerCommand},
    {"HidePointer", HidePointerCommand},
    {"BeginRefresh", BeginRefreshCommand},
    {"EndRefresh", EndRefreshCommand},
    {"Intersection", IntersectionCommand},
    {"CreateClipRegion", CreateClipRegionCommand},
    {"SetClipRegion", SetClipRegionCommand},
    {"FreeClipRegion", FreeClipRegionCommand},
    {"CreatePointer", CreatePointerCommand},
    {"SetPointer", SetPointerCommand},
    {"FreePointer", FreePointerCommand},
    {"AsyncDrawFrame", AsyncDrawFrameCommand},
    {"CancelAsyncDraw", CancelAsyncDrawCommand},
    {"FinishAsyncDraw", FinishAsyncDrawCommand},
    {nullptr, nullptr},
};

namespace
{

// The first nine positions lie 10000 apart, so the bands of 4999 on either side cannot meet: LEFT
// covers -94999 to -85001 while CENTER ends at -95001. They are written as plain numbers here,
// whereas positions.cpp tests POS_ names, and the two must agree. The attribute selectors take
// their values from named constants instead. Some numbers are shared, such as 28 for SHAPE and
// MASK, so a value does not always lead back to one name. NOCOLOR is written as a floating-point
// number because 4294967295 does not fit a signed 32-bit integer; as a script number it differs
// from NONE, which is -1.
const ConstantEntry kGraphicsConstants[] = {
    // Positions; a value within 4999 of one carries an offset.
    {"CENTER", nullptr, -100000},
    {"LEFT", nullptr, -90000},
    {"RIGHT", nullptr, -80000},
    {"TOP", nullptr, -70000},
    {"BOTTOM", nullptr, -60000},
    {"LEFTOUT", nullptr, -50000},
    {"RIGHTOUT", nullptr, -40000},
    {"TOPOUT", nullptr, -30000},
    {"BOTTOMOUT", nullptr, -20000},
    // Object types.
    {"BGPIC", nullptr, 1},
    {"BRUSH", nullptr, 3},
    {"ANIM", nullptr, 4},
    {"TEXTOBJECT", nullptr, 8},
    {"TEXTOUT", nullptr, 9},
    {"UNDO", nullptr, 10},
    {"PRINT", nullptr, 11},
    {"BRUSHPART", nullptr, 12},
    {"BGPICPART", nullptr, 13},
    {"DISPLAY", nullptr, 21},
    {"LAYER", nullptr, 22},
    {"HIDEBRUSH", nullptr, 23},
    {"INSERTBRUSH", nullptr, 24},
    {"HIDELAYER", nullptr, 25},
    {"REMOVELAYER", nullptr, 26},
    {"SHAPE", nullptr, 28},
    {"MASK", nullptr, 28},
    {"NEXTFRAME", nullptr, 29},
    {"ALPHACHANNEL", nullptr, 30},
    {"SPRITE", nullptr, 32},
    {"NEXTFRAME2", nullptr, 34},
    {"CLIPREGION", nullptr, 35},
    {"POINTER", nullptr, 36},
    {"ASYNCDRAW", nullptr, 37},
    {"DOUBLEBUFFER", nullptr, 38},
    {"MEMORY", nullptr, 39},
    {"EVENTHANDLER", nullptr, 40},
    {"INTERVAL", nullptr, 41},
    {"TIMEOUT", nullptr, 42},
    {"FONT", nullptr, 43},
    {"FILE", nullptr, 44},
    {"DIRECTORY", nullptr, 45},
    {"BRUSH_VS_BOX", nullptr, 46},
    {"LAYER_VS_BOX", nullptr, 47},
    {"SPRITE_VS_BOX", nullptr, 48},
    {"VECTORPATH", nullptr, 49},
    {"VIDEO", nullptr, 50},
    {"MOVELIST", nullptr, 51},
    {"ANIMSTREAM", nullptr, 52},
    {"TIMER", nullptr, 53},
    {"CLIENT", nullptr, 54},
    {"SERVER", nullptr, 55},
    {"UDPOBJECT", nullptr, 56},
    {"MENU", nullptr, 57},
    {"SPRITE_VS_BRUSH", nullptr, 58},
    {"ICON", nullptr, 59},
    {"SERIAL", nullptr, 60},
    // Attribute selectors.
    {"ATTRWIDTH", nullptr, ATTRWIDTH},
    {"ATTRHEIGHT", nullptr, ATTRHEIGHT},
    {"ATTRTRANSPARENTCOLOR", nullptr, ATTRTRANSPARENTCOLOR},
    {"ATTRLAYERS", nullptr, ATTRLAYERS},
    {"ATTRTYPE", nullptr, ATTRTYPE},
    {"ATTRHASMASK", nullptr, ATTRHASMASK},
    {"ATTRHASALPHA", nullptr, ATTRHASALPHA},
    {"ATTRCLIPREGION", nullptr, ATTRCLIPREGION},
    {"ATTRCOUNT", nullptr, ATTRCOUNT},
    {"ATTRLOADER", nullptr, ATTRLOADER},
    {"ATTRSPRITES", nullptr, ATTRSPRITES},
    {"ATTRHARDWARE", nullptr, ATTRHARDWARE},
    {"ATTRDISPLAY", nullptr, ATTRDISPLAY},
    {"ATTRNUMFRAMES", nullptr, ATTRNUMFRAMES},
    {"ATTRDURATION", nullptr, ATTRDURATION},
    {"ATTRFRAMEDELAY", nullptr, ATTRFRAMEDELAY},
    {"ATTRFONTASCENDER", nullptr, ATTRFONTASCENDER},
    {"ATTRFONTDESCENDER", nullptr, ATTRFONTDESCENDER},
    {"ATTRFONTNAME", nullptr, ATTRFONTNAME},
    {"ATTRFONTSIZE", nullptr, ATTRFONTSIZE},
    {"ATTRFONTSCALABLE", nullptr, ATTRFONTSCALABLE},
    {"ATTRFONTAA", nullptr, ATTRFONTAA},
    {"ATTRTEXT", nullptr, ATTRTEXT},
    {"ATTRMAXWIDTH", nullptr, ATTRMAXWIDTH},
    {"ATTRMAXHEIGHT", nullptr, ATTRMAXHEIGHT},
    {"ATTRHOSTWIDTH", nullptr, ATTRHOSTWIDTH},
    {"ATTRHOSTHEIGHT", nullptr, ATTRHOSTHEIGHT},
    {"ATTRBGPIC", nullptr, ATTRBGPIC},
    {"ATTRXPOS", nullptr, ATTRXPOS},
    {"ATTRYPOS", nullptr, ATTRYPOS},
    {"ATTRCURSORX", nullptr, ATTRCURSORX},
    {"ATTRCURSORY", nullptr, ATTRCURSORY},
    {"ATTRBORDERLEFT", nullptr, ATTRBORDERLEFT},
    {"ATTRBORDERTOP", nullptr, ATTRBORDERTOP},
    {"ATTRBORDERRIGHT", nullptr, ATTRBORDERRIGHT},
    {"ATTRBORDERBOTTOM", nullptr, ATTRBORDERBOTTOM},
    {"ATTRPOINTER", nullptr, ATTRPOINTER},
    {"ATTRSTATE", nullptr, ATTRSTATE},
    {"ATTRACTIVE", nullptr, ATTRACTIVE},
    {"ATTRMODE", nullptr, ATTRMODE},
    {"ATTRSCALEMODE", nullptr, ATTRSCALEMODE},
    {"ATTRSCALEWIDTH", nullptr, ATTRSCALEWIDTH},
    {"ATTRSCALEHEIGHT", nullptr, ATTRSCALEHEIGHT},
    {"ATTRBORDERLESS", nullptr, ATTRBORDERLESS},
    {"ATTRFIXED", nullptr, ATTRFIXED},
    {"ATTRSIZEABLE", nullptr, ATTRSIZEABLE},
    {"ATTRNOHIDE", nullptr, ATTRNOHIDE},
    {"ATTRNOMODESWITCH", nullptr, ATTRNOMODESWITCH},
    {"ATTRNOCLOSE", nullptr, ATTRNOCLOSE},
    {"ATTRTITLE", nullptr, ATTRTITLE},
    {"ATTRMARGINLEFT", nullptr, ATTRMARGINLEFT},
    {"ATTRMARGINRIGHT", nullptr, ATTRMARGINRIGHT},
    {"ATTROUTPUTDEVICE", nullptr, ATTROUTPUTDEVICE},
    {"ATTRDOUBLEBUFFER", nullptr, ATTRDOUBLEBUFFER},
    {"ATTRHOSTDEPTH", nullptr, ATTRHOSTDEPTH},
    {"ATTRMASKMODE", nullptr, ATTRMASKMODE},
    {"ATTRALPHAINTENSITY", nullptr, ATTRALPHAINTENSITY},
    {"ATTRSIZE", nullptr, ATTRSIZE},
    {"ATTRFUNCTION", nullptr, ATTRFUNCTION},
    {"ATTRUSERDATA", nullptr, ATTRUSERDATA},
    {"ATTRRAWWIDTH", nullptr, ATTRRAWWIDTH},
    {"ATTRLAYERSON", nullptr, ATTRLAYERSON},
    {"ATTRRAWHEIGHT", nullptr, ATTRRAWHEIGHT},
    {"ATTRMONITOR", nullptr, ATTRMONITOR},
    {"ATTRHOSTMONITORS", nullptr, ATTRHOSTMONITORS},
    {"ATTRORIENTATION", nullptr, ATTRORIENTATION},
    {"ATTRXDPI", nullptr, ATTRXDPI},
    {"ATTRYDPI", nullptr, ATTRYDPI},
    {"ATTRKEYBOARD", nullptr, ATTRKEYBOARD},
    {"ATTRDENSITY", nullptr, ATTRDENSITY},
    {"ATTRMENU", nullptr, ATTRMENU},
    {"ATTRMAXIMIZED", nullptr, ATTRMAXIMIZED},
    {"ATTRHOSTTITLEBARHEIGHT", nullptr, ATTRHOSTTITLEBARHEIGHT},
    {"ATTRHOSTTASKBAR", nullptr, ATTRHOSTTASKBAR},
    {"ATTRHOSTSCALEX", nullptr, ATTRHOSTSCALEX},
    {"ATTRHOSTSCALEY", nullptr, ATTRHOSTSCALEY},
    {"ATTRVISIBLE", nullptr, ATTRVISIBLE},
    {"ATTRCURFRAME", nullptr, ATTRCURFRAME},
    {"ATTRLAYERID", nullptr, ATTRLAYERID},
    {"ATTRPOSITION", nullptr, ATTRPOSITION},
    {"ATTRFORMAT", nullptr, ATTRFORMAT},
    {"ATTRCANSEEK", nullptr, ATTRCANSEEK},
    {"ATTRPLAYING", nullptr, ATTRPLAYING},
    {"ATTRPAUSED", nullptr, ATTRPAUSED},
    {"ATTRGROUP", nullptr, ATTRGROUP},
    {"ATTRRAWXPOS", nullptr, ATTRRAWXPOS},
    {"ATTRRAWYPOS", nullptr, ATTRRAWYPOS},
    {"ATTRADAPTER", nullptr, ATTRADAPTER},
    {"ATTRZPOS", nullptr, ATTRZPOS},
    {"ATTRID", nullptr, ATTRID},
    {"ATTRONSCREEN", nullptr, ATTRONSCREEN},
    {"ATTRPITCH", nullptr, ATTRPITCH},
    {"ATTRBITRATE", nullptr, ATTRBITRATE},
    {"ATTRNUMSUBSONGS", nullptr, ATTRNUMSUBSONGS},
    {"ATTRCURSUBSONG", nullptr, ATTRCURSUBSONG},
    {"ATTRDRIVER", nullptr, ATTRDRIVER},
    {"ATTRNUMENTRIES", nullptr, ATTRNUMENTRIES},
    {"ATTRSTANDARD", nullptr, ATTRSTANDARD},
    {"ATTRHOSTSCALE", nullptr, ATTRHOSTSCALE},
    // Colours, sizes and speeds.
    {"NOTRANSPARENCY", nullptr, 4294967295.0},
    {"NOCOLOR", nullptr, 4294967295.0},
    {"NONE", nullptr, -1},
    {"USELAYERPOSITION", nullptr, 100000},
    {"KEEPASPRAT", nullptr, 100000},
    {"NORMALSPEED", nullptr, -1},
    {"FASTSPEED", nullptr, -2},
    {"SLOWSPEED", nullptr, -3},
    {"DEFAULTSPEED", nullptr, -4},
    {"LINEAR", nullptr, 2},
    {"RADIAL", nullptr, 3},
    {"CONICAL", nullptr, 4},
    {"SNAPWINDOW", nullptr, 0},
    {"SNAPDISPLAY", nullptr, 1},
    {"SNAPDESKTOP", nullptr, 2},
    {"STDPTR_SYSTEM", nullptr, 0},
    {"STDPTR_BUSY", nullptr, 1},
    {"STDPTR_CUSTOM", nullptr, 2},
    {"ADF_FX", nullptr, 0},
    {"ADF_MOVEOBJECT", nullptr, 1},
    {"ADF_ANIM", nullptr, 2},
    {"ANMFMT_GIF", nullptr, 0},
    {"ANMFMT_MJPEG", nullptr, 1},
    {"IMAGETYPE_RASTER", nullptr, 0},
    {"IMAGETYPE_VECTOR", nullptr, 1},
    {"VIDDRV_OS", nullptr, 0},
    {"VIDDRV_VELTRIXON", nullptr, 1},
    {"NATIVE", nullptr, -110000},
    {"JUSTIFIED", nullptr, -110001},
    {"IMGFMT_BMP", nullptr, 0},
    {"IMGFMT_PNG", nullptr, 1},
    {"IMGFMT_JPEG", nullptr, 2},
    {"IMGFMT_GIF", nullptr, 3},
    {"IMGFMT_ILBM", nullptr, 4},
    {"IMGFMT_TIFF", nullptr, 5},
    {"IMGFMT_NATIVE", nullptr, 6},
    {"IMGFMT_PLUGIN", nullptr, 7},
    {"IMGFMT_UNKNOWN", nullptr, 8},
    {nullptr, nullptr, 0},
};

// Frees every object of a list through its owner; stops when the owner keeps the head
// (still in use), so a kept object cannot loop shutdown.
void RemoveLists()
{
    // A list is named by the address of its head variable, not by its first object, so an empty
    // list can be removed too. These must be the same three addresses that InitGraphicsLibrary
    // registers; a list added there but not here would be registered twice by a second open.
    RemoveObjectTypes(&ClipRegionList);
    RemoveObjectTypes(&AsyncDrawList);
    RemoveObjectTypes(&PointerImageList);
}

} // namespace

// Only the allocation and the list registration report failure here. Nothing is rolled back on an
// error: when a list cannot be registered, the fallback display, the commands and the constants
// stay in place.
ErrorCode InitGraphicsLibrary(VmState *state)
{
    // The pointer is null only before the first open and after a shutdown. A second open therefore
    // keeps the existing record, which neither leaks it nor invalidates a pointer to it held
    // elsewhere.
    if (!FallbackDisplay) {
        FallbackDisplay = static_cast<DisplayObject *>(MemAlloc(sizeof(DisplayObject), 1));
        // This leaves before anything is registered, so running out of memory here adds no
        // graphics command or constant to the VM.
        if (!FallbackDisplay) return ERR_MEM;
        // The same number as BRUSH in the constants table. The other fields keep the zeros of the
        // allocation, so this is the only one that has to be set.
        FallbackDisplay->outputType = 3;
    }
    // Unlike the fallback display this is done on every open, so defaults that an earlier script
    // changed do not carry over into a new VM.
    InitDrawTagDefaults();
    // The tables are registered on every open because they go into the VM passed in, and a new VM
    // has none of these names yet.
    RegisterGlobalCommands(state, GraphicsCommands, "graphics");
    RegisterConstantTable(state, kGraphicsConstants);
    // A second open (a new VM in the same process) must not count the lists twice.
    RemoveLists();
    // The first failure ends the loop. If AsyncDrawList fails, for instance, ClipRegionList stays
    // registered and PointerImageList is not registered at all.
    for (ObjectHeader **list : {&ClipRegionList, &AsyncDrawList, &PointerImageList})
        if (ErrorCode error = RegisterObjectList(list)) return error;
    return 0;
}

// The order matters: objects go first, while their lists and the VM are still there, then the
// registrations, then the fallback display. The state must still be a live VM when this is called.
void FreeGraphicsLibrary(VmState *state)
{
    FreeGfxCache();
    // The VM state is passed on because an object can carry script data in its header, which is
    // released through the VM, as Release does for pointer images.
    FreeClipPointerAsyncObjects(state);
    FreeBlitWorkPlane();
    // This follows the object release, so the lists are still registered while their objects are
    // being freed.
    RemoveLists();
    MemFree(FallbackDisplay);
    // InitGraphicsLibrary allocates only when this pointer is null. Left as it was, the next open
    // would take the freed record for a usable display.
    FallbackDisplay = nullptr;
    // The drawing state and the frame pacing a script set are not the next player's.
    CurrentBlitDrawState = BlitDrawState{MASKVISIBLE, -1, 0};
    ResetFrameRate();
}
