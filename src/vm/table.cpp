// Tables: the array part for keys 1 and up, the chained node part, sizing by rehash,
// traversal, and the look-up of metamethods with the absence cache.
#include "vm/internal.h"

#include <cmath>
#include <cstring>

// Maps keys to values in two parts: an array vector for whole-number keys from 1, and a
// power-of-two node vector whose colliding entries are chained through next. A get returns a
// pointer to the value, or the address of VmNilObject when there is no slot. A store begins with
// such a get and goes to NewKey on a miss. NewKey rehashes as soon as the last free node is used
// up, and entries then move between the parts. Tables without nodes share the global dummynode.
// Stores clear the flags that remember absent metamethods.
static const char *const EventNames[VM_EVENT_COUNT] = {
    "__index", "__newindex", "__gc",  "__mode", "__eq",  "__add",    "__sub",  "__mul",
    "__div",   "__divint",   "__mod", "__lsh",  "__rsh", "__or",     "__and",  "__xor",
    "__pow",   "__unm",      "__not", "__lt",   "__le",  "__concat", "__call",
};

// The string table must already have its buckets, since the names are interned in it. A script's
// "__add" is then the same object as tmname[5]; the position in EventNames is the event number.
void VmInitEventNames(VmState *state)
{
    for (int i = 0; i < VM_EVENT_COUNT; i++) {
        VmString *s = VmNewStringZ(state, EventNames[i]);
        s->marked |= VM_MARK_FIXED;
        state->global->tmname[i] = s;
    }
}

// ---- Hashing --------------------------------------------------------------------------

static VmNode *HashMod(const VmTable *t, uint64_t n)
{
    // Forcing the divisor odd turns 8 nodes into 7, and a single node into 1 instead of a division
    // by zero.
    uint64_t m = static_cast<uint64_t>((VmSizeNode(t) - 1) | 1);
    return &t->node[n % m];
}

static VmNode *HashNumber(const VmTable *t, double n)
{
    n += 1; // so that -0 and 0 agree
    uint64_t bits;
    std::memcpy(&bits, &n, sizeof bits);
    // Small whole numbers differ only in the upper half of their bits (2.0 and 3.0 are 0x40000000
    // and 0x40080000 there), so both halves go into the sum.
    uint32_t sum = static_cast<uint32_t>(bits) + static_cast<uint32_t>(bits >> 32);
    return HashMod(t, sum);
}

// Returns the node where the chain of a key starts. Other collectable keys hash by address, which
// agrees with raw equality comparing them by pointer.
static VmNode *MainPosition(const VmTable *t, const VmValue *key)
{
    switch (key->type) {
    case VM_TNUMBER:
        return HashNumber(t, key->number);
    case VM_TSTRING:
        return &t->node[VmToStr(key)->hash & static_cast<uint32_t>(VmSizeNode(t) - 1)];
    case VM_TBOOLEAN:
        return &t->node[static_cast<uint32_t>(key->boolean) & static_cast<uint32_t>(VmSizeNode(t) - 1)];
    case VM_TLIGHTUSERDATA:
        return HashMod(t, reinterpret_cast<uintptr_t>(key->pointer));
    default:
        return HashMod(t, reinterpret_cast<uintptr_t>(key->object));
    }
}

// The key as an array index (1 to 2^24), or -1.
static int ArrayIndex(const VmValue *key)
{
    if (key->type != VM_TNUMBER) return -1;
    double n = key->number;
    // Negated so that NaN, which fails both comparisons, is turned away before the cast to int.
    if (!(n >= 1 && n <= VM_MAXARRAY)) return -1;
    int k = static_cast<int>(n);
    return static_cast<double>(k) == n ? k : -1;
}

// ---- Look-ups -------------------------------------------------------------------------

const VmValue *VmTableGetNum(VmTable *t, int key)
{
    // One unsigned comparison covers both bounds: key 0 wraps to 0xFFFFFFFF and misses the array.
    if (static_cast<unsigned>(key) - 1u < static_cast<unsigned>(t->sizearray)) return &t->array[key - 1];
    double nk = key;
    for (VmNode *n = HashNumber(t, nk); n != nullptr; n = n->next) {
        if (n->key.type == VM_TNUMBER && n->key.number == nk) return &n->value;
    }
    return &VmNilObject;
}

