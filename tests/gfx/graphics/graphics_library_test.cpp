// The graphics library through the VM: set-up, colours, frame pacing and geometry commands
// called directly and from assembled chunks.
#include "support/math_fixture.h"

#include "common/error_codes.h"
#include "display/display_object.h"
#include "display/displays/display_list.h"
#include "gfx/gfx.h"
#include "gfx/graphics/frame_rate.h"
#include "gfx/graphics/graphics_commands.h"
#include "gfx/graphics/graphics_library.h"
#include "gfx/transform/draw_tags.h"
#include "libs/library_registry.h"
#include "objects/bgpic/bgpic.h"
#include "vxasm/vxasm.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace
{

using libtest::Arg;
using libtest::CommandTest;

// Runs the library's commands inside a fresh VM and compares their error codes and results with
// expected values. SetUp opens the library, and most tests hand a table of cases to CheckAll,
// which calls each command and then reads the VM stack; RunAsm covers the same commands from
// bytecode. The current display, the frame limit, the frame clock and the default draw tags are
// global and outlive a single test. For that reason SetUp resets the limit, TearDown puts the
// current display back before closing the library, and the tests that replace the clock or the
// tags undo that themselves.
class GraphicsTest : public CommandTest
{
  protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        ASSERT_EQ(InitGraphicsLibrary(state), 0);
        // A limit of 0 means the default, which GetFPSLimit reports as 60; the value is global, so
        // a limit set by an earlier test would otherwise remain.
        SetFpsLimit(0);
    }
    void TearDown() override
    {
        // CurrentDisplay may point at this fixture's own display member, which dies with the
        // fixture, so it is put back before anything else is closed.
        CurrentDisplay = savedCurrent;
        FreeGraphicsLibrary(state);
        CommandTest::TearDown();
    }

    // A display showing a picture of that size with the palette, made current.
    void ShowPicture(int width, int height, uint32_t *palette)
    {
        // Clearing both records also resets display.state, so a test that needs an open display
        // must set the state after this call. The palette is only pointed to and must outlive its
        // use; null means a picture without one.
        std::memset(&picture, 0, sizeof picture);
        std::memset(&display, 0, sizeof display);
        picture.displayWidth = width;
        picture.displayHeight = height;
        picture.palette = palette;
        display.bgpic = &picture;
        display.outputType = 21;
        CurrentDisplay = &display;
    }

    // Leaves the chunk's results from stack index 1 upward, because the stack is emptied before
    // loading. The code returned is that of the load if it fails, otherwise that of the run.
    ErrorCode RunAsm(const std::string &text)
    {
        std::vector<uint8_t> chunk = vxasm::Assemble(text);
        lua_settop(state, 0);
        ErrorCode code = VmLoadBuffer(state, chunk.data(), chunk.size(), "=test");
        if (code != 0) return code;
        return lua_pcall(state, 0, VM_MULTRET, 0);
    }

    // One command call with the outcome expected from it.
    struct Case {
        const char *command;
        std::vector<Arg> args;
        ErrorCode code;
        std::vector<double> results; // checked when code is 0
    };

    // Every case is called even if an earlier one returned the wrong code, but a wrong number of
    // results ends the whole run through ASSERT_EQ, since reading further stack slots would then
    // mean nothing.
    void CheckAll(const std::vector<Case> &cases)
    {
        for (const Case &c : cases) {
            std::string args;
            for (const Arg &a : c.args)
                args += (a.kind == Arg::String ? a.text : std::to_string(a.number)) + " ";
            // The trace lasts for one pass of the loop and names the command with its arguments in
            // any failure message, as all cases share the same source lines.
            SCOPED_TRACE(std::string(c.command) + " " + args);
            ErrorCode code = Call(c.command, c.args);
            EXPECT_EQ(code, c.code);
            // Results are compared only when the call succeeded and was meant to; a mismatch of
            // codes has already been reported above.
            if (code != 0 || c.code != 0) continue;
            ASSERT_EQ(Top(), static_cast<int>(c.results.size()));
            for (size_t i = 0; i < c.results.size(); i++)
                EXPECT_EQ(Number(static_cast<int>(i) + 1), c.results[i]) << "result " << i + 1;
        }
    }

    DisplayObject *savedCurrent = CurrentDisplay;
    DisplayObject display{};
    BGPicRecord picture{};
};

