// The ILBM reader and writer: netpbm's files decoded as ilbmtoppm decodes them, our files
// read back by ilbmtoppm, the palette and key-colour rules, and bad files that must fail.
#include "gfx/codecs/ilbm.h"

#include "common/memory.h"
#include "gif_ilbm_support.h"
#include "kernel/errors/errors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace palettetest;

namespace
{

// Writes the high byte first and keeps only the low 16 bits of x, so 300 becomes 01 2C.
void PutBE16(std::vector<uint8_t> &v, int x)
{
    v.push_back(uint8_t(x >> 8));
    v.push_back(uint8_t(x));
}

// Splits x into two 16-bit halves, high half first, so the whole value ends up big-endian.
void PutBE32(std::vector<uint8_t> &v, uint32_t x)
{
    PutBE16(v, int(x >> 16));
    PutBE16(v, int(x & 0xFFFF));
}

// Appends one IFF chunk: four tag bytes, the length, then the data. The tag must have at least
// four characters, since exactly four are copied.
void PutChunk(std::vector<uint8_t> &v, const char *tag, const std::vector<uint8_t> &data)
{
    v.insert(v.end(), tag, tag + 4);
    PutBE32(v, uint32_t(data.size()));
    v.insert(v.end(), data.begin(), data.end());
    // Chunks start on even offsets, so odd data gets a zero byte after it. The length written
    // above doesn't count that byte.
    if (data.size() & 1) v.push_back(0);
}

// Header values for MakeIlbm. They are written as given, without checks, so tests can also
// describe files that must be refused.
struct IlbmSpec {
    IlbmSpec(int width, int height, int planeCount) : w(width), h(height), planes(planeCount) {}
    int w, h, planes;
    int masking = 0, compression = 0, transparentPen = 0;
    // Colours as 0xRRGGBB. An empty list leaves the CMAP chunk out altogether.
    std::vector<uint32_t> cmap;
    // A negative value means no CAMG chunk. The field is 64 bits wide so that every 32-bit mode
    // word, zero included, can still be asked for.
    int64_t camg = -1;
};

// An ILBM file around a body as given.
std::vector<uint8_t> MakeIlbm(const IlbmSpec &s, const std::vector<uint8_t> &body)
{
    // BMHD comes to 20 bytes. As it is the first chunk, its tag sits at file offset 12, its data
    // at 20, and the next chunk starts at 40.
    std::vector<uint8_t> bmhd;
    PutBE16(bmhd, s.w);
    PutBE16(bmhd, s.h);
    PutBE32(bmhd, 0);
    bmhd.insert(bmhd.end(), {uint8_t(s.planes), uint8_t(s.masking), uint8_t(s.compression), 0});
    PutBE16(bmhd, s.transparentPen);
    bmhd.insert(bmhd.end(), {1, 1});
    PutBE16(bmhd, s.w);
    PutBE16(bmhd, s.h);
    std::vector<uint8_t> form = {'I', 'L', 'B', 'M'};
    PutChunk(form, "BMHD", bmhd);
    if (s.camg >= 0) {
        std::vector<uint8_t> camg;
        PutBE32(camg, uint32_t(s.camg));
        PutChunk(form, "CAMG", camg);
    }
    if (!s.cmap.empty()) {
        std::vector<uint8_t> cmap;
        for (uint32_t c : s.cmap)
            cmap.insert(cmap.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
        PutChunk(form, "CMAP", cmap);
    }
    PutChunk(form, "BODY", body);
    std::vector<uint8_t> file = {'F', 'O', 'R', 'M'};
    // The FORM length counts the ILBM tag and the chunks with their padding, but not the eight
    // bytes of FORM tag and length, so it is the file size minus 8.
    PutBE32(file, uint32_t(form.size()));
    file.insert(file.end(), form.begin(), form.end());
    return file;
}

// An uncompressed body of indices, plane rows interleaved as the file stores them.
std::vector<uint8_t> PlanarBody(const std::vector<uint8_t> &indices, int w, int h, int planes)
{
    // Each plane row takes this many bytes whatever the picture width, so the bits past w stay
    // zero as padding.
    const int bpr = IlbmRowBytes(w);
    std::vector<uint8_t> body;
    for (int y = 0; y < h; y++)
        for (int p = 0; p < planes; p++) {
            std::vector<uint8_t> row(size_t(bpr), 0);
            // Bit p of an index goes to plane p, with the leftmost pixel in the top bit. Indices
            // 0, 2, 3 give 001 (0x20) in plane 0 and 011 (0x60) in plane 1.
            for (int x = 0; x < w; x++)
                if ((indices[size_t(y) * w + x] >> p) & 1) row[size_t(x) >> 3] |= uint8_t(0x80 >> (x & 7));
            body.insert(body.end(), row.begin(), row.end());
        }
    return body;
}

// What one read returned, copied into vectors. The starting key of -7 differs from the -1 the
// reader gives for "no key", so a test can tell that the key was really set. An empty vector means
// the reader handed back no buffer.
struct ReadResult {
    ErrorCode error = -1;
    int key = -7, w = 0, h = 0;
    std::vector<uint32_t> pixels;
    std::vector<uint32_t> palette;
};

// Fixture whose helpers run the reader on a file or on bytes in memory and take care of the file
// handle and the returned buffers, so the tests only handle plain values.
class IlbmTest : public ScratchDir
{
  protected:
    ReadResult Read(const std::string &path, uint32_t *shared = nullptr, int pen = -1, int transparency = 0,
                    int alpha = 0)
    {
        ReadResult r;
        VfsFile *file = Open(path);
        // A file that can't be opened leaves the starting error of -1, so a check for 0 fails.
        if (!file) return r;
        uint32_t *pixels = nullptr, *palette = nullptr;
        r.error = ReadIlbm(file, 0, shared, pen, transparency, alpha, &r.key, &r.w, &r.h, &pixels, &palette);
        VfsCloseFile(file);
        // The buffers are copied before they are freed below. The pixel count comes from the size
        // the reader reported, while a palette is taken as 256 entries.
        if (pixels) r.pixels.assign(pixels, pixels + size_t(r.w) * r.h);
        if (palette) r.palette.assign(palette, palette + 256);
        MemFree(pixels);
        MemFree(palette);
        return r;
    }
    ReadResult ReadBytes(const std::vector<uint8_t> &bytes, uint32_t *shared = nullptr, int pen = -1,
                         int transparency = 0, int alpha = 0)
    {
        // Every call overwrites the same scratch file, so only the latest bytes remain on disk.
        WriteAll(Path("t.ilbm"), bytes);
        return Read(Path("t.ilbm"), shared, pen, transparency, alpha);
    }
};

} // namespace

// Each picture goes through ppmtoilbm with each option set, then the same file is decoded by
// ilbmtoppm and by ReadIlbm and the pixels are compared. It needs both tools and is skipped
// without them.
TEST_F(IlbmTest, DecodesNetpbmFilesAsIlbmtoppmDoes)
{
    if (!HaveTool("ppmtoilbm") || !HaveTool("ilbmtoppm")) GTEST_SKIP() << "netpbm is not installed";
    const struct {
        int w, h, colours;
    } pictures[] = {{1, 1, 1}, {37, 13, 30}, {100, 7, 200}, {16, 16, 2}};
    const char *options[] = {"",
                             "-nocompress",
                             "-24force",
                             "-24force -nocompress",
                             "-ham6",
                             "-ham8",
                             "-maskfile MASK",
                             "-24force -maskfile MASK",
                             "-24force -nocompress -maskfile MASK"};
    unsigned seed = 20;
    for (const auto &p : pictures) {
        std::vector<uint32_t> palette = RandomPalette(p.colours, seed);
        // Pixels are drawn from a palette of p.colours entries, which caps the number of distinct
        // colours in the picture. Seeds are fixed, so each run sees the same pictures.
        WritePpm(Path("in.ppm"), p.w, p.h, [&] {
            std::vector<uint32_t> rgb;
            for (uint8_t i : RandomIndices(size_t(p.w) * p.h, p.colours, seed++))
                rgb.push_back(palette[i]);
            return rgb;
        }());
        std::vector<uint8_t> mask = {'P', '4', '\n'};
        std::string dims = std::to_string(p.w) + " " + std::to_string(p.h) + "\n";
        mask.insert(mask.end(), dims.begin(), dims.end());
        // Raw PBM rows are padded to whole bytes: 37 x 13 needs 5 * 13 = 65 bytes. The XOR with i
        // makes the mask differ from byte to byte.
        for (int i = 0; i < (p.w + 7) / 8 * p.h; i++)
            mask.push_back(uint8_t(0x5A ^ i));
        WriteAll(Path("mask.pbm"), mask);
        // Taken by value because the placeholder is replaced in it. The search is case-sensitive,
        // so it finds MASK and not the "mask" inside -maskfile.
        for (std::string option : options) {
            if (option.find("MASK") != std::string::npos)
                option.replace(option.find("MASK"), 4, Path("mask.pbm"));
            ASSERT_EQ(Shell("ppmtoilbm " + option + " " + Path("in.ppm") + " > " + Path("in.ilbm")), 0)
                << option;
            ASSERT_EQ(Shell("ilbmtoppm " + Path("in.ilbm") + " > " + Path("theirs.ppm")), 0) << option;
            Picture theirs;
            ASSERT_TRUE(ReadPnm(Path("theirs.ppm"), &theirs));
            ReadResult ours = Read(Path("in.ilbm"));
            ASSERT_EQ(ours.error, 0) << option << " " << p.w << "x" << p.h;
            ASSERT_EQ(ours.w, p.w);
            ASSERT_EQ(ours.h, p.h);
            // Neither transparency nor alpha was asked for, so no key is expected, even for files
            // written with a mask.
            EXPECT_EQ(ours.key, -1);
            // HAM channels set from the pixel are value << 4 (<< 2 for HAM8); ilbmtoppm also
            // fills the low bits.
            uint32_t low = option == "-ham6" ? 0x0F : option == "-ham8" ? 0x03 : 0;
            for (size_t i = 0; i < ours.pixels.size(); i++) {
                for (int shift : {0, 8, 16}) {
                    uint32_t o = (ours.pixels[i] >> shift) & 0xFF, t = (theirs.pixels[i] >> shift) & 0xFF;
                    // Both forms are accepted because a HAM pixel may also take a full palette
                    // colour, where the low bits are real. In HAM6, theirs 0xFF matches ours 0xFF
                    // or 0xF0, but not 0xF8.
                    ASSERT_TRUE(o == t || o == (t & ~low)) << option << " pixel " << i;
                }
                // Decoded pixels are 0x00RRGGBB; the top byte must stay clear.
                ASSERT_EQ(ours.pixels[i] >> 24, 0u);
            }
        }
    }
}

// Writes pictures of several widths, checks the fixed header offsets, then reads each file back
// with ReadIlbm and, if it is installed, with ilbmtoppm.
TEST_F(IlbmTest, WrittenFilesReadBackByIlbmtoppmAndOurselves)
{
    const struct {
        int w, h;
    } sizes[] = {{1, 1}, {5, 1}, {17, 3}, {200, 50}, {16, 2}};
    unsigned seed = 40;
    for (const auto &s : sizes) {
        std::vector<uint32_t> palette = RandomPalette(60, seed);
        std::vector<uint32_t> argb;
        for (uint8_t i : RandomIndices(size_t(s.w) * s.h, 60, seed++))
            argb.push_back(palette[i] | 0x80000000u); // alpha is not stored
        ASSERT_EQ(WriteIlbm(Path("ours.ilbm").c_str(), argb.data(), s.w, s.h), 0);
        std::vector<uint8_t> file = ReadAll(Path("ours.ilbm"));
        // 48 bytes is the smallest file with an empty body: 12 for FORM, its length and ILBM, 28
        // for the BMHD chunk, and 8 for the BODY tag and length.
        ASSERT_GE(file.size(), 48u);
        EXPECT_EQ(std::memcmp(file.data(), "FORM", 4), 0);
        EXPECT_EQ((uint32_t(file[4]) << 24 | file[5] << 16 | file[6] << 8 | file[7]), file.size() - 8);
        const uint8_t bmhd[] = {'I', 'L', 'B', 'M', 'B', 'M', 'H', 'D', 0, 0, 0, 20};
        EXPECT_EQ(std::memcmp(file.data() + 8, bmhd, 12), 0);
        // BMHD data starts at 20, so offset 28 is the plane count and 30 the compression method:
        // 24 planes of true colour, packed with ByteRun1.
        EXPECT_EQ(file[28], 24);
        EXPECT_EQ(file[30], 1);
        // BODY directly after BMHD shows that the writer puts no CMAP in between.
        EXPECT_EQ(std::memcmp(file.data() + 40, "BODY", 4), 0);
        ReadResult back = Read(Path("ours.ilbm"));
        ASSERT_EQ(back.error, 0);
        for (size_t i = 0; i < argb.size(); i++)
            ASSERT_EQ(back.pixels[i], argb[i] & 0xFFFFFF) << i;
        // Without the tool only the outside cross-check is dropped; our own read-back has already
        // run for this size.
        if (!HaveTool("ilbmtoppm")) continue;
        ASSERT_EQ(Shell("ilbmtoppm " + Path("ours.ilbm") + " > " + Path("theirs.ppm")), 0);
        Picture theirs;
        ASSERT_TRUE(ReadPnm(Path("theirs.ppm"), &theirs));
        ASSERT_EQ(theirs.width, s.w);
        for (size_t i = 0; i < argb.size(); i++)
            ASSERT_EQ(theirs.pixels[i] & 0xFFFFFF, argb[i] & 0xFFFFFF) << s.w << "x" << s.h << " pixel " << i;
    }
}

// One pixel row in 24 planes makes 24 plane rows. Walking the control bytes shows that each is
// packed separately and that the BODY length agrees with the data.
TEST_F(IlbmTest, FiveByOneBodyIsTwentyFourPackedRowsOfTwoBytes)
{
    std::vector<uint32_t> argb = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000};
    ASSERT_EQ(WriteIlbm(Path("f.ilbm").c_str(), argb.data(), 5, 1), 0);
    std::vector<uint8_t> file = ReadAll(Path("f.ilbm"));
    uint32_t body = uint32_t(file[44]) << 24 | file[45] << 16 | file[46] << 8 | file[47];
    // Walk the packed rows: each unpacks to exactly 2 bytes.
    size_t at = 48;
    for (int row = 0; row < 24; row++) {
        int got = 0;
        while (got < 2) {
            auto n = int8_t(file[at++]);
            // A control byte n from 0 up is followed by n + 1 literal bytes; a negative one
            // repeats the next byte 1 - n times. So 0x01 takes two literals, and 0xFF (-1) is a
            // run of two.
            if (n >= 0)
                at += size_t(n) + 1, got += n + 1;
            else
                at++, got += 1 - n;
        }
        // More than 2 would mean that a run or literal had crossed into the next plane row.
        ASSERT_EQ(got, 2) << row;
    }
    EXPECT_EQ(at - 48, body);
    // The BODY length leaves out the pad byte, but the file must contain it when the length is
    // odd.
    EXPECT_EQ(file.size(), 48 + body + (body & 1));
}

