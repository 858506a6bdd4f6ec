// Applets for whole-player tests under a real X server, written call by call in vxasm, and
// the reading of the player's window over the test's own connection. Applet and test hand over
// through files: the applet writes the number of the step it reached and waits, serving its
// window, for the test's go file.
#pragma once

#include "support/player_test_support.h"

#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vxtest
{

using Fields = std::vector<std::pair<std::string, std::string>>;

// An argument of a call in an applet: a constant as vxasm writes it, or a table of such.
struct Arg {
    Arg(int number) : constant(std::to_string(number)) {}
    Arg(const char *text) : constant(text) {}
    Arg(std::string text) : constant(std::move(text)) {}
    Arg(Fields fields) : table(std::move(fields)) {}
    std::string constant;
    Fields table;
};

inline std::string Quoted(const std::string &text)
{
    return "\"" + text + "\"";
}

// The main chunk of an applet, written call by call.
class Script
{
  public:
    // The folder holds the hand-over files; the source name is what error messages show.
    explicit Script(std::string folder, std::string source = "@script.vxs")
        : folder_(std::move(folder)), source_(std::move(source))
    {
    }

    // The global command called with the arguments; the first result stays in r0.
    Script &Call(const std::string &command, const std::vector<Arg> &args)
    {
        text_ += ".line " + std::to_string(++line_) + "\n    getglobal r0 " + Quoted(command) + "\n";
        int r = 1;
        for (const Arg &arg : args) {
            const std::string reg = "r" + std::to_string(r++);
            if (arg.table.empty()) {
                text_ += "    loadconst " + reg + " " + arg.constant + "\n";
                continue;
            }
            text_ += "    newtable " + reg + " 0 4\n";
            for (const auto &[key, value] : arg.table)
                text_ += "    settable " + reg + " " + Quoted(key) + " " + value + "\n";
        }
        text_ += "    call r0 " + std::to_string(args.size() + 1) + " 2\n";
        return *this;
    }
    // Tells the test that step n is reached and waits, serving the window, until it answers.
    Script &Step(int n)
    {
        const std::string k = std::to_string(n);
        Call("stringtofile", {Quoted(k), Quoted(folder_ + "/step")});
        text_ += "wait" + k + ":\n";
        Call("exists", {Quoted(folder_ + "/go" + k)});
        text_ += "    eq 0 r0 0\n    jump done" + k + "\n";
        Call("wait", {10, 1}); // 10 ms while the window keeps being served
        text_ += "    jump wait" + k + "\ndone" + k + ":\n";
        return *this;
    }
    Script &Raw(const std::string &code)
    {
        text_ += code;
        return *this;
    }
    // The whole source, with the functions after the main chunk.
    std::string Text(const std::string &functions = "") const
    {
        return ".source \"" + source_ + "\"\n" + text_ + "    return r0 1\n" + functions;
    }

  private:
    std::string folder_;
    std::string source_;
    std::string text_;
    int line_ = 0;
};

// The channel of an X pixel under the mask, scaled to 8 bits.
inline uint32_t MaskedChannel(unsigned long pixel, unsigned long mask)
{
    if (!mask) return 0;
    int shift = 0;
    while (!(mask >> shift & 1))
        shift++;
    const unsigned long top = mask >> shift;
    return uint32_t((pixel >> shift & top) * 255 / top);
}

// An X pixel as 0xRRGGBB.
inline uint32_t PixelRgb(const XImage *image, unsigned long pixel)
{
    return MaskedChannel(pixel, image->red_mask) << 16 | MaskedChannel(pixel, image->green_mask) << 8 |
           MaskedChannel(pixel, image->blue_mask);
}

// The window of that title among the parent's descendants down to the depth; 0 when none.
inline Window FindTitledWindow(Display *server, Window parent, const std::string &title, int depth)
{
    Window root = 0, up = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(server, parent, &root, &up, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; i++) {
        char *name = nullptr;
        if (XFetchName(server, children[i], &name) && name) {
            if (title == name) found = children[i];
            XFree(name);
        }
        if (!found && depth > 1) found = FindTitledWindow(server, children[i], title, depth - 1);
    }
    if (children) XFree(children);
    return found;
}

// Tries until done() holds or the seconds passed: whether it held.
template <typename Done> bool Until(double seconds, Done done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The built player run on an applet of one display and a script, its console in a log. A run
// the test gave up on is ended, by its own id, when the object goes.
class PlayerProcess
{
  public:
    PlayerProcess() = default;
    PlayerProcess(const PlayerProcess &) = delete;
    PlayerProcess &operator=(const PlayerProcess &) = delete;
    ~PlayerProcess() { End(); }

    // Writes the applet (display 1 of the size and title, the assembled script) and starts the
    // player on it: whether it started.
    bool Start(const std::string &applet, const std::string &name, int width, int height,
               const std::string &title, const std::string &script, const std::string &log)
    {
        End();
        vxpack::Declaration display;
        display.type = vxpack::kDisplay;
        display.id = 1;
        display.hasName = false;
        display.typePart = vxpack::DisplayPart(width, height, 0, title);
        playertest::WriteBytes(applet, vxpack::AppletBuilder()
                                           .Declarations({display})
                                           .Script(vxasm::Assemble(script))
                                           .Name(name)
                                           .Build());
        const std::string player = playertest::PlayerPath();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        char *argv[] = {const_cast<char *>(player.c_str()), const_cast<char *>(applet.c_str()), nullptr};
        const bool started = posix_spawn(&pid_, argv[0], &actions, nullptr, argv, environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        if (!started) pid_ = -1;
        return started;
    }

    bool Exited()
    {
        if (pid_ <= 0) return true;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        pid_ = -1;
        return true;
    }

    // The exit status once the player ended by itself within the seconds; -1 otherwise.
    int Finish(double seconds)
    {
        if (!Until(seconds, [this] { return Exited(); })) return -1;
        return status_;
    }

    void End()
    {
        if (Exited()) return;
        kill(pid_, SIGTERM);
        if (!Until(10, [this] { return Exited(); })) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    int status_ = -1;
};

} // namespace vxtest
