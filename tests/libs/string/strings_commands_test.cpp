// The string library's commands through the native interface and from assembled chunks:
// argument rules, error codes and results in ISO-8859-1 (encoding 0) and UTF-8 (1).
#include "support/math_fixture.h"

#include "common/error_codes.h"
#include "common/text_encoding.h"
#include "kernel/errors/errors.h"
#include "libs/string/string_commands.h"
#include "libs/string/strings_engine.h"

#include "vxasm/vxasm.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{

using libtest::Arg;
using libtest::CommandTest;
using libtest::Fields;
using libtest::List;
using libtest::nil;

// One character in two bytes, so results counted in characters and in bytes differ: kE + "ab" has
// 3 characters and 4 bytes.
const std::string kE = "\xC3\xA9"; // é

// An expected result: a number or a string.
struct Result {
    // Decides whether text or number holds the expected value; the other one stays empty or 0.
    bool isString;
    double number;
    std::string text;
    Result(double n) : isString(false), number(n) {}
    // A literal 0 would fit double and a null const char * equally well, so without this overload
    // a row with {0} would not compile.
    Result(int n) : isString(false), number(n) {}
    // Needed beside the std::string overload: a literal in a braced list would otherwise take two
    // user-defined conversions in a row, which the language does not do.
    Result(const char *s) : isString(true), number(0), text(s) {}
    Result(const std::string &s) : isString(true), number(0), text(s) {}
};

struct CommandCase {
    const char *command;
    std::vector<Arg> args;
    ErrorCode code;
    // Compared only when code is 0, so rows that expect an error leave it empty.
    std::vector<Result> results;
};

class StringCommandsTest : public CommandTest
{
  protected:
    void SetUp() override
    {
        // The base class goes first, since InitStringLibrary works on the state that the fixture
        // inherits.
        CommandTest::SetUp();
        InitStringLibrary(state);
        // A variable shared beyond this fixture, which one test switches to ISO-8859-1. Setting it
        // before each test keeps the results independent of the order of the tests.
        DefaultStringEncoding = ENCODING_UTF8;
    }

    void Check(const CommandCase &c)
    {
        std::string args;
        // Arguments that are not strings are printed through their number field, so a table or
        // function shows up as a number in the trace.
        for (const Arg &a : c.args)
            args += (a.kind == Arg::String ? "\"" + a.text + "\"" : std::to_string(a.number)) + " ";
        SCOPED_TRACE(std::string(c.command) + " " + args);
        ErrorCode code = Call(c.command, c.args);
        // A failed ASSERT leaves Check and not the test, so CheckAll goes on with the next row.
        ASSERT_EQ(code, c.code);
        if (code != 0) return;
        // A surplus or missing result fails here, before any value is read.
        ASSERT_EQ(Top(), static_cast<int>(c.results.size()));
        for (size_t i = 0; i < c.results.size(); i++) {
            // Stack positions count from 1, the expected list from 0.
            int index = static_cast<int>(i) + 1;
            if (c.results[i].isString) {
                // The type is checked as well as the value, so the number 1 does not pass for the
                // text "1".
                EXPECT_EQ(Type(index), VM_TSTRING) << "result " << index;
                EXPECT_EQ(String(index), c.results[i].text) << "result " << index;
            } else {
                EXPECT_EQ(Type(index), VM_TNUMBER) << "result " << index;
                EXPECT_EQ(Number(index), c.results[i].number) << "result " << index;
            }
        }
    }

    void CheckAll(const std::vector<CommandCase> &cases)
    {
        for (const CommandCase &c : cases)
            Check(c);
    }

    // Runs assembled code; the table it returns is at index 1.
    ErrorCode RunAsm(const std::string &text)
    {
        std::vector<uint8_t> chunk = vxasm::Assemble(text);
        // Empties the stack, so that the chunk loaded next, and then its first result, ends up at
        // index 1.
        lua_settop(state, 0);
        ErrorCode code = VmLoadBuffer(state, chunk.data(), chunk.size(), "=test");
        // A chunk that does not load comes back with its own code and is not run.
        if (code != 0) return code;
        return lua_pcall(state, 0, VM_MULTRET, 0);
    }
};

