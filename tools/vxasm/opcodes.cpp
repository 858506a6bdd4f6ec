// Opcode table of the assembler (the VM keeps its own).
#include "vxasm/opcodes.h"

#include <cctype>

namespace vxasm
{

namespace
{
// Each operand constant pairs an instruction field with the way the operand is written, and the
// constexpr builders below combine such pairs into rows for opcodes of the same shape. The rows
// fill kOps, where a row's position is its opcode number. FindOpcode scans that array by name and
// returns the position, so name, number and operand layout come from one place.
constexpr OperandSpec kRegA{Field::A, OperandKind::Register};
constexpr OperandSpec kRegB{Field::B, OperandKind::Register};
constexpr OperandSpec kRegC{Field::C, OperandKind::Register};
constexpr OperandSpec kRkB{Field::B, OperandKind::RK};
constexpr OperandSpec kRkC{Field::C, OperandKind::RK};
constexpr OperandSpec kIntA{Field::A, OperandKind::Integer};
constexpr OperandSpec kIntB{Field::B, OperandKind::Integer};
constexpr OperandSpec kIntC{Field::C, OperandKind::Integer};
constexpr OperandSpec kIntBx{Field::Bx, OperandKind::Integer};
constexpr OperandSpec kConstBx{Field::Bx, OperandKind::Constant};
constexpr OperandSpec kUpvalB{Field::B, OperandKind::Upvalue};
// Label operands sit in biased fields: GetSBx subtracts 0x1FFFF, so a raw 0x20001 reads as 2. SJ
// is wider and has its own bias.
constexpr OperandSpec kLabelSBx{Field::SBx, OperandKind::Label};
constexpr OperandSpec kLabelSJ{Field::SJ, OperandKind::Label};
constexpr OperandSpec kKind{Field::JumpKind, OperandKind::Integer};
constexpr OperandSpec kFuncBx{Field::Bx, OperandKind::Function};

constexpr OpInfo Arith(std::string_view name)
{
    return {name, Format::ABC, 3, 3, {kRegA, kRkB, kRkC}};
}
constexpr OpInfo Unary(std::string_view name)
{
    // The empty third slot value-initialises to field A, kind Register, which looks like a real
    // operand; only the count of 2 marks it as unused.
    return {name, Format::ABC, 2, 2, {kRegA, kRegB, {}}};
}
constexpr OpInfo Compare(std::string_view name)
{
    // A is a plain number here, not a register; the two operands compared are in B and C.
    return {name, Format::ABC, 3, 3, {kIntA, kRkB, kRkC}};
}
constexpr OpInfo Call(std::string_view name)
{
    return {name, Format::ABC, 3, 3, {kRegA, kIntB, kIntC}};
}
} // namespace

// Row order is the encoding: kOpJump = 27 and kOpClosure = 41 rely on it, and moving a row
// renumbers its neighbours. A missing row still compiles and leaves an empty name at the end.
const OpInfo kOps[kOpCount] = {
    {"move", Format::ABC, 2, 2, {kRegA, kRegB, {}}},
    {"loadconst", Format::ABx, 2, 2, {kRegA, kConstBx, {}}},
    {"loadbool", Format::ABC, 3, 2, {kRegA, kIntB, kIntC}},
    {"loadnil", Format::ABC, 2, 2, {kRegA, kRegB, {}}},
    {"getupval", Format::ABC, 2, 2, {kRegA, kUpvalB, {}}},
    {"getglobal", Format::ABx, 2, 2, {kRegA, kConstBx, {}}},
    {"gettable", Format::ABC, 3, 3, {kRegA, kRegB, kRkC}},
    {"setglobal", Format::ABx, 2, 2, {kRegA, kConstBx, {}}},
    {"setupval", Format::ABC, 2, 2, {kRegA, kUpvalB, {}}},
    {"settable", Format::ABC, 3, 3, {kRegA, kRkB, kRkC}},
    {"newtable", Format::ABC, 3, 3, {kRegA, kIntB, kIntC}},
    Arith("add"),
    Arith("sub"),
    Arith("mul"),
    Arith("div"),
    Arith("divint"),
    Arith("mod"),
    Arith("shiftleft"),
    Arith("shiftright"),
    Arith("bitor"),
    Arith("bitand"),
    Arith("bitxor"),
    Arith("pow"),
    Unary("unm"),
    Unary("not"),
    Unary("bitnot"),
    {"concat", Format::ABC, 3, 3, {kRegA, kRegB, kRegC}},
    {"jump", Format::J, 2, 1, {kLabelSJ, kKind, {}}},
    Compare("eq"),
    Compare("lt"),
    Compare("le"),
    {"test", Format::ABC, 3, 3, {kRegA, kRegB, kIntC}},
    Call("call"),
    Call("tailcall"),
    {"return", Format::ABC, 3, 2, {kRegA, kIntB, kIntC}},
    {"forloop", Format::AsBx, 2, 2, {kRegA, kLabelSBx, {}}},
    {"tforloop", Format::ABC, 2, 2, {kRegA, kIntC, {}}},
    {"tforprep", Format::AsBx, 2, 2, {kRegA, kLabelSBx, {}}},
    {"setlist", Format::ABx, 2, 2, {kRegA, kIntBx, {}}},
    {"setlisttop", Format::ABx, 2, 2, {kRegA, kIntBx, {}}},
    {"close", Format::ABC, 1, 1, {kRegA, {}, {}}},
    {"closure", Format::ABx, 2, 2, {kRegA, kFuncBx, {}}},
    {"self", Format::ABC, 3, 3, {kRegA, kRegB, kRkC}},
    Call("callerr"),
    Call("tailcallerr"),
};

int FindOpcode(std::string_view name)
{
    // "OpJump" is looked up as "Jump" and gives 27. No name in the table starts with "op", so
    // stripping hides none.
    if (name.size() > 2 && std::tolower(static_cast<unsigned char>(name[0])) == 'o' &&
        std::tolower(static_cast<unsigned char>(name[1])) == 'p') {
        name.remove_prefix(2);
    }
    for (int op = 0; op < kOpCount; ++op) {
        std::string_view candidate = kOps[op].name;
        if (candidate.size() != name.size()) continue;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i) {
            // Only the input is lowered, so table names must stay in lower case. The equal lengths
            // checked above keep candidate[i] in range.
            same = std::tolower(static_cast<unsigned char>(name[i])) == candidate[i];
        }
        if (same) return op;
    }
    return -1;
}

} // namespace vxasm
