// The network library's set-up, its TCP connection and server commands, the address
// queries, name resolution and settings, and the glue that lets the engines poll windows,
// call script callbacks and reach network adapter plug-ins.
#include "io/network/network_commands.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "display/display.h"
#include "io/io.h"
#include "io/network/transfer.h"
#include "kernel/args/args.h"
#include "kernel/errors/errors.h"
#include "kernel/registry/command_registration.h"
#include "kernel/registry/object_data.h"
#include "platform/system.h"
#include "plugins/plugins.h"
#include "vm/api.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <string>
#include <unistd.h>

// Implements the script commands for TCP connections, servers, addresses and names on top of the
// socket layer, and holds the three linked lists in which the network objects live. A command that
// opens or uses a socket fills a NetContext through InitNetContext, whose hooks lead back into
// window polling, script callbacks and plug-ins by way of a GlueState. Opened and accepted
// connections both enter ConnectionList through AddClientObject, and the Poll functions then
// examine the listed objects for events. Removal by id uses the ObjectKind free hooks, which also
// keep the cursors valid, while FreeNetworkLibrary releases the lists directly.
ObjectHeader *ConnectionList = nullptr;
ObjectHeader *ServerList = nullptr;
ObjectHeader *UdpObjectList = nullptr;
ObjectHeader *ConnectionCursor = nullptr;
ObjectHeader *ServerCursor = nullptr;
ObjectHeader *UdpObjectCursor = nullptr;

