// The options record of a display: taken from the display, moved back into it, and filled for
// a picture shown on it, with the steps of the option readers that need no table.
#include "display/displays/display_options.h"

#include "common/error_codes.h"
#include "display/background/bgpic_record.h"
#include "display/displays/display_list.h"
#include "display/displays/displays.h"
#include "display/geometry/display_geometry.h"

#include <cstring>

namespace
{

// Another display than this one (and than the current one on updates) shows the picture.
bool PictureShownElsewhere(const BGPicRecord *bgpic, const DisplayObject *display, int creating)
{
    for (DisplayObject *other = FirstDisplay; other; other = NextDisplay(other)) {
        if (other->bgpic != bgpic || other == display) continue;
        // An update overlooks the current display even when it is not the one being updated. On
        // creation the current display counts like any other.
        if (!creating && other == CurrentDisplay) continue;
        return true;
    }
    return false;
}

// The monitor code reads the display's own monitor: the one the options name stands in for it
// while it asks.
template <typename Ask>
auto AskWithOptionsMonitor(DisplayObject *display, const DisplayOptions &options, Ask ask)
{
    // The display itself is changed for the length of the call, so its own monitor is put back
    // before the answer, error or not, is returned.
    const int32_t own = display->monitor;
    display->monitor = options.monitor;
    auto answer = ask();
    display->monitor = own;
    return answer;
}

// The fields that both ways of moving options copy, with to and from each a display or a record.
template <typename To, typename From> void CopyOptionFields(To &to, const From &from)
{
    // An option missing from this list is carried in neither direction: GetDisplayOptions and
    // SetDisplayOptions both rely on it alone.
    to.layersOn = from.layersOn;
    // Only the pointer is copied, so the record and the display then refer to the same picture.
    to.bgpic = from.bgpic;
    to.x = from.x;
    to.y = from.y;
    to.width = from.width;
    to.height = from.height;
    to.fillStyle = from.fillStyle;
    to.fillColor = from.fillColor;
    to.gradient = from.gradient;
    to.textureBrush = from.textureBrush;
    to.textureX = from.textureX;
    to.textureY = from.textureY;
    to.flags = from.flags;
    to.flags2 = from.flags2;
    // The byte counts come from the destination, so these arrays must have the same size in the
    // display and in the record.
    std::memcpy(to.title, from.title, sizeof to.title);
    std::memcpy(to.dragRegions, from.dragRegions, sizeof to.dragRegions);
    std::memcpy(to.unscaledDragRegions, from.unscaledDragRegions, sizeof to.unscaledDragRegions);
    std::memcpy(to.sizeRegions, from.sizeRegions, sizeof to.sizeRegions);
    std::memcpy(to.unscaledSizeRegions, from.unscaledSizeRegions, sizeof to.unscaledSizeRegions);
    to.dragRegionCount = from.dragRegionCount;
    to.sizeRegionCount = from.sizeRegionCount;
    to.dragRegionsGiven = from.dragRegionsGiven;
    to.sizeRegionsGiven = from.sizeRegionsGiven;
    to.autoScale = from.autoScale;
    to.layerScale = from.layerScale;
    to.letterboxLeft = from.letterboxLeft;
    to.letterboxTop = from.letterboxTop;
    to.letterboxRight = from.letterboxRight;
    to.letterboxBottom = from.letterboxBottom;
    to.scaledWidth = from.scaledWidth;
    to.scaledHeight = from.scaledHeight;
    to.smoothScaling = from.smoothScaling;
    to.orientation = from.orientation;
    to.fullScreenScale = from.fullScreenScale;
    to.monitor = from.monitor;
    to.menu = from.menu;
    to.xRelativeToMonitor = from.xRelativeToMonitor;
    to.yRelativeToMonitor = from.yRelativeToMonitor;
    to.scaleFactorOn = from.scaleFactorOn;
    to.scaleFactor = from.scaleFactor;
    to.givenScaleFactor = from.givenScaleFactor;
}

} // namespace

void GetDisplayOptions(const DisplayObject *display, DisplayOptions *out)
{
    CopyOptionFields(*out, *display);
}

// Changes fields of the display record only; the window is neither moved nor resized here.
void SetDisplayOptions(DisplayObject *display, const DisplayOptions &options)
{
    CopyOptionFields(*display, options);
}

void StartDisplayUpdate(const DisplayObject *display, DisplayOptions *out)
{
    GetDisplayOptions(display, out);
    // Without a picture the display's own width and height stand.
    if (display->bgpic) {
        out->width = display->bgpic->unscaledWidth;
        out->height = display->bgpic->unscaledHeight;
    }
    // The old position must not look like a requested one. ScaleDisplaySize also passes this
    // marker through unscaled.
    out->x = DISPLAY_OPTION_NOT_GIVEN;
    out->y = DISPLAY_OPTION_NOT_GIVEN;
}

ErrorCode TakeOptionsPicture(DisplayObject *display, int creating, BGPicRecord *picture,
                             DisplayOptions *options)
{
    // Checked before the first write, so a refused picture leaves the options as they were.
    if (PictureShownElsewhere(picture, display, creating)) return ERR_MULTIBGPIC;
    options->bgpic = picture;
    // Replaces the size that StartDisplayUpdate took from the old picture.
    GetBGPicSize(picture, &options->width, &options->height);
    options->fillStyle = picture->fill.fillStyle;
    options->fillColor = picture->fill.fillColor;
    options->gradient = picture->fill.gradient;
    options->textureBrush = picture->fill.textureBrush;
    options->textureX = picture->fill.textureX;
    options->textureY = picture->fill.textureY;
    return 0;
}

