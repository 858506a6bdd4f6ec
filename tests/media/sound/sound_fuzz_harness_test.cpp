// The sound readers' fuzz harness over a file of each kind the built-in readers take, a
// module's mark without any other header among them: the harness aborts only on a fault of
// the readers, never on a file they read as they should.
#include "../fuzzers/sound_fuzz.h"
#include "sound_fixture.h"

#include <cstdlib>

namespace
{

using namespace soundtest;

class SoundFuzzHarnessTest : public SoundTest
{
};

TEST_F(SoundFuzzHarnessTest, SoundFilesOfEveryKindPassTheHarness)
{
    std::string mark(1084, '\0');
    mark.replace(1080, 4, "M.K.");
    Write("mark.bin", mark);
    Shell("python3 '" + std::string(VX_SOURCE_DIR) + "/tests/media/sound/module_make.py' '" +
          Path("tune.mod") + "' order=0 sample=1,square,256,64,0,128 note=0,0,0,428,1,0,00");
    Shell("sox -n -r 8000 -b 16 -c 2 '" + Path("tone.wav") + "' synth 0.1 sine 440");
    Shell("sox -n -r 8000 -b 8 -c 1 '" + Path("tone.8svx") + "' synth 0.1 sine 440");
    for (const char *name : {"mark.bin", "tune.mod", "tone.wav", "tone.8svx"}) {
        const std::string bytes = Read(Path(name));
        ASSERT_FALSE(bytes.empty()) << name;
        EXPECT_EXIT(
            {
                FuzzSoundReaders(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), "")
            << name;
    }
}

} // namespace
