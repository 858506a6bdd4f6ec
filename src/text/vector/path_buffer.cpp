// Building path command buffers and measuring their commands.
#include "text/vector/path_buffer.h"

#include <cstring>
#include <new>

// Path commands are packed back to back in one byte buffer, each starting with a 4-byte opcode,
// and a zeroed 4-byte end marker closes the run. The builder methods fill a record on the stack
// and pass it to Append, which grows the buffer and has WritePathCommand put the record over the
// old marker and a new marker behind it. Walks step from command to command by the measured sizes
// and stop at size 0.
size_t PathCommandSize(const unsigned char *p)
{
    int32_t opcode;
    std::memcpy(&opcode, p, sizeof opcode);
    switch (opcode) {
    case VXPATH_MOVETO:
    case VXPATH_LINETO:
        return sizeof(vxPathPoint);
    case VXPATH_CURVETO:
        return sizeof(vxPathCurve);
    case VXPATH_NEWSUBPATH:
    case VXPATH_CLOSEPATH:
        return 4;
    case VXPATH_ARC:
        return sizeof(vxPathArc);
    case VXPATH_BOX:
        return sizeof(vxPathBox);
    case VXPATH_TEXT: {
        const char *text = reinterpret_cast<const char *>(p + sizeof(vxPathText));
        return sizeof(vxPathText) + PathStringSlots(std::strlen(text));
    }
    default:
        return 0;
    }
}

size_t PathCommandSizeWithin(const unsigned char *p, size_t left)
{
    if (left < 4) return 0;
    int32_t opcode;
    std::memcpy(&opcode, p, sizeof opcode);
    if (opcode == VXPATH_TEXT) {
        // At least one byte must follow the record, for the NUL of an empty string.
        if (left <= sizeof(vxPathText)) return 0;
        const void *nul = std::memchr(p + sizeof(vxPathText), 0, left - sizeof(vxPathText));
        if (!nul) return 0;
        const size_t length = static_cast<const unsigned char *>(nul) - (p + sizeof(vxPathText));
        const size_t size = sizeof(vxPathText) + PathStringSlots(length);
        // The padding counts too: a text of 3 bytes takes 8, so it is refused when only its 4
        // bytes with the NUL are left.
        return size <= left ? size : 0;
    }
    // Other commands are measured from the opcode alone, which the first check has covered.
    const size_t size = PathCommandSize(p);
    return size <= left ? size : 0;
}

void WritePathCommand(unsigned char *at, const void *record, size_t size, const char *text, size_t textLength)
{
    const size_t slots = text ? PathStringSlots(textLength) : 0;
    std::memcpy(at, record, size);
    // The string's slots and the end marker are zeroed: the bytes behind the NUL too.
    std::memset(at + size, 0, slots + 4);
    if (text) std::memcpy(at + size, text, textLength);
}

// Four zero bytes are an empty path, and Append relies on the marker being there.
PathBuffer::PathBuffer() : bytes_(4, 0) {}

bool PathBuffer::Append(const void *record, size_t size, const char *text, size_t textLength)
{
    // Offset of the present end marker, which the new record overwrites.
    const size_t end = bytes_.size() - 4;
    const size_t slots = text ? PathStringSlots(textLength) : 0;
    try {
        // May move the bytes, so text must not point into this buffer.
        bytes_.resize(end + size + slots + 4);
    } catch (const std::bad_alloc &) {
        return false;
    }
    WritePathCommand(bytes_.data() + end, record, size, text, textLength);
    return true;
}

bool PathBuffer::MoveTo(double x, double y, bool relative)
{
    const vxPathPoint r = {VXPATH_MOVETO, relative ? 1 : 0, x, y};
    return Append(&r, sizeof r);
}

bool PathBuffer::LineTo(double x, double y, bool relative)
{
    const vxPathPoint r = {VXPATH_LINETO, relative ? 1 : 0, x, y};
    return Append(&r, sizeof r);
}

bool PathBuffer::CurveTo(double x1, double y1, double x2, double y2, double x3, double y3, bool relative)
{
    const vxPathCurve r = {VXPATH_CURVETO, relative ? 1 : 0, x1, y1, x2, y2, x3, y3};
    return Append(&r, sizeof r);
}

bool PathBuffer::NewSubPath()
{
    const int32_t opcode = VXPATH_NEWSUBPATH;
    return Append(&opcode, sizeof opcode);
}

bool PathBuffer::ClosePath()
{
    const int32_t opcode = VXPATH_CLOSEPATH;
    return Append(&opcode, sizeof opcode);
}

bool PathBuffer::Arc(double centreX, double centreY, double radiusX, double radiusY, double startAngle,
                     double endAngle, bool clockwise)
{
    const vxPathArc r = {VXPATH_ARC, centreX,    centreY,  radiusX,
                         radiusY,    startAngle, endAngle, clockwise ? 1 : 0};
    return Append(&r, sizeof r);
}

// Corners are percentages of half the shorter side: 50 on a 40 by 20 box gives a radius of 5.
bool PathBuffer::Box(double x, double y, double width, double height, const int32_t corners[4])
{
    const vxPathBox r = {VXPATH_BOX, x, y, width, height, {corners[0], corners[1], corners[2], corners[3]}};
    return Append(&r, sizeof r);
}

// Only the font's handle is stored; it is looked up when the path is walked, and a freed one draws
// nothing.
bool PathBuffer::Text(vxVectorFont font, int32_t size, const char *text)
{
    const vxPathText r = {VXPATH_TEXT, font, size};
    return Append(&r, sizeof r, text, std::strlen(text));
}
