// Services of subsystems that are not built yet, as the argument helpers and the kernel
// registries call them. pending_args.cpp holds least stand-ins; each goes when its
// subsystem lands with the same declaration.
#pragma once

#include "vm/vm.h"

struct BGPicRecord;

// Start-up (applet record): 1 when the running applet is at least major.minor or its
// version was never read; otherwise sets the error string to "major.minor" and returns 0.
int CheckAppletVersion(int major, int minor);

// Applet container: the virtual name of a file (or, in font mode, a font) linked into the
// applet, or name itself; *wasFont (optional) tells whether a font entry matched.
const char *ResolveLinkedFileName(VmState *state, const char *name, int fontMode, int *wasFont);

// Displays: the background picture of the current display, nullptr when none is open.
BGPicRecord *CurrentBGPic();

// Layers: the 1-based index of the first layer of the picture named name (any case), 0 when
// none (or no picture).
int FindLayerIndexByName(BGPicRecord *bgpic, const char *name);
