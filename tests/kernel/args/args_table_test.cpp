// Option tables: the field readers with their conversions, codes and "%s" fills, absent
// fields, a balanced stack, and the writers read back through the readers.
#include "support/args_vm_fixture.h"

#include "common/memory.h"
#include "kernel/args/args.h"

#include <string>

namespace
{

using TableTest = KernelVmTest;

// Pushes a table with one field key = value, the value pushed by pushValue.
std::function<void(VmState *)> TableWith(const char *key, std::function<void(VmState *)> pushValue)
{
    // Only the pointer in key is captured, so the string must live until the returned function
    // runs; callers pass literals. The table, the key and the value are stacked in that order,
    // which puts the table at -3 when lua_settable takes the other two.
    return [key, pushValue](VmState *s) {
        lua_newtable(s);
        lua_pushstring(s, key);
        pushValue(s);
        lua_settable(s, -3);
    };
}

// Keeps only the pointer, like TableWith, so text has to outlive the returned function.
std::function<void(VmState *)> Str(const char *text)
{
    return [text](VmState *s) { lua_pushstring(s, text); };
}

std::function<void(VmState *)> Num(double n)
{
    return [n](VmState *s) { lua_pushnumber(s, n); };
}

// Returns a function that pushes an array table whose first index is 0, not Lua's usual 1:
// Table({1.5, 2, 3, -4}) fills indices 0 to 3, which is where GetTableQuadField looks for its four
// numbers.
std::function<void(VmState *)> Table(std::initializer_list<double> values)
{
    // The array behind an initializer_list dies with the caller's full expression, while the
    // lambda runs later, so the values are copied into a vector that the lambda owns.
    std::vector<double> copy(values);
    return [copy](VmState *s) {
        lua_newtable(s);
        for (size_t i = 0; i < copy.size(); ++i) {
            lua_pushnumber(s, copy[i]);
            // With the number just pushed on top, the new table sits at -2; storing the number
            // pops it again, so each round leaves only the table.
            VmRawSetIndex(s, -2, static_cast<int>(i));
        }
    };
}

// Every reader is asked for "x" in a table that has only "other". Each has to return 0, raise
// nothing and write to none of its outputs, so callers can preload a default and ignore the
// result.
TEST_F(TableTest, AbsentFieldsLeaveOutputsAlone)
{
    ErrorCode code =
        Call([](VmState *s) { TableWith("other", Num(1))(s); },
             [](VmState *s) {
                 // Looking up a missing key still pushes a nil, so comparing the height at the end
                 // shows that each reader pops what it fetched, on the absent path too.
                 int top = lua_gettop(s);
                 int i = 7, present = 0, percent = 5;
                 uint32_t u = 7;
                 // The outputs start at nonzero values, so a reader that cleared them for an
                 // absent field would be noticed.
                 double d = 7, quad[4] = {7, 7, 7, 7};
                 char buffer[8] = "keep";
                 char *copy = nullptr;
                 ObjectId id{7, nullptr};
                 EXPECT_EQ(GetTableIntField(s, 1, "x", &i, &present), 0);
                 EXPECT_EQ(GetTableUIntField(s, 1, "x", &u, &present), 0);
                 EXPECT_EQ(GetTableNumberField(s, 1, "x", &d, &present), 0);
                 EXPECT_EQ(GetTableRefField(s, 1, "x", &i, &present), 0);
                 EXPECT_EQ(GetTableIntOrPercentField(s, 1, "x", 0, &i, &present), 0);
                 EXPECT_EQ(GetTableNumberOrPercentField(s, 1, "x", 0, 0, &d, &percent, &present), 0);
                 EXPECT_EQ(GetTableStringField(s, 1, "x", buffer, sizeof buffer, &present), 0);
                 EXPECT_EQ(GetTableStringFieldAlloc(s, 1, "x", 0, &copy, nullptr, nullptr, &present), 0);
                 EXPECT_EQ(GetTableObjectIdField(s, 1, "x", &id, &present), 0);
                 EXPECT_EQ(GetTableLayerField(s, 1, "x", &i, &present), 0);
                 // Here -1 and 1 name the same table, because it is the only value on the stack. A
                 // relative index has to keep its meaning although the reader pushes values of its
                 // own.
                 EXPECT_EQ(GetTableQuadField(s, -1, "x", quad, &present), 0);
                 EXPECT_EQ(i, 7);
                 EXPECT_EQ(u, 7u);
                 EXPECT_EQ(d, 7);
                 EXPECT_EQ(quad[3], 7);
                 EXPECT_EQ(percent, 5);
                 EXPECT_STREQ(buffer, "keep");
                 EXPECT_EQ(copy, nullptr);
                 EXPECT_EQ(id.id, 7);
                 EXPECT_EQ(present, 0);
                 EXPECT_EQ(lua_gettop(s), top);
             });
    EXPECT_EQ(code, 0);
}

// Reads the same few fields through different readers to pin the conversions: 3.75 becomes 3 as an
// int by dropping the fraction, but stays 3.75 as a number.
TEST_F(TableTest, NumericFields)
{
    ErrorCode code = Call(
        [](VmState *s) {
            lua_newtable(s);
            SetTableNumber(s, "n", 3.75);
            SetTableString(s, "s", "12");
            // 3e9 lies above the int maximum of 2147483647 but below the uint32_t maximum of
            // 4294967295, so one field shows both an exact unsigned read and a clamped int read.
            SetTableNumber(s, "big", 3e9);
            SetTableNumber(s, "neg", -1);
        },
        [](VmState *s) {
            int top = lua_gettop(s);
            int i = 0, present = 0;
            uint32_t u = 0;
            double d = 0;
            EXPECT_EQ(GetTableIntField(s, 1, "n", &i, &present), 1);
            EXPECT_EQ(i, 3);
            EXPECT_EQ(present, 1);
            EXPECT_EQ(GetTableIntField(s, 1, "s", &i, nullptr), 1); // numeric strings convert
            EXPECT_EQ(i, 12);
            EXPECT_EQ(GetTableNumberField(s, -1, "n", &d, nullptr), 1);
            EXPECT_EQ(d, 3.75);
            EXPECT_EQ(GetTableUIntField(s, 1, "big", &u, nullptr), 1);
            EXPECT_EQ(u, 3000000000u);
            // Negative numbers wrap modulo 2^32 in the unsigned reader instead of stopping at 0:
            // -1 becomes 4294967295. The int reader, in contrast, clamps what does not fit.
            EXPECT_EQ(GetTableUIntField(s, 1, "neg", &u, nullptr), 1);
            EXPECT_EQ(u, 0xFFFFFFFFu);
            EXPECT_EQ(GetTableIntField(s, 1, "big", &i, nullptr), 1); // saturates
            EXPECT_EQ(i, 2147483647);
            EXPECT_EQ(lua_gettop(s), top);
        });
    EXPECT_EQ(code, 0);
}

// Runs each value through both percent readers, which report a percentage differently. The int
// reader returns it negated, so "25%" gives -25, while the number reader returns a fraction of its
// base and sets a separate flag.
TEST_F(TableTest, PercentFields)
{
    struct Case {
        std::function<void(VmState *)> value;
        // Passed to both readers; nonzero admits percentages above 100. "150%" fails with 0 and
        // gives -150 or 1.5 with 1, but "-5%" is refused even with 1.
        int over100;
        ErrorCode code;
        // Below zero means a percentage, zero or above a plain value: "100%" is -100, while "12.7"
        // without a percent sign is cut to 12.
        int asInt;
        // With no base to scale by, a percentage comes back as a bare fraction, 0.25 for "25%"; a
        // plain value passes through unchanged.
        double asNumber; // base 0
        // 1 if the value was a percentage, 0 for a plain number. The number reader needs this flag
        // because its result alone cannot tell 1.0 from "100%".
        int percent;
    } cases[] = {
        {Str("25%"), 0, 0, -25, 0.25, 1},
        {Str("100%"), 0, 0, -100, 1.0, 1},
        {Str("150%"), 0, ERR_PERCENTFORMATSTR, 0, 0, 0},
        {Str("150%"), 1, 0, -150, 1.5, 1},
        {Str("-5%"), 1, ERR_PERCENTFORMATSTR, 0, 0, 0},
        {Str("12.7"), 0, 0, 12, 12.7, 0},
        {Str("x%"), 0, ERR_PERCENTFORMATSTR, 0, 0, 0},
        {Num(7.5), 0, 0, 7, 7.5, 0},
    };
    for (size_t n = 0; n < std::size(cases); ++n) {
        const Case &c = cases[n];
        int asInt = 0;
        double asNumber = 0;
        // Starts at -1, which is neither flag value, so the check below also proves that the
        // reader wrote it.
        int percent = -1;
        ErrorCode code = Call(TableWith("size", c.value), [&](VmState *s) {
            GetTableIntOrPercentField(s, 1, "size", c.over100, &asInt, nullptr);
        });
        EXPECT_EQ(code, c.code) << "case " << n;
        // The format error names the key, not the offending text: for "150%" the error string is
        // "size".
        if (code) {
            EXPECT_STREQ(GetErrorString(), "size") << "case " << n;
        }
        code = Call(TableWith("size", c.value), [&](VmState *s) {
            GetTableNumberOrPercentField(s, 1, "size", 0, c.over100, &asNumber, &percent, nullptr);
        });
        EXPECT_EQ(code, c.code) << "case " << n;
        if (c.code) {
            EXPECT_STREQ(GetErrorString(), "size") << "case " << n;
            // A failed read promises nothing about its outputs, so the zeros in the failing rows
            // are only fillers and are not compared.
            continue;
        }
        EXPECT_EQ(asInt, c.asInt) << "case " << n;
        EXPECT_DOUBLE_EQ(asNumber, c.asNumber) << "case " << n;
        EXPECT_EQ(percent, c.percent) << "case " << n;
    }

    // With a base the percentage is resolved at once: 50% of 640 is 320. The flag pointer may be
    // null when the caller only wants the final value.
    double value = 0;
    EXPECT_EQ(
        Call(TableWith("w", Str("50%")),
             [&](VmState *s) { GetTableNumberOrPercentField(s, 1, "w", 640, 0, &value, nullptr, nullptr); }),
        0);
    EXPECT_EQ(value, 320);
}

// Covers the two string readers: one cuts the text to a buffer supplied by the caller, the other
// allocates a copy of the full length.
TEST_F(TableTest, StringFields)
{
    // Four bytes hold three characters and the terminator, so "hello" is expected as "hel";
    // truncation is not an error and the reader still returns 1.
    char buffer[4];
    char *copy = nullptr;
    size_t length = 0;
    // The expected font is 0, so starting at -1 shows that the reader stored it.
    int font = -1;
    ErrorCode code = Call(
        [](VmState *s) {
            lua_newtable(s);
            SetTableString(s, "name", "hello");
            SetTableNumber(s, "n", 12);
        },
        [&](VmState *s) {
            EXPECT_EQ(GetTableStringField(s, 1, "name", buffer, sizeof buffer, nullptr), 1);
            EXPECT_EQ(
                GetTableStringFieldAlloc(s, 1, "name", FIELD_LINKEDFILE, &copy, &length, &font, nullptr), 1);
        });
    // A fatal check, because buffer has no contents until the call succeeds and the comparisons
    // below would read it.
    ASSERT_EQ(code, 0);
    EXPECT_STREQ(buffer, "hel");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "hello");
    // The length leaves out the terminating zero.
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(font, 0);
    // The allocated copy belongs to the caller and has to be released with MemFree.
    MemFree(copy);

