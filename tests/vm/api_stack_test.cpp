// The native interface used directly on a fresh state: stack operations, queries and
// conversions, pushes, tables and metatables, upvalues, the collector figures, and the
// misuse checks that raise 1135.
#include "common/memory.h"
#include "vm/api.h"
#include "vm/codes.h"

#include "vxasm/vxasm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace
{

// Gives each test a newly opened state with an empty stack, so absolute indices in the tests count
// from 1 with the first value pushed. The error flag VmErrorThrown lives outside the state, so it
// is reset on both sides of a test as well.
class ApiStackTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The flag must be clear before anything runs: while it is set, the misuse checks raise
        // nothing, and a test that expects a code would get 0.
        VmErrorThrown = 0;
        L = VmOpen();
        ASSERT_NE(L, nullptr);
    }
    void TearDown() override
    {
        VmClose(L);
        VmErrorThrown = 0;
    }

    // Runs fn so that a raised code comes back instead of ending the process.
    ErrorCode Protected(const std::function<void()> &fn)
    {
        // The protected run takes a plain function pointer and a void pointer, so the callback
        // captures nothing and fn travels by address. The const_cast only gets that address
        // through the void pointer; the callback turns it back into a const function before
        // calling it.
        return VmRunProtected(
            L, [](VmState *, void *ud) { (*static_cast<const std::function<void()> *>(ud))(); },
            const_cast<std::function<void()> *>(&fn));
    }

    // Leaves the assembled script's main function on top of the stack, where lua_pcall(L, 0, ...)
    // can call it straight away.
    void LoadAsm(const std::string &text)
    {
        std::vector<uint8_t> chunk = vxasm::Assemble(text);
        ASSERT_EQ(VmLoadBuffer(L, chunk.data(), chunk.size(), "=test"), 0);
    }

    VmState *L = nullptr;
};

TEST_F(ApiStackTest, SettopPushvalueInsertRemoveReplace)
{
    // The stack is 1 2 3 4 5. The insert moves the top value, 5, down to index 2 and shifts the
    // rest up; the remove at -2 then takes out the 3.
    for (int i = 1; i <= 5; i++)
        lua_pushnumber(L, i);
    VmInsert(L, 2);  // 1 5 2 3 4
    VmRemove(L, -2); // 1 5 2 4
    lua_pushvalue(L, 1);
    // The replace pops the copied 1 into slot 3, overwriting the 2, so the count falls back to 4.
    VmReplace(L, 3); // 1 5 1 4
    ASSERT_EQ(lua_gettop(L), 4);
    const double expected[] = {1, 5, 1, 4};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(lua_tonumber(L, i + 1), expected[i]) << "index " << i + 1;

    // Raising the top from 4 to 6 fills the two new slots with nil. Index 7 is still above the top
    // and reads as no value, which is a different type from nil.
    lua_settop(L, 6);
    EXPECT_EQ(lua_type(L, 5), VM_TNIL);
    EXPECT_EQ(lua_type(L, 6), VM_TNIL);
    EXPECT_EQ(lua_type(L, 7), VM_TNONE);
    // A negative argument counts from the top: 6 - 3 + 1 = 4, so two values are dropped.
    lua_settop(L, -3);
    EXPECT_EQ(lua_gettop(L), 4);
    lua_settop(L, 0);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ApiStackTest, ConversionsOfNilAndStrings)
{
    // Slots 1 to 5 hold nil, "$10", "12a", 1.5 and nil; index 6 is the first absent one. The
    // checks that only read come first, because VmToString rewrites the slot it converts.
    VmPushNil(L);
    lua_pushstring(L, "$10");
    lua_pushstring(L, "12a");
    lua_pushnumber(L, 1.5);
    lua_pushstring(L, nullptr);

    EXPECT_EQ(lua_type(L, 5), VM_TNIL) << "a null text pushes nil";
    EXPECT_EQ(lua_tonumber(L, 1), 0);
    // Nil counts as a number with value 0 but not as a string, even though VmToString will convert
    // it.
    EXPECT_TRUE(VmIsNumber(L, 1));
    EXPECT_FALSE(VmIsString(L, 1));
    // A leading "$" marks hexadecimal digits, so "$10" is 16. "12a" is not a number as a whole,
    // and its conversion gives 0 rather than the leading 12.
    EXPECT_EQ(lua_tonumber(L, 2), 16);
    EXPECT_TRUE(VmIsNumber(L, 2));
    EXPECT_FALSE(VmIsNumber(L, 3));
    EXPECT_EQ(lua_tonumber(L, 3), 0);
    // A number passes as a string because it has a text form; VmStrLen below measures that text,
    // "1.5", as 3.
    EXPECT_TRUE(VmIsString(L, 4));
    EXPECT_FALSE(VmIsNumber(L, 6)) << "absent";

    // nil becomes the empty string in its slot; a number its "%.14g" text.
    EXPECT_STREQ(VmToString(L, 1), "");
    EXPECT_EQ(lua_type(L, 1), VM_TSTRING);
    EXPECT_EQ(VmStrLen(L, 4), 3u);
    EXPECT_STREQ(VmToString(L, 4), "1.5");
    EXPECT_EQ(lua_type(L, 4), VM_TSTRING);
    EXPECT_EQ(VmToString(L, 6), nullptr);
    lua_newtable(L);
    // A table has no text form, so the conversion gives null and the length is 0.
    EXPECT_EQ(VmToString(L, -1), nullptr);
    EXPECT_EQ(VmStrLen(L, -1), 0u);
}

