// The end of everything that runs on by itself (a sample, a music, an anim played
// asynchronously, a video, a move, a layer effect, a timeout), as an applet meets it in the
// built player: once the thing has ended, its query answers that it no longer runs and a new
// start is taken, whether or not end handlers are installed, and installed handlers are still
// told. The applet waits 100 ms between its looks and gives up only after 400 looks.
#include "support/player_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace playertest;

namespace
{

constexpr int kLooks = 400;
const char *const kEndEvents[] = {"onsampleend", "onmusicend", "onvideoend"};

// Assembly of the applet. Registers: r0 the handle of what runs, r5 the answer of a look; every call is made
// at r10, its first result (in the error form, the error code, then the first result in r11) left there. A
// piece of assembly, made anew at each use: its labels must differ from every other's.
using Code = std::function<std::string()>;

class Script
{
  public:
    // Arguments: numbers, strings, "r0", "f:NAME" (a closure of the nested function) or a
    // table "{key=value,...}".
    Script &Call(const std::string &command, const std::vector<std::string> &args = {},
                 bool errorForm = false)
    {
        Line("getglobal r10 \"" + command + "\"");
        int reg = 11;
        for (const std::string &arg : args) {
            const std::string r = "r" + std::to_string(reg++);
            if (arg == "r0") {
                Line("move " + r + " r0");
            } else if (arg.rfind("f:", 0) == 0) {
                Line("closure " + r + " " + arg.substr(2));
            } else if (arg[0] == '{') {
                Line("newtable " + r + " 0 0");
                const std::string fields = arg.substr(1, arg.size() - 2);
                for (size_t at = 0; at < fields.size();) {
                    size_t comma = fields.find(',', at);
                    if (comma == std::string::npos) comma = fields.size();
                    const std::string field = fields.substr(at, comma - at);
                    const size_t equals = field.find('=');
                    Line("settable " + r + " \"" + field.substr(0, equals) + "\" " +
                         field.substr(equals + 1));
                    at = comma + 1;
                }
            } else {
                Line("loadconst " + r + " " + arg);
            }
        }
        return Line(std::string(errorForm ? "callerr" : "call") + " r10 " + std::to_string(args.size() + 1) +
                    (errorForm ? " 3" : " 2"));
    }
    // r5 = 1 when the comparison ("eq" or "lt") of a and b holds, else 0.
    Script &Set(const std::string &op, const std::string &a, const std::string &b)
    {
        const std::string yes = Label(), done = Label();
        Line(op + " 1 " + a + " " + b).Line("jump " + yes);
        Line("loadconst r5 0").Line("jump " + done);
        return Raw(yes + ":\n").Line("loadconst r5 1").Raw(done + ":\n");
    }
    // r5 = 1 when r10 is true, else 0.
    Script &Truth()
    {
        const std::string yes = Label(), done = Label();
        Line("test r10 r10 1").Line("jump " + yes);
        Line("loadconst r5 0").Line("jump " + done);
        return Raw(yes + ":\n").Line("loadconst r5 1").Raw(done + ":\n");
    }
    // Runs the look until it sets r5 to 1 or the looks run out, with Wait(5) between looks.
    // The looks are written out one after another: a loop's jump back would run the line
    // hook, whose poll takes ended sounds in, and the applet would see what the hook did
    // rather than what its own commands answer.
    Script &Until(const Code &look)
    {
        const std::string done = Label();
        for (int i = 0; i < kLooks; i++)
            Raw(look()).Line("eq 1 r5 1").Line("jump " + done).Call("wait", {"5"});
        return Raw(look()).Raw(done + ":\n");
    }
    // Prints "tag r5".
    Script &Print(const std::string &tag)
    {
        Line("getglobal r10 \"debugprint\"").Line("loadconst r11 \"" + tag + "\"");
        return Line("move r12 r5").Line("call r10 3 1");
    }
    Script &Raw(const std::string &text)
    {
        text_ += text;
        return *this;
    }
    Script &Raw(const Code &code) { return code ? Raw(code()) : *this; }
    Script &Line(const std::string &line) { return Raw("    " + line + "\n"); }
    const std::string &Text() const { return text_; }

    // Unique across every fragment: fragments are made apart and joined.
    static std::string Label()
    {
        static int labels = 0;
        return "l" + std::to_string(labels++);
    }

