// Every effect id runs to its end through vxfx on some target, size and speed, and leaves
// on the display what ImageMagick composes from the same PNG files: the new picture, the
// object over the background, or the background alone after hiding. The piece log keeps
// one line per piece.
#include "support/player_test_support.h"

#include "gfx/codecs/png_codec.h"
#include "support/xvfb_children.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

std::string VxfxPath()
{
    return std::string(VX_BINARY_DIR) + "/bin/vxfx";
}

struct Size {
    int width, height;
};

// A picture that differs at every pixel; alpha none, a mask colour in a checker, or a ramp.
enum class Planes { Opaque, Keyed, Ramp };
constexpr uint32_t kKey = 0x00FF00;

void WritePng(const std::string &path, Size size, uint32_t seed, Planes planes)
{
    std::vector<uint32_t> argb(size_t(size.width) * size.height);
    for (int y = 0; y < size.height; y++)
        for (int x = 0; x < size.width; x++) {
            uint32_t rgb = (uint32_t(x) * 0x0B0305u + uint32_t(y) * 0x050B03u + seed * 0x2F1D07u) & 0xFFFFFF;
            if (rgb == kKey) rgb ^= 1;
            uint32_t alpha = 0xFF000000u;
            if (planes == Planes::Keyed && (x / 3 + y / 3) % 2) rgb = kKey;
            if (planes == Planes::Ramp)
                alpha = uint32_t(x * 255 / (size.width > 1 ? size.width - 1 : 1)) << 24;
            argb[size_t(y) * size.width + x] = alpha | rgb;
        }
    PngWriteRequest request{};
    request.fileName = path.c_str();
    request.pixels = argb.data();
    request.bytesPerRow = size.width * 4;
    request.width = size.width;
    request.height = size.height;
    request.hasAlpha = planes == Planes::Ramp;
    SavePng(&request);
    ASSERT_EQ(request.error, 0) << path;
}

// The RGB of an image file through ImageMagick, after the operations.
std::vector<uint32_t> ReadRgb(const std::vector<std::string> &convert, const std::string &ppm, Size size)
{
    std::vector<std::string> argv = {"/usr/bin/env", "convert"};
    argv.insert(argv.end(), convert.begin(), convert.end());
    for (const char *a : {"-depth", "8", "-type", "TrueColor"})
        argv.push_back(a);
    argv.push_back(ppm);
    const playertest::RunResult run = playertest::RunProgram(argv);
    EXPECT_EQ(run.status, 0) << run.output;
    std::ifstream in(ppm, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    in.get();
    std::vector<uint32_t> out;
    if (magic != "P6" || w != size.width || h != size.height || max != 255) return out;
    std::vector<unsigned char> bytes(size_t(w) * h * 3);
    in.read(reinterpret_cast<char *>(bytes.data()), std::streamsize(bytes.size()));
    for (size_t i = 0; i < size_t(w) * h; i++)
        out.push_back(uint32_t(bytes[3 * i]) << 16 | uint32_t(bytes[3 * i + 1]) << 8 | bytes[3 * i + 2]);
    return out;
}

// How many pixels differ by more than fuzz in a channel (-1 without both images).
int Differences(const std::vector<uint32_t> &got, const std::vector<uint32_t> &want, int fuzz)
{
    if (got.empty() || got.size() != want.size()) return -1;
    int wrong = 0;
    for (size_t i = 0; i < got.size(); i++)
        for (int shift : {0, 8, 16})
            if (std::abs(int(got[i] >> shift & 0xFF) - int(want[i] >> shift & 0xFF)) > fuzz) {
                wrong++;
                break;
            }
    return wrong;
}

enum class Target {
    Change,
    ChangeLayers,
    Keyed,
    Alpha,
    KeyedLayer,
    AlphaLayer,
    ShowShadowed,
    HideShadowed,
    Remove,
    Undo,
    Text,
    Part,
    Count
};
const char *Name(Target t)
{
    static const char *names[] = {"picture change",
                                  "picture change with layers",
                                  "masked brush",
                                  "alpha brush",
                                  "masked layer",
                                  "alpha layer",
                                  "ShowLayerFX with a shadow",
                                  "HideLayerFX with a shadow",
                                  "RemoveLayerFX",
                                  "UndoFX",
                                  "text object",
                                  "picture part"};
    return names[int(t)];
}

class VxfxTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (access(VxfxPath().c_str(), X_OK) != 0) GTEST_SKIP() << "vxfx is not built";
    }
    playertest::TempDir dir;
};

class FinalFrameTest : public VxfxTest, public ::testing::WithParamInterface<int>
{
};

// Fourteen groups of ten ids, so that the runs spread over the test jobs.
constexpr int kGroupSize = 10;

