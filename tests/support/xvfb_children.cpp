#include "xvfb_children.h"

#include "platform/app.h"

#include <SDL2/SDL.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace vxtest
{

bool InXvfbChild()
{
    const char *child = std::getenv("VX_XVFB_CHILD");
    return child && *child;
}

int Shell(const std::string &command, std::string *out)
{
    FILE *pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return -1;
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, n);
    int status = pclose(pipe);
    if (out) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace
{

// A watched child of this program writes its lines at once, progress within a long test
// included, rather than in blocks the watchdog would take for silence.
const bool LineBuffered = [] {
    const char *watched = std::getenv("VX_WATCHED_CHILD");
    return watched && *watched && setvbuf(stdout, nullptr, _IOLBF, 0) == 0;
}();

// What the command under Xvfb prints first, once a client reached the server.
constexpr const char *XvfbReady = "[xvfb] the server answers on";

std::string SelfPath()
{
    char self[4096];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return std::string();
    self[length] = 0;
    return self;
}

} // namespace

int RunWatched(const std::string &command, int silentSeconds, std::string *out)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawnattr_init(&attributes);
    // A group of its own, so that the watchdog ends everything it started (Xvfb too).
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    const char *argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    std::vector<char *> environment;
    for (char **word = environ; *word; word++)
        environment.push_back(*word);
    environment.push_back(const_cast<char *>("VX_WATCHED_CHILD=1"));
    environment.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, "/bin/sh", &actions, &attributes, const_cast<char *const *>(argv),
                                    environment.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        return -1;
    }
    using Clock = std::chrono::steady_clock;
    const auto Since = [](Clock::time_point t) {
        return std::chrono::duration<double>(Clock::now() - t).count();
    };
    std::string text;
    auto heard = Clock::now(), signalled = heard;
    int sent = 0; // the last signal sent to the group
    int status = 0;
    bool ended = false, closed = false;
    while (!ended) {
        if (!closed) {
            pollfd poller{fds[0], POLLIN, 0};
            const int ready = poll(&poller, 1, 1000);
            if (ready < 0 && errno != EINTR) closed = true;
            if (ready > 0) {
                char buffer[4096];
                const ssize_t n = read(fds[0], buffer, sizeof buffer);
                if (n > 0) {
                    text.append(buffer, size_t(n));
                    heard = Clock::now();
                } else if (n == 0 || errno != EINTR) {
                    closed = true; // everyone holding the pipe has gone
                }
            }
        } else if (waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
        } else {
            poll(nullptr, 0, 100);
        }
        // A live child keeps printing (a line per test); one silent that long is stuck. The
        // group gets a few seconds to end on its own before it is killed.
        if (!sent && Since(heard) >= silentSeconds) {
            text += "\n[watchdog] no output for " + std::to_string(silentSeconds) + " s: ended\n";
            sent = SIGTERM;
            signalled = Clock::now();
            kill(-pid, sent);
        } else if (sent == SIGTERM && Since(signalled) >= 5) {
            sent = SIGKILL;
            kill(-pid, sent);
        } else if (sent == SIGKILL && Since(signalled) >= 10) {
            break; // a process outside the group holds the pipe
        }
    }
    close(fds[0]);
    while (!ended && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // What is left of the group after the shell ended.
    if (sent) kill(-pid, SIGKILL);
    if (out) *out = text;
    if (sent) return 124;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

int RunChildTests(const char *filter, const std::string &environment, int seconds, std::string *out)
{
    std::string self = SelfPath();
    if (self.empty()) return -1;
    return RunWatched("exec env " + environment + " ASAN_OPTIONS=detect_leaks=0 '" + self +
                          "' --gtest_filter='" + filter + "'",
                      seconds, out);
}

int RunUnderXvfb(const std::string &serverArguments, const std::string &command, int silentSeconds,
                 std::string *out)
{
    // The command starts only once a client reached the server: xvfb-run runs it on a display
    // whose server died, after ten numbers that all failed. Parallel runs start their searches
    // for a free number at different places, and each try far from the last.
    const std::string checked = "sh -c 'xdpyinfo >/dev/null 2>&1 || exit 125; echo \"" +
                                std::string(XvfbReady) + " $DISPLAY\"; exec \"$@\"' xvfb-check " + command;
    std::string tries;
    for (int attempt = 0; attempt < 3; attempt++) {
        const int number = 100 + (getpid() + attempt * 277) % 800;
        // What the server and xauth say goes to a file, read only when no server came up.
        char said[] = "/tmp/vxxvfbXXXXXX";
        const int fd = mkstemp(said);
        if (fd >= 0) close(fd);
        std::string output;
        const int status = RunWatched("xvfb-run -a -n " + std::to_string(number) +
                                          (fd >= 0 ? std::string(" -e ") + said : std::string()) + " -s '" +
                                          serverArguments + "' " + checked,
                                      silentSeconds, &output);
        std::ifstream in(said);
        const std::string server((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (fd >= 0) std::remove(said);
        if (output.find(XvfbReady) != std::string::npos) {
            if (out) *out = tries + output;
            return status;
        }
        tries += "[xvfb] no server from display " + std::to_string(number) + " on (status " +
                 std::to_string(status) + "):\n" + output + "[xvfb] the server said:\n" + server + "\n";
    }
    if (out) *out = tries;
    return XvfbDidNotStart;
}

void RunXvfbChildren(const char *filter, int depth, std::initializer_list<const char *> tools)
{
    if (InXvfbChild()) GTEST_SKIP() << "inside the Xvfb child";
    for (const char *tool : {"xvfb-run", "Xvfb", "xdpyinfo"})
        if (Shell(std::string("command -v ") + tool + " >/dev/null") != 0)
            GTEST_SKIP() << tool << " is not installed: run ./setup";
    for (const char *tool : tools)
        if (Shell(std::string("command -v ") + tool + " >/dev/null") != 0)
            GTEST_SKIP() << tool << " is not installed: run ./setup";
    std::string self = SelfPath();
    ASSERT_FALSE(self.empty());
    // The X libraries under SDL keep blocks until exit; the leak check of the same code runs
    // under the dummy driver. A loaded machine may take long over the whole run, so only a
    // child silent for two minutes is ended.
    std::string output;
    const int status = RunUnderXvfb("-noreset -screen 0 640x480x" + std::to_string(depth),
                                    "env VX_XVFB_CHILD=1 SDL_VIDEODRIVER=x11 ASAN_OPTIONS=detect_leaks=0 '" +
                                        self + "' --gtest_filter='" + filter + "'",
                                    120, &output);
    ASSERT_NE(status, XvfbDidNotStart) << "Xvfb did not start:\n" << output;
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ]"), std::string::npos) << output;
    EXPECT_EQ(output.find("[  SKIPPED ]"), std::string::npos) << output;
}

void PumpFor(int milliseconds, VmState *state)
{
    for (int t = 0; t < milliseconds; t += 10) {
        int error = 0;
        OsPumpEvents(state, &error);
        SDL_Delay(10);
    }
}

int GrabScreenRgb(int x, int y, int width, int height, std::vector<uint32_t> *pixels, std::string *out)
{
    pixels->clear();
    char file[] = "/tmp/vxgrabXXXXXX";
    int fd = mkstemp(file);
    if (fd < 0) return -1;
    close(fd);
    int status = Shell("import -window root -crop " + std::to_string(width) + "x" + std::to_string(height) +
                           "+" + std::to_string(x) + "+" + std::to_string(y) + " -depth 8 rgb:" + file,
                       out);
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(file);
    for (size_t i = 0; i + 2 < bytes.size(); i += 3)
        pixels->push_back(static_cast<uint32_t>(static_cast<uint8_t>(bytes[i]) << 16 |
                                                static_cast<uint8_t>(bytes[i + 1]) << 8 |
                                                static_cast<uint8_t>(bytes[i + 2])));
    return status;
}

} // namespace vxtest
