// Tests against a real X server: a parent test starts Xvfb with xvfb-run and runs child
// tests of the same program inside it (the children skip themselves elsewhere).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

struct VmState;

namespace vxtest
{

// True inside the child run that RunXvfbChildren started.
bool InXvfbChild();
// Runs a command line, its output (standard error too) into out; the exit status.
int Shell(const std::string &command, std::string *out = nullptr);
// Runs a command line in a process group of its own, its output (standard error too) into
// out; the whole group is ended once it has printed nothing for silentSeconds. The exit
// status (128 + the signal that ended it), 124 when the watchdog ended it.
int RunWatched(const std::string &command, int silentSeconds, std::string *out);
// Runs the tests matching filter in a new process of this program with the environment
// words added ("NAME=value ...") and the leak check off, ended when it has printed nothing
// for the seconds; its exit status (124 when it was ended so), its output into out.
int RunChildTests(const char *filter, const std::string &environment, int seconds, std::string *out);
// What RunUnderXvfb answers when no server came up.
constexpr int XvfbDidNotStart = -2;
// Runs a command line under a new Xvfb started with the server's arguments ("-screen 0
// 640x480x24 ..."), DISPLAY naming it, watched as RunWatched does. Where no server answers,
// tries again on other display numbers. The command's exit status (124 when the watchdog
// ended it), its output into out; XvfbDidNotStart when no server came up, what each try said
// into out.
int RunUnderXvfb(const std::string &serverArguments, const std::string &command, int silentSeconds,
                 std::string *out);
// Runs the tests matching filter under a new Xvfb of 640x480 at the depth, after checking
// that the tools exist; skips the calling test where Xvfb or a tool is missing, and fails it
// where Xvfb is there but does not start.
void RunXvfbChildren(const char *filter, int depth, std::initializer_list<const char *> tools);
// Pumps the player's events for about that long, so that the server takes what was sent.
void PumpFor(int milliseconds, VmState *state = nullptr);
// Reads the screen's pixels in the rectangle back with import, as 0xRRGGBB row after row;
// import's exit status, its words into out.
int GrabScreenRgb(int x, int y, int width, int height, std::vector<uint32_t> *pixels,
                  std::string *out = nullptr);

} // namespace vxtest
