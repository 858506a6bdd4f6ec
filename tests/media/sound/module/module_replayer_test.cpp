// The module replayer on generated modules: row order and effects, pitch from the output, row
// times against libxmp, the length against openmpt123, and truncated files.
#include "media/sound/module/protracker.h"

#include <gtest/gtest.h>
#include <xmp.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common/error_codes.h"
#include "io/dos/dos_fixture.h"
#include "kernel/errors/error_slots.h"
#include "media/sound/sound_stream.h"

namespace
{

std::string TempPath(const std::string &name)
{
    return std::string(::testing::TempDir()) + "/module_" + name;
}

// Where MakeModules writes the module of an argument list.
std::string ModulePath(const std::string &arguments)
{
    return TempPath(std::to_string(std::hash<std::string>{}(arguments)) + ".mod");
}

// The modules that module_make.py writes for each argument list, made in one run.
std::vector<std::vector<uint8_t>> MakeModules(const std::vector<std::string> &arguments)
{
    std::string command = "python3 '" + std::string(VX_SOURCE_DIR) + "/tests/media/sound/module_make.py'";
    std::vector<std::string> paths;
    for (const std::string &list : arguments) {
        paths.push_back(ModulePath(list));
        command += (paths.size() > 1 ? " -- '" : " '") + paths.back() + "' " + list;
    }
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<std::vector<uint8_t>> modules;
    for (const std::string &path : paths) {
        std::ifstream in(path, std::ios::binary);
        modules.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return modules;
}

std::vector<uint8_t> MakeModule(const std::string &arguments)
{
    return MakeModules({arguments})[0];
}

// One module per case, from the case's arguments.
template <typename Cases, typename Arguments>
std::vector<std::vector<uint8_t>> MakeCaseModules(const Cases &cases, Arguments arguments)
{
    std::vector<std::string> lists;
    for (const auto &c : cases)
        lists.push_back(arguments(c));
    return MakeModules(lists);
}

struct FreePlayer {
    void operator()(ModulePlayer *player) const { std::free(player); }
};

// A loaded player over its own copy of the data.
struct Module {
    std::vector<uint8_t> data;
    std::unique_ptr<ModulePlayer, FreePlayer> player;

    explicit Module(std::vector<uint8_t> bytes, int rate = 48000) : data(std::move(bytes))
    {
        const size_t size = LoadProTrackerModule(nullptr, data.data(), data.size(), rate);
        if (size < sizeof(ModulePlayer)) return;
        player.reset(static_cast<ModulePlayer *>(std::calloc(1, size)));
        EXPECT_EQ(LoadProTrackerModule(player.get(), data.data(), data.size(), rate), 1u);
    }
    ModulePlayer *operator->() const { return player.get(); }
};

struct Played {
    int position, row;
    double ms; // when the row began
    bool operator==(const Played &other) const { return position == other.position && row == other.row; }
};

// The rows in the order they play over the frames, each with the time it began.
std::vector<Played> PlayRows(ModulePlayer *player, int frames)
{
    std::vector<Played> rows;
    int position = GetModuleSongPosition(player);
    int row = GetModuleRow(player);
    int16_t frame[2];
    for (int i = 0; i < frames; i++) {
        RenderModuleFrames(player, frame, 1);
        const int nowPosition = GetModuleSongPosition(player);
        const int nowRow = GetModuleRow(player);
        if (nowPosition != position || nowRow != row) {
            rows.push_back({position, row, i / 48.0});
            position = nowPosition;
            row = nowRow;
        }
    }
    return rows;
}

std::vector<std::pair<int, int>> RowOrder(const std::vector<Played> &rows, size_t count)
{
    std::vector<std::pair<int, int>> order;
    for (size_t i = 0; i < rows.size() && i < count; i++)
        order.emplace_back(rows[i].position, rows[i].row);
    return order;
}

std::vector<int16_t> Render(ModulePlayer *player, int frames)
{
    std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
    RenderModuleFrames(player, out.data(), frames);
    return out;
}

// The fundamental of one side over a window, from its rising zero crossings.
double Fundamental(const std::vector<int16_t> &pcm, int side, size_t first, size_t count)
{
    double firstCross = -1, lastCross = -1;
    int crossings = 0;
    for (size_t i = first + 1; i < first + count; i++) {
        const int a = pcm[(i - 1) * 2 + static_cast<size_t>(side)];
        const int b = pcm[i * 2 + static_cast<size_t>(side)];
        if (a < 0 && b >= 0) {
            const double at = static_cast<double>(i - 1) + static_cast<double>(-a) / (b - a);
            if (firstCross < 0) firstCross = at;
            lastCross = at;
            crossings++;
        }
    }
    return crossings > 1 ? (crossings - 1) * 48000.0 / (lastCross - firstCross) : 0.0;
}

const char kLoopedSquare[] = "sample=1,square,64,64,0,64 ";

// libxmp's rendering of a module file at 48 kHz: each sample's nearest byte, the voices fully
// apart, as ours mixes them.
std::vector<int16_t> XmpRender(const std::string &path, int frames)
{
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * 2);
    xmp_context context = xmp_create_context();
    if (xmp_load_module(context, const_cast<char *>(path.c_str())) == 0) {
        xmp_start_player(context, 48000, 0);
        xmp_set_player(context, XMP_PLAYER_INTERP, XMP_INTERP_NEAREST);
        xmp_set_player(context, XMP_PLAYER_MIX, 100);
        xmp_play_buffer(context, pcm.data(), frames * 4, 0);
        xmp_end_player(context);
        xmp_release_module(context);
    }
    xmp_free_context(context);
    return pcm;
}

constexpr int kTickFrames = 960; // at tempo 125
// What turns a period into a sample rate: ours is the NTSC clock, libxmp's the PAL one.
constexpr double kOurClock = 3579545.0, kXmpClock = 3546895.0;

// Per tick of one side: the note that sounds (semitones above period 856, -1 for silence) and
// its level (RMS), from the tick's first frame on.
struct TickSounds {
    std::vector<int> notes;
    std::vector<double> levels;
};

TickSounds Ticks(const std::vector<int16_t> &pcm, int side, int firstTick, int ticks, double clock)
{
    TickSounds out;
    for (int t = 0; t < ticks; t++) {
        // The tick's edges left out: a note or a level may change right there.
        const size_t start = static_cast<size_t>((firstTick + t) * kTickFrames + 48);
        const size_t count = kTickFrames - 64;
        double sum = 0;
        for (size_t i = start; i < start + count; i++) {
            const double v = pcm[i * 2 + static_cast<size_t>(side)];
            sum += v * v;
        }
        const double level = std::sqrt(sum / static_cast<double>(count));
        const double hz = Fundamental(pcm, side, start, count);
        out.notes.push_back(level < 100 || hz <= 0
                                ? -1
                                : static_cast<int>(std::lround(12 * std::log2(856 * 32 * hz / clock))));
        out.levels.push_back(level);
    }
    return out;
}

// Voice 0 (left) tick by tick as we play a song made by MakeModules and as libxmp does: the
// same note on every tick and the same level relative to the first sounding tick. Our rows
// begin a tick later.
void ExpectTicksLikeLibxmp(std::vector<uint8_t> bytes, const std::string &song, int ticks)
{
    Module module(std::move(bytes));
    ASSERT_TRUE(module.player);
    const TickSounds ours =
        Ticks(Render(module.player.get(), (ticks + 1) * kTickFrames), 0, 1, ticks, kOurClock);
    const TickSounds theirs = Ticks(XmpRender(ModulePath(song), ticks * kTickFrames), 0, 0, ticks, kXmpClock);
    EXPECT_EQ(ours.notes, theirs.notes);
    const auto first = [](const TickSounds &s) {
        for (size_t t = 0; t < s.notes.size(); t++)
            if (s.notes[t] >= 0) return s.levels[t];
        return 1.0;
    };
    const double ourFirst = first(ours), theirFirst = first(theirs);
    int wrong = 0;
    for (size_t t = 0; t < ours.levels.size() && wrong < 3; t++) {
        // Within half a step of a slide from volume 63.
        const double a = ours.levels[t] / ourFirst, b = theirs.levels[t] / theirFirst;
        if (std::abs(a - b) > 0.5 / 63) {
            ADD_FAILURE() << "tick " << t << ": level " << a << ", libxmp " << b;
            wrong++;
        }
    }
}

const char kSquares[] = "sample=1,square,64,63,0,64 sample=2,square,64,32,0,64 sample=3,square,64,16,0,64 ";

TEST(ModuleLoad, RefusesDataShorterThanItsPatternsAndCutsSamplesToWhatIsThere)
{
    const std::string song = "order=0,1 sample=1,square,1000,64,0,1000 ";
    const std::vector<uint8_t> whole = MakeModule(song);
    ASSERT_EQ(whole.size(), 1084u + 2048u + 1000u);
    // Patterns missing: refused in both modes, and nothing is written.
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + 1084 + 2047);
    EXPECT_EQ(LoadProTrackerModule(nullptr, cut.data(), cut.size(), 48000), 0u);
    std::vector<uint8_t> guard(LoadProTrackerModule(nullptr, whole.data(), whole.size(), 48000), 0xAB);
    EXPECT_EQ(
        LoadProTrackerModule(reinterpret_cast<ModulePlayer *>(guard.data()), cut.data(), cut.size(), 48000),
        0u);
    EXPECT_EQ(guard[100], 0xAB);
    EXPECT_EQ(LoadProTrackerModule(nullptr, whole.data(), 1000, 48000), 0u);
    EXPECT_EQ(guard.size(), sizeof(ModulePlayer) + 2 * 3072u);

