// Argument and option-table helpers: how commands read their arguments, object ids,
// percentages, constant references and option tables, raising coded errors through the VM.
#include "kernel/args/args.h"

#include "common/bounded_strings.h"
#include "common/memory.h"
#include "common/number_conversions.h"
#include "common/text_encoding.h"
#include "display/display.h"
#include "kernel/applet/applet.h"
#include "kernel/errors/errors.h"
#include "kernel/process/process.h"
#include "objects/image_objects.h"
#include "vm/api.h"
#include "vm/auxlib.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace
{

// Longest constant name that a "#NAME" reference reads.
constexpr int kConstantNameMax = 64;

// Plain range tests keep the parsing independent of the process locale, and the terminating zero
// fails them, so the scans that use them stop at the end of the text.
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A decimal number at the start of text: optional sign, digits, optional fraction. Parsed
// in the C locale whatever the process locale is. False when no digit is there or the value
// is out of range.
bool ReadDecimal(const char *text, double *value, const char **end)
{
    const char *p = text;
    bool negative = false;
    // std::from_chars takes no leading plus, so the sign is read by hand and the conversion starts
    // behind it. A second sign, as in "--5", then fails the digit check.
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    const char *start = p;
    bool digits = false;
    while (IsDigit(*p)) {
        ++p;
        digits = true;
    }
    if (*p == '.') {
        ++p;
        while (IsDigit(*p)) {
            ++p;
            digits = true;
        }
    }
    // One digit on either side of the point is enough: ".5" and "5." pass, a lone "." does not.
    // This test also keeps out "inf" and "nan", which std::from_chars would accept.
    if (!digits) return false;
    double v = 0;
    // The range ends where the scan stopped and exponents are not read, so "1e5" gives 1 with the
    // end left at "e5".
    auto [stop, error] = std::from_chars(start, p, v, std::chars_format::fixed);
    if (error != std::errc()) return false;
    *value = negative ? -v : v;
    *end = stop;
    return true;
}

// Number is used as it stands, while Percent still has to be scaled or negated by the caller. Bad
// becomes ERR_PERCENTFORMAT for an argument and ERR_PERCENTFORMATSTR for a table field.
enum class PercentText { Number, Percent, Bad };

// Reads "n" or "n%" at the start of text. A percentage must not be negative, nor above 100
// unless allowed. *value gets the number or the percentage itself.
PercentText ReadPercentText(const char *text, int allowOver100, double *value)
{
    const char *end = nullptr;
    if (!ReadDecimal(text, value, &end)) return PercentText::Bad;
    // Only the character directly after the number decides: "50%" is a percentage, "50 %" is the
    // plain number 50. The sign and the limit of 100 are checked for percentages alone, so "-20"
    // and "250" pass as numbers.
    if (*end != '%') return PercentText::Number;
    if (*value < 0 || (!allowOver100 && *value > 100)) return PercentText::Bad;
    return PercentText::Percent;
}

// A percentage scaled to base, or the fraction with base 0 (the percent flag then set).
double ScalePercent(double value, double base, int *percent)
{
    // With value 50, base 200 gives 50 * 200 / 100 = 100, while base 0 gives 0.5 and sets the
    // flag. The flag is not cleared here, so callers set it to 0 beforehand.
    if (base != 0) return value * base / 100;
    if (percent) *percent = 1;
    return value / 100;
}

inline void Pop(VmState *state)
{
    lua_settop(state, -2);
}

// Pushes t[key]; false (and nothing left pushed) when the field is nil.
bool PushField(VmState *state, int t, const char *key)
{
    // A relative index is made absolute before the key is pushed, because the push would shift it:
    // with 5 values on the stack, -1 becomes 5. Pseudo-indices such as the registry do not move
    // and stay as they are.
    if (t < 0 && t > VM_REGISTRYINDEX) t = lua_gettop(state) + t + 1;
    lua_pushstring(state, key);
    lua_gettable(state, t);
    if (lua_type(state, -1) == VM_TNIL) {
        Pop(state);
        return false;
    }
    return true;
}

// Marks a field as read and balances the stack.
int FieldDone(VmState *state, int *present)
{
    // After this pop the VM may collect the field's value, so a reader has to copy any text it
    // took from it before calling here. *present is set only now, after the conversion has
    // succeeded.
    Pop(state);
    if (present) *present = 1;
    return 1;
}

// The pushed field as a number or, in a string, a number or a percentage: Number or Percent
// with *value; text of neither kind is raised with the key.
PercentText ReadPercentField(VmState *state, const char *key, int allowOver100, double *value)
{
    // The test is on the actual type, so a numeric string such as "12" goes through the percentage
    // parser and not through the VM's own number conversion.
    if (lua_type(state, -1) != VM_TSTRING) {
        *value = VmCheckFiniteNumberField(state, -1, key);
        return PercentText::Number;
    }
    // The key is stored before parsing so that it is in place as the message's "%s" if the text
    // turns out to be bad.
    SetErrorString(key);
    const PercentText kind = ReadPercentText(VmToString(state, -1), allowOver100, value);
    if (kind == PercentText::Bad) VmRaiseError(state, ERR_PERCENTFORMATSTR);
    return kind;
}

} // namespace

