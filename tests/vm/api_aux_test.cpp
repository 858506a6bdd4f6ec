// The registration helpers: registry access by name, metatables by type name, the string
// buffer, references, element counts, constants and labels, and the result readers for
// callbacks.
#include "vm/auxlib.h"
#include "vm/codes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// Gives a test a VM state of its own, opened before the body and closed after it, so registry
// entries, references and constants made in one test cannot reach the next. The stack starts
// empty, which is why the tests address slots by absolute index and check lua_gettop for
// leftovers.
class ApiAuxTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The flag is set without naming a state, so a new state does not clear it; it is reset
        // here and again after the close so that an error raised in one test is not seen by
        // another.
        VmErrorThrown = 0;
        L = VmOpen();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no body runs with a
        // null state.
        ASSERT_NE(L, nullptr);
    }
    void TearDown() override
    {
        VmClose(L);
        VmErrorThrown = 0;
    }
    VmState *L = nullptr;
};

TEST_F(ApiAuxTest, RegistryByName)
{
    // Just the address counts here: the pointer must come back unchanged, and the value behind it
    // is not read.
    int cookie = 0;
    VmRegistrySetPointer(L, "applet", &cookie);
    VmRegistrySetString(L, "title", "demo");
    VmRegistrySetNumber(L, "count", 12);
    EXPECT_EQ(lua_gettop(L), 0);

    EXPECT_EQ(VmRegistryGetPointer(L, "applet"), &cookie);
    EXPECT_STREQ(VmRegistryGetString(L, "title"), "demo");
    EXPECT_EQ(VmRegistryGetNumber(L, "count"), 12);
    // The readers convert between numbers and strings: 12 reads back as "12", while "demo" is no
    // number and reads as 0.
    EXPECT_STREQ(VmRegistryGetString(L, "count"), "12");
    EXPECT_EQ(VmRegistryGetNumber(L, "title"), 0);
    EXPECT_EQ(VmRegistryGetPointer(L, "title"), nullptr);
    // An absent name gives nullptr, "" or 0, depending on the reader, and raises nothing. A caller
    // therefore cannot tell a missing number from a stored 0.
    EXPECT_EQ(VmRegistryGetPointer(L, "missing"), nullptr);
    EXPECT_STREQ(VmRegistryGetString(L, "missing"), "");
    EXPECT_EQ(VmRegistryGetNumber(L, "missing"), 0);
    EXPECT_EQ(lua_gettop(L), 0);
}

// Returns two values, the text and its own argument, so that the VmCallMeta check below can show
// that just the first is kept.
int IdentityMeta(VmState *L)
{
    lua_pushstring(L, "called");
    lua_pushvalue(L, 1);
    return 2;
}

TEST_F(ApiAuxTest, MetatablesByTypeName)
{
    // The result tells whether the table was made now (1) or was there already (0). Both calls
    // push the table, so slots 1 and 2 can be compared for identity.
    ASSERT_EQ(VmNewMetatable(L, "Brush"), 1);
    lua_pushstring(L, "__describe");
    VmPushCClosure(L, IdentityMeta, 0);
    // The new metatable lies below the key and the closure, hence index -3; the store pops both
    // and leaves the table on top.
    VmRawSet(L, -3);
    ASSERT_EQ(VmNewMetatable(L, "Brush"), 0);
    EXPECT_TRUE(VmRawEqual(L, 1, 2)) << "the existing table is left on the stack";
    lua_settop(L, 0);

    void *block = VmNewUserdata(L, 8); // 1
    VmGetRegistryMetatable(L, "Brush");
    VmSetMetatable(L, 1);
    VmNewUserdata(L, 8); // 2: no metatable
    // This table gets the same metatable as the userdata in slot 1, so a type test that compared
    // metatables alone would wrongly accept it.
    lua_newtable(L);     // 3: a table with the registered metatable
    VmGetRegistryMetatable(L, "Brush");
    VmSetMetatable(L, 3);

    EXPECT_EQ(VmTestUserdataType(L, 1, "Brush"), block);
    // With three values on the stack, -3 is slot 1 again.
    EXPECT_EQ(VmTestUserdataType(L, -3, "Brush"), block) << "relative index";
    EXPECT_EQ(VmTestUserdataType(L, 1, "brush"), nullptr) << "exact name";
    EXPECT_EQ(VmTestUserdataType(L, 2, "Brush"), nullptr);
    EXPECT_EQ(VmTestUserdataType(L, 3, "Brush"), nullptr) << "a table has no data block";
    EXPECT_EQ(VmTestUserdataType(L, 7, "Brush"), nullptr) << "absent";
    // The type tests must leave no metatable behind, whether they match or not; the slot numbers
    // used below depend on it.
    EXPECT_EQ(lua_gettop(L), 3);

    EXPECT_EQ(VmGetMetaField(L, 1, "__describe"), 1);
    EXPECT_EQ(lua_type(L, -1), VM_TFUNCTION);
    // Drops the field that the successful look-up pushed, so that the next two failing look-ups
    // can be seen to push nothing.
    lua_settop(L, 3);
    EXPECT_EQ(VmGetMetaField(L, 1, "__other"), 0);
    EXPECT_EQ(VmGetMetaField(L, 2, "__describe"), 0);
    EXPECT_EQ(lua_gettop(L), 3);

    // The metamethod returns two values, yet the top goes from 3 to 4: slot 4 holds "called" and
    // the second value is dropped.
    EXPECT_EQ(VmCallMeta(L, 1, "__describe"), 1);
    ASSERT_EQ(lua_gettop(L), 4) << "one result";
    EXPECT_STREQ(VmToString(L, 4), "called");
    EXPECT_EQ(VmCallMeta(L, 2, "__describe"), 0);
    EXPECT_EQ(lua_gettop(L), 4);
}

