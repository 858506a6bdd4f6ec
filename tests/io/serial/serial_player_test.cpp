// The serial library in a whole run of the player: start-up opens it, and shutdown restores
// and closes a port that the script left open.
#include "io/serial/pty_pair.h"
#include "support/player_test_support.h"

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

} // namespace
