// Debug information (frame levels, lines, function and variable names, type errors) and
// the bytecode verifier: one symbolic executor serves both.
#include "vm/internal.h"
#include "vm/opcodes.h"

#include <cstdio>
#include <cstring>

// Short aliases that keep one row per opcode readable. The walk reads the low two bits as the
// instruction format and tests the other flags singly, so a row combines exactly one K_ format
// with any operand flags.
#define K_ABC VM_FMT_ABC
#define K_ABX VM_FMT_ABX
#define K_ASBX VM_FMT_ASBX
#define K_J VM_FMT_J
#define BR VM_KIND_BREG
#define BK VM_KIND_BRK
#define CK VM_KIND_CRK
#define SA VM_KIND_SETA
#define KX VM_KIND_BXK
#define TJ VM_KIND_TESTJUMP

// Indexed directly by opcode, so the rows must stay in opcode order. A missing flag drops a check:
// without BR, BK or CK the shared part of the verifier does not test that operand, and without SA
// a write to register A goes unnoticed when a value is traced to its origin. Opcodes whose
// operands span several registers get further checks in the switch of VmSymbolicExec.
const uint8_t VmOpKinds[VM_NUM_OPCODES] = {
    K_ABC | BR | SA,      // OpMove
    K_ABX | SA | KX,      // OpLoadConst
    K_ABC | SA,           // OpLoadBool
    K_ABC | BR | SA,      // OpLoadNil
    K_ABC | SA,           // OpGetUpval
    K_ABX | SA | KX,      // OpGetGlobal
    K_ABC | BR | CK | SA, // OpGetTable
    K_ABX | KX,           // OpSetGlobal
    K_ABC,                // OpSetUpval
    K_ABC | BK | CK,      // OpSetTable
    K_ABC | SA,           // OpNewTable
    K_ABC | BK | CK | SA, // OpAdd
    K_ABC | BK | CK | SA, // OpSub
    K_ABC | BK | CK | SA, // OpMul
    K_ABC | BK | CK | SA, // OpDiv
    K_ABC | BK | CK | SA, // OpDivInt
    K_ABC | BK | CK | SA, // OpMod
    K_ABC | BK | CK | SA, // OpShiftLeft
    K_ABC | BK | CK | SA, // OpShiftRight
    K_ABC | BK | CK | SA, // OpBitOr
    K_ABC | BK | CK | SA, // OpBitAnd
    K_ABC | BK | CK | SA, // OpBitXor
    K_ABC | BK | CK | SA, // OpPow
    K_ABC | BR | SA,      // OpUnm
    K_ABC | BR | SA,      // OpNot
    K_ABC | BR | SA,      // OpBitNot
    K_ABC | BR | CK | SA, // OpConcat
    K_J,                  // OpJump
    K_ABC | BK | CK | TJ, // OpEq
    K_ABC | BK | CK | TJ, // OpLt
    K_ABC | BK | CK | TJ, // OpLe
    K_ABC | BR | SA | TJ, // OpTest
    K_ABC,                // OpCall
    K_ABC,                // OpTailCall
    K_ABC,                // OpReturn
    K_ASBX,               // OpForLoop
    K_ABC | TJ,           // OpTForLoop
    K_ASBX,               // OpTForPrep
    K_ABX,                // OpSetList
    K_ABX,                // OpSetListTop
    K_ABC,                // OpClose
    K_ABX | SA,           // OpClosure
    K_ABC | BR | CK | SA, // OpSelf
    K_ABC,                // OpCallErr
    K_ABC,                // OpTailCallErr
};