    // Numbers are accepted as strings, so 12 is read as "12"; only a value with no string form,
    // such as the tables below, is an error.
    code = Call([](VmState *s) { TableWith("n", Num(12))(s); },
                [&](VmState *s) { GetTableStringField(s, 1, "n", buffer, sizeof buffer, nullptr); });
    EXPECT_EQ(code, 0);
    EXPECT_STREQ(buffer, "12");

    code = Call(TableWith("name", Table({1})),
                [&](VmState *s) { GetTableStringField(s, 1, "name", buffer, sizeof buffer, nullptr); });
    EXPECT_EQ(code, ERR_STRTABLEARG);
    EXPECT_STREQ(GetErrorString(), "name");
    code = Call(TableWith("file", Table({1})), [&](VmState *s) {
        GetTableStringFieldAlloc(s, 1, "file", 0, &copy, nullptr, nullptr, nullptr);
    });
    EXPECT_EQ(code, ERR_STRTABLEARG);
    EXPECT_STREQ(GetErrorString(), "file");
}

// Gives each reader a value it cannot convert, stored under "k", and checks the code and the error
// string. An unknown layer is the exception: there the string is the name that was looked up,
// "sky".
TEST_F(TableTest, WrongTypesNameTheKey)
{
    struct Case {
        const char *label;
        std::function<void(VmState *)> value;
        // The outputs inside these readers stay uninitialised, since only the resulting error is
        // examined.
        std::function<void(VmState *)> read;
        ErrorCode code;
        // Null skips the check of the error string, as for the layer of a wrong type, where only
        // the code is compared.
        const char *errorString;
    } cases[] = {
        {"int", Table({1}),
         [](VmState *s) {
             int i;
             GetTableIntField(s, 1, "k", &i, nullptr);
         },
         ERR_NUMTABLEARG, "k"},
        {"uint", Str("x"),
         [](VmState *s) {
             uint32_t u;
             GetTableUIntField(s, 1, "k", &u, nullptr);
         },
         ERR_NUMTABLEARG, "k"},
        {"number", Str("1x"),
         [](VmState *s) {
             double d;
             GetTableNumberField(s, 1, "k", &d, nullptr);
         },
         ERR_NUMTABLEARG, "k"},
        {"intpercent", Table({1}),
         [](VmState *s) {
             int i;
             GetTableIntOrPercentField(s, 1, "k", 0, &i, nullptr);
         },
         ERR_NUMTABLEARG, "k"},
        {"objectid", Str("x"),
         [](VmState *s) {
             ObjectId id;
             GetTableObjectIdField(s, 1, "k", &id, nullptr);
         },
         ERR_NUMTABLEARG, "k"},
        {"layer name", Str("sky"),
         [](VmState *s) {
             int i;
             GetTableLayerField(s, 1, "k", &i, nullptr);
         },
         ERR_FINDLAYER, "sky"},
        {"layer type", Table({1}),
         [](VmState *s) {
             int i;
             GetTableLayerField(s, 1, "k", &i, nullptr);
         },
         ERR_WRONGUSAGE, nullptr},
        {"quad short", Table({1, 2, 3}),
         [](VmState *s) {
             // The table ends at index 2, so the fourth number at index 3 is absent, which has a
             // code of its own, distinct from an entry of the wrong type.
             double q[4];
             GetTableQuadField(s, 1, "k", q, nullptr);
         },
         ERR_MISSINGPARAMTR, "k"},
        {"quad entry",
         [](VmState *s) {
             // Fills all four entries first and then replaces index 1 with text, so the count is
             // right and only the type of one entry can cause the error.
             Table({1, 2, 3, 4})(s);
             lua_pushstring(s, "x");
             VmRawSetIndex(s, -2, 1);
         },
         [](VmState *s) {
             double q[4];
             GetTableQuadField(s, 1, "k", q, nullptr);
         },
         ERR_NUMTABLEARG, "k"},
        {"quad no table", Num(5),
         [](VmState *s) {
             double q[4];
             GetTableQuadField(s, 1, "k", q, nullptr);
         },
         ERR_NUMTABLEARG, "k"},
    };
    for (const Case &c : cases) {
        // The error string is global and most rows expect "k"; without this, a reader that sets no
        // string could pass on what the previous row left.
        SetErrorString("");
        EXPECT_EQ(Call(TableWith("k", c.value), c.read), c.code) << c.label;
        if (c.errorString) {
            EXPECT_STREQ(GetErrorString(), c.errorString) << c.label;
        }
    }
}

