// The UDP commands: objects bound to a local port, connected to one peer, or neither, and
// datagrams sent and received without waiting.
#include "io/network/network_commands.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "kernel/args/args.h"
#include "kernel/errors/errors.h"
#include "vm/api.h"

#include <cstdio>
#include <cstring>
#include <netdb.h>

namespace
{

// Differs from SocketErrorText only for SOCKET_CLOSED, which reads "connection refused" here
// instead of "closed". Positive results are errno values; -1 becomes "timeout".
const char *UdpErrorText(int result)
{
    if (result == SOCKET_CLOSED) return "connection refused";
    if (result > 0) return std::strerror(result);
    return IoErrorText(result);
}

// Walks the links rather than the nodes, so an empty list needs no case of its own. The new
// header's next must already be null, as nothing here sets it.
void Append(UDPObject *object)
{
    ObjectHeader **link = &UdpObjectList;
    while (*link)
        link = &(*link)->next;
    *link = &object->header;
}

} // namespace

int CreateUDPObjectCommand(VmState *state)
{
    CheckArgs(state, 1, 5, 0, 0);
    int automatic = 0;
    int number = GetOptIntArg(state, 1, &automatic);
    // A missing or nil port counts as 0, which for a server lets the system choose a free port.
    double portValue = lua_gettop(state) >= 2 && lua_type(state, 2) != VM_TNIL ? VmCheckNumber(state, 2) : 0;
    const char *address =
        lua_gettop(state) >= 3 && lua_type(state, 3) != VM_TNIL ? luaL_checklstring(state, 3, nullptr) : "*";
    int mode = VmOptInt(state, 4, UDPSERVER);
    int protocol = VmOptInt(state, 5, NetworkProtocol);
    if (EnsureSocketLayer()) return ERR_OPENSOCKET;
    // Written as a negated range so that NaN, which fails both comparisons, is refused as well. A
    // fraction passes and is cut later: 80.7 becomes "80".
    if (!(portValue >= 0 && portValue <= 65535)) return ERR_WRONGUSAGE;
    ObjectId id{automatic ? 0 : number, nullptr};
    // An object under the same number goes first, so its port can be bound again. If a later step
    // fails, the number is left without an object.
    if (!automatic) RemoveUDPObject(state, id);

    auto *record = static_cast<UdpSocketRecord *>(MemAlloc(sizeof(UdpSocketRecord), 1));
    if (!record) return ERR_MEM;
    // Marks that there is no socket yet; fail can then call SocketClose at any stage.
    record->descriptor = -1;
    record->family = ProtocolToFamily(protocol);
    // The way out while the record belongs to this function alone: it closes the socket, frees the
    // record and hands the code back.
    auto fail = [&](ErrorCode code, const char *text) {
        SocketClose(&record->descriptor);
        MemFree(record);
        if (text) SetErrorString(text);
        return code;
    };
    // With IPAUTO the family is still open, so no socket is made here; TryConnect, TryBind or the
    // first send creates one to suit the address.
    if (record->family != AF_UNSPEC) {
        if (SocketResult result = SocketCreate(&record->descriptor, record->family, SOCK_DGRAM, 0))
            return fail(ERR_SOCKET, SocketErrorText(result));
        SocketSetNonBlocking(record->descriptor);
    }
    TimeoutInit(&record->timeout, -1, -1);
    char service[16];
    std::snprintf(service, sizeof service, "%d", static_cast<int>(portValue));
    addrinfo hints{};
    hints.ai_family = record->family;
    hints.ai_socktype = SOCK_DGRAM;
    int resolverError = 0;
    if (mode == UDPCLIENT) {
        if (std::strcmp(address, "*") == 0) return fail(ERR_WRONGUSAGE, nullptr);
        NetContext context;
        InitNetContext(state, context);
        int pollError = 0;
        // Connecting a UDP socket only fixes its peer and sends nothing, so success does not show
        // that anyone is listening.
        SocketResult result = TryConnect(context.Poll(), &record->descriptor, &record->family, address,
                                         service, NetworkTimeout, &hints, &resolverError, &pollError);
        if (result != 0 || pollError) {
            // The order matters: a stopped wait also comes back as SOCKET_TIMEOUT, so quit and
            // pollError are looked at before the result is turned into text.
            if (context.quit) return fail(ERR_USERABORT, nullptr);
            if (pollError) return fail(pollError, nullptr);
            return fail(ERR_SOCKET, resolverError ? ResolverErrorText(result) : SocketErrorText(result));
        }
    } else if (mode == UDPSERVER) {
        // Together with the null host that TryBind makes of "*", this flag yields the wildcard
        // address.
        hints.ai_flags = AI_PASSIVE;
        SocketResult result =
            TryBind(&record->descriptor, &record->family, address, service, &hints, &resolverError);
        if (result != 0)
            return fail(ERR_SOCKET, resolverError ? ResolverErrorText(result) : SocketErrorText(result));
    } else if (mode != UDPNONE) {
        return fail(ERR_WRONGUSAGE, nullptr);
    }
    auto *object = static_cast<UDPObject *>(MemAlloc(sizeof(UDPObject), 1));
    if (!object) return fail(ERR_MEM, nullptr);
    // An automatic object is known by its own address, with id 0; a numbered one has its number
    // and a null pointer.
    object->header = ObjectHeader{OBJ_UDPOBJECT, id.id, automatic ? object : nullptr, nullptr, nullptr};
    object->socket = record;
    object->mode = mode;
    // Setup ran without a limit; from here on both limits are 0, so SocketWait gives up at once
    // and sends and receives do not block.
    TimeoutInit(&record->timeout, 0, 0);
    Append(object);
    if (!automatic) return 0;
    lua_pushlightuserdata(state, object);
    return 1;
}

int CloseUDPObjectCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    return RemoveUDPObject(state, GetObjectIdArg(state, 1));
}

int SendUDPDataCommand(VmState *state)
{
    CheckArgs(state, 2, 4, 0, 0);
    ObjectId id = GetObjectIdArg(state, 1);
    size_t length = 0;
    const char *data = luaL_checklstring(state, 2, &length);
    // UDP itself could carry an empty datagram, but the command refuses one.
    if (length == 0) return ERR_WRONGUSAGE;
    UDPObject *object = nullptr;
    if (ErrorCode error = FindUDPObject(id, &object)) return error;
    UdpSocketRecord *record = object->socket;
    size_t sent = 0;
    SocketResult result = 0;
    if (object->mode == UDPCLIENT) {
        TimeoutMarkStart(&record->timeout);
        // SocketSend wants a SocketRecord but uses only its descriptor, so a temporary one is
        // enough; the time-out is passed separately.
        SocketRecord view{};
        view.descriptor = record->descriptor;
        result = SocketSend(&view, data, length, &sent, &record->timeout);
    } else {
        // CheckArgs lets two arguments through, yet an object without a fixed peer needs host and
        // port as well.
        const char *host = luaL_checklstring(state, 3, nullptr);
        int port = VmCheckInt(state, 4);
        if (port < 1 || port > 65535) return ERR_WRONGUSAGE;
        char service[16];
        std::snprintf(service, sizeof service, "%d", port);
        addrinfo hints{};
        hints.ai_flags = AI_NUMERICHOST;
        hints.ai_family = record->family;
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo *list = nullptr;
        if (int code = getaddrinfo(host, service, &hints, &list)) {
            SetErrorString(gai_strerror(code));
            return ERR_SOCKET;
        }
        // First send of an object made with IPAUTO and UDPNONE. The family of the socket made here
        // is stored, so later sends resolve for that family only.
        if (record->family == AF_UNSPEC && record->descriptor == -1) {
            SocketResult created = 0;
            for (addrinfo *entry = list; entry; entry = entry->ai_next) {
                created = SocketCreate(&record->descriptor, entry->ai_family, SOCK_DGRAM, 0);
                if (created == 0) {
                    SocketSetNonBlocking(record->descriptor);
                    record->family = entry->ai_family;
                    break;
                }
            }
            if (created) {
                freeaddrinfo(list);
                SetErrorString(SocketErrorText(created));
                return ERR_SOCKET;
            }
        }
        TimeoutMarkStart(&record->timeout);
        result = SocketSendTo(record, data, length, &sent, list->ai_addr, list->ai_addrlen, &record->timeout);
        freeaddrinfo(list);
    }
    // A full send buffer ends up here too: with limits of 0 it comes back as SOCKET_TIMEOUT and is
    // reported as "timeout".
    if (result != 0) {
        SetErrorString(UdpErrorText(result));
        return ERR_SOCKET;
    }
    lua_pushnumber(state, static_cast<double>(sent));
    return 1;
}

int ReceiveUDPDataCommand(VmState *state)
{
    CheckArgs(state, 1, 2, 0, 0);
    ObjectId id = GetObjectIdArg(state, 1);
    int size = VmOptInt(state, 2, DATAGRAM_BUFFER_SIZE);
    // Keeps the read within record->datagram: 100000 or -1 becomes 8192, while 0 stays 0. The part
    // of a datagram that exceeds size is lost, not kept for the next call.
    if (size > DATAGRAM_BUFFER_SIZE || size < 0) size = DATAGRAM_BUFFER_SIZE;
    UDPObject *object = nullptr;
    if (ErrorCode error = FindUDPObject(id, &object)) return error;
    UdpSocketRecord *record = object->socket;
    TimeoutMarkStart(&record->timeout);
    // Large enough for a sender of either family.
    sockaddr_storage address{};
    socklen_t addressLength = sizeof address;
    size_t received = 0;
    SocketResult result =
        SocketReceiveFrom(record, record->datagram, static_cast<size_t>(size), &received,
                          reinterpret_cast<sockaddr *>(&address), &addressLength, &record->timeout);
    // Nothing waiting is no error: the script gets two empty strings and port 0. An empty datagram
    // also has empty data, but comes with its sender's host and port.
    if (result == SOCKET_TIMEOUT) {
        object->dataPending = 0;
        lua_pushstring(state, "");
        lua_pushstring(state, "");
        lua_pushnumber(state, 0);
        return 3;
    }
    if (result != 0) {
        SetErrorString(UdpErrorText(result));
        return ERR_SOCKET;
    }
    char host[NI_MAXHOST], port[NI_MAXSERV];
    // The numeric flags avoid a reverse lookup and make the port plain digits, which atoi below
    // relies on.
    if (int code = getnameinfo(reinterpret_cast<sockaddr *>(&address), addressLength, host, sizeof host, port,
                               sizeof port, NI_NUMERICHOST | NI_NUMERICSERV)) {
        SetErrorString(gai_strerror(code));
        return ERR_SOCKET;
    }
    // Pushed with its length, since a datagram may contain zero bytes and has no terminator.
    lua_pushlstring(state, record->datagram, received);
    lua_pushstring(state, host);
    lua_pushnumber(state, std::atoi(port));
    object->dataPending = 0;
    return 3;
}
