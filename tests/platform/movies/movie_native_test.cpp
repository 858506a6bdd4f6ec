// Native movies over FFmpeg: ffmpeg-made H.264 and WebM files open with ffprobe's size,
// duration and frame count, step to the frames ffmpeg itself picks, grab by time, and are read
// in place through the file layer (a linked movie writes no temporary file).
#include "platform/test_util.h"

#include "support/xvfb_children.h"

#include "common/error_codes.h"
#include "kernel/errors/error_slots.h"
#include "kernel/vfs/vfs.h"
#include "platform/linux/lazy/lazy_libraries.h"
#include "platform/movies.h"

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

namespace
{

// MakeMovie's rate of 15 for 2 seconds gives the 30 frames, so kFrames must change together with
// those two literals. One bgra frame is 96 * 64 * 4 = 24576 bytes.
constexpr int kWidth = 96, kHeight = 64, kFrames = 30;

// The && makes the shell return zero only when both tools are found; each test skips itself
// otherwise.
bool HaveFfmpeg()
{
    return vxtest::Shell("command -v ffmpeg && command -v ffprobe") == 0;
}

// The test picture changes over time, so a wrongly chosen frame shows up as a pixel difference. A
// failed encode is recorded but the path is still returned, and later steps then fail on it.
std::string MakeMovie(const vxtest::TempFolder &folder, const std::string &name, const std::string &codec)
{
    std::string path = folder / name;
    std::string command = "ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=" + std::to_string(kWidth) +
                          "x" + std::to_string(kHeight) + ":rate=15:duration=2 -c:v " + codec +
                          " -pix_fmt yuv420p '" + path + "'";
    EXPECT_EQ(vxtest::Shell(command), 0) << command;
    return path;
}

// The output format drops section wrappers and keys, leaving a bare value that atoi can read. The
// exit status is not checked: if nothing is printed the result is empty, which atoi reads as 0.
std::string Probe(const std::string &path, const std::string &entries, const std::string &extra = "")
{
    std::string out;
    vxtest::Shell("ffprobe -v error " + extra + " -select_streams v:0 -show_entries " + entries +
                      " -of default=nw=1:nk=1 '" + path + "'",
                  &out);
    return out;
}

// Frame n as ffmpeg renders it, in ARGB words (bytes B, G, R, A).
std::vector<uint8_t> FfmpegFrame(const std::string &path, int n)
{
    // The raw frame goes beside the movie, and -y lets each call overwrite the one before.
    std::string out = path + ".frame";
    // The select filter counts frames from 0 and passes only frame n. The bgra byte order equals
    // an ARGB word in little-endian memory, so the bytes compare directly.
    std::string command = "ffmpeg -loglevel error -y -i '" + path + "' -vf \"select='eq(n," +
                          std::to_string(n) + ")'\" -vframes 1 -f rawvideo -pix_fmt bgra '" + out + "'";
    EXPECT_EQ(vxtest::Shell(command), 0) << command;
    std::string bytes = vxtest::ReadText(out);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Largest difference of one byte between our frame and ffmpeg's.
int FrameDifference(const uint32_t *pixels, const std::vector<uint8_t> &expected)
{
    // 256 is one more than two bytes can ever differ, so a missing or wrongly sized frame fails
    // every tolerance. The size also bounds the read of our pixels, which are taken as rows
    // without padding.
    if (expected.size() != size_t{kWidth} * kHeight * 4) return 256;
    const auto *ours = reinterpret_cast<const uint8_t *>(pixels);
    int worst = 0;
    for (size_t index = 0; index < expected.size(); index++)
        worst = std::max(worst, std::abs(ours[index] - expected[index]));
    return worst;
}

// The file extension picks the container and also names the test instance; the codec goes to the
// encoder, and the format is the name expected back from the opened movie.
struct MovieCase {
    const char *file;
    const char *codec;
    const char *format;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MovieCase.
void PrintTo(const MovieCase &c, std::ostream *out)
{
    *out << c.file;
}

class NativeMovies : public testing::TestWithParam<MovieCase>
{
};

TEST_P(NativeMovies, FactsAndSteppedFramesMatchFfmpeg)
{
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg missing: run ./setup";
    vxtest::TempFolder folder;
    const std::string path = MakeMovie(folder, GetParam().file, GetParam().codec);

    OsMovie *movie = nullptr;
    int width = 0, height = 0, duration = 0, native = 0;
    ASSERT_EQ(OsOpenMovie(path.c_str(), nullptr, &movie, &width, &height, &duration, &native), 0);
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    EXPECT_EQ(native, 1);
    std::string probed;
    vxtest::Shell("ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 '" + path + "'",
                  &probed);
    // ffprobe prints seconds, so 2.000000 becomes 2000 milliseconds; the cast cuts off any
    // fraction instead of rounding it.
    EXPECT_EQ(duration, static_cast<int>(std::atof(probed.c_str()) * 1000)) << probed;
    // With -count_frames ffprobe decodes the stream and counts what it reads, so the expected
    // number does not rest on a container header.
    EXPECT_EQ(OsMovieFrameCount(movie),
              std::atoi(Probe(path, "stream=nb_read_frames", "-count_frames").c_str()));
    EXPECT_EQ(OsMovieFrameCount(movie), kFrames);
    EXPECT_STREQ(OsMovieFormatName(movie), GetParam().format);

    // Forwards, then back (a rewind), the same frame again, and the last.
    for (int n : {0, 7, 3, 3, kFrames - 1}) {
        SCOPED_TRACE(n);
        uint32_t *pixels = nullptr;
        int rowLength = 0;
        ASSERT_EQ(OsGetMovieFrame(movie, n, 0, 0, &pixels, &width, &height, &rowLength), 0);
        EXPECT_EQ(rowLength, kWidth);
        // A difference of 2 per byte leaves room for rounding in the conversion from YUV to RGB.
        EXPECT_LE(FrameDifference(pixels, FfmpegFrame(path, n)), 2);
        EXPECT_EQ(pixels[0] >> 24, 0xFFu);
    }
    uint32_t *pixels = nullptr;
    // Valid numbers run from 0 to 29, so the frame count itself is already out of range.
    EXPECT_EQ(OsGetMovieFrame(movie, kFrames, 0, 0, &pixels, &width, &height, nullptr), ERR_VIDEOFRAME);
    EXPECT_EQ(OsGetMovieFrame(movie, -1, 0, 0, &pixels, &width, &height, nullptr), ERR_VIDEOFRAME);
    // After running off the end the movie steps from the start again.
    ASSERT_EQ(OsGetMovieFrame(movie, 1, 0, 0, &pixels, &width, &height, nullptr), 0);
    EXPECT_LE(FrameDifference(pixels, FfmpegFrame(path, 1)), 2);
    OsCloseMovie(movie);
}

TEST_P(NativeMovies, GrabByTimeShowsTheFrameOnScreenAtThatTime)
{
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg missing: run ./setup";
    vxtest::TempFolder folder;
    const std::string path = MakeMovie(folder, GetParam().file, GetParam().codec);
    OsMovie *movie = nullptr;
    // The size, duration and native outputs are optional and may be null.
    ASSERT_EQ(OsOpenMovie(path.c_str(), nullptr, &movie, nullptr, nullptr, nullptr, nullptr), 0);

    // 15 frames a second: a frame starts every 66.7 ms.
    const struct {
        // The position is the start of the shown frame, rounded to a millisecond. Frame 16 starts
        // at 16 / 15 s = 1066.7 ms, so 1060 still shows frame 15 at 1000, while 1070 shows frame
        // 16 at 1067. A time past the end gives the last frame, 29 / 15 s = 1933.
        int milliseconds, frame, position;
    } cases[] = {
        {0, 0, 0},        {1000, 15, 1000}, {1060, 15, 1000},
        {1070, 16, 1067}, {400, 6, 400},    {60000, kFrames - 1, 1933},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.milliseconds);
        uint32_t *pixels = nullptr;
        int width = 0, height = 0;
        // The 1 after the time makes the number milliseconds; with 0 there it is a frame number.
        ASSERT_EQ(OsGetMovieFrame(movie, c.milliseconds, 1, 0, &pixels, &width, &height, nullptr), 0);
        EXPECT_LE(FrameDifference(pixels, FfmpegFrame(path, c.frame)), 2);
        EXPECT_EQ(OsGetMoviePosition(movie), c.position);
    }
    // A frame number after a time grab steps from the start.
    uint32_t *pixels = nullptr;
    int width = 0, height = 0;
    ASSERT_EQ(OsGetMovieFrame(movie, 2, 0, 0, &pixels, &width, &height, nullptr), 0);
    EXPECT_LE(FrameDifference(pixels, FfmpegFrame(path, 2)), 2);

    // A seek reports the exact time asked for, although 1500 lies between the starts of frames 22
    // and 23.
    EXPECT_EQ(OsSeekMovie(movie, 1500), 0);
    EXPECT_EQ(OsGetMoviePosition(movie), 1500);
    // A seek past the end stops at the duration of 2000, not at the last frame's start of 1933.
    EXPECT_EQ(OsSeekMovie(movie, 90000), 0);
    EXPECT_EQ(OsGetMoviePosition(movie), 2000);
    OsCloseMovie(movie);
}

INSTANTIATE_TEST_SUITE_P(Containers, NativeMovies,
                         testing::Values(MovieCase{"clip.mp4", "libx264", "mov,mp4,m4a,3gp,3g2,mj2"},
                                         MovieCase{"clip.webm", "libvpx-vp9", "matroska,webm"}),
                         [](const testing::TestParamInfo<MovieCase> &param) {
                             // Test names may hold only letters, digits and underscores, so just
                             // the part after the dot is used: clip.mp4 gives mp4. Every file name
                             // in the list needs a dot.
                             return std::string(std::strchr(param.param.file, '.') + 1);
                         });

bool FolderEmpty(const std::string &path)
{
    // A folder that cannot be opened counts as not empty, so the check cannot pass by mistake.
    DIR *dir = opendir(path.c_str());
    if (!dir) return false;
    int entries = 0;
    while (dirent *entry = readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) entries++;
    closedir(dir);
    return entries == 0;
}

TEST(NativeMovieFiles, ALinkedMovieIsReadInPlaceWithoutATemporaryCopy)
{
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg missing: run ./setup";
    vxtest::TempFolder folder, temporary;
    const std::string path = MakeMovie(folder, "clip.mp4", "libx264");
    // The movie sits inside a bigger file, as a linked file sits inside an applet.
    const std::string movie = vxtest::ReadText(path);
    const std::string container = folder / "applet.bin";
    // The padding on both sides makes the offset and the length matter: reading from byte 0 would
    // meet only filler.
    vxtest::WriteText(container, std::string(1000, 'x') + movie + std::string(77, 'y'));
    char name[2048];
    ASSERT_EQ(MakeChunkName("clip.mp4", name, sizeof name, 1000, static_cast<int64_t>(movie.size()), 0,
                            container.c_str()),
              1);

    // This must come before the open, so that a temporary file made through TMPDIR lands in the
    // watched folder.
    vxtest::ScopedEnv tmpdir("TMPDIR", temporary.path().c_str());
    OsMovie *opened = nullptr;
    int width = 0, height = 0, duration = 0, native = 0;
    ASSERT_EQ(OsOpenMovie(name, nullptr, &opened, &width, &height, &duration, &native), 0);
    uint32_t *pixels = nullptr;
    ASSERT_EQ(OsGetMovieFrame(opened, 20, 0, 0, &pixels, &width, &height, nullptr), 0);
    EXPECT_LE(FrameDifference(pixels, FfmpegFrame(path, 20)), 2);
    // Checked while the movie is still open, since a copy removed on closing would otherwise go
    // unnoticed.
    EXPECT_TRUE(FolderEmpty(temporary.path()));
    OsCloseMovie(opened);
}

TEST(NativeMovieFiles, WhatIsNoMovieIsNotRecognisedWithItsPath)
{
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg missing: run ./setup";
    vxtest::TempFolder folder;
    const std::string text = folder / "notes.txt", sound = folder / "tone.wav", missing = folder / "none.mp4";
    vxtest::WriteText(text, "not a movie at all\n");
    // The sound is a real media file but has no picture stream, a different case from plain text
    // or an absent file.
    ASSERT_EQ(vxtest::Shell("ffmpeg -loglevel error -y -f lavfi -i sine=duration=0.2 '" + sound + "'"), 0);
    for (const std::string &path : {text, sound, missing}) {
        SCOPED_TRACE(path);
        // A non-null start value, never dereferenced, proves that a failed open itself sets the
        // pointer to null.
        OsMovie *movie = reinterpret_cast<OsMovie *>(&folder);
        // Cleared on each round so that a path left by an earlier failure cannot satisfy the
        // check.
        SetErrorString("");
        EXPECT_EQ(OsOpenMovie(path.c_str(), nullptr, &movie, nullptr, nullptr, nullptr, nullptr),
                  ERR_LOADVIDEO);
        EXPECT_EQ(movie, nullptr);
        EXPECT_EQ(std::string(GetErrorString()), path);
    }
}

TEST(NativeMovieFiles, WithoutTheConverterLibraryMoviesAreRefused)
{
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg missing: run ./setup";
    vxtest::TempFolder folder;
    const std::string path = MakeMovie(folder, "clip.mp4", "libx264");
    // This entry is shared by the whole process, so it has to be restored before other code uses
    // the library.
    LazyLibrary &library = VxLazySwscale;
    LazyLibrary saved{library.soname, {library.state.load()}, library.handle};
    library.soname = "libvx-missing-picture-converter.so.0";
    // Zero with a null handle is the state of a library not yet opened, so the next use looks it
    // up under the changed name.
    library.state.store(0);
    library.handle = nullptr;
    OsMovie *movie = nullptr;
    // EXPECT rather than ASSERT, because a return here would skip the restoring lines below.
    EXPECT_EQ(OsOpenMovie(path.c_str(), nullptr, &movie, nullptr, nullptr, nullptr, nullptr), ERR_QUICKTIME);
    library.soname = saved.soname;
    library.state.store(saved.state.load());
    library.handle = saved.handle;
    // The same file now opens, which shows that the refusal came from the library and not from the
    // movie.
    ASSERT_EQ(OsOpenMovie(path.c_str(), nullptr, &movie, nullptr, nullptr, nullptr, nullptr), 0);
    OsCloseMovie(movie);
}

} // namespace
