// The sound reader table: one row per source that can stand behind a SoundStream (sound
// plug-ins, the built-in 8SVX, 16SV and WAVE readers, a ProTracker file, the platform's
// decoder, the PCM queue). Each row is defined at the end of its source's file and the table
// (sound_reader_table.cpp) lists them; OpenSoundStream chooses a row once and from then on
// the stream reaches its source only through the row's hooks.
#pragma once

#include "common/error_code.h"
#include "common/row_list.h"
#include "media/sound/sound_stream.h"

#include <cstddef>
#include <cstdint>

struct VfsFile;

// What a row's open is given.
struct SoundOpenRequest {
    const char *name;
    const char *loaders; // the loader string: the plug-in row chooses plug-ins by it
    const char *adapter; // may be null
    int subsong;         // 0 and up
    // Rows with a sniff hook: the open file. The row takes it over: it becomes the stream's
    // handle on success and is closed when the open fails. Null for the rows that open by
    // name.
    VfsFile *file;
};

// Why a row's open gave no stream. NotMine and Damaged send the chain on to its next stage,
// and a file that no stage opens gives the script 1357 naming the file, whatever the reason.
// Failed ends the chain with the row's own code.
enum class SoundOpenStatus : int {
    Opened,
    NotMine, // not this reader's file: no plug-in took it
    Damaged, // the reader knew the format but could not use the file (a bad header)
    Failed,  // the source refused with a code of its own (the platform's decoder)
};

// The rows' hooks work on the stream itself: its handle, format, totals and position are the
// row's to fill and keep. Every hook but sniff and open is set on every row. A stream is read
// by one thread at a time and sought and closed only while no thread reads it.
struct SoundReader {
    SoundSourceKind kind; // what SoundStreamKind answers while the row stands behind it

    // Built-in rows: 1 when the first bytes of a file (got of them, at most kSoundSniffSize,
    // the rest zero) are this row's format. Rows are asked in table order and the first
    // that knows the file takes it. Null for the rows that open by name.
    int (*sniff)(const uint8_t *head, size_t got);

    // Fills the stream's handle, format, rate and totals. stream->reader already names the
    // row (it is cleared again when the open fails). On failure nothing stays open, not even
    // request.file; *error is set for Failed only. Null for the PCM queue, which
    // CreatePcmQueueStream makes.
    SoundOpenStatus (*open)(const SoundOpenRequest &request, SoundStream *stream, ErrorCode *error);

    // Up to frames frames (more than 0) into buffer: the count delivered, with *end (may
    // be null, 0 on entry) set when the source has no more; the row moves framePosition,
    // lastBytes and lastPackets.
    int64_t (*read)(SoundStream *stream, void *buffer, int64_t frames, int *end);

    // Moves the source to frame where it can; the caller then sets the position time.
    void (*seek)(SoundStream *stream, int64_t frame);

    // Closes the source and frees what open made; the caller frees the stream.
    void (*close)(SoundStream *stream);

    // The format's name, or null; it lives as long as the source.
    const char *(*formatName)(SoundStream *stream);

    // The totals are bounded by the file's size, so a whole load needs one block of the
    // stated size; other sources are read into memory that grows with what they deliver.
    int backedByFile;
};

// The built-in rows recognise a file by its first bytes: IFF and RIFF at 0 and 8, a
// ProTracker module by "M.K." at 1080.
constexpr size_t kSoundSniffSize = 1084;

// The rows, each defined at the end of its source's file.
extern const SoundReader PluginSoundRow;  // sound plug-ins (plugin_sound.cpp)
extern const SoundReader Iff8svxSoundRow; // sound_readers.cpp
extern const SoundReader Iff16svSoundRow; // sound_readers.cpp
extern const SoundReader WaveSoundRow;    // sound_readers.cpp
extern const SoundReader ModuleSoundRow;  // a ProTracker file (module_sound.cpp)
extern const SoundReader NativeSoundRow;  // the platform's decoder (native_sound.cpp)
extern const SoundReader QueueSoundRow;   // the PCM queue (pcm_queue_reader.cpp)

// What a read delivered, for the sources whose readers keep no books of their own: moves
// the position and the last counts, and gives frames back.
int64_t CountDelivered(SoundStream *stream, int64_t frames);

// Every row, in the order the loader chain meets them.
RowList<SoundReader> SoundReaderRows();
// The row of a source kind, or null.
const SoundReader *SoundReaderOfKind(int kind);
