// Our cases and their peers run alternately, round after round, so that both meet the same
// load on a shared machine. Each pair is reported with our time and the peer's (medians over
// the rounds), the median of the per-round ratios ours / peer and their range.
// `--rounds=N` on the command line sets the number of rounds (default 5).
#pragma once

#include "peer_reporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

class PeerRounds
{
  public:
    using Case = std::function<void(benchmark::State &)>;

    // Cases run in the order added, once per round.
    void Add(const std::string &name, Case run) { cases_.push_back({name, std::move(run)}); }

    struct Figures {
        double ours, peer, ratio, lowest, highest;
    };

    // Runs every round; false when the command line asked for something else (a listing).
    bool Run(int *argc, char **argv)
    {
        int rounds = 5;
        int kept = 1;
        for (int i = 1; i < *argc; i++) {
            if (std::strncmp(argv[i], "--rounds=", 9) == 0)
                rounds = std::max(1, std::atoi(argv[i] + 9));
            else
                argv[kept++] = argv[i];
        }
        *argc = kept;
        for (int r = 0; r < rounds; r++)
            for (const auto &c : cases_)
                benchmark::RegisterBenchmark((c.name + "@" + std::to_string(r)).c_str(), c.run)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
        benchmark::Initialize(argc, argv);
        benchmark::RunSpecifiedBenchmarks(&reporter_);
        benchmark::Shutdown();
        return !reporter_.times.empty();
    }

    // Milliseconds per run of a case, one figure per round.
    std::vector<double> Times(const std::string &name) const
    {
        std::vector<double> out;
        for (int r = 0;; r++) {
            auto found = reporter_.times.find(name + "@" + std::to_string(r));
            if (found == reporter_.times.end()) return out;
            out.push_back(found->second);
        }
    }

    static double Median(std::vector<double> v)
    {
        if (v.empty()) return 0;
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    }

    // False when either side did not run.
    bool Compare(const std::string &ours, const std::string &peer, Figures *f) const
    {
        std::vector<double> a = Times(ours), b = Times(peer), ratios;
        for (size_t r = 0; r < std::min(a.size(), b.size()); r++)
            ratios.push_back(a[r] / b[r]);
        if (ratios.empty()) return false;
        *f = {Median(a), Median(b), Median(ratios), *std::min_element(ratios.begin(), ratios.end()),
              *std::max_element(ratios.begin(), ratios.end())};
        return true;
    }

  private:
    struct Entry {
        std::string name;
        Case run;
    };
    std::vector<Entry> cases_;
    CollectingReporter reporter_;
};

// The goals a suite checks, tallied so that its last line says whether any was missed.
class GoalTally
{
  public:
    // Notes one goal; returns "met" or "MISSED" for the suite's own line.
    const char *Note(const std::string &what, bool met)
    {
        if (!met) missed_.push_back(what);
        return met ? "met" : "MISSED";
    }
    // The suite's last line: every goal met, or the ones missed.
    void PrintLastLine(const char *suite) const
    {
        if (missed_.empty()) {
            std::printf("%s: every goal met\n", suite);
            return;
        }
        std::printf("%s: %zu goal(s) MISSED:", suite, missed_.size());
        for (const std::string &what : missed_)
            std::printf(" %s;", what.c_str());
        std::printf("\n");
    }

  private:
    std::vector<std::string> missed_;
};
