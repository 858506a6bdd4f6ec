/*
 * Checks what the platform layer reports about its host: program paths, standard folders, memory,
 * the network address and the fixed answers of services that are missing. Expected values come
 * from another source than the tested call, such as /proc, sysconf or a folder tree built for the
 * test. The folder tests steer the lookups by pointing HOME and the XDG variables at that tree, so
 * the process environment is state they share with the code under test. Buffers are often filled
 * beforehand, to tell an emptied result from an untouched one.
 */
#include "platform/linux/os_linux.h"
#include "platform/os_types.h"

#include "common/bounded_strings.h"
#include "kernel/errors/errors.h"
#include "platform/files.h"
#include "platform/system.h"
#include "platform/test_util.h"

#include <climits>
#include <cstring>
#include <gtest/gtest.h>
#include <regex>
#include <unistd.h>

using vxtest::ScopedEnv;

TEST(SystemPaths, ExecutableAndBundle)
{
    char expected[PATH_MAX + 1];
    // readlink writes no ending zero, so the array has one byte more than the size passed and the
    // end is set from the returned length.
    ssize_t length = readlink("/proc/self/exe", expected, PATH_MAX);
    ASSERT_GT(length, 0);
    expected[length] = 0;
    char path[OS_PATH_SIZE], bundle[OS_PATH_SIZE], resources[OS_PATH_SIZE];
    OsGetExecutablePath(path, sizeof path, 0);
    EXPECT_STREQ(path, expected);
    OsGetBundlePath(bundle, sizeof bundle, 0);
    *GetFilePart(expected) = 0;
    // Cutting the file name off "/a/b/prog" leaves "/a/b/"; this drops the last slash, as the
    // bundle path is expected without one.
    expected[std::strlen(expected) - 1] = 0;
    EXPECT_STREQ(bundle, expected);
    EXPECT_EQ(OsGetResourcesPath(resources, sizeof resources, 0), 1);
    EXPECT_STREQ(resources, bundle);
    EXPECT_EQ(OsProgDirPath(resources, sizeof resources, 1), 1);
    EXPECT_STREQ(resources, bundle);

    char small[4] = "xyz";
    OsGetExecutablePath(small, sizeof small, 0);
    EXPECT_STREQ(small, ""); // never a cut path

    char arguments[16] = "junk";
    OsGetBundleArguments(0, nullptr, arguments, sizeof arguments);
    EXPECT_STREQ(arguments, "");
}

