// The picture-making commands of the bgpic library and the readers of gradient arguments
// that the draw library's fill style shares.
#pragma once

#include "vm/vm.h"

struct GradientSpec;

// Registers CreateBGPic, CreateGradientBGPic, ..., LoadBGPic.
void InitBGPicCreateCommands(VmState *state);
// The angle argument n (LINEAR and CONICAL; styles 0 and 1 are LINEAR at 0 and 90 degrees)
// and the optional table n + 1 ("centerx", "centery", "balance", "border", "colors").
ErrorCode ReadGradientArgs(VmState *state, int n, GradientSpec *spec);
// The centre, balance and border (RADIAL and CONICAL, each 0 to 1) and the colour stops of
// the table at n under the keys given. *present (optional): stops were read.
ErrorCode ReadGradientColors(VmState *state, int n, GradientSpec *spec, const char *centreXKey,
                             const char *centreYKey, const char *balanceKey, const char *borderKey,
                             const char *coloursKey, int *present);
