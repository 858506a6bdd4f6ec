// What the display code needs of the video engine: the decoded frames that video threads
// leave in a display's list for the main thread, and where videos cover a display.
#pragma once

#include "kernel/registry/object_id.h"

#include <atomic>
#include <cstdint>

struct BitMap;
struct DisplayObject;

// One decoded frame waiting in a display's list (appended under the display's frame lock).
struct PendingVideoFrame {
    PendingVideoFrame *next;
    void *video; // the VideoObject that decoded it
    // The engine's own layer field, read when the frame is drawn (a frame replaces the layer
    // record, and the field follows it), or none for a frame aimed at the display itself.
    std::atomic<void *> *layer;
    BitMap *bitmap; // owned by the node until drawn or handed to the video
    int32_t x, y;   // where it goes on the display
    int32_t width, height;
};

// The id that layers showing the video name it by, and whether a layer source names it (by
// that id, or by the record once the layers were pointed at the record itself).
ObjectId VideoObjectId(void *video);
bool IsVideoLayerSource(void *video, const ObjectId &source);

// True when a playing, paused or waiting video draws into the display, or (countLayers) a
// video layer lies on it.
int IsVideoOnBitmap(DisplayObject *display, int skipLayerVideos, int countLayers);
// A 1-bit mask of the display's size with the rectangles of its playing videos set, or none.
BitMap *MakeVideoAreaMask(BitMap *bitmap, DisplayObject *display);
// The frame becomes the video's current one (the previous one is disposed) with its rectangle.
void SetVideoCurrentFrame(void *video, BitMap *bitmap, int x, int y, int width, int height);
// The video is being drawn by a repaint of its area.
void SetVideoDrawing(void *video, int drawing);
