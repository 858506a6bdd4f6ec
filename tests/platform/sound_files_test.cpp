// Native sound files over FFmpeg, opened on first use: without its libraries a sound file is
// refused with the loader's code, never a crash; with them the same file opens.
#include "test_util.h"

#include "support/xvfb_children.h"

#include "kernel/errors/error_codes.h"
#include "platform/linux/lazy/lazy_libraries.h"
#include "platform/os.h"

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

} // namespace
