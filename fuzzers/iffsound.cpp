// Fuzzes the IFF 8SVX and 16SV readers: loads and stream reads of arbitrary bytes behind a
// FORM header of the kind the first input byte picks.
#include "sound_fuzz.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) return 0;
    std::vector<uint8_t> file(12 + size - 1);
    std::memcpy(file.data(),
                (data[0] & 1) ? "FORM\0\0\0\0"
                                "16SV"
                              : "FORM\0\0\0\0"
                                "8SVX",
                12);
    if (size > 1) std::memcpy(file.data() + 12, data + 1, size - 1);
    FuzzSoundReaders(file.data(), file.size());
    return 0;
}
