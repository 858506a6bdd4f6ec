// The button lists of background pictures: look-ups, hit tests, the states the dispatcher
// and the button commands share, and the release of buttons.
#include "display/event/buttons.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "objects/bgpic/bgpic.h"
#include "objects/layer/layer_buttons.h"

namespace
{

// The button keeps its layer as an untyped pointer. The cast holds only for buttons of kind
// LAYERBUTTON, which the callers check first.
const vxLayer *LayerOf(const vxBGPicButton *button)
{
    return static_cast<const vxLayer *>(button->layer);
}

// Narrows the point in stages: displayed area, then clip rectangle, then clip mask, then the
// layer's own pixels if the button is pixelExact. The far edges are outside: left 10 with width 20
// covers x 10 to 29.
int LayerButtonHit(const vxBGPicButton *button, int x, int y)
{
    const vxLayer *layer = LayerOf(button);
    int left = 0, top = 0, width = 0, height = 0;
    GetLayerDisplayedArea(layer, &left, &top, &width, &height);
    if (x < left || y < top || x >= left + width || y >= top + height) return 0;
    LayerClipArea clip{};
    if (GetLayerClipArea(layer, &clip)) {
        int cx = x - clip.x, cy = y - clip.y;
        if (cx < 0 || cy < 0 || cx >= clip.width || cy >= clip.height) return 0;
        if (clip.mask) {
            // The mask holds one bit per pixel, highest bit first. For cx 10 the bit is in byte 1
            // of the row, tested with 0x80 >> 2, which is 0x20.
            uint8_t bits = clip.mask[static_cast<size_t>(cy) * clip.bytesPerRow + cx / 8];
            if (!(bits & (0x80 >> (cx % 8)))) return 0;
        }
    }
    return button->pixelExact ? IsLayerOpaqueAt(layer, x, y) : 1;
}

// The references go first because the upcall still needs the record that MemFree then gives back.
void ReleaseButton(VmState *state, vxBGPicButton *button)
{
    ButtonUpcalls.releaseReferences(state, button);
    MemFree(button);
}

} // namespace

ButtonUpcallRecord ButtonUpcalls;

// A null picture counts as an empty list, so the loops built on this need no check of their own.
vxBGPicButton *FirstButton(BGPicRecord *bgpic)
{
    return bgpic ? bgpic->buttons : nullptr;
}

// Hidden layers only matter to layer buttons: any other kind is active as soon as it is enabled.
int IsButtonActive(const vxBGPicButton *button)
{
    if (!button->enabled) return 0;
    if (button->kind != LAYERBUTTON) return 1;
    return button->activeWhileHidden || !IsLayerHidden(LayerOf(button));
}

// Unlike the layer test, the plain rectangle includes both far edges: x1 10 and x2 20 accept x 20
// as well.
int ButtonHitTest(DisplayObject *, const vxBGPicButton *button, int x, int y)
{
    if (button->kind == LAYERBUTTON) return LayerButtonHit(button, x, y);
    return x >= button->x1 && x <= button->x2 && y >= button->y1 && y <= button->y2;
}

void ClearButtonPresses(BGPicRecord *bgpic)
{
    for (vxBGPicButton *button = FirstButton(bgpic); button; button = button->next)
        button->pressed[0] = button->pressed[1] = button->pressed[2] = 0;
}

// *previous is written only on a match, so a caller must not read it after a null result.
vxBGPicButton *FindButton(BGPicRecord *bgpic, ObjectId id, vxBGPicButton **previous)
{
    vxBGPicButton *before = nullptr;
    for (vxBGPicButton *button = FirstButton(bgpic); button; before = button, button = button->next) {
        if (button->id != id) continue;
        if (previous) *previous = before;
        return button;
    }
    return nullptr;
}

vxBGPicButton *FindLayerButton(BGPicRecord *bgpic, const void *layer)
{
    for (vxBGPicButton *button = FirstButton(bgpic); button; button = button->next)
        if (button->kind == LAYERBUTTON && button->layer == layer) return button;
    return nullptr;
}

int UnlinkButton(BGPicRecord *bgpic, vxBGPicButton *button)
{
    if (!bgpic) return 0;
    for (vxBGPicButton **link = &bgpic->buttons; *link; link = &(*link)->next) {
        if (*link != button) continue;
        *link = button->next;
        button->next = nullptr;
        return 1;
    }
    return 0;
}

// The hover walk goes on at the button's successor, so this has to run while button->next is still
// valid.
void MoveHoverCursorsOff(vxBGPicButton *button)
{
    DispatcherState *dispatcher = Events.dispatcher;
    if (!dispatcher) return;
    if (dispatcher->buttonCursor == button) dispatcher->buttonCursor = button->next;
    if (dispatcher->hoverButton == button) dispatcher->hoverButton = nullptr;
    if (dispatcher->pressedButton == button) dispatcher->pressedButton = nullptr;
}

int CountButtons(BGPicRecord *bgpic)
{
    int count = 0;
    for (vxBGPicButton *button = FirstButton(bgpic); button; button = button->next)
        count++;
    return count;
}

// The order matters: UnlinkButton clears next, which MoveHoverCursorsOff reads, and the record
// must be out of the list before it is freed.
void FreeListedButton(VmState *state, BGPicRecord *bgpic, vxBGPicButton *button)
{
    MoveHoverCursorsOff(button);
    UnlinkButton(bgpic, button);
    ReleaseButton(state, button);
}

void RemoveLayerButtons(VmState *state, BGPicRecord *bgpic, void *layer)
{
    if (vxBGPicButton *button = FindLayerButton(bgpic, layer)) FreeListedButton(state, bgpic, button);
}

void FreeBGPicButtons(VmState *state, BGPicRecord *bgpic)
{
    // Each round unlinks the head, so the loop ends when the list is empty.
    while (vxBGPicButton *button = FirstButton(bgpic))
        FreeListedButton(state, bgpic, button);
}
