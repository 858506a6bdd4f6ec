// vxfx: runs one transition effect headless through the player's own commands, between PNG
// files, and saves chosen steps as PNG and every piece drawn as one log line, so that the
// renderers can be checked against ImageMagick and their piece tables read from outside.
//   vxfx [OPTIONS] EFFECT OLD.png NEW.png OUTDIR            NEW replaces OLD (a picture change)
//   vxfx [OPTIONS] --object X Y EFFECT BACK.png OBJECT.png OUTDIR   the object over BACK
// EFFECT is an id (0 to 140) or a constant name. The object is a brush of OBJECT.png, or
//   --text TEXT         a text object of the text (OBJECT.png is then only checked)
//   --part PX PY W H    the part of OBJECT.png loaded as a picture (DisplayBGPicPartFX)
// How it is shown (without these the object's own effect command shows it):
//   --layers            layers on (an object is then shown as a layer)
//   --show | --hide | --remove | --undo   the object is first shown as a layer, then
//                       shown (after hiding it), hidden, removed or undone with the effect
//   --plain             shown directly, without an effect: final.png is the reference
//   --shadow            the object's layer gets a shadow before the effect
// Other options:
//   --alpha             the object keeps its PNG's alpha channel
//   --mask RRGGBB       the object's pixels of that colour are transparent (a mask)
//   --speed N  --parameter N     as the commands take them (defaults -1 and -1)
//   --steps LIST        steps saved as OUTDIR/step-N.png: numbers and ranges "1,4-6";
//                       "all"; OUTDIR/final.png is always written after the last step
// Asynchronous effects are not advanced: "async" in a run asks the engine for what the
// script would get. The piece log OUTDIR/pieces.log has one line per piece, in the effect area's coordinates
// before clipping: "step N piece X Y W H FLAGS" (N counts the steps from 1).
#include "display/display_object.h"
#include "display/displays/display_list.h"
#include "fx/commands/transitionfx_commands.h"
#include "fx/engine/effect_pieces.h"
#include "fx/engine/transition_engine.h"
#include "gfx/codecs/png_codec.h"
#include "gfx/graphics/frame_rate.h"
#include "platform/os_types.h"
#include "player/player.h"
#include "vm/api.h"
#include "vm/auxlib.h"
#include "vxasm/vxasm.h"
#include "vxpack/vxpack.h"

#include <SDL2/SDL.h>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <strings.h>
#include <vector>

namespace
{

struct Options {
    std::string effect;
    std::string oldPng, newPng, outDir;
    bool object = false, layers = false, alpha = false, plain = false, shadow = false;
    std::string layerCommand; // ShowLayerFX, HideLayerFX, RemoveLayerFX or UndoFX
    std::string text;
    bool part = false;
    int partX = 0, partY = 0, partWidth = 0, partHeight = 0;
    int x = 0, y = 0;
    long mask = -1;
    int speed = -1, parameter = -1;
    bool allSteps = false;
    std::set<int> steps;
};

Options Run;
FILE *PieceLog = nullptr;
ErrorCode SaveError = 0;

int Usage()
{
    std::fprintf(stderr, "usage: vxfx [OPTIONS] EFFECT OLD.png NEW.png OUTDIR\n"
                         "       vxfx [OPTIONS] --object X Y EFFECT BACK.png OBJECT.png OUTDIR\n"
                         "options: --layers --hide --remove --alpha --mask RRGGBB --speed N --parameter N\n"
                         "         --steps all|N,N-M\n"
                         "writes OUTDIR/step-N.png, OUTDIR/final.png and OUTDIR/pieces.log\n");
    return 2;
}

bool ParseInt(const char *text, long low, long high, int base, long *out)
{
    char *end = nullptr;
    const long v = std::strtol(text, &end, base);
    if (!*text || *end || v < low || v > high) return false;
    *out = v;
    return true;
}

bool ParseSteps(const std::string &list, Options *o)
{
    if (list == "all") return o->allSteps = true;
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        const std::string item = list.substr(start, comma - start);
        const size_t dash = item.find('-');
        long a = 0, b = 0;
        if (!ParseInt(item.substr(0, dash).c_str(), 1, 1000000, 10, &a)) return false;
        b = a;
        if (dash != std::string::npos && !ParseInt(item.substr(dash + 1).c_str(), a, a + 100000, 10, &b))
            return false;
        for (long s = a; s <= b; s++)
            o->steps.insert(int(s));
        start = comma + 1;
    }
    return true;
}

