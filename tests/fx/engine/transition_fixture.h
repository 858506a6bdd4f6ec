// A live display with brushes and pictures on which transition effects run through
// RunTransitionEffect: requests as the commands fill them, the pieces the renderers report,
// and the vertical-blank waits counted through the frame clock.
#pragma once

#include "text/text/text_library_fixture.h"

#include "common/error_codes.h"
#include "display/double_buffer/double_buffer.h"
#include "fx/engine/effect_ids.h"
#include "fx/engine/effect_pieces.h"
#include "fx/engine/effect_request.h"
#include "fx/engine/transition_engine.h"
#include "gfx/graphics/async_draw.h"
#include "gfx/graphics/frame_rate.h"
#include "kernel/registry/object_types.h"

#include <set>
#include <vector>

namespace fxtest
{

using outputtest::Image;
using outputtest::PatternImage;

// What the renderers showed of the running request, gathered by the piece observer.
struct Watched {
    int pieces = 0;
    std::set<int> effects;
    int count = 0;
    int transitionRunning = 0;
    void (*during)() = nullptr; // runs at the first piece, once
};
inline Watched Seen;

inline void WatchPiece(const EffectRequest *request, int, int, int, int, int)
{
    if (Seen.pieces++ == 0 && Seen.during) Seen.during();
    Seen.effects.insert(request->effect);
    Seen.count = request->count;
    Seen.transitionRunning |= TransitionRunning;
}

// A clock that moves on a second per reading, so that the limiter never sleeps and each
// vertical-blank wait reads it exactly once.
inline int ClockReadings = 0;
inline int64_t ClockSeconds = 0; // never goes back, whatever a test does to the count
inline int64_t CountingClock()
{
    ++ClockReadings;
    return ++ClockSeconds * 1000000;
}
inline void NoDelay(int) {}
inline const FrameClock kCountingClock{CountingClock, NoDelay};

class FxEngineTest : public texttest::TextLibraryTest
{
  protected:
    void SetUp() override
    {
        TextLibraryTest::SetUp();
        SetFrameClock(&kCountingClock);
        ClockReadings = 0;
        Seen = Watched{};
        EffectPieceObserver = WatchPiece;
        shown_ = ObjectId{bgpic->header.id, bgpic->header.handle};
        display->layersOn = 0;
    }
    void TearDown() override
    {
        EffectPieceObserver = nullptr;
        FreeAllAsyncDraws(state);
        if (display->bgpic != bgpic) ShowBGPic(state, shown_, 0, 0, 0, nullptr, nullptr);
        for (int id : pictures_)
            FreeBGPicIfUnused(state, ObjectId{id, nullptr}, 0);
        SetFrameClock(nullptr);
        TextLibraryTest::TearDown();
    }

    // A request as a command fills it.
    EffectRequest Request(int kind, int target, int effect, int speed = EFFECT_NORMALSPEED)
    {
        EffectRequest request{};
        request.vm = state;
        request.kind = kind;
        request.target = ObjectId{target, nullptr};
        request.effect = effect;
        request.speed = speed;
        request.parameter = EFFECT_RANDOM_PARAMETER;
        request.undoLevel = 1;
        request.bgpicX = request.bgpicY = EFFECT_POSITION_NOT_GIVEN;
        return request;
    }
    int Run(EffectRequest request)
    {
        lua_settop(state, 0);
        return RunTransitionEffect(&request);
    }

    // A picture of the display's size in one colour, or patterned.
    BGPicRecord *MakePicture(int number, uint32_t colour, int width = kWidth, int height = kHeight)
    {
        BitMap *bitmap = NewBitMap(width, height, 0, nullptr);
        EXPECT_NE(bitmap, nullptr);
        if (colour)
            FillBitMapRect(bitmap, 0, 0, width, height, 0xFF000000u | colour);
        else
            dbtest::Pattern(bitmap, width, height, uint32_t(number));
        BGPicRecord *record = nullptr;
        EXPECT_EQ(NewBGPicRecord(ObjectId{number, nullptr}, IMAGETYPE_RASTER, width, height, width, nullptr,
                                 bitmap, nullptr, -1, nullptr, nullptr, nullptr, &record),
                  0);
        pictures_.push_back(number);
        return record;
    }

    // The RGB the display shows at a point.
    uint32_t At(int x, int y) { return StorePixel(display, x, y); }

    ObjectId shown_{};
    std::vector<int> pictures_;
};

} // namespace fxtest
