// A shape layer's refused gradient keys are returned by SetLayerStyle like its other errors:
// the error form and exit-on-error off see the code, nothing unwinds and the layer keeps its
// style.
#include "text/text/text_library_fixture.h"

#include "common/error_codes.h"
#include "kernel/registry/object_types.h"
#include "objects/layer/layer_operations.h"
#include "support/returned_errors.h"
#include "text/draw/draw_commands.h"
#include "text/draw/draw_style.h"

namespace
{

using libtest::Arg;
using libtest::Fields;
using libtest::List;

// Adds the draw library and the layer style commands to the text fixture. TearDown resets the
// style record first, because GetStyleRecord takes no state and what a test sets there would
// otherwise stay for the next one.
class LayerStyleReturnedTest : public texttest::TextLibraryTest
{
  protected:
    void SetUp() override
    {
        TextLibraryTest::SetUp();
        ASSERT_EQ(InitDrawLibrary(state), 0);
        RegisterLayerStyleCommands(state);
    }
    void TearDown() override
    {
        ResetStyleRecord(GetStyleRecord());
        TextLibraryTest::TearDown();
    }
};

TEST_F(LayerStyleReturnedTest, RefusedGradientKeysAreReturned)
{
    // The box becomes layer 1. One layer serves all the cases, since each of them has to leave it
    // as it was.
    ASSERT_EQ(Call("Box", {10, 10, 20, 12, 0xFF0000}), 0);
    const struct {
        const char *what;
        Arg table;
    } cases[] = {
        {"a position above 1",
         Fields({{"fillstyle", FILLGRADIENT}, {"gradientcolors", List({0xFF0000, 0, 0x0000FF, 1.5})}})},
        {"a single colour pair",
         Fields({{"fillstyle", FILLGRADIENT}, {"gradientcolors", List({0xFF0000, 0})}})},
        {"a centre outside the picture",
         Fields({{"fillstyle", FILLGRADIENT}, {"gradientstyle", 3}, {"gradientcenterx", 2}})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        libtest::ExpectReturned(state, "SetLayerStyle", {1, c.table}, ERR_WRONGUSAGE);
        // Looked up again after each refusal, so the kind is read from whatever record now stands
        // at index 1 and not through a pointer taken before the call.
        vxLayer *layer = GetLayerByIndex(bgpic, 1);
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(layer->kind, OBJ_BOX);
    }
    EXPECT_EQ(FirstDifference(), "");
}

} // namespace
