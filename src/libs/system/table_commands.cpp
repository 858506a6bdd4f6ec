// Table and VM utility commands of the system library. Sort copies the list's numbers or
// strings out, sorts them with table_sort.h and writes them back; lists of other values and
// sorts with a comparison function sort a permutation of the indices with the same steps.
#include "libs/system/table_commands.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "common/text_encoding.h"
#include "kernel/args/args.h"
#include "kernel/errors/errors.h"
#include "kernel/process/settings.h"
#include "kernel/registry/attributes.h"
#include "kernel/registry/command_registration.h"
#include "libs/system/table_sort.h"
#include "libs/value_types.h"
#include "objects/image_objects.h"
#include "vm/api.h"

#include <cstring>

namespace
{

// A MemAlloc'd array that goes with the scope, also when an error unwinds it.
template <typename T> class ScratchArray
{
  public:
    // A count of zero still asks for one byte, so a null pointer from get() means that memory ran
    // out and not that the array is empty. No constructors run on the items, so T has to be a
    // plain type that the caller fills before reading.
    explicit ScratchArray(size_t count) : items_(static_cast<T *>(MemAlloc(count ? count * sizeof(T) : 1, 0)))
    {
    }
    ~ScratchArray() { MemFree(items_); }
    ScratchArray(const ScratchArray &) = delete;
    ScratchArray &operator=(const ScratchArray &) = delete;
    T *get() const { return items_; }
    T &operator[](size_t i) const { return items_[i]; }

  private:
    T *items_;
};

// Turns an index relative to the top into an absolute one, so that it stays right while values are
// pushed: with three values on the stack, -1 becomes 3 + -1 + 1 = 3. VM_REGISTRYINDEX and the
// values below it are not stack positions and pass through unchanged.
int AbsoluteIndex(VmState *state, int index)
{
    return index > 0 || index <= VM_REGISTRYINDEX ? index : lua_gettop(state) + index + 1;
}

void Pop(VmState *state, int n)
{
    // A negative top counts from the end, so n = 1 gives -2, which makes the second value from the
    // top the new top.
    lua_settop(state, -n - 1);
}

// ---- Sort ---------------------------------------------------------------------------------

// A string of the list, as the VM keeps it (zero bytes inside are allowed).
struct StringItem {
    const char *text;
    size_t length;
    // The position in the list before sorting. It travels with the text, so that SortStrings can
    // read the permutation off the sorted items.
    int index;
};

// The VM's string order with the locale flag set: the host's comparison piece by piece
// between embedded zero bytes, then the length.
struct StringLess {
    int (*compare)(const char *, const char *, int);
    bool operator()(const StringItem &a, const StringItem &b) const
    {
        const char *l = a.text, *r = b.text;
        size_t ll = a.length, lr = b.length;
        for (;;) {
            int order = compare(l, r, 1);
            if (order != 0) return order < 0;
            size_t length = std::strlen(l);
            // The piece just compared was equal. If it reaches the end of b, then a is either
            // equal or longer, so it does not sort before b. This test must come before the one on
            // ll: equal strings satisfy both, and a strict order needs false for them.
            if (length == lr) return false;
            if (length == ll) return true;
            // Steps over the zero byte as well. For "a\0b" and "a\0c" the first pieces are equal
            // with length 1, both strings have 3 bytes, so 2 bytes are skipped and "b" against "c"
            // decides.
            length++;
            l += length;
            ll -= length;
            r += length;
            lr -= length;
        }
    }
};

struct NumberLess {
    bool operator()(double a, double b) const { return a < b; }
};

// Compares two elements of the list at index 1 by their indices: through the function at
// index 2, or the VM's less-than with the localized string order. The first error of the
// function is kept for Sort to return; no further calls are made after it.
struct IndexLess {
    VmState *state;
    bool hasFunction;
    ErrorCode *error;
    bool operator()(int a, int b) const
    {
        if (hasFunction) {
            // QuickSortItems cannot be told to stop, so after an error each further comparison
            // answers false without calling the script. False ends its scans at once, and the sort
            // runs out quickly.
            if (*error) return false;
            // The list itself is not touched while the indices are sorted, so a and b still name
            // the original elements at every call. Both branches leave the stack as high as they
            // found it, which keeps indices 1 and 2 valid for the next comparison.
            lua_pushvalue(state, 2);
            VmRawGetIndex(state, 1, a);
            VmRawGetIndex(state, 1, b);
            if ((*error = VmCall(state, 2, 1)) != 0) {
                Pop(state, 1);
                return false;
            }
            // The function answers with a number: nonzero means that the first element sorts
            // before the second.
            bool result = lua_tonumber(state, -1) != 0;
            Pop(state, 1);
            return result;
        }
        VmRawGetIndex(state, 1, a);
        VmRawGetIndex(state, 1, b);
        bool result = VmLessThan(state, -2, -1, 1) != 0;
        Pop(state, 2);
        return result;
    }
};

// Writes the list at index 1 back in the order of the original indices: element k becomes
// the old element order[k]. Follows each cycle of the permutation with one saved value.
ErrorCode ApplyOrder(VmState *state, const int *order, int count)
{
    ScratchArray<unsigned char> done(static_cast<size_t>(count));
    if (!done.get()) return ERR_MEM;
    std::memset(done.get(), 0, static_cast<size_t>(count));
    for (int start = 0; start < count; start++) {
        // An element already in place needs no move. One marked done belongs to a cycle that an
        // earlier start went through, and following that cycle again would rotate its elements a
        // second time.
        if (done[start] || order[start] == start) continue;
        // The saved value stays on the stack below the moves of the whole cycle, because its slot
        // is the first to be overwritten. With order {2, 0, 1}, slot 0 takes old element 2, slot 2
        // takes old element 1, and slot 1 gets the saved element 0.
        VmRawGetIndex(state, 1, start);
        int k = start;
        for (;;) {
            done[k] = 1;
            int from = order[k];
            if (from == start) {
                // The slot that wants the start element closes the cycle. Storing the saved value
                // also takes it off the stack, so each cycle leaves the stack balanced.
                VmRawSetIndex(state, 1, k);
                break;
            }
            VmRawGetIndex(state, 1, from);
            VmRawSetIndex(state, 1, k);
            k = from;
        }
    }
    return 0;
}

ErrorCode SortNumbers(VmState *state, int count)
{
    ScratchArray<double> numbers(static_cast<size_t>(count));
    if (!numbers.get()) return ERR_MEM;
    for (int i = 0; i < count; i++) {
        VmRawGetIndex(state, 1, i);
        numbers[i] = lua_tonumber(state, -1);
        Pop(state, 1);
    }
    NumberLess less;
    // The sort works on the copy, so a false result returns before anything is written and the
    // list keeps its old order.
    if (!QuickSortItems(numbers.get(), 0, count - 1, less)) return ERR_SORTFUNC;
    for (int i = 0; i < count; i++) {
        lua_pushnumber(state, numbers[i]);
        VmRawSetIndex(state, 1, i);
    }
    return 0;
}

ErrorCode SortStrings(VmState *state, int count)
{
    ScratchArray<StringItem> strings(static_cast<size_t>(count));
    ScratchArray<int> order(static_cast<size_t>(count));
    if (!strings.get() || !order.get()) return ERR_MEM;
    // The texts stay valid: the strings stay in the list and nothing here allocates in the VM.
    for (int i = 0; i < count; i++) {
        VmRawGetIndex(state, 1, i);
        strings[i] = StringItem{VmToString(state, -1), VmStrLen(state, -1), i};
        Pop(state, 1);
    }
    // The comparison function is fetched from the host once per sort and then used for every pair
    // of strings.
    StringLess less{VmGetHost().compareLocale};
    if (!QuickSortItems(strings.get(), 0, count - 1, less)) return ERR_SORTFUNC;
    for (int i = 0; i < count; i++)
        order[i] = strings[i].index;
    // Moves the VM's own string values by their old indices instead of pushing new strings from
    // the copied pointers.
    return ApplyOrder(state, order.get(), count);
}

ErrorCode SortByIndex(VmState *state, int count, bool hasFunction)
{
    ScratchArray<int> order(static_cast<size_t>(count));
    if (!order.get()) return ERR_MEM;
    for (int i = 0; i < count; i++)
        order[i] = i;
    ErrorCode error = 0;
    // The comparison object holds a pointer to the local error, because the sort's own result
    // cannot carry the function's error code. The error is looked at first afterwards, since the
    // false answers given after it make the sort's result meaningless.
    IndexLess less{state, hasFunction, &error};
    const bool sorted = QuickSortItems(order.get(), 0, count - 1, less);
    // A failed comparison leaves the list as it was.
    if (error) return error;
    if (!sorted) return ERR_SORTFUNC;
    return ApplyOrder(state, order.get(), count);
}

// ---- Helpers of the other commands ------------------------------------------------------

// Raises the callback depth around a protected call of a script function.
ErrorCode CallbackCall(VmState *state, int nargs, int nresults)
{
    SetSystemAttrs(state, SYSATTR_CALLBACKDEPTH, 1, 0);
    // The protected call returns its error instead of unwinding past this function, so the second
    // SetSystemAttrs runs after a failed callback too. The code is kept aside until then.
    ErrorCode code = lua_pcall(state, nargs, nresults, 0);
    SetSystemAttrs(state, SYSATTR_CALLBACKDEPTH, 0, 0);
    return code;
}

// Pushes a copy of the table at src; tables among the values are copied too unless shallow.
// False when the VM stack cannot take the nesting (a table that holds itself).
bool PushTableCopy(VmState *state, int src, bool shallow)
{
    // Checked at every level, as each nesting level keeps its new table, a key and a value on the
    // stack while the level below works. This is also what ends the recursion for a table that
    // contains itself. On false the half-built tables stay on the stack.
    if (!VmCheckStack(state, 6)) return false;
    lua_newtable(state);
    int dst = lua_gettop(state);
    VmPushNil(state);
    while (VmNext(state, src)) {
        if (!shallow && lua_type(state, -1) == VM_TTABLE) {
            // The source is passed as an absolute index, since the recursion pushes values of its
            // own. A table referred to from two places is copied twice, so the copy does not keep
            // shared references.
            if (!PushTableCopy(state, lua_gettop(state), false)) return false;
            // Puts the nested copy in the place of the original value, which brings the stack back
            // to key and value as in the plain case. Keys that are tables are not copied.
            VmReplace(state, -2);
        }
        // Both pushes use -2: the first duplicates the key, and after it the value has moved to
        // -2. VmRawSet consumes these duplicates, and the pop below then leaves the original key
        // on top, where VmNext needs it to go on.
        lua_pushvalue(state, -2);
        lua_pushvalue(state, -2);
        VmRawSet(state, dst);
        Pop(state, 1);
    }
    return true;
}

} // namespace

