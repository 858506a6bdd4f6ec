// Scroll: the new picture or the target layer moved in from outside the display to its place,
// or out of the display when hiding, one step of a move-engine request per step (ids 47-54).
#include "fx/effects/renderers.h"
#include "fx/engine/effect_pieces.h"
#include "fx/engine/transition_engine.h"

#include "display/display_object.h"
#include "display/displays/display_list.h"
#include "gfx/graphics/positions.h"
#include "gfx/graphics/safeblt.h"
#include "kernel/registry/object_types.h"
#include "objects/layer/layer_records.h"
#include "objects/layer/layer_repaint.h"
#include "objects/move/move_object.h"

#include <algorithm>
#include <cstdint>

namespace
{

// Where each id comes in from when showing (and goes out to when hiding); 0 keeps X or Y.
struct ScrollEdge {
    int x, y;
};
constexpr ScrollEdge kEdges[] = {
    {POS_LEFTOUT, 0},              // 47 SCROLLLEFT
    {POS_RIGHTOUT, 0},             // 48 SCROLLRIGHT
    {0, POS_TOPOUT},               // 49 SCROLLTOP
    {0, POS_BOTTOMOUT},            // 50 SCROLLBOTTOM
    {POS_RIGHTOUT, POS_TOPOUT},    // 51 SCROLLNORTHEAST
    {POS_RIGHTOUT, POS_BOTTOMOUT}, // 52 SCROLLSOUTHEAST
    {POS_LEFTOUT, POS_BOTTOMOUT},  // 53 SCROLLSOUTHWEST
    {POS_LEFTOUT, POS_TOPOUT},     // 54 SCROLLNORTHWEST
};

int Offset(int position, int origin)
{
    return static_cast<int>(std::clamp<int64_t>(int64_t{position} - origin, INT32_MIN, INT32_MAX));
}

MoveRequest *MoveOf(EffectRequest *request)
{
    return static_cast<MoveRequest *>(request->rendererState);
}

ErrorCode StartMove(EffectRequest *request)
{
    RevealEffectLayer(request);
    if (ErrorCode error = AllocEffectState(request, sizeof(MoveRequest))) return error;
    MoveRequest *move = MoveOf(request);
    move->state = request->vm;
    move->callerOwned = 1;
    if (request->layer) {
        move->kind = OBJ_LAYER;
        move->layer = request->layer;
    } else {
        // No script object: the move carries the effect's own pictures.
        move->kind = OBJ_NOOBJECT;
        move->bitmap = request->newBitMap;
        move->mask = request->newMask;
        move->alpha = request->newAlpha;
    }
    move->width = request->width;
    move->height = request->height;
    const int id = request->effect >= 47 && request->effect <= 54 ? request->effect : 47;
    const ScrollEdge edge = kEdges[id - 47];
    const int outX = edge.x ? edge.x : request->x, outY = edge.y ? edge.y : request->y;
    move->x = request->reverse ? request->x : outX;
    move->y = request->reverse ? request->y : outY;
    move->targetX = request->reverse ? outX : request->x;
    move->targetY = request->reverse ? outY : request->y;
    if (request->parameter == EFFECT_RANDOM_PARAMETER) request->parameter = MOVEFX_LINEAR;
    move->effect = request->parameter;
    move->baseSpeed = request->speed;
    DisplayObject *display = CurrentDisplay;
    // A picture change on a display with layers draws into the background bitmap.
    if (request->kind == EFFECT_KIND_BGPIC && display && display->layersOn)
        move->blitFlags |= SAFEBLT_FORCEBACKGROUND;
    // Without layers the steps also land in the display's background copy, as every other
    // effect's pieces do: what later restores from it (the next scroll, ReadPixel) keeps
    // the object.
    if (!request->layer) move->blitFlags |= SAFEBLT_BACKGROUND;
    // The move decides when the effect is done: count stays 0.
    return MoveObject(move, nullptr);
}

ErrorCode SetUp(EffectRequest *request)
{
    vxLayer *layer = request->layer;
    const int32_t hidden = layer ? layer->hidden : 0, deferred = layer ? layer->deferred : 0;
    const ErrorCode error = StartMove(request);
    // A refused move leaves the layer as it was.
    if (error && layer) {
        layer->hidden = hidden;
        layer->deferred = deferred;
    }
    return error;
}

} // namespace

ErrorCode RenderScroll(EffectRequest *request, int32_t *done)
{
    if (request->phase == 0) return SetUp(request);
    // Never drawn directly: the engine does not jump these ids.
    if (request->phase == 2) return 0;
    if (request->bgpicEmu) {
        const int width = request->width, height = request->height;
        request->width = request->emuWidth;
        request->height = request->emuHeight;
        RefreshEffectPictures(request, 2);
        request->width = width;
        request->height = height;
    }
    MoveRequest *move = MoveOf(request);
    if (!move || !move->stepFunction) {
        *done = 1;
        return 0;
    }
    // A failed step leaves the object where it was; the effect goes on.
    (void)move->stepFunction(move, done);
    // Tools and tests see where the step put the picture, in the effect area's coordinates.
    ReportEffectPiece(request, Offset(move->x, request->x), Offset(move->y, request->y), move->width,
                      move->height, 0);
    return 0;
}

void ScrollCleanup(EffectRequest *request, int completed)
{
    if (request->layer)
        UpdateLayerArea(request->vm, request->layer, nullptr, request->layerX, request->layerY, 0, 0,
                        nullptr);
    MoveRequest *move = MoveOf(request);
    if (move && move->finishFunction) move->finishFunction(move);
    (void)completed;
}
