// Least stand-ins for the functions of the other parts of the event library that the
// dispatcher calls, until those parts land.
#include "display/event/cross_a.h"
#include "display/event/events.h"
#include "kernel/errors/error_codes.h"
#include "objects/bgpic.h"
#include "platform/os.h"

#include <cstring>

namespace
{

IntervalObject *FindIn(ObjectHeader *list, ObjectId id)
{
    for (ObjectHeader *h = list; h; h = h->next)
        if (ObjectMatches(h, id)) return reinterpret_cast<IntervalObject *>(h);
    return nullptr;
}

void TimerMessage(EventMessage *m, IntervalObject *record, ObjectId id, int kind, const char *action)
{
    *m = EventMessage{};
    m->kind = kind;
    m->handler = record->function;
    m->userData = record->userData;
    m->id = id;
    m->hasId = 1;
    std::strcpy(m->action, action);
    m->timestamp = OsGetSeconds();
}

} // namespace

// Stands for the interval list's look-up: a walk of the list.
ErrorCode FindInterval(ObjectId id, IntervalObject **out)
{
    *out = FindIn(Events.intervals, id);
    return *out ? 0 : ERR_FINDINTERVAL;
}

// Stands for the timeout list's look-up: a walk of the list.
ErrorCode FindTimeout(ObjectId id, TimeoutObject **out)
{
    *out = FindIn(Events.timeouts, id);
    return *out ? 0 : ERR_FINDTIMEOUT;
}

// Stands for the interval delivery: the message and the call.
ErrorCode DeliverInterval(VmState *state, EventMessage *m, IntervalObject *interval, ObjectId id, int now)
{
    TimerMessage(m, interval, id, EVMSG_INTERVAL, "Interval");
    return CallEventCallback(state, m, now, now);
}

// Stands for the timeout delivery: unlinked (the caller owns the record), then called.
ErrorCode DeliverTimeout(VmState *state, EventMessage *m, TimeoutObject *timeout, TimeoutObject *previous,
                         ObjectId id, int now)
{
    TimerMessage(m, timeout, id, EVMSG_TIMEOUT, "Timeout");
    if (previous)
        previous->header.next = timeout->header.next;
    else
        Events.timeouts = timeout->header.next;
    return CallEventCallback(state, m, now, now);
}

// Stands for the music buffer delivery: the message and the call.
ErrorCode DeliverFillMusicBuffer(VmState *state, EventMessage *m, ObjectId id, int samples, int count,
                                 int now)
{
    EventMessage local;
    if (!m) m = &local;
    *m = EventMessage{};
    m->kind = EVMSG_FILLMUSICBUFFER;
    m->handler = Events.objectHandlers[OBJHANDLER_FILLMUSICBUFFER].handler;
    m->userData = Events.objectHandlers[OBJHANDLER_FILLMUSICBUFFER].userData;
    m->id = id;
    m->hasId = 1;
    m->position = samples;
    m->count = count;
    std::strcpy(m->action, "FillMusicBuffer");
    return CallEventCallback(state, m, now, now);
}

// Stands for the button list of a picture: its list as stored.
vxBGPicButton *FirstButton(BGPicRecord *bgpic)
{
    return bgpic ? bgpic->buttons : nullptr;
}

// Stands for the button activity test: the enabled flag.
int IsButtonActive(const vxBGPicButton *button)
{
    return button->enabled;
}

// Stands for the hit test: the rectangle.
int ButtonHitTest(DisplayObject *, const vxBGPicButton *b, int x, int y)
{
    return x >= b->x1 && x <= b->x2 && y >= b->y1 && y <= b->y2;
}

// Stands for the layer of a layer button: no layers exist yet.
int ButtonLayerIndex(BGPicRecord *, const vxBGPicButton *, const char **name)
{
    *name = "";
    return 0;
}
