// The VM state and its global record: opening and closing, the allocator with its byte
// count, closures, prototypes and upvalues, raw equality, number syntax and chunk names.
#include "vm/internal.h"

#include "common/memory.h"
#include "vm/api.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>

// GCC names the address sanitizer with a macro, clang (the fuzzers' compiler) as a feature.
#if defined(__SANITIZE_ADDRESS__)
#define VM_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VM_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(VM_ADDRESS_SANITIZER)
#include <malloc.h>
#include <sanitizer/asan_interface.h>
#else
#define ASAN_POISON_MEMORY_REGION(p, n) ((void)(p), (void)(n))
#define ASAN_UNPOISON_MEMORY_REGION(p, n) ((void)(p), (void)(n))
#endif

const VmValue VmNilObject = {VM_TNIL, {0}};

// ---- Memory ---------------------------------------------------------------------------

namespace
{

// Every start registers some 800 commands, each a name and a closure: one heap block each
// cost more than everything else the start does. While the arena is open they are cut from
// one block; a freed piece is only counted, and the block goes with the state.
constexpr size_t kArenaSize = size_t{128} << 10;
constexpr size_t kArenaPiece = 128;
#if defined(VM_ADDRESS_SANITIZER)
// Poisoned gaps keep overruns and uses after free of the pieces visible to the sanitizer.
constexpr size_t kArenaGap = 16;
#else
constexpr size_t kArenaGap = 0;
#endif

bool InArena(const VmGlobalState *g, const void *block)
{
    auto *p = static_cast<const char *>(block);
    return g->arena != nullptr && p >= g->arena && p < g->arena + kArenaSize;
}

void *ArenaPiece(VmGlobalState *g, size_t size)
{
    if (g->arena == nullptr) {
        g->arena = static_cast<char *>(MemAlloc(kArenaSize, 0));
        if (g->arena == nullptr) return nullptr;
        ASAN_POISON_MEMORY_REGION(g->arena, kArenaSize);
    }
    const size_t rounded = (size + 7) & ~size_t{7};
    if (kArenaSize - g->arenaUsed < rounded + kArenaGap) return nullptr;
    void *piece = g->arena + g->arenaUsed;
    g->arenaUsed += rounded + kArenaGap;
    ASAN_UNPOISON_MEMORY_REGION(piece, size);
    return piece;
}

// A collection frees its garbage at once, and the script asks for as many small blocks
// again right after (a string per line read, per concatenation): such blocks wait on a list
// of their size class instead of going back through the C library. Every heap request up to
// the largest class is rounded up to its class, which is what the heap would give it anyway,
// so that any block on a list serves any size of the class. The lists hold at most
// VM_SPARE_BYTES and go with the state.

size_t HeapSize(size_t size)
{
    if (size > VM_SPARE_LARGEST) return size;
    return size <= VM_SPARE_SMALLEST ? VM_SPARE_SMALLEST
                                     : ((size + 8 + VM_SPARE_STEP - 1) & ~(VM_SPARE_STEP - 1)) - 8;
}

int SpareClass(size_t size)
{
    return static_cast<int>((HeapSize(size) - VM_SPARE_SMALLEST) / VM_SPARE_STEP);
}

bool KeepSpare(VmGlobalState *g, void *block, size_t size)
{
    if (size == 0 || size > VM_SPARE_LARGEST || g->spareBytes + HeapSize(size) > VM_SPARE_BYTES) return false;
#if defined(VM_ADDRESS_SANITIZER)
    // A block freed with a larger size than it was made with would be handed out too small.
    if (malloc_usable_size(block) < HeapSize(size)) __builtin_trap();
#endif
    const int c = SpareClass(size);
    ASAN_UNPOISON_MEMORY_REGION(block, sizeof(void *));
    *static_cast<void **>(block) = g->spareBlocks[c];
    g->spareBlocks[c] = block;
    g->spareBytes += HeapSize(size);
    ASAN_POISON_MEMORY_REGION(block, HeapSize(size));
    return true;
}

void *TakeSpare(VmGlobalState *g, size_t size)
{
    const int c = SpareClass(size);
    void *block = g->spareBlocks[c];
    if (block == nullptr) return nullptr;
    ASAN_UNPOISON_MEMORY_REGION(block, sizeof(void *));
    g->spareBlocks[c] = *static_cast<void **>(block);
    g->spareBytes -= HeapSize(size);
    ASAN_POISON_MEMORY_REGION(block, HeapSize(size));
    ASAN_UNPOISON_MEMORY_REGION(block, size);
    return block;
}

void FreeSpares(VmGlobalState *g)
{
    for (void *&head : g->spareBlocks) {
        while (head != nullptr) {
            ASAN_UNPOISON_MEMORY_REGION(head, sizeof(void *));
            void *next = *static_cast<void **>(head);
            MemFree(head);
            head = next;
        }
    }
    g->spareBytes = 0;
}

} // namespace

