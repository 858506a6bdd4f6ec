// Literal syntax: parsing and printing numbers, strings and identifiers.
#include "vxasm/text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "vxasm/chunk.h"

namespace vxasm
{

namespace
{

// Words of assembly text become integers or doubles here, and doubles and byte strings become text
// again. The parsers return nullopt unless the whole word fits the syntax and the range, so
// trailing characters are an error, not ignored. ParseNumber and FormatNumber must change
// together: each special form one prints, such as this NaN pattern written as "nan", the other has
// to read back to the same bits.
constexpr uint64_t kDefaultNan = 0x7FF8000000000000ull;

std::optional<uint64_t> ParseHex(std::string_view digits)
{
    if (digits.empty()) return std::nullopt;
    uint64_t value = 0;
    // from_chars takes neither a prefix nor, for an unsigned type, a sign, so "0x-5" fails. A
    // value beyond 64 bits sets ec, and a stray character leaves end short.
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

bool HasHexPrefix(std::string_view word)
{
    // At least one digit must follow: a bare "0x" goes down the decimal path, which stops at the x
    // and refuses it.
    return word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
}

} // namespace

std::optional<int64_t> ParseInteger(std::string_view word)
{
    bool negative = false;
    if (!word.empty() && (word[0] == '-' || word[0] == '+')) {
        negative = word[0] == '-';
        word.remove_prefix(1);
    }
    uint64_t magnitude;
    if (HasHexPrefix(word)) {
        auto hex = ParseHex(word.substr(2));
        if (!hex) return std::nullopt;
        magnitude = *hex;
    } else {
        if (word.empty()) return std::nullopt;
        auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), magnitude, 10);
        if (ec != std::errc() || end != word.data() + word.size()) return std::nullopt;
    }
    // The range is symmetric, so the negation below can't overflow: -9223372036854775808 is
    // refused, and 0xFFFFFFFFFFFFFFFF doesn't wrap to -1.
    if (magnitude > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    int64_t value = static_cast<int64_t>(magnitude);
    return negative ? -value : value;
}

std::optional<double> ParseNumber(std::string_view word)
{
    if (word.size() > 6 && word.substr(0, 5) == "bits(" && word.back() == ')') {
        // Drops the five characters of "bits(" and the closing one: "bits(0x7FF8)" has 12, leaving
        // the 6 of "0x7FF8".
        std::string_view inner = word.substr(5, word.size() - 6);
        if (!HasHexPrefix(inner)) return std::nullopt;
        auto bits = ParseHex(inner.substr(2));
        if (!bits) return std::nullopt;
        return BitsDouble(*bits);
    }
    if (word == "inf" || word == "+inf") return std::numeric_limits<double>::infinity();
    if (word == "-inf") return -std::numeric_limits<double>::infinity();
    if (word == "nan") return BitsDouble(kDefaultNan);
    std::string_view body = word;
    bool negative = false;
    if (!body.empty() && (body[0] == '-' || body[0] == '+')) {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    if (body.empty()) return std::nullopt;
    if (HasHexPrefix(body)) {
        auto hex = ParseHex(body.substr(2));
        if (!hex) return std::nullopt;
        double value = static_cast<double>(*hex);
        // Negating the double, not an integer, keeps the sign of zero: "-0x0" gives -0.0.
        return negative ? -value : value;
    }
    // Letters would let from_chars accept "infinity" or "nan(...)": those have their own forms.
    char first = body[0];
    if (!(first >= '0' && first <= '9') && first != '.') return std::nullopt;
    double value;
    auto [end, ec] =
        std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    if (ec != std::errc() || end != body.data() + body.size()) return std::nullopt;
    return negative ? -value : value;
}

std::string FormatNumber(double value)
{
    if (std::isnan(value)) {
        // A NaN compares unequal even to itself, so the bit pattern is compared; any other sign or
        // payload is printed in full as bits(0x...).
        uint64_t bits = DoubleBits(value);
        if (bits == kDefaultNan) return "nan";
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, "bits(0x%016llX)", static_cast<unsigned long long>(bits));
        return buffer;
    }
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)ec; // 64 bytes always hold the shortest form of a double
    // to_chars writes no terminating zero, so end sets the length.
    return std::string(buffer, end);
}

std::string QuoteString(std::string_view bytes)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (char ch : bytes) {
        unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case 0:
            out += "\\0";
            break;
        default:
            // Control bytes, DEL and everything above ASCII become two hex digits: 0xC3 gives 12
            // and 3, hence \xC3. The unsigned copy keeps the kHex index from going negative.
            if (c < 0x20 || c >= 0x7F) {
                out += "\\x";
                out += kHex[c >> 4];
                out += kHex[c & 15];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
    return out;
}

bool IsIdentifier(std::string_view word)
{
    if (word.empty()) return false;
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (!letter(word[0])) return false;
    for (char c : word) {
        // Digits and dots are allowed after the first character, so "a.b" passes while ".a" and
        // "1a" don't.
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '.') return false;
    }
    return true;
}

} // namespace vxasm
