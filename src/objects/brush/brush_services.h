// The brush slots of the plug-in graphics services: locking a brush's pixels, reading it
// as ARGB, making a brush from pixels and finding and freeing brushes by id.
#pragma once

#include "common/error_code.h"
#include "plugins/vxplugin.h"

struct BitMap;

// The bitmap, mask and alpha channel of a raster brush (any out may be none): 1, or 0 for a
// vector brush or an id that names no brush.
int GetBrushBitmaps(VmState *state, vxObjectId id, BitMap **bitmap, BitMap **mask, BitMap **alpha, int *width,
                    int *height);
// Locks the brush's pixels into the record; the lock to hand to UnLockBrush, or none.
void *PluginLockBrush(vxObjectId id, const vxTagItem *tags, vxBrushLock *record);
void PluginUnLockBrush(void *lock);
// A new ARGB buffer of the brush with its mask or alpha channel (freed by
// PluginFreeBrushPixels), or none.
uint32_t *PluginGetBrushPixels(vxObjectId id, const vxTagItem *tags);
void PluginFreeBrushPixels(uint32_t *pixels);
// A brush of the pixels (or an empty one) under the id; an automatic id gets its handle.
ErrorCode PluginCreateBrushFromPixels(VmState *state, vxObjectId *id, int width, int height,
                                      const vxBrushPixels *description);
ErrorCode PluginFreeBrushById(VmState *state, vxObjectId id);
// With handle none: the adapter handle of the hardware brush with that id; with a handle: the
// hardware brush whose bitmap it is, its id written back. None when there is no such brush.
void *PluginFindHardwareBrush(vxObjectId *id, void *handle);
