// Fuzzes the chunk reader and verifier with arbitrary bytes, then runs what loads under an
// instruction and memory budget, and checks that a loaded chunk dumps and reloads to the
// same bytes. A structure-aware mutator rewrites loaded chunks instruction by instruction
// with operands at the edges of the frame, the constants and the code, so that chunks the
// verifier only just accepts are run.
#include "vm/api.h"
#include "vm/auxlib.h"
#include "vm/internal.h"
#include "vm/opcodes.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

extern "C" size_t LLVMFuzzerMutate(uint8_t *data, size_t size, size_t maxSize);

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

// ---- Structure-aware mutation -------------------------------------------------------------

void CollectProtos(VmProto *p, std::vector<VmProto *> &out)
{
    out.push_back(p);
    for (int i = 0; i < p->sizep; i++) {
        if (p->p[i] != nullptr) CollectProtos(p->p[i], out);
    }
}

class Mutator
{
  public:
    Mutator(VmProto *p, unsigned seed) : p_(p), rng_(seed) {}

    void Apply()
    {
        switch (Pick(8)) {
        case 0:
        case 1:
            ReplaceInstruction();
            break;
        case 2:
            ChangeOperand();
            break;
        case 6:
        case 7:
            StretchOperand();
            break;
        case 3:
            p_->maxstacksize = static_cast<uint8_t>(
                Choose({VM_MAXSTACK, VM_MAXSTACK - 1, VM_MAXSTACK + 1, p_->numparams + 1, 255, Pick(256)}));
            break;
        default:
            // A wide frame and an extreme instruction together: the case that a frame-sized
            // bound must hold for.
            p_->maxstacksize = VM_MAXSTACK;
            ReplaceInstruction();
            break;
        }
    }

  private:
    int Pick(int n) { return n <= 0 ? 0 : static_cast<int>(rng_() % static_cast<unsigned>(n)); }
    int Choose(std::initializer_list<int> values)
    {
        return values.begin()[Pick(static_cast<int>(values.size()))];
    }

    // Register and RK operands at the edges of the frame and of the constant table.
    int Operand9()
    {
        int m = p_->maxstacksize;
        return Choose({0,
                       1,
                       2,
                       m / 2,
                       m - 6,
                       m - 5,
                       m - 3,
                       m - 2,
                       m - 1,
                       m,
                       m + 1,
                       VM_RK_CONSTANT - 1,
                       VM_RK_CONSTANT,
                       VM_RK_CONSTANT + p_->sizek - 1,
                       VM_RK_CONSTANT + p_->sizek,
                       255,
                       256,
                       400,
                       511,
                       Pick(512)}) &
               0x1FF;
    }
    int OperandA()
    {
        int m = p_->maxstacksize;
        return Choose({0, 1, m / 2, m - 6, m - 3, m - 2, m - 1, m, 249, 250, 254, 255, Pick(256)}) & 0xFF;
    }
    int OperandBx()
    {
        return Choose({0, 1, p_->sizek - 1, p_->sizek, p_->sizep - 1, p_->sizep, 0x3FFFF, Pick(0x40000)}) &
               0x3FFFF;
    }
    int OperandSBx(int pc)
    {
        int n = p_->sizecode;
        return Choose({0, -1, -pc - 1, -pc - 2, n - pc - 2, n - pc - 1, n - pc, 0x1FFFF, -0x1FFFF,
                       Pick(2 * n + 1) - n});
    }

    uint32_t Make(int op, int pc)
    {
        int format = op < VM_NUM_OPCODES ? (VmOpKinds[op] & 3) : Pick(3);
        switch (format) {
        case VM_FMT_ABX:
            return VmMakeABx(op, OperandA(), OperandBx());
        case VM_FMT_ASBX:
            return VmMakeAsBx(op, OperandA(), OperandSBx(pc));
        case VM_FMT_J:
            return VmMakeJ(Pick(4), OperandSBx(pc));
        default:
            return VmMakeABC(op, OperandA(), Operand9(), Operand9());
        }
    }

    void ReplaceInstruction()
    {
        if (p_->sizecode < 2) return;
        // The last instruction stays the closing return the verifier asks for.
        int pc = Pick(p_->sizecode - 1);
        int op = Pick(16) == 0 ? VM_NUM_OPCODES + Pick(64 - VM_NUM_OPCODES) : Pick(VM_NUM_OPCODES);
        p_->code[pc] = Make(op, pc);
    }

    void ChangeOperand()
    {
        if (p_->sizecode < 1) return;
        int pc = Pick(p_->sizecode);
        uint32_t in = p_->code[pc];
        int op = VmGetOp(in);
        int format = op < VM_NUM_OPCODES ? (VmOpKinds[op] & 3) : VM_FMT_ABC;
        if (format == VM_FMT_J) {
            p_->code[pc] = VmMakeJ(VmGetJumpKind(in), OperandSBx(pc));
            return;
        }
        switch (Pick(3)) {
        case 0:
            in = (in & 0x00FFFFFFu) | (static_cast<uint32_t>(OperandA()) << 24);
            break;
        case 1:
            if (format == VM_FMT_ABC)
                in = (in & ~(0x1FFu << 15)) | (static_cast<uint32_t>(Operand9()) << 15);
            else if (format == VM_FMT_ABX)
                in = VmMakeABx(op, VmGetA(in), OperandBx());
            else
                in = VmMakeAsBx(op, VmGetA(in), OperandSBx(pc));
            break;
        default:
            if (format == VM_FMT_ABC) in = (in & ~(0x1FFu << 6)) | (static_cast<uint32_t>(Operand9()) << 6);
            break;
        }
        p_->code[pc] = in;
    }

