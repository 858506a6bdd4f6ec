// Assembler encoding, header options, errors and the disassembler's refusals.
#include <gtest/gtest.h>

#include <cmath>

#include "support/player_test_support.h"
#include "vxasm/chunk.h"
#include "vxasm/vxasm.h"

namespace
{

// Switches off the check by the VM's verifier, so tests can assemble fragments it would refuse,
// such as code with no final return or registers outside a forced frame size. The assembler's own
// checks still run: the error cases below use these options and still expect failures.
vxasm::AsmOptions NoVerify()
{
    vxasm::AsmOptions options;
    options.verify = false;
    return options;
}

// Assembles the text to chunk bytes and decodes them again with ReadChunk, so the tests look at
// what was really written and not at the assembler's internal state. This covers writer and reader
// as a pair; the raw byte layout is pinned by the MinimalChunk tests. Text that does not assemble
// throws AsmError through here.
vxasm::Function MainOf(const std::string &text)
{
    std::vector<uint8_t> bytes = vxasm::Assemble(text, NoVerify());
    return vxasm::ReadChunk(bytes.data(), bytes.size()).main;
}

// One expected instruction word. pc selects the word, which matters for the capture cases: the
// closure sits at pc 0 and its capture lines become the words at pc 1 and 2.
struct EncodingCase {
    const char *source;
    size_t pc;
    uint32_t word;
};

TEST(Assemble, EncodesInstructionFields)
{
    // Fields from the low bit up: opcode in 6 bits, C in 9, B in 9, A in 8. So "move r1 r2" is 1
    // << 24 | 2 << 15 = 0x01010000 with opcode 0. Branch offsets count from the next instruction
    // and are stored with a bias: forloop to itself is -1 + 0x1FFFF = 0x1FFFE, shifted by 6. Jump
    // uses a 24-bit offset with bias 0x7FFFFF and keeps its kind in the top two bits. A capture
    // from a register is encoded as a move, one from an upvalue with opcode 4.
    const EncodingCase cases[] = {
        {"move r1 r2", 0, 0x01010000},
        {".maxstack 250\nmove r255 r511", 0, 0xFFFF8000},
        {".const 5\nloadconst r0 k0", 0, 0x00000001},
        {"add r0 r1 2", 0, 0x0000BE8B}, // C = 250: constant 0
        {"eq 1 r0 nil", 0, 0x01003E9C}, // A is the expected result
        {"newtable r3 9 4", 0, 0x0304810A},
        {"jump next\nnext: return r0 1", 0, 0x1FFFFFDB},  // offset 0
        {"gosub next\nnext: return r0 1", 0, 0x9FFFFFDB}, // kind 2 in the top bits
        {"jump next 3\nnext: return r0 1", 0, 0xDFFFFFDB},
        {"self: jump self", 0, 0x1FFFFF9B},     // offset -1
        {"top: forloop r0 top", 0, 0x007FFFA3}, // sBx -1
        {"tforprep r2 end\nmove r0 r0\nend: return r0 1", 0, 0x02800025},
        {"setlist r4 33", 0, 0x04000866},
        {"return r0 0 1", 0, 0x00000062},
        {".function f\n.upval a\n.upval b\nreturn r0 1\n.end\nclosure r7 f\ncapture r3\ncapture u2", 1,
         0x00018000},
        {".function f\n.upval a\n.upval b\nreturn r0 1\n.end\nclosure r7 f\ncapture r3\ncapture u2", 2,
         0x00010004},
        {"OPMOVE r1 r2", 0, 0x01010000},
        {".word 0xDEADBEEF", 0, 0xDEADBEEF},
    };
    for (const EncodingCase &c : cases) {
        SCOPED_TRACE(c.source);
        vxasm::Function f = MainOf(c.source);
        // Guards the index below. A fatal assertion leaves the whole test, so the cases after a
        // short result are not run.
        ASSERT_GT(f.code.size(), c.pc);
        EXPECT_EQ(f.code[c.pc], c.word) << std::hex << f.code[c.pc];
    }
}

// Listed constants take the first indices even when ".const" comes after the code, so 1 is k0 here
// and the inline "x" becomes k1. The second "x" and the inline 1 reuse those entries, which leaves
// four constants for five instructions.
TEST(Assemble, InlineConstantsFollowTheListAndReuseEqualValues)
{
    vxasm::Function f = MainOf("add r0 r0 \"x\"\n"
                               "add r0 r0 1\n"
                               "add r0 r0 \"x\"\n"
                               "add r0 r0 -0\n"
                               "add r0 r0 0\n"
                               ".const 1\n");
    ASSERT_EQ(f.constants.size(), 4u);
    EXPECT_EQ(f.constants[0].number, 1);
    EXPECT_EQ(f.constants[1].text, "x");
    // Minus zero and zero must stay two constants. They compare equal with ==, so only the sign
    // bit can tell whether the assembler merged them.
    EXPECT_TRUE(std::signbit(f.constants[2].number));
    EXPECT_FALSE(std::signbit(f.constants[3].number));
    // An RK operand stores constant kN as 250 + N, so "x" at k1 gives 251 and the two zeros at k2
    // and k3 give 252 and 253. The loop below cuts C out of bits 6 to 14.
    const uint32_t expected_c[] = {251, 250, 251, 252, 253};
    for (size_t pc = 0; pc < 5; ++pc)
        EXPECT_EQ((f.code[pc] >> 6) & 0x1FF, expected_c[pc]) << pc;
}

TEST(Assemble, ComputesTheMaxStackSize)
{
    // The size is the highest register touched plus one, and at least 2. "return r2 6" returns
    // five values, r2 to r6, hence 7. The vararg function needs one slot beyond its four
    // parameters. For "tforloop r2 1" the state is r2 to r4, the variable r5 and the copies r6 to
    // r8, hence 9. "self" also writes the register after its target. A constant operand such as k0
    // takes no slot, although its encoded value is 250. An explicit ".maxstack" wins even when the
    // code needs more.
    const std::pair<const char *, int> cases[] = {
        {"return r0 1", 2},
        {"move r9 r0", 10},
        {"call r3 5 4", 8}, // arguments r4..r7, results r3..r5
        {"return r2 6", 7},
        {".params 4\n.vararg", 5},
        {"tforloop r2 1", 9}, // loop state copies above the variables
        {"setlist r1 35", 6}, // (35 & 31) + 1 values above r1
        {"self r4 r0 \"m\"", 6},
        {"add r0 r0 k0\n.const 1", 2},
        {".maxstack 3\nmove r9 r0", 3},
    };
    for (const auto &[source, size] : cases)
        EXPECT_EQ(MainOf(source).max_stack, size) << source;
}

TEST(Assemble, RecordsLinesLocalsUpvaluesAndSources)
{
    vxasm::Function f = MainOf("move r0 r0\n"
                               ".line 7\n"
                               "start: move r0 r0\n"
                               "move r0 r0\n"
                               ".line 9\n"
                               "end: return r0 1\n"
                               ".local i start end\n"
                               ".local \"b c\" 0 4\n"
                               ".function g\n.upval x\n.upval none\nreturn r0 1\n.end\n");
    EXPECT_EQ(f.line_info, (std::vector<int32_t>{0, 7, 7, 9}));
    ASSERT_EQ(f.locals.size(), 2u);
    EXPECT_EQ(*f.locals[0].name, "i");
    EXPECT_EQ(f.locals[0].start_pc, 1);
    EXPECT_EQ(f.locals[0].end_pc, 3);
    EXPECT_EQ(*f.locals[1].name, "b c");
    EXPECT_EQ(*f.source, "=asm");
    ASSERT_EQ(f.nested.size(), 1u);
    EXPECT_FALSE(f.nested[0].source.has_value()); // written empty: the parent's source
    EXPECT_EQ(f.nested[0].nups, 2);
    EXPECT_EQ(*f.nested[0].upvalue_names[0], "x");
    EXPECT_FALSE(f.nested[0].upvalue_names[1].has_value());
    // Without any line directive the list stays empty; it is not filled with zeros.
    EXPECT_TRUE(MainOf("return r0 1").line_info.empty());
}

// A minimal chunk: source "=t", no lists, one `return r0 1`.
std::vector<uint8_t> MinimalChunk(const std::string &header_lines)
{
    return vxasm::Assemble(header_lines + ".source \"=t\"\nreturn r0 1\n", NoVerify());
}

// Pins the offsets that the header and disassembler tests rely on. The header takes 21 bytes, the
// source string runs from 21 to 27 (its size of 3 counts the closing zero), the line defined is at
// 28 and the four function bytes at 32. Five empty list counts fill 36 to 55, the instruction
// count is at 56 and the single instruction at 60, for 64 bytes in all.
TEST(Assemble, DefaultHeaderAndFunctionRecordLayout)
{
    const std::vector<uint8_t> expected = {
        0x1B, 'V',  'X',  'B',  0x00, 0x04, 0x04, 0x04, 0x06, 0x08, 0x09, 0x09, 0x08, // signature, sizes
        0x41, 0x7D, 0xF5, 0xE7, 0x68, 0x93, 0x09, 0xB6,                               // test number
        0x00, 0x00, 0x00, 0x03, '=',  't',  0x00,                                     // source
        0x00, 0x00, 0x00, 0x00,                                                       // line defined
        0x00, 0x00, 0x00, 0x02, // nups params vararg stack
        0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
        0,    0,    0,    0,    0,    0,    0,          // five empty lists
        0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x80, 0x22, // one instruction
    };
    EXPECT_EQ(MinimalChunk(""), expected);
}

// Compares as many bytes as are listed, starting at offset from the beginning of the chunk that
// MinimalChunk builds with the directives in front.
struct HeaderCase {
    const char *directives;
    size_t offset;
    std::vector<uint8_t> bytes;
};

TEST(Assemble, HeaderOptionsWriteTheirBytes)
{
    // Two kinds of directive are told apart here. ".byteorder" and ".sizesize" change the header
    // byte and also how the later fields are written. ".headerbyte" changes the byte alone, which
    // builds chunks whose header contradicts their body: after "size 2" the string size at offset
    // 21 still takes four bytes, and after "number 4" the test number still begins with 0x41 as an
    // eight-byte value.
    const HeaderCase cases[] = {
        {".byteorder little\n", 4, {0x01}},
        {".byteorder little\n", 13, {0xB6, 0x09, 0x93, 0x68, 0xE7, 0xF5, 0x7D, 0x41}}, // test number reversed
        {".byteorder little\n", 21, {0x03, 0x00, 0x00, 0x00, '=', 't', 0x00}},         // source size reversed
        {".byteorder little\n", 64 - 8, {0x01, 0x00, 0x00, 0x00, 0x22, 0x80, 0x00, 0x00}},
        {".byteorder 7\n", 4, {0x07}},
        {".sizesize 8\n", 6, {0x08}},
        {".sizesize 8\n", 21, {0, 0, 0, 0, 0, 0, 0, 0x03, '=', 't', 0x00}}, // 8-byte string size
        {".sizesize 8\n.byteorder little\n", 21, {0x03, 0, 0, 0, 0, 0, 0, 0, '='}},
        {".headerbyte int 2\n", 5, {0x02}},
        {".headerbyte size 2\n", 6, {0x02, 0x04}}, // byte changed, layout kept
        {".headerbyte size 2\n", 21, {0x00, 0x00, 0x00, 0x03}},
        {".headerbyte instruction 8\n", 7, {0x08}},
        {".headerbyte opbits 7\n.headerbyte abits 1\n.headerbyte bbits 2\n.headerbyte cbits 3\n",
         8,
         {7, 1, 2, 3}},
        {".headerbyte number 4\n", 12, {0x04, 0x41}},
        {".testnumber 1\n", 13, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
        {".testnumber bits(0x0123456789ABCDEF)\n", 13, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}},
        {".signature \"\\eLua\"\n", 0, {0x1B, 'L', 'u', 'a', 0x00}},
    };
    for (const HeaderCase &c : cases) {
        SCOPED_TRACE(c.directives);
        std::vector<uint8_t> chunk = MinimalChunk(c.directives);
        ASSERT_GE(chunk.size(), c.offset + c.bytes.size());
        std::vector<uint8_t> got(chunk.begin() + static_cast<std::ptrdiff_t>(c.offset),
                                 chunk.begin() + static_cast<std::ptrdiff_t>(c.offset + c.bytes.size()));
        EXPECT_EQ(got, c.bytes);
    }
    // The wider size field applies to string sizes and not to list counts. The one string in this
    // chunk grows the file by 4 bytes; widened counts would add more.
    EXPECT_EQ(MinimalChunk(".sizesize 8\n").size(), 64u + 4);
}

struct ErrorCase {
    const char *source;
    int line;
    const char *message;
};

TEST(Assemble, ReportsErrorsWithTheirLine)
{
    const char *const kTwoUpvalues = ".function f\n.upval a\n.upval b\nreturn r0 1\n.end\n";
    std::string too_few = std::string(kTwoUpvalues) + "closure r0 f\ncapture r1\nreturn r0 1";
    std::string too_many = std::string(kTwoUpvalues) + "closure r0 f\ncapture r1\ncapture u0\ncapture r2\n";
    std::string none_at_end = std::string(kTwoUpvalues) + "closure r0 f\n";
    std::string many_constants;
    for (int i = 0; i < 262; ++i)
        many_constants += ".const " + std::to_string(i) + "\n";
    many_constants += "add r0 r0 k261\nadd r0 r0 \"one more\"\n";
    const ErrorCase cases[] = {
        {"move r0 r1\nadd r0 r1", 2, "'add' takes 3 operands, got 2"},
        {"return", 1, "'return' takes 2 or 3 operands, got 0"},
        {"move r256 r0", 1, "register r256 out of range (r0-r255)"},
        {"move r0 r512", 1, "register r512 out of range (r0-r511)"},
        {"add r0 r250 r1", 1, "register r250 out of range for an RK operand (r0-r249)"},
        {"loadbool r0 512", 1, "operand 512 out of range (0 to 511)"},
        {"jump x 4\nx: return r0 1", 1, "operand 4 out of range (0 to 3)"},
        {"getupval r0 u512", 1, "upvalue u512 out of range (u0-u511)"},
        {"move r0 5", 1, "expected a register (rN), got '5'"},
        {"\n  frob r0", 2, "unknown opcode 'frob'"},
        {"jump nowhere\nreturn r0 1", 1, "undefined label 'nowhere'"},
        {"return r0 1\njump end\nend:", 2,
         "jump target 'end' is outside the code (pc 2, the function has 2 instructions)"},
        {"a: return r0 1\na: return r0 1", 2, "label 'a' defined twice"},
        {too_few.c_str(), 6, "closure of 'f' needs 2 capture lines, found 1"},
        {too_many.c_str(), 9, "too many capture lines: 'f' has 2 upvalues"},
        {none_at_end.c_str(), 6, "closure of 'f' needs 2 capture lines, found 0"},
        {"capture r0", 1, "'capture' must follow a closure"},
        {"closure r0 g", 1, "unknown function 'g'"},
        {".function f\nreturn r0 1\n.end\nclosure r0 1", 4,
         "function index 1 out of range (the function has 1 nested functions)"},
        {"loadconst r0 k3", 1, "constant k3 does not exist (the function has 0 constants)"},
        {many_constants.c_str(), 264, "constant index 262 too large for an RK operand (k0-k261)"},
        {"loadconst r0 none", 1, "expected a constant, got 'none'"},
        {"loadconst r0 \"abc", 1, "unterminated string"},
        {"loadconst r0 \"\\q\"", 1, "unknown escape '\\q' in string"},
        {"loadconst r0 \"\\x4\"", 1, "'\\x' needs two hexadecimal digits"},
        {"return r0 1\n.function f\nreturn r0 1", 2, "'.function f' has no '.end'"},
        {".end", 1, "'.end' without '.function'"},
        {".function f\n.byteorder little\n.end", 2,
         "'.byteorder' is a header directive: only outside '.function' blocks"},
        {".signature \"VXB\"", 1, "'.signature' takes a string of exactly four bytes"},
        {".sizesize 6", 1, "size field width must be 4 or 8"},
        {".headerbyte width 4", 1, "unknown header byte 'width'"},
        {".frobnicate", 1, "unknown directive '.frobnicate'"},
        {".line 1\n.lineinfo 1", 2, "'.line' and '.lineinfo' cannot be mixed in one function"},
        {"move r251 r0", 0,
         "function 'main' needs 252 stack slots, more than 250; give '.maxstack' to build it anyway"},
        {".local x 0 nowhere", 1, "expected a pc or a label, got 'nowhere'"},
    };
    for (const ErrorCase &c : cases) {
        SCOPED_TRACE(c.source);
        // TryAssemble hands the error back in its result, without the file name or line in the
        // message, so both parts can be compared on their own.
        vxasm::AsmResult result = vxasm::TryAssemble(c.source, NoVerify());
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.line, c.line);
        EXPECT_EQ(result.message, c.message);
    }
}

