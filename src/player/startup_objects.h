// The declaration phase of start-up: the plug-ins the applet requires, the default display,
// the command-line display overrides, shared image files, and the objects the applet
// declares, each created by calling its script command by name.
#pragma once

#include "kernel/process/player_records.h"
#include "vm/vm.h"

// The start-up command being run for a declared object ("----" when none).
extern char StartupCommandName[16];

// Runs the whole phase; the first error ends it.
ErrorCode CreateDeclaredObjects(VmState *state, CmdLineRecord *cmdline, AppletRecord *applet);

// Loads a required plug-in with its tags; its start-up flags are OR-ed into *flags.
ErrorCode RequireAppletPlugin(VmState *state, const char *name, int version, int revision, RequireTag *tags,
                              int *flags);

// The REQUIRETAGS tags of the first group that matches the plug-in; ERR_REQUIRETAGFMT.
ErrorCode BuildRequireTags(const char *text, const char *pluginName, RequireTag **list);

// The steps of the phase, for tests.
void ApplyDisplayOverrides(CmdLineRecord *cmdline, AppletRecord *applet);
void MarkSharedImageFiles(AppletRecord *applet);
// Creates a declared display with createdisplay, as the declaration phase does (without
// touching the error context).
ErrorCode CallCreateDisplay(VmState *state, PreprocessorObject *o, bool bgpic1Declared, int pluginFlags);
// Pushes the option table of createdisplay for a display declaration.
void PushDisplayOptions(VmState *state, const PreprocessorObject *object, bool bgpic1Declared,
                        int pluginFlags);
