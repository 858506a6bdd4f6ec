// The event loop, each figure beside a peer measured in the same run (SDL's dummy video
// driver unless SDL_VIDEODRIVER names another: under Xvfb, SDL_VIDEODRIVER=x11):
//   post    an event posted from another thread until the script's handler runs in
//           WaitEvent: p50 and p99 latency, beside a bare wake of one thread by another
//           (a condition variable); goal p99 under 1 ms;
//   jitter  a 20 ms interval over 10 s, the p99 of |gap - 20 ms| between deliveries, beside
//           a thread that sleeps to the same 20 ms marks; goal under 2 ms;
//   hook    the VM benchmark's counting loop with the player's line hook installed and
//           nothing due, beside the same loop without a hook; goal within 5%.
// Options: --runs=N (repetitions of each figure, default 3), --quick (2 s of jitter).
#include "display/event/events.h"
#include "common/memory.h"
#include "display/display_object.h"
#include "display/displays/display_list.h"
#include "kernel/errors/errors.h"
#include "kernel/events/event_queue.h"
#include "libs/library_registry.h"
#include "platform/timers.h"
#include "player/player.h"
#include "vm/api.h"
#include "vm/auxlib.h"
#include "vm/vm.h"

#include "bench_player.h"
#include "vxasm/vxasm.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// Nearest-rank percentile over a sorted copy, so the caller's order is kept. For 2000 values and p
// = 0.99 the index is 0.99 * 1999 + 0.5 = 1979.51, cut to 1979. An empty list gives -1, which no
// measured duration can be.
double Percentile(std::vector<double> values, double p)
{
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    size_t index = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// A ratio below 1 means ours took less time than the peer. With an even number of runs the median
// is the upper of the two middle values: index 2 of 4.
void PrintRatios(const char *what, const std::vector<double> &ratios, const char *goal)
{
    if (ratios.empty()) return;
    std::vector<double> sorted = ratios;
    std::sort(sorted.begin(), sorted.end());
    std::printf("  %s, ours/peer: median %.2f, range %.2f to %.2f over %zu runs%s\n", what,
                sorted[sorted.size() / 2], sorted.front(), sorted.back(), sorted.size(), goal);
}

// Set once by OpenPlayer and shared by the command calls below; their argument lambdas capture
// nothing and push onto this stack.
VmState *L = nullptr;
DisplayObject *BenchDisplay = nullptr;

// push places the command's arguments on L's stack; a nonzero result is the command's error code.
template <typename Push> ErrorCode Call(const char *name, Push push)
{
    return CallGlobalCommand(L, name, push);
}

// The steps depend on each other: the VM first, then the timer thread, then display 1 created and
// opened. The first failure ends the sequence with false.
bool OpenPlayer()
{
    L = OpenBenchPlayer();
    if (!L) return false;
    if (OsStartTimerThread() != 0) return false;
    ErrorCode error = Call("createdisplay", [] {
        lua_pushnumber(L, 1);
        lua_newtable(L);
        // Each key and value pair is popped by lua_settable, which leaves the table on top as the
        // command's second argument.
        lua_pushstring(L, "width");
        lua_pushnumber(L, 320);
        lua_settable(L, -3);
        lua_pushstring(L, "height");
        lua_pushnumber(L, 200);
        lua_settable(L, -3);
    });
    if (!error) error = Call("opendisplay", [] { lua_pushnumber(L, 1); });
    if (error) {
        std::printf("the display did not open: %d\n", error);
        return false;
    }
    // Read after opendisplay has succeeded; MeasurePosts addresses its key events to this display.
    BenchDisplay = CurrentDisplay;
    std::printf("video driver: %s\n", SDL_GetCurrentVideoDriver());
    return BenchDisplay != nullptr;
}

// Ends one WaitEvent without a delivery: a Callback event whose function does nothing.
int NothingToDo(void *)
{
    return 0;
}
void PostCallback()
{
    auto *data = static_cast<EventCallbackData *>(MemAlloc(sizeof(EventCallbackData), 1));
    if (!data) return;
    data->function = NothingToDo;
    // A result of 1 means the event was queued and the data now belongs to the queue; otherwise it
    // is still ours to free.
    if (PostEvent(nullptr, EVENT_CALLBACK, 0, 0, 0, data) != 1) MemFree(data);
}

// ---- post: from a thread to a script handler -------------------------------------------------------

std::atomic<int> Handled{0};
// Written by the posting thread before each post and read by OnKey. One value is enough because
// just one key event is in flight at a time.
Clock::time_point PostedAt;
std::vector<double> Latencies;

// Runs inside WaitEvent on the main thread. The counter is raised last, since that lets the poster
// overwrite PostedAt for the next event.
int OnKey(VmState *)
{
    Latencies.push_back(Seconds(PostedAt, Clock::now()));
    Handled.fetch_add(1);
    Handled.notify_all();
    return 0;
}

// Posts count key events one after another; false when one is not handled within a second.
bool MeasurePosts(int count, std::vector<double> *out)
{
    Latencies.clear();
    // Room for every sample up front, so that no reallocation falls between two measured events.
    Latencies.reserve(static_cast<size_t>(count));
    Handled.store(0);
    std::atomic<bool> done{false}, failed{false};
    std::thread poster([&] {
        for (int i = 0; i < count && !failed.load(); ++i) {
            PostedAt = Clock::now();
            // The post alone wakes the waiting loop.
            PostEvent(BenchDisplay, EVENT_KEY, 1, 0, 'a', nullptr);
            // Each event gets its own limit of one second, counted from after its post.
            Clock::time_point limit = Clock::now() + std::chrono::seconds(1);
            // Event i is handled once the counter reaches i + 1, so for the first event (i = 0)
            // this spins until the counter is 1.
            while (Handled.load() <= i) {
                if (Clock::now() > limit) {
                    failed.store(true);
                    break;
                }
                std::this_thread::yield();
            }
        }
        // The flag must be set before the callback is posted: the callback ends the last
        // WaitEvent, and the loop below then has to find done true, or it would wait again with
        // nothing left to arrive.
        done.store(true);
        PostCallback();
    });
    while (!done.load())
        if (ErrorCode error = Call("waitevent", [] {})) {
            std::printf("  WaitEvent failed with %d\n", error);
            // Tells the poster to stop, so that the join below returns after at most the current
            // event's time limit.
            failed.store(true);
            break;
        }
    // The thread holds references to this function's locals, so it has to end before they do.
    poster.join();
    // A WaitEvent that does not block answers at once: the posts are never delivered.
    if (failed.load() || Handled.load() != count) return false;
    *out = Latencies;
    return true;
}

// A ping-pong over one mutex and one condition variable: the sender stamps and signals, the waiter
// records the delay and answers, and the sender goes on only when seen has caught up with sent.
std::vector<double> MeasurePeerWakes(int count)
{
    std::mutex mutex;
    std::condition_variable wake;
    int sent = 0, seen = 0;
    Clock::time_point sentAt;
    std::vector<double> latencies;
    std::thread waiter([&] {
        std::unique_lock<std::mutex> lock(mutex);
        while (seen < count) {
            // The predicate covers both a signal sent before this thread began to wait and a
            // spurious wake.
            wake.wait(lock, [&] { return sent > seen; });
            latencies.push_back(Seconds(sentAt, Clock::now()));
            ++seen;
            wake.notify_all();
        }
    });
    for (int i = 0; i < count; ++i) {
        std::unique_lock<std::mutex> lock(mutex);
        // Stamped with the mutex held. The waiter can proceed only when the wait below releases
        // it, so the figure includes handing over the mutex.
        sentAt = Clock::now();
        ++sent;
        wake.notify_all();
        wake.wait(lock, [&] { return seen == sent; });
    }
    waiter.join();
    return latencies;
}

void RunPosts(int runs)
{
    constexpr int kCount = 2000;
    std::printf("\npost: %d key events posted from a thread to an onkeydown handler run by WaitEvent; "
                "peer: a condition-variable wake between two threads\n",
                kCount);
    // Installs a table whose onkeydown field is OnKey, a closure without upvalues; the one
    // installation serves all runs.
    Call("installeventhandler", [] {
        lua_newtable(L);
        lua_pushstring(L, "onkeydown");
        VmPushCClosure(L, OnKey, 0);
        lua_settable(L, -3);
    });
    std::vector<double> ratios50, ratios99;
    for (int run = 0; run < runs; ++run) {
        std::vector<double> ours;
        // A failed run ends the whole figure, without the summary of ratios.
        if (!MeasurePosts(kCount, &ours)) {
            std::printf("  no delivery: WaitEvent never ran the handler\n");
            return;
        }
        std::vector<double> peer = MeasurePeerWakes(kCount);
        double o50 = Percentile(ours, 0.5), o99 = Percentile(ours, 0.99);
        double p50 = Percentile(peer, 0.5), p99 = Percentile(peer, 0.99);
        std::printf("  run %d: ours p50 %.1f us, p99 %.1f us; peer p50 %.1f us, p99 %.1f us\n", run + 1,
                    o50 * 1e6, o99 * 1e6, p50 * 1e6, p99 * 1e6);
        ratios50.push_back(o50 / p50);
        ratios99.push_back(o99 / p99);
    }
    PrintRatios("p50", ratios50, "");
    PrintRatios("p99", ratios99, " (goal: ours p99 under 1 ms)");
}

// ---- jitter: a 20 ms interval ----------------------------------------------------------------------

std::vector<Clock::time_point> Ticks;

int OnTick(VmState *)
{
    Ticks.push_back(Clock::now());
    return 0;
}

// Compares neighbouring gaps with the period, giving one value fewer than there are times. Ticks
// at 0, 21 and 40 ms have gaps of 21 and 19 ms, so a single late tick yields two jitters of 1 ms.
std::vector<double> Jitters(const std::vector<Clock::time_point> &times, double period)
{
    std::vector<double> jitter;
    for (size_t i = 1; i < times.size(); ++i)
        jitter.push_back(std::abs(Seconds(times[i - 1], times[i]) - period));
    return jitter;
}

void RunJitter(int runs, double seconds)
{
    constexpr double kPeriod = 0.020;
    std::printf("\njitter: a 20 ms interval delivered by WaitEvent for %.0f s, p99 of |gap - 20 ms|; "
                "peer: a thread sleeping to the same marks, at the same time\n",
                seconds);
    std::vector<double> ratios;
    for (int run = 0; run < runs; ++run) {
        Ticks.clear();
        // 10 s / 0.020 s is 500 ticks, plus 16 spare, so that OnTick does not normally reallocate
        // while being timed.
        Ticks.reserve(static_cast<size_t>(seconds / kPeriod) + 16);
        // Interval 1 calls OnTick every 20 ms; the same id is used to clear it after the run.
        if (ErrorCode error = Call("setinterval", [] {
                lua_pushnumber(L, 1);
                VmPushCClosure(L, OnTick, 0);
                lua_pushnumber(L, 20);
            })) {
            std::printf("  SetInterval failed with %d\n", error);
            return;
        }
        std::atomic<bool> stop{false};
        std::vector<Clock::time_point> peerTicks;
        std::thread peer([&] {
            Clock::time_point mark = Clock::now();
            while (!stop.load()) {
                // Marks advance from the previous mark, not from the wake, so lateness does not
                // add up: waking 3 ms late and then on time gives gaps of 23 and 17 ms.
                mark += std::chrono::milliseconds(20);
                std::this_thread::sleep_until(mark);
                peerTicks.push_back(Clock::now());
            }
        });
        // Ends the run after the given time. As in MeasurePosts, the flag comes before the
        // callback, so the WaitEvent that the callback ends is followed by a check that sees stop.
        std::thread ender([&] {
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
            stop.store(true);
            PostCallback();
        });
        Clock::time_point start = Clock::now();
        bool stalled = false;
        while (!stop.load()) {
            if (Call("waitevent", [] {}) != 0) break;
            // Checked whenever WaitEvent returns: a full second without a first tick gives the run
            // up.
            if (Ticks.empty() && Seconds(start, Clock::now()) > 1.0) {
                stalled = true;
                break;
            }
        }
        // Needed when the loop left early, to end the peer thread. The ender still sleeps out its
        // full time, so its join can take that long.
        stop.store(true);
        ender.join();
        peer.join();
        // Cleared before the ticks are evaluated and before another run reuses id 1 and empties
        // Ticks.
        Call("clearinterval", [] { lua_pushnumber(L, 1); });
        // Fewer than three ticks would leave at most one gap, too little for a percentile.
        if (stalled || Ticks.size() < 3) {
            std::printf("  no interval delivered\n");
            return;
        }
        double ours = Percentile(Jitters(Ticks, kPeriod), 0.99);
        double theirs = Percentile(Jitters(peerTicks, kPeriod), 0.99);
        std::printf("  run %d: ours %zu ticks, p99 jitter %.3f ms; peer %zu ticks, p99 jitter %.3f ms\n",
                    run + 1, Ticks.size(), ours * 1e3, peerTicks.size(), theirs * 1e3);
        ratios.push_back(ours / theirs);
    }
    PrintRatios("p99 jitter", ratios, " (goal: ours under 2 ms)");
}

// ---- hook: the line hook with nothing due ------------------------------------------------------------

const char *const kCountingLoop = R"(
.line 1
    loadconst r0 0
.line 2
    loadconst r1 0
    loadconst r2 100000000
    loadconst r3 1
    jump check
body:
.line 3
    add r0 r0 r1
check:
.line 2
    forloop r1 body
.line 5
    return r0 2
)";