  private:
    std::string text_;
};

// A look: the command's result (or error code) compared with the value.
Code Answers(const std::string &command, const std::vector<std::string> &args, const std::string &value,
             bool errorForm = false)
{
    return [=] { return Script().Call(command, args, errorForm).Set("eq", "r10", value).Text(); };
}

// One kind of thing that ends by itself; each field is assembly.
struct Kind {
    const char *name;
    Code setup;
    Code start;   // starts it; an async draw's handle goes to r0
    Code ended;   // a look: r5 1 once it has ended (its query where it has one)
    Code query;   // a look right after the end: r5 1 when it answers "not running"
    Code restart; // a look: r5 1 when a new start was taken (its handle left in r11)
    bool refuses; // a start while it runs is refused
    Code running; // a look right after the new start: r5 1 when it runs
    Code finish;
};

std::vector<Kind> Kinds(const TempDir &dir)
{
    auto file = [&dir](const char *name) { return "\"" + dir.File(name) + "\""; };
    using Calls = std::vector<std::pair<std::string, std::vector<std::string>>>;
    auto calls = [](Calls list) -> Code {
        return [=] {
            Script s;
            for (const auto &[command, args] : list)
                s.Call(command, args);
            return s.Text();
        };
    };
    auto handle = [](const std::string &command, const std::vector<std::string> &args) -> Code {
        return [=] { return Script().Call(command, args).Line("move r0 r10").Text(); };
    };
    // An async draw advanced by one frame: r5 1 once it has ended.
    const Code frame = [] { return Script().Call("asyncdrawframe", {"r0"}).Truth().Text(); };
    // After a frame of the new draw, a change of what it shows is refused (1314; 1372 for the
    // removal of the layer it draws). A change of a picture that a layer shows gives the layer
    // its own copy, so the layer effect's is looked at through its layer.
    auto locked = [](const std::string &command, const std::vector<std::string> &args,
                     const std::string &code = "1314") -> Code {
        return [=] {
            return Script().Call("asyncdrawframe", {"r0"}).Text() + Answers(command, args, code, true)();
        };
    };
    const std::string anim = "{speed=0,async=1}", move = "{speed=16,async=1}",
                      fx = "{type=115,speed=32,async=1}";
    // The timeout's function marks that it ran; CheckEvent delivers it.
    const Code fired = [] {
        return Script().Call("checkevent").Line("getglobal r10 \"fired\"").Set("eq", "r10", "1").Text();
    };
    auto arm = [](const Code &then) -> Code {
        return
            [=] { return Script().Line("loadconst r10 0").Line("setglobal r10 \"fired\"").Text() + then(); };
    };
    const Code timeout = [] { return Script().Call("settimeout", {"1", "f:mark", "40"}).Text(); };
    return {
        {"sample", calls({{"loadsample", {"1", file("sample.wav")}}}), calls({{"playsample", {"1"}}}),
         Answers("issampleplaying", {"1"}, "0"), Answers("issampleplaying", {"1"}, "0"),
         Answers("playsample", {"1"}, "0", true), false, Answers("issampleplaying", {"1"}, "1"),
         calls({{"stopsample", {"1"}}})},
        {"music", calls({{"openmusic", {"1", file("music.wav")}}}), calls({{"playmusic", {"1"}}}),
         Answers("ismusicplaying", {"1"}, "0"), Answers("ismusicplaying", {"1"}, "0"),
         Answers("playmusic", {"1"}, "0", true), true, Answers("ismusicplaying", {"1"}, "1"),
         calls({{"stopmusic", {"1"}}})},
        {"video", calls({{"openvideo", {"1", file("video.cdxl")}}}), calls({{"playvideo", {"1"}}}),
         Answers("isvideoplaying", {"1"}, "0"), Answers("isvideoplaying", {"1"}, "0"),
         Answers("playvideo", {"1"}, "0", true), true, Answers("isvideoplaying", {"1"}, "1"),
         calls({{"stopvideo", {"1"}}})},
        // What a draw shows is locked while it runs: once it ended, a change is taken.
        {"anim",
         calls({{"createbrush", {"1", "64", "16", "0xFF8000"}},
                {"createanim", {"2", "1", "16", "16", "4", "4"}}}),
         handle("playanim", {"2", "0", "0", anim}), frame, Answers("scaleanim", {"2", "20", "20"}, "0", true),
         Answers("playanim", {"2", "0", "0", anim}, "0", true), false, locked("scaleanim", {"2", "16", "16"}),
         calls({{"cancelasyncdraw", {"r0"}}})},
        {"move", calls({{"createbrush", {"3", "16", "16", "0x00FF00"}}}),
         handle("movebrush", {"3", "0", "0", "64", "0", move}), frame,
         Answers("scalebrush", {"3", "20", "20"}, "0", true),
         Answers("movebrush", {"3", "0", "0", "64", "0", move}, "0", true), false,
         locked("scalebrush", {"3", "16", "16"}), calls({{"cancelasyncdraw", {"r0"}}})},
        {"layer effect",
         calls({{"enablelayers", {}},
                {"createbrush", {"4", "32", "32", "0x0000FF"}},
                {"displaybrush", {"4", "0", "0"}}}),
         handle("hidelayerfx", {"1", fx}), frame, Answers("scalebrush", {"4", "20", "20"}, "0", true),
         Answers("showlayerfx", {"1", fx}, "0", true), false, locked("removelayer", {"1"}, "1372"),
         calls({{"cancelasyncdraw", {"r0"}}})},
        // A timeout that ran is gone (1195); a new one with its id is pending again.
        {"timeout", nullptr, arm(timeout), fired, Answers("cleartimeout", {"1"}, "1195", true),
         arm(Answers("settimeout", {"1", "f:mark", "40"}, "0", true)), false,
         Answers("cleartimeout", {"1"}, "0", true), nullptr},
    };
}

// The applet: each kind started, run to its end, asked, started again and asked again; with
// handlers, each end handler counts what it was told, and the applet looks until each has
// been told once.
std::string Applet(const std::vector<Kind> &kinds, bool handlers)
{
    Script s;
    s.Raw(".source \"@ends.vxs\"\n");
    s.Raw(".function mark\n    loadconst r0 1\n    setglobal r0 \"fired\"\n    return r0 1\n.end\n");
    if (handlers) {
        s.Line("getglobal r10 \"installeventhandler\"").Line("newtable r11 0 0");
        for (const char *event : kEndEvents) {
            s.Raw(std::string(".function ") + event + "\n    getglobal r0 \"told" + event +
                  "\"\n    add r0 r0 1\n    setglobal r0 \"told" + event + "\"\n    return r0 1\n.end\n");
            s.Line(std::string("closure r12 ") + event)
                .Line(std::string("settable r11 \"") + event + "\" r12");
            s.Line("loadconst r13 0").Line(std::string("setglobal r13 \"told") + event + "\"");
        }
        s.Line("call r10 2 1");
    }
    for (const Kind &k : kinds) {
        const std::string name = k.name;
        s.Raw(k.setup).Raw(k.start).Until(k.ended).Print(name + " ended");
        s.Raw(k.query).Print(name + " query");
        // A kind that refuses while it runs starts anew, and is asked until it takes a start.
        if (k.refuses)
            s.Raw(k.start).Until(k.restart);
        else
            s.Raw(k.restart).Line("move r0 r11");
        s.Print(name + " start");
        s.Raw(k.running).Print(name + " running").Raw(k.finish);
    }
    if (handlers) {
        s.Until([] {
             Script look;
             look.Call("checkevent");
             const std::string told = Script::Label();
             for (const char *event : kEndEvents) {
                 look.Line(std::string("getglobal r10 \"told") + event + "\"").Set("lt", "0", "r10");
                 look.Line("eq 1 r5 0").Line("jump " + told);
             }
             return look.Raw(told + ":\n").Text();
         }).Print("told");
    }
    return s.Line("return r0 1").Text();
}

} // namespace