void *VmRealloc(VmState *state, void *block, size_t oldSize, size_t newSize)
{
    VmGlobalState *g = state != nullptr ? state->global : nullptr;
    if (g != nullptr && block != nullptr && InArena(g, block)) {
        // A piece is never freed on its own; a resized one moves to the heap.
        void *fresh = nullptr;
        if (newSize != 0) {
            fresh = VmRealloc(state, nullptr, 0, newSize);
            std::memcpy(fresh, block, oldSize < newSize ? oldSize : newSize);
        }
        ASAN_POISON_MEMORY_REGION(block, oldSize);
        g->nblocks -= oldSize;
        return fresh;
    }
    if (newSize == 0) {
        if (block != nullptr && (g == nullptr || !KeepSpare(g, block, oldSize))) MemFreeSized(block, oldSize);
        if (g != nullptr) g->nblocks -= oldSize;
        return nullptr;
    }
    if (newSize >= 0xFFFFFFFDu) {
        if (state == nullptr) return nullptr;
        VmRaiseError(state, vmcode::MEM);
    }
    if (g != nullptr && g->arenaOpen && block == nullptr && newSize <= kArenaPiece) {
        if (void *piece = ArenaPiece(g, newSize)) {
            g->nblocks += newSize;
            return piece;
        }
    }
    if (g != nullptr && block == nullptr && newSize <= VM_SPARE_LARGEST) {
        if (void *spare = TakeSpare(g, newSize)) {
            g->nblocks += newSize;
            return spare;
        }
    }
    // Growing in place spares big tables and stacks a copy (and its page faults).
    void *fresh = block != nullptr ? MemRealloc(block, HeapSize(newSize)) : MemAlloc(HeapSize(newSize), 0);
    if (fresh == nullptr) {
        if (state == nullptr) return nullptr;
        VmThrowFinal(state, vmcode::MEM);
    }
    // The rounding stays out of reach, so that the sanitizer still sees overruns.
    ASAN_POISON_MEMORY_REGION(static_cast<char *>(fresh) + newSize, HeapSize(newSize) - newSize);
    if (g != nullptr) g->nblocks += newSize - oldSize;
    return fresh;
}

void *VmAdoptBlock(VmState *state, void *block, size_t size)
{
    // Trimmed to the rounded size, a small block serves any later request of its class when
    // it goes to the spare lists; a mapped one shrinks in place.
    void *trimmed = MemReallocStreamed(block, HeapSize(size));
    if (trimmed == nullptr) trimmed = block;
    ASAN_POISON_MEMORY_REGION(static_cast<char *>(trimmed) + size, HeapSize(size) - size);
    state->global->nblocks += size;
    return trimmed;
}

void VmOpenArena(VmState *state, bool open)
{
    state->global->arenaOpen = open;
}

void VmLinkObject(VmState *state, VmObject *o, int type)
{
    VmGlobalState *g = state->global;
    o->type = static_cast<uint8_t>(type);
    o->marked = 0;
    o->next = g->rootgc;
    g->rootgc = o;
}

// ---- Userdata, closures, prototypes ---------------------------------------------------

VmUserdata *VmAllocUserdata(VmState *state, size_t n)
{
    if (n > 0xFFFFFFF0u - sizeof(VmUserdata)) VmRaiseError(state, vmcode::MEM);
    auto *u = static_cast<VmUserdata *>(VmRealloc(state, nullptr, 0, sizeof(VmUserdata) + n));
    VmGlobalState *g = state->global;
    u->type = VM_TUSERDATA;
    u->marked = VM_MARK_FINALIZE;
    u->length = static_cast<uint32_t>(n);
    u->metatable = VmToTable(&g->defaultMeta);
    u->next = g->rootudata;
    g->rootudata = u;
    return u;
}

size_t VmClosureSize(const VmClosure *c)
{
    if (c->isNative) return sizeof(VmCClosure) + c->nups * sizeof(VmValue);
    return sizeof(VmScriptClosure) + c->nups * sizeof(VmUpvalue *);
}

