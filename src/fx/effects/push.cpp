// The push, slide and card effects: the new picture pushes the old one out at an edge; the
// old picture slides out over a colour and the new one slides back in; or the area is cut
// at a moving row and both pictures scroll inside their parts. Every step can be drawn
// directly from its number.
#include "fx/effects/renderers.h"
#include "fx/effects/whole_picture.h"
#include "fx/engine/transition_engine.h"

#include <algorithm>
#include <cstdint>

namespace
{

enum : int { PUSHLEFT = 78, PUSHRIGHT, PUSHTOP, PUSHBOTTOM };
enum : int { SLIDELEFT = 101, SLIDERIGHT, SLIDETOP, SLIDEBOTTOM };
enum : int { CARDTOP = 111, CARDBOTTOM };
enum : int { REFRESH_OLD = 1, REFRESH_NEW = 2 };

struct PushState {
    int64_t p;
};

struct SlideState {
    int64_t p;
    int32_t previousX, previousY;
};

struct CardState {
    int64_t p;
};

// The position of a step: phase 1 carries it, phase 2 works it out from the step number.
int64_t StepPosition(const EffectRequest *request, int64_t carried)
{
    return request->phase == 2 ? int64_t{request->step} * request->speed : carried;
}

// The speeds of the slides and cards: 1 to 30 pixels a step.
int LimitedStep(int speed, int length)
{
    return std::clamp(EffectStepFromSpeed(speed, length, 60, 30, 120), 1, 30);
}

} // namespace

ErrorCode RenderPush(EffectRequest *request, int32_t *done)
{
    const int W = request->width, H = request->height;
    const bool acrossWidth = request->effect == PUSHLEFT || request->effect == PUSHRIGHT;
    const int L = acrossWidth ? W : H;
    if (request->phase == 0) {
        if (ErrorCode code = AllocEffectState(request, sizeof(PushState))) return code;
        // A step longer than the area ends the effect in one step as any longer one would.
        const int step = std::min(EffectStepFromSpeed(request->speed, L, 40, 10, 100), std::max(L, 1));
        request->speed = step;
        static_cast<PushState *>(request->rendererState)->p = step;
        request->count = EffectStepCount(L - step, step, 0);
        return 0;
    }
    auto *state = static_cast<PushState *>(request->rendererState);
    if (!state) return 0;
    if (request->phase == 1) RevealEffectLayer(request);
    int64_t p = StepPosition(request, state->p);
    if (request->bgpicEmu) RefreshEffectPictures(request, REFRESH_OLD | REFRESH_NEW);
    if (p >= L) {
        p = L;
        *done = 1;
    }
    const int q = static_cast<int>(p);
    int newX = 0, newY = 0, oldX = 0, oldY = 0;
    switch (request->effect) {
    case PUSHLEFT:
        newX = q - W, oldX = q;
        break;
    case PUSHRIGHT:
        newX = W - q, oldX = -q;
        break;
    case PUSHTOP:
        newY = q - H, oldY = q;
        break;
    default:
        newY = H - q, oldY = -q;
        break;
    }
    // The pieces are shown together at the end of the step.
    DrawWholePicture(request, request->newBitMap, newX, newY, PIECE_NOSHOW);
    DrawWholePicture(request, request->oldBitMap, oldX, oldY, PIECE_NOSHOW);
    state->p = p + request->speed;
    if (request->phase != 1) return 0;
    request->step++;
    PresentEffectStep(request, EffectPresent::AlwaysLayer);
    return 0;
}