// Counts that run past the end are cut to the text, and InsertStr appends when its position lies
// beyond it. LeftStr turns -3 into an empty string, where UnleftStr, UnrightStr and RepeatStr
// reject a negative count.
TEST_F(StringCommandsTest, Substrings)
{
    // A last argument of 0 on LeftStr selects bytes: the first one of kE + "ab" is "\xC3".
    // UnleftStr drops from the end and UnrightStr from the start, so "Hello" with 2 gives "Hel"
    // and "llo". MidStr starts at a position counted from 0; a length of -1 means up to the end,
    // while -2 gives an empty string. With a fourth argument of 1 InsertStr overwrites as many
    // characters as it inserts: "abcdef" becomes "abXYef".
    CheckAll({
        {"LeftStr", {"Hello", 9}, 0, {"Hello"}},
        {"LeftStr", {"Hello", 0}, 0, {""}},
        {"LeftStr", {"Hello", -3}, 0, {""}},
        {"LeftStr", {kE + "ab", 1}, 0, {kE}},
        {"LeftStr", {kE + "ab", 1, 0}, 0, {"\xC3"}},
        {"RightStr", {"Hello", 2}, 0, {"lo"}},
        {"RightStr", {"Hello", 9}, 0, {"Hello"}},
        {"RightStr", {"ab" + kE, 2}, 0, {"b" + kE}},
        {"UnleftStr", {"Hello", 2}, 0, {"Hel"}},
        {"UnleftStr", {"Hello", 7}, 0, {""}},
        {"UnleftStr", {"Hello", -1}, ERR_WRONGUSAGE, {}},
        {"UnrightStr", {"Hello", 2}, 0, {"llo"}},
        {"UnrightStr", {kE + kE + "x", 1}, 0, {kE + "x"}},
        {"UnrightStr", {"Hello", -1}, ERR_WRONGUSAGE, {}},
        {"MidStr", {"Hello", 1}, 0, {"ello"}},
        {"MidStr", {"Hello", 5}, 0, {""}},
        {"MidStr", {"Hello", -1}, ERR_WRONGUSAGE, {}},
        {"MidStr", {"Hello", 1, 2}, 0, {"el"}},
        {"MidStr", {"Hello", 3, 10}, 0, {"lo"}},
        {"MidStr", {"Hello", 1, 0}, 0, {""}},
        {"MidStr", {"Hello", 1, -2}, 0, {""}},
        {"MidStr", {"Hello", 1, -1}, 0, {"ello"}},
        {"MidStr", {"a" + kE + "bc", 1, 2}, 0, {kE + "b"}},
        {"UnmidStr", {"Hello", 1, 2}, 0, {"Hlo"}},
        {"UnmidStr", {"Hello", 3, 10}, 0, {"Hel"}},
        {"UnmidStr", {"Hello", 5, 1}, 0, {"Hello"}},
        {"UnmidStr", {"Hello", 1, 0}, 0, {"Hello"}},
        {"UnmidStr", {"Hello", 1, -1}, ERR_WRONGUSAGE, {}},
        {"UnmidStr", {"a" + kE + "b", 1, 1}, 0, {"ab"}},
        {"InsertStr", {"abcdef", "XY", 2}, 0, {"abXYcdef"}},
        {"InsertStr", {"abcdef", "XY", 2, 1}, 0, {"abXYef"}},
        {"InsertStr", {"abcdef", "XY", 10}, 0, {"abcdefXY"}},
        {"InsertStr", {"", "XY", 3}, 0, {"XY"}},
        {"InsertStr", {"abc", "", 1}, 0, {"abc"}},
        {"InsertStr", {"abc", "X", -1}, ERR_WRONGUSAGE, {}},
        {"InsertStr", {kE + kE, "x", 1, 1}, 0, {kE + "x"}},
        {"RepeatStr", {"ab", 3}, 0, {"ababab"}},
        {"RepeatStr", {"ab", 0}, 0, {""}},
        {"RepeatStr", {"ab", -1}, ERR_WRONGUSAGE, {}},
        {"RepeatStr", {"ab", 3e9}, ERR_MEM, {}},
        {"RepeatStr", {"a", 2e9}, ERR_MEM, {}},
        {"AddStr", {"a", 1}, 0, {"a1"}},
        {"LeftStr", {"Hello"}, ERR_MISSINGPARAMTR, {}},
        {"StrLen", {"a", 1, 2}, ERR_TOOMANYARGS, {}},
    });
}

