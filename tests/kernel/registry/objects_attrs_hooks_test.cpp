// Runtime attributes (the kernel's own tags and the handler lists) and runtime hooks
// (order, stopping results, disabling, removal, foreign callbacks).
#include "kernel/registry/attributes.h"
#include "kernel/registry/hooks.h"

#include "kernel/errors/errors.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{

// Exercises two registries of callbacks that live in process-wide state: attribute handlers and
// runtime hooks. The callbacks do little but append to a static log, and the tests compare that
// log to see who was called, in which order and with which values. As handlers, hooks and kernel
// attributes outlive a single test, each fixture clears them in TearDown, and the expected
// starting values depend on that.
class AttributesTest : public ::testing::Test
{
  protected:
    void SetUp() override { saved = KernelErrorAttributes; }
    void TearDown() override
    {
        FreeAttrHandlers();
        // Puts back the two tags that the saved KernelErrorAttributes is not relied on to cover.
        // Tag lists are pairs of tag and value closed by a 0.
        SetSystemAttrs(nullptr, SYSATTR_QUIET, 0, SYSATTR_STARTUPOBJECTS, 0, 0);
        KernelErrorAttributes = saved;
        Calls.clear();
    }
    ErrorAttributes saved{};

  public:
    // Static and public, because the handlers are plain functions without access to a fixture
    // object.
    static std::vector<std::string> Calls;
};
std::vector<std::string> AttributesTest::Calls;

TEST_F(AttributesTest, KernelTagsStartAsDocumented)
{
    // Starting at -1 shows that each value was really written, since none of the expected answers
    // is -1.
    int quiet = -1, startup = -1, depth = -1, exitOnError = -1;
    EXPECT_EQ(GetSystemAttrs(nullptr, SYSATTR_QUIET, &quiet, SYSATTR_STARTUPOBJECTS, &startup,
                             SYSATTR_CALLBACKDEPTH, &depth, SYSATTR_EXITONERROR, &exitOnError, 0),
              4);
    EXPECT_EQ(quiet, 0);
    EXPECT_EQ(startup, 0);
    EXPECT_EQ(depth, 0);
    EXPECT_EQ(exitOnError, 1);
}

TEST_F(AttributesTest, KernelTagsAreStored)
{
    EXPECT_EQ(SetSystemAttrs(nullptr, SYSATTR_QUIET, 1, SYSATTR_STARTUPOBJECTS, 1, SYSATTR_EXITONERROR, 0,
                             SYSATTR_ERRORLOCATION, 1, 0),
              4);
    int quiet = 0, startup = 0, exitOnError = 1;
    GetSystemAttrs(nullptr, SYSATTR_QUIET, &quiet, SYSATTR_STARTUPOBJECTS, &startup, SYSATTR_EXITONERROR,
                   &exitOnError, 0);
    EXPECT_EQ(quiet, 1);
    EXPECT_EQ(startup, 1);
    EXPECT_EQ(exitOnError, 0);
    // The exit and location tags write straight into KernelErrorAttributes, so code that reads the
    // structure sees the change.
    EXPECT_EQ(KernelErrorAttributes.exitOnError, 0);
    EXPECT_EQ(KernelErrorAttributes.locationDetails, 1);
    // Tag 22 is set-only: a read goes to the handlers, and none answers.
    int details = -1;
    EXPECT_EQ(GetSystemAttrs(nullptr, SYSATTR_ERRORLOCATION, &details, 0), 0);
    EXPECT_EQ(details, -1);
}

TEST_F(AttributesTest, CallbackDepthCountsUpAndDown)
{
    int before = KernelErrorAttributes.callbackDepth;
    // For tag 10 a non-zero value raises the depth and 0 lowers it: up, up, down leaves before +
    // 1. The same tag may be repeated in one call, and each pair is counted.
    EXPECT_EQ(SetSystemAttrs(nullptr, 10, 1, 10, 1, 10, 0, 0), 3);
    int depth = -1;
    GetSystemAttrs(nullptr, SYSATTR_CALLBACKDEPTH, &depth, 0);
    EXPECT_EQ(depth, before + 1);
    // An unbalanced lowering stops at 0.
    KernelErrorAttributes.callbackDepth = 0;
    EXPECT_EQ(SetSystemAttrs(nullptr, 10, 0, 0), 1);
    EXPECT_EQ(KernelErrorAttributes.callbackDepth, 0);
}