ErrorCode RenderSlide(EffectRequest *request, int32_t *done)
{
    const int W = request->width, H = request->height;
    const int id = request->effect;
    const bool acrossWidth = id == SLIDELEFT || id == SLIDERIGHT;
    const int L = acrossWidth ? W : H;
    const uint32_t colour = MoverFillColour(request);
    if (request->phase == 0) {
        if (ErrorCode code = AllocEffectState(request, sizeof(SlideState))) return code;
        const int step = LimitedStep(request->speed, L);
        request->speed = step;
        static_cast<SlideState *>(request->rendererState)->p = step;
        request->count = EffectStepCount(2 * L - step, step, 0);
        return 0;
    }
    auto *state = static_cast<SlideState *>(request->rendererState);
    if (!state) return 0;
    const int step = request->speed;
    if (request->phase == 2)
        FillEffectRect(request, 0, 0, W, H, colour, PIECE_NOSHOW);
    else
        RevealEffectLayer(request);
    int64_t p = StepPosition(request, state->p);
    const bool finished = p >= 2 * int64_t{L};
    if (finished) {
        p = 2 * int64_t{L};
        *done = 1;
    }
    const int q = static_cast<int>(p);
    const bool firstHalf = q <= L;
    // The moving picture's offset along the axis and how much of it is inside the area.
    int offset = 0, visible = L;
    if (id == SLIDELEFT || id == SLIDETOP) {
        offset = firstHalf ? q : 2 * L - q;
        visible = L - offset;
    } else {
        offset = firstHalf ? -q : q - 2 * L;
        visible = firstHalf ? L - q : L;
    }
    const int dx = acrossWidth ? offset : 0, dy = acrossWidth ? 0 : offset;
    if (request->bgpicEmu)
        RefreshEffectPictures(request, firstHalf ? REFRESH_OLD | REFRESH_NEW : REFRESH_NEW);
    const int deferred = request->silent || request->bufferedSteps ? PIECE_NOSHOW : 0;
    if (finished) {
        DrawWholePicture(request, request->newBitMap, 0, 0, 0);
    } else if (firstHalf) {
        if (request->phase == 1) {
            // The strip that the old picture left in this step.
            switch (id) {
            case SLIDELEFT:
                FillEffectRect(request, state->previousX, state->previousY, step, H, colour, deferred);
                break;
            case SLIDERIGHT:
                FillEffectRect(request, W - q, 0, step, H, colour, deferred);
                break;
            case SLIDETOP:
                FillEffectRect(request, state->previousX, state->previousY, W, step, colour, deferred);
                break;
            default:
                FillEffectRect(request, 0, H - q, W, step, colour, deferred);
                break;
            }
        }
        if (visible > 0) DrawWholePicture(request, request->oldBitMap, dx, dy, 0);
    } else if (visible > 0) {
        DrawWholePicture(request, request->newBitMap, dx, dy, 0);
    }
    state->previousX = dx;
    state->previousY = dy;
    state->p = p + step;
    if (request->phase != 1) return 0;
    request->step++;
    PresentEffectStep(request);
    return 0;
}

ErrorCode RenderCard(EffectRequest *request, int32_t *done)
{
    const int W = request->width, H = request->height;
    if (request->phase == 0) {
        if (ErrorCode code = AllocEffectState(request, sizeof(CardState))) return code;
        const int step = LimitedStep(request->speed, std::max(W, H));
        request->speed = step;
        static_cast<CardState *>(request->rendererState)->p = step;
        request->count = EffectStepCount(H - step, step, 0);
        return 0;
    }
    auto *state = static_cast<CardState *>(request->rendererState);
    if (!state) return 0;
    if (request->phase == 1) RevealEffectLayer(request);
    int64_t p = StepPosition(request, state->p);
    if (p >= H) {
        p = H;
        *done = 1;
    }
    if (request->bgpicEmu) RefreshEffectPictures(request, REFRESH_OLD | REFRESH_NEW);
    const int q = static_cast<int>(p);
    // The second half's rows start at 2p - H (and end at 2H - 2p): on an odd height the
    // step at p = (H - 1) / 2 would read the line before the picture or the one after it,
    // so that half begins at p = H / 2 exactly. Both rules read the same rows there.
    const bool firstHalf = 2 * q < H;
    const bool top = request->effect == CARDTOP;
    // The cut row, and each part's picture and first source row.
    const int cut = top ? q : H - q;
    BitMap *upper = top ? request->newBitMap : request->oldBitMap;
    BitMap *lower = top ? request->oldBitMap : request->newBitMap;
    int lowerRow = 0;
    const int upperRow = firstHalf ? q : H - q;
    if (top)
        lowerRow = firstHalf ? 0 : 2 * q - H;
    else
        lowerRow = firstHalf ? H - 2 * q : 0;
    DrawPictureRect(request, upper, 0, upperRow, W, H, 0, 0, W, cut, 0);
    DrawPictureRect(request, lower, 0, lowerRow, W, H, 0, cut, W, H - cut, 0);
    state->p = p + request->speed;
    if (request->phase != 1) return 0;
    request->step++;
    PresentEffectStep(request);
    return 0;
}