namespace
{

// Walks the links rather than the objects, so an empty list needs no special case: the loop stops
// at the head pointer itself and the object is stored there. The object's next must already be
// null, or the list would run on into whatever it points to.
void Append(ObjectHeader **list, ObjectHeader *object)
{
    while (*list)
        list = &(*list)->next;
    *list = object;
}

void Unlink(ObjectHeader **list, ObjectHeader **cursor, ObjectHeader *object)
{
    // The cursor moves before the object is freed, so a dispatcher that is halfway through the
    // list never resumes on released memory. With A, B, C and the cursor on B, removing B leaves
    // the cursor on C; removing the last object leaves it null.
    if (*cursor == object) *cursor = object->next;
    for (ObjectHeader **link = list; *link; link = &(*link)->next) {
        if (*link == object) {
            *link = object->next;
            // An object that is not in the list falls out of the loop and nothing is changed.
            return;
        }
    }
}

// The free hook of a kind: takes the object out of its list (moving the dispatcher's cursor
// past it) and frees it.
template <typename T, ObjectHeader **List, ObjectHeader **Cursor, void (*Release)(VmState *, T *)>
ErrorCode UnlinkAndRelease(VmState *state, ObjectHeader *object)
{
    // Unlinking has to come first, because it reads the object's next pointer and Release frees
    // the memory that holds it.
    Unlink(List, Cursor, object);
    // The cast relies on the ObjectHeader being the first member of ClientObject, ServerObject and
    // UDPObject; a field placed before it would break this hook and the list walks.
    Release(state, reinterpret_cast<T *>(object));
    return 0;
}

// ---- Glue ---------------------------------------------------------------------------------

struct GlueState {
    VmState *state;
    int callbackIndex; // receive callback
    // Both indices are absolute stack positions, and 0 means that the script gave no such
    // argument.
    int userDataIndex;
};

int GluePoll(void *user)
{
    ErrorCode error = 0;
    // A nonzero result from PollEvents is passed on as nonzero in both cases: as its error code if
    // it set one, else as 1003. Without the fallback, a stop that carries no error would look like
    // the 0 returned below.
    if (PollEvents(static_cast<GlueState *>(user)->state, POLLEVENTS_BLOCKING, nullptr, &error))
        return error ? error : 1003;
    return 0;
}

int GlueProgress(void *user, ConnectionRecord *record)
{
    return CallTransferCallback(static_cast<GlueState *>(user)->state, record);
}

// Calls the function on top (with its table argument below it) protected; the result must
// be a number, and 1 asks to stop.
int CallProtected(VmState *state)
{
    // The depth is raised only around the protected call and lowered again before the error is
    // looked at, so a failing script function leaves the count balanced.
    ++KernelErrorAttributes.callbackDepth;
    ErrorCode error = lua_pcall(state, 1, 1, 0);
    --KernelErrorAttributes.callbackDepth;
    // On failure the error value stays on the stack, since the pop further down is not reached.
    if (error) return error;
    int type = lua_type(state, -1);
    // A boolean counts as a number here, so true gives 1 and asks to stop like a returned 1, while
    // false or 2 lets the work go on. The value is read before the pop because the stack slot is
    // gone afterwards.
    double value = type == VM_TBOOLEAN ? VmToBoolean(state, -1) : lua_tonumber(state, -1);
    lua_settop(state, -2);
    // The type is tested after the pop, so the stack is level on this path as well. A function
    // that returns nothing yields nil and ends here, and so does the string "1", although it
    // converts to a number.
    if (type != VM_TNUMBER && type != VM_TBOOLEAN) return ERR_NUMCALLBACK;
    return value == 1 ? ERR_USERABORT : 0;
}

int GlueReceive(void *user, const char *bytes, size_t length, int64_t total)
{
    auto *glue = static_cast<GlueState *>(user);
    VmState *state = glue->state;
    // The function is copied to the top before the table is built, which gives CallProtected the
    // order it needs: the function, then its one argument. The original stays in its slot for the
    // next block of data.
    lua_pushvalue(state, glue->callbackIndex);
    lua_newtable(state);
    SetTableInt(state, "action", 0);
    SetTableNumber(state, "size", static_cast<double>(length));
    SetTableNumber(state, "total", static_cast<double>(total));
    lua_pushstring(state, "data");
    // Pushed with its length, so zero bytes inside the received data reach the script intact.
    lua_pushlstring(state, bytes, length);
    lua_settable(state, -3);
    if (glue->userDataIndex) {
        lua_pushstring(state, "userdata");
        lua_pushvalue(state, glue->userDataIndex);
        lua_settable(state, -3);
    }
    return CallProtected(state);
}

using AdapterOpen = void *(*)(const char *host, int port, vxTagItem *tags);

// Offers the connection to the loaded network adapter plug-ins in list order and lets the first
// one that returns a handle take it. It then fills the record with that plug-in's functions and
// returns 1; if none takes it, the result is 0 and the record is untouched.
int GlueOfferAdapters(void *, const char *host, int port, const char *adapters, int ssl,
                      ConnectionRecord *record)
{
    // This runs before the walk so that loaders named in the adapters string can be marked as
    // requested before the filters below look at them.
    AddRequestedLoaders(adapters, PLUGINCAPS_NETWORKADAPTER);
    for (PluginListEntry *entry = FirstPluginEntry(); entry; entry = entry->next) {
        if (!(entry->capabilities & PLUGINCAPS_NETWORKADAPTER) || !entry->handle) continue;
        PluginInfo *info = GetPluginInfo(entry->handle);
        if (!info || info->disabled) continue;
        // A plug-in with this flag is considered only if either its own info or its list entry is
        // marked as required.
        if ((info->networkAdapterFlags & LOADERFLAGS_REQUIREDONLY) && !info->required && !entry->required)
            continue;
        if (!MatchLoaderName(adapters, info->moduleName, 1)) continue;
        // An on-request plug-in has to be asked for by name; passing the name match above is not
        // enough for it.
        if (info->onRequest && !IsLoaderRequested(adapters, info->moduleName)) continue;
        // A plug-in of the foreign calling kind is never called here.
        if (info->callingKind == PLUGIN_CALL_FOREIGN || !info->network.OpenConnection) continue;
        // The tag list ends with the zero tag. Tag 1 carries the ssl setting and tag 2 the current
        // network timeout, both widened to pointer size.
        vxTagItem tags[3] = {
            {1, static_cast<uintptr_t>(ssl)}, {2, static_cast<uintptr_t>(NetworkTimeout)}, {0, 0}};
        void *handle = reinterpret_cast<AdapterOpen>(info->network.OpenConnection)(host, port, tags);
        // A null handle means that this adapter declined, so the search goes on with the next
        // plug-in instead of failing.
        if (!handle) continue;
        record->handle = handle;
        // A non-null name marks the record as belonging to an adapter. QueryAddress,
        // PollConnectionData and PollConnectionClosed test it before they touch record->socket.
        // The string is the plug-in's own and is not copied here, so it has to live as long as the
        // connection.
        record->adapter.name = info->moduleName;
        record->adapter.close = reinterpret_cast<void (*)(void *)>(info->network.CloseConnection);
        record->adapter.getInfo =
            reinterpret_cast<int (*)(void *, uintptr_t *)>(info->network.GetConnectionInfo);
        record->adapter.receive =
            reinterpret_cast<int (*)(void *, void *, int, int *, int)>(info->network.ReceiveData);
        record->adapter.send =
            reinterpret_cast<int (*)(void *, const void *, int, int *, int)>(info->network.SendData);
        return 1;
    }
    return 0;
}

// ---- TCP commands -----------------------------------------------------------------------------

int OpenConnectionCommand(VmState *state)
{
    // Opens a TCP connection and stores it as a client object, either under the script's number or
    // under an automatic id. The optional table in argument 4 may give the protocol, ssl and the
    // adapter names; without it the protocol is the global NetworkProtocol and ssl is 0.
    CheckArgs(state, 3, 4, 0, 0);
    int automatic = 0;
    int number = GetOptIntArg(state, 1, &automatic);
    const char *host = luaL_checklstring(state, 2, nullptr);
    int port = VmCheckInt(state, 3);
    int protocol = NetworkProtocol, ssl = 0;
    char adapters[256] = {0};
    int hasAdapters = 0;
    if (EnsureSocketLayer()) return ERR_OPENSOCKET;
    if (lua_gettop(state) >= 4) {
        luaL_checktable(state, 4);
        GetTableIntField(state, 4, "protocol", &protocol, nullptr);
        GetTableIntField(state, 4, "ssl", &ssl, nullptr);
        GetTableStringField(state, 4, "adapter", adapters, sizeof adapters, &hasAdapters);
    }
    if (port < 1 || port > 65535) return ERR_WRONGUSAGE;
    ObjectId id{automatic ? 0 : number, nullptr};
    // A connection that already uses this number is closed before the new one is tried, so after a
    // failed open the number no longer refers to the old connection.
    if (!automatic) RemoveConnection(state, id);
    NetContext context;
    InitNetContext(state, context);
    ConnectionRecord *record = nullptr;
    if (int error = OpenConnectionRecord(context, host, port, protocol, hasAdapters ? adapters : nullptr, ssl,
                                         &record))
        return ReportNetError(context, error);
    ClientObject *client = nullptr;
    if (ErrorCode error = AddClientObject(&id, record, &client)) {
        // The record belongs to this command until AddClientObject succeeds. From then on the
        // client object owns it and FreeClient releases it.
        FreeConnectionRecord(record);
        return error;
    }
    if (!automatic) return 0;
    // The script's automatic id is the address of the object itself, the same value that
    // AddClientObject stores in the header as the handle.
    lua_pushlightuserdata(state, client);
    return 1;
}

int CloseConnectionCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    return RemoveConnection(state, GetObjectIdArg(state, 1));
}

