// Asynchronous draws with a hand-made maker: the per-frame command, finishing, cancelling,
// frame jumps with layers, the messages the maker receives, and every refusal.
#include "graphics_d_fixture.h"

#include "common/memory.h"
#include "display/display_state.h"
#include "gfx/bitmap/bitmap.h"
#include "kernel/registry/object_types.h"
#include "objects/layer/layer_records.h"

namespace
{

using gdtest::GraphicsDTest;
using libtest::Arg;

// Stands for a transition effect of `count` frames.
struct Maker {
    // DrawFrame adds one to current on each successful frame and reports done when it equals
    // count, so a maker left at 3 is done on its third drawn frame.
    int current = 0, count = 3;
    // A non-zero code makes the frame or jump call fail with it and leaves current where it was.
    ErrorCode frameError = 0, jumpError = 0;
    // QueryFn hands out these addresses as they are, so a test that only compares them may use the
    // address of a plain int.
    void *layer = nullptr, *target = nullptr;
    // Keeps frames and logged queries in order of arrival; the frame count, current frame and
    // target queries leave no entry.
    std::vector<std::string> log;
    std::vector<std::pair<int, int>> cancels;
    std::vector<int> finishes;
    // A maker that ends its own object from its frame, finish or jump call.
    VmState *endState = nullptr;
    // While this is null, EndSelfIn does nothing. It can be set only after the record has been
    // created, since it is the record's own address.
    AsyncDraw *endSelf = nullptr;
    const char *endIn = "";
    void EndSelfIn(const char *call)
    {
        // Wrapping endIn in std::string compares the text instead of two pointers. The object is
        // named by its handle, with 0 as the number.
        if (endSelf && std::string(endIn) == call) RemoveAsyncDraw(endState, ObjectId{0, endSelf}, 0);
    }
};

ErrorCode DrawFrame(void *user, int32_t *done)
{
    auto *m = static_cast<Maker *>(user);
    m->log.push_back("draw");
    // The entry is logged first, so the log shows the call even when the object ends here. The
    // maker belongs to the test, not to the record, so m stays valid afterwards.
    m->EndSelfIn("frame");
    // A failing frame returns before done and current are touched.
    if (m->frameError) return m->frameError;
    *done = ++m->current == m->count;
    return 0;
}
void FinishFn(void *user, int done)
{
    auto *m = static_cast<Maker *>(user);
    m->finishes.push_back(done);
    m->EndSelfIn("finish");
}
void CancelFn(void *user, int how, int how2)
{
    static_cast<Maker *>(user)->cancels.emplace_back(how, how2);
}
intptr_t QueryFn(int message, void *data, void *user)
{
    auto *m = static_cast<Maker *>(user);
    switch (message) {
    case ADQ_FRAMECOUNT:
        return m->count;
    case ADQ_CURRENTFRAME:
        return m->current;
    case ADQ_JUMP:
        // The frame number travels in the pointer value itself and is not an address, so a jump to
        // frame 5 logs "jump 5".
        m->log.push_back("jump " + std::to_string(reinterpret_cast<intptr_t>(data)));
        m->EndSelfIn("jump");
        if (!m->jumpError) m->current = static_cast<int>(reinterpret_cast<intptr_t>(data));
        return m->jumpError;
    case ADQ_SHOWFRAME:
        m->log.push_back("show");
        return 0;
    // Layer and target are answered through data, whereas the frame queries answer with the return
    // value.
    case ADQ_LAYER:
        m->log.push_back("layer?");
        *static_cast<void **>(data) = m->layer;
        return 0;
    case ADQ_TARGET:
        *static_cast<void **>(data) = m->target;
        return 0;
    case ADQ_DRAWING:
        m->log.push_back("drawing " + std::to_string(reinterpret_cast<intptr_t>(data)));
        return 0;
    default:
        // Messages without a case are logged by number, which lets a test see that a notification
        // arrived.
        m->log.push_back("message " + std::to_string(message));
        return 0;
    }
}

class AsyncDrawTest : public GraphicsDTest
{
  protected:
    // The maker's address becomes the user pointer of the callbacks, so the maker must outlive the
    // record. ASSERT needs a void function, hence the EXPECT here.
    AsyncDraw *Make(Maker &maker, int kind = ADF_FX)
    {
        AsyncDraw *record = nullptr;
        EXPECT_EQ(NewAsyncDraw(kind, DrawFrame, 0, FinishFn, CancelFn, QueryFn, &maker, &record), 0);
        return record;
    }
    ErrorCode Frame(AsyncDraw *record, std::vector<Arg> more = {})
    {
        // The handle goes in front, so callers pass only the arguments that follow the object.
        more.insert(more.begin(), Arg::LightArg(record));
        return Call("AsyncDrawFrame", more);
    }
    int Bool() { return VmToBoolean(state, 1); }
};

// With three frames the loop makes four calls: three draw and answer false, and the fourth
// finishes the object and answers true.
TEST_F(AsyncDrawTest, ScriptLoopEndsOnceAfterTheLastFrame)
{
    Maker maker;
    AsyncDraw *record = Make(maker);
    // The script reaches the record through a global holding its address as light userdata.
    lua_pushstring(state, "adh");
    lua_pushlightuserdata(state, record);
    lua_settable(state, VM_GLOBALSINDEX);
    // Counts the calls until AsyncDrawFrame answers true.
    ASSERT_EQ(RunAsm(R"(
        loadconst r5 0
    loop:
        add r5 r5 1
        getglobal r0 "asyncdrawframe"
        getglobal r1 "adh"
        call r0 2 2
        test r0 r0 0
        jump loop
        return r5 2
    )"),
              0);
    EXPECT_EQ(Number(1), 4);
    EXPECT_EQ(maker.current, 3);
    // The finish call receives 1 because the last frame had been drawn, and the cancel call
    // follows it with 1 for both values.
    EXPECT_EQ(maker.finishes, (std::vector<int>{1}));
    EXPECT_EQ(maker.cancels, (std::vector<std::pair<int, int>>{{1, 1}}));
    EXPECT_EQ(AsyncDrawList, nullptr);
    // The record has left the list, so its old handle is refused with the general lookup error.
    EXPECT_EQ(Frame(record), ERR_FINDARRAY);

    // A number id that names none gets the kind's own message.
    Maker second;
    AsyncDraw *numbered = Make(second);
    // Set by hand so that the record is found by number instead of by handle.
    numbered->header.id = 9;
    numbered->header.handle = nullptr;
    // Cancelling before the last frame passes 0 for both values, and the object is gone for the
    // three commands after it.
    ASSERT_EQ(Call("CancelAsyncDraw", {9}), 0);
    EXPECT_EQ(second.cancels, (std::vector<std::pair<int, int>>{{0, 0}}));
    EXPECT_EQ(Call("AsyncDrawFrame", {9}), ERR_FINDASYNCDRAW);
    EXPECT_EQ(Call("FinishAsyncDraw", {9}), ERR_FINDASYNCDRAW);
    EXPECT_EQ(Call("CancelAsyncDraw", {9}), ERR_FINDASYNCDRAW);
    EXPECT_EQ(Call("AsyncDrawFrame"), ERR_MISSINGPARAMTR);
}

TEST_F(AsyncDrawTest, OutputAndDisplayRefusals)
{
    Maker maker;
    AsyncDraw *record = Make(maker);
    // The two brush rows differ only in doubleBuffered and show that the double buffer is checked
    // before the output type.
    struct Case {
        int outputType, doubleBuffered;
        ErrorCode code;
    } cases[] = {
        {OUTPUT_BRUSH, 0, ERR_SELECTBRUSH},
        {OUTPUT_BRUSH, 1, ERR_ENDDOUBLEBUFFER},
        {OUTPUT_MASK, 0, ERR_SELECTMASK},
        {OUTPUT_ALPHA, 0, ERR_SELECTALPHACHANNEL},
    };
    for (const Case &c : cases) {
        display->outputType = c.outputType;
        display->doubleBuffered = c.doubleBuffered;
        EXPECT_EQ(Frame(record), c.code) << c.outputType;
    }
    // Back to plain display output, or these refusals would hide the ones tested next.
    display->outputType = OUTPUT_DISPLAY;
    display->doubleBuffered = 0;

    // The record was made before this second display became current, so drawing it now is refused.
    CurrentDisplay = MakeDisplay(2);
    EXPECT_EQ(Frame(record), ERR_ADFWRONGDISP);
    CurrentDisplay = display;

    // A frame number needs layers to be on; the calls above gave none and did not meet this check.
    EXPECT_EQ(Frame(record, {2}), ERR_NOLAYERS);
    display->layersOn = 1;
    // Frame 4 lies past the maker's 3 frames, and the object is not done yet.
    EXPECT_EQ(Frame(record, {4}), ERR_ANIMFRAME);
    // None of the refusals got as far as a draw, a jump or another logged query.
    EXPECT_TRUE(maker.log.empty());

    // A frame that fails hands its error back and the object stays.
    maker.frameError = ERR_MEM;
    EXPECT_EQ(Frame(record), ERR_MEM);
    EXPECT_EQ(Count(AsyncDrawList), 1);
    maker.frameError = 0;
    maker.jumpError = ERR_ANIMFRAME;
    // From frame 0 the next frame would be 1, so 3 is a jump and meets jumpError.
    EXPECT_EQ(Frame(record, {3}), ERR_ANIMFRAME);
    EXPECT_TRUE(maker.cancels.empty());
    FreeAllAsyncDraws(state); // before the makers go out of scope
}

TEST_F(AsyncDrawTest, FrameArgumentWithLayers)
{
    display->layersOn = 1;
    Maker maker;
    maker.count = 5;
    AsyncDraw *record = Make(maker);
    struct Step {
        int frame;
        bool result;
        int current;
        std::vector<std::string> log;
    };
    // The steps depend on their order, because each starts from the frame the previous one left.
    // After {-3} the maker stands at 2, so 3 is drawn as the next frame and not jumped to.
    const Step steps[] = {
        {0, false, 1, {"draw"}},           // 0 draws the next frame
        {1, false, 1, {}},                 // the current frame: nothing drawn
        {-3, false, 2, {"draw"}},          // below 0 counts as 0
        {3, false, 3, {"draw"}},           // current + 1 draws the next frame
        {1, false, 1, {"jump 1", "show"}}, // a jump shows the frame without a picture output
        {5, true, 5, {"jump 5", "show"}},  // a jump to the last frame answers true
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.frame);
        maker.log.clear();
        ASSERT_EQ(Frame(record, {s.frame}), 0);
        EXPECT_EQ(Bool(), s.result);
        EXPECT_EQ(maker.current, s.current);
        EXPECT_EQ(maker.log, s.log);
    }
    // Reaching the last frame answers true but keeps the object; it takes one more call to remove
    // it.
    EXPECT_EQ(Count(AsyncDrawList), 1);
    // Past the end once done: finished, and gone.
    ASSERT_EQ(Frame(record, {6}), 0);
    EXPECT_TRUE(Bool());
    EXPECT_EQ(maker.cancels, (std::vector<std::pair<int, int>>{{1, 1}}));
    EXPECT_EQ(AsyncDrawList, nullptr);
}

