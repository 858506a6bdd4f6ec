// SaveSnapshot: a display's picture after a sequence of fills, saved as BMP and PNG, read back
// with netpbm and compared with the fills worked out pixel by pixel; the double-buffer path;
// every refusal.
#include "gfx/codecs/codec_test_support.h"
#include "support/file_size_limit.h"
#include "support/folder_entries.h"
#include "support/math_fixture.h"

#include "common/error_codes.h"
#include "display/display_object.h"
#include "display/display_state.h"
#include "display/displays/display_list.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "gfx/graphics/graphics_commands.h"
#include "objects/bgpic/bgpic.h"

#include <unistd.h>

namespace
{

using codectest::Picture;
using libtest::Arg;

struct Fill {
    int x, y, width, height;
    uint32_t colour;
};

const int kWidth = 37, kHeight = 23; // odd sizes catch BMP row padding

// What the fills leave at each pixel: the last fill that covers it, over black.
std::vector<uint32_t> Reference(const std::vector<Fill> &fills)
{
    std::vector<uint32_t> rgb(size_t(kWidth) * kHeight, 0);
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++)
            for (const Fill &f : fills)
                if (x >= f.x && x < f.x + f.width && y >= f.y && y < f.y + f.height)
                    rgb[size_t(y) * kWidth + x] = f.colour & 0xFFFFFF;
    return rgb;
}

BitMap *Draw(const std::vector<Fill> &fills)
{
    BitMap *bitmap = NewBitMap(kWidth, kHeight, 0, nullptr);
    FillBitMapRect(bitmap, 0, 0, kWidth, kHeight, 0xFF000000u);
    for (const Fill &f : fills)
        FillBitMapRect(bitmap, f.x, f.y, f.width, f.height, f.colour);
    return bitmap;
}

class SnapshotTest : public libtest::CommandTest
{
  protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        if (!codectest::HaveTools("bmptopnm pngtopam")) GTEST_SKIP() << "netpbm missing";
        char pattern[] = "/tmp/vx_snapshot.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        lua_pushstring(state, "savesnapshot");
        VmPushCClosure(state, SaveSnapshotCommand, 0);
        lua_settable(state, VM_GLOBALSINDEX);
        display_.header.type = 21;
        display_.header.id = 1;
        display_.width = kWidth;
        display_.height = kHeight;
        display_.outputType = OUTPUT_DISPLAY;
        display_.state = DISPSTATE_CLOSED;
        bgpic_.displayWidth = kWidth;
        bgpic_.displayHeight = kHeight;
        display_.bgpic = &bgpic_;
        CurrentDisplay = &display_;
    }
    void TearDown() override
    {
        CurrentDisplay = nullptr;
        if (bgpic_.displayBitMap) DisposeBitMap(bgpic_.displayBitMap);
        if (display_.backBuffer) DisposeBitMap(display_.backBuffer);
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
        CommandTest::TearDown();
    }
    std::string P(const char *name) { return dir_ + "/" + name; }

    // The saved file as RGB, through netpbm.
    std::vector<uint32_t> ReadBack(const std::string &file, const char *tool)
    {
        std::string pnm = file + ".pnm";
        if (codectest::Shell(std::string(tool) + " " + file + " > " + pnm) != 0) return {};
        Picture picture;
        if (!codectest::ReadNetpbm(pnm, &picture) || picture.width != kWidth || picture.height != kHeight)
            return {};
        for (uint32_t &v : picture.argb)
            v &= 0xFFFFFF;
        return picture.argb;
    }

    std::string dir_;
    DisplayObject display_{};
    BGPicRecord bgpic_{};
};

const std::vector<Fill> kFills = {
    {0, 0, 37, 23, 0xFF204060}, {3, 2, 10, 7, 0xFFFF0000},  {8, 5, 20, 12, 0xFF00FF00},
    {30, 0, 7, 23, 0xFF0000FF}, {0, 20, 37, 3, 0xFFFFFFFF}, {12, 9, 1, 1, 0xFF123456},
};

