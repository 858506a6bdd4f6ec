// The table and VM utility commands: Sort on every path (numbers, strings in byte and
// localized order, other values, comparison functions, inconsistent orders), list editing,
// iteration from native calls and from assembled loops, metatables, copies and the checks.
#include "support/math_fixture.h"

#include "common/error_codes.h"
#include "common/text_encoding.h"
#include "kernel/errors/errors.h"
#include "kernel/registry/attributes.h"
#include "kernel/registry/command_registration.h"
#include "libs/system/system_commands.h"
#include "libs/system/table_commands.h"
#include "player/options.h"

#include "vxasm/vxasm.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace
{

using libtest::Arg;
using libtest::CommandTest;
using libtest::Fields;
using libtest::List;
using libtest::nil;

// Keeps the table under test in the global "t". SetGlobalT stores it, GlobalT passes it to a
// command as an argument, and ListOfT reads it back as texts, so changes made in place can be
// checked after the call. Comparison functions and callbacks are C functions that Function wraps
// as arguments. Visit and FailingVisit leave what they saw in gVisits and gDepthSeen for the test
// to read afterwards. Utf8Mode and NoDebugFlag are shared by the whole process, so TearDown resets
// them after each test.
Arg Function(CommandFunction f)
{
    return Arg(std::function<void(VmState *)>([f](VmState *s) { VmPushCClosure(s, f, 0); }));
}

// Answers with the number 1 or 0, where 1 means that the first argument goes before the second.
// For 3 and 1 it gives 1, so the larger number comes first.
int Descending(VmState *state)
{
    lua_pushnumber(state, lua_tonumber(state, 1) > lua_tonumber(state, 2) ? 1 : 0);
    return 1;
}

// Claims that either of two elements goes before the other, which no order can satisfy.
int AlwaysBefore(VmState *state)
{
    lua_pushnumber(state, 1);
    return 1;
}

// Returns an error code where a result count would stand, unlike FailingVisit, which raises.
int FailingOrder(VmState *)
{
    return ERR_WRONGUSAGE;
}

// A table {v = n} ordered by "__lt" on v.
int LessByField(VmState *state)
{
    lua_pushstring(state, "v");
    lua_gettable(state, 1);
    lua_pushstring(state, "v");
    lua_gettable(state, 2);
    // Each lua_gettable has replaced its key with the field's value, so -2 is v of the first
    // argument and -1 is v of the second.
    lua_pushnumber(state, lua_tonumber(state, -2) < lua_tonumber(state, -1) ? 1 : 0);
    return 1;
}

// Records the callback's arguments as "key=value" texts; stops at the value "stop".
std::vector<std::string> gVisits;
int Visit(VmState *state)
{
    std::string entry = std::string(VmToString(state, 1)) + "=" + VmToString(state, 2);
    // ForEachI passes its extra argument on as the third one: key 0, value "a" and extra "u" give
    // "0=a+u".
    if (lua_gettop(state) >= 3) entry += "+" + std::string(VmToString(state, 3));
    gVisits.push_back(entry);
    if (std::string(VmToString(state, 2)) == "stop") {
        // A returned value ends the iteration and becomes the command's own result; returning
        // nothing lets it go on.
        lua_pushstring(state, "stopped");
        return 1;
    }
    return 0;
}

// Fails as a script function does: by raising.
int gDepthSeen = -1;
int FailingVisit(VmState *state)
{
    // The depth has to be read before the raise, because VmRaiseError does not come back.
    GetSystemAttrs(state, SYSATTR_CALLBACKDEPTH, &gDepthSeen, 0);
    VmRaiseError(state, ERR_WRONGUSAGE);
}

class TablesTest : public CommandTest
{
  protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        RegisterGlobalCommands(state, SystemCommands, "system");
        // Saved before a test can change it, so that TearDown can restore it even when an ASSERT
        // leaves the test early.
        savedUtf8 = Utf8Mode;
        // gVisits outlives the fixture object, so entries of an earlier test would otherwise still
        // be there.
        gVisits.clear();
    }
    void TearDown() override
    {
        Utf8Mode = savedUtf8;
        NoDebugFlag = 0;
        CommandTest::TearDown();
    }

    // Stores the value made by arg as the global "t".
    void SetGlobalT(const Arg &arg)
    {
        // lua_settable expects the key below the value, so the name is pushed before arg makes its
        // value.
        lua_pushstring(state, "t");
        arg.Push(state);
        lua_settable(state, VM_GLOBALSINDEX);
    }
    void PushGlobalT()
    {
        lua_pushstring(state, "t");
        lua_gettable(state, VM_GLOBALSINDEX);
    }
    // Pushes the table itself at the moment of the call, so a command that edits its argument
    // edits "t". The lambda holds the fixture pointer and must not outlive the test.
    Arg GlobalT()
    {
        return Arg(std::function<void(VmState *)>([this](VmState *) { PushGlobalT(); }));
    }
    // The list elements of the global "t" as texts, up to the first nil.
    std::vector<std::string> ListOfT()
    {
        // Empties the stack so that the table is at index 1. This also drops the results of the
        // last Call, so a test has to read those first.
        lua_settop(state, 0);
        PushGlobalT();
        std::vector<std::string> out;
        // Lists count from 0 here, and a nil in the middle would hide whatever follows it.
        for (int i = 0; TypeAt(1, i) != VM_TNIL; i++)
            out.push_back(StringAt(1, i));
        lua_settop(state, 0);
        return out;
    }
    // Calls Sort with "t" and then the extra arguments. SortT() passes no second argument at all,
    // while SortT({nil}) passes an explicit nil, which Sort refuses.
    ErrorCode SortT(std::initializer_list<Arg> extra = {})
    {
        std::vector<Arg> args{GlobalT()};
        args.insert(args.end(), extra.begin(), extra.end());
        return Call("Sort", args);
    }

    int savedUtf8 = 1;
};