// Assemble throws where TryAssemble returns a result, and its text puts file and line before the
// message. A vm_code of 0 marks an error found by the assembler itself and not by the VM.
TEST(Assemble, ErrorTextNamesFileAndLine)
{
    vxasm::AsmOptions options = NoVerify();
    options.file_name = "demo.vxs";
    try {
        vxasm::Assemble("return r0 1\nbogus", options);
        FAIL();
    } catch (const vxasm::AsmError &e) {
        EXPECT_STREQ(e.what(), "demo.vxs:2: unknown opcode 'bogus'");
        EXPECT_EQ(e.vm_code(), 0);
    }
}

TEST(Assemble, TheVmVerifierRefusesWhatTheAssemblerLetsThrough)
{
    if (!vxasm::VmVerifierAvailable()) GTEST_SKIP() << "no VM loader in this build";
    const char *source = ".maxstack 2\nmove r5 r0\nreturn r0 1";
    vxasm::AsmResult refused = vxasm::TryAssemble(source);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.vm_code, 1203);
    EXPECT_EQ(refused.line, 2);
    EXPECT_EQ(refused.message,
              "the VM refused the chunk: error 1203 (Bad bytecode!) in function 'main' at pc 0 "
              "(move): register A is outside the frame");
    EXPECT_TRUE(vxasm::TryAssemble(source, NoVerify()).ok);
    EXPECT_TRUE(vxasm::TryAssemble("move r5 r0\nreturn r0 1").ok);
}

