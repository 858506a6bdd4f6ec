// The M.K. module loader and its four-voice replayer: rows, ticks and effects, the mix at
// twice the output rate without interpolation, the optional two-stage low-pass filter.
#include "media/sound/module/protracker.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "common/byte_order.h"

namespace
{

// Turns a four-voice module in memory into stereo frames. LoadProTrackerModule decodes the
// patterns into cells placed right behind the player, while the samples stay in the data passed
// in, which therefore must outlive the player. Render first takes a requested seek, then
// alternates between Replayer::Tick, which plays rows and moves effects, and MixRun, which sums
// the voices up to the next tick; each pair of inner samples becomes one output frame. Seeks and
// position queries use atomic words, apart from the replay state itself.
constexpr int kFrac = 14; // sample positions are in 1/16384 bytes
// These limits bind slides, tone portamento and vibrato through ClampPeriod. A note that starts
// takes its table value as it is, which can lie outside them (907 or 108).
constexpr int kMinPeriod = 113;
constexpr int kMaxPeriod = 856;
// 64 rows of 4 voices with 4 bytes a cell.
constexpr int kPatternBytes = 1024;
// 20 bytes of name, 31 instrument headers of 30 bytes (up to 950), 2 bytes, 128 order entries (up
// to 1080) and a 4-byte tag.
constexpr int kHeaderBytes = 1084;

// Finetunes 0 to 7, then -8 to -1; three octaves each.
constexpr int16_t kPeriods[16][36] = {
    {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339, 320,
     302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113},
    {850, 802, 757, 715, 674, 637, 601, 567, 535, 505, 477, 450, 425, 401, 379, 357, 337, 318,
     300, 284, 268, 253, 239, 225, 213, 201, 189, 179, 169, 159, 150, 142, 134, 126, 119, 113},
    {844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474, 447, 422, 398, 376, 355, 335, 316,
     298, 282, 266, 251, 237, 224, 211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118, 112},
    {838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470, 444, 419, 395, 373, 352, 332, 314,
     296, 280, 264, 249, 235, 222, 209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118, 111},
    {832, 785, 741, 699, 660, 623, 588, 555, 524, 495, 467, 441, 416, 392, 370, 350, 330, 312,
     294, 278, 262, 247, 233, 220, 208, 196, 185, 175, 165, 156, 147, 139, 131, 124, 117, 110},
    {826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463, 437, 413, 390, 368, 347, 328, 309,
     292, 276, 260, 245, 232, 219, 206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116, 109},
    {820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460, 434, 410, 387, 365, 345, 325, 307,
     290, 274, 258, 244, 230, 217, 205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115, 109},
    {814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457, 431, 407, 384, 363, 342, 323, 305,
     288, 272, 256, 242, 228, 216, 204, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114, 108},
    {907, 856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339,
     320, 302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120},
    {900, 850, 802, 757, 715, 675, 636, 601, 567, 535, 505, 477, 450, 425, 401, 379, 357, 337,
     318, 300, 284, 268, 253, 238, 225, 212, 200, 189, 179, 169, 159, 150, 142, 134, 126, 119},
    {894, 844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474, 447, 422, 398, 376, 355, 335,
     316, 298, 282, 266, 251, 237, 223, 211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118},
    {887, 838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470, 444, 419, 395, 373, 352, 332,
     314, 296, 280, 264, 249, 235, 222, 209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118},
    {881, 832, 785, 741, 699, 660, 623, 588, 555, 524, 494, 467, 441, 416, 392, 370, 350, 330,
     312, 294, 278, 262, 247, 233, 220, 208, 196, 185, 175, 165, 156, 147, 139, 131, 123, 117},
    {875, 826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463, 437, 413, 390, 368, 347, 328,
     309, 292, 276, 260, 245, 232, 219, 206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116},
    {868, 820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460, 434, 410, 387, 365, 345, 325,
     307, 290, 274, 258, 244, 230, 217, 205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115},
    {862, 814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457, 431, 407, 384, 363, 342, 323,
     305, 288, 272, 256, 242, 228, 216, 203, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114},
};

// Half a wave only; Waveform negates it for positions 32 to 63.
constexpr uint8_t kSine[32] = {0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212, 224, 235, 244, 250, 253,
                               255, 253, 250, 244, 235, 224, 212, 197, 180, 161, 141, 120, 97,  74,  49,  24};

constexpr uint8_t kInvertSpeed[16] = {0, 5, 6, 7, 8, 10, 11, 13, 16, 19, 22, 26, 32, 43, 64, 128};

// The note column of a period: where it first appears in the table, else the nearest
// finetune-0 note (a period no tracker writes still plays as the closest note).
int PeriodColumn(int period)
{
    // Rows are searched in order, so a period that occurs in several finetunes counts as the
    // earliest row's: 856 is column 0 of row 0, though row 8 has it in column 1.
    for (int row = 0; row < 16; row++) {
        for (int column = 0; column < 36; column++) {
            if (kPeriods[row][column] == period) return column;
        }
    }
    int best = 0;
    for (int column = 1; column < 36; column++) {
        // Period 700 is in no row. It lies 20 from 720 and 22 from 678, so it plays as column 3.
        // On a tie the lower note stays.
        if (std::abs(kPeriods[0][column] - period) < std::abs(kPeriods[0][best] - period)) best = column;
    }
    return best;
}

int ClampPeriod(int period)
{
    return std::clamp(period, kMinPeriod, kMaxPeriod);
}

// How far a voice moves per inner sample, in 1/16384 bytes. Period 428 at an inner rate of 88200
// gives the divisor 754992 and the step 1553, about 0.095 bytes. A period of 0 gives step 0, which
// leaves the voice on one byte.
int32_t StepFor(int period, int innerRate)
{
    if (period <= 0) return 0;
    const int64_t divisor = int64_t{period} * innerRate / 50;
    return divisor > 0 ? static_cast<int32_t>(1172874197 / divisor) : 0;
}

// The first note of the finetune's row at or below the period, else the row's highest note.
int GlissandoPeriod(int period, int finetune)
{
    // Periods fall as notes rise. For 400 at finetune 0 the column with 404 is passed over and 381
    // is taken.
    for (int column = 0; column < 36; column++) {
        if (kPeriods[finetune & 15][column] <= period) return kPeriods[finetune & 15][column];
    }
    return kPeriods[finetune & 15][35];
}

// The value of a wave at one of 64 positions, about -256 to 255. Shapes 1 and 3 share the ramp: it
// climbs to 248 at position 31, jumps to -256 at 32 and reaches -8 at 63.
int Waveform(int wave, int position)
{
    const bool low = position >= 32;
    switch (wave & 3) {
    case 0:
        return low ? -kSine[position & 31] : kSine[position & 31];
    case 2:
        return low ? -255 : 255;
    default:
        return low ? position * 8 - 512 : position * 8;
    }
}

// Lives for one Render call. Whatever must outlast the call is kept in the ModulePlayer; the
// fields here are set anew by each PlayRow.
struct Replayer {
    ModulePlayer &p;

