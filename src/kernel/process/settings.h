// The process-wide settings that the player's options leave behind, read by every floor, and
// the number syntax that options and several commands share.
#pragma once

#include "common/error_code.h"
#include "kernel/process/player_records.h"

#include <cstdint>

// "-" negates; "$" or "0x" hexadecimal, "%" binary (unsigned 32-bit), else a decimal number.
// *end receives the characters consumed, *error 0 or ERR_SYNTAXERROR / ERR_VALUEEXPECTED.
double ParseNumberLiteral(const char *text, int *end, ErrorCode *error);

struct PlayerSettings {
    char *skipPlugins; // SplitBarList lists
    char *requirePlugins;
    char *requireTags; // copies
    char *setConstants;
    int debugDevice;
    char debugDeviceName[kPlayerNameSize];
    int debugOutput;
    int forceFlush;
    int overridePlacement;
    int noChdir;
    int latin1; // ENCODING chose ISO-8859-1
    char tempFolder[kPlayerPathSize];
    uint32_t runOptions; // bit 0 soft timer; bit 3 back to the start folder; bit 4 no debug
    int launchedFromCommandLine;
};
extern PlayerSettings PlayerConfig;

// The applet's and the options' defaults for the first display.
struct DisplayModeDefaults {
    int32_t mode;                                   // 0 none
    int32_t screenWidth, screenHeight, screenDepth; // -1 none
    int32_t desktop;                                // -1 none
    BackfillRecord backfill;                        // type -1 none
};
extern DisplayModeDefaults DisplayDefaults;

// Settings back to their start values (the strings freed).
void ResetPlayerSettings();
void FreePlayerSettings();
void ResetDisplayModeDefaults();

// NODEBUG: the debug print commands and start-up warnings print nothing.
extern int NoDebugFlag;

// The folder for temporary files (TEMPDIR, "/tmp" by default).
const char *TempFolderPath();
// Whether the call trace of DEBUGOUTPUT (or the DebugOutput command) is on.
int CallTraceEnabled();
void SetDebugOutput(int on);
