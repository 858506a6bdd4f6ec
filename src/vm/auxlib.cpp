// Registration helpers and argument checks, built only on the native interface: what
// commands call most, plus the command, constant and label tables in the registry.
#include "vm/auxlib.h"

#include "common/number_conversions.h"
#include "vm/internal.h"
#include "vm/object.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>

namespace
{

// Names are compared case-insensitively: they are stored and looked up lower-cased,
// cut to 127 bytes.
constexpr size_t kNameSize = 128;

// Registry slots of the reference machinery.
constexpr int kFreeListRef = 1;
constexpr int kSizesRef = 2;
constexpr int kReservedRefs = 2;

const char *const kPlatformConstants[] = {
    "VX_AMIGA", "VX_MACOS",    "VX_LINUX",   "VX_WINDOWS", "VX_ANDROID", "VX_IOS",      "VX_LITTLE_ENDIAN",
    "VX_64BIT", "VX_AMIGAOS4", "VX_MORPHOS", "VX_AROS",    "VX_WARPOS",  "VX_AMIGAOS3", nullptr,
};

// Returns the length of the normalised name.
size_t NormaliseName(const char *name, char (&out)[kNameSize])
{
    // Start-up registers a thousand names: they are copied whole and lower-cased sixteen bytes
    // at a time (the buffer is a whole number of such blocks; what follows the terminator in
    // it is never read as text). Plain ASCII names (every built-in command and constant)
    // lower-case the same in every encoding.
    const size_t n = strnlen(name, kNameSize - 1);
    std::memcpy(out, name, n);
    out[n] = 0;
    static_assert(kNameSize % 16 == 0);
    const __m128i beforeA = _mm_set1_epi8('A' - 1), afterZ = _mm_set1_epi8('Z' + 1);
    const __m128i caseBit = _mm_set1_epi8(0x20);
    unsigned high = 0;
    for (size_t i = 0; i < n; i += 16) {
        auto *block = reinterpret_cast<__m128i *>(out + i);
        __m128i c = _mm_loadu_si128(block);
        // Bytes from 0x80 up compare as negative: never upper case, always noted as high.
        const __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(c, beforeA), _mm_cmpgt_epi8(afterZ, c));
        c = _mm_or_si128(c, _mm_and_si128(upper, caseBit));
        _mm_storeu_si128(block, c);
        const unsigned inName = n - i >= 16 ? 0xFFFFu : (1u << (n - i)) - 1;
        high |= static_cast<unsigned>(_mm_movemask_epi8(c)) & inName;
    }
    if (high == 0) return n;
    const VmHost &host = VmGetHost();
    if (host.lowerString != nullptr) {
        host.lowerString(out);
    } else {
        for (char *p = out; *p; p++) {
            if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
        }
    }
    return std::strlen(out);
}

inline void Pop(VmState *state, int n)
{
    lua_settop(state, -n - 1);
}

inline int AbsIndex(VmState *state, int index)
{
    return index < 0 && index > VM_REGISTRYINDEX ? lua_gettop(state) + index + 1 : index;
}

[[noreturn]] void ArgError(VmState *state, int narg, ErrorCode code)
{
    const VmHost &host = VmGetHost();
    if (host.setErrorNumber != nullptr) host.setErrorNumber(narg);
    VmRaiseError(state, code);
}

[[noreturn]] void FieldError(VmState *state, const char *field, ErrorCode code)
{
    const VmHost &host = VmGetHost();
    if (host.setErrorString != nullptr) host.setErrorString(field != nullptr ? field : "");
    VmRaiseError(state, code);
}

ErrorCode ExpectedTypeCode(int type)
{
    switch (type) {
    case VM_TNUMBER:
        return argcode::NUMEXPECTED;
    case VM_TSTRING:
        return argcode::STREXPECTED;
    case VM_TTABLE:
        return argcode::TABEXPECTED;
    case VM_TFUNCTION:
        return argcode::FUNCEXPECTED;
    default:
        return argcode::UDEXPECTED;
    }
}

// The number at the index, or false when the value does not convert (nil does, to 0).
bool NumberAt(VmState *state, int index, double *out)
{
    if (const VmValue *o = VmIndexToSlotOrNull(state, index); o != nullptr && o->type == VM_TNUMBER) {
        *out = o->number;
        return true;
    }
    *out = lua_tonumber(state, index);
    return *out != 0 || VmIsNumber(state, index);
}

} // namespace