// A chunk the verifier refuses is named where it is at fault: the function, the instruction
// with its source line, and the rule it breaks.
TEST(Assemble, TheVerifiersRefusalNamesTheFunctionTheInstructionAndTheRule)
{
    if (!vxasm::VmVerifierAvailable()) GTEST_SKIP() << "no VM loader in this build";
    const std::string refused = "the VM refused the chunk: error 1203 (Bad bytecode!) in function ";
    const std::string noReturn = ": the last instruction is not a return";
    const std::string noJump = ": a comparison or test is not followed by a jump";
    struct Case {
        const char *what;
        const char *source;
        int line;
        std::string message;
    } cases[] = {
        {"the main function ends without a return", ".line 3\nloadconst r0 1\n", 2,
         refused + "'main' at pc 0 (loadconst, .line 3)" + noReturn},
        {"a nested function ends without a return",
         "closure r0 f\nreturn r0 1\n.function f\n.line 7\nloadnil r0 r0\nmove r1 r0\n.end\n", 6,
         refused + "'f' at pc 1 (move, .line 7)" + noReturn},
        {"a comparison with no jump behind it", "eq 0 r0 r1\nreturn r0 1\n", 1,
         refused + "'main' at pc 0 (eq)" + noJump},
        {"a test two functions deep",
         ".function g\n.function f\n.line 9\nloadnil r0 r1\nlt 1 r0 r1\nreturn r0 1\n.end\nreturn r0 "
         "1\n.end\n"
         "return r0 1\n",
         5, refused + "'g/f' at pc 1 (lt, .line 9)" + noJump},
        {"a second nested function",
         ".function a\nreturn r0 1\n.end\n.function b\ntest r0 r0 1\nreturn r0 1\n.end\n"
         "return r0 1\n",
         5, refused + "'b' at pc 0 (test)" + noJump},
        {"the function as a whole", "return r0 1\n.function big\n.maxstack 251\nreturn r0 1\n.end\n", 2,
         refused + "'big': the frame holds more than 250 registers"},
    };
    // Verification stays on by default, which these cases depend on. The file name is set to show
    // that it does not leak into result.message.
    vxasm::AsmOptions options;
    options.file_name = "demo.vxs";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        vxasm::AsmResult result = vxasm::TryAssemble(c.source, options);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.vm_code, 1203);
        EXPECT_EQ(result.line, c.line);
        EXPECT_EQ(result.message, c.message);
    }

    // The command says the same, behind the file and line.
    const std::string vxasm = std::string(VX_BINARY_DIR) + "/bin/vxasm";
    // The library cases above have already run by now; a missing command skips just the rest.
    if (access(vxasm.c_str(), X_OK) != 0) GTEST_SKIP() << "vxasm is not built";
    playertest::TempDir dir;
    playertest::WriteText(dir.File("bad.vxs"), cases[1].source);
    playertest::RunResult run =
        playertest::RunProgram({vxasm, dir.File("bad.vxs"), "-o", dir.File("bad.vxc")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, dir.File("bad.vxs") + ":6: " + cases[1].message + "\n");
}

