// Anims loaded from files: GIF anims made by ImageMagick against PIL's ImageSequence, IFF
// ANIM files from the test writer, AVI files from ffmpeg read into memory or from disk, the
// frame commands, and anim files declared at start-up.
#include "anim_fixture.h"

#include "common/error_codes.h"
#include "media/anim/anim_file.h"
#include "media/media_layers.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace animtest
{
namespace
{

using libtest::Arg;
using libtest::Fields;
using libtest::nil;

// Copies the bytes into words in the machine's own order, so on a little-endian machine the bytes
// B, G, R, A become 0xAARRGGBB. A file that cannot be opened gives an empty vector, so callers
// check the size before they index.
std::vector<uint32_t> ReadWords(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The division drops an incomplete last word: 10 bytes give 2 words, and the copy below then
    // takes 8 bytes.
    std::vector<uint32_t> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

class AnimFileTest : public AnimTest
{
  protected:
    // A failed ASSERT leaves this helper but not the test that called it, which goes on without
    // the file the command should have made.
    void Run(const std::string &command)
    {
        auto run = playertest::RunProgram({"/bin/sh", "-c", command});
        ASSERT_EQ(run.status, 0) << command << "\n" << run.output;
    }
    // n frames of w x h, row after row, as 0xAARRGGBB words.
    static Image FrameOf(const std::vector<uint32_t> &frames, int n, int w, int h)
    {
        // Frames lie back to back without row padding, so frame 1 of a 32 x 24 file starts at word
        // 768. The alpha byte is forced to 0xFF because Colours and BrushColours results are
        // compared with this image as whole words. The range of n is left to the caller.
        Image out{w, h, std::vector<uint32_t>(size_t(w) * h)};
        for (size_t i = 0; i < out.argb.size(); i++)
            out.argb[i] = frames[size_t(n) * w * h + i] | 0xFF000000u;
        return out;
    }
    // Every frame of the anim, as it hands them out, against the reference.
    void ExpectFrames(AnimRecord *anim, const std::vector<uint32_t> &want, int frames, int tolerance)
    {
        // The reference may hold more frames than are compared: an anim loaded without its loop
        // frames has 4 and is checked against the first 4 of 6.
        ASSERT_GE(want.size(), size_t(anim->width) * anim->height * frames);
        for (int n = 0; n < frames; n++) {
            BitMap *b = nullptr, *m = nullptr, *a = nullptr;
            // The third argument is 1 here and the three results are disposed of below, while
            // Frame passes 0 and frees nothing. Colours copies the pixels out first, so the
            // bitmaps can go before the comparison.
            ASSERT_EQ(GetAnimFrameBitmaps(anim, n, 1, 0, &b, &m, &a), 0) << "frame " << n + 1;
            const Image got = Colours(b, anim->width, anim->height);
            DisposeBitMap(b);
            DisposeMask(m);
            DisposeAlphaChannel(a);
            const Image ref = FrameOf(want, n, anim->width, anim->height);
            // The largest difference found in a single colour channel, not a sum: 0x102030 against
            // 0x122030 gives 2. Alpha is left out, as both images have it set to 0xFF.
            int worst = 0;
            for (size_t i = 0; i < got.argb.size(); i++)
                for (int shift : {0, 8, 16})
                    worst = std::max(
                        worst, std::abs(int(got.argb[i] >> shift & 0xFF) - int(ref.argb[i] >> shift & 0xFF)));
            EXPECT_LE(worst, tolerance) << "frame " << n + 1;
        }
    }
    std::string Avi(const std::string &name, const std::string &codec, const std::string &size = "32x24")
    {
        const std::string path = Path(name);
        // The codec text goes into the command unquoted because it holds several options. Input
        // comes from /dev/null so that ffmpeg cannot read the test's own standard input.
        Run("ffmpeg -v error -y -f lavfi -i testsrc=size=" + size + ":rate=10 -frames:v 4 " + codec + " '" +
            path + "' </dev/null");
        return path;
    }
    std::vector<uint32_t> Ffmpeg(const std::string &path)
    {
        // Raw bgra output has no header and no padding, which is the layout that ReadWords and
        // FrameOf expect.
        Run("ffmpeg -v error -y -i '" + path + "' -f rawvideo -pix_fmt bgra '" + path + ".raw' </dev/null");
        return ReadWords(path + ".raw");
    }
};

TEST_F(AnimFileTest, GifAnimsEqualPilsFramesAndKeepTheirDelays)
{
    const std::string gif = Path("a.gif");
    // A -delay holds for the images after it until the next one, so two frames get 7 and two get
    // 12. The last frame is a lime rectangle on a transparent ground and brings in the pixels that
    // the comparison has to skip.
    Run("convert -size 24x16 -delay 7 xc:red gradient:yellow-blue -delay 12 pattern:checkerboard "
        "\\( -size 24x16 xc:none -fill lime -draw 'rectangle 4,4 12,10' \\) -loop 0 '" +
        gif + "'");
    // The script writes B, G, R, A to match the word layout of the ffmpeg references, and PIL
    // hands out each frame already composed with those before it.
    const std::string script = "import sys\nfrom PIL import Image, ImageSequence\n"
                               "im = Image.open(sys.argv[1])\nout = open(sys.argv[2], 'wb')\n"
                               "for f in ImageSequence.Iterator(im):\n"
                               "    f = f.convert('RGBA')\n"
                               "    for r, g, b, a in f.getdata(): out.write(bytes((b, g, r, a)))\n";
    std::ofstream(Path("frames.py")) << script;
    Run("/usr/bin/python3 '" + Path("frames.py") + "' '" + gif + "' '" + Path("pil.raw") + "'");
    const std::vector<uint32_t> pil = ReadWords(Path("pil.raw"));

    ASSERT_EQ(Call("LoadAnim", {1, gif}), 0);
    AnimRecord *anim = Anim(1);
    ASSERT_EQ(anim->frameCount, 4);
    ASSERT_EQ(anim->width, 24);
    // Proves that PIL saw four frames too, and keeps the indexing below inside the vector.
    ASSERT_EQ(pil.size(), size_t(24 * 16 * 4));
    for (int n = 0; n < 4; n++) {
        const Image got = Frame(anim, n);
        int wrong = 0;
        for (size_t i = 0; i < got.argb.size(); i++) {
            const uint32_t want = pil[size_t(n) * 24 * 16 + i];
            // Where PIL is transparent only the frame's mask or alpha says what is shown.
            if ((want >> 24) == 0) continue;
            if ((got.argb[i] & 0xFFFFFF) != (want & 0xFFFFFF)) wrong++;
        }
        EXPECT_EQ(wrong, 0) << "frame " << n + 1;
    }
    // GIF files store delays in hundredths of a second and the anim gives milliseconds, so 7
    // becomes 70 and 12 becomes 120.
    const int delays[] = {70, 70, 120, 120};
    for (int n = 0; n < 4; n++)
        EXPECT_EQ(GetAnimFrameDelay(anim, n), delays[n]) << "frame " << n + 1;
    // An ordinary load into memory does not keep the file; the start-up test below shows the case
    // that does.
    EXPECT_EQ(anim->file, nullptr);

    // skiploopframes belongs to IFF ANIM files; one frame is an anim for LoadAnim only.
    ASSERT_EQ(Call("LoadAnim", {2, gif, Fields({{"skiploopframes", 1}})}), 0);
    EXPECT_EQ(Anim(2)->frameCount, 4);
    Run("convert -size 8x8 xc:red '" + Path("one.gif") + "'");
    ASSERT_EQ(Call("LoadAnim", {3, Path("one.gif")}), 0);
    EXPECT_EQ(Anim(3)->frameCount, 1);
    ASSERT_EQ(Call("IsAnim", {Path("one.gif")}), 0);
    EXPECT_EQ(Number(1), 0);
    ASSERT_EQ(Call("IsAnim", {gif}), 0);
    EXPECT_EQ(Number(1), 1);
}

TEST_F(AnimFileTest, IffAnimsLoadTheirFramesAndSkipTheirTwoLoopFrames)
{
    const std::string iff = Path("a.anim");
    Run("python3 '" + std::string(VX_SOURCE_DIR) + "/tests/media/anim/iffanim_make.py' '" + iff +
        "' --op 5 --frames 6 --width 40 --height 22");
    // The writer leaves the expected pixels of its frames next to the anim, in a file with .rgb
    // added to the name.
    const std::vector<uint32_t> frames = ReadWords(iff + ".rgb");
    struct Case {
        const char *what;
        std::vector<Arg> options;
        int frames;
    };
    const std::vector<Case> cases = {
        {"every frame", {}, 6},
        {"without the loop frames", {Fields({{"skiploopframes", 1}})}, 4},
        {"from disk", {Fields({{"fromdisk", 1}})}, 6},
    };
    for (const Case &c : cases) {
        std::vector<Arg> args = {1, iff};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ASSERT_EQ(Call("LoadAnim", args), 0) << c.what;
        // The same id is loaded again in each round, so the record is looked up anew after every
        // load.
        AnimRecord *anim = Anim(1);
        ASSERT_EQ(anim->frameCount, c.frames) << c.what;
        // No tolerance, as nothing in this format is lossy. Comparing from the first frame on also
        // shows that the two skipped frames are the last ones.
        ExpectFrames(anim, frames, c.frames, 0);
    }
    Run("python3 '" + std::string(VX_SOURCE_DIR) + "/tests/media/anim/iffanim_make.py' '" + Path("two.anim") +
        "' --op 5 --frames 2");
    // Two frames less two loop frames leave none, so the load is refused and no record may remain
    // under the id.
    EXPECT_EQ(Call("LoadAnim", {2, Path("two.anim"), Fields({{"skiploopframes", 1}})}), ERR_WRONGUSAGE);
    EXPECT_EQ(Anim(2), nullptr);
}

TEST_F(AnimFileTest, AviFramesEqualFfmpegInMemoryAndFromDisk)
{
    struct Case {
        const char *what;
        std::string codec, size;
        // The largest channel difference allowed: 0 for raw frames, a little for JPEG, where two
        // decoders may round differently.
        int tolerance;
    };
    // Bitmap rows are padded to 4 pixels: other widths are decoded into rows longer than the frame.
    // (Raw frames of such widths have padded rows in the file, which the reader does not take.)
    const std::vector<Case> cases = {
        {"raw", "-c:v rawvideo -pix_fmt bgr24 -flipped_raw_rgb 1", "32x24", 0},
        {"Motion JPEG", "-c:v mjpeg -pix_fmt yuvj444p -q:v 2 -huffman default", "64x48", 2},
        {"Motion JPEG of an odd width", "-c:v mjpeg -pix_fmt yuvj444p -q:v 2 -huffman default", "67x48", 3},
        {"Motion JPEG of width 2 modulo 4", "-c:v mjpeg -pix_fmt yuvj444p -q:v 2", "66x48", 3},
    };
    // Counts loads, not cases. Each case loads twice, so the files are named 1.avi, 3.avi, 5.avi
    // and 7.avi, and the anims get ids 1 to 8.
    int id = 1;
    for (const Case &c : cases) {
        const std::string avi = Avi(std::to_string(id) + ".avi", c.codec, c.size);
        const std::vector<uint32_t> want = Ffmpeg(avi);
        for (int disk : {0, 1}) {
            SCOPED_TRACE(std::string(c.what) + (disk ? " from disk" : " in memory"));
            ASSERT_EQ(Call("LoadAnim", {id, avi, Fields({{"fromdisk", disk}})}), 0);
            AnimRecord *anim = Anim(id);
            ASSERT_EQ(anim->frameCount, 4);
            EXPECT_EQ(anim->fromDisk, disk);
            // A disk anim has no bitmap array at all; its frames are read from the file when asked
            // for.
            EXPECT_EQ(anim->bitmaps == nullptr, disk == 1);
            ExpectFrames(anim, want, 4, c.tolerance);
            id++;
        }
    }
}

// A key colour masks exactly the pixels of that colour, in memory and from disk, also in rows
// longer than the frame.
TEST_F(AnimFileTest, AviKeyColourMasksItsPixelsInMemoryAndFromDisk)
{
    const int w = 67, h = 48, frames = 4;
    const std::string avi = Avi("k.avi", "-c:v mjpeg -pix_fmt yuvj444p -q:v 2", "67x48");
    // The colours as the reader decodes them: a lossy frame's colours are its decoder's.
    std::vector<uint32_t> want;
    {
        // The file is opened below the anim library, with the built-in readers only, so that no
        // key colour or mask has touched these pixels.
        AnimFile *file = nullptr;
        int fw = 0, fh = 0, count = 0, alpha = 0;
        ASSERT_EQ(OpenAnimFile(avi.c_str(), "inbuilt", "", DEINTERLACE_DEFAULT, 0, &file, &fw, &fh, &count,
                               &alpha, nullptr),
                  0);
        ASSERT_EQ(fw, w);
        ASSERT_EQ(count, frames);
        for (int n = 0; n < frames; n++) {
            int transparent = 0;
            uint32_t *pixels = ReadAnimFrame(file, n, 0, &transparent);
            ASSERT_NE(pixels, nullptr);
            // The frame is w x h words without padding, and it is copied before it goes back to
            // the reader.
            want.insert(want.end(), pixels, pixels + size_t(w) * h);
            FreeAnimFrame(file, pixels);
        }
        FreeAnimFile(file);
    }
    // Taking the first pixel of the first frame guarantees that the key occurs there. Later frames
    // may lack it, which is why only frame 0 must have hidden pixels.
    const uint32_t key = want[0] & 0xFFFFFF;
    for (int disk : {0, 1}) {
        SCOPED_TRACE(disk ? "from disk" : "in memory");
        const int id = 20 + disk;
        ASSERT_EQ(Call("LoadAnim", {id, avi, Fields({{"fromdisk", disk}, {"transparency", int(key)}})}), 0);
        for (int n = 0; n < frames; n++) {
            BitMap *b = nullptr, *m = nullptr, *a = nullptr;
            ASSERT_EQ(GetAnimFrameBitmaps(Anim(id), n, 1, 0, &b, &m, &a), 0);
            ASSERT_NE(m, nullptr);
            const auto *bits = reinterpret_cast<const uint8_t *>(QueryBitMapAttr(m, BMATTR_MASK_DATA));
            // Mask rows have their own length in bytes, which may exceed the 9 bytes that 67
            // pixels need, so rows are stepped by this value.
            const auto bpr = int64_t(QueryBitMapAttr(m, BMATTR_MASK_BPR));
            int wrong = 0, hidden = 0;
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++) {
                    // One bit per pixel, the leftmost in the highest bit: x = 10 is byte 1,
                    // shifted right by 5. A set bit means shown.
                    const bool shown = bits[y * bpr + (x >> 3)] >> (7 - (x & 7)) & 1;
                    const bool keyed = (want[size_t(n) * w * h + size_t(y) * w + x] & 0xFFFFFF) == key;
                    // A keyed pixel must be hidden and any other shown, so equal values are the
                    // error.
                    wrong += shown == keyed;
                    hidden += keyed;
                }
            EXPECT_EQ(wrong, 0) << "frame " << n + 1;
            if (n == 0) {
                EXPECT_GT(hidden, 0);
            }
            DisposeBitMap(b);
            DisposeMask(m);
            DisposeAlphaChannel(a);
        }
    }
}

TEST_F(AnimFileTest, DiskAnimsScaleOnReadingCopyByReopeningAndRefuseFrameEdits)
{
    const std::string avi = Avi("d.avi", "-c:v rawvideo -pix_fmt bgr24 -flipped_raw_rgb 1");
    const std::vector<uint32_t> want = Ffmpeg(avi);
    ASSERT_EQ(Call("LoadAnim", {1, avi, Fields({{"fromdisk", 1}})}), 0);
    AnimRecord *anim = Anim(1);
    ASSERT_EQ(Call("CopyAnim", {1, 2}), 0);
    AnimRecord *copy = Anim(2);
    ASSERT_NE(copy->file, nullptr);
    // The copy has opened the file for itself, so the two anims do not share a reader.
    EXPECT_NE(copy->file, anim->file);
    ExpectFrames(copy, want, 4, 0);

    ASSERT_EQ(Call("ScaleAnim", {1, 64, 48}), 0);
    EXPECT_EQ(anim->sourceWidth, 32);
    BitMap *b = nullptr, *m = nullptr, *a = nullptr;
    // With the last argument 0 the frame comes in the scaled size, with 1 in the size of the
    // source. Pixel 10, 6 of the scaled frame is 5, 3 of the source, word 2 * 768 + 3 * 32 + 5 =
    // 1637 of the reference.
    ASSERT_EQ(GetAnimFrameBitmaps(anim, 2, 0, 0, &b, &m, &a), 0);
    EXPECT_EQ(int(QueryBitMapAttr(b, BMATTR_WIDTH)), 64);
    // Pixel doubling: 2x, 2y shows the source's x, y.
    EXPECT_EQ(dbtest::PixelOf(b, 10, 6) & 0xFFFFFF, want[size_t(2) * 32 * 24 + 3 * 32 + 5] & 0xFFFFFF);
    DisposeBitMap(b);
    ASSERT_EQ(GetAnimFrameBitmaps(anim, 2, 0, 1, &b, &m, &a), 0);
    EXPECT_EQ(int(QueryBitMapAttr(b, BMATTR_WIDTH)), 32);
    DisposeBitMap(b);

    EXPECT_EQ(Call("ModifyAnimFrames", {1, 1}), ERR_ANIMDISK);
    EXPECT_EQ(Call("SelectAnim", {1, 1}), ERR_ANIMDISK);
    // The command counts frames from 1 and GetAnimFrameDelay from 0, so frame 2 is index 1. Index
    // 0 keeps its 0: the change does not spread to other frames.
    ASSERT_EQ(Call("SetAnimFrameDelay", {1, 2, 55}), 0);
    EXPECT_EQ(GetAnimFrameDelay(anim, 1), 55);
    EXPECT_EQ(GetAnimFrameDelay(anim, 0), 0);

    // A layer of a disk frame draws what the repaint composes.
    ASSERT_EQ(Call("DisplayAnimFrame", {2, 5, 5, 3}), 0);
    EXPECT_EQ(FirstDifference(), "");
    // Anim 2 is the copy made before the scaling, so the layer's top left pixel is the first pixel
    // of frame 3 in its original size.
    EXPECT_EQ(StorePixel(display, 5, 5), want[size_t(2) * 32 * 24] & 0xFFFFFF);
}

TEST_F(AnimFileTest, SingleFramesBecomeBrushes)
{
    const std::string avi = Avi("f.avi", "-c:v rawvideo -pix_fmt bgr24 -flipped_raw_rgb 1");
    const std::vector<uint32_t> want = Ffmpeg(avi);
    struct Case {
        const char *what;
        std::vector<Arg> args;
        // The frame is the 1-based number expected in the brush, so -1 stands as 4; it is 0 where
        // the load is refused.
        int code, frame;
    };
    const std::vector<Case> cases = {
        {"frame 2", {11, 2, avi}, 0, 2},
        {"frame -1 is the last", {11, -1, avi}, 0, 4},
        {"frame 0", {11, 0, avi}, ERR_ANIMFRAME, 0},
        {"frame 5", {11, 5, avi}, ERR_ANIMFRAME, 0},
        {"alpha from a file without", {11, 1, avi, Fields({{"loadalpha", 1}})}, ERR_NOALPHA, 0},
    };
    for (const Case &c : cases) {
        // Removes the brush of the round before, so that a comparison cannot pass on an old
        // picture.
        FreeBrushIfUnused(state, ObjectId{11, nullptr}, 0);
        ASSERT_EQ(Call("LoadAnimFrame", c.args), c.code) << c.what;
        if (c.code) continue;
        brushes_.push_back(11);
        EXPECT_TRUE(Same(BrushColours(11), FrameOf(want, c.frame - 1, 32, 24))) << c.what;
    }
    ASSERT_EQ(Call("LoadAnim", {1, avi}), 0);
    // The arguments are the brush to make, the frame counted from 1, and the anim.
    ASSERT_EQ(Call("GetAnimFrame", {12, 3, 1}), 0);
    brushes_.push_back(12);
    EXPECT_TRUE(Same(BrushColours(12), FrameOf(want, 2, 32, 24)));
    EXPECT_EQ(Call("GetAnimFrame", {12, 5, 1}), ERR_ANIMFRAME);
}

TEST_F(AnimFileTest, AnimFilesDeclaredAtStartupKeepRawFramesButDiskAnimsDoNot)
{
    const std::string avi = Avi("s.avi", "-c:v rawvideo -pix_fmt bgr24 -flipped_raw_rgb 1");
    const std::vector<uint32_t> want = Ffmpeg(avi);
    // The setting has to be on before the loads, since it decides what LoadAnim keeps.
    SetSystemAttrs(state, SYSATTR_STARTUPOBJECTS, 1, 0);
    ASSERT_EQ(Call("LoadAnim", {1, avi}), 0);
    ASSERT_EQ(Call("LoadAnim", {2, avi, Fields({{"fromdisk", 1}})}), 0);
    AnimRecord *memory = Anim(1), *disk = Anim(2);
    // Until the conversion a memory anim holds raw frames with its file still open, and its bitmap
    // slots are empty.
    ASSERT_NE(memory->file, nullptr);
    for (int n = 0; n < 4; n++) {
        EXPECT_NE(memory->rawFrames[n], nullptr);
        EXPECT_EQ(memory->bitmaps[n], nullptr);
    }
    // Remembered to show that the conversion leaves the disk anim's open file alone instead of
    // opening it again.
    AnimFile *diskFile = disk->file;
    SetSystemAttrs(state, SYSATTR_STARTUPOBJECTS, 0, 0);
    // Turns the raw frames into bitmaps and lets the file go. The frames are compared afterwards,
    // so the pixels must survive the change.
    ASSERT_EQ(ConvertPreloadedAnims(), 0);
    EXPECT_EQ(memory->file, nullptr);
    EXPECT_EQ(disk->file, diskFile);
    ExpectFrames(memory, want, 4, 0);
    ExpectFrames(disk, want, 4, 0);
}

} // namespace
} // namespace animtest
