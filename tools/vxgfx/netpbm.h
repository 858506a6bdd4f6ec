// Netpbm images (PGM P5, PPM P6, PAM P7 with maxval 255) to and from ARGB words, written
// with the same headers as netpbm's own tools so that outputs compare byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct NetpbmImage {
    int width = 0;
    int height = 0;
    int depth = 3;        // 1 grey, 2 grey and alpha, 3 RGB, 4 RGB and alpha
    char kind = '6';      // '5', '6' or '7'
    std::string tuplType; // PAM only
    std::vector<uint32_t> argb;
    bool HasAlpha() const { return depth == 2 || depth == 4; }
};

// false with a message for anything but a well-formed 8-bit image within the pixel cap.
bool ReadNetpbm(const std::string &path, NetpbmImage *image, std::string *error);
bool WriteNetpbm(const std::string &path, const NetpbmImage &image, std::string *error);