using Texts = std::vector<std::string>;

TEST_F(TablesTest, SortOrdersNumbersAndStrings)
{
    SetGlobalT(List({3, 1, 2}));
    ASSERT_EQ(SortT(), 0);
    EXPECT_EQ(ListOfT(), (Texts{"1", "2", "3"}));

    SetGlobalT(List({"b", "B", "ab", "a"}));
    ASSERT_EQ(SortT(), 0);
    // Byte order puts "B" (66) before "a" (97), and "a" before the longer "ab" that starts with
    // it.
    EXPECT_EQ(ListOfT(), (Texts{"B", "a", "ab", "b"}));

    // Zero bytes inside strings order as the VM's less-than orders them.
    SetGlobalT(List({std::string("a\0b", 3), std::string("a\0a", 3), "a"}));
    ASSERT_EQ(SortT(), 0);
    EXPECT_EQ(ListOfT(), (Texts{"a", std::string("a\0a", 3), std::string("a\0b", 3)}));

    // The list ends at the first empty string when no function is given.
    SetGlobalT(List({"b", "", "a"}));
    ASSERT_EQ(SortT(), 0);
    // Only "b" lies before the empty string, so nothing moves and the "a" behind it stays last.
    EXPECT_EQ(ListOfT(), (Texts{"b", "", "a"}));

    SetGlobalT(List({3, 1, 2}));
    ASSERT_EQ(SortT({Function(Descending)}), 0);
    EXPECT_EQ(ListOfT(), (Texts{"3", "2", "1"}));
}

TEST_F(TablesTest, SortInLocalizedOrderUsesTheHostComparison)
{
    VmHost host = VmGetHost();
    // The host's other functions are kept; just the locale comparison is replaced.
    host.compareLocale = CompareLocale;
    VmSetHost(&host);
    Utf8Mode = 1;
    SetGlobalT(List({"b", "B", "A", "a"}));
    ASSERT_EQ(SortT(), 0);
    EXPECT_EQ(ListOfT(), (Texts{"a", "A", "b", "B"}));
    // The comparison stays installed, yet with Utf8Mode off the order goes by bytes again: 65, 66,
    // 97, 98.
    Utf8Mode = 0;
    SetGlobalT(List({"b", "B", "A", "a"}));
    ASSERT_EQ(SortT(), 0);
    EXPECT_EQ(ListOfT(), (Texts{"A", "B", "a", "b"}));
}