TEST_F(GraphicsTest, SetUpRegistersEveryCommandAndTheConstants)
{
    int count = 0;
    // The table ends at an entry with a null name. The total is checked afterwards, so adding or
    // removing a command means changing that number too.
    for (const CommandTableEntry *entry = GraphicsCommands; entry->name; entry++, count++) {
        PushGlobal(entry->name);
        EXPECT_EQ(Type(-1), VM_TFUNCTION) << entry->name;
        lua_settop(state, 0);
    }
    EXPECT_EQ(count, 32);

    // Numbers need not differ between families of constants: SHAPE and MASK are both 28, and
    // SPRITE_VS_BRUSH and ATTRFUNCTION are both 58. Scripts see these values, so a change here
    // changes what they read.
    const struct {
        const char *name;
        double value;
    } constants[] = {
        {"CENTER", -100000},
        {"BOTTOMOUT", -20000},
        {"SHAPE", 28},
        {"MASK", 28},
        {"SPRITE_VS_BRUSH", 58},
        {"SERIAL", 60},
        {"NOCOLOR", 4294967295.0},
        {"KEEPASPRAT", 100000},
        {"DEFAULTSPEED", -4},
        {"JUSTIFIED", -110001},
        {"VIDDRV_VELTRIXON", 1},
        {"IMGFMT_UNKNOWN", 8},
        {"ATTRHOSTSCALE", 100},
        {"ATTRFUNCTION", 58},
    };
    for (const auto &c : constants) {
        const char *text = nullptr;
        double number = 0;
        ASSERT_EQ(LookupConstant(state, c.name, &text, &number), 1) << c.name;
        // A text pointer that stays null shows that the constant is a number and not a string.
        EXPECT_EQ(text, nullptr) << c.name;
        EXPECT_EQ(number, c.value) << c.name;
    }

    // Set-up also provides a fallback display, which must exist even though no test has opened
    // one.
    ASSERT_NE(FallbackDisplay, nullptr);
    EXPECT_EQ(FallbackDisplay->outputType, 3);
}