TEST_F(StringCommandsTest, SearchSplitTrimCase)
{
    // FindStr takes the case flag third (0 ignores case), then a start position and the encoding.
    // "l" in kE + "Hello" is at character 3 but byte 4. Matches in CountStr do not overlap, so
    // "aaaa" holds "aa" twice. A start position in ReplaceStr leaves the text before it alone:
    // from 2, "a-b-c" becomes "a-b+c". TrimStr takes a single character and works on the front for
    // 0 and on the end for 1. UpperStr leaves the sharp s as it is.
    CheckAll({
        {"FindStr", {"Hello", "LL", 0}, 0, {2}},
        {"FindStr", {"Hello", "LL"}, 0, {-1}},
        {"FindStr", {kE + "Hello", "l"}, 0, {3}},
        {"FindStr", {kE + "Hello", "l", 1, 0, 0}, 0, {4}},
        {"FindStr", {"Hello", "l", 1, 3}, 0, {3}},
        {"FindStr", {"Hello", "l", 1, 5}, 0, {-1}},
        {"FindStr", {"Hello", "l", 1, -1}, ERR_WRONGUSAGE, {}},
        {"FindStr", {"", "l"}, 0, {-1}},
        {"FindStr", {"Hello", ""}, 0, {-1}},
        {"FindStr", {"x" + std::string("\xC3\x89") + "COLE", kE + "cole", 0}, 0, {1}},
        {"CountStr", {"aaaa", "aa"}, 0, {2}},
        {"CountStr", {"aAaA", "aa", 0}, 0, {2}},
        {"CountStr", {"aaaa", "a", 1, 9}, 0, {0}},
        {"ReplaceStr", {"a-b-c", "-", "+"}, 0, {"a+b+c"}},
        {"ReplaceStr", {"a-b-c", "-", "+", 1, 2}, 0, {"a-b+c"}},
        {"ReplaceStr", {"Hi hI", "hi", "yo", 0}, 0, {"yo yo"}},
        {"ReplaceStr", {"abc", "", "x"}, 0, {"abc"}},
        {"ReplaceStr", {"abc", "b", "x", 1, -1}, ERR_WRONGUSAGE, {}},
        {"TrimStr", {"xxabcxx", "x", 0}, 0, {"abcxx"}},
        {"TrimStr", {"xxabcxx", "x", 1}, 0, {"xxabc"}},
        {"TrimStr", {"xxabcxx", "xy", 0}, ERR_WRONGUSAGE, {}},
        {"TrimStr", {kE + "a" + kE, kE, 1}, 0, {kE + "a"}},
        {"LowerStr", {"A" + std::string("\xC3\x89")}, 0, {"a" + kE}},
        {"LowerStr", {"A\xC9", 0}, 0, {"a\xE9"}},
        {"UpperStr",
         {"stra\xC3\x9F"
          "e"},
         0,
         {"STRA\xC3\x9F"
          "E"}},
        {"UpperStr", {"\xC4\xB1"}, 0, {"I"}},
        {"StrLen", {kE + "ab"}, 0, {3}},
        {"StrLen", {kE + "ab", 0}, 0, {4}},
        {"StrLen", {"A\xC3(", 1}, ERR_INVALIDUTF8ARG, {}},
        {"StrLen", {"A\xC3(", 0}, 0, {3}},
    });
    EXPECT_EQ(Call("StrLen", {"ok", "x"}), 1138);
    ASSERT_EQ(Call("StrLen", {"\xC3"}), ERR_INVALIDUTF8ARG);
    // GetErrorNumber gives the place of the argument at fault in the last call: 1 for the text
    // here, 2 for the search string below.
    EXPECT_EQ(GetErrorNumber(), 1);
    ASSERT_EQ(Call("FindStr", {"abc", "\xE9"}), ERR_INVALIDUTF8ARG);
    EXPECT_EQ(GetErrorNumber(), 2);
    // The default encoding follows DefaultStringEncoding.
    DefaultStringEncoding = ENCODING_ISO8859_1;
    // No encoding argument is given, so the changed default applies: the text counts 4 bytes, and
    // a lone C3 byte is an ordinary character.
    Check({"StrLen", {kE + "ab"}, 0, {4}});
    Check({"StrLen", {"\xC3"}, 0, {1}});
}

TEST_F(StringCommandsTest, SplitStrGivesATableFromZero)
{
    ASSERT_EQ(Call("SplitStr", {",a,,b,", ","}), 0);
    // Two results: the table at index 1 and the number of pieces at index 2.
    ASSERT_EQ(Top(), 2);
    // Four separators give five pieces; the empty ones at both ends and in the middle are kept.
    EXPECT_EQ(Number(2), 5);
    const char *pieces[] = {"", "a", "", "b", ""};
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(StringAt(1, i), pieces[i]);
    EXPECT_EQ(TypeAt(1, 5), VM_TNIL);
    ASSERT_EQ(Call("SplitStr", {",a,,b,", ",", 1}), 0);
    // With a third argument of 1 the two adjacent separators count as one, so 5 pieces become 4
    // and "b" moves from index 3 to 2.
    EXPECT_EQ(Number(2), 4);
    EXPECT_EQ(StringAt(1, 2), "b");
    EXPECT_EQ(Call("SplitStr", {"abc", ""}), ERR_WRONGUSAGE);
}

