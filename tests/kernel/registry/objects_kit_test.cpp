// The rest of the kernel registries: the doubly linked list kit, command tables, loader
// lists, calling script functions by name, and the release of everything at shutdown.
#include "common/lists.h"
#include "kernel/args/script_call.h"
#include "kernel/registry/attributes.h"
#include "kernel/registry/hooks.h"
#include "kernel/registry/objects.h"
#include "kernel/registry/registries.h"

#include "support/args_vm_fixture.h"

#include <string>
#include <vector>

namespace
{

// Checks the kernel's shared list code and registries through their public calls. The list test
// edits a chain of Items and has Walk read it back, while the other tests run on RegistriesTest,
// whose TearDown empties the registries so that nothing registered in one test reaches the next.
// ProbeCommand, CountingSetHandler and CountingHook are callbacks that leave what they saw in
// file-level variables, and the tests read those after the call. Tables, lists and plug-in markers
// are handed over by address and compared by address afterwards.
struct Item {
    // Must stay the first member, since Walk casts a node pointer straight back to Item.
    ListNode node;
    char tag;
};

// Reads the tags from head to tail and again from tail to head and expects both to agree, so a
// wrong predecessor link fails even when the successors are right.
std::string Walk(ListHeader *list)
{
    std::string tags;
    // The end boundary has a null successor, so the loop stops on it before casting it to Item; an
    // empty list gives an empty string.
    for (ListNode *node = list->start.successor; node->successor; node = node->successor)
        tags += reinterpret_cast<Item *>(node)->tag;
    std::string backwards;
    // Each tag goes in front of the earlier ones, so the backward walk yields the same order as
    // the forward one. The start boundary ends it by its null predecessor.
    for (ListNode *node = list->end.predecessor; node->predecessor; node = node->predecessor)
        backwards.insert(backwards.begin(), reinterpret_cast<Item *>(node)->tag);
    EXPECT_EQ(tags, backwards);
    return tags;
}

TEST(ListKit, InsertsAndRemovesAtEveryPosition)
{
    ListHeader list;
    ListInit(&list);
    EXPECT_TRUE(ListIsEmpty(&list));
    EXPECT_EQ(ListRemHead(&list), nullptr);

    Item a{{}, 'a'}, b{{}, 'b'}, c{{}, 'c'}, d{{}, 'd'}, e{{}, 'e'};
    ListInsert(&list, &b.node, nullptr); // one node: first and last
    EXPECT_EQ(ListFirst(&list), &b.node);
    EXPECT_EQ(ListLast(&list), &b.node);
    // A null predecessor inserts at the head, so with b already linked, a lands before it.
    ListInsert(&list, &a.node, nullptr);
    ListAddTail(&list, &d.node);
    ListInsert(&list, &c.node, &b.node);
    ListInsert(&list, &e.node, &list.end); // behind the end boundary: appended
    EXPECT_EQ(Walk(&list), "abcde");

    ListRemove(&c.node);
    EXPECT_EQ(Walk(&list), "abde");
    // Needs no list header: the links of a are enough to put the removed c back, which turns abde
    // into acbde.
    ListInsertAfter(&a.node, &c.node);
    EXPECT_EQ(Walk(&list), "acbde");
    EXPECT_EQ(ListRemHead(&list), &a.node);
    ListRemove(&e.node);
    EXPECT_EQ(Walk(&list), "cbd");
    EXPECT_EQ(ListRemHead(&list), &c.node);
    EXPECT_EQ(ListRemHead(&list), &b.node);
    EXPECT_EQ(ListRemHead(&list), &d.node);
    EXPECT_EQ(ListRemHead(&list), nullptr);
    EXPECT_TRUE(ListIsEmpty(&list));
}

class RegistriesTest : public KernelVmTest
{
  protected:
    void TearDown() override
    {
        // This call still takes state, which comes from the base fixture, so it has to run before
        // the base TearDown.
        FreeKernelRegistries(state);
        KernelVmTest::TearDown();
    }
};

int Noop(VmState *)
{
    return 0;
}

TEST_F(RegistriesTest, CommandTablesKeepRegistrationOrder)
{
    // The node keeps the table's address, as the pointer comparison below shows, so the table is
    // static. A pair of nulls closes it.
    static const CommandTableEntry stringTable[] = {{"StrLen", Noop}, {nullptr, nullptr}};
    static const CommandTableEntry mathTable[] = {{"Abs", Noop}, {nullptr, nullptr}};
    const std::string longName(100, 'x');
    ASSERT_EQ(RegisterCommandTable(stringTable, "string"), 0);
    ASSERT_EQ(RegisterCommandTable(mathTable, "math"), 0);
    // The same table may be registered again under another name and gets a node of its own.
    ASSERT_EQ(RegisterCommandTable(mathTable, longName.c_str()), 0);
    const CommandTableNode *node = FirstCommandTable();
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->name, "string");
    EXPECT_EQ(node->table, stringTable);
    node = node->next;
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->name, "math");
    node = node->next;
    ASSERT_NE(node, nullptr);
    // Names are cut to 63 characters: of the 100 given, 63 are kept.
    EXPECT_EQ(std::string(node->name), longName.substr(0, 63));
    EXPECT_EQ(node->next, nullptr);
}

