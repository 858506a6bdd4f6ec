// The filter-list parser of option tables: the "filters" key of the layer style setter and of
// the standard draw tags, read into the 21 slots of a FilterList.
#include "objects/layer/filter_list.h"

#include "common/error_codes.h"
#include "common/number_conversions.h"
#include "common/text_encoding.h"
#include "kernel/args/args.h"
#include "kernel/errors/error_slots.h"
#include "vm/api.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace
{

// The three helpers tag a default with its kind, which decides how ReadFilterArguments checks the
// value and whether it is stored among the slot's ints or floats.
constexpr FilterArgSpec Int(double v)
{
    return {FILTERARG_INT, v};
}
constexpr FilterArgSpec Level(double v)
{
    return {FILTERARG_LEVEL, v};
}
constexpr FilterArgSpec Float(double v)
{
    return {FILTERARG_FLOAT, v};
}

// A row's position is its slot number in FilterList, so reordering rows would move every stored
// filter. argCount must match the listed arguments and stay within 5, the size of the buffers that
// hold them.
const FilterSpec kFilters[FILTER_SLOTS] = {
    {"blur", 1, {Float(5)}},
    {"charcoal", 1, {Float(2)}},
    {"contrast", 2, {Int(1), Int(1)}},
    {"edge", 1, {Float(5)}},
    {"emboss", 1, {Float(5)}},
    {"gamma", 3, {Float(1), Float(1), Float(1)}},
    {"grayscale", 0, {}},
    {"invert", 0, {}},
    {"modulate", 3, {Float(100), Float(100), Float(100)}},
    {"monochrome", 1, {Int(1)}},
    {"oilpaint", 1, {Float(2)}},
    {"pixelate", 1, {Int(10)}},
    {"sepiatone", 1, {Level(204)}},
    {"sharpen", 1, {Float(5)}},
    {"solarize", 1, {Level(128)}},
    {"swirl", 1, {Int(180)}},
    {"tint", 2, {Int(0xFFFFFF), Level(128)}},
    {"waterripple", 5, {Int(32), Int(1), Int(0), Float(0.5), Float(0.5)}},
    {"xflip", 0, {}},
    {"yflip", 0, {}},
    {"quantize", 2, {Int(256), Int(1)}},
};

// Reads one entry's arguments into its slot; values not given take the defaults.
ErrorCode ReadFilterArguments(VmState *state, int entry, int filter, FilterSlot *slot)
{
    const FilterSpec &spec = kFilters[filter];
    double values[5];
    // Defaults are filled in first, so a missing or short args table needs no special case later.
    for (int i = 0; i < spec.argCount; i++)
        values[i] = spec.args[i].fallback;
    lua_pushstring(state, "args");
    VmRawGet(state, entry);
    // The index is kept because each way out cuts the stack to args - 1, which removes the table
    // or nil and leaves the entry as the caller had it.
    const int args = lua_gettop(state);
    if (lua_type(state, args) != VM_TNIL) {
        if (lua_type(state, args) != VM_TTABLE) {
            lua_settop(state, args - 1);
            SetErrorNumber(entry);
            return ERR_TABEXPECTED;
        }
        for (int i = 0; i < spec.argCount; i++) {
            // Arguments are counted from 0 and the first nil ends them. For tint, a table with
            // only element 0 sets the first value and leaves the second at 128.
            VmRawGetIndex(state, args, i);
            const int value = lua_gettop(state);
            if (lua_type(state, value) == VM_TNIL) {
                lua_settop(state, args);
                break;
            }
            if (spec.args[i].kind == FILTERARG_LEVEL) {
                values[i] = GetNumberOrPercentArg(state, value, 255, 0, nullptr);
            } else if (lua_type(state, value) == VM_TNUMBER) {
                values[i] = lua_tonumber(state, value);
                if (!std::isfinite(values[i])) {
                    lua_settop(state, args - 1);
                    return ERR_WRONGUSAGE;
                }
            } else {
                lua_settop(state, args - 1);
                SetErrorString("args");
                return ERR_NUMTABLEARG;
            }
            lua_settop(state, args);
        }
    }
    lua_settop(state, args - 1);
    // Ints and floats are packed separately, each in argument order: waterripple fills ints 0 to 2
    // and floats 0 and 1. FilterSlotArguments unpacks by the same rule, so the two must change
    // together. Nothing is stored until all arguments have been accepted.
    int ints = 0, floats = 0;
    for (int i = 0; i < spec.argCount; i++) {
        if (spec.args[i].kind == FILTERARG_FLOAT)
            slot->floats[floats++] = static_cast<float>(values[i]);
        else if (spec.args[i].kind == FILTERARG_LEVEL)
            slot->ints[ints++] = std::clamp(DoubleToIntSaturated(values[i]), 0, 255);
        else
            slot->ints[ints++] = DoubleToIntBits(values[i]);
    }
    return 0;
}

// A number field of the entry: 1 when present (stored), 0 when absent, else 1189 (1055 for
// NaN and infinities).
int EntryNumber(VmState *state, int entry, const char *key, double *out, ErrorCode *error)
{
    // An absent key leaves out untouched, so callers preset it with the default. error is written
    // only on failure and must start at 0. A value that is not finite is still stored and counted
    // as present, so error has to be checked before out is used.
    lua_pushstring(state, key);
    VmRawGet(state, entry);
    const int type = lua_type(state, -1);
    int present = 0;
    if (type == VM_TNUMBER) {
        *out = lua_tonumber(state, -1);
        present = 1;
        if (!std::isfinite(*out)) *error = ERR_WRONGUSAGE;
    } else if (type != VM_TNIL) {
        SetErrorString(key);
        *error = ERR_NUMTABLEARG;
    }
    lua_settop(state, -2);
    return present;
}

// One entry of the list (a table at stack index entry) into its slot.
ErrorCode ReadFilterEntry(VmState *state, int entry, int position, FilterList *filters)
{
    lua_pushstring(state, "name");
    VmRawGet(state, entry);
    const int type = lua_type(state, -1);
    if (type == VM_TNIL) {
        lua_settop(state, -2);
        SetErrorString(std::to_string(position).c_str());
        return ERR_NOFILTERNAME;
    }
    if (type != VM_TSTRING) {
        lua_settop(state, -2);
        SetErrorString("name");
        return ERR_STRTABLEARG;
    }
    // The name is copied into a string of its own because it is needed after the Lua value has
    // been popped.
    const std::string name = VmToString(state, -1);
    lua_settop(state, -2);
    int filter = 0;
    // The search ignores case, and the index it stops at is also the slot to fill. Reaching
    // FILTER_SLOTS means no row matched.
    while (filter < FILTER_SLOTS && CompareNoCase(name.c_str(), kFilters[filter].name) != 0)
        filter++;
    if (filter == FILTER_SLOTS) {
        SetErrorString(name.c_str());
        return ERR_UNKNOWNFILTER;
    }
    FilterSlot *slot = &filters->slots[filter];
    ErrorCode error = 0;
    double disable = 0;
    EntryNumber(state, entry, "disable", &disable, &error);
    if (error) return error;
    // An absent key leaves disable at 0, so naming a filter is enough to enable it, and any
    // nonzero number turns it off. If a filter is listed twice, both entries act on the same slot
    // in list order.
    slot->enabled = disable == 0 ? 1 : 0;
    // A disabled filter keeps its priority and arguments for when it is enabled again.
    if (!slot->enabled) return 0;
    double priority = 0;
    EntryNumber(state, entry, "priority", &priority, &error);
    if (error) return error;
    // Only the low 8 bits are kept, so 256 becomes 0 and 257 becomes 1. An enabled entry without a
    // priority gets 0, whatever the slot held before.
    slot->priority = static_cast<uint8_t>(DoubleToIntWrapped(priority) & 0xFF);
    return ReadFilterArguments(state, entry, filter, slot);
}

} // namespace

