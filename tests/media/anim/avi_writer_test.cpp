// The AVI writer read back by FFmpeg: codec, frame count, rate and audio layout, PSNR
// against the source pictures, silent audio, pad bytes, "AVIX" parts, the rates and index
// limits it refuses, the average byte rate, and the old file kept when a write is dropped.
#include "media/anim/avi_writer.h"

#include "common/byte_order.h"
#include "common/error_codes.h"
#include "gfx/bitmap/bitmap.h"
#include "support/player_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

using Pixels = std::vector<uint32_t>;

// Smooth colours that move with the frame: what JPEG keeps well.
Pixels Gradient(int w, int h, int frame)
{
    // One factor is widened first, so the product is computed in size_t.
    Pixels p(size_t(w) * h);
    // Each frame adds 9 to red and 5 to blue. At 160x120 the largest red is 159 * 200 / 160 = 198,
    // plus 4 * 9 = 234 in the fifth frame, so no channel of the PSNR pictures runs past its byte.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            p[size_t(y) * w + x] = 0xFF000000u | uint32_t(x * 200 / w + frame * 9) << 16 |
                                   uint32_t(y * 255 / h) << 8 | uint32_t((x + y) * 200 / (w + h) + frame * 5);
    return p;
}

// Noise: JPEG frames of several kilobytes even when small.
Pixels Noise(int w, int h, uint32_t seed)
{
    Pixels p(size_t(w) * h);
    // Wraps modulo 2^32 by design. The same seed gives the same picture, so the JPEG sizes do not
    // vary between runs, and seed 0 works too, as it starts from 1.
    uint32_t s = seed * 2654435761u + 1;
    for (uint32_t &v : p) {
        s = s * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, the lowest one merely
        // alternating, so they are shifted out and the upper 24 bits become the colour.
        v = 0xFF000000u | (s >> 8);
    }
    return p;
}

