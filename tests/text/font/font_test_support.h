// Helpers of the font engine tests: the engine started and freed around each test, planes
// read back as one value per pixel, and the output of the Python reference tools.
#pragma once

#include "gfx/gfx_test_support.h"
#include "platform/test_util.h"
#include "text/font/font_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <malloc.h>
#include <sstream>
#include <string>
#include <vector>

// The sanitizer runtime's count of live heap bytes and allocation hooks (absent from plain
// builds).
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void *, size_t),
                                                         void (*onFree)(const volatile void *))
    __attribute__((weak));

namespace fonttest
{

constexpr const char *kVeraDir = "/usr/share/fonts/truetype/ttf-bitstream-vera";
// The Debian interpreter, which has python3-freetype and python3-fonttools.
constexpr const char *kPython = "/usr/bin/python3";

struct FontEngineTest : ::testing::Test {
    void SetUp() override { ASSERT_EQ(StartFontEngine(), 0); }
    void TearDown() override { FreeFontEngine(); }
};

// Stdout of a command line built from fixed parts and test paths only.
inline std::string Capture(const std::string &command, const std::string &input = "")
{
    std::string file;
    if (!input.empty()) {
        char name[] = "/tmp/vxfonts.XXXXXX";
        int fd = mkstemp(name);
        if (fd < 0) return "";
        file = name;
        if (write(fd, input.data(), input.size()) != static_cast<ssize_t>(input.size())) ADD_FAILURE();
        close(fd);
    }
    FILE *pipe = popen((command + (file.empty() ? "" : " < " + file)).c_str(), "r");
    std::string out;
    if (pipe) {
        char buffer[65536];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        pclose(pipe);
    }
    if (!file.empty()) unlink(file.c_str());
    return out;
}

inline std::string Tool(const std::string &name)
{
    return std::string(kPython) + " " + VX_SOURCE_DIR + "/tests/text/font/" + name;
}

// The process's open files.
inline int OpenFiles()
{
    DIR *dir = opendir("/proc/self/fd");
    if (!dir) return -1;
    int count = 0;
    while (readdir(dir))
        count++;
    closedir(dir);
    return count;
}

// The process's mappings of the file at path.
inline int MappingsOf(const std::string &path)
{
    std::ifstream maps("/proc/self/maps");
    int count = 0;
    for (std::string line; std::getline(maps, line);)
        if (line.size() > path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0 &&
            line[line.size() - path.size() - 1] == ' ')
            count++;
    return count;
}

inline std::atomic<bool> RecordingAllocations{false};
inline std::atomic<size_t> LargestAllocationSeen{0};

inline void NoteAllocation(const volatile void *, size_t size)
{
    if (!RecordingAllocations) return;
    size_t seen = LargestAllocationSeen.load();
    while (size > seen && !LargestAllocationSeen.compare_exchange_weak(seen, size)) {
    }
}

inline void NoteFree(const volatile void *) {}

// Whether the sanitizer's hooks report every allocation to LargestAllocation.
inline bool AllocationsSeen()
{
    static const bool installed = __sanitizer_install_malloc_and_free_hooks &&
                                  __sanitizer_install_malloc_and_free_hooks(NoteAllocation, NoteFree);
    return installed;
}

// The largest block allocated (by any library) while the call runs; 0 without the hooks.
template <typename Call> size_t LargestAllocation(Call call)
{
    LargestAllocationSeen = 0;
    RecordingAllocations = AllocationsSeen();
    call();
    RecordingAllocations = false;
    return LargestAllocationSeen;
}

inline size_t HeapBytes()
{
    return __sanitizer_get_current_allocated_bytes ? __sanitizer_get_current_allocated_bytes()
                                                   : mallinfo2().uordblks;
}

// One byte per pixel: 0/1 of a mask, the byte of an alpha channel.
inline std::vector<uint8_t> PlanePixels(BitMap *plane)
{
    std::vector<uint8_t> out;
    for (int y = 0; y < plane->height; y++)
        for (int x = 0; x < plane->width; x++)
            out.push_back(plane->kind == BITMAP_MASK ? (Bit(plane, x, y) ? 1 : 0) : AlphaAt(plane, x, y));
    return out;
}

inline std::string Hex(const std::vector<uint8_t> &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

inline BitMapPtr NewPlane(bool alpha, int width, int height)
{
    return BitMapPtr(alpha ? NewAlphaChannel(width, height, 1, nullptr, 0)
                           : NewMask(nullptr, width, height, 1, nullptr, 0));
}

// A plane drawn as text lines of '#' and '.', for messages.
inline std::string Picture(const std::vector<uint8_t> &pixels, int width)
{
    std::string out;
    for (size_t i = 0; i < pixels.size(); i++) {
        out += pixels[i] ? '#' : '.';
        if ((i + 1) % size_t(width) == 0) out += '\n';
    }
    return out;
}

// A plain PBM (pnmnoraw's output) as one 0/1 byte per pixel.
struct Pbm {
    int width = 0, height = 0;
    std::vector<uint8_t> bits;
    bool At(int x, int y) const
    {
        return x >= 0 && y >= 0 && x < width && y < height && bits[size_t(y * width + x)];
    }
};

inline Pbm ReadPlainPbm(const std::string &text)
{
    Pbm pbm;
    std::istringstream in(text);
    std::string magic;
    in >> magic >> pbm.width >> pbm.height;
    char c;
    while (in >> c)
        if (c == '0' || c == '1') pbm.bits.push_back(uint8_t(c - '0'));
    return pbm;
}

} // namespace fonttest
