// The HTTP client against curl in the same run: a 200 MB file downloaded from a loopback
// server into a file (beside "curl -o") and into memory. Prints every run's ratio
// ours/curl and their range (goal <= 1.2), and the memory body's peak resident growth as a
// multiple of the body size (goal <= 1.5).
#include "io/network/url_transfer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace
{

constexpr size_t kBodySize = 200u * 1024 * 1024;
constexpr int kRuns = 3;

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

pid_t Spawn(const std::vector<std::string> &args, int stdoutFd, int stdinFd = -1)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    // The peer ends when its standard input closes: it gets a pipe we hold open.
    if (stdinFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
    std::vector<char *> argv;
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Kilobytes of a "Vm...:" line of /proc/self/status.
long StatusKb(const char *key)
{
    FILE *file = std::fopen("/proc/self/status", "r");
    if (!file) return -1;
    char line[256];
    long value = -1;
    while (std::fgets(line, sizeof line, file))
        if (std::strncmp(line, key, std::strlen(key)) == 0) value = std::atol(line + std::strlen(key));
    std::fclose(file);
    return value;
}

void Report(const char *what, const std::vector<double> &ours, const std::vector<double> &theirs)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < ours.size(); i++) {
        std::printf("  %s run %zu: ours %.3f s, curl %.3f s, ratio %.2f\n", what, i + 1, ours[i], theirs[i],
                    ours[i] / theirs[i]);
        if (ours[i] > 0 && theirs[i] > 0) ratios.push_back(ours[i] / theirs[i]);
    }
    if (ratios.empty()) return;
    std::sort(ratios.begin(), ratios.end());
    std::printf("  %s ratio ours/curl: median %.2f, range %.2f to %.2f (goal <= 1.2)\n", what,
                ratios[ratios.size() / 2], ratios.front(), ratios.back());
}

} // namespace

int main()
{
    char pattern[] = "/tmp/vx_bench_net.XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    std::string dir = pattern;
    {
        std::vector<char> block(1 << 20);
        std::mt19937 random(5);
        for (char &c : block)
            c = static_cast<char>(random() & 0xff);
        FILE *file = std::fopen((dir + "/body.bin").c_str(), "wb");
        if (!file) return 1;
        for (size_t written = 0; written < kBodySize; written += block.size())
            std::fwrite(block.data(), 1, block.size(), file);
        std::fclose(file);
    }
    // The peer script of the tests, found from build/bench/bin/ up to the source tree.
    char exe[4096] = {0};
    if (readlink("/proc/self/exe", exe, sizeof exe - 1) <= 0) return 1;
    std::string script = exe;
    for (int up = 0; up < 4; up++)
        script = script.substr(0, script.rfind('/'));
    script += "/tests/io/network/peers/http_peer.py";
    int fds[2], input[2];
    if (pipe2(fds, O_CLOEXEC) != 0 || pipe2(input, O_CLOEXEC) != 0) return 1;
    pid_t server = Spawn({"/usr/bin/python3", script, dir}, fds[1], input[0]);
    close(fds[1]);
    close(input[0]);
    std::string line;
    pollfd entry{fds[0], POLLIN, 0};
    while (server > 0 && line.find('\n') == std::string::npos && poll(&entry, 1, 10000) > 0) {
        char c[64];
        ssize_t n = read(fds[0], c, sizeof c);
        if (n <= 0) break;
        line.append(c, static_cast<size_t>(n));
    }
    if (line.rfind("PORT ", 0) != 0) {
        std::printf("  the loopback server did not start\n");
        return 1;
    }
    std::string url = "http://127.0.0.1:" + std::to_string(std::atoi(line.c_str() + 5)) + "/file/body.bin";

    std::vector<double> oursFile, curlFile, oursMemory, curlMemory;
    double worstMemory = 0;
    for (int run = 0; run < kRuns; run++) {
        NetContext context;
        TransferRequest request;
        request.url = url;
        request.file = dir + "/ours.bin";
        TransferResult toFile;
        double start = Now();
        int error = TransferUrl(context, request, &toFile);
        oursFile.push_back(error ? -1 : Now() - start);
        if (error || toFile.count != static_cast<int64_t>(kBodySize))
            std::printf("  our download failed: %d\n", error);

        start = Now();
        pid_t curl = Spawn({"curl", "-s", "-o", dir + "/curl.bin", url}, -1);
        int status = 0;
        waitpid(curl, &status, 0);
        curlFile.push_back(Now() - start);

        // Into memory: peak resident growth over the body size.
        request.file.clear();
        if (FILE *refs = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", refs);
            std::fclose(refs);
        }
        long before = StatusKb("VmRSS:");
        {
            TransferResult toMemory;
            start = Now();
            error = TransferUrl(context, request, &toMemory);
            // The body is read once, a byte a page, so a body mapped lazily pays its page
            // faults here and shows in the resident figure.
            unsigned touched = 0;
            for (size_t at = 0; at < toMemory.body.size; at += 4096)
                touched += static_cast<unsigned char>(toMemory.body.data[at]);
            oursMemory.push_back(error ? -1 : Now() - start);
            if (touched == 1) std::printf("  (checksum %u)\n", touched);
            if (error || toMemory.body.size != kBodySize)
                std::printf("  our memory download failed: %d\n", error);
        }
        long peak = StatusKb("VmHWM:");
        double multiple = static_cast<double>(peak - before) * 1024.0 / static_cast<double>(kBodySize);
        worstMemory = std::max(worstMemory, multiple);
        std::printf("  memory run %d: peak resident growth %.2f x the body\n", run + 1, multiple);
        start = Now();
        curl = Spawn({"curl", "-s", "-o", dir + "/curl.bin", url}, -1);
        waitpid(curl, &status, 0);
        curlMemory.push_back(Now() - start);
    }
    Report("file", oursFile, curlFile);
    Report("memory", oursMemory, curlMemory);
    std::printf("  memory: worst peak growth %.2f x the body (goal <= 1.5)\n", worstMemory);
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    std::string command = "rm -rf '" + dir + "'";
    return std::system(command.c_str()) == 0 ? 0 : 1;
}
