// Fuzzes the command layer with short sequences over a few objects of each kind: pictures,
// brushes, text objects, layers, asynchronous effects, anims, moves, a movie and sprites are
// created, shown, drawn a frame at a time, resized, switched and freed in any order, so that
// an asynchronous draw that outlives what it points at is caught. Every input gets a fresh
// player with every library open and a small display on SDL's dummy drivers, shut down the
// way the player ends, starting from a second picture, a brush and a text object; ExitOnError
// is off, so a refused command only leaves its code.
//
// The input is a list of records: an opcode byte and three argument bytes (object slot,
// choice of size or position, effect id from the whole range or a number of the dictionary
// below). An opcode with its top bit set is followed by a frame of every kept draw.
// VX_FUZZ_TRACE=1 prints each call with its result and time.
#include "command_media.h"
#include "player_fuzz.h"

#include "gfx/graphics/frame_rate.h"
#include "kernel/registry/object_types.h"
#include "vxasm/vxasm.h"

#include <cctype>
#include <cfloat>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{

constexpr int kMaxSteps = 48;

bool Trace()
{
    static const bool on = std::getenv("VX_FUZZ_TRACE") != nullptr;
    return on;
}

// A clock that moves 20 ms each time it is read and never sleeps: effects, anims and moves
// go on at full speed while their timing still advances.
int64_t FakeNow()
{
    static int64_t now = 0;
    return now += 20000;
}
const FrameClock kNoWaitClock{FakeNow, [](int) {}};

std::string TempPath(const char *name)
{
    return "/tmp/vx_fuzz_commands_" + std::to_string(getpid()) + "_" + name;
}

void WriteFile(const std::string &path, const unsigned char *bytes, size_t size)
{
    if (FILE *file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes, 1, size, file);
        std::fclose(file);
    }
}

const std::string &GifPath()
{
    static const std::string path = TempPath("anim.gif");
    return path;
}

const std::string &MoviePath()
{
    static const std::string path = TempPath("movie.mkv");
    return path;
}

// The argument bytes of one record, read past the end as 0.
struct Bytes {
    const uint8_t *data;
    size_t size, at = 0;
    int Next() { return at < size ? data[at++] : 0; }
};

// An argument as the command receives it.
struct Arg {
    enum Kind { NUMBER, STRING, TABLE, HANDLE, NIL } kind;
    double number = 0;
    std::string text;
    // Table keys and numbers ("async", 1).
    std::vector<std::pair<const char *, double>> fields;
};

Arg Num(double n)
{
    return Arg{Arg::NUMBER, n, {}, {}};
}
Arg Str(const std::string &s)
{
    return Arg{Arg::STRING, 0, s, {}};
}
Arg Table(std::vector<std::pair<const char *, double>> fields)
{
    return Arg{Arg::TABLE, 0, {}, std::move(fields)};
}
// The async draw handle kept in slot n (nil when none was kept).
Arg Handle(int slot)
{
    return Arg{Arg::HANDLE, double(slot), {}, {}};
}

const char *kHandleNames[] = {"vxfuzz_h1", "vxfuzz_h2", "vxfuzz_h3"};

// A command's error code is handled (kept as the last error, with ExitOnError off) where
// script code calls it: each command is called through a chunk that takes the command and
// n arguments and calls it as a script line would.
constexpr int kMaxArgs = 8;
std::vector<uint8_t> Trampolines[kMaxArgs + 1];

void AssembleTrampolines()
{
    for (int n = 0; n <= kMaxArgs; n++)
        Trampolines[n] =
            vxasm::Assemble(".source \"@fuzz.vxs\"\n.params " + std::to_string(n + 1) +
                            "\n.line 1\n    call r0 " + std::to_string(n + 1) + " 2\n    return r0 2\n");
}

