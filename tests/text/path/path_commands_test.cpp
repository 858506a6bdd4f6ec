// The vectorgraphics library from script calls: the bytes each command writes, PathItems over
// them (also while the loop changes or frees the path), the current style, copies and
// appends, the built-in engine's queries and moves, and the commands' refusals.
#include "path_fixture.h"

#include "common/error_codes.h"
#include "kernel/registry/object_types.h"
#include "text/font/font_engine.h"
#include "text/vector/vector_engine.h"

#include <iterator>

namespace pathtest
{
namespace
{

using PathCommandsTest = PathTest;

// One path is built through the script commands and checked twice: its raw buffer against bytes
// laid out by hand, then the items that PathItems decodes from that buffer. A change of the layout
// breaks the first half, a change of the decoder only the second.
TEST_F(PathCommandsTest, EveryCommandWritesItsBytesAndPathItemsReadsThemBack)
{
    // AddTextToPath stores the handle and size of the current font, so a vector font has to be
    // current before the text commands run.
    FontRecord *font = UseVera(20);
    ASSERT_NE(font, nullptr);

    ASSERT_EQ(Call("StartPath", {1}), 0);
    ASSERT_EQ(Call("MoveTo", {1, 1.5, -2}), 0);
    ASSERT_EQ(Call("RelLineTo", {1, 3, 4}), 0);
    ASSERT_EQ(Call("CurveTo", {1, 1, 2, 3, 4, 5, 6}), 0);
    ASSERT_EQ(Call("RelCurveTo", {1, -1, -2, -3, -4, -5, -6}), 0);
    ASSERT_EQ(Call("StartSubPath", {1}), 0);
    ASSERT_EQ(Call("AddArcToPath", {1, 10, 20, 5, 6, 30, 120, 0}), 0);
    // The round level of 150 is cut to 100 and applies to all four corners, then cornerb replaces
    // the second one. The stored corners are therefore 100, 7, 100, 100.
    ASSERT_EQ(Call("AddBoxToPath", {1, 7, 8, 9, 10, Fields({{"roundlevel", 150}, {"cornerb", 7}})}), 0);
    // "abc" and its NUL fill one word exactly: a second word of padding follows.
    ASSERT_EQ(Call("AddTextToPath", {1, "abc", Fields({{"encoding", 1}})}), 0);
    ASSERT_EQ(Call("AddTextToPath", {1, "hello"}), 0);
    ASSERT_EQ(Call("ClosePath", {1}), 0);

    // Text commands hold the engine's font handle. The comparison relies on GetVectorFont giving
    // the same handle again for the same font and engine.
    vxVectorFont handle = 0;
    ASSERT_EQ(GetVectorFont(font, BuiltinVectorEngine(), &handle), 0);
    ASSERT_NE(handle, 0);
    // A command is a 32-bit number followed by its fields without gaps. In moves, lines and curves
    // the second word is the relative flag, so RelLineTo(3, 4) becomes 2, 1, 3.0, 4.0, which is 24
    // bytes.
    Bytes expected;
    expected.I32(1).I32(0).F64(1.5).F64(-2);
    expected.I32(2).I32(1).F64(3).F64(4);
    expected.I32(3).I32(0).F64(1).F64(2).F64(3).F64(4).F64(5).F64(6);
    expected.I32(3).I32(1).F64(-1).F64(-2).F64(-3).F64(-4).F64(-5).F64(-6);
    expected.I32(5);
    expected.I32(7).F64(10).F64(20).F64(5).F64(6).F64(30).F64(120).I32(0);
    expected.I32(8).F64(7).F64(8).F64(9).F64(10).I32(100).I32(7).I32(100).I32(100);
    expected.I32(9).Ptr(handle).I32(20).Raw("abc\0\0\0\0\0", 8);
    // "hello" and its NUL take 6 bytes and are padded with zeros to 8, which keeps the next
    // command on a 4-byte boundary.
    expected.I32(9).Ptr(handle).I32(20).Raw("hello\0\0\0", 8);
    expected.I32(6);
    // A zero word ends the buffer. It is not an item: the ten commands above give ten items below.
    expected.I32(0);
    EXPECT_EQ(Buffer(1), expected.data);

    ASSERT_EQ(Walk(1), 0);
    const std::vector<Item> &items = Visited();
    ASSERT_EQ(items.size(), 10u);
    // Absolute and relative commands share one type name, so only the rel field tells CurveTo from
    // RelCurveTo.
    const char *const types[] = {"MoveTo", "LineTo", "CurveTo", "CurveTo", "NewSubPath",
                                 "Arc",    "Box",    "Text",    "Text",    "ClosePath"};
    for (size_t i = 0; i < items.size(); i++)
        EXPECT_EQ(items[i].type, types[i]) << i;
    // Exact comparison of doubles is fine here, since the values are stored and handed back
    // without arithmetic.
    EXPECT_EQ(items[0].Get("rel"), 0);
    EXPECT_EQ(items[0].Get("x"), 1.5);
    EXPECT_EQ(items[0].Get("y"), -2);
    EXPECT_EQ(items[1].Get("rel"), 1);
    EXPECT_EQ(items[2].Get("x1"), 1);
    EXPECT_EQ(items[2].Get("y3"), 6);
    EXPECT_EQ(items[3].Get("rel"), 1);
    EXPECT_EQ(items[3].Get("x2"), -3);
    EXPECT_EQ(items[4].numbers.size(), 0u);
    const std::pair<const char *, double> arc[] = {{"xc", 10},    {"yc", 20},   {"ra", 5},       {"rb", 6},
                                                   {"start", 30}, {"end", 120}, {"clockwise", 0}};
    for (const auto &field : arc)
        EXPECT_EQ(items[5].Get(field.first), field.second) << field.first;
    EXPECT_EQ(items[6].Get("x"), 7);
    EXPECT_EQ(items[6].Get("height"), 10);
    EXPECT_EQ(items[6].round, (std::vector<double>{100, 7, 100, 100}));
    EXPECT_EQ(items[7].text, "abc");
    EXPECT_EQ(items[7].Get("size"), 20);
    EXPECT_EQ(items[8].text, "hello");
}

// Each item, also the second of its kind, has the pairs order of a table filled key by key
// in the order the item's fields are written, and its own values.
TEST_F(PathCommandsTest, PathItemsKeepThePairsOrderOfTablesFilledKeyByKey)
{
    ASSERT_NE(UseVera(20), nullptr);
    // One command to run and the item it must produce. The order of fields matters, because the
    // test replays it to build a reference table.
    struct Case {
        const char *command;
        std::vector<Arg> args;
        const char *type;
        std::vector<std::pair<std::string, double>> fields; // in the order written
        const char *last;                                   // written after the fields, or null
    };
    // Arc, Box and Text occur twice with different values, so an item that kept values or key
    // order from an earlier one of its type would be noticed.
    const Case cases[] = {
        {"MoveTo", {1, 1.5, -2}, "MoveTo", {{"rel", 0}, {"x", 1.5}, {"y", -2}}, nullptr},
        {"LineTo", {1, 3, 4}, "LineTo", {{"rel", 0}, {"x", 3}, {"y", 4}}, nullptr},
        {"RelMoveTo", {1, 5, 6}, "MoveTo", {{"rel", 1}, {"x", 5}, {"y", 6}}, nullptr},
        {"CurveTo",
         {1, 1, 2, 3, 4, 5, 6},
         "CurveTo",
         {{"rel", 0}, {"x1", 1}, {"y1", 2}, {"x2", 3}, {"y2", 4}, {"x3", 5}, {"y3", 6}},
         nullptr},
        {"RelCurveTo",
         {1, -1, -2, -3, -4, -5, -6},
         "CurveTo",
         {{"rel", 1}, {"x1", -1}, {"y1", -2}, {"x2", -3}, {"y2", -4}, {"x3", -5}, {"y3", -6}},
         nullptr},
        {"StartSubPath", {1}, "NewSubPath", {}, nullptr},
        {"ClosePath", {1}, "ClosePath", {}, nullptr},
        {"AddArcToPath",
         {1, 10, 20, 5, 6, 30, 120, 0},
         "Arc",
         {{"xc", 10}, {"yc", 20}, {"ra", 5}, {"rb", 6}, {"start", 30}, {"end", 120}, {"clockwise", 0}},
         nullptr},
        {"AddArcToPath",
         {1, 11, 21, 7, 8, 40, 90, 1},
         "Arc",
         {{"xc", 11}, {"yc", 21}, {"ra", 7}, {"rb", 8}, {"start", 40}, {"end", 90}, {"clockwise", 1}},
         nullptr},
        {"AddBoxToPath",
         {1, 7, 8, 9, 10, Fields({{"roundlevel", 150}, {"cornerb", 7}})},
         "Box",
         {{"x", 7}, {"y", 8}, {"width", 9}, {"height", 10}},
         "round"},
        {"AddBoxToPath",
         {1, 17, 18, 19, 20, Fields({{"roundlevel", 150}, {"cornerb", 7}})},
         "Box",
         {{"x", 17}, {"y", 18}, {"width", 19}, {"height", 20}},
         "round"},
        {"AddTextToPath", {1, "abc"}, "Text", {{"size", 20}}, "text"},
        {"AddTextToPath", {1, "hello"}, "Text", {{"size", 20}}, "text"},
        {"StartSubPath", {1}, "NewSubPath", {}, nullptr},
    };
    ASSERT_EQ(Call("StartPath", {1}), 0);
    // All commands go into the same path, one item each, which lets items[i] be compared with
    // cases[i] below.
    for (const Case &c : cases)
        ASSERT_EQ(Call(c.command, c.args), 0) << c.command;
    ASSERT_EQ(Walk(1), 0);
    const std::vector<Item> &items = Visited();
    ASSERT_EQ(items.size(), std::size(cases));

    for (size_t i = 0; i < items.size(); i++) {
        const Case &c = cases[i];
        SCOPED_TRACE(std::to_string(i) + " " + c.command);
        // With the stack emptied, the new table sits in slot 1, the index that the raw set and the
        // traversal below use.
        lua_settop(state, 0);
        lua_newtable(state);
        // The order in which a table's hash keys are visited depends on the order of insertion and
        // on how the table grew. The reference is therefore filled one key at a time; the value 0
        // is arbitrary, as only the keys are compared.
        auto add = [&](const std::string &key) {
            lua_pushstring(state, key.c_str());
            lua_pushnumber(state, 0);
            VmRawSet(state, 1);
        };
        add("type");
        for (const auto &field : c.fields)
            add(field.first);
        if (c.last) add(c.last);
        std::vector<std::string> expected;
        // A nil key starts the traversal. Each step replaces the key on top of the stack with the
        // next key and its value.
        VmPushNil(state);
        while (VmNext(state, 1)) {
            expected.push_back(VmToString(state, -2));
            // Drops the value but leaves the key, which the next VmNext call needs to find its
            // place.
            lua_settop(state, -2);
        }
        EXPECT_EQ(items[i].keys, expected);
        EXPECT_EQ(items[i].type, c.type);
        // The count catches numeric fields that the case does not list, which the lookups below
        // would miss.
        EXPECT_EQ(items[i].numbers.size(), c.fields.size());
        for (const auto &field : c.fields)
            EXPECT_EQ(items[i].Get(field.first), field.second) << field.first;
    }
    // Items 9 and 10 are the two boxes. Both have the same corner options, so their round tables
    // must be equal even though their positions differ.
    EXPECT_EQ(items[9].round, (std::vector<double>{100, 7, 100, 100}));
    EXPECT_EQ(items[10].round, items[9].round);
    EXPECT_EQ(items[11].text, "abc");
    EXPECT_EQ(items[12].text, "hello");
}

TEST_F(PathCommandsTest, TextIsStoredUpToItsFirstNulAndConvertedFromLatin1)
{
    ASSERT_NE(UseVera(12), nullptr);
    ASSERT_EQ(Call("StartPath", {1}), 0);
    // The explicit length of 5 carries the NUL and "cd" into the call; a plain literal would
    // already end at "ab" and test nothing.
    ASSERT_EQ(Call("AddTextToPath", {1, std::string("ab\0cd", 5), Fields({{"encoding", 1}})}), 0);
    // Encoding 0 is Latin-1: the single byte E9 is stored as the two UTF-8 bytes C3 A9.
    ASSERT_EQ(Call("AddTextToPath", {1, "\xE9", Fields({{"encoding", 0}})}), 0);
    ASSERT_EQ(Walk(1), 0);
    ASSERT_EQ(Visited().size(), 2u);
    EXPECT_EQ(Visited()[0].text, "ab");
    EXPECT_EQ(Visited()[1].text, "\xC3\xA9");
    // Text slots: "ab" 4 bytes, "\xC3\xA9" 4 bytes.
    EXPECT_EQ(Buffer(1).size(), 2 * (16 + 4) + 4u);

    struct Refusal {
        const char *what;
        std::vector<Arg> args;
        ErrorCode code;
    };
    const Refusal refusals[] = {
        {"encoding 2", {1, "x", Fields({{"encoding", 2}})}, ERR_WRONGUSAGE},
        {"no such path", {9, "x"}, ERR_FINDPATH},
    };
    for (const Refusal &r : refusals)
        EXPECT_EQ(Call("AddTextToPath", r.args), r.code) << r.what;
    // The built-in font gives no vector font for the path to refer to, so the same call that
    // worked above is now refused.
    SetCurrentFont(BuiltinFont());
    EXPECT_EQ(Call("AddTextToPath", {1, "x"}), ERR_VFONTTYPE);
    // The size is still 44 bytes: two commands with 16 fixed bytes (number, 8-byte handle, size)
    // and a 4-byte text slot each, plus the end word. The refused calls have appended nothing.
    EXPECT_EQ(Buffer(1).size(), 2 * (16 + 4) + 4u);
}

// The loop body changes the path while an iterator is halfway through it. The iterator has to look
// at the path afresh on each step: it stops when the path is gone or empty, and reads from the
// current buffer when an append has moved it.
TEST_F(PathCommandsTest, PathItemsSurvivesTheLoopFreeingClearingOrGrowingThePath)
{
    struct Case {
        const char *what;
        const char *command;
        size_t items; // visited before the walk ends
    };
    // The path holds four LineTo commands; the loop body runs the command after each item.
    const Case cases[] = {
        {"freed", "FreePath", 1},
        {"cleared", "ClearPath", 1},
        {"grown past its capacity", "Grow", 4 + 200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Visited().clear();
        // StartPath also replaces whatever the previous case left under id 1, be it a cleared or a
        // grown path.
        ASSERT_EQ(Call("StartPath", {1}), 0);
        for (int i = 0; i < 4; i++)
            ASSERT_EQ(Call("LineTo", {1, i, i}), 0);
        // A std::string makes the == tests in the callback compare text rather than pointers.
        const std::string command = c.command;
        int appended = 0;
        OnVisit() = [&](VmState *s) {
            PathObject *path = nullptr;
            // The path is looked up on each visit, as a pointer kept from an earlier one could
            // refer to a freed object.
            if (FindPathObject(ObjectId{1, nullptr}, &path)) return;
            if (command == "FreePath")
                FreePathObject(s, path);
            else if (command == "ClearPath")
                ClearPathObject(path);
            else if (appended < 200) {
                // Each append may move the buffer; the walk goes on at the same offset.
                const vxPathPoint r = {VXPATH_LINETO, 0, 100.0 + appended, 0};
                ASSERT_EQ(AppendPathCommand(path, &r, sizeof r), 0);
                appended++;
            }
        };
        ASSERT_EQ(Walk(1), 0);
        EXPECT_EQ(Visited().size(), c.items);
        // The first 200 visits append one line each, with x from 100 to 299. The walk thus sees 4
        // + 200 items and ends on the last one appended.
        if (command == "Grow") {
            EXPECT_EQ(Visited().back().Get("x"), 299);
        }
        // The callback holds references to locals of this loop pass, so it must be removed before
        // they go out of scope.
        OnVisit() = nullptr;
    }
}

// Building a path costs copies in proportion to its length: the buffer grows geometrically,
// so 50,000 points take a few dozen moves (growing by a fixed step took one per 42 points),
// and it never holds much more than twice what it uses. Appending a path to itself grows the
// same way.
TEST_F(PathCommandsTest, BuildingAPathMovesItsBufferLogarithmicallyOften)
{
    ASSERT_EQ(Call("StartPath", {1}), 0);
    // The object is used directly, because its capacity and used size are not visible through the
    // script commands.
    PathObject *path = Path(1);
    ASSERT_NE(path, nullptr);
    constexpr int kPoints = 50000;
    int moves = 0;
    size_t capacity = path->capacity;
    // A change of capacity stands for one move of the buffer. The counter runs on through both
    // halves of the test, so the second limit includes the moves of the first.
    auto track = [&] {
        if (path->capacity != capacity) moves++, capacity = path->capacity;
    };
    for (int i = 0; i < kPoints; i++) {
        // Each point takes 24 bytes, 1.2 million in all. Doubling from 1 KB, for example, passes
        // that after 11 steps, well under the limit of 30.
        const vxPathPoint r = {i ? VXPATH_LINETO : VXPATH_MOVETO, 0, double(i), double(-i)};
        ASSERT_EQ(AppendPathCommand(path, &r, sizeof r), 0);
        track();
    }
    EXPECT_LE(moves, 30);
    EXPECT_LE(path->capacity, 2 * path->used + 2048);
    // The points are all there, in order.
    ASSERT_EQ(Walk(1), 0);
    ASSERT_EQ(Visited().size(), size_t(kPoints));
    // x equals the index, so a sample of every 97th item is enough to show lost or reordered
    // points.
    for (size_t i = 0; i < Visited().size(); i += 97)
        ASSERT_EQ(Visited()[i].Get("x"), double(i)) << i;
    const size_t used = path->used;
    for (int i = 0; i < 3; i++) {
        // AppendPathCommands accepts the same path as source and target, unlike the script command
        // AppendPath. It must cope with its source moving when the target grows.
        ASSERT_EQ(AppendPathCommands(path, path), 0);
        track();
    }
    // Three self-appends double the path three times, from 1,200,000 to 9,600,000 bytes. The
    // result is an exact multiple because used does not count the end word.
    EXPECT_EQ(path->used, used << 3);
    EXPECT_LE(moves, 34);
    EXPECT_LE(path->capacity, 2 * path->used + 2048);
}

TEST_F(PathCommandsTest, PathItemsOfAnEmptyPathAndAfterItsEnd)
{
    ASSERT_EQ(Call("StartPath", {1}), 0);
    ASSERT_EQ(Walk(1), 0);
    EXPECT_TRUE(Visited().empty());

    // An iterator that reached the end stays ended when the path grows later.
    ASSERT_EQ(Call("MoveTo", {1, 0, 0}), 0);
    // PathItems returns its iterator in slot 1. The stack is cut back to that slot so the same
    // iterator can be stepped by hand.
    ASSERT_EQ(Call("PathItems", {1}), 0);
    lua_pushvalue(state, 1);
    lua_settop(state, 1);
    // The call consumes the function, so a copy is pushed each time. A table means another item,
    // anything else the end; the result is then dropped to restore the stack.
    auto step = [&] {
        lua_pushvalue(state, 1);
        EXPECT_EQ(lua_pcall(state, 0, 1, 0), 0);
        const bool gotTable = lua_type(state, -1) == VM_TTABLE;
        lua_settop(state, 1);
        return gotTable;
    };
    EXPECT_TRUE(step());
    EXPECT_FALSE(step());
    // The path now holds a second MoveTo just where the iterator stopped. An iterator that only
    // compared its offset with the path's length would start again here.
    ASSERT_EQ(AppendPathCommands(Path(1), Path(1)), 0);
    EXPECT_FALSE(step());
}

TEST_F(PathCommandsTest, EdgeCasesOfBuildingCopyingAndAppending)
{
    // A fresh path is empty; one MoveTo makes it one item with rel 0.
    ASSERT_EQ(Call("StartPath", {1}), 0);
    ASSERT_EQ(Call("IsPathEmpty", {1}), 0);
    EXPECT_EQ(Number(1), 1);
    ASSERT_EQ(Call("MoveTo", {1, 2, 3}), 0);
    ASSERT_EQ(Call("IsPathEmpty", {1}), 0);
    EXPECT_EQ(Number(1), 0);
    ASSERT_EQ(Walk(1), 0);
    ASSERT_EQ(Visited().size(), 1u);
    EXPECT_EQ(Visited()[0].type, "MoveTo");
    EXPECT_EQ(Visited()[0].Get("rel"), 0);

    // Appending onto itself is refused; an empty source changes nothing.
    const std::vector<uint8_t> before = Buffer(1);
    EXPECT_EQ(Call("AppendPath", {1, 1}), ERR_WRONGUSAGE);
    ASSERT_EQ(Call("StartPath", {2}), 0);
    ASSERT_EQ(Call("AppendPath", {1, 2}), 0);
    EXPECT_EQ(Buffer(1), before);
    // Appending onto an empty path gives the same commands.
    ASSERT_EQ(Call("AppendPath", {2, 1}), 0);
    EXPECT_EQ(Buffer(2), before);
    ASSERT_EQ(Call("AppendPath", {2, 1}), 0);
    // The first copy loses its 4-byte end word, since joined commands have only one, after the
    // last: 24 + 28 = 52 bytes.
    std::vector<uint8_t> twice(before.begin(), before.end() - 4);
    twice.insert(twice.end(), before.begin(), before.end());
    EXPECT_EQ(Buffer(2), twice);

    // A copy outlives its source.
    ASSERT_EQ(Call("CopyPath", {1, 3}), 0);
    ASSERT_EQ(Call("FreePath", {1}), 0);
    EXPECT_EQ(Buffer(3), before);
    ASSERT_EQ(Call("LineTo", {3, 5, 5}), 0);
    // The new command takes the place of the old end word and a new one follows it, so the buffer
    // grows by exactly the 24 bytes of a line.
    EXPECT_EQ(Buffer(3).size(), before.size() + 24);
    EXPECT_EQ(Call("CopyPath", {3, 3}), ERR_WRONGUSAGE);

    // Nil ids give handles; a number in use replaces the old path.
    ASSERT_EQ(Call("StartPath", {nil}), 0);
    // The handle is a light userdata and then serves as the path's id in later calls.
    ASSERT_EQ(Type(1), VM_TLIGHTUSERDATA);
    void *handle = VmToUserdata(state, 1);
    ASSERT_EQ(Call("MoveTo", {Arg::LightArg(handle), 1, 1}), 0);
    ASSERT_EQ(Call("CopyPath", {Arg::LightArg(handle), nil}), 0);
    ASSERT_EQ(Type(1), VM_TLIGHTUSERDATA);
    EXPECT_NE(VmToUserdata(state, 1), handle);
    ASSERT_EQ(Call("StartPath", {3}), 0);
    EXPECT_TRUE(Buffer(3).empty());
    // The four are paths 2 and 3 and the two with handles. Path 1 was freed, and starting 3 again
    // replaced an object instead of adding one.
    EXPECT_EQ(CountObjectsOfType(OBJ_VECTORPATH), 4);

    // ClearPath empties the path but keeps it.
    ASSERT_EQ(Call("ClearPath", {2}), 0);
    ASSERT_EQ(Call("IsPathEmpty", {2}), 0);
    EXPECT_EQ(Number(1), 1);
    ASSERT_EQ(Call("LineTo", {2, 1, 1}), 0);
    EXPECT_EQ(Buffer(2).size(), 28u);
}

TEST_F(PathCommandsTest, UnknownPathsAndBadIdsAreRefused)
{
    struct Case {
        const char *command;
        std::vector<Arg> args;
        ErrorCode code;
    };
    // The address of a live local cannot equal the handle of a path, which makes it a well-formed
    // but unknown id.
    int dummy = 0;
    // Path 7 does not exist in the arc and box rows either, yet they report the argument count:
    // arguments are checked before the path is looked up. An unknown handle gives a different code
    // from an unknown number, and StartPath takes no handle as a new id.
    const Case cases[] = {
        {"MoveTo", {7, 0, 0}, ERR_FINDPATH},
        {"FreePath", {7}, ERR_FINDPATH},
        {"PathItems", {7}, ERR_FINDPATH},
        {"DrawPath", {7, 0, 0}, ERR_FINDPATH},
        {"GetPathExtents", {Arg::LightArg(&dummy)}, ERR_FINDARRAY},
        {"StartPath", {Arg::LightArg(&dummy)}, ERR_WRONGUSAGE},
        {"AddArcToPath", {7, 0, 0, 1, 1, 0}, ERR_MISSINGPARAMTR},
        {"AddBoxToPath", {7, 0, 0, 1, 1, Fields({}), 9}, ERR_TOOMANYARGS},
        // PathToBrush hands its second argument on as the table of path entries.
        {"PathToBrush", {1, libtest::List({Fields({{"id", 7}})})}, ERR_FINDPATH},
        {"PathToBrush", {1, libtest::List({Fields({{"x", 1}})})}, ERR_MISSINGFIELD},
        {"PathToBrush", {1, 5}, ERR_TABEXPECTED3},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Call(c.command, c.args), c.code) << c.command;
}

// The order of the steps matters: the last dash case and the setters leave the current style that
// the path at the end must have copied.
TEST_F(PathCommandsTest, CurrentStyleAndDashes)
{
    struct Case {
        const char *what;
        std::vector<Arg> args;
        double offset; // -1: off
        std::vector<double> dashes;
    };
    const Case cases[] = {
        {"off by a negative first dash", {5, -1}, -1, {}},
        {"offset and two dashes", {2, 4, 6}, 2, {4, 6}},
        {"one dash", {0.5, 3}, 0.5, {3}},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(Call("SetDash", c.args), 0) << c.what;
        ASSERT_EQ(Call("GetDash"), 0);
        EXPECT_EQ(Number(1), c.offset) << c.what;
        // With dashing off, GetDash returns the offset -1 alone, without a table, so there is
        // nothing more to compare.
        if (c.offset < 0) {
            EXPECT_EQ(Top(), 1) << c.what;
            continue;
        }
        for (size_t i = 0; i < c.dashes.size(); i++)
            EXPECT_EQ(NumberAt(2, int(i)), c.dashes[i]) << c.what;
        // The entry after the last dash must be nil. Since the list {3} is set after {4, 6}, this
        // also shows that no dash of the longer list remains.
        EXPECT_EQ(TypeAt(2, int(c.dashes.size())), VM_TNIL) << c.what;
    }
    // An offset without a dash is refused and leaves the dash 3 in force, as the snapshot below
    // shows.
    EXPECT_EQ(Call("SetDash", {1}), ERR_MISSINGPARAMTR);

    const std::pair<const char *, double> setters[] = {
        {"LineJoin", JOINBEVEL}, {"LineCap", CAPSQUARE}, {"FillRule", FILLRULEEVENODD}, {"MiterLimit", 2.5}};
    for (const auto &s : setters) {
        ASSERT_EQ(Call((std::string("Set") + s.first).c_str(), {s.second}), 0);
        ASSERT_EQ(Call((std::string("Get") + s.first).c_str()), 0);
        EXPECT_EQ(Number(1), s.second) << s.first;
    }
    // A path takes a snapshot: later changes of the current style leave it alone.
    ASSERT_EQ(Call("StartPath", {1}), 0);
    // Dashing is switched off only after the path was started. The path must own its dash array:
    // it still reads 3 when the current style no longer has one.
    ASSERT_EQ(Call("SetDash", {0, -1}), 0);
    ASSERT_EQ(Call("SetLineJoin", {JOINROUND}), 0);
    const VectorStyle &style = Path(1)->style;
    EXPECT_EQ(style.lineJoin, JOINBEVEL);
    EXPECT_EQ(style.dashCount, 1);
    ASSERT_NE(style.dashes, nullptr);
    EXPECT_EQ(style.dashes[0], 3);
    EXPECT_EQ(style.miterLimit, 2.5);
}

// The style record decides how extents are measured, so it is switched between filled and stroked
// as the test goes on, and each expected box depends on the last setting.
TEST_F(PathCommandsTest, BuiltinEngineMeasuresMovesAndNormalizes)
{
    ASSERT_EQ(Call("StartPath", {1}), 0);
    // An empty path is no error for the queries: it has a box of four zeros and its current point
    // at 0, 0.
    ASSERT_EQ(Call("GetPathExtents", {1}), 0);
    EXPECT_EQ(Top(), 4);
    for (int i = 1; i <= 4; i++)
        EXPECT_EQ(Number(i), 0);
    ASSERT_EQ(Call("GetCurrentPoint", {1}), 0);
    EXPECT_EQ(Number(1), 0);
    EXPECT_EQ(Number(2), 0);

    ASSERT_EQ(Call("MoveTo", {1, 10, 20}), 0);
    ASSERT_EQ(Call("LineTo", {1, 30, 20}), 0);
    ASSERT_EQ(Call("LineTo", {1, 30, 50}), 0);
    ASSERT_EQ(Call("ClosePath", {1}), 0);
    // A filled shape is measured without a line width, so the box is exactly that of the points:
    // 10, 20 to 30, 50.
    GetStyleRecord()->fillStyle = FILLCOLOR;
    ASSERT_EQ(Call("GetPathExtents", {1}), 0);
    EXPECT_EQ(Number(1), 10);
    EXPECT_EQ(Number(2), 20);
    EXPECT_EQ(Number(3), 30);
    EXPECT_EQ(Number(4), 50);
    // Stroked with the line width, the box grows.
    GetStyleRecord()->fillStyle = FILLNONE;
    // Width 4 adds 2 units on either side of the outline, and joins can reach further, so only the
    // direction of the change is checked.
    GetStyleRecord()->lineWidth = 4;
    ASSERT_EQ(Call("GetPathExtents", {1}), 0);
    EXPECT_LT(Number(1), 10);
    EXPECT_GT(Number(4), 50);

    ASSERT_EQ(Call("RelLineTo", {1, 1, 1}), 0);
    // The first point goes from 10, 20 to 15, 15. Shifting a relative point as well would move it
    // twice, as it already follows the point before it.
    ASSERT_EQ(Call("TranslatePath", {1, 5, -5}), 0);
    ASSERT_EQ(Walk(1), 0);
    ASSERT_EQ(Visited().size(), 5u);
    EXPECT_EQ(Visited()[0].Get("x"), 15);
    EXPECT_EQ(Visited()[0].Get("y"), 15);
    // Relative points stay as they are.
    EXPECT_EQ(Visited()[4].Get("x"), 1);

    // The stroke style is still set during this call, yet the filled box starts at 0, 0
    // afterwards: the line width plays no part in the shift.
    ASSERT_EQ(Call("NormalizePath", {1}), 0);
    GetStyleRecord()->fillStyle = FILLCOLOR;
    ASSERT_EQ(Call("GetPathExtents", {1}), 0);
    EXPECT_EQ(Number(1), 0);
    EXPECT_EQ(Number(2), 0);
    // ClosePath returns to the start of the subpath, which is now 0, 0, and the relative line adds
    // 1, 1.
    ASSERT_EQ(Call("GetCurrentPoint", {1}), 0);
    EXPECT_EQ(Number(1), 1);
    EXPECT_EQ(Number(2), 1);
}

// Names are matched without regard to case, and a failed lookup leaves the current engine in
// place.
TEST_F(PathCommandsTest, EnginesByName)
{
    const char *const builtin[] = {"default", "DEFAULT", "Default"};
    for (const char *name : builtin) {
        ASSERT_EQ(Call("SetVectorEngine", {name}), 0) << name;
        EXPECT_TRUE(IsBuiltinVectorEngine(CurrentVectorEngine()));
    }
    EXPECT_EQ(Call("SetVectorEngine", {"nosuchengine"}), ERR_FINDPLUGIN);
    EXPECT_TRUE(IsBuiltinVectorEngine(CurrentVectorEngine()));
    // A name far longer than that of a real engine must simply not be found.
    EXPECT_EQ(FindVectorEngine(std::string(300, 'x').c_str()), nullptr);
}

TEST_F(PathCommandsTest, DrawingWithoutCommandsIsAnEmptyPath)
{
    ASSERT_EQ(Call("StartPath", {1}), 0);
    // The path exists, so the error is about its missing commands and differs from the one for an
    // unknown id.
    EXPECT_EQ(Call("DrawPath", {1, 0, 0}), ERR_EMPTYPATH);
    // Despite its number argument this is a switch, not a path id: PathUseForced takes no path.
    // The second call turns it off again.
    EXPECT_EQ(Call("ForcePathUse", {1}), 0);
    EXPECT_TRUE(PathUseForced());
    EXPECT_EQ(Call("ForcePathUse", {0}), 0);
    EXPECT_FALSE(PathUseForced());
}

} // namespace
} // namespace pathtest
