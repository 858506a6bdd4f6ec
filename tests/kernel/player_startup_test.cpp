// The declaration phase's parts: REQUIRETAGS, shared image files, the command-line display
// overrides and the option table that creates a declared display.
#include "kernel/applet.h"
#include "kernel/error_codes.h"
#include "kernel/options.h"
#include "kernel/payload.h"
#include "kernel/startup_objects.h"
#include "vm/api.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

// Builds small inputs by hand, runs one startup step on them and reads the result back from the
// same structures. Describe flattens a tag list into text, so a single comparison covers keys,
// values and order, with a null list giving an empty string. The Declarations fixture owns an
// applet record whose object list the tests fill first. File sharing, display overrides and the
// option table then work on that list, and TearDown frees it.
std::string Describe(const RequireTag *tags)
{
    std::string text;
    for (; tags; tags = tags->next) {
        text += tags->key;
        text += '=';
        // A tag without a string holds a number, and std::to_string prints a floating-point value
        // with six decimals, which is why 9 is expected as 9.000000.
        text += tags->string ? "'" + std::string(tags->string) + "'" : std::to_string(tags->number);
        text += ';';
    }
    return text;
}

// A group applies when its name is a prefix of the plug-in's name in any case, so a zip group
// serves zipper. The first group with tags wins, an empty group does not end the search, and
// finding no group is a success with an empty list.
TEST(RequireTags, GroupsAreMatchedByPrefixAndParsed)
{
    // Values without quotes become numbers only when the whole text is one: $10 is hexadecimal and
    // gives 16, true and false give 1 and 0, but 12abc and two stay strings.
    struct Case {
        const char *text;
        const char *plugin;
        const char *tags;
    } cases[] = {
        {"zip[LEVEL=9, NAME='a b']", "zip", "LEVEL=9.000000;NAME='a b';"},
        {"  zip [ on = true , off=false,x=$10 ]", "zipper", "on=1.000000;off=0.000000;x=16.000000;"},
        {"png[A=1] zip[B=two]", "zip", "B='two';"},
        {"Zip[] zip[C=3]", "ZIP", "C=3.000000;"},
        {"zip[A=1] zip[B=2]", "zip", "A=1.000000;"},
        {"png[A=1]", "zip", ""},
        {"zip[N=12abc]", "zip", "N='12abc';"},
    };
    for (const Case &c : cases) {
        RequireTag *tags = nullptr;
        ASSERT_EQ(BuildRequireTags(c.text, c.plugin, &tags), 0) << c.text;
        EXPECT_EQ(Describe(tags), c.tags) << c.text;
        FreeTagList(tags, 0);
    }
}

// The cases are a missing or two-word group name, a key that starts with a digit, a missing equals
// sign, an open quote, an open bracket, a missing comma, no bracket at all and an empty key.
TEST(RequireTags, MalformedTextsFail)
{
    const char *bad[] = {"[x=1]",   "my zip[x=1]",  "zip[1x=1]", "zip[x 1]",        "zip[x='open]",
                         "zip[x=1", "zip[x=1 y=2]", "zip",       "png[x=1] zip[=2]"};
    for (const char *text : bad) {
        RequireTag *tags = nullptr;
        EXPECT_EQ(BuildRequireTags(text, "zip", &tags), ERR_REQUIRETAGFMT) << text;
        // A failure leaves no partial list behind, so there is nothing to free.
        EXPECT_EQ(tags, nullptr);
    }
}

class Declarations : public ::testing::Test
{
  protected:
    void TearDown() override { FreePreprocessorObjects(&applet_.declarations); }

    PreprocessorObject *Image(int type, const char *name, uint32_t flags = 0, int frames = 1)
    {
        ImageDeclaration record{};
        record.globalAlpha = -1;
        record.frames = frames;
        // EXPECT and not ASSERT, because ASSERT can only be used in functions that return void.
        EXPECT_EQ(
            AddPreprocessorObject(&applet_, type, ++ids_, name, -1, flags, 0, 0, nullptr, nullptr, &record),
            0);
        // New objects go to the end of the list, so the last one is the one just added.
        PreprocessorObject *o = applet_.declarations;
        while (o->next)
            o = o->next;
        return o;
    }
    // The cast holds only for objects made by Image, whose record is an ImageDeclaration.
    static ImageDeclaration &Record(PreprocessorObject *o)
    {
        return *static_cast<ImageDeclaration *>(o->record);
    }

    AppletRecord applet_{};
    CmdLineRecord cmdline_{};
    int ids_ = 0;
};

// The first user of a file is marked to keep it and later users to take the kept copy; names match
// in any case. Here b finds a and also asks it for the alpha channel, while c stays out in both
// roles because of its transparency flag.
TEST_F(Declarations, SameFileIsLoadedOnceUnlessTransparencyIsLoaded)
{
    PreprocessorObject *a = Image(DECL_BRUSH, "pic.png");
    PreprocessorObject *b = Image(DECL_BRUSH, "PIC.png", DECLFLAG_LOADALPHA);
    PreprocessorObject *c = Image(DECL_BRUSH, "pic.png", DECLFLAG_LOADTRANSPARENCY);
    PreprocessorObject *d = Image(DECL_ANIM, "anim.gif", 0, 0);
    PreprocessorObject *e = Image(DECL_ANIM, "anim.gif", 0, 0);
    MarkSharedImageFiles(&applet_);
    EXPECT_TRUE(Record(a).cache);
    EXPECT_TRUE(Record(a).cacheAlpha) << "the later one wants the alpha channel";
    EXPECT_TRUE(Record(b).cachedLoad);
    EXPECT_FALSE(Record(c).cachedLoad);
    EXPECT_FALSE(Record(c).cache);
    EXPECT_FALSE(Record(d).cache) << "an anim without frame count never shares";
    // Names the same file as d, but a frame count of 0 keeps both out of sharing.
    EXPECT_TRUE(Record(e).cachedLoad == 0);
}

