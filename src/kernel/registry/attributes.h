// Runtime attributes: a few process-wide switches that the kernel owns, read and set by tag
// through one call, with handler lists through which libraries answer further tags.
// Main thread only.
#pragma once

#include "vm/vm.h"

// The tags the kernel answers itself.
enum SystemAttrTag : int {
    SYSATTR_QUIET = 1,          // no console output
    SYSATTR_STARTUPOBJECTS = 5, // 1 while the applet's declared objects are being made
    SYSATTR_CALLBACKDEPTH = 10, // script callbacks running inside commands; set 1 raises, 0 lowers
    SYSATTR_EXITONERROR = 11,   // a command's error ends the script
    SYSATTR_ERRORLOCATION = 22, // messages carry the script name and line (set only)
};

// A set handler gets (vm, tag, value), a get handler (vm, tag, pointer to the answer); each
// returns non-zero when it handled the tag.
using AttrSetHandler = int (*)(VmState *state, int tag, int value);
using AttrGetHandler = int (*)(VmState *state, int tag, void *answer);

// {tag, pointer} pairs ended by tag 0: writes each attribute through its pointer (the
// kernel's own tags as int). Returns the number of pairs handled.
int GetSystemAttrs(VmState *state, ...);
// {tag, int value} pairs ended by tag 0. Returns the number of pairs handled; a tag that no
// handler claims is skipped uncounted.
int SetSystemAttrs(VmState *state, ...);

// Append a handler to the read or the set list; 0 or ERR_MEM.
ErrorCode AddAttrGetHandler(AttrGetHandler handler);
ErrorCode AddAttrSetHandler(AttrSetHandler handler);
// Empty the two lists (shutdown): the set list first, then the get list.
void FreeAttrHandlers();
