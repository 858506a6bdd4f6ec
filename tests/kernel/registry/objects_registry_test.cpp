// The object registry: run-time type codes, the handler call, the queries over all lists,
// and the lookup by number or handle with the modify and include-detached flags.
#include "kernel/registry/objects.h"

#include "kernel/errors/errors.h"
#include "vm/api.h"

#include <gtest/gtest.h>
#include <vector>

namespace
{

// Builds small object lists on the stack and checks what the object registry reports about them.
// Link chains TestObjects, Numbered and MakeAutomatic decide whether an object is known by number
// or by handle, and the fixture empties the registry before and after each test. Lists are
// registered and removed by the address of their head pointer, so a list and its objects have to
// live as long as they are registered. The last test hands its list straight to LookupObject and
// needs no registration; Handler, IsLocked and IsDetached are the callbacks.
struct TestObject {
    // Must stay the first member: IsLocked and IsDetached cast the header pointer back to
    // TestObject.
    ObjectHeader header;
    int locked;
    int detached;
};

class ObjectRegistryTest : public ::testing::Test
{
  protected:
    // Emptying the registry does not restart the type codes, so tests compare codes with each
    // other instead of expecting fixed numbers.
    void SetUp() override { FreeObjectTypes(); }
    void TearDown() override { FreeObjectTypes(); }

    // Links the objects into a list in the given order.
    static ObjectHeader *Link(std::vector<TestObject *> objects)
    {
        ObjectHeader *head = nullptr;
        // Goes from the last object to the first so that each one can point at the head built so
        // far. For {a, b}, b gets a null next and a then points to b. An empty vector gives a null
        // head.
        for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
            (*it)->header.next = head;
            head = &(*it)->header;
        }
        return head;
    }
    // Returns the object by value with a null handle. MakeAutomatic stores the object's own
    // address, so it may be applied only to the variable that ends up in the list.
    static TestObject Numbered(int32_t type, int32_t id)
    {
        return TestObject{{type, id, nullptr, nullptr, nullptr}, 0, 0};
    }
    static void MakeAutomatic(TestObject &object) { object.header.handle = &object; }
};

int LastAttribute = 0;
ObjectId *LastId = nullptr;

// Keeps the attribute and the id pointer it was given. Its result of 2 differs from the 0 that a
// foreign handler's stub returns.
int Handler(VmState *state, int attribute, ObjectId *id)
{
    LastAttribute = attribute;
    LastId = id;
    return 2;
}

TEST_F(ObjectRegistryTest, NamedTypesTakeConsecutiveCodes)
{
    ObjectHeader *gizmos = nullptr, *builtin = nullptr, *widgets = nullptr;
    int32_t first = -1, second = -1;
    ASSERT_EQ(RegisterObjectType(&gizmos, "gizmo", Handler, &first, 0), 0);
    // A plain list takes no type code. It is registered between the two named types to show that
    // their codes still follow each other directly.
    ASSERT_EQ(RegisterObjectList(&builtin), 0);
    ASSERT_EQ(RegisterObjectType(&widgets, "widget", nullptr, &second, 0), 0);
    ASSERT_EQ(RegisterObjectType(&builtin, nullptr, Handler, nullptr, 0), 0); // unnamed: no code
    EXPECT_GE(first, kFirstRuntimeObjectType);
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(CountExtraObjectTypes(), 2);
    EXPECT_STREQ(GetObjectTypeName(first), "gizmo");
    EXPECT_STREQ(GetObjectTypeName(second), "widget");
    EXPECT_EQ(GetObjectTypeName(OBJ_BRUSH), nullptr);
    // This code has not been handed out yet, so it has no name.
    EXPECT_EQ(GetObjectTypeName(second + 1), nullptr);

    // A type that went with its list no longer counts, and its code is not handed out again.
    RemoveObjectTypes(&gizmos);
    EXPECT_EQ(CountExtraObjectTypes(), 1);
    EXPECT_EQ(GetObjectTypeName(first), nullptr);
    EXPECT_STREQ(GetObjectTypeName(second), "widget");

    // Codes are never reused, not even after the registry was emptied.
    FreeObjectTypes();
    EXPECT_EQ(CountExtraObjectTypes(), 0);
    int32_t third = -1;
    ASSERT_EQ(RegisterObjectType(&gizmos, "gizmo", nullptr, &third, 0), 0);
    // If first is n, second is n + 1 and third is n + 2: registering the name "gizmo" again does
    // not bring back its old code.
    EXPECT_EQ(third, second + 1);
}

