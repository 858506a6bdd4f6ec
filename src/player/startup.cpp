// ParsePlayerArguments: the settings of one run from the command line and the configuration
// file, the banner, the event queue, the start-up records in the registry and the libraries.
#include "player/startup.h"

#include "common/bounded_strings.h"
#include "common/crc32.h"
#include "common/error_codes.h"
#include "common/memory.h"
#include "display/display.h"
#include "gfx/graphics/safeblt.h"
#include "kernel/applet/payload.h"
#include "kernel/errors/errors.h"
#include "kernel/errors/messages.h"
#include "kernel/events/event_queue.h"
#include "kernel/process/console.h"
#include "kernel/process/player_records.h"
#include "kernel/registry/attributes.h"
#include "libs/library_registry.h"
#include "media/sound/sound_commands.h"
#include "platform/environment.h"
#include "platform/requesters.h"
#include "platform/startup_hooks.h"
#include "platform/system.h"
#include "platform/time_console.h"
#include "player/options.h"
#include "player/player.h"
#include "vm/api.h"
#include "vm/auxlib.h"

#include <cstring>
#include <string>

namespace
{

// Attribute handlers of libraries that answer further runtime attribute tags, in the order
// they are asked.
const AttrSetHandler kBuiltinSetHandlers[] = {GraphicsSetAttrHandler, SoundSetAttrHandler, nullptr};
// The closing nullptr ends the loop in AddBuiltinAttrHandlers, so a new handler has to go in front
// of it.
const AttrGetHandler kBuiltinGetHandlers[] = {GraphicsGetAttrHandler, SoundGetAttrHandler, nullptr};

// The runtime attribute tags routed to the sound library.
enum : int { ATTR_NOSOUND = 2, ATTR_SOUNDSETTING = 3, ATTR_FORCESOUND = 33 };

// Set once the help was printed: the run ends there, and well.
bool HelpPrinted = false;

// The result may point into the record's executablePath, so it is valid only as long as the
// record. The fixed name stands in when the path or its file part is empty.
const char *ProgramName(const CmdLineRecord *cmdline)
{
    const char *program = cmdline->executablePath[0] ? GetFilePart(cmdline->executablePath) : "";
    return *program ? program : "veltrixon";
}

// Every option of the parser's table with its value, filled into lines.
void PrintOptionList()
{
    constexpr size_t kWidth = 78;
    std::string line = " ";
    for (const PlayerOption *option = kPlayerOptions; option->name; ++option) {
        std::string item = std::string(" -") + option->name;
        if (option->takesValue && option->placeholder) item += std::string(" ") + option->placeholder;
        if (option->choices) item += std::string(" (") + option->choices + ")";
        // An item is never split: with 70 characters on the line, an item of 9 would make 79, so
        // the line is printed and the item starts the next one.
        if (line.size() + item.size() > kWidth) {
            ConsolePrintf("%s\n", line.c_str());
            line = " ";
        }
        line += item;
    }
    // The loop prints a line only when the next item does not fit, so the last one is still
    // pending here.
    ConsolePrintf("%s\n", line.c_str());
}

// Why nothing runs and how to name an applet, with every option of the table; for a run
// that names no applet where no file requester can open to choose one.
void PrintNoAppletHelp(const char *why, const CmdLineRecord *cmdline)
{
    ConsolePrintf("No applet to run: none was named, and no file requester can open to choose one: %s.\n",
                  why);
    ConsolePrintf("Name the applet on the command line:\n  %s APPLET [-OPTION [VALUE]]...\n",
                  ProgramName(cmdline));
    ConsolePrintf("Options (without regard to case):\n");
    PrintOptionList();
}

// The help that --help and -h ask for. A linked player carries its applet.
void PrintHelp(const CmdLineRecord *cmdline)
{
    const char *program = ProgramName(cmdline);
    ConsolePrintf("Usage: %s%s [-OPTION [VALUE]]...\n       %s --help\n", program,
                  Player.linked ? "" : " APPLET", program);
    if (Player.linked) {
        ConsolePrintf("Runs the applet linked into this program.\n");
    } else {
        ConsolePrintf("Runs the Veltrixon applet APPLET. Options can also be lines OPTION = VALUE of a file\n"
                      "beside the applet, named after it with the extension .ini.\n");
    }
    ConsolePrintf("Options that the list does not hold are passed on to the applet, each with the word\n"
                  "behind it as its value.\n");
    ConsolePrintf("Options (without regard to case):\n");
    PrintOptionList();
}

// Settles appletPath, trying in turn the name from the command line, a document handed over by the
// platform, the linked applet and the file requester. A name or document is also kept in
// givenDocument, even for a linked player. Needs the command line parsed and Player.linked set.
ErrorCode ChooseApplet(VmState *state, const OptionValues &values, CmdLineRecord *cmdline)
{
    const char *given = values.slots[kAppletNameSlot].given ? values.slots[kAppletNameSlot].text : nullptr;
    char *document = nullptr;
    if (!given) {
        document = OsWaitOpenDocument();
        given = document;
    }
    if (!given) {
        if (Player.linked) {
            // The applet is part of the executable, so the program's own path serves as the
            // applet's.
            StrCopy(cmdline->appletPath, sizeof cmdline->appletPath, cmdline->executablePath);
            return 0;
        }
        // Where no requester can open, the run would end without a word.
        if (const char *why = OsFileRequesterUnavailable()) {
            PrintNoAppletHelp(why, cmdline);
            // ShutdownPlayer reports no error for this code, so the help is the last word.
            // HelpPrinted stays false, and PlayerMain therefore returns 1, unlike after --help.
            return ERR_USERABORT;
        }
        FileRequestResult result{};
        ErrorCode error = ShowFileRequester(state, nullptr, GetMessageString(MSG_SELECTAPPLET), "vxa", 0,
                                            nullptr, nullptr, 0, 1, &result);
        // Closing the requester without a choice ends the run quietly, not as an error.
        if (!error && !result.chosen) error = ERR_USERABORT;
        if (!error) {
            StrCopy(cmdline->appletPath, sizeof cmdline->appletPath,
                    result.directory ? result.directory : "");
            if (!AddPathPart(cmdline->appletPath, result.files ? result.files : "",
                             sizeof cmdline->appletPath))
                error = ERR_ARGS;
            StrCopy(cmdline->givenDocument, sizeof cmdline->givenDocument, cmdline->appletPath);
        }
        // The requester's strings are released on success and failure alike; the record holds its
        // own copies by now.
        MemFree(result.directory);
        MemFree(result.files);
        return error;
    }
    // A name cut to the field would name another file: refused instead.
    bool fits = StrCopy(cmdline->appletPath, sizeof cmdline->appletPath, given) &&
                StrCopy(cmdline->givenDocument, sizeof cmdline->givenDocument, given);
    // Must come before the document is freed, because given may point to it.
    if (!fits) SetErrorString(given);
    MemFree(document);
    if (!fits) return ERR_FILEEXIST;
    // A linked player runs its own applet whatever was named; the name survives in givenDocument
    // only.
    if (Player.linked) StrCopy(cmdline->appletPath, sizeof cmdline->appletPath, cmdline->executablePath);
    return 0;
}

// Reads the optional .ini file named after the applet: /a/my.game.vxa leads to /a/my.game.ini, as
// only the last extension is cut. A name or path too long for its buffer counts as no file.
ErrorCode ReadConfigFile(CmdLineRecord *cmdline, OptionValues *values)
{
    char name[kPlayerPathSize];
    StrCopy(name, sizeof name, GetFilePart(cmdline->appletPath));
    if (char *dot = std::strrchr(name, '.')) *dot = 0;
    if (!StrAppend(name, sizeof name, ".ini")) return 0;
    char path[kPlayerPathSize];
    if (Player.linked) {
        // A linked player looks in the folder the platform reports for the program; any other
        // looks beside the applet.
        OsGetBundlePath(path, sizeof path, 0);
    } else {
        StrCopy(path, sizeof path, cmdline->appletPath);
        *GetFilePart(path) = 0;
    }
    if (!AddPathPart(path, name, sizeof path)) return 0;
    char *text = nullptr;
    ErrorCode error = ReadTextFile(path, &text, nullptr);
    // A file that cannot be read is taken as absent, since the configuration is optional. Other
    // errors, including a syntax error from the parser, end the start-up.
    if (error == ERR_READFILE) return 0;
    if (error) return error;
    error = ParseConfigText(text, values, cmdline);
    MemFree(text);
    return error;
}

void PrintBanner()
{
    ConsolePrintf("VeltrixonPlayer %d.%d [Linux] [64-bit]\n", 8, 0);
    ConsolePrintf("%s\n", "Runs multimedia applets: displays, pictures, sound, text and scripts");
    ConsolePrintf(" \n");
}

} // namespace

