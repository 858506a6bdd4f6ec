// Hooks on script commands: a plug-in's handler runs instead of the commands it lists. The
// handler runs in a protected call of its own, so an error raised inside it unwinds to the
// hook, never back into the code that raised it, and the VM state is restored before the
// hook's error handler hears of it.
#include "plugins/internal.h"

#include "common/error_codes.h"
#include "vm/api.h"
#include "platform/memory.h"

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

namespace
{

PluginHook *gHooks = nullptr;
PluginHook *gCurrentHook = nullptr;

// What the protected trampolines need; taken at their entry, so nesting is safe.
struct HookCall {
    PluginHook *hook;
    CommandFunction command;
    uint32_t result;
    int code;
};
HookCall *gPendingCall = nullptr;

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

// Runs the handler in the frame of a closure that carries the command's own upvalues and
// a copy of its arguments, so the handler sees what the command would have seen.
int HandlerTrampoline(VmState *state)
{
    HookCall *call = gPendingCall;
    gPendingCall = nullptr;
    int base = lua_gettop(state);
    int result;
    // The command the handler called ran out of memory: the hooked command fails with it.
    try {
        result = call->hook->handler(call->hook, state, call->command, call->hook->userData);
    } catch (const std::bad_alloc &) {
        result = ERR_MEM;
    } catch (const std::length_error &) {
        result = ERR_MEM;
    }
    call->result = static_cast<uint32_t>(result);
    // Results go back through the protected call; codes and label markers through the record.
    if (result < 0 || result >= 1000) return 0;
    int available = lua_gettop(state) - base;
    return result > available ? (available > 0 ? available : 0) : result;
}

int ErrorTrampoline(VmState *state)
{
    HookCall *call = gPendingCall;
    gPendingCall = nullptr;
    call->hook->errorHandler(call->hook, state, call->code, call->hook->userData);
    return 0;
}

void InstallDispatcher()
{
    if (VmGetHost().dispatchPluginHook == DispatchPluginHook) return;
    VmHost host = VmGetHost();
    host.dispatchPluginHook = DispatchPluginHook;
    VmSetHost(&host);
}

uint32_t RunHook(VmState *state, PluginHook *hook, CommandFunction command)
{
    HookCall call{hook, command, 0, 0};
    PluginHook *previous = gCurrentHook;
    gCurrentHook = hook;
    hook->running++;

    int arguments = lua_gettop(state);
    VmCheckStack(state, arguments + 2);
    int upvalues = VmPushNativeUpvalues(state);
    VmPushCClosure(state, HandlerTrampoline, upvalues);
    for (int i = 1; i <= arguments; ++i)
        lua_pushvalue(state, i);
    gPendingCall = &call;
    ErrorCode code = lua_pcall(state, arguments, VM_MULTRET, 0);
    gPendingCall = nullptr;
    gCurrentHook = previous;

    uint32_t result;
    bool rethrow = false;
    if (code == 0) {
        result = call.result;
        if (result < 1000) result = static_cast<uint32_t>(lua_gettop(state) - arguments);
    } else if (hook->errorHandler && !hook->removed) {
        // The error handler gets its own protected call: what it raises becomes the
        // command's error instead of unwinding through it.
        call.code = code;
        VmPushCClosure(state, ErrorTrampoline, 0);
        gPendingCall = &call;
        ErrorCode inner = lua_pcall(state, 0, 0, 0);
        gPendingCall = nullptr;
        result = static_cast<uint32_t>(inner);
    } else {
        result = static_cast<uint32_t>(code);
        rethrow = true;
    }

    if (--hook->running == 0 && hook->removed) FreeHook(hook);
    // No one took the error over: it goes on unwinding from the command's frame.
    if (rethrow) VmThrow(state, code);
    return result;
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

int PluginHookCount()
{
    int count = 0;
    for (PluginHook *hook = gHooks; hook; hook = hook->next)
        ++count;
    return count;
}
