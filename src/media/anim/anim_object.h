// Anim objects: the record and its registry, the lookup with its modify and copy-on-write
// rules, frame access and delays, freeing and detaching, copying, inserting and removing
// frames, scaling, and the conversion of frames kept raw until the first display opens.
// Main thread only.
#pragma once

#include "kernel/registry/object_kind.h"
#include "media/anim/anim_file.h"

#include <cstdint>

struct AnimFile;
struct BitMap;
struct PluginInfo;
struct VmState;

struct AnimRecord {
    ObjectHeader header;               // type ANIM (4)
    int32_t width, height;             // the size frames are delivered at
    int32_t frameCount;                // at least 1
    int32_t fromDisk;                  // frames are read from the file on every request
    int32_t sourceWidth, sourceHeight; // the file's frame size (disk anims); else width, height
    int32_t scaleMode;                 // the smooth flag of the last scale
    int32_t lockCount;                 // running playbacks; modifying fails with 1314 while not 0
    int32_t detached;                  // freed by the script while layers still show it
    int32_t keyColour;                 // -1 none
    int32_t alphaFlag;                 // loaded with loadalpha
    AnimFile *file;                    // disk anims; in-memory ones only while raw frames wait
    BitMap **bitmaps, **masks, **alphas;
    uint32_t **rawFrames; // ARGB per frame until the first display (rows of width)
    char *fileName;       // disk anims
    int32_t *delays;      // milliseconds, -1 not set
    int32_t deinterlace;
    const PluginInfo *loader;
    char adapter[256];
    int32_t loadTransparency;
    // The last frame read of a disk anim, lent to callers that borrow planes (layers).
    int32_t cachedFrame;
    BitMap *cachedBitMap, *cachedMask, *cachedAlpha;
};

// The head of the registry (creation order), for RegisterObjectList.
extern ObjectHeader *AnimList;
// The anim kind of the object lookup: locked while played or moved, detached while a layer
// shows a freed anim, copied for the layers that show one about to change.
extern const ObjectKind<AnimRecord> Anims;

AnimRecord *FirstAnim();
AnimRecord *NextAnim(const AnimRecord *anim);

// Appends a record that takes over the four arrays (any may be none; raw frames none).
// An id with a handle gets the record's address as its handle (written back). 1000 without
// memory (nothing taken over).
ErrorCode NewAnimObject(ObjectId *id, int width, int height, uint32_t **rawFrames, BitMap **bitmaps,
                        BitMap **masks, BitMap **alphas, int frameCount, int keyColour, int alphaFlag,
                        int fromDisk, int deinterlace, AnimRecord **out);
// Lookup flags OBJLOOKUP_*: 1041 for a handle, 1176 with the number; with OBJLOOKUP_MODIFY
// 1314 for a locked anim and, unless OBJLOOKUP_NO_COPY, layers showing the anim get a private
// detached copy first.
ErrorCode FindAnim(VmState *state, const ObjectId &id, AnimRecord **out, int flags);

// Frame n (0-based): in-memory with copy 0 the anim's own planes; with copy 1 copies the
// caller owns. Disk anims always give new planes the caller owns (scaled to the anim's size
// unless noScale). A raw frame is converted first.
ErrorCode GetAnimFrameBitmaps(AnimRecord *anim, int n, int copy, int noScale, BitMap **bitmap, BitMap **mask,
                              BitMap **alpha);
int GetAnimFrameDelay(AnimRecord *anim, int n);

// Frees or, while layers show it, detaches the anim: 1340 for the selected one; with report
// a missing anim is an error; 1314 always.
ErrorCode FreeAnimObject(VmState *state, const ObjectId &id, int report);
void FreeAnimById(VmState *state, AnimRecord *anim);
void FreeAnimContents(VmState *state, AnimRecord *anim);
// Frees the planes, raw frames (through the file while one is held) and the arrays.
void FreeFrameArrays(AnimFile *file, BitMap **bitmaps, BitMap **masks, BitMap **alphas, uint32_t **rawFrames,
                     int n);
void FreeOrphanAnimRecords(VmState *state);
void FreeAllAnims(VmState *state);

// A new registered anim with copies of the source's frames (or a reopened file), its delays
// and data. id: a number, or {0, non-null} for a handle (then it becomes the new handle).
ErrorCode CopyAnimRecord(VmState *state, AnimRecord *source, ObjectId *id, AnimRecord **out);
// Inserts count frames at position (1-based, 0 appends) or removes -count; layerMode looks
// the anim up for the layer commands (detached ones too, no lock check).
ErrorCode ModifyAnimFramesCore(VmState *state, const ObjectId &id, int count, int position, int layerMode);
// Every frame scaled into new arrays first; only when all are made do they replace the old
// ones. Disk anims change only their delivery size.
ErrorCode ScaleAnimRecord(AnimRecord *anim, int width, int height, int smooth);
// Frame n of the file as new ARGB pixels (give back with FreeAnimFrame): 1270 when it cannot
// be read; 1574 with the file name when transparency was asked for and the frame has none.
ErrorCode ReadCheckedAnimFrame(AnimFile *file, int n, int alphaFlag, int loadTransparency,
                               const char *fileName, uint32_t **pixels, int *transparent);
// Frame n of the file decoded straight into the pixels of a width x height colour bitmap, with
// the key colour's mask in *mask when one is set (keyColour not -1) and mask is given: 0, 1270
// when the frame cannot be read, 1565 without memory for the mask, or -1 when the reader or
// the bitmap's pixels do not allow it (ReadCheckedAnimFrame then reads the frame).
ErrorCode ReadAnimFrameIntoBitMap(AnimFile *file, int n, int width, int height, int keyColour, BitMap *bitmap,
                                  BitMap **mask);
// The raw frames of anims made before the first display become bitmaps; a frame that fails
// keeps its raw pixels and is converted on first use. The first error.
ErrorCode ConvertPreloadedAnimRecords();
// Whether the current display's selection draws into a frame of the anim.
bool IsAnimSelected(const AnimRecord *anim);