int64_t CountListItems(VmState *state, int index, bool stopAtEmptyString)
{
    // Made absolute first, because a relative index would point elsewhere as soon as an element is
    // pushed.
    index = AbsoluteIndex(state, index);
    int count = 0;
    for (;; count++) {
        VmRawGetIndex(state, index, count);
        int type = lua_type(state, -1);
        // With items "a", "b", "", "c" from index 0 the count is 2 when stopAtEmptyString is set
        // and 4 otherwise.
        bool ends = type == VM_TNIL || (stopAtEmptyString && type == VM_TSTRING && VmStrLen(state, -1) == 0);
        Pop(state, 1);
        // Leaves before count++ could overflow the int, so the result fits in an int and the
        // callers' casts lose nothing.
        if (ends || count == INT32_MAX) break;
    }
    return count;
}

int SortCommand(VmState *state)
{
    luaL_checktable(state, 1);
    // An explicit nil as the second argument counts as given and goes through the function check;
    // leaving the argument out selects the built-in order.
    bool hasFunction = lua_type(state, 2) != VM_TNONE;
    if (hasFunction) luaL_checkfunction(state, 2);
    if (!VmCheckStack(state, 40)) return ERR_STACK;
    // Without a function the list also ends at the first empty string, and what follows it keeps
    // its place. With a function empty strings are sorted like other values.
    auto count = static_cast<int>(CountListItems(state, 1, !hasFunction));
    if (count < 2) return 0;
    if (hasFunction) return SortByIndex(state, count, true);
    int numbers = 0, strings = 0;
    for (int i = 0; i < count; i++) {
        VmRawGetIndex(state, 1, i);
        int type = lua_type(state, -1);
        Pop(state, 1);
        if (type == VM_TNUMBER)
            numbers++;
        else if (type == VM_TSTRING)
            strings++;
    }
    if (numbers == count) return SortNumbers(state, count);
    if (strings == count) return SortStrings(state, count);
    // A number and a string meet in any sort of a list that holds both.
    if (numbers + strings == count) return ERR_NUMSTRCMP;
    // Reached when at least one element is neither number nor string; the VM's less-than then
    // decides each pair.
    return SortByIndex(state, count, false);
}

