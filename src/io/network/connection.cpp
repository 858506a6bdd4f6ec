// Connection records and listening sockets: opening a connection through an adapter
// plug-in or the socket layer, wrapping accepted sockets, freeing both kinds.
#include "io/network/connection.h"

#include "common/memory.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

// Opens, wraps and frees connections, and creates listening sockets. A connection is first offered
// to the adapter plug-ins through the context, and falls back to a built-in socket if none serves
// it and the adapter string allows that. Both kinds share one record type, told apart by the
// adapter name, which also decides how the record is freed. Engine errors come back as numbers,
// with any text left in the context.
int NetworkTimeout = 10000;
int NetworkProtocol = IPV4;

// The lambda captures nothing, so it converts to a plain function pointer, and the context travels
// as the user argument. The context must therefore outlive the returned value.
NetworkPoll NetContext::Poll()
{
    return NetworkPoll{[](void *self) { return static_cast<NetContext *>(self)->RunPoll(); }, this};
}

// Without a callback, waiting simply goes on. A quit request is also remembered in the context, so
// callers can still recognise it after the wait has returned.
int NetContext::RunPoll()
{
    if (!poll) return 0;
    int error = poll(user);
    if (error == 1003) quit = 1;
    return error;
}

// Names are separated by bars and compared whole, ignoring case: "foo|INBUILT" admits the socket
// layer, "inbuilt2" does not. "default" counts only as the entire string, so "foo|default" does
// not admit it.
int AdmitsInbuilt(const char *adapters)
{
    if (!adapters || !*adapters || strcasecmp(adapters, "default") == 0) return 1;
    const char *token = adapters;
    for (;;) {
        const char *end = std::strchr(token, '|');
        size_t length = end ? static_cast<size_t>(end - token) : std::strlen(token);
        if (length == 7 && strncasecmp(token, "inbuilt", 7) == 0) return 1;
        if (!end) return 0;
        token = end + 1;
    }
}

namespace
{

// The buffer and I/O setup receive addresses inside the record itself, so a bound record should
// not be copied or moved.
void BindSocketRecord(SocketRecord *record)
{
    IoInit(&record->io, SocketSend, SocketReceive, SocketErrorText, record);
    BufferInit(&record->buffer, &record->io, &record->timeout);
}

} // namespace

int CreateSocketRecord(NetContext &context, SocketRecord **out, int family)
{
    *out = nullptr;
    auto *record = static_cast<SocketRecord *>(MemAlloc(sizeof(SocketRecord), 1));
    if (!record) return 1000;
    // Zero is a valid descriptor, so -1 marks a record without a socket. With AF_UNSPEC it stays
    // that way until connecting or binding fills it in.
    record->descriptor = -1;
    record->family = family;
    if (family != AF_UNSPEC) {
        if (SocketResult result = SocketCreate(&record->descriptor, family, SOCK_STREAM, 0)) {
            MemFree(record);
            context.Text(SocketErrorText(result));
            return 1410;
        }
        SocketSetNonBlocking(record->descriptor);
    }
    BindSocketRecord(record);
    TimeoutInit(&record->timeout, -1, -1);
    *out = record;
    return 0;
}

void FreeSocketRecord(SocketRecord *record)
{
    if (!record) return;
    SocketClose(&record->descriptor);
    MemFree(record);
}

