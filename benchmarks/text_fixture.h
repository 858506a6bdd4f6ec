// A text file of lines between 1 and 120 printable characters, the same for every run, so
// that byte, line and block readers all see work.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

inline bool MakeTextFile(const std::string &path, size_t size)
{
    FILE *out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    std::vector<char> chunk(1 << 20);
    uint64_t state = 88172645463325252ull;
    size_t written = 0;
    while (written < size) {
        size_t used = 0;
        while (used < chunk.size()) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            size_t length = 1 + state % 120;
            for (size_t i = 0; i < length && used < chunk.size(); ++i)
                chunk[used++] = static_cast<char>(' ' + (state >> (i % 48)) % 90);
            if (used < chunk.size()) chunk[used++] = '\n';
        }
        size_t n = std::min(chunk.size(), size - written);
        if (std::fwrite(chunk.data(), 1, n, out) != n) break;
        written += n;
    }
    return std::fclose(out) == 0 && written == size;
}