TEST_F(ApiStackTest, StringsKeepEmbeddedZeros)
{
    // The length is passed explicitly because a zero-terminated push would stop after "a". The
    // contents are compared with memcmp for the same reason.
    lua_pushlstring(L, "a\0b", 3);
    lua_pushlstring(L, "a\0b", 3);
    EXPECT_EQ(VmStrLen(L, 1), 3u);
    EXPECT_EQ(std::memcmp(VmToString(L, 1), "a\0b", 3), 0);
    EXPECT_TRUE(VmRawEqual(L, 1, 2));
    EXPECT_EQ(VmToPointer(L, 1), nullptr) << "strings have no identity pointer";
}

// A block handed over becomes the string: its bytes, its count in the collector's figure,
// interned with an equal string made the ordinary way (its block then freed), and freed
// by the collector. Under the sanitizer a block kept or freed with the wrong size fails.
TEST_F(ApiStackTest, AdoptedBlocksBecomeInternedStrings)
{
    // The lengths run from empty to 6 MB, so short and very large blocks take the same checks.
    for (size_t length : {size_t{0}, size_t{7}, size_t{200}, size_t{5000}, size_t{6} << 20}) {
        SCOPED_TRACE(length);
        std::string bytes(length, '\0');
        // The factor 31 is odd, so the pattern runs through all 256 byte values before it repeats,
        // zeros included in the longer blocks. Adding the length makes the texts differ between
        // rounds: length 7 starts with 7, 38, 69.
        for (size_t i = 0; i < length; i++)
            bytes[i] = static_cast<char>(i * 31 + length);
        auto handOver = [&] {
            // The block is laid out as the head, then the text, then one byte for the closing zero
            // that is checked below at index length. The text therefore has to be copied behind
            // the head, not to the start of the block.
            auto *block = static_cast<char *>(MemAlloc(VmAdoptedStringHead() + length + 1, 0));
            if (length) std::memcpy(block + VmAdoptedStringHead(), bytes.data(), length);
            // Read after the block is allocated, so the difference shows what the handover itself
            // adds to the collector's figure.
            const int before = VmGetGCCount(L);
            VmPushAdoptedString(L, block, length);
            return VmGetGCCount(L) - before;
        };
        VmCollectGarbage(L);
        const int grown = handOver();
        // The figure is in kilobytes: 5000 bytes must add at least 4 and 6 MB at least 6144, while
        // for 0, 7 and 200 bytes the bound is just 0.
        EXPECT_GE(grown, static_cast<int>(length / 1024));
        ASSERT_EQ(VmStrLen(L, -1), length);
        EXPECT_EQ(std::string(VmToString(L, -1), length), bytes);
        EXPECT_EQ(VmToString(L, -1)[length], 0);
        lua_pushlstring(L, bytes.data(), length);
        // The pointers are compared, not the texts: an equal string pushed the ordinary way must
        // be the very same object.
        EXPECT_EQ(VmToString(L, -1), VmToString(L, -2));
        // The first string is still on the stack, so the second block duplicates a live one and
        // must add nothing to the figure.
        EXPECT_EQ(handOver(), 0);
        EXPECT_EQ(VmToString(L, -1), VmToString(L, -2));
        lua_settop(L, 0);
        // With the stack emptied nothing here refers to the string any more, so the collection
        // must lower the figure by at least the text's whole kilobytes.
        const int held = VmGetGCCount(L);
        VmCollectGarbage(L);
        EXPECT_LE(VmGetGCCount(L), held - static_cast<int>(length / 1024));
    }
}

TEST_F(ApiStackTest, TruthOfTheNativeInterface)
{
    VmPushNil(L);
    VmPushBoolean(L, 0);
    lua_pushnumber(L, 0);
    lua_pushstring(L, "");
    // The argument is a C truth value, so 7 pushes true just as 1 would.
    VmPushBoolean(L, 7);
    EXPECT_FALSE(VmToBoolean(L, 1));
    EXPECT_FALSE(VmToBoolean(L, 2));
    EXPECT_TRUE(VmToBoolean(L, 3)) << "0 is true here";
    EXPECT_TRUE(VmToBoolean(L, 4)) << "\"\" is true here";
    EXPECT_TRUE(VmToBoolean(L, 5));
    EXPECT_FALSE(VmToBoolean(L, 6)) << "absent";
}