TEST_F(TablesTest, SortRefusesMixedAndInconsistentOrders)
{
    SetGlobalT(List({1, "a", 2}));
    // A number and a string have no common order, so the sort ends with an error instead of
    // converting either.
    EXPECT_EQ(SortT(), ERR_NUMSTRCMP);
    SetGlobalT(List({1, 2, 3, 4}));
    // With four elements that all claim to go first, Sort has to report the contradiction instead
    // of running on.
    EXPECT_EQ(SortT({Function(AlwaysBefore)}), ERR_SORTFUNC);
    // A failing comparison ends the sort with its code and leaves the list as it was.
    SetGlobalT(List({3, 1, 2}));
    EXPECT_EQ(SortT({Function(FailingOrder)}), ERR_WRONGUSAGE);
    EXPECT_EQ(ListOfT(), (Texts{"3", "1", "2"}));
    SetGlobalT(List({Arg::BoolArg(true), Arg::BoolArg(false)}));
    // Booleans have no less-than and no metamethod here, so comparing the two fails.
    EXPECT_EQ(SortT(), ERR_WRONGOP);
    SetGlobalT(List({3, 1}));
    // A second argument that is present must be a function, even if it is nil.
    EXPECT_EQ(SortT({nil}), ERR_FUNCEXPECTED);
    EXPECT_EQ(Call("Sort", {5}), ERR_TABEXPECTED);
}

TEST_F(TablesTest, SortUsesTheLessThanMetamethodOfOtherValues)
{
    lua_newtable(state); // the shared metatable
    lua_pushstring(state, "__lt");
    VmPushCClosure(state, LessByField, 0);
    lua_settable(state, -3);
    // Keeps the absolute index, because relative ones shift with each push in the loop below.
    int metatable = lua_gettop(state);
    lua_newtable(state);
    const double values[] = {5, 2, 9, 1, 7};
    for (int i = 0; i < 5; i++) {
        lua_newtable(state);
        lua_pushstring(state, "v");
        lua_pushnumber(state, values[i]);
        lua_settable(state, -3);
        // Pushes the same metatable for each of the five elements, so whichever two are compared
        // share one "__lt".
        lua_pushvalue(state, metatable);
        VmSetMetatable(state, -2);
        // Takes the finished element off the stack and stores it at i, which leaves the list on
        // top for the next round.
        VmRawSetIndex(state, -2, i);
    }
    lua_pushstring(state, "t");
    // The list was on top already, so the name is moved below it to give the key and value order
    // that lua_settable needs.
    VmInsert(state, -2);
    lua_settable(state, VM_GLOBALSINDEX);
    ASSERT_EQ(SortT(), 0);
    PushGlobalT();
    std::vector<double> sorted;
    for (int i = 0; i < 5; i++) {
        VmRawGetIndex(state, -1, i);
        sorted.push_back(FieldNumber(-1, "v"));
        // Drops the element, so that -1 is the list again in the next round.
        lua_settop(state, -2);
    }
    EXPECT_EQ(sorted, (std::vector<double>{1, 2, 5, 7, 9}));
}

TEST_F(TablesTest, SortAgreesWithAReferenceOnRandomLists)
{
    // The fixed seed gives the same lists on every run, so a failing round can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 20; round++) {
        // Gives 1 to 300 elements, so single-element lists are possible and empty ones are not.
        int count = 1 + static_cast<int>(random() % 300);
        std::vector<double> numbers;
        std::vector<std::string> texts;
        for (int i = 0; i < count; i++) {
            // Values run from -25 to 24, so a list of more than 50 elements must hold duplicates.
            numbers.push_back(static_cast<double>(random() % 50) - 25);
            // Numbers as texts differ in length and order by character, "10" before "9". None is
            // empty, which would end the list early for Sort.
            texts.push_back(std::to_string(random() % 1000));
        }
        lua_settop(state, 0);
        // The key goes on the stack before the table is built, so lua_settable can follow the loop
        // directly.
        lua_pushstring(state, "t");
        lua_newtable(state);
        for (int i = 0; i < count; i++) {
            lua_pushnumber(state, numbers[i]);
            VmRawSetIndex(state, -2, i);
        }
        lua_settable(state, VM_GLOBALSINDEX);
        ASSERT_EQ(SortT(), 0);
        // The reference is sorted only now, because the loop above had to fill the list in the
        // unsorted order.
        std::sort(numbers.begin(), numbers.end());
        lua_settop(state, 0);
        PushGlobalT();
        for (int i = 0; i < count; i++)
            ASSERT_EQ(NumberAt(1, i), numbers[i]) << "round " << round;

        lua_settop(state, 0);
        lua_pushstring(state, "t");
        lua_newtable(state);
        for (int i = 0; i < count; i++) {
            lua_pushstring(state, texts[i].c_str());
            VmRawSetIndex(state, -2, i);
        }
        lua_settable(state, VM_GLOBALSINDEX);
        ASSERT_EQ(SortT(), 0);
        std::sort(texts.begin(), texts.end());
        // ListOfT stops at the first nil, so an element lost by the sort also shows up as a
        // shorter list.
        EXPECT_EQ(ListOfT(), texts) << "round " << round;
    }
}

