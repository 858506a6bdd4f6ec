// The dos library against its peers in the same run: a 100 MB text file read line by line
// (FileLines in a generic for, and ReadLine until Eof) and byte by byte (ReadByte until it fails) from a
// script, beside lua5.1's io.lines and f:read(1); MD5 of a 1 GB file beside md5sum; CopyFile of that
// file and of a tree of 10,000 small files beside cp -a. Prints every run's ratio ours/theirs and their
// range (CPU time for the reads, wall time for the rest); the goals are 1.0 (reads), 1.1 (MD5) and 1.2
// (copies). Also the speed of WriteTable and ReadTable on a table of 1e6 entries in both stream
// forms, in MB/s.
// "./bench dos copy", "./bench dos tables" or "./bench dos reads" runs only those parts.
#include "lua_peer.h"
#include "text_fixture.h"

#include "io/io.h"
#include "kernel/errors/errors.h"
#include "kernel/process/console.h"
#include "vm/api.h"
#include "vxasm/vxasm.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

constexpr size_t kTextSize = 100u * 1024 * 1024;
constexpr size_t kBigSize = 1024u * 1024 * 1024;
constexpr int kRuns = 3;

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// CPU seconds of this process: what the read comparisons count, so that other work on the
// shared machine does not land on either side.
double CpuNow()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Runs an assembled chunk with the dos library open, string globals set and a preparation
// step (not timed) on the fresh state; the number it returns goes to *result when asked.
// Wall seconds, or -1; the CPU seconds of the same span go to *cpu when asked.
double RunWith(const std::string &assembly, const std::vector<std::pair<std::string, std::string>> &globals,
               const std::function<void(VmState *)> &prepare = nullptr, double *result = nullptr,
               double *cpu = nullptr)
{
    InstallKernelVmServices();
    VmState *state = VmOpen();
    if (!state) return -1;
    lua_pushvalue(state, VM_GLOBALSINDEX);
    InitDosLibrary(state);
    lua_settop(state, 0);
    for (const auto &global : globals) {
        lua_pushstring(state, global.first.c_str());
        lua_pushstring(state, global.second.c_str());
        lua_settable(state, VM_GLOBALSINDEX);
    }
    if (prepare) prepare(state);
    std::vector<uint8_t> chunk = vxasm::Assemble(assembly);
    double start = Now();
    double cpuStart = CpuNow();
    int error = VmLoadBuffer(state, chunk.data(), chunk.size(), "=bench");
    if (!error) error = lua_pcall(state, 0, result ? 1 : 0, 0);
    double seconds = Now() - start;
    if (cpu) *cpu = error ? -1 : CpuNow() - cpuStart;
    if (result) *result = error ? -1 : lua_tonumber(state, -1);
    if (error) std::printf("  (our script failed with error %d)\n", error);
    FreeDosLibrary(state);
    VmClose(state);
    return error ? -1 : seconds;
}

// RunWith the global "path" only; CPU seconds when cpu is set, else wall seconds.
double RunOurs(const std::string &assembly, const std::string &path, double *result, bool cpu = false)
{
    double cpuSeconds = -1;
    double seconds = RunWith(assembly, {{"path", path}}, nullptr, result, &cpuSeconds);
    return cpu ? cpuSeconds : seconds;
}

// Seconds of a command line run through the shell (fixed text and our own paths only).
double RunCommand(const std::string &command)
{
    double start = Now();
    int status = std::system(command.c_str());
    return status == 0 ? Now() - start : -1;
}

// Seconds of one md5sum run (spawned, as a user would run it).
double RunMd5sum(const std::string &path)
{
    std::string command = "md5sum '" + path + "' > /dev/null";
    double start = Now();
    int status = std::system(command.c_str());
    return status == 0 ? Now() - start : -1;
}

const char kLinesAsm[] = R"(
    loadconst r0 0
    getglobal r2 "filelines"
    getglobal r3 "path"
    call r2 2 2
    jump check
loop:
    add r0 r0 1
check:
    tforloop r2 0
    jump loop
    return r0 2
)";

const char kReadLineAsm[] = R"(
    loadconst r0 0
    getglobal r1 "openfile"
    loadconst r2 1
    getglobal r3 "path"
    call r1 3 1
loop:
    getglobal r1 "eof"
    loadconst r2 1
    call r1 2 2
    eq 0 r1 0
    jump done
    getglobal r1 "readline"
    loadconst r2 1
    call r1 2 2
    add r0 r0 1
    jump loop
done:
    return r0 2
)";

const char kBytesAsm[] = R"(
    loadconst r0 0
    getglobal r1 "openfile"
    loadconst r2 1
    getglobal r3 "path"
    call r1 3 1
loop:
    getglobal r1 "readbyte"
    loadconst r2 1
    callerr r1 2 3
    eq 0 r1 0
    jump done
    add r0 r0 1
    jump loop
done:
    return r0 2
)";

const char kMd5Asm[] = R"(
    getglobal r0 "md5"
    getglobal r1 "path"
    call r0 2 2
    return r0 2
)";