// Packs rows of different shapes, unpacks them with a small decoder here, and then pins the exact
// bytes for two cases.
TEST_F(IlbmTest, ByteRun1PackingRoundTrips)
{
    std::vector<std::vector<uint8_t>> rows = {
        {7},
        {1, 1},
        {1, 2, 3},
        {5, 5, 5},
        {1, 2, 2, 2, 3},
        std::vector<uint8_t>(128, 9),
        std::vector<uint8_t>(129, 9),
        std::vector<uint8_t>(300, 4),
    };
    std::vector<uint8_t> noise = RandomIndices(1000, 256, 8);
    rows.push_back(noise);
    // A ramp that wraps after 255 has no equal neighbours, so there is nothing to gain from runs
    // and the row tests the literal path over more than 128 bytes.
    for (int i = 0; i < 300; i++)
        noise[size_t(i)] = uint8_t(i);
    rows.push_back(std::vector<uint8_t>(noise.begin(), noise.begin() + 300));
    for (const auto &row : rows) {
        std::vector<uint8_t> packed(row.size() + row.size() / 128 + 8);
        size_t n = PackByteRun1(row.data(), row.size(), packed.data());
        // The worst case is one control byte for each started group of 128. For 300 bytes that is
        // 300 + 427 / 128 = 303, which fits the 310-byte buffer above.
        ASSERT_LE(n, row.size() + (row.size() + 127) / 128);
        std::vector<uint8_t> back;
        for (size_t at = 0; at < n;) {
            auto c = int8_t(packed[at++]);
            if (c >= 0) {
                back.insert(back.end(), packed.begin() + long(at), packed.begin() + long(at) + c + 1);
                at += size_t(c) + 1;
            } else {
                // -128 is a no-op in ByteRun1, so the packer must not emit it. The longest run is
                // therefore -127, which stands for 128 bytes.
                ASSERT_NE(c, -128);
                back.insert(back.end(), size_t(1 - c), packed[at++]);
            }
        }
        EXPECT_EQ(back, row);
    }
    // Three equal bytes make a run; a run stops at 128.
    uint8_t out[16];
    const uint8_t abbb[] = {1, 2, 2, 2};
    ASSERT_EQ(PackByteRun1(abbb, 4, out), 4u);
    // 0x00 introduces the single literal 1, and 0xFE (-2) repeats 2 three times.
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0, 1, 0xFE, 2}));
    std::vector<uint8_t> long129(129, 6);
    ASSERT_EQ(PackByteRun1(long129.data(), 129, out), 4u);
    // 0x81 (-127) covers 128 sixes; the one left over becomes a literal.
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0x81, 6, 0, 6}));
}

