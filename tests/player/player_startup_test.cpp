// The declaration phase: REQUIRETAGS, shared image files, the command-line display overrides,
// the option table of a declared display, and the whole phase against recording commands.
#include "common/bounded_strings.h"
#include "common/error_codes.h"
#include "common/text_encoding.h"
#include "kernel/applet/applet.h"
#include "kernel/applet/payload.h"
#include "kernel/errors/errors.h"
#include "kernel/vfs/vfs.h"
#include "player/options.h"
#include "player/player.h"
#include "player/startup.h"
#include "player/startup_objects.h"
#include "support/player_test_support.h"
#include "vm/api.h"
#include "vm/auxlib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// Checks how the declarations of an applet turn into objects, first piece by piece and then as one
// phase. The early tests call the single steps directly: parsing plug-in tags, marking shared
// images, applying display overrides and building a display's option table. For the whole phase,
// Recorder is registered under the names of the creating commands, so CreateDeclaredObjects calls
// it and the tests read the calls from gCalls and gDirs. Those lists and the player's settings are
// global to the process, so the fixture resets them around each test. Describe and Serialize turn
// lists and VM values into text that can be compared in one step.
std::string Describe(const RequireTag *tags)
{
    std::string text;
    for (; tags; tags = tags->next) {
        text += tags->key;
        text += '=';
        // A tag holds either text or a number, and a null string marks the number. The quotes keep
        // the two apart, and std::to_string writes six decimals, so LEVEL=9 reads
        // "LEVEL=9.000000".
        text += tags->string ? "'" + std::string(tags->string) + "'" : std::to_string(tags->number);
        text += ';';
    }
    return text;
}

TEST(RequireTags, GroupsAreMatchedByPrefixAndParsed)
{
    // Each case gives the whole text, the plug-in asking and the tags it must get. The group name
    // has to begin the plug-in's name, in any case: "zip" serves "zipper", and "Zip" serves "ZIP".
    // The first matching group that has tags wins, so "zip[A=1] zip[B=2]" gives only A, while an
    // empty "Zip[]" lets the search go on. true becomes 1, $10 is hexadecimal and becomes 16, and
    // "12abc" stays text because it is not a number as a whole. Finding no group is success with
    // an empty list.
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
        // The list belongs to the caller, also where no group matched and it is null.
        FreeTagList(tags, 0);
    }
}

TEST(RequireTags, MalformedTextsFail)
{
    // The faults are, in order: no group name, a blank inside it, a key starting with a digit, a
    // key without a value, an open quote, a missing bracket, a missing comma, no brackets at all
    // and a missing key. In the last text the fault lies behind a group for another plug-in, so
    // skipping that group must not end the parsing.
    const char *bad[] = {"[x=1]",   "my zip[x=1]",  "zip[1x=1]", "zip[x 1]",        "zip[x='open]",
                         "zip[x=1", "zip[x=1 y=2]", "zip",       "png[x=1] zip[=2]"};
    for (const char *text : bad) {
        RequireTag *tags = nullptr;
        EXPECT_EQ(BuildRequireTags(text, "zip", &tags), ERR_REQUIRETAGFMT) << text;
        // A failed parse hands out no partial list, so the caller has nothing to free.
        EXPECT_EQ(tags, nullptr);
    }
}

// Builds the declaration list by hand in applet_, without an applet file. The tests run one step
// on the list and then read the result from the records of its objects.
class Declarations : public ::testing::Test
{
  protected:
    void TearDown() override { FreePreprocessorObjects(&applet_.declarations); }

