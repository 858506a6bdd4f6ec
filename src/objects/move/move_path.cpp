// The path of a move: speed constants, direction, the straight line (its minor coordinate
// worked out per step), the horizontal curves and the effects' swings, without drawing.
#include "objects/move/move_object.h"

#include "common/error_codes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <numbers>

namespace
{

int Sign(int64_t value)
{
    return (value > 0) - (value < 0);
}

int64_t FloorDiv(int64_t a, int64_t b)
{
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) q--;
    return q;
}

int Direction(int dx, int dy)
{
    static const int kByDySign[3][3] = {
        // dx < 0, dx == 0, dx > 0
        {7, 0, 1}, // dy < 0
        {6, 2, 2}, // dy == 0 (equal points never get here)
        {5, 4, 3}, // dy > 0
    };
    return kByDySign[Sign(dy) + 1][Sign(dx) + 1];
}

bool IsCurveEffect(int effect)
{
    return effect >= MOVEFX_SINE && effect <= MOVEFX_UPPERCURVE;
}

// The minor coordinate of the line at major coordinate m, rounded half up; past either end
// the line goes on with the same slope (the swings of BOUNCE and DAMPED go there).
int MinorAt(const MoveRequest *r, int64_t m)
{
    if (r->lineMajorLength == 0) return r->lineMinor;
    const int64_t length = r->lineMajorLength;
    const int64_t offset = m - r->lineMajor;
    return static_cast<int>(r->lineMinor + FloorDiv(2 * offset * r->lineMinorDelta + length, 2 * length));
}

bool Reached(int64_t position, int64_t point, int direction)
{
    return (position - point) * direction >= 0;
}

// The turning points of BOUNCE (states 1 to 6) in units of the base speed past the target.
constexpr int kBounceTurns[6] = {16, -8, 4, -2, 1, 0};

bool AdvanceLine(MoveRequest *r)
{
    const int forward = r->forward;
    const int64_t target = r->yMajor ? r->targetY : r->targetX;
    const int64_t speed = r->baseSpeed;
    int64_t major = r->major;
    bool done = false;
    if (r->effectState == 0) {
        if (r->effect == MOVEFX_SMOOTHOUT && std::llabs(target - major) <= r->brakingDistance) {
            const int magnitude = std::abs(r->step) - r->brakingRate;
            r->step = (magnitude < 1 ? 1 : magnitude) * forward;
        }
        major += r->step;
        if (Reached(major, target, forward)) {
            if (r->effect == MOVEFX_BOUNCE) {
                r->effectState = 1;
            } else if (r->effect == MOVEFX_DAMPED) {
                r->step -= r->step / 4;
                r->effectState = 7;
            } else {
                major = target;
                done = true;
            }
        }
    } else if (r->effectState >= 1 && r->effectState <= 6) {
        const int64_t turn = target + kBounceTurns[r->effectState - 1] * speed * forward;
        major += r->step;
        if (Reached(major, turn, Sign(r->step))) {
            major = turn;
            if (r->effectState == 6)
                done = true;
            else
                r->step = -r->step, r->effectState++;
        }
    } else {
        const int64_t turn = r->effectState == 7 ? target + 8 * speed * forward : target;
        major += r->step;
        if (Reached(major, turn, Sign(r->step))) {
            major = turn;
            if (r->effectState == 8) {
                done = true;
            } else {
                const int half = std::abs(r->step) / 2;
                r->step = -(half < 1 ? 1 : half) * Sign(r->step);
                r->effectState = 8;
            }
        }
    }
    r->major = static_cast<int>(major);
    const int minor = done ? (r->yMajor ? r->targetX : r->targetY) : MinorAt(r, major);
    if (r->yMajor)
        r->y = r->major, r->x = minor;
    else
        r->x = r->major, r->y = minor;
    return done;
}

bool AdvanceCurve(MoveRequest *r)
{
    if (r->effectState == 9) {
        r->x = r->targetX;
        r->y = r->targetY;
        return true;
    }
    const int direction = Sign(r->curveStep);
    int64_t x = int64_t(r->x) + r->curveStep;
    const bool reached = Reached(x, r->targetX, direction);
    r->x = reached ? r->targetX : static_cast<int>(x);
    if (r->effect == MOVEFX_SINE || r->effect == MOVEFX_BIGSINE) {
        // The wave keeps its last height for the step that reaches the target x.
        if (reached) {
            r->effectState = 9;
            return false;
        }
        r->y = static_cast<int>(r->curveTable[r->curvePhase]);
        r->curvePhase = static_cast<int>((int64_t(r->curvePhase) + r->curvePhaseStep) % kMoveCurvePoints);
        return false;
    }
    if (reached) {
        r->y = r->targetY;
        return true;
    }
    r->curvePhase += std::abs(r->curveStep);
    const double swing = 150.0 * std::sin((r->curvePhase + 1) * r->curveTable[0]);
    r->y = static_cast<int>(r->effect == MOVEFX_LOWERCURVE ? r->targetY + swing : r->targetY - swing);
    return false;
}

} // namespace