    // Samples missing: cut to the bytes present, the loop kept inside them.
    Module module(std::vector<uint8_t>(whole.begin(), whole.begin() + 1084 + 2048 + 300));
    ASSERT_TRUE(module.player);
    EXPECT_EQ(module->instruments[1].length, 300 << 14);
    EXPECT_EQ(module->instruments[1].loopEnd, 300 << 14);
    EXPECT_EQ(module->instruments[2].length, 0);
}

TEST(ModuleLoad, ArbitraryNotesAndHeadersPlayWithinTheirData)
{
    // Random cells (instruments past 31, periods up to 4095, every effect) over random sample
    // headers: rendering stays inside the data, which the sanitizers check.
    std::mt19937 random(5);
    for (int round = 0; round < 40; round++) {
        const int patterns = 1 + static_cast<int>(random() % 3);
        std::vector<uint8_t> data(1084 + 1024 * static_cast<size_t>(patterns) + random() % 3000);
        for (uint8_t &byte : data)
            byte = static_cast<uint8_t>(random());
        data[950] = static_cast<uint8_t>(random() % 140);
        for (int i = 952; i < 1080; i++)
            data[static_cast<size_t>(i)] = static_cast<uint8_t>(random() % patterns);
        std::memcpy(data.data() + 1080, "M.K.", 4);
        Module module(data);
        ASSERT_TRUE(module.player) << round;
        for (int jump = 0; jump < 4; jump++) {
            Render(module.player.get(), 12000);
            SetModulePosition(module.player.get(), static_cast<int>(random() % 200),
                              static_cast<int>(random()));
        }
        EXPECT_LT(GetModuleSongPosition(module.player.get()), std::max(module->songLength, 1)) << round;
        EXPECT_LT(GetModuleRow(module.player.get()), 64) << round;
    }
}