    // Appends one image declaration with an id of its own, counted across all types, and returns
    // the object so that a test can look at its marks later.
    PreprocessorObject *Image(int type, const char *name, uint32_t flags = 0, int frames = 1)
    {
        ImageDeclaration record{};
        record.globalAlpha = -1;
        record.frames = frames;
        // ASSERT macros return without a value and so cannot be used in a function that returns
        // one; a failed add is reported here and the function goes on.
        EXPECT_EQ(
            AddPreprocessorObject(&applet_, type, ++ids_, name, -1, flags, 0, 0, nullptr, nullptr, &record),
            0);
        // New declarations go to the end of the list, so the last object is the one just added.
        PreprocessorObject *o = applet_.declarations;
        while (o->next)
            o = o->next;
        return o;
    }
    // The record pointer is untyped and its real type depends on the declaration, so this cast
    // holds only for objects made by Image.
    static ImageDeclaration &Record(PreprocessorObject *o)
    {
        return *static_cast<ImageDeclaration *>(o->record);
    }

    AppletRecord applet_{};
    CmdLineRecord cmdline_{};
    int ids_ = 0;
};

TEST_F(Declarations, SameFileIsLoadedOnceUnlessTransparencyIsLoaded)
{
    PreprocessorObject *a = Image(DECL_BRUSH, "pic.png");
    // The different case still counts as the same file. This brush wants the alpha channel, so the
    // first one, which does the loading, has to keep it for both.
    PreprocessorObject *b = Image(DECL_BRUSH, "PIC.png", DECLFLAG_LOADALPHA);
    // Loading the transparency rules out sharing: this brush neither uses the stored image nor
    // offers its own.
    PreprocessorObject *c = Image(DECL_BRUSH, "pic.png", DECLFLAG_LOADTRANSPARENCY);
    PreprocessorObject *d = Image(DECL_ANIM, "anim.gif", 0, 0);
    PreprocessorObject *e = Image(DECL_ANIM, "anim.gif", 0, 0);
    // Has to run after all the declarations are in the list, because the marks on the first user
    // of a file depend on those that follow it.
    MarkSharedImageFiles(&applet_);
    EXPECT_TRUE(Record(a).cache);
    EXPECT_TRUE(Record(a).cacheAlpha) << "the later one wants the alpha channel";
    EXPECT_TRUE(Record(b).cachedLoad);
    EXPECT_FALSE(Record(c).cachedLoad);
    EXPECT_FALSE(Record(c).cache);
    EXPECT_FALSE(Record(d).cache) << "an anim without frame count never shares";
    EXPECT_TRUE(Record(e).cachedLoad == 0);
}

TEST_F(Declarations, DisplayOverridesReachDisplayOneOrAll)
{
    ASSERT_EQ(AddDefaultDisplay(&applet_, "one"), 0);
    DisplayDeclaration second;
    InitDisplayDeclaration(&second);
    ASSERT_EQ(
        AddPreprocessorObject(&applet_, DECL_DISPLAY, 2, nullptr, 0, 0, 0, 0, nullptr, nullptr, &second), 0);
    // The 2 is the display mode that mode() below finds in display 1.
    applet_.overrides = DisplayOverrides{0, 0, 0, 0, 1.0, 0, 2, -1, -1, -1, 0};
    InitBackfillRecord(&applet_.backfill);
    applet_.displayFlags = DISPFLAG_BORDERLESS;
    // Looks the record up again at each call, so it shows what the latest ApplyDisplayOverrides
    // left there.
    auto mode = [&](int id) {
        return static_cast<DisplayDeclaration *>(FindDeclaration(&applet_, DECL_DISPLAY, id)->record)
            ->backfillOptions.displayMode;
    };
    // Without allDisplays only display 1 is changed, so display 2 stays at mode 1.
    ApplyDisplayOverrides(&cmdline_, &applet_);
    EXPECT_EQ(mode(1), 2);
    EXPECT_EQ(mode(2), 1);
    cmdline_.allDisplays = 1;
    // A value not used before tells a new write from what the first round left.
    applet_.overrides.displayMode = 7;
    ApplyDisplayOverrides(&cmdline_, &applet_);
    EXPECT_EQ(mode(1), 7);
    EXPECT_EQ(mode(2), 7);
    // From here on the overrides must have no effect: the 3 set next does not arrive, and display
    // 1 stays at 7.
    cmdline_.displayOptionsIgnored = 1;
    applet_.overrides.displayMode = 3;
    ApplyDisplayOverrides(&cmdline_, &applet_);
    EXPECT_EQ(mode(1), 7) << "the applet keeps its settings";
    auto *one = static_cast<DisplayDeclaration *>(FindDeclaration(&applet_, DECL_DISPLAY, 1)->record);
    EXPECT_EQ(one->flags & DISPFLAG_BORDERLESS, DISPFLAG_BORDERLESS);
}