// The expected CRC32 value is above the range of int, so it is written as a double. The MD5 row of
// 1000 characters makes the digest run over several 64-byte blocks.
TEST_F(StringCommandsTest, CharactersAndNumberTexts)
{
    // Chr rejects 0 in UTF-8 mode but gives an empty string for it in byte mode. HexStr works on
    // 32 bits: -1 is $FFFFFFFF, and 4294967296, which is 2 to the power 32, wraps to $0. The
    // second argument of BinStr selects the width: 7 gives 8 digits, 6 gives 16, none gives 32,
    // and 3 gives an empty string. Val returns the value and the number of characters it read:
    // "-2.5e1x" gives -25 and 6, stopping at "x".
    CheckAll({
        {"Asc", {""}, 0, {0}},
        {"Asc", {"AB", 1}, 0, {66}},
        {"Asc", {kE}, 0, {0xE9}},
        {"Asc", {kE, 0, 0}, 0, {0xC3}},
        {"Asc", {"AB", 2}, ERR_WRONGUSAGE, {}},
        {"Chr", {0}, ERR_WRONGUSAGE, {}},
        {"Chr", {0, 0}, 0, {""}},
        {"Chr", {0x20AC}, 0, {"\xE2\x82\xAC"}},
        {"Chr", {0x110000}, ERR_WRONGUSAGE, {}},
        {"Chr", {0xE9, 0}, 0, {"\xE9"}},
        {"Chr", {256, 0}, ERR_WRONGUSAGE, {}},
        {"Chr", {-1, 0}, ERR_WRONGUSAGE, {}},
        {"HexStr", {255}, 0, {"$FF"}},
        {"HexStr", {-1}, 0, {"$FFFFFFFF"}},
        {"HexStr", {4294967296.0}, 0, {"$0"}},
        {"BinStr", {5, 7}, 0, {"00000101"}},
        {"BinStr", {-1, 6}, 0, {"1111111111111111"}},
        {"BinStr", {5}, 0, {"00000000000000000000000000000101"}},
        {"BinStr", {5, 3}, 0, {""}},
        {"StrStr", {3.14159}, 0, {"3.14"}},
        {"StrStr", {3.14159, 0}, 0, {"3"}},
        {"StrStr", {2}, 0, {"2"}},
        {"PadNum", {7, 3}, 0, {"007"}},
        {"PadNum", {1234, 2}, 0, {"1234"}},
        {"PadNum", {-1, 3}, ERR_WRONGUSAGE, {}},
        {"PadNum", {7, 0}, ERR_WRONGUSAGE, {}},
        {"PadNum", {1, 2e9}, ERR_MEM, {}},
        {"Val", {"$ff"}, 0, {255, 3}},
        {"Val", {"abc"}, 0, {0, 0}},
        {"Val", {"-2.5e1x"}, 0, {-25, 6}},
        {"ToString", {nil}, 0, {"Nil"}},
        {"ToString", {1.5}, 0, {"1.5"}},
        {"ToString", {"s"}, 0, {"s"}},
        {"ToString", {Arg::BoolArg(true)}, 0, {"true"}},
        {"MD5Str", {"abc"}, 0, {"900150983cd24fb0d6963f7d28e17f72"}},
        {"MD5Str", {std::string(1000, 'a')}, 0, {"cabe45dcc9ae5b66ba86600cca6b8ba8"}},
        {"MD5Str", {""}, ERR_WRONGUSAGE, {}},
        {"CRC32Str", {"123456789"}, 0, {3421780262.0}},
        {"CRC32Str", {""}, ERR_WRONGUSAGE, {}},
    });
    ASSERT_EQ(Call("ToString", {List({1})}), 0);
    // A backward search from position 0 can match only at 0, so this tests the prefix and leaves
    // the rest of the text open.
    EXPECT_EQ(String(1).rfind("Table: ", 0), 0u);

    ASSERT_EQ(Call("StrToArray", {"AB"}), 0);
    EXPECT_EQ(NumberAt(1, 0), 65);
    EXPECT_EQ(NumberAt(1, 1), 66);
    // The array ends with a 0 after the last character, and nothing follows it. For kE below, the
    // entry is the code point E9 and not its bytes.
    EXPECT_EQ(NumberAt(1, 2), 0);
    EXPECT_EQ(TypeAt(1, 3), VM_TNIL);
    ASSERT_EQ(Call("StrToArray", {kE}), 0);
    EXPECT_EQ(NumberAt(1, 0), 0xE9);
    EXPECT_EQ(NumberAt(1, 1), 0);
}

