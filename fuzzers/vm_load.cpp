// Fuzzes the chunk reader and verifier with arbitrary bytes, then runs what loads under an
// instruction and memory budget, and checks that a loaded chunk dumps and reloads to the
// same bytes.
#include "vm/internal.h"
#include "vm/opcodes.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

constexpr int kInstructionBudget = 200000;
constexpr size_t kMemoryBudget = 4 * 1024 * 1024;
constexpr auto kTimeBudget = std::chrono::milliseconds(200);
constexpr ErrorCode kBudgetSpent = 1003;

int gInstructions;
std::chrono::steady_clock::time_point gStart;

// Instructions, live memory and time: a chunk that copies megabytes per instruction is
// valid but would make every run slow.
void Budget(VmState *state, VmDebugRecord *, int *code)
{
    if (++gInstructions > kInstructionBudget || state->global->nblocks > kMemoryBudget ||
        ((gInstructions & 63) == 0 && std::chrono::steady_clock::now() - gStart > kTimeBudget))
        *code = kBudgetSpent;
}

// Tables sized up front by a single instruction could take hundreds of megabytes at
// once, before the budget hook sees them; such chunks are loaded but not run.
bool HasHugeTables(const VmProto *p)
{
    for (int i = 0; i < p->sizecode; i++) {
        uint32_t in = p->code[i];
        if (VmGetOp(in) == OpNewTable && (VmGetB(in) >> 3 > 12 || VmGetC(in) > 12)) return true;
    }
    for (int i = 0; i < p->sizep; i++) {
        if (HasHugeTables(p->p[i])) return true;
    }
    return false;
}

int Collect(VmState *, const void *bytes, size_t size, void *data)
{
    auto *out = static_cast<std::vector<uint8_t> *>(data);
    const auto *b = static_cast<const uint8_t *>(bytes);
    out->insert(out->end(), b, b + size);
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    VmState *L = VmOpen();
    if (L == nullptr) return 0;
    if (VmLoadBuffer(L, data, size, "=fuzz") == 0) {
        // Dumping what loaded and loading that again must give the same bytes.
        std::vector<uint8_t> first, second;
        if (VmDump(L, -1, Collect, &first) != 0) std::abort();
        if (VmLoadBuffer(L, first.data(), first.size(), "=again") != 0) std::abort();
        if (VmDump(L, -1, Collect, &second) != 0 || first != second) std::abort();
        L->top--;
        const VmProto *p = static_cast<VmScriptClosure *>(VmToClosure(L->top - 1))->proto;
        if (!HasHugeTables(p)) {
            gInstructions = 0;
            gStart = std::chrono::steady_clock::now();
            VmSetHook(L, Budget, VM_MASKCOUNT, 1);
            lua_pcall(L, 0, 0, 0);
        }
    }
    VmClose(L);
    return 0;
}