TEST_F(Declarations, DefaultDisplayOptionTable)
{
    // The settings are global, so what an earlier test left there could change the option table.
    ResetPlayerSettings();
    ASSERT_EQ(AddDefaultDisplay(&applet_, nullptr), 0);
    auto *d = static_cast<DisplayDeclaration *>(applet_.declarations->record);
    // Layer scaling and auto scaling are both set to show which one decides the scale mode.
    d->flags |= DISPFLAG_LAYERSCALE | DISPFLAG_AUTOSCALE | DISPFLAG_SIZEABLE;
    d->dragRegionCount = 1;
    d->dragRegions[0] = DisplayRegion{1, 2, 3, 4, 5};
    VmState *state = VmOpen();
    ASSERT_NE(state, nullptr);
    PushDisplayOptions(state, applet_.declarations, true, 4);
    // Expects the option table on top of the stack. The key is replaced by its value, the text is
    // copied into a std::string before the value is popped, and the table is on top again for the
    // next call. A key that is not in the table reads as "nil".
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
    // The regions form a table of tables, which the lambda above cannot turn into text, so they
    // are fetched step by step. The outer table counts from 0.
    lua_pushstring(state, "dragregion");
    lua_gettable(state, -2);
    ASSERT_EQ(lua_type(state, -1), VM_TTABLE);
    VmRawGetIndex(state, -1, 0);
    ASSERT_EQ(lua_type(state, -1), VM_TTABLE);
    lua_settop(state, 0);
    VmClose(state);
}

TEST(PayloadNames, OnlyPlainFileNames)
{
    // Only the exact names "." and ".." are refused, so "..a" is a plain name. A backslash counts
    // as a separator as well, although Linux allows it in file names.
    for (const char *good : {"plugin", "a.b", "..a", "name with blank"})
        EXPECT_TRUE(IsPlainEntryName(good)) << good;
    for (const char *bad : {"", ".", "..", "../x", "a/b", "/abs", "a\\b"})
        EXPECT_FALSE(IsPlainEntryName(bad)) << bad;
}

} // namespace

// ---- The declaration phase against recording stand-ins of the creating commands -------------

