// Background pictures: the picture a display shows behind everything else, and the pseudo
// picture through which an output selection is drawn. Until the picture library is built,
// the entries the display code needs stand in pending.cpp.
#pragma once

#include "kernel/errors/error_codes.h"
#include "kernel/registry/object_id.h"
#include "kernel/startup/player_records.h"

#include <cstdint>

using ErrorCode = int;

struct BitMap;
struct DisplayObject;
struct LoadedImage;
struct PluginInfo;
struct vxBGPicButton;
struct VmState;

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
    int32_t transparentColor; // -1 none
    uint32_t *palette;        // 256 ARGB entries, or none
    void *layerHead, *layerTail, *layerTailPred;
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

// Makes and registers a picture whose three bitmap triples are the ones given.
ErrorCode NewBGPicRecord(ObjectId id, int imageType, int width, int height, int rowLength,
                         LoadedImage *loadedImage, BitMap *bitmap, uint32_t *palette, int transparentColor,
                         BitMap *mask, BitMap *alpha, const BGPicFillSettings *fill, BGPicRecord **out);
// Sets up a record around the planes (all three triples and sizes); with zero set the
// record is cleared first. The pseudo picture of an output selection is made with it.
void InitBGPicRecord(BGPicRecord *record, int selectedKind, void *selectedObject, int selectedNumber,
                     ObjectId id, BitMap *bitmap, BitMap *mask, BitMap *alpha, int width, int height,
                     int zero);
// The picture with that id. Flag 1: the caller will modify it; flag 2: detached pictures match.
ErrorCode GetBGPic(VmState *state, ObjectId id, BGPicRecord **out, int flags);
// Frees the picture unless a display or layer still shows it (then it is only detached).
ErrorCode FreeBGPicIfUnused(VmState *state, ObjectId id, int strict);
// Allocates the display's background buffers for the picture it shows.
ErrorCode AllocDisplayBuffers(DisplayObject *display, BGPicRecord *bgpic);
// Turns the pictures loaded before the first display opened into bitmaps.
ErrorCode CreatePendingBGPicBitmaps(VmState *state);
// The display size of the picture.
void GetBGPicSize(BGPicRecord *bgpic, int *width, int *height);
// The first picture of the registry (creation order), for walks.
BGPicRecord *FirstBGPic();
// Non-zero when an on-screen sprite or video of the picture overlaps the rectangle
// (inclusive corners).
int IsRectUnderSprite(BGPicRecord *bgpic, int x, int y, int width, int height);
