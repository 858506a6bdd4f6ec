// GetAttribute: the per-kind registry, the kinds built so far (hand-made records in their
// lists), the count that needs no lookup, named run-time types and the error paths.
#include "support/math_fixture.h"

#include "common/error_codes.h"
#include "display/display_object.h"
#include "display/displays/display_list.h"
#include "display/event/events.h"
#include "gfx/graphics/attributes.h"
#include "gfx/graphics/graphics_commands.h"
#include "io/dos/dos_commands.h"
#include "io/network/connection.h"
#include "io/network/network_commands.h"
#include "kernel/process/player_records.h"
#include "kernel/registry/objects.h"
#include "kernel/vfs/vfs.h"
#include "libs/memblock/memblock.h"
#include "objects/bgpic/bgpic.h"

#include <cstring>
#include <deque>
#include <vector>

namespace
{

using libtest::Arg;

// It lives at file level because registration takes the address of the list head; TearDown empties
// it again.
ObjectHeader *WidgetList = nullptr;

// A run-time type's handler: answers the attribute plus the id's number.
int WidgetHandler(VmState *state, int attribute, ObjectId *id)
{
    // Both inputs can be read back from the result: attribute 5 of object 2 gives 5002.
    lua_pushnumber(state, attribute * 1000 + id->id);
    return 1;
}

class AttributeTest : public libtest::CommandTest
{
  protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        lua_pushstring(state, "getattribute");
        VmPushCClosure(state, GetAttributeCommand, 0);
        lua_settable(state, VM_GLOBALSINDEX);
        // The list head is typed as a display pointer, and the cast lets the registry walk it as a
        // list of object headers.
        ASSERT_EQ(RegisterObjectList(reinterpret_cast<ObjectHeader **>(&FirstDisplay)), 0);
        ASSERT_EQ(RegisterObjectList(&Events.intervals), 0);
        ASSERT_EQ(RegisterObjectList(&Events.timeouts), 0);
        ASSERT_EQ(RegisterObjectList(&MemoryBlockList), 0);
        ASSERT_EQ(RegisterObjectList(&ConnectionList), 0);
        ASSERT_EQ(RegisterObjectList(&FileHandleList), 0);
        ASSERT_EQ(RegisterObjectList(&DirectoryHandleList), 0);
    }
    void TearDown() override
    {
        // Each display leaves the global list before it is deleted. Its background picture was
        // allocated separately and is released first.
        for (DisplayObject *display : displays_) {
            UnlinkDisplay(display);
            delete display->bgpic;
            delete display;
        }
        // The lists point at records owned by the test or the fixture, so the heads are cleared
        // before those records disappear.
        Events.intervals = Events.timeouts = nullptr;
        MemoryBlockList = nullptr;
        ConnectionList = nullptr;
        FileHandleList = DirectoryHandleList = nullptr;
        WidgetList = nullptr;
        FreeObjectTypes();
        CommandTest::TearDown();
    }

    DisplayObject *MakeDisplay(int id)
    {
        // Value initialisation leaves the fields not set below at 0, so scaling and double
        // buffering start switched off.
        auto *display = new DisplayObject{};
        display->header.type = OBJ_DISPLAY;
        display->header.id = id;
        display->width = 320;
        display->height = 200;
        display->x = 11;
        display->y = 22;
        display->state = DISPSTATE_OPEN;
        display->leftMargin = 4;
        display->rightMargin = 300;
        // Counted from 0 here but from 1 in scripts, so ATTRMONITOR answers 2.
        display->monitor = 1;
        display->leftBorder = 3;
        display->topBorder = 20;
        // The totals of both sides are stored, and the far side is what remains: 8 - 3 gives 5 on
        // the right, 26 - 20 gives 6 at the bottom.
        display->horizontalBorders = 8;
        display->verticalBorders = 26;
        display->flags = DISPFLAG_SIZEABLE | DISPFLAG_NOHIDE;
        display->modeOptions.displayMode = DISPMODE_WINDOWED;
        // The two densities differ so that swapped axes would be noticed.
        display->dpiX = 96;
        display->dpiY = 72;
        std::strcpy(display->title, "Main window");
        display->bgpic = new BGPicRecord{};
        display->bgpic->header.id = 7;
        LinkDisplay(display);
        // From here TearDown finds the display and releases it, so tests must not delete it
        // themselves.
        displays_.push_back(display);
        return display;
    }

