// A VM with the clip region, pointer and asynchronous draw commands, a hand-made current
// display with a 320 x 200 picture, brushes made on demand, and a fake display adapter
// that records the pointer calls.
#pragma once

#include "display/adapter/installed_adapter.h"
#include "support/math_fixture.h"

#include "common/error_codes.h"
#include "display/display_object.h"
#include "display/displays/display_list.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/graphics/async_draw.h"
#include "gfx/graphics/clip_regions.h"
#include "gfx/graphics/graphics_commands.h"
#include "gfx/graphics/pointers.h"
#include "objects/bgpic/bgpic.h"
#include "objects/brush/brush.h"
#include "plugins/display_adapter.h"
#include "plugins/vxplugin.h"
#include "vm/api.h"
#include "vm/auxlib.h"

#include "support/global_commands.h"
#include "vxasm/vxasm.h"

#include <string>
#include <vector>

namespace gdtest
{

// What the fake adapter was asked.
struct AdapterLog {
    // The -9 fields stand for "no call yet"; once the matching adapter call runs, they hold what
    // it was given.
    int creates = 0, frees = 0, sets = 0;
    int hotX = -9, hotY = -9, width = 0, height = 0;
    std::vector<uint32_t> argb;
    int setKind = -9;
    void *setPointer = nullptr;
    std::vector<void *> freed;
    std::vector<int> visible;
    int fail = 0;
};
inline AdapterLog Log;
inline int Token[64];

// While Log.fail is set, it returns before touching the log, so a refused image leaves no trace.
// Otherwise the pixels are copied, so tests can read them after the call has returned.
inline void *AdapterCreatePointer(const uint32_t *pixels, int width, int height, int hotX, int hotY,
                                  vxTagItem *)
{
    if (Log.fail) return nullptr;
    Log.hotX = hotX;
    Log.hotY = hotY;
    Log.width = width;
    Log.height = height;
    Log.argb.assign(pixels, pixels + width * height);
    // The address serves only as an identity for tests to compare: the first create yields
    // &Token[0], the second &Token[1]. The index wraps, so the 65th create would repeat the first
    // address.
    return &Token[Log.creates++ % 64];
}
inline void AdapterFreePointer(void *pointer)
{
    Log.frees++;
    Log.freed.push_back(pointer);
}
inline int AdapterSetPointer(void *, int kind, void *pointer)
{
    Log.sets++;
    Log.setKind = kind;
    Log.setPointer = pointer;
    return 0;
}
inline int AdapterShowHidePointer(void *, int show)
{
    Log.visible.push_back(show);
    return 0;
}

// Each test starts with display 1 linked, current and not yet wired to the fake adapter; a test
// that wants pointer calls recorded must call UseAdapter itself.
class GraphicsDTest : public libtest::CommandTest
{
  protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        static const CommandTableEntry commands[] = {
            {"createclipregion", CreateClipRegionCommand},
            {"setclipregion", SetClipRegionCommand},
            {"freeclipregion", FreeClipRegionCommand},
            {"createpointer", CreatePointerCommand},
            {"setpointer", SetPointerCommand},
            {"freepointer", FreePointerCommand},
            {"showpointer", ShowPointerCommand},
            {"hidepointer", HidePointerCommand},
            {"asyncdrawframe", AsyncDrawFrameCommand},
            {"finishasyncdraw", FinishAsyncDrawCommand},
            {"cancelasyncdraw", CancelAsyncDrawCommand},
        };
        libtest::SetGlobalCommands(state, commands);
        // Log is one global for the whole program, so without this reset the counts of an earlier
        // test would carry over.
        Log = AdapterLog{};
        display = MakeDisplay(1);
        CurrentDisplay = display;
    }
    void TearDown() override
    {
        // Runs first, while the VM, the brushes, the displays and any installed adapter still
        // exist, so that freeing a pointer image can still reach the adapter.
        FreeClipPointerAsyncObjects(state);
        for (int id : brushes_)
            FreeBrushIfUnused(state, ObjectId{id, nullptr}, 0);
        // The installed adapter is a member of this fixture, so the global pointer to it must be
        // cleared before the fixture is destroyed.
        SetInstalledDisplayAdapter(nullptr);
        for (DisplayObject *d : displays_) {
            // Unlinking comes before the delete so that the display list does not keep a pointer
            // to freed memory.
            UnlinkDisplay(d);
            delete d->bgpic;
            delete d;
        }
        CurrentDisplay = nullptr;
        CommandTest::TearDown();
    }

