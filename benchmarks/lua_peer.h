// Runs Debian's lua5.1, the peer every benchmark compares with (or another interpreter's
// command words, such as lua5.4 or luajit -joff), on a script written to a temporary file;
// the script times itself and prints its figures on standard output.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char **environ;

// What the script printed, with extra command-line arguments after its path; empty when
// the interpreter is missing or the script failed.
inline std::string RunLuaPeer(const std::string &script, const std::vector<std::string> &arguments = {},
                              const std::vector<std::string> &interpreter = {"lua5.1"})
{
    char path[] = "/tmp/vxbench.XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return {};
    bool written = write(fd, script.data(), script.size()) == static_cast<ssize_t>(script.size());
    close(fd);
    int pipeFds[2];
    if (!written || pipe(pipeFds) != 0) {
        unlink(path);
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<std::string> words = interpreter;
    words.push_back(path);
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    std::string out;
    char buffer[256];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    if (spawned == 0) waitpid(pid, &status, 0);
    unlink(path);
    if (spawned != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return out;
}

// The one number the script printed (its seconds); negative on failure.
inline double RunLuaSeconds(const std::string &script,
                            const std::vector<std::string> &interpreter = {"lua5.1"})
{
    std::string out = RunLuaPeer(script, {}, interpreter);
    return out.empty() ? -1 : std::strtod(out.c_str(), nullptr);
}

// Prints one comparison: our seconds, lua5.1's (what it ran, when named) and the ratio.
inline void ReportAgainstLua(const char *title, double ours, double theirs, const char *theirWork = "")
{
    std::printf("%s\n", title);
    std::printf("  ours:   %.3f s\n", ours);
    if (theirs > 0) {
        std::printf("  lua5.1%s%s: %.3f s\n", *theirWork ? " " : "", theirWork, theirs);
        std::printf("  ratio ours/theirs: %.2f\n", ours / theirs);
    } else {
        std::printf("  lua5.1: not available\n");
    }
    std::fflush(stdout);
}
