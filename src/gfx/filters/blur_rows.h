// The two passes of the separable blur on processors with AVX2 and FMA. Each padded row or
// column strip is converted to doubles once, the sums stay in registers and the results are
// limited and packed in vectors. The fused multiply-adds run in the same order from the same
// 0.0 as the portable rows, so every byte comes out the same.
#pragma once

#include "gfx/filters/filter_work.h"

namespace filters
{

// Both passes over the bound plane of the work area, which was reserved with vector rows.
void BlurHorizontalAvx2(ChannelWork &work, const double *taps, int k);
void BlurVerticalAvx2(ChannelWork &work, const double *taps, int k);

} // namespace filters
