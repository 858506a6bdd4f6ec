// Assembly text to chunk bytes: parses the text into function blocks, resolves
// labels, constants and nested functions, encodes the instructions, then lets the
// VM's loader check the result.
#include <algorithm>
#include <map>
#include <memory>

#include "vxasm/call_check.h"
#include "vxasm/chunk.h"
#include "vxasm/opcodes.h"
#include "vxasm/text.h"
#include "vxasm/vxasm.h"

namespace vxasm
{

namespace
{

// Quoting is kept apart from the text because it changes the meaning: "nil" in quotes is a string
// constant, bare nil is the nil constant, and a quoted "r3" is never taken for a register.
struct Token {
    std::string text;
    bool quoted = false;
};

// An instruction as written, encoded once the whole function is known.
struct Instr {
    // Op goes through Encode, Capture turns into a move or get-upvalue word, and Word is copied
    // out as given. Each kind yields exactly one word, so an index into FuncSrc::code is also the
    // pc; labels, warnings and verifier faults all rely on that.
    enum class Kind { Op, Capture, Word };
    Kind kind = Kind::Op;
    int line = 0; // source line of the text
    int opcode = 0;
    std::vector<Token> operands;
    // Used by Word entries; the other kinds carry 0 here.
    uint32_t word = 0;
    // The `.line` value in force when the instruction was parsed. It goes into the chunk, while
    // `line` above serves error messages.
    int32_t debug_line = 0;
};

// The two pcs stay as tokens until Resolve, since either may name a label defined further down in
// the function.
struct PendingLocal {
    OptString name;
    Token start, end;
    int line = 0;
};

// The root holds the code outside any `.function` block. Parsing fills this record with unresolved
// tokens; Resolve then completes `out`, which is finally moved into the parent's nested list or
// into the chunk.
struct FuncSrc {
    std::string name;
    int line = 0; // of the `.function` line
    // Directives write here while parsing; code words, locals, nested functions and any derived
    // counts are added by Resolve.
    Function out;
    // These tell a directive that was given from a default value, so an explicit `.nups 0` is kept
    // instead of being counted from the names. The last two also keep `.line` and `.lineinfo` from
    // being mixed.
    bool has_source = false, has_maxstack = false, has_nups = false, has_line = false, has_lineinfo = false;
    // Belongs to this function alone: a nested block starts again at 0, and the parent's value is
    // still in force after `.end`.
    int32_t current_line = 0;
    std::vector<Instr> code;
    // Label to pc. A label after the last instruction maps to code.size(), which is accepted as a
    // local's end pc but refused as a jump target.
    std::map<std::string, int> labels;
    std::vector<PendingLocal> locals;
    // Held by pointer so that a child's address survives growth of this vector; the assembler's
    // stack keeps raw pointers to the open functions.
    std::vector<std::unique_ptr<FuncSrc>> children;
    // Function name to its position in `children`, which is also the index a closure instruction
    // encodes.
    std::map<std::string, int> child_index;
};

// Works in two passes. Run feeds each line to ParseLine, which collects instructions, labels and
// directives in the innermost open function, and then Resolve walks the function tree from the
// leaves up and encodes it. Splitting the work this way lets an instruction refer to labels and
// nested functions that appear later in the text. Errors leave through Fail as AsmError, using
// `line_` as the current position in both passes. The state is never reset, so one object serves
// one Run.
class Assembler
{
  public:
    // Both arguments are kept by reference or pointer and must outlive the object. A null
    // `warnings` skips the search for reads after calls.
    Assembler(const AsmOptions &options, std::vector<AsmWarning> *warnings)
        : options_(options), warnings_(warnings)
    {
    }

    Chunk Run(std::string_view source)
    {
        root_.name = "main";
        stack_.push_back(&root_);
        int line = 0;
        size_t pos = 0;
        // The comparison includes equality so that text after the last newline, even if empty, is
        // handled as a line. For "a\n" the second pass starts at pos 2, sees an empty line, and
        // sets pos to 3, which ends the loop.
        while (pos <= source.size()) {
            size_t nl = source.find('\n', pos);
            if (nl == std::string_view::npos) nl = source.size();
            ++line;
            line_ = line;
            ParseLine(source.substr(pos, nl - pos));
            pos = nl + 1;
        }
        // The innermost open function is the one reported, at the line of its `.function`.
        if (stack_.size() > 1) {
            FuncSrc *open = stack_.back();
            Fail(open->line, "'.function " + open->name + "' has no '.end'");
        }
        Chunk chunk;
        chunk.header = header_;
        // `.sizesize` sets both the width kept in the header record and the size byte that
        // declares it.
        if (size_width_) {
            chunk.header.size_width = *size_width_;
            chunk.header.size_bytes[kSizeSize] = static_cast<uint8_t>(*size_width_);
        }
        // Applied after `.sizesize`, so `.headerbyte size` wins whatever the order in the text. It
        // alters the declared byte alone and leaves size_width as it was.
        for (int i = 0; i < 8; ++i) {
            if (size_byte_override_[i]) chunk.header.size_bytes[i] = *size_byte_override_[i];
        }
        Resolve(root_, true);
        // This empties root_.out, but the source side of the tree stays in place; that is why
        // VerifierRefusal takes both the root and the chunk.
        chunk.main = std::move(root_.out);
        return chunk;
    }

    // The functions as written, the main one at the root; valid after Run.
    const FuncSrc &Root() const { return root_; }

  private:
    // Being [[noreturn]], it can end a branch of a function that returns a value, as in LocalPc,
    // without a dummy return.
    [[noreturn]] void Fail(int line, const std::string &message) const
    {
        throw AsmError(options_.file_name, line, message);
    }
    [[noreturn]] void Fail(const std::string &message) const { Fail(line_, message); }