int GraphicsSet(VmState *, int tag, int value)
{
    AttributesTest::Calls.push_back("graphics set " + std::to_string(tag) + "=" + std::to_string(value));
    // A non-zero answer claims the tag and ends the walk through the handlers.
    return tag == 4 || tag == 6;
}

int SoundSet(VmState *, int tag, int value)
{
    AttributesTest::Calls.push_back("sound set " + std::to_string(tag) + "=" + std::to_string(value));
    // Also accepts tag 6, which the graphics handler claims first. If the walk did not stop there,
    // the log would show a sound entry for 6.
    return tag == 2 || tag == 6;
}

int GraphicsGet(VmState *, int tag, void *answer)
{
    AttributesTest::Calls.push_back("graphics get " + std::to_string(tag));
    // An unclaimed tag leaves the answer alone, so the caller keeps whatever value it had put
    // there.
    if (tag != 6) return 0;
    *static_cast<int *>(answer) = 128;
    return 1;
}

TEST_F(AttributesTest, FurtherTagsGoToTheHandlersInOrder)
{
    ASSERT_EQ(AddAttrSetHandler(GraphicsSet), 0);
    ASSERT_EQ(AddAttrSetHandler(SoundSet), 0);
    ASSERT_EQ(AddAttrGetHandler(GraphicsGet), 0);

    // Tag 6 is claimed by the first handler only; 99 by none and is not counted.
    EXPECT_EQ(SetSystemAttrs(nullptr, 6, 255, 99, 1, 2, 1, SYSATTR_QUIET, 1, 0), 3);
    // The quiet tag is missing from the log because the kernel takes it itself, yet it is counted:
    // 6, 2 and quiet make 3. Tag 2 passes through the graphics handler before the sound handler
    // claims it.
    EXPECT_EQ(Calls, (std::vector<std::string>{"graphics set 6=255", "graphics set 99=1", "sound set 99=1",
                                               "graphics set 2=1", "sound set 2=1"}));
    Calls.clear();
    int intensity = 0, unknown = -1;
    EXPECT_EQ(GetSystemAttrs(nullptr, 6, &intensity, 33, &unknown, 0), 1);
    EXPECT_EQ(intensity, 128);
    EXPECT_EQ(unknown, -1);

    // With the handlers gone, tag 6 is claimed by nobody and the call counts 0.
    FreeAttrHandlers();
    Calls.clear();
    EXPECT_EQ(SetSystemAttrs(nullptr, 6, 1, 0), 0);
    EXPECT_TRUE(Calls.empty());
}

class HooksTest : public ::testing::Test
{
  protected:
    void TearDown() override
    {
        FreeHooks();
        Trace.clear();
    }

  public:
    // Tags are appended without a separator, so the string shows the order of the calls directly.
    static std::string Trace;
};
std::string HooksTest::Trace;

// Poll hooks record their tag (the user data) and return it as a number when it is a digit.
int PollHook(VmState *, void *userData)
{
    const char *tag = static_cast<const char *>(userData);
    HooksTest::Trace += tag;
    return tag[0] >= '0' && tag[0] <= '9' ? tag[0] - '0' : 0;
}

// The shape used for HOOK_LATIN1: no VM state, the argument first and the user data last.
void ArgumentHook(int argument, void *userData)
{
    HooksTest::Trace += static_cast<const char *>(userData) + std::to_string(argument);
}