VmCClosure *VmNewCClosure(VmState *state, int n)
{
    auto *c =
        static_cast<VmCClosure *>(VmRealloc(state, nullptr, 0, sizeof(VmCClosure) + n * sizeof(VmValue)));
    VmLinkObject(state, c, VM_TFUNCTION);
    c->isNative = 1;
    c->nups = static_cast<uint8_t>(n);
    c->gclist = nullptr;
    c->function = nullptr;
    for (int i = 0; i < n; i++)
        VmSetNil(&VmCUpvalues(c)[i]);
    return c;
}

VmScriptClosure *VmNewScriptClosure(VmState *state, int n, const VmValue *globals)
{
    auto *c = static_cast<VmScriptClosure *>(
        VmRealloc(state, nullptr, 0, sizeof(VmScriptClosure) + n * sizeof(VmUpvalue *)));
    VmLinkObject(state, c, VM_TFUNCTION);
    c->isNative = 0;
    c->nups = static_cast<uint8_t>(n);
    c->gclist = nullptr;
    c->proto = nullptr;
    c->globals = *globals;
    for (int i = 0; i < n; i++)
        VmScriptUpvalues(c)[i] = nullptr;
    return c;
}

void VmFreeClosure(VmState *state, VmClosure *c)
{
    VmRealloc(state, c, VmClosureSize(c), 0);
}

VmProto *VmNewProto(VmState *state)
{
    auto *p = static_cast<VmProto *>(VmRealloc(state, nullptr, 0, sizeof(VmProto)));
    VmLinkObject(state, p, VM_TPROTO);
    p->k = nullptr;
    p->code = nullptr;
    p->p = nullptr;
    p->lineinfo = nullptr;
    p->locvars = nullptr;
    p->upvalues = nullptr;
    p->source = nullptr;
    p->sizeupvalues = p->sizek = p->sizecode = p->sizelineinfo = p->sizep = p->sizelocvars = 0;
    p->linedefined = 0;
    p->gclist = nullptr;
    p->nups = p->numparams = p->isVararg = p->maxstacksize = 0;
    return p;
}

void VmFreeProto(VmState *state, VmProto *p)
{
    VmFreeVector(state, p->code, p->sizecode);
    VmFreeVector(state, p->p, p->sizep);
    VmFreeVector(state, p->k, p->sizek);
    VmFreeVector(state, p->lineinfo, p->sizelineinfo);
    VmFreeVector(state, p->locvars, p->sizelocvars);
    VmFreeVector(state, p->upvalues, p->sizeupvalues);
    VmRealloc(state, p, sizeof(VmProto), 0);
}

// ---- Upvalues -------------------------------------------------------------------------

VmUpvalue *VmFindUpvalue(VmState *state, VmValue *slot)
{
    VmObject **pp = &state->openUpval;
    VmUpvalue *p;
    while (*pp != nullptr && (p = static_cast<VmUpvalue *>(*pp))->v >= slot) {
        if (p->v == slot) return p;
        pp = &p->next;
    }
    auto *v = static_cast<VmUpvalue *>(VmRealloc(state, nullptr, 0, sizeof(VmUpvalue)));
    v->type = VM_TUPVALUE;
    v->marked = VM_MARK_REACHED; // its value lives on a stack, which is marked anyway
    v->v = slot;
    VmSetNil(&v->value);
    v->next = *pp;
    *pp = v;
    return v;
}

void VmCloseUpvalues(VmState *state, VmValue *level)
{
    VmGlobalState *g = state->global;
    while (state->openUpval != nullptr) {
        auto *p = static_cast<VmUpvalue *>(state->openUpval);
        if (p->v < level) break;
        p->value = *p->v;
        p->v = &p->value;
        state->openUpval = p->next;
        // Unmarked, so that the next collection traverses its value.
        p->marked = 0;
        p->next = g->rootgc;
        g->rootgc = p;
    }
}

VmUpvalue *VmNewClosedUpvalue(VmState *state)
{
    auto *v = static_cast<VmUpvalue *>(VmRealloc(state, nullptr, 0, sizeof(VmUpvalue)));
    VmLinkObject(state, v, VM_TUPVALUE);
    VmSetNil(&v->value);
    v->v = &v->value;
    return v;
}

// ---- Small helpers --------------------------------------------------------------------

const char *VmGetLocalName(const VmProto *p, int n, int pc)
{
    for (int i = 0; i < p->sizelocvars && p->locvars[i].startpc <= pc; i++) {
        if (pc < p->locvars[i].endpc) {
            n--;
            if (n == 0) return p->locvars[i].name != nullptr ? VmStrData(p->locvars[i].name) : nullptr;
        }
    }
    return nullptr;
}