int ListItemsCommand(VmState *state)
{
    luaL_checktable(state, 1);
    lua_pushnumber(state, static_cast<double>(CountListItems(state, 1, false)));
    return 1;
}

int InsertItemCommand(VmState *state)
{
    luaL_checktable(state, 1);
    CheckArgs(state, 2, 0, 0, 0);
    int position = VmOptInt(state, 3, -1);
    auto count = static_cast<int>(CountListItems(state, 1, false));
    // A missing, negative or too large position appends. Limiting it to count keeps the list free
    // of gaps, which would end it early for CountListItems.
    if (position < 0 || position > count) position = count;
    // Runs from the end downwards so that no element is overwritten before it has moved. Inserting
    // at 1 into {a, b, c} moves c to 3 and b to 2, then stores the new item at 1.
    for (int i = count; i > position; i--) {
        VmRawGetIndex(state, 1, i - 1);
        VmRawSetIndex(state, 1, i);
    }
    lua_pushvalue(state, 2);
    VmRawSetIndex(state, 1, position);
    return 0;
}

int RemoveItemCommand(VmState *state)
{
    luaL_checktable(state, 1);
    int position = VmOptInt(state, 2, -1);
    auto count = static_cast<int>(CountListItems(state, 1, false));
    if (count == 0) return 0;
    if (position < 0 || position >= count) position = count - 1;
    // The removed value stays on the stack below the balanced get and set pairs of the loop and is
    // the command's result at the end.
    VmRawGetIndex(state, 1, position);
    for (int i = position; i < count - 1; i++) {
        VmRawGetIndex(state, 1, i + 1);
        VmRawSetIndex(state, 1, i);
    }
    // After the shift the last element stands twice; nil in the final slot shortens the list by
    // one. Removing 0 from {a, b, c} leaves b, c and returns a.
    VmPushNil(state);
    VmRawSetIndex(state, 1, count - 1);
    return 1;
}

