// The FormatStr engine: conversions as the C library prints them (rows checked against
// lua5.1's string.format), the malformed conversions it refuses, strings and quoting.
#include "common/error_codes.h"
#include "common/number_conversions.h"
#include "libs/string/strformat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <variant>
#include <vector>

namespace
{

using Arg = std::variant<double, std::string>;

// Arguments from a list; a missing or mistyped one is the VM's argument error.
class ListArguments : public FormatArguments
{
  public:
    explicit ListArguments(std::vector<Arg> args) : args_(std::move(args)) {}
    // Values outside the int range stop at its ends, so 3e9 becomes 2147483647.
    ErrorCode TruncatedInt(int32_t *value) override
    {
        double d;
        // The error is returned before anything is written, so the caller's value stays untouched
        // on failure.
        if (ErrorCode err = NextNumber(&d)) return err;
        *value = DoubleToIntSaturated(d);
        return 0;
    }
    // Here the bits are kept instead: 3e9 becomes a negative int32_t that reads as 3000000000 when
    // taken as unsigned.
    ErrorCode WrappedInt(int32_t *value) override
    {
        double d;
        if (ErrorCode err = NextNumber(&d)) return err;
        *value = DoubleToIntBits(d);
        return 0;
    }
    ErrorCode Number(double *value) override { return NextNumber(value); }
    // The pointer handed out refers to a string inside args_, so it is valid only while this
    // object lives and the list is unchanged.
    ErrorCode String(const char **text, size_t *length) override
    {
        if (next_ >= args_.size()) return ERR_MISSINGPARAMTR;
        // The position moves on even if the type turns out wrong; get_if then gives nullptr and
        // the call reports 1139.
        const auto *s = std::get_if<std::string>(&args_[next_++]);
        if (s == nullptr) return 1139;
        *text = s->data();
        *length = s->size();
        return 0;
    }

  private:
    // Numbers and strings share one position, so mixed conversions take their arguments strictly
    // in list order.
    ErrorCode NextNumber(double *d)
    {
        if (next_ >= args_.size()) return ERR_MISSINGPARAMTR;
        const auto *n = std::get_if<double>(&args_[next_++]);
        if (n == nullptr) return 1138;
        *d = *n;
        return 0;
    }

