// Peers for the network tests: a program started with an argument vector whose first line
// of output is "PORT n" once it listens on loopback; it is ended with the test.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace nettest
{

inline std::string PeerScript(const char *name)
{
    return std::string(VX_SOURCE_DIR) + "/tests/io/network/peers/" + name;
}

// Debian's own interpreter, where python3-pyftpdlib lives.
inline const char *Python()
{
    return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

class PeerProcess
{
  public:
    PeerProcess() = default;
    PeerProcess(const PeerProcess &) = delete;
    PeerProcess &operator=(const PeerProcess &) = delete;
    ~PeerProcess() { Stop(); }

    // Starts the program and waits (at most 10 s) for its port; false when it did not come.
    bool Start(const std::vector<std::string> &args)
    {
        int fds[2], input[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return false;
        if (pipe2(input, O_CLOEXEC) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        std::vector<char *> argv;
        for (const std::string &arg : args)
            argv.push_back(const_cast<char *>(arg.c_str()));
        argv.push_back(nullptr);
        int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        close(input[0]);
        stdinPipe = input[1];
        if (failed) {
            pid = -1;
            close(fds[0]);
            return false;
        }
        std::string line;
        pollfd entry{fds[0], POLLIN, 0};
        while (line.find('\n') == std::string::npos && poll(&entry, 1, 10000) > 0) {
            char c[256];
            ssize_t n = read(fds[0], c, sizeof c);
            if (n <= 0) break;
            line.append(c, static_cast<size_t>(n));
        }
        close(fds[0]);
        if (line.rfind("PORT ", 0) != 0) return false;
        port = std::stoi(line.substr(5));
        return port > 0;
    }
    void Stop()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            int status = 0;
            waitpid(pid, &status, 0);
        }
        pid = -1;
        if (stdinPipe >= 0) close(stdinPipe);
        stdinPipe = -1;
    }

    int port = 0;

  private:
    pid_t pid = -1;
    int stdinPipe = -1; // the peer ends when this closes
};

} // namespace nettest
