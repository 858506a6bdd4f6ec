// Every wipe covers its whole area by the time it reports done, within the count it set up,
// for every small size, a full HD area and the whole range of speeds, showing and hiding.
#include "fx/piece_test_support.h"

#include <algorithm>
#include <cstring>
#include <string>

using namespace fxtest;

namespace
{

constexpr int kSpeeds[] = {EFFECT_NORMALSPEED, EFFECT_FASTSPEED, EFFECT_SLOWSPEED, 1, 2, 7, 1000, 2147483647};

// Ids 14-46 and 88-96: every slat size, direction and anchor of the wipes.
constexpr int kWipeIds[] = {14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27,
                            28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41,
                            42, 43, 44, 45, 46, 88, 89, 90, 91, 92, 93, 94, 95, 96};

// How many pieces cover each pixel of the area: a difference table summed in place, so that
// large pieces cost no more than small ones, and whose memory serves the next run too.
// Pieces are clipped to the area; one that starts left of or above it is skipped whole, as
// the piece blits skip a negative source position.
class HitMap
{
  public:
    void Count(const std::vector<Piece> &pieces, int width, int height)
    {
        width_ = width;
        size_t cellCount = size_t(width + 1) * size_t(height + 1);
        if (table_.size() < cellCount) table_.resize(cellCount);
        int *cells = table_.data();
        std::memset(cells, 0, cellCount * sizeof(int));
        size_t stride = size_t(width) + 1;
        for (const Piece &p : pieces) {
            if (p.x < 0 || p.y < 0 || p.x >= width || p.y >= height) continue;
            int right = std::min(width, p.x + std::max(0, p.width));
            int bottom = std::min(height, p.y + std::max(0, p.height));
            if (right <= p.x || bottom <= p.y) continue;
            cells[p.y * stride + p.x]++;
            cells[p.y * stride + right]--;
            cells[bottom * stride + p.x]--;
            cells[bottom * stride + right]++;
        }
        for (int y = 0; y <= height; y++) {
            int *row = cells + y * stride;
            for (int x = 1; x <= width; x++)
                row[x] += row[x - 1];
            if (y > 0)
                for (int x = 0; x <= width; x++)
                    row[x] += (row - stride)[x];
        }
    }
    const int *Row(int y) const { return table_.data() + size_t(y) * (size_t(width_) + 1); }

  private:
    int width_ = 0;
    std::vector<int> table_;
};

// The first pixel no piece covered, or an empty text.
std::string FirstGap(HitMap &hits, const std::vector<Piece> &pieces, int width, int height)
{
    hits.Count(pieces, width, height);
    for (int y = 0; y < height; y++) {
        const int *row = hits.Row(y);
        for (int x = 0; x < width; x++)
            if (row[x] == 0)
                return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") never drawn";
    }
    return {};
}

// picture: at least width x height (only that part is read); screen: 1 x 1, so the blits
// clip every piece away and only the log counts.
void CheckCovers(PieceLog &log, HitMap &hits, int id, int width, int height, int speed, bool hiding,
                 BitMap *picture, BitMap *screen)
{
    log.pieces.clear();
    EffectRequest request = DirectRequest(hiding ? HidingSwap(id) : id, picture, screen, 0, 0, speed);
    request.width = width;
    request.height = height;
    request.reverse = hiding ? 1 : 0;
    int steps = RunToEnd(&request, 100000);
    auto where = [&] {
        return "id " + std::to_string(id) + " " + std::to_string(width) + "x" + std::to_string(height) +
               " speed " + std::to_string(speed) + (hiding ? " hiding" : " showing");
    };
    ASSERT_LE(steps, request.count) << where();
    std::string gap = FirstGap(hits, log.pieces, width, height);
    ASSERT_TRUE(gap.empty()) << where() << ": " << gap;
}

class WipeCoverage : public testing::TestWithParam<int>
{
};

TEST_P(WipeCoverage, EveryPixelIsDrawnWithinCountAtEverySizeAndSpeed)
{
    int id = GetParam();
    DisplayScope display;
    BitMapPtr small = MakeFilled(40, 40, 0xFF336699), large = MakeFilled(1920, 1080, 0xFF336699);
    BitMapPtr screen = MakeFilled(1, 1, 0xFF000000);
    PieceLog log;
    HitMap hits;
    for (bool hiding : {false, true})
        for (int speed : kSpeeds) {
            for (int height = 1; height <= 40; height++)
                for (int width = 1; width <= 40; width++) {
                    CheckCovers(log, hits, id, width, height, speed, hiding, small.get(), screen.get());
                    if (HasFatalFailure()) return;
                }
            CheckCovers(log, hits, id, 1920, 1080, speed, hiding, large.get(), screen.get());
            if (HasFatalFailure()) return;
        }
}

INSTANTIATE_TEST_SUITE_P(Wipes, WipeCoverage, testing::ValuesIn(kWipeIds),
                         [](const testing::TestParamInfo<int> &param) {
                             return "Id" + std::to_string(param.param);
                         });

} // namespace