int UnpackCommand(VmState *state)
{
    luaL_checktable(state, 1);
    int64_t count = CountListItems(state, 1, false);
    // The limit is tested before the cast and before stack space is requested, so a huge list is
    // refused without trying to grow the stack.
    if (count > 2048 || !VmCheckStack(state, static_cast<int>(count))) return ERR_STACK;
    for (int i = 0; i < count; i++)
        VmRawGetIndex(state, 1, i);
    return static_cast<int>(count);
}

int PackCommand(VmState *state)
{
    // Taken before the table is pushed, so it counts just the arguments. Argument 1 goes to index
    // 0, and a nil argument leaves a hole at which the list functions here stop.
    int count = lua_gettop(state);
    VmNewTableSized(state, count, 0);
    for (int i = 0; i < count; i++) {
        lua_pushvalue(state, i + 1);
        VmRawSetIndex(state, -2, i);
    }
    return 1;
}

int ConcatCommand(VmState *state)
{
    luaL_checktable(state, 1);
    size_t separatorLength = 0;
    const char *separator = luaL_optlstring(state, 2, "", &separatorLength);
    int first = VmOptInt(state, 3, 0);
    int last = VmOptInt(state, 4, 0);
    // A last index of 0 stands for the end of the list. For an empty list this gives -1, the loop
    // does not run and the result is an empty string.
    if (last == 0) last = static_cast<int>(CountListItems(state, 1, false)) - 1;
    VmBuffer buffer;
    VmBufferInit(state, &buffer);
    for (int i = first; i <= last; i++) {
        VmRawGetIndex(state, 1, i);
        if (!VmIsString(state, -1)) return ERR_STRINGEXPECTED;
        VmBufferAddValue(&buffer);
        if (i < last) VmBufferAddBytes(&buffer, separator, separatorLength);
        // Without this, i++ would overflow when last is the largest int.
        if (i == INT32_MAX) break;
    }
    VmBufferPushResult(&buffer);
    return 1;
}