// Same order as VmOpKinds; a new opcode needs an entry in both tables at the same index.
const char *const VmOpNames[VM_NUM_OPCODES] = {
    "OpMove",      "OpLoadConst", "OpLoadBool",    "OpLoadNil",   "OpGetUpval",   "OpGetGlobal", "OpGetTable",
    "OpSetGlobal", "OpSetUpval",  "OpSetTable",    "OpNewTable",  "OpAdd",        "OpSub",       "OpMul",
    "OpDiv",       "OpDivInt",    "OpMod",         "OpShiftLeft", "OpShiftRight", "OpBitOr",     "OpBitAnd",
    "OpBitXor",    "OpPow",       "OpUnm",         "OpNot",       "OpBitNot",     "OpConcat",    "OpJump",
    "OpEq",        "OpLt",        "OpLe",          "OpTest",      "OpCall",       "OpTailCall",  "OpReturn",
    "OpForLoop",   "OpTForLoop",  "OpTForPrep",    "OpSetList",   "OpSetListTop", "OpClose",     "OpClosure",
    "OpSelf",      "OpCallErr",   "OpTailCallErr",
};

// ---- Positions ------------------------------------------------------------------------

static bool IsScriptFrame(const VmCallInfo *ci)
{
    return !(ci->state & VM_CI_NATIVE);
}

// Only for script frames: the called function sits in the slot just below the frame's base, and
// the cast assumes it is a script closure.
static VmProto *FrameProto(const VmCallInfo *ci)
{
    return static_cast<VmScriptClosure *>(VmToClosure(ci->base - 1))->proto;
}

// savedpc points one past the instruction being executed, hence the minus one: savedpc at code + 5
// means instruction 4. Native frames have no code and give -1, which VmCurrentLine passes on.
int VmCurrentPc(VmState *, VmCallInfo *ci)
{
    if (!IsScriptFrame(ci)) return -1;
    return static_cast<int>(ci->savedpc - FrameProto(ci)->code) - 1;
}

int VmCurrentLine(VmState *state, VmCallInfo *ci)
{
    int pc = VmCurrentPc(state, ci);
    if (pc < 0) return -1;
    return VmGetLine(FrameProto(ci), pc);
}

void VmInitHooks(VmState *state)
{
    // The walk stops before baseCi, so the base entry is left untouched. Each script frame's
    // hookpc starts at its present savedpc.
    for (VmCallInfo *ci = state->ci; ci != state->baseCi; ci--) {
        if (IsScriptFrame(ci)) ci->hookpc = ci->savedpc;
    }
    state->hookInit = 1;
}

// Level 0 is the running frame, and higher levels go towards baseCi. Returns 0 when the level lies
// beyond the stack; otherwise it stores a frame index for VmGetInfo.
int VmGetStack(VmState *state, int level, VmDebugRecord *ar)
{
    VmCallInfo *ci;
    for (ci = state->ci; level > 0 && ci > state->baseCi; ci--) {
        level--;
        // Frames replaced by tail calls still count as levels. With level 1 and tailcalls 1 on the
        // top frame, level falls to 0 and then to -1, so the request hits a replaced frame. With
        // level 2 it ends at 0, on the frame below.
        if (IsScriptFrame(ci)) level -= ci->tailcalls;
    }
    if (level > 0 || ci == state->baseCi) return 0;
    // Index 0 stands for a frame lost to a tail call. It cannot clash with a real frame, since
    // baseCi itself was refused just above.
    ar->frameIndex = level < 0 ? 0 : static_cast<int>(ci - state->baseCi);
    return 1;
}

// ---- Names ----------------------------------------------------------------------------

static const char *ConstantName(const VmProto *p, int c)
{
    // C may be a register or a constant. A register turns negative here and yields "?", while
    // VM_RK_CONSTANT + 4 becomes constant 4, whose text is used if it is a string.
    c -= VM_RK_CONSTANT;
    if (c >= 0 && c < p->sizek && p->k[c].type == VM_TSTRING) return VmStrData(VmToStr(&p->k[c]));
    return "?";
}