TEST_F(AsyncDrawTest, PictureOutputFramesAreBracketedAndMarkTheLayer)
{
    display->layersOn = 1;
    vxLayer *layer = nullptr;
    // The layer lies at 4, 4 and is 8 by 8 pixels, so it covers 4 to 11 in both directions.
    ASSERT_EQ(AddImageLayer(state, OBJ_BRUSH, nullptr, 0, 0, 4, 4, 8, 8, nullptr, nullptr,
                            NewBitMap(8, 8, 0, nullptr), nullptr, nullptr, -1, 0, &layer),
              0);
    display->outputType = OUTPUT_BGPIC;
    Maker maker;
    maker.layer = layer;
    maker.count = 5;
    AsyncDraw *record = Make(maker);
    ASSERT_EQ(Frame(record), 0);
    // The layer is asked for after the drawing state has ended, so that its area can be marked.
    EXPECT_EQ(maker.log, (std::vector<std::string>{"drawing 1", "draw", "drawing 0", "layer?"}));
    maker.log.clear();
    // The maker stands at 1, so 3 is a jump. With a picture as output it is neither bracketed nor
    // followed by "show".
    ASSERT_EQ(Frame(record, {3}), 0);
    EXPECT_EQ(maker.log, (std::vector<std::string>{"jump 3", "layer?"}));
    // A failed frame still ends the drawing state.
    maker.log.clear();
    maker.frameError = ERR_MEM;
    EXPECT_EQ(Frame(record), ERR_MEM);
    EXPECT_EQ(maker.log, (std::vector<std::string>{"drawing 1", "draw", "drawing 0", "layer?"}));
    // The layer's area was collected for the repaint.
    ASSERT_GT(display->dirtyRects.count, 0);
    EXPECT_EQ(display->dirtyRects.entries[0].x1, 4);
    // The edges are inclusive: 4 + 8 - 1 gives 11.
    EXPECT_EQ(display->dirtyRects.entries[0].y2, 11);
    FreeAllAsyncDraws(state);
    FreeAllLayers(state, display->bgpic, 1, 0);
    // The entries are released by hand, and the reset below keeps the display from holding a
    // pointer to them.
    MemFree(display->dirtyRects.entries);
    display->dirtyRects = DirtyRectArray{};
}

