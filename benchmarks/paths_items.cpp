// PathItems over a path of 10,000 commands from a script, beside Debian's lua5.1 walking a
// list of 10,000 tables of the same fields with ipairs, and beside lua5.1 making such a table
// per step (a new table per item is what PathItems returns); all add up every item's x. The
// sides run alternately for five rounds and time only the walks (CPU seconds); prints the
// medians, the median ratio ours / lua5.1 and its range.
#include "lua_peer.h"
#include "peer_rounds.h"

#include "kernel/errors/errors.h"
#include "text/path/path_commands.h"
#include "text/path/paths.h"
#include "text/text.h"
#include "vm/api.h"
#include "vxasm/vxasm.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace
{

constexpr int kCommands = 10000;
constexpr int kWalks = 100;

double CpuNow()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// CPU seconds of kWalks walks, or -1.
double WalksOurs()
{
    InstallKernelVmServices();
    VmState *state = VmOpen();
    if (!state || InitVectorLibrary(state)) return -1;
    ObjectId id{1, nullptr};
    PathObject *path = nullptr;
    if (NewPathObject(state, &id, &path)) return -1;
    for (int i = 0; i < kCommands; i++) {
        const vxPathPoint r = {i ? VXPATH_LINETO : VXPATH_MOVETO, 0, double(i), double(i)};
        if (AppendPathCommand(path, &r, sizeof r)) return -1;
    }
    lua_pushstring(state, "p");
    lua_pushnumber(state, 1);
    lua_settable(state, VM_GLOBALSINDEX);
    const std::vector<uint8_t> chunk = vxasm::Assemble(R"(
    loadconst r0 0
    getglobal r1 "pathitems"
    getglobal r2 "p"
    call r1 2 4
    jump check
loop:
    gettable r4 r3 "x"
    add r0 r0 r4
check:
    tforloop r1 0
    jump loop
    return r0 2
)");
    int error = VmLoadBuffer(state, chunk.data(), chunk.size(), "=bench");
    double sum = 0;
    const double start = CpuNow();
    for (int walk = 0; !error && walk < kWalks; walk++) {
        lua_pushvalue(state, 1);
        error = lua_pcall(state, 0, 1, 0);
        sum += lua_tonumber(state, -1);
        lua_settop(state, 1);
    }
    const double seconds = CpuNow() - start;
    FreeVectorLibrary(state);
    VmClose(state);
    const double expected = double(kWalks) * (double(kCommands) * (kCommands - 1) / 2);
    return error || sum != expected ? -1 : seconds;
}

const std::string WalksPeer = R"(
local list = {}
for i = 1, )" + std::to_string(kCommands) +
                              R"( do
  list[i] = {type = "LineTo", rel = 0, x = i - 1, y = i - 1}
end
local t0 = os.clock()
local s = 0
for walk = 1, )" + std::to_string(kWalks) +
                              R"( do
  for _, t in ipairs(list) do s = s + t.x end
end
io.write(os.clock() - t0)
)";

// The same walk where each step makes its item's table, as PathItems does.
const std::string MakingPeer = R"(
local t0 = os.clock()
local s = 0
for walk = 1, )" + std::to_string(kWalks) +
                               R"( do
  for i = 0, )" + std::to_string(kCommands - 1) +
                               R"( do
    local t = {type = "LineTo", rel = 0, x = i, y = i}
    s = s + t.x
  end
end
io.write(os.clock() - t0)
)";

void Report(const char *peerName, const std::vector<double> &ours, const std::vector<double> &peer)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < ours.size() && i < peer.size(); i++)
        ratios.push_back(ours[i] / peer[i]);
    std::printf("%-14s %9.3f ms %-20s %9.3f ms %7.2f %6.2f-%-6.2f %6.2f\n", "pathitems",
                PeerRounds::Median(ours) * 1e3, peerName, PeerRounds::Median(peer) * 1e3,
                PeerRounds::Median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()), 1.5);
}

} // namespace

int main()
{
    std::vector<double> ours, peer, making;
    for (int round = 0; round < 5; round++) {
        const double a = WalksOurs(), b = RunLuaSeconds(WalksPeer), c = RunLuaSeconds(MakingPeer);
        if (a <= 0 || b <= 0 || c <= 0) break;
        ours.push_back(a), peer.push_back(b), making.push_back(c);
    }
    if (ours.empty()) {
        std::printf("pathitems: our script or lua5.1 failed\n");
        return 0;
    }
    std::printf("%d walks over %d commands; ratio = ours / peer: median (range) over the rounds, goal\n",
                kWalks, kCommands);
    Report("lua5.1 ipairs", ours, peer);
    // For scale: lua5.1 making a table per step, the work PathItems cannot skip.
    Report("lua5.1 new tables", ours, making);
    return 0;
}
