// Values, strings and tables: interning, number syntax and formatting, the integer
// conversions, table sizing, nil keys, traversal and the metamethod absence cache.
#include "core_fixture.h"

#include <clocale>
#include <cmath>
#include <limits>

namespace vmcore
{
namespace
{

class ValuesTest : public CoreTest
{
  protected:
    // Runs fn protected so that a raised code comes back.
    template <typename F> ErrorCode Protected(F fn)
    {
        // VmRunProtected takes a plain function pointer, so the lambda captures nothing and gets
        // fn through ud. The address of the parameter stays valid because the call finishes before
        // Protected returns.
        return VmRunProtected(
            L, [](VmState *, void *ud) { (*static_cast<F *>(ud))(); }, &fn);
    }

    VmValue Num(double n)
    {
        VmValue v;
        VmSetNumber(&v, n);
        return v;
    }
    VmValue Str(const char *s)
    {
        VmValue v;
        VmSetStringValue(&v, VmNewStringZ(L, s));
        return v;
    }
};

TEST_F(ValuesTest, StringsAreInterned)
{
    VmString *a = VmNewString(L, "hello\0world", 11);
    VmString *b = VmNewString(L, "hello\0world", 11);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->length, 11u);
    // The length 11 counts the zero byte. If strings ended there, this five-byte string would be
    // the same object as a.
    EXPECT_NE(VmNewString(L, "hello", 5), a);
}

TEST_F(ValuesTest, StringTableGrowsWhenFull)
{
    VmGlobalState *g = L->global;
    ASSERT_EQ(g->strsize, 32);
    int n = 0;
    // The loop watches the number of strings in use and not n, since the state may hold strings of
    // its own. The counter in the text makes each string new, as a repeated one would not add an
    // entry.
    while (g->strnuse < 32)
        VmNewStringZ(L, ("grow" + std::to_string(n++)).c_str());
    EXPECT_EQ(g->strsize, 32);
    // Filling the last slot does not resize the table; the next new string finds it full and
    // doubles it from 32 to 64.
    VmNewStringZ(L, "the 33rd");
    EXPECT_EQ(g->strsize, 64);
}

TEST_F(ValuesTest, NumberSyntax)
{
    // The two hex prefixes differ: "$" alone reads as 0, while "0x" alone is refused. A blank may
    // come before a decimal number but not before "$". Values beyond 32 bits stop at 4294967295,
    // and "$-1" gives the same number as the unsigned form of -1.
    struct Case {
        const char *text;
        int ok;
        double value;
    } cases[] = {
        {"$10", 1, 16},
        {"0x10", 1, 16},
        {"$", 1, 0},
        {"0x", 0, 0},
        {"$ff ", 1, 255},
        {" $ff", 0, 0},
        {"0x100000000", 1, 4294967295.0},
        {"0Xff", 1, 255},
        {"", 0, 0},
        {"12a", 0, 0},
        {"12 ", 1, 12},
        {" 12", 1, 12},
        {"1.5", 1, 1.5},
        {"-3e2", 1, -300},
        {"0xg", 0, 0},
        {"$-1", 1, 4294967295.0},
        {"$fffffffff", 1, 4294967295.0},
        {"12\t\n", 1, 12},
        {"1,5", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        double v = -12345;
        EXPECT_EQ(VmStrToNumber(c.text, &v), c.ok);
        // For refused text only the return value is checked, not what v holds.
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        }
    }
}

TEST_F(ValuesTest, NumbersIgnoreTheProcessLocale)
{
    const char *saved = std::setlocale(LC_NUMERIC, nullptr);
    // The string is copied because a later setlocale call may overwrite the buffer that saved
    // points to.
    std::string keep = saved != nullptr ? saved : "C";
    bool switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr ||
                    std::setlocale(LC_NUMERIC, "de_DE") != nullptr;
    double v = 0;
    // These checks are EXPECT and not ASSERT, so a failure still reaches the line that restores
    // the locale for the whole process.
    EXPECT_EQ(VmStrToNumber("1.5", &v), 1);
    EXPECT_EQ(v, 1.5);
    char buffer[32];
    VmFormatNumber(buffer, 2.25);
    EXPECT_STREQ(buffer, "2.25");
    std::setlocale(LC_NUMERIC, keep.c_str());
    if (!switched) GTEST_SKIP() << "no German locale installed; checked under the C locale only";
}

TEST_F(ValuesTest, NumbersFormatLikePercentPoint14g)
{
    // Fourteen significant digits are kept. 123456789012345 has fifteen and so switches to
    // exponent form and loses its last digit, while 4294967295 has ten and prints in full.
    struct Case {
        double value;
        const char *text;
    } cases[] = {
        {100, "100"},
        {0.1, "0.1"},
        {1e15, "1e+15"},
        {1.0 / 3, "0.33333333333333"},
        {-0.0, "-0"},
        {123456789012345.0, "1.2345678901234e+14"},
        {1e-5, "1e-05"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {4294967295.0, "4294967295"},
    };
    for (const Case &c : cases) {
        char buffer[32];
        VmFormatNumber(buffer, c.value);
        EXPECT_STREQ(buffer, c.text);
    }
}

TEST_F(ValuesTest, IntegerConversions)
{
    const double nan = std::nan("");
    // Both conversions cut toward zero and clamp. A negative number takes its bits from the signed
    // result: -2.7 becomes -2 and then 0xFFFFFFFE, and -3e9 stops at INT32_MIN, which is
    // 0x80000000. A positive one has the full unsigned range, so 3e9 is clamped as a signed number
    // but kept as bits.
    struct Case {
        double x;
        int32_t truncated;
        uint32_t bits;
    } cases[] = {
        {0, 0, 0},
        {-2.7, -2, 0xFFFFFFFEu},
        {2.7, 2, 2},
        {3e9, INT32_MAX, 3000000000u},
        {-3e9, INT32_MIN, 0x80000000u},
        {2147483648.0, INT32_MAX, 0x80000000u},
        {4294967295.9, INT32_MAX, 0xFFFFFFFFu},
        {1e30, INT32_MAX, 0xFFFFFFFFu},
        {nan, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(VmDoubleToInt32(c.x), c.truncated);
        EXPECT_EQ(VmDoubleToUint32Bits(c.x), c.bits);
    }
}

TEST_F(ValuesTest, NilKeysAreKeyZero)
{
    VmTable *t = VmNewTable(L, 0, 0);
    VmValue nil = VmNilObject;
    // VmTableSet returns the slot for the key and the caller writes the value through it. The
    // store runs protected because a set may raise.
    ASSERT_EQ(Protected([&] { *VmTableSet(L, t, &nil) = Num(5); }), 0);
    EXPECT_EQ(VmTableGetNum(t, 0)->number, 5);
    EXPECT_EQ(VmTableGet(t, &nil)->number, 5);
}

TEST_F(ValuesTest, RehashPutsDenseKeysInTheArray)
{
    VmTable *t = VmNewTable(L, 0, 0);
    VmValue name = Str("name");
    ASSERT_EQ(Protected([&] {
                  for (int k = 0; k <= 9; k++)
                      *VmTableSetNum(L, t, k) = Num(k * 10);
                  *VmTableSet(L, t, &name) = Num(1);
              }),
              0);
    // The array takes the largest power of two that is more than half full. Keys 1 to 9 fill 9 of
    // 16 slots, which is above 8.
    EXPECT_EQ(t->sizearray, 16);
    // Key 0 and the string live in the node part.
    int nodes = 0;
    for (int i = 0; i < VmSizeNode(t); i++)
        nodes += t->node[i].value.type != VM_TNIL;
    EXPECT_EQ(nodes, 2);
    // Growing moves entries between the two parts, so each value is read back to show that none
    // was lost.
    for (int k = 0; k <= 9; k++)
        EXPECT_EQ(VmTableGetNum(t, k)->number, k * 10);
}

TEST_F(ValuesTest, TraversalOrderAndRemovedKeys)
{
    // Keys 1 to 3 in the array part; key 0 and a string in the node part.
    VmTable *t = VmNewTable(L, 4, 2);
    VmValue name = Str("name");
    ASSERT_EQ(Protected([&] {
                  *VmTableSet(L, t, &name) = Num(1);
                  for (int k = 0; k <= 3; k++)
                      *VmTableSetNum(L, t, k) = Num(k);
              }),
              0);
    ASSERT_EQ(t->sizearray, 4);
    std::vector<std::string> order;
    VmValue kv[2];
    // A nil key asks for the first entry; each call then replaces kv with the next key and its
    // value.
    VmSetNil(&kv[0]);
    ASSERT_EQ(Protected([&] {
                  while (VmTableNext(L, t, kv)) {
                      if (kv[0].type == VM_TNUMBER) {
                          order.push_back(std::to_string(static_cast<int>(kv[0].number)));
                          // Removing the current key during traversal is allowed.
                          *VmTableSet(L, t, &kv[0]) = VmNilObject;
                      } else {
                          order.push_back(VmStrData(VmToStr(&kv[0])));
                      }
                  }
              }),
              0);
    ASSERT_EQ(order.size(), 5u);
    // Only the array part has a fixed order. Key 0 and the string may come in either order after
    // it, so just their number is checked, through the size of 5.
    EXPECT_EQ((std::vector<std::string>(order.begin(), order.begin() + 3)),
              (std::vector<std::string>{"1", "2", "3"}));
    VmValue stranger = Str("never there");
    // Traversal has to find the given key to know where to go on, so a key that was never stored
    // raises an error and does not end the loop quietly.
    EXPECT_EQ(Protected([&] { VmTableNext(L, t, &stranger); }), 1206);
}

TEST_F(ValuesTest, StoresClearTheAbsenceCache)
{
    SetGlobalFunction("setmt", [](VmState *state) {
        lua_settop(state, 2);
        VmSetMetatable(state, 1);
        return 0;
    });
    // The first read caches "no __index"; adding one to the metatable takes effect at once.
    ASSERT_EQ(
        Run("newtable r0 0 0\nnewtable r1 0 0\ngetglobal r2 \"setmt\"\nmove r3 r0\nmove r4 r1\ncall r2 3 1\n"
            "self r2 r0 \"x\"\n" // a plain read through OpSelf: nil, and the absence cached
            "newtable r3 0 0\nsettable r3 \"x\" 42\nsettable r1 \"__index\" r3\n"
            "gettable r4 r0 \"x\"\nreturn r4 2"),
        0);
    // With a stale cache the lookup would skip the new "__index" and raise the missing key error.
    EXPECT_EQ(Number(1), 42);
}

TEST_F(ValuesTest, RawEquality)
{
    VmValue a = Num(0), b = Num(-0.0), n = VmNilObject, s1 = Str("x"), s2 = Str("x");
    EXPECT_TRUE(VmRawEqualValues(&a, &b));
    EXPECT_TRUE(VmRawEqualValues(&n, &n));
    // Both calls of Str return the same interned object, so equal text means equal identity.
    EXPECT_TRUE(VmRawEqualValues(&s1, &s2));
    // Raw equality compares types first, unlike the eq instruction, for which nil equals 0.
    EXPECT_FALSE(VmRawEqualValues(&a, &n));
}

} // namespace
} // namespace vmcore
