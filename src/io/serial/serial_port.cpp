// The termios back end: opening a device raw, the line settings, the modem lines, and reads
// and writes that wait with poll, without a limit or at most a time-out, in short slices
// between which the caller may stop them.
#include "io/serial/serial_port.h"

#include "common/bounded_strings.h"
#include "common/memory.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <iterator>
#include <poll.h>
#include <sys/ioctl.h>
#include <tuple>
#include <unistd.h>
#include <utility>

namespace
{

constexpr char kDefaultDevice[] = "/dev/ttyS0";

constexpr speed_t kBaudRates[] = {B300, B2400, B4800, B9600, B19200, B38400, B57600, B115200, B460800};
constexpr tcflag_t kCharacterSizes[] = {CS5, CS6, CS7, CS8};

// The control characters that opening disables; the flow setting gives VSTART and VSTOP
// their standard values again for XON/XOFF.
constexpr int kDisabledCharacters[] = {VEOF, VEOL, VERASE, VKILL, VINTR, VQUIT, VSUSP, VSTART, VSTOP};

int64_t MonotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Waits for the events at most timeoutMs (kSerialNoLimit: without a limit) in slices of
// kSerialPollMs, asking the poll between two: 1 ready (hang-ups and errors count, so the call
// that follows reports them), 0 time-out, -1 failure, -2 stopped. Any other negative time-out
// is a failure. A signal only ends the current slice.
int WaitFor(int fd, short events, int timeoutMs, const SerialPoll &poll)
{
    bool limited = timeoutMs != kSerialNoLimit;
    if (limited && timeoutMs < 0) return -1;
    int64_t deadline = limited ? MonotonicMs() + timeoutMs : 0;
    for (;;) {
        int slice = kSerialPollMs;
        if (limited) {
            int64_t left = deadline - MonotonicMs();
            if (left < slice) slice = left > 0 ? static_cast<int>(left) : 0;
        }
        pollfd entry{fd, events, 0};
        int n = ::poll(&entry, 1, slice);
        if (n > 0) return (entry.revents & POLLNVAL) ? -1 : 1;
        if (n < 0 && errno != EINTR) return -1;
        if (limited && MonotonicMs() >= deadline) return 0;
        if (poll.poll && poll.poll(poll.context)) return -2;
    }
}

// The result code of a wait that did not end ready.
int WaitResult(int waited)
{
    return waited == 0 ? SERIAL_TIMEOUT : waited == -2 ? SERIAL_STOPPED : SERIAL_SELECTFAILED;
}

// One read or write that takes what is there now: the descriptor blocks otherwise, and a
// timed call must not wait past its time-out (nor for VMIN bytes the device kept).
ssize_t TransferNow(int fd, void *buffer, const void *data, size_t size)
{
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return -1;
    ssize_t n;
    do {
        n = buffer ? read(fd, buffer, size) : write(fd, data, size);
    } while (n < 0 && errno == EINTR);
    int saved = errno;
    fcntl(fd, F_SETFL, flags);
    errno = saved;
    return n;
}

// Whether the device took the part of the attributes that the setting changes.
bool SettingTaken(const termios &wanted, const termios &taken, SerialSetting setting)
{
    switch (setting) {
    case SerialSetting::Baud:
        return cfgetispeed(&wanted) == cfgetispeed(&taken) && cfgetospeed(&wanted) == cfgetospeed(&taken);
    case SerialSetting::DataBits:
        return (wanted.c_cflag & CSIZE) == (taken.c_cflag & CSIZE);
    case SerialSetting::Parity: {
        tcflag_t mask = (wanted.c_cflag & PARENB) ? (PARENB | PARODD) : PARENB;
        return (wanted.c_cflag & mask) == (taken.c_cflag & mask);
    }
    case SerialSetting::StopBits:
        return (wanted.c_cflag & CSTOPB) == (taken.c_cflag & CSTOPB);
    case SerialSetting::Flow:
        return (wanted.c_cflag & CRTSCTS) == (taken.c_cflag & CRTSCTS) &&
               (wanted.c_iflag & (IXON | IXOFF | IXANY)) == (taken.c_iflag & (IXON | IXOFF | IXANY)) &&
               wanted.c_cc[VSTART] == taken.c_cc[VSTART] && wanted.c_cc[VSTOP] == taken.c_cc[VSTOP];
    }
    return false;
}

// The index value of what the attributes hold for the setting; false when the table has none.
bool ReadSetting(const termios &attributes, SerialSetting setting, int *value)
{
    switch (setting) {
    case SerialSetting::Baud:
        for (int index = 0; index < static_cast<int>(std::size(kBaudRates)); index++) {
            if (cfgetospeed(&attributes) == kBaudRates[index]) {
                *value = index;
                return true;
            }
        }
        return false;
    case SerialSetting::DataBits:
        for (int index = 0; index < static_cast<int>(std::size(kCharacterSizes)); index++) {
            if ((attributes.c_cflag & CSIZE) == kCharacterSizes[index]) {
                *value = index;
                return true;
            }
        }
        return false;
    case SerialSetting::Parity:
        *value = !(attributes.c_cflag & PARENB)  ? PARITY_NONE
                 : (attributes.c_cflag & PARODD) ? PARITY_ODD
                                                 : PARITY_EVEN;
        return true;
    case SerialSetting::StopBits:
        *value = (attributes.c_cflag & CSTOPB) ? STOP_2 : STOP_1;
        return true;
    case SerialSetting::Flow:
        *value = (attributes.c_cflag & CRTSCTS) ? FLOW_HARDWARE
                 : (attributes.c_iflag & IXON)  ? FLOW_XON_XOFF
                                                : FLOW_OFF;
        return true;
    }
    return false;
}

int SetLine(SerialPortRecord *record, SerialSetting setting, int value, int *field)
{
    if (!record->open) return SERIAL_NOTOPEN;
    termios attributes{};
    if (tcgetattr(record->fd, &attributes) != 0) return SERIAL_ATTRFAILED;
    if (int result = SerialApplySetting(&attributes, setting, value)) return result;
    if (tcsetattr(record->fd, TCSANOW, &attributes) != 0) return SERIAL_ATTRFAILED;
    // tcsetattr succeeds when any part of the change was made; a driver that keeps its own
    // value (a pseudo-terminal forces 8 bits without parity) must not leave a stored value
    // that the line does not have.
    termios taken{};
    if (tcgetattr(record->fd, &taken) != 0 || !SettingTaken(attributes, taken, setting))
        return SERIAL_ATTRFAILED;
    *field = value;
    return SERIAL_OK;
}

// Reads the modem bit into *field when the system reports it; whether it did.
bool ReadModemLine(SerialPortRecord *record, int bit, int *field)
{
    int bits = 0;
    if (ioctl(record->fd, TIOCMGET, &bits) < 0) return false;
    *field = (bits & bit) ? 1 : 0;
    return true;
}

int SetModemLine(SerialPortRecord *record, int bit, int value, int *field)
{
    if (!record->open) return SERIAL_NOTOPEN;
    int bits = 0;
    if (ioctl(record->fd, TIOCMGET, &bits) < 0) return SERIAL_IOCTLFAILED;
    if (value != 0 && value != 1) return SERIAL_BADVALUE;
    bits = value ? (bits | bit) : (bits & ~bit);
    if (ioctl(record->fd, TIOCMSET, &bits) < 0) {
        // A refused change leaves the line as it is; keep what the system says of it.
        ReadModemLine(record, bit, field);
        return SERIAL_IOCTLFAILED;
    }
    if (!ReadModemLine(record, bit, field)) *field = value;
    return SERIAL_OK;
}

int GetModemLine(SerialPortRecord *record, int bit, int *field, int *value)
{
    int result = SERIAL_NOTOPEN;
    if (record->open) {
        ReadModemLine(record, bit, field);
        result = SERIAL_OK;
    }
    *value = *field;
    return result;
}

} // namespace

