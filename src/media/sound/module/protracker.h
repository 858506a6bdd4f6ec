// The ProTracker (M.K.) module loader and replayer: four voices rendered as 16-bit or float
// stereo at the output rate, with the position and row that the music commands read and set.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

struct ModuleInstrument {
    char name[23];
    int8_t *data; // into the module data, which the caller keeps (the invert loop writes it)
    // Lengths and offsets in 1/16384 bytes.
    int32_t length;
    int32_t loopStart;
    int32_t loopLength;
    int32_t loopEnd;
    int32_t finetune; // 0 to 15
    int32_t volume;   // as stored
};

struct ModuleCell {
    int32_t period;
    int32_t instrument;
    uint8_t command;
    uint8_t high; // parameter nibbles
    uint8_t low;
    uint8_t parameter;
};
static_assert(sizeof(ModuleCell) == 12);

struct ModuleVoice {
    int32_t instrument;
    int32_t lastInstrument;
    int64_t position; // 1/16384 bytes; negative = silent
    int32_t period;   // base
    int32_t step;
    int64_t offset; // remembered sample offset, 1/16384 bytes
    int32_t slide;
    int32_t volume;
    int32_t outVolume;
    int32_t volumeSlide;
    int32_t panning; // weight of the left side (0 or 255); the right gets 255 - panning
    int32_t finetune;
    int32_t flags; // bit 0: skip the pitch effects this tick; bit 1: tone portamento
    int32_t toneSpeed;
    int32_t toneTarget;
    int32_t effective;
    int32_t retrigInterval;
    int32_t cutCountdown;
    int32_t retrigCountdown;
    int32_t arpeggio;
    int32_t notePeriod;
    int32_t vibratoSpeed, vibratoDepth, vibratoRunning, vibratoPosition;
    int32_t tremoloSpeed, tremoloDepth, tremoloRunning, tremoloPosition;
    int32_t vibratoWave;
    int32_t tremoloWave;
    int32_t glissando; // glissando and invert-loop control
    int32_t invertCounter;
    int32_t invertPosition; // bytes
    int32_t pendingInstrument;
    int32_t loopRow, loopCount, loopState;
    int32_t noteDelay;   // ticks until the delayed note starts, 0 for none
    int32_t delayedCell; // its cell, an index into the player's cells
};

// A loaded module with its replayer state. The caller allocates the size the loader reports
// (the record and its unpacked patterns) and keeps the file bytes for reloading.
struct ModulePlayer {
    void *data; // MemAlloc'd file bytes
    size_t size;

    char name[21];
    int patternCount;
    int songLength;
    ModuleInstrument instruments[32]; // 0 means none
    ModuleVoice voices[4];
    uint8_t order[128];
    int innerRate;
    int masterVolume;
    int position; // what the next row tick plays
    int row;
    int speed;
    int tempo;
    int samplesPerTick;
    int counter;
    int tickCounter;
    int patternDelay;
    int breakRow;
    int filterOn;
    float filterB, filterC;
    float filterState[2][3]; // per side: last input, stage 1 output, stage 2 output

    // Shared with the music commands, which run on another thread.
    std::atomic<uint32_t> pending; // kPendingFlag | position << 8 | row
    std::atomic<int> shownPosition;
    std::atomic<int> shownRow;

    ModuleCell *cells; // patternCount x 64 rows x 4 voices, right after the record
};

constexpr uint32_t kModulePendingFlag = 0x80000000u;
// The render thread must never wait on the commands' thread.
static_assert(std::atomic<uint32_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

// With no player: the bytes to allocate for the data's player, 0 when the data is too short
// for the patterns its order list names. With one: loads (or reloads, keeping data and size)
// and returns 1; 0 when the data is too short, and nothing is written then.
size_t LoadProTrackerModule(ModulePlayer *player, const void *data, size_t size, int rate);

// Renders exactly frames stereo frames (left, right); neither allocates nor locks.
void RenderModuleFrames(ModulePlayer *player, int16_t *buffer, int frames);
void RenderModuleFramesFloat(ModulePlayer *player, float *buffer, int frames);

// The period of the note offset notes above period, in the finetune's row.
int ModulePeriodLookup(int period, int finetune, int offset);

// The jump that the next render makes: to row 0 of position (position 0 when it is at or past
// the song length). Safe from any thread.
void SetModulePosition(ModulePlayer *player, int position, int row = 0);
// The position and row that play next; safe from any thread.
int GetModuleSongPosition(const ModulePlayer *player);
int GetModuleRow(const ModulePlayer *player);
