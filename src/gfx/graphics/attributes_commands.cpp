// GetAttribute and the answers of the kinds built so far (displays, clip regions, pointer
// images, asynchronous draws, intervals, timeouts, custom event handlers, memory blocks,
// files, directories, network objects and the count-only kinds).
#include "display/adapter/installed_adapter.h"
#include "gfx/graphics/async_draw.h"
#include "gfx/graphics/attributes.h"
#include "gfx/graphics/clip_regions.h"
#include "gfx/graphics/graphics_commands.h"
#include "gfx/graphics/pointers.h"
#include "gfx/graphics/safeblt.h"

#include "common/error_codes.h"
#include "display/display_object.h"
#include "display/display_state.h"
#include "display/displays/display_list.h"
#include "display/event/events.h"
#include "display/geometry/display_geometry.h"
#include "display/menus/menus.h"
#include "io/dos/dos_commands.h"
#include "io/network/connection.h"
#include "io/network/network_commands.h"
#include "kernel/args/args.h"
#include "kernel/process/player_records.h"
#include "kernel/registry/objects.h"
#include "kernel/vfs/vfs.h"
#include "libs/memblock/memblock.h"
#include "objects/bgpic/bgpic.h"
#include "objects/layer/layer_buttons.h"
#include "objects/output/output_selection.h"
#include "objects/sprite/sprites.h"
#include "platform/app.h"
#include "platform/bitmaps.h"
#include "platform/window.h"
#include "plugins/vxplugin.h"
#include "text/text/text_commands.h"
#include "vm/api.h"
#include "vm/auxlib.h"

#include <cstdio>

// The Kinds table holds the codes below this bound, and GetAttributeCommand sends unregistered
// codes from the bound upwards to the run-time type handler. Were the two constants to differ,
// codes between them would be refused by the table or never reach the right branch.
static_assert(kAttributeKindCodes == kFirstRuntimeObjectType);

