// Path command buffers (layout in plugins/vxplugin.h): a builder for the path commands and
// tests, and the size of each command for the walks that read them.
#pragma once

#include "plugins/vxplugin.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Bytes that a NUL-terminated string of this length takes in a buffer.
constexpr size_t PathStringSlots(size_t length)
{
    return 4 * ((length + 1) / 4 + 1);
}

// Size of the command at p (its text included); 0 for the end marker or an unknown opcode,
// where a walk stops.
size_t PathCommandSize(const unsigned char *p);
// The same for a command that must lie wholly within the left bytes from p (its text's NUL
// included): 0 as well when it is cut short, so that no walk leaves the buffer.
size_t PathCommandSizeWithin(const unsigned char *p, size_t left);

// Writes one command at `at`: the record, the text (up to textLength bytes) with its zeroed
// slots when there is one, then the end marker. `at` has room for size +
// PathStringSlots(textLength) + 4 bytes (size + 4 without a text).
void WritePathCommand(unsigned char *at, const void *record, size_t size, const char *text,
                      size_t textLength);

// A buffer that always ends with the end marker. Each append returns false, leaving the
// buffer as it was, when memory runs out.
class PathBuffer
{
  public:
    PathBuffer();
    bool MoveTo(double x, double y, bool relative = false);
    bool LineTo(double x, double y, bool relative = false);
    bool CurveTo(double x1, double y1, double x2, double y2, double x3, double y3, bool relative = false);
    bool NewSubPath();
    bool ClosePath();
    bool Arc(double centreX, double centreY, double radiusX, double radiusY, double startAngle,
             double endAngle, bool clockwise);
    // corners: a top left, b bottom left, c bottom right, d top right.
    bool Box(double x, double y, double width, double height, const int32_t corners[4]);
    bool Text(vxVectorFont font, int32_t size, const char *text);

    const unsigned char *Data() const { return bytes_.data(); }
    unsigned char *Data() { return bytes_.data(); }
    size_t Size() const { return bytes_.size(); } // with the end marker

  private:
    bool Append(const void *record, size_t size, const char *text = nullptr, size_t textLength = 0);
    std::vector<unsigned char> bytes_;
};
