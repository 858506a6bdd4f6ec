// Public face of the script virtual machine: the state, values, chunk loading and dumping,
// calls, protected runs, hooks and the host table through which the VM reaches the kernel.
#pragma once

#include "common/error_code.h"

#include <cstddef>
#include <cstdint>

struct VmState;
struct VmObject;

using CommandFunction = int (*)(VmState *state);

enum VmType : int32_t {
    VM_TNONE = -1,
    VM_TNIL = 0,
    VM_TBOOLEAN = 1,
    VM_TLIGHTUSERDATA = 2,
    VM_TNUMBER = 3,
    VM_TSTRING = 4,
    VM_TTABLE = 5,
    VM_TFUNCTION = 6,
    VM_TUSERDATA = 7,
    VM_TTHREAD = 8,
    // Only on collector objects.
    VM_TPROTO = 9,
    VM_TUPVALUE = 10,
};

// A tagged script value: the unit of the stack, of tables and of upvalues.
struct VmValue {
    int32_t type;
    union {
        double number;
        void *pointer;    // light userdata
        VmObject *object; // strings, tables, functions, userdata, threads
        int32_t boolean;
    };
};

// Pseudo-indices of the native interface.
constexpr int VM_REGISTRYINDEX = -10000;
constexpr int VM_GLOBALSINDEX = -10001;
constexpr int VmUpvalueIndex(int k)
{
    return VM_GLOBALSINDEX - k;
}

// Wanted-results value meaning "all of them".
constexpr int VM_MULTRET = -1;

// ---- Opening and closing --------------------------------------------------------------

// A new VM, or nullptr when memory runs out.
VmState *VmOpen();
// Runs the pending finalizers and frees everything.
void VmClose(VmState *state);
// VmClose for a process that ends next: the finalizers run, but the objects are left for
// the system to take back in one piece. Builds with the leak checker free them as VmClose.
void VmCloseBeforeExit(VmState *state);

// ---- Chunks ---------------------------------------------------------------------------

// Hands out the input block by block; nullptr or a size of 0 ends it. The block stays
// valid until the next call. The state argument is always nullptr.
using VmChunkReader = const char *(*)(VmState *state, void *data, size_t *size);
// Receives the chunk piece by piece; its result is not examined.
using VmChunkWriter = int (*)(VmState *state, const void *bytes, size_t size, void *data);

// Loads one compiled chunk and pushes its main function; returns 0, or an ErrorCode and
// pushes nothing. The chunk name defaults to "?".
ErrorCode VmLoad(VmState *state, VmChunkReader reader, void *data, const char *chunkName);
// VmLoad over one block of memory.
ErrorCode VmLoadBuffer(VmState *state, const void *bytes, size_t size, const char *chunkName);
// Writes the function at the stack index as a compiled chunk (big-endian); 1324 for a
// native function.
ErrorCode VmDump(VmState *state, int index, VmChunkWriter writer, void *data);

// ---- Calls and errors -----------------------------------------------------------------

// Calls the function below the nargs arguments on the top of the stack, leaving nresults
// results (VM_MULTRET: all). Errors unwind to the enclosing protected call. Returns the
// ErrorCode of a native callee that failed (and was not raised), else 0.
ErrorCode VmCall(VmState *state, int nargs, int nresults);
// The same protected: returns 0 or the ErrorCode; on an error the function, its arguments
// and everything above them are dropped. The error function index is kept and unused.
ErrorCode lua_pcall(VmState *state, int nargs, int nresults, int errorFunction);

using VmProtectedFunction = void (*)(VmState *state, void *userData);
// Runs the function so that a thrown ErrorCode comes back as the result (0 when none).
ErrorCode VmRunProtected(VmState *state, VmProtectedFunction function, void *userData);

// Unwinds to the innermost protected run with the code. Without one, the panic function
// runs and the process exits with status 1. Never returns; foreign code is kept out of
// the way by guarded entries (vm/boundary.h).
void VmThrow(VmState *state, ErrorCode code);
// Records the current script position in the error context, then throws. Never returns.
[[noreturn]] void VmRaiseError(VmState *state, ErrorCode code);

// ---- Hooks and debug information ------------------------------------------------------

