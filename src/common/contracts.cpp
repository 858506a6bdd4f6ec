// The failure report of VX_ASSERT, and the main-thread check that contracts use.
#include "common/contracts.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

void ContractFailed(const char *file, int line, const char *condition)
{
    std::fprintf(stderr, "%s:%d: contract failed: %s\n", file, line, condition);
    std::fflush(stderr);
    std::abort();
}

bool OnMainThread()
{
    // The first thread's id is the process id; after a fork the forking thread's child is.
    return gettid() == getpid();
}
