// Running external programs with an argument vector (never through a shell), opening
// documents and URLs with the desktop's opener, and the external program thread.
#include "platform/linux/os_linux.h"
#include "platform/os_types.h"

#include "common/bounded_strings.h"
#include "kernel/errors/errors.h"
#include "platform/app.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/system.h"
#include "platform/threads.h"
#include "platform/time_console.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

const char *OsDocumentOpener = "xdg-open";
OsProgramUpcallRecord OsProgramUpcalls;

namespace
{

constexpr size_t kMaxArguments = 126;
constexpr size_t kMaxRedirectionName = 255;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Reads the next argument; a leading double quote runs to the next one. -1 for a quote
// without its partner, 0 at the end of the text, 1 for an argument.
int NextArgument(const char *&p, std::string *argument, bool *quoted)
{
    while (IsBlank(*p))
        ++p;
    if (!*p) return 0;
    if (*p == '"') {
        const char *end = std::strchr(p + 1, '"');
        if (!end) return -1;
        argument->assign(p + 1, end);
        p = end + 1;
        *quoted = true;
        return 1;
    }
    const char *start = p;
    while (*p && !IsBlank(*p))
        ++p;
    argument->assign(start, p);
    *quoted = false;
    return 1;
}

bool EndsWithNoCase(const char *text, const char *suffix)
{
    size_t length = std::strlen(text), suffixLength = std::strlen(suffix);
    return length >= suffixLength && strcasecmp(text + length - suffixLength, suffix) == 0;
}

void *ReapChild(void *argument)
{
    auto pid = static_cast<pid_t>(reinterpret_cast<intptr_t>(argument));
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return nullptr;
}

// Waits for the child's end, looking for a stop request every poll interval: 0, or 1003
// when the player was asked to stop first (the child goes on and is reaped in the
// background).
int WaitForChild(pid_t pid)
{
    constexpr int kPollMs = 10;
    for (;;) {
        int status = 0;
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) return 0;
        if (OsStopRequested()) {
            OsReapInBackground(pid);
            return OS_ERR_USER_ABORT;
        }
        OsDelay(kPollMs);
    }
}

// A file that may be run: a regular file with execute permission, found as given when the
// name has a "/", else along PATH as posix_spawnp would find it.
bool IsExecutableFile(const char *path)
{
    auto runnable = [](const std::string &candidate) {
        struct stat status;
        return stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
               access(candidate.c_str(), X_OK) == 0;
    };
    if (std::strchr(path, '/')) return runnable(path);
    const char *search = std::getenv("PATH");
    std::string list = search ? search : "/usr/local/bin:/usr/bin:/bin";
    size_t at = 0;
    while (at <= list.size()) {
        size_t end = list.find(':', at);
        if (end == std::string::npos) end = list.size();
        std::string folder = list.substr(at, end - at);
        if (runnable((folder.empty() ? std::string(".") : folder) + "/" + path)) return true;
        at = end + 1;
    }
    return false;
}

// Starts the opener on a document or URL; its pid goes to the caller, or is reaped here.
void OpenWithDesktop(const char *target, pid_t *processId)
{
    pid_t pid = -1;
    if (OsSpawn({OsDocumentOpener, target}, std::string(), &pid) != 0) pid = -1;
    if (processId)
        *processId = pid;
    else if (pid > 0)
        OsReapInBackground(pid);
}

} // namespace

int OsSplitProgramArguments(const char *text, OsProgramArguments *out)
{
    out->arguments.clear();
    out->redirection.clear();
    const char *p = text ? text : "";
    std::string argument;
    bool quoted = false;
    for (;;) {
        int got = NextArgument(p, &argument, &quoted);
        if (got < 0) return OS_ERR_WRONG_USAGE;
        if (got == 0) return 0;
        if (!quoted && argument[0] == '>') {
            std::string name = argument.substr(1);
            if (name.empty()) {
                bool nameQuoted = false;
                if (NextArgument(p, &name, &nameQuoted) != 1) return OS_ERR_WRONG_USAGE;
            }
            if (name.empty() || name.size() > kMaxRedirectionName) return OS_ERR_WRONG_USAGE;
            out->redirection = name;
            continue;
        }
        if (out->arguments.size() == kMaxArguments) return OS_ERR_WRONG_USAGE;
        out->arguments.push_back(argument);
    }
}

namespace
{

// Starts argv with the prepared descriptor actions. The child starts with default signal
// handling and nothing blocked, whatever this process's threads have set up.
int SpawnWith(const std::vector<std::string> &argv, posix_spawn_file_actions_t *actions, pid_t *pid)
{
    std::vector<char *> vector;
    for (const std::string &argument : argv)
        vector.push_back(const_cast<char *>(argument.c_str()));
    vector.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    int result = posix_spawnp(pid, vector[0], actions, &attributes, vector.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(actions);
    return result;
}

} // namespace

int OsSpawn(const std::vector<std::string> &argv, const std::string &redirection, pid_t *pid)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!redirection.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, redirection.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    return SpawnWith(argv, &actions, pid);
}

int OsSpawnPiped(const std::vector<std::string> &argv, int input, int output, pid_t *pid)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input >= 0)
        posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (output >= 0)
        posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    return SpawnWith(argv, &actions, pid);
}

