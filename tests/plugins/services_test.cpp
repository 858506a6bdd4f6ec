// The service table as a plug-in sees it: raw slots from a plug-in (fonts, zlib, VM), and
// the runtime-library slots that differ from the system's functions.
#include "plugin_fixture.h"

#include "display/event/events.h"
#include "kernel/registry/objects.h"
#include "libs/system/system_commands.h"
#include "plugins/services.h"

#include <cstring>

namespace plugintest
{
namespace
{

// Exercises the service table from two sides. Some tests run commands of the loaded services
// plug-in through the VM and read the results off the stack; others call the slots of
// PluginServices directly and compare them with known values or with the player's own functions.
// SetUp loads the plug-in afresh for each test, and Call empties the stack first, so the results
// of one command must be read before the next. Two tests unload the plug-in half way and check
// that what it registered has gone with it.
class ServicesTest : public PluginTest
{
  protected:
    void SetUp() override
    {
        PluginTest::SetUp();
        Place("services.vxp", "Plugins");
        ASSERT_EQ(LoadPlugins(L, (temp / "veltrixon").c_str(), nullptr, nullptr), 0);
    }

    // svc.<command>(arguments...) with string arguments; its results stay on the stack.
    ErrorCode Call(const char *command, std::vector<const char *> arguments = {})
    {
        // With the stack emptied, the svc table lands at index 1 and the results later count from
        // 1, so lua_gettop after a successful call is the number of results.
        lua_settop(L, 0);
        lua_pushstring(L, "svc");
        lua_gettable(L, VM_GLOBALSINDEX);
        lua_pushstring(L, command);
        lua_gettable(L, 1);
        for (const char *argument : arguments)
            lua_pushstring(L, argument);
        // The stack now holds the table, the function and the arguments. lua_pcall wants the
        // function directly below its arguments, and a table left at index 1 would shift every
        // result up by one.
        VmRemove(L, 1);
        return lua_pcall(L, static_cast<int>(arguments.size()), VM_MULTRET, 0);
    }
};

TEST_F(ServicesTest, FontDataWordsGiveThePackagedFiles)
{
    ASSERT_EQ(Call("fontwords"), 0);
    ASSERT_EQ(lua_gettop(L), 6);
    const double sizes[] = {65932, 60280, 49224}; // Sans, Serif, Sans Mono
    for (int i = 0; i < 3; ++i) {
        // The command returns a pair for each font, the size and then the first data word: font 0
        // at 1 and 2, font 1 at 3 and 4, font 2 at 5 and 6.
        EXPECT_EQ(lua_tonumber(L, 1 + 2 * i), sizes[i]) << "font " << i;
        EXPECT_EQ(lua_tonumber(L, 2 + 2 * i), 0x00010000) << "a TrueType file begins with version 1.0";
    }
    size_t size = 0;
    // Equal pointers show that the function hands out the very data the table holds, not a copy.
    EXPECT_EQ(BuiltinFontData(1, &size), PluginServices.fontData->serif);
    EXPECT_EQ(size, 60280u);
    // There are three fonts counted from 0, so index 3 is the first one past the end.
    EXPECT_EQ(BuiltinFontData(3, &size), nullptr);
}

TEST_F(ServicesTest, ZlibCrcThroughItsSlot)
{
    ASSERT_EQ(Call("crc", {"123456789"}), 0);
    // The standard CRC-32 check value for these nine digits; a double holds any 32-bit value
    // exactly, so the comparison needs no tolerance.
    EXPECT_EQ(lua_tonumber(L, 1), 0xcbf43926u);
}

TEST_F(ServicesTest, RegistersAndCallsACommandThroughTheVmSlots)
{
    ASSERT_EQ(Call("registerandcall"), 0);
    ASSERT_EQ(lua_gettop(L), 1);
    EXPECT_EQ(lua_tonumber(L, 1), 42);
    // The command registered by the call above stays a global of the VM, so a script can reach it
    // too. The counts in the call are one more than the number of values: one argument, 5, and one
    // result, 10.
    ASSERT_EQ(RunAsm(R"(
        getglobal r0 "svctwice"
        loadconst r1 5
        call r0 2 2
        return r0 2
    )"),
              0);
    EXPECT_EQ(lua_tonumber(L, 1), 10);
}

TEST_F(ServicesTest, MkTimeCarriesTheDayIntoTheNextMonth)
{
    ASSERT_EQ(Call("normalisedday"), 0);
    // The month is counted from 0, so 1 is February, while the day of the month is counted from 1.
    EXPECT_EQ(lua_tonumber(L, 1), 1) << "February";
    EXPECT_EQ(lua_tonumber(L, 2), 1);
}

TEST_F(ServicesTest, RuntimeLibraryRecords)
{
    const vxRuntimeLibrary &rt = *PluginServices.runtime;
    // The later time is 400 days after the epoch. 1970 takes 365 of them, which leads into
    // February 1971, and years count from 1900, hence the 71 below.
    time_t early = 0, later = 86400 * 400;
    PluginTimeRecord *first = rt.localtime(&early);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->recordSize, sizeof(PluginTimeRecord));
    // This call reuses the record that first points to, so a caller that needs both times has to
    // copy the first one before asking again.
    PluginTimeRecord *second = rt.localtime(&later);
    EXPECT_EQ(first, second) << "one shared buffer";
    EXPECT_NE(rt.gmtime(&early), first);
    EXPECT_EQ(rt.gmtime(&later)->year, 71);
    // A null record is answered with a failure value by each of these slots: null, -1 and, for
    // strftime, a length of 0.
    EXPECT_EQ(rt.asctime(nullptr), nullptr);
    EXPECT_EQ(rt.mktime(nullptr), -1);
    char buffer[8] = "x";
    EXPECT_EQ(rt.strftime(buffer, sizeof buffer, "%Y", nullptr), 0u);

