// Loading one plug-in file: the checks of the loader, their errors and messages, and that a
// refused plug-in leaves nothing behind.
#include "plugin_fixture.h"

#include "display/event/events.h"
#include "kernel/registry/objects.h"

#include <fstream>

namespace plugintest
{
namespace
{

class LoaderTest : public PluginTest
{
  protected:
    ErrorCode Load(const fs::path &path, PluginHandle **handle)
    {
        uint32_t capabilities = 0;
        return LoadPluginFile(path.c_str(), &capabilities, handle);
    }
};

TEST_F(LoaderTest, LoadsAPluginAndReadsItsRecord)
{
    uint32_t capabilities = 0;
    PluginHandle *handle = nullptr;
    ASSERT_EQ(LoadPluginFile(FixturePath("testlib.vxp").c_str(), &capabilities, &handle), 0);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(capabilities, uint32_t{PLUGINCAPS_LIBRARY | PLUGINCAPS_REQUIRE});
    PluginInfo *info = GetPluginInfo(handle);
    EXPECT_STREQ(info->moduleName, "testlib");
    EXPECT_EQ(info->version, 2);
    EXPECT_NE(info->library.GetCommands, nullptr);
    EXPECT_NE(info->RequirePlugin, nullptr);
    EXPECT_EQ(info->library.GetLibraryCount, nullptr) << "looked up only under its extension bit";
    FreePlugin(handle);
}

struct RefusedCase {
    const char *file;
    ErrorCode code;
    const char *message;
    int objectTypes = 1; // registered before the refusal
};

class RefusedPluginTest : public LoaderTest, public ::testing::WithParamInterface<RefusedCase>
{
};

TEST_P(RefusedPluginTest, FailsWithItsErrorAndLeavesNothingBehind)
{
    const RefusedCase &c = GetParam();
    PluginHandle *handle = reinterpret_cast<PluginHandle *>(1);
    int typesBefore = CountExtraObjectTypes();
    // Types registered around the load bracket the codes the plug-in took.
    ObjectHeader *probes = nullptr;
    int32_t before = 0, after = 0;
    ASSERT_EQ(RegisterObjectType(&probes, "before", nullptr, &before, 0), 0);
    ASSERT_EQ(Load(FixturePath(c.file), &handle), c.code);
    ASSERT_EQ(RegisterObjectType(&probes, "after", nullptr, &after, 0), 0);
    RemoveObjectTypes(&probes);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(ErrorText(c.code), c.message);
    // Each variant registered a command hook, a poll hook, an image loader entry, an object
    // type over a list in its own, now unmapped, data and two event kinds first.
    ASSERT_EQ(after - before - 1, c.objectTypes);
    EXPECT_EQ(CountExtraObjectTypes(), typesBefore) << "the plug-in's types went with it";
    for (int32_t code = before + 1; code < after; ++code) {
        EXPECT_EQ(GetObjectTypeName(code), nullptr);
        EXPECT_EQ(CountObjectsOfType(code), 0) << "the registry never walks the list again";
    }
    EXPECT_EQ(PluginHookCount(), 0);
    EXPECT_EQ(RunHooks(L, HOOK_POLL, nullptr, 0), 0);
    EXPECT_EQ(FindCustomEventHandler("OnVariantPing"), nullptr);
    EXPECT_EQ(FindCustomEventHandler("OnVariantThree"), nullptr);
    for (LoaderList *list : PluginLoaderLists)
        EXPECT_EQ(list, nullptr);
    EXPECT_TRUE(LivePluginHandlesEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Variants, RefusedPluginTest,
    ::testing::Values(RefusedCase{"badversion.vxp", 1400, "This plugin requires at least Veltrixon 8.1!"},
                      RefusedCase{"nosymbol.vxp", 1521, "Error loading plugin symbol: TransformImage"},
                      RefusedCase{"refuse.vxp", 1459, "Error loading plugin \"refuse.vxp\"!"},
                      RefusedCase{"noname.vxp", 1459, "Error loading plugin \"noname.vxp\"!"},
                      RefusedCase{"wrongname.vxp", 1459, "Error loading plugin \"wrongname.vxp\"!"},
                      RefusedCase{"notype.vxp", 1483, "Plugin type not recognized! (80000)"},
                      RefusedCase{"borrowed.vxp", 1521, "Error loading plugin symbol: GetScript"},
                      RefusedCase{"native.vxp", 1459, "Error loading plugin \"native.vxp\"!"},
                      RefusedCase{"nomainloop.vxp", 1521, "Error loading plugin symbol: AdapterMainLoop", 0}),
    [](const ::testing::TestParamInfo<RefusedCase> &refused) {
        std::string name = refused.param.file;
        return name.substr(0, name.find('.'));
    });

TEST_F(LoaderTest, ConditionalSymbolFollowsTheExtensionWord)
{
    // The display adapter asks for AdapterMainLoop through its extension word.
    PluginHandle *handle = nullptr;
    ASSERT_EQ(Load(FixturePath("mainloop.vxp"), &handle), 0);
    PluginInfo *info = GetPluginInfo(handle);
    EXPECT_NE(info->display.AdapterMainLoop, nullptr);
    EXPECT_NE(info->display.Sleep, nullptr);
    FreePlugin(handle);
}

TEST_F(LoaderTest, AFileThatIsNoLibraryGivesTheSystemsReason)
{
    fs::path junk = temp / "junk.vxp";
    std::ofstream(junk) << "not a shared object";
    PluginHandle *handle = nullptr;
    ASSERT_EQ(Load(junk, &handle), 1520);
    EXPECT_EQ(ErrorText(1520).rfind("Cannot load plugin: ", 0), 0u);
    EXPECT_NE(ErrorText(1520).find("junk.vxp"), std::string::npos);
}

// The file name less its last four characters must name the module, without regard to
// case; an underscore in front is allowed, and only then may the name be a reserved one.
TEST_F(LoaderTest, ModuleNameMustMatchTheFileName)
{
    struct Case {
        const char *fixture;
        const char *file;
        ErrorCode code;
    };
    const Case cases[] = {
        {"testlib.vxp", "TESTLIB.vxp", 0},      {"testlib.vxp", "_testlib.vxp", 0},
        {"testlib.vxp", "testlib.abc", 0},      {"testlib.vxp", "testlib2.vxp", 1459},
        {"testlib.vxp", "__testlib.vxp", 1459}, {"native.vxp", "_native.vxp", 0},
        {"native.vxp", "native.vxp", 1459},
    };
    for (const Case &c : cases) {
        fs::path path = Place(c.fixture, "names", c.file);
        PluginHandle *handle = nullptr;
        EXPECT_EQ(Load(path, &handle), c.code) << c.file;
        if (handle) FreePlugin(handle);
        fs::remove(path);
    }
}

} // namespace
} // namespace plugintest