    int32_t Step(int period) const { return StepFor(period, p.innerRate); }

    // Copies of the position and row that Bxx, Dxy and E6x change during a row.
    int nextPosition = 0;
    int nextRow = 0;
    // The row a pattern loop goes back to, -1 while no voice asks for one.
    int loopTarget = -1;

    void PlayRow();
    void RowVoice(ModuleVoice &v, const ModuleCell &cell);
    void TakeNote(ModuleVoice &v, const ModuleCell &cell);
    void Extended(ModuleVoice &v, const ModuleCell &cell);
    void PatternLoop(ModuleVoice &v, int x);
    void TonePortamento(ModuleVoice &v, int period, int speed);
    void InvertLoop(ModuleVoice &v);
    void VoiceTick(ModuleVoice &v, bool firstTick);
    void Tick();
};

// The counter runs from speed - 1 down to 0, and the tick that finds it at 0 starts the next row:
// at speed 6 a row lasts six ticks.
void Replayer::Tick()
{
    // The first tick of a row, and of each repeat of a delayed row.
    const bool firstTick = p.tickCounter == 0;
    if (firstTick) {
        if (p.patternDelay) {
            // A delayed row is held, not played again. A delay of 2 makes it last three times its
            // ticks, 18 at speed 6.
            p.patternDelay--;
        } else {
            PlayRow();
        }
        // Set after PlayRow so that a speed command already counts for its own row, and before the
        // voices tick because the arpeggio phase is worked out from it.
        p.tickCounter = p.speed - 1;
    } else {
        p.tickCounter--;
    }
    for (ModuleVoice &v : p.voices)
        VoiceTick(v, firstTick);
}

// Plays the cells of the current row on all four voices, then chooses the next row from what their
// commands asked for. A pattern loop wins over a break or jump, and these win over the plain step
// to the next row.
void Replayer::PlayRow()
{
    const int position = p.position;
    const int row = p.row;
    nextPosition = position;
    nextRow = row;
    loopTarget = -1;
    const ModuleCell *cells = p.cells + (p.order[position] * 64 + row) * 4;
    for (int i = 0; i < 4; i++)
        RowVoice(p.voices[i], cells[i]);

    if (loopTarget >= 0) {
        // A pattern loop goes back within the position it was set in.
        p.position = position;
        p.row = loopTarget;
        // A break in the same row is dropped, or it would take effect on a later row.
        p.breakRow = 0;
    } else if (p.breakRow != 0 || ((nextRow + 1) & 63) == 0) {
        // A jump stores its target minus 1 and row 63, so it arrives here like the end of a
        // pattern: a jump to 5 gives 4 + 1, a jump to 0 gives -1 + 1. When a row holds a jump and
        // a break, the position comes from one and the row from the other.
        const int advanced = nextPosition + 1;
        p.position = advanced >= p.songLength || advanced < 0 ? 0 : advanced;
        p.row = p.breakRow;
        p.breakRow = 0;
    } else {
        p.position = nextPosition;
        p.row = nextRow + 1;
    }
    // The position has already moved on, so what is published is the row due next.
    p.shownPosition.store(p.position, std::memory_order_relaxed);
    p.shownRow.store(p.row, std::memory_order_relaxed);
}

// Starts a row on one voice. The order matters: the last row's effects are undone and cleared, the
// note is taken, and only then does the command act, because it may override the pitch, position
// or volume that the note has set.
void Replayer::RowVoice(ModuleVoice &v, const ModuleCell &cell)
{
    const int period = cell.period;
    const int command = cell.command;
    // Kept for later notes that name no instrument; TakeNote looks it up.
    if (cell.instrument) v.lastInstrument = cell.instrument;

    if (period) {
        if (command != 3) v.effective = v.period;
    } else if (v.vibratoRunning && command != 4 && command != 6) {
        // A vibrato that ends leaves the note at its own pitch too.
        v.effective = v.period;
        v.step = Step(v.effective);
    }
    // An arpeggio that ends leaves the note at its own pitch, not at the last one it played.
    if (v.arpeggio) v.step = Step(v.effective);

    // These effects last one row unless its command sets them again. Speeds and depths are not
    // cleared, which lets a later zero parameter reuse them.
    v.vibratoRunning = 0;
    v.tremoloRunning = 0;
    v.volumeSlide = 0;
    v.slide = 0;
    v.arpeggio = 0;
    v.retrigCountdown = 0;
    v.retrigInterval = 0;
    v.noteDelay = 0;
    // Ends the tone portamento of the last row; commands 3 and 5 set the bit again.
    v.flags &= ~2;

    // A delayed note leaves the playing one as it is (sample, pitch, volume) until its tick.
    if (period && command == 14 && cell.high == 13 && cell.low) {
        // VoiceTick runs in this same tick and takes one off at once. A delay of 3 starts at 4 and
        // reaches 0 three ticks after the row began.
        v.noteDelay = cell.low + 1; // counted down from this tick on
        v.delayedCell = static_cast<int32_t>(&cell - p.cells);
    } else {
        TakeNote(v, cell);
    }

    InvertLoop(v);

    const int x = cell.high;
    const int y = cell.low;
    const int parameter = cell.parameter;
    switch (command) {
    case 0:
        // Command 0 with parameter 0 is an empty command column, not an arpeggio.
        if (parameter) v.arpeggio = parameter;
        break;
    case 1:
        // A lower period is a higher pitch, so sliding up is negative.
        v.slide = -parameter;
        // Bit 1 makes VoiceTick leave the pitch alone on the row's first tick. At speed 6 a slide
        // of 4 thus moves the period by 20 in all.
        v.flags |= 1;
        break;
    case 2:
        v.slide = parameter;
        v.flags |= 1;
        break;
    case 3:
        TonePortamento(v, period, parameter);
        break;
    case 4:
        // Each nibble is remembered on its own; zero keeps the earlier value.
        if (y) v.vibratoDepth = y;
        if (x) v.vibratoSpeed = x;
        v.vibratoRunning = v.vibratoSpeed;
        v.flags |= 1;
        break;
    case 5:
        // When both nibbles are set, the upward slide wins.
        v.volumeSlide = x ? x : -y;
        TonePortamento(v, period, 0);
        break;
    case 6:
        v.volumeSlide = x ? x : -y;
        v.vibratoRunning = v.vibratoSpeed;
        v.flags |= 1;
        break;
    case 7:
        if (y) v.tremoloDepth = 2 * y;
        if (x) v.tremoloSpeed = x;
        v.tremoloRunning = v.tremoloSpeed;
        break;
    case 9:
        if (period) {
            // The parameter counts blocks of 256 bytes: 16 starts at byte 4096. Zero repeats the
            // voice's last offset. A start beyond the sample needs no check here, as MixVoice
            // silences or wraps it.
            const int64_t offset = parameter ? int64_t{parameter} * 256 << kFrac : v.offset;
            v.offset = offset;
            v.position = offset;
        }
        break;
    case 10:
        v.volumeSlide = x ? x : -y;
        break;
    case 11:
        nextPosition = parameter - 1;
        nextRow = 63;
        break;
    case 12:
        v.volume = v.outVolume = std::min(parameter, 63);
        break;
    case 13: {
        // The digits are read as decimal: parameter 0x32 breaks to row 32. Row 0 and targets past
        // 63 go through nextRow, since a breakRow of 0 means that no break is wanted.
        const int target = x * 10 + y;
        if (target == 0 || target > 63) {
            nextRow = 63;
        } else {
            p.breakRow = target;
        }
        break;
    }
    case 14:
        Extended(v, cell);
        break;
    case 15:
        if (parameter >= 0x20) {
            p.tempo = parameter;
            // With an inner rate of 88200 and tempo 125 this is 5292000 / 3000 = 1764 inner
            // samples a tick.
            p.samplesPerTick = p.innerRate * 60 / (parameter * 24);
        } else if (parameter) {
            p.speed = parameter;
        }
        break;
    default:
        break;
    }
}

// The instrument and note of a cell: what the row tick does before the command's action.
void Replayer::TakeNote(ModuleVoice &v, const ModuleCell &cell)
{
    const int period = cell.period;
    const int command = cell.command;
    int used = 0;
    bool volumeStays = false;
    if (!period || cell.instrument) {
        // A cell without a note brings just its instrument, where 0 means none.
        used = cell.instrument;
    } else if (command == 0 || command == 12 || command == 15) {
        // A note alone replays the last instrument named, at the volume the voice has now. With
        // other commands the voice keeps its current instrument.
        used = v.lastInstrument;
        volumeStays = true;
    }

    const int64_t oldPosition = v.position;
    // A cell can hold instrument numbers up to 255; this check keeps them inside the table.
    if (used >= 1 && used <= 31) {
        const ModuleInstrument &instrument = p.instruments[used];
        if (period) {
            // A note switches the instrument at once. An instrument without a note takes effect in
            // volume now, while its sample waits for MixVoice to reach the loop.
            v.pendingInstrument = 0;
            v.instrument = used;
            v.finetune = instrument.finetune;
            v.position = 0;
        } else {
            v.pendingInstrument = used;
        }
        if (!volumeStays) v.volume = v.outVolume = std::min(instrument.volume, 63);
    }
    if (period) {
        // The period as written is kept because arpeggio looks its notes up from it.
        v.notePeriod = period;
        v.vibratoPosition = 0;
        v.tremoloPosition = 0;
        if (command != 3 && command != 5) {
            // Must follow the instrument's finetune above. Period 428 is column 12, which finetune
            // 1 plays as 425.
            const int base = ModulePeriodLookup(period, v.finetune, 0);
            v.period = v.toneTarget = v.effective = base;
            v.step = Step(base);
            v.position = 0;
        }
        // Tone portamento glides from where the sample is.
        if (command == 3 || command == 5) v.position = oldPosition;
    }
}

// Sets up the glide that VoiceTick carries out. Zero for the speed or no period keeps the earlier
// speed or target, which is how command 5 continues a glide.
void Replayer::TonePortamento(ModuleVoice &v, int period, int speed)
{
    if (speed) v.toneSpeed = speed;
    if (period) v.toneTarget = ModulePeriodLookup(period, v.finetune, 0);
    // Bit 2 turns the glide on, bit 1 holds it back on the first tick. A voice that was never
    // given a speed does not glide.
    if (v.toneSpeed) v.flags |= 3;
}

void Replayer::Extended(ModuleVoice &v, const ModuleCell &cell)
{
    const int x = cell.low;
    switch (cell.high) {
    case 0:
        // An even parameter turns the filter on, an odd one off, for all voices.
        p.filterOn = (x & 1) == 0;
        break;
    case 1:
    case 2:
        if (x) {
            // A fine slide moves once, at the start of the row. The target moves along so that a
            // later glide does not pull the note back.
            v.period += cell.high == 1 ? -x : x;
            v.toneTarget = v.period;
            v.step = Step(v.period);
        }
        break;
    case 3:
        v.glissando = x;
        // One field serves two commands: the low nibble comes from here, and the high nibble,
        // written by command 15 below, is the speed that InvertLoop reads. Each write replaces
        // both.
        break;
    case 4:
        v.vibratoWave = x;
        break;
    case 5:
        if (cell.period) {
            // Overrides the finetune that TakeNote has just copied from the instrument, so the
            // period is looked up again.
            v.finetune = x;
            v.period = v.toneTarget = ModulePeriodLookup(cell.period, x, 0);
            v.step = Step(v.period);
            v.position = 0;
        }
        break;
    case 6:
        PatternLoop(v, x);
        break;
    case 7:
        v.tremoloWave = x;
        break;
    case 9:
        v.retrigInterval = x;
        // One more than the interval, because VoiceTick counts down in this same tick. An interval
        // of 0 restarts the note once and then stops.
        v.retrigCountdown = x + 1;
        v.position = 0;
        break;
    case 10:
        v.volume = v.outVolume = std::min(v.volume + x, 63);
        break;
    case 11:
        v.volume = v.outVolume = std::max(v.volume - x, 0);
        break;
    case 12:
        // With 0 the countdown is 1 and the note is cut on the row's first tick.
        v.cutCountdown = x + 1;
        break;
    case 14:
        p.patternDelay = x;
        break;
    case 15:
        v.glissando = x * 16;
        break;
    default:
        break;
    }
}

// State 0 is no loop, 1 a start row set, 2 a loop being counted. With the start in row 4 and a
// count of 2, the first pass goes back and leaves 1, the second leaves 0 and the third finds 0 and
// ends the loop: the rows play three times. Passing the start again in state 2 changes nothing.
void Replayer::PatternLoop(ModuleVoice &v, int x)
{
    bool counted = false;
    if (v.loopState == 0) {
        if (x == 0) {
            // The row playing now, since PlayRow moves p.row only after all voices are done.
            v.loopRow = p.row;
            v.loopState = 1;
        } else {
            v.loopCount = x;
            counted = true;
        }
    } else if (x > 0) {
        if (v.loopState == 1) v.loopCount = x;
        counted = true;
    }
    if (!counted) return;
    v.loopState = 2;
    if (v.loopCount <= 0) {
        v.loopState = 0;
        v.loopCount = 0;
    } else {
        loopTarget = v.loopRow;
        v.loopCount--;
    }
}

void Replayer::InvertLoop(ModuleVoice &v)
{
    const int speed = v.glissando >> 4 & 15;
    if (!speed) return;
    v.invertCounter += kInvertSpeed[speed];
    if (v.invertCounter % 8 != 0) return;
    v.invertCounter = 0;
    const ModuleInstrument &instrument = p.instruments[v.instrument];
    // The loop is kept in position units; the byte written is within the loop.
    const int loopStart = instrument.loopStart >> kFrac;
    const int loopLength = instrument.loopLength >> kFrac;
    if (++v.invertPosition >= loopLength) v.invertPosition = 0;
    if (loopStart == 0 || loopLength == 0) return;
    // The instrument's data points into the module data given to the loader, so the inverted byte
    // stays changed there, and a reload from the same memory plays it.
    int8_t &sample = instrument.data[loopStart + v.invertPosition];
    sample = static_cast<int8_t>(~sample);
    const int64_t advance = int64_t{v.invertPosition} << kFrac;
    if (v.position >= 0) v.position += advance;
    v.offset += advance;
}

// Moves a voice by one tick. At most one pitch effect acts, in the order of the chain below.
// Volume is settled afterwards, with the cut after slide and tremolo so that it has the last word.
void Replayer::VoiceTick(ModuleVoice &v, bool firstTick)
{
    if (v.noteDelay && --v.noteDelay == 0) TakeNote(v, p.cells[v.delayedCell]);
    if (v.flags & 1) {
        v.flags &= ~1;
    } else if (v.slide) {
        v.period = v.effective = ClampPeriod(v.effective + v.slide);
        // Glissando rounds only what is heard. The period keeps its exact value, or small slides
        // would never get from one note to the next.
        v.step = Step(v.glissando ? GlissandoPeriod(v.period, v.finetune) : v.period);
    } else if (v.flags & 2) {
        const int difference = v.toneTarget - v.effective;
        if (difference) {
            // The clamp stops the glide on its target: from 410 to 400 at speed 16 it moves by 10.
            const int moved = v.effective + std::clamp(difference, -v.toneSpeed, v.toneSpeed);
            v.period = v.effective = ClampPeriod(moved);
            v.step = Step(v.glissando ? GlissandoPeriod(v.period, v.finetune) : v.period);
        }
    } else if (v.arpeggio) {
        // Base note, then x, then y, counted from the row's first tick whatever the speed.
        const int phase = (p.speed - 1 - p.tickCounter) % 3;
        // Parameter 0x47 plays the note, then 4 and 7 semitones above it. Only the step changes,
        // which lets RowVoice restore the pitch from the effective period.
        const int note = phase == 0 ? 0 : phase == 1 ? v.arpeggio >> 4 : v.arpeggio & 15;
        v.step = Step(ModulePeriodLookup(v.notePeriod, v.finetune, note));
    } else if (v.vibratoRunning) {
        const int value = Waveform(v.vibratoWave, v.vibratoPosition);
        v.vibratoPosition = (v.vibratoPosition + v.vibratoRunning) & 63;
        // The swing is around v.period, which stays fixed, so it does not add up. At depth 4 the
        // peak of 255 gives 1020 >> 7 = 7.
        v.effective = ClampPeriod(v.period + (value * v.vibratoDepth >> 7));
        v.step = Step(v.effective);
    }

    // Volume slides move on every tick but the first.
    if (v.volumeSlide && !firstTick) v.volume = std::clamp(v.volume + v.volumeSlide, 0, 63);
    // Starting from the stored volume on each tick keeps tremolo from building up.
    v.outVolume = v.volume;
    if (v.tremoloRunning) {
        const int value = Waveform(v.tremoloWave, v.tremoloPosition);
        v.tremoloPosition = (v.tremoloPosition + v.tremoloRunning) & 63;
        // Command 7 stored twice its depth, to suit the shift by 8: depth 4 is held as 8, and the
        // peak gives 2040 >> 8 = 7.
        v.outVolume = std::clamp(v.volume + (value * v.tremoloDepth >> 8), 0, 63);
    }
    if (v.cutCountdown && --v.cutCountdown == 0) v.volume = v.outVolume = 0;
    if (v.retrigCountdown && --v.retrigCountdown == 0) {
        v.position = 0;
        v.retrigCountdown = v.retrigInterval;
    }
}

// The mixing loop for a voice heard on one side; the caller has made sure that the count stays
// before the sample's limit. The position is handed back moved on.
void AddSide(const int8_t *data, int64_t &position, int64_t step, int32_t *side, int count, int32_t gain)
{
    int64_t at = position;
    for (int i = 0; i < count; i++) {
        side[i] += data[at >> kFrac] * gain;
        at += step;
    }
    position = at;
}

// Adds count inner samples of the voice to the sums; the voice's state stays fixed meanwhile
// except at the end or loop of its sample.
void MixVoice(ModulePlayer &p, ModuleVoice &v, int32_t *left, int32_t *right, int count)
{
    // At most 63 * 255 = 16065. Times a sample byte and summed over four voices, this stays far
    // inside 32 bits.
    const int32_t gainLeft = v.outVolume * v.panning;
    const int32_t gainRight = v.outVolume * (255 - v.panning);
    const int64_t step = v.step;
    int64_t position = v.position;
    int done = 0;
    while (done < count) {
        const ModuleInstrument *instrument = &p.instruments[v.instrument];
        // A loop of two bytes or less counts as no loop: the sample plays once to its length.
        const bool once = instrument->loopLength <= (2 << kFrac);
        bool switched = false;
        const int64_t limit = once ? instrument->length : instrument->loopEnd;
        if (position >= limit) {
            if (once) {
                // A negative position marks a voice as idle; MixRun skips it until something sets
                // the position again.
                position = -1;
                break;
            }
            // Takes off as many whole loops as are needed, even after a large offset. With limit
            // 100, loop length 40 and position 185, it takes off 3 * 40 and lands on 65.
            position -= ((position - limit) / instrument->loopLength + 1) * instrument->loopLength;
            // A sample given without a note takes over at the loop, from the next sample on.
            if (v.pendingInstrument) {
                v.instrument = v.pendingInstrument;
                v.pendingInstrument = 0;
                switched = true;
            }
        }
        // Samples until the position reaches the limit again (at least the one just checked).
        int run = count - done;
        // Rounded up, as the last sample may start just before the limit: 10 units left at step 4
        // give (10 + 3) / 4 = 3 samples, at 0, 4 and 8. Step 0 skips the division and stays on its
        // byte.
        if (step > 0) run = static_cast<int>(std::min<int64_t>(run, (limit - position + step - 1) / step));
        run = switched ? 1 : std::max(run, 1);
        const int8_t *data = instrument->data;
        // Voices pan hard, so one side (or both, when muted) adds nothing.
        if (gainLeft == 0 && gainRight == 0) {
            // A muted voice still moves on, so it comes back at the right place when its volume
            // rises.
            position += step * run;
        } else if (gainLeft == 0) {
            AddSide(data, position, step, right + done, run, gainRight);
        } else if (gainRight == 0) {
            AddSide(data, position, step, left + done, run, gainLeft);
        } else {
            for (int i = 0; i < run; i++) {
                const int32_t s = data[position >> kFrac];
                position += step;
                left[done + i] += s * gainLeft;
                right[done + i] += s * gainRight;
            }
        }
        done += run;
    }
    v.position = position;
}

// The mix of count inner samples: voices, scale, filter and limit.
void MixRun(ModulePlayer &p, int32_t *left, int32_t *right, int count)
{
    std::fill_n(left, count, 0);
    std::fill_n(right, count, 0);
    for (ModuleVoice &v : p.voices) {
        if (v.position >= 0) MixVoice(p, v, left, right, count);
    }
    if (p.filterOn) {
        for (int side = 0; side < 2; side++) {
            int32_t *samples = side ? right : left;
            // Holds the last input and the last output of each of the two filter stages. It lives
            // in the player because runs end at every tick and block, where a fresh start would
            // click.
            float *state = p.filterState[side];
            for (int i = 0; i < count; i++) {
                const float input = static_cast<float>(samples[i] >> 7);
                const float first = p.filterB * (input + state[0]) + p.filterC * state[1];
                // Needs the first stage's previous output, so the state is updated only after both
                // stages are computed.
                const float second = p.filterB * (first + state[1]) + p.filterC * state[2];
                state[0] = input;
                state[1] = first;
                state[2] = second;
                samples[i] = std::clamp(static_cast<int32_t>(second), -32768, 32767);
            }
        }
    } else {
        for (int i = 0; i < count; i++) {
            // The shift brings a voice to at most 16065, so two full voices on one side reach
            // 32130 and still fit 16 bits.
            left[i] = std::clamp(left[i] >> 7, -32768, 32767);
            right[i] = std::clamp(right[i] >> 7, -32768, 32767);
        }
    }
}

// Takes a requested seek and clears it in one step, so each request acts once. The tick counter is
// left alone: the new row starts when the ticks of the current one have run out.
void ApplyPending(ModulePlayer &p)
{
    const uint32_t pending = p.pending.exchange(0, std::memory_order_acquire);
    if (!(pending & kModulePendingFlag)) return;
    const int position = static_cast<int>(pending >> 8 & 0xFFFF);
    // A position past the song's end starts the song over.
    p.position = position >= p.songLength ? 0 : position;
    p.row = static_cast<int>(pending & 63);
    p.shownPosition.store(p.position, std::memory_order_relaxed);
    p.shownRow.store(p.row, std::memory_order_relaxed);
}

// Both output formats share this loop; the sink only stores a finished frame.
template <typename Sink> void Render(ModulePlayer *player, int frames, Sink sink)
{
    ModulePlayer &p = *player;
    ApplyPending(p);
    Replayer replayer{p};
    constexpr int kBlockFrames = 256;
    int32_t left[kBlockFrames * 2];
    int32_t right[kBlockFrames * 2];
    for (int frame = 0; frame < frames; frame += kBlockFrames) {
        const int blockFrames = std::min(kBlockFrames, frames - frame);
        const int inner = blockFrames * 2;
        for (int i = 0; i < inner;) {
            // The counter stays in the player between calls, so ticks fall at the same places
            // whatever buffer sizes are asked for.
            if (p.counter >= p.samplesPerTick) {
                p.counter -= p.samplesPerTick;
                replayer.Tick();
            }
            // A run ends at the next tick at the latest, which lets MixRun treat volumes and steps
            // as fixed. A tick just made shorter than the counter gives a run of 1, and the next
            // pass ticks again.
            int run = p.counter < p.samplesPerTick ? p.samplesPerTick - p.counter : 1;
            run = std::min(run, inner - i);
            MixRun(p, left + i, right + i, run);
            p.counter += run;
            i += run;
        }
        for (int i = 0; i < blockFrames; i++) {
            // At master volume 256 this is the mean of the two inner samples: 1000 and 1003 give
            // 512768 >> 9 = 1001.
            const int32_t l = p.masterVolume * (left[2 * i] + left[2 * i + 1]) >> 9;
            const int32_t r = p.masterVolume * (right[2 * i] + right[2 * i + 1]) >> 9;
            sink(frame + i, l, r);
        }
    }
}

} // namespace