    PluginStatRecord record;
    std::memset(&record, 0, sizeof record);
    // A marker set before the call: it is still 77 afterwards only if stat fills in its own fields
    // and leaves this one alone.
    record.reserved = 77;
    ASSERT_EQ(rt.stat(temp.c_str(), &record), 0);
    EXPECT_TRUE(record.flags & PLUGINSTAT_DIRECTORY);
    EXPECT_TRUE(record.flags & 0x1) << "owner may read";
    EXPECT_EQ(record.reserved, 77u);
    EXPECT_EQ(rt.stat(temp.c_str(), nullptr), -1);

    double difference = 0;
    // The slot delivers the difference twice, as its return value and through the pointer: 10 - 4
    // = 6.
    EXPECT_EQ(rt.difftime(10, 4, &difference), 6);
    EXPECT_EQ(difference, 6);
    EXPECT_EQ(rt.pure_stricmp("Plugin", "PLUGIN"), 0);
}

TEST_F(ServicesTest, Utf8IsValidAndDateStringSlotsCallTheRealServices)
{
    // The second value is the length in bytes, valid or not: the u-umlaut takes two bytes here,
    // which makes five, and the single byte FC in the broken text makes four.
    vxResultPair valid = PluginServices.unicode->Utf8IsValid("gr\xC3\xBCn");
    EXPECT_EQ(valid.value, 1);
    EXPECT_EQ(valid.second, 5);
    vxResultPair broken = PluginServices.unicode->Utf8IsValid("gr\xFCn");
    EXPECT_EQ(broken.value, 0);
    EXPECT_EQ(broken.second, 4);
    // The runtime's date string: "DD-Mon-YYYY HH:MM:SS", the form the date commands read.
    char date[256];
    // The filling leaves no zero in the buffer, so the length is right only if the slot writes its
    // own terminator. The date takes 11 characters, the space 1 and the time 8, together 20.
    std::memset(date, 'x', sizeof date);
    ASSERT_EQ(PluginServices.system->GetDateString(date), 1);
    EXPECT_EQ(std::strlen(date), 20u) << date;
    EXPECT_EQ(date[2], '-');
    EXPECT_EQ(date[11], ' ');
}

TEST_F(ServicesTest, PluginObjectTypeIsRegisteredAndGoesWithThePlugin)
{
    ASSERT_EQ(Call("objecttype"), 0);
    auto code = static_cast<int32_t>(lua_tonumber(L, 1));
    ASSERT_GE(code, kFirstRuntimeObjectType);
    EXPECT_STREQ(GetObjectTypeName(code), "svcthing");
    EXPECT_EQ(CountObjectsOfType(code), 1);
    // The plug-in's list holds one object, with the id 7, so 8 must not be found.
    EXPECT_EQ(PluginServices.system->FindObject(code, vxObjectId{7, nullptr}), 1);
    EXPECT_EQ(PluginServices.system->FindObject(code, vxObjectId{8, nullptr}), 0);

    // Unloading closes the library that holds the list: the type must be gone first.
    FreePluginLibraries(L);
    UnloadAllPlugins();
    EXPECT_EQ(GetObjectTypeName(code), nullptr);
    EXPECT_EQ(CountObjectsOfType(code), 0);
    // The same id was found before the unloading; now the lookup has to fail at the type.
    EXPECT_EQ(PluginServices.system->FindObject(code, vxObjectId{7, nullptr}), 0);
}

TEST_F(ServicesTest, EventKindsGoWithThePlugin)
{
    ASSERT_EQ(Call("eventkinds"), 0);
    const int ping = static_cast<int>(lua_tonumber(L, 1)), three = static_cast<int>(lua_tonumber(L, 2));
    ASSERT_GE(ping, EVENT_CUSTOM_FIRST);
    // The two kinds were registered one after the other and got consecutive numbers.
    EXPECT_EQ(three, ping + 1);
    ASSERT_NE(FindCustomEventHandler("onsvcping"), nullptr);
    CustomEventType *registered = FindCustomEventOfKind(three);
    ASSERT_NE(registered, nullptr);
    EXPECT_NE(registered->free, nullptr);

    // Unloading closes the library that holds the callbacks: the kinds must be gone first.
    FreePluginLibraries(L);
    UnloadAllPlugins();
    EXPECT_EQ(FindCustomEventHandler("OnSvcPing"), nullptr);
    EXPECT_EQ(FindCustomEventHandler("OnSvcThree"), nullptr);
    EXPECT_EQ(FindCustomEventOfKind(ping), nullptr);
    EXPECT_EQ(FindCustomEventOfKind(three), nullptr);
}

TEST_F(ServicesTest, GetSystemPathSlotAnswersAsTheSystemLibrary)
{
    struct Case {
        int code;
        int answered;
    };
    // 0 the player's own file, 13 the temporary folder; 1 names another platform's folder.
    const Case cases[] = {{0, 1}, {13, 1}, {1, 0}};
    for (const Case &c : cases) {
        // The buffers start with different texts, so they cannot compare equal if both calls leave
        // them untouched. That covers code 1 as well, where the answer is 0.
        char slot[1024] = "x", direct[1024] = "y";
        EXPECT_EQ(PluginServices.system->GetSystemPath(c.code, slot, sizeof slot), c.answered) << c.code;
        EXPECT_EQ(GetSystemPath(c.code, direct, sizeof direct), c.answered) << c.code;
        EXPECT_STREQ(slot, direct) << c.code;
        if (c.answered) {
            EXPECT_EQ(slot[0], '/') << c.code;
        }
    }
    // With a size of 0 not even a terminator may be written, so the old text has to survive.
    char tiny[4] = "abc";
    EXPECT_EQ(PluginServices.system->GetSystemPath(0, tiny, 0), 0) << "no room, nothing written";
    EXPECT_STREQ(tiny, "abc");
    EXPECT_EQ(PluginServices.system->GetSystemPath(0, nullptr, 64), 0) << "no buffer";
}

TEST_F(ServicesTest, ChecksumAndPluginListSlots)
{
    // For a length of 0 this slot gives all ones, where the usual CRC-32 of no bytes is 0. Nine
    // bytes give the usual check value again.
    EXPECT_EQ(PluginServices.codecs->Crc32("abc", 0), 0xFFFFFFFFu);
    EXPECT_EQ(PluginServices.codecs->Crc32("123456789", 9), 0xcbf43926u);
    PluginListNode *list = PluginServices.plugins->GetPluginList();
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list->info->moduleName, "services");
    // The fixture places a single plug-in, so the list ends after one node.
    EXPECT_EQ(list->next, nullptr);
    PluginServices.plugins->SetPluginUserWord(list->info, 123);
    EXPECT_EQ(PluginServices.plugins->GetPluginUserWord(list->info), 123u);
    // The user word is set and read before this call because list->info is reached through the
    // node being freed.
    PluginServices.plugins->FreePluginList(list);
    void *block = PluginServices.system->vxos_AllocVec(64, 1);
    ASSERT_NE(block, nullptr);
    // Byte 63 is the last of the 64, so the block is cleared up to its end.
    EXPECT_EQ(static_cast<unsigned char *>(block)[63], 0);
    PluginServices.system->vxos_FreeVec(block);
}

} // namespace
} // namespace plugintest