// ---- Stack room -----------------------------------------------------------------------

void VmGrowStack(VmState *state, int n);

int VmCheckStack(VmState *state, int n)
{
    constexpr long kMaxFrameValues = 2048;
    if (static_cast<long>(state->top - state->base) + n > kMaxFrameValues) return 0;
    if (n > 0) {
        if (state->stackLast - state->top <= n) VmGrowStack(state, n);
        if (state->ci->top < state->top + n) state->ci->top = state->top + n;
    }
    return 1;
}

// ---- Argument checks ------------------------------------------------------------------

void luaL_checktable(VmState *state, int narg)
{
    if (lua_type(state, narg) != VM_TTABLE) ArgError(state, narg, argcode::TABEXPECTED);
}

void luaL_checkfunction(VmState *state, int narg)
{
    if (lua_type(state, narg) != VM_TFUNCTION) ArgError(state, narg, argcode::FUNCEXPECTED);
}

void VmCheckType(VmState *state, int narg, int type)
{
    if (lua_type(state, narg) != type) ArgError(state, narg, ExpectedTypeCode(type));
}

void *VmCheckUserdata(VmState *state, int narg)
{
    if (!VmIsUserdata(state, narg)) ArgError(state, narg, argcode::UDEXPECTED);
    return VmToUserdata(state, narg);
}

const char *luaL_checklstring(VmState *state, int narg, size_t *length)
{
    const char *s = VmToString(state, narg);
    if (s == nullptr) ArgError(state, narg, argcode::STREXPECTED);
    if (length != nullptr) *length = VmStrLen(state, narg);
    return s;
}

const char *luaL_optlstring(VmState *state, int narg, const char *def, size_t *length)
{
    if (lua_type(state, narg) == VM_TNONE) {
        if (length != nullptr) *length = def != nullptr ? std::strlen(def) : 0;
        return def;
    }
    return luaL_checklstring(state, narg, length);
}

const char *VmCheckStringField(VmState *state, int index, const char *field, size_t *length)
{
    const char *s = VmToString(state, index);
    if (s == nullptr) FieldError(state, field, argcode::STRTABLEARG);
    if (length != nullptr) *length = VmStrLen(state, index);
    return s;
}

const char *VmToStringResult(VmState *state, int index, size_t *length, int *error)
{
    // As the argument checks: strings, numbers and nil (as ""); only a missing result fails.
    int type = lua_type(state, index);
    const char *s =
        type == VM_TSTRING || type == VM_TNUMBER || type == VM_TNIL ? VmToString(state, index) : nullptr;
    if (error != nullptr) *error = s != nullptr ? 0 : argcode::STRCALLBACK;
    if (length != nullptr) *length = s != nullptr ? VmStrLen(state, index) : 0;
    return s;
}

double VmCheckNumber(VmState *state, int narg)
{
    double d;
    if (!NumberAt(state, narg, &d)) ArgError(state, narg, argcode::NUMEXPECTED);
    return d;
}

double luaL_optnumber(VmState *state, int narg, double def)
{
    if (lua_type(state, narg) == VM_TNONE) return def;
    return VmCheckNumber(state, narg);
}

double VmCheckNumberField(VmState *state, int index, const char *field)
{
    double d;
    if (!NumberAt(state, index, &d)) FieldError(state, field, argcode::NUMTABLEARG);
    return d;
}

double VmCheckFiniteNumber(VmState *state, int narg)
{
    const double d = VmCheckNumber(state, narg);
    if (!std::isfinite(d)) ArgError(state, narg, argcode::BADVALUE);
    return d;
}

double VmOptFiniteNumber(VmState *state, int narg, double def)
{
    if (lua_type(state, narg) == VM_TNONE) return def;
    return VmCheckFiniteNumber(state, narg);
}

double VmCheckFiniteNumberField(VmState *state, int index, const char *field)
{
    const double d = VmCheckNumberField(state, index, field);
    if (!std::isfinite(d)) FieldError(state, field, argcode::BADVALUE);
    return d;
}

int VmCheckInt(VmState *state, int narg)
{
    return DoubleToIntBits(VmCheckFiniteNumber(state, narg));
}

