// The plug-in list: the plug-in folders, a library plug-in's command called from a script,
// SKIPPLUGINS, loading and requiring by name.
#include "plugin_fixture.h"

#include "common/bounded_strings.h"

namespace plugintest
{
namespace
{

// The tests lay out files with Place, load them, and then look at the result from two sides: the
// list that starts at FirstPluginEntry, and the commands as a script sees them.
class RegistryTest : public PluginTest
{
  protected:
    // testlib.add(2, 3) and testlib.initcount() from an assembled script.
    void ExpectLibraryWorks()
    {
        // The sum lands in r1 and the counter in r2, so "return r1 3" hands back both, as stack
        // slots 1 and 2. A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_EQ(RunAsm(R"(
            getglobal r0 "testlib"
            gettable r1 r0 "add"
            loadconst r2 2
            loadconst r3 3
            call r1 3 2
            gettable r2 r0 "initcount"
            call r2 1 2
            return r1 3
        )"),
                  0);
        ASSERT_EQ(lua_gettop(L), 2);
        EXPECT_EQ(lua_tonumber(L, 1), 5);
        EXPECT_EQ(lua_tonumber(L, 2), 1) << "InitLibrary runs once";
    }

    // The library's table stays in slot 1 below the function, and the call replaces the function
    // with its one result. The call's code is checked because an error message read as a number
    // would give 0, which a counter can also hold.
    double CallNumber(const char *command)
    {
        lua_settop(L, 0);
        lua_pushstring(L, "testlib");
        lua_gettable(L, VM_GLOBALSINDEX);
        lua_pushstring(L, command);
        lua_gettable(L, -2);
        EXPECT_EQ(lua_pcall(L, 0, 1, 0), 0);
        return lua_tonumber(L, -1);
    }

    // No file of this name is created; the path serves to locate the folders beside it.
    std::string PlayerPath() const { return (temp / "veltrixon").string(); }
};

TEST_F(RegistryTest, CommandOfALibraryPluginInThePluginsFolder)
{
    Place("testlib.vxp", "Plugins");
    ASSERT_EQ(LoadPlugins(L, PlayerPath().c_str(), nullptr, nullptr), 0);
    ASSERT_NE(FirstPluginEntry(), nullptr);
    EXPECT_STREQ(FirstPluginEntry()->fileName, "testlib.vxp");
    ExpectLibraryWorks();
}

TEST_F(RegistryTest, CommandOfALinkedPluginInTheTemporaryFolder)
{
    // Place returns the file's path, while the loader wants its folder. There is no Plugins folder
    // in this test, and loading must succeed without one.
    fs::path linked = Place("testlib.vxp", "linked").parent_path();
    ASSERT_EQ(LoadPlugins(L, PlayerPath().c_str(), linked.c_str(), nullptr), 0);
    ExpectLibraryWorks();
}

TEST_F(RegistryTest, OnlyThePluginsFolderBesideThePlayerIsScanned)
{
    // Beside the player itself (the applet's folder in linked mode) nothing is loaded.
    Place("testlib.vxp", "");
    ASSERT_EQ(LoadPlugins(L, PlayerPath().c_str(), nullptr, nullptr), 0);
    EXPECT_EQ(FirstPluginEntry(), nullptr);
}

TEST_F(RegistryTest, AFailingPluginIsLeftOutAndTheScanGoesOn)
{
    // The result is the same whichever file the scan meets first: loading reports success, the
    // list has one entry, and the script shows that it is testlib.
    Place("refuse.vxp", "Plugins");
    Place("testlib.vxp", "Plugins");
    ASSERT_EQ(LoadPlugins(L, PlayerPath().c_str(), nullptr, nullptr), 0);
    ASSERT_NE(FirstPluginEntry(), nullptr);
    EXPECT_EQ(FirstPluginEntry()->next, nullptr);
    ExpectLibraryWorks();
}

TEST_F(RegistryTest, TheLinkedCopyWinsOverTheSameFileName)
{
    fs::path linked = Place("testlib.vxp", "linked").parent_path();
    Place("testlib.vxp", "Plugins");
    ASSERT_EQ(LoadPlugins(L, PlayerPath().c_str(), linked.c_str(), nullptr), 0);
    ASSERT_NE(FirstPluginEntry(), nullptr);
    EXPECT_EQ(FirstPluginEntry()->next, nullptr);
    // Both copies have the same file name and content, so the folder in the entry's path is what
    // tells them apart.
    EXPECT_EQ(fs::path(FirstPluginEntry()->path).parent_path(), linked);
}

