// The socket layer: the network library's only road to BSD sockets and name resolution.
// Socket records, time-out records, the buffered receive context, non-blocking operations
// with poll-based waits, connecting and binding over resolved addresses, and error texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <netdb.h>
#include <sys/socket.h>

// 0 done, -1 time-out, -2 closed, -3 unknown; above 0 an errno (or a resolver code where an
// operation says so).
using SocketResult = int;
enum : int { SOCKET_DONE = 0, SOCKET_TIMEOUT = -1, SOCKET_CLOSED = -2, SOCKET_UNKNOWN = -3 };

enum : int { IPAUTO = 0, IPV4 = 1, IPV6 = 2, IPUNKNOWN = 3 };

enum : int { RECEIVE_BUFFER_SIZE = 8192, DATAGRAM_BUFFER_SIZE = 8192 };

// Seconds: block is the longest single wait (negative no limit, 0 never wait), total the
// longest whole operation counted from start.
struct TimeoutRecord {
    double block;
    double total;
    double start;
};

struct SocketRecord;

struct IoOps {
    void *context;
    SocketResult (*send)(SocketRecord *record, const void *data, size_t count, size_t *sent,
                         TimeoutRecord *timeout);
    SocketResult (*receive)(SocketRecord *record, void *buffer, size_t size, size_t *received,
                            TimeoutRecord *timeout);
    const char *(*errorText)(int result);
};

struct ReceiveBuffer {
    IoOps *ops;
    TimeoutRecord *timeout;
    size_t first;
    size_t last;
    char data[RECEIVE_BUFFER_SIZE];
};

struct SocketRecord {
    int descriptor;
    IoOps io;
    ReceiveBuffer buffer;
    TimeoutRecord timeout;
    int family;
};

struct UdpSocketRecord {
    int descriptor;
    TimeoutRecord timeout;
    char datagram[DATAGRAM_BUFFER_SIZE];
    int family;
};

// Keeps the windows alive while the network waits: 0 to go on, else the error code that
// stops the wait (1003 for a quit request).
struct NetworkPoll {
    int (*poll)(void *context);
    void *context;
};

int ProtocolToFamily(int protocol);
int FamilyToProtocol(int family);

// 0 when ready, else 1411.
int EnsureSocketLayer();
int StartSocketLayer();
int EndSocketLayer();
int SocketLayerStarted();

void TimeoutInit(TimeoutRecord *record, double block, double total);
TimeoutRecord *TimeoutMarkStart(TimeoutRecord *record);
double TimeoutGetRetry(const TimeoutRecord *record);

void IoInit(IoOps *ops, decltype(IoOps::send) send, decltype(IoOps::receive) receive,
            const char *(*errorText)(int), void *context);
void BufferInit(ReceiveBuffer *buffer, IoOps *ops, TimeoutRecord *timeout);
int BufferIsEmpty(const ReceiveBuffer *buffer);
int BufferConsume(ReceiveBuffer *buffer, size_t n);

SocketResult SocketCreate(int *descriptor, int family, int type, int protocol);
void SocketClose(int *descriptor);
void SocketSetNonBlocking(int descriptor);
void SocketSetBlocking(int descriptor);
SocketResult SocketBind(int descriptor, const sockaddr *address, socklen_t length);
SocketResult SocketListen(SocketRecord *record, int backlog);
// direction 1 readable, 2 writable.
SocketResult SocketWait(int descriptor, int direction, const TimeoutRecord *timeout);
SocketResult SocketConnectPolled(const NetworkPoll &poll, int descriptor, const sockaddr *address,
                                 socklen_t length, int budgetMs, int *pollError);
SocketResult SocketAccept(SocketRecord *record, int *descriptor, sockaddr *address, socklen_t *length,
                          TimeoutRecord *timeout);
SocketResult SocketSend(SocketRecord *record, const void *data, size_t count, size_t *sent,
                        TimeoutRecord *timeout);
SocketResult SocketSendTo(UdpSocketRecord *record, const void *data, size_t count, size_t *sent,
                          const sockaddr *address, socklen_t length, TimeoutRecord *timeout);
SocketResult SocketReceive(SocketRecord *record, void *buffer, size_t size, size_t *received,
                           TimeoutRecord *timeout);
// Also an empty datagram is a datagram: *received 0 with the result 0.
SocketResult SocketReceiveFrom(UdpSocketRecord *record, void *buffer, size_t size, size_t *received,
                               sockaddr *address, socklen_t *length, TimeoutRecord *timeout);
SocketResult SocketPeek(int descriptor, const TimeoutRecord *timeout, int datagram);

// descriptor and family are in/out; the resolver flag tells a getaddrinfo code.
SocketResult TryConnect(const NetworkPoll &poll, int *descriptor, int *family, const char *host,
                        const char *service, int budgetMs, const addrinfo *hints, int *resolverError,
                        int *pollError);
SocketResult TryBind(int *descriptor, int *family, const char *host, const char *service,
                     const addrinfo *hints, int *resolverError);

const char *IoErrorText(int result);
const char *SocketErrorText(int result);
const char *HostErrorText(int result);
const char *ResolverErrorText(int code);

// Milliseconds of the budget left since start (OsGetSeconds), never below 0.
int RemainingMilliseconds(double start, int budgetMs);
// 0 for a limit of 0; else 1 once elapsed seconds exceed the limit in ms.
int TimeoutExpired(double elapsedSeconds, int limitMs);
