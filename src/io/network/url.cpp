// URL handling for the HTTP and FTP client, and the parsers of numbers that servers send.
#include "io/network/url.h"

#include <cctype>
#include <cstring>
#include <strings.h>
#include <vector>

namespace
{

// Gives -1 for a byte that is no hex digit. The terminating zero counts as one, so the digit loop
// in ParseChunkSize stops at the end of its text.
int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Takes an unsigned byte so that the shift stays within 0 to 15: 0xE9 becomes "%e9", with a
// negative char it would index before the table.
void AppendEscape(std::string *out, unsigned char byte)
{
    static const char kDigits[] = "0123456789abcdef";
    out->push_back('%');
    out->push_back(kDigits[byte >> 4]);
    out->push_back(kDigits[byte & 15]);
}

// Removes "." and ".." segments (RFC 3986, 5.2.4).
std::string RemoveDotSegments(const std::string &path)
{
    // Works as a stack: a name is pushed, ".." pops the last one, "." does nothing. "/a/b/../c"
    // leaves a and c, joined to "/a/c".
    std::vector<std::string> segments;
    size_t i = 0;
    bool absolute = !path.empty() && path[0] == '/';
    if (absolute) i = 1;
    std::string segment;
    bool trailing = false;
    // The test is <= so that a path ending in a slash yields one last empty segment; joining it
    // puts that slash back ("/a/" stays "/a/").
    while (i <= path.size()) {
        size_t end = path.find('/', i);
        if (end == std::string::npos) end = path.size();
        segment = path.substr(i, end - i);
        trailing = false;
        if (segment == "..") {
            // A ".." with nothing left to pop is dropped, so "/../a" gives "/a" and the result
            // can't climb above the root.
            if (!segments.empty()) segments.pop_back();
            trailing = true;
        } else if (segment == ".") {
            trailing = true;
        } else {
            segments.push_back(segment);
        }
        i = end + 1;
    }
    std::string out = absolute ? "/" : "";
    for (size_t k = 0; k < segments.size(); k++) {
        if (k) out += "/";
        out += segments[k];
    }
    // A final "." or ".." names a directory, hence the slash: "/a/b/.." becomes "/a/".
    if (trailing && (out.empty() || out.back() != '/')) out += "/";
    return out;
}

} // namespace

int NeedsPercentEncoding(unsigned char byte)
{
    // The range test also catches zero, which strchr would otherwise find as the terminator of its
    // list.
    if (byte <= 32 || byte > 122) return 1;
    return std::strchr("\"<>%\\^[]`+$,", byte) != nullptr ? 1 : 0;
}

// With encoded 0 the text is raw, and a "%" in it becomes "%25". Otherwise its escapes are
// normalised: needed ones stay, needless ones are decoded. Returns 0, or 1055 for a "%" without a
// hex digit after it; out then holds only the part done so far.
int EncodeRequestUrl(const std::string &url, int encoded, std::string *out)
{
    out->clear();
    out->reserve(url.size() * 3 + 1);
    for (size_t i = 0; i < url.size(); i++) {
        auto byte = static_cast<unsigned char>(url[i]);
        if (!encoded) {
            if (NeedsPercentEncoding(byte))
                AppendEscape(out, byte);
            else
                out->push_back(static_cast<char>(byte));
            continue;
        }
        if (byte != '%') {
            out->push_back(static_cast<char>(byte));
            continue;
        }
        int digits = 0, value = 0;
        while (digits < 2 && i + 1 + static_cast<size_t>(digits) < url.size() &&
               HexValue(url[i + 1 + static_cast<size_t>(digits)]) >= 0) {
            value = value * 16 + HexValue(url[i + 1 + static_cast<size_t>(digits)]);
            digits++;
        }
        if (digits == 0) return 1055;
        // "%41" is written as "A", while "%20" is copied as it stands, its digits in their own
        // case. Since "%" itself needs encoding, "%25" stays too and can't turn into the start of
        // a new escape.
        if (NeedsPercentEncoding(static_cast<unsigned char>(value)))
            out->append(url, i, 1 + static_cast<size_t>(digits));
        else
            out->push_back(static_cast<char>(value));
        // Skips the digits only; the loop's own step passes the "%".
        i += static_cast<size_t>(digits);
    }
    return 0;
}

