// Opening the libraries behind the player's trampolines and binding their slots.
#include "platform/linux/lazy/lazy_libraries.h"

#include <cstring>
#include <dlfcn.h>
#include <libavcodec/version_major.h>
#include <libavformat/version_major.h>
#include <libavutil/version.h>
#include <libswresample/version_major.h>
#include <libswscale/version_major.h>
#include <mutex>
#include <unicode/uvernum.h>

// Loads shared libraries on demand and looks up their functions by name. Both ways in go through
// Open, which tries a library once and keeps the outcome in its state and handle, so later calls
// take no lock. A trampoline's first call reaches VxLazyBind, which stores the found address in
// the slot, or that of VxLazyUnavailable when the lookup fails.
#define VX_SONAME_TEXT(major) #major
// The second macro lets a version macro expand before it is turned into text: a major of 60 gives
// libavformat.so.60 instead of the macro's name.
#define VX_SONAME(base, major) base VX_SONAME_TEXT(major)

LazyLibrary VxLazySdl2{"libSDL2-2.0.so.0", {0}, nullptr};
LazyLibrary VxLazySdl2Image{"libSDL2_image-2.0.so.0", {0}, nullptr};
LazyLibrary VxLazyX11{"libX11.so.6", {0}, nullptr};
LazyLibrary VxLazyXext{"libXext.so.6", {0}, nullptr};
LazyLibrary VxLazyFontconfig{"libfontconfig.so.1", {0}, nullptr};
LazyLibrary VxLazyIcuUc{"libicuuc.so." U_ICU_VERSION_SHORT, {0}, nullptr};
LazyLibrary VxLazyIcuI18n{"libicui18n.so." U_ICU_VERSION_SHORT, {0}, nullptr};
LazyLibrary VxLazyAvformat{VX_SONAME("libavformat.so.", LIBAVFORMAT_VERSION_MAJOR), {0}, nullptr};
LazyLibrary VxLazyAvcodec{VX_SONAME("libavcodec.so.", LIBAVCODEC_VERSION_MAJOR), {0}, nullptr};
LazyLibrary VxLazyAvutil{VX_SONAME("libavutil.so.", LIBAVUTIL_VERSION_MAJOR), {0}, nullptr};
LazyLibrary VxLazySwresample{VX_SONAME("libswresample.so.", LIBSWRESAMPLE_VERSION_MAJOR), {0}, nullptr};
LazyLibrary VxLazySwscale{VX_SONAME("libswscale.so.", LIBSWSCALE_VERSION_MAJOR), {0}, nullptr};

namespace
{

std::mutex OpenLock;

void *Open(LazyLibrary &library)
{
    if (library.state.load(std::memory_order_acquire) == 0) {
        std::lock_guard<std::mutex> guard(OpenLock);
        // Checked again under the lock, as another thread may have finished the opening while this
        // one waited.
        if (library.state.load(std::memory_order_relaxed) == 0) {
            // RTLD_NOLOAD first: a library the program links or opened before is used as it is.
            void *handle = dlopen(library.soname, RTLD_LAZY | RTLD_NOLOAD);
            if (!handle) handle = dlopen(library.soname, RTLD_LAZY | RTLD_LOCAL);
            library.handle = handle;
            // Stored after the handle and with release order, so a thread that reads 1 also sees
            // the handle. A failure stays at -1 and is not retried.
            library.state.store(handle ? 1 : -1, std::memory_order_release);
        }
    }
    return library.state.load(std::memory_order_acquire) == 1 ? library.handle : nullptr;
}

} // namespace

int LazyLibraryReady(LazyLibrary &library)
{
    return Open(library) ? 1 : 0;
}

extern "C" void *VxLazyBind(LazyLibrary *library, void **slots, void **slot, const char *names)
{
    void *target = reinterpret_cast<void *>(&VxLazyUnavailable);
    if (void *handle = Open(*library)) {
        const char *name = names;
        // The slot's position picks its name: for slot 2 of the names a, bc, d the walk skips two
        // and stops at d.
        for (ptrdiff_t index = slot - slots; index > 0; index--)
            name += std::strlen(name) + 1;
        if (void *found = dlsym(handle, name)) target = found;
    }
    // Threads that bind the same slot at once store the same address.
    __atomic_store_n(slot, target, __ATOMIC_RELEASE);
    return target;
}

extern "C" long VxLazyUnavailable()
{
    return 0;
}
