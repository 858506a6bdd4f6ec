// Mutexes, conditions and worker threads, and the threads an exit stops.
#include "platform/linux/os_linux.h"
#include "platform/os_types.h"

#include "platform/threads.h"
#include "platform/time_console.h"
#include "platform/timers.h"
#include "support/xvfb_children.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sched.h>
#include <thread>

// The owner's count goes 1, 2, 3 with the two locks and the try, then back to 2, 1 and 0. Another
// thread is refused at 2 and at 1 and gets the mutex only at 0.
TEST(MutexTest, OwnerMayLockTwiceAndMustUnlockTwice)
{
    OsMutex *mutex = OsCreateMutex();
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(OsLockMutex(mutex), 0);
    EXPECT_EQ(OsLockMutex(mutex), 0);
    EXPECT_EQ(OsTryLockMutex(mutex), 1); // recursive for the owner
    EXPECT_EQ(OsUnlockMutex(mutex), 0);

    // The probe needs a thread of its own, because a try by the owner would succeed through
    // recursion. It gives back what it took, and the join makes the result ready to read.
    auto tryFromOther = [&] {
        int taken = -1;
        std::thread other([&] {
            taken = OsTryLockMutex(mutex);
            if (taken) OsUnlockMutex(mutex);
        });
        other.join();
        return taken;
    };
    EXPECT_EQ(tryFromOther(), 0);
    EXPECT_EQ(OsUnlockMutex(mutex), 0);
    EXPECT_EQ(tryFromOther(), 0);
    EXPECT_EQ(OsUnlockMutex(mutex), 0);
    EXPECT_EQ(tryFromOther(), 1);
    OsFreeMutex(mutex);
    OsFreeMutex(nullptr);
}

// The counter is a plain int, so only the mutex keeps increments from being lost: 4 threads times
// 2000 rounds must give exactly 8000. The nested lock puts the recursive path under contention
// too.
TEST(MutexTest, GuardsACounterAcrossThreads)
{
    OsMutex *mutex = OsCreateMutex();
    int counter = 0;
    std::thread workers[4];
    for (auto &worker : workers) {
        worker = std::thread([&] {
            for (int i = 0; i < 2000; ++i) {
                OsLockMutex(mutex);
                OsLockMutex(mutex);
                ++counter;
                OsUnlockMutex(mutex);
                OsUnlockMutex(mutex);
            }
        });
    }
    for (auto &worker : workers)
        worker.join();
    EXPECT_EQ(counter, 8000);
    OsFreeMutex(mutex);
}

TEST(ConditionTest, SignalsBeforeTheWaitAreNotLostAndOneWaitTakesThemAll)
{
    OsMutex *mutex = OsCreateMutex();
    OsCondition *condition = OsCreateCondition();
    ASSERT_NE(condition, nullptr);
    EXPECT_EQ(condition->flag, 0);
    OsLockMutex(mutex);
    OsSignalCondition(condition);
    EXPECT_EQ(OsWaitCondition(condition, mutex), 0); // returns at once
    EXPECT_EQ(condition->flag, 0);
    // The flag remembers that a signal came, not how many: two signals are used up by one wait,
    // and a second wait here would block.
    OsSignalCondition(condition);
    OsSignalCondition(condition);
    EXPECT_EQ(OsWaitCondition(condition, mutex), 0);
    EXPECT_EQ(condition->flag, 0);
    EXPECT_EQ(OsTryLockMutex(mutex), 1); // still held by the waiter after the wait
    // One unlock answers the try just above, the other the lock taken at the start.
    OsUnlockMutex(mutex);
    OsUnlockMutex(mutex);
    OsFreeCondition(condition);
    OsFreeMutex(mutex);
}