    // ---- lexing ----

    std::vector<Token> Lex(std::string_view text)
    {
        std::vector<Token> tokens;
        size_t i = 0;
        while (i < text.size()) {
            char c = text[i];
            // A comma is plain white space here: `r1, r2`, `r1 r2` and `r1,,r2` give the same
            // tokens, and an empty operand cannot be written.
            if (c == ' ' || c == '\t' || c == '\r' || c == ',') {
                ++i;
            } else if (c == ';') {
                // Reached only outside strings, because LexString consumes a quoted semicolon
                // itself.
                break;
            } else if (c == '"') {
                tokens.push_back({LexString(text, i), true});
            } else {
                size_t start = i;
                // A quote also ends a bare word, so `ab"cd"` becomes the bare token ab followed by
                // the quoted token cd.
                while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\r' &&
                       text[i] != ',' && text[i] != ';' && text[i] != '"') {
                    ++i;
                }
                tokens.push_back({std::string(text.substr(start, i - start)), false});
            }
        }
        return tokens;
    }

    // Enters with `i` on the opening quote and leaves it just past the closing one, where Lex
    // carries on. A string cannot run over a line end, as the text passed in is a single line.
    std::string LexString(std::string_view text, size_t &i)
    {
        std::string out;
        ++i; // opening quote
        while (true) {
            if (i >= text.size()) Fail("unterminated string");
            char c = text[i++];
            if (c == '"') return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            // A backslash as the last character of the line has nothing to escape and counts as an
            // unterminated string.
            if (i >= text.size()) Fail("unterminated string");
            char e = text[i++];
            switch (e) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case 'a':
                out += '\a';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'v':
                out += '\v';
                break;
            case 'e':
                out += '\x1b';
                break;
            // Takes a single digit, not an octal number: "\012" is a zero byte followed by the
            // characters 1 and 2. The zero byte stays inside the std::string and does not end it.
            case '0':
                out += '\0';
                break;
            case '\\':
                out += '\\';
                break;
            case '"':
                out += '"';
                break;
            case 'x': {
                auto hex = [&](char h) -> int {
                    if (h >= '0' && h <= '9') return h - '0';
                    if (h >= 'a' && h <= 'f') return h - 'a' + 10;
                    if (h >= 'A' && h <= 'F') return h - 'A' + 10;
                    return -1;
                };
                // The length test comes first so that the two digits are read only when both
                // exist.
                if (i + 2 > text.size() || hex(text[i]) < 0 || hex(text[i + 1]) < 0) {
                    Fail("'\\x' needs two hexadecimal digits");
                }
                // For "\x41" this gives 4 * 16 + 1 = 65, the letter A.
                out += static_cast<char>(hex(text[i]) * 16 + hex(text[i + 1]));
                i += 2;
                break;
            }
            default:
                Fail(std::string("unknown escape '\\") + e + "' in string");
            }
        }
    }

    // ---- statements ----

    FuncSrc &Current() { return *stack_.back(); }

    // Handles one line: an optional label, then at most one directive or instruction. Lines that
    // are blank or hold just a comment yield no tokens and do nothing.
    void ParseLine(std::string_view text)
    {
        std::vector<Token> tokens = Lex(text);
        if (tokens.empty()) return;
        const Token &first = tokens[0];
        // The colon must close the first token: `loop: move` has a label, while `loop:move` is
        // looked up as an opcode. A lone ":" is not a label either, because of the size test.
        if (!first.quoted && first.text.size() > 1 && first.text.back() == ':') {
            std::string label = first.text.substr(0, first.text.size() - 1);
            if (!IsIdentifier(label)) Fail("bad label name '" + label + "'");
            FuncSrc &f = Current();
            if (f.labels.count(label)) Fail("label '" + label + "' defined twice");
            // The label takes the pc of the next instruction to be added. Labels on successive
            // lines may therefore share a pc.
            f.labels[label] = static_cast<int>(f.code.size());
            // One label is taken off per line; the rest is handled as if the label had not been
            // there.
            tokens.erase(tokens.begin());
            if (tokens.empty()) return;
        }
        if (tokens[0].quoted) Fail("expected an instruction or a directive, got a string");
        // Opcodes and directives are matched without regard to ASCII case, while label and
        // function names keep theirs.
        std::string head = Lower(tokens[0].text);
        std::vector<Token> args(tokens.begin() + 1, tokens.end());
        if (head[0] == '.') {
            Directive(head, args);
        } else if (head == "capture") {
            if (args.size() != 1) Fail("'capture' takes one operand (rN or uN)");
            AddInstr(Instr::Kind::Capture, 0, std::move(args), 0);
        } else if (head == "gosub") {
            if (args.size() != 1) Fail("'gosub' takes one operand (a label)");
            // `gosub L` is shorthand for the jump opcode with the kind operand 2. The operand is
            // appended after the count check, which is why that check asks for just the label.
            args.push_back({"2", false});
            AddInstr(Instr::Kind::Op, kOpJump, std::move(args), 0);
        } else {
            int op = FindOpcode(head);
            if (op < 0) Fail("unknown opcode '" + tokens[0].text + "'");
            const OpInfo &info = kOps[op];
            // Trailing operands between `required` and `count` may be left out; Encode then leaves
            // their fields at zero.
            if (args.size() < info.required || args.size() > info.count) {
                std::string expect = info.required == info.count ? std::to_string(info.count)
                                                                 : std::to_string(info.required) + " or " +
                                                                       std::to_string(info.count);
                Fail("'" + std::string(info.name) + "' takes " + expect + " operand" +
                     (info.count == 1 ? "" : "s") + ", got " + std::to_string(args.size()));
            }
            AddInstr(Instr::Kind::Op, op, std::move(args), 0);
        }
    }

