// The string library's commands: each reads its arguments, calls the engines of
// strings_engine, pattern, strformat, eval and the dos library's MD5 and Base64, and pushes the results.
#include "libs/string/string_commands.h"

#include "common/crc32.h"
#include "common/error_codes.h"
#include "common/number_conversions.h"
#include "common/text_encoding.h"
#include "io/dos/base64.h"
#include "io/dos/md5.h"
#include "kernel/args/args.h"
#include "kernel/process/settings.h"
#include "kernel/registry/command_registration.h"
#include "libs/string/eval.h"
#include "libs/string/pattern.h"
#include "libs/string/strformat.h"
#include "libs/string/strings_engine.h"
#include "vm/api.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

// Value types of BinStr, ByteVal and ByteStrStr.
constexpr int TYPE_INTEGER = 1;
constexpr int TYPE_SHORT = 6;
constexpr int TYPE_BYTE = 7;
// ByteStrStr reads its value as a double for this type and TYPE_DOUBLE and as a 32-bit integer for
// the others. BinStr answers both with an empty string.
constexpr int TYPE_FLOAT = 11;
constexpr int TYPE_DOUBLE = 12;

// ---- Argument helpers -------------------------------------------------------------------

// An optional flag: any non-zero number counts as set.
bool OptFlag(VmState *state, int index, bool def)
{
    // Only a missing argument takes the default; an explicit Nil goes on to VmCheckNumber like any
    // other value.
    return lua_type(state, index) == VM_TNONE ? def : VmCheckNumber(state, index) != 0;
}

// A number that is formatted or encoded as an integer: a value as it is, so that NaN works
// as 0 the way the VM's conversions take it; values from 2^31 up wrap as unsigned.
int32_t ValueBits(VmState *state, int index)
{
    return VmCheckInt(state, index);
}

// The encoding argument: 1 is UTF-8, any other value bytes; DefaultStringEncoding when absent.
int EncodingArg(VmState *state, int index)
{
    int enc = lua_type(state, index) == VM_TNONE ? DefaultStringEncoding : VmCheckInt(state, index);
    // Folds the encoding to 1 or 0, so that callers can use the result directly as a condition.
    // The default goes through the same test as a given value.
    return enc == ENCODING_UTF8 ? 1 : 0;
}

// A string argument with its length in characters (UTF-8, validated) or bytes.
struct Text {
    // Borrowed from the VM's string, so the argument has to stay on the stack for as long as the
    // Text is used.
    const char *p;
    size_t bytes;
    size_t chars;
};

Text StringArg(VmState *state, int index, int utf8)
{
    Text t;
    t.p = GetStringArg(state, index, &t.chars, utf8, &t.bytes);
    return t;
}

// A string argument as bytes, not validated.
Text RawStringArg(VmState *state, int index)
{
    Text t;
    t.p = luaL_checklstring(state, index, &t.bytes);
    // A raw text has no character count, so chars repeats the byte length. Code that works with
    // character positions in UTF-8 needs StringArg instead.
    t.chars = t.bytes;
    return t;
}

// Byte offset of a character position inside a validated text.
size_t ByteAt(const Text &t, int64_t chars, int utf8)
{
    // Both ends are clamped, so the result is a usable cut point from 0 up to and including the
    // byte length. In the UTF-8 text "aéb", 3 characters in 4 bytes, position 2 is byte 3 and
    // position 9 gives 4.
    if (chars <= 0) return 0;
    if (static_cast<uint64_t>(chars) >= t.chars) return t.bytes;
    return utf8 ? Utf8CharsToBytes(t.p, static_cast<ptrdiff_t>(chars)) : static_cast<size_t>(chars);
}

// Returns the number of results, so that a command can end with "return PushString(...)". A
// command's return value is either such a count or an error code.
int PushString(VmState *state, const std::string &s)
{
    lua_pushlstring(state, s.data(), s.size());
    return 1;
}

int PushNumber(VmState *state, double n)
{
    lua_pushnumber(state, n);
    return 1;
}

// The character at byte offset (valid UTF-8 or a byte).
uint32_t CharCode(const Text &t, size_t offset, int utf8)
{
    // The cast keeps bytes from 128 up positive where char is signed. The offset must lie inside
    // the text, which the callers check beforehand.
    if (!utf8) return static_cast<unsigned char>(t.p[offset]);
    uint32_t c;
    Utf8DecodeLenient(t.p + offset, t.p + t.bytes, &c);
    return c;
}

// Runs a command so that a result too large for memory is ERR_MEM, not an escaping
// exception.
template <int (*Command)(VmState *)> int Guarded(VmState *state)
{
    try {
        return Command(state);
    } catch (const std::bad_alloc &) {
        return ERR_MEM;
    } catch (const std::length_error &) {
        // std::string throws length_error, not bad_alloc, when it is asked for more than its
        // maximum size, so both need a handler.
        return ERR_MEM;
    }
}

// ---- Substrings ---------------------------------------------------------------------------

int AddStr(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    // These two calls are made for their check alone: they raise the argument error for a value
    // that is neither a string nor a number, before VmConcat sees it.
    luaL_checklstring(state, 1, nullptr);
    luaL_checklstring(state, 2, nullptr);
    // VmConcat joins the topmost values, so the two arguments must be the top of the stack.
    lua_settop(state, 2);
    VmConcat(state, 2);
    return 1;
}

int LeftStr(VmState *state)
{
    CheckArgs(state, 2, 3, 0, 0);
    int utf8 = EncodingArg(state, 3);
    Text s = StringArg(state, 1, utf8);
    int64_t n = GetInt64Arg(state, 2);
    // A count of zero or less gives an empty string here and in RightStr, whereas UnleftStr and
    // UnrightStr refuse a negative one. The test also makes the unsigned comparison that follows
    // valid.
    if (n <= 0) return PushString(state, "");
    if (static_cast<uint64_t>(n) >= s.chars) n = static_cast<int64_t>(s.chars);
    PushSubString(state, s.p, 0, static_cast<size_t>(n), utf8);
    return 1;
}

int RightStr(VmState *state)
{
    CheckArgs(state, 2, 3, 0, 0);
    int utf8 = EncodingArg(state, 3);
    Text s = StringArg(state, 1, utf8);
    int64_t n = GetInt64Arg(state, 2);
    if (n <= 0) return PushString(state, "");
    // The count has to be clamped before it is subtracted from s.chars, or the unsigned start
    // would wrap. "hello" with 2 starts at 5 - 2 = 3 and gives "lo".
    if (static_cast<uint64_t>(n) >= s.chars) n = static_cast<int64_t>(s.chars);
    PushSubString(state, s.p, s.chars - static_cast<size_t>(n), static_cast<size_t>(n), utf8);
    return 1;
}