// The same kind of six-plane or eight-plane body is read differently depending on the CAMG mode
// word: 0x80 selects Extra Half-Brite and 0x800 selects hold-and-modify.
TEST_F(IlbmTest, ExtraHalfBriteAndHam)
{
    // EHB: 6 planes, 32 colours; pixels 32 to 63 are half of 0 to 31.
    std::vector<uint32_t> cmap;
    for (int i = 0; i < 32; i++)
        cmap.push_back(uint32_t(i * 8) << 16 | uint32_t(255 - i * 4) << 8 | 0x81);
    std::vector<uint8_t> idx(64);
    for (int i = 0; i < 64; i++)
        idx[size_t(i)] = uint8_t(i);
    IlbmSpec ehb{64, 1, 6};
    ehb.cmap = cmap;
    ehb.camg = 0x80;
    ReadResult r = ReadBytes(MakeIlbm(ehb, PlanarBody(idx, 64, 1, 6)));
    ASSERT_EQ(r.error, 0);
    for (int i = 0; i < 32; i++) {
        EXPECT_EQ(r.pixels[size_t(i)], cmap[size_t(i)]);
        // Shifting the packed colour lets each channel's low bit fall into the channel below, and
        // the mask removes it. Entry 1 is 0x08FB81: shifted it is 0x047DC0, masked 0x047D40.
        EXPECT_EQ(r.pixels[size_t(i) + 32], (cmap[size_t(i)] >> 1) & 0x7F7F7F);
    }
    // HAM6: 0x1F after entry 0 (0x102030) sets blue to 0xF0.
    IlbmSpec ham{3, 1, 6};
    ham.cmap = {0x102030};
    ham.camg = 0x800;
    r = ReadBytes(MakeIlbm(ham, PlanarBody({0x00, 0x1F, 0x25}, 3, 1, 6)));
    ASSERT_EQ(r.error, 0);
    // The top two bits choose the channel and the rest stay as in the pixel to the left. 0x25 is
    // control 2 with value 5, so red becomes 0x50 while green 0x20 and blue 0xF0 are held.
    EXPECT_EQ(r.pixels, (std::vector<uint32_t>{0x102030, 0x1020F0, 0x5020F0}));
    EXPECT_TRUE(r.palette.empty()); // HAM pictures give no palette copy
    // HAM8 control in the top two bits.
    IlbmSpec ham8{3, 1, 8};
    ham8.cmap = {0x102030};
    ham8.camg = 0x800;
    r = ReadBytes(MakeIlbm(ham8, PlanarBody({0x00, 0x7F, 0xC1}, 3, 1, 8)));
    ASSERT_EQ(r.error, 0);
    // Six value bits are shifted left by two. 0x7F is control 1 (blue) with 63, giving 0xFC; 0xC1
    // is control 3 (green) with 1, giving 0x04.
    EXPECT_EQ(r.pixels, (std::vector<uint32_t>{0x102030, 0x1020FC, 0x1004FC}));
}

