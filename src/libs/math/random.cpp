// The shared pseudo-random generators of the C library.
#include "libs/math/random.h"

#include <cstdlib>

void SeedRandomGenerators(long seed)
{
    std::srand(static_cast<unsigned>(seed));
    srand48(seed);
}

double RandomFraction()
{
    return drand48();
}
