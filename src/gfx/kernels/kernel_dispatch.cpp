#include "gfx/kernels/kernel_dispatch.h"

#include <atomic>

namespace
{

std::atomic<bool> forcedPortable{false};

} // namespace

bool KernelsUseAvx2()
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 && !forcedPortable.load(std::memory_order_relaxed);
}

void ForcePortableKernels(bool portable)
{
    forcedPortable.store(portable, std::memory_order_relaxed);
}
