// Least stand-ins for the dispatcher functions that the input and button commands call.
#include "display/event/events.h"

// Stands for the dispatcher's step: nothing is ever pending.
ErrorCode DispatchNextEvent(VmState *, int, void *, int *callbackRan, EventMessage *message)
{
    if (callbackRan) *callbackRan = 0;
    if (message) message->kind = EVMSG_NONE;
    return 0;
}
