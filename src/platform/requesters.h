// The Os layer's requesters: message boxes and the file, path, string, list, font and
// colour choosers.
#pragma once

struct DisplayObject;
struct VmState;

// Modal; texts and answers in the runtime's encoding. Window events of the displays keep
// being pumped while one is open.

enum : int { REQ_NORMAL = 0, REQ_MULTISELECT = 1, REQ_SAVEMODE = 2 };
enum : int {
    REQICON_NONE = 0,
    REQICON_INFORMATION = 1,
    REQICON_ERROR = 2,
    REQICON_WARNING = 3,
    REQICON_QUESTION = 4
};
enum : int { REQTYPE_ALL = 0, REQTYPE_NUMERICAL = 3 };

struct OsFileAnswer {
    char *folder; // MemAlloc'd
    char *files;  // MemAlloc'd: names, each ended by a zero byte
    int count;
    int chosen; // 1 when the user confirmed
};
struct OsFontAnswer {
    char family[256];
    int size;
    int weight; // 80 regular, 200 bold
    int slant;  // 0 roman, 100 italic
    int underline;
    int reserved1;
    int bold;
    int italic;
    int reserved2;
};

// The chosen button: standard sets as the message box rules say, custom rows 1.. with the
// last one 0. 0, 1010 or 1000.
int OsSystemRequest(VmState *state, DisplayObject *display, const char *title, const char *body,
                    const char *buttons, int icon, int *choice);
// Why no file requester can open (the end of an English sentence: "there is no window
// system"), or nullptr when one can.
const char *OsFileRequesterUnavailable();
// Modes REQ_*; cancelling is 0 with answer->chosen 0.
int OsFileRequest(VmState *state, DisplayObject *display, const char *title, const char *pattern, int mode,
                  const char *folder, const char *file, OsFileAnswer *answer);
// *path MemAlloc'd, none when cancelled.
int OsPathRequest(VmState *state, DisplayObject *display, const char *title, const char *folder, char **path);
// *text MemAlloc'd, none when cancelled.
int OsStringRequest(VmState *state, DisplayObject *display, const char *title, const char *body,
                    const char *defaultText, int type, int maxLength, int password, char **text);
// Entries are zero-ended texts closed by an empty one; *index -1 when cancelled or none chosen.
int OsListRequest(VmState *state, DisplayObject *display, const char *title, const char *body,
                  const char *entries, int preselected, int *index);
int OsFontRequest(VmState *state, DisplayObject *display, const char *family, int size, OsFontAnswer *answer);
// *colour 0xRRGGBB, -1 when cancelled.
int OsColorRequest(VmState *state, DisplayObject *display, const char *title, int initial, int *colour);
