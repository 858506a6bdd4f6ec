// What each fixed property of an effect id changes when the engine runs it, for every id:
// the old picture taken only where the frames depend on it, blends that mix colours, a
// brush shown only with object effects, transparency kept or flattened, hiding in layer
// mode, the old picture of a hidden layer, steps drawn directly as they were stepped to, the
// buffered steps of a recording, scroll effects that move the layer, the ids hiding runs
// instead, the table of renderers and the random id.
#include "fx/engine/layer_scene_fixture.h"

#include "common/random.h"
#include "fx/piece_test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace fxtest
{
namespace
{

using outputtest::OutputTest;

constexpr uint32_t kBlackRGB = 0x000000u, kWhiteRGB = 0xFFFFFFu;
constexpr uint32_t kMark = 0xFF000000u; // no RGB pixel has it
// Old pictures: patterns in the darkest and the lightest eighth of each channel, and black.
enum : int { DARK = 50, LIGHT = 51, BLACK = 52 };
constexpr int kBlock = 10; // ids per test instance

// The frames a synchronous effect shows: the display at every vertical-blank wait.
using Frames = std::vector<std::vector<uint32_t>>;
inline Frames *Capture = nullptr;
inline DisplayObject *CaptureDisplay = nullptr;
inline int CaptureWidth = 0, CaptureHeight = 0;
int64_t CapturingClock();
// A synchronous effect in layer mode draws into the layer's working images, which the layer
// has only while an effect or a drawing selection uses it.
inline vxLayer *WatchedLayer = nullptr;
inline bool WatchedLayerWorked = false;
const FrameClock kCapturingClock{CapturingClock, NoDelay};

// What the request looked like at its last piece (the set-up may draw one before it has
// taken the old picture).
struct PieceState {
    bool seen = false;
    int layerMode = 0, isScroll = 0, recording = 0;
    bool newMask = false, newAlpha = false;
    bool oldPicture = false;
    uint32_t oldCentre = 0; // the old picture's pixel at the area's centre
};
inline PieceState Last;

void ObservePiece(const EffectRequest *request, int x, int y, int width, int height, int flags)
{
    WatchPiece(request, x, y, width, height, flags);
    Last.seen = true;
    Last.layerMode = request->layerMode;
    Last.isScroll = request->isScroll;
    Last.recording = request->recording;
    Last.newMask = request->newMask != nullptr;
    Last.newAlpha = request->newAlpha != nullptr;
    Last.oldPicture = request->oldBitMap != nullptr;
    if (request->oldBitMap)
        Last.oldCentre = Pixel(request->oldBitMap, request->width / 2, request->height / 2);
}

// A layer's working images: colours count only where its mask or alpha channel shows them.
struct Working {
    std::vector<uint32_t> visible;
    std::vector<int> mask, alpha;
    bool operator==(const Working &) const = default;
};

template <typename T>
std::string DescribeVectors(const char *what, const std::vector<T> &a, const std::vector<T> &b)
{
    if (a.size() != b.size())
        return std::string(what) + " of " + std::to_string(a.size()) + " against " + std::to_string(b.size());
    for (size_t i = 0; i < a.size(); i++)
        if (a[i] != b[i])
            return std::string(what) + " at " + std::to_string(i) + ": " + std::to_string(a[i]) +
                   " against " + std::to_string(b[i]);
    return "";
}
std::string PixelDifference(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b)
{
    return DescribeVectors("pixel", a, b);
}
std::string PixelDifference(const Working &a, const Working &b)
{
    return DescribeVectors("colour", a.visible, b.visible) + DescribeVectors("mask", a.mask, b.mask) +
           DescribeVectors("alpha", a.alpha, b.alpha);
}

Working WorkingOf(vxLayer *layer)
{
    LayerContent *c = layer->display;
    Working w{layertest::Pixels(c->drawnBitMap, c->width, c->height),
              PlaneValues(c->drawnMask, true, c->width, c->height),
              PlaneValues(c->drawnAlpha, false, c->width, c->height)};
    for (size_t i = 0; i < w.visible.size(); i++)
        if ((!w.mask.empty() && !w.mask[i]) || (!w.alpha.empty() && !w.alpha[i])) w.visible[i] = 0;
    return w;
}

// Whether a pixel of working images shows, and how many do.
bool Shows(const Working &w, size_t i)
{
    return (w.mask.empty() || w.mask[i]) && (w.alpha.empty() || w.alpha[i]);
}
int Covered(const Working &w)
{
    int covered = 0;
    for (size_t i = 0; i < w.visible.size(); i++)
        covered += Shows(w, i);
    return covered;
}
// The first pixel that a shows and b does not show, or shows otherwise; "" when none.
std::string ShownBeyond(const Working &a, const Working &b)
{
    if (a.visible.size() != b.visible.size()) return "another size";
    for (size_t i = 0; i < a.visible.size(); i++)
        if (Shows(a, i) && (!Shows(b, i) || a.visible[i] != b.visible[i] ||
                            (!a.alpha.empty() && !b.alpha.empty() && a.alpha[i] != b.alpha[i])))
            return "pixel " + std::to_string(i);
    return "";
}

// Where two runs' frames first differ, "" when they do not.
template <typename Frame>
std::string FirstFrameDifference(const std::vector<Frame> &a, const std::vector<Frame> &b)
{
    if (a.size() != b.size()) return std::to_string(a.size()) + " frames against " + std::to_string(b.size());
    for (size_t f = 0; f < a.size(); f++)
        if (!(a[f] == b[f])) return "frame " + std::to_string(f) + ": " + PixelDifference(a[f], b[f]);
    return "";
}

// Neither dark nor light anywhere, so that an old picture's pixels are told from it.
outputtest::Image MidTones(int width, int height, uint32_t seed)
{
    outputtest::Image image{width, height, std::vector<uint32_t>(size_t(width) * height)};
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            const uint32_t r = 0x20 + (uint32_t(x) * 7 + seed) % 0xC0, g = 0x20 + (uint32_t(y) * 11) % 0xC0,
                           b = 0x20 + (uint32_t(x + y) * 5 + seed) % 0xC0;
            image.argb[size_t(y) * width + x] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    return image;
}

class EffectProperties : public LayerSceneTest, public testing::WithParamInterface<int>
{
  protected:
    static constexpr int kBrushWidth = 24, kBrushHeight = 16, kBrushX = 30, kBrushY = 20;

  public:
    // Every pixel the display shows, RGB.
    static std::vector<uint32_t> ShownPixels(DisplayObject *shown, int width, int height)
    {
        std::vector<uint32_t> out(size_t(width) * height);
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                out[size_t(y) * width + x] = StorePixel(shown, x, y) & 0xFFFFFFu;
        return out;
    }

  protected:
    void SetUp() override
    {
        LayerSceneTest::SetUp();
        EffectPieceObserver = ObservePiece;
        Last = PieceState{};
    }
    void TearDown() override
    {
        Capture = nullptr;
        WatchedLayer = nullptr;
        RecordingDisplay = nullptr;
        LayerSceneTest::TearDown();
    }

    // The ids of this instance's block (113 has no effect of its own: it draws a random one).
    std::vector<int> Ids() const
    {
        std::vector<int> ids;
        for (int id = GetParam(); id < GetParam() + kBlock && id <= EFFECT_LAST_ID; id++)
            if (id != EFFECT_NO_CONSTANT) ids.push_back(id);
        return ids;
    }
    std::vector<int> ObjectIds() const
    {
        std::vector<int> ids;
        for (int id : Ids())
            if (IsObjectEffect(id)) ids.push_back(id);
        return ids;
    }

    void Reset()
    {
        Seen = Watched{};
        Last = PieceState{};
    }

    // A picture of the display's size from the image.
    void MakePictureOf(int number, const outputtest::Image &image)
    {
        BitMap *bitmap = NewBitMap(image.width, image.height, 0, nullptr);
        ASSERT_NE(bitmap, nullptr);
        WriteARGBToBitMap(image.argb.data(), 0, 0, image.width * 4, bitmap, 0, 0, image.width, image.height);
        BGPicRecord *record = nullptr;
        ASSERT_EQ(NewBGPicRecord(ObjectId{number, nullptr}, IMAGETYPE_RASTER, image.width, image.height,
                                 image.width, nullptr, bitmap, nullptr, -1, nullptr, nullptr, nullptr,
                                 &record),
                  0);
        pictures_.push_back(number);
    }

    // An old picture of the display's size.
    void MakeOldPicture(int number)
    {
        outputtest::Image image{kWidth, kHeight, std::vector<uint32_t>(size_t(kWidth) * kHeight)};
        for (int y = 0; y < kHeight; y++)
            for (int x = 0; x < kWidth; x++) {
                const uint32_t r = (uint32_t(x) * 3 + uint32_t(y)) % 32,
                               g = (uint32_t(y) * 5 + uint32_t(x) / 8) % 32,
                               b = (uint32_t(x) + uint32_t(y) * 7) % 32;
                const uint32_t dark = r << 16 | g << 8 | b;
                image.argb[size_t(y) * kWidth + x] = 0xFF000000u | (number == DARK    ? dark
                                                                    : number == LIGHT ? dark + 0xE0E0E0u
                                                                                      : 0);
            }
        MakePictureOf(number, image);
        for (uint32_t &p : image.argb)
            p &= 0xFFFFFFu;
        oldPixels_[number] = image.argb;
    }

    // A picture transition from an old picture to `to`, without layers: the frames shown,
    // each pixel that shows the old picture's at its place replaced by kMark, and the last
    // frame as shown.
    Frames PictureFrames(int id, int from, int to, int speed, std::vector<uint32_t> *last = nullptr)
    {
        display->layersOn = 0;
        if (!oldPixels_.count(from)) MakeOldPicture(from);
        const std::vector<uint32_t> &old = oldPixels_[from];
        EXPECT_EQ(ShowBGPic(state, ObjectId{from, nullptr}, 0, 0, 0, nullptr, nullptr), 0);
        Frames frames;
        Capture = &frames;
        CaptureDisplay = display;
        CaptureWidth = kWidth, CaptureHeight = kHeight;
        SetFrameClock(&kCapturingClock);
        Reset();
        SeedRandomGenerators(7); // random parameters and orders alike in every run
        EXPECT_EQ(Run(Request(EFFECT_KIND_BGPIC, to, id, speed)), 0);
        Capture = nullptr;
        SetFrameClock(&kCountingClock);
        if (last) *last = ShownPixels(display, kWidth, kHeight);
        for (auto &frame : frames)
            for (size_t i = 0; i < frame.size(); i++)
                if (frame[i] == old[i]) frame[i] = kMark;
        return frames;
    }

    // A scene of one background layer in one colour under brush 1's layer (hidden when asked).
    vxLayer *SolidScene(uint32_t backgroundRGB, OutputTest::Planes planes, bool hidden)
    {
        FreeAllLayers(state, bgpic, 1, 0);
        FreeBrushIfUnused(state, ObjectId{1, nullptr}, 0);
        BitMap *back = NewBitMap(kWidth, kHeight, 0, nullptr);
        EXPECT_NE(back, nullptr);
        FillBitMapRect(back, 0, 0, kWidth, kHeight, 0xFF000000u | backgroundRGB);
        EXPECT_EQ(AddImageLayer(state, OBJ_BRUSH, nullptr, 0, 0, 0, 0, kWidth, kHeight, nullptr, nullptr,
                                back, nullptr, nullptr, -1, 0, nullptr),
                  0);
        outputtest::Image image = MidTones(kBrushWidth, kBrushHeight, 3);
        for (int y = 0; y < kBrushHeight; y++)
            for (int x = 0; x < kBrushWidth; x++) {
                uint32_t &p = image.argb[size_t(y) * kBrushWidth + x];
                if (planes == OutputTest::MASK && (x + 2 * y) % 5 == 0) p &= 0x00FFFFFFu;
                if (planes == OutputTest::ALPHA)
                    p = (p & 0xFFFFFFu) | uint32_t((x * 37 + y * 11) & 0xFF) << 24;
            }
        MakeBrush(1, image, planes);
        const ObjectId one{1, nullptr};
        vxLayer *layer = nullptr;
        EXPECT_EQ(AddImageLayer(state, OBJ_BRUSH, &one, 0, 0, kBrushX, kBrushY, kBrushWidth, kBrushHeight,
                                nullptr, nullptr, nullptr, nullptr, nullptr, -1, 0, &layer),
                  0);
        if (layer) layer->hidden = hidden;
        RedrawArea(state, 0, 0, kWidth, kHeight, 0);
        return layer;
    }

    // Shows or hides brush 1's layer asynchronously over a background of one colour: the
    // working images after every frame, none when the effect does not draw into them.
    std::vector<Working> LayerFrames(int id, uint32_t backgroundRGB, int reverse)
    {
        vxLayer *layer = SolidScene(backgroundRGB, OutputTest::OPAQUE, !reverse);
        std::vector<Working> frames;
        if (!layer) return frames;
        Reset();
        SeedRandomGenerators(7);
        AsyncDraw *record = StartAsync(reverse ? EFFECT_KIND_HIDELAYER : EFFECT_KIND_LAYER, id, 4, reverse);
        if (!record) return frames;
        scroll_ = Of(record)->isScroll != 0;
        for (int guard = 0; !record->done && guard < 500; guard++) {
            EXPECT_EQ(AsyncDrawNextFrame(state, record, 0), 0);
            if (Of(record)->layerSwapped) frames.push_back(WorkingOf(layer));
        }
        EXPECT_TRUE(record->done);
        EXPECT_EQ(AsyncDrawNextFrame(state, record, 1), 0);
        return frames;
    }

    // Shows or hides brush 1's uncovered, undecorated layer synchronously over a background
    // of one colour: what the last piece saw, and whether the layer showed working images.
    struct LayerRun {
        PieceState last;
        bool layerMode = false;
    };
    LayerRun RunOnLayer(int id, uint32_t backgroundRGB, int reverse)
    {
        vxLayer *layer = SolidScene(backgroundRGB, OutputTest::OPAQUE, !reverse);
        if (!layer) return {};
        Reset();
        WatchedLayer = layer;
        WatchedLayerWorked = false;
        SetFrameClock(&kCapturingClock);
        EffectRequest request =
            Request(reverse ? EFFECT_KIND_HIDELAYER : EFFECT_KIND_LAYER, CountLayers(bgpic), id, 4);
        request.reverse = reverse;
        EXPECT_EQ(Run(request), 0);
        SetFrameClock(&kCountingClock);
        WatchedLayer = nullptr;
        return LayerRun{Last, WatchedLayerWorked};
    }

    bool scroll_ = false; // the last layer effect moved the layer
    std::map<int, std::vector<uint32_t>> oldPixels_;

    // The colour of brush 1 at its centre, where the effect area's centre lies.
    static uint32_t BrushCentre()
    {
        return MidTones(kBrushWidth, kBrushHeight, 3).At(kBrushWidth / 2, kBrushHeight / 2) & 0xFFFFFFu;
    }
};

int64_t CapturingClock()
{
    if (Capture)
        Capture->push_back(EffectProperties::ShownPixels(CaptureDisplay, CaptureWidth, CaptureHeight));
    if (WatchedLayer && WatchedLayer->display && WatchedLayer->display->drawnBitMap)
        WatchedLayerWorked = true;
    return CountingClock();
}

// Outside layer mode, the frames of an effect that does not take the old picture are the
// same over a dark and a light one wherever they do not show it in its place.
TEST_P(EffectProperties, TheOldPictureIsTakenWhereTheFramesDependOnIt)
{
    MakePictureOf(5, MidTones(kWidth, kHeight, 9));
    for (int id : Ids()) {
        SCOPED_TRACE(testing::Message() << "effect " << id);
        std::vector<uint32_t> lastDark, lastLight;
        const Frames overDark = PictureFrames(id, DARK, 5, 16, &lastDark);
        const Frames overLight = PictureFrames(id, LIGHT, 5, 16, &lastLight);
        ASSERT_FALSE(overDark.empty());
        EXPECT_EQ(PixelDifference(lastDark, lastLight), "") << "both end on the new picture";
        if (!NeedsOldPicture(id, 0)) {
            EXPECT_EQ(FirstFrameDifference(overDark, overLight), "");
        }
        // Some effects only repaint the old picture in its place; one that moves pictures and
        // takes the old one shows it moved. An object effect that does not blend never moves
        // it (a blend's mixed colours may look like dark ones).
        bool moved = false;
        for (const auto &frame : overDark)
            for (uint32_t p : frame)
                moved = moved || (p != kMark && (p & 0xE0E0E0u) == 0);
        if (!IsObjectEffect(id) && NeedsOldPicture(id, 0)) {
            EXPECT_NE(FirstFrameDifference(overDark, overLight), "");
            EXPECT_TRUE(moved);
        }
        if (IsObjectEffect(id) && !IsBlendEffect(id)) {
            EXPECT_FALSE(moved);
        }
    }
}

// In layer mode an effect that does not take the old picture draws the same working images
// over a black and a white scene (the layer engine composes them over it).
TEST_P(EffectProperties, InLayerModeEffectsWithoutTheOldPictureDrawTheSameOverAnyScene)
{
    for (int id : ObjectIds()) {
        SCOPED_TRACE(testing::Message() << "effect " << id);
        const std::vector<Working> overBlack = LayerFrames(id, kBlackRGB, 0);
        const std::vector<Working> overWhite = LayerFrames(id, kWhiteRGB, 0);
        if (scroll_) {
            EXPECT_TRUE(overBlack.empty()) << "a scroll effect moves the layer instead";
            continue;
        }
        ASSERT_FALSE(overBlack.empty());
        if (!NeedsOldPicture(id, 1)) {
            EXPECT_EQ(FirstFrameDifference(overBlack, overWhite), "");
        }
    }
}

// From one colour to another, a blend effect shows colours between them; any other effect
// shows only the two.
TEST_P(EffectProperties, BlendEffectsMixTheOldAndTheNewColours)
{
    constexpr uint32_t kNewRGB = 0x2060A0u;
    MakePicture(5, kNewRGB);
    for (int id : Ids()) {
        SCOPED_TRACE(testing::Message() << "effect " << id);
        const Frames frames = PictureFrames(id, BLACK, 5, 16);
        std::set<uint32_t> colours;
        for (const auto &frame : frames)
            colours.insert(frame.begin(), frame.end());
        colours.erase(kMark);
        colours.erase(kNewRGB);
        EXPECT_EQ(!colours.empty(), IsBlendEffect(id) != 0) << colours.size() << " other colours";
    }
}

// In layer mode a blend effect draws into an alpha channel; an object effect that does not
// blend uncovers the layer through a mask.
TEST_P(EffectProperties, InLayerModeBlendEffectsDrawAnAlphaChannelAndTheOthersAMask)
{
    for (int id : ObjectIds()) {
        SCOPED_TRACE(testing::Message() << "effect " << id);
        const std::vector<Working> frames = LayerFrames(id, kBlackRGB, 0);
        if (scroll_) continue;
        ASSERT_FALSE(frames.empty());
        bool masked = true, alpha = true;
        for (const Working &w : frames) {
            masked = masked && !w.mask.empty() && w.alpha.empty();
            alpha = alpha && w.mask.empty() && !w.alpha.empty();
        }
        EXPECT_EQ(alpha, IsBlendEffect(id) != 0);
        EXPECT_EQ(masked, IsBlendEffect(id) == 0);
    }
}

// A brush runs an object effect as asked and any other as effect 0; a picture runs every id.
TEST_P(EffectProperties, ABrushRunsObjectEffectsAndFallsBackToTheFirstForTheOthers)
{
    display->layersOn = 0;
    MakeBrush(1, MidTones(12, 8, 1), OutputTest::OPAQUE);
    MakePicture(5, 0x2060A0);
    for (int id : Ids()) {
        SCOPED_TRACE(testing::Message() << "effect " << id);
        Reset();
        ASSERT_EQ(Run(Request(EFFECT_KIND_BRUSH, 1, id, 4)), 0);
        EXPECT_EQ(Seen.effects, std::set<int>{IsObjectEffect(id) ? id : 0});
        Reset();
        PictureFrames(id, BLACK, 5, EFFECT_FASTSPEED);
        EXPECT_EQ(Seen.effects, std::set<int>{id});
    }
}

// Outside layer mode a masked or alpha brush is composed over what lies under it before the
// effect, unless the effect keeps the brush's own transparency.
TEST_P(EffectProperties, TransparencyIsFlattenedUnlessTheEffectKeepsIt)
{
    display->layersOn = 0;
    MakeBrush(1, MidTones(12, 8, 1), OutputTest::OPAQUE);
    outputtest::Image image = MidTones(12, 8, 2);
    image.argb[0] &= 0x00FFFFFFu;
    MakeBrush(2, image, OutputTest::MASK);
    for (uint32_t &p : image.argb)
        p = (p & 0xFFFFFFu) | 0x80000000u;
    MakeBrush(3, image, OutputTest::ALPHA);
    for (int id : ObjectIds()) {
        SCOPED_TRACE(testing::Message() << "effect " << id);
        const bool keeps = KeepsTransparency(id) != 0;
        for (int brush : {2, 3}) {
            Reset();
            ASSERT_EQ(Run(Request(EFFECT_KIND_BRUSH, brush, id, 4)), 0);
            ASSERT_TRUE(Last.seen);
            EXPECT_EQ(Last.newMask, keeps && brush == 2) << "brush " << brush;
            EXPECT_EQ(Last.newAlpha, keeps && brush == 3) << "brush " << brush;
        }
        Reset();
        ASSERT_EQ(Run(Request(EFFECT_KIND_BRUSH, 1, id, 4)), 0);
        EXPECT_FALSE(Last.newMask || Last.newAlpha) << "an opaque brush has nothing to keep";
    }
}

// Hiding an uncovered, undecorated layer draws into the layer's images only for the effects
// that always hide in layer mode; showing it never does.
TEST_P(EffectProperties, HidingUsesLayerModeOnlyWhereTheEffectAsks)
{
    for (int id : ObjectIds()) {
        SCOPED_TRACE(testing::Message() << "effect " << id);
        const LayerRun hiding = RunOnLayer(id, kBlackRGB, 1);
        EXPECT_EQ(hiding.layerMode, HidingUsesLayerMode(id) != 0);
        if (hiding.last.seen) {
            EXPECT_EQ(hiding.last.layerMode, HidingUsesLayerMode(id));
        }
        const LayerRun showing = RunOnLayer(id, kBlackRGB, 0);
        EXPECT_FALSE(showing.layerMode);
        EXPECT_EQ(showing.last.layerMode, 0);
    }
}

// Hiding a layer, the old picture is the scene with the layer for the effects that start
// from it, else the scene without it; and it is taken only where the effect needs it.
TEST_P(EffectProperties, TheOldPictureOfAHiddenLayerShowsItWhereTheEffectStartsFromIt)
{
    for (int id : ObjectIds()) {
        SCOPED_TRACE(testing::Message() << "effect " << id);
        const int swapped = HidingSwap(id);
        // Synchronously, in layer mode only for the effects that ask for it.
        const LayerRun sync = RunOnLayer(id, kWhiteRGB, 1);
        const int mode = sync.layerMode;
        if (sync.last.seen && !sync.last.isScroll) {
            EXPECT_EQ(sync.last.oldPicture, NeedsOldPicture(swapped, mode) != 0) << "layer mode " << mode;
            if (sync.last.oldPicture) {
                EXPECT_EQ(sync.last.oldCentre,
                          OldPictureShowsLayer(swapped, mode) ? BrushCentre() : kWhiteRGB)
                    << "layer mode " << mode;
            }
        } else {
            EXPECT_FALSE(NeedsOldPicture(swapped, mode)) << "drawing from the old picture draws pieces";
        }
        // Asynchronously, always in layer mode.
        SolidScene(kWhiteRGB, OutputTest::OPAQUE, false);
        AsyncDraw *record = StartAsync(EFFECT_KIND_HIDELAYER, id, 4, 1);
        ASSERT_NE(record, nullptr);
        const EffectRequest *request = Of(record);
        if (!request->isScroll) {
            EXPECT_EQ(request->oldBitMap != nullptr, NeedsOldPicture(swapped, 1) != 0);
            if (request->oldBitMap) {
                EXPECT_EQ(Pixel(request->oldBitMap, request->width / 2, request->height / 2),
                          OldPictureShowsLayer(swapped, 1) ? BrushCentre() : kWhiteRGB);
            }
        }
        ASSERT_EQ(AsyncDrawNextFrame(state, record, 1), 0);
    }
}

// Jumping to the step an effect is at replays its steps, which gives the state it is in, or
// draws that step directly, in one call, which shows nothing that stepping did not and
// something where stepping did (a growing shape drawn directly may leave out what earlier
// steps uncovered beside it). Jumping back to the first step gives it exactly.
TEST_P(EffectProperties, JumpingToTheCurrentStepChangesNothing)
{
    for (int id : ObjectIds()) {
        SCOPED_TRACE(testing::Message() << "effect " << id);
        SolidScene(kBlackRGB, OutputTest::OPAQUE, true);
        Reset();
        AsyncDraw *record = StartAsync(EFFECT_KIND_LAYER, id, 1);
        ASSERT_NE(record, nullptr);
        EffectRequest *request = Of(record);
        if (!request->layerSwapped) {
            EXPECT_TRUE(request->isScroll);
            ASSERT_EQ(AsyncDrawNextFrame(state, record, 1), 0);
            continue;
        }
        ASSERT_EQ(AsyncDrawNextFrame(state, record, 0), 0);
        ASSERT_EQ(request->step, 1);
        const Working first = WorkingOf(request->layer);
        for (int frame = 1; !record->done && frame < 3; frame++)
            ASSERT_EQ(AsyncDrawNextFrame(state, record, 0), 0);
        ASSERT_FALSE(record->done) << "the effect has steps left to jump over";
        const Working stepped = WorkingOf(request->layer);
        const int step = request->step;
        ASSERT_GE(step, 2);
        std::set<int> steps;
        {
            PieceLog log;
            ASSERT_EQ(ReplayEffectSteps(request, step, 1), 0);
            for (const Piece &piece : log.pieces)
                steps.insert(piece.step);
        }
        EffectPieceObserver = ObservePiece;
        EXPECT_EQ(request->step, step);
        const Working jumped = WorkingOf(request->layer);
        if (CanDrawStepDirectly(id)) {
            EXPECT_LE(steps.size(), 1u);
            EXPECT_EQ(ShownBeyond(jumped, stepped), "");
            EXPECT_TRUE(Covered(jumped) > 0 || Covered(stepped) == 0);
        } else {
            EXPECT_GT(steps.size(), 1u);
            EXPECT_EQ(PixelDifference(jumped, stepped), "");
        }
        // Back to the first step, either way exactly as it was.
        ASSERT_EQ(ReplayEffectSteps(request, 1, 1), 0);
        EXPECT_EQ(PixelDifference(WorkingOf(request->layer), first), "");
        ASSERT_EQ(AsyncDrawNextFrame(state, record, 1), 0);
    }
}

// While the display is recorded, the recording effects draw every step into the background
// bitmap first and show it whole; they end on the new picture as the others do.
TEST_P(EffectProperties, RecordingEffectsBufferTheirSteps)
{
    MakePictureOf(5, MidTones(kWidth, kHeight, 9));
    std::vector<uint32_t> plain;
    PictureFrames(0, BLACK, 5, EFFECT_FASTSPEED, &plain);
    for (int id : Ids()) {
        SCOPED_TRACE(testing::Message() << "effect " << id);
        RecordingDisplay = display;
        std::vector<uint32_t> last;
        PictureFrames(id, BLACK, 5, 16, &last);
        RecordingDisplay = nullptr;
        ASSERT_TRUE(Last.seen);
        EXPECT_EQ(Last.recording, IsRecordingEffect(id));
        EXPECT_EQ(PixelDifference(last, plain), "");
        PictureFrames(id, BLACK, 5, 16);
        EXPECT_EQ(Last.recording, 0) << "nothing is buffered without a recording";
    }
}

// A scroll effect moves the layer itself, from outside its place to it, and never draws
// into the layer's images; every other effect draws into them and keeps the layer where it is.
TEST_P(EffectProperties, ScrollEffectsMoveTheLayer)
{
    for (int id : ObjectIds()) {
        SCOPED_TRACE(testing::Message() << "effect " << id);
        vxLayer *layer = SolidScene(kBlackRGB, OutputTest::OPAQUE, true);
        ASSERT_NE(layer, nullptr);
        Reset();
        AsyncDraw *record = StartAsync(EFFECT_KIND_LAYER, id, 4);
        ASSERT_NE(record, nullptr);
        const bool scroll = Of(record)->isScroll != 0;
        std::set<std::pair<int, int>> places;
        bool swapped = false;
        for (int guard = 0; !record->done && guard < 500; guard++) {
            ASSERT_EQ(AsyncDrawNextFrame(state, record, 0), 0);
            const LayerContent *moved = layer->transformed ? layer->transformed : layer->display;
            places.insert({moved->x, moved->y});
            swapped = swapped || Of(record)->layerSwapped;
        }
        ASSERT_EQ(AsyncDrawNextFrame(state, record, 1), 0);
        EXPECT_EQ(places.size() > 1, scroll);
        EXPECT_EQ(swapped, !scroll);
        const LayerContent *moved = layer->transformed ? layer->transformed : layer->display;
        EXPECT_EQ(moved->x, kBrushX);
        EXPECT_EQ(moved->y, kBrushY);
    }
}

// Hiding runs the reversing twin of an effect that has one (curtains, reveals, rectangles),
// which is itself an object effect whose twin is the first; any other effect runs as is.
TEST_P(EffectProperties, HidingRunsTheTwinOfAnEffect)
{
    for (int id : ObjectIds()) {
        SCOPED_TRACE(testing::Message() << "effect " << id);
        const int twin = HidingSwap(id);
        EXPECT_EQ(HidingSwap(twin), id);
        EXPECT_TRUE(IsObjectEffect(twin));
        SolidScene(kBlackRGB, OutputTest::OPAQUE, false);
        AsyncDraw *record = StartAsync(EFFECT_KIND_HIDELAYER, id, 4, 1);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(Of(record)->effect, twin);
        ASSERT_EQ(AsyncDrawNextFrame(state, record, 1), 0);
    }
    for (int id : Ids()) {
        if (!IsObjectEffect(id)) {
            EXPECT_EQ(HidingSwap(id), id) << id;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryId, EffectProperties, testing::Range(0, EFFECT_LAST_ID + 1, kBlock),
                         [](const testing::TestParamInfo<int> &block) {
                             return "From" + std::to_string(block.param);
                         });

TEST(EffectIds, EveryIdButTheRandomOneHasARenderer)
{
    for (int id = -1; id <= EFFECT_RANDOM + 1; id++) {
        EffectEntry entry{};
        const bool expected = id >= 0 && id <= EFFECT_LAST_ID && id != EFFECT_NO_CONSTANT;
        EXPECT_EQ(LookUpEffect(id, &entry), expected) << id;
        if (expected) {
            EXPECT_NE(entry.renderer, nullptr) << id;
        }
    }
    EXPECT_FALSE(IsObjectEffect(-1));
    EXPECT_FALSE(IsObjectEffect(EFFECT_RANDOM));
}

TEST(EffectIds, RandomIdsSkipTheNamelessIdAndKeepToObjects)
{
    SeedRandomGenerators(12345);
    for (int objectsOnly : {0, 1}) {
        std::set<int> seen;
        for (int i = 0; i < 20000; i++) {
            const int id = RandomEffectId(objectsOnly);
            ASSERT_GE(id, 0);
            ASSERT_LE(id, 139);
            ASSERT_NE(id, 113);
            if (objectsOnly) {
                ASSERT_TRUE(IsObjectEffect(id)) << id;
            }
            seen.insert(id);
        }
        // Every id that may come does come.
        int possible = 0;
        for (int id = 0; id <= 139; id++)
            if (id != 113 && (!objectsOnly || IsObjectEffect(id))) possible++;
        EXPECT_EQ(static_cast<int>(seen.size()), possible) << objectsOnly;
    }
}

} // namespace
} // namespace fxtest
