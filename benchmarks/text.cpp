// Text against SDL2_ttf in the same run (Vera 16, anti-aliased): Print of 80-character lines on
// a display without layers (the direct path) in lines per second beside TTF_RenderUTF8_Blended
// plus SDL_BlitSurface of the same lines onto the same window surface; and the image of a
// 2,000-word paragraph wrapped at 600 pixels and justified, as CreateTextObject makes it, in ms
// beside TTF_RenderUTF8_Blended_Wrapped. Windows run under SDL's dummy driver. Ours and the
// peer alternate round after round (peer_rounds.h, `--rounds=N`), so that both meet the same
// load; figures are medians over the rounds, ratios the median of the per-round ratios.
#include "peer_rounds.h"

#include "common/builtin_faces.h"
#include "display/display_object.h"
#include "display/display_state.h"
#include "display/displays/display_list.h"
#include "gfx/bitmap/bitmap.h"
#include "kernel/events/event_queue.h"
#include "objects/bgpic/bgpic.h"
#include "platform/app.h"
#include "platform/os_types.h"
#include "platform/startup_hooks.h"
#include "platform/threads.h"
#include "platform/window.h"
#include "text/font/font_engine.h"
#include "text/text/text_layout.h"
#include "vm/api.h"

#include <SDL2/SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// Both sides use these same values, so line length, wrap width, font size and target area stay
// equal between ours and the peer.
constexpr int kWidth = 1280, kHeight = 600, kLineChars = 80, kWords = 2000, kWrap = 600, kSize = 16;

// A xorshift generator that advances the caller's state. The state must not be zero, since zero
// would map to itself and yield nothing but zeros.
uint64_t Next(uint64_t &state)
{
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

// Printable ASCII lines with blanks between words, the same in every run.
const std::vector<std::string> &Lines()
{
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> out;
        uint64_t state = 88172645463325252ull;
        for (int i = 0; i < 64; i++) {
            std::string line;
            // Each pass adds one character, so a line ends at exactly 80.
            while (int(line.size()) < kLineChars) {
                const uint64_t r = Next(state);
                // A multiple of 7 gives a blank unless the line is empty or already ends in one,
                // so there are no leading or double blanks. Otherwise the character runs from '!'
                // to '~': r = 15 gives '0', and r = 14 right after a blank gives '/'.
                line += (r % 7 == 0 && !line.empty() && line.back() != ' ') ? ' ' : char('!' + r % 94);
            }
            out.push_back(line);
        }
        return out;
    }();
    return lines;
}

// 2,000 words of 2 to 10 lower-case letters.
const std::string &Paragraph()
{
    static const std::string text = [] {
        std::string out;
        uint64_t state = 0x9E3779B97F4A7C15ull;
        for (int w = 0; w < kWords; w++) {
            if (w) out += ' ';
            // The remainder is 0 to 8, hence lengths of 2 to 10.
            const int length = 2 + int(Next(state) % 9);
            for (int i = 0; i < length; i++)
                out += char('a' + Next(state) % 26);
        }
        return out;
    }();
    return text;
}

// A display with an open window (dummy driver) and no layers, current, with Vera 16 chosen.
struct Stage {
    VmState *vm = nullptr;
    DisplayObject *display = nullptr;
    FontRecord *font = nullptr;
    bool ok = false;

