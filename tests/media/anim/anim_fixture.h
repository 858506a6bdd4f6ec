// A display with layers, the brush and anim libraries registered, anims cut from patterned
// brushes, and the frames of an anim read back as colours.
#pragma once

#include "objects/output/output_fixture.h"

#include "kernel/registry/attributes.h"
#include "media/anim/anim_commands.h"
#include "media/anim/anim_object.h"
#include "media/media.h"

#include <vector>

namespace animtest
{

using outputtest::Image;
using outputtest::PatternImage;

class AnimTest : public outputtest::OutputTest
{
  protected:
    void SetUp() override
    {
        OutputTest::SetUp();
        ASSERT_EQ(InitAnimLibrary(state), 0);
    }
    void TearDown() override
    {
        FreeAllLayers(state, bgpic, 1, 0);
        int startup = 0;
        SetSystemAttrs(state, SYSATTR_STARTUPOBJECTS, startup, 0);
        AnimCleanup(state);
        OutputTest::TearDown();
    }

    AnimRecord *Anim(int id, int flags = 0)
    {
        AnimRecord *anim = nullptr;
        FindAnim(state, ObjectId{id, nullptr}, &anim, flags);
        return anim;
    }
    static int CountAnims()
    {
        int n = 0;
        for (AnimRecord *a = FirstAnim(); a; a = NextAnim(a))
            n++;
        return n;
    }

    // The colours of a bitmap (alpha byte 0xFF).
    static Image Colours(BitMap *bitmap, int w, int h)
    {
        Image out{w, h, std::vector<uint32_t>(size_t(w) * h)};
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                out.argb[size_t(y) * w + x] = 0xFF000000u | dbtest::PixelOf(bitmap, x, y);
        return out;
    }
    // Frame i (0-based) of the anim as the anim library lends it.
    Image Frame(AnimRecord *anim, int i)
    {
        BitMap *b = nullptr, *m = nullptr, *a = nullptr;
        EXPECT_EQ(GetAnimFrameBitmaps(anim, i, 0, 0, &b, &m, &a), 0);
        return b ? Colours(b, anim->width, anim->height) : Image{};
    }
    // The w x h rectangle of the image at x, y.
    static Image Crop(const Image &image, int x, int y, int w, int h)
    {
        Image out{w, h, std::vector<uint32_t>(size_t(w) * h)};
        for (int row = 0; row < h; row++)
            for (int col = 0; col < w; col++)
                out.argb[size_t(row) * w + col] = image.At(x + col, y + row) | 0xFF000000u;
        return out;
    }
    static bool Same(const Image &a, const Image &b) { return a.width == b.width && a.argb == b.argb; }
};

} // namespace animtest