// Calls the global command; when keep is 1 to 3 its first result is kept as handle `keep`.
ErrorCode Call(VmState *vm, const char *name, const std::vector<Arg> &args, int keep = 0)
{
    lua_settop(vm, 0);
    if (args.size() > kMaxArgs ||
        VmLoadBuffer(vm, Trampolines[args.size()].data(), Trampolines[args.size()].size(), "fuzz") != 0)
        std::abort();
    // The globals hold the commands under their lower-case names, as compiled scripts name them.
    std::string global(name);
    for (char &ch : global)
        ch = char(std::tolower(static_cast<unsigned char>(ch)));
    lua_pushstring(vm, global.c_str());
    lua_gettable(vm, VM_GLOBALSINDEX);
    for (const Arg &arg : args) {
        switch (arg.kind) {
        case Arg::NUMBER:
            lua_pushnumber(vm, arg.number);
            break;
        case Arg::STRING:
            lua_pushstring(vm, arg.text.c_str());
            break;
        case Arg::NIL:
            VmPushNil(vm);
            break;
        case Arg::HANDLE:
            lua_pushstring(vm, kHandleNames[int(arg.number) - 1]);
            lua_gettable(vm, VM_GLOBALSINDEX);
            break;
        case Arg::TABLE:
            lua_newtable(vm);
            for (const auto &[key, value] : arg.fields) {
                lua_pushstring(vm, key);
                lua_pushnumber(vm, value);
                lua_settable(vm, -3);
            }
            break;
        }
    }
    const auto started = std::chrono::steady_clock::now();
    const ErrorCode code = lua_pcall(vm, int(args.size()) + 1, keep ? 1 : 0, 0);
    if (keep && code == 0) {
        lua_pushstring(vm, kHandleNames[keep - 1]);
        lua_pushvalue(vm, -2);
        lua_settable(vm, VM_GLOBALSINDEX);
    }
    // With ExitOnError off a refusal is only kept as the last error.
    if (Trace())
        std::fprintf(
            stderr, "  %s/%zu -> %d, last error %d, %.1f ms\n", name, args.size(), code, GetLastErrorCode(),
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
    lua_settop(vm, 0);
    VmDefaultAbortFlag = 0;
    return code;
}

// Small choices: sizes around the display's 64x48, positions in and out of it.
int Size(int b)
{
    static const int sizes[] = {1, 8, 17, 32, 48, 64, 80, 120};
    return sizes[b & 7];
}
int Position(int b)
{
    static const int positions[] = {0, 4, 20, -10, 40, 63, 70, -100};
    return positions[b & 7];
}
// Effect ids run over every known one, the random one and a few past both ends.
int Effect(int b)
{
    return b % 146 - 2;
}
int Slot(int b)
{
    return b % 3 + 1;
}

// The dictionary of numbers for angles, scales, sizes, coordinates and frames: ordinary ones,
// and those at the edges where a conversion or a one-sided range check goes wrong (no number
// at all, the infinities, the largest values, the ends of the 32-bit range and the first values
// past them, the smallest ones).
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kTiny = std::numeric_limits<double>::denorm_min();
// clang-format off
constexpr double kNumbers[32] = {
    0, 1, -1, 0.5, 2, 45, 360, 100000,                                   // ordinary
    kNaN, kInf, -kInf, DBL_MAX, -DBL_MAX, 1e300, 1e18, -1e18,             // no number, the largest
    2147483647.0, -2147483648.0, 2147483648.0, -2147483649.0,             // the ends of 32 bits
    4294967295.0, 4294967296.0, 536870912.0, -536870913.0,                // and past them
    1e9, -1e9, 65535, -65536, 99999, -0.5, kTiny, -kTiny};                // 16 bits, the smallest
// clang-format on
double Number(int b)
{
    return kNumbers[b & 31];
}

// The draw-tag and layer-style keys that take such a number; a shadow key comes with the
// shadow switched on.
const char *const kNumberKeys[16] = {
    "rotate", "scalex", "scaley",     "width",      "height", "anchorx", "shadowradius", "shadowsigma",
    "x",      "y",      "translatex", "translatey", "partx",  "party",   "partwidth",    "partheight"};
Arg NumberTable(int b, double number)
{
    const char *key = kNumberKeys[b & 15];
    if (std::strncmp(key, "shadow", 6) == 0) return Table({{"shadow", 1}, {key, number}});
    return Table({{key, number}});
}

// One record; false ends the sequence (End).
bool Step(VmState *vm, int op, int a, int b, int c)
{
    const int id = Slot(a);
    const double x = Position(b), y = Position(b >> 3);
    const double effect = Effect(c);
    const double speed = (b & 0x40) ? 20 : -1;
    const int keep = Slot(b >> 4);
    const double n = Number(c), m = Number(b >> 3);
    switch ((op & 0x7F) % 58) {
    case 0:
        Call(vm, "CreateBGPic", {Num(id), Num(Size(b)), Num(Size(b >> 3)), Num(c * 0x10101)});
        break;
    case 1:
        Call(vm, "LoadBGPic", {Num(id), Str(GifPath())});
        break;
    case 2:
        Call(vm, "DisplayBGPic", {Num(id)});
        break;
    case 3:
        Call(vm, "FreeBGPic", {Num(id)});
        break;
    case 4:
        Call(vm, "CreateBrush", {Num(id), Num(Size(b)), Num(Size(b >> 3)), Num(c * 0x10101)});
        break;
    case 5:
        Call(vm, "DisplayBrush", {Num(id), Num(x), Num(y)});
        break;
    case 6:
        Call(vm, "FreeBrush", {Num(id)});
        break;
    case 7:
        Call(vm, "CreateTextObject", {Num(id), Str(b & 1 ? "Hi\nthere" : "[color=#ff0000]x[/color]")});
        break;
    case 8:
        Call(vm, "DisplayTextObject", {Num(id), Num(x), Num(y)});
        break;
    case 9:
        Call(vm, "FreeTextObject", {Num(id)});
        break;
    case 10:
        Call(vm, "EnableLayers", {});
        break;
    case 11:
        Call(vm, "DisableLayers", {});
        break;
    case 12:
        Call(vm, "HideLayer", {Num(a % 5)});
        break;
    case 13:
        Call(vm, "ShowLayer", {Num(a % 5)});
        break;
    case 14:
        Call(vm, "RemoveLayer", {Num(a % 5)});
        break;
    case 15:
        Call(vm, "DisplayBrushFX",
             {Num(id), Num(x), Num(y), Table({{"type", effect}, {"speed", speed}, {"async", 1}})}, keep);
        break;
    case 16:
        Call(vm, "DisplayTextObjectFX",
             {Num(id), Num(x), Num(y), Table({{"type", effect}, {"speed", speed}, {"async", 1}})}, keep);
        break;
    case 17:
        Call(vm, "ShowLayerFX", {Num(a % 5), Table({{"type", effect}, {"speed", speed}, {"async", 1}})},
             keep);
        break;
    case 18:
        Call(vm, "HideLayerFX", {Num(a % 5), Table({{"type", effect}, {"speed", speed}, {"async", 1}})},
             keep);
        break;
    case 19:
        Call(vm, "RemoveLayerFX", {Num(a % 5), Table({{"type", effect}, {"speed", speed}, {"async", 1}})},
             keep);
        break;
    case 20:
        // Synchronous: runs to its end on the clock that never sleeps.
        Call(vm, "DisplayTransitionFX", {Num(id), Table({{"type", effect}, {"speed", 40}})});
        break;
    case 21:
        Call(vm, "DisplayBGPicPartFX",
             {Num(id), Num(x), Num(y), Num(Size(c)), Num(Size(c >> 3)),
              Table({{"type", effect}, {"speed", speed}, {"async", 1}, {"layers", double(b & 1)}})},
             keep);
        break;
    case 22:
        // A frame of every draw kept: whatever changed since reaches each of them.
        for (int slot = 1; slot <= 3; slot++)
            Call(vm, "AsyncDrawFrame", {Handle(slot)});
        break;
    case 23:
        Call(vm, "AsyncDrawFrame", {Handle(id), Num(c % 70)});
        break;
    case 24:
        Call(vm, "FinishAsyncDraw", {Handle(id)});
        break;
    case 25:
        Call(vm, "CancelAsyncDraw", {Handle(id)});
        break;
    case 26:
        Call(vm, "ChangeDisplaySize", {Num(Size(b)), Num(Size(b >> 3))});
        break;
    case 27:
        Call(vm, "CreateAnim", {Num(id), Num(Slot(b)), Num(8), Num(8), Num(c % 5), Num(2)});
        break;
    case 28:
        Call(vm, "LoadAnim", {Num(id), Str(GifPath())});
        break;
    case 29:
        Call(vm, "PlayAnim", {Num(id), Num(x), Num(y), Table({{"async", 1}, {"times", 2}})}, keep);
        break;
    case 30:
        Call(vm, "DisplayAnimFrame", {Num(id), Num(x), Num(y), Num(c % 6)});
        break;
    case 31:
        Call(vm, "FreeAnim", {Num(id)});
        break;
    case 32:
        Call(vm, "MoveAnim",
             {Num(id), Num(x), Num(y), Num(Position(c)), Num(Position(c >> 3)),
              Table({{"async", 1}, {"speed", 8}})},
             keep);
        break;
    case 33:
        Call(vm, "MoveBrush",
             {Num(id), Num(x), Num(y), Num(Position(c)), Num(Position(c >> 3)),
              Table({{"async", 1}, {"speed", 8}})},
             keep);
        break;
    case 34:
        Call(vm, "MoveTextObject",
             {Num(id), Num(x), Num(y), Num(Position(c)), Num(Position(c >> 3)),
              Table({{"async", 1}, {"speed", 8}})},
             keep);
        break;
    case 35:
        Call(vm, "OpenVideo", {Num(id), Str(MoviePath())});
        break;
    case 36:
        Call(vm, "PlayVideo", {Num(id), Num(x), Num(y), Table({{"uselayer", double(c & 1)}})});
        break;
    case 37:
        Call(vm, "StopVideo", {Num(id)});
        break;
    case 38:
        Call(vm, "CloseVideo", {Num(id)});
        break;
    case 39:
        Call(vm, "DisplayVideoFrame", {Num(id), Num(x), Num(y), Num((c % 8) * 100)});
        break;
    case 40:
        Call(vm, "SeekVideo", {Num(id), Num((c % 8) * 100)});
        break;
    case 41:
        Call(vm, "CreateSprite", {Num(id), Num(c & 1 ? OBJ_ANIM : OBJ_BRUSH), Num(Slot(b))});
        break;
    case 42:
        Call(vm, "DisplaySprite", {Num(id), Num(x), Num(y), Num(c % 4)});
        break;
    case 43:
        Call(vm, (c & 1) ? "FreeSprite" : "RemoveSprite", {Num(id)});
        break;
    case 44:
        Call(vm, (c & 1) ? "ScaleBGPic" : "ScaleBrush", {Num(id), Num(Size(b)), Num(Size(b >> 3))});
        break;
    case 45:
        if (c & 1)
            Call(vm, "EndSelect", {});
        else
            Call(vm, (c & 2) ? "SelectBGPic" : "SelectBrush", {Num(id)});
        break;
    case 46:
        Call(vm, "InsertLayer",
             {Num(a % 5), Num(c & 1 ? OBJ_TEXTOBJECT : OBJ_BRUSH), Num(Slot(b)), Num(x), Num(y)});
        break;
    case 47:
        Call(vm, "End", {});
        return false;
    case 48:
        if ((b & 3) == 3)
            Call(vm, "TransformBrush", {Num(id), Num(n), Num(0), Num(0), Num(1)});
        else if (b & 2)
            Call(vm, "RotateBrush", {Num(id), Num(30), Num(n), Num(m)});
        else
            Call(vm, "RotateBrush", {Num(id), Num(n)});
        break;
    case 49:
        Call(vm, (b & 1) ? "ScaleTextObject" : "ScaleBrush", {Num(id), Num(n), Num(Size(b))});
        break;
    case 50:
        Call(vm, (b & 8) ? "DisplayTextObject" : "DisplayBrush",
             {Num(id), Num(x), Num(y), NumberTable(b, n)});
        break;
    case 51:
        Call(vm, "SetLayerStyle", {Num(a % 5), NumberTable(b, n)});
        break;
    case 52:
        if (b & 1)
            Call(vm, "RotateLayer", {Num(a % 5), Num(n)});
        else
            Call(vm, "RotateTextObject", {Num(id), Num(n)});
        break;
    case 53:
        if (b & 1)
            Call(vm, "DisplaySprite", {Num(id), Num(n), Num(m)});
        else
            Call(vm, "DisplaySprite", {Num(id), Num(x), Num(y), Num(n)});
        break;
    case 54:
        Call(vm, "DisplayAnimFrame", {Num(id), Num(x), Num(y), Num(n)});
        break;
    case 55:
        Call(vm, "AsyncDrawFrame", {Handle(id), Num(n)});
        break;
    case 56:
        Call(vm, (b & 1) ? "CreateBrush" : "CreateBGPic", {Num(id), Num(n), Num(m), Num(0x336699)});
        break;
    case 57:
        Call(vm, "DisplayBrush", {Num(id), Num(n), Num(m)});
        break;
    }
    return true;
}

VmState *OpenPlayer()
{
    VmState *vm = OpenFuzzPlayer();
    if (!vm) return nullptr;
    if (!std::getenv("VX_FUZZ_EXIT_ON_ERROR")) Call(vm, "ExitOnError", {Num(0)});
    Call(vm, "CreateDisplay", {Num(1), Table({{"width", 64}, {"height", 48}})});
    Call(vm, "OpenDisplay", {Num(1)});
    // A scene to start from, so that short sequences reach the changes under a running draw:
    // a second picture of another size, a brush and a text object.
    Call(vm, "CreateBGPic", {Num(2), Num(32), Num(24), Num(0x336699)});
    Call(vm, "CreateBrush", {Num(1), Num(48), Num(32), Num(0xFF8000)});
    Call(vm, "CreateTextObject", {Num(1), Str("Hi")});
    return vm;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    UseDummyDrivers();
    SetFrameClock(&kNoWaitClock);
    AssembleTrampolines();
    WriteFile(GifPath(), kCommandGifAnim, sizeof kCommandGifAnim);
    WriteFile(MoviePath(), kCommandMovie, sizeof kCommandMovie);
    std::atexit([] {
        unlink(GifPath().c_str());
        unlink(MoviePath().c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto opening = std::chrono::steady_clock::now();
    VmState *vm = OpenPlayer();
    if (!vm) std::abort();
    if (Trace())
        std::fprintf(
            stderr, "  open %.1f ms\n",
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - opening).count());
    Bytes bytes{data, size};
    for (int step = 0; step < kMaxSteps && bytes.at < size; step++) {
        const int op = bytes.Next(), a = bytes.Next(), b = bytes.Next(), c = bytes.Next();
        if (!Step(vm, op, a, b, c)) break;
        // The top bit of the opcode: then a frame of every kept draw, as a script's loop draws.
        if (op & 0x80)
            for (int slot = 1; slot <= 3; slot++)
                Call(vm, "AsyncDrawFrame", {Handle(slot)});
    }
    const auto closing = std::chrono::steady_clock::now();
    CloseFuzzPlayer(vm);
    if (Trace())
        std::fprintf(
            stderr, "  close %.1f ms\n",
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - closing).count());
    return 0;
}
