// Object data and object registry queries of the system library, on timers (the objects
// this library makes itself) and on the layer type, which needs enabled layers.
#include "libs/system/system_fixture.h"

#include "common/error_codes.h"

namespace
{

using libtest::Arg;
using libtest::Fields;
using libtest::nil;
using systemtest::SystemTest;

// Runs the object data commands and the registry queries through Call, which yields the command's
// error code and leaves its results in the state, where Number, String and TypeAt read them by
// index. Data set by one step stays for the next, so the expected values depend on the order of
// the calls in a test. Timers stand for objects that exist, brushes for a type with no objects and
// layers for a type that is refused as a whole.
constexpr int TIMER = 53, LAYER = 22, BRUSH = 3;

class ObjectDataTest : public SystemTest
{
  protected:
    // Timers 1 and 2 are the only objects made here; the tests rely on ids such as 5, 7 and 9
    // being free.
    void SetUp() override
    {
        SystemTest::SetUp();
        ASSERT_EQ(Call("StartTimer", {1}), 0);
        ASSERT_EQ(Call("StartTimer", {2}), 0);
    }
};

TEST_F(ObjectDataTest, SetGetHaveClear)
{
    ASSERT_EQ(Call("SetObjectData", {TIMER, 1, "Colour", "red"}), 0);
    ASSERT_EQ(Call("SetObjectData", {TIMER, 1, "size", 12}), 0);
    // Names are compared without regard to case; a second set replaces the value.
    ASSERT_EQ(Call("GetObjectData", {TIMER, 1, "COLOUR"}), 0);
    EXPECT_EQ(String(1), "red");
    ASSERT_EQ(Call("SetObjectData", {TIMER, 1, "colour", "blue"}), 0);
    ASSERT_EQ(Call("GetObjectData", {TIMER, 1, "Colour"}), 0);
    EXPECT_EQ(String(1), "blue");
    ASSERT_EQ(Call("HaveObjectData", {TIMER, 1, "SIZE"}), 0);
    EXPECT_EQ(Number(1), 1);
    ASSERT_EQ(Call("HaveObjectData", {TIMER, 2, "size"}), 0);
    EXPECT_EQ(Number(1), 0);

    struct Case {
        const char *command;
        std::vector<Arg> args;
        ErrorCode code;
    };
    // A brush fails with the same code as the unknown timer 9: a type without objects is no
    // special case. For layers the code is the same whether the id is a number or a name. The last
    // row leaves out the value, which is an error and not a way to clear the item.
    const Case failures[] = {
        {"GetObjectData", {TIMER, 1, "missing"}, ERR_FINDOBJECTDATA},
        {"GetObjectData", {TIMER, 1, ""}, ERR_WRONGUSAGE},
        {"SetObjectData", {TIMER, 1, "", 1}, ERR_WRONGUSAGE},
        {"HaveObjectData", {TIMER, 1, ""}, ERR_WRONGUSAGE},
        {"ClearObjectData", {TIMER, 1, "missing"}, ERR_FINDOBJECTDATA},
        {"ClearObjectData", {TIMER, 1, ""}, ERR_WRONGUSAGE},
        {"SetObjectData", {TIMER, 9, "a", 1}, ERR_FINDARRAY},
        {"SetObjectData", {BRUSH, 1, "a", 1}, ERR_FINDARRAY},
        {"SetObjectData", {LAYER, 1, "a", 1}, ERR_NOLAYERS},
        {"GetObjectData", {LAYER, "name", "a"}, ERR_NOLAYERS},
        {"SetObjectData", {TIMER, 1, "a"}, ERR_MISSINGPARAMTR},
    };
    for (const Case &c : failures) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(Call(c.command, c.args), c.code);
    }
    char text[256];
    // The message takes its item name from the latest failure, so this call is repeated after the
    // loop, whose last failure was another one.
    Call("GetObjectData", {TIMER, 1, "missing"});
    EXPECT_STREQ(GetErrorText(ERR_FINDOBJECTDATA, text, sizeof text),
                 "Data item \"missing\" not found in specified object!");

    // The item was stored as "size", so clearing ignores case as well.
    ASSERT_EQ(Call("ClearObjectData", {TIMER, 1, "SIZE"}), 0);
    ASSERT_EQ(Call("HaveObjectData", {TIMER, 1, "size"}), 0);
    EXPECT_EQ(Number(1), 0);
    // Without a name all data of the object goes; "colour" still held "blue" up to here.
    ASSERT_EQ(Call("ClearObjectData", {TIMER, 1}), 0);
    ASSERT_EQ(Call("HaveObjectData", {TIMER, 1, "colour"}), 0);
    EXPECT_EQ(Number(1), 0);
}

