// What the plug-in manager's own files share: the handles alive at the moment, the calls
// into a plug-in that respect its calling kind, and the file layer's view of adapters.
#pragma once

#include "platform/files.h"
#include "platform/os_types.h"
#include "plugins/plugins.h"

#include <vector>

// Every handle from the start of its load until FreePlugin, in load order.
std::vector<PluginHandle *> &LivePluginHandles();
PluginHandle *HandleOfInfo(const PluginInfo *info);

// Removes and runs the undo of everything recorded for the plug-in.
void UndoPluginRegistrations(const PluginInfo *info);

// A plug-in of the foreign calling kind is never called: its calls give 0.
inline bool IsForeignPlugin(const PluginInfo *info)
{
    return info->callingKind == PLUGIN_CALL_FOREIGN;
}

// Brings the file layer's adapter record in step with the plug-in's words.
void SyncPluginAdapter(const PluginInfo *info);
// Removes the plug-in from every loader list and from the file layer.
void RemoveFromAllLoaderLists(PluginInfo *info);
// The first format of that id in the saver lists (imageSaverFormats, sampleSaverFormats) of
// the enabled plug-ins with the capability, in list order; *owner gets the plug-in.
const vxSaverFormat *FindSaverFormat(uint32_t capability, vxSaverFormat *PluginInfo::*formats, int format,
                                     PluginInfo **owner);
// The file a saver plug-in writes, under a name of its own beside the one it replaces.
struct SaverFile {
    OsFile *replacement;     // none where the file is written in place
    bool lost;               // a write or close of it through the player's file services failed
    char name[OS_PATH_SIZE]; // the name the saver gets
};
// Makes the saver's file (OsOpenReplacementName) and watches the file services for its name
// until FinishSaverFile; 0 when nothing may be written.
int OpenSaverFile(const char *fileName, SaverFile *file);
// Ends the saver's file: it takes the old file's place when the saver reports success and
// nothing of it was lost, and goes otherwise. 1 when it is in place (a file written in place:
// as the saver and the services tell).
int FinishSaverFile(SaverFile *file, bool saved);
// The file services tell of handles they open under a saver's name and of their closing
// (the handle's address, taken before it went).
void NoteSaverFileOpened(const char *name, const void *handle);
void NoteSaverFileClosed(uintptr_t handle, bool failed);
// Adds a file type the plug-in registers (the system services' slot): 1, or 0 without memory.
int AddPluginFileType(PluginInfo *info, uint32_t type, const char *name, const char *mimeType,
                      const char *extensions, int32_t formatId, uint32_t flags);
// Frees the plug-in's file types and saver format lists.
void FreePluginExtras(PluginInfo *info);

// The main VM when called on the thread that runs it, else none (a plug-in's own threads).
VmState *MainThreadVm();
// What a plug-in's service calls kept back while the player called into the plug-in, taken
// so that the caller reports it (0 when nothing). Without a state: the main VM's, on its thread.
ErrorCode TakePluginError(VmState *state = nullptr);

// While an old loader runs on a rewritten linked-file name, the file services open this name
// (the image caller's) instead of the one the plug-in passes; none otherwise.
extern const char *PluginOpenSubstitute;