// A library opened twice registers its lists twice; a list several named types share is
// one list. Either way each object counts once.
TEST_F(ObjectRegistryTest, ARegisteredListIsWalkedOnce)
{
    TestObject brush = Numbered(OBJ_BRUSH, 1), thing = Numbered(kFirstRuntimeObjectType, 2);
    // This brush has both a number and a handle. The handle is what GetObjectTypeOf searches by at
    // the end of the test.
    MakeAutomatic(brush);
    ObjectHeader *brushes = Link({&brush});
    ObjectHeader *things = Link({&thing});
    // Three entries for the same head pointer: twice as a plain list and once as an unnamed type.
    ASSERT_EQ(RegisterObjectList(&brushes), 0);
    ASSERT_EQ(RegisterObjectList(&brushes), 0);
    ASSERT_EQ(RegisterObjectType(&brushes, nullptr, nullptr, nullptr, 0), 0);
    int32_t one = 0, two = 0;
    ASSERT_EQ(RegisterObjectType(&things, "one", nullptr, &one, 0), 0);
    ASSERT_EQ(RegisterObjectType(&things, "two", nullptr, &two, 0), 0);
    // The code is known only after registration, so the object gets its real type here, replacing
    // the placeholder it was built with.
    thing.header.type = two;

    EXPECT_EQ(CountObjectsOfType(OBJ_BRUSH), 1);
    EXPECT_EQ(CountObjectsOfType(two), 1);
    EXPECT_EQ(CountExtraObjectTypes(), 2);
    VmState *state = VmOpen();
    ASSERT_NE(state, nullptr);
    lua_newtable(state);
    EXPECT_EQ(PushObjectsOfType(state, OBJ_BRUSH), 1);
    // The results are stored from index 0, so a brush listed twice would show up at index 1.
    VmRawGetIndex(state, 1, 1);
    EXPECT_EQ(lua_type(state, -1), VM_TNIL);
    // Closing the state also frees the result table.
    VmClose(state);

    // Once the list is gone, so are all its entries.
    RemoveObjectTypes(&brushes);
    // If just one of the three entries had been left behind, the count would still be 1.
    EXPECT_EQ(CountObjectsOfType(OBJ_BRUSH), 0);
    EXPECT_EQ(GetObjectTypeOf(&brush), -1);
}

TEST_F(ObjectRegistryTest, TypeHandlersAreCalledByCode)
{
    ObjectHeader *list = nullptr;
    int32_t direct = 0, foreign = 0, bare = 0;
    ASSERT_EQ(RegisterObjectType(&list, "direct", Handler, &direct, 0), 0);
    // The last argument is 2 here and 0 for the other types; it makes this handler count as
    // foreign.
    ASSERT_EQ(RegisterObjectType(&list, "foreign", Handler, &foreign, 2), 0);
    ASSERT_EQ(RegisterObjectType(&list, "bare", nullptr, &bare, 0), 0);
    ObjectId id{4, nullptr};
    LastAttribute = 0;
    // The null state is passed on as it is, and Handler does not use it.
    EXPECT_EQ(CallObjectTypeHandler(nullptr, direct, 17, &id), 2);
    EXPECT_EQ(LastAttribute, 17);
    EXPECT_EQ(LastId, &id);
    // A foreign plug-in's handler goes through the stub, which calls nothing here.
    LastAttribute = 0;
    EXPECT_EQ(CallObjectTypeHandler(nullptr, foreign, 18, &id), 0);
    EXPECT_EQ(LastAttribute, 0);
    // A type without a handler and a type code that was never registered give the same error.
    EXPECT_EQ(CallObjectTypeHandler(nullptr, bare, 1, &id), ERR_WRONGUSAGE);
    EXPECT_EQ(CallObjectTypeHandler(nullptr, OBJ_BRUSH, 1, &id), ERR_WRONGUSAGE);
}

