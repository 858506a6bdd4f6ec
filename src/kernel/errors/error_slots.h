// The "%s" and "%d" of the next error message. Apart from errors.h so that engines, which
// never see the VM, can fill them.
#pragma once

// Copies at most 1,023 characters; nullptr counts as the empty text.
void SetErrorString(const char *text);
const char *GetErrorString();
// Stores n for the "%d" and returns it.
int SetErrorNumber(int n);
int GetErrorNumber();
