// The rules by which a "loader" or "adapter" string admits loaders.
#include "plugin_fixture.h"

namespace plugintest
{
namespace
{

struct MatchCase {
    const char *loaders;
    const char *name;
    int isPlugin;
    int expected;
};

TEST(LoaderSelection, MatchLoaderName)
{
    const MatchCase cases[] = {
        // Absent, empty and "default" admit everything.
        {nullptr, "jpeg", 1, 1},
        {"", "inbuilt", 1, 1},
        {"DEFAULT", "native", 1, 1},
        // "inbuilt" admits no plug-in; "plugin" every plug-in and no built-in loader.
        {"inbuilt", "jpeg", 1, 0},
        {"inbuilt", "inbuilt", 1, 1},
        {"plugin", "jpeg", 1, 1},
        {"plugin", "jpeg", 0, 0},
        {"plugin", "inbuilt", 1, 0},
        {"plugin", "native", 1, 0},
        // A token admits the module names that begin with it.
        {"jpeg", "jpeg2000", 1, 1},
        {"jpeg2000", "jpeg", 1, 0},
        {"JPEG", "jpeg", 0, 1},
        {"png|jpeg", "jpeg", 0, 1},
        {"png|gif", "jpeg", 1, 0},
        // An empty last token admits every plug-in.
        {"jpeg|", "png", 0, 1},
        // The fixed names count only at their first occurrence, as whole words.
        {"nativex|native", "native", 1, 0},
        {"png|native", "native", 1, 1},
        {"png|Native|x", "native", 1, 1},
        {"inbuiltx", "inbuilt", 1, 0},
        {"xinbuilt|inbuilt", "inbuilt", 1, 0},
        // "plug" is a prefix of "plugin" and so admits every plug-in.
        {"plug", "jpeg", 1, 1},
        {"pluginx", "jpeg", 1, 0},
    };
    for (const MatchCase &c : cases)
        EXPECT_EQ(MatchLoaderName(c.loaders, c.name, c.isPlugin), c.expected)
            << (c.loaders ? c.loaders : "(none)") << " / " << c.name << " / " << c.isPlugin;
}

TEST(LoaderSelection, IsLoaderRequested)
{
    EXPECT_EQ(IsLoaderRequested(nullptr, "jpeg"), 0);
    EXPECT_EQ(IsLoaderRequested("", "jpeg"), 0);
    EXPECT_EQ(IsLoaderRequested("Default", "jpeg"), 0);
    EXPECT_EQ(IsLoaderRequested("jpeg|png", "png"), 1);
    EXPECT_EQ(IsLoaderRequested("plugin", "png"), 0);
}

TEST(LoaderSelection, GetLoaderName)
{
    PluginInfo info{};
    info.moduleName = "jpeg";
    EXPECT_STREQ(GetLoaderName(nullptr), "inbuilt");
    EXPECT_STREQ(GetLoaderName(NativeLoader()), "native");
    EXPECT_STREQ(GetLoaderName(&info), "jpeg");
}

// Which listed plug-in may serve a load: disabled, required-only, name and on-request rules.
TEST(LoaderSelection, WalkOfTheList)
{
    struct Case {
        const char *what;
        uint32_t capability;
        uint32_t disabled, flags, required, onRequest;
        const char *loaders;
        int expected;
    };
    const Case cases[] = {
        {"plain", PLUGINCAPS_IMAGE, 0, 0, 0, 0, nullptr, 1},
        {"disabled", PLUGINCAPS_IMAGE, 1, 0, 0, 0, nullptr, 0},
        {"required only, not required", PLUGINCAPS_IMAGE, 0, 1, 0, 0, nullptr, 0},
        {"required only, required", PLUGINCAPS_IMAGE, 0, 1, 1, 0, nullptr, 1},
        {"file adapter bit 1 is not the restriction", PLUGINCAPS_FILEADAPTER, 0, 1, 0, 0, nullptr, 1},
        {"file adapter restricted", PLUGINCAPS_FILEADAPTER, 0, 2, 0, 0, nullptr, 0},
        {"other name", PLUGINCAPS_IMAGE, 0, 0, 0, 0, "png", 0},
        {"inbuilt only", PLUGINCAPS_IMAGE, 0, 0, 0, 0, "inbuilt", 0},
        {"every plug-in", PLUGINCAPS_IMAGE, 0, 0, 0, 0, "plugin", 1},
        {"on request, not named", PLUGINCAPS_IMAGE, 0, 0, 0, 1, nullptr, 0},
        {"on request, named", PLUGINCAPS_IMAGE, 0, 0, 0, 1, "jpeg", 1},
        {"on request, only plugin", PLUGINCAPS_IMAGE, 0, 0, 0, 1, "plugin", 0},
    };
    for (const Case &c : cases) {
        PluginInfo info{};
        info.moduleName = "jpeg";
        info.disabled = c.disabled;
        info.required = c.required;
        info.onRequest = c.onRequest;
        info.imageLoaderFlags = c.flags;
        info.fileAdapterFlags = c.flags;
        EXPECT_EQ(IsLoaderSelectable(&info, c.capability, c.loaders), c.expected) << c.what;
    }
}

TEST_F(PluginTest, LoaderListsOfTheServices)
{
    PluginInfo info{};
    info.moduleName = "jpeg";
    EXPECT_EQ(AddToLoaderList(&info, PLUGINCAPS_LIBRARY), 1055);
    ASSERT_EQ(AddToLoaderList(&info, PLUGINCAPS_IMAGE), 0);
    ASSERT_EQ(GetLoaderList(PLUGINCAPS_IMAGE)->plugin, &info);
    EXPECT_EQ(GetLoaderList(PLUGINCAPS_LIBRARY), nullptr);
    EXPECT_EQ(SetLoaderFlags(&info, PLUGINCAPS_SOUND, 1), 0);
    EXPECT_EQ(info.soundLoaderFlags, 1u);
    EXPECT_EQ(SetLoaderFlags(&info, PLUGINCAPS_CONVERT, 1), 0);
    RemoveFromLoaderList(&info, PLUGINCAPS_IMAGE);
    EXPECT_EQ(GetLoaderList(PLUGINCAPS_IMAGE), nullptr);
}

// The plug-ins that a loader string names join the list, on request only.
TEST_F(PluginTest, AddRequestedLoaders)
{
    fs::path folder = temp / "Plugins";
    fs::create_directories(folder);
    fs::copy_file(FixturePath("testlib.vxp"), folder / "testlib.vxp");
    ASSERT_EQ(LoadPlugins(L, (temp / "veltrixon").c_str(), nullptr, nullptr), 0);
    PluginInfo *info = GetPluginInfo(FirstPluginEntry()->handle);
    // testlib has no image capability: it is not added.
    AddRequestedLoaders("testlib", PLUGINCAPS_IMAGE);
    EXPECT_EQ(GetLoaderList(PLUGINCAPS_IMAGE), nullptr);
    info->capabilities |= PLUGINCAPS_IMAGE;
    AddRequestedLoaders("default", PLUGINCAPS_IMAGE);
    EXPECT_EQ(GetLoaderList(PLUGINCAPS_IMAGE), nullptr);
    AddRequestedLoaders("png|TESTLIB|inbuilt", PLUGINCAPS_IMAGE);
    ASSERT_NE(GetLoaderList(PLUGINCAPS_IMAGE), nullptr);
    EXPECT_EQ(GetLoaderList(PLUGINCAPS_IMAGE)->plugin, info);
    EXPECT_EQ(info->onRequest, 1u);
    AddRequestedLoaders("testlib", PLUGINCAPS_IMAGE);
    EXPECT_EQ(GetLoaderList(PLUGINCAPS_IMAGE)->next, nullptr) << "added once";
    info->capabilities &= ~uint32_t{PLUGINCAPS_IMAGE};
}

} // namespace
} // namespace plugintest