int VmOptInt(VmState *state, int narg, int def)
{
    if (lua_type(state, narg) == VM_TNONE) return def;
    return VmCheckInt(state, narg);
}

int VmCheckIntField(VmState *state, int index, const char *field)
{
    return DoubleToIntBits(VmCheckFiniteNumberField(state, index, field));
}

double VmToNumberResult(VmState *state, int index, int *error)
{
    // As the argument checks: numbers, numeric strings and nil (as 0); only a missing result
    // or another type fails.
    double d = 0;
    bool ok = lua_type(state, index) != VM_TNONE && NumberAt(state, index, &d);
    if (error != nullptr) *error = ok ? 0 : argcode::NUMCALLBACK;
    return ok ? d : 0;
}

// ---- Registry by name -----------------------------------------------------------------

namespace
{

void PushRegistryField(VmState *state, const char *name)
{
    VmPushStringNoGC(state, name);
    lua_gettable(state, VM_REGISTRYINDEX);
}

} // namespace

void *VmRegistryGetPointer(VmState *state, const char *name)
{
    PushRegistryField(state, name);
    void *p = VmToUserdata(state, -1);
    Pop(state, 1);
    return p;
}

const char *VmRegistryGetString(VmState *state, const char *name)
{
    PushRegistryField(state, name);
    const char *s = lua_type(state, -1) == VM_TNIL ? "" : VmToString(state, -1);
    Pop(state, 1);
    return s;
}

double VmRegistryGetNumber(VmState *state, const char *name)
{
    PushRegistryField(state, name);
    double d = lua_tonumber(state, -1);
    Pop(state, 1);
    return d;
}

void VmRegistrySetPointer(VmState *state, const char *name, void *value)
{
    VmPushStringNoGC(state, name);
    lua_pushlightuserdata(state, value);
    lua_settable(state, VM_REGISTRYINDEX);
}

void VmRegistrySetString(VmState *state, const char *name, const char *value)
{
    VmPushStringNoGC(state, name);
    lua_pushstring(state, value);
    lua_settable(state, VM_REGISTRYINDEX);
}

void VmRegistrySetNumber(VmState *state, const char *name, double value)
{
    VmPushStringNoGC(state, name);
    lua_pushnumber(state, value);
    lua_settable(state, VM_REGISTRYINDEX);
}

// ---- Metatables by type name ----------------------------------------------------------

int VmNewMetatable(VmState *state, const char *typeName)
{
    lua_pushstring(state, typeName);
    VmRawGet(state, VM_REGISTRYINDEX);
    if (lua_type(state, -1) != VM_TNIL) return 0;
    Pop(state, 1);
    lua_newtable(state);
    lua_pushstring(state, typeName);
    lua_pushvalue(state, -2);
    VmRawSet(state, VM_REGISTRYINDEX); // registry[name] = mt
    lua_pushvalue(state, -1);
    lua_pushstring(state, typeName);
    VmRawSet(state, VM_REGISTRYINDEX); // registry[mt] = name
    return 1;
}

void VmGetRegistryMetatable(VmState *state, const char *typeName)
{
    lua_pushstring(state, typeName);
    VmRawGet(state, VM_REGISTRYINDEX);
}

void *VmTestUserdataType(VmState *state, int index, const char *typeName)
{
    index = AbsIndex(state, index);
    if (typeName == nullptr || !VmGetMetatable(state, index)) return nullptr;
    VmRawGet(state, VM_REGISTRYINDEX);
    bool same = lua_type(state, -1) == VM_TSTRING && std::strcmp(VmToString(state, -1), typeName) == 0;
    Pop(state, 1);
    return same ? VmToUserdata(state, index) : nullptr;
}

int VmGetMetaField(VmState *state, int index, const char *event)
{
    index = AbsIndex(state, index);
    if (!VmGetMetatable(state, index)) return 0;
    lua_pushstring(state, event);
    VmRawGet(state, -2);
    if (lua_type(state, -1) == VM_TNIL) {
        Pop(state, 2);
        return 0;
    }
    VmRemove(state, -2);
    return 1;
}

