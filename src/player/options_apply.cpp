// ApplyPlayerOptions: validates the option values and stores them into the start-up records
// and the process-wide settings, in a fixed order so that the first fault found is reported.
#include "common/bounded_strings.h"
#include "common/error_codes.h"
#include "common/memory.h"
#include "common/text_encoding.h"
#include "kernel/errors/errors.h"
#include "kernel/process/console.h"
#include "kernel/process/player_records.h"
#include "platform/startup_hooks.h"
#include "player/options.h"

#include <cstring>

namespace
{

// Turns the collected option values into start-up state: display flags, overrides and backfill in
// the applet record, run switches in the command-line record, and the rest in process-wide
// settings. Reader gives typed access to the slots without owning them, so the values must outlive
// it. The two tables map switches to flag bits and to display modes, while ApplyBackfill and
// CopySetting handle the groups that need more checks. ApplyPlayerOptions returns at the first
// error, and whatever was stored before it stays stored.
struct Reader {
    const OptionValues *values;

    const OptionValue &Slot(PlayerOptionId id) const { return values->slots[OptionSlot(id)]; }
    // For switches: one that the configuration file turned off is given but has flag 0, and so
    // counts as not on.
    bool On(PlayerOptionId id) const { return Slot(id).given && Slot(id).flag; }
    // For options with a value: a plain switch has no text and is never Given, even when it is on.
    bool Given(PlayerOptionId id) const { return Slot(id).given && Slot(id).text; }
    const char *Text(PlayerOptionId id) const { return Slot(id).text ? Slot(id).text : ""; }

