// The border bitmaps of shape layers: reach, size and coverage for filled and unfilled
// shapes, hard and anti-aliased.
#include "text/draw/line_render.h"

#include "gfx/gfx_test_support.h"
#include "kernel/registry/object_types.h"
#include "libs/system/system_commands.h"
#include "text/draw/outline_test_support.h"
#include "text/text_layers.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace outlinetest;

namespace
{

struct ShapeLayerFixture {
    ShapeLayerContent content{};
    vxLayer layer{};
    explicit ShapeLayerFixture(int kind, int width, int height, int fill, int form, int borderSize)
    {
        content.spec.width = width;
        content.spec.height = height;
        content.spec.style = FilledStyle(form);
        content.spec.style.fillStyle = fill;
        content.spec.radiusX = width / 2;
        content.spec.radiusY = height / 2;
        content.spec.endAngle = 360;
        content.spec.clockwise = 1;
        content.head.width = width;
        content.head.height = height;
        layer.kind = kind;
        layer.base = layer.transformed = layer.display = &content.head;
        layer.transform = Identity();
        layer.border = BorderTags{1, 0xFF0000, borderSize};
    }
    ~ShapeLayerFixture()
    {
        DisposeBitMap(content.head.borderBitMap);
        DisposeMask(content.head.borderMask);
        DisposeAlphaChannel(content.head.borderAlpha);
    }
};

} // namespace

TEST(ShapeLayerBorder, UnfilledBoxIsItsOutlineTwiceTheBorderWide)
{
    ShapeLayerFixture box(OBJ_BOX, 40, 20, FILLNONE, DRAWFORM_NORMAL, 3);
    ASSERT_EQ(RenderShapeLayerBorder(nullptr, &box.layer, &box.content.head), 0);
    LayerContent &c = box.content.head;
    EXPECT_EQ(c.borderLeft, 3);
    EXPECT_EQ(c.borderTop, 3);
    EXPECT_EQ(c.borderWidth, 46);
    EXPECT_EQ(c.borderHeight, 26);
    ASSERT_NE(c.borderMask, nullptr);
    EXPECT_EQ(c.borderAlpha, nullptr);
    EXPECT_EQ(RawPixel(c.borderBitMap, 20, 1) & 0xFFFFFF, 0xFF0000u);
    // Across the left edge at mid height: the outline's centre line is x = 3; 6 pixels wide.
    int set = 0;
    for (int x = 0; x < 23; x++)
        set += Bit(c.borderMask, x, 13) ? 1 : 0;
    EXPECT_GE(set, 6);
    EXPECT_LE(set, 7);
    EXPECT_TRUE(Bit(c.borderMask, 3, 13));
    EXPECT_FALSE(Bit(c.borderMask, 12, 13));
    EXPECT_FALSE(Bit(c.borderMask, 23, 13));
}

TEST(ShapeLayerBorder, FilledShapesReachOutByTheBorderSize)
{
    struct Case {
        const char *name;
        int kind, width, height, form;
    };
    const Case cases[] = {
        {"box", OBJ_BOX, 40, 20, DRAWFORM_NORMAL},
        {"ellipse", OBJ_ELLIPSE, 41, 21, DRAWFORM_NORMAL},
        {"anti-aliased box", OBJ_BOX, 40, 20, DRAWFORM_ANTIALIAS},
    };
    for (const Case &k : cases) {
        ShapeLayerFixture shape(k.kind, k.width, k.height, FILLCOLOR, k.form, 4);
        ASSERT_EQ(RenderShapeLayerBorder(nullptr, &shape.layer, &shape.content.head), 0) << k.name;
        LayerContent &c = shape.content.head;
        const bool aa = k.form & DRAWFORM_ANTIALIAS;
        EXPECT_EQ(c.borderLeft, 4) << k.name;
        EXPECT_EQ(c.borderWidth, k.width + 8 + (aa ? 5 : 0)) << k.name;
        EXPECT_EQ(c.borderHeight, k.height + 8 + (aa ? 5 : 0)) << k.name;
        const int cx = c.borderWidth / 2, cy = c.borderHeight / 2;
        if (aa) {
            ASSERT_NE(c.borderAlpha, nullptr) << k.name;
            EXPECT_EQ(AlphaAt(c.borderAlpha, cx, cy), 255) << k.name;
            EXPECT_EQ(AlphaAt(c.borderAlpha, 0, 0), 0) << k.name;
            EXPECT_EQ(AlphaAt(c.borderAlpha, 3, cy), 255) << k.name;
        } else {
            ASSERT_NE(c.borderMask, nullptr) << k.name;
            EXPECT_TRUE(Bit(c.borderMask, cx, cy)) << k.name;
            EXPECT_TRUE(Bit(c.borderMask, 0, cy)) << k.name;
            EXPECT_TRUE(Bit(c.borderMask, cx, 0)) << k.name;
            EXPECT_EQ(Bit(c.borderMask, 0, 0), k.kind == OBJ_BOX) << k.name;
        }
    }
}

