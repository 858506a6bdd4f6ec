// A pair of linked pseudo-terminals made by socat for the serial tests, and the line
// settings of a device as stty reads them back.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace serialtest
{

// Runs the program with its arguments; its standard output, or "" when it did not run.
inline std::string RunCapture(const std::vector<std::string> &args)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return "";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<char *> argv;
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    std::string out;
    if (failed == 0) {
        char buffer[4096];
        ssize_t n;
        while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0) out.append(buffer, static_cast<size_t>(n));
        int status = 0;
        waitpid(pid, &status, 0);
    }
    close(pipeFds[0]);
    return out;
}

// The words of `stty -F device -a`: "cs8", "-parenb", "crtscts", "speed", "115200", ...
inline std::vector<std::string> SttyWords(const std::string &device)
{
    std::string text = RunCapture({"stty", "-F", device, "-a"});
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == ';') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

inline bool HasWord(const std::vector<std::string> &words, const std::string &word)
{
    for (const std::string &w : words)
        if (w == word) return true;
    return false;
}

// The value after "name =" in stty's list of control characters ("^Q", "<undef>").
inline std::string SttyControl(const std::vector<std::string> &words, const std::string &name)
{
    for (size_t i = 0; i + 2 < words.size(); i++)
        if (words[i] == name && words[i + 1] == "=") return words[i + 2];
    return "";
}

// socat linking two pseudo-terminals at <folder>/A and <folder>/B; stopped and removed at
// destruction. The paths stay short so that they fit a serial record.
class PtyPair
{
  public:
    PtyPair()
    {
        char pattern[] = "/tmp/vxserXXXXXX";
        if (!mkdtemp(pattern)) return;
        folder = pattern;
        a = folder + "/A";
        b = folder + "/B";
        std::string left = "pty,raw,echo=0,link=" + a, right = "pty,raw,echo=0,link=" + b;
        std::vector<char *> argv = {const_cast<char *>("socat"), left.data(), right.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        int failed = posix_spawnp(&pid, "socat", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (failed != 0) {
            pid = 0;
            return;
        }
        // Both links appear once socat has set the terminals up.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        struct stat info {
        };
        while (std::chrono::steady_clock::now() < deadline) {
            if (stat(a.c_str(), &info) == 0 && stat(b.c_str(), &info) == 0) {
                ready = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~PtyPair()
    {
        Stop();
        if (!folder.empty()) {
            unlink(a.c_str());
            unlink(b.c_str());
            rmdir(folder.c_str());
        }
    }
    // Ends socat: both terminals hang up.
    void Stop()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            // socat can miss a SIGTERM that lands while it logs; it then polls for ever.
            int status = 0;
            for (int i = 0; i < 200 && waitpid(pid, &status, WNOHANG) == 0; i++)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (waitpid(pid, &status, WNOHANG) == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
            }
            pid = 0;
        }
    }
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    std::string folder, a, b;
    bool ready = false;

  private:
    pid_t pid = 0;
};

// Fails the test when the pair is not there: ./setup installs socat.
#define ASSERT_PTY_PAIR(pair)                                                                                \
    ASSERT_TRUE((pair).ready) << "socat could not link two pseudo-terminals; run ./setup"

} // namespace serialtest
