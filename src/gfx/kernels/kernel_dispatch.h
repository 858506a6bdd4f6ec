// Which code the pixel kernels run: the AVX2 rows (with FMA) when the processor has them, or the
// portable rows. The choice is made once; tests force the portable rows to check both.
#pragma once

bool KernelsUseAvx2();
// true: every kernel takes its portable rows from now on; false: back to the processor's choice.
void ForcePortableKernels(bool portable);
