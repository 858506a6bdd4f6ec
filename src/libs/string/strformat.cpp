// StrFormat, the engine of the FormatStr command: scans the format, validates each
// conversion and prints it through a format of its own, so script text is never a printf format.
#include "libs/string/strformat.h"

#include "common/error_codes.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <locale.h>
#include <new>
#include <stdexcept>

namespace
{

// Item buffer of one conversion: "%99.99f" of the largest double needs about 410 bytes.
constexpr size_t ITEM_BUFFER = 512;

locale_t CLocale()
{
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

// Switches this thread to the C locale for the lifetime of the guard.
class CLocaleScope
{
  public:
    CLocaleScope() : previous_(CLocale() != static_cast<locale_t>(nullptr) ? uselocale(CLocale()) : nullptr)
    {
    }
    ~CLocaleScope()
    {
        if (previous_ != static_cast<locale_t>(nullptr)) uselocale(previous_);
    }
    CLocaleScope(const CLocaleScope &) = delete;
    CLocaleScope &operator=(const CLocaleScope &) = delete;

  private:
    locale_t previous_;
};

bool IsFlag(char c)
{
    return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A conversion after validation.
struct Spec {
    char form[FORMAT_MAXSPEC + 4]; // "%", flags, width, precision, letter, NUL
    bool leftAlign;
    bool zeroPad;
    bool otherFlags; // "+", " " or "#"
    bool hasPrecision;
    int width;
    int precision;
    char letter;
};

// Parses the conversion whose flags start at p (behind the "%"). Returns the letter's
// position, or nullptr for a malformed conversion.
const char *ScanSpec(const char *p, const char *end, Spec *spec)
{
    const char *start = p;
    spec->leftAlign = false;
    spec->zeroPad = false;
    spec->otherFlags = false;
    spec->hasPrecision = false;
    spec->width = 0;
    spec->precision = 0;
    while (p < end && IsFlag(*p)) {
        if (*p == '-')
            spec->leftAlign = true;
        else if (*p == '0')
            spec->zeroPad = true;
        else
            spec->otherFlags = true;
        p++;
    }
    for (int i = 0; i < 2 && p < end && IsDigit(*p); i++)
        spec->width = spec->width * 10 + (*p++ - '0');
    if (p < end && *p == '.') {
        spec->hasPrecision = true;
        p++;
        for (int i = 0; i < 2 && p < end && IsDigit(*p); i++)
            spec->precision = spec->precision * 10 + (*p++ - '0');
    }
    if (p >= end || IsDigit(*p)) return nullptr;
    // "%" through the letter.
    size_t specLength = static_cast<size_t>(p - start) + 2;
    if (specLength > FORMAT_MAXSPEC) return nullptr;
    spec->letter = *p;
    spec->form[0] = '%';
    std::memcpy(spec->form + 1, start, static_cast<size_t>(p - start) + 1);
    spec->form[specLength] = 0;
    return p;
}

// The string item: C's "%s" (cut at a NUL byte, then at the precision, padded with blanks
// to the width), or the whole string when it is long and has no precision.
void AppendStringItem(const Spec &spec, const char *text, size_t length, std::string *out)
{
    if (!spec.hasPrecision && length >= 100) {
        out->append(text, length);
        return;
    }
    const void *nul = std::memchr(text, 0, length);
    size_t n = nul != nullptr ? static_cast<size_t>(static_cast<const char *>(nul) - text) : length;
    if (spec.hasPrecision && n > static_cast<size_t>(spec.precision)) n = static_cast<size_t>(spec.precision);
    size_t pad = static_cast<size_t>(spec.width) > n ? static_cast<size_t>(spec.width) - n : 0;
    if (!spec.leftAlign) out->append(pad, ' ');
    out->append(text, n);
    if (spec.leftAlign) out->append(pad, ' ');
}

void AppendQuoted(const char *text, size_t length, std::string *out)
{
    out->push_back('"');
    for (size_t i = 0; i < length; i++) {
        char c = text[i];
        switch (c) {
        case '"':
        case '\\':
        case '\n':
            out->push_back('\\');
            out->push_back(c);
            break;
        case '\0':
            out->append("\\000", 4);
            break;
        default:
            out->push_back(c);
            break;
        }
    }
    out->push_back('"');
}

// Pads a printed number to the width as printf does: "-" aligns left, "0" pads with
// zeros behind the sign (not for infinities and NaN), else blanks go in front.
void AppendPadded(const Spec &spec, const char *body, size_t n, bool zeroPadAllowed, std::string *out)
{
    size_t width = static_cast<size_t>(spec.width);
    if (n >= width) {
        out->append(body, n);
        return;
    }
    size_t pad = width - n;
    if (spec.leftAlign) {
        out->append(body, n);
        out->append(pad, ' ');
    } else if (spec.zeroPad && zeroPadAllowed) {
        size_t sign = body[0] == '-' ? 1 : 0;
        out->append(body, sign);
        out->append(pad, '0');
        out->append(body + sign, n - sign);
    } else {
        out->append(pad, ' ');
        out->append(body, n);
    }
}

// The common integer conversions without a precision or the "+", " ", "#" flags, printed
// without the C library; false when the conversion needs it.
bool AppendIntegerFast(const Spec &spec, int64_t value, std::string *out)
{
    if (spec.otherFlags || spec.hasPrecision) return false;
    int base = 10;
    switch (spec.letter) {
    case 'x':
    case 'X':
        base = 16;
        break;
    case 'o':
        base = 8;
        break;
    case 'd':
    case 'i':
    case 'u':
        break;
    default:
        return false;
    }
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof digits, value, base);
    if (result.ec != std::errc()) return false;
    if (spec.letter == 'X') {
        for (char *c = digits; c < result.ptr; c++)
            if (*c >= 'a' && *c <= 'f') *c = static_cast<char>(*c - 32);
    }
    AppendPadded(spec, digits, static_cast<size_t>(result.ptr - digits), true, out);
    return true;
}

// The floating-point conversions without the "+", " ", "#" flags: std::to_chars prints
// exactly as printf does in the C locale. False when the conversion needs the C library.
bool AppendDoubleFast(const Spec &spec, double value, char *buffer, size_t size, std::string *out)
{
    if (spec.otherFlags) return false;
    std::chars_format format;
    switch (spec.letter) {
    case 'f':
        format = std::chars_format::fixed;
        break;
    case 'e':
    case 'E':
        format = std::chars_format::scientific;
        break;
    case 'g':
    case 'G':
        format = std::chars_format::general;
        break;
    default:
        return false;
    }
    int precision = spec.hasPrecision ? spec.precision : 6;
    auto result = std::to_chars(buffer, buffer + size, value, format, precision);
    if (result.ec != std::errc()) return false;
    if (spec.letter == 'E' || spec.letter == 'G') {
        for (char *c = buffer; c < result.ptr; c++)
            if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 32);
    }
    AppendPadded(spec, buffer, static_cast<size_t>(result.ptr - buffer), std::isfinite(value), out);
    return true;
}

// The printed item as the C library's sprintf gives it, up to its first NUL byte.
void AppendPrinted(const char *buffer, int n, std::string *out)
{
    if (n <= 0) return;
    size_t len = static_cast<size_t>(n) < ITEM_BUFFER ? static_cast<size_t>(n) : ITEM_BUFFER - 1;
    out->append(buffer, strnlen(buffer, len));
}

ErrorCode FormatItems(const char *format, size_t length, FormatArguments *args, std::string *out)
{
    const char *p = format;
    const char *end = format + length;
    char buffer[ITEM_BUFFER];
    while (p < end) {
        const char *pct = static_cast<const char *>(std::memchr(p, '%', static_cast<size_t>(end - p)));
        if (pct == nullptr) {
            out->append(p, static_cast<size_t>(end - p));
            break;
        }
        out->append(p, static_cast<size_t>(pct - p));
        p = pct + 1;
        if (p >= end) return ERR_WRONGUSAGE;
        if (*p == '%') {
            out->push_back('%');
            p++;
            continue;
        }
        Spec spec;
        const char *letter = ScanSpec(p, end, &spec);
        if (letter == nullptr) return ERR_WRONGUSAGE;
        p = letter + 1;
        ErrorCode err = 0;
        switch (spec.letter) {
        case 'd':
        case 'i':
        case 'c': {
            int32_t v = 0;
            if ((err = args->TruncatedInt(&v)) != 0) return err;
            if (AppendIntegerFast(spec, v, out)) break;
            AppendPrinted(buffer, std::snprintf(buffer, sizeof buffer, spec.form, static_cast<int>(v)), out);
            break;
        }
        case 'o':
        case 'u':
        case 'x':
        case 'X': {
            int32_t v = 0;
            if ((err = args->WrappedInt(&v)) != 0) return err;
            if (AppendIntegerFast(spec, static_cast<uint32_t>(v), out)) break;
            AppendPrinted(buffer,
                          std::snprintf(buffer, sizeof buffer, spec.form,
                                        static_cast<unsigned>(static_cast<uint32_t>(v))),
                          out);
            break;
        }
        case 'e':
        case 'E':
        case 'f':
        case 'g':
        case 'G': {
            double v = 0;
            if ((err = args->Number(&v)) != 0) return err;
            if (AppendDoubleFast(spec, v, buffer, sizeof buffer, out)) break;
            size_t n = FormatDoubleC(buffer, sizeof buffer, spec.form, v);
            out->append(buffer, n);
            break;
        }
        case 's': {
            const char *text = nullptr;
            size_t textLength = 0;
            if ((err = args->String(&text, &textLength)) != 0) return err;
            AppendStringItem(spec, text, textLength, out);
            break;
        }
        case 'q': {
            const char *text = nullptr;
            size_t textLength = 0;
            if ((err = args->String(&text, &textLength)) != 0) return err;
            AppendQuoted(text, textLength, out);
            break;
        }
        default:
            return ERR_WRONGUSAGE;
        }
    }
    return 0;
}

} // namespace

size_t FormatDoubleC(char *buffer, size_t size, const char *trustedFormat, double value)
{
    if (size == 0) return 0;
    CLocaleScope scope;
    int n = std::snprintf(buffer, size, trustedFormat, value);
    if (n < 0) {
        buffer[0] = 0;
        return 0;
    }
    return static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
}

ErrorCode StrFormat(const char *format, size_t length, FormatArguments *args, std::string *out)
{
    try {
        out->clear();
        return FormatItems(format, length, args, out);
    } catch (const std::bad_alloc &) {
        return ERR_MEM;
    } catch (const std::length_error &) {
        return ERR_MEM;
    }
}
