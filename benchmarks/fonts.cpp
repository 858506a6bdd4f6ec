// Fonts: a 1,000-character Latin-1 line in Vera 16 and 48, anti-aliased, through the glyph
// cache, in glyphs per second beside SDL2_ttf's TTF_RenderUTF8_Blended and cairo's
// cairo_show_text on the same face; and the font directory's first lookup over the system
// fonts and its later rebuilds beside a run of fc-list.
#include "peer_reporter.h"

#include "common/builtin_faces.h"
#include "common/text_encoding.h"
#include "gfx/bitmap/bitmap.h"
#include "platform/fonts.h"
#include "text/font/font_directory.h"
#include "text/font/font_engine.h"

#include <SDL_ttf.h>
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program; FcList passes it on so that the child gets the
// same environment.
extern char **environ;

namespace
{

constexpr int kGlyphs = 1000;

// Every printable Latin-1 character in turn, as ISO-8859-1 and as UTF-8.
struct Line {
    // The same text twice: our engine is given the Latin-1 bytes, SDL2_ttf and cairo the UTF-8
    // form.
    std::string latin1, utf8;
    Line()
    {
        for (int i = 0; int(latin1.size()) < kGlyphs; i++) {
            // 191 is 95 + 96: i % 191 from 0 to 94 gives 32 to 126, and from 95 to 190 gives 127
            // to 222, which the next line moves by 33 to 160 to 255. The control codes 127 to 159
            // are thus skipped.
            const int code = 32 + i % 191;
            latin1 += char(code < 127 ? code : code + 33);
        }
        // A Latin-1 character takes at most two bytes in UTF-8, so 1000 of them and the terminator
        // fit in 2001.
        std::vector<char> buffer(latin1.size() * 2 + 1);
        Latin1ToUtf8(latin1.c_str(), buffer.data());
        utf8 = buffer.data();
    }
};

// Built on the first call and shared from then on, so all cases draw the same characters.
const Line &TheLine()
{
    static const Line line;
    return line;
}

// The benchmark argument is the font size. Opening the font and measuring the line happen before
// the timed loop; creating, drawing and disposing of the bitmap are inside it.
void Ours(benchmark::State &state)
{
    const int size = int(state.range(0));
    StartFontEngine();
    FontRecord *font = nullptr;
    if (OpenFontCached(":::default_sans", size, FONTENGINE_INBUILT, 1, 0, 0, &font)) {
        state.SkipWithError("no font");
        return;
    }
    const std::string &text = TheLine().latin1;
    TextExtentInfo extent{};
    FontTextExtent(font, text.data(), kGlyphs, FONTSTYLE_ANTIALIAS, FONTENC_LATIN1, &extent);
    // A new target each time, as the peers make a new surface for each line.
    for (auto _ : state) {
        // The measured width and the font's height, each with one font size of margin.
        BitMap *target = NewBitMap(extent.width + size, font->height + size, 0, nullptr);
        DrawFontText(font, target, nullptr, 0, 0, text.data(), kGlyphs, FONTSTYLE_ANTIALIAS, FONTENC_LATIN1,
                     nullptr, 0x336699);
        DisposeBitMap(target);
    }
    // The library multiplies this by the iterations and divides by the time: 1000 iterations in
    // 0.5 s are 2,000,000 glyphs per second.
    state.counters["glyphs/s"] =
        benchmark::Counter(double(kGlyphs), benchmark::Counter::kIsIterationInvariantRate);
    FreeFontEngine();
}

void SdlTtf(benchmark::State &state)
{
    TTF_Init();
    SDL_RWops *rw = SDL_RWFromConstMem(VeraSansData, int(VeraSansSize));
    // The argument 1 hands rw over to SDL2_ttf, which closes it, so only the font is closed below.
    TTF_Font *font = TTF_OpenFontRW(rw, 1, int(state.range(0)));
    const SDL_Color colour{0x33, 0x66, 0x99, 0xFF};
    for (auto _ : state) {
        // Each call returns a new surface that the caller owns, so allocating and freeing it are
        // part of the time, as with our bitmap.
        SDL_Surface *surface = TTF_RenderUTF8_Blended(font, TheLine().utf8.c_str(), colour);
        benchmark::DoNotOptimize(surface);
        SDL_FreeSurface(surface);
    }
    state.counters["glyphs/s"] =
        benchmark::Counter(double(kGlyphs), benchmark::Counter::kIsIterationInvariantRate);
    TTF_CloseFont(font);
    TTF_Quit();
}

void Cairo(benchmark::State &state)
{
    const int size = int(state.range(0));
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    FT_Init_FreeType(&library);
    // FreeType does not copy the font data, which must stay in place until the face is done.
    FT_New_Memory_Face(library, VeraSansData, FT_Long(VeraSansSize), 0, &face);
    cairo_font_face_t *cairoFace = cairo_ft_font_face_create_for_ft_face(face, 0);
    cairo_text_extents_t extents{};
    {
        // A context is needed to measure text, so a 1 x 1 surface supplies one; the advance then
        // sizes the real surfaces, outside the timed loop.
        cairo_surface_t *probe = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
        cairo_t *cr = cairo_create(probe);
        cairo_set_font_face(cr, cairoFace);
        cairo_set_font_size(cr, size);
        cairo_text_extents(cr, TheLine().utf8.c_str(), &extents);
        cairo_destroy(cr);
        cairo_surface_destroy(probe);
    }
    const int width = int(extents.x_advance) + size, height = 2 * size;
    for (auto _ : state) {
        cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        cairo_t *cr = cairo_create(surface);
        cairo_set_font_face(cr, cairoFace);
        cairo_set_font_size(cr, size);
        cairo_set_source_rgb(cr, 0x33 / 255.0, 0x66 / 255.0, 0x99 / 255.0);
        // cairo places text by its baseline. At y = size in a surface of height 2 * size there is
        // one font size of room above it and one below.
        cairo_move_to(cr, 0, size);
        cairo_show_text(cr, TheLine().utf8.c_str());
        cairo_surface_flush(surface);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    state.counters["glyphs/s"] =
        benchmark::Counter(double(kGlyphs), benchmark::Counter::kIsIterationInvariantRate);
    // Released in reverse order of creation, as the cairo face uses the FreeType face and that
    // belongs to the library.
    cairo_font_face_destroy(cairoFace);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

// The first lookup: fontconfig's configuration loaded, every face's names read.
void DirectoryFirst(benchmark::State &state)
{
    for (auto _ : state) {
        // Dropping the directory, the name cache and the font libraries is untimed, but it must
        // happen in every iteration, or the later ones would find the names already read.
        state.PauseTiming();
        FreeFontDirectory();
        FreeFontNameCache();
        OsFreeFontLibraries();
        state.ResumeTiming();
        ScanFontFolders(0);
    }
    int faces = 0;
    for (const FontDirEntry *entry = FirstFontDirEntry(); entry; entry = entry->next)
        faces++;
    state.counters["faces"] = faces;
}

// A rebuild: the configuration and the names of unchanged files kept.
void DirectoryRebuild(benchmark::State &state)
{
    // Fills the name cache before timing. The loop then drops the directory alone, so its scans
    // can reuse the names.
    ScanFontFolders(0);
    for (auto _ : state) {
        FreeFontDirectory();
        ScanFontFolders(0);
    }
}

void FcList(benchmark::State &state)
{
    char program[] = "fc-list";
    char *argv[] = {program, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Sends the child's standard output to /dev/null, so that its list does not mix with the
    // benchmark's tables.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t pid = 0;
        // Waiting for the child puts its whole run inside the timed iteration and leaves no zombie
        // process behind.
        if (posix_spawnp(&pid, program, &actions, nullptr, argv, environ) == 0) waitpid(pid, nullptr, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
}

// Keeps every repetition, so that the ratio's range over the runs can be printed.
class AllRunsReporter : public CollectingReporter
{
  public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        // Aggregates such as mean and median are skipped, leaving one time per repetition in
        // order. The key joins name and arguments, as in "line/ours/16", or is the bare name, as
        // in "directory/first"; the table in main looks up these exact strings.
        for (const Run &run : runs)
            if (run.run_type != Run::RT_Aggregate)
                all[run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args)]
                    .push_back(run.GetAdjustedRealTime());
        CollectingReporter::ReportRuns(runs);
    }
    // Real time per iteration in each case's own unit: nanoseconds for the lines, milliseconds for
    // the directory cases.
    std::map<std::string, std::vector<double>> all;
};

} // namespace

int main(int argc, char **argv)
{
    const int repetitions = 5;
    for (int size : {16, 48}) {
        benchmark::RegisterBenchmark("line/ours", Ours)->Arg(size)->Repetitions(repetitions)->UseRealTime();
        benchmark::RegisterBenchmark("line/sdl2_ttf", SdlTtf)
            ->Arg(size)
            ->Repetitions(repetitions)
            ->UseRealTime();
        benchmark::RegisterBenchmark("line/cairo", Cairo)->Arg(size)->Repetitions(repetitions)->UseRealTime();
    }
    benchmark::RegisterBenchmark("directory/first", DirectoryFirst)
        ->Repetitions(repetitions)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("directory/rebuild", DirectoryRebuild)
        ->Repetitions(repetitions)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    // Real time matters most here: the work is done in a child process, whose CPU time is not
    // counted as this process's own.
    benchmark::RegisterBenchmark("directory/fc-list", FcList)
        ->Repetitions(repetitions)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    AllRunsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const struct {
        const char *ours, *peer;
        bool rate; // glyphs per second (higher is better), else time per run
    } pairs[] = {
        {"line/ours/16", "line/sdl2_ttf/16", true},      {"line/ours/16", "line/cairo/16", true},
        {"line/ours/48", "line/sdl2_ttf/48", true},      {"line/ours/48", "line/cairo/48", true},
        {"directory/first", "directory/fc-list", false}, {"directory/rebuild", "directory/fc-list", false},
    };
    std::printf("\n%-30s %-30s %14s %14s %7s %15s\n", "ours", "peer", "ours", "peer", "ratio", "range");
    for (const auto &p : pairs) {
        // Looking up a case that did not run inserts an empty list. That does not disturb the
        // other reference, because inserting into a std::map leaves references to its elements
        // valid.
        const auto &ours = reporter.all[p.ours], &peer = reporter.all[p.peer];
        // Skips pairs that a benchmark filter left out; equal counts are needed because repetition
        // i of ours is divided by or into repetition i of the peer.
        if (ours.empty() || ours.size() != peer.size()) continue;
        // Glyph rates: peer time / our time (above 1: faster than the peer); directory: our
        // time / the peer's (below 2: within twice fc-list).
        std::vector<double> ratios;
        for (size_t i = 0; i < ours.size(); i++)
            ratios.push_back(p.rate ? peer[i] / ours[i] : ours[i] / peer[i]);
        // The shortest time is the best for both kinds. The ratio printed comes from these two,
        // and it always lies within the range of the per-repetition ratios.
        const double bestOurs = *std::min_element(ours.begin(), ours.end()),
                     bestPeer = *std::min_element(peer.begin(), peer.end());
        const double unit = p.rate ? 1e9 : 1.0; // ns per line to lines per second
        // A line of 1000 glyphs in 500,000 ns shows as 1000 * 1e9 / 500,000 = 2,000,000 glyphs per
        // second; directory times are shown in ms as they are.
        const double shownOurs = p.rate ? kGlyphs * unit / bestOurs : bestOurs;
        const double shownPeer = p.rate ? kGlyphs * unit / bestPeer : bestPeer;
        std::printf("%-30s %-30s %14.2f %14.2f %7.2f %7.2f-%-7.2f %s\n", p.ours, p.peer, shownOurs, shownPeer,
                    p.rate ? bestPeer / bestOurs : bestOurs / bestPeer,
                    *std::min_element(ratios.begin(), ratios.end()),
                    *std::max_element(ratios.begin(), ratios.end()), p.rate ? "glyphs/s" : "ms");
    }
    return 0;
}
