// Execute and Run: starting other programs, a program linked into the applet extracted to
// an executable temporary file first, and the records of programs whose end the script
// waits for as a RunFinished event.
#include "io/dos/dos_commands.h"
#include "io/dos/paths.h"
#include "io/io.h"

#include "common/error_codes.h"
#include "display/display.h"
#include "display/displays/display_list.h"
#include "kernel/applet/applet.h"
#include "kernel/args/args.h"
#include "kernel/errors/errors.h"
#include "kernel/vfs/vfs.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/os_types.h"
#include "vm/api.h"
#include "vm/auxlib.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

// The run member points into the strings of its own record, and its address is how the record is
// found again. A record must therefore stay where it was allocated, and may be freed only when its
// thread no longer uses it.
struct RunningProgram {
    RunningProgram *next;
    OsProgramRun run;
    int userData; // registry reference, VM_REFNIL when none
    std::string program;
    std::string arguments;
    bool hasArguments;
};

// Head of the list of started programs, oldest first. The list owns its records, and FreeProgram
// is the one place that deletes them.
RunningProgram *gPrograms = nullptr;

void FreeProgram(VmState *state, RunningProgram *record)
{
    // Walking the links instead of the records lets the first record be removed like any other,
    // with no special case for the head.
    for (RunningProgram **link = &gPrograms; *link; link = &(*link)->next) {
        if (*link == record) {
            *link = record->next;
            break;
        }
    }
    // The thread has to be stopped before the delete below, because it works on a run that lives
    // inside the record.
    OsStopProgramThread(&record->run);
    if (record->userData != VM_REFNIL && state) VmUnref(state, VM_REGISTRYINDEX, record->userData);
    delete record;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The program name (inside leading double quotes, else up to the first blank) and the
// arguments after the blanks that follow. 0, or 1055.
int SplitCommandLine(const char *line, std::string *program, std::string *arguments)
{
    // The line "my tool" -v, quotes included, gives the program my tool and the arguments -v.
    // Without the quotes the program would be my, and tool -v the arguments.
    if (!*line) return ERR_WRONGUSAGE;
    const char *rest;
    if (*line == '"') {
        const char *end = std::strchr(line + 1, '"');
        // A missing closing quote and an empty pair of quotes both leave no usable program name.
        if (!end || end == line + 1) return ERR_WRONGUSAGE;
        program->assign(line + 1, end);
        rest = end + 1;
    } else {
        const char *end = line;
        while (*end && !IsBlank(*end))
            ++end;
        program->assign(line, end);
        rest = end;
    }
    while (IsBlank(*rest))
        ++rest;
    arguments->assign(rest);
    return 0;
}

// Copies a linked program into a new temporary file (once per linked name) that only the
// user may read, write and run.
int ExtractLinkedProgram(const char *linkedName, std::string *path)
{
    // A linked program that was extracted before is used again from its existing temporary file.
    if (const char *done = FindTempFileFor(linkedName)) {
        *path = done;
        return 0;
    }
    char temporary[kDosPathSize];
    if (int error = MakeTempFileName(linkedName, temporary, sizeof temporary)) return error;
    VfsFile *input = VfsOpenFile(linkedName, VFS_READ | VFS_ADAPTERS, nullptr);
    if (!input) {
        SetErrorString(linkedName);
        return ERR_READFILE;
    }
    char system[kDosPathSize];
    // There is no O_CREAT: the file has to exist already from MakeTempFileName. O_NOFOLLOW refuses
    // a symbolic link in its place, and O_CLOEXEC keeps the descriptor out of programs started
    // meanwhile.
    int output = OsToSystemPath(temporary, system, sizeof system, 1)
                     ? open(system, O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC)
                     : -1;
    if (output < 0) {
        VfsCloseFile(input);
        SetErrorString(temporary);
        return ERR_WRITEFILE;
    }
    std::vector<char> piece(16384);
    int error = 0;
    for (;;) {
        size_t got = VfsReadUnbuffered(input, piece.data(), piece.size());
        if (got == 0) break;
        if (write(output, piece.data(), got) != static_cast<ssize_t>(got)) {
            error = ERR_WRITE;
            break;
        }
        // A short read alone does not end the copy. It ends at the file's end or when a read
        // brings nothing.
        if (got < piece.size() && VfsEof(input)) break;
    }
    // The mode is set through the open descriptor, so it applies to the very file just written,
    // whatever its path now names.
    if (!error && fchmod(output, 0700) != 0) error = ERR_WRITE;
    // A failed close counts as a failed write, since data may be lost there, but it does not
    // replace an earlier error.
    if (close(output) != 0 && !error) error = ERR_WRITE;
    VfsCloseFile(input);
    if (error) return error;
    *path = temporary;
    return 0;
}

int RunProgram(VmState *state, bool wait)
{
    // Execute accepts the line and the input flag. Run also accepts a third value, which is kept
    // for the RunFinished event.
    CheckArgs(state, 1, wait ? 2 : 3, 0, 0);
    const char *line = luaL_checklstring(state, 1, nullptr);
    int clearInput = lua_type(state, 2) > VM_TNIL ? VmCheckNumber(state, 2) != 0 : 1;
    std::string program, arguments;
    if (int error = SplitCommandLine(line, &program, &arguments)) return error;
    if (program.size() >= kDosPathSize) return ERR_NAMETOOLONG;

    int wasFont = 0;
    const char *resolved = ResolveLinkedFileName(state, program.c_str(), 0, &wasFont);
    if (resolved && IsChunkName(resolved)) {
        // Copied out first, because the resolver's buffer is shared. The extraction then replaces
        // program with the path of the temporary file.
        std::string linked = resolved;
        if (int error = ExtractLinkedProgram(linked.c_str(), &program)) return error;
    }

    int error = 0;
    // A record is needed only if the script handles RunFinished. Otherwise, and for Execute, the
    // program is started directly and nothing is left to free.
    if (!wait && RunFinishedHandler() != VM_REFNIL) {
        auto *record = new RunningProgram{};
        record->userData = VM_REFNIL;
        record->program = program;
        record->arguments = arguments;
        record->hasArguments = !arguments.empty();
        // Set after the record's own strings were assigned, since the pointers must refer to those
        // and not to the locals, which end with this function.
        record->run.program = record->program.c_str();
        record->run.arguments = record->hasArguments ? record->arguments.c_str() : nullptr;
        if (lua_gettop(state) == 3) {
            lua_pushvalue(state, 3);
            record->userData = VmRef(state, VM_REGISTRYINDEX);
        }
        // Listed first, so that an end reported at once finds its record.
        RunningProgram **tail = &gPrograms;
        while (*tail)
            tail = &(*tail)->next;
        *tail = record;
        if (OsStartProgramThread(&record->run) != 0) {
            // Undoes the listing and drops the user data reference, so a program that did not
            // start leaves no record.
            FreeProgram(state, record);
            error = ERR_THREAD;
        }
    } else {
        error = OsRunProgramSync(program.c_str(), arguments.empty() ? nullptr : arguments.c_str(),
                                 wait ? OS_RUN_WAIT : OS_RUN_ASYNC);
    }
    // This happens after a failed start too. For Execute it drops input that arrived while the
    // other program ran.
    if (clearInput && CurrentDisplay) ResetDisplayInput(CurrentDisplay);
    return error;
}

} // namespace

// The run is matched by address. One that is no longer listed is ignored.
void FreeRunningProgram(VmState *state, OsProgramRun *run)
{
    for (RunningProgram *record = gPrograms; record; record = record->next) {
        if (&record->run == run) {
            FreeProgram(state, record);
            return;
        }
    }
}

// VM_REFNIL means either a program started without user data or a run that is not listed. This has
// to be asked before FreeRunningProgram, which releases the reference.
int RunningProgramUserData(OsProgramRun *run)
{
    for (RunningProgram *record = gPrograms; record; record = record->next)
        if (&record->run == run) return record->userData;
    return VM_REFNIL;
}

// Every program record still listed at shutdown.
void FreeDosPrograms(VmState *state)
{
    // FreeProgram unlinks the head on each turn, which moves gPrograms on and ends the loop.
    while (gPrograms)
        FreeProgram(state, gPrograms);
}

namespace dos
{

int Execute(VmState *state)
{
    return RunProgram(state, true);
}

int Run(VmState *state)
{
    return RunProgram(state, false);
}

} // namespace dos