    // Links a hand-made timer record at the head of the list.
    IntervalObject *MakeTimer(ObjectHeader **list, int type, int id, int period, int function, int user)
    {
        // A deque does not move its elements when it grows at the end, so earlier timers stay
        // valid in the list.
        timers_.push_back(IntervalObject{});
        IntervalObject *timer = &timers_.back();
        // The last header field links to the old head, so the newest timer is found first.
        timer->header = ObjectHeader{type, id, nullptr, nullptr, *list};
        // Function and user data are registry references, with -1 for none.
        timer->function = function;
        timer->period = period;
        timer->userData = user;
        *list = &timer->header;
        return timer;
    }

    // A string stands in for a script function or user data: GetAttribute only fetches the
    // referenced value, and text is easy to compare.
    int Ref(const char *text)
    {
        lua_pushstring(state, text);
        return VmRef(state, VM_REGISTRYINDEX);
    }

    std::vector<DisplayObject *> displays_;
    std::deque<IntervalObject> timers_; // records keep their addresses
};

TEST_F(AttributeTest, DisplayAnswers)
{
    MakeDisplay(1);
    DisplayObject *scaled = MakeDisplay(2);
    // Only the second display is scaled and double buffered, so the pairs of rows show both
    // answers of the same attribute.
    scaled->doubleBuffered = 1;
    scaled->scaledWidth = 640;
    scaled->scaledHeight = 400;
    // Display 1 has no scaled size and answers its own width of 320 for ATTRSCALEWIDTH, while
    // display 2 answers 640.
    const struct {
        int id, attribute;
        double number;
    } cases[] = {
        {1, ATTRWIDTH, 320},       {1, ATTRHEIGHT, 200},
        {1, ATTRXPOS, 11},         {1, ATTRYPOS, 22},
        {1, ATTRSTATE, 1},         {1, ATTRMARGINLEFT, 4},
        {1, ATTRMARGINRIGHT, 300}, {1, ATTRDOUBLEBUFFER, 0},
        {2, ATTRDOUBLEBUFFER, 1},  {1, ATTRMONITOR, 2},
        {1, ATTRBGPIC, 7},         {1, ATTRCOUNT, 2},
        {1, ATTRBORDERLEFT, 3},    {1, ATTRBORDERTOP, 20},
        {1, ATTRBORDERRIGHT, 5},   {1, ATTRBORDERBOTTOM, 6},
        {1, ATTRSIZEABLE, 1},      {1, ATTRNOHIDE, 1},
        {1, ATTRBORDERLESS, 0},    {1, ATTRFIXED, 0},
        {1, ATTRNOMODESWITCH, 0},  {1, ATTRMODE, DISPMODE_WINDOWED},
        {1, ATTRXDPI, 96},         {1, ATTRYDPI, 72},
        {1, ATTRSCALEWIDTH, 320},  {2, ATTRSCALEWIDTH, 640},
        {2, ATTRSCALEHEIGHT, 400}, {99, ATTRCOUNT, 2}, // the count needs no object
    };
    for (const auto &c : cases) {
        ASSERT_EQ(Call("GetAttribute", {OBJ_DISPLAY, c.id, c.attribute}), 0) << c.attribute;
        // Exactly one value may come back for each of these attributes.
        ASSERT_EQ(Top(), 1);
        EXPECT_EQ(Number(1), c.number) << c.attribute;
    }
    ASSERT_EQ(Call("GetAttribute", {OBJ_DISPLAY, 1, ATTRTITLE}), 0);
    EXPECT_EQ(String(1), "Main window");
}

