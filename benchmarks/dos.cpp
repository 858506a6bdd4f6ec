// The dos library against its peers in the same run: a 100 MB text file read line by line
// (FileLines in a generic for, and ReadLine until Eof) and byte by byte (ReadByte until it fails) from a
// script, beside lua5.1's io.lines and f:read(1); and MD5 of a 1 GB file beside md5sum. Prints every run's
// ratio ours/theirs and their range; the goals are 1.0 (reads) and 1.1 (MD5).
#include "lua_peer.h"
#include "text_fixture.h"

#include "io/io.h"
#include "kernel/startup/console.h"
#include "kernel/errors/errors.h"
#include "vm/api.h"
#include "vxasm/vxasm.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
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

// Runs an assembled chunk with the dos library open and the global "path" set; the number
// it returns goes to *result. Seconds, or -1.
double RunOurs(const std::string &assembly, const std::string &path, double *result)
{
    InstallKernelVmServices();
    VmState *state = VmOpen();
    if (!state) return -1;
    lua_pushvalue(state, VM_GLOBALSINDEX);
    InitDosLibrary(state);
    lua_settop(state, 0);
    lua_pushstring(state, "path");
    lua_pushstring(state, path.c_str());
    lua_settable(state, VM_GLOBALSINDEX);
    std::vector<uint8_t> chunk = vxasm::Assemble(assembly);
    double start = Now();
    int error = VmLoadBuffer(state, chunk.data(), chunk.size(), "=bench");
    if (!error) error = lua_pcall(state, 0, 1, 0);
    double seconds = Now() - start;
    *result = error ? -1 : lua_tonumber(state, -1);
    if (error) std::printf("  (our script failed with error %d)\n", error);
    FreeDosLibrary(state);
    VmClose(state);
    return error ? -1 : seconds;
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

int main()
{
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
    if (!MakeTextFile(text, kTextSize) || !MakeTextFile(big, kBigSize)) {
        std::fprintf(stderr, "cannot write the files in %s\n", folder);
        cleanUp();
        return 1;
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
            ours.push_back(RunOurs(read.ours, text, &count));
            // Wall time on both sides (lua5.1's start-up is a millisecond of it).
            double start = Now();
            std::string out = RunLuaPeer(read.theirs, {text});
            double seconds = out.empty() ? -1 : Now() - start;
            double luaCount = out.empty() ? -1 : std::strtod(out.substr(out.find(' ') + 1).c_str(), nullptr);
            theirs.push_back(seconds);
            if (count != luaCount)
                std::printf("  (counts differ: ours %.0f, lua5.1 %.0f)\n", count, luaCount);
        }
        Report(read.title, "lua5.1", ours, theirs, 1.0);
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