TEST_F(ApiStackTest, UserdataAndPointers)
{
    // A light userdata is just the address it was given, here of a local variable, while
    // VmNewUserdata returns a block that belongs to the state.
    int cookie = 0;
    lua_pushlightuserdata(L, &cookie);
    void *block = VmNewUserdata(L, 16);
    ASSERT_NE(block, nullptr);
    lua_newtable(L);

    EXPECT_EQ(lua_type(L, 1), VM_TLIGHTUSERDATA);
    EXPECT_EQ(lua_type(L, 2), VM_TUSERDATA);
    EXPECT_EQ(VmToUserdata(L, 1), &cookie);
    EXPECT_EQ(VmToUserdata(L, 2), block);
    EXPECT_EQ(VmToPointer(L, 2), block);
    // A table has an identity pointer but is not a userdata, so VmToUserdata gives null for the
    // same slot.
    EXPECT_NE(VmToPointer(L, 3), nullptr);
    EXPECT_EQ(VmToUserdata(L, 3), nullptr);
    EXPECT_TRUE(VmIsUserdata(L, 1));
    EXPECT_TRUE(VmIsUserdata(L, 2));
    EXPECT_FALSE(VmIsUserdata(L, 3));
    // The two kinds of userdata have different type codes, yet the light one also goes by the name
    // "userdata".
    EXPECT_STREQ(VmTypeName(lua_type(L, 1)), "userdata");
    EXPECT_STREQ(VmTypeName(lua_type(L, 9)), "no value");
    EXPECT_EQ(VmToThread(L, 3), nullptr);
}

TEST_F(ApiStackTest, ComparisonsNeedBothValues)
{
    lua_pushnumber(L, 1);
    lua_pushnumber(L, 2);
    lua_pushstring(L, "x");
    EXPECT_TRUE(VmLessThan(L, 1, 2, 0));
    EXPECT_FALSE(VmLessThan(L, 2, 1, 0));
    EXPECT_FALSE(VmLessThan(L, 1, 9, 0)) << "absent operand";
    EXPECT_FALSE(VmEqual(L, 1, 3)) << "different types are never a type error here";
    EXPECT_FALSE(VmEqual(L, 1, 9));
    // An absent value equals nothing, not even the same absent index.
    EXPECT_FALSE(VmRawEqual(L, 9, 9));
    lua_pushnumber(L, 1);
    EXPECT_TRUE(VmEqual(L, 1, 4));
    EXPECT_TRUE(VmRawEqual(L, 1, 4));
}

TEST_F(ApiStackTest, TablesRawAndThroughMetamethods)
{
    lua_newtable(L); // 1: t
    lua_pushstring(L, "k");
    lua_pushnumber(L, 7);
    // Pops the key and the value, so the table is left alone on the stack and the next stores can
    // keep using index 1.
    lua_settable(L, 1);
    lua_pushnumber(L, 9);
    VmRawSetIndex(L, 1, 3);
    VmPushNil(L); // a nil key stores under 0
    lua_pushstring(L, "zero");
    VmRawSet(L, 1);

    lua_pushstring(L, "k");
    lua_gettable(L, 1);
    EXPECT_EQ(lua_tonumber(L, -1), 7);
    VmRawGetIndex(L, 1, 3);
    EXPECT_EQ(lua_tonumber(L, -1), 9);
    VmRawGetIndex(L, 1, 0);
    EXPECT_STREQ(VmToString(L, -1), "zero");
    lua_settop(L, 1);

    // An "__index" table answers missing keys for lua_gettable but not for VmRawGet.
    VmNewTableSized(L, 0, 1); // 2: mt
    lua_pushstring(L, "__index");
    lua_newtable(L);
    lua_pushstring(L, "missing");
    lua_pushnumber(L, 42);
    // The stack is t, mt, "__index", inner table, "missing", 42, so -3 is the inner table. Once
    // that pair is popped, the next raw set stores the inner table in mt under "__index".
    VmRawSet(L, -3);
    VmRawSet(L, 2);
    EXPECT_EQ(VmSetMetatable(L, 1), 1);
    lua_pushstring(L, "missing");
    lua_gettable(L, 1);
    EXPECT_EQ(lua_tonumber(L, -1), 42);
    lua_pushstring(L, "missing");
    VmRawGet(L, 1);
    EXPECT_EQ(lua_type(L, -1), VM_TNIL);
    lua_settop(L, 1);

    ASSERT_EQ(VmGetMetatable(L, 1), 1);
    lua_settop(L, 1);
    VmPushNil(L); // back to the default metatable, which counts as none
    EXPECT_EQ(VmSetMetatable(L, 1), 1);
    // A return of 0 also means that nothing was pushed, which the top of 1 on the next line
    // confirms.
    EXPECT_EQ(VmGetMetatable(L, 1), 0);
    EXPECT_EQ(lua_gettop(L), 1);
    lua_pushnumber(L, 1);
    lua_newtable(L);
    EXPECT_EQ(VmSetMetatable(L, 2), 0) << "numbers take no metatable";
    EXPECT_EQ(VmGetMetatable(L, 2), 0);
}

