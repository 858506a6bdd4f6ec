// Every test program fills the lower floors' upcall records as the player does at start-up, before
// its first test. Linked into each program directly: from the support library it would be
// drawn in only when something refers to it.
#include "player/upcalls.h"

#include <gtest/gtest.h>

namespace
{

class UpcallsEnvironment : public ::testing::Environment
{
  public:
    void SetUp() override { InstallUpcalls(); }
};

[[maybe_unused]] ::testing::Environment *const Installed =
    ::testing::AddGlobalTestEnvironment(new UpcallsEnvironment);

} // namespace
