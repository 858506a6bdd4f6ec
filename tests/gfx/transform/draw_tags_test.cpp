/*
 * Checks how draw tags become a matrix, layer settings and border settings, and what the matrix
 * then does to boxes and bitmaps. Most tests fill a MapReader, an in-memory replacement for a
 * script table, and hand it to the parser through Parse, which fixes the source at 100 by 50. They
 * then compare the returned error code and the filled TransformTags and LayerTags. The last test
 * builds a real Lua table and goes through ParseDisplayTags, which covers percent strings that
 * MapReader does not interpret.
 */
#include "gfx/blit/blit.h"
#include "gfx/gfx_test_support.h"
#include "gfx/graphics/draw_tags_commands.h"
#include "gfx/transform/draw_tags.h"
#include "support/args_vm_fixture.h"

#include <cmath>
#include <cstring>
#include <map>
#include <string>

namespace
{

// A tag table as a map of keys to numbers, strings and quadruples.
class MapReader final : public DrawTagReader
{
  public:
    // Integers, colours and switches such as "border" live here too, since Integer and Colour both
    // read through Number.
    std::map<std::string, double> numbers;
    std::map<std::string, std::string> strings;
    std::map<std::string, std::vector<double>> quads;
    // Set to false to act as an argument that is not a table.
    bool table = true;
    int layers = 0;

    bool IsTable() override { return table; }
    // Returns 1 when the key is present and 0 when it is not. An absent key leaves *out alone, so
    // a default the caller put there survives.
    int Number(const char *key, double *out) override
    {
        auto it = numbers.find(key);
        if (it == numbers.end()) return 0;
        *out = it->second;
        return 1;
    }
    // The cast drops the fraction towards zero, so 2.9 reads as 2 and -2.9 as -2.
    int Integer(const char *key, int *out) override
    {
        double v;
        if (!Number(key, &v)) return 0;
        *out = static_cast<int>(v);
        return 1;
    }
    // Values must lie within uint32_t: converting a negative double to an unsigned type is not
    // defined.
    int Colour(const char *key, uint32_t *out) override
    {
        double v;
        if (!Number(key, &v)) return 0;
        *out = static_cast<uint32_t>(v);
        return 1;
    }
    // Takes plain numbers only; a string such as "50%" placed in strings is not looked at here.
    int NumberOrPercent(const char *key, double *out) override { return Number(key, out); }
    // *length is the full length even when the copy is cut to size - 1 characters, so the parser
    // can tell a name that is too long from one that fits. size must be at least 1.
    int String(const char *key, char *buffer, size_t size, size_t *length) override
    {
        auto it = strings.find(key);
        if (it == strings.end()) return 0;
        *length = it->second.size();
        std::strncpy(buffer, it->second.c_str(), size - 1);
        // strncpy writes no terminator when the text fills the space it is given.
        buffer[size - 1] = 0;
        return 1;
    }
    // The stored vector must hold at least four values; its size is not checked.
    int Quad(const char *key, double out[4]) override
    {
        auto it = quads.find(key);
        if (it == quads.end()) return 0;
        for (int i = 0; i < 4; i++)
            out[i] = it->second[size_t(i)];
        return 1;
    }
    int LayerPosition(const char *key, int *out) override { return Integer(key, out); }
    // Reports success with no filters found; found may be null.
    ErrorCode Filters(FilterList *, int *found) override
    {
        if (found) *found = 0;
        return 0;
    }
    int LayerCount() override { return layers; }
};

// The first of the three zeros acts as a requested width, as the call with 50 in that place shows
// in ScalesSizesAndRotation. Passing l as null parses the transform tags without a layer.
ErrorCode Parse(MapReader &r, TransformTags &t, LayerTags *l = nullptr, int flags = DRAWTAGS_RESET)
{
    return ParseDrawTagTable(r, 100, 50, 0, 0, 0, &t, l, flags);
}

} // namespace

// The "transform" tag checks the determinant: rotations with a zero diagonal are usable,
// singular matrices are not.
TEST(DrawTags, TransformTagChecksTheDeterminant)
{
    // The determinants are 0 x 0 - (-1 x 1) = 1, then 0, 1 x 4 - 2 x 2 = 0, 0, and 2 x 3 - 1 x 0 =
    // 6. A test of the diagonal alone would wrongly refuse the first.
    const struct {
        std::vector<double> m;
        ErrorCode error;
    } cases[] = {{{0, -1, 1, 0}, 0},
                 {{2, 0, 0, 0}, ERR_WRONGUSAGE},
                 {{1, 2, 2, 4}, ERR_WRONGUSAGE},
                 {{0, 0, 0, 0}, ERR_WRONGUSAGE},
                 {{2, 1, 0, 3}, 0}};
    for (auto &c : cases) {
        MapReader r;
        r.quads["transform"] = c.m;
        TransformTags t{};
        EXPECT_EQ(Parse(r, t), c.error) << c.m[0] << "," << c.m[1] << "," << c.m[2] << "," << c.m[3];
        if (!c.error) {
            EXPECT_EQ(t.transform, 1);
            // The four values are stored in the order xx, xy, yx, yy, so the second is xy.
            EXPECT_EQ(t.matrix.xy, c.m[1]);
        }
    }
}