// Tells how the value in a register got there. An active local variable wins; otherwise
// VmSymbolicExec finds the last instruction before the current one that wrote the slot, and its
// opcode decides the answer. Returns the kind of name, or null when nothing usable is found.
const char *VmGetObjectName(VmState *state, VmCallInfo *ci, int slot, const char **name)
{
    if (!IsScriptFrame(ci)) return nullptr;
    VmProto *p = FrameProto(ci);
    int pc = VmCurrentPc(state, ci);
    *name = VmGetLocalName(p, slot + 1, pc);
    if (*name != nullptr) return "local";
    uint32_t i = VmSymbolicExec(p, pc, slot);
    switch (VmGetOp(i)) {
    case OpGetGlobal: {
        int g = VmGetBx(i);
        if (g < p->sizek && p->k[g].type == VM_TSTRING) {
            *name = VmStrData(VmToStr(&p->k[g]));
            return "global";
        }
        break;
    }
    case OpMove: {
        int a = VmGetA(i), b = VmGetB(i);
        // A copy from a lower register is traced to its source. The slot shrinks with each step,
        // so the recursion ends.
        if (b < a) return VmGetObjectName(state, ci, b, name);
        break;
    }
    case OpGetTable:
        *name = ConstantName(p, VmGetC(i));
        return "field";
    case OpSelf:
        *name = ConstantName(p, VmGetC(i));
        return "method";
    default:
        break;
    }
    return nullptr;
}

// Names a function by the instruction that called it, so it looks at the frame below ci.
static const char *CallSiteName(VmState *state, VmCallInfo *ci, const char **name)
{
    // After a tail call the frame below no longer shows the call that started this function, and a
    // native caller has no bytecode to read. Both cases give no name.
    if ((IsScriptFrame(ci) && ci->tailcalls > 0) || ci <= state->baseCi || !IsScriptFrame(ci - 1))
        return nullptr;
    ci--;
    int pc = VmCurrentPc(state, ci);
    VmProto *p = FrameProto(ci);
    if (pc < 0 || pc >= p->sizecode) return nullptr;
    uint32_t i = p->code[pc];
    switch (VmGetOp(i)) {
    case OpCall:
    case OpTailCall:
    case OpCallErr:
    case OpTailCallErr:
        // Register A of a call holds the function, so naming that register names the callee.
        return VmGetObjectName(state, ci, VmGetA(i), name);
    default:
        return nullptr;
    }
}

// Reverse lookup by value: scans the node part of the globals table for a string key holding f.
// The cost grows with the table, and if several globals hold the same function, the one in the
// highest node is reported.
static const char *GlobalName(VmState *state, const VmValue *f)
{
    VmTable *g = VmToTable(&state->globals);
    for (int i = VmSizeNode(g) - 1; i >= 0; i--) {
        const VmNode *n = &g->node[i];
        if (VmRawEqualValues(f, &n->value) && n->key.type == VM_TSTRING) return VmStrData(VmToStr(&n->key));
    }
    return nullptr;
}

static void FunctionInfo(VmDebugRecord *ar, const VmValue *f)
{
    VmClosure *cl = VmToClosure(f);
    if (cl->isNative) {
        ar->source = "=[C]";
        ar->lineDefined = -1;
        ar->what = "C";
    } else {
        VmProto *p = static_cast<VmScriptClosure *>(cl)->proto;
        ar->source = p->source != nullptr ? VmStrData(p->source) : "=?";
        ar->lineDefined = p->linedefined;
        // A definition line of 0 marks the main chunk rather than a function declared inside it.
        ar->what = p->linedefined == 0 ? "main" : "Veltrixon";
    }
    VmChunkId(ar->shortSource, ar->source, VM_IDSIZE);
}

