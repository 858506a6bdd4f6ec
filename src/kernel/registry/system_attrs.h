// The kernel's runtime attributes read and set by tag, without the VM: engines that only ask
// an attribute include this instead of attributes.h.
#pragma once

struct VmState;

// The tags the kernel answers itself.
enum SystemAttrTag : int {
    SYSATTR_QUIET = 1,          // no console output
    SYSATTR_STARTUPOBJECTS = 5, // 1 while the applet's declared objects are being made
    SYSATTR_CALLBACKDEPTH = 10, // script callbacks running inside commands; set 1 raises, 0 lowers
    SYSATTR_EXITONERROR = 11,   // a command's error ends the script
    SYSATTR_ERRORLOCATION = 22, // messages carry the script name and line (set only)
};

// {tag, pointer} pairs ended by tag 0: writes each attribute through its pointer (the
// kernel's own tags as int). Returns the number of pairs handled.
int GetSystemAttrs(VmState *state, ...);
// {tag, int value} pairs ended by tag 0. Returns the number of pairs handled; a tag that no
// handler claims is skipped uncounted.
int SetSystemAttrs(VmState *state, ...);