int SendDataCommand(VmState *state)
{
    CheckArgs(state, 2, 2, 0, 0);
    ClientObject *client = nullptr;
    if (ErrorCode error = FindConnection(GetObjectIdArg(state, 1), &client)) return error;
    size_t length = 0;
    const char *data = luaL_checklstring(state, 2, &length);
    NetContext context;
    GlueState glue{state, 0, 0};
    InitNetContext(state, context);
    // This has to follow InitNetContext, which points user at the shared record without callbacks.
    context.user = &glue;
    size_t sent = 0;
    int error = 0;
    SendBytes(context, client->connection, data, length, &sent, &error);
    // A stop asked for by the user is not an error here: the script still gets the number of bytes
    // sent up to that point. Other errors are returned as their code, without a count.
    if (error && error != ERR_USERABORT) return error;
    lua_pushnumber(state, static_cast<double>(sent));
    return 1;
}

int ReceiveDataCommand(VmState *state)
{
    CheckArgs(state, 2, 5, 0, 0);
    ClientObject *client = nullptr;
    if (ErrorCode error = FindConnection(GetObjectIdArg(state, 1), &client)) return error;
    int mode = VmCheckInt(state, 2);
    // The position of the callback depends on the mode. With RECEIVELINE it is argument 3; with
    // RECEIVEALL argument 3 is the wait flag and with RECEIVEBYTES it is the byte count, so the
    // callback moves to argument 4. User data, if given, directly follows the callback.
    int wait = 1, next = 3;
    int64_t count = 0;
    if (mode == RECEIVEALL) {
        if (lua_gettop(state) >= 3) wait = VmCheckInt(state, 3);
        next = 4;
    } else if (mode == RECEIVEBYTES) {
        count = VmCheckInt(state, 3);
        if (count < 1) return ERR_WRONGUSAGE;
        next = 4;
    } else if (mode != RECEIVELINE) {
        return ERR_WRONGUSAGE;
    }
    GlueState glue{state, 0, 0};
    if (lua_gettop(state) >= next) {
        luaL_checkfunction(state, next);
        glue.callbackIndex = next;
        if (lua_gettop(state) > next) glue.userDataIndex = next + 1;
    }
    NetContext context;
    InitNetContext(state, context);
    context.user = &glue;
    // What the script gets grows only as it arrives, never past the mode's cap, and never
    // throws: memory that runs out is 1000 like the cap.
    GrowBuffer collected;
    // Only the line and receive-all modes have a cap of their own. For RECEIVEBYTES the limit
    // field is 0, and the script's count is handed to ReceiveBytes instead.
    collected.limit = mode == RECEIVELINE ? kReceiveLineCap : mode == RECEIVEALL ? kReceiveAllCap : 0;
    ReceiveTarget target;
    if (glue.callbackIndex)
        target.callback = 1;
    else
        target.grow = &collected;
    int64_t received = 0;
    int result = ReceiveBytes(context, client->connection, mode, count, wait, target, &received);
    // Only the results that IsReceiveError picks out end the command. With any other nonzero
    // result the script still gets the data that arrived before it.
    if (IsReceiveError(result)) return result;
    // Lets PollConnectionData report this connection again, since it stays silent while the flag
    // is set.
    client->dataPending = 0;
    // With a callback the data has already gone to the script piece by piece and nothing was
    // collected, so this string has length 0; the next result still gives the byte total.
    lua_pushlstring(state, collected.data ? collected.data : "", collected.size);
    lua_pushnumber(state, static_cast<double>(received));
    // The third result tells the script whether a receive-all ran to its end: it is 1 only when
    // the result was 0 and no quit was asked for. The other modes put 1 here.
    lua_pushnumber(state, mode == RECEIVEALL ? (result == 0 && !context.quit ? 1 : 0) : 1);
    return 3;
}

