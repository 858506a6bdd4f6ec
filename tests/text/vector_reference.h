// Paths given once for our vector code and for the reference renderers (cairo, rsvg), their
// coverage read back, and the comparison with its tolerance along the edges.
#pragma once

#include "text/vector/path_buffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace vectorref
{

// ---- Paths given once, for our code and for the references -------------------------------------

struct Op {
    char kind; // M L C Z A
    // Operands in the order of the call they feed: two for M and L, six for C, seven for A. A
    // brace list fills the rest with zeros, so a plain {'L', {x, y}} leaves v[2] at 0 and LineTo
    // gets false.
    double v[7];
};

struct PathCase {
    const char *name = "";
    std::vector<Op> ops;
    bool filled = true;
    int width = 1;
    int cap = 0, join = 0;
    double miter = 10.0;
    bool evenOdd = false;
    // Identity by default. Json sends it to the reference but BufferOf does not apply it, so a
    // case that sets it must give our side the same matrix some other way.
    double matrix[4] = {1, 0, 0, 1};
    std::vector<Op> cairoOps; // what cairo draws instead, when it differs
};

inline PathBuffer BufferOf(const std::vector<Op> &ops)
{
    PathBuffer b;
    for (const Op &o : ops) {
        switch (o.kind) {
        case 'M':
            b.MoveTo(o.v[0], o.v[1]);
            break;
        case 'L':
            // The third operand is a flag for our code alone; Json writes just x and y of a line.
            b.LineTo(o.v[0], o.v[1], o.v[2] != 0);
            break;
        case 'C':
            b.CurveTo(o.v[0], o.v[1], o.v[2], o.v[3], o.v[4], o.v[5]);
            break;
        case 'Z':
            b.ClosePath();
            break;
        case 'A':
            b.Arc(o.v[0], o.v[1], o.v[2], o.v[3], o.v[4], o.v[5], o.v[6] != 0);
            break;
        }
    }
    return b;
}

// Writes the case as one line of JSON ending in a newline, so the lines of several cases can be
// joined into one input.
inline std::string Json(const PathCase &c, double originX, double originY, int w, int h)
{
    std::ostringstream s;
    // Seventeen significant digits bring a double back exactly when it is read again.
    s.precision(17);
    s << "{\"ops\":[";
    const std::vector<Op> &ops = c.cairoOps.empty() ? c.ops : c.cairoOps;
    for (size_t i = 0; i < ops.size(); i++) {
        const Op &o = ops[i];
        const int n = o.kind == 'M' || o.kind == 'L' ? 2 : o.kind == 'C' ? 6 : o.kind == 'A' ? 7 : 0;
        s << (i ? "," : "") << "[\"" << o.kind << "\"";
        for (int k = 0; k < n; k++)
            s << "," << o.v[k];
        s << "]";
    }
    s << "],\"filled\":" << (c.filled ? 1 : 0) << ",\"width\":" << c.width << ",\"cap\":" << c.cap
      << ",\"join\":" << c.join << ",\"miter\":" << c.miter << ",\"evenodd\":" << (c.evenOdd ? 1 : 0)
      << ",\"matrix\":[" << c.matrix[0] << "," << c.matrix[1] << "," << c.matrix[2] << "," << c.matrix[3]
      << "],\"origin\":[" << originX << "," << originY << "],\"size\":[" << w << "," << h << "]}\n";
    return s.str();
}

// Stdout of a reference script of tests/text (run by the system's python3) for the input lines.
inline std::string ReferenceOutput(const char *script, const std::string &input)
{
    // An array and not a pointer to the literal, because mkstemp writes the chosen name over the
    // X's.
    char name[] = "/tmp/vxvector.XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) return "";
    // A short write marks the test as failed but does not stop it; the script still runs.
    if (write(fd, input.data(), input.size()) != static_cast<ssize_t>(input.size())) ADD_FAILURE();
    close(fd);
    const std::string command =
        std::string("/usr/bin/python3 ") + VX_SOURCE_DIR + "/tests/text/" + script + " < " + name;
    std::string out;
    if (FILE *pipe = popen(command.c_str(), "r")) {
        char buffer[65536];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        pclose(pipe);
    }
    // Removed after pclose, since the shell opens the file by its name.
    unlink(name);
    return out;
}

// Stdout of the cairo reference for the given input lines.
inline std::string CairoReference(const std::string &input)
{
    return ReferenceOutput("vector_cairo_reference.py", input);
}

// Coverage bytes whose rows are 3 bytes longer than their width, so a writer has to step by
// bytesPerRow. At width 10, pixel (2, 1) is byte 15.
struct Plane {
    int width, height, bytesPerRow;
    std::vector<uint8_t> pixels;
    Plane(int w, int h, uint8_t fill = 0)
        : width(w), height(h), bytesPerRow(w + 3), pixels(size_t(h) * (w + 3), fill)
    {
    }
    uint8_t At(int x, int y) const { return pixels[size_t(y) * bytesPerRow + x]; }
};

// Mean error and the differences above 8/255 outside a 1-pixel band around cairo's edges.
struct Comparison {
    double mean = 0;
    int outsideBand = 0;
    long ourSum = 0, theirSum = 0;
};

// Expects theirs packed, w bytes a row and at least w * h in all, unlike the padded rows of Plane.
// Neither dimension may be zero, as the mean divides by their product. The mean counts the pixels
// of the band too.
inline Comparison Compare(const Plane &ours, const std::vector<uint8_t> &theirs)
{
    const int w = ours.width, h = ours.height;
    auto at = [&](int x, int y) { return theirs[size_t(y) * w + x]; };
    Comparison c;
    long total = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const int d = std::abs(int(ours.At(x, y)) - int(at(x, y)));
            total += d;
            c.ourSum += ours.At(x, y);
            c.theirSum += at(x, y);
            if (d <= 8) continue;
            bool band = false;
            // The band is read from the reference alone: one of the nine pixels here is partly
            // covered or differs from the middle one. A 255 beside a 0 is in the band; a 255 among
            // eight others is not, and a difference of 9 there is counted.
            for (int v = -1; v <= 1 && !band; v++)
                for (int u = -1; u <= 1 && !band; u++) {
                    // Beyond the plane nothing is covered.
                    const int px = x + u, py = y + v;
                    // So a covered pixel at the plane's border is in the band.
                    const int n = px < 0 || py < 0 || px >= w || py >= h ? 0 : at(px, py);
                    band = n != at(x, y) || (n > 0 && n < 255);
                }
            if (!band) c.outsideBand++;
        }
    c.mean = double(total) / (double(w) * h);
    return c;
}

