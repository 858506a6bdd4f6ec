// The math library's commands through the native interface: edge cases of arithmetic,
// rounding, bit operations and random numbers, and the generators' sequence for a seed.
#include "support/math_fixture.h"

#include "common/error_codes.h"
#include "common/random.h"
#include "libs/math/math_commands.h"

#include <cmath>
#include <limits>

namespace
{

using libtest::Arg;
using libtest::CommandTest;

// The table uses this both as an argument and as an expected result. NaN compares unequal even to
// itself, so the loop tests for it with std::isnan instead of comparing.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class MathTest : public CommandTest
{
  protected:
    void SetUp() override
    {
        // The base set-up runs first, so the math library is initialised on a state that is
        // already prepared.
        CommandTest::SetUp();
        InitMathLibrary(state);
    }
};

// One command call and its expected outcome. The arguments are Arg values, so numbers and strings
// can mix in a row. In rows that expect an error, result is only a filler.
struct MathCase {
    const char *command;
    std::vector<Arg> args;
    ErrorCode code;
    double result; // checked when code is 0; NaN expects NaN
};

TEST_F(MathTest, CommandsGiveTheirResultOrCode)
{
    // Some rows worked out: Mod keeps the sign of the dividend, so -7 by 3 leaves -1. Wrap
    // excludes its upper limit, so 10 becomes 0 and -3 becomes 7. A comparison with NaN is false,
    // so a leading NaN stays in Max and a later one is passed over in Min. Shl by -1 counts as 63
    // and gives 0, while Sar by 64 counts as 0 and leaves -8. Rol of 0x81 in 8 bits shifts to
    // 0x102, and the bit that falls out returns at the bottom, giving 3.
    const MathCase cases[] = {
        // Division-like commands check for zero; domain errors give the C library's result.
        {"Div", {1, 0}, ERR_ZERODIVISION, 0},
        {"Div", {7, 2}, 0, 3.5},
        {"Mod", {5, 0}, ERR_ZERODIVISION, 0},
        {"Mod", {-7, 3}, 0, -1},
        {"Rt", {8, 3}, 0, 2},
        {"Rt", {8, -3}, ERR_WRONGUSAGE, 0},
        {"Rt", {8, 0}, ERR_ZERODIVISION, 0},
        {"Sqrt", {-1}, 0, kNaN},
        {"Ln", {0}, 0, -std::numeric_limits<double>::infinity()},
        {"Log", {8, 2}, 0, 3},
        {"Ld", {1024}, 0, 10},
        {"Hypot", {3, 4}, 0, 5},
        {"Deg", {3.141592653589793}, 0, 180},
        {"Sgn", {-5}, 0, -1},
        {"Sgn", {0}, 0, 0},
        {"Add", {"2", 3}, 0, 5},
        {"Add", {"x", 3}, 1138, 0},
        // Rounding: Round takes halves to the even neighbour; Int truncates and saturates.
        {"Round", {2.5}, 0, 2},
        {"Round", {3.5}, 0, 4},
        {"Round", {-2.5}, 0, -2},
        {"Round", {1e12}, 0, 2147483647},
        {"Int", {-2.7}, 0, -2},
        {"Int", {kNaN}, 0, 0},
        {"Int", {-3e10}, 0, -2147483648.0},
        {"Frac", {-2.75}, 0, -0.75},
        {"LdExp", {1, 3.9}, 0, 8},
        // Min and Max: only a strictly better argument replaces the current one.
        {"Min", {3, 1, 2}, 0, 1},
        {"Max", {3, 1, 2}, 0, 3},
        {"Min", {1, kNaN, 0.5}, 0, 0.5},
        {"Max", {kNaN, 5}, 0, kNaN},
        {"Min", {1}, ERR_MISSINGPARAMTR, 0},
        {"Limit", {15, 0, 10}, 0, 10},
        {"Limit", {-1, 0, 10}, 0, 0},
        {"Wrap", {12, 0, 10}, 0, 2},
        {"Wrap", {-3, 0, 10}, 0, 7},
        {"Wrap", {10, 0, 10}, 0, 0},
        // Shifts: counts modulo 64; logical ones give 0 from 32 on, Sar acts as 31.
        {"Shl", {1, 31}, 0, 2147483648.0},
        {"Shl", {1, 32}, 0, 0},
        {"Shl", {1, 64}, 0, 1},
        {"Shl", {1, -1}, 0, 0},
        {"Shr", {4294967295.0, 28}, 0, 15},
        {"Shr", {-1, 31}, 0, 1},
        {"Sar", {-8, 1}, 0, -4},
        {"Sar", {-8, 40}, 0, -1},
        {"Sar", {8, 40}, 0, 0},
        {"Sar", {-8, 64}, 0, -8},
        {"Sar", {4294967288.0, 1}, 0, -4},
        {"BitSet", {0, 31}, 0, 2147483648.0},
        {"BitSet", {0, 32}, ERR_WRONGUSAGE, 0},
        {"BitSet", {0, -1}, ERR_WRONGUSAGE, 0},
        {"BitClear", {4294967295.0, 0}, 0, 4294967294.0},
        {"BitTest", {4, 2}, 0, 1},
        {"BitTest", {4, 1}, 0, 0},
        {"BitTest", {4, 99}, ERR_WRONGUSAGE, 0},
        {"BitXor", {0xFF00, 0x0FF0}, 0, 0xF0F0},
        {"BitComplement", {0}, 0, 4294967295.0},
        // Rotations within 32, 16 or 8 bits.
        {"Ror", {1, 1}, 0, 2147483648.0},
        {"Ror", {0x12345678, 32}, 0, 0x12345678},
        {"Ror", {0x12345678, 0}, 0, 0x12345678},
        {"Rol", {2147483648.0, 33}, 0, 1},
        {"Rol", {2147483648.0, -1}, 0, 0x40000000},
        {"Rol", {0x81, 1, 7}, 0, 3},
        {"Rol", {0x1FF81, 1, 7}, 0, 3},
        {"Ror", {1, 1, 6}, 0, 32768},
        {"Ror", {0x10000, 1, 6}, 0, 0},
        {"Rol", {0x8001, 16, 6}, 0, 0x8001},
        {"Rol", {1, 1, 2}, ERR_WRONGUSAGE, 0},
        {"Cast", {0xFF, 1, 7}, 0, -1},
        {"Cast", {0xFF, 0, 7}, 0, 255},
        {"Cast", {0x8000, 1, 6}, 0, -32768},
        {"Cast", {0x8000, 0, 6}, 0, 32768},
        {"Cast", {4294967295.0, 1, 1}, 0, -1},
        {"Cast", {-1, 0, 1}, 0, 4294967295.0},
        {"Cast", {1, 0, 2}, ERR_WRONGUSAGE, 0},
        {"EndianSwap", {0x1234, 16}, 0, 0x3412},
        {"EndianSwap", {0xAB1234, 16}, 0, 0x3412},
        {"EndianSwap", {0x12345678, 32}, 0, 0x78563412},
        {"EndianSwap", {0x1234, 24}, ERR_WRONGUSAGE, 0},
        // Random numbers that need no seed to check.
        {"Rnd", {1}, 0, 0},
        {"Rnd", {0}, 0, 0},
        {"Rnd", {-1}, ERR_WRONGUSAGE, 0},
        {"RndStrong", {1, 0}, 0, 0},
        {"RndStrong", {2, 0}, ERR_WRONGUSAGE, 0},
        {"RndStrong", {1, -2}, ERR_WRONGUSAGE, 0},
        {"RndStrong", {3, -1}, ERR_WRONGUSAGE, 0},
    };
    for (const MathCase &c : cases) {
        // The pointer difference gives the row's index, which works only because c is a reference
        // into the array and not a copy.
        std::string label = std::string(c.command) + " #" + std::to_string(&c - cases);
        ErrorCode code = Call(c.command, c.args);
        EXPECT_EQ(code, c.code) << label;
        // After an error, expected or not, there is no result to check, and the loop goes on with
        // the next row.
        if (code != 0 || c.code != 0) continue;
        // Exactly one value must be on the stack before Number(1) is read; a wrong count ends the
        // whole test.
        ASSERT_EQ(Top(), 1) << label;
        // EXPECT_DOUBLE_EQ never accepts NaN, so that case needs its own branch. It does accept
        // equal infinities, as in the Ln row, and tolerates a difference in the last few bits.
        if (std::isnan(c.result))
            EXPECT_TRUE(std::isnan(Number(1))) << label;
        else
            EXPECT_DOUBLE_EQ(Number(1), c.result) << label;
    }
}

TEST_F(MathTest, FrExpGivesMantissaAndExponent)
{
    // 12 is 0.75 * 2^4: the mantissa lies from 0.5 up to but not including 1, and the exponent
    // follows as a second result.
    ASSERT_EQ(Call("FrExp", {12}), 0);
    ASSERT_EQ(Top(), 2);
    EXPECT_DOUBLE_EQ(Number(1), 0.75);
    EXPECT_DOUBLE_EQ(Number(2), 4);
}

TEST_F(MathTest, PiIsARuntimeConstant)
{
    const char *text = nullptr;
    double value = 0;
    // A return of 1 means the name was found. A numeric constant comes back in value, and text
    // stays null.
    ASSERT_EQ(LookupConstant(state, "PI", &text, &value), 1);
    EXPECT_EQ(text, nullptr);
    EXPECT_DOUBLE_EQ(value, 3.141592653589793);
}

// drand48 is the 48-bit generator x' = (0x5DEECE66D x + 11) mod 2^48 started from
// (seed << 16) | 0x330E; these are its first values for seed 12345.
TEST_F(MathTest, RndAndRndFFollowTheSeededSequence)
{
    // Every draw below moves the same sequence on, whether RndF or Rnd makes it, so the order of
    // these calls is part of the expectation.
    SeedRandomGenerators(12345);
    ASSERT_EQ(Call("RndF"), 0);
    EXPECT_DOUBLE_EQ(Number(1), 0.22532851279629895);
    ASSERT_EQ(Call("Rnd", {100}), 0);
    EXPECT_EQ(Number(1), 91); // 0.919183068533556 * 100
    ASSERT_EQ(Call("RndF"), 0);
    EXPECT_DOUBLE_EQ(Number(1), 0.20684125324818226);
    ASSERT_EQ(Call("Rnd", {1000}), 0);
    EXPECT_EQ(Number(1), 724); // 0.7247797202753148 * 1000
    // With a limit of 1 the result can only be 0, yet the call still uses up a number. If it did
    // not, the next RndF would give about 0.7322.
    ASSERT_EQ(Call("Rnd", {1}), 0);
    EXPECT_EQ(Number(1), 0);
    ASSERT_EQ(Call("RndF"), 0);
    EXPECT_DOUBLE_EQ(Number(1), 0.9064823591470343);

    // Seeding again with the same value restarts the sequence at its first number.
    SeedRandomGenerators(12345);
    ASSERT_EQ(Call("RndF"), 0);
    EXPECT_DOUBLE_EQ(Number(1), 0.22532851279629895);
}

TEST_F(MathTest, RndStrongGivesBoundedNumbersAndStringsOfTheLength)
{
    // These numbers do not follow a seed, so only their properties can be checked: whole numbers
    // from 0 to 9, with the limit itself included. Repeating the call makes a result outside the
    // range more likely to show.
    for (int i = 0; i < 50; i++) {
        ASSERT_EQ(Call("RndStrong", {1, 9}), 0);
        EXPECT_GE(Number(1), 0);
        EXPECT_LE(Number(1), 9);
        EXPECT_EQ(Number(1), std::floor(Number(1)));
    }
    // A limit of -1 asks for the full unsigned 32-bit range.
    ASSERT_EQ(Call("RndStrong", {1, -1}), 0);
    EXPECT_GE(Number(1), 0);
    EXPECT_LE(Number(1), 4294967295.0);
    // With 3 as the first argument the second one is a length in bytes, and the result is a string
    // of exactly that size.
    ASSERT_EQ(Call("RndStrong", {3, 16}), 0);
    EXPECT_EQ(Type(1), VM_TSTRING);
    EXPECT_EQ(String(1).size(), 16u);
    // Length 0 is valid and gives an empty string, not an error.
    ASSERT_EQ(Call("RndStrong", {3, 0}), 0);
    EXPECT_EQ(String(1), "");
}

} // namespace
