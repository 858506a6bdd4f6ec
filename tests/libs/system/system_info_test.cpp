// The system library's tables and its queries of the program and the machine: the command
// and constant tables, constants through GetConstant, memory, language and country,
// system folders, version, URLs, legacy switches, pointer arithmetic and the commands of
// other platforms.
#include "libs/system/system_fixture.h"

#include "common/error_codes.h"
#include "platform/environment.h"
#include "platform/linux/os_linux.h"
#include "platform/system.h"

#include <chrono>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace
{

using libtest::Arg;
using libtest::Fields;
using libtest::nil;
using systemtest::SystemTest;

// Checks the system library's static tables directly and its query commands through a VM. The
// command tests push arguments with Call, compare the returned code and then read the results from
// the stack or from fields of a returned table. Some expected values are fixed, others are asked
// from the platform layer at run time, so that they hold on different machines. Several commands
// change process-wide switches or hooks, which the tests put back themselves.
TEST(SystemTables, CommandAndConstantTablesHaveUniqueNames)
{
    std::set<std::string> commands;
    int count = 0;
    // The table ends with an entry that has no name, and the count gathered on the way is compared
    // with the published constant.
    for (const CommandTableEntry *entry = SystemCommands; entry->name; ++entry, ++count) {
        EXPECT_NE(entry->function, nullptr) << entry->name;
        std::string lower(entry->name);
        for (char &c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Scripts reach the commands by lower-case global names, such as "getversion", so two
        // names that differ only in case would collide. The set reports a duplicate by refusing
        // the insertion.
        EXPECT_TRUE(commands.insert(lower).second) << entry->name;
    }
    EXPECT_EQ(count, kSystemCommandCount);
    std::set<std::string> constants;
    // The constants are offsets into one text: each name (and string value) starts right
    // after the one before, so an offset the generator got wrong shows as a gap or overlap.
    size_t next = 0;
    for (int i = 0; i < SystemConstants.count; ++i) {
        const char *name = SystemConstants.Name(i), *string = SystemConstants.String(i);
        EXPECT_EQ(static_cast<size_t>(name - SystemConstants.text), next) << name;
        // The extra one is the terminating zero: a name of four characters at offset 0 puts the
        // next text at offset 5.
        next += std::strlen(name) + 1;
        // Only constants with a string value have a second text; it sits directly behind the name
        // and moves the expected offset on as well.
        if (string != nullptr) {
            EXPECT_EQ(static_cast<size_t>(string - SystemConstants.text), next) << name;
            next += std::strlen(string) + 1;
        }
        // Constants are compared as written, without the lower-casing used for the commands.
        EXPECT_TRUE(constants.insert(name).second) << name;
    }
    EXPECT_EQ(SystemConstants.count, kSystemConstantCount);
    // DebugStr and DebugVal are DebugPrint under other names.
    auto function = [](const char *name) {
        // Searches by the exact name and gives an empty function when there is none.
        for (const CommandTableEntry *entry = SystemCommands; entry->name; ++entry)
            if (std::strcmp(entry->name, name) == 0) return entry->function;
        return CommandFunction{};
    };
    EXPECT_EQ(function("DebugStr"), function("DebugPrint"));
    EXPECT_EQ(function("DebugVal"), function("DebugPrint"));
}

TEST_F(SystemTest, GetConstantFindsTheLibrarysConstants)
{
    struct Case {
        const char *name;
        double value;
    };
    // Values may repeat under different names, as with #INTEGER and #LONG or #SHORT and #WORD;
    // just the names have to be unique.
    const Case numbers[] = {
        {"#LANGUAGE_UNKNOWN", 18},
        {"#LANGUAGE_ZULU", 183},
        {"#COUNTRY_UNKNOWN", 38},
        {"#COUNTRY_AFGHANISTAN", 39},
        {"#COUNTRY_ZAMBIA", 232},
        {"#COUNTRY_UKRAINE", 37},
        {"#REQ_HIDEICONS", 65536},
        {"#INTEGER", 1},
        {"#LONG", 1},
        {"#SHORT", 6},
        {"#WORD", 6},
        {"#PLUGINCAPS_AUDIOADAPTER", 65536},
        {"#ERR_NONE", 0},
        {"#ERR_MEM", 1000},
        {"#ERR_NUMBEREXPECTED", 1629},
        {"#VX_LINUX", 1},
        {"#VX_LITTLE_ENDIAN", 1},
        {"#VX_64BIT", 1},
        {"#DURATION_LONG", -2},
        {"#DEFAULTICON", -2},
        {"#VX_VERSION", 8},
    };
    for (const Case &c : numbers) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Call("GetConstant", {c.name}), 0);
        // Checked before the value is read, since a constant can also be a string, as the next
        // check shows.
        ASSERT_EQ(Type(1), VM_TNUMBER);
        EXPECT_EQ(Number(1), c.value);
    }
    ASSERT_EQ(Call("GetConstant", {"#AMIGAICON_SETPOSITION"}), 0);
    EXPECT_EQ(String(1), "::setpos");
    // Without the leading # the argument is wrong usage; with it, a name that is not in the table
    // is reported as not found. The macOS constant is such a name on Linux.
    EXPECT_EQ(Call("GetConstant", {"LANGUAGE_UNKNOWN"}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("GetConstant", {"#VX_MACOS"}), ERR_FINDCST);
}

TEST_F(SystemTest, MachineAndLocaleQueries)
{
    ASSERT_EQ(Call("GetMemoryInfo", {0}), 0);
    EXPECT_EQ(Number(1), static_cast<double>(OsPhysicalMemory()));
    // The bound is 268435456 bytes, or 256 MiB. It catches a result given in a larger unit, which
    // would be far smaller on an ordinary machine.
    EXPECT_GT(Number(1), 4294967296.0 / 16);
    // Only the code is checked for this query, while 2 is already outside the accepted range.
    ASSERT_EQ(Call("GetMemoryInfo", {1}), 0);
    EXPECT_EQ(Call("GetMemoryInfo", {2}), ERR_WRONGUSAGE);

    struct Case {
        const char *command;
        int number;
        const char *key1, *value1, *key2, *value2;
    };
    // 18 and 38 are the values of #LANGUAGE_UNKNOWN and #COUNTRY_UNKNOWN. Numbers outside the
    // tables, such as -5 and 1000, get the same answer as these and no error.
    const Case cases[] = {
        {"GetLanguageInfo", 1, "code", "de", "name", "german"},
        {"GetLanguageInfo", 183, "code", "zu", "name", "zulu"},
        {"GetLanguageInfo", 18, "code", "??", "name", "unknown"},
        {"GetLanguageInfo", -5, "code", "??", "name", "unknown"},
        {"GetCountryInfo", 9, "alpha2", "DE", "alpha3", "DEU"},
        {"GetCountryInfo", 38, "alpha2", "??", "alpha3", "???"},
        {"GetCountryInfo", 1000, "alpha2", "??", "alpha3", "???"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + std::to_string(c.number));
        ASSERT_EQ(Call(c.command, {c.number}), 0);
        EXPECT_EQ(StringField(1, c.key1), c.value1);
        EXPECT_EQ(StringField(1, c.key2), c.value2);
    }
    ASSERT_EQ(Call("GetSystemLanguage"), 0);
    EXPECT_EQ(Number(1), OsSystemLanguage());
    ASSERT_EQ(Call("GetSystemCountry"), 0);
    EXPECT_EQ(Number(1), OsSystemCountry());
}

TEST_F(SystemTest, GetSystemInfoAnswersWhatLinuxKnows)
{
    ASSERT_EQ(Call("GetSystemInfo"), 0);
    // Fields that belong to other systems are left out of the table and not set to empty strings.
    for (const char *absent : {"windows", "sdcard", "externalstorage", "internalstorage"})
        EXPECT_EQ(FieldType(1, absent), VM_TNIL) << absent;
    // The fixture points XDG_CONFIG_HOME to its own folder, so the path must start there. The
    // folder has to exist by now, although this test saves no preferences.
    EXPECT_EQ(StringField(1, "preferences"), config + "/Quillonex/Veltrixon/Preferences");
    EXPECT_TRUE(std::filesystem::is_directory(StringField(1, "preferences")));
    EXPECT_FALSE(StringField(1, "username").empty());
    EXPECT_FALSE(StringField(1, "appbundle").empty());
    EXPECT_EQ(FieldType(1, "tempfiles"), VM_TSTRING);
    char path[1024];
    // Returns 1 when the path is known and 0 when there is none, so here 0 is not success as it is
    // for the error codes.
    ASSERT_EQ(GetSystemPath(0, path, sizeof path), 1);
    EXPECT_NE(std::strstr(path, "test_libs"), nullptr);
    EXPECT_EQ(GetSystemPath(1, path, sizeof path), 0);
}

TEST_F(SystemTest, GetVersionNamesThisPlatform)
{
    ASSERT_EQ(Call("GetVersion"), 0);
    EXPECT_EQ(StringField(1, "application"), "VeltrixonPlayer");
    EXPECT_EQ(StringField(1, "version"), "8.0");
    EXPECT_EQ(StringField(1, "platform"), "Linux");
    // Fixed to this processor, so the test fails on a build for another one. The byte order below
    // agrees with it.
    EXPECT_EQ(StringField(1, "cpu"), "x86_64");
    EXPECT_EQ(FieldNumber(1, "bigendian"), 0);
    EXPECT_EQ(FieldType(1, "plugins"), VM_TTABLE);
}

TEST_F(SystemTest, ProgramQueriesWithoutAnApplet)
{
    ASSERT_EQ(Call("GetProgramInfo"), 0);
    // No applet record is registered in this fixture, yet the command succeeds and still gives its
    // full three results.
    ASSERT_EQ(Top(), 3);
    EXPECT_EQ(Number(1), 0);
    ASSERT_EQ(Call("GetCommandLine"), 0);
    ASSERT_EQ(Top(), 3);
    EXPECT_EQ(Type(1), VM_TTABLE);
    // With no applet the table comes with a count of 0, and the third result is 1.
    EXPECT_EQ(Number(2), 0);
    EXPECT_EQ(Number(3), 1);
    ASSERT_EQ(Call("GetApplicationInfo"), 0);
    EXPECT_EQ(StringField(1, "identifier"), "");
    // A surplus argument is refused and not ignored.
    EXPECT_EQ(Call("GetVersion", {1}), ERR_TOOMANYARGS);
}

TEST_F(SystemTest, LegacyControlNames)
{
    struct Case {
        const char *name;
        ErrorCode code;
    };
    // Names match in any mix of cases; an unknown name and the empty one give the same error. The
    // empty name has to stay last, because the error text checked below quotes the name that
    // failed last.
    const Case cases[] = {
        {"linebasedshapes", 0},      {"LINEBASEDSHAPES", 0}, {"SingleMusic", 0},
        {"colours", ERR_UNKNOWNTAG}, {"", ERR_UNKNOWNTAG},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Call("LegacyControl", {c.name, 0}), c.code);
    }
    EXPECT_EQ(Call("LegacyControl", {"LineBasedShapes", 1}), 0);
    EXPECT_EQ(LegacyLineShapes, 1);
    // Still 0 from the loop above, which switched SingleMusic off; setting the other switch did
    // not touch it.
    EXPECT_EQ(LegacySingleMusic, 0);
    char text[256];
    EXPECT_STREQ(GetErrorText(ERR_UNKNOWNTAG, text, sizeof text), "Unknown tag \"\"!");
    // Opening the library again sets this switch back to its default of 1.
    EXPECT_EQ(InitSystemLibrary(state), 0);
    EXPECT_EQ(LegacySingleMusic, 1);
    // The switch is a global that outlives the test, so it is put back by hand.
    LegacyLineShapes = 0;

    EXPECT_EQ(Call("DisableLineHook"), 0);
    EXPECT_EQ(LineHookDisabled, 1);
    EXPECT_EQ(Call("EnableLineHook"), 0);
    EXPECT_EQ(LineHookDisabled, 0);
}

