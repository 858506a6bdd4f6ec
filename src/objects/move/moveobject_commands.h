// The moveobject library: MoveBrush, MoveTextObject, MoveLayer, MoveAnim and MoveSprite.
#pragma once

using ErrorCode = int;

struct VmState;

ErrorCode InitMoveObjectLibrary(VmState *state);