bool ParseArguments(int argc, char **argv, Options *o)
{
    std::vector<std::string> rest;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        long v = 0;
        auto next = [&](long low, long high, int base) {
            return i + 1 < argc && ParseInt(argv[++i], low, high, base, &v);
        };
        if (a == "--layers") {
            o->layers = true;
        } else if (a == "--show" || a == "--hide" || a == "--remove" || a == "--undo") {
            if (!o->layerCommand.empty()) return false;
            o->layerCommand = a == "--show"     ? "ShowLayerFX"
                              : a == "--hide"   ? "HideLayerFX"
                              : a == "--remove" ? "RemoveLayerFX"
                                                : "UndoFX";
        } else if (a == "--plain") {
            o->plain = true;
        } else if (a == "--shadow") {
            o->shadow = true;
        } else if (a == "--text") {
            if (i + 1 >= argc) return false;
            o->text = argv[++i];
        } else if (a == "--part") {
            long v4[4] = {};
            for (long &w : v4)
                if (!next(0, 100000, 10))
                    return false;
                else
                    w = v;
            o->part = true;
            o->partX = int(v4[0]), o->partY = int(v4[1]), o->partWidth = int(v4[2]),
            o->partHeight = int(v4[3]);
        } else if (a == "--alpha") {
            o->alpha = true;
        } else if (a == "--mask") {
            if (!next(0, 0xFFFFFF, 16)) return false;
            o->mask = v;
        } else if (a == "--speed") {
            if (!next(-2147483647L - 1, 2147483647L, 10)) return false;
            o->speed = int(v);
        } else if (a == "--parameter") {
            if (!next(-2147483647L - 1, 2147483647L, 10)) return false;
            o->parameter = int(v);
        } else if (a == "--steps") {
            if (i + 1 >= argc || !ParseSteps(argv[++i], o)) return false;
        } else if (a == "--object") {
            if (!next(-100000, 100000, 10)) return false;
            o->x = int(v);
            if (!next(-100000, 100000, 10)) return false;
            o->y = int(v);
            o->object = true;
        } else if (a.size() > 1 && a[0] == '-' && (a[1] < '0' || a[1] > '9')) {
            return false;
        } else {
            rest.push_back(a);
        }
    }
    if (rest.size() != 4) return false;
    const bool layered = !o->layerCommand.empty();
    if ((layered || o->shadow || !o->text.empty() || o->part) && !o->object) return false;
    if ((layered || o->shadow) && !o->layers) return false;
    if (o->shadow && !layered && !o->plain) return false;
    if ((layered && o->plain) || (!o->text.empty() && o->part)) return false;
    o->effect = rest[0];
    o->oldPng = rest[1];
    o->newPng = rest[2];
    o->outDir = rest[3];
    return true;
}

// Width and height from a PNG's header chunk; false for anything else.
bool PngSize(const std::string &path, int *width, int *height)
{
    std::ifstream in(path, std::ios::binary);
    unsigned char head[24] = {};
    if (!in.read(reinterpret_cast<char *>(head), sizeof head)) return false;
    if (std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) != 0 || std::memcmp(head + 12, "IHDR", 4) != 0)
        return false;
    auto be = [&](int at) {
        return uint32_t(head[at]) << 24 | uint32_t(head[at + 1]) << 16 | uint32_t(head[at + 2]) << 8 |
               head[at + 3];
    };
    if (be(16) == 0 || be(16) > 16384 || be(20) == 0 || be(20) > 16384) return false;
    *width = int(be(16));
    *height = int(be(20));
    return true;
}

// A string constant of the assembler; the paths we write need no escapes.
bool Quoted(const std::string &text, std::string *out)
{
    for (char c : text)
        if (c == '"' || c == '\\' || c == '\n') return false;
    *out = "\"" + text + "\"";
    return true;
}

// One command call per script line; arguments are assembler constants, or "{" for the
// option table of the effect.
class ScriptWriter
{
  public:
    void Call(const std::string &command, const std::vector<std::string> &args)
    {
        std::string global = command; // commands are registered in lower case
        for (char &c : global)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        text_ += ".line " + std::to_string(++line_) + "\n    getglobal r0 \"" + global + "\"\n";
        int reg = 1;
        for (const std::string &a : args) {
            const std::string r = "r" + std::to_string(reg++);
            if (a == "{") {
                text_ += "    newtable " + r + " 0 4\n";
                for (const auto &[key, value] : table)
                    text_ += "    settable " + r + " \"" + key + "\" " + value + "\n";
            } else {
                text_ += "    loadconst " + r + " " + a + "\n";
            }
        }
        text_ += "    call r0 " + std::to_string(reg) + " 1\n";
    }
    std::string Source() const { return ".source \"@vxfx.vxs\"\n" + text_ + "    return r0 1\n"; }
    std::vector<std::pair<std::string, std::string>> table;

  private:
    std::string text_;
    int line_ = 0;
};

