// The serial library's commands: they read the script's arguments, find the serial object,
// call the termios back end and turn its result codes into the script's error codes.
#include "io/serial/serial_commands.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "display/display.h"
#include "kernel/args/args.h"
#include "kernel/errors/errors.h"
#include "kernel/registry/command_registration.h"
#include "kernel/registry/object_data.h"
#include "vm/api.h"

#include <algorithm>
#include <cstring>

// Gives scripts their serial port commands on top of a back end that does the device work. Open
// ports are SerialObject entries in this list, found by a number or by the object's own address,
// and each owns its back-end record. Most commands go through PortArg, which checks the arguments
// and finds the object, then call the back end and push the results. A command returns either an
// error code or the count of values it pushed. InitSerialLibrary registers the commands, constants
// and list, and FreeSerialLibrary frees the ports still open.
ObjectHeader *SerialList = nullptr;

namespace
{

// The object has to be out of the list by now. Its port record is freed before the object, which
// holds the only pointer to it here.
void FreeSerialObject(VmState *state, SerialObject *object)
{
    FreeObjectData(state, object->header.data);
    SerialFreeRecord(object->port);
    MemFree(object);
}

// The free function that SerialPorts is given. The cast relies on header being the first member of
// SerialObject, so that both have the same address.
ErrorCode UnlinkAndFree(VmState *state, ObjectHeader *object)
{
    UnlinkObject(&SerialList, object);
    FreeSerialObject(state, reinterpret_cast<SerialObject *>(object));
    return 0;
}

// Checks the argument count and finds the object named by the first argument.
ErrorCode PortArg(VmState *state, int minArgs, int maxArgs, SerialObject **out)
{
    // The object comes back through out, and callers use it only when the returned code is 0.
    CheckArgs(state, minArgs, maxArgs, 0, 0);
    return FindSerialPort(GetObjectIdArg(state, 1), out);
}

// ---- Commands -------------------------------------------------------------------------------

int OpenSerialPortCommand(VmState *state)
{
    // Opens a device under the script's number or, in automatic mode, under an id made from the
    // object's address. Nothing enters the list until the device is open and the object allocated,
    // so a failure has only the record to free.
    CheckArgs(state, 2, 3, 8, 0);
    int automatic = 0;
    int number = GetOptIntArg(state, 1, &automatic);
    size_t length = 0;
    const char *device = luaL_checklstring(state, 2, &length);
    // Without a settings table, or for a field it lacks, these hold: 9600 baud, 8 data bits, no
    // parity, 1 stop bit, no flow control, and both lines off.
    int baud = BAUD_9600, dataBits = DATA_8, parity = PARITY_NONE, stopBits = STOP_1, flow = FLOW_OFF;
    int dtr = DTR_OFF, rts = RTS_OFF, dtrGiven = 0, rtsGiven = 0;
    if (lua_gettop(state) >= 3) {
        luaL_checktable(state, 3);
        GetTableIntField(state, 3, "baudrate", &baud, nullptr);
        GetTableIntField(state, 3, "databits", &dataBits, nullptr);
        GetTableIntField(state, 3, "parity", &parity, nullptr);
        GetTableIntField(state, 3, "stopbits", &stopBits, nullptr);
        GetTableIntField(state, 3, "flowcontrol", &flow, nullptr);
        GetTableIntField(state, 3, "dtr", &dtr, &dtrGiven);
        GetTableIntField(state, 3, "rts", &rts, &rtsGiven);
    }
    ObjectId id{automatic ? 0 : number, nullptr};
    // A port already open under this number is closed first, so the same device can be opened
    // again. If the open below fails, the number is left without a port.
    if (!automatic) RemoveSerialPort(state, id);

    SerialPortRecord *port = SerialNewRecord();
    if (!port) return ERR_INITSERIAL;
    port->baud = baud;
    port->dataBits = dataBits;
    port->parity = parity;
    port->stopBits = stopBits;
    port->flow = flow;
    port->dtr = dtr;
    port->rts = rts;
    // Tells the back end which lines the script set itself, because DTR_OFF by default and DTR_OFF
    // on request look the same in the value alone.
    port->linesGiven = (dtrGiven ? kSerialLineDtr : 0) | (rtsGiven ? kSerialLineRts : 0);
    // A path with a zero byte inside would be opened cut short.
    int result = std::strlen(device) == length ? SerialOpen(port, device) : SERIAL_OPENFAILED;
    // The record has no object to own it yet, so it is freed here. The device name goes into the
    // error message.
    if (result != SERIAL_OK) {
        SerialFreeRecord(port);
        SetErrorString(device);
        return ERR_OPENSERIAL;
    }
    auto *object = static_cast<SerialObject *>(MemAlloc(sizeof(SerialObject), 1));
    if (!object) {
        SerialFreeRecord(port);
        return ERR_MEM;
    }
    // An automatic port has the number 0 and its own address as the id; the script gets that
    // address as light userdata and passes it to the other commands.
    object->header = ObjectHeader{OBJ_SERIAL, id.id, automatic ? object : nullptr, nullptr, nullptr};
    object->port = port;
    AppendObject(&SerialList, &object->header);
    // A numbered port pushes nothing, as the script already knows its id.
    if (!automatic) return 0;
    lua_pushlightuserdata(state, object);
    return 1;
}

int CloseSerialPortCommand(VmState *state)
{
    CheckArgs(state, 1, 1, 0, 0);
    return RemoveSerialPort(state, GetObjectIdArg(state, 1));
}

// A wait of a read or a write keeps the windows alive and ends at a stop request: the quit
// (1003) or the error of the poll is what the command gives.
struct WaitGlue {
    // Carries the script state into the poll callback and the reason for a stop back out, since
    // the back end itself reports only SERIAL_STOPPED.
    VmState *state;
    ErrorCode stop;
};

// Called by the back end while it waits: 0 goes on waiting, 1 ends the wait. When the poll asks
// for a stop without an error of its own, ERR_USERABORT is stored, so stop is never 0 after a
// stop.
int PollWhileWaiting(void *context)
{
    auto *glue = static_cast<WaitGlue *>(context);
    ErrorCode error = 0;
    if (!PollEvents(glue->state, POLLEVENTS_BLOCKING, nullptr, &error)) return 0;
    glue->stop = error ? error : ERR_USERABORT;
    return 1;
}

// The command's error for a back-end result other than done and time-out.
ErrorCode WaitError(int result, const WaitGlue &glue)
{
    return result == SERIAL_STOPPED ? glue.stop : ERR_SERIALIO;
}

// Waits for input, takes what has arrived up to the size asked for, and pushes three values: the
// data, its length and a time-out flag. It can give fewer bytes than asked for, as one successful
// read ends it.
int ReadSerialDataCommand(VmState *state)
{
    SerialObject *object = nullptr;
    if (ErrorCode code = PortArg(state, 2, 3, &object)) return code;
    int size = VmCheckInt(state, 2);
    int timeout = VmOptInt(state, 3, 0);
    if (size <= 0) return ERR_WRONGUSAGE;
    WaitGlue glue{state, 0};
    SerialPoll poll{PollWhileWaiting, &glue};
    // 0 waits without a limit; a negative time-out fails in the back end.
    int limit = timeout == 0 ? kSerialNoLimit : std::max(timeout, -1);
    // Stays 0 if the wait times out before any read, which then matches the empty string pushed
    // below.
    size_t got = 0;
    int result = SERIAL_TIMEOUT;
    do {
        result = SerialWaitInput(object->port, limit, poll);
        if (result != SERIAL_OK) break;
        // The buffer holds what has arrived, not what was asked for: a script may ask for
        // any size. A line that hung up has nothing waiting; one byte finds that out.
        int pending = 0;
        if (SerialPending(object->port, &pending) != SERIAL_OK) return ERR_SERIALIO;
        // Asked for 1000 with 12 waiting, it takes 12; asked for 5 with 100 waiting, it takes 5;
        // with none waiting it still tries 1.
        size_t room = std::min(static_cast<size_t>(size), static_cast<size_t>(std::max(pending, 1)));
        auto *buffer = static_cast<char *>(MemAlloc(room, 0));
        if (!buffer) return ERR_MEM;
        result = SerialReadNow(object->port, buffer, room, &got);
        // Lua makes its own copy of the string, so the buffer can be freed right after. A success
        // also ends the loop, so only one string is pushed.
        if (result == SERIAL_OK) lua_pushlstring(state, buffer, got);
        MemFree(buffer);
        // Without a time-out only data ends the read: bytes another reader took first do not.
    } while (result == SERIAL_TIMEOUT && limit == kSerialNoLimit);
    // Keeps the count of results at three when no data came.
    if (result == SERIAL_TIMEOUT) lua_pushlstring(state, "", 0);
    if (result != SERIAL_OK && result != SERIAL_TIMEOUT) return WaitError(result, glue);
    lua_pushnumber(state, static_cast<double>(got));
    // The flag is 1 only if the script gave a time-out and it ran out.
    lua_pushnumber(state, timeout != 0 && result == SERIAL_TIMEOUT ? 1 : 0);
    return 3;
}

// Pushes the number of bytes written and a time-out flag. A time-out is not an error: if 40 of 100
// bytes went out, the script gets 40 and 1 and can send the rest itself.
int WriteSerialDataCommand(VmState *state)
{
    SerialObject *object = nullptr;
    if (ErrorCode code = PortArg(state, 2, 3, &object)) return code;
    size_t length = 0;
    const char *data = luaL_checklstring(state, 2, &length);
    int timeout = VmOptInt(state, 3, 0);
    if (length == 0) return ERR_WRONGUSAGE;
    WaitGlue glue{state, 0};
    SerialPoll poll{PollWhileWaiting, &glue};
    size_t written = 0;
    // A time-out of 0 uses the call without a limit; any other value, negative ones included, is
    // passed on for the back end to judge.
    int result = timeout == 0 ? SerialWrite(object->port, data, length, &written, poll)
                              : SerialWriteTimeout(object->port, data, length, timeout, &written, poll);
    if (result != SERIAL_OK && result != SERIAL_TIMEOUT) return WaitError(result, glue);
    lua_pushnumber(state, static_cast<double>(written));
    lua_pushnumber(state, result == SERIAL_TIMEOUT ? 1 : 0);
    return 2;
}

int FlushSerialPortCommand(VmState *state)
{
    SerialObject *object = nullptr;
    if (ErrorCode code = PortArg(state, 1, 1, &object)) return code;
    SerialFlush(object->port);
    return 0;
}

// The setters: a back-end failure of any kind is a wrong argument value for the script.
int SetWith(VmState *state, int (*setter)(SerialPortRecord *, int))
{
    SerialObject *object = nullptr;
    if (ErrorCode code = PortArg(state, 2, 2, &object)) return code;
    // The value is not checked here; the back end's setter decides which index values it accepts.
    int value = VmCheckInt(state, 2);
    return setter(object->port, value) == SERIAL_OK ? 0 : ERR_WRONGUSAGE;
}

int SetBaudRateCommand(VmState *state)
{
    // The setters differ only in the back-end function they pass, so argument checks and error
    // codes are kept in one place, SetWith.
    return SetWith(state, SerialSetBaud);
}

int SetStopBitsCommand(VmState *state)
{
    return SetWith(state, SerialSetStopBits);
}

int SetDataBitsCommand(VmState *state)
{
    return SetWith(state, SerialSetDataBits);
}

int SetParityCommand(VmState *state)
{
    return SetWith(state, SerialSetParity);
}

int SetFlowControlCommand(VmState *state)
{
    return SetWith(state, SerialSetFlow);
}

int SetDTRCommand(VmState *state)
{
    return SetWith(state, SerialSetDTR);
}

int SetRTSCommand(VmState *state)
{
    return SetWith(state, SerialSetRTS);
}

// The getters push the stored index value.
int GetWith(VmState *state, int SerialPortRecord::*field)
{
    SerialObject *object = nullptr;
    if (ErrorCode code = PortArg(state, 1, 1, &object)) return code;
    // The field is chosen by a pointer to member, so one function serves all settings kept as
    // plain integers in the record. The device is not asked.
    lua_pushnumber(state, object->port->*field);
    return 1;
}

int GetBaudRateCommand(VmState *state)
{
    return GetWith(state, &SerialPortRecord::baud);
}

int GetStopBitsCommand(VmState *state)
{
    return GetWith(state, &SerialPortRecord::stopBits);
}

int GetDataBitsCommand(VmState *state)
{
    return GetWith(state, &SerialPortRecord::dataBits);
}

int GetParityCommand(VmState *state)
{
    return GetWith(state, &SerialPortRecord::parity);
}

int GetFlowControlCommand(VmState *state)
{
    return GetWith(state, &SerialPortRecord::flow);
}

// The modem lines answer what the system reports of them; a device without them answers
// the value given at opening.
int GetLineWith(VmState *state, int (*getter)(SerialPortRecord *, int *))
{
    SerialObject *object = nullptr;
    if (ErrorCode code = PortArg(state, 1, 1, &object)) return code;
    // Starts at 0 because the getter's result is not checked; the script gets a number in any
    // case.
    int value = 0;
    getter(object->port, &value);
    lua_pushnumber(state, value);
    return 1;
}

int GetDTRCommand(VmState *state)
{
    return GetLineWith(state, SerialGetDTR);
}

int GetRTSCommand(VmState *state)
{
    return GetLineWith(state, SerialGetRTS);
}

int PollSerialQueueCommand(VmState *state)
{
    SerialObject *object = nullptr;
    if (ErrorCode code = PortArg(state, 1, 1, &object)) return code;
    int count = 0;
    // Reports how many bytes are waiting without reading them, so a script can check before a read
    // that would wait.
    if (SerialPending(object->port, &count) != SERIAL_OK) return ERR_SERIALIO;
    lua_pushnumber(state, count);
    return 1;
}

int ClearSerialQueueCommand(VmState *state)
{
    SerialObject *object = nullptr;
    if (ErrorCode code = PortArg(state, 1, 1, &object)) return code;
    SerialDrainInput(object->port);
    return 0;
}

// The names scripts use for the values that the settings table, the setters and the getters share.
// The empty entry ends the table, so new constants go before it.
const ConstantEntry kSerialConstants[] = {
    {"BAUD_300", nullptr, BAUD_300},
    {"BAUD_2400", nullptr, BAUD_2400},
    {"BAUD_4800", nullptr, BAUD_4800},
    {"BAUD_9600", nullptr, BAUD_9600},
    {"BAUD_19200", nullptr, BAUD_19200},
    {"BAUD_38400", nullptr, BAUD_38400},
    {"BAUD_57600", nullptr, BAUD_57600},
    {"BAUD_115200", nullptr, BAUD_115200},
    {"BAUD_460800", nullptr, BAUD_460800},
    {"DATA_5", nullptr, DATA_5},
    {"DATA_6", nullptr, DATA_6},
    {"DATA_7", nullptr, DATA_7},
    {"DATA_8", nullptr, DATA_8},
    {"PARITY_NONE", nullptr, PARITY_NONE},
    {"PARITY_ODD", nullptr, PARITY_ODD},
    {"PARITY_EVEN", nullptr, PARITY_EVEN},
    {"STOP_1", nullptr, STOP_1},
    {"STOP_2", nullptr, STOP_2},
    {"FLOW_OFF", nullptr, FLOW_OFF},
    {"FLOW_HARDWARE", nullptr, FLOW_HARDWARE},
    {"FLOW_XON_XOFF", nullptr, FLOW_XON_XOFF},
    {"DTR_OFF", nullptr, DTR_OFF},
    {"DTR_ON", nullptr, DTR_ON},
    {"RTS_OFF", nullptr, RTS_OFF},
    {"RTS_ON", nullptr, RTS_ON},
    {nullptr, nullptr, 0},
};

} // namespace

