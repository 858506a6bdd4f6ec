// The serial library's commands over a socat pseudo-terminal pair: line settings read back
// with stty, 1 MB both ways, time-outs, flushing, closed and unknown ports, the modem lines
// that a pseudo-terminal refuses, device paths at the limit, and a script that uses a port.
#include "io/serial/serial_commands.h"

#include "common/error_codes.h"
#include "io/dos/md5.h"
#include "io/serial/pty_pair.h"
#include "kernel/errors/errors.h"
#include "libs/library_registry.h"
#include "support/math_fixture.h"
#include "support/stop_request.h"

#include "vxasm/vxasm.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' allocation hooks (their own header is not shipped with the compiler).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void *, size_t),
                                                         void (*)(const volatile void *));
#endif

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <sys/ioctl.h>
#include <thread>
#include <vector>

namespace
{

// The digest of the bytes as 32 hexadecimal digits, from the runtime's one MD5.
std::string StrMd5Hex(const char *data, size_t length)
{
    char hex[33];
    MD5Hex(data, length, hex);
    return hex;
}

} // namespace

namespace
{

using libtest::Arg;
using libtest::CommandTest;
using libtest::Fields;
using libtest::nil;
using serialtest::HasWord;
using serialtest::PtyPair;
using serialtest::SttyControl;
using serialtest::SttyWords;

// Whether the system keeps a character size or parity on this pseudo-terminal: some kernels
// force 8 bits without parity on them.
bool PtyKeeps(const std::string &device, tcflag_t mask, tcflag_t bits)
{
    int fd = open(device.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) return false;
    termios t{};
    bool kept = false;
    if (tcgetattr(fd, &t) == 0) {
        termios saved = t;
        t.c_cflag = (t.c_cflag & ~mask) | bits;
        kept = tcsetattr(fd, TCSANOW, &t) == 0 && tcgetattr(fd, &t) == 0 && (t.c_cflag & mask) == bits;
        tcsetattr(fd, TCSANOW, &saved);
    }
    close(fd);
    return kept;
}

class SerialCommandsTest : public CommandTest
{
  protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        ASSERT_PTY_PAIR(pair);
        ASSERT_EQ(InitSerialLibrary(state), 0);
        peer = SerialNewRecord();
        ASSERT_NE(peer, nullptr);
    }
    void TearDown() override
    {
        SerialFreeRecord(peer);
        FreeSerialLibrary(state);
        CommandTest::TearDown();
    }

    void OpenPeer()
    {
        peer->baud = BAUD_115200;
        ASSERT_EQ(SerialOpen(peer, pair.b.c_str()), SERIAL_OK);
    }
    void PeerWrite(const std::string &data)
    {
        size_t written = 0;
        ASSERT_EQ(SerialWrite(peer, data.data(), data.size(), &written), SERIAL_OK);
        ASSERT_EQ(written, data.size());
    }
    // What the peer receives until count bytes came or nothing came for five seconds.
    static std::string PeerRead(SerialPortRecord *record, size_t count)
    {
        std::string out;
        std::vector<char> buffer(65536);
        while (out.size() < count) {
            size_t got = 0;
            int result = SerialReadTimeout(record, buffer.data(), buffer.size(), 5000, &got);
            out.append(buffer.data(), got);
            if (result != SERIAL_OK) break;
        }
        return out;
    }
    // Polls the port's queue until it holds count bytes (or five seconds passed).
    int WaitQueue(int id, int count)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int pending = -1;
        while (std::chrono::steady_clock::now() < deadline) {
            if (Call("PollSerialQueue", {id}) != 0) return -1;
            pending = static_cast<int>(Number(1));
            if (pending >= count) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return pending;
    }
    static int CountPorts()
    {
        int count = 0;
        for (ObjectHeader *object = SerialList; object; object = object->next)
            count++;
        return count;
    }
    std::string Message(ErrorCode code)
    {
        char text[1024];
        return GetErrorText(code, text, sizeof text);
    }

    PtyPair pair;
    SerialPortRecord *peer = nullptr;
};