TEST_F(TablesTest, ListEditing)
{
    SetGlobalT(List({"a", "b"}));
    // Position 5 lies beyond the two elements, so the item is appended at 2 and leaves no gap.
    ASSERT_EQ(Call("InsertItem", {GlobalT(), "x", 5}), 0);
    EXPECT_EQ(ListOfT(), (Texts{"a", "b", "x"}));
    // Position 0 moves the whole list up by one.
    ASSERT_EQ(Call("InsertItem", {GlobalT(), "y", 0}), 0);
    EXPECT_EQ(ListOfT(), (Texts{"y", "a", "b", "x"}));
    ASSERT_EQ(Call("InsertItem", {GlobalT(), "z"}), 0);
    EXPECT_EQ(ListOfT(), (Texts{"y", "a", "b", "x", "z"}));

    // Without a position the last element is removed and returned.
    ASSERT_EQ(Call("RemoveItem", {GlobalT()}), 0);
    EXPECT_EQ(String(1), "z");
    // Position 1 of y, a, b, x is "a", and the elements behind it close the gap.
    ASSERT_EQ(Call("RemoveItem", {GlobalT(), 1}), 0);
    EXPECT_EQ(String(1), "a");
    EXPECT_EQ(ListOfT(), (Texts{"y", "b", "x"}));
    ASSERT_EQ(Call("ListItems", {GlobalT()}), 0);
    EXPECT_EQ(Number(1), 3);
    // An empty list has nothing to remove: no error and no result, not even a nil.
    ASSERT_EQ(Call("RemoveItem", {List({})}), 0);
    EXPECT_EQ(Top(), 0);

    ASSERT_EQ(Call("Unpack", {GlobalT()}), 0);
    ASSERT_EQ(Top(), 3);
    EXPECT_EQ(String(3), "x");
    // The nil keeps its place, so 4 ends up at index 3 and not at 2.
    ASSERT_EQ(Call("Pack", {1, "two", nil, 4}), 0);
    EXPECT_EQ(NumberAt(1, 0), 1);
    EXPECT_EQ(StringAt(1, 1), "two");
    EXPECT_EQ(TypeAt(1, 2), VM_TNIL);
    EXPECT_EQ(NumberAt(1, 3), 4);
}

TEST_F(TablesTest, UnpackRefusesMoreThanTheStackTakes)
{
    lua_pushstring(state, "t");
    lua_newtable(state);
    // Unpack needs a stack slot for each element, and 3000 are more than it can get, so it answers
    // with an error code.
    for (int i = 0; i < 3000; i++) {
        lua_pushnumber(state, i);
        VmRawSetIndex(state, -2, i);
    }
    lua_settable(state, VM_GLOBALSINDEX);
    EXPECT_EQ(Call("Unpack", {GlobalT()}), ERR_STACK);
}

TEST_F(TablesTest, ConcatJoinsStringsAndNumbers)
{
    // Expected is the joined text, or the error code in angle brackets. Start and end are
    // inclusive and count from 0, so 1 and 2 pick "b" and "c". Without a separator the parts join
    // directly: 1, 2.5 and "x" give "12.5x". A nested table and a range that runs into nil end
    // with the same code.
    const struct {
        std::vector<Arg> args;
        const char *expected;
    } cases[] = {
        {{List({"a", "b", "c"}), ","}, "a,b,c"},
        {{List({"a", "b", "c", "d"}), "-", 1, 2}, "b-c"},
        {{List({1, 2.5, "x"})}, "12.5x"},
        {{List({})}, ""},
        {{List({"a", List({}), "c"}), ","}, "<1197>"},
        {{List({"a", "b"}), ",", 0, 5}, "<1197>"},
    };
    for (const auto &c : cases) {
        ErrorCode code = Call("Concat", c.args);
        EXPECT_EQ(code == 0 ? String(1) : "<" + std::to_string(code) + ">", c.expected);
    }
}