// A nil key reads as key 0, matching VmTableSet. Whole numbers take the VmTableGetNum route so
// that the array part is consulted; a key such as 1.5 is sought in the nodes only.
const VmValue *VmTableGet(VmTable *t, const VmValue *key)
{
    switch (key->type) {
    case VM_TSTRING:
        return VmTableGetStr(t, VmToStr(key));
    case VM_TNIL:
        return VmTableGetNum(t, 0);
    case VM_TNUMBER: {
        int k = VmDoubleToInt32(key->number);
        if (static_cast<double>(k) == key->number) return VmTableGetNum(t, k);
        break;
    }
    default:
        break;
    }
    for (VmNode *n = MainPosition(t, key); n != nullptr; n = n->next) {
        if (VmRawEqualValues(&n->key, key)) return &n->value;
    }
    return &VmNilObject;
}

// ---- Sizing ---------------------------------------------------------------------------

static void SetArrayVector(VmState *state, VmTable *t, int size)
{
    t->array =
        static_cast<VmValue *>(VmRealloc(state, t->array, static_cast<size_t>(t->sizearray) * sizeof(VmValue),
                                         static_cast<size_t>(size) * sizeof(VmValue)));
    for (int i = t->sizearray; i < size; i++)
        VmSetNil(&t->array[i]);
    // Updated last: until here sizearray is the old length, which both the byte count for
    // VmRealloc and the nil fill start from.
    t->sizearray = size;
}

static void SetNodeVector(VmState *state, VmTable *t, int lsize)
{
    if (lsize > VM_MAXBITS) VmRaiseError(state, vmcode::TABLEOVERFLOW);
    if (lsize == 0) {
        // The shared node is not owned by the table, so lsizenode 0 also means that there is no
        // node vector to free.
        t->node = state->global->dummynode;
    } else {
        int size = 1 << lsize;
        t->node = VmNewVector<VmNode>(state, static_cast<size_t>(size));
        for (int i = 0; i < size; i++) {
            t->node[i].next = nullptr;
            VmSetNil(&t->node[i].key);
            VmSetNil(&t->node[i].value);
        }
    }
    t->lsizenode = static_cast<uint8_t>(lsize);
    // The search for free nodes starts at the last one and only moves down.
    t->firstfree = &t->node[(1 << lsize) - 1];
}

// Picks the largest power of two for which at least half of the array slots would be used. On
// entry narray is the number of candidate keys, on return the array size. Keys 1, 2, 3 and 100
// give size 4: three keys fill over half of it, and the loop stops before 100's slice because four
// candidates cannot half-fill 16 slots. Key 100 is left for nhash.
static void ComputeSizes(const int nums[], int total, int *narray, int *nhash)
{
    int a = nums[0];
    int na = a;
    int n = na == 0 ? -1 : 0;
    for (int i = 1; i <= VM_MAXBITS && a < *narray && *narray >= (1 << (i - 1)); i++) {
        if (nums[i] > 0) {
            a += nums[i];
            if (a >= (1 << (i - 1))) {
                n = i;
                na = a;
            }
        }
    }
    *nhash = total - na;
    *narray = n == -1 ? 0 : 1 << n;
}

// Counts live entries by slice: nums[0] is for key 1, and nums[lg] for the keys above 2^(lg-1) up
// to 2^lg. Entries with a nil value are left out, so a rehash drops them.
static void CountUse(const VmTable *t, int *narray, int *nhash)
{
    int nums[VM_MAXBITS + 1];
    int total = 0;
    int i = 0, lg = 0;
    for (; lg <= VM_MAXBITS; lg++) {
        int limit = 1 << lg;
        if (limit > t->sizearray) {
            limit = t->sizearray;
            if (i >= limit) break;
        }
        nums[lg] = 0;
        for (; i < limit; i++) {
            if (t->array[i].type != VM_TNIL) {
                nums[lg]++;
                total++;
            }
        }
    }
    for (; lg <= VM_MAXBITS; lg++)
        nums[lg] = 0;
    *narray = total;
    for (int j = VmSizeNode(t) - 1; j >= 0; j--) {
        const VmNode *n = &t->node[j];
        if (n->value.type != VM_TNIL) {
            int k = ArrayIndex(&n->key);
            if (k >= 0) {
                // Subtracting 1 puts a power of two in the slice it closes: key 4 gives log 1 and
                // slice 2, key 5 gives log 2 and slice 3.
                nums[VmFloorLog2(static_cast<uint32_t>(k - 1)) + 1]++;
                (*narray)++;
            }
            total++;
        }
    }
    ComputeSizes(nums, total, narray, nhash);
}