// ---- Arguments ------------------------------------------------------------------------

void CheckArgsSlow(VmState *state, int min, int max, int appletMajor, int appletMinor)
{
    // The inline CheckArgs also comes here with a valid count whenever a version is required, so
    // the count is tested again. Count errors take precedence over the version error.
    int count = lua_gettop(state);
    if (count < min) VmRaiseError(state, ERR_MISSINGPARAMTR);
    // A min of 2 with max 0 accepts two or more arguments, and 0 with 0 accepts none. A negative
    // max sets no upper limit even when min is 0.
    if ((max > 0 && count > max) || (min == 0 && max == 0 && count > 0)) VmRaiseError(state, ERR_TOOMANYARGS);
    if (appletMajor != 0 && !CheckAppletVersion(appletMajor, appletMinor)) VmRaiseError(state, ERR_OLDAPPLET);
}

ObjectId GetObjectIdArg(VmState *state, int index)
{
    // Exactly one half of the id is filled in: a handle comes with id 0, a number with a null
    // handle. PushObjectId relies on this to choose what to push.
    if (lua_type(state, index) == VM_TLIGHTUSERDATA) return ObjectId{0, VmToUserdata(state, index)};
    return ObjectId{DoubleToIntSaturated(VmCheckFiniteNumber(state, index)), nullptr};
}

int GetOptIntArg(VmState *state, int index, int *wasNil)
{
    // Noted separately because the returned integer cannot tell nil from a number. An absent
    // argument has type VM_TNONE, not VM_TNIL, and leaves the flag at 0.
    if (wasNil) *wasNil = lua_type(state, index) == VM_TNIL;
    return DoubleToIntSaturated(VmCheckFiniteNumber(state, index));
}

int GetRangedIntArg(VmState *state, int index)
{
    // The unrestricted check is used so that NaN and the infinities reach the test below instead
    // of being raised. Negative infinity also gives INT32_MAX, not the low end.
    const double value = VmCheckNumber(state, index);
    return std::isfinite(value) ? DoubleToIntSaturated(value) : INT32_MAX;
}

int64_t GetInt64Arg(VmState *state, int index)
{
    return DoubleToInt64Saturated(VmCheckFiniteNumber(state, index));
}

int64_t GetInt64ArgOr(VmState *state, int index, int64_t def)
{
    // Only an argument that was not passed takes the default; an explicit nil goes through the
    // normal conversion.
    return lua_type(state, index) == VM_TNONE ? def : GetInt64Arg(state, index);
}

