// The player's options: the option table, the parsing of the rebuilt command line and of the
// configuration file and their validation into the start-up records and the process-wide
// settings (kernel/process/settings.h).
#pragma once

#include "common/number_conversions.h"
#include "kernel/process/player_records.h"
#include "kernel/process/settings.h"
#include "vm/vm.h"

#include <cstddef>
#include <cstdint>

// The options in table order; each one's slot in the value array is its index plus 1.
enum PlayerOptionId : int {
    OPT_WINDOW,
    OPT_BORDERLESS,
    OPT_SIZEABLE,
    OPT_FIXED,
    OPT_NOHIDE,
    OPT_DISABLEBLANKER,
    OPT_ALLDISPLAYS,
    OPT_OVERRIDEPLACEMENT,
    OPT_MAXIMIZED,
    OPT_WINWIDTH,
    OPT_WINHEIGHT,
    OPT_NATIVEUNITS,
    OPT_NOLIVERESIZE,
    OPT_ALWAYSONTOP,
    OPT_FULLSCREEN,
    OPT_FULLSCREENSCALE,
    OPT_FAKEFULLSCREEN,
    OPT_MODEREQUESTER,
    OPT_ASKDISPLAYMODE,
    OPT_SCRWIDTH,
    OPT_SCRHEIGHT,
    OPT_SCRDEPTH,
    OPT_MONITOR,
    OPT_HIDEPOINTER,
    OPT_NOMODESWITCH,
    OPT_BACKFILL,
    OPT_STARTCOLOR,
    OPT_ENDCOLOR,
    OPT_BRUSHFILE,
    OPT_BRUSH,
    OPT_SCALEPICTURE,
    OPT_PICXPOS,
    OPT_PICYPOS,
    OPT_PICTRANS,
    OPT_HIDETITLEBAR,
    OPT_AUTOSCALE,
    OPT_LAYERSCALE,
    OPT_SYSTEMSCALE,
    OPT_SCALEFACTOR,
    OPT_SCALEWIDTH,
    OPT_SCALEHEIGHT,
    OPT_SMOOTHSCALE,
    OPT_KEEPPROPORTIONS,
    OPT_FITSCALE,
    OPT_NOSCALEENGINE,
    OPT_NOSOUND,
    OPT_FORCESOUND,
    OPT_NUMCHANNELS,
    OPT_REQUIREPLUGINS,
    OPT_REQUIRETAGS,
    OPT_SKIPPLUGINS,
    OPT_DEBUGDEVICE,
    OPT_DEBUGOUTPUT,
    OPT_FORCEFLUSH,
    OPT_NODEBUG,
    OPT_HELP,
    OPT_QUIET,
    OPT_ENCODING,
    OPT_TEMPDIR,
    OPT_NOCHDIR,
    OPT_SETCONSTANTS,
    OPT_USEQUARTZ,
    OPT_SOFTTIMER,
    OPT_COUNT
};

struct PlayerOption {
    const char *name;
    int slot;
    uint32_t takesValue;
    const char *placeholder;
    const char *choices;
};
// OPT_COUNT entries and an end entry with no name.
extern const PlayerOption kPlayerOptions[OPT_COUNT + 1];

constexpr int kOptionSlotCount = 112;
constexpr int kAppletNameSlot = 0;
constexpr size_t kCommandLineSize = 4096;

inline int OptionSlot(PlayerOptionId id)
{
    return id + 1;
}

// One slot: an option with a value keeps its text (a heap copy), one without a value its
// switch (1, or 0 when the configuration file switched it off).
struct OptionValue {
    int given;
    int flag;
    char *text;
};

// What the command line asked of the player's help: "--help", the Unix spelling (never an
// option of the table), and "-h", which stays an option passed on to the applet unless no
// applet is named.
enum : int { HELP_LONG = 1, HELP_SHORT = 2 };

struct OptionValues {
    OptionValue slots[kOptionSlotCount];
    int helpAsked; // HELP_LONG and HELP_SHORT bits
};

// The option of a name (any case), or nullptr.
const PlayerOption *FindPlayerOption(const char *name);

// Frees the texts; the array is left empty.
void FreeOptionValues(OptionValues *values);
void FreeUnlistedOptions(CmdLineRecord *cmdline);

// Rebuilds one command line from the arguments behind argv[0]: arguments beginning with "-"
// as they are, every other one in double quotes, joined by blanks. A command line that does
// not fit the buffer is refused with ERR_ARGS rather than cut.
ErrorCode BuildCommandLine(int argc, char **argv, char *buffer, size_t size);

// Fills the value array (slot 0 the applet name), the help request and the unlisted options;
// ERR_ARGS for a malformed line. ERR_MEM without memory.
ErrorCode ParseCommandLine(const char *text, OptionValues *values, CmdLineRecord *cmdline);
// The configuration file's settings override the command line's; ERR_INISYNTAX.
ErrorCode ParseConfigText(const char *text, OptionValues *values, CmdLineRecord *cmdline);

// Validates the values and stores them into the records and the process-wide settings.
ErrorCode ApplyPlayerOptions(VmState *state, const OptionValues *values, CmdLineRecord *cmdline,
                             AppletRecord *applet);

// Reads a whole text file as UTF-8 (a byte-order mark removed, ISO-8859-1 converted) into a
// new zero-terminated MemAlloc block; ERR_READFILE when it does not open.
ErrorCode ReadTextFile(const char *path, char **text, size_t *length);

// "a|b" as "a\0b\0\0" in a new MemAlloc block; nullptr without memory.
char *SplitBarList(const char *text);
