// The trampolines of libraries opened on first use: arguments of every kind reach the
// library unchanged, a missing library or function gives 0 instead of a crash, and threads
// that make the first call together both get the right answer; the player itself names
// none of these libraries, so every function it calls of them has a trampoline.
#include "platform/linux/lazy/lazy_libraries.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern "C" {
LazyLibrary VxLazyFixture{VX_LAZY_FIXTURE_PATH, {0}, nullptr};
LazyLibrary VxLazyAbsent{"libvx-no-such-library.so.0", {0}, nullptr};

long LazyFixtureSum(long a, long b, long c, long d, long e, long f, long g, long h);
double LazyFixtureMix(double x, int n, double y, float z);
int LazyFixtureFormat(char *out, size_t size, const char *format, ...);
long LazyFixtureMissing(long a);
long LazyAbsentCall(long a, double b);
}

namespace
{

TEST(LazyLibraries, ArgumentsOfEveryKindReachTheLibrary)
{
    // Twice: the first call goes through the binder, the second straight to the library.
    for (int round = 0; round < 2; round++) {
        EXPECT_EQ(LazyFixtureSum(1, 2, 3, 4, 5, 6, 7, 8), 204) << round;
        EXPECT_DOUBLE_EQ(LazyFixtureMix(1.5, 4, 0.25, 2.0f), 4.25) << round;
        char text[64];
        int n = LazyFixtureFormat(text, sizeof text, "%d %.2f %s %.1f", 7, 2.5, "x", -1.0);
        EXPECT_STREQ(text, "7 2.50 x -1.0") << round;
        EXPECT_EQ(n, 13) << round;
    }
    EXPECT_EQ(LazyLibraryReady(VxLazyFixture), 1);
}

TEST(LazyLibraries, MissingFunctionOrLibraryAnswersZero)
{
    EXPECT_EQ(LazyFixtureMissing(5), 0);
    EXPECT_EQ(LazyLibraryReady(VxLazyAbsent), 0);
    EXPECT_EQ(LazyAbsentCall(5, 1.0), 0);
    EXPECT_EQ(LazyAbsentCall(6, 2.0), 0);
}

TEST(LazyLibraries, ThePlayersLibrariesOpen)
{
    // A wrong soname would leave a feature without its library on every machine.
    for (LazyLibrary *library :
         {&VxLazySdl2, &VxLazySdl2Image, &VxLazyX11, &VxLazyXext, &VxLazyFontconfig, &VxLazyIcuUc,
          &VxLazyIcuI18n, &VxLazyAvformat, &VxLazyAvcodec, &VxLazyAvutil, &VxLazySwresample, &VxLazySwscale})
        EXPECT_EQ(LazyLibraryReady(*library), 1) << library->soname;
}

TEST(LazyLibraries, ThePlayerLinksNoneOfThem)
{
    // A call without a trampoline links its library into the player, loaded at every start.
    std::string command = "readelf -d '" VX_BINARY_DIR "/bin/veltrixon'";
    FILE *pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string needed;
    char line[512];
    while (fgets(line, sizeof line, pipe))
        if (std::strstr(line, "(NEEDED)")) needed += line;
    ASSERT_EQ(pclose(pipe), 0);
    ASSERT_NE(needed.find("libc.so"), std::string::npos) << needed;
    for (LazyLibrary *library :
         {&VxLazySdl2, &VxLazySdl2Image, &VxLazyX11, &VxLazyXext, &VxLazyFontconfig, &VxLazyIcuUc,
          &VxLazyIcuI18n, &VxLazyAvformat, &VxLazyAvcodec, &VxLazyAvutil, &VxLazySwresample, &VxLazySwscale})
        EXPECT_EQ(needed.find(std::string("[") + library->soname + "]"), std::string::npos)
            << library->soname << " in\n"
            << needed;
}

TEST(LazyLibraries, ConcurrentFirstCallsAgree)
{
    std::vector<std::thread> threads;
    std::vector<long> sums(8);
    std::vector<std::string> texts(8);
    for (int i = 0; i < 8; i++)
        threads.emplace_back([&, i] {
            sums[static_cast<size_t>(i)] = LazyFixtureSum(i, 0, 0, 0, 0, 0, 0, 1);
            char text[32];
            LazyFixtureFormat(text, sizeof text, "%g", i * 0.5);
            texts[static_cast<size_t>(i)] = text;
        });
    for (std::thread &t : threads)
        t.join();
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(sums[static_cast<size_t>(i)], i + 8);
        char expected[32];
        std::snprintf(expected, sizeof expected, "%g", i * 0.5);
        EXPECT_EQ(texts[static_cast<size_t>(i)], expected);
    }
}

} // namespace