TEST_F(ApiAuxTest, FindString)
{
    // The null pointer ends the list, and the result is a zero-based position, so "radial" gives
    // 1. Case matters here, unlike in the constant and label look-ups, and -1 means not found.
    const char *const list[] = {"linear", "radial", "conical", nullptr};
    EXPECT_EQ(VmFindString("radial", list), 1);
    EXPECT_EQ(VmFindString("Radial", list), -1);
    EXPECT_EQ(VmFindString("", list), -1);
}

TEST_F(ApiAuxTest, BufferBuildsOneString)
{
    // Different first and last bytes make a lost or misplaced end visible, which a run of equal
    // letters would hide.
    std::string big(3000, 'q');
    big[0] = 'a';
    big[2999] = 'z';
    VmBuffer b;
    VmBufferInit(L, &b);
    VmBufferAddString(&b, big.c_str());
    VmBufferPushResult(&b);
    ASSERT_EQ(lua_gettop(L), 1);
    ASSERT_EQ(VmStrLen(L, 1), 3000u);
    EXPECT_EQ(std::string(VmToString(L, 1), 3000), big);
    lua_settop(L, 0);

    // The same buffer can be initialised again after its result was pushed. With nothing added it
    // still pushes one value, the empty string.
    VmBufferInit(L, &b);
    VmBufferPushResult(&b);
    EXPECT_STREQ(VmToString(L, 1), "");
    lua_settop(L, 0);
}

TEST_F(ApiAuxTest, BufferMixesValuesAndKeepsFewPieces)
{
    VmBuffer b;
    VmBufferInit(L, &b);
    std::string expected;
    int highestTop = 0;
    // The three branches take turns, so numbers, strings of changing length and raw bytes follow
    // one another, and the order of the joined pieces is tested along with their contents.
    for (int i = 0; i < 300; i++) {
        if (i % 3 == 0) {
            lua_pushnumber(L, i);
            VmBufferAddValue(&b);
            expected += std::to_string(i);
        } else if (i % 3 == 1) {
            // Lengths climb by 21 from one such turn to the next and wrap at 1500: i = 1 gives 7
            // bytes of 'b', i = 214 gives 1498, i = 217 gives 19. Short and long pieces thus meet
            // in one buffer.
            std::string piece(static_cast<size_t>(i * 7 % 1500), static_cast<char>('a' + i % 26));
            lua_pushlstring(L, piece.data(), piece.size());
            VmBufferAddValue(&b);
            expected += piece;
        } else {
            // The length is passed because the first byte is zero and would end a C string.
            VmBufferAddBytes(&b, "\0-", 2);
            expected.append("\0-", 2);
        }
        // Pieces not yet merged lie on the stack, so the highest top shows how many were pending
        // at once.
        highestTop = std::max(highestTop, lua_gettop(L));
    }
    char *area = VmBufferPrepare(&b);
    std::memcpy(area, "END", 3);
    // Bytes written straight into the prepared area count only once the write position is moved
    // past them.
    b.p += 3;
    expected += "END";
    VmPushNil(L);
    VmBufferAddValue(&b); // nil adds nothing
    VmBufferPushResult(&b);
    ASSERT_EQ(lua_gettop(L), 1);
    // The text holds zero bytes, so it is compared by its full length and not as a C string.
    EXPECT_EQ(std::string(VmToString(L, 1), VmStrLen(L, 1)), expected);
    EXPECT_LE(highestTop, 12) << "pieces are merged as they come";
}

