// The built-in 8SVX, 16SV and WAVE readers against sox and ffmpeg, their chunk cases, the
// files they refuse, and the native reader over FFmpeg for the formats they do not know.
#include "sound_fixture.h"

#include "common/error_codes.h"
#include "kernel/vfs/vfs.h"
#include "media/sound/sound_reader.h"
#include "media/sound/sound_stream.h"

#include <cstdlib>
#include <cstring>

namespace
{

using namespace soundtest;

void Put16(std::string &out, uint32_t value, bool big)
{
    const char bytes[2] = {static_cast<char>(big ? value >> 8 : value),
                           static_cast<char>(big ? value : value >> 8)};
    out.append(bytes, 2);
}
void Put32(std::string &out, uint32_t value, bool big)
{
    Put16(out, big ? value >> 16 : value & 0xFFFF, big);
    Put16(out, big ? value & 0xFFFF : value >> 16, big);
}
// The chunk with its size field, or with the given size whatever the body holds.
std::string Chunk(const char *id, const std::string &body, bool big, int64_t size = -1)
{
    std::string out(id, 4);
    Put32(out, static_cast<uint32_t>(size < 0 ? static_cast<int64_t>(body.size()) : size), big);
    out += body;
    if (body.size() & 1) out += '\0';
    return out;
}
// A WAVE "fmt " body of PCM.
std::string WaveFmt(int tag, int channels, uint32_t rate, int bits)
{
    std::string out;
    Put16(out, static_cast<uint32_t>(tag), false);
    Put16(out, static_cast<uint32_t>(channels), false);
    Put32(out, rate, false);
    Put32(out, rate * static_cast<uint32_t>(channels * bits / 8), false);
    Put16(out, static_cast<uint32_t>(channels * bits / 8), false);
    Put16(out, static_cast<uint32_t>(bits), false);
    return out;
}
std::string Riff(const std::string &chunks)
{
    std::string out = "RIFF";
    Put32(out, static_cast<uint32_t>(chunks.size() + 4), false);
    return out + "WAVE" + chunks;
}
// An 8SVX or 16SV file of the chunks after VHDR.
std::string Iff(const char *type, uint16_t rate, const std::string &chunks)
{
    std::string vhdr(12, '\0');
    Put16(vhdr, rate, true);
    vhdr += std::string("\x01\x00", 2);
    Put32(vhdr, 0x10000, true);
    std::string body = std::string(type, 4) + Chunk("VHDR", vhdr, true) + chunks;
    std::string out = "FORM";
    Put32(out, static_cast<uint32_t>(body.size()), true);
    return out + body;
}

// Every built-in format the player reads, as sox writes it.
TEST_F(SoundTest, BuiltinReadersDeliverWhatSoxDecodes)
{
    struct Case {
        const char *file, *options;
        int rate, channels, bits;
    };
    const Case cases[] = {
        {"m8.wav", "-r 8000 -c 1 -b 8 -e unsigned", 8000, 1, 8},
        {"s8.wav", "-r 11025 -c 2 -b 8 -e unsigned", 11025, 2, 8},
        {"m16.wav", "-r 22050 -c 1 -b 16", 22050, 1, 16},
        {"s16.wav", "-r 44100 -c 2 -b 16", 44100, 2, 16},
        {"m.8svx", "-r 8000 -c 1", 8000, 1, 8},
        {"s.8svx", "-r 16000 -c 2", 16000, 2, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        Shell(std::string("sox -n ") + c.options + " '" + Path(c.file) + "' synth 0.25 sine 440 sine 660");
        const std::vector<int32_t> expected = SoxPcm(Path(c.file));
        ASSERT_EQ(expected.size(), static_cast<size_t>(c.rate / 4 * c.channels));
        ASSERT_EQ(Call("LoadSample", {1, Path(c.file), Fields({{"loader", "inbuilt"}})}), 0);
        SampleObject *sample = Sample(1);
        ASSERT_NE(sample, nullptr);
        EXPECT_EQ(sample->pitch, c.rate);
        EXPECT_EQ(SampleFormatChannels(sample->code), c.channels);
        EXPECT_EQ(SampleFormatBits(sample->code), c.bits);
        EXPECT_EQ(Values16(1), expected);
        if (c.bits == 16) {
            // Machine order: the buffer holds the bytes sox writes little-endian.
            const std::string raw = Read(Path(c.file) + ".raw");
            ASSERT_EQ(static_cast<size_t>(SampleBufferBytes(sample->buffer)), raw.size());
            EXPECT_EQ(std::memcmp(sample->buffer->data, raw.data(), raw.size()), 0);
            EXPECT_TRUE(sample->buffer->format.flags & PCM_MACHINEORDER);
        }
        // GetSampleData hands out the stored values.
        ASSERT_EQ(Call("GetSampleData", {1}), 0);
        EXPECT_EQ(Number(2), static_cast<double>(c.rate / 4));
        EXPECT_EQ(NumberAt(1, 5) * (c.bits == 8 ? 256 : 1), expected[5]);
    }
}

// A LIST chunk of odd size between "fmt " and "data" is stepped over with its pad byte.
TEST_F(SoundTest, WaveReaderSkipsListChunk)
{
    Shell("sox -n -r 8000 -c 2 -b 16 '" + Path("plain.wav") + "' synth 0.1 sine 300 sine 500");
    const std::string plain = Read(Path("plain.wav"));
    ASSERT_GT(plain.size(), 44u);
    std::string chunks = plain.substr(12, 24) + Chunk("LIST", "INFOx", false) + plain.substr(36);
    Write("list.wav", Riff(chunks));
    ASSERT_EQ(Call("LoadSample", {1, Path("list.wav"), Fields({{"loader", "inbuilt"}})}), 0);
    EXPECT_EQ(Values16(1), SoxPcm(Path("plain.wav")));
}

// 16SV: big-endian, the left channel whole before the right one; ffmpeg agrees.
TEST_F(SoundTest, Iff16svStereoMatchesFfmpeg)
{
    const std::string path = Path("s.16sv");
    Shell("/usr/bin/python3 -c \"import struct\n"
          "n=1000\nleft=[(i*97)%65536-32768 for i in range(n)]\nright=[-((i*31)%30000) for i in range(n)]\n"
          "body=struct.pack('>%dh'%n,*left)+struct.pack('>%dh'%n,*right)\n"
          "vhdr=struct.pack('>IIIHBBI',n,0,0,12000,1,0,65536)\n"
          "c=b'16SV'+b'VHDR'+struct.pack('>I',20)+vhdr+b'CHAN'+struct.pack('>II',4,6)+b'BODY'+struct.pack('>"
          "I',len(body))+body\n"
          "open('" +
          path + "','wb').write(b'FORM'+struct.pack('>I',len(c))+c)\"");
    ASSERT_EQ(Call("LoadSample", {1, path, Fields({{"loader", "inbuilt"}})}), 0);
    SampleObject *sample = Sample(1);
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->code, SAMPLE_STEREO16);
    EXPECT_EQ(sample->pitch, 12000);
    const std::vector<int32_t> values = Values16(1);
    ASSERT_EQ(values.size(), 2000u);
    EXPECT_EQ(values[2], 97 - 32768);
    EXPECT_EQ(values[3], -31);
    EXPECT_EQ(values, FfmpegPcm(path));

    // 600 frames from frame 500 deliver the 500 left, with the end set; a seek to the total
    // leaves the position.
    SoundStream *stream = nullptr;
    ASSERT_EQ(OpenSoundStream(path.c_str(), "inbuilt", "", 0, &stream, nullptr), 0);
    EXPECT_EQ(stream->frameTotal, 1000);
    SeekSoundStream(stream, 500);
    SeekSoundStream(stream, 1000);
    std::vector<int16_t> frames(1200, 7);
    int end = 0;
    EXPECT_EQ(ReadSoundFrames(stream, frames.data(), 600, &end), 500);
    EXPECT_EQ(end, 1);
    EXPECT_EQ(frames[0], values[1000]);
    EXPECT_EQ(frames[999], values[1999]);
    CloseSoundStream(stream);
}

// Files the built-in readers take or refuse, by their chunks. Refused ones give 1357 with
// "inbuilt" alone, naming the file.
TEST_F(SoundTest, BuiltinReaderChunkCases)
{
    std::string pcm8;
    for (int i = 0; i < 40; i++)
        pcm8 += static_cast<char>(i * 3 - 60);
    std::string chan2;
    Put32(chan2, 2, true);
    std::string chan6;
    Put32(chan6, 6, true);
    std::string wide;
    Put16(wide, 0x1234, false);
    Put16(wide, 0x8001, false);
    const std::string fmt16 = Chunk("fmt ", WaveFmt(1, 1, 8000, 16), false);
    struct Case {
        const char *name;
        std::string bytes;
        int frames; // -1: refused
        int code;
        std::vector<int32_t> first;
    };
    const Case cases[] = {
        {"odd ANNO before CHAN and BODY",
         Iff("8SVX", 8000,
             Chunk("ANNO", "abc", true) + Chunk("CHAN", chan2, true) + Chunk("BODY", pcm8, true)),
         40,
         SAMPLE_MONO8,
         {-60 * 256, -57 * 256}},
        {"CHAN 6 splits the body",
         Iff("8SVX", 8000, Chunk("CHAN", chan6, true) + Chunk("BODY", pcm8, true)),
         20,
         SAMPLE_STEREO8,
         {-60 * 256, 0}},
        {"8SVX rate 0", Iff("8SVX", 0, Chunk("BODY", pcm8, true)), -1, 0, {}},
        {"16SV rate 0", Iff("16SV", 0, Chunk("BODY", pcm8, true)), -1, 0, {}},
        {"BODY beyond the file",
         Iff("8SVX", 8000, Chunk("BODY", pcm8, true, 0x7FFFFFF0)),
         40,
         SAMPLE_MONO8,
         {}},
        {"16-bit order", Riff(fmt16 + Chunk("data", wide, false)), 2, SAMPLE_MONO16, {0x1234, -32767}},
        {"data size of a pipe",
         Riff(fmt16 + Chunk("data", wide, false, 0xFFFFFFFF)),
         2,
         SAMPLE_MONO16,
         {0x1234}},
        {"float tag",
         Riff(Chunk("fmt ", WaveFmt(3, 1, 8000, 16), false) + Chunk("data", wide, false)),
         -1,
         0,
         {}},
        {"24 bits",
         Riff(Chunk("fmt ", WaveFmt(1, 1, 8000, 24), false) + Chunk("data", wide + "xx", false)),
         -1,
         0,
         {}},
        {"data before fmt", Riff(Chunk("data", wide, false) + fmt16), -1, 0, {}},
        {"4 channels",
         Riff(Chunk("fmt ", WaveFmt(1, 4, 8000, 16), false) + Chunk("data", wide + wide, false)),
         -1,
         0,
         {}},
    };
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "case" + std::to_string(index++);
        Write(name, c.bytes);
        const ErrorCode code = Call("LoadSample", {1, Path(name), Fields({{"loader", "inbuilt"}})});
        if (c.frames < 0) {
            EXPECT_EQ(code, ERR_OPENSOUND2);
            EXPECT_NE(Message(code).find('"' + name + '"'), std::string::npos) << Message(code);
            continue;
        }
        ASSERT_EQ(code, 0);
        SampleObject *sample = Sample(1);
        ASSERT_NE(sample, nullptr);
        EXPECT_EQ(SampleFrames(sample), c.frames);
        EXPECT_EQ(sample->code, c.code);
        const std::vector<int32_t> values = Values16(1);
        for (size_t i = 0; i < c.first.size(); i++)
            EXPECT_EQ(values.at(i), c.first[i]) << i;
    }
}

