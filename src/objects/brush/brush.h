// Brushes: the record, the registry and its lookups, creation, copies, scaling, freeing and
// the hardware brushes bound to a display. The commands sit in brush/brush_commands.cpp.
#pragma once

#include "common/error_code.h"
#include "kernel/registry/object_kind.h"

#include <cstdint>

struct BitMap;
struct DisplayObject;
struct LoadedImage;
struct PluginInfo;
struct VmState;

struct BrushRecord {
    ObjectHeader header; // type BRUSH (3)
    LoadedImage *image;  // vector brushes, and start-up loads until their bitmaps exist
    BitMap *bitmap, *mask, *alpha;
    int32_t width, height;
    int32_t rowLength;
    int32_t lockCount;
    int32_t detached;
    int32_t keyColour; // -1 none
    int32_t transformed;
    int32_t vector;
    int32_t sourceX, sourceY, sourceWidth, sourceHeight; // kept rectangle of a start-up load
    int32_t imageWidth, imageHeight;                     // the loaded image it is cut from
    int32_t hardware;
    int32_t smoothScale;
    int32_t hardwarePlanes; // bit 0 mask, bit 1 alpha channel
    ObjectId displayId;
    DisplayObject *display; // none while the display is closed
    uint32_t *savedPixels;  // ARGB copy of a hardware brush while its display is closed
    int32_t nativeDecoder;
    const PluginInfo *loader; // what read the file: a plug-in, the native decoder, or none
    void *pathEntries;
};

// Key colour of brushes that CreateBrush makes with a mask.
constexpr int32_t kCreatedMaskKey = 0xAFC0DE;
// The brushes: 1174 with the number for a number that names none; refused with 1388 for a
// vector brush under OBJLOOKUP_NO_VECTOR and 1497 for a hardware brush without
// OBJLOOKUP_HARDWARE_OK, detached or not. Removal detaches a brush that a layer shows.
extern const ObjectKind<BrushRecord> Brushes;

// The brush with that id (OBJLOOKUP_ flags).
inline ErrorCode GetBrush(VmState *state, ObjectId id, BrushRecord **out, int flags)
{
    return Brushes.Find(state, id, flags, out);
}
// The brush's colour bitmap and its size.
BitMap *GetBrushBitMap(BrushRecord *brush, int *width, int *height);
// Registers a brush over the planes (taken over). An id with a non-zero handle gets the
// record's address as its handle, written back.
ErrorCode NewBrushRecord(ObjectId *id, int vector, int width, int height, int rowLength, int transformed,
                         LoadedImage *source, BitMap *bitmap, int keyColour, BitMap *mask, BitMap *alpha,
                         const ObjectId *display, BrushRecord **out);
// A new brush of one colour, with a mask or alpha channel when asked ("clear": invisible),
// as a video bitmap of the display when hardware is asked and the adapter has them.
ErrorCode NewBrush(ObjectId *id, int width, int height, uint32_t colour, int mask, int alpha, int clear,
                   int noFill, int hardware, int smooth, DisplayObject *display, BrushRecord **out);
// A registered copy of the brush under newId (handle written back for an automatic id).
ErrorCode CopyBrushRecord(VmState *state, BrushRecord *brush, ObjectId *newId, int hardware, int smooth,
                          DisplayObject *display, BrushRecord **out);
// The brush at a new size; the same size changes nothing. The brush is unchanged on failure.
ErrorCode ScaleBrushRecord(VmState *state, BrushRecord *brush, int width, int height, int smooth);
// Frees the brush unless it is in use; with report unset a missing brush is no error.
ErrorCode FreeBrushIfUnused(VmState *state, ObjectId id, int report);
// Unlinks and frees the record with that id.
ErrorCode FreeBrushById(VmState *state, ObjectId id);
// The brush's mask and alpha channel (either may be none) and its size.
void GetBrushPlanes(BrushRecord *brush, BitMap **mask, BitMap **alpha, int *width, int *height);
// The image a vector brush renders from again, none for a raster brush.
LoadedImage *GetBrushVectorImage(BrushRecord *brush);
// Frees the detached brushes that no layer shows any more.
void FreeOrphanBrushes(VmState *state);
// 1149 while the brush is what drawing goes into on the current display.
ErrorCode CheckBrushNotSelected(const ObjectId &id);
// The first brush of the registry (creation order) and the one after, for walks.
BrushRecord *FirstBrush();
inline BrushRecord *NextBrush(const BrushRecord *brush)
{
    return reinterpret_cast<BrushRecord *>(brush->header.next);
}
// The rectangle of the ARGB pixels: the inputs themselves for the whole image at 0,0, else
// new buffers (the caller frees them with MemFree and DisposeAlphaChannel). 1000 or 1564.
ErrorCode ExtractARGBPart(uint32_t *pixels, BitMap *alpha, int x, int y, int width, int height, int fullWidth,
                          int fullHeight, int rowLength, uint32_t **pixelsOut, BitMap **alphaOut);
// The library's clean-up at shutdown: every brush goes.
void FreeAllBrushes(VmState *state);
// Hardware brushes bound to a display: saved as ARGB pixels while its window is closed for a
// moment, made again when it opens, freed when it closes for good. The first error.
ErrorCode SaveHardwareBrushes(VmState *state, DisplayObject *display);
ErrorCode RestoreHardwareBrushes(VmState *state, DisplayObject *display);
void FreeDisplayBrushes(VmState *state, DisplayObject *display);
// Makes the bitmaps of the brushes loaded before the first display opened; the first error.
ErrorCode CreatePendingBrushBitmaps(VmState *state);

// A new brush from the current picture of another object: kind OBJ_BGPIC, OBJ_BRUSH,
// OBJ_ANIM, OBJ_TEXTOBJECT, OBJ_LAYER (source.id the 1-based layer index of the current
// picture), OBJ_SPRITE, OBJ_ICON (frame the entry, selected its selected image) or
// OBJ_VECTORPATH (pathTable the stack index of the table of path entries; source unread).
// A newId with a non-zero handle asks for an automatic id: the record's address is written
// back. A numeric newId first frees a brush that has it. 1055 for other kinds.
ErrorCode ConvertObjectToBrush(VmState *state, int kind, const ObjectId &source, ObjectId *newId, int frame,
                               int selected, int pathTable);
