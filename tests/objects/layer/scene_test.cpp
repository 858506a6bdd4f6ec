// Scenes of layers made from PNG files and saved as PNG, against ImageMagick's composites
// of the same files: exact for opaque and masked layers, within 1 % for blended ones.
#include "layer_fixture.h"

#include "gfx/codecs/image_files.h"
#include "gfx/codecs/png_codec.h"

#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace layertest
{
namespace
{

struct SceneLayer {
    std::string file;
    int x, y;
    int transparency; // 0 opaque
};

class SceneTest : public LayerTest
{
  protected:
    void SetUp() override
    {
        LayerTest::SetUp();
        char pattern[] = "/tmp/vxsceneXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        std::system(("rm -rf '" + dir_ + "'").c_str());
        LayerTest::TearDown();
    }
    std::string Path(const std::string &name) const { return dir_ + "/" + name; }

    // Writes a PNG of the pattern; alpha: none, or 0/255 in a checker of 4 x 4 cells.
    void WritePng(const std::string &name, int width, int height, uint32_t seed, bool checkerAlpha)
    {
        std::vector<uint32_t> argb(size_t(width) * height);
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                const uint32_t alpha = !checkerAlpha || ((x / 4 + y / 4) % 2) ? 0xFF000000u : 0;
                argb[size_t(y) * width + x] =
                    alpha |
                    ((uint32_t(x) * 0x0B0305u + uint32_t(y) * 0x050B03u + seed * 0x2F1D07u) & 0xFFFFFF);
            }
        PngWriteRequest request{};
        const std::string path = Path(name);
        request.fileName = path.c_str();
        request.pixels = argb.data();
        request.bytesPerRow = width * 4;
        request.width = width;
        request.height = height;
        request.hasAlpha = checkerAlpha;
        SavePng(&request);
        ASSERT_EQ(request.error, 0) << name;
    }

    // The planes of a PNG file.
    void LoadPlanes(const std::string &name, BitMap **bitmap, BitMap **alpha, int *width, int *height)
    {
        ImageFile *image = nullptr;
        int hasAlpha = 0;
        ASSERT_EQ(LoadImageFile(Path(name).c_str(), "inbuilt", nullptr, nullptr, 0, 0, &image, nullptr,
                                nullptr, width, height, &hasAlpha, nullptr, nullptr),
                  0);
        const uint32_t *pixels = GetImageFilePixels(image);
        *bitmap = NewBitMap(*width, *height, 0, nullptr);
        WriteARGBToBitMap(pixels, 0, 0, *width * 4, *bitmap, 0, 0, *width, *height);
        *alpha = hasAlpha ? NewAlphaChannelFromARGB(pixels, *width, *height, *width) : nullptr;
        FreeImageFile(image);
    }

    // The scene composed by the layer engine, saved as out.png.
    void Compose(const std::string &background, const std::vector<SceneLayer> &layers)
    {
        BitMap *picture = nullptr, *none = nullptr;
        int width = 0, height = 0;
        LoadPlanes(background, &picture, &none, &width, &height);
        ASSERT_EQ(width, kWidth);
        ASSERT_EQ(height, kHeight);
        CopyBitMapRect(picture, 0, 0, bgpic->displayBitMap, 0, 0, kWidth, kHeight);
        DisposeBitMap(picture);
        DisposeAlphaChannel(none);
        ASSERT_EQ(AllocDisplayBuffers(display, bgpic), 0);
        for (const SceneLayer &l : layers) {
            BitMap *bitmap = nullptr, *alpha = nullptr;
            int w = 0, h = 0;
            LoadPlanes(l.file, &bitmap, &alpha, &w, &h);
            LayerTags tags{};
            tags.transparency = l.transparency;
            ASSERT_EQ(AddImageLayer(state, OBJ_BRUSH, nullptr, 0, 0, l.x, l.y, w, h, nullptr, &tags, bitmap,
                                    nullptr, alpha, -1, 0, nullptr),
                      0);
        }
        BitMap *target = NewBitMap(kWidth, kHeight, 0, nullptr);
        ASSERT_EQ(Redraw(state, display, bgpic, target, 0, 0, kWidth, kHeight, 0, 0), 0);
        std::vector<uint32_t> argb = Pixels(target, kWidth, kHeight);
        DisposeBitMap(target);
        for (uint32_t &p : argb)
            p |= 0xFF000000u;
        PngWriteRequest request{};
        const std::string path = Path("out.png");
        request.fileName = path.c_str();
        request.pixels = argb.data();
        request.bytesPerRow = kWidth * 4;
        request.width = kWidth;
        request.height = kHeight;
        SavePng(&request);
        ASSERT_EQ(request.error, 0);
    }

    // ImageMagick's composite of the same files, saved as expected.png.
    void Expected(const std::string &background, const std::vector<SceneLayer> &layers)
    {
        std::string current = Path(background);
        int step = 0;
        for (const SceneLayer &l : layers) {
            const std::string next = Path("step" + std::to_string(step++) + ".png");
            std::string command = "composite";
            if (l.transparency)
                command += " -dissolve " + std::to_string((255 - l.transparency) * 100.0 / 255);
            command += " -geometry +" + std::to_string(l.x) + "+" + std::to_string(l.y) + " '" +
                       Path(l.file) + "' '" + current + "' '" + next + "'";
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
            current = next;
        }
        ASSERT_EQ(
            std::system(
                ("convert-im6.q16 '" + current + "' -alpha off '" + Path("expected.png") + "'").c_str()),
            0);
    }

    // compare's count of differing pixels (-1 when it fails).
    long Differing(const char *fuzz)
    {
        const std::string command = std::string("compare -metric AE ") + fuzz + " '" + Path("out.png") +
                                    "' '" + Path("expected.png") + "' null: 2>&1";
        FILE *pipe = popen(command.c_str(), "r");
        if (!pipe) return -1;
        char text[128] = {};
        const size_t n = fread(text, 1, sizeof text - 1, pipe);
        const int status = pclose(pipe);
        text[n] = 0;
        if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) return -1;
        return std::strtol(text, nullptr, 10);
    }

    std::string dir_;
};

TEST_F(SceneTest, OpaqueAndMaskedLayersEqualImageMagicksComposite)
{
    WritePng("bg.png", kWidth, kHeight, 1, false);
    WritePng("opaque.png", 20, 12, 2, false);
    WritePng("masked.png", 16, 16, 3, true);
    const std::vector<SceneLayer> layers = {{"opaque.png", 5, 7, 0},
                                            {"masked.png", 15, 10, 0},
                                            {"opaque.png", 70, 50, 0},
                                            {"masked.png", 40, 30, 0}};
    Compose("bg.png", layers);
    Expected("bg.png", layers);
    EXPECT_EQ(Differing(""), 0);
}

TEST_F(SceneTest, BlendedLayersEqualImageMagicksDissolveWithinOnePercent)
{
    WritePng("bg.png", kWidth, kHeight, 4, false);
    WritePng("opaque.png", 30, 20, 5, false);
    WritePng("masked.png", 16, 16, 6, true);
    const std::vector<SceneLayer> layers = {{"opaque.png", 10, 10, 127},
                                            {"masked.png", 25, 18, 0},
                                            {"opaque.png", 30, 25, 64},
                                            {"opaque.png", 60, 5, 200}};
    Compose("bg.png", layers);
    Expected("bg.png", layers);
    EXPECT_EQ(Differing("-fuzz 1%"), 0);
    EXPECT_GT(Differing(""), 0) << "the blends are not exact copies";
}

} // namespace
} // namespace layertest