TEST_F(AttributeTest, IntervalsAndTimeouts)
{
    // One function reference serves both timers and the custom event, which only read it.
    int function = Ref("fn"), user = Ref("data");
    MakeTimer(&Events.intervals, OBJTYPE_INTERVAL, 3, 250, function, user);
    MakeTimer(&Events.timeouts, OBJTYPE_TIMEOUT, 4, 1500, function, -1);
    MakeTimer(&Events.intervals, OBJTYPE_INTERVAL, 5, 20, -1, -1); // the internal poll interval
    const struct {
        int type, id, attribute;
        const char *text; // null: number expected
        double number;
    } cases[] = {
        {OBJTYPE_INTERVAL, 3, ATTRFUNCTION, "fn", 0},      {OBJTYPE_INTERVAL, 3, ATTRUSERDATA, "data", 0},
        {OBJTYPE_INTERVAL, 3, ATTRDURATION, nullptr, 250}, {OBJTYPE_TIMEOUT, 4, ATTRDURATION, nullptr, 1500},
        {OBJTYPE_TIMEOUT, 4, ATTRUSERDATA, nullptr, 0},  // no user data reads 0
        {OBJTYPE_INTERVAL, 5, ATTRFUNCTION, nullptr, 0}, // no script function: nothing to fetch
    };
    for (const auto &c : cases) {
        ASSERT_EQ(Call("GetAttribute", {c.type, c.id, c.attribute}), 0) << c.attribute;
        if (c.text) {
            EXPECT_EQ(String(1), c.text);
        } else {
            // Lua also reads nil as 0, so the type is checked to make sure that a real number was
            // returned.
            EXPECT_EQ(Type(1), VM_TNUMBER) << c.attribute;
            EXPECT_EQ(Number(1), c.number);
        }
    }

    // A custom event's handler is named by the event, in any case.
    char name[] = "OnUsbStick";
    CustomEventType custom{};
    custom.name = name;
    // The slot holds the same references as the timers, so the handler must answer "fn" and
    // "data".
    custom.slot = DisplayHandler{function, user};
    Events.customEvents = &custom;
    // For this kind the second argument is the event's name instead of an id.
    ASSERT_EQ(Call("GetAttribute", {ATTRKIND_EVENTHANDLER, "onusbstick", ATTRFUNCTION}), 0);
    EXPECT_EQ(String(1), "fn");
    ASSERT_EQ(Call("GetAttribute", {ATTRKIND_EVENTHANDLER, "OnUsbStick", ATTRUSERDATA}), 0);
    EXPECT_EQ(String(1), "data");
    // A handler has a function and user data but no duration.
    EXPECT_EQ(Call("GetAttribute", {ATTRKIND_EVENTHANDLER, "OnUsbStick", ATTRDURATION}), ERR_UNKNOWNATTR);
    // TearDown does not clear this list, and its one record is a local of this test.
    Events.customEvents = nullptr;
}

TEST_F(AttributeTest, MemoryAndNetworkObjects)
{
    MemoryBlock block{};
    block.header = ObjectHeader{OBJ_MEMORY, 5, nullptr, nullptr, nullptr};
    block.size = 4096;
    MemoryBlockList = &block.header;
    // The second connection has no adapter name, which is reported as "inbuilt".
    ConnectionRecord plugin{}, builtin{};
    plugin.adapter.name = "tlsadapter";
    ClientObject viaPlugin{}, viaSockets{};
    // The first client links to the second, and both are found from the one list head.
    viaPlugin.header = ObjectHeader{OBJ_CLIENT, 1, nullptr, nullptr, &viaSockets.header};
    viaPlugin.connection = &plugin;
    viaSockets.header = ObjectHeader{OBJ_CLIENT, 2, nullptr, nullptr, nullptr};
    viaSockets.connection = &builtin;
    ConnectionList = &viaPlugin.header;

    ASSERT_EQ(Call("GetAttribute", {OBJ_MEMORY, 5, ATTRSIZE}), 0);
    EXPECT_EQ(Number(1), 4096);
    ASSERT_EQ(Call("GetAttribute", {OBJ_CLIENT, 1, ATTRADAPTER}), 0);
    EXPECT_EQ(String(1), "tlsadapter");
    ASSERT_EQ(Call("GetAttribute", {OBJ_CLIENT, 2, ATTRADAPTER}), 0);
    EXPECT_EQ(String(1), "inbuilt");
    // Counting takes any id, so 0 will do.
    ASSERT_EQ(Call("GetAttribute", {OBJ_CLIENT, 0, ATTRCOUNT}), 0);
    EXPECT_EQ(Number(1), 2);
    // The list holds two clients and no server, so the count goes by type and not by the length of
    // the list.
    ASSERT_EQ(Call("GetAttribute", {OBJ_SERVER, 0, ATTRCOUNT}), 0);
    EXPECT_EQ(Number(1), 0);
}

