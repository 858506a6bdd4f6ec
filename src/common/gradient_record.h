// A colour gradient as the renderer and every record that carries a fill read it: its
// type, the two end colours or up to 64 stops, the angle, the centre, balance and border.
#pragma once

#include <cstdint>

enum GradientType : int32_t { LINEAR = 2, RADIAL = 3, CONICAL = 4 };
enum GradientSpread : int32_t { SPREAD_REPEAT = 1, SPREAD_PAD = 2, SPREAD_REFLECT = 3 };

constexpr int GRADIENT_MAX_STOPS = 64;

struct GradientStop {
    uint32_t colour; // 0xRRGGBB
    double position; // 0 to 1
};

struct GradientSpec {
    int32_t type;
    uint32_t startColour;
    uint32_t endColour;
    int32_t stopCount; // 0: the start and end colours
    int32_t angle;     // degrees
    GradientStop stops[GRADIENT_MAX_STOPS];
    double centreX; // fractions of the size
    double centreY;
    double balance;
    double border;
};
