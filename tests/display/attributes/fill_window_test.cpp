// A fill changed by SetDisplayAttributes reaches the open window: what the window's surface
// shows afterwards is the refilled picture, for a colour and for a gradient.
#include "display/attributes/attributes_fixture.h"
#include "display/double_buffer/double_buffer.h"
#include "display/double_buffer/double_buffer_support.h"

#include "common/error_codes.h"
#include "display/display.h"

namespace
{

using libtest::Fields;

class FillWindowTest : public dtest::DisplayTest
{
  protected:
    // An open window showing its picture, which is filled from the display's colour.
    DisplayObject *Shown(int id, int width, int height)
    {
        DisplayObject *display = OpenDisplay(id, width, height);
        CurrentDisplay = display;
        display->bgpic->fill.fillDefined = 1;
        display->bgpic->fill.fillStyle = display->fillStyle = 1;
        display->bgpic->fill.fillColor = display->fillColor = 0x336699;
        EXPECT_EQ(AllocDisplayBuffers(display, display->bgpic), 0);
        RedrawDisplay(state, display, 0);
        return display;
    }
    // Pixels where the window differs from the display's picture.
    static int Differences(DisplayObject *display, int width, int height)
    {
        int wrong = 0;
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                const uint32_t want = dbtest::PixelOf(display->bgpic->displayBitMap, x, y);
                const uint32_t shown = dbtest::DoubleBufferTest::ShownPixel(display, x, y);
                if (shown != want && wrong++ < 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << shown << ", not "
                                  << want;
            }
        return wrong;
    }
};

TEST_F(FillWindowTest, TheWindowShowsTheNewFill)
{
    constexpr int kW = 64, kH = 48;
    struct Case {
        const char *what;
        libtest::Arg options;
        uint32_t corner; // the picture's top-left pixel after the change; 0: any but the old
    };
    const Case cases[] = {
        {"a colour", Fields({{"fillstyle", 1}, {"color", 0x00FF00}}), 0x00FF00},
        {"a gradient",
         Fields({{"fillstyle", 2}, {"gradientstartcolor", 0xFF0000}, {"gradientendcolor", 0x0000FF}}), 0},
    };
    int id = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DisplayObject *display = Shown(id++, kW, kH);
        ASSERT_EQ(dbtest::DoubleBufferTest::ShownPixel(display, 0, 0), 0x336699u);
        ASSERT_EQ(Call("SetDisplayAttributes", {c.options}), 0);
        const uint32_t corner = dbtest::PixelOf(display->bgpic->displayBitMap, 0, 0);
        if (c.corner)
            EXPECT_EQ(corner, c.corner);
        else
            EXPECT_NE(corner, 0x336699u);
        EXPECT_EQ(Differences(display, kW, kH), 0);
    }
}

} // namespace
