// The chunk writer: turns a script function back into a big-endian compiled chunk that the
// chunk reader loads to the same function.
#include "vm/internal.h"

#include "common/byte_order.h"

#include <cstring>

namespace
{

// VmDump checks the value at the index, then writes a header and the function, with nested
// functions written recursively. Everything passes through DumpBlock into one buffer in the
// DumpState, which goes to the caller's writer only when more bytes arrive at a full buffer. The
// tail therefore stays there until the closing Flush in VmDump.
struct DumpState {
    VmState *state;
    VmChunkWriter writer;
    void *data;
    uint8_t buffer[4096];
    size_t used;
};

void Flush(DumpState *d)
{
    if (d->used > 0) d->writer(d->state, d->buffer, d->used, d->data);
    d->used = 0;
}

void DumpBlock(DumpState *d, const void *bytes, size_t n)
{
    auto *b = static_cast<const uint8_t *>(bytes);
    while (n > 0) {
        if (d->used == sizeof d->buffer) Flush(d);
        // A block may straddle flushes: with 4090 bytes used and 10 to write, 6 fill the buffer
        // and 4 start the next one.
        size_t m = sizeof d->buffer - d->used;
        if (m > n) m = n;
        std::memcpy(d->buffer + d->used, b, m);
        d->used += m;
        b += m;
        n -= m;
    }
}

void DumpByte(DumpState *d, int x)
{
    uint8_t b = static_cast<uint8_t>(x);
    DumpBlock(d, &b, 1);
}

void Dump32(DumpState *d, uint32_t x)
{
    uint8_t b[4];
    StoreBE32(b, x);
    DumpBlock(d, b, 4);
}

void DumpInt(DumpState *d, int x)
{
    Dump32(d, static_cast<uint32_t>(x));
}

void DumpNumber(DumpState *d, double x)
{
    // The high word goes first, so all eight bytes are big-endian: 1.0 becomes 3FF00000, then
    // 00000000.
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    Dump32(d, static_cast<uint32_t>(bits >> 32));
    Dump32(d, static_cast<uint32_t>(bits));
}

void DumpString(DumpState *d, const VmString *s)
{
    if (s == nullptr) {
        Dump32(d, 0);
        return;
    }
    // The length is stored plus one, which keeps 0 for a null string: "abc" writes 4 and four
    // bytes, an empty string 1 and one byte.
    Dump32(d, s->length + 1);
    DumpBlock(d, VmStrData(s), s->length + 1);
}

void DumpFunction(DumpState *d, const VmProto *p, const VmString *parentSource)
{
    // Sources are compared by pointer; a nested function sharing its parent's string writes just a
    // zero length.
    DumpString(d, p->source == parentSource ? nullptr : p->source);
    DumpInt(d, p->linedefined);
    DumpByte(d, p->nups);
    DumpByte(d, p->numparams);
    DumpByte(d, p->isVararg);
    DumpByte(d, p->maxstacksize);
    DumpInt(d, p->sizelineinfo);
    for (int i = 0; i < p->sizelineinfo; i++)
        DumpInt(d, p->lineinfo[i]);
    DumpInt(d, p->sizelocvars);
    for (int i = 0; i < p->sizelocvars; i++) {
        DumpString(d, p->locvars[i].name);
        DumpInt(d, p->locvars[i].startpc);
        DumpInt(d, p->locvars[i].endpc);
    }
    DumpInt(d, p->sizeupvalues);
    for (int i = 0; i < p->sizeupvalues; i++)
        DumpString(d, p->upvalues[i]);
    DumpInt(d, p->sizek);
    for (int i = 0; i < p->sizek; i++) {
        const VmValue *o = &p->k[i];
        DumpByte(d, o->type);
        // Constants of other types are written as the type byte alone.
        if (o->type == VM_TNUMBER)
            DumpNumber(d, o->number);
        else if (o->type == VM_TSTRING)
            DumpString(d, VmToStr(o));
    }
    DumpInt(d, p->sizep);
    for (int i = 0; i < p->sizep; i++)
        DumpFunction(d, p->p[i], p->source);
    DumpInt(d, p->sizecode);
    for (int i = 0; i < p->sizecode; i++)
        Dump32(d, p->code[i]);
}

void DumpHeader(DumpState *d)
{
    static const uint8_t header[13] = {27, 'V', 'X', 'B', 0, 4, 4, 4, 6, 8, 9, 9, 8};
    DumpBlock(d, header, sizeof header);
    DumpNumber(d, 31415926.535897933);
}

} // namespace

ErrorCode VmDump(VmState *state, int index, VmChunkWriter writer, void *data)
{
    VmValue *o = VmIndexToSlot(state, index);
    // This test precedes any output, and ruling out native closures makes the cast below valid.
    if (o == nullptr || o->type != VM_TFUNCTION || VmToClosure(o)->isNative) return vmcode::NOVXFUNC;
    const VmProto *p = static_cast<VmScriptClosure *>(VmToClosure(o))->proto;
    DumpState d;
    d.state = state;
    d.writer = writer;
    d.data = data;
    d.used = 0;
    DumpHeader(&d);
    DumpFunction(&d, p, nullptr);
    Flush(&d);
    return 0;
}