TEST_F(ApiAuxTest, ReferencesAreReused)
{
    lua_newtable(L); // 1
    // References in a fresh table start at 3, because the lower slots are reserved. VmRef pops the
    // value it stores, so the table stays alone on the stack.
    for (int expected = 3; expected <= 5; expected++) {
        lua_pushnumber(L, expected * 100);
        EXPECT_EQ(VmRef(L, 1), expected);
    }
    EXPECT_EQ(lua_gettop(L), 1);
    // Slot 4 goes to the free list, and the next reference takes it instead of opening slot 6.
    VmUnref(L, 1, 4);
    lua_pushstring(L, "again");
    EXPECT_EQ(VmRef(L, 1), 4);
    VmRawGetIndex(L, 1, 4);
    EXPECT_STREQ(VmToString(L, -1), "again");
    lua_settop(L, 1);
    lua_pushstring(L, "fresh");
    // The pushed string is on top, so the table is at -2. No freed slot is left, and the numbering
    // goes on after 5.
    EXPECT_EQ(VmRef(L, -2), 6) << "relative table index";

    VmPushNil(L);
    EXPECT_EQ(VmRef(L, 1), VM_REFNIL);
    EXPECT_EQ(lua_gettop(L), 1) << "nil is popped and stored nowhere";

    // Freed in order 3, 5: reused last-freed first.
    VmUnref(L, 1, 3);
    VmUnref(L, 1, 5);
    // A negative reference is ignored: the next one handed out is 5, not -1.
    VmUnref(L, 1, -1);
    lua_pushnumber(L, 1);
    EXPECT_EQ(VmRef(L, 1), 5);
    lua_pushnumber(L, 1);
    EXPECT_EQ(VmRef(L, 1), 3);
    // Both freed slots are taken again by now, so the next reference follows the highest one given
    // so far, 6.
    lua_pushnumber(L, 1);
    EXPECT_EQ(VmRef(L, 1), 7);
}

TEST_F(ApiAuxTest, ReservedReferenceSlotsCannotBeFreed)
{
    lua_newtable(L);
    lua_pushnumber(L, 1);
    ASSERT_EQ(VmRef(L, 1), 3);
    // Freeing a reserved slot must change nothing. If one of them joined the free list, a later
    // VmRef would hand it out and overwrite the bookkeeping; instead the next references are 4 and
    // 5.
    for (int reserved : {0, 1, 2})
        VmUnref(L, 1, reserved);
    lua_pushnumber(L, 1);
    EXPECT_EQ(VmRef(L, 1), 4);
    lua_pushnumber(L, 1);
    EXPECT_EQ(VmRef(L, 1), 5);
}

TEST_F(ApiAuxTest, RegistryReferencesFollowItsCount)
{
    lua_pushstring(L, "first");
    EXPECT_EQ(VmRef(L, VM_REGISTRYINDEX), 3);
    lua_pushstring(L, "second");
    EXPECT_EQ(VmRef(L, VM_REGISTRYINDEX), 4);
    // The count is the highest slot in use, reserved ones included, so two references starting at
    // 3 make it 4.
    EXPECT_EQ(VmGetN(L, VM_REGISTRYINDEX), 4);
    VmRawGetIndex(L, VM_REGISTRYINDEX, 3);
    EXPECT_STREQ(VmToString(L, -1), "first");
    lua_settop(L, 0);
    VmUnref(L, VM_REGISTRYINDEX, 3);
    // Slot 1 holds the number of the slot freed last, here 3, which the next VmRef would reuse.
    VmRawGetIndex(L, VM_REGISTRYINDEX, 1);
    EXPECT_EQ(lua_tonumber(L, -1), 3) << "head of the free list";
}

