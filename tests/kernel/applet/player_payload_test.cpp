// Linked plug-ins of the payload block: what is written where, duplicates, and broken
// payloads, each failing with its code, naming the executable where it cannot be read, and
// leaving no file behind.
#include "common/bounded_strings.h"
#include "common/error_codes.h"
#include "kernel/applet/payload.h"
#include "kernel/errors/errors.h"
#include "player/options.h"
#include "player/player.h"
#include "support/player_test_support.h"

#include "vxlink/vxlink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include <sys/stat.h>

using namespace playertest;

namespace
{

// Each test builds the bytes of a player executable, runs the extraction on them and checks the
// files written, the error code or the moved offset. Extract writes the bytes to a file in dir_,
// points the command line record and the global Player at it, and returns the code of
// ExtractLinkedPlugins. The plug-ins go to a folder below tmp_, whose path Player.tempPluginFolder
// holds. Player and the settings are process-wide, so they are reset before and after each test.
class Payload : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        Player = PlayerProcessState{};
        ResetPlayerSettings();
        // Set after the reset, so that the reset cannot undo it. Extraction then works below a
        // directory the test can list.
        StrCopy(PlayerConfig.tempFolder, sizeof PlayerConfig.tempFolder, tmp_.path().c_str());
    }
    void TearDown() override
    {
        // The folder goes first, since its path is held in Player, which is cleared below. This
        // runs after a failed assertion too, so a test that stops early still has its leftovers
        // removed and checked.
        RemoveTempPluginFolder();
        EXPECT_TRUE(tmp_.Entries().empty());
        Player = PlayerProcessState{};
        ResetPlayerSettings();
    }

    // The bytes as the executable, with the payload block at `offset`.
    ErrorCode Extract(const vxlink::Bytes &bytes, int64_t offset = 0)
    {
        std::string path = dir_.File("player");
        WriteBytes(path, bytes);
        StrCopy(cmdline_.executablePath, sizeof cmdline_.executablePath, path.c_str());
        // Set again on each call, because a successful extraction moves payloadOffset on to the
        // applet.
        Player.linked = 1;
        Player.payloadOffset = offset;
        return ExtractLinkedPlugins(&cmdline_);
    }

    TempDir dir_, tmp_;
    CmdLineRecord cmdline_{};
};

