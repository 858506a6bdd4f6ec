// The text library on an output fixture's display: the font engine and the library opened,
// GetAttribute registered, and script calls in the form that hands a command's code back.
#pragma once

#include "objects/output/output_fixture.h"

#include "common/error_codes.h"
#include "gfx/graphics/attributes.h"
#include "gfx/graphics/graphics_commands.h"
#include "text/font/font_engine.h"
#include "text/text.h"
#include "text/text/text_commands.h"
#include "text/text/text_layout.h"

#include <vector>

namespace texttest
{

class TextLibraryTest : public outputtest::OutputTest
{
  protected:
    void SetUp() override
    {
        OutputTest::SetUp();
        ASSERT_EQ(InitFontEngine(), 0);
        ASSERT_EQ(InitTextLibrary(state), 0);
        lua_pushstring(state, "getattribute");
        VmPushCClosure(state, GetAttributeCommand, 0);
        lua_settable(state, VM_GLOBALSINDEX);
    }
    void TearDown() override
    {
        FreeTextLibrary(state);
        ResetTextState();
        OutputTest::TearDown();
    }
    // A call from an assembled script in the form that hands the command's code back: the
    // code, with the results from Number(2) on.
    ErrorCode Checked(const char *name, const std::vector<libtest::Arg> &args)
    {
        EXPECT_EQ(CallErrorForm(name, args), 0) << name;
        return ErrorCode(Number(1));
    }
};

} // namespace texttest
