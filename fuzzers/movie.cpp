// Fuzzes native movies (FFmpeg) through the video engine (movie_fuzz.h).
#include "movie_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzMovie(data, size);
    return 0;
}