TEST_F(ApiAuxTest, ElementCounts)
{
    lua_newtable(L); // 1: no n
    EXPECT_EQ(VmGetN(L, 1), 0);
    // With no count stored yet, the number goes into the table's own "n" field, as the raw read
    // below shows.
    VmSetN(L, 1, 9);
    EXPECT_EQ(VmGetN(L, 1), 9);
    lua_pushstring(L, "n");
    VmRawGet(L, 1);
    EXPECT_EQ(lua_tonumber(L, -1), 9) << "stored in the n field";
    lua_settop(L, 1);

    lua_newtable(L); // 2: n taken by a non-number
    lua_pushstring(L, "n");
    lua_pushstring(L, "name");
    VmRawSet(L, 2);
    // "name" does not convert to a number, so the table counts as having no size.
    EXPECT_EQ(VmGetN(L, 2), 0);
    // The field is taken by a string and must not be overwritten, so the count is kept outside the
    // table; VmGetN then finds 4 although "n" still reads "name".
    VmSetN(L, -1, 4);
    EXPECT_EQ(VmGetN(L, 2), 4);
    lua_pushstring(L, "n");
    VmRawGet(L, 2);
    EXPECT_STREQ(VmToString(L, -1), "name") << "the field itself is left alone";
    lua_settop(L, 2);

    lua_newtable(L); // 3: numeric string
    lua_pushstring(L, "n");
    // A "$" marks hexadecimal digits: "$10" is read as 16.
    lua_pushstring(L, "$10");
    VmRawSet(L, 3);
    EXPECT_EQ(VmGetN(L, 3), 16);
    EXPECT_EQ(lua_gettop(L), 3);
}

TEST_F(ApiAuxTest, ConstantsAreFoundInAnyCase)
{
    // An entry with a text is a string constant and one with a null text is a number; a null name
    // ends the list. SHARED and VX_LINUX occur in both sets, to test which table is asked first
    // and whether removal reaches both.
    const ConstantEntry system[] = {
        {"ERR_MEM", nullptr, 1000}, {"VX_LINUX", nullptr, 1}, {"VX_MACOS", nullptr, 0},
        {"GREETING", "hello", 0},   {"SHARED", nullptr, 1},   {nullptr, nullptr, 0},
    };
    const ConstantEntry user[] = {
        {"MyValue", nullptr, 5},
        {"Shared", nullptr, 2},
        {"VX_LINUX", nullptr, 1},
        {nullptr, nullptr, 0},
    };
    // The last argument picks the registry table: 0 fills "constants" and 1 fills "userconstants".
    RegisterConstants(L, system, 0);
    RegisterConstants(L, user, 1);
    EXPECT_EQ(lua_gettop(L), 0);

    // Preset to values that no entry has, so a look-up that forgot to write its outputs would be
    // noticed. For a number constant the text must become null.
    const char *text = "untouched";
    double number = -1;
    for (const char *name : {"ERR_MEM", "err_mem", "Err_Mem"}) {
        number = -1;
        ASSERT_EQ(LookupConstant(L, name, &text, &number), 1) << name;
        EXPECT_EQ(number, 1000) << name;
        EXPECT_EQ(text, nullptr) << name;
    }
    ASSERT_EQ(LookupConstant(L, "greeting", &text, &number), 1);
    EXPECT_STREQ(text, "hello");
    ASSERT_EQ(LookupConstant(L, "MYVALUE", &text, &number), 1);
    EXPECT_EQ(number, 5);
    ASSERT_EQ(LookupConstant(L, "shared", &text, &number), 1);
    EXPECT_EQ(number, 1) << "\"constants\" comes before \"userconstants\"";
    EXPECT_EQ(LookupConstant(L, "NOPE", &text, &number), 0);
    EXPECT_EQ(lua_gettop(L), 0);

    // VX_LINUX stands in both tables. If it were removed from the first alone, the look-up would
    // go on to the user table and still find it.
    RemovePlatformConstants(L);
    EXPECT_EQ(LookupConstant(L, "VX_LINUX", &text, &number), 0) << "gone from both tables";
    EXPECT_EQ(LookupConstant(L, "VX_MACOS", &text, &number), 0);
    EXPECT_EQ(LookupConstant(L, "ERR_MEM", &text, &number), 1);

    // Empties the user table and leaves the system constants in place.
    ClearUserConstants(L);
    EXPECT_EQ(LookupConstant(L, "MyValue", &text, &number), 0);
    EXPECT_EQ(LookupConstant(L, "ERR_MEM", &text, &number), 1);
}