int CreateServerCommand(VmState *state)
{
    CheckArgs(state, 1, 5, 0, 0);
    int automatic = 0;
    int number = GetOptIntArg(state, 1, &automatic);
    // A missing or nil port becomes 0, which makes the system choose a free port when the socket
    // is bound; GetLocalPort can then tell the script which one it got.
    double portValue = lua_gettop(state) >= 2 && lua_type(state, 2) != VM_TNIL ? VmCheckNumber(state, 2) : 0;
    const char *address =
        lua_gettop(state) >= 3 && lua_type(state, 3) != VM_TNIL ? luaL_checklstring(state, 3, nullptr) : "*";
    int backlog = VmOptInt(state, 4, 32);
    int protocol = VmOptInt(state, 5, NetworkProtocol);
    if (EnsureSocketLayer()) return ERR_OPENSOCKET;
    // Written as a negated range so that a NaN is rejected too, because every comparison with NaN
    // is false. A fraction passes and is cut off below: 8080.7 is bound as "8080".
    if (!(portValue >= 0 && portValue <= 65535)) return ERR_WRONGUSAGE;
    ObjectId id{automatic ? 0 : number, nullptr};
    if (!automatic) RemoveServer(state, id);
    if (std::strcmp(address, "*") == 0) address = protocol == IPV6 ? "::" : "0.0.0.0";
    char service[16];
    std::snprintf(service, sizeof service, "%d", static_cast<int>(portValue));
    NetContext context;
    InitNetContext(state, context);
    SocketRecord *socket = nullptr;
    int socketError = 0;
    int error = 0;
    if (protocol != IPAUTO) {
        error = CreateServerSocket(context, &socket, address, service, backlog, ProtocolToFamily(protocol),
                                   &socketError);
    } else {
        // With IPAUTO the address may resolve to several entries, which are tried in turn until
        // one can be bound. Asking for stream sockets keeps the resolver from listing the same
        // address once for each socket type.
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        addrinfo *list = nullptr;
        if (int code = getaddrinfo(address, service, &hints, &list)) {
            SetErrorString(ResolverErrorText(code));
            return ERR_SOCKET;
        }
        // These are the values reported if the loop has no entry to try.
        error = ERR_SOCKET;
        context.Text("host or service not provided, or not known");
        for (addrinfo *entry = list; entry; entry = entry->ai_next) {
            char host[NI_MAXHOST];
            // CreateServerSocket takes the address as text, so each entry is turned back into its
            // numeric form, which needs no name lookup.
            if (int code = getnameinfo(entry->ai_addr, entry->ai_addrlen, host, sizeof host, nullptr, 0,
                                       NI_NUMERICHOST)) {
                freeaddrinfo(list);
                SetErrorString(ResolverErrorText(code));
                return ERR_SOCKET;
            }
            error = CreateServerSocket(context, &socket, host, service, backlog,
                                       entry->ai_family == AF_INET ? AF_INET : AF_INET6, &socketError);
            // The next address is tried only after a failure that set socketError. Success or any
            // other kind of failure ends the loop at once.
            if (error == 0 || !socketError) break;
        }
        freeaddrinfo(list);
    }
    if (error) return ReportNetError(context, error);
    auto *server = static_cast<ServerObject *>(MemAlloc(sizeof(ServerObject), 1));
    if (!server) {
        // No server object owns the socket yet, so it has to be released here.
        FreeSocketRecord(socket);
        return ERR_MEM;
    }
    server->header = ObjectHeader{OBJ_SERVER, id.id, automatic ? server : nullptr, nullptr, nullptr};
    server->socket = socket;
    // PollServerAccept starts and passes this same timeout record each time it looks for a waiting
    // client.
    TimeoutInit(&socket->timeout, 0, 0);
    Append(&ServerList, &server->header);
    if (!automatic) return 0;
    lua_pushlightuserdata(state, server);
    return 1;
}

int CloseServerCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    return RemoveServer(state, GetObjectIdArg(state, 1));
}

// ---- Address queries ----------------------------------------------------------------------------

int PushSocketAddress(VmState *state, int descriptor, int family, char what, int local)
{
    // The protocol follows from the stored family, so this query makes no system call and works
    // even where there is no peer address.
    if (what == 'f') {
        lua_pushnumber(state, FamilyToProtocol(family));
        return 1;
    }
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    auto *raw = reinterpret_cast<sockaddr *>(&address);
    if ((local ? getsockname(descriptor, raw, &length) : getpeername(descriptor, raw, &length)) != 0) {
        SetErrorString(SocketErrorText(errno));
        return ERR_SOCKET;
    }
    char host[NI_MAXHOST], port[NI_MAXSERV];
    // The numeric flags make this a plain conversion to text, without a lookup in the name service
    // or the services list. The port comes back as text as well, which is why it is parsed with
    // atoi.
    if (int code =
            getnameinfo(raw, length, host, sizeof host, port, sizeof port, NI_NUMERICHOST | NI_NUMERICSERV)) {
        SetErrorString(gai_strerror(code));
        return ERR_SOCKET;
    }
    if (what == 'i')
        lua_pushstring(state, host);
    else
        lua_pushnumber(state, std::atoi(port));
    return 1;
}

int PushAdapterAddress(VmState *state, int local, ConnectionRecord *record, char what)
{
    if (what == 'f') {
        lua_pushnumber(state, 0);
        return 1;
    }
    char text[256] = {0};
    uintptr_t number = 0;
    // A tag and value pair followed by zeros that end the list. Tags 1 and 2 ask for the local
    // address and port, 3 and 4 for the remote ones, and the value points to the variable that the
    // adapter fills.
    uintptr_t tags[4] = {0, 0, 0, 0};
    if (what == 'i') {
        tags[0] = local ? 1 : 3;
        tags[1] = reinterpret_cast<uintptr_t>(text);
    } else {
        tags[0] = local ? 2 : 4;
        tags[1] = reinterpret_cast<uintptr_t>(&number);
    }
    if (!record->adapter.getInfo) return ERR_SOCKET;
    if (int error = record->adapter.getInfo(record->handle, tags)) return error;
    // Ends the text even if the adapter filled the whole buffer.
    text[sizeof text - 1] = 0;
    if (what == 'i')
        lua_pushstring(state, text);
    else
        lua_pushnumber(state, static_cast<double>(static_cast<int>(number)));
    return 1;
}

