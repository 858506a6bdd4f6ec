// The chunk reader: the buffered input stream, the header checks and the function records.
// Every count and size is paid for by input actually read, so a short chunk cannot make
// the loader allocate more than a small multiple of its own length.
#include "vm/internal.h"
#include "vm/opcodes.h"
#include "vm/verify.h"

#include <cstdio>
#include <cstring>

// ---- Input stream ---------------------------------------------------------------------

void VmStreamInit(VmStream *z, VmChunkReader reader, void *data, const char *name)
{
    z->reader = reader;
    z->data = data;
    z->name = name;
    z->n = 0;
    z->p = nullptr;
}

int VmStreamFill(VmStream *z)
{
    size_t size = 0;
    const char *block = z->reader(nullptr, z->data, &size);
    if (block == nullptr || size == 0) return -1;
    z->n = size - 1;
    z->p = block + 1;
    return static_cast<unsigned char>(block[0]);
}

int VmStreamLookahead(VmStream *z)
{
    if (z->n == 0) {
        int c = VmStreamFill(z);
        if (c < 0) return c;
        z->n++;
        z->p--;
    }
    return static_cast<unsigned char>(*z->p);
}

size_t VmStreamRead(VmStream *z, void *buffer, size_t n)
{
    auto *b = static_cast<char *>(buffer);
    while (n > 0) {
        if (z->n == 0) {
            if (VmStreamFill(z) < 0) return n;
            z->n++;
            z->p--;
        }
        size_t m = n <= z->n ? n : z->n;
        std::memcpy(b, z->p, m);
        z->n -= m;
        z->p += m;
        b += m;
        n -= m;
    }
    return 0;
}

static int StreamGetc(VmStream *z)
{
    if (z->n > 0) {
        z->n--;
        return static_cast<unsigned char>(*z->p++);
    }
    return VmStreamFill(z);
}

// ---- Reading fields -------------------------------------------------------------------

