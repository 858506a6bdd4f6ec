// Path lookups that fail are returned to the script like any command's error (the error
// form and exit-on-error off see them, nothing unwinds), and the commands that write circles,
// ellipses and relative moves put their records in the buffer.
#include "path_fixture.h"

#include "common/error_codes.h"
#include "support/returned_errors.h"

namespace pathtest
{
namespace
{

using PathReturnedErrorsTest = PathTest;

TEST_F(PathReturnedErrorsTest, AMissingPathOrABadIdIsReturned)
{
    ASSERT_EQ(Call("StartPath", {1}), 0);
    int dummy = 0;
    const Arg handle = Arg::LightArg(&dummy);
    struct Case {
        const char *command;
        std::vector<Arg> args;
        ErrorCode code;
    };
    const Case cases[] = {
        {"FreePath", {7}, ERR_FINDPATH},
        {"ClearPath", {7}, ERR_FINDPATH},
        {"MoveTo", {7, 0, 0}, ERR_FINDPATH},
        {"LineTo", {7, 0, 0}, ERR_FINDPATH},
        {"RelMoveTo", {7, 0, 0}, ERR_FINDPATH},
        {"RelLineTo", {7, 0, 0}, ERR_FINDPATH},
        {"CurveTo", {7, 1, 2, 3, 4, 5, 6}, ERR_FINDPATH},
        {"RelCurveTo", {7, 1, 2, 3, 4, 5, 6}, ERR_FINDPATH},
        {"StartSubPath", {7}, ERR_FINDPATH},
        {"ClosePath", {7}, ERR_FINDPATH},
        {"AddArcToPath", {7, 0, 0, 1, 1, 0, 90}, ERR_FINDPATH},
        {"AddCircleToPath", {7, 0, 0, 1}, ERR_FINDPATH},
        {"AddEllipseToPath", {7, 0, 0, 1, 2}, ERR_FINDPATH},
        {"AddBoxToPath", {7, 0, 0, 1, 1}, ERR_FINDPATH},
        {"AddTextToPath", {7, "a"}, ERR_FINDPATH},
        {"IsPathEmpty", {7}, ERR_FINDPATH},
        {"GetCurrentPoint", {7}, ERR_FINDPATH},
        {"GetPathExtents", {7}, ERR_FINDPATH},
        {"TranslatePath", {7, 1, 1}, ERR_FINDPATH},
        {"NormalizePath", {7}, ERR_FINDPATH},
        {"CopyPath", {7, 8}, ERR_FINDPATH},
        {"AppendPath", {7, 1}, ERR_FINDPATH},
        {"AppendPath", {1, 7}, ERR_FINDPATH},
        {"PathItems", {7}, ERR_FINDPATH},
        {"MoveTo", {handle, 0, 0}, ERR_FINDARRAY},
        {"StartPath", {handle}, ERR_WRONGUSAGE},
        {"CopyPath", {1, handle}, ERR_WRONGUSAGE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(&c - cases);
        libtest::ExpectReturned(state, c.command, c.args, c.code);
    }
    // The path that was there is untouched.
    EXPECT_EQ(CountObjectsOfType(OBJ_VECTORPATH), 1);
}

TEST_F(PathReturnedErrorsTest, CirclesEllipsesAndRelativeMovesWriteTheirRecords)
{
    ASSERT_EQ(Call("StartPath", {1}), 0);
    ASSERT_EQ(Call("RelMoveTo", {1, 2.5, -3}), 0);
    ASSERT_EQ(Call("AddCircleToPath", {1, 10, 20, 5}), 0);
    ASSERT_EQ(Call("AddEllipseToPath", {1, 30, 40, 6, 7}), 0);
    // Circles and ellipses are whole clockwise arcs from 0 to 360 degrees.
    Bytes expected;
    expected.I32(1).I32(1).F64(2.5).F64(-3);
    expected.I32(7).F64(10).F64(20).F64(5).F64(5).F64(0).F64(360).I32(1);
    expected.I32(7).F64(30).F64(40).F64(6).F64(7).F64(0).F64(360).I32(1);
    expected.I32(0);
    EXPECT_EQ(Buffer(1), expected.data);
    ASSERT_EQ(Walk(1), 0);
    ASSERT_EQ(Visited().size(), 3u);
    EXPECT_EQ(Visited()[0].type, "MoveTo");
    EXPECT_EQ(Visited()[0].Get("rel"), 1);
    EXPECT_EQ(Visited()[2].Get("rb"), 7);
}

} // namespace
} // namespace pathtest
