// The chunk reader: the buffered input stream, the header checks and the function records.
// Every count and size is paid for by input actually read, so a short chunk cannot make
// the loader allocate more than a small multiple of its own length.
#include "vm/internal.h"
#include "vm/opcodes.h"
#include "vm/verify.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// ---- Input stream ---------------------------------------------------------------------

void VmStreamInit(VmStream *z, VmChunkReader reader, void *data, const char *name)
{
    z->reader = reader;
    z->data = data;
    z->name = name;
    // Starting with nothing buffered makes the first read of any kind call the reader, so the
    // block pointer is never followed before a block has arrived.
    z->n = 0;
    z->p = nullptr;
}

// Fetches the next block and consumes its first byte as the result: a block of 10 bytes leaves 9
// unread. Returns -1 at the end of the input and then leaves the stream as it was. Call it only
// when nothing is unread, because the old block is replaced.
int VmStreamFill(VmStream *z)
{
    size_t size = 0;
    const char *block = z->reader(nullptr, z->data, &size);
    if (block == nullptr || size == 0) return -1;
    z->n = size - 1;
    z->p = block + 1;
    return static_cast<unsigned char>(block[0]);
}

// Returns the next byte without consuming it, or -1 at the end of the input.
int VmStreamLookahead(VmStream *z)
{
    if (z->n == 0) {
        int c = VmStreamFill(z);
        if (c < 0) return c;
        // The fill has already consumed the first byte; stepping back makes it the next one to be
        // read again.
        z->n++;
        z->p--;
    }
    return static_cast<unsigned char>(*z->p);
}

// Copies n bytes across block borders and returns how many are missing, 0 when all arrived. With 3
// bytes unread and a next block of 20, a read of 10 copies 3, then 7, and leaves 13.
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
    // The fill returns the first byte of the new block already consumed, so nothing has to be put
    // back here.
    return VmStreamFill(z);
}

// ---- Reading fields -------------------------------------------------------------------

namespace
{

// Nested function records deeper than this come from no compiler; the bound keeps the
// recursive reader's native stack small.
constexpr int MaxNesting = kVmMaxChunkNesting;

// Scratch space for string bytes, reused from one string to the next; size is the allocated size,
// not the length of the current string.
struct Buffer {
    char *bytes = nullptr;
    size_t size = 0;
};

// What the field readers share during one load. The byte order and size width hold placeholders
// until CheckHeader has read them, so no field wider than a byte may be read before that.
struct LoadState {
    VmState *state;
    VmStream *z;
    Buffer *buffer;
    bool littleEndian;
    int sizeWidth;
    VmVerifyReport *report; // where a refusal is told, or nullptr
    // Bytes of the chunk read so far, and the function being read (for the report).
    size_t offset;
    // Nesting level of the function being read; -1 while the header is read, which is how Refuse
    // tells the two apart.
    int depth;
    const VmString *source;
    int lineDefined;
};

// Refuses the chunk; with a report, says what was wrong with the field that starts at byte
// `at` (the function being read names itself from the state).
[[noreturn]] __attribute__((format(printf, 4, 5))) void Refuse(LoadState *s, ErrorCode code, size_t at,
                                                               const char *format, ...)
{
    // A plain VmLoad has no report and gets only the error code. The source is still null in the
    // header and until the main function's source name has been read.
    if (VmVerifyReport *r = s->report) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(r->fault, sizeof r->fault, format, args);
        va_end(args);
        r->offset = static_cast<long long>(at);
        r->inHeader = s->depth < 0;
        r->depth = s->depth < 0 ? 0 : s->depth;
        r->lineDefined = s->lineDefined;
        std::snprintf(r->source, sizeof r->source, "%s", s->source ? VmStrData(s->source) : "");
    }
    VmRaiseError(s->state, code);
}

uint8_t LoadByte(LoadState *s, const char *what)
{
    int c = StreamGetc(s->z);
    if (c < 0) Refuse(s, vmcode::UNEXPECTEDEOF, s->offset, "the chunk ends inside %s", what);
    s->offset++;
    return static_cast<uint8_t>(c);
}

void LoadBlock(LoadState *s, void *b, size_t n, const char *what)
{
    if (VmStreamRead(s->z, b, n) != 0)
        Refuse(s, vmcode::UNEXPECTEDEOF, s->offset, "the chunk ends inside %s", what);
    // The offset moves only after the whole block has arrived, so a refusal for a short chunk
    // names the start of the block that was cut off.
    s->offset += n;
}

// Assembles the bytes from the most significant down, whatever the byte order of the host. The
// bytes 01 02 03 04 give 0x01020304, or 0x04030201 when the chunk is little-endian.
uint64_t Decode(const LoadState *s, const uint8_t *b, int width)
{
    uint64_t v = 0;
    for (int i = 0; i < width; i++) {
        int at = s->littleEndian ? width - 1 - i : i;
        v = (v << 8) | b[at];
    }
    return v;
}