TEST_F(SystemTest, PointersKeepTheirFullWidth)
{
    // Lies above 4 GiB, so a result cut to 32 bits would lose the upper part 7FFF. The address is
    // made up and must never be read through; the commands only calculate with it.
    void *high = reinterpret_cast<void *>(uintptr_t{0x00007FFF12345678});
    ASSERT_EQ(Call("IncreasePointer", {Arg::LightArg(high), 8}), 0);
    ASSERT_EQ(Type(1), VM_TLIGHTUSERDATA);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(VmToUserdata(state, 1)), uintptr_t{0x00007FFF12345680});
    // Takes away exactly the lower half, which leaves 7FFF00000000. The negative offset further
    // down makes IncreasePointer step back from 5678 to 5670.
    ASSERT_EQ(Call("DecreasePointer", {Arg::LightArg(high), 0x12345678}), 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(VmToUserdata(state, 1)), uintptr_t{0x00007FFF00000000});
    ASSERT_EQ(Call("IncreasePointer", {Arg::LightArg(high), -8}), 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(VmToUserdata(state, 1)), uintptr_t{0x00007FFF12345670});
    // A plain number is not accepted in place of a pointer.
    EXPECT_EQ(Call("IncreasePointer", {5, 1}), argcode::UDEXPECTED);
}

