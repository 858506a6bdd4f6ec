// Services that start-up and shutdown call in subsystems whose Parts are not built yet
// (platform hooks, displays, fonts, plug-ins, media, the dos and icon libraries, gfx), with
// their real interfaces. pending_player.cpp holds least stand-ins, each replaced by the
// real service when its subsystem lands.
#pragma once

#include "kernel/errors/error_location.h"
#include "kernel/startup/player_records.h"
#include "vm/vm.h"

#include <cstddef>
#include <cstdint>

struct DisplayObject;
struct VmDebugRecord;
struct VfsFile;

// ---- Platform hooks around start-up and shutdown -------------------------------------------

int OsCheckSystem();
const char *OsStartupHook(const char *value);
int OsHeaderReadHook(CmdLineRecord *cmdline, AppletRecord *applet);
int OsStartupProgress(double total);
// The document of an open-document request at start-up (MemAlloc'd), or nullptr.
char *OsWaitOpenDocument();
void OsShutdownHook();
void OsShutdown();
// Runs the main chunk on the stack top in a protected call: 0 when it returned, 1003 after
// End or a quit request, else the error code.
ErrorCode OsRunApplet(VmState *state);

// ---- Displays, requesters and events ---------------------------------------------------------

struct FileRequestResult {
    char *directory; // MemAlloc'd
    char *files;     // MemAlloc'd, names one after another
    int count;
    int chosen; // 0 when cancelled
};
ErrorCode ShowFileRequester(VmState *state, DisplayObject *display, const char *title, const char *pattern,
                            int mode, const char *initialDir, const char *initialFile, int hideIcons,
                            int flag, FileRequestResult *result);
// A modal message requester; 0, or an error when none can be shown.
ErrorCode ShowSystemRequester(VmState *state, DisplayObject *display, const char *title, const char *body,
                              const char *buttons, int icon, int flag, int *result);
// The error at the end of a run in a message requester; 0, or the requester's error.
// The line hook that keeps windows alive at every new script line.
void PlayerLineHook(VmState *state, VmDebugRecord *record, int *errorCode);
// A declared display whose display library is not there yet: its option table (on the
// stack top, popped) is recorded.
void RecordDeclaredDisplay(VmState *state, int id);
ErrorCode OpenInitialDisplays(VmState *state, AppletRecord *applet, CmdLineRecord *cmdline);
// The preferences file's table on the stack (0), or ERR_READFILE when there is none.
ErrorCode ReadPrefsFile(VmState *state, int intoTop);
void FreeDisplayLibrary(VmState *state);
void FreeEventLibrary(VmState *state);
void FreeDisplayListMutex();

// ---- Text, fonts, shapes ----------------------------------------------------------------------

ErrorCode InitFontEngine();
void FreeDrawBuffers(VmState *state);
void FreeVectorLibrary(VmState *state);
void FreeTextLibrary(VmState *state);
// Writes a gradient into the table on the stack top under prefix + "style", ... .
void StoreGradientFields(VmState *state, const char *prefix, const GradientSpec *spec);

// ---- Image objects, gfx -----------------------------------------------------------------------

void FreeAllBrushes(VmState *state);
void FreeAllBGPics(VmState *state);
void FreeAllSprites(VmState *state);
void FreeLayersLibrary(VmState *state);
void FreeGraphicsLibrary(VmState *state);
void FreeScaleTables();
void FreeGfxCache();
void InitRotationTransforms();

// ---- Sound, anims, video ----------------------------------------------------------------------

void StopAudioAtShutdown(VmState *state);
void VideoCleanup(VmState *state);
void AnimCleanup(VmState *state);
void SoundCleanup(VmState *state);
void FreeAsyncEventList();

// ---- Files, network, devices, icons -------------------------------------------------------------

void FreeNetworkLibrary(VmState *state);
void FreeIconLibrary(VmState *state);
void FreeSerialLibrary(VmState *state);
void FreeDosLibrary(VmState *state);
ErrorCode LoadAppIconFile(AppletRecord *applet, CmdLineRecord *cmdline);
ErrorCode BuildAppIconList(int flags);
void FreeAppIconBuffers();

// Inflates a compressed container (magic, four more bytes, a zlib stream) from the source
// (by name, or open and positioned by start offset) into a destination file or buffer.
// outSize receives the bytes written, inputUsed the bytes of the container consumed.
ErrorCode InflateFile(const char *magic, const char *sourceName, const char *destinationName, VfsFile *source,
                      int64_t startOffset, int64_t *outSize, int64_t *inputUsed, void *buffer,
                      size_t bufferSize);

// ---- System and memory-block libraries -------------------------------------------------------

void FreeSystemLibrary(VmState *state);
void FreeMemblockLibrary(VmState *state);

// ---- Plug-ins ---------------------------------------------------------------------------------

ErrorCode ScanAppPluginFolders(VmState *state, int countOnly, int *count);
// Registers the features of every plug-in loaded so far, in load order.
ErrorCode RegisterLoadedPluginFeatures(VmState *state);
ErrorCode LoadPluginByName(VmState *state, const char *name, int version, int revision, int options,
                           RequireTag *arguments, int *flags);
// The shutdown functions of library plug-ins.
void CallPluginShutdownFunctions(VmState *state);
void UnloadAllPlugins(VmState *state);
// The plug-in layer's requiring flag, set while the applet's plug-ins are required.
void SetRequiringPlugins(int on);
