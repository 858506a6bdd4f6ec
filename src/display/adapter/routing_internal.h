// The satellite notification walk that the drawing primitives share.
#pragma once

#include "display/adapter/display_routing.h"
#include "display/display_object.h"

// Calls one satellite (a foreign one only through the stub): its result.
intptr_t CallSatellite(DisplaySatellite *satellite, int kind, void *data);

// Every satellite of the display that passes the filter (and, while a refresh runs, is the
// refreshing one) is called once with the data the supplier gives it. The first one not yet
// visited is searched from the head each time, so a callback may detach satellites; each is
// marked before its call, so one that detaches itself is never touched again.
template <typename Filter, typename Supplier>
intptr_t NotifySatellitesIf(DisplayObject *display, int kind, Filter filter, Supplier supply, bool *told)
{
    intptr_t last = 0;
    if (told) *told = false;
    for (DisplaySatellite *s = display->satellites; s; s = s->next)
        s->visited = 0;
    for (;;) {
        DisplaySatellite *s = display->satellites;
        while (s && (s->visited || (display->refreshingSatellite && s != display->refreshingSatellite) ||
                     !filter(s)))
            s = s->next;
        if (!s) break;
        s->visited = 1;
        last = CallSatellite(s, kind, supply(s));
        if (told) *told = true;
    }
    return last;
}

template <typename Supplier> intptr_t NotifySatellitesWith(DisplayObject *display, int kind, Supplier supply)
{
    return NotifySatellitesIf(
        display, kind, [](DisplaySatellite *) { return true; }, supply, nullptr);
}

template <typename Filter>
intptr_t NotifySatellitesWhere(DisplayObject *display, int kind, Filter filter, bool *told)
{
    return NotifySatellitesIf(
        display, kind, filter, [](DisplaySatellite *) -> void * { return nullptr; }, told);
}