TEST_F(ApiAuxTest, ABigConstantSetJoinsTheEarlierOnes)
{
    // The table makes room for the whole set at once; nothing registered before is lost.
    const ConstantEntry first[] = {{"FIRST", nullptr, 1}, {"WORD", "text", 0}, {nullptr, nullptr, 0}};
    RegisterConstants(L, first, 0);
    std::vector<std::string> names;
    for (int n = 0; n < 3000; n++)
        names.push_back("BIG_" + std::to_string(n));
    // The entries point into the strings of names, so that vector is filled completely first:
    // growing it later could move the strings and leave the pointers dangling.
    std::vector<ConstantEntry> big;
    for (int n = 0; n < 3000; n++)
        big.push_back({names[n].c_str(), nullptr, static_cast<double>(n)});
    big.push_back({nullptr, nullptr, 0});
    RegisterConstants(L, big.data(), 0);
    EXPECT_EQ(lua_gettop(L), 0);
    const char *text = nullptr;
    double number = -1;
    ASSERT_EQ(LookupConstant(L, "first", &text, &number), 1);
    EXPECT_EQ(number, 1);
    ASSERT_EQ(LookupConstant(L, "word", &text, &number), 1);
    EXPECT_STREQ(text, "text");
    for (int n = 0; n < 3000; n += 7) {
        ASSERT_EQ(LookupConstant(L, names[n].c_str(), &text, &number), 1) << names[n];
        EXPECT_EQ(number, n);
    }
}

TEST_F(ApiAuxTest, RemovingPlatformConstantsStopsAtAMissingTable)
{
    // The name is one that the platform removal would normally take out. It survives here because
    // the system table, which the removal looks for first, does not exist.
    const ConstantEntry user[] = {{"VX_LINUX", nullptr, 1}, {nullptr, nullptr, 0}};
    RegisterConstants(L, user, 1);
    RemovePlatformConstants(L); // no "constants" table: nothing is removed
    double number = 0;
    const char *text = nullptr;
    EXPECT_EQ(LookupConstant(L, "vx_linux", &text, &number), 1);
}

// Library tables are only noted at registration: "constants" is built on the first look-up,
// with the same answers as tables copied at once, in the order they came.
TEST_F(ApiAuxTest, NotedConstantTablesAnswerAsCopiedOnes)
{
    // Noted tables are read after the registering call has returned, so their arrays must outlive
    // it; static storage keeps them for the whole run.
    static const ConstantEntry first[] = {
        {"ONE", nullptr, 1}, {"SHARED", nullptr, 1}, {"VX_LINUX", nullptr, 1}, {nullptr, nullptr, 0}};
    static const ConstantEntry second[] = {{"SHARED", nullptr, 2}, {"TWO", "two", 0}, {nullptr, nullptr, 0}};
    const ConstantEntry later[] = {{"TWO", nullptr, 22}, {nullptr, nullptr, 0}};
    RegisterConstantTable(L, first);
    RegisterConstantTable(L, second);
    EXPECT_EQ(lua_gettop(L), 0);
    // Reads the registry directly, because a call to LookupConstant would itself build the table
    // whose absence is checked.
    lua_pushstring(L, "constants");
    lua_gettable(L, VM_REGISTRYINDEX);
    EXPECT_EQ(lua_type(L, -1), VM_TNIL) << "nothing is built before a look-up";
    lua_settop(L, 0);

    const char *text = nullptr;
    double number = 0;
    ASSERT_EQ(LookupConstant(L, "shared", &text, &number), 1);
    EXPECT_EQ(number, 2) << "the later table wins";
    ASSERT_EQ(LookupConstant(L, "Two", &text, &number), 1);
    EXPECT_STREQ(text, "two");
    // A table copied at once after noted ones wins over them, as it came later.
    static const ConstantEntry third[] = {{"ONE", nullptr, 11}, {nullptr, nullptr, 0}};
    // This table is noted after "constants" has been built by the look-ups above, so a later
    // look-up must still take it in: "one" changes from 1 to 11.
    RegisterConstantTable(L, third);
    RegisterConstants(L, later, 0);
    ASSERT_EQ(LookupConstant(L, "two", &text, &number), 1);
    EXPECT_EQ(number, 22);
    ASSERT_EQ(LookupConstant(L, "one", &text, &number), 1);
    EXPECT_EQ(number, 11);
    RemovePlatformConstants(L);
    EXPECT_EQ(LookupConstant(L, "vx_linux", &text, &number), 0);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ApiAuxTest, RemovingPlatformConstantsReachesNotedTables)
{
    static const ConstantEntry table[] = {
        {"VX_LINUX", nullptr, 1}, {"KEPT", nullptr, 3}, {nullptr, nullptr, 0}};
    RegisterConstantTable(L, table);
    // No look-up has run yet, so the removal must also deal with entries that were merely noted,
    // or VX_LINUX would come back when the table is built.
    RemovePlatformConstants(L);
    double number = 0;
    const char *text = nullptr;
    EXPECT_EQ(LookupConstant(L, "vx_linux", &text, &number), 0);
    EXPECT_EQ(LookupConstant(L, "kept", &text, &number), 1);
}