// ConvertStr to ISO-8859-1 puts "?" for the euro sign, which that set lacks; with the same
// encoding on both sides even invalid bytes come back unchanged. An empty start text makes
// StartsWith give 0, not 1.
TEST_F(StringCommandsTest, ClassesOffsetsAndComparison)
{
    // U+0663 in two bytes, D9 and A3. As a character it is a digit, but neither byte is one in
    // ISO-8859-1, which the rows with positions 0 and 1 show.
    const std::string threeArabic = "\xD9\xA3";
    // ByteOffset turns characters into bytes and CharOffset does the reverse: character 2 of kE +
    // "ab" starts at byte 3, and byte 1, inside the first character, belongs to character 0. In
    // "\xFF\xFF" an invalid byte counts as one character. ValidateStr gives 1 and the number of
    // characters for valid UTF-8, 0 and the position of the fault otherwise, and 1 and -1 in byte
    // mode. ArrayToStr stops at a 0 or at an entry that is not a number, and in byte mode keeps
    // the low byte of 0x141.
    CheckAll({
        {"IsDigit", {threeArabic}, 0, {1}},
        {"IsDigit", {threeArabic, 0, 0}, 0, {0}},
        {"IsDigit", {threeArabic, 1, 0}, 0, {0}},
        {"IsAlpha", {"\xE9", 0, 0}, 0, {1}},
        {"IsSpace", {"\xA0", 0, 0}, 0, {0}},
        {"IsSpace", {"\xC2\xA0"}, 0, {1}},
        {"IsUpper", {"AB", 2}, ERR_WRONGUSAGE, {}},
        {"IsUpper", {"aB", 1}, 0, {1}},
        {"IsPrint", {" "}, 0, {1}},
        {"IsPrint", {" ", 0, 0}, 0, {1}},
        {"IsCntrl", {"\x7F", 0, 0}, 0, {1}},
        {"IsPunct", {"!"}, 0, {1}},
        {"IsXDigit", {"g"}, 0, {0}},
        {"IsLower", {kE}, 0, {1}},
        {"IsGraph", {"\xA0", 0, 0}, 0, {0}},
        {"IsAlNum", {""}, ERR_WRONGUSAGE, {}},
        {"ByteLen", {kE + "ab"}, 0, {4}},
        {"ByteOffset", {kE + "ab", 2}, 0, {3}},
        {"ByteOffset", {kE + "ab", 3}, ERR_WRONGUSAGE, {}},
        {"CharOffset", {kE + "ab", 1}, 0, {0}},
        {"CharOffset", {kE + "ab", 2}, 0, {1}},
        {"CharOffset", {kE + "ab", 4}, ERR_WRONGUSAGE, {}},
        {"CharOffset", {"\xFF\xFF", 1}, 0, {1}},
        {"CharWidth", {kE + "a"}, 0, {2}},
        {"CharWidth", {kE + "a", 1}, 0, {1}},
        {"CharWidth", {kE + "a", 1, 0}, 0, {1}},
        {"ValidateStr", {"A\xC3(", 1}, 0, {0, 1}},
        {"ValidateStr", {"A\xC3(", 0}, 0, {1, -1}},
        {"ValidateStr", {kE + "a"}, 0, {1, 2}},
        {"ConvertStr", {"abc", 0, 2}, ERR_TEXTCONVERT, {}},
        {"ConvertStr", {"\xC3(", 1, 1}, 0, {"\xC3("}},
        {"ConvertStr", {"\xE9", 0, 1}, 0, {kE}},
        {"ConvertStr", {kE + "\xE2\x82\xAC", 1, 0}, 0, {"\xE9?"}},
        {"ReverseStr", {"a" + kE + "b"}, 0, {"b" + kE + "a"}},
        {"ReverseStr",
         {"ab\xC3", 0},
         0,
         {"\xC3"
          "ba"}},
        {"ArrayToStr", {List({72, 105, 0, 33})}, 0, {"Hi"}},
        {"ArrayToStr", {List({0xE9, 0x20AC})}, 0, {kE + "\xE2\x82\xAC"}},
        {"ArrayToStr", {List({0xE9, 0x141}), 0}, 0, {"\xE9\x41"}},
        {"ArrayToStr", {List({0x110000})}, ERR_WRONGUSAGE, {}},
        {"ArrayToStr", {List({65, "x", 66})}, 0, {"A"}},
        {"CompareStr", {"a", "b"}, 0, {-1}},
        {"CompareStr", {"b", "a"}, 0, {1}},
        {"CompareStr", {"abc", "abc"}, 0, {0}},
        {"CompareStr", {"ABC", "abc", 0}, 0, {0}},
        {"CompareStr", {"a", "\xC3"}, ERR_INVALIDUTF8ARG, {}},
        {"StartsWith", {"abc", ""}, 0, {0}},
        {"StartsWith", {"abc", "ab"}, 0, {1}},
        {"StartsWith", {"abc", "AB", 0}, 0, {1}},
        {"EndsWith", {"FileName.TXT", ".txt", 0}, 0, {1}},
        {"EndsWith", {"FileName.TXT", ".txt"}, 0, {0}},
        {"EmptyStr", {"   \t"}, 0, {1}},
        {"EmptyStr", {" x"}, 0, {0}},
        {"StripStr", {"   \t"}, 0, {""}},
        {"StripStr", {"\t a b \n"}, 0, {"a b"}},
    });
}