namespace
{

// Takes a double, so a fractional scale factor passes through unrounded. The returned 1 is the
// number of results, which lets a case push and return in one statement.
int PushInt(VmState *state, double value)
{
    lua_pushnumber(state, value);
    return 1;
}

// A registry reference as its value; 0 stands for none.
int PushReference(VmState *state, int32_t reference)
{
    // The test is for negative values, which is what stock Lua uses for its "no reference" marks
    // (-1 and -2).
    if (reference < 0) return PushInt(state, 0);
    VmRawGetIndex(state, VM_REGISTRYINDEX, reference);
    return 1;
}

// An adapter's name, up to 255 bytes; the built-in layer is "inbuilt", the name that selects
// it in adapter lists.
int PushAdapterName(VmState *state, const char *name)
{
    // snprintf cuts a name that does not fit and still terminates it: a 300-byte name leaves its
    // first 255 bytes.
    char text[256];
    snprintf(text, sizeof text, "%s", name ? name : "inbuilt");
    lua_pushstring(state, text);
    return 1;
}

// ---- Displays -------------------------------------------------------------------------

int AnswerDisplay(VmState *state, void *object, int attribute, int)
{
    // The cast is unchecked. It holds because the kinds table pairs this function with the finder
    // for displays; each answer function below depends on its own row in the same way.
    auto *display = static_cast<DisplayObject *>(object);
    switch (attribute) {
    case ATTRWIDTH:
        return PushInt(state, display->width);
    case ATTRHEIGHT:
        return PushInt(state, display->height);
    case ATTRBGPIC:
        // -1 says there is no picture, in place of an id. ATTRPOINTER and ATTRMENU do the same for
        // a missing pointer or menu.
        if (!display->bgpic) return PushInt(state, -1);
        return PushObjectId(state, ObjectId{display->bgpic->header.id, display->bgpic->header.handle});
    case ATTRXPOS:
        return PushInt(state, display->x);
    case ATTRYPOS:
        return PushInt(state, display->y);
    case ATTRCURSORX:
        return PushInt(state, display->textX);
    case ATTRCURSORY:
        return PushInt(state, display->textY);
    case ATTRSTATE:
        return PushInt(state, display->state);
    case ATTRFONTASCENDER:
    case ATTRFONTDESCENDER:
    case ATTRFONTNAME:
    case ATTRFONTSIZE:
    case ATTRFONTSCALABLE:
    case ATTRFONTAA:
        return PushFontAttribute(state, nullptr, attribute);
    case ATTRTITLE:
        lua_pushstring(state, display->title);
        return 1;
    case ATTRMARGINLEFT:
        return PushInt(state, display->leftMargin);
    case ATTRMARGINRIGHT:
        return PushInt(state, display->rightMargin);
    case ATTRDOUBLEBUFFER:
        return PushInt(state, display->doubleBuffered ? 1 : 0);
    case ATTRLAYERSON:
        return PushInt(state, display->layersOn ? 1 : 0);
    case ATTRLAYERS:
        // A display without a picture counts as having no layers, rather than failing.
        return PushInt(state, display->bgpic ? display->bgpic->layerCount : 0);
    case ATTRMONITOR:
        // Monitors are stored counting from 0 and answered counting from 1: a stored 0 becomes 1.
        return PushInt(state, display->monitor + 1);
    case ATTRBORDERLEFT:
        return PushInt(state, display->leftBorder);
    case ATTRBORDERTOP:
        return PushInt(state, display->topBorder);
    case ATTRBORDERRIGHT:
        // Only the left border and the sum of both are stored, so the right one is the difference:
        // a sum of 10 with a left border of 4 gives 6. The bottom border comes from the vertical
        // sum in the same way.
        return PushInt(state, display->horizontalBorders - display->leftBorder);
    case ATTRBORDERBOTTOM:
        return PushInt(state, display->verticalBorders - display->topBorder);
    case ATTRMAXWIDTH:
    case ATTRMAXHEIGHT:
    case ATTRHOSTWIDTH:
    case ATTRHOSTHEIGHT: {
        int x = 0, y = 0, width = 0, height = 0;
        // All four selectors are answered from this one monitor rectangle, so ATTRMAXWIDTH equals
        // ATTRHOSTWIDTH and ATTRMAXHEIGHT equals ATTRHOSTHEIGHT. The position is fetched but not
        // used.
        if (ErrorCode error = GetDisplayMonitor(display, &x, &y, &width, &height)) return error;
        bool across = attribute == ATTRMAXWIDTH || attribute == ATTRHOSTWIDTH;
        return PushInt(state, across ? width : height);
    }
    case ATTRHOSTMONITORS:
        return PushInt(state, CountMonitors(display));
    case ATTRMODE:
        return PushInt(state, display->modeOptions.displayMode);
    case ATTRSCALEWIDTH:
        // A stored 0 means no scaled width is set, and the plain width is answered. With a width
        // of 640, a scaled width of 0 gives 640 and one of 1280 gives 1280.
        return PushInt(state, display->scaledWidth ? display->scaledWidth : display->width);
    case ATTRSCALEHEIGHT:
        return PushInt(state, display->scaledHeight ? display->scaledHeight : display->height);
    case ATTRBORDERLESS:
        return PushInt(state, (display->flags & DISPFLAG_BORDERLESS) ? 1 : 0);
    case ATTRFIXED:
        return PushInt(state, (display->flags & DISPFLAG_FIXED) ? 1 : 0);
    case ATTRSIZEABLE:
        return PushInt(state, (display->flags & DISPFLAG_SIZEABLE) ? 1 : 0);
    case ATTRNOHIDE:
        return PushInt(state, (display->flags & DISPFLAG_NOHIDE) ? 1 : 0);
    case ATTRNOMODESWITCH:
        return PushInt(state, (display->flags & DISPFLAG_NOMODESWITCH) ? 1 : 0);
    case ATTRORIENTATION:
        return PushInt(state, display->orientation);
    case ATTRXDPI:
        return PushInt(state, display->dpiX);
    case ATTRYDPI:
        return PushInt(state, display->dpiY);
    case ATTRPOINTER: {
        auto *pointer = static_cast<PointerImage *>(display->customPointer);
        if (!pointer) return PushInt(state, -1);
        return PushObjectId(state, ObjectId{pointer->header.id, pointer->header.handle});
    }
    case ATTRACTIVE:
        // The state is tested first, so the window system is asked only about a display that is
        // open.
        return PushInt(state, display->state == DISPSTATE_OPEN && OsIsWindowActive(display) ? 1 : 0);
    case ATTRSCALEMODE:
        // Auto scaling wins when both flags are set; layer scaling is reported only without it.
        return PushInt(state, display->autoScale    ? SCALEMODE_AUTO
                              : display->layerScale ? SCALEMODE_LAYER
                                                    : SCALEMODE_NONE);
    case ATTRNOCLOSE:
        return PushInt(state, (display->flags & DISPFLAG_NOCLOSE) ? 1 : 0);
    case ATTRMAXIMIZED:
        return PushInt(state, (display->flags & DISPFLAG_MAXIMIZED) ? 1 : 0);
    case ATTROUTPUTDEVICE: {
        // Two results: the output type as stored, then the id of the object drawn on. A stored
        // type of 0 is pushed as 0 but treated as the display itself, so the second result is then
        // the display's own id.
        PushInt(state, display->outputType);
        if (display->outputType == OBJ_DISPLAY || display->outputType == 0)
            PushObjectId(state, ObjectId{display->header.id, display->header.handle});
        else
            PushObjectId(state, SelectedOutputObject(display));
        return 2;
    }
    case ATTRHOSTDEPTH:
        return PushInt(state, OsScreenDepth());
    case ATTRMASKMODE:
        // This and the alpha intensity come from the one current draw state, not from the display
        // asked about, so the answer is the same whichever display id was passed.
        return PushInt(state, CurrentBlitDrawState.maskMode);
    case ATTRALPHAINTENSITY:
        return PushInt(state, CurrentBlitDrawState.alphaIntensity);
    // The size in the window's own pixels: the scaled size on a scaled display.
    case ATTRRAWWIDTH:
        // Decided by DisplayHasScaledSize and not by a nonzero scaled width as in ATTRSCALEWIDTH,
        // so the two selectors can differ.
        return PushInt(state, DisplayHasScaledSize(display) ? display->scaledWidth : display->width);
    case ATTRRAWHEIGHT:
        return PushInt(state, DisplayHasScaledSize(display) ? display->scaledHeight : display->height);
    // No on-screen keyboard and no density class on this platform.
    case ATTRKEYBOARD:
    case ATTRDENSITY:
        return PushInt(state, 0);
    case ATTRMENU:
        if (!display->menu) return PushInt(state, -1);
        return PushObjectId(state, ObjectId{display->menu->header.id, display->menu->header.handle});
    // The window manager draws the title bar outside the window and keeps the task bar to
    // itself: neither is known here.
    case ATTRHOSTTITLEBARHEIGHT:
        return PushInt(state, 0);
    case ATTRHOSTTASKBAR:
        // A script that takes four values gets a 0 in each instead of nil.
        for (int i = 0; i < 4; i++)
            PushInt(state, 0);
        return 4;
    case ATTRSPRITES:
        return PushInt(state, CountOnScreenSprites(display->bgpic));
    case ATTRADAPTER:
        // Without an installed display adapter the null name makes PushAdapterName answer
        // "inbuilt".
        return PushAdapterName(state, DisplayAdapter() ? DisplayAdapter()->moduleName : nullptr);
    case ATTRHOSTSCALEX:
    case ATTRHOSTSCALEY:
    case ATTRHOSTSCALE: {
        // There is a single factor for both directions, so the three selectors give the same
        // number.
        double factor = 1.0;
        OsGetScaleFactor(&factor);
        return PushInt(state, factor);
    }
    default:
        // Returned where the result count would be; codes from 1000 up are errors, so the caller
        // can tell them apart.
        return ERR_UNKNOWNATTR;
    }
}

// ---- Clip regions, pointer images and asynchronous draws ------------------------------

ErrorCode FindClipRegionObject(ObjectId id, void **out)
{
    // The finder needs a pointer of the exact type, hence the typed local that is then copied to
    // the untyped result. The copy is made on failure too, so out may be used only when 0 is
    // returned; the other finders here follow the same rule.
    ClipRegion *region = nullptr;
    ErrorCode error = FindClipRegion(id, &region, 0);
    *out = region;
    return error;
}

int AnswerClipRegion(VmState *state, void *object, int attribute, int)
{
    auto *region = static_cast<ClipRegion *>(object);
    switch (attribute) {
    case ATTRWIDTH:
        return PushInt(state, region->width);
    case ATTRHEIGHT:
        return PushInt(state, region->height);
    case ATTRXPOS:
        return PushInt(state, region->x);
    case ATTRYPOS:
        return PushInt(state, region->y);
    default:
        return ERR_UNKNOWNATTR;
    }
}

ErrorCode FindPointerObject(ObjectId id, void **out)
{
    PointerImage *pointer = nullptr;
    ErrorCode error = FindPointerImage(id, &pointer, 0);
    *out = pointer;
    return error;
}

// kind is answered as the plain stored number under ATTRTYPE, the same selector that gives an
// asynchronous draw its ADF_ value.
int AnswerPointer(VmState *state, void *object, int attribute, int)
{
    auto *pointer = static_cast<PointerImage *>(object);
    switch (attribute) {
    case ATTRWIDTH:
        return PushInt(state, pointer->width);
    case ATTRHEIGHT:
        return PushInt(state, pointer->height);
    case ATTRTYPE:
        return PushInt(state, pointer->kind);
    default:
        return ERR_UNKNOWNATTR;
    }
}

ErrorCode FindAsyncDrawObject(ObjectId id, void **out)
{
    AsyncDraw *record = nullptr;
    ErrorCode error = FindAsyncDraw(id, &record);
    *out = record;
    return error;
}

int AnswerAsyncDraw(VmState *state, void *object, int attribute, int)
{
    auto *record = static_cast<AsyncDraw *>(object);
    switch (attribute) {
    case ATTRTYPE:
        return PushInt(state, record->kind);
    case ATTRNUMFRAMES:
    case ATTRCURFRAME: {
        // Tested here because Ask would answer 0 without a query function; -1 keeps "cannot tell"
        // apart from a draw at frame 0 or with no frames.
        if (!record->query) return PushInt(state, -1);
        int message = attribute == ATTRNUMFRAMES ? ADQ_FRAMECOUNT : ADQ_CURRENTFRAME;
        return PushInt(state, static_cast<double>(record->query(message, nullptr, record->userData)));
    }
    default:
        return ERR_UNKNOWNATTR;
    }
}

// ---- Intervals, timeouts and custom event handlers ------------------------------------

ErrorCode FindIntervalObject(ObjectId id, void **out)
{
    IntervalObject *interval = nullptr;
    ErrorCode error = FindInterval(id, &interval);
    *out = interval;
    return error;
}

ErrorCode FindTimeoutObject(ObjectId id, void **out)
{
    TimeoutObject *timeout = nullptr;
    ErrorCode error = FindTimeout(id, &timeout);
    *out = timeout;
    return error;
}

// Serves intervals and timeouts alike. A timeout found by FindTimeoutObject is also read through
// IntervalObject, so function, userData and period must stay at the same places in both types.
int AnswerTimer(VmState *state, void *object, int attribute, int)
{
    auto *timer = static_cast<IntervalObject *>(object);
    switch (attribute) {
    case ATTRFUNCTION:
        return PushReference(state, timer->function);
    case ATTRUSERDATA:
        return PushReference(state, timer->userData);
    case ATTRDURATION:
        return PushInt(state, timer->period);
    default:
        return ERR_UNKNOWNATTR;
    }
}

ErrorCode FindEventHandler(ObjectId id, void **out)
{
    // For this kind the handle carries the handler's name, put there by GetAttributeCommand, and
    // not an object's address. The lookup yields a pointer without a code, so a name that is not
    // found is turned into ERR_WRONGUSAGE below.
    DisplayHandler *handler = FindCustomEventHandler(static_cast<const char *>(id.handle));
    *out = handler;
    return handler ? 0 : ERR_WRONGUSAGE;
}

int AnswerEventHandler(VmState *state, void *object, int attribute, int)
{
    auto *handler = static_cast<DisplayHandler *>(object);
    switch (attribute) {
    case ATTRFUNCTION:
        // The handler's function is held as a registry reference and pushed as the function
        // itself, or as 0 when the reference is negative.
        return PushReference(state, handler->handler);
    case ATTRUSERDATA:
        return PushReference(state, handler->userData);
    default:
        return ERR_UNKNOWNATTR;
    }
}

// ---- Memory blocks and network objects ------------------------------------------------

ErrorCode FindMemoryObject(ObjectId id, void **out)
{
    MemoryBlock *block = nullptr;
    ErrorCode error = FindMemoryBlock(id, &block);
    *out = block;
    return error;
}

int AnswerMemory(VmState *state, void *object, int attribute, int)
{
    if (attribute != ATTRSIZE) return ERR_UNKNOWNATTR;
    // The size goes out as a double, which holds whole numbers exactly up to 2^53.
    return PushInt(state, static_cast<MemoryBlock *>(object)->size);
}

ErrorCode FindClientObject(ObjectId id, void **out)
{
    ClientObject *client = nullptr;
    ErrorCode error = FindConnection(id, &client);
    *out = client;
    return error;
}

int AnswerClient(VmState *state, void *object, int attribute, int)
{
    if (attribute != ATTRADAPTER) return ERR_UNKNOWNATTR;
    auto *client = static_cast<ClientObject *>(object);
    // A client object can exist without a connection; it then reports "inbuilt", as does a
    // connection whose adapter has no name.
    return PushAdapterName(state, client->connection ? client->connection->adapter.name : nullptr);
}

// ---- Files and directories ------------------------------------------------------------

ErrorCode FindFileObject(ObjectId id, void **out)
{
    FileHandle *handle = nullptr;
    ErrorCode error = FindFileHandle(id, &handle);
    *out = handle;
    return error;
}

ErrorCode FindDirectoryObject(ObjectId id, void **out)
{
    DirectoryHandle *handle = nullptr;
    ErrorCode error = FindDirectoryHandle(id, &handle);
    *out = handle;
    return error;
}

int AnswerFile(VmState *state, void *object, int attribute, int)
{
    auto *handle = static_cast<FileHandle *>(object);
    switch (attribute) {
    case ATTRMODE:
        return PushInt(state, handle->mode);
    case ATTRADAPTER:
        // Either link may be missing, the open file or its adapter, and both cases end in the name
        // "inbuilt".
        return PushAdapterName(
            state, handle->file && handle->file->adapter ? handle->file->adapter->moduleName : nullptr);
    default:
        return ERR_UNKNOWNATTR;
    }
}

int AnswerDirectory(VmState *state, void *object, int attribute, int)
{
    if (attribute != ATTRADAPTER) return ERR_UNKNOWNATTR;
    auto *handle = static_cast<DirectoryHandle *>(object);
    // The directory's adapter is reached through its scan, so a handle without a scan answers
    // "inbuilt" as well.
    return PushAdapterName(
        state, handle->scan && handle->scan->dirAdapter ? handle->scan->dirAdapter->moduleName : nullptr);
}

// Kinds that answer ATTRCOUNT only.
int AnswerNothing(VmState *, void *, int, int)
{
    // RegisterAttributeKind refuses a kind with a null answer, so the count-only rows need a
    // function here. Their null find makes GetAttributeCommand return before it would be called.
    return ERR_UNKNOWNATTR;
}

bool StandardKindsRegistered = false;

// Runs on the first GetAttribute call and fills only free codes. Registration order therefore
// matters: a kind registered earlier stays, one registered later replaces the standard entry, and
// a standard kind that is unregistered afterwards does not come back, since the flag stops a
// second pass.
void RegisterStandardKinds()
{
    if (StandardKindsRegistered) return;
    StandardKindsRegistered = true;
    // Each row gives the type code, the finder, the answer function and whether ATTRCOUNT is
    // allowed. Finder and answer must agree on the type behind the void pointer, as nothing checks
    // it. Rows ending in 0 (intervals, timeouts, event handlers) refuse ATTRCOUNT.
    const struct {
        int32_t type;
        AttributeKind kind;
    } kinds[] = {
        {OBJ_DISPLAY, {FindObjectForAttribute<DisplayObjects>, AnswerDisplay, 1}},
        {OBJ_CLIPREGION, {FindClipRegionObject, AnswerClipRegion, 1}},
        {OBJ_POINTER, {FindPointerObject, AnswerPointer, 1}},
        {OBJ_ASYNCDRAW, {FindAsyncDrawObject, AnswerAsyncDraw, 1}},
        {OBJTYPE_INTERVAL, {FindIntervalObject, AnswerTimer, 0}},
        {OBJTYPE_TIMEOUT, {FindTimeoutObject, AnswerTimer, 0}},
        {ATTRKIND_EVENTHANDLER, {FindEventHandler, AnswerEventHandler, 0}},
        {OBJ_MEMORY, {FindMemoryObject, AnswerMemory, 1}},
        {OBJ_CLIENT, {FindClientObject, AnswerClient, 1}},
        {OBJ_SERVER, {nullptr, AnswerNothing, 1}},
        {OBJ_UDPOBJECT, {nullptr, AnswerNothing, 1}},
        {OBJ_TIMER, {nullptr, AnswerNothing, 1}},
        {OBJ_SERIAL, {nullptr, AnswerNothing, 1}},
        {OBJ_FILE, {FindFileObject, AnswerFile, 1}},
        {OBJ_DIRECTORY, {FindDirectoryObject, AnswerDirectory, 1}},
    };
    // A subsystem that registered its own kind first keeps it.
    for (const auto &entry : kinds)
        if (!FindAttributeKind(entry.type)) RegisterAttributeKind(entry.type, entry.kind);
}

} // namespace