SerialPortRecord *SerialNewRecord()
{
    auto *record = static_cast<SerialPortRecord *>(MemAlloc(sizeof(SerialPortRecord), 1));
    if (!record) return nullptr;
    std::memcpy(record->device, kDefaultDevice, sizeof kDefaultDevice);
    record->fd = -1;
    record->baud = BAUD_9600;
    record->dataBits = DATA_8;
    record->stopBits = STOP_1;
    record->flow = FLOW_OFF;
    record->parity = PARITY_NONE;
    return record;
}

int SerialApplySetting(termios *attributes, SerialSetting setting, int value)
{
    switch (setting) {
    case SerialSetting::Baud:
        if (value < 0 || value >= static_cast<int>(std::size(kBaudRates))) return SERIAL_BADVALUE;
        cfsetispeed(attributes, kBaudRates[value]);
        cfsetospeed(attributes, kBaudRates[value]);
        return SERIAL_OK;
    case SerialSetting::DataBits:
        if (value < 0 || value >= static_cast<int>(std::size(kCharacterSizes))) return SERIAL_BADVALUE;
        attributes->c_cflag = (attributes->c_cflag & ~CSIZE) | kCharacterSizes[value];
        return SERIAL_OK;
    case SerialSetting::Parity:
        if (value == PARITY_NONE)
            attributes->c_cflag &= ~PARENB;
        else if (value == PARITY_ODD)
            attributes->c_cflag |= PARENB | PARODD;
        else if (value == PARITY_EVEN)
            attributes->c_cflag = (attributes->c_cflag | PARENB) & ~PARODD;
        else
            return SERIAL_BADVALUE;
        return SERIAL_OK;
    case SerialSetting::StopBits:
        if (value == STOP_1)
            attributes->c_cflag &= ~CSTOPB;
        else if (value == STOP_2)
            attributes->c_cflag |= CSTOPB;
        else
            return SERIAL_BADVALUE;
        return SERIAL_OK;
    case SerialSetting::Flow:
        if (value < FLOW_OFF || value > FLOW_XON_XOFF) return SERIAL_BADVALUE;
        if (value == FLOW_XON_XOFF) {
            attributes->c_iflag |= IXON | IXOFF | IXANY;
            attributes->c_cc[VSTART] = kSerialXon;
            attributes->c_cc[VSTOP] = kSerialXoff;
        } else {
            attributes->c_iflag &= ~(IXON | IXOFF | IXANY);
            attributes->c_cc[VSTART] = _POSIX_VDISABLE;
            attributes->c_cc[VSTOP] = _POSIX_VDISABLE;
        }
        if (value == FLOW_HARDWARE)
            attributes->c_cflag |= CRTSCTS;
        else
            attributes->c_cflag &= ~CRTSCTS;
        return SERIAL_OK;
    }
    return SERIAL_BADVALUE;
}