TEST(SystemPaths, ComposedAndInTheRuntimeEncoding)
{
    char buffer[64];
    // The letter e followed by the combining accent CC 81 becomes the single character C3 A9.
    EXPECT_EQ(OsComposeUtf8("cafe\xCC\x81", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "caf\xC3\xA9");
    EXPECT_EQ(OsComposeUtf8("plain", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "plain");
    EXPECT_EQ(OsComposeUtf8("raw\xFF\xFE", buffer, sizeof buffer), 0); // not UTF-8: kept as it is
    EXPECT_STREQ(buffer, "raw\xFF\xFE");
    // The composed text takes five bytes plus the ending zero, so a size of 5 is one too small.
    // The call fails and empties the buffer instead of cutting a character in two.
    EXPECT_NE(OsComposeUtf8("cafe\xCC\x81", buffer, 5), 0);
    EXPECT_STREQ(buffer, "");
    {
        vxtest::ScopedLatin1 latin1;
        // With 0 as the last argument the path is composed and converted to the Latin-1 runtime
        // encoding; with 1, as below, it stays UTF-8.
        EXPECT_EQ(OsSystemToRuntimePath("/a/cafe\xCC\x81/\xE2\x82\xAC", buffer, sizeof buffer, 0), 1);
        EXPECT_STREQ(buffer, "/a/caf\xE9/?"); // characters above 255 become "?"
        EXPECT_EQ(OsSystemToRuntimePath("/a/\xE2\x82\xAC", buffer, sizeof buffer, 1), 1);
        EXPECT_STREQ(buffer, "/a/\xE2\x82\xAC");
    }
}

TEST(SystemFolders, FollowXdgAndHome)
{
    vxtest::TempFolder temp;
    mkdir((temp / "data").c_str(), 0700);
    mkdir((temp / "Documents").c_str(), 0700);
    mkdir((temp / "Docs").c_str(), 0700);
    mkdir((temp / "cfg").c_str(), 0700);
    ScopedEnv home("HOME", temp.path().c_str());
    ScopedEnv data("XDG_DATA_HOME", (temp / "data").c_str());
    // The first entry of this list is the one that counts: the shared data and applications
    // folders below are both expected under /usr/share.
    ScopedEnv dirs("XDG_DATA_DIRS", "/usr/share:/usr/local/share");
    ScopedEnv config("XDG_CONFIG_HOME", (temp / "cfg").c_str());
    ScopedEnv tmp("TMPDIR", (temp / "tmp").c_str());

    char buffer[OS_PATH_SIZE];
    struct Case {
        int kind;
        int result;
        std::string folder;
    } cases[] = {
        {OS_FOLDER_APPLICATIONS, 1, "/usr/share/applications"},
        {OS_FOLDER_USER_APPDATA, 1, temp / "data"},
        {OS_FOLDER_SHARED_APPDATA, 1, "/usr/share"},
        {OS_FOLDER_DOCUMENTS, 1, temp / "Documents"},
        {OS_FOLDER_HOME, 1, temp.path()},
        {OS_FOLDER_TEMPORARY, 1, temp / "tmp"}, // made when missing
        {8, 0, ""},
        {1, 0, ""},
    };
    for (const Case &c : cases) {
        // The old text shows that the unknown kinds 8 and 1 empty the buffer as well as return 0.
        std::strcpy(buffer, "junk");
        if (c.kind == OS_FOLDER_APPLICATIONS && !vxtest::Exists(c.folder)) continue;
        EXPECT_EQ(OsGetSystemFolder(c.kind, buffer, sizeof buffer), c.result) << c.kind;
        EXPECT_EQ(buffer, c.folder) << c.kind;
    }
    EXPECT_TRUE(vxtest::Exists(temp / "tmp"));

    // An entry in user-dirs.dirs wins over the plain Documents folder found above, and its "$HOME"
    // is replaced by the variable's value.
    vxtest::WriteText(temp / "cfg/user-dirs.dirs", "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
    EXPECT_EQ(OsGetSystemFolder(OS_FOLDER_DOCUMENTS, buffer, sizeof buffer), 1);
    EXPECT_EQ(buffer, temp / "Docs");

    // A relative value is passed over as if the variable were unset, which leads to the default
    // folder below HOME.
    ScopedEnv noData("XDG_DATA_HOME", "relative/ignored");
    EXPECT_EQ(OsGetSystemFolder(OS_FOLDER_USER_APPDATA, buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, ""); // ~/.local/share does not exist here: empty but known

    EXPECT_EQ(OsGetSystemFolder(OS_FOLDER_USER_NAME, buffer, sizeof buffer), 1);
    EXPECT_GT(std::strlen(buffer), 0u);
}

TEST(SystemFolders, PreferencesFolderIsMadeBelowTheConfigHome)
{
    vxtest::TempFolder temp;
    // This folder does not exist yet, so the call has to make the whole chain of folders, not just
    // the last one.
    ScopedEnv config("XDG_CONFIG_HOME", (temp / "config").c_str());
    char buffer[OS_PATH_SIZE];
    EXPECT_EQ(OsGetPreferencesFolder(buffer, sizeof buffer), 0);
    EXPECT_EQ(buffer, temp / "config/Quillonex/Veltrixon/Preferences");
    EXPECT_TRUE(vxtest::Exists(buffer));
    EXPECT_EQ(OsGetPreferencesFolder(buffer, sizeof buffer), 0); // again: already there

    ScopedEnv home("HOME", temp.path().c_str());
    ScopedEnv unset("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(OsGetPreferencesFolder(buffer, sizeof buffer), 0);
    EXPECT_EQ(buffer, temp / ".config/Quillonex/Veltrixon/Preferences");

    // Sixteen bytes cannot hold the path, and that is reported with the same error as a folder
    // that cannot be made.
    char small[16];
    EXPECT_EQ(OsGetPreferencesFolder(small, sizeof small), OS_ERR_CREATE_DIR);
}

TEST(SystemFacts, PhysicalMemoryIsTheWholeSize)
{
    // Both factors are widened before the multiplication, since the product could overflow where
    // long has 32 bits.
    uint64_t expected =
        static_cast<uint64_t>(sysconf(_SC_PHYS_PAGES)) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    EXPECT_EQ(OsPhysicalMemory(), expected);
    EXPECT_GT(OsPhysicalMemory(), 0u);
}

TEST(SystemFacts, MacAddressIsFormattedOrLeftAlone)
{
    // A machine without a usable address leaves this text as it is, and the call still returns 0.
    // Otherwise six upper-case hex pairs are expected; all zeros, as the loopback interface has,
    // must not be reported.
    char buffer[32] = "unchanged";
    EXPECT_EQ(OsGetMACAddress(buffer), 0);
    std::string text = buffer;
    EXPECT_TRUE(text == "unchanged" || std::regex_match(text, std::regex("[0-9A-F]{2}(:[0-9A-F]{2}){5}")))
        << text;
    EXPECT_NE(text, "00:00:00:00:00:00");
}

TEST(SystemFacts, MissingServicesGiveTheirFixedResults)
{
    EXPECT_EQ(OsShowNotification("title", "text", nullptr, 2000, 0, 200000, 200000), 0);
    EXPECT_EQ(OsCreatePort("port"), OS_ERR_CREATE_PORT);
    EXPECT_EQ(OsSendPortMessage("OTHERPORT", "hello"), OS_ERR_PORT_NOT_FOUND);
    // The failed send leaves the name of the port it looked for as the error text.
    EXPECT_STREQ(GetErrorString(), "OTHERPORT");
    EXPECT_EQ(OsGetPortMessage(), nullptr);
    OsBeep(); // stdout is no terminal under the test runner: nothing happens
}
