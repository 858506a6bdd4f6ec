// DownloadFile and UploadFile against loopback servers: python's http.server, a small
// HTTP/1.1 peer (sized, unsized and chunked bodies, statuses, redirects, broken replies, the
// raw request echoed back) and pyftpdlib. Bodies are compared by MD5.
#include "io/network/net_fixture.h"

#include "io/dos/base64.h"
#include "io/dos/md5.h"
#include "vm/api.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>

namespace
{

using libtest::Arg;
using libtest::Fields;
using libtest::List;
using libtest::nil;
using nettest::NetTest;
using nettest::PeerProcess;
using nettest::PeerScript;
using nettest::Python;

std::string Md5(const std::string &bytes)
{
    char hex[33];
    MD5Hex(bytes.data(), bytes.size(), hex);
    return hex;
}

std::string RandomBytes(size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string out(size, '\0');
    for (char &c : out)
        c = static_cast<char>(random() & 0xff);
    return out;
}

std::string Hex(const std::string &text)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

class HttpCommands : public NetTest
{
  protected:
    void SetUp() override
    {
        NetTest::SetUp();
        body = RandomBytes(300000, 7);
        Write("body.bin", body);
        ASSERT_TRUE(peer.Start({Python(), PeerScript("http_peer.py"), dir}));
        base = "http://127.0.0.1:" + std::to_string(peer.port);
    }
    std::string body;
    std::string base;
    PeerProcess peer;
};

TEST_F(HttpCommands, BodiesOfEveryKindArriveIdentical)
{
    for (const char *kind : {"file", "nolength", "chunkedfile"}) {
        Ok("DownloadFile", {base + "/" + kind + "/body.bin"});
        EXPECT_EQ(Md5(String(1)), Md5(body)) << kind;
        EXPECT_EQ(Number(2), static_cast<double>(body.size())) << kind;
        std::string target = Path(std::string("out_") + kind);
        Ok("DownloadFile", {base + "/" + kind + "/body.bin", Fields({{"file", target}})});
        EXPECT_EQ(String(1), "");
        EXPECT_EQ(Number(2), static_cast<double>(body.size()));
        EXPECT_EQ(Md5(Read(target)), Md5(body)) << kind;
    }
    Ok("DownloadFile", {base + "/hello"});
    EXPECT_EQ(String(1), "hello");
    EXPECT_EQ(Number(2), 5);
}

TEST_F(HttpCommands, PythonHttpServerAsPeer)
{
    PeerProcess server;
    // http.server prints its own line; start it through a tiny wrapper that reports the port.
    ASSERT_TRUE(
        server.Start({Python(), "-c",
                      "import http.server,functools,sys,threading,os\n"
                      "threading.Thread(target=lambda:(sys.stdin.read(),os._exit(0)),daemon=True).start()\n"
                      "h=functools.partial(http.server.SimpleHTTPRequestHandler,directory=sys.argv[1])\n"
                      "s=http.server.ThreadingHTTPServer(('127.0.0.1',0),h)\n"
                      "print('PORT',s.server_address[1],flush=True)\n"
                      "s.serve_forever()\n",
                      dir}));
    Ok("DownloadFile", {"http://127.0.0.1:" + std::to_string(server.port) + "/body.bin"});
    EXPECT_EQ(Md5(String(1)), Md5(body));
    EXPECT_EQ(Call("DownloadFile", {"http://127.0.0.1:" + std::to_string(server.port) + "/missing"}),
              ERR_HTTPERROR);
}

TEST_F(HttpCommands, WhatGoesOverTheWire)
{
    // Credentials, a port, a blank in the path.
    std::string url = "http://us er:pa:ss@127.0.0.1:" + std::to_string(peer.port) + "/capture/a b";
    Ok("DownloadFile", {url});
    std::string request = String(1);
    EXPECT_EQ(request.rfind("GET /capture/a%20b HTTP/1.1\r\n", 0), 0u) << request;
    EXPECT_NE(request.find("Host: 127.0.0.1:" + std::to_string(peer.port) + "\r\n"), std::string::npos)
        << request;
    std::string encoded;
    Base64Output output;
    output.text = &encoded;
    Base64Encode(output, "us er:pa:ss", 11, nullptr, 1);
    EXPECT_NE(request.find("Authorization: Basic " + encoded + "\r\n"), std::string::npos) << request;
    EXPECT_NE(request.find("User-Agent: Veltrixon 8.0\r\n"), std::string::npos);
    EXPECT_EQ(request.find("pa:ss@"), std::string::npos);

    // A POST with its type, custom headers and user agent.
    Ok("DownloadFile",
       {base + "/capture",
        Fields({{"post", "a=1&b=2"}, {"customheaders", "X-One: 1\r\n"}, {"useragent", "tester"}})});
    request = String(1);
    EXPECT_EQ(request.rfind("POST /capture HTTP/1.1\r\n", 0), 0u);
    EXPECT_NE(request.find("Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 7\r\n"),
              std::string::npos);
    EXPECT_NE(request.find("X-One: 1\r\n\r\na=1&b=2"), std::string::npos);
    EXPECT_NE(request.find("User-Agent: tester\r\n"), std::string::npos);

    // Through a proxy: the whole URL in the request line, without the credentials.
    Ok("DownloadFile", {"http://me:secret@far.invalid:8080/capture/x",
                        Fields({{"proxy", "http://127.0.0.1:" + std::to_string(peer.port)}})});
    request = String(1);
    EXPECT_EQ(request.rfind("GET http://far.invalid:8080/capture/x HTTP/1.1\r\n", 0), 0u) << request;
    EXPECT_NE(request.find("Host: far.invalid:8080\r\n"), std::string::npos) << request;
    EXPECT_EQ(request.find("secret"), std::string::npos);
    EXPECT_NE(request.find("Authorization: Basic "), std::string::npos);
    EXPECT_EQ(Call("DownloadFile", {base + "/capture", Fields({{"proxy", "ftp://x"}})}), ERR_WRONGUSAGE);
}

TEST_F(HttpCommands, StatusesAndRedirects)
{
    ErrorCode code = Call("DownloadFile", {base + "/status/404"});
    EXPECT_EQ(code, ERR_HTTPERROR);
    EXPECT_NE(Message(code).find("404"), std::string::npos);
    EXPECT_EQ(Call("DownloadFile", {base + "/status/404", Fields({{"fail404", 1}})}), ERR_FILENOTFOUND);
    EXPECT_EQ(Call("DownloadFile", {base + "/status/500"}), ERR_HTTPERROR);
    code = Call("DownloadFile", {base + "/s204"});
    EXPECT_EQ(code, ERR_HTTPERROR);
    EXPECT_NE(Message(code).find("204"), std::string::npos);
    // A failed status writes nothing into the target file's place as a success.
    EXPECT_EQ(Call("DownloadFile", {base + "/status/503", Fields({{"file", Path("err")}})}), ERR_HTTPERROR);
    EXPECT_EQ(Call("DownloadFile", {base + "/auth"}), ERR_REQAUTH);
    Ok("DownloadFile", {"http://a:b@127.0.0.1:" + std::to_string(peer.port) + "/auth"});

    Ok("DownloadFile", {base + "/redirect/3"});
    EXPECT_EQ(String(1), "landed");
    Ok("DownloadFile", {base + "/redirectloop"});
    EXPECT_EQ(String(1), "loop body");
    Ok("DownloadFile", {base + "/redirect/1", Fields({{"redirect", 0}})});
    EXPECT_EQ(String(1), "moving");
    // A relative location resolves against the request's URL.
    Ok("DownloadFile", {base + "/redirectto/" + Hex("../../hello")});
    EXPECT_EQ(String(1), "hello");
    // Credentials do not follow to another host (the capture sees none).
    std::string other = "http://127.0.0.2:" + std::to_string(peer.port) + "/capture";
    PeerProcess second;
    ASSERT_TRUE(second.Start({Python(), PeerScript("http_peer.py"), dir, "127.0.0.1"}));
    other = "http://localhost:" + std::to_string(second.port) + "/capture";
    Ok("DownloadFile", {"http://u:p@127.0.0.1:" + std::to_string(peer.port) + "/redirectto/" + Hex(other)});
    EXPECT_EQ(String(1).find("Authorization"), std::string::npos) << String(1);
}

TEST_F(HttpCommands, BrokenRepliesAreErrors)
{
    const std::pair<const char *, ErrorCode> cases[] = {
        {"/brokenchunk", ERR_HTTPERROR}, {"/hugechunk", ERR_HTTPERROR},    {"/shortchunk", ERR_RECVCLOSED},
        {"/biglength", ERR_HTTPERROR},   {"/shortlength", ERR_RECVCLOSED}, {"/bigheader", ERR_HTTPERROR},
        {"/badstatus", ERR_HTTPERROR},   {"/gzipte", ERR_HTTPTE},
    };
    for (const auto &[path, expected] : cases)
        EXPECT_EQ(Call("DownloadFile", {base + path}), expected) << path;
    // A body in memory stops at its cap: a length or a chunk that would pass it is refused at
    // once; a file takes what comes.
    EXPECT_EQ(Call("DownloadFile", {base + "/hugelength"}), ERR_MEM);
    EXPECT_EQ(Call("DownloadFile", {base + "/bigchunks"}), ERR_MEM);
    EXPECT_EQ(Call("DownloadFile", {base + "/hugelength", Fields({{"file", Path("huge.bin")}})}),
              ERR_RECVCLOSED);
    ErrorCode code = Call("DownloadFile", {base + "/brokenchunk"});
    EXPECT_NE(Message(code).find("3000"), std::string::npos);
    // silentfail hands the message back.
    Ok("DownloadFile", {base + "/status/500", Fields({{"silentfail", 1}})});
    EXPECT_NE(String(1).find("500"), std::string::npos);
    EXPECT_EQ(Number(2), -1);
}

TEST_F(HttpCommands, BadUrlsClosedPortsAndTimeOuts)
{
    EXPECT_EQ(Call("DownloadFile", {"gopher://127.0.0.1/"}), ERR_UNKPROTOCOL);
    EXPECT_EQ(Call("DownloadFile", {"https://127.0.0.1/"}), ERR_UNKPROTOCOL);
    EXPECT_EQ(Call("DownloadFile", {"http://user@127.0.0.1/"}), ERR_BADURL);
    EXPECT_EQ(Call("DownloadFile", {"http://127.0.0.1/x%", Fields({{"encoded", 1}})}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("DownloadFile", {base + "/capture", Fields({{"post", ""}})}), ERR_WRONGUSAGE);
    // Credentials never appear in an error message.
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(s, reinterpret_cast<sockaddr *>(&address), length);
    getsockname(s, reinterpret_cast<sockaddr *>(&address), &length);
    int closedPort = ntohs(address.sin_port);
    close(s);
    ErrorCode code =
        Call("DownloadFile", {"http://who:topsecret@127.0.0.1:" + std::to_string(closedPort) + "/"});
    EXPECT_EQ(code, ERR_SOCKET);
    EXPECT_EQ(Message(code).find("topsecret"), std::string::npos);

    PeerProcess silent;
    ASSERT_TRUE(silent.Start({Python(), PeerScript("tcp_echo.py"), "silent", "127.0.0.1"}));
    Ok("SetNetworkTimeout", {200});
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Call("DownloadFile", {"http://127.0.0.1:" + std::to_string(silent.port) + "/"}),
              ERR_RECVTIMEOUT);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(HttpCommands, ProgressCallbackAndMultipartUpload)
{
    // The callback stops the download after the first piece, into memory or a file (which
    // take their pieces by different paths): no error, fewer bytes.
    lua_settop(state, 0);
    auto stopper = Arg(std::function<void(VmState *)>([](VmState *s) {
        VmPushCClosure(
            s,
            [](VmState *l) -> int {
                lua_pushnumber(l, 1);
                return 1;
            },
            0);
    }));
    for (bool toFile : {false, true}) {
        Ok("DownloadFile",
           {base + "/file/body.bin", toFile ? Fields({{"file", Path("stopped.bin")}}) : Fields({}), stopper});
        EXPECT_GT(Number(2), 0) << toFile;
        EXPECT_LT(Number(2), static_cast<double>(body.size())) << toFile;
    }

    Write("part.txt", "file part content");
    Ok("UploadFile", {base + "/capture",
                      Fields({{"formdata", List({Fields({{"name", "field"}, {"data", "value1"}}),
                                                 Fields({{"name", "upload"}, {"file", Path("part.txt")}}),
                                                 Fields({{"name", "blob"},
                                                         {"data", "xyz"},
                                                         {"mimetype", "text/plain"},
                                                         {"filealias", "b.txt"}})})}})});
    std::string request = String(1);
    EXPECT_EQ(request.rfind("POST /capture HTTP/1.1\r\n", 0), 0u);
    size_t typeAt = request.find("Content-Type: multipart/form-data; boundary=");
    ASSERT_NE(typeAt, std::string::npos);
    std::string boundary = "--" + request.substr(typeAt + 44, request.find("\r\n", typeAt) - typeAt - 44);
    std::string bodyPart = request.substr(request.find("\r\n\r\n") + 4);
    std::string expected = boundary + "\r\nContent-Disposition: form-data; name=\"field\"\r\n\r\nvalue1\r\n" +
                           boundary +
                           "\r\nContent-Disposition: form-data; name=\"upload\"; filename=\"part.txt\"\r\n"
                           "Content-Type: application/octet-stream\r\n\r\nfile part content\r\n" +
                           boundary +
                           "\r\nContent-Disposition: form-data; name=\"blob\"; filename=\"b.txt\"\r\n"
                           "Content-Type: text/plain\r\n\r\nxyz\r\n" +
                           boundary + "--\r\n";
    EXPECT_EQ(bodyPart, expected);
    size_t lengthAt = request.find("Content-Length: ");
    EXPECT_EQ(std::stoul(request.substr(lengthAt + 16)), expected.size());

    EXPECT_EQ(
        Call("UploadFile", {base + "/capture", Fields({{"formdata", List({Fields({{"data", "x"}})})}})}),
        ERR_MISSINGFIELD);
    EXPECT_EQ(Call("UploadFile", {base + "/capture", Fields({{"formdata", List({7})}})}), ERR_TABEXPECTED2);
    EXPECT_EQ(Call("UploadFile", {base + "/capture", Fields({})}), ERR_WRONGUSAGE);
}

// Form parts that cannot be sent are refused before anything is connected: a missing field
// names itself in the message; a field that is there but empty is a wrong usage.
TEST_F(NetTest, UnusableFormPartsAreRefused)
{
    Write("empty.txt", "");
    Write("some.txt", "some");
    struct Case {
        const char *what;
        Arg part;
        ErrorCode code;
        const char *field; // the message's field for 1573
    };
    const Case cases[] = {
        {"no name", Fields({{"data", "x"}}), ERR_MISSINGFIELD, "Name"},
        {"an empty name", Fields({{"name", ""}, {"data", "x"}}), ERR_WRONGUSAGE, nullptr},
        {"neither data nor file", Fields({{"name", "n"}}), ERR_MISSINGFIELD, "Data"},
        {"empty data", Fields({{"name", "n"}, {"data", ""}}), ERR_WRONGUSAGE, nullptr},
        {"an empty mimetype", Fields({{"name", "n"}, {"data", "x"}, {"mimetype", ""}, {"filealias", "a"}}),
         ERR_WRONGUSAGE, nullptr},
        {"data and file", Fields({{"name", "n"}, {"data", "x"}, {"file", Path("some.txt")}}), ERR_WRONGUSAGE,
         nullptr},
        {"a file of size 0", Fields({{"name", "n"}, {"file", Path("empty.txt")}}), ERR_WRONGUSAGE, nullptr},
        {"a typed data part without an alias", Fields({{"name", "n"}, {"data", "x"}, {"mimetype", "a/b"}}),
         ERR_MISSINGFIELD, "FileAlias"},
        {"an alias without a type", Fields({{"name", "n"}, {"data", "x"}, {"filealias", "a"}}),
         ERR_MISSINGFIELD, "MIMEType"},
        {"a name that is a table", Fields({{"name", Fields({})}, {"data", "x"}}), ERR_STRINGEXPECTED,
         nullptr},
    };
    for (const Case &c : cases) {
        ErrorCode code =
            Call("UploadFile", {"http://127.0.0.1:9/capture", Fields({{"formdata", List({c.part})}})});
        EXPECT_EQ(code, c.code) << c.what;
        if (c.field) {
            EXPECT_NE(Message(code).find(c.field), std::string::npos) << c.what << ": " << Message(code);
        }
    }
}

class FtpCommands : public NetTest
{
  protected:
    void SetUp() override
    {
        NetTest::SetUp();
        if (std::system("/usr/bin/python3 -c 'import pyftpdlib' 2>/dev/null") != 0)
            GTEST_SKIP() << "no pyftpdlib";
        body = RandomBytes(200000, 11);
        Write("remote.bin", body);
    }
    std::string body;
};

TEST_F(FtpCommands, DownloadsAndUploadsAreIdentical)
{
    for (const char *mode : {"normal", "badpasv"}) {
        PeerProcess ftp;
        ASSERT_TRUE(ftp.Start({"/usr/bin/python3", PeerScript("ftp_peer.py"), dir, mode}));
        std::string base = "ftp://127.0.0.1:" + std::to_string(ftp.port);
        // The passive reply of "badpasv" names another host: the data still goes to the peer.
        Ok("DownloadFile", {base + "/remote.bin"});
        EXPECT_EQ(Md5(String(1)), Md5(body)) << mode;
        EXPECT_EQ(Number(2), static_cast<double>(body.size()));
        Ok("DownloadFile", {"ftp://tester:secret@127.0.0.1:" + std::to_string(ftp.port) + "/remote.bin",
                            Fields({{"file", Path("copy.bin")}})});
        EXPECT_EQ(Md5(Read(Path("copy.bin"))), Md5(body));
        Ok("UploadFile", {base + "/up_data.bin", Fields({{"data", "uploaded bytes"}})});
        EXPECT_EQ(Read(Path("up_data.bin")), "uploaded bytes");
        Ok("UploadFile", {base + "/up_file.bin", Fields({{"file", Path("remote.bin")}})});
        EXPECT_EQ(Md5(Read(Path("up_file.bin"))), Md5(body));
        Ok("DownloadFile", {base + "/up_data.bin;type=a"});
        EXPECT_EQ(String(1), "uploaded bytes");
    }
}

TEST_F(FtpCommands, RefusedLoginAndMissingFiles)
{
    PeerProcess ftp;
    ASSERT_TRUE(ftp.Start({"/usr/bin/python3", PeerScript("ftp_peer.py"), dir}));
    std::string port = std::to_string(ftp.port);
    EXPECT_EQ(Call("DownloadFile", {"ftp://tester:wrong@127.0.0.1:" + port + "/remote.bin"}), ERR_FTPAUTH);
    ErrorCode code = Call("DownloadFile", {"ftp://127.0.0.1:" + port + "/missing.bin"});
    EXPECT_EQ(code, ERR_FILENOTFOUND);
    EXPECT_NE(Message(code).find("/missing.bin"), std::string::npos);
    EXPECT_EQ(Call("DownloadFile", {"ftp://127.0.0.1:" + port + "/remote.bin;type=x"}), ERR_BADURL);
    EXPECT_EQ(Call("DownloadFile", {"ftps://127.0.0.1:" + port + "/remote.bin"}), ERR_UNKPROTOCOL);
}

} // namespace
