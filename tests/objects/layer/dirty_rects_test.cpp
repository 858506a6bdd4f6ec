// The rectangle arithmetic of the repaint: merging dirty rectangles, the merged mark, a
// full array, and scaling rectangles onto display pixels.
#include "objects/layer/dirty_rects.h"

#include "common/memory.h"
#include "display/display_object.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

namespace
{

// Exercises the dirty rectangle functions on plain numbers, with no display or script state. The
// array tests push rectangles, merge them in some cases, and read back what still has an area as
// Box values. Call order matters: the array is reset before the first push, merging comes after
// the pushes, and the test that made an array frees its entries at the end. Scaling and the
// accumulating rectangle work on single rectangles and need no array.
struct Box {
    int x, y, w, h;
};

// A failed reset is recorded but does not stop the test. The caller takes over the entries and
// gives them back with MemFree.
DirtyRectArray MakeArray(int capacity)
{
    DirtyRectArray array{};
    EXPECT_EQ(ResetDirtyRectArray(&array, capacity), 0);
    return array;
}

std::vector<Box> Live(const DirtyRectArray &array)
{
    std::vector<Box> out;
    for (int i = 0; i < array.count; i++) {
        Box b{};
        // An entry for which DirtyRectBox answers false has no area left, so the result can be
        // shorter than array.count.
        if (DirtyRectBox(array.entries[i], &b.x, &b.y, &b.w, &b.h)) out.push_back(b);
    }
    return out;
}

TEST(DirtyRects, MergeJoinsOverlappingAndTouchingButNotSeparated)
{
    struct Case {
        const char *what;
        Box a, b;
        bool merged;
        Box result;
    };
    // The first box covers columns 0 to 9. A neighbour starting at 10 touches it and gives one box
    // 20 wide; one starting at 11 leaves column 10 free, and both stay.
    const Case cases[] = {
        {"shared vertical edge", {0, 0, 10, 10}, {10, 0, 10, 10}, true, {0, 0, 20, 10}},
        {"shared horizontal edge", {5, 0, 10, 10}, {5, 10, 10, 4}, true, {5, 0, 10, 14}},
        {"one free column", {0, 0, 10, 10}, {11, 0, 10, 10}, false, {}},
        {"one free row", {0, 0, 10, 10}, {0, 11, 10, 10}, false, {}},
        {"overlap", {0, 0, 10, 10}, {4, 6, 10, 10}, true, {0, 0, 14, 16}},
        {"inside", {0, 0, 10, 10}, {2, 2, 3, 3}, true, {0, 0, 10, 10}},
        {"at the old merge value", {100000, 0, 10, 10}, {100010, 0, 5, 10}, true, {100000, 0, 15, 10}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DirtyRectArray array = MakeArray(4);
        PushDirtyRect(&array, c.a.x, c.a.y, c.a.w, c.a.h, 0);
        PushDirtyRect(&array, c.b.x, c.b.y, c.b.w, c.b.h, 0);
        MergeDirtyRects(&array);
        std::vector<Box> live = Live(array);
        if (c.merged) {
            ASSERT_EQ(live.size(), 1u);
            EXPECT_EQ(live[0].x, c.result.x);
            EXPECT_EQ(live[0].y, c.result.y);
            EXPECT_EQ(live[0].w, c.result.w);
            EXPECT_EQ(live[0].h, c.result.h);
        } else {
            EXPECT_EQ(live.size(), 2u);
        }
        MemFree(array.entries);
    }
}

// An x of 100000 used to stand for "merged": such a rectangle was never repainted.
TEST(DirtyRects, ARectangleAtTheOldMergeValueIsStillRepainted)
{
    DirtyRectArray array = MakeArray(4);
    PushDirtyRect(&array, 100000, 3, 8, 2, 0);
    MergeDirtyRects(&array);
    std::vector<Box> live = Live(array);
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live[0].x, 100000);
    EXPECT_EQ(live[0].w, 8);
    MemFree(array.entries);
}

TEST(DirtyRects, AFullArrayGrowsOnlyWhenAskedAndEmptyRectanglesAreDropped)
{
    DirtyRectArray array = MakeArray(1);
    // A width of 0 is dropped even though the last argument asks for growth.
    PushDirtyRect(&array, 0, 0, 0, 5, 1);
    EXPECT_EQ(array.count, 0);
    PushDirtyRect(&array, 1, 1, 2, 2, 0);
    EXPECT_TRUE(DirtyRectsFull(&array));
    // The single slot is taken and growth is not asked for, so this rectangle is not stored; the
    // same push with 1 below makes room for it.
    PushDirtyRect(&array, 5, 5, 2, 2, 0);
    EXPECT_EQ(array.count, 1);
    PushDirtyRect(&array, 5, 5, 2, 2, 1);
    EXPECT_EQ(array.count, 2);
    EXPECT_FALSE(DirtyRectsFull(&array));
    MemFree(array.entries);
}

// A growth that cannot be had (here: past the largest count) leaves an array that still
// asks for everything to be repainted, never one that lost the rectangle.
TEST(DirtyRects, AGrowthWithoutRoomMarksTheArrayFull)
{
    DirtyRectArray array = MakeArray(1);
    array.count = array.capacity = INT32_MAX - 10; // only entry 0 is ever touched
    PushDirtyRect(&array, 3, 4, 5, 6, 1);
    EXPECT_TRUE(DirtyRectsFull(&array));
    int x, y, w, h;
    ASSERT_TRUE(DirtyRectBox(array.entries[0], &x, &y, &w, &h));
    EXPECT_LE(x, 3);
    EXPECT_LE(y, 4);
    // Entry 0 may have become very large, so the sum is made in 64 bits, where x + w cannot
    // overflow. The pushed rectangle ends at 3 + 5 = 8 and 4 + 6 = 10.
    EXPECT_GE(int64_t{x} + w, 8);
    EXPECT_GE(int64_t{y} + h, 10);
    MemFree(array.entries);
}

TEST(DirtyRects, ScaleRectCoversTheScaledPixelsRoundingHalfToEven)
{
    struct Case {
        Box in;
        double sx, sy;
        Box out;
    };
    // The result runs from the scaled first pixel to the scaled last pixel, both included. For x
    // 10, width 5 and scale 2 the last pixel is 14, which lands on 28, so 20 to 28 gives a width
    // of 9 and not 10.
    const Case cases[] = {
        {{1, 3, 2, 2}, 0.5, 0.5, {0, 2, 2, 1}},     // 0.5 -> 0, 1.5 -> 2, 2.5 -> 2
        {{3, 5, 1, 1}, 0.5, 0.5, {2, 2, 1, 1}},     // 1.5 -> 2, 2.5 -> 2
        {{10, 10, 5, 5}, 2.0, 2.0, {20, 20, 9, 9}}, // the last pixel's left edge
        {{0, 0, 7, 3}, 1.5, 1.0, {0, 0, 10, 3}},    // 6 * 1.5 = 9
        {{-3, 0, 4, 1}, 0.5, 1.0, {-2, 0, 3, 1}},   // -1.5 -> -2, 0 -> 0
    };
    for (const Case &c : cases) {
        Box b{};
        ScaleRect(c.in.x, c.in.y, c.in.w, c.in.h, c.sx, c.sy, &b.x, &b.y, &b.w, &b.h);
        EXPECT_EQ(b.x, c.out.x) << c.in.x << "," << c.in.y << " x" << c.sx;
        EXPECT_EQ(b.y, c.out.y) << c.in.x << "," << c.in.y << " x" << c.sx;
        EXPECT_EQ(b.w, c.out.w) << c.in.x << "," << c.in.y << " x" << c.sx;
        EXPECT_EQ(b.h, c.out.h) << c.in.x << "," << c.in.y << " x" << c.sx;
    }
    int only = 0;
    // Outputs that are not wanted may be null. First and last pixel are the same here, so the
    // width stays 1 even at scale 2.
    ScaleRect(5, 5, 1, 1, 2.0, 2.0, nullptr, nullptr, &only, nullptr);
    EXPECT_EQ(only, 1);
}

TEST(DirtyRects, AccumulatingRectangleStartsEmptyAndGrows)
{
    DirtyRect area = EmptyDirtyRect(0);
    int x, y, w, h;
    EXPECT_FALSE(DirtyRectBox(area, &x, &y, &w, &h));
    AccumulateDirtyRect(&area, 100000, 4, 3, 3);
    // The union runs from the smaller start to the larger end: x from 99990 to 100003 is 13 wide,
    // y from 4 to 12 is 8 high.
    AccumulateDirtyRect(&area, 99990, 10, 2, 2);
    ASSERT_TRUE(DirtyRectBox(area, &x, &y, &w, &h));
    EXPECT_EQ(x, 99990);
    EXPECT_EQ(y, 4);
    EXPECT_EQ(w, 13);
    EXPECT_EQ(h, 8);
}

} // namespace