static void Resize(VmState *state, VmTable *t, int nasize, int lnhash)
{
    int oldasize = t->sizearray;
    int oldhsize = t->lsizenode;
    VmNode *nold;
    VmNode temp[1];
    if (oldhsize != 0) {
        nold = t->node;
    } else {
        VmNode *dummy = state->global->dummynode;
        // NewKey has written its key into the shared node of a table without nodes. The entry is
        // taken out and the node emptied, or other such tables would see it.
        temp[0] = dummy[0];
        nold = temp;
        VmSetNil(&dummy->key);
        VmSetNil(&dummy->value);
        dummy->next = nullptr;
    }
    if (lnhash > VM_MAXBITS) {
        // Leave the table as it was before failing.
        if (oldhsize == 0) state->global->dummynode[0] = temp[0];
        VmRaiseError(state, vmcode::TABLEOVERFLOW);
    }
    // Growing comes before the reinsertion below, so that keys from the old nodes can land in the
    // array.
    if (nasize > oldasize) SetArrayVector(state, t, nasize);
    SetNodeVector(state, t, lnhash);
    if (nasize < oldasize) {
        // Lowering sizearray first makes VmTableSetNum miss the array and put the cut-off keys
        // into the new nodes. The block itself is trimmed only after they have been read.
        t->sizearray = nasize;
        for (int i = nasize; i < oldasize; i++) {
            if (t->array[i].type != VM_TNIL) *VmTableSetNum(state, t, i + 1) = t->array[i];
        }
        t->array =
            static_cast<VmValue *>(VmRealloc(state, t->array, static_cast<size_t>(oldasize) * sizeof(VmValue),
                                             static_cast<size_t>(nasize) * sizeof(VmValue)));
    }
    for (int i = (1 << oldhsize) - 1; i >= 0; i--) {
        VmNode *old = nold + i;
        if (old->value.type != VM_TNIL) *VmTableSet(state, t, &old->key) = old->value;
    }
    if (oldhsize != 0) VmFreeVector(state, nold, static_cast<size_t>(1) << oldhsize);
}

static void Rehash(VmState *state, VmTable *t)
{
    int nasize, nhsize;
    CountUse(t, &nasize, &nhsize);
    // Rounds to a power of two strictly above the count: 3 entries get 4 nodes, 4 get 8. NewKey
    // thus still finds a free node after the last reinsertion and does not rehash again.
    int lnhash = nhsize == 0 ? 0 : VmFloorLog2(static_cast<uint32_t>(nhsize)) + 1;
    Resize(state, t, nasize, lnhash);
}

void VmTableReserve(VmState *state, VmTable *t, int extra)
{
    int used = 0;
    for (int i = 0; i < VmSizeNode(t); i++) {
        if (t->node[i].value.type != VM_TNIL) used++;
    }
    long need = static_cast<long>(used) + extra;
    if (need <= VmSizeNode(t)) return;
    // Rounds up to a power of two, here keeping an exact one: a need of 5 gives 8 nodes, and so
    // does 8. The array part keeps its size.
    int lnhash = VmFloorLog2(static_cast<uint32_t>(need - 1)) + 1;
    Resize(state, t, t->sizearray, lnhash);
}

