// What the layer engine asks of anims and videos: the rows of their layer kinds, frame
// planes for anim layers, the frame size of a video, stopping a video whose layer goes, and
// the clean-up of detached ones.
#pragma once

#include "common/error_code.h"
#include "kernel/registry/object_id.h"

struct BitMap;
struct LayerContentKind;
struct VmState;

// The rows of anim and video layers (LayerContentKind).
extern const LayerContentKind AnimLayerKind;
extern const LayerContentKind VideoLayerKind;

// The planes of the 0-based frame of the anim and its size; detached anims match with
// detached set. The lookup's error (or 1094 for a frame out of range).
ErrorCode GetAnimFramePlanes(ObjectId id, int frame, int detached, BitMap **bitmap, BitMap **mask,
                             BitMap **alpha, int *width, int *height);
// The anim's frame count and the delay of the 0-based frame (detached anims too); 0 and 0
// when it is gone.
void GetAnimFrameInfo(ObjectId id, int frame, int *frameCount, int *delay);
// The planes of the anim's 1-based frame that a selection draws into, and the slots where
// a mask or alpha channel made for drawing goes: 1338 for a disk anim, 1094 out of range.
// With modify, layers that show the anim get their copy first.
ErrorCode GetAnimOutputPlanes(VmState *state, ObjectId id, int frame, int modify, void **record,
                              BitMap **bitmap, BitMap ***maskSlot, BitMap ***alphaSlot, int *width,
                              int *height);
// The in-memory anim that an anim layer shows, for drawing into it (detached anims match):
// its record, frame count and detached flag; 1338 for a disk anim, else the lookup's error.
ErrorCode FindAnimForLayer(ObjectId id, void **record, int *frameCount, int *detached);
// A copy of the anim for one layer alone: registered under an automatic handle and detached.
ErrorCode CopyAnimForLayer(VmState *state, void *record, void **copy);
// Whether count frames may be inserted (or -count removed) at the 1-based position (0: at
// the end) of an anim of frameCount frames: 0, or 1055.
ErrorCode CheckAnimFramesChange(int frameCount, int count, int position);
// Inserts or removes frames of the in-memory anim that a layer shows (detached anims match,
// locks are not asked) as ModifyAnimFrames does: 1338 for a disk anim, 1055, or 1000, 1522,
// 1565 and 1564 when the new frames cannot be made (the anim then stays as it was).
ErrorCode ModifyAnimFramesForLayer(VmState *state, ObjectId id, int count, int position);
// The 0-based frame of the in-memory anim (detached ones too) whose colour bitmap is bitmap;
// -1 when no frame has it.
int FindAnimFrameOfBitMap(ObjectId id, const BitMap *bitmap);
// Where the in-memory anim (detached ones too) keeps the mask and alpha channel of its
// 0-based frame; none for a disk anim, a frame out of range or a missing anim.
void GetAnimFrameSlots(ObjectId id, int frame, BitMap ***maskSlot, BitMap ***alphaSlot);
// The size of the video's frames; the lookup's error.
ErrorCode GetVideoFrameSize(ObjectId id, int detached, int *width, int *height);
// GetAttribute of a video layer: what the video it shows (detached ones too) answers for
// ATTRDURATION, ATTRPOSITION, ATTRFORMAT, ATTRCANSEEK, ATTRPLAYING and ATTRPAUSED. The
// number of results pushed, the lookup's error, or 1080 for any other attribute.
int AnswerVideoLayerAttribute(VmState *state, ObjectId id, int attribute);
// The video that a layer shows stops (its layer goes).
void StopVideoObject(VmState *state, ObjectId id);
// The video layer commands' playback control: the lookup's error, or the video core's.
ErrorCode PlayVideoObject(VmState *state, ObjectId id);
ErrorCode PauseVideoObject(VmState *state, ObjectId id);
ErrorCode ResumeVideoObject(VmState *state, ObjectId id);
ErrorCode SeekVideoObject(VmState *state, ObjectId id, int milliseconds);
ErrorCode SetVideoObjectVolume(VmState *state, ObjectId id, int volume);
// Whether the video plays now (0 for a missing one).
int IsVideoObjectPlaying(ObjectId id);
// The video's current frame for an on-screen node (planes none when it has none yet).
void GetVideoCurrentFrame(void *video, BitMap **bitmap, BitMap **mask, BitMap **alpha);
void FreeOrphanAnims(VmState *state);

// An anim over the frame planes (the arrays and planes taken over on success); an id with a
// handle gets the record's address as its handle. 1000 without memory.
struct AnimRecord;
ErrorCode NewAnimRecord(ObjectId *id, int width, int height, BitMap **bitmaps, BitMap **masks,
                        BitMap **alphas, int frameCount, AnimRecord **out);
// Shows the 1-based frame of the anim at x, y with the draw tags of argument tagArgument (0
// none), then marks the anim detached so that it lives only as the layer's source; on
// failure the anim is freed.
ErrorCode ShowDetachedAnimLayer(VmState *state, AnimRecord *anim, int x, int y, int frame, int tagArgument);
void FreeOrphanVideos(VmState *state);