TEST(DrawTags, ScalesSizesAndRotation)
{
    MapReader r;
    // 450 is reduced by a full turn to 90, while -90 below keeps its sign and is not turned into
    // 270.
    r.numbers["rotate"] = 450;
    TransformTags t{};
    ASSERT_EQ(Parse(r, t), 0);
    EXPECT_EQ(t.rotate, 90);
    EXPECT_EQ(t.matrix.xy, -1.0);
    r.numbers["rotate"] = -90;
    ASSERT_EQ(Parse(r, t), 0);
    EXPECT_EQ(t.rotate, -90);

    MapReader sizes;
    // 200 over the source width of 100 gives 2.0; with no height given, yy stays at 1.0.
    sizes.numbers["width"] = 200;
    ASSERT_EQ(Parse(sizes, t), 0);
    EXPECT_EQ(t.matrix.xx, 2.0);
    EXPECT_EQ(t.matrix.yy, 1.0);
    sizes.numbers["scalex"] = 3; // scales win over sizes
    ASSERT_EQ(Parse(sizes, t), 0);
    EXPECT_EQ(t.matrix.xx, 3.0);
    MapReader zero;
    zero.numbers["scaley"] = 0;
    EXPECT_EQ(Parse(zero, t), ERR_WRONGUSAGE);
    MapReader anchors;
    anchors.numbers["anchorx"] = 1.5;
    EXPECT_EQ(Parse(anchors, t), ERR_WRONGUSAGE);
    // t still carries values from the earlier parses, so this also shows that DRAWTAGS_RESET
    // brings back the defaults before an empty table is read.
    MapReader none;
    ASSERT_EQ(Parse(none, t), 0);
    EXPECT_EQ(t.transform, 0);
    EXPECT_EQ(t.matrix.xx, 1.0);
    // Without a table the result depends on the flags: an error when one is required, otherwise
    // the plain arguments count, here a width of 50 over 100 = 0.5.
    none.table = false;
    EXPECT_EQ(Parse(none, t, nullptr, DRAWTAGS_RESET | DRAWTAGS_TABLE_REQUIRED), ERR_TABEXPECTED);
    ASSERT_EQ(ParseDrawTagTable(none, 100, 50, 50, 0, 0, &t, nullptr, DRAWTAGS_RESET), 0);
    EXPECT_EQ(t.matrix.xx, 0.5);
}

TEST(DrawTags, LayerTags)
{
    // Values are clamped to 0..255 before effects is decided, so -5 counts as 0 and does not
    // switch effects on.
    const struct {
        double value;
        int stored;
    } levels[] = {{300, 255}, {-5, 0}, {128, 128}};
    for (auto &c : levels) {
        MapReader r;
        r.numbers["transparency"] = c.value;
        TransformTags t{};
        LayerTags l{};
        ASSERT_EQ(Parse(r, t, &l), 0);
        EXPECT_EQ(l.transparency, c.stored);
        EXPECT_EQ(l.effects, c.stored != 0);
    }
    MapReader r;
    r.layers = 3;
    // Position 10 is past the end of three layers and is brought back to 4, one after the last.
    r.numbers["insertpos"] = 10;
    r.numbers["tint"] = 40;
    r.strings["name"] = "top";
    TransformTags t{};
    LayerTags l{};
    ASSERT_EQ(Parse(r, t, &l), 0);
    EXPECT_EQ(l.insertPosition, 4);
    // The tag was 40, but this field is a switch and holds 1.
    EXPECT_EQ(l.tint, 1);
    EXPECT_STREQ(l.name, "top");
    // No shadow tags were given, so these are the defaults.
    EXPECT_EQ(l.shadow.size, 4);
    EXPECT_EQ(l.shadow.sigma, 5.0 / 3.0);
    r.numbers["insertpos"] = -1;
    EXPECT_EQ(Parse(r, t, &l), ERR_INVINSERT);
    // The valid position is put back first, so that the name is the one thing left to refuse.
    r.numbers["insertpos"] = 0;
    r.strings["name"] = std::string(256, 'x');
    EXPECT_EQ(Parse(r, t, &l), ERR_NAMETOOLONG);
    MapReader shadow;
    shadow.numbers["shadow"] = 1;
    shadow.numbers["shadowradius"] = 0.5;
    EXPECT_EQ(Parse(shadow, t, &l), ERR_WRONGUSAGE);
    MapReader border;
    border.numbers["border"] = 1;
    border.numbers["bordersize"] = 0;
    EXPECT_EQ(Parse(border, t, &l), ERR_WRONGUSAGE);
    MapReader edge;
    // Both tags set the same size: outlinethickness wins with 5 over 3, and found reports that a
    // border tag was seen.
    edge.numbers["edgesize"] = 3;
    edge.numbers["outlinethickness"] = 5;
    BorderTags b{};
    int found = 0;
    ASSERT_EQ(ParseBorderTagTable(edge, 1, &b, &found), 0);
    EXPECT_EQ(b.size, 5);
    EXPECT_EQ(found, 1);
}