    // Builds by hand the display that the benchmarks need, each step relying on those before it.
    // Any failure returns early with ok still false, which the users of the stage must check
    // first. Nothing is torn down; the stage lasts until the process ends.
    Stage()
    {
        // Must come before SDL's video starts, as the driver is chosen then. The last argument
        // replaces a value already set by the user.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        vm = VmOpen();
        // Apart from VmOpen, these calls return nonzero on failure, and the chain stops at the
        // first one that fails.
        if (!vm || InitEventQueue() || OsCheckSystem() || OsInitApplication() || InitDisplayList() ||
            StartFontEngine())
            return;
        display = new DisplayObject{};
        display->header.type = 21;
        display->header.id = 1;
        display->width = kWidth, display->height = kHeight;
        display->scaleX = display->scaleY = 1.0;
        display->scaleFactor = display->givenScaleFactor = display->platformScaleFactor = 1.0;
        display->outputType = OUTPUT_DISPLAY;
        display->rightMargin = kWidth;
        std::strcpy(display->title, "bench");
        for (auto &handler : display->handlers)
            handler = {-1, -1};
        BitMap *bitmap = NewBitMap(kWidth, kHeight, 0, nullptr);
        if (NewBGPicRecord(ObjectId{1001, nullptr}, 0, kWidth, kHeight, kWidth, nullptr, bitmap, nullptr, -1,
                           nullptr, nullptr, nullptr, &display->bgpic))
            return;
        display->ownBGPic = 1;
        display->frameLock = OsCreateMutex();
        if (OsCreateDisplayData(vm, display)) return;
        LinkDisplay(display);
        CurrentDisplay = display;
        // The window is opened first, and the buffers are allocated only when that worked.
        if (OsOpenWindow(display, 1, nullptr, nullptr) || AllocDisplayBuffers(display, display->bgpic))
            return;
        if (OpenFontCached(":::default_sans", kSize, FONTENGINE_INBUILT, 1, 0, 0, &font)) return;
        SetCurrentFont(font);
        // The text state is filled in besides choosing the font, because ParagraphOurs copies its
        // style from there.
        GetTextState()->font = font;
        GetTextState()->style = TEXTSTYLE_ANTIALIAS;
        // The same value as the SDL_Color 0x33, 0x66, 0x99 that the peer benchmarks draw with.
        GetTextState()->colour = 0x336699;
        // Reached only when every checked step has succeeded.
        ok = true;
    }
    // Gives the peer the surface of our own window, so both sides draw to the same target. SDL
    // owns the surface, so callers must not free it. Needs a stage whose ok is true.
    SDL_Surface *WindowSurface() const
    {
        return SDL_GetWindowSurface(static_cast<OsDisplayData *>(display->windowHandle)->window);
    }
};

Stage &TheStage()
{
    // One stage shared by the benchmarks that need a display, built on first use and outside their
    // timed loops. A failed stage is not tried again, so each of them reports an error.
    static Stage stage;
    return stage;
}