// Returns 0, 1416 when no known scheme leads the text, or 1417 when the rest is malformed. The
// result is reset first and filled on the way, so after an error it may be partly set.
int ParseUrl(const std::string &url, ParsedUrl *out)
{
    *out = ParsedUrl{};
    struct Scheme {
        const char *prefix;
        int kind, secure, port;
    };
    static const Scheme kSchemes[] = {{"http://", URL_HTTP, 0, 80},
                                      {"https://", URL_HTTP, 1, 443},
                                      {"ftp://", URL_FTP, 0, 21},
                                      {"ftps://", URL_FTP, 1, 21}};
    size_t rest = 0;
    for (const Scheme &scheme : kSchemes) {
        size_t length = std::strlen(scheme.prefix);
        if (url.size() >= length && strncasecmp(url.c_str(), scheme.prefix, length) == 0) {
            out->kind = scheme.kind;
            out->secure = scheme.secure;
            out->port = scheme.port;
            out->plainFtp = scheme.kind == URL_FTP && !scheme.secure;
            out->scheme.assign(scheme.prefix, length - 3);
            rest = length;
            break;
        }
    }
    if (!out->kind) return 1416;
    // Control characters would split an FTP command or an HTTP header line.
    for (char c : url)
        if (c == '\r' || c == '\n' || c == 0) return 1417;
    std::string tail = url.substr(rest);
    size_t slash = tail.find('/');
    if (slash == std::string::npos) {
        tail += "/";
        slash = tail.size() - 1;
    }
    out->address = tail.substr(0, slash);
    out->path = tail.substr(slash);
    // The suffix is ";type=" and one letter, 7 characters. Asking for more than 7 leaves at least
    // the leading slash after the cut: "/f;type=I" gives type 'i' and path "/f".
    if (out->kind == URL_FTP && out->path.size() > 7) {
        size_t at = out->path.size() - 7;
        if (strncasecmp(out->path.c_str() + at, ";type=", 6) == 0) {
            char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(out->path.back())));
            if (letter != 'i' && letter != 'a') return 1417;
            out->ftpType = letter;
            out->path.erase(at);
        }
    }
    std::string hostPort = out->address;
    // The last "@" ends the credentials and the first colon splits them, so a password may hold
    // both: "u:p@q:r@host" has the password "p@q:r".
    size_t at = hostPort.rfind('@');
    if (at != std::string::npos) {
        std::string credentials = hostPort.substr(0, at);
        size_t colon = credentials.find(':');
        if (colon == std::string::npos || colon == 0 || colon + 1 == credentials.size()) return 1417;
        out->user = credentials.substr(0, colon).substr(0, 255);
        out->password = credentials.substr(colon + 1).substr(0, 255);
        out->hasCredentials = 1;
        hostPort = hostPort.substr(at + 1);
    }
    size_t colon = hostPort.find(':');
    // A bracketed IPv6 literal keeps its colons.
    if (!hostPort.empty() && hostPort[0] == '[') {
        size_t close = hostPort.find(']');
        if (close == std::string::npos) return 1417;
        // Searching from the bracket on finds only a port's colon: in "[::1]:8080" that is
        // position 5, and the host is "::1".
        colon = hostPort.find(':', close);
        out->host = hostPort.substr(1, close - 1);
    }
    if (colon != std::string::npos) {
        if (colon + 1 >= hostPort.size() || !std::isdigit(static_cast<unsigned char>(hostPort[colon + 1])))
            return 1417;
        long port = 0;
        for (size_t i = colon + 1;
             i < hostPort.size() && std::isdigit(static_cast<unsigned char>(hostPort[i])); i++) {
            port = port * 10 + (hostPort[i] - '0');
            // Checked after each digit, so a long run of digits can't overflow.
            if (port > 65535) return 1417;
        }
        if (port < 1) return 1417;
        out->port = static_cast<int>(port);
        out->portGiven = 1;
        if (hostPort[0] != '[') out->host = hostPort.substr(0, colon);
    } else if (hostPort.empty() || hostPort[0] != '[') {
        out->host = hostPort;
    }
    if (out->host.empty()) return 1417;
    return 0;
}

std::string ResolveReference(const std::string &base, const std::string &reference)
{
    // An absolute reference (it has a scheme) stands for itself.
    size_t schemeEnd = reference.find("://");
    if (schemeEnd != std::string::npos && reference.find('/') > schemeEnd) return reference;
    size_t baseScheme = base.find("://");
    std::string scheme = baseScheme == std::string::npos ? "" : base.substr(0, baseScheme + 1);
    std::string afterScheme = baseScheme == std::string::npos ? base : base.substr(baseScheme + 3);
    size_t slash = afterScheme.find('/');
    std::string authority = afterScheme.substr(0, slash);
    std::string path = slash == std::string::npos ? "/" : afterScheme.substr(slash);
    size_t query = path.find_first_of("?#");
    std::string basePath = path.substr(0, query);
    std::string baseQuery = query == std::string::npos ? "" : path.substr(query);
    if (baseQuery.size() && baseQuery[0] == '#') baseQuery.clear();
    // Must come before the test for a single slash, which would take the host for a path. The
    // scheme here still ends in its colon.
    if (reference.rfind("//", 0) == 0) return scheme + reference;
    std::string prefix = scheme + "//" + authority;
    if (reference.empty()) return prefix + basePath + baseQuery;
    // The query is split off first, so that dots inside it are left alone: "/a/../b?p=/../" gives
    // "/b?p=/../".
    if (reference[0] == '/')
        return prefix + RemoveDotSegments(reference.substr(0, reference.find_first_of("?#"))) +
               (reference.find_first_of("?#") == std::string::npos
                    ? ""
                    : reference.substr(reference.find_first_of("?#")));
    if (reference[0] == '?') return prefix + basePath + reference;
    if (reference[0] == '#') return prefix + basePath + baseQuery;
    size_t refQuery = reference.find_first_of("?#");
    std::string refPath = reference.substr(0, refQuery);
    // Keeps the base path up to and including its last slash; it begins with one, so rfind finds
    // it.
    std::string merged = basePath.substr(0, basePath.rfind('/') + 1) + refPath;
    return prefix + RemoveDotSegments(merged) +
           (refQuery == std::string::npos ? "" : reference.substr(refQuery));
}