// Times loading and running the chunk together. The hook is set or removed explicitly at the
// start, so the result does not depend on the previous call.
double TimeLoop(const std::vector<uint8_t> &chunk, bool hooked)
{
    if (hooked)
        InstallPlayerLineHook(L);
    else
        VmSetHook(L, nullptr, 0, 0);
    lua_settop(L, 0);
    Clock::time_point start = Clock::now();
    // Loading leaves the function on the stack for lua_pcall, which takes no arguments and keeps
    // no results; a failed load skips the call.
    if (VmLoadBuffer(L, chunk.data(), chunk.size(), "=bench") != 0 || lua_pcall(L, 0, 0, 0) != 0)
        std::printf("  the loop failed\n");
    double seconds = Seconds(start, Clock::now());
    // Removes the hook again, so that the figures measured later run without it.
    VmSetHook(L, nullptr, 0, 0);
    return seconds;
}

void RunHook(int runs)
{
    std::printf("\nhook: 100,000,000 counting steps with the player's line hook and a display open, "
                "nothing due; peer: the same loop without a hook (alternating pairs)\n");
    std::vector<uint8_t> chunk = vxasm::Assemble(kCountingLoop);
    std::vector<double> ratios;
    // The result is dropped: this run takes the first-use costs that would otherwise fall on the
    // first plain loop.
    TimeLoop(chunk, false); // warm-up
    for (int run = 0; run < runs; ++run) {
        double plain = TimeLoop(chunk, false);
        double hooked = TimeLoop(chunk, true);
        std::printf("  run %d: hooked %.3f s, plain %.3f s\n", run + 1, hooked, plain);
        // 1.00 s plain and 1.04 s hooked give 1.04, a cost of 4%.
        ratios.push_back(hooked / plain);
    }
    PrintRatios("hooked/plain", ratios, " (goal <= 1.05)");
}