void PrintOurs(benchmark::State &state)
{
    Stage &stage = TheStage();
    if (!stage.ok) {
        state.SkipWithError("no display");
        return;
    }
    const std::vector<std::string> &lines = Lines();
    // Whole rows only: a font height of 20 would give 600 / 20 = 30 rows.
    const int rows = kHeight / stage.font->height;
    size_t i = 0;
    for (auto _ : state) {
        // The cursor is set before each print, so that every line starts at the left edge and the
        // row returns to the top after the last one. With 30 rows, print 30 lands on row 0 again
        // instead of running off the bottom.
        stage.display->textX = stage.display->leftMargin = 0;
        stage.display->textY = int(i % size_t(rows)) * stage.font->height;
        PrintText(stage.vm, lines[i % lines.size()].c_str(), 1, 0);
        i++;
    }
    // The counter is multiplied by the iterations and divided by the time. One iteration prints
    // one line, so the 1 becomes lines per second.
    state.counters["lines/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}

void PrintSdlTtf(benchmark::State &state)
{
    Stage &stage = TheStage();
    if (!stage.ok || TTF_Init()) {
        state.SkipWithError("no display");
        return;
    }
    // The font reads straight from the built-in data, which is not copied. The argument 1 makes
    // SDL2_ttf close the reader together with the font.
    TTF_Font *font = TTF_OpenFontRW(SDL_RWFromConstMem(VeraSansData, int(VeraSansSize)), 1, kSize);
    SDL_Surface *target = stage.WindowSurface();
    const std::vector<std::string> &lines = Lines();
    const int height = TTF_FontLineSkip(font), rows = kHeight / height;
    const SDL_Color colour{0x33, 0x66, 0x99, 0xFF};
    size_t i = 0;
    for (auto _ : state) {
        SDL_Surface *surface = TTF_RenderUTF8_Blended(font, lines[i % lines.size()].c_str(), colour);
        // SDL_BlitSurface uses only the position and ignores the zero width and height. It writes
        // the clipped rectangle back, so a fresh one is made each time.
        SDL_Rect to{0, int(i % size_t(rows)) * height, 0, 0};
        SDL_BlitSurface(surface, nullptr, target, &to);
        // Every render allocates a surface, so freeing it belongs to the measured cost and keeps
        // memory from growing.
        SDL_FreeSurface(surface);
        i++;
    }
    state.counters["lines/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
    TTF_CloseFont(font);
    TTF_Quit();
}

void ParagraphOurs(benchmark::State &state)
{
    Stage &stage = TheStage();
    if (!stage.ok) {
        state.SkipWithError("no display");
        return;
    }
    // The record takes a writable pointer while Paragraph is const, so it gets a copy, made once
    // before timing starts.
    std::string text = Paragraph();
    for (auto _ : state) {
        TextRecord record{};
        // Takes the font, the anti-aliasing and the colour that the stage has set.
        record.style = *GetTextState();
        record.text = text.data();
        record.alignment = TEXTALIGN_JUSTIFIED;
        record.wrap = kWrap;
        record.encoding = 1;
        TextImage image{};
        if (RenderText(stage.vm, nullptr, &record, TEXTKIND_TEXTOBJECT, 0, nullptr, nullptr, 0, &image)) {
            state.SkipWithError("RenderText failed");
            break;
        }
        // Freed within the loop, as the peer frees its surface, so both figures include allocation
        // and release.
        FreeTextImage(&image);
    }
}

void ParagraphSdlTtf(benchmark::State &state)
{
    // No stage is needed here, because the paragraph is only rendered to a surface and not drawn
    // on the window.
    if (TTF_Init()) {
        state.SkipWithError("no SDL2_ttf");
        return;
    }
    TTF_Font *font = TTF_OpenFontRW(SDL_RWFromConstMem(VeraSansData, int(VeraSansSize)), 1, kSize);
    const SDL_Color colour{0x33, 0x66, 0x99, 0xFF};
    for (auto _ : state) {
        SDL_Surface *surface = TTF_RenderUTF8_Blended_Wrapped(font, Paragraph().c_str(), colour, kWrap);
        benchmark::DoNotOptimize(surface);
        SDL_FreeSurface(surface);
    }
    // The font has to be closed before TTF_Quit shuts the library down.
    TTF_CloseFont(font);
    TTF_Quit();
}

} // namespace

int main(int argc, char **argv)
{
    PeerRounds rounds;
    // These names are the keys that Compare looks up, so they must match the pairs table below.
    rounds.Add("print/ours", PrintOurs);
    rounds.Add("print/sdl2_ttf", PrintSdlTtf);
    rounds.Add("paragraph/ours", ParagraphOurs);
    rounds.Add("paragraph/sdl2_ttf", ParagraphSdlTtf);
    if (!rounds.Run(&argc, argv)) return 0;

    const struct {
        const char *ours, *peer;
        bool rate; // lines per second (higher is better), else ms per paragraph
    } pairs[] = {
        {"print/ours", "print/sdl2_ttf", true},
        {"paragraph/ours", "paragraph/sdl2_ttf", false},
    };
    GoalTally goals;
    std::printf("\n%-16s %-20s %12s %12s %7s %15s\n", "ours", "peer", "ours", "peer", "ratio", "range");
    for (const auto &p : pairs) {
        PeerRounds::Figures f;
        // A pair without figures is left out of the table and of the goal tally.
        if (!rounds.Compare(p.ours, p.peer, &f)) continue;
        // Lines: peer time / our time (at or above 1 is the goal); paragraph: our time / the
        // peer's (at or below 1.5 is the goal).
        const double ratio = p.rate ? 1 / f.ratio : f.ratio, lowest = p.rate ? 1 / f.highest : f.lowest,
                     highest = p.rate ? 1 / f.lowest : f.highest;
        const bool met = p.rate ? ratio >= 1.0 : ratio <= 1.5;
        // Times are in ms, so 1e3 divided by them gives a rate: 0.02 ms per line prints as 50000
        // lines/s. The Note call among the arguments also records the goal, so it must run once
        // per row and before the last line is printed.
        std::printf("%-16s %-20s %12.1f %12.1f %7.2f %7.2f-%-7.2f %s (goal %s: %s)\n", p.ours, p.peer,
                    p.rate ? 1e3 / f.ours : f.ours, p.rate ? 1e3 / f.peer : f.peer, ratio, lowest, highest,
                    p.rate ? "lines/s" : "ms", p.rate ? "at least 1.0" : "at most 1.5",
                    goals.Note(std::string(p.ours) + " / " + p.peer, met));
    }
    goals.PrintLastLine("text");
    // A missed goal shows only in the text, as the exit code stays 0.
    return 0;
}