// Every selector named by the attribute tables is a constant with a number of its own in
// 0..100; the fixed ones keep their numbers and the font selectors stay one run.
TEST_F(GraphicsTest, AttributeSelectorsHaveUniqueNumbers)
{
    const char *names[] = {
        "ATTRWIDTH",
        "ATTRHEIGHT",
        "ATTRTRANSPARENTCOLOR",
        "ATTRLAYERS",
        "ATTRTYPE",
        "ATTRHASMASK",
        "ATTRHASALPHA",
        "ATTRCLIPREGION",
        "ATTRCOUNT",
        "ATTRLOADER",
        "ATTRSPRITES",
        "ATTRHARDWARE",
        "ATTRDISPLAY",
        "ATTRNUMFRAMES",
        "ATTRDURATION",
        "ATTRFRAMEDELAY",
        "ATTRFONTASCENDER",
        "ATTRFONTDESCENDER",
        "ATTRFONTNAME",
        "ATTRFONTSIZE",
        "ATTRFONTSCALABLE",
        "ATTRFONTAA",
        "ATTRTEXT",
        "ATTRMAXWIDTH",
        "ATTRMAXHEIGHT",
        "ATTRHOSTWIDTH",
        "ATTRHOSTHEIGHT",
        "ATTRBGPIC",
        "ATTRXPOS",
        "ATTRYPOS",
        "ATTRCURSORX",
        "ATTRCURSORY",
        "ATTRBORDERLEFT",
        "ATTRBORDERTOP",
        "ATTRBORDERRIGHT",
        "ATTRBORDERBOTTOM",
        "ATTRPOINTER",
        "ATTRSTATE",
        "ATTRACTIVE",
        "ATTRMODE",
        "ATTRSCALEMODE",
        "ATTRSCALEWIDTH",
        "ATTRSCALEHEIGHT",
        "ATTRBORDERLESS",
        "ATTRFIXED",
        "ATTRSIZEABLE",
        "ATTRNOHIDE",
        "ATTRNOMODESWITCH",
        "ATTRNOCLOSE",
        "ATTRTITLE",
        "ATTRMARGINLEFT",
        "ATTRMARGINRIGHT",
        "ATTROUTPUTDEVICE",
        "ATTRDOUBLEBUFFER",
        "ATTRHOSTDEPTH",
        "ATTRMASKMODE",
        "ATTRALPHAINTENSITY",
        "ATTRSIZE",
        "ATTRFUNCTION",
        "ATTRUSERDATA",
        "ATTRRAWWIDTH",
        "ATTRLAYERSON",
        "ATTRRAWHEIGHT",
        "ATTRMONITOR",
        "ATTRHOSTMONITORS",
        "ATTRORIENTATION",
        "ATTRXDPI",
        "ATTRYDPI",
        "ATTRKEYBOARD",
        "ATTRDENSITY",
        "ATTRMENU",
        "ATTRMAXIMIZED",
        "ATTRHOSTTITLEBARHEIGHT",
        "ATTRHOSTTASKBAR",
        "ATTRHOSTSCALEX",
        "ATTRHOSTSCALEY",
        "ATTRVISIBLE",
        "ATTRCURFRAME",
        "ATTRLAYERID",
        "ATTRPOSITION",
        "ATTRFORMAT",
        "ATTRCANSEEK",
        "ATTRPLAYING",
        "ATTRPAUSED",
        "ATTRGROUP",
        "ATTRRAWXPOS",
        "ATTRRAWYPOS",
        "ATTRADAPTER",
        "ATTRZPOS",
        "ATTRID",
        "ATTRONSCREEN",
        "ATTRPITCH",
        "ATTRBITRATE",
        "ATTRNUMSUBSONGS",
        "ATTRCURSUBSONG",
        "ATTRDRIVER",
        "ATTRNUMENTRIES",
        "ATTRSTANDARD",
        "ATTRHOSTSCALE",
    };
    // One slot for each number from 0 to 100, holding the index of the name that claimed it, or -1
    // while it is free. ATTRWIDTH is 0 and comes first in names, so it puts index 0 into slot 0.
    std::vector<int> owner(101, -1);
    for (int i = 0; i < static_cast<int>(std::size(names)); i++) {
        const char *text = nullptr;
        double number = -1;
        ASSERT_EQ(LookupConstant(state, names[i], &text, &number), 1) << names[i];
        // These two bounds must be ASSERTs, because the number becomes an index into owner just
        // below.
        ASSERT_GE(number, 0) << names[i];
        ASSERT_LE(number, 100) << names[i];
        int slot = static_cast<int>(number);
        EXPECT_EQ(owner[slot], -1) << names[i] << " shares its number with "
                                   << names[std::max(owner[slot], 0)];
        owner[slot] = i;
    }
    // Pinned to exact values, unlike the rest of the names, which only have to be unique and in
    // range.
    const struct {
        const char *name;
        double value;
    } fixed[] = {{"ATTRWIDTH", 0},     {"ATTRDURATION", 14}, {"ATTRFUNCTION", 58},
                 {"ATTRUSERDATA", 59}, {"ATTRADAPTER", 87},  {"ATTRHOSTSCALE", 100}};
    for (const auto &c : fixed) {
        const char *text = nullptr;
        double number = -1;
        ASSERT_EQ(LookupConstant(state, c.name, &text, &number), 1);
        EXPECT_EQ(number, c.value) << c.name;
    }
    const char *fonts[] = {"ATTRFONTASCENDER", "ATTRFONTDESCENDER", "ATTRFONTNAME",
                           "ATTRFONTSIZE",     "ATTRFONTSCALABLE",  "ATTRFONTAA"};
    // Only the distance between the font selectors is fixed: the first may have any number, and
    // each later one must be one higher than its neighbour, in the order of this array.
    double first = -1;
    for (int i = 0; i < 6; i++) {
        const char *text = nullptr;
        double number = -1;
        ASSERT_EQ(LookupConstant(state, fonts[i], &text, &number), 1);
        if (i == 0) first = number;
        EXPECT_EQ(number, first + i) << fonts[i];
    }
}