int UnleftStr(VmState *state)
{
    CheckArgs(state, 2, 3, 0, 0);
    int utf8 = EncodingArg(state, 3);
    Text s = StringArg(state, 1, utf8);
    int64_t n = GetInt64Arg(state, 2);
    if (n < 0) return ERR_WRONGUSAGE;
    // Characters are removed from the end of the text and the beginning is kept: "hello" with 2
    // keeps 3 characters, "hel". Removing as many as there are, or more, keeps none.
    size_t keep = static_cast<uint64_t>(n) >= s.chars ? 0 : s.chars - static_cast<size_t>(n);
    PushSubString(state, s.p, 0, keep, utf8);
    return 1;
}

int UnrightStr(VmState *state)
{
    CheckArgs(state, 2, 3, 0, 0);
    int utf8 = EncodingArg(state, 3);
    Text s = StringArg(state, 1, utf8);
    int64_t n = GetInt64Arg(state, 2);
    if (n < 0) return ERR_WRONGUSAGE;
    if (static_cast<uint64_t>(n) >= s.chars) return PushString(state, "");
    // Drops the first n characters and keeps the rest: "hello" with 2 gives "llo". The test above
    // makes sure that the subtraction cannot wrap.
    PushSubString(state, s.p, static_cast<size_t>(n), s.chars - static_cast<size_t>(n), utf8);
    return 1;
}

int MidStr(VmState *state)
{
    CheckArgs(state, 2, 4, 0, 0);
    int utf8 = EncodingArg(state, 4);
    Text s = StringArg(state, 1, utf8);
    int64_t pos = GetInt64Arg(state, 2);
    // The default of -1 means everything up to the end, and a script may pass it explicitly. Other
    // negative lengths and zero give an empty string.
    int64_t len = GetInt64ArgOr(state, 3, -1);
    if (pos < 0) return ERR_WRONGUSAGE;
    if (static_cast<uint64_t>(pos) >= s.chars) return PushString(state, "");
    // At least 1, since pos lies before the end by now. The length is compared with this
    // remainder, so pos + len is never computed and cannot overflow.
    size_t left = s.chars - static_cast<size_t>(pos);
    size_t take;
    if (len == -1)
        take = left;
    else if (len <= 0)
        return PushString(state, "");
    else
        take = static_cast<uint64_t>(len) < left ? static_cast<size_t>(len) : left;
    PushSubString(state, s.p, static_cast<size_t>(pos), take, utf8);
    return 1;
}

int UnmidStr(VmState *state)
{
    CheckArgs(state, 3, 4, 0, 0);
    int utf8 = EncodingArg(state, 4);
    Text s = StringArg(state, 1, utf8);
    int64_t pos = GetInt64Arg(state, 2);
    int64_t len = GetInt64Arg(state, 3);
    if (pos < 0 || len < 0) return ERR_WRONGUSAGE;
    // Nothing lies inside the range to be cut, so the text goes back whole; a position past the
    // end is no error.
    if (len == 0 || static_cast<uint64_t>(pos) >= s.chars) {
        lua_pushlstring(state, s.p, s.bytes);
        return 1;
    }
    size_t cut = ByteAt(s, pos, utf8);
    // The length is compared with what is left after pos, because pos + len could overflow for a
    // huge len. "hello" with position 1 and length 2 gives endChar 3, so "h" and "lo" are joined
    // to "hlo".
    int64_t endChar = len > static_cast<int64_t>(s.chars) - pos ? static_cast<int64_t>(s.chars) : pos + len;
    size_t resume = ByteAt(s, endChar, utf8);
    lua_pushlstring(state, s.p, cut);
    lua_pushlstring(state, s.p + resume, s.bytes - resume);
    VmConcat(state, 2);
    return 1;
}

int InsertStr(VmState *state)
{
    CheckArgs(state, 3, 5, 0, 0);
    int utf8 = EncodingArg(state, 5);
    Text s = StringArg(state, 1, utf8);
    Text ins = StringArg(state, 2, utf8);
    int64_t pos = GetInt64Arg(state, 3);
    bool overwrite = OptFlag(state, 4, false);
    if (pos < 0) return ERR_WRONGUSAGE;
    std::string out;
    // A position past the end becomes the end, which turns the insertion into an append. It stays
    // in characters for StrInsert, while StrFind, StrCount and StrReplace are given byte offsets.
    size_t at = static_cast<uint64_t>(pos) >= s.chars ? s.chars : static_cast<size_t>(pos);
    if (ErrorCode err = StrInsert(s.p, s.bytes, ins.p, ins.bytes, at, overwrite, utf8, &out)) return err;
    return PushString(state, out);
}

int RepeatStr(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    Text s = RawStringArg(state, 1);
    int64_t n = GetInt64Arg(state, 2);
    if (n < 0) return ERR_WRONGUSAGE;
    // Must come before the reserve below, whose multiplication could wrap for a large count.
    if (!StrResultFits(static_cast<uint64_t>(n), s.bytes)) return ERR_MEM;
    std::string out;
    out.reserve(s.bytes * static_cast<size_t>(n));
    // The test on s.bytes ends the loop at once for an empty text, which would otherwise spin
    // through a count of any size without adding a byte.
    for (int64_t i = 0; i < n && s.bytes > 0; i++)
        out.append(s.p, s.bytes);
    return PushString(state, out);
}

// ---- Search -------------------------------------------------------------------------------

// The arguments of FindStr and CountStr: s, sub, [casesensitive], [pos], [enc]. Returns
// false when the search has nothing to look at.
struct SearchArgs {
    Text s;
    Text sub;
    // True unless the script passes zero; a missing flag means a case-sensitive search.
    bool caseSensitive;
    int utf8;
    size_t start; // bytes
};

// The optional arguments are found relative to posIndex: the case flag stands just before it and
// the encoding just after it, so 4 means arguments 3 and 5. The encoding is read first because
// measuring the strings depends on it. When the code returned is not 0, *empty and a->start are
// not set, so callers must test the code first.
ErrorCode ReadSearchArgs(VmState *state, int posIndex, SearchArgs *a, bool *empty)
{
    a->utf8 = EncodingArg(state, posIndex + 1);
    a->s = StringArg(state, 1, a->utf8);
    a->sub = StringArg(state, 2, a->utf8);
    a->caseSensitive = OptFlag(state, posIndex - 1, true);
    int64_t pos = GetInt64ArgOr(state, posIndex, 0);
    if (pos < 0) return ERR_WRONGUSAGE;
    *empty = a->s.bytes == 0 || a->sub.bytes == 0 || static_cast<uint64_t>(pos) >= a->s.chars;
    // ByteAt turns the character position into the byte offset that StrFind and StrCount work
    // with. An empty search gets 0, which the callers do not use.
    a->start = *empty ? 0 : ByteAt(a->s, pos, a->utf8);
    return 0;
}

int FindStr(VmState *state)
{
    CheckArgs(state, 2, 5, 0, 0);
    SearchArgs a;
    bool empty;
    if (ErrorCode err = ReadSearchArgs(state, 4, &a, &empty)) return err;
    // An empty text, an empty search string or a start at or past the end counts as not found, not
    // as an error.
    if (empty) return PushNumber(state, -1);
    ptrdiff_t at = StrFind(a.s.p, a.s.bytes, a.sub.p, a.sub.bytes, a.start, a.caseSensitive, a.utf8);
    if (at < 0) return PushNumber(state, -1);
    // The hit is a byte offset and is turned back into characters for UTF-8, so that it has the
    // same unit as the position argument and can be passed in again.
    return PushNumber(state,
                      static_cast<double>(a.utf8 ? Utf8BytesToChars(a.s.p, at) : static_cast<size_t>(at)));
}

