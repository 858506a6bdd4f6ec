// The FormatStr engine: conversions as the C library prints them (rows checked against
// lua5.1's string.format), the malformed conversions it refuses, strings and quoting.
#include "kernel/error_codes.h"
#include "libs/strformat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <variant>
#include <vector>

namespace {

using Arg = std::variant<double, std::string>;

// Arguments from a list; a missing or mistyped one is the VM's argument error.
class ListArguments : public FormatArguments {
public:
    explicit ListArguments(std::vector<Arg> args) : args_(std::move(args)) {}
    // The four overrides draw from one position in the list, so a conversion takes the next
    // argument whatever its kind. The value behind the pointer is written only on success; on an
    // error it stays as it was.
    ErrorCode TruncatedInt(int32_t *value) override
    {
        double d;
        if (ErrorCode err = NextNumber(&d)) return err;
        *value = FormatTruncToInt(d);
        return 0;
    }
    ErrorCode WrappedInt(int32_t *value) override
    {
        double d;
        if (ErrorCode err = NextNumber(&d)) return err;
        *value = FormatWrapToInt(d);
        return 0;
    }
    ErrorCode Number(double *value) override { return NextNumber(value); }
    ErrorCode String(const char **text, size_t *length) override
    {
        // An exhausted list is reported before next_ moves, while a mistyped argument has already
        // been consumed when its error is returned.
        if (next_ >= args_.size()) return ERR_MISSINGPARAMTR;
        const auto *s = std::get_if<std::string>(&args_[next_++]);
        if (s == nullptr) return 1139;
        *text = s->data();
        *length = s->size();
        return 0;
    }

private:
    // Both integer conversions and Number go through here, so a string in their place gives 1138
    // in each case. The string conversion has its own code, 1139.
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

// Each call wraps its arguments in a new ListArguments, so reading starts at the first one again.
// The error code arrives through err, and the text is returned even when the conversion failed.
std::string Format(const std::string &format, std::vector<Arg> args, ErrorCode *err)
{
    ListArguments list(std::move(args));
    std::string out;
    *err = StrFormat(format.data(), format.size(), &list, &out);
    return out;
}

TEST(StrFormat, ConversionsPrintAsTheCLibrary)
{
    // The value 3e9 shows the two integer paths: %d clamps it to 2147483647, while %u wraps it and
    // prints 3000000000. Rows with an embedded NUL pass a length to std::string, because a plain
    // literal would end at the NUL. In the row that expects "a\0" "7\0" the literal is split,
    // since "\07" would be read as one octal escape.
    const FormatCase cases[] = {
        {"%5.2f", {3.14159}, " 3.14"},
        {"%d", {3.9}, "3"},
        {"%d", {-3.9}, "-3"},
        {"%i|%5d|%-5d|%05d|%+d|% d", {1.0, 2.0, 3.0, 4.0, 5.0, 6.0}, "1|    2|3    |00004|+5| 6"},
        {"%d", {3e9}, "2147483647"},
        {"%u", {3e9}, "3000000000"},
        {"%x|%X|%#x|%o|%#o", {-1.0, 255.0, 314.0, 8.0, 314.0}, "ffffffff|FF|0x13a|10|0472"},
        {"%e|%G|%+08.3f|%-8.1E|", {314.159, 314.159, 314.159, 314.159}, "3.141590e+02|314.159|+314.159|3.1E+02 |"},
        {"%g", {1e20}, "1e+20"},
        {"%99.99f", {1e308}, ""}, // length checked below
        {"%c%c%5c", {72.0, 105.0, 65.0}, "Hi    A"},
        {"%c", {0.0}, ""},
        {"100%% sure", {}, "100% sure"},
        {"%s and %s", {std::string("this"), std::string("that")}, "this and that"},
        {"[%8s][%-8s][%.2s][%5.1s]", {std::string("abc"), std::string("abc"), std::string("abc"), std::string("xyz")},
         "[     abc][abc     ][ab][    x]"},
        {"%q", {std::string("say \"hi\"\\\n")}, "\"say \\\"hi\\\"\\\\\\\n\""},
        {"%q", {std::string("a\0b", 3)}, "\"a\\000b\""},
        {std::string("a\0%d\0", 5), {7.0}, std::string("a\0" "7\0", 4)},
        {"%s", {std::string("a\0b", 3)}, "a"},
    };
    for (const FormatCase &c : cases) {
        SCOPED_TRACE(c.format);
        ErrorCode err;
        std::string out = Format(c.format, c.args, &err);
        EXPECT_EQ(err, 0);
        // The value 1e308 has 309 digits before the point, then come the point and 99 decimals,
        // 409 characters in total. Only the length is compared, so the row's empty expected text
        // is not used.
        if (c.format == "%99.99f")
            EXPECT_EQ(out.size(), 309u + 1 + 99);
        else
            EXPECT_EQ(out, c.expected);
    }
}

TEST(StrFormat, LongStringsAreAppendedWhole)
{
    // The text is longer than the 100-byte limit and has a NUL at index 50, so a copy that stops
    // at the NUL differs from a whole one.
    std::string longText(150, 'x');
    longText[50] = '\0';
    ErrorCode err;
    // Without a precision, 100 bytes and more are copied as they are, NUL included.
    EXPECT_EQ(Format("%5s", {longText}, &err), longText);
    // A precision turns the whole copy off: the text is then read as a C string and ends at the
    // NUL, after 50 characters and before the limit of 99.
    EXPECT_EQ(Format("%.99s", {longText}, &err), std::string(50, 'x'));
    // At 98 bytes the text is still below the limit, so the width applies and "%-99s" adds one
    // space.
    std::string text98(98, 'y');
    EXPECT_EQ(Format("%-99s|", {text98}, &err), text98 + " |");
}

TEST(StrFormat, MalformedConversionsAreWrongUsage)
{
    // Three digits are too many for a width or a precision, and a format that ends before its
    // letter is refused as well. The loop supplies two numbers, so a missing argument cannot be
    // what stops these formats.
    const char *bad[] = {
        "%123d", "%5.123f", "abc%", "%", "%5%", "%y", "%ld", "%5", "%.", "%*d", "%n", "%p",
    };
    for (const char *format : bad) {
        SCOPED_TRACE(format);
        ErrorCode err;
        Format(format, {1.0, 2.0}, &err);
        EXPECT_EQ(err, ERR_WRONGUSAGE);
    }
    // 20 characters from "%" to the letter are allowed, 21 are not.
    ErrorCode err;
    // The count is 1 for "%", 17 dashes, the "5" and the "d", which makes 20. The repeated flag is
    // accepted and acts like a single one; one more dash makes 21.
    EXPECT_EQ(Format("%" + std::string(17, '-') + "5d", {1.0}, &err), "1    ");
    EXPECT_EQ(err, 0);
    Format("%" + std::string(18, '-') + "5d", {1.0}, &err);
    EXPECT_EQ(err, ERR_WRONGUSAGE);
}

TEST(StrFormat, ArgumentErrorsComeFromTheSource)
{
    ErrorCode err;
    // The first %d uses up the list's single number, so the second finds next_ equal to the size
    // and the error of the source comes through StrFormat unchanged.
    Format("%d %d", {1.0}, &err);
    EXPECT_EQ(err, ERR_MISSINGPARAMTR);
    Format("%s", {1.0}, &err);
    EXPECT_EQ(err, 1139);
    Format("%f", {std::string("x")}, &err);
    EXPECT_EQ(err, 1138);
}

TEST(StrFormat, IntegerConversions)
{
    EXPECT_EQ(FormatTruncToInt(2.7), 2);
    EXPECT_EQ(FormatTruncToInt(-2.7), -2);
    // Values outside the 32-bit range go to the nearer limit, and NaN becomes 0.
    EXPECT_EQ(FormatTruncToInt(1e300), INT32_MAX);
    EXPECT_EQ(FormatTruncToInt(-1e300), INT32_MIN);
    EXPECT_EQ(FormatTruncToInt(std::nan("")), 0);
    // Wrapping 3e9 gives the negative int 3000000000 - 4294967296 = -1294967296; the cast to
    // unsigned shows the same bits as the original number. A value as large as 1e300 comes out
    // with all 32 bits set.
    EXPECT_EQ(static_cast<uint32_t>(FormatWrapToInt(3e9)), 3000000000u);
    EXPECT_EQ(static_cast<uint32_t>(FormatWrapToInt(1e300)), 0xFFFFFFFFu);
    EXPECT_EQ(FormatWrapToInt(-1), -1);
}

} // namespace
