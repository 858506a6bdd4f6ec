// Text conversion of system paths (composition, runtime encoding) and the locale-aware
// services built on ICU: collation and date formatting in the user's language.
#include "platform/linux/os_linux.h"

#include "common/bounded_strings.h"
#include "common/text_encoding.h"
#include "platform/linux/lazy/lazy_libraries.h"
#include "platform/system.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <unicode/ucol.h>
#include <unicode/udat.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <vector>

// Path text from the system is composed to NFC first and then goes through OsUtf8ToRuntime, which
// keeps UTF-8 or narrows to Latin-1 depending on Utf8Mode; OsRuntimeToUtf8 is the way back and
// feeds the string comparison. Comparison and localized dates both ask OsUserLocale on each call,
// so a changed environment variable takes effect the next time. ICU is optional: without it names
// stay uncomposed, strings compare by bytes and localized dates come out empty. A path conversion
// that does not fit leaves an empty string, never a shortened path.
int OsComposeUtf8(const char *source, char *destination, size_t size)
{
    if (size == 0) return -1;
    size_t length = std::strlen(source);
    // Pure ASCII is already in NFC, so such names skip the ICU branch and never cause the library
    // to be opened.
    bool ascii = true;
    for (size_t i = 0; i < length && ascii; ++i)
        ascii = static_cast<unsigned char>(source[i]) < 0x80;
    // Without ICU (opened on first use) a name is kept as it is.
    if (!ascii && LazyLibraryReady(VxLazyIcuUc)) {
        UErrorCode status = U_ZERO_ERROR;
        const UNormalizer2 *nfc = unorm2_getNFCInstance(&status);
        int32_t units = 0;
        if (U_SUCCESS(status) && length < INT32_MAX / 2)
            u_strFromUTF8(nullptr, 0, &units, source, static_cast<int32_t>(length), &status);
        // Measuring without a buffer reports an overflow even when all went well. It has to be
        // cleared, because ICU calls do nothing once the status is a failure. An error for invalid
        // UTF-8 stays set and leads to the plain copy below.
        if (status == U_BUFFER_OVERFLOW_ERROR) status = U_ZERO_ERROR;
        if (U_SUCCESS(status)) {
            std::vector<UChar> wide(static_cast<size_t>(units) + 1);
            // NFC can lengthen UTF-16 text up to three times, as a few characters are always
            // stored decomposed: U+FB2C, one unit, becomes three.
            std::vector<UChar> composed(static_cast<size_t>(units) * 3 + 1);
            u_strFromUTF8(wide.data(), units + 1, nullptr, source, static_cast<int32_t>(length), &status);
            int32_t composedLength = unorm2_normalize(nfc, wide.data(), units, composed.data(),
                                                      static_cast<int32_t>(composed.size()), &status);
            int32_t written = 0;
            if (U_SUCCESS(status) && size <= INT32_MAX)
                u_strToUTF8(destination, static_cast<int32_t>(size), &written, composed.data(),
                            composedLength, &status);
            // ICU counts an exact fit without a terminator as a success with a warning. "café" has
            // 5 bytes, so a destination of 5 has no room for the zero and must be refused.
            if (U_SUCCESS(status) && status != U_STRING_NOT_TERMINATED_WARNING &&
                static_cast<size_t>(written) < size)
                return 0;
            if (status == U_BUFFER_OVERFLOW_ERROR || status == U_STRING_NOT_TERMINATED_WARNING) {
                destination[0] = 0;
                return -1;
            }
            // Not valid UTF-8 (a file name of raw bytes): keep it as it is, so it can be reopened.
        }
    }
    if (!StrCopy(destination, size, source)) {
        destination[0] = 0;
        return -1;
    }
    return 0;
}

// Returns 1 on success and 0 when the text does not fit, unlike OsComposeUtf8, where 0 is success.
int OsUtf8ToRuntime(const char *utf8, char *buffer, size_t size, int keepUtf8)
{
    if (Utf8Mode || keepUtf8) {
        if (StrCopy(buffer, size, utf8)) return 1;
    } else {
        // UTF-8 spends at least one byte on each character that Latin-1 writes in one, so the
        // source length plus the terminator is enough.
        std::vector<char> latin(std::strlen(utf8) + 1);
        Utf8ToLatin1(utf8, latin.data());
        if (StrCopy(buffer, size, latin.data())) return 1;
    }
    if (size > 0) buffer[0] = 0;
    return 0;
}