TEST_F(SystemTest, CommandsOfOtherPlatformsAndPendingOnes)
{
    for (const char *name :
         {"ReadRegistryKey", "WriteRegistryKey", "CreateShortcut", "GetIconProperties", "SetIconProperties",
          "SetWBIcon", "OpenAmigaGuide", "CloseAmigaGuide", "SetTrayIcon", "GetShortcutPath", "ShowToast",
          "ShowRinghioMessage", "GetApplicationList", "SendApplicationMessage", "ChangeApplicationIcon",
          "PerformSelector", "Vibrate", "CallJavaMethod"}) {
        SCOPED_TRACE(name);
        // Arguments of any kind and number are never looked at.
        EXPECT_EQ(Call(name, {}), ERR_UNSUPPORTEDFEAT);
        EXPECT_EQ(Call(name, {nil, Fields({}), "x", 1, 2, 3}), ERR_UNSUPPORTEDFEAT);
    }
    ASSERT_EQ(Call("PeekClipboard"), 0);
    EXPECT_EQ(Number(1), 0);
    ASSERT_EQ(Call("GetClipboard"), 0);
    // Just the number of results is checked, not what the clipboard holds.
    EXPECT_EQ(Top(), 1);
    EXPECT_EQ(Call("SetClipboard", {7, "x"}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("Beep", {}), 0);
    // An empty title is accepted, and -2 is the value of #DURATION_LONG. A timeout that is no
    // number is an argument error, as the next call shows.
    EXPECT_EQ(Call("ShowNotification", {"", "text", Fields({{"timeout", -2}})}), 0);
    EXPECT_EQ(Call("ShowNotification", {"t", "text", Fields({{"timeout", "soon"}})}), argcode::NUMTABLEARG);
}

TEST_F(SystemTest, OpenURLHandsTheURLToTheOpenerAsOneArgument)
{
    std::string log = config + "/opened";
    std::string opener = config + "/opener";
    {
        // The inner block closes the stream, so the script is complete on disk before it is run.
        // The script writes the number of its arguments and the first of them to the log.
        std::ofstream script(opener);
        script << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" << log << "'\n";
    }
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    const char *saved = OsDocumentOpener;
    // Keeps a bare pointer into the local string, so the old value has to be restored before that
    // string goes away.
    OsDocumentOpener = opener.c_str();
    // Holds a space, a question mark, a command substitution and a semicolon, which a shell would
    // split or act on. If one did, the file pwned would appear.
    const std::string url = "https://example.org/a b?x=$(touch " + config + "/pwned);y";
    ErrorCode code = Call("OpenURL", {url});
    std::string seen;
    // The opener may still be running when the command returns, so the log is polled every 10 ms,
    // for about two seconds at most, until it has content.
    for (int i = 0; i < 200 && seen.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        seen = text.str();
    }
    OsDocumentOpener = saved;
    EXPECT_EQ(code, 0);
    // The 1 in front shows that the whole URL arrived as a single argument, unchanged.
    EXPECT_EQ(seen, "1|" + url);
    EXPECT_FALSE(std::filesystem::exists(config + "/pwned"));
}

} // namespace
