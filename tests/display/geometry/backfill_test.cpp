// The full-screen backfill picture: which brush and picture commands run for each style,
// with which sizes, and that a failing command frees what was made.
#include "display/attributes/attributes_fixture.h"

#include "common/error_codes.h"
#include "display/geometry/display_geometry.h"
#include "gfx/bitmap/bitmap.h"
#include "kernel/process/console.h"
#include "objects/bgpic/bgpic.h"
#include "objects/brush/brush.h"
#include "platform/display_modes.h"
#include "vm/auxlib.h"

namespace
{

// The picture and brush commands the backfill calls, faked: each records its arguments and
// gives a new handle, unless told to fail.
struct FakeCommands {
    static inline std::vector<std::string> calls;
    // Record returns ERR_BITMAP for the command whose recorded name equals this. It is static, so
    // it outlives a test and SetUp has to clear it.
    static inline std::string failing;
    // Only the addresses of these elements matter: they serve as distinct non-null handles. They
    // repeat after 16 makes because the index is taken modulo 16.
    static inline char handles[16];
    static inline int next = 0;

    // Writes the call as one line of text, the name and then each argument, so a test can compare
    // whole sequences. Userdata becomes the word "handle" because addresses differ between runs; a
    // scale to 640 x 480 with smoothing reads "ScaleBrush handle 640 480 1".
    static int Record(VmState *state, const char *name, bool makes)
    {
        std::string call = name;
        for (int i = 1; i <= lua_gettop(state); i++) {
            if (lua_type(state, i) == VM_TNIL)
                call += " nil";
            else if (lua_type(state, i) == VM_TNUMBER)
                call += " " + std::to_string(static_cast<long long>(lua_tonumber(state, i)));
            else if (lua_type(state, i) == VM_TSTRING)
                call += std::string(" ") + VmToString(state, i);
            else
                call += " handle";
        }
        // Logged before the failure check, so a command told to fail still appears in the
        // sequence.
        calls.push_back(call);
        // An error code goes back in place of a result count, and Run is expected to yield the
        // same code.
        if (failing == name) return ERR_BITMAP;
        if (!makes) return 0;
        lua_pushlightuserdata(state, &handles[next++ % 16]);
        return 1;
    }
    // Stays -1 until LoadBrush runs, so a load that never happened cannot pass for a quiet one.
    static inline int quietDuringLoad = -1;
    // The brush loaded and the plain picture are real records: the picture is drawn into.
    static inline std::vector<ObjectId> brushes, pictures;
    // Passes makes as false so that Record only logs and pushes no fake handle; a nonzero result
    // is then purely the error code. The record made afterwards holds an 8 x 8 bitmap, whatever
    // size the caller asked for.
    static int MakeReal(VmState *s, const char *name, bool brush)
    {
        if (ErrorCode code = Record(s, name, false)) return code;
        BitMap *bitmap = NewBitMap(8, 8, 0, nullptr);
        ObjectId id{0, &handles[0]};
        if (brush) {
            BrushRecord *record = nullptr;
            if (NewBrushRecord(&id, 0, 8, 8, 8, 0, nullptr, bitmap, -1, nullptr, nullptr, nullptr, &record))
                return ERR_MEM;
            // Remembered for TearDown, because the FreeBrush fake only logs and releases nothing.
            brushes.push_back(id);
        } else {
            BGPicRecord *record = nullptr;
            if (NewBGPicRecord(id, IMAGETYPE_RASTER, 8, 8, 8, nullptr, bitmap, nullptr, -1, nullptr, nullptr,
                               nullptr, &record))
                return ERR_MEM;
            // The id is rebuilt from the record's own handle, which is the one returned to the
            // caller and later used by TearDown.
            id = ObjectId{0, record->header.handle};
            pictures.push_back(id);
        }
        lua_pushlightuserdata(s, id.handle);
        return 1;
    }
    static int LoadBrush(VmState *s)
    {
        // Sampled during the call, since the backfill has put the flag back by the time Run
        // returns.
        quietDuringLoad = KernelConsoleFlags.quiet;
        return MakeReal(s, "LoadBrush", true);
    }
    static int CopyBrush(VmState *s) { return Record(s, "CopyBrush", true); }
    static int ScaleBrush(VmState *s) { return Record(s, "ScaleBrush", false); }
    static int CreateBGPic(VmState *s) { return MakeReal(s, "CreateBGPic", false); }
    static int CreateGradientBGPic(VmState *s) { return Record(s, "CreateGradientBGPic", true); }
    static int CreateTexturedBGPic(VmState *s) { return Record(s, "CreateTexturedBGPic", true); }
    static int FreeBrush(VmState *s) { return Record(s, "FreeBrush", false); }
    static int FreeBGPic(VmState *s) { return Record(s, "FreeBGPic", false); }
};

// Replaces the picture and brush commands in the VM's global table with FakeCommands, so that
// CreateDesktopBackfill runs for real while its commands are only logged. A test fills a
// BackfillRecord, calls Run and compares FakeCommands::calls with the expected sequence.
class DesktopBackfillTest : public dtest::DisplayTest
{
  protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        const struct {
            const char *name;
            int (*function)(VmState *);
        } commands[] = {
            {"loadbrush", FakeCommands::LoadBrush},
            {"copybrush", FakeCommands::CopyBrush},
            {"scalebrush", FakeCommands::ScaleBrush},
            {"createbgpic", FakeCommands::CreateBGPic},
            {"creategradientbgpic", FakeCommands::CreateGradientBGPic},
            {"createtexturedbgpic", FakeCommands::CreateTexturedBGPic},
            {"freebrush", FakeCommands::FreeBrush},
            {"freebgpic", FakeCommands::FreeBGPic},
        };
        // Each assignment overwrites the global of that name in this test's VM state; lua_settable
        // pops both key and value, so the stack ends level.
        for (const auto &command : commands) {
            lua_pushstring(state, command.name);
            VmPushCClosure(state, command.function, 0);
            lua_settable(state, VM_GLOBALSINDEX);
        }
        FakeCommands::calls.clear();
        FakeCommands::failing.clear();
        // The brush load must restore the console's own setting, whatever an earlier test left.
        savedQuiet = KernelConsoleFlags.quiet;
        // Starting from 0 means that a 1 seen inside LoadBrush must have been set by the backfill.
        KernelConsoleFlags.quiet = 0;
        display = MakeDisplay(1, 640, 480);
        main = MainMonitor();
        // Expected picture sizes come from the monitor, not from the 640 x 480 display.
        size = std::to_string(main.width) + " " + std::to_string(main.height);
    }

