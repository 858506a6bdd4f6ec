// Image, sample and anim saver plug-ins write a new file beside the one they replace, whichever
// way they open it: a saver that fails half way or runs into the file-size limit leaves the old
// file as it was and no other file; one that succeeds replaces it, keeping its mode.
#include "plugins/plugin_fixture.h"

#include "common/error_codes.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/codecs/image_files.h"
#include "media/anim/anim_save.h"
#include "media/sound/pcm.h"
#include "media/sound/sample_files.h"
#include "platform/test_util.h"
#include "support/file_size_limit.h"
#include "support/folder_entries.h"

#include <memory>
#include <sys/stat.h>

namespace
{

using vxtest::ReadText;
using vxtest::WriteText;

enum class Kind { Image, Sample, Anim };

// The saver's ways of opening its file (the choice's last digit), and its torn variant.
constexpr int kWays = 3;
constexpr int kTorn = 10;

class SaverFilesTest : public plugintest::PluginTest
{
  protected:
    void SetUp() override
    {
        PluginTest::SetUp();
        Place("tornsaver.vxp", "Plugins");
        ASSERT_EQ(LoadPlugins(L, (temp / "veltrixon").c_str(), nullptr, nullptr), 0);
        folder = (temp / "out").string();
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        bitmap = NewBitMap(4, 2, 0, nullptr);
        ASSERT_NE(bitmap, nullptr);
    }
    void TearDown() override
    {
        DisposeBitMap(bitmap);
        PluginTest::TearDown();
    }

    // The kind's save, the choice handed over as the image's quality, the sample's pitch or
    // the anim stream's quality; an anim writes two frames and answers its finish.
    ErrorCode Save(Kind kind, const std::string &name, int choice)
    {
        switch (kind) {
        case Kind::Image: {
            const uint32_t pixels[8] = {};
            return WriteImageFile(9501, pixels, 4, 2, name.c_str(), -1, 0, choice, 256, 0);
        }
        case Kind::Sample: {
            int16_t data[8] = {};
            SampleBuffer buffer{};
            buffer.data = reinterpret_cast<uint8_t *>(data);
            buffer.format = PcmFormatOfCode(SAMPLE_MONO16);
            buffer.frames = 8;
            buffer.code = SAMPLE_MONO16;
            buffer.rate = choice;
            return SaveSampleFile(name.c_str(), &buffer, choice, 9502);
        }
        case Kind::Anim: {
            AnimWriter writer;
            if (ErrorCode code = OpenAnimWriter(9503, name.c_str(), 4, 2, choice, 25, 0, &writer))
                return code;
            AnimSaveOptions options;
            WriteAnimWriterFrame(&writer, bitmap, nullptr, nullptr, 40, options);
            WriteAnimWriterFrame(&writer, bitmap, nullptr, nullptr, 40, options);
            return CloseAnimStreamWriter(&writer);
        }
        }
        return 0;
    }
    static ErrorCode Failure(Kind kind)
    {
        return kind == Kind::Image ? ERR_SAVEIMAGE : kind == Kind::Sample ? ERR_SAVESAMPLE : ERR_SAVEANIM;
    }
    static std::string Written(Kind kind)
    {
        if (kind == Kind::Anim) return "BEGIN\n" + std::string(2 * 16384, 'f') + "END\n";
        return std::string(65536, 'n');
    }
    std::string Path(const std::string &name) const { return folder + "/" + name; }

    std::string folder;
    BitMap *bitmap = nullptr;
};

const Kind kKinds[] = {Kind::Image, Kind::Sample, Kind::Anim};

TEST_F(SaverFilesTest, ASaverThatFailsKeepsTheOldFileAndLeavesNoOther)
{
    struct Case {
        const char *what;
        int choice;
        rlim_t limit; // 0: none
    };
    const Case cases[] = {{"half a file, then failure", kTorn, 0}, {"past the file-size limit", 0, 4096}};
    for (Kind kind : kKinds)
        for (const Case &c : cases)
            for (int way = 0; way < kWays; way++) {
                SCOPED_TRACE(testing::Message()
                             << "kind " << static_cast<int>(kind) << ", " << c.what << ", way " << way);
                WriteText(Path("old.tpx"), "old contents");
                ErrorCode replaced = 0, created = 0;
                {
                    std::unique_ptr<testfs::FileSizeLimit> limit;
                    if (c.limit) {
                        limit = std::make_unique<testfs::FileSizeLimit>(c.limit);
                        ASSERT_TRUE(limit->active());
                    }
                    replaced = Save(kind, Path("old.tpx"), c.choice + way);
                    created = Save(kind, Path("new.tpx"), c.choice + way);
                }
                EXPECT_EQ(replaced, Failure(kind));
                EXPECT_EQ(created, Failure(kind));
                EXPECT_EQ(ReadText(Path("old.tpx")), "old contents");
                EXPECT_EQ(testfs::FolderEntries(folder), std::vector<std::string>{"old.tpx"});
            }
}

TEST_F(SaverFilesTest, ASaverThatSucceedsReplacesTheOldFileAndKeepsItsMode)
{
    for (Kind kind : kKinds)
        for (int way = 0; way < kWays; way++) {
            SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(kind) << ", way " << way);
            WriteText(Path("old.tpx"), "old contents", 0640);
            EXPECT_EQ(Save(kind, Path("old.tpx"), way), 0);
            EXPECT_EQ(ReadText(Path("old.tpx")), Written(kind));
            struct stat status {
            };
            ASSERT_EQ(stat(Path("old.tpx").c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 07777, 0640u);
            EXPECT_EQ(testfs::FolderEntries(folder), std::vector<std::string>{"old.tpx"});
        }
}

// A saver that answers success but writes nothing under the name it was given (it may have
// chosen a name of its own) leaves the old file, and no empty one, in its place.
TEST_F(SaverFilesTest, ASaverThatWritesNothingKeepsTheOldFile)
{
    constexpr int kNothing = 20;
    for (Kind kind : {Kind::Image, Kind::Sample}) {
        SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(kind));
        WriteText(Path("old.tpx"), "old contents");
        EXPECT_EQ(Save(kind, Path("old.tpx"), kNothing), 0);
        EXPECT_EQ(ReadText(Path("old.tpx")), "old contents");
        EXPECT_EQ(testfs::FolderEntries(folder), std::vector<std::string>{"old.tpx"});
    }
}

// A whole anim whose writing ends early (a frame that cannot be read) discards the stream: the
// saver finishes it, and its file goes.
TEST_F(SaverFilesTest, ADiscardedAnimStreamKeepsTheOldFile)
{
    WriteText(Path("old.tpx"), "old contents");
    AnimWriter writer;
    ASSERT_EQ(OpenAnimWriter(9503, Path("old.tpx").c_str(), 4, 2, 0, 25, 0, &writer), 0);
    AnimSaveOptions options;
    EXPECT_EQ(WriteAnimWriterFrame(&writer, bitmap, nullptr, nullptr, 40, options), 0);
    DiscardAnimWriter(&writer);
    EXPECT_EQ(ReadText(Path("old.tpx")), "old contents");
    EXPECT_EQ(testfs::FolderEntries(folder), std::vector<std::string>{"old.tpx"});
}

} // namespace