// The last three read arguments are the pen colour (-1 for none), transparency wanted and alpha
// wanted. The cases show how they decide the key colour and which palette entries are replaced.
TEST_F(IlbmTest, KeyColoursAndPens)
{
    // One plane, pen colour red, transparency wanted: key = colour of pen 0, pen 1 drawn red.
    IlbmSpec one{4, 1, 1};
    one.cmap = {0x000000, 0xFFFFFF};
    std::vector<uint8_t> body = PlanarBody({0, 1, 1, 0}, 4, 1, 1);
    ReadResult r = ReadBytes(MakeIlbm(one, body), nullptr, 0xFF0000, 1, 0);
    ASSERT_EQ(r.error, 0);
    EXPECT_EQ(r.key, 0x000000);
    EXPECT_EQ(r.pixels, (std::vector<uint32_t>{0, 0xFF0000, 0xFF0000, 0}));
    // Nothing asked: no key, the file's colours.
    r = ReadBytes(MakeIlbm(one, body));
    EXPECT_EQ(r.key, -1);
    EXPECT_EQ(r.pixels[1], 0xFFFFFFu);
    // One plane with alpha wanted: a made-up key colour for pen 0.
    r = ReadBytes(MakeIlbm(one, body), nullptr, -1, 0, 1);
    EXPECT_EQ(r.key, 0xA8A8A8);
    EXPECT_EQ(r.pixels[0], 0xA8A8A8u);
    // The made-up colour is also stored in the palette, so pixels, palette and key agree.
    EXPECT_EQ(r.palette[0], 0xA8A8A8u);

    // Masking 2 with 0xA8A8A8 in the palette: the key moves on by 15.
    IlbmSpec masked{3, 1, 2};
    masked.masking = 2;
    masked.transparentPen = 2;
    masked.cmap = {0xA8A8A8, 0x123456, 0x654321, 0};
    r = ReadBytes(MakeIlbm(masked, PlanarBody({0, 1, 2}, 3, 1, 2)), nullptr, -1, 1, 0);
    ASSERT_EQ(r.error, 0);
    // The first candidate 0xA8A8A8 is already entry 0, so the key becomes 0xA8A8A8 + 15 =
    // 0xA8A8B7. Pen 2 is drawn in it instead of 0x654321, and the opaque pixel of pen 0 stays
    // distinct from the key.
    EXPECT_EQ(r.key, 0xA8A8B7);
    EXPECT_EQ(r.pixels, (std::vector<uint32_t>{0xA8A8A8, 0x123456, 0xA8A8B7}));
    // Without masking 2 there is no key; a pen beyond 255 gives none either.
    masked.masking = 0;
    EXPECT_EQ(ReadBytes(MakeIlbm(masked, PlanarBody({0, 1, 2}, 3, 1, 2)), nullptr, -1, 1, 0).key, -1);
    masked.masking = 2;
    masked.transparentPen = 300;
    EXPECT_EQ(ReadBytes(MakeIlbm(masked, PlanarBody({0, 1, 2}, 3, 1, 2)), nullptr, -1, 1, 0).key, -1);
}