namespace
{

// One text for each command call, in order; gDirs holds the matching folder at the same index.
std::vector<std::string> gCalls;
std::vector<std::string> gDirs; // the current directory at each call
// Returned by loadsample alone; with 0 every command succeeds.
ErrorCode gFailWith = 0;

// Gives a VM value a text that is the same in each run, so that whole calls can be compared as
// strings.
std::string Serialize(VmState *state, int index)
{
    switch (lua_type(state, index)) {
    case VM_TNUMBER: {
        char text[32];
        // Whole numbers come out without decimals, as in "width=10", and 14 digits are enough for
        // a colour such as 16711935.
        std::snprintf(text, sizeof text, "%.14g", lua_tonumber(state, index));
        return text;
    }
    case VM_TSTRING:
        return "'" + std::string(VmToString(state, index)) + "'";
    case VM_TLIGHTUSERDATA:
        // The address differs from run to run, so only the type is written.
        return "ud";
    case VM_TTABLE: {
        std::vector<std::string> fields;
        // The loop below pushes onto the stack, which would shift a negative index. With four
        // values on the stack, -1 becomes 4 and stays right.
        int table = index < 0 ? lua_gettop(state) + index + 1 : index;
        VmPushNil(state);
        while (VmNext(state, table)) {
            // Works on a copy of the key: turning a number into a string can change the value in
            // place, and VmNext needs the original key to find the next entry.
            lua_pushvalue(state, -2);
            std::string key =
                lua_type(state, -1) == VM_TNUMBER ? Serialize(state, -1) : VmToString(state, -1);
            lua_settop(state, -2);
            fields.push_back(key + "=" + Serialize(state, -1));
            // Pops the value but leaves the key, which VmNext takes off to go on from there.
            lua_settop(state, -2);
        }
        // A table is walked in no fixed order, so the fields are sorted; expected texts must list
        // their keys in this order too.
        std::sort(fields.begin(), fields.end());
        std::string text = "{";
        for (const std::string &field : fields)
            text += (text.size() > 1 ? "," : "") + field;
        return text + "}";
    }
    default:
        return "nil";
    }
}

// Stands in for all the creating commands: each registered closure carries its command's name as
// its upvalue, which becomes the start of the recorded text.
int Recorder(VmState *state)
{
    lua_pushvalue(state, VmUpvalueIndex(1));
    std::string call = std::string(VmToString(state, -1)) + "(";
    // Takes the name off again so that the stack top equals the number of arguments.
    lua_settop(state, -2);
    for (int i = 1; i <= lua_gettop(state); ++i)
        call += (i > 1 ? ", " : "") + Serialize(state, i);
    gCalls.push_back(call + ")");
    char cwd[4096];
    // An empty entry is added if the folder cannot be read, so both lists stay in step.
    gDirs.emplace_back(getcwd(cwd, sizeof cwd) ? cwd : "");
    // The bracket belongs to the prefix, so that no command with a longer name can match.
    if (call.rfind("opendirectory(", 0) == 0) {
        // The command owns the tree it is handed.
        lua_pushstring(state, "__direntries");
        // The options are the third argument, after id and name. They were turned into text above,
        // so the tree can be released now.
        lua_gettable(state, 3);
        FreeLinkedDirTree(static_cast<LinkedDirNode *>(VmToUserdata(state, -1)));
    }
    return gFailWith && call.rfind("loadsample(", 0) == 0 ? gFailWith : 0;
}

// Runs the real loading and creating steps in this process, on a VM whose creating commands are
// all replaced by Recorder. The player state and the VM registry point at the applet and
// command-line records of the fixture, so these must stay in place until TearDown.
class DeclarationPhase : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        gCalls.clear();
        gDirs.clear();
        gFailWith = 0;
        Player = PlayerProcessState{};
        ResetPlayerSettings();
        PlayerConfig.noChdir = 1;
        Utf8Mode = 1;
        state_ = VmOpen();
        InstallKernelVmServices();
        KernelErrorAttributes.exitOnError = 1;
        ResetErrorContext();
        applet_.versionMajor = 8;
        cmdline_.quiet = 1;
        Player.mainVm = state_;
        Player.currentApplet = &applet_;
        VmRegistrySetPointer(state_, "applet", &applet_);
        VmRegistrySetPointer(state_, "clargs", &cmdline_);
        for (const char *name :
             {"loadbgpic", "loadbrush", "loadanim", "openmusic", "loadsample", "createbutton",
              "createkeydown", "loadsprite", "openfile", "openfont", "openvideo", "createmenu", "loadicon",
              "createicon", "opendirectory", "createdisplay"}) {
            // The name is pushed twice: the first is the key in the table of globals, the second
            // becomes the closure's upvalue.
            lua_pushstring(state_, name);
            lua_pushstring(state_, name);
            VmPushCClosure(state_, Recorder, 1);
            lua_settable(state_, VM_GLOBALSINDEX);
        }
    }
    void TearDown() override
    {
        FreeAppletContents(&applet_);
        FreeAppIconSlots();
        VmClose(state_);
        VmSetHost(nullptr);
        // Drops the pointers to the closed VM and to this fixture's applet, which would otherwise
        // reach the next test.
        Player = PlayerProcessState{};
        ResetPlayerSettings();
        ResetErrorContext();
        SetPlayerQuiet(nullptr, 0);
    }

    // Writes the applet to a file, loads it into applet_ and creates its objects. Returns the
    // first error; when loading fails, no object is tried.
    ErrorCode Run(const vxpack::AppletBuilder &builder)
    {
        std::string path = dir_.File("phase.vxa");
        playertest::WriteBytes(path, builder.Build());
        StrCopy(cmdline_.appletPath, sizeof cmdline_.appletPath, path.c_str());
        ErrorCode error = LoadApplet(state_, &cmdline_, &applet_);
        if (!error) error = CreateDeclaredObjects(state_, &cmdline_, &applet_);
        lua_settop(state_, 0);
        return error;
    }

    static vxpack::Declaration Declare(int type, int id, const std::string &name,
                                       const vxpack::Bytes &part = {})
    {
        vxpack::Declaration d;
        d.type = type;
        d.id = id;
        d.name = name;
        d.typePart = part;
        d.line = 40 + id;
        return d;
    }

    playertest::TempDir dir_;
    VmState *state_ = nullptr;
    CmdLineRecord cmdline_{};
    AppletRecord applet_{};
};