class ModuleFileTest : public dostest::DosTest
{
};

TEST_F(ModuleFileTest, TruncatedModuleFileNamesItselfInsteadOfRunningOutOfMemory)
{
    const std::vector<uint8_t> whole = MakeModule("order=0,1,2");
    Write("short.mod", std::string(whole.begin(), whole.begin() + 2000));
    int kind = 0, seekable = 0, subsongs = 0;
    void *decoder = nullptr;
    const std::string name = Path("short.mod");
    EXPECT_EQ(
        OpenMusicSource(name.c_str(), nullptr, nullptr, 0, &kind, &decoder, &seekable, &subsongs, nullptr),
        ERR_OPENSOUND2);
    EXPECT_NE(std::strstr(GetErrorString(), "short.mod"), nullptr);
    EXPECT_EQ(decoder, nullptr);
}

TEST(ModulePeriods, LookupFindsTheColumnThenReadsTheFinetuneRow)
{
    struct Case {
        int period, finetune, offset, expected;
    } cases[] = {
        {428, 0, 0, 428},  {428, 8, 0, 453}, {428, 0, 7, 285},
        {113, 0, 5, 113},  {850, 0, 0, 856}, // a finetune-1 period: its column, read in row 0
        {430, 0, 0, 428},                    // not in the table: the nearest finetune-0 note
        {2000, 0, 0, 856}, {50, 15, 0, 114},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ModulePeriodLookup(c.period, c.finetune, c.offset), c.expected)
            << c.period << " " << c.finetune << " " << c.offset;
    }
}

// Each case: the notes, then the rows expected from the start.
struct RowCase {
    const char *name;
    std::string notes;
    std::vector<std::pair<int, int>> rows;
};