    // Runs the backfill inside a protected call, as the opening of a display does.
    ErrorCode Run(BackfillRecord &record, int *bar)
    {
        // The lambda below must convert to a plain C function pointer and so cannot capture; the
        // arguments reach it through these statics instead.
        static BackfillRecord *current = nullptr;
        static DisplayObject *target = nullptr;
        static int *outBar = nullptr;
        current = &record;
        target = display;
        outBar = bar;
        // The stack has to hold just Invoke and the closure, which lua_pcall then takes as the
        // function and its single argument.
        lua_settop(state, 0);
        VmPushCClosure(state, Invoke, 0);
        VmPushCClosure(
            state, [](VmState *s) -> int { return CreateDesktopBackfill(s, target, current, outBar); }, 0);
        return lua_pcall(state, 1, 0, 0);
    }

    // A record with nothing chosen but the style: -1 marks a colour as not set, and -100000 is the
    // centring position constant. Tests override just the fields they are about.
    static BackfillRecord Record(int type)
    {
        BackfillRecord record{};
        record.type = type;
        record.color = -1;
        record.endColor = -1;
        record.x = record.y = -100000;
        record.transparentColor = -1;
        return record;
    }

    void TearDown() override
    {
        // The real records are released here, before the base class takes down the display
        // environment whose state these calls use.
        for (const ObjectId &id : FakeCommands::brushes)
            FreeBrushIfUnused(state, id, 0);
        for (const ObjectId &id : FakeCommands::pictures)
            FreeBGPicIfUnused(state, id, 0);
        FakeCommands::brushes.clear();
        FakeCommands::pictures.clear();
        KernelConsoleFlags.quiet = savedQuiet;
        DisplayTest::TearDown();
    }

