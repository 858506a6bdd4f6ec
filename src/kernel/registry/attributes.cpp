// Runtime attributes: the kernel's own switches (quiet, start-up object creation, and the
// error attributes kept with the error handling) and the handler lists for further tags.
#include "kernel/registry/attributes.h"

#include "common/memory.h"
#include "kernel/errors/errors.h"
#include "kernel/process/console.h"

#include <cstdarg>

namespace
{

// One link of a handler list. The template serves both lists, whose handlers differ only in their
// signature.
template <typename Handler> struct HandlerNode {
    HandlerNode *next;
    Handler handler;
};

HandlerNode<AttrGetHandler> *GetHandlers = nullptr;
HandlerNode<AttrSetHandler> *SetHandlers = nullptr;

int StartupObjectsAttribute = 0;

// Appends at the tail, so handlers are asked in the order they were added. The same handler added
// twice gets two nodes.
template <typename Handler> ErrorCode AppendHandler(HandlerNode<Handler> **list, Handler handler)
{
    // The block is zero-filled, which leaves next null and makes the node a valid list end.
    auto *node = static_cast<HandlerNode<Handler> *>(MemAlloc(sizeof(HandlerNode<Handler>), 1));
    if (!node) return ERR_MEM;
    node->handler = handler;
    while (*list)
        list = &(*list)->next;
    *list = node;
    return 0;
}

template <typename Handler> void FreeHandlers(HandlerNode<Handler> **list)
{
    while (*list) {
        HandlerNode<Handler> *next = (*list)->next;
        MemFree(*list);
        *list = next;
    }
}

// The kernel's own readable tags; null for the rest.
int *KernelAttribute(int tag)
{
    switch (tag) {
    case SYSATTR_QUIET:
        // One setting: the console's, which the loader lines read.
        return &KernelConsoleFlags.quiet;
    case SYSATTR_STARTUPOBJECTS:
        return &StartupObjectsAttribute;
    case SYSATTR_CALLBACKDEPTH:
        return &KernelErrorAttributes.callbackDepth;
    case SYSATTR_EXITONERROR:
        return &KernelErrorAttributes.exitOnError;
    default:
        return nullptr;
    }
}

} // namespace

// The arguments are pairs of an int tag and a pointer, closed by a tag of 0. The result counts the
// answered pairs: two known tags and one that nobody handles give 2.
int GetSystemAttrs(VmState *state, ...)
{
    va_list args;
    va_start(args, state);
    int handled = 0;
    for (int tag = va_arg(args, int); tag != 0; tag = va_arg(args, int)) {
        // Taken before the tag is looked at, so that an unknown tag still uses up its whole pair
        // and the next read lands on a tag.
        void *answer = va_arg(args, void *);
        // Kernel tags are answered first, so a handler is never asked for one of them.
        if (int *value = KernelAttribute(tag)) {
            *static_cast<int *>(answer) = *value;
            ++handled;
            continue;
        }
        // The first handler that returns non-zero ends the search. When none does, the tag is
        // skipped without an error and only the lower count shows it.
        for (auto *node = GetHandlers; node; node = node->next) {
            if (node->handler(state, tag, answer)) {
                ++handled;
                break;
            }
        }
    }
    va_end(args);
    return handled;
}

// Same pair layout as GetSystemAttrs, but with an int value in place of the pointer.
int SetSystemAttrs(VmState *state, ...)
{
    va_list args;
    va_start(args, state);
    int handled = 0;
    for (int tag = va_arg(args, int); tag != 0; tag = va_arg(args, int)) {
        int value = va_arg(args, int);
        // In the kernel's cases, continue moves the outer loop to the next pair; only default
        // breaks out of the switch and reaches the handlers.
        switch (tag) {
        case SYSATTR_QUIET:
            KernelConsoleFlags.quiet = value;
            ++handled;
            continue;
        case SYSATTR_STARTUPOBJECTS:
            StartupObjectsAttribute = value;
            ++handled;
            continue;
        // A counter, not a stored value: non-zero raises it and zero lowers it. From 0, the values
        // 1, 1, 0 leave a depth of 1.
        case SYSATTR_CALLBACKDEPTH:
            // An unbalanced lowering must not leave a negative depth behind.
            if (value)
                ++KernelErrorAttributes.callbackDepth;
            else if (KernelErrorAttributes.callbackDepth > 0)
                --KernelErrorAttributes.callbackDepth;
            ++handled;
            continue;
        case SYSATTR_EXITONERROR:
            KernelErrorAttributes.exitOnError = value;
            ++handled;
            continue;
        case SYSATTR_ERRORLOCATION:
            KernelErrorAttributes.locationDetails = value;
            ++handled;
            continue;
        default:
            break;
        }
        for (auto *node = SetHandlers; node; node = node->next) {
            if (node->handler(state, tag, value)) {
                ++handled;
                break;
            }
        }
    }
    va_end(args);
    return handled;
}

ErrorCode AddAttrGetHandler(AttrGetHandler handler)
{
    return AppendHandler(&GetHandlers, handler);
}

ErrorCode AddAttrSetHandler(AttrSetHandler handler)
{
    return AppendHandler(&SetHandlers, handler);
}

void FreeAttrHandlers()
{
    FreeHandlers(&SetHandlers);
    FreeHandlers(&GetHandlers);
}