// Accepts digits with blanks around them and nothing else: a sign, a list or an empty text gives 0
// and leaves *value untouched.
int ParseContentLength(const char *text, int64_t *value)
{
    while (*text == ' ' || *text == '\t')
        text++;
    if (!std::isdigit(static_cast<unsigned char>(*text))) return 0;
    int64_t n = 0;
    for (; std::isdigit(static_cast<unsigned char>(*text)); text++) {
        int digit = *text - '0';
        // Tests before multiplying, as signed overflow is undefined. After 922337203685477580 a 7
        // still fits (INT64_MAX), an 8 is refused.
        if (n > (INT64_MAX - digit) / 10) return 0;
        n = n * 10 + digit;
    }
    while (*text == ' ' || *text == '\t')
        text++;
    if (*text) return 0;
    *value = n;
    return 1;
}

// Reads hex digits up to an optional ";" extension, which is ignored: "1A;x=y" gives 26. The line
// must come without its line ending, as a trailing '\r' is refused.
int ParseChunkSize(const char *line, int64_t limit, int64_t *value)
{
    while (*line == ' ' || *line == '\t')
        line++;
    int64_t n = 0;
    int digits = 0;
    for (; HexValue(*line) >= 0; line++, digits++) {
        n = n * 16 + HexValue(*line);
        // Checked after each digit, so n is at most limit before the next multiplication; limit
        // must therefore stay below about INT64_MAX / 16.
        if (n > limit) return 0;
    }
    // Without this an empty line would pass as a chunk of size 0.
    if (!digits) return 0;
    while (*line == ' ' || *line == '\t')
        line++;
    if (*line && *line != ';') return 0;
    *value = n;
    return 1;
}

// Starts after the three-digit code and its separator and wants exactly six comma-separated
// numbers. Only the last two are used: 4 and 1 give port 4 * 256 + 1 = 1025. Port 0 is stored but
// reported as failure.
int ParsePassiveReply(const char *text, int *port)
{
    if (std::strlen(text) < 5) return 0;
    const char *p = text + 4;
    long numbers[6];
    int count = 0;
    while (*p) {
        if (!std::isdigit(static_cast<unsigned char>(*p))) {
            p++;
            continue;
        }
        long n = 0;
        while (std::isdigit(static_cast<unsigned char>(*p))) {
            n = n * 10 + (*p - '0');
            // Keeps each number to one byte, which bounds the port at 65535.
            if (n > 255) return 0;
            p++;
        }
        // Refuses a seventh number before it would be written past the array.
        if (count == 6) return 0;
        numbers[count++] = n;
        const char *comma = std::strchr(p, ',');
        if (!comma) break;
        p = comma + 1;
    }
    if (count != 6) return 0;
    *port = static_cast<int>(numbers[4] * 256 + numbers[5]);
    return *port > 0;
}

// Takes the last run of digits in the reply, provided " bytes" follows it: "150 Opening f1 (2048
// bytes)" gives 2048, not the 1 of the name.
int ParseReplySize(const char *text, int64_t *size)
{
    size_t length = std::strlen(text);
    if (length < 5) return 0;
    size_t end = length;
    // Both scans stop at position 4, so the reply code is never taken for a size.
    while (end > 4 && !std::isdigit(static_cast<unsigned char>(text[end - 1])))
        end--;
    if (end <= 4) return 0;
    size_t start = end;
    while (start > 4 && std::isdigit(static_cast<unsigned char>(text[start - 1])))
        start--;
    if (strncasecmp(text + end, " bytes", 6) != 0) return 0;
    // Copied out because ParseContentLength refuses text after the digits; it also does the
    // overflow check.
    std::string digits(text + start, end - start);
    return ParseContentLength(digits.c_str(), size);
}
