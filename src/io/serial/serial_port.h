// The termios back end of the serial library: one record per opened device, the line
// settings by the script's index values, blocking and timed reads and writes. Reports small
// result codes of its own; knows nothing of the VM.
#pragma once

#include <climits>
#include <cstddef>
#include <termios.h>

// Back-end result codes.
enum SerialResult : int {
    SERIAL_OK = 0,
    SERIAL_BADVALUE = 1,   // a value outside its table
    SERIAL_OPENFAILED = 2, // open failed, or the device path does not fit the record
    SERIAL_CLOSEFAILED = 3,
    SERIAL_FLUSHFAILED = 4,
    SERIAL_ATTRFAILED = 5, // reading or setting the termios attributes failed
    SERIAL_READFAILED = 6,
    SERIAL_WRITEFAILED = 7,
    SERIAL_SELECTFAILED = 8, // waiting for the device failed
    SERIAL_TIMEOUT = 9,
    SERIAL_IOCTLFAILED = 10,
    SERIAL_NOTOPEN = 11,
    SERIAL_HUNGUP = 12,  // the line hung up: a read found nothing although the line was ready
    SERIAL_STOPPED = 13, // the wait's poll asked to stop
};

// Waits go in slices of this many milliseconds; between two the poll is asked whether to stop.
constexpr int kSerialPollMs = 10;
// The time-out of a wait without a limit.
constexpr int kSerialNoLimit = INT_MIN;

// Keeps a waiting read or write answering: a non-zero result of poll ends the wait with
// SERIAL_STOPPED. Without a poll the waits only sleep in slices.
struct SerialPoll {
    int (*poll)(void *context) = nullptr;
    void *context = nullptr;
};

// Index values of the line settings, equal to the script's constants.
enum : int {
    BAUD_300 = 0,
    BAUD_2400 = 1,
    BAUD_4800 = 2,
    BAUD_9600 = 3,
    BAUD_19200 = 4,
    BAUD_38400 = 5,
    BAUD_57600 = 6,
    BAUD_115200 = 7,
    BAUD_460800 = 8,
};
enum : int { DATA_5 = 0, DATA_6 = 1, DATA_7 = 2, DATA_8 = 3 };
enum : int { PARITY_NONE = 0, PARITY_ODD = 1, PARITY_EVEN = 2 };
enum : int { STOP_1 = 0, STOP_2 = 1 };
enum : int { FLOW_OFF = 0, FLOW_HARDWARE = 1, FLOW_XON_XOFF = 2 };
enum : int { DTR_OFF = 0, DTR_ON = 1 };
enum : int { RTS_OFF = 0, RTS_ON = 1 };

// The longest device path a record holds; a longer one is refused, never cut.
constexpr size_t kSerialDeviceMax = 30;

// The standard flow-control characters that XON/XOFF uses.
constexpr unsigned char kSerialXon = 0x11, kSerialXoff = 0x13;

// The line settings that the setters change.
enum class SerialSetting { Baud, DataBits, Parity, StopBits, Flow };

struct SerialPortRecord {
    char device[kSerialDeviceMax + 1];
    int fd;
    termios saved; // what the device had before opening; restored at freeing
    int baud, dataBits, stopBits, flow, parity;
    int open;
    // The last state of the modem lines that the system confirmed, else the value given at
    // opening; neither is 0.
    int dtr, rts;
    // The lines that opening sets to dtr and rts (kSerialLineDtr, kSerialLineRts); the others
    // stay as opening the device leaves them.
    int linesGiven;
};

enum : int { kSerialLineDtr = 1, kSerialLineRts = 2 };

// A record with 9600 baud, 8 data bits, no parity, 1 stop bit, no flow control, the lines
// off and the default device; nullptr when memory runs out.
SerialPortRecord *SerialNewRecord();

// Changes the termios flags for one setting by its index value; SERIAL_BADVALUE (nothing
// changed) for a value outside the table. Works on the structure only.
int SerialApplySetting(termios *attributes, SerialSetting setting, int value);

// Opens the device (its path replaces the record's) raw, with the record's line settings and
// the modem lines given; where the device refuses one, the record takes the device's own value
// when the table has it (or the system reports it).
int SerialOpen(SerialPortRecord *record, const char *device);

int SerialSetBaud(SerialPortRecord *record, int value);
int SerialSetDataBits(SerialPortRecord *record, int value);
int SerialSetParity(SerialPortRecord *record, int value);
int SerialSetStopBits(SerialPortRecord *record, int value);
int SerialSetFlow(SerialPortRecord *record, int value);
int SerialSetDTR(SerialPortRecord *record, int value);
int SerialSetRTS(SerialPortRecord *record, int value);
// The line's state as the system reports it now; when it cannot, the last confirmed state
// or the value given at opening.
int SerialGetDTR(SerialPortRecord *record, int *value);
int SerialGetRTS(SerialPortRecord *record, int *value);

// Discards pending input and output.
int SerialFlush(SerialPortRecord *record);
// Waits until input is there or the line hung up: at most timeoutMs, or without a limit when
// timeoutMs is kSerialNoLimit. SERIAL_TIMEOUT when nothing came; another negative time-out is
// no time the system can wait and fails.
int SerialWaitInput(SerialPortRecord *record, int timeoutMs, const SerialPoll &poll = {});
// Reads what is there now, at most size bytes, without waiting. Nothing from a line that
// waited ready is a hang-up.
int SerialReadNow(SerialPortRecord *record, void *buffer, size_t size, size_t *got);
// One read of up to size bytes, waiting until some arrive; *got the count.
int SerialRead(SerialPortRecord *record, void *buffer, size_t size, size_t *got, const SerialPoll &poll = {});
// Waits at most timeoutMs for input (SERIAL_TIMEOUT when none came), then reads what is there.
int SerialReadTimeout(SerialPortRecord *record, void *buffer, size_t size, int timeoutMs, size_t *got,
                      const SerialPoll &poll = {});
// Writes all of the data, waiting while the device takes none; *written the count (also when
// a stop request ends the wait part-way).
int SerialWrite(SerialPortRecord *record, const void *data, size_t size, size_t *written,
                const SerialPoll &poll = {});
// Waits at most timeoutMs until the device takes data (SERIAL_TIMEOUT when it does not), then
// writes as much as it takes without waiting.
int SerialWriteTimeout(SerialPortRecord *record, const void *data, size_t size, int timeoutMs,
                       size_t *written, const SerialPoll &poll = {});
// The number of bytes waiting to be read.
int SerialPending(SerialPortRecord *record, int *count);
// Reads and drops the bytes that are waiting.
int SerialDrainInput(SerialPortRecord *record);
// Closes the descriptor; the record is closed afterwards whatever close says.
int SerialClose(SerialPortRecord *record);
// For an open port: flush, restore the saved attributes, close. Then frees the record.
void SerialFreeRecord(SerialPortRecord *record);