    // Stamps the instruction with both the text line, for messages, and the function's current
    // `.line` value, so a later `.line` does not affect instructions already added.
    void AddInstr(Instr::Kind kind, int opcode, std::vector<Token> operands, uint32_t word)
    {
        FuncSrc &f = Current();
        Instr instr;
        instr.kind = kind;
        instr.line = line_;
        instr.opcode = opcode;
        instr.operands = std::move(operands);
        instr.word = word;
        instr.debug_line = f.current_line;
        f.code.push_back(std::move(instr));
    }

    // Changes A to Z only and does not depend on the locale.
    static std::string Lower(std::string s)
    {
        for (char &c : s) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return s;
    }

    void ExpectArgs(const std::string &directive, const std::vector<Token> &args, size_t n, const char *what)
    {
        if (args.size() != n) Fail("'" + directive + "' takes " + what);
    }

    // Both bounds are inclusive. Callers that narrow the result to a byte or a 32-bit value rely
    // on this check to make their cast lossless.
    int64_t IntArg(const Token &token, int64_t low, int64_t high, const std::string &what)
    {
        std::optional<int64_t> value;
        if (!token.quoted) value = ParseInteger(token.text);
        if (!value) Fail("expected an integer for " + what + ", got '" + token.text + "'");
        if (*value < low || *value > high) {
            Fail(what + " " + std::to_string(*value) + " out of range (" + std::to_string(low) + " to " +
                 std::to_string(high) + ")");
        }
        return *value;
    }

    // Bare `none` gives an absent name; a quoted "none" is a name with that text. Quoting also
    // admits names that are not identifiers.
    OptString NameArg(const Token &token)
    {
        if (token.quoted) return token.text;
        if (token.text == "none") return std::nullopt;
        if (!IsIdentifier(token.text))
            Fail("expected a name (identifier, \"string\" or none), got '" + token.text + "'");
        return token.text;
    }

    // `.const` passes allow_none and can so place an absent string in the table. Inline operands
    // pass false, and `none` is then refused.
    Constant ValueArg(const Token &token, bool allow_none)
    {
        Constant k;
        if (token.quoted) {
            k.type = Constant::Type::String;
            k.text = token.text;
        } else if (token.text == "nil") {
            k.type = Constant::Type::Nil;
        } else if (token.text == "none" && allow_none) {
            k.type = Constant::Type::NoString;
        } else if (auto number = ParseNumber(token.text)) {
            k.type = Constant::Type::Number;
            k.number = *number;
        } else {
            Fail("expected a constant (number, \"string\" or nil), got '" + token.text + "'");
        }
        return k;
    }

    // The stack holds just the root while no `.function` block is open, so a size above 1 means
    // the line is inside one.
    void HeaderOnly(const std::string &directive)
    {
        if (stack_.size() > 1)
            Fail("'" + directive + "' is a header directive: only outside '.function' blocks");
    }