TEST_F(DeclarationPhase, EachObjectIsMadeByItsCommandDisplaysLast)
{
    // The display stands first here, yet its command must come last. The two brushes name the same
    // file in different case, so one is stored and the other taken from the store.
    std::vector<vxpack::Declaration> d = {
        Declare(vxpack::kDisplay, 1, "", vxpack::DisplayPart(320, 240, 0x400, "Main")),
        Declare(vxpack::kBrush, 2, "pic.png", vxpack::BrushPart(10, 20, 0, 0, 128)),
        Declare(vxpack::kBrush, 3, "PIC.PNG", vxpack::BrushPart()),
        Declare(vxpack::kButton, 4, "", vxpack::ButtonPart(1, 2, 30, 40)),
        Declare(vxpack::kKeyDown, 5, "ESC"),
        Declare(vxpack::kFile, 6, "f.txt"),
        Declare(vxpack::kFont, 7, ":::default_sans"),
        Declare(vxpack::kMenu, 8, "", vxpack::MenuPart({"File"})),
        Declare(vxpack::kIcon, 9, "", vxpack::IconBrushPart({2})),
        Declare(vxpack::kDirectory, 10, "dir", vxpack::DirectoryPart({"a.txt"})),
        Declare(vxpack::kMusic, 11, "m.mod"),
    };
    // The indexes are positions in the list and not object ids: d[1] is brush 2.
    d[1].loader = "inbuilt";
    // Appears in decimal in the call, as transparency=16711935.
    d[1].value = 0xFF00FF;
    d[3].value = -1;
    // The value becomes the font size, and the flags below come out as engine=3 and usepoints=1.
    d[6].value = 12;
    d[6].flags = 0x20003;
    d[5].adapter = "zip";
    // Entry 9 is the directory, where the value turns into recursive=1.
    d[9].value = 1;
    ASSERT_EQ(Run(vxpack::AppletBuilder().Declarations(d).Script(playertest::PrintChunk("x"))), 0);
    std::vector<std::string> expected = {
        "loadbrush(2, 'pic.png', {cache='pic.png',display=nil,fpr=nil,globalalpha=128,hardware=0,height=20,"
        "loader='inbuilt',scaleheight=0,scalewidth=0,smoothscale=0,transparency=16711935,width=10,x=0,y=0})",
        "loadbrush(3, 'PIC.PNG', {cachedload='PIC.PNG',hardware=0,height=0,scaleheight=0,scalewidth=0,"
        "smoothscale=0,width=0,x=0,y=0})",
        "createbutton(4, 1, 2, 30, 40)",
        "createkeydown(5, 'ESC')",
        "openfile(6, 'f.txt', 1005, {adapter='zip'})",
        "openfont(7, ':::default_sans', 12, {engine=3,usepoints=1})",
        "createmenu(8, {0={0='File',flags=0,id='id0'}})",
        "createicon(9, {0={image=2,type=3}})",
        "opendirectory(10, 'dir', {__direntries=ud,__emptydir=0,recursive=1})",
        "openmusic(11, 'm.mod')",
    };
    // Ten objects and the display make at least eleven calls. Stopping here on fewer keeps the
    // indexing below within the list.
    ASSERT_GE(gCalls.size(), expected.size() + 1);
    // The first brush: compare without the keys that are absent anyway.
    std::string first = gCalls[0];
    EXPECT_NE(first.find("cache='pic.png'"), std::string::npos) << first;
    EXPECT_NE(first.find("globalalpha=128"), std::string::npos) << first;
    EXPECT_NE(first.find("loader='inbuilt'"), std::string::npos) << first;
    EXPECT_NE(first.find("transparency=16711935"), std::string::npos) << first;
    EXPECT_EQ(first.find("fpr"), std::string::npos) << "frames belong to anims and sprites";
    // Starts at 1 because the first brush was checked key by key: its expected text lists nil
    // keys, which a VM table never holds.
    for (size_t i = 1; i < expected.size(); ++i)
        EXPECT_EQ(gCalls[i], expected[i]);
    std::string display = gCalls.back();
    EXPECT_EQ(display.rfind("createdisplay(1, {", 0), 0u) << display;
    EXPECT_NE(display.find("title='Main'"), std::string::npos) << display;
    EXPECT_NE(display.find("width=320"), std::string::npos) << display;
    EXPECT_NE(display.find("active=1"), std::string::npos) << display;
    EXPECT_EQ(applet_.declarations, nullptr) << "the declarations go once the objects exist";
}