// The maker may end its own object while the player is calling it: the call returns to a
// record that is still there (the sanitizer build sees any use after free), the object is
// gone, and the maker was cancelled once.
TEST_F(AsyncDrawTest, AMakerMayEndItsObjectWhileCalled)
{
    display->layersOn = 1;
    display->outputType = OUTPUT_BGPIC;
    // Each expected log stops at the call that ended the object: there is no "drawing 0" and no
    // "layer?" after it.
    const struct {
        const char *endIn;
        const char *command;
        std::vector<Arg> more;
        int done; // the object's done flag before the call
        std::vector<std::string> log;
        std::vector<int> finishes;
    } cases[] = {
        {"frame", "AsyncDrawFrame", {}, 0, {"drawing 1", "draw"}, {}},
        {"frame", "AsyncDrawFrame", {0}, 0, {"drawing 1", "draw"}, {}},
        {"jump", "AsyncDrawFrame", {3}, 0, {"jump 3"}, {}},
        {"finish", "AsyncDrawFrame", {}, 1, {}, {1}},
        {"finish", "FinishAsyncDraw", {}, 0, {}, {0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.command) + " ending in its " + c.endIn);
        Maker maker;
        // Only an address that is not null; a query for it would add "layer?" to the log and fail
        // the comparison.
        int layer = 0;
        maker.layer = &layer;
        maker.count = 5;
        AsyncDraw *record = Make(maker);
        // With done already set, AsyncDrawFrame goes to the finish call instead of drawing.
        record->done = c.done;
        maker.endState = state;
        maker.endSelf = record;
        maker.endIn = c.endIn;
        std::vector<Arg> args = c.more;
        args.insert(args.begin(), Arg::LightArg(record));
        ASSERT_EQ(Call(c.command, args), 0);
        EXPECT_EQ(maker.log, c.log);
        EXPECT_EQ(maker.finishes, c.finishes);
        // Both values are 0 even for the row with done set, because the cancel comes from the
        // maker's own RemoveAsyncDraw call with 0.
        EXPECT_EQ(maker.cancels, (std::vector<std::pair<int, int>>{{0, 0}}));
        EXPECT_EQ(AsyncDrawList, nullptr);
    }
}