    void Directive(const std::string &d, const std::vector<Token> &args)
    {
        // Bound before the stack changes, so for `.function` this is still the enclosing function,
        // which receives the new child.
        FuncSrc &f = Current();
        if (d == ".function") {
            ExpectArgs(d, args, 1, "a function name");
            if (args[0].quoted || !IsIdentifier(args[0].text))
                Fail("bad function name '" + args[0].text + "'");
            // Names need to be unique among the children of one parent only; functions in
            // different parents may share a name.
            if (f.child_index.count(args[0].text)) Fail("function '" + args[0].text + "' defined twice");
            auto child = std::make_unique<FuncSrc>();
            child->name = args[0].text;
            child->line = line_;
            f.child_index[child->name] = static_cast<int>(f.children.size());
            // The raw pointer stays valid after the move below, since moving a unique_ptr hands
            // over ownership without moving the object.
            stack_.push_back(child.get());
            f.children.push_back(std::move(child));
        } else if (d == ".end") {
            ExpectArgs(d, args, 0, "no operands");
            // The root is never popped, so Current always has a function to return.
            if (stack_.size() == 1) Fail("'.end' without '.function'");
            stack_.pop_back();
        } else if (d == ".source") {
            ExpectArgs(d, args, 1, "a string or none");
            if (!args[0].quoted && args[0].text != "none") Fail("'.source' takes a string or none");
            f.out.source = args[0].quoted ? OptString(args[0].text) : std::nullopt;
            f.has_source = true;
        } else if (d == ".linedefined") {
            ExpectArgs(d, args, 1, "a line number");
            f.out.line_defined = static_cast<int32_t>(IntArg(args[0], INT32_MIN, INT32_MAX, "line defined"));
        } else if (d == ".params") {
            ExpectArgs(d, args, 1, "a parameter count");
            f.out.num_params = static_cast<uint8_t>(IntArg(args[0], 0, 255, "parameter count"));
        } else if (d == ".vararg") {
            if (args.size() > 1) Fail("'.vararg' takes at most one operand");
            // Without an operand the flag is 1; with one, any byte can be written as it is.
            f.out.is_vararg = args.empty() ? 1 : static_cast<uint8_t>(IntArg(args[0], 0, 255, "vararg flag"));
        } else if (d == ".maxstack") {
            ExpectArgs(d, args, 1, "a stack size");
            f.out.max_stack = static_cast<uint8_t>(IntArg(args[0], 0, 255, "max stack size"));
            f.has_maxstack = true;
        } else if (d == ".nups") {
            ExpectArgs(d, args, 1, "an upvalue count");
            f.out.nups = static_cast<uint8_t>(IntArg(args[0], 0, 255, "upvalue count"));
            f.has_nups = true;
        } else if (d == ".upval") {
            ExpectArgs(d, args, 1, "a name");
            // The order of these lines is the order of the names, and their number becomes the
            // upvalue count unless `.nups` is given.
            f.out.upvalue_names.push_back(NameArg(args[0]));
        } else if (d == ".local") {
            ExpectArgs(d, args, 3, "a name, a start pc and an end pc");
            f.locals.push_back({NameArg(args[0]), args[1], args[2], line_});
        } else if (d == ".const") {
            ExpectArgs(d, args, 1, "a value");
            // Appended without looking for an equal entry, so the n-th `.const` is always k(n-1),
            // even when values repeat.
            f.out.constants.push_back(ValueArg(args[0], true));
        } else if (d == ".line") {
            ExpectArgs(d, args, 1, "a line number");
            if (f.has_lineinfo) Fail("'.line' and '.lineinfo' cannot be mixed in one function");
            f.current_line = static_cast<int32_t>(IntArg(args[0], INT32_MIN, INT32_MAX, "line"));
            f.has_line = true;
        } else if (d == ".lineinfo") {
            if (f.has_line) Fail("'.line' and '.lineinfo' cannot be mixed in one function");
            if (f.has_lineinfo) Fail("'.lineinfo' given twice");
            f.has_lineinfo = true;
            for (const Token &t : args) {
                // The list is taken as written: its length is not compared with the number of
                // instructions.
                f.out.line_info.push_back(static_cast<int32_t>(IntArg(t, INT32_MIN, INT32_MAX, "line")));
            }
        } else if (d == ".word") {
            ExpectArgs(d, args, 1, "one instruction word");
            // The word bypasses operand checks and encoding, so any 32-bit pattern can be placed
            // in the code.
            AddInstr(Instr::Kind::Word, 0, {},
                     static_cast<uint32_t>(IntArg(args[0], 0, 0xFFFFFFFFll, "instruction word")));
        } else if (d == ".byteorder") {
            HeaderOnly(d);
            ExpectArgs(d, args, 1, "big, little or a byte");
            std::string v = Lower(args[0].text);
            // A quoted "big" does not match and goes on to IntArg, which refuses strings.
            if (!args[0].quoted && v == "big") {
                header_.byte_order = 0;
            } else if (!args[0].quoted && v == "little") {
                header_.byte_order = 1;
            } else {
                header_.byte_order = static_cast<uint8_t>(IntArg(args[0], 0, 255, "byte order"));
            }
        } else if (d == ".sizesize") {
            HeaderOnly(d);
            ExpectArgs(d, args, 1, "4 or 8");
            int64_t width = IntArg(args[0], 4, 8, "size field width");
            // IntArg has let 4 to 8 through; this removes 5, 6 and 7.
            if (width != 4 && width != 8) Fail("size field width must be 4 or 8");
            size_width_ = static_cast<unsigned>(width);
        } else if (d == ".headerbyte") {
            HeaderOnly(d);
            ExpectArgs(d, args, 2, "a field name and a byte");
            // A name's position here is the index into the header's size_bytes, so the order must
            // follow that array.
            static const char *const kNames[8] = {"int",   "size",  "instruction", "opbits",
                                                  "abits", "bbits", "cbits",       "number"};
            std::string name = Lower(args[0].text);
            auto it =
                std::find_if(std::begin(kNames), std::end(kNames), [&](const char *n) { return name == n; });
            if (args[0].quoted || it == std::end(kNames)) Fail("unknown header byte '" + args[0].text + "'");
            size_byte_override_[it - std::begin(kNames)] =
                static_cast<uint8_t>(IntArg(args[1], 0, 255, "header byte"));
        } else if (d == ".testnumber") {
            HeaderOnly(d);
            ExpectArgs(d, args, 1, "a number");
            std::optional<double> value;
            if (!args[0].quoted) value = ParseNumber(args[0].text);
            if (!value) Fail("expected a number, got '" + args[0].text + "'");
            header_.test_number_bits = DoubleBits(*value);
        } else if (d == ".signature") {
            HeaderOnly(d);
            ExpectArgs(d, args, 1, "a string of four bytes");
            // The copy below has no bound of its own, so the length is checked first. Escapes are
            // already decoded: "\x1bLua" counts as four bytes.
            if (!args[0].quoted || args[0].text.size() != 4)
                Fail("'.signature' takes a string of exactly four bytes");
            std::copy(args[0].text.begin(), args[0].text.end(), header_.signature);
        } else {
            Fail("unknown directive '" + d + "'");
        }
    }

    // ---- resolving ----

    struct Ctx {
        FuncSrc &f;
        int line;
    };

    // Finds a literal operand in the constant table, adding it when `intern` is set. An empty
    // result means the token is not a literal or, without `intern`, that the table does not hold
    // it.
    std::optional<int> ConstantLiteralIndex(FuncSrc &f, const Token &t, bool intern)
    {
        bool literal = t.quoted || t.text == "nil" || ParseNumber(t.text).has_value();
        if (!literal) return std::nullopt;
        Constant k = ValueArg(t, false);
        auto &ks = f.out.constants;
        // An equal entry is reused, be it from `.const` or from an earlier operand, and the first
        // match wins.
        for (size_t i = 0; i < ks.size(); ++i) {
            if (ks[i].SameAs(k)) return static_cast<int>(i);
        }
        if (!intern) return std::nullopt;
        ks.push_back(k);
        return static_cast<int>(ks.size() - 1);
    }

    // Reads operands such as r12, k3 or u0. `prefix` must be a lower-case letter; subtracting 32
    // gives its ASCII capital, so R12 works too. Signs, spaces and a bare letter give no value.
    static std::optional<int64_t> Prefixed(const Token &t, char prefix)
    {
        if (t.quoted || t.text.size() < 2 || (t.text[0] != prefix && t.text[0] != prefix - 32))
            return std::nullopt;
        for (size_t i = 1; i < t.text.size(); ++i) {
            if (t.text[i] < '0' || t.text[i] > '9') return std::nullopt;
        }
        // More than 11 digits could overflow std::stoll, which would throw something other than
        // AsmError. The huge value makes the caller's range check refuse the operand with its
        // usual message.
        if (t.text.size() > 12) return INT64_MAX;
        return std::stoll(t.text.substr(1));
    }

