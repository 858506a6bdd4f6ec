// Runs xclip or wl-copy/wl-paste with pipes, bounded in time.
#include "platform/linux/windows/clipboard_tools.h"

#include "platform/linux/os_linux.h"

#include <SDL.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// Picks a desktop clipboard tool for the current video driver, runs it as a child process and
// moves bytes through its pipes. ClipboardImageTool makes the choice; the list, read and put
// functions turn it into an argument vector for RunTool and report success only for exit status 0.
// RunTool blocks its caller in a single loop that checks for the child's exit, checks the
// deadline, feeds and drains the pipes and pumps SDL events. No state is kept between calls.
extern char **environ;

namespace
{

// What one read may bring: far beyond any picture the decoder accepts.
constexpr size_t OutputLimit = size_t{256} << 20;
// Both limits bound how long the calling thread can be held: a list of names gets 3 seconds, a
// transfer of data 10.
constexpr int ListMilliseconds = 3000;
constexpr int TransferMilliseconds = 10000;

// The monotonic clock keeps a change of the wall clock from moving a deadline. 5 s and 250000000
// ns give 5250.
int64_t NowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

bool OnPath(const char *name)
{
    const char *path = std::getenv("PATH");
    if (!path) return false;
    std::string list(path);
    size_t start = 0;
    // For "/a:/b" the passes start at 0 and 3, and the next start, 6, is past the size of 5 and
    // ends the loop. Empty entries are skipped, so the current folder is not searched.
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        std::string folder = list.substr(start, end - start);
        if (!folder.empty() && access((folder + "/" + name).c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

void SetNonBlocking(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Runs argv with the input on its standard input and its standard output in *output (or
// discarded). Standard error is discarded; no other descriptor of this process reaches the
// tool, which may stay behind to serve the selection. The exit status, or -1 when it could
// not start, failed by a signal, wrote too much or ran out of time (then it is killed).
int RunTool(const std::vector<std::string> &argv, const uint8_t *input, size_t inputSize, std::string *output,
            int milliseconds)
{
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    // Close-on-exec keeps this process's pipe ends out of the tool; an inherited copy of the write
    // end would keep its input from ever ending.
    if (pipe2(in, O_CLOEXEC) != 0) return -1;
    if (output && pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return -1;
    }
    pid_t pid = -1;
    int spawned = OsSpawnPiped(argv, in[0], output ? out[1] : -1, &pid);
    // The child's ends must be closed here: a write end kept open would hide the end of the
    // output, and a read end kept open would hide a closed reader.
    close(in[0]);
    if (output) close(out[1]);
    if (spawned != 0) {
        close(in[1]);
        if (output) close(out[0]);
        return -1;
    }

    int writeFd = in[1], readFd = output ? out[0] : -1;
    // With nothing to send, closing the pipe at once gives the tool an immediate end of input.
    if (inputSize == 0) {
        close(writeFd);
        writeFd = -1;
    } else {
        // A blocking write to a tool that stops reading would hold the loop past its deadline.
        SetNonBlocking(writeFd);
    }
    if (readFd >= 0) SetNonBlocking(readFd);
    size_t written = 0;
    bool failed = false;
    int status = 0;
    bool exited = false;
    const int64_t deadline = NowMs() + milliseconds;
    const bool pump = SDL_WasInit(SDL_INIT_VIDEO) != 0;
    while (!failed) {
        if (!exited) {
            pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid) exited = true;
        }
        // Exit alone is not enough, because output may still sit in the pipe after the tool has
        // gone.
        if (exited && writeFd < 0 && readFd < 0) break;
        if (NowMs() >= deadline) {
            failed = true;
            break;
        }
        pollfd fds[2];
        nfds_t count = 0;
        if (writeFd >= 0) fds[count++] = {writeFd, POLLOUT, 0};
        if (readFd >= 0) fds[count++] = {readFd, POLLIN, 0};
        // The short wait lets exit, deadline and SDL events be looked at again even when no pipe
        // is ready.
        if (count)
            poll(fds, count, 10);
        else
            SDL_Delay(5);
        for (nfds_t i = 0; i < count; i++) {
            if (fds[i].fd == writeFd && (fds[i].revents & (POLLOUT | POLLERR | POLLHUP))) {
                // MSG_NOSIGNAL does not exist for pipes: a closed reader is seen as EPIPE
                // with SIGPIPE held off for this thread.
                sigset_t pipeSet, old;
                sigemptyset(&pipeSet);
                sigaddset(&pipeSet, SIGPIPE);
                pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
                ssize_t n = write(writeFd, input + written, inputSize - written);
                // Saved at once, since the signal calls below may change errno.
                int error = errno;
                if (n < 0 && error == EPIPE) {
                    timespec zero{};
                    // Takes the pending SIGPIPE away before the old mask returns; otherwise it
                    // would be delivered on unblocking and could end the process.
                    sigtimedwait(&pipeSet, nullptr, &zero);
                }
                pthread_sigmask(SIG_SETMASK, &old, nullptr);
                if (n > 0) written += static_cast<size_t>(n);
                // A full pipe or an interruption is retried on the next pass. Once all is written,
                // closing the pipe is what tells the tool that its input is complete.
                if ((n < 0 && error != EAGAIN && error != EINTR) || written == inputSize) {
                    if (written < inputSize) failed = true;
                    close(writeFd);
                    writeFd = -1;
                }
            } else if (fds[i].fd == readFd && fds[i].revents) {
                char buffer[65536];
                ssize_t n = read(readFd, buffer, sizeof buffer);
                if (n > 0) {
                    // Checked before appending, so *output never grows past the limit.
                    if (output->size() + static_cast<size_t>(n) > OutputLimit)
                        failed = true;
                    else
                        output->append(buffer, static_cast<size_t>(n));
                } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    close(readFd);
                    readFd = -1;
                }
            }
        }
        // The tool may be asking this process for a selection that SDL holds.
        if (pump) SDL_PumpEvents();
    }
    if (writeFd >= 0) close(writeFd);
    if (readFd >= 0) close(readFd);
    if (!exited) {
        if (failed) kill(pid, SIGKILL);
        // Waits for the killed child so that no zombie remains, and repeats when a signal
        // interrupts the wait.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (failed || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

} // namespace

ClipboardTool ClipboardImageTool()
{
    const char *driver = SDL_GetCurrentVideoDriver();
    if (!driver) return CLIPTOOL_NONE;
    // Both programs are required, because one writes the clipboard and the other reads it.
    const bool wayland = OnPath("wl-copy") && OnPath("wl-paste");
    if (std::strcmp(driver, "wayland") == 0) return wayland ? CLIPTOOL_WAYLAND : CLIPTOOL_NONE;
    if (std::strcmp(driver, "x11") != 0) return CLIPTOOL_NONE;
    if (OnPath("xclip")) return CLIPTOOL_XCLIP;
    // Under XWayland the compositor's clipboard is the same one.
    const char *compositor = std::getenv("WAYLAND_DISPLAY");
    return compositor && *compositor && wayland ? CLIPTOOL_WAYLAND : CLIPTOOL_NONE;
}

bool ListClipboardTypes(ClipboardTool tool, std::vector<std::string> *types)
{
    types->clear();
    std::string text;
    int status = -1;
    if (tool == CLIPTOOL_XCLIP)
        status = RunTool({"xclip", "-selection", "clipboard", "-t", "TARGETS", "-o"}, nullptr, 0, &text,
                         ListMilliseconds);
    else if (tool == CLIPTOOL_WAYLAND)
        status = RunTool({"wl-paste", "--list-types"}, nullptr, 0, &text, ListMilliseconds);
    if (status != 0) return false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // Trims line ends and padding, so "image/png \r" is stored as "image/png".
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (!line.empty()) types->push_back(line);
        start = end + 1;
    }
    return true;
}

bool ReadClipboardType(ClipboardTool tool, const char *type, std::string *bytes)
{
    // RunTool appends directly to *bytes, so after a failure it can hold part of the data; use it
    // only when the result is true.
    bytes->clear();
    int status = -1;
    if (tool == CLIPTOOL_XCLIP)
        status = RunTool({"xclip", "-selection", "clipboard", "-t", type, "-o"}, nullptr, 0, bytes,
                         TransferMilliseconds);
    else if (tool == CLIPTOOL_WAYLAND)
        status =
            RunTool({"wl-paste", "--no-newline", "--type", type}, nullptr, 0, bytes, TransferMilliseconds);
    return status == 0;
}

bool PutClipboardType(ClipboardTool tool, const char *type, const uint8_t *bytes, size_t size)
{
    // Stays -1 for CLIPTOOL_NONE, which makes the call fail. No output pipe is requested below:
    // the process left behind could hold it open, and the read would then not end before the
    // deadline.
    int status = -1;
    // Both tools read everything, then leave a process behind that serves the selection.
    if (tool == CLIPTOOL_XCLIP)
        status = RunTool({"xclip", "-selection", "clipboard", "-t", type, "-i"}, bytes, size, nullptr,
                         TransferMilliseconds);
    else if (tool == CLIPTOOL_WAYLAND)
        status = RunTool({"wl-copy", "--type", type}, bytes, size, nullptr, TransferMilliseconds);
    return status == 0;
}
