// The requester back ends behind the Os requester calls: the scripted one of the tests and
// zenity for files, folders and colours; and the answer rules they share.
#pragma once

#include "platform/requesters.h"

#include <string>
#include <vector>

// ---- Shared answer rules ------------------------------------------------------------------------

// The file requester's answer for chosen paths (runtime encoding): after open, the folder of
// the first path with its separator and the name of each; after save, the folder without a
// trailing separator and the one name. 0, or 1000 (answer cleared).
int FillFileAnswer(const std::vector<std::string> &paths, int save, OsFileAnswer *answer);

// ---- Scripted back end (VX_REQUESTER_ANSWERS, VX_REQUESTER_LOG) ---------------------------------

// 1 when VX_REQUESTER_ANSWERS is set: then it answers every requester.
int ScriptedRequestersActive();
// Starts the answers file from its first line again (tests).
void ResetScriptedRequesters();
int ScriptedSystemRequest(DisplayObject *display, const char *title, const char *body, const char *buttons,
                          int icon, int *choice);
int ScriptedFileRequest(DisplayObject *display, const char *title, const char *pattern, int mode,
                        const char *folder, const char *file, OsFileAnswer *answer);
int ScriptedPathRequest(DisplayObject *display, const char *title, const char *folder, char **path);
int ScriptedStringRequest(DisplayObject *display, const char *title, const char *body,
                          const char *defaultText, int type, int maxLength, int password, char **text);
int ScriptedListRequest(DisplayObject *display, const char *title, const char *body, const char *entries,
                        int preselected, int *index);
int ScriptedFontRequest(DisplayObject *display, const char *family, int size, OsFontAnswer *answer);
int ScriptedColorRequest(DisplayObject *display, const char *title, int initial, int *colour);

// ---- zenity ----------------------------------------------------------------------------------------

// The program started for these requesters ("zenity", searched along PATH).
extern const char *ZenityProgram;
// Why zenity cannot show a dialog (no window system, not installed), or nullptr.
const char *ZenityUnavailable();
// Each answers as cancelled when zenity cannot be started or ends without an answer.
int ZenityFileRequest(VmState *state, const char *title, const char *pattern, int mode, const char *folder,
                      const char *file, OsFileAnswer *answer);
int ZenityPathRequest(VmState *state, const char *title, const char *folder, char **path);
int ZenityColorRequest(VmState *state, const char *title, int initial, int *colour);
// zenity's file filter for a requester pattern ("" when every file is shown).
std::string ZenityFileFilter(const char *pattern);
// The colour of zenity's answer ("rgb(r,g,b)", "rgba(...)" or "#rrggbb"), or -1.
int ParseZenityColour(const std::string &text);