TEST_F(Payload, PluginsAreWrittenPrivatelyAndTheOffsetMovesToTheApplet)
{
    const vxlink::Bytes applet = {'V', 'X', 'A', 0, 1, 0, 0, 0, 0};
    for (bool compressed : {false, true}) {
        vxlink::Bytes image(100, 'x');
        vxlink::Bytes block = vxlink::PayloadBlock(
            applet, {{"one", {1, 2, 3}}, {"two", vxlink::Bytes(50000, 9)}, {"one", {7}}}, compressed);
        image.insert(image.end(), block.begin(), block.end());
        ASSERT_EQ(Extract(image, 100), 0);
        // The 9 applet bytes end the image, so the expected offset is the image size less 9,
        // behind the 100 filler bytes and the plug-in list.
        EXPECT_EQ(Player.payloadOffset, static_cast<int64_t>(image.size() - applet.size()));
        std::string folder = Player.tempPluginFolder;
        ASSERT_FALSE(folder.empty());
        struct stat status {
        };
        ASSERT_EQ(stat(folder.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0700u) << "only this user reaches the folder";
        EXPECT_EQ(ReadBytes(folder + "/one.vxp"), (vxlink::Bytes{1, 2, 3}))
            << "a name listed twice keeps the first";
        EXPECT_EQ(ReadBytes(folder + "/two.vxp").size(), 50000u);
        ASSERT_EQ(stat((folder + "/two.vxp").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0755u);
        RemoveTempPluginFolder();
        EXPECT_TRUE(tmp_.Entries().empty());
    }
}

TEST_F(Payload, WithoutPluginListTheOffsetIsTheApplet)
{
    ASSERT_EQ(Extract({'V', 'X', 'A', 0, 1, 2, 3}), 0);
    EXPECT_EQ(Player.payloadOffset, 0);
    EXPECT_EQ(Player.tempPluginFolder[0], 0);
}

TEST_F(Payload, ShutdownDeletesOnlyWhatExtractionWrote)
{
    ASSERT_EQ(Extract(vxlink::PayloadBlock({}, {{"mine", {1}}}, false)), 0);
    std::string stranger = std::string(Player.tempPluginFolder) + "/stranger";
    WriteText(stranger, "not ours");
    RemoveTempPluginFolder();
    EXPECT_EQ(ReadBytes(stranger).size(), 8u) << "a file the player did not write stays";
    // The stranger keeps its folder alive, so the test deletes both itself; otherwise the check in
    // TearDown would find tmp_ not empty.
    unlink(stranger.c_str());
    for (const std::string &name : tmp_.Entries())
        rmdir(tmp_.File(name).c_str());
}

TEST_F(Payload, BrokenPayloadsFailWithTheirCode)
{
    // Sized once and filled in place: growing a vector from an 8-byte initializer list makes
    // GCC 12 at -O3 report a memcpy beyond those 8 bytes that never happens.
    auto entry = [](const std::string &name, uint32_t size, const vxlink::Bytes &data, uint32_t flags = 0) {
        // One list entry: the mark, four flag bytes with the value in the last, the name with its
        // zero, the size with its highest byte first, then the data. A size of 1000 becomes 0, 0,
        // 3, 0xE8. It is passed apart from the data, so that a case can claim more bytes than
        // follow.
        const uint8_t magic[] = {'V', 'X', 'P', '!', 0, 0, 0, static_cast<uint8_t>(flags)};
        vxlink::Bytes b(sizeof magic + name.size() + 1 + 4 + data.size());
        auto at = std::copy(std::begin(magic), std::end(magic), b.begin());
        at = std::copy(name.begin(), name.end(), at);
        *at++ = 0;
        for (int shift = 24; shift >= 0; shift -= 8)
            *at++ = static_cast<uint8_t>(size >> shift);
        std::copy(data.begin(), data.end(), at);
        return b;
    };
    vxlink::Bytes compressed = vxlink::PayloadBlock({}, {{"z", vxlink::Bytes(100, 1)}}, true);
    vxlink::Bytes badStream = compressed;
    // Offset 22 is 4 bytes of mark, 4 of flags, 2 for "z" and its zero, 4 of entry size, then the
    // 8 bytes named here.
    badStream[22] = 0xFF; // the zlib header behind "PLPK" and the size
    badStream[23] = 0xFF;
    struct Case {
        const char *what;
        vxlink::Bytes bytes;
        ErrorCode error;
    } cases[] = {
        {"flags cut short", {'V', 'X', 'P', '!', 0, 0}, ERR_UNEXPECTEDEOF},
        {"name without its end", {'V', 'X', 'P', '!', 0, 0, 0, 0, 'a', 'b'}, ERR_UNEXPECTEDEOF},
        {"name too long", entry(std::string(300, 'n'), 0, {}), ERR_READ},
        {"size beyond the data", entry("p", 1000, {1, 2, 3}), ERR_UNEXPECTEDEOF},
        {"size cut short", {'V', 'X', 'P', '!', 0, 0, 0, 0, 'p', 0, 0, 0}, ERR_UNEXPECTEDEOF},
        {"no end of the list", entry("p", 1, {1}), ERR_UNEXPECTEDEOF},
        {"path in the name", entry("../up", 1, {1, 0}), ERR_WRITEFILE},
        {"not a compressed entry", entry("p", 4, {'N', 'O', 'P', 'E', 0}, 1), ERR_PAKFORMAT},
        {"broken compressed stream", badStream, ERR_ZLIBDATA},
    };
    const ErrorContext saved = CurrentErrorContext;
    for (const Case &c : cases) {
        // Emptied before each case, so that a name left by the case before cannot satisfy the
        // check below.
        CurrentErrorContext.scriptFile[0] = 0;
        KernelErrorAttributes.locationDetails = 0;
        EXPECT_EQ(Extract(c.bytes), c.error) << c.what;
        // A payload that cannot be read is told with the executable; a plug-in that cannot
        // be written names its target instead.
        if (c.error == ERR_WRITEFILE) {
            EXPECT_STREQ(CurrentErrorContext.scriptFile, "") << c.what;
        } else {
            EXPECT_EQ(CurrentErrorContext.scriptFile, dir_.File("player")) << c.what;
            EXPECT_EQ(KernelErrorAttributes.locationDetails, 1) << c.what;
        }
        RemoveTempPluginFolder();
        EXPECT_TRUE(tmp_.Entries().empty()) << c.what;
    }
    CurrentErrorContext = saved;
    KernelErrorAttributes.locationDetails = 0;
}

} // namespace
