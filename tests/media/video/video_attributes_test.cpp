// GetAttribute of videos, as a script asks it: a CDXL video of the player's own engine while
// stopped, resized, playing and paused, and a native movie that FFmpeg reads; and
// SetVideoPosition, which moves where the engine draws a playing video.
#include "objects/output/output_fixture.h"

#include "common/error_codes.h"
#include "gfx/graphics/attributes.h"
#include "gfx/graphics/graphics_commands.h"
#include "media/media.h"
#include "media/video/video_commands.h"
#include "media/video/video_engine.h"
#include "media/video/video_objects.h"
#include "platform/threads.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace
{

using libtest::Arg;

// Opens generated clips through the script commands and reads their state back, either with
// GetAttribute or straight from the video object and its engine handle. SetUp gives the fixture's
// display a frame lock and registers the video library and GetAttribute, so the tests can reach
// both by name through Call. Clips are made by outside tools, python3 and ffmpeg, so both must be
// installed.
class VideoAttributesTest : public outputtest::OutputTest
{
  protected:
    void SetUp() override
    {
        OutputTest::SetUp();
        // The fixture makes and frees this lock itself; TearDown clears the pointer before the
        // base class runs its own.
        display->frameLock = OsCreateMutex();
        ASSERT_NE(display->frameLock, nullptr);
        ASSERT_EQ(InitVideoLibrary(state), 0);
        // The name goes on the stack before the closure, as lua_settable takes the key below the
        // value and pops both.
        lua_pushstring(state, "getattribute");
        VmPushCClosure(state, GetAttributeCommand, 0);
        lua_settable(state, VM_GLOBALSINDEX);
    }
    void TearDown() override
    {
        // Layers and videos go first, while the display still has its frame lock; the mutex is
        // freed only after both.
        FreeAllLayers(state, bgpic, 1, 0);
        VideoCleanup(state);
        OsFreeMutex(display->frameLock);
        display->frameLock = nullptr;
        OutputTest::TearDown();
    }
    std::string Clip()
    {
        // 10 frames of 12,000-byte chunks: 12.8 frames per second, 781 ms.
        const std::string clip = Path("clip");
        // An EXPECT, since an ASSERT cannot be used in a function that returns a value; a failed
        // run is reported here and the path is returned all the same.
        EXPECT_EQ(Shell("python3 '" + std::string(VX_SOURCE_DIR) + "/tests/media/video/cdxl_make.py' '" +
                        clip + "' 16 8 3 pal 10 0 0 1 size=12000"),
                  0);
        return clip;
    }
    // The result code of FindVideo is dropped; the pointer starts as null.
    VideoObject *Video(int id)
    {
        VideoObject *video = nullptr;
        FindVideo(state, ObjectId{id, nullptr}, &video, 0);
        return video;
    }
    static int Shell(const std::string &command)
    {
        // The redirections bind to the last command of the string, so pass a single command. Empty
        // input keeps ffmpeg from waiting on the terminal.
        return std::system((command + " </dev/null >/dev/null 2>&1").c_str());
    }

    // One question and its answer: a non-zero code is the whole expectation, a text is compared in
    // place of the number, and otherwise the number must match exactly.
    struct Case {
        int id;
        int attribute;
        ErrorCode code;
        double number;
        const char *text = nullptr;
    };
    void Expect(const std::vector<Case> &cases)
    {
        for (const Case &c : cases) {
            SCOPED_TRACE("video " + std::to_string(c.id) + " attribute " + std::to_string(c.attribute));
            // A failed ASSERT leaves only this helper, so the remaining cases are skipped but the
            // calling test goes on.
            ASSERT_EQ(Call("GetAttribute", {OBJ_VIDEO, c.id, c.attribute}), c.code);
            if (c.code) continue;
            if (c.text)
                EXPECT_EQ(String(1), c.text);
            else
                EXPECT_EQ(Number(1), c.number);
        }
    }
};

TEST_F(VideoAttributesTest, EveryVideoSelectorAnswersThroughItsStates)
{
    const std::string clip = Clip();
    const std::string movie = Path("movie.mp4");
    // Six frames at 10 per second give the 600 ms expected below.
    ASSERT_EQ(Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=32x24:rate=10 -frames:v 6 -c:v libx264 "
                    "-pix_fmt yuv420p '" +
                    movie + "'"),
              0);
    ASSERT_EQ(Call("OpenVideo", {1, clip}), 0);
    ASSERT_EQ(Call("OpenVideo", {2, movie}), 0);
    // ATTRCOUNT answers for the whole library, so it gives 2 even for id 9, which is not open,
    // while ATTRWIDTH on that id fails.
    Expect({
        {1, ATTRWIDTH, 0, 16},
        {1, ATTRHEIGHT, 0, 8},
        {1, ATTRSCALEWIDTH, 0, 16},
        {1, ATTRSCALEHEIGHT, 0, 8},
        {1, ATTRSCALEMODE, 0, 0},
        {1, ATTRNUMFRAMES, 0, 10},
        {1, ATTRDURATION, 0, 781},
        {1, ATTRPOSITION, 0, 0},
        {1, ATTRFORMAT, 0, 0, "CDXL"},
        {1, ATTRCANSEEK, 0, 1},
        {1, ATTRDRIVER, 0, 1},
        {1, ATTRPLAYING, 0, 0},
        {1, ATTRPAUSED, 0, 0},
        {1, ATTRLOADER, 0, 0, "inbuilt"},
        {1, ATTRCOUNT, 0, 2},
        {1, ATTRXPOS, ERR_UNKNOWNATTR, 0},
        {2, ATTRWIDTH, 0, 32},
        {2, ATTRHEIGHT, 0, 24},
        {2, ATTRNUMFRAMES, 0, 6},
        {2, ATTRDURATION, 0, 600},
        {2, ATTRFORMAT, 0, 0, "mov,mp4,m4a,3gp,3g2,mj2"},
        {2, ATTRDRIVER, 0, 0},
        {2, ATTRLOADER, 0, 0, "native"},
        {9, ATTRWIDTH, ERR_FINDVIDEO, 0},
        {9, ATTRCOUNT, 0, 2},
    });
    // A new size is the scaled one; the source keeps its own.
    ASSERT_EQ(Call("SetVideoSize", {1, 32, 16, 1}), 0);
    Expect({{1, ATTRWIDTH, 0, 16},
            {1, ATTRSCALEWIDTH, 0, 32},
            {1, ATTRSCALEHEIGHT, 0, 16},
            {1, ATTRSCALEMODE, 0, 1}});
    ASSERT_EQ(Call("PlayVideo", {1, 0, 0}), 0);
    Expect({{1, ATTRPLAYING, 0, 1}, {1, ATTRPAUSED, 0, 0}});
    ASSERT_EQ(Call("PauseVideo", {1}), 0);
    ASSERT_EQ(Call("SeekVideo", {1, 500}), 0);
    // The position is the time asked for, not the start of a frame: at 12.8 frames per second 500
    // ms falls inside frame 6, which starts at 468.75 ms.
    Expect({{1, ATTRPLAYING, 0, 0}, {1, ATTRPAUSED, 0, 1}, {1, ATTRPOSITION, 0, 500}});
    ASSERT_EQ(Call("StopVideo", {1}), 0);
}

