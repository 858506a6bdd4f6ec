// A script assembled with vxasm talks to an echo peer and downloads over HTTP: the commands
// as the interpreter calls them.
#include "io/network/net_fixture.h"

#include "vm/api.h"
#include "vxasm/vxasm.h"

namespace
{

using nettest::NetTest;
using nettest::PeerProcess;
using nettest::PeerScript;
using nettest::Python;

// The nil in r1 leaves the choice of a connection number to openconnection, and the script passes
// the number it got in r0 on to the later calls. "call r2 2 3" takes one argument and leaves two
// results in r2 and r3, so "return r1 4" hands back three values: the received line, the
// downloaded text and its length.
TEST_F(NetTest, ScriptExchangesLinesAndDownloads)
{
    PeerProcess echo, http;
    ASSERT_TRUE(echo.Start({Python(), PeerScript("tcp_echo.py"), "echo", "127.0.0.1"}));
    ASSERT_TRUE(http.Start({Python(), PeerScript("http_peer.py"), dir}));
    std::string text = R"(
    getglobal r0 "openconnection"
    loadnil r1 r1
    loadconst r2 "127.0.0.1"
    loadconst r3 )" + std::to_string(echo.port) +
                       R"(
    call r0 4 2
    getglobal r1 "senddata"
    move r2 r0
    loadconst r3 "from a script\n"
    call r1 3 1
    getglobal r1 "receivedata"
    move r2 r0
    loadconst r3 2
    call r1 3 2
    getglobal r2 "closeconnection"
    move r3 r0
    call r2 2 1
    getglobal r2 "downloadfile"
    loadconst r3 "http://127.0.0.1:)" +
                       std::to_string(http.port) +
                       R"(/hello"
    call r2 2 3
    return r1 4
)";
    std::vector<uint8_t> chunk = vxasm::Assemble(text);
    // An empty stack before loading makes the results land at 1 to 3, where the checks below look
    // for them.
    lua_settop(state, 0);
    ASSERT_EQ(VmLoadBuffer(state, chunk.data(), chunk.size(), "=network"), 0);
    ErrorCode code = lua_pcall(state, 0, VM_MULTRET, 0);
    ASSERT_EQ(code, 0) << Message(code);
    ASSERT_EQ(Top(), 3);
    EXPECT_EQ(String(1), "echo:from a script");
    EXPECT_EQ(String(2), "hello");
    EXPECT_EQ(Number(3), 5);
    // The script closed its connection and the download must leave none behind, so the list is
    // empty again.
    EXPECT_EQ(ConnectionList, nullptr);
}

} // namespace
