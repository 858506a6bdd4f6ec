// Every test program fills the lower floors' hook tables as the player does at start-up, before
// its first test. Linked into each program directly: from the support library it would be
// drawn in only when something refers to it.
#include "player/platform_hooks.h"

#include <gtest/gtest.h>

namespace
{

class PlatformHooksEnvironment : public ::testing::Environment
{
  public:
    void SetUp() override { InstallPlatformHooks(); }
};

[[maybe_unused]] ::testing::Environment *const Installed =
    ::testing::AddGlobalTestEnvironment(new PlatformHooksEnvironment);

} // namespace
