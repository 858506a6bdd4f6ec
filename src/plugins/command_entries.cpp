// The player's own command functions as plug-ins see them (VmToCFunction, the command handed
// to a hook's handler): a plug-in calls them directly from its C code, so each one is handed
// out as a guarded entry of its own, the same one every time, so that the plug-in may compare
// it. The plug-ins' own functions are handed out as they are.
#include "plugins/internal.h"
#include "plugins/service_guard.h"

#include <cstdint>
#include <utility>

namespace
{

// More than the player's commands: the entries are made once, by the compiler.
constexpr size_t kEntries = 2048;
constexpr size_t kSlots = kEntries * 2;

CommandFunction Targets[kEntries];
size_t Used = 0;

struct EntryCall {
    CommandFunction target;
    int result;
};

void RunTarget(VmState *state, void *context)
{
    auto *call = static_cast<EntryCall *>(context);
    call->result = call->target(state);
}

// A command that raised gives its code, as a command that failed does; one whose error the
// running hook's error handler took gives no results. While an error is pending nothing runs.
int RunEntry(VmState *state, size_t index)
{
    if (ErrorCode pending = VmPendingError(state)) return pending;
    EntryCall call{Targets[index], 0};
    int handedOver = 0;
    ErrorCode code = service_guard::Run(state, RunTarget, &call, &handedOver);
    if (code) return handedOver ? 0 : code;
    return call.result;
}

template <size_t I> int Entry(VmState *state)
{
    return RunEntry(state, I);
}

// Filled when the first entry is handed out: as a constant table the addresses would cost the
// loader a relocation each at every start of the player.
CommandFunction Entries[kEntries];

// In chunks: one fold over every entry nests deeper than a compiler allows.
constexpr size_t kChunk = 64;
static_assert(kEntries % kChunk == 0);

template <size_t Base, size_t... I> void FillChunk(std::index_sequence<I...>)
{
    ((Entries[Base + I] = Entry<Base + I>), ...);
}

template <size_t... C> void FillEntries(std::index_sequence<C...>)
{
    (FillChunk<C * kChunk>(std::make_index_sequence<kChunk>{}), ...);
}

// Open addressing over the function addresses; a slot holds index + 1, 0 when free.
size_t ByTarget[kSlots];
size_t ByEntry[kSlots];

size_t Hash(CommandFunction function)
{
    auto bits = reinterpret_cast<uintptr_t>(function);
    bits ^= bits >> 17;
    bits *= 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(bits >> 20) % kSlots;
}

// The index of the function in the table, or kEntries.
size_t Find(const size_t *table, const CommandFunction *keys, CommandFunction function)
{
    for (size_t slot = Hash(function);; slot = (slot + 1) % kSlots) {
        if (table[slot] == 0) return kEntries;
        if (keys[table[slot] - 1] == function) return table[slot] - 1;
    }
}

void Insert(size_t *table, CommandFunction function, size_t index)
{
    size_t slot = Hash(function);
    while (table[slot] != 0)
        slot = (slot + 1) % kSlots;
    table[slot] = index + 1;
}

} // namespace

CommandFunction PluginCommandEntry(CommandFunction function)
{
    if (!function) return nullptr;
    size_t index = Find(ByTarget, Targets, function);
    if (index < kEntries) return Entries[index];
    if (Find(ByEntry, Entries, function) < kEntries ||
        PluginOfAddress(reinterpret_cast<const void *>(function)))
        return function;
    // Every entry is taken: the function itself, unguarded.
    if (Used == kEntries) return function;
    if (Used == 0) FillEntries(std::make_index_sequence<kEntries / kChunk>{});
    index = Used++;
    Targets[index] = function;
    Insert(ByTarget, function, index);
    Insert(ByEntry, Entries[index], index);
    return Entries[index];
}

CommandFunction PluginCommandTarget(CommandFunction function)
{
    if (!function) return nullptr;
    size_t index = Find(ByEntry, Entries, function);
    return index < kEntries ? Targets[index] : function;
}
