// The event queue's lock for the length of a scope, and a read of one queued event under it:
// a failed ASSERT leaves the test with the lock let go, so that the threads of the tests after
// it can still post.
#pragma once

#include "kernel/events/event_queue.h"

class EventQueueLock
{
  public:
    EventQueueLock() { LockEventQueue(); }
    ~EventQueueLock() { UnlockEventQueue(); }
    EventQueueLock(const EventQueueLock &) = delete;
    EventQueueLock &operator=(const EventQueueLock &) = delete;
};

// GetQueuedEvent with the lock taken and let go around it.
inline int ReadQueuedEvent(VmState *state, int n, QueuedEventRecord *out, int take)
{
    EventQueueLock lock;
    return GetQueuedEvent(state, n, out, take);
}
