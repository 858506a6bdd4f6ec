// Saving anims as GIF and AVI, read back by ImageMagick, PIL and FFmpeg; options refused
// before a file exists; scaled disk anims; anim streams that place brushes in their frames,
// their ids and errors, and streams completed at shutdown.
#include "anim_fixture.h"

#include "common/error_codes.h"
#include "media/anim/anim_save.h"

#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace animtest
{
namespace
{

using libtest::Arg;
using libtest::Fields;
using libtest::nil;

// The x or y option value that asks for a centred brush; a small offset may be added to it. On a
// 40 wide stream a 10 wide brush lands at (40 - 10) / 2 = 15, and kCenter + 4 puts it at 19.
constexpr int kCenter = -100000;

// The tests drive the script commands through Call and then judge the written file with outside
// programs, so a mistake shared by this library's own reader and writer cannot hide. GifFrames and
// Rgb bring both sides to plain 0xRRGGBB values that can be compared as vectors.
class AnimSaveTest : public AnimTest
{
  protected:
    std::string Run(const std::vector<std::string> &argv)
    {
        // A failing program is reported with its output but does not stop the test: the output is
        // still returned, and the caller's comparison then fails on it as well.
        playertest::RunResult r = playertest::RunProgram(argv);
        EXPECT_EQ(r.status, 0) << r.output;
        return r.output;
    }
    bool Exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }
    // Every frame of a GIF composed over the ones before, as colours.
    std::vector<std::vector<uint32_t>> GifFrames(const std::string &gif, int w, int h, int n)
    {
        // A GIF frame may store just the rectangle that changed. Coalescing rebuilds the full
        // picture of each frame, which is what makes the w x h size given to ReadPpm hold for all
        // n files.
        Run({"/usr/bin/env", "convert", gif, "-coalesce", "-depth", "8", Path("frame-%d.ppm")});
        std::vector<std::vector<uint32_t>> frames;
        for (int i = 0; i < n; i++)
            frames.push_back(ReadPpm(Path("frame-" + std::to_string(i) + ".ppm"), w, h));
        return frames;
    }
    static std::vector<uint32_t> Rgb(const Image &image)
    {
        std::vector<uint32_t> out;
        // A PPM has no alpha, so the alpha byte is dropped before the comparison.
        for (uint32_t p : image.argb)
            out.push_back(p & 0xFFFFFF);
        return out;
    }
};

TEST_F(AnimSaveTest, GifKeepsEveryFrameWithItsDelay)
{
    const Image source = PatternImage(30, 8, 3);
    MakeBrush(1, source, OPAQUE);
    // Cuts the 30x8 brush into three 10x8 frames in one row; frame i (from 0) is therefore the
    // crop at x = i * 10 that the last loop expects.
    ASSERT_EQ(Call("CreateAnim", {1, 1, 10, 8, 3, 3}), 0);
    // Milliseconds, and multiples of 10 because GIF counts delays in hundredths of a second: 250
    // is stored as 25 and comes back from PIL as 250.
    const int delays[] = {100, 250, 40};
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(Call("SetAnimFrameDelay", {1, i + 1, delays[i]}), 0);
    const std::string gif = Path("out.gif");
    ASSERT_EQ(Call("SaveAnim", {1, gif}), 0);

    EXPECT_EQ(Run({"/usr/bin/env", "identify", "-format", "%T %w %h\n", gif}), "10 10 8\n25 10 8\n4 10 8\n");
    EXPECT_EQ(Run({"/usr/bin/python3", "-c",
                   "import sys\nfrom PIL import Image, ImageSequence\nim = Image.open(sys.argv[1])\n"
                   "print(im.n_frames, [f.info['duration'] for f in ImageSequence.Iterator(im)])",
                   gif}),
              "3 [100, 250, 40]\n");
    // Few colours: the palette holds them exactly.
    const auto frames = GifFrames(gif, 10, 8, 3);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(frames[size_t(i)], Rgb(Crop(source, i * 10, 0, 10, 8))) << "frame " << i + 1;
}

TEST_F(AnimSaveTest, BadOptionsAreRefusedBeforeAnyFileExists)
{
    MakeBrush(1, PatternImage(20, 8, 1), OPAQUE);
    ASSERT_EQ(Call("CreateAnim", {1, 1, 10, 8, 2, 2}), 0);
    struct Case {
        const char *what;
        Arg options;
        int format;
        ErrorCode code;
    };
    // Each case breaks one rule and is otherwise acceptable, so the code returned points to that
    // rule. The colour count has to lie within 2 to 256, and it is checked for Motion JPEG too,
    // although JPEG has no palette. At 50000 frames a second there would be less than one audio
    // sample per frame at 44100 Hz.
    const Case cases[] = {
        {"one colour", Fields({{"colors", 1}}), ANMFMT_GIF, ERR_WRONGUSAGE},
        {"257 colours", Fields({{"colors", 257}}), ANMFMT_MJPEG, ERR_WRONGUSAGE},
        {"alpha with a key colour", Fields({{"usealpha", 1}, {"transparency", 0xFF0000}}), ANMFMT_GIF,
         ERR_MASKNALPHA},
        {"a format no saver has", Fields({{"colors", 16}}), 4711, ERR_UNKNOWNANMOUT},
        {"a rate past the audio rate", Fields({{"fps", 50000}}), ANMFMT_MJPEG, ERR_WRONGUSAGE},
    };
    for (const Case &c : cases) {
        // The cases can share one name because none of them may leave a file behind.
        const std::string path = Path("refused.anim");
        EXPECT_EQ(Call("SaveAnim", {1, path, c.format, c.options}), c.code) << c.what;
        EXPECT_FALSE(Exists(path)) << c.what;
    }
    EXPECT_EQ(Call("SaveAnim", {2, Path("none.gif")}), ERR_FINDANIM);
}

TEST_F(AnimSaveTest, AScaledDiskAnimSavesAtItsScaledSizeAndNotOverItsOwnFile)
{
    const std::string source = Path("three.gif");
    Run({"/usr/bin/env", "convert", "-size", "8x6", "xc:red", "xc:lime", "xc:blue", source});
    // With fromdisk the frames go on coming from three.gif, which is why saving over that file has
    // to be refused further down.
    ASSERT_EQ(Call("LoadAnim", {1, source, Fields({{"fromdisk", 1}})}), 0);
    ASSERT_EQ(Call("ScaleAnim", {1, 16, 12}), 0);
    ASSERT_EQ(Call("SaveAnim", {1, Path("scaled.gif")}), 0);
    EXPECT_EQ(Run({"/usr/bin/env", "identify", "-format", "%w %h\n", Path("scaled.gif")}),
              "16 12\n16 12\n16 12\n");
    const auto frames = GifFrames(Path("scaled.gif"), 16, 12, 3);
    // Frame 2 is plain lime, so scaling from 8x6 to 16x12 has no neighbouring colours to blend and
    // the comparison can be exact.
    EXPECT_EQ(frames[1], std::vector<uint32_t>(16 * 12, 0x00FF00));

    // The file the frames come from is not overwritten, however it is named.
    EXPECT_EQ(Call("SaveAnim", {1, Path("./three.gif")}), ERR_WRONGUSAGE);
    EXPECT_EQ(Run({"/usr/bin/env", "identify", "-format", "%w %h\n", source}), "8 6\n8 6\n8 6\n");
}

TEST_F(AnimSaveTest, MotionJpegTakesTheRateAndQualityOptions)
{
    MakeBrush(1, PatternImage(64, 16, 2), OPAQUE);
    ASSERT_EQ(Call("CreateAnim", {1, 1, 16, 16, 4, 4}), 0);
    const std::string avi = Path("out.avi");
    ASSERT_EQ(Call("SaveAnim", {1, avi, ANMFMT_MJPEG, Fields({{"fps", 10}, {"quality", 80}})}), 0);
    // With -count_frames ffprobe decodes the stream and counts what it read, so the 4 does not
    // merely repeat a number from the header.
    EXPECT_EQ(
        Run({"/usr/bin/ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
             "stream=codec_name,width,height,r_frame_rate,nb_read_frames", "-of", "default=nw=1", avi}),
        "codec_name=mjpeg\nwidth=16\nheight=16\nr_frame_rate=10/1\nnb_read_frames=4\n");
}

// Each brush is placed in a black frame of the stream's size, as ImageMagick composes it.
TEST_F(AnimSaveTest, StreamFramesPlaceTheBrushOverBlack)
{
    const Image brush = PatternImage(10, 8, 7);
    MakeBrush(1, brush, OPAQUE);
    // ImageMagick gets the same pixels as the brush and composes the expected frames from them
    // independently.
    WritePam(Path("brush.pam"), brush);
    const std::string gif = Path("stream.gif");
    ASSERT_EQ(Call("BeginAnimStream", {1, gif, 40, 30}), 0);
    struct Case {
        const char *what;
        int x, y;             // the option values
        int placedX, placedY; // where ImageMagick puts the brush
    };
    // Centring gives (40 - 10) / 2 = 15 and (30 - 8) / 2 = 11. The later cases let the brush cross
    // the right, bottom, left and top edges, and x = 100 lies past the 40 wide frame, which leaves
    // it all black.
    const Case cases[] = {
        {"at the origin", 0, 0, 0, 0},
        {"centred", kCenter, kCenter, 15, 11},
        {"centred plus 4", kCenter + 4, 2, 19, 2},
        {"partly outside at the bottom right", 35, 26, 35, 26},
        {"partly outside at the top left", -4, -3, -4, -3},
        {"wholly outside", 100, 0, 100, 0},
    };
    int delay = 30;
    for (const Case &c : cases)
        ASSERT_EQ(Call("WriteAnimFrame", {1, 1, Fields({{"x", c.x}, {"y", c.y}, {"delay", delay += 20}})}), 0)
            << c.what;
    ASSERT_EQ(Call("FinishAnimStream", {1}), 0);

    EXPECT_EQ(Run({"/usr/bin/env", "identify", "-format", "%T ", gif}), "5 7 9 11 13 15 ");
    const auto frames = GifFrames(gif, 40, 30, int(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); i++) {
        char geometry[32];
        // The + flag writes the sign of positive numbers too, as ImageMagick's geometry needs:
        // "+15+11" or "-4-3".
        std::snprintf(geometry, sizeof geometry, "%+d%+d", cases[i].placedX, cases[i].placedY);
        Run({"/usr/bin/env", "convert", "-size", "40x30", "xc:black", Path("brush.pam"), "-geometry",
             geometry, "-composite", "-depth", "8", Path("want.ppm")});
        EXPECT_EQ(frames[i], ReadPpm(Path("want.ppm"), 40, 30)) << cases[i].what;
    }
}

TEST_F(AnimSaveTest, StreamIdsErrorsAndStreamsLeftOpen)
{
    MakeBrush(1, PatternImage(10, 8, 1), OPAQUE);
    // A nil id gives a handle that the other commands take.
    ASSERT_EQ(Call("BeginAnimStream", {nil, Path("handle.gif"), 10, 8}), 0);
    ASSERT_EQ(Top(), 1);
    ASSERT_EQ(Type(1), VM_TLIGHTUSERDATA);
    void *handle = VmToUserdata(state, 1);
    EXPECT_EQ(Call("WriteAnimFrame", {Arg::LightArg(handle), 1}), 0);
    EXPECT_EQ(Call("FinishAnimStream", {Arg::LightArg(handle)}), 0);
    // A finished handle is reported with another code than a finished number id, which gives
    // ERR_FINDANIMSTREAM below.
    EXPECT_EQ(Call("FinishAnimStream", {Arg::LightArg(handle)}), ERR_FINDARRAY);
    EXPECT_EQ(Run({"/usr/bin/env", "identify", "-format", "%w %h ", Path("handle.gif")}), "10 8 ");

    struct Case {
        const char *what;
        std::vector<Arg> args;
        ErrorCode code;
    };
    const std::string avi = Path("alpha.avi");
    // Alpha is asked for when the stream begins, so the key colour in the first case below clashes
    // with the stream and not with an option of its own call.
    ASSERT_EQ(Call("BeginAnimStream", {5, avi, 10, 8, ANMFMT_MJPEG, Fields({{"usealpha", 1}})}), 0);
    // The order matters: the good frame comes last to show that the refused calls left stream 5
    // usable. A transparency of 0 is black and counts as a key colour, not as "none".
    const std::vector<Case> cases = {
        {"a key colour on an alpha stream", {5, 1, Fields({{"transparency", 0}})}, ERR_MASKNALPHA},
        {"300 colours", {5, 1, Fields({{"colors", 300}})}, ERR_WRONGUSAGE},
        {"a missing brush", {5, 9}, ERR_FINDBRUSH},
        {"a missing stream", {6, 1}, ERR_FINDANIMSTREAM},
        {"a good frame after the failures", {5, 1}, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Call("WriteAnimFrame", c.args), c.code) << c.what;
    EXPECT_EQ(Call("FinishAnimStream", {5}), 0);
    EXPECT_EQ(Call("FinishAnimStream", {5}), ERR_FINDANIMSTREAM);
    // One frame in the file: the four refused calls wrote nothing to it.
    EXPECT_EQ(Run({"/usr/bin/ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                   "-show_entries", "stream=nb_read_frames", "-of", "default=nw=1", avi}),
              "nb_read_frames=1\n");

    EXPECT_EQ(Call("BeginAnimStream", {7, "", 10, 8}), ERR_WRONGUSAGE);
    // A height of 0 is refused before the file is made, as the next check shows.
    EXPECT_EQ(Call("BeginAnimStream", {7, Path("flat.gif"), 10, 0}), ERR_WRONGUSAGE);
    EXPECT_FALSE(Exists(Path("flat.gif")));

    // A stream the script never finishes is completed when the library goes.
    ASSERT_EQ(Call("BeginAnimStream", {8, Path("open.gif"), 10, 8}), 0);
    ASSERT_EQ(Call("WriteAnimFrame", {8, 1}), 0);
    ASSERT_EQ(Call("WriteAnimFrame", {8, 1}), 0);
    // Stream 8 is still open here. The cleanup has to write its end and take it off
    // AnimStreamList; the two "10" read back are the canvas widths of its two frames.
    AnimCleanup(state);
    EXPECT_EQ(AnimStreamList, nullptr);
    EXPECT_EQ(Run({"/usr/bin/env", "identify", "-format", "%W ", Path("open.gif")}), "10 10 ");
}

} // namespace
} // namespace animtest
