// Jumping a wipe to a later step by replaying its steps silently draws exactly what running
// those steps draws, and the effect goes on from there to the whole picture.
#include "common/memory.h"
#include "fx/piece_test_support.h"

using namespace fxtest;

namespace
{

constexpr int VLINES = 37;

TEST(WipeReplay, VLinesOn1920ColumnsJumpsToStep1900AndFinishes)
{
    const int width = 1920, height = 2, target = 1900;
    DisplayScope display;
    BitMapPtr picture = MakePattern(width, height);
    BitMapPtr screen = MakeFilled(width, height, 0xFF000000);
    EffectRequest request = DirectRequest(VLINES, picture.get(), screen.get());
    EffectEntry entry{};
    ASSERT_TRUE(LookUpEffect(VLINES, &entry));
    ASSERT_EQ(entry.renderer(&request, nullptr), 0);
    ASSERT_EQ(request.count, width + 1);
    request.phase = 1;

    // The replay of a renderer that cannot draw a step directly: from step 0, silently.
    request.step = 0;
    request.silent = 1;
    int32_t done = 0;
    for (int i = 0; i < target; i++) {
        ASSERT_EQ(entry.renderer(&request, &done), 0);
        ASSERT_EQ(done, 0) << "done early at replayed step " << i + 1;
    }
    ASSERT_EQ(request.step, target);
    request.silent = 0;

    // Every even column came from the start; the odd ones came back from the far edge down
    // to column 43 (step 1900 draws 2 * 1920 - 2 * 1899 + 1).
    std::vector<uint32_t> shown = Pixels(screen.get(), 0, 1, width, 1);
    std::vector<uint32_t> wanted = Pixels(picture.get(), 0, 1, width, 1);
    for (int x = 0; x < width; x++) {
        bool drawn = x % 2 == 0 || x >= 43;
        EXPECT_EQ(shown[size_t(x)], drawn ? wanted[size_t(x)] : 0u) << "column " << x;
    }

    int more = 0;
    while (!done && more < 100) {
        ASSERT_EQ(entry.renderer(&request, &done), 0);
        more++;
    }
    EXPECT_EQ(more, request.count - target);
    EXPECT_EQ(Pixels(screen.get(), 0, 0, width, height), Pixels(picture.get(), 0, 0, width, height));
    MemFree(request.rendererState);
}

} // namespace
