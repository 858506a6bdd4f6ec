// The requesters as the runtime opens them: each goes to the requester adapter when its
// flags claim it, else to the platform.
#pragma once

#include "common/error_code.h"
#include "display/requesters/requester_records.h"

struct DisplayObject;
struct VmState;

ErrorCode ShowFileRequester(VmState *state, DisplayObject *display, const char *title, const char *pattern,
                            int mode, const char *initialDir, const char *initialFile, int hideIcons,
                            int flag, FileRequestResult *result);
// A list requester: choices are entries separated by zero bytes, ended by an empty one;
// *index -1 when cancelled.
ErrorCode ShowListRequester(VmState *state, DisplayObject *display, const char *title, const char *body,
                            const char *choices, int active, int tagValue, int *index);
// A modal message requester; 0, or an error when none can be shown.
ErrorCode ShowSystemRequester(VmState *state, DisplayObject *display, const char *title, const char *body,
                              const char *buttons, int icon, int flag, int *result);
// *path a new text (MemFree'd by the caller), none when cancelled. Mode 0 or 2 (save).
ErrorCode ShowPathRequester(VmState *state, DisplayObject *display, const char *title, int mode,
                            const char *initialPath, int tagValue, char **path);
// *text a new text (MemFree'd by the caller), none when cancelled. Type 0 all, 3 numerical.
ErrorCode ShowStringRequester(VmState *state, DisplayObject *display, const char *title, const char *body,
                              const char *defaultText, int type, int maxLength, int password, int tagValue,
                              char **text);
ErrorCode ShowFontRequester(VmState *state, DisplayObject *display, const char *title,
                            FontRequestResult *result, const char *defaultFamily, int defaultSize,
                            int tagValue);
// *colour 0xRRGGBB; stays -1 when cancelled.
ErrorCode ShowColorRequester(VmState *state, DisplayObject *display, const char *title, int initial,
                             int tagValue, int *colour);
