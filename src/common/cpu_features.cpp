// Processor features from the C library's record.
#include "common/cpu_features.h"

#include <sys/platform/x86.h>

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