TEST_F(DeclarationPhase, DefaultDisplayWhenNoneIsDeclared)
{
    ASSERT_EQ(Run(vxpack::AppletBuilder().Script(playertest::PrintChunk("x"))), 0);
    // One call means that nothing but the default display was made.
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_NE(gCalls[0].find("title='Veltrixon'"), std::string::npos) << gCalls[0];
    EXPECT_NE(gCalls[0].find("width=640"), std::string::npos);
    EXPECT_NE(gCalls[0].find("height=480"), std::string::npos);
    EXPECT_NE(gCalls[0].find("x=-100000"), std::string::npos);
    EXPECT_NE(gCalls[0].find("active=1"), std::string::npos);
}

TEST_F(DeclarationPhase, FailingObjectStopsThePhaseNamingItsCommandAndLine)
{
    // Only the sample fails. The music after it and the default display would both succeed, so any
    // further call would show that the phase went on.
    gFailWith = ERR_LOADSOUND;
    ASSERT_EQ(
        Run(vxpack::AppletBuilder()
                .Declarations({Declare(vxpack::kSample, 3, "s.wav"), Declare(vxpack::kMusic, 4, "m.mod")})
                .Script(playertest::PrintChunk("x"))),
        ERR_LOADSOUND);
    ASSERT_EQ(gCalls.size(), 1u) << "nothing after the failing object, no display";
    EXPECT_STREQ(CurrentErrorContext.functionName, "LoadSample");
    EXPECT_EQ(CurrentErrorContext.line, 43);
}