int CopyTableCommand(VmState *state)
{
    luaL_checktable(state, 1);
    bool shallow = VmOptInt(state, 2, 0) != 0;
    if (!PushTableCopy(state, 1, shallow)) return ERR_STACK;
    return 1;
}

int TableItemsCommand(VmState *state)
{
    luaL_checktable(state, 1);
    double count = 0;
    VmPushNil(state);
    while (VmNext(state, 1)) {
        count++;
        // Removes the value and keeps the key, from which VmNext continues. Every key counts here,
        // not just the list part starting at index 0.
        Pop(state, 1);
    }
    lua_pushnumber(state, count);
    return 1;
}

int IsTableEmptyCommand(VmState *state)
{
    luaL_checktable(state, 1);
    VmPushNil(state);
    bool empty = VmNext(state, 1) == 0;
    // VmNext leaves a key and a value when it finds an entry and nothing when it does not;
    // resetting the top covers both cases.
    lua_settop(state, 1);
    lua_pushnumber(state, empty ? 1 : 0);
    return 1;
}

int HaveItemCommand(VmState *state)
{
    luaL_checktable(state, 1);
    CheckArgs(state, 2, 0, 0, 0);
    if (lua_type(state, 2) == VM_TSTRING) {
        // Lower-cased in the current encoding, piece by piece between embedded zero bytes.
        size_t length = VmStrLen(state, 2);
        auto *key = static_cast<char *>(MemAlloc(length + 1, 0));
        if (!key) return ERR_MEM;
        // The copy includes the closing zero byte, so strlen and LowerString stop inside the
        // buffer on the last piece as well. A string argument therefore matches keys that are
        // stored in lower case; other argument types are looked up unchanged.
        std::memcpy(key, VmToString(state, 2), length + 1);
        for (size_t at = 0; at < length; at += std::strlen(key + at) + 1)
            LowerString(key + at);
        lua_pushlstring(state, key, length);
        MemFree(key);
    } else {
        lua_pushvalue(state, 2);
    }
    VmRawGet(state, 1);
    lua_pushnumber(state, lua_type(state, -1) != VM_TNIL ? 1 : 0);
    return 1;
}

int IsNilCommand(VmState *state)
{
    // A missing argument has the type VM_TNONE, not VM_TNIL, and so gives 0.
    lua_pushnumber(state, lua_type(state, 1) == VM_TNIL ? 1 : 0);
    return 1;
}

