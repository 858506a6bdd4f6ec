// Chunk bytes to assembly text. Whatever the checked syntax cannot express (bad
// operands, jumps outside the code, closures without their captures, opcodes 45 to
// 63) is printed as a raw `.word`, so that every readable chunk assembles back to
// the same bytes.
#include <algorithm>
#include <cstdio>
#include <set>

#include "vxasm/chunk.h"
#include "vxasm/opcodes.h"
#include "vxasm/text.h"
#include "vxasm/vxasm.h"

namespace vxasm
{

namespace
{

const char *const kHeaderByteNames[8] = {"int",   "size",  "instruction", "opbits",
                                         "abits", "bbits", "cbits",       "number"};

std::string Name(const OptString &name)
{
    return name ? QuoteString(*name) : "none";
}

std::string ConstantText(const Constant &k)
{
    switch (k.type) {
    case Constant::Type::Nil:
        return "nil";
    case Constant::Type::Number:
        return FormatNumber(k.number);
    case Constant::Type::String:
        return QuoteString(k.text);
    case Constant::Type::NoString:
        return "none";
    }
    return "";
}

uint32_t FieldValue(uint32_t word, Field field)
{
    switch (field) {
    case Field::A:
        return GetA(word);
    case Field::B:
        return GetB(word);
    case Field::C:
        return GetC(word);
    case Field::Bx:
    case Field::SBx:
        return GetBx(word);
    case Field::SJ:
        return (word >> 6) & kMaxSJRaw;
    case Field::JumpKind:
        return GetJumpKind(word);
    }
    return 0;
}

uint32_t PutField(Field field, uint32_t value)
{
    switch (field) {
    case Field::A:
        return value << 24;
    case Field::B:
        return value << 15;
    case Field::C:
        return value << 6;
    case Field::Bx:
    case Field::SBx:
        return value << 6;
    case Field::SJ:
        return value << 6;
    case Field::JumpKind:
        return value << 30;
    }
    return 0;
}

class Disassembler
{
  public:
    std::string Run(const uint8_t *data, size_t size)
    {
        Chunk chunk = ReadChunk(data, size);
        PrintHeader(chunk.header);
        PrintFunction(chunk.main, "main", "", true);
        return out_;
    }

  private:
    void Line(const std::string &indent, const std::string &text) { out_ += indent + text + "\n"; }

    void PrintHeader(const Header &h)
    {
        if (h.byte_order == 1) {
            Line("", ".byteorder little");
        } else if (h.byte_order != 0) {
            Line("", ".byteorder " + std::to_string(h.byte_order));
        }
        if (h.size_width == 8) Line("", ".sizesize 8");
        for (int i = 0; i < 8; ++i) {
            uint8_t expected = i == kSizeSize ? static_cast<uint8_t>(h.size_width) : kSizeBytes[i];
            if (h.size_bytes[i] != expected) {
                Line("", std::string(".headerbyte ") + kHeaderByteNames[i] + " " +
                             std::to_string(h.size_bytes[i]));
            }
        }
        if (h.test_number_bits != DoubleBits(kTestNumber))
            Line("", ".testnumber " + FormatNumber(BitsDouble(h.test_number_bits)));
        if (std::equal(std::begin(h.signature), std::end(h.signature), std::begin(kSignature)) == false) {
            Line("",
                 ".signature " + QuoteString(std::string(reinterpret_cast<const char *>(h.signature), 4)));
        }
    }

    // How one instruction is shown.
    struct Shown {
        bool raw = true;
        std::string text;
        std::string note;
    };

    static std::string ChildName(const std::string &parent, size_t index)
    {
        return parent == "main" ? "f" + std::to_string(index) : parent + "_" + std::to_string(index);
    }

    // Index of the first constant equal to k, so that an inline literal maps back to it.
    static bool FirstOfItsValue(const Function &f, uint32_t index)
    {
        for (uint32_t i = 0; i < index; ++i) {
            if (f.constants[i].SameAs(f.constants[index])) return false;
        }
        return f.constants[index].type != Constant::Type::NoString;
    }