TEST_F(TableTest, IdLayerQuadAndReferenceFields)
{
    // Only its address matters: it serves as a handle that can be recognised after the round trip.
    int object = 0;
    ErrorCode code = Call(
        [&](VmState *s) {
            lua_newtable(s);
            // An object id is identified either by a handle or by a number. One field of each kind
            // is stored, so the readers below have to tell them apart.
            SetTableObjectId(s, "auto", ObjectId{0, &object});
            SetTableObjectId(s, "num", ObjectId{9, nullptr});
            SetTableInt(s, "layer", 3);
            lua_pushstring(s, "quad");
            Table({1.5, 2, 3, -4})(s);
            lua_settable(s, -3);
            lua_pushstring(s, "callback");
            lua_newtable(s);
            lua_settable(s, -3);
        },
        [&](VmState *s) {
            int top = lua_gettop(s);
            ObjectId id{};
            EXPECT_EQ(GetTableObjectIdField(s, 1, "auto", &id, nullptr), 1);
            EXPECT_EQ(id.handle, &object);
            EXPECT_EQ(id.id, 0);
            // Reads into the same id on purpose: the handle from the first read has to be cleared,
            // or the numeric id would still seem to have one.
            EXPECT_EQ(GetTableObjectIdField(s, 1, "num", &id, nullptr), 1);
            EXPECT_EQ(id.handle, nullptr);
            EXPECT_EQ(id.id, 9);
            int layer = 0;
            EXPECT_EQ(GetTableLayerField(s, 1, "layer", &layer, nullptr), 1);
            EXPECT_EQ(layer, 3);
            double quad[4] = {};
            EXPECT_EQ(GetTableQuadField(s, 1, "quad", quad, nullptr), 1);
            EXPECT_EQ(quad[0], 1.5);
            EXPECT_EQ(quad[3], -4);
            int ref = VM_REFNIL;
            EXPECT_EQ(GetTableRefField(s, 1, "callback", &ref, nullptr), 1);
            EXPECT_GE(ref, 0);
            EXPECT_EQ(lua_gettop(s), top);
            // The reference is a key into the registry. The table it yields is compared with the
            // field itself; raw equality of tables is identity, so this proves the reader stored
            // the same table and not a copy.
            VmRawGetIndex(s, VM_REGISTRYINDEX, ref);
            lua_pushstring(s, "callback");
            lua_gettable(s, 1);
            EXPECT_TRUE(VmRawEqual(s, -1, -2));
            // The reader hands the reference over to its caller, who has to release it or the
            // registry keeps the table alive.
            VmUnref(s, VM_REGISTRYINDEX, ref);
            lua_settop(s, top);
        });
    EXPECT_EQ(code, 0);
}

