// What the display code asks of the picture library when a display changes size, scale or
// picture: copies for layers, scaled picture bitmaps, the display's background and the
// picture's screen objects. Until the picture library is built the stand-ins sit at the end
// of pending.cpp.
#pragma once

using ErrorCode = int;

struct BGPicRecord;
struct BitMap;
struct DisplayObject;
struct VmState;

// Layers that show the object (kind OBJ_*) get a private copy before it changes.
void CopyOnWriteForLayers(VmState *state, int kind, void *object);
// The picture's display bitmaps become its unscaled ones shown at width x height.
ErrorCode ScaleBGPicRecord(VmState *state, BGPicRecord *bgpic, int width, int height, int smooth);
// The picture's source rendered again at width x height from its initial picture; the new
// unscaled bitmaps (the old ones disposed unless initial).
ErrorCode ScaleBGPicImage(VmState *state, BGPicRecord *bgpic, int width, int height, int smooth);
// The layers of the display's picture rebuilt at the display scale.
ErrorCode RebuildScaledLayers(VmState *state, DisplayObject *display);
// The picture back at scale 1.0, or scaled to the display it is shown on.
ErrorCode ResetBGPicScaling(VmState *state, BGPicRecord *bgpic);
ErrorCode ScaleBGPicToDisplay(VmState *state, BGPicRecord *bgpic, DisplayObject *display);
// The picture scaled for the display it now shows (may give a new window mask and alpha).
ErrorCode SyncBGPicScaling(VmState *state, DisplayObject *display, BGPicRecord *bgpic);
// The display's background bitmap rebuilt from its picture.
ErrorCode GetDisplayBackground(VmState *state, DisplayObject *display);
// Composes the rectangle of the picture (its layers, sprites and videos) into the bitmap.
ErrorCode Redraw(VmState *state, DisplayObject *display, BGPicRecord *bgpic, BitMap *destination, int x,
                 int y, int width, int height, void *reserved, int flags);
// The picture's sprites and videos leave the screen.
void ClearOnScreenList(VmState *state, BGPicRecord *bgpic);
// Pictures that nothing shows any more are freed.
void FreeOrphanBGPics(VmState *state);
// Layers switched on for the display.
ErrorCode EnableDisplayLayers(VmState *state, DisplayObject *display);
// The display's output selection ends (drawing goes to the display again).
ErrorCode EndSelectOutput(VmState *state, DisplayObject *display);
// Draws the brush into the picture at x, y (position constants resolved against the
// picture, clipped) through its alpha channel, its mask or as a plain copy.
ErrorCode DrawBrushIntoBGPic(VmState *state, void *brushHandle, void *bgpicHandle, int x, int y);
