// The termios back end alone: how each setting changes the terminal flags, the control
// characters of XON/XOFF, records that are not open, device paths at the record's limit,
// binary transparency and XON/XOFF over a socat pseudo-terminal pair.
#include "io/serial/serial_port.h"

#include "io/serial/pty_pair.h"

#include <cstring>
#include <string>
#include <unistd.h>

namespace
{

using serialtest::PtyPair;

struct FlagCase {
    SerialSetting setting;
    int value;
    tcflag_t cflagBefore;
    tcflag_t cflagSet, cflagClear; // bits that must be set and clear afterwards
    tcflag_t iflagSet, iflagClear;
};

TEST(SerialSettings, EachValueSetsItsFlags)
{
    const FlagCase cases[] = {
        {SerialSetting::DataBits, DATA_5, CS8, CS5, CSIZE & ~CS5, 0, 0},
        {SerialSetting::DataBits, DATA_6, CS8, CS6, CSIZE & ~CS6, 0, 0},
        {SerialSetting::DataBits, DATA_7, CS8, CS7, CSIZE & ~CS7, 0, 0},
        {SerialSetting::DataBits, DATA_8, CS5, CS8, 0, 0, 0},
        // No parity keeps PARODD as it was.
        {SerialSetting::Parity, PARITY_NONE, PARENB | PARODD, PARODD, PARENB, 0, 0},
        {SerialSetting::Parity, PARITY_ODD, 0, PARENB | PARODD, 0, 0, 0},
        {SerialSetting::Parity, PARITY_EVEN, PARODD, PARENB, PARODD, 0, 0},
        {SerialSetting::StopBits, STOP_1, CSTOPB, 0, CSTOPB, 0, 0},
        {SerialSetting::StopBits, STOP_2, 0, CSTOPB, 0, 0, 0},
        {SerialSetting::Flow, FLOW_OFF, CRTSCTS, 0, CRTSCTS, 0, IXON | IXOFF | IXANY},
        {SerialSetting::Flow, FLOW_HARDWARE, 0, CRTSCTS, 0, 0, IXON | IXOFF | IXANY},
        {SerialSetting::Flow, FLOW_XON_XOFF, CRTSCTS, 0, CRTSCTS, IXON | IXOFF | IXANY, 0},
    };
    for (const FlagCase &c : cases) {
        termios t{};
        t.c_cflag = c.cflagBefore;
        t.c_iflag = (c.iflagClear != 0) ? c.iflagClear : 0;
        ASSERT_EQ(SerialApplySetting(&t, c.setting, c.value), SERIAL_OK);
        std::string what =
            "setting " + std::to_string(static_cast<int>(c.setting)) + " value " + std::to_string(c.value);
        EXPECT_EQ(t.c_cflag & c.cflagSet, c.cflagSet) << what;
        EXPECT_EQ(t.c_cflag & c.cflagClear, 0u) << what;
        EXPECT_EQ(t.c_iflag & c.iflagSet, c.iflagSet) << what;
        EXPECT_EQ(t.c_iflag & c.iflagClear, 0u) << what;
    }

    const speed_t speeds[] = {B300, B2400, B4800, B9600, B19200, B38400, B57600, B115200, B460800};
    for (int index = BAUD_300; index <= BAUD_460800; index++) {
        termios t{};
        ASSERT_EQ(SerialApplySetting(&t, SerialSetting::Baud, index), SERIAL_OK);
        EXPECT_EQ(cfgetospeed(&t), speeds[index]) << index;
        EXPECT_EQ(cfgetispeed(&t), speeds[index]) << index;
    }
}

TEST(SerialSettings, ValuesOutsideTheirTableChangeNothing)
{
    const std::pair<SerialSetting, int> bad[] = {
        {SerialSetting::Baud, -1},    {SerialSetting::Baud, 9},   {SerialSetting::DataBits, -1},
        {SerialSetting::DataBits, 4}, {SerialSetting::Parity, 3}, {SerialSetting::Parity, -1},
        {SerialSetting::StopBits, 2}, {SerialSetting::Flow, 3},   {SerialSetting::Flow, -1},
    };
    for (const auto &[setting, value] : bad) {
        termios t{};
        std::memset(&t, 0x5A, sizeof t);
        termios before = t;
        EXPECT_EQ(SerialApplySetting(&t, setting, value), SERIAL_BADVALUE) << value;
        EXPECT_EQ(std::memcmp(&t, &before, sizeof t), 0) << value;
    }
}

// XON/XOFF needs the standard characters; with any other flow control they are disabled with
// the system's own value, not 0xFF, which is an ordinary data byte.
TEST(SerialSettings, FlowControlCharacters)
{
    termios t{};
    t.c_cc[VSTART] = 0xFF;
    t.c_cc[VSTOP] = 0xFF;
    ASSERT_EQ(SerialApplySetting(&t, SerialSetting::Flow, FLOW_XON_XOFF), SERIAL_OK);
    EXPECT_EQ(t.c_cc[VSTART], 0x11);
    EXPECT_EQ(t.c_cc[VSTOP], 0x13);
    for (int flow : {FLOW_OFF, FLOW_HARDWARE}) {
        ASSERT_EQ(SerialApplySetting(&t, SerialSetting::Flow, flow), SERIAL_OK);
        EXPECT_EQ(t.c_cc[VSTART], _POSIX_VDISABLE) << flow;
        EXPECT_EQ(t.c_cc[VSTOP], _POSIX_VDISABLE) << flow;
    }
}

TEST(SerialRecord, NewRecordAndPortsThatAreNotOpen)
{
    SerialPortRecord *record = SerialNewRecord();
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->device, "/dev/ttyS0");
    EXPECT_EQ(record->baud, BAUD_9600);
    EXPECT_EQ(record->dataBits, DATA_8);
    EXPECT_EQ(record->stopBits, STOP_1);
    EXPECT_EQ(record->flow, FLOW_OFF);
    EXPECT_EQ(record->parity, PARITY_NONE);
    EXPECT_EQ(record->open, 0);
    EXPECT_EQ(record->dtr, 0);
    EXPECT_EQ(record->rts, 0);

