// The image loader chain: the test plug-in's made-up format, requested sizes, vector images
// rendered again, the alpha and transparency rules, and the fall-back to the built-in readers.
#include "plugin_fixture.h"

#include "gfx/bitmap/bitmap.h"
#include "gfx/codecs/image_files.h"
#include "gfx/transform/matrix.h"
#include "plugins/loaded_image.h"
#include "plugins/services_images.h"

#include "kernel/vfs/vfs.h"
#include "plugins/plugins.h"

#include <dlfcn.h>
#include <fstream>

namespace plugintest
{
namespace
{

class ImageLoaderTest : public PluginTest
{
  protected:
    void SetUp() override
    {
        PluginTest::SetUp();
        Place("imageloader.vxp", "Plugins");
        ASSERT_EQ(LoadPlugins(L, (temp / "veltrixon").c_str(), nullptr, nullptr), 0);
        ASSERT_NE(GetLoaderList(PLUGINCAPS_IMAGE), nullptr);
    }
    std::string Image(const std::string &name, const std::string &header)
    {
        std::ofstream((temp / name).string()) << "VXTESTIMG " << header;
        return (temp / name).string();
    }
    struct Result {
        ErrorCode code = 0;
        LoadedImage *image = nullptr;
        BitMap *alpha = nullptr;
        int32_t key = 0;
        int width = 0, height = 0, rowLength = 0, hasAlpha = 0, isVector = 0;
        const PluginInfo *loader = nullptr;
        ~Result()
        {
            FreeLoadedImage(image);
            DisposeAlphaChannel(alpha);
        }
        uint32_t Pixel(int x, int y) { return LoadedImagePixels(image)[y * rowLength + x]; }
    };
    void Load(Result &r, const std::string &file, int w = 0, int h = 0, int loadAlpha = 0,
              int transparency = 0, const char *loaders = nullptr)
    {
        r.code = LoadImageWithLoaders(file.c_str(), loaders, nullptr, nullptr, 0, 0, loadAlpha, transparency,
                                      w, h, 0, &r.image, &r.alpha, nullptr, &r.key, &r.width, &r.height,
                                      &r.rowLength, &r.hasAlpha, &r.isVector, &r.loader);
    }
};

TEST_F(ImageLoaderTest, PluginImagesAndRequestedSizes)
{
    std::string file = Image("a.img", "200 10 0 0 ff000010");
    {
        Result r;
        Load(r, file);
        ASSERT_EQ(r.code, 0);
        EXPECT_EQ(r.width, 200);
        EXPECT_EQ(r.loader, GetPluginInfo(FirstPluginEntry()->handle));
        EXPECT_EQ(r.Pixel(5, 3), 0xFF050310u);
        EXPECT_EQ(r.key, -1);
    }
    {
        // -50 percent of 200 is 100; a raster image is scaled into its own copy.
        Result r;
        Load(r, file, -50, 0);
        ASSERT_EQ(r.code, 0);
        EXPECT_EQ(r.width, 100);
        EXPECT_EQ(r.height, 10);
        EXPECT_EQ(r.rowLength, 100);
        EXPECT_NE(r.image->converted, nullptr);
        EXPECT_EQ(r.Pixel(50, 0) >> 16 & 0xFF, 100u) << "scaled, not rendered";
    }
    {
        // -1 percent of 50 computes 0.5, which truncates to 0: the unscaled width.
        Result r;
        Load(r, Image("b.img", "50 4 0 0 0"), -1, 0);
        ASSERT_EQ(r.code, 0);
        EXPECT_EQ(r.width, 50);
    }
    int vector = -1, format = -1, w = 0, h = 0, alpha = -1, transparency = -1;
    EXPECT_EQ(
        IsPictureViaLoaders(file.c_str(), nullptr, nullptr, &vector, &format, &w, &h, &alpha, &transparency),
        1);
    EXPECT_EQ(format, IMGFMT_PLUGIN);
    EXPECT_EQ(w, 200);
    EXPECT_EQ(vector, 0);
}

TEST_F(ImageLoaderTest, VectorImagesRenderAtTheRequestedSize)
{
    {
        // Rendered again through TransformImage: every pixel holds its own coordinates.
        Result r;
        Load(r, Image("v.img", "20 10 0 1 0"), 60, 30);
        ASSERT_EQ(r.code, 0);
        EXPECT_EQ(r.isVector, 1);
        EXPECT_EQ(r.width, 60);
        EXPECT_EQ(r.Pixel(59, 29), 0x003B1D00u);
        EXPECT_EQ(r.image->converted, nullptr);
        int w = 0, h = 0;
        LoadedImageSize(r.image, &w, &h);
        EXPECT_EQ(w, 20);
    }
    {
        // Delivered at the requested size already (flag 0x1): not rendered or scaled again.
        Result r;
        Load(r, Image("v2.img", "20 10 0 2 0"), 60, 30);
        ASSERT_EQ(r.code, 0);
        EXPECT_EQ(r.width, 60);
        EXPECT_EQ(r.Pixel(59, 29), 0x003B1D00u);
        int w = 0, h = 0;
        LoadedImageSize(r.image, &w, &h);
        EXPECT_EQ(w, 20);
        EXPECT_EQ(h, 10);
    }
    {
        // A raster image cannot be transformed.
        Result r;
        Load(r, Image("r.img", "20 10 0 0 0"));
        ASSERT_EQ(r.code, 0);
        TransformMatrix m{2, 0, 0, 2};
        BitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
        EXPECT_EQ(RenderLoadedImage(L, r.image, &m, 0, 0, 40, 20, &bitmap, &mask, &alpha), ERR_TFIMAGE);
    }
}

TEST_F(ImageLoaderTest, AlphaAndTransparencyRules)
{
    std::string opaque = Image("o.img", "8 8 0 0 0"), withAlpha = Image("t.img", "8 8 1 0 80000000");
    {
        Result r;
        Load(r, opaque, 0, 0, 1);
        EXPECT_EQ(r.code, ERR_NOALPHA);
        EXPECT_STREQ(GetErrorString(), opaque.c_str());
    }
    {
        // When present: none here, and the transparency test is skipped too.
        Result r;
        Load(r, opaque, 0, 0, 2, 1);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.alpha, nullptr);
    }
    {
        Result r;
        Load(r, opaque, 0, 0, 0, 1);
        EXPECT_EQ(r.code, ERR_NOTRANSPARENCY);
    }
    {
        Result r;
        Load(r, withAlpha, 0, 0, 1);
        ASSERT_EQ(r.code, 0);
        ASSERT_NE(r.alpha, nullptr);
        EXPECT_EQ(reinterpret_cast<uint8_t *>(QueryBitMapAttr(r.alpha, BMATTR_ALPHA_DATA))[0], 0x80);
    }
}

// A file that no plug-in takes goes to the built-in readers; "inbuilt" alone skips the plug-in.
TEST_F(ImageLoaderTest, BuiltInReadersComeLast)
{
    // 1 x 1, 24 bits: blue, green, red and one pad byte behind the 54-byte header.
    std::vector<uint8_t> bmp(58, 0);
    const std::pair<int, int> fields[] = {{2, 58}, {10, 54}, {14, 40}, {18, 1}, {22, 1}, {26, 1}, {28, 24}};
    for (auto [at, value] : fields)
        bmp[size_t(at)] = static_cast<uint8_t>(value);
    bmp[0] = 'B', bmp[1] = 'M', bmp[54] = 0x30, bmp[55] = 0x20, bmp[56] = 0x10;
    std::ofstream((temp / "p.bmp").string(), std::ios::binary)
        .write(reinterpret_cast<const char *>(bmp.data()), 58);
    Result r;
    Load(r, (temp / "p.bmp").string());
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.loader, nullptr);
    EXPECT_EQ(r.Pixel(0, 0) & 0xFFFFFF, 0x102030u);
    Result s;
    Load(s, Image("x.img", "8 8 0 0 0"), 0, 0, 0, 0, "inbuilt");
    EXPECT_EQ(s.code, ERR_LOADPICTURE2);

