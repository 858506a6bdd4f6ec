// The serial library in a whole run of the player: start-up opens it, shutdown restores and
// closes a port that the script left open, and a signal ends a read that waits.
#include "io/serial/pty_pair.h"
#include "io/serial/serial_port.h"
#include "support/player_test_support.h"
#include "support/stop_request.h"

#include <termios.h>

namespace
{

TEST(SerialPlayer, ShutdownRestoresAPortTheScriptLeftOpen)
{
    SKIP_WITHOUT_PLAYER();
    serialtest::PtyPair pair;
    ASSERT_PTY_PAIR(pair);
    // Held open so that the terminal and its settings outlive the player.
    int fd = open(pair.a.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios before{};
    ASSERT_EQ(tcgetattr(fd, &before), 0);
    ASSERT_NE(cfgetospeed(&before), B460800);

    playertest::TempDir dir;
    std::string path = dir.File("serial.vxa");
    playertest::WriteBytes(path, vxpack::AppletBuilder()
                                     .Script(vxasm::Assemble(R"(
    getglobal r0 "openserialport"
    loadconst r1 1
    loadconst r2 ")" + pair.a + R"("
    newtable r3 0 2
    settable r3 "baudrate" 8
    settable r3 "flowcontrol" 1
    call r0 4 1
    getglobal r0 "getbaudrate"
    loadconst r1 1
    call r0 2 2
    getglobal r1 "debugprint"
    move r2 r0
    call r1 2 1
    return r0 1
)"))
                                     .Build(false));
    playertest::RunResult run = playertest::RunPlayer({path, "-QUIET"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "8\n");

    termios after{};
    ASSERT_EQ(tcgetattr(fd, &after), 0);
    close(fd);
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
    EXPECT_EQ(after.c_cflag, before.c_cflag);
}

// SIGTERM while the script waits in a read without a time-out: the player ends at once, as
// after any stop request, and restores the port.
TEST(SerialPlayer, ASignalEndsAWaitingRead)
{
    SKIP_WITHOUT_PLAYER();
    serialtest::PtyPair pair;
    ASSERT_PTY_PAIR(pair);
    SerialPortRecord *peer = SerialNewRecord();
    ASSERT_NE(peer, nullptr);
    ASSERT_EQ(SerialOpen(peer, pair.b.c_str()), SERIAL_OK);
    playertest::TempDir dir;
    stoptest::BackgroundPlayer player(dir, R"(
    getglobal r0 "openserialport"
    loadconst r1 1
    loadconst r2 ")" + pair.a + R"("
    call r0 3 1
    getglobal r0 "writeserialdata"
    loadconst r1 1
    loadconst r2 "ready"
    call r0 3 1
    getglobal r0 "readserialdata"
    loadconst r1 1
    loadconst r2 10
    call r0 3 2
    getglobal r1 "debugprint"
    loadconst r2 "read returned"
    call r1 2 1
    return r0 1
)");
    ASSERT_TRUE(player.Started());
    std::string ready;
    char buffer[16];
    while (ready.size() < 5) {
        size_t got = 0;
        if (SerialReadTimeout(peer, buffer, sizeof buffer, 20000, &got) != SERIAL_OK) break;
        ready.append(buffer, got);
    }
    ASSERT_EQ(ready, "ready") << player.Output();
    EXPECT_EQ(player.SignalAndWait(SIGTERM), 0);
    EXPECT_EQ(player.Output().find("read returned"), std::string::npos);
    SerialFreeRecord(peer);
}

} // namespace
