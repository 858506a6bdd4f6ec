// The last step of every wipe leaves exactly the new picture in its area of the target, at
// the area's position, and nothing outside the area changed.
#include "fx/piece_test_support.h"

#include <climits>
#include <string>

using namespace fxtest;

namespace
{

constexpr int kWipeIds[] = {14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27,
                            28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41,
                            42, 43, 44, 45, 46, 88, 89, 90, 91, 92, 93, 94, 95, 96};

class WipeFinalFrame : public testing::TestWithParam<int>
{
};

TEST_P(WipeFinalFrame, IsTheNewPictureInPlace)
{
    struct Size {
        int width, height;
    };
    const Size sizes[] = {{1, 1}, {7, 6}, {101, 67}, {640, 480}};
    const int speeds[] = {EFFECT_NORMALSPEED, EFFECT_FASTSPEED, EFFECT_SLOWSPEED, 7, INT_MAX};
    const int left = 5, top = 3, margin = 4; // the area inside a larger target
    for (const Size &size : sizes) {
        BitMapPtr picture = MakePattern(size.width, size.height, 7);
        const int tw = size.width + left + margin, th = size.height + top + margin;
        // What the target must hold at the end: its old colour around the new picture.
        std::vector<uint32_t> expected(size_t(tw) * size_t(th), 0x204060u);
        std::vector<uint32_t> inside = Pixels(picture.get(), 0, 0, size.width, size.height);
        for (int y = 0; y < size.height; y++)
            for (int x = 0; x < size.width; x++)
                expected[size_t(y + top) * size_t(tw) + size_t(x + left)] =
                    inside[size_t(y) * size_t(size.width) + size_t(x)];
        for (int speed : speeds) {
            for (bool hiding : {false, true}) {
                DisplayScope display;
                BitMapPtr target = MakeFilled(tw, th, 0xFF204060);
                const int id = hiding ? HidingSwap(GetParam()) : GetParam();
                EffectRequest request = DirectRequest(id, picture.get(), target.get(), left, top, speed);
                request.reverse = hiding ? 1 : 0;
                const int steps = RunToEnd(&request, 100000);
                ASSERT_LE(steps, request.count);
                ASSERT_EQ(Pixels(target.get(), 0, 0, tw, th), expected)
                    << "id " << id << " " << size.width << "x" << size.height << " speed " << speed;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Wipes, WipeFinalFrame, testing::ValuesIn(kWipeIds),
                         [](const testing::TestParamInfo<int> &param) {
                             return "Id" + std::to_string(param.param);
                         });

} // namespace
