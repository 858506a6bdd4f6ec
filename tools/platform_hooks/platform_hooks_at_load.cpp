// The tools, benchmarks and fuzz targets drive the runtime without the player's start-up:
// this object, linked into each of them, fills the lower floors' hook tables as the player does
// first. The tables are plain records, zero before any initialiser runs.
#include "player/platform_hooks.h"

namespace
{

[[maybe_unused]] const bool Installed = (InstallPlatformHooks(), true);

} // namespace