TEST(ModuleRows, JumpsBreaksAndLoopsPlayTheRowsInOrder)
{
    const RowCase cases[] = {
        // The break row applies once: the rows after it count on.
        {"D32", "order=0,1,0 note=0,1,0,0,0,D,32", {{0, 0}, {0, 1}, {1, 32}, {1, 33}, {1, 34}}},
        {"D70", "order=0,1 note=0,0,0,0,0,D,70", {{0, 0}, {1, 0}, {1, 1}}},
        {"D00", "order=0,1 note=0,0,0,0,0,D,00", {{0, 0}, {1, 0}, {1, 1}}},
        {"B00", "order=1,0 note=0,0,0,0,0,B,00", {{0, 0}, {0, 1}}},
        {"B01", "order=0,1 note=0,1,2,0,0,B,01", {{0, 0}, {0, 1}, {1, 0}, {1, 1}}},
        // A jump past the song's end goes to its start, not beyond the order list.
        {"BFF", "order=0,1 note=0,1,2,0,0,B,FF", {{0, 0}, {0, 1}, {0, 0}, {0, 1}}},
        {"B02 of 2", "order=0,1 note=0,0,1,0,0,D,00 note=1,0,0,0,0,B,02", {{0, 0}, {1, 0}, {0, 0}, {1, 0}}},
        // The loop body plays three times in all, at its own position.
        {"E62 after E60 at 0",
         "order=0,1 note=0,1,2,0,0,E,60 note=0,3,2,0,0,E,62",
         {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 1}, {0, 2}, {0, 3}, {0, 1}, {0, 2}, {0, 3}, {0, 4}}},
        {"E62 after E60 at 1",
         "order=1,0 note=0,2,0,0,0,E,60 note=0,3,0,0,0,E,62 note=1,0,0,0,0,B,01",
         {{0, 0}, {1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 2}, {1, 3}, {1, 2}, {1, 3}, {1, 4}}},
    };
    auto modules = MakeCaseModules(cases, [](const RowCase &c) { return c.notes; });
    for (const RowCase &c : cases) {
        Module module(std::move(modules[static_cast<size_t>(&c - cases)]));
        ASSERT_TRUE(module.player) << c.name;
        const auto rows = PlayRows(module.player.get(), 48 * 20 * 6 * static_cast<int>(c.rows.size() + 1));
        EXPECT_EQ(RowOrder(rows, c.rows.size()), c.rows) << c.name;
    }
}

TEST(ModuleRows, SpeedTempoAndVolumeCommandsSetTheirValues)
{
    struct Case {
        const char *note;
        int speed, samplesPerTick, volume;
    } cases[] = {
        {"note=0,0,0,0,0,F,1F", 31, 1920, 0}, {"note=0,0,0,0,0,F,20", 6, 96000 * 60 / (32 * 24), 0},
        {"note=0,0,0,0,0,F,00", 6, 1920, 0},  {"note=0,0,0,0,0,C,40", 6, 1920, 63},
        {"note=0,0,0,0,0,C,20", 6, 1920, 32},
    };
    auto modules = MakeCaseModules(cases, [](const Case &c) { return std::string("order=0 ") + c.note; });
    for (const Case &c : cases) {
        Module module(std::move(modules[static_cast<size_t>(&c - cases)]));
        Render(module.player.get(), 960 + 1);
        EXPECT_EQ(module->speed, c.speed) << c.note;
        EXPECT_EQ(module->samplesPerTick, c.samplesPerTick) << c.note;
        EXPECT_EQ(module->voices[0].volume, c.volume) << c.note;
    }
}

TEST(ModuleRows, PendingPositionAppliesAtTheNextRenderAndStaysInsideTheSong)
{
    Module module(MakeModule("order=0,1,2"));
    SetModulePosition(module.player.get(), 2, 0);
    Render(module.player.get(), 1);
    EXPECT_EQ(GetModuleSongPosition(module.player.get()), 2);
    EXPECT_EQ(RowOrder(PlayRows(module.player.get(), 960 * 8), 2),
              (std::vector<std::pair<int, int>>{{2, 0}, {2, 1}}));
    // Past the song's end: its start.
    SetModulePosition(module.player.get(), 3, 5);
    Render(module.player.get(), 1);
    EXPECT_EQ(GetModuleSongPosition(module.player.get()), 0);
    EXPECT_EQ(GetModuleRow(module.player.get()), 5);
}

TEST(ModuleVoices, VolumeSlidesAndInstrumentsTakeEffectWhereTheyShould)
{
    // The slide leaves the row tick out (speed 6: 32 on the row tick, 5 steps of 2 after it).
    Module slide(
        MakeModule(std::string(kLoopedSquare) + "order=0 note=0,0,0,428,1,C,20 note=0,1,0,0,0,A,02"));
    Render(slide.player.get(), 960 * 7 + 1);
    EXPECT_EQ(slide->voices[0].volume, 32);
    Render(slide.player.get(), 960 * 5);
    EXPECT_EQ(slide->voices[0].volume, 22);

    // An instrument without a note: the volume at once, the sample at the loop end.
    Module swap(MakeModule("sample=1,square,6400,64,0,6400 sample=2,saw,64,20,0,64 order=0 "
                           "note=0,0,0,428,1,0,0 note=0,1,0,0,2,0,0"));
    Render(swap.player.get(), 960 * 7 + 1);
    EXPECT_EQ(swap->voices[0].volume, 20);
    EXPECT_EQ(swap->voices[0].instrument, 1);
    EXPECT_EQ(swap->voices[0].pendingInstrument, 2);
    Render(swap.player.get(), 48000); // 6400 bytes at 8363 per second
    EXPECT_EQ(swap->voices[0].instrument, 2);
    EXPECT_EQ(swap->voices[0].pendingInstrument, 0);
}

