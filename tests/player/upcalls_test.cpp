// The contract of the upcall records: the installer leaves no slot empty, and the check names
// the slot that a record lacks and stops the process.
#include "objects/move/move_object.h"
#include "player/upcalls.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

int Twice(int value)
{
    return 2 * value;
}

void Nothing() {}

const int kRow = 1;

// A record as the lower floors declare them: function pointers and a pointer to a const row.
struct SampleUpcallRecord {
    void (*first)();
    int (*second)(int);
    const int *row;
};

TEST(UpcallRecords, TheInstallerLeavesNoSlotEmpty)
{
    EXPECT_EQ(FirstEmptyUpcallSlot(), "");
}

TEST(UpcallRecords, TheCheckNamesTheFirstEmptySlot)
{
    const struct {
        SampleUpcallRecord record;
        const char *slots;
        const char *expected;
    } cases[] = {
        {{Nothing, Twice, &kRow}, "first second row", ""},
        {{Nothing, nullptr, &kRow}, "first second row", "Sample.second"},
        {{nullptr, nullptr, nullptr}, "first second row", "Sample.first"},
        {{Nothing, Twice, nullptr}, "first  second   row", "Sample.row"},
        // A name list out of step with the record counts as a failure too.
        {{Nothing, Twice, &kRow}, "first second", "Sample.(slot 3, unnamed)"},
        {{Nothing, Twice, &kRow},
         "first second row extra",
         "Sample.extra (named, but the record has no such slot)"},
    };
    for (const auto &c : cases) {
        const UpcallRecordView views[] = {
            {"Other", &c.record, 0, ""},
            {"Sample", &c.record, sizeof c.record, c.slots},
        };
        EXPECT_EQ(FirstEmptySlot(views, 2), c.expected) << c.slots;
    }
}

TEST(UpcallRecordsDeathTest, AnEmptySlotStopsTheProcessWithItsName)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const MoveUpcallRecord saved = MoveUpcalls;
    MoveUpcalls.setLayerPositionFrame = nullptr;
    EXPECT_DEATH(CheckUpcalls(), "upcalls: MoveUpcalls.setLayerPositionFrame is empty");
    MoveUpcalls = saved;
    EXPECT_EQ(FirstEmptyUpcallSlot(), "");
}

} // namespace
