// A fixture for the line renderer over any fixture with a display: layers off, no fill, no
// transform, and a Line call in the script's argument order.
#pragma once

#include "display/double_buffer/double_buffer_support.h"
#include "text/draw/line_render.h"
#include "text/draw/outline_test_support.h"

#include <algorithm>

namespace linetest
{

template <typename Base> class LineTest : public Base
{
  protected:
    void SetUp() override
    {
        Base::SetUp();
        this->display->layersOn = 0;
        style = outlinetest::FilledStyle();
        style.fillStyle = FILLNONE;
        transform = outlinetest::Identity();
        tags = DefaultLayerTags;
    }
    ErrorCode Line(int x1, int y1, int x2, int y2, uint32_t colour, int thickness = 1)
    {
        return DrawLine(this->state, ShapeTarget{}, &style, std::min(x1, x2), std::min(y1, y2), x1, y1, x2,
                        y2, colour, thickness, &transform, &tags);
    }
    uint32_t Background(int x, int y)
    {
        return dbtest::PixelOf(this->display->backgroundBitMap, x, y) & 0xFFFFFF;
    }

    DrawStyle style{};
    TransformTags transform{};
    LayerTags tags{};
};

} // namespace linetest
