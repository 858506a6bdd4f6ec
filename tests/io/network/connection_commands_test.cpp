// The connection, server and UDP commands against peers on loopback: line exchanges with an
// echo peer and between our own client and server (IPv4 and IPv6), the dispatcher's polls,
// refused and unknown connections, time-outs, UDP round trips and empty datagrams, address
// queries, name resolution and the settings.
#include "io/network/net_fixture.h"

#include "libs/string/string_commands.h"
#include "vm/api.h"
#include "vxasm/vxasm.h"

#include <arpa/inet.h>
#include <chrono>
#include <limits>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>

namespace
{

using libtest::Arg;
using libtest::Fields;
using libtest::nil;
using nettest::NetTest;
using nettest::PeerProcess;
using nettest::PeerScript;
using nettest::Python;

bool HaveIpv6Loopback()
{
    int s = socket(AF_INET6, SOCK_STREAM, 0);
    if (s < 0) return false;
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    bool ok = bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    close(s);
    return ok;
}

class ConnectionCommands : public NetTest
{
  protected:
    void *Handle(int index) { return VmToUserdata(state, index); }
};

TEST_F(ConnectionCommands, LinesWithTheEchoPeerOverBothFamilies)
{
    for (const char *host : {"127.0.0.1", "::1"}) {
        if (std::string(host) == "::1" && !HaveIpv6Loopback()) continue;
        PeerProcess peer;
        ASSERT_TRUE(peer.Start({Python(), PeerScript("tcp_echo.py"), "echo", host}));
        Ok("OpenConnection", {1, host, peer.port, Fields({{"protocol", IPAUTO}})});
        Ok("SendData", {1, "hello\nsecond line\n"});
        EXPECT_EQ(Number(1), 18);
        Ok("ReceiveData", {1, RECEIVELINE});
        EXPECT_EQ(String(1), "echo:hello");
        EXPECT_EQ(Number(2), 10);
        EXPECT_EQ(Number(3), 1);
        Ok("ReceiveData", {1, RECEIVEBYTES, 6});
        EXPECT_EQ(String(1), "echo:s");
        Ok("ReceiveData", {1, RECEIVELINE});
        EXPECT_EQ(String(1), "econd line");
        Ok("GetConnectionPort", {1});
        EXPECT_EQ(Number(1), peer.port);
        Ok("GetConnectionIP", {1});
        EXPECT_EQ(String(1), host);
        Ok("GetConnectionProtocol", {1});
        EXPECT_EQ(Number(1), std::string(host) == "::1" ? IPV6 : IPV4);
        Ok("GetLocalIP", {1});
        EXPECT_EQ(String(1), host);
        Ok("CloseConnection", {1});
        EXPECT_EQ(Call("CloseConnection", {1}), ERR_FINDCLIENT);
    }
}

TEST_F(ConnectionCommands, OurServerAndClientExchangeLines)
{
    Ok("CreateServer", {nil, 0, "127.0.0.1"});
    ObjectId serverId{0, Handle(1)};
    ASSERT_NE(serverId.handle, nullptr);
    Ok("GetLocalPort", {Arg::LightArg(serverId.handle), NETWORKSERVER});
    int port = static_cast<int>(Number(1));
    ASSERT_GT(port, 0);
    Ok("GetLocalIP", {Arg::LightArg(serverId.handle), NETWORKSERVER});
    EXPECT_EQ(String(1), "127.0.0.1");
    Ok("OpenConnection", {nil, "127.0.0.1", port});
    void *client = Handle(1);
    ServerObject *server = nullptr;
    ASSERT_EQ(FindServer(serverId, &server), 0);
    ObjectId accepted{};
    int got = 0;
    for (int i = 0; i < 500 && !got; i++) {
        got = PollServerAccept(server, &accepted);
        if (!got) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(got, 1);
    ClientObject *serverSide = nullptr;
    ASSERT_EQ(FindConnection(accepted, &serverSide), 0);
    EXPECT_EQ(PollConnectionData(serverSide), 0);
    Ok("SendData", {Arg::LightArg(client), "ping\r\n"});
    for (int i = 0; i < 500 && !PollConnectionData(serverSide); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(serverSide->dataPending, 1);
    // Only once per arrival until it is read.
    EXPECT_EQ(PollConnectionData(serverSide), 0);
    Ok("ReceiveData", {Arg::LightArg(accepted.handle), RECEIVELINE});
    EXPECT_EQ(String(1), "ping");
    EXPECT_EQ(serverSide->dataPending, 0);
    Ok("SendData", {Arg::LightArg(accepted.handle), "pong\n"});
    Ok("ReceiveData", {Arg::LightArg(client), RECEIVELINE});
    EXPECT_EQ(String(1), "pong");
    // The client closes: the server side sees it once.
    Ok("CloseConnection", {Arg::LightArg(client)});
    int closed = 0;
    for (int i = 0; i < 500 && !closed; i++) {
        closed = PollConnectionClosed(serverSide);
        if (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(PollConnectionClosed(serverSide), 0);
    // Removing the object under the dispatcher's cursor moves the cursor on.
    ConnectionCursor = &serverSide->header;
    Ok("CloseConnection", {Arg::LightArg(accepted.handle)});
    EXPECT_EQ(ConnectionCursor, nullptr);
    Ok("CloseServer", {Arg::LightArg(serverId.handle)});
    EXPECT_EQ(Call("CloseServer", {7}), ERR_FINDSERVER);
}

TEST_F(ConnectionCommands, ReceiveAllWithCallbackAndData)
{
    PeerProcess peer;
    ASSERT_TRUE(peer.Start({Python(), PeerScript("tcp_echo.py"), "send", "127.0.0.1", "0123456789"}));
    Ok("OpenConnection", {1, "127.0.0.1", peer.port});
    // Collect what the callback gets through a global table.
    lua_settop(state, 0);
    lua_pushstring(state, "pieces");
    lua_newtable(state);
    lua_settable(state, VM_GLOBALSINDEX);
    auto callback = Arg(std::function<void(VmState *)>([](VmState *s) {
        VmPushCClosure(
            s,
            [](VmState *l) -> int {
                lua_pushstring(l, "pieces");
                lua_gettable(l, VM_GLOBALSINDEX);
                lua_pushstring(l, "data");
                lua_gettable(l, 1);
                VmRawSetIndex(l, -2, 1 + static_cast<int>(lua_tonumber(l, 2)));
                lua_pushnumber(l, 0);
                return 1;
            },
            0);
    }));
    Ok("ReceiveData", {1, RECEIVEALL, 1, callback, 41});
    EXPECT_EQ(String(1), "");
    EXPECT_EQ(Number(2), 10);
    EXPECT_EQ(Number(3), 1);
    Ok("ReceiveData", {1, RECEIVEALL});
    EXPECT_EQ(Number(2), 0);
    EXPECT_EQ(Number(3), 0);
}

TEST_F(ConnectionCommands, ErrorsOfConnections)
{
    // A port where nothing listens.
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(s, reinterpret_cast<sockaddr *>(&address), length);
    getsockname(s, reinterpret_cast<sockaddr *>(&address), &length);
    int closedPort = ntohs(address.sin_port);
    close(s);
    ErrorCode code = Call("OpenConnection", {1, "127.0.0.1", closedPort});
    EXPECT_EQ(code, ERR_SOCKET);
    EXPECT_NE(Message(code).find("Connection refused"), std::string::npos) << Message(code);
    code = Call("OpenConnection", {1, "127.0.0.1", 80, Fields({{"adapter", "none"}})});
    EXPECT_EQ(code, ERR_SOCKET);
    EXPECT_NE(Message(code).find("connection refused"), std::string::npos);
    EXPECT_EQ(Call("OpenConnection", {1, "127.0.0.1", 0}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("OpenConnection", {1, "127.0.0.1", 65536}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("OpenConnection", {1, "no.such.host.invalid", 80}), ERR_SOCKET);
    EXPECT_EQ(Call("SendData", {3, "x"}), ERR_FINDCLIENT);
    EXPECT_EQ(Call("ReceiveData", {3, RECEIVELINE}), ERR_FINDCLIENT);

    PeerProcess silent;
    ASSERT_TRUE(silent.Start({Python(), PeerScript("tcp_echo.py"), "silent", "127.0.0.1"}));
    Ok("OpenConnection", {2, "127.0.0.1", silent.port});
    EXPECT_EQ(Call("ReceiveData", {2, RECEIVEBYTES, 0}), ERR_WRONGUSAGE);
    Ok("SendData", {2, ""});
    EXPECT_EQ(Number(1), 0);
    // A time-out in script use is no error: what came (nothing) is returned.
    Ok("SetNetworkTimeout", {150});
    auto start = std::chrono::steady_clock::now();
    Ok("ReceiveData", {2, RECEIVELINE});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(String(1), "");
    EXPECT_EQ(Number(2), 0);
    EXPECT_EQ(Call("SetNetworkTimeout", {-1}), ERR_WRONGUSAGE);
}

// Ports outside 0 to 65535 are refused, and so is a port that is no number at all.
TEST_F(ConnectionCommands, ServerAndUdpPortsOutsideTheirRangeAreRefused)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(),
                 inf = std::numeric_limits<double>::infinity();
    for (double port : {nan, -nan, inf, -inf, -1.0, 65536.0}) {
        EXPECT_EQ(Call("CreateServer", {5, port, "127.0.0.1"}), ERR_WRONGUSAGE) << port;
        EXPECT_EQ(Call("CreateUDPObject", {5, port, "127.0.0.1", UDPSERVER}), ERR_WRONGUSAGE) << port;
    }
}

TEST_F(ConnectionCommands, UdpRoundTripsAndEmptyDatagrams)
{
    PeerProcess echo;
    ASSERT_TRUE(echo.Start({Python(), PeerScript("udp_echo.py"), "127.0.0.1"}));
    Ok("CreateUDPObject", {1, echo.port, "127.0.0.1", UDPCLIENT});
    Ok("CreateUDPObject", {2, 0, "127.0.0.1", UDPSERVER});
    Ok("GetLocalPort", {2, NETWORKUDP});
    int serverPort = static_cast<int>(Number(1));
    Ok("GetLocalIP", {2, NETWORKUDP});
    EXPECT_EQ(String(1), "127.0.0.1");
    EXPECT_EQ(Call("GetConnectionIP", {2, NETWORKUDP}), ERR_WRONGUSAGE);
    Ok("GetConnectionPort", {1, NETWORKUDP});
    EXPECT_EQ(Number(1), echo.port);

    // A host and port given to a client object are ignored.
    Ok("SendUDPData", {1, "datagram one", "10.0.0.1", 9});
    EXPECT_EQ(Number(1), 12);
    UDPObject *client = nullptr;
    ASSERT_EQ(FindUDPObject(ObjectId{1, nullptr}, &client), 0);
    for (int i = 0; i < 500 && !PollUdpData(client); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(client->dataPending, 1);
    Ok("ReceiveUDPData", {1});
    EXPECT_EQ(String(1), "datagram one");
    EXPECT_EQ(String(2), "127.0.0.1");
    EXPECT_EQ(Number(3), echo.port);
    EXPECT_EQ(client->dataPending, 0);
    Ok("ReceiveUDPData", {1});
    EXPECT_EQ(String(1), "");
    EXPECT_EQ(String(2), "");

    // Between our own objects; an empty datagram arrives as an empty datagram, once.
    Ok("SendUDPData", {1, "x"});
    Ok("CreateUDPObject", {3, 0, "*", UDPNONE});
    Ok("SendUDPData", {3, "to the server", "127.0.0.1", serverPort});
    int peer = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(serverPort));
    ASSERT_EQ(sendto(peer, "", 0, 0, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    close(peer);
    UDPObject *server = nullptr;
    ASSERT_EQ(FindUDPObject(ObjectId{2, nullptr}, &server), 0);
    for (int i = 0; i < 500 && !PollUdpData(server); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    Ok("ReceiveUDPData", {2, 100000});
    EXPECT_EQ(String(1), "to the server");
    EXPECT_EQ(String(2), "127.0.0.1");
    for (int i = 0; i < 500 && !PollUdpData(server); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(server->dataPending, 1);
    Ok("ReceiveUDPData", {2});
    EXPECT_EQ(String(1), "");
    EXPECT_EQ(String(2), "127.0.0.1");
    EXPECT_NE(Number(3), 0);
    // Nothing is left to be peeked.
    EXPECT_EQ(PollUdpData(server), 0);

    EXPECT_EQ(Call("SendUDPData", {3, ""}), ERR_WRONGUSAGE);
    ErrorCode code = Call("SendUDPData", {3, "x", "localhost", serverPort});
    EXPECT_EQ(code, ERR_SOCKET);
    EXPECT_EQ(Call("SendUDPData", {3, "x", "127.0.0.1", 0}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("CreateUDPObject", {4, 0, "*", UDPCLIENT}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("CreateUDPObject", {4, 0, "*", 7}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("CloseUDPObject", {9}), ERR_FINDUDPOBJECT);
    Ok("CloseUDPObject", {3});
}

TEST_F(ConnectionCommands, NamesAndSettings)
{
    Ok("ToIP", {"127.0.0.1"});
    EXPECT_EQ(String(1), "127.0.0.1");
    Ok("ToIP", {"localhost", IPV4});
    EXPECT_EQ(String(1), "127.0.0.1");
    Ok("SetNetworkProtocol", {IPAUTO});
    EXPECT_EQ(Call("ToIP", {"localhost"}), ERR_WRONGUSAGE);
    Ok("SetNetworkProtocol", {IPV4});
    Ok("ResolveHostName", {"127.0.0.1"});
    EXPECT_EQ(Type(1), VM_TTABLE);
    VmRawGetIndex(state, 1, 0);
    EXPECT_EQ(FieldNumber(-1, "protocol"), IPV4);
    lua_pushstring(state, "address");
    VmRawGet(state, -2);
    EXPECT_EQ(String(-1), "127.0.0.1");
    Ok("GetHostName", {});
    EXPECT_FALSE(String(1).empty());
    EXPECT_EQ(Call("ResolveHostName", {"no.such.host.invalid"}), ERR_SOCKET);
    Ok("GetMACAddress", {});
    EXPECT_FALSE(String(1).empty());
}

TEST_F(ConnectionCommands, IsOnlineAsksTheConfiguredHost)
{
    PeerProcess peer;
    ASSERT_TRUE(peer.Start({Python(), PeerScript("tcp_echo.py"), "silent", "127.0.0.1"}));
    setenv("VX_ONLINE_TEST_HOST", "127.0.0.1", 1);
    setenv("VX_ONLINE_TEST_PORT", std::to_string(peer.port).c_str(), 1);
    Ok("IsOnline", {});
    EXPECT_EQ(Number(1), 1);
    peer.Stop();
    Ok("IsOnline", {});
    EXPECT_EQ(Number(1), 0);
    unsetenv("VX_ONLINE_TEST_HOST");
    unsetenv("VX_ONLINE_TEST_PORT");
}

} // namespace

namespace
{

using libtest::Arg;
using libtest::Fields;
using nettest::NetTest;
using nettest::PeerProcess;
using nettest::PeerScript;
using nettest::Python;

// Receives that deliver nothing still give the data as a string, so that a script can hand it
// on to a string command.
TEST_F(NetTest, EmptyReceivesGiveEmptyStrings)
{
    PeerProcess sender, silent, udp;
    ASSERT_TRUE(sender.Start({Python(), PeerScript("tcp_echo.py"), "send", "127.0.0.1", "abc"}));
    ASSERT_TRUE(silent.Start({Python(), PeerScript("tcp_echo.py"), "silent", "127.0.0.1"}));
    ASSERT_TRUE(udp.Start({Python(), PeerScript("udp_echo.py"), "127.0.0.1"}));
    Ok("OpenConnection", {1, "127.0.0.1", sender.port});
    Ok("OpenConnection", {2, "127.0.0.1", silent.port});
    Ok("CreateUDPObject", {3, udp.port, "127.0.0.1", UDPCLIENT});
    auto callback = Arg(std::function<void(VmState *)>([](VmState *s) {
        VmPushCClosure(
            s,
            [](VmState *l) -> int {
                lua_pushnumber(l, 0);
                return 1;
            },
            0);
    }));
    struct Case {
        const char *what;
        std::vector<Arg> args;
        const char *command;
    };
    const Case cases[] = {
        {"a callback took the data", {1, RECEIVEALL, 1, callback}, "ReceiveData"},
        {"nothing queued, no wait", {2, RECEIVEALL, 0}, "ReceiveData"},
        {"a line time-out", {2, RECEIVELINE}, "ReceiveData"},
        {"no datagram waiting", {3}, "ReceiveUDPData"},
    };
    Ok("SetNetworkTimeout", {100});
    for (const Case &c : cases) {
        ASSERT_EQ(Call(c.command, c.args), 0) << c.what;
        ASSERT_EQ(Top(), 3) << c.what;
        EXPECT_EQ(Type(1), VM_TSTRING) << c.what;
        EXPECT_EQ(String(1), "") << c.what;
        if (std::string(c.command) == "ReceiveUDPData") {
            EXPECT_EQ(Type(2), VM_TSTRING) << c.what;
            EXPECT_EQ(Type(3), VM_TNUMBER) << c.what;
        }
    }
    // The same as a script sees it: the data goes on to a string command.
    InitStringLibrary(state);
    std::vector<uint8_t> chunk = vxasm::Assemble(R"(
    getglobal r0 "receiveudpdata"
    loadconst r1 3
    call r0 2 4
    getglobal r3 "strlen"
    move r4 r0
    call r3 2 2
    getglobal r4 "receivedata"
    loadconst r5 2
    loadconst r6 0
    loadconst r7 0
    call r4 4 2
    getglobal r5 "strlen"
    move r6 r4
    call r5 2 2
    getglobal r6 "receivedata"
    loadconst r7 1
    loadconst r8 0
    loadconst r9 1
    closure r10 take
    call r6 5 2
    getglobal r7 "strlen"
    move r8 r6
    call r7 2 2
    return r3 6
.function take
    .params 1
    loadconst r1 0
    return r1 2
.end
)");
    lua_settop(state, 0);
    ASSERT_EQ(VmLoadBuffer(state, chunk.data(), chunk.size(), "=empty"), 0);
    ErrorCode code = lua_pcall(state, 0, VM_MULTRET, 0);
    ASSERT_EQ(code, 0) << Message(code);
    ASSERT_EQ(Top(), 5);
    EXPECT_EQ(Number(1), 0);
    EXPECT_EQ(Number(2), 0);
    EXPECT_EQ(Number(5), 0);
}

// A peer that never ends a line, or never stops sending, cannot grow the player without a
// bound: the line and the whole stream stop at their caps with 1000, as a full receive
// buffer does, and the connection answers again afterwards.
TEST_F(NetTest, LinesAndWholeStreamsStopAtTheirCaps)
{
    struct Case {
        const char *what;
        int mode;
        size_t cap;
    };
    const Case cases[] = {
        {"a line without a line feed", RECEIVELINE, kReceiveLineCap},
        {"a whole stream", RECEIVEALL, kReceiveAllCap},
    };
    for (const Case &c : cases) {
        PeerProcess flood;
        size_t sent = c.cap + (size_t{1} << 20);
        ASSERT_TRUE(
            flood.Start({Python(), PeerScript("tcp_echo.py"), "flood", "127.0.0.1", std::to_string(sent)}));
        Ok("OpenConnection", {1, "127.0.0.1", flood.port});
        ErrorCode code = Call("ReceiveData", {1, c.mode});
        EXPECT_EQ(code, ERR_MEM) << c.what;
        // What is left of the stream is still there to be read.
        Ok("ReceiveData", {1, RECEIVEBYTES, 10});
        EXPECT_EQ(String(1), std::string(10, 'x')) << c.what;
        Ok("CloseConnection", {1});
    }
}

} // namespace
