// The system library's table of 135 commands, its set-up and its Free function. The
// commands live in the system_commands_*.cpp files and in the time, table and console
// command files.
#include "libs/system/system_commands.h"

#include "kernel/errors/errors.h"
#include "kernel/registry/registries.h"
#include "libs/system/console_commands.h"
#include "libs/system/requester_commands.h"
#include "libs/system/system_time.h"
#include "libs/system/table_commands.h"
#include "libs/system/timer_commands.h"
#include "vm/api.h"

// InitSystemLibrary sets this back to 1, so a value changed by one script does not carry over into
// the next set-up.
int LegacySingleMusic = 1;
int LineHookDisabled = 0;

// The last row of null pointers marks the end, hence the + 1 in the size. A new command needs its
// row before that one and a higher kSystemCommandCount; with too many rows the array does not
// compile, while with too few the rest is filled with null rows that look like the end. Several
// names may share a function, as DebugPrint, DebugStr and DebugVal do, so a function does not
// identify one command name. The names bound to UnsupportedCommand are still registered, so a
// script that calls one gets that command's error instead of a missing global.
const CommandTableEntry SystemCommands[kSystemCommandCount + 1] = {
    // Timers, waits, dates and catalogs.
    {"Wait", WaitCommand},
    {"WaitTimer", WaitTimerCommand},
    {"StartTimer", StartTimerCommand},
    {"StopTimer", StopTimerCommand},
    {"GetTimer", GetTimerCommand},
    {"PauseTimer", PauseTimerCommand},
    {"ResumeTimer", ResumeTimerCommand},
    {"ResetTimer", ResetTimerCommand},
    {"OpenCatalog", OpenCatalogCommand},
    {"CloseCatalog", CloseCatalogCommand},
    {"GetCatalogString", GetCatalogStringCommand},
    {"GetDate", GetDateCommand},
    {"GetTime", GetTimeCommand},
    {"GetWeekday", GetWeekdayCommand},
    {"GetDateNum", GetDateNumCommand},
    {"CompareDates", CompareDatesCommand},
    {"IsUnicode", IsUnicodeCommand},
    {"GetTimestamp", GetTimestampCommand},
    {"GetTimeZone", GetTimeZoneCommand},
    {"TimestampToDate", TimestampToDateCommand},
    {"DateToTimestamp", DateToTimestampCommand},
    {"ParseDate", ParseDateCommand},
    {"MakeDate", MakeDateCommand},
    {"DateToUTC", DateToUTCCommand},
    {"UTCToDate", UTCToDateCommand},
    {"ValidateDate", ValidateDateCommand},
    // Tables and the VM.
    {"Sort", SortCommand},
    {"GetType", GetTypeCommand},
    {"IIf", IIfCommand},
    {"InsertItem", InsertItemCommand},
    {"RemoveItem", RemoveItemCommand},
    {"ListItems", ListItemsCommand},
    {"Unpack", UnpackCommand},
    {"Pack", PackCommand},
    {"SetMetaTable", SetMetaTableCommand},
    {"GetMetaTable", GetMetaTableCommand},
    {"RawEqual", RawEqualCommand},
    {"RawGet", RawGetCommand},
    {"RawSet", RawSetCommand},
    {"GCInfo", GCInfoCommand},
    {"CollectGarbage", CollectGarbageCommand},
    {"Error", ErrorCommand},
    {"IPairs", IPairsCommand},
    {"Pairs", PairsCommand},
    {"NextItem", NextItemCommand},
    {"CopyTable", CopyTableCommand},
    {"Assert", AssertCommand},
    {"ForEach", ForEachCommand},
    {"ForEachI", ForEachICommand},
    {"Concat", ConcatCommand},
    {"IsNil", IsNilCommand},
    {"HaveItem", HaveItemCommand},
    {"TableItems", TableItemsCommand},
    {"IsTableEmpty", IsTableEmptyCommand},
    // Program information, console, errors, clipboard and system queries.
    {"SystemRequest", SystemRequestCommand},
    {"GetMemoryInfo", GetMemoryInfoCommand},
    {"End", EndCommand},
    {"GetErrorName", GetErrorNameCommand},
    {"DebugPrint", DebugPrintCommand},
    {"DebugStr", DebugPrintCommand},
    {"DebugVal", DebugPrintCommand},
    {"DebugPrintNR", DebugPrintNRCommand},
    {"DebugPrompt", DebugPromptCommand},
    {"DebugOutput", DebugOutputCommand},
    {"ConsolePrint", ConsolePrintCommand},
    {"ConsolePrintNR", ConsolePrintNRCommand},
    {"ConsolePrompt", ConsolePromptCommand},
    {"ExitOnError", ExitOnErrorCommand},
    {"GetLastError", GetLastErrorCommand},
    {"RaiseOnError", RaiseOnErrorCommand},
    {"GetVersion", GetVersionCommand},
    {"GetCommandLine", GetCommandLineCommand},
    {"GetProgramInfo", GetProgramInfoCommand},
    {"GetFileArgument", GetFileArgumentCommand},
    {"GetConstant", GetConstantCommand},
    {"SetClipboard", SetClipboardCommand},
    {"GetClipboard", GetClipboardCommand},
    {"PeekClipboard", PeekClipboardCommand},
    {"ClearClipboard", ClearClipboardCommand},
    {"OpenURL", OpenURLCommand},
    {"GetSystemLanguage", GetSystemLanguageCommand},
    {"GetSystemCountry", GetSystemCountryCommand},
    {"GetCountryInfo", GetCountryInfoCommand},
    {"GetLanguageInfo", GetLanguageInfoCommand},
    {"GetSystemInfo", GetSystemInfoCommand},
    {"GetIconProperties", UnsupportedCommand},
    {"SetIconProperties", UnsupportedCommand},
    {"SetWBIcon", UnsupportedCommand},
    {"OpenAmigaGuide", UnsupportedCommand},
    {"CloseAmigaGuide", UnsupportedCommand},
    {"ReadRegistryKey", UnsupportedCommand},
    {"WriteRegistryKey", UnsupportedCommand},
    {"CreateShortcut", UnsupportedCommand},
    // Object data, plug-ins, preferences and the other system commands.
    {"GetObjectType", GetObjectTypeCommand},
    {"GetObjectData", GetObjectDataCommand},
    {"SetObjectData", SetObjectDataCommand},
    {"ClearObjectData", ClearObjectDataCommand},
    {"CopyObjectData", CopyObjectDataCommand},
    {"HaveObjectData", HaveObjectDataCommand},
    {"GetObjects", GetObjectsCommand},
    {"HaveObject", HaveObjectCommand},
    {"GetPlugins", GetPluginsCommand},
    {"DisablePlugin", DisablePluginCommand},
    {"EnablePlugin", EnablePluginCommand},
    {"LoadPlugin", LoadPluginCommand},
    {"HavePlugin", HavePluginCommand},
    {"LegacyControl", LegacyControlCommand},
    {"DisableLineHook", DisableLineHookCommand},
    {"EnableLineHook", EnableLineHookCommand},
    {"IncreasePointer", IncreasePointerCommand},
    {"DecreasePointer", DecreasePointerCommand},
    {"GetApplicationInfo", GetApplicationInfoCommand},
    {"LoadPrefs", LoadPrefsCommand},
    {"SavePrefs", SavePrefsCommand},
    {"DeletePrefs", DeletePrefsCommand},
    {"Beep", BeepCommand},
    {"ShowNotification", ShowNotificationCommand},
    {"ShowRinghioMessage", UnsupportedCommand},
    {"GetApplicationList", UnsupportedCommand},
    {"SendApplicationMessage", UnsupportedCommand},
    {"ChangeApplicationIcon", UnsupportedCommand},
    {"SetTrayIcon", UnsupportedCommand},
    {"GetShortcutPath", UnsupportedCommand},
    {"ShowToast", UnsupportedCommand},
    {"PerformSelector", UnsupportedCommand},
    {"Vibrate", UnsupportedCommand},
    {"CallJavaMethod", UnsupportedCommand},
    // Requesters.
    {"StringRequest", StringRequestCommand},
    {"FileRequest", FileRequestCommand},
    {"PathRequest", PathRequestCommand},
    {"FontRequest", FontRequestCommand},
    {"ListRequest", ListRequestCommand},
    {"ColorRequest", ColorRequestCommand},
    {"ImageRequest", ImageRequestCommand},
    {"PermissionRequest", PermissionRequestCommand},
    {nullptr, nullptr},
};

