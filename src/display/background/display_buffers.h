// The display's buffers for the picture it shows: its background copy and composition bitmap
// at the picture's display size (told to a display adapter too), the copy a transition keeps
// aside, and the picture's planes scaled for the display.
#pragma once

#include "common/error_code.h"

struct BGPicRecord;
struct BitMap;
struct DisplayObject;
struct VmState;

// Allocates the display's background copy and composition bitmap for the picture it shows.
ErrorCode AllocDisplayBuffers(DisplayObject *display, BGPicRecord *bgpic);
// Until the end call, the display's next AllocDisplayBuffers hands its background out intact
// instead of overwriting or freeing it, and puts the spare (a bitmap for the display) in its
// place when the size fits. The end call returns what was handed out (the caller's, none when
// nothing was) and frees an unused spare.
void SetDisplayBackgroundAside(DisplayObject *display, BitMap *spare);
BitMap *EndDisplayBackgroundAside();
// The picture's display planes at the display's scaled size, the display's factors, and its
// layers rebuilt; with realloc the display's buffers too.
ErrorCode ScaleBGPicToDisplay(VmState *state, DisplayObject *display, BGPicRecord *bgpic, int realloc);
// The picture scaled for the display it now shows; an auto-scaled display with a shaped
// picture gets its window mask or alpha at the scaled size.
ErrorCode SyncBGPicScaling(VmState *state, DisplayObject *display, BGPicRecord *bgpic);
