// Process entry of the player.
#include "player/player.h"
#include "player/upcalls.h"

#if defined(__SANITIZE_ADDRESS__)
#define VX_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VX_LEAK_CHECKED 1
#endif
#endif
#ifdef VX_LEAK_CHECKED
// D-Bus, which SDL's X11 driver loads, keeps a few blocks of its own until exit. Reported,
// they would end a sanitizer build of the player with status 1 and without flushing what it
// printed; and the use of this expected suppression is not worth a report after every run.
// Here, in the player's own entry, so that test programs and fuzzers keep their own lists.
extern "C" const char *__lsan_default_suppressions();
extern "C" const char *__lsan_default_options();
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}
extern "C" const char *__lsan_default_options()
{
    return "print_suppressions=0";
}
#endif

int main(int argc, char **argv)
{
    InstallUpcalls();
    return PlayerMain(argc, argv);
}
