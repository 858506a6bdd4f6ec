// The job count that ./bench and ./fuzz build with: a count given on their command line, else
// the cores capped by CMAKE_BUILD_PARALLEL_LEVEL; anything else is refused.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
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

} // namespace