    // The graphics services: the size, and the pixels scaled and in RGBA words.
    int w = 0, h = 0, alpha = -1;
    EXPECT_EQ(PluginGetImageFileSize((temp / "p.bmp").c_str(), &w, &h, &alpha), 1);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(PluginGetImageFileSize((temp / "none.bmp").c_str(), &w, &h, &alpha), 0);
    double factor = 2;
    const vxTagItem tags[] = {{2, reinterpret_cast<uintptr_t>(&factor)}, {0, 0}};
    ImageFile *file = PluginLoadImageFileTags((temp / "p.bmp").c_str(), tags, &w, &h, &alpha);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(GetImageFilePixels(file)[3], 0x102030FFu);
    FreeImageFile(file);
}

// The SVG loader of version 1.0 and 1.1 is handed linked files under the older name form, and
// the file services open the caller's name for it while it loads.
TEST_F(ImageLoaderTest, OldSvgLoaderGetsTheOlderLinkedName)
{
    UnloadAllPlugins();
    fs::remove(temp / "Plugins" / "imageloader.vxp");
    fs::path plugin = Place("svgimage.vxp", "Plugins");
    ASSERT_EQ(LoadPlugins(L, (temp / "veltrixon").c_str(), nullptr, nullptr), 0);
    void *module = dlopen(plugin.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(module, nullptr);
    auto lastName = reinterpret_cast<const char *(*)()>(dlsym(module, "LastLoadName"));
    ASSERT_NE(lastName, nullptr);

    // The image sits 7 bytes into its container, as files linked into an applet do.
    const std::string header = "VXTESTIMG 6 4 0 0 ff000010";
    std::string container = (temp / "applet.bin").string();
    std::ofstream(container, std::ios::binary) << "padding" << header;
    char chunk[1200];
    ASSERT_EQ(
        MakeChunkName("art/pic.svg", chunk, sizeof chunk, 7, int64_t(header.size()), 0, container.c_str()),
        1);
    const std::string older = ":::chunk7:" + std::to_string(header.size()) + "*pic.svg/" + container;
    PluginInfo *info = GetPluginInfo(FirstPluginEntry()->handle);
    ASSERT_NE(info, nullptr);

    const struct {
        int revision;
        bool linked;
        bool rewritten;
    } cases[] = {{1, true, true}, {0, true, true}, {2, true, false}, {1, false, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "revision " << c.revision << (c.linked ? " linked" : " plain"));
        info->revision = c.revision;
        std::string name = c.linked ? std::string(chunk) : Image("plain.svg", "6 4 0 0 ff000010");
        Result r;
        Load(r, name);
        ASSERT_EQ(r.code, 0) << "the file services opened the caller's name";
        EXPECT_EQ(r.width, 6);
        EXPECT_EQ(r.height, 4);
        EXPECT_EQ(std::string(lastName()), c.rewritten ? older : name);
    }
    dlclose(module);
}

// Formats above 4 go to the saver plug-in that registered them.
TEST_F(PluginTest, ImageSaverPlugins)
{
    Place("saver.vxp", "Plugins");
    ASSERT_EQ(LoadPlugins(L, (temp / "veltrixon").c_str(), nullptr, nullptr), 0);
    const uint32_t pixels[4] = {0x112233, 0x445566, 0x778899, 0xAABBCC};
    const std::string file = (temp / "out.img").string();
    EXPECT_EQ(WriteImageFile(9003, pixels, 2, 2, file.c_str(), -1, 0, 90, 256, 0), ERR_UNKNOWNIMGOUT);
    // The test saver wants palette pictures and reports failure.
    ErrorCode code = WriteImageFile(9001, pixels, 2, 2, file.c_str(), -1, 0, 90, 256, 0);
    EXPECT_TRUE(code == ERR_SAVEIMAGE || code == ERR_MEM) << code;
}

} // namespace
} // namespace plugintest
