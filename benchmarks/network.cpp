// The HTTP client against curl in the same run: a 200 MB file downloaded from a loopback
// server into a file (beside "curl -o") and into memory. After one unmeasured round that warms
// the server and the page cache, ours and curl alternate, the order turning every run. Prints
// every run's ratio ours/curl, their median and range (goal <= 1.2), and the memory body's peak
// resident growth as a multiple of the body size (goal <= 1.5). Then whole processes: the
// built player running an applet that takes the body with DownloadFile into a script string,
// beside "curl -o" writing it to a file on tmpfs, alternating; the player's peak resident size
// beyond that of an applet that downloads nothing, as a multiple of the body (goal <= 1.1),
// and the ratio of wall times (goal <= 1.2). Option: --runs=N (default 5).
#include "io/network/url_transfer.h"

#include "vxasm/vxasm.h"
#include "vxpack/vxpack.h"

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
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace
{

constexpr size_t kBodySize = 200u * 1024 * 1024;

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

// The applet of the script, written to the path.
bool WriteApplet(const std::string &path, const std::string &script)
{
    vxpack::Bytes bytes = vxpack::AppletBuilder().Name("download").Script(vxasm::Assemble(script)).Build();
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

// A child's wall time and peak resident size (KB); negative time when it failed.
struct WholeRun {
    double seconds = -1;
    long peakKb = 0;
};

WholeRun RunWhole(const std::vector<std::string> &args)
{
    WholeRun run;
    double start = Now();
    int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    pid_t pid = Spawn(args, devNull);
    close(devNull);
    if (pid <= 0) return run;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return run;
    run.seconds = Now() - start;
    run.peakKb = usage.ru_maxrss;
    return run;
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
    const size_t n = ratios.size();
    const double median = n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
    std::printf("  %s ratio ours/curl: median %.2f, range %.2f to %.2f over %zu runs (goal <= 1.2)\n", what,
                median, ratios.front(), ratios.back(), n);
}

} // namespace

int main(int argc, char **argv)
{
    int runs = 5;
    for (int i = 1; i < argc; i++)
        if (std::strncmp(argv[i], "--runs=", 7) == 0) runs = std::max(1, std::atoi(argv[i] + 7));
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
    auto curlSeconds = [&] {
        double start = Now();
        pid_t curl = Spawn({"curl", "-s", "-o", dir + "/curl.bin", url}, -1);
        int status = 0;
        if (curl > 0) waitpid(curl, &status, 0);
        return curl > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Now() - start : -1.0;
    };
    // Each transfer of ours starts from a new context, as curl starts from a new process.
    auto oursToFile = [&] {
        NetContext context;
        TransferRequest request;
        request.url = url;
        request.file = dir + "/ours.bin";
        TransferResult toFile;
        double start = Now();
        int error = TransferUrl(context, request, &toFile);
        double seconds = Now() - start;
        if (error || toFile.count != static_cast<int64_t>(kBodySize)) {
            std::printf("  our download failed: %d\n", error);
            return -1.0;
        }
        return seconds;
    };
    // Into memory: also the peak resident growth over the body size.
    auto oursToMemory = [&](bool measured) {
        NetContext context;
        TransferRequest request;
        request.url = url;
        if (FILE *refs = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", refs);
            std::fclose(refs);
        }
        long before = StatusKb("VmRSS:");
        rusage usageBefore{}, usageAfter{};
        getrusage(RUSAGE_SELF, &usageBefore);
        double seconds = -1;
        {
            TransferResult toMemory;
            double start = Now();
            int error = TransferUrl(context, request, &toMemory);
            // The body is read once, a byte a page, so a body mapped lazily pays its page
            // faults here and shows in the resident figure.
            unsigned touched = 0;
            for (size_t at = 0; at < toMemory.body.size; at += 4096)
                touched += static_cast<unsigned char>(toMemory.body.data[at]);
            seconds = Now() - start;
            if (touched == 1) std::printf("  (checksum %u)\n", touched);
            if (error || toMemory.body.size != kBodySize) {
                std::printf("  our memory download failed: %d\n", error);
                seconds = -1;
            }
        }
        getrusage(RUSAGE_SELF, &usageAfter);
        long peak = StatusKb("VmHWM:");
        double multiple = static_cast<double>(peak - before) * 1024.0 / static_cast<double>(kBodySize);
        if (measured) {
            worstMemory = std::max(worstMemory, multiple);
            // A fresh body's pages cost the kernel (and a virtual machine's host) far more than
            // the bytes that arrive: shown beside the time, so the two can be told apart.
            double system = double(usageAfter.ru_stime.tv_sec - usageBefore.ru_stime.tv_sec) +
                            double(usageAfter.ru_stime.tv_usec - usageBefore.ru_stime.tv_usec) / 1e6;
            std::printf("  memory run: %.3f s, of it %.3f s system time, %ld page faults; peak resident "
                        "growth %.2f x the body\n",
                        seconds, system, usageAfter.ru_minflt - usageBefore.ru_minflt, multiple);
        }
        return seconds;
    };
    // Whole processes first, while this process is small: a spawned child's peak resident
    // figure starts from the peak of the process that spawned it.
    std::string player = std::string(exe).substr(0, std::string(exe).rfind('/')) + "/veltrixon";
    std::string shm = "/dev/shm/vx_bench_net_" + std::to_string(getpid()) + ".bin";
    const std::string download = dir + "/download.vxa", idle = dir + "/idle.vxa";
    if (!WriteApplet(download, "getglobal r0 \"downloadfile\"\nloadconst r1 \"" + url +
                                   "\"\ncall r0 2 3\nreturn r0 1\n") ||
        !WriteApplet(idle, "return r0 1\n")) {
        std::printf("  the applets could not be written\n");
    } else {
        std::vector<double> oursWhole, curlWhole;
        double worstWhole = 0;
        RunWhole({player, download}), RunWhole({"curl", "-s", "-o", shm, url});
        for (int run = 0; run < runs; run++) {
            const bool oursFirst = run % 2 == 0;
            WholeRun theirs;
            if (!oursFirst) theirs = RunWhole({"curl", "-s", "-o", shm, url});
            WholeRun ours = RunWhole({player, download});
            if (oursFirst) theirs = RunWhole({"curl", "-s", "-o", shm, url});
            WholeRun base = RunWhole({player, idle});
            if (ours.seconds < 0 || base.seconds < 0) {
                std::printf("  the player's download failed\n");
                break;
            }
            oursWhole.push_back(ours.seconds);
            curlWhole.push_back(theirs.seconds);
            double peak =
                static_cast<double>(ours.peakKb - base.peakKb) * 1024.0 / static_cast<double>(kBodySize);
            worstWhole = std::max(worstWhole, peak);
            std::printf("  whole run: player peak %ld KB (%ld KB without the download): %.2f x the body\n",
                        ours.peakKb, base.peakKb, peak);
        }
        Report("whole DownloadFile to a string vs curl to tmpfs", oursWhole, curlWhole);
        std::printf("  whole: worst peak beyond an idle applet %.2f x the body (goal <= 1.1)\n", worstWhole);
    }
    unlink(shm.c_str());
    oursToFile(), curlSeconds(), oursToMemory(false), curlSeconds();
    for (int run = 0; run < runs; run++) {
        const bool oursFirst = run % 2 == 0;
        if (oursFirst) oursFile.push_back(oursToFile());
        curlFile.push_back(curlSeconds());
        if (!oursFirst) oursFile.push_back(oursToFile());
        if (oursFirst) oursMemory.push_back(oursToMemory(true));
        curlMemory.push_back(curlSeconds());
        if (!oursFirst) oursMemory.push_back(oursToMemory(true));
    }
    Report("file", oursFile, curlFile);
    Report("memory", oursMemory, curlMemory);
    std::printf("  memory: worst peak growth %.2f x the body (goal <= 1.5)\n", worstMemory);

    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    std::string command = "rm -rf '" + dir + "'";
    return std::system(command.c_str()) == 0 ? 0 : 1;
}