TEST(ModuleVoices, EffectsChangeTheVoiceTickByTick)
{
    // Row 0 plays period 428 of instrument 1 (volume 63) on voice 0; row ticks are ticks 1 and 7.
    using Field = int (*)(const ModulePlayer &);
    const Field period = [](const ModulePlayer &p) { return p.voices[0].period; };
    const Field effective = [](const ModulePlayer &p) { return p.voices[0].effective; };
    const Field volume = [](const ModulePlayer &p) { return p.voices[0].volume; };
    const Field outVolume = [](const ModulePlayer &p) { return p.voices[0].outVolume; };
    const Field byte = [](const ModulePlayer &p) { return static_cast<int>(p.voices[0].position >> 14); };
    const Field row = [](const ModulePlayer &p) { return GetModuleRow(&p); };
    const Field filter = [](const ModulePlayer &p) { return p.filterOn; };
    struct Case {
        const char *name;
        const char *notes;
        int ticks;
        Field field;
        int expected;
    } cases[] = {
        // Slides skip the row tick, then move every tick, within 113 .. 856.
        {"102", "note=0,0,0,428,1,1,02", 6, period, 418},
        {"2FF", "note=0,0,0,428,1,2,FF", 6, period, 856},
        {"1FF", "note=0,0,0,120,1,1,FF", 6, period, 113},
        {"320", "note=0,1,0,214,0,3,20", 12, effective, 428 - 5 * 32},
        {"320 arrives", "note=0,1,0,400,0,3,20", 12, effective, 404},
        {"48F", "note=0,0,0,428,1,4,8F", 3, effective, 428 + (180 * 15 >> 7)},
        {"748", "note=0,0,0,428,2,7,48", 2, outVolume, 32 + (97 * 16 >> 8)},
        {"902", "note=0,0,0,428,3,9,02", 1, byte, 512},
        {"EC2 before", "note=0,0,0,428,1,E,C2", 2, volume, 63},
        {"EC2", "note=0,0,0,428,1,E,C2", 3, volume, 0},
        {"E13", "note=0,0,0,428,1,E,13", 1, period, 425},
        {"E58", "note=0,0,0,428,1,E,58", 1, period, 453},
        {"EA5", "note=0,0,0,428,2,0,0 note=0,1,0,0,0,E,A5", 7, volume, 37},
        {"EB5", "note=0,0,0,428,2,0,0 note=0,1,0,0,0,E,B5", 7, volume, 27},
        {"EE1", "note=0,0,0,428,1,E,E1", 7, row, 1},
        {"EE1 after", "note=0,0,0,428,1,E,E1", 13, row, 2},
        {"E00", "note=0,0,0,0,0,E,00", 1, filter, 1},
        {"E01", "note=0,0,0,0,0,E,00 note=0,1,0,0,0,E,01", 7, filter, 0},
        // A note without an instrument reuses the last one and keeps the volume.
        {"reuse", "note=0,0,0,428,1,C,10 note=0,1,0,214,0,0,0", 7, volume, 16},
    };
    auto modules = MakeCaseModules(cases, [](const Case &c) {
        return std::string(kLoopedSquare) +
               "sample=2,square,64,32,0,64 sample=3,square,4096,64 order=0 note=0,0,0,428,1,0,0 " + c.notes;
    });
    for (const Case &c : cases) {
        Module module(std::move(modules[static_cast<size_t>(&c - cases)]));
        ASSERT_TRUE(module.player) << c.name;
        Render(module.player.get(), 960 * c.ticks + 1);
        EXPECT_EQ(c.field(*module.player), c.expected) << c.name;
    }
}

