// URL splitting, encoding and redirect resolution, and the parsers of numbers that servers
// send, over tables of cases.
#include "io/network/url.h"

#include <gtest/gtest.h>

namespace
{

// Runs the URL functions over tables of cases and the number parsers over single calls. Each table
// loop streams its input into the failure message, so a broken row names itself, and output is
// compared just for rows that expect success. ParseUrl and EncodeRequestUrl return 0 for success,
// while the number parsers return 1 for success and 0 for refusal.
TEST(Url, SplitsSchemesCredentialsPortsAndTypes)
{
    struct Case {
        const char *url;
        int error;
        const char *host;
        int port;
        const char *path;
        const char *user;
        const char *password;
        char type;
    };
    // In failing rows the columns after the error are fillers that nothing compares. The last @
    // ends the credentials, so a@b:c@host gives user a@b and password c. A type suffix is cut from
    // the path and comes back in lower case; 0 means none was given.
    const Case cases[] = {
        {"http://example.org", 0, "example.org", 80, "/", "", "", 0},
        {"HTTPS://example.org/a", 0, "example.org", 443, "/a", "", "", 0},
        {"http://u:p@host:8080/a b", 0, "host", 8080, "/a b", "u", "p", 0},
        {"http://a@b:c@host/x", 0, "host", 80, "/x", "a@b", "c", 0},
        {"ftp://host/file.txt;type=a", 0, "host", 21, "/file.txt", "", "", 'a'},
        {"ftp://host/file.txt;TYPE=I", 0, "host", 21, "/file.txt", "", "", 'i'},
        {"http://[::1]:81/x", 0, "::1", 81, "/x", "", "", 0},
        {"ftp://host/file;type=x", 1417, "", 0, "", "", "", 0},
        {"gopher://host/", 1416, "", 0, "", "", "", 0},
        {"http://user@host/", 1417, "", 0, "", "", "", 0},
        {"http://user:@host/", 1417, "", 0, "", "", "", 0},
        {"http://:pw@host/", 1417, "", 0, "", "", "", 0},
        {"http://host:x/", 1417, "", 0, "", "", "", 0},
        {"http://host:99999/", 1417, "", 0, "", "", "", 0},
        {"http://host/a\r\nX-Evil: 1", 1417, "", 0, "", "", "", 0},
        {"ftp://host/a\nDELE x", 1417, "", 0, "", "", "", 0},
    };
    for (const Case &c : cases) {
        ParsedUrl url;
        EXPECT_EQ(ParseUrl(c.url, &url), c.error) << c.url;
        if (c.error) continue;
        EXPECT_EQ(url.host, c.host) << c.url;
        EXPECT_EQ(url.port, c.port) << c.url;
        EXPECT_EQ(url.path, c.path) << c.url;
        EXPECT_EQ(url.user, c.user) << c.url;
        EXPECT_EQ(url.password, c.password) << c.url;
        EXPECT_EQ(url.ftpType, c.type) << c.url;
    }
}

TEST(Url, PercentEncoding)
{
    // The second column tells whether the input is already encoded. With 0, a + becomes %2b; with
    // 1, %41 turns into a plain A while %20 stays. The cut escape %4 passes unchanged, but a lone
    // % at the end fails.
    const std::tuple<const char *, int, const char *, int> cases[] = {
        {"http://h/a b+c", 0, "http://h/a%20b%2bc", 0}, {"http://h/%41%20x", 1, "http://h/A%20x", 0},
        {"http://h/%4", 1, "http://h/%4", 0},           {"http://h/x%", 1, "", 1055},
        {"http://h/\r\n", 0, "http://h/%0d%0a", 0},
    };
    for (const auto &[in, encoded, expected, error] : cases) {
        std::string out;
        EXPECT_EQ(EncodeRequestUrl(in, encoded, &out), error) << in;
        if (!error) {
            EXPECT_EQ(out, expected) << in;
        }
    }
}

TEST(Url, RedirectLocationsResolveByRfc3986)
{
    // The reference g replaces what follows the last slash of the base path, while ?y keeps d;p
    // and swaps the query. Surplus .. steps stop at the root.
    const char *base = "http://a/b/c/d;p?q";
    const std::pair<const char *, const char *> cases[] = {
        {"g", "http://a/b/c/g"},     {"./g", "http://a/b/c/g"},    {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},        {"//g", "http://g"},          {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"}, {"..", "http://a/b/"},        {"../g", "http://a/b/g"},
        {"../../g", "http://a/g"},   {"../../../g", "http://a/g"}, {"http://other/x", "http://other/x"},
        {"/./g/../h", "http://a/h"},
    };
    for (const auto &[reference, expected] : cases)
        EXPECT_EQ(ResolveReference(base, reference), expected) << reference;
    EXPECT_EQ(ResolveReference("http://h:8080/dir/", "/x"), "http://h:8080/x");
}

TEST(Url, NumbersFromTheNetworkAreBounded)
{
    int64_t value = 0;
    EXPECT_EQ(ParseContentLength(" 1234 ", &value), 1);
    EXPECT_EQ(value, 1234);
    // Twenty nines exceed the int64_t maximum of about 9.2e18, so this must be refused, not
    // wrapped.
    EXPECT_EQ(ParseContentLength("99999999999999999999", &value), 0);
    EXPECT_EQ(ParseContentLength("-5", &value), 0);
    EXPECT_EQ(ParseContentLength("12abc", &value), 0);
    // Hex 1a is 1 * 16 + 10 = 26; the extension after the semicolon is ignored.
    EXPECT_EQ(ParseChunkSize("1a;ext=1", int64_t{1} << 40, &value), 1);
    EXPECT_EQ(value, 26);
    EXPECT_EQ(ParseChunkSize("ffffffffffffffffffff", int64_t{1} << 40, &value), 0);
    EXPECT_EQ(ParseChunkSize("zz", 100, &value), 0);
    EXPECT_EQ(ParseChunkSize("", 100, &value), 0);
    int port = 0;
    // The last two of the six numbers form the port: 4 * 256 + 1 = 1025. Five or seven numbers, or
    // one above 255, are refused.
    EXPECT_EQ(ParsePassiveReply("227 Entering Passive Mode (127,0,0,1,4,1).", &port), 1);
    EXPECT_EQ(port, 1025);
    EXPECT_EQ(ParsePassiveReply("227 Entering Passive Mode (127,0,0,1,4).", &port), 0);
    EXPECT_EQ(ParsePassiveReply("227 (127,0,0,1,4,1,7)", &port), 0);
    EXPECT_EQ(ParsePassiveReply("227 (127,0,0,1,999,1)", &port), 0);
    EXPECT_EQ(ParseReplySize("150 Opening data connection for x (1234 bytes)", &value), 1);
    EXPECT_EQ(value, 1234);
    EXPECT_EQ(ParseReplySize("150 Opening data connection", &value), 0);
}

} // namespace
