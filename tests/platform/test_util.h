// Small helpers of the platform tests: a private temporary folder, environment and
// encoding changes that are undone afterwards, and file contents.
#pragma once

#include "common/text_encoding.h"
#include "support/scoped_env.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace vxtest
{

// Owns a fresh directory for as long as the object lives. mkdtemp rewrites the X characters in the
// pattern; if it fails, path_ stays empty and the destructor runs no command.
class TempFolder
{
  public:
    TempFolder()
    {
        char pattern[] = "/tmp/vxplatform.XXXXXX";
        char *made = mkdtemp(pattern);
        if (made) path_ = made;
    }
    ~TempFolder()
    {
        if (!path_.empty()) {
            std::string command = "rm -rf '" + path_ + "'";
            if (std::system(command.c_str()) != 0) ADD_FAILURE() << "could not remove " << path_;
        }
    }
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Saves the mode found at construction, so nested guards unwind to the right value.
class ScopedLatin1
{
  public:
    ScopedLatin1() : old_(Utf8Mode) { Utf8Mode = 0; }
    ~ScopedLatin1() { Utf8Mode = old_; }

  private:
    int old_;
};

// The temporary stream closes at the end of its statement, so the text is on disk before chmod
// runs. chmod then sets the exact mode, whatever the umask.
inline void WriteText(const std::string &path, const std::string &text, mode_t mode = 0644)
{
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), mode);
}

// A file that cannot be opened reads as an empty string; use Exists to tell the two apart.
inline std::string ReadText(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// lstat does not follow links, so a dangling symbolic link counts as existing.
inline bool Exists(const std::string &path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

// Waits for something a child process or thread does; fails after a generous limit.
inline bool WaitFor(const std::function<bool()> &done, int seconds = 10)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // The condition is tested before the clock, so it runs at least once even with a limit of
    // zero.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace vxtest