// Each source refuses a broken file in its own way: a header it knows but cannot use, a
// file no plug-in takes, the platform decoder's own code; a module is only found broken
// when it loads. OpenMusic turns every one into 1357 naming the file. A source added to the
// table without a case here fails the test.
TEST_F(SoundTest, EveryReaderRefusesABrokenFileWithTheSameCode)
{
    std::string markOnly(kSoundSniffSize - 4, '\0');
    markOnly += "M.K.";
    struct Case {
        SoundSourceKind kind;
        std::string bytes;
        const char *loaders; // the stages OpenMusic may try
        SoundOpenStatus status;
    };
    const Case cases[] = {
        {SOURCE_PLUGIN, "not a sound at all", "default", SoundOpenStatus::NotMine},
        {SOURCE_8SVX, Iff("8SVX", 0, Chunk("BODY", "abcd", true)), "inbuilt", SoundOpenStatus::Damaged},
        {SOURCE_16SV, Iff("16SV", 0, Chunk("BODY", "abcd", true)), "inbuilt", SoundOpenStatus::Damaged},
        {SOURCE_WAVE, Riff(Chunk("data", "abcd", false)), "inbuilt", SoundOpenStatus::Damaged},
        // A module is taken by its mark and refused by the module loader.
        {SOURCE_MODULE, markOnly, "inbuilt", SoundOpenStatus::Opened},
        {SOURCE_NATIVE, "not a sound at all", "native", SoundOpenStatus::Failed},
    };
    for (const SoundReader &row : SoundReaderRows()) {
        if (!row.open) continue; // the PCM queue, which no file opens
        SCOPED_TRACE(row.kind);
        const Case *c = nullptr;
        for (const Case &candidate : cases)
            if (candidate.kind == row.kind) c = &candidate;
        ASSERT_NE(c, nullptr) << "no broken file for this source";
        const std::string name = "broken" + std::to_string(row.kind);
        Write(name, c->bytes);
        const std::string path = Path(name);

        SoundOpenRequest request{path.c_str(), nullptr, nullptr, 0, nullptr};
        if (row.sniff) {
            EXPECT_EQ(row.sniff(reinterpret_cast<const uint8_t *>(c->bytes.data()), c->bytes.size()), 1);
            request.file = VfsOpenFile(path.c_str(), VFS_READ, nullptr);
            ASSERT_NE(request.file, nullptr);
        }
        SoundStream stream{};
        stream.reader = &row;
        ErrorCode error = 0;
        // The row closes the file it refuses: the leak check sees one that stays open.
        const SoundOpenStatus status = row.open(request, &stream, &error);
        EXPECT_EQ(status, c->status);
        if (status == SoundOpenStatus::Opened)
            row.close(&stream);
        else
            EXPECT_EQ(stream.handle, nullptr);
        EXPECT_EQ(error, status == SoundOpenStatus::Failed ? ERR_OPENSOUND2 : 0);

        const ErrorCode code = Call("OpenMusic", {1, path, Fields({{"loader", c->loaders}})});
        EXPECT_EQ(code, ERR_OPENSOUND2);
        EXPECT_EQ(Message(code), "Sound file \"" + name + "\" is in an unknown/unsupported format!");
    }
}