    // A missing text is parsed as an empty string, so callers ask Given first. The optional end
    // receives how many characters the number took, which lets Size look at what follows it.
    ErrorCode Number(PlayerOptionId id, double *value, int *end = nullptr) const
    {
        int consumed = 0;
        ErrorCode error = 0;
        *value = ParseNumberLiteral(Text(id), &consumed, &error);
        if (end) *end = consumed;
        return error;
    }
    ErrorCode Int(PlayerOptionId id, int32_t *value) const
    {
        double number;
        ErrorCode error = Number(id, &number);
        if (!error) *value = DoubleToIntSaturated(number);
        return error;
    }
    // Uses the wrapping conversion where Int saturates: a colour above 2147483647 would otherwise
    // be clamped to that limit and lose its own bits.
    ErrorCode Color(PlayerOptionId id, int32_t *value) const
    {
        double number;
        ErrorCode error = Number(id, &number);
        if (!error) *value = DoubleToIntWrapped(number);
        return error;
    }
    // "n%" is stored as -n.
    ErrorCode Size(PlayerOptionId id, int32_t *value) const
    {
        double number;
        int end = 0;
        ErrorCode error = Number(id, &number, &end);
        if (error) return error;
        // end is the index of the first character behind the number. For "50%" it is 2, where the
        // percent sign makes the result -50; for "50" it is the closing zero and the result stays
        // 50.
        int32_t size = DoubleToIntSaturated(number);
        *value = Text(id)[end] == '%' ? -size : size;
        return 0;
    }
};

// The bit field has two uses: a mask to be combined in kDisplayFlagOptions, but a complete mode
// number in kDisplayModeOptions.
struct FlagOption {
    PlayerOptionId id;
    uint32_t bit;
};

const FlagOption kDisplayFlagOptions[] = {
    {OPT_BORDERLESS, 0x1},
    {OPT_SIZEABLE, 0x2},
    {OPT_FIXED, 0x4},
    {OPT_NOMODESWITCH, 0x8},
    {OPT_HIDEPOINTER, 0x10},
    {OPT_NOHIDE, 0x20},
    {OPT_AUTOSCALE, 0x40},
    {OPT_SMOOTHSCALE, 0x80},
    {OPT_LAYERSCALE, 0x100},
    {OPT_USEQUARTZ, 0x2000},
    {OPT_KEEPPROPORTIONS, 0x8000},
    {OPT_FITSCALE, 0x10000},
    {OPT_NOLIVERESIZE, 0x20000},
    {OPT_ALWAYSONTOP, 0x400000},
    {OPT_DISABLEBLANKER, 0x1000000},
    {OPT_MAXIMIZED, 0x10000000},
    {OPT_NOSCALEENGINE, 0x40000000},
    {OPT_NATIVEUNITS, 0x80000000},
};

// These numbers are stored as they are and never combined, so 7 is a mode of its own and not a
// union of 1, 2 and 4.
const FlagOption kDisplayModeOptions[] = {
    {OPT_WINDOW, 1},        {OPT_FULLSCREEN, 2},     {OPT_FULLSCREENSCALE, 7}, {OPT_FAKEFULLSCREEN, 6},
    {OPT_MODEREQUESTER, 4}, {OPT_ASKDISPLAYMODE, 3}, {OPT_SYSTEMSCALE, 8},
};

ErrorCode ApplyBackfill(const Reader &r, BackfillRecord *backfill)
{
    if (r.On(OPT_HIDETITLEBAR)) backfill->hideTitleBar = 1;
    // Without a backfill type the brush, colour and position options are ignored, not refused;
    // only the title bar switch above works alone.
    if (!r.Given(OPT_BACKFILL)) return 0;
    const char *word = r.Text(OPT_BACKFILL);
    int type;
    if (CompareNoCase(word, "color") == 0)
        type = 1;
    else if (CompareNoCase(word, "gradient") == 0 || CompareNoCase(word, "rainbow") == 0)
        type = 2;
    else if (CompareNoCase(word, "texture") == 0)
        type = 3;
    else if (CompareNoCase(word, "picture") == 0)
        type = 4;
    else
        return ERR_BACKFILL;
    // The combinations are checked before the type is stored, so a refused one leaves the rest of
    // the backfill record untouched. A brush id and a brush file exclude each other for every
    // type, even those that need neither.
    bool brush = r.Given(OPT_BRUSH), brushFile = r.Given(OPT_BRUSHFILE);
    if (brush && brushFile) return ERR_BACKFILL;
    if (type == 1 && !r.Given(OPT_STARTCOLOR)) return ERR_BACKFILL;
    if (type == 2 && (!r.Given(OPT_STARTCOLOR) || !r.Given(OPT_ENDCOLOR))) return ERR_BACKFILL;
    if ((type == 3 || type == 4) && !brush && !brushFile) return ERR_BACKFILL;
    backfill->type = type;
    // From here each step runs only while error is 0, so the first failure is the one returned.
    ErrorCode error = 0;
    if (brush) error = r.Int(OPT_BRUSH, &backfill->brush);
    if (!error && brushFile &&
        !StrCopy(backfill->brushFile, sizeof backfill->brushFile, r.Text(OPT_BRUSHFILE)))
        error = ERR_CONSOLEARG;
    if (!error && r.Given(OPT_STARTCOLOR)) error = r.Color(OPT_STARTCOLOR, &backfill->color);
    if (!error && r.Given(OPT_ENDCOLOR)) error = r.Color(OPT_ENDCOLOR, &backfill->endColor);
    if (!error && r.On(OPT_SCALEPICTURE)) backfill->scalePicture = 1;
    if (!error && r.Given(OPT_PICXPOS)) error = r.Int(OPT_PICXPOS, &backfill->x);
    if (!error && r.Given(OPT_PICYPOS)) error = r.Int(OPT_PICYPOS, &backfill->y);
    if (!error && r.Given(OPT_PICTRANS)) error = r.Color(OPT_PICTRANS, &backfill->transparentColor);
    return error;
}

ErrorCode CopySetting(const Reader &r, PlayerOptionId id, char **target, bool split)
{
    if (!r.Given(id)) return 0;
    // The old value is released before the copy is made, so a repeated setting replaces the
    // earlier one. If the allocation fails, the target is left null and not dangling.
    MemFree(*target);
    const char *text = r.Text(id);
    if (split) {
        *target = SplitBarList(text);
    } else {
        size_t length = std::strlen(text);
        *target = static_cast<char *>(MemAlloc(length + 1, 0));
        if (*target) std::memcpy(*target, text, length + 1);
    }
    return *target ? 0 : ERR_MEM;
}

} // namespace