// 258 is 0x0102, so ByteStrStr must write the bytes 01 02, or 02 01 with a third argument of 1. A
// text shorter than the number read from it, such as two bytes for the default four, ends in
// ERR_MEMRANGE.
TEST_F(StringCommandsTest, BytesAndNumbers)
{
    // ByteVal reads the high byte first unless the third argument is 1: 00 00 01 00 is 256, or
    // 65536 in the other order. Base64Str skips the line break but stops at "*", and it drops an
    // incomplete last group, so "aGVsbG" gives "hel". ToNumber with base 16 allows a trailing
    // space but gives 0 for "ffz". FormatStr cuts 3.9 to 3 for "%d" and rejects the three-digit
    // width in "%123d".
    CheckAll({
        {"ByteChr", {256}, ERR_WRONGUSAGE, {}},
        {"ByteChr", {-1}, ERR_WRONGUSAGE, {}},
        {"ByteChr", {0}, 0, {std::string("\0", 1)}},
        {"ByteAsc", {"A", -1}, ERR_WRONGUSAGE, {}},
        {"ByteAsc", {"A", 1}, ERR_WRONGUSAGE, {}},
        {"ByteAsc", {kE, 1}, 0, {0xA9}},
        {"ByteVal", {std::string("\0\0\1\0", 4)}, 0, {256}},
        {"ByteVal", {std::string("\0\0\1\0", 4), 1, 1}, 0, {65536}},
        {"ByteVal", {"ab"}, ERR_MEMRANGE, {}},
        {"ByteVal", {""}, ERR_MEMRANGE, {}},
        {"ByteVal", {"abcd", 3}, ERR_WRONGUSAGE, {}},
        {"ByteVal", {"\xFF\xFE", 6}, 0, {65534}},
        {"ByteStrStr", {258, 6}, 0, {"\x01\x02"}},
        {"ByteStrStr", {258, 6, 1}, 0, {"\x02\x01"}},
        {"ByteStrStr", {1.5, 11}, 0, {std::string("\x3F\xC0\0\0", 4)}},
        {"ByteStrStr", {1, 2}, ERR_WRONGUSAGE, {}},
        {"Base64Str", {"hello", 0}, 0, {"aGVsbG8="}},
        {"Base64Str", {"aGVsbG8=", 1}, 0, {"hello"}},
        {"Base64Str", {"aGVs\nbG8=", 1}, 0, {"hello"}},
        {"Base64Str", {"aGVs*bG8=", 1}, 0, {"hel"}},
        {"Base64Str", {"aGVsbG", 1}, 0, {"hel"}},
        {"ToNumber", {"ff", 16}, 0, {255}},
        {"ToNumber", {"ff ", 16}, 0, {255}},
        {"ToNumber", {"ffz", 16}, 0, {0}},
        {"ToNumber", {"ff", 1}, ERR_WRONGUSAGE, {}},
        {"ToNumber", {"12"}, 0, {12}},
        {"ToNumber", {"$10"}, 0, {16}},
        {"ToNumber", {"abc"}, 0, {0}},
        {"ToNumber", {List({})}, 0, {0}},
        {"FormatStr", {"%5.2f", 3.14159}, 0, {" 3.14"}},
        {"FormatStr", {"%d", 3.9}, 0, {"3"}},
        {"FormatStr", {"%q", "say \"hi\""}, 0, {"\"say \\\"hi\\\"\""}},
        {"FormatStr", {"%s=%x", "k", 255}, 0, {"k=ff"}},
        {"FormatStr", {"%123d", 1}, ERR_WRONGUSAGE, {}},
        {"FormatStr", {"abc%"}, ERR_WRONGUSAGE, {}},
        {"FormatStr", {"plain"}, 0, {"plain"}},
        {"FormatStr", {"%d"}, 1138, {}},
        {"FormatStr", {"%s", List({})}, 1139, {}},
    });
    ASSERT_EQ(Call("FormatStr", {"%d %d", 1}), 1138);
    // The missing value belongs to the second "%d" and would have been argument 3, after the
    // format and the 1.
    EXPECT_EQ(GetErrorNumber(), 3);

    ASSERT_EQ(Call("ToUserData", {4096}), 0);
    EXPECT_EQ(Type(1), VM_TLIGHTUSERDATA);
    void *p = VmToUserdata(state, 1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p), 4096u);
    // Takes the pointer back to a number, which must give the 4096 it was made from.
    ASSERT_EQ(Call("ToNumber", {Arg::LightArg(p)}), 0);
    EXPECT_EQ(Number(1), 4096);
    // 3e9 is above the signed 32-bit range, so a conversion through a 32-bit int would lose the
    // value.
    ASSERT_EQ(Call("ToUserData", {3e9}), 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(VmToUserdata(state, 1)), 3000000000u);
}

// A replacement function: the first capture in upper case, nil for "keep", a table for
// a wrong value, or a number.
int ReplaceWith(VmState *state)
{
    size_t length;
    // Argument 1 is the first capture, or the whole match when the pattern has none. The length
    // comes along so that NUL bytes in the match survive.
    const char *text = luaL_checklstring(state, 1, &length);
    std::string s(text, length);
    if (s == "keep") {
        VmPushNil(state);
    } else if (s == "bad") {
        lua_newtable(state);
    } else if (s == "num") {
        // Becomes the text 42 in the result, as the row with "a num" shows.
        lua_pushnumber(state, 42);
    } else {
        // toupper is undefined for negative values other than EOF, and a char above 7F can be
        // negative, hence the cast to unsigned char.
        for (char &c : s)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        lua_pushlstring(state, s.data(), s.size());
    }
    return 1;
}

Arg Function(CommandFunction f)
{
    // The lambda keeps a copy of f and pushes it as a C function without upvalues on the state it
    // is called with.
    return Arg(std::function<void(VmState *)>([f](VmState *s) { VmPushCClosure(s, f, 0); }));
}