TEST(ConditionTest, HandsOverBetweenThreads)
{
    OsMutex *mutex = OsCreateMutex();
    OsCondition *ready = OsCreateCondition();
    OsCondition *done = OsCreateCondition();
    int value = 0;
    std::thread worker([&] {
        OsLockMutex(mutex);
        // It does not matter which thread gets the mutex first. If the main thread does, its
        // signal is remembered until this wait; if the worker does, the wait releases the mutex so
        // that value can be set. Either way 1 becomes 1 * 10 + 2 = 12.
        OsWaitCondition(ready, mutex);
        value = value * 10 + 2;
        OsSignalCondition(done);
        OsUnlockMutex(mutex);
    });
    OsLockMutex(mutex);
    value = 1;
    OsSignalCondition(ready);
    OsWaitCondition(done, mutex);
    EXPECT_EQ(value, 12);
    OsUnlockMutex(mutex);
    worker.join();
    OsFreeCondition(ready);
    OsFreeCondition(done);
    OsFreeMutex(mutex);
}

namespace
{

// The two counters are atomic because the test reads them while the worker may still run. The
// other fields are plain: failWith is set before the thread is created, and seenUserData is
// written before the worker reports its start, which the creator waits for.
struct WorkerState {
    std::atomic<int> steps{0};
    std::atomic<int> returned{0};
    int failWith = 0;
    void *seenUserData = nullptr;
};

// Shows both ways an entry can go. On success it reports its start, polls for the quit request and
// then waits for its end; on failure it sets a result and returns without reporting a start, which
// makes OsCreateThread give null.
void *Worker(void *argument)
{
    OsThread *thread = OsThreadArgument(argument);
    EXPECT_EQ(OsThreadSelf(argument), thread);
    auto *state = static_cast<WorkerState *>(OsThreadUserData(thread));
    state->seenUserData = state;
    if (state->failWith) {
        OsThreadSetResult(thread, state->failWith);
        state->returned = 1;
        return nullptr;
    }
    OsThreadStarted(thread);
    while (!OsGetThreadControl(thread)) {
        state->steps++;
        OsDelay(1);
    }
    // returned is set only after this wait, so it stays 0 until the owner ends the thread.
    OsWaitThreadEnd(thread);
    state->returned = 1;
    return nullptr;
}

} // namespace

TEST(ThreadTest, RunsUntilAskedToQuitAndIsJoinedAtTheEnd)
{
    WorkerState state;
    OsThread *thread = OsCreateThread("test worker", Worker, &state, nullptr, 16384, 0);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(state.seenUserData, &state); // the handshake waited for the entry
    while (state.steps < 3)
        OsDelay(1);
    EXPECT_EQ(state.returned, 0);
    // The quit request comes first, as it is what lets the worker leave its loop. OsEndThread then
    // joins it, so state, which lives on this stack, is no longer used when the test returns.
    OsSetThreadQuit(thread);
    OsEndThread(thread);
    EXPECT_EQ(state.returned, 1);
}

TEST(ThreadTest, AFailedStartIsJoinedAndGivesNone)
{
    WorkerState state;
    state.failWith = 1287;
    EXPECT_EQ(OsCreateThread("failing", Worker, &state, nullptr, 0, 0), nullptr);
    EXPECT_EQ(state.returned, 1); // joined before the creator returned
}

TEST(ThreadTest, AnEntryThatNeverReportsFailsTheStart)
{
    std::atomic<int> ran{0};
    // This entry neither reports a start nor sets a result. The creator has to notice that it
    // returned, or it would wait for the report forever.
    auto silent = [](void *argument) -> void * {
        auto *thread = OsThreadArgument(argument);
        static_cast<std::atomic<int> *>(OsThreadUserData(thread))->store(1);
        return nullptr;
    };
    EXPECT_EQ(OsCreateThread("silent", silent, &ran, nullptr, 0, 0), nullptr);
    EXPECT_EQ(ran.load(), 1);
}

TEST(ThreadTest, RealTimePriorityIsCappedAndFallsBackToDefaults)
{
    int maximum = sched_get_priority_max(SCHED_RR);
    // On Linux the highest round-robin priority is 99, so 1000 is cut to 99 while 98 passes
    // unchanged.
    EXPECT_EQ(OsRealtimePriorityFor(1000), maximum);
    EXPECT_EQ(OsRealtimePriorityFor(maximum - 1), maximum - 1);

    // Without the right to real-time scheduling the thread still starts.
    std::atomic<int> ran{0};
    OsSystemThread *thread = OsStartThread(
        [](void *argument) -> void * {
            static_cast<std::atomic<int> *>(argument)->store(1);
            return argument;
        },
        &ran, 100);
    ASSERT_NE(thread, nullptr);
    // The join hands back the pointer that the entry returned, and it also ends the thread's use
    // of the local ran.
    EXPECT_EQ(OsJoinThread(thread), &ran);
    EXPECT_EQ(ran, 1);
}

