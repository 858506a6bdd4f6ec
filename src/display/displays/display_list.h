// The process-wide list of displays, its lock and the lookups every display command starts
// from. Only the main thread links, unlinks and walks the list; the lock is for threads
// that must see it consistent (satellite detachment from a plug-in).
#pragma once

#include "common/error_code.h"
#include "kernel/registry/object_kind.h"

struct DisplayObject;
struct BitMap;
struct VmState;

// The head of the display list (linked through header.next, appended at the tail).
extern DisplayObject *FirstDisplay;
// The display kind of the object lookup: 1344 for a number that names none.
extern const ObjectKind<DisplayObject> DisplayObjects;
// The display that commands without a display argument act on; never freed while current.
extern DisplayObject *CurrentDisplay;
// Non-null while video recording is active.
extern DisplayObject *RecordingDisplay;
// The desktop captured for a `desktop` display.
extern BitMap *DesktopGrabBitMap;

// Creates the recursive list lock: 0 or 1298.
ErrorCode InitDisplayList();
void LockDisplayList();
void UnlockDisplayList();
// Frees the lock after the last display went (shutdown).
void FreeDisplayListMutex();
// Appends the display under the lock.
void LinkDisplay(DisplayObject *display);
// Unlinks the display under the lock; 1 when it was in the list.
int UnlinkDisplay(DisplayObject *display);
// The display after display in the list, or none.
DisplayObject *NextDisplay(DisplayObject *display);

// 0 with *out set; 1041 for a handle that names no display; 1344 for a number (the number
// recorded for the message).
ErrorCode FindDisplay(ObjectId id, DisplayObject **out);
// The display whose window handle is the non-null handle, else none.
DisplayObject *FindDisplayByHandle(void *windowHandle);
// The current display, or none with 1344 in *code (the number 0 recorded for the message).
DisplayObject *FindCurrentDisplay(ErrorCode *code);

// ---- What the platform layer asks of the displays (its upcall records) -----------------------

// A ClipboardChange event to every display that handles one.
int PostClipboardChange();
// The backfill picture of a full-screen display, as its backfill window shows it, or null.
BitMap *BackfillPicture(const DisplayObject *display);
// The window's new size becomes the display's, the picture kept where it is.
int ApplyWindowSize(VmState *state, DisplayObject *display);
