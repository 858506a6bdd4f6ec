// IsPicture on files made by netpbm: recognised formats, sizes and alpha, files that are no
// picture, and a bad option argument.
#include "gfx/codecs/codec_test_support.h"
#include "support/math_fixture.h"

#include "common/error_codes.h"
#include "gfx/codecs/image_files.h"
#include "gfx/graphics/graphics_commands.h"

#include <filesystem>
#include <unistd.h>

namespace
{

using libtest::Arg;

// Checks what IsPicture reports about small image files that the netpbm tools write into a
// temporary directory. SetUp skips the test when the tools are missing; otherwise it makes the
// directory and registers the one command in the VM's globals. The test then calls the command on
// each file and reads a boolean at stack index 1 and a table of details at index 2. TearDown
// removes the directory with everything in it.
class IsPictureTest : public libtest::CommandTest
{
  protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        if (!codectest::HaveTools("ppmmake pnmtopng ppmtobmp pamtopng")) GTEST_SKIP() << "netpbm missing";
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/vx_ispicture.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // Key and function are pushed in this order because lua_settable takes both from the top
        // of the stack.
        lua_pushstring(state, "ispicture");
        VmPushCClosure(state, IsPictureCommand, 0);
        lua_settable(state, VM_GLOBALSINDEX);
    }
    void TearDown() override
    {
        // dir_ is still empty when SetUp skipped the test or mkdtemp failed, and then there is
        // nothing to remove.
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
        CommandTest::TearDown();
    }
    std::string P(const char *name) { return dir_ + "/" + name; }
    // Reads a field of the table at index 2 and pops it again, so the stack is as before; a field
    // that is absent reads as false.
    bool Field(const char *key)
    {
        lua_pushstring(state, key);
        VmRawGet(state, 2);
        bool value = VmToBoolean(state, -1);
        lua_settop(state, -2);
        return value;
    }
    std::string dir_;
};

TEST_F(IsPictureTest, RecognisesAndDescribes)
{
    ASSERT_EQ(codectest::Shell("ppmmake red 5 3 | pnmtopng > " + P("a.png")), 0);
    ASSERT_EQ(codectest::Shell("ppmmake blue 7 2 | ppmtobmp > " + P("b.bmp")), 0);
    ASSERT_EQ(codectest::Shell("ppmmake green 4 6 | pamtopng -transparent=green > " + P("t.png")), 0);
    ASSERT_EQ(codectest::Shell("echo not a picture > " + P("c.txt")), 0);
    // Neither a text file nor a file that was never made is an error: the call returns 0 and
    // reports false, the unknown format and a size of 0 by 0.
    const struct {
        const char *file;
        bool found;
        int format, width, height;
    } cases[] = {
        {"a.png", true, IMGFMT_PNG, 5, 3},         {"b.bmp", true, IMGFMT_BMP, 7, 2},
        {"t.png", true, IMGFMT_PNG, 4, 6},         {"c.txt", false, IMGFMT_UNKNOWN, 0, 0},
        {"none.png", false, IMGFMT_UNKNOWN, 0, 0},
    };
    for (const auto &c : cases) {
        // The temporary string behind c_str() lives until the end of the whole expression, so it
        // outlasts the call.
        ASSERT_EQ(Call("IsPicture", {P(c.file).c_str()}), 0) << c.file;
        ASSERT_EQ(Top(), 2);
        EXPECT_EQ(VmToBoolean(state, 1) != 0, c.found) << c.file;
        EXPECT_EQ(FieldNumber(2, "format"), c.format) << c.file;
        EXPECT_EQ(FieldNumber(2, "width"), c.width) << c.file;
        EXPECT_EQ(FieldNumber(2, "height"), c.height) << c.file;
        EXPECT_FALSE(Field("vector")) << c.file;
    }
    ASSERT_EQ(Call("IsPicture", {P("a.png").c_str(), libtest::Fields({{"loader", "default"}})}), 0);
    EXPECT_TRUE(VmToBoolean(state, 1));
    EXPECT_NE(Call("IsPicture", {P("a.png").c_str(), 5}), 0) << "the options must be a table";
    EXPECT_EQ(Call("IsPicture", {}), ERR_MISSINGPARAMTR);
}

} // namespace
