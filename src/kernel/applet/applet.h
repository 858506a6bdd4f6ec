// The applet container: reading its tagged sections into the applet record, preparing the
// main chunk, the names of files linked into the applet, and the application-icon slots.
#pragma once

#include "kernel/applet/player_version.h"
#include "kernel/process/player_records.h"
#include "vm/vm.h"

#include <cstddef>
#include <cstdint>

// Reads the container named by cmdline->appletPath (at Player.payloadOffset in linked mode)
// into the applet record; ErrorCode.
ErrorCode LoadApplet(VmState *state, CmdLineRecord *cmdline, AppletRecord *applet);

// Reads the tag list of an open container, positioned behind the magic, whose applet block
// starts at blockStart and which the file `container` holds. iconFile/iconPosition name where
// the application-icon block lies when it is not behind the script in this file (compressed
// containers); nullptr reads it here. ErrorCode.
ErrorCode ReadAppletTags(VmState *state, struct VfsFile *file, int64_t blockStart, const char *container,
                         CmdLineRecord *cmdline, AppletRecord *applet, const char *iconFile,
                         int64_t iconPosition);

// Copies the header strings of the first bytes of a plain container (behind its magic) into
// the applet record, as far as the simple tags reach. Never fails.
void WalkAppletHeader(const uint8_t *bytes, size_t size, AppletRecord *applet);

// The folder that was current before LoadApplet made the applet's folder current, or nullptr.
const char *PlayerStartDirectory();
void ForgetStartDirectory();

// SETCONSTANTS, the encoding, the main chunk onto the stack, the display-mode defaults.
ErrorCode PrepareScript(VmState *state, CmdLineRecord *cmdline, AppletRecord *applet, int hint);
// Defines the constants of a SETCONSTANTS text as user constants; ErrorCode.
ErrorCode DefineSetConstants(VmState *state, const char *text);
// Switches the runtime to ISO-8859-1 and converts the strings it already holds.
void SwitchToLatin1(VmState *state, CmdLineRecord *cmdline, AppletRecord *applet);
void SetScriptContext(VmState *state, const char *name, int line);

// The virtual name of a linked file (or, in font mode, font), or name itself.
const char *ResolveLinkedFileName(VmState *state, const char *name, int fontMode, int *wasFont);
const char *ResolveLinkedFileArg(VmState *state, int index, int fontMode, int *wasFont);
// The virtual name of a linked declaration's bytes; 0 when it does not fit.
int GetLinkedFileName(CmdLineRecord *cmdline, const PreprocessorObject *declaration, char *buffer,
                      size_t size);
// The same for an icon image reference.
int GetLinkedImageName(CmdLineRecord *cmdline, const PreprocessorObject *declaration,
                       const IconImageRef *image, char *buffer, size_t size);

// Frees what the applet record holds (not the record itself).
void FreeAppletContents(AppletRecord *applet);

// The application-icon slots: ten square sizes in two sets; the image bytes of a slot are
// opened through its virtual name.
constexpr int kAppIconSlotCount = 20;
struct AppIconSlot {
    char *name;      // MemAlloc'd virtual name, or nullptr
    int32_t flagged; // entry flag bit 1
};
extern AppIconSlot AppIconSlots[kAppIconSlotCount];
extern const int kAppIconSizes[kAppIconSlotCount / 2];
void FreeAppIconSlots();

// ---- Declarations ------------------------------------------------------------------------

// Appends a declaration (the record copied by type, see player_records.h); 0 or ERR_MEM.
ErrorCode AddPreprocessorObject(AppletRecord *applet, int type, int id, const char *name, int value,
                                uint32_t flags, int line, int linked, const char *loader, const char *adapter,
                                const void *record);
// Declares DISPLAY 1 with the defaults, active, titled when title is not empty; 0 or ERR_MEM.
ErrorCode AddDefaultDisplay(AppletRecord *applet, const char *title);
// The first declaration of the type and id, or nullptr.
PreprocessorObject *FindDeclaration(AppletRecord *applet, int type, int id);
