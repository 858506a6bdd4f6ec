// The application icons in a whole run of the player under a real X server: icon files named
// on the command line and the applet's own icon file become the icon of its window, read
// back with xprop; a file of the wrong size ends the start-up with its message.
#include "io/icon/icon.h"

#include "support/player_test_support.h"
#include "support/xvfb_children.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using playertest::TempDir;
using playertest::WriteBytes;

constexpr const char *kTitle = "VxIconTest";

// A side x side picture whose ARGB words are known: colour by position, alpha by seed.
std::vector<uint32_t> Picture(int side, uint32_t seed)
{
    std::vector<uint32_t> pixels;
    for (int y = 0; y < side; y++)
        for (int x = 0; x < side; x++)
            pixels.push_back((0x80u + seed) << 24 | uint32_t(x * 7 % 256) << 16 | uint32_t(y * 5 % 256) << 8 |
                             seed);
    return pixels;
}

// ImageMagick writes the pixels as a PNG with alpha.
std::string WritePng(const TempDir &dir, const std::string &name, int width, int height,
                     const std::vector<uint32_t> &argb)
{
    std::vector<uint8_t> rgba;
    for (uint32_t p : argb)
        for (int shift : {16, 8, 0, 24})
            rgba.push_back(uint8_t(p >> shift));
    const std::string raw = dir.File(name + ".rgba"), file = dir.File(name + ".png");
    WriteBytes(raw, rgba);
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    EXPECT_EQ(
        vxtest::Shell("convert-im6.q16 -size " + size + " -depth 8 rgba:'" + raw + "' PNG32:'" + file + "'"),
        0);
    return file;
}

// An applet whose display carries the title and stays open for a while.
std::string Applet(const TempDir &dir, const std::vector<vxpack::Declaration> &extra = {})
{
    vxpack::Declaration display;
    display.type = vxpack::kDisplay;
    display.id = 1;
    display.hasName = false;
    display.typePart = vxpack::DisplayPart(64, 48, 0, kTitle);
    std::vector<vxpack::Declaration> declarations = extra;
    declarations.push_back(display);
    const std::string path = dir.File("icons.vxa");
    WriteBytes(path, vxpack::AppletBuilder()
                         .Declarations(declarations)
                         .Script(vxasm::Assemble("    getglobal r0 \"wait\"\n    loadconst r1 150\n"
                                                 "    call r0 2 1\n    return r0 1\n"))
                         .Build());
    return path;
}

// Runs the player and reads its window's icon as xprop prints the cardinals: width, height,
// then the ARGB words; empty when none was found.
std::vector<uint32_t> WindowIcon(const std::vector<std::string> &arguments, std::string *log)
{
    std::string command = "'" + playertest::PlayerPath() + "'";
    for (const std::string &a : arguments)
        command += " '" + a + "'";
    const std::string script = command +
                               " >/dev/null 2>&1 & player=$!; for i in $(seq 100); do "
                               "xprop -name " +
                               kTitle +
                               " -f _NET_WM_ICON 32c _NET_WM_ICON 2>/dev/null | grep -q '= ' && break; "
                               "sleep 0.05; done; xprop -name " +
                               kTitle + " -f _NET_WM_ICON 32c _NET_WM_ICON; wait $player";
    std::string out;
    vxtest::Shell(script, &out);
    *log = out;
    std::vector<uint32_t> words;
    const size_t equals = out.find("= ");
    if (equals == std::string::npos) return words;
    std::string list = out.substr(equals + 2);
    for (char &c : list)
        if (c == ',') c = ' ';
    std::istringstream in(list);
    unsigned long value = 0;
    while (in >> value)
        words.push_back(uint32_t(value));
    return words;
}

TEST(IconPlayerXvfb, WindowsCarryTheApplicationIcon)
{
    SKIP_WITHOUT_PLAYER();
    vxtest::RunXvfbChildren("IconPlayerXvfbChild.*", 24, {"xprop", "convert-im6.q16"});
}

class IconPlayerXvfbChild : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!vxtest::InXvfbChild()) GTEST_SKIP() << "runs only under Xvfb, started by IconPlayerXvfb";
    }
    TempDir dir_;
};

TEST_F(IconPlayerXvfbChild, CommandLineIconsGiveTheLargestStandardImage)
{
    const std::vector<uint32_t> small = Picture(16, 1), large = Picture(32, 2), selected = Picture(48, 3);
    const std::string f16 = WritePng(dir_, "i16", 16, 16, small), f32 = WritePng(dir_, "i32", 32, 32, large),
                      f48 = WritePng(dir_, "i48", 48, 48, selected);
    std::string log;
    // The selected image is larger but never a window's icon.
    const std::vector<uint32_t> icon =
        WindowIcon({Applet(dir_), "-QUIET", "-ic16x16", f16, "-ic32x32", f32, "-ic48x48s", f48}, &log);
    ASSERT_GE(icon.size(), 2u) << log;
    EXPECT_EQ(icon[0], 32u) << log;
    EXPECT_EQ(icon[1], 32u) << log;
    ASSERT_EQ(icon.size(), 2u + 32 * 32) << log;
    EXPECT_EQ(std::vector<uint32_t>(icon.begin() + 2, icon.end()), large);
}

TEST_F(IconPlayerXvfbChild, TheAppletsIconFileGivesItsStandardEntry)
{
    // Entries 16 (standard) and 48, as SaveIconFile writes them.
    IconImageEntry *entries = nullptr;
    const std::vector<uint32_t> small = Picture(16, 4), large = Picture(48, 5);
    for (auto [side, pixels] : {std::pair{16, &small}, std::pair{48, &large}}) {
        IconImageEntry *entry = NewIconEntry(side, side, 0);
        ASSERT_NE(entry, nullptr);
        std::memcpy(entry->pixels, pixels->data(), pixels->size() * 4);
        entry->transparent = 1;
        entry->standard = side == 16;
        InsertIconEntry(&entries, entry);
    }
    const std::string file = dir_.File("app.png");
    ASSERT_EQ(SaveIconFile(entries, file.c_str()), 0);
    FreeIconEntries(entries);
    vxpack::Declaration appIcon;
    appIcon.type = vxpack::kAppIcon;
    appIcon.id = 1;
    appIcon.name = file;
    // A command-line file of that size gives way to the applet's icon file.
    const std::string other = WritePng(dir_, "other", 16, 16, Picture(16, 9));
    std::string log;
    const std::vector<uint32_t> icon =
        WindowIcon({Applet(dir_, {appIcon}), "-QUIET", "-ic16x16", other}, &log);
    ASSERT_EQ(icon.size(), 2u + 16 * 16) << log;
    EXPECT_EQ(icon[0], 16u);
    EXPECT_EQ(std::vector<uint32_t>(icon.begin() + 2, icon.end()), small);
}

// Without a window system the error goes to the console rather than into a requester.
TEST(IconPlayer, AnImageOfTheWrongSizeEndsTheStartUp)
{
    SKIP_WITHOUT_PLAYER();
    TempDir dir;
    const std::string f24 = WritePng(dir, "i24", 24, 24, Picture(24, 1));
    playertest::RunResult run = playertest::RunPlayer({Applet(dir), "-QUIET", "-ic32x32", f24});
    EXPECT_NE(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Specified image does not match required icon dimensions (32x32)!"),
              std::string::npos)
        << run.output;
}

} // namespace