TEST_P(FinalFrameTest, EveryIdEndsOnWhatImageMagickComposes)
{
    const Size sizes[] = {{1, 1}, {7, 6}, {101, 67}, {640, 480}};
    const int speeds[] = {-1, -2, -3, 7, 2147483647};
    constexpr int kTargets = int(Target::Count);
    for (int id = GetParam() * kGroupSize; id < (GetParam() + 1) * kGroupSize; id++) {
        // Each id meets another target, size and speed, so that the table covers them all.
        auto target = Target(id % kTargets);
        // The whole-picture movers run only for picture changes (objects get HSTRIPES): their
        // ids alternate between a change with layers and one without.
        if ((id >= 74 && id <= 81) || (id >= 101 && id <= 104) || id == 111 || id == 112 ||
            (id >= 118 && id <= 131))
            target = id % 2 ? Target::ChangeLayers : Target::Change;
        const Size size = sizes[(id / kTargets + id) % 4];
        const int speed = speeds[(id / 3) % 5];
        SCOPED_TRACE(std::string(Name(target)) + ", id " + std::to_string(id) + ", " +
                     std::to_string(size.width) + "x" + std::to_string(size.height) + ", speed " +
                     std::to_string(speed));
        const std::string out = dir.File("run" + std::to_string(id));
        ASSERT_EQ(mkdir(out.c_str(), 0700), 0);
        std::vector<std::string> options = {"--speed", std::to_string(speed)};
        std::vector<std::string> reference;
        // Objects lie at an offset inside a background a little larger.
        const Size background{size.width + 20, size.height + 14};
        const std::string bg = dir.File("bg" + std::to_string(id) + ".png");
        WritePng(bg, background, 1, Planes::Opaque);
        Size shown = background;
        int fuzz = 0;
        const bool change = target == Target::Change || target == Target::ChangeLayers;
        const bool layers = target != Target::Change && target != Target::Keyed && target != Target::Alpha &&
                            target != Target::Text && target != Target::Part;
        if (layers) options.push_back("--layers");
        std::vector<std::string> files;
        if (change) {
            // The old picture is the new one's size, so the display keeps its size.
            const std::string oldPng = dir.File("old" + std::to_string(id) + ".png");
            const std::string newPng = dir.File("new" + std::to_string(id) + ".png");
            WritePng(oldPng, size, 2, Planes::Opaque);
            WritePng(newPng, size, 3, Planes::Opaque);
            shown = size;
            files = {oldPng, newPng, out};
            reference = {newPng};
        } else {
            const bool alpha = target == Target::Alpha || target == Target::AlphaLayer ||
                               target == Target::ShowShadowed || target == Target::HideShadowed;
            const std::string object = dir.File("object" + std::to_string(id) + ".png");
            // A part is taken from the middle of a larger picture.
            const Size objectSize = target == Target::Part ? Size{size.width + 9, size.height + 5} : size;
            WritePng(object, objectSize, 4, alpha ? Planes::Ramp : Planes::Keyed);
            options.insert(options.end(), {"--object", "11", "7"});
            if (alpha)
                options.push_back("--alpha");
            else if (target != Target::Part && target != Target::Text)
                options.insert(options.end(), {"--mask", "00FF00"});
            if (target == Target::Text) options.insert(options.end(), {"--text", "Vx " + std::to_string(id)});
            if (target == Target::Part)
                options.insert(options.end(),
                               {"--part", "4", "3", std::to_string(size.width), std::to_string(size.height)});
            if (target == Target::ShowShadowed) options.insert(options.end(), {"--show", "--shadow"});
            if (target == Target::HideShadowed) options.insert(options.end(), {"--hide", "--shadow"});
            if (target == Target::Remove) options.push_back("--remove");
            if (target == Target::Undo) options.push_back("--undo");
            files = {bg, object, out};
            if (target == Target::HideShadowed || target == Target::Remove || target == Target::Undo) {
                reference = {bg};
            } else if (target == Target::Text || target == Target::ShowShadowed) {
                // What the object shows without an effect, as vxfx draws it directly.
                const std::string plain = dir.File("plain" + std::to_string(id));
                ASSERT_EQ(mkdir(plain.c_str(), 0700), 0);
                std::vector<std::string> argv = {VxfxPath(), "--plain"};
                for (const std::string &o : options)
                    if (o != "--show") argv.push_back(o);
                // Anti-aliased text meets the background once on the display, and once
                // when flattened for the effect.
                fuzz = target == Target::Text ? 1 : 0;
                argv.insert(argv.end(), {"0", bg, object, plain});
                const playertest::RunResult run = playertest::RunProgram(argv);
                ASSERT_EQ(run.status, 0) << run.output;
                reference = {plain + "/final.png"};
            } else {
                reference = {bg, "(", object};
                if (target == Target::Part)
                    reference.insert(reference.end(),
                                     {"-crop",
                                      std::to_string(size.width) + "x" + std::to_string(size.height) + "+4+3",
                                      "+repage"});
                else if (!alpha)
                    reference.insert(reference.end(), {"-transparent", "#00FF00"});
                reference.insert(reference.end(),
                                 {")", "-geometry", "+11+7", "-compose", "over", "-composite"});
                fuzz = alpha ? 1 : 0;
            }
        }
        std::vector<std::string> argv = {VxfxPath()};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(std::to_string(id));
        argv.insert(argv.end(), files.begin(), files.end());
        const playertest::RunResult run = playertest::RunProgram(argv);
        ASSERT_EQ(run.status, 0) << run.output;
        const std::vector<uint32_t> want = ReadRgb(reference, dir.File("want.ppm"), shown);
        const std::vector<uint32_t> got = ReadRgb({out + "/final.png"}, dir.File("got.ppm"), shown);
        EXPECT_EQ(Differences(got, want, fuzz), 0);
        // One line per piece, as the piece tables read them.
        std::ifstream log(out + "/pieces.log");
        std::string line;
        while (std::getline(log, line)) {
            std::istringstream words(line);
            std::string stepWord, pieceWord;
            int step = 0, px = 0, py = 0, pw = 0, ph = 0, flags = 0;
            words >> stepWord >> step >> pieceWord >> px >> py >> pw >> ph >> flags;
            ASSERT_TRUE(words && stepWord == "step" && pieceWord == "piece" && step >= 1) << line;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Ids, FinalFrameTest, ::testing::Range(0, 14));

TEST_F(VxfxTest, ChosenStepsAreSavedAndBadRequestsRefused)
{
    const std::string oldPng = dir.File("old.png"), newPng = dir.File("new.png");
    WritePng(oldPng, {40, 30}, 2, Planes::Opaque);
    WritePng(newPng, {40, 30}, 3, Planes::Opaque);
    const std::string out = dir.File("out");
    ASSERT_EQ(mkdir(out.c_str(), 0700), 0);
    // HSTRIPES16 at 10 pixels a step over 40 columns: 4 steps.
    playertest::RunResult run = playertest::RunProgram(
        {VxfxPath(), "--steps", "1,3-4", "--speed", "10", "HSTRIPES16", oldPng, newPng, out});
    ASSERT_EQ(run.status, 0) << run.output;
    for (const char *name : {"step-1.png", "step-3.png", "step-4.png", "final.png"})
        EXPECT_EQ(access((out + "/" + name).c_str(), R_OK), 0) << name;
    EXPECT_NE(access((out + "/step-2.png").c_str(), R_OK), 0);
    // A step drawn part-way differs from both pictures; the last equals the new one.
    const Size size{40, 30};
    const std::vector<uint32_t> first = ReadRgb({out + "/step-1.png"}, dir.File("a.ppm"), size);
    const std::vector<uint32_t> last = ReadRgb({out + "/final.png"}, dir.File("b.ppm"), size);
    const std::vector<uint32_t> wanted = ReadRgb({newPng}, dir.File("c.ppm"), size);
    const std::vector<uint32_t> before = ReadRgb({oldPng}, dir.File("d.ppm"), size);
    EXPECT_GT(Differences(first, wanted, 0), 0);
    EXPECT_GT(Differences(first, before, 0), 0);
    EXPECT_EQ(Differences(last, wanted, 0), 0);

    const std::vector<std::vector<std::string>> refused = {
        {VxfxPath()},
        {VxfxPath(), "NOSUCHEFFECT", oldPng, newPng, out},
        {VxfxPath(), "--hide", "3", oldPng, newPng, out},
        {VxfxPath(), "--steps", "x", "3", oldPng, newPng, out},
        {VxfxPath(), "3", dir.File("missing.png"), newPng, out},
    };
    for (const auto &argv : refused) {
        run = playertest::RunProgram(argv);
        EXPECT_NE(run.status, 0) << argv.size() << ": " << run.output;
        EXPECT_NE(run.output.find("vxfx"), std::string::npos) << run.output;
    }
}

// ---- Under Xvfb ---------------------------------------------------------------------------

TEST(VxfxXvfb, AnAsyncFrameOnScreenIsVxfxsStep)
{
    vxtest::RunXvfbChildren("VxfxXvfbChild.*", 24, {"import", "xdotool"});
}

class VxfxXvfbChild : public VxfxTest
{
  protected:
    void SetUp() override
    {
        if (!vxtest::InXvfbChild()) GTEST_SKIP() << "runs only under Xvfb, started by VxfxXvfb";
        VxfxTest::SetUp();
    }
};

// A script advances an asynchronous HSTRIPES16 of a brush three frames and then waits;
// the window then shows what vxfx saves as step 3.
TEST_F(VxfxXvfbChild, TheThirdFrameMatches)
{
    SKIP_WITHOUT_PLAYER();
    const Size size{64, 48};
    const std::string oldPng = dir.File("old.png"), newPng = dir.File("new.png");
    WritePng(oldPng, size, 2, Planes::Opaque);
    WritePng(newPng, {40, 30}, 3, Planes::Opaque);
    const std::string call = "    call r0 ";
    std::string source = ".source \"@grab.vxs\"\n.line 1\n"
                         "    getglobal r0 \"loadbgpic\"\n    loadconst r1 1\n    loadconst r2 \"" +
                         oldPng +
                         "\"\n    call r0 3 1\n"
                         "    getglobal r0 \"displaybgpic\"\n    loadconst r1 1\n    call r0 2 1\n"
                         "    getglobal r0 \"loadbrush\"\n    loadconst r1 1\n    loadconst r2 \"" +
                         newPng +
                         "\"\n    call r0 3 1\n"
                         "    getglobal r0 \"displaybrushfx\"\n    loadconst r1 1\n    loadconst r2 5\n"
                         "    loadconst r3 4\n    newtable r4 0 3\n    settable r4 \"type\" 4\n"
                         "    settable r4 \"speed\" 10\n    settable r4 \"async\" 1\n    call r0 5 2\n"
                         "    move r5 r0\n";
    for (int frame = 0; frame < 3; frame++)
        source += "    getglobal r0 \"asyncdrawframe\"\n    move r1 r5\n    call r0 2 1\n";
    // The script says it is done in a file, as its output reaches the pipe only at exit.
    const std::string readyFile = dir.File("ready");
    source += "    getglobal r0 \"stringtofile\"\n    loadconst r1 \"ready\"\n    loadconst r2 \"" +
              readyFile +
              "\"\n    call r0 3 1\n"
              "wait:\n    getglobal r0 \"wait\"\n    loadconst r1 5\n    call r0 2 1\n    jump wait\n"
              "    return r0 1\n";
    const std::string applet = dir.File("grab.vxa");
    playertest::WriteBytes(applet, vxpack::AppletBuilder()
                                       .DisplaySize(size.width, size.height)
                                       .DisplayTitle("vxfxgrab")
                                       .Script(vxasm::Assemble(source))
                                       .Build());
    // The player runs until the frame is grabbed.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string player = playertest::PlayerPath(), quiet = "-QUIET";
    std::string appletArg = applet;
    char *argv[] = {player.data(), appletArg.data(), quiet.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    // Waits by the clock, not by a count of tries: on a loaded machine each search takes long.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline && access(readyFile.c_str(), R_OK) != 0)
        usleep(100000);
    std::string window;
    const bool ready = access(readyFile.c_str(), R_OK) == 0;
    // A search fails now and then while some window goes away during its walk (BadWindow):
    // only a whole one counts, and it is asked again until the time is up.
    while (ready && window.empty() && std::chrono::steady_clock::now() < deadline) {
        std::string found;
        if (vxtest::Shell("timeout 20 xdotool search --onlyvisible --pid " + std::to_string(pid), &found) ==
            0) {
            std::istringstream lines(found);
            for (std::string line; std::getline(lines, line);)
                if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) window = line;
        }
        if (window.empty()) usleep(100000);
    }
    // Give the server the drawing, then read the window back.
    usleep(300000);
    int grabbed = -1;
    if (!window.empty())
        grabbed = vxtest::Shell("import -window " + window + " '" + dir.File("screen.png") + "'");
    kill(pid, SIGTERM);
    std::string output;
    char buffer[512];
    ssize_t n = 0;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, size_t(n));
    waitpid(pid, nullptr, 0);
    close(fds[0]);
    ASSERT_TRUE(ready) << output;
    ASSERT_EQ(grabbed, 0) << window;

    const std::string out = dir.File("vxfx");
    ASSERT_EQ(mkdir(out.c_str(), 0700), 0);
    const playertest::RunResult run = playertest::RunProgram(
        {VxfxPath(), "--object", "5", "4", "--speed", "10", "--steps", "3", "4", oldPng, newPng, out});
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<uint32_t> screen = ReadRgb({dir.File("screen.png")}, dir.File("a.ppm"), size);
    const std::vector<uint32_t> step = ReadRgb({out + "/step-3.png"}, dir.File("b.ppm"), size);
    const std::vector<uint32_t> before = ReadRgb({oldPng}, dir.File("c.ppm"), size);
    EXPECT_EQ(Differences(screen, step, 0), 0);
    // Part-way: neither the old picture nor the end.
    EXPECT_GT(Differences(step, before, 0), 0);
}

} // namespace
