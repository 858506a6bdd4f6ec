// Hooks on script commands: a plug-in's handler runs instead of the commands it lists, in
// the frame of a closure of its own. An error that stops at a service the handler called (or
// at the command it called) goes to the hook's error handler, and the service returns to the
// handler; the code of one that no error handler takes is the hooked command's error.
#include "plugins/internal.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "vm/api.h"
#include "vm/boundary.h"

#include <new>
#include <stdexcept>

struct PluginHook {
    PluginHook *next;
    PluginHookHandler handler;
    PluginHookErrorHandler errorHandler;
    struct CommandNode {
        CommandNode *next;
        vxCommandFunction command;
    } * commands;
    int disabled;
    void *userData;
    int running; // handler calls under way
    int removed; // removed while running: freed when the last call ends
};

CommandEntryUpcallRecord CommandEntryUpcalls = {};

namespace
{

PluginHook *gHooks = nullptr;

// One handler call under way: innermost in gRunning, the outer ones through previous.
struct HookCall {
    PluginHook *hook;
    CommandFunction command;
    uint32_t result;
    int level; // the call level of the handler's frame, -1 until it runs
    HookCall *previous;
};
HookCall *gRunning = nullptr;
// What the trampoline needs; taken at its entry, so nesting is safe.
HookCall *gPendingCall = nullptr;
// An error handler runs: what it raises is not handed to one again.
bool gHandingOver = false;

// The guarded entry that a handler gets for the command, or the command itself.
CommandFunction CommandEntry(CommandFunction command)
{
    return CommandEntryUpcalls.entry(command);
}

void FreeHook(PluginHook *hook)
{
    while (hook->commands) {
        PluginHook::CommandNode *next = hook->commands->next;
        MemFree(hook->commands);
        hook->commands = next;
    }
    MemFree(hook);
}

void UnlinkHook(PluginHook *hook)
{
    for (PluginHook **link = &gHooks; *link; link = &(*link)->next) {
        if (*link == hook) {
            *link = hook->next;
            return;
        }
    }
}

void UndoHook(void *object)
{
    RemovePluginHook(static_cast<PluginHook *>(object));
}

struct ErrorHandlerCall {
    PluginHook *hook;
    ErrorCode code;
};

void RunErrorHandler(VmState *state, void *context)
{
    auto *call = static_cast<ErrorHandlerCall *>(context);
    call->hook->errorHandler(call->hook, state, call->code, call->hook->userData);
}

// Gives the code to the hook's error handler, guarded like a service: what it raises in turn
// is kept back as the hooked command's error. 0 when the hook has none.
int HandOver(PluginHook *hook, VmState *state, ErrorCode code)
{
    if (!hook->errorHandler || hook->removed || gHandingOver) return 0;
    struct Flag {
        Flag() { gHandingOver = true; }
        ~Flag() { gHandingOver = false; }
    } flag;
    ErrorHandlerCall call{hook, code};
    if (ErrorCode raised = VmRunGuarded(state, RunErrorHandler, &call, nullptr)) VmDeferError(state, raised);
    return 1;
}

// Runs the handler in the frame of a closure that carries the command's own upvalues and
// a copy of its arguments, so the handler sees what the command would have seen.
int HandlerTrampoline(VmState *state)
{
    HookCall *call = gPendingCall;
    gPendingCall = nullptr;
    call->level = VmCallLevel(state);
    int base = lua_gettop(state);
    int result;
    // The command the handler called ran out of memory: the hooked command fails with it.
    try {
        result = call->hook->handler(call->hook, state, CommandEntry(call->command), call->hook->userData);
    } catch (const std::bad_alloc &) {
        result = ERR_MEM;
    } catch (const std::length_error &) {
        result = ERR_MEM;
    }
    // An error of the handler's services that no error handler took.
    if (ErrorCode kept = VmTakeDeferredError(state)) result = kept;
    call->result = static_cast<uint32_t>(result);
    // Results go back through the protected call; codes and label markers through the record.
    if (result < 0 || result >= 1000) return 0;
    int available = lua_gettop(state) - base;
    return result > available ? (available > 0 ? available : 0) : result;
}

void InstallDispatcher()
{
    const VmHost &current = VmGetHost();
    if (current.dispatchPluginHook == DispatchPluginHook &&
        current.routeErrorToPluginHook == RouteErrorToPluginHook)
        return;
    VmHost host = current;
    host.dispatchPluginHook = DispatchPluginHook;
    host.routeErrorToPluginHook = RouteErrorToPluginHook;
    VmSetHost(&host);
}

uint32_t RunHook(VmState *state, PluginHook *hook, CommandFunction command)
{
    HookCall call{hook, command, 0, -1, gRunning};
    // Whatever leaves: the call is over, and a hook removed meanwhile goes with its last one.
    struct Running {
        HookCall *call;
        explicit Running(HookCall *c) : call(c)
        {
            gRunning = c;
            c->hook->running++;
        }
        ~Running()
        {
            gRunning = call->previous;
            if (--call->hook->running == 0 && call->hook->removed) FreeHook(call->hook);
        }
        Running(const Running &) = delete;
        Running &operator=(const Running &) = delete;
    } running(&call);

    int arguments = lua_gettop(state);
    VmCheckStack(state, arguments + 2);
    int upvalues = VmPushNativeUpvalues(state);
    VmPushCClosure(state, HandlerTrampoline, upvalues);
    for (int i = 1; i <= arguments; ++i)
        lua_pushvalue(state, i);
    gPendingCall = &call;
    ErrorCode code = lua_pcall(state, arguments, VM_MULTRET, 0);
    gPendingCall = nullptr;

    if (code == 0) {
        uint32_t result = call.result;
        return result < 1000 ? static_cast<uint32_t>(lua_gettop(state) - arguments) : result;
    }
    // The handler itself raised (it is the player's own code, which may unwind): it ended
    // there, without results, unless its error handler failed in turn.
    if (HandOver(hook, state, code)) return static_cast<uint32_t>(VmTakeDeferredError(state));
    // No one took the error over: it goes on unwinding from the command's frame.
    VmThrow(state, code);
    return static_cast<uint32_t>(code);
}

} // namespace

