// Fuzzes the RIFF WAVE reader: loads and stream reads of arbitrary bytes behind a RIFF header.
#include "sound_fuzz.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The reader is chosen by "RIFF" and "WAVE": they are always there, the rest is the input.
    std::vector<uint8_t> file(12 + size);
    std::memcpy(file.data(), "RIFF\0\0\0\0WAVE", 12);
    if (size) std::memcpy(file.data() + 12, data, size);
    FuzzSoundReaders(file.data(), file.size());
    return 0;
}
