// Object data: named values held as registry references, set in any case, removed, cloned
// and freed, with every released reference going back to the registry's free list.
#include "kernel/registry/object_data.h"

#include "vm/api.h"
#include "vm/auxlib.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{

// Checks a linked list of named values whose contents live in the VM registry, each item holding
// only a reference number. SetString and ValueOf move values between the stack and the list, and
// both leave the stack as they found it. NextReference shows which number the registry would hand
// out next, which reveals whether an item's old reference was given back. TearDown frees the list
// before closing the VM, because releasing references needs an open state.
class ObjectDataTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        state = VmOpen();
        ASSERT_NE(state, nullptr);
    }
    void TearDown() override
    {
        FreeObjectData(state, list);
        VmClose(state);
    }

    ErrorCode SetString(const char *name, const char *value)
    {
        lua_pushstring(state, value);
        ErrorCode code = SetObjectDataItem(state, name, -1, &list);
        // SetObjectDataItem leaves the value on the stack, so it is popped here.
        lua_settop(state, -2);
        return code;
    }
    std::string ValueOf(const ObjectDataItem *item)
    {
        PushObjectDataValue(state, item);
        // A value of another type is not converted, so a number cannot pass for its text.
        std::string value = lua_type(state, -1) == VM_TSTRING ? VmToString(state, -1) : "<not a string>";
        lua_settop(state, -2);
        return value;
    }
    static std::vector<std::string> Names(const ObjectDataItem *item)
    {
        std::vector<std::string> names;
        for (; item; item = item->next)
            names.push_back(item->name);
        return names;
    }
    // The reference the registry hands out next (taken and given back).
    int NextReference()
    {
        lua_pushstring(state, "probe");
        int ref = VmRef(state, VM_REGISTRYINDEX);
        // Given back at once, so the probe itself does not shift the numbers that later items get.
        VmUnref(state, VM_REGISTRYINDEX, ref);
        return ref;
    }

    VmState *state = nullptr;
    ObjectDataItem *list = nullptr;
};

TEST_F(ObjectDataTest, SettingANameAgainKeepsItsPlace)
{
    ASSERT_EQ(SetString("Alpha", "1"), 0);
    int first = list->reference;
    ASSERT_EQ(SetString("beta", "2"), 0);
    ASSERT_EQ(SetString("ALPHA", "3"), 0);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"Alpha", "beta"}));
    EXPECT_EQ(ValueOf(list), "3");
    // The first value's reference was released: two references are in use, not three.
    EXPECT_NE(list->reference, list->next->reference);
    // The old reference is released before the new value is stored, so the number is reused: Alpha
    // has first again, beta has first + 1 and the next free one is first + 2. Storing first would
    // leave first itself as the next one.
    EXPECT_EQ(NextReference(), first + 2);

    ObjectDataItem *found = FindObjectDataItem(list, "BETA");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(ValueOf(found), "2");
    EXPECT_EQ(FindObjectDataItem(list, "gamma"), nullptr);
    EXPECT_EQ(FindObjectDataItem(nullptr, "beta"), nullptr);
}

// A value may be named by a positive or a negative stack index. A stored nil still makes an item,
// which can be found and pushed back as nil.
TEST_F(ObjectDataTest, ValuesOfAnyTypeRoundTrip)
{
    lua_newtable(state);
    ASSERT_EQ(SetObjectDataItem(state, "table", 1, &list), 0);
    lua_pushnumber(state, 4.5);
    ASSERT_EQ(SetObjectDataItem(state, "number", -1, &list), 0);
    VmPushNil(state);
    ASSERT_EQ(SetObjectDataItem(state, "nothing", -1, &list), 0);
    // One table, one number and one nil are still there: storing a value does not pop it.
    EXPECT_EQ(lua_gettop(state), 3);

    PushObjectDataValue(state, FindObjectDataItem(list, "table"));
    // Raw equality on tables compares identity, so the same table comes back and not a copy.
    EXPECT_TRUE(VmRawEqual(state, 1, -1));
    PushObjectDataValue(state, FindObjectDataItem(list, "number"));
    EXPECT_EQ(lua_tonumber(state, -1), 4.5);
    PushObjectDataValue(state, FindObjectDataItem(list, "nothing"));
    EXPECT_EQ(lua_type(state, -1), VM_TNIL);
    lua_settop(state, 0);
}

TEST_F(ObjectDataTest, RemovingTakesOutOneItem)
{
    for (const char *name : {"a", "b", "c", "d"})
        ASSERT_EQ(SetString(name, name), 0);
    EXPECT_EQ(RemoveObjectDataItem(state, &list, "x"), 0);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"a", "b", "c", "d"}));

    // Read before the removal, since the item must not be used afterwards.
    int middle = FindObjectDataItem(list, "c")->reference;
    EXPECT_EQ(RemoveObjectDataItem(state, &list, "C"), 1);
    // The number released last is the first to be handed out again, which proves that the removal
    // gave it back.
    EXPECT_EQ(NextReference(), middle);
    EXPECT_EQ(RemoveObjectDataItem(state, &list, "a"), 1);
    EXPECT_EQ(RemoveObjectDataItem(state, &list, "d"), 1);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"b"}));
    EXPECT_EQ(RemoveObjectDataItem(state, &list, "b"), 1);
    // Removing the only item changes the head itself, which is why the list is passed by address.
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(RemoveObjectDataItem(state, &list, "b"), 0);
}

TEST_F(ObjectDataTest, ClonesShareValuesUnderNewReferences)
{
    // Starts as a junk address that is not null, so the null check below shows that cloning an
    // empty list writes the result.
    ObjectDataItem *copy = reinterpret_cast<ObjectDataItem *>(&copy);
    EXPECT_EQ(CloneObjectData(state, nullptr, &copy), 0);
    EXPECT_EQ(copy, nullptr);

    ASSERT_EQ(SetString("one", "1"), 0);
    ASSERT_EQ(SetString("two", "2"), 0);
    ASSERT_EQ(CloneObjectData(state, list, &copy), 0);
    EXPECT_EQ(Names(copy), Names(list));
    for (ObjectDataItem *a = list, *b = copy; a && b; a = a->next, b = b->next) {
        EXPECT_NE(a->reference, b->reference);
        EXPECT_EQ(ValueOf(a), ValueOf(b));
        // Compares pointers, not text: each list has its own copy of the name, so freeing one does
        // not affect the other.
        EXPECT_NE(a->name, b->name);
    }
    // Changing the copy leaves the original alone.
    lua_pushstring(state, "changed");
    ASSERT_EQ(SetObjectDataItem(state, "one", -1, &copy), 0);
    lua_settop(state, 0);
    EXPECT_EQ(ValueOf(list), "1");
    // Freed in order: the last item's reference is the next one handed out.
    int last = copy->next->reference;
    // Frees only the clone. The original list is left for TearDown.
    FreeObjectData(state, copy);
    EXPECT_EQ(NextReference(), last);
}

} // namespace