int CountStr(VmState *state)
{
    CheckArgs(state, 2, 5, 0, 0);
    SearchArgs a;
    bool empty;
    if (ErrorCode err = ReadSearchArgs(state, 4, &a, &empty)) return err;
    if (empty) return PushNumber(state, 0);
    return PushNumber(state, static_cast<double>(StrCount(a.s.p, a.s.bytes, a.sub.p, a.sub.bytes, a.start,
                                                          a.caseSensitive, a.utf8)));
}

int ReplaceStr(VmState *state)
{
    CheckArgs(state, 3, 6, 0, 0);
    int utf8 = EncodingArg(state, 6);
    Text s = StringArg(state, 1, utf8);
    Text search = StringArg(state, 2, utf8);
    Text replace = StringArg(state, 3, utf8);
    bool caseSensitive = OptFlag(state, 4, true);
    int64_t pos = GetInt64ArgOr(state, 5, 0);
    if (pos < 0) return ERR_WRONGUSAGE;
    // With nothing to search or nothing to search for, the text is returned unchanged. This also
    // keeps an empty search string away from StrReplace.
    if (s.bytes == 0 || search.bytes == 0 || static_cast<uint64_t>(pos) >= s.chars) {
        lua_pushlstring(state, s.p, s.bytes);
        return 1;
    }
    std::string out;
    if (ErrorCode err = StrReplace(s.p, s.bytes, search.p, search.bytes, replace.p, replace.bytes,
                                   ByteAt(s, pos, utf8), caseSensitive, utf8, &out))
        return err;
    return PushString(state, out);
}

int SplitStr(VmState *state)
{
    CheckArgs(state, 2, 3, 0, 0);
    Text s = RawStringArg(state, 1);
    Text separator = RawStringArg(state, 2);
    bool merge = OptFlag(state, 3, false);
    // An empty separator gives no place to split at, so it is refused, whereas an empty text is
    // let through to StrSplit.
    if (separator.bytes == 0) return ERR_WRONGUSAGE;
    std::vector<StrPiece> pieces;
    StrSplit(s.p, s.bytes, separator.p, separator.bytes, merge, &pieces);
    // The count is only a size hint for the table, capped so that it fits an int.
    VmNewTableSized(state, static_cast<int>(pieces.size() < 0x7FFFFFFF ? pieces.size() : 0x7FFFFFFF), 0);
    int index = 0;
    for (const StrPiece &piece : pieces) {
        lua_pushlstring(state, s.p + piece.offset, piece.length);
        // Storing pops the piece, which leaves the table on top for the next round. Indices start
        // at 0, so the last of n pieces is at n - 1.
        VmRawSetIndex(state, -2, index++);
    }
    // Goes on top of the table as the second result, the number of pieces.
    lua_pushnumber(state, static_cast<double>(pieces.size()));
    return 2;
}

int TrimStr(VmState *state)
{
    CheckArgs(state, 3, 4, 0, 0);
    int utf8 = EncodingArg(state, 4);
    Text s = StringArg(state, 1, utf8);
    Text c = StringArg(state, 2, utf8);
    bool fromRight = VmCheckNumber(state, 3) != 0;
    // Counted in characters, as a single UTF-8 character may take up to four bytes. An empty
    // string and a string of several characters are both refused.
    if (c.chars != 1) return ERR_WRONGUSAGE;
    size_t offset, length;
    // StrTrim only reports which part of the text remains, so the result is pushed straight from
    // the argument without a copy in between.
    StrTrim(s.p, s.bytes, CharCode(c, 0, utf8), fromRight, utf8, &offset, &length);
    lua_pushlstring(state, s.p + offset, length);
    return 1;
}

// ---- Case, length, characters ---------------------------------------------------------------

int ChangeCase(VmState *state, int upper)
{
    // Shared body of LowerStr and UpperStr, which differ only in the value they pass for upper.
    CheckArgs(state, 1, 2, 0, 0);
    int utf8 = EncodingArg(state, 2);
    Text s = StringArg(state, 1, utf8);
    std::string out;
    if (ErrorCode err = StrChangeCase(s.p, s.bytes, upper, utf8, &out)) return err;
    return PushString(state, out);
}

int LowerStr(VmState *state)
{
    return ChangeCase(state, 0);
}

int UpperStr(VmState *state)
{
    return ChangeCase(state, 1);
}

int StrLen(VmState *state)
{
    CheckArgs(state, 1, 2, 0, 0);
    Text s = StringArg(state, 1, EncodingArg(state, 2));
    return PushNumber(state, static_cast<double>(s.chars));
}

int Asc(VmState *state)
{
    CheckArgs(state, 1, 3, 0, 0);
    int utf8 = EncodingArg(state, 3);
    Text s = StringArg(state, 1, utf8);
    int64_t pos = GetInt64ArgOr(state, 2, 0);
    // Comes before the range test on purpose of the result: an empty text gives 0 whatever the
    // position is, while a position outside a non-empty text is an error.
    if (s.bytes == 0) return PushNumber(state, 0);
    if (pos < 0 || static_cast<uint64_t>(pos) >= s.chars) return ERR_WRONGUSAGE;
    return PushNumber(state, CharCode(s, ByteAt(s, pos, utf8), utf8));
}

int Chr(VmState *state)
{
    CheckArgs(state, 1, 2, 0, 0);
    int utf8 = EncodingArg(state, 2);
    int64_t code = GetInt64Arg(state, 1);
    if (utf8) {
        // Code 0 is refused in UTF-8 mode, and 0x10FFFF is the last code point of Unicode.
        if (code <= 0 || code > 0x10FFFF) return ERR_WRONGUSAGE;
        char buffer[8];
        int n = Utf8Encode(buffer, static_cast<uint32_t>(code));
        lua_pushlstring(state, buffer, static_cast<size_t>(n));
        return 1;
    }
    if (code < 0 || code > 255) return ERR_WRONGUSAGE;
    char byte = static_cast<char>(code);
    // In byte mode code 0 gives an empty string, not a NUL byte; ByteChr is the command that
    // produces the NUL.
    lua_pushlstring(state, &byte, code == 0 ? 0 : 1);
    return 1;
}