TEST_F(ApiAuxTest, LabelsAreFoundInAnyCase)
{
    EXPECT_EQ(LookupLabel(L, "MainLoop"), -1) << "no label table yet";
    lua_pushstring(L, "labels");
    lua_newtable(L);
    // Labels are stored under lower-case keys, and the look-up lowers the name it is asked for, so
    // "MainLoop" and "MAINLOOP" both reach this entry.
    lua_pushstring(L, "mainloop");
    lua_pushnumber(L, 12);
    VmRawSet(L, -3);
    lua_pushstring(L, "oddity");
    lua_pushstring(L, "12");
    VmRawSet(L, -3);
    lua_settable(L, VM_REGISTRYINDEX);

    EXPECT_EQ(LookupLabel(L, "MainLoop"), 12);
    EXPECT_EQ(LookupLabel(L, "MAINLOOP"), 12);
    EXPECT_EQ(LookupLabel(L, "elsewhere"), -1);
    EXPECT_EQ(LookupLabel(L, "oddity"), -1) << "only numbers are label positions";
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ApiAuxTest, CallbackResultsNeverRaise)
{
    lua_pushnumber(L, 2.5);     // 1
    lua_pushstring(L, " $1F "); // 2: not a number (leading blank)
    lua_pushstring(L, "$1F ");  // 3
    VmPushNil(L);               // 4
    lua_newtable(L);            // 5
    // Index 6 lies past the five pushed values and stands for an absent result. Nil reads as 0
    // without an error, whereas a table or an absent value gives 0 with code 1190. "$1F " gives
    // 31, since a trailing blank is accepted.
    struct {
        int index;
        double number;
        int numberError;
    } const numberCases[] = {
        {1, 2.5, 0}, {2, 0, 1190}, {3, 31, 0}, {4, 0, 0}, {5, 0, 1190}, {6, 0, 1190},
    };
    for (const auto &c : numberCases) {
        // Starts at -1 so that success has to write 0 itself.
        int error = -1;
        EXPECT_EQ(VmToNumberResult(L, c.index, &error), c.number) << c.index;
        EXPECT_EQ(error, c.numberError) << c.index;
    }

    // The string reader comes after the number cases because it changes the stack: reading slot 4
    // turns its nil into a string.
    int error = -1;
    size_t length = 0;
    EXPECT_STREQ(VmToStringResult(L, 1, &length, &error), "2.5");
    EXPECT_EQ(error, 0);
    EXPECT_EQ(length, 3u);
    // nil converts in place to "", as luaL_checklstring does.
    EXPECT_STREQ(VmToStringResult(L, 4, &length, &error), "");
    EXPECT_EQ(error, 0);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(lua_type(L, 4), VM_TSTRING);
    // A null result sets failure apart from the valid empty string that nil gives.
    for (int index : {5, 6}) {
        error = -1;
        EXPECT_EQ(VmToStringResult(L, index, &length, &error), nullptr) << index;
        EXPECT_EQ(error, 1259) << index;
    }
    EXPECT_EQ(lua_gettop(L), 5);
}

} // namespace