const char kLuaLines[] = R"(
local path = arg[1]
local t = os.clock()
local n = 0
for l in io.lines(path) do n = n + 1 end
io.write(os.clock() - t, " ", n, "\n")
)";

const char kLuaBytes[] = R"(
local path = arg[1]
local t = os.clock()
local f = io.open(path, "rb")
local n = 0
while f:read(1) do n = n + 1 end
f:close()
io.write(os.clock() - t, " ", n, "\n")
)";

const char kCopyAsm[] = R"(
    getglobal r0 "copyfile"
    getglobal r1 "source"
    getglobal r2 "destination"
    call r0 3 1
    return r0 1
)";

const char kWriteTableAsm[] = R"(
    getglobal r0 "openfile"
    loadconst r1 1
    getglobal r2 "path"
    loadconst r3 1006
    call r0 4 1
    getglobal r0 "writetable"
    loadconst r1 1
    getglobal r2 "t"
    getglobal r3 "form"
    call r0 4 1
    getglobal r0 "closefile"
    loadconst r1 1
    call r0 2 1
    return r0 1
)";

const char kReadTableAsm[] = R"(
    getglobal r0 "openfile"
    loadconst r1 1
    getglobal r2 "path"
    call r0 3 1
    getglobal r0 "readtable"
    loadconst r1 1
    call r0 2 2
    setglobal r0 "t"
    getglobal r0 "closefile"
    loadconst r1 1
    call r0 2 1
    return r0 1
)";

void Report(const char *title, const char *peer, const std::vector<double> &ours,
            const std::vector<double> &theirs, double goal)
{
    std::printf("%s\n", title);
    std::vector<double> ratios;
    for (size_t i = 0; i < ours.size() && i < theirs.size(); ++i) {
        std::printf("  run %zu: ours %.3f s, %s %.3f s, ratio %.2f\n", i + 1, ours[i], peer, theirs[i],
                    theirs[i] > 0 ? ours[i] / theirs[i] : 0.0);
        if (ours[i] > 0 && theirs[i] > 0) ratios.push_back(ours[i] / theirs[i]);
    }
    if (!ratios.empty()) {
        std::sort(ratios.begin(), ratios.end());
        std::printf("  ratio ours/%s: median %.2f, range %.2f to %.2f (goal <= %.1f)\n", peer,
                    ratios[ratios.size() / 2], ratios.front(), ratios.back(), goal);
    } else {
        std::printf("  %s: not available\n", peer);
    }
    std::fflush(stdout);
}

} // namespace

// A tree of 100 folders of 100 files each, 200 to 4,000 bytes, times and modes varied.
bool MakeSmallTree(const std::string &root)
{
    if (mkdir(root.c_str(), 0755) != 0) return false;
    std::string bytes(4000, 'q');
    for (int folder = 0; folder < 100; ++folder) {
        std::string sub = root + "/d" + std::to_string(folder);
        if (mkdir(sub.c_str(), 0750) != 0) return false;
        for (int file = 0; file < 100; ++file) {
            std::string path = sub + "/f" + std::to_string(file) + ".txt";
            int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, file % 3 ? 0644 : 0600);
            if (fd < 0) return false;
            size_t size = 200 + (static_cast<size_t>(folder) * 37 + static_cast<size_t>(file) * 101) % 3800;
            bool ok = write(fd, bytes.data(), size) == static_cast<ssize_t>(size);
            close(fd);
            if (!ok) return false;
        }
    }
    return true;
}

// CopyFile against cp -a, each copy removed before the next run.
void CompareCopies(const char *title, const std::string &source, const std::string &folder, bool tree)
{
    std::vector<double> ours, theirs;
    std::string mine = folder + "/ours", peer = folder + "/theirs";
    for (int run = 0; run < kRuns; ++run) {
        RunCommand("rm -rf '" + mine + "' '" + peer + "'");
        RunCommand("sync");
        // A tree's contents go into the destination; a file goes into it by name.
        ours.push_back(RunWith(kCopyAsm, {{"source", source}, {"destination", mine}}));
        std::string command = tree ? "cp -a '" + source + "' '" + peer + "'"
                                   : "mkdir -p '" + peer + "' && cp -a '" + source + "' '" + peer + "/'";
        theirs.push_back(RunCommand(command));
        if (run == 0 && RunCommand("diff -r --no-dereference '" + mine + "' '" + peer + "' > /dev/null") < 0)
            std::printf("  (the copies differ)\n");
    }
    RunCommand("rm -rf '" + mine + "' '" + peer + "'");
    Report(title, "cp -a", ours, theirs, 1.2);
}

// A table of 1e6 entries: number keys with short strings, numbers and small tables as
// values, and string keys.
void MakeBigTable(VmState *state)
{
    lua_pushstring(state, "t");
    lua_newtable(state);
    for (int i = 1; i <= 1000000; ++i) {
        if (i % 4 == 0) {
            std::string key = "key" + std::to_string(i);
            lua_pushstring(state, key.c_str());
        } else {
            lua_pushnumber(state, i);
        }
        if (i % 2)
            lua_pushnumber(state, i * 0.5);
        else
            lua_pushstring(state, ("value " + std::to_string(i)).c_str());
        lua_settable(state, -3);
    }
    lua_settable(state, VM_GLOBALSINDEX);
}

