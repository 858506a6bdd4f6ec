// Which code the pixel kernels run: the AVX2 rows (with FMA) when the processor has them, some
// of them wider where it also has AVX-512, or the portable rows. The choice is made once; tests
// force the narrower rows to check every kind.
#pragma once

bool KernelsUseAvx2();
// AVX-512 (F) rows, only ever beside the AVX2 ones.
bool KernelsUseAvx512();
// true: every kernel takes its portable rows from now on; false: back to the processor's choice.
void ForcePortableKernels(bool portable);
// true: no AVX-512 rows even where the processor has them; false: back to its choice.
void LimitKernelsToAvx2(bool limit);
