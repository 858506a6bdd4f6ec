// URLs of the HTTP and FTP client: percent-encoding, splitting into scheme, credentials,
// host, port and path, resolving redirect locations, and the parsers of reply fields that
// come from the network (numbers checked for overflow).
#pragma once

#include <cstdint>
#include <string>

enum : int { URL_HTTP = 1, URL_FTP = 2 };

struct ParsedUrl {
    int kind = 0;        // URL_HTTP or URL_FTP
    int secure = 0;      // https:// or ftps://
    int plainFtp = 0;    // ftp://
    std::string scheme;  // lower case, without "://"
    std::string address; // the text between "//" and the first "/" (credentials included)
    std::string host;    // without credentials and port
    int port = 0;
    int portGiven = 0;
    std::string path; // from the first "/" on
    std::string user;
    std::string password;
    int hasCredentials = 0;
    char ftpType = 0; // 'i' or 'a' from ";type=", else 0
};

int NeedsPercentEncoding(unsigned char byte);
// The request URL of the script's URL: 0, or 1055 for a bad escape in encoded mode.
int EncodeRequestUrl(const std::string &url, int encoded, std::string *out);
// 0, 1416 (scheme) or 1417 (credentials, port, type letter, control characters).
int ParseUrl(const std::string &url, ParsedUrl *out);
// The location of a redirect resolved against the URL it answered (RFC 3986, section 5.2).
std::string ResolveReference(const std::string &base, const std::string &reference);
// A decimal length: 1 with the value when the text is digits (spaces around allowed) that fit
// in 63 bits, else 0.
int ParseContentLength(const char *text, int64_t *value);
// The size of a chunk line (hexadecimal digits, then optional extensions): 1 with the value,
// 0 when there are no digits or it exceeds limit.
int ParseChunkSize(const char *line, int64_t limit, int64_t *value);
// Six numbers of a passive reply from its fifth character on: 1 with the port, else 0.
int ParsePassiveReply(const char *text, int *port);
// The size in a 150 reply ("... (1234 bytes)"): 1 with it, else 0.
int ParseReplySize(const char *text, int64_t *size);
