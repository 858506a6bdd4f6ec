// The math library's commands: thin readers of script numbers around the C library's
// functions, the 32-bit bit operations and the random generators.
#include "libs/math/math_commands.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "common/number_conversions.h"
#include "common/random.h"
#include "kernel/args/args.h"
#include "kernel/registry/command_registration.h"
#include "libs/value_types.h"
#include "platform/environment.h"
#include "platform/time_console.h"
#include "vm/api.h"

#include <cmath>
#include <cstdint>

namespace
{

// The 32-bit pattern of an argument (values from 2^31 up wrap as unsigned). Operands are
// values as the VM's own bit operators see them: NaN works as 0.
uint32_t CheckBits(VmState *state, int index)
{
    // The value becomes an int and is then reread as unsigned, so -1 arrives as 0xFFFFFFFF and the
    // bit commands can shift it without sign effects.
    return static_cast<uint32_t>(VmCheckInt(state, index));
}

// A shift or bit count read the same way.
int64_t CheckCount(VmState *state, int index)
{
    // Counts stay 64 bits wide so that a large count such as 4294967296 still fails the range test
    // in BitNumber instead of wrapping to bit 0.
    return DoubleToInt64Saturated(VmCheckNumber(state, index));
}

// Returns 1 because a command's return value is the number of results it pushed; commands can
// therefore end with a call to this helper.
int PushNumber(VmState *state, double value)
{
    lua_pushnumber(state, value);
    return 1;
}

// Keeps the top bit as magnitude: 0xFFFFFFFF is pushed as 4294967295, where PushSigned would give
// -1.
int PushUnsigned(VmState *state, uint32_t value)
{
    return PushNumber(state, static_cast<double>(value));
}

int PushSigned(VmState *state, int32_t value)
{
    return PushNumber(state, static_cast<double>(value));
}

// A shift by a count outside 0 to 31 gives 0.
uint32_t ShiftLeft(uint32_t x, int64_t n)
{
    // The range test has to come before the shift, because C++ leaves a shift of a 32-bit value by
    // 32 or more, or by a negative count, undefined. Rotate relies on the 0 for counts that leave
    // the word.
    return n < 0 || n >= 32 ? 0 : x << n;
}

uint32_t ShiftRight(uint32_t x, int64_t n)
{
    return n < 0 || n >= 32 ? 0 : x >> n;
}

// Bit width of a rotation or cast type; 0 for other types.
int TypeWidth(int type)
{
    // The 0 for other types is what Rotate and MathCast test before they build a mask or a sign
    // bit from the width.
    switch (type) {
    case VALUETYPE_INTEGER:
        return 32;
    case VALUETYPE_SHORT:
        return 16;
    case VALUETYPE_BYTE:
        return 8;
    default:
        return 0;
    }
}

uint32_t WidthMask(int width)
{
    // Width 32 has its own branch because 1u << 32 is undefined. For width 8 the other branch
    // gives 256 - 1 = 0xFF.
    return width == 32 ? 0xFFFFFFFFu : (1u << width) - 1;
}

// ---- Arithmetic and functions of doubles ------------------------------------------------

using UnaryFunction = double (*)(double);

// The function is a template argument, so each instance is a separate plain function with a
// command's signature, and the command table can hold its address. Results outside a function's
// domain, such as the NaN from Sqrt(-1), are pushed as they are, without an error code.
template <UnaryFunction F> int Unary(VmState *state)
{
    return PushNumber(state, F(VmCheckNumber(state, 1)));
}

// These small wrappers fix the double version of overloaded C library functions, which gives Unary
// one unambiguous function to take as its argument.
double AbsOf(double x)
{
    return std::fabs(x);
}
double SqrtOf(double x)
{
    return std::sqrt(x);
}
double ExpOf(double x)
{
    return std::exp(x);
}
// Natural logarithm: 0 gives minus infinity and a negative number gives NaN.
double LnOf(double x)
{
    return std::log(x);
}
double LdOf(double x)
{
    // Uses the same quotient as MathLog with base 2, so Ld(x) and Log(x, 2) agree.
    return std::log10(x) / std::log10(2.0);
}
double SinOf(double x)
{
    return std::sin(x);
}
double CosOf(double x)
{
    return std::cos(x);
}
double TanOf(double x)
{
    return std::tan(x);
}
double ASinOf(double x)
{
    return std::asin(x);
}
double ACosOf(double x)
{
    return std::acos(x);
}
double ATanOf(double x)
{
    return std::atan(x);
}
double DegOf(double x)
{
    // The factor is pi / 180, shared with RadOf, so the two undo each other up to rounding. Change
    // both together.
    return x / 0.017453292519943295;
}
double RadOf(double x)
{
    return x * 0.017453292519943295;
}
double CeilOf(double x)
{
    return std::ceil(x);
}
double FloorOf(double x)
{
    return std::floor(x);
}

// The fraction keeps the sign of x, because modf cuts toward zero: -2.75 gives -0.75, not 0.25.
double FracOf(double x)
{
    double whole;
    return std::modf(x, &whole);
}

double SgnOf(double x)
{
    // NaN fails both comparisons and gives 0, as both zeros do.
    return x > 0 ? 1 : x < 0 ? -1 : 0;
}

int MathAdd(VmState *state)
{
    return PushNumber(state, VmCheckNumber(state, 1) + VmCheckNumber(state, 2));
}

int MathSub(VmState *state)
{
    return PushNumber(state, VmCheckNumber(state, 1) - VmCheckNumber(state, 2));
}

int MathMul(VmState *state)
{
    return PushNumber(state, VmCheckNumber(state, 1) * VmCheckNumber(state, 2));
}

int MathDiv(VmState *state)
{
    double a = VmCheckNumber(state, 1);
    double b = VmCheckNumber(state, 2);
    // Leaves before anything is pushed, with an error code in place of the result count. The
    // comparison also catches negative zero.
    if (b == 0) return ERR_ZERODIVISION;
    return PushNumber(state, a / b);
}

int MathMod(VmState *state)
{
    double a = VmCheckNumber(state, 1);
    double b = VmCheckNumber(state, 2);
    if (b == 0) return ERR_ZERODIVISION;
    // The remainder takes the sign of the dividend: -7 and 3 give -1.
    return PushNumber(state, std::fmod(a, b));
}

int MathPow(VmState *state)
{
    return PushNumber(state, std::pow(VmCheckNumber(state, 1), VmCheckNumber(state, 2)));
}

// The root is taken as a power, x to 1 / n. A negative x gives NaN when 1 / n is not a whole
// number, so Rt(-8, 3) is NaN and not -2. A zero degree and a negative degree have different error
// codes.
int MathRt(VmState *state)
{
    double x = VmCheckNumber(state, 1);
    double n = VmCheckNumber(state, 2);
    if (n == 0) return ERR_ZERODIVISION;
    if (n < 0) return ERR_WRONGUSAGE;
    return PushNumber(state, std::pow(x, 1 / n));
}

int MathHypot(VmState *state)
{
    return PushNumber(state, std::hypot(VmCheckNumber(state, 1), VmCheckNumber(state, 2)));
}

int MathLog(VmState *state)
{
    double x = VmCheckNumber(state, 1);
    double base = VmCheckNumber(state, 2);
    // Log(100, 10) is 2 / 1 = 2. Base 1 makes the divisor 0, which gives an infinity or NaN and no
    // error code.
    return PushNumber(state, std::log10(x) / std::log10(base));
}

int MathATan2(VmState *state)
{
    return PushNumber(state, std::atan2(VmCheckNumber(state, 1), VmCheckNumber(state, 2)));
}

int MathInt(VmState *state)
{
    return PushSigned(state, DoubleToIntSaturated(VmCheckNumber(state, 1)));
}

// A tie goes to the even neighbour under the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
int MathRound(VmState *state)
{
    // nearbyint rounds as lrint does (halves to even), and the saturation keeps
    // out-of-range values defined.
    return PushSigned(state, DoubleToIntSaturated(std::nearbyint(VmCheckNumber(state, 1))));
}

// Pushes two results, mantissa first. The mantissa's magnitude is from 0.5 up to but excluding 1:
// 8 gives 0.5 and 4, since 0.5 * 2^4 = 8. Zero gives 0 and 0. MathLdExp takes the pair in the same
// order and rebuilds the number.
int MathFrExp(VmState *state)
{
    int exponent = 0;
    double mantissa = std::frexp(VmCheckNumber(state, 1), &exponent);
    lua_pushnumber(state, mantissa);
    lua_pushnumber(state, exponent);
    return 2;
}

int MathLdExp(VmState *state)
{
    double x = VmCheckNumber(state, 1);
    return PushNumber(state, std::ldexp(x, DoubleToIntSaturated(VmCheckNumber(state, 2))));
}

// Each later argument replaces the current one only when strictly better, so a NaN
// argument is skipped and a NaN first argument stays.
template <bool Smaller> int MinMax(VmState *state)
{
    CheckArgs(state, 2, 0, 0, 0);
    int count = lua_gettop(state);
    double best = VmCheckNumber(state, 1);
    for (int i = 2; i <= count; i++) {
        double value = VmCheckNumber(state, i);
        // Min(3, 1, 2) goes from 3 to 1 and stays there, as 2 < 1 is false. Equal values keep the
        // earlier one.
        if (Smaller ? value < best : value > best) best = value;
    }
    return PushNumber(state, best);
}

// The lower bound is tested first, so it wins for an x below it even when the bounds are given in
// reverse. A NaN x fails both tests and is returned unchanged.
int MathLimit(VmState *state)
{
    double x = VmCheckNumber(state, 1);
    double low = VmCheckNumber(state, 2);
    double high = VmCheckNumber(state, 3);
    if (x < low) return PushNumber(state, low);
    if (x > high) return PushNumber(state, high);
    return PushNumber(state, x);
}

// The range includes low and excludes high. With 0 and 10, -1 gives 10 + (-1) = 9, and 10 itself
// gives 0 + 0 = 0. The distance past the bound is carried over once, not repeatedly.
int MathWrap(VmState *state)
{
    double x = VmCheckNumber(state, 1);
    double low = VmCheckNumber(state, 2);
    double high = VmCheckNumber(state, 3);
    if (x < low) return PushNumber(state, high + (x - low));
    if (x >= high) return PushNumber(state, low + (x - high));
    return PushNumber(state, x);
}

// ---- Bit operations ---------------------------------------------------------------------

int MathShl(VmState *state)
{
    uint32_t x = CheckBits(state, 1);
    // The mask brings the count into 0 to 63 before ShiftLeft sees it: 33 gives 0, 64 becomes 0
    // and leaves x unchanged, and -1 becomes 63 and gives 0. MathShr treats its count the same
    // way.
    return PushUnsigned(state, ShiftLeft(x, CheckCount(state, 2) & 63));
}

int MathShr(VmState *state)
{
    uint32_t x = CheckBits(state, 1);
    return PushUnsigned(state, ShiftRight(x, CheckCount(state, 2) & 63));
}

int MathSar(VmState *state)
{
    auto x = static_cast<int32_t>(CheckBits(state, 1));
    int64_t n = CheckCount(state, 2) & 63;
    // Larger counts act as 31, which leaves only copies of the sign: -1 for a negative x, else 0.
    if (n > 31) n = 31;
    // Arithmetic shift spelled out, so that it does not depend on the compiler's choice.
    uint32_t shifted = static_cast<uint32_t>(x) >> n;
    // Fills the vacated high bits with ones for a negative x. For -8 and 1, 0xFFFFFFF8 >> 1 is
    // 0x7FFFFFFC, and the added 0x80000000 makes it 0xFFFFFFFC, which is -4.
    if (x < 0 && n > 0) shifted |= ~(0xFFFFFFFFu >> n);
    return PushSigned(state, static_cast<int32_t>(shifted));
}

// The bit number of BitSet, BitClear and BitTest; -1 outside 0 to 31.
int BitNumber(VmState *state, int index)
{
    int64_t bit = CheckCount(state, index);
    // A bad bit number is refused rather than masked as shift counts are. The callers must test
    // for -1 before they shift by it.
    return bit < 0 || bit > 31 ? -1 : static_cast<int>(bit);
}

int MathBitSet(VmState *state)
{
    uint32_t x = CheckBits(state, 1);
    int bit = BitNumber(state, 2);
    if (bit < 0) return ERR_WRONGUSAGE;
    return PushUnsigned(state, x | (1u << bit));
}

int MathBitClear(VmState *state)
{
    uint32_t x = CheckBits(state, 1);
    int bit = BitNumber(state, 2);
    if (bit < 0) return ERR_WRONGUSAGE;
    return PushUnsigned(state, x & ~(1u << bit));
}

int MathBitTest(VmState *state)
{
    uint32_t x = CheckBits(state, 1);
    int bit = BitNumber(state, 2);
    if (bit < 0) return ERR_WRONGUSAGE;
    // Pushes the number 0 or 1, not a boolean.
    return PushNumber(state, (x >> bit) & 1);
}

int MathBitXor(VmState *state)
{
    uint32_t a = CheckBits(state, 1);
    return PushUnsigned(state, a ^ CheckBits(state, 2));
}

int MathBitComplement(VmState *state)
{
    return PushUnsigned(state, ~CheckBits(state, 1));
}

// Ror and Rol share this code: bits shifted out on one side are joined to those that enter on the
// other, and bits above the chosen width are dropped before and after. Ror of 0x01 by 1 in a byte
// is 0 | 0x01 << 7 = 0x80.
template <bool Left> int Rotate(VmState *state)
{
    uint32_t x = CheckBits(state, 1);
    int64_t n = CheckCount(state, 2);
    int width = TypeWidth(VmOptInt(state, 3, VALUETYPE_INTEGER));
    if (width == 0) return ERR_WRONGUSAGE;
    uint32_t mask = WidthMask(width);
    x &= mask;
    // A left rotation of a whole word is a true rotation modulo 32.
    if (Left && width == 32) n &= 31;
    // A count of 0 is fine at width 32: the second shift is then by 32, which the helpers turn
    // into 0, so x comes back unchanged.
    uint32_t result =
        Left ? ShiftLeft(x, n) | ShiftRight(x, width - n) : ShiftRight(x, n) | ShiftLeft(x, width - n);
    return PushUnsigned(state, result & mask);
}

int MathCast(VmState *state)
{
    uint32_t x = CheckBits(state, 1);
    int isSigned = VmCheckInt(state, 2);
    int width = TypeWidth(VmCheckInt(state, 3));
    if (width == 0) return ERR_WRONGUSAGE;
    uint32_t bits = x & WidthMask(width);
    if (!isSigned) return PushUnsigned(state, bits);
    uint32_t sign = 1u << (width - 1);
    // Subtracts the full range when the sign bit is set: 200 as a signed byte has bit 0x80, so it
    // becomes 200 - 256 = -56. The work is in 64 bits because the range of a 32-bit type, 2^32,
    // does not fit in 32.
    int64_t value = (bits & sign) ? static_cast<int64_t>(bits) - (int64_t{1} << width) : bits;
    return PushNumber(state, static_cast<double>(value));
}

int MathEndianSwap(VmState *state)
{
    uint32_t x = CheckBits(state, 1);
    int bits = VmCheckInt(state, 2);
    // Only the low half is used and the upper half is dropped: 0x12345678 gives 0x7856.
    if (bits == 16) return PushUnsigned(state, ((x & 0xFF) << 8) | ((x >> 8) & 0xFF));
    if (bits == 32) return PushUnsigned(state, __builtin_bswap32(x));
    return ERR_WRONGUSAGE;
}

// ---- Random numbers ---------------------------------------------------------------------

int MathRnd(VmState *state)
{
    double n = VmCheckNumber(state, 1);
    if (n < 0) return ERR_WRONGUSAGE;
    // The fraction is below 1 and n is not negative, so the product is never negative; n = 0 gives
    // 0.
    return PushSigned(state, DoubleToIntSaturated(RandomFraction() * n));
}

int MathRndF(VmState *state)
{
    return PushNumber(state, RandomFraction());
}

int MathRndStrong(VmState *state)
{
    int type = VmCheckInt(state, 1);
    double limit = VmCheckNumber(state, 2);
    if (type == VALUETYPE_INTEGER) {
        // -1 asks for the whole 32-bit range; other limits must name a range of that word.
        if (limit != -1 && !(limit >= 0 && limit <= 4294967295.0)) return ERR_WRONGUSAGE;
        uint32_t value = 0;
        if (!OsRandomBytes(&value, sizeof value)) return ERR_RANDOMIZE;
        if (limit == -1) return PushUnsigned(state, value);
        // The limit is included in the results, hence the + 1, and the sum is 64 bits wide because
        // the largest limit gives 2^32. A limit of 9 gives range 10 and values 0 to 9.
        uint64_t range = static_cast<uint64_t>(limit) + 1;
        return PushNumber(state, static_cast<double>(value % range));
    }
    if (type == VALUETYPE_STRING) {
        if (!(limit >= 0 && limit <= 2147483647.0)) return ERR_WRONGUSAGE;
        auto length = static_cast<size_t>(limit);
        // An empty request is answered here, so neither the allocator nor the random source is
        // asked for zero bytes.
        if (length == 0) {
            lua_pushlstring(state, "", 0);
            return 1;
        }
        auto *bytes = static_cast<char *>(MemAlloc(length, 0));
        if (!bytes) return ERR_MEM;
        if (!OsRandomBytes(bytes, length)) {
            MemFree(bytes);
            return ERR_RANDOMIZE;
        }
        // The explicit length matters because random bytes may include zeros. The buffer is freed
        // here on success and above on failure.
        lua_pushlstring(state, bytes, length);
        MemFree(bytes);
        return 1;
    }
    return ERR_WRONGUSAGE;
}

const ConstantEntry kMathConstants[] = {
    {"PI", nullptr, 3.141592653589793},
    {nullptr, nullptr, 0},
};

} // namespace

