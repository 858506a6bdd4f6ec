// Native sound files over FFmpeg, opened on first use: without its libraries a sound file is
// refused with the loader's code, never a crash; with them the same file opens.
#include "platform/test_util.h"

#include "support/xvfb_children.h"

#include "common/error_codes.h"
#include "platform/linux/lazy/lazy_libraries.h"
#include "platform/sound_files.h"

#include <cstdint>
#include <string>

namespace
{

TEST(NativeSoundFiles, WithoutFfmpegTheFileIsRefusedAndWithItItOpens)
{
    if (vxtest::Shell("command -v ffmpeg") != 0) GTEST_SKIP() << "ffmpeg missing: run ./setup";
    vxtest::TempFolder folder;
    std::string path = folder / "tone.mp3";
    ASSERT_EQ(
        vxtest::Shell("ffmpeg -loglevel error -y -f lavfi -i sine=frequency=440:duration=0.2 '" + path + "'"),
        0);

    for (LazyLibrary *library : {&VxLazyAvformat, &VxLazyAvcodec, &VxLazyAvutil, &VxLazySwresample}) {
        SCOPED_TRACE(library->soname);
        LazyLibrary saved{library->soname, {library->state.load()}, library->handle};
        library->soname = "libvx-missing-sound-decoder.so.0";
        library->state.store(0);
        library->handle = nullptr;
        OsSoundFile *sound = nullptr;
        OsSoundFormat format{};
        EXPECT_EQ(OsOpenSoundFile(path.c_str(), nullptr, &sound, &format), ERR_OPENSOUND2);
        EXPECT_EQ(sound, nullptr);
        library->soname = saved.soname;
        library->state.store(saved.state.load());
        library->handle = saved.handle;
    }

    OsSoundFile *sound = nullptr;
    OsSoundFormat format{};
    ASSERT_EQ(OsOpenSoundFile(path.c_str(), nullptr, &sound, &format), 0);
    EXPECT_EQ(format.bits, 16);
    EXPECT_GT(format.frames, 0);
    OsCloseSoundFile(sound);
}

std::string Le32(uint32_t value)
{
    return {char(value & 0xFF), char(value >> 8 & 0xFF), char(value >> 16 & 0xFF), char(value >> 24)};
}

// FFmpeg's WAVE reader allocates an INFO entry at the size the entry declares, bounded only by
// the size its list declares: a few bytes after the data would cost it as much memory as they
// claim. Such a file is refused; the same file with an entry that fits still opens.
TEST(NativeSoundFiles, AnInfoEntryPastTheFileEndIsRefused)
{
    if (vxtest::Shell("command -v ffmpeg") != 0) GTEST_SKIP() << "ffmpeg missing: run ./setup";
    vxtest::TempFolder folder;
    const std::string tone = folder / "tone.wav";
    ASSERT_EQ(
        vxtest::Shell("ffmpeg -loglevel error -y -f lavfi -i sine=frequency=440:duration=0.2 '" + tone + "'"),
        0);
    const std::string wave = vxtest::ReadText(tone);
    ASSERT_GT(wave.size(), 44u);

    struct Case {
        const char *name;
        uint32_t entrySize;
        int expected;
    };
    const Case cases[] = {
        {"entry that fits", 4, 0},
        {"entry of 768 MB", 0x30000000, ERR_OPENSOUND2},
        {"entry one byte past the end", 5, ERR_OPENSOUND2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A list after the data chunk, declaring room for its entry, with four bytes of the entry there.
        const std::string path = folder / "info.wav";
        vxtest::WriteText(path, wave + "LIST" + Le32(12 + c.entrySize) + "INFO" + "ICMT" + Le32(c.entrySize) +
                                    std::string("abc\0", 4));
        OsSoundFile *sound = nullptr;
        OsSoundFormat format{};
        EXPECT_EQ(OsOpenSoundFile(path.c_str(), nullptr, &sound, &format), c.expected);
        if (c.expected == 0) {
            EXPECT_GT(format.frames, 0);
        }
        OsCloseSoundFile(sound);
    }
}

} // namespace