ErrorCode ApplyPlayerOptions(VmState *state, const OptionValues *values, CmdLineRecord *cmdline,
                             AppletRecord *applet)
{
    (void)state;
    Reader r{values};
    DisplayOverrides &overrides = applet->overrides;
    ErrorCode error = 0;

    // Encoding names are compared with their case, unlike the backfill words: "UTF8" is refused.
    if (r.Given(OPT_ENCODING)) {
        if (std::strcmp(r.Text(OPT_ENCODING), "iso8859_1") == 0)
            PlayerConfig.latin1 = 1;
        else if (std::strcmp(r.Text(OPT_ENCODING), "utf8") == 0)
            PlayerConfig.latin1 = 0;
        else
            return ERR_BADENCODING;
    }

    // Bits are only added: a switch that is off does not clear a flag already set in the record.
    for (const FlagOption &flag : kDisplayFlagOptions)
        if (r.On(flag.id)) applet->displayFlags |= flag.bit;

    if (r.Given(OPT_WINWIDTH) && (error = r.Size(OPT_WINWIDTH, &overrides.restoreWidth))) return error;
    if (r.Given(OPT_WINHEIGHT) && (error = r.Size(OPT_WINHEIGHT, &overrides.restoreHeight))) return error;

    bool autoScale = r.On(OPT_AUTOSCALE), layerScale = r.On(OPT_LAYERSCALE);
    if (autoScale && layerScale) return ERR_CONSOLEARG;
    if (r.On(OPT_ALLDISPLAYS)) cmdline->allDisplays = 1;
    if (autoScale || layerScale) {
        // A scale factor takes precedence, and width and height are then not even parsed. Without
        // either scaling switch all three are ignored.
        if (r.Given(OPT_SCALEFACTOR)) {
            if ((error = r.Number(OPT_SCALEFACTOR, &overrides.scaleFactor))) return error;
        } else {
            if (r.Given(OPT_SCALEWIDTH) && (error = r.Size(OPT_SCALEWIDTH, &overrides.scaleWidth)))
                return error;
            if (r.Given(OPT_SCALEHEIGHT) && (error = r.Size(OPT_SCALEHEIGHT, &overrides.scaleHeight)))
                return error;
        }
    }

    if (r.Given(OPT_SCRDEPTH) && (error = r.Int(OPT_SCRDEPTH, &overrides.screenDepth))) return error;
    if (r.Given(OPT_SCRWIDTH) && (error = r.Int(OPT_SCRWIDTH, &overrides.screenWidth))) return error;
    if (r.Given(OPT_SCRHEIGHT) && (error = r.Int(OPT_SCRHEIGHT, &overrides.screenHeight))) return error;
    if (r.Given(OPT_MONITOR)) {
        int32_t monitor = 0;
        if ((error = r.Int(OPT_MONITOR, &monitor))) return error;
        // Monitors count from 1 for the user and from 0 in the record: 1 is stored as 0, and 0 is
        // refused.
        if (monitor < 1) return ERR_MONITORRANGE;
        overrides.monitor = monitor - 1;
    }

    if ((error = ApplyBackfill(r, &applet->backfill))) return error;

    // Any mention of QUIET writes the field, so a configuration file can switch it back to 0. The
    // sound switches below can only set theirs.
    if (r.Given(OPT_QUIET) || r.Slot(OPT_QUIET).given) cmdline->quiet = r.On(OPT_QUIET) ? 1 : 0;
    if (r.On(OPT_NOSOUND)) cmdline->noSound = 1;
    if (r.On(OPT_FORCESOUND)) cmdline->forceSound = 1;
    if (r.Given(OPT_NUMCHANNELS)) {
        int32_t channels = 0;
        if ((error = r.Int(OPT_NUMCHANNELS, &channels))) return error;
        if (channels < 1) return ERR_CONSOLEARG;
        cmdline->channelCount = channels;
    }
    if (r.Given(OPT_TEMPDIR)) {
        // A longer folder would be cut into another path: refused instead.
        if (!StrCopy(PlayerConfig.tempFolder, sizeof PlayerConfig.tempFolder, r.Text(OPT_TEMPDIR)))
            return ERR_CONSOLEARG;
    }
    if (r.On(OPT_NOCHDIR)) PlayerConfig.noChdir = 1;
    if ((error = CopySetting(r, OPT_SKIPPLUGINS, &PlayerConfig.skipPlugins, true))) return error;
    if ((error = CopySetting(r, OPT_REQUIREPLUGINS, &PlayerConfig.requirePlugins, true))) return error;
    // Tags and constants are copied whole with their bars, while the two plug-in lists above are
    // split into zero-separated names.
    if ((error = CopySetting(r, OPT_REQUIRETAGS, &PlayerConfig.requireTags, false))) return error;
    if ((error = CopySetting(r, OPT_SETCONSTANTS, &PlayerConfig.setConstants, false))) return error;
    if (r.Given(OPT_DEBUGDEVICE)) {
        PlayerConfig.debugDevice = 1;
        StrCopy(PlayerConfig.debugDeviceName, sizeof PlayerConfig.debugDeviceName, r.Text(OPT_DEBUGDEVICE));
        OsStartupHook(PlayerConfig.debugDeviceName);
    }
    if (r.On(OPT_DEBUGOUTPUT)) {
        PlayerConfig.debugOutput = 1;
        SetDebugOutput(1);
    }
    if (r.On(OPT_NODEBUG)) NoDebugFlag = 1;
    // The flag is kept in two places, the player's settings and the console's own flags, and both
    // have to be set together.
    if (r.On(OPT_FORCEFLUSH)) {
        PlayerConfig.forceFlush = 1;
        KernelConsoleFlags.forceFlush = 1;
    }
    if (r.On(OPT_OVERRIDEPLACEMENT)) PlayerConfig.overridePlacement = 1;
    if (r.On(OPT_SOFTTIMER)) PlayerConfig.runOptions |= 1;

    int modes = 0;
    // Only modes that are on are counted, so WINDOW switched off beside FULLSCREEN is accepted and
    // stores 2, while both on end in ERR_CONSOLEARG. With none on, the record keeps its display
    // mode.
    for (const FlagOption &mode : kDisplayModeOptions) {
        if (!r.On(mode.id)) continue;
        if (++modes > 1) return ERR_CONSOLEARG;
        overrides.displayMode = static_cast<int32_t>(mode.bit);
    }
    return 0;
}