TEST(DrawTags, TransformedBoxesAndImages)
{
    TransformTags t{};
    ResetTransformTags(&t);
    int x, y, w, h;
    ComputeTransformedBox(10, 10, 100, 50, 0, 0, &t, &x, &y, &w, &h);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(w, 100);
    // 9 x 0.5 = 4.5 is cut to 4, and 10 x 3 = 30. The bitmap made below must have the size the box
    // calculation announced.
    t.matrix = {0.5, 0, 0, 3};
    ComputeTransformedBox(0, 0, 9, 10, 0, 0, &t, &x, &y, &w, &h);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 30);
    BitMapPtr src = MakeFilled(9, 10, 0xFF0000FF);
    DisplayTransformResult made;
    ASSERT_EQ(
        TransformForDisplay(
            {.bitmap = src.get(), .width = 9, .height = 10, .tags = &t, .keepMask = true, .keepAlpha = true},
            &made),
        0);
    BitMapPtr g1(made.bitmap), g2(made.mask), g3(made.alpha);
    EXPECT_EQ(made.bitmap->width, 4);
    EXPECT_EQ(made.bitmap->height, 30);

    // The mask shows pixel 1 alone. Transparency 100 turns it into an alpha channel with 100 there
    // and 0 elsewhere; the call uses the mask up and sets m to null, so only a is left to release.
    BitMap *a = nullptr, *m = NewMask(nullptr, 4, 1, 1, nullptr, 0);
    WriteBitMapPixel(m, 1, 0, MASKVISIBLE, 1);
    ASSERT_EQ(ApplyTransparency(&a, &m, 4, 1, 100), 0);
    BitMapPtr g4(a);
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(AlphaAt(a, 0, 0), 0);
    EXPECT_EQ(AlphaAt(a, 1, 0), 100);
}

// ---- The command side: the same tags read from a script table -------------------------------

class DrawTagsVm : public KernelVmTest
{
};

TEST_F(DrawTagsVm, TableFromTheScript)
{
    TransformTags t{};
    LayerTags l{};
    // Starts as a failure, so a lambda that never ran could not pass for a successful parse.
    ErrorCode parsed = -1;
    ErrorCode code = Call(
        [](VmState *s) {
            lua_pushnumber(s, 1);
            PushTable(s, [](VmState *inner) {
                lua_pushstring(inner, "transform");
                lua_newtable(inner);
                const double m[4] = {0, -1, 1, 0};
                // The matrix uses keys 0 to 3, not Lua's usual start at 1.
                for (int i = 0; i < 4; i++) {
                    lua_pushnumber(inner, i);
                    lua_pushnumber(inner, m[i]);
                    lua_settable(inner, -3);
                }
                // Pops the finished inner table and its key "transform" and stores them in the
                // outer table.
                lua_settable(inner, -3);
                lua_pushstring(inner, "transparency");
                lua_pushstring(inner, "50%");
                lua_settable(inner, -3);
            });
        },
        [&](VmState *s) { parsed = ParseDisplayTags(s, 2, 10, 10, 0, 0, 0, &t, &l, DRAWTAGS_RESET); });
    ASSERT_EQ(code, 0);
    EXPECT_EQ(parsed, 0);
    EXPECT_EQ(t.transform, 1);
    EXPECT_EQ(t.matrix.yx, 1.0);
    // 50 percent of 255 is 127.5, cut to 127.
    EXPECT_EQ(l.transparency, 127);

    // Nothing is pushed after the number, so argument 2 is absent and these flags make that an
    // error.
    code = Call(
        [](VmState *s) { lua_pushnumber(s, 1); },
        [&](VmState *s) { parsed = ParseDisplayTags(s, 2, 10, 10, 0, 0, 0, &t, &l, DRAWTAGS_RESET | 2); });
    EXPECT_EQ(parsed, ERR_TABEXPECTED);
}
