// The built player under a file-size limit (ulimit -f), as a shell starts it: a save past the
// limit is an error the script sees, not the end of the player by SIGXFSZ, and the file it
// would replace keeps its bytes with no temporary file left beside it.
#include "support/player_test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

using namespace playertest;

namespace
{

struct LimitedRun {
    int status = -1; // exit status, or -1 when a signal ended the player
    int signal = 0;
    std::string output;
};

// Runs the player through a shell that sets the limit (in KiB), with SIGXFSZ at its default as
// a fresh login shell has it.
LimitedRun RunLimited(const std::string &kib, const std::string &applet)
{
    LimitedRun result;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    const std::string script = "ulimit -f " + kib + " && exec \"$0\" \"$@\"";
    std::vector<std::string> argv = {"/bin/sh", "-c", script, PlayerPath(), applet};
    std::vector<char *> args;
    for (std::string &arg : argv)
        args.push_back(arg.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        return result;
    }
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        result.output.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

TEST(PlayerFileSizeLimit, ASaveBeyondTheLimitIsAnErrorAndKeepsTheOldFile)
{
    SKIP_WITHOUT_PLAYER();
    TempDir dir;
    const std::string saved = dir.File("saved.bmp");
    const std::string old(1000, 'o');
    WriteText(saved, old);
    // A 200 x 150 brush is a BMP of 90,054 bytes, past the 16 KiB limit.
    const std::string applet = dir.File("save.vxa");
    WriteBytes(applet, vxpack::AppletBuilder()
                           .Script(vxasm::Assemble(R"asm(
    getglobal r0 "createbrush"
    loadconst r1 1
    loadconst r2 200
    loadconst r3 150
    loadconst r4 16711680
    call r0 5 1
    getglobal r0 "savebrush"
    loadconst r1 1
    loadconst r2 ")asm" + saved + R"asm("
    call r0 3 1
    getglobal r0 "debugprint"
    loadconst r1 "saved"
    call r0 2 1
    return r0 1
)asm"))
                           .Name("Save test")
                           .Build());
    LimitedRun run = RunLimited("16", applet);
    EXPECT_EQ(run.signal, 0) << run.output;
    EXPECT_NE(run.status, 0) << run.output;
    EXPECT_NE(run.status, -1) << run.output;
    EXPECT_NE(run.output.find("Could not write all characters to file!"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("saved\n"), std::string::npos) << run.output;
    EXPECT_EQ(ReadBytes(saved), std::vector<uint8_t>(old.begin(), old.end()));
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"save.vxa", "saved.bmp"}));

    // Under a limit it fits, the same applet replaces the file.
    run = RunLimited("1024", applet);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(ReadBytes(saved).size(), 90054u);
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"save.vxa", "saved.bmp"}));
}

} // namespace
