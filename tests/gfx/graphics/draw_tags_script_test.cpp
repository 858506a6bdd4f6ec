// The draw-tag readers as commands see them: tables built by the script, read through the
// option-table readers (unsigned colours, percentages, names, the edge keys of text borders,
// the table having to be the last argument, and the argument number of 1140).
#include "support/math_fixture.h"

#include "common/error_codes.h"
#include "gfx/graphics/draw_tags_commands.h"
#include "kernel/errors/error_slots.h"

#include <string>

namespace
{

using libtest::Arg;
using libtest::Fields;

// The commands leave their results in these globals because they are registered as plain function
// pointers and have no test object to write to. Each command resets its own before parsing, so the
// tests must read them before the next call.
ShadowTags Shadow;
BorderTags Border;
TransformTags Transform;
LayerTags Layer;

// shadowtags(table), bordertags(edge, table), displaytags(flags, [table], [extra]).
int ShadowCommand(VmState *state)
{
    // These starting values show which keys were left unread: a radius still at 5.0 means the
    // parser did not store one.
    Shadow = ShadowTags{0, 0x80000000u, 4, 3, 5.0, 5.0 / 3};
    int found = 0;
    // The parser's error code becomes the command's result, which Call hands to the test.
    return ParseShadowTags(state, 1, &Shadow, &found);
}
int BorderCommand(VmState *state)
{
    // Colour 0 and size 2 are what the test expects back when the edge keys are ignored.
    Border = BorderTags{0, 0, 2};
    int found = 0;
    // The script's first argument chooses whether the text edge keys count, which puts the table
    // at argument 2.
    return ParseBorderTags(state, 2, static_cast<int>(lua_tonumber(state, 1)), &Border, &found);
}
int DisplayTagsCommand(VmState *state)
{
    Transform = TransformTags{};
    Layer = LayerTags{};
    // The script's flags are added to DRAWTAGS_RESET, so a test can ask for more checks but cannot
    // turn the reset off. Reading starts at argument 2, the number a missing table is reported
    // under.
    return ParseDisplayTags(state, 2, 100, 50, 0, 0, 1, &Transform, &Layer,
                            DRAWTAGS_RESET | static_cast<int>(lua_tonumber(state, 1)));
}

class DrawTagsScript : public libtest::CommandTest
{
  protected:
    void SetUp() override
    {
        // The base fixture goes first, since the registration below works on its state.
        CommandTest::SetUp();
        InitDrawTagDefaults();
        const struct {
            const char *name;
            int (*function)(VmState *);
        } commands[] = {{"shadowtags", ShadowCommand},
                        {"bordertags", BorderCommand},
                        {"displaytags", DisplayTagsCommand}};
        // Each round pushes the name and then a closure without upvalues. lua_settable pops both
        // and stores the function as a global, leaving the stack as it was.
        for (const auto &c : commands) {
            lua_pushstring(state, c.name);
            VmPushCClosure(state, c.function, 0);
            lua_settable(state, VM_GLOBALSINDEX);
        }
    }
};

TEST_F(DrawTagsScript, ShadowValuesAndRefusals)
{
    ASSERT_EQ(Call("ShadowTags", {Fields({{"shadow", 1},
                                          {"shadowcolor", 4278190335.0}, // 0xFF0000FF: above INT_MAX
                                          {"shadowdir", 5},
                                          {"shadowsize", 7},
                                          {"shadowradius", 2.5}})}),
              0);
    EXPECT_EQ(Shadow.on, 1);
    EXPECT_EQ(Shadow.colour, 0xFF0000FFu);
    EXPECT_EQ(Shadow.direction, 5);
    EXPECT_EQ(Shadow.size, 7);
    EXPECT_EQ(Shadow.radius, 2.5);

    // Without "shadow" on nothing else is read, so bad values pass unseen.
    ASSERT_EQ(Call("ShadowTags", {Fields({{"shadow", 0}, {"shadowradius", 0}})}), 0);
    // The 2.5 from the previous call is gone because the command sets its defaults again, and the
    // 0 in this table was neither stored nor refused.
    EXPECT_EQ(Shadow.radius, 5.0);
    const struct {
        const char *key;
        double value;
    } refused[] = {{"shadowradius", 0.5}, {"shadowsize", -1}, {"shadowsigma", 0}, {"shadowsigma", -2}};
    // Shadow has to be on in each of these calls, otherwise the bad value would be skipped and the
    // call would succeed.
    for (const auto &r : refused)
        EXPECT_EQ(Call("ShadowTags", {Fields({{"shadow", 1}, {r.key, r.value}})}), ERR_WRONGUSAGE) << r.key;
}

TEST_F(DrawTagsScript, BorderAndTextEdgeKeys)
{
    // In the row with edge 0, colour 0 and size 2 are the command's starting values, which proves
    // that edgecolor and edgesize were skipped; even the edgesize of 0 raises no error there.
    const struct {
        int edge;
        Arg table;
        ErrorCode error;
        uint32_t colour;
        int size;
    } cases[] = {
        {0, Fields({{"border", 1}, {"bordercolor", 4293844428.0}, {"bordersize", 3}}), 0, 0xFFEEDDCC, 3},
        // The edge keys count only for text; the later key wins.
        {0, Fields({{"border", 1}, {"edgecolor", 0x123456}, {"edgesize", 0}}), 0, 0, 2},
        {1, Fields({{"border", 1}, {"edgecolor", 0x123456}, {"edgesize", 6}, {"outlinethickness", 9}}), 0,
         0x123456, 9},
        {0, Fields({{"border", 1}, {"bordersize", 0}}), ERR_WRONGUSAGE, 0, 0},
        {1, Fields({{"border", 1}, {"outlinethickness", -3}}), ERR_WRONGUSAGE, 0, 0},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        const auto &c = cases[i];
        ASSERT_EQ(Call("BorderTags", {c.edge, c.table}), c.error) << i;
        // After a refusal only the error code is checked, so the colour and size in those rows are
        // fillers.
        if (c.error) continue;
        EXPECT_EQ(Border.colour, c.colour) << i;
        EXPECT_EQ(Border.size, c.size) << i;
    }
}

TEST_F(DrawTagsScript, LayerKeysFromTheScript)
{
    ASSERT_EQ(Call("DisplayTags", {0, Fields({{"transparency", "40%"},
                                              {"tint", 300},
                                              {"tintcolor", 4278255360.0},
                                              {"hidden", 1},
                                              {"name", "sky"},
                                              {"anchorx", 0.5}})}),
              0);
    // A percentage string is taken of 255: 40% gives 102.
    EXPECT_EQ(Layer.transparency, 102);
    EXPECT_EQ(Layer.tintLevel, 255) << "clamped";
    EXPECT_EQ(Layer.tintColour, 0xFF00FF00u);
    EXPECT_EQ(Layer.hidden, 1);
    EXPECT_STREQ(Layer.name, "sky");
    EXPECT_EQ(Transform.anchorX, 0.5);

    // The two lengths sit on either side of the limit: 255 characters are accepted whole and 256
    // are refused rather than cut short.
    const std::string longest(255, 'n'), tooLong(256, 'n');
    EXPECT_EQ(Call("DisplayTags", {0, Fields({{"name", longest}})}), 0);
    EXPECT_EQ(std::string(Layer.name), longest);
    EXPECT_EQ(Call("DisplayTags", {0, Fields({{"name", tooLong}})}), ERR_NAMETOOLONG);
    EXPECT_EQ(Call("DisplayTags", {0, Fields({{"anchory", 1.5}})}), ERR_WRONGUSAGE);
}

TEST_F(DrawTagsScript, TheTableMustBeLast)
{
    // A table followed by another argument is not read.
    ASSERT_EQ(Call("DisplayTags", {0, Fields({{"scalex", 2}}), 7}), 0);
    // The scale of 2 was passed over because the 7 follows the table, so the matrix keeps its
    // unscaled 1.0. The same table in last place is read below.
    EXPECT_EQ(Transform.matrix.xx, 1.0);
    ASSERT_EQ(Call("DisplayTags", {0, Fields({{"scalex", 2}})}), 0);
    EXPECT_EQ(Transform.matrix.xx, 2.0);

    // Clearing the number first makes sure the 2 checked below was set by this call and not left
    // over from an earlier error.
    SetErrorNumber(0);
    EXPECT_EQ(Call("DisplayTags", {DRAWTAGS_TABLE_REQUIRED, 5}), ERR_TABEXPECTED);
    EXPECT_EQ(GetErrorNumber(), 2) << "the argument's number for the message";
    EXPECT_EQ(Call("DisplayTags", {0, 5}), 0) << "without the flag a missing table is no error";
}

} // namespace