enum VmHookEvent : int {
    VM_HOOKCALL = 0,
    VM_HOOKRET = 1,
    VM_HOOKLINE = 2,
    VM_HOOKCOUNT = 3,
    VM_HOOKTAILRET = 4
};
enum VmHookMask : int { VM_MASKCALL = 1, VM_MASKRET = 2, VM_MASKLINE = 4, VM_MASKCOUNT = 8 };

constexpr int VM_IDSIZE = 60;

struct VmDebugRecord {
    int event;
    const char *name;
    const char *nameWhat; // "global", "local", "field", "method" or ""
    const char *what;     // "C", "main", "Veltrixon" or "tail"
    const char *source;
    int currentLine;
    int nups;
    int lineDefined;
    char shortSource[VM_IDSIZE];
    int frameIndex; // private to the VM; 0 stands for a lost tail call
};

// A hook stores 0 or an ErrorCode through errorCode; a non-zero code is thrown.
using VmHookFunction = void (*)(VmState *state, VmDebugRecord *record, int *errorCode);

// A null hook or a mask of 0 switches hooks off.
void VmSetHook(VmState *state, VmHookFunction hook, int mask, int count);
// The line hook runs only on every stride-th new line (1: every line, the default), so a
// hook that polls for events costs a countdown on the other lines.
void VmSetLineHookStride(VmState *state, int stride);
VmHookFunction VmGetHook(VmState *state);
int VmGetHookMask(VmState *state);
int VmGetHookCount(VmState *state);

// Level 0 is the running function; 0 when the level does not exist.
int VmGetStack(VmState *state, int level, VmDebugRecord *record);
// Options "S", "l", "u", "n", "f"; a leading ">" takes the function from the stack top.
int VmGetInfo(VmState *state, const char *options, VmDebugRecord *record);

// ---- Collector ------------------------------------------------------------------------

void VmCollectGarbage(VmState *state);
// Runs a collection when the byte count has reached the threshold.
void VmCheckGC(VmState *state);

// ---- Host services --------------------------------------------------------------------

// Everything the VM needs from the kernel and the libraries, with plain defaults so that
// the VM runs alone. A null entry stands for the default.
struct VmHost {
    // Records file, function and line of an error about to be raised (line -1: unknown).
    void (*updateErrorContext)(VmState *state, int line);
    // A native command's ErrorCode from a plain call: record it, and throw it when
    // exit-on-error is on. Default: raise it.
    void (*handleCommandError)(VmState *state, ErrorCode code);
    // Before every native call: clear the last error unless the callee is GetLastError.
    void (*clearLastError)(VmState *state, CommandFunction callee);
    // The script's error handler (RaiseOnError). Default: none installed.
    int (*canCallErrorHandler)();
    uint32_t (*callErrorHandler)(VmState *state, ErrorCode code);
    // Plug-in command hooks: 1 when a hook handled the command (its result stored).
    int (*dispatchPluginHook)(VmState *state, CommandFunction callee, uint32_t *result);
    // Asked at a guarded entry (vm/boundary.h): 1 when a running plug-in hook took it over.
    int (*routeErrorToPluginHook)(VmState *state, ErrorCode code);
    // The "%s" and "%d" of the next error message.
    void (*setErrorString)(const char *text);
    void (*setErrorNumber)(int number);
    // Localized string order for the less-than operator. Default: byte order.
    int (*compareLocale)(const char *a, const char *b, int caseSensitive);
    // Lower-cases a zero-terminated name in place. Default: ASCII.
    void (*lowerString)(char *text);
    // Call trace of native calls: whether it is on, and where its lines go.
    int (*callTraceEnabled)();
    void (*consoleWrite)(const char *text);
    // The process-wide stop flag (End, quit requests). Default: the VM's own flag.
    volatile int *abortFlag;
};

// Installs the host table (copied; null entries take the defaults). nullptr restores all
// defaults.
void VmSetHost(const VmHost *host);
const VmHost &VmGetHost();
// The VM's own stop flag, used while the host gives none.
extern volatile int VmDefaultAbortFlag;

// Set by the first VmThrow of the process and never cleared.
extern int VmErrorThrown;

// ---- Label jumps ----------------------------------------------------------------------

// Set by the interpreter before every call: the index of the instruction after the call.
extern int VmCurrentInstruction;
// Set by a command that returns -1 or -2: label index minus VmCurrentInstruction.
extern int VmJumpOffset;
