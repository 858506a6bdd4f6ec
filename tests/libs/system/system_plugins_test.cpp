// The plug-in commands in one VM: loading a library plug-in at run time and calling it,
// the information table with its capability bits, finding, disabling and enabling.
#include "libs/system/system_fixture.h"

#include "common/error_codes.h"
#include "kernel/registry/hooks.h"
#include "kernel/registry/registries.h"
#include "plugins/internal.h"
#include "plugins/plugins.h"

namespace
{

using libtest::Arg;
using libtest::Fields;
using systemtest::SystemTest;

namespace fs = std::filesystem;

// Loads a real library plug-in, copied from the build folder into the test's own folder, and
// checks it from three sides: by calling it in a script, by the tables the commands return and by
// the kernel's own plug-in record. Loaded plug-ins are kept outside the script state, so the
// fixture has to unload them after each test, or the next one would find testlib already loaded.
// Tests that build on an earlier load depend on the order of their calls.
fs::path Fixture(const std::string &file)
{
    return fs::path(VX_BINARY_DIR) / "plugin-fixtures" / file;
}

class PluginCommandsTest : public SystemTest
{
  protected:
    void SetUp() override
    {
        SystemTest::SetUp();
        // The skip returns from here before the copy. The tear-down still runs after a skip and
        // then meets no loaded plug-in.
        if (!fs::exists(Fixture("testlib.vxp"))) GTEST_SKIP() << "the test plug-ins are not built";
        fs::copy_file(Fixture("testlib.vxp"), config + "/testlib.vxp");
    }
    void TearDown() override
    {
        // This needs the state, so it comes before the base tear-down. The plug-ins are unloaded
        // only after it, since the state may still hold functions from their code.
        FreePluginLibraries(state);
        // The loop variable is a reference, so FreeLoaderList gets the address of the array's own
        // element and not of a copy.
        for (LoaderList *&list : PluginLoaderLists)
            FreeLoaderList(&list);
        SystemTest::TearDown();
        UnloadAllPlugins();
        FreeHooks();
    }
};

TEST_F(PluginCommandsTest, ALoadedLibraryIsCallableAndListed)
{
    ASSERT_EQ(Call("HavePlugin", {"testlib"}), 0);
    EXPECT_EQ(Number(1), 0);
    EXPECT_EQ(Number(2), 0);
    // The extension is added when it is missing.
    ASSERT_EQ(Call("LoadPlugin", {config + "/testlib", Fields({{"mode", "fast"}, {"level", 3}})}), 0);
    // The sum stays in r1 while the count goes to r2, and "return r1 3" hands back these two
    // values. The count of 1 shows that loading has required the plug-in once.
    ASSERT_EQ(RunAsm(R"asm(
    getglobal r0 "testlib"
    gettable r1 r0 "add"
    loadconst r2 2
    loadconst r3 3
    call r1 3 2
    gettable r2 r0 "requirecount"
    call r2 1 2
    return r1 3
)asm"),
              0);
    EXPECT_EQ(Number(1), 5);
    EXPECT_EQ(Number(2), 1);

    ASSERT_EQ(Call("GetPlugins"), 0);
    ASSERT_EQ(TypeAt(1, 0), VM_TTABLE);
    EXPECT_EQ(TypeAt(1, 1), VM_TNIL);
    // Pushes the entry to the top of the stack, where index -1 of the reads below finds it.
    VmRawGetIndex(state, 1, 0);
    EXPECT_EQ(FieldNumber(-1, "capabilities"), PLUGINCAPS_LIBRARY | PLUGINCAPS_REQUIRE);
    EXPECT_EQ(FieldNumber(-1, "version"), 2);
    EXPECT_EQ(FieldNumber(-1, "revision"), 4);
    EXPECT_EQ(StringField(-1, "modulename"), "testlib");
    EXPECT_EQ(StringField(-1, "name"), "Test library");
    EXPECT_EQ(StringField(-1, "url"), "");
    // The path includes the extension that the load call left out.
    EXPECT_EQ(StringField(-1, "path"), config + "/testlib.vxp");
    EXPECT_EQ(FieldNumber(-1, "disabled"), 0);
    EXPECT_EQ(FieldType(-1, "filetypes"), VM_TTABLE);

    struct Have {
        int version, revision;
        double found, loaded;
    };
    // The plug-in is version 2.4. The revision counts only when the versions are equal: 2.5 is too
    // new, but 1.9 is met although 9 is more than 4. Asking for 0.0 accepts any version.
    for (const Have &h :
         {Have{0, 0, 1, 1}, Have{2, 4, 1, 1}, Have{2, 5, 0, 0}, Have{1, 9, 1, 1}, Have{3, 0, 0, 0}}) {
        SCOPED_TRACE(std::to_string(h.version) + "." + std::to_string(h.revision));
        ASSERT_EQ(Call("HavePlugin", {"TESTLIB.vxp", h.version, h.revision}), 0);
        EXPECT_EQ(Number(1), h.found);
        EXPECT_EQ(Number(2), h.loaded);
    }
}

TEST_F(PluginCommandsTest, LoadingTwiceDisablingAndRefusals)
{
    ASSERT_EQ(Call("LoadPlugin", {config + "/testlib.vxp"}), 0);
    // Required already: a second load is a doublet, as is one that skips the requirement.
    EXPECT_EQ(Call("LoadPlugin", {config + "/testlib.vxp"}), ERR_PLUGINDOUBLET);
    char text[256];
    EXPECT_STREQ(GetErrorText(ERR_PLUGINDOUBLET, text, sizeof text),
                 "Plugin testlib.vxp has already been loaded!");
    EXPECT_EQ(Call("LoadPlugin", {config + "/testlib.vxp", Fields({{"skiprequire", 1}})}), ERR_PLUGINDOUBLET);

    // Only one plug-in is loaded, so the first entry is testlib. Its record is watched directly to
    // show that the commands change it and not just the listing.
    PluginInfo *info = GetPluginInfo(FirstPluginEntry()->handle);
    ASSERT_EQ(Call("DisablePlugin", {"testlib.VXP"}), 0);
    EXPECT_EQ(info->disabled, 1u);
    ASSERT_EQ(Call("GetPlugins"), 0);
    VmRawGetIndex(state, 1, 0);
    EXPECT_EQ(FieldNumber(-1, "disabled"), 1);
    ASSERT_EQ(Call("EnablePlugin", {"TestLib"}), 0);
    EXPECT_EQ(info->disabled, 0u);
    EXPECT_EQ(Call("DisablePlugin", {"nothing"}), ERR_FINDPLUGIN);
    EXPECT_STREQ(GetErrorText(ERR_FINDPLUGIN, text, sizeof text), "Cannot find plugin nothing!");

    struct Case {
        const char *name;
        std::vector<Arg> args;
        ErrorCode code;
    };
    // No file named "other" exists, yet those rows give ERR_WRONGUSAGE and not ERR_DLOPEN: the
    // table is checked before the file is opened. In the last row the plug-in is already loaded,
    // and that is reported ahead of the version.
    const Case refused[] = {
        {"missing file", {config + "/absent"}, ERR_DLOPEN},
        {"table value", {config + "/other", Fields({{"x", Fields({})}})}, ERR_WRONGUSAGE},
        {"number key",
         {config + "/other", Arg(std::function<void(VmState *)>([](VmState *s) {
              // Builds a table with the number 1 as its key. Index -3 is the table below key and
              // value; lua_settable pops both and leaves the table as the argument.
              lua_newtable(s);
              lua_pushnumber(s, 1);
              lua_pushnumber(s, 2);
              lua_settable(s, -3);
          }))},
         ERR_WRONGUSAGE},
        {"newer version asked", {config + "/testlib", Fields({{"version", 9}})}, ERR_PLUGINDOUBLET},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Call("LoadPlugin", c.args), c.code);
    }
}

} // namespace