TEST_F(StringCommandsTest, PatternFindAndReplace)
{
    // PatternFindStrDirect returns the first and last position counted from 0, then the captures;
    // a position capture counts from 1, so "()b" in "abc" gives 1, 1, 2. The start position may
    // equal the length: "x*" at 3 is an empty match, 3 and 2, while 4 is rejected.
    // PatternFindStrShort returns the captures alone, or the whole match when there are none. In
    // "one keep two" the count is 3, as a match kept by nil counts too. In "k=v" the whole match
    // gives way to "K".
    CheckAll({
        {"PatternFindStrDirect", {"hello world", "o w"}, 0, {4, 6}},
        {"PatternFindStrDirect", {"hello world", "^w"}, 0, {-1}},
        {"PatternFindStrDirect", {"hello world", "^w", 6}, 0, {6, 6}},
        {"PatternFindStrDirect", {kE + "ab", "b"}, 0, {2, 2}},
        {"PatternFindStrDirect", {kE + "ab", "a", 1}, 0, {1, 1}},
        {"PatternFindStrDirect", {kE + "ab", "b", 0, 0}, 0, {3, 3}},
        {"PatternFindStrDirect", {"abc", "b", 4}, ERR_WRONGUSAGE, {}},
        {"PatternFindStrDirect", {"abc", "x*", 3}, 0, {3, 2}},
        {"PatternFindStrDirect", {"key=value", "(%w+)=(%w+)"}, 0, {0, 8, "key", "value"}},
        {"PatternFindStrDirect", {"abc", "()b"}, 0, {1, 1, 2}},
        {"PatternFindStrDirect", {"abc", "\xC3"}, ERR_INVALIDUTF8ARG, {}},
        {"PatternFindStrShort", {"key=value", "(%w+)=(%w+)"}, 0, {"key", "value"}},
        {"PatternFindStrShort", {"key=value", "%d+"}, 0, {-1}},
        {"PatternFindStrShort", {"key=value", "=%a+"}, 0, {"=value"}},
        {"PatternFindStrShort", {"abc", "()"}, 0, {1}},
        {"PatternFindStrShort", {"abc", "abc%"}, ERR_MALFORMPAT1, {}},
        {"PatternFindStrShort", {"abc", "[a"}, ERR_MALFORMPAT2, {}},
        {"PatternFindStrShort", {"abc", "%b("}, ERR_UNBALANCEDPAT, {}},
        {"PatternFindStrShort", {"abc", "%fa"}, ERR_MISSINGOPBRACK, {}},
        {"PatternFindStrShort", {"abc", ")"}, ERR_INVPATCAP, {}},
        {"PatternFindStrShort", {"abc", "%1"}, ERR_INVCAPIDX, {}},
        {"PatternFindStrShort", {"abc", "(a"}, ERR_UNFINISHEDCAPTURE, {}},
        {"PatternFindStrShort",
         {std::string(200, 'a'),
          [] {
              std::string p;
              // 200 optional items against 200 characters go one entry over the matcher's nesting
              // limit.
              for (int i = 0; i < 200; i++)
                  p += "a?";
              return p;
          }()},
         ERR_COMPLEXPATTERN,
         {}},
        {"PatternReplaceStr", {"hello world", "(%w+) (%w+)", "%2 %1"}, 0, {"world hello", 1}},
        {"PatternReplaceStr", {"hello world", "o", "0", 1}, 0, {"hell0 world", 1}},
        {"PatternReplaceStr", {"hello world", "o", "0", 0}, 0, {"hello world", 0}},
        {"PatternReplaceStr", {"abc", "b", "%x"}, ERR_ESCREPLACE, {}},
        {"PatternReplaceStr", {"abc", "b", List({})}, ERR_WRONGUSAGE, {}},
        {"PatternReplaceStr", {"abc", "b", nil}, ERR_WRONGUSAGE, {}},
        {"PatternReplaceStr", {"abc", "b", 7}, 0, {"a7c", 1}},
        {"PatternReplaceStr", {kE + kE, "", "-"}, 0, {"-" + kE + "-" + kE + "-", 3}},
        {"PatternReplaceStr", {kE + kE, "", "-", 100, 0}, 0, {"-\xC3-\xA9-\xC3-\xA9-", 5}},
        {"PatternReplaceStr", {"one keep two", "%a+", Function(ReplaceWith)}, 0, {"ONE keep TWO", 3}},
        {"PatternReplaceStr", {"a num", "%a+", Function(ReplaceWith)}, 0, {"A 42", 2}},
        {"PatternReplaceStr", {"a bad", "%a+", Function(ReplaceWith)}, ERR_INVREPLACE, {}},
        {"PatternReplaceStr", {"k=v", "(%w)=(%w)", Function(ReplaceWith)}, 0, {"K", 1}},
    });
}

