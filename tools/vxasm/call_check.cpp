// A forward pass over the control flow of one function: each register carries the call that
// may have overwritten it since its last write (paths are merged, so one path is enough).
#include "vxasm/call_check.h"

#include "vxasm/opcodes.h"

#include <algorithm>
#include <array>

namespace vxasm
{

namespace
{

constexpr int kRegisters = 512; // B and C name registers up to 511
constexpr int kClean = -1;

// Per register: kClean, or the pc of a call that overwrote it.
using State = std::array<int, kRegisters>;

struct Effect {
    std::vector<int> reads;
    std::vector<int> writes;
    int clobber_from = kRegisters; // registers from here up are overwritten (by call_pc)
    int call_base = -1;
};

void AddRange(std::vector<int> &to, int64_t first, int64_t last)
{
    for (int64_t r = std::max<int64_t>(first, 0); r <= last && r < kRegisters; ++r)
        to.push_back(static_cast<int>(r));
}

void Add(std::vector<int> &to, int64_t r)
{
    AddRange(to, r, r);
}

void AddRk(std::vector<int> &to, uint32_t value)
{
    if (value < kRKConstant) to.push_back(static_cast<int>(value));
}

void AddCall(Effect &e, int base, int args, int results)
{
    // args: B (0: up to the top, which only the call's own register is known of).
    Add(e.reads, base);
    if (args > 0) AddRange(e.reads, base + 1, int64_t{base} + args - 1);
    if (results == 0) {
        // Results up to the top: how many is not known here, so nothing is flagged.
        AddRange(e.writes, base, kRegisters - 1);
        return;
    }
    AddRange(e.writes, base, int64_t{base} + results - 2);
    e.clobber_from = std::max(base + 1, base + results - 1);
    e.call_base = base;
}

// What the instruction at pc does to registers, and where control goes next.
Effect EffectOf(const Function &f, const std::vector<int> &gosubs, int pc, std::vector<int> *next, int *skip)
{
    const uint32_t i = f.code[static_cast<size_t>(pc)];
    const uint32_t op = GetOp(i);
    const int a = static_cast<int>(GetA(i)), b = static_cast<int>(GetB(i)), c = static_cast<int>(GetC(i));
    const int count = static_cast<int>(f.code.size());
    Effect e;
    *skip = 0;
    auto go = [&](int64_t target) {
        if (target >= 0 && target < count) next->push_back(static_cast<int>(target));
    };
    switch (op) {
    case 0:  // move
    case 23: // unm
    case 24: // not
    case 25: // bitnot
        Add(e.reads, b);
        Add(e.writes, a);
        break;
    case 1:  // loadconst
    case 4:  // getupval
    case 5:  // getglobal
    case 10: // newtable
        Add(e.writes, a);
        break;
    case 2: // loadbool
        Add(e.writes, a);
        go(pc + (c ? 2 : 1));
        return e;
    case 3: // loadnil
        AddRange(e.writes, a, b);
        break;
    case 6: // gettable
        Add(e.reads, b);
        AddRk(e.reads, GetC(i));
        Add(e.writes, a);
        break;
    case 7: // setglobal
    case 8: // setupval
        Add(e.reads, a);
        break;
    case 9: // settable
        Add(e.reads, a);
        AddRk(e.reads, GetB(i));
        AddRk(e.reads, GetC(i));
        break;
    case 26: // concat
        AddRange(e.reads, b, c);
        Add(e.writes, a);
        break;
    case 27: // jump or gosub; a gosub comes back through its subroutine's return
        go(pc + 1 + GetSJ(i));
        return e;
    case 28: // eq, lt, le: the next instruction is the jump taken, or it is skipped
    case 29:
    case 30:
        AddRk(e.reads, GetB(i));
        AddRk(e.reads, GetC(i));
        go(pc + 1);
        go(pc + 2);
        return e;
    case 31: // test: A is written only where the jump is taken
        Add(e.reads, b);
        go(pc + 2);
        *skip = static_cast<int>(next->size()); // the skip path does not see the write
        go(pc + 1);
        Add(e.writes, a);
        return e;
    case 32: // call
    case 43: // callerr
        AddCall(e, a, b, c);
        break;
    case 33: // tailcall: the function ends
    case 44:
        if (b > 0)
            AddRange(e.reads, a, int64_t{a} + b - 1);
        else
            Add(e.reads, a);
        return e;
    case 34: // return; C 1 goes back behind a gosub, any of them
        if (c == 1) {
            for (int from : gosubs)
                go(from + 1);
        } else if (b >= 2) {
            AddRange(e.reads, a, int64_t{a} + b - 2);
        } else if (b == 0) {
            Add(e.reads, a);
        }
        return e;
    case 35: // forloop
        AddRange(e.reads, a, a + 2);
        Add(e.writes, a);
        go(pc + 1);
        go(pc + 1 + GetSBx(i));
        return e;
    case 36: { // tforloop: the generator is called at A+C+3 with C+1 results
        AddRange(e.reads, a, a + 2);
        const int base = a + c + 3;
        AddRange(e.writes, a + 2, a + 2 + c);
        AddRange(e.writes, base, int64_t{base} + c);
        e.clobber_from = std::min(base + c + 1, kRegisters);
        e.call_base = base;
        go(pc + 1);
        go(pc + 2);
        return e;
    }
    case 37: // tforprep
        Add(e.reads, a);
        Add(e.writes, a);
        go(pc + 1 + GetSBx(i));
        return e;
    case 38: // setlist
        AddRange(e.reads, a, int64_t{a} + (GetBx(i) & 31) + 1);
        break;
    case 39: // setlisttop
        Add(e.reads, a);
        break;
    case 41: { // closure: its capture lines read registers and are not run
        const uint32_t index = GetBx(i);
        const int nups = index < f.nested.size() ? f.nested[index].nups : 0;
        for (int k = 1; k <= nups && pc + k < count; ++k) {
            const uint32_t capture = f.code[static_cast<size_t>(pc + k)];
            if (GetOp(capture) == kOpMove) Add(e.reads, static_cast<int>(GetB(capture)));
        }
        Add(e.writes, a);
        go(pc + 1 + nups);
        return e;
    }
    case 42: // self
        Add(e.reads, b);
        AddRk(e.reads, GetC(i));
        AddRange(e.writes, a, a + 1);
        break;
    default:
        if (op >= 11 && op <= 22) { // arithmetic
            AddRk(e.reads, GetB(i));
            AddRk(e.reads, GetC(i));
            Add(e.writes, a);
        }
        break;
    }
    go(pc + 1);
    return e;
}

// Merges in into to; true when to changed. A register overwritten on any path stays so,
// named by the lowest call pc, so that the pass ends.
bool Merge(State &to, const State &in)
{
    bool changed = false;
    for (int r = 0; r < kRegisters; ++r) {
        if (in[r] == kClean) continue;
        if (to[r] == kClean || in[r] < to[r]) {
            to[r] = in[r];
            changed = true;
        }
    }
    return changed;
}

} // namespace

std::vector<RegisterAfterCall> FindReadsAfterCalls(const Function &function)
{
    const int count = static_cast<int>(function.code.size());
    std::vector<RegisterAfterCall> found;
    if (count == 0) return found;
    std::vector<int> gosubs;
    for (int pc = 0; pc < count; ++pc) {
        const uint32_t word = function.code[static_cast<size_t>(pc)];
        if (GetOp(word) == kOpJump && GetJumpKind(word) == 2) gosubs.push_back(pc);
    }
    std::vector<State> in(static_cast<size_t>(count));
    std::vector<bool> reached(static_cast<size_t>(count), false);
    for (State &s : in)
        s.fill(kClean);
    std::vector<int> work{0};
    reached[0] = true;
    std::vector<int> next;
    while (!work.empty()) {
        const int pc = work.back();
        work.pop_back();
        next.clear();
        int skip = 0;
        const Effect e = EffectOf(function, gosubs, pc, &next, &skip);
        State out = in[static_cast<size_t>(pc)];
        State before = out; // what a successor that does not see the writes gets
        for (int r : e.writes)
            out[r] = kClean;
        for (int r = e.clobber_from; r < kRegisters; ++r)
            if (std::find(e.writes.begin(), e.writes.end(), r) == e.writes.end()) out[r] = pc;
        for (size_t k = 0; k < next.size(); ++k) {
            const int to = next[k];
            const State &give = static_cast<int>(k) < skip ? before : out;
            const bool first = !reached[static_cast<size_t>(to)];
            reached[static_cast<size_t>(to)] = true;
            if (Merge(in[static_cast<size_t>(to)], give) || first) work.push_back(to);
        }
    }
    for (int pc = 0; pc < count; ++pc) {
        if (!reached[static_cast<size_t>(pc)]) continue;
        std::vector<int> next_unused;
        int skip = 0;
        Effect e = EffectOf(function, gosubs, pc, &next_unused, &skip);
        std::sort(e.reads.begin(), e.reads.end());
        e.reads.erase(std::unique(e.reads.begin(), e.reads.end()), e.reads.end());
        for (int r : e.reads) {
            const int call = in[static_cast<size_t>(pc)][r];
            if (call == kClean) continue;
            const uint32_t word = function.code[static_cast<size_t>(call)];
            const int base = GetOp(word) == 36 ? static_cast<int>(GetA(word) + GetC(word) + 3)
                                               : static_cast<int>(GetA(word));
            found.push_back({pc, r, call, base});
        }
    }
    return found;
}

} // namespace vxasm
