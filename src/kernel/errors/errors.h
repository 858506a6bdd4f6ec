// Errors: the "%s" and "%d" slots of the next message, custom error codes, the error
// context (script file, function, line), the last error, the user-visible error text and
// the handling of a command's error that no script handler takes.
#pragma once

#include "common/error_codes.h"
#include "kernel/errors/error_slots.h"
#include "kernel/errors/messages.h"
#include "vm/vm.h"

#include <cstddef>
#include <cstdint>

// Where the last error happened. Main thread only.
struct ErrorContext {
    char scriptFile[1024];
    char functionName[128]; // "----" when none; the start-up command while declared objects are made
    int32_t line;           // -1 when unknown
};
extern ErrorContext CurrentErrorContext;

// The runtime attributes that decide how a command's error ends (SetSystemAttrs tags 10,
// 11 and 22 read and write these).
struct ErrorAttributes {
    int callbackDepth;   // script callbacks running inside commands
    int exitOnError;     // 1: a command's error is thrown
    int locationDetails; // messages carry script name and line
};
extern ErrorAttributes KernelErrorAttributes;

// The script's GetLastError command: calling it does not clear the last error. The system
// library sets it when it opens.
extern CommandFunction LastErrorCommand;

// ---- Custom errors ---------------------------------------------------------------------

// Appends a message and returns its code: 1630 for the first, then 1631, ...; ERR_MEM when
// out of memory. nullptr registers a code whose message is "Unknown error code!".
ErrorCode AddCustomError(const char *text);
// Frees every custom message (shutdown). Codes handed out are not reused.
void FreeCustomErrors();

// ---- Texts -----------------------------------------------------------------------------

// The user-visible text of an error, always terminated within size bytes.
char *GetErrorText(ErrorCode code, char *buffer, size_t size);
// GetErrorText, and with location details on the current script file and line through the
// optional outputs (nullptr and 0 otherwise).
char *GetErrorInfo(VmState *state, ErrorCode code, char *buffer, size_t size, const char **file, int *line);

// ---- Chunks ----------------------------------------------------------------------------

// VmLoadBuffer; when the loader refuses the chunk, the message of its code names where and
// why (an error detail): the function, instruction, line and rule the verifier refused, or
// the function and byte whose field could not be read. `file`, when given, is the file that
// held the chunk, named first; the applet's own chunk leaves it to the error's location.
ErrorCode LoadChunkBuffer(VmState *state, const void *bytes, size_t size, const char *chunkName,
                          const char *file = nullptr);

// ---- Error details ---------------------------------------------------------------------

// A line that says where or why one error came about: the text of `code` ends with it on a
// line of its own, until the next command is called or another detail is set. nullptr (or
// code 0) forgets it. At most 511 characters are kept.
void SetErrorDetail(ErrorCode code, const char *text);

// ---- Error context and command errors --------------------------------------------------

// Function name "----", line -1.
void ResetErrorContext();
// Names a file that is no script (the applet container) as where the next error is, with
// no line, and turns the location details on so that its report names it.
void SetErrorFileLocation(const char *file);
// Records script file, function name and calling line from the VM's call frames.
void UpdateErrorContext(VmState *state);

ErrorCode GetLastErrorCode();
// Before a native call: the last error goes back to 0 unless the callee is GetLastError.
void ClearLastError(VmState *state, CommandFunction callee);
// A command's error that no script handler took: recorded as the last error and thrown to
// the nearest protected call when exit-on-error is on. Returns 0 when it does not throw.
int HandleCommandError(VmState *state, ErrorCode code);

// Hands the kernel's error and console services to the VM's host table.
void InstallKernelVmServices();
