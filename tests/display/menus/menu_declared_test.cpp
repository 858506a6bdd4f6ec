// Menus that an applet declares are made at start-up through CreateMenu.
#include "menus_fixture.h"

#include "support/declared_objects_fixture.h"

namespace
{

using namespace menutest;

using DeclaredMenus = playertest::DeclaredObjectsTest;

TEST_F(DeclaredMenus, DeclaredMenuBecomesAMenuObject)
{
    vxpack::Declaration menu;
    menu.type = vxpack::kMenu;
    menu.id = 3;
    menu.typePart = vxpack::MenuPart({"File", "Edit"});
    vxpack::AppletBuilder builder;
    builder.Version(8, 0).Declarations({menu});
    // The script returns at once and never calls CreateMenu, so the menu found afterwards can only
    // come from the declaration.
    builder.Script(vxasm::Assemble("    return r0 1\n"));
    ASSERT_EQ(Run(builder), 0);
    MenuObject *made = nullptr;
    ASSERT_EQ(FindMenu(ObjectId{3, nullptr}, &made), 0);
    // The declaration gives titles only; the expected text shows each with an id counted from 0.
    EXPECT_EQ(Describe(made->tree), "File#id0,Edit#id1");
}

} // namespace