// Builds the table inside the called function, at index 1, and reads it back with plain VM calls,
// so that a mistake shared by a writer and its reader cannot hide.
TEST_F(TableTest, WritersStoreEachKind)
{
    ErrorCode code = Call([](VmState *) {},
                          [](VmState *s) {
                              lua_newtable(s);
                              SetTableInt(s, "i", -3);
                              // Has the top bit set: stored through a signed int it would come
                              // back as -16777216 instead of 4278190080.
                              SetTableUInt(s, "u", 0xFF000000u);
                              SetTableString(s, "s", "text");
                              SetTableString(s, "gone", "x");
                              // Writing a null string over an existing field removes it, so the
                              // lookup below finds nil.
                              SetTableString(s, "gone", nullptr);
                              // Only the table is left, so the writers pop both the key and the
                              // value they push.
                              EXPECT_EQ(lua_gettop(s), 1);
                              lua_pushstring(s, "u");
                              lua_gettable(s, 1);
                              EXPECT_EQ(lua_tonumber(s, -1), 4278190080.0);
                              lua_pushstring(s, "i");
                              lua_gettable(s, 1);
                              EXPECT_EQ(lua_tonumber(s, -1), -3);
                              lua_pushstring(s, "s");
                              lua_gettable(s, 1);
                              EXPECT_STREQ(VmToString(s, -1), "text");
                              lua_pushstring(s, "gone");
                              lua_gettable(s, 1);
                              EXPECT_EQ(lua_type(s, -1), VM_TNIL);
                              lua_settop(s, 0);
                          });
    EXPECT_EQ(code, 0);
}

} // namespace
