// The optional last argument of the save commands: a table or the quality.
#include "gfx/codecs/save_options_commands.h"
#include "kernel/errors/errors.h"
#include "vm/api.h"

#include <gtest/gtest.h>

namespace
{

TEST(SaveImageOptions, TableNumberOrNothing)
{
    InstallKernelVmServices();
    VmState *L = VmOpen();
    ASSERT_NE(L, nullptr);
    int quality = 90, colours = 256, dither = 0;
    lua_pushnumber(L, 1);
    lua_newtable(L);
    lua_pushstring(L, "colors");
    lua_pushnumber(L, 16);
    lua_settable(L, -3);
    lua_pushstring(L, "dither");
    lua_pushnumber(L, 1);
    lua_settable(L, -3);
    ReadSaveImageOptions(L, 2, &quality, &colours, &dither);
    EXPECT_EQ(quality, 90);
    EXPECT_EQ(colours, 16);
    EXPECT_EQ(dither, 1);
    // Not the last argument: nothing is read.
    ReadSaveImageOptions(L, 1, &quality, &colours, &dither);
    EXPECT_EQ(quality, 90);
    lua_settop(L, 1);
    ReadSaveImageOptions(L, 1, &quality, &colours, &dither);
    EXPECT_EQ(quality, 1);
    VmClose(L);
}

} // namespace
