// Argument readers: counts, object ids, strings with the UTF-8 check, percentages,
// substrings and "#NAME" constant references, with their exact codes and "%d" fills.
#include "support/args_vm_fixture.h"

#include "common/text_encoding.h"
#include "kernel/args/args.h"

#include <cmath>
#include <cstring>
#include <string>

namespace
{

// Checks the helpers that read a command's arguments from the VM stack and those that push
// substrings and object ids onto it. Apart from the constant references, the tests hand Call two
// functions: the first pushes the arguments, the second runs the helper on them, and Call returns
// the error code, 0 on success. GetErrorNumber then gives the position of a refused argument,
// counted from 1. PushN supplies arguments where only their count matters, or fillers that move
// the tested one to a later position.
void PushN(VmState *s, int n)
{
    for (int i = 0; i < n; ++i)
        lua_pushnumber(s, i);
}

using ArgsTest = KernelVmTest;

TEST_F(ArgsTest, CheckArgsCountsArguments)
{
    // Both limits are inclusive: with 2 and 3, one argument is too few, two and three pass, and
    // four are too many.
    struct Case {
        int min, max, passed;
        ErrorCode expected;
    } cases[] = {
        {1, 0, 5, 0},               // max 0 with min > 0: no upper limit
        {0, 0, 1, ERR_TOOMANYARGS}, // min and max 0: none allowed
        {0, 0, 0, 0},
        {2, 3, 1, ERR_MISSINGPARAMTR},
        {2, 3, 2, 0},
        {2, 3, 3, 0},
        {2, 3, 4, ERR_TOOMANYARGS},
        {1, 1, 0, ERR_MISSINGPARAMTR},
        {0, 2, 2, 0},
        {0, 2, 3, ERR_TOOMANYARGS},
    };
    for (const Case &c : cases) {
        ErrorCode code = Call([&](VmState *s) { PushN(s, c.passed); },
                              [&](VmState *s) { CheckArgs(s, c.min, c.max, 0, 0); });
        EXPECT_EQ(code, c.expected) << "min " << c.min << " max " << c.max << " passed " << c.passed;
    }
    // Without an applet record every version requirement is met.
    EXPECT_EQ(Call([](VmState *s) { PushN(s, 1); }, [](VmState *s) { CheckArgs(s, 1, 1, 6, 0); }), 0);
}

TEST_F(ArgsTest, ObjectIdArgumentIsAHandleOrANumber)
{
    int object = 0;
    ObjectId ids[4] = {};
    ErrorCode code = Call(
        [&](VmState *s) {
            // A handle gives id 0 and the pointer, 7.9 is cut to 7, the text "12" converts to 12,
            // and nil gives id 0 without a handle.
            lua_pushlightuserdata(s, &object);
            lua_pushnumber(s, 7.9);
            lua_pushstring(s, "12");
            VmPushNil(s);
        },
        [&](VmState *s) {
            for (int i = 0; i < 4; ++i)
                ids[i] = GetObjectIdArg(s, i + 1);
        });
    ASSERT_EQ(code, 0);
    EXPECT_EQ(ids[0].id, 0);
    EXPECT_EQ(ids[0].handle, &object);
    EXPECT_EQ(ids[1].id, 7);
    EXPECT_EQ(ids[1].handle, nullptr);
    EXPECT_EQ(ids[2].id, 12);
    EXPECT_EQ(ids[3].id, 0);
    EXPECT_EQ(ids[3].handle, nullptr);

    code = Call(
        [](VmState *s) {
            // The filler takes position 1, so an error number of 2 proves that the position of the
            // table is reported.
            PushN(s, 1);
            lua_newtable(s);
        },
        [](VmState *s) { GetObjectIdArg(s, 2); });
    EXPECT_EQ(code, ERR_NUMEXPECTED);
    EXPECT_EQ(GetErrorNumber(), 2);
}

TEST_F(ArgsTest, OptIntArgumentReportsNil)
{
    // No expected result is -1, so an output that was not written would show. Nil reads as 0, and
    // only the flag tells it from a passed 0.
    int values[2] = {-1, -1}, nils[2] = {-1, -1};
    ErrorCode code = Call(
        [](VmState *s) {
            VmPushNil(s);
            lua_pushnumber(s, 5);
        },
        [&](VmState *s) {
            for (int i = 0; i < 2; ++i)
                values[i] = GetOptIntArg(s, i + 1, &nils[i]);
        });
    ASSERT_EQ(code, 0);
    EXPECT_EQ(values[0], 0);
    EXPECT_EQ(nils[0], 1);
    EXPECT_EQ(values[1], 5);
    EXPECT_EQ(nils[1], 0);
    EXPECT_EQ(
        Call([](VmState *s) { lua_pushstring(s, "id"); }, [](VmState *s) { GetOptIntArg(s, 1, nullptr); }),
        ERR_NUMEXPECTED);
}

TEST_F(ArgsTest, StringArgumentCountsCharactersInUtf8Mode)
{
    size_t length = 0, bytes = 0;
    std::string text;
    // The text has 6 bytes, but C3 A9 is one character, so UTF-8 mode counts 5. ISO 8859-1 takes
    // each byte as a character, so there both figures are 6.
    ErrorCode code = Call([](VmState *s) { lua_pushstring(s, "h\xC3\xA9llo"); },
                          [&](VmState *s) { text = GetStringArg(s, 1, &length, ENCODING_UTF8, &bytes); });
    ASSERT_EQ(code, 0);
    EXPECT_EQ(text, "h\xC3\xA9llo");
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(bytes, 6u);

    code = Call([](VmState *s) { lua_pushstring(s, "h\xC3\xA9llo"); },
                [&](VmState *s) { GetStringArg(s, 1, &length, ENCODING_ISO8859_1, &bytes); });
    ASSERT_EQ(code, 0);
    EXPECT_EQ(length, 6u);
    EXPECT_EQ(bytes, 6u);

    // Numbers convert; invalid UTF-8 is refused only in UTF-8 mode.
    code = Call([](VmState *s) { lua_pushnumber(s, 12); },
                [&](VmState *s) { text = GetStringArg(s, 1, &length, ENCODING_UTF8, nullptr); });
    ASSERT_EQ(code, 0);
    EXPECT_EQ(text, "12");
    EXPECT_EQ(Call([](VmState *s) { lua_pushstring(s, "\xFF"); },
                   [](VmState *s) { GetStringArg(s, 1, nullptr, ENCODING_ISO8859_1, nullptr); }),
              0);
    code = Call(
        [](VmState *s) {
            lua_pushstring(s, "ok");
            // C3 opens a two-byte character and "(" cannot continue it. The valid string before it
            // puts the bad one at position 2.
            lua_pushstring(s, "bad \xC3(");
        },
        [](VmState *s) { GetStringArg(s, 2, nullptr, ENCODING_UTF8, nullptr); });
    EXPECT_EQ(code, ERR_INVALIDUTF8ARG);
    EXPECT_EQ(GetErrorNumber(), 2);
    EXPECT_EQ(Call([](VmState *s) { lua_newtable(s); },
                   [](VmState *s) { GetStringArg(s, 1, nullptr, ENCODING_UTF8, nullptr); }),
              ERR_STREXPECTED);
}

TEST_F(ArgsTest, NumberOrPercentArgument)
{
    // With a base, a percentage comes back as that share of it: 50% of 640 is 320, with percent 0.
    // With base 0 the fraction 0.5 comes back instead, and percent is 1 to say so. over100 lets
    // 150% of 200 give 300, but a negative percentage still fails.
    struct Case {
        const char *text; // nullptr: push number instead
        double number;
        double base;
        int over100;
        ErrorCode code;
        double value;
        int percent;
    } cases[] = {
        {"50%", 0, 640, 0, 0, 320, 0},
        {"50%", 0, 0, 0, 0, 0.5, 1},
        {"100%", 0, 64, 0, 0, 64, 0},
        {"150%", 0, 0, 0, ERR_PERCENTFORMAT, 0, 0},
        {"150%", 0, 200, 1, 0, 300, 0},
        {"-5%", 0, 100, 1, ERR_PERCENTFORMAT, 0, 0},
        {"12.5", 0, 100, 0, 0, 12.5, 0}, // no "%": the number itself
        {"7px", 0, 100, 0, 0, 7, 0},     // read from the start
        {".5%", 0, 100, 0, 0, 0.5, 0},
        {"abc", 0, 100, 0, ERR_PERCENTFORMAT, 0, 0},
        {"%", 0, 100, 0, ERR_PERCENTFORMAT, 0, 0},
        {"", 0, 100, 0, ERR_PERCENTFORMAT, 0, 0},
        {nullptr, 42, 100, 0, 0, 42, 0},
    };
    for (const Case &c : cases) {
        double value = -1;
        int percent = -1;
        ErrorCode code = Call(
            [&](VmState *s) {
                // Two fillers put the value under test at position 3, which the error number must
                // name.
                PushN(s, 2);
                if (c.text)
                    lua_pushstring(s, c.text);
                else
                    lua_pushnumber(s, c.number);
            },
            [&](VmState *s) { value = GetNumberOrPercentArg(s, 3, c.base, c.over100, &percent); });
        const char *label = c.text ? c.text : "number";
        EXPECT_EQ(code, c.code) << label;
        if (c.code) {
            EXPECT_EQ(GetErrorNumber(), 3) << label;
            continue;
        }
        EXPECT_DOUBLE_EQ(value, c.value) << label;
        EXPECT_EQ(percent, c.percent) << label;
    }

    // Nil counts as 0 here, while an absent argument, tested last, is refused.
    double value = -1;
    EXPECT_EQ(Call([](VmState *s) { VmPushNil(s); },
                   [&](VmState *s) { value = GetNumberOrPercentArg(s, 1, 100, 0, nullptr); }),
              0);
    EXPECT_EQ(value, 0);
    ErrorCode code = Call(
        [](VmState *s) {
            PushN(s, 1);
            lua_newtable(s);
        },
        [](VmState *s) { GetNumberOrPercentArg(s, 2, 100, 0, nullptr); });
    EXPECT_EQ(code, ERR_STRORNUM);
    EXPECT_EQ(GetErrorNumber(), 2);
    // An absent argument is no string or number either.
    EXPECT_EQ(Call([](VmState *) {}, [](VmState *s) { GetNumberOrPercentArg(s, 1, 100, 0, nullptr); }),
              ERR_STRORNUM);
}

TEST_F(ArgsTest, SubStringsCountCharactersOrBytes)
{
    // Positions count from 0. As characters, 1 is the letter C3 A9 and 7 is C3 B6, so the first
    // two calls start on a whole letter. As bytes, 1 and 2 are the two halves of the first one.
    const char *text = "h\xC3\xA9llo w\xC3\xB6rld";
    std::string utf8, bytes;
    ErrorCode code = Call([](VmState *) {},
                          [&](VmState *s) {
                              PushSubString(s, text, 1, 3, ENCODING_UTF8);
                              utf8 = VmToString(s, -1);
                              PushSubString(s, text, 7, 2, ENCODING_UTF8);
                              utf8 += "|" + std::string(VmToString(s, -1));
                              PushSubString(s, text, 1, 2, ENCODING_ISO8859_1);
                              bytes = VmToString(s, -1);
                              lua_settop(s, 0);
                          });
    ASSERT_EQ(code, 0);
    EXPECT_EQ(utf8, "\xC3\xA9ll|\xC3\xB6r");
    EXPECT_EQ(bytes, "\xC3\xA9");
}

TEST_F(ArgsTest, ObjectIdsArePushedAsHandleOrNumber)
{
    int object = 0;
    ErrorCode code = Call([](VmState *) {},
                          [&](VmState *s) {
                              // A handle that is set is pushed as light userdata; without one, the
                              // id is pushed as a number. Both calls return 1.
                              EXPECT_EQ(PushObjectId(s, ObjectId{0, &object}), 1);
                              EXPECT_EQ(lua_type(s, -1), VM_TLIGHTUSERDATA);
                              EXPECT_EQ(VmToUserdata(s, -1), &object);
                              EXPECT_EQ(PushObjectId(s, ObjectId{9, nullptr}), 1);
                              EXPECT_EQ(lua_type(s, -1), VM_TNUMBER);
                              EXPECT_EQ(lua_tonumber(s, -1), 9);
                              lua_settop(s, 0);
                          });
    EXPECT_EQ(code, 0);
}

TEST_F(ArgsTest, ConstantReferences)
{
    const std::string longName(64, 'A');
    const ConstantEntry constants[] = {
        {"BLUE_2", nullptr, 255},        {"GREETING", "hi", 0}, {"$CASH!", nullptr, 3},
        {longName.c_str(), nullptr, 64}, {nullptr, nullptr, 0},
    };
    RegisterConstants(state, constants, 0);
    // A "#", the 64 letters of the registered name and three more: the name is cut back to the
    // registered one and 65 characters are consumed. The string must live as long as the cases,
    // which hold a pointer into it.
    const std::string tooLong = "#" + longName + "BCD";

    // Matching ignores case and stops at the first character that cannot belong to a name, so
    // "#blue_2 and more" consumes 7. An underscore may start a name, so "#_X" is merely not found.
    // A digit, "$" or nothing behind the "#" is a syntax error, even though "$CASH!" is
    // registered.
    struct Case {
        const char *text;
        ErrorCode code;
        int consumed;
        const char *string;
        double number;
    } cases[] = {
        {"#BLUE_2", 0, 7, nullptr, 255},
        {"#blue_2 and more", 0, 7, nullptr, 255},
        {"#GREETING", 0, 9, "hi", 0},
        {"#_X", ERR_FINDCST, 0, nullptr, 0},
        {tooLong.c_str(), 0, 65, nullptr, 64}, // cut after 64 characters
        {"BLUE_2", ERR_WRONGUSAGE, 0, nullptr, 0},
        {"", ERR_WRONGUSAGE, 0, nullptr, 0},
        {"#2X", ERR_SYNTAXERROR, 0, nullptr, 0},
        {"#$CASH!", ERR_SYNTAXERROR, 0, nullptr, 0},
        {"#", ERR_SYNTAXERROR, 0, nullptr, 0},
        {"#NOPE", ERR_FINDCST, 0, nullptr, 0},
    };
    for (const Case &c : cases) {
        int consumed = -1;
        const char *string = "unset";
        double number = -1;
        // Called directly and not through Call, since it returns its error code.
        ErrorCode code = ParseConstantRef(state, c.text, &consumed, &string, &number);
        EXPECT_EQ(code, c.code) << c.text;
        if (code) {
            // A failure leaves the count as the caller set it.
            EXPECT_EQ(consumed, -1) << c.text;
            continue;
        }
        EXPECT_EQ(consumed, c.consumed) << c.text;
        if (c.string) {
            ASSERT_NE(string, nullptr) << c.text;
            EXPECT_STREQ(string, c.string) << c.text;
        } else {
            // For a numeric constant the string must be set to null; the start value "unset" would
            // reveal an output left alone.
            EXPECT_EQ(string, nullptr) << c.text;
            EXPECT_EQ(number, c.number) << c.text;
        }
    }
}

} // namespace