int SerialOpen(SerialPortRecord *record, const char *device)
{
    // A path that does not fit is refused: cut, it could name another device.
    if (!device || !StrCopy(record->device, sizeof record->device, device)) return SERIAL_OPENFAILED;

    int fd = open(device, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return SERIAL_OPENFAILED;
    // Opened without blocking so that a line without carrier does not hang the open; reads
    // and writes block from here on.
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        close(fd);
        return SERIAL_OPENFAILED;
    }
    termios working{};
    if (tcflush(fd, TCIOFLUSH) != 0 || tcgetattr(fd, &working) != 0 || tcgetattr(fd, &record->saved) != 0) {
        close(fd);
        return SERIAL_ATTRFAILED;
    }
    working.c_iflag = IGNPAR;
    working.c_oflag = 0;
    working.c_lflag = 0;
    working.c_cflag |= CREAD | CLOCAL;
    for (int index : kDisabledCharacters)
        working.c_cc[index] = _POSIX_VDISABLE;
    if (tcsetattr(fd, TCSANOW, &working) != 0) {
        close(fd);
        return SERIAL_ATTRFAILED;
    }
    record->fd = fd;
    record->open = 1;
    // A setting the device refuses (or a value outside its table) keeps the device's own,
    // and the record says what that is where the table has it; opening goes on.
    const std::pair<SerialSetting, int *> settings[] = {
        {SerialSetting::Baud, &record->baud},     {SerialSetting::DataBits, &record->dataBits},
        {SerialSetting::Parity, &record->parity}, {SerialSetting::StopBits, &record->stopBits},
        {SerialSetting::Flow, &record->flow},
    };
    for (const auto &[setting, field] : settings) {
        if (SetLine(record, setting, *field, field) == SERIAL_OK) continue;
        termios current{};
        if (tcgetattr(fd, &current) == 0) ReadSetting(current, setting, field);
    }
    // A modem line given is set like the settings above, and a device without modem lines
    // keeps the value given; the others (and a value outside 0 and 1) are what the system says.
    const std::tuple<int, int, int *> lines[] = {
        {kSerialLineDtr, TIOCM_DTR, &record->dtr},
        {kSerialLineRts, TIOCM_RTS, &record->rts},
    };
    for (const auto &[given, bit, field] : lines) {
        if ((record->linesGiven & given) && (*field == 0 || *field == 1)) {
            SetModemLine(record, bit, *field, field);
            continue;
        }
        *field = 0;
        ReadModemLine(record, bit, field);
    }
    return SERIAL_OK;
}