TEST_F(GraphicsTest, TheLibraryRegistryOpensTheLibrary)
{
    // The fixture's library is closed while its VM still exists. The new VM goes into the same
    // state member, so TearDown closes the library opened through the registry as well as the VM.
    FreeGraphicsLibrary(state);
    VmClose(state);
    state = VmOpen();
    ASSERT_NE(state, nullptr);
    const LibraryEntry *graphics = nullptr;
    // The entry is searched by name, so its place in the registry does not matter.
    for (const LibraryEntry &entry : kLibraryRegistry)
        if (std::strcmp(entry.name, "graphics") == 0) graphics = &entry;
    ASSERT_NE(graphics, nullptr);
    // The library's open function is entered with the globals table on top of the stack.
    lua_pushvalue(state, VM_GLOBALSINDEX);
    ASSERT_EQ(graphics->open(state), 0);
    ASSERT_EQ(Call("RGB", {1, 2, 3}), 0);
    // Red lands in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, which gives 65536 + 2 * 256
    // + 3 = 66051.
    EXPECT_EQ(Number(1), 0x010203);
}

TEST_F(GraphicsTest, ColourCommands)
{
    // The MixRGB results fit a step of difference * ratio / 256, rounded down. With a ratio of
    // 128, 255 * 128 / 256 = 127.5 gives 0x7F. "50%" becomes 127, half of 255 cut to an integer,
    // so 255 * 127 / 256 = 126.5 gives 0x7E. Even 255 stops short of the second colour: green
    // reaches 254, or 0xFE.
    CheckAll({
        {"Red", {0xFF123456u * 1.0}, 0, {0x12}},
        {"Green", {0xFF123456u * 1.0}, 0, {0x34}},
        {"Blue", {0xFF123456u * 1.0}, 0, {0x56}},
        {"Red", {}, ERR_MISSINGPARAMTR, {}},
        {"Blue", {1, 2}, ERR_TOOMANYARGS, {}},
        // Truncated, never range-checked.
        {"RGB", {1, 2, 3}, 0, {0x010203}},
        {"RGB", {1.9, 2.9, 3.9}, 0, {0x010203}},
        {"RGB", {256, 0, 0}, 0, {0x1000000}},
        {"RGB", {1, 2}, ERR_MISSINGPARAMTR, {}},
        {"ARGB", {255, 0x123456}, 0, {0xFF123456u * 1.0}},
        {"ARGB", {0x80, 0x00FFFFFF}, 0, {0x80FFFFFFu * 1.0}},
        // Mixing rounds toward minus infinity per channel and drops alpha.
        {"MixRGB", {0x000000, 0xFFFFFF, 128}, 0, {0x7F7F7F}},
        {"MixRGB", {0xFFFFFF, 0x000000, 128}, 0, {0x7F7F7F}},
        {"MixRGB", {0xFF0000, 0x00FF00, 255}, 0, {0x00FE00}},
        {"MixRGB", {0xFF102030u * 1.0, 0xFF102030u * 1.0, 200}, 0, {0x102030}},
        {"MixRGB", {0x000000, 0xFFFFFF, "50%"}, 0, {0x7E7E7E}},
        {"MixRGB", {0x000000, 0xFFFFFF, 255.5}, ERR_WRONGUSAGE, {}},
        {"MixRGB", {0x000000, 0xFFFFFF, 256}, ERR_WRONGUSAGE, {}},
        {"MixRGB", {0x000000, 0xFFFFFF, "101%"}, ERR_WRONGUSAGE, {}},
        {"MixRGB", {0x000000, 0xFFFFFF, -1}, ERR_WRONGUSAGE, {}},
        {"MixRGB", {0x000000, 0xFFFFFF, "x%"}, ERR_PERCENTFORMAT, {}},
        // No current display: no palette.
        {"GetPen", {3}, 0, {4294967295.0}},
        {"GetPen", {}, ERR_MISSINGPARAMTR, {}},
        {"GetRandomColor", {1}, ERR_TOOMANYARGS, {}},
        {"GetRealColor", {}, ERR_MISSINGPARAMTR, {}},
    });
}

