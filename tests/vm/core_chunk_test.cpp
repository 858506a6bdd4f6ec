// The compiled chunk format: writing gives back the bytes that were read, both byte orders
// and both size-field widths load to the same function, every damaged header field and
// record gives its own code, and the loader's work is bounded by its input.
#include "core_fixture.h"

#include "vm/opcodes.h"
#include "vm/verify.h"

#include <algorithm>
#include <cstring>

namespace vmcore
{
namespace
{

// A chunk that uses every record: nested functions with and without their own source,
// line info, local variables, upvalue names, and every constant type.
const char *const kFullChunk = R"(
.source "@full.vxs"
.line 1
    loadconst r0 "text with \0 zero"
    loadconst r1 nil
    loadconst r2 -2.5e-3
    closure r3 inner
    capture r0
    closure r4 other
.line 2
    call r3 1 2
    return r3 2
.local a 0 7
.local b 1 7

.function inner
.linedefined 3
.upval s
.line 4
    getupval r0 u0
    loadconst r1 1e300
    return r0 2
.end

.function other
.source "=elsewhere"
.linedefined 9
.params 2
.vararg
.maxstack 3
    return r0 1
.end
)";

// Collect appends here and DumpTop empties it. It is a global because Collect uses neither its
// state argument nor its last one, so the two functions share nothing else.
std::vector<uint8_t> gDumped;

// Writer callback for VmDump. It appends, so a dump handed over in several pieces ends up in one
// vector in the order written.
int Collect(VmState *, const void *bytes, size_t size, void *)
{
    const auto *b = static_cast<const uint8_t *>(bytes);
    gDumped.insert(gDumped.end(), b, b + size);
    return 0;
}

class ChunkTest : public CoreTest
{
  protected:
    // Empties the stack before loading, so after a success the function is at index 1 and on top,
    // where DumpTop looks for it, and after a refusal lua_gettop shows whether the loader left
    // anything behind.
    ErrorCode LoadBytes(const std::vector<uint8_t> &bytes)
    {
        lua_settop(L, 0);
        return VmLoadBuffer(L, bytes.data(), bytes.size(), "=test");
    }