// Serves all six address commands: what is 'i' for the IP, 'p' for the port and 'f' for the
// protocol, and local picks this end or the peer. The optional second argument gives the kind of
// object and defaults to a connection.
int QueryAddress(VmState *state, char what, int local)
{
    CheckArgs(state, 1, 2, 0, 0);
    ObjectId id = GetObjectIdArg(state, 1);
    int kind = VmOptInt(state, 2, NETWORKCONNECTION);
    if (kind == NETWORKUDP) {
        UDPObject *object = nullptr;
        if (ErrorCode error = FindUDPObject(id, &object)) return error;
        // Only a UDP object in client mode can be asked for a remote address.
        if (!local && object->mode != UDPCLIENT) return ERR_WRONGUSAGE;
        return PushSocketAddress(state, object->socket->descriptor, object->socket->family, what, local);
    }
    if (kind == NETWORKCONNECTION) {
        ClientObject *client = nullptr;
        if (ErrorCode error = FindConnection(id, &client)) return error;
        ConnectionRecord *record = client->connection;
        // An adapter's connection is asked through the plug-in's own function, because its record
        // was filled with a handle and not with a socket.
        if (record->adapter.name) return PushAdapterAddress(state, local, record, what);
        return PushSocketAddress(state, record->socket->descriptor, record->socket->family, what, local);
    }
    // A listening socket has no peer, so a remote query on a server falls through to
    // ERR_WRONGUSAGE.
    if (kind == NETWORKSERVER && local) {
        ServerObject *server = nullptr;
        if (ErrorCode error = FindServer(id, &server)) return error;
        return PushSocketAddress(state, server->socket->descriptor, server->socket->family, what, local);
    }
    return ERR_WRONGUSAGE;
}

int GetConnectionIPCommand(VmState *state)
{
    return QueryAddress(state, 'i', 0);
}
int GetConnectionPortCommand(VmState *state)
{
    return QueryAddress(state, 'p', 0);
}
int GetConnectionProtocolCommand(VmState *state)
{
    return QueryAddress(state, 'f', 0);
}
int GetLocalIPCommand(VmState *state)
{
    return QueryAddress(state, 'i', 1);
}
int GetLocalPortCommand(VmState *state)
{
    return QueryAddress(state, 'p', 1);
}
int GetLocalProtocolCommand(VmState *state)
{
    return QueryAddress(state, 'f', 1);
}

// ---- Names and settings -----------------------------------------------------------------------

// 0 with the entry, else the host-lookup code.
int ResolveHost(const char *name, hostent **entry)
{
    in_addr address{};
    // Both codes are cleared first, since a lookup sets them only when it fails and an old value
    // would otherwise be reported. h_errno takes priority over errno, and -3 stands in when
    // neither was set, so a failed lookup never returns 0. The entry lies in the C library's
    // static storage: callers must not free it and must copy what they need before the next
    // lookup.
    h_errno = 0;
    errno = 0;
    *entry = inet_aton(name, &address) ? gethostbyaddr(&address, 4, AF_INET) : gethostbyname(name);
    if (*entry) return 0;
    if (h_errno) return h_errno;
    if (errno) return errno;
    return -3;
}

int GetHostNameCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    if (EnsureSocketLayer()) return ERR_OPENSOCKET;
    char name[256];
    if (gethostname(name, sizeof name) != 0) return ERR_HOSTNAME;
    // gethostname may leave a name that was cut short without its final zero, so one is forced.
    name[sizeof name - 1] = 0;
    lua_pushstring(state, name);
    return 1;
}

int ToIPCommand(VmState *state)
{
    CheckArgs(state, 1, 2, 0, 0);
    const char *name = luaL_checklstring(state, 1, nullptr);
    int protocol = VmOptInt(state, 2, NetworkProtocol);
    if (EnsureSocketLayer()) return ERR_OPENSOCKET;
    if (protocol == IPV4) {
        hostent *entry = nullptr;
        if (int code = ResolveHost(name, &entry)) {
            SetErrorString(HostErrorText(code));
            return ERR_SOCKET;
        }
        // Guards the copy below, which reads exactly four bytes from the first address.
        if (entry->h_addrtype != AF_INET || !entry->h_addr_list[0]) {
            SetErrorString("cannot resolve hostname");
            return ERR_SOCKET;
        }
        in_addr address{};
        std::memcpy(&address, entry->h_addr_list[0], 4);
        lua_pushstring(state, inet_ntoa(address));
        return 1;
    }
    // Only IPV4 and IPV6 are accepted here. The default comes from NetworkProtocol, so a script
    // that has set IPAUTO must name a protocol in argument 2.
    if (protocol != IPV6) return ERR_WRONGUSAGE;
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    if (int code = getaddrinfo(name, nullptr, &hints, &list)) {
        SetErrorString(ResolverErrorText(code));
        return ERR_SOCKET;
    }
    for (addrinfo *entry = list; entry; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET6) continue;
        char host[NI_MAXHOST];
        int code =
            getnameinfo(entry->ai_addr, entry->ai_addrlen, host, sizeof host, nullptr, 0, NI_NUMERICHOST);
        // The address is already copied into host, so the list can go before the result is
        // checked, and both exits below are covered.
        freeaddrinfo(list);
        if (code) {
            SetErrorString(ResolverErrorText(code));
            return ERR_SOCKET;
        }
        lua_pushstring(state, host);
        return 1;
    }
    freeaddrinfo(list);
    SetErrorString("cannot resolve hostname");
    return ERR_SOCKET;
}

int ToHostNameCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    const char *name = luaL_checklstring(state, 1, nullptr);
    if (EnsureSocketLayer()) return ERR_OPENSOCKET;
    hostent *entry = nullptr;
    if (int code = ResolveHost(name, &entry)) {
        SetErrorString(HostErrorText(code));
        return ERR_SOCKET;
    }
    lua_pushstring(state, entry->h_name);
    return 1;
}

int ResolveHostNameCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    const char *name = luaL_checklstring(state, 1, nullptr);
    if (EnsureSocketLayer()) return ERR_OPENSOCKET;
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    if (int code = getaddrinfo(name, nullptr, &hints, &list)) {
        SetErrorString(ResolverErrorText(code));
        return ERR_SOCKET;
    }
    lua_newtable(state);
    int index = 0;
    // Builds one table per address, numbered from 0 in the resolver's order, with IPv4 and IPv6
    // entries mixed as they come.
    for (addrinfo *entry = list; entry; entry = entry->ai_next) {
        char host[NI_MAXHOST];
        if (int code = getnameinfo(entry->ai_addr, entry->ai_addrlen, host, sizeof host, nullptr, 0,
                                   NI_NUMERICHOST)) {
            freeaddrinfo(list);
            SetErrorString(ResolverErrorText(code));
            return ERR_SOCKET;
        }
        lua_newtable(state);
        SetTableInt(state, "protocol", FamilyToProtocol(entry->ai_family));
        SetTableString(state, "address", host);
        VmRawSetIndex(state, -2, index++);
    }
    freeaddrinfo(list);
    return 1;
}

int SetNetworkTimeoutCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    int value = VmCheckInt(state, 1);
    if (value < 0) return ERR_WRONGUSAGE;
    // Applies to what is opened later as well: GlueOfferAdapters, for one, reads this global
    // whenever it offers a connection.
    NetworkTimeout = value;
    return 0;
}

int SetNetworkProtocolCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    NetworkProtocol = VmCheckInt(state, 1);
    return 0;
}

int IsOnlineCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    // Online means that a TCP connection to the test host could be opened; it is closed again at
    // once. A failure to start the socket layer or to connect gives 0 and not an error, so the
    // script always gets a number.
    int online = 0;
    if (EnsureSocketLayer() == 0) {
        const char *port = std::getenv("VX_ONLINE_TEST_PORT");
        NetContext context;
        InitNetContext(state, context);
        ConnectionRecord *record = nullptr;
        if (OpenConnectionRecord(context, OnlineTestHost(), port && *port ? std::atoi(port) : 80, IPAUTO,
                                 nullptr, 0, &record) == 0) {
            FreeConnectionRecord(record);
            online = 1;
        }
    }
    lua_pushnumber(state, online);
    return 1;
}

int GetMACAddressCommand(VmState *state)
{
    CheckArgs(state, 0, 0, 0, 0);
    char buffer[128];
    // Puts a valid string in the buffer before OsGetMACAddress is called on it.
    std::snprintf(buffer, sizeof buffer, "Unknown");
    if (EnsureSocketLayer()) return ERR_OPENSOCKET;
    OsGetMACAddress(buffer);
    lua_pushstring(state, buffer);
    return 1;
}

// These names and numbers are what scripts see, so changing a value changes the interface. Several
// entries share a value, such as the status actions with 0, because they are used in different
// places. The null name ends the table.
const ConstantEntry kNetworkConstants[] = {
    {"RECEIVEALL", nullptr, RECEIVEALL},
    {"RECEIVEBYTES", nullptr, RECEIVEBYTES},
    {"RECEIVELINE", nullptr, RECEIVELINE},
    {"FTPASCII", nullptr, 97},
    {"FTPBINARY", nullptr, 105},
    {"DOWNLOADFILE_STATUS", nullptr, 0},
    {"UPLOADFILE_STATUS", nullptr, 0},
    {"UPLOADFILE_RESPONSE", nullptr, 1},
    {"NETWORKCONNECTION", nullptr, NETWORKCONNECTION},
    {"NETWORKSERVER", nullptr, NETWORKSERVER},
    {"NETWORKUDP", nullptr, NETWORKUDP},
    {"RECEIVEDATA_PACKET", nullptr, 0},
    {"IPAUTO", nullptr, IPAUTO},
    {"IPV4", nullptr, IPV4},
    {"IPV6", nullptr, IPV6},
    {"IPUNKNOWN", nullptr, IPUNKNOWN},
    {"UDPSERVER", nullptr, UDPSERVER},
    {"UDPCLIENT", nullptr, UDPCLIENT},
    {"UDPNONE", nullptr, UDPNONE},
    {nullptr, nullptr, 0},
};

void FreeClient(VmState *state, ClientObject *client)
{
    // Frees only what the object owns and leaves the list alone. The caller must have unlinked it,
    // as UnlinkAndRelease does, or be dropping the whole list, as FreeNetworkLibrary does.
    FreeObjectData(state, client->header.data);
    FreeConnectionRecord(client->connection);
    MemFree(client);
}

