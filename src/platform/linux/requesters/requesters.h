// The requesters that the player draws itself with SDL, in its own window style. The Os
// requester calls choose between them, zenity and the scripted back end of the tests.
#pragma once

#include "platform/requesters.h"

#include <string>

// The string requester's first text: "0" for a numerical field whose default is no number,
// then at most maxLength characters, never ending inside a UTF-8 sequence.
std::string StringRequesterDefault(const char *text, int type, int maxLength);

int DrawnSystemRequest(VmState *state, DisplayObject *display, const char *title, const char *body,
                       const char *buttons, int icon, int *choice);
int DrawnStringRequest(VmState *state, DisplayObject *display, const char *title, const char *body,
                       const char *defaultText, int type, int maxLength, int password, char **text);
int DrawnListRequest(VmState *state, DisplayObject *display, const char *title, const char *body,
                     const char *entries, int preselected, int *index);
int DrawnFontRequest(VmState *state, DisplayObject *display, const char *family, int size,
                     OsFontAnswer *answer);
