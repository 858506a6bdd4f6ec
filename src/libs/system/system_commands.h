// The system library: its command and constant tables, its set-up and Free function, the
// state its commands share (the script's error handler, the legacy switches, the line-hook
// switch) and the services other parts call (preferences, system paths, plug-in table).
#pragma once

#include "text/draw/draw_style.h"
#include "vm/auxlib.h"

#include <cstddef>
#include <cstdint>

constexpr int kSystemCommandCount = 135;
// The language, country, error and command constants, with the three platform rows of
// this build (VX_LINUX, VX_LITTLE_ENDIAN, VX_64BIT).
constexpr int kSystemConstantCount = 1142;

extern const CommandTableEntry SystemCommands[kSystemCommandCount + 1];
extern const PackedConstantTable SystemConstants;

// Registers the commands as global commands recorded under "system", the constants as
// runtime constants and the timer list; installs the script error handler in the VM host.
ErrorCode InitSystemLibrary(VmState *state);
// Frees the timers, the applet's catalog and the script's error handler. Safe when the
// library never opened.
void FreeSystemLibrary(VmState *state);

// Switches that the music code and the line hook consult; the shape renderer's
// (LegacyLineShapes) is kept with the draw style.
extern int LegacySingleMusic;
extern int LineHookDisabled;

// ---- The script's error handler (RaiseOnError) ---------------------------------------------

// Registry reference of the handler, VM_REFNIL when none.
extern int UserErrorHandlerRef;
// Set by plug-ins through the service table: the handler is not called while it is set.
extern int UserErrorHandlerSuppressed;
// Whether a failing command goes to the handler now (installed, not suppressed, not running,
// no callback running, exit-on-error on).
int CanCallUserErrorHandler();
// Calls the handler in a protected call with (code, message, function, line); 0 or the
// handler's own error.
uint32_t CallUserErrorHandler(VmState *state, ErrorCode code);

// ---- Preferences ----------------------------------------------------------------------------

// Reads the applet's preferences file: into the table on the stack top (intoTop 1) or as a
// new table pushed on success (intoTop 0). ERR_READFILE when there is none.
ErrorCode ReadPrefsFile(VmState *state, int intoTop);
// Writes the table at the index as the applet's preferences file.
ErrorCode WritePrefsFile(VmState *state, int tableIndex);

// ---- System paths and plug-in information ----------------------------------------------------

// The system folder or name of the type (0 executable, 2-7 and 13 the platform's folders,
// 11 the bundle, 12 the preferences folder); 1 when the platform answers, else 0.
int GetSystemPath(int type, char *buffer, size_t size);
// Pushes the table of every loaded plug-in that GetPlugins and GetVersion return.
void PushPluginInfoTable(VmState *state);

// ---- Commands defined in the library's command files -----------------------------------------

int ExitOnErrorCommand(VmState *state);
int GetLastErrorCommand(VmState *state);
int RaiseOnErrorCommand(VmState *state);
int GetErrorNameCommand(VmState *state);
int DebugOutputCommand(VmState *state);
int DebugPromptCommand(VmState *state);
int ConsolePromptCommand(VmState *state);

int GetVersionCommand(VmState *state);
int GetCommandLineCommand(VmState *state);
int GetProgramInfoCommand(VmState *state);
int GetFileArgumentCommand(VmState *state);
int GetConstantCommand(VmState *state);
int GetMemoryInfoCommand(VmState *state);
int GetSystemLanguageCommand(VmState *state);
int GetSystemCountryCommand(VmState *state);
int GetLanguageInfoCommand(VmState *state);
int GetCountryInfoCommand(VmState *state);
int GetSystemInfoCommand(VmState *state);
int OpenURLCommand(VmState *state);
int GetApplicationInfoCommand(VmState *state);
// The commands of other platforms: 1288 without reading their arguments.
int UnsupportedCommand(VmState *state);

int SetObjectDataCommand(VmState *state);
int GetObjectDataCommand(VmState *state);
int HaveObjectDataCommand(VmState *state);
int ClearObjectDataCommand(VmState *state);
int CopyObjectDataCommand(VmState *state);
int GetObjectTypeCommand(VmState *state);
int GetObjectsCommand(VmState *state);
int HaveObjectCommand(VmState *state);

int GetPluginsCommand(VmState *state);
int LoadPluginCommand(VmState *state);
int HavePluginCommand(VmState *state);
int DisablePluginCommand(VmState *state);
int EnablePluginCommand(VmState *state);

int SavePrefsCommand(VmState *state);
int LoadPrefsCommand(VmState *state);
int DeletePrefsCommand(VmState *state);

int LegacyControlCommand(VmState *state);
int DisableLineHookCommand(VmState *state);
int EnableLineHookCommand(VmState *state);
int IncreasePointerCommand(VmState *state);
int DecreasePointerCommand(VmState *state);
int BeepCommand(VmState *state);
int ShowNotificationCommand(VmState *state);

// The requester and clipboard commands (requester_commands.cpp, clipboard_commands.cpp).
int SystemRequestCommand(VmState *state);
int SetClipboardCommand(VmState *state);
int GetClipboardCommand(VmState *state);
int PeekClipboardCommand(VmState *state);
int ClearClipboardCommand(VmState *state);
int StringRequestCommand(VmState *state);
int FileRequestCommand(VmState *state);
int PathRequestCommand(VmState *state);
int FontRequestCommand(VmState *state);
int ListRequestCommand(VmState *state);
int ColorRequestCommand(VmState *state);
int ImageRequestCommand(VmState *state);
int PermissionRequestCommand(VmState *state);