TEST_F(RegistriesTest, LoaderListsAppendAndFree)
{
    int first = 0, second = 0;
    // A null head is the empty list. Appending takes the head's address because the first append
    // has to set it.
    LoaderList *list = nullptr;
    ASSERT_EQ(AppendToLoaderList(&list, &first), 0);
    ASSERT_EQ(AppendToLoaderList(&list, &second), 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->plugin, &first);
    ASSERT_NE(list->next, nullptr);
    EXPECT_EQ(list->next->plugin, &second);
    FreeLoaderList(&list);
    EXPECT_EQ(list, nullptr);
    // The first call left the head null, so freeing again must accept an empty list.
    FreeLoaderList(&list);
}

// Record of one ProbeCommand call. The vectors run in parallel, with index 0 holding script
// argument 1.
struct ProbeCall {
    std::vector<int> types;
    std::vector<std::string> texts;
    void *pointer = nullptr;
    void *handle = nullptr;
};
ProbeCall Probe;

int ProbeCommand(VmState *s)
{
    // Starts from a fresh record, so entries of an earlier call cannot mix with this one.
    Probe = ProbeCall{};
    for (int i = 1; i <= lua_gettop(s); ++i) {
        int type = lua_type(s, i);
        Probe.types.push_back(type);
        // Other types get an empty text, which keeps texts and types at the same index.
        if (type == VM_TNUMBER || type == VM_TSTRING)
            Probe.texts.push_back(VmToString(s, i));
        else
            Probe.texts.push_back("");
    }
    // Positions 5 and 7 are the pointer and the second object id in the argument list of
    // CallScriptFunctionByName; change both places together.
    Probe.pointer = VmToUserdata(s, 5);
    Probe.handle = VmToUserdata(s, 7);
    // Leaves two results although the test asks for one, which shows that the surplus 22 is
    // dropped and 11 is kept.
    lua_pushnumber(s, 11);
    lua_pushnumber(s, 22);
    return 2;
}