// On success the caller owns the record; on failure *out stays null and everything acquired so far
// is released.
int OpenConnectionRecord(NetContext &context, const char *host, int port, int protocol, const char *adapters,
                         int ssl, ConnectionRecord **out)
{
    *out = nullptr;
    auto *record = static_cast<ConnectionRecord *>(MemAlloc(sizeof(ConnectionRecord), 1));
    if (!record) return 1000;
    if (context.offerAdapters) {
        int served = context.offerAdapters(context.user, host, port, adapters, ssl, record);
        // A negative answer is an error code with its sign flipped: -1410 is returned as 1410.
        // Zero falls through to the socket layer.
        if (served < 0) {
            MemFree(record);
            return -served;
        }
        if (served > 0) {
            record->adapterBuffer = static_cast<ReceiveBuffer *>(MemAlloc(sizeof(ReceiveBuffer), 1));
            if (!record->adapterBuffer) {
                // The adapter has already opened its handle, so it must be closed before the
                // record holding it is freed.
                if (record->adapter.close) record->adapter.close(record->handle);
                MemFree(record);
                return 1000;
            }
            BufferInit(record->adapterBuffer, nullptr, nullptr);
            *out = record;
            return 0;
        }
    }
    if (!AdmitsInbuilt(adapters)) {
        MemFree(record);
        context.Text("connection refused");
        return 1410;
    }
    char service[16];
    std::snprintf(service, sizeof service, "%d", port);
    SocketRecord *socket = nullptr;
    if (int error = CreateSocketRecord(context, &socket, ProtocolToFamily(protocol))) {
        MemFree(record);
        return error;
    }
    // Replaces the -1/-1 time-out that CreateSocketRecord set.
    TimeoutInit(&socket->timeout, 0, 0);
    addrinfo hints{};
    hints.ai_family = socket->family;
    hints.ai_socktype = SOCK_STREAM;
    int resolverError = 0, pollError = 0;
    SocketResult result = TryConnect(context.Poll(), &socket->descriptor, &socket->family, host, service,
                                     NetworkTimeout, &hints, &resolverError, &pollError);
    if (result != 0 || pollError) {
        FreeSocketRecord(socket);
        MemFree(record);
        // A quit request outranks other errors, and a poll error outranks the connect result.
        if (context.quit) return 1003;
        if (pollError) return pollError;
        // The same result number is worded by the resolver or by the socket layer, depending on
        // which step failed.
        context.Text(resolverError ? ResolverErrorText(result) : SocketErrorText(result));
        return 1410;
    }
    record->socket = socket;
    *out = record;
    return 0;
}

void FreeConnectionRecord(ConnectionRecord *record)
{
    if (!record) return;
    // A null adapter name marks a socket connection. For an adapter the receive buffer belongs to
    // the record, while the handle is released through the adapter's own close.
    if (record->adapter.name) {
        MemFree(record->adapterBuffer);
        if (record->adapter.close) record->adapter.close(record->handle);
    } else {
        FreeSocketRecord(record->socket);
    }
    MemFree(record);
}

ConnectionRecord *WrapAcceptedSocket(int descriptor, int family)
{
    auto *record = static_cast<ConnectionRecord *>(MemAlloc(sizeof(ConnectionRecord), 1));
    auto *socket = static_cast<SocketRecord *>(MemAlloc(sizeof(SocketRecord), 1));
    // On failure the descriptor is left open and untouched, so it still belongs to the caller.
    if (!record || !socket) {
        MemFree(record);
        MemFree(socket);
        return nullptr;
    }
    socket->descriptor = descriptor;
    socket->family = family;
    SocketSetNonBlocking(descriptor);
    BindSocketRecord(socket);
    TimeoutInit(&socket->timeout, 0, 0);
    record->socket = socket;
    return record;
}

int CreateServerSocket(NetContext &context, SocketRecord **out, const char *address, const char *service,
                       int backlog, int family, int *socketError)
{
    *out = nullptr;
    *socketError = 0;
    SocketRecord *record = nullptr;
    // Only a socket failure sets socketError; running out of memory returns 1000 and leaves it at
    // 0.
    if (int error = CreateSocketRecord(context, &record, family)) {
        *socketError = error == 1410;
        return error;
    }
    // The option has to be set before binding to have effect. It lets a restarted server reuse an
    // address whose old connections are still winding down.
    if (record->descriptor != -1) {
        int on = 1;
        setsockopt(record->descriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    addrinfo hints{};
    hints.ai_flags = AI_PASSIVE;
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    int resolverError = 0;
    SocketResult result =
        TryBind(&record->descriptor, &record->family, address, service, &hints, &resolverError);
    if (result == 0) {
        result = SocketListen(record, backlog);
        // Binding is done, so a failure from here on comes from listening and must be worded as a
        // socket error.
        resolverError = 0;
    }
    if (result != 0) {
        FreeSocketRecord(record);
        context.Text(resolverError ? ResolverErrorText(result) : SocketErrorText(result));
        *socketError = 1;
        return 1410;
    }
    *out = record;
    return 0;
}
