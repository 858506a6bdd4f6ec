// The processor check behind kernel_dispatch.h, made once, and the switches tests use.
#include "gfx/kernels/kernel_dispatch.h"

#include "common/cpu_features.h"

#include <atomic>

namespace
{

std::atomic<bool> forcedPortable{false}, limitedToAvx2{false};

} // namespace

bool KernelsUseAvx2()
{
    // The AVX2 rows also use fused multiply-adds, which every AVX2 processor in use has.
    static const bool avx2 = CpuHasAvx2() && CpuHasFma();
    return avx2 && !forcedPortable.load(std::memory_order_relaxed);
}

bool KernelsUseAvx512()
{
    static const bool avx512 = CpuHasAvx512F();
    return avx512 && KernelsUseAvx2() && !limitedToAvx2.load(std::memory_order_relaxed);
}

void ForcePortableKernels(bool portable)
{
    forcedPortable.store(portable, std::memory_order_relaxed);
}

void LimitKernelsToAvx2(bool limit)
{
    limitedToAvx2.store(limit, std::memory_order_relaxed);
}
