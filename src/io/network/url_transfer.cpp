// The HTTP/1.1 and FTP client. Replies are outside data: lines are bounded, counts and sizes
// are parsed with overflow checks, memory grows only as bytes arrive, and the FTP data
// connection always goes to the control connection's own peer.
#include "io/network/url_transfer.h"

#include "io/dos/base64.h"
#include "io/network/url.h"
#include "kernel/vfs/vfs.h"
#include "platform/time_console.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <strings.h>

namespace
{

// Carries out one HTTP or FTP transfer and leaves a received body in a file or in the result's
// buffer. TransferUrl builds a Session on its stack, encodes and parses the URL, opens the file
// and picks HttpTransfer or FtpTransfer by the URL's kind. The protocol functions share that
// Session: they store their connections in it, read replies through ReadLine and move bodies
// through ReceiveSized, ReceiveHttpBody and SendBody. They return 0 or an error code and may leave
// at any point, because TransferUrl closes the file and frees the connections at its end.
enum : int {
    STATUS_LINE_SIZE = 1024,
    HEADER_LINE_SIZE = 32768,
    MAX_HEADER_LINES = 1000,
    MAX_REPLY_LINES = 1000,
    MAX_REDIRECTS = 5,
};
// The largest size accepted in one chunk line, 1099511627776 bytes. It bounds a single chunk only;
// for a body in memory the buffer's own limit, checked in ReceiveSized, is the tighter rule.
constexpr int64_t kMaxChunkSize = int64_t{1} << 40;
const char kAnonymousPassword[] = "guest@veltrixon.invalid"; // 23 characters

// The state of one TransferUrl call. The file and both connection records belong to it, so a
// function that frees one early has to set the pointer to null, or TransferUrl would free it
// again.
struct Session {
    NetContext &context;
    const TransferRequest &request;
    TransferResult *result;
    VfsFile *file = nullptr; // the download's file or the upload's source
    // Stays -1 unless an upload names a file; SendBody takes a negative value as "size not known"
    // and then checks for the end of the file instead.
    int64_t uploadSize = -1;
    ConnectionRecord *control = nullptr;
    ConnectionRecord *dataConnection = nullptr;
    // Includes the two leading dashes that a multipart delimiter line needs; the Content-Type
    // header gets it without them.
    std::string boundary;
};

// Sets the number for the message and returns the code in one step, so that callers can write it
// as a single return. The number is either an HTTP status or one of the client's own values from
// 1001 up.
int Fail1418(NetContext &context, int number)
{
    context.Number(number);
    return 1418;
}

// Reads one line into the buffer; a line longer than the buffer is the overflow code.
int ReadLine(Session &s, ConnectionRecord *record, char *buffer, size_t size, int overflowCode,
             int overflowNumber)
{
    // The progress callback is switched off while a line is read, so that protocol lines are not
    // reported as body progress. It is put back before the result is looked at, which keeps it
    // intact on a failure too.
    int saved = record->progressCallback;
    record->progressCallback = 0;
    ReceiveTarget target;
    target.fixed = buffer;
    target.capacity = size;
    int64_t got = 0;
    int result = ReceiveBytes(s.context, record, RECEIVELINE, 0, 1, target, &got);
    record->progressCallback = saved;
    // 1000 is the receive's own result for a full buffer. It becomes the caller's code and number
    // here, since HTTP and FTP report an overlong line differently; other results go through the
    // common translation.
    if (result == 1000) {
        s.context.Number(overflowNumber);
        return overflowCode;
    }
    return ReceiveResultToError(s.context, result);
}

// Takes the status from a line such as "HTTP/1.1 200 OK": the version has to be a number followed
// directly by a space, and the status is read from behind that space.
int ReadHttpStatus(Session &s, int *status)
{
    char line[STATUS_LINE_SIZE];
    if (int error = ReadLine(s, s.control, line, sizeof line, 1418, 1001)) return error;
    if (std::strncmp(line, "HTTP/", 5) != 0) return Fail1418(s.context, 1001);
    char *end = nullptr;
    // Only the end position matters, the version's value is dropped. For "1.1 200 OK" the end is
    // the space before 200; an end equal to the start means that there was no number.
    std::strtod(line + 5, &end);
    if (end == line + 5) return Fail1418(s.context, 1002);
    if (*end != ' ') return Fail1418(s.context, 1003);
    long value = std::strtol(end + 1, nullptr, 10);
    if (value < 0 || value > 999) return Fail1418(s.context, 1002);
    *status = static_cast<int>(value);
    return 0;
}

// Reads header lines up to the empty one and keeps the three fields the client acts on. The length
// is -1 when none was announced, and where a field is repeated the later line wins for length and
// location.
int ReadHttpHeaders(Session &s, int64_t *length, int *chunked, std::string *location)
{
    *length = -1;
    *chunked = 0;
    // The outputs are reset on each call, so the headers of an interim 100 reply leave nothing
    // behind for the final one.
    location->clear();
    // One heap buffer serves all lines; ReadLine is given its full size, and the text is then read
    // as a C string up to its zero byte.
    std::string line(HEADER_LINE_SIZE, '\0');
    for (int count = 0;; count++) {
        // The count runs from 0 to 1000, which allows 1000 header lines plus the empty line that
        // ends them.
        if (count > MAX_HEADER_LINES) return Fail1418(s.context, 1005);
        if (int error = ReadLine(s, s.control, line.data(), line.size(), 1418, 1004)) return error;
        const char *text = line.c_str();
        if (!*text) return 0;
        // Gives the field's value behind a prefix of the given length, without leading spaces. It
        // points into the line buffer, so it has to be used before the next line is read.
        auto value = [&](size_t prefix) {
            const char *v = text + prefix;
            while (*v == ' ')
                v++;
            return v;
        };
        // The numbers 15, 18 and 9 are the lengths of the names with their colon, and serve both
        // the comparison and the start of the value. Names are compared without regard to case.
        if (strncasecmp(text, "content-length:", 15) == 0) {
            if (!ParseContentLength(value(15), length)) return Fail1418(s.context, 1006);
        } else if (strncasecmp(text, "transfer-encoding:", 18) == 0) {
            // Only the start of the value is compared. "identity" changes nothing, while another
            // coding, such as gzip, ends the transfer with 1419 because the body could not be
            // decoded.
            const char *v = value(18);
            if (strncasecmp(v, "chunked", 7) == 0)
                *chunked = 1;
            else if (strncasecmp(v, "identity", 8) != 0)
                return 1419;
        } else if (strncasecmp(text, "location:", 9) == 0) {
            *location = value(9);
        }
    }
}

// Where the body goes: the session's file, else memory.
void BodyTarget(Session &s, ReceiveTarget *target)
{
    // An upload's file is the source being sent, so the server's answer to an upload goes to
    // memory even when a file is open.
    if (s.file && !s.request.upload)
        target->file = s.file;
    else
        target->grow = &s.result->body;
}

// How a sized receive treats a body in memory.
enum class Sized {
    Whole, // the announced length of the body: its memory is taken at once, so that the body
           // arrives in place without being moved as it grows
    Chunk, // a chunk: the body grows geometrically, never beyond the chunk
    Piece, // a piece of a body whose end is the server's close: it grows by half as unsized
};

// Receives count bytes into the body; a short body is the close or time-out error. A body in
// memory stops at its cap: a length that would pass it is refused at once with 1000.
int ReceiveSized(Session &s, ConnectionRecord *record, int64_t count, Sized kind)
{
    ReceiveTarget target;
    BodyTarget(s, &target);
    GrowBuffer *grow = target.grow;
    size_t cap = grow ? grow->limit : 0;
    if (grow && kind != Sized::Piece) {
        // The subtraction cannot wrap as long as the buffer's size stays within its limit.
        // Comparing against the room left, rather than adding count to size, also avoids an
        // overflow for a huge count.
        if (static_cast<uint64_t>(count) > cap - grow->size) return 1000;
        // The limit is lowered for this one receive: with 100 bytes held and a count of 50 it is
        // 150, so growth stops at what was announced.
        grow->limit = grow->size + static_cast<size_t>(count);
        // Memory not taken now is taken as the bytes arrive.
        if (kind == Sized::Whole) grow->Reserve(grow->limit);
    }
    int64_t got = 0;
    int result = ReceiveBytes(s.context, record, RECEIVEBYTES, count, 1, target, &got);
    // The real cap comes back before any return below; otherwise the next chunk would find no
    // room. Bytes that did arrive are counted even when the receive failed.
    if (grow) grow->limit = cap;
    s.result->count += got;
    return ReceiveResultToError(s.context, result);
}

// Receives the body in one of three ways: chunk by chunk, by its announced length, or up to the
// server's close when neither is known. Chunked coding takes precedence over a length given beside
// it.
int ReceiveHttpBody(Session &s, int64_t length, int chunked)
{
    ConnectionRecord *record = s.control;
    record->count = 0;
    record->action = s.request.upload ? 1 : 0;
    // The total for the progress callback is the announced length if it is positive. Without one
    // it is 0 for a chunked body and 16384 for an unsized one.
    record->total = chunked ? (length > 0 ? length : 0) : length > 0 ? length : 16384;
    record->progressCallback = s.request.callback;
    record->userData = s.request.userData;
    if (chunked) {
        for (;;) {
            char line[STATUS_LINE_SIZE];
            if (int error = ReadLine(s, record, line, sizeof line, 1418, 3000)) return error;
            int64_t size = 0;
            if (!ParseChunkSize(line, kMaxChunkSize, &size)) return Fail1418(s.context, 3000);
            // The zero chunk ends the body. Whatever follows it is left unread, which does no harm
            // because the connection is not used for another request.
            if (size == 0) return 0;
            if (int error = ReceiveSized(s, record, size, Sized::Chunk)) return error;
            // Each chunk's data is followed by a line end of its own, which has to read as an
            // empty line. Text there means that the chunk's size and its data disagree.
            if (int error = ReadLine(s, record, line, sizeof line, 1418, 3000)) return error;
            if (line[0]) return Fail1418(s.context, 3000);
        }
    }
    if (length > 0) return ReceiveSized(s, record, length, Sized::Whole);
    if (length == 0) return 0;
    ReceiveTarget target;
    BodyTarget(s, &target);
    int64_t got = 0;
    int result = ReceiveBytes(s.context, record, RECEIVEALL, 0, 1, target, &got);
    s.result->count += got;
    // The server's close ends an unsized body well.
    if (result == SOCKET_CLOSED && got == 0) result = 0;
    return ReceiveResultToError(s.context, result);
}

// Sends bytes, or a file in 8192-byte pieces; the whole expected size must go out.
int SendBody(Session &s, ConnectionRecord *record, const std::string &bytes, VfsFile *file, int64_t expected)
{
    // Without a file the bytes go out as they are and expected is not looked at, so a caller that
    // announced a size has to make sure it equals the length of bytes.
    if (!file) return SendAll(s.context, record, bytes.data(), bytes.size());
    char piece[8192];
    int64_t total = 0;
    for (;;) {
        size_t n = VfsRead(file, piece, sizeof piece);
        if (n > 0) {
            if (int error = SendAll(s.context, record, piece, n)) return error;
            total += static_cast<int64_t>(n);
        }
        // A short read ends the loop. A file of 20000 bytes is read as 8192, 8192 and 3616; one of
        // exactly 8192 needs a second read that gives 0.
        if (n < sizeof piece) break;
    }
    // With a known size the total has to match it, since the server was told that length. Without
    // one, the short read has to be the end of the file and not a read error.
    if (expected >= 0 ? total != expected : !VfsEof(file)) return 1420;
    return 0;
}

// Builds the delimiter and headers of one part, with the empty line before its content.
// HttpTransfer calls it once to add up the Content-Length and again to send, so it has to give the
// same text both times.
std::string PartHeader(const Session &s, const FormPart &part)
{
    std::string header = s.boundary + "\r\nContent-Disposition: form-data; name=\"" + part.name + "\"";
    if (!part.contentType.empty())
        header += "; filename=\"" + part.fileName + "\"\r\nContent-Type: " + part.contentType + "\r\n";
    else
        header += "\r\n";
    return header + "\r\n";
}

// Makes one request per round, on a new connection, until a reply is not a redirect to follow.
// requestUrl supplies the text sent to the server and parseUrl the host, port and credentials;
// they may differ in the first round and are equal after a redirect.
int HttpTransfer(Session &s, const std::string &initialRequestUrl, const std::string &initialParseUrl)
{
    const TransferRequest &request = s.request;
    std::string requestUrl = initialRequestUrl, parseUrl = initialParseUrl;
    ParsedUrl original;
    // The result can be ignored: the first round parses the same text again and returns the error.
    ParseUrl(parseUrl, &original);
    for (int redirects = 0;; redirects++) {
        ParsedUrl url;
        if (int error = ParseUrl(parseUrl, &url)) return error;
        // Credentials never follow a redirect to another host, and https never silently becomes http.
        if (redirects > 0) {
            // A different port counts as a different server, so credentials taken from the
            // original URL, or written in the location itself, are used only if both host and port
            // match the first request.
            if (strcasecmp(url.host.c_str(), original.host.c_str()) != 0 || url.port != original.port) {
                url.hasCredentials = 0;
                url.user.clear();
                url.password.clear();
            } else if (!url.hasCredentials && original.hasCredentials) {
                url.hasCredentials = 1;
                url.user = original.user;
                url.password = original.password;
            }
        }
        if (url.kind != URL_HTTP) return 1416;
        if (request.upload && request.hasPost) return 1055;
        int secure = url.secure || request.ssl;
        // Set when the script names an adapter other than "inbuilt" or "default". Encryption is
        // left to such an adapter, so a secure URL without one is refused with 1416.
        int adapterFlag = request.hasAdapter && strcasecmp(request.adapter.c_str(), "inbuilt") != 0 &&
                          strcasecmp(request.adapter.c_str(), "default") != 0;
        if (secure && !adapterFlag) return 1416;
        int port = url.portGiven ? url.port : secure ? 443 : 80;
        std::string connectHost = url.host;
        int connectPort = port;
        if (request.hasProxy) {
            ParsedUrl proxy;
            if (strncasecmp(request.proxy.c_str(), "http://", 7) != 0 || ParseUrl(request.proxy, &proxy) != 0)
                return 1055;
            connectHost = proxy.host;
            connectPort = proxy.port;
        } else if (secure) {
            connectHost = "https://" + url.host + "/";
        }
        if (int error =
                OpenConnectionRecord(s.context, connectHost.c_str(), connectPort, request.protocol,
                                     request.hasAdapter ? request.adapter.c_str() : nullptr, 0, &s.control))
            return error;

        // The request target and Host without credentials; a non-default port stays in Host.
        std::string hostValue = url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host;
        // For example, port 8080 gives "host:8080", while 80 for a plain or 443 for a secure
        // request is left out.
        if (port != (secure ? 443 : 80)) hostValue += ":" + std::to_string(port);
        // The path comes from requestUrl, not from the parsed URL, because it has to be sent in
        // its encoded form. A URL without a slash behind the host asks for "/".
        std::string encodedPath = requestUrl.substr(requestUrl.find("://") + 3);
        size_t slash = encodedPath.find('/');
        encodedPath = slash == std::string::npos ? "/" : encodedPath.substr(slash);
        // A proxy needs the whole URL in the request line to know where to go; a server reached
        // directly gets the path alone.
        std::string target = request.hasProxy ? url.scheme + "://" + hostValue + encodedPath : encodedPath;
        std::string method = request.upload || request.hasPost ? "POST" : "GET";
        std::string head = method + " " + target +
                           " HTTP/1.1\r\nTE: trailers\r\nConnection: close, TE\r\nHost: " + hostValue +
                           "\r\nUser-Agent: " + (request.upload ? "Veltrixon 8.0" : request.userAgent) +
                           "\r\n";
        if (url.hasCredentials) {
            std::string plain = url.user + ":" + url.password, encoded;
            Base64Output output;
            output.text = &encoded;
            Base64Encode(output, plain.data(), plain.size(), nullptr, 1);
            head += "Authorization: Basic " + encoded + "\r\n";
        }
        // Adds up the exact bytes sent after the head: per part its header, its content and a line
        // end of 2, then the closing boundary with "--" and a line end, 4 more. A part with a
        // 120-byte header and 10 bytes of content adds 132.
        int64_t multipartLength = 0;
        if (request.upload) {
            for (const FormPart &part : request.parts)
                multipartLength += static_cast<int64_t>(PartHeader(s, part).size()) + part.size + 2;
            multipartLength += static_cast<int64_t>(s.boundary.size()) + 4;
            head += "Content-Type: multipart/form-data; boundary=" + s.boundary.substr(2) +
                    "\r\nContent-Length: " + std::to_string(multipartLength) + "\r\n";
        } else if (request.hasPost) {
            head += "Content-Type: " + request.postType +
                    "\r\nContent-Length: " + std::to_string(request.post.size()) + "\r\n";
        }
        // The line end added here makes the empty line that closes the head, so customHeaders has
        // to be empty or end with a line end of its own.
        head += request.customHeaders + "\r\n";
        if (int error = SendAll(s.context, s.control, head.data(), head.size())) return error;
        if (request.hasPost && !request.upload) {
            std::string body = request.post + "\r\n";
            if (int error = SendAll(s.context, s.control, body.data(), body.size())) return error;
        }
        if (request.upload) {
            ConnectionRecord *record = s.control;
            // Progress is set up only now, after the head has gone out, so that count and total
            // both cover the multipart body alone.
            record->progressCallback = request.callback;
            record->action = 0;
            record->userData = request.userData;
            record->total = multipartLength;
            record->count = 0;
            for (const FormPart &part : request.parts) {
                std::string header = PartHeader(s, part);
                if (int error = SendAll(s.context, record, header.data(), header.size())) return error;
                VfsFile *partFile = nullptr;
                if (!part.path.empty()) {
                    partFile = VfsOpenFile(part.path.c_str(), VFS_READ | VFS_ADAPTERS, nullptr);
                    if (!partFile) {
                        s.context.Text(part.path.c_str());
                        return 1045;
                    }
                }
                int error = SendBody(s, record, part.bytes, partFile, part.size);
                // The part's file is closed before the error is examined, because the Session does
                // not know it and TransferUrl could not close it.
                if (partFile) VfsCloseFile(partFile);
                if (error) return error;
                if (int e = SendAll(s.context, record, "\r\n", 2)) return e;
            }
            std::string closing = s.boundary + "--\r\n";
            if (int error = SendAll(s.context, record, closing.data(), closing.size())) return error;
            // The callback is taken off so that reading the reply does not count as upload
            // progress.
            record->progressCallback = 0;
        }

        int status = 0;
        int64_t length = -1;
        int chunked = 0;
        std::string location;
        // A 100 reply only says to go on, and the real reply follows on the same connection. Other
        // statuses below 200 end the loop and are refused further down.
        do {
            if (int error = ReadHttpStatus(s, &status)) return error;
            if (int error = ReadHttpHeaders(s, &length, &chunked, &location)) return error;
        } while (status == 100);
        // A 401 after credentials were sent is not this case; it fails below as 1418 with the
        // status.
        if (status == 401 && !url.hasCredentials) return 1572;
        bool follows = request.upload || request.redirect;
        // At most five redirects are followed. A sixth 301 or 302, or one that is not to be
        // followed, falls through, and its own body becomes the result.
        if ((status == 301 || status == 302) && !location.empty() && follows && redirects < MAX_REDIRECTS) {
            FreeConnectionRecord(s.control);
            s.control = nullptr;
            std::string next = ResolveReference(requestUrl, location);
            // Encryption is never dropped silently on the way.
            ParsedUrl nextUrl;
            // A location that cannot be parsed passes here and gives its error at the start of the
            // next round.
            if (ParseUrl(next, &nextUrl) == 0 && (url.secure || request.ssl) && !nextUrl.secure)
                return Fail1418(s.context, status);
            requestUrl = parseUrl = next;
            continue;
        }
        if (status == 404 && request.fail404) {
            s.context.Text(url.path.c_str());
            return 1425;
        }
        if (status == 204 || status == 304 || (status >= 100 && status <= 199) || status >= 400)
            return Fail1418(s.context, status);
        return ReceiveHttpBody(s, length, chunked);
    }
}

// Reads one reply, whose first line may announce more with a '-' behind the code. "220-a",
// "220-b", "220 c" gives code 220 and the text "220 c": the caller gets only the last line.
int ReadFtpReply(Session &s, int *code, std::string *text)
{
    char line[STATUS_LINE_SIZE];
    if (int error = ReadLine(s, s.control, line, sizeof line, 1421, 3)) return error;
    *code = std::atoi(line);
    for (int count = 0; std::strlen(line) > 3 && line[3] == '-'; count++) {
        if (count > MAX_REPLY_LINES) {
            s.context.Number(1);
            return 1421;
        }
        if (int error = ReadLine(s, s.control, line, sizeof line, 1421, 3)) return error;
        if (std::atoi(line) != *code) {
            s.context.Number(1);
            return 1421;
        }
    }
    if (text) *text = line;
    return 0;
}

// Sends one command and waits for its reply, which keeps commands and replies in step. The command
// has to include its line end.
int FtpCommand(Session &s, const std::string &command, int *code, std::string *text)
{
    if (int error = SendAll(s.context, s.control, command.data(), command.size())) return error;
    return ReadFtpReply(s, code, text);
}

int FtpError(Session &s, int number)
{
    s.context.Number(number);
    return 1421;
}

// The numeric address of the control connection's peer: passive data goes only there.
int ControlPeer(Session &s, const std::string &fallback, std::string *host)
{
    // With an adapter there is no descriptor to ask for the peer, so the URL's host is used again.
    ConnectionRecord *record = s.control;
    if (record->adapter.name) {
        *host = fallback;
        return 0;
    }
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    char text[NI_MAXHOST];
    if (getpeername(record->socket->descriptor, reinterpret_cast<sockaddr *>(&address), &length) != 0 ||
        getnameinfo(reinterpret_cast<sockaddr *>(&address), length, text, sizeof text, nullptr, 0,
                    NI_NUMERICHOST) != 0)
        return FtpError(s, 2);
    *host = text;
    return 0;
}

int FtpTransfer(Session &s, const std::string &parseUrl)
{
    const TransferRequest &request = s.request;
    ParsedUrl url;
    if (int error = ParseUrl(parseUrl, &url)) return error;
    if (url.kind != URL_FTP) return 1416;
    int adapterFlag = request.hasAdapter && strcasecmp(request.adapter.c_str(), "inbuilt") != 0 &&
                      strcasecmp(request.adapter.c_str(), "default") != 0;
    int secure = url.secure || request.ssl;
    if (secure && !adapterFlag) return 1416;
    // The letter in the URL wins over the request's transfer mode; of the modes only 97 selects
    // 'a', and any other value means 'i'.
    char type = url.ftpType ? url.ftpType : request.transferMode == 97 ? 'a' : 'i';
    std::string user = url.hasCredentials ? url.user : "anonymous";
    std::string password = url.hasCredentials ? url.password : kAnonymousPassword;
    int connectionSsl = url.plainFtp && request.ssl;
    std::string connectHost = url.host;
    if (secure) connectHost = std::string(url.plainFtp ? "ftp://" : "ftps://") + url.host + "/";
    const char *adapters = request.hasAdapter ? request.adapter.c_str() : nullptr;
    if (int error = OpenConnectionRecord(s.context, connectHost.c_str(), url.port, request.protocol, adapters,
                                         connectionSsl, &s.control))
        return error;
    int code = 0;
    std::string text;
    if (int error = ReadFtpReply(s, &code, nullptr)) return error;
    // A preliminary greeting means that the server is not ready yet; the reply that counts comes
    // after it.
    if (code >= 100 && code <= 199)
        if (int error = ReadFtpReply(s, &code, nullptr)) return error;
    if (code < 200 || code > 299) return FtpError(s, 0);
    if (int error = FtpCommand(s, "user " + user + "\r\n", &code, nullptr)) return error;
    // A server that accepts the user name alone answers in the 200s, and no password is sent.
    if (code == 331) {
        if (int error = FtpCommand(s, "pass " + password + "\r\n", &code, nullptr)) return error;
        if (code == 530) return 1426;
    }
    if (code < 200 || code > 299) return FtpError(s, 0);
    if (int error = FtpCommand(s, "pasv\r\n", &code, &text)) return error;
    if (code < 200 || code > 299) return FtpError(s, 0);
    int dataPort = 0;
    if (!ParsePassiveReply(text.c_str(), &dataPort)) return FtpError(s, 2);
    std::string dataHost;
    if (int error = ControlPeer(s, url.host, &dataHost)) return error;
    // The data connection is opened before the transfer command, since in passive mode the server
    // waits for the client to connect.
    if (int error = OpenConnectionRecord(s.context, dataHost.c_str(), dataPort, request.protocol, adapters,
                                         connectionSsl, &s.dataConnection))
        return error;
    // The type is set before the size is asked for, because a server may give a different size for
    // text mode.
    if (int error = FtpCommand(s, std::string("type ") + type + "\r\n", &code, nullptr)) return error;
    if (code != 200) return FtpError(s, 0);
    int64_t size = -1;
    if (!request.upload) {
        if (int error = FtpCommand(s, "size " + url.path + "\r\n", &code, &text)) return error;
        // The number starts behind "213 ", four characters in. The size serves progress only, so a
        // server that does not know the command is no failure.
        if (code == 213 && text.size() > 4) ParseContentLength(text.c_str() + 4, &size);
    }
    if (int error =
            FtpCommand(s, std::string(request.upload ? "stor " : "retr ") + url.path + "\r\n", &code, &text))
        return error;
    if (code == 550) {
        s.context.Text(url.path.c_str());
        return request.upload ? 1427 : 1425;
    }
    if (code < 100 || code > 299) return FtpError(s, 0);
    if (!request.upload && code == 150 && size < 0) ParseReplySize(text.c_str(), &size);
    ConnectionRecord *data = s.dataConnection;
    data->progressCallback = request.callback;
    data->userData = request.userData;
    data->action = 0;
    data->count = 0;
    if (request.upload) {
        data->total = request.hasData ? static_cast<int64_t>(request.data.size()) : s.uploadSize;
        if (int error = SendBody(s, data, request.data, s.file, request.hasData ? -1 : s.uploadSize))
            return error;
    } else {
        data->total = size > 0 ? size : 0;
        for (;;) {
            // Pieces are received until 1423, the server's close, which is how FTP marks the end.
            // A file of 10000 bytes arrives as 4096, 4096 and 1808, and the last one is counted
            // although its receive ends in that error.
            int error = ReceiveSized(s, data, 4096, Sized::Piece);
            if (error == 1423) break;
            if (error) return error;
        }
    }
    // Closing comes before the final reply is read: for an upload the close tells the server that
    // the file is complete, and waiting first would leave both sides waiting.
    FreeConnectionRecord(s.dataConnection);
    s.dataConnection = nullptr;
    // A reply in the 200s to the transfer command was already the final one, so there is no other
    // to wait for.
    if (code >= 100 && code <= 199) {
        if (int error = ReadFtpReply(s, &code, nullptr)) return error;
        if (code < 200 || code > 299) return FtpError(s, 0);
    }
    // The transfer is already confirmed, so a failure to say goodbye does not matter.
    SendAll(s.context, s.control, "quit\r\n", 6);
    return 0;
}

} // namespace

