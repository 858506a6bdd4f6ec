// Buttons and pointer positions as the input and button commands share them.
#pragma once

#include "display/event/events.h"

// The button with that id in the picture's list, and the one before it (none at the head).
vxBGPicButton *FindButton(BGPicRecord *bgpic, ObjectId id, vxBGPicButton **previous);
// The button bound to the layer, if any.
vxBGPicButton *FindLayerButton(BGPicRecord *bgpic, const void *layer);
// Takes the button out of the picture's list; 1 when it was there.
int UnlinkButton(BGPicRecord *bgpic, vxBGPicButton *button);
// The dispatcher's hover walk no longer points at the button.
void MoveHoverCursorsOff(vxBGPicButton *button);
// Takes the button out of the picture's list and the hover walk and frees it.
void FreeListedButton(VmState *state, BGPicRecord *bgpic, vxBGPicButton *button);
// What the buttons ask of the command side, filled at start-up by InstallUpcalls (src/player/).
struct ButtonUpcallRecord {
    // Releases the button's handler and user data references, which the VM holds.
    void (*releaseReferences)(VmState *state, vxBGPicButton *button);
};
extern ButtonUpcallRecord ButtonUpcalls;
int CountButtons(BGPicRecord *bgpic);

// The pointer of the display in display coordinates: the window position less the left
// and top borders, divided by the scale factors and truncated.
void GetPointerInDisplay(DisplayObject *display, int *x, int *y);

// The key (a key code, or KEY_ANY) is down on the display: modifier keys from the
// qualifiers unless raw, every other key from the key states (the raw half when raw).
constexpr int KEY_ANY = -1;
int IsDisplayKeyDown(DisplayObject *display, int code, int raw);
// JoyFire's answer for a button mask: button 0 gives the mask, 1 to 32 that button's bit
// (0 or 1); 0, or 1055 for any other button.
ErrorCode JoyFireValue(uint32_t mask, int button, double *out);