TEST_F(AsyncDrawTest, FinishCancelAndFreeAllCallTheMakerOnce)
{
    Maker a, b, c, d;
    AsyncDraw *ra = Make(a);
    AsyncDraw *rb = Make(b);
    Make(c, ADF_MOVEOBJECT);
    Make(d, ADF_ANIM);
    // One of three frames is drawn, so finishing now reports 0.
    ASSERT_EQ(Frame(ra), 0);
    ASSERT_EQ(Call("FinishAsyncDraw", std::vector<Arg>{Arg::LightArg(ra)}), 0);
    EXPECT_EQ(a.finishes, (std::vector<int>{0}));
    EXPECT_EQ(a.cancels, (std::vector<std::pair<int, int>>{{0, 0}}));
    b.current = 2;
    // The value passed to finish follows the record's flag, not the maker's count, which stands at
    // 2 of 3.
    rb->done = 1;
    ASSERT_EQ(Call("FinishAsyncDraw", std::vector<Arg>{Arg::LightArg(rb)}), 0);
    EXPECT_EQ(b.finishes, (std::vector<int>{1}));
    EXPECT_EQ(b.cancels, (std::vector<std::pair<int, int>>{{1, 1}}));
    // The records of c and d are still alive on this display.
    EXPECT_TRUE(IsDisplayAsyncDrawn(display));
    // Freeing cancels the remaining makers without a finish call.
    FreeAllAsyncDraws(state);
    EXPECT_EQ(c.cancels, (std::vector<std::pair<int, int>>{{0, 0}}));
    EXPECT_EQ(d.cancels, (std::vector<std::pair<int, int>>{{0, 0}}));
    EXPECT_TRUE(c.finishes.empty());
    EXPECT_FALSE(IsDisplayAsyncDrawn(display));
}