namespace
{

// Installs the script's error handler in the VM's host table, keeping everything else.
void InstallErrorHandlerHost()
{
    // Reads the whole host table, changes two fields and sets it again; building a fresh one here
    // would lose the callbacks that other code has installed.
    VmHost host = VmGetHost();
    host.canCallErrorHandler = CanCallUserErrorHandler;
    host.callErrorHandler = CallUserErrorHandler;
    VmSetHost(&host);
}

} // namespace

// Sets up the library for one VM and may run again for another VM in the same process. The
// commands, constants and switches are done on each run, while the command table enters the
// registry of names only once. The first failing step ends the set-up and its error is returned,
// without undoing the steps before it.
ErrorCode InitSystemLibrary(VmState *state)
{
    LegacySingleMusic = 1;
    // A reference number has meaning only in the registry of the VM that issued it, so a number
    // left from an earlier VM must not be used with this one. It is dropped before the error hooks
    // go in, and the old VM is not touched.
    UserErrorHandlerRef = VM_REFNIL;
    // The globals table is put on the stack as the target, so with no library name the commands
    // become plain globals. The lua_settop call after it pops one value, which is right only if
    // RegisterCommands leaves the stack as it found it.
    lua_pushvalue(state, VM_GLOBALSINDEX);
    RegisterCommands(state, nullptr, SystemCommands, 0);
    lua_settop(state, -2);
    // Each VM of a process registers its commands; the registry of names needs them once.
    bool recorded = false;
    // Compares the address of the table, not the name "system", so it finds exactly this array. In
    // the first VM nothing matches and the table is recorded; in a second VM the node is found and
    // recording is skipped.
    for (const CommandTableNode *node = FirstCommandTable(); node; node = node->next)
        if (node->table == SystemCommands) recorded = true;
    if (!recorded) {
        // On a failure here the commands are already globals of the VM, but the constants, the
        // error hooks and the timer list are not yet set up.
        if (ErrorCode error = RegisterCommandTable(SystemCommands, "system")) return error;
    }
    RegisterConstantTable(state, &SystemConstants);
    // Hands GetLastError to code outside this library through a shared pointer, so that code can
    // recognise or reach the command without including this library's table.
    LastErrorCommand = GetLastErrorCommand;
    InstallErrorHandlerHost();
    // The last step, so its result is the result of the whole set-up; if it fails, everything
    // above stays in place.
    return RegisterTimerObjectList();
}

// Works with a null state as well: the reference can then not be released in a registry, but its
// number is still reset. Since the number ends as VM_REFNIL, a second call skips the handler and
// does not release it twice.
void FreeSystemLibrary(VmState *state)
{
    FreeSystemTimeState(state);
    // The remembered file and path live in static buffers that outlast the VM, so without this the
    // next script would be offered the choices of the last one.
    ForgetRequesterChoices();
    if (UserErrorHandlerRef != VM_REFNIL) {
        // Releasing the reference lets the VM collect the handler function; it has to happen while
        // the VM is still open.
        if (state) VmUnref(state, VM_REGISTRYINDEX, UserErrorHandlerRef);
        UserErrorHandlerRef = VM_REFNIL;
    }
}