TEST_F(ApiStackTest, NextWalksArrayKeysFirst)
{
    // Keys 1 to 3 fit the array part. "name" and 0 go into the other part, and their order there
    // is not checked, only that they come after the array keys.
    VmNewTableSized(L, 4, 2);
    for (int i = 1; i <= 3; i++) {
        lua_pushnumber(L, i * 10);
        VmRawSetIndex(L, 1, i);
    }
    lua_pushstring(L, "name");
    lua_pushstring(L, "v");
    VmRawSet(L, 1);
    lua_pushnumber(L, 0);
    VmRawSetIndex(L, 1, 0);

    std::vector<std::string> keys;
    // A nil key starts the walk. Each step pops the previous key and pushes the next key and its
    // value.
    VmPushNil(L);
    while (VmNext(L, 1)) {
        lua_pushvalue(L, -2);
        keys.push_back(VmToString(L, -1)); // a copy: converting the key itself would spoil the walk
        // The stack is table, key, value, key copy; dropping two leaves the key on top, where the
        // next VmNext expects it.
        lua_settop(L, -3);
    }
    EXPECT_EQ(lua_gettop(L), 1) << "the last key is popped";
    ASSERT_EQ(keys.size(), 5u);
    EXPECT_EQ(keys[0], "1");
    EXPECT_EQ(keys[1], "2");
    EXPECT_EQ(keys[2], "3");
}

