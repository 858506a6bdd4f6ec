// Everything that touches a display's window goes through here: to the display adapter
// plug-in when one is installed, else to the platform. Also the drawing primitives on
// displays and the satellites that plug-ins attach to displays to be told what is drawn.
// Main thread only, except DetachDisplaySatellite and InjectSatelliteEvent.
#pragma once

#include "common/error_code.h"
#include "common/error_codes.h"
#include "kernel/registry/object_id.h"
#include "plugins/vxplugin.h"

#include <cstdint>

struct BitMap;
struct BitMapSpan;
struct DisplayObject;
struct TransformMatrix;

// One observer of a display, owned by the display's satellite list.
struct DisplaySatellite {
    DisplaySatellite *next;
    vxSatelliteCallback callback;
    void *userData;
    int32_t foreign; // called through the foreign stub: never really called
    int32_t visited; // already told of the current message
    int32_t value1;  // tag 3; 0: no vertical-blank messages
    DisplayObject *display;
    int32_t value2;         // tag 4
    int32_t unscaledSource; // tag 5: blit messages describe the caller's unscaled source
};

// The caller's transform of a blit, handed on to the adapter.
struct DisplayBlitTransform {
    const TransformMatrix *matrix;
    double x, y;
    int32_t flag;
};

// Flags of BlitToDisplayBackEnd; other bits go to the platform's window blit unchanged.
enum : int {
    DISPBLIT_WINDOW_ONLY = 0x10,
    DISPBLIT_NO_VIDEO_MASK = 0x20,
    DISPBLIT_NO_SATELLITES = 0x40,
    DISPBLIT_SOFT_SCALED = 0x100,
    DISPBLIT_VIDEO_FRAME = 0x1000, // a decoded video frame
};

// ---- Pointer and input queries ----------------------------------------------------------------

void SetPointerVisible(DisplayObject *display, int show);
void MoveDisplayPointer(DisplayObject *display, int x, int y);
// 0 with *out set, or 1321 when the adapter made no pointer.
ErrorCode CreatePointerHandle(const uint32_t *argb, int width, int height, void **out, int hotX, int hotY);
void FreePointerHandle(void *pointer);
void SetDisplayPointer(DisplayObject *display, void *pointer, int kind);
void GetDisplayMousePos(DisplayObject *display, int *x, int *y);
uint32_t GetDisplayQualifiers(DisplayObject *display);
ErrorCode DisplayCls(DisplayObject *display, uint32_t colour);
// 0 with a new bitmap, or 1561.
ErrorCode GrabDisplayPixels(DisplayObject *display, int x, int y, int width, int height, BitMap **out);

// ---- Drawing ------------------------------------------------------------------------------------
// Display coordinates, relative to the picture inside the letterbox borders.

ErrorCode BlitToDisplayBackEnd(BitMap *source, int sx, int sy, DisplayObject *display, int dx, int dy,
                               int width, int height, int scaledWidth, int scaledHeight, int flags,
                               BitMap *mask, BitMap *alpha, const DisplayBlitTransform *transform);
// BlitToDisplayBackEnd, unscaled and without mask, of each span's columns over rows y .. y + height - 1
// to the same place; one pass over the rows when the window's own blit takes them all.
ErrorCode BlitColumnsToDisplay(BitMap *source, DisplayObject *display, const BitMapSpan *spans, int count,
                               int y, int height, int flags);
// Video recording that collects display changes instead of drawing: marks the change and
// returns 1; 0 when no recording collects.
int CollectRecordedDisplayChange();
// The scaled-refresh setting: 0 sends the whole bitmap of a scaled display with every blit.
int ScaleRefreshMode();
ErrorCode FillDisplayRect(DisplayObject *display, int x, int y, int width, int height, uint32_t colour,
                          int flags);
ErrorCode PlotDisplayPixel(DisplayObject *display, int x, int y, uint32_t colour);
ErrorCode DrawDisplayLine(DisplayObject *display, int x1, int y1, int x2, int y2, uint32_t colour);
// Fills the letterbox bars with colour 0.
ErrorCode ClearDisplayBorders(DisplayObject *display);
struct VmState;
ErrorCode DisplayVWait(VmState *state, DisplayObject *display, int value);
// Draws the video frames that video threads left in the displays' lists; an error drops the
// rest of that display's frames.
void DrawPendingVideoFrames(VmState *state);
// Frees the bitmap that software-scaled blits reuse (library shutdown).
void FreeDisplayScaleCache();

// ---- Satellites ---------------------------------------------------------------------------------

// Tells the display's satellites (only the refreshing one while a refresh runs); a callback
// may detach satellites. The last callback's result.
intptr_t NotifySatellites(DisplayObject *display, int kind, void *data);
DisplaySatellite *AttachDisplaySatellite(ObjectId id, vxSatelliteCallback callback, void *userData,
                                         const vxTagItem *tags, int foreign);
// Any thread; a satellite that is attached nowhere is left alone.
// The display the satellite is attached to, looked up through the list so that a stale
// satellite pointer finds nothing. Call under the list lock.
DisplayObject *DisplayOfSatellite(const DisplaySatellite *satellite);
void DetachDisplaySatellite(DisplaySatellite *satellite);
// Redraws the satellite's display so that only this satellite is told.
void RefreshSatellite(VmState *state, DisplaySatellite *satellite);
// 0, or 1344 when no display has that handle.
ErrorCode RefreshDisplayByHandle(VmState *state, void *handle);
// Input from a plug-in (any thread): the display's last mouse position, buttons, keys and
// queued events. A null satellite means the first display.
void InjectSatelliteEvent(DisplaySatellite *satellite, int type, const intptr_t *data);
// Answers the {tag, pointer} list for the display of a satellite (tag 10 set) or of a
// window handle: the number of tags handled less one for each unknown tag; -1 without display.
int GetDisplayAttrs(void *satelliteOrHandle, const vxTagItem *tags);