// The shape used for HOOK_DROPHANDLER. The object is read as a C string here, so a test has to
// pass one.
void ObjectHook(void *object, int argument, void *userData)
{
    HooksTest::Trace += static_cast<const char *>(object) + std::string(static_cast<const char *>(userData)) +
                        std::to_string(argument);
}

// All callbacks are stored as one pointer type, and the hook type decides how they are called. A
// function registered under a type with a different signature would be called with the wrong
// arguments.
RuntimeHookCallback Poll = reinterpret_cast<RuntimeHookCallback>(PollHook);

// The first two hooks return 0 and let the run go on. The third returns 7, which becomes the
// result, and the hook behind it is not reached.
TEST_F(HooksTest, PollHooksStopAtTheFirstNonZeroResult)
{
    ASSERT_NE(AddHook(HOOK_POLL, Poll, const_cast<char *>("a"), 0), nullptr);
    ASSERT_NE(AddHook(HOOK_POLL, Poll, const_cast<char *>("b"), 0), nullptr);
    EXPECT_EQ(RunHooks(nullptr, HOOK_POLL, nullptr, 0), 0);
    EXPECT_EQ(Trace, "ab");
    ASSERT_NE(AddHook(HOOK_POLL, Poll, const_cast<char *>("7"), 0), nullptr);
    ASSERT_NE(AddHook(HOOK_POLL, Poll, const_cast<char *>("c"), 0), nullptr);
    Trace.clear();
    EXPECT_EQ(RunHooks(nullptr, HOOK_POLL, nullptr, 0), 7);
    EXPECT_EQ(Trace, "ab7");
}