TEST_F(ObjectRegistryTest, QueriesCoverEveryList)
{
    TestObject brush1 = Numbered(OBJ_BRUSH, 1), brushAuto = Numbered(OBJ_BRUSH, 0),
               sample5 = Numbered(OBJ_SAMPLE, 5);
    TestObject brush7 = Numbered(OBJ_BRUSH, 7), sampleAuto = Numbered(OBJ_SAMPLE, 0);
    MakeAutomatic(brushAuto);
    MakeAutomatic(sampleAuto);
    // Brushes and samples are spread over both lists, so the right counts need a walk through
    // each: brushes 1, automatic and 7 make three, samples 5 and automatic make two.
    ObjectHeader *first = Link({&brush1, &brushAuto, &sample5});
    ObjectHeader *second = Link({&brush7, &sampleAuto});
    ObjectHeader *empty = nullptr;
    // The empty list is registered first, so a query that stopped at a null head would find
    // nothing in the lists after it.
    ASSERT_EQ(RegisterObjectList(&empty), 0);
    ASSERT_EQ(RegisterObjectList(&first), 0);
    ASSERT_EQ(RegisterObjectType(&second, "second", nullptr, nullptr, 0), 0);

    EXPECT_EQ(CountObjectsOfType(OBJ_BRUSH), 3);
    EXPECT_EQ(CountObjectsOfType(OBJ_SAMPLE), 2);
    EXPECT_EQ(CountObjectsOfType(OBJ_ANIM), 0);

    EXPECT_EQ(GetObjectTypeOf(nullptr), -1);
    EXPECT_EQ(GetObjectTypeOf(&sampleAuto), OBJ_SAMPLE);
    EXPECT_EQ(GetObjectTypeOf(&brush1), -1); // a number object has no handle

    ObjectId five{5, nullptr}, autoBrush{0, &brushAuto}, wrongKind{0, &sampleAuto};
    EXPECT_EQ(FindRegisteredObject(OBJ_SAMPLE, &five), &sample5.header);
    EXPECT_EQ(FindRegisteredObject(OBJ_BRUSH, &autoBrush), &brushAuto.header);
    // The handle exists, but it belongs to a sample, so asking for a brush finds nothing.
    EXPECT_EQ(FindRegisteredObject(OBJ_BRUSH, &wrongKind), nullptr);
    ObjectId fiveWithNothing{5, nullptr}, zero{0, nullptr};
    // Number 5 belongs to a sample. Numbers are looked up within one type, so there is no brush 5.
    EXPECT_EQ(FindRegisteredObject(OBJ_BRUSH, &fiveWithNothing), nullptr);
    EXPECT_EQ(FindRegisteredObject(OBJ_SAMPLE, &zero), nullptr); // the automatic one has a handle

    VmState *state = VmOpen();
    ASSERT_NE(state, nullptr);
    lua_newtable(state);
    // The order follows the registration of the lists and then the links within each: 1, the
    // handle of brushAuto, then 7, at indices 0 to 2. The table at stack index 1 is filled in
    // place and nothing else stays on the stack.
    EXPECT_EQ(PushObjectsOfType(state, OBJ_BRUSH), 3);
    EXPECT_EQ(lua_gettop(state), 1);
    VmRawGetIndex(state, 1, 0);
    EXPECT_EQ(lua_tonumber(state, -1), 1);
    VmRawGetIndex(state, 1, 1);
    EXPECT_EQ(lua_type(state, -1), VM_TLIGHTUSERDATA);
    EXPECT_EQ(VmToUserdata(state, -1), &brushAuto);
    VmRawGetIndex(state, 1, 2);
    EXPECT_EQ(lua_tonumber(state, -1), 7);
    VmRawGetIndex(state, 1, 3);
    EXPECT_EQ(lua_type(state, -1), VM_TNIL);
    lua_settop(state, 0);

    lua_newtable(state);
    // Index 0 is set beforehand to show that a query without matches leaves the table untouched.
    lua_pushnumber(state, 99);
    VmRawSetIndex(state, 1, 0);
    EXPECT_EQ(PushObjectsOfType(state, OBJ_ANIM), 0);
    VmRawGetIndex(state, 1, 0);
    EXPECT_EQ(lua_tonumber(state, -1), 99);
    VmClose(state);
}

int IsLocked(const ObjectHeader *object)
{
    return reinterpret_cast<const TestObject *>(object)->locked;
}

int IsDetached(const ObjectHeader *object)
{
    return reinterpret_cast<const TestObject *>(object)->detached;
}