TEST_F(AsyncDrawTest, QueriesOverAllObjects)
{
    Maker move, fx, other;
    int layer = 0, target = 0, otherLayer = 0;
    move.target = &layer; // only effects are asked for their target
    fx.target = &target;
    fx.layer = &layer;
    other.layer = &otherLayer;
    Make(move, ADF_MOVEOBJECT);
    Make(fx);
    Make(other, ADF_ANIM);
    EXPECT_EQ(GetAsyncDrawDisplay(), &target);
    EXPECT_TRUE(IsLayerAsyncDrawn(&layer));
    EXPECT_TRUE(IsLayerAsyncDrawn(&otherLayer));
    EXPECT_FALSE(IsLayerAsyncDrawn(&target));
    // The move maker has a null layer, so a plain comparison of pointers would wrongly match here.
    EXPECT_FALSE(IsLayerAsyncDrawn(nullptr));
    // This message has no case in QueryFn and ends in its default branch, which logs it as number
    // 0.
    NotifyAsyncDraws(ADQ_LAYERREPLACED, nullptr);
    for (Maker *m : {&move, &fx, &other})
        EXPECT_EQ(m->log.back(), "message 0");
    // A record without a query function answers nothing.
    AsyncDraw *bare = nullptr;
    // Without any callback the record must still pass through notification, a frame and
    // cancelling; its frame succeeds and answers false.
    ASSERT_EQ(NewAsyncDraw(ADF_FX, nullptr, 0, nullptr, nullptr, nullptr, nullptr, &bare), 0);
    NotifyAsyncDraws(ADQ_LAYERREPLACED, nullptr);
    ASSERT_EQ(Frame(bare), 0);
    EXPECT_FALSE(Bool());
    ASSERT_EQ(Call("CancelAsyncDraw", std::vector<Arg>{Arg::LightArg(bare)}), 0);
    FreeAllAsyncDraws(state);
}

} // namespace