TEST_F(TablesTest, TypesConditionsAndChecks)
{
    // Only its address is used, as the light userdata value.
    int light = 0;
    const struct {
        const char *command;
        std::vector<Arg> args;
        double expected; // -1000: expect the code in `code`
        ErrorCode code;
    } cases[] = {
        {"GetType", {Arg::BoolArg(true)}, -1, 0},
        {"GetType", {Arg::LightArg(&light)}, 9, 0},
        {"GetType", {nil}, 0, 0},
        {"GetType", {1}, 2, 0},
        {"GetType", {"s"}, 3, 0},
        {"GetType", {List({})}, 4, 0},
        {"GetType", {Function(AlwaysBefore)}, 5, 0},
        {"GetType", {}, -1000, ERR_MISSINGPARAMTR},
        {"IIf", {"", 1, 2}, 2, 0},
        {"IIf", {"x", 1, 2}, 1, 0},
        {"IIf", {0, 1, 2}, 2, 0},
        {"IIf", {nil, 1, 2}, 2, 0},
        {"IIf", {List({}), 1, 2}, -1000, ERR_WRONGDTYPE},
        {"IsNil", {nil}, 1, 0},
        {"IsNil", {0}, 0, 0},
        {"RawEqual", {"a", "a"}, 1, 0},
        {"RawEqual", {1, "1"}, 0, 0},
        {"TableItems", {Fields({{"a", 1}, {"b", 2}})}, 2, 0},
        {"IsTableEmpty", {List({})}, 1, 0},
        {"IsTableEmpty", {List({0})}, 0, 0},
        {"Assert", {0}, -1000, ERR_ASSERTFAILED},
        {"Assert", {nil}, -1000, ERR_ASSERTFAILED},
        {"Assert", {7}, 7, 0},
        {"Error", {"boom"}, -1000, ERR_ERRORCALLED},
        {"ListItems", {"no table"}, -1000, ERR_TABEXPECTED},
    };
    for (const auto &c : cases) {
        // The loop variable is a reference into the array, so the pointer difference is the row's
        // index.
        std::string label = std::string(c.command) + " #" + std::to_string(&c - cases);
        ErrorCode code = Call(c.command, c.args);
        EXPECT_EQ(code, c.code) << label;
        // A result can be read only if success was expected and also happened; rows with -1000
        // never get here.
        if (c.code == 0 && code == 0) {
            EXPECT_EQ(Number(1), c.expected) << label;
        }
    }
    // Called again because a later row of the table failed with another error, and the text has to
    // belong to this one.
    ASSERT_EQ(Call("Error", {"boom"}), ERR_ERRORCALLED);
    char text[256];
    EXPECT_STREQ(GetErrorText(ERR_ERRORCALLED, text, sizeof text), "boom");

    // With the flag set, the Assert that failed in the table above passes and returns nothing.
    NoDebugFlag = 1;
    EXPECT_EQ(Call("Assert", {0}), 0);
    EXPECT_EQ(Top(), 0);
}

TEST_F(TablesTest, HaveItemLowerCasesStringKeysInTheCurrentEncoding)
{
    Utf8Mode = 1;
    // HaveItem lower-cases the key it is asked for, so these keys are stored in lower case to be
    // found.
    SetGlobalT(Fields({{"name", 1}, {"\xC3\xA4rger", 2}, {"5", 3}}));
    const struct {
        Arg key;
        double expected;
    } cases[] = {
        {"NAME", 1}, {"Name", 1}, {"\xC3\x84RGER", 1}, {"other", 0}, {5, 0}, {"5", 1},
    };
    for (const auto &c : cases) {
        // The number 5 is not found although the string "5" is: a number key is looked up as it
        // is, not as text.
        ASSERT_EQ(Call("HaveItem", {GlobalT(), c.key}), 0);
        EXPECT_EQ(Number(1), c.expected) << (&c - cases);
    }
    // In ISO-8859-1 the same letter is one byte.
    Utf8Mode = 0;
    SetGlobalT(Fields({{"\xE4rger", 2}}));
    // The byte C4 becomes E4, which needs the one-byte rules; the UTF-8 keys above used two bytes
    // for the letter.
    ASSERT_EQ(Call("HaveItem", {GlobalT(), "\xC4RGER"}), 0);
    EXPECT_EQ(Number(1), 1);
}