    // Accepts kN or a literal. Resolve has interned the literals by now, so this is a lookup that
    // leaves the table alone, and kN may also refer to an entry created by an inline literal.
    int64_t ConstantOperand(FuncSrc &f, const Token &t, int64_t max_index, const char *what)
    {
        int64_t index;
        if (auto k = Prefixed(t, 'k')) {
            index = *k;
            if (index >= static_cast<int64_t>(f.out.constants.size())) {
                Fail("constant " + t.text + " does not exist (the function has " +
                     std::to_string(f.out.constants.size()) + " constants)");
            }
        } else if (auto literal = ConstantLiteralIndex(f, t, false)) {
            index = *literal;
        } else {
            Fail(std::string("expected ") + what + ", got '" + t.text + "'");
        }
        // The limit depends on the field: an RK operand has far less room than a Bx field, so a
        // constant may exist and still be out of reach here.
        if (index > max_index) {
            Fail("constant index " + std::to_string(index) + " too large for " + what + " (k0-k" +
                 std::to_string(max_index) + ")");
        }
        return index;
    }

    // Largest unsigned value a field can hold. The biased jump fields fall to the default, as
    // Operand works out their signed range itself.
    static uint32_t FieldMax(Field field)
    {
        switch (field) {
        case Field::A:
            return kMaxA;
        case Field::B:
        case Field::C:
            return kMaxBC;
        case Field::Bx:
            return kMaxBx;
        case Field::JumpKind:
            return 3;
        default:
            return 0;
        }
    }

    // Turns one token into the number for its field, checked against the field's range. Jump
    // offsets come back signed, and Encode adds the bias.
    int64_t Operand(FuncSrc &f, int pc, const OperandSpec &spec, const Token &t)
    {
        switch (spec.kind) {
        case OperandKind::Register: {
            auto r = Prefixed(t, 'r');
            if (!r) Fail("expected a register (rN), got '" + t.text + "'");
            if (*r > FieldMax(spec.field)) {
                Fail("register " + t.text + " out of range (r0-r" + std::to_string(FieldMax(spec.field)) +
                     ")");
            }
            return *r;
        }
        case OperandKind::RK: {
            // Registers and constants share one number range: a register stands for itself, and
            // constant N is kRKConstant + N. With the limit of 250 given in the message, r7 is 7
            // and k3 is 253.
            if (auto r = Prefixed(t, 'r')) {
                if (*r >= kRKConstant)
                    Fail("register " + t.text + " out of range for an RK operand (r0-r249)");
                return *r;
            }
            return kRKConstant + ConstantOperand(f, t, kMaxBC - kRKConstant, "an RK operand");
        }
        case OperandKind::Constant:
            return ConstantOperand(f, t, kMaxBx, "a constant");
        case OperandKind::Upvalue: {
            auto u = Prefixed(t, 'u');
            if (!u) Fail("expected an upvalue (uN), got '" + t.text + "'");
            if (*u > kMaxBC) Fail("upvalue " + t.text + " out of range (u0-u511)");
            return *u;
        }
        case OperandKind::Integer:
            return IntArg(t, 0, FieldMax(spec.field), "operand");
        case OperandKind::Label: {
            if (t.quoted || !f.labels.count(t.text)) Fail("undefined label '" + t.text + "'");
            int target = f.labels[t.text];
            // A label at the very end of the function names a pc without an instruction.
            if (target >= static_cast<int>(f.code.size())) {
                Fail("jump target '" + t.text + "' is outside the code (pc " + std::to_string(target) +
                     ", the function has " + std::to_string(f.code.size()) + " instructions)");
            }
            // Offsets count from the instruction after the jump: at pc 4, a target of 5 gives 0, a
            // target of 4 gives -1 and a target of 10 gives 5.
            int64_t offset = target - (pc + 1);
            int64_t low = spec.field == Field::SJ ? -kBiasSJ : -kBiasSBx;
            int64_t high = spec.field == Field::SJ ? kMaxSJRaw - kBiasSJ : kMaxBx - kBiasSBx;
            if (offset < low || offset > high)
                Fail("jump to '" + t.text + "' too far (" + std::to_string(offset) + ")");
            return offset;
        }
        case OperandKind::Function: {
            // A name is tried before an index. Both refer to the direct children of `f`, so a
            // closure cannot name a function nested deeper or outside.
            if (!t.quoted && f.child_index.count(t.text)) return f.child_index[t.text];
            std::optional<int64_t> index;
            if (!t.quoted) index = ParseInteger(t.text);
            if (!index) Fail("unknown function '" + t.text + "'");
            if (*index < 0 || *index >= static_cast<int64_t>(f.children.size())) {
                Fail("function index " + t.text + " out of range (the function has " +
                     std::to_string(f.children.size()) + " nested functions)");
            }
            return *index;
        }
        }
        return 0;
    }