    static std::string ConstantRef(const Function &f, uint32_t index, std::string &note)
    {
        if (FirstOfItsValue(f, index)) return ConstantText(f.constants[index]);
        note += " k" + std::to_string(index) + " = " + ConstantText(f.constants[index]);
        return "k" + std::to_string(index);
    }

    Shown Decode(const Function &f, const std::string &name, size_t pc, std::vector<bool> &capture,
                 std::set<size_t> &labels)
    {
        Shown shown;
        uint32_t word = f.code[pc];
        uint32_t op = GetOp(word);
        if (op >= kOpCount) {
            shown.note = "opcode " + std::to_string(op);
            return shown;
        }
        const OpInfo &info = kOps[op];
        uint32_t rebuilt = op;
        std::string text(info.name);
        std::vector<std::string> operands;
        size_t target = 0;
        bool has_target = false;
        for (int k = 0; k < info.count; ++k) {
            const OperandSpec &spec = info.operands[k];
            uint32_t value = FieldValue(word, spec.field);
            rebuilt |= PutField(spec.field, value);
            std::string shown_value;
            switch (spec.kind) {
            case OperandKind::Register:
                shown_value = "r" + std::to_string(value);
                break;
            case OperandKind::RK:
                if (value < kRKConstant) {
                    shown_value = "r" + std::to_string(value);
                } else if (value - kRKConstant < f.constants.size()) {
                    shown_value = ConstantRef(f, value - kRKConstant, shown.note);
                } else {
                    shown.note = "constant k" + std::to_string(value - kRKConstant) + " does not exist";
                    return shown;
                }
                break;
            case OperandKind::Constant:
                if (value >= f.constants.size()) {
                    shown.note = "constant k" + std::to_string(value) + " does not exist";
                    return shown;
                }
                shown_value = ConstantRef(f, value, shown.note);
                break;
            case OperandKind::Upvalue:
                shown_value = "u" + std::to_string(value);
                break;
            case OperandKind::Integer:
                shown_value = std::to_string(value);
                break;
            case OperandKind::Label: {
                int64_t offset = spec.field == Field::SJ ? static_cast<int64_t>(value) - kBiasSJ
                                                         : static_cast<int64_t>(value) - kBiasSBx;
                int64_t t = static_cast<int64_t>(pc) + 1 + offset;
                if (t < 0 || t >= static_cast<int64_t>(f.code.size())) {
                    shown.note = "jump target " + std::to_string(t) + " outside the code";
                    return shown;
                }
                target = static_cast<size_t>(t);
                has_target = true;
                shown_value = "L" + std::to_string(t);
                break;
            }
            case OperandKind::Function: {
                if (value >= f.nested.size()) {
                    shown.note = "nested function " + std::to_string(value) + " does not exist";
                    return shown;
                }
                const Function &child = f.nested[value];
                if (pc + child.nups >= f.code.size()) {
                    shown.note = "closure without its capture lines";
                    return shown;
                }
                for (size_t c = 1; c <= child.nups; ++c) {
                    uint32_t next = f.code[pc + c];
                    uint32_t next_op = GetOp(next);
                    if ((next_op != kOpMove && next_op != kOpGetUpval) ||
                        (next & ~(0x3Fu | 0x1FFu << 15)) != 0) {
                        shown.note = "closure without its capture lines";
                        return shown;
                    }
                }
                shown_value = ChildName(name, value);
                break;
            }
            }
            operands.push_back(shown_value);
        }
        if (rebuilt != word) {
            shown.note = "unused fields are not zero";
            return shown;
        }
        // Optional trailing operands are left out when zero; jump kind 2 reads as gosub.
        while (operands.size() > info.required && operands.back() == "0")
            operands.pop_back();
        if (op == kOpJump && GetJumpKind(word) == 2) {
            text = "gosub";
            operands.pop_back();
        }
        if (op == kOpClosure) {
            const Function &child = f.nested[GetBx(word)];
            for (size_t c = 1; c <= child.nups; ++c)
                capture[pc + c] = true;
        }
        if (has_target) labels.insert(target);
        for (const std::string &o : operands)
            text += " " + o;
        shown.raw = false;
        shown.text = text;
        return shown;
    }