// Each warning as "LINE rN call CALLLINE base rA", from the warnings' text.
std::vector<std::string> Warned(const std::string &source)
{
    // Passing a list collects the warnings while assembly still succeeds. For kept.vxs below, the
    // warning is shortened to "4 r30 call 3 base r3".
    std::vector<vxasm::AsmWarning> warnings;
    vxasm::Assemble(source, NoVerify(), &warnings);
    std::vector<std::string> out;
    for (const vxasm::AsmWarning &w : warnings) {
        const std::string &m = w.message;
        const size_t at = m.find(" is read after the call at line ");
        const size_t base = m.find("a call at ");
        // A warning with other wording is kept as an entry of its own, so the comparison fails and
        // shows the text, where dropping it could let a case that expects no warnings pass.
        if (at == std::string::npos || base == std::string::npos) {
            out.push_back("unexpected: " + m);
            continue;
        }
        // 32 is the length of the first search phrase and 10 that of "a call at ", so both numbers
        // must change along with the phrases. Each value runs up to the next space.
        const size_t end = m.find(' ', at + 32);
        out.push_back(std::to_string(w.line) + " " + m.substr(0, at) + " call " +
                      m.substr(at + 32, end - at - 32) + " base " +
                      m.substr(base + 10, m.find(' ', base + 10) - base - 10));
    }
    return out;
}