// Reads the first argument that starts with prefix and removes it from argv by moving the later
// ones down. Text that is no number reads as 0, and values of 0 or less give the fallback, so
// --runs=0 means 3 runs.
int TakeInt(int *argc, char **argv, const char *prefix, int fallback)
{
    size_t length = std::strlen(prefix);
    for (int i = 1; i < *argc; ++i) {
        if (std::strncmp(argv[i], prefix, length) == 0) {
            int value = std::atoi(argv[i] + length);
            for (int j = i; j + 1 < *argc; ++j)
                argv[j] = argv[j + 1];
            --*argc;
            return value > 0 ? value : fallback;
        }
    }
    return fallback;
}

} // namespace

int main(int argc, char **argv)
{
    int runs = TakeInt(&argc, argv, "--runs=", 3);
    bool quick = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--quick") == 0) quick = true;
    if (!OpenPlayer()) {
        std::printf("events: the player's libraries or the display could not be opened\n");
        return 1;
    }
    // The hook figure goes first, while no key handler or interval has been installed yet, so that
    // nothing is due during its loops.
    RunHook(runs);
    RunPosts(runs);
    RunJitter(runs, quick ? 2.0 : 10.0);
    OsStopTimerThread();
    // std::_Exit does not flush the C streams, so output still buffered would be lost without
    // this.
    std::fflush(stdout);
    // The player's own shutdown is not part of what is measured.
    std::_Exit(0);
}
