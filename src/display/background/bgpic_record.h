// The background picture's record: what a display shows behind everything else, at its
// display, unscaled and initial sizes, and its fill settings. The picture library owns the
// records; the display reads and scales them.
#pragma once

#include "kernel/process/player_records.h"
#include "kernel/registry/object_kind.h"

#include <cstdint>

struct BitMap;
struct ClipArea;
struct LoadedImage;
struct PluginInfo;
struct vxBGPicButton;

enum : int { FILLNONE = 0, FILLCOLOR = 1, FILLGRADIENT = 2, FILLTEXTURE = 3 };
enum : int { IMAGETYPE_RASTER = 0, IMAGETYPE_VECTOR = 1 };

struct BGPicFillSettings {
    int32_t fillStyle; // FILL*
    int32_t fillColor; // RGB
    GradientSpec gradient;
    ObjectId textureBrush;
    BitMap *textureBitMap; // private copy of the brush's bitmap, owned by the record
    int32_t textureX, textureY;
    int32_t textureWidth, textureHeight;
    int32_t fillDefined; // the display back-fills with this fill
};

struct BGPicRecord {
    ObjectHeader header; // type BGPIC (1)
    LoadedImage *loadedImage;
    // What is shown: at the display's scaled size while the display scales layers.
    BitMap *displayBitMap, *displayMask, *displayAlpha;
    // The picture at its own size (after ScaleBGPic).
    BitMap *unscaledBitMap, *unscaledMask, *unscaledAlpha;
    // As created or loaded.
    BitMap *initialBitMap, *initialMask, *initialAlpha;
    int32_t displayWidth, displayHeight;
    int32_t unscaledWidth, unscaledHeight;
    int32_t initialWidth, initialHeight;
    int32_t rowLength;
    int32_t transparentColor;    // -1 none
    uint32_t *palette;           // 256 ARGB entries, or none
    void *layerHead, *layerTail; // the first (bottom) and last (top) vxLayer, none when empty
    int32_t layerCount;
    void *onScreen;
    int32_t lockCount;
    int32_t detached;
    vxBGPicButton *buttons; // newest first
    int32_t selectedKind, selectedNumber;
    void *selectedObject;
    int32_t layersChanged;
    void *activeClipRegion;
    BGPicFillSettings fill;
    int32_t imageType; // IMAGETYPE_*
    PluginInfo *loader;
};

// The area drawing into the picture may touch (see clip_regions.h).
ClipArea GetClipArea(const BGPicRecord *bgpic);

// The display size of the picture (0 x 0 for none).
inline void GetBGPicSize(const BGPicRecord *bgpic, int *width, int *height)
{
    *width = bgpic ? bgpic->displayWidth : 0;
    *height = bgpic ? bgpic->displayHeight : 0;
}
