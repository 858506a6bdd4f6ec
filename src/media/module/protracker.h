// The ProTracker module loader and replayer as the music code calls it.
#pragma once

#include <cstddef>
#include <cstdint>

// A loaded module with its replayer state; the module keeps its own file data.
struct ModulePlayer {
    void *data; // MemAlloc'd file bytes
    size_t size;
};

// With no player: the size of the ModulePlayer for the data at the output rate, 0 when the
// data is no module. With one: loads the data into it; 0 when it fails.
size_t LoadProTrackerModule(ModulePlayer *player, const void *data, size_t size, int rate);