int GetTypeCommand(VmState *state)
{
    CheckArgs(state, 1, 0, 0, 0);
    int type = -1;
    switch (lua_type(state, 1)) {
    case VM_TNIL:
        type = VALUETYPE_NIL;
        break;
    case VM_TNUMBER:
        type = VALUETYPE_NUMBER;
        break;
    case VM_TSTRING:
        type = VALUETYPE_STRING;
        break;
    case VM_TTABLE:
        type = VALUETYPE_TABLE;
        break;
    case VM_TFUNCTION:
        type = VALUETYPE_FUNCTION;
        break;
    case VM_TUSERDATA:
        type = VALUETYPE_USERDATA;
        break;
    case VM_TLIGHTUSERDATA:
        type = VALUETYPE_LIGHTUSERDATA;
        break;
    case VM_TTHREAD:
        type = VALUETYPE_THREAD;
        break;
    default:
        break; // booleans
    }
    lua_pushnumber(state, type);
    return 1;
}

int IIfCommand(VmState *state)
{
    bool condition = false;
    switch (lua_type(state, 1)) {
    case VM_TNONE:
    case VM_TNIL:
        condition = false;
        break;
    case VM_TNUMBER:
        condition = lua_tonumber(state, 1) != 0;
        break;
    case VM_TSTRING:
        // Just the length counts, so "0" is true and "" is false.
        condition = VmStrLen(state, 1) != 0;
        break;
    default:
        return ERR_WRONGDTYPE;
    }
    int chosen = condition ? 2 : 3;
    // A missing branch value becomes nil, so the command returns one value for either condition.
    if (lua_type(state, chosen) == VM_TNONE)
        VmPushNil(state);
    else
        lua_pushvalue(state, chosen);
    return 1;
}

int ForEachICommand(VmState *state)
{
    luaL_checktable(state, 1);
    luaL_checkfunction(state, 2);
    // Decided by the argument count, so an explicit nil as third argument is still handed to the
    // callback.
    bool withUserData = lua_gettop(state) >= 3;
    if (!VmCheckStack(state, 8)) return ERR_STACK;
    for (int i = 0;; i++) {
        // The length is not fixed beforehand: each step reads the list anew, so items that the
        // callback appends are visited too.
        VmRawGetIndex(state, 1, i);
        if (lua_type(state, -1) == VM_TNIL) {
            Pop(state, 1);
            return 0;
        }
        lua_pushvalue(state, 2);
        lua_pushnumber(state, i);
        // With the function and the index above it, the item is at -3. The call consumes the
        // function and its arguments and leaves the item with the result on top.
        lua_pushvalue(state, -3);
        if (withUserData) lua_pushvalue(state, 3);
        if (ErrorCode code = CallbackCall(state, withUserData ? 3 : 2, 1)) return code;
        // The first result other than nil ends the loop and becomes the command's own result.
        if (lua_type(state, -1) != VM_TNIL) return 1;
        Pop(state, 2);
        if (i == INT32_MAX) return 0;
    }
}

int ForEachCommand(VmState *state)
{
    luaL_checktable(state, 1);
    luaL_checkfunction(state, 2);
    bool withUserData = lua_gettop(state) >= 3;
    if (!VmCheckStack(state, 8)) return ERR_STACK;
    VmPushNil(state);
    while (VmNext(state, 1)) {
        lua_pushvalue(state, 2);
        // The same -3 names two values: first the key, then, one push later, the value.
        lua_pushvalue(state, -3);
        lua_pushvalue(state, -3);
        if (withUserData) lua_pushvalue(state, 3);
        if (ErrorCode code = CallbackCall(state, withUserData ? 3 : 2, 1)) return code;
        if (lua_type(state, -1) != VM_TNIL) return 1;
        // Drops the result and the value but keeps the key for VmNext.
        Pop(state, 2);
    }
    return 0;
}