// A shared palette has 256 entries, with 0xFFFFFFFF marking an unset one. The reader both uses it
// and writes to it.
TEST_F(IlbmTest, SharedPalette)
{
    IlbmSpec s{3, 1, 2};
    s.cmap = {0x111111, 0x222222, 0x333333, 0x444444};
    std::vector<uint8_t> file = MakeIlbm(s, PlanarBody({0, 2, 3}, 3, 1, 2));
    // Entry 0 unset: the shared palette takes the picture's.
    std::vector<uint32_t> shared(256, 0xFFFFFFFFu);
    ReadResult r = ReadBytes(file, shared.data());
    ASSERT_EQ(r.error, 0);
    EXPECT_EQ(shared[3], 0x444444u);
    EXPECT_EQ(r.pixels, (std::vector<uint32_t>{0x111111, 0x333333, 0x444444}));
    // Entries before the first unset one win over the picture's.
    std::fill(shared.begin(), shared.end(), 0xFFFFFFFFu);
    shared[0] = 0xAAAAAA;
    shared[1] = 0xBBBBBB;
    shared[2] = 0xCCCCCC;
    r = ReadBytes(file, shared.data());
    // Entries 0 to 2 are set and 3 is the first unset one. Indices 0 and 2 therefore take the
    // shared colours, and index 3 takes 0x444444 from the file.
    EXPECT_EQ(r.pixels, (std::vector<uint32_t>{0xAAAAAA, 0xCCCCCC, 0x444444}));
    EXPECT_EQ(r.key, -1);
    EXPECT_EQ(r.palette[2], 0xCCCCCCu);
}