TEST_F(GraphicsTest, GetPenReadsTheCurrentPicturesPaletteWithClampedPens)
{
    uint32_t palette[256];
    // An opaque grey ramp, where the grey level equals the pen number, so the result shows which
    // pen was read: 7 gives 0xFF070707, -5 is raised to pen 0 and 300 is lowered to pen 255.
    for (int i = 0; i < 256; i++)
        palette[i] = 0xFF000000u | static_cast<uint32_t>(i * 0x010101);
    ShowPicture(320, 200, palette);
    CheckAll({
        {"GetPen", {7}, 0, {0xFF070707u * 1.0}},
        {"GetPen", {-5}, 0, {0xFF000000u * 1.0}},
        {"GetPen", {300}, 0, {0xFFFFFFFFu * 1.0}},
    });
    // A current picture without a palette gives the same answer as no display at all: 4294967295,
    // the value of NOCOLOR.
    ShowPicture(320, 200, nullptr);
    CheckAll({{"GetPen", {7}, 0, {4294967295.0}}});
}

TEST_F(GraphicsTest, RandomColoursComeFromTheTable)
{
    // A fixed seed makes draws from the C library's 48-bit generator repeat from run to run.
    srand48(7);
    for (int i = 0; i < 2000; i++) {
        ASSERT_EQ(Call("GetRandomColor"), 0);
        auto colour = static_cast<uint32_t>(Number(1));
        // Every channel is a 4-bit value times 17, and no alpha is set.
        for (int shift : {0, 8, 16})
            ASSERT_EQ(((colour >> shift) & 255) % 17, 0u) << std::hex << colour;
        ASSERT_EQ(colour >> 24, 0u);
    }
}

TEST_F(GraphicsTest, AssembledChunkUsesColourAndGeometryCommands)
{
    // In these calls the second operand is the argument count plus one and the third the result
    // count plus one: "call r1 9 5" passes eight values and keeps four. The results pile up in r0
    // to r5, which is why "return r0 7" returns six.
    ASSERT_EQ(RunAsm(R"asm(
    getglobal r0 "mixrgb"
    getglobal r1 "rgb"
    loadconst r2 255
    loadconst r3 0
    loadconst r4 0
    call r1 4 2
    loadconst r2 0
    loadconst r3 "50%"
    call r0 4 2
    getglobal r1 "intersection"
    loadconst r2 0
    loadconst r3 0
    loadconst r4 100
    loadconst r5 100
    loadconst r6 50
    loadconst r7 60
    loadconst r8 100
    loadconst r9 100
    call r1 9 5
    getglobal r5 "setfpslimit"
    loadconst r6 25
    call r5 2 1
    getglobal r5 "getfpslimit"
    call r5 1 2
    return r0 7
)asm"),
              0);
    ASSERT_EQ(Top(), 6);
    // Mixing red 255 toward 0 with "50%" uses the ratio 127: -255 * 127 / 256 = -126.5 rounds down
    // to -127, and 255 - 127 = 128 = 0x80. Rounding toward zero would give 0x81.
    EXPECT_EQ(Number(1), 0x800000);
    // The overlap starts at the larger left and top edges, 50 and 60. The first box ends at 100
    // both ways, so 100 - 50 = 50 remains for the width and 100 - 60 = 40 for the height.
    EXPECT_EQ(Number(2), 50);
    EXPECT_EQ(Number(3), 60);
    EXPECT_EQ(Number(4), 50);
    EXPECT_EQ(Number(5), 40);
    EXPECT_EQ(Number(6), 25);
}