int VmRawEqualValues(const VmValue *a, const VmValue *b)
{
    if (a->type != b->type) return 0;
    switch (a->type) {
    case VM_TNIL:
        return 1;
    case VM_TNUMBER:
        return a->number == b->number;
    case VM_TBOOLEAN:
        return a->boolean == b->boolean;
    case VM_TLIGHTUSERDATA:
        return a->pointer == b->pointer;
    default:
        return a->object == b->object;
    }
}

static bool IsSpace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

static int HexDigit(unsigned char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// strtoul in base 16 with a 32-bit unsigned long: blanks, a sign and a "0x" prefix are
// accepted, values beyond 32 bits saturate, a minus sign negates modulo 2^32. Without
// digits the end is the start of the text.
static uint32_t ParseHex32(const char *text, const char **end)
{
    const char *s = text;
    while (IsSpace(static_cast<unsigned char>(*s)))
        s++;
    bool negative = false;
    if (*s == '+' || *s == '-') {
        negative = *s == '-';
        s++;
    }
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && HexDigit(static_cast<unsigned char>(s[2])) >= 0)
        s += 2;
    if (HexDigit(static_cast<unsigned char>(*s)) < 0) {
        *end = text;
        return 0;
    }
    uint64_t value = 0;
    bool overflow = false;
    int d;
    while ((d = HexDigit(static_cast<unsigned char>(*s))) >= 0) {
        if (!overflow) {
            value = value * 16 + static_cast<uint64_t>(d);
            if (value > 0xFFFFFFFFu) overflow = true;
        }
        s++;
    }
    *end = s;
    if (overflow) return 0xFFFFFFFFu;
    uint32_t v = static_cast<uint32_t>(value);
    return negative ? static_cast<uint32_t>(0u - v) : v;
}

