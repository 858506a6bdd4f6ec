// A watch on how much processor time this test process is denied, so that real-time tests
// on a busy machine can excuse what the lost time explains and nothing else.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <dirent.h>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace vxtest
{

inline double SteadySeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// A spell in which the process was held up: it ended at end (SteadySeconds) and lasted length
// seconds.
struct Stall {
    double end, length;
};

// Stalls of this process: spells in which one of its threads was ready to run but not run
// (the run-queue wait of /proc/self/task/*/schedstat, counted when the thread gets the
// processor back) or the sampler woke far too late (a processor taken away altogether). A
// test on a busy machine relaxes by the time the process really lost, and by no more.
class StallMonitor
{
  public:
    void Start()
    {
        running = true;
        sampler = std::thread([this] { Sample(); });
    }
    // The stalls of 5 ms or more: the longest of each sampling interval.
    std::vector<Stall> Stop()
    {
        running = false;
        if (sampler.joinable()) sampler.join();
        return stalls;
    }

  private:
    struct Counters {
        double wait = -1, slices = 0;
    };
    static constexpr double kPeriod = 0.005;

    void Sample()
    {
        double last = SteadySeconds();
        while (running) {
            std::this_thread::sleep_for(std::chrono::duration<double>(kPeriod));
            const double now = SteadySeconds();
            double longest = now - last - kPeriod;
            last = now;
            DIR *tasks = opendir("/proc/self/task");
            if (!tasks) continue;
            while (dirent *entry = readdir(tasks)) {
                if (entry->d_name[0] == '.') continue;
                std::ifstream in(std::string("/proc/self/task/") + entry->d_name + "/schedstat");
                double ran = 0, waited = 0, slices = 0;
                if (!(in >> ran >> waited >> slices)) continue;
                Counters &thread = threads[entry->d_name];
                if (thread.wait >= 0) {
                    // Several short waits in one interval are not one long one.
                    const double delta = (waited - thread.wait) * 1e-9, runs = slices - thread.slices;
                    longest = std::max(longest, runs > 2 ? delta / runs : delta);
                }
                thread.wait = waited;
                thread.slices = slices;
            }
            closedir(tasks);
            if (longest >= 0.005) stalls.push_back({now, longest});
        }
    }

    std::atomic<bool> running{false};
    std::thread sampler;
    std::map<std::string, Counters> threads;
    std::vector<Stall> stalls;
};

} // namespace vxtest