int StrToArray(VmState *state)
{
    CheckArgs(state, 1, 2, 0, 0);
    int utf8 = EncodingArg(state, 2);
    Text s = StringArg(state, 1, utf8);
    // Leaves room for the closing zero: chars + 1 must still fit the int that sizes the table.
    if (s.chars >= 0x7FFFFFFF) return ERR_MEM;
    VmNewTableSized(state, static_cast<int>(s.chars + 1), 0);
    int index = 0;
    // Walks by bytes, not characters: n is the width of the character just decoded, or 1 in byte
    // mode.
    for (size_t pos = 0; pos < s.bytes;) {
        uint32_t c;
        size_t n = 1;
        if (utf8) {
            n = static_cast<size_t>(Utf8DecodeLenient(s.p + pos, s.p + s.bytes, &c));
        } else {
            c = static_cast<unsigned char>(s.p[pos]);
        }
        lua_pushnumber(state, c);
        VmRawSetIndex(state, -2, index++);
        pos += n;
    }
    // A zero follows the last character, and ArrayToStr takes it as the end of its list. "Hi"
    // becomes 72, 105, 0 at the indices 0 to 2.
    lua_pushnumber(state, 0);
    VmRawSetIndex(state, -2, index);
    return 1;
}

// ---- Numbers as text ----------------------------------------------------------------------

int HexStr(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    return PushString(state, StrHex(VmCheckNumber(state, 1)));
}

int BinStr(VmState *state)
{
    CheckArgs(state, 1, 2, 0, 0);
    int type = VmOptInt(state, 2, TYPE_INTEGER);
    // The type sets the number of digits: 32, 16 or 8. An unknown type gives an empty string, and
    // the value argument is then not looked at.
    switch (type) {
    case TYPE_INTEGER:
        return PushString(state, StrBinary(static_cast<uint32_t>(ValueBits(state, 1)), 32));
    case TYPE_SHORT:
        return PushString(
            state, StrBinary(static_cast<uint32_t>(DoubleToIntSaturated(VmCheckNumber(state, 1))), 16));
    case TYPE_BYTE:
        return PushString(state,
                          StrBinary(static_cast<uint32_t>(DoubleToIntSaturated(VmCheckNumber(state, 1))), 8));
    default:
        return PushString(state, "");
    }
}

int StrStr(VmState *state)
{
    CheckArgs(state, 1, 2, 0, 0);
    double x = VmCheckNumber(state, 1);
    // Two decimals are used when the second argument is missing.
    int decimals = VmOptInt(state, 2, 2);
    return PushString(state, StrNumber(x, decimals));
}

int PadNum(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    int n = ValueBits(state, 1);
    int digits = VmCheckInt(state, 2);
    // Negative numbers have no padded form here. The test follows the 32-bit conversion, so it is
    // the converted value that decides.
    if (n < 0 || digits <= 0) return ERR_WRONGUSAGE;
    // The wanted digits alone can make the result huge, so the size is tested before StrPadNumber
    // builds it.
    if (!StrResultFits(static_cast<uint64_t>(digits), 1)) return ERR_MEM;
    return PushString(state, StrPadNumber(n, digits));
}

int Val(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    Text s = RawStringArg(state, 1);
    int consumed = 0;
    ErrorCode error = 0;
    // Gets no length, so the end of the literal has to be found from the text itself, the closing
    // NUL at the latest. The second result tells the script how many characters were used.
    double value = ParseNumberLiteral(s.p, &consumed, &error);
    // Text that is no number is not an error for the script: it gets 0 as the value and 0
    // characters used.
    if (error != 0) {
        value = 0;
        consumed = 0;
    }
    lua_pushnumber(state, value);
    lua_pushnumber(state, static_cast<double>(consumed));
    return 2;
}

int ToString(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    // A __tostring metamethod comes before the built-in texts for all types. VmCallMeta leaves its
    // result on the stack, so there is nothing more to push.
    if (VmCallMeta(state, 1, "__tostring")) return 1;
    char buffer[64];
    switch (lua_type(state, 1)) {
    case VM_TNIL:
        return PushString(state, "Nil");
    case VM_TBOOLEAN:
        return PushString(state, VmToBoolean(state, 1) ? "true" : "false");
    case VM_TNUMBER:
        return PushString(state, StrNumberText(lua_tonumber(state, 1)));
    case VM_TSTRING:
        // A string is handed back as the same value, so embedded NUL bytes survive.
        lua_pushvalue(state, 1);
        return 1;
    case VM_TTABLE:
        std::snprintf(buffer, sizeof buffer, "Table: %p", VmToPointer(state, 1));
        break;
    case VM_TFUNCTION:
        std::snprintf(buffer, sizeof buffer, "Function: %p", VmToPointer(state, 1));
        break;
    case VM_TTHREAD:
        std::snprintf(buffer, sizeof buffer, "Thread: %p", VmToPointer(state, 1));
        break;
    default:
        // Catches the types without a case of their own, light and full userdata among them.
        std::snprintf(buffer, sizeof buffer, "UserData: %p", VmToUserdata(state, 1));
        break;
    }
    return PushString(state, buffer);
}

int MD5Str(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    Text s = RawStringArg(state, 1);
    if (s.bytes == 0) return ERR_WRONGUSAGE;
    // 32 hexadecimal digits and the closing NUL, which PushString needs because the array is
    // converted to a std::string as a C string.
    char digest[33];
    MD5Hex(s.p, s.bytes, digest);
    return PushString(state, digest);
}

int CRC32Str(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    Text s = RawStringArg(state, 1);
    // An empty text is an error here and in MD5Str, not a checksum of zero bytes.
    if (s.bytes == 0) return ERR_WRONGUSAGE;
    return PushNumber(state, Crc32Buffer(s.p, static_cast<ptrdiff_t>(s.bytes)));
}

// ---- Character classes and offsets -----------------------------------------------------------

template <StrClass Class> int IsClass(VmState *state)
{
    CheckArgs(state, 1, 3, 0, 0);
    int utf8 = EncodingArg(state, 3);
    Text s = StringArg(state, 1, utf8);
    int64_t pos = GetInt64ArgOr(state, 2, 0);
    // With the default position 0, an empty text fails this test as well, so the Is... commands
    // report an error where Asc returns 0.
    if (pos < 0 || static_cast<uint64_t>(pos) >= s.chars) return ERR_WRONGUSAGE;
    return PushNumber(state, StrIsClass(Class, CharCode(s, ByteAt(s, pos, utf8), utf8), utf8));
}

int ByteLen(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    return PushNumber(state, static_cast<double>(RawStringArg(state, 1).bytes));
}

int ByteOffset(VmState *state)
{
    CheckArgs(state, 2, 3, 0, 0);
    int utf8 = EncodingArg(state, 3);
    Text s = StringArg(state, 1, utf8);
    int64_t pos = GetInt64Arg(state, 2);
    // The position just past the last character is refused too, so the result is the start of an
    // existing character.
    if (pos < 0 || static_cast<uint64_t>(pos) >= s.chars) return ERR_WRONGUSAGE;
    return PushNumber(state, static_cast<double>(ByteAt(s, pos, utf8)));
}