const FilterSpec &FilterSpecOf(int slot)
{
    return kFilters[slot];
}

int FilterSlotArguments(const FilterSlot &slot, int filter, double out[5])
{
    const FilterSpec &spec = kFilters[filter];
    // The two counters advance independently, mirroring the packing in ReadFilterArguments.
    int ints = 0, floats = 0;
    for (int i = 0; i < spec.argCount; i++)
        out[i] =
            spec.args[i].kind == FILTERARG_FLOAT ? double(slot.floats[floats++]) : double(slot.ints[ints++]);
    return spec.argCount;
}

ErrorCode ParseFilterList(VmState *state, int index, FilterList *filters, int *found)
{
    if (found) *found = 0;
    const int top = lua_gettop(state);
    // A negative index counts from the top and would point elsewhere after the push below, so it
    // is made absolute: with 3 values on the stack, -1 becomes 3.
    if (index < 0) index = top + index + 1;
    lua_pushstring(state, "filters");
    lua_gettable(state, index);
    const int list = lua_gettop(state);
    // No key is a success with found still 0, which lets the caller tell it from an empty list,
    // where found becomes 1. The filters are untouched in both cases.
    if (lua_type(state, list) == VM_TNIL) {
        lua_settop(state, top);
        return 0;
    }
    ErrorCode error = 0;
    if (lua_type(state, list) != VM_TTABLE) error = ERR_TABEXPECTED2;
    // An error from the type check above keeps the loop from starting. Entries count from 0 and
    // the first nil ends the list, so entries behind a gap are not read. Slots filled before a
    // failing entry keep their new values.
    for (int i = 0; !error; i++) {
        VmRawGetIndex(state, list, i);
        const int entry = lua_gettop(state);
        if (lua_type(state, entry) == VM_TNIL) break;
        if (lua_type(state, entry) != VM_TTABLE)
            error = ERR_TABEXPECTED2;
        else
            error = ReadFilterEntry(state, entry, i, filters);
        lua_settop(state, list);
    }
    lua_settop(state, top);
    // Both the list itself and an entry that is not a table end up here, and both name the
    // "filters" key in the message.
    if (error == ERR_TABEXPECTED2) SetErrorString("filters");
    if (error) return error;
    if (found) *found = 1;
    return 0;
}