TEST(ModuleVoices, FilterSoftensTheEdgesOfASquare)
{
    // The largest step between frames: a square's full swing unfiltered, much less filtered.
    int steps[2];
    for (int on = 0; on < 2; on++) {
        Module module(
            MakeModule(std::string(kLoopedSquare) + "order=0 note=0,0,0,113,1,E,0" + (on ? "0" : "1")));
        const auto pcm = Render(module.player.get(), 9600);
        steps[on] = 0;
        for (size_t i = 960 * 2 * 2; i < pcm.size(); i += 2) {
            steps[on] = std::max(steps[on], std::abs(pcm[i] - pcm[i - 2]));
        }
    }
    EXPECT_GE(steps[0], 12550);
    EXPECT_LT(steps[1], steps[0] / 2);
    EXPECT_GT(steps[1], 0);
}

TEST(ModuleVoices, FloatOutputAndReloadFollowTheSameMix)
{
    const std::string song =
        std::string(kLoopedSquare) + "order=0,0 note=0,0,0,428,1,0,0 note=0,0,1,214,1,C,20";
    const std::vector<uint8_t> bytes = MakeModule(song);
    Module a(bytes), b(bytes);
    const auto pcm = Render(a.player.get(), 4000);
    std::vector<float> floats(8000);
    RenderModuleFramesFloat(b.player.get(), floats.data(), 4000);
    for (size_t i = 0; i < pcm.size(); i++)
        ASSERT_EQ(floats[i], pcm[i] / 32768.0f) << i;

    // Reloading rewinds and keeps the caller's data reference.
    a->data = &a;
    a->size = 7;
    ASSERT_EQ(LoadProTrackerModule(a.player.get(), a.data.data(), a.data.size(), 48000), 1u);
    EXPECT_EQ(a->data, &a);
    EXPECT_EQ(a->size, 7u);
    EXPECT_EQ(Render(a.player.get(), 4000), pcm);
}

TEST(ModuleVoices, VoicesPanHardToLibxmpsSidesAndTheMixAveragesTwoInnerSamples)
{
    const int voices[] = {0, 1, 2, 3};
    const auto song = [](int voice) {
        return std::string(kLoopedSquare) + "order=0 note=0,0," + std::to_string(voice) + ",428,1,C,40";
    };
    auto modules = MakeCaseModules(voices, song);
    for (const int &voice : voices) {
        Module module(std::move(modules[static_cast<size_t>(&voice - voices)]));
        const auto pcm = Render(module.player.get(), 4800);
        const auto theirs = XmpRender(ModulePath(song(voice)), 4800);
        int peakLeft = 0, peakRight = 0;
        double theirLeft = 0, theirRight = 0;
        for (size_t i = 0; i < pcm.size(); i += 2) {
            peakLeft = std::max(peakLeft, std::abs(pcm[i]));
            peakRight = std::max(peakRight, std::abs(pcm[i + 1]));
            const double left = theirs[i], right = theirs[i + 1];
            theirLeft += left * left;
            theirRight += right * right;
        }
        // libxmp's voice sounds on one side; a trace leaks to the other.
        ASSERT_GT(theirLeft + theirRight, 0) << voice;
        EXPECT_EQ(peakLeft > 0, theirLeft > 1000 * theirRight) << voice;
        EXPECT_EQ(peakRight > 0, theirRight > 1000 * theirLeft) << voice;
        // -100 x 63 x 255 >> 7 (rounded down), doubled by the pair and halved by the master volume.
        EXPECT_EQ(std::max(peakLeft, peakRight), 12551) << voice;
    }
}

TEST(ModulePitch, NotesAndArpeggioSoundAtTheirPeriods)
{
    // One 32-byte cycle per period: the note's frequency is the sample rate of the period / 32.
    const auto expected = [](int period) { return 3579545.0 / period / 32; };
    const int periods[] = {856, 428, 214, 113};
    auto modules = MakeCaseModules(periods, [](int period) {
        return std::string(kLoopedSquare) + "order=0 note=0,0,0," + std::to_string(period) + ",1,C,40";
    });
    for (const int &period : periods) {
        Module module(std::move(modules[static_cast<size_t>(&period - periods)]));
        const auto pcm = Render(module.player.get(), 48000);
        EXPECT_NEAR(Fundamental(pcm, 0, 4800, 43200), expected(period), expected(period) * 0.001) << period;
    }
    // Arpeggio 037 at speed 6: the row tick plays the note, then +3, then +7, and again.
    Module arpeggio(MakeModule(std::string(kLoopedSquare) + "order=0 note=0,0,0,428,1,0,37"));
    const auto pcm = Render(arpeggio.player.get(), 960 * 8);
    const int notes[] = {428, 360, 285, 428, 360, 285};
    for (int tick = 0; tick < 6; tick++) {
        const size_t start = static_cast<size_t>(960 * (tick + 1) + 20);
        EXPECT_NEAR(Fundamental(pcm, 0, start, 900), expected(notes[tick]), expected(notes[tick]) * 0.03)
            << tick;
    }
}