// Copies of tables: the same pairs order and contents as the original, independent of it
// afterwards (so the chain links and the free node point into the copy's own nodes), no
// metatable of the original's, usable as a metatable, and kept whole by the collector alone.
TEST_F(ApiStackTest, TableCopiesKeepPairsOrderAndStandAlone)
{
    // The table's pairs as "key=value" texts in order; tables show as "table".
    auto pairsOf = [&](int index) {
        // The index has to be absolute, since the walk pushes values and a negative index would
        // then name another slot.
        std::vector<std::string> seen;
        VmPushNil(L);
        while (VmNext(L, index)) {
            lua_pushvalue(L, -2);
            std::string text = VmToString(L, -1);
            text += '=';
            // With the key's copy on top, -2 is the value. Converting a number there changes only
            // its stack slot, which is dropped below; the table keeps its number.
            text += lua_type(L, -2) == VM_TTABLE ? "table" : VmToString(L, -2);
            seen.push_back(text);
            lua_settop(L, -3);
        }
        return seen;
    };
    auto setField = [&](int index, const std::string &key, double value) {
        lua_pushstring(L, key.c_str());
        lua_pushnumber(L, value);
        // The key and value just pushed move a relative index down by two: a table at -1 is now at
        // -3.
        VmRawSet(L, index < 0 ? index - 2 : index);
    };
    struct Shape {
        const char *name;
        std::function<void()> fill; // fills the table at 1
    };
    const Shape shapes[] = {
        {"empty", [] {}},
        {"array only",
         [&] {
             for (int i = 1; i <= 5; i++) {
                 lua_pushnumber(L, i * 3);
                 VmRawSetIndex(L, 1, i);
             }
         }},
        {"chained keys, one removed",
         [&] {
             // Thirteen string keys fill the node part. Storing nil under k4 then removes one from
             // the middle, and 2.5 adds a key that cannot go into the array part because it is no
             // integer.
             for (int i = 0; i < 13; i++)
                 setField(1, "k" + std::to_string(i), i);
             lua_pushstring(L, "k4");
             VmPushNil(L);
             VmRawSet(L, 1);
             lua_pushnumber(L, 2.5);
             lua_pushstring(L, "half");
             VmRawSet(L, 1);
         }},
        {"array and nodes",
         [&] {
             for (int i = 1; i <= 4; i++) {
                 lua_pushnumber(L, i);
                 VmRawSetIndex(L, 1, i);
             }
             setField(1, "type", 1);
             setField(1, "x", 2);
             setField(1, "y", 3);
             // The nested table is shared by reference, so the copy's "sub" is the same table as
             // the original's.
             lua_pushstring(L, "sub");
             lua_newtable(L);
             VmRawSet(L, 1);
         }},
    };
    for (const Shape &shape : shapes) {
        SCOPED_TRACE(shape.name);
        lua_settop(L, 0);
        lua_newtable(L);
        shape.fill();
        const std::vector<std::string> original = pairsOf(1);
        VmPushTableCopy(L, 1);
        ASSERT_EQ(lua_gettop(L), 2);
        ASSERT_EQ(lua_type(L, 2), VM_TTABLE);
        EXPECT_FALSE(VmRawEqual(L, 1, 2));
        EXPECT_EQ(pairsOf(2), original);
        // Growing the copy through several rehashes leaves the original as it was.
        for (int i = 0; i < 40; i++)
            setField(2, "new" + std::to_string(i), i);
        // Writing key 1 overwrites it in shapes that have it and adds a pair in the others, which
        // the expected count below must allow for.
        lua_pushnumber(L, 99);
        VmRawSetIndex(L, 2, 1);
        EXPECT_EQ(pairsOf(1), original);
        // Array keys come first in the walk, so looking at the first pair is enough to find key 1.
        // The five-entry array then expects 5 + 40 = 45 pairs, the empty table 0 + 40 + 1 = 41.
        const bool hadOne = !original.empty() && original[0].rfind("1=", 0) == 0;
        EXPECT_EQ(pairsOf(2).size(), original.size() + 40 + (hadOne ? 0 : 1));
        lua_pushstring(L, "new39");
        VmRawGet(L, 2);
        EXPECT_EQ(lua_tonumber(L, -1), 39);
    }

    // The original's metatable stays its own; a copy of a metatable works as one.
    lua_settop(L, 0);
    lua_newtable(L); // 1: mt
    lua_pushstring(L, "__index");
    lua_newtable(L);
    setField(-1, "missing", 42);
    VmRawSet(L, 1);
    lua_newtable(L); // 2: t with mt
    // VmSetMetatable pops the table it sets, so a second reference is pushed and mt stays at index
    // 1 for the later copy.
    lua_pushvalue(L, 1);
    ASSERT_EQ(VmSetMetatable(L, 2), 1);
    VmPushTableCopy(L, 2); // 3
    EXPECT_EQ(VmGetMetatable(L, 3), 0);
    lua_pushstring(L, "missing");
    lua_gettable(L, 3);
    EXPECT_EQ(lua_type(L, -1), VM_TNIL);
    lua_settop(L, 2);
    lua_pushstring(L, "missing");
    lua_gettable(L, 2); // the original looks up (and caches) its metamethods
    EXPECT_EQ(lua_tonumber(L, -1), 42);
    lua_settop(L, 2);
    // The copy is made after mt has answered a lookup, so whatever that lookup left in mt must not
    // harm the copy.
    VmPushTableCopy(L, 1); // 3: a copy of mt
    lua_newtable(L);       // 4
    lua_pushvalue(L, 3);
    ASSERT_EQ(VmSetMetatable(L, 4), 1);
    lua_pushstring(L, "missing");
    lua_gettable(L, 4);
    EXPECT_EQ(lua_tonumber(L, -1), 42);

    // Only the copy keeps the keys, strings and tables it shares with a dropped original.
    lua_settop(L, 0);
    lua_newtable(L);
    // The keys are built here at run time, so that the tables are what keeps them alive.
    for (int i = 0; i < 20; i++)
        setField(1, "made at run time " + std::to_string(i), i);
    lua_pushstring(L, "inner");
    lua_newtable(L);
    setField(-1, "deep", 7);
    VmRawSet(L, 1);
    VmPushTableCopy(L, 1);
    const std::vector<std::string> before = pairsOf(2);
    // Removing the original moves the copy down to index 1, which is why it is read at 2 before
    // and at 1 after.
    VmRemove(L, 1);
    // A threshold of 0 collects at once. Anything the copy failed to keep alive would be freed
    // here, and the allocations that follow could overwrite it.
    VmSetGCThreshold(L, 0);
    lua_newtable(L); // reuses what the collection freed
    lua_pushstring(L, "filler");
    lua_settop(L, 1);
    EXPECT_EQ(pairsOf(1), before);
    lua_pushstring(L, "inner");
    VmRawGet(L, 1);
    lua_pushstring(L, "deep");
    VmRawGet(L, -2);
    EXPECT_EQ(lua_tonumber(L, -1), 7);
}