int SerialSetBaud(SerialPortRecord *record, int value)
{
    return SetLine(record, SerialSetting::Baud, value, &record->baud);
}

int SerialSetDataBits(SerialPortRecord *record, int value)
{
    return SetLine(record, SerialSetting::DataBits, value, &record->dataBits);
}

int SerialSetParity(SerialPortRecord *record, int value)
{
    return SetLine(record, SerialSetting::Parity, value, &record->parity);
}

int SerialSetStopBits(SerialPortRecord *record, int value)
{
    return SetLine(record, SerialSetting::StopBits, value, &record->stopBits);
}

int SerialSetFlow(SerialPortRecord *record, int value)
{
    return SetLine(record, SerialSetting::Flow, value, &record->flow);
}

int SerialSetDTR(SerialPortRecord *record, int value)
{
    return SetModemLine(record, TIOCM_DTR, value, &record->dtr);
}

int SerialSetRTS(SerialPortRecord *record, int value)
{
    return SetModemLine(record, TIOCM_RTS, value, &record->rts);
}

int SerialGetDTR(SerialPortRecord *record, int *value)
{
    return GetModemLine(record, TIOCM_DTR, &record->dtr, value);
}

int SerialGetRTS(SerialPortRecord *record, int *value)
{
    return GetModemLine(record, TIOCM_RTS, &record->rts, value);
}

int SerialFlush(SerialPortRecord *record)
{
    if (!record->open) return SERIAL_NOTOPEN;
    return tcflush(record->fd, TCIOFLUSH) == 0 ? SERIAL_OK : SERIAL_FLUSHFAILED;
}

int SerialWaitInput(SerialPortRecord *record, int timeoutMs, const SerialPoll &poll)
{
    if (!record->open) return SERIAL_NOTOPEN;
    int waited = WaitFor(record->fd, POLLIN, timeoutMs, poll);
    return waited == 1 ? SERIAL_OK : WaitResult(waited);
}

int SerialReadNow(SerialPortRecord *record, void *buffer, size_t size, size_t *got)
{
    *got = 0;
    if (!record->open) return SERIAL_NOTOPEN;
    ssize_t n = TransferNow(record->fd, buffer, nullptr, size);
    if (n < 0) return (errno == EAGAIN || errno == EWOULDBLOCK) ? SERIAL_TIMEOUT : SERIAL_READFAILED;
    // The line said it was ready: nothing to read is the end of the line, not a pause.
    if (n == 0 && size > 0) return SERIAL_HUNGUP;
    *got = static_cast<size_t>(n);
    return SERIAL_OK;
}