    std::vector<Arg> args_;
    size_t next_ = 0;
};

struct FormatCase {
    std::string format;
    std::vector<Arg> args;
    std::string expected;
};

// The text is returned even when an error is set, so callers must look at err before relying on
// it.
std::string Format(const std::string &format, std::vector<Arg> args, ErrorCode *err)
{
    ListArguments list(std::move(args));
    std::string out;
    *err = StrFormat(format.data(), format.size(), &list, &out);
    return out;
}

TEST(StrFormat, ConversionsPrintAsTheCLibrary)
{
    // NUL bytes in the format are copied, but a short string argument ends at its first NUL, and
    // %c with 0 adds nothing. %q puts a backslash before quotes, backslashes and newlines and
    // writes a NUL as \000. %d truncates towards zero, so -3.9 prints as -3.
    const FormatCase cases[] = {
        {"%5.2f", {3.14159}, " 3.14"},
        {"%d", {3.9}, "3"},
        {"%d", {-3.9}, "-3"},
        {"%i|%5d|%-5d|%05d|%+d|% d", {1.0, 2.0, 3.0, 4.0, 5.0, 6.0}, "1|    2|3    |00004|+5| 6"},
        {"%d", {3e9}, "2147483647"},
        {"%u", {3e9}, "3000000000"},
        {"%x|%X|%#x|%o|%#o", {-1.0, 255.0, 314.0, 8.0, 314.0}, "ffffffff|FF|0x13a|10|0472"},
        {"%e|%G|%+08.3f|%-8.1E|",
         {314.159, 314.159, 314.159, 314.159},
         "3.141590e+02|314.159|+314.159|3.1E+02 |"},
        {"%g", {1e20}, "1e+20"},
        {"%99.99f", {1e308}, ""}, // length checked below
        {"%c%c%5c", {72.0, 105.0, 65.0}, "Hi    A"},
        {"%c", {0.0}, ""},
        {"100%% sure", {}, "100% sure"},
        {"%s and %s", {std::string("this"), std::string("that")}, "this and that"},
        {"[%8s][%-8s][%.2s][%5.1s]",
         {std::string("abc"), std::string("abc"), std::string("abc"), std::string("xyz")},
         "[     abc][abc     ][ab][    x]"},
        {"%q", {std::string("say \"hi\"\\\n")}, "\"say \\\"hi\\\"\\\\\\\n\""},
        {"%q", {std::string("a\0b", 3)}, "\"a\\000b\""},
        {std::string("a\0%d\0", 5),
         {7.0},
         std::string("a\0"
                     "7\0",
                     4)},
        {"%s", {std::string("a\0b", 3)}, "a"},
    };
    for (const FormatCase &c : cases) {
        SCOPED_TRACE(c.format);
        ErrorCode err;
        std::string out = Format(c.format, c.args, &err);
        EXPECT_EQ(err, 0);
        // 1e308 has 309 digits before the point; with the point and 99 decimals that makes 409
        // characters, too many to list in the table.
        if (c.format == "%99.99f")
            EXPECT_EQ(out.size(), 309u + 1 + 99);
        else
            EXPECT_EQ(out, c.expected);
    }
}

TEST(StrFormat, LongStringsAreAppendedWhole)
{
    std::string longText(150, 'x');
    // The NUL in the middle shows which path is taken: a C-string copy would stop after 50
    // characters.
    longText[50] = '\0';
    ErrorCode err;
    // Without a precision, 100 bytes and more are copied as they are, NUL included.
    EXPECT_EQ(Format("%5s", {longText}, &err), longText);
    // With a precision the string is treated as a C string again, so it ends at the NUL, well
    // before the 99 characters allowed.
    EXPECT_EQ(Format("%.99s", {longText}, &err), std::string(50, 'x'));
    std::string text98(98, 'y');
    // At 98 characters the string is still formatted normally and gets one blank to reach the
    // width of 99.
    EXPECT_EQ(Format("%-99s|", {text98}, &err), text98 + " |");
}

TEST(StrFormat, MalformedConversionsAreWrongUsage)
{
    // Widths and precisions may have two digits at most. Length modifiers, "*", "%n" and "%p" are
    // refused although C knows them, as is any format that ends inside a conversion.
    const char *bad[] = {
        "%123d", "%5.123f", "abc%", "%", "%5%", "%y", "%ld", "%5", "%.", "%*d", "%n", "%p",
    };
    for (const char *format : bad) {
        SCOPED_TRACE(format);
        ErrorCode err;
        // Two numbers are supplied so that the error cannot come from an empty argument list.
        Format(format, {1.0, 2.0}, &err);
        EXPECT_EQ(err, ERR_WRONGUSAGE);
    }
    // 20 characters from "%" to the letter are allowed, 21 are not.
    ErrorCode err;
    // The percent sign, 17 dashes, the 5 and the d make exactly 20 characters. Repeating the dash
    // has the same effect as giving it once.
    EXPECT_EQ(Format("%" + std::string(17, '-') + "5d", {1.0}, &err), "1    ");
    EXPECT_EQ(err, 0);
    Format("%" + std::string(18, '-') + "5d", {1.0}, &err);
    EXPECT_EQ(err, ERR_WRONGUSAGE);
}

TEST(StrFormat, ArgumentErrorsComeFromTheSource)
{
    ErrorCode err;
    // The first %d uses up the only argument, and the second one gets the error of the argument
    // source, passed on unchanged.
    Format("%d %d", {1.0}, &err);
    EXPECT_EQ(err, ERR_MISSINGPARAMTR);
    Format("%s", {1.0}, &err);
    EXPECT_EQ(err, 1139);
    Format("%f", {std::string("x")}, &err);
    EXPECT_EQ(err, 1138);
}

// The conversions printed without the C library give what the C library gives.
TEST(StrFormat, SameAsTheCLibrary)
{
    const char *flagSets[] = {"", "-", "0", "-0", "+", " ", "#", "0+"};
    const char *widths[] = {"", "1", "8", "25"};
    const char *precisions[] = {"", ".", ".0", ".3", ".17", ".99"};
    // The halves test ties in rounding, 9.9999999 a carry that adds a digit, and 1e-4 and 1e-5 the
    // two sides of the point where %g turns to exponents. Negative zero must keep its sign, and
    // 5e-324 is the smallest positive double.
    const double doubles[] = {0.0,
                              -0.0,
                              1.0,
                              -1.0,
                              0.5,
                              1.5,
                              2.5,
                              0.125,
                              123456789.125,
                              1e-5,
                              1e15,
                              1e16,
                              1e21,
                              1e300,
                              -1e-300,
                              5e-324,
                              0.1,
                              3.14159,
                              9.9999999,
                              1e100,
                              0.000123456,
                              1e-4,
                              99999.95,
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              std::nan("")};
    // These include both ends of the int range and 3e9 beyond it, where signed and unsigned
    // conversions give different results.
    const double ints[] = {0, 1, -1, 7, 255, 2147483647.0, -2147483648.0, 3e9, -123456};
    int checked = 0;
    for (const char *flags : flagSets) {
        for (const char *width : widths) {
            for (const char *precision : precisions) {
                for (char letter : std::string("feEgGdiuxXo")) {
                    std::string format = std::string("%") + flags + width + precision + letter;
                    // The letter decides the type passed to snprintf, which must match the
                    // conversion because variadic arguments are not converted to fit.
                    bool isDouble = std::string("feEgG").find(letter) != std::string::npos;
                    if (isDouble) {
                        for (double v : doubles) {
                            ErrorCode err;
                            std::string got = Format(format, {v}, &err);
                            // The longest result comes from 1e300 with 99 decimals: 301 digits,
                            // the point, the decimals and perhaps a sign, about 402 characters.
                            char expected[512];
                            std::snprintf(expected, sizeof expected, format.c_str(), v);
                            // ASSERT ends the test at the first difference, so one fault does not
                            // print thousands of failures.
                            ASSERT_EQ(got, expected) << format << " of " << v;
                            checked++;
                        }
                    } else {
                        for (double v : ints) {
                            ErrorCode err;
                            std::string got = Format(format, {v}, &err);
                            char expected[512];
                            // Signed letters get the saturated value and the others the wrapped
                            // bits, the same two conversions that ListArguments offers.
                            if (letter == 'd' || letter == 'i')
                                std::snprintf(expected, sizeof expected, format.c_str(),
                                              DoubleToIntSaturated(v));
                            else
                                std::snprintf(
                                    expected, sizeof expected, format.c_str(),
                                    static_cast<unsigned>(static_cast<uint32_t>(DoubleToIntBits(v))));
                            ASSERT_EQ(got, expected) << format << " of " << v;
                            checked++;
                        }
                    }
                }
            }
        }
    }
    // The loops make 35328 comparisons: 192 formats per letter, five letters with 26 doubles and
    // six with 9 integers. The bound catches lists that were emptied by mistake.
    EXPECT_GT(checked, 10000);
}

TEST(StrFormat, IntegerConversions)
{
    EXPECT_EQ(DoubleToIntSaturated(2.7), 2);
    EXPECT_EQ(DoubleToIntSaturated(-2.7), -2);
    EXPECT_EQ(DoubleToIntSaturated(1e300), INT32_MAX);
    EXPECT_EQ(DoubleToIntSaturated(-1e300), INT32_MIN);
    // NaN has no integer value and gives 0 here, whereas the infinite-looking 1e300 stops at the
    // nearest end of the range.
    EXPECT_EQ(DoubleToIntSaturated(std::nan("")), 0);
    EXPECT_EQ(static_cast<uint32_t>(DoubleToIntBits(3e9)), 3000000000u);
    // A value far beyond 32 bits gives all ones in the bit-keeping conversion, not 0.
    EXPECT_EQ(static_cast<uint32_t>(DoubleToIntBits(1e300)), 0xFFFFFFFFu);
    EXPECT_EQ(DoubleToIntBits(-1), -1);
}

} // namespace