TEST_F(ApiStackTest, GlobalsOfScriptFunctionsAndTheState)
{
    LoadAsm("getglobal r0 \"x\"\nreturn r0 2\n");
    lua_newtable(L);
    lua_pushstring(L, "x");
    lua_pushnumber(L, 5);
    VmRawSet(L, -3);
    // VmSetGlobals pops the table it sets; the original reference stays at index 2 for the
    // identity check.
    lua_pushvalue(L, -1);
    EXPECT_EQ(VmSetGlobals(L, 1), 1);
    VmGetGlobals(L, 1);
    EXPECT_TRUE(VmRawEqual(L, -1, 2));
    lua_settop(L, 1);
    // The script reads "x" from the table just assigned and not from the state's globals, hence
    // the 5.
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0);
    EXPECT_EQ(lua_tonumber(L, 1), 5);

    lua_pushnumber(L, 1);
    lua_newtable(L);
    EXPECT_EQ(VmSetGlobals(L, 2), 0) << "only script functions have globals";
    // For a value without globals of its own, VmGetGlobals pushes the state's global table.
    VmGetGlobals(L, 2);
    lua_pushvalue(L, VM_GLOBALSINDEX);
    EXPECT_TRUE(VmRawEqual(L, -1, -2));
}

// Returns four values for a closure with exactly one upvalue: the two type codes, the upvalue and
// the count. VmPushNativeUpvalues runs while the argument of lua_pushnumber is evaluated, so the
// upvalue lands below its count.
int UpvalueProbe(VmState *state)
{
    lua_pushnumber(state, lua_type(state, VmUpvalueIndex(1)));
    lua_pushnumber(state, lua_type(state, VmUpvalueIndex(2)));
    lua_pushnumber(state, VmPushNativeUpvalues(state));
    return 4;
}

TEST_F(ApiStackTest, UpvaluePseudoIndicesOfNativeClosures)
{
    lua_pushstring(L, "up");
    VmPushCClosure(L, UpvalueProbe, 1);
    EXPECT_EQ(lua_gettop(L), 1) << "the upvalue is popped";
    EXPECT_TRUE(VmIsNativeFunction(L, 1));
    EXPECT_EQ(VmToNativeFunction(L, 1), &UpvalueProbe);
    // A native closure's upvalues have no names, so an existing one gives "" and null means there
    // is no such upvalue. Numbering starts at 1, so 0 gives null too.
    EXPECT_STREQ(VmGetUpvalue(L, 1, 1), "");
    EXPECT_STREQ(VmToString(L, -1), "up");
    lua_settop(L, 1);
    EXPECT_EQ(VmGetUpvalue(L, 1, 2), nullptr);
    EXPECT_EQ(VmGetUpvalue(L, 1, 0), nullptr);

    lua_pushnumber(L, 8);
    // Replaces "up" by the 8 on top and pops it, which is why the probe then reports a number type
    // and the value 8.
    EXPECT_STREQ(VmSetUpvalue(L, 1, 1), "");
    ASSERT_EQ(VmCall(L, 0, VM_MULTRET), 0);
    ASSERT_EQ(lua_gettop(L), 4);
    EXPECT_EQ(lua_tonumber(L, 1), VM_TNUMBER) << "-10002 names upvalue 1";
    EXPECT_EQ(lua_tonumber(L, 2), VM_TNONE) << "-10003 names no value";
    EXPECT_EQ(lua_tonumber(L, 3), 8) << "the pushed upvalue";
    EXPECT_EQ(lua_tonumber(L, 4), 1) << "upvalue count";
}

TEST_F(ApiStackTest, UpvaluesOfScriptClosuresByName)
{
    LoadAsm(R"(
        loadconst r0 3
        closure r1 f
        capture r0
        return r1 2
    .function f
    .upval counter
        getupval r0 u0
        return r0 2
    .end
    )");
    // The script has returned by now, so the closure holds the captured 3 itself, no longer
    // through the script's register.
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0);
    EXPECT_STREQ(VmGetUpvalue(L, 1, 1), "counter");
    EXPECT_EQ(lua_tonumber(L, -1), 3);
    lua_settop(L, 1);
    lua_pushnumber(L, 11);
    EXPECT_STREQ(VmSetUpvalue(L, 1, 1), "counter");
    EXPECT_EQ(VmGetUpvalue(L, 1, 2), nullptr);
    // The closure is now the only value on the stack; its result takes its place at index 1 and
    // shows the 11 written from outside.
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0);
    EXPECT_EQ(lua_tonumber(L, 1), 11);
}

TEST_F(ApiStackTest, ConcatCounts)
{
    // Joining zero values pushes an empty string, and joining one leaves it as it is.
    VmConcat(L, 0);
    EXPECT_STREQ(VmToString(L, 1), "");
    lua_pushstring(L, "a");
    VmConcat(L, 1);
    EXPECT_EQ(lua_gettop(L), 2);
    lua_pushnumber(L, 2);
    VmPushNil(L);
    lua_pushstring(L, "c");
    // Joins "a", 2, nil and "c". The number gives its text and nil gives nothing, so the result is
    // "a2c", and the empty string at index 1 is untouched.
    VmConcat(L, 4);
    ASSERT_EQ(lua_gettop(L), 2);
    EXPECT_STREQ(VmToString(L, 2), "a2c");
}

