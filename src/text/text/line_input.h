// Line input: one line read from the keyboard at the current display's text cursor, every
// typed character echoed as its own PRINT layer while the line is edited, then the whole line
// printed once. Engine code: no VM include.
#pragma once

#include "common/error_code.h"

#include <cstdint>

struct VmState;

// Limits of one line: characters, and bytes of its text.
inline constexpr int LINEINPUT_MAX_CHARS = 1024;
inline constexpr int LINEINPUT_MAX_BYTES = 4096;

// Key ids of the special keys that edit the line.
enum : int32_t {
    LINEKEY_RIGHT = 258,
    LINEKEY_LEFT = 259,
    LINEKEY_BACKSPACE = 271,
    LINEKEY_TAB = 272,
    LINEKEY_ENTER = 273,
    LINEKEY_RETURN = 274,
    LINEKEY_DEL = 277,
};
// The raw key id of "V", which pastes with Control or Command held.
inline constexpr int32_t LINEKEY_RAW_V = 86;

struct LineInputOptions {
    int32_t type;      // STRTYPE_*
    int32_t maxLength; // characters; 0 none
    int32_t password;  // echo and print "*"
    int32_t cursor;    // a bar marks the edit position
};

// Whether the input type takes the character (a code point in UTF-8 mode, else a byte).
bool InputTypeAccepts(int type, uint32_t c);

// Reads one line at the current display's cursor; *text is a new MemAlloc'd copy of it in the
// runtime's encoding. The display must be the output; the output's refusal, 1000, or the
// error of a failed poll or wait (1003 for a quit request).
ErrorCode ReadInputLine(VmState *state, const LineInputOptions &options, char **text);
