// Least stand-ins for the media services not built yet: video playback's display work.
#include "media/media.h"
#include "media/video/video_display.h"

// Stands for the video library's area mask: no video covers any display yet.
BitMap *MakeVideoAreaMask(BitMap *, DisplayObject *)
{
    return nullptr;
}

// Stand for the video engine's pause and resume around a window's absence: no videos yet.
void SuspendDisplayVideos(DisplayObject *) {}
void ResumeDisplayVideos(DisplayObject *) {}
