// Displays made by hand and linked into the list, windows under SDL's dummy driver, and the
// recording display adapter of the test plug-ins, with what it saw.
#pragma once

#include "display/adapter/display_routing.h"
#include "display/adapter/installed_adapter.h"
#include "display/display_object.h"
#include "display/displays/display_list.h"
#include "kernel/events/event_queue.h"
#include "objects/bgpic/bgpic.h"
#include "platform/app.h"
#include "platform/bitmaps.h"
#include "platform/os_types.h"
#include "platform/startup_hooks.h"
#include "platform/window.h"
#include "player/player.h"
#include "plugins/display_adapter.h"
#include "plugins/plugins.h"

#include "../../plugins/fixtures/dispadapter_log.h"

#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace adaptertest
{

// Gives each display test a running event queue, display list and platform layer, with helpers
// that build displays and load a recording adapter plug-in. SetUp starts the layers; TearDown
// unlinks the displays before their memory goes, uninstalls the adapter before its library is
// freed and resets globals that tests change. A test makes a display with a real window or a
// stand-alone handle, drives the routing code, then reads pixels from the back store, calls from
// the adapter's log or events from the queue. Posted is a comparable copy of one queued event.
struct Posted {
    int kind, a, b, c;
    void *data;
    bool operator==(const Posted &o) const
    {
        return kind == o.kind && a == o.a && b == o.b && c == o.c && data == o.data;
    }
};

// Lets the test framework print an event in a failure. The data pointer is left out, so two events
// that differ just in data print alike.
inline std::ostream &operator<<(std::ostream &out, const Posted &p)
{
    return out << "{" << p.kind << ", " << p.a << ", " << p.b << ", " << p.c << "}";
}

class AdapterTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_EQ(InitEventQueue(), 0);
        EventMaxAge = -1;
        ASSERT_EQ(InitDisplayList(), 0);
        ASSERT_EQ(OsCheckSystem(), 0);
        ASSERT_EQ(OsInitApplication(), 0);
    }

    // Runs even when SetUp or the test body failed, so it has to cope with a plug-in that was not
    // loaded.
    void TearDown() override
    {
        for (DisplayObject *display : displays_) {
            // Takes the head until the list is empty, which relies on each detach removing that
            // head.
            while (display->satellites)
                DetachDisplaySatellite(display->satellites);
            // The objects live in owned_ until the fixture is destroyed, so the list and the queue
            // must let go of them first.
            UnlinkDisplay(display);
            ForgetDisplayEvents(display);
        }
        // Covers just the displays from OpenWindowDisplay. The handle of an AdapterDisplay points
        // into handles_ and must not be released as platform data.
        for (DisplayObject *display : windows_)
            OsFreeDisplayData(display);
        windows_.clear();
        displays_.clear();
        // The installed adapter is the plug-in's own info record, so it is removed before
        // FreePlugin below.
        SetInstalledDisplayAdapter(nullptr);
        InstalledRequesterAdapter = nullptr;
        RequiringPlugins = 0;
        RecordingDisplay = nullptr;
        Player.currentApplet = nullptr;
        Player.shuttingDown = 0;
        OsSetDisplayPixelFormat(-1);
        FreeDisplayScaleCache();
        if (plugin_) FreePlugin(plugin_);
        plugin_ = nullptr;
        OsShutdown();
        ShutdownEventQueue(nullptr);
        FreeEventQueue();
    }

    // A closed display of the size, linked into the list, with a plain picture.
    DisplayObject *NewDisplay(int id, int width, int height)
    {
        auto display = std::make_unique<DisplayObject>();
        display->header.type = 21;
        display->header.id = id;
        display->width = width;
        display->height = height;
        display->outputType = 21;
        display->modeOptions.displayMode = DISPMODE_WINDOWED;
        for (auto &handler : display->handlers)
            handler = {-1, -1};
        auto picture = std::make_unique<BGPicRecord>();
        picture->transparentColor = -1;
        picture->displayWidth = width;
        picture->displayHeight = height;
        // The display holds a plain pointer; pictures_ keeps the record alive for the whole test.
        display->bgpic = picture.get();
        pictures_.push_back(std::move(picture));
        LinkDisplay(display.get());
        AddEventDisplay(display.get());
        displays_.push_back(display.get());
        owned_.push_back(std::move(display));
        return displays_.back();
    }

    // A display with an open window of the dummy driver: drawing lands in its back store.
    DisplayObject *OpenWindowDisplay(int id, int width, int height)
    {
        DisplayObject *display = NewDisplay(id, width, height);
        display->x = 40, display->y = 30;
        // EXPECT instead of ASSERT, because ASSERT can be used only in functions that return void.
        EXPECT_EQ(OsCreateDisplayData(nullptr, display), 0);
        windows_.push_back(display);
        EXPECT_EQ(OsGetWindowBorders(display), 0);
        EXPECT_EQ(OsOpenWindow(display, 1, nullptr, nullptr), 0);
        return display;
    }

    // An open display of the adapter: its handle is a word of the test.
    DisplayObject *AdapterDisplay(int id, int width, int height)
    {
        DisplayObject *display = NewDisplay(id, width, height);
        // NewDisplay has already added the display, so the first one gets word 1 and the eighth
        // word 0. Handles are distinct for up to eight displays; the ninth shares that of the
        // first.
        display->windowHandle = &handles_[displays_.size() % 8];
        display->state = DISPSTATE_OPEN;
        return display;
    }

    static uint32_t StorePixel(DisplayObject *display, int x, int y)
    {
        SDL_Surface *store = static_cast<OsDisplayData *>(display->windowHandle)->backStore;
        // The pitch counts bytes, so the row is found on a byte pointer and x then steps in 32-bit
        // pixels. The mask drops the top byte, so results compare with plain RGB values.
        return reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(store->pixels) + y * store->pitch)[x] &
               0xFFFFFF;
    }

    // Loads the recording adapter (not yet installed).
    PluginInfo *LoadAdapter()
    {
        uint32_t capabilities = 0;
        const auto path = std::filesystem::path(VX_BINARY_DIR) / "plugin-fixtures" / "dispadapter.vxp";
        EXPECT_EQ(LoadPluginFile(path.c_str(), &capabilities, &plugin_), 0);
        if (!plugin_) return nullptr;
        log_ = Symbol<TestAdapterLogFunction>("TestAdapterRecord")();
        return plugin_->info;
    }

    // Loads and installs the recording adapter with the flags and tags.
    PluginInfo *InstallAdapter(uint32_t flags, std::vector<vxTagItem> tags = {})
    {
        PluginInfo *info = plugin_ ? plugin_->info : LoadAdapter();
        // Adds the end marker, so callers pass just their own tags.
        tags.push_back({0, 0});
        // Installation is refused with ERR_SETADAPTER unless this is set, so it is raised for the
        // call alone.
        RequiringPlugins = 1;
        EXPECT_EQ(Symbol<TestInstallFunction>("TestInstall")(flags, tags.data()), 0);
        RequiringPlugins = 0;
        return info;
    }

    // Looks the name up in the loaded library itself, so the test works on the same log that the
    // adapter writes.
    template <typename F> F Symbol(const char *name)
    {
        void *symbol = plugin_ ? dlsym(plugin_->library, name) : nullptr;
        EXPECT_NE(symbol, nullptr) << name;
        return reinterpret_cast<F>(symbol);
    }

    // The calls of the operation that the adapter recorded.
    std::vector<TestAdapterCall> Calls(int op) const
    {
        // Returns copies, so a result fetched earlier survives ClearLog but does not grow with
        // later calls.
        std::vector<TestAdapterCall> out;
        for (int i = 0; log_ && i < log_->calls; i++)
            if (log_->call[i].op == op) out.push_back(log_->call[i]);
        return out;
    }

    std::vector<TestSatelliteMessage> Messages() const
    {
        return log_ ? std::vector<TestSatelliteMessage>(log_->message, log_->message + log_->messages)
                    : std::vector<TestSatelliteMessage>{};
    }

    void ClearLog()
    {
        // Resets the counters alone; the old records stay until new ones overwrite them.
        if (log_) log_->calls = log_->messages = 0;
    }

    // Takes every queued event of the display.
    std::vector<Posted> Take(DisplayObject *display)
    {
        std::vector<Posted> out;
        // Events are read by rising index under the lock and dropped after it is released. The
        // drop names no display, so a test must not count on finding another display's events
        // afterwards.
        LockEventQueue();
        QueuedEventRecord record;
        for (int n = 0; GetQueuedEvent(nullptr, n, &record, 0); n++)
            if (record.display == display)
                out.push_back({record.kind, record.a, record.b, record.c, record.data});
        UnlockEventQueue();
        DropEvents(nullptr, -1, 1);
        return out;
    }

    PluginHandle *plugin_ = nullptr;
    // Points into the plug-in, so it is good only while the library is loaded; null until
    // LoadAdapter succeeds.
    TestAdapterLog *log_ = nullptr;
    std::vector<DisplayObject *> displays_;
    std::vector<std::unique_ptr<DisplayObject>> owned_;
    std::vector<std::unique_ptr<BGPicRecord>> pictures_;
    int handles_[8] = {};
    std::vector<DisplayObject *> windows_;
};

} // namespace adaptertest
