// Interned strings: the hash, the string table with its growth and shrinking, and the
// creation of strings from bytes.
#include "vm/internal.h"

#include <cstring>

void VmResizeStringTable(VmState *state, int newSize)
{
    VmGlobalState *g = state->global;
    VmObject **fresh = VmNewVector<VmObject *>(state, static_cast<size_t>(newSize));
    for (int i = 0; i < newSize; i++)
        fresh[i] = nullptr;
    for (int i = 0; i < g->strsize; i++) {
        VmObject *p = g->strt[i];
        while (p != nullptr) {
            VmObject *next = p->next;
            auto *s = static_cast<VmString *>(p);
            uint32_t h = s->hash & static_cast<uint32_t>(newSize - 1);
            s->next = fresh[h];
            fresh[h] = s;
            p = next;
        }
    }
    VmFreeVector(state, g->strt, static_cast<size_t>(g->strsize));
    g->strt = fresh;
    g->strsize = newSize;
}

static uint32_t HashBytes(const char *bytes, size_t length)
{
    uint32_t h = static_cast<uint32_t>(length);
    size_t step = (length >> 5) + 1;
    for (size_t i = length; i >= step; i -= step)
        h = h ^ ((h << 5) + (h >> 2) + static_cast<unsigned char>(bytes[i - 1]));
    return h;
}

VmString *VmNewString(VmState *state, const char *bytes, size_t length)
{
    if (length >= 0xFFFFFFF0u - sizeof(VmString)) VmRaiseError(state, vmcode::MEM);
    VmGlobalState *g = state->global;
    uint32_t h = HashBytes(bytes, length);
    for (VmObject *o = g->strt[h & static_cast<uint32_t>(g->strsize - 1)]; o != nullptr; o = o->next) {
        auto *s = static_cast<VmString *>(o);
        if (s->length == length && std::memcmp(bytes, VmStrData(s), length) == 0) return s;
    }
    auto *s = static_cast<VmString *>(VmRealloc(state, nullptr, 0, VmStringSize(length)));
    s->type = VM_TSTRING;
    s->marked = 0;
    s->reserved = 0;
    s->hash = h;
    s->length = static_cast<uint32_t>(length);
    if (length > 0) std::memcpy(VmStrData(s), bytes, length);
    VmStrData(s)[length] = 0;
    uint32_t bucket = h & static_cast<uint32_t>(g->strsize - 1);
    s->next = g->strt[bucket];
    g->strt[bucket] = s;
    g->strnuse++;
    if (g->strnuse > static_cast<uint32_t>(g->strsize) && g->strsize <= 0x3FFFFFFE)
        VmResizeStringTable(state, g->strsize * 2);
    return s;
}

VmString *VmNewStringZ(VmState *state, const char *text)
{
    return VmNewString(state, text, std::strlen(text));
}

void VmFreeString(VmState *state, VmString *s)
{
    VmRealloc(state, s, VmStringSize(s->length), 0);
}