uint32_t Load32(LoadState *s, const char *what)
{
    uint8_t b[4];
    LoadBlock(s, b, 4, what);
    return static_cast<uint32_t>(Decode(s, b, 4));
}

// Reads counts and line numbers, which must lie between 0 and 2147483647. Fields that may use the
// top bit, such as instructions, go through Load32 instead.
int LoadInt(LoadState *s, const char *what)
{
    const size_t at = s->offset;
    auto v = static_cast<int32_t>(Load32(s, what));
    if (v < 0) Refuse(s, vmcode::BADINTEGER, at, "%s is negative (%d)", what, static_cast<int>(v));
    return v;
}

size_t LoadSize(LoadState *s, const char *what)
{
    if (s->sizeWidth == 4) return Load32(s, what);
    // Taken before the read, so that the report points at the start of the size field and not past
    // it.
    const size_t at = s->offset;
    uint8_t b[8];
    LoadBlock(s, b, 8, what);
    uint64_t v = Decode(s, b, 8);
    // No single field of a chunk is 4 GB or more.
    if ((v >> 32) != 0) Refuse(s, vmcode::BADBYTECODE, at, "the size of %s is 4 GB or more", what);
    return static_cast<size_t>(v);
}

double LoadNumber(LoadState *s, const char *what)
{
    uint8_t b[8];
    LoadBlock(s, b, 8, what);
    uint64_t bits = Decode(s, b, 8);
    double x;
    // The bits are put in order as an integer first and then copied, so the double comes out right
    // on a host of either byte order.
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// A string field; nullptr for size 0, which is bad bytecode where a string is required.
VmString *LoadString(LoadState *s, bool required, const char *what)
{
    const size_t at = s->offset;
    size_t size = LoadSize(s, what);
    if (size == 0) {
        if (required) Refuse(s, vmcode::BADBYTECODE, at, "%s has no text", what);
        return nullptr;
    }
    // Grow the buffer only as the bytes arrive.
    size_t have = 0;
    while (have < size) {
        size_t piece = size - have;
        // Each piece is at most 4096 bytes or as much as has already arrived. A size of 10000 is
        // read as 4096, 4096 and 1808, so a false size fails at the end of the input before much
        // memory is taken.
        size_t limit = have < 4096 ? 4096 : have;
        if (piece > limit) piece = limit;
        if (have + piece > s->buffer->size) {
            size_t fresh = have + piece;
            s->buffer->bytes =
                static_cast<char *>(VmRealloc(s->state, s->buffer->bytes, s->buffer->size, fresh));
            s->buffer->size = fresh;
        }
        LoadBlock(s, s->buffer->bytes + have, piece, what);
        have += piece;
    }
    // The stored size counts one trailing byte that is read but left out of the string: a size of
    // 6 makes a string of 5 bytes, a size of 1 an empty one. That keeps an empty string apart from
    // size 0, which means no string.
    return VmNewString(s->state, s->buffer->bytes, size - 1);
}

// Grows a proto vector to hold index `at`, never beyond n elements, filling new slots
// with `empty` so that the vector is always safe to traverse and free.
template <typename T> void Reserve(LoadState *s, T *&vector, int &size, int at, int n, const T &empty)
{
    // Callers must ask for the indices in order from 0, since one growth step is only sure to
    // reach the next index. For n = 40 the sizes are 16, 32 and 40; the cap at n means a fully
    // read vector has exactly n slots, so its size serves as its element count.
    if (at < size) return;
    int fresh = size == 0 ? 16 : size * 2;
    if (fresh > n) fresh = n;
    vector = static_cast<T *>(VmRealloc(s->state, vector, static_cast<size_t>(size) * sizeof(T),
                                        static_cast<size_t>(fresh) * sizeof(T)));
    for (int i = size; i < fresh; i++)
        vector[i] = empty;
    // Set only once the new slots are filled, so the size never covers an unset slot.
    size = fresh;
}

// Reads one function record and, by recursion, those nested in it, then verifies its code. The
// order of the reads is the order of the fields in the chunk and cannot be changed. Any failure
// leaves by a raised error, so a returned proto is complete and has passed VmCheckCode.
VmProto *LoadFunction(LoadState *s, VmString *parentSource, int depth)
{
    // Until its own fields are read, a function goes by its parent's source.
    s->depth = depth;
    s->source = parentSource;
    s->lineDefined = 0;
    if (depth > MaxNesting)
        Refuse(s, vmcode::BADBYTECODE, s->offset, "functions are nested deeper than %d", MaxNesting);
    VmProto *p = VmNewProto(s->state);
    const size_t sourceAt = s->offset;
    p->source = LoadString(s, false, "the source name");
    // A nested function without a source name of its own shares its parent's. The main function
    // has no parent to take one from, so it must bring its own.
    if (p->source == nullptr) p->source = parentSource;
    if (p->source == nullptr)
        Refuse(s, vmcode::BADBYTECODE, sourceAt, "the main function has no source name");
    s->source = p->source;
    p->linedefined = LoadInt(s, "the line defined");
    s->lineDefined = p->linedefined;
    p->nups = LoadByte(s, "the function record");
    p->numparams = LoadByte(s, "the function record");
    p->isVararg = LoadByte(s, "the function record");
    p->maxstacksize = LoadByte(s, "the function record");

    int n = LoadInt(s, "the line info count");
    for (int i = 0; i < n; i++) {
        Reserve(s, p->lineinfo, p->sizelineinfo, i, n, 0);
        // Read with Load32, so a negative line number is accepted here, unlike in the counts.
        p->lineinfo[i] = static_cast<int32_t>(Load32(s, "the line info"));
    }

    n = LoadInt(s, "the local variable count");
    for (int i = 0; i < n; i++) {
        Reserve(s, p->locvars, p->sizelocvars, i, n, VmLocalVar{nullptr, 0, 0});
        p->locvars[i].name = LoadString(s, true, "a local variable name");
        p->locvars[i].startpc = LoadInt(s, "a local variable's first instruction");
        p->locvars[i].endpc = LoadInt(s, "a local variable's last instruction");
    }

    // Names are optional: the count must be 0 or equal the number of upvalues declared in the
    // record above.
    const size_t countAt = s->offset;
    n = LoadInt(s, "the upvalue name count");
    if (n != 0 && n != p->nups)
        Refuse(s, vmcode::BADUPVALUES, countAt, "%d upvalue names for %d upvalues", n,
               static_cast<int>(p->nups));
    for (int i = 0; i < n; i++) {
        Reserve(s, p->upvalues, p->sizeupvalues, i, n, static_cast<VmString *>(nullptr));
        p->upvalues[i] = LoadString(s, true, "an upvalue name");
    }

    n = LoadInt(s, "the constant count");
    for (int i = 0; i < n; i++) {
        Reserve(s, p->k, p->sizek, i, n, VmNilObject);
        const size_t typeAt = s->offset;
        const uint8_t type = LoadByte(s, "the constants");
        // Only these three types can be constants; a boolean, type 1, is refused like an unknown
        // number.
        switch (type) {
        case VM_TNIL:
            VmSetNil(&p->k[i]);
            break;
        case VM_TNUMBER:
            VmSetNumber(&p->k[i], LoadNumber(s, "a number constant"));
            break;
        case VM_TSTRING:
            VmSetStringValue(&p->k[i], LoadString(s, true, "a string constant"));
            break;
        default:
            Refuse(s, vmcode::BADCONSTANT, typeAt, "constant %d has the unknown type %d", i,
                   static_cast<int>(type));
        }
    }

    n = LoadInt(s, "the nested function count");
    for (int i = 0; i < n; i++) {
        Reserve(s, p->p, p->sizep, i, n, static_cast<VmProto *>(nullptr));
        // Written before the descent, so that a refusal inside the nested function can name the
        // way to it. The deepest index used is 200, the last slot of path: a function at that
        // depth is still read, and its children are refused on entry.
        if (s->report) s->report->path[depth] = i;
        p->p[i] = LoadFunction(s, p->source, depth + 1);
        // The nested call has overwritten these three; without restoring them, a refusal in the
        // rest of this record would be reported against the child.
        s->depth = depth;
        s->source = p->source;
        s->lineDefined = p->linedefined;
    }

    n = LoadInt(s, "the instruction count");
    for (int i = 0; i < n; i++) {
        Reserve(s, p->code, p->sizecode, i, n, 0u);
        p->code[i] = Load32(s, "the code");
    }

    // Nested functions have been verified by their own calls by now, so the innermost fault is the
    // one reported. This path fills the rule and leaves the fault text and the offset as they were
    // initialized.
    VmVerifyFault fault{-1, nullptr};
    if (!VmCheckCode(p, &fault)) {
        if (s->report) {
            VmVerifyReport *r = s->report;
            r->rule = fault.rule;
            r->pc = fault.pc;
            r->depth = depth;
            // The index is -1 when the function as a whole is at fault, and line info may be
            // shorter than the code or absent; both are checked before indexing.
            const bool inCode = fault.pc >= 0 && fault.pc < p->sizecode;
            r->opcode = inCode ? VmGetOp(p->code[fault.pc]) : -1;
            r->line = inCode && fault.pc < p->sizelineinfo ? p->lineinfo[fault.pc] : -1;
            r->lineDefined = p->linedefined;
            std::snprintf(r->source, sizeof r->source, "%s", VmStrData(p->source));
        }
        VmRaiseError(s->state, vmcode::BADBYTECODE);
    }
    return p;
}

// Reads the 21 header bytes: 4 of signature, the byte order, the int and size widths, 6 fixed
// values and an 8-byte test number. The first function record therefore starts at offset 21.
void CheckHeader(LoadState *s)
{
    static const char signature[4] = {27, 'V', 'X', 'B'};
    for (char expected : signature) {
        if (LoadByte(s, "the header") != static_cast<uint8_t>(expected))
            Refuse(s, vmcode::BADSIGNATURE, 0, "no chunk signature");
    }
    // Any value but 0 means little-endian. The test number below is decoded with this setting, so
    // a wrong flag shows up there.
    s->littleEndian = LoadByte(s, "the header") != 0;
    const size_t intAt = s->offset;
    uint8_t value = LoadByte(s, "the header");
    if (value != 4) Refuse(s, vmcode::VMMISMATCH, intAt, "the size of an int is %d, not 4", value);
    const size_t sizeAt = s->offset;
    uint8_t sizeWidth = LoadByte(s, "the header");
    if (sizeWidth != 4 && sizeWidth != 8)
        Refuse(s, vmcode::VMMISMATCH, sizeAt, "the size of a size field is %d, not 4 or 8", sizeWidth);
    // Kept for LoadSize, which reads 4 or 8 bytes accordingly; the other widths are fixed and need
    // no storing.
    s->sizeWidth = sizeWidth;
    static const struct {
        uint8_t value;
        const char *what;
    } required[6] = {{4, "the size of an instruction"},
                     {6, "the width of the opcode"},
                     {8, "the width of A"},
                     {9, "the width of B"},
                     {9, "the width of C"},
                     {8, "the size of a number"}};
    for (const auto &r : required) {
        const size_t at = s->offset;
        value = LoadByte(s, "the header");
        if (value != r.value) Refuse(s, vmcode::VMMISMATCH, at, "%s is %d, not %d", r.what, value, r.value);
    }
    const size_t numberAt = s->offset;
    double x = LoadNumber(s, "the header");
    // Only the integer part counts.
    if (!(x >= 31415926.0 && x < 31415927.0))
        Refuse(s, vmcode::UNKNUMFMT, numberAt, "the test number is %.17g, not 31415926", x);
}

struct ParseRequest {
    VmStream *z;
    Buffer *buffer;
    VmVerifyReport *report;
};

// The body of the protected call: it pushes the closure as its very last step, so an error
// anywhere before leaves nothing of the chunk on the stack.
void ParseChunk(VmState *state, void *ud)
{
    auto *request = static_cast<ParseRequest *>(ud);
    // Gives the collector its turn before any object of this chunk exists.
    VmCheckGC(state);
    LoadState s{state, request->z, request->buffer, false, 4, request->report, 0, -1, nullptr, 0};
    CheckHeader(&s);
    VmProto *p = LoadFunction(&s, nullptr, 0);
    VmScriptClosure *cl = VmNewScriptClosure(state, p->nups, &state->globals);
    cl->proto = p;
    // A main chunk that declares upvalues gets fresh ones rather than none.
    for (int i = 0; i < p->nups; i++)
        VmScriptUpvalues(cl)[i] = VmNewClosedUpvalue(state);
    // Room is made before the top is read and advanced, so the push stays within the stack.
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
    // Owned here and not by ParseChunk, because a raised error leaves that function without
    // returning. The release after the protected call thus runs on success and failure alike.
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
// Holds the single block that ReadMemory hands out; its size doubles as the mark that the block is
// still to come.
struct MemoryReader {
    const char *bytes;
    size_t size;
};

const char *ReadMemory(VmState *, void *data, size_t *size)
{
    auto *m = static_cast<MemoryReader *>(data);
    if (m->size == 0) return nullptr;
    *size = m->size;
    // The next call then reports the end of the input, and so does any call after it; the stream
    // may ask again after an end, as the lookahead does on empty input.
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
    // Cleared first because the loader writes these fields only when it refuses a chunk; after a
    // success the rule is null and the fault text empty. The path is not cleared: only its first
    // depth entries mean anything.
    report->rule = nullptr;
    report->pc = -1;
    report->depth = 0;
    report->opcode = -1;
    report->line = -1;
    report->lineDefined = 0;
    report->source[0] = 0;
    report->fault[0] = 0;
    report->offset = -1;
    report->inHeader = false;
    MemoryReader m{static_cast<const char *>(bytes), size};
    return LoadChunk(state, ReadMemory, &m, chunkName, report);
}
