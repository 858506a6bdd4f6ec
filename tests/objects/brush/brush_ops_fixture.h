// Brushes made from ARGB words with the plane asked for, read back as ARGB words, and
// pictures that ImageMagick makes and transforms for byte-exact comparison.
#pragma once

#include "objects/layer/layer_fixture.h"

#include "support/player_test_support.h"
#include "support/xvfb_children.h"

#include "display/display_state.h"
#include "gfx/blit/blit.h"
#include "gfx/planes/planes.h"
#include "objects/brush/brush.h"
#include "objects/brush/brush_commands.h"
#include "objects/output/output_selection.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace brushtest
{

enum Planes { OPAQUE, MASKED, ALPHA };

struct Image {
    int width = 0, height = 0;
    std::vector<uint32_t> argb; // 0xAARRGGBB
    uint32_t At(int x, int y) const { return argb[size_t(y) * width + x]; }
};

// Colours that differ at every pixel, alpha rising over the pixels (never 0 at the first).
inline Image PatternImage(int width, int height, uint32_t seed)
{
    Image image{width, height, std::vector<uint32_t>(size_t(width) * height)};
    for (size_t i = 0; i < image.argb.size(); i++) {
        const uint32_t v = uint32_t(i) * 2654435761u + seed * 40503u;
        image.argb[i] = (uint32_t((i * 37 + 1) % 256) << 24) | (v >> 8 & 0xFFFFFF);
    }
    return image;
}

inline std::vector<uint8_t> ReadBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Raw RGBA bytes as ARGB words.
inline std::vector<uint32_t> RgbaToArgb(const std::vector<uint8_t> &bytes)
{
    std::vector<uint32_t> argb(bytes.size() / 4);
    for (size_t i = 0; i < argb.size(); i++)
        argb[i] = uint32_t{bytes[4 * i + 3]} << 24 | uint32_t{bytes[4 * i]} << 16 |
                  uint32_t{bytes[4 * i + 1]} << 8 | bytes[4 * i + 2];
    return argb;
}

class BrushOpsTest : public layertest::LayerTest
{
  protected:
    void SetUp() override
    {
        LayerTest::SetUp();
        ASSERT_EQ(InitBrushLibrary(state), 0);
    }
    void TearDown() override
    {
        EndSelectOutput(state, 1);
        for (DisplayObject *d : displays_)
            FreeDisplaySelection(d);
        FreeAllBrushes(state);
        LayerTest::TearDown();
    }

    BrushRecord *Brush(int number)
    {
        BrushRecord *brush = nullptr;
        return GetBrush(state, ObjectId{number, nullptr}, &brush, OBJLOOKUP_HARDWARE_OK) ? nullptr : brush;
    }

    // A brush of the image: colours, and a mask (alpha 0 invisible) or an alpha channel.
    void MakeBrush(int number, const Image &image, Planes planes)
    {
        ASSERT_EQ(Call("CreateBrush", {number, image.width, image.height}), 0);
        BrushRecord *brush = Brush(number);
        ASSERT_NE(brush, nullptr);
        for (int y = 0; y < image.height; y++)
            for (int x = 0; x < image.width; x++)
                WriteBitMapPixel(brush->bitmap, x, y, image.At(x, y) & 0xFFFFFF, 0);
        if (planes == ALPHA) {
            brush->alpha = NewAlphaChannelFromARGB(image.argb.data(), image.width, image.height, image.width);
        } else if (planes == MASKED) {
            brush->mask = NewMask(brush->bitmap, image.width, image.height, 1, nullptr, 0);
            for (int y = 0; y < image.height; y++)
                for (int x = 0; x < image.width; x++)
                    if (image.At(x, y) >> 24) WriteBitMapPixel(brush->mask, x, y, MASKVISIBLE, 1);
        }
    }

    // The brush as ARGB words: alpha from the alpha channel, 255/0 from the mask, else 255.
    Image Read(int number)
    {
        BrushRecord *brush = Brush(number);
        Image image;
        if (!brush) return image;
        image.width = brush->width, image.height = brush->height;
        image.argb = layertest::Pixels(brush->bitmap, brush->width, brush->height);
        for (int y = 0; y < image.height; y++)
            for (int x = 0; x < image.width; x++) {
                uint32_t a = 255;
                if (brush->alpha)
                    a = ReadPlane(brush->alpha, x, y, false);
                else if (brush->mask)
                    a = ReadPlane(brush->mask, x, y, true) ? 255 : 0;
                image.argb[size_t(y) * image.width + x] |= a << 24;
            }
        return image;
    }

    static uint32_t ReadPlane(BitMap *plane, int x, int y, bool mask)
    {
        const auto *data = reinterpret_cast<const uint8_t *>(
            QueryBitMapAttr(plane, mask ? BMATTR_MASK_DATA : BMATTR_ALPHA_DATA));
        const auto bytesPerRow =
            static_cast<int>(QueryBitMapAttr(plane, mask ? BMATTR_MASK_BPR : BMATTR_ALPHA_BPR));
        return mask ? (data[y * bytesPerRow + x / 8] >> (7 - x % 8)) & 1 : data[y * bytesPerRow + x];
    }

    // The image as raw RGBA bytes in the folder; its path.
    std::string WriteRaw(const Image &image, const std::string &name)
    {
        const std::string raw = dir_.File(name + ".rgba");
        std::ofstream out(raw, std::ios::binary);
        for (uint32_t p : image.argb) {
            const char rgba[4] = {char(p >> 16 & 0xFF), char(p >> 8 & 0xFF), char(p & 0xFF), char(p >> 24)};
            out.write(rgba, 4);
        }
        return raw;
    }
    std::string MagickInput(const Image &image, const std::string &name)
    {
        return "-size " + std::to_string(image.width) + "x" + std::to_string(image.height) +
               " -depth 8 rgba:'" + WriteRaw(image, name) + "'";
    }

    // ImageMagick's result of the operators on the image, as ARGB words.
    std::vector<uint32_t> Magick(const Image &image, const std::string &operators)
    {
        const std::string out = dir_.File("magick.out");
        if (vxtest::Shell("convert-im6.q16 " + MagickInput(image, "magick.in") + " " + operators +
                          " -depth 8 rgba:'" + out + "'") != 0)
            return {};
        return RgbaToArgb(ReadBytes(out));
    }

    // What ImageMagick prints for the image with the operators and format (info:).
    std::string MagickInfo(const Image &image, const std::string &operators)
    {
        std::string text;
        vxtest::Shell("convert-im6.q16 " + MagickInput(image, "info.in") + " " + operators + " info:", &text);
        return text;
    }

    playertest::TempDir dir_;
};

} // namespace brushtest
