// The serial library: script objects of type SERIAL, each an opened serial device with its
// termios back-end record, and the library's command table, constants and object list.
#pragma once

#include "io/serial/serial_port.h"
#include "kernel/registry/objects.h"
#include "vm/auxlib.h"

struct SerialObject {
    ObjectHeader header; // type OBJ_SERIAL
    SerialPortRecord *port;
};

// Every serial object, in creation order.
extern ObjectHeader *SerialList;
// The serial ports: 1619 with the number for a number that names none.
extern const ObjectKind<SerialObject> SerialPorts;

// The 21 commands, ended by a null name.
extern const CommandTableEntry SerialCommands[];

// The library's entry in the library registry: the commands as global commands, recorded
// under "serial"; the 25 constants; the object list. 0 or ERR_MEM.
ErrorCode InitSerialLibrary(VmState *state);
// Frees every serial object, restoring and closing its device (shutdown).
void FreeSerialLibrary(VmState *state);

// 0 with the object; 1041 for a handle that names none, 1619 (the number as "%d") for a
// number that names none.
ErrorCode FindSerialPort(ObjectId id, SerialObject **out);
// Unlinks and frees the object of the id: its device restored and closed. Same errors.
ErrorCode RemoveSerialPort(VmState *state, ObjectId id);
