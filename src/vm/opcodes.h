// Instruction word layout, the 45 opcodes and their operand kinds, shared by the
// interpreter, the verifier and the debug information.
#pragma once

#include <cstdint>

enum VmOpcode : int {
    OpMove,
    OpLoadConst,
    OpLoadBool,
    OpLoadNil,
    OpGetUpval,
    OpGetGlobal,
    OpGetTable,
    OpSetGlobal,
    OpSetUpval,
    OpSetTable,
    OpNewTable,
    OpAdd,
    OpSub,
    OpMul,
    OpDiv,
    OpDivInt,
    OpMod,
    OpShiftLeft,
    OpShiftRight,
    OpBitOr,
    OpBitAnd,
    OpBitXor,
    OpPow,
    OpUnm,
    OpNot,
    OpBitNot,
    OpConcat,
    OpJump,
    OpEq,
    OpLt,
    OpLe,
    OpTest,
    OpCall,
    OpTailCall,
    OpReturn,
    OpForLoop,
    OpTForLoop,
    OpTForPrep,
    OpSetList,
    OpSetListTop,
    OpClose,
    OpClosure,
    OpSelf,
    OpCallErr,
    OpTailCallErr,
};

constexpr int VM_NUM_OPCODES = 45;

// Fields: opcode bits 0-5, C bits 6-14, B bits 15-23, A bits 24-31; Bx = bits 6-23;
// the jump format's 24-bit offset is bits 6-29 with its kind in bits 30-31.
inline int VmGetOp(uint32_t i)
{
    return static_cast<int>(i & 0x3F);
}
inline int VmGetA(uint32_t i)
{
    return static_cast<int>(i >> 24);
}
inline int VmGetB(uint32_t i)
{
    return static_cast<int>((i >> 15) & 0x1FF);
}
inline int VmGetC(uint32_t i)
{
    return static_cast<int>((i >> 6) & 0x1FF);
}
inline int VmGetBx(uint32_t i)
{
    return static_cast<int>((i >> 6) & 0x3FFFF);
}
inline int VmGetSBx(uint32_t i)
{
    return VmGetBx(i) - 0x1FFFF;
}
inline int VmGetSJ(uint32_t i)
{
    return static_cast<int>((i >> 6) & 0xFFFFFF) - 0x7FFFFF;
}
inline int VmGetJumpKind(uint32_t i)
{
    return static_cast<int>(i >> 30);
}

constexpr int VM_JUMP_GOSUB = 2;
constexpr int VM_RK_CONSTANT = 250; // RK operands from here on name constants
constexpr int VM_MAXSTACK = 250;
constexpr int VM_NO_REG = 255;

inline uint32_t VmMakeABC(int op, int a, int b, int c)
{
    return static_cast<uint32_t>(op) | (static_cast<uint32_t>(c) << 6) | (static_cast<uint32_t>(b) << 15) |
           (static_cast<uint32_t>(a) << 24);
}
inline uint32_t VmMakeABx(int op, int a, int bx)
{
    return static_cast<uint32_t>(op) | (static_cast<uint32_t>(bx) << 6) | (static_cast<uint32_t>(a) << 24);
}
inline uint32_t VmMakeAsBx(int op, int a, int sbx)
{
    return VmMakeABx(op, a, sbx + 0x1FFFF);
}
inline uint32_t VmMakeJ(int kind, int sj)
{
    return static_cast<uint32_t>(OpJump) | (static_cast<uint32_t>(sj + 0x7FFFFF) << 6) |
           (static_cast<uint32_t>(kind) << 30);
}

// Operand kinds, one byte per opcode: bits 0-1 the format (0 ABC, 1 ABx, 2 AsBx, 3 J),
// bit 2 B is a register, bit 3 B is RK, bit 4 C is RK, bit 5 sets A, bit 6 Bx is a
// constant, bit 7 the next instruction must be a jump.
enum : uint8_t {
    VM_FMT_ABC = 0,
    VM_FMT_ABX = 1,
    VM_FMT_ASBX = 2,
    VM_FMT_J = 3,
    VM_KIND_BREG = 4,
    VM_KIND_BRK = 8,
    VM_KIND_CRK = 16,
    VM_KIND_SETA = 32,
    VM_KIND_BXK = 64,
    VM_KIND_TESTJUMP = 128,
};
extern const uint8_t VmOpKinds[VM_NUM_OPCODES];
extern const char *const VmOpNames[VM_NUM_OPCODES];