TEST_F(SerialCommandsTest, LineSettingsReadBackWithStty)
{
    ASSERT_EQ(Call("OpenSerialPort", {1, pair.a}), 0);
    EXPECT_EQ(Top(), 0);
    auto words = SttyWords(pair.a);
    EXPECT_TRUE(HasWord(words, "9600")) << ::testing::PrintToString(words);
    for (const char *word : {"cs8", "-parenb", "-cstopb", "-crtscts", "-ixon", "-ixoff", "cread", "clocal",
                             "-icanon", "-echo", "-isig", "-opost", "ignpar"})
        EXPECT_TRUE(HasWord(words, word)) << word;
    EXPECT_EQ(SttyControl(words, "start"), "<undef>");
    EXPECT_EQ(SttyControl(words, "stop"), "<undef>");
    EXPECT_EQ(SttyControl(words, "intr"), "<undef>");
    const std::pair<const char *, int> defaults[] = {
        {"GetBaudRate", BAUD_9600}, {"GetDataBits", DATA_8},      {"GetParity", PARITY_NONE},
        {"GetStopBits", STOP_1},    {"GetFlowControl", FLOW_OFF},
    };
    for (const auto &[getter, value] : defaults) {
        ASSERT_EQ(Call(getter, {1}), 0) << getter;
        EXPECT_EQ(Number(1), value) << getter;
    }

    // Options at opening.
    ASSERT_EQ(Call("OpenSerialPort", {2, pair.b,
                                      Fields({{"baudrate", BAUD_115200},
                                              {"stopbits", STOP_2},
                                              {"flowcontrol", FLOW_HARDWARE},
                                              {"databits", DATA_8},
                                              {"parity", PARITY_NONE}})}),
              0);
    words = SttyWords(pair.b);
    for (const char *word : {"115200", "cstopb", "crtscts", "cs8", "-parenb"})
        EXPECT_TRUE(HasWord(words, word)) << word;
    ASSERT_EQ(Call("GetStopBits", {2}), 0);
    EXPECT_EQ(Number(1), STOP_2);

    // Each setter, as stty sees it afterwards.
    struct SetterCase {
        const char *setter;
        int value;
        std::vector<const char *> words;
        const char *start; // the start character, or nullptr to skip
    };
    const SetterCase cases[] = {
        {"SetBaudRate", BAUD_460800, {"460800"}, nullptr},
        {"SetBaudRate", BAUD_300, {"300"}, nullptr},
        {"SetBaudRate", BAUD_57600, {"57600"}, nullptr},
        {"SetStopBits", STOP_2, {"cstopb"}, nullptr},
        {"SetStopBits", STOP_1, {"-cstopb"}, nullptr},
        {"SetFlowControl", FLOW_XON_XOFF, {"ixon", "ixoff", "ixany", "-crtscts"}, "^Q"},
        {"SetFlowControl", FLOW_HARDWARE, {"-ixon", "-ixoff", "-ixany", "crtscts"}, "<undef>"},
        {"SetFlowControl", FLOW_OFF, {"-ixon", "-crtscts"}, "<undef>"},
        {"SetDataBits", DATA_8, {"cs8"}, nullptr},
        {"SetParity", PARITY_NONE, {"-parenb"}, nullptr},
    };
    for (const SetterCase &c : cases) {
        ASSERT_EQ(Call(c.setter, {1, c.value}), 0) << c.setter << " " << c.value;
        words = SttyWords(pair.a);
        for (const char *word : c.words)
            EXPECT_TRUE(HasWord(words, word)) << c.setter << " " << c.value << ": " << word;
        if (c.start) {
            EXPECT_EQ(SttyControl(words, "start"), c.start) << c.setter << " " << c.value;
            EXPECT_EQ(SttyControl(words, "stop"), std::string(c.start) == "^Q" ? "^S" : c.start);
        }
    }
    ASSERT_EQ(Call("GetBaudRate", {1}), 0);
    EXPECT_EQ(Number(1), BAUD_57600);

    // Values outside their tables fail and change nothing.
    const std::pair<const char *, int> bad[] = {
        {"SetBaudRate", 9}, {"SetBaudRate", -1},   {"SetDataBits", 4},     {"SetParity", 3},
        {"SetStopBits", 2}, {"SetFlowControl", 3}, {"SetFlowControl", -1},
    };
    for (const auto &[setter, value] : bad)
        EXPECT_EQ(Call(setter, {1, value}), ERR_WRONGUSAGE) << setter << " " << value;
    ASSERT_EQ(Call("GetBaudRate", {1}), 0);
    EXPECT_EQ(Number(1), BAUD_57600);
    EXPECT_TRUE(HasWord(SttyWords(pair.a), "57600"));
}