const char *GetStringArg(VmState *state, int index, size_t *length, int mode, size_t *bytes)
{
    size_t byteLength = 0;
    // The text belongs to the VM and stays valid only while its value is on the stack, so callers
    // must not free it or keep it longer.
    const char *text = luaL_checklstring(state, index, &byteLength);
    // The byte length stands as the character count unless UTF-8 validation replaces it: a text of
    // one two-byte character gives length 1 and bytes 2.
    size_t characters = byteLength;
    if (mode == ENCODING_UTF8 && !Utf8Validate(text, byteLength, &characters)) {
        SetErrorNumber(index);
        VmRaiseError(state, ERR_INVALIDUTF8ARG);
    }
    if (length) *length = characters;
    if (bytes) *bytes = byteLength;
    return text;
}

double GetNumberOrPercentArg(VmState *state, int index, double base, int allowOver100, int *percent)
{
    // Cleared first because ScalePercent only ever sets it, and only for base 0.
    if (percent) *percent = 0;
    int type = lua_type(state, index);
    if (type == VM_TNIL || type == VM_TNUMBER) return VmCheckFiniteNumber(state, index);
    SetErrorNumber(index);
    if (type != VM_TSTRING) VmRaiseError(state, ERR_STRORNUM);
    double value = 0;
    switch (ReadPercentText(VmToString(state, index), allowOver100, &value)) {
    case PercentText::Number:
        return value;
    case PercentText::Percent:
        return ScalePercent(value, base, percent);
    case PercentText::Bad:
        break;
    }
    // The raise does not return, which is why no value follows for the bad-text case.
    VmRaiseError(state, ERR_PERCENTFORMAT);
}

void PushSubString(VmState *state, const char *text, size_t start, size_t length, int mode)
{
    if (mode == ENCODING_UTF8) {
        size_t from = Utf8CharsToBytes(text, static_cast<ptrdiff_t>(start));
        // The length is measured from the first wanted character, since characters differ in
        // width. In "aéb", start 1 and length 1 give from 1 and count 2, which pushes "é".
        size_t count = Utf8CharsToBytes(text + from, static_cast<ptrdiff_t>(length));
        lua_pushlstring(state, text + from, count);
        return;
    }
    lua_pushlstring(state, text + start, length);
}

int PushObjectId(VmState *state, ObjectId id)
{
    if (id.handle)
        lua_pushlightuserdata(state, id.handle);
    else
        lua_pushnumber(state, id.id);
    return 1;
}

ErrorCode ParseConstantRef(VmState *state, const char *text, int *consumed, const char **string,
                           double *number)
{
    // Errors are returned here, not raised, and the outputs are written only after a successful
    // lookup, so a failure leaves them untouched.
    if (!text || text[0] != '#') return ERR_WRONGUSAGE;
    const char *name = text + 1;
    if (!IsAsciiLetter(name[0]) && name[0] != '_') return ERR_SYNTAXERROR;
    char buffer[kConstantNameMax + 1];
    int length = 0;
    // The first character must be a letter or underscore; digits, "!" and "$" may follow. Reading
    // stops after 64 characters, which leaves room in the buffer for the terminator.
    while (length < kConstantNameMax) {
        char c = name[length];
        if (!IsAsciiLetter(c) && !IsDigit(c) && c != '_' && c != '!' && c != '$') break;
        buffer[length++] = c;
    }
    buffer[length] = 0;
    const char *foundString = nullptr;
    double foundNumber = 0;
    if (!LookupConstant(state, buffer, &foundString, &foundNumber)) return ERR_FINDCST;
    if (string) *string = foundString;
    if (number) *number = foundNumber;
    // The count includes the "#": for "#RED+1" the name has 3 characters and 4 are consumed, so
    // the caller goes on at "+".
    if (consumed) *consumed = length + 1;
    return 0;
}

// ---- Option-table writers -------------------------------------------------------------