// A load holds its PCM up to the cap, and no byte more, whichever reader decodes it.
TEST_F(SoundTest, LoadsStopAtTheCap)
{
    // 800 mono 16-bit frames: 1600 bytes of PCM.
    Shell("sox -n -r 8000 -c 1 -b 16 '" + Path("cap.wav") + "' synth 0.1 sine 300");
    Shell("sox -n -r 8000 -c 1 -b 16 '" + Path("cap.flac") + "' synth 0.1 sine 300");
    struct Case {
        const char *file, *loader;
        int64_t cap;
        ErrorCode code;
    };
    const Case cases[] = {{"cap.wav", "inbuilt", 1600, 0},
                          {"cap.wav", "inbuilt", 1599, ERR_MEM},
                          {"cap.flac", "native", 1600, 0},
                          {"cap.flac", "native", 1599, ERR_MEM},
                          {"cap.flac", "native", 1, ERR_MEM}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.cap));
        SampleBuffer *buffer = nullptr;
        ASSERT_EQ(LoadSampleSource(Path(c.file).c_str(), c.loader, "", &buffer, nullptr, c.cap), c.code);
        if (c.code) continue;
        EXPECT_EQ(buffer->frames, 800);
        FreeSampleBuffer(buffer);
    }
}

// A 4-channel WAVE that the built-in reader leaves goes to the native reader, mixed to two.
TEST_F(SoundTest, NativeReaderTakesWhatBuiltinRefuses)
{
    Shell("sox -n -r 8000 -c 4 -b 16 '" + Path("quad.wav") + "' synth 0.5 sine 300");
    ASSERT_EQ(Call("LoadSample", {1, Path("quad.wav")}), 0);
    SampleObject *sample = Sample(1);
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->code, SAMPLE_STEREO16);
    EXPECT_EQ(SampleFrames(sample), 4000);
}

