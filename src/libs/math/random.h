// The runtime's pseudo-random generators: the C library's rand and drand48, seeded together
// once when the math library opens, so that every part of the runtime shares one start-up
// seed. Main thread only.
#pragma once

// Seeds rand (srand) and drand48 (srand48) with the same value.
void SeedRandomGenerators(long seed);
// The next drand48 value: from 0 up to but excluding 1.
double RandomFraction();
