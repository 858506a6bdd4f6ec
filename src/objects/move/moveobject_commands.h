// The moveobject library: MoveBrush, MoveTextObject, MoveLayer, MoveAnim and MoveSprite.
#pragma once

#include "common/error_code.h"

struct VmState;

ErrorCode InitMoveObjectLibrary(VmState *state);
