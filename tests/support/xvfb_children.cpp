#include "xvfb_children.h"

#include "platform/app.h"

#include <SDL2/SDL.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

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

std::string SelfPath()
{
    char self[4096];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return std::string();
    self[length] = 0;
    return self;
}

} // namespace

int RunChildTests(const char *filter, const std::string &environment, int seconds, std::string *out)
{
    std::string self = SelfPath();
    if (self.empty()) return -1;
    return Shell("timeout " + std::to_string(seconds) + " env " + environment +
                     " ASAN_OPTIONS=detect_leaks=0 '" + self + "' --gtest_filter='" + filter + "'",
                 out);
}

void RunXvfbChildren(const char *filter, int depth, std::initializer_list<const char *> tools)
{
    if (InXvfbChild()) GTEST_SKIP() << "inside the Xvfb child";
    for (const char *tool : {"xvfb-run", "Xvfb"})
        if (Shell(std::string("command -v ") + tool + " >/dev/null") != 0)
            GTEST_SKIP() << tool << " is not installed: run ./setup";
    for (const char *tool : tools)
        if (Shell(std::string("command -v ") + tool + " >/dev/null") != 0)
            GTEST_SKIP() << tool << " is not installed: run ./setup";
    std::string self = SelfPath();
    ASSERT_FALSE(self.empty());
    // The X libraries under SDL keep blocks until exit; the leak check of the same code runs
    // under the dummy driver. Parallel runs start their searches for a free server number at
    // different places.
    std::string command = "timeout 120 xvfb-run -a -n " + std::to_string(100 + getpid() % 800) +
                          " -s '-noreset -screen 0 640x480x" + std::to_string(depth) +
                          "' env VX_XVFB_CHILD=1 SDL_VIDEODRIVER=x11 ASAN_OPTIONS=detect_leaks=0 '" + self +
                          "' --gtest_filter='" + filter + "'";
    std::string output;
    int status = Shell(command, &output);
    if (output.find("Xvfb failed to start") != std::string::npos ||
        output.find("xvfb-run: error") != std::string::npos)
        GTEST_SKIP() << "Xvfb could not start:\n" << output;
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