TEST_F(TablesTest, ForEachAndForEachICallTheFunctionUntilItAnswers)
{
    SetGlobalT(List({"a", "b", "stop", "d"}));
    ASSERT_EQ(Call("ForEachI", {GlobalT(), Function(Visit), "u"}), 0);
    // The element "d" is missing because the answer at index 2 ended the loop.
    EXPECT_EQ(gVisits, (Texts{"0=a+u", "1=b+u", "2=stop+u"}));
    ASSERT_EQ(Top(), 1);
    EXPECT_EQ(String(1), "stopped");

    gVisits.clear();
    // A single field makes the expected visits independent of the order in which a table is
    // walked.
    SetGlobalT(Fields({{"k", "v"}}));
    ASSERT_EQ(Call("ForEach", {GlobalT(), Function(Visit)}), 0);
    EXPECT_EQ(gVisits, (Texts{"k=v"}));
    EXPECT_EQ(Top(), 0);

    EXPECT_EQ(Call("ForEachI", {List({1}), Function(FailingVisit)}), ERR_WRONGUSAGE);
    // One callback was running when FailingVisit looked.
    EXPECT_EQ(gDepthSeen, 1);
    // The count must be back at 0 even though the callback left by raising and not by returning.
    EXPECT_EQ(KernelErrorAttributes.callbackDepth, 0);
    EXPECT_EQ(Call("ForEach", {List({1}), 5}), ERR_FUNCEXPECTED);
}

TEST_F(TablesTest, IPairsAndPairsDriveGenericForLoops)
{
    SetGlobalT(List({"x", "y"}));
    // Runs an assembled loop over "t" and leaves its result list at index 1. The iterator command
    // fills r2 to r4 with function, state and control value. Each tforloop step puts the key in r4
    // and the value in r5, and a nil key skips the jump back. The loop writes both to r0 one after
    // the other, so x and y come out as 0, "x", 1, "y".
    auto run = [this](const char *iterator) {
        // The loop's call area lies above its variables: the results live below them.
        std::string text = std::string(R"(
    newtable r0 0 0
    loadconst r1 0
    getglobal r2 ")") + iterator +
                           R"("
    getglobal r3 "t"
    call r2 2 4
    jump check
loop:
    settable r0 r1 r4
    add r1 r1 1
    settable r0 r1 r5
    add r1 r1 1
check:
    tforloop r2 1
    jump loop
    return r0 2
)";
        std::vector<uint8_t> chunk = vxasm::Assemble(text);
        // The chunk's single result has to land at index 1, where the checks below read it.
        lua_settop(state, 0);
        EXPECT_EQ(VmLoadBuffer(state, chunk.data(), chunk.size(), "=test"), 0);
        EXPECT_EQ(lua_pcall(state, 0, 1, 0), 0);
    };
    run("ipairs");
    EXPECT_EQ(NumberAt(1, 0), 0);
    EXPECT_EQ(StringAt(1, 1), "x");
    EXPECT_EQ(NumberAt(1, 2), 1);
    EXPECT_EQ(StringAt(1, 3), "y");
    EXPECT_EQ(TypeAt(1, 4), VM_TNIL);

    run("pairs");
    // Only the shape is checked, two pairs ending in a string value, since the order of pairs is
    // not fixed.
    EXPECT_EQ(TypeAt(1, 3), VM_TSTRING);
    EXPECT_EQ(TypeAt(1, 4), VM_TNIL);

    // With an index, IPairs takes a single step: after 1 comes 2, which is empty, so there is no
    // result.
    ASSERT_EQ(Call("IPairs", {GlobalT(), 1}), 0);
    EXPECT_EQ(Top(), 0);
    // The last 32-bit index steps to 2147483648 without overflowing.
    ASSERT_EQ(Call("IPairs", {GlobalT(), 2147483647}), 0);
    EXPECT_EQ(Top(), 0);
    // Without a key, NextItem starts at the first entry and returns key and value.
    ASSERT_EQ(Call("NextItem", {List({"only"})}), 0);
    ASSERT_EQ(Top(), 2);
    EXPECT_EQ(Number(1), 0);
    EXPECT_EQ(String(2), "only");
    ASSERT_EQ(Call("NextItem", {List({"only"}), 0}), 0);
    ASSERT_EQ(Top(), 1);
    // After the last key the answer is one nil, whereas IPairs returns nothing at its end.
    EXPECT_EQ(Type(1), VM_TNIL);
}

