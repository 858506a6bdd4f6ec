// The runtime's pseudo-random generators: rand's additive feedback sequence, kept here so
// that bulk draws need no lock per value, and drand48, seeded together once when the math
// library opens, so that every part of the runtime shares one start-up seed. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

// Seeds the rand sequence and drand48 (srand48) with the same value; the C library's rand
// gets the seed too, so that its sequence and ours stay the same.
void SeedRandomGenerators(long seed);
// The next value of the rand sequence, 0 to 2147483647: the values the C library's rand
// gives after the same seed (an unseeded sequence starts as after seed 1).
int RandomInt();
// count values of the rand sequence modulo 255, one byte each, as count RandomInt() % 255
// would give them in turn.
void FillRandomBytesModulo255(uint8_t *out, size_t count);
// The next drand48 value: from 0 up to but excluding 1.
double RandomFraction();