TEST_F(RegistryTest, CountingModeOnlyCounts)
{
    Place("testlib.vxp", "Plugins");
    Place("services.vxp", "Plugins");
    // A real plug-in under another extension: the count of 2 shows that the file's name decides,
    // not its content.
    Place("services.vxp", "Plugins", "readme.txt");
    int count = 0;
    ASSERT_EQ(ScanAppPluginFolders(PlayerPath().c_str(), nullptr, nullptr, &count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(FirstPluginEntry(), nullptr);
}

// Skipped and underscored files are only registered and are loaded when required by name.
TEST_F(RegistryTest, SkippedAndUnderscoredPluginsLoadOnDemand)
{
    struct Case {
        const char *file;
        const char *skip;
    };
    // The skip list matches a name without its extension among others parted by "|", a full file
    // name, or everything with "*"; the last case skips nothing and relies on the underscore.
    const Case cases[] = {{"testlib.vxp", "jpeg|testlib"},
                          {"testlib.vxp", "testlib.vxp"},
                          {"testlib.vxp", "*"},
                          {"_testlib.vxp", nullptr}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " skip " + (c.skip ? c.skip : "none"));
        Place("testlib.vxp", "Plugins", c.file);
        ASSERT_EQ(LoadPlugins(L, PlayerPath().c_str(), nullptr, c.skip), 0);
        PluginListEntry *entry = FirstPluginEntry();
        ASSERT_NE(entry, nullptr);
        // A null handle marks an entry that is known but not loaded. Loading by name fills in this
        // same entry, so the pointer stays good for the checks below.
        EXPECT_EQ(entry->handle, nullptr);
        EXPECT_STREQ(entry->fileName, "testlib.vxp");

        uint32_t flags = 0;
        ASSERT_EQ(LoadPluginByName(L, "testlib", 0, 0, 0, 0, nullptr, &flags), 0);
        ASSERT_NE(entry->handle, nullptr);
        EXPECT_EQ(flags, 4u) << "the plug-in's start-up flags";
        ExpectLibraryWorks();

        // Both steps are needed between cases: the list must be empty again, and a testlib.vxp
        // left in the folder would be loaded at start-up beside the underscored copy of the last
        // case.
        UnloadAllPlugins();
        fs::remove_all(temp / "Plugins");
    }
}

TEST_F(RegistryTest, RequirePluginRunsOnce)
{
    Place("testlib.vxp", "Plugins");
    ASSERT_EQ(LoadPlugins(L, PlayerPath().c_str(), nullptr, nullptr), 0);
    EXPECT_EQ(CallNumber("requirecount"), 0);
    // The plug-in is required by two routes, once with the extension and once without, and its
    // counter must still go from 0 to 1 and no further.
    ASSERT_EQ(RequirePlugins(L, "testlib"), 0);
    ASSERT_EQ(LoadPluginByName(L, "testlib.vxp", 0, 0, 0, 1, nullptr, nullptr), 0);
    EXPECT_EQ(CallNumber("requirecount"), 1);
    EXPECT_EQ(FirstPluginEntry()->required, 1u);
    EXPECT_EQ(GetPluginInfo(FirstPluginEntry()->handle)->required, 1u);
}

TEST_F(RegistryTest, MinimumVersionAndUnknownNames)
{
    Place("testlib.vxp", "Plugins"); // version 2.4
    ASSERT_EQ(LoadPlugins(L, PlayerPath().c_str(), nullptr, nullptr), 0);
    struct Case {
        const char *name;
        int version, revision;
        ErrorCode code;
        const char *message;
    };
    // The version is compared before the revision: 1.9 is met by 2.4 although 9 is more than 4,
    // while 2.5 and 3.0 are not. Case does not matter in names, the extension is added just where
    // it is absent, and a request for 0.0 leaves the version out of the message.
    const Case cases[] = {
        {"testlib", 2, 4, 0, ""},
        {"testlib", 1, 9, 0, ""},
        {"TestLib", 0, 0, 0, ""},
        {"testlib", 2, 5, 1494, "This program requires testlib.vxp 2.5!"},
        {"testlib", 3, 0, 1494, "This program requires testlib.vxp 3.0!"},
        {"nothere", 0, 0, 1494, "This program requires nothere.vxp!"},
        {"nothere.vxp", 1, 0, 1494, "This program requires nothere.vxp 1.0!"},
    };
    for (const Case &c : cases) {
        ErrorCode code = LoadPluginByName(L, c.name, c.version, c.revision, 1, 0, nullptr, nullptr);
        EXPECT_EQ(code, c.code) << c.name << " " << c.version << "." << c.revision;
        if (code != 0) {
            EXPECT_EQ(ErrorText(code), c.message);
        }
    }
}

TEST_F(RegistryTest, ConstantsOfTheLibraryAreRegistered)
{
    Place("testlib.vxp", "Plugins");
    ASSERT_EQ(LoadPlugins(L, PlayerPath().c_str(), nullptr, nullptr), 0);
    const char *text = nullptr;
    double number = 0;
    // The lookup returns 1 when it finds the name; a numeric constant is delivered through the
    // last pointer.
    ASSERT_EQ(LookupConstant(L, "TESTLIB_ANSWER", &text, &number), 1);
    EXPECT_EQ(number, 42);
}

TEST_F(RegistryTest, ACommandsErrorCodeReachesTheScript)
{
    Place("testlib.vxp", "Plugins");
    ASSERT_EQ(LoadPlugins(L, PlayerPath().c_str(), nullptr, nullptr), 0);
    // RunAsm returns the protected call's code, so the number seen here is the command's own,
    // passed on unchanged.
    EXPECT_EQ(RunAsm(R"(
        getglobal r0 "testlib"
        gettable r1 r0 "refuse"
        call r1 1 1
        return r0 1
    )"),
              1055);
}

} // namespace
} // namespace plugintest