int IPairsCommand(VmState *state)
{
    luaL_checktable(state, 1);
    // The command is its own iterator. Called with the table alone it returns itself, the table
    // and -1; the loop then calls it with table and index, and the first step looks up -1 + 1 = 0.
    if (lua_gettop(state) == 1) {
        VmPushCClosure(state, IPairsCommand, 0);
        lua_pushvalue(state, 1);
        lua_pushnumber(state, -1);
        return 3;
    }
    // In 64 bits: the index after 2147483647 is a valid (number) key, not an overflow.
    double next = static_cast<double>(int64_t{VmCheckInt(state, 2)} + 1);
    lua_pushnumber(state, next);
    VmRawGet(state, 1);
    if (lua_type(state, -1) == VM_TNIL) return 0;
    lua_pushnumber(state, next);
    VmInsert(state, -2);
    return 2;
}

int PairsCommand(VmState *state)
{
    luaL_checktable(state, 1);
    VmPushCClosure(state, NextItemCommand, 0);
    lua_pushvalue(state, 1);
    VmPushNil(state);
    return 3;
}

int NextItemCommand(VmState *state)
{
    luaL_checktable(state, 1);
    // A missing key becomes nil, which starts the traversal, and surplus arguments go away so that
    // the key is on top for VmNext.
    lua_settop(state, 2);
    if (VmNext(state, 1)) return 2;
    VmPushNil(state);
    return 1;
}

int GetMetaTableCommand(VmState *state)
{
    CheckArgs(state, 1, 0, 0, 0);
    if (!VmGetMetatable(state, 1)) {
        VmPushNil(state);
        return 1;
    }
    lua_pushstring(state, "__metatable");
    VmRawGet(state, -2);
    // A "__metatable" field is returned in place of the real metatable; without one, popping the
    // nil leaves the metatable on top as the result.
    if (lua_type(state, -1) != VM_TNIL) return 1;
    Pop(state, 1);
    return 1;
}

int SetMetaTableCommand(VmState *state)
{
    luaL_checktable(state, 1);
    int type = lua_type(state, 2);
    // A missing argument is refused like a wrong type; removing a metatable takes an explicit nil.
    if (type != VM_TNIL && type != VM_TTABLE) return ERR_TABLEORNIL;
    if (VmGetMetatable(state, 1)) {
        lua_pushstring(state, "__metatable");
        VmRawGet(state, -2);
        bool isProtected = lua_type(state, -1) != VM_TNIL;
        Pop(state, 2);
        if (isProtected) return ERR_PROTMETATABLE;
    }
    // Brings the new metatable to the top, where VmSetMetatable takes it from; the table at index
    // 1 is then left as the result.
    lua_settop(state, 2);
    VmSetMetatable(state, 1);
    return 1;
}

int RawGetCommand(VmState *state)
{
    luaL_checktable(state, 1);
    lua_settop(state, 2);
    VmRawGet(state, 1);
    return 1;
}

int RawSetCommand(VmState *state)
{
    luaL_checktable(state, 1);
    // Fills a missing value with nil, which removes the key. VmRawSet takes key and value off, so
    // the table is what is returned.
    lua_settop(state, 3);
    VmRawSet(state, 1);
    return 1;
}

int RawEqualCommand(VmState *state)
{
    lua_pushnumber(state, VmRawEqual(state, 1, 2) ? 1 : 0);
    return 1;
}

int GCInfoCommand(VmState *state)
{
    lua_pushnumber(state, VmGetGCCount(state));
    lua_pushnumber(state, VmGetGCThreshold(state));
    return 2;
}

int CollectGarbageCommand(VmState *state)
{
    VmSetGCThreshold(state, VmOptInt(state, 1, 0));
    FreeOrphanObjects(state, 31);
    return 0;
}

int ErrorCommand(VmState *state)
{
    SetErrorString(luaL_checklstring(state, 1, nullptr));
    return ERR_ERRORCALLED;
}

int AssertCommand(VmState *state)
{
    // With the flag set the argument is not examined and nothing is returned, so a script cannot
    // count on getting the value back.
    if (NoDebugFlag) return 0;
    int type = lua_type(state, 1);
    if (type == VM_TNONE || type == VM_TNIL || (type == VM_TNUMBER && lua_tonumber(state, 1) == 0))
        return ERR_ASSERTFAILED;
    lua_pushvalue(state, 1);
    return 1;
}