// Runs one list through a table of ids and flags. An id without a handle that matches nothing
// gives the kind's own code, while one with a handle gives ERR_FINDARRAY. A detached object that
// is also locked gives ERR_FINDARRAY when only modify is asked, so being detached is judged before
// the lock.
TEST_F(ObjectRegistryTest, LookupHonoursModifyAndDetachedFlags)
{
    TestObject plain = Numbered(OBJ_BRUSH, 1), locked = Numbered(OBJ_BRUSH, 2),
               automatic = Numbered(OBJ_BRUSH, 0);
    TestObject detached = Numbered(OBJ_BRUSH, 0), lockedDetached = Numbered(OBJ_BRUSH, 0);
    locked.locked = 1;
    MakeAutomatic(automatic);
    // Detached objects lose their number and keep only their own handle.
    MakeAutomatic(detached);
    detached.detached = 1;
    MakeAutomatic(lockedDetached);
    lockedDetached.detached = 1;
    lockedDetached.locked = 1;
    ObjectHeader *list = Link({&plain, &locked, &automatic, &detached, &lockedDetached});
    // The code for an object that is not found, then the detached test, then the lock test. The
    // two callbacks have the same signature, so the compiler would not notice a swap.
    const ObjectKindInfo kind{ERR_FINDBRUSH, IsDetached, IsLocked};

    struct Case {
        ObjectId id;
        int flags;
        ErrorCode code;
        TestObject *found;
        int errorNumber; // the "%d" of the kind's code
    } cases[] = {
        {{1, nullptr}, 0, 0, &plain, 0},
        {{1, nullptr}, OBJLOOKUP_MODIFY, 0, &plain, 0},
        {{2, nullptr}, 0, 0, &locked, 0},
        {{2, nullptr}, OBJLOOKUP_MODIFY, ERR_LOCKEDOBJ, nullptr, 0},
        {{0, &automatic}, OBJLOOKUP_MODIFY, 0, &automatic, 0},
        {{9, nullptr}, 0, ERR_FINDBRUSH, nullptr, 9},
        {{0, nullptr}, 0, ERR_FINDBRUSH, nullptr, 0},
        {{1, &plain}, 0, ERR_FINDARRAY, nullptr, 0}, // number and handle must both match
        {{0, &detached}, 0, ERR_FINDARRAY, nullptr, 0},
        {{0, &detached}, OBJLOOKUP_DETACHED, 0, &detached, 0},
        {{0, &lockedDetached}, OBJLOOKUP_DETACHED, 0, &lockedDetached, 0},
        {{0, &lockedDetached}, OBJLOOKUP_DETACHED | OBJLOOKUP_MODIFY, ERR_LOCKEDOBJ, nullptr, 0},
        {{0, &lockedDetached}, OBJLOOKUP_MODIFY, ERR_FINDARRAY, nullptr, 0},
    };
    for (size_t n = 0; n < std::size(cases); ++n) {
        const Case &c = cases[n];
        // Set before each case so that a number left over from an earlier one cannot satisfy the
        // check below.
        SetErrorNumber(-1);
        // Starts non-null on purpose: a failed lookup has to overwrite it with null, not just
        // leave it alone.
        ObjectHeader *out = &plain.header;
        EXPECT_EQ(LookupObject(list, c.id, c.flags, kind, &out), c.code) << "case " << n;
        EXPECT_EQ(out, c.found ? &c.found->header : nullptr) << "case " << n;
        // Only the kind's own code carries the object number, for example 9 for the missing brush
        // 9. The errorNumber column is not looked at for the other codes.
        if (c.code == ERR_FINDBRUSH) {
            EXPECT_EQ(GetErrorNumber(), c.errorNumber) << "case " << n;
        }
    }

    // A kind without lock or detach state.
    ObjectHeader *out = nullptr;
    // Object 2 gave ERR_LOCKEDOBJ with the same flag above. Without a lock callback there is
    // nothing to ask, so it is found.
    EXPECT_EQ(LookupObject(list, ObjectId{2, nullptr}, OBJLOOKUP_MODIFY,
                           ObjectKindInfo{ERR_FINDBRUSH, nullptr, nullptr}, &out),
              0);
    EXPECT_EQ(out, &locked.header);
    // A null list is an empty list and gives the ordinary not-found code.
    EXPECT_EQ(LookupObject(nullptr, ObjectId{3, nullptr}, 0, kind, &out), ERR_FINDBRUSH);
}

} // namespace
