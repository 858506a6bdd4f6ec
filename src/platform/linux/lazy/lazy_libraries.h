// Shared libraries that only some applets need (windows, image decoding, fonts, X, sound
// files) are
// opened on first use. The player links small trampolines instead of the libraries (see
// stubs/); each jumps through a slot that its first call fills from the opened library.
#pragma once

#include <atomic>

// One library opened on first use; its trampolines name it by its symbol.
struct LazyLibrary {
    const char *soname;
    std::atomic<int> state; // 0 not tried, 1 open, -1 cannot be opened
    void *handle;           // kept open for the process's life
};

extern "C" {
// The libraries of the player's trampolines, under the sonames of the major versions whose
// headers it is built with.
extern LazyLibrary VxLazySdl2;
extern LazyLibrary VxLazySdl2Image;
extern LazyLibrary VxLazyX11;
extern LazyLibrary VxLazyXext;
extern LazyLibrary VxLazyFontconfig;
extern LazyLibrary VxLazyIcuUc;
extern LazyLibrary VxLazyIcuI18n;
extern LazyLibrary VxLazyAvformat;
extern LazyLibrary VxLazyAvcodec;
extern LazyLibrary VxLazyAvutil;
extern LazyLibrary VxLazySwresample;
extern LazyLibrary VxLazySwscale;

// Called by a trampoline's first call: the address its slot now holds. The slot's function
// from the library, or VxLazyUnavailable when the library or the function is missing, so
// that a call never jumps into nothing. `names` holds the slot names one after another,
// each ended by a zero byte.
void *VxLazyBind(LazyLibrary *library, void **slots, void **slot, const char *names);
// The stand-in of a missing function: returns 0.
long VxLazyUnavailable();
}

// Opens the library unless the process has it already (a program that links it directly
// has it from the start): 1 when its functions can be called, 0 when it cannot be opened.
// A feature asks this before its first call and reports its own error on 0.
int LazyLibraryReady(LazyLibrary &library);
