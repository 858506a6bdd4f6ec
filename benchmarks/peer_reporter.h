// A console reporter that also keeps each case's time, so that a benchmark can print the
// ratio of ours to its peer's from the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class CollectingReporter : public benchmark::ConsoleReporter
{
  public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        // The fastest repetition of each case: the one least disturbed by other work on a
        // shared machine, taken alike for ours and the peers.
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Aggregate) continue;
            const std::string &name = run.run_name.function_name;
            auto found = times.find(name);
            const double time = run.GetAdjustedRealTime();
            if (found == times.end() || time < found->second) times[name] = time;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Case name (as registered) to real time in the case's own unit.
    std::map<std::string, double> times;
};
