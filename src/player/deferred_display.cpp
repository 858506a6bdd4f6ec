// The deferred display of a plain applet: which applets defer, the commands that run without
// a display, and the two checks (before commands, in the line hook) that open it.
#include "player/deferred_display.h"

#include "display/adapter/display_backend.h"
#include "display/display.h"
#include "display/display_object.h"
#include "display/windows/display_windows.h"
#include "kernel/registry/attributes.h"
#include "kernel/registry/registries.h"
#include "objects/bgpic/bgpic.h"
#include "platform/app.h"
#include "player/player.h"
#include "player/startup_objects.h"
#include "plugins/display_adapter.h"
#include "vm/api.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace
{

using Clock = std::chrono::steady_clock;

int DeferralAllowed = 0;
PreprocessorObject *Declaration = nullptr;
int DeclarationPluginFlags = 0;
Clock::time_point ArmedAt;
// The host's command check as it was before ours went in front of it.
int (*PreviousDispatch)(VmState *, CommandFunction, uint32_t *) = nullptr;
// The answers found so far while the display waits: a start runs few commands, so each is
// looked up in the tables once, on its first call, instead of classifying them all.
std::unordered_map<CommandFunction, bool> DisplayFree;
// Every command call asks while the display waits, and a loop asks about the same few
// commands again and again: a small direct-mapped memo in front of the map answers those.
struct DisplayFreeMemo {
    CommandFunction command;
    bool free;
};
std::array<DisplayFreeMemo, 64> DisplayFreeMemos;

void ForgetDisplayFreeAnswers()
{
    DisplayFree.clear();
    DisplayFreeMemos = {};
}

// Libraries none of whose commands reach a display.
constexpr const char *kDisplayFreeLibraries[] = {"string", "math", "memblock", "serial"};

// Names in byte order, sorted when compiled, so that each table entry costs a binary search.
template <size_t N> constexpr std::array<std::string_view, N> Sorted(const char *const (&names)[N])
{
    std::array<std::string_view, N> sorted{};
    for (size_t i = 0; i < N; i++)
        sorted[i] = names[i];
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

template <size_t N> bool Listed(const std::array<std::string_view, N> &sorted, const char *name)
{
    return std::binary_search(sorted.begin(), sorted.end(), std::string_view(name));
}

// Commands of the system library that never reach a display: no waits or prompts (their
// window should be up while they block), no requesters, no object lists (which list
// displays), no plug-ins, no clipboard.
constexpr const char *kDisplayFreeSystemNames[] = {
    "StartTimer",
    "StopTimer",
    "GetTimer",
    "PauseTimer",
    "ResumeTimer",
    "ResetTimer",
    "OpenCatalog",
    "CloseCatalog",
    "GetCatalogString",
    "GetDate",
    "GetTime",
    "GetWeekday",
    "GetDateNum",
    "CompareDates",
    "IsUnicode",
    "GetTimestamp",
    "GetTimeZone",
    "TimestampToDate",
    "DateToTimestamp",
    "ParseDate",
    "MakeDate",
    "DateToUTC",
    "UTCToDate",
    "ValidateDate",
    "Sort",
    "GetType",
    "IIf",
    "InsertItem",
    "RemoveItem",
    "ListItems",
    "Unpack",
    "Pack",
    "SetMetaTable",
    "GetMetaTable",
    "RawEqual",
    "RawGet",
    "RawSet",
    "GCInfo",
    "CollectGarbage",
    "Error",
    "IPairs",
    "Pairs",
    "NextItem",
    "CopyTable",
    "Assert",
    "ForEach",
    "ForEachI",
    "Concat",
    "IsNil",
    "HaveItem",
    "TableItems",
    "IsTableEmpty",
    "GetMemoryInfo",
    "End",
    "GetErrorName",
    "DebugPrint",
    "DebugStr",
    "DebugVal",
    "DebugPrintNR",
    "DebugOutput",
    "ConsolePrint",
    "ConsolePrintNR",
    "ExitOnError",
    "GetLastError",
    "RaiseOnError",
    "GetVersion",
    "GetCommandLine",
    "GetProgramInfo",
    "GetFileArgument",
    "GetConstant",
    "GetSystemLanguage",
    "GetSystemCountry",
    "GetCountryInfo",
    "GetLanguageInfo",
};
constexpr auto kDisplayFreeSystemCommands = Sorted(kDisplayFreeSystemNames);

// Commands of the dos library that reach a display: starting programs (whose wait keeps
// windows alive) and watching folders (an event); every other one is display-free.
constexpr const char *kDisplayDependentDosNames[] = {"Execute", "Run", "MonitorDirectory"};
constexpr auto kDisplayDependentDosCommands = Sorted(kDisplayDependentDosNames);

// Commands of the sound library that only make, load, read or save samples or open and close
// the audio output: a start that loads its sounds first need not wait for a window. Playing
// and waiting stay with the display, so that a window is up while an applet is heard.
constexpr const char *kDisplayFreeSoundNames[] = {
    "FreeSample", "LoadSample",   "IsSample", "CreateSample", "SaveSample", "GetSampleData", "MixSample",
    "CopySample", "InsertSample", "IsSound",  "OpenAudio",    "CloseAudio", "ForceSound",
};
constexpr auto kDisplayFreeSoundCommands = Sorted(kDisplayFreeSoundNames);

// Whether any table entry of the command lies in a display-free library or list.
bool ClassifyCommand(CommandFunction command)
{
    for (const CommandTableNode *node = FirstCommandTable(); node; node = node->next) {
        bool wholeLibrary = false;
        for (const char *library : kDisplayFreeLibraries)
            wholeLibrary = wholeLibrary || std::strcmp(library, node->name) == 0;
        bool system = std::strcmp(node->name, "system") == 0;
        bool dos = std::strcmp(node->name, "dos") == 0;
        bool sound = std::strcmp(node->name, "sound") == 0;
        if (!wholeLibrary && !system && !dos && !sound) continue;
        for (const CommandTableEntry *entry = node->table; entry->name; ++entry) {
            if (entry->function != command) continue;
            if (wholeLibrary || (system && Listed(kDisplayFreeSystemCommands, entry->name)) ||
                (dos && !Listed(kDisplayDependentDosCommands, entry->name)) ||
                (sound && Listed(kDisplayFreeSoundCommands, entry->name)))
                return true;
        }
    }
    return false;
}

void DeferredDisplayLineHook(VmState *state, VmDebugRecord *record, int *errorCode);

void Disarm(VmState *state)
{
    if (PreviousDispatch) {
        VmHost host = VmGetHost();
        host.dispatchPluginHook = PreviousDispatch;
        VmSetHost(&host);
        PreviousDispatch = nullptr;
    }
    if (state && VmGetHook(state) == DeferredDisplayLineHook)
        VmSetHook(state, PlayerLineHook, VM_MASKLINE, 0);
    ForgetDisplayFreeAnswers();
}

int DispatchWithDeferredDisplay(VmState *state, CommandFunction command, uint32_t *result)
{
    auto previous = PreviousDispatch;
    if (Declaration && !IsDisplayFreeCommand(command)) {
        if (ErrorCode error = OpenDeferredDisplay(state)) {
            *result = static_cast<uint32_t>(error);
            return 1;
        }
    }
    return previous(state, command, result);
}

void DeferredDisplayLineHook(VmState *state, VmDebugRecord *record, int *errorCode)
{
    if (Declaration && Clock::now() - ArmedAt >= std::chrono::milliseconds(kDeferredDisplayMilliseconds)) {
        if (ErrorCode error = OpenDeferredDisplay(state)) {
            *errorCode = error;
            return;
        }
    }
    PlayerLineHook(state, record, errorCode);
}

} // namespace

void AllowDisplayDeferral(int allow)
{
    DeferralAllowed = allow ? 1 : 0;
}

int CanDeferDisplay(const AppletRecord *applet)
{
    if (!DeferralAllowed || !DisplayBack().defersFirstDisplay) return 0;
    const PreprocessorObject *display = nullptr;
    for (const PreprocessorObject *o = applet->declarations; o; o = o->next) {
        if (o->type == DECL_WARNING || o->type == DECL_REQUIRE) continue;
        if (o->type != DECL_DISPLAY || display || o->id != 1 || !o->record) return 0;
        display = o;
    }
    if (!display) return 0;
    const auto *d = static_cast<const DisplayDeclaration *>(display->record);
    const BackfillOptions &mode = d->backfillOptions;
    bool windowed = mode.displayMode == 0 || mode.displayMode == DISPMODE_WINDOWED;
    bool plainFill = d->fillStyle != FILLTEXTURE;
    return windowed && mode.desktop <= 0 && d->bgpic <= 0 && d->menu < 0 && plainFill ? 1 : 0;
}

void DeferDisplay(PreprocessorObject *declaration, int pluginFlags)
{
    ForgetDeferredDisplay(nullptr);
    declaration->next = nullptr;
    Declaration = declaration;
    DeclarationPluginFlags = pluginFlags;
}

void ArmDeferredDisplay(VmState *state)
{
    if (!Declaration || PreviousDispatch) return;
    ForgetDisplayFreeAnswers();
    VmHost host = VmGetHost();
    PreviousDispatch = host.dispatchPluginHook;
    host.dispatchPluginHook = DispatchWithDeferredDisplay;
    VmSetHost(&host);
    // Without a window system no window would show: the display waits for its first use.
    if (OsWindowSystemNamed()) VmSetHook(state, DeferredDisplayLineHook, VM_MASKLINE, 0);
    ArmedAt = Clock::now();
}

ErrorCode OpenDeferredDisplay(VmState *state)
{
    PreprocessorObject *declaration = Declaration;
    if (!declaration) return 0;
    // From here on every command runs as it would have with the display made at start-up.
    Declaration = nullptr;
    Disarm(state);
    int startup = 0;
    GetSystemAttrs(state, SYSATTR_STARTUPOBJECTS, &startup, 0);
    SetSystemAttrs(state, SYSATTR_STARTUPOBJECTS, 1, 0);
    ErrorCode error = CallCreateDisplay(state, declaration, false, DeclarationPluginFlags);
    SetSystemAttrs(state, SYSATTR_STARTUPOBJECTS, startup, 0);
    FreePreprocessorObject(declaration);
    if (!error) error = OpenInitialDisplays(state, GetAppletRecord(state), GetCmdLineRecord(state));
    return error;
}

int IsDisplayFreeCommand(CommandFunction command)
{
    DisplayFreeMemo &memo =
        DisplayFreeMemos[(reinterpret_cast<uintptr_t>(command) >> 4) % DisplayFreeMemos.size()];
    if (memo.command != command) {
        auto known = DisplayFree.find(command);
        if (known == DisplayFree.end()) known = DisplayFree.emplace(command, ClassifyCommand(command)).first;
        memo = {command, known->second};
    }
    return memo.free ? 1 : 0;
}

void ForgetDeferredDisplay(VmState *state)
{
    Disarm(state);
    if (Declaration) FreePreprocessorObject(Declaration);
    Declaration = nullptr;
}
