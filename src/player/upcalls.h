// The one installer of the records through which lower floors call the floors above them
// (<Area>UpcallRecord, instance <Area>Upcalls, declared beside the code that reads it), and the
// contract it keeps: every slot filled.
#pragma once

#include <cstddef>
#include <string>

// Fills every slot of every such record, then checks that none is left empty (a programming
// error: the message names Record.slot and the process aborts). The player calls it first at
// start-up, and every test program, tool, benchmark and fuzz target before its first call into
// the runtime; calling it again changes nothing.
void InstallUpcalls();

// One record as the check sees it: its instance's name, its bytes (pointers only) and its
// slots' names in declaration order, separated by blanks.
struct UpcallRecordView {
    const char *name;
    const void *record;
    size_t size;
    const char *slots;
};
// "Record.slot" of the first empty slot of the records (or of a slot the names do not match),
// or "" when every slot is filled.
std::string FirstEmptySlot(const UpcallRecordView *records, size_t count);
// The same over every record InstallUpcalls fills.
std::string FirstEmptyUpcallSlot();
// Aborts naming the first empty slot of those records, if there is one.
void CheckUpcalls();