TEST_F(TablesTest, MetatablesAndRawAccess)
{
    SetGlobalT(Fields({}));
    ASSERT_EQ(Call("GetMetaTable", {GlobalT()}), 0);
    EXPECT_EQ(Type(1), VM_TNIL);
    EXPECT_EQ(Call("SetMetaTable", {GlobalT(), 5}), ERR_TABLEORNIL);
    ASSERT_EQ(Call("SetMetaTable", {GlobalT(), Fields({{"tag", 1}})}), 0);
    // SetMetaTable returns the table it was given.
    EXPECT_EQ(Type(1), VM_TTABLE);
    ASSERT_EQ(Call("GetMetaTable", {GlobalT()}), 0);
    EXPECT_EQ(FieldNumber(1, "tag"), 1);
    // The metatable set before has no "__metatable" field, so it can still be replaced; this one
    // cannot, so it comes last.
    ASSERT_EQ(Call("SetMetaTable", {GlobalT(), Fields({{"__metatable", "locked"}})}), 0);
    ASSERT_EQ(Call("GetMetaTable", {GlobalT()}), 0);
    // The field's value is returned in place of the metatable.
    EXPECT_EQ(String(1), "locked");
    EXPECT_EQ(Call("SetMetaTable", {GlobalT(), nil}), ERR_PROTMETATABLE);

    // The protection covers the metatable only; entries can still be written and read.
    ASSERT_EQ(Call("RawSet", {GlobalT(), "k", 42}), 0);
    ASSERT_EQ(Call("RawGet", {GlobalT(), "k"}), 0);
    EXPECT_EQ(Number(1), 42);
}

TEST_F(TablesTest, CopyTableCopiesNestedTablesUnlessShallow)
{
    SetGlobalT(Fields({{"inner", Fields({{"x", 1}})}, {"n", 2}}));
    for (int shallow = 0; shallow <= 1; shallow++) {
        ASSERT_EQ(Call("CopyTable", {GlobalT(), shallow}), 0);
        // The copy is at index 1, so the original lands at 2 and their inner tables at 3 and 4.
        PushGlobalT();
        lua_pushstring(state, "inner");
        VmRawGet(state, 1);
        lua_pushstring(state, "inner");
        VmRawGet(state, 2);
        // A shallow copy shares the inner table with the original, a full copy has its own.
        EXPECT_EQ(VmRawEqual(state, -1, -2) != 0, shallow == 1);
        EXPECT_EQ(FieldNumber(-1, "x"), 1);
        EXPECT_EQ(FieldNumber(1, "n"), 2);
    }
    // A table that holds itself exhausts the stack.
    PushGlobalT();
    lua_pushstring(state, "self");
    PushGlobalT();
    // Stores the table in itself under "self". A full copy would descend into it again and again.
    VmRawSet(state, -3);
    EXPECT_EQ(Call("CopyTable", {GlobalT()}), ERR_STACK);
    // A shallow copy takes "self" as a plain reference, so the loop does no harm.
    ASSERT_EQ(Call("CopyTable", {GlobalT(), 1}), 0);
}

TEST_F(TablesTest, CollectorCommands)
{
    ASSERT_EQ(Call("GCInfo"), 0);
    ASSERT_EQ(Top(), 2);
    EXPECT_GT(Number(1), 0);
    ASSERT_EQ(Call("CollectGarbage", {0}), 0);
    // The limit set here is what GCInfo reports as its second result.
    ASSERT_EQ(Call("CollectGarbage", {1000}), 0);
    ASSERT_EQ(Call("GCInfo"), 0);
    EXPECT_EQ(Number(2), 1000);
}

} // namespace
