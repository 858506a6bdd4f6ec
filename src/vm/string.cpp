// Interned strings: the hash, the string table with its growth and shrinking, and the
// creation of strings from bytes.
#include "vm/internal.h"

#include "common/memory.h"

#include <cstring>

// Takes the strings of bucket i out and puts each in the bucket of its hash under mask.
static void Rebucket(VmObject **buckets, int i, uint32_t mask)
{
    VmObject *p = buckets[i];
    buckets[i] = nullptr;
    while (p != nullptr) {
        VmObject *next = p->next;
        uint32_t h = static_cast<VmString *>(p)->hash & mask;
        p->next = buckets[h];
        buckets[h] = p;
        p = next;
    }
}

void VmResizeStringTable(VmState *state, int newSize)
{
    // The table changes size in place: a collection shrinks it and the strings made after
    // grow it again, cycle after cycle, and a fresh array each time started cold. Sizes are
    // powers of two, so growing may move any string up, while shrinking moves only those of
    // the upper buckets down.
    VmGlobalState *g = state->global;
    const int oldSize = g->strsize;
    const size_t oldBytes = static_cast<size_t>(oldSize) * sizeof(VmObject *);
    const size_t newBytes = static_cast<size_t>(newSize) * sizeof(VmObject *);
    if (newSize > oldSize) {
        g->strt = static_cast<VmObject **>(VmRealloc(state, g->strt, oldBytes, newBytes));
        for (int i = oldSize; i < newSize; i++)
            g->strt[i] = nullptr;
    }
    for (int i = newSize > oldSize ? 0 : newSize; i < oldSize; i++)
        Rebucket(g->strt, i, static_cast<uint32_t>(newSize - 1));
    g->strsize = newSize;
    if (newSize < oldSize) g->strt = static_cast<VmObject **>(VmRealloc(state, g->strt, oldBytes, newBytes));
}

static uint32_t HashBytes(const char *bytes, size_t length)
{
    uint32_t h = static_cast<uint32_t>(length);
    size_t step = (length >> 5) + 1;
    for (size_t i = length; i >= step; i -= step)
        h = h ^ ((h << 5) + (h >> 2) + static_cast<unsigned char>(bytes[i - 1]));
    return h;
}

// The interned string of these bytes, or null.
static VmString *FindString(VmGlobalState *g, const char *bytes, size_t length, uint32_t h)
{
    for (VmObject *o = g->strt[h & static_cast<uint32_t>(g->strsize - 1)]; o != nullptr; o = o->next) {
        auto *s = static_cast<VmString *>(o);
        if (s->length == length && std::memcmp(bytes, VmStrData(s), length) == 0) return s;
    }
    return nullptr;
}

// Turns a block that holds the bytes into a string: its header, the closing zero, and its
// place in the string table.
static VmString *InternString(VmState *state, VmString *s, uint32_t h, size_t length)
{
    VmGlobalState *g = state->global;
    s->type = VM_TSTRING;
    s->marked = 0;
    s->reserved = 0;
    s->hash = h;
    s->length = static_cast<uint32_t>(length);
    VmStrData(s)[length] = 0;
    uint32_t bucket = h & static_cast<uint32_t>(g->strsize - 1);
    s->next = g->strt[bucket];
    g->strt[bucket] = s;
    g->strnuse++;
    if (g->strnuse > static_cast<uint32_t>(g->strsize) && g->strsize <= 0x3FFFFFFE)
        VmResizeStringTable(state, g->strsize * 2);
    return s;
}

VmString *VmNewString(VmState *state, const char *bytes, size_t length)
{
    if (length >= 0xFFFFFFF0u - sizeof(VmString)) VmRaiseError(state, vmcode::MEM);
    VmGlobalState *g = state->global;
    uint32_t h = HashBytes(bytes, length);
    if (VmString *s = FindString(g, bytes, length, h)) return s;
    auto *s = static_cast<VmString *>(VmRealloc(state, nullptr, 0, VmStringSize(length)));
    if (length > 0) std::memcpy(VmStrData(s), bytes, length);
    return InternString(state, s, h, length);
}

VmString *VmAdoptString(VmState *state, char *block, size_t length)
{
    VmGlobalState *g = state->global;
    const char *bytes = block + sizeof(VmString);
    uint32_t h = HashBytes(bytes, length);
    if (VmString *s = FindString(g, bytes, length, h)) {
        MemFree(block);
        return s;
    }
    if (length >= 0xFFFFFFF0u - sizeof(VmString)) {
        MemFree(block);
        VmRaiseError(state, vmcode::MEM);
    }
    auto *s = static_cast<VmString *>(VmAdoptBlock(state, block, VmStringSize(length)));
    return InternString(state, s, h, length);
}

VmString *VmNewStringZ(VmState *state, const char *text)
{
    return VmNewString(state, text, std::strlen(text));
}

void VmFreeString(VmState *state, VmString *s)
{
    VmRealloc(state, s, VmStringSize(s->length), 0);
}
