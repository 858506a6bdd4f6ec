// The stop-the-world mark-and-sweep collector: marking, weak tables, userdata finalizers,
// sweeping, and shrinking of the string table, the scratch buffer, stacks and frame arrays.
#include "vm/internal.h"

#include <cstring>

namespace
{

// Reclaims objects that can't be reached from the default metatable, the registry or the stack.
// VmCollectGarbage runs one whole cycle: Mark, SweepAll, CheckSizes, then the finalizers. Mark
// hands a GcState to the traversals: an object is queued as gray when marked, and PropagateMarks
// takes it off to scan what it refers to, while weak tables gather on three lists to be cleared
// later. These lists run through the objects' own gclist fields. The sweep frees what is unmarked
// and strips the mark from survivors, so every cycle has to finish its sweep before the next one
// marks.
struct GcState {
    VmObject *gray; // marked, waiting to be traversed
    VmObject *wk;   // weak keys
    VmObject *wv;   // weak values
    VmObject *wkv;  // both
    VmGlobalState *g;
    VmState *state;
};

bool IsMarked(const VmObject *o)
{
    // A fixed object counts as marked, so MarkObject stops at it and doesn't follow what it refers
    // to.
    return (o->marked & (VM_MARK_REACHED | VM_MARK_FIXED)) != 0;
}

VmObject **GrayLink(VmObject *o)
{
    // Strings, userdata and upvalues have no link and so can't go gray. PropagateMarks relies on
    // this when it dereferences the result unchecked.
    switch (o->type) {
    case VM_TTABLE:
        return &static_cast<VmTable *>(o)->gclist;
    case VM_TFUNCTION:
        return &static_cast<VmClosure *>(o)->gclist;
    case VM_TTHREAD:
        return &static_cast<VmState *>(o)->gclist;
    case VM_TPROTO:
        return &static_cast<VmProto *>(o)->gclist;
    default:
        return nullptr;
    }
}

void MarkObject(GcState *st, VmObject *o);

// Whether a table's metatable is marked and makes nothing weak. Out of line, so that marking
// stays inline in the traversals.
[[gnu::noinline]] bool IsPlainMarkedMetatable(GcState *st, VmTable *mt)
{
    return IsMarked(mt) && VmFastTM(st->state, mt, VM_TM_MODE) == nullptr;
}

// An empty table with no metatable or a plain marked one holds nothing to mark: it needs no
// traversal, which on a large heap would fetch it from memory a second time.
bool IsDoneOnceMarked(GcState *st, VmTable *h)
{
    // With lsizenode 0 the node part has one slot, so node[0] is the only one to test. An unmarked
    // metatable sends the table through the gray list, because TraverseTable is what marks it.
    if (h->sizearray != 0 || h->lsizenode != 0 || h->node[0].value.type != VM_TNIL) return false;
    return h->metatable == nullptr || IsPlainMarkedMetatable(st, h->metatable);
}

[[gnu::always_inline]] inline void MarkValue(GcState *st, const VmValue *v)
{
    if (!VmIsCollectable(v) || IsMarked(v->object)) return;
    // Strings (every key of every table) reach nothing, and neither do empty tables.
    if (v->type == VM_TSTRING || (v->type == VM_TTABLE && IsDoneOnceMarked(st, VmToTable(v))))
        v->object->marked |= VM_MARK_REACHED;
    else
        MarkObject(st, v->object);
}

void MarkObject(GcState *st, VmObject *o)
{
    if (o == nullptr || IsMarked(o)) return;
    o->marked |= VM_MARK_REACHED;
    if (o->type == VM_TUSERDATA) {
        // Userdata skip the gray list: the metatable is all they refer to. The recursion goes one
        // level deep, since a table is only queued.
        VmTable *mt = static_cast<VmUserdata *>(o)->metatable;
        if (mt != nullptr) MarkObject(st, mt);
        return;
    }
    VmObject **link = GrayLink(o);
    if (link != nullptr) {
        *link = st->gray;
        st->gray = o;
    }
}

void TraverseTable(GcState *st, VmTable *h)
{
    bool weakkey = false, weakvalue = false;
    if (h->metatable != nullptr) MarkObject(st, h->metatable);
    const VmValue *mode = VmFastTM(st->state, h->metatable, VM_TM_MODE);
    if (mode != nullptr && mode->type == VM_TSTRING) {
        const char *m = VmStrData(VmToStr(mode));
        weakkey = std::strchr(m, 'k') != nullptr;
        weakvalue = std::strchr(m, 'v') != nullptr;
        if (weakkey || weakvalue) {
            // The bits may be left from an earlier cycle, when the mode string was different.
            h->marked &= static_cast<uint8_t>(~(VM_MARK_WEAKKEYS | VM_MARK_WEAKVALUES));
            h->marked |=
                static_cast<uint8_t>((weakkey ? VM_MARK_WEAKKEYS : 0) | (weakvalue ? VM_MARK_WEAKVALUES : 0));
            VmObject **list = weakkey && weakvalue ? &st->wkv : weakkey ? &st->wk : &st->wv;
            // gclist is free for this second use because PropagateMarks took the table off the
            // gray list before the traversal.
            h->gclist = *list;
            *list = h;
        }
    }
    if (!weakvalue) {
        for (int i = h->sizearray - 1; i >= 0; i--)
            MarkValue(st, &h->array[i]);
    }
    for (int i = VmSizeNode(h) - 1; i >= 0; i--) {
        VmNode *n = &h->node[i];
        // An entry with a nil value counts as absent, so it doesn't keep its key alive.
        if (n->value.type != VM_TNIL) {
            if (!weakkey) MarkValue(st, &n->key);
            if (!weakvalue) MarkValue(st, &n->value);
        }
    }
}

void TraverseClosure(GcState *st, VmClosure *cl)
{
    if (cl->isNative) {
        auto *c = static_cast<VmCClosure *>(cl);
        for (int i = 0; i < c->nups; i++)
            MarkValue(st, &VmCUpvalues(c)[i]);
        return;
    }
    auto *c = static_cast<VmScriptClosure *>(cl);
    MarkValue(st, &c->globals);
    MarkObject(st, c->proto);
    for (int i = 0; i < c->nups; i++) {
        VmUpvalue *u = VmScriptUpvalues(c)[i];
        // Closures can share an upvalue. Its own mark lets the first closure scan it and the
        // others pass it by.
        if (u != nullptr && !(u->marked & VM_MARK_REACHED)) {
            MarkValue(st, &u->value);
            u->marked |= VM_MARK_REACHED;
        }
    }
}

void TraverseProto(GcState *st, VmProto *p)
{
    // The source, like the debug names below, may be null: MarkObject accepts that.
    MarkObject(st, p->source);
    for (int i = 0; i < p->sizek; i++)
        MarkValue(st, &p->k[i]);
    for (int i = 0; i < p->sizeupvalues; i++)
        MarkObject(st, p->upvalues[i]);
    for (int i = 0; i < p->sizep; i++)
        MarkObject(st, p->p[i]);
    for (int i = 0; i < p->sizelocvars; i++)
        MarkObject(st, p->locvars[i].name);
}

void CheckStackSizes(VmState *state, VmValue *max)
{
    // Halves an array when under a quarter is used and the size is more than twice the basic one.
    // With 64 frames allocated and 15 in use, 60 < 64 holds and the array drops to 32, which still
    // leaves room to grow.
    int used = static_cast<int>(state->ci - state->baseCi);
    if (4 * used < state->sizeCi && 2 * VM_BASIC_CI < state->sizeCi) VmReallocCI(state, state->sizeCi / 2);
    int inuse = static_cast<int>(max - state->stack);
    if (4 * inuse < state->stackSize && 2 * (VM_BASIC_STACK + VM_EXTRA_STACK) < state->stackSize)
        VmReallocStack(state, state->stackSize / 2);
}

void TraverseStack(GcState *st, VmState *th)
{
    MarkValue(st, &th->globals);
    VmValue *lim = th->top;
    // An outer frame can reserve more than the running one, so the limit is taken over all frames.
    for (VmCallInfo *ci = th->baseCi; ci <= th->ci; ci++) {
        if (lim < ci->top) lim = ci->top;
    }
    VmValue *o = th->stack;
    for (; o < th->top; o++)
        MarkValue(st, o);
    // Slots above top may still hold pointers to objects this cycle frees. Setting them to nil,
    // lim included, keeps stale pointers from being read later.
    for (; o <= lim; o++)
        VmSetNil(o);
    // Comes last because it may move the stack, after which lim and o no longer point into it.
    CheckStackSizes(th, lim);
}

void PropagateMarks(GcState *st)
{
    while (st->gray != nullptr) {
        VmObject *o = st->gray;
        // The object must leave the list before its traversal, since TraverseTable may overwrite
        // gclist to chain a weak table.
        st->gray = *GrayLink(o);
        switch (o->type) {
        case VM_TTABLE:
            TraverseTable(st, static_cast<VmTable *>(o));
            break;
        case VM_TFUNCTION:
            TraverseClosure(st, static_cast<VmClosure *>(o));
            break;
        case VM_TTHREAD:
            TraverseStack(st, static_cast<VmState *>(o));
            break;
        case VM_TPROTO:
            TraverseProto(st, static_cast<VmProto *>(o));
            break;
        default:
            break;
        }
    }
}

// Strings are values, never weak: they count as marked (and are marked here).
bool ValueIsMarked(const VmValue *v)
{
    // The traversal left strings in weak slots unmarked. Without this mark the sweep would free a
    // string that the table still holds.
    if (v->type == VM_TSTRING) v->object->marked |= VM_MARK_REACHED;
    return !VmIsCollectable(v) || IsMarked(v->object);
}

void RemoveEntry(VmNode *n)
{
    // The node stays linked: VmTableGetStr checks the key's type first, so it steps over a dead
    // key and follows next to the rest of the chain.
    VmSetNil(&n->value);
    if (VmIsCollectable(&n->key)) n->key.type = -1; // dead key: keeps its place in the chain
}

void ClearKeys(VmObject *l)
{
    while (l != nullptr) {
        auto *h = static_cast<VmTable *>(l);
        // Only the node part is visited, as array slots have integer keys.
        for (int i = VmSizeNode(h) - 1; i >= 0; i--) {
            VmNode *n = &h->node[i];
            if (!ValueIsMarked(&n->key)) RemoveEntry(n);
        }
        l = h->gclist;
    }
}

void ClearValues(VmObject *l)
{
    while (l != nullptr) {
        auto *h = static_cast<VmTable *>(l);
        for (int i = h->sizearray - 1; i >= 0; i--) {
            if (!ValueIsMarked(&h->array[i])) VmSetNil(&h->array[i]);
        }
        for (int i = VmSizeNode(h) - 1; i >= 0; i--) {
            VmNode *n = &h->node[i];
            if (!ValueIsMarked(&n->value)) RemoveEntry(n);
        }
        l = h->gclist;
    }
}

size_t UserdataSize(const VmUserdata *u)
{
    return sizeof(VmUserdata) + u->length;
}

// Moves the unreachable (or, with all set, every) userdata whose finalizer is due to the
// finalizer list; returns their size.
size_t SeparateUserdata(VmState *state, bool all)
{
    VmGlobalState *g = state->global;
    size_t deadmem = 0;
    // p is the address of the link that leads to curr, so unlinking needs no special case for the
    // head.
    VmObject **p = &g->rootudata;
    VmObject *collected = nullptr;
    VmObject **lastcollected = &collected;
    VmObject *curr;
    while ((curr = *p) != nullptr) {
        auto *u = static_cast<VmUserdata *>(curr);
        if ((!all && (curr->marked & VM_MARK_REACHED)) || !(curr->marked & VM_MARK_FINALIZE)) {
            p = &curr->next;
        } else if (VmFastTM(state, u->metatable, VM_TM_GC) == nullptr) {
            // With no finalizer to run, the flag is dropped to spare later cycles the look-up. The
            // object stays on rootudata, within reach of the sweep.
            curr->marked &= static_cast<uint8_t>(~VM_MARK_FINALIZE);
            p = &curr->next;
        } else {
            deadmem += UserdataSize(u);
            *p = curr->next;
            curr->next = nullptr;
            *lastcollected = curr;
            lastcollected = &curr->next;
        }
    }
    *lastcollected = g->tmudata;
    // The new batch goes ahead of userdata still pending. If nothing was collected, lastcollected
    // still points at collected, which then holds the old list unchanged.
    g->tmudata = collected;
    return deadmem;
}

size_t Mark(VmState *state)
{
    GcState st{};
    st.g = state->global;
    st.state = state;
    MarkValue(&st, &st.g->defaultMeta);
    MarkValue(&st, &st.g->registry);
    TraverseStack(&st, st.g->mainthread);
    if (state != st.g->mainthread) MarkObject(&st, state);
    PropagateMarks(&st);
    // Weak values go before finalizable userdata are revived, so a weak-value table no longer
    // yields an object about to be finalized.
    ClearValues(st.wkv);
    ClearValues(st.wv);
    // Set aside because the keys of these tables are cleared only later. The emptied lists then
    // gather just the weak tables that the second propagation reaches.
    VmObject *wkv = st.wkv;
    st.wkv = nullptr;
    st.wv = nullptr;
    size_t deadmem = SeparateUserdata(state, false);
    for (VmObject *u = st.g->tmudata; u != nullptr; u = u->next) {
        // Userdata left pending from an earlier cycle are not swept and may still carry the mark,
        // which would make MarkObject return before marking their metatable.
        u->marked &= static_cast<uint8_t>(~VM_MARK_REACHED);
        MarkObject(&st, u);
    }
    PropagateMarks(&st);
    // Weak keys wait until revived objects are marked, so a finalizer can still find the entry
    // stored under its userdata.
    ClearKeys(wkv);
    ClearKeys(st.wk);
    ClearValues(st.wv);
    ClearKeys(st.wkv);
    ClearValues(st.wkv);
    return deadmem;
}

void FreeObject(VmState *state, VmObject *o)
{
    switch (o->type) {
    case VM_TSTRING:
        VmFreeString(state, static_cast<VmString *>(o));
        break;
    case VM_TTABLE:
        VmFreeTable(state, static_cast<VmTable *>(o));
        break;
    case VM_TFUNCTION:
        VmFreeClosure(state, static_cast<VmClosure *>(o));
        break;
    case VM_TUSERDATA:
        // The size must equal the allocated one, because VmRealloc keeps the byte count from it.
        VmRealloc(state, o, UserdataSize(static_cast<VmUserdata *>(o)), 0);
        break;
    case VM_TPROTO:
        VmFreeProto(state, static_cast<VmProto *>(o));
        break;
    case VM_TUPVALUE:
        VmRealloc(state, o, sizeof(VmUpvalue), 0);
        break;
    default:
        // Threads other than the main one do not exist.
        break;
    }
}

void FreeStringObject(VmState *state, VmObject *o)
{
    // Gives VmFreeString the signature SweepChain needs and spares string chains the type switch
    // in FreeObject.
    VmFreeString(state, static_cast<VmString *>(o));
}

// Frees what is neither marked nor fixed (everything when all is set) with Free; returns
// the count.
template <void (*Free)(VmState *, VmObject *)> uint32_t SweepChain(VmState *state, VmObject **p, bool all)
{
    uint32_t freed = 0;
    VmObject *curr;
    while ((curr = *p) != nullptr) {
        if (!all && (curr->marked & (VM_MARK_REACHED | VM_MARK_FIXED))) {
            // A mark left in place would make the next cycle take the object as done and miss what
            // it refers to.
            curr->marked &= static_cast<uint8_t>(~VM_MARK_REACHED);
            p = &curr->next;
        } else {
            *p = curr->next;
            // The link already leads past the object, so p stays where it is and yields the next
            // one.
            Free(state, curr);
            freed++;
        }
    }
    return freed;
}

uint32_t SweepList(VmState *state, VmObject **p, bool all)
{
    return SweepChain<FreeObject>(state, p, all);
}

// Most string buckets are empty or short: the loop keeps the table and the count in
// registers across the frees.
void SweepStrings(VmState *state, bool all)
{
    VmGlobalState *g = state->global;
    VmObject **const buckets = g->strt;
    const int size = g->strsize;
    uint32_t freed = 0;
    for (int i = 0; i < size; i++) {
        if (buckets[i] != nullptr) freed += SweepChain<FreeStringObject>(state, &buckets[i], all);
    }
    g->strnuse -= freed;
}

void SweepAll(VmState *state, bool all)
{
    // Userdata waiting on tmudata are on none of these chains and so survive until their
    // finalizers have run.
    VmGlobalState *g = state->global;
    SweepList(state, &g->rootudata, all);
    SweepStrings(state, all);
    SweepList(state, &g->rootgc, all);
}

void CheckSizes(VmState *state)
{
    VmGlobalState *g = state->global;
    // A table of 256 buckets with 63 strings drops to 128; at 64 buckets it shrinks no further.
    if (g->strnuse < static_cast<uint32_t>(g->strsize / 4) && g->strsize > 64)
        VmResizeStringTable(state, g->strsize / 2);
    // Halved at each collection whatever its use: 1024 bytes take four collections to reach 64.
    if (g->buffsize > 64) {
        size_t newsize = g->buffsize / 2;
        g->buffer = static_cast<char *>(VmRealloc(state, g->buffer, g->buffsize, newsize));
        g->buffsize = newsize;
    }
}

} // namespace