    std::vector<uint8_t> DumpTop()
    {
        // Without this the bytes of an earlier dump in the same test would stand in front of the
        // new ones.
        gDumped.clear();
        // An EXPECT, since the fatal ASSERT macros only compile in functions that return void.
        EXPECT_EQ(VmDump(L, -1, Collect, nullptr), 0);
        return gDumped;
    }
};

TEST_F(ChunkTest, DumpGivesBackTheLoadedBytes)
{
    // Passing false turns off the assembler's own verification, so the loader alone judges the
    // bytes.
    std::vector<uint8_t> chunk = Assemble(kFullChunk, false);
    ASSERT_EQ(LoadBytes(chunk), 0);
    EXPECT_EQ(DumpTop(), chunk);
    // Running it shows the constants and the nested source defaulting to the parent's.
    ASSERT_EQ(lua_pcall(L, 0, VM_MULTRET, 0), 0);
    // Main captures r0 into inner, calls it and returns its one result, so index 1 holds the first
    // constant. The length of 16 is given explicitly (10 characters, the zero byte, 5 more),
    // because a plain C string would end at the zero after 10.
    EXPECT_EQ(String(1), std::string("text with \0 zero", 16));
}

TEST_F(ChunkTest, ByteOrdersAndSizeWidthsLoadTheSameFunction)
{
    // The chunk in the assembler's default layout. Whatever layout a variant is loaded from, its
    // dump must equal these bytes, so the dump does not keep the layout of the input.
    std::vector<uint8_t> big = Assemble(kFullChunk, false);
    const char *variants[] = {".byteorder little\n", ".sizesize 8\n", ".byteorder little\n.sizesize 8\n",
                              ".byteorder 7\n"};
    for (const char *v : variants) {
        SCOPED_TRACE(v);
        std::vector<uint8_t> chunk = Assemble(std::string(v) + kFullChunk, false);
        // Shows that the directive really changed the bytes; otherwise the comparison below would
        // prove nothing about the variant.
        ASSERT_NE(chunk, big);
        ASSERT_EQ(LoadBytes(chunk), 0);
        EXPECT_EQ(DumpTop(), big);
    }
}

TEST_F(ChunkTest, NativeFunctionsCannotBeDumped)
{
    // A closure over a C function has no instructions or constants to write, so VmDump must answer
    // with its own error code instead of calling for output.
    VmPushCClosure(
        L, [](VmState *) { return 0; }, 0);
    EXPECT_EQ(VmDump(L, -1, Collect, nullptr), 1324);
}

// Header offsets: 0-3 signature, 4 byte order, 5-12 size bytes, 13-20 test number.
TEST_F(ChunkTest, EachHeaderFieldHasItsCode)
{
    const std::vector<uint8_t> good = Assemble("return r0 1");
    // Each row spoils one byte of a valid header. Offset 4 has no row because an unusual
    // byte-order value is not refused: the variant with 7 above loads.
    struct Case {
        size_t offset;
        uint8_t value;
        ErrorCode code;
    } cases[] = {
        {0, 26, 1204},  {1, 'v', 1204}, {2, 'Y', 1204},   {3, 'C', 1204},   {5, 8, 1199},
        {6, 2, 1199},   {7, 8, 1199},   {8, 7, 1199},     {9, 16, 1199},    {10, 8, 1199},
        {11, 10, 1199}, {12, 4, 1199},  {13, 0x40, 1205}, {14, 0x7E, 1205},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.offset);
        // A fresh copy for each row keeps the damage to a single field, so the code can only come
        // from that one.
        std::vector<uint8_t> bad = good;
        bad[c.offset] = c.value;
        EXPECT_EQ(LoadBytes(bad), c.code);
        EXPECT_EQ(lua_gettop(L), 0);
    }
    // Only the integer part of the test number counts.
    std::vector<uint8_t> whole = good;
    // The exponent 0x417 stands for 2^24, so 24 of the 52 fraction bits belong to the integer
    // 31415926 and the low 28 bits hold what follows the point. Here those are all zero. The bytes
    // run from high to low to match the default order of the chunk.
    const uint8_t integral[8] = {0x41, 0x7D, 0xF5, 0xE7, 0x60, 0, 0, 0}; // 31415926.0
    std::memcpy(whole.data() + 13, integral, 8);
    EXPECT_EQ(LoadBytes(whole), 0);
}

TEST_F(ChunkTest, ShortInputsAndSourceText)
{
    const std::vector<uint8_t> good = Assemble(kFullChunk, false);
    // Tries each proper prefix, from no bytes up to one byte short. Because the script uses every
    // kind of record, the cuts fall inside each of them. A cut within the signature also counts as
    // a short input (1198), not as a wrong signature (1204).
    for (size_t n = 0; n < good.size(); n++) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(n));
        ASSERT_EQ(LoadBytes(cut), 1198) << "cut at " << n;
    }
    std::string text = "print(\"hello\")";
    // The text has 14 bytes, fewer than the 21 of a header, and still gives 1204: a wrong
    // signature is noticed before the missing rest of the header.
    EXPECT_EQ(LoadBytes(std::vector<uint8_t>(text.begin(), text.end())), 1204);
    // Trailing bytes are ignored.
    std::vector<uint8_t> longer = good;
    longer.push_back(0xFF);
    EXPECT_EQ(LoadBytes(longer), 0);
}

// Overwrites four bytes, high byte first, which fits only chunks in the default byte order. The
// vector keeps its length, so at + 4 must not exceed its size.
void Put32(std::vector<uint8_t> &b, size_t at, uint32_t v)
{
    b[at] = static_cast<uint8_t>(v >> 24);
    b[at + 1] = static_cast<uint8_t>(v >> 16);
    b[at + 2] = static_cast<uint8_t>(v >> 8);
    b[at + 3] = static_cast<uint8_t>(v);
}

