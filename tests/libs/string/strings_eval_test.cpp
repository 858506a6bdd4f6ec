// The expression evaluator: precedence, operators, number syntax, variables and every
// error it reports.
#include "common/error_codes.h"
#include "libs/string/eval.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

// An error of 0 means success; the value is compared only then, so it is a mere filler in the
// failing rows.
struct EvalCase {
    const char *text;
    ErrorCode error;
    double value;
};

// The expressions spell these names in other cases, so lookup must ignore case. "andy" begins like
// the operator "and" and checks that a name is read whole before it is taken for a keyword.
const EvalVariable kVariables[] = {{"x", 3}, {"Y_1", 2}, {"andy", 7}, {"n!$", 10}};

TEST(Eval, ValuesAndErrors)
{
    const EvalCase cases[] = {
        {"1 + 2 * 3", 0, 7},
        {"(1 + 2) * 3", 0, 9},
        {"2 ^ 3 ^ 2", 0, 512},
        {"-2^2", 0, -4},
        {"-2*3", 0, -6},
        {"7 \\ 2", 0, 3},
        {"-7 \\ 2", 0, -3},
        {"-7 % 3", 0, -1},
        {"7.9 % 3", 0, 1},
        {"10 / 4", 0, 2.5},
        {"1 / 0", ERR_ZERODIVISION, 0},
        {"5 % 0", ERR_ZERODIVISION, 0},
        {"5 \\ 0.5", ERR_ZERODIVISION, 0},
        {"-2147483648 \\ -1", 0, -2147483648.0},
        {"-2147483648 % -1", 0, 0},
        {"1 << 40", 0, 0},
        {"1 << 31", 0, 2147483648.0},
        {"1 >> -1", 0, 0},
        {"$80000000 >> 31", 0, 1},
        {"-1 >> 28", 0, 15},
        {"~0", 0, 4294967295.0},
        {"-1 & $FF", 0, 255},
        {"4294967296 | 1", 0, 1},
        {"1 ~ 3", 0, 2},
        {"6 & 3 | 8", 0, 10},
        {"3 > 2 and 5", 0, 5},
        {"0 and 5", 0, 0},
        {"0 or 4", 0, 4},
        {"2 or 4", 0, 2},
        {"not 0", 0, 1},
        {"NOT 5", 0, 0},
        {"1 = 1", 0, 1},
        {"1 <> 1", 0, 0},
        {"1 <= 2", 0, 1},
        {"2 >= 3", 0, 0},
        {"1 < 2 = 1", 0, 1},
        {"1<=2", ERR_VALUEEXPECTED, 0},
        {"1<2", 0, 1},
        {"1 2", ERR_SYNTAXERROR, 0},
        {"(1", ERR_UNMPARENTHESES, 0},
        {"1)", ERR_SYNTAXERROR, 0},
        {"1 .. 2", ERR_WRONGOPCST, 0},
        {"", ERR_VALUEEXPECTED, 0},
        {"1 +", ERR_VALUEEXPECTED, 0},
        {".5", ERR_VALUEEXPECTED, 0},
        {"$", ERR_SYNTAXERROR, 0},
        {"0x", ERR_SYNTAXERROR, 0},
        {"$ff + 0x10", 0, 271},
        {"1.5e2 + 0.25", 0, 150.25},
        {"\t 4 \t", 0, 4},
        {"X*y_1", 0, 6},
        {"andy + AND 1", ERR_VALUEEXPECTED, 0},
        {"andy and 1", 0, 1},
        {"N!$ - x", 0, 7},
        {"xx", ERR_VALUEEXPECTED, 0},
        {"z", ERR_VALUEEXPECTED, 0},
    };
    for (const EvalCase &c : cases) {
        SCOPED_TRACE(c.text);
        // This value is no row's result, so a successful call that failed to store its answer
        // would be noticed.
        double v = -12345;
        // The 4 is the number of entries in kVariables and must be changed along with that table.
        ErrorCode err = EvalExpression(c.text, std::strlen(c.text), kVariables, 4, &v);
        EXPECT_EQ(err, c.error);
        if (c.error == 0) {
            EXPECT_DOUBLE_EQ(v, c.value);
        }
    }
}

TEST(Eval, TextEndsAtItsFirstNul)
{
    double v;
    // The length 11 covers the bytes after the NUL too, so it is the NUL and not the length that
    // ends the expression.
    EXPECT_EQ(EvalExpression("1+1\0garbage", 11, nullptr, 0, &v), 0);
    EXPECT_EQ(v, 2);
}

TEST(Eval, DeepNestingIsAnErrorNotACrash)
{
    std::string nested = std::string(150, '(') + "1" + std::string(150, ')');
    double v;
    EXPECT_EQ(EvalExpression(nested.data(), nested.size(), nullptr, 0, &v), 0);
    EXPECT_EQ(v, 1);
    // Recursion without a depth limit could exhaust the stack here. The 150 levels above must
    // still work, so the limit lies somewhere between.
    std::string deep = std::string(100000, '(') + "1" + std::string(100000, ')');
    EXPECT_EQ(EvalExpression(deep.data(), deep.size(), nullptr, 0, &v), ERR_COMPLEXEXPR);
    // Repeated signs nest without any parentheses, so they have to count towards the depth as
    // well.
    std::string negations(100000, '-');
    negations += "1";
    EXPECT_EQ(EvalExpression(negations.data(), negations.size(), nullptr, 0, &v), ERR_COMPLEXEXPR);
    // Because powers group from the right, each further "^1" waits for the one after it, and a
    // flat-looking chain becomes deep.
    std::string powers = "2";
    for (int i = 0; i < 1000; i++)
        powers += "^1";
    EXPECT_EQ(EvalExpression(powers.data(), powers.size(), nullptr, 0, &v), ERR_COMPLEXEXPR);
}

TEST(Eval, VariableNames)
{
    // A name starts with an ASCII letter or an underscore; digits, "!" and "$" may only follow.
    const struct {
        const char *name;
        int valid;
    } names[] = {
        {"x", 1}, {"_a1", 1}, {"Y_1", 1}, {"a!$_9", 1}, {"1x", 0},
        {"", 0},  {"!a", 0},  {"a b", 0}, {"a-b", 0},   {"\xC3\xA9", 0},
    };
    for (const auto &n : names)
        EXPECT_EQ(EvalValidName(n.name, std::strlen(n.name)), n.valid) << n.name;
    // 64 characters is the longest name accepted, and one more makes it invalid.
    std::string longName(64, 'a');
    EXPECT_EQ(EvalValidName(longName.data(), 64), 1);
    longName += "a";
    EXPECT_EQ(EvalValidName(longName.data(), 65), 0);
}

} // namespace
