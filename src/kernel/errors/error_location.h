// Where an error happened, as the user sees it: the source file and its line, mapped back
// through the files the compiler included into the applet.
#pragma once

#include "vm/vm.h"

struct DisplayObject;

// The line shown to the user. Where no included range holds the current line: the VM's
// line when the chunk's source names a file, else -1.
int GetCurrentLine(VmState *state);
// The script file shown to the user. Where no included range holds the line: the chunk's
// source file ("@" dropped), else "---".
const char *GetCurrentScriptName(VmState *state);
// Shows an error in a message requester, with file and line unless plain (kind: the
// requester kind; shutdown passes 2). Fails when no requester can be shown.
ErrorCode ShowErrorRequester(VmState *state, const char *message, int plain, int kind);
// What the error requesters ask of the requesters above the kernel, filled at start-up by
// InstallUpcalls (src/player/).
struct ErrorUpcallRecord {
    // The system requester that error requesters go to, on no display.
    ErrorCode (*showRequester)(VmState *state, DisplayObject *display, const char *title, const char *body,
                               const char *buttons, int icon, int flag, int *result);
};
extern ErrorUpcallRecord ErrorUpcalls;