int OsSystemToRuntimePath(const char *systemPath, char *buffer, size_t size, int keepUtf8)
{
    // Composition can also triple the UTF-8 length: U+1D160 takes 4 bytes and turns into three
    // characters of 4 bytes each.
    std::vector<char> composed(std::strlen(systemPath) * 3 + 1);
    if (OsComposeUtf8(systemPath, composed.data(), composed.size()) != 0) {
        if (size > 0) buffer[0] = 0;
        return 0;
    }
    return OsUtf8ToRuntime(composed.data(), buffer, size, keepUtf8);
}

std::string OsRuntimeToUtf8(const char *text, int alreadyUtf8)
{
    if (Utf8Mode || alreadyUtf8) return text;
    // A Latin-1 byte from 0x80 up takes two bytes in UTF-8 (E9 becomes C3 A9), hence twice the
    // length.
    std::string utf8(std::strlen(text) * 2 + 1, '\0');
    Latin1ToUtf8(text, utf8.data());
    // Drops the unused zero bytes; OsCompareLocale passes size() to ICU, which would otherwise
    // compare them too.
    utf8.resize(std::strlen(utf8.c_str()));
    return utf8;
}

// ---- The user's locale ------------------------------------------------------------------

std::string OsUserLocale()
{
    // One source for language, country, sorting and dates, so that a run never mixes two
    // languages: the POSIX precedence of the message category.
    const char *value = nullptr;
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        value = std::getenv(name);
        if (value && *value) break;
        // A variable that is set but empty counts as unset, so the search goes on, and an empty
        // LANG ends with null.
        value = nullptr;
    }
    if (!value || std::strcmp(value, "C") == 0 || std::strcmp(value, "POSIX") == 0 ||
        std::strncmp(value, "C.", 2) == 0)
        return "";
    // "de_AT.UTF-8@euro" -> "de_AT": ICU takes language and country.
    std::string locale;
    for (const char *p = value; *p && *p != '.' && *p != '@' && locale.size() < 32; ++p) {
        char c = *p;
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        // One unexpected character rejects the whole name: "es_419" is not used because of its
        // digits.
        if (!letter && c != '_' && c != '-') return "";
        locale += c == '-' ? '_' : c;
    }
    return locale;
}

// ---- Localized comparison ------------------------------------------------------------

namespace
{

// One collator per strength for the current user locale; reopened when the locale changes.
struct CollatorCache {
    std::mutex mutex;
    std::string locale;
    // Also set when opening failed, so a missing ICU is not asked for again until the locale
    // changes.
    bool opened = false;
    UCollator *collators[2] = {nullptr, nullptr}; // 0 ignores case, 1 respects it
};

CollatorCache &Collators()
{
    static CollatorCache cache;
    return cache;
}

UCollator *CollatorFor(int caseSensitive)
{
    CollatorCache &cache = Collators();
    std::lock_guard<std::mutex> lock(cache.mutex);
    std::string locale = OsUserLocale();
    if (!cache.opened || locale != cache.locale) {
        // Both slots are cleared before reopening, so a failed open leaves null there and not a
        // closed collator.
        for (UCollator *&collator : cache.collators) {
            if (collator) ucol_close(collator);
            collator = nullptr;
        }
        for (int i = 0; i < 2; ++i) {
            UErrorCode status = U_ZERO_ERROR;
            // Without ICU there is no collator, and strings compare by their bytes.
            if (!LazyLibraryReady(VxLazyIcuI18n)) break;
            UCollator *collator = ucol_open(locale.c_str(), &status);
            if (U_FAILURE(status)) {
                status = U_ZERO_ERROR;
                collator = ucol_open("", &status);
            }
            // Secondary strength tells accents apart but not case: "a" equals "A" and differs from
            // "á". Tertiary strength separates case as well.
            if (collator && U_SUCCESS(status)) ucol_setStrength(collator, i ? UCOL_TERTIARY : UCOL_SECONDARY);
            cache.collators[i] = U_SUCCESS(status) ? collator : nullptr;
        }
        cache.locale = locale;
        cache.opened = true;
    }
    return cache.collators[caseSensitive ? 1 : 0];
}

} // namespace

int OsCompareLocale(const char *a, const char *b, int caseSensitive)
{
    std::string left = OsRuntimeToUtf8(a, 0);
    std::string right = OsRuntimeToUtf8(b, 0);
    UCollator *collator = CollatorFor(caseSensitive);
    if (!collator) {
        // strcmp promises only a sign, so the result is reduced to the same -1, 0 and 1 that the
        // collator path returns.
        int order = std::strcmp(left.c_str(), right.c_str());
        return order < 0 ? -1 : order > 0 ? 1 : 0;
    }
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult order = ucol_strcollUTF8(collator, left.data(), static_cast<int32_t>(left.size()),
                                              right.data(), static_cast<int32_t>(right.size()), &status);
    if (U_FAILURE(status)) {
        int plain = std::strcmp(left.c_str(), right.c_str());
        return plain < 0 ? -1 : plain > 0 ? 1 : 0;
    }
    return order == UCOL_LESS ? -1 : order == UCOL_GREATER ? 1 : 0;
}