TEST_F(AttributeTest, FilesAndDirectories)
{
    VfsAdapter zip{};
    zip.moduleName = "zipadapter";
    // A file without an adapter is served by the built-in code, so its adapter reads "inbuilt".
    VfsFile viaAdapter{}, native{};
    viaAdapter.adapter = &zip;
    FileHandle files[2]{};
    // The records are chained by hand inside the array, and the list head points at the first.
    files[0].header = ObjectHeader{OBJ_FILE, 1, nullptr, nullptr, &files[1].header};
    files[0].mode = MODE_READ;
    files[0].file = &viaAdapter;
    files[1].header = ObjectHeader{OBJ_FILE, 2, nullptr, nullptr, nullptr};
    files[1].mode = MODE_READWRITE;
    files[1].file = &native;
    FileHandleList = &files[0].header;
    VfsDir scan{};
    scan.dirAdapter = &zip;
    DirectoryHandle dirs[2]{};
    // The first directory takes its adapter name from its scan. The second has no scan and must
    // answer "inbuilt" without following the null pointer.
    dirs[0].header = ObjectHeader{OBJ_DIRECTORY, 3, nullptr, nullptr, &dirs[1].header};
    dirs[0].scan = &scan;
    dirs[1].header = ObjectHeader{OBJ_DIRECTORY, 4, nullptr, nullptr, nullptr}; // a walk of a linked tree
    DirectoryHandleList = &dirs[0].header;

    const struct {
        int type, id, attribute;
        const char *text;
        double number;
    } cases[] = {
        {OBJ_FILE, 1, ATTRMODE, nullptr, MODE_READ},   {OBJ_FILE, 2, ATTRMODE, nullptr, MODE_READWRITE},
        {OBJ_FILE, 1, ATTRADAPTER, "zipadapter", 0},   {OBJ_FILE, 2, ATTRADAPTER, "inbuilt", 0},
        {OBJ_FILE, 0, ATTRCOUNT, nullptr, 2},          {OBJ_DIRECTORY, 3, ATTRADAPTER, "zipadapter", 0},
        {OBJ_DIRECTORY, 4, ATTRADAPTER, "inbuilt", 0}, {OBJ_DIRECTORY, 0, ATTRCOUNT, nullptr, 2},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(Call("GetAttribute", {c.type, c.id, c.attribute}), 0) << c.type << " " << c.attribute;
        if (c.text)
            EXPECT_EQ(String(1), c.text);
        else
            EXPECT_EQ(Number(1), c.number);
    }
    EXPECT_EQ(Call("GetAttribute", {OBJ_FILE, 9, ATTRMODE}), ERR_FINDFILE);
    // Directory 3 exists, so this error is about the attribute, unlike the missing file above.
    EXPECT_EQ(Call("GetAttribute", {OBJ_DIRECTORY, 3, ATTRMODE}), ERR_UNKNOWNATTR);
}

TEST_F(AttributeTest, NamedRunTimeTypes)
{
    int32_t code = 0;
    // Registration chooses the type code and stores it in code, so the records below can be built
    // only afterwards.
    ASSERT_EQ(RegisterObjectType(&WidgetList, "widget", WidgetHandler, &code, 0), 0);
    ObjectHeader widgets[2] = {{code, 1, nullptr, nullptr, &widgets[1]},
                               {code, 2, nullptr, nullptr, nullptr}};
    WidgetList = &widgets[0];
    ASSERT_EQ(Call("GetAttribute", {code, 2, 5}), 0);
    EXPECT_EQ(Number(1), 5002) << "other questions go to the type's handler";
    // The count does not reach the handler, whose answer would be a multiple of 1000; the two
    // linked records are counted instead.
    ASSERT_EQ(Call("GetAttribute", {code, 0, ATTRCOUNT}), 0);
    EXPECT_EQ(Number(1), 2);

    int32_t bare = 0;
    ObjectHeader *bareList = nullptr;
    // Registration accepts a type without a handler, and only asking it for an attribute fails.
    ASSERT_EQ(RegisterObjectType(&bareList, "bare", nullptr, &bare, 0), 0);
    EXPECT_EQ(Call("GetAttribute", {bare, 1, 5}), ERR_WRONGUSAGE) << "a type without a handler";
}

