// The URL transfer engine over a fake network adapter plug-in: an https URL is served by the
// adapter, and its redirect to plain http is refused instead of followed.
#include "io/network/url_transfer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

// Scripts a server for the transfer engine: Offer installs callbacks that feed it the prepared
// reply and record what it sends. The callbacks capture nothing and ignore their handle, so they
// share state through the global fake. Each transfer therefore needs a fresh FakeServer and its
// reply set beforehand, or counts and requests from the previous one would leak in.
struct FakeServer {
    std::string reply;
    std::string request;
    std::string host;
    int opened = 0;
};
FakeServer fake;

int Offer(void *, const char *host, int, const char *, int, ConnectionRecord *record)
{
    fake.opened++;
    fake.host = host;
    record->handle = &fake;
    record->adapter.name = "fakessl";
    record->adapter.close = [](void *) {};
    record->adapter.receive = [](void *, void *buffer, int size, int *received, int) {
        // A drained script ends in an error code, not in a successful read of nothing.
        if (fake.reply.empty()) return 1423;
        // Hands out at most the buffer's size and keeps the rest: with "secret" left and room for
        // 4, "secr" goes out and "et" waits for the next call.
        size_t n = std::min(static_cast<size_t>(size), fake.reply.size());
        std::memcpy(buffer, fake.reply.data(), n);
        fake.reply.erase(0, n);
        *received = static_cast<int>(n);
        return 0;
    };
    record->adapter.send = [](void *, const void *bytes, int count, int *sent, int) {
        fake.request.append(static_cast<const char *>(bytes), static_cast<size_t>(count));
        *sent = count;
        return 0;
    };
    return 1;
}

TEST(UrlTransfer, HttpsThroughAnAdapterNeverFallsBackToHttp)
{
    NetContext context;
    context.offerAdapters = Offer;
    TransferRequest request;
    request.url = "https://secure.invalid/page";
    request.adapter = "fakessl";
    request.hasAdapter = 1;
    TransferResult result;

    fake = FakeServer{};
    fake.reply = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsecret";
    ASSERT_EQ(TransferUrl(context, request, &result), 0);
    EXPECT_EQ(std::string(result.body.data, result.body.size), "secret");
    // The adapter is given scheme and host together, while the Host header carries the bare name.
    EXPECT_EQ(fake.host, "https://secure.invalid/");
    EXPECT_EQ(fake.request.rfind("GET /page HTTP/1.1\r\n", 0), 0u);
    EXPECT_NE(fake.request.find("Host: secure.invalid\r\n"), std::string::npos);

    fake = FakeServer{};
    fake.reply = "HTTP/1.1 302 Found\r\nLocation: http://secure.invalid/page\r\n\r\n";
    TransferResult downgraded;
    EXPECT_EQ(TransferUrl(context, request, &downgraded), 1418);
    EXPECT_EQ(context.errorNumber, 302);
    // A count of 1 shows that the redirect target was never contacted.
    EXPECT_EQ(fake.opened, 1);

    // Without an adapter named, https is refused before anything is opened.
    request.hasAdapter = 0;
    fake = FakeServer{};
    EXPECT_EQ(TransferUrl(context, request, &downgraded), 1416);
    EXPECT_EQ(fake.opened, 0);
}

TEST(UrlTransfer, BrokenFtpReplies)
{
    NetContext context;
    context.offerAdapters = Offer;
    TransferRequest request;
    request.url = "ftp://files.invalid/a.bin";
    request.adapter = "fakessl";
    request.hasAdapter = 1;
    // The columns are the scripted replies, the expected result and the expected errorNumber,
    // where 0 leaves errorNumber unchecked. The second row's 227 reply has five numbers instead of
    // six.
    const std::tuple<const char *, int, int> cases[] = {
        {"220-hello\r\nnot a reply line\r\n220 ok\r\n", 1421, 1},
        {"220 ok\r\n331 pw\r\n230 in\r\n227 (1,2,3,4,5)\r\n", 1421, 2},
        {"220 ok\r\n331 pw\r\n530 no\r\n", 1426, 0},
        {"500 go away\r\n", 1421, 0},
        {"220 ok\r\n331 pw\r\n230 in\r\n227 (1,2,3,4,0,21)\r\n200 t\r\n213 3\r\n550 none\r\n", 1425, 0},
    };
    for (const auto &[reply, code, number] : cases) {
        fake = FakeServer{};
        fake.reply = reply;
        // The context is shared by all rows, so a number left by an earlier row could otherwise
        // pass for this one's.
        context.errorNumber = 0;
        TransferResult result;
        EXPECT_EQ(TransferUrl(context, request, &result), code) << reply;
        if (number) {
            EXPECT_EQ(context.errorNumber, number) << reply;
        }
    }
    // The anonymous login goes out with its fixed password.
    EXPECT_NE(fake.request.find("user anonymous\r\npass guest@veltrixon.invalid\r\n"), std::string::npos);
}

} // namespace