TEST_F(StringCommandsTest, PatternFindStrIteratesInAForLoop)
{
    // for a, b in PatternFindStr(...) do t[n] = a; t[n+1] = b; n = n + 2 end; return t
    // The arguments go to r3 up; the loop's call area lies above every live register.
    auto run = [this](const std::string &args, int count) {
        // r0 is the table and r1 the next index. The number in a call is one above the count of
        // arguments, and 4 asks for three results, placed in r2 to r4 for the loop. The jump to
        // check makes the iterator run before the body. A pass stores r4 and r5 at two indices, so
        // match n, counted from 0, fills 2n and 2n + 1.
        return RunAsm("    newtable r0 0 0\n    loadconst r1 0\n    getglobal r2 \"patternfindstr\"\n" +
                      args + "    call r2 " + std::to_string(count + 1) + R"( 4
    jump check
loop:
    settable r0 r1 r4
    add r1 r1 1
    settable r0 r1 r5
    add r1 r1 1
check:
    tforloop r2 1
    jump loop
    return r0 2
)");
    };
    ASSERT_EQ(run("    loadconst r3 \"k1=v1, k2=v2\"\n    loadconst r4 \"(%w+)=(%w+)\"\n", 2), 0);
    EXPECT_EQ(StringAt(1, 0), "k1");
    EXPECT_EQ(StringAt(1, 1), "v1");
    EXPECT_EQ(StringAt(1, 2), "k2");
    EXPECT_EQ(StringAt(1, 3), "v2");
    EXPECT_EQ(TypeAt(1, 4), VM_TNIL);

    // Empty matches: four over abc in bytes, three over two two-byte characters in UTF-8.
    ASSERT_EQ(run("    loadconst r3 \"abc\"\n    loadconst r4 \"x*\"\n    loadconst r5 0\n", 3), 0);
    // The four matches are stored at 0, 2, 4 and 6, so a fifth would show up at 8. The odd entries
    // stay nil, since a match without captures gives one value.
    EXPECT_EQ(TypeAt(1, 6), VM_TSTRING);
    EXPECT_EQ(TypeAt(1, 8), VM_TNIL);
    // The doubled backslashes leave the escapes for the assembler to read. "()" yields the
    // positions 1, 2 and 3, counted in characters, the last one at the end of the text.
    ASSERT_EQ(
        run("    loadconst r3 \"\\xC3\\x84\\xC3\\x96\"\n    loadconst r4 \"()\"\n    loadconst r5 1\n", 3),
        0);
    EXPECT_EQ(NumberAt(1, 0), 1);
    EXPECT_EQ(NumberAt(1, 2), 2);
    EXPECT_EQ(NumberAt(1, 4), 3);
    EXPECT_EQ(TypeAt(1, 6), VM_TNIL);
    // A malformed pattern fails at the first call of the iterator.
    EXPECT_EQ(run("    loadconst r3 \"abc\"\n    loadconst r4 \"[a\"\n", 2), ERR_MALFORMPAT2);
}

TEST_F(StringCommandsTest, PatternCommandsFromAChunk)
{
    // The first call passes three arguments and leaves the new text in r0 and the count in r1. The
    // second searches that text and leaves start, end and capture in r2 to r4, above the earlier
    // results. The operand 6 of return stands for five values, r0 to r4.
    ASSERT_EQ(RunAsm(R"asm(
    getglobal r0 "patternreplacestr"
    loadconst r1 "2024-01-15"
    loadconst r2 "(%d+)-(%d+)-(%d+)"
    loadconst r3 "%3.%2.%1"
    call r0 4 3
    getglobal r2 "patternfindstrdirect"
    move r3 r0
    loadconst r4 "%.(%d+)%."
    call r2 3 4
    return r0 6
)asm"),
              0);
    ASSERT_EQ(Top(), 5);
    EXPECT_EQ(String(1), "15.01.2024");
    EXPECT_EQ(Number(2), 1);
    // "%.(%d+)%." takes ".01." out of "15.01.2024", which is positions 2 to 5 counted from 0.
    EXPECT_EQ(Number(3), 2);
    EXPECT_EQ(Number(4), 5);
    EXPECT_EQ(String(5), "01");
}

TEST_F(StringCommandsTest, Eval)
{
    // Builds one entry of the variables list, a table with the fields name and value.
    auto var = [](const char *name, double value) { return Fields({{"name", name}, {"value", value}}); };
    // Powers group from the right: 2 ^ 3 ^ 2 is 2 ^ 9, or 512. Variable names ignore case, so
    // X*y_1 finds x and Y_1 and gives 6, and a variable without a value counts as 0. The variables
    // are checked even when the expression does not use them: "1" still fails if a name starts
    // with a digit, is missing or has 65 characters.
    CheckAll({
        {"Eval", {"1 + 2 * 3"}, 0, {7}},
        {"Eval", {"2 ^ 3 ^ 2"}, 0, {512}},
        {"Eval", {"1 / 0"}, ERR_ZERODIVISION, {}},
        {"Eval", {"1<=2"}, ERR_VALUEEXPECTED, {}},
        {"Eval", {"1 2"}, ERR_SYNTAXERROR, {}},
        {"Eval", {"(1"}, ERR_UNMPARENTHESES, {}},
        {"Eval", {"1 .. 2"}, ERR_WRONGOPCST, {}},
        {"Eval", {"X*y_1", Fields({{"variables", List({var("x", 3), var("Y_1", 2)})}})}, 0, {6}},
        {"Eval", {"x + 1", Fields({{"variables", List({Fields({{"name", "x"}})})}})}, 0, {1}},
        {"Eval", {"1", Fields({{"variables", List({var("1x", 3)})}})}, ERR_WRONGUSAGE, {}},
        {"Eval", {"1", Fields({{"variables", List({Fields({{"value", 2}})})}})}, ERR_WRONGUSAGE, {}},
        {"Eval",
         {"1", Fields({{"variables", List({var(std::string(65, 'a').c_str(), 1)})}})},
         ERR_WRONGUSAGE,
         {}},
        {"Eval", {"1", Fields({{"variables", List({Fields({{"name", "x"}, {"value", "y"}})})}})}, 1189, {}},
        {"Eval", {"1", 5}, 1140, {}},
        {"Eval", {"2 * 2", Fields({})}, 0, {4}},
    });
}

} // namespace