// ---- Exit paths -------------------------------------------------------------------------

namespace
{

// A global, since PollingWorker is created without user data. It is set before the worker waits
// for its end, so it can be seen while the thread is not yet joined, and a test that reads it has
// to reset it first.
std::atomic<int> WorkerEnded{0};

// A worker as the player's workers are: it polls its quit request and waits for its end.
void *PollingWorker(void *argument)
{
    OsThread *thread = OsThreadArgument(argument);
    OsThreadStarted(thread);
    while (!OsGetThreadControl(thread))
        OsDelay(1);
    WorkerEnded.store(1);
    OsWaitThreadEnd(thread);
    return nullptr;
}

// The parent test sets this variable for the child process only; an empty value counts as unset.
bool InExitChild()
{
    const char *child = std::getenv("VX_EXIT_CHILD");
    return child && *child;
}

} // namespace

TEST(ExitPaths, TheExitStepStopsTheTimerThreadAndEveryWorker)
{
    ASSERT_EQ(OsInitTimers(), 0);
    ASSERT_EQ(OsStartTimerThread(), 0);
    const ObjectId key{1, nullptr};
    // The long timeout keeps the timer pending for the whole test, so the timer thread has
    // something to wait for when it is stopped.
    ASSERT_EQ(OsSetTimer(OSTIMER_ADDTIMEOUT, key, 3600000), 0);
    WorkerEnded.store(0);
    OsThread *worker = OsCreateThread("worker", PollingWorker, nullptr, nullptr, 0, 0);
    ASSERT_NE(worker, nullptr);

    OsStopAllThreads();
    EXPECT_EQ(WorkerEnded.load(), 1);
    // The timer thread took its timers with it.
    OsTimer *successor = nullptr;
    EXPECT_EQ(OsFindTimer(OSTIMER_ADDTIMEOUT, key, &successor), nullptr);
    // The owner still ends its worker afterwards, as it would without the exit step.
    OsEndThread(worker);
    OsFreeTimers();
}

// An exit() that meets the timer thread waiting for a pending timer, and a worker polling,
// ends the process at once (it used to wait on a condition destroyed under the thread).
TEST(ExitPaths, AnExitWithThreadsRunningEndsTheProcess)
{
    // Keeps the child process from starting a child of its own.
    if (InExitChild()) GTEST_SKIP() << "inside the exit child";
    std::string out;
    // Far below the 30 s of the timer thread's longest sleep.
    int status = vxtest::RunChildTests("ExitChild.ExitWhileATimerIsPending", "VX_EXIT_CHILD=1", 20, &out);
    // 7 is the value the child passes to exit, so a child that was skipped, failed or ran out of
    // time does not pass. The printed text shows that both threads had been started by then.
    EXPECT_EQ(status, 7) << out;
    EXPECT_NE(out.find("exiting with threads running"), std::string::npos) << out;
}

TEST(ExitChild, ExitWhileATimerIsPending)
{
    if (!InExitChild()) GTEST_SKIP() << "runs only in the child of ExitPaths";
    ASSERT_EQ(OsInitTimers(), 0);
    ASSERT_EQ(OsStartTimerThread(), 0);
    ASSERT_EQ(OsSetTimer(OSTIMER_ADDTIMEOUT, ObjectId{1, nullptr}, 3600000), 0);
    OsThread *worker = OsCreateThread("worker", PollingWorker, nullptr, nullptr, 0, 0);
    ASSERT_NE(worker, nullptr);
    std::printf("exiting with threads running\n");
    // Flushed before the exit, so the text reaches the parent even if the exit itself should hang.
    std::fflush(stdout);
    // Neither thread is stopped first: exit runs the exit handlers and destroys static objects
    // while both are still alive, which is the situation under test.
    std::exit(7);
}