// Fills ar with the groups requested by the letters in what. The function comes from the stack top
// with a leading '>', otherwise from the frame index stored by VmGetStack. An unknown letter makes
// the result 0, but the remaining letters are still handled.
int VmGetInfo(VmState *state, const char *what, VmDebugRecord *ar)
{
    VmCallInfo *ci = nullptr;
    const VmValue *f;
    VmValue function;
    if (*what == '>') {
        what++;
        if (state->top <= state->base || state->top[-1].type != VM_TFUNCTION) {
            // The number fills the %d of the message: with three values above base, argument 3 is
            // reported.
            VmHostTable.setErrorNumber(static_cast<int>(state->top - state->base));
            VmRaiseError(state, vmcode::FUNCEXPECTED);
        }
        // The value is copied before the pop because f must outlive its stack slot, which a later
        // push may reuse.
        function = state->top[-1];
        state->top--;
        f = &function;
    } else if (ar->frameIndex != 0) {
        ci = state->baseCi + ar->frameIndex;
        f = ci->base - 1;
    } else {
        // Frame index 0: no function is left to describe, so fixed values are filled in whatever
        // letters were requested.
        ar->name = "";
        ar->nameWhat = "";
        ar->what = "tail";
        ar->lineDefined = ar->currentLine = -1;
        ar->source = "=(tail call)";
        VmChunkId(ar->shortSource, ar->source, VM_IDSIZE);
        ar->nups = 0;
        int status = 1;
        for (; *what; what++) {
            if (*what == 'f') {
                // Pushes nil in place of the function, so 'f' adds one value to the stack here
                // just as it does for a real frame.
                VmEnsureStack(state, 1);
                VmSetNil(state->top++);
            } else if (std::strchr("Slun", *what) == nullptr) {
                status = 0;
            }
        }
        return status;
    }
    int status = 1;
    for (; *what; what++) {
        switch (*what) {
        case 'S':
            FunctionInfo(ar, f);
            break;
        case 'l':
            ar->currentLine = ci != nullptr ? VmCurrentLine(state, ci) : -1;
            break;
        case 'u':
            ar->nups = VmToClosure(f)->nups;
            break;
        case 'n':
            // The call site is tried first. Without a frame, or when the call site gives no name,
            // the globals are searched, and an empty nameWhat means that neither worked.
            ar->nameWhat = ci != nullptr ? CallSiteName(state, ci, &ar->name) : nullptr;
            if (ar->nameWhat == nullptr) {
                ar->name = GlobalName(state, f);
                ar->nameWhat = ar->name != nullptr ? "global" : "";
            }
            break;
        case 'f': {
            // f may point into the stack, so the value is read before VmEnsureStack runs.
            VmValue copy = *f;
            VmEnsureStack(state, 1);
            *state->top++ = copy;
            break;
        }
        default:
            status = 0;
            break;
        }
    }
    return status;
}

void VmTypeError(VmState *state, const VmValue *o, ErrorCode code, const char *suffix)
{
    const char *name = nullptr;
    const char *kind = nullptr;
    VmCallInfo *ci = state->ci;
    if (IsScriptFrame(ci) && o >= ci->base && o < ci->top)
        kind = VmGetObjectName(state, ci, static_cast<int>(o - ci->base), &name);
    char text[300];
    std::snprintf(text, sizeof text, "%s%s", kind != nullptr && name != nullptr ? name : "??", suffix);
    VmHostTable.setErrorString(text);
    VmRaiseError(state, code);
}

// ---- Verifier -------------------------------------------------------------------------

namespace
{

// An operand below VM_RK_CONSTANT is a register, the rest are constants. With maxstacksize 5,
// register 4 passes and 5 is refused.
bool CheckRK(const VmProto *p, int r)
{
    if (r < VM_RK_CONSTANT) return r < p->maxstacksize;
    return r - VM_RK_CONSTANT < p->sizek;
}

bool CheckJumpTarget(const VmProto *p, int pc, int offset)
{
    // Offsets count from the instruction after the jump: at pc 10, offset -11 leads to 0 and
    // passes, while -12 leads to -1 and fails.
    long dest = static_cast<long>(pc) + 1 + offset;
    return dest >= 0 && dest < p->sizecode;
}

// Tells whether the next instruction takes a variable number of values up to the stack top.
// Reading pc + 1 stays within the code because the last instruction is known to be a return, so a
// call is never last.
bool IsOpenConsumer(const VmProto *p, int pc)
{
    uint32_t i = p->code[pc + 1];
    switch (VmGetOp(i)) {
    case OpCall:
    case OpTailCall:
    case OpReturn:
    case OpCallErr:
    case OpTailCallErr:
        return VmGetB(i) == 0;
    case OpSetListTop:
        return true;
    default:
        return false;
    }
}

// Returns 0, the value VmCheckCode takes as refusal. Callers that only want a name may pass no
// fault record.
uint32_t Refuse(VmVerifyFault *fault, int pc, const char *rule)
{
    if (fault) *fault = VmVerifyFault{pc, rule};
    return 0;
}

} // namespace