void FreeServer(VmState *state, ServerObject *server)
{
    FreeObjectData(state, server->header.data);
    FreeSocketRecord(server->socket);
    MemFree(server);
}

void FreeUdp(VmState *state, UDPObject *object)
{
    FreeObjectData(state, object->header.data);
    if (object->socket) SocketClose(&object->socket->descriptor);
    MemFree(object->socket);
    MemFree(object);
}

} // namespace

// Maps script names to functions. RegisterGlobalCommands gets no count, so the null entry has to
// stay last.
const CommandTableEntry NetworkCommands[] = {
    {"OpenConnection", OpenConnectionCommand},
    {"CloseConnection", CloseConnectionCommand},
    {"CreateServer", CreateServerCommand},
    {"CloseServer", CloseServerCommand},
    {"SendData", SendDataCommand},
    {"ReceiveData", ReceiveDataCommand},
    {"GetConnectionIP", GetConnectionIPCommand},
    {"GetConnectionPort", GetConnectionPortCommand},
    {"GetHostName", GetHostNameCommand},
    {"ToIP", ToIPCommand},
    {"ToHostName", ToHostNameCommand},
    {"DownloadFile", DownloadFileCommand},
    {"UploadFile", UploadFileCommand},
    {"SetNetworkTimeout", SetNetworkTimeoutCommand},
    {"GetLocalIP", GetLocalIPCommand},
    {"GetLocalPort", GetLocalPortCommand},
    {"CreateUDPObject", CreateUDPObjectCommand},
    {"CloseUDPObject", CloseUDPObjectCommand},
    {"SendUDPData", SendUDPDataCommand},
    {"ReceiveUDPData", ReceiveUDPDataCommand},
    {"IsOnline", IsOnlineCommand},
    {"GetMACAddress", GetMACAddressCommand},
    {"GetConnectionProtocol", GetConnectionProtocolCommand},
    {"GetLocalProtocol", GetLocalProtocolCommand},
    {"SetNetworkProtocol", SetNetworkProtocolCommand},
    {"ResolveHostName", ResolveHostNameCommand},
    {nullptr, nullptr},
};

const char *OnlineTestHost()
{
    const char *host = std::getenv("VX_ONLINE_TEST_HOST");
    // A variable that is set but empty counts as not set.
    return host && *host ? host : "www.example.com";
}

void InitNetContext(VmState *state, NetContext &context)
{
    // Main thread only: one glue record without callbacks serves every plain use.
    static GlueState plain{nullptr, 0, 0};
    // The record is shared, so each call redirects it to the current state. A command with
    // callbacks of its own must replace context.user after this function, as ReceiveDataCommand
    // does.
    plain.state = state;
    context.user = &plain;
    context.poll = GluePoll;
    context.progress = GlueProgress;
    context.receive = GlueReceive;
    context.offerAdapters = GlueOfferAdapters;
}

ErrorCode ReportNetError(const NetContext &context, ErrorCode code)
{
    // Only the parts that the context really holds are set. The code comes back unchanged, so a
    // command can report and return in one statement.
    if (context.hasText) SetErrorString(context.errorText.c_str());
    if (context.hasNumber) SetErrorNumber(context.errorNumber);
    return code;
}

int CallTransferCallback(VmState *state, ConnectionRecord *record)
{
    // The index is fixed, so a transfer command must leave its callback in slot 3, and user data
    // in slot 4, for as long as the transfer runs.
    lua_pushvalue(state, 3);
    lua_newtable(state);
    SetTableInt(state, "action", record->action);
    SetTableNumber(state, "count", static_cast<double>(record->count));
    SetTableNumber(state, "total", static_cast<double>(record->total));
    if (record->userData) {
        lua_pushstring(state, "userdata");
        lua_pushvalue(state, 4);
        lua_settable(state, -3);
    }
    return CallProtected(state);
}

// Each kind ties a list to its not-found error and free hook. The list and cursor are template
// arguments, so the hook needs no lookup to know which list an object is in.
const ObjectKind<ClientObject> Clients{
    &ConnectionList,
    {.notFound = ERR_FINDCLIENT,
     .free = UnlinkAndRelease<ClientObject, &ConnectionList, &ConnectionCursor, FreeClient>}};
const ObjectKind<ServerObject> Servers{
    &ServerList,
    {.notFound = ERR_FINDSERVER,
     .free = UnlinkAndRelease<ServerObject, &ServerList, &ServerCursor, FreeServer>}};
const ObjectKind<UDPObject> UdpObjects{
    &UdpObjectList,
    {.notFound = ERR_FINDUDPOBJECT,
     .free = UnlinkAndRelease<UDPObject, &UdpObjectList, &UdpObjectCursor, FreeUdp>}};

ErrorCode FindConnection(ObjectId id, ClientObject **out)
{
    return Clients.Find(nullptr, id, 0, out);
}

ErrorCode RemoveConnection(VmState *state, ObjectId id)
{
    return Clients.Remove(state, id, 0, 1);
}

ErrorCode AddClientObject(ObjectId *id, ConnectionRecord *record, ClientObject **out)
{
    auto *client = static_cast<ClientObject *>(MemAlloc(sizeof(ClientObject), 1));
    if (!client) return ERR_MEM;
    // An id with neither number nor handle asks for an automatic one. The object's own address
    // becomes the handle and is written back through id, which is how PollServerAccept learns it.
    int automatic = id->id == 0 && !id->handle;
    if (automatic) id->handle = client;
    client->header = ObjectHeader{OBJ_CLIENT, id->id, id->handle ? client : nullptr, nullptr, nullptr};
    client->connection = record;
    // Nothing can fail after this point. On the ERR_MEM exit above the record still belongs to the
    // caller, which has to free it.
    Append(&ConnectionList, &client->header);
    if (out) *out = client;
    return 0;
}