    // Pushes one operand of an existing instruction to the largest value (or, for a signed
    // jump, the most negative one) that the verifier still accepts, in a frame of full size
    // half of the time: faults hide where a bound is off by a few slots.
    void StretchOperand()
    {
        if (p_->sizecode < 2) return;
        if (Pick(2) == 0) p_->maxstacksize = VM_MAXSTACK;
        int pc = Pick(p_->sizecode - 1);
        uint32_t original = p_->code[pc];
        int op = VmGetOp(original);
        int format = op < VM_NUM_OPCODES ? (VmOpKinds[op] & 3) : VM_FMT_ABC;
        int field = format == VM_FMT_ABC ? Pick(3) : format == VM_FMT_J ? 1 : Pick(2);
        auto with = [&](int v) -> uint32_t {
            if (field == 0) return (original & 0x00FFFFFFu) | (static_cast<uint32_t>(v) << 24);
            if (format == VM_FMT_ABC && field == 1)
                return (original & ~(0x1FFu << 15)) | (static_cast<uint32_t>(v) << 15);
            if (format == VM_FMT_ABC) return (original & ~(0x1FFu << 6)) | (static_cast<uint32_t>(v) << 6);
            if (format == VM_FMT_J) return VmMakeJ(VmGetJumpKind(original), v);
            if (format == VM_FMT_ASBX) return VmMakeAsBx(op, VmGetA(original), v);
            return VmMakeABx(op, VmGetA(original), v);
        };
        int high = field == 0             ? 255
                   : format == VM_FMT_ABC ? 511
                   : format == VM_FMT_ABX ? 0x3FFFF
                                          : p_->sizecode;
        int low = format == VM_FMT_ASBX || format == VM_FMT_J ? -p_->sizecode - 1 : 0;
        bool down = field == 0 || format == VM_FMT_ABC || format == VM_FMT_ABX || Pick(2) == 0;
        // Bx spans 2^18 values: only its edges near the tables are worth trying.
        if (format == VM_FMT_ABX && field == 1) high = std::max(p_->sizek, p_->sizep) + 1;
        for (int step = 0; step <= high - low; step++) {
            p_->code[pc] = with(down ? high - step : low + step);
            if (VmCheckCode(p_)) return;
        }
        p_->code[pc] = original;
    }

    VmProto *p_;
    std::minstd_rand rng_;
};

// The generic loop's usual generator; the bare VM has no libraries, and without a callable
// generator a loop stops at its first call before any result is written.
int Next(VmState *L)
{
    if (lua_type(L, 1) != VM_TTABLE) return 0;
    lua_settop(L, 2);
    if (VmNext(L, 1)) return 2;
    VmPushNil(L);
    return 1;
}

// A generator with as many results as its second argument asks for (at most 300).
int Many(VmState *L)
{
    int n = static_cast<int>(lua_tonumber(L, 2));
    if (n <= 0 || n > 300 || !VmCheckStack(L, n)) return 0;
    for (int i = 0; i < n; i++)
        lua_pushnumber(L, i);
    return n;
}

void OpenGlobals(VmState *L)
{
    lua_pushstring(L, "next");
    VmPushCClosure(L, Next, 0);
    lua_settable(L, VM_GLOBALSINDEX);
    lua_pushstring(L, "many");
    VmPushCClosure(L, Many, 0);
    lua_settable(L, VM_GLOBALSINDEX);
}

} // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t maxSize, unsigned int seed)
{
    std::minstd_rand rng(seed);
    // Half of the time plain byte mutation, which also reaches the reader's own checks.
    if (rng() % 2 == 0) return LLVMFuzzerMutate(data, size, maxSize);
    VmState *L = VmOpen();
    if (L == nullptr) return LLVMFuzzerMutate(data, size, maxSize);
    size_t result = 0;
    if (VmLoadBuffer(L, data, size, "=mutate") == 0) {
        std::vector<VmProto *> protos;
        CollectProtos(static_cast<VmScriptClosure *>(VmToClosure(L->top - 1))->proto, protos);
        int rounds = 1 + static_cast<int>(rng() % 3);
        for (int i = 0; i < rounds; i++)
            Mutator(protos[rng() % protos.size()], static_cast<unsigned>(rng())).Apply();
        std::vector<uint8_t> out;
        if (VmDump(L, -1, Collect, &out) == 0 && out.size() <= maxSize) {
            std::memcpy(data, out.data(), out.size());
            result = out.size();
        }
    }
    VmClose(L);
    return result != 0 ? result : LLVMFuzzerMutate(data, size, maxSize);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    VmState *L = VmOpen();
    if (L == nullptr) return 0;
    OpenGlobals(L);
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