// Character size and parity go through when the system keeps them on a pseudo-terminal;
// where it refuses them the setter fails and the stored value stays.
TEST_F(SerialCommandsTest, DataBitsAndParityFollowTheSystem)
{
    ASSERT_EQ(Call("OpenSerialPort", {1, pair.a}), 0);
    struct Case {
        const char *setter, *getter;
        int value;
        tcflag_t mask, bits;
        const char *word;
        int before;
    };
    const Case cases[] = {
        {"SetDataBits", "GetDataBits", DATA_7, CSIZE, CS7, "cs7", DATA_8},
        {"SetDataBits", "GetDataBits", DATA_5, CSIZE, CS5, "cs5", DATA_8},
        {"SetParity", "GetParity", PARITY_EVEN, PARENB | PARODD, PARENB, "parenb", PARITY_NONE},
        {"SetParity", "GetParity", PARITY_ODD, PARENB | PARODD, PARENB | PARODD, "parenb", PARITY_NONE},
    };
    for (const Case &c : cases) {
        bool kept = PtyKeeps(pair.a, c.mask, c.bits);
        ErrorCode code = Call(c.setter, {1, c.value});
        ASSERT_EQ(Call(c.getter, {1}), 0);
        auto words = SttyWords(pair.a);
        if (kept) {
            EXPECT_EQ(code, 0) << c.setter << " " << c.value;
            EXPECT_EQ(Number(1), c.value) << c.getter;
            EXPECT_TRUE(HasWord(words, c.word)) << c.word;
            ASSERT_EQ(Call(c.setter, {1, c.before}), 0);
        } else {
            EXPECT_EQ(code, ERR_WRONGUSAGE) << c.setter << " " << c.value;
            EXPECT_EQ(Number(1), c.before) << c.getter;
            EXPECT_FALSE(HasWord(words, c.word)) << c.word;
        }
    }
}

