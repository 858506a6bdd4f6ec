// VX_ASSERT(condition): a contract that a comment would otherwise only state, checked where
// the sanitizers run (the test build, the fuzz targets) and compiled out of the player. A
// failure prints the file, the line and the condition, and aborts.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define VX_CONTRACTS_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VX_CONTRACTS_CHECKED 1
#endif
#endif

// Prints where and what failed, and aborts.
[[noreturn]] void ContractFailed(const char *file, int line, const char *condition);

#ifdef VX_CONTRACTS_CHECKED
#define VX_ASSERT(condition)                                                                                 \
    ((condition) ? static_cast<void>(0) : ContractFailed(__FILE__, __LINE__, #condition))
#else
// Compiled but never evaluated, so that what the condition names stays declared and used.
#define VX_ASSERT(condition) static_cast<void>(sizeof(!(condition)))
#endif

// Whether the calling thread is the process's first thread, for the "main thread only" parts.
bool OnMainThread();