TEST_F(GraphicsTest, IntersectionOfBoxes)
{
    // Each box is x, y, width and height, and so is the result; four zeros mean no overlap. The
    // box from -20 with size 30 ends at 10, so the second box, from 0 to 5, lies wholly inside it.
    CheckAll({
        {"Intersection", {0, 0, 100, 100, 50, 60, 100, 100}, 0, {50, 60, 50, 40}},
        {"Intersection", {10, 10, 5, 5, 0, 0, 100, 100}, 0, {10, 10, 5, 5}},
        {"Intersection", {-20, -20, 30, 30, 0, 0, 5, 5}, 0, {0, 0, 5, 5}},
        // Touching edges and empty boxes do not overlap.
        {"Intersection", {0, 0, 10, 10, 10, 0, 10, 10}, 0, {0, 0, 0, 0}},
        {"Intersection", {0, 0, 10, 10, 0, 10, 10, 10}, 0, {0, 0, 0, 0}},
        {"Intersection", {0, 0, 0, 10, 0, 0, 10, 10}, 0, {0, 0, 0, 0}},
        {"Intersection", {0, 0, -5, 10, -10, 0, 20, 10}, 0, {0, 0, 0, 0}},
        // Ends beyond the int range do not wrap into an overlap.
        {"Intersection", {2147483000, 0, 2147483000, 10, -2147483000, 0, 100, 10}, 0, {0, 0, 0, 0}},
        {"Intersection", {0, 0, 10, 10, 0, 0, 10}, ERR_MISSINGPARAMTR, {}},
    });
}

TEST_F(GraphicsTest, FpsLimitAndVWaitWithoutADisplay)
{
    // With no current display VWait succeeds without pacing anything. The cases depend on their
    // order, as each GetFPSLimit reads what the SetFPSLimit before it stored; zero and negative
    // limits both bring back 60.
    CurrentDisplay = nullptr;
    CheckAll({
        {"GetFPSLimit", {}, 0, {60}},
        {"SetFPSLimit", {30}, 0, {}},
        {"GetFPSLimit", {}, 0, {30}},
        {"SetFPSLimit", {0}, 0, {}},
        {"GetFPSLimit", {}, 0, {60}},
        {"SetFPSLimit", {-7}, 0, {}},
        {"GetFPSLimit", {}, 0, {60}},
        {"SetFPSLimit", {}, ERR_MISSINGPARAMTR, {}},
        {"GetFPSLimit", {1}, ERR_TOOMANYARGS, {}},
        {"VWait", {}, 0, {}},
        {"VWait", {1}, ERR_TOOMANYARGS, {}},
    });
}

// Time in microseconds. Clock and sleep list are globals because the lambdas below become plain
// function pointers, which cannot capture local variables.
int64_t VWaitClock = 0;
std::vector<int> VWaitSleeps;