// A call at rN may overwrite the registers above N, so a value kept there is lost unless it is one
// of the call's results or is written again before the read. The warning follows control flow, not
// text order, and one path that reaches the read through the call is enough.
TEST(Assemble, WarnsOfRegistersReadAfterACallAboveTheirBaseWithoutAWrite)
{
    const struct {
        const char *what;
        const char *source;
        std::vector<std::string> warnings;
    } cases[] = {
        {"a table kept in r30 across a call at r3",
         "newtable r30 0 0\ngetglobal r3 \"getconstant\"\nloadconst r4 \"x\"\ncall r3 2 2\n"
         "gettable r5 r30 \"k\"\nreturn r0 1",
         {"5 r30 call 4 base r3"}},
        {"written again after the call",
         "newtable r30 0 0\ngetglobal r3 \"f\"\ncall r3 1 2\nnewtable r30 0 0\n"
         "gettable r5 r30 \"k\"\nreturn r0 1",
         {}},
        {"kept below the call",
         "newtable r2 0 0\ngetglobal r3 \"f\"\ncall r3 1 1\ngettable r5 r2 \"k\"\nreturn r0 1",
         {}},
        {"the call's own register and its results",
         "getglobal r3 \"f\"\ncall r3 1 3\nmove r0 r3\nmove r0 r4\nmove r0 r5\nreturn r0 1",
         {"5 r5 call 2 base r3"}},
        {"an argument is the callee's register too",
         "getglobal r3 \"f\"\nloadconst r4 1\ncall r3 2 1\nmove r0 r4\nreturn r0 1",
         {"4 r4 call 3 base r3"}},
        {"all results: nothing known above the base",
         "getglobal r3 \"f\"\ncall r3 1 0\nmove r0 r6\nreturn r0 1",
         {}},
        {"the call on a loop's back edge",
         "newtable r9 0 0\ntop: move r0 r9\ngetglobal r3 \"f\"\ncall r3 1 1\njump top",
         {"2 r9 call 4 base r3"}},
        {"only one branch calls",
         "loadbool r9 1\ntest r0 r0 0\njump skip\ngetglobal r3 \"f\"\ncall r3 1 1\n"
         "skip: move r1 r9\nreturn r0 1",
         {"6 r9 call 5 base r3"}},
        {"a capture of an overwritten register",
         ".function g\n.upval t\nreturn r0 1\n.end\nnewtable r9 0 0\ngetglobal r3 \"f\"\ncall r3 1 1\n"
         "closure r0 g\ncapture r9\nreturn r0 1",
         {"8 r9 call 7 base r3"}},
        {"inside a nested function",
         ".function g\nnewtable r8 0 0\ngetglobal r1 \"f\"\ncall r1 1 1\nreturn r8 2\n.end\nreturn r0 1",
         {"5 r8 call 4 base r1"}},
        {"a gosub's subroutine writes before the read",
         "getglobal r3 \"f\"\ncall r3 1 1\ngosub fill\nmove r0 r9\nreturn r0 1\nfill: loadnil r9 r9\nreturn "
         "r0 0 1",
         {}},
        {"a gosub's subroutine calls",
         "newtable r9 0 0\ngosub fill\nmove r0 r9\nreturn r0 1\nfill: getglobal r3 \"f\"\ncall r3 1 "
         "1\nreturn r0 0 1",
         {"3 r9 call 6 base r3"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Warned(c.source), c.warnings);
    }
}

// A warning must not turn into a failure: the status stays 0 and the chunk is written. The output
// is compared whole, so any extra line fails the test too.
TEST(Assemble, TheCommandPrintsWarningsAndStillWritesTheChunk)
{
    const std::string vxasm = std::string(VX_BINARY_DIR) + "/bin/vxasm";
    if (access(vxasm.c_str(), X_OK) != 0) GTEST_SKIP() << "vxasm is not built";
    playertest::TempDir dir;
    playertest::WriteText(dir.File("kept.vxs"), "newtable r30 0 0\ngetglobal r3 \"print\"\ncall r3 1 1\n"
                                                "move r0 r30\nreturn r0 1\n");
    playertest::RunResult run =
        playertest::RunProgram({vxasm, dir.File("kept.vxs"), "-o", dir.File("kept.vxc")});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output,
              dir.File("kept.vxs") +
                  ":4: warning: r30 is read after the call at line 3 without being written again: "
                  "a call at r3 uses r4 and up as its stack\n");
    EXPECT_FALSE(playertest::ReadBytes(dir.File("kept.vxc")).empty());
}