// Maps script names to the functions above. The entry of null pointers marks the end and has to
// stay last.
const CommandTableEntry SerialCommands[] = {
    {"OpenSerialPort", OpenSerialPortCommand},
    {"CloseSerialPort", CloseSerialPortCommand},
    {"ReadSerialData", ReadSerialDataCommand},
    {"WriteSerialData", WriteSerialDataCommand},
    {"FlushSerialPort", FlushSerialPortCommand},
    {"SetBaudRate", SetBaudRateCommand},
    {"SetStopBits", SetStopBitsCommand},
    {"SetDataBits", SetDataBitsCommand},
    {"SetParity", SetParityCommand},
    {"SetFlowControl", SetFlowControlCommand},
    {"SetDTR", SetDTRCommand},
    {"SetRTS", SetRTSCommand},
    {"GetBaudRate", GetBaudRateCommand},
    {"GetStopBits", GetStopBitsCommand},
    {"GetDataBits", GetDataBitsCommand},
    {"GetParity", GetParityCommand},
    {"GetFlowControl", GetFlowControlCommand},
    {"GetDTR", GetDTRCommand},
    {"GetRTS", GetRTSCommand},
    {"PollSerialQueue", PollSerialQueueCommand},
    {"ClearSerialQueue", ClearSerialQueueCommand},
    {nullptr, nullptr},
};

// Ties the list to the error for an unknown id and to the function that frees an entry; the find,
// remove and free-all functions below work through it.
const ObjectKind<SerialObject> SerialPorts{&SerialList, {.notFound = ERR_FINDSERIAL, .free = UnlinkAndFree}};

// Works without a script state, which is why it takes none; PortArg is its caller among the
// commands.
ErrorCode FindSerialPort(ObjectId id, SerialObject **out)
{
    return SerialPorts.Find(nullptr, id, 0, out);
}

// Used both by the close command and by an open that reuses a number; the latter ignores the
// result, as there may be no such port.
ErrorCode RemoveSerialPort(VmState *state, ObjectId id)
{
    return SerialPorts.Remove(state, id, 0, 1);
}

ErrorCode InitSerialLibrary(VmState *state)
{
    RegisterGlobalCommands(state, SerialCommands, "serial");
    RegisterConstantTable(state, kSerialConstants);
    // The list is registered last, and the outcome of that step is the result of the whole
    // function.
    return RegisterObjectList(&SerialList);
}

// Frees ports the script left open, through the same UnlinkAndFree that is set as the list's free
// function.
void FreeSerialLibrary(VmState *state)
{
    SerialPorts.FreeAll(state);
}
