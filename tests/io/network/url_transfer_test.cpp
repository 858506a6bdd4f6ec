// The URL transfer engine over a fake network adapter plug-in: an https URL is served by the
// adapter, and its redirect to plain http is refused instead of followed.
#include "io/network/url_transfer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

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
        if (fake.reply.empty()) return 1423;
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
    EXPECT_EQ(fake.host, "https://secure.invalid/");
    EXPECT_EQ(fake.request.rfind("GET /page HTTP/1.1\r\n", 0), 0u);
    EXPECT_NE(fake.request.find("Host: secure.invalid\r\n"), std::string::npos);

    fake = FakeServer{};
    fake.reply = "HTTP/1.1 302 Found\r\nLocation: http://secure.invalid/page\r\n\r\n";
    TransferResult downgraded;
    EXPECT_EQ(TransferUrl(context, request, &downgraded), 1418);
    EXPECT_EQ(context.errorNumber, 302);
    EXPECT_EQ(fake.opened, 1);

    // Without an adapter named, https is refused before anything is opened.
    request.hasAdapter = 0;
    fake = FakeServer{};
    EXPECT_EQ(TransferUrl(context, request, &downgraded), 1416);
    EXPECT_EQ(fake.opened, 0);
}

} // namespace