// The script passes type, id, attribute and an optional parameter. The type picks the kind, the
// kind's finder turns the id into an object, and its answer function pushes the results. Counting,
// layers, event handlers and run-time types each leave this path at their own point.
int GetAttributeCommand(VmState *state)
{
    CheckArgs(state, 3, 4, 0, 0);
    // Must come before FindAttributeKind, or the first call of a run would find the standard kinds
    // missing.
    RegisterStandardKinds();
    int type = VmCheckInt(state, 1);
    int attribute = VmCheckInt(state, 3);
    // This is the stack index of the argument and not its value; 0 is free to mean "absent"
    // because Lua indices start at 1.
    int parameter = lua_gettop(state) >= 4 ? 4 : 0;
    // Layer ids are numbers or names on a picture that must have layers switched on.
    if (type == ATTRKIND_LAYER && attribute != ATTRCOUNT && (!CurrentDisplay || !CurrentDisplay->layersOn))
        return ERR_NOLAYERS;
    // Null both for a code nobody registered and for one outside the table, such as a negative
    // code or a run-time type.
    const AttributeKind *kind = FindAttributeKind(type);
    if (!kind) {
        // Counting comes before any id is read, so the second argument may be anything when
        // ATTRCOUNT is asked.
        if (attribute == ATTRCOUNT) return PushInt(state, CountObjectsOfType(type));
        // A built-in type without attribute kinds answers only the count.
        if (type < kFirstRuntimeObjectType) return ERR_WRONGUSAGE;
        // Only run-time codes get here: type 61 goes on to its handler, while an unregistered type
        // 30 has already failed with ERR_WRONGUSAGE.
        ObjectId id = GetObjectIdArg(state, 2);
        return CallObjectTypeHandler(state, type, attribute, &id);
    }
    if (attribute == ATTRCOUNT) {
        // A kind can be registered and still not be countable; its counted field decides, without
        // a lookup.
        if (!kind->counted) return ERR_UNKNOWNATTR;
        return PushInt(state, CountObjectsOfType(type));
    }
    if (type == ATTRKIND_LAYER) {
        // A layer number or name of the picture drawing goes into, the display's own while a
        // brush, mask or alpha channel is the output.
        DisplayObject *display = CurrentDisplay;
        // CurrentDisplay cannot be null here: ATTRCOUNT returned just above, and for every other
        // layer attribute the test before the lookup refused a missing display.
        BGPicRecord *bgpic = IsPlaneOutput(display->outputType) ? display->bgpic : CurrentBGPic();
        vxLayer *layer = nullptr;
        // The layer is resolved straight from the stack argument, within the picture chosen above,
        // so the find function of the layer kind is not called on this path.
        if (ErrorCode error = GetLayerArgOfBGPic(state, 2, bgpic, &layer)) return error;
        return kind->answer(state, layer, attribute, parameter);
    }
    // Cleared first, since an event handler fills only the handle. The name belongs to Lua and
    // stays valid while the argument is on the stack, which covers the lookup below; the
    // const_cast only fits it into the handle, and FindEventHandler reads it as const again.
    ObjectId id{};
    if (type == ATTRKIND_EVENTHANDLER)
        id.handle = const_cast<char *>(luaL_checklstring(state, 2, nullptr));
    else
        id = GetObjectIdArg(state, 2);
    void *object = nullptr;
    if (kind->find) {
        if (ErrorCode error = kind->find(id, &object)) return error;
    } else {
        // Count-only kinds: no other attribute exists, whatever the id.
        return ERR_UNKNOWNATTR;
    }
    // The answer's return value is passed on as it is, either the number of values pushed or an
    // error code.
    return kind->answer(state, object, attribute, parameter);
}
