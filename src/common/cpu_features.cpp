// Processor features from the C library's record.
#include "common/cpu_features.h"

// The header is C: clang's C++ has no _Bool (GCC takes it as an extension).
#if defined(__clang__)
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#else
#include <sys/platform/x86.h>
#endif

bool CpuHasFma()
{
    return CPU_FEATURE_ACTIVE(FMA);
}

bool CpuHasAvx2()
{
    return CPU_FEATURE_ACTIVE(AVX2);
}

bool CpuHasAvx512F()
{
    return CPU_FEATURE_ACTIVE(AVX512F);
}

bool CpuHasAvx512BW()
{
    return CPU_FEATURE_ACTIVE(AVX512BW);
}