// With the default source "=asm" (size 5): line defined at 30, the four bytes at 34,
// the line-info count at 38, then locals, upvalue names and constants counts.
TEST_F(ChunkTest, RecordErrors)
{
    // The offsets follow from 21 header bytes, 4 for the size of the source and 5 for "=asm" with
    // its closing zero: 21 + 4 + 5 = 30. A different source name or size width would move them
    // all.
    std::vector<uint8_t> chunk = Assemble("return r0 1");
    std::vector<uint8_t> bad = chunk;
    // Read as a signed int this is -1, so it is refused as negative and not taken for a huge
    // count.
    Put32(bad, 38, 0xFFFFFFFF);
    EXPECT_EQ(LoadBytes(bad), 1200);
    bad = chunk;
    // The smallest int, -2147483648. The line defined is no count, yet a negative value gets the
    // same code.
    Put32(bad, 30, 0x80000000);
    EXPECT_EQ(LoadBytes(bad), 1200);

    chunk = Assemble(".upval a\nreturn r0 1", false);
    bad = chunk;
    bad[34] = 2; // nups 2, but one upvalue name
    EXPECT_EQ(LoadBytes(bad), 1201);

    chunk = Assemble(".const 1\nreturn r0 1");
    // The constant count is at 50, so the first constant's type byte is at 54. Checking it first
    // makes sure the loop below overwrites that byte and not some other field.
    ASSERT_EQ(chunk[54], VM_TNUMBER);
    for (uint8_t type : {1, 2, 5, 0xFF}) {
        bad = chunk;
        bad[54] = type;
        EXPECT_EQ(LoadBytes(bad), 1202);
    }

    // This chunk reads without trouble and is refused by the verifier, because its last
    // instruction is not a return. The assembler's own check is off so that the loader gets to see
    // it.
    EXPECT_EQ(LoadBytes(Assemble("loadconst r0 1", false)), 1203);
}

TEST_F(ChunkTest, MissingStringsWhereTheFormatNeedsOne)
{
    // Each script puts an absent string in one place: the main function's source, a string
    // constant, a local variable's name and an upvalue's name. A nested function may lack a
    // source, as it takes its parent's, but the main function has no parent.
    const char *cases[] = {
        ".source none\nreturn r0 1",
        ".const none\nreturn r0 1",
        ".local none 0 1\nreturn r0 1",
        ".upval none\nreturn r0 1",
    };
    for (const char *text : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(LoadBytes(Assemble(text, false)), 1203);
    }
}

TEST_F(ChunkTest, HighWordOfALongSizeField)
{
    std::vector<uint8_t> chunk = Assemble(".sizesize 8\nreturn r0 1");
    // Loading the untouched chunk first shows that the single byte changed below causes the
    // refusal.
    ASSERT_EQ(LoadBytes(chunk), 0);
    // The eight-byte size fills 21 to 28, high byte first, so this adds 2^56 to it. A loader that
    // kept only the low word would still see the true size of 5 and accept the chunk.
    chunk[21] = 1; // the high word of the source's size
    EXPECT_EQ(LoadBytes(chunk), 1203);
}