// Anti-aliased curves take their border from the vector engine: the shape grown by the
// border size (filled) or its outline stroked twice the border wide, with no extra margin;
// the legacy control keeps the polygon filler's border.
TEST(ShapeLayerBorder, AntiAliasedCurvesTakeTheVectorEngine)
{
    struct Case {
        const char *name;
        int kind, width, height, fill, legacy;
    };
    const Case cases[] = {
        {"filled ellipse", OBJ_ELLIPSE, 41, 21, FILLCOLOR, 0},
        {"filled circle", OBJ_CIRCLE, 31, 31, FILLCOLOR, 0},
        {"unfilled circle", OBJ_CIRCLE, 31, 31, FILLNONE, 0},
        {"legacy filled ellipse", OBJ_ELLIPSE, 41, 21, FILLCOLOR, 1},
    };
    for (const Case &k : cases) {
        LegacyLineShapes = k.legacy;
        ShapeLayerFixture shape(k.kind, k.width, k.height, k.fill, DRAWFORM_ANTIALIAS, 4);
        const ErrorCode code = RenderShapeLayerBorder(nullptr, &shape.layer, &shape.content.head);
        LegacyLineShapes = 0;
        ASSERT_EQ(code, 0) << k.name;
        LayerContent &c = shape.content.head;
        ASSERT_NE(c.borderAlpha, nullptr) << k.name;
        EXPECT_EQ(c.borderMask, nullptr) << k.name;
        EXPECT_EQ(c.borderLeft, 4) << k.name;
        EXPECT_EQ(c.borderTop, 4) << k.name;
        const int margin = k.legacy ? 5 : 0;
        EXPECT_NEAR(c.borderWidth, k.width + 8 + margin, 1) << k.name;
        EXPECT_NEAR(c.borderHeight, k.height + 8 + margin, 1) << k.name;
        // Centre and outer corner against the ellipse of radii (w/2 + 4, h/2 + 4).
        const double rx = k.width / 2.0 + 4, ry = k.height / 2.0 + 4;
        const int cx = int(rx), cy = int(ry);
        EXPECT_EQ(AlphaAt(c.borderAlpha, cx, cy), k.fill == FILLNONE ? 0 : 255) << k.name;
        EXPECT_EQ(AlphaAt(c.borderAlpha, 0, 0), 0) << k.name;
        if (k.legacy) continue;
        // Along the horizontal axis the coverage is full inside the outer edge and empty past it.
        EXPECT_EQ(AlphaAt(c.borderAlpha, 1, cy), 255) << k.name;
        EXPECT_EQ(AlphaAt(c.borderAlpha, c.borderWidth - 2, cy), 255) << k.name;
        if (k.fill == FILLNONE) {
            // The ring is 8 wide: full at 7 from the edge, empty from 9 on.
            EXPECT_EQ(AlphaAt(c.borderAlpha, 6, cy), 255) << k.name;
            EXPECT_EQ(AlphaAt(c.borderAlpha, 9, cy), 0) << k.name;
        }
    }
}

// A rotated plain image gets the border of a filled, anti-aliased box of its size.
TEST(ShapeLayerBorder, RotatedImagesGetABoxBorder)
{
    ShapeLayerFixture image(OBJ_BRUSH, 40, 20, FILLCOLOR, DRAWFORM_NORMAL, 3);
    const double angle = 30 * 3.14159265358979 / 180;
    image.layer.transform.matrix.xx = std::cos(angle), image.layer.transform.matrix.xy = -std::sin(angle);
    image.layer.transform.matrix.yx = std::sin(angle), image.layer.transform.matrix.yy = std::cos(angle);
    ASSERT_EQ(RenderBoxLayerBorder(nullptr, &image.layer, &image.content.head, 40, 20), 0);
    LayerContent &c = image.content.head;
    ASSERT_NE(c.borderAlpha, nullptr);
    EXPECT_EQ(c.borderLeft, 3);
    // The rotated 46 x 26 box spans about 46 cos 30 + 26 sin 30 = 52.8 wide, plus the margin.
    EXPECT_NEAR(c.borderWidth, 53 + 5, 2);
    EXPECT_EQ(AlphaAt(c.borderAlpha, c.borderWidth / 2, c.borderHeight / 2), 255);
    EXPECT_EQ(AlphaAt(c.borderAlpha, 0, 0), 0);
    EXPECT_EQ(RawPixel(c.borderBitMap, c.borderWidth / 2, c.borderHeight / 2) & 0xFFFFFF, 0xFF0000u);
}

// The body of a shape layer is left out only when the shape is unfilled in the border's colour.
TEST(ShapeLayerBorder, UnfilledShapesInTheBorderColourAreAllBorder)
{
    struct Case {
        int kind, fill;
        uint32_t colour;
        bool outlineOnly;
    };
    const Case cases[] = {
        {OBJ_BOX, FILLNONE, 0xFF0000, true},    {OBJ_BOX, FILLNONE, 0x00FF00, false},
        {OBJ_BOX, FILLCOLOR, 0xFF0000, false},  {OBJ_LINE, FILLNONE, 0xFF0000, true},
        {OBJ_BRUSH, FILLNONE, 0xFF0000, false},
    };
    for (const Case &k : cases) {
        ShapeLayerFixture shape(k.kind, 40, 20, k.fill, DRAWFORM_NORMAL, 3);
        shape.content.spec.colour = k.colour;
        EXPECT_EQ(IsOutlineInBorderColour(&shape.layer, &shape.content.head) != 0, k.outlineOnly)
            << k.kind << " " << k.fill << " " << std::hex << k.colour;
    }
}
