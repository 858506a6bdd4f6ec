// The socket layer and the transfer engines without the VM: waits on descriptors above
// 1023, non-blocking results, closed peers, binding, connecting, empty datagrams, line and
// byte receives, time-outs, callbacks and a fake adapter plug-in.
#include "common/memory.h"
#include "io/network/transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

// What a memory target collected since the last look.
std::string Take(GrowBuffer &grow)
{
    // A buffer that has not grown yet has a null data pointer, which is replaced by an empty text
    // for the string constructor.
    std::string text(grow.data ? grow.data : "", grow.size);
    // Only the size goes back to 0; the block and its capacity stay for the next receive.
    grow.size = 0;
    return text;
}

// A connected loopback pair: a SocketRecord for our side and a plain descriptor for the peer.
struct LoopbackPair {
    SocketRecord *ours = nullptr;
    int peer = -1;
    // The kernel completes a connect as soon as the listener's queue has room, so one thread can
    // connect first and accept afterwards. The listener is closed at once because the accepted
    // connection does not depend on it.
    LoopbackPair()
    {
        int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(listener, reinterpret_cast<sockaddr *>(&address), length);
        listen(listener, 1);
        getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
        int client = socket(AF_INET, SOCK_STREAM, 0);
        connect(client, reinterpret_cast<sockaddr *>(&address), length);
        peer = accept(listener, nullptr, nullptr);
        close(listener);
        NetContext context;
        CreateSocketRecord(context, &ours, AF_UNSPEC);
        ours->descriptor = client;
        ours->family = AF_INET;
        // The switch comes after connect, which could otherwise return before the connection
        // stands. The peer's end stays blocking.
        SocketSetNonBlocking(client);
        // A block time of 0 makes calls that use this time-out answer at once, with SOCKET_TIMEOUT
        // when nothing is queued.
        TimeoutInit(&ours->timeout, 0, 0);
    }
    ~LoopbackPair()
    {
        FreeSocketRecord(ours);
        // A test that closes the peer itself must set it to -1, or the same number would be closed
        // twice and might by then belong to another descriptor.
        if (peer >= 0) close(peer);
    }
    // The peer's socket blocks, so a text larger than the socket buffers has to be sent from a
    // second thread while the test reads.
    void PeerSend(const std::string &bytes) const
    {
        ASSERT_EQ(send(peer, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    }
};

// Runs the transfer functions on a ConnectionRecord that lives in the fixture and borrows the
// socket of the pair. The pair frees that socket, so tests here do not free the record themselves.
// NetworkTimeout is global and is restored after each test.
struct ConnectionFixture : ::testing::Test {
    LoopbackPair pair;
    ConnectionRecord record{};
    NetContext context;
    void SetUp() override
    {
        EnsureSocketLayer();
        record.socket = pair.ours;
        NetworkTimeout = 2000;
    }
    void TearDown() override { NetworkTimeout = 10000; }
};

// The fd_set of select ends at descriptor 1023, so a wait built on it could not handle 1500. The
// process limit for open files must be above 1500 for dup2 to succeed.
TEST(SocketLayer, WaitsWorkOnDescriptorsAbove1023)
{
    LoopbackPair pair;
    int high = dup2(pair.ours->descriptor, 1500);
    ASSERT_EQ(high, 1500);
    TimeoutRecord timeout{};
    // At most 0.05 s for a single wait, and -1 for no limit on the whole operation.
    TimeoutInit(&timeout, 0.05, -1);
    TimeoutMarkStart(&timeout);
    // Direction 1 waits for something to read and runs into the time-out while the connection is
    // empty.
    EXPECT_EQ(SocketWait(high, 1, &timeout), SOCKET_TIMEOUT);
    pair.PeerSend("x");
    TimeoutMarkStart(&timeout);
    EXPECT_EQ(SocketWait(high, 1, &timeout), 0);
    // Direction 2 waits for room to write, which an idle connection has at once.
    EXPECT_EQ(SocketWait(high, 2, &timeout), 0);
    // Closes the duplicate alone; the pair still owns the original descriptor.
    close(high);
}

TEST(SocketLayer, NonBlockingResultsAndClosedPeers)
{
    EnsureSocketLayer();
    LoopbackPair pair;
    char buffer[16];
    // A value that no call here would produce, so the check for 0 shows that the receive wrote its
    // count even though it failed.
    size_t got = 99;
    // Block 0: nothing queued answers at once.
    EXPECT_EQ(SocketReceive(pair.ours, buffer, sizeof buffer, &got, &pair.ours->timeout), SOCKET_TIMEOUT);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(SocketPeek(pair.ours->descriptor, &pair.ours->timeout, 0), SOCKET_TIMEOUT);
    close(pair.peer);
    pair.peer = -1;
    // With the peer gone and nothing buffered, the answer changes from "nothing yet" to "closed",
    // which is how a caller tells a quiet peer from a finished one.
    EXPECT_EQ(SocketPeek(pair.ours->descriptor, &pair.ours->timeout, 0), SOCKET_CLOSED);
    EXPECT_EQ(SocketReceive(pair.ours, buffer, sizeof buffer, &got, &pair.ours->timeout), SOCKET_CLOSED);
    // Sending into a closed connection gives "closed" (or a reset), never a SIGPIPE.
    std::string big(1 << 20, 'x');
    SocketResult result = 0;
    // The first send after the peer closed can still succeed, because the kernel queues the bytes
    // before the reset comes back. So it is repeated, up to 20 times, until an error shows.
    for (int i = 0; i < 20 && result == 0; i++) {
        size_t sent = 0;
        result = SocketSend(pair.ours, big.data(), big.size(), &sent, &pair.ours->timeout);
    }
    EXPECT_TRUE(result == SOCKET_CLOSED || result == ECONNRESET) << result;
    SocketRecord none{};
    none.descriptor = -1;
    // A record without a descriptor counts as closed and does not give a system error such as
    // EBADF.
    EXPECT_EQ(SocketReceive(&none, buffer, 1, &got, &none.timeout), SOCKET_CLOSED);
}

TEST(SocketLayer, BindWildcardAndConnectRefused)
{
    EnsureSocketLayer();
    addrinfo hints{};
    hints.ai_flags = AI_PASSIVE;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    int descriptor = -1, family = AF_UNSPEC, resolver = 0;
    // The name "*" stands for the wildcard address, and a null service leaves the port to the
    // kernel; the checks below read both back from the socket.
    ASSERT_EQ(TryBind(&descriptor, &family, "*", nullptr, &hints, &resolver), 0);
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(descriptor, reinterpret_cast<sockaddr *>(&address), &length);
    EXPECT_EQ(address.sin_addr.s_addr, htonl(INADDR_ANY));
    EXPECT_NE(ntohs(address.sin_port), 0);
    EXPECT_EQ(family, AF_INET);
    // Bound but not listening: a connect there is refused.
    std::string service = std::to_string(ntohs(address.sin_port));
    addrinfo connectHints{};
    connectHints.ai_family = AF_INET;
    connectHints.ai_socktype = SOCK_STREAM;
    int client = -1, clientFamily = AF_UNSPEC, pollError = 0;
    NetworkPoll poll{nullptr, nullptr};
    EXPECT_EQ(TryConnect(poll, &client, &clientFamily, "127.0.0.1", service.c_str(), 2000, &connectHints,
                         &resolver, &pollError),
              ECONNREFUSED);
    // The resolver flag says how to read the result: 0 for a system error such as ECONNREFUSED, 1
    // for a resolver code such as EAI_NONAME. The two sets of numbers have separate text
    // functions, so the flag must be looked at before a message is chosen.
    EXPECT_EQ(resolver, 0);
    // The top-level name "invalid" is reserved and never resolves, so the failure comes from the
    // resolver before any connect.
    EXPECT_EQ(TryConnect(poll, &client, &clientFamily, "no.such.host.invalid", "80", 2000, &connectHints,
                         &resolver, &pollError),
              EAI_NONAME);
    EXPECT_EQ(resolver, 1);
    EXPECT_STREQ(ResolverErrorText(EAI_NONAME), "host or service not provided, or not known");
    SocketClose(&client);
    SocketClose(&descriptor);
    // A negative code with no text of its own falls back to a general message, while a plain errno
    // value such as 22 gets the system's text.
    EXPECT_STREQ(IoErrorText(-3), "unknown error");
    EXPECT_STREQ(SocketErrorText(22), std::strerror(22));
}

// A listener that never accepts, whose queue is full: a further connect stays pending.
struct FullListener {
    int listener = -1;
    std::vector<int> fillers;
    std::string port;
    // A backlog of 0 still admits a connection or so, hence eight connects to overfill the queue.
    // They are non-blocking and their results are ignored, since those that find no room stay
    // pending and would otherwise hang the constructor.
    FullListener()
    {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(listener, reinterpret_cast<sockaddr *>(&address), length);
        listen(listener, 0);
        getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
        port = std::to_string(ntohs(address.sin_port));
        for (int i = 0; i < 8; i++) {
            int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            connect(s, reinterpret_cast<sockaddr *>(&address), length);
            fillers.push_back(s);
        }
        // Gives the handshakes time to fill the queue before the test makes its own connect.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~FullListener()
    {
        for (int s : fillers)
            close(s);
        close(listener);
    }
};

// Covers the two ways out of a connect that gets no answer: a poll function that returns non-zero,
// and a budget in milliseconds that runs out.
TEST(SocketLayer, ConnectStopsWhenThePollAsks)
{
    FullListener full;
    int calls = 0;
    // Counts its calls through the user pointer and returns 0, which means go on, for the first
    // 29; the 30th returns 1003 and ends the wait.
    NetworkPoll poll{[](void *count) { return ++*static_cast<int *>(count) >= 30 ? 1003 : 0; }, &calls};
    int descriptor = -1, family = AF_UNSPEC, resolver = 0, pollError = 0;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    // Budget 0 sets no limit: only the poll ends the wait.
    SocketResult result = TryConnect(poll, &descriptor, &family, "127.0.0.1", full.port.c_str(), 0, &hints,
                                     &resolver, &pollError);
    // How many connections fit beyond the backlog is up to the system, so a connect that succeeds
    // skips the test and does not fail it.
    if (result == 0) GTEST_SKIP() << "the system accepted beyond the backlog";
    EXPECT_EQ(result, SOCKET_TIMEOUT);
    // Both ways out give SOCKET_TIMEOUT; pollError carries the poll's own code and tells a stop
    // from an elapsed budget.
    EXPECT_EQ(pollError, 1003);
    SocketClose(&descriptor);
    // With a budget the connect gives up on its own.
    poll.poll = nullptr;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(TryConnect(poll, &descriptor, &family, "127.0.0.1", full.port.c_str(), 150, &hints, &resolver,
                         &pollError),
              SOCKET_TIMEOUT);
    // The bound is far above the 150 ms budget so that a loaded machine does not fail the test.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    SocketClose(&descriptor);
}

// Reading 0 bytes means the end on a stream, but on a datagram socket it is a valid message of
// length 0. The last argument of SocketPeek makes the difference: 1 for datagrams here, 0 for the
// streams above.
TEST(SocketLayer, EmptyDatagramIsADatagram)
{
    EnsureSocketLayer();
    UdpSocketRecord record{};
    record.descriptor = -1;
    record.family = AF_INET;
    addrinfo hints{};
    hints.ai_flags = AI_PASSIVE;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    int resolver = 0;
    ASSERT_EQ(TryBind(&record.descriptor, &record.family, "127.0.0.1", nullptr, &hints, &resolver), 0);
    TimeoutInit(&record.timeout, 0, 0);
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(record.descriptor, reinterpret_cast<sockaddr *>(&address), &length);
    int sender = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_EQ(sendto(sender, "", 0, 0, reinterpret_cast<sockaddr *>(&address), length), 0);
    // The record's time-out does not wait, so the datagram must have arrived before the peek.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The peek leaves the datagram queued, so the receive below still gets it.
    EXPECT_EQ(SocketPeek(record.descriptor, &record.timeout, 1), 0);
    size_t got = 99;
    sockaddr_storage from{};
    socklen_t fromLength = sizeof from;
    EXPECT_EQ(SocketReceiveFrom(&record, record.datagram, sizeof record.datagram, &got,
                                reinterpret_cast<sockaddr *>(&from), &fromLength, &record.timeout),
              0);
    EXPECT_EQ(got, 0u);
    // Consumed: nothing waits any more.
    EXPECT_EQ(SocketPeek(record.descriptor, &record.timeout, 1), SOCKET_TIMEOUT);
    close(sender);
    SocketClose(&record.descriptor);
}

// TimeoutInit takes a limit for a single wait and one for the whole operation, in seconds, and a
// negative value means none. TimeoutGetRetry gives the smaller of the two: 0.5 and 10 give 0.5,
// while 5 and 0.25 give what is left of 0.25.
TEST(SocketLayer, TimeoutRetry)
{
    TimeoutRecord t{};
    TimeoutInit(&t, -1, -1);
    TimeoutMarkStart(&t);
    EXPECT_EQ(TimeoutGetRetry(&t), -1);
    TimeoutInit(&t, 0.5, 10);
    EXPECT_NEAR(TimeoutGetRetry(&t), 0.5, 0.01);
    TimeoutInit(&t, 5, 0.25);
    EXPECT_NEAR(TimeoutGetRetry(&t), 0.25, 0.01);
    // The first argument is in seconds and the limit in milliseconds: 1.5 s is past a limit of
    // 1000, 0.5 s is not, and a limit of 0 never expires.
    EXPECT_EQ(TimeoutExpired(100, 0), 0);
    EXPECT_EQ(TimeoutExpired(1.5, 1000), 1);
    EXPECT_EQ(TimeoutExpired(0.5, 1000), 0);
}

// One send feeds several receives, so what a call reads beyond its own need must stay buffered in
// the record for the next one. The argument after the length says whether the call may wait for
// more data.
TEST_F(ConnectionFixture, LinesBytesAndAllFromTheBuffer)
{
    pair.PeerSend("abc\r\nrest of it");
    GrowBuffer out;
    ReceiveTarget target;
    target.grow = &out;
    int64_t got = 0;
    // The line ends at the line feed, and neither it nor the carriage return before it is stored
    // or counted, which leaves 3 bytes.
    EXPECT_EQ(ReceiveBytes(context, &record, RECEIVELINE, 0, 1, target, &got), 0);
    EXPECT_EQ(Take(out), "abc");
    EXPECT_EQ(got, 3);
    EXPECT_EQ(ReceiveBytes(context, &record, RECEIVEBYTES, 4, 1, target, &got), 0);
    EXPECT_EQ(Take(out), "rest");
    // Nothing more than what is buffered, without waiting.
    EXPECT_EQ(ReceiveBytes(context, &record, RECEIVEALL, 0, 0, target, &got), SOCKET_TIMEOUT);
    EXPECT_EQ(Take(out), " of it");
    // An empty buffer gives the same result as a drained one, so the count of 0 is what shows that
    // nothing came.
    EXPECT_EQ(ReceiveBytes(context, &record, RECEIVEALL, 0, 0, target, &got), SOCKET_TIMEOUT);
    EXPECT_EQ(got, 0);
    pair.PeerSend("tail");
    close(pair.peer);
    pair.peer = -1;
    // The end of the stream completes a receive of everything with 0 as long as it brought some
    // bytes. The next call finds none and reports SOCKET_CLOSED.
    EXPECT_EQ(ReceiveBytes(context, &record, RECEIVEALL, 0, 1, target, &got), 0);
    EXPECT_EQ(Take(out), "tail");
    EXPECT_EQ(ReceiveBytes(context, &record, RECEIVEALL, 0, 1, target, &got), SOCKET_CLOSED);
    EXPECT_EQ(got, 0);
}

// Memory bodies are received straight into their own buffer: what follows a sized body stays
// on the connection, the buffer never grows past the announced size, and a small unsized body
// gets a small buffer.
TEST_F(ConnectionFixture, MemoryBodiesTakeOnlyTheirBytes)
{
    std::string body;
    // The pattern repeats after 23 bytes, which divides no power of two, so a block that was lost,
    // doubled or swapped would break the comparison.
    for (int i = 0; i < 300000; i++)
        body += static_cast<char>('a' + i % 23);
    // The peer sends 5 + 300000 + 5 bytes, which may exceed the socket buffers, so it runs in a
    // thread of its own and is joined after the body has been read.
    std::thread peer([&] { pair.PeerSend("head\n" + body + "NEXT\n"); });
    GrowBuffer out;
    ReceiveTarget line;
    line.grow = &out;
    int64_t got = 0;
    EXPECT_EQ(ReceiveBytes(context, &record, RECEIVELINE, 0, 1, line, &got), 0);
    EXPECT_EQ(Take(out), "head");
    GrowBuffer grow;
    // With the limit at the announced size, growth by a factor has to stop at exactly that size,
    // as the capacity check below confirms.
    grow.limit = body.size();
    ReceiveTarget target;
    target.grow = &grow;
    EXPECT_EQ(
        ReceiveBytes(context, &record, RECEIVEBYTES, static_cast<int64_t>(body.size()), 1, target, &got), 0);
    peer.join();
    EXPECT_EQ(got, static_cast<int64_t>(body.size()));
    ASSERT_EQ(grow.size, body.size());
    EXPECT_EQ(std::string(grow.data, grow.size), body);
    EXPECT_LE(grow.capacity, body.size());
    // The line behind the body is still there, so the receive took no byte beyond the 300000.
    EXPECT_EQ(ReceiveBytes(context, &record, RECEIVELINE, 0, 1, line, &got), 0);
    EXPECT_EQ(Take(out), "NEXT");

    pair.PeerSend("tiny body");
    close(pair.peer);
    // The destructor must not close the peer again. Closing it here is what ends the receive of
    // everything below.
    pair.peer = -1;
    GrowBuffer small;
    target.grow = &small;
    EXPECT_EQ(ReceiveBytes(context, &record, RECEIVEALL, 0, 1, target, &got), 0);
    EXPECT_EQ(std::string(small.data, small.size), "tiny body");
    EXPECT_LE(small.capacity, 16384u);
}

// A buffer with a head keeps those bytes in front of the body and one byte after it through
// every growth, and hands the whole block over.
TEST(GrowBuffer, HeadAndTheByteAfterTravelWithTheBlock)
{
    GrowBuffer grow;
    // The block starts head bytes before data: grow.data - 24 is the first byte of the block, and
    // body bytes begin at data.
    grow.head = 24;
    ASSERT_TRUE(grow.Reserve(10));
    // The block holds one byte more than the capacity, so a terminator can be written even when
    // the body fills it.
    grow.data[grow.capacity] = 0;
    // The text is exactly 24 characters long and is copied without its terminator, which would
    // overwrite the first body byte.
    std::memcpy(grow.data - grow.head, "head bytes of the string", 24);
    std::string body;
    for (int i = 0; i < 200000; i++)
        body += static_cast<char>('a' + i % 19);
    // Three bytes first, so the second append starts inside the block and has to carry over both
    // the head and a begun body when it grows.
    ASSERT_EQ(grow.Append(body.data(), 3), 0);
    ASSERT_EQ(grow.Append(body.data() + 3, body.size() - 3), 0);
    // Asking for one byte more than the capacity forces another growth whatever the size so far.
    // The byte after the body area is written again because its place has moved.
    ASSERT_TRUE(grow.Reserve(grow.capacity + 1));
    grow.data[grow.capacity] = 0;
    EXPECT_EQ(std::string(grow.data - grow.head, 24), "head bytes of the string");
    EXPECT_EQ(std::string(grow.data, grow.size), body);
    // Release returns the start of the block, head included, so the body sits at block + 24. The
    // buffer is empty afterwards and the caller owns the block, to be freed with MemFree.
    char *block = grow.Release();
    EXPECT_EQ(grow.data, nullptr);
    EXPECT_EQ(grow.size, 0u);
    EXPECT_EQ(grow.capacity, 0u);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(block + 24, body.size()), body);
    MemFree(block);
}

// A big body's pages are made ahead of the writes a few megabytes at a time: the bytes
// written through Tail stay as written across every growth and move of the block, and the
// pages made never run past the block or far past what arrived.
TEST(GrowBuffer, BigBodiesKeepTheirBytesAsTheirPagesAreMadeAhead)
{
    GrowBuffer grow;
    grow.head = 24;
    std::string body;
    uint32_t seed = 7;
    while (body.size() < (size_t{20} << 20)) {
        // A fixed seed and unsigned arithmetic that wraps give the same piece sizes on every run,
        // between 1000 and 300999 bytes.
        seed = seed * 1664525u + 1013904223u;
        const size_t piece = 1000 + (seed >> 12) % 300000;
        size_t room = 0;
        // Tail returns the place after the current size and the room there. The pointer is good
        // until the next call, which may move the block.
        char *tail = grow.Tail(piece, &room);
        ASSERT_NE(tail, nullptr);
        const size_t n = std::min(piece, room);
        for (size_t i = 0; i < n; i++)
            tail[i] = static_cast<char>((body.size() + i) * 131 >> 3);
        body.append(tail, n);
        // Tail does not count the bytes itself; the writer adds what it really wrote, and the next
        // Tail continues from there.
        grow.size += n;
        EXPECT_LE(grow.populated, grow.capacity);
        // Pages are made at most 8 MiB past the room handed out, so a large block does not take up
        // memory for bytes that have not arrived.
        EXPECT_LE(grow.populated, grow.size + room + (size_t{8} << 20));
    }
    EXPECT_EQ(std::string(grow.data, grow.size), body);
}

// Of the 100 characters, 15 and a terminator fit into the 16 bytes. The receive reports 1000, the
// code a GrowBuffer also gives at its limit, and still leaves a usable string.
TEST_F(ConnectionFixture, LineIntoAFixedBufferIsBoundedAndTerminated)
{
    pair.PeerSend(std::string(100, 'a') + "\n");
    char line[16];
    ReceiveTarget target;
    target.fixed = line;
    target.capacity = sizeof line;
    int64_t got = 0;
    EXPECT_EQ(ReceiveBytes(context, &record, RECEIVELINE, 0, 1, target, &got), 1000);
    EXPECT_EQ(std::strlen(line), 15u);
}

TEST_F(ConnectionFixture, TimeOutWithoutDataAndWithNoLimit)
{
    NetworkTimeout = 100;
    GrowBuffer out;
    ReceiveTarget target;
    target.grow = &out;
    int64_t got = 0;
    auto start = std::chrono::steady_clock::now();
    // ReceiveBytes gives the raw socket result, and ReceiveResultToError turns the time-out into
    // the library's code 1422.
    EXPECT_EQ(ReceiveResultToError(context, ReceiveBytes(context, &record, RECEIVELINE, 0, 1, target, &got)),
              1422);
    auto elapsed = std::chrono::steady_clock::now() - start;
    // Slightly less than the 100 ms set above, to allow for the rounding of timers.
    EXPECT_GE(elapsed, std::chrono::milliseconds(90));
    EXPECT_LT(elapsed, std::chrono::seconds(3));
    // 0: waits until the data comes, however late.
    NetworkTimeout = 0;
    std::thread late([&] {
        // Three times the earlier limit, so a receive that still used the 100 ms would fail here.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        pair.PeerSend("late\n");
    });
    EXPECT_EQ(ReceiveBytes(context, &record, RECEIVELINE, 0, 1, target, &got), 0);
    late.join();
    EXPECT_EQ(Take(out), "late");
}

TEST_F(ConnectionFixture, CallbacksPerCharacterAndProgressAbort)
{
    pair.PeerSend("xyz\nmore");
    std::vector<std::string> pieces;
    context.user = &pieces;
    // The lambda has to convert to a plain function pointer and so cannot capture; it reaches the
    // vector through the user pointer.
    context.receive = [](void *user, const char *bytes, size_t length, int64_t) {
        static_cast<std::vector<std::string> *>(user)->emplace_back(bytes, length);
        return 0;
    };
    ReceiveTarget target;
    // With a callback as the target, a line is handed over one character at a time, and the line
    // feed that ends it is not reported.
    target.callback = 1;
    int64_t got = 0;
    EXPECT_EQ(ReceiveBytes(context, &record, RECEIVELINE, 0, 1, target, &got), 0);
    EXPECT_EQ(pieces, (std::vector<std::string>{"x", "y", "z"}));
    // A transfer callback that asks to stop ends the transfer with 1003.
    record.progressCallback = 1;
    context.progress = [](void *, ConnectionRecord *) { return 1003; };
    EXPECT_EQ(ReceiveBytes(context, &record, RECEIVEBYTES, 4, 1, target, &got), 1003);
    size_t sent = 99;
    int error = 0;
    EXPECT_EQ(SendBytes(context, &record, "", 0, &sent, &error), 0);
    EXPECT_EQ(sent, 0u);
    // Receiving returns the callback's code as its result, but SendBytes returns 0 and puts the
    // code into error, so a caller that sends must check both.
    EXPECT_EQ(SendBytes(context, &record, "ab", 2, &sent, &error), 0);
    EXPECT_EQ(error, 1003);
}

// A poll that asks to quit makes ReceiveBytes return 0, which looks like success. The quit flag in
// the context marks the difference, and ReceiveResultToError reads it to give 1003, so callers
// must pass the result through it. SendAll gives 1003 directly.
TEST_F(ConnectionFixture, QuitDuringAWait)
{
    context.poll = [](void *) { return 1003; };
    ReceiveTarget target;
    GrowBuffer out;
    target.grow = &out;
    int64_t got = 0;
    EXPECT_EQ(ReceiveBytes(context, &record, RECEIVELINE, 0, 1, target, &got), 0);
    EXPECT_EQ(context.quit, 1);
    EXPECT_EQ(ReceiveResultToError(context, 0), 1003);
    EXPECT_EQ(SendAll(context, &record, "x", 1), 1003);
}

// A megabyte may not fit into the socket buffers, so SendAll has to go on after partial sends and
// wait for room. The reader thread makes that room; without it the send could run into the 2000 ms
// time-out.
TEST_F(ConnectionFixture, SendAllAMegabyte)
{
    std::string big(1 << 20, 'q');
    std::string received;
    std::thread reader([&] {
        char buffer[65536];
        ssize_t n;
        while (received.size() < big.size() && (n = recv(pair.peer, buffer, sizeof buffer, 0)) > 0)
            received.append(buffer, static_cast<size_t>(n));
    });
    EXPECT_EQ(SendAll(context, &record, big.data(), big.size()), 0);
    reader.join();
    EXPECT_EQ(received, big);
}

// A fake adapter plug-in: it serves a script of replies and records what was sent.
struct FakeAdapter {
    std::string incoming;
    std::string sent;
    int closed = 0;
    // The number of sends refused as busy before one is accepted.
    int busySends = 1;
};

TEST(TransferAdapter, BytesGoThroughTheAdapter)
{
    // The lambdas below cannot capture, so offerAdapters can use the fake only because it is
    // static. It is reset on the next line since a static keeps its state when the test is
    // repeated.
    static FakeAdapter fake;
    fake = FakeAdapter{};
    fake.incoming = "hello\nworld";
    NetContext context;
    context.offerAdapters = [](void *, const char *host, int port, const char *, int,
                               ConnectionRecord *record) {
        // Returning 0 declines the connection, and 1 says that the handle and the functions of the
        // adapter are filled in.
        if (std::strcmp(host, "fake.host") != 0 || port != 7) return 0;
        record->handle = &fake;
        record->adapter.name = "fakenet";
        record->adapter.close = [](void *h) { static_cast<FakeAdapter *>(h)->closed = 1; };
        record->adapter.receive = [](void *h, void *buffer, int size, int *received, int) {
            auto *f = static_cast<FakeAdapter *>(h);
            // Once the script of replies is used up, 1423 tells the transfer code that the stream
            // has ended, which completes the receive of everything below.
            if (f->incoming.empty()) return 1423;
            size_t n = std::min(static_cast<size_t>(size), f->incoming.size());
            std::memcpy(buffer, f->incoming.data(), n);
            f->incoming.erase(0, n);
            *received = static_cast<int>(n);
            return 0;
        };
        record->adapter.send = [](void *h, const void *bytes, int count, int *sent, int) {
            auto *f = static_cast<FakeAdapter *>(h);
            // The counter starts at 1, so the first send is refused with 1623 and the second goes
            // through.
            if (f->busySends-- > 0) return 1623;
            f->sent.append(static_cast<const char *>(bytes), static_cast<size_t>(count));
            *sent = count;
            return 0;
        };
        return 1;
    };
    ConnectionRecord *record = nullptr;
    ASSERT_EQ(OpenConnectionRecord(context, "fake.host", 7, IPAUTO, nullptr, 0, &record), 0);
    ASSERT_NE(record->adapterBuffer, nullptr);
    // Succeeds although the adapter refuses the first attempt: SendAll tries again after 1623, and
    // "ping" is recorded once.
    EXPECT_EQ(SendAll(context, record, "ping", 4), 0);
    EXPECT_EQ(fake.sent, "ping");
    GrowBuffer out;
    ReceiveTarget target;
    target.grow = &out;
    int64_t got = 0;
    // The adapter may hand over "hello\nworld" in one piece; the rest after the line has to wait
    // in the record for the next receive.
    EXPECT_EQ(ReceiveBytes(context, record, RECEIVELINE, 0, 1, target, &got), 0);
    EXPECT_EQ(Take(out), "hello");
    EXPECT_EQ(ReceiveBytes(context, record, RECEIVEALL, 0, 1, target, &got), 0);
    EXPECT_EQ(Take(out), "world");
    FreeConnectionRecord(record);
    // Freeing the record closes the connection through the adapter's own close function.
    EXPECT_EQ(fake.closed, 1);
    // Not served, and "inbuilt" not admitted.
    EXPECT_EQ(OpenConnectionRecord(context, "other.host", 7, IPAUTO, "none", 0, &record), 1410);
    EXPECT_EQ(context.errorText, "connection refused");
}

// Ten million bytes arrive in pieces of 1000. Growing by a fixed 16384 bytes would take about 610
// reallocations, while growing by half each time takes fewer than 20, so the bound of 40 tells the
// two apart.
TEST(GrowBuffer, GrowsGeometricallyAndKeepsItsLimit)
{
    GrowBuffer buffer;
    std::string piece(1000, 'z');
    int reallocations = 0;
    size_t capacity = 0;
    for (int i = 0; i < 10000; i++) {
        ASSERT_EQ(buffer.Append(piece.data(), piece.size()), 0);
        if (buffer.capacity != capacity) reallocations++, capacity = buffer.capacity;
    }
    EXPECT_EQ(buffer.size, 10000000u);
    EXPECT_LT(reallocations, 40);
    // At most half the size is spare, plus 16384 for small buffers: 15016384 bytes here.
    EXPECT_LE(buffer.capacity, buffer.size + buffer.size / 2 + 16384);
    GrowBuffer limited;
    limited.limit = 10;
    EXPECT_EQ(limited.Append("0123456789", 10), 0);
    // Ten bytes fill the limit exactly; the eleventh is refused with 1000 and the capacity stays
    // at 10.
    EXPECT_EQ(limited.Append("x", 1), 1000);
    EXPECT_EQ(limited.capacity, 10u);
}

} // namespace