TEST_F(ApiStackTest, PcallOfAFailingScriptRestoresTheTop)
{
    lua_pushnumber(L, 1);
    lua_pushnumber(L, 2);
    // Adding 1 to a table raises the code. The failed call removes the function and leaves no
    // result or message, so the two numbers are all that remains.
    LoadAsm("newtable r0 0 0\nadd r1 r0 1\nreturn r1 2\n");
    EXPECT_EQ(lua_pcall(L, 0, 1, 0), vmcode::WRONGOP);
    EXPECT_EQ(lua_gettop(L), 2);
    EXPECT_EQ(lua_tonumber(L, 2), 2);
}

TEST_F(ApiStackTest, OnlyVmCallReportsACommandsReturnedCode)
{
    // The code is returned and not raised, which is the difference the two kinds of call are
    // compared on.
    CommandFunction failing = [](VmState *) { return 1089; };
    // The protected call reports raised errors only: a returned code yields nil results.
    lua_pushnumber(L, 7);
    VmPushCClosure(L, failing, 0);
    lua_pushnumber(L, 1);
    // The function and its argument are consumed and the one requested result is filled with nil,
    // so the 7 and that nil make up the top of 2.
    EXPECT_EQ(lua_pcall(L, 1, 1, 0), 0);
    ASSERT_EQ(lua_gettop(L), 2);
    EXPECT_EQ(lua_tonumber(L, 1), 7);
    EXPECT_EQ(lua_type(L, 2), VM_TNIL);
    // VmCall hands the code to its caller.
    lua_settop(L, 1);
    VmPushCClosure(L, failing, 0);
    EXPECT_EQ(VmCall(L, 0, 1), 1089);
    ASSERT_EQ(lua_gettop(L), 2);
    EXPECT_EQ(lua_type(L, 2), VM_TNIL);
}

TEST_F(ApiStackTest, CheckStackGrowsTheFrame)
{
    // A frame can hold up to 2048 values. 3000 is refused with a plain 0, not a raised code, and
    // once 2048 slots are in use even one more is refused.
    EXPECT_EQ(VmCheckStack(L, 3000), 0);
    // A frame starts with room for 20 values, so the 100 pushes below need this call first.
    ASSERT_EQ(VmCheckStack(L, 100), 1);
    for (int i = 0; i < 100; i++)
        lua_pushnumber(L, i);
    EXPECT_EQ(lua_gettop(L), 100);
    EXPECT_EQ(lua_tonumber(L, 100), 99);
    lua_settop(L, 0);
    EXPECT_EQ(VmCheckStack(L, 2048), 1);
    lua_settop(L, 2048);
    EXPECT_EQ(VmCheckStack(L, 1), 0);
}

TEST_F(ApiStackTest, GCThresholdInKilobytes)
{
    // Garbage that only a collection reclaims.
    VmSetGCThreshold(L, 1 << 22);
    for (int i = 0; i < 2000; i++) {
        lua_newtable(L);
        lua_settop(L, 0);
    }
    int before = VmGetGCCount(L);
    VmSetGCThreshold(L, 0); // collects at once
    int after = VmGetGCCount(L);
    EXPECT_LT(after, before);
    EXPECT_GE(VmGetGCThreshold(L), after);
    // A collection sets a new threshold between the remaining size and twice that size. The extra
    // 1 allows for rounding down to kilobytes: 1.9 counts as 1, but its double, 3.8, as 3.
    EXPECT_LE(VmGetGCThreshold(L), 2 * after + 1);

    // 4194304 kilobytes are exactly 2^32 bytes, one more than a 32-bit count can hold, so a result
    // one kilobyte lower is accepted.
    VmSetGCThreshold(L, 4194304);
    EXPECT_GE(VmGetGCThreshold(L), 4194303);
    VmSetGCThreshold(L, 100);
    EXPECT_EQ(VmGetGCThreshold(L), 100);
}

// ---- Misuse -------------------------------------------------------------------------------

struct MisuseCase {
    const char *name;
    // Chosen so that the operation fails for the named reason alone: "raw set into a number"
    // pushes three so that a key and a value are there and only the target is wrong.
    int setupValues; // numbers pushed first
    // A plain function pointer, so the cases are lambdas without captures and work only on the
    // state passed in.
    void (*op)(VmState *);
};

