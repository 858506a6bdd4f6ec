// What the input commands read from a display: the pointer in display coordinates, key
// states and qualifiers, and joystick button masks.
#include "common/error_codes.h"
#include "display/adapter/display_routing.h"
#include "display/event/buttons.h"

namespace
{

constexpr int KEY_LSHIFT = 306;
constexpr int KEY_RCONTROL = 313;

int ToDisplay(int value, int border, double scale)
{
    double v = value - border;
    // A display that was never scaled may still hold 0.
    if (scale > 0) v /= scale;
    return static_cast<int>(v);
}

} // namespace

void GetPointerInDisplay(DisplayObject *display, int *x, int *y)
{
    int wx = 0, wy = 0;
    GetDisplayMousePos(display, &wx, &wy);
    *x = ToDisplay(wx, display->leftBorder, display->scaleX);
    *y = ToDisplay(wy, display->topBorder, display->scaleY);
}

int IsDisplayKeyDown(DisplayObject *display, int code, int raw)
{
    if (!raw && code >= KEY_LSHIFT && code <= KEY_RCONTROL) {
        uint32_t mask = 0x80000000u | (0x10000u << (code - KEY_LSHIFT));
        return (GetDisplayQualifiers(display) & mask) == mask;
    }
    const uint8_t *half = display->keyStates + (raw ? DISPLAY_RAWKEY_BASE : 0);
    if (code == KEY_ANY) {
        for (int i = 0; i < DISPLAY_RAWKEY_BASE; i++)
            if (half[i]) return 1;
        return 0;
    }
    if (code < 0 || code >= DISPLAY_RAWKEY_BASE) return 0;
    return half[code] ? 1 : 0;
}

ErrorCode JoyFireValue(uint32_t mask, int button, double *out)
{
    if (button < 0 || button > 32) return ERR_WRONGUSAGE;
    *out = button == 0 ? static_cast<double>(mask) : static_cast<double>((mask >> (button - 1)) & 1u);
    return 0;
}