void OsReapInBackground(pid_t pid)
{
    pthread_attr_t attributes;
    pthread_t thread;
    if (pthread_attr_init(&attributes) == 0) {
        pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
        int created = pthread_create(&thread, &attributes, ReapChild,
                                     reinterpret_cast<void *>(static_cast<intptr_t>(pid)));
        pthread_attr_destroy(&attributes);
        if (created == 0) return;
    }
    ReapChild(reinterpret_cast<void *>(static_cast<intptr_t>(pid)));
}

int OsRunProgram(const char *program, const char *arguments, int mode, OsProgramRun *run, pid_t *processId)
{
    if (processId) *processId = -1;
    char path[OS_PATH_SIZE];
    if (!program || !OsToSystemPath(program, path, sizeof path, 1)) {
        SetErrorString("");
        return OS_ERR_CANNOT_READ_FILE;
    }
    std::string utf8Arguments = OsRuntimeToUtf8(arguments ? arguments : "", 0);

    const char *filePart = GetFilePart(path);
    size_t length = std::strlen(path);
    bool app = length > 5 && EndsWithNoCase(path, ".app");
    bool exe = length > 5 && EndsWithNoCase(path, ".exe");
    // A dot makes a document only when the file is no program: "tool.sh" or "python3.11"
    // marked executable still run.
    bool dotted = std::strchr(filePart, '.') && !app && !exe;
    if (dotted && !IsExecutableFile(path)) {
        OpenWithDesktop(path, processId);
        return 0;
    }
    if (app) mode = OS_RUN_ASYNC;

    // Both modes start the program with an argument vector: script text never becomes
    // shell syntax. Waiting mode only differs in waiting for the end.
    OsProgramArguments split;
    int error = OsSplitProgramArguments(utf8Arguments.c_str(), &split);
    if (error) return error;
    std::vector<std::string> argv;
    argv.push_back(path);
    argv.insert(argv.end(), split.arguments.begin(), split.arguments.end());
    pid_t pid = -1;
    int spawned = OsSpawn(argv, split.redirection, &pid);
    // A document that merely carries the execute bit (as on some mounted disks) is no
    // program the system can start: it still goes to the opener.
    if (spawned == ENOEXEC && dotted) {
        OpenWithDesktop(path, processId);
        return 0;
    }
    if (spawned != 0) return OS_ERR_EXECUTE;
    if (mode == OS_RUN_WAIT) return WaitForChild(pid);
    if (processId)
        *processId = pid;
    else
        OsReapInBackground(pid);
    return 0;
}

int OsRunProgramSync(const char *program, const char *arguments, int mode)
{
    return OsRunProgram(program, arguments, mode, nullptr, nullptr);
}

// ---- External program thread ------------------------------------------------------------

// Lists RunFinished and wakes the event loop to deliver it.
static void ReportRunFinished(OsProgramRun *run)
{
    OsProgramUpcalls.runFinished(run);
    OsPostWakeEvent();
}

static void *ProgramThreadMain(void *argument)
{
    OsThread *thread = OsThreadArgument(argument);
    auto *run = static_cast<OsProgramRun *>(OsThreadUserData(thread));
    run->mutex = OsCreateMutex();
    run->condition = OsCreateCondition();
    int error = run->mutex && run->condition
                    ? OsRunProgram(run->program, run->arguments, OS_RUN_ASYNC, run, &run->processId)
                    : OS_ERR_MEM;
    if (error) {
        OsFreeMutex(run->mutex);
        OsFreeCondition(run->condition);
        run->mutex = nullptr;
        run->condition = nullptr;
        OsThreadSetResult(thread, 1);
        return nullptr;
    }
    OsThreadStarted(thread);

    // Any end is reported once, a signal included, so a script waiting for RunFinished is
    // never left waiting. A document whose opener could not start has ended at once.
    bool ended = run->processId <= 0;
    if (ended) ReportRunFinished(run);
    while (!OsGetThreadControl(thread)) {
        if (!ended) {
            int status = 0;
            pid_t result = waitpid(run->processId, &status, WNOHANG);
            if (result == run->processId || (result < 0 && errno == ECHILD)) {
                ended = true;
                ReportRunFinished(run);
            }
        }
        OsDelay(10);
    }
    if (!ended) OsReapInBackground(run->processId);
    OsWaitThreadEnd(thread);
    OsFreeMutex(run->mutex);
    OsFreeCondition(run->condition);
    run->mutex = nullptr;
    run->condition = nullptr;
    return nullptr;
}

int OsStartProgramThread(OsProgramRun *run)
{
    run->processId = -1;
    run->thread =
        OsCreateThread("Veltrixon external program thread", ProgramThreadMain, run, nullptr, 16384, 0);
    return run->thread ? 0 : OS_ERR_THREAD;
}

void OsStopProgramThread(OsProgramRun *run)
{
    if (!run->thread) return;
    OsSetThreadQuit(run->thread);
    OsEndThread(run->thread);
    run->thread = nullptr;
}

int OsOpenURL(const char *text)
{
    if (text && *text) {
        std::string url = OsRuntimeToUtf8(text, 0);
        OpenWithDesktop(url.c_str(), nullptr);
    }
    return 0;
}