int CharOffset(VmState *state)
{
    CheckArgs(state, 2, 3, 0, 0);
    int utf8 = EncodingArg(state, 3);
    // Read without validation, since the offset is measured in bytes and is checked against the
    // byte length.
    Text s = RawStringArg(state, 1);
    int64_t offset = GetInt64Arg(state, 2);
    if (offset < 0 || static_cast<uint64_t>(offset) >= s.bytes) return ERR_WRONGUSAGE;
    if (!utf8) return PushNumber(state, static_cast<double>(offset));
    // Counts the characters up to and including the byte at offset, then takes one off for a
    // zero-based index. In "aéb", offset 2 is the second byte of "é": the first 3 bytes hold 2
    // characters, so the result is 1.
    return PushNumber(state,
                      static_cast<double>(Utf8BytesToChars(s.p, static_cast<ptrdiff_t>(offset) + 1) - 1));
}

int CharWidth(VmState *state)
{
    CheckArgs(state, 1, 3, 0, 0);
    int utf8 = EncodingArg(state, 3);
    Text s = StringArg(state, 1, utf8);
    int64_t pos = GetInt64ArgOr(state, 2, 0);
    if (pos < 0 || static_cast<uint64_t>(pos) >= s.chars) return ERR_WRONGUSAGE;
    if (!utf8) return PushNumber(state, 1);
    size_t at = ByteAt(s, pos, utf8);
    // The width is the distance to the start of the next character, with the end of the text as
    // the limit.
    return PushNumber(state, static_cast<double>(Utf8NextChar(s.p + at, s.p + s.bytes) - (s.p + at)));
}

int ValidateStr(VmState *state)
{
    CheckArgs(state, 1, 2, 0, 0);
    int utf8 = EncodingArg(state, 2);
    Text s = RawStringArg(state, 1);
    // Bytes need no validation, so the answer is 1 for valid, with -1 in place of a character
    // count.
    if (!utf8) {
        lua_pushnumber(state, 1);
        lua_pushnumber(state, -1);
        return 2;
    }
    size_t count = 0;
    int valid = Utf8Validate(s.p, s.bytes, &count);
    lua_pushnumber(state, valid);
    lua_pushnumber(state, static_cast<double>(count));
    return 2;
}

int ConvertStr(VmState *state)
{
    CheckArgs(state, 3, 3, 0, 0);
    Text s = RawStringArg(state, 1);
    // Both encodings are passed on as given. EncodingArg would fold everything except UTF-8 to 0
    // and lose the difference between the others.
    int from = VmCheckInt(state, 2);
    int to = VmCheckInt(state, 3);
    std::string out;
    // A memory code returned by the conversion reaches the script as ERR_TEXTCONVERT. An
    // allocation that throws still becomes ERR_MEM in Guarded.
    if (ErrorCode err = StrConvertEncoding(s.p, s.bytes, from, to, &out))
        return err == ERR_MEM ? ERR_TEXTCONVERT : err;
    return PushString(state, out);
}

int ReverseStr(VmState *state)
{
    CheckArgs(state, 1, 2, 0, 0);
    int utf8 = EncodingArg(state, 2);
    // The text is not validated at this point, so malformed UTF-8 is for StrReverse to deal with,
    // whose code is passed on.
    Text s = RawStringArg(state, 1);
    std::string out;
    if (ErrorCode err = StrReverse(s.p, s.bytes, utf8, &out)) return err;
    return PushString(state, out);
}

int ArrayToStr(VmState *state)
{
    CheckArgs(state, 1, 2, 0, 0);
    int utf8 = EncodingArg(state, 2);
    luaL_checktable(state, 1);
    std::string out;
    for (int i = 0; i >= 0; i++) {
        VmRawGetIndex(state, 1, i);
        // The type is recorded because lua_tonumber would also accept a numeric string; such an
        // element ends the list instead.
        bool isNumber = lua_type(state, -1) == VM_TNUMBER;
        double d = lua_tonumber(state, -1);
        // Pops the element on each round, before any exit from the loop, so the stack does not
        // grow with the array.
        lua_settop(state, -2);
        if (!isNumber || d == 0) break;
        int64_t code = DoubleToInt64Saturated(d);
        if (utf8) {
            char buffer[8];
            // The closing zero has already ended the loop, so this catches negative codes, codes
            // beyond Unicode and fractions that convert to 0.
            if (code <= 0 || code > 0x10FFFF) return ERR_WRONGUSAGE;
            int n = Utf8Encode(buffer, static_cast<uint32_t>(code));
            out.append(buffer, static_cast<size_t>(n));
        } else {
            // Keeps the low eight bits and reports no error for larger codes: 321 becomes 65, the
            // letter "A".
            out.push_back(static_cast<char>(static_cast<uint64_t>(code) & 0xFF));
        }
        // Tested after each character, so a very long array stops soon after the limit and not at
        // its end.
        if (out.size() > STR_MAXLENGTH) return ERR_MEM;
    }
    return PushString(state, out);
}

int CompareStr(VmState *state)
{
    CheckArgs(state, 2, 4, 0, 0);
    int utf8 = EncodingArg(state, 4);
    Text a = StringArg(state, 1, utf8);
    Text b = StringArg(state, 2, utf8);
    bool caseSensitive = OptFlag(state, 3, true);
    return PushNumber(state, CompareLocale(a.p, b.p, caseSensitive ? 1 : 0));
}

// Shared body of StartsWith and EndsWith: arguments are read the same way, and suffix picks the
// end that is compared.
int PrefixTest(VmState *state, bool suffix)
{
    CheckArgs(state, 2, 4, 0, 0);
    int utf8 = EncodingArg(state, 4);
    Text s = StringArg(state, 1, utf8);
    Text x = StringArg(state, 2, utf8);
    bool caseSensitive = OptFlag(state, 3, true);
    int result = suffix ? StrEndsWith(s.p, s.bytes, x.p, x.bytes, caseSensitive, utf8)
                        : StrStartsWith(s.p, s.bytes, x.p, x.bytes, caseSensitive, utf8);
    return PushNumber(state, result);
}

int StartsWith(VmState *state)
{
    return PrefixTest(state, false);
}

int EndsWith(VmState *state)
{
    return PrefixTest(state, true);
}

int EmptyStr(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    Text s = RawStringArg(state, 1);
    return PushNumber(state, StrIsBlank(s.p, s.bytes));
}

int StripStr(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    Text s = RawStringArg(state, 1);
    size_t offset, length;
    // As with StrTrim, only a range inside the argument comes back, and that range is pushed
    // directly.
    StrStrip(s.p, s.bytes, &offset, &length);
    lua_pushlstring(state, s.p + offset, length);
    return 1;
}

// ---- Bytes -------------------------------------------------------------------------------------

int ByteAsc(VmState *state)
{
    CheckArgs(state, 1, 2, 0, 0);
    Text s = RawStringArg(state, 1);
    int64_t pos = GetInt64ArgOr(state, 2, 0);
    // An empty text has no valid position, so it fails here even with the default 0.
    if (pos < 0 || static_cast<uint64_t>(pos) >= s.bytes) return ERR_WRONGUSAGE;
    return PushNumber(state, static_cast<unsigned char>(s.p[pos]));
}

