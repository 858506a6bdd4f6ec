// The display services (display_routing.h) that have nothing to do on this platform: their
// fixed answers.
#include "display/adapter/display_routing.h"

// ---- SafeBlt's display queries -------------------------------------------------------------

// Stands for video recording: displays are not recorded on this platform, so no change is
// collected.
int CollectRecordedDisplayChange()
{
    return 0;
}
// Stands for the display layer's scaled-refresh setting: the whole bitmap, always correct.
int ScaleRefreshMode()
{
    return 0;
}