TEST_F(ChunkTest, CountsAreBoundedByTheInput)
{
    std::vector<uint8_t> head = Assemble("return r0 1");
    // Source claiming almost 4 GB, then a line-info count of 2^31 - 1, each with 9 bytes.
    std::vector<uint8_t> huge(head.begin(), head.begin() + 21);
    // The size 0xFFFFFFF0 is 4294967280, while only five bytes of text follow it.
    huge.insert(huge.end(), {0xFF, 0xFF, 0xFF, 0xF0, 'a', 'b', 'c', 'd', 'e'});
    // nblocks is the VM's count of allocated bytes. Comparing it before and after shows that
    // memory is not reserved on the strength of the claimed size: the growth must stay under 64
    // KiB.
    size_t before = L->global->nblocks;
    EXPECT_EQ(LoadBytes(huge), 1198);
    EXPECT_LT(L->global->nblocks, before + 64 * 1024);

    // Every count position in turn claims 2^31 - 1 entries (the upvalue-name count
    // differs from nups and is refused before anything is read).
    for (size_t at = 38; at <= 58; at += 4) {
        // Keeps everything up to and including the count at this position, so the eight bytes
        // added below are all the data its entries can draw on. With the lists empty, the counts
        // lie four bytes apart, hence the step.
        std::vector<uint8_t> c(head.begin(), head.begin() + static_cast<long>(at) + 4);
        Put32(c, at, 0x7FFFFFFF);
        // A nil constant takes one byte, so these eight bytes yield eight whole entries before the
        // input ends. The other filler reads as two integers or as the string "a" with its closing
        // zero, depending on the record.
        if (at == 50)
            c.insert(c.end(), {0, 0, 0, 0, 0, 0, 0, 0}); // nil constants
        else
            c.insert(c.end(), {0, 0, 0, 2, 'a', 0, 0, 0});
        // Measured again for each position, because the previous load may have left memory that is
        // not yet collected.
        before = L->global->nblocks;
        EXPECT_EQ(LoadBytes(c), at == 46 ? 1201 : 1198) << at;
        EXPECT_LT(L->global->nblocks, before + 64 * 1024);
    }
}

TEST_F(ChunkTest, NestingDepthIsBounded)
{
    // Opens all functions first and then closes them from the innermost outwards, so f0 contains
    // f1 and so on, depth levels below the main function.
    auto nested = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; i++)
            text += ".function f" + std::to_string(i) + "\n";
        for (int i = 0; i < depth; i++)
            text += "return r0 1\n.end\n";
        return text + "return r0 1\n";
    };
    // The two depths lie on either side of the limit of 200 that the reader names in its message,
    // as ReadRefusalsSayWhereAndWhy checks.
    EXPECT_EQ(LoadBytes(Assemble(nested(150), false)), 0);
    EXPECT_EQ(LoadBytes(Assemble(nested(260), false)), 1203);
}

// One script for the verifier and the code its load must give, where 0 means that it must be
// accepted. The name only labels a failure.
struct VerifyCase {
    const char *name;
    std::string text;
    ErrorCode code;
};

// Puts a raw instruction word into a script, so that a case can choose operand fields freely, such
// as a jump of 100 in a function of two instructions.
std::string Word(uint32_t w)
{
    return ".word " + std::to_string(w) + "\n";
}

