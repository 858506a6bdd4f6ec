// The built player on damaged media: pictures, sounds, videos and fonts whose headers are cut
// short or claim more than any decoder may allocate, loaded by the script's commands from disk
// and linked into a plain and a compressed applet. Each command answers its refusal and the
// script goes on; none ends the player.
#include "support/player_test_support.h"

#include "common/error_codes.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

using namespace playertest;

namespace
{

using Bytes = std::vector<uint8_t>;

Bytes Text(const std::string &text)
{
    return Bytes(text.begin(), text.end());
}

void AppendBE32(Bytes &bytes, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(uint8_t(value >> shift));
}

// A GIMP picture of 1 x 1 whose colour map claims 2^30 colours: the decoder's allocator refuses
// the map, and its reader reads into what it got.
const Bytes kXcfOverTheCap = {0x67, 0x69, 0x6d, 0x70, 0x20, 0x78, 0x63, 0x66, 0x20, 0x66, 0x69,
                              0x6c, 0x65, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,
                              0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
                              0x0c, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// A TrueType table directory of the number of tables given, with none of them present.
Bytes TrueTypeDirectory(uint16_t tables)
{
    Bytes b;
    AppendBE32(b, 0x00010000);
    b.push_back(uint8_t(tables >> 8));
    b.push_back(uint8_t(tables));
    for (int i = 0; i < 6; i++)
        b.push_back(0);
    for (const char *tag : {"cmap", "glyf", "head"}) {
        b.insert(b.end(), tag, tag + 4);
        AppendBE32(b, 0);
        AppendBE32(b, 0x100);
        AppendBE32(b, 0x7FFFFFF0);
    }
    return b;
}

// An MP4 whose movie box claims 2 GB.
Bytes Mp4WithAHugeMovieBox()
{
    Bytes b;
    AppendBE32(b, 20);
    for (char c : std::string("ftypisom\0\0\2\0isom"))
        b.push_back(uint8_t(c));
    AppendBE32(b, 0x7FFFFFF0);
    for (char c : std::string("moovmvhd"))
        b.push_back(uint8_t(c));
    return b;
}

// A WAVE whose format chunk is cut, and a FLAC whose stream information claims 16 MB.
const Bytes kCutWave = Text(std::string("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0", 22));
const Bytes kFlacOverTheEnd = Text(std::string("fLaC\x00\xff\xff\xff\x10\x00\x10\x00", 12));
const Bytes kMp3TagOverTheEnd = Text(std::string("ID3\x04\x00\x00\x7f\x7f\x7f\x7f\xff\xfb", 12));

Bytes Cut(Bytes bytes, size_t size)
{
    bytes.resize(size);
    return bytes;
}

struct MediaFile {
    const char *name;
    Bytes bytes;
};

std::vector<MediaFile> Files()
{
    return {
        {"colours.xcf", kXcfOverTheCap},
        {"cut.xcf", Cut(kXcfOverTheCap, 18)},
        {"huge.xpm", Text("/* XPM */\nstatic char *p[] = {\n\"20000 20000 2 1\",\n\"a c #ff0000\",\n"
                          "\"b c #00ff00\",\n\"ab\"};\n")},
        {"cut.wav", kCutWave},
        {"long.flac", kFlacOverTheEnd},
        {"tag.mp3", kMp3TagOverTheEnd},
        {"huge.mp4", Mp4WithAHugeMovieBox()},
        {"cut.mp4", Cut(Mp4WithAHugeMovieBox(), 14)},
        {"tables.ttf", TrueTypeDirectory(0xFFFF)},
        {"cut.ttf", Cut(TrueTypeDirectory(3), 20)},
    };
}

struct Call {
    std::string label;
    std::string command;
    std::string arguments; // the assembly that loads r1 and up
    int argumentCount;
    std::string result; // what the command returns, as the console prints it
    int code;           // the error it leaves
};

std::string Load(int index, const std::string &value)
{
    return "    loadconst r" + std::to_string(index) + " " + value + "\n";
}

std::vector<Call> Calls()
{
    std::vector<Call> calls;
    for (const char *picture : {"colours.xcf", "cut.xcf", "huge.xpm"}) {
        const std::string file = "\"" + std::string(picture) + "\"";
        calls.push_back({std::string("brush ") + picture, "loadbrush", Load(1, "1") + Load(2, file), 2, "Nil",
                         ERR_LOADPICTURE2});
        calls.push_back({std::string("bgpic ") + picture, "loadbgpic", Load(1, "2") + Load(2, file), 2, "Nil",
                         ERR_LOADPICTURE2});
        calls.push_back({std::string("anim ") + picture, "loadanim", Load(1, "3") + Load(2, file), 2, "Nil",
                         ERR_OPENANIM2});
        calls.push_back({std::string("ispicture ") + picture, "ispicture", Load(1, file), 1, "false", 0});
    }
    for (const char *sound : {"cut.wav", "long.flac", "tag.mp3"}) {
        const std::string file = "\"" + std::string(sound) + "\"";
        calls.push_back({std::string("sample ") + sound, "loadsample", Load(1, "1") + Load(2, file), 2, "Nil",
                         ERR_OPENSOUND2});
        calls.push_back({std::string("music ") + sound, "openmusic", Load(1, "1") + Load(2, file), 2, "Nil",
                         ERR_OPENSOUND2});
    }
    for (const char *video : {"huge.mp4", "cut.mp4"})
        calls.push_back({std::string("video ") + video, "openvideo",
                         Load(1, "1") + Load(2, "\"" + std::string(video) + "\""), 2, "Nil", ERR_LOADVIDEO});
    for (const char *font : {"tables.ttf", "cut.ttf"}) {
        // The inbuilt engine is the one that opens font files.
        const std::string options = "    newtable r4 0 1\n    getglobal r5 \"getconstant\"\n" +
                                    Load(6, "\"#FONTENGINE_INBUILT\"") + "    call r5 2 2\n" +
                                    "    settable r4 \"engine\" r5\n";
        calls.push_back({std::string("font ") + font, "openfont",
                         Load(1, "1") + Load(2, "\"" + std::string(font) + "\"") + Load(3, "12") + options, 4,
                         "Nil", ERR_OPENFONT});
    }
    return calls;
}

// Each call with exit-on-error off, then a console line: its label, its result and the error.
std::string Script(const std::vector<Call> &calls)
{
    std::string text = ".source \"@damaged.vxs\"\n    getglobal r0 \"exitonerror\"\n    loadbool r1 0\n"
                       "    call r0 2 1\n";
    int line = 2;
    for (const Call &c : calls) {
        text += ".line " + std::to_string(line++) + "\n    getglobal r0 \"" + c.command + "\"\n" +
                c.arguments + "    call r0 " + std::to_string(c.argumentCount + 1) +
                " 2\n    getglobal r1 \"getlasterror\"\n    call r1 1 2\n    getglobal r2 \"debugprint\"\n" +
                Load(3, "\"" + c.label + ":\"") + "    move r4 r0\n    move r5 r1\n    call r2 4 1\n";
    }
    return text + "    return r0 1\n";
}

TEST(PlayerDamagedMedia, EveryLoaderRefusesFromDiskAndFromTheApplet)
{
    SKIP_WITHOUT_PLAYER();
    const std::vector<Call> calls = Calls();
    const Bytes chunk = vxasm::Assemble(Script(calls));
    std::vector<vxpack::LinkedFile> linked;
    for (const MediaFile &f : Files())
        linked.push_back({f.name, f.bytes});
    struct Way {
        const char *name;
        bool linked, compressed;
    };
    for (const Way &way : {Way{"from disk", false, false}, Way{"linked", true, false},
                           Way{"linked, compressed applet", true, true}}) {
        SCOPED_TRACE(way.name);
        TempDir dir;
        vxpack::AppletBuilder applet;
        if (way.linked) {
            applet.LinkedFiles(linked);
        } else {
            for (const MediaFile &f : Files())
                WriteBytes(dir.File(f.name), f.bytes);
        }
        WriteBytes(dir.File("damaged.vxa"), applet.Script(chunk).Build(way.compressed));
        const RunResult run = RunPlayer({dir.File("damaged.vxa"), "-QUIET", "-NOSOUND"}, dir.path());
        ASSERT_EQ(run.status, 0) << run.output;
        std::map<std::string, std::string> seen;
        std::istringstream lines(run.output);
        for (std::string text; std::getline(lines, text);) {
            const size_t colon = text.find(':');
            if (colon != std::string::npos) seen[text.substr(0, colon)] = text.substr(colon + 1);
        }
        for (const Call &c : calls) {
            SCOPED_TRACE(c.label);
            EXPECT_EQ(seen[c.label], " " + c.result + " " + std::to_string(c.code));
        }
    }
}

} // namespace