void VmSeparateAllUserdata(VmState *state)
{
    // This only queues them; VmCallFinalizers has to follow for the finalizers to run.
    SeparateUserdata(state, true);
}

void VmCallFinalizers(VmState *state)
{
    VmGlobalState *g = state->global;
    uint8_t oldAllow = state->allowHook;
    state->allowHook = 0;
    VmEnsureStack(state, 3);
    state->top++; // keeps the userdata while its finalizer runs
    // The head is read anew each round, since a finalizer can trigger a collection that queues
    // more or empties the list.
    while (g->tmudata != nullptr) {
        auto *u = static_cast<VmUserdata *>(g->tmudata);
        g->tmudata = u->next;
        // Back on rootudata before the call, so that a later sweep can free it.
        u->next = g->rootudata;
        g->rootudata = u;
        VmSetObject(state->top - 1, VM_TUSERDATA, u);
        // Without the finalize bit the userdata isn't queued again, and without the mark the next
        // collection judges it afresh.
        u->marked &= static_cast<uint8_t>(~(VM_MARK_REACHED | VM_MARK_FINALIZE));
        // Looked up again, as an earlier finalizer may have changed the metatable.
        const VmValue *tm = VmFastTM(state, u->metatable, VM_TM_GC);
        if (tm != nullptr) {
            VmEnsureStack(state, 2);
            state->top[0] = *tm;
            VmSetObject(state->top + 1, VM_TUSERDATA, u);
            state->top += 2;
            VmCallValue(state, state->top - 2, 0);
        }
    }
    state->top--;
    state->allowHook = oldAllow;
}

