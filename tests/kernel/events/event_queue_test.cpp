// The event queue: order, size-event coalescing, expiry by the monotonic clock, displays
// that go away, and many producer threads.
#include "kernel/events/event_queue.h"
#include "support/event_queue_lock.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "kernel/vfs/vfs.h"
#include "platform/time_console.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

namespace
{

// Stand-ins for displays: the queue never looks behind the pointer.
alignas(16) char FakeDisplays[16][16];
// Each index gives a distinct address that stays the same for the whole run, which is all the
// tests compare. The index has to be 0 to 15, as nothing here checks it.
DisplayObject *Display(int i)
{
    return reinterpret_cast<DisplayObject *>(FakeDisplays[i]);
}

// Time in microseconds. The fixture does not reset it, so a test that installs FakeClock sets it
// before posting anything.
std::atomic<int64_t> FakeNowUs{0};
int64_t FakeClock()
{
    return FakeNowUs.load();
}

// SetUp puts this back to 0, so a test counts only the blocks released through EventDataFree since
// it began.
std::atomic<int> FreedBlocks{0};
// Counts and then really frees, because the tests post blocks that come from MemAlloc.
void CountingFree(VmState *, int, void *data)
{
    FreedBlocks++;
    MemFree(data);
}

class EventQueueTest : public ::testing::Test
{
  protected:
    // The hook is swapped before the queue starts, so no release can slip past the counter. If
    // InitEventQueue fails, the ASSERT keeps the test body from running, but TearDown still runs.
    void SetUp() override
    {
        defaultFree = EventDataFree;
        EventDataFree = CountingFree;
        FreedBlocks = 0;
        ASSERT_EQ(InitEventQueue(), 0);
        EventMaxAge = 60000;
        for (int i = 0; i < 16; ++i)
            AddEventDisplay(Display(i));
    }
    void TearDown() override
    {
        // The queue is shut down and freed while CountingFree is still installed. Restoring the
        // hook first would let a late release go through a different function from the one the
        // test ran with.
        ShutdownEventQueue(nullptr);
        FreeEventQueue();
        SetEventQueueClock(nullptr);
        EventDataFree = defaultFree;
        EventMaxAge = 60000;
    }

    // Kind and first value of every queued event, oldest first.
    std::vector<std::pair<int, int>> Queued()
    {
        std::vector<std::pair<int, int>> out;
        // The lock is held over the whole walk, so an index keeps meaning the same event while
        // producer threads post.
        LockEventQueue();
        QueuedEventRecord record;
        // A hit at index n answers n + 1 and a miss answers 0, so the loop ends at the first index
        // past the tail. The last argument 0 leaves the event's data with the event.
        for (int n = 0; GetQueuedEvent(nullptr, n, &record, 0) == n + 1; ++n)
            out.emplace_back(record.kind, record.a);
        UnlockEventQueue();
        return out;
    }