// Options at opening that the device refuses, or that lie outside their tables, leave the
// device's own values, and the getters say which.
TEST_F(SerialCommandsTest, RefusedOptionsAtOpeningReadBackAsTheDeviceHasThem)
{
    termios device{};
    {
        int fd = open(pair.a.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(tcgetattr(fd, &device), 0);
        close(fd);
    }
    ASSERT_EQ(cfgetospeed(&device), B38400) << "socat's terminals start at 38400 baud";
    bool keeps7 = PtyKeeps(pair.a, CSIZE, CS7);
    bool keepsEven = PtyKeeps(pair.a, PARENB | PARODD, PARENB);
    ASSERT_EQ(Call("OpenSerialPort", {1, pair.a,
                                      Fields({{"baudrate", 99},
                                              {"databits", DATA_7},
                                              {"parity", PARITY_EVEN},
                                              {"stopbits", 7},
                                              {"flowcontrol", FLOW_XON_XOFF}})}),
              0);
    const std::pair<const char *, int> expected[] = {
        {"GetBaudRate", BAUD_38400},
        {"GetDataBits", keeps7 ? DATA_7 : DATA_8},
        {"GetParity", keepsEven ? PARITY_EVEN : PARITY_NONE},
        {"GetStopBits", STOP_1},
        {"GetFlowControl", FLOW_XON_XOFF},
    };
    for (const auto &[getter, value] : expected) {
        ASSERT_EQ(Call(getter, {1}), 0) << getter;
        EXPECT_EQ(Number(1), value) << getter;
    }
    auto words = SttyWords(pair.a);
    EXPECT_TRUE(HasWord(words, "38400"));
    EXPECT_TRUE(HasWord(words, keeps7 ? "cs7" : "cs8"));
    EXPECT_TRUE(HasWord(words, "ixon"));
}

TEST_F(SerialCommandsTest, OneMegabyteBothWaysAt115200)
{
    ASSERT_EQ(Call("OpenSerialPort", {1, pair.a, Fields({{"baudrate", BAUD_115200}})}), 0);
    OpenPeer();
    EXPECT_TRUE(HasWord(SttyWords(pair.a), "115200"));
    EXPECT_TRUE(HasWord(SttyWords(pair.b), "115200"));

    constexpr size_t kSize = 1 << 20;
    std::mt19937 random(20261214);
    std::string out(kSize, '\0'), back(kSize, '\0');
    for (char &c : out)
        c = static_cast<char>(random());
    for (char &c : back)
        c = static_cast<char>(random());

    // Out through the commands, while the peer reads.
    std::string received;
    std::thread reader([&] { received = PeerRead(peer, kSize); });
    size_t sent = 0;
    while (sent < kSize) {
        size_t chunk = std::min<size_t>(kSize - sent, 4096 + sent % 5000);
        ASSERT_EQ(Call("WriteSerialData", {1, out.substr(sent, chunk)}), 0);
        ASSERT_EQ(Top(), 2);
        ASSERT_GT(Number(1), 0);
        EXPECT_EQ(Number(2), 0);
        sent += static_cast<size_t>(Number(1));
    }
    reader.join();
    EXPECT_EQ(received.size(), kSize);
    EXPECT_EQ(StrMd5Hex(received.data(), received.size()), StrMd5Hex(out.data(), out.size()));

    // Back through the commands, while the peer writes.
    std::thread writer([&] {
        size_t written = 0;
        SerialWrite(peer, back.data(), back.size(), &written);
    });
    std::string got;
    while (got.size() < kSize) {
        ASSERT_EQ(Call("ReadSerialData", {1, 65536, 5000}), 0);
        ASSERT_EQ(Top(), 3);
        if (Number(3) != 0) break; // nothing for five seconds
        got += String(1);
        EXPECT_EQ(Number(2), String(1).size());
    }
    writer.join();
    EXPECT_EQ(got.size(), kSize);
    EXPECT_EQ(StrMd5Hex(got.data(), got.size()), StrMd5Hex(back.data(), back.size()));
}

TEST_F(SerialCommandsTest, ReadsAndWritesWithTimeOuts)
{
    ASSERT_EQ(Call("OpenSerialPort", {1, pair.a}), 0);
    OpenPeer();

    // A silent line: the read returns after its time-out with nothing.
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Call("ReadSerialData", {1, 10, 100}), 0);
    auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(Top(), 3);
    EXPECT_EQ(String(1), "");
    EXPECT_EQ(Number(2), 0);
    EXPECT_EQ(Number(3), 1);
    EXPECT_GE(elapsed, std::chrono::milliseconds(95));
    EXPECT_LT(elapsed, std::chrono::seconds(5));

    // What arrived comes back at once, at most the size asked for.
    PeerWrite("abcdef");
    ASSERT_EQ(WaitQueue(1, 6), 6);
    ASSERT_EQ(Call("ReadSerialData", {1, 4, 1000}), 0);
    EXPECT_EQ(String(1), "abcd");
    EXPECT_EQ(Number(2), 4);
    EXPECT_EQ(Number(3), 0);
    // Without a time-out the read waits for data and takes what is there.
    ASSERT_EQ(Call("ReadSerialData", {1, 100}), 0);
    EXPECT_EQ(String(1), "ef");
    EXPECT_EQ(Number(2), 2);
    EXPECT_EQ(Number(3), 0);

    ASSERT_EQ(Call("WriteSerialData", {1, "hello", 500}), 0);
    EXPECT_EQ(Number(1), 5);
    EXPECT_EQ(Number(2), 0);
    EXPECT_EQ(PeerRead(peer, 5), "hello");

    // Nobody reads: timed writes take what fits, then give up after their time-out instead
    // of blocking the program.
    std::string block(65536, 'x');
    int rounds = 0;
    double flag = 0;
    size_t total = 0;
    while (flag == 0 && rounds++ < 500) {
        ASSERT_EQ(Call("WriteSerialData", {1, block, 100}), 0);
        total += static_cast<size_t>(Number(1));
        flag = Number(2);
        if (flag != 0) {
            EXPECT_EQ(Number(1), 0);
        }
    }
    EXPECT_EQ(flag, 1);
    EXPECT_GT(total, 0u);

    // A negative time-out is no time the system can wait: an error, not an endless wait.
    EXPECT_EQ(Call("ReadSerialData", {1, 10, -1}), ERR_SERIALIO);

    // Wrong sizes and empty data.
    EXPECT_EQ(Call("ReadSerialData", {1, 0}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("ReadSerialData", {1, -5, 100}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("WriteSerialData", {1, ""}), ERR_WRONGUSAGE);
}

TEST_F(SerialCommandsTest, QueueFlushAndClear)
{
    ASSERT_EQ(Call("OpenSerialPort", {1, pair.a}), 0);
    OpenPeer();
    ASSERT_EQ(Call("PollSerialQueue", {1}), 0);
    EXPECT_EQ(Number(1), 0);

    PeerWrite("12345");
    EXPECT_EQ(WaitQueue(1, 5), 5);
    ASSERT_EQ(Call("ClearSerialQueue", {1}), 0);
    ASSERT_EQ(Call("PollSerialQueue", {1}), 0);
    EXPECT_EQ(Number(1), 0);

    PeerWrite("67890");
    EXPECT_EQ(WaitQueue(1, 5), 5);
    ASSERT_EQ(Call("FlushSerialPort", {1}), 0);
    ASSERT_EQ(Call("PollSerialQueue", {1}), 0);
    EXPECT_EQ(Number(1), 0);
    ASSERT_EQ(Call("ReadSerialData", {1, 10, 100}), 0);
    EXPECT_EQ(String(1), "");
    EXPECT_EQ(Number(3), 1);

    // Data that comes after a flush is read as usual.
    PeerWrite("after");
    EXPECT_EQ(WaitQueue(1, 5), 5);
    ASSERT_EQ(Call("ReadSerialData", {1, 10, 1000}), 0);
    EXPECT_EQ(String(1), "after");
}

// The other end hangs up: reads and writes fail at once, so that a read loop ends instead of
// spinning on reads of nothing.
TEST_F(SerialCommandsTest, AHungUpLine)
{
    ASSERT_EQ(Call("OpenSerialPort", {1, pair.a}), 0);
    pair.Stop();
    const std::vector<std::pair<const char *, std::vector<Arg>>> uses = {
        {"ReadSerialData", {1, 10, 60000}},   {"ReadSerialData", {1, 10}},
        {"ReadSerialData", {1, 10, 60000}},   {"WriteSerialData", {1, "x"}},
        {"WriteSerialData", {1, "x", 60000}},
    };
    for (const auto &[command, args] : uses) {
        stoptest::Guard guard(std::chrono::seconds(30), [] { stoptest::SetAbortFlag(1); });
        EXPECT_EQ(Call(command, args), ERR_SERIALIO) << command;
        EXPECT_FALSE(guard.Dismiss()) << command << " waited on a hung-up line";
        stoptest::SetAbortFlag(0);
    }
    EXPECT_EQ(Message(ERR_SERIALIO), "Serial I/O error!");
    EXPECT_EQ(Call("CloseSerialPort", {1}), 0);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The largest block allocated while Largest is recording.
std::atomic<size_t> LargestBlock{0};
std::atomic<int> RecordingBlocks{0};
void NoteBlock(const volatile void *, size_t size)
{
    if (RecordingBlocks.load() && size > LargestBlock.load()) LargestBlock.store(size);
}
void IgnoreFree(const volatile void *) {}
#endif

// A read asks for as many bytes as it likes; what it allocates is bounded by what has arrived.
TEST_F(SerialCommandsTest, AReadAllocatesWhatArrivedNotWhatWasAskedFor)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    static const int installed = __sanitizer_install_malloc_and_free_hooks(NoteBlock, IgnoreFree);
    ASSERT_NE(installed, 0);
    ASSERT_EQ(Call("OpenSerialPort", {1, pair.a}), 0);
    OpenPeer();
    PeerWrite("abc");
    ASSERT_EQ(WaitQueue(1, 3), 3);
    for (std::vector<Arg> args : {std::vector<Arg>{1, 2000000000, 1000}, std::vector<Arg>{1, 2000000000}}) {
        LargestBlock = 0;
        RecordingBlocks = 1;
        ErrorCode code = Call("ReadSerialData", args);
        RecordingBlocks = 0;
        ASSERT_EQ(code, 0);
        EXPECT_EQ(String(1), "abc");
        EXPECT_LT(LargestBlock.load(), size_t{1} << 20);
        PeerWrite("abc");
        ASSERT_EQ(WaitQueue(1, 3), 3);
    }
#else
    GTEST_SKIP() << "allocations are watched through the sanitizer's hooks";
#endif
}

// A stop request (a signal or a quit raises the abort flag) ends every wait of a read or a
// write, with or without a time-out; the command gives the quit's code. The port works on.
TEST_F(SerialCommandsTest, WaitsAnswerAStopRequest)
{
    ASSERT_EQ(Call("OpenSerialPort", {1, pair.a, Fields({{"flowcontrol", FLOW_XON_XOFF}})}), 0);
    OpenPeer();
    // The peer holds our output back (XOFF) until a timed write takes nothing.
    auto hold = [this] {
        PeerWrite("\x13");
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            ASSERT_EQ(Call("WriteSerialData", {1, "w", 50}), 0);
            if (Number(2) != 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        FAIL() << "the output was never held back";
    };
    const std::vector<std::pair<const char *, std::vector<Arg>>> waits = {
        {"ReadSerialData", {1, 10}},
        {"ReadSerialData", {1, 10, 600000}},
        {"WriteSerialData", {1, "y"}},
        {"WriteSerialData", {1, "y", 600000}},
    };
    for (const auto &[command, args] : waits) {
        hold();
        // Without an answer the guard frees the wait: the peer releases our output and sends.
        stoptest::Guard guard(std::chrono::seconds(20), [this] { PeerWrite("\x11z"); });
        ErrorCode code = 0;
        {
            stoptest::DelayedAbort abort;
            code = Call(command, args);
        }
        EXPECT_FALSE(guard.Dismiss()) << command << " did not see the stop request";
        EXPECT_EQ(code, ERR_USERABORT) << command;
    }
    PeerWrite("\x11");
    PeerRead(peer, 1 << 20);
    ASSERT_EQ(Call("FlushSerialPort", {1}), 0);
    PeerWrite("on");
    ASSERT_EQ(Call("ReadSerialData", {1, 10, 5000}), 0);
    EXPECT_EQ(String(1), "on");
}

TEST_F(SerialCommandsTest, ClosedAndUnknownPorts)
{
    ASSERT_EQ(Call("OpenSerialPort", {1, pair.a}), 0);
    // Opening the same number again replaces the port.
    ASSERT_EQ(Call("OpenSerialPort", {1, pair.a}), 0);
    EXPECT_EQ(CountPorts(), 1);
    ASSERT_EQ(Call("CloseSerialPort", {1}), 0);
    EXPECT_EQ(CountPorts(), 0);
    EXPECT_EQ(Call("CloseSerialPort", {1}), ERR_FINDSERIAL);
    EXPECT_EQ(Message(ERR_FINDSERIAL), "Could not find serial connection 1!");
    const std::vector<std::pair<const char *, std::vector<Arg>>> uses = {
        {"ReadSerialData", {1, 10}},
        {"WriteSerialData", {1, "x"}},
        {"FlushSerialPort", {1}},
        {"SetBaudRate", {1, 3}},
        {"GetBaudRate", {1}},
        {"SetDTR", {1, 1}},
        {"GetRTS", {1}},
        {"PollSerialQueue", {1}},
        {"ClearSerialQueue", {1}},
    };
    for (const auto &[command, args] : uses)
        EXPECT_EQ(Call(command, args), ERR_FINDSERIAL) << command;

    // An automatic id is the handle; once closed it names nothing.
    ASSERT_EQ(Call("OpenSerialPort", {nil, pair.a}), 0);
    ASSERT_EQ(Top(), 1);
    ASSERT_EQ(Type(1), VM_TLIGHTUSERDATA);
    void *handle = VmToUserdata(state, 1);
    EXPECT_EQ(GetObjectTypeOf(handle), OBJ_SERIAL);
    ASSERT_EQ(Call("GetBaudRate", {Arg::LightArg(handle)}), 0);
    EXPECT_EQ(Number(1), BAUD_9600);
    ASSERT_EQ(Call("CloseSerialPort", {Arg::LightArg(handle)}), 0);
    EXPECT_EQ(Call("CloseSerialPort", {Arg::LightArg(handle)}), ERR_FINDARRAY);
    EXPECT_EQ(Call("WriteSerialData", {Arg::LightArg(handle), "x"}), ERR_FINDARRAY);

    // Argument counts.
    EXPECT_EQ(Call("OpenSerialPort", {1}), ERR_MISSINGPARAMTR);
    EXPECT_EQ(Call("OpenSerialPort", {1, pair.a, Fields({}), 4}), ERR_TOOMANYARGS);
    EXPECT_EQ(Call("CloseSerialPort", {1, 2}), ERR_TOOMANYARGS);
    EXPECT_EQ(Call("GetBaudRate", {}), ERR_MISSINGPARAMTR);
    EXPECT_NE(Call("OpenSerialPort", {1, pair.a, 5}), 0);
    EXPECT_EQ(CountPorts(), 0);
}

TEST_F(SerialCommandsTest, DevicesThatCannotBeOpened)
{
    const std::string paths[] = {"/nonexistent/ttyS9", "/dev/null", pair.folder};
    for (const std::string &path : paths) {
        EXPECT_EQ(Call("OpenSerialPort", {1, path}), ERR_OPENSERIAL) << path;
        EXPECT_EQ(Message(ERR_OPENSERIAL), "Error opening serial port " + path + "!");
    }
    EXPECT_EQ(CountPorts(), 0);

    // A path longer than a port record holds is refused whole, even where its first 30
    // characters name a device; so is a path with a zero byte inside.
    std::string limit = pair.folder + "/" + std::string(kSerialDeviceMax - pair.folder.size() - 1, 'p');
    std::string longer = limit + "q";
    ASSERT_EQ(symlink(pair.a.c_str(), limit.c_str()), 0);
    ASSERT_EQ(symlink(pair.a.c_str(), longer.c_str()), 0);
    EXPECT_EQ(Call("OpenSerialPort", {1, longer}), ERR_OPENSERIAL);
    EXPECT_EQ(Message(ERR_OPENSERIAL), "Error opening serial port " + longer + "!");
    EXPECT_EQ(Call("OpenSerialPort", {1, pair.a + std::string("\0x", 2)}), ERR_OPENSERIAL);
    EXPECT_EQ(CountPorts(), 0);
    EXPECT_EQ(Call("OpenSerialPort", {1, limit}), 0);
    EXPECT_EQ(CountPorts(), 1);
    unlink(limit.c_str());
    unlink(longer.c_str());
}

// A pseudo-terminal has no modem lines: the system refuses to read or change them. The
// values given at opening are kept and answered (a value outside 0 and 1 leaves the line as
// opening left it); setting the lines later fails and leaves what was kept.
TEST_F(SerialCommandsTest, ModemLinesThatTheSystemRefuses)
{
    {
        int fd = open(pair.a.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        int bits = 0;
        EXPECT_LT(ioctl(fd, TIOCMGET, &bits), 0) << "this system gives pseudo-terminals modem lines";
        close(fd);
    }
    struct Case {
        Arg options;
        int dtr, rts;
    };
    const Case cases[] = {
        {nil, DTR_OFF, RTS_OFF},
        {Fields({{"dtr", DTR_ON}, {"rts", RTS_ON}}), DTR_ON, RTS_ON},
        {Fields({{"dtr", DTR_ON}}), DTR_ON, RTS_OFF},
        {Fields({{"rts", RTS_ON}, {"dtr", DTR_OFF}}), DTR_OFF, RTS_ON},
        {Fields({{"dtr", 2}, {"rts", -1}}), DTR_OFF, RTS_OFF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("case " + std::to_string(&c - cases));
        ErrorCode opened = c.options.kind == Arg::Nil ? Call("OpenSerialPort", {1, pair.a})
                                                      : Call("OpenSerialPort", {1, pair.a, c.options});
        ASSERT_EQ(opened, 0);
        ASSERT_EQ(Call("GetDTR", {1}), 0);
        EXPECT_EQ(Number(1), c.dtr);
        ASSERT_EQ(Call("GetRTS", {1}), 0);
        EXPECT_EQ(Number(1), c.rts);

        const std::pair<const char *, int> sets[] = {
            {"SetDTR", DTR_ON},  {"SetRTS", RTS_ON}, {"SetDTR", DTR_OFF},
            {"SetRTS", RTS_OFF}, {"SetDTR", 2},      {"SetRTS", -1},
        };
        for (const auto &[setter, value] : sets)
            EXPECT_EQ(Call(setter, {1, value}), ERR_WRONGUSAGE) << setter << " " << value;
        ASSERT_EQ(Call("GetDTR", {1}), 0);
        EXPECT_EQ(Number(1), c.dtr);
        ASSERT_EQ(Call("GetRTS", {1}), 0);
        EXPECT_EQ(Number(1), c.rts);
    }

    // The port works as before.
    OpenPeer();
    ASSERT_EQ(Call("WriteSerialData", {1, "ok"}), 0);
    EXPECT_EQ(PeerRead(peer, 2), "ok");
}

TEST_F(SerialCommandsTest, ShutdownRestoresAndClosesEveryPort)
{
    termios before{};
    int fd = open(pair.a.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(tcgetattr(fd, &before), 0);
    ASSERT_EQ(Call("OpenSerialPort", {1, pair.a, Fields({{"baudrate", BAUD_460800}, {"flowcontrol", 1}})}),
              0);
    ASSERT_EQ(Call("OpenSerialPort", {nil, pair.b}), 0);
    EXPECT_EQ(CountPorts(), 2);
    FreeSerialLibrary(state);
    EXPECT_EQ(CountPorts(), 0);
    termios after{};
    ASSERT_EQ(tcgetattr(fd, &after), 0);
    close(fd);
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
    EXPECT_EQ(after.c_cflag, before.c_cflag);
}

TEST_F(SerialCommandsTest, TheRegistryOpensTheLibraryWithItsConstants)
{
    const LibraryEntry *entry = nullptr;
    for (const LibraryEntry &library : kLibraryRegistry)
        if (std::string(library.name) == "serial") entry = &library;
    ASSERT_NE(entry, nullptr);
    lua_settop(state, 0);
    lua_pushvalue(state, VM_GLOBALSINDEX);
    ASSERT_EQ(entry->open(state), 0);
    lua_settop(state, 0);

    int commands = 0;
    for (const CommandTableEntry *c = SerialCommands; c->name; c++)
        commands++;
    EXPECT_EQ(commands, 21);
    const std::pair<const char *, int> constants[] = {
        {"BAUD_300", 0},      {"BAUD_2400", 1},  {"BAUD_4800", 2},   {"BAUD_9600", 3},   {"BAUD_19200", 4},
        {"BAUD_38400", 5},    {"BAUD_57600", 6}, {"BAUD_115200", 7}, {"BAUD_460800", 8}, {"DATA_5", 0},
        {"DATA_6", 1},        {"DATA_7", 2},     {"DATA_8", 3},      {"PARITY_NONE", 0}, {"PARITY_ODD", 1},
        {"PARITY_EVEN", 2},   {"STOP_1", 0},     {"STOP_2", 1},      {"FLOW_OFF", 0},    {"FLOW_HARDWARE", 1},
        {"FLOW_XON_XOFF", 2}, {"DTR_OFF", 0},    {"DTR_ON", 1},      {"RTS_OFF", 0},     {"RTS_ON", 1},
    };
    for (const auto &[name, value] : constants) {
        const char *text = nullptr;
        double number = -1;
        ASSERT_EQ(LookupConstant(state, name, &text, &number), 1) << name;
        EXPECT_EQ(number, value) << name;
    }
}

// A script opens a port with an automatic id, answers the peer, and closes it twice: the
// second close comes back as a code through the error-returning call.
TEST_F(SerialCommandsTest, ScriptUsesAPort)
{
    OpenPeer();
    std::thread responder([&] {
        if (PeerRead(peer, 4) == "ping") {
            size_t written = 0;
            SerialWrite(peer, "pong", 4, &written);
        }
    });
    std::string text = R"(
    getglobal r0 "openserialport"
    loadnil r1 r1
    loadconst r2 ")" + pair.a +
                       R"("
    newtable r3 0 1
    settable r3 "baudrate" 7
    call r0 4 2
    getglobal r1 "writeserialdata"
    move r2 r0
    loadconst r3 "ping"
    call r1 3 2
    getglobal r2 "readserialdata"
    move r3 r0
    loadconst r4 4
    loadconst r5 5000
    call r2 4 4
    getglobal r5 "getbaudrate"
    move r6 r0
    call r5 2 2
    getglobal r6 "closeserialport"
    move r7 r0
    call r6 2 1
    getglobal r6 "closeserialport"
    move r7 r0
    callerr r6 2 2
    return r1 7
)";
    std::vector<uint8_t> chunk = vxasm::Assemble(text);
    lua_settop(state, 0);
    ASSERT_EQ(VmLoadBuffer(state, chunk.data(), chunk.size(), "=serial"), 0);
    ErrorCode code = lua_pcall(state, 0, VM_MULTRET, 0);
    responder.join();
    ASSERT_EQ(code, 0);
    ASSERT_EQ(Top(), 6);
    EXPECT_EQ(Number(1), 4);      // bytes written
    EXPECT_EQ(String(2), "pong"); // the answer
    EXPECT_EQ(Number(3), 4);
    EXPECT_EQ(Number(4), 0); // no time-out
    EXPECT_EQ(Number(5), BAUD_115200);
    EXPECT_EQ(Number(6), ERR_FINDARRAY);
    EXPECT_EQ(CountPorts(), 0);
}

} // namespace
