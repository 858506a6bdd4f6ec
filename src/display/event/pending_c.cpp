// Least stand-ins for the dispatcher's functions that the handler services call, until the
// dispatcher lands.
#include "display/event/events.h"

#include "platform/os.h"

// Stands for the message table and the protected call: nothing is called.
ErrorCode CallEventCallback(VmState *, EventMessage *, int, int)
{
    return 0;
}

// Stands for the custom message: nobody takes it.
int FillCustomEventMessage(VmState *, int, void *, EventMessage *)
{
    return 0;
}

// Stands for the release of queued data: blocks of the built-in kinds are MemAlloc'd.
void FreeEventData(VmState *, int kind, void *data)
{
    if (kind < EVENT_CUSTOM_FIRST) MemFree(data);
}