TEST_F(VideoAttributesTest, SetVideoPositionMovesWhereTheVideoIsDrawn)
{
    const std::string clip = Clip();
    ASSERT_EQ(Call("OpenVideo", {1, clip}), 0);
    ASSERT_EQ(Call("OpenVideo", {2, clip}), 0);
    VideoObject *video = Video(1);
    ASSERT_EQ(Call("PlayVideo", {1, 0, 0}), 0);
    struct Move {
        int x, y;
        int wantX, wantY;
    };
    // 16 and 8 are the clip's own size, as the video is not scaled here.
    const int centreX = (display->width - 16) / 2, centreY = (display->height - 8) / 2;
    // The coordinate -100000 asks for the centre and is not taken as a place; the last move shows
    // that 0 is an ordinary coordinate.
    const Move moves[] = {{20, 10, 20, 10}, {-100000, -100000, centreX, centreY}, {0, 3, 0, 3}};
    for (const Move &c : moves) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        ASSERT_EQ(Call("SetVideoPosition", {1, c.x, c.y}), 0);
        EXPECT_EQ(video->displayX, c.wantX);
        EXPECT_EQ(video->displayY, c.wantY);
        // The engine draws its frames there.
        EXPECT_EQ(video->handle->state->displayX, c.wantX);
        EXPECT_EQ(video->handle->state->displayY, c.wantY);
    }
    // A stopped video keeps the place for its next play.
    ASSERT_EQ(Call("StopVideo", {1}), 0);
    ASSERT_EQ(Call("SetVideoPosition", {1, 5, 6}), 0);
    // Played without coordinates, unlike the first play, so that the place set while stopped is
    // the one used.
    ASSERT_EQ(Call("PlayVideo", {1}), 0);
    EXPECT_EQ(video->handle->state->displayX, 5);
    EXPECT_EQ(video->handle->state->displayY, 6);
    ASSERT_EQ(Call("StopVideo", {1}), 0);
    // A layer's video is placed by the layers library.
    ASSERT_EQ(Call("PlayVideo", {2, 0, 0, libtest::Fields({{"uselayer", 1}})}), 0);
    EXPECT_EQ(Call("SetVideoPosition", {2, 1, 1}), ERR_VIDLAYERFUNC);
    ASSERT_EQ(Call("StopVideo", {2}), 0);
}

} // namespace
