// The options of a live display that an option table (or a picture shown on it) decides: read
// aside into a record of their own, so that a failing option leaves the display as it was,
// and moved into the display only when they all hold. Nothing here takes the VM.
#pragma once

#include "common/error_code.h"
#include "display/display_object.h"

#include <cstdint>

struct BGPicRecord;
struct MenuObject;

struct DisplayOptions {
    int32_t layersOn;
    BGPicRecord *bgpic;
    int32_t x, y; // DISPLAY_OPTION_NOT_GIVEN: the table gave none
    int32_t width, height;
    int32_t fillStyle, fillColor;
    GradientSpec gradient;
    ObjectId textureBrush;
    int32_t textureX, textureY;
    uint32_t flags, flags2;
    char title[256];
    DisplayRegion dragRegions[DISPLAY_MAX_REGIONS];
    DisplayRegion unscaledDragRegions[DISPLAY_MAX_REGIONS];
    DisplayRegion sizeRegions[DISPLAY_MAX_REGIONS];
    DisplayRegion unscaledSizeRegions[DISPLAY_MAX_REGIONS];
    int32_t dragRegionCount, sizeRegionCount;
    int32_t dragRegionsGiven, sizeRegionsGiven;
    int32_t autoScale, layerScale;
    int32_t letterboxLeft, letterboxTop, letterboxRight, letterboxBottom;
    int32_t scaledWidth, scaledHeight;
    int32_t smoothScaling;
    int32_t orientation;
    int32_t fullScreenScale;
    int32_t monitor;
    MenuObject *menu;
    int32_t xRelativeToMonitor, yRelativeToMonitor;
    int32_t scaleFactorOn;
    double scaleFactor, givenScaleFactor;
};

// A coordinate of an update that the table did not give.
constexpr int DISPLAY_OPTION_NOT_GIVEN = 200000;

inline bool OptionsScaleMode(const DisplayOptions &options)
{
    return options.autoScale || options.layerScale;
}

inline bool OptionsHaveScaledSize(const DisplayOptions &options)
{
    return options.scaledWidth > 0 && options.scaledHeight > 0;
}

// The display's options as they stand.
void GetDisplayOptions(const DisplayObject *display, DisplayOptions *out);
// Moves the options into the display, nothing else of it.
void SetDisplayOptions(DisplayObject *display, const DisplayOptions &options);
// Where an update starts: the display's options at its picture's unscaled size, with neither
// coordinate given.
void StartDisplayUpdate(const DisplayObject *display, DisplayOptions *out);
// An update that shows the picture on the display at x, y (KEEPPOSITION: not given): the
// options that the table {bgpic, x, y} gives, without a table.
ErrorCode PictureDisplayOptions(DisplayObject *display, BGPicRecord *picture, int x, int y,
                                DisplayOptions *out);

// The steps of ParseDisplayOptions that need no table.
// The display (being created, or else updated) takes the picture: 1345 when another display
// shows it; its size and fill settings become the options'.
ErrorCode TakeOptionsPicture(DisplayObject *display, int creating, BGPicRecord *picture,
                             DisplayOptions *options);
// The monitor's size for a side of DISPLAY_NATIVE; 1055 for a side below 1.
ErrorCode CheckOptionsSize(DisplayObject *display, DisplayOptions *options);
// The scaled size in pixels, the scaling fields from the flags, and the monitor's range.
ErrorCode FinishDisplayOptions(DisplayObject *display, DisplayOptions *options);
// The size of the monitor the options name.
ErrorCode OptionsMonitorSize(DisplayObject *display, const DisplayOptions &options, int *width, int *height);
