// Scenes of layers made from PNG files and saved as PNG, against ImageMagick's composites
// of the same files: exact for opaque and masked layers, within 1 % for blended ones.
#include "layer_fixture.h"

#include "gfx/codecs/image_files.h"
#include "gfx/codecs/png_codec.h"
#include "objects/layer/layer_content.h"
#include "objects/layer/layer_filters.h"

#include <cstdio>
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
    ShadowTags shadow{};
    BorderTags border{};
    bool invert = false, flip = false; // filters
    double rotate = 0, scale = 1;      // about the top-left corner of the area, at x, y
    // Where ImageMagick places the transformed body (x, y when untransformed).
    int bodyX = -1, bodyY = -1;
};

std::string Hex(uint32_t rgb)
{
    char text[16];
    std::snprintf(text, sizeof text, "#%06X", rgb & 0xFFFFFFu);
    return text;
}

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
            tags.shadow = l.shadow;
            tags.border = l.border;
            tags.filters.slots[FILTER_INVERT].enabled = l.invert;
            tags.filters.slots[FILTER_XFLIP].enabled = l.flip;
            TransformTags transform{};
            ResetTransformTags(&transform);
            const bool transformed = l.rotate != 0 || l.scale != 1;
            if (transformed) {
                transform.rotate = l.rotate;
                transform.scaleX = transform.scaleY = l.scale;
                transform.smoothScale = 0;
                ComputeTransformMatrix(&transform, w, h);
            }
            ASSERT_EQ(AddImageLayer(state, OBJ_BRUSH, nullptr, 0, 0, l.x, l.y, w, h,
                                    transformed ? &transform : nullptr, &tags, bitmap, nullptr, alpha, -1, 0,
                                    nullptr),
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

    // Runs an ImageMagick command line.
    void Run(const std::string &command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

    // Composites file over current at x, y (dissolved to opacity when below 255) into next.
    void Over(const std::string &file, int x, int y, int opacity, std::string &current, int &step)
    {
        const std::string next = Path("step" + std::to_string(step++) + ".png");
        std::string command = "composite";
        if (opacity < 255) command += " -dissolve " + std::to_string(opacity * 100.0 / 255);
        command += " -geometry " + std::string(x < 0 ? "" : "+") + std::to_string(x) + (y < 0 ? "" : "+") +
                   std::to_string(y) + " '" + file + "' '" + current + "' '" + next + "'";
        Run(command);
        current = next;
    }

    // ImageMagick's composite of the same files, saved as expected.png: per layer its shadow
    // (an offset silhouette in the shadow's colour), its border (a rectangle round an opaque
    // body), then the body filtered and turned.
    void Expected(const std::string &background, const std::vector<SceneLayer> &layers)
    {
        std::string current = Path(background);
        int step = 0;
        for (const SceneLayer &l : layers) {
            const std::string body = Path("body" + std::to_string(step) + ".png");
            std::string ops;
            if (l.invert) ops += " -negate";
            if (l.flip) ops += " -flop";
            // A positive angle turns the layer counterclockwise on the screen; -rotate turns clockwise.
            if (l.rotate) ops += " -rotate " + std::to_string(360 - l.rotate);
            if (l.scale != 1) ops += " -sample " + std::to_string(int(l.scale * 100)) + "%";
            Run("convert-im6.q16 '" + Path(l.file) + "'" + ops + " +repage '" + body + "'");
            const int x = l.bodyX < 0 ? l.x : l.bodyX, y = l.bodyY < 0 ? l.y : l.bodyY;
            int w = 0, h = 0;
            {
                FILE *pipe = popen(("identify -format '%w %h' '" + body + "'").c_str(), "r");
                ASSERT_NE(pipe, nullptr);
                ASSERT_EQ(std::fscanf(pipe, "%d %d", &w, &h), 2);
                pclose(pipe);
            }
            const int b = l.border.on ? l.border.size : 0;
            if (l.shadow.on) {
                static const int dx[8] = {0, 1, 1, 1, 0, -1, -1, -1}, dy[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
                const std::string silhouette = Path("shadow" + std::to_string(step) + ".png");
                const std::string colour = Hex(l.shadow.colour);
                if (b)
                    Run("convert-im6.q16 -size " + std::to_string(w + 2 * b) + "x" +
                        std::to_string(h + 2 * b) + " 'xc:" + colour + "' '" + silhouette + "'");
                else
                    Run("convert-im6.q16 '" + body + "' -fill '" + colour + "' -colorize 100 '" + silhouette +
                        "'");
                Over(silhouette, x - b + dx[l.shadow.direction] * l.shadow.size,
                     y - b + dy[l.shadow.direction] * l.shadow.size, 255 - int(l.shadow.colour >> 24),
                     current, step);
            }
            if (b) {
                const std::string next = Path("step" + std::to_string(step++) + ".png");
                Run("convert-im6.q16 '" + current + "' +antialias -fill '" + Hex(l.border.colour) +
                    "' -draw 'rectangle " + std::to_string(x - b) + "," + std::to_string(y - b) + " " +
                    std::to_string(x + w + b - 1) + "," + std::to_string(y + h + b - 1) + "' '" + next + "'");
                current = next;
            }
            Over(body, x, y, 255 - l.transparency, current, step);
        }
        Run("convert-im6.q16 '" + current + "' -alpha off '" + Path("expected.png") + "'");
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

    // Writes bg.png, opaque.png and masked.png, patterned from seed on.
    void WriteFiles(uint32_t seed, int opaqueWidth, int opaqueHeight, int maskedWidth, int maskedHeight)
    {
        WritePng("bg.png", kWidth, kHeight, seed, false);
        WritePng("opaque.png", opaqueWidth, opaqueHeight, seed + 1, false);
        WritePng("masked.png", maskedWidth, maskedHeight, seed + 2, true);
    }

    // The pixels where the engine's scene over bg.png and ImageMagick's differ.
    long SceneDifference(const std::vector<SceneLayer> &layers, const char *fuzz)
    {
        Compose("bg.png", layers);
        if (HasFatalFailure()) return -1;
        Expected("bg.png", layers);
        if (HasFatalFailure()) return -1;
        return Differing(fuzz);
    }

    std::string dir_;
};

TEST_F(SceneTest, OpaqueAndMaskedLayersEqualImageMagicksComposite)
{
    WriteFiles(1, 20, 12, 16, 16);
    const std::vector<SceneLayer> layers = {{"opaque.png", 5, 7, 0},
                                            {"masked.png", 15, 10, 0},
                                            {"opaque.png", 70, 50, 0},
                                            {"masked.png", 40, 30, 0}};
    EXPECT_EQ(SceneDifference(layers, ""), 0);
}

TEST_F(SceneTest, BlendedLayersEqualImageMagicksDissolveWithinOnePercent)
{
    WriteFiles(4, 30, 20, 16, 16);
    const std::vector<SceneLayer> layers = {{"opaque.png", 10, 10, 127},
                                            {"masked.png", 25, 18, 0},
                                            {"opaque.png", 30, 25, 64},
                                            {"opaque.png", 60, 5, 200}};
    EXPECT_EQ(SceneDifference(layers, "-fuzz 1%"), 0);
    EXPECT_GT(Differing(""), 0) << "the blends are not exact copies";
}

// A shadow is the body's silhouette (or its border's rectangle) set off in its direction in
// the shadow's colour, under the border, which lies round the body. Sigma 0 keeps its edge
// sharp (a blurred one is left to the shadow tables).
TEST_F(SceneTest, ShadowsAndBordersEqualImageMagicksSilhouettesAndRectangles)
{
    WriteFiles(7, 18, 10, 16, 16);
    std::vector<SceneLayer> layers(4);
    layers[0] = {"masked.png", 6, 6, 0};
    layers[0].shadow = ShadowTags{1, 0x203040u, 3, 3, 2, 0};
    layers[1] = {"opaque.png", 40, 8, 0};
    layers[1].border = BorderTags{1, 0xFFEE00u, 2};
    layers[2] = {"opaque.png", 30, 30, 0};
    layers[2].border = BorderTags{1, 0x00C0FFu, 3};
    layers[2].shadow = ShadowTags{1, 0x101010u, 4, 5, 2, 0};
    layers[3] = {"masked.png", 70, 40, 0};
    layers[3].shadow = ShadowTags{1, 0x402000u, 2, 0, 2, 0};
    EXPECT_EQ(SceneDifference(layers, ""), 0);
}

TEST_F(SceneTest, HalfTransparentShadowEqualsImageMagicksDissolvedSilhouetteWithinOnePercent)
{
    WriteFiles(10, 4, 4, 16, 16);
    std::vector<SceneLayer> layers(2);
    layers[0] = {"masked.png", 20, 20, 0};
    layers[0].shadow = ShadowTags{1, 0x80000000u, 5, 2, 2, 0};
    layers[1] = {"masked.png", 50, 30, 0};
    layers[1].shadow = ShadowTags{1, 0x40FF8000u, 3, 6, 2, 0};
    EXPECT_EQ(SceneDifference(layers, "-fuzz 1%"), 0);
}

// Inverting and mirroring equal -negate and -flop, the mask mirrored with the colours.
TEST_F(SceneTest, InvertedAndMirroredLayersEqualImageMagicksNegateAndFlop)
{
    WriteFiles(12, 20, 12, 16, 12);
    std::vector<SceneLayer> layers(3);
    layers[0] = {"opaque.png", 4, 4, 0};
    layers[0].invert = true;
    layers[1] = {"masked.png", 30, 20, 0};
    layers[1].flip = true;
    layers[2] = {"masked.png", 60, 30, 0};
    layers[2].invert = layers[2].flip = true;
    EXPECT_EQ(SceneDifference(layers, ""), 0);
}

// Turned by right angles or doubled about the top-left corner of its area (its anchor), a
// layer equals -rotate and -sample placed where the turned area lies: a turn by 270 degrees
// puts a w x h area at x - h .. x, y .. y + w, by 180 at x - w .. x, y - h .. y, by 90 at
// x .. x + h, y - w .. y.
TEST_F(SceneTest, RotatedAndScaledLayersEqualImageMagicksRotateAndSample)
{
    WriteFiles(15, 20, 12, 16, 8);
    std::vector<SceneLayer> layers(5);
    layers[0] = {"opaque.png", 30, 5, 0}; // 270: the top row becomes the right column
    layers[0].rotate = 270, layers[0].bodyX = 30 - 12, layers[0].bodyY = 5;
    layers[1] = {"masked.png", 60, 10, 0}; // the same with the mask turned
    layers[1].rotate = 270, layers[1].bodyX = 60 - 8, layers[1].bodyY = 10;
    layers[2] = {"masked.png", 90, 60, 0}; // 180: the top-left pixel becomes the bottom-right one
    layers[2].rotate = 180, layers[2].bodyX = 90 - 16, layers[2].bodyY = 60 - 8;
    layers[3] = {"masked.png", 30, 40, 0};
    layers[3].scale = 2;
    layers[4] = {"opaque.png", 70, 25, 0}; // 90: the top row becomes the left column
    layers[4].rotate = 90, layers[4].bodyX = 70, layers[4].bodyY = 25 - 20;
    EXPECT_EQ(SceneDifference(layers, ""), 0);
}

} // namespace
} // namespace layertest
