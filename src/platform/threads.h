// The Os layer's mutexes, conditions and threads (plain system threads and worker threads
// with a start-up handshake).
#pragma once

#include <cstddef>

struct OsCondition;
struct OsMutex;
struct OsSystemThread;
struct OsThread;

// Recursive mutexes guarding every shared list.
OsMutex *OsCreateMutex();
void OsFreeMutex(OsMutex *mutex);
int OsLockMutex(OsMutex *mutex);
int OsUnlockMutex(OsMutex *mutex);
int OsTryLockMutex(OsMutex *mutex);
// Initialises a recursive mutex in caller storage; 0 on success.
int OsInitMutex(OsMutex *storage);

// A flag with a condition variable: a signal before the wait is not lost, one wait
// consumes every signal given so far. Always used under an OsMutex the caller holds.
OsCondition *OsCreateCondition();
void OsFreeCondition(OsCondition *condition);
void OsSignalCondition(OsCondition *condition);
int OsWaitCondition(OsCondition *condition, OsMutex *mutex);

// Thread entries get the OsThread (or the OsStartThread argument) as their only argument.
using OsThreadEntry = void *(*)(void *argument);

// A plain system thread; priority > 0 asks for round-robin real-time scheduling and
// falls back to default attributes. OsJoinThread waits for it and frees the handle.
OsSystemThread *OsStartThread(OsThreadEntry entry, void *argument, int priority);
void *OsJoinThread(OsSystemThread *thread);

// Worker threads with a start-up handshake. Name and stack size are not applied.
OsThread *OsCreateThread(const char *name, OsThreadEntry entry, void *userData, void *reserved,
                         size_t stackSize, int priority);
OsThread *OsThreadArgument(void *argument);
OsThread *OsThreadSelf(void *argument);
void *OsThreadUserData(OsThread *thread);
// Inside the thread: report the start, or a non-zero failure code (the creator then fails).
void OsThreadStarted(OsThread *thread);
void OsThreadSetResult(OsThread *thread, int code);
int OsGetThreadControl(OsThread *thread);
void OsWaitThreadEnd(OsThread *thread);
// By the owner.
void OsSetThreadQuit(OsThread *thread);
void OsEndThread(OsThread *thread);
