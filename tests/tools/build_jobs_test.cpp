// The job count that ./bench and ./fuzz build with: a count given on their command line, else
// the cores capped by CMAKE_BUILD_PARALLEL_LEVEL; anything else is refused. ./test builds and
// tests, and ./run builds, with the same cap.
#include "support/player_test_support.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace
{

struct JobsResult {
    int status;
    std::string output;
};

// Runs vx_jobs of tools/scripts/jobs.sh under bash with the cap (none when null) and the
// argument; the exit status and what it printed on standard output.
JobsResult RunJobs(const char *cap, const std::string &argument)
{
    std::string command = std::string(cap ? "CMAKE_BUILD_PARALLEL_LEVEL='" + std::string(cap) + "' "
                                          : "env -u CMAKE_BUILD_PARALLEL_LEVEL ") +
                          "bash -c '. \"$0\"; vx_jobs \"$1\"' '" VX_SOURCE_DIR "/tools/scripts/jobs.sh' '" +
                          argument + "' 2>/dev/null";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return {-1, ""};
    std::string output;
    char buffer[64];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    int status = pclose(pipe);
    while (!output.empty() && output.back() == '\n')
        output.pop_back();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(BuildJobs, GivenCountElseCoresCappedByTheBuildLevel)
{
    // The cores as the script sees them (nproc honours the process's CPU set).
    const JobsResult cores = RunJobs(nullptr, "");
    ASSERT_EQ(cores.status, 0);
    const int n = std::stoi(cores.output);
    ASSERT_GE(n, 1);
    ASSERT_LE(n, static_cast<int>(std::thread::hardware_concurrency()));
    const std::string all = std::to_string(n);

    const struct {
        const char *cap;
        std::string argument;
        int status;
        std::string output;
    } cases[] = {
        {"1", "", 0, "1"},      {"1000000", "", 0, all}, {"", "", 0, all}, // set but empty: no cap
        {"2", "3", 0, "3"},     {nullptr, "5", 0, "5"},  {nullptr, "0", 2, ""}, {nullptr, "x", 2, ""},
        {nullptr, "-1", 2, ""}, {"two", "", 2, ""},      {"0", "", 2, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("cap ") + (c.cap ? c.cap : "unset") + ", argument '" + c.argument + "'");
        const JobsResult got = RunJobs(c.cap, c.argument);
        EXPECT_EQ(got.status, c.status);
        EXPECT_EQ(got.output, c.output);
    }
}

// Runs a copy of the script (./test or ./run) in a folder whose setup, format, layer check and
// player do nothing, with cmake and ctest replaced by scripts that log their arguments; the
// exit status and the log.
JobsResult RunScript(const std::string &script, const char *cap)
{
    namespace fs = std::filesystem;
    playertest::TempDir dir;
    const std::string top = dir.path();
    fs::create_directories(top + "/tools/scripts");
    fs::create_directories(top + "/tools/layers");
    fs::create_directories(top + "/bin");
    fs::create_directories(top + "/build/release/bin");
    fs::copy_file(VX_SOURCE_DIR "/" + script, top + "/" + script);
    fs::copy_file(VX_SOURCE_DIR "/tools/scripts/jobs.sh", top + "/tools/scripts/jobs.sh");
    const std::string quiet = "#!/bin/sh\nexit 0\n";
    const std::string logger = "#!/bin/sh\necho \"$(basename \"$0\") $*\" >> \"" + top + "/log\"\n";
    playertest::WriteText(top + "/setup", quiet);
    playertest::WriteText(top + "/format", quiet);
    playertest::WriteText(top + "/tools/layers/check_layers.py", "");
    playertest::WriteText(top + "/bin/cmake", logger);
    playertest::WriteText(top + "/bin/ctest", logger);
    playertest::WriteText(top + "/build/release/bin/veltrixon", quiet);
    for (const std::string &name :
         {"/" + script, std::string("/setup"), std::string("/format"), std::string("/bin/cmake"),
          std::string("/bin/ctest"), std::string("/build/release/bin/veltrixon")})
        fs::permissions(top + name, fs::perms::owner_all);
    fs::create_directories(top + "/build/test");
    std::string command = "PATH='" + top + "/bin':\"$PATH\" " +
                          (cap ? "CMAKE_BUILD_PARALLEL_LEVEL='" + std::string(cap) + "' "
                               : std::string("env -u CMAKE_BUILD_PARALLEL_LEVEL ")) +
                          "'" + top + "/" + script + "' >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(top + "/log");
    std::stringstream log;
    log << in.rdbuf();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, log.str()};
}

TEST(BuildJobs, TheTestScriptBuildsAndTestsWithTheCappedCount)
{
    const JobsResult cores = RunJobs(nullptr, "");
    ASSERT_EQ(cores.status, 0);
    const std::string all = cores.output;
    const struct {
        const char *cap;
        int status;
        std::string jobs; // the -j of the build (ctest's is twice it); empty when refused
    } cases[] = {{"1", 0, "1"}, {nullptr, 0, all}, {"100000", 0, all}, {"none", 2, ""}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("cap ") + (c.cap ? c.cap : "unset"));
        const JobsResult got = RunScript("test", c.cap);
        EXPECT_EQ(got.status, c.status) << got.output;
        if (c.jobs.empty()) {
            EXPECT_EQ(got.output.find("--build"), std::string::npos) << "nothing is built with a bad cap";
            continue;
        }
        std::string build, test;
        std::istringstream lines(got.output);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("cmake --build ", 0) == 0) build = line;
            if (line.rfind("ctest ", 0) == 0) test = line;
        }
        EXPECT_TRUE(build.ends_with(" -j " + c.jobs)) << got.output;
        // Tests run two per build job: most of their time is spent waiting.
        EXPECT_NE(test.find(" -j " + std::to_string(2 * std::stoi(c.jobs))), std::string::npos) << got.output;
    }
}

TEST(BuildJobs, TheRunScriptBuildsWithTheCappedCount)
{
    const JobsResult cores = RunJobs(nullptr, "");
    ASSERT_EQ(cores.status, 0);
    const std::string all = cores.output;
    const struct {
        const char *cap;
        int status;
        std::string jobs; // the -j of the build; empty when refused
    } cases[] = {{"1", 0, "1"}, {nullptr, 0, all}, {"100000", 0, all}, {"none", 2, ""}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("cap ") + (c.cap ? c.cap : "unset"));
        const JobsResult got = RunScript("run", c.cap);
        EXPECT_EQ(got.status, c.status) << got.output;
        std::string build;
        std::istringstream lines(got.output);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("cmake --build ", 0) == 0) build = line;
        if (c.jobs.empty()) {
            EXPECT_EQ(build, "") << "nothing is built with a bad cap";
            continue;
        }
        EXPECT_NE(build.find(" -j " + c.jobs + " "), std::string::npos) << got.output;
    }
}

} // namespace