static locale_t CLocale()
{
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

int VmStrToNumber(const char *text, double *result)
{
    const char *end;
    double value;
    if (text[0] == '0' && text[1] == 'x' && text[2] != 0) {
        // Without digits the end stays behind the prefix: 0, not a failure.
        value = ParseHex32(text + 2, &end);
    } else if (text[0] == '$') {
        value = ParseHex32(text + 1, &end);
    } else {
        char *e;
        value = strtod_l(text, &e, CLocale());
        end = e;
    }
    if (end == text) return 0;
    while (IsSpace(static_cast<unsigned char>(*end)))
        end++;
    if (*end != 0) return 0;
    *result = value;
    return 1;
}

int VmFloorLog2(uint32_t x)
{
    static const uint8_t log2[256] = {
        0, 1, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5,
        6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
        7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
        7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
        8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
        8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
        8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
        8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
    };
    int l = -1;
    while (x >= 256) {
        l += 8;
        x >>= 8;
    }
    return l + log2[x];
}

void VmChunkId(char *out, const char *source, size_t size)
{
    if (size == 0) return;
    out[0] = 0;
    if (source == nullptr) source = "?";
    if (*source == '=') {
        std::strncpy(out, source + 1, size);
        out[size - 1] = 0;
    } else if (*source == '@') {
        source++;
        size_t room = size - sizeof(" `...' ");
        size_t l = std::strlen(source);
        if (l > room) {
            source += l - room;
            std::strcpy(out, "...");
        }
        std::strncat(out, source, size - std::strlen(out) - 1);
    } else {
        size_t room = size - sizeof(" [string \"...\"] ");
        size_t len = std::strcspn(source, "\n");
        if (len > room) len = room;
        std::strcpy(out, "[string \"");
        if (source[len] != 0) {
            std::strncat(out, source, len);
            std::strcat(out, "...");
        } else {
            std::strcat(out, source);
        }
        std::strcat(out, "\"]");
    }
}

const char *VmTypeName(int type)
{
    static const char *const names[] = {"nil",      "boolean",  "userdata", "number", "string", "table",
                                        "function", "userdata", "thread",   "proto",  "upvalue"};
    if (type < 0 || type > VM_TUPVALUE) return "no value";
    return names[type];
}

// ---- Stack indices --------------------------------------------------------------------

static VmValue *PseudoSlot(VmState *state, int index)
{
    if (index == VM_REGISTRYINDEX) return &state->global->registry;
    if (index == VM_GLOBALSINDEX) return &state->globals;
    int k = VM_GLOBALSINDEX - index;
    VmValue *func = state->base - 1;
    if (func->type != VM_TFUNCTION || !VmToClosure(func)->isNative) return nullptr;
    auto *c = static_cast<VmCClosure *>(VmToClosure(func));
    return k <= c->nups ? &VmCUpvalues(c)[k - 1] : nullptr;
}

VmValue *VmIndexToSlotOrNullSlow(VmState *state, int index)
{
    if (index > 0) {
        VmValue *o = state->base + (index - 1);
        if (index - 1 > state->stackLast - state->base) {
            if (!VmErrorThrown) VmRaiseError(state, vmcode::STACK);
            return nullptr;
        }
        return o < state->top ? o : nullptr;
    }
    if (index > VM_REGISTRYINDEX) {
        if (index == 0 || -index > state->top - state->base) {
            if (!VmErrorThrown) VmRaiseError(state, vmcode::STACK);
            return nullptr;
        }
        return state->top + index;
    }
    return PseudoSlot(state, index);
}

VmValue *VmIndexToSlot(VmState *state, int index)
{
    VmValue *o = VmIndexToSlotOrNull(state, index);
    if (o == nullptr && !VmErrorThrown) VmRaiseError(state, vmcode::STACK);
    return o;
}

// ---- Opening and closing --------------------------------------------------------------

static int DefaultPanic(VmState *)
{
    return 0;
}

static void InitGlobalState(VmState *state, void *)
{
    auto *g = static_cast<VmGlobalState *>(VmRealloc(state, nullptr, 0, sizeof(VmGlobalState)));
    std::memset(static_cast<void *>(g), 0, sizeof(VmGlobalState));
    state->global = g;
    g->mainthread = state;
    g->panic = DefaultPanic;
    g->nblocks = sizeof(VmState) + sizeof(VmGlobalState);
    g->GCthreshold = 0;
    VmSetNil(&g->dummynode[0].key);
    VmSetNil(&g->dummynode[0].value);
    g->dummynode[0].next = nullptr;
    VmSetNil(&g->registry);
    VmSetNil(&g->defaultMeta);
    VmSetNil(&state->globals);
    VmInitStack(state);
    VmTable *meta = VmNewTable(state, 0, 0);
    meta->metatable = meta;
    VmSetTableValue(&g->defaultMeta, meta);
    VmSetTableValue(&state->globals, VmNewTable(state, 0, 4));
    VmSetTableValue(&g->registry, VmNewTable(state, 4, 4));
    VmResizeStringTable(state, 32);
    VmInitEventNames(state);
    VmNewStringZ(state, "not enough memory")->marked |= VM_MARK_FIXED;
    g->GCthreshold = 4 * g->nblocks;
}

static void CloseState(VmState *state)
{
    VmGlobalState *g = state->global;
    if (g != nullptr) {
        if (state->stack != nullptr) VmCloseUpvalues(state, state->stack);
        VmFreeAllObjects(state);
        VmFreeVector(state, g->strt, g->strsize);
        VmFreeVector(state, g->buffer, g->buffsize);
        VmFreeVector(state, g->gosub, g->gosub != nullptr ? VM_GOSUB_SIZE : 0);
        VmFreeStack(state);
        FreeSpares(g);
        ASAN_UNPOISON_MEMORY_REGION(g->arena, g->arena != nullptr ? kArenaSize : 0);
        MemFree(g->arena);
        MemFree(g);
    }
    MemFree(state);
}

VmState *VmOpen()
{
    auto *state = static_cast<VmState *>(VmRealloc(nullptr, nullptr, 0, sizeof(VmState)));
    if (state == nullptr) return nullptr;
    std::memset(static_cast<void *>(state), 0, sizeof(VmState));
    state->type = VM_TTHREAD;
    state->allowHook = 1;
    VmResetLineHookSampling(state);
    VmSetNil(&state->globals);
    if (VmRunProtected(state, InitGlobalState, nullptr) != 0) {
        CloseState(state);
        return nullptr;
    }
    return state;
}

static void RunFinalizers(VmState *state, void *)
{
    VmCallFinalizers(state);
}

// The main thread, once every pending finalizer has run.
static VmState *FinalizeAll(VmState *state)
{
    state = state->global->mainthread;
    VmCloseUpvalues(state, state->stack);
    VmSeparateAllUserdata(state);
    // Each round takes the finalizer that failed off the list, so this ends.
    for (;;) {
        state->ci = state->baseCi;
        state->base = state->top = state->ci->base;
        state->nCcalls = 0;
        if (VmRunProtected(state, RunFinalizers, nullptr) == 0) break;
    }
    return state;
}

void VmClose(VmState *state)
{
    if (state == nullptr) return;
    CloseState(FinalizeAll(state));
}

void VmCloseBeforeExit(VmState *state)
{
    if (state == nullptr) return;
    state = FinalizeAll(state);
    // Freeing thousands of strings and closures one by one was a sixth of a short run.
#if defined(VM_ADDRESS_SANITIZER)
    CloseState(state);
#endif
}