TEST_F(Declarations, DisplayOverridesReachDisplayOneOrAll)
{
    ASSERT_EQ(AddDefaultDisplay(&applet_, "one"), 0);
    DisplayDeclaration second;
    InitDisplayDeclaration(&second);
    ASSERT_EQ(
        AddPreprocessorObject(&applet_, DECL_DISPLAY, 2, nullptr, 0, 0, 0, 0, nullptr, nullptr, &second), 0);
    // The 2 is the display mode, the override that the checks below follow.
    applet_.overrides = DisplayOverrides{0, 0, 0, 0, 1.0, 0, 2, -1, -1, -1, 0};
    InitBackfillRecord(&applet_.backfill);
    applet_.displayFlags = DISPFLAG_BORDERLESS;
    // Looks the display up again on each call, so it reports the record's current mode.
    auto mode = [&](int id) {
        return static_cast<DisplayDeclaration *>(FindDeclaration(&applet_, DECL_DISPLAY, id)->record)
            ->backfillOptions.displayMode;
    };
    ApplyDisplayOverrides(&cmdline_, &applet_);
    EXPECT_EQ(mode(1), 2);
    // Without allDisplays only display 1 is overridden, so the second keeps the mode it was
    // initialised with.
    EXPECT_EQ(mode(2), 1);
    cmdline_.allDisplays = 1;
    applet_.overrides.displayMode = 7;
    ApplyDisplayOverrides(&cmdline_, &applet_);
    EXPECT_EQ(mode(1), 7);
    EXPECT_EQ(mode(2), 7);
    cmdline_.displayOptionsIgnored = 1;
    applet_.overrides.displayMode = 3;
    ApplyDisplayOverrides(&cmdline_, &applet_);
    EXPECT_EQ(mode(1), 7) << "the applet keeps its settings";
    auto *one = static_cast<DisplayDeclaration *>(FindDeclaration(&applet_, DECL_DISPLAY, 1)->record);
    EXPECT_EQ(one->flags & DISPFLAG_BORDERLESS, DISPFLAG_BORDERLESS);
}

TEST_F(Declarations, DefaultDisplayOptionTable)
{
    ResetPlayerSettings();
    ASSERT_EQ(AddDefaultDisplay(&applet_, nullptr), 0);
    auto *d = static_cast<DisplayDeclaration *>(applet_.declarations->record);
    d->flags |= DISPFLAG_LAYERSCALE | DISPFLAG_AUTOSCALE | DISPFLAG_SIZEABLE;
    d->dragRegionCount = 1;
    d->dragRegions[0] = DisplayRegion{1, 2, 3, 4, 5};
    VmState *state = VmOpen();
    ASSERT_NE(state, nullptr);
    PushDisplayOptions(state, applet_.declarations, true, 4);
    // Expects the option table on top of the stack and leaves it there. The text is copied into a
    // std::string before the value is popped, since the VM's pointer is only good while the value
    // is on the stack.
    auto field = [&](const char *key) {
        lua_pushstring(state, key);
        lua_gettable(state, -2);
        std::string text = lua_type(state, -1) == VM_TNIL ? "nil" : VmToString(state, -1);
        lua_settop(state, -2);
        return text;
    };
    EXPECT_EQ(field("title"), "Veltrixon");
    EXPECT_EQ(field("width"), "nil") << "display 1 shows the declared BGPIC 1";
    EXPECT_EQ(field("bgpic"), "1");
    EXPECT_EQ(field("active"), "1");
    EXPECT_EQ(field("x"), "-100000");
    EXPECT_EQ(field("scalemode"), "2") << "layer scaling wins";
    EXPECT_EQ(field("smoothscale"), "1") << "asked by a plug-in";
    EXPECT_EQ(field("sizeable"), "1");
    EXPECT_EQ(field("mode"), "windowed");
    EXPECT_EQ(field("monitor"), "1");
    EXPECT_EQ(field("menu"), "nil");
    EXPECT_EQ(field("scalefactor"), "nil");
    lua_pushstring(state, "dragregion");
    lua_gettable(state, -2);
    ASSERT_EQ(lua_type(state, -1), VM_TTABLE);
    // The list of drag regions starts at index 0, not at 1 as is usual in Lua.
    VmRawGetIndex(state, -1, 0);
    ASSERT_EQ(lua_type(state, -1), VM_TTABLE);
    lua_settop(state, 0);
    VmClose(state);
}

// A name must be a single path element. Only the exact names . and .. are refused, so ..a passes,
// while a slash or backslash anywhere is enough to refuse.
TEST(PayloadNames, OnlyPlainFileNames)
{
    for (const char *good : {"plugin", "a.b", "..a", "name with blank"})
        EXPECT_TRUE(IsPlainEntryName(good)) << good;
    for (const char *bad : {"", ".", "..", "../x", "a/b", "/abs", "a\\b"})
        EXPECT_FALSE(IsPlainEntryName(bad)) << bad;
}

} // namespace
