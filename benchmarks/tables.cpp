// Sort of 1e6 numbers and of 1e5 strings (byte order and localized order) against
// Debian's lua5.1 running table.sort on the same data in the same run. Both sides make
// their data with the same Park-Miller generator and time only the sort (CPU seconds).
// Prints ours, theirs and ours divided by theirs.
#include "common/error_codes.h"
#include "common/text_encoding.h"
#include "kernel/registry/command_registration.h"
#include "libs/system/system_commands.h"
#include "libs/system/table_commands.h"
#include "lua_peer.h"
#include "vm/auxlib.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

extern char **environ;

namespace
{

constexpr int kNumbers = 1000000;
constexpr int kStrings = 100000;
constexpr int kStringLength = 8;
constexpr uint64_t kSeed = 12345;
const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

// x' = 16807 x mod (2^31 - 1): exact in doubles too, so lua5.1 makes the same values.
uint64_t NextRandom(uint64_t x)
{
    return x * 16807 % 2147483647;
}

std::vector<double> MakeNumbers(int count)
{
    std::vector<double> out;
    uint64_t x = kSeed;
    for (int i = 0; i < count; i++) {
        x = NextRandom(x);
        out.push_back(static_cast<double>(x));
    }
    return out;
}

std::vector<std::string> MakeStrings(int count)
{
    std::vector<std::string> out;
    uint64_t x = kSeed;
    for (int i = 0; i < count; i++) {
        std::string text;
        for (int k = 0; k < kStringLength; k++) {
            x = NextRandom(x);
            text += kLetters[x % 52];
        }
        out.push_back(text);
    }
    return out;
}

enum class Order { Bytes, Locale };

// CPU seconds of one Sort of a list, or a negative number when it failed.
template <typename Fill> double RunOurs(Fill fill, Order order)
{
    int savedUtf8 = Utf8Mode;
    VmHost host{};
    host.compareLocale = CompareLocale;
    VmSetHost(&host);
    Utf8Mode = order == Order::Locale ? 1 : 0;
    VmState *L = VmOpen();
    RegisterGlobalCommands(L, SystemCommands, "system");
    lua_settop(L, 0);
    lua_newtable(L);
    fill(L);
    lua_pushstring(L, "sort");
    lua_gettable(L, VM_GLOBALSINDEX);
    lua_pushvalue(L, 1);
    std::clock_t start = std::clock();
    ErrorCode code = lua_pcall(L, 1, 0, 0);
    std::clock_t end = std::clock();
    // A protected call of a command does not report the code it returns: check the order.
    for (int i = 0; code == 0; i++) {
        VmRawGetIndex(L, 1, i + 1);
        if (lua_type(L, -1) == VM_TNIL) break;
        VmRawGetIndex(L, 1, i);
        if (VmLessThan(L, -2, -1, 1)) code = ERR_SORTFUNC;
        lua_settop(L, 1);
    }
    VmClose(L);
    VmSetHost(nullptr);
    Utf8Mode = savedUtf8;
    return code == 0 ? static_cast<double>(end - start) / CLOCKS_PER_SEC : -1;
}

double OursNumbers(const std::vector<double> &numbers)
{
    return RunOurs(
        [&](VmState *L) {
            for (size_t i = 0; i < numbers.size(); i++) {
                lua_pushnumber(L, numbers[i]);
                VmRawSetIndex(L, -2, static_cast<int>(i));
            }
        },
        Order::Bytes);
}

double OursStrings(const std::vector<std::string> &strings, Order order)
{
    return RunOurs(
        [&](VmState *L) {
            for (size_t i = 0; i < strings.size(); i++) {
                lua_pushlstring(L, strings[i].data(), strings[i].size());
                VmRawSetIndex(L, -2, static_cast<int>(i));
            }
        },
        order);
}

std::string LuaNumbersScript()
{
    return "local t, x = {}, " + std::to_string(kSeed) + "\n" + "for i = 1, " + std::to_string(kNumbers) +
           " do x = (x * 16807) % 2147483647; t[i] = x end\n"
           "local t0 = os.clock()\n"
           "table.sort(t)\n"
           "io.write(string.format('%.6f', os.clock() - t0))\n";
}

std::string LuaStringsScript()
{
    return std::string("local letters = '") + kLetters + "'\n" + "local t, x = {}, " + std::to_string(kSeed) +
           "\n" + "for i = 1, " + std::to_string(kStrings) + " do\n" + "  local c = {}\n" + "  for k = 1, " +
           std::to_string(kStringLength) + " do\n" +
           "    x = (x * 16807) % 2147483647; local n = x % 52 + 1\n" +
           "    c[k] = string.sub(letters, n, n)\n" + "  end\n" + "  t[i] = table.concat(c)\n" + "end\n" +
           "local t0 = os.clock()\n" + "table.sort(t)\n" +
           "io.write(string.format('%.6f', os.clock() - t0))\n";
}

// Best of three runs of each, so that a busy moment does not decide the ratio.
template <typename F> double Best(F run)
{
    double best = -1;
    for (int i = 0; i < 3; i++) {
        double t = run();
        if (t >= 0 && (best < 0 || t < best)) best = t;
    }
    return best;
}

void BM_SortNumbers(benchmark::State &state)
{
    std::vector<double> numbers = MakeNumbers(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(OursNumbers(numbers));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SortNumbers)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    std::vector<double> numbers = MakeNumbers(kNumbers);
    std::vector<std::string> strings = MakeStrings(kStrings);
    double luaNumbers = Best([] { return RunLuaSeconds(LuaNumbersScript()); });
    double luaStrings = Best([] { return RunLuaSeconds(LuaStringsScript()); });
    ReportAgainstLua("Sort of 1e6 numbers", Best([&] { return OursNumbers(numbers); }), luaNumbers);
    ReportAgainstLua("Sort of 1e5 strings, byte order",
                     Best([&] { return OursStrings(strings, Order::Bytes); }), luaStrings);
    ReportAgainstLua("Sort of 1e5 strings, localized order (lua5.1: byte order)",
                     Best([&] { return OursStrings(strings, Order::Locale); }), luaStrings);
    std::fflush(stdout);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
