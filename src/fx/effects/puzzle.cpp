// The puzzle effect: one square tile of the new picture per step, in an order drawn from
// drand48 so that a seeded run repeats it.
#include "common/memory.h"
#include "common/random.h"
#include "fx/effects/renderers.h"
#include "fx/engine/effect_pieces.h"

#include <algorithm>
#include <cstdint>

namespace
{

struct PuzzleState {
    int32_t index; // of the next tile in the order
    int32_t tiles;
    int32_t columns;
    int32_t rows;
    int32_t *order;
};

// Free numbers around a used one in near-constant time: two disjoint-set forests whose roots
// are the nearest free number at or below (slot k + 1 for number k, slot 0 = none) and at or
// above (slot n = none).
class FreeNumbers
{
  public:
    explicit FreeNumbers(int32_t *links, int n) : below_(links), above_(links + n + 1)
    {
        for (int k = 0; k <= n; k++) {
            below_[k] = k;
            above_[k] = k;
        }
    }

    // The largest free number <= j, or -1.
    int Below(int j) { return Find(below_, j + 1) - 1; }
    // The smallest free number >= j, or n.
    int Above(int j) { return Find(above_, j); }

    void Use(int k)
    {
        below_[k + 1] = k;
        above_[k] = k + 1;
    }

  private:
    static int Find(int32_t *parent, int k)
    {
        while (parent[k] != k) {
            parent[k] = parent[parent[k]];
            k = parent[k];
        }
        return k;
    }

    int32_t *below_, *above_;
};

} // namespace

ErrorCode BuildPuzzleOrder(int32_t *order, int n)
{
    if (n <= 0) return 0;
    auto *links = static_cast<int32_t *>(MemAlloc(sizeof(int32_t) * (2 * static_cast<size_t>(n) + 2), 0));
    if (!links) return 1000;
    FreeNumbers free(links, n);
    for (int i = 0; i < n; i++) {
        // Rounding can lift u x n to n itself for u just below 1.
        const int j = std::min(static_cast<int>(RandomFraction() * n), n - 1);
        int k = free.Below(j);
        if (k < 0) k = free.Above(j);
        order[i] = k;
        free.Use(k);
    }
    MemFree(links);
    return 0;
}

ErrorCode RenderPuzzle(EffectRequest *request, int32_t *done)
{
    if (request->phase == 0) {
        if (ErrorCode code = AllocEffectState(request, sizeof(PuzzleState))) return code;
        auto *state = static_cast<PuzzleState *>(request->rendererState);
        int tile = EffectStepFromSpeed(request->speed, request->width, 20, 10, 30);
        if (tile <= 4) tile = 5;
        request->speed = tile;
        const int64_t columns = std::max(request->width, 0) / tile + 1;
        const int64_t rows = std::max(request->height, 0) / tile + 1;
        const int64_t tiles = columns * rows;
        if (tiles > INT32_MAX / 2) return 1000;
        state->columns = static_cast<int32_t>(columns);
        state->rows = static_cast<int32_t>(rows);
        state->tiles = static_cast<int32_t>(tiles);
        state->order = static_cast<int32_t *>(MemAlloc(sizeof(int32_t) * static_cast<size_t>(tiles), 0));
        if (!state->order) return 1000;
        if (ErrorCode code = BuildPuzzleOrder(state->order, state->tiles)) return code;
        request->count = EffectStepCount(state->tiles - 1, 1, 0);
        return 0;
    }
    // No step is drawn directly: the engine replays them.
    auto *state = static_cast<PuzzleState *>(request->rendererState);
    if (!state || !state->order || request->phase != 1) return 0;
    if (request->step == 0) state->index = 0;
    if (state->index + 1 >= state->tiles) *done = 1;
    RevealEffectLayer(request);
    if (state->index < state->tiles) {
        const int tile = request->speed, t = state->order[state->index];
        DrawEffectPiece(request, t % state->columns * tile, t / state->columns * tile, tile, tile);
        state->index++;
    }
    request->step++;
    PresentEffectStep(request);
    return 0;
}

void PuzzleCleanup(EffectRequest *request, int)
{
    auto *state = static_cast<PuzzleState *>(request->rendererState);
    if (!state) return;
    MemFree(state->order);
    state->order = nullptr;
}
