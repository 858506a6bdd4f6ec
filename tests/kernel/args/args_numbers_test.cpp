// Numbers that are no finite number (NaN, infinities) through every argument and table-field
// reader: the readers that make an integer, an id, a size or a measure refuse them with 1055
// (or the code a command names for its range), the plain readers keep them as values, and the
// largest finite values saturate where an integer is made.
#include "support/args_vm_fixture.h"

#include "kernel/args/args.h"
#include "kernel/errors/error_slots.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

namespace
{

using NumberReadersTest = KernelVmTest;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A reader under test: it reads argument 2 (argument 1 is a filler, so that the error number
// shows the position) or the field "size" of the table at argument 1, and returns what it read.
struct Reader {
    const char *name;
    bool field;
    std::function<double(VmState *)> read;
    // The code for NaN and infinities; 0 for a plain reader, which keeps them.
    ErrorCode refusal;
    // What the largest finite value and its negative give.
    double largest, smallest;
};

double Int(int32_t v)
{
    return static_cast<double>(v);
}

const Reader kReaders[] = {
    // Arguments.
    {"VmCheckNumber", false, [](VmState *s) { return VmCheckNumber(s, 2); }, 0, DBL_MAX, -DBL_MAX},
    {"luaL_optnumber", false, [](VmState *s) { return luaL_optnumber(s, 2, 5); }, 0, DBL_MAX, -DBL_MAX},
    {"VmCheckFiniteNumber", false, [](VmState *s) { return VmCheckFiniteNumber(s, 2); }, ERR_WRONGUSAGE,
     DBL_MAX, -DBL_MAX},
    {"VmOptFiniteNumber", false, [](VmState *s) { return VmOptFiniteNumber(s, 2, 5); }, ERR_WRONGUSAGE,
     DBL_MAX, -DBL_MAX},
    // The 32-bit pattern: from 2^31 up unsigned, saturating at 0xFFFFFFFF.
    {"VmCheckInt", false, [](VmState *s) { return Int(VmCheckInt(s, 2)); }, ERR_WRONGUSAGE, -1, INT32_MIN},
    {"VmOptInt", false, [](VmState *s) { return Int(VmOptInt(s, 2, 5)); }, ERR_WRONGUSAGE, -1, INT32_MIN},
    {"GetObjectIdArg", false, [](VmState *s) { return Int(GetObjectIdArg(s, 2).id); }, ERR_WRONGUSAGE,
     INT32_MAX, INT32_MIN},
    {"GetOptIntArg", false, [](VmState *s) { return Int(GetOptIntArg(s, 2, nullptr)); }, ERR_WRONGUSAGE,
     INT32_MAX, INT32_MIN},
    {"GetInt64Arg", false, [](VmState *s) { return static_cast<double>(GetInt64Arg(s, 2)); }, ERR_WRONGUSAGE,
     static_cast<double>(INT64_MAX), static_cast<double>(INT64_MIN)},
    {"GetInt64ArgOr", false, [](VmState *s) { return static_cast<double>(GetInt64ArgOr(s, 2, 5)); },
     ERR_WRONGUSAGE, static_cast<double>(INT64_MAX), static_cast<double>(INT64_MIN)},
    {"GetNumberOrPercentArg", false, [](VmState *s) { return GetNumberOrPercentArg(s, 2, 100, 1, nullptr); },
     ERR_WRONGUSAGE, DBL_MAX, -DBL_MAX},
    // Table fields.
    {"VmCheckNumberField", true,
     [](VmState *s) {
         lua_pushstring(s, "size");
         lua_gettable(s, 1);
         return VmCheckNumberField(s, -1, "size");
     },
     0, DBL_MAX, -DBL_MAX},
    {"VmCheckFiniteNumberField", true,
     [](VmState *s) {
         lua_pushstring(s, "size");
         lua_gettable(s, 1);
         return VmCheckFiniteNumberField(s, -1, "size");
     },
     ERR_WRONGUSAGE, DBL_MAX, -DBL_MAX},
    {"VmCheckIntField", true,
     [](VmState *s) {
         lua_pushstring(s, "size");
         lua_gettable(s, 1);
         return Int(VmCheckIntField(s, -1, "size"));
     },
     ERR_WRONGUSAGE, -1, INT32_MIN},
    {"GetTableValueField", true,
     [](VmState *s) {
         double d = 5;
         GetTableValueField(s, 1, "size", &d, nullptr);
         return d;
     },
     0, DBL_MAX, -DBL_MAX},
    {"GetTableNumberField", true,
     [](VmState *s) {
         double d = 5;
         GetTableNumberField(s, 1, "size", &d, nullptr);
         return d;
     },
     ERR_WRONGUSAGE, DBL_MAX, -DBL_MAX},
    {"GetTableIntField", true,
     [](VmState *s) {
         int i = 5;
         GetTableIntField(s, 1, "size", &i, nullptr);
         return Int(i);
     },
     ERR_WRONGUSAGE, INT32_MAX, INT32_MIN},
    {"GetTableUIntField", true,
     [](VmState *s) {
         uint32_t u = 5;
         GetTableUIntField(s, 1, "size", &u, nullptr);
         return static_cast<double>(u);
     },
     ERR_WRONGUSAGE, UINT32_MAX, 0x80000000u},
    {"GetTableIntOrPercentField", true,
     [](VmState *s) {
         int i = 5;
         GetTableIntOrPercentField(s, 1, "size", 1, &i, nullptr);
         return Int(i);
     },
     ERR_WRONGUSAGE, INT32_MAX, INT32_MIN},
    {"GetTableNumberOrPercentField", true,
     [](VmState *s) {
         double d = 5;
         GetTableNumberOrPercentField(s, 1, "size", 100, 1, &d, nullptr, nullptr);
         return d;
     },
     ERR_WRONGUSAGE, DBL_MAX, -DBL_MAX},
    {"GetTableObjectIdField", true,
     [](VmState *s) {
         ObjectId id{5, nullptr};
         GetTableObjectIdField(s, 1, "size", &id, nullptr);
         return Int(id.id);
     },
     ERR_WRONGUSAGE, INT32_MAX, INT32_MIN},
    {"GetTableLayerField", true,
     [](VmState *s) {
         int i = 5;
         GetTableLayerField(s, 1, "size", &i, nullptr);
         return Int(i);
     },
     ERR_WRONGUSAGE, INT32_MAX, INT32_MIN},
};

TEST_F(NumberReadersTest, NaNAndInfinitiesAreRefusedWhereANumberBecomesAnIntegerOrAMeasure)
{
    for (const Reader &r : kReaders) {
        for (double value : {kNaN, -kNaN, kInf, -kInf, DBL_MAX, -DBL_MAX}) {
            const std::string label = std::string(r.name) + " of " + std::to_string(value);
            double result = 0;
            SetErrorNumber(0);
            SetErrorString("");
            const ErrorCode code = Call(
                [&](VmState *s) {
                    if (r.field) {
                        lua_newtable(s);
                        lua_pushstring(s, "size");
                        lua_pushnumber(s, value);
                        lua_settable(s, -3);
                    } else {
                        lua_pushnumber(s, 1);
                        lua_pushnumber(s, value);
                    }
                },
                [&](VmState *s) { result = r.read(s); });
            if (std::isfinite(value)) {
                ASSERT_EQ(code, 0) << label;
                EXPECT_EQ(result, value > 0 ? r.largest : r.smallest) << label;
            } else if (r.refusal) {
                EXPECT_EQ(code, r.refusal) << label;
                if (r.field)
                    EXPECT_STREQ(GetErrorString(), "size") << label;
                else
                    EXPECT_EQ(GetErrorNumber(), 2) << label;
            } else {
                ASSERT_EQ(code, 0) << label;
                if (std::isnan(value))
                    EXPECT_TRUE(std::isnan(result)) << label;
                else
                    EXPECT_EQ(result, value) << label;
            }
        }
    }
}

// A frame or a channel that is no finite number lies beyond every range, so that the command
// answers its own range error, handed back like that for any value past the end.
TEST_F(NumberReadersTest, ARangedArgumentThatIsNoFiniteNumberLiesBeyondEveryRange)
{
    const struct {
        double value;
        int expected;
    } cases[] = {{kNaN, INT32_MAX},    {-kNaN, INT32_MAX},    {kInf, INT32_MAX}, {-kInf, INT32_MAX},
                 {DBL_MAX, INT32_MAX}, {-DBL_MAX, INT32_MIN}, {-1, -1},          {3.7, 3}};
    for (const auto &c : cases) {
        int result = 0;
        const ErrorCode code = Call(
            [&](VmState *s) {
                lua_pushnumber(s, 1);
                lua_pushnumber(s, c.value);
            },
            [&](VmState *s) { result = GetRangedIntArg(s, 2); });
        EXPECT_EQ(code, 0) << c.value;
        EXPECT_EQ(result, c.expected) << c.value;
    }
}

// A four-number list is refused when any of its entries is no finite number; the output stays.
TEST_F(NumberReadersTest, AQuadWithNaNOrAnInfinityIsRefusedWhole)
{
    for (double value : {kNaN, kInf, -kInf}) {
        for (int at = 0; at < 4; at++) {
            double quad[4] = {7, 7, 7, 7};
            const ErrorCode code = Call(
                [&](VmState *s) {
                    lua_newtable(s);
                    lua_pushstring(s, "transform");
                    lua_newtable(s);
                    for (int i = 0; i < 4; i++) {
                        lua_pushnumber(s, i == at ? value : 1.0);
                        VmRawSetIndex(s, -2, i);
                    }
                    lua_settable(s, -3);
                },
                [&](VmState *s) { GetTableQuadField(s, 1, "transform", quad, nullptr); });
            EXPECT_EQ(code, ERR_WRONGUSAGE) << value << " at " << at;
            EXPECT_EQ(quad[at], 7) << value << " at " << at;
        }
    }
}

} // namespace