namespace
{

// Nested function records deeper than this come from no compiler; the bound keeps the
// recursive reader's native stack small.
constexpr int MaxNesting = kVmMaxChunkNesting;

struct Buffer {
    char *bytes = nullptr;
    size_t size = 0;
};

struct LoadState {
    VmState *state;
    VmStream *z;
    Buffer *buffer;
    bool littleEndian;
    int sizeWidth;
    VmVerifyReport *report; // where the verifier's refusal is told, or nullptr
};

[[noreturn]] void Fail(LoadState *s, ErrorCode code)
{
    VmRaiseError(s->state, code);
}

uint8_t LoadByte(LoadState *s)
{
    int c = StreamGetc(s->z);
    if (c < 0) Fail(s, vmcode::UNEXPECTEDEOF);
    return static_cast<uint8_t>(c);
}

void LoadBlock(LoadState *s, void *b, size_t n)
{
    if (VmStreamRead(s->z, b, n) != 0) Fail(s, vmcode::UNEXPECTEDEOF);
}

uint64_t Decode(const LoadState *s, const uint8_t *b, int width)
{
    uint64_t v = 0;
    for (int i = 0; i < width; i++) {
        int at = s->littleEndian ? width - 1 - i : i;
        v = (v << 8) | b[at];
    }
    return v;
}

uint32_t Load32(LoadState *s)
{
    uint8_t b[4];
    LoadBlock(s, b, 4);
    return static_cast<uint32_t>(Decode(s, b, 4));
}

int LoadInt(LoadState *s)
{
    auto v = static_cast<int32_t>(Load32(s));
    if (v < 0) Fail(s, vmcode::BADINTEGER);
    return v;
}

size_t LoadSize(LoadState *s)
{
    if (s->sizeWidth == 4) return Load32(s);
    uint8_t b[8];
    LoadBlock(s, b, 8);
    uint64_t v = Decode(s, b, 8);
    // No single field of a chunk is 4 GB or more.
    if ((v >> 32) != 0) Fail(s, vmcode::BADBYTECODE);
    return static_cast<size_t>(v);
}

double LoadNumber(LoadState *s)
{
    uint8_t b[8];
    LoadBlock(s, b, 8);
    uint64_t bits = Decode(s, b, 8);
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// A string field; nullptr for size 0, which is bad bytecode where a string is required.
VmString *LoadString(LoadState *s, bool required)
{
    size_t size = LoadSize(s);
    if (size == 0) {
        if (required) Fail(s, vmcode::BADBYTECODE);
        return nullptr;
    }
    // Grow the buffer only as the bytes arrive.
    size_t have = 0;
    while (have < size) {
        size_t piece = size - have;
        size_t limit = have < 4096 ? 4096 : have;
        if (piece > limit) piece = limit;
        if (have + piece > s->buffer->size) {
            size_t fresh = have + piece;
            s->buffer->bytes =
                static_cast<char *>(VmRealloc(s->state, s->buffer->bytes, s->buffer->size, fresh));
            s->buffer->size = fresh;
        }
        LoadBlock(s, s->buffer->bytes + have, piece);
        have += piece;
    }
    return VmNewString(s->state, s->buffer->bytes, size - 1);
}

// Grows a proto vector to hold index `at`, never beyond n elements, filling new slots
// with `empty` so that the vector is always safe to traverse and free.
template <typename T> void Reserve(LoadState *s, T *&vector, int &size, int at, int n, const T &empty)
{
    if (at < size) return;
    int fresh = size == 0 ? 16 : size * 2;
    if (fresh > n) fresh = n;
    vector = static_cast<T *>(VmRealloc(s->state, vector, static_cast<size_t>(size) * sizeof(T),
                                        static_cast<size_t>(fresh) * sizeof(T)));
    for (int i = size; i < fresh; i++)
        vector[i] = empty;
    size = fresh;
}

VmProto *LoadFunction(LoadState *s, VmString *parentSource, int depth)
{
    if (depth > MaxNesting) Fail(s, vmcode::BADBYTECODE);
    VmProto *p = VmNewProto(s->state);
    p->source = LoadString(s, false);
    if (p->source == nullptr) p->source = parentSource;
    if (p->source == nullptr) Fail(s, vmcode::BADBYTECODE);
    p->linedefined = LoadInt(s);
    p->nups = LoadByte(s);
    p->numparams = LoadByte(s);
    p->isVararg = LoadByte(s);
    p->maxstacksize = LoadByte(s);

    int n = LoadInt(s);
    for (int i = 0; i < n; i++) {
        Reserve(s, p->lineinfo, p->sizelineinfo, i, n, 0);
        p->lineinfo[i] = static_cast<int32_t>(Load32(s));
    }

    n = LoadInt(s);
    for (int i = 0; i < n; i++) {
        Reserve(s, p->locvars, p->sizelocvars, i, n, VmLocalVar{nullptr, 0, 0});
        p->locvars[i].name = LoadString(s, true);
        p->locvars[i].startpc = LoadInt(s);
        p->locvars[i].endpc = LoadInt(s);
    }

    n = LoadInt(s);
    if (n != 0 && n != p->nups) Fail(s, vmcode::BADUPVALUES);
    for (int i = 0; i < n; i++) {
        Reserve(s, p->upvalues, p->sizeupvalues, i, n, static_cast<VmString *>(nullptr));
        p->upvalues[i] = LoadString(s, true);
    }

    n = LoadInt(s);
    for (int i = 0; i < n; i++) {
        Reserve(s, p->k, p->sizek, i, n, VmNilObject);
        switch (LoadByte(s)) {
        case VM_TNIL:
            VmSetNil(&p->k[i]);
            break;
        case VM_TNUMBER:
            VmSetNumber(&p->k[i], LoadNumber(s));
            break;
        case VM_TSTRING:
            VmSetStringValue(&p->k[i], LoadString(s, true));
            break;
        default:
            Fail(s, vmcode::BADCONSTANT);
        }
    }

    n = LoadInt(s);
    for (int i = 0; i < n; i++) {
        Reserve(s, p->p, p->sizep, i, n, static_cast<VmProto *>(nullptr));
        if (s->report) s->report->path[depth] = i;
        p->p[i] = LoadFunction(s, p->source, depth + 1);
    }

    n = LoadInt(s);
    for (int i = 0; i < n; i++) {
        Reserve(s, p->code, p->sizecode, i, n, 0u);
        p->code[i] = Load32(s);
    }

    VmVerifyFault fault{-1, nullptr};
    if (!VmCheckCode(p, &fault)) {
        if (s->report) {
            VmVerifyReport *r = s->report;
            r->rule = fault.rule;
            r->pc = fault.pc;
            r->depth = depth;
            const bool inCode = fault.pc >= 0 && fault.pc < p->sizecode;
            r->opcode = inCode ? VmGetOp(p->code[fault.pc]) : -1;
            r->line = inCode && fault.pc < p->sizelineinfo ? p->lineinfo[fault.pc] : -1;
            r->lineDefined = p->linedefined;
            std::snprintf(r->source, sizeof r->source, "%s", VmStrData(p->source));
        }
        Fail(s, vmcode::BADBYTECODE);
    }
    return p;
}

void CheckHeader(LoadState *s)
{
    static const char signature[4] = {27, 'V', 'X', 'B'};
    for (char expected : signature) {
        if (LoadByte(s) != static_cast<uint8_t>(expected)) Fail(s, vmcode::BADSIGNATURE);
    }
    s->littleEndian = LoadByte(s) != 0;
    if (LoadByte(s) != 4) Fail(s, vmcode::VMMISMATCH);
    uint8_t sizeWidth = LoadByte(s);
    if (sizeWidth != 4 && sizeWidth != 8) Fail(s, vmcode::VMMISMATCH);
    s->sizeWidth = sizeWidth;
    static const uint8_t required[6] = {4, 6, 8, 9, 9, 8};
    for (uint8_t r : required) {
        if (LoadByte(s) != r) Fail(s, vmcode::VMMISMATCH);
    }
    double x = LoadNumber(s);
    // Only the integer part counts.
    if (!(x >= 31415926.0 && x < 31415927.0)) Fail(s, vmcode::UNKNUMFMT);
}

struct ParseRequest {
    VmStream *z;
    Buffer *buffer;
    VmVerifyReport *report;
};

void ParseChunk(VmState *state, void *ud)
{
    auto *request = static_cast<ParseRequest *>(ud);
    VmCheckGC(state);
    LoadState s{state, request->z, request->buffer, false, 4, request->report};
    CheckHeader(&s);
    VmProto *p = LoadFunction(&s, nullptr, 0);
    VmScriptClosure *cl = VmNewScriptClosure(state, p->nups, &state->globals);
    cl->proto = p;
    // A main chunk that declares upvalues gets fresh ones rather than none.
    for (int i = 0; i < p->nups; i++)
        VmScriptUpvalues(cl)[i] = VmNewClosedUpvalue(state);
    VmEnsureStack(state, 1);
    VmSetObject(state->top++, VM_TFUNCTION, cl);
}

ErrorCode LoadChunk(VmState *state, VmChunkReader reader, void *data, const char *chunkName,
                    VmVerifyReport *report)
{
    VmStream z;
    VmStreamInit(&z, reader, data, chunkName != nullptr ? chunkName : "?");
    // The first byte tells a compiled chunk from source text; every input is read as a
    // chunk all the same, so source text fails on its signature.
    (void)VmStreamLookahead(&z);
    Buffer buffer;
    ParseRequest request{&z, &buffer, report};
    ErrorCode status =
        VmProtectedCall(state, ParseChunk, &request, VmSaveStack(state, state->top), state->errfunc);
    VmRealloc(state, buffer.bytes, buffer.size, 0);
    return status;
}

} // namespace

ErrorCode VmLoad(VmState *state, VmChunkReader reader, void *data, const char *chunkName)
{
    return LoadChunk(state, reader, data, chunkName, nullptr);
}

namespace
{
struct MemoryReader {
    const char *bytes;
    size_t size;
};

const char *ReadMemory(VmState *, void *data, size_t *size)
{
    auto *m = static_cast<MemoryReader *>(data);
    if (m->size == 0) return nullptr;
    *size = m->size;
    m->size = 0;
    return m->bytes;
}
} // namespace

ErrorCode VmLoadBuffer(VmState *state, const void *bytes, size_t size, const char *chunkName)
{
    MemoryReader m{static_cast<const char *>(bytes), size};
    return VmLoad(state, ReadMemory, &m, chunkName);
}

ErrorCode VmLoadBufferReport(VmState *state, const void *bytes, size_t size, const char *chunkName,
                             VmVerifyReport *report)
{
    report->rule = nullptr;
    report->pc = -1;
    report->depth = 0;
    report->opcode = -1;
    report->line = -1;
    report->lineDefined = 0;
    report->source[0] = 0;
    MemoryReader m{static_cast<const char *>(bytes), size};
    return LoadChunk(state, ReadMemory, &m, chunkName, report);
}