int VmCallMeta(VmState *state, int index, const char *event)
{
    index = AbsIndex(state, index);
    if (!VmGetMetaField(state, index, event)) return 0;
    lua_pushvalue(state, index);
    VmCall(state, 1, 1);
    return 1;
}

int VmFindString(const char *name, const char *const list[])
{
    if (name == nullptr || list == nullptr) return -1;
    for (int i = 0; list[i] != nullptr; i++) {
        if (std::strcmp(list[i], name) == 0) return i;
    }
    return -1;
}

// ---- String buffer --------------------------------------------------------------------

namespace
{

// Lower pieces stay longer than upper ones, and about 10 pieces at most stay stacked.
constexpr int kBufferPieceLimit = 10;

size_t BufferLength(const VmBuffer *b)
{
    return static_cast<size_t>(b->p - b->area);
}

size_t BufferFree(const VmBuffer *b)
{
    return VM_BUFFERSIZE - BufferLength(b);
}

// Puts the area's bytes on the stack as a piece; false when it was empty.
bool FlushArea(VmBuffer *b)
{
    size_t n = BufferLength(b);
    if (n == 0) return false;
    lua_pushlstring(b->state, b->area, n);
    b->p = b->area;
    b->level++;
    return true;
}

void AdjustPieces(VmBuffer *b)
{
    if (b->level <= 1) return;
    VmState *state = b->state;
    int take = 1;
    size_t topLength = VmStrLen(state, -1);
    do {
        size_t below = VmStrLen(state, -(take + 1));
        if (b->level - take + 1 >= kBufferPieceLimit || topLength > below) {
            topLength += below;
            take++;
        } else {
            break;
        }
    } while (take < b->level);
    VmConcat(state, take);
    b->level = b->level - take + 1;
}

} // namespace

void VmBufferInit(VmState *state, VmBuffer *buffer)
{
    buffer->state = state;
    buffer->p = buffer->area;
    buffer->level = 0;
}

char *VmBufferPrepare(VmBuffer *buffer)
{
    if (FlushArea(buffer)) AdjustPieces(buffer);
    return buffer->area;
}

void VmBufferAddBytes(VmBuffer *buffer, const char *bytes, size_t n)
{
    while (n > 0) {
        if (BufferFree(buffer) == 0) VmBufferPrepare(buffer);
        size_t part = n < BufferFree(buffer) ? n : BufferFree(buffer);
        std::memcpy(buffer->p, bytes, part);
        buffer->p += part;
        bytes += part;
        n -= part;
    }
}

void VmBufferAddString(VmBuffer *buffer, const char *text)
{
    if (text != nullptr) VmBufferAddBytes(buffer, text, std::strlen(text));
}

void VmBufferAddValue(VmBuffer *buffer)
{
    VmState *state = buffer->state;
    const char *s = VmToString(state, -1);
    size_t n = s != nullptr ? VmStrLen(state, -1) : 0;
    if (n <= BufferFree(buffer)) {
        if (n > 0) std::memcpy(buffer->p, s, n);
        buffer->p += n;
        Pop(state, 1);
        return;
    }
    if (FlushArea(buffer)) VmInsert(state, -2); // the area's piece goes below the new value
    buffer->level++;
    AdjustPieces(buffer);
}

void VmBufferPushResult(VmBuffer *buffer)
{
    FlushArea(buffer);
    VmConcat(buffer->state, buffer->level);
    buffer->level = 1;
}

// ---- References and element counts ----------------------------------------------------

namespace
{

// Pushes the sizes table (a weak-keyed table that is its own metatable) of tables
// whose "n" field is taken by something else.
void PushSizesTable(VmState *state)
{
    VmRawGetIndex(state, VM_REGISTRYINDEX, kSizesRef);
    if (lua_type(state, -1) != VM_TNIL) return;
    Pop(state, 1);
    lua_newtable(state);
    lua_pushvalue(state, -1);
    VmSetMetatable(state, -2);
    lua_pushstring(state, "__mode");
    lua_pushstring(state, "k");
    VmRawSet(state, -3);
    lua_pushvalue(state, -1);
    VmRawSetIndex(state, VM_REGISTRYINDEX, kSizesRef);
}

// Whether t.n is a number, a numeric string or nil, which "n" then counts in.
bool HasNumericN(VmState *state, int t)
{
    VmPushStringNoGC(state, "n");
    VmRawGet(state, t);
    bool numeric = VmIsNumber(state, -1) != 0;
    Pop(state, 1);
    return numeric;
}

} // namespace