// Two digits make a byte, "ff80" giving 255 and 128. An odd last digit is dropped, and stoi throws
// where a pair starts with no hex digit.
inline std::vector<uint8_t> FromHex(const std::string &hex)
{
    std::vector<uint8_t> out(hex.size() / 2);
    for (size_t i = 0; i < out.size(); i++)
        out[i] = uint8_t(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    return out;
}

inline Op M(double x, double y)
{
    return {'M', {x, y}};
}
inline Op L(double x, double y)
{
    return {'L', {x, y}};
}
inline Op C(double x1, double y1, double x2, double y2, double x3, double y3)
{
    return {'C', {x1, y1, x2, y2, x3, y3}};
}
inline Op Z()
{
    return {'Z', {}};
}
inline Op A(double cx, double cy, double rx, double ry, double start, double end, bool clockwise)
{
    // The direction travels as 1.0 or 0.0 among the doubles; BufferOf turns it back with != 0.
    return {'A', {cx, cy, rx, ry, start, end, clockwise ? 1.0 : 0.0}};
}

inline PathCase Filled(const char *name, std::vector<Op> ops, bool evenOdd = false)
{
    PathCase c;
    c.name = name;
    c.ops = std::move(ops);
    c.filled = true;
    c.evenOdd = evenOdd;
    return c;
}

// The fill rule keeps its default.
inline PathCase Stroked(const char *name, std::vector<Op> ops, int width, int cap, int join,
                        double miter = 10.0)
{
    PathCase c;
    c.name = name;
    c.ops = std::move(ops);
    c.filled = false;
    c.width = width;
    c.cap = cap;
    c.join = join;
    c.miter = miter;
    return c;
}

} // namespace vectorref