    // The hook found at SetUp, put back by TearDown.
    void (*defaultFree)(VmState *, int, void *) = nullptr;
};

using Kinds = std::vector<std::pair<int, int>>;

// A superseded size event is not taken out of the queue: it keeps its place and values and only
// its kind turns to 0. Readers must therefore expect kind 0 entries.
TEST_F(EventQueueTest, OnlyTheNewestSizeEventOfADisplayIsDelivered)
{
    EXPECT_EQ(PostEvent(Display(1), EVENT_KIND_SIZE, 1, 0, 0, nullptr), 1);
    EXPECT_EQ(PostEvent(Display(2), EVENT_KIND_SIZE, 2, 0, 0, nullptr), 1);
    EXPECT_EQ(PostEvent(Display(1), EVENT_KIND_SIZE, 3, 0, 0, nullptr), 1);
    EXPECT_EQ(PostEvent(Display(1), 3, 4, 0, 0, nullptr), 1);
    EXPECT_EQ(PostEvent(Display(1), EVENT_KIND_SIZE, 5, 0, 0, nullptr), 1);
    EXPECT_EQ(PostEvent(nullptr, EVENT_KIND_SIZE, 6, 0, 0, nullptr), 1);
    // Event 3 cancels 1 and event 5 cancels 3, all on display 1. Event 2 belongs to another
    // display and 4 is not a size event, so both stay as posted, and the null display of event 6
    // leaves display 1 alone.
    EXPECT_EQ(Queued(), (Kinds{{0, 1}, {5, 2}, {0, 3}, {3, 4}, {5, 5}, {5, 6}}));

    // Once the deliverable one is gone, the next size event has nothing to cancel.
    DropEvents(nullptr, 4, 1);
    EXPECT_EQ(PostEvent(Display(1), EVENT_KIND_SIZE, 7, 0, 0, nullptr), 1);
    EXPECT_EQ(PostEvent(nullptr, EVENT_KIND_SIZE, 8, 0, 0, nullptr), 1);
    // Dropping up to index 4 removed the values 1 to 5. Event 8 then cancels 6, which shows that
    // the null display coalesces like a display of its own, while 7 on display 1 is untouched.
    EXPECT_EQ(Queued(), (Kinds{{0, 6}, {5, 7}, {5, 8}}));
}

// A refused size event answers 0 and leaves nothing in the queue. Other kinds pass while the flag
// is set, and clearing it lets size events in again.
TEST_F(EventQueueTest, ScalingDisplayRefusesSizeEvents)
{
    SetEventDisplayDropsSizeEvents(Display(1), 1);
    EXPECT_EQ(PostEvent(Display(1), EVENT_KIND_SIZE, 1, 0, 0, nullptr), 0);
    EXPECT_EQ(PostEvent(Display(1), 4, 2, 0, 0, nullptr), 1);
    SetEventDisplayDropsSizeEvents(Display(1), 0);
    EXPECT_EQ(PostEvent(Display(1), EVENT_KIND_SIZE, 3, 0, 0, nullptr), 1);
    EXPECT_EQ(Queued(), (Kinds{{4, 2}, {5, 3}}));
}

TEST_F(EventQueueTest, RecordValuesByKind)
{
    // Each event is posted with the values 10, 20 and 30, so a number in the table tells which
    // posted value reached the field. For kind 1 they land in x, y and state; for kind 3 in state,
    // secondKey and keyCode; for kind 26 only the third is used, as the state.
    struct Case {
        int kind;
        int x, y, state, secondKey, keyCode;
    } cases[] = {
        {1, 10, 20, 30, 0, 0}, {2, 10, 20, 30, 0, 0}, {16, 10, 20, 30, 0, 0}, {14, 10, 20, 0, 0, 0},
        {22, 10, 20, 0, 0, 0}, {3, 0, 0, 10, 20, 30}, {28, 0, 0, 10, 20, 30}, {29, 0, 0, 10, 20, 30},
        {26, 0, 0, 30, 0, 0},  {7, 0, 0, 0, 0, 0},    {40, 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(PostEvent(Display(3), c.kind, 10, 20, 30, nullptr), 1);
        EventQueueLock lock;
        QueuedEventRecord record;
        ASSERT_EQ(GetQueuedEvent(nullptr, 0, &record, 1), 1);
        EXPECT_EQ(record.display, Display(3));
        EXPECT_EQ(record.kind, c.kind);
        EXPECT_EQ(record.x, c.x) << c.kind;
        EXPECT_EQ(record.y, c.y) << c.kind;
        EXPECT_EQ(record.state, c.state) << c.kind;
        EXPECT_EQ(record.secondKey, c.secondKey) << c.kind;
        EXPECT_EQ(record.keyCode, c.keyCode) << c.kind;
        // The three raw values stay in the record whatever the kind, even for kinds 7 and 40,
        // which fill none of the decoded fields: 10 + 20 + 30 = 60.
        EXPECT_EQ(record.a + record.b + record.c, 60);
        // The script's time stamp is the wall-clock moment of posting.
        EXPECT_LT(std::fabs(record.seconds - OsGetSeconds()), 60.0);
        // Empties the queue again, so that index 0 is the new event in the next round.
        DropEvents(nullptr, 0, 0);
    }
}

// Indexes count from 0 while results count from 1, so the fifth event is read with index 4 and
// answers 5. An answer of 0 means there is no event at that index.
TEST_F(EventQueueTest, GetAndDropCountEvents)
{
    QueuedEventRecord record;
    EXPECT_EQ(GetQueuedEvent(nullptr, 0, &record, 0), 0);
    EXPECT_EQ(DropEvents(nullptr, -1, 1), 0);
    EXPECT_TRUE(Queued().empty());

    PostEvent(Display(0), 4, 1, 0, 0, nullptr);
    EXPECT_EQ(GetQueuedEvent(nullptr, 0, &record, 0), 1);
    EXPECT_EQ(GetQueuedEvent(nullptr, 1, &record, 0), 0);
    for (int i = 2; i <= 5; ++i)
        PostEvent(Display(0), 4, i, 0, 0, nullptr);
    EXPECT_EQ(GetQueuedEvent(nullptr, 4, &record, 0), 5);
    EXPECT_EQ(record.a, 5);
    EXPECT_EQ(GetQueuedEvent(nullptr, 5, &record, 0), 0);

    // The number is the index of the last event to drop, not a count: 1 removes the events at 0
    // and 1, with values 1 and 2, and leaves 3, 4 and 5.
    DropEvents(nullptr, 1, 1);
    EXPECT_EQ(Queued(), (Kinds{{4, 3}, {4, 4}, {4, 5}}));
    DropEvents(nullptr, 10, 1); // more than there are
    EXPECT_TRUE(Queued().empty());
    // Posting goes on after the queue was emptied (the tail was reset).
    PostEvent(Display(0), 4, 9, 0, 0, nullptr);
    EXPECT_EQ(Queued(), (Kinds{{4, 9}}));
}

// Covers who owns an event's data block: the reader once it has been taken, otherwise the queue,
// which releases it through EventDataFree when the event is dropped.
TEST_F(EventQueueTest, TakenDataIsNotReleasedWithTheEvent)
{
    void *kept = MemAlloc(16, 1);
    void *dropped = MemAlloc(16, 1);
    ASSERT_EQ(PostEvent(Display(0), 14, 0, 0, 0, kept), 1);
    ASSERT_EQ(PostEvent(Display(0), 14, 0, 0, 0, dropped), 1);
    {
        EventQueueLock lock;
        QueuedEventRecord record;
        // The last argument 1 takes the data over from the event. The drop below then releases
        // nothing, and the test has to free the block itself.
        ASSERT_EQ(GetQueuedEvent(nullptr, 0, &record, 1), 1);
        EXPECT_EQ(record.data, kept);
        DropEvents(nullptr, 0, 0);
    }
    EXPECT_EQ(FreedBlocks.load(), 0);
    // Freed directly and not through the hook, so the single release counted below can only be the
    // other block.
    MemFree(kept);
    DropEvents(nullptr, -1, 1);
    EXPECT_EQ(FreedBlocks.load(), 1);
}

// The first value of each event is its age in seconds once the clock reads 1090, for example 1090
// - 1020 = 70, so the expected lists can be read as ages.
TEST_F(EventQueueTest, ExpiryFollowsTheMonotonicClock)
{
    SetEventQueueClock(FakeClock);
    const int64_t second = 1000000;
    FakeNowUs = 1000 * second;
    PostEvent(Display(0), 4, 90, 0, 0, MemAlloc(8, 0));
    FakeNowUs = 1020 * second;
    PostEvent(Display(0), 4, 70, 0, 0, nullptr);
    FakeNowUs = 1030 * second;
    PostEvent(Display(0), 4, 60, 0, 0, nullptr);
    FakeNowUs = 1070 * second;
    PostEvent(Display(0), 4, 20, 0, 0, nullptr);

    FakeNowUs = 1090 * second;
    // A negative limit switches expiry off: even the event that is 90 seconds old stays.
    EventMaxAge = -1;
    ExpireEvents(nullptr);
    EXPECT_EQ(Queued().size(), 4u);

    EventMaxAge = 60000;
    ExpireEvents(nullptr);
    // 90 and 70 seconds old go; exactly 60000 ms stays.
    EXPECT_EQ(Queued(), (Kinds{{4, 60}, {4, 20}}));
    // Two events went, but only the oldest was posted with a data block.
    EXPECT_EQ(FreedBlocks.load(), 1);
    FakeNowUs += 1000; // one millisecond more
    ExpireEvents(nullptr);
    // The event that was exactly at the limit is now 60001 ms old and goes. The other is just over
    // 20 seconds old.
    EXPECT_EQ(Queued(), (Kinds{{4, 20}}));

    // Whatever the wall clock does, a clock that has not moved expires nothing.
    FakeNowUs = 1070 * second;
    // The clock now reads the very moment the remaining event was posted, so its age is 0.
    ExpireEvents(nullptr);
    EXPECT_EQ(Queued(), (Kinds{{4, 20}}));
}

// Forgetting a display clears the pointer in its queued events but leaves them in place and in
// order. New posts for it answer 0 until the display is added again.
TEST_F(EventQueueTest, ForgottenDisplayKeepsItsEventsAndRefusesNewOnes)
{
    PostEvent(Display(5), 1, 1, 0, 0, nullptr);
    PostEvent(Display(6), 1, 2, 0, 0, nullptr);
    PostEvent(Display(5), EVENT_KIND_SIZE, 3, 0, 0, nullptr);
    ForgetDisplayEvents(Display(5));

    void *data = MemAlloc(8, 0);
    EXPECT_EQ(PostEvent(Display(5), 1, 4, 0, 0, data), 0);
    MemFree(data); // refused: still the caller's

    {
        EventQueueLock lock;
        QueuedEventRecord record;
        // The first and third events belonged to the forgotten display and now carry a null
        // pointer. The value check below, n + 1, shows that none was moved or lost.
        DisplayObject *expected[] = {nullptr, Display(6), nullptr};
        for (int n = 0; n < 3; ++n) {
            ASSERT_EQ(GetQueuedEvent(nullptr, n, &record, 0), n + 1);
            EXPECT_EQ(record.display, expected[n]);
            EXPECT_EQ(record.a, n + 1);
        }
        EXPECT_EQ(GetQueuedEvent(nullptr, 3, &record, 0), 0);
    }
    // The display's remaining size event does not stop a new display at that address.
    AddEventDisplay(Display(5));
    PostEvent(Display(5), EVENT_KIND_SIZE, 6, 0, 0, nullptr);
    // Event 3 still has its size kind. Its display pointer was cleared, so event 6 for the same
    // address finds nothing of its own to cancel.
    EXPECT_EQ(Queued(), (Kinds{{1, 1}, {1, 2}, {5, 3}, {5, 6}}));
}

TEST_F(EventQueueTest, EventsOfADisplayNeverRegisteredAreQueued)
{
    // Nothing requires a display to be announced before its first event.
    auto *unannounced = reinterpret_cast<DisplayObject *>(FakeDisplays[15] + 8);
    EXPECT_EQ(PostEvent(unannounced, 1, 1, 0, 0, nullptr), 1);
    EXPECT_EQ(PostEvent(unannounced, EVENT_KIND_SIZE, 2, 0, 0, nullptr), 1);
    EXPECT_EQ(PostEvent(unannounced, EVENT_KIND_SIZE, 3, 0, 0, nullptr), 1);
    EXPECT_EQ(Queued(), (Kinds{{1, 1}, {0, 2}, {5, 3}})) << "its size events coalesce as any display's";
    LockEventQueue();
    QueuedEventRecord record{};
    int found = GetQueuedEvent(nullptr, 0, &record, 0);
    // Unlocked before the ASSERT, which returns from the test on failure and would otherwise leave
    // the queue locked for TearDown.
    UnlockEventQueue();
    ASSERT_EQ(found, 1);
    EXPECT_EQ(record.display, unannounced);
}

// Races a producer against ForgetDisplayEvents. A post that begins after that call has returned
// must be refused, and no event queued earlier may still name the display.
TEST_F(EventQueueTest, DisplayGoingAwayWhileAnotherThreadPosts)
{
    std::atomic<bool> forgotten{false};
    std::atomic<int> refusedAfter{0};
    std::atomic<int> queuedAfter{0};
    std::thread producer([&] {
        for (int i = 0; i < 20000; ++i) {
            // Read before posting, so true proves that the whole post came after the display was
            // forgotten. A post that overlaps the call may go either way and is not counted.
            bool after = forgotten.load();
            int result = PostEvent(Display(7), 1, i, 0, 0, nullptr);
            if (after) (result == 1 ? queuedAfter : refusedAfter)++;
        }
    });
    // Nothing is dropped meanwhile, so the queue only grows towards the producer's 20000 events.
    // Waiting for 100 makes sure there are events whose display has to be cleared.
    while (Queued().size() < 100)
        std::this_thread::yield();
    ForgetDisplayEvents(Display(7));
    // Set only after the call has returned. Setting it earlier would count posts that were still
    // allowed to get in.
    forgotten = true;
    producer.join();
    EXPECT_EQ(queuedAfter.load(), 0);
    EventQueueLock lock;
    QueuedEventRecord record;
    for (int n = 0; GetQueuedEvent(nullptr, n, &record, 0); ++n)
        ASSERT_EQ(record.display, nullptr);
}

// Posts are refused both after the shutdown and after the free. A new InitEventQueue opens the
// queue again, which also gives TearDown a live queue to close.
TEST_F(EventQueueTest, ClosedQueueRefusesPosts)
{
    ShutdownEventQueue(nullptr);
    EXPECT_EQ(PostEvent(nullptr, 4, 0, 0, 0, nullptr), 0);
    FreeEventQueue();
    EXPECT_EQ(PostEvent(nullptr, 4, 0, 0, 0, nullptr), 0);
    ASSERT_EQ(InitEventQueue(), 0);
    AddEventDisplay(Display(0));
    EXPECT_EQ(PostEvent(Display(0), 4, 0, 0, 0, nullptr), 1);
}

TEST_F(EventQueueTest, StartupDateTimeIsNow)
{
    DateTimeRecord now;
    ASSERT_EQ(GetLocalDateTime(&now), 1);
    const DateTimeRecord &start = StartupDate();
    EXPECT_GE(start.year, 2000);
    // Months count from 0 and days from 1.
    EXPECT_GE(start.month, 0);
    EXPECT_LE(start.month, 11);
    EXPECT_GE(start.day, 1);
    EXPECT_LE(start.day, 31);
    // Not a test for equality, because the year may change between the start of the program and
    // this test.
    EXPECT_LE(start.year, now.year);
}

// Eight producers post while the main thread takes: nothing is lost, every producer's
// events arrive in its order, and only superseded size events are cancelled.
TEST_F(EventQueueTest, ManyProducersOneConsumer)
{
    constexpr int kThreads = 8;
    int perThread = 100000;
    // The environment variable scales the load. Text that is not a number gives 0 from atoi and is
    // raised to 1, so each producer still posts at least its final size event.
    if (const char *scale = std::getenv("VX_EVENTQUEUE_STRESS_EVENTS"))
        perThread = std::max(1, std::atoi(scale));

    std::atomic<int> finished{0};
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t) {
        producers.emplace_back([t, perThread, &finished] {
            for (int i = 0; i < perThread; ++i) {
                // Every 16th event and the last one resize the thread's display.
                bool size = i % 16 == 0 || i == perThread - 1;
                // Retried until accepted, since a skipped post would leave a gap in the sequence
                // the consumer checks.
                while (PostEvent(Display(t), size ? EVENT_KIND_SIZE : 24, t, i, 0, nullptr) != 1) {
                }
            }
            finished++;
        });
    }

    // The sequence number expected next from each producer. Order is required only within a
    // producer, not between them.
    std::vector<int> nextSeq(kThreads, 0);
    std::vector<int> lastSizeKind(kThreads, -1);
    long received = 0;
    bool ok = true;
    while (ok) {
        // Read before the queue is emptied. If all producers had finished by then and the pass
        // takes nothing, no event can follow. Reading it afterwards could miss events posted
        // between the last look and the flag.
        bool done = finished.load() == kThreads;
        LockEventQueue();
        QueuedEventRecord record;
        int taken = 0;
        while (GetQueuedEvent(nullptr, 0, &record, 1) == 1) {
            int t = record.a, seq = record.b;
            if (t < 0 || t >= kThreads || seq != nextSeq[t] || record.display != Display(t)) {
                ok = false;
                break;
            }
            nextSeq[t] = seq + 1;
            // The same rule as in the producer, so the kind that was posted can be worked out from
            // the sequence number alone.
            bool size = seq % 16 == 0 || seq == perThread - 1;
            if (size) {
                // A size event may arrive as kind 0 when a later one overtook it in the queue. How
                // often that happens depends on timing, so both kinds are accepted.
                if (record.kind != EVENT_KIND_SIZE && record.kind != 0) ok = false;
                // Overwritten each time, so it ends with the producer's final event, which nothing
                // can supersede.
                lastSizeKind[t] = record.kind;
            } else if (record.kind != 24) {
                ok = false;
            }
            DropEvents(nullptr, 0, 0);
            ++received;
            ++taken;
        }
        UnlockEventQueue();
        if (done && taken == 0) break;
        if (taken == 0) std::this_thread::yield();
    }
    // Joined before the ASSERT, which may leave the test: destroying a thread object that is still
    // joinable ends the process.
    for (std::thread &producer : producers)
        producer.join();
    ASSERT_TRUE(ok) << "events out of order or altered";
    EXPECT_EQ(received, static_cast<long>(kThreads) * perThread);
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(nextSeq[t], perThread);
        // The newest size event of each display is never cancelled.
        EXPECT_EQ(lastSizeKind[t], EVENT_KIND_SIZE);
    }
}

} // namespace