void TableSpeeds(const std::string &folder)
{
    std::string path = folder + "/table.bin";
    for (int form = 0; form < 2; ++form) {
        std::printf("WriteTable/ReadTable of 1e6 entries, %s form\n",
                    form ? "Base64 (VXT1)" : "binary (VXT0)");
        std::vector<double> writes, reads;
        double size = 0;
        for (int run = 0; run < kRuns; ++run) {
            double w = RunWith(kWriteTableAsm, {{"path", path}, {"form", form ? "1" : "0"}}, MakeBigTable);
            struct stat status;
            size = stat(path.c_str(), &status) == 0 ? static_cast<double>(status.st_size) : 0;
            double r = RunWith(kReadTableAsm, {{"path", path}});
            std::printf("  run %d: %.1f MB, write %.3f s (%.0f MB/s), read %.3f s (%.0f MB/s)\n", run + 1,
                        size / 1e6, w, size / 1e6 / w, r, size / 1e6 / r);
            writes.push_back(size / 1e6 / w);
            reads.push_back(size / 1e6 / r);
        }
        std::sort(writes.begin(), writes.end());
        std::sort(reads.begin(), reads.end());
        std::printf(
            "  write: median %.0f MB/s, range %.0f to %.0f; read: median %.0f MB/s, range %.0f to %.0f\n",
            writes[writes.size() / 2], writes.front(), writes.back(), reads[reads.size() / 2], reads.front(),
            reads.back());
        std::fflush(stdout);
    }
    unlink(path.c_str());
}

int main(int argc, char **argv)
{
    const char *only = argc > 1 ? argv[1] : "";
    KernelConsoleFlags.quiet = 1; // no "Opening file" lines between the figures
    char folder[] = "/tmp/vxbench.XXXXXX";
    if (!mkdtemp(folder)) return 1;
    std::string text = std::string(folder) + "/text.txt";
    std::string big = std::string(folder) + "/big.bin";
    auto cleanUp = [&]() {
        unlink(text.c_str());
        unlink(big.c_str());
        rmdir(folder);
    };
    const bool readsOnly = !std::strcmp(only, "reads");
    if (!MakeTextFile(text, kTextSize) || (!readsOnly && !MakeTextFile(big, kBigSize))) {
        std::fprintf(stderr, "cannot write the files in %s\n", folder);
        cleanUp();
        return 1;
    }
    if (!std::strcmp(only, "copy") || !*only) {
        CompareCopies("Copy of a 1 GB file: CopyFile / cp -a", big, folder, false);
        std::string tree = std::string(folder) + "/tree";
        if (MakeSmallTree(tree))
            CompareCopies("Copy of a tree of 10,000 small files: CopyFile / cp -a", tree, folder, true);
        else
            std::printf("cannot make the tree in %s\n", folder);
        RunCommand("rm -rf '" + tree + "'");
    }
    if (!std::strcmp(only, "tables") || !*only) TableSpeeds(folder);
    if (*only && !readsOnly) {
        cleanUp();
        return 0;
    }
    struct Read {
        const char *title;
        const char *ours;
        const char *theirs;
    };
    const Read reads[] = {
        {"100 MB line by line: FileLines in a generic for / io.lines", kLinesAsm, kLuaLines},
        {"100 MB line by line: ReadLine until Eof / io.lines", kReadLineAsm, kLuaLines},
        {"100 MB byte by byte: ReadByte / f:read(1)", kBytesAsm, kLuaBytes},
    };
    for (const Read &read : reads) {
        std::vector<double> ours, theirs;
        for (int run = 0; run < kRuns; ++run) {
            double count = 0;
            ours.push_back(RunOurs(read.ours, text, &count, true));
            // CPU time on both sides: lua5.1's os.clock around its loop.
            std::string out = RunLuaPeer(read.theirs, {text});
            double seconds = out.empty() ? -1 : std::strtod(out.c_str(), nullptr);
            double luaCount = out.empty() ? -1 : std::strtod(out.substr(out.find(' ') + 1).c_str(), nullptr);
            theirs.push_back(seconds);
            if (count != luaCount)
                std::printf("  (counts differ: ours %.0f, lua5.1 %.0f)\n", count, luaCount);
        }
        Report(read.title, "lua5.1", ours, theirs, 1.0);
    }
    if (readsOnly) {
        cleanUp();
        return 0;
    }
    std::vector<double> ours, theirs;
    for (int run = 0; run < kRuns; ++run) {
        double unused = 0;
        ours.push_back(RunOurs(kMd5Asm, big, &unused));
        theirs.push_back(RunMd5sum(big));
    }
    Report("MD5 of 1 GB: MD5 / md5sum", "md5sum", ours, theirs, 1.1);
    cleanUp();
    return 0;
}
