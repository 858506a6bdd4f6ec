// Path commands with a plug-in vector engine: SetVectorEngine choosing it and falling back to
// the built-in engine, the request records it receives read at their byte offsets, and the
// Text commands' font handles rebound to whichever engine walks the buffer.
#include "path_fixture.h"

#include "common/error_codes.h"
#include "kernel/errors/error_slots.h"
#include "plugins/plugins.h"
#include "text/font/font_engine.h"
#include "text/font/truetype.h"
#include "text/vector/path_buffer.h"
#include "text/vector/vector_engine.h"

#include "../../plugins/fixtures/vectorengine_log.h"

#include <dlfcn.h>
#include <filesystem>

namespace pathtest
{
namespace
{

template <typename T> T At(const unsigned char *bytes, size_t offset)
{
    T value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

class VectorPluginTest : public PathTest
{
  protected:
    void SetUp() override
    {
        PathTest::SetUp();
        const auto path = std::filesystem::path(VX_BINARY_DIR) / "plugin-fixtures" / "vectorengine.vxp";
        PluginListEntry *entry = nullptr;
        ASSERT_EQ(AddPluginFromFile(path.c_str(), 0, &entry), 0);
        ASSERT_NE(entry, nullptr);
        engine = entry->handle->info;
        auto record =
            reinterpret_cast<TestVectorRecordFunction>(dlsym(entry->handle->library, "TestVectorRecord"));
        ASSERT_NE(record, nullptr);
        log = record();
        log->calls = 0;
        font = UseVera(16);
        ASSERT_NE(font, nullptr);
    }
    void TearDown() override
    {
        // Handles go back to their engines before the plug-in goes.
        FreeVectorLibrary(state);
        FreeFontEngine();
        UnloadAllPlugins();
        PathTest::TearDown();
    }

    std::vector<TestVectorCall> Calls(int op) const
    {
        std::vector<TestVectorCall> out;
        for (int i = 0; i < log->calls; i++)
            if (log->call[i].op == op) out.push_back(log->call[i]);
        return out;
    }
    // The handle of the first Text command of the path's buffer.
    vxVectorFont StoredHandle(int id)
    {
        const std::vector<uint8_t> bytes = Buffer(id);
        for (size_t offset = 0; offset + 16 <= bytes.size();) {
            const size_t size = PathCommandSizeWithin(bytes.data() + offset, bytes.size() - offset);
            if (!size) break;
            if (At<int32_t>(bytes.data(), offset) == VXPATH_TEXT)
                return At<vxVectorFont>(bytes.data(), offset + 4);
            offset += size;
        }
        return 0;
    }

    PluginInfo *engine = nullptr;
    TestVectorLog *log = nullptr;
    FontRecord *font = nullptr;
};

TEST_F(VectorPluginTest, SetVectorEngineChoosesThePluginAndFallsBackToTheBuiltinOne)
{
    const char *const names[] = {"vectorengine", "VectorEngine.VXP", "VECTORENGINE"};
    for (const char *name : names) {
        ASSERT_EQ(Call("SetVectorEngine", {name}), 0) << name;
        EXPECT_EQ(CurrentVectorEngine(), engine) << name;
    }
    EXPECT_STREQ(VectorEngineName(CurrentVectorEngine()), "vectorengine");

    ASSERT_EQ(Call("StartPath", {1}), 0);
    ASSERT_EQ(Call("MoveTo", {1, 2, 3}), 0);
    ASSERT_EQ(Call("LineTo", {1, 12, 23}), 0);
    ASSERT_EQ(Call("GetCurrentPoint", {1}), 0);
    EXPECT_EQ(Number(1), 12);
    EXPECT_EQ(Calls(TESTVEC_CURRENTPOINT).size(), 1u);

    // An unknown name: 1531 naming it, and the built-in engine answers from then on.
    EXPECT_EQ(Call("SetVectorEngine", {"nosuch"}), ERR_FINDPLUGIN);
    EXPECT_STREQ(GetErrorString(), "nosuch");
    EXPECT_TRUE(IsBuiltinVectorEngine(CurrentVectorEngine()));
    const int before = log->calls;
    GetStyleRecord()->fillStyle = FILLCOLOR;
    ASSERT_EQ(Call("LineTo", {1, 2, 23}), 0);
    ASSERT_EQ(Call("ClosePath", {1}), 0);
    ASSERT_EQ(Call("GetPathExtents", {1}), 0);
    EXPECT_EQ(Number(1), 2);
    EXPECT_EQ(Number(2), 3);
    EXPECT_EQ(Number(3), 12);
    EXPECT_EQ(Number(4), 23);
    EXPECT_EQ(log->calls, before);
}

TEST_F(VectorPluginTest, TheEngineReceivesTheRecordsAtTheirOffsets)
{
    ASSERT_EQ(Call("SetVectorEngine", {"vectorengine"}), 0);
    ASSERT_EQ(Call("SetLineJoin", {JOINBEVEL}), 0);
    ASSERT_EQ(Call("SetLineCap", {CAPROUND}), 0);
    ASSERT_EQ(Call("SetFillRule", {FILLRULEEVENODD}), 0);
    ASSERT_EQ(Call("SetMiterLimit", {4.5}), 0);
    ASSERT_EQ(Call("SetDash", {2.5, 4, 6}), 0);
    GetStyleRecord()->formStyle = DRAWFORM_NORMAL | DRAWFORM_ANTIALIAS;
    GetStyleRecord()->fillStyle = FILLNONE;
    GetStyleRecord()->lineWidth = 3;
    ASSERT_EQ(Call("StartPath", {1}), 0);
    ASSERT_EQ(Call("MoveTo", {1, 5, 6}), 0);
    ASSERT_EQ(Call("LineTo", {1, 15, 26}), 0);

    ASSERT_EQ(Call("GetPathExtents", {1}), 0);
    EXPECT_EQ(Number(1), 5);
    EXPECT_EQ(Number(4), 26);
    const std::vector<TestVectorCall> extents = Calls(TESTVEC_EXTENTS);
    ASSERT_EQ(extents.size(), 1u);
    const unsigned char *r = extents[0].request;
    EXPECT_EQ(At<const void *>(r, 0), Path(1)->buffer);
    EXPECT_NE(At<const void *>(r, 8), nullptr);
    EXPECT_EQ(At<int32_t>(r, 16), 0); // stroked: fill style 0
    EXPECT_EQ(At<int32_t>(r, 20), 3);
    EXPECT_EQ(At<double>(r, 24), 0);
    EXPECT_EQ(At<double>(r, 32), 0);
    EXPECT_EQ(At<const void *>(r, 72), nullptr);
    const unsigned char *s = extents[0].style;
    EXPECT_EQ(At<int32_t>(s, 0), JOINBEVEL);
    EXPECT_EQ(At<int32_t>(s, 4), CAPROUND);
    EXPECT_EQ(At<int32_t>(s, 8), FILLRULEEVENODD);
    EXPECT_EQ(At<int32_t>(s, 12), 1);
    EXPECT_EQ(At<double>(s, 16), 2.5);
    EXPECT_NE(At<const void *>(s, 24), nullptr);
    EXPECT_EQ(At<int32_t>(s, 32), 2);
    EXPECT_EQ(At<double>(s, 40), 4.5);
    EXPECT_EQ(extents[0].dashes[0], 4);
    EXPECT_EQ(extents[0].dashes[1], 6);
    EXPECT_EQ(extents[0].commands, 2);

    // Translation: the distances at 16 and 24; the engine moves the points in place.
    ASSERT_EQ(Call("TranslatePath", {1, 10, -1}), 0);
    const std::vector<TestVectorCall> moves = Calls(TESTVEC_TRANSLATE);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(At<const void *>(moves[0].request, 0), Path(1)->buffer);
    EXPECT_EQ(At<double>(moves[0].request, 16), 10);
    EXPECT_EQ(At<double>(moves[0].request, 24), -1);
    ASSERT_EQ(Walk(1), 0);
    EXPECT_EQ(Visited()[0].Get("x"), 15);
    EXPECT_EQ(Visited()[0].Get("y"), 5);

    // NormalizePath measures filled with width 1, then moves the box to 0, 0.
    log->calls = 0;
    ASSERT_EQ(Call("NormalizePath", {1}), 0);
    ASSERT_EQ(Calls(TESTVEC_EXTENTS).size(), 1u);
    EXPECT_EQ(At<int32_t>(Calls(TESTVEC_EXTENTS)[0].request, 16), 1);
    EXPECT_EQ(At<int32_t>(Calls(TESTVEC_EXTENTS)[0].request, 20), 1);
    ASSERT_EQ(Calls(TESTVEC_TRANSLATE).size(), 1u);
    EXPECT_EQ(At<double>(Calls(TESTVEC_TRANSLATE)[0].request, 16), -15);
    EXPECT_EQ(At<double>(Calls(TESTVEC_TRANSLATE)[0].request, 24), -5);
}

// Every engine call that walks a buffer gets the Text commands with that engine's handles,
// never the handle another engine made.
TEST_F(VectorPluginTest, TextHandlesAreReboundBeforeEveryEngineWalk)
{
    vxVectorFont builtinHandle = 0;
    ASSERT_EQ(GetVectorFont(font, BuiltinVectorEngine(), &builtinHandle), 0);
    struct Case {
        const char *command;
        std::vector<Arg> args;
        int op;
    };
    const Case cases[] = {
        {"GetPathExtents", {1}, TESTVEC_EXTENTS},
        {"GetCurrentPoint", {1}, TESTVEC_CURRENTPOINT},
        {"NormalizePath", {1}, TESTVEC_EXTENTS},
        {"TranslatePath", {1, 3, 4}, TESTVEC_TRANSLATE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_EQ(Call("SetVectorEngine", {"default"}), 0);
        ASSERT_EQ(Call("StartPath", {1}), 0);
        ASSERT_EQ(Call("MoveTo", {1, 1, 1}), 0);
        ASSERT_EQ(Call("AddTextToPath", {1, "Hi"}), 0);
        ASSERT_EQ(StoredHandle(1), builtinHandle);

        ASSERT_EQ(Call("SetVectorEngine", {"vectorengine"}), 0);
        log->calls = 0;
        ASSERT_EQ(Call(c.command, c.args), 0);
        const std::vector<TestVectorCall> calls = Calls(c.op);
        ASSERT_FALSE(calls.empty());
        ASSERT_EQ(calls[0].texts, 1);
        EXPECT_GT(calls[0].fonts[0], TESTVEC_FONTBASE);
        EXPECT_EQ(StoredHandle(1), calls[0].fonts[0]);

        // Back on the built-in engine the text carries the built-in handle again.
        ASSERT_EQ(Call("SetVectorEngine", {"default"}), 0);
        ASSERT_EQ(Call(c.command, c.args), 0);
        EXPECT_EQ(StoredHandle(1), builtinHandle);
    }
    // One handle per engine and font, kept for the next walks.
    vxVectorFont pluginHandle = 0;
    ASSERT_EQ(GetVectorFont(font, engine, &pluginHandle), 0);
    EXPECT_EQ(pluginHandle, TESTVEC_FONTBASE + 1);

    // The vector library's shutdown gives the plug-in its handle back.
    log->calls = 0;
    FreeVectorLibrary(state);
    const std::vector<TestVectorCall> freed = Calls(TESTVEC_FREEFONT);
    ASSERT_EQ(freed.size(), 1u);
    EXPECT_EQ(freed[0].handle, TESTVEC_FONTBASE + 1);
    ASSERT_EQ(InitVectorLibrary(state), 0);
}

TEST_F(VectorPluginTest, TextAddedUnderThePluginCarriesItsHandle)
{
    ASSERT_EQ(Call("SetVectorEngine", {"vectorengine"}), 0);
    ASSERT_EQ(Call("StartPath", {1}), 0);
    ASSERT_EQ(Call("AddTextToPath", {1, "Hi"}), 0);
    const std::vector<TestVectorCall> made = Calls(TESTVEC_CREATEFONT);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].face, static_cast<void *>(GetFontFace(font)));
    EXPECT_EQ(StoredHandle(1), made[0].handle);
    // A second text reuses the handle.
    ASSERT_EQ(Call("AddTextToPath", {1, "Ho"}), 0);
    EXPECT_EQ(Calls(TESTVEC_CREATEFONT).size(), 1u);

    // Once the font is closed its handle is no engine's: rebinding clears it rather than
    // hand it to the built-in engine.
    FreeFontEngine();
    EXPECT_EQ(Calls(TESTVEC_FREEFONT).size(), 1u);
    ASSERT_EQ(Call("SetVectorEngine", {"default"}), 0);
    ASSERT_EQ(Call("GetPathExtents", {1}), 0);
    EXPECT_EQ(StoredHandle(1), 0);
}

} // namespace
} // namespace pathtest
