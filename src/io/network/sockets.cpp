// The socket layer over POSIX sockets. Waits use poll(), so descriptors of any number work,
// and no call blocks beyond what the record's time-out allows.
#include "io/network/sockets.h"

#include "platform/time_console.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

namespace
{

// Set by EnsureSocketLayer after the first successful start; EndSocketLayer leaves it as it is.
int StartedFlag = 0;

// One poll() on the descriptor for the direction, at most timeoutMs (-1 no limit).
SocketResult PollOnce(int descriptor, short events, int timeoutMs, short *revents)
{
    pollfd entry{descriptor, events, 0};
    for (;;) {
        int n = poll(&entry, 1, timeoutMs);
        if (n < 0) {
            // A signal only interrupts the wait, so poll() is called again, with the full
            // timeoutMs.
            if (errno == EINTR) continue;
            return errno;
        }
        *revents = n == 0 ? 0 : entry.revents;
        // Done means that some event came, which may be an error or hang-up, as poll() reports
        // those unasked. Callers learn the real outcome by repeating their operation or reading
        // SO_ERROR.
        return n == 0 ? SOCKET_TIMEOUT : SOCKET_DONE;
    }
}

} // namespace

// Values other than IPV4 and IPV6 become AF_UNSPEC, so IPUNKNOWN does not survive a trip through
// both conversions.
int ProtocolToFamily(int protocol)
{
    return protocol == IPV4 ? AF_INET : protocol == IPV6 ? AF_INET6 : AF_UNSPEC;
}

int FamilyToProtocol(int family)
{
    return family == AF_UNSPEC ? IPAUTO : family == AF_INET ? IPV4 : family == AF_INET6 ? IPV6 : IPUNKNOWN;
}

int EnsureSocketLayer()
{
    if (!StartedFlag) {
        // StartSocketLayer returns 1 for success, the reverse of this function's 0.
        if (StartSocketLayer() == 0) return 1411;
        StartedFlag = 1;
    }
    return 0;
}

int StartSocketLayer()
{
    // Writing to a connection that the peer has closed would otherwise end the process; now the
    // call fails with EPIPE, which SendLoop turns into SOCKET_CLOSED.
    std::signal(SIGPIPE, SIG_IGN);
    return 1;
}

int EndSocketLayer()
{
    return 1;
}

int SocketLayerStarted()
{
    return StartedFlag;
}

// Leaves start unset, so TimeoutMarkStart must run before TimeoutGetRetry is asked about a record
// with a limit.
void TimeoutInit(TimeoutRecord *record, double block, double total)
{
    record->block = block;
    record->total = total;
}

TimeoutRecord *TimeoutMarkStart(TimeoutRecord *record)
{
    record->start = OsGetSeconds();
    return record;
}

// Seconds the next wait may take, -1 for no limit. With block 5 and total 10, 3 seconds after the
// start gives 5 (7 are left in total) and 8 seconds after gives 2. With total negative, block
// itself counts down from start: 5 gives 2 after 3 seconds.
double TimeoutGetRetry(const TimeoutRecord *record)
{
    if (record->block < 0 && record->total < 0) return -1;
    // Meaningless while total is negative; the returns below do not use it in that case.
    double left = record->total - OsGetSeconds() + record->start;
    if (left < 0) left = 0;
    if (record->block < 0) return left;
    double blockLeft = record->block - OsGetSeconds() + record->start;
    if (blockLeft < 0) blockLeft = 0;
    if (record->total < 0) return blockLeft;
    return record->block < left ? record->block : left;
}

// The braces fill IoOps in the order of its fields, so context comes first there although it is
// the last parameter here.
void IoInit(IoOps *ops, decltype(IoOps::send) send, decltype(IoOps::receive) receive,
            const char *(*errorText)(int), void *context)
{
    *ops = IoOps{context, send, receive, errorText};
}