// Checks and opens in a fixed order, runs the protocol and then cleans up. Early returns are
// possible only while neither a file nor a connection is open; from there on errors are kept in a
// variable and run through to the end.
int TransferUrl(NetContext &context, const TransferRequest &request, TransferResult *result)
{
    if (int error = EnsureSocketLayer()) return error;
    Session s{context, request, result, nullptr, -1, nullptr, nullptr, ""};
    result->body.limit = kReceiveBodyCap;
    OsTime now{};
    OsGetTime(&now);
    char boundary[64];
    std::snprintf(boundary, sizeof boundary, "-----------Veltrixon%.8x%.8x", now.seconds, now.microseconds);
    s.boundary = boundary;
    if (request.hasProxy)
        for (char c : request.proxy)
            if (c == '\r' || c == '\n') return 1055;

    std::string requestUrl;
    if (int error = EncodeRequestUrl(request.url, request.encoded, &requestUrl)) return error;
    // In encoded mode the script's text is already escaped and both URLs are the same. Otherwise
    // the host and credentials are parsed from the text as the script wrote it.
    std::string parseUrl = request.encoded ? requestUrl : request.url;

    int error = 0;
    if (!request.file.empty()) {
        if (request.upload) {
            s.file = VfsOpenFile(request.file.c_str(), VFS_READ | VFS_ADAPTERS, nullptr);
            if (!s.file) {
                context.Text(request.file.c_str());
                return 1045;
            }
            s.uploadSize = VfsFileSize(s.file);
        }
    }
    ParsedUrl first;
    // The URL is checked before the download's file is opened, so a malformed one never starts a
    // replacement.
    error = ParseUrl(parseUrl, &first);
    if (!error && !request.upload && !request.file.empty()) {
        // Written beside the file it replaces, which stays until the whole body is in.
        s.file = VfsOpenFile(request.file.c_str(), VFS_WRITE | VFS_ADAPTERS | VFS_REPLACE, nullptr);
        if (!s.file) {
            context.Text(request.file.c_str());
            error = 1052;
        }
        result->toFile = 1;
    }
    if (!error)
        error = first.kind == URL_FTP ? FtpTransfer(s, parseUrl) : HttpTransfer(s, requestUrl, parseUrl);
    // A download's file takes the old one's place only when the whole body arrived.
    bool complete = !error && result->toFile;
    // The callback's own stop ends the transfer as a success.
    if (error == 1003 && !context.quit) error = 0;
    // "complete" was settled before a callback's stop turned 1003 into 0, so a stopped download
    // reports success yet is not committed. A failing commit or close gives 1530 only if there is
    // no earlier error to report.
    if (s.file && !(complete ? VfsCommitFile(s.file) : VfsCloseFile(s.file)) && !error) error = 1530;
    FreeConnectionRecord(s.dataConnection);
    FreeConnectionRecord(s.control);
    return error;
}