ErrorCode PrepareMovePath(MoveRequest *r, int speed, int backgroundHeight)
{
    switch (speed) {
    case SPEED_NORMAL:
        speed = 10;
        break;
    case SPEED_FAST:
        speed = 15;
        break;
    case SPEED_SLOW:
        speed = 5;
        break;
    default:
        if (speed < 1) return ERR_WRONGUSAGE;
    }
    r->baseSpeed = speed;
    r->effectState = 0;
    const int64_t dx = int64_t(r->targetX) - r->x, dy = int64_t(r->targetY) - r->y;
    r->direction = Direction(Sign(dx), Sign(dy));
    r->curve = (r->direction == 2 || r->direction == 6) && IsCurveEffect(r->effect);
    if (r->curve) {
        const int64_t distance = std::llabs(dx);
        r->curveStep = dx > 0 ? speed : -speed;
        r->curvePhase = 0;
        if (r->effect == MOVEFX_SINE || r->effect == MOVEFX_BIGSINE) {
            const double amplitude = r->effect == MOVEFX_SINE ? 50.0 : backgroundHeight / 2.0;
            for (int k = 0; k < kMoveCurvePoints; k++)
                r->curveTable[k] = r->y + amplitude * std::sin(0.08 * (k + 1));
            r->curvePhaseStep = speed / 4 < 1 ? 1 : speed / 4;
            // The wave ends near the height it started at.
            const int64_t steps = (distance + speed - 1) / speed;
            r->curvePhase = static_cast<int>(
                (kMoveCurvePoints - (steps * r->curvePhaseStep) % kMoveCurvePoints) % kMoveCurvePoints);
        } else {
            r->curveTable[0] = std::numbers::pi / static_cast<double>(distance);
        }
        return 0;
    }
    // Curves off the horizontal and unknown effects go straight to the target.
    if (r->effect < MOVEFX_BOUNCE || r->effect > MOVEFX_DAMPED) r->effect = MOVEFX_LINEAR;
    r->yMajor = std::llabs(dy) > std::llabs(dx);
    const int64_t startMajor = r->yMajor ? r->y : r->x, targetMajor = r->yMajor ? r->targetY : r->targetX;
    const int64_t startMinor = r->yMajor ? r->x : r->y, targetMinor = r->yMajor ? r->targetX : r->targetY;
    // The swings reach 16 speeds past the target; every position must stay an int.
    const int64_t reach = (r->effect == MOVEFX_BOUNCE ? 16 : r->effect == MOVEFX_DAMPED ? 8 : 0) + 2;
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    const auto outOfRange = [&](int64_t step) {
        return std::llabs(targetMajor) + reach * step > kMax ||
               std::llabs(targetMinor) + reach * step > kMax || std::llabs(startMajor) + step > kMax;
    };
    // A step longer than the whole way arrives in one step, whatever its length: it is cut
    // to the way when the positions past the target would leave the int range.
    const int64_t way = std::llabs(targetMajor - startMajor);
    if (outOfRange(speed) && speed > way) speed = static_cast<int>(std::max<int64_t>(way, 1));
    if (outOfRange(speed)) return ERR_WRONGUSAGE;
    r->baseSpeed = speed;
    const bool forward = targetMajor >= startMajor;
    r->lineMajor = static_cast<int>(forward ? startMajor : targetMajor);
    r->lineMinor = static_cast<int>(forward ? startMinor : targetMinor);
    r->lineMajorLength = static_cast<int>(std::llabs(targetMajor - startMajor));
    r->lineMinorDelta = static_cast<int>(forward ? targetMinor - startMinor : startMinor - targetMinor);
    r->major = static_cast<int>(startMajor);
    r->forward = forward ? 1 : -1;
    r->step = speed * r->forward;
    const int64_t braking = 6 * int64_t(speed);
    r->brakingDistance = static_cast<int>(braking > kMax ? kMax : braking);
    r->brakingRate = (speed + 5) / 10 < 1 ? 1 : (speed + 5) / 10;
    return 0;
}

bool AdvanceMovePosition(MoveRequest *r)
{
    return r->curve ? AdvanceCurve(r) : AdvanceLine(r);
}