// Every kind x handlers installed or not x the query after the end and a new start.
TEST(AsyncEnds, AnEndIsSeenByTheQueryAndTheNextStartWithOrWithoutAHandler)
{
    SKIP_WITHOUT_PLAYER();
    TempDir dir;
    const std::string sox = "sox -n -r 48000 -c 1 -b 16 '";
    ASSERT_EQ(std::system((sox + dir.File("sample.wav") + "' synth 0.4 sine 440 vol 0.5").c_str()), 0);
    ASSERT_EQ(std::system((sox + dir.File("music.wav") + "' synth 0.4 sine 330 vol 0.5").c_str()), 0);
    // Five frames of 12,000 bytes: 12.8 frames a second, 390 ms.
    ASSERT_EQ(std::system(("python3 '" + std::string(VX_SOURCE_DIR) + "/tests/media/video/cdxl_make.py' '" +
                           dir.File("video.cdxl") + "' 16 8 3 pal 5 0 0 1 size=12000")
                              .c_str()),
              0);
    const std::vector<Kind> kinds = Kinds(dir);
    for (bool handlers : {false, true}) {
        SCOPED_TRACE(handlers ? "end handlers installed" : "no handler");
        const std::string text = Applet(kinds, handlers);
        vxasm::AsmResult assembled = vxasm::TryAssemble(text, {});
        ASSERT_TRUE(assembled.ok) << assembled.line << ": " << assembled.message << "\n" << text;
        const std::string applet = dir.File(handlers ? "handlers.vxa" : "plain.vxa");
        WriteBytes(applet, vxpack::AppletBuilder().Script(assembled.bytes).Name("Ends").Build());
        const RunResult run = RunPlayer({applet});
        EXPECT_EQ(run.status, 0) << run.output;
        for (const Kind &k : kinds)
            for (const char *cell : {"ended", "query", "start", "running"}) {
                const std::string line = std::string(k.name) + " " + cell + " 1\n";
                EXPECT_NE(run.output.find(line), std::string::npos) << line << run.output;
            }
        if (handlers) {
            EXPECT_NE(run.output.find("told 1\n"), std::string::npos) << run.output;
        }
    }
}
