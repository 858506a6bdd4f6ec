// GetAttribute from assembled scripts: the display's answers read from values the test sets
// up, the clip region, pointer image and asynchronous draw kinds, and their refusals with the
// kinds' own messages.
#include "graphics_d_fixture.h"

#include "display/menus/menus.h"
#include "gfx/graphics/attributes.h"
#include "gfx/graphics/safeblt.h"
#include "gfx/planes/planes.h"
#include "kernel/errors/errors.h"
#include "kernel/registry/objects.h"
#include "platform/bitmaps.h"

#include <string>
#include <vector>

namespace
{

using gdtest::GraphicsDTest;

// Stands for a maker whose frames the query function reports.
intptr_t FrameQuery(int message, void *, void *)
{
    // Reports five frames with the second one current; other messages get 0.
    return message == ADQ_FRAMECOUNT ? 5 : message == ADQ_CURRENTFRAME ? 2 : 0;
}
// Gives the records a draw function; the tests here only query them and play no frame.
ErrorCode NoFrame(void *, int32_t *done)
{
    *done = 1;
    return 0;
}

class AttributeScriptTest : public GraphicsDTest
{
  protected:
    void SetUp() override
    {
        // The base class comes first, since the lines below need its script state and display.
        GraphicsDTest::SetUp();
        // The name is in lower case because that is how the assembled scripts look it up.
        lua_pushstring(state, "getattribute");
        VmPushCClosure(state, GetAttributeCommand, 0);
        lua_settable(state, VM_GLOBALSINDEX);
        // GetAttribute finds these kinds through the registered lists. The address of each list
        // head is passed, so objects created later are seen too.
        for (ObjectHeader **list : {&ClipRegionList, &PointerImageList, &AsyncDrawList})
            ASSERT_EQ(RegisterObjectList(list), 0);
        // The drawing state is program-wide, and a test that changes it would otherwise affect the
        // next one.
        savedDraw_ = CurrentBlitDrawState;
    }
    void TearDown() override
    {
        CurrentBlitDrawState = savedDraw_;
        // The menu may be a local of the finished test, so the pointer is dropped before the base
        // class takes the display down.
        display->menu = nullptr;
        FreeObjectTypes();
        GraphicsDTest::TearDown();
    }

    // GetAttribute (type, id, attribute) in a script; id is a number or the name of a global
    // holding a handle. The results are left on the stack.
    ErrorCode Ask(int type, const std::string &id, int attribute)
    {
        // An id that starts with a digit or a minus sign is loaded as a number: "4" is a constant,
        // while "counted" names a global.
        bool global = !id.empty() && (id[0] < '0' || id[0] > '9') && id[0] != '-';
        std::string text = "getglobal r0 \"getattribute\"\nloadconst r1 " + std::to_string(type) + "\n";
        text += global ? "getglobal r2 \"" + id + "\"\n" : "loadconst r2 " + id + "\n";
        // The 4 covers the function and its three arguments. The zeros keep the number of results
        // open, so an attribute with two or four values returns them all.
        text += "loadconst r3 " + std::to_string(attribute) + "\ncall r0 4 0\nreturn r0 0\n";
        ErrorCode code = RunAsm(text);
        VmDefaultAbortFlag = 0; // a thrown error stops the next run otherwise
        return code;
    }

    // Objects known by handle have no number a script could write down, so Ask reaches them
    // through a global.
    void SetHandle(const char *name, void *handle)
    {
        lua_pushstring(state, name);
        lua_pushlightuserdata(state, handle);
        lua_settable(state, VM_GLOBALSINDEX);
    }

    // Collects the whole stack, so comparing with the expected list also checks how many values
    // came back.
    std::vector<double> Numbers()
    {
        std::vector<double> out;
        for (int i = 1; i <= Top(); i++)
            out.push_back(Number(i));
        return out;
    }

