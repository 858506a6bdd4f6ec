#include "platform/os_types.h"
#include "platform/timers.h"

#include <chrono>
#include <dirent.h>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace
{

struct Report {
    int kind;
    ObjectId key;
    bool operator==(const Report &other) const
    {
        return kind == other.kind && key.id == other.key.id && key.handle == other.key.handle;
    }
};

class TimerTest : public ::testing::Test
{
  protected:
    void SetUp() override { ASSERT_EQ(OsInitTimers(), 0); }
    void TearDown() override
    {
        OsStopTimerThread();
        OsFreeTimers();
    }

    static ObjectId Key(int id) { return ObjectId{id, nullptr}; }

    static OsTimer *Node(int kind, int id)
    {
        OsTimer *successor = nullptr;
        return OsFindTimer(kind, Key(id), &successor);
    }

    // One dispatcher pass: every node examined once, fired ones reported.
    static std::vector<Report> Pass()
    {
        std::vector<Report> reports;
        OsTimer *cursor = nullptr;
        do {
            Report report{};
            cursor = OsPollTimers(cursor, &report.kind, &report.key);
            if (report.kind != OSTIMER_NOTHING) reports.push_back(report);
        } while (cursor);
        return reports;
    }

    static std::vector<int> ListedIds()
    {
        std::vector<int> ids;
        for (int id = 1; id <= 8; ++id)
            for (int kind = 0; kind <= 1; ++kind)
                if (Node(kind, id)) ids.push_back(kind * 100 + id);
        return ids;
    }
};

// Long periods: nothing fires on its own while the thread is not running anyway.
constexpr int kHour = 3600000;

TEST_F(TimerTest, FiredTimersAreReportedOncePerPassAndTimeoutsLeave)
{
    ASSERT_EQ(OsSetTimer(OSTIMER_ADDINTERVAL, Key(1), kHour), 0);
    ASSERT_EQ(OsSetTimer(OSTIMER_ADDTIMEOUT, Key(2), kHour), 0);
    ASSERT_EQ(OsSetTimer(OSTIMER_ADDINTERVAL, Key(3), kHour), 0);
    EXPECT_TRUE(Pass().empty());

    // An interval that fired three times while the script was busy is one delivery.
    for (int i = 0; i < 3; ++i)
        OsMarkTimerFired(Node(0, 1));
    OsMarkTimerFired(Node(1, 2));
    EXPECT_EQ(Pass(), (std::vector<Report>{{0, Key(1)}, {1, Key(2)}}));
    EXPECT_TRUE(Pass().empty());
    EXPECT_EQ(Node(1, 2), nullptr); // the timeout was removed when reported
    EXPECT_NE(Node(0, 1), nullptr);

    // The poll examines one node per call and hands back the one after it.
    OsMarkTimerFired(Node(0, 3));
    Report report{};
    OsTimer *next = OsPollTimers(nullptr, &report.kind, &report.key);
    EXPECT_EQ(report.kind, OSTIMER_NOTHING);
    EXPECT_EQ(next, Node(0, 3));
    EXPECT_EQ(OsPollTimers(next, &report.kind, &report.key), nullptr);
    EXPECT_EQ(report, (Report{0, Key(3)}));
}

TEST_F(TimerTest, RemovalRetimingAndKeysFollowKindAndBothKeyWords)
{
    int tag = 0;
    ObjectId handleKey{0, &tag};
    ASSERT_EQ(OsSetTimer(OSTIMER_ADDINTERVAL, Key(1), kHour), 0);
    ASSERT_EQ(OsSetTimer(OSTIMER_ADDTIMEOUT, Key(1), kHour), 0);
    ASSERT_EQ(OsSetTimer(OSTIMER_ADDINTERVAL, handleKey, kHour), 0);
    ASSERT_EQ(OsSetTimer(OSTIMER_ADDINTERVAL, Key(2), kHour), 0);

    // Removing a timeout that does not exist changes nothing.
    EXPECT_EQ(OsSetTimer(OSTIMER_REMOVETIMEOUT, Key(2), 0), 0);
    EXPECT_EQ(ListedIds(), (std::vector<int>{1, 101, 2}));
    EXPECT_EQ(OsSetTimer(OSTIMER_REMOVETIMEOUT, Key(1), 0), 0);
    EXPECT_EQ(ListedIds(), (std::vector<int>{1, 2}));

    // Re-timing keeps the node, its place and a pending fired mark; timeouts are not re-timed.
    OsTimer *node = Node(0, 1);
    OsMarkTimerFired(node);
    EXPECT_EQ(OsSetTimer(OSTIMER_RETIME, Key(1), kHour / 2), 0);
    EXPECT_EQ(Node(0, 1), node);
    EXPECT_EQ(Pass(), (std::vector<Report>{{0, Key(1)}}));
    ASSERT_EQ(OsSetTimer(OSTIMER_ADDTIMEOUT, Key(5), kHour), 0);
    EXPECT_EQ(OsSetTimer(OSTIMER_RETIME, Key(5), 1), 0);
    EXPECT_NE(Node(1, 5), nullptr);

    OsTimer *successor = nullptr;
    EXPECT_EQ(OsFindTimer(0, handleKey, &successor), node->next);
    EXPECT_EQ(successor, Node(0, 2));
    EXPECT_EQ(OsFindTimer(0, ObjectId{0, &successor}, &successor), nullptr);
    EXPECT_EQ(OsSetTimer(7, Key(1), 10), 0); // unknown kinds do nothing
}

TEST_F(TimerTest, CursorThatLeftTheListStartsAgainAtTheHead)
{
    ASSERT_EQ(OsSetTimer(OSTIMER_ADDINTERVAL, Key(1), kHour), 0);
    ASSERT_EQ(OsSetTimer(OSTIMER_ADDINTERVAL, Key(2), kHour), 0);
    OsTimer *stale = Node(0, 2);
    ASSERT_EQ(OsSetTimer(OSTIMER_REMOVEINTERVAL, Key(2), 0), 0);
    OsMarkTimerFired(stale); // no longer listed: ignored, never written
    OsMarkTimerFired(Node(0, 1));
    Report report{};
    EXPECT_EQ(OsPollTimers(stale, &report.kind, &report.key), nullptr);
    EXPECT_EQ(report, (Report{0, Key(1)}));
}

TEST_F(TimerTest, TheThreadFiresTimersAndFreesThemWhenItStops)
{
    ASSERT_EQ(OsStartTimerThread(), 0);
    EXPECT_EQ(OsStartTimerThread(), 0); // already running
    ASSERT_EQ(OsSetTimer(OSTIMER_ADDTIMEOUT, Key(1), 5), 0);
    ASSERT_EQ(OsSetTimer(OSTIMER_ADDINTERVAL, Key(2), 5), 0);
    ASSERT_EQ(OsSetTimer(OSTIMER_ADDINTERVAL, Key(3), kHour), 0);

    // Bounded by the deadline, not timed: both short timers fire, the long one does not.
    std::vector<Report> seen;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int intervalDeliveries = 0;
    while (intervalDeliveries < 3 && std::chrono::steady_clock::now() < deadline) {
        for (const Report &report : Pass()) {
            if (report.kind == 0) ++intervalDeliveries;
            if (report.kind == 1) seen.push_back(report);
            EXPECT_NE(report.key.id, 3);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(seen, (std::vector<Report>{{1, Key(1)}}));
    EXPECT_EQ(intervalDeliveries, 3);

    OsStopTimerThread();
    EXPECT_TRUE(ListedIds().empty());
    // The thread starts again for the next run.
    ASSERT_EQ(OsStartTimerThread(), 0);
    ASSERT_EQ(OsSetTimer(OSTIMER_ADDTIMEOUT, Key(4), 1), 0);
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    seen.clear();
    while (seen.empty() && std::chrono::steady_clock::now() < deadline)
        seen = Pass();
    EXPECT_EQ(seen, (std::vector<Report>{{1, Key(4)}}));
}

// The threads of this process, from the kernel's list.
size_t ThreadCount()
{
    size_t count = 0;
    if (DIR *tasks = opendir("/proc/self/task")) {
        while (dirent *entry = readdir(tasks))
            if (entry->d_name[0] != '.') count++;
        closedir(tasks);
    }
    return count;
}

TEST_F(TimerTest, TheThreadStartsWithTheRunsFirstTimer)
{
    // ThreadSanitizer starts a thread of its own with the process's first one: a thread made
    // and joined here puts it among those counted before, so the counts see only ours.
    std::thread([] {}).join();
    size_t before = ThreadCount();
    ASSERT_EQ(OsStartTimerThread(), 0);
    EXPECT_EQ(ThreadCount(), before) << "a run without timers makes no thread";
    ASSERT_EQ(OsSetTimer(OSTIMER_ADDTIMEOUT, Key(1), 60000), 0);
    EXPECT_EQ(ThreadCount(), before + 1);
    OsStopTimerThread();
    EXPECT_EQ(ThreadCount(), before);
    // Outside a run nothing starts it.
    ASSERT_EQ(OsSetTimer(OSTIMER_ADDTIMEOUT, Key(2), 60000), 0);
    EXPECT_EQ(ThreadCount(), before);
}

TEST_F(TimerTest, WaitWithTimerEndsAfterItsTime)
{
    EXPECT_EQ(OsWaitWithTimer(nullptr, 0), 0);
    EXPECT_EQ(OsWaitWithTimer(nullptr, -5), 0);
    ASSERT_EQ(OsStartTimerThread(), 0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(OsWaitWithTimer(nullptr, 30), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
    // Without the thread the wait still ends.
    OsStopTimerThread();
    EXPECT_EQ(OsWaitWithTimer(nullptr, 20), 0);
}

TEST_F(TimerTest, ThePollIntervalLivesWhileItHasAUser)
{
    ASSERT_EQ(OsStartTimerThread(), 0);
    ASSERT_EQ(OsAcquirePollTimer(nullptr, OSPOLL_MUSIC), 0);
    ASSERT_EQ(OsAcquirePollTimer(nullptr, OSPOLL_NETWORK), 0);
    ASSERT_EQ(OsAcquirePollTimer(nullptr, 7), 0); // not a user: ignored
    auto pollKeys = [] {
        std::vector<void *> handles;
        for (const Report &report : Pass())
            if (report.kind == 0) handles.push_back(report.key.handle);
        return handles;
    };
    std::vector<void *> handles;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (handles.empty() && std::chrono::steady_clock::now() < deadline)
        handles = pollKeys();
    ASSERT_EQ(handles.size(), 1u);
    EXPECT_NE(handles[0], nullptr); // keyed by a handle, not a number

    OsReleasePollTimer(nullptr, OSPOLL_MUSIC);
    OsReleasePollTimer(nullptr, OSPOLL_NETWORK);
    OsReleasePollTimer(nullptr, OSPOLL_NETWORK);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_TRUE(pollKeys().empty());
}

} // namespace
