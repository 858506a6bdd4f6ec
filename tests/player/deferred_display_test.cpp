// The display of a plain applet opens on first use: which declarations defer it, and whole
// runs of the player that show what an applet sees and when the window system is loaded.
#include "display/adapter/installed_adapter.h"
#include "kernel/applet/applet.h"
#include "kernel/process/player_records.h"
#include "objects/bgpic/bgpic.h"
#include "player/deferred_display.h"
#include "support/player_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

using namespace playertest;

namespace
{

class DeferrableDeclarations : public ::testing::Test
{
  protected:
    void SetUp() override { AllowDisplayDeferral(1); }
    void TearDown() override
    {
        AllowDisplayDeferral(0);
        FreePreprocessorObjects(&applet_.declarations);
    }
    DisplayDeclaration &Display()
    {
        return *static_cast<DisplayDeclaration *>(FindDeclaration(&applet_, DECL_DISPLAY, 1)->record);
    }
    AppletRecord applet_{};
};

TEST_F(DeferrableDeclarations, OnlyOneWindowedDisplayWithNothingItNamesDefers)
{
    struct Case {
        const char *name;
        std::function<void(AppletRecord &, DisplayDeclaration &)> change;
        int defers;
    } cases[] = {
        {"the default display", [](AppletRecord &, DisplayDeclaration &) {}, 1},
        {"asked windowed", [](AppletRecord &, DisplayDeclaration &d) { d.backfillOptions.displayMode = 1; },
         1},
        {"a warning beside it",
         [](AppletRecord &a, DisplayDeclaration &) {
             AddPreprocessorObject(&a, DECL_WARNING, 0, "careful", 0, 0, 0, 0, nullptr, nullptr, nullptr);
         },
         1},
        {"full screen", [](AppletRecord &, DisplayDeclaration &d) { d.backfillOptions.displayMode = 2; }, 0},
        {"the mode asked at start",
         [](AppletRecord &, DisplayDeclaration &d) { d.backfillOptions.displayMode = 3; }, 0},
        {"the desktop", [](AppletRecord &, DisplayDeclaration &d) { d.backfillOptions.desktop = 1; }, 0},
        {"a menu", [](AppletRecord &, DisplayDeclaration &d) { d.menu = 1; }, 0},
        {"a picture", [](AppletRecord &, DisplayDeclaration &d) { d.bgpic = 2; }, 0},
        {"a texture brush", [](AppletRecord &, DisplayDeclaration &d) { d.fillStyle = FILLTEXTURE; }, 0},
        {"a brush declared too",
         [](AppletRecord &a, DisplayDeclaration &) {
             AddPreprocessorObject(&a, DECL_BRUSH, 1, "b.png", 0, 0, 0, 0, nullptr, nullptr, nullptr);
         },
         0},
    };
    for (const Case &c : cases) {
        FreePreprocessorObjects(&applet_.declarations);
        ASSERT_EQ(AddDefaultDisplay(&applet_, nullptr), 0);
        c.change(applet_, Display());
        EXPECT_EQ(CanDeferDisplay(&applet_), c.defers) << c.name;
    }
}

TEST_F(DeferrableDeclarations, NothingDefersOutsideThePlayersRunOrWithoutADisplay)
{
    EXPECT_EQ(CanDeferDisplay(&applet_), 0);
    ASSERT_EQ(AddDefaultDisplay(&applet_, nullptr), 0);
    AllowDisplayDeferral(0);
    EXPECT_EQ(CanDeferDisplay(&applet_), 0);
}

// A display adapter opens its displays itself: the first display never waits for first use
// while one is installed, and defers again once it is gone.
TEST_F(DeferrableDeclarations, AnInstalledDisplayAdapterOpensTheDisplayAtOnce)
{
    ASSERT_EQ(AddDefaultDisplay(&applet_, nullptr), 0);
    PluginInfo adapter{};
    SetInstalledDisplayAdapter(&adapter);
    const int withAdapter = CanDeferDisplay(&applet_);
    SetInstalledDisplayAdapter(nullptr);
    EXPECT_EQ(withAdapter, 0);
    EXPECT_EQ(CanDeferDisplay(&applet_), 1);
}

// Sets an environment variable for one run and puts the old value back.
class ScopedEnv
{
  public:
    ScopedEnv(const char *name, const char *value) : name_(name)
    {
        if (const char *old = std::getenv(name)) old_ = old, had_ = true;
        setenv(name, value, 1);
    }
    ~ScopedEnv()
    {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

  private:
    const char *name_;
    std::string old_;
    bool had_ = false;
};

// Runs a one-chunk applet quietly with the loader's list of opened files in the output.
RunResult RunWithLoadedFiles(const TempDir &dir, const std::string &script)
{
    std::string applet = dir.File("plain.vxa");
    WriteBytes(applet, vxpack::AppletBuilder().Script(vxasm::Assemble(script)).Name("plain").Build());
    ScopedEnv trace("LD_DEBUG", "files");
    return RunPlayer({applet, "-QUIET"});
}

bool Loaded(const RunResult &run, const char *soname)
{
    return run.output.find(soname) != std::string::npos;
}

TEST(DeferredDisplayRun, TheWindowSystemLoadsOnlyForCommandsThatMayUseADisplay)
{
    SKIP_WITHOUT_PLAYER();
    struct Case {
        const char *name;
        const char *script;
        const char *printed;
        bool loadsSdl;
    } cases[] = {
        {"a print", "getglobal r0 \"debugprint\"\nloadconst r1 \"hello\"\ncall r0 2 1\nreturn r0 1\n",
         "hello\n", false},
        {"strings and maths",
         "getglobal r0 \"debugprint\"\ngetglobal r1 \"strlen\"\nloadconst r2 \"abcd\"\ncall r1 2 2\n"
         "getglobal r2 \"abs\"\nloadconst r3 -3\ncall r2 2 2\ncall r0 3 1\nreturn r0 1\n",
         "4 3\n", false},
        {"the display's width",
         "getglobal r0 \"debugprint\"\ngetglobal r1 \"getattribute\"\nloadconst r2 21\nloadconst r3 1\n"
         "loadconst r4 0\ncall r1 4 2\ncall r0 2 1\nreturn r0 1\n",
         "640\n", true},
        {"the display's picture, number 1 as at start-up",
         "getglobal r0 \"debugprint\"\nloadconst r1 \"picture\"\ngetglobal r2 \"getattribute\"\n"
         "loadconst r3 21\nloadconst r4 1\nloadconst r5 27\ncall r2 4 2\ncall r0 3 1\nreturn r0 1\n",
         "picture 1\n", true},
        {"a wait",
         "getglobal r0 \"wait\"\nloadconst r1 1\ncall r0 2 1\ngetglobal r0 \"debugprint\"\n"
         "loadconst r1 \"waited\"\ncall r0 2 1\nreturn r0 1\n",
         "waited\n", true},
    };
    for (const Case &c : cases) {
        TempDir dir;
        RunResult run = RunWithLoadedFiles(dir, c.script);
        EXPECT_EQ(run.status, 0) << c.name << "\n" << run.output;
        EXPECT_NE(run.output.find(c.printed), std::string::npos) << c.name << "\n" << run.output;
        EXPECT_EQ(Loaded(run, "libSDL2-2.0.so.0"), c.loadsSdl) << c.name;
        // Nothing of these needs ICU either.
        EXPECT_FALSE(Loaded(run, "libicuuc.so")) << c.name;
    }
}

// A script that computes for a while opens its display so that its window shows, but only
// where a window could show.
TEST(DeferredDisplayRun, AComputingScriptOpensItsDisplayOnlyWhereAWindowCouldShow)
{
    SKIP_WITHOUT_PLAYER();
    // 30 million loop steps: far longer than the player waits before it opens the display.
    const std::string script =
        "loadconst r0 0\nloadconst r1 0\nloadconst r2 30000000\nloadconst r3 1\n"
        "jump check\nbody:\nadd r0 r0 r3\ncheck:\nforloop r1 body\n"
        "getglobal r4 \"debugprint\"\nloadconst r5 \"done\"\ncall r4 2 1\nreturn r0 1\n";
    const struct {
        const char *driver;
        bool opens;
    } cases[] = {{"dummy", true}, {nullptr, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.driver ? c.driver : "no window system");
        TempDir dir;
        std::string applet = dir.File("compute.vxa");
        WriteBytes(applet, vxpack::AppletBuilder().Script(vxasm::Assemble(script)).Name("compute").Build());
        std::vector<std::string> command = {"/usr/bin/env",    "-u", "DISPLAY",         "-u",
                                            "WAYLAND_DISPLAY", "-u", "SDL_VIDEODRIVER", "LD_DEBUG=files"};
        if (c.driver) command.push_back(std::string("SDL_VIDEODRIVER=") + c.driver);
        command.insert(command.end(), {PlayerPath(), applet, "-QUIET"});
        RunResult run = RunProgram(command);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("done\n"), std::string::npos) << run.output;
        EXPECT_EQ(Loaded(run, "libSDL2-2.0.so.0"), c.opens);
    }
}

TEST(DeferredDisplayRun, AnAppletThatNeverUsesItsDisplayRunsWithoutAWindowSystem)
{
    SKIP_WITHOUT_PLAYER();
    ScopedEnv driver("SDL_VIDEODRIVER", "no-such-driver");
    TempDir dir;
    std::string applet = dir.File("print.vxa");
    WriteBytes(applet, vxpack::AppletBuilder().Script(PrintChunk("computed")).Build());
    RunResult run = RunPlayer({applet, "-QUIET"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "computed\n");
}

// Loading a sound opens the audio output but not the display: with no window system to be
// had, the load still runs (and freeing the sample finds it, where a missing one is an error).
TEST(DeferredDisplayRun, ASampleLoadRunsWithoutAWindowSystem)
{
    SKIP_WITHOUT_PLAYER();
    ScopedEnv video("SDL_VIDEODRIVER", "no-such-driver");
    ScopedEnv audio("SDL_AUDIODRIVER", "dummy");
    TempDir dir;
    std::string wave = dir.File("tone.wav");
    ASSERT_EQ(std::system(("sox -n -r 22050 -c 1 -b 16 '" + wave + "' synth 0.2 sine 440").c_str()), 0);
    std::string applet = dir.File("sample.vxa");
    const std::string script =
        "getglobal r0 \"loadsample\"\nloadconst r1 1\nloadconst r2 \"" + wave +
        "\"\ncall r0 3 1\ngetglobal r0 \"freesample\"\nloadconst r1 1\ncall r0 2 1\n"
        "getglobal r0 \"debugprint\"\nloadconst r1 \"loaded\"\ncall r0 2 1\nreturn r0 1\n";
    WriteBytes(applet, vxpack::AppletBuilder().Script(vxasm::Assemble(script)).Build());
    RunResult run = RunPlayer({applet, "-QUIET"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "loaded\n");
}

TEST(DeferredDisplayRun, AnErrorWithoutAWindowSystemGoesToTheConsole)
{
    SKIP_WITHOUT_PLAYER();
    TempDir dir;
    std::string applet = dir.File("error.vxa");
    WriteBytes(applet, vxpack::AppletBuilder().Script(CallChunk("nosuchcommand", "1")).Build());
    // No window system at all: the error box could not be answered, so the run must end. The
    // time limit only keeps a player that waits for ever from stopping the test run.
    RunResult run = RunProgram({"/usr/bin/timeout", "120", "/usr/bin/env", "-u", "DISPLAY", "-u",
                                "WAYLAND_DISPLAY", "-u", "SDL_VIDEODRIVER", PlayerPath(), applet, "-QUIET"});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("nosuchcommand"), std::string::npos) << run.output;
}

TEST(DeferredDisplayRun, TheConsoleReadsAsWithTheDisplayMadeAtStart)
{
    SKIP_WITHOUT_PLAYER();
    TempDir dir;
    std::string applet = dir.File("print.vxa");
    WriteBytes(applet, vxpack::AppletBuilder().Script(PrintChunk("first line")).Build());
    RunResult run = RunPlayer({applet});
    EXPECT_EQ(run.status, 0) << run.output;
    size_t action = run.output.find("Preparing display...done\nAnd Action!\n");
    ASSERT_NE(action, std::string::npos) << run.output;
    EXPECT_NE(run.output.find("first line\n", action), std::string::npos) << run.output;
}

} // namespace