// The display as it stands, as a PNG.
void Snapshot(const std::string &name)
{
    DisplayObject *display = CurrentDisplay;
    const auto *data = display ? static_cast<const OsDisplayData *>(display->windowHandle) : nullptr;
    if (!data || !data->backStore) {
        SaveError = 1;
        return;
    }
    const SDL_Surface *store = data->backStore;
    const int width = display->width, height = display->height;
    std::vector<uint32_t> argb(size_t(width) * size_t(height));
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            const int sx = x + data->offsetX, sy = y + data->offsetY;
            uint32_t p = 0;
            if (sx >= 0 && sy >= 0 && sx < store->w && sy < store->h)
                p = reinterpret_cast<const uint32_t *>(static_cast<const uint8_t *>(store->pixels) +
                                                       size_t(sy) * size_t(store->pitch))[sx];
            argb[size_t(y) * size_t(width) + size_t(x)] = 0xFF000000u | (p & 0xFFFFFF);
        }
    const std::string path = Run.outDir + "/" + name + ".png";
    PngWriteRequest request{};
    request.fileName = path.c_str();
    request.pixels = argb.data();
    request.bytesPerRow = width * 4;
    request.width = width;
    request.height = height;
    SavePng(&request);
    if (request.error) {
        std::fprintf(stderr, "vxfx: cannot write %s\n", path.c_str());
        SaveError = request.error;
    }
}

void LogPiece(const EffectRequest *request, int x, int y, int width, int height, int flags)
{
    if (PieceLog)
        std::fprintf(PieceLog, "step %d piece %d %d %d %d %d\n", request->step + 1, x, y, width, height,
                     flags);
}

// Every step of a synchronous effect ends with one vertical-blank wait, which reads the
// frame clock once: the step is saved there. The clock moves on a second per reading, so
// that the frame limiter never sleeps.
int StepsShown = 0;
int64_t ClockSeconds = 0;

int64_t StepClock()
{
    const int step = ++StepsShown;
    if (Run.allSteps || Run.steps.count(step)) Snapshot("step-" + std::to_string(step));
    return ++ClockSeconds * 1000000;
}

void NoDelay(int) {}

const FrameClock kStepClock{StepClock, NoDelay};

// In place of the engine's own call: the effect runs as the command asked, and every step
// and the end are saved.
int DriveEffect(EffectRequest *request)
{
    // A reference run only asks for the frame.
    if (Run.plain) {
        Snapshot("final");
        return 0;
    }
    StepsShown = 0;
    SetFrameClock(&kStepClock);
    const int results = RunTransitionEffect(request);
    SetFrameClock(nullptr);
    if (results == 0 && !request->restart) Snapshot("final");
    return results;
}

} // namespace