// Control bytes are read per plane row, so surplus run bytes must be dropped at the row's end. If
// they carried over, plane 1 of the last row would pick up 0xE0 and its pixels would become index
// 3.
TEST_F(IlbmTest, CompressedBodiesAndControlByteMinus128)
{
    // Two planes, 3 x 2, ByteRun1 with a -128 no-op and a run passing the row's end.
    IlbmSpec s{3, 2, 2};
    s.compression = 1;
    s.cmap = {0x000000, 0x0000FF, 0x00FF00, 0xFF0000};
    std::vector<uint8_t> body = {
        0x80, 0x01, 0xA0, 0x00, // row 0 plane 0: -128, then literal A0 00
        0xFF, 0x60,             // row 0 plane 1: run of 2
        0xFD, 0xE0,             // row 1 plane 0: run of 4, cut at 2 bytes
        0x01, 0x00, 0x00,       // row 1 plane 1
    };
    ReadResult r = ReadBytes(MakeIlbm(s, body));
    ASSERT_EQ(r.error, 0);
    // Row 0: plane 0 bits 101, plane 1 bits 011 -> 1, 2, 3; row 1: plane 0 bits 111 -> 1, 1, 1.
    EXPECT_EQ(r.pixels, (std::vector<uint32_t>{0x0000FF, 0x00FF00, 0xFF0000, 0x0000FF, 0x0000FF, 0x0000FF}));
}