int VmGetN(VmState *state, int table)
{
    int t = AbsIndex(state, table);
    int n;
    if (HasNumericN(state, t)) {
        VmPushStringNoGC(state, "n");
        VmRawGet(state, t);
        n = DoubleToIntSaturated(lua_tonumber(state, -1));
        Pop(state, 1);
        return n;
    }
    PushSizesTable(state);
    lua_pushvalue(state, t);
    VmRawGet(state, -2);
    n = DoubleToIntSaturated(lua_tonumber(state, -1));
    Pop(state, 2);
    return n;
}

void VmSetN(VmState *state, int table, int n)
{
    int t = AbsIndex(state, table);
    if (HasNumericN(state, t)) {
        VmPushStringNoGC(state, "n");
        lua_pushnumber(state, n);
        VmRawSet(state, t);
        return;
    }
    PushSizesTable(state);
    lua_pushvalue(state, t);
    lua_pushnumber(state, n);
    VmRawSet(state, -3);
    Pop(state, 1);
}

int VmRef(VmState *state, int table)
{
    int t = AbsIndex(state, table);
    if (lua_type(state, -1) == VM_TNIL) {
        Pop(state, 1);
        return VM_REFNIL;
    }
    VmRawGetIndex(state, t, kFreeListRef);
    int ref = DoubleToIntSaturated(lua_tonumber(state, -1));
    Pop(state, 1);
    if (ref != 0) {
        VmRawGetIndex(state, t, ref); // the free list's next entry becomes its head
        VmRawSetIndex(state, t, kFreeListRef);
    } else {
        ref = VmGetN(state, t);
        if (ref < kReservedRefs) ref = kReservedRefs;
        ref++;
        VmSetN(state, t, ref);
    }
    VmRawSetIndex(state, t, ref);
    return ref;
}

void VmUnref(VmState *state, int table, int ref)
{
    // References start after the reserved slots; freeing one of those would corrupt
    // the free list or the sizes table.
    if (ref <= kReservedRefs) return;
    int t = AbsIndex(state, table);
    VmRawGetIndex(state, t, kFreeListRef);
    VmRawSetIndex(state, t, ref);
    lua_pushnumber(state, ref);
    VmRawSetIndex(state, t, kFreeListRef);
}

// ---- Registration ---------------------------------------------------------------------

int RegisterCommands(VmState *state, const char *libName, const CommandTableEntry *table, int nup)
{
    bool any = false;
    for (const CommandTableEntry *e = table; e != nullptr && e->name != nullptr; e++) {
        if (e->function != nullptr) {
            any = true;
            break;
        }
    }
    if (!any) return 0;
    if (libName != nullptr) {
        lua_pushstring(state, libName);
        lua_gettable(state, VM_GLOBALSINDEX);
        if (lua_type(state, -1) == VM_TNIL) {
            Pop(state, 1);
            lua_newtable(state);
            lua_pushstring(state, libName);
            lua_pushvalue(state, -2);
            lua_settable(state, VM_GLOBALSINDEX);
        }
        VmInsert(state, -(nup + 1));
    }
    // The names and closures live as long as the state in nearly every run.
    struct ArenaScope {
        VmState *state;
        bool wasOpen;
        explicit ArenaScope(VmState *s) : state(s), wasOpen(s->global->arenaOpen) { VmOpenArena(s, true); }
        ~ArenaScope() { VmOpenArena(state, wasOpen); }
    } arena(state);
    char key[kNameSize];
    if (nup == 0 && state->ci->top - state->top >= 2) {
        // Every start registers some 800 commands: each name and closure goes straight into
        // the table through the store an assignment takes, without a push and a collector
        // check for every value.
        const VmValue target = *VmIndexToSlot(state, -1);
        VmCheckGC(state);
        for (const CommandTableEntry *e = table; e->name != nullptr; e++) {
            if (e->function == nullptr) continue;
            VmSetStringValue(state->top, VmNewString(state, key, NormaliseName(e->name, key)));
            state->top++;
            VmCClosure *c = VmNewCClosure(state, 0);
            c->function = e->function;
            VmSetObject(state->top, VM_TFUNCTION, c);
            state->top++;
            VmSetTable(state, &target, state->top - 2, state->top - 1);
            state->top -= 2;
        }
        return 1;
    }
    for (const CommandTableEntry *e = table; e->name != nullptr; e++) {
        if (e->function == nullptr) continue;
        lua_pushlstring(state, key, NormaliseName(e->name, key));
        for (int i = 0; i < nup; i++)
            lua_pushvalue(state, -(nup + 1));
        VmPushCClosure(state, e->function, nup);
        lua_settable(state, -(nup + 3));
    }
    Pop(state, nup);
    return 1;
}