TEST_F(ObjectDataTest, CopyKeepsOrReplacesByTheOverwriteFlag)
{
    ASSERT_EQ(Call("SetObjectData", {TIMER, 1, "a", "source a"}), 0);
    ASSERT_EQ(Call("SetObjectData", {TIMER, 1, "b", "source b"}), 0);
    // "A" and the source's "a" are the same item, so this is the one clash the flag has to decide.
    ASSERT_EQ(Call("SetObjectData", {TIMER, 2, "A", "kept"}), 0);
    // With flag 0 the clashing item stays as it was, but "b", which the target lacks, is still
    // added.
    ASSERT_EQ(Call("CopyObjectData", {TIMER, 1, TIMER, 2, 0}), 0);
    ASSERT_EQ(Call("GetObjectData", {TIMER, 2, "a"}), 0);
    EXPECT_EQ(String(1), "kept");
    ASSERT_EQ(Call("GetObjectData", {TIMER, 2, "b"}), 0);
    EXPECT_EQ(String(1), "source b");
    // Leaving the flag out means overwriting.
    ASSERT_EQ(Call("CopyObjectData", {TIMER, 1, TIMER, 2}), 0);
    ASSERT_EQ(Call("GetObjectData", {TIMER, 2, "a"}), 0);
    EXPECT_EQ(String(1), "source a");
    // Copying an object onto itself changes nothing; a missing side fails first.
    ASSERT_EQ(Call("CopyObjectData", {TIMER, 1, TIMER, 1}), 0);
    EXPECT_EQ(Call("CopyObjectData", {TIMER, 1, TIMER, 7}), ERR_FINDARRAY);
    // The values are shared: a table stored on one object is the same table on the other.
    ASSERT_EQ(Call("SetObjectData", {TIMER, 1, "t", Fields({{"x", 1}})}), 0);
    ASSERT_EQ(Call("CopyObjectData", {TIMER, 1, TIMER, 2}), 0);
    ASSERT_EQ(Call("GetObjectData", {TIMER, 1, "t"}), 0);
    // The address is compared and not the contents, since a deep copy would hold x = 1 too. It
    // must be taken now, because the next Call puts its own result at index 1.
    const void *first = VmToPointer(state, 1);
    ASSERT_EQ(Call("GetObjectData", {TIMER, 2, "t"}), 0);
    EXPECT_EQ(VmToPointer(state, 1), first);
}

TEST_F(ObjectDataTest, RegistryQueries)
{
    // A nil id makes the timer's handle its id, and the command returns that handle as light
    // userdata.
    ASSERT_EQ(Call("StartTimer", {nil}), 0);
    ASSERT_EQ(Type(1), VM_TLIGHTUSERDATA);
    void *handle = VmToUserdata(state, 1);
    ASSERT_EQ(Call("GetObjectType", {Arg::LightArg(handle)}), 0);
    EXPECT_EQ(Number(1), TIMER);
    int other = 0;
    // The address of a local variable belongs to no object. The query answers -1 for it and does
    // not fail, whereas a plain number is refused for its type.
    ASSERT_EQ(Call("GetObjectType", {Arg::LightArg(&other)}), 0);
    EXPECT_EQ(Number(1), -1);
    EXPECT_EQ(Call("GetObjectType", {1}), argcode::UDEXPECTED);

    ASSERT_EQ(Call("GetObjects", {TIMER}), 0);
    ASSERT_EQ(Top(), 2);
    // Two timers come from the set-up and one from the nil call above. The list keeps the order in
    // which they were made, so the handle is at index 2.
    EXPECT_EQ(Number(2), 3);
    EXPECT_EQ(NumberAt(1, 0), 1);
    EXPECT_EQ(NumberAt(1, 1), 2);
    EXPECT_EQ(TypeAt(1, 2), VM_TLIGHTUSERDATA);
    ASSERT_EQ(Call("GetObjects", {BRUSH}), 0);
    EXPECT_EQ(Number(2), 0);
    EXPECT_EQ(TypeAt(1, 0), VM_TNIL);

    ASSERT_EQ(Call("HaveObject", {TIMER, 2}), 0);
    EXPECT_EQ(Number(1), 1);
    // The handle serves as an id here just like a number.
    ASSERT_EQ(Call("HaveObject", {TIMER, Arg::LightArg(handle)}), 0);
    EXPECT_EQ(Number(1), 1);
    ASSERT_EQ(Call("HaveObject", {TIMER, 5}), 0);
    EXPECT_EQ(Number(1), 0);
    ASSERT_EQ(Call("HaveObject", {BRUSH, 1}), 0);
    EXPECT_EQ(Number(1), 0);
}

} // namespace
