// The shared pseudo-random generators: rand's sequence computed here, drand48 from the C
// library.
#include "common/random.h"

#include <cstdlib>

namespace
{

// rand's sequence r: r[i] = r[i - 3] + r[i - 31] (mod 2^32), each value handed out shifted
// right by one. The last kHistory values are kept, the newest last.
constexpr int kHistory = 37;

struct Sequence {
    uint32_t r[kHistory];
};

constexpr Sequence Seeded(unsigned seed)
{
    // 31 values from the seed by a multiplicative congruence (16807 modulo 2^31 - 1, done
    // in signed 32 bits), the first three repeated, then 310 values dropped.
    constexpr int kDegree = 31, kDropped = 310;
    uint32_t start[kDegree + 3 + kDropped + kHistory];
    int32_t word = static_cast<int32_t>(seed == 0 ? 1u : seed);
    start[0] = static_cast<uint32_t>(word);
    for (int i = 1; i < kDegree; i++) {
        const int32_t hi = word / 127773, lo = word % 127773;
        word = 16807 * lo - 2836 * hi;
        if (word < 0) word += 2147483647;
        start[i] = static_cast<uint32_t>(word);
    }
    for (int i = kDegree; i < kDegree + 3; i++)
        start[i] = start[i - kDegree];
    constexpr int kTotal = kDegree + 3 + kDropped;
    for (int i = kDegree + 3; i < kTotal; i++)
        start[i] = start[i - 3] + start[i - kDegree];
    Sequence s{};
    for (int i = 0; i < kHistory; i++)
        s.r[i] = start[kTotal - kHistory + i];
    return s;
}

// Worked out by the compiler: the program does not compute it at every start.
constinit Sequence State = Seeded(1);

uint8_t Modulo255(uint32_t v)
{
    // 256 is 1 modulo 255: the sum of the bytes keeps the remainder.
    uint32_t sum = (v & 0xFF) + (v >> 8 & 0xFF) + (v >> 16 & 0xFF) + (v >> 24);
    sum = (sum & 0xFF) + (sum >> 8);
    return static_cast<uint8_t>(sum >= 255 ? sum - 255 : sum);
}

} // namespace

void SeedRandomGenerators(long seed)
{
    std::srand(static_cast<unsigned>(seed));
    State = Seeded(static_cast<unsigned>(seed));
    srand48(seed);
}

int RandomInt()
{
    const uint32_t next = State.r[kHistory - 3] + State.r[kHistory - 31];
    for (int i = 0; i < kHistory - 1; i++)
        State.r[i] = State.r[i + 1];
    State.r[kHistory - 1] = next;
    return static_cast<int>(next >> 1);
}

void FillRandomBytesModulo255(uint8_t *out, size_t count)
{
    // Blocks of values after the kept history. Three steps of the recurrence give
    // r[i] = r[i - 9] + r[i - 31] + r[i - 34] + r[i - 37], whose shortest lag lets the
    // compiler compute eight values at once.
    constexpr size_t kBlock = 4096;
    uint32_t buffer[kHistory + kBlock];
    for (int i = 0; i < kHistory; i++)
        buffer[i] = State.r[i];
    while (count > 0) {
        const size_t n = count < kBlock ? count : kBlock;
        // Indexed from the buffer's start: the lags reach back into the kept history, never
        // before the buffer.
        for (size_t i = kHistory; i < kHistory + n; i++)
            buffer[i] = buffer[i - 9] + buffer[i - 31] + buffer[i - 34] + buffer[i - 37];
        for (size_t i = 0; i < n; i++)
            out[i] = Modulo255(buffer[kHistory + i] >> 1);
        out += n;
        count -= n;
        for (int i = 0; i < kHistory; i++)
            buffer[i] = buffer[n + i];
    }
    for (int i = 0; i < kHistory; i++)
        State.r[i] = buffer[i];
}

double RandomFraction()
{
    return drand48();
}