VmTable *VmNewTable(VmState *state, int narray, int lnhash)
{
    if (narray < 0 || narray > VM_MAXARRAY || lnhash < 0 || lnhash > VM_MAXBITS)
        VmRaiseError(state, vmcode::TABLEOVERFLOW);
    auto *t = static_cast<VmTable *>(VmRealloc(state, nullptr, 0, sizeof(VmTable)));
    VmLinkObject(state, t, VM_TTABLE);
    t->metatable =
        state->global->defaultMeta.type == VM_TTABLE ? VmToTable(&state->global->defaultMeta) : nullptr;
    // An empty table has no metamethods, so each cached one starts as known absent.
    t->flags = 0xFF;
    // The table is already linked, so it is made a valid empty one before the allocations below,
    // which can fail.
    t->array = nullptr;
    t->sizearray = 0;
    t->lsizenode = 0;
    t->gclist = nullptr;
    t->node = state->global->dummynode;
    t->firstfree = t->node;
    SetArrayVector(state, t, narray);
    SetNodeVector(state, t, lnhash);
    return t;
}

// Copies the node layout as it stands, without rehashing. Values are copied shallowly, and the
// metatable is the default one from VmNewTable, not that of the source.
VmTable *VmCopyTable(VmState *state, const VmTable *from)
{
    VmTable *t = VmNewTable(state, from->sizearray, from->lsizenode);
    if (from->sizearray != 0)
        std::memcpy(t->array, from->array, static_cast<size_t>(from->sizearray) * sizeof(VmValue));
    if (from->lsizenode != 0) {
        for (int i = 0; i < VmSizeNode(from); i++) {
            const VmNode &n = from->node[i];
            t->node[i].key = n.key;
            t->node[i].value = n.value;
            // Links are pointers into the source vector, so they are carried over as offsets.
            t->node[i].next = n.next != nullptr ? t->node + (n.next - from->node) : nullptr;
        }
        t->firstfree = t->node + (from->firstfree - from->node);
    }
    // The copy may hold metamethod names: nothing is known absent.
    t->flags = 0;
    return t;
}

size_t VmTableSize(const VmTable *t)
{
    size_t size = sizeof(VmTable) + static_cast<size_t>(t->sizearray) * sizeof(VmValue);
    if (t->lsizenode != 0) size += (static_cast<size_t>(1) << t->lsizenode) * sizeof(VmNode);
    return size;
}

void VmFreeTable(VmState *state, VmTable *t)
{
    if (t->lsizenode != 0) VmFreeVector(state, t->node, static_cast<size_t>(1) << t->lsizenode);
    // Most garbage tables have no array part: no call for nothing.
    if (t->array != nullptr) VmFreeVector(state, t->array, static_cast<size_t>(t->sizearray));
    VmRealloc(state, t, sizeof(VmTable), 0);
}

// ---- Stores ---------------------------------------------------------------------------

static VmValue *NewKey(VmState *state, VmTable *t, const VmValue *key)
{
    // A node with a nil value is reused in place. Its next link is kept, because it may sit in the
    // middle of another chain.
    VmNode *mp = MainPosition(t, key);
    if (mp->value.type != VM_TNIL) {
        VmNode *othern = MainPosition(t, &mp->key);
        VmNode *n = t->firstfree;
        if (othern != mp) {
            // The occupant is away from its main position, so it moves to the free node and its
            // predecessor is relinked, leaving this node to the new key.
            while (othern->next != mp)
                othern = othern->next;
            othern->next = n;
            *n = *mp;
            mp->next = nullptr;
            VmSetNil(&mp->value);
        } else {
            // The occupant belongs here, so the new key takes the free node and becomes second in
            // the chain.
            n->next = mp->next;
            mp->next = n;
            mp = n;
        }
    }
    mp->key = *key;
    for (;;) {
        // Free means that the key is nil; a node whose value alone is nil may still be part of a
        // chain. Stopping at a free node here guarantees one for the next collision.
        if (t->firstfree->key.type == VM_TNIL) return &mp->value;
        if (t->firstfree == t->node) break;
        t->firstfree--;
    }
    // Full: keep the new key alive through the rehash with a temporary value.
    VmSetBoolean(&mp->value, 0);
    Rehash(state, t);
    // The rehash moved the entries, so the slot is looked up again; earlier pointers into the
    // table are stale.
    auto *v = const_cast<VmValue *>(VmTableGet(t, key));
    VmSetNil(v);
    return v;
}