    // Needs the constants interned and the labels complete, which Resolve sees to. `pc` matters
    // for label operands only.
    uint32_t Encode(FuncSrc &f, int pc, const Instr &in)
    {
        const OpInfo &info = kOps[in.opcode];
        // Operands land by field, not by position, so the text order can differ from the bit
        // layout. Fields that no operand names stay 0.
        int64_t v[7] = {0, 0, 0, 0, 0, 0, 0}; // by Field
        for (size_t i = 0; i < in.operands.size(); ++i) {
            const OperandSpec &spec = info.operands[i];
            v[static_cast<int>(spec.field)] = Operand(f, pc, spec, in.operands[i]);
        }
        uint32_t op = static_cast<uint32_t>(in.opcode);
        auto field = [&](Field fl) { return static_cast<uint32_t>(v[static_cast<int>(fl)]); };
        switch (info.format) {
        case Format::ABC:
            // The opcode sits in the lowest bits, C starts at bit 6, B at bit 15 and A at bit 24.
            // The fields are joined without masks, so the range checks in Operand are what keep
            // them from spilling into each other.
            return op | field(Field::A) << 24 | field(Field::B) << 15 | field(Field::C) << 6;
        case Format::ABx:
            return op | field(Field::A) << 24 | field(Field::Bx) << 6;
        case Format::AsBx:
            // The bias is added before the cast, so a negative offset is stored as a non-negative
            // number: an offset of -1 becomes kBiasSBx - 1.
            return op | field(Field::A) << 24 |
                   static_cast<uint32_t>(v[static_cast<int>(Field::SBx)] + kBiasSBx) << 6;
        case Format::J:
            // The jump kind takes the top two bits, which is why FieldMax allows it 0 to 3.
            return op | static_cast<uint32_t>(v[static_cast<int>(Field::SJ)] + kBiasSJ) << 6 |
                   field(Field::JumpKind) << 30;
        }
        return op;
    }

    // Highest register an instruction touches, or -1.
    static int64_t HighestRegister(uint32_t i)
    {
        uint32_t op = GetOp(i), a = GetA(i), b = GetB(i), c = GetC(i);
        // Values from kRKConstant up are constants and take no stack slot.
        auto rk = [](uint32_t x) -> int64_t { return x < kRKConstant ? static_cast<int64_t>(x) : -1; };
        int64_t high = -1;
        auto use = [&](int64_t r) { high = std::max(high, r); };
        if (op >= kOpCount) return -1;
        const OpInfo &info = kOps[op];
        // Covers the registers written as operands. The switch below adds those an opcode touches
        // without naming them.
        for (int k = 0; k < info.count; ++k) {
            const OperandSpec &s = info.operands[k];
            uint32_t value = s.field == Field::A ? a : s.field == Field::B ? b : c;
            if (s.kind == OperandKind::Register) use(value);
            if (s.kind == OperandKind::RK) use(rk(value));
        }
        switch (op) {
        case 32:
        case 33:
        case 43:
        case 44: // calls: argument and result ranges
            // B counts the called value and its arguments: with A = 3 and B = 3, registers 3 to 5
            // are used. B = 0 leaves the number open, so nothing can be added for it.
            if (b > 0) use(int64_t{a} + b - 1);
            // C is one more than the number of results: with A = 3 and C = 3, two results fill
            // registers 3 and 4. C = 0 and C = 1 add nothing.
            if (c >= 2) use(int64_t{a} + c - 2);
            break;
        case 34:
            // B is one more than the number of values, so with A = 2 and B = 3 the last one is in
            // register 3.
            if (b >= 2) use(int64_t{a} + b - 2);
            break;
        case 35:
            use(int64_t{a} + 2);
            break;
        case 36:
            // Neither bound covers the other for all C: with A = 4, C = 1 gives 10 and 9, C = 2
            // gives 11 twice, and C = 3 gives 12 and 13.
            use(int64_t{a} + c + 5);
            use(int64_t{a} + 2 * int64_t{c} + 3);
            break; // loop state copies and the generator's results above the variables
        case 37:
            use(int64_t{a} + 1);
            break;
        case 38:
            // Just the low five bits of Bx count here: with A = 2 and 3 in those bits, the highest
            // register is 6.
            use(int64_t{a} + (GetBx(i) & 31) + 1);
            break;
        case 42:
            use(int64_t{a} + 1);
            break;
        default:
            break;
        }
        return high;
    }