// Moves a period into the row of a finetune, offset notes higher. 428 is column 12, so at finetune
// 0 an offset of 4 gives 339 and one of 7 gives 285. Notes above the table stay on its last
// column.
int ModulePeriodLookup(int period, int finetune, int offset)
{
    if (period <= 0) return 0;
    const int column = std::min(PeriodColumn(period) + offset, 35);
    return kPeriods[finetune & 15][std::max(column, 0)];
}

size_t LoadProTrackerModule(ModulePlayer *player, const void *data, size_t size, int rate)
{
    const auto *bytes = static_cast<const uint8_t *>(data);
    // The size must be checked before the order list is read. The rate limit also keeps the tempo
    // formula, inner rate times 60, within an int.
    if (!bytes || size < kHeaderBytes || rate <= 0 || rate > 384000) return 0;
    // All 128 order entries count, also those past the song's length, so no entry can point
    // outside the decoded cells.
    const int patterns = *std::max_element(bytes + 952, bytes + 1080) + 1;
    const size_t sampleStart = kHeaderBytes + size_t{kPatternBytes} * static_cast<size_t>(patterns);
    if (size < sampleStart) return 0;
    const size_t cellBytes = size_t{64 * 4} * sizeof(ModuleCell) * static_cast<size_t>(patterns);
    // The caller provides one block of this size, for the player and the cells behind it.
    if (!player) return sizeof(ModulePlayer) + cellBytes;

    // A reload rewinds the module and keeps the caller's data reference.
    void *keptData = player->data;
    const size_t keptSize = player->size;
    // Resets all replay state. The data and size fields are read just before, so they must hold
    // values even on a first load.
    ModulePlayer &p = *new (player) ModulePlayer{};
    p.data = keptData;
    p.size = keptSize;
    p.cells = reinterpret_cast<ModuleCell *>(&p + 1);
    p.patternCount = patterns;
    std::copy_n(bytes, 20, p.name);
    for (ModuleVoice &v : p.voices)
        v.position = -1;
    // Voices 0 and 3 sound left, 1 and 2 right, as the hardware's channels do.
    p.voices[0].panning = p.voices[3].panning = 255;
    p.innerRate = 2 * rate;
    p.masterVolume = 256;
    const double theta = std::atan(12566.370614359172 / rate);
    const double c = (1.0 - theta) / (1.0 + theta);
    p.filterC = static_cast<float>(c);
    // Twice this plus filterC is 1, so a steady level passes each filter stage unchanged.
    p.filterB = static_cast<float>((1.0 - c) * 0.5);

    // The samples follow the patterns; one past the end of the data is cut to what is there.
    auto *samples = const_cast<uint8_t *>(bytes) + sampleStart;
    size_t offset = sampleStart;
    for (int i = 1; i < 32; i++) {
        // Instruments count from 1, as in the cells; slot 0 is left without a sample.
        const uint8_t *header = bytes + 20 + (i - 1) * 30;
        ModuleInstrument &instrument = p.instruments[i];
        std::copy_n(header, 22, instrument.name);
        // Lengths and loop values are stored as big-endian counts of 16-bit words.
        const size_t length = size_t{LoadBE16(header + 22)} * 2;
        const size_t present = offset < size ? std::min(length, size - offset) : 0;
        const size_t loopStart = std::min(size_t{LoadBE16(header + 26)} * 2, present);
        // Cut to what remains after the loop start, so the loop's end never passes the bytes
        // present and MixVoice needs no check of its own.
        const size_t loopLength = std::min(size_t{LoadBE16(header + 28)} * 2, present - loopStart);
        // A sample wholly past the data gets a valid pointer and length 0.
        instrument.data = reinterpret_cast<int8_t *>(samples + (offset < size ? offset - sampleStart : 0));
        instrument.finetune = header[24] & 15;
        instrument.volume = header[25];
        // The longest sample, 131070 bytes, becomes 2147450880 in position units and just fits 32
        // bits.
        instrument.length = static_cast<int32_t>(present << kFrac);
        instrument.loopStart = static_cast<int32_t>(loopStart << kFrac);
        instrument.loopLength = static_cast<int32_t>(loopLength << kFrac);
        instrument.loopEnd = static_cast<int32_t>((loopStart + loopLength) << kFrac);
        // Moves on by the stated length, not the part present, since that is how the file places
        // its samples.
        offset += length;
    }
    p.songLength = std::min<int>(bytes[950], 128);
    std::copy_n(bytes + 952, 128, p.order);
    for (size_t i = 0; i < size_t{64 * 4} * static_cast<size_t>(patterns); i++) {
        const uint8_t *note = bytes + kHeaderBytes + i * 4;
        ModuleCell &cell = p.cells[i];
        cell.period = (note[0] & 15) << 8 | note[1];
        // The instrument number is split over two bytes. The cell 01 AC 1C 20 reads as period 428,
        // instrument 1, command 12 and parameter 32.
        cell.instrument = (note[0] & 0xF0) | note[2] >> 4;
        cell.command = static_cast<uint8_t>(note[2] & 15);
        cell.high = static_cast<uint8_t>(note[3] >> 4);
        cell.low = static_cast<uint8_t>(note[3] & 15);
        cell.parameter = note[3];
    }
    p.speed = 6;
    p.tempo = 125;
    // Tempo 125 is 50 ticks a second; with speed 6 a row lasts 0.12 seconds.
    p.samplesPerTick = p.innerRate / 50;
    return 1;
}