// Refused files must return ERR_LOADPICTURE2. The unchanged file is read first, so the later
// failures come from the change made to it.
TEST_F(IlbmTest, BadFilesGiveTheirCodes)
{
    IlbmSpec s{3, 1, 2};
    s.cmap = {0, 0x111111, 0x222222, 0x333333};
    std::vector<uint8_t> body = PlanarBody({0, 1, 2}, 3, 1, 2);
    ASSERT_EQ(ReadBytes(MakeIlbm(s, body)).error, 0);
    const struct {
        const char *name;
        int planes, w, h;
        bool cmap;
    } cases[] = {
        {"12 planes", 12, 3, 1, true},   {"23 planes", 23, 3, 1, true}, {"25 planes", 25, 3, 1, true},
        {"0 planes", 0, 3, 1, true},     {"width 0", 2, 0, 1, true},    {"no CMAP", 2, 3, 1, false},
        {"huge", 2, 65535, 65535, true},
    };
    for (const auto &c : cases) {
        IlbmSpec bad = s;
        bad.planes = c.planes, bad.w = c.w, bad.h = c.h;
        if (!c.cmap) bad.cmap.clear();
        EXPECT_EQ(ReadBytes(MakeIlbm(bad, body)).error, ERR_LOADPICTURE2) << c.name;
    }
    // No BMHD, no BODY.
    std::vector<uint8_t> file = MakeIlbm(s, body);
    std::vector<uint8_t> noBmhd = file;
    // Offset 12 is the BMHD tag. Renaming it keeps the chunk's length valid, so the file is still
    // well formed but has no header the reader knows.
    std::memcpy(&noBmhd[12], "XXXX", 4);
    EXPECT_EQ(ReadBytes(noBmhd).error, ERR_LOADPICTURE2);
    // Drops the body data, its padding and the eight bytes of chunk tag and length. The FORM
    // length is left as it was and now exceeds the file.
    std::vector<uint8_t> noBody(file.begin(), file.end() - long(body.size() + (body.size() & 1) + 8));
    EXPECT_EQ(ReadBytes(noBody).error, ERR_LOADPICTURE2);
    // Every cut of the body, raw and compressed.
    for (int compression : {0, 1}) {
        IlbmSpec big{40, 20, 5};
        big.compression = compression;
        big.cmap = RandomPalette(32, 3);
        std::vector<uint8_t> idx = RandomIndices(800, 32, 4);
        std::vector<uint8_t> raw = PlanarBody(idx, 40, 20, 5);
        if (compression) {
            std::vector<uint8_t> packed;
            const int bpr = IlbmRowBytes(40);
            // Rows are packed one at a time, because a run must not continue into the next plane
            // row.
            for (size_t at = 0; at < raw.size(); at += size_t(bpr)) {
                uint8_t out[16];
                size_t n = PackByteRun1(&raw[at], size_t(bpr), out);
                packed.insert(packed.end(), out, out + n);
            }
            raw = packed;
        }
        std::vector<uint8_t> whole = MakeIlbm(big, raw);
        ReadResult full = ReadBytes(whole);
        ASSERT_EQ(full.error, 0);
        for (size_t i = 0; i < idx.size(); i++)
            ASSERT_EQ(full.pixels[i], big.cmap[idx[i]]);
        // The cut that loses only the last byte is left out: that byte may be mere padding, and
        // the picture would still be complete. Cuts begin at 0, the empty file.
        for (size_t cut = 0; cut + 1 < whole.size(); cut += 3) {
            ReadResult r = ReadBytes(std::vector<uint8_t>(whole.begin(), whole.begin() + long(cut)));
            EXPECT_EQ(r.error, ERR_LOADPICTURE2) << cut;
            EXPECT_TRUE(r.pixels.empty());
        }
        std::mt19937 random(5);
        for (int round = 0; round < 300; round++) {
            std::vector<uint8_t> broken = whole;
            // Positions start after FORM, its length and ILBM, so damage lands in the chunks. The
            // XOR value is 1 to 255, so each step changes its byte.
            for (int k = 0; k < 3; k++)
                broken[12 + random() % (broken.size() - 12)] ^= uint8_t(1 + random() % 255);
            // The result is ignored because a damaged file may still decode. What counts is that
            // the reader returns, and the fixed seed makes a failure repeatable.
            ReadBytes(broken);
        }
    }
    // Size only reads no further than the size.
    VfsFile *f = nullptr;
    // Twelve planes and an empty body are refused in a full read, as above. Asking for the size
    // alone must still succeed, with null for the outputs that aren't wanted.
    WriteAll(Path("s.ilbm"), MakeIlbm(IlbmSpec{640, 512, 12}, {}));
    f = Open(Path("s.ilbm"));
    int w = 0, h = 0;
    EXPECT_EQ(ReadIlbm(f, 1, nullptr, -1, 0, 0, nullptr, &w, &h, nullptr, nullptr), 0);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 512);
    VfsCloseFile(f);
}

