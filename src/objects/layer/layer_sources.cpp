// The count of layers (and layer contents, for clip regions) that show each source object,
// so that copy-on-write and the orphan clean-ups ask a table instead of walking every
// layer of every picture. An open-addressing table keyed by object type and id.
#include "objects/layer/layer_sources.h"

#include "common/memory.h"

#include <cstring>

namespace
{

struct SourceSlot {
    int32_t type; // 0: free
    int32_t id;
    void *handle;
    int32_t count;
};

SourceSlot *Slots = nullptr;
size_t Capacity = 0; // a power of two, or 0
size_t Used = 0;

size_t HashOf(int type, const ObjectId &id)
{
    uint64_t h = reinterpret_cast<uintptr_t>(id.handle);
    h ^= (uint64_t(uint32_t(id.id)) << 32) ^ uint64_t(uint32_t(type)) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return static_cast<size_t>(h);
}

SourceSlot *Find(int type, const ObjectId &id)
{
    if (!Capacity) return nullptr;
    for (size_t i = HashOf(type, id) & (Capacity - 1);; i = (i + 1) & (Capacity - 1)) {
        SourceSlot &slot = Slots[i];
        if (!slot.type) return nullptr;
        if (slot.type == type && slot.id == id.id && slot.handle == id.handle) return &slot;
    }
}

void Place(SourceSlot *slots, size_t capacity, const SourceSlot &entry)
{
    size_t i = HashOf(entry.type, ObjectId{entry.id, entry.handle}) & (capacity - 1);
    while (slots[i].type)
        i = (i + 1) & (capacity - 1);
    slots[i] = entry;
}

bool Grow()
{
    size_t capacity = Capacity ? Capacity * 2 : 64;
    auto *slots = static_cast<SourceSlot *>(MemAlloc(capacity * sizeof(SourceSlot), 1));
    if (!slots) return false;
    for (size_t i = 0; i < Capacity; i++)
        if (Slots[i].type) Place(slots, capacity, Slots[i]);
    MemFree(Slots);
    Slots = slots;
    Capacity = capacity;
    return true;
}

// Linear probing keeps every entry reachable after a removal by moving the ones behind it.
void Remove(SourceSlot *slot)
{
    size_t hole = static_cast<size_t>(slot - Slots);
    Slots[hole] = SourceSlot{};
    Used--;
    for (size_t i = (hole + 1) & (Capacity - 1); Slots[i].type; i = (i + 1) & (Capacity - 1)) {
        SourceSlot entry = Slots[i];
        Slots[i] = SourceSlot{};
        Place(Slots, Capacity, entry);
    }
}

} // namespace

bool ReserveLayerSource()
{
    return (Used + 1) * 2 <= Capacity || Grow();
}

void CountLayerSource(int sourceType, const ObjectId &id, int delta)
{
    if (!sourceType || !delta) return;
    if (SourceSlot *slot = Find(sourceType, id)) {
        slot->count += delta;
        if (slot->count <= 0) Remove(slot);
        return;
    }
    // A count only starts at an increase, which ReserveLayerSource made room for.
    if (delta < 0 || !ReserveLayerSource()) return;
    Place(Slots, Capacity, SourceSlot{sourceType, id.id, id.handle, delta});
    Used++;
}

int LayerSourceCount(int sourceType, const ObjectId &id)
{
    const SourceSlot *slot = Find(sourceType, id);
    return slot ? slot->count : 0;
}

void MoveLayerSourceCount(int sourceType, const ObjectId &from, const ObjectId &to)
{
    SourceSlot *slot = Find(sourceType, from);
    if (!slot || (from.id == to.id && from.handle == to.handle)) return;
    int count = slot->count;
    Remove(slot);
    CountLayerSource(sourceType, to, count);
}

void FreeLayerSourceCounts()
{
    MemFree(Slots);
    Slots = nullptr;
    Capacity = Used = 0;
}
