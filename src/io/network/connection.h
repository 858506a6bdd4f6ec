// Connection records (built-in sockets or a network adapter plug-in), the library-wide
// network settings, and the context through which the engines reach the caller: window
// polling, the script's callbacks, adapter plug-ins and the "%s"/"%d" of an error.
#pragma once

#include "io/network/sockets.h"

#include <cstdint>
#include <string>

// Milliseconds, 10000 at start; 0 means no limit (waits and connects alike).
extern int NetworkTimeout;
// The default protocol of new connections, servers, UDP objects and ToIP; IPV4 at start.
extern int NetworkProtocol;

// The entry points of the network adapter plug-in that serves a connection.
struct NetworkAdapter {
    const char *name; // module name
    void (*close)(void *handle);
    // tags: {1 local address text, 2 local port, 3 peer address text, 4 peer port, 0 end} as pairs
    int (*getInfo)(void *handle, uintptr_t *tags);
    // 0, 1422 nothing now, 1423 closed, or an error code
    int (*receive)(void *handle, void *buffer, int size, int *received, int reserved);
    // 0, 1623 nothing now, or an error code
    int (*send)(void *handle, const void *bytes, int count, int *sent, int reserved);
};

struct ConnectionRecord {
    NetworkAdapter adapter; // adapter.name null: built-in socket layer
    void *handle;           // the adapter's handle
    SocketRecord *socket;   // built-in
    ReceiveBuffer *adapterBuffer;
    int progressCallback;
    int64_t count;
    int64_t total;
    int userData;
    int action;
};

struct NetContext {
    // 0 to go on, else the error that stops (1003 for a quit request).
    int (*poll)(void *user) = nullptr;
    // The transfer callback: 0, or the error (1003 when it asks to stop).
    int (*progress)(void *user, ConnectionRecord *record) = nullptr;
    // The receive callback with the bytes of one delivery and the bytes received so far.
    int (*receive)(void *user, const char *bytes, size_t length, int64_t total) = nullptr;
    // Offers the connection to the adapter plug-ins: 1 when one serves it (record->adapter
    // and handle filled), 0 when none, or a negative error code.
    int (*offerAdapters)(void *user, const char *host, int port, const char *adapters, int ssl,
                         ConnectionRecord *record) = nullptr;
    void *user = nullptr;
    // The "%s" or "%d" of the error being returned (set by the engines).
    std::string errorText;
    int errorNumber = 0;
    int hasText = 0;
    int hasNumber = 0;
    // Set when a poll reported a quit request.
    int quit = 0;

    NetworkPoll Poll();
    int RunPoll();
    void Text(const char *text)
    {
        errorText = text ? text : "";
        hasText = 1;
    }
    void Number(int n)
    {
        errorNumber = n;
        hasNumber = 1;
    }
};

// A built-in record with a new non-blocking stream socket of the family (none for
// AF_UNSPEC); time-out -1/-1. 0, 1410 (text set) or 1000.
int CreateSocketRecord(NetContext &context, SocketRecord **out, int family);
void FreeSocketRecord(SocketRecord *record);

// Adapter plug-ins first (through the context), then the socket layer when the adapter
// string admits "inbuilt". 0 or an error code with its text set.
int OpenConnectionRecord(NetContext &context, const char *host, int port, int protocol, const char *adapters,
                         int ssl, ConnectionRecord **out);
void FreeConnectionRecord(ConnectionRecord *record);
// A record for a descriptor accepted by a server of the family: nullptr when memory runs out.
ConnectionRecord *WrapAcceptedSocket(int descriptor, int family);

// A listening socket on address and service. 0 or 1410 (text set, socketError set).
int CreateServerSocket(NetContext &context, SocketRecord **out, const char *address, const char *service,
                       int backlog, int family, int *socketError);

// Whether the adapter string admits the socket layer ("inbuilt"; absent, empty and
// "default" admit every loader).
int AdmitsInbuilt(const char *adapters);