    char buffer[4];
    size_t count = 0;
    int value = 0;
    EXPECT_EQ(SerialSetBaud(record, BAUD_300), SERIAL_NOTOPEN);
    EXPECT_EQ(SerialSetDataBits(record, DATA_8), SERIAL_NOTOPEN);
    EXPECT_EQ(SerialSetParity(record, PARITY_NONE), SERIAL_NOTOPEN);
    EXPECT_EQ(SerialSetStopBits(record, STOP_1), SERIAL_NOTOPEN);
    EXPECT_EQ(SerialSetFlow(record, FLOW_OFF), SERIAL_NOTOPEN);
    EXPECT_EQ(SerialSetDTR(record, 1), SERIAL_NOTOPEN);
    EXPECT_EQ(SerialSetRTS(record, 1), SERIAL_NOTOPEN);
    EXPECT_EQ(SerialGetDTR(record, &value), SERIAL_NOTOPEN);
    EXPECT_EQ(SerialFlush(record), SERIAL_NOTOPEN);
    EXPECT_EQ(SerialRead(record, buffer, sizeof buffer, &count), SERIAL_NOTOPEN);
    EXPECT_EQ(SerialReadTimeout(record, buffer, sizeof buffer, 10, &count), SERIAL_NOTOPEN);
    EXPECT_EQ(SerialWrite(record, "x", 1, &count), SERIAL_NOTOPEN);
    EXPECT_EQ(SerialWriteTimeout(record, "x", 1, 10, &count), SERIAL_NOTOPEN);
    EXPECT_EQ(SerialPending(record, &value), SERIAL_NOTOPEN);
    EXPECT_EQ(SerialDrainInput(record), SERIAL_NOTOPEN);
    EXPECT_EQ(SerialClose(record), SERIAL_NOTOPEN);
    EXPECT_EQ(record->baud, BAUD_9600);

    EXPECT_EQ(SerialOpen(record, "/nonexistent/tty"), SERIAL_OPENFAILED);
    // Not a terminal: the attributes cannot be read.
    EXPECT_EQ(SerialOpen(record, "/dev/null"), SERIAL_ATTRFAILED);
    EXPECT_EQ(record->open, 0);
    SerialFreeRecord(record);
}

