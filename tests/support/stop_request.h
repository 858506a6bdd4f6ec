// Stop requests in tests: the abort flag raised from another thread while a command waits (as
// the signal handler raises it), a guard that ends a wait which the code under test failed to
// end, and a player run in the background that a signal stops.
#pragma once

#include "support/player_test_support.h"
#include "vm/vm.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <mutex>
#include <thread>

namespace stoptest
{

inline void SetAbortFlag(int value)
{
    volatile int *flag = VmGetHost().abortFlag;
    *(flag ? flag : &VmDefaultAbortFlag) = value;
}

// Runs the action on another thread once the time is up, unless dismissed first. A test waits
// for the code under test to stop by itself; the guard only keeps a failing test from hanging.
class Guard
{
  public:
    Guard(std::chrono::milliseconds after, std::function<void()> action)
        : thread_([this, after, action] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (condition_.wait_for(lock, after, [this] { return dismissed_; })) return;
              fired_ = true;
              lock.unlock();
              action();
          })
    {
    }
    ~Guard() { Dismiss(); }
    Guard(const Guard &) = delete;
    Guard &operator=(const Guard &) = delete;

    // Whether the action ran.
    bool Dismiss()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            dismissed_ = true;
        }
        condition_.notify_all();
        if (thread_.joinable()) thread_.join();
        return fired_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable condition_;
    bool dismissed_ = false;
    bool fired_ = false;
    std::thread thread_;
};

// The abort flag raised from another thread a little after the wait began.
class DelayedAbort
{
  public:
    DelayedAbort()
        : thread_([] {
              std::this_thread::sleep_for(std::chrono::milliseconds(50));
              SetAbortFlag(1);
          })
    {
    }
    ~DelayedAbort()
    {
        thread_.join();
        SetAbortFlag(0);
    }

  private:
    std::thread thread_;
};

// The player started in the background with its output captured.
class BackgroundPlayer
{
  public:
    // The assembled script, written as an applet into the folder, run quiet.
    BackgroundPlayer(const playertest::TempDir &dir, const std::string &script)
        : BackgroundPlayer(WriteApplet(dir, script))
    {
    }
    explicit BackgroundPlayer(const std::vector<std::string> &arguments)
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        std::vector<std::string> all = arguments;
        all.insert(all.begin(), playertest::PlayerPath());
        std::vector<char *> argv;
        for (std::string &arg : all)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        output_ = fds[0];
    }
    ~BackgroundPlayer()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (output_ >= 0) close(output_);
    }
    BackgroundPlayer(const BackgroundPlayer &) = delete;
    BackgroundPlayer &operator=(const BackgroundPlayer &) = delete;

    bool Started() const { return pid_ > 0; }
    void Signal(int signal) const
    {
        if (pid_ > 0) kill(pid_, signal);
    }
    // Waits for the exit; the player is killed when it has not ended by the deadline, which
    // only a failing test reaches. The exit status, or -1 when it did not exit by itself.
    int Wait(std::chrono::seconds deadline)
    {
        auto end = std::chrono::steady_clock::now() + deadline;
        int status = 0;
        while (pid_ > 0) {
            pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (std::chrono::steady_clock::now() >= end) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                pid_ = -1;
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    // Sends the signal and waits for the exit: only a player that does not answer the signal
    // meets the deadline.
    int SignalAndWait(int signal)
    {
        Signal(signal);
        return Wait(std::chrono::seconds(30));
    }
    // What the player wrote, once it has ended.
    std::string Output()
    {
        std::string text;
        char buffer[4096];
        ssize_t n;
        while (output_ >= 0 && (n = read(output_, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<size_t>(n));
        return text;
    }

  private:
    static std::vector<std::string> WriteApplet(const playertest::TempDir &dir, const std::string &script)
    {
        std::string path = dir.File("background.vxa");
        playertest::WriteBytes(path, vxpack::AppletBuilder().Script(vxasm::Assemble(script)).Build(false));
        return {path, "-QUIET"};
    }

    pid_t pid_ = -1;
    int output_ = -1;
};

} // namespace stoptest