// A kind that lands later registers itself and is asked before anything else.
TEST_F(AttributeTest, RegisteredKindIsConsulted)
{
    // It is static because the lambdas are passed as plain functions and so cannot capture a local
    // variable.
    static int seen = -1;
    // The first function looks the object up and the second answers for it. Only id 9 is found,
    // and its object pointer may be null since success is told by the code.
    AttributeKind kind{[](ObjectId id, void **out) -> ErrorCode {
                           *out = nullptr;
                           return id.id == 9 ? 0 : ERR_FINDARRAY;
                       },
                       [](VmState *s, void *, int attribute, int parameter) -> int {
                           seen = parameter;
                           lua_pushnumber(s, attribute);
                           return 1;
                       },
                       1};
    ASSERT_EQ(RegisterAttributeKind(OBJ_VIDEO, kind), 0);
    // The fourth argument is optional, and its value 3 is not what the handler gets: it receives
    // the position on the stack.
    ASSERT_EQ(Call("GetAttribute", {OBJ_VIDEO, 9, 13, 3}), 0);
    EXPECT_EQ(Number(1), 13);
    EXPECT_EQ(seen, 4) << "the parameter's stack index";
    // The lookup's own error reaches the caller unchanged.
    EXPECT_EQ(Call("GetAttribute", {OBJ_VIDEO, 8, 13}), ERR_FINDARRAY);
    // The kind is taken out again so that later tests do not find it.
    UnregisterAttributeKind(OBJ_VIDEO);
    // Codes from this limit on belong to types registered at run time and are refused here, as is
    // a kind without functions.
    EXPECT_EQ(RegisterAttributeKind(kFirstRuntimeObjectType, kind), ERR_WRONGUSAGE);
    EXPECT_EQ(RegisterAttributeKind(OBJ_VIDEO, AttributeKind{}), ERR_WRONGUSAGE);
}

TEST_F(AttributeTest, Errors)
{
    MakeDisplay(1);
    MakeTimer(&Events.intervals, OBJTYPE_INTERVAL, 3, 250, -1, -1);
    // The first two rows fix the number of arguments at three or four: two are too few, five too
    // many.
    const struct {
        std::vector<Arg> args;
        ErrorCode error;
    } cases[] = {
        {{OBJ_DISPLAY, 1}, ERR_MISSINGPARAMTR},
        {{OBJ_DISPLAY, 1, ATTRWIDTH, 0, 0}, ERR_TOOMANYARGS},
        {{OBJ_DISPLAY, 5, ATTRWIDTH}, ERR_FINDDISPLAY},
        {{OBJ_DISPLAY, 1, ATTRFUNCTION}, ERR_UNKNOWNATTR},
        {{OBJTYPE_INTERVAL, 8, ATTRDURATION}, ERR_FINDINTERVAL},
        {{OBJTYPE_TIMEOUT, 3, ATTRDURATION}, ERR_FINDTIMEOUT}, // an interval's id names no timeout
        {{OBJTYPE_INTERVAL, 3, ATTRWIDTH}, ERR_UNKNOWNATTR},
        {{OBJTYPE_INTERVAL, 3, ATTRCOUNT}, ERR_UNKNOWNATTR}, // not counted for this kind
        {{ATTRKIND_EVENTHANDLER, "OnNothing", ATTRFUNCTION}, ERR_WRONGUSAGE},
        {{OBJ_MEMORY, 5, ATTRSIZE}, ERR_FINDMEMBLK},
        {{OBJ_SERVER, 1, ATTRWIDTH}, ERR_UNKNOWNATTR},
        {{OBJ_BRUSH, 1, ATTRWIDTH}, ERR_WRONGUSAGE}, // brushes answer nothing yet
        {{ATTRKIND_LAYER, 1, ATTRWIDTH}, ERR_NOLAYERS},
    };
    // The layer row needs a current display; this one has no layers on and so gives ERR_NOLAYERS.
    CurrentDisplay = displays_[0];
    for (const auto &c : cases)
        EXPECT_EQ(Call("GetAttribute", c.args), c.error) << c.args.size();
    // Tests the layer query without a display, and also drops the pointer before TearDown deletes
    // the record.
    CurrentDisplay = nullptr;
    EXPECT_EQ(Call("GetAttribute", {ATTRKIND_LAYER, "sky", ATTRXPOS}), ERR_NOLAYERS) << "no display at all";
}

} // namespace
