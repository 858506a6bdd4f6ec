// Linked mode: the payload record inside the executable that the linking step fills in,
// and the linked plug-ins of the payload block, extracted into a private temporary folder.
#pragma once

#include "kernel/process/player_records.h"
#include "vm/vm.h"

#include <cstddef>
#include <cstdint>

// The record's size, the size of its zero-padded marker text, and the offset meaning "no
// payload".
constexpr size_t kPayloadRecordSize = 36;
constexpr size_t kPayloadMarkerSize = 32;
constexpr uint32_t kNoPayload = 0xDEADC0DE;

// Payload block flags: bit 0, the plug-in entries are "PLPK" zlib streams.
constexpr uint32_t kPayloadCompressed = 1;

// A heap (MemAlloc) copy of the 36-byte record, read through a copy so that the value the
// linking step patched into the file is what counts.
uint8_t *CopyPayloadRecord();
// The big-endian offset of the record.
uint32_t ReadPayloadOffset();

// Reads the payload block at Player.payloadOffset of the executable: every linked plug-in is
// written into the temporary plug-in folder (made on the first one, mode 0700), and the
// payload offset then points at the applet block. ErrorCode.
ErrorCode ExtractLinkedPlugins(CmdLineRecord *cmdline);

// Deletes the plug-in files that extraction wrote and then the folder (shutdown).
void RemoveTempPluginFolder();

// 1 when an entry name is one plain file name (no "/", "\", "." or "..").
int IsPlainEntryName(const char *name);
