// The argument and option-table helpers that every script command uses: argument counts,
// object ids, strings, percentages, constant references, and optional option-table fields.
// Failures are raised through the VM (VmRaiseError) after the message's "%s" or "%d" is set,
// so a command that calls them simply stops when an argument is wrong.
#pragma once

#include "kernel/registry/constant_refs.h"
#include "kernel/registry/object_id.h"
#include "vm/api.h"
#include "vm/vm.h"

#include <cstddef>
#include <cstdint>

// ---- Arguments ------------------------------------------------------------------------
// The readers that turn a number into an id, an integer, a size or a level refuse NaN and
// infinities with 1055 before the command touches anything; plain values are read with
// VmCheckNumber.

// Fewer than min arguments: 1014. More than max when max > 0, or any argument when min and
// max are both 0: 1193 (max 0 with min > 0 means no upper limit). With a non-zero applet
// major: 1566 when the running applet is older than major.minor.
void CheckArgsSlow(VmState *state, int min, int max, int appletMajor, int appletMinor);
inline void CheckArgs(VmState *state, int min, int max, int appletMajor, int appletMinor)
{
    // Every command starts here: a count that passes costs no further call.
    const int count = lua_gettop(state);
    if (count < min || (max > 0 && count > max) || (min == 0 && max == 0 && count > 0) || appletMajor != 0)
        CheckArgsSlow(state, min, max, appletMajor, appletMinor);
}

// A light userdata gives the handle (id 0); anything else is read as a number.
ObjectId GetObjectIdArg(VmState *state, int index);

// The integer value of the argument (saturated); *wasNil (optional) tells that it was nil,
// which the create commands take as the request for an automatic id.
int GetOptIntArg(VmState *state, int index, int *wasNil);

// The same for an argument that the command checks against a range of its own (a frame, a
// channel): NaN and the infinities give INT32_MAX, beyond every such range, so that the
// command answers its own range error as for any value past the end.
int GetRangedIntArg(VmState *state, int index);

// The argument as a 64-bit integer (positions, lengths and counts), saturated at the int64
// range. The second form gives def when the argument is absent.
int64_t GetInt64Arg(VmState *state, int index);
int64_t GetInt64ArgOr(VmState *state, int index, int64_t def);

// The string at the index (numbers and nil convert). Mode 1 (UTF-8): the text must be valid
// UTF-8, else 1588 with the index as "%d"; *length gets the number of characters and
// *bytes the byte length. Other modes: both get the byte length. Outputs are optional.
const char *GetStringArg(VmState *state, int index, size_t *length, int mode, size_t *bytes);

// A number, or a string "n%": n percent of base, or with base 0 the fraction n / 100 and
// *percent (optional) set to 1. Above 100 percent only when allowOver100 is set. Bad
// strings: 1184, other types: 1183, with the index as "%d".
double GetNumberOrPercentArg(VmState *state, int index, double base, int allowOver100, int *percent);

// Pushes the substring of text from start with length; mode 1 counts both in UTF-8
// characters, other modes in bytes. The caller has checked that the text holds them.
void PushSubString(VmState *state, const char *text, size_t start, size_t length, int mode);

// Pushes the handle as a light userdata, else the id as a number; returns 1.
int PushObjectId(VmState *state, ObjectId id);

// ---- Option-table writers (t[key] = value for the table on top of the stack) ----------

void SetTableInt(VmState *state, const char *key, int value);
void SetTableUInt(VmState *state, const char *key, uint32_t value);
void SetTableNumber(VmState *state, const char *key, double value);
// A null value stores nil.
void SetTableString(VmState *state, const char *key, const char *value);
void SetTableObjectId(VmState *state, const char *key, ObjectId id);

// ---- Option-table readers -------------------------------------------------------------
// Each reads the field `key` of the table at stack index t. A nil field returns 0 and leaves
// the outputs untouched; otherwise the value is converted and stored, *present (optional)
// becomes 1, and 1 is returned. The stack is balanced afterwards. Wrong types are raised
// with the key as "%s".

// Numbers (and numeric strings), else 1189; NaN and infinities 1055, as for the arguments.
int GetTableIntField(VmState *state, int t, const char *key, int *out, int *present);
// As GetTableIntField; values from 2^31 up wrap as unsigned.
int GetTableUIntField(VmState *state, int t, const char *key, uint32_t *out, int *present);
int GetTableNumberField(VmState *state, int t, const char *key, double *out, int *present);
// A value as it is, NaN and infinities included (what is stored or computed with).
int GetTableValueField(VmState *state, int t, const char *key, double *out, int *present);
// Any value, stored in the registry; *out gets its reference (callbacks).
int GetTableRefField(VmState *state, int t, const char *key, int *out, int *present);
// A number, or a string "n%" stored as -n (integer part); "%" needs 0 to 100 (any
// non-negative value with allowOver100), bad strings 1502, other types 1189.
int GetTableIntOrPercentField(VmState *state, int t, const char *key, int allowOver100, int *out,
                              int *present);
// As GetNumberOrPercentArg for the field's value; bad strings 1502, other types 1189.
int GetTableNumberOrPercentField(VmState *state, int t, const char *key, double base, int allowOver100,
                                 double *out, int *percent, int *present);
// A string (numbers convert) copied into buffer (cut to size - 1 bytes), else 1247.
int GetTableStringField(VmState *state, int t, const char *key, char *buffer, size_t size, int *present);

// Flags of GetTableStringFieldAlloc.
enum : int {
    FIELD_LINKEDFILE = 1, // resolve the name as a file linked into the applet
    FIELD_LINKEDFONT = 2, // resolve the name as a font linked into the applet
};
// A new MemAlloc'd copy of the string (after resolving a linked name when flags ask for it)
// in *out and its length in *length (optional); *wasFont (optional) tells that a linked font
// matched. An allocation failure returns 0 as if the field were absent. 1247 for non-strings.
int GetTableStringFieldAlloc(VmState *state, int t, const char *key, int flags, char **out, size_t *length,
                             int *wasFont, int *present);
// A light userdata gives the handle; other values must be numbers (1189).
int GetTableObjectIdField(VmState *state, int t, const char *key, ObjectId *out, int *present);
// A layer number, or a layer name of the current background picture (1369 with the name
// when it has none of that name); other types 1055.
int GetTableLayerField(VmState *state, int t, const char *key, int *out, int *present);
// A table of four numbers at indices 0 to 3: a missing entry 1014, a non-number (or a value
// that is no table) 1189, with the key as "%s".
int GetTableQuadField(VmState *state, int t, const char *key, double out[4], int *present);
