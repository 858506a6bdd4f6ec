// The plug-in manager: loading one plug-in file, the list of known plug-ins, the plug-in
// folders, registration of what a plug-in adds, loading by name, the per-capability loader
// lists with the rules by which a "loader" or "adapter" string chooses among loaders, the
// hooks on script commands, and the unloading at exit. Main thread only.
//
// The player calls these through the forms at the end of this header, which
// player_glue.cpp defines over the functions below: ScanPlayerPluginFolders (counting, then
// loading) and RegisterLoadedPluginFeatures at start-up, RequirePluginByName for each plug-in
// the applet requires, CallPluginShutdownFunctions before VmClose; UnloadAllPlugins after it.
#pragma once

#include "plugins/display_adapter.h"
#include "plugins/loader_names.h"
#include "plugins/vxplugin.h"
#include "vm/vm.h"

#include <cstddef>
#include <cstdint>

struct VfsAdapter;
struct RequireTag;

// ---- One plug-in file -------------------------------------------------------------------

struct PluginHandle {
    uint32_t capabilities; // copy of the record's capability word
    PluginInfo *info;
    void *library;       // from dlopen
    void *linkMap;       // the library's link map: which code belongs to the plug-in
    VfsAdapter *adapter; // the file layer's view of a file or directory adapter, or null
};

// Opens the file, lets the plug-in describe itself, checks name and version, asks for the
// extension words and looks up the symbols of every declared capability. 0 with the
// capability word and a new handle, or an ErrorCode with nothing left behind.
ErrorCode LoadPluginFile(const char *path, uint32_t *capabilities, PluginHandle **handle);
// ClosePlugin, removal of everything the plug-in registered, dlclose, and the records.
void FreePlugin(PluginHandle *handle);
PluginInfo *GetPluginInfo(PluginHandle *handle);

// What the loader hands every plug-in at its start: the service table, whose entries call
// the engines above on the plug-in's behalf.
struct PluginLoaderUpcallRecord {
    const PluginServiceTable *services;
};
extern PluginLoaderUpcallRecord PluginLoaderUpcalls;

// ---- The plug-in list -------------------------------------------------------------------

struct PluginListEntry {
    PluginListEntry *next;
    uint32_t capabilities; // 0 while only registered
    PluginHandle *handle;  // null while only registered
    char fileName[256];    // with ".vxp", without a leading "_"; compared without case
    char path[1024];
    uint32_t required; // RequirePlugin has been called
};

// The first entry; the rest follow through next, in the order they were found.
PluginListEntry *FirstPluginEntry();

// Scans the folder of linked plug-ins (when given) and "Plugins" beside the player. With a
// counter the ".vxp" files are only counted. skipPlugins is the SKIPPLUGINS value
// ("jpeg|png.vxp", "*"; null for none).
ErrorCode ScanAppPluginFolders(const char *playerPath, const char *linkedFolder, const char *skipPlugins,
                               int *counter);
ErrorCode ScanPluginFolder(const char *folder, const char *skipPlugins, int *counter);
// Loads one file into the list: 0, 1003 when its file name is known already (the entry in
// *entry), or the loader's error.
ErrorCode AddPluginFromFile(const char *path, int allowRegistered, PluginListEntry **entry);
// Registers a loaded plug-in's library and saver formats.
ErrorCode RegisterPluginFeatures(VmState *state, PluginListEntry *entry);
ErrorCode RegisterPluginLibrary(VmState *state, PluginListEntry *entry, int registerConstants,
                                int registerCommands);

// The start-up scan: ScanAppPluginFolders, then RegisterPluginFeatures for every loaded
// plug-in in list order; the first error ends it.
ErrorCode LoadPlugins(VmState *state, const char *playerPath, const char *linkedFolder,
                      const char *skipPlugins);

// Finds the plug-in by module name, loads it when only registered, checks the minimum
// version (0.0 accepts any) and calls its RequirePlugin once unless skipRequire is set.
// fromCommand is 1 for the script command LoadPlugin. The start-up flags that the plug-in
// reports land in *result (optional). 1494 when none qualifies.
ErrorCode LoadPluginByName(VmState *state, const char *name, int minVersion, int minRevision, int skipRequire,
                           int fromCommand, const RequireTag *options, uint32_t *result);
// The REQUIREPLUGINS option: LoadPluginByName for each "|"-separated name, without tags.
ErrorCode RequirePlugins(VmState *state, const char *names);

// Shutdown, before VmClose: FreeLibrary of every library plug-in whose InitLibrary ran.
void FreePluginLibraries(VmState *state);
// Shutdown, after VmClose: unloads everything, empties the list and forgets the adapters.
void UnloadAllPlugins();

// Set by the player while the plug-ins that the applet requires are initialised: the only
// time a timer adapter may be installed.
extern int RequiringPlugins;

// ---- Loader lists and loader selection ----------------------------------------------------

