// Value operations every part of the VM uses: conversions (nil is 0 and ""), the integer
// helpers, arithmetic with metamethods, comparisons, indexing and concatenation.
#include "vm/internal.h"

#include "vm/api.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

// ---- Conversions ----------------------------------------------------------------------

int32_t VmDoubleToInt32(double x)
{
    // NaN and out-of-range values must be caught before the cast, which C++ leaves undefined for
    // them. NaN gives 0, large values clamp to the nearest limit, and the cast drops the fraction,
    // so -2.9 becomes -2.
    if (!(x == x)) return 0;
    if (x >= 2147483647.0) return INT32_MAX;
    if (x <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(x);
}

// Values below 2^31 take the signed path, so negative numbers keep their two's complement bits: -1
// gives 0xFFFFFFFF.
uint32_t VmDoubleToUint32Bits(double x)
{
    if (!(x == x)) return 0;
    if (x < 2147483648.0) return static_cast<uint32_t>(VmDoubleToInt32(x));
    // The upper half is shifted down to fit a signed conversion and then shifted back: 3000000000
    // leaves 852516352, and adding 0x80000000 restores it. From 2^32 upwards the result stays at
    // all ones.
    double rest = x - 2147483648.0;
    if (rest >= 2147483648.0) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(static_cast<int32_t>(rest)) + 0x80000000u;
}

// The buffer must hold at least 32 bytes: up to 31 for the text and one for the zero byte. With 14
// significant digits 0.1 prints as 0.1 and 1e15 as 1e+15. The returned length leaves out the zero
// byte.
int VmFormatNumber(char *buffer, double x)
{
    auto result = std::to_chars(buffer, buffer + 31, x, std::chars_format::general, 14);
    *result.ptr = 0;
    return static_cast<int>(result.ptr - buffer);
}

// A number comes back as v itself and a converted value as scratch, so the result lives only as
// long as those two. Null means the value has no numeric reading; v is not changed.
const VmValue *VmToNumberValue(const VmValue *v, VmValue *scratch)
{
    double n;
    switch (v->type) {
    case VM_TNUMBER:
        return v;
    case VM_TNIL:
        VmSetNumber(scratch, 0);
        return scratch;
    case VM_TSTRING:
        if (VmStrToNumber(VmStrData(VmToStr(v)), &n)) {
            VmSetNumber(scratch, n);
            return scratch;
        }
        return nullptr;
    default:
        return nullptr;
    }
}

// Converts in place: on success the slot itself holds a string afterwards, so a caller that still
// needs the number must copy it first. On 0 the slot is untouched.
int VmToStringValue(VmState *state, VmValue *v)
{
    switch (v->type) {
    case VM_TSTRING:
        return 1;
    case VM_TNUMBER: {
        char buffer[32];
        int n = VmFormatNumber(buffer, v->number);
        VmSetStringValue(v, VmNewString(state, buffer, static_cast<size_t>(n)));
        return 1;
    }
    case VM_TNIL:
        VmSetStringValue(v, VmNewString(state, "", 0));
        return 1;
    default:
        return 0;
    }
}

// ---- Metamethod calls -----------------------------------------------------------------

VmValue VmCallTMResult(VmState *state, const VmValue *f, const VmValue *a, const VmValue *b)
{
    // The operands may be stack slots, and making room may move the stack, so they are copied
    // before VmEnsureStack and the pointers are not used again.
    VmValue fv = *f, av = *a, bv = *b;
    VmEnsureStack(state, 3);
    state->top[0] = fv;
    state->top[1] = av;
    state->top[2] = bv;
    state->top += 3;
    VmCallValue(state, state->top - 3, 1);
    // The single result has replaced the function and its arguments, so one decrement puts top
    // back where it was; the value is then read from the slot just above it.
    state->top--;
    return *state->top;
}

// The variant for assignments: three arguments and no result wanted, so nothing has to be popped
// after the call.
static void CallTM(VmState *state, const VmValue *f, const VmValue *a, const VmValue *b, const VmValue *c)
{
    VmValue fv = *f, av = *a, bv = *b, cv = *c;
    VmEnsureStack(state, 4);
    state->top[0] = fv;
    state->top[1] = av;
    state->top[2] = bv;
    state->top[3] = cv;
    state->top += 4;
    VmCallValue(state, state->top - 4, 0);
}

// A metamethod result counts as false only when it is nil or the number 0.
static bool MetaResultFalse(const VmValue *v)
{
    return v->type == VM_TNIL || (v->type == VM_TNUMBER && v->number == 0);
}

// The event's metamethod of the first operand, else of the second; nil when neither is a
// function.
static const VmValue *BinaryTM(VmState *state, const VmValue *a, const VmValue *b, int event)
{
    const VmValue *tm = VmGetMetamethod(state, a, event);
    // Only a nil entry passes the search on to the second operand. A first entry of another type
    // that is not a function ends it with a null pointer.
    if (tm->type == VM_TNIL) tm = VmGetMetamethod(state, b, event);
    return tm->type == VM_TFUNCTION ? tm : nullptr;
}

// ---- Arithmetic -----------------------------------------------------------------------

double VmArithNumbers(VmState *state, double a, double b, int event)
{
    switch (event) {
    case VM_TM_ADD:
        return a + b;
    case VM_TM_SUB:
        return a - b;
    case VM_TM_MUL:
        return a * b;
    case VM_TM_DIV:
        if (b == 0) VmRaiseError(state, vmcode::ZERODIVISION);
        return a / b;
    case VM_TM_DIVINT:
    case VM_TM_MOD: {
        // Both operands are truncated before the division, so 7.9 by 2.9 is computed as 7 by 2,
        // and a divisor of 0.5 becomes 0 and raises the error. The remainder takes the sign of the
        // dividend: -7 by 3 leaves -1.
        int32_t x = VmDoubleToInt32(a), y = VmDoubleToInt32(b);
        if (y == 0) VmRaiseError(state, vmcode::ZERODIVISION);
        if (y == -1) // INT32_MIN / -1 would trap: it stays INT32_MIN, remainder 0
            return event == VM_TM_DIVINT ? (x == INT32_MIN ? INT32_MIN : -x) : 0;
        return event == VM_TM_DIVINT ? x / y : x % y;
    }
    case VM_TM_LSH:
    case VM_TM_RSH: {
        uint32_t x = VmDoubleToUint32Bits(a);
        // The count wraps at 64, so 64 shifts by 0 while -1 becomes 63. Counts from 32 to 63 must
        // return early, because C++ leaves such shifts of a 32-bit value undefined.
        int n = VmDoubleToInt32(b) & 63;
        if (n >= 32) return 0;
        return event == VM_TM_LSH ? static_cast<uint32_t>(x << n) : x >> n;
    }
    case VM_TM_OR:
        return VmDoubleToUint32Bits(a) | VmDoubleToUint32Bits(b);
    case VM_TM_AND:
        return VmDoubleToUint32Bits(a) & VmDoubleToUint32Bits(b);
    case VM_TM_XOR:
        return VmDoubleToUint32Bits(a) ^ VmDoubleToUint32Bits(b);
    case VM_TM_POW:
        return std::pow(a, b);
    case VM_TM_UNM:
        return -a;
    case VM_TM_NOT:
        // Bitwise results are unsigned, so the complement of 0 is 4294967295, not -1.
        return static_cast<uint32_t>(~VmDoubleToUint32Bits(a));
    default:
        return 0;
    }
}

// Numeric conversion is tried before any metamethod: nil plus the string 10 gives 10. Metamethods
// are looked up only when at least one operand cannot be converted, and they receive the
// unconverted values.
VmValue VmArith(VmState *state, const VmValue *a, const VmValue *b, int event)
{
    VmValue ta, tb, result;
    const VmValue *na = VmToNumberValue(a, &ta);
    const VmValue *nb = na != nullptr ? VmToNumberValue(b, &tb) : nullptr;
    if (na != nullptr && nb != nullptr) {
        VmSetNumber(&result, VmArithNumbers(state, na->number, nb->number, event));
        return result;
    }
    const VmValue *tm = BinaryTM(state, a, b, event);
    if (tm == nullptr) VmRaiseError(state, vmcode::WRONGOP);
    return VmCallTMResult(state, tm, a, b);
}

// ---- Comparisons ----------------------------------------------------------------------

[[noreturn]] static void MixedTypes(VmState *state, const VmValue *a, const VmValue *b)
{
    bool numstr =
        (a->type == VM_TNUMBER && b->type == VM_TSTRING) || (a->type == VM_TSTRING && b->type == VM_TNUMBER);
    VmRaiseError(state, numstr ? vmcode::NUMSTRCMP : vmcode::WRONGOP);
}

// Two objects share a metamethod only if both metatables lead to the same one; otherwise the
// result is null and the comparison does not call either.
static const VmValue *CompareTM(VmState *state, VmTable *mt1, VmTable *mt2, int event)
{
    const VmValue *tm1 = VmFastTM(state, mt1, event);
    if (tm1 == nullptr) return nullptr;
    if (mt1 == mt2) return tm1;
    const VmValue *tm2 = VmFastTM(state, mt2, event);
    if (tm2 == nullptr || !VmRawEqualValues(tm1, tm2)) return nullptr;
    return tm1;
}

static bool IsEmptyString(const VmValue *v)
{
    return VmStrData(VmToStr(v))[0] == 0;
}

// Nil equals nil, 0 and the empty string, but not a boolean false. Apart from nil, operands of
// different types raise an error instead of comparing unequal.
int VmEqualValues(VmState *state, const VmValue *a, const VmValue *b)
{
    if (a->type == VM_TNIL || b->type == VM_TNIL) {
        const VmValue *o = a->type == VM_TNIL ? b : a;
        switch (o->type) {
        case VM_TNIL:
            return 1;
        case VM_TNUMBER:
            return o->number == 0;
        case VM_TSTRING:
            return IsEmptyString(o);
        default:
            return 0;
        }
    }
    if (a->type != b->type) MixedTypes(state, a, b);
    switch (a->type) {
    case VM_TNUMBER:
        return a->number == b->number;
    case VM_TBOOLEAN:
        return a->boolean == b->boolean;
    case VM_TLIGHTUSERDATA:
        return a->pointer == b->pointer;
    case VM_TTABLE:
    case VM_TUSERDATA: {
        // Identity settles the question first, so an object equals itself without its metamethod
        // being called.
        if (a->object == b->object) return 1;
        const VmValue *tm = CompareTM(state, VmMetatableOf(state, a), VmMetatableOf(state, b), VM_TM_EQ);
        if (tm == nullptr) return 0;
        VmValue r = VmCallTMResult(state, tm, a, b);
        return !MetaResultFalse(&r);
    }
    default:
        // Strings also end here: they are interned, so equal bytes mean the same pointer.
        return a->object == b->object;
    }
}

// Strings may contain zero bytes, where the C comparisons stop, so they are compared piece by
// piece. For a, zero, b against a, zero, c the first pieces match, both pointers move on by 2, and
// b against c decides. Only the sign of the result matters.
int VmCompareStrings(const VmString *ls, const VmString *rs, int localeFlag)
{
    const char *l = VmStrData(ls);
    size_t ll = ls->length;
    const char *r = VmStrData(rs);
    size_t lr = rs->length;
    for (;;) {
        int temp = localeFlag ? VmHostTable.compareLocale(l, r, 1) : std::strcmp(l, r);
        if (temp != 0) return temp;
        size_t len = std::strlen(l);
        // The pieces matched and the right string ends here: equal if the left ends too, otherwise
        // the left is longer and sorts after it.
        if (len == lr) return len == ll ? 0 : 1;
        if (len == ll) return -1;
        len++;
        l += len;
        ll -= len;
        r += len;
        lr -= len;
    }
}

// -1 when the shared order metamethod is missing, else its verdict.
static int CallOrderTM(VmState *state, const VmValue *a, const VmValue *b, int event)
{
    const VmValue *tm1 = VmGetMetamethod(state, a, event);
    if (tm1->type == VM_TNIL) return -1;
    const VmValue *tm2 = VmGetMetamethod(state, b, event);
    if (!VmRawEqualValues(tm1, tm2)) return -1;
    VmValue r = VmCallTMResult(state, tm1, a, b);
    return !MetaResultFalse(&r);
}

// Nil counts as 0 against a number, so nil < 3 holds, while nil against a string answers 0 in
// either order. Nil against other types raises an error without trying a metamethod.
int VmCompareLess(VmState *state, const VmValue *a, const VmValue *b, int localeFlag)
{
    if (a->type == VM_TNIL) {
        if (b->type == VM_TNUMBER) return b->number > 0;
        if (b->type == VM_TNIL || b->type == VM_TSTRING) return 0;
        VmRaiseError(state, vmcode::WRONGOP);
    }
    if (b->type == VM_TNIL) {
        if (a->type == VM_TNUMBER) return a->number < 0;
        if (a->type == VM_TSTRING) return 0;
        VmRaiseError(state, vmcode::WRONGOP);
    }
    if (a->type != b->type) MixedTypes(state, a, b);
    if (a->type == VM_TNUMBER) return a->number < b->number;
    if (a->type == VM_TSTRING) return VmCompareStrings(VmToStr(a), VmToStr(b), localeFlag) < 0;
    int res = CallOrderTM(state, a, b, VM_TM_LT);
    if (res < 0) VmRaiseError(state, vmcode::WRONGOP);
    return res;
}

int VmCompareLessEqual(VmState *state, const VmValue *a, const VmValue *b)
{
    if (a->type == VM_TNIL) {
        if (b->type == VM_TNUMBER) return b->number >= 0;
        if (b->type == VM_TNIL) return 1;
        if (b->type == VM_TSTRING) return 0;
        VmRaiseError(state, vmcode::WRONGOP);
    }
    if (b->type == VM_TNIL) {
        if (a->type == VM_TNUMBER) return a->number <= 0;
        if (a->type == VM_TSTRING) return 0;
        VmRaiseError(state, vmcode::WRONGOP);
    }
    if (a->type != b->type) MixedTypes(state, a, b);
    if (a->type == VM_TNUMBER) return a->number <= b->number;
    if (a->type == VM_TSTRING) return VmCompareStrings(VmToStr(a), VmToStr(b), 0) <= 0;
    int res = CallOrderTM(state, a, b, VM_TM_LE);
    if (res >= 0) return res;
    // Without a shared less-or-equal metamethod, a <= b is answered as not (b < a), hence the
    // swapped operands. The first attempt gave -1 before calling anything, so a and b are still
    // valid. The -1 must be tested before the negation, which would turn it into 0.
    res = CallOrderTM(state, b, a, VM_TM_LT);
    if (res < 0) VmRaiseError(state, vmcode::WRONGOP);
    return !res;
}

// ---- Indexing -------------------------------------------------------------------------

static void LoopLimit(VmState *state, const char *which)
{
    VmHostTable.setErrorString(which);
    VmRaiseError(state, vmcode::INTERNAL1);
}

// found is cleared when the look-up ended without a value and without calling a function.
static VmValue GetTableImpl(VmState *state, const VmValue *t, const VmValue *key, int depth, bool *found)
{
    for (;; depth++) {
        // The limit ends cyclic metamethod chains. Starting from depth 0, 101 values are examined
        // before the error.
        if (depth > 100) LoopLimit(state, "#1");
        const VmValue *tm;
        if (t->type == VM_TTABLE) {
            VmTable *h = VmToTable(t);
            const VmValue *v = VmTableGet(h, key);
            if (v->type != VM_TNIL) return *v;
            tm = VmFastTM(state, h->metatable, VM_TM_INDEX);
            if (tm == nullptr) {
                *found = false;
                return VmNilObject;
            }
        } else {
            tm = VmGetMetamethod(state, t, VM_TM_INDEX);
            if (tm->type == VM_TNIL) VmTypeError(state, t, vmcode::TABLEDECLA, "{}");
        }
        if (tm->type == VM_TFUNCTION) return VmCallTMResult(state, tm, t, key);
        // A metamethod that is not a function becomes the next object to search, with the same
        // key.
        t = tm;
    }
}

// A missing key simply reads as nil here, unlike in VmGetTableField. The starting depth counts
// towards the chain limit.
VmValue VmGetTable(VmState *state, const VmValue *t, const VmValue *key, int depth)
{
    bool found = true;
    return GetTableImpl(state, t, key, depth, &found);
}

VmValue VmGetTableField(VmState *state, const VmValue *t, const VmValue *key)
{
    bool found = true;
    // The type and the key are saved before the look-up, which may call a metamethod and move the
    // stack that t and key point into.
    bool isTable = t->type == VM_TTABLE;
    VmValue k = *key;
    VmValue v = GetTableImpl(state, t, key, 0, &found);
    // Only a look-up that started at a table and ran out of places to search is an error; a nil
    // returned by a metamethod function is passed on as the value.
    if (isTable && !found) {
        char text[1100];
        if (k.type == VM_TSTRING)
            std::snprintf(text, sizeof text, "\"%.1024s\"", VmStrData(VmToStr(&k)));
        else if (k.type == VM_TNUMBER)
            std::snprintf(text, sizeof text, "%g", k.number);
        else
            std::snprintf(text, sizeof text, "(%s)", VmTypeName(k.type));
        VmHostTable.setErrorString(text);
        VmRaiseError(state, vmcode::FIELDINIT);
    }
    return v;
}

void VmSetTable(VmState *state, const VmValue *t, const VmValue *key, const VmValue *value)
{
    for (int loop = 0; loop <= 100; loop++) {
        const VmValue *tm;
        if (t->type == VM_TTABLE) {
            VmTable *h = VmToTable(t);
            // The value is copied before VmTableSet, which may rearrange the storage that the
            // pointer refers to.
            VmValue v = *value;
            VmValue *slot = VmTableSet(state, h, key);
            // A key that already has a value is overwritten directly; the metamethod is consulted
            // only when the slot holds nil.
            if (slot->type != VM_TNIL || (tm = VmFastTM(state, h->metatable, VM_TM_NEWINDEX)) == nullptr) {
                *slot = v;
                return;
            }
        } else {
            tm = VmGetMetamethod(state, t, VM_TM_NEWINDEX);
            if (tm->type == VM_TNIL) VmTypeError(state, t, vmcode::TABLEDECLA, "{}");
        }
        if (tm->type == VM_TFUNCTION) {
            CallTM(state, tm, t, key, value);
            return;
        }
        t = tm;
    }
    LoopLimit(state, "#2");
}

// ---- Concatenation --------------------------------------------------------------------

char *VmOpenSpace(VmState *state, size_t n)
{
    // One buffer serves the whole global state, so its contents last only until the next user. It
    // grows here but does not shrink.
    VmGlobalState *g = state->global;
    if (n > g->buffsize) {
        if (n < 32) n = 32;
        g->buffer = static_cast<char *>(VmRealloc(state, g->buffer, g->buffsize, n));
        g->buffsize = n;
    }
    return g->buffer;
}

// Joins the total values that end at base + last, working from the right, and leaves the result in
// the leftmost slot. The top of the stack must lie above them, since metamethod calls push their
// arguments there.
void VmConcatValues(VmState *state, int total, int last)
{
    do {
        VmValue *top = state->base + last + 1;
        int n = 2;
        // The left value is converted first and in place, so if only the right one fails, the
        // metamethod sees a left number already turned into a string.
        if (!VmToStringValue(state, top - 2) || !VmToStringValue(state, top - 1)) {
            const VmValue *tm = BinaryTM(state, top - 2, top - 1, VM_TM_CONCAT);
            if (tm == nullptr) VmRaiseError(state, vmcode::CONCAT);
            // The call may move the stack, so the destination is kept as an offset; top is
            // likewise worked out afresh on each round.
            ptrdiff_t res = VmSaveStack(state, top - 2);
            VmValue r = VmCallTMResult(state, tm, top - 2, top - 1);
            *VmRestoreStack(state, res) = r;
        } else if (VmToStr(top - 1)->length > 0) {
            // An empty right operand skips this branch, as the converted left slot is already the
            // result. The sum is 64 bits wide so that 32-bit lengths cannot wrap before the limit
            // check.
            uint64_t tl = static_cast<uint64_t>(VmToStr(top - 1)->length) + VmToStr(top - 2)->length;
            // Takes in further values to the left while they convert, so a long chain is copied
            // once. The first that does not convert waits for the next round and its metamethod.
            while (n < total && VmToStringValue(state, top - n - 1)) {
                tl += VmToStr(top - n - 1)->length;
                n++;
            }
            if (tl >= 0xFFFFFFFEu) VmRaiseError(state, vmcode::INTERNAL);
            char *buffer = VmOpenSpace(state, static_cast<size_t>(tl));
            size_t used = 0;
            for (int i = n; i > 0; i--) {
                size_t l = VmToStr(top - i)->length;
                std::memcpy(buffer + used, VmStrData(VmToStr(top - i)), l);
                used += l;
            }
            VmSetStringValue(top - n, VmNewString(state, buffer, used));
        }
        // The n values have become one: with 5 values and n = 3, total drops to 3 and last moves
        // down by 2, onto the new string.
        total -= n - 1;
        last -= n - 1;
    } while (total > 1);
}