// ---- Dates ----------------------------------------------------------------------------

// Formats the local broken-down time with an ICU date style or pattern of the user's locale.
// The local time is computed by the C library (which follows TZ) and shown in UTC by ICU, so
// the answer does not depend on ICU's own, cached idea of the time zone.
static void FormatLocalized(const tm &local, UDateFormatStyle dateStyle, const char *pattern, char *buffer,
                            size_t size)
{
    if (!LazyLibraryReady(VxLazyIcuI18n)) {
        if (size > 0) buffer[0] = 0;
        return;
    }
    // timegm normalizes the structure it is given, so it works on a copy.
    tm copy = local;
    // The local fields are read as if they were UTC, in milliseconds as ICU expects: 14:30 in
    // Vienna becomes 14:30 UTC, and the UTC formatter prints 14:30 again.
    double when = static_cast<double>(timegm(&copy)) * 1000.0;
    std::string locale = OsUserLocale();
    UErrorCode status = U_ZERO_ERROR;
    UChar zone[] = {'U', 'T', 'C', 0};
    UChar wide[64] = {0};
    int32_t patternLength = 0;
    if (pattern) u_strFromUTF8(wide, 64, &patternLength, pattern, -1, &status);
    UDateFormat *format =
        udat_open(pattern ? UDAT_PATTERN : UDAT_NONE, pattern ? UDAT_PATTERN : dateStyle, locale.c_str(),
                  zone, -1, pattern ? wide : nullptr, pattern ? patternLength : 0, &status);
    if (U_FAILURE(status)) {
        if (size > 0) buffer[0] = 0;
        return;
    }
    UChar result[128];
    int32_t length = udat_format(format, when, result, 128, nullptr, &status);
    // Closed before the status is looked at, so a failed format releases it too.
    udat_close(format);
    char utf8[512];
    int32_t written = 0;
    if (U_SUCCESS(status)) u_strToUTF8(utf8, sizeof utf8, &written, result, length, &status);
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING) {
        if (size > 0) buffer[0] = 0;
        return;
    }
    OsUtf8ToRuntime(utf8, buffer, size, 0);
}

// Types 1 and 4 fill both buffers, 4 in UTC; the others leave timeBuffer untouched, and an unknown
// type or a failed time conversion writes nothing.
void OsFormatDateAt(time_t now, int type, char *buffer, size_t size, char *timeBuffer, size_t timeSize)
{
    tm parts{};
    bool ok = type == 4 ? gmtime_r(&now, &parts) != nullptr : localtime_r(&now, &parts) != nullptr;
    if (!ok) return;
    switch (type) {
    case 0:
        FormatLocalized(parts, UDAT_SHORT, nullptr, buffer, size);
        break;
    case 1:
    case 4:
        // Months count from 0 and years from 1900: the fields 2, 9 and 124 give "03-09-2024".
        std::snprintf(buffer, size, "%.2d-%.2d-%d", parts.tm_mon + 1, parts.tm_mday, parts.tm_year + 1900);
        std::snprintf(timeBuffer, timeSize, "%.2d:%.2d:%.2d", parts.tm_hour, parts.tm_min, parts.tm_sec);
        break;
    case 2:
        std::snprintf(buffer, size, "%.2d:%.2d:%.2d", parts.tm_hour, parts.tm_min, parts.tm_sec);
        break;
    case 3:
        FormatLocalized(parts, UDAT_NONE, "EEEE", buffer, size);
        break;
    default:
        break;
    }
}

void OsFormatDate(int type, char *buffer, size_t size, char *timeBuffer, size_t timeSize)
{
    // localtime_r is not required to read TZ itself, so a changed zone is picked up here.
    tzset();
    OsFormatDateAt(time(nullptr), type, buffer, size, timeBuffer, timeSize);
}

int OsGetTimeZone(int *daylightSaving)
{
    tzset();
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    if (daylightSaving) *daylightSaving = local.tm_isdst > 0 ? 1 : 0;
    // The result is minutes west of UTC, summer time included: an offset of 3600 seconds gives
    // -60, and -18000 gives 300.
    return static_cast<int>(-local.tm_gmtoff / 60);
}