// The list of the capability (image, anim, sound, video, file, directory or network adapter),
// or null for any other capability.
struct LoaderList *GetLoaderList(uint32_t capability);
// 0, 1055 for a capability without a list, 1566 for an applet older than 6.0, or 1000.
ErrorCode AddToLoaderList(PluginInfo *info, uint32_t capability);
void RemoveFromLoaderList(PluginInfo *info, uint32_t capability);
// Stores the loader flags of a listed capability; others are ignored. Returns 0.
ErrorCode SetLoaderFlags(PluginInfo *info, uint32_t capability, uint32_t flags);
// The disabled word; a disabled plug-in is never chosen as a loader.
void SetPluginDisabled(PluginInfo *info, uint32_t disabled);

// MatchLoaderName and IsLoaderRequested are in plugins/loader_names.h.
// Adds the loaded plug-ins that the string names to the capability's list, on request only.
void AddRequestedLoaders(const char *loaders, uint32_t capability);
// Whether a listed plug-in may serve a load with this string (the walk of the list).
int IsLoaderSelectable(const PluginInfo *info, uint32_t capability, const char *loaders);

// ---- Hooks on script commands -----------------------------------------------------------

// The player's own command functions as plug-ins get them (VmToCFunction, the command a
// hook's handler receives): a guarded entry of their own, always the same one; a plug-in's
// own function as it is. PluginCommandTarget gives the function behind such an entry.
CommandFunction PluginCommandEntry(CommandFunction function);
CommandFunction PluginCommandTarget(CommandFunction function);
// The two as the hooks reach them: the entries belong to the services, which stand above the
// hooks, so the player fills this at start-up (InstallUpcalls).
struct CommandEntryUpcallRecord {
    CommandFunction (*entry)(CommandFunction function);
    CommandFunction (*target)(CommandFunction function);
};
extern CommandEntryUpcallRecord CommandEntryUpcalls;

PluginHook *AddPluginHook(void *reserved1, void *reserved2, PluginHookHandler handler,
                          PluginHookErrorHandler errorHandler, void *userData);
void RemovePluginHook(PluginHook *hook);
int AddPluginHookCommand(PluginHook *hook, vxCommandFunction command);
void SetPluginHookErrorHandler(PluginHook *hook, PluginHookErrorHandler errorHandler);
PluginHookErrorHandler GetPluginHookErrorHandler(PluginHook *hook);
void SetPluginHookDisabled(PluginHook *hook, int disabled);
// Asked by the VM before every native command: 1 when a hook ran instead, its result stored.
// The handler gets a guarded entry of the command. An error that stops at a service the
// handler called (or at that entry) goes to the hook's error handler, and the service returns
// to the handler; without an error handler the code is the command's error. A handler of the
// player's own code that raises ends there: its error handler hears of it and the command
// has no results; without one the error unwinds on as usual.
int DispatchPluginHook(VmState *state, CommandFunction command, uint32_t *result);
// Asked when an error stops at a guarded entry: while a handler calls services (its own
// frame is the running one) and its hook has an error handler, that handler gets the code,
// guarded in turn, and 1 comes back.
int RouteErrorToPluginHook(VmState *state, ErrorCode code);
// The number of hooks in the list.
int PluginHookCount();

// ---- What plug-ins register through the services --------------------------------------------

// Remembers something that points into a plug-in (found by the code address it holds) so
// that it goes when the plug-in is refused or unloaded; the undo function removes it.
// Nothing is recorded for code outside every plug-in.
void RecordPluginRegistration(const void *code, void (*undo)(void *object), void *object);
// The object was removed by its owner: forget it.
void ForgetPluginRegistration(void *object);
// The record of the plug-in whose code holds the address, or null.
PluginInfo *PluginOfAddress(const void *code);

// ---- Image savers (image_savers.cpp) ---------------------------------------------------------

// Hands a format above 4 to the image-saver plug-in that registered it: 0, 1486 when none
// did, 1487 when it failed, 1000.
ErrorCode SaveImageWithPlugins(int format, const uint32_t *pixels, int width, int height,
                               const char *fileName, int32_t keyColour, int hasAlpha, int quality,
                               int colours, int dither);

// ---- Built-in TrueType fonts ----------------------------------------------------------------

// 0 Vera Sans, 1 Vera Serif, 2 Vera Sans Mono: the embedded file and its size.
const unsigned char *BuiltinFontData(int index, size_t *size);

// ---- The forms in which start-up and shutdown call the manager (player_glue.cpp) ---------------

// The folders of the player (its linked plug-ins, "Plugins" beside it) with its SKIPPLUGINS:
// counted only, or loaded.
ErrorCode ScanPlayerPluginFolders(VmState *state, int countOnly, int *count);
// Registers the features of every plug-in loaded so far, in load order.
ErrorCode RegisterLoadedPluginFeatures(VmState *state);
// LoadPluginByName for a plug-in that the applet requires; options: bit 0 skips its
// RequirePlugin, bit 1 marks the script command LoadPlugin.
ErrorCode RequirePluginByName(VmState *state, const char *name, int version, int revision, int options,
                              RequireTag *arguments, int *flags);
// The shutdown functions of library plug-ins.
void CallPluginShutdownFunctions(VmState *state);
// The plug-in layer's requiring flag, set while the applet's plug-ins are required.
void SetRequiringPlugins(int on);