// Equal first and last mark the buffer as empty, so data need not be cleared. The buffer only
// points to ops and timeout; both must outlive it.
void BufferInit(ReceiveBuffer *buffer, IoOps *ops, TimeoutRecord *timeout)
{
    buffer->ops = ops;
    buffer->timeout = timeout;
    buffer->first = buffer->last = 0;
}

int BufferIsEmpty(const ReceiveBuffer *buffer)
{
    return buffer->first >= buffer->last;
}

// Returns 1 when nothing is left, and then rewinds so that the next fill has the whole array. With
// first 100 and last 300, consuming 50 moves first to 150 and gives 0; consuming the other 150
// resets both to 0 and gives 1.
int BufferConsume(ReceiveBuffer *buffer, size_t n)
{
    buffer->first += n;
    if (!BufferIsEmpty(buffer)) return 0;
    buffer->first = buffer->last = 0;
    return 1;
}

// On failure *descriptor is -1, which the other operations take as no socket. Close-on-exec keeps
// programs started later from inheriting it.
SocketResult SocketCreate(int *descriptor, int family, int type, int protocol)
{
    *descriptor = socket(family, type | SOCK_CLOEXEC, protocol);
    if (*descriptor < 0) {
        *descriptor = -1;
        return errno;
    }
    // Limits the socket to IPv6 traffic, so an IPv4 socket can hold the same port beside it.
    if (family == AF_INET6) {
        int on = 1;
        setsockopt(*descriptor, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    }
    return 0;
}

// Resetting to -1 makes a second call do nothing; the old number may by then belong to another
// open file.
void SocketClose(int *descriptor)
{
    if (*descriptor != -1) close(*descriptor);
    *descriptor = -1;
}

void SocketSetNonBlocking(int descriptor)
{
    // The current flags are read first so that only O_NONBLOCK changes; if that fails, the mode is
    // left alone.
    int flags = fcntl(descriptor, F_GETFL, 0);
    if (flags >= 0) fcntl(descriptor, F_SETFL, flags | O_NONBLOCK);
}

void SocketSetBlocking(int descriptor)
{
    int flags = fcntl(descriptor, F_GETFL, 0);
    if (flags >= 0) fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
}

SocketResult SocketBind(int descriptor, const sockaddr *address, socklen_t length)
{
    SocketSetBlocking(descriptor);
    // errno is saved before the switch back to non-blocking, whose fcntl calls could overwrite it.
    int result = bind(descriptor, address, length) == 0 ? 0 : errno;
    SocketSetNonBlocking(descriptor);
    return result;
}

SocketResult SocketListen(SocketRecord *record, int backlog)
{
    return listen(record->descriptor, backlog) == 0 ? 0 : errno;
}

SocketResult SocketWait(int descriptor, int direction, const TimeoutRecord *timeout)
{
    // Callers try their operation before they wait, so a block of 0 means one attempt and then
    // SOCKET_TIMEOUT.
    if (timeout->block == 0) return SOCKET_TIMEOUT;
    double retry = TimeoutGetRetry(timeout);
    // Rounded up, so a rest of 0.4 ms waits 1 ms instead of spinning with waits of 0.
    int ms = retry < 0 ? -1 : static_cast<int>(std::ceil(retry * 1000));
    short revents = 0;
    return PollOnce(descriptor, direction == 1 ? POLLIN : POLLOUT, ms, &revents);
}

// Starts a non-blocking connect and waits for its end in short slices. A stop by the poll callback
// also returns SOCKET_TIMEOUT, so callers must look at *pollError, which is not cleared here.
SocketResult SocketConnectPolled(const NetworkPoll &poll, int descriptor, const sockaddr *address,
                                 socklen_t length, int budgetMs, int *pollError)
{
    if (descriptor == -1) return SOCKET_CLOSED;
    for (;;) {
        if (connect(descriptor, address, length) == 0) return 0;
        if (errno == EINTR) continue;
        // Only these two codes mean that the attempt is under way; another errno is final.
        if (errno != EAGAIN && errno != EINPROGRESS) return errno;
        break;
    }
    double start = OsGetSeconds();
    for (;;) {
        if (poll.poll) {
            if (int error = poll.poll(poll.context)) {
                *pollError = error;
                break;
            }
        }
        short revents = 0;
        // Slices of 10 ms let the callback run again and again, even when the budget sets no
        // limit.
        SocketResult waited = PollOnce(descriptor, POLLIN | POLLOUT, 10, &revents);
        if (waited > 0) return waited;
        if (waited == 0 && revents) {
            // Readiness says only that the attempt has ended. SO_ERROR tells how: 0 for connected,
            // else an errno such as ECONNREFUSED.
            int error = 0;
            socklen_t size = sizeof error;
            if (getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
            return error;
        }
        // A budget of 0 sets no limit, as for transfers.
        if (budgetMs > 0 && TimeoutExpired(OsGetSeconds() - start, budgetMs)) break;
    }
    return SOCKET_TIMEOUT;
}

SocketResult SocketAccept(SocketRecord *record, int *descriptor, sockaddr *address, socklen_t *length,
                          TimeoutRecord *timeout)
{
    if (record->descriptor == -1) return SOCKET_CLOSED;
    for (;;) {
        // On Linux the accepted socket does not inherit O_NONBLOCK from the listening one, so a
        // caller that wants it must set it.
        int accepted = accept4(record->descriptor, address, length, SOCK_CLOEXEC);
        if (accepted >= 0) {
            *descriptor = accepted;
            return 0;
        }
        if (errno == EINTR) continue;
        // ECONNABORTED means that a client left before it was accepted; the loop then waits for
        // the next one.
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNABORTED) return errno;
        if (SocketResult waited = SocketWait(record->descriptor, 1, timeout)) return waited;
    }
}

namespace
{

// Repeats call until it sends something or fails for good, waiting for room in between. One
// success ends the loop, even a partial one: if the system takes 60000 of 100000 bytes, *sent is
// 60000 with the result 0, and the caller must send the rest.
template <typename SendCall>
SocketResult SendLoop(int descriptor, size_t *sent, const TimeoutRecord *timeout, SendCall call)
{
    *sent = 0;
    if (descriptor == -1) return SOCKET_CLOSED;
    for (;;) {
        ssize_t n = call();
        if (n >= 0) {
            *sent = static_cast<size_t>(n);
            return 0;
        }
        if (errno == EPIPE) return SOCKET_CLOSED;
        // Both codes are taken as passing and the call is repeated at once, without a wait.
        if (errno == EINTR || errno == EPROTOTYPE) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return errno;
        if (SocketResult waited = SocketWait(descriptor, 2, timeout)) return waited;
    }
}

} // namespace

SocketResult SocketSend(SocketRecord *record, const void *data, size_t count, size_t *sent,
                        TimeoutRecord *timeout)
{
    int fd = record->descriptor;
    // MSG_NOSIGNAL suppresses SIGPIPE for this call as well, so the EPIPE test in SendLoop gets
    // its chance.
    return SendLoop(fd, sent, timeout, [&] { return send(fd, data, count, MSG_NOSIGNAL); });
}

SocketResult SocketSendTo(UdpSocketRecord *record, const void *data, size_t count, size_t *sent,
                          const sockaddr *address, socklen_t length, TimeoutRecord *timeout)
{
    int fd = record->descriptor;
    return SendLoop(fd, sent, timeout,
                    [&] { return sendto(fd, data, count, MSG_NOSIGNAL, address, length); });
}

SocketResult SocketReceive(SocketRecord *record, void *buffer, size_t size, size_t *received,
                           TimeoutRecord *timeout)
{
    *received = 0;
    int fd = record->descriptor;
    if (fd == -1) return SOCKET_CLOSED;
    for (;;) {
        ssize_t n = recv(fd, buffer, size, 0);
        if (n > 0) {
            *received = static_cast<size_t>(n);
            return 0;
        }
        // 0 bytes mean that the peer has ended its side. recv() also gives 0 for a size of 0, so
        // size must be above 0.
        if (n == 0) return SOCKET_CLOSED;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return errno;
        if (SocketResult waited = SocketWait(fd, 1, timeout)) return waited;
    }
}

SocketResult SocketReceiveFrom(UdpSocketRecord *record, void *buffer, size_t size, size_t *received,
                               sockaddr *address, socklen_t *length, TimeoutRecord *timeout)
{
    *received = 0;
    int fd = record->descriptor;
    if (fd == -1) return SOCKET_CLOSED;
    for (;;) {
        // *length goes in as the room at address and comes back as the length of the sender's
        // address.
        ssize_t n = recvfrom(fd, buffer, size, 0, address, length);
        // A datagram of 0 bytes is a datagram, not a close.
        if (n >= 0) {
            *received = static_cast<size_t>(n);
            return 0;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return errno;
        if (SocketResult waited = SocketWait(fd, 1, timeout)) return waited;
    }
}

// Tells whether a read would find something, without taking it: 0 for data, else closed, time-out
// or an errno.
SocketResult SocketPeek(int descriptor, const TimeoutRecord *timeout, int datagram)
{
    if (descriptor == -1) return SOCKET_CLOSED;
    char scratch;
    for (;;) {
        // MSG_TRUNC makes recvfrom() return the datagram's full length although only one byte is
        // copied. A result of 0 then means an empty datagram, which still counts as data.
        ssize_t n = datagram ? recvfrom(descriptor, &scratch, 1, MSG_PEEK | MSG_TRUNC, nullptr, nullptr)
                             : recv(descriptor, &scratch, 1, MSG_PEEK);
        if (n > 0 || (n == 0 && datagram)) return 0;
        if (n == 0) return SOCKET_CLOSED;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return errno;
        if (SocketResult waited = SocketWait(descriptor, 1, timeout)) return waited;
    }
}

int RemainingMilliseconds(double start, int budgetMs)
{
    double elapsed = (OsGetSeconds() - start) * 1000.0;
    // Elapsed time is rounded down: 12.7 ms into a budget of 100 leaves 88.
    double left = budgetMs - std::floor(elapsed);
    return left < 0 ? 0 : static_cast<int>(left);
}

int TimeoutExpired(double elapsedSeconds, int limitMs)
{
    if (limitMs == 0) return 0;
    return elapsedSeconds * 1000.0 > limitMs ? 1 : 0;
}

SocketResult TryConnect(const NetworkPoll &poll, int *descriptor, int *family, const char *host,
                        const char *service, int budgetMs, const addrinfo *hints, int *resolverError,
                        int *pollError)
{
    // Taken before the name lookup, so the time the lookup uses comes off the budget for
    // connecting.
    double start = OsGetSeconds();
    *resolverError = 0;
    *pollError = 0;
    addrinfo *list = nullptr;
    if (int code = getaddrinfo(host, service, hints, &list)) {
        *resolverError = 1;
        // This code shares its range with SocketResult; in glibc EAI_NONAME is -2, the same as
        // SOCKET_CLOSED. Without *resolverError the caller would pick the wrong text.
        return code;
    }
    SocketResult result = 0;
    for (addrinfo *entry = list; entry; entry = entry->ai_next) {
        // A socket passed in is used when its family fits the address, otherwise it is replaced.
        // An AF_UNSPEC caller with descriptor -1 gets one for the first address that allows it.
        if (entry->ai_family != *family || *descriptor == -1) {
            SocketClose(descriptor);
            result = SocketCreate(descriptor, entry->ai_family, entry->ai_socktype, entry->ai_protocol);
            // A family the system lacks is no reason to stop; the error stands only if no later
            // address changes it.
            if (result) continue;
            SocketSetNonBlocking(*descriptor);
            *family = entry->ai_family;
        }
        int budget = budgetMs == 0 ? 0 : RemainingMilliseconds(start, budgetMs);
        // To SocketConnectPolled 0 means no limit, so a spent budget is passed as 1 ms.
        if (budgetMs > 0 && budget == 0) budget = 1;
        result = SocketConnectPolled(poll, *descriptor, entry->ai_addr, entry->ai_addrlen, budget, pollError);
        bool noTimeLeft = budgetMs > 0 && RemainingMilliseconds(start, budgetMs) == 0;
        // Leaving here keeps the socket open even after a failure, so the caller has to close it.
        // When the addresses run out instead, *descriptor is -1 and the result is that of the last
        // attempt.
        if (result == 0 || noTimeLeft || *pollError) break;
        // A failed connect leaves the socket unusable: start afresh for the next address.
        SocketClose(descriptor);
    }
    freeaddrinfo(list);
    return result;
}

SocketResult TryBind(int *descriptor, int *family, const char *host, const char *service,
                     const addrinfo *hints, int *resolverError)
{
    *resolverError = 0;
    if (host && std::strcmp(host, "*") == 0) host = nullptr;
    // Port 0 asks the system for a free one.
    if (!service) service = "0";
    addrinfo *list = nullptr;
    if (int code = getaddrinfo(host, service, hints, &list)) {
        *resolverError = 1;
        return code;
    }
    SocketResult result = 0;
    for (addrinfo *entry = list; entry; entry = entry->ai_next) {
        if (entry->ai_family != *family || *descriptor == -1) {
            SocketClose(descriptor);
            result = SocketCreate(descriptor, entry->ai_family, entry->ai_socktype, entry->ai_protocol);
            if (result) continue;
            *family = entry->ai_family;
        }
        int on = 1;
        // Lets a listening socket take its port again while old connections linger in TIME_WAIT.
        // Datagram sockets are left out, as on Linux the option would let several of them share a
        // port.
        if (entry->ai_socktype == SOCK_STREAM)
            setsockopt(*descriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // Unlike a failed connect, a failed bind leaves the socket usable, so it is kept for the
        // next address of the same family.
        result = SocketBind(*descriptor, entry->ai_addr, entry->ai_addrlen);
        if (result == 0) {
            SocketSetNonBlocking(*descriptor);
            break;
        }
    }
    // If no address could be bound, the last socket may still be open in *descriptor and is the
    // caller's to close.
    freeaddrinfo(list);
    return result;
}

// Success has no text but a null pointer, so callers test the result first. Positive values end as
// "unknown error"; SocketErrorText and HostErrorText handle those before they come here.
const char *IoErrorText(int result)
{
    switch (result) {
    case 0:
        return nullptr;
    case SOCKET_CLOSED:
        return "closed";
    case SOCKET_TIMEOUT:
        return "timeout";
    default:
        return "unknown error";
    }
}

const char *SocketErrorText(int result)
{
    return result > 0 ? std::strerror(result) : IoErrorText(result);
}

// Positive values are read as h_errno codes, not as errno, so results of socket calls belong to
// SocketErrorText.
const char *HostErrorText(int result)
{
    return result > 0 ? hstrerror(result) : IoErrorText(result);
}

const char *ResolverErrorText(int code)
{
    switch (code) {
    case 0:
        return nullptr;
    case EAI_AGAIN:
        return "temporary failure in name resolution";
    case EAI_BADFLAGS:
        return "invalid value for ai_flags";
    case EAI_FAIL:
        return "non-recoverable failure in name resolution";
    case EAI_FAMILY:
        return "ai_family not supported";
    case EAI_MEMORY:
        return "memory allocation failure";
    case EAI_NONAME:
        return "host or service not provided, or not known";
    case EAI_SERVICE:
        return "service not supported for socket type";
    case EAI_SOCKTYPE:
        return "ai_socktype not supported";
    // The cause is in errno here, so the text must be fetched before another call changes it.
    case EAI_SYSTEM:
        return std::strerror(errno);
    default:
        return gai_strerror(code);
    }
}
