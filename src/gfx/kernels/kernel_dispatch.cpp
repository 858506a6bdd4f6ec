#include "gfx/kernels/kernel_dispatch.h"

#include <atomic>

namespace
{

std::atomic<bool> forcedPortable{false};

} // namespace

bool KernelsUseAvx2()
{
    // The AVX2 rows also use fused multiply-adds, which every AVX2 processor in use has.
    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return avx2 && !forcedPortable.load(std::memory_order_relaxed);
}

void ForcePortableKernels(bool portable)
{
    forcedPortable.store(portable, std::memory_order_relaxed);
}
