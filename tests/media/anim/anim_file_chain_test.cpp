// The anim file dispatcher's loader chain: anim loader plug-ins, the built-in readers and the
// platform as the "loader" string selects them, the plug-in's records and frames, and the
// errors of files that nothing opens.
#include "plugins/plugin_fixture.h"

#include "common/error_codes.h"
#include "kernel/vfs/vfs.h"
#include "media/anim/anim_file.h"
#include "media/anim/anim_reader.h"

#include <dlfcn.h>

#include <cstdlib>
#include <fstream>

namespace
{

class AnimFileChainTest : public plugintest::PluginTest
{
  protected:
    void SetUp() override
    {
        PluginTest::SetUp();
        placed = Place("animplugin.vxp", "Plugins");
        Place("foreignanim.vxp", "Plugins");
        ASSERT_EQ(LoadPlugins(L, (temp / "veltrixon").c_str(), nullptr, nullptr), 0);
    }
    std::string File(const std::string &name, const std::string &bytes)
    {
        std::ofstream((temp / name).string(), std::ios::binary) << bytes;
        return (temp / name).string();
    }
    std::string Gif(const std::string &name, const std::string &frames)
    {
        const std::string path = (temp / name).string();
        const std::string command = "convert -size 8x6 " + frames + " '" + path + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return path;
    }
    plugintest::fs::path placed;
};

struct Opened {
    AnimFile *file = nullptr;
    int width = 0, height = 0, frames = 0, alpha = 0;
    const PluginInfo *loader = nullptr;
    ErrorCode error;
    Opened(const std::string &path, const char *loaders, int loadTransparency = 0)
    {
        error = OpenAnimFile(path.c_str(), loaders, "", DEINTERLACE_DEFAULT, loadTransparency, &file, &width,
                             &height, &frames, &alpha, &loader);
    }
    ~Opened() { FreeAnimFile(file); }
};

TEST_F(AnimFileChainTest, LoaderStringsChooseTheReader)
{
    const std::string plugin = File("test.anm", "VXTESTANM 5 4 3 1");
    const std::string gif = Gif("two.gif", "xc:red xc:blue");
    const std::string wave =
        File("sound.wav", std::string("RIFF\x24\0\0\0WAVEfmt ", 16) + std::string(28, '\0'));
    struct Case {
        const std::string *path;
        const char *loaders;
        ErrorCode error;
        int kind;
    };
    const std::string missing = (temp / "missing.anim").string();
    const std::string shortFile = File("short", "FORM");
    const Case cases[] = {
        {&plugin, nullptr, 0, ANIMFILE_PLUGIN},
        {&plugin, "plugin", 0, ANIMFILE_PLUGIN},
        {&plugin, "anim", 0, ANIMFILE_PLUGIN}, // a token matches the start of the module name
        {&plugin, "inbuilt", ERR_OPENANIM2, 0},
        // The foreign plug-in is named, added to the list and never called.
        {&plugin, "foreignanim", ERR_OPENANIM2, 0},
        {&gif, "default", 0, ANIMFILE_GIF},
        {&gif, "inbuilt", 0, ANIMFILE_GIF},
        {&gif, "animplugin", ERR_OPENANIM2, 0},
        // The platform opens no anims here.
        {&gif, "native", ERR_OPENANIM2, 0},
        {&wave, nullptr, ERR_OPENANIM2, 0},
        {&missing, nullptr, ERR_READFILE, 0},
        {&shortFile, "inbuilt", ERR_READ, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(*c.path + " " + (c.loaders ? c.loaders : "(none)"));
        Opened anim(*c.path, c.loaders);
        EXPECT_EQ(anim.error, c.error);
        EXPECT_EQ(AnimFileKind(anim.file), c.kind);
        if (c.error) {
            EXPECT_EQ(anim.file, nullptr);
            EXPECT_EQ(anim.frames, 0);
        }
        if (c.kind == ANIMFILE_PLUGIN) {
            EXPECT_STREQ(GetLoaderName(anim.loader), "animplugin");
        }
        if (c.kind == ANIMFILE_GIF) {
            EXPECT_EQ(anim.loader, nullptr);
            EXPECT_EQ(anim.frames, 2);
        }
    }
}

TEST_F(AnimFileChainTest, PluginFramesCarryTheRecords)
{
    const std::string path = File("test.anm", "VXTESTANM 5 4 3 1");
    void *module = dlopen(placed.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(module, nullptr);
    auto outstanding = reinterpret_cast<int (*)()>(dlsym(module, "AnimPluginOutstanding"));
    ASSERT_NE(outstanding, nullptr);
    for (int loadTransparency : {0, 1}) {
        SCOPED_TRACE(loadTransparency);
        Opened anim(path, nullptr, loadTransparency);
        ASSERT_EQ(anim.error, 0);
        EXPECT_EQ(anim.width, 5);
        EXPECT_EQ(anim.height, 4);
        EXPECT_EQ(anim.frames, 3);
        EXPECT_EQ(anim.alpha, 1);
        for (int alphaWanted : {0, 1}) {
            int transparent = -1;
            uint32_t *frame = ReadAnimFrame(anim.file, 2, alphaWanted, &transparent);
            ASSERT_NE(frame, nullptr);
            EXPECT_EQ(transparent, loadTransparency);
            // Pixel (3, 1) of frame 2.
            EXPECT_EQ(frame[1 * 5 + 3], (alphaWanted ? 0x80000000u : 0u) | 0x030102u);
            EXPECT_EQ(outstanding(), 1);
            FreeAnimFrame(anim.file, frame);
            EXPECT_EQ(outstanding(), 0);
        }
        int transparent = 0;
        EXPECT_EQ(ReadAnimFrame(anim.file, 3, 0, &transparent), nullptr);
        EXPECT_EQ(AnimFileFrameDelay(anim.file, 1), 20);
    }
    dlclose(module);
}

TEST_F(AnimFileChainTest, IsAnimFileWantsMoreThanOneGifFrame)
{
    struct Case {
        std::string path;
        int isAnim;
    };
    const Case cases[] = {
        {Gif("one.gif", "xc:red"), 0},
        {Gif("two.gif", "xc:red xc:blue"), 1},
        {File("test.anm", "VXTESTANM 5 4 1 0"), 1},
        {File("text", "not an anim at all"), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(IsAnimFile(c.path.c_str(), nullptr, ""), c.isAnim);
        // A one-frame GIF still opens as an anim.
        if (c.path.ends_with("one.gif")) {
            EXPECT_EQ(Opened(c.path, nullptr).error, 0);
        }
    }
}

// Each reader refuses in its own way, a file it knows but cannot use or one it does not
// know; the chain turns every refusal into the same 1356 naming the file and leaves nothing
// open. A reader added to the table without a case here fails the test.
TEST_F(AnimFileChainTest, EveryReaderRefusesABrokenFileWithTheSameCode)
{
    struct Case {
        int kind;
        std::string bytes;
        AnimOpenStatus status; // what the row's own open says
    };
    const Case cases[] = {
        {ANIMFILE_PLUGIN, "VXTESTANM 0 4 3 1", AnimOpenStatus::Damaged}, // no width
        {ANIMFILE_IFFANIM,
         std::string("FORM\0\0\0\x04"
                     "ANIM",
                     12),
         AnimOpenStatus::Damaged},
        {ANIMFILE_GIF, std::string("GIF89a\x08\0\x06\0\0\0", 12), AnimOpenStatus::Damaged},
        {ANIMFILE_AVI,
         std::string("RIFF\x04\0\0\0"
                     "AVI ",
                     12),
         AnimOpenStatus::Damaged},
        {ANIMFILE_NATIVE, "not an anim at all", AnimOpenStatus::NotMine},
    };
    for (const AnimReader &row : AnimReaderRows()) {
        SCOPED_TRACE(row.kind);
        const Case *c = nullptr;
        for (const Case &candidate : cases)
            if (candidate.kind == row.kind) c = &candidate;
        ASSERT_NE(c, nullptr) << "no broken file for this reader";
        const std::string name = "broken" + std::to_string(row.kind);
        const std::string path = File(name, c->bytes);

        AnimOpenRequest request{path.c_str(), nullptr, "", DEINTERLACE_DEFAULT, 0, nullptr};
        if (row.sniff) {
            EXPECT_EQ(row.sniff(reinterpret_cast<const uint8_t *>(c->bytes.data())), 1);
            request.file = VfsOpenFile(path.c_str(), VFS_READ, nullptr);
            ASSERT_NE(request.file, nullptr);
        }
        AnimFile file{};
        AnimOpened opened{};
        // The row closes the file it was handed: the leak check sees one that stays open.
        EXPECT_EQ(row.open(request, &file, &opened), c->status);
        EXPECT_EQ(file.state, nullptr);

        Opened anim(path, row.kind == ANIMFILE_NATIVE ? "native" : nullptr);
        EXPECT_EQ(anim.error, ERR_OPENANIM2);
        EXPECT_EQ(anim.file, nullptr);
        EXPECT_EQ(anim.frames, 0);
        EXPECT_EQ(ErrorText(anim.error),
                  "Animation file \"" + name + "\" is in an unknown/unsupported format!");
    }
}

} // namespace