int ByteChr(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    int64_t code = GetInt64Arg(state, 1);
    if (code < 0 || code > 255) return ERR_WRONGUSAGE;
    char byte = static_cast<char>(code);
    // The length is fixed at 1, so code 0 gives a string that holds one NUL byte.
    lua_pushlstring(state, &byte, 1);
    return 1;
}

int ByteVal(VmState *state)
{
    CheckArgs(state, 1, 3, 0, 0);
    Text s = RawStringArg(state, 1);
    int type = VmOptInt(state, 2, TYPE_INTEGER);
    bool littleEndian = OptFlag(state, 3, false);
    size_t size = StrByteTypeSize(type);
    // Size 0 marks an unknown type. The length test that follows is essential, as StrByteValue
    // gets only a pointer and cannot see where the text ends; longer texts are accepted.
    if (size == 0) return ERR_WRONGUSAGE;
    if (s.bytes < size) return ERR_MEMRANGE;
    return PushNumber(state, StrByteValue(s.p, type, littleEndian));
}

int ByteStrStr(VmState *state)
{
    CheckArgs(state, 1, 3, 0, 0);
    int type = VmOptInt(state, 2, TYPE_INTEGER);
    bool littleEndian = OptFlag(state, 3, false);
    // The type is checked before the value is read, since it decides how the value is converted.
    if (StrByteTypeSize(type) == 0) return ERR_WRONGUSAGE;
    // One of the two variables is filled according to the type and the other stays 0;
    // StrByteEncode is given both.
    int32_t intValue = 0;
    double value = 0;
    if (type == TYPE_FLOAT || type == TYPE_DOUBLE)
        value = VmCheckNumber(state, 1);
    else
        intValue = ValueBits(state, 1);
    // Large enough for the widest type, a double of 8 bytes. StrByteEncode returns how many bytes
    // it used.
    char out[8];
    size_t n = StrByteEncode(intValue, value, type, littleEndian, out);
    lua_pushlstring(state, out, n);
    return 1;
}

int Base64Str(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    Text s = RawStringArg(state, 1);
    bool decode = VmCheckNumber(state, 2) != 0;
    std::string out;
    if (decode)
        Base64Decode(s.p, s.bytes, nullptr, 0, &out, nullptr); // invalid text ends the result where it starts
    else
        Base64Encode(Base64Output{nullptr, &out, nullptr, 0}, s.p, s.bytes, nullptr, 1);
    return PushString(state, out);
}

int ToUserData(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    double address = VmCheckNumber(state, 1);
    // Stays null for NaN, which fails both comparisons below, and for values from 2^64 up, whose
    // conversion would be undefined.
    uintptr_t p = 0;
    // Addresses are pointer-sized here: non-negative values are taken as unsigned.
    if (address >= 0 && address < 18446744073709551616.0)
        p = static_cast<uintptr_t>(address);
    else if (address < 0)
        p = static_cast<uintptr_t>(DoubleToInt64Saturated(address));
    lua_pushlightuserdata(state, reinterpret_cast<void *>(p));
    return 1;
}

int ToNumber(VmState *state)
{
    CheckArgs(state, 1, 2, 0, 0);
    // Userdata is handled before the base is read, so a second argument has no effect on it. The
    // address becomes a double, which is exact for integers up to 2^53.
    if (lua_type(state, 1) == VM_TLIGHTUSERDATA)
        return PushNumber(state, static_cast<double>(reinterpret_cast<uintptr_t>(VmToUserdata(state, 1))));
    int64_t base = GetInt64ArgOr(state, 2, 10);
    // Base 10 uses the VM's own conversion and gives 0 for anything that is not a number. The
    // other bases, 2 to 36, go through StrToNumberBase.
    if (base == 10) return PushNumber(state, VmIsNumber(state, 1) ? lua_tonumber(state, 1) : 0);
    if (base < 2 || base > 36) return ERR_WRONGUSAGE;
    Text s = RawStringArg(state, 1);
    return PushNumber(state, StrToNumberBase(s.p, s.bytes, static_cast<int>(base)));
}

// FormatStr's arguments, read from the stack after the format; a missing or wrongly typed
// one raises the VM's argument error for its position.
class StackArguments : public FormatArguments
{
  public:
    explicit StackArguments(VmState *state) : state_(state) {}
    // Differs from WrappedInt in the conversion: DoubleToIntSaturated here, the wrapping of
    // ValueBits there. Both advance next_, so the order of the calls decides which argument is
    // read.
    ErrorCode TruncatedInt(int32_t *value) override
    {
        *value = DoubleToIntSaturated(VmCheckNumber(state_, next_++));
        return 0;
    }
    ErrorCode WrappedInt(int32_t *value) override
    {
        *value = ValueBits(state_, next_++);
        return 0;
    }
    ErrorCode Number(double *value) override
    {
        *value = VmCheckNumber(state_, next_++);
        return 0;
    }
    // The argument is not popped, so its bytes stay valid until StrFormat returns, as the
    // interface demands.
    ErrorCode String(const char **text, size_t *length) override
    {
        *text = luaL_checklstring(state_, next_++, length);
        return 0;
    }

  private:
    VmState *state_;
    // Index 1 is the format itself, so the first conversion reads argument 2.
    int next_ = 2;
};

int FormatStr(VmState *state)
{
    CheckArgs(state, 1, 0, 0, 0);
    Text format = RawStringArg(state, 1);
    StackArguments args(state);
    std::string out;
    // Arguments are fetched when a conversion asks for them, so surplus ones are never read.
    if (ErrorCode err = StrFormat(format.p, format.bytes, &args, &out)) return err;
    return PushString(state, out);
}

// ---- Patterns ------------------------------------------------------------------------------------

[[noreturn]] void RaiseMatchError(VmState *state, ErrorCode code)
{
    // Matcher errors are raised, not returned, because PushCaptures returns a count that its
    // callers pass on as their number of results.
    VmRaiseError(state, code);
}

// Pushes results first to first + count - 1 of the match [s, e); raises the matcher's codes.
int PushCaptures(VmState *state, const MatchState *ms, const char *s, const char *e, int wholeMatch)
{
    int n = PatternResultCount(ms, wholeMatch);
    // Room for all values is secured before the first push. A pattern can have several captures,
    // and each takes a stack slot.
    if (n > 0 && !VmCheckStack(state, n)) RaiseMatchError(state, ERR_STACK);
    for (int i = 0; i < n; i++) {
        PatternValue v;
        if (ErrorCode err = PatternGetCapture(ms, i, s, e, &v)) RaiseMatchError(state, err);
        // A position capture is pushed as a number, any other as a slice of the searched text,
        // which may be empty.
        if (v.isPosition)
            lua_pushnumber(state, static_cast<double>(v.position));
        else
            lua_pushlstring(state, v.text, v.length);
    }
    return n;
}

