// A VM with the vectorgraphics library opened, assembled scripts that walk a path with
// PathItems and call back into the test for every item, and the bytes of a path's buffer.
#pragma once

#include "support/math_fixture.h"

#include "kernel/registry/objects.h"
#include "text/draw/draw_style.h"
#include "text/font/font_engine.h"
#include "text/path/path_commands.h"
#include "text/path/paths.h"
#include "text/text.h"
#include "vm/api.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace pathtest
{

using libtest::Arg;
using libtest::Fields;
using libtest::nil;

// Little encoders of the expected bytes, independent of the ones under test.
struct Bytes {
    std::vector<uint8_t> data;
    Bytes &I32(int32_t v) { return Raw(&v, sizeof v); }
    Bytes &F64(double v) { return Raw(&v, sizeof v); }
    Bytes &Ptr(intptr_t v) { return Raw(&v, sizeof v); }
    Bytes &Raw(const void *p, size_t n)
    {
        const auto *b = static_cast<const uint8_t *>(p);
        data.insert(data.end(), b, b + n);
        return *this;
    }
};

// One item of PathItems as the script saw it.
struct Item {
    std::string type;
    std::vector<std::string> keys; // in pairs order
    std::vector<std::pair<std::string, double>> numbers;
    std::string text;
    std::vector<double> round;
    double Get(const std::string &key) const
    {
        for (const auto &n : numbers)
            if (n.first == key) return n.second;
        return -12345;
    }
};

class PathTest : public libtest::CommandTest
{
  protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        ResetStyleRecord(GetStyleRecord());
        ASSERT_EQ(InitVectorLibrary(state), 0);
        Visited().clear();
        OnVisit() = nullptr;
    }
    void TearDown() override
    {
        FreeVectorLibrary(state);
        if (fontsUsed_) FreeFontEngine();
        FreeObjectTypes();
        ResetStyleRecord(GetStyleRecord());
        OnVisit() = nullptr;
        CommandTest::TearDown();
    }

    // Vera of the size as the current font (the font engine is freed with the library).
    FontRecord *UseVera(int size)
    {
        FontRecord *font = nullptr;
        EXPECT_EQ(StartFontEngine(), 0);
        EXPECT_EQ(OpenFontCached(":::default_sans", size, FONTENGINE_INBUILT, 0, 0, 0, &font), 0);
        if (font) SetCurrentFont(font);
        fontsUsed_ = true;
        return font;
    }

    PathObject *Path(int id)
    {
        PathObject *path = nullptr;
        EXPECT_EQ(FindPathObject(ObjectId{id, nullptr}, &path), 0) << id;
        return path;
    }
    // The buffer up to and with its end marker; empty without a buffer.
    std::vector<uint8_t> Buffer(int id)
    {
        PathObject *path = Path(id);
        if (!path || !path->buffer) return {};
        return std::vector<uint8_t>(path->buffer, path->buffer + path->used + 4);
    }

    static std::vector<Item> &Visited()
    {
        static std::vector<Item> items;
        return items;
    }
    // Runs after each item is recorded (may call commands through the state).
    static std::function<void(VmState *)> &OnVisit()
    {
        static std::function<void(VmState *)> action;
        return action;
    }

    static int Visit(VmState *s)
    {
        Item item;
        if (lua_type(s, 1) == VM_TTABLE) {
            lua_settop(s, 1);
            VmPushNil(s);
            while (VmNext(s, 1)) {
                const std::string key = VmToString(s, -2) ? VmToString(s, -2) : "";
                item.keys.push_back(key);
                if (key == "type")
                    item.type = VmToString(s, -1);
                else if (key == "text")
                    item.text = VmToString(s, -1);
                else if (key == "round")
                    for (int i = 0; i < 4; i++) {
                        VmRawGetIndex(s, -1, i);
                        item.round.push_back(lua_tonumber(s, -1));
                        lua_settop(s, -2);
                    }
                else
                    item.numbers.emplace_back(key, lua_tonumber(s, -1));
                lua_settop(s, -2);
            }
        }
        Visited().push_back(item);
        if (OnVisit()) OnVisit()(s);
        return 0;
    }

    // A generic for loop over PathItems(id) in an assembled script, calling Visit per item.
    ErrorCode Walk(int id)
    {
        lua_settop(state, 0);
        lua_pushstring(state, "p");
        lua_pushnumber(state, id);
        lua_settable(state, VM_GLOBALSINDEX);
        lua_pushstring(state, "visit");
        VmPushCClosure(state, Visit, 0);
        lua_settable(state, VM_GLOBALSINDEX);
        std::vector<uint8_t> chunk = vxasm::Assemble(R"(
    getglobal r0 "pathitems"
    getglobal r1 "p"
    call r0 2 4
    jump check
loop:
    getglobal r3 "visit"
    move r4 r2
    call r3 2 1
check:
    tforloop r0 0
    jump loop
    return r0 1
)");
        if (ErrorCode code = VmLoadBuffer(state, chunk.data(), chunk.size(), "=walk")) return code;
        return lua_pcall(state, 0, 0, 0);
    }

  private:
    bool fontsUsed_ = false;
};

} // namespace pathtest