// A failed check names the instruction at pc and the rule it breaks.
#define CHECK(x, rule)                                                                                       \
    do {                                                                                                     \
        if (!(x)) return Refuse(fault, pc, rule);                                                            \
    } while (0)

// Walks the code up to, but not including, lastpc and checks each instruction it visits. With a
// real register it also remembers the last instruction that wrote it and returns that one; with
// VM_NO_REG it serves as the verifier.
uint32_t VmSymbolicExec(const VmProto *p, int lastpc, int reg, VmVerifyFault *fault)
{
    int pc = -1; // the function as a whole
    CHECK(p->sizecode > 0 && p->code != nullptr, "the function has no code");
    CHECK(p->maxstacksize <= VM_MAXSTACK, "the frame holds more than 250 registers");
    CHECK(p->sizelineinfo == 0 || p->sizelineinfo == p->sizecode,
          "the line info does not give one line per instruction");
    // The frame must hold the parameters and the extra-argument table.
    CHECK(p->numparams + (p->isVararg ? 1 : 0) <= p->maxstacksize, "the parameters do not fit in the frame");
    // CHECK reports the current pc, so it is moved to the final instruction before that one is
    // tested.
    pc = p->sizecode - 1;
    CHECK(VmGetOp(p->code[pc]) == OpReturn, "the last instruction is not a return");
    // If no instruction wrote the register, the final return is the answer, and VmGetObjectName
    // finds no name in it.
    int last = p->sizecode - 1;
    if (lastpc > p->sizecode) lastpc = p->sizecode;
    for (pc = 0; pc < lastpc; pc++) {
        const uint32_t i = p->code[pc];
        const int op = VmGetOp(i);
        CHECK(op < VM_NUM_OPCODES, "unknown opcode");
        const int a = VmGetA(i);
        int b = 0, c = 0;
        const uint8_t kind = VmOpKinds[op];
        // A jump has no register A; its operand is the offset alone.
        if (op != OpJump) CHECK(a < p->maxstacksize, "register A is outside the frame");
        switch (kind & 3) {
        case VM_FMT_ABC:
            b = VmGetB(i);
            c = VmGetC(i);
            if (kind & VM_KIND_BREG) CHECK(b < p->maxstacksize, "register B is outside the frame");
            if (kind & VM_KIND_BRK)
                CHECK(CheckRK(p, b), "operand B names no register of the frame nor a constant");
            if (kind & VM_KIND_CRK)
                CHECK(CheckRK(p, c), "operand C names no register of the frame nor a constant");
            break;
        case VM_FMT_ABX:
            b = VmGetBx(i);
            if (kind & VM_KIND_BXK) CHECK(b < p->sizek, "constant Bx does not exist");
            break;
        case VM_FMT_ASBX:
            b = VmGetSBx(i);
            break;
        case VM_FMT_J:
            b = VmGetSJ(i);
            break;
        }
        if ((kind & VM_KIND_SETA) && a == reg) last = pc;
        if (kind & VM_KIND_TESTJUMP) {
            // The test may skip the jump, so an instruction must also exist behind it, at pc + 2.
            CHECK(pc + 2 < p->sizecode && VmGetOp(p->code[pc + 1]) == OpJump,
                  "a comparison or test is not followed by a jump");
        }
        switch (op) {
        case OpLoadBool:
            // A nonzero C skips the next instruction, so execution continues at pc + 2.
            if (c != 0) CHECK(pc + 2 < p->sizecode, "the skip passes the end of the code");
            break;
        case OpLoadNil:
            // Clears the whole range A to B, so registers other than A count as written too.
            if (a <= reg && reg <= b) last = pc;
            break;
        case OpGetUpval:
        case OpSetUpval:
            CHECK(b < p->nups, "upvalue B does not exist");
            break;
        case OpGetGlobal:
        case OpSetGlobal:
            // Indexing with b is in range because the KX flag of both opcodes has already had it
            // checked against sizek.
            CHECK(p->k[b].type == VM_TSTRING, "the global's name is not a string constant");
            break;
        case OpConcat:
            CHECK(c < VM_MAXSTACK && b < c, "the joined registers are not a rising range of the frame");
            break;
        case OpJump:
            CHECK(CheckJumpTarget(p, pc, b), "the jump target is outside the code");
            // When tracing a register, forward jumps that do not pass lastpc are followed, so
            // skipped code is not taken for the writer. At pc 4 with b = 3, pc becomes 7 and the
            // loop's increment lands on 8. Backward jumps are not followed, which keeps the walk
            // finite. The verifier follows none and visits every instruction.
            if (reg != VM_NO_REG && pc < pc + 1 + b && pc + 1 + b <= lastpc) pc += b;
            break;
        case OpCall:
        case OpTailCall:
        case OpCallErr:
        case OpTailCallErr:
            // B is the number of arguments plus one, and 0 means up to the stack top. With A = 2
            // and B = 3 the function is in register 2 and its arguments in 3 and 4.
            if (b != 0) CHECK(a + b - 1 < p->maxstacksize, "the call's arguments pass the end of the frame");
            if (c == 0)
                CHECK(IsOpenConsumer(p, pc), "the open results are not taken by a call, return or setlist");
            else if (c >= 2)
                CHECK(a + c - 2 < p->maxstacksize, "the call's results pass the end of the frame");
            // A call overwrites registers from A upwards, so every register from there on counts
            // as written by it.
            if (a <= reg) last = pc;
            break;
        case OpReturn:
            // C = 1 returns from a gosub; every other C returns values.
            if (c != 1 && b >= 2)
                CHECK(a + b - 2 < p->maxstacksize, "the returned values pass the end of the frame");
            break;
        case OpForLoop:
            // The loop's registers and its target stay inside the frame and the code.
            CHECK(a + 2 < p->maxstacksize, "the loop's registers pass the end of the frame");
            CHECK(CheckJumpTarget(p, pc, b), "the jump target is outside the code");
            break;
        case OpTForLoop:
            // Generator, state and control are copied to R(A+C+3)..R(A+C+5); the call's C + 1
            // results land from R(A+C+3) up to R(A+2C+3).
            CHECK(a + c + 5 < p->maxstacksize && a + 2 * c + 3 < p->maxstacksize,
                  "the loop's registers pass the end of the frame");
            break;
        case OpTForPrep:
            CHECK(a + 1 < p->maxstacksize, "the loop's registers pass the end of the frame");
            CHECK(CheckJumpTarget(p, pc, b), "the jump target is outside the code");
            break;
        case OpSetList:
            // The low five bits of Bx give the offset of the last item, less one: Bx = 37 leaves
            // 5, so with A = 2 the list reaches register 8.
            CHECK(a + (b & 31) + 1 < p->maxstacksize, "the list's registers pass the end of the frame");
            break;
        case OpClosure: {
            CHECK(b < p->sizep && p->p[b] != nullptr, "nested function Bx does not exist");
            int nup = p->p[b]->nups;
            CHECK(pc + nup < p->sizecode, "the captures pass the end of the code");
            // The instructions after a closure describe its captures, one per upvalue. pc is not
            // advanced past them, so the main loop also applies the ordinary operand checks to
            // them.
            for (int j = 1; j <= nup; j++) {
                int op1 = VmGetOp(p->code[pc + j]);
                CHECK(op1 == OpGetUpval || op1 == OpMove, "a capture is neither a move nor an upvalue read");
            }
            break;
        }
        case OpSelf:
            CHECK(a + 1 < p->maxstacksize, "register A + 1 is outside the frame");
            // Two registers are written, A and A + 1; the shared SETA test covers only A.
            if (a + 1 == reg) last = pc;
            break;
        default:
            break;
        }
    }
    return p->code[last];
}

// Passing sizecode as the limit makes the walk cover the whole function. Nested functions are not
// entered, so each needs its own call.
int VmCheckCode(const VmProto *p, VmVerifyFault *fault)
{
    return VmSymbolicExec(p, p->sizecode, VM_NO_REG, fault) != 0;
}
