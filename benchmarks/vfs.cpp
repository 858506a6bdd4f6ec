// Reading a 100 MB file through the file layer by bytes, by lines and in 64 KB blocks,
// beside the same reads with stdio (fgetc, getline, fread) in the same run. Prints the
// ratio ours/stdio for each; the goal is at most 1.2.
#include "kernel/vfs/vfs.h"
#include "text_fixture.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

// Writes one text file, times three ways of reading it through VfsOpenFile and through stdio, and
// prints both times and their quotient. main stores the file's path in gPath before the benchmarks
// run, because each benchmark function opens that path anew in every iteration. RatioReporter
// passes the runs on to the console and keeps their times by function name. main then pairs an
// Ours name with the Stdio name of the same ending, so the function names and the entries of kinds
// must agree.
constexpr size_t kFileSize = 100u * 1024 * 1024;
constexpr size_t kBlock = 64 * 1024;
std::string gPath;

void OursBytes(benchmark::State &state)
{
    // Opening and closing inside the timed loop puts every pass back at byte 0, and their cost
    // counts in the time on both sides.
    for (auto _ : state) {
        VfsFile *file = VfsOpenFile(gPath.c_str(), VFS_READ, nullptr);
        uint64_t sum = 0;
        int c;
        // c is an int so that the negative value that ends the loop cannot be mistaken for a byte
        // of the file.
        while ((c = VfsReadChar(file)) >= 0)
            sum += static_cast<unsigned>(c);
        VfsCloseFile(file);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void StdioBytes(benchmark::State &state)
{
    for (auto _ : state) {
        FILE *file = std::fopen(gPath.c_str(), "rb");
        uint64_t sum = 0;
        int c;
        while ((c = std::fgetc(file)) != EOF)
            sum += static_cast<unsigned>(c);
        std::fclose(file);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void OursLines(benchmark::State &state)
{
    // The longest line is 120 characters and a newline, 121 bytes, so one call has room for any
    // line of the file.
    std::vector<char> line(4096);
    for (auto _ : state) {
        VfsFile *file = VfsOpenFile(gPath.c_str(), VFS_READ, nullptr);
        uint64_t lines = 0, bytes = 0;
        int complete = 0;
        for (;;) {
            size_t n = VfsReadLine(file, line.data(), line.size(), &complete);
            // A length of 0 alone does not end the loop: a line reported complete is still
            // counted, and only 0 with complete unset means the end.
            if (n == 0 && !complete) break;
            lines += complete;
            bytes += n;
        }
        VfsCloseFile(file);
        benchmark::DoNotOptimize(lines + bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void StdioLines(benchmark::State &state)
{
    for (auto _ : state) {
        FILE *file = std::fopen(gPath.c_str(), "rb");
        // getline allocates the buffer on the first call and reuses it for later lines, growing it
        // when needed. It is freed once per pass, so every pass pays for its own allocation.
        char *line = nullptr;
        size_t capacity = 0;
        uint64_t lines = 0, bytes = 0;
        ssize_t n;
        while ((n = getline(&line, &capacity, file)) >= 0) {
            lines++;
            bytes += static_cast<uint64_t>(n);
        }
        std::free(line);
        std::fclose(file);
        benchmark::DoNotOptimize(lines + bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void OursBlocks(benchmark::State &state)
{
    std::vector<char> block(kBlock);
    for (auto _ : state) {
        VfsFile *file = VfsOpenFile(gPath.c_str(), VFS_READ, nullptr);
        uint64_t bytes = 0;
        size_t n;
        while ((n = VfsRead(file, block.data(), block.size())) > 0)
            bytes += n;
        VfsCloseFile(file);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void StdioBlocks(benchmark::State &state)
{
    std::vector<char> block(kBlock);
    for (auto _ : state) {
        FILE *file = std::fopen(gPath.c_str(), "rb");
        uint64_t bytes = 0;
        size_t n;
        while ((n = std::fread(block.data(), 1, block.size(), file)) > 0)
            bytes += n;
        std::fclose(file);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

// The console report, and the times kept for the ratios.
class RatioReporter : public benchmark::ConsoleReporter
{
  public:
    std::map<std::string, double> times;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            std::string name = run.benchmark_name();
            // With repetitions the library also reports aggregates such as the mean; they are left
            // out, and a later repetition overwrites an earlier one. The suffix is cut off:
            // OursBytes/iterations:5 is kept as OursBytes.
            if (run.run_type == Run::RT_Iteration)
                times[name.substr(0, name.find('/'))] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

BENCHMARK(OursBytes)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(StdioBytes)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(OursLines)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(StdioLines)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(OursBlocks)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(StdioBlocks)->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    char folder[] = "/tmp/vxbench.XXXXXX";
    if (!mkdtemp(folder)) return 1;
    gPath = std::string(folder) + "/read.txt";
    if (!MakeTextFile(gPath, kFileSize)) {
        std::fprintf(stderr, "cannot write %s\n", gPath.c_str());
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-8s %12s %12s %8s  (goal: ratio <= 1.2)\n", "read", "ours ms", "stdio ms", "ratio");
    const char *kinds[] = {"Bytes", "Lines", "Blocks"};
    for (const char *kind : kinds) {
        auto ours = reporter.times.find(std::string("Ours") + kind);
        auto stdio = reporter.times.find(std::string("Stdio") + kind);
        // A benchmark filter can leave one side without a time; that kind gets no row, and neither
        // does one whose divisor is 0.
        if (ours == reporter.times.end() || stdio == reporter.times.end() || stdio->second <= 0) continue;
        std::printf("%-8s %12.1f %12.1f %8.2f\n", kind, ours->second, stdio->second,
                    ours->second / stdio->second);
    }
    // rmdir removes only an empty folder, so the file goes first.
    unlink(gPath.c_str());
    rmdir(folder);
    benchmark::Shutdown();
    return 0;
}
