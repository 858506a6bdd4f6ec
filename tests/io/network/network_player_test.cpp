// The network library in a whole run of the player: a signal ends a receive or a download
// that waits without a time-out, as it ends any other wait.
#include "io/network/transfer.h"
#include "support/player_test_support.h"
#include "support/stop_request.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace
{

// A listening socket on loopback that the test serves by hand.
class Listener
{
  public:
    // The zeroed sin_port lets the kernel pick a free port, which getsockname then reads back.
    // When a step fails the constructor returns early and port stays 0, so a test has to check
    // port before using it.
    Listener()
    {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&address), length) != 0 || listen(fd, 4) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        port = ntohs(address.sin_port);
    }
    ~Listener()
    {
        // A descriptor of -1 was never opened: peer stays so until AwaitMarker has accepted a
        // connection.
        if (peer >= 0) close(peer);
        if (fd >= 0) close(fd);
    }
    // Accepts the player's connection and reads until the marker came; false after 20 s.
    bool AwaitMarker(const std::string &marker)
    {
        // Polling the listening socket first keeps accept from blocking for ever when the player
        // never connects.
        pollfd entry{fd, POLLIN, 0};
        if (poll(&entry, 1, 20000) != 1) return false;
        peer = accept(fd, nullptr, nullptr);
        std::string seen;
        char buffer[1024];
        pollfd data{peer, POLLIN, 0};
        // A stream may deliver the marker in pieces, such as "rea" and then "dy\n", so the search
        // runs over all the text collected so far. The 20 s start anew for each piece.
        while (seen.find(marker) == std::string::npos && poll(&data, 1, 20000) == 1) {
            ssize_t n = recv(peer, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            seen.append(buffer, static_cast<size_t>(n));
        }
        return seen.find(marker) != std::string::npos;
    }

    int fd = -1;
    int peer = -1;
    int port = 0;
};

// Each case has its own listener, folder and player process. The marker shows that the script has
// connected and sent its bytes; the listener then stays silent, so the script's last call has
// nothing to return with until SIGTERM comes.
TEST(NetworkPlayer, ASignalEndsAWaitWithoutATimeOut)
{
    SKIP_WITHOUT_PLAYER();
    struct Case {
        const char *what;
        std::string wait; // the script's waiting call, after the connection sent "ready"
        const char *marker;
    };
    // The three receives use connection 1, which the connect prefix below opens, and wait for its
    // "ready" line. The download opens its own connection, so its marker is the blank line that
    // ends an HTTP request header.
    const Case cases[] = {
        {"a whole stream",
         "getglobal r0 \"receivedata\"\n loadconst r1 1\n loadconst r2 " + std::to_string(RECEIVEALL) +
             "\n call r0 3 1\n",
         "ready\n"},
        {"a line",
         "getglobal r0 \"receivedata\"\n loadconst r1 1\n loadconst r2 " + std::to_string(RECEIVELINE) +
             "\n call r0 3 1\n",
         "ready\n"},
        {"bytes",
         "getglobal r0 \"receivedata\"\n loadconst r1 1\n loadconst r2 " + std::to_string(RECEIVEBYTES) +
             "\n loadconst r3 100\n call r0 4 1\n",
         "ready\n"},
        {"a download",
         "getglobal r0 \"downloadfile\"\n loadconst r1 \"http://127.0.0.1:PORT/never\"\n call r0 2 1\n",
         "\r\n\r\n"},
    };
    for (const Case &c : cases) {
        Listener listener;
        ASSERT_GT(listener.port, 0);
        std::string port = std::to_string(listener.port);
        std::string wait = c.wait;
        // The port is known only once the listener exists, so the download's address carries a
        // placeholder that is replaced here. The receive cases have no placeholder and get the
        // port through the prefix.
        if (size_t at = wait.find("PORT"); at != std::string::npos) wait.replace(at, 4, port);
        std::string connect = std::string(c.marker) == "ready\n" ? R"(
    getglobal r0 "openconnection"
    loadconst r1 1
    loadconst r2 "127.0.0.1"
    loadconst r3 )" + port + R"(
    call r0 4 1
    getglobal r0 "senddata"
    loadconst r1 1
    loadconst r2 "ready\n"
    call r0 3 1
)"
                                                                 : "";
        playertest::TempDir dir;
        // A network time-out of 0 means no limit, which leaves the signal as the way out of the
        // wait. The debugprint after the wait leaves a trace in the output if the call returns to
        // the script.
        stoptest::BackgroundPlayer player(dir, R"(
    getglobal r0 "setnetworktimeout"
    loadconst r1 0
    call r0 2 1
)" + connect + wait + R"(
    getglobal r0 "debugprint"
    loadconst r1 "the wait returned"
    call r0 2 1
    return r0 1
)");
        ASSERT_TRUE(player.Started());
        ASSERT_TRUE(listener.AwaitMarker(c.marker)) << c.what << ": " << player.Output();
        // A player ended by SIGTERM is expected to shut down in order and exit with 0, not to die
        // from the signal.
        EXPECT_EQ(player.SignalAndWait(SIGTERM), 0) << c.what;
        EXPECT_EQ(player.Output().find("the wait returned"), std::string::npos) << c.what;
    }
}

} // namespace