TEST_F(HooksTest, OtherTypesAllRunWithTheirArguments)
{
    ASSERT_NE(
        AddHook(HOOK_LATIN1, reinterpret_cast<RuntimeHookCallback>(ArgumentHook), const_cast<char *>("x"), 0),
        nullptr);
    ASSERT_NE(AddHook(HOOK_POLL, Poll, const_cast<char *>("9"), 0), nullptr);
    ASSERT_NE(
        AddHook(HOOK_LATIN1, reinterpret_cast<RuntimeHookCallback>(ArgumentHook), const_cast<char *>("y"), 0),
        nullptr);
    ASSERT_NE(AddHook(HOOK_DROPHANDLER, reinterpret_cast<RuntimeHookCallback>(ObjectHook),
                      const_cast<char *>(":u"), 0),
              nullptr);
    // The poll hook registered between the two is passed over. It would return 9, so both the
    // result and the trace show that it did not run.
    EXPECT_EQ(RunHooks(nullptr, HOOK_LATIN1, nullptr, 0), 0);
    EXPECT_EQ(Trace, "x0y0");
    Trace.clear();
    EXPECT_EQ(RunHooks(nullptr, HOOK_DROPHANDLER, const_cast<char *>("win"), 1), 0);
    EXPECT_EQ(Trace, "win:u1");
    Trace.clear();
    // Types 0 and 2 are stored; nothing of another type runs.
    EXPECT_NE(AddHook(0, Poll, const_cast<char *>("z"), 0), nullptr);
    EXPECT_NE(AddHook(2, Poll, const_cast<char *>("z"), 0), nullptr);
    // Both hooks carry the same tag, so a single letter in the trace shows that only type 0 ran.
    EXPECT_EQ(RunHooks(nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(Trace, "z");
}

TEST_F(HooksTest, RefusesUnknownTypes)
{
    EXPECT_EQ(AddHook(5, Poll, nullptr, 0), nullptr);
    EXPECT_EQ(AddHook(-1, Poll, nullptr, 0), nullptr);
}

// Disabling leaves the hook in the list, so once enabled again it runs in its old position between
// its neighbours.
TEST_F(HooksTest, DisabledHooksAreSkippedAndKeepTheirPlace)
{
    AddHook(HOOK_POLL, Poll, const_cast<char *>("a"), 0);
    RuntimeHook *b = AddHook(HOOK_POLL, Poll, const_cast<char *>("b"), 0);
    AddHook(HOOK_POLL, Poll, const_cast<char *>("c"), 0);
    SetHookDisabled(b, 1);
    RunHooks(nullptr, HOOK_POLL, nullptr, 0);
    EXPECT_EQ(Trace, "ac");
    Trace.clear();
    SetHookDisabled(b, 0);
    RunHooks(nullptr, HOOK_POLL, nullptr, 0);
    EXPECT_EQ(Trace, "abc");

    // A hook that is not in the list is ignored.
    RuntimeHook stray{};
    stray.type = HOOK_POLL;
    SetHookDisabled(&stray, 1);
    // The hook has a valid type and differs from a real one only in not being registered, so the
    // unchanged field shows that the list is searched before anything is written.
    EXPECT_EQ(stray.disabled, 0);
    RemoveHook(&stray);
    RemoveHook(nullptr);
}

// Covers the three ways of unlinking from a list: the head, an entry between two others and the
// tail. The run after each removal shows that the remaining links still hold.
TEST_F(HooksTest, RemovingFirstMiddleAndLastKeepsTheOrder)
{
    RuntimeHook *hooks[5];
    const char *tags[5] = {"a", "b", "c", "d", "e"};
    for (int i = 0; i < 5; ++i)
        hooks[i] = AddHook(HOOK_POLL, Poll, const_cast<char *>(tags[i]), 0);
    RemoveHook(hooks[0]);
    RunHooks(nullptr, HOOK_POLL, nullptr, 0);
    EXPECT_EQ(Trace, "bcde");
    Trace.clear();
    RemoveHook(hooks[2]);
    RunHooks(nullptr, HOOK_POLL, nullptr, 0);
    EXPECT_EQ(Trace, "bde");
    Trace.clear();
    RemoveHook(hooks[4]);
    RunHooks(nullptr, HOOK_POLL, nullptr, 0);
    EXPECT_EQ(Trace, "bd");
}

// A hook's handle exists only once AddHook has returned, and the user data already carries the
// trace tag, so the callback finds the handles here.
RuntimeHook *SelfRemoving = nullptr;
RuntimeHook *Victim = nullptr;

int RemovingHook(VmState *, void *userData)
{
    HooksTest::Trace += static_cast<const char *>(userData);
    // Removes the hook that is running and then the one right after it, so the run may rely
    // neither on the current entry nor on a successor noted before the call.
    RemoveHook(SelfRemoving);
    RemoveHook(Victim);
    return 0;
}

TEST_F(HooksTest, AHookMayRemoveHooksWhileRunning)
{
    AddHook(HOOK_POLL, Poll, const_cast<char *>("a"), 0);
    SelfRemoving =
        AddHook(HOOK_POLL, reinterpret_cast<RuntimeHookCallback>(RemovingHook), const_cast<char *>("r"), 0);
    Victim = AddHook(HOOK_POLL, Poll, const_cast<char *>("v"), 0);
    AddHook(HOOK_POLL, Poll, const_cast<char *>("b"), 0);
    RunHooks(nullptr, HOOK_POLL, nullptr, 0);
    // The victim is removed before its turn and leaves no trace, while the hook behind it is still
    // reached.
    EXPECT_EQ(Trace, "arb");
    Trace.clear();
    RunHooks(nullptr, HOOK_POLL, nullptr, 0);
    EXPECT_EQ(Trace, "ab");
}

// The last argument 1 marks a callback as foreign. Called directly, this one would log its tag,
// return 5 and end the run, so the lone letter from the second hook shows that it was not.
TEST_F(HooksTest, ForeignHooksGoThroughTheStub)
{
    AddHook(HOOK_POLL, Poll, const_cast<char *>("5"), 1);
    AddHook(HOOK_POLL, Poll, const_cast<char *>("a"), 0);
    // The stub calls nothing and answers 0, so the run goes on to the next hook.
    EXPECT_EQ(RunHooks(nullptr, HOOK_POLL, nullptr, 0), 0);
    EXPECT_EQ(Trace, "a");
}

} // namespace
