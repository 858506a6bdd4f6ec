// The file, folder and colour requesters through zenity: started with an argument vector
// (texts are never shell syntax nor markup), its answer read from a pipe while the displays'
// window events keep being pumped. Without zenity these requesters answer as cancelled.
#include "common/error_codes.h"
#include "common/memory.h"
#include "platform/linux/os_linux.h"
#include "platform/linux/requesters/requesters_internal.h"
#include "platform/requesters.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

const char *ZenityProgram = "zenity";

namespace
{

// Separates the paths of a multiple choice: a byte that no file name holds in practice.
const char kSeparator[] = "\x1f";

struct ZenityRun {
    int status = -1; // exit status, -1 when it did not end normally
    std::string output;
};

// Runs zenity with the arguments; 0 when it ran (run filled), else the error: -1 when it
// could not be started, or the event poll's error.
int RunZenity(VmState *state, const std::vector<std::string> &arguments, ZenityRun *run)
{
    std::vector<std::string> argv{ZenityProgram};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) return -1;
    pid_t pid = 0;
    const int spawned = OsSpawnPiped(argv, -1, pipeEnds[1], &pid);
    close(pipeEnds[1]);
    if (spawned != 0) {
        close(pipeEnds[0]);
        return -1;
    }

    int error = 0;
    for (;;) {
        pollfd ready{pipeEnds[0], POLLIN, 0};
        const int polled = poll(&ready, 1, 20);
        if (polled < 0 && errno != EINTR) break;
        if (polled > 0) {
            char buffer[4096];
            const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            run->output.append(buffer, static_cast<size_t>(got));
            continue;
        }
        if (!state) continue;
        int pollError = 0;
        if (OsPollEvents(state, 0, &pollError)) {
            // The user quit (or the poll failed): the dialog goes, unanswered.
            kill(pid, SIGKILL);
            run->output.clear();
            error = pollError;
            break;
        }
    }
    close(pipeEnds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run->status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return error;
}

// zenity's answer confirmed: exit status 0; its last line feed dropped.
bool Confirmed(ZenityRun &run)
{
    if (run.status != 0) return false;
    if (!run.output.empty() && run.output.back() == '\n') run.output.pop_back();
    return true;
}

std::string Title(const char *title)
{
    return "--title=" + OsRuntimeToUtf8(title ? title : "", 0);
}

// A system path as the runtime's text, or "" when it does not fit 1024 bytes.
std::string RuntimePath(const std::string &systemPath)
{
    char buffer[1024];
    if (!OsSystemToRuntimePath(systemPath.c_str(), buffer, sizeof buffer, 0)) return "";
    return buffer;
}

// A folder as zenity starts in it: with one trailing separator.
std::string AsFolder(const char *folder)
{
    std::string text = OsRuntimeToUtf8(folder, 0);
    if (text.back() != '/') text += '/';
    return text;
}

// One glob character that matches c in either case; special characters stand for themselves.
std::string GlobCharacter(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::isalpha(u))
        return std::string("[") + static_cast<char>(std::tolower(u)) + static_cast<char>(std::toupper(u)) +
               "]";
    if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') return std::string("[") + c + "]";
    // zenity splits patterns at blanks: a blank can only be matched by any character.
    if (std::isspace(u)) return "?";
    return std::string(1, c);
}

// A program as posix_spawnp finds it: as given when the name has a "/", else along PATH.
bool CanRun(const char *program)
{
    if (std::strchr(program, '/')) return access(program, X_OK) == 0;
    const char *search = std::getenv("PATH");
    const std::string list = search ? search : "/usr/local/bin:/usr/bin:/bin";
    size_t at = 0;
    while (at <= list.size()) {
        size_t end = list.find(':', at);
        if (end == std::string::npos) end = list.size();
        const std::string folder = list.substr(at, end - at);
        if (access(((folder.empty() ? std::string(".") : folder) + "/" + program).c_str(), X_OK) == 0)
            return true;
        at = end + 1;
    }
    return false;
}

} // namespace

const char *ZenityUnavailable()
{
    const char *x11 = std::getenv("DISPLAY");
    const char *wayland = std::getenv("WAYLAND_DISPLAY");
    if (!(x11 && *x11) && !(wayland && *wayland))
        return "there is no window system (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    if (!CanRun(ZenityProgram)) return "zenity, which shows it, is not installed";
    return nullptr;
}

