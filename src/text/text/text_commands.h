// The text library: its set-up with the 31 commands and the constants, the font answers of
// GetAttribute, and the commands that print at the cursor and in the font library.
#pragma once

#include "vm/auxlib.h"

struct FontRecord;

ErrorCode InitTextLibrary(VmState *state);
// Prints every argument, each converted by the script's tostring and joined with one blank,
// at the current display's cursor with the formatting tags on; newline appends "\n".
ErrorCode PrintArgs(VmState *state, int newline);
// Pushes a font attribute of GetAttribute (ATTRFONTASCENDER to ATTRFONTAA) of the font, the
// current one when none: the number of results, or 1080 for any other attribute.
int PushFontAttribute(VmState *state, const FontRecord *font, int attribute);

// The font commands (the rest of the library's table).
int OpenFontCommand(VmState *state);
int CloseFontCommand(VmState *state);
int SetFontCommand(VmState *state);
int UseFontCommand(VmState *state);
int GetAvailableFontsCommand(VmState *state);
int FreeGlyphCacheCommand(VmState *state);
int SetDefaultEncodingCommand(VmState *state);
int GetDefaultEncodingCommand(VmState *state);
int AddFontPathCommand(VmState *state);
int GetKerningPairCommand(VmState *state);