// MP3, FLAC, Ogg and 24-bit WAV through FFmpeg: the totals ffprobe gives, the PCM ffmpeg
// decodes; "inbuilt" alone refuses them naming the file.
TEST_F(SoundTest, NativeFilesMatchFfmpeg)
{
    Shell("sox -n -r 44100 -c 2 -b 16 '" + Path("source.wav") + "' synth 1.3 sine 440 sine 554");
    const char *const files[] = {"a.mp3", "a.flac", "a.ogg", "a24.wav"};
    for (const char *file : files) {
        SCOPED_TRACE(file);
        const std::string path = Path(file);
        const std::string codec = std::string(file) == "a24.wav" ? " -c:a pcm_s24le" : "";
        Shell("ffmpeg -v error -y -i '" + Path("source.wav") + "'" + codec + " '" + path + "'");
        const std::vector<int32_t> expected = FfmpegPcm(path);
        ASSERT_FALSE(expected.empty());

        const ErrorCode refused = Call("LoadSample", {1, path, Fields({{"loader", "inbuilt"}})});
        EXPECT_EQ(refused, ERR_OPENSOUND2);
        EXPECT_NE(Message(refused).find('"' + std::string(file) + '"'), std::string::npos)
            << Message(refused);

        ASSERT_EQ(Call("LoadSample", {1, path}), 0);
        EXPECT_EQ(Values16(1), expected);
        SoundStream *stream = nullptr;
        ASSERT_EQ(OpenSoundStream(path.c_str(), "native", "", 0, &stream, nullptr), 0);
        const std::string probed = Shell(
            "ffprobe -v error -select_streams a:0 -show_entries stream=duration_ts,time_base -of csv=p=0 '" +
            path + "'");
        const size_t slash = probed.find('/'), comma = probed.find(',');
        ASSERT_NE(comma, std::string::npos) << probed;
        // time_base,duration_ts
        const double base = std::atof(probed.substr(0, slash).c_str()) /
                            std::atof(probed.substr(slash + 1, comma - slash - 1).c_str());
        const double ticks = std::atof(probed.substr(comma + 1).c_str());
        EXPECT_EQ(stream->frameTotal, static_cast<int64_t>(ticks * base * 44100 + 0.5)) << probed;
        CloseSoundStream(stream);
    }
}