namespace
{

const char *ConstantTableName(int userFlag)
{
    return userFlag ? "userconstants" : "constants";
}

// Pushes the registry table of that name; false (and nothing pushed) when it is missing.
bool PushRegistryTable(VmState *state, const char *name)
{
    PushRegistryField(state, name);
    if (lua_type(state, -1) == VM_TTABLE) return true;
    Pop(state, 1);
    return false;
}

// Pushes the value of the normalised name in the registry table `tableName`; false
// (nothing pushed) when the table or the entry is missing.
bool PushNamedEntry(VmState *state, const char *tableName, const char *key)
{
    if (!PushRegistryTable(state, tableName)) return false;
    VmPushStringNoGC(state, key);
    VmRawGet(state, -2);
    VmRemove(state, -2);
    if (lua_type(state, -1) != VM_TNIL) return true;
    Pop(state, 1);
    return false;
}

// The registry table of runtime constant tables noted by RegisterConstantTable and not yet
// copied, in registration order.
constexpr const char *kNotedConstantTables = "constanttables";

// Pushes the registry table of constants (made when missing) with room for count more.
void PushConstantTable(VmState *state, int userFlag, int count)
{
    const char *tableName = ConstantTableName(userFlag);
    if (!PushRegistryTable(state, tableName)) {
        VmNewTableNoGC(state);
        VmPushStringNoGC(state, tableName);
        lua_pushvalue(state, -2);
        lua_settable(state, VM_REGISTRYINDEX);
    }
    VmTableReserve(state, VmToTable(VmIndexToSlot(state, -1)), count);
}

// Sets one constant in the table on the top.
void SetConstant(VmState *state, const char *name, const char *string, double value)
{
    char key[kNameSize];
    NormaliseName(name, key);
    VmPushStringNoGC(state, key);
    if (string != nullptr)
        lua_pushstring(state, string);
    else
        lua_pushnumber(state, value);
    lua_settable(state, -3);
}

void CopyConstants(VmState *state, const ConstantEntry *table, int userFlag)
{
    int count = 0;
    for (const ConstantEntry *e = table; e != nullptr && e->name != nullptr; e++)
        count++;
    PushConstantTable(state, userFlag, count);
    for (const ConstantEntry *e = table; e != nullptr && e->name != nullptr; e++)
        SetConstant(state, e->name, e->string, e->value);
    Pop(state, 1);
}

void CopyConstants(VmState *state, const PackedConstantTable *table)
{
    PushConstantTable(state, 0, table->count);
    for (int i = 0; i < table->count; i++)
        SetConstant(state, table->Name(i), table->String(i), table->entries[i].value);
    Pop(state, 1);
}

// Copies the noted tables into "constants" in the order they were noted, so that a later
// table wins over an earlier one as if each had been copied at once.
void CopyNotedConstantTables(VmState *state)
{
    if (!PushRegistryTable(state, kNotedConstantTables)) return;
    VmPushStringNoGC(state, kNotedConstantTables);
    VmPushNil(state);
    lua_settable(state, VM_REGISTRYINDEX);
    for (int i = 1;; i++) {
        VmRawGetIndex(state, -1, i);
        void *table = VmToUserdata(state, -1);
        Pop(state, 1);
        if (table == nullptr) break;
        // A packed table is marked at the negative index.
        VmRawGetIndex(state, -1, -i);
        const bool packed = lua_type(state, -1) != VM_TNIL;
        Pop(state, 1);
        if (packed)
            CopyConstants(state, static_cast<const PackedConstantTable *>(table));
        else
            CopyConstants(state, static_cast<const ConstantEntry *>(table), 0);
    }
    Pop(state, 1);
}

// Appends the table to the noted ones; packed ones are marked at the negative index. Their
// count sits at index 0: every library notes its tables at each start, and a count kept
// as the list's size cost more than the noting itself.
void NoteConstantTable(VmState *state, void *table, bool packed)
{
    if (!PushRegistryTable(state, kNotedConstantTables)) {
        VmNewTableNoGC(state);
        VmPushStringNoGC(state, kNotedConstantTables);
        lua_pushvalue(state, -2);
        lua_settable(state, VM_REGISTRYINDEX);
    }
    VmRawGetIndex(state, -1, 0);
    const int count = DoubleToIntSaturated(lua_tonumber(state, -1)) + 1;
    Pop(state, 1);
    lua_pushlightuserdata(state, table);
    VmRawSetIndex(state, -2, count);
    if (packed) {
        VmPushBoolean(state, 1);
        VmRawSetIndex(state, -2, -count);
    }
    lua_pushnumber(state, count);
    VmRawSetIndex(state, -2, 0);
    Pop(state, 1);
}

} // namespace