TEST_F(SnapshotTest, DisplayPictureInBothFormats)
{
    bgpic_.displayBitMap = Draw(kFills);
    const std::vector<uint32_t> expected = Reference(kFills);
    const struct {
        const char *name;
        std::vector<Arg> format; // none: the default, BMP
        const char *tool;
    } cases[] = {
        {"default.bmp", {}, "bmptopnm"},
        {"shot.bmp", {0}, "bmptopnm"},
        {"shot.png", {1}, "pngtopam"},
    };
    for (const auto &c : cases) {
        std::vector<Arg> args = {P(c.name).c_str(), 1};
        args.insert(args.end(), c.format.begin(), c.format.end());
        ASSERT_EQ(Call("SaveSnapshot", args), 0) << c.name;
        EXPECT_EQ(ReadBack(P(c.name), c.tool), expected) << c.name;
    }
}

TEST_F(SnapshotTest, DoubleBufferSavesTheBackBuffer)
{
    const std::vector<Fill> back = {{5, 5, 9, 9, 0xFFABCDEF}};
    bgpic_.displayBitMap = Draw(kFills);
    display_.backBuffer = Draw(back);
    display_.doubleBuffered = 1;
    ASSERT_EQ(Call("SaveSnapshot", {P("db.bmp").c_str(), 1}), 0);
    EXPECT_EQ(ReadBack(P("db.bmp"), "bmptopnm"), Reference(back));

    // A selected brush as output saves what is drawn there too.
    display_.doubleBuffered = 0;
    display_.outputType = 3;
    ASSERT_EQ(Call("SaveSnapshot", {P("sel.bmp").c_str(), 1}), 0);
    EXPECT_EQ(ReadBack(P("sel.bmp"), "bmptopnm"), Reference(back));

    // A selection on a display without a back buffer saves the picture, not an error.
    DisposeBitMap(display_.backBuffer);
    display_.backBuffer = nullptr;
    ASSERT_EQ(Call("SaveSnapshot", {P("nobuffer.bmp").c_str(), 1}), 0);
    EXPECT_EQ(ReadBack(P("nobuffer.bmp"), "bmptopnm"), Reference(kFills));
}

// On a full disk a snapshot answers a short write (1005) in both formats, and the file it
// would replace keeps its exact bytes, with nothing left beside it.
TEST_F(SnapshotTest, AFullDiskKeepsTheOldFile)
{
    bgpic_.displayBitMap = Draw(kFills);
    const std::string old(40, 'o'); // less than any PNG of the picture
    for (const char *name : {"full.bmp", "full.png"}) {
        SCOPED_TRACE(name);
        std::ofstream(P(name), std::ios::binary) << old;
        {
            testfs::FileSizeLimit limit(old.size());
            ASSERT_TRUE(limit.active());
            EXPECT_EQ(Call("SaveSnapshot", {P(name).c_str(), 1, name[5] == 'p' ? 1 : 0}), ERR_WRITE);
        }
        std::ifstream in(P(name), std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), old);
        EXPECT_EQ(testfs::FolderEntries(dir_), std::vector<std::string>{name});
        std::filesystem::remove(P(name));
    }
}

TEST_F(SnapshotTest, Refusals)
{
    bgpic_.displayBitMap = Draw(kFills);
    const struct {
        std::vector<Arg> args;
        int hardware;
        ErrorCode error;
    } cases[] = {
        {{P("a.bmp").c_str(), 3}, 0, ERR_WRONGUSAGE},
        {{P("a.bmp").c_str(), -1}, 0, ERR_WRONGUSAGE},
        {{P("a.bmp").c_str()}, 0, ERR_CLOSEDDISPLAY}, // the window kind needs an open display
        {{P("a.bmp").c_str(), 0}, 0, ERR_CLOSEDDISPLAY},
        {{P("a.bmp").c_str(), 1}, 1, ERR_WRONGUSAGE}, // hardware double buffering
        {{}, 0, ERR_MISSINGPARAMTR},
        {{P("a.bmp").c_str(), 1, 0, 90, 1}, 0, ERR_TOOMANYARGS},
    };
    for (const auto &c : cases) {
        display_.hardwareDoubleBuffer = c.hardware;
        EXPECT_EQ(Call("SaveSnapshot", c.args), c.error) << c.args.size();
    }
    display_.hardwareDoubleBuffer = 0;
    CurrentDisplay = nullptr;
    EXPECT_EQ(Call("SaveSnapshot", {P("a.bmp").c_str(), 1}), ERR_CLOSEDDISPLAY);
    EXPECT_FALSE(std::filesystem::exists(P("a.bmp"))) << "a refused snapshot writes nothing";
}

} // namespace
