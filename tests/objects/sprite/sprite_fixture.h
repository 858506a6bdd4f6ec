// A display with layers off, its picture and buffers, the sprite library registered, and
// sprites made from patterned frames; ImageMagick composes what the display must show.
#pragma once

#include "objects/output/output_fixture.h"

#include "common/memory.h"
#include "gfx/graphics/attributes.h"
#include "gfx/graphics/graphics_commands.h"
#include "objects/sprite/on_screen.h"
#include "objects/sprite/sprite_commands.h"
#include "objects/sprite/sprites.h"

#include <vector>

namespace spritetest
{

using outputtest::Image;
using outputtest::PatternImage;

// A frame with an alpha ramp over the columns (0 at the left edge).
inline Image AlphaRamp(Image image)
{
    for (int y = 0; y < image.height; y++)
        for (int x = 0; x < image.width; x++) {
            uint32_t &p = image.argb[size_t(y) * image.width + x];
            p = (p & 0xFFFFFF) | uint32_t(x * 255 / (image.width - 1)) << 24;
        }
    return image;
}

// A frame with a round hole: transparent (alpha 0) inside the circle, opaque outside.
inline Image Holed(Image image)
{
    const int cx = image.width / 2, cy = image.height / 2, r = std::min(cx, cy) - 1;
    for (int y = 0; y < image.height; y++)
        for (int x = 0; x < image.width; x++)
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r)
                image.argb[size_t(y) * image.width + x] &= 0xFFFFFF;
    return image;
}

// A sprite of the frames (all of one size), each with an alpha channel, a mask from its
// alpha (any alpha visible) or neither.
inline SpriteRecord *NewFramesSprite(int id, const std::vector<Image> &frames, bool withAlpha, bool withMask)
{
    const int n = int(frames.size());
    auto **bitmaps = static_cast<BitMap **>(MemAlloc(sizeof(BitMap *) * n, 1));
    auto **masks = static_cast<BitMap **>(MemAlloc(sizeof(BitMap *) * n, 1));
    auto **alphas = static_cast<BitMap **>(MemAlloc(sizeof(BitMap *) * n, 1));
    for (int i = 0; i < n; i++) {
        const Image &image = frames[i];
        bitmaps[i] = NewBitMap(image.width, image.height, 0, nullptr);
        WriteARGBToBitMap(image.argb.data(), 0, 0, image.width * 4, bitmaps[i], 0, 0, image.width,
                          image.height);
        if (!withAlpha && !withMask) continue;
        BitMap *alpha = NewAlphaChannelFromARGB(image.argb.data(), image.width, image.height, image.width);
        if (withAlpha) {
            alphas[i] = alpha;
            continue;
        }
        masks[i] = NewMask(bitmaps[i], image.width, image.height, 1, nullptr, 0);
        AlphaToMask(alpha, 0, 0, masks[i], 0, 0, image.width, image.height, MASKVISIBLE);
        DisposeAlphaChannel(alpha);
    }
    SpriteRecord *sprite = nullptr;
    EXPECT_EQ(NewSpriteRecord(ObjectId{id, nullptr}, frames[0].width, frames[0].height, nullptr, nullptr,
                              bitmaps, masks, alphas, n, SPRITE_NO_KEY, nullptr, &sprite),
              0);
    return sprite;
}

class SpriteTest : public outputtest::OutputTest
{
  protected:
    void SetUp() override
    {
        OutputTest::SetUp();
        display->layersOn = 0;
        ASSERT_EQ(InitSpriteLibrary(state), 0);
        lua_pushstring(state, "getattribute");
        VmPushCClosure(state, GetAttributeCommand, 0);
        lua_settable(state, VM_GLOBALSINDEX);
        background = Shown();
    }
    void TearDown() override
    {
        FreeAllSprites(state);
        OutputTest::TearDown();
    }

    // A sprite of the frames (all of one size) with alpha channels, masks or neither.
    SpriteRecord *MakeSprite(int id, const std::vector<Image> &frames, Planes planes)
    {
        return NewFramesSprite(id, frames, planes == ALPHA, planes == MASK);
    }

    // The frame as it is seen: masked pixels become fully transparent or opaque.
    static Image AsShown(Image image, Planes planes)
    {
        for (uint32_t &p : image.argb)
            if (planes == OPAQUE || (planes == MASK && (p >> 24) != 0))
                p |= 0xFF000000u;
            else if (planes == MASK)
                p &= 0xFFFFFF;
        return image;
    }

    OnScreenNode *Node(int id)
    {
        OnScreenNode *node = nullptr;
        int index = -1;
        FindOnScreenSprite(state, ObjectId{id, nullptr}, &node, &index);
        return node;
    }

    // The ids of the sprites on screen, bottom first.
    std::vector<int> Order()
    {
        std::vector<int> out;
        for (auto *n = static_cast<OnScreenNode *>(bgpic->onScreen); n; n = n->next)
            out.push_back(n->sprite ? n->id.id : -1);
        return out;
    }

    // Writes a colour straight into the window's store, where only a repaint changes it.
    void Scribble(int x, int y, uint32_t colour) { vxtest::WriteStorePixel(display, x, y, colour); }

    std::vector<uint32_t> background;
};

} // namespace spritetest