void RegisterConstants(VmState *state, const ConstantEntry *table, int userFlag)
{
    if (!userFlag) CopyNotedConstantTables(state);
    CopyConstants(state, table, userFlag);
}

void ReserveGlobals(VmState *state, int count)
{
    lua_pushvalue(state, VM_GLOBALSINDEX);
    VmTableReserve(state, VmToTable(VmIndexToSlot(state, -1)), count);
    Pop(state, 1);
    // Their names are as many new strings, beside those of everything else a start makes: the
    // string table takes the size it would double to, at once.
    VmGlobalState *g = state->global;
    int size = g->strsize;
    while (size < 2 * count && size <= 0x3FFFFFFE / 2)
        size *= 2;
    if (size > g->strsize) VmResizeStringTable(state, size);
}

void RegisterConstantTable(VmState *state, const ConstantEntry *table)
{
    if (table == nullptr || table->name == nullptr) return;
    NoteConstantTable(state, const_cast<ConstantEntry *>(table), false);
}

void RegisterConstantTable(VmState *state, const PackedConstantTable *table)
{
    if (table == nullptr || table->count <= 0) return;
    NoteConstantTable(state, const_cast<PackedConstantTable *>(table), true);
}

int LookupConstant(VmState *state, const char *name, const char **string, double *number)
{
    if (name == nullptr) return 0;
    CopyNotedConstantTables(state);
    char key[kNameSize];
    NormaliseName(name, key);
    for (int user = 0; user <= 1; user++) {
        if (!PushNamedEntry(state, ConstantTableName(user), key)) continue;
        int type = lua_type(state, -1);
        int found = 1;
        if (type == VM_TNUMBER) {
            if (number != nullptr) *number = lua_tonumber(state, -1);
            if (string != nullptr) *string = nullptr;
        } else if (type == VM_TSTRING) {
            // The text stays reachable through the constant table.
            if (string != nullptr) *string = VmToString(state, -1);
        } else {
            found = 0;
        }
        Pop(state, 1);
        return found;
    }
    return 0;
}

void ClearUserConstants(VmState *state)
{
    VmPushStringNoGC(state, ConstantTableName(1));
    VmPushNil(state);
    lua_settable(state, VM_REGISTRYINDEX);
}

void RemovePlatformConstants(VmState *state)
{
    CopyNotedConstantTables(state);
    char key[kNameSize];
    for (int user = 0; user <= 1; user++) {
        if (!PushRegistryTable(state, ConstantTableName(user)))
            return; // a missing table ends the whole operation
        for (const char *const *name = kPlatformConstants; *name != nullptr; name++) {
            NormaliseName(*name, key);
            VmPushStringNoGC(state, key);
            VmPushNil(state);
            lua_settable(state, -3);
        }
        Pop(state, 1);
    }
}

int LookupLabel(VmState *state, const char *name)
{
    if (name == nullptr) return -1;
    char key[kNameSize];
    NormaliseName(name, key);
    if (!PushNamedEntry(state, "labels", key)) return -1;
    int index = lua_type(state, -1) == VM_TNUMBER ? DoubleToIntSaturated(lua_tonumber(state, -1)) : -1;
    Pop(state, 1);
    return index;
}