// Declares a sample with the folder current, as a plug-in or an include would.
void DeclareIn(AppletRecord *applet, const std::string &folder, int id)
{
    // The current folder belongs to the whole process, so a test that calls this has to save its
    // own folder first and return to it. A failed assertion leaves only this helper, not the
    // calling test.
    ASSERT_EQ(chdir(folder.c_str()), 0);
    ASSERT_EQ(
        AddPreprocessorObject(applet, DECL_SAMPLE, id, "s.wav", -1, 0, id, 0, nullptr, nullptr, nullptr), 0);
}

TEST_F(DeclarationPhase, ObjectsAreMadeInTheirDeclarationDirectories)
{
    char start[4096];
    ASSERT_NE(getcwd(start, sizeof start), nullptr);
    // These paths are compared with what getcwd reports, which has symbolic links resolved, so the
    // test folder's own path must hold none.
    std::string a = dir_.File("a"), b = dir_.File("b");
    ASSERT_EQ(mkdir(a.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(b.c_str(), 0700), 0);
    DeclareIn(&applet_, a, 1);
    DeclareIn(&applet_, b, 2);
    DeclareIn(&applet_, a, 3);
    ASSERT_EQ(chdir(a.c_str()), 0);
    // The third object's folder equals the start folder but not the one current after the
    // second object: it must be entered again.
    ASSERT_EQ(CreateDeclaredObjects(state_, &cmdline_, &applet_), 0);
    char after[4096];
    ASSERT_NE(getcwd(after, sizeof after), nullptr);
    EXPECT_EQ(std::string(after), a) << "the start folder is current again";
    // Goes back before the checks on gDirs, so that a failed one cannot leave the following tests
    // in a folder that is about to go.
    ASSERT_EQ(chdir(start), 0);
    ASSERT_GE(gDirs.size(), 3u);
    EXPECT_EQ(gDirs[0], a);
    EXPECT_EQ(gDirs[1], b);
    EXPECT_EQ(gDirs[2], a);
}

TEST_F(DeclarationPhase, ADeclarationDirectoryThatCannotBeEnteredFails)
{
    char start[4096];
    ASSERT_NE(getcwd(start, sizeof start), nullptr);
    std::string gone = dir_.File("gone");
    ASSERT_EQ(mkdir(gone.c_str(), 0700), 0);
    DeclareIn(&applet_, gone, 1);
    // Makes the test folder the start folder of the phase, which must be current again after the
    // failure.
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    // The declaration still refers to this folder, but it can no longer be entered.
    ASSERT_EQ(rmdir(gone.c_str()), 0);
    EXPECT_EQ(CreateDeclaredObjects(state_, &cmdline_, &applet_), ERR_DIRLOCK);
    EXPECT_TRUE(gCalls.empty()) << "the object is not made elsewhere";
    char after[4096];
    ASSERT_NE(getcwd(after, sizeof after), nullptr);
    EXPECT_EQ(std::string(after), dir_.path());
    ASSERT_EQ(chdir(start), 0);
}

TEST_F(DeclarationPhase, DisplayOptionsOfTheCommandLineReachDisplayOne)
{
    // Set before Run, so the values have to pass through loading and creating. In full screen the
    // width of 640 arrives as __restorewidth, the factor 2.0 as scalefactor=2, the monitor 1 as
    // monitor=2 because the table counts from 1, and 24 as scrdepth.
    applet_.overrides = DisplayOverrides{640, 0, 0, 0, 2.0, 1, 2, -1, -1, 24, 0};
    InitBackfillRecord(&applet_.backfill);
    applet_.displayFlags = 0x1;
    ASSERT_EQ(Run(vxpack::AppletBuilder().Script(playertest::PrintChunk("x"))), 0);
    ASSERT_EQ(gCalls.size(), 1u);
    for (const char *key : {"mode='fullscreen'", "borderless=1", "scalefactor=2", "monitor=2", "scrdepth=24",
                            "__restorewidth=640"})
        EXPECT_NE(gCalls[0].find(key), std::string::npos) << key << " in " << gCalls[0];
}

} // namespace