ErrorCode FindServer(ObjectId id, ServerObject **out)
{
    return Servers.Find(nullptr, id, 0, out);
}

ErrorCode RemoveServer(VmState *state, ObjectId id)
{
    return Servers.Remove(state, id, 0, 1);
}

ErrorCode FindUDPObject(ObjectId id, UDPObject **out)
{
    return UdpObjects.Find(nullptr, id, 0, out);
}

ErrorCode RemoveUDPObject(VmState *state, ObjectId id)
{
    return UdpObjects.Remove(state, id, 0, 1);
}

int PollServerAccept(ServerObject *server, ObjectId *id)
{
    SocketRecord *socket = server->socket;
    TimeoutMarkStart(&socket->timeout);
    sockaddr_storage address{};
    // The size of the address structure for the family: 16 bytes for IPv4, 28 for IPv6 and the
    // full 128 of sockaddr_storage otherwise.
    socklen_t length = socket->family == AF_INET ? 16 : socket->family == AF_INET6 ? 28 : 128;
    int descriptor = -1;
    if (SocketAccept(socket, &descriptor, reinterpret_cast<sockaddr *>(&address), &length,
                     &socket->timeout) != 0)
        return 0;
    ConnectionRecord *record = WrapAcceptedSocket(descriptor, socket->family);
    if (!record) {
        // Until the descriptor is wrapped it has no owner, so it is closed by hand. Once the
        // record exists, freeing the record is the right clean-up, as in the next failure path.
        close(descriptor);
        return 0;
    }
    ObjectId newId{0, nullptr};
    if (AddClientObject(&newId, record, nullptr) != 0) {
        FreeConnectionRecord(record);
        return 0;
    }
    *id = newId;
    return 1;
}

int PollConnectionData(ClientObject *client)
{
    ConnectionRecord *record = client->connection;
    // Data is reported once and then held back until ReceiveDataCommand clears dataPending, so a
    // script that is slow to read is not flooded with events.
    if (record->adapter.name || client->dataPending || client->closed) return 0;
    SocketRecord *socket = record->socket;
    // Bytes already in the buffer count as data without asking the system, because a peek at the
    // socket would not see them.
    if (BufferIsEmpty(&socket->buffer) &&
        SocketPeek(socket->descriptor, TimeoutMarkStart(&socket->timeout), 0) != 0)
        return 0;
    client->dataPending = 1;
    return 1;
}

int PollConnectionClosed(ClientObject *client)
{
    ConnectionRecord *record = client->connection;
    if (record->adapter.name || client->closed) return 0;
    SocketRecord *socket = record->socket;
    // The close is held back while unread bytes remain in the buffer, so the script can fetch them
    // first.
    if (!BufferIsEmpty(&socket->buffer)) return 0;
    if (SocketPeek(socket->descriptor, TimeoutMarkStart(&socket->timeout), 0) != SOCKET_CLOSED) return 0;
    // Makes the close a one-time event and also silences PollConnectionData for this connection.
    client->closed = 1;
    return 1;
}

int PollUdpData(UDPObject *object)
{
    if (object->dataPending) return 0;
    // A zeroed timeout record of its own is used for this peek, unlike the connection polls, which
    // use the one kept in the socket.
    TimeoutRecord none{0, 0, 0};
    if (SocketPeek(object->socket->descriptor, &none, 1) != 0) return 0;
    object->dataPending = 1;
    return 1;
}

ErrorCode InitNetworkLibrary(VmState *state)
{
    RegisterGlobalCommands(state, NetworkCommands, "network");
    RegisterConstantTable(state, kNetworkConstants);
    // The address of each head is registered, not its current value, so the registry still finds
    // the list after objects are added or removed. The first failure ends the set-up and is
    // returned.
    if (ErrorCode error = RegisterObjectList(&ServerList)) return error;
    if (ErrorCode error = RegisterObjectList(&ConnectionList)) return error;
    return RegisterObjectList(&UdpObjectList);
}

void FreeNetworkLibrary(VmState *state)
{
    for (ObjectHeader *object = ConnectionList; object;) {
        // The next pointer is saved first because the object is gone after the call. No unlinking
        // is needed, as all the heads and cursors are reset together below.
        ObjectHeader *next = object->next;
        FreeClient(state, reinterpret_cast<ClientObject *>(object));
        object = next;
    }
    for (ObjectHeader *object = ServerList; object;) {
        ObjectHeader *next = object->next;
        FreeServer(state, reinterpret_cast<ServerObject *>(object));
        object = next;
    }
    for (ObjectHeader *object = UdpObjectList; object;) {
        ObjectHeader *next = object->next;
        FreeUdp(state, reinterpret_cast<UDPObject *>(object));
        object = next;
    }
    ConnectionList = ServerList = UdpObjectList = nullptr;
    ConnectionCursor = ServerCursor = UdpObjectCursor = nullptr;
    // Comes last, because releasing the objects above still closes sockets.
    if (SocketLayerStarted()) EndSocketLayer();
}