void VmCollectGarbage(VmState *state)
{
    VmGlobalState *g = state->global;
    size_t deadmem = Mark(state);
    SweepAll(state, false);
    CheckSizes(state);
    // The next collection is due when the heap doubles, less the userdata about to die: 1000 bytes
    // left with 300 of them dead gives 1700. If deadmem reaches twice the heap, the threshold is
    // the present size.
    size_t twice = 2 * g->nblocks;
    g->GCthreshold = twice > deadmem ? twice - deadmem : g->nblocks;
    VmCallFinalizers(state);
}

void VmCheckGC(VmState *state)
{
    // A collection can move the stack and run finalizers, so callers must not keep slot pointers
    // across this call, and new objects must be reachable from a root.
    if (state->global->nblocks >= state->global->GCthreshold) VmCollectGarbage(state);
}

void VmFreeAllObjects(VmState *state)
{
    VmGlobalState *g = state->global;
    // The pending list is outside SweepAll's reach and needs its own sweep. Finalizers are not
    // called here.
    SweepList(state, &g->tmudata, true);
    if (g->strt != nullptr)
        SweepAll(state, true);
    else {
        // Without a string table only the two object lists are swept, as SweepStrings would index
        // a null array.
        SweepList(state, &g->rootudata, true);
        SweepList(state, &g->rootgc, true);
    }
}
