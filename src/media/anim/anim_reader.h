// The anim reader table: one row per reader that can stand behind an AnimFile (the built-in
// IFF ANIM, GIF and AVI readers, the platform's movie reader, anim loader plug-ins). Each row
// is defined at the end of its reader's file; the dispatcher (anim_file.cpp) lists them,
// chooses a row once, when the file opens, and from then on reaches the reader only through
// the row's hooks.
#pragma once

#include "common/row_list.h"
#include "media/anim/anim_file.h"

#include <cstdint>

struct AnimReader;
struct PluginInfo;
struct VfsFile;

// An open anim file: its row and the reader's own state. Zero-filled by the dispatcher; the
// row's open fills state and plugin, its close frees what open made (the dispatcher frees
// the record itself).
struct AnimFile {
    const AnimReader *reader; // the row chosen at open; never null once open
    void *state;              // the reader's record, or the plug-in's handle
    int flags;                // handed to plug-ins as the frame record's flag
    PluginInfo *plugin;       // the plug-in of the plug-in row, else null
};

// What a row's open is given.
struct AnimOpenRequest {
    const char *fileName;
    const char *loaders; // the loader string: the plug-in row chooses plug-ins by it
    const char *adapter; // never null; "" for none
    int deinterlace;     // DEINTERLACE_*
    int loadTransparency;
    // Rows with a sniff hook: the file, rewound to its start. The row takes it over: it
    // stays with the reader on success and is closed when the open fails. Null for the
    // rows that open by name.
    VfsFile *file;
};

// What a successful open reports back to the caller of OpenAnimFile.
struct AnimOpened {
    int width, height, frameCount; // as the reader reports them
    int hasAlpha;                  // frames carry alpha
    const PluginInfo *loader;      // the plug-in, NativeLoader(), or null for the built-in readers
};

// Why a row's open gave no reader. Either way the chain goes on with its next stage, and a
// file that no stage opens gives the script 1356 naming the file: the reason never changes
// what the script sees, it only says which kind of refusal it was.
enum class AnimOpenStatus : int {
    Opened,
    NotMine, // not this reader's file: no plug-in took it, or the platform reads no anims
    Damaged, // the reader knew the format but could not use the file (a bad header, no frames)
};

// One reader. Every hook but sniff and readFrameInto is set on every row. The dispatcher
// checks the arguments that every reader shares (a null file, a negative index) before it
// calls a hook. Main thread only, as the AnimFile.
struct AnimReader {
    int kind; // ANIMFILE_*, what AnimFileKind reports

    // Built-in rows: 1 when the first 12 bytes of a file are this reader's format. The
    // dispatcher opens and sniffs the file once for all of them; the formats exclude each
    // other. Null for the rows that open by name (plug-ins, the platform).
    int (*sniff)(const uint8_t *head);

    // Opens the reader: on success file->state (and file->plugin) and *opened are set. On
    // failure nothing stays open, not even request.file, and *opened is left alone.
    AnimOpenStatus (*open)(const AnimOpenRequest &request, AnimFile *file, AnimOpened *opened);

    // Frame index from 0 (past the last frame the reader gives null): a new ARGB buffer of
    // width x height words, or null when the frame cannot be read. *transparent is 0 on entry;
    // the row sets it when the frame's alpha bytes carry transparency. alphaWanted is the
    // anim's alpha flag.
    uint32_t *(*readFrame)(AnimFile *file, int index, int alphaWanted, int *transparent);

    // Null when the reader cannot decode into given pixels. Otherwise decodes frame index
    // into width x height ARGB words, rowLength words apart: 1, or 0 when it cannot.
    int (*readFrameInto)(AnimFile *file, int index, uint32_t *pixels, int rowLength);

    // Gives back a non-null buffer that readFrame returned.
    void (*freeFrame)(AnimFile *file, uint32_t *buffer);

    // The frame's delay in milliseconds; 0 where the format has none.
    int (*frameDelay)(AnimFile *file, int index);

    // Closes the reader and frees its state (file->state), once, after a successful open.
    void (*close)(AnimFile *file);
};

// The rows, each defined at the end of its reader's file.
extern const AnimReader PluginAnimRow; // anim loader plug-ins (plugin_anim.cpp)
extern const AnimReader IffAnimRow;    // iff_anim.cpp
extern const AnimReader GifAnimRow;    // the GIF decoder of the codecs (gif_anim.cpp)
extern const AnimReader AviAnimRow;    // avi_reader.cpp
extern const AnimReader NativeAnimRow; // the platform's movie reader (native_anim.cpp)

// What the built-in rows share. An open that got the reader's state (none: Damaged) with
// the size it reported; the built-in formats carry no alpha flag.
AnimOpenStatus BuiltInOpened(void *state, AnimFile *file, AnimOpened *opened, int width, int height,
                             int frames);
// Frees a frame the reader made with MemAlloc.
void FreeMemAllocFrame(AnimFile *file, uint32_t *buffer);
// For formats without frame delays.
int NoFrameDelay(AnimFile *file, int index);

// Every row, in the order the loader chain meets them.
RowList<AnimReader> AnimReaderRows();
// The row of an ANIMFILE_* kind, or null.
const AnimReader *AnimReaderOfKind(int kind);
