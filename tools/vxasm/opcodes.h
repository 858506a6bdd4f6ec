// The assembler's own table of the 45 opcodes: names, instruction formats and the
// operands each one is written with, plus the instruction field helpers.
#pragma once

#include <cstdint>
#include <string_view>

namespace vxasm
{

enum class Format { ABC, ABx, AsBx, J };

// Where an operand goes in the instruction word.
enum class Field { A, B, C, Bx, SBx, SJ, JumpKind };

// How an operand is written.
enum class OperandKind {
    Register, // rN
    RK,       // rN below 250, kN, or an inline constant
    Constant, // kN or an inline constant (Bx)
    Upvalue,  // uN
    Integer,  // plain number
    Label,    // jump target
    Function, // nested function
};

struct OperandSpec {
    Field field;
    OperandKind kind;
};

struct OpInfo {
    std::string_view name;
    Format format;
    uint8_t count;    // operands written
    uint8_t required; // the rest are optional and default to 0
    OperandSpec operands[3];
};

constexpr int kOpCount = 45;
constexpr int kOpMove = 0, kOpGetUpval = 4, kOpJump = 27, kOpClosure = 41;

extern const OpInfo kOps[kOpCount];

// Opcode number by name (case-insensitive, optional "Op" prefix), or -1.
int FindOpcode(std::string_view name);

// Instruction fields.
constexpr uint32_t kMaxA = 0xFF, kMaxBC = 0x1FF, kMaxBx = 0x3FFFF;
constexpr int32_t kBiasSBx = 0x1FFFF;
constexpr int32_t kBiasSJ = 0x7FFFFF;
constexpr uint32_t kMaxSJRaw = 0xFFFFFF;
constexpr uint32_t kRKConstant = 250; // RK values from here on name constants

inline uint32_t GetOp(uint32_t i)
{
    return i & 0x3F;
}
inline uint32_t GetA(uint32_t i)
{
    return i >> 24;
}
inline uint32_t GetB(uint32_t i)
{
    return (i >> 15) & 0x1FF;
}
inline uint32_t GetC(uint32_t i)
{
    return (i >> 6) & 0x1FF;
}
inline uint32_t GetBx(uint32_t i)
{
    return (i >> 6) & 0x3FFFF;
}
inline int32_t GetSBx(uint32_t i)
{
    return static_cast<int32_t>(GetBx(i)) - kBiasSBx;
}
inline int32_t GetSJ(uint32_t i)
{
    return static_cast<int32_t>((i >> 6) & 0xFFFFFF) - kBiasSJ;
}
inline uint32_t GetJumpKind(uint32_t i)
{
    return i >> 30;
}

} // namespace vxasm
