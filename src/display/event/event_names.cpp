// Names the event library shares: the handler slots as handler tables spell them, and the
// special keys of the dispatcher's key texts, the key commands and the keys plug-ins post.
#include "display/event/events.h"

#include <cstring>
#include <strings.h>

// Lookup tables for handler names and special keys, with the two searches that turn a key code
// into a name and back. In the handler arrays the position is the slot number ("onkeydown" is 0,
// "closewindow" is 3), so reordering names would rebind handlers. The tables are constant, and the
// searches keep no state.
const char *const DisplayHandlerNames[DISPLAY_HANDLER_SLOTS] = {
    "onkeydown",    "onkeyup",           "onmousemove",          "closewindow",     "movewindow",
    "sizewindow",   "activewindow",      "inactivewindow",       "hidewindow",      "showwindow",
    "onmousedown",  "onmouseup",         "onrightmousedown",     "onrightmouseup",  "onwheeldown",
    "onwheelup",    "modeswitch",        "ondropfile",           "clipboardchange", "onmidmousedown",
    "onmidmouseup", "orientationchange", "showkeyboard",         "hidekeyboard",    "hotkey",
    "trayicon",     "ontouch",           "onapplicationmessage", "onmenuselect",    "ondockyclick",
    "vanillakey",   "onrawkeydown",      "onrawkeyup",           "onaccelerometer", "ongyroscope",
};

const char *const ObjectHandlerNames[OBJECT_HANDLER_SLOTS] = {
    "onsampleloop",    "onsampleend",   "onmusicend",       "onarexx",    "onconnect",
    "ondisconnect",    "onreceivedata", "onreceiveudpdata", "onvideoend", "onusermessage",
    "fillmusicbuffer", "runfinished",   "directorychanged",
};

// The codes run from 256 to 313, above every character code, so a special key cannot be mistaken
// for a single-character one. Each code occurs once, and rows need not be sorted by it.
const KeyName KeyTable[KEY_TABLE_ROWS] = {
    {"TAB", 272},       {"RETURN", 274},   {"ENTER", 273},    {"SPACE", 276},  {"ESC", 275},
    {"UP", 256},        {"DOWN", 257},     {"RIGHT", 258},    {"LEFT", 259},   {"HELP", 260},
    {"BACKSPACE", 271}, {"DEL", 277},      {"F1", 261},       {"F2", 262},     {"F3", 263},
    {"F4", 264},        {"F5", 265},       {"F6", 266},       {"F7", 267},     {"F8", 268},
    {"F9", 269},        {"F10", 270},      {"F11", 278},      {"F12", 279},    {"F13", 287},
    {"F14", 288},       {"F15", 289},      {"F16", 290},      {"INSERT", 280}, {"HOME", 281},
    {"END", 282},       {"PAGEUP", 283},   {"PAGEDOWN", 284}, {"PRINT", 285},  {"PAUSE", 286},
    {"NP0", 291},       {"NP1", 292},      {"NP2", 293},      {"NP3", 294},    {"NP4", 295},
    {"NP5", 296},       {"NP6", 297},      {"NP7", 298},      {"NP8", 299},    {"NP9", 300},
    {"NPMUL", 301},     {"NPADD", 302},    {"NPSUB", 303},    {"NPDEC", 304},  {"NPDIV", 305},
    {"LSHIFT", 306},    {"RSHIFT", 307},   {"LALT", 308},     {"RALT", 309},   {"LCOMMAND", 310},
    {"RCOMMAND", 311},  {"LCONTROL", 312}, {"RCONTROL", 313},
};

// Searches from firstRow on, so earlier rows are left out: code 272 with firstRow 1 gives null,
// because TAB is row 0. The name is a constant string and must not be freed. firstRow must not be
// negative.
const char *KeyNameOfCode(int code, int firstRow)
{
    for (int row = firstRow; row < KEY_TABLE_ROWS; row++)
        if (KeyTable[row].code == code) return KeyTable[row].name;
    return nullptr;
}

// Returns 0 for a name that is no key, including null. Special names ignore case, so "f1" gives
// 261, but single characters keep theirs: "a" is 97 and "A" is 65.
int KeyNameToCode(const char *name)
{
    if (!name) return 0;
    size_t length = strlen(name);
    if (length == 1) {
        unsigned char c = static_cast<unsigned char>(name[0]);
        // Only visible ASCII passes. A literal space (32) gives 0; that key is spelled "SPACE" and
        // gives 276.
        return c > 32 && c < 127 ? c : 0;
    }
    for (const KeyName &key : KeyTable)
        if (strcasecmp(key.name, name) == 0) return key.code;
    return 0;
}