TEST_F(RegistriesTest, CallScriptFunctionByName)
{
    // Key first, then value: the settable call pops both and stores ProbeCommand as the global
    // "probe".
    lua_pushstring(state, "probe");
    VmPushCClosure(state, ProbeCommand, 0);
    lua_settable(state, VM_GLOBALSINDEX);

    int object = 0, pointer = 0;
    // The two forms of an object id: with a null handle the script receives the number 8, with a
    // handle it receives the pointer as light userdata.
    ObjectId byNumber{8, nullptr}, byHandle{0, &object};
    // One result and eight arguments, each a type tag followed by its value, except SCRIPTARG_NIL,
    // which takes none. The count must match the tags. The name is found whatever its case, and
    // the null string at the end arrives as nil.
    ErrorCode code = CallScriptFunction(state, "PrObE", 1, 8, SCRIPTARG_INT, -5, SCRIPTARG_UINT, 3000000000u,
                                        SCRIPTARG_STRING, "text", SCRIPTARG_NIL, SCRIPTARG_POINTER, &pointer,
                                        SCRIPTARG_OBJECTID, &byNumber, SCRIPTARG_OBJECTID, &byHandle,
                                        SCRIPTARG_STRING, static_cast<const char *>(nullptr));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Probe.types, (std::vector<int>{VM_TNUMBER, VM_TNUMBER, VM_TSTRING, VM_TNIL, VM_TLIGHTUSERDATA,
                                             VM_TNUMBER, VM_TLIGHTUSERDATA, VM_TNIL}));
    EXPECT_EQ(Probe.texts[0], "-5");
    // 3000000000 is above the largest 32-bit signed value, 2147483647, so it would come out
    // negative if it were read as a signed int.
    EXPECT_EQ(Probe.texts[1], "3000000000");
    EXPECT_EQ(Probe.texts[2], "text");
    EXPECT_EQ(Probe.texts[5], "8");
    EXPECT_EQ(Probe.pointer, &pointer);
    EXPECT_EQ(Probe.handle, &object);
    // One result was asked for.
    ASSERT_EQ(lua_gettop(state), 1);
    EXPECT_EQ(lua_tonumber(state, 1), 11);
    lua_settop(state, 0);

    Probe = ProbeCall{};
    // The marker survives only if ProbeCommand does not run, since that command replaces the whole
    // record.
    Probe.types.push_back(-99);
    EXPECT_EQ(CallScriptFunction(nullptr, "probe", 0, 0), 0);
    EXPECT_EQ(Probe.types, std::vector<int>{-99});
}

int AttrSeen = 0;
int CountingSetHandler(VmState *, int, int)
{
    ++AttrSeen;
    return 1;
}

int HookRuns = 0;
int CountingHook(VmState *, void *)
{
    ++HookRuns;
    return 0;
}

TEST_F(RegistriesTest, ShutdownEmptiesEveryRegistry)
{
    static const CommandTableEntry table[] = {{"Cmd", Noop}, {nullptr, nullptr}};
    ObjectHeader object{OBJ_BRUSH, 1, nullptr, nullptr, nullptr};
    // Registration takes the address of this head pointer, so a plain variable pointing at one
    // object serves as a list.
    ObjectHeader *list = &object;
    int plugin = 0;
    ASSERT_EQ(AddAttrSetHandler(CountingSetHandler), 0);
    ASSERT_EQ(RegisterCommandTable(table, "lib"), 0);
    ASSERT_EQ(RegisterObjectType(&list, "thing", nullptr, nullptr, 0), 0);
    ASSERT_NE(AddHook(HOOK_POLL, reinterpret_cast<RuntimeHookCallback>(CountingHook), nullptr, 0), nullptr);
    ASSERT_EQ(AppendToLoaderList(&PluginLoaderLists[LOADERS_IMAGE], &plugin), 0);
    ASSERT_EQ(AppendToLoaderList(&PluginLoaderLists[LOADERS_NETADAPTER], &plugin), 0);
    // Shows that the brush can be reached before the release, so the zero further down means
    // something.
    EXPECT_EQ(CountObjectsOfType(OBJ_BRUSH), 1);

    // TearDown makes the same call again, so it also has to work on registries that are already
    // empty.
    FreeKernelRegistries(state);
    AttrSeen = 0;
    HookRuns = 0;
    EXPECT_EQ(SetSystemAttrs(state, 77, 1, 0), 0);
    EXPECT_EQ(AttrSeen, 0);
    EXPECT_EQ(FirstCommandTable(), nullptr);
    EXPECT_EQ(CountObjectsOfType(OBJ_BRUSH), 0);
    EXPECT_EQ(RunHooks(state, HOOK_POLL, nullptr, 0), 0);
    EXPECT_EQ(HookRuns, 0);
    // Goes over all loader lists, not just the two filled above.
    for (LoaderList *loaders : PluginLoaderLists)
        EXPECT_EQ(loaders, nullptr);
}

} // namespace