int SerialRead(SerialPortRecord *record, void *buffer, size_t size, size_t *got, const SerialPoll &poll)
{
    *got = 0;
    for (;;) {
        if (int result = SerialWaitInput(record, kSerialNoLimit, poll)) return result;
        int result = SerialReadNow(record, buffer, size, got);
        // Another reader took the bytes first: wait again.
        if (result != SERIAL_TIMEOUT) return result;
    }
}

int SerialReadTimeout(SerialPortRecord *record, void *buffer, size_t size, int timeoutMs, size_t *got,
                      const SerialPoll &poll)
{
    *got = 0;
    if (timeoutMs == kSerialNoLimit) return SERIAL_SELECTFAILED;
    if (int result = SerialWaitInput(record, timeoutMs, poll)) return result;
    return SerialReadNow(record, buffer, size, got);
}

int SerialWrite(SerialPortRecord *record, const void *data, size_t size, size_t *written,
                const SerialPoll &poll)
{
    *written = 0;
    if (!record->open) return SERIAL_NOTOPEN;
    const char *bytes = static_cast<const char *>(data);
    while (*written < size) {
        int waited = WaitFor(record->fd, POLLOUT, kSerialNoLimit, poll);
        if (waited != 1) return WaitResult(waited);
        ssize_t n = TransferNow(record->fd, nullptr, bytes + *written, size - *written);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return SERIAL_WRITEFAILED;
        }
        *written += static_cast<size_t>(n);
    }
    return SERIAL_OK;
}

int SerialWriteTimeout(SerialPortRecord *record, const void *data, size_t size, int timeoutMs,
                       size_t *written, const SerialPoll &poll)
{
    *written = 0;
    if (!record->open) return SERIAL_NOTOPEN;
    if (timeoutMs == kSerialNoLimit) return SERIAL_SELECTFAILED;
    int waited = WaitFor(record->fd, POLLOUT, timeoutMs, poll);
    if (waited != 1) return WaitResult(waited);
    ssize_t n = TransferNow(record->fd, nullptr, data, size);
    if (n < 0) return (errno == EAGAIN || errno == EWOULDBLOCK) ? SERIAL_TIMEOUT : SERIAL_WRITEFAILED;
    *written = static_cast<size_t>(n);
    return SERIAL_OK;
}

int SerialPending(SerialPortRecord *record, int *count)
{
    *count = 0;
    if (!record->open) return SERIAL_NOTOPEN;
    // Polling lets the line discipline take in what the driver has buffered, so the count
    // is up to date; whether anything is there does not matter.
    WaitFor(record->fd, POLLIN, 0, {});
    int pending = 0;
    if (ioctl(record->fd, FIONREAD, &pending) < 0) return SERIAL_IOCTLFAILED;
    *count = pending;
    return SERIAL_OK;
}

int SerialDrainInput(SerialPortRecord *record)
{
    int pending = 0;
    if (int result = SerialPending(record, &pending)) return result;
    if (pending <= 0) return SERIAL_OK;
    size_t size = static_cast<size_t>(pending) * 4 + 1;
    void *scratch = MemAlloc(size, 0);
    if (!scratch) return SERIAL_READFAILED;
    int result = SERIAL_OK;
    if (WaitFor(record->fd, POLLIN, 0, {}) > 0 && TransferNow(record->fd, scratch, nullptr, size) < 0)
        result = SERIAL_READFAILED;
    MemFree(scratch);
    return result;
}

int SerialClose(SerialPortRecord *record)
{
    if (!record->open) return SERIAL_NOTOPEN;
    int failed = close(record->fd);
    record->fd = -1;
    record->open = 0;
    return failed != 0 ? SERIAL_CLOSEFAILED : SERIAL_OK;
}

void SerialFreeRecord(SerialPortRecord *record)
{
    if (!record) return;
    if (record->open) {
        SerialFlush(record);
        tcsetattr(record->fd, TCSANOW, &record->saved);
        SerialClose(record);
    }
    MemFree(record);
}
