// The display services (display.h) that have nothing to do on this platform: their fixed
// answers.
#include "display/adapter/display_routing.h"
#include "display/display.h"
#include "display/display_state.h"
#include "display/event/events.h"

#include "common/error_codes.h"
#include "kernel/errors/error_slots.h"
#include "kernel/registry/hooks.h"
#include "vm/api.h"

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