void SetTableInt(VmState *state, const char *key, int value)
{
    SetTableNumber(state, key, value);
}

void SetTableUInt(VmState *state, const char *key, uint32_t value)
{
    // A double holds every 32-bit value exactly, so values from 2^31 up stay positive in the
    // table.
    SetTableNumber(state, key, value);
}

void SetTableNumber(VmState *state, const char *key, double value)
{
    lua_pushstring(state, key);
    lua_pushnumber(state, value);
    // Key and value lie above the table, which puts it at -3. The call pops both, so the table is
    // on top again and writers can be called in a row.
    lua_settable(state, -3);
}

void SetTableString(VmState *state, const char *key, const char *value)
{
    lua_pushstring(state, key);
    lua_pushstring(state, value);
    lua_settable(state, -3);
}

void SetTableObjectId(VmState *state, const char *key, ObjectId id)
{
    lua_pushstring(state, key);
    PushObjectId(state, id);
    lua_settable(state, -3);
}

// ---- Option-table readers -------------------------------------------------------------

int GetTableIntField(VmState *state, int t, const char *key, int *out, int *present)
{
    // The readers share this shape: PushField leaves the value on top or returns early for nil,
    // the value is converted at -1, and FieldDone pops it and reports success.
    if (!PushField(state, t, key)) return 0;
    *out = DoubleToIntSaturated(VmCheckFiniteNumberField(state, -1, key));
    return FieldDone(state, present);
}

int GetTableUIntField(VmState *state, int t, const char *key, uint32_t *out, int *present)
{
    // The cast wraps modulo 2^32, so a checked value of -1 is stored as 4294967295.
    if (!PushField(state, t, key)) return 0;
    *out = static_cast<uint32_t>(VmCheckIntField(state, -1, key));
    return FieldDone(state, present);
}

int GetTableNumberField(VmState *state, int t, const char *key, double *out, int *present)
{
    if (!PushField(state, t, key)) return 0;
    *out = VmCheckFiniteNumberField(state, -1, key);
    return FieldDone(state, present);
}

int GetTableValueField(VmState *state, int t, const char *key, double *out, int *present)
{
    if (!PushField(state, t, key)) return 0;
    *out = VmCheckNumberField(state, -1, key);
    return FieldDone(state, present);
}

int GetTableRefField(VmState *state, int t, const char *key, int *out, int *present)
{
    if (!PushField(state, t, key)) return 0;
    // VmRef pops the value itself.
    *out = VmRef(state, VM_REGISTRYINDEX);
    // FieldDone would pop a second value here, so only its *present part is repeated. The registry
    // reference keeps the value alive until the caller releases it.
    if (present) *present = 1;
    return 1;
}

int GetTableIntOrPercentField(VmState *state, int t, const char *key, int allowOver100, int *out,
                              int *present)
{
    if (!PushField(state, t, key)) return 0;
    double value = 0;
    // The negative sign marks a percentage: "50%" is stored as -50 and 50 as 50. A plain -50
    // therefore reads the same as "50%", and "0%" the same as 0.
    const bool isPercent = ReadPercentField(state, key, allowOver100, &value) == PercentText::Percent;
    *out = isPercent ? -DoubleToIntSaturated(value) : DoubleToIntSaturated(value);
    return FieldDone(state, present);
}

int GetTableNumberOrPercentField(VmState *state, int t, const char *key, double base, int allowOver100,
                                 double *out, int *percent, int *present)
{
    if (!PushField(state, t, key)) return 0;
    // Cleared only once the field is known to exist, so that an absent field leaves this output
    // untouched as well.
    if (percent) *percent = 0;
    double value = 0;
    const bool isPercent = ReadPercentField(state, key, allowOver100, &value) == PercentText::Percent;
    *out = isPercent ? ScalePercent(value, base, percent) : value;
    return FieldDone(state, present);
}