// A sound file inside a virtual file decodes in place: nothing lands in the temporary folder.
TEST_F(SoundTest, NativeReaderReadsVirtualFilesInPlace)
{
    Shell("sox -n -r 22050 -c 1 '" + Path("v.flac") + "' synth 0.5 sine 440");
    const std::string bytes = Read(Path("v.flac"));
    VirtualStringFile *record = VfsNewStringFile("file", bytes.data(), static_cast<int64_t>(bytes.size()), 0);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(VfsAddStringFile(record, 7001), 1);
    char name[256];
    ASSERT_EQ(MakeChunkName("file", name, sizeof name, -1, 0, 7001, "unused"), 1);
    ASSERT_EQ(mkdir(Path("tmp").c_str(), 0700), 0);
    const char *saved = std::getenv("TMPDIR");
    const std::string savedText = saved ? saved : "";
    setenv("TMPDIR", Path("tmp").c_str(), 1);
    const ErrorCode code = Call("LoadSample", {1, name});
    if (saved)
        setenv("TMPDIR", savedText.c_str(), 1);
    else
        unsetenv("TMPDIR");
    VfsFreeStringFile(record);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(Values16(1), FfmpegPcm(Path("v.flac")));
    EXPECT_EQ(Shell("ls -A '" + Path("tmp") + "'"), "");
}

} // namespace
