// Helpers for the GIF, ILBM and quantizer tests: a scratch folder, netpbm and ImageMagick
// runs, PNM/PAM files in and out, and files opened through the file layer.
#pragma once

#include "kernel/vfs/vfs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace palettetest
{

// Asks the shell where the program is without running it. A full path works as well as a bare
// name, so the result of Convert() can be passed in.
inline bool HaveTool(const char *name)
{
    return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

// ImageMagick's own program, so that nothing stands between the test and it.
inline std::string Convert()
{
    return access("/usr/bin/convert", X_OK) == 0 ? "/usr/bin/convert" : "convert";
}

// The redirection is appended without brackets, so in a pipeline it silences only the last
// command.
inline int Shell(const std::string &command)
{
    return std::system((command + " 2>/dev/null").c_str());
}

// A file that can't be opened gives an empty vector, which ReadPnm then rejects for want of a
// magic number.
inline std::vector<uint8_t> ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteAll(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A picture as 0xAARRGGBB words; alpha 255 where the file has none.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    // Rows follow each other without padding: in a picture 20 wide, (3, 2) is word 43. The
    // coordinates are not checked.
    uint32_t At(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

// Reads P5, P6 and P7 (GRAYSCALE, RGB, RGB_ALPHA, GRAYSCALE_ALPHA), maxval 255.
inline bool ReadPnm(const std::string &path, Picture *out)
{
    std::vector<uint8_t> bytes = ReadAll(path);
    size_t pos = 0;
    // Returns the next word of the header, skipping leading whitespace and comments, or an empty
    // string at the end of the file. It stops on the whitespace after the word without consuming
    // it, and the pos++ steps below rely on that.
    auto token = [&]() {
        std::string t;
        while (pos < bytes.size()) {
            char c = static_cast<char>(bytes[pos]);
            if (c == '#') {
                while (pos < bytes.size() && bytes[pos] != '\n')
                    pos++;
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                if (!t.empty()) break;
                pos++;
            } else {
                t += c;
                pos++;
            }
        }
        return t;
    };
    std::string magic = token();
    int depth = 0, maxval = 0;
    if (magic == "P5" || magic == "P6") {
        out->width = std::stoi(token());
        out->height = std::stoi(token());
        maxval = std::stoi(token());
        depth = magic == "P5" ? 1 : 3;
        // Steps over the one separator byte after maxval. The next byte is already a pixel, even
        // if it looks like whitespace.
        pos++;
    } else if (magic == "P7") {
        // The empty token ends the loop when a file stops before ENDHDR.
        for (std::string t = token(); t != "ENDHDR" && !t.empty(); t = token()) {
            if (t == "WIDTH") out->width = std::stoi(token());
            if (t == "HEIGHT") out->height = std::stoi(token());
            if (t == "DEPTH") depth = std::stoi(token());
            if (t == "MAXVAL") maxval = std::stoi(token());
            // The value is read and dropped, so that it isn't looked at as a key.
            if (t == "TUPLTYPE") token();
        }
        pos++;
    } else {
        return false;
    }
    if (maxval != 255 || depth < 1 || depth > 4) return false;
    size_t count = size_t(out->width) * out->height;
    // Makes sure that all samples are present before the loop indexes them.
    if (bytes.size() - pos < count * depth) return false;
    out->pixels.resize(count);
    for (size_t i = 0; i < count; i++) {
        const uint8_t *p = &bytes[pos + i * depth];
        // Files without alpha count as opaque, so their words compare directly with opaque decoded
        // frames.
        uint32_t r, g, b, a = 255;
        if (depth <= 2) {
            r = g = b = p[0];
            if (depth == 2) a = p[1];
        } else {
            r = p[0], g = p[1], b = p[2];
            if (depth == 4) a = p[3];
        }
        out->pixels[i] = a << 24 | r << 16 | g << 8 | b;
    }
    return true;
}

inline void WritePpm(const std::string &path, int width, int height, const std::vector<uint32_t> &rgb)
{
    std::ostringstream header;
    header << "P6\n" << width << " " << height << "\n255\n";
    std::string h = header.str();
    std::vector<uint8_t> bytes(h.begin(), h.end());
    for (uint32_t v : rgb) {
        bytes.push_back(static_cast<uint8_t>(v >> 16));
        bytes.push_back(static_cast<uint8_t>(v >> 8));
        bytes.push_back(static_cast<uint8_t>(v));
    }
    WriteAll(path, bytes);
}

// Random pixels drawn from a palette of the given size (colours distinct).
inline std::vector<uint32_t> RandomPalette(int colours, unsigned seed)
{
    // The generator's sequence is fixed by the C++ standard, so a seed names the same palette
    // everywhere.
    std::mt19937 random(seed);
    std::vector<uint32_t> palette;
    // Draws again on a repeat. With distinct colours a pixel's colour identifies its index, so a
    // wrong index can't hide behind an equal colour.
    while (static_cast<int>(palette.size()) < colours) {
        uint32_t c = random() & 0xFFFFFF;
        bool seen = false;
        for (uint32_t p : palette)
            seen |= p == c;
        if (!seen) palette.push_back(c);
    }
    return palette;
}

// Runs of equal pixels mixed with noise, so that LZW and ByteRun1 see both.
inline std::vector<uint8_t> RandomIndices(size_t count, int colours, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> out(count);
    for (size_t i = 0; i < count;) {
        // About one step in four starts a run of 1 to 40 equal pixels, and the others give a
        // single pixel. The inner loop cuts the last run off at count.
        size_t run = (random() % 4 == 0) ? 1 + random() % 40 : 1;
        // Indices are bytes, so the number of colours must lie between 1 and 256.
        uint8_t v = static_cast<uint8_t>(random() % colours);
        for (size_t k = 0; k < run && i < count; k++)
            out[i++] = v;
    }
    return out;
}

class ScratchDir : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, which needs a writable array.
        char pattern[] = "/tmp/vxcodec-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        // The name is empty if the folder could not be made, and then there is nothing to remove.
        if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
    }
    std::string Path(const std::string &name) const { return dir + "/" + name; }
    static VfsFile *Open(const std::string &path) { return VfsOpenFile(path.c_str(), VFS_READ, nullptr); }
    std::string dir;
};

} // namespace palettetest