    static std::string Hex32(uint32_t word)
    {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "0x%08X", word);
        return buffer;
    }

    void PrintFunction(const Function &f, const std::string &name, const std::string &indent, bool is_main)
    {
        std::string body = indent;
        if (!is_main) {
            Line(indent, ".function " + name);
            body = indent + "    ";
        }
        if (is_main || f.source) Line(body, ".source " + Name(f.source));
        if (f.line_defined != 0) Line(body, ".linedefined " + std::to_string(f.line_defined));
        if (f.num_params != 0) Line(body, ".params " + std::to_string(f.num_params));
        if (f.is_vararg == 1) Line(body, ".vararg");
        if (f.is_vararg > 1) Line(body, ".vararg " + std::to_string(f.is_vararg));
        Line(body, ".maxstack " + std::to_string(f.max_stack));
        if (f.upvalue_names.size() != f.nups) Line(body, ".nups " + std::to_string(f.nups));
        for (const OptString &up : f.upvalue_names)
            Line(body, ".upval " + Name(up));
        for (size_t i = 0; i < f.constants.size(); ++i) {
            Line(body, Pad(".const " + ConstantText(f.constants[i])) + "; k" + std::to_string(i));
        }
        for (const LocalVar &local : f.locals) {
            Line(body, ".local " + Name(local.name) + " " + std::to_string(local.start_pc) + " " +
                           std::to_string(local.end_pc));
        }
        bool per_line = !f.line_info.empty() && f.line_info.size() == f.code.size();
        if (!f.line_info.empty() && !per_line) {
            std::string text = ".lineinfo";
            for (int32_t line : f.line_info)
                text += " " + std::to_string(line);
            Line(body, text);
        }

        std::vector<bool> capture(f.code.size(), false);
        std::set<size_t> labels;
        std::vector<Shown> shown(f.code.size());
        for (size_t pc = 0; pc < f.code.size(); ++pc) {
            if (capture[pc]) continue;
            shown[pc] = Decode(f, name, pc, capture, labels);
        }
        std::string code_indent = body + "    ";
        for (size_t pc = 0; pc < f.code.size(); ++pc) {
            if (per_line && (pc == 0 || f.line_info[pc] != f.line_info[pc - 1])) {
                Line(body, ".line " + std::to_string(f.line_info[pc]));
            }
            if (labels.count(pc)) Line(body, "L" + std::to_string(pc) + ":");
            std::string pc_note = "; [" + std::to_string(pc) + "]";
            uint32_t word = f.code[pc];
            if (capture[pc]) {
                std::string reg = GetOp(word) == kOpMove ? "r" : "u";
                Line(code_indent, Pad("capture " + reg + std::to_string(GetB(word))) + pc_note);
            } else if (shown[pc].raw) {
                Line(code_indent, Pad(".word " + Hex32(word)) + pc_note + " " + shown[pc].note);
            } else {
                Line(code_indent, Pad(shown[pc].text) + pc_note + shown[pc].note);
            }
        }
        for (size_t i = 0; i < f.nested.size(); ++i)
            PrintFunction(f.nested[i], ChildName(name, i), body, false);
        if (!is_main) Line(indent, ".end");
    }

    static std::string Pad(std::string text)
    {
        if (text.size() < 28)
            text.resize(28, ' ');
        else
            text += ' ';
        return text;
    }

    std::string out_;
};

} // namespace

DisError::DisError(size_t offset, const std::string &message)
    : std::runtime_error("offset " + std::to_string(offset) + ": " + message), offset_(offset)
{
}

std::string Disassemble(const uint8_t *data, size_t size)
{
    Disassembler d;
    return d.Run(data, size);
}

} // namespace vxasm