TEST_F(GraphicsTest, VWaitPacesTheCurrentDisplayByTheLimit)
{
    // Static, since the clock is installed by address and has to stay valid until
    // SetFrameClock(nullptr) takes it out.
    static const FrameClock clock = {[] { return VWaitClock; },
                                     [](int ms) {
                                         VWaitSleeps.push_back(ms);
                                         // The fake sleep moves the clock on by the time asked
                                         // for, so the test sees time pass without waiting.
                                         VWaitClock += ms * 1000LL;
                                     }};
    SetFrameClock(&clock);
    VWaitSleeps.clear();
    ShowPicture(64, 48, nullptr);
    display.state = DISPSTATE_OPEN;
    ASSERT_EQ(Call("SetFPSLimit", {50}), 0);
    ASSERT_EQ(Call("VWait"), 0);
    // A limit of 50 allows 20000 microseconds per frame. The first VWait has no earlier frame to
    // wait for and does not sleep; 5000 microseconds later the second one sleeps for the remaining
    // 15000, which is 15 ms.
    VWaitClock += 5000;
    ASSERT_EQ(Call("VWait"), 0);
    EXPECT_EQ(VWaitSleeps, std::vector<int>{15});
    // A closed display is not paced.
    display.state = DISPSTATE_CLOSED;
    ASSERT_EQ(Call("VWait"), 0);
    EXPECT_EQ(VWaitSleeps, std::vector<int>{15});
    // The frame time is kept for this display, which is a member of the fixture, so it is dropped
    // before the fixture goes away.
    ForgetFrameTime(&display);
    SetFrameClock(nullptr);
}

TEST_F(GraphicsTest, SetDrawTagsDefaultReplacesTheDefaultsOnlyOnSuccess)
{
    using libtest::Fields;
    ASSERT_EQ(Call("SetDrawTagsDefault", {Fields({{"scalex", 2},
                                                  {"rotate", 450},
                                                  {"anchorx", 0.5},
                                                  {"width", 100},
                                                  {"hidden", 1},
                                                  {"name", "kept?"}})}),
              0);
    EXPECT_EQ(DefaultTransformTags.scaleX, 2);
    // Angles are brought into one turn: 450 - 360 = 90.
    EXPECT_EQ(DefaultTransformTags.rotate, 90);
    EXPECT_EQ(DefaultTransformTags.anchorX, 0.5);
    EXPECT_EQ(DefaultTransformTags.width, 0); // sizes are never defaults
    EXPECT_EQ(DefaultLayerTags.hidden, 1);
    // A layer name is ignored as a default, without making the call fail.
    EXPECT_STREQ(DefaultLayerTags.name, "");

    // Later calls start from the script's defaults; a failing one changes nothing.
    ASSERT_EQ(Call("SetDrawTagsDefault", {Fields({{"anchory", 1}})}), 0);
    // Still 2 from the first call, which shows that the second one added to the defaults instead
    // of starting afresh.
    EXPECT_EQ(DefaultTransformTags.scaleX, 2);
    EXPECT_EQ(DefaultTransformTags.anchorY, 1);
    // The first two tables pair a valid field with one that is refused, so a command that stored
    // fields as it read them would be caught by the checks below. The others fail on the arguments
    // themselves.
    const struct {
        std::vector<Arg> args;
        ErrorCode code;
    } failures[] = {
        {{Fields({{"scalex", 3}, {"anchorx", 2}})}, ERR_WRONGUSAGE},
        {{Fields({{"hidden", 0}, {"scalex", 0}})}, ERR_WRONGUSAGE},
        {{5}, ERR_TABEXPECTED},
        {{}, ERR_MISSINGPARAMTR},
        {{Fields({}), 1}, ERR_TOOMANYARGS},
    };
    for (const auto &f : failures) {
        EXPECT_EQ(Call("SetDrawTagsDefault", f.args), f.code);
        EXPECT_EQ(DefaultTransformTags.scaleX, 2);
        EXPECT_EQ(DefaultTransformTags.anchorX, 0.5);
        EXPECT_EQ(DefaultLayerTags.hidden, 1);
    }
    // The library's set-up restores the start-up defaults.
    FreeGraphicsLibrary(state);
    // Opening the library again also gives TearDown an open library to close.
    ASSERT_EQ(InitGraphicsLibrary(state), 0);
    EXPECT_EQ(DefaultTransformTags.scaleX, 1);
    EXPECT_EQ(DefaultLayerTags.hidden, 0);
}

} // namespace
