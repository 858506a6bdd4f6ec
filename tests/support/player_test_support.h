// Helpers of the player tests: private temporary folders, files, small assembled applets,
// and running the built player binary with its output captured.
#pragma once

#include "support/folder_entries.h"
#include "vxasm/vxasm.h"
#include "vxpack/vxpack.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Gives the player tests private folders, whole-file reading and writing, small assembled chunks
// and a way to run a program and collect its output. A typical test writes its files into a
// TempDir and passes their paths to RunPlayer, which puts the player's path in front and leaves
// the rest to RunProgram. The child gets the test's own environment through the variable declared
// here. A program that could not be started shows as status -1.
extern char **environ;

namespace playertest
{

// A folder made for one test and removed with everything in it.
class TempDir
{
  public:
    TempDir()
    {
        // mkdtemp writes the name it chose over the X's, so this has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/vx_player_test.XXXXXX";
        char *made = mkdtemp(pattern);
        path_ = made ? made : "";
    }
    ~TempDir() { Remove(path_); }
    const std::string &path() const { return path_; }
    std::string File(const std::string &name) const { return path_ + "/" + name; }
    // Names in the folder, "." and ".." left out.
    std::vector<std::string> Entries() const { return testfs::FolderEntries(path_); }

  private:
    static void Remove(const std::string &path)
    {
        // The path is empty when the folder could not be made, and then there is nothing to
        // remove.
        if (path.empty()) return;
        if (DIR *dir = opendir(path.c_str())) {
            while (dirent *entry = readdir(dir)) {
                std::string name = entry->d_name;
                if (name == "." || name == "..") continue;
                std::string child = path + "/" + name;
                struct stat status {
                };
                // lstat does not follow symbolic links, so a link to a folder is unlinked itself
                // and the contents of its target stay.
                if (lstat(child.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
                    Remove(child);
                else
                    unlink(child.c_str());
            }
            closedir(dir);
        }
        // rmdir takes only empty folders, which is why the entries go first, depth first.
        rmdir(path.c_str());
    }
    std::string path_;
};

inline void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void WriteText(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline std::vector<uint8_t> ReadBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    // The file was opened at its end, so the position is its size; the read needs the seek back to
    // 0.
    std::vector<uint8_t> bytes(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// A main chunk that calls the global command with one argument at script line `line`.
inline std::vector<uint8_t> CallChunk(const std::string &command, const std::string &argument, int line = 1)
{
    // The argument goes in as assembler text, so a string has to bring its own quotes while a
    // number stands as it is. The counts are one more than the number of values: one argument, no
    // results, nothing returned.
    return vxasm::Assemble(".source \"@test.vxs\"\n.line " + std::to_string(line) + "\n    getglobal r0 \"" +
                           command + "\"\n    loadconst r1 " + argument +
                           "\n    call r0 2 1\n    return r0 1\n");
}

inline std::vector<uint8_t> PrintChunk(const std::string &text)
{
    return CallChunk("debugprint", "\"" + text + "\"");
}

struct RunResult {
    int status = -1; // exit status, or -1 when the player did not exit normally
    std::string output;
};

inline std::string PlayerPath()
{
    return std::string(VX_BINARY_DIR) + "/bin/veltrixon";
}

inline bool PlayerBuilt()
{
    return access(PlayerPath().c_str(), X_OK) == 0;
}

// Runs a program with the arguments (argv[0] included); standard output and error captured.
inline RunResult RunProgram(const std::vector<std::string> &argv, const std::string &workDir = "")
{
    RunResult result;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both streams share one pipe, so output and errors arrive in the order they were written.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    // Only the child changes its folder. This happens before the program is started, so a relative
    // argv[0] is looked up from workDir.
    if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    std::vector<char *> args;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so argv[0] must be a path to the program.
    int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to close its own writing end, or the read loop below would never see the end
    // of the output.
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        return result;
    }
    char buffer[4096];
    ssize_t n;
    // All output is read before waiting: a child that fills the pipe blocks until someone reads,
    // and waiting first could then hang both.
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        result.output.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status, so the result keeps its -1.
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    return result;
}

inline RunResult RunPlayer(std::vector<std::string> arguments, const std::string &workDir = "")
{
    // The vector is taken by value, so the caller's list stays without the added path.
    arguments.insert(arguments.begin(), PlayerPath());
    return RunProgram(arguments, workDir);
}

} // namespace playertest

// A macro because GTEST_SKIP returns from the function it stands in, which has to be the test
// itself; the do-while makes it a single statement that takes a semicolon.
#define SKIP_WITHOUT_PLAYER()                                                                                \
    do {                                                                                                     \
        if (!playertest::PlayerBuilt()) GTEST_SKIP() << "the player binary is not built";                    \
    } while (0)
