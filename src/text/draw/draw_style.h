// The program-wide draw style that shapes, lines and paths are drawn with, its clamps, and
// the draw library's scratch point buffers and sine and cosine tables.
#pragma once

#include "common/error_code.h"
#include "common/gradient_record.h"
#include "kernel/registry/object_id.h"
#include "objects/bgpic/bgpic.h" // FILLNONE .. FILLTEXTURE

#include <cstdint>

// Form-style bits, shared with text.
enum : int32_t { DRAWFORM_NORMAL = 1, DRAWFORM_ANTIALIAS = 16, DRAWFORM_SHADOW = 32, DRAWFORM_EDGE = 64 };
// Shadow directions, clockwise from north.
enum : int32_t {
    SHDWNORTH = 0,
    SHDWNORTHEAST = 1,
    SHDWEAST = 2,
    SHDWSOUTHEAST = 3,
    SHDWSOUTH = 4,
    SHDWSOUTHWEST = 5,
    SHDWWEST = 6,
    SHDWNORTHWEST = 7,
};

struct DrawStyle {
    int32_t fillStyle; // FILLNONE .. FILLTEXTURE
    int32_t formStyle; // DRAWFORM_* bits
    GradientSpec gradient;
    ObjectId textureBrush; // looked up only when drawing
    int32_t borderSize;    // 1..64
    uint32_t borderColour; // 0xTTRRGGBB, TT a transparency
    int32_t shadowSize;    // 1..64
    int32_t shadowDirection;
    uint32_t shadowColour;
    int32_t lineWidth; // at least 1
    int32_t textureX, textureY;
};

// The widest line width taken: an outline of it around a one-pixel shape still fits the
// largest bitmap (2^28 pixels), and the polygon filler takes it.
constexpr int32_t kMaxLineWidth = 16383;

// The one record; the layer style code reads and changes it too.
DrawStyle *GetStyleRecord();
void ResetStyleRecord(DrawStyle *style);
// The clamps, in place: line width at least 1, border and shadow sizes 1..64, a direction
// outside 0..7 becomes south-east, a fill style outside 0..3 none.
void ValidateStyleRecord(DrawStyle *style);
// The legacy control "linebasedshapes": curved shapes keep the line-based rendering.
extern int LegacyLineShapes;

struct IntPoint {
    int32_t x, y;
};
struct DoublePoint {
    double x, y;
};

constexpr int kDrawBufferPoints = 1001;
// Shared by every shape drawn (main thread only). Entry i of the tables holds
// sin((360 - i) degrees) and cos((360 - i) degrees).
struct DrawBuffers {
    IntPoint *intPoints[3];
    DoublePoint *doublePoints[3];
    double *sine;
    double *cosine;
};
// Made on first use; none without memory.
const DrawBuffers *GetDrawBuffers();
// Frees them (shutdown); the next use makes them again.
void FreeDrawBufferMemory();
