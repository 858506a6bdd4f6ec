// A display of its own for the benchmarks that draw on one directly: no window, a picture of
// the given pixels as its background, current and linked, with its buffers made.
#pragma once

#include "display/display_object.h"
#include "display/display_state.h"
#include "display/displays/display_list.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/blit/blit.h"
#include "objects/bgpic/bgpic.h"

#include <cstdint>
#include <vector>

inline DisplayObject *OpenPictureDisplay(int width, int height, const std::vector<uint32_t> &pixels)
{
    auto *display = new DisplayObject{};
    display->width = width, display->height = height;
    display->scaleX = display->scaleY = 1.0;
    display->outputType = OUTPUT_DISPLAY;
    BitMap *picture = NewBitMap(width, height, 0, nullptr);
    WriteARGBToBitMap(pixels.data(), 0, 0, width * 4, picture, 0, 0, width, height);
    static int handle;
    NewBGPicRecord(ObjectId{0, &handle}, IMAGETYPE_RASTER, width, height, width, nullptr, picture, nullptr,
                   -1, nullptr, nullptr, nullptr, &display->bgpic);
    LinkDisplay(display);
    CurrentDisplay = display;
    AllocDisplayBuffers(display, display->bgpic);
    return display;
}
