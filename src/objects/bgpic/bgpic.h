// Background pictures: the picture a display shows behind everything else and owner of its
// layers, sprites, videos and buttons, and the pseudo picture through which an output
// selection is drawn: the registry, lookups, freeing and detaching, copies for layers,
// showing a picture and the picture's scaling. The record and the display's buffers for it
// are the display's (display/background/).
#pragma once

#include "common/error_code.h"
#include "common/error_codes.h"
#include "display/background/bgpic_record.h"
#include "display/background/display_buffers.h"
#include "kernel/registry/object_kind.h"

#include <cstdint>

struct BitMap;
struct ClipRegion;
struct DisplayObject;
struct LoadedImage;
struct VmState;

// Makes and registers a picture whose three bitmap triples are the ones given (taken over).
ErrorCode NewBGPicRecord(ObjectId id, int imageType, int width, int height, int rowLength,
                         LoadedImage *loadedImage, BitMap *bitmap, uint32_t *palette, int transparentColor,
                         BitMap *mask, BitMap *alpha, const BGPicFillSettings *fill, BGPicRecord **out);
// Sets up a record around the planes (all three triples and sizes); with zero set the
// record is cleared first. The pseudo picture of an output selection is made with it.
void InitBGPicRecord(BGPicRecord *record, int selectedKind, void *selectedObject, int selectedNumber,
                     ObjectId id, BitMap *bitmap, BitMap *mask, BitMap *alpha, int width, int height,
                     int zero);
// The pictures: 1177 with the number for a number that names none. Removal detaches a
// picture that a layer or display shows, and refuses with 1372 one that an asynchronous
// draw still draws.
extern const ObjectKind<BGPicRecord> BGPics;
// The picture with that id (OBJLOOKUP_ flags).
inline ErrorCode GetBGPic(VmState *state, ObjectId id, BGPicRecord **out, int flags)
{
    return BGPics.Find(state, id, flags, out);
}
// 1378 while the picture is what drawing goes into on the current display (a picture
// selected for drawing, or the pseudo picture of its selected planes).
ErrorCode CheckBGPicNotSelected(const ObjectId &id);
// Frees the picture unless a display or layer still shows it (then it is only detached).
// 1378 for the picture selected for drawing; a missing picture is an error only when strict.
ErrorCode FreeBGPicIfUnused(VmState *state, ObjectId id, int strict);
// Unlinks the picture with that id, frees what it owns (orphans too) and the record.
ErrorCode FreeBGPicRecord(VmState *state, ObjectId id, BGPicRecord *record);
void FreeBGPicData(VmState *state, BGPicRecord *record, int freeOrphans);
// The display and unscaled triples where they are bitmaps of their own.
void FreeBGPicBitmaps(BGPicRecord *record);
// A new registered picture with copies of the record's planes, palette, texture and data.
ErrorCode CopyBGPicRecord(VmState *state, BGPicRecord *record, ObjectId newId, BGPicRecord **out);
// The layers that show the picture get a private copy first (marked detached).
ErrorCode CopyBGPicForLayers(VmState *state, BGPicRecord *record);
// Frees every detached picture that no display and no layer shows.
void FreeOrphanBGPics(VmState *state);
// Some display shows the picture.
bool IsBGPicShown(const BGPicRecord *record);
// A display takes another picture: every asynchronous draw is freed first, as each one works
// on the pictures, layers and buffers of what was shown when it began.
void FreeAsyncDrawsForNewPicture(VmState *state);
// The picture whose layer list holds the layer, or none.
BGPicRecord *FindBGPicOfLayer(const void *layer);
// The picture becomes the current display's background at x, y (KEEPPOSITION keeps a
// coordinate), as the display attributes {bgpic, x, y} would make it. For a transition the display's
// background and composition bitmaps and the window keep the old look, and the new look (and the old one,
// when asked for) are handed out as bitmaps of the caller's.
ErrorCode ShowBGPic(VmState *state, ObjectId id, int x, int y, int forTransition, BitMap **newImage,
                    BitMap **oldImage);
// The picture at a new size from its initial planes: a vector picture rendered again from
// its source (or its fill alone), a raster one scaled. New planes for the caller.
ErrorCode ScaleBGPicImage(VmState *state, int imageType, BitMap *bitmap, BitMap *mask, BitMap *alpha,
                          LoadedImage *loadedImage, int width, int height, const BGPicFillSettings *fill,
                          int newWidth, int newHeight, int smooth, BitMap **outBitMap, BitMap **outMask,
                          BitMap **outAlpha);
// New planes for the caller: the picture's initial planes at width x height (a vector
// picture rendered again, a raster one scaled).
ErrorCode ScaleBGPicFromInitial(VmState *state, BGPicRecord *bgpic, int width, int height, int smooth,
                                BitMap **bitmap, BitMap **mask, BitMap **alpha);
// The picture at width x height (a KEEPASPRAT side from the other) from its initial planes:
// both its unscaled and display planes.
ErrorCode ScaleBGPicRecord(VmState *state, BGPicRecord *bgpic, int width, int height, int smooth);
// The picture's source rendered again at width x height from its initial planes as its
// new unscaled planes (the old ones disposed unless initial).
ErrorCode ScaleBGPicSource(VmState *state, BGPicRecord *bgpic, int width, int height, int smooth);
// The layers of the picture rebuilt at the display's scale.
ErrorCode RebuildScaledLayers(VmState *state, DisplayObject *display, BGPicRecord *bgpic);
// The display's scaling of the picture is dropped: display planes and layer contents back
// at scale 1; with realloc the display's buffers too.
ErrorCode ResetBGPicScaling(VmState *state, DisplayObject *display, BGPicRecord *bgpic, int realloc);
// The display's background: its copy when the picture has no layers and no sprites, else
// the whole picture composed into the composition bitmap. *out may be none.
ErrorCode GetDisplayBackground(VmState *state, DisplayObject *display, BitMap **out);
// Turns the pictures loaded before the first display opened into bitmaps.
ErrorCode CreatePendingBGPicBitmaps(VmState *state);
// The first picture of the registry (creation order), for walks.
BGPicRecord *FirstBGPic();
// Non-zero when an on-screen sprite or video of the picture overlaps the rectangle
// (inclusive corners).
int IsRectUnderSprite(BGPicRecord *bgpic, int x, int y, int width, int height);
// Every content of every layer lets go of a clip region that is being freed.
void ClearClipRegionRefs(void *region);
// No picture (listed, shown or drawn into) keeps the region as its active one.
void DropFromPictures(ClipRegion *region);
// Frees every pending region that no layer shows any more.
void PurgeFreedClipRegions(VmState *state);
// Unlinks the region and frees its mask, object data and record.
void FreeClipRegionData(VmState *state, ClipRegion *region);
// The picture library's clean-up at shutdown.
void FreeAllBGPics(VmState *state);