int PatternIterate(VmState *state, int utf8)
{
    // The iterator's state lives in three upvalues: the text, the pattern and the byte position
    // where the next search begins. PatternFindStr sets them up in this order.
    size_t length = VmStrLen(state, VmUpvalueIndex(1));
    const char *s = VmToString(state, VmUpvalueIndex(1));
    size_t plen = VmStrLen(state, VmUpvalueIndex(2));
    const char *p = VmToString(state, VmUpvalueIndex(2));
    double stored = lua_tonumber(state, VmUpvalueIndex(3));
    // Written as a negation so that NaN ends the iteration too.
    if (s == nullptr || p == nullptr || !(stored >= 0)) return 0;
    // The length itself remains a possible start, for an empty match at the end. Anything larger
    // becomes length + 1 before the cast, as converting a double that is out of range is
    // undefined.
    size_t position = stored > static_cast<double>(length) ? length + 1 : static_cast<size_t>(stored);
    MatchState ms;
    PatternInit(&ms, s, length, p, plen, utf8);
    const char *e = nullptr;
    const char *start = PatternNext(&ms, p, &position, &e);
    if (ms.error != 0) RaiseMatchError(state, ms.error);
    // Returning no results gives the script's loop a Nil, which ends it.
    if (start == nullptr) return 0;
    // The position that PatternNext moved on is stored before the captures are pushed. VmReplace
    // pops it again, so only the results are left on the stack.
    lua_pushnumber(state, static_cast<double>(position));
    VmReplace(state, VmUpvalueIndex(3));
    return PushCaptures(state, &ms, start, e, 1);
}

// Guarded takes a function with the state as its sole parameter, so the encoding is fixed by
// having one wrapper for each mode.
int PatternIterateBytes(VmState *state)
{
    return PatternIterate(state, 0);
}

int PatternIterateUtf8(VmState *state)
{
    return PatternIterate(state, 1);
}

int PatternFindStr(VmState *state)
{
    CheckArgs(state, 2, 3, 0, 0);
    int utf8 = EncodingArg(state, 3);
    RawStringArg(state, 1);
    RawStringArg(state, 2);
    // Drops the encoding argument, so that text, pattern and the starting position 0 are exactly
    // the three values that become upvalues.
    lua_settop(state, 2);
    lua_pushnumber(state, 0);
    // Nothing is matched yet, so a faulty pattern shows up at the iterator's first call. The VM
    // calls the closure directly, not through StringCommands, which is why it needs its own
    // Guarded.
    VmPushCClosure(state, utf8 ? Guarded<PatternIterateUtf8> : Guarded<PatternIterateBytes>, 3);
    return 1;
}

// PatternFindStrDirect (direct) and PatternFindStrShort.
int PatternFindFirst(VmState *state, bool direct)
{
    CheckArgs(state, 2, 4, 0, 0);
    int utf8 = EncodingArg(state, 4);
    Text s = StringArg(state, 1, utf8);
    Text p = StringArg(state, 2, utf8);
    int64_t init = GetInt64ArgOr(state, 3, 0);
    // A start equal to the length is allowed, unlike in FindStr, because a pattern can match the
    // empty string at the end.
    if (init < 0 || static_cast<uint64_t>(init) > s.chars) return ERR_WRONGUSAGE;
    MatchState ms;
    PatternInit(&ms, s.p, s.bytes, p.p, p.bytes, utf8);
    const char *e = nullptr;
    const char *start = PatternFind(&ms, p.p, ByteAt(s, init, utf8), &e);
    if (ms.error != 0) RaiseMatchError(state, ms.error);
    // No match gives the single result -1 in both forms.
    if (start == nullptr) return PushNumber(state, -1);
    if (!direct) return PushCaptures(state, &ms, start, e, 1);
    size_t first = PatternPosition(&ms, start);
    size_t last = PatternPosition(&ms, e);
    lua_pushnumber(state, static_cast<double>(first));
    // e points just past the match, so one is taken off for the last character. The subtraction is
    // done on doubles, so an empty match at position 0 gives -1 and does not wrap.
    lua_pushnumber(state, static_cast<double>(last) - 1);
    return 2 + PushCaptures(state, &ms, start, e, 0);
}

int PatternFindStrDirect(VmState *state)
{
    return PatternFindFirst(state, true);
}

int PatternFindStrShort(VmState *state)
{
    return PatternFindFirst(state, false);
}

// A replacement function: called with the captures; nil or false keeps the match.
class FunctionReplacer : public PatternReplacer
{
  public:
    // function must be an absolute stack index, because Append pushes values and a relative one
    // would then mean something else.
    FunctionReplacer(VmState *state, int function) : state_(state), function_(function) {}
    ErrorCode Append(const MatchState *ms, const char *s, const char *e, std::string *out) override
    {
        // Secures the slot for the function alone; PushCaptures checks the stack for its own
        // values.
        if (!VmCheckStack(state_, 1)) return ERR_STACK;
        lua_pushvalue(state_, function_);
        int n = PushCaptures(state_, ms, s, e, 1);
        // A failing call leaves one value to remove. Its code goes back through PatternReplace to
        // PatternReplaceStr, which raises it.
        if (ErrorCode err = VmCall(state_, n, 1)) {
            lua_settop(state_, -2);
            return err;
        }
        int type = lua_type(state_, -1);
        ErrorCode result = 0;
        if (type == VM_TNIL || (type == VM_TBOOLEAN && !VmToBoolean(state_, -1))) {
            out->append(s, static_cast<size_t>(e - s));
        } else if (type == VM_TSTRING || type == VM_TNUMBER) {
            size_t length = VmStrLen(state_, -1);
            // The bytes are copied into out before the result is popped below, after which the
            // pointer may no longer be valid.
            out->append(VmToString(state_, -1), length);
        } else {
            // Set, not returned at once, so that the pop below runs in this case too. True, tables
            // and other types end up here.
            result = ERR_INVREPLACE;
        }
        lua_settop(state_, -2);
        return result;
    }

  private:
    VmState *state_;
    int function_;
};

int PatternReplaceStr(VmState *state)
{
    CheckArgs(state, 3, 5, 0, 0);
    int utf8 = EncodingArg(state, 5);
    Text s = RawStringArg(state, 1);
    Text p = RawStringArg(state, 2);
    int type = lua_type(state, 3);
    // A text of n bytes has n + 1 places where a match can begin, the end included, so the default
    // sets no real limit.
    int64_t max = GetInt64ArgOr(state, 4, static_cast<int64_t>(s.bytes) + 1);
    std::string out;
    int64_t count = 0;
    ErrorCode err;
    if (type == VM_TSTRING || type == VM_TNUMBER) {
        // A number is accepted as replacement text and read as a string.
        Text r = RawStringArg(state, 3);
        PatternTextReplacer replacer(r.p, r.bytes);
        err = PatternReplace(s.p, s.bytes, p.p, p.bytes, utf8, max, &replacer, &out, &count);
    } else if (type == VM_TFUNCTION) {
        FunctionReplacer replacer(state, 3);
        err = PatternReplace(s.p, s.bytes, p.p, p.bytes, utf8, max, &replacer, &out, &count);
    } else {
        return ERR_WRONGUSAGE;
    }
    // Running out of memory is returned like in the other commands; the remaining codes, including
    // those from a replacement function, are raised.
    if (err == ERR_MEM) return err;
    if (err != 0) RaiseMatchError(state, err);
    PushString(state, out);
    lua_pushnumber(state, static_cast<double>(count));
    return 2;
}