class SerialPortPair : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_PTY_PAIR(pair);
        a = SerialNewRecord();
        b = SerialNewRecord();
        ASSERT_TRUE(a && b);
    }
    void TearDown() override
    {
        SerialFreeRecord(a);
        SerialFreeRecord(b);
    }

    // Reads until count bytes came or nothing came for two seconds.
    static std::string ReadBytes(SerialPortRecord *record, size_t count)
    {
        std::string out;
        char buffer[512];
        while (out.size() < count) {
            size_t got = 0;
            int result = SerialReadTimeout(record, buffer, sizeof buffer, 2000, &got);
            out.append(buffer, got);
            if (result != SERIAL_OK) break;
        }
        return out;
    }
    static void WriteAll(SerialPortRecord *record, const std::string &data)
    {
        size_t written = 0;
        ASSERT_EQ(SerialWrite(record, data.data(), data.size(), &written), SERIAL_OK);
        ASSERT_EQ(written, data.size());
    }

    PtyPair pair;
    SerialPortRecord *a = nullptr;
    SerialPortRecord *b = nullptr;
};

// A path longer than the record holds is refused whole; cutting it would open another
// device, here the link named by its first 30 characters.
TEST_F(SerialPortPair, DevicePathsAtTheLimit)
{
    std::string limit = pair.folder + "/" + std::string(kSerialDeviceMax - pair.folder.size() - 1, 'p');
    ASSERT_EQ(limit.size(), kSerialDeviceMax);
    std::string longer = limit + "q";
    ASSERT_EQ(symlink(pair.a.c_str(), limit.c_str()), 0);
    ASSERT_EQ(symlink(pair.a.c_str(), longer.c_str()), 0);

    EXPECT_EQ(SerialOpen(b, longer.c_str()), SERIAL_OPENFAILED);
    EXPECT_EQ(b->open, 0);
    EXPECT_EQ(SerialOpen(a, limit.c_str()), SERIAL_OK);
    EXPECT_EQ(a->open, 1);
    EXPECT_EQ(std::string(a->device), limit);
    unlink(limit.c_str());
    unlink(longer.c_str());
}

TEST_F(SerialPortPair, EveryByteValuePassesBothWays)
{
    ASSERT_EQ(SerialOpen(a, pair.a.c_str()), SERIAL_OK);
    ASSERT_EQ(SerialOpen(b, pair.b.c_str()), SERIAL_OK);
    std::string all;
    for (int i = 0; i < 256; i++)
        all += static_cast<char>(i);
    WriteAll(a, all);
    EXPECT_EQ(ReadBytes(b, all.size()), all);
    WriteAll(b, all);
    EXPECT_EQ(ReadBytes(a, all.size()), all);
}

// With XON/XOFF on, DC1 and DC3 steer the output and 0xFF is data like any other byte.
TEST_F(SerialPortPair, XonXoffUsesTheStandardCharacters)
{
    a->flow = FLOW_XON_XOFF;
    ASSERT_EQ(SerialOpen(a, pair.a.c_str()), SERIAL_OK);
    ASSERT_EQ(SerialOpen(b, pair.b.c_str()), SERIAL_OK);
    ASSERT_EQ(a->flow, FLOW_XON_XOFF);

    WriteAll(b, "\xFF"
                "A\xFF"
                "B");
    EXPECT_EQ(ReadBytes(a, 4), "\xFF"
                               "A\xFF"
                               "B");

    // XOFF from the peer holds a's output back until XON; a timed write meanwhile waits
    // its time and gives up instead of blocking.
    WriteAll(b, "\x13");
    usleep(200000);
    size_t written = 0;
    EXPECT_EQ(SerialWriteTimeout(a, "held", 4, 300, &written), SERIAL_TIMEOUT);
    EXPECT_EQ(written, 0u);
    WriteAll(b, "\x11");
    usleep(200000);
    EXPECT_EQ(SerialWriteTimeout(a, "held", 4, 2000, &written), SERIAL_OK);
    EXPECT_EQ(written, 4u);
    EXPECT_EQ(ReadBytes(b, 4), "held");
}

