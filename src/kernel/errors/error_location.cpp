// Maps the VM's current line back to the source file and line that the user wrote.
#include "kernel/errors/error_location.h"

#include "common/bounded_strings.h"
#include "common/error_codes.h"
#include "common/message_ids.h"
#include "common/text_encoding.h"
#include "kernel/errors/errors.h"
#include "kernel/errors/messages.h"
#include "kernel/process/player_records.h"
#include "kernel/process/process.h"
#include "kernel/vfs/vfs.h"
#include "vm/auxlib.h"

#include <cstdio>
#include <cstring>

namespace
{

// The script file of the error context as the included-file map names it: "" for the
// applet's own source (names that begin with "?").
const char *ContextScriptFile()
{
    const char *file = CurrentErrorContext.scriptFile;
    return file[0] == '?' ? "" : file;
}

bool SameFile(const char *a, const char *b)
{
    return CompareNoCase(a ? a : "", b ? b : "") == 0;
}

// The included range of the applet whose file is the current script file and that holds
// the current line.
const IncludedFileEntry *FindRange(VmState *state)
{
    AppletRecord *applet = GetAppletRecord(state);
    if (!applet) return nullptr;
    const char *file = ContextScriptFile();
    int line = CurrentErrorContext.line;
    for (const IncludedFileEntry *e = applet->includedFiles; e; e = e->next) {
        if (SameFile(e->containingFile, file) && line >= e->firstLine && line <= e->lastLine) return e;
    }
    return nullptr;
}

// The chunk's own source name when it names a file ("@name" or a plain name), else null:
// what a location falls back to where no included range holds the line.
const char *ChunkSourceName()
{
    const char *file = CurrentErrorContext.scriptFile;
    if (file[0] == '@') ++file;
    return file[0] && file[0] != '?' && file[0] != '=' ? file : nullptr;
}

// The registry's "script" name while a script file other than the applet runs, else null.
const char *RunningScript(VmState *state)
{
    const char *script = VmRegistryGetString(state, "script");
    return script && *script && std::strcmp(script, ":none:") != 0 ? script : nullptr;
}

} // namespace

ErrorUpcallRecord ErrorUpcalls;

int GetCurrentLine(VmState *state)
{
    int line = CurrentErrorContext.line;
    if (const char *script = RunningScript(state)) {
        int included = 0;
        if (AppletRecord *applet = GetAppletRecord(state)) {
            for (const IncludedFileEntry *e = applet->includedFiles; e; e = e->next)
                if (SameFile(e->includedFile, script)) included += e->lastLine - e->firstLine;
        }
        return line + included - static_cast<int>(VmRegistryGetNumber(state, "beginline")) + 1;
    }
    if (const IncludedFileEntry *range = FindRange(state))
        return line + range->lineOffset - range->firstLine + 1;
    // An applet without a map for this line: its chunk's source and the VM's line still
    // say where.
    return ChunkSourceName() ? line : -1;
}

const char *GetCurrentScriptName(VmState *state)
{
    if (const char *script = RunningScript(state)) return script;
    const IncludedFileEntry *range = FindRange(state);
    if (range && range->includedFile) return range->includedFile;
    const char *source = ChunkSourceName();
    return source ? source : "---";
}

ErrorCode ShowErrorRequester(VmState *state, const char *message, int plain, int kind)
{
    char text[1024];
    const ErrorContext &context = CurrentErrorContext;
    // Message texts come from the catalog and the script: they are arguments, never formats.
    if (plain || !KernelErrorAttributes.locationDetails) {
        StrCopy(text, sizeof text, message);
    } else if (std::strcmp(context.functionName, "----") == 0) {
        std::snprintf(text, sizeof text, "%s\n%s: %s (%s: %d)", message, GetMessageString(MSG_FILE),
                      GetDisplayFilePart(GetCurrentScriptName(state)), GetMessageString(MSG_CURRENTLINE),
                      GetCurrentLine(state));
    } else {
        std::snprintf(text, sizeof text, "%s\n%s: %s (%s: %d - %s: %s)", message, GetMessageString(MSG_FILE),
                      GetDisplayFilePart(GetCurrentScriptName(state)), GetMessageString(MSG_CURRENTLINE),
                      GetCurrentLine(state), GetMessageString(MSG_INFUNCTION), context.functionName);
    }
    int result = 0;
    return ErrorUpcalls.showRequester(state, nullptr, "VeltrixonPlayer", text, GetMessageString(MSG_OK), kind,
                                      1, &result);
}