std::string ZenityFileFilter(const char *pattern)
{
    if (!pattern || !*pattern || std::strcmp(pattern, "*") == 0 || std::strcmp(pattern, "#?") == 0) return "";
    std::string name, globs;
    const std::string text = OsRuntimeToUtf8(pattern, 0);
    size_t start = 0;
    while (start <= text.size()) {
        size_t bar = text.find('|', start);
        if (bar == std::string::npos) bar = text.size();
        std::string extension = text.substr(start, bar - start);
        start = bar + 1;
        if (!extension.empty() && extension[0] == '.') extension.erase(0, 1);
        if (extension.empty()) continue;
        std::string glob = "*.";
        for (char c : extension)
            glob += GlobCharacter(c);
        std::string shown = extension;
        for (char &c : shown)
            if (std::isspace(static_cast<unsigned char>(c)) || c == '|') c = '_';
        name += (name.empty() ? "" : " ") + std::string(".") + shown;
        globs += (globs.empty() ? "" : " ") + glob;
    }
    if (globs.empty()) return "";
    return name + " | " + globs;
}

int ParseZenityColour(const std::string &text)
{
    int r = 0, g = 0, b = 0;
    unsigned value = 0;
    if (std::sscanf(text.c_str(), "rgb(%d,%d,%d)", &r, &g, &b) == 3 ||
        std::sscanf(text.c_str(), "rgba(%d,%d,%d,", &r, &g, &b) == 3) {
        if (r < 0 || r > 255 || g < 0 || g > 255 || b < 0 || b > 255) return -1;
        return (r << 16) | (g << 8) | b;
    }
    if (text.size() == 7 && text[0] == '#' && std::sscanf(text.c_str() + 1, "%6x", &value) == 1)
        return static_cast<int>(value & 0xFFFFFF);
    if (text.size() == 13 && text[0] == '#') {
        unsigned channels[3];
        if (std::sscanf(text.c_str() + 1, "%4x%4x%4x", &channels[0], &channels[1], &channels[2]) != 3)
            return -1;
        return static_cast<int>(((channels[0] / 257) << 16) | ((channels[1] / 257) << 8) |
                                (channels[2] / 257));
    }
    return -1;
}

int ZenityFileRequest(VmState *state, const char *title, const char *pattern, int mode, const char *folder,
                      const char *file, OsFileAnswer *answer)
{
    *answer = OsFileAnswer{};
    std::vector<std::string> arguments{"--file-selection", "--no-markup", Title(title)};
    if (mode == REQ_MULTISELECT) {
        arguments.push_back("--multiple");
        arguments.push_back(std::string("--separator=") + kSeparator);
    }
    if (mode == REQ_SAVEMODE) {
        arguments.push_back("--save");
        arguments.push_back("--confirm-overwrite");
    }
    std::string start;
    if (folder && *folder) start = AsFolder(folder);
    if (file && *file && (!start.empty() || mode == REQ_SAVEMODE)) start += OsRuntimeToUtf8(file, 0);
    if (!start.empty()) arguments.push_back("--filename=" + start);
    const std::string filter = ZenityFileFilter(pattern);
    if (!filter.empty()) arguments.push_back("--file-filter=" + filter);

    ZenityRun run;
    const int error = RunZenity(state, arguments, &run);
    if (error) return error < 0 ? 0 : error;
    if (!Confirmed(run)) return 0;
    std::vector<std::string> paths;
    size_t from = 0;
    for (;;) {
        const size_t at = run.output.find(kSeparator, from);
        const std::string path =
            RuntimePath(run.output.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (!path.empty()) paths.push_back(path);
        if (at == std::string::npos || mode != REQ_MULTISELECT) break;
        from = at + 1;
    }
    return FillFileAnswer(paths, mode == REQ_SAVEMODE, answer);
}

int ZenityPathRequest(VmState *state, const char *title, const char *folder, char **path)
{
    *path = nullptr;
    std::vector<std::string> arguments{"--file-selection", "--directory", "--no-markup", Title(title)};
    if (folder && *folder) arguments.push_back("--filename=" + AsFolder(folder));
    ZenityRun run;
    const int error = RunZenity(state, arguments, &run);
    if (error) return error < 0 ? 0 : error;
    if (!Confirmed(run)) return 0;
    const std::string chosen = RuntimePath(run.output);
    if (chosen.empty()) return 0;
    *path = static_cast<char *>(MemAlloc(chosen.size() + 1, 1));
    if (!*path) return ERR_MEM;
    std::memcpy(*path, chosen.data(), chosen.size());
    return 0;
}

int ZenityColorRequest(VmState *state, const char *title, int initial, int *colour)
{
    *colour = -1;
    char start[16];
    std::snprintf(start, sizeof start, "#%06x", initial == -1 ? 0 : initial & 0xFFFFFF);
    std::vector<std::string> arguments{"--color-selection", "--no-markup", Title(title),
                                       std::string("--color=") + start};
    ZenityRun run;
    const int error = RunZenity(state, arguments, &run);
    if (error) return error < 0 ? 0 : error;
    if (Confirmed(run)) *colour = ParseZenityColour(run.output);
    return 0;
}