// Many cases come in pairs on both sides of a limit, so that a check that is too strict fails as
// surely as one that is too lax.
TEST_F(ChunkTest, Verifier)
{
    // Operands from 250 up name constants, so with one constant 250 is valid and 251 is not. For
    // tforloop the highest register is the larger of A + C + 5 (the copies) and A + 2C + 3 (the
    // last result). With A 0 and C 1 that is 6, so 7 registers fit and 6 do not. With C 121, A 4
    // gives 249, the last register of a 250-register frame, and A 5 gives 250, one too many.
    std::vector<VerifyCase> cases = {
        {"LastIsNotReturn", "loadconst r0 1", 1203},
        {"ConstantBeyondTheTable", ".const 1\n" + Word(VmMakeABC(OpAdd, 0, 0, 251)) + "return r0 1", 1203},
        {"ConstantInTheTable", ".const 1\n" + Word(VmMakeABC(OpAdd, 0, 0, 250)) + "return r0 1", 0},
        {"GosubKindPasses", "gosub l\nl:\nreturn r0 1", 0},
        {"GosubReturnWithAnyB", Word(VmMakeABC(OpReturn, 0, 300, 1)) + "return r0 1", 0},
        {"ReturnWithTooManyValues", Word(VmMakeABC(OpReturn, 0, 300, 2)) + "return r0 1", 1203},
        {"JumpOutOfTheCode", Word(VmMakeJ(0, 100)) + "return r0 1", 1203},
        {"JumpBeforeTheCode", Word(VmMakeJ(0, -2)) + "return r0 1", 1203},
        {"ForLoopTargetOutside", ".maxstack 5\n" + Word(VmMakeAsBx(OpForLoop, 0, 5)) + "return r0 1", 1203},
        {"ForLoopRegisters", ".maxstack 3\nl:\nforloop r1 l\nreturn r0 1", 1203},
        {"ForLoopFits", ".maxstack 3\nl:\nforloop r0 l\nreturn r0 1", 0},
        {"TForPrepTargetOutside", Word(VmMakeAsBx(OpTForPrep, 0, -3)) + "return r0 1", 1203},
        {"TForPrepRegisters", ".maxstack 2\nl:\ntforprep r1 l\nreturn r0 1", 1203},
        {"TForLoopRegisters", ".maxstack 6\ntforloop r0 1\njump l\nl:\nreturn r0 1", 1203},
        {"TForLoopFits", ".maxstack 7\ntforloop r0 1\njump l\nl:\nreturn r0 1", 0},
        {"TForLoopNeedsAJump", ".maxstack 9\ntforloop r0 1\nreturn r0 1", 1203},
        // C + 1 results land at A + C + 3 and up: with C above 2 they reach past the copies.
        {"TForLoopResultsBeyondTheFrame", ".maxstack 9\ntforloop r0 3\njump l\nl:\nreturn r0 1", 1203},
        {"TForLoopResultsFit", ".maxstack 10\ntforloop r0 3\njump l\nl:\nreturn r0 1", 0},
        {"TForLoopWideBeyondTheFrame", ".maxstack 250\ntforloop r0 200\njump l\nl:\nreturn r0 1", 1203},
        {"TForLoopWideFits", ".maxstack 250\ntforloop r4 121\njump l\nl:\nreturn r0 1", 0},
        {"TForLoopWideOneTooMany", ".maxstack 250\ntforloop r5 121\njump l\nl:\nreturn r0 1", 1203},
        {"ComparisonNeedsAJump", "eq 1 r0 r0\nreturn r0 1", 1203},
        {"ParametersBeyondTheFrame", ".params 5\n.maxstack 3\nreturn r0 1", 1203},
        {"VarargTableBeyondTheFrame", ".params 2\n.vararg\n.maxstack 2\nreturn r0 1", 1203},
        {"UpvalueBeyondCount", "getupval r0 u0\nreturn r0 1", 1203},
        {"ClosureWithoutCaptures",
         ".function f\n.upval a\nreturn r0 1\n.end\n" + Word(VmMakeABx(OpClosure, 0, 0)) + "return r0 1",
         1203},
        {"FrameTooLarge", ".maxstack 251\nreturn r0 1", 1203},
        {"ConcatBackwards", "concat r0 r2 r1\nreturn r0 1", 1203},
        {"LineInfoOfWrongLength", ".lineinfo 1 2 3\nreturn r0 1", 1203},
        {"OpenCallWithoutConsumer", "call r0 1 0\nreturn r0 1", 1203},
        {"OpenCallIntoReturn", "call r0 1 0\nreturn r0 0", 0},
        {"GlobalNameMustBeAString", ".const 1\n" + Word(VmMakeABx(OpGetGlobal, 0, 0)) + "return r0 1", 1203},
    };
    // Starting at VM_NUM_OPCODES lets the range shrink by itself when an opcode is added. These
    // cases share one name, so the trace alone does not tell which number failed.
    for (int op = VM_NUM_OPCODES; op < 64; op++)
        cases.push_back({"UnknownOpcode", Word(VmMakeABC(op, 0, 0, 0)) + "return r0 1", 1203});
    for (const VerifyCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LoadBytes(Assemble(c.text, false)), c.code);
    }
}