TEST(ModuleVoices, InvertLoopFlipsBytesInsideTheLoop)
{
    // Loop from byte 32 for 32 bytes; EFF runs the invert loop at its fastest, a byte a row.
    Module module(MakeModule("sample=1,ramp,128,64,32,32 order=0 note=0,0,0,428,1,E,FF"));
    const std::vector<uint8_t> before = module.data;
    Render(module.player.get(), 960 * 6 * 40);
    const size_t sample = module.data.size() - 128;
    int flipped = 0;
    for (size_t i = 0; i < before.size(); i++) {
        if (before[i] == module.data[i]) continue;
        EXPECT_GE(i, sample + 32) << i;
        EXPECT_LT(i, sample + 64) << i;
        flipped++;
    }
    EXPECT_GT(flipped, 0);
}

// Rows as libxmp plays them, with its time of each.
std::vector<Played> XmpRows(const std::string &path, size_t count)
{
    std::vector<Played> rows;
    xmp_context context = xmp_create_context();
    if (xmp_load_module(context, const_cast<char *>(path.c_str())) != 0) {
        xmp_free_context(context);
        return rows;
    }
    xmp_start_player(context, 48000, 0);
    xmp_frame_info info;
    double start = 0; // of this tick, in ms: the sum of the ticks before it
    while (rows.size() < count && xmp_play_frame(context) == 0) {
        xmp_get_frame_info(context, &info);
        if (info.loop_count > 0) break;
        if (info.frame == 0) rows.push_back({info.pos, info.row, start});
        start += info.frame_time / 1000.0;
    }
    xmp_end_player(context);
    xmp_release_module(context);
    xmp_free_context(context);
    return rows;
}

const char kTimedSong[] = "busy=7,4 order=0,1,2,3 note=1,20,2,0,0,D,10 note=2,15,2,0,0,E,60 "
                          "note=2,19,2,0,0,E,62 note=3,10,2,0,0,E,E2 note=3,40,2,0,0,D,00";

TEST(ModuleTiming, RowsBeginOneTickAfterLibxmpsTimes)
{
    const std::string path = TempPath("timed.mod");
    std::string command = "python3 '" + std::string(VX_SOURCE_DIR) + "/tests/media/sound/module_make.py' '" +
                          path + "' " + kTimedSong;
    ASSERT_EQ(std::system(command.c_str()), 0);
    Module module(MakeModule(kTimedSong));
    ASSERT_TRUE(module.player);
    const auto ours = PlayRows(module.player.get(), 48000 * 40);
    const auto theirs = XmpRows(path, ours.size());
    ASSERT_GT(theirs.size(), 150u);
    ASSERT_GE(ours.size(), theirs.size());
    for (size_t i = 0; i < theirs.size(); i++) {
        ASSERT_EQ(ours[i], theirs[i]) << i;
        // The first row plays one tick (20 ms at tempo 125) after the start.
        ASSERT_NEAR(ours[i].ms, theirs[i].ms + 20.0, 1.0)
            << i << " " << ours[i].position << ":" << ours[i].row;
    }
}

TEST(ModuleTiming, SongLengthMatchesOpenmpt)
{
    const std::string path = TempPath("length.mod");
    std::string command = "python3 '" + std::string(VX_SOURCE_DIR) + "/tests/media/sound/module_make.py' '" +
                          path + "' " + kTimedSong;
    ASSERT_EQ(std::system(command.c_str()), 0);
    command = "openmpt123 --info '" + path + "' 2>/dev/null";
    FILE *pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[256];
    double openmpt = -1;
    while (std::fgets(line, sizeof line, pipe)) {
        int minutes = 0;
        double seconds = 0;
        if (std::sscanf(line, "Duration...: %d:%lf", &minutes, &seconds) == 2)
            openmpt = minutes * 60 + seconds;
    }
    pclose(pipe);
    ASSERT_GT(openmpt, 0);

    // Our length: from the start to where row 0 of position 0 begins again, less the first tick.
    Module module(MakeModule(kTimedSong));
    const auto rows = PlayRows(module.player.get(), 48000 * static_cast<int>(openmpt + 5));
    double again = -1;
    for (size_t i = 1; i < rows.size() && again < 0; i++) {
        if (rows[i].position == 0 && rows[i].row == 0) again = rows[i].ms;
    }
    ASSERT_GT(again, 0);
    // Within one tick (20 ms at most here) and openmpt's millisecond.
    EXPECT_NEAR((again - 20.0) / 1000.0, openmpt, 0.021);
}