VmValue *VmTableSet(VmState *state, VmTable *t, const VmValue *key)
{
    const VmValue *p = VmTableGet(t, key);
    t->flags = 0;
    // The address tells a missing slot from an existing one that holds nil, which is simply
    // reused. The caller writes through the result, before another store can move it.
    if (p != &VmNilObject) return const_cast<VmValue *>(p);
    if (key->type == VM_TNIL) {
        VmValue zero;
        VmSetNumber(&zero, 0);
        return NewKey(state, t, &zero);
    }
    // NaN is unequal to itself, so an entry under it could never be found again.
    if (key->type == VM_TNUMBER && std::isnan(key->number)) VmRaiseError(state, vmcode::TABLEINDEX);
    return NewKey(state, t, key);
}

VmValue *VmTableSetNum(VmState *state, VmTable *t, int key)
{
    const VmValue *p = VmTableGetNum(t, key);
    t->flags = 0;
    if (p != &VmNilObject) return const_cast<VmValue *>(p);
    VmValue k;
    VmSetNumber(&k, key);
    return NewKey(state, t, &k);
}

// ---- Traversal ------------------------------------------------------------------------

static int TraversalIndex(VmState *state, VmTable *t, const VmValue *key)
{
    if (key->type == VM_TNIL) return -1;
    int i = ArrayIndex(key);
    if (i > 0 && i <= t->sizearray) return i - 1;
    const VmValue *v = nullptr;
    // Look the key up in the node part only: array keys were handled above.
    for (VmNode *n = MainPosition(t, key); n != nullptr; n = n->next) {
        if (VmRawEqualValues(&n->key, key) ||
            (n->key.type == -1 && VmIsCollectable(key) && n->key.object == key->object)) {
            v = &n->value;
            break;
        }
    }
    if (v == nullptr) VmRaiseError(state, vmcode::INVNEXTKEY);
    auto node = reinterpret_cast<const VmNode *>(reinterpret_cast<const char *>(v) - offsetof(VmNode, value));
    // Traversal positions run through the array first and then the nodes: with an array of 4, node
    // 0 is position 4.
    return static_cast<int>(node - t->node) + t->sizearray;
}

// The key needs a second slot after it for the value. Setting the current entry to nil keeps its
// key findable, but adding a key may rehash and change the order. At the end both slots are left
// alone.
int VmTableNext(VmState *state, VmTable *t, VmValue *key)
{
    int i = TraversalIndex(state, t, key);
    for (i++; i < t->sizearray; i++) {
        if (t->array[i].type != VM_TNIL) {
            VmSetNumber(key, i + 1);
            key[1] = t->array[i];
            return 1;
        }
    }
    for (i -= t->sizearray; i < VmSizeNode(t); i++) {
        if (t->node[i].value.type != VM_TNIL) {
            key[0] = t->node[i].key;
            key[1] = t->node[i].value;
            return 1;
        }
    }
    return 0;
}

// ---- Metamethods ----------------------------------------------------------------------

const VmValue *VmFastMetamethod(VmTable *metatable, int event, VmString *name)
{
    const VmValue *tm = VmTableGetStr(metatable, name);
    if (tm->type == VM_TNIL) {
        // The flags have eight bits, so only events 0 to 7 are remembered: __eq, event 4, sets
        // 0x10.
        if (event < 8) metatable->flags |= static_cast<uint8_t>(1u << event);
        return nullptr;
    }
    return tm;
}

VmTable *VmMetatableOf(VmState *, const VmValue *o)
{
    if (o->type == VM_TTABLE) return VmToTable(o)->metatable;
    if (o->type == VM_TUSERDATA) return VmToUdata(o)->metatable;
    return nullptr;
}

// Absence is reported as VmNilObject, not as the null of VmFastMetamethod, and is not cached.
const VmValue *VmGetMetamethod(VmState *state, const VmValue *o, int event)
{
    VmTable *mt = VmMetatableOf(state, o);
    if (mt == nullptr) return &VmNilObject;
    return VmTableGetStr(mt, state->global->tmname[event]);
}