// Each test gets a new directory of its own, and the whole of it goes in TearDown, including PCM,
// PPM or PNG files that a test adds beside out_.
class AviWriterTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // An array and not a pointer to a literal, because mkdtemp writes the name it chose over
        // the X characters.
        char pattern[] = "/tmp/vxaviXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        out_ = dir_ + "/out.avi";
    }
    void TearDown() override { playertest::RunProgram({"/bin/rm", "-rf", dir_}); }

    // The caller owns the result and disposes of it. The source rows are w * 4 bytes apart, as a
    // pixel is one uint32_t.
    static BitMap *MakeBitMap(const Pixels &p, int w, int h)
    {
        BitMap *b = NewBitMap(w, h, 0, nullptr);
        EXPECT_NE(b, nullptr);
        if (b) WriteARGBToBitMap(p.data(), 0, 0, w * 4, b, 0, 0, w, h);
        return b;
    }
    // Wraps one picture in a bitmap for a single WriteAviFrame call and disposes of it right
    // after, whatever the code, so the writer cannot depend on a bitmap outliving the call.
    static ErrorCode Write(AviWriter *w, const Pixels &p, int width, int height)
    {
        BitMap *b = MakeBitMap(p, width, height);
        ErrorCode code = WriteAviFrame(w, b);
        DisposeBitMap(b);
        return code;
    }

    static std::string Run(const std::vector<std::string> &argv)
    {
        playertest::RunResult r = playertest::RunProgram(argv);
        EXPECT_EQ(r.status, 0) << r.output;
        return r.output;
    }
    // "key=value" lines of ffprobe for one stream.
    std::string Probe(const std::string &stream, const std::string &entries)
    {
        // The nw=1 setting leaves out the section lines around the values, and -count_frames makes
        // nb_read_frames a count of decoded frames. The values come in ffprobe's own order, not in
        // that of the entries asked for.
        return Run({"/usr/bin/ffprobe", "-v", "error", "-count_frames", "-select_streams", stream,
                    "-show_entries", "stream=" + entries, "-of", "default=nw=1", out_});
    }
    std::vector<uint8_t> FileBytes() const
    {
        std::ifstream in(out_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::string dir_, out_;
};

TEST_F(AviWriterTest, FfmpegReadsEveryFrameAtTheRateWithASilentTrack)
{
    struct Case {
        int fps;
        const char *rate;
        int sampleRate, samplesPerFrame;
    };
    // For 24 fps, 1000000 / 24 is cut to 41666 microseconds, so the rate read back is 1000000 /
    // 41666 = 500000/20833. A frame takes 44100 / 24 = 1837.5 samples, cut to 1837, and the sample
    // rate becomes 1837 * 24 = 44088 to keep the sound as long as the picture. The other two rates
    // divide without a remainder.
    const Case cases[] = {
        {25, "25/1", 44100, 1764}, {24, "500000/20833", 44088, 1837}, {10, "10/1", 44100, 4410}};
    const int w = 96, h = 64, n = 7;
    for (const Case &c : cases) {
        AviWriter *writer = nullptr;
        ASSERT_EQ(OpenAviWriter(out_.c_str(), c.fps, w, h, 90, "clip", &writer), 0);
        // The fields are read while the writer is open; after CloseAviWriter the pointer is not
        // used again.
        EXPECT_EQ(writer->sampleRate, c.sampleRate);
        EXPECT_EQ(writer->samplesPerFrame, c.samplesPerFrame);
        EXPECT_EQ(writer->usPerFrame, uint32_t(1000000 / c.fps));
        for (int i = 0; i < n; i++)
            ASSERT_EQ(Write(writer, Gradient(w, h, i), w, h), 0);
        ASSERT_EQ(CloseAviWriter(writer), 0);

        EXPECT_EQ(Probe("v:0", "codec_name,width,height,r_frame_rate,nb_read_frames"),
                  "codec_name=mjpeg\nwidth=96\nheight=64\nr_frame_rate=" + std::string(c.rate) +
                      "\nnb_read_frames=" + std::to_string(n) + "\n")
            << c.fps << " fps";
        EXPECT_EQ(Probe("a:0", "codec_name,sample_rate,channels"),
                  "codec_name=pcm_s16le\nsample_rate=" + std::to_string(c.sampleRate) + "\nchannels=2\n")
            << c.fps << " fps";
        // A clean decode prints nothing.
        EXPECT_EQ(Run({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-i", out_, "-f", "null", "-"}), "");

        // The audio track: samples per frame x frames of zeros.
        const std::string pcm = dir_ + "/audio.raw";
        // The -y option lets later rounds replace the audio.raw of the round before without a
        // question.
        Run({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y", "-i", out_, "-map", "0:a", "-f", "s16le",
             pcm});
        std::ifstream in(pcm, std::ios::binary);
        const std::string audio{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // A sample takes 4 bytes, two channels of 16 bits: at 25 fps that is 1764 * 4 * 7 = 49392
        // bytes.
        EXPECT_EQ(audio.size(), size_t(c.samplesPerFrame) * 4 * n) << c.fps << " fps";
        EXPECT_EQ(audio.find_first_not_of('\0'), std::string::npos) << c.fps << " fps";
    }
}

TEST_F(AviWriterTest, FramesKeepTheirPicturesAtQuality90)
{
    const int w = 160, h = 120, n = 5;
    AviWriter *writer = nullptr;
    ASSERT_EQ(OpenAviWriter(out_.c_str(), 25, w, h, 90, "psnr", &writer), 0);
    for (int i = 0; i < n; i++) {
        const Pixels p = Gradient(w, h, i);
        ASSERT_EQ(Write(writer, p, w, h), 0);
        // The source as PNG, through a PPM.
        const std::string ppm = dir_ + "/src.ppm";
        std::ofstream out(ppm, std::ios::binary);
        out << "P6\n" << w << " " << h << "\n255\n";
        for (uint32_t v : p)
            out.put(char(v >> 16)).put(char(v >> 8)).put(char(v));
        // Closed by hand so that the buffered pixels are on disk before convert opens the file.
        out.close();
        Run({"/usr/bin/env", "convert", ppm, dir_ + "/src" + std::to_string(i) + ".png"});
    }
    ASSERT_EQ(CloseAviWriter(writer), 0);
    const std::string report =
        Run({"/usr/bin/ffmpeg", "-nostdin", "-i", out_, "-i", dir_ + "/src%d.png", "-lavfi",
             "[0:v]format=rgb24[a];[1:v]format=rgb24[b];[a][b]psnr", "-f", "null", "-"});
    const size_t at = report.find("average:");
    ASSERT_NE(at, std::string::npos) << report;
    // The number starts right behind "average:", which is 8 characters long.
    EXPECT_GE(std::atof(report.c_str() + at + 8), 35.0) << report.substr(at, 40);
}

// Walks the chunks of the first movi list: every size must lead to the next header, with a
// zero byte behind odd ones.
TEST_F(AviWriterTest, OddJpegsArePaddedAndTheHeaderBlockKeepsItsSize)
{
    const int w = 33, h = 17, n = 12;
    AviWriter *writer = nullptr;
    ASSERT_EQ(OpenAviWriter(out_.c_str(), 25, w, h, 75, "a title of odd length", &writer), 0);
    // Kept from before the close, because the header block is rewritten then and must still fill
    // exactly this space.
    const int headerSize = writer->headerSize;
    for (int i = 0; i < n; i++)
        ASSERT_EQ(Write(writer, Noise(w, h, uint32_t(i)), w, h), 0);
    ASSERT_EQ(CloseAviWriter(writer), 0);

    const std::vector<uint8_t> f = FileBytes();
    // The first 12 bytes are "RIFF", its size and the form type; the last 12 are the same kind of
    // start for the movi list. The checks below index into both.
    ASSERT_GT(f.size(), size_t(12 + headerSize + 12));
    ASSERT_EQ(std::string(f.begin() + 12, f.begin() + 16), "LIST");
    // A chunk's size field leaves out its own 8 bytes of name and size, which are added back here.
    EXPECT_EQ(LoadLE32(&f[16]) + 8, uint32_t(headerSize));
    // The movi list starts right behind the rewritten header block.
    const size_t movi = size_t(12 + headerSize);
    ASSERT_EQ(std::string(f.begin() + long(movi), f.begin() + long(movi) + 4), "LIST");
    ASSERT_EQ(std::string(f.begin() + long(movi) + 8, f.begin() + long(movi) + 12), "movi");
    const size_t end = movi + 8 + LoadLE32(&f[movi + 4]);
    ASSERT_LE(end, f.size());
    EXPECT_EQ(std::string(f.begin() + long(end), f.begin() + long(end) + 4), "idx1");
    int frames = 0, odd = 0;
    // Starts behind "LIST", the size and "movi", at the first chunk's name.
    for (size_t at = movi + 12; at < end;) {
        const std::string id(f.begin() + long(at), f.begin() + long(at) + 4);
        const uint32_t size = LoadLE32(&f[at + 4]);
        if (id == "01dc") {
            frames++;
            // The offset 14 is the chunk header (8), the JPEG start marker (2), the APP0 marker
            // (2) and its length (2); the "AVI1" tag follows.
            EXPECT_EQ(std::string(f.begin() + long(at) + 14, f.begin() + long(at) + 18), "AVI1");
            if (size & 1) {
                odd++;
                EXPECT_EQ(f[at + 8 + size], 0) << "pad of frame " << frames;
            }
        } else {
            // Besides the pictures the list may hold audio chunks and the index chunks of the two
            // streams.
            EXPECT_TRUE(id == "00wb" || id == "ix00" || id == "ix01") << id;
        }
        // The size field does not count the pad byte: a size of 5 moves on by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
        // Ends the walk at a wrong size before it can read past the list.
        ASSERT_LE(at, end);
    }
    EXPECT_EQ(frames, n);
    // Without an odd JPEG the pad check above would never have run and the test would pass for
    // nothing.
    EXPECT_GT(odd, 0) << "no JPEG of odd size among the frames";
    // idx1: two entries per frame.
    EXPECT_EQ(LoadLE32(&f[end + 4]), uint32_t(n * 32));
}

// The average byte rate is bytes per frame times frames per second: past 4 KB per frame the
// product no longer fits 32 bits on the way.
TEST_F(AviWriterTest, TheAverageByteRateIsComputedWithoutOverflow)
{
    struct Case {
        const char *what;
        int side, frames;
    };
    const Case cases[] = {{"no frame", 64, 0}, {"small frames", 16, 3}, {"frames of several KB", 96, 4}};
    for (const Case &c : cases) {
        AviWriter *writer = nullptr;
        ASSERT_EQ(OpenAviWriter(out_.c_str(), 25, c.side, c.side, 90, "", &writer), 0);
        for (int i = 0; i < c.frames; i++)
            ASSERT_EQ(Write(writer, Noise(c.side, c.side, uint32_t(i + 1)), c.side, c.side), 0);
        // Taken before the close, as the writer is not used after it.
        const int64_t bytes = writer->videoBytes;
        ASSERT_EQ(CloseAviWriter(writer), 0);
        const std::vector<uint8_t> f = FileBytes();
        ASSERT_EQ(std::string(f.begin() + 24, f.begin() + 28), "avih");
        // The division comes first and drops the remainder: 10001 bytes in 4 frames would give
        // 2500 * 25 = 62500, not 62506. No frames means a rate of 0, not a division by zero.
        const uint32_t want = c.frames ? uint32_t(bytes / c.frames * 25) : 0;
        // The avih data starts at byte 32: the microseconds per frame, then the byte rate at 36;
        // the frame count is at 48.
        EXPECT_EQ(LoadLE32(&f[36]), want) << c.what;
        EXPECT_EQ(LoadLE32(&f[48]), uint32_t(c.frames)) << c.what;
    }
}

TEST_F(AviWriterTest, RatesWithoutAWholeMicrosecondOrSamplePerFrameAreRefused)
{
    struct Case {
        int fps;
        ErrorCode code;
        int sampleRate;
    };
    // 44,100 fps is 22 microseconds, an effective 45,454 frames a second: past the audio rate.
    const Case cases[] = {{0, ERR_WRONGUSAGE, 0},
                          {-5, ERR_WRONGUSAGE, 0},
                          {44100, ERR_WRONGUSAGE, 0},
                          {1000001, ERR_WRONGUSAGE, 0},
                          {2000000000, ERR_WRONGUSAGE, 0},
                          {40000, 0, 40000},
                          {1, 0, 44100}};
    for (const Case &c : cases) {
        // Removes what an earlier case may have written, so that the access check below speaks of
        // this call alone.
        unlink(out_.c_str());
        AviWriter *writer = nullptr;
        ASSERT_EQ(OpenAviWriter(out_.c_str(), c.fps, 8, 8, 90, "", &writer), c.code) << c.fps;
        if (c.code) {
            EXPECT_EQ(writer, nullptr);
            EXPECT_NE(access(out_.c_str(), F_OK), 0) << c.fps << ": a file was made";
            continue;
        }
        EXPECT_EQ(writer->sampleRate, c.sampleRate) << c.fps;
        EXPECT_GE(writer->samplesPerFrame, 1) << c.fps;
        ASSERT_EQ(Write(writer, Gradient(8, 8, 0), 8, 8), 0);
        ASSERT_EQ(CloseAviWriter(writer), 0);
    }
}

// Small part limits stand in for the 1 GB and 2 GB ones: the parts, their indexes and the
// idx1 of the first part must still give FFmpeg every frame.
TEST_F(AviWriterTest, FurtherPartsAreAvixListsThatFfmpegReadsWhole)
{
    const int side = 64, n = 40;
    AviWriter *writer = nullptr;
    ASSERT_EQ(OpenAviWriter(out_.c_str(), 25, side, side, 90, "parts", &writer), 0);
    // Set after opening and before the first frame, so that they hold for the whole file; the
    // first part has a limit of its own.
    writer->partLimit = 150000;
    writer->nextPartLimit = 100000;
    for (int i = 0; i < n; i++)
        ASSERT_EQ(Write(writer, Noise(side, side, uint32_t(i)), side, side), 0);
    ASSERT_EQ(CloseAviWriter(writer), 0);
    const std::vector<uint8_t> f = FileBytes();
    // Built from the byte range, so the zero bytes do not end the text and the search covers the
    // whole file.
    const std::string text(f.begin(), f.end());
    int parts = 0;
    for (size_t at = text.find("AVIX"); at != std::string::npos; at = text.find("AVIX", at + 4))
        parts++;
    EXPECT_GE(parts, 3);
    EXPECT_EQ(Probe("v:0", "nb_read_frames"), "nb_read_frames=" + std::to_string(n) + "\n");
    EXPECT_EQ(Run({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-i", out_, "-f", "null", "-"}), "");
}

// Every part takes one index chunk pair: with a part per frame the super index fills after
// 1022 frames; the next frame is refused and the file keeps the ones written.
TEST_F(AviWriterTest, AFullSuperIndexEndsTheFileWithTheFramesItHas)
{
    AviWriter *writer = nullptr;
    ASSERT_EQ(OpenAviWriter(out_.c_str(), 25, 8, 8, 50, "", &writer), 0);
    // With limits of 0 each frame starts a new part and uses up one slot of the super index.
    writer->partLimit = writer->nextPartLimit = 0;
    for (int i = 0; i < kAviSuperIndexSlots; i++)
        ASSERT_EQ(Write(writer, Gradient(8, 8, i), 8, 8), 0) << "frame " << i + 1;
    EXPECT_EQ(Write(writer, Gradient(8, 8, 0), 8, 8), ERR_SAVEANIM);
    EXPECT_EQ(writer->video.superUsed, kAviSuperIndexSlots);
    // The refused frame does not spoil the file: the close still succeeds, and FFmpeg finds the
    // 1022 frames written before it.
    ASSERT_EQ(CloseAviWriter(writer), 0);
    EXPECT_EQ(Probe("v:0", "nb_read_frames"), "nb_read_frames=1022\n");
}

TEST_F(AviWriterTest, TheIndexFileIsPrivateAndGoesAndADroppedWriteKeepsTheOldFile)
{
    {
        std::ofstream old(out_);
        old << "old file";
    }
    AviWriter *writer = nullptr;
    ASSERT_EQ(OpenAviWriter(out_.c_str(), 25, 16, 16, 90, "", &writer), 0);
    // Copied, because the name is needed after the writer has been freed.
    const std::string index = writer->indexName;
    struct stat st {
    };
    ASSERT_EQ(stat(index.c_str(), &st), 0);
    // The mask drops the file type bits; what is left must let the owner alone read and write.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(Write(writer, Gradient(16, 16, 0), 16, 16), 0);
    // Freed without a close, the writer drops what it wrote: its index file goes and out_ keeps
    // its old bytes.
    FreeAviWriter(writer);
    EXPECT_NE(access(index.c_str(), F_OK), 0);
    std::ifstream in(out_);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "old file");

    ASSERT_EQ(OpenAviWriter(out_.c_str(), 25, 16, 16, 90, "", &writer), 0);
    const std::string second = writer->indexName;
    ASSERT_EQ(Write(writer, Gradient(16, 16, 0), 16, 16), 0);
    ASSERT_EQ(CloseAviWriter(writer), 0);
    EXPECT_NE(access(second.c_str(), F_OK), 0);
    // More than the 8 bytes of "old file", so this time the close did put the new file in its
    // place.
    EXPECT_EQ(FileBytes().size() > 16, true);
}

} // namespace