    struct Case {
        int type;
        std::string id;
        int attribute;
        std::vector<double> results;
    };
    // The ASSERT leaves only this helper: after a failed call the remaining rows are skipped, but
    // the calling test goes on.
    void CheckAll(const std::vector<Case> &cases)
    {
        for (const Case &c : cases) {
            SCOPED_TRACE("type " + std::to_string(c.type) + " id " + c.id + " attribute " +
                         std::to_string(c.attribute));
            ASSERT_EQ(Ask(c.type, c.id, c.attribute), 0);
            EXPECT_EQ(Numbers(), c.results);
        }
    }

    // The returned std::string holds its own copy, so the text outlives the local buffer.
    std::string Message(ErrorCode code)
    {
        char text[256];
        return GetErrorText(code, text, sizeof text);
    }

  private:
    BlitDrawState savedDraw_{};
};

TEST_F(AttributeScriptTest, DisplayAnswersFromItsRecordAndTheDrawingState)
{
    display->flags = DISPFLAG_NOCLOSE | DISPFLAG_MAXIMIZED;
    display->layerScale = 1;
    display->scaledWidth = 640;
    display->scaledHeight = 400;
    CurrentBlitDrawState.maskMode = MASKAND;
    CurrentBlitDrawState.alphaIntensity = 128;
    // The display refers to this local record, whose id 3 is what ATTRMENU must answer.
    MenuObject menu{};
    menu.header = ObjectHeader{57, 3, nullptr, nullptr, nullptr};
    display->menu = &menu;
    // With a scaled size of 640 by 400 the raw size follows the scaling, while ATTRWIDTH stays at
    // the display's own 320.
    CheckAll({
        {OBJ_DISPLAY, "1", ATTRPOINTER, {-1}}, // the standard pointer: no pointer image
        {OBJ_DISPLAY, "1", ATTRACTIVE, {0}},   // a closed display has no focus
        {OBJ_DISPLAY, "1", ATTRSCALEMODE, {SCALEMODE_LAYER}},
        {OBJ_DISPLAY, "1", ATTRNOCLOSE, {1}},
        {OBJ_DISPLAY, "1", ATTRMAXIMIZED, {1}},
        {OBJ_DISPLAY, "1", ATTROUTPUTDEVICE, {21, 1}},
        {OBJ_DISPLAY, "1", ATTRHOSTDEPTH, {static_cast<double>(OsScreenDepth())}},
        {OBJ_DISPLAY, "1", ATTRMASKMODE, {MASKAND}},
        {OBJ_DISPLAY, "1", ATTRALPHAINTENSITY, {128}},
        {OBJ_DISPLAY, "1", ATTRRAWWIDTH, {640}},
        {OBJ_DISPLAY, "1", ATTRRAWHEIGHT, {400}},
        {OBJ_DISPLAY, "1", ATTRWIDTH, {320}},
        {OBJ_DISPLAY, "1", ATTRKEYBOARD, {0}},
        {OBJ_DISPLAY, "1", ATTRDENSITY, {0}},
        {OBJ_DISPLAY, "1", ATTRMENU, {3}},
        {OBJ_DISPLAY, "1", ATTRHOSTTITLEBARHEIGHT, {0}},
        {OBJ_DISPLAY, "1", ATTRHOSTTASKBAR, {0, 0, 0, 0}},
        {OBJ_DISPLAY, "1", ATTRSPRITES, {0}},
        {OBJ_DISPLAY, "1", ATTRHOSTSCALEX, {1}},
        {OBJ_DISPLAY, "1", ATTRHOSTSCALEY, {1}},
        {OBJ_DISPLAY, "1", ATTRHOSTSCALE, {1}},
    });

    // The other values of the same fields.
    display->flags = 0;
    display->layerScale = 0;
    // Automatic scaling is reported once layer scaling is off; with both off the mode is
    // SCALEMODE_NONE.
    display->autoScale = 1;
    // A scaled size of 0 means none is set, and the raw size falls back to 320 by 200.
    display->scaledWidth = display->scaledHeight = 0;
    display->menu = nullptr;
    // The value -1 is handed to the script unchanged.
    CurrentBlitDrawState.alphaIntensity = -1;
    CheckAll({
        {OBJ_DISPLAY, "1", ATTRSCALEMODE, {SCALEMODE_AUTO}},
        {OBJ_DISPLAY, "1", ATTRNOCLOSE, {0}},
        {OBJ_DISPLAY, "1", ATTRMAXIMIZED, {0}},
        {OBJ_DISPLAY, "1", ATTRRAWWIDTH, {320}},
        {OBJ_DISPLAY, "1", ATTRRAWHEIGHT, {200}},
        {OBJ_DISPLAY, "1", ATTRMENU, {-1}},
        {OBJ_DISPLAY, "1", ATTRALPHAINTENSITY, {-1}},
    });
    display->autoScale = 0;
    CheckAll({{OBJ_DISPLAY, "1", ATTRSCALEMODE, {SCALEMODE_NONE}}});

    // This answer is text, so it cannot go through CheckAll, which compares numbers.
    ASSERT_EQ(Ask(OBJ_DISPLAY, "1", ATTRADAPTER), 0);
    EXPECT_EQ(String(1), "inbuilt");

    // A selected brush is the output: its type and one more value for the object.
    display->outputType = 3;
    ASSERT_EQ(Ask(OBJ_DISPLAY, "1", ATTROUTPUTDEVICE), 0);
    // Two results are required, but only the first has a value the test can name.
    ASSERT_EQ(Top(), 2);
    EXPECT_EQ(Number(1), 3);
}

TEST_F(AttributeScriptTest, DisplayPointerIsTheShownImage)
{
    ASSERT_EQ(Call("CreatePointer", {2, 36, 1}), 0);
    ASSERT_EQ(Call("SetPointer", {2}), 0);
    // While the image is in its list, the answer is its number.
    CheckAll({{OBJ_DISPLAY, "1", ATTRPOINTER, {2}}});
    // Freed while shown, it stays the display's pointer as a detached object.
    ASSERT_EQ(Call("FreePointer", {2}), 0);
    ASSERT_EQ(Ask(OBJ_DISPLAY, "1", ATTRPOINTER), 0);
    // The number 2 no longer names anything, so the script gets the object's address instead, the
    // same one the display holds.
    EXPECT_EQ(Type(1), VM_TLIGHTUSERDATA);
    EXPECT_EQ(VmToUserdata(state, 1), display->customPointer);
}

TEST_F(AttributeScriptTest, ClipRegionsPointersAndAsyncDraws)
{
    // Region 4 starts at 10, 20 and measures 30 by 40; four different numbers show up any mix-up
    // of position and size.
    ASSERT_EQ(Call("CreateClipRegion", {4, 14, 10, 20, 30, 40}), 0);
    ASSERT_EQ(Call("CreateClipRegion", {5, 14, 0, 0, 8, 8}), 0);
    ASSERT_EQ(Call("CreatePointer", {2, 36, 1}), 0);
    AsyncDraw *counted = nullptr, *silent = nullptr;
    ASSERT_EQ(NewAsyncDraw(ADF_ANIM, NoFrame, 0, nullptr, nullptr, FrameQuery, nullptr, &counted), 0);
    // Without a query function there is nobody to ask for frames, so both frame attributes answer
    // -1.
    ASSERT_EQ(NewAsyncDraw(ADF_FX, NoFrame, 0, nullptr, nullptr, nullptr, nullptr, &silent), 0);
    SetHandle("counted", counted);
    SetHandle("silent", silent);
    // The count rows use ids that name no object, 0 and 9, because counting looks none up.
    CheckAll({
        {OBJ_CLIPREGION, "4", ATTRWIDTH, {30}},
        {OBJ_CLIPREGION, "4", ATTRHEIGHT, {40}},
        {OBJ_CLIPREGION, "4", ATTRXPOS, {10}},
        {OBJ_CLIPREGION, "4", ATTRYPOS, {20}},
        {OBJ_CLIPREGION, "0", ATTRCOUNT, {2}},
        {OBJ_POINTER, "2", ATTRWIDTH, {16}},
        {OBJ_POINTER, "2", ATTRHEIGHT, {16}},
        {OBJ_POINTER, "2", ATTRTYPE, {POINTERKIND_BUSY}},
        {OBJ_POINTER, "9", ATTRCOUNT, {1}},
        {OBJ_ASYNCDRAW, "counted", ATTRTYPE, {ADF_ANIM}},
        {OBJ_ASYNCDRAW, "counted", ATTRNUMFRAMES, {5}},
        {OBJ_ASYNCDRAW, "counted", ATTRCURFRAME, {2}},
        {OBJ_ASYNCDRAW, "silent", ATTRTYPE, {ADF_FX}},
        {OBJ_ASYNCDRAW, "silent", ATTRNUMFRAMES, {-1}}, // no query function
        {OBJ_ASYNCDRAW, "silent", ATTRCURFRAME, {-1}},
        {OBJ_ASYNCDRAW, "0", ATTRCOUNT, {2}},
    });
}

// A failed lookup names the kind and the id asked for, whereas an unknown attribute gives one
// common text for every kind.
TEST_F(AttributeScriptTest, RefusalsCarryTheKindsMessages)
{
    ASSERT_EQ(Call("CreateClipRegion", {4, 14, 10, 20, 30, 40}), 0);
    ASSERT_EQ(Call("CreatePointer", {2, 36, 0}), 0);
    AsyncDraw *record = nullptr;
    ASSERT_EQ(NewAsyncDraw(ADF_FX, NoFrame, 0, nullptr, nullptr, FrameQuery, nullptr, &record), 0);
    // The handle lets the lookup succeed, so the refusal of ATTRWIDTH comes from the attribute
    // itself.
    SetHandle("fx", record);
    const struct {
        int type;
        const char *id;
        int attribute;
        ErrorCode code;
        const char *message;
    } cases[] = {
        {OBJ_CLIPREGION, "9", ATTRWIDTH, ERR_FINDCLIPREGION, "Could not find clip region 9!"},
        {OBJ_POINTER, "7", ATTRTYPE, ERR_FINDPOINTER, "Could not find pointer image 7!"},
        {OBJ_ASYNCDRAW, "6", ATTRTYPE, ERR_FINDASYNCDRAW, "Could not find async draw function 6!"},
        {OBJ_CLIPREGION, "4", ATTRTITLE, ERR_UNKNOWNATTR, "Unknown attribute specified!"},
        {OBJ_CLIPREGION, "4", ATTRTYPE, ERR_UNKNOWNATTR, "Unknown attribute specified!"},
        {OBJ_POINTER, "2", ATTRXPOS, ERR_UNKNOWNATTR, "Unknown attribute specified!"},
        {OBJ_ASYNCDRAW, "fx", ATTRWIDTH, ERR_UNKNOWNATTR, "Unknown attribute specified!"},
        {OBJ_DISPLAY, "1", ATTRFUNCTION, ERR_UNKNOWNATTR, "Unknown attribute specified!"},
        {OBJ_DISPLAY, "1", 99, ERR_UNKNOWNATTR, "Unknown attribute specified!"}, // an unnamed number
        {OBJ_DISPLAY, "4", ATTRACTIVE, ERR_FINDDISPLAY, "Could not find display 4!"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.id + " " + std::to_string(c.attribute));
        ErrorCode code = Ask(c.type, c.id, c.attribute);
        EXPECT_EQ(code, c.code);
        // The text contains the id, which the error code alone does not carry, so it is read
        // before the next run can replace it.
        EXPECT_EQ(Message(code), c.message);
    }
}

} // namespace