PluginHook *AddPluginHook(void *, void *, PluginHookHandler handler, PluginHookErrorHandler errorHandler,
                          void *userData)
{
    if (!handler) return nullptr;
    auto *hook = static_cast<PluginHook *>(MemAlloc(sizeof(PluginHook), 1));
    if (!hook) return nullptr;
    hook->handler = handler;
    hook->errorHandler = errorHandler;
    hook->userData = userData;
    PluginHook **link = &gHooks;
    while (*link)
        link = &(*link)->next;
    *link = hook;
    InstallDispatcher();
    RecordPluginRegistration(reinterpret_cast<const void *>(handler), UndoHook, hook);
    return hook;
}

void RemovePluginHook(PluginHook *hook)
{
    if (!hook || hook->removed) return;
    ForgetPluginRegistration(hook);
    UnlinkHook(hook);
    if (hook->running) {
        hook->removed = 1;
        return;
    }
    FreeHook(hook);
}

int AddPluginHookCommand(PluginHook *hook, vxCommandFunction command)
{
    // The VM calls the command itself, not the entry that the plug-in was handed.
    command = CommandEntryUpcalls.target(command);
    PluginHook::CommandNode **link = &hook->commands;
    for (; *link; link = &(*link)->next)
        if ((*link)->command == command) return 1;
    auto *node = static_cast<PluginHook::CommandNode *>(MemAlloc(sizeof(PluginHook::CommandNode), 1));
    if (!node) return 0;
    node->command = command;
    *link = node;
    return 1;
}

void SetPluginHookErrorHandler(PluginHook *hook, PluginHookErrorHandler errorHandler)
{
    hook->errorHandler = errorHandler;
}

PluginHookErrorHandler GetPluginHookErrorHandler(PluginHook *hook)
{
    return hook->errorHandler;
}

void SetPluginHookDisabled(PluginHook *hook, int disabled)
{
    hook->disabled = disabled;
}

int DispatchPluginHook(VmState *state, CommandFunction command, uint32_t *result)
{
    for (PluginHook *hook = gHooks; hook; hook = hook->next) {
        if (hook->disabled) continue;
        for (PluginHook::CommandNode *node = hook->commands; node; node = node->next) {
            if (node->command != command) continue;
            *result = RunHook(state, hook, command);
            return 1;
        }
    }
    return 0;
}

int RouteErrorToPluginHook(VmState *state, ErrorCode code)
{
    HookCall *call = gRunning;
    if (!call || call->level != VmCallLevel(state)) return 0;
    return HandOver(call->hook, state, code);
}

int PluginHookCount()
{
    int count = 0;
    for (PluginHook *hook = gHooks; hook; hook = hook->next)
        ++count;
    return count;
}