// The loader tells the tools where the verifier refused a chunk: the path of nested function
// indices from the main function, the instruction (-1 for the function as a whole) and the
// rule; a chunk refused for anything else carries no rule.
TEST_F(ChunkTest, VerifierReportsWhereAndWhy)
{
    // In DeepInTheTree the path {1, 1} leads from main to its second function b and on to b's
    // second function d. Instruction 1 there is the move to r9, in a frame of 2 registers. The
    // rule texts are compared word for word, so rewording one in the verifier means changing it
    // here too.
    struct Case {
        const char *name;
        std::string text;
        std::vector<int> path;
        int pc;
        const char *rule;
    } cases[] = {
        {"LastIsNotReturn", "loadnil r0 r0\nloadconst r0 1", {}, 1, "the last instruction is not a return"},
        {"ComparisonNeedsAJump",
         "eq 1 r0 r0\nloadnil r0 r0\nreturn r0 1",
         {},
         0,
         "a comparison or test is not followed by a jump"},
        {"DeepInTheTree",
         ".function a\nreturn r0 1\n.end\n.function b\n.function c\nreturn r0 1\n.end\n.function d\n"
         ".maxstack 2\nloadnil r0 r0\nmove r9 r0\nreturn r0 1\n.end\nreturn r0 1\n.end\nreturn r0 1",
         {1, 1},
         1,
         "register A is outside the frame"},
        {"FrameTooLarge", ".maxstack 251\nreturn r0 1", {}, -1, "the frame holds more than 250 registers"},
        {"JumpOutOfTheCode",
         Word(VmMakeJ(0, 100)) + "return r0 1",
         {},
         0,
         "the jump target is outside the code"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> chunk = Assemble(c.text, false);
        VmVerifyReport report;
        EXPECT_EQ(VmLoadBufferReport(L, chunk.data(), chunk.size(), "=t", &report), 1203);
        // Only the first depth entries of path are meaningful, so the vector is built from exactly
        // that range.
        EXPECT_EQ(std::vector<int>(report.path, report.path + report.depth), c.path);
        EXPECT_EQ(report.pc, c.pc);
        // Fatal, so that the text comparison below does not go on with a missing rule.
        ASSERT_NE(report.rule, nullptr);
        EXPECT_STREQ(report.rule, c.rule);
        // The plain loader must agree with the reporting one on the code.
        EXPECT_EQ(LoadBytes(chunk), 1203);
    }
    // The code is 1203 here as well, so the code alone cannot tell a verifier refusal from one
    // made while reading; the null rule does.
    std::vector<uint8_t> chunk = Assemble(".source none\nreturn r0 1", false);
    VmVerifyReport report;
    EXPECT_EQ(VmLoadBufferReport(L, chunk.data(), chunk.size(), "=t", &report), 1203);
    EXPECT_EQ(report.rule, nullptr);
    chunk = Assemble("return r0 1");
    EXPECT_EQ(VmLoadBufferReport(L, chunk.data(), chunk.size(), "=t", &report), 0);
    EXPECT_EQ(report.rule, nullptr);
}

// Where the index of the number constant `value` (type byte, then its big-endian bits) lies.
size_t NumberConstantAt(const std::vector<uint8_t> &chunk, double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    std::vector<uint8_t> pattern = {VM_TNUMBER};
    for (int shift = 56; shift >= 0; shift -= 8)
        pattern.push_back(static_cast<uint8_t>(bits >> shift));
    auto at = std::search(chunk.begin(), chunk.end(), pattern.begin(), pattern.end());
    EXPECT_NE(at, chunk.end()) << value;
    return static_cast<size_t>(at - chunk.begin());
}

// A chunk refused while it is read says why, where the faulty field starts and in which
// function, as a verifier refusal does: every refusal of the reader, each with its code.
// Offsets as in RecordErrors ("=asm": line defined at 30, the line-info count at 38, the
// upvalue-name count at 46, the constant count at 50).
TEST_F(ChunkTest, ReadRefusalsSayWhereAndWhy)
{
    const std::vector<uint8_t> plain = Assemble("return r0 1");
    // Overwrites bytes in a copy of the plain chunk without changing its length, so the offsets of
    // all other fields stay as they are.
    auto patched = [&](size_t at, std::initializer_list<uint8_t> bytes) {
        std::vector<uint8_t> b = plain;
        std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<long>(at));
        return b;
    };
    const std::vector<uint8_t> upvalues = [] {
        std::vector<uint8_t> b = Assemble(".upval a\nreturn r0 1", false);
        b[34] = 2; // nups 2, but one upvalue name
        return b;
    }();
    const std::vector<uint8_t> constantType = [] {
        std::vector<uint8_t> b = Assemble(".const 1\nreturn r0 1");
        b[54] = 5;
        return b;
    }();
    const std::vector<uint8_t> nestedType = [] {
        std::vector<uint8_t> b =
            Assemble("closure r0 f\nreturn r0 1\n.function f\n.linedefined 3\n.const 7\nreturn r0 1\n.end");
        // The search pattern includes the type byte, so the position has to be found before that
        // byte is changed. For the same reason the table below finds the expected offset in a
        // newly assembled, unpatched chunk, whose script must stay identical to this one.
        b[NumberConstantAt(b, 7)] = 9;
        return b;
    }();
    std::vector<uint8_t> longSize = Assemble(".sizesize 8\nreturn r0 1");
    longSize[21] = 1; // the high word of the source's size
    // Builds 260 nested functions. Reading stops at the first one beyond the limit of 200, which
    // is why its expected path has 201 entries, each 0 because every function is its parent's
    // first.
    std::string deep;
    for (int i = 0; i < 260; i++)
        deep += ".function f" + std::to_string(i) + "\n";
    for (int i = 0; i < 260; i++)
        deep += "return r0 1\n.end\n";
    const std::vector<uint8_t> tooDeep = Assemble(deep + "return r0 1\n", false);

    // The offset is where the field starts, not where the input ends: a chunk cut after 32 bytes
    // reports 30, the start of the line defined. A negative offset means that it is not compared.
    // The source is empty when the main function's own name is what could not be read, as there is
    // no parent to take one from.
    struct Case {
        const char *name;
        std::vector<uint8_t> chunk;
        ErrorCode code;
        const char *fault;
        long long offset;
        bool inHeader;
        std::vector<int> path;
        int lineDefined;
        const char *source = "=asm"; // the function's, or its parent's before its own is read
    } cases[] = {
        {"empty", {}, 1198, "the chunk ends inside the header", 0, true, {}, 0},
        {"signature", patched(2, {'Y'}), 1204, "no chunk signature", 0, true, {}, 0},
        {"int size", patched(5, {8}), 1199, "the size of an int is 8, not 4", 5, true, {}, 0},
        {"size width", patched(6, {2}), 1199, "the size of a size field is 2, not 4 or 8", 6, true, {}, 0},
        {"B width", patched(10, {8}), 1199, "the width of B is 8, not 9", 10, true, {}, 0},
        {"test number",
         Assemble(".testnumber 1.5\nreturn r0 1", false),
         1205,
         "the test number is 1.5, not 31415926",
         13,
         true,
         {},
         0},
        {"cut in the test number",
         std::vector<uint8_t>(plain.begin(), plain.begin() + 15),
         1198,
         "the chunk ends inside the header",
         13,
         true,
         {},
         0},
        {"cut in the line defined",
         std::vector<uint8_t>(plain.begin(), plain.begin() + 32),
         1198,
         "the chunk ends inside the line defined",
         30,
         false,
         {},
         0},
        {"cut in the code",
         std::vector<uint8_t>(plain.begin(), plain.end() - 1),
         1198,
         "the chunk ends inside the code",
         static_cast<long long>(plain.size() - 4),
         false,
         {},
         0},
        {"negative line defined",
         patched(30, {0x80, 0, 0, 0}),
         1200,
         "the line defined is negative (-2147483648)",
         30,
         false,
         {},
         0},
        {"negative line-info count",
         patched(38, {0xFF, 0xFF, 0xFF, 0xFF}),
         1200,
         "the line info count is negative (-1)",
         38,
         false,
         {},
         0},
        {"upvalue names", upvalues, 1201, "1 upvalue names for 2 upvalues", 46, false, {}, 0},
        {"constant type", constantType, 1202, "constant 0 has the unknown type 5", 54, false, {}, 0},
        {"constant type of a nested function",
         nestedType,
         1202,
         "constant 0 has the unknown type 9",
         static_cast<long long>(
             NumberConstantAt(Assemble("closure r0 f\nreturn r0 1\n.function f\n.linedefined "
                                       "3\n.const 7\nreturn r0 1\n.end"),
                              7)),
         false,
         {0},
         3},
        {"no source",
         Assemble(".source none\nreturn r0 1", false),
         1203,
         "the main function has no source name",
         21,
         false,
         {},
         0,
         ""},
        {"string constant without text",
         Assemble(".const none\nreturn r0 1", false),
         1203,
         "a string constant has no text",
         55,
         false,
         {},
         0},
        {"size of 4 GB", longSize, 1203, "the size of the source name is 4 GB or more", 21, false, {}, 0, ""},
        {"nested too deep", tooDeep, 1203, "functions are nested deeper than 200", -1, false,
         std::vector<int>(201, 0), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VmVerifyReport report;
        EXPECT_EQ(VmLoadBufferReport(L, c.chunk.data(), c.chunk.size(), "=t", &report), c.code);
        // Refusals while reading fill in fault and leave rule null, which keeps them apart from
        // those of the verifier.
        EXPECT_EQ(report.rule, nullptr);
        EXPECT_STREQ(report.fault, c.fault);
        if (c.offset >= 0) {
            EXPECT_EQ(report.offset, c.offset);
        }
        EXPECT_EQ(report.inHeader, c.inHeader);
        // A fault in the header comes before any function is read, so there is no path, line or
        // source to compare.
        if (c.inHeader) continue;
        EXPECT_EQ(std::vector<int>(report.path, report.path + report.depth), c.path);
        EXPECT_EQ(report.lineDefined, c.lineDefined);
        EXPECT_STREQ(report.source, c.source);
    }

    // However the chunk is cut, the report names the field it ends in and where that starts.
    const std::vector<uint8_t> full = Assemble(kFullChunk, false);
    for (size_t n = 0; n < full.size(); n++) {
        VmVerifyReport report;
        // Fatal, because the next line builds a string from report.fault, which must not be null.
        ASSERT_EQ(VmLoadBufferReport(L, full.data(), n, "=t", &report), 1198) << "cut at " << n;
        // Searching backwards from position 0 can match only at the start, so this tests for the
        // prefix.
        EXPECT_EQ(std::string(report.fault).rfind("the chunk ends inside ", 0), 0u) << report.fault;
        EXPECT_LE(report.offset, static_cast<long long>(n)) << "cut at " << n;
        // The longest field in this script is 32 bytes, such as main's eight instructions of four
        // bytes each, so no cut lies further than that from the start of its field. A longer
        // function in kFullChunk would need a larger bound.
        EXPECT_GE(report.offset + 32, static_cast<long long>(n)) << "cut at " << n << ": " << report.fault;
        // The header takes bytes 0 to 20, so a cut at 21 is the first that falls in the main
        // function.
        EXPECT_EQ(report.inHeader, n < 21) << "cut at " << n;
    }
}

TEST_F(ChunkTest, ChunkNamesDefaultAndShow)
{
    std::vector<uint8_t> chunk = Assemble("return r0 1");
    // A null chunk name is allowed, and the load still succeeds.
    EXPECT_EQ(VmLoadBuffer(L, chunk.data(), chunk.size(), nullptr), 0);
    char out[VM_IDSIZE];
    VmChunkId(out, "=stdin", sizeof out);
    EXPECT_STREQ(out, "stdin");
    std::string path = "@" + std::string(100, 'p') + "/file.vxs";
    VmChunkId(out, path.c_str(), sizeof out);
    // A long path loses its beginning, since the file name is at the end: the last 52 characters
    // are 43 times 'p' and "/file.vxs", with three dots in front.
    EXPECT_EQ(std::string(out), "..." + path.substr(path.size() - 52));
    VmChunkId(out, "line one\nline two", sizeof out);
    // Source text is shown only up to its first line break, and the dots mark that more follows;
    // the short text below fits whole and gets none.
    EXPECT_STREQ(out, "[string \"line one...\"]");
    VmChunkId(out, "short", sizeof out);
    EXPECT_STREQ(out, "[string \"short\"]");
}

} // namespace
} // namespace vmcore
