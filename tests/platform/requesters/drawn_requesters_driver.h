// Drives a drawn requester from its turn hook: each turn of the requester's loop runs the next
// step, which looks at what the requester shows and pushes SDL events to its window. A timer
// closes the requester when a test forgets to answer it, so no test waits forever.
#pragma once

#include "platform/windows/window_support.h"

#include "platform/linux/requesters/drawn_requesters.h"

#include <SDL2/SDL.h>
#include <atomic>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

namespace vxtest
{

using RequesterStep = std::function<void(const DrawnRequesterView &)>;

// One driver serves one test at a time, and Expect comes before each request. Turn, called through
// the hook on the requester's loop, records the view and runs at most one step. Expire runs from
// SDL's timer, so the two members it touches are atomic.
class RequesterDriver
{
  public:
    RequesterDriver() { Current() = this; }
    ~RequesterDriver()
    {
        if (guard_) SDL_RemoveTimer(guard_);
        DrawnRequesterTurnHook = nullptr;
        Current() = nullptr;
    }

    // The steps of the next requester; the hook is installed until the driver goes.
    void Expect(std::vector<RequesterStep> steps)
    {
        // A timer left from the previous requester would fire against a window that is gone.
        // Zeroing guard_ as well makes the next Turn start a fresh one.
        if (guard_) SDL_RemoveTimer(guard_);
        guard_ = 0;
        steps_ = std::move(steps);
        turn_ = 0;
        turns_ = 0;
        timedOut_ = false;
        DrawnRequesterTurnHook = &RequesterDriver::Turn;
    }

    // What the requester showed at its last turn.
    DrawnRequesterView last;
    std::vector<uint32_t> pixels;
    int turns() const { return turns_; }
    bool timedOut() const { return timedOut_; }

    static void Push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }
    // Queues press and release together, so both wait in SDL's queue when the step returns. The
    // release reuses the same event and so keeps the key and modifiers.
    static void Key(const DrawnRequesterView &view, SDL_Keycode sym, uint16_t mod = 0)
    {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.windowID = view.windowId;
        event.key.state = SDL_PRESSED;
        event.key.keysym.sym = sym;
        event.key.keysym.mod = mod;
        Push(event);
        event.type = SDL_KEYUP;
        event.key.state = SDL_RELEASED;
        Push(event);
    }
    static void Text(const DrawnRequesterView &view, const char *utf8)
    {
        SDL_Event event{};
        event.type = SDL_TEXTINPUT;
        event.text.windowID = view.windowId;
        // The event starts zeroed and the copy stops one byte short, so the text stays terminated.
        // A longer text is cut there, possibly inside a UTF-8 sequence.
        std::strncpy(event.text.text, utf8, sizeof event.text.text - 1);
        Push(event);
    }
    static void Click(const DrawnRequesterView &view, int x, int y)
    {
        SDL_Event event{};
        event.type = SDL_MOUSEBUTTONDOWN;
        event.button.windowID = view.windowId;
        event.button.button = SDL_BUTTON_LEFT;
        event.button.state = SDL_PRESSED;
        event.button.clicks = 1;
        event.button.x = x;
        event.button.y = y;
        Push(event);
        event.type = SDL_MOUSEBUTTONUP;
        event.button.state = SDL_RELEASED;
        Push(event);
    }
    // Clicks the middle of a widget.
    static void Click(const DrawnRequesterView &view, size_t widget)
    {
        // Button returns the widget count when no label matches. That index stops here, so nothing
        // is pushed.
        ASSERT_LT(widget, view.widgets.size());
        const DrawnWidgetView &w = view.widgets[widget];
        Click(view, w.x + w.width / 2, w.y + w.height / 2);
    }
    // The index of the button with that label.
    static size_t Button(const DrawnRequesterView &view, const std::string &label)
    {
        for (size_t i = 0; i < view.widgets.size(); i++)
            if (view.widgets[i].kind == DRAWN_BUTTON && view.widgets[i].text == label) return i;
        ADD_FAILURE() << "no button " << label;
        return view.widgets.size();
    }
    static std::vector<std::string> Labels(const DrawnRequesterView &view)
    {
        std::vector<std::string> labels;
        for (const DrawnWidgetView &w : view.widgets)
            if (w.kind == DRAWN_BUTTON) labels.push_back(w.text);
        return labels;
    }

  private:
    // The hook is a static function without a driver argument, so it finds its driver through this
    // one shared pointer.
    static RequesterDriver *&Current()
    {
        static RequesterDriver *current = nullptr;
        return current;
    }

    // Pushes a close event for the window noted by Turn. Returning 1000 makes SDL call again after
    // a second, in case the first close did not end the requester.
    static Uint32 SDLCALL Expire(Uint32, void *param)
    {
        auto *driver = static_cast<RequesterDriver *>(param);
        driver->timedOut_ = true;
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.event = SDL_WINDOWEVENT_CLOSE;
        event.window.windowID = driver->windowId_.load();
        SDL_PushEvent(&event);
        return 1000;
    }

    static void Turn(const DrawnRequesterView &view)
    {
        RequesterDriver &driver = *Current();
        driver.last = view;
        // The view's pixels belong to the requester, so they are copied and last is pointed at the
        // copy. Tests can then read both after the window has closed.
        driver.pixels.assign(view.pixels, view.pixels + size_t(view.width) * size_t(view.height));
        driver.last.pixels = driver.pixels.data();
        driver.turns_++;
        driver.windowId_ = view.windowId;
        // The timer starts at the first turn, because the window id it needs is known from then
        // on. It allows 8 seconds for the whole requester, not for each step.
        if (!driver.guard_) driver.guard_ = SDL_AddTimer(8000, &RequesterDriver::Expire, &driver);
        // The index moves on before the step runs, and turns beyond the last step do nothing.
        if (driver.turn_ < driver.steps_.size()) driver.steps_[driver.turn_++](view);
    }

    std::vector<RequesterStep> steps_;
    size_t turn_ = 0;
    int turns_ = 0;
    std::atomic<bool> timedOut_{false};
    std::atomic<uint32_t> windowId_{0};
    SDL_TimerID guard_ = 0;
};

} // namespace vxtest
