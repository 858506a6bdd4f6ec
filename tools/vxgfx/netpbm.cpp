// Netpbm reading and writing for vxgfx: every size is checked against the bytes present.
#include "netpbm.h"

#include "gfx/bitmap/bitmap.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace
{

// Converts P5, P6 and P7 files to ARGB words and back. Reading takes the whole file into memory
// and walks the header with a cursor. The size, depth and maxval are then checked, and the samples
// are unpacked from where the cursor stopped. Writing builds the header and the samples in memory
// first and opens the output only after that. Failures leave a message in the caller's string and
// return false.
struct Cursor {
    const std::vector<uint8_t> &bytes;
    size_t at = 0;
    // A comment runs up to its newline; the newline itself is then dropped as white space on the
    // next turn, so comments and blanks may alternate freely.
    void SkipSpaceAndComments()
    {
        while (at < bytes.size()) {
            if (bytes[at] == '#') {
                while (at < bytes.size() && bytes[at] != '\n')
                    at++;
            } else if (std::isspace(bytes[at])) {
                at++;
            } else {
                break;
            }
        }
    }
    // Reads at most nine digits, so the value stays below 1000000000 and fits even a 32-bit long.
    // Without a digit the result is false.
    bool Number(long *out)
    {
        SkipSpaceAndComments();
        long v = 0;
        size_t start = at;
        while (at < bytes.size() && std::isdigit(bytes[at]) && at - start < 9)
            v = v * 10 + (bytes[at++] - '0');
        *out = v;
        // A tenth digit makes the number fail instead of being cut: "1234567890" stops after
        // 123456789 with a digit still waiting.
        return at > start && (at >= bytes.size() || !std::isdigit(bytes[at]));
    }
    // Returns the text up to the newline and steps past it; on a last line without one it stops at
    // the end of the data.
    std::string Line()
    {
        std::string s;
        while (at < bytes.size() && bytes[at] != '\n')
            s += static_cast<char>(bytes[at++]);
        if (at < bytes.size()) at++;
        return s;
    }
};

bool Fail(std::string *error, const std::string &text)
{
    *error = text;
    return false;
}

} // namespace

bool ReadNetpbm(const std::string &path, NetpbmImage *image, std::string *error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return Fail(error, "cannot open " + path);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Three bytes guarantee that the kind at index 1 can be read and that the cursor starts inside
    // the data.
    if (bytes.size() < 3 || bytes[0] != 'P') return Fail(error, "not a netpbm file");
    Cursor c{bytes, 2};
    long width = 0, height = 0, maxval = 0, depth = 0;
    image->kind = static_cast<char>(bytes[1]);
    if (image->kind == '5' || image->kind == '6') {
        if (!c.Number(&width) || !c.Number(&height) || !c.Number(&maxval)) return Fail(error, "bad header");
        // Exactly one white-space byte parts maxval from the samples. Skipping more would swallow
        // samples that happen to look like blanks or '#'.
        if (c.at >= bytes.size() || !std::isspace(bytes[c.at])) return Fail(error, "bad header");
        c.at++;
        depth = image->kind == '5' ? 1 : 3;
    } else if (image->kind == '7') {
        c.Line();
        for (;;) {
            if (c.at >= bytes.size()) return Fail(error, "no ENDHDR");
            // Keys may come in any order, and unknown ones are passed over. A missing number stays
            // 0 and is refused by the checks after the header.
            std::istringstream line(c.Line());
            std::string key;
            line >> key;
            if (key == "ENDHDR") break;
            if (key == "WIDTH")
                line >> width;
            else if (key == "HEIGHT")
                line >> height;
            else if (key == "DEPTH")
                line >> depth;
            else if (key == "MAXVAL")
                line >> maxval;
            else if (key == "TUPLTYPE")
                line >> image->tuplType;
        }
    } else {
        return Fail(error, "only P5, P6 and P7 are read");
    }
    if (maxval != 255) return Fail(error, "only maxval 255 is read");
    if (depth < 1 || depth > 4) return Fail(error, "depth must be 1 to 4");
    if (width <= 0 || height <= 0 || width * height > BITMAP_PIXEL_LIMIT) return Fail(error, "bad size");
    size_t need = size_t(width) * size_t(height) * size_t(depth);
    // The cursor never passes the end, so the subtraction cannot wrap. Surplus bytes behind the
    // samples are ignored.
    if (bytes.size() - c.at < need) return Fail(error, "unexpected end of file");
    image->width = static_cast<int>(width), image->height = static_cast<int>(height);
    image->depth = static_cast<int>(depth);
    image->argb.resize(size_t(width) * size_t(height));
    const uint8_t *p = bytes.data() + c.at;
    for (size_t i = 0; i < image->argb.size(); i++, p += depth) {
        // Depths without alpha keep 255, which makes the pixel opaque: RGB bytes 10, 20, 30 become
        // 0xFF0A141E.
        uint32_t r, g, b, a = 255;
        if (depth <= 2)
            r = g = b = p[0];
        else
            r = p[0], g = p[1], b = p[2];
        if (depth == 2) a = p[1];
        if (depth == 4) a = p[3];
        image->argb[i] = (a << 24) | (r << 16) | (g << 8) | b;
    }
    return true;
}

// Only the P7 header states the depth, so a caller must pair kind '5' with depth 1 and kind '6'
// with depth 3.
bool WriteNetpbm(const std::string &path, const NetpbmImage &image, std::string *error)
{
    std::string header;
    char line[128];
    if (image.kind == '7') {
        std::snprintf(line, sizeof line, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL 255\n", image.width,
                      image.height, image.depth);
        header = line;
        if (!image.tuplType.empty()) header += "TUPLTYPE " + image.tuplType + "\n";
        header += "ENDHDR\n";
    } else {
        std::snprintf(line, sizeof line, "P%c\n%d %d\n255\n", image.kind, image.width, image.height);
        header = line;
    }
    std::string data;
    data.reserve(image.argb.size() * size_t(image.depth));
    for (uint32_t v : image.argb) {
        uint8_t r = uint8_t(v >> 16), g = uint8_t(v >> 8), b = uint8_t(v), a = uint8_t(v >> 24);
        // Grey output takes the red byte alone, which stands for the whole pixel only while red,
        // green and blue are equal.
        if (image.depth <= 2)
            data += static_cast<char>(r);
        else
            data += static_cast<char>(r), data += static_cast<char>(g), data += static_cast<char>(b);
        if (image.HasAlpha()) data += static_cast<char>(a);
    }
    std::ofstream out(path, std::ios::binary);
    if (!out) return Fail(error, "cannot write " + path);
    out << header << data;
    return static_cast<bool>(out) || Fail(error, "write failed");
}