    // Completes f.out from the parsed form. The order of steps matters: children, upvalue count,
    // constants, code, then what is derived from the code.
    void Resolve(FuncSrc &f, bool is_main)
    {
        // Children go first because a closure in this function needs each child's final upvalue
        // count to know how many capture lines must follow.
        for (auto &child : f.children)
            Resolve(*child, false);
        Function &out = f.out;
        int count = static_cast<int>(f.code.size());

        if (!f.has_nups) {
            // The count is stored in one byte, so a larger one would wrap.
            if (out.upvalue_names.size() > 255) Fail(f.line, "more than 255 upvalues");
            out.nups = static_cast<uint8_t>(out.upvalue_names.size());
        }
        // The main function falls back to the source name in the options; a nested one is left
        // without a source.
        if (!f.has_source) out.source = is_main ? OptString(options_.default_source) : std::nullopt;

        // Inline constants take their indices after the `.const` entries, in order of use.
        for (const Instr &in : f.code) {
            if (in.kind != Instr::Kind::Op) continue;
            const OpInfo &info = kOps[in.opcode];
            for (size_t k = 0; k < in.operands.size(); ++k) {
                OperandKind kind = info.operands[k].kind;
                // Operands that are neither registers nor literals are passed over here and
                // reported by Encode.
                if (kind == OperandKind::RK && Prefixed(in.operands[k], 'r')) continue;
                if (kind == OperandKind::RK || kind == OperandKind::Constant) {
                    line_ = in.line;
                    ConstantLiteralIndex(f, in.operands[k], true);
                }
            }
        }

        // Capture lines still owed to the last closure. `capturing` stays set after the count
        // reaches 0, which tells one capture too many from a capture with no closure before it.
        int captures_left = 0;
        const FuncSrc *capturing = nullptr;
        int closure_line = 0;
        // Called at each instruction that is not a capture and once after the loop, so a closure
        // at the very end of the function is checked too.
        auto check_captures_done = [&]() {
            if (captures_left > 0) {
                int given = capturing->out.nups - captures_left;
                Fail(closure_line, "closure of '" + capturing->name + "' needs " +
                                       std::to_string(capturing->out.nups) + " capture line" +
                                       (capturing->out.nups == 1 ? "" : "s") + ", found " +
                                       std::to_string(given));
            }
        };
        out.code.clear();
        for (int pc = 0; pc < count; ++pc) {
            const Instr &in = f.code[pc];
            line_ = in.line;
            if (in.kind == Instr::Kind::Capture) {
                if (captures_left == 0) {
                    if (capturing) {
                        Fail("too many capture lines: '" + capturing->name + "' has " +
                             std::to_string(capturing->out.nups) + " upvalue" +
                             (capturing->out.nups == 1 ? "" : "s"));
                    }
                    Fail("'capture' must follow a closure");
                }
                --captures_left;
                const Token &t = in.operands[0];
                if (auto r = Prefixed(t, 'r')) {
                    if (*r > kMaxBC) Fail("register " + t.text + " out of range (r0-r511)");
                    // A capture is written as a move or get-upvalue word whose B field holds the
                    // index; A and C stay 0.
                    out.code.push_back(kOpMove | static_cast<uint32_t>(*r) << 15);
                } else if (auto u = Prefixed(t, 'u')) {
                    if (*u > kMaxBC) Fail("upvalue " + t.text + " out of range (u0-u511)");
                    out.code.push_back(kOpGetUpval | static_cast<uint32_t>(*u) << 15);
                } else {
                    Fail("'capture' takes a register (rN) or an upvalue (uN), got '" + t.text + "'");
                }
                continue;
            }
            check_captures_done();
            capturing = nullptr;
            // A closure given as `.word` does not set `capturing`, so the words that follow it
            // must be given as `.word` as well.
            if (in.kind == Instr::Kind::Word) {
                out.code.push_back(in.word);
                continue;
            }
            uint32_t word = Encode(f, pc, in);
            out.code.push_back(word);
            if (in.opcode == kOpClosure) {
                // The index is in range, since Operand checked it against the same `children`
                // vector. With no upvalues, captures_left is 0 and no capture line may follow.
                capturing = f.children[GetBx(word)].get();
                captures_left = capturing->out.nups;
                closure_line = in.line;
            }
        }
        check_captures_done();

        // With `.line` 10, two instructions, `.line` 11 and one more, the list is 10, 10, 11.
        // Instructions before the first `.line` get 0. Without `.line`, whatever `.lineinfo` gave
        // is left untouched.
        if (f.has_line) {
            out.line_info.clear();
            for (const Instr &in : f.code)
                out.line_info.push_back(in.debug_line);
        }

        for (const PendingLocal &local : f.locals) {
            line_ = local.line;
            out.locals.push_back({local.name, LocalPc(f, local.start), LocalPc(f, local.end)});
        }

        // Moved only now, after the closures have read the children's counts. The order matches
        // `children`, so the encoded closure indices stay right.
        for (auto &child : f.children)
            out.nested.push_back(std::move(child->out));
        if (warnings_) WarnOfReadsAfterCalls(f);

        if (!f.has_maxstack) {
            // Never below two slots, even for an empty function.
            int64_t need = 2;
            // A vararg function gets one slot more than its parameters: three parameters plus
            // varargs need at least 4.
            need = std::max<int64_t>(need, int64_t{out.num_params} + (out.is_vararg ? 1 : 0));
            for (int pc = 0; pc < count; ++pc) {
                // Captures are handled in the next loop, and raw `.word` instructions are not
                // counted at all.
                if (f.code[pc].kind != Instr::Kind::Op) continue;
                need = std::max(need, HighestRegister(out.code[pc]) + 1);
            }
            for (int pc = 0; pc < count; ++pc) { // captured registers count too
                // The opcode test picks the register captures; upvalue captures refer to no slot
                // of this function.
                if (f.code[pc].kind == Instr::Kind::Capture && GetOp(out.code[pc]) == kOpMove) {
                    need = std::max<int64_t>(need, GetB(out.code[pc]) + 1);
                }
            }
            // An explicit `.maxstack` skips this whole block, including the limit. The limit also
            // keeps the value within the byte it is stored in.
            if (need > 250) {
                Fail(f.line, "function '" + f.name + "' needs " + std::to_string(need) +
                                 " stack slots, more than 250; give '.maxstack' to build it anyway");
            }
            out.max_stack = static_cast<uint8_t>(need);
        }
    }

    // A value kept above a call's register is gone after the call: say where it is read.
    void WarnOfReadsAfterCalls(const FuncSrc &f)
    {
        // The pcs found index f.code directly, one entry per word, which gives the text lines of
        // both the read and the call.
        for (const RegisterAfterCall &read : FindReadsAfterCalls(f.out)) {
            const std::string reg = "r" + std::to_string(read.reg);
            warnings_->push_back({f.code[static_cast<size_t>(read.pc)].line,
                                  reg + " is read after the call at line " +
                                      std::to_string(f.code[static_cast<size_t>(read.call_pc)].line) +
                                      " without being written again: a call at r" +
                                      std::to_string(read.base) + " uses r" + std::to_string(read.base + 1) +
                                      " and up as its stack"});
        }
    }

    // Gives a local's start or end as a pc, from a label or a plain integer. The number is checked
    // to fit 32 bits but not to lie within the code.
    int32_t LocalPc(FuncSrc &f, const Token &t)
    {
        if (!t.quoted) {
            if (auto it = f.labels.find(t.text); it != f.labels.end()) return it->second;
            if (auto value = ParseInteger(t.text)) {
                if (*value < INT32_MIN || *value > INT32_MAX) Fail("pc " + t.text + " out of range");
                return static_cast<int32_t>(*value);
            }
        }
        Fail("expected a pc or a label, got '" + t.text + "'");
    }

