// The moveobject library (MoveBrush, MoveTextObject, MoveLayer, MoveAnim and MoveSprite) and
// the VM side of the frame setter that moves and anim playback use.
#pragma once

#include "common/error_code.h"

struct VmState;
struct vxLayer;

ErrorCode InitMoveObjectLibrary(VmState *state);
// SetLayerPositionFrame's work: the layer's name or position and a table {x, y, frame} handed
// to the style setter, the stack left as it was.
ErrorCode SetLayerPositionFrameByStyle(VmState *state, vxLayer *layer, int x, int y, int frame,
                                       int norefresh);