void RenderModuleFrames(ModulePlayer *player, int16_t *buffer, int frames)
{
    Render(player, frames, [buffer](int i, int32_t l, int32_t r) {
        buffer[2 * i] = static_cast<int16_t>(l);
        buffer[2 * i + 1] = static_cast<int16_t>(r);
    });
}

void RenderModuleFramesFloat(ModulePlayer *player, float *buffer, int frames)
{
    Render(player, frames, [buffer](int i, int32_t l, int32_t r) {
        // Full scale is 32768, so 16384 becomes 0.5.
        buffer[2 * i] = static_cast<float>(l) * (1.0f / 32768.0f);
        buffer[2 * i + 1] = static_cast<float>(r) * (1.0f / 32768.0f);
    });
}

// Only leaves a request, which the next Render call takes up; a later request before that replaces
// it. Row, position and flag share one word, so the renderer cannot see a new position with an old
// row.
void SetModulePosition(ModulePlayer *player, int position, int row)
{
    const auto where = static_cast<uint32_t>(std::clamp(position, 0, 0xFFFF));
    player->pending.store(kModulePendingFlag | where << 8 | static_cast<uint32_t>(row & 63),
                          std::memory_order_release);
}

// The position last published by a row or a seek; a request still pending does not show.
int GetModuleSongPosition(const ModulePlayer *player)
{
    return player->shownPosition.load(std::memory_order_relaxed);
}

int GetModuleRow(const ModulePlayer *player)
{
    return player->shownRow.load(std::memory_order_relaxed);
}