// Covers a path that can't be created, a size of zero and a device that is full.
TEST_F(IlbmTest, WriterErrors)
{
    uint32_t pixels[4] = {};
    std::string missing = Path("none/x.ilbm");
    EXPECT_EQ(WriteIlbm(missing.c_str(), pixels, 2, 2), ERR_WRITEFILE);
    // The error string carries the path that failed.
    EXPECT_STREQ(GetErrorString(), missing.c_str());
    EXPECT_EQ(WriteIlbm(Path("x.ilbm").c_str(), pixels, 0, 2), ERR_WRONGUSAGE);
    // /dev/full refuses writes as if the disk were full. Where it doesn't exist the remaining
    // checks are left out and the test passes.
    if (access("/dev/full", W_OK) != 0) return;
    EXPECT_EQ(WriteIlbm("/dev/full", pixels, 2, 2), ERR_WRITE); // the buffered bytes are a short write
    std::vector<uint32_t> noise;
    std::mt19937 random(1);
    for (int i = 0; i < 300 * 300; i++)
        noise.push_back(random());
    // At 24 bits a pixel this is at least 270,000 bytes of noise that packing can't shrink, so the
    // failure is tried with a large body as well as the tiny one.
    EXPECT_EQ(WriteIlbm("/dev/full", noise.data(), 300, 300), ERR_WRITE);
}