// Lets PlayerMain tell a run that ended in help, with exit status 0, from other start-ups that
// stopped with ERR_USERABORT.
bool PlayerHelpPrinted()
{
    return HelpPrinted;
}

// Stops at the first failure and does not remove the handlers added before it.
ErrorCode AddBuiltinAttrHandlers()
{
    for (const AttrSetHandler *handler = kBuiltinSetHandlers; *handler; ++handler)
        if (ErrorCode error = AddAttrSetHandler(*handler)) return error;
    for (const AttrGetHandler *handler = kBuiltinGetHandlers; *handler; ++handler)
        if (ErrorCode error = AddAttrGetHandler(*handler)) return error;
    return 0;
}

// The first of the start-up steps, run inside PlayerMain's protected call. Defaults come first,
// then the options that may change them, then the console, the registry entries and the libraries.
// On an error it returns at once and leaves the clean-up of the records and the VM to
// ShutdownPlayer.
ErrorCode ParsePlayerArguments(VmState *state, CmdLineRecord *cmdline, AppletRecord *applet, int argc,
                               char **argv)
{
    InitCrc32Table();
    if (ErrorCode error = OsCheckSystem()) return error;

    OsGetExecutablePath(cmdline->executablePath, sizeof cmdline->executablePath, 0);
    ResetDisplayModeDefaults();
    PlayerConfig.runOptions = 0;
    // Stays open for the whole run; ShutdownPlayer frees it after its last report.
    KernelCatalog = OsOpenCatalog("Veltrixon.catalog");

    DisplayOverrides &overrides = applet->overrides;
    overrides = DisplayOverrides{};
    // These defaults have to stand before ApplyPlayerOptions gets the record, or they would
    // overwrite what the options set.
    overrides.scaleFactor = 1.0;
    overrides.screenWidth = overrides.screenHeight = overrides.screenDepth = -1;
    applet->displayFlags = applet->displayFlags2 = 0;
    InitBackfillRecord(&applet->backfill);
    cmdline->soundSetting = 30;
    cmdline->scriptBufferHint = 1024;

    // Has to be known before the arguments are handled: whether the player is linked decides what
    // -h means, which applet is run and where the configuration file is sought.
    uint32_t offset = ReadPayloadOffset();
    if (offset != kNoPayload) {
        Player.payloadOffset = offset;
        Player.linked = 1;
    }

    auto *line = static_cast<char *>(MemAlloc(kCommandLineSize, 1));
    if (!line) return ERR_MEM;
    ErrorCode error = 0;
    // Only the first four characters are compared, so whatever follows "-psn" in the first
    // argument does not matter.
    if (argc >= 2 && argv[1] && std::strncmp(argv[1], "-psn", 4) == 0) {
        OsGetBundleArguments(argc, argv, line, kCommandLineSize);
        PlayerConfig.launchedFromCommandLine = 0;
    } else {
        error = BuildCommandLine(argc, argv, line, kCommandLineSize);
    }
    OptionValues values{};
    // Cleared for each run, so that an earlier one in the same process cannot turn a failure into
    // a normal end.
    HelpPrinted = false;
    if (!error) error = ParseCommandLine(line, &values, cmdline);
    MemFree(line);
    // "-h" asks for help only where no applet would take it as its own option.
    const bool help =
        (values.helpAsked & HELP_LONG) ||
        ((values.helpAsked & HELP_SHORT) && !values.slots[kAppletNameSlot].given && !Player.linked);
    // A command line that does not parse reports its error even if it asks for help.
    if (!error && help) {
        PrintHelp(cmdline);
        HelpPrinted = true;
        error = ERR_USERABORT;
    }
    // The steps are chained on error instead of returning, so that FreeOptionValues is reached on
    // each path. Their order matters: the configuration file is found through appletPath, and the
    // options are applied once both sources have filled the slots.
    if (!error) error = ChooseApplet(state, values, cmdline);
    if (!error) error = ReadConfigFile(cmdline, &values);
    if (!error) error = ApplyPlayerOptions(state, &values, cmdline, applet);
    FreeOptionValues(&values);
    if (error) return error;

    // Comes after the options are applied, so none of them can make a linked player print the
    // banner.
    if (Player.linked) cmdline->quiet = 1;
    SetPlayerQuiet(state, cmdline->quiet ? 1 : 0);
    if (!cmdline->quiet) {
        if ((error = OsOpenConsole())) return error;
        PrintBanner();
    }
    if ((error = InitEventQueue())) return error;

    // The registry gets pointers to the records that PlayerMain allocated; ShutdownPlayer frees
    // them.
    VmRegistrySetPointer(state, "applet", applet);
    VmRegistrySetPointer(state, "clargs", cmdline);
    // Builds the registry entry inclevels = { count = 0 }. The first lua_settable fills the table
    // below the key and value, the second stores the table itself, and the stack ends as it began.
    lua_pushstring(state, "inclevels");
    lua_newtable(state);
    lua_pushstring(state, "count");
    lua_pushnumber(state, 0);
    lua_settable(state, -3);
    lua_settable(state, VM_REGISTRYINDEX);
    // Makes the global table reachable from scripts as its own field _g; the raw set bypasses any
    // metamethod.
    lua_pushstring(state, "_g");
    lua_pushvalue(state, VM_GLOBALSINDEX);
    VmRawSet(state, VM_GLOBALSINDEX);

    if ((error = OpenLibraries(state))) return error;

    // Needed before the call below, whose sound tags are answered by the sound library's handler.
    if ((error = AddBuiltinAttrHandlers())) return error;

    // The arguments are pairs of tag and value, and the final 0 in the place of a tag ends the
    // list.
    SetSystemAttrs(state, ATTR_NOSOUND, static_cast<int>(cmdline->noSound), ATTR_FORCESOUND,
                   static_cast<int>(cmdline->forceSound), ATTR_SOUNDSETTING, cmdline->soundSetting, 0);
    return 0;
}