TEST(ModuleReference, ArpeggioPlaysTheNoteThenXThenYFromEachRowsFirstTickAtAnySpeed)
{
    struct Case {
        int speed;
        const char *parameter;
    } cases[] = {{6, "37"}, {5, "37"}, {4, "37"}, {3, "47"}, {5, "C0"}, {4, "0C"}};
    // The note row arpeggiates, the next two go on, the fourth plays the plain note.
    const auto song = [](const Case &c) {
        const std::string arpeggio = std::string(",0,0,0,") + c.parameter;
        return std::string(kSquares) + "order=0 note=0,0,0,428,1,0," + c.parameter + " note=0,0,1,0,0,F,0" +
               std::to_string(c.speed) + " note=0,1,0" + arpeggio + " note=0,2,0" + arpeggio;
    };
    auto modules = MakeCaseModules(cases, song);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.speed) + " 0" + c.parameter);
        ExpectTicksLikeLibxmp(std::move(modules[static_cast<size_t>(&c - cases)]), song(c), c.speed * 4);
    }
}

TEST(ModuleReference, AVibratoThatEndsLeavesTheNoteAtItsOwnPitch)
{
    const struct Case {
        const char *name;
        const char *next; // the row after the vibrato's
    } cases[] = {
        {"an empty row", ""},
        {"a volume slide", " note=0,1,0,0,0,A,01"},
    };
    const auto song = [](const Case &c) {
        return std::string(kSquares) + "order=0 note=0,0,0,428,1,4,4F" + c.next;
    };
    auto modules = MakeCaseModules(cases, song);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ExpectTicksLikeLibxmp(std::move(modules[static_cast<size_t>(&c - cases)]), song(c), 18);
    }
}

TEST(ModuleReference, VolumeSlidesMoveOnEveryTickButTheRowsFirst)
{
    struct Case {
        const char *name;
        const char *start; // row 0
        const char *slide; // the slide of the rows after it
        int rows, ticks;
    } cases[] = {
        // 63 steps at five a row: silent from row 12's fourth tick on.
        {"A01 from 63", "note=0,0,0,428,1,A,01", "01", 14, 86},
        {"A04 from 63", "note=0,0,0,428,1,A,04", "04", 5, 32},
        {"A20 from 16", "note=0,0,0,428,3,A,20", "20", 4, 28},
        // Each repeat of a delayed row begins without a step too.
        {"A02 with EE1", "note=0,0,0,428,1,A,02 note=0,1,1,0,0,E,E1", "02", 6, 44},
        {"A02 at speed 3", "note=0,0,0,428,1,A,02 note=0,0,1,0,0,F,03", "02", 12, 38},
    };
    const auto song = [](const Case &c) {
        std::string notes = std::string(kSquares) + "order=0 " + c.start;
        for (int row = 1; row < c.rows; row++)
            notes += " note=0," + std::to_string(row) + ",0,0,0,A," + c.slide;
        return notes;
    };
    auto modules = MakeCaseModules(cases, song);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ExpectTicksLikeLibxmp(std::move(modules[static_cast<size_t>(&c - cases)]), song(c), c.ticks);
    }
}

TEST(ModuleReference, DelayedNotesStartOnTheirTickAndTheOldNotePlaysOnUntilThen)
{
    const struct Case {
        const char *name;
        const char *notes;
    } cases[] = {
        {"ED1", "note=0,0,0,428,1,0,00 note=0,1,0,214,2,E,D1"},
        {"ED3", "note=0,0,0,428,1,0,00 note=0,1,0,214,2,E,D3"},
        {"ED5", "note=0,0,0,428,1,0,00 note=0,1,0,214,2,E,D5"},
        {"ED4 without an instrument", "note=0,0,0,428,2,0,00 note=0,1,0,214,0,E,D4"},
        {"ED2 from silence", "note=0,1,0,214,1,E,D2"},
        // A delay past the row's last tick: the note never starts.
        {"ED7", "note=0,0,0,428,1,0,00 note=0,1,0,214,2,E,D7"},
        // A row played twice (EE1) gives the delay twelve ticks.
        {"ED8 with EE1", "note=0,0,0,428,1,0,00 note=0,1,0,214,2,E,D8 note=0,1,1,0,0,E,E1"},
    };
    const auto song = [](const Case &c) { return std::string(kSquares) + "order=0 " + c.notes; };
    auto modules = MakeCaseModules(cases, song);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ExpectTicksLikeLibxmp(std::move(modules[static_cast<size_t>(&c - cases)]), song(c), 20);
    }
}

} // namespace
