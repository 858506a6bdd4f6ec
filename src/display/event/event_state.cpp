// The event library's program-wide state: empty handler slots until the library opens.
#include "display/event/events.h"

namespace
{

EventLibraryState InitialState()
{
    EventLibraryState state{};
    for (DisplayHandler &slot : state.objectHandlers)
        slot = DisplayHandler{-1, -1};
    return state;
}

} // namespace

EventLibraryState Events = InitialState();

void ResetEventLibraryState()
{
    Events = InitialState();
}
