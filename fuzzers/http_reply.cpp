// The HTTP and FTP client reading a server's replies: the input is what a fake adapter
// plug-in answers on every connection (the first byte picks HTTP or FTP, and whether the body
// goes to memory), and also a URL and a redirect location.
#include "io/network/url.h"
#include "io/network/url_transfer.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace
{

struct Feed {
    const uint8_t *data;
    size_t size;
    size_t position;
};
Feed feed;

int Offer(void *, const char *, int, const char *, int, ConnectionRecord *record)
{
    record->handle = &feed;
    record->adapter.name = "fuzz";
    record->adapter.close = [](void *) {};
    record->adapter.receive = [](void *, void *buffer, int size, int *received, int) {
        if (feed.position >= feed.size) return 1423;
        // Small pieces, so lines and chunks straddle reads.
        size_t n = feed.size - feed.position;
        if (n > 97) n = 97;
        if (n > static_cast<size_t>(size)) n = static_cast<size_t>(size);
        std::memcpy(buffer, feed.data + feed.position, n);
        feed.position += n;
        *received = static_cast<int>(n);
        return 0;
    };
    record->adapter.send = [](void *, const void *, int count, int *sent, int) {
        *sent = count;
        return 0;
    };
    return 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    uint8_t mode = data[0];
    feed = Feed{data + 1, size - 1, 0};

    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    ParsedUrl parsed;
    ParseUrl(text, &parsed);
    ResolveReference("http://h/a/b?q", text.substr(0, 200));
    std::string encoded;
    EncodeRequestUrl(text.substr(0, 200), mode & 4, &encoded);

    NetworkTimeout = 1;
    NetContext context;
    context.offerAdapters = Offer;
    TransferRequest request;
    request.url = (mode & 1) ? "ftp://u:p@fuzz.invalid/file" : "http://fuzz.invalid/page";
    request.adapter = "fuzz";
    request.hasAdapter = 1;
    TransferResult result;
    TransferUrl(context, request, &result);
    return 0;
}