// Waits go in slices and ask their poll between two; a poll that says stop ends any of them,
// and a time-out still ends a wait whose poll never does.
TEST_F(SerialPortPair, WaitsStopWhenTheirPollSaysSo)
{
    a->flow = FLOW_XON_XOFF;
    ASSERT_EQ(SerialOpen(a, pair.a.c_str()), SERIAL_OK);
    ASSERT_EQ(SerialOpen(b, pair.b.c_str()), SERIAL_OK);
    struct Counter {
        int calls = 0;
        int stopAt = 3;
    } counter;
    const SerialPoll stopping{[](void *context) {
                                  auto *c = static_cast<Counter *>(context);
                                  return ++c->calls >= c->stopAt ? 1 : 0;
                              },
                              &counter};
    char buffer[16];
    size_t count = 99;
    EXPECT_EQ(SerialRead(a, buffer, sizeof buffer, &count, stopping), SERIAL_STOPPED);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(counter.calls, 3);
    counter.calls = 0;
    EXPECT_EQ(SerialReadTimeout(a, buffer, sizeof buffer, 600000, &count, stopping), SERIAL_STOPPED);
    EXPECT_EQ(counter.calls, 3);
    EXPECT_EQ(SerialReadTimeout(a, buffer, sizeof buffer, 30, &count, SerialPoll{}), SERIAL_TIMEOUT);

    // The peer holds our output back (XOFF): writes wait until they are stopped.
    // socat relays the XOFF when it is next scheduled, and on a busy machine a single
    // short time-out can come from socat lagging, so the output counts as held only after
    // several time-outs in a row. Whatever got through before is read back at the end.
    WriteAll(b, "\x13");
    size_t held = 0;
    int timeoutsInARow = 0;
    for (int rounds = 0; rounds < 5000 && timeoutsInARow < 3; rounds++) {
        count = 0;
        bool timedOut = SerialWriteTimeout(a, "w", 1, 50, &count) == SERIAL_TIMEOUT;
        held += count;
        timeoutsInARow = timedOut ? timeoutsInARow + 1 : 0;
    }
    ASSERT_EQ(timeoutsInARow, 3);
    counter.calls = 0;
    EXPECT_EQ(SerialWrite(a, "abc", 3, &count, stopping), SERIAL_STOPPED);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(counter.calls, 3);
    counter.calls = 0;
    EXPECT_EQ(SerialWriteTimeout(a, "abc", 3, 600000, &count, stopping), SERIAL_STOPPED);
    EXPECT_EQ(counter.calls, 3);
    WriteAll(b, "\x11");
    EXPECT_EQ(ReadBytes(b, held), std::string(held, 'w'));
}

// The other end hangs up: a read reports it instead of returning nothing as if data might
// still come, and a write fails.
TEST_F(SerialPortPair, AHangUpIsReported)
{
    ASSERT_EQ(SerialOpen(a, pair.a.c_str()), SERIAL_OK);
    pair.Stop();
    // The poll only keeps a failing test from waiting for ever.
    int slices = 0;
    const SerialPoll guard{[](void *context) { return ++*static_cast<int *>(context) > 3000 ? 1 : 0; },
                           &slices};
    char buffer[16];
    size_t count = 0;
    for (int timeout : {0, 60000}) {
        int result = timeout ? SerialReadTimeout(a, buffer, sizeof buffer, timeout, &count, guard)
                             : SerialRead(a, buffer, sizeof buffer, &count, guard);
        EXPECT_TRUE(result == SERIAL_HUNGUP || result == SERIAL_READFAILED) << timeout << ": " << result;
        EXPECT_EQ(count, 0u);
    }
    EXPECT_EQ(SerialWrite(a, "x", 1, &count, guard), SERIAL_WRITEFAILED);
}

TEST_F(SerialPortPair, FreeingRestoresTheDeviceSettings)
{
    termios before{};
    {
        int fd = open(pair.a.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(tcgetattr(fd, &before), 0);
        close(fd);
    }
    a->baud = BAUD_460800;
    a->flow = FLOW_HARDWARE;
    ASSERT_EQ(SerialOpen(a, pair.a.c_str()), SERIAL_OK);
    // A second opener keeps the terminal (and its settings) alive after the record goes.
    int fd = open(pair.a.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios during{};
    ASSERT_EQ(tcgetattr(fd, &during), 0);
    EXPECT_EQ(cfgetospeed(&during), B460800);
    EXPECT_NE(during.c_cflag & CRTSCTS, 0u);
    SerialFreeRecord(a);
    a = nullptr;
    termios after{};
    ASSERT_EQ(tcgetattr(fd, &after), 0);
    close(fd);
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
}

} // namespace