// The index cases follow from the setup count: with one value, settop(-3) asks for a top of 1 - 3
// + 1 = -1. Several others rest on the 20 slots of a fresh frame, such as settop(25) or a push
// after 20 values.
const MisuseCase kMisuse[] = {
    {"pushvalue above top", 1, [](VmState *s) { lua_pushvalue(s, 2); }},
    {"index 0", 1, [](VmState *s) { lua_pushvalue(s, 0); }},
    {"negative index below base", 1, [](VmState *s) { lua_pushvalue(s, -2); }},
    {"settop beyond the frame", 0, [](VmState *s) { lua_settop(s, 25); }},
    {"settop below the base", 1, [](VmState *s) { lua_settop(s, -3); }},
    {"remove on empty frame", 0, [](VmState *s) { VmRemove(s, 1); }},
    {"insert at pseudo-index", 1, [](VmState *s) { VmInsert(s, VM_GLOBALSINDEX); }},
    {"replace with nothing", 0, [](VmState *s) { VmReplace(s, 1); }},
    {"replace globals by a number", 1, [](VmState *s) { VmReplace(s, VM_GLOBALSINDEX); }},
    {"21 pushes", 0,
     [](VmState *s) {
         // The first 20 pushes fill the frame and the last one raises.
         for (int i = 0; i < 21; i++)
             lua_pushnumber(s, i);
     }},
    {"string push on a full frame", 20, [](VmState *s) { lua_pushstring(s, "x"); }},
    {"raw get from a number", 2, [](VmState *s) { VmRawGet(s, 1); }},
    {"raw set into a number", 3, [](VmState *s) { VmRawSet(s, 1); }},
    {"raw index of a number", 1, [](VmState *s) { VmRawGetIndex(s, 1, 1); }},
    {"settable with one value", 0,
     [](VmState *s) {
         lua_pushnumber(s, 1);
         lua_settable(s, VM_GLOBALSINDEX);
     }},
    {"gettable with no key", 0, [](VmState *s) { lua_gettable(s, VM_GLOBALSINDEX); }},
    {"metatable not a table", 2,
     [](VmState *s) {
         // The table is at -2 and the number on top, where the metatable is expected.
         lua_newtable(s);
         lua_pushnumber(s, 1);
         VmSetMetatable(s, -2);
     }},
    {"globals not a table", 1, [](VmState *s) { VmSetGlobals(s, 1); }},
    {"next on a number", 2, [](VmState *s) { VmNext(s, 1); }},
    {"concat of too many", 1, [](VmState *s) { VmConcat(s, 3); }},
    {"closure with missing upvalues", 1, [](VmState *s) { VmPushCClosure(s, UpvalueProbe, 2); }},
    {"upvalues outside a closure", 0, [](VmState *s) { VmPushNativeUpvalues(s); }},
};

TEST_F(ApiStackTest, MisuseRaisesStackOverflow)
{
    for (const MisuseCase &c : kMisuse) {
        // Each case gets its own state, so what a raised code leaves on the stack cannot affect
        // the next one.
        VmState *s = VmOpen();
        ASSERT_NE(s, nullptr);
        VmErrorThrown = 0;
        for (int i = 0; i < c.setupValues; i++)
            lua_pushnumber(s, i);
        ErrorCode code = VmRunProtected(
            s, [](VmState *st, void *ud) { static_cast<const MisuseCase *>(ud)->op(st); },
            const_cast<MisuseCase *>(&c));
        EXPECT_EQ(code, vmcode::STACK) << c.name;
        VmClose(s);
    }
}

TEST_F(ApiStackTest, MisuseIsQuietAfterTheFirstError)
{
    for (const MisuseCase &c : kMisuse) {
        VmState *s = VmOpen();
        ASSERT_NE(s, nullptr);
        // Set before the setup pushes, so the whole case runs as if an error had already been
        // raised.
        VmErrorThrown = 1;
        for (int i = 0; i < c.setupValues; i++)
            lua_pushnumber(s, i);
        ErrorCode code = VmRunProtected(
            s, [](VmState *st, void *ud) { static_cast<const MisuseCase *>(ud)->op(st); },
            const_cast<MisuseCase *>(&c));
        EXPECT_EQ(code, 0) << c.name;
        int top = lua_gettop(s);
        EXPECT_GE(top, 0) << c.name;
        // No case pushes more than 21 values itself, so a top beyond the setup count plus 21 would
        // mean that a skipped check had damaged the stack.
        EXPECT_LE(top, c.setupValues + 21) << c.name;
        VmClose(s);
    }
    VmErrorThrown = 0;
}

TEST_F(ApiStackTest, NoValueReadsAtOrAboveTheTop)
{
    lua_pushnumber(L, 1);
    EXPECT_EQ(lua_type(L, 2), VM_TNONE);
    // Index 30 lies past the frame's 20 slots but still inside the allocated stack. The error
    // begins where the index leaves the stack itself, as 100000 does below.
    EXPECT_EQ(lua_type(L, 30), VM_TNONE) << "within the stack: no value, no error";
    EXPECT_EQ(lua_tonumber(L, 2), 0);
    EXPECT_EQ(VmToUserdata(L, 2), nullptr);
    EXPECT_EQ(Protected([&] { lua_type(L, 100000); }), vmcode::STACK) << "beyond the stack";
}

} // namespace
