// The interpreter's instructions: truth and comparison rules, integer and bit arithmetic,
// conversions, concatenation, indexing with metamethods, constructors and loops.
#include "core_fixture.h"

#include <cmath>

namespace vmcore
{
namespace
{

// Returns 1 when the test instruction takes its jump, else 0.
std::string Branch(const std::string &setup, const std::string &test)
{
    // The test instruction runs the jump behind it when its condition holds and skips that jump
    // otherwise, so r9 ends up as 1 or 0. r9 lies above the registers the setups use, so nothing
    // the test reads is overwritten. In "return r9 2" the second operand is the result count plus
    // one, hence one value.
    return setup + "\n" + test +
           "\n    jump taken\n    loadconst r9 0\n    return r9 2\ntaken:\n    loadconst r9 1\n    return r9 "
           "2\n";
}

// One program with its expected outcome. With a non-zero code the run must fail with exactly that
// code, and number and str are not looked at.
struct ValueCase {
    const char *name;
    std::string text;
    ErrorCode code;  // expected status
    double number;   // expected first result when it is a number
    const char *str; // expected first result when it is a string, else nullptr
};

class InterpreterTest : public CoreTest
{
};

// Some results need working out. -7 mod 2 is -1 because the remainder keeps the dividend's sign.
// divint cuts its divisor to an integer, so 0.5 becomes 0 and raises 1089. A shift by 32 clears
// the word, while 64 counts as 0 and leaves 1 unchanged. concat joins a whole register range, so
// 1.5, 2 and 1e15 in r0 to r2 give "1.521e+15". The nested loops add (1+2+3) * (1+2+3+4) = 60, as
// rounds with an index of 0 add nothing.
const ValueCase kValueCases[] = {
    // Truth, equality and order.
    {"LoadBoolStoresANumber", "loadbool r0 1\nreturn r0 2", 0, 1, nullptr},
    {"LoadBoolEqualsConstantOne", Branch("loadbool r0 1", "eq 1 r0 1"), 0, 1, nullptr},
    {"NilEqualsZero", Branch("loadnil r0 r0", "eq 1 r0 0"), 0, 1, nullptr},
    {"ZeroEqualsNil", Branch("loadnil r0 r0", "eq 1 0 r0"), 0, 1, nullptr},
    {"NilEqualsEmptyString", Branch("loadnil r0 r0", "eq 1 r0 \"\""), 0, 1, nullptr},
    {"NilIsNotATable", Branch("loadnil r0 r0\nnewtable r1 0 0", "eq 1 r0 r1"), 0, 0, nullptr},
    {"NumberAgainstStringEquality", Branch("", "eq 1 1 \"1\""), 1130, 0, nullptr},
    {"TableAgainstNumberEquality", Branch("newtable r0 0 0", "eq 1 r0 1"), 1030, 0, nullptr},
    {"NilLessThanFive", Branch("loadnil r0 r0", "lt 1 r0 5"), 0, 1, nullptr},
    {"NilNotLessThanMinusFive", Branch("loadnil r0 r0", "lt 1 r0 -5"), 0, 0, nullptr},
    {"MinusFiveLessThanNil", Branch("loadnil r0 r0", "lt 1 -5 r0"), 0, 1, nullptr},
    {"NilLessEqualZero", Branch("loadnil r0 r0", "le 1 r0 0"), 0, 1, nullptr},
    {"ZeroLessEqualNil", Branch("loadnil r0 r0", "le 1 0 r0"), 0, 1, nullptr},
    {"NilLessEqualStringIsFalse", Branch("loadnil r0 r0", "le 1 r0 \"a\""), 0, 0, nullptr},
    {"NilAgainstTableOrder", Branch("loadnil r0 r0\nnewtable r1 0 0", "lt 1 r0 r1"), 1030, 0, nullptr},
    {"StringsByteOrder", Branch("", "lt 1 \"a\" \"b\""), 0, 1, nullptr},
    {"StringsLessEqual", Branch("", "le 1 \"b\" \"a\""), 0, 0, nullptr},
    {"StringWithZeroByteIsLonger", Branch("", "lt 1 \"a\" \"a\\0\""), 0, 1, nullptr},
    {"NumberAgainstStringOrder", Branch("", "lt 1 1 \"2\""), 1130, 0, nullptr},
    {"TestZeroIsFalse", Branch("loadconst r0 0", "test r1 r0 1"), 0, 0, nullptr},
    {"TestEmptyStringIsFalse", Branch("loadconst r0 \"\"", "test r1 r0 1"), 0, 0, nullptr},
    {"TestMinusZeroIsFalse", Branch("loadconst r0 -0.0", "test r1 r0 1"), 0, 0, nullptr},
    {"TestTableIsTrue", Branch("newtable r0 0 0", "test r1 r0 1"), 0, 1, nullptr},
    {"NotOfEmptyString", "loadconst r1 \"\"\nnot r0 r1\nreturn r0 2", 0, 1, nullptr},
    {"NotOfString", "loadconst r1 \"x\"\nnot r0 r1\nreturn r0 2", 0, 0, nullptr},
    // Integer and bit arithmetic.
    {"ModTakesDividendSign", "mod r0 -7 2\nreturn r0 2", 0, -1, nullptr},
    {"ModNegativeDivisor", "mod r0 7 -2\nreturn r0 2", 0, 1, nullptr},
    {"DivIntTruncates", "divint r0 7.9 2\nreturn r0 2", 0, 3, nullptr},
    {"DivIntByTruncatedZero", "divint r0 7 0.5\nreturn r0 2", 1089, 0, nullptr},
    {"DivByZero", "div r0 1 0\nreturn r0 2", 1089, 0, nullptr},
    {"DivIntMinByMinusOne", "divint r0 -2147483648 -1\nreturn r0 2", 0, -2147483648.0, nullptr},
    {"ModMinByMinusOne", "mod r0 -2147483648 -1\nreturn r0 2", 0, 0, nullptr},
    {"DivIntSaturates", "divint r0 1e10 1\nreturn r0 2", 0, 2147483647, nullptr},
    {"DivIntNaNDivisorIsZero", "divint r0 1 nan\nreturn r0 2", 1089, 0, nullptr},
    {"ShiftBy32IsZero", "shiftleft r0 1 32\nreturn r0 2", 0, 0, nullptr},
    {"ShiftBy64WrapsToZeroCount", "shiftleft r0 1 64\nreturn r0 2", 0, 1, nullptr},
    {"ShiftRightIsLogical", "shiftright r0 0x80000000 31\nreturn r0 2", 0, 1, nullptr},
    {"ShiftNegativeLeft", "shiftleft r0 -1 1\nreturn r0 2", 0, 4294967294.0, nullptr},
    {"AndOfMinusOne", "bitand r0 -1 255\nreturn r0 2", 0, 255, nullptr},
    {"OrAboveTwoToThe31", "bitor r0 3000000000 1\nreturn r0 2", 0, 3000000001.0, nullptr},
    {"OrSaturatesAtAllOnes", "bitor r0 1e20 0\nreturn r0 2", 0, 4294967295.0, nullptr},
    {"XorIsUnsigned", "bitxor r0 -1 0\nreturn r0 2", 0, 4294967295.0, nullptr},
    {"NotOfZero", "loadconst r1 0\nbitnot r0 r1\nreturn r0 2", 0, 4294967295.0, nullptr},
    {"Pow", "pow r0 2 10\nreturn r0 2", 0, 1024, nullptr},
    // Conversions.
    {"NumericStringAdds", "add r0 \"10\" 5\nreturn r0 2", 0, 15, nullptr},
    {"HexStringAdds", "add r0 \"$10\" \"0x10\"\nreturn r0 2", 0, 32, nullptr},
    {"StringWithTrailingBlank", "add r0 \"12 \" 0\nreturn r0 2", 0, 12, nullptr},
    {"NilAddsAsZero", "add r0 nil 1\nreturn r0 2", 0, 1, nullptr},
    {"WrongOperand", "add r0 \"12a\" 1\nreturn r0 2", 1030, 0, nullptr},
    {"UnaryMinusOfString", "loadconst r1 \"3\"\nunm r0 r1\nreturn r0 2", 0, -3, nullptr},
    {"UnaryMinusOfTable", "newtable r1 0 0\nunm r0 r1\nreturn r0 2", 1030, 0, nullptr},
    // Concatenation.
    {"ConcatNilAndString", "loadnil r0 r0\nloadconst r1 \"a\"\nconcat r2 r0 r1\nreturn r2 2", 0, 0, "a"},
    {"ConcatNumbers", "loadconst r0 1.5\nloadconst r1 2\nloadconst r2 1e15\nconcat r3 r0 r2\nreturn r3 2", 0,
     0, "1.521e+15"},
    {"ConcatThirds", "div r0 1 3\nloadconst r1 \"\"\nconcat r2 r0 r1\nreturn r2 2", 0, 0, "0.33333333333333"},
    {"ConcatTable", "newtable r0 0 0\nloadconst r1 \"a\"\nconcat r2 r0 r1\nreturn r2 2", 1131, 0, nullptr},
    {"ConcatKeepsEmbeddedZeros", "loadconst r0 \"a\\0\"\nloadconst r1 \"b\"\nconcat r2 r0 r1\nreturn r2 2", 0,
     0, nullptr},
    // Tables.
    {"MissingGlobalIsNil", Branch("getglobal r0 \"nothing\"", "eq 1 r0 nil"), 0, 1, nullptr},
    {"MissingFieldRaises", "newtable r0 0 0\ngettable r1 r0 \"key\"\nreturn r1 2", 1159, 0, nullptr},
    {"IndexingANumber", "loadconst r0 1\ngettable r1 r0 \"key\"\nreturn r1 2", 1132, 0, nullptr},
    {"NilKeyStoresUnderZero", "newtable r0 0 0\nsettable r0 nil 5\ngettable r1 r0 0\nreturn r1 2", 0, 5,
     nullptr},
    {"NaNKeyRaises", "newtable r0 0 0\nsettable r0 nan 5\nreturn r0 1", 1208, 0, nullptr},
    {"ConstructorCountsFromZero",
     "newtable r0 0 0\nloadconst r1 10\nloadconst r2 20\nloadconst r3 30\nsetlist r0 2\n"
     "gettable r4 r0 0\ngettable r5 r0 2\nadd r6 r4 r5\nreturn r6 2",
     0, 40, nullptr},
    {"NodePartTooLarge", "newtable r0 0 25\nreturn r0 1", 1207, 0, nullptr},
    {"ArrayPartTooLarge", "newtable r0 250 0\nreturn r0 1", 1207, 0, nullptr},
    // Loops.
    {"NumericLoopSums",
     "loadconst r3 0\nloadconst r0 0\nloadconst r1 10\nloadconst r2 1\njump check\nbody:\nadd r3 r3 r0\n"
     "check:\nforloop r0 body\nreturn r3 2",
     0, 55, nullptr},
    // The inner loop's jump back is not taken for the outer loop's, nor the other way.
    {"NestedNumericLoops",
     "loadconst r6 0\nloadconst r0 0\nloadconst r1 3\nloadconst r2 1\njump outercheck\nouter:\n"
     "loadconst r3 0\nloadconst r4 4\nloadconst r5 1\njump innercheck\ninner:\nmul r7 r0 r3\n"
     "add r6 r6 r7\ninnercheck:\nforloop r3 inner\noutercheck:\nforloop r0 outer\nreturn r6 2",
     0, 60, nullptr},
    {"NumericLoopNeedsANumber",
     "loadconst r0 \"x\"\nloadconst r1 1\nloadconst r2 1\nforloop r0 done\ndone:\nreturn r0 1", 1024, 0,
     nullptr},
    {"NumericLoopLimitMustConvert",
     "loadconst r0 1\nnewtable r1 0 0\nloadconst r2 1\nforloop r0 done\ndone:\nreturn r0 1", 1024, 0,
     nullptr},
};

TEST_F(InterpreterTest, ValueCases)
{
    for (const ValueCase &c : kValueCases) {
        SCOPED_TRACE(c.name);
        ErrorCode code = Run(c.text);
        // ASSERT_EQ leaves the whole test at the first wrong status, so later rows do not run. The
        // trace above tells which row it was.
        ASSERT_EQ(code, c.code);
        // An expected error is fully checked by its code; there is no result to compare after it.
        if (code != 0) continue;
        ASSERT_GE(lua_gettop(L), 1);
        // A row without str that yields a string, such as ConcatKeepsEmbeddedZeros, is checked for
        // status and result count only. ConcatenationKeepsZeroBytes compares its bytes.
        if (c.str != nullptr) {
            EXPECT_EQ(String(1), c.str);
        } else if (lua_type(L, 1) == VM_TNUMBER) {
            EXPECT_EQ(Number(1), c.number);
        }
    }
}

TEST_F(InterpreterTest, ConcatenationKeepsZeroBytes)
{
    ASSERT_EQ(Run("loadconst r0 \"a\\0\"\nloadconst r1 \"b\"\nconcat r2 r0 r1\nreturn r2 2"), 0);
    // The length 3 has to be passed, since a std::string built from the bare literal would end at
    // the zero byte and hold just "a".
    EXPECT_EQ(String(1), std::string("a\0b", 3));
}

TEST_F(InterpreterTest, MissingFieldNamesTheKey)
{
    ASSERT_EQ(Run("newtable r0 0 0\ngettable r1 r0 \"key\"\nreturn r1 2"), 1159);
    // A string key is reported with its quotes and a number key without them, so the key "1.5" and
    // the key 1.5 can be told apart in the message.
    EXPECT_EQ(gErrorString, "\"key\"");
    ASSERT_EQ(Run("newtable r0 0 0\ngettable r1 r0 1.5\nreturn r1 2"), 1159);
    EXPECT_EQ(gErrorString, "1.5");
}

// Native function that gives a script the type tag of its first argument as a number. The returned
// 1 is the count of values pushed as results.
int TypeOf(VmState *L)
{
    int t = lua_type(L, 1);
    lua_pushnumber(L, t);
    return 1;
}

TEST_F(InterpreterTest, LoopConvertsNilLimitAndStepInPlace)
{
    // The program passes r1 and r2 to typeof after the loop instruction has run. The label done is
    // the very next instruction, so the checks are reached whether or not the loop continues.
    SetGlobalFunction("typeof", TypeOf);
    // Step 0 continues while the index is at or above the limit: -1 against 0 ends at once.
    ASSERT_EQ(Run("loadconst r0 -1\nloadnil r1 r2\nforloop r0 done\ndone:\n"
                  "getglobal r3 \"typeof\"\nmove r4 r1\ncall r3 2 2\n"
                  "getglobal r4 \"typeof\"\nmove r5 r2\ncall r4 2 2\nreturn r3 3"),
              0);
    // Both registers held nil before forloop. A number tag here shows that the converted limit and
    // step were written back to r1 and r2, not just used for the comparison.
    EXPECT_EQ(Number(1), VM_TNUMBER);
    EXPECT_EQ(Number(2), VM_TNUMBER);
}

// A chain of n tables linked through "__index" tables, the last one empty.
void PushIndexChain(VmState *L, int links)
{
    lua_newtable(L); // the last table
    // Each round starts with the previous table on top and ends with the new one in its place, so
    // the function leaves one value, the head of the chain. With n links there are n + 1 tables.
    for (int i = 0; i < links; i++) {
        lua_newtable(L); // t
        lua_newtable(L); // its metatable
        lua_pushstring(L, "__index");
        // The stack is now previous table, t, metatable, "__index", so -4 picks the previous table
        // as the place where lookups in t continue.
        lua_pushvalue(L, -4);
        lua_settable(L, -3);
        VmSetMetatable(L, -2);
        // Setting the metatable popped it, leaving the previous table below t. Removing that one
        // keeps the stack from growing with each link; t still reaches it through "__index".
        VmRemove(L, -2);
    }
}

TEST_F(InterpreterTest, IndexChainsAreBounded)
{
    // The name goes on the stack before the chain, so that lua_settable finds the key below the
    // value and stores the head as a global.
    lua_pushstring(L, "chain");
    PushIndexChain(L, 100);
    lua_settable(L, VM_GLOBALSINDEX);
    // After 100 links the lookup still reaches the last, empty table and fails as an ordinary
    // missing key.
    EXPECT_EQ(Run("getglobal r0 \"chain\"\ngettable r1 r0 \"x\"\nreturn r1 2"), 1159);
    lua_pushstring(L, "chain");
    PushIndexChain(L, 101);
    lua_settable(L, VM_GLOBALSINDEX);
    // One link more passes the limit, so the error is the one for an endless chain, although this
    // chain does end.
    EXPECT_EQ(Run("getglobal r0 \"chain\"\ngettable r1 r0 \"x\"\nreturn r1 2"), 1134);
    EXPECT_EQ(gErrorString, "#1");
}

TEST_F(InterpreterTest, NewindexChainsAreBounded)
{
    // t's metatable sends stores back to t itself: the raw slot stays nil, so the chain
    // never ends on its own.
    lua_pushstring(L, "loop");
    // The fixed indexes below rely on an empty stack at the start: the name is at 1, t at 2 and
    // the metatable at 3.
    lua_newtable(L);
    lua_newtable(L);
    lua_pushstring(L, "__newindex");
    lua_pushvalue(L, 2);
    lua_settable(L, 3);
    // This pops the metatable and leaves the name and t, which is the key and value pair the next
    // store needs.
    VmSetMetatable(L, 2);
    lua_settable(L, VM_GLOBALSINDEX);
    EXPECT_EQ(Run("getglobal r0 \"loop\"\nsettable r0 \"k\" 1\nreturn r0 1"), 1134);
    // A store that runs too deep reports "#2", where the read in IndexChainsAreBounded reports
    // "#1".
    EXPECT_EQ(gErrorString, "#2");
}

TEST_F(InterpreterTest, MetamethodsOfTheExtraEvents)
{
    // mt.__divint, __mod, __lsh, __or, __not and __concat each return their event number.
    const char *events[] = {"__divint", "__mod", "__lsh", "__rsh",    "__or",
                            "__and",    "__xor", "__not", "__concat", "__unm"};
    // The handler returns the index e as its result. Getting e back therefore proves that the
    // instruction looked up its own event and not a neighbouring one, which a fixed result could
    // not show.
    for (int e = 0; e < 10; e++) {
        std::string text = std::string(".function mm\n.params 2\nloadconst r2 ") + std::to_string(e) +
                           "\nreturn r2 2\n.end\nnewtable r0 0 0\nnewtable r1 0 0\nclosure r2 mm\n"
                           "settable r1 \"" +
                           events[e] + "\" r2\nmove r3 r1\n"; // r3: the metatable
        // Give r0 its metatable through the test helper below.
        text += "getglobal r4 \"setmt\"\nmove r5 r0\nmove r6 r1\ncall r4 3 1\n";
        // The entries must stay in the same order as events, because e selects from both arrays.
        // Results go to r7, above the call area r4 to r6 used for setmt. In the concat entry r1 is
        // the metatable itself, which has no metatable, so the handler comes from r0.
        const char *ops[] = {"divint r7 r0 1",  "mod r7 r0 1",    "shiftleft r7 r0 1", "shiftright r7 r0 1",
                             "bitor r7 r0 1",   "bitand r7 r0 1", "bitxor r7 r0 1",    "bitnot r7 r0",
                             "concat r7 r0 r1", "unm r7 r0"};
        text += std::string(ops[e]) + "\nreturn r7 2";
        SetGlobalFunction("setmt", [](VmState *state) {
            // Cutting or padding the stack to two values puts the metatable on top, where
            // VmSetMetatable takes it from, with the target at index 1.
            lua_settop(state, 2);
            VmSetMetatable(state, 1);
            return 0;
        });
        SCOPED_TRACE(events[e]);
        ASSERT_EQ(Run(text), 0);
        EXPECT_EQ(Number(1), e);
    }
}

TEST_F(InterpreterTest, ComparisonMetamethods)
{
    SetGlobalFunction("setmt", [](VmState *state) {
        lua_settop(state, 2);
        VmSetMetatable(state, 1);
        return 0;
    });
    // Two tables sharing a metatable whose __eq says yes and whose __lt says "a < b".
    std::string setup = ".function yes\n.params 2\nloadconst r2 1\nreturn r2 2\n.end\n"
                        "newtable r0 0 0\nnewtable r1 0 0\nnewtable r2 0 0\nclosure r3 yes\n"
                        "settable r2 \"__eq\" r3\nsettable r2 \"__lt\" r3\n"
                        "getglobal r4 \"setmt\"\nmove r5 r0\nmove r6 r2\ncall r4 3 1\n"
                        "getglobal r4 \"setmt\"\nmove r5 r1\nmove r6 r2\ncall r4 3 1\n";
    // r0 and r1 are different tables, so only the shared __eq handler can make them equal.
    ASSERT_EQ(Run(Branch(setup, "eq 1 r0 r1")), 0);
    EXPECT_EQ(Number(1), 1);
    ASSERT_EQ(Run(Branch(setup, "lt 1 r0 r1")), 0);
    EXPECT_EQ(Number(1), 1);
    // Without __le, a <= b is not (b < a): __lt says yes, so <= is false.
    ASSERT_EQ(Run(Branch(setup, "le 1 r0 r1")), 0);
    // For r0 <= r1 the interpreter asks whether r1 < r0. The handler answers 1 whatever its
    // arguments are, and the negation turns that into 0.
    EXPECT_EQ(Number(1), 0);
    // A table without the shared metamethod cannot be ordered.
    ASSERT_EQ(Run(Branch(setup + "newtable r7 0 0\n", "lt 1 r0 r7")), 1030);
}

TEST_F(InterpreterTest, CallMetamethodReceivesTheValue)
{
    SetGlobalFunction("setmt", [](VmState *state) {
        lua_settop(state, 2);
        VmSetMetatable(state, 1);
        return 0;
    });
    ASSERT_EQ(Run(".function call\n.params 2\nadd r2 r1 1\nreturn r2 2\n.end\n"
                  "newtable r0 0 0\nnewtable r1 0 0\nclosure r2 call\nsettable r1 \"__call\" r2\n"
                  "getglobal r4 \"setmt\"\nmove r5 r0\nmove r6 r1\ncall r4 3 1\n"
                  "move r3 r0\nloadconst r4 41\ncall r3 2 2\nreturn r3 2"),
              0);
    // The handler gets the called table in r0 and 41 in r1, and returns 41 + 1. If the table were
    // not put in front of the arguments, r1 would be nil, which adds as zero, and the result would
    // be 1.
    EXPECT_EQ(Number(1), 42);
}

TEST_F(InterpreterTest, CallingANonFunctionNamesTheVariable)
{
    EXPECT_EQ(Run("getglobal r0 \"nosuch\"\ncall r0 1 1\nreturn r0 1"), 1133);
    // The failing register holds only nil, so the name has to come from the instruction that
    // loaded it, here getglobal. "()" marks a failed call and "{}" a failed index.
    EXPECT_EQ(gErrorString, "nosuch()");
    EXPECT_EQ(Run("getglobal r0 \"nosuch\"\ngettable r1 r0 \"x\"\nreturn r0 1"), 1132);
    EXPECT_EQ(gErrorString, "nosuch{}");
    EXPECT_EQ(Run("newtable r0 0 0\nloadnil r1 r1\nsettable r0 \"f\" r1\nself r1 r0 \"f\"\ncall r1 2 "
                  "1\nreturn r0 1"),
              1133);
    // Here the name comes from the key of the self instruction, since the called value was read
    // from a field and not from a global.
    EXPECT_EQ(gErrorString, "f()");
}

TEST_F(InterpreterTest, VarargExtrasCountFromZero)
{
    ASSERT_EQ(
        Run(".function va\n.params 1\n.vararg\n"
            "gettable r2 r1 \"n\"\ngettable r3 r1 0\ngettable r4 r1 2\n"
            "concat r5 r2 r4\nreturn r5 2\n.end\n"
            "closure r0 va\nloadconst r1 \"p\"\nloadconst r2 \"a\"\nloadconst r3 \"b\"\nloadconst r4 \"c\"\n"
            "call r0 5 2\nreturn r0 2"),
        0);
    // The call passes four arguments. "p" fills the fixed parameter r0, and r1 receives a table
    // with "a", "b" and "c" under 0, 1 and 2 and the count 3 under "n". Joining r2 to r4 gives
    // "3", "a" and "c".
    EXPECT_EQ(String(1), "3ac");
}

TEST_F(InterpreterTest, ClosuresShareOpenAndClosedUpvalues)
{
    // inc() adds one to the captured local; after close the closure keeps its own copy.
    ASSERT_EQ(Run(".function inc\n.upval c\ngetupval r0 u0\nadd r0 r0 1\nsetupval r0 u0\nreturn r0 2\n.end\n"
                  "loadconst r0 0\nclosure r1 inc\ncapture r0\n"
                  "move r2 r1\ncall r2 1 1\nmove r2 r1\ncall r2 1 1\n"
                  "close r0\nloadconst r0 100\nmove r2 r1\ncall r2 1 2\nmove r1 r2\nreturn r0 3"),
              0);
    // The first two calls run while the upvalue is open and raise r0 itself from 0 to 2. close
    // then gives the closure its own copy of 2, so the later store of 100 changes r0 alone.
    EXPECT_EQ(Number(1), 100);
    // The third call works on the closed copy, 2 + 1. A closure still tied to r0 would return 101.
    EXPECT_EQ(Number(2), 3);
}

TEST_F(InterpreterTest, SelfCallsAMethod)
{
    ASSERT_EQ(Run(".function get\n.params 2\ngettable r2 r0 \"v\"\nadd r2 r2 r1\nreturn r2 2\n.end\n"
                  "newtable r0 0 0\nsettable r0 \"v\" 40\nclosure r1 get\nsettable r0 \"get\" r1\n"
                  "self r1 r0 \"get\"\nloadconst r3 2\ncall r1 3 2\nreturn r1 2"),
              0);
    // self puts the method in r1 and the object in r2, so only the extra argument 2 has to be
    // loaded, into r3. The call then passes two arguments and the method returns 40 + 2.
    EXPECT_EQ(Number(1), 42);
}

TEST_F(InterpreterTest, TailCallsDoNotGrowTheFrames)
{
    ASSERT_EQ(Run(".function loop\n.params 1\neq 1 r0 0\njump done\ngetglobal r1 \"loop\"\nsub r2 r0 1\n"
                  "tailcall r1 2 0\nreturn r1 0\ndone:\nloadconst r1 \"done\"\nreturn r1 2\n.end\n"
                  "closure r0 loop\nsetglobal r0 \"loop\"\ngetglobal r0 \"loop\"\nloadconst r1 100000\n"
                  "call r0 2 2\nreturn r0 2"),
              0);
    EXPECT_EQ(String(1), "done");
    // The function calls itself 100000 times through its global name. A call record for each level
    // would need far more than 16 entries, so the bound holds only if a tail call reuses the
    // caller's record.
    EXPECT_LE(L->sizeCi, 16);
}

int Pairs(VmState *L)
{
    // A generator over 0, 1, 2: (state, control) -> control + 1, control * 10.
    double control = lua_type(L, 2) == VM_TNUMBER ? lua_tonumber(L, 2) : -1;
    // No results after control value 2: the loop fills its variables with nil, and a nil control
    // ends it.
    if (control >= 2) return 0;
    lua_pushnumber(L, control + 1);
    lua_pushnumber(L, (control + 1) * 10);
    return 2;
}

TEST_F(InterpreterTest, GenericLoopCallsItsGenerator)
{
    // The program jumps to the check first, so the generator runs before the body. While the
    // control is not nil, tforloop lets the jump behind it return to the body; otherwise it skips
    // that jump.
    SetGlobalFunction("gen", Pairs);
    // r1 generator, r2 state, r3 control/first variable, r4 second variable; everything
    // above is the loop's own call area (a native generator pushes its results there).
    ASSERT_EQ(Run("loadconst r0 0\ngetglobal r1 \"gen\"\nloadnil r2 r3\njump check\n"
                  "body:\nadd r0 r0 r4\ncheck:\ntforloop r1 1\njump body\nreturn r0 2"),
              0);
    EXPECT_EQ(Number(1), 0 + 10 + 20);
}

TEST_F(InterpreterTest, GenericLoopWithManyVariablesStaysInItsFrame)
{
    // 121 loop variables: the generator's results (padded with nils) fill R(A + C + 3) up to
    // R(A + 2C + 3), far above the generator copies, and must stay inside the frame.
    ASSERT_EQ(Run(".function g\n.params 2\nreturn r1 2\n.end\n"
                  "loadconst r0 7\nclosure r1 g\nloadnil r2 r3\njump check\n"
                  "body:\nloadconst r0 0\ncheck:\ntforloop r1 120\njump body\nreturn r0 2"),
              0);
    // With A = 1 and C = 120 the results fill R124 to R244. The generator returns its control
    // argument, nil at the start, so the body that would set r0 to 0 must not run.
    EXPECT_EQ(Number(1), 7) << "a nil control ends the loop before its body";
}

TEST_F(InterpreterTest, GenericLoopPrepUsesNext)
{
    // tforprep is given a plain table in r1 and sets up the loop so that this global is the
    // generator and the table its state. A nil key starts the traversal, and at the end a single
    // nil is returned to stop the loop.
    SetGlobalFunction("next", [](VmState *state) {
        lua_settop(state, 2);
        if (VmNext(state, 1)) return 2;
        VmPushNil(state);
        return 1;
    });
    ASSERT_EQ(Run("newtable r1 0 0\nsettable r1 \"a\" 1\nsettable r1 \"b\" 2\nsettable r1 0 3\n"
                  "loadconst r0 0\nloadnil r2 r3\ntforprep r1 check\n"
                  "body:\nadd r0 r0 r4\ncheck:\ntforloop r1 1\njump body\nreturn r0 2"),
              0);
    // The sum 1 + 2 + 3 does not depend on the order in which the keys are visited.
    EXPECT_EQ(Number(1), 6);
}

TEST_F(InterpreterTest, GuardsReturnNoValuesAndKeepTheCaller)
{
    // setlist on a non-table and self with a non-string key end their function only.
    ASSERT_EQ(
        Run(".function bad\nloadconst r0 1\nsetlist r0 0\nloadconst r0 \"not reached\"\nreturn r0 2\n.end\n"
            ".function badself\nnewtable r0 0 0\nloadconst r2 1\nself r0 r0 r2\nreturn r0 2\n.end\n"
            "closure r0 bad\ncall r0 1 2\nclosure r1 badself\ncall r1 1 2\n"
            "loadconst r2 \"caller\"\nreturn r0 4"),
        0);
    // Each guarded function returns nothing, but its caller asked for one value, so r0 and r1 are
    // filled with nil. With r2 that makes three results.
    EXPECT_EQ(lua_gettop(L), 3);
    EXPECT_EQ(lua_type(L, 1), VM_TNIL);
    EXPECT_EQ(lua_type(L, 2), VM_TNIL);
    EXPECT_EQ(String(3), "caller");
    // The current call record is back at the base, so the early exits left no frame behind.
    EXPECT_EQ(L->ci, L->baseCi);
}

TEST_F(InterpreterTest, OpenCallArgumentsNeverCountBelowZero)
{
    // The open call leaves the top below r5; the next open call gets no arguments.
    SetGlobalFunction("count", [](VmState *state) {
        lua_pushnumber(state, lua_gettop(state));
        return 1;
    });
    ASSERT_EQ(Run("getglobal r5 \"count\"\ngetglobal r0 \"count\"\ncall r0 1 0\ncall r5 0 2\nreturn r5 2"),
              0);
    // The first call leaves its one result in r0 and the top at r1. The second takes its arguments
    // from r6 up to the top, which would be 1 - 6 = -5, and must be treated as 0.
    EXPECT_EQ(Number(1), 0);
}

} // namespace
} // namespace vmcore