// Labels are renamed after their pc: L stands before the sixth instruction, pc 5, and comes back
// as L5. The doubled constant is printed as k1, because a plain 2 would assemble to k0 and change
// the instruction. A constant with a unique value is printed as a literal.
TEST(Disassemble, PrintsReadableInstructions)
{
    std::string listing = vxasm::Disassemble(vxasm::Assemble(
        ".const 2\n.const 2\n"
        "add r0 r1 k1\nloadconst r2 \"hi\\n\"\neq 0 r0 nil\njump L\ngosub L\nL: return r0 1 1\n",
        NoVerify()));
    EXPECT_NE(listing.find("add r0 r1 k1"), std::string::npos) << listing; // k1 repeats k0's value
    EXPECT_NE(listing.find("loadconst r2 \"hi\\n\""), std::string::npos);
    EXPECT_NE(listing.find("eq 0 r0 nil"), std::string::npos);
    EXPECT_NE(listing.find("jump L5"), std::string::npos);
    EXPECT_NE(listing.find("gosub L5"), std::string::npos);
    EXPECT_NE(listing.find("L5:\n"), std::string::npos);
    EXPECT_NE(listing.find("return r0 1 1"), std::string::npos);
}

// Overwrites four bytes with value, most significant byte first, which matches the default byte
// order. The chunk is taken by value, so the caller's copy stays intact for the next case. The
// offset must leave four bytes before the end, as nothing here checks it.
std::vector<uint8_t> WithInt(std::vector<uint8_t> chunk, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        chunk[offset + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
    return chunk;
}

TEST(Disassemble, RefusesCountsBeyondTheInput)
{
    std::vector<uint8_t> chunk = MinimalChunk("");
    struct Case {
        size_t offset;
        uint32_t value;
        const char *message;
    } cases[] = {
        {21, 0x7FFFFFFF, "offset 21: string size of a source name exceeds the chunk"},
        {36, 0xFFFFFFFF, "offset 36: negative count of line info"},
        {40, 0x10000000, "offset 40: count of local variables exceeds the chunk"},
        {56, 0x00000002, "offset 56: count of instructions exceeds the chunk"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.offset);
        try {
            vxasm::Disassemble(WithInt(chunk, c.offset, c.value));
            FAIL() << "accepted";
        } catch (const vxasm::DisError &e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    std::vector<uint8_t> with_constant = vxasm::Assemble(".source \"=t\"\n.const 1\nreturn r0 1", NoVerify());
    // One number constant shifts nothing before its own list, whose count is at 48, so its type
    // byte comes at 52. The check makes sure the byte changed next is really that one.
    ASSERT_EQ(with_constant[52], 3); // the number's type byte
    with_constant[52] = 5;
    EXPECT_THROW(
        {
            try {
                vxasm::Disassemble(with_constant);
            } catch (const vxasm::DisError &e) {
                EXPECT_STREQ(e.what(), "offset 52: bad constant type 5");
                // Rethrown so that EXPECT_THROW sees the exception as well; the inner handler is
                // there to compare the text.
                throw;
            }
        },
        vxasm::DisError);
}

} // namespace
