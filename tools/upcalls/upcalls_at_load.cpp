// The tools, benchmarks and fuzz targets drive the runtime without the player's start-up:
// this object, linked into each of them, fills the lower floors' upcall records as the player
// does first. The records are plain, zero before any initialiser runs.
#include "player/upcalls.h"

namespace
{

[[maybe_unused]] const bool Installed = (InstallUpcalls(), true);

} // namespace
