// The runtime hook list: registration, enabling, removal and running by type.
#include "kernel/registry/hooks.h"

#include "common/contracts.h"
#include "common/memory.h"
#include "platform/time_console.h"

namespace
{

// Head of the single list for all hook types; a run picks its own type out of it.
RuntimeHook *Hooks = nullptr;
// Hooks may remove hooks (themselves included) while they run: nodes are only marked then,
// and unlinked when the outermost run ends.
int RunDepth = 0;
bool RemovalPending = false;

// The link that points at the hook, or null when it is not in the list.
RuntimeHook **FindLink(const RuntimeHook *hook)
{
    // The handle is compared by address and read only after it matches a node, so one whose node
    // was already freed is not dereferenced. A node marked as removed counts as absent.
    for (RuntimeHook **link = &Hooks; *link; link = &(*link)->next) {
        if (*link == hook) return hook->removed ? nullptr : link;
    }
    return nullptr;
}

void *EntryOf(const RuntimeHook *hook)
{
    return reinterpret_cast<void *>(hook->callback);
}

// Calls one hook with the arguments of its type; the result counts only for types 0 and 1.
int CallHook(const RuntimeHook *hook, VmState *state, void *object, int argument)
{
    // The callback is stored under a neutral type and must be cast back to the signature of its
    // hook type before the call. Foreign callbacks go through the stub, which is given the
    // argument count first.
    switch (hook->type) {
    case 0:
    case HOOK_POLL:
        if (hook->foreign)
            return static_cast<int>(CallForeignPluginStub(EntryOf(hook), 2, state, hook->userData));
        return reinterpret_cast<PollHookCallback>(hook->callback)(state, hook->userData);
    case 2:
    case HOOK_LATIN1:
        if (hook->foreign)
            CallForeignPluginStub(EntryOf(hook), 2, argument, hook->userData);
        else
            reinterpret_cast<ArgumentHookCallback>(hook->callback)(argument, hook->userData);
        return 0;
    default:
        if (hook->foreign)
            CallForeignPluginStub(EntryOf(hook), 3, object, argument, hook->userData);
        else
            reinterpret_cast<ObjectHookCallback>(hook->callback)(object, argument, hook->userData);
        return 0;
    }
}

// The link stays put after an unlink, so neighbours that are both marked go in one pass: with A,
// B, C, D and B and C marked, A ends up pointing at D.
void UnlinkRemoved()
{
    RemovalPending = false;
    RuntimeHook **link = &Hooks;
    while (*link) {
        RuntimeHook *hook = *link;
        if (!hook->removed) {
            link = &hook->next;
            continue;
        }
        *link = hook->next;
        MemFree(hook);
    }
}

// Counts nested runs and covers every return of RunHooks. An inner run that drops the depth from 2
// to 1 frees nothing, because the outer loop still stands on a node.
struct RunGuard {
    RunGuard() { ++RunDepth; }
    ~RunGuard()
    {
        if (--RunDepth == 0 && RemovalPending) UnlinkRemoved();
    }
};

} // namespace

RuntimeHook *AddHook(int type, RuntimeHookCallback callback, void *userData, int foreign)
{
    VX_ASSERT(OnMainThread());
    if (type < 0 || type > HOOK_LASTTYPE) return nullptr;
    auto *hook = static_cast<RuntimeHook *>(MemAlloc(sizeof(RuntimeHook), 1));
    if (!hook) return nullptr;
    hook->type = type;
    hook->foreign = foreign;
    hook->userData = userData;
    hook->callback = callback;
    // Appending during a run is allowed: the loop in RunHooks reads next after each call, so it
    // can still reach the new hook.
    RuntimeHook **link = &Hooks;
    while (*link)
        link = &(*link)->next;
    *link = hook;
    return hook;
}

void SetHookDisabled(RuntimeHook *hook, int disabled)
{
    if (FindLink(hook)) hook->disabled = disabled;
}

void RemoveHook(RuntimeHook *hook)
{
    VX_ASSERT(OnMainThread());
    RuntimeHook **link = FindLink(hook);
    if (!link) return;
    // RunHooks reads the node's next after its callback returns, so freeing it here would break
    // the loop.
    if (RunDepth > 0) {
        hook->removed = 1;
        RemovalPending = true;
        return;
    }
    *link = hook->next;
    MemFree(hook);
}

int RunHooks(VmState *state, int type, void *object, int argument)
{
    VX_ASSERT(OnMainThread());
    RunGuard guard;
    for (RuntimeHook *hook = Hooks; hook; hook = hook->next) {
        // Tested at every step, so a hook that an earlier callback of this run disabled or removed
        // is skipped.
        if (hook->type != type || hook->disabled || hook->removed || !hook->callback) continue;
        int result = CallHook(hook, state, object, argument);
        // For polls returning 0, 5 and 7, the third is not called and the result is 5.
        if (result != 0 && (type == 0 || type == HOOK_POLL)) return result;
    }
    return 0;
}

// Frees at once without regard to RunDepth, so it must not be called from inside a hook.
void FreeHooks()
{
    while (Hooks) {
        RuntimeHook *next = Hooks->next;
        MemFree(Hooks);
        Hooks = next;
    }
}
