// The display library opened on a VM, menu definitions written as small tables, and a
// compact text form of a menu tree that the tests compare against.
#pragma once

#include "display/adapter/installed_adapter.h"
#include "support/math_fixture.h"

#include "common/error_codes.h"
#include "display/display.h"
#include "display/display_object.h"
#include "display/displays/display_list.h"
#include "display/displays/displays.h"
#include "display/menus/menus.h"
#include "kernel/registry/attributes.h"
#include "objects/bgpic/bgpic.h"
#include "plugins/display_adapter.h"

#include <string>

namespace menutest
{

using libtest::Arg;
using libtest::Fields;
using libtest::List;
using libtest::nil;

// An item entry {label, flags = ..., id = ..., hotkey = ...}; flags 0 and empty texts are left out.
inline Arg Item(const char *label, const char *id = nullptr, uint32_t flags = 0, const char *hotkey = nullptr)
{
    std::string labelText = label ? label : "";
    bool hasLabel = label != nullptr;
    std::string idText = id ? id : "";
    std::string hotkeyText = hotkey ? hotkey : "";
    return Arg(std::function<void(VmState *)>([=](VmState *s) {
        lua_newtable(s);
        if (hasLabel) {
            lua_pushstring(s, labelText.c_str());
            VmRawSetIndex(s, -2, 0);
        }
        if (flags) {
            lua_pushstring(s, "flags");
            lua_pushnumber(s, flags);
            lua_settable(s, -3);
        }
        if (!idText.empty()) {
            lua_pushstring(s, "id");
            lua_pushstring(s, idText.c_str());
            lua_settable(s, -3);
        }
        if (!hotkeyText.empty()) {
            lua_pushstring(s, "hotkey");
            lua_pushstring(s, hotkeyText.c_str());
            lua_settable(s, -3);
        }
    }));
}

// A submenu entry {label, {children...}}.
inline Arg Sub(const char *label, std::initializer_list<Arg> children)
{
    return List({Arg(label), List(children)});
}

// The tree as text: label (or "-" for a separator), then "#id", "^hotkey", "/flags" when
// present, then "[children]"; siblings separated by ",".
inline std::string Describe(const MenuTreeNode *node)
{
    std::string text;
    for (; node; node = node->next) {
        if (!text.empty()) text += ",";
        text += node->label ? node->label : "-";
        if (node->id) text += std::string("#") + node->id;
        if (node->hotkey) text += std::string("^") + node->hotkey;
        if (node->flags) text += "/" + std::to_string(node->flags);
        if (node->firstChild) text += "[" + Describe(node->firstChild) + "]";
    }
    return text;
}

class MenuTest : public libtest::CommandTest
{
  protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        ASSERT_EQ(InitDisplayLibrary(state), 0);
    }
    void TearDown() override
    {
        SetInstalledDisplayAdapter(nullptr);
        CurrentDisplay = nullptr;
        while (FirstDisplay) {
            FirstDisplay->menu = nullptr;
            ASSERT_EQ(
                FreeDisplayImpl(state, ObjectId{FirstDisplay->header.id, FirstDisplay->header.handle}, 1), 0);
        }
        FreeDisplayLibrary(state);
        EXPECT_EQ(FirstMenu, nullptr);
        while (BGPicRecord *picture = FirstBGPic())
            FreeBGPicIfUnused(state, ObjectId{picture->header.id, picture->header.handle}, 0);
        SetSystemAttrs(state, SYSATTR_STARTUPOBJECTS, 0, 0);
        CommandTest::TearDown();
    }

    static MenuObject *Menu(int id)
    {
        MenuObject *menu = nullptr;
        FindMenu(ObjectId{id, nullptr}, &menu);
        return menu;
    }
    static DisplayObject *Display(int id)
    {
        DisplayObject *display = nullptr;
        FindDisplay(ObjectId{id, nullptr}, &display);
        return display;
    }
    // The text of the last error's message with its "%s" or "%d" filled in.
    static std::string Message(ErrorCode code)
    {
        char buffer[256];
        return GetErrorText(code, buffer, sizeof buffer);
    }
};

} // namespace menutest