    // The display and its picture belong to displays_ and are deleted in TearDown, so tests must
    // not delete them. A second call adds another display to the list but does not make it
    // current.
    DisplayObject *MakeDisplay(int id)
    {
        auto *d = new DisplayObject{};
        d->header.type = 21;
        d->header.id = id;
        d->width = 320;
        d->height = 200;
        d->outputType = 21;
        d->bgpic = new BGPicRecord{};
        d->bgpic->displayWidth = 320;
        d->bgpic->displayHeight = 200;
        LinkDisplay(d);
        displays_.push_back(d);
        return d;
    }

    // An open display under the fake adapter.
    void UseAdapter()
    {
        adapter_ = PluginInfo{};
        // The plugin table stores one general function type, so the cast hides the real signature;
        // whoever calls the entry has to use the parameters of the function stored here.
        adapter_.display.CreatePointer = reinterpret_cast<vxFunction>(AdapterCreatePointer);
        adapter_.display.FreePointer = reinterpret_cast<vxFunction>(AdapterFreePointer);
        adapter_.display.SetPointer = reinterpret_cast<vxFunction>(AdapterSetPointer);
        adapter_.display.ShowHidePointer = reinterpret_cast<vxFunction>(AdapterShowHidePointer);
        SetInstalledDisplayAdapter(&adapter_);
        display->state = DISPSTATE_OPEN;
    }

    // A brush of the colour, with a mask whose set bits are where inMask answers true.
    template <class F> void MakeBrush(int id, int width, int height, uint32_t colour, bool withMask, F inMask)
    {
        // The ASSERT macros return from MakeBrush alone, so after a failure here the calling test
        // goes on without its brush.
        BitMap *bitmap = NewBitMap(width, height, 0, nullptr);
        ASSERT_NE(bitmap, nullptr);
        std::vector<uint32_t> pixels(static_cast<size_t>(width * height), colour);
        WriteARGBToBitMap(pixels.data(), 0, 0, width * 4, bitmap, 0, 0, width, height);
        BitMap *mask = nullptr;
        if (withMask) {
            mask = NewMask(nullptr, width, height, 1, nullptr, 0);
            ASSERT_NE(mask, nullptr);
            auto *bits = reinterpret_cast<uint8_t *>(QueryBitMapAttr(mask, BMATTR_MASK_DATA));
            auto bpr = static_cast<int>(QueryBitMapAttr(mask, BMATTR_MASK_BPR));
            // Rows are bpr bytes apart and the leftmost pixel is the highest bit: x = 10 lands in
            // byte 1 with the bit 0x80 >> 2 = 0x20. The loop only sets bits and never clears them.
            for (int y = 0; y < height; y++)
                for (int x = 0; x < width; x++)
                    if (inMask(x, y)) bits[y * bpr + (x >> 3)] |= static_cast<uint8_t>(0x80 >> (x & 7));
        }
        ObjectId brushId{id, nullptr};
        ASSERT_EQ(NewBrushRecord(&brushId, 0, width, height, width, 0, nullptr, bitmap, -1, mask, nullptr,
                                 nullptr, nullptr),
                  0);
        // Recorded only after the brush exists, so TearDown frees just the ids that were really
        // made.
        brushes_.push_back(id);
    }

    // Clearing the stack first means that, after success, the chunk's results start at index 1 and
    // Top() counts nothing else. A load error is returned before anything runs.
    ErrorCode RunAsm(const std::string &text)
    {
        std::vector<uint8_t> chunk = vxasm::Assemble(text);
        lua_settop(state, 0);
        ErrorCode code = VmLoadBuffer(state, chunk.data(), chunk.size(), "=test");
        if (code != 0) return code;
        return lua_pcall(state, 0, VM_MULTRET, 0);
    }

    // Walks the next links from the head; an empty list, given as null, counts as 0.
    static int Count(ObjectHeader *list)
    {
        int n = 0;
        for (; list; list = list->next)
            n++;
        return n;
    }

    DisplayObject *display = nullptr;
    std::vector<DisplayObject *> displays_;

  private:
    std::vector<int> brushes_;
    PluginInfo adapter_{};
};

} // namespace gdtest
