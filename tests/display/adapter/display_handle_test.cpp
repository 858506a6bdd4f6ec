// The display handle slot of the plug-in services: from a display's id to the handle its
// window or adapter gave it, and from such a handle back to the display's id.
#include "adapter_fixture.h"

#include "plugins/plugins.h"
#include "plugins/services.h"

namespace
{

using adaptertest::AdapterTest;

using GetDisplayHandleFunction = void *(*)(vxObjectId *, void *);

TEST_F(AdapterTest, DisplayHandlesAndIdsLeadToEachOther)
{
    const auto slot = reinterpret_cast<GetDisplayHandleFunction>(PluginServices.graphics->GetDisplayHandle);
    int first = 0, second = 0, stranger = 0;
    NewDisplay(1, 320, 200)->windowHandle = &first;
    NewDisplay(2, 64, 48)->windowHandle = &second;
    NewDisplay(3, 64, 48); // not realised: no handle

    const struct {
        const char *name;
        int id;
        void *handle;
        void *result;
        int idAfter;
    } cases[] = {
        {"the id of the first display", 1, nullptr, &first, 1},
        {"the id of the second display", 2, nullptr, &second, 2},
        {"a display without a handle", 3, nullptr, nullptr, 3},
        {"an id that names no display", 9, nullptr, nullptr, 9},
        {"the second display's handle", 0, &second, &second, 2},
        {"a handle that no display has", 7, &stranger, nullptr, 7},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        vxObjectId id{c.id, nullptr};
        EXPECT_EQ(slot(&id, c.handle), c.result);
        EXPECT_EQ(id.id, c.idAfter);
    }
}

} // namespace