    // A reference, not a copy: the caller's options must live as long as the assembler.
    const AsmOptions &options_;
    std::vector<AsmWarning> *warnings_;
    Header header_;
    // Empty unless `.sizesize` was given, in which case Run changes the header's default.
    std::optional<unsigned> size_width_;
    std::optional<uint8_t> size_byte_override_[8];
    FuncSrc root_;
    // The open functions, outermost first, with the root at the bottom.
    std::vector<FuncSrc *> stack_;
    // The line Fail reports: the one being parsed, and during Resolve that of the instruction or
    // local in hand.
    int line_ = 0;
};

struct VmErrorName {
    int code;
    const char *message;
};

constexpr VmErrorName kLoaderErrors[] = {
    {1198, "Unexpected end of file!"},        {1199, "Virtual machine data type mismatch!"},
    {1200, "Bad integer in bytecode!"},       {1201, "Bad upvalues in bytecode!"},
    {1202, "Bad constant type in bytecode!"}, {1203, "Bad bytecode!"},
    {1204, "Bad bytecode signature!"},        {1205, "Unknown number format in bytecode!"},
};

// A code outside the table is reported by its number alone.
std::string DescribeVmError(int code)
{
    std::string text = "the VM refused the chunk: error " + std::to_string(code);
    for (const VmErrorName &e : kLoaderErrors) {
        if (e.code == code) text += std::string(" (") + e.message + ")";
    }
    return text;
}

// The verifier's refusal, at the line of the instruction (or the function) at fault, naming
// the function, the instruction with its line info, and the rule broken.
AsmError VerifierRefusal(const std::string &file, const FuncSrc &root, const Chunk &chunk, int code,
                         const VerifyFault &fault)
{
    const FuncSrc *f = &root;
    const Function *out = &chunk.main;
    std::string name = root.name;
    // Walks the source tree and the compiled tree side by side, as the lines are in one and the
    // words in the other. A path index beyond either tree stops the walk at the last function
    // found.
    for (size_t depth = 0; depth < fault.path.size(); ++depth) {
        const size_t i = static_cast<size_t>(fault.path[depth]);
        if (i >= f->children.size() || i >= out->nested.size()) break;
        f = f->children[i].get();
        out = &out->nested[i];
        // The root's name is left out once the path goes down, so the path {0, 1} reads as
        // outer/inner.
        name = depth == 0 ? f->name : name + "/" + f->name;
    }
    std::string where = "function '" + name + "'";
    int line = f->line;
    const size_t pc = static_cast<size_t>(fault.pc);
    // The sign test stands first because a negative pc becomes a huge size_t. A pc without an
    // instruction leaves the report at the function's own line.
    if (fault.pc >= 0 && pc < f->code.size() && pc < out->code.size()) {
        const Instr &in = f->code[pc];
        line = in.line;
        const uint32_t op = GetOp(out->code[pc]);
        std::string what = in.kind == Instr::Kind::Capture ? std::string("capture")
                           : op < kOpCount                 ? std::string(kOps[op].name)
                                                           : "opcode " + std::to_string(op);
        // Line info is quoted only when there is one entry per word, since a `.lineinfo` list may
        // have any length.
        if (out->line_info.size() == out->code.size())
            what += ", .line " + std::to_string(out->line_info[pc]);
        where += " at pc " + std::to_string(fault.pc) + " (" + what + ")";
    }
    return AsmError(file, line, DescribeVmError(code) + " in " + where + ": " + fault.rule, code);
}

} // namespace

// Builds texts like `file:12: message`, or `file: message` when the line is 0 or less. The base
// class is initialised before the members, so `message` is read there before it is moved from.
AsmError::AsmError(std::string file, int line, std::string message, int vm_code)
    : std::runtime_error(file + ":" + (line > 0 ? std::to_string(line) + ":" : std::string()) + " " +
                         message),
      line_(line), message_(std::move(message)), vm_code_(vm_code)
{
}

// Throws AsmError on bad text or when the VM refuses the chunk; bytes are returned only if no step
// failed.
std::vector<uint8_t> Assemble(std::string_view source, const AsmOptions &options,
                              std::vector<AsmWarning> *warnings)
{
    // Collected apart from the caller's vector, which is so left unchanged when an error is
    // thrown, and whose earlier entries take no part in the sort.
    std::vector<AsmWarning> found;
    Assembler assembler(options, warnings ? &found : nullptr);
    const Chunk chunk = assembler.Run(source);
    std::vector<uint8_t> bytes = WriteChunk(chunk);
    // Nested functions are checked before their parent: report in line order.
    std::stable_sort(found.begin(), found.end(),
                     [](const AsmWarning &x, const AsmWarning &y) { return x.line < y.line; });
    if (options.verify) {
        VerifyFault fault;
        int code = VerifyWithVm(bytes.data(), bytes.size(), &fault);
        if (code > 0 && !fault.rule.empty())
            throw VerifierRefusal(options.file_name, assembler.Root(), chunk, code, fault);
        if (code > 0) throw AsmError(options.file_name, 0, DescribeVmError(code), code);
    }
    if (warnings) warnings->insert(warnings->end(), found.begin(), found.end());
    return bytes;
}

// Wraps Assemble for callers that want a result in place of an exception. On failure `bytes` stays
// empty and the error fields are filled. Exceptions other than AsmError, such as std::bad_alloc,
// still pass through, and warnings are not gathered.
AsmResult TryAssemble(std::string_view source, const AsmOptions &options)
{
    AsmResult result;
    try {
        result.bytes = Assemble(source, options);
        result.ok = true;
    } catch (const AsmError &e) {
        result.line = e.line();
        result.message = e.message();
        result.vm_code = e.vm_code();
    }
    return result;
}

} // namespace vxasm
