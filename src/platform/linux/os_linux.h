// Internal helpers shared by the Linux implementation of the Os layer (and its tests).
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

struct VmState;

// Error codes the layer returns.
enum : int {
    OS_ERR_MEM = 1000,
    OS_ERR_USER_ABORT = 1003,
    OS_ERR_CANNOT_READ_FILE = 1045,
    OS_ERR_WRONG_USAGE = 1055,
    OS_ERR_DIFFERENT_DEVICES = 1055,
    OS_ERR_CREATE_DIR = 1084,
    OS_ERR_NOT_A_DIRECTORY = 1250,
    OS_ERR_CREATE_PORT = 1256,
    OS_ERR_PORT_NOT_FOUND = 1275,
    OS_ERR_THREAD = 1287,
    OS_ERR_SET_ENV = 1440,
    OS_ERR_EXECUTE = 1579,
    OS_ERR_MOVE_FILE = 1600,
};

// Nanoseconds of the monotonic clock: every interval and wait of the layer uses it.
int64_t OsMonotonicNanoseconds();

// The real-time priority a thread gets for a requested priority (capped at the maximum).
int OsRealtimePriorityFor(int priority);

// The argument vector of a program run: split at blanks, "..." keeps blanks, ">file"
// redirects standard output and error. 0, or 1055 for a bad quote, a missing or overlong
// redirection name, or more than 126 arguments.
struct OsProgramArguments {
    std::vector<std::string> arguments;
    std::string redirection;
};
int OsSplitProgramArguments(const char *text, OsProgramArguments *out);

// Starts argv (argv[0] is searched along PATH) with optional redirection; 0 or errno.
int OsSpawn(const std::vector<std::string> &argv, const std::string &redirection, pid_t *pid);
// Starts argv with the descriptors as its standard input and output (-1: /dev/null), its
// standard error discarded and no other descriptor of this process; 0 or errno.
int OsSpawnPiped(const std::vector<std::string> &argv, int input, int output, pid_t *pid);
// Reaps a child that nobody waits for, so that it never stays a zombie.
void OsReapInBackground(pid_t pid);
// The program that opens documents and URLs ("xdg-open"); tests may point it elsewhere.
extern const char *OsDocumentOpener;

// OsFormatDate for a given moment.
void OsFormatDateAt(time_t now, int type, char *buffer, size_t size, char *timeBuffer, size_t timeSize);
// The user's locale as ICU names it ("de_AT"; "" for C/POSIX): the first of LC_ALL,
// LC_MESSAGES and LANG that is set. Language, country, sorting and dates all read it.
std::string OsUserLocale();
// Copies UTF-8 text into the runtime's encoding (ISO-8859-1 unless Utf8Mode or keepUtf8);
// 0 and an empty buffer when it does not fit.
int OsUtf8ToRuntime(const char *utf8, char *buffer, size_t size, int keepUtf8);
// System path text (UTF-8, maybe decomposed) to the runtime's encoding, composed.
int OsSystemToRuntimePath(const char *systemPath, char *buffer, size_t size, int keepUtf8);
// A runtime-encoding path as UTF-8 for the system (kept in a std::string).
std::string OsRuntimeToUtf8(const char *text, int alreadyUtf8);

// Asks the main thread's next pump to keep the screen saver and display sleep away (any thread).
void OsKeepScreenAwake();

// The main thread's wake. OsPrepareWake makes it (once, before any thread or signal can use
// it); OsWakeMainThread ends the wait below from any thread or a signal handler; several
// wakes before the wait takes one are one. OsWaitForWake sleeps until a wake, news on the
// descriptor (-1: none) or the time is up: 1 when a wake was taken.
void OsPrepareWake();
void OsWakeMainThread();
int OsWaitForWake(int fd, int milliseconds);

// Whether the player was asked to stop (End, a quit, a stop signal): what every wait of the
// layer looks at between its steps.
int OsStopRequested();
// One poll as the event library makes it (OsPumpUpcalls.pollEvents): non-zero when the caller
// must stop waiting, the poll's error in *error.
int OsPollEvents(VmState *state, int flags, int *error);
// Whether a sound ended since the last audio service (OsRequestAudioService).
int OsAudioServiceDue();

// Makes sure, once, that an exit() from anywhere first stops the timer thread and every
// worker thread the player started, before static objects are destroyed.
void OsStopThreadsAtExit();
// What that exit step does; also for tests.
void OsStopAllThreads();