    int savedQuiet = 0;
    DisplayObject *display = nullptr;
    OsMonitorNode main{};
    std::string size;
};

TEST_F(DesktopBackfillTest, EachStyleMakesItsPicture)
{
    // Starts at -1 so that the 0 expected below has to be written by the backfill.
    int bar = -1;
    BackfillRecord colour = Record(1);
    colour.color = 0x102030;
    colour.hideTitleBar = 1;
    ASSERT_EQ(Run(colour, &bar), 0);
    EXPECT_EQ(bar, 0);
    // The title bar is hidden, so the picture takes the full monitor height. The colour is logged
    // in decimal: 0x102030 is 1056816.
    EXPECT_EQ(FakeCommands::calls,
              std::vector<std::string>{"CreateBGPic nil " + size + " " + std::to_string(0x102030)});
    EXPECT_NE(display->backfillBGPicId.handle, nullptr);

    FakeCommands::calls.clear();
    BackfillRecord gradient = Record(2);
    gradient.color = 0xff0000;
    gradient.endColor = 0x0000ff;
    ASSERT_EQ(Run(gradient, &bar), 0);
    // hideTitleBar is left at 0 here, so the height is the monitor's less the bar height that Run
    // has just stored.
    EXPECT_EQ(FakeCommands::calls,
              std::vector<std::string>{"CreateGradientBGPic nil 2 " + std::to_string(0xff0000) + " " +
                                       std::to_string(0x0000ff) + " " + std::to_string(main.width) + " " +
                                       std::to_string(main.height - bar)});

    FakeCommands::calls.clear();
    BackfillRecord texture = Record(3);
    texture.brush = 7;
    texture.hideTitleBar = 1;
    ASSERT_EQ(Run(texture, &bar), 0);
    // The texture is made from a copy of brush 7, and the display keeps that copy's id.
    EXPECT_EQ(FakeCommands::calls,
              (std::vector<std::string>{"CopyBrush 7 nil", "CreateTexturedBGPic nil handle " + size}));
    EXPECT_NE(display->backfillBrushId.handle, nullptr);

    // A picture from a file, scaled to the monitor, over colour 0 (the colour was not set).
    FakeCommands::calls.clear();
    BackfillRecord picture = Record(4);
    // No such file is needed, because the LoadBrush fake makes its own bitmap.
    std::strcpy(picture.brushFile, "back.png");
    picture.transparentColor = 0xff00ff;
    picture.scalePicture = 1;
    picture.smoothScale = 1;
    picture.hideTitleBar = 1;
    ASSERT_EQ(Run(picture, &bar), 0);
    EXPECT_EQ(
        FakeCommands::calls,
        (std::vector<std::string>{"LoadBrush nil back.png " + std::to_string(0xff00ff),
                                  "ScaleBrush handle " + size + " 1", "CreateBGPic nil " + size + " 0"}));
    EXPECT_EQ(FakeCommands::quietDuringLoad, 1) << "the brush file loads quietly";
    EXPECT_EQ(KernelConsoleFlags.quiet, 0);
}

TEST_F(DesktopBackfillTest, AFailingCommandFreesWhatWasMade)
{
    int bar = 0;
    BackfillRecord texture = Record(3);
    texture.brush = 3;
    texture.hideTitleBar = 1;
    FakeCommands::failing = "CreateTexturedBGPic";
    EXPECT_EQ(Run(texture, &bar), ERR_BITMAP);
    // The one FreeBrush call names a handle, not number 3: the copy is released and the user's
    // brush is left alone. No picture was made, so no FreeBGPic follows.
    EXPECT_EQ(FakeCommands::calls,
              (std::vector<std::string>{"CopyBrush 3 nil", "CreateTexturedBGPic nil handle " + size,
                                        "FreeBrush handle"}));
    EXPECT_EQ(display->backfillBrushId.handle, nullptr);
    EXPECT_EQ(display->backfillBGPicId.handle, nullptr);

    // The texture command is still set to fail, yet the monitor error is what comes back, so the
    // monitor is looked up before that command is reached.
    display->monitor = 5;
    EXPECT_EQ(Run(texture, &bar), ERR_GETMONITORINFO);
}

} // namespace