int Eval(VmState *state)
{
    CheckArgs(state, 1, 2, 0, 0);
    Text expression = RawStringArg(state, 1);
    std::vector<EvalVariable> variables;
    if (lua_type(state, 2) != VM_TNONE) {
        luaL_checktable(state, 2);
        // Fixes the stack height, so that the indices taken with lua_gettop below are absolute and
        // stay valid while values are pushed.
        lua_settop(state, 2);
        lua_pushstring(state, "variables");
        lua_gettable(state, 2);
        int list = lua_gettop(state);
        // A table without the field is accepted and simply defines no variables.
        if (lua_type(state, list) != VM_TNIL) {
            if (lua_type(state, list) != VM_TTABLE) return ERR_WRONGUSAGE;
            // The list starts at index 0 and ends at the first Nil, so entries after a gap are not
            // read.
            for (int i = 0; i >= 0; i++) {
                VmRawGetIndex(state, list, i);
                int element = lua_gettop(state);
                if (lua_type(state, element) == VM_TNIL) break;
                if (lua_type(state, element) != VM_TTABLE) return ERR_WRONGUSAGE;
                lua_pushstring(state, "name");
                lua_gettable(state, element);
                size_t nameLength = 0;
                // The type is tested first because VmToString would accept a number as well; a
                // numeric name is refused.
                const char *name = lua_type(state, -1) == VM_TSTRING ? VmToString(state, -1) : nullptr;
                if (name != nullptr) nameLength = VmStrLen(state, -1);
                // This check must stay ahead of the copy below, which has no length test of its
                // own and relies on the name fitting v.name.
                if (name == nullptr || !EvalValidName(name, nameLength)) return ERR_WRONGUSAGE;
                EvalVariable v{};
                // Copied so that the variable does not depend on the string, which is popped at
                // the end of the round.
                std::memcpy(v.name, name, nameLength);
                v.name[nameLength] = 0;
                v.value = 0;
                GetTableValueField(state, element, "value", &v.value, nullptr);
                variables.push_back(v);
                // Removes the element and everything above it, so the stack has the same height at
                // the start of each round.
                lua_settop(state, element - 1);
            }
        }
    }
    double result = 0;
    if (ErrorCode err =
            EvalExpression(expression.p, expression.bytes, variables.data(), variables.size(), &result))
        return err;
    return PushNumber(state, result);
}

} // namespace

// The null pair closes the list, since RegisterGlobalCommands is given no length; new entries go
// before it. Each command is wrapped in Guarded, so that an exception from std::string or
// std::vector does not escape into the VM.
const CommandTableEntry StringCommands[] = {
    {"AddStr", Guarded<AddStr>},
    {"LeftStr", Guarded<LeftStr>},
    {"RightStr", Guarded<RightStr>},
    {"UnleftStr", Guarded<UnleftStr>},
    {"UnrightStr", Guarded<UnrightStr>},
    {"MidStr", Guarded<MidStr>},
    {"UnmidStr", Guarded<UnmidStr>},
    {"InsertStr", Guarded<InsertStr>},
    {"RepeatStr", Guarded<RepeatStr>},
    {"FindStr", Guarded<FindStr>},
    {"CountStr", Guarded<CountStr>},
    {"ReplaceStr", Guarded<ReplaceStr>},
    {"SplitStr", Guarded<SplitStr>},
    {"TrimStr", Guarded<TrimStr>},
    {"LowerStr", Guarded<LowerStr>},
    {"UpperStr", Guarded<UpperStr>},
    {"StrLen", Guarded<StrLen>},
    {"Asc", Guarded<Asc>},
    {"Chr", Guarded<Chr>},
    {"StrToArray", Guarded<StrToArray>},
    {"HexStr", Guarded<HexStr>},
    {"BinStr", Guarded<BinStr>},
    {"StrStr", Guarded<StrStr>},
    {"PadNum", Guarded<PadNum>},
    {"Val", Guarded<Val>},
    {"ToString", Guarded<ToString>},
    {"MD5Str", Guarded<MD5Str>},
    {"CRC32Str", Guarded<CRC32Str>},
    {"IsAlNum", Guarded<IsClass<STRCLASS_ALNUM>>},
    {"IsAlpha", Guarded<IsClass<STRCLASS_ALPHA>>},
    {"IsCntrl", Guarded<IsClass<STRCLASS_CNTRL>>},
    {"IsDigit", Guarded<IsClass<STRCLASS_DIGIT>>},
    {"IsGraph", Guarded<IsClass<STRCLASS_GRAPH>>},
    {"IsLower", Guarded<IsClass<STRCLASS_LOWER>>},
    {"IsPrint", Guarded<IsClass<STRCLASS_PRINT>>},
    {"IsPunct", Guarded<IsClass<STRCLASS_PUNCT>>},
    {"IsSpace", Guarded<IsClass<STRCLASS_SPACE>>},
    {"IsUpper", Guarded<IsClass<STRCLASS_UPPER>>},
    {"IsXDigit", Guarded<IsClass<STRCLASS_XDIGIT>>},
    {"ByteLen", Guarded<ByteLen>},
    {"ByteOffset", Guarded<ByteOffset>},
    {"CharOffset", Guarded<CharOffset>},
    {"CharWidth", Guarded<CharWidth>},
    {"ValidateStr", Guarded<ValidateStr>},
    {"ConvertStr", Guarded<ConvertStr>},
    {"ReverseStr", Guarded<ReverseStr>},
    {"ArrayToStr", Guarded<ArrayToStr>},
    {"CompareStr", Guarded<CompareStr>},
    {"StartsWith", Guarded<StartsWith>},
    {"EndsWith", Guarded<EndsWith>},
    {"EmptyStr", Guarded<EmptyStr>},
    {"StripStr", Guarded<StripStr>},
    {"ByteAsc", Guarded<ByteAsc>},
    {"ByteChr", Guarded<ByteChr>},
    {"ByteVal", Guarded<ByteVal>},
    {"ByteStrStr", Guarded<ByteStrStr>},
    {"Base64Str", Guarded<Base64Str>},
    {"ToUserData", Guarded<ToUserData>},
    {"ToNumber", Guarded<ToNumber>},
    {"FormatStr", Guarded<FormatStr>},
    {"PatternFindStr", Guarded<PatternFindStr>},
    {"PatternFindStrDirect", Guarded<PatternFindStrDirect>},
    {"PatternFindStrShort", Guarded<PatternFindStrShort>},
    {"PatternReplaceStr", Guarded<PatternReplaceStr>},
    {"Eval", Guarded<Eval>},
    {nullptr, nullptr},
};

ErrorCode InitStringLibrary(VmState *state)
{
    // Done before the commands are registered, so that CRC32Str cannot be called by a script ahead
    // of it.
    InitCrc32Table();
    RegisterGlobalCommands(state, StringCommands, "string");
    return 0;
}
