// Helpers of the image file tests: a temporary folder, outside tools run through the shell,
// netpbm images read and written, and test pictures.
#pragma once

#include "gfx/codecs/image_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace codectest
{

namespace fs = std::filesystem;

// Pixels are 0xAARRGGBB words, row by row from the top. The alpha flag tells whether the top byte
// has a meaning.
struct Picture {
    int width = 0, height = 0;
    bool alpha = false;
    std::vector<uint32_t> argb;
};

// The brackets make a subshell, so the redirection covers a whole list or pipeline and an exit
// inside it ends only that subshell. A result of 0 means success.
inline int Shell(const std::string &command)
{
    return std::system(("(" + command + ") 2>/dev/null").c_str());
}

// Takes names separated by spaces. The loop leaves with status 1 at the first one the shell can't
// find, so the result is true only if all are there.
inline bool HaveTools(const char *names)
{
    return Shell(std::string("for t in ") + names + "; do command -v $t >/dev/null || exit 1; done") == 0;
}

// A file that can't be opened gives an empty vector, not an error.
inline std::vector<uint8_t> ReadBytes(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const fs::path &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// P5, P6 or P7 (GRAYSCALE, RGB, GRAYSCALE_ALPHA, RGB_ALPHA) with maxval 255.
inline bool ReadNetpbm(const fs::path &path, Picture *picture)
{
    std::vector<uint8_t> bytes = ReadBytes(path);
    // The header is parsed from a copy of the whole file, so that the stream position is also the
    // byte offset of the pixels.
    std::string text(bytes.begin(), bytes.end());
    std::istringstream in(text);
    std::string magic;
    in >> magic;
    int depth = 3, maxval = 0;
    if (magic == "P7") {
        std::string key;
        // Header keys may come in any order. For an unknown key such as TUPLTYPE the rest of its
        // line is dropped, so its value can't be taken for the next key.
        while (in >> key && key != "ENDHDR") {
            if (key == "WIDTH")
                in >> picture->width;
            else if (key == "HEIGHT")
                in >> picture->height;
            else if (key == "DEPTH")
                in >> depth;
            else if (key == "MAXVAL")
                in >> maxval;
            else
                std::getline(in, key);
        }
    } else if (magic == "P5" || magic == "P6") {
        depth = magic == "P5" ? 1 : 3;
        in >> picture->width >> picture->height >> maxval;
    } else {
        return false;
    }
    // Also catches a header that ended early, since maxval then is still 0.
    if (maxval != 255) return false;
    // Exactly one whitespace byte separates header and pixels. Skipping more would eat pixel bytes
    // that happen to look like spaces.
    size_t start = static_cast<size_t>(in.tellg()) + 1;
    size_t n = size_t(picture->width) * picture->height;
    // Checked before any pixel is read: a 2 x 2 P6 file, for example, needs 12 bytes after the
    // header.
    if (bytes.size() < start + n * depth) return false;
    picture->alpha = depth == 2 || depth == 4;
    picture->argb.resize(n);
    const uint8_t *p = bytes.data() + start;
    for (size_t i = 0; i < n; i++, p += depth) {
        // Grey files have a single colour sample, which is repeated into all three channels.
        // Without an alpha sample the top byte is 0.
        uint32_t r = p[0], g = depth >= 3 ? p[1] : p[0], b = depth >= 3 ? p[2] : p[0];
        uint32_t a = depth == 2 ? p[1] : depth == 4 ? p[3] : 0;
        picture->argb[i] = a << 24 | r << 16 | g << 8 | b;
    }
    return true;
}

// The top byte of each word is dropped, as P6 has no place for alpha.
inline void WritePpm(const fs::path &path, const Picture &picture)
{
    std::string header =
        "P6\n" + std::to_string(picture.width) + " " + std::to_string(picture.height) + "\n255\n";
    std::vector<uint8_t> bytes(header.begin(), header.end());
    for (uint32_t v : picture.argb) {
        bytes.push_back(static_cast<uint8_t>(v >> 16));
        bytes.push_back(static_cast<uint8_t>(v >> 8));
        bytes.push_back(static_cast<uint8_t>(v));
    }
    WriteBytes(path, bytes);
}

// PAM wants red, green, blue, alpha, so the top byte of the word goes last. It is written whether
// or not the picture's alpha flag is set.
inline void WritePam(const fs::path &path, const Picture &picture)
{
    std::string header = "P7\nWIDTH " + std::to_string(picture.width) + "\nHEIGHT " +
                         std::to_string(picture.height) +
                         "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    std::vector<uint8_t> bytes(header.begin(), header.end());
    for (uint32_t v : picture.argb) {
        bytes.push_back(static_cast<uint8_t>(v >> 16));
        bytes.push_back(static_cast<uint8_t>(v >> 8));
        bytes.push_back(static_cast<uint8_t>(v));
        bytes.push_back(static_cast<uint8_t>(v >> 24));
    }
    WriteBytes(path, bytes);
}

// A picture with smooth areas and fine detail; palette keeps it to at most 'colours' colours.
inline Picture TestPicture(int width, int height, int colours = 0, bool alpha = false)
{
    Picture p;
    p.width = width;
    p.height = height;
    p.alpha = alpha;
    uint32_t seed = 12345;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            // Advances for each pixel, used or not, so equal arguments give the same picture on
            // every run.
            seed = seed * 1103515245 + 12345;
            // Ramps run from 0 at the first column or row to 255 at the last. A single column or
            // row divides by 1 instead of 0.
            uint32_t r = (x * 255) / (width > 1 ? width - 1 : 1),
                     g = (y * 255) / (height > 1 ? height - 1 : 1);
            // Cells of 4 x 4 pixels alternate between flat blue 200 and noise from 0 to 63.
            uint32_t b = ((x / 4 + y / 4) & 1) ? 200 : (seed >> 16) & 0x3F;
            if (colours > 0) {
                // The colour depends on this index alone, which is what limits the count. Since 37
                // is odd, red differs for each index up to 255, so no two of up to 256 colours
                // coincide.
                uint32_t i = static_cast<uint32_t>(x + y * 7) % static_cast<uint32_t>(colours);
                r = (i * 37) & 0xFF, g = (i * 91) & 0xFF, b = (i * 53 + 17) & 0xFF;
            }
            uint32_t a = alpha ? static_cast<uint32_t>((x * 17 + y * 5) & 0xFF) : 0;
            p.argb.push_back(a << 24 | r << 16 | g << 8 | b);
        }
    return p;
}

// Loads a file through LoadImageFile and returns the code; the picture on success.
inline ErrorCode Load(const fs::path &path, Picture *picture, const char *loaders = "inbuilt",
                      int32_t *key = nullptr, int *format = nullptr)
{
    ImageFile *image = nullptr;
    int w = 0, h = 0, alpha = 0, native = -1, f = -1;
    int32_t k = 0;
    ErrorCode code = LoadImageFile(path.c_str(), loaders, nullptr, nullptr, 0, 0, &image, nullptr, &k, &w, &h,
                                   &alpha, &native, &f);
    // On failure the picture, key and format of the caller stay as they were.
    if (code) return code;
    picture->width = w;
    picture->height = h;
    picture->alpha = alpha != 0;
    uint32_t *pixels = GetImageFilePixels(image);
    // The pixels are copied out before FreeImageFile gives up the image that owns them.
    picture->argb.assign(pixels, pixels + size_t(w) * h);
    FreeImageFile(image);
    if (key) *key = k;
    if (format) *format = f;
    return 0;
}

// Colours only (the alpha byte of a picture without alpha carries no meaning).
inline std::vector<uint32_t> Rgb(const Picture &p)
{
    std::vector<uint32_t> out;
    for (uint32_t v : p.argb)
        out.push_back(v & 0xFFFFFF);
    return out;
}

// Gives each test a folder of its own, removed afterwards together with its contents.
class CodecTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array.
        char pattern[] = "/tmp/vxcodectest.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        // With an error code to fill, remove_all reports trouble there instead of throwing out of
        // the teardown.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    std::string P(const std::string &name) const { return (dir / name).string(); }
    fs::path dir;
};

} // namespace codectest