int GetTableStringField(VmState *state, int t, const char *key, char *buffer, size_t size, int *present)
{
    if (!PushField(state, t, key)) return 0;
    StrCopy(buffer, size, VmCheckStringField(state, -1, key, nullptr));
    return FieldDone(state, present);
}

int GetTableStringFieldAlloc(VmState *state, int t, const char *key, int flags, char **out, size_t *length,
                             int *wasFont, int *present)
{
    if (!PushField(state, t, key)) return 0;
    size_t size = 0;
    const char *text = VmCheckStringField(state, -1, key, &size);
    int font = 0;
    if (flags & (FIELD_LINKEDFILE | FIELD_LINKEDFONT)) {
        // The resolved name replaces the field's text, so its length is measured again. When both
        // flags are set, the name is resolved as a font.
        text = ResolveLinkedFileName(state, text, (flags & FIELD_LINKEDFONT) ? 1 : 0, &font);
        size = std::strlen(text);
    }
    char *copy = static_cast<char *>(MemAlloc(size + 1, 0));
    if (!copy) {
        // FieldDone is not reached on this path, so the field has to be popped here to keep the
        // stack balanced.
        Pop(state);
        return 0;
    }
    // Copied by length, so zero bytes inside an unresolved string survive. The caller owns the
    // copy and releases it with MemFree.
    std::memcpy(copy, text, size);
    copy[size] = 0;
    *out = copy;
    if (length) *length = size;
    if (wasFont) *wasFont = font;
    return FieldDone(state, present);
}

int GetTableObjectIdField(VmState *state, int t, const char *key, ObjectId *out, int *present)
{
    if (!PushField(state, t, key)) return 0;
    if (lua_type(state, -1) == VM_TLIGHTUSERDATA)
        *out = ObjectId{0, VmToUserdata(state, -1)};
    else
        *out = ObjectId{DoubleToIntSaturated(VmCheckFiniteNumberField(state, -1, key)), nullptr};
    return FieldDone(state, present);
}

int GetTableLayerField(VmState *state, int t, const char *key, int *out, int *present)
{
    if (!PushField(state, t, key)) return 0;
    // The switch goes by the actual type, so the string "2" is looked up as a layer name and not
    // taken as layer number 2.
    switch (lua_type(state, -1)) {
    case VM_TNUMBER:
        *out = DoubleToIntSaturated(VmCheckFiniteNumberField(state, -1, key));
        return FieldDone(state, present);
    case VM_TSTRING: {
        const char *name = VmToString(state, -1);
        int index = FindLayerIndexByName(CurrentBGPic(), name);
        // An index of 0 means that no layer has this name. The name is still on the stack at this
        // point, so its text is valid for the message.
        if (index == 0) {
            SetErrorString(name);
            VmRaiseError(state, ERR_FINDLAYER);
        }
        *out = index;
        return FieldDone(state, present);
    }
    default:
        VmRaiseError(state, ERR_WRONGUSAGE);
    }
}

int GetTableQuadField(VmState *state, int t, const char *key, double out[4], int *present)
{
    if (!PushField(state, t, key)) return 0;
    // An absolute index is kept because the loop pushes each entry above the table.
    int list = lua_gettop(state);
    if (lua_type(state, list) != VM_TTABLE) {
        SetErrorString(key);
        VmRaiseError(state, ERR_NUMTABLEARG);
    }
    // Collected locally first, so that a missing or wrong entry raises before any element of out
    // has changed.
    double values[4];
    for (int i = 0; i < 4; ++i) {
        VmRawGetIndex(state, list, i);
        if (lua_type(state, -1) == VM_TNIL) {
            SetErrorString(key);
            VmRaiseError(state, ERR_MISSINGPARAMTR);
        }
        values[i] = VmCheckFiniteNumberField(state, -1, key);
        Pop(state);
    }
    for (int i = 0; i < 4; ++i)
        out[i] = values[i];
    return FieldDone(state, present);
}