// Binds the script names to the functions. The null entry ends the table, so new commands go
// before it.
const CommandTableEntry MathCommands[] = {
    {"Abs", Unary<AbsOf>},
    {"Add", MathAdd},
    {"Sub", MathSub},
    {"Mul", MathMul},
    {"Div", MathDiv},
    {"Mod", MathMod},
    {"Pow", MathPow},
    {"Rt", MathRt},
    {"Sqrt", Unary<SqrtOf>},
    {"Hypot", MathHypot},
    {"Exp", Unary<ExpOf>},
    {"Ln", Unary<LnOf>},
    {"Log", MathLog},
    {"Ld", Unary<LdOf>},
    {"Sin", Unary<SinOf>},
    {"Cos", Unary<CosOf>},
    {"Tan", Unary<TanOf>},
    {"ASin", Unary<ASinOf>},
    {"ACos", Unary<ACosOf>},
    {"ATan", Unary<ATanOf>},
    {"ATan2", MathATan2},
    {"Deg", Unary<DegOf>},
    {"Rad", Unary<RadOf>},
    {"Ceil", Unary<CeilOf>},
    {"Floor", Unary<FloorOf>},
    {"Int", MathInt},
    {"Round", MathRound},
    {"Frac", Unary<FracOf>},
    {"FrExp", MathFrExp},
    {"LdExp", MathLdExp},
    {"Sgn", Unary<SgnOf>},
    {"Min", MinMax<true>},
    {"Max", MinMax<false>},
    {"Limit", MathLimit},
    {"Wrap", MathWrap},
    {"Shl", MathShl},
    {"Shr", MathShr},
    {"Sar", MathSar},
    {"BitSet", MathBitSet},
    {"BitClear", MathBitClear},
    {"BitTest", MathBitTest},
    {"BitXor", MathBitXor},
    {"BitComplement", MathBitComplement},
    {"Ror", Rotate<false>},
    {"Rol", Rotate<true>},
    {"Cast", MathCast},
    {"EndianSwap", MathEndianSwap},
    {"Rnd", MathRnd},
    {"RndF", MathRndF},
    {"RndStrong", MathRndStrong},
    {nullptr, nullptr},
};

ErrorCode InitMathLibrary(VmState *state)
{
    RegisterGlobalCommands(state, MathCommands, "math");
    RegisterConstantTable(state, kMathConstants);
    // Runs once, at opening, and sets the sequence Rnd and RndF draw from. RndStrong takes its
    // bytes from the platform and does not depend on this seed.
    SeedRandomGenerators(static_cast<long>(OsGetSeconds()));
    return 0;
}