ErrorCode OptionsMonitorSize(DisplayObject *display, const DisplayOptions &options, int *width, int *height)
{
    // The monitor's position is asked for only because the call returns it along with the size; it
    // is dropped.
    int x = 0, y = 0;
    return AskWithOptionsMonitor(display, options,
                                 [&] { return GetDisplayMonitor(display, &x, &y, width, height); });
}

ErrorCode CheckOptionsSize(DisplayObject *display, DisplayOptions *options)
{
    // Only the native side is replaced: on a 1920 by 1080 monitor, a native width with a height of
    // 480 gives 1920 by 480. The monitor is not queried when both sides are plain numbers.
    if (options->width == DISPLAY_NATIVE || options->height == DISPLAY_NATIVE) {
        int width = 0, height = 0;
        if (ErrorCode error = OptionsMonitorSize(display, *options, &width, &height)) return error;
        if (options->width == DISPLAY_NATIVE) options->width = width;
        if (options->height == DISPLAY_NATIVE) options->height = height;
    }
    // Tested after the replacement, so a native side is judged by the monitor's size and not by
    // its marker.
    return options->width < 1 || options->height < 1 ? ERR_WRONGUSAGE : 0;
}

// Expects width and height to be settled already, as CheckOptionsSize leaves them, because
// percentages are worked out from them. On an error the record may be partly changed, but the
// display keeps its values.
ErrorCode FinishDisplayOptions(DisplayObject *display, DisplayOptions *options)
{
    if (options->scaledWidth == DISPLAY_NATIVE || options->scaledHeight == DISPLAY_NATIVE) {
        int width = 0, height = 0;
        if (ErrorCode error = OptionsMonitorSize(display, *options, &width, &height)) return error;
        if (options->scaledWidth == DISPLAY_NATIVE) options->scaledWidth = width;
        if (options->scaledHeight == DISPLAY_NATIVE) options->scaledHeight = height;
    }
    // A negative scaled size is a percentage of the unscaled one: width 640 with -150 gives 640 *
    // 150 / 100 = 960. Fractions are cut off, so 641 with -50 gives 320. The product is taken in
    // 64 bits so that it cannot overflow before the division.
    if (options->scaledWidth < 0)
        options->scaledWidth =
            static_cast<int>(int64_t{options->width} * -int64_t{options->scaledWidth} / 100);
    if (options->scaledHeight < 0)
        options->scaledHeight =
            static_cast<int>(int64_t{options->height} * -int64_t{options->scaledHeight} / 100);

    // The flags decide these fields, overwriting whatever was copied from the display.
    options->smoothScaling = (options->flags & DISPFLAG_SMOOTHSCALE) ? 1 : 0;
    options->layerScale = (options->flags & DISPFLAG_LAYERSCALE) ? 1 : 0;
    options->autoScale = (options->flags & DISPFLAG_AUTOSCALE) ? 1 : 0;
    options->fullScreenScale = 0;

    // Monitors count from 0: with two of them, 0 and 1 pass and 2 is refused.
    const int monitors = AskWithOptionsMonitor(display, *options, [&] { return CountMonitors(display); });
    return options->monitor >= monitors ? ERR_MONITORRANGE : 0;
}

// Builds the options in the record and leaves the display to the caller, who can apply them with
// SetDisplayOptions once this returns 0.
ErrorCode PictureDisplayOptions(DisplayObject *display, BGPicRecord *picture, int x, int y,
                                DisplayOptions *out)
{
    StartDisplayUpdate(display, out);
    // While a recording collects the display, an update takes the picture and size alone.
    const bool recordingUpdate = RecordingDisplay != nullptr;
    if (!recordingUpdate) {
        // As every table read without region lists: the unscaled lists are the lists as they stand.
        std::memcpy(out->unscaledDragRegions, out->dragRegions, sizeof out->dragRegions);
        std::memcpy(out->unscaledSizeRegions, out->sizeRegions, sizeof out->sizeRegions);
        // KEEPPOSITION leaves the not-given marker from StartDisplayUpdate in place.
        if (x != KEEPPOSITION) out->x = x;
        if (y != KEEPPOSITION) out->y = y;
        // Only coordinates passed in by the caller are scaled: at factor 2, x 100 becomes 200
        // while a kept y stays marked as not given.
        ScaleDisplaySize(display, &out->x, &out->y, x != KEEPPOSITION, y != KEEPPOSITION);
    }
    // Passing 0 for creating applies the update rule, under which the current display may already
    // show the picture.
    if (ErrorCode error = TakeOptionsPicture(display, 0, picture, out)) return error;
    // A picture with a fill of its own has the fill read, and a style the reader refuses.
    if (picture->fill.fillDefined && out->fillStyle != FILLCOLOR && out->fillStyle != FILLGRADIENT &&
        out->fillStyle != FILLTEXTURE)
        return ERR_WRONGUSAGE;
    // Must come after the picture has set the size and before FinishDisplayOptions, which derives
    // the scaled size from it.
    if (ErrorCode error = CheckOptionsSize(display, out)) return error;
    // A recording update stops here, so the scaled size, scaling fields and monitor stay as copied
    // from the display, and the position stays not given.
    if (recordingUpdate) return 0;
    return FinishDisplayOptions(display, out);
}