int main(int argc, char **argv)
{
    if (!ParseArguments(argc, argv, &Run)) return Usage();
    int width = 0, height = 0, objectWidth = 0, objectHeight = 0;
    std::string oldName, newName;
    if (!PngSize(Run.oldPng, &width, &height) || !PngSize(Run.newPng, &objectWidth, &objectHeight)) {
        std::fprintf(stderr, "vxfx: %s and %s must be PNG files\n", Run.oldPng.c_str(), Run.newPng.c_str());
        return 1;
    }
    // The player reads names from the applet's folder on: hand it whole paths.
    for (std::string *path : {&Run.oldPng, &Run.newPng, &Run.outDir}) {
        char *full = realpath(path->c_str(), nullptr);
        if (!full) return Usage();
        *path = full;
        std::free(full);
    }
    if (!Quoted(Run.oldPng, &oldName) || !Quoted(Run.newPng, &newName)) {
        std::fprintf(stderr, "vxfx: file names may hold no quote, backslash or line break\n");
        return 1;
    }
    // The assembler takes the effect by its value.
    std::string effect;
    long id = 0;
    if (ParseInt(Run.effect.c_str(), 0, 140, 10, &id)) effect = std::to_string(id);
    for (const ConstantEntry *c = TransitionFXConstants(); c->name && effect.empty(); c++)
        if (strcasecmp(c->name, Run.effect.c_str()) == 0) effect = std::to_string(int(c->value));
    if (effect.empty()) {
        std::fprintf(stderr, "vxfx: no effect is called %s\n", Run.effect.c_str());
        return 1;
    }

    ScriptWriter script;
    const auto effectTable = std::vector<std::pair<std::string, std::string>>{
        {"type", effect}, {"speed", std::to_string(Run.speed)}, {"parameter", std::to_string(Run.parameter)}};
    script.Call("LoadBGPic", {"1", oldName});
    script.Call("DisplayBGPic", {"1"});
    if (Run.layers) script.Call("EnableLayers", {});
    const std::string x = std::to_string(Run.x), y = std::to_string(Run.y);
    script.table = effectTable;
    if (!Run.object) {
        script.Call("LoadBGPic", {"2", newName});
        if (Run.plain) script.Call("DisplayBGPic", {"2"});
        script.Call("DisplayTransitionFX", {"2", "{"});
    } else {
        // The object, how it is shown directly, its effect command, and how UndoFX names it.
        std::vector<std::string> direct, withEffect, undo;
        if (!Run.text.empty()) {
            std::string text;
            if (!Quoted(Run.text, &text)) {
                std::fprintf(stderr, "vxfx: the text may hold no quote, backslash or line break\n");
                return 1;
            }
            script.Call("CreateTextObject", {"1", text});
            direct = {"DisplayTextObject", "1", x, y};
            withEffect = {"DisplayTextObjectFX", "1", x, y, "{"};
            undo = {"8", "1"};
        } else if (Run.part) {
            script.Call("LoadBGPic", {"2", newName});
            const std::vector<std::string> area = {"2", std::to_string(Run.partX), std::to_string(Run.partY),
                                                   std::to_string(Run.partWidth),
                                                   std::to_string(Run.partHeight)};
            direct = {"DisplayBGPicPart"};
            direct.insert(direct.end(), area.begin(), area.end());
            direct.insert(direct.end(), {x, y});
            withEffect = {"DisplayBGPicPartFX"};
            withEffect.insert(withEffect.end(), area.begin(), area.end());
            withEffect.push_back("{");
            script.table.emplace_back("dx", x);
            script.table.emplace_back("dy", y);
            script.table.emplace_back("layers", Run.layers ? "1" : "0");
            undo = {"13", "2"};
        } else {
            script.table.clear();
            if (Run.alpha) script.table.emplace_back("loadalpha", "1");
            if (Run.mask >= 0) script.table.emplace_back("transparency", std::to_string(Run.mask));
            script.Call("LoadBrush", script.table.empty() ? std::vector<std::string>{"1", newName}
                                                          : std::vector<std::string>{"1", newName, "{"});
            script.table = effectTable;
            direct = {"DisplayBrush", "1", x, y};
            withEffect = {"DisplayBrushFX", "1", x, y, "{"};
            undo = {"3", "1"};
        }
        auto call = [&](const std::vector<std::string> &words) {
            script.Call(words[0], std::vector<std::string>(words.begin() + 1, words.end()));
        };
        if (Run.plain || !Run.layerCommand.empty()) {
            call(direct);
            if (Run.shadow) script.Call("SetLayerShadow", {"1", "1"});
            if (Run.layerCommand == "ShowLayerFX") script.Call("HideLayer", {"1"});
            script.table = effectTable;
            if (Run.layerCommand == "UndoFX")
                script.Call("UndoFX", {undo[0], undo[1], "{"});
            else if (!Run.layerCommand.empty())
                script.Call(Run.layerCommand, {"1", "{"});
            else
                script.Call("DisplayTransitionFX", {"1", "{"}); // only saves the frame
        } else {
            call(withEffect);
        }
    }
    const vxasm::AsmResult assembled = vxasm::TryAssemble(script.Source());
    if (!assembled.ok) {
        std::fprintf(stderr, "vxfx: script line %d: %s\n", assembled.line, assembled.message.c_str());
        return 1;
    }
    const std::string appletPath = Run.outDir + "/vxfx.vxa";
    {
        const std::vector<uint8_t> applet =
            vxpack::AppletBuilder().DisplaySize(width, height).Script(assembled.bytes).Build();
        std::ofstream out(appletPath, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(applet.data()), std::streamsize(applet.size()));
        if (!out) {
            std::fprintf(stderr, "vxfx: cannot write %s\n", appletPath.c_str());
            return 1;
        }
    }
    const std::string logPath = Run.outDir + "/pieces.log";
    PieceLog = std::fopen(logPath.c_str(), "w");
    if (!PieceLog) {
        std::fprintf(stderr, "vxfx: cannot write %s\n", logPath.c_str());
        return 1;
    }
    // Headless unless the caller chose a video driver.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    EffectPieceObserver = LogPiece;
    SetEffectRunner(DriveEffect);
    std::vector<std::string> args = {"vxfx", appletPath, "-QUIET"};
    std::vector<char *> playerArgv;
    for (std::string &a : args)
        playerArgv.push_back(a.data());
    playerArgv.push_back(nullptr);
    const int status = PlayerMain(int(args.size()), playerArgv.data());
    EffectPieceObserver = nullptr;
    std::fclose(PieceLog);
    std::remove(appletPath.c_str());
    return status ? status : SaveError ? 1 : 0;
}
