// The drawn requesters under SDL's dummy driver, answered by SDL events pushed from their
// turn hook: every result rule, the string field's rules, lists and fonts.
#include "drawn_requesters_driver.h"
#include "platform/test_util.h"
#include "platform/windows/window_support.h"

#include "common/error_codes.h"
#include "common/memory.h"
#include "platform/linux/requesters/drawn_requesters.h"
#include "platform/linux/requesters/requesters.h"
#include "platform/requesters.h"
#include "player/player.h"

#include <fontconfig/fontconfig.h>

#include <memory>

namespace
{

using vxtest::RequesterDriver;
using View = DrawnRequesterView;

// Lets Answer own the text a string requester hands out. A unique_ptr skips its deleter on null,
// so a cancelled answer needs no special case.
struct MemFreer {
    void operator()(char *text) const { MemFree(text); }
};
using Answer = std::unique_ptr<char, MemFreer>;

// Each helper installs its steps, runs one requester to its end and checks that it returned 0 and
// that the timer did not have to close it. The tests then look at the answer and at the driver's
// last view.
class DrawnRequesters : public vxtest::WindowFixture
{
  protected:
    // A message box answered by the steps.
    int Ask(const char *buttons, std::vector<vxtest::RequesterStep> steps, int icon = REQICON_NONE,
            const char *body = "Body")
    {
        driver.Expect(std::move(steps));
        // None of the expected answers is -99, so a choice that was not written shows up in the
        // comparison.
        int choice = -99;
        EXPECT_EQ(DrawnSystemRequest(nullptr, nullptr, "Title", body, buttons, icon, &choice), 0);
        EXPECT_FALSE(driver.timedOut()) << buttons;
        return choice;
    }

    // A string requester: the first step pushes the actions, the second notes what the field
    // shows and confirms (or cancels).
    Answer Type(const char *initial, int type, int maxLength, int password,
                std::function<void(const View &)> actions, std::string *shown = nullptr, bool confirm = true)
    {
        // The field is read one turn after the actions were pushed, so that their events have been
        // handled by then. The captures by reference hold because the requester ends before Type
        // returns.
        driver.Expect({actions, [&](const View &view) {
                           if (shown) *shown = view.widgets[0].text;
                           RequesterDriver::Key(view, confirm ? SDLK_RETURN : SDLK_ESCAPE);
                       }});
        // Starts as a pointer that is not null, so a cancelled requester has to write the null
        // itself.
        char *text = reinterpret_cast<char *>(1);
        EXPECT_EQ(
            DrawnStringRequest(nullptr, nullptr, "Title", "Enter", initial, type, maxLength, password, &text),
            0);
        EXPECT_FALSE(driver.timedOut());
        return Answer(text);
    }

    int Choose(const char *entries, int preselected, std::vector<vxtest::RequesterStep> steps)
    {
        driver.Expect(std::move(steps));
        int index = -99;
        EXPECT_EQ(DrawnListRequest(nullptr, nullptr, "Title", "Pick one", entries, preselected, &index), 0);
        EXPECT_FALSE(driver.timedOut());
        return index;
    }

    // The record is filled with 0x55 first, so a field the requester leaves alone cannot pass for
    // a zero or a default.
    OsFontAnswer Font(const char *family, int size, std::vector<vxtest::RequesterStep> steps)
    {
        driver.Expect(std::move(steps));
        OsFontAnswer answer{};
        std::memset(&answer, 0x55, sizeof answer);
        EXPECT_EQ(DrawnFontRequest(nullptr, nullptr, family, size, &answer), 0);
        EXPECT_FALSE(driver.timedOut());
        return answer;
    }

    // The key is captured by value, since the step runs long after Press has returned.
    static vxtest::RequesterStep Press(SDL_Keycode key, uint16_t mod = 0)
    {
        return [key, mod](const View &view) { RequesterDriver::Key(view, key, mod); };
    }
    // The label is looked up when the step runs, because the widgets exist only once the requester
    // is open.
    static vxtest::RequesterStep ClickLabel(const std::string &label)
    {
        return
            [label](const View &view) { RequesterDriver::Click(view, RequesterDriver::Button(view, label)); };
    }

    RequesterDriver driver;
};

// The labels are matched in any case and drawn in reverse of the text: "Yes|No|Cancel" shows
// Cancel, No, Yes. The answers do not follow the drawn order either: Yes gives 1, No gives 2 and
// Cancel gives 0.
TEST_F(DrawnRequesters, StandardSetsAnswerAsTheirButtonsSay)
{
    struct Case {
        const char *buttons;
        std::vector<std::string> labels; // left to right
        vxtest::RequesterStep action;
        int choice;
    };
    const std::vector<std::string> ok{"OK"}, okCancel{"Cancel", "OK"}, yesNo{"No", "Yes"},
        yesNoCancel{"Cancel", "No", "Yes"};
    // A lone OK gives 0, the same value that Cancel gives in the larger sets, so 0 alone does not
    // tell a caller that the user cancelled.
    const Case cases[] = {
        {"OK", ok, ClickLabel("OK"), 0},
        {"ok", ok, Press(SDLK_RETURN), 0},
        {"Ok", ok, Press(SDLK_ESCAPE), 0},
        {"ok|cancel", okCancel, ClickLabel("OK"), 1},
        {"OK|CANCEL", okCancel, ClickLabel("Cancel"), 0},
        {"OK|Cancel", okCancel, Press(SDLK_RETURN), 1},
        {"OK|Cancel", okCancel, Press(SDLK_ESCAPE), 0},
        {"yes|no", yesNo, ClickLabel("Yes"), 1},
        {"Yes|No", yesNo, ClickLabel("No"), 0},
        {"YES|NO", yesNo, Press(SDLK_KP_ENTER), 1},
        {"yes|No", yesNo, Press(SDLK_ESCAPE), 0},
        {"yes|no|cancel", yesNoCancel, ClickLabel("Yes"), 1},
        {"Yes|No|Cancel", yesNoCancel, ClickLabel("No"), 2},
        {"YES|NO|CANCEL", yesNoCancel, ClickLabel("Cancel"), 0},
        {"Yes|No|Cancel", yesNoCancel, Press(SDLK_RETURN), 1},
        // Escape presses the cancel button, which is "No" in this set.
        {"Yes|No|Cancel", yesNoCancel, Press(SDLK_ESCAPE), 2},
    };
    for (const Case &c : cases) {
        std::vector<std::string> labels;
        // The labels are taken before the action is pushed, in the same turn, because the action
        // ends the requester and no further step may run.
        int choice = Ask(c.buttons, {[&](const View &view) {
                             labels = RequesterDriver::Labels(view);
                             c.action(view);
                         }});
        EXPECT_EQ(labels, c.labels) << c.buttons;
        EXPECT_EQ(choice, c.choice) << c.buttons;
    }
}

// Custom buttons are drawn in the order of the text, unlike the standard sets. First gives 1,
// Second gives 2, and Third gives 0 because it is the last.
TEST_F(DrawnRequesters, CustomRowsCountFromTheLeftAndTheLastGivesZero)
{
    for (int i = 0; i < 3; i++) {
        const char *label = i == 0 ? "First" : i == 1 ? "Second" : "Third";
        EXPECT_EQ(Ask("First|Second|Third", {ClickLabel(label)}), i == 2 ? 0 : i + 1) << label;
    }
    // Three buttons have no default: Enter and Space press the focused one, Tab moves on;
    // without a cancel button Escape gives what the last button gives.
    EXPECT_EQ(Ask("A|B|C", {Press(SDLK_RETURN)}), 1);
    // The focus starts on A, so one Tab reaches B and Space answers 2.
    EXPECT_EQ(Ask("A|B|C", {Press(SDLK_TAB), Press(SDLK_SPACE)}), 2);
    // Shift+Tab from A wraps round to C, the last button, hence 0.
    EXPECT_EQ(Ask("A|B|C", {Press(SDLK_TAB, KMOD_LSHIFT), Press(SDLK_RETURN)}), 0);
    EXPECT_EQ(Ask("A|B|C", {Press(SDLK_TAB), Press(SDLK_ESCAPE)}), 0);
    // Two: the first is the default, the second cancels.
    EXPECT_EQ(Ask("Go|Stop", {Press(SDLK_RETURN)}), 1);
    EXPECT_EQ(Ask("Go|Stop", {Press(SDLK_ESCAPE)}), 0);
    EXPECT_EQ(Ask("Fine", {Press(SDLK_RETURN)}), 0);
    // Repeats of a key held from before do not answer; a fresh press does.
    EXPECT_EQ(Ask("A|B|C", {[](const View &view) {
                                // If one of these repeats counted, Return or Space would answer 1
                                // and Escape 0. The expected 2 comes from the later Tab to B and a
                                // fresh Return.
                                for (SDL_Keycode key : {SDLK_RETURN, SDLK_ESCAPE, SDLK_SPACE}) {
                                    SDL_Event event{};
                                    event.type = SDL_KEYDOWN;
                                    event.key.windowID = view.windowId;
                                    event.key.repeat = 1;
                                    event.key.keysym.sym = key;
                                    RequesterDriver::Push(event);
                                }
                            },
                            Press(SDLK_TAB), Press(SDLK_RETURN)}),
              2);
    // A text that is none of the sets, with an empty label.
    EXPECT_EQ(Ask("OK|", {ClickLabel("OK")}), 1);
    // The window's close box.
    EXPECT_EQ(Ask("OK|Cancel", {[](const View &view) {
                      SDL_Event event{};
                      event.type = SDL_WINDOWEVENT;
                      event.window.event = SDL_WINDOWEVENT_CLOSE;
                      event.window.windowID = view.windowId;
                      RequesterDriver::Push(event);
                  }}),
              0);
}

// Checks the layout rules in pixels: a margin of 20 around the content, a gap of 10 between
// buttons, one width for the whole row and a dialog at least 320 wide.
TEST_F(DrawnRequesters, ButtonRowIsRightAlignedWithEqualWidths)
{
    View seen{};
    Ask("A|A much longer label|C", {[&](const View &view) {
            // The geometry is copied for the checks after closing. Only the copied widgets and
            // sizes are used then; the pixels come from the driver's own copy.
            seen = view;
            RequesterDriver::Key(view, SDLK_ESCAPE);
        }},
        REQICON_NONE, "Hello");
    ASSERT_EQ(seen.widgets.size(), 3u);
    EXPECT_GE(seen.width, 320);
    const DrawnWidgetView &last = seen.widgets[2];
    // With equal widths, gaps of 10 and this right edge, the place of each button in the row is
    // fixed.
    EXPECT_EQ(last.x + last.width, seen.width - 20);
    for (size_t i = 1; i < 3; i++) {
        EXPECT_EQ(seen.widgets[i].width, seen.widgets[0].width);
        EXPECT_EQ(seen.widgets[i].y, seen.widgets[0].y);
        EXPECT_EQ(seen.widgets[i].x, seen.widgets[i - 1].x + seen.widgets[i - 1].width + 10);
    }
    EXPECT_GE(seen.widgets[0].y, 20 + 40);
    EXPECT_EQ(seen.widgets[0].y + seen.widgets[0].height + 20, seen.height);
    // The body's ink starts at (20, 20): nothing dark left of it or above it.
    const std::vector<uint32_t> &px = driver.pixels;
    // Pixels lie row by row, so (x, y) is at y * width + x. Testing one colour byte against the
    // middle value is enough to tell dark text from the light background.
    auto dark = [&](int x, int y) { return (px[size_t(y * seen.width + x)] & 0xFF) < 0x80; };
    // Both start at the far edges. If no ink were found they would stay there and fail the upper
    // bounds below.
    int inkLeft = seen.width, inkTop = seen.height;
    // The scan stops 4 rows above the buttons, so their frames and labels are not taken for body
    // text.
    for (int y = 0; y < seen.widgets[0].y - 4; y++)
        for (int x = 0; x < seen.width; x++)
            if (dark(x, y)) {
                inkLeft = std::min(inkLeft, x);
                inkTop = std::min(inkTop, y);
            }
    EXPECT_GE(inkLeft, 20);
    // The upper bounds leave a little room because a glyph need not touch the edge of its box: up
    // to 2 pixels at the left and 6 at the top.
    EXPECT_LE(inkLeft, 22);
    EXPECT_GE(inkTop, 20);
    EXPECT_LE(inkTop, 26);
}

// Width and height have their own limits, and so has a button, so neither a long body nor a long
// label can push the other button off the dialog.
TEST_F(DrawnRequesters, HugeTextsKeepTheDialogOnTheScreen)
{
    // A word far wider than the screen, then many short lines: the body ends in an ellipsis.
    std::string body(200000, 'x');
    // The 200000 letters without a space test breaking inside a word, and the 50000 line breaks
    // test the limit on height.
    body += std::string(50000, '\n');
    const std::string label(100000, 'L');
    View seen{};
    // The long label makes this a custom pair, so Escape gives the 0 of its last button.
    EXPECT_EQ(Ask((label + "|B").c_str(), {[&](const View &view) {
                      seen = view;
                      RequesterDriver::Key(view, SDLK_ESCAPE);
                  }},
                  REQICON_NONE, body.c_str()),
              0);
    EXPECT_LE(seen.width, 1000);
    EXPECT_LE(seen.height, 800);
    ASSERT_EQ(seen.widgets.size(), 2u);
    EXPECT_LE(seen.widgets[0].width, 400);
}

// The limit is tested from both sides: 32 buttons open and number as usual, 33 are refused before
// a window loop starts.
TEST_F(DrawnRequesters, ThirtyTwoButtonsAtMostAndAThirtyThirdFails)
{
    std::string labels = "B1";
    for (int i = 2; i <= 32; i++)
        labels += "|B" + std::to_string(i);
    // B31 is the last button with a number of its own. B32 ends the row and so gives 0, like the
    // last button of a short row.
    EXPECT_EQ(Ask(labels.c_str(), {ClickLabel("B31")}), 31);
    EXPECT_EQ(driver.last.widgets.size(), 32u);
    EXPECT_EQ(Ask(labels.c_str(), {ClickLabel("B32")}), 0);

    labels += "|B33";
    // No steps are needed, as no turn is expected. The call is still required: it resets the turn
    // count that is checked below.
    driver.Expect({});
    int choice = -99;
    EXPECT_EQ(DrawnSystemRequest(nullptr, nullptr, "Title", "Body", labels.c_str(), 0, &choice), ERR_WINDOW);
    // A failed request still writes its answer, so the caller does not go on with the -99 it
    // passed in.
    EXPECT_EQ(choice, 0);
    EXPECT_EQ(driver.turns(), 0);
}

// A row of buttons wider than the monitor wraps into rows that fit it, each right-aligned,
// the buttons in their order; a click still gives the button's number.
TEST_F(DrawnRequesters, ManyButtonsWrapIntoRowsThatFitTheMonitor)
{
    std::string labels = "Button 1";
    for (int i = 2; i <= 32; i++)
        labels += "|Button " + std::to_string(i);
    View seen{};
    // ClickLabel builds a step, which is called at once with this view. That way the geometry is
    // kept and the button clicked in a single turn.
    EXPECT_EQ(Ask(labels.c_str(), {[&](const View &view) {
                      seen = view;
                      ClickLabel("Button 31")(view);
                  }}),
              31);
    // The bounds come from SDL at run time, so the test does not depend on the size of the dummy
    // driver's display.
    SDL_Rect usable;
    ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &usable), 0);
    EXPECT_LE(seen.width, usable.w);
    EXPECT_LE(seen.height, usable.h);
    ASSERT_EQ(seen.widgets.size(), 32u);
    int rows = 1;
    for (size_t i = 0; i < seen.widgets.size(); i++) {
        const DrawnWidgetView &w = seen.widgets[i];
        // Widgets are listed in the order of the labels even across rows, which is what lets each
        // one be compared with the one before it.
        EXPECT_EQ(w.text, "Button " + std::to_string(i + 1));
        EXPECT_GE(w.x, 20);
        EXPECT_LE(w.y + w.height, seen.height - 20);
        EXPECT_EQ(w.width, seen.widgets[0].width);
        if (i == 0) continue;
        const DrawnWidgetView &before = seen.widgets[i - 1];
        // The same y means the same row, where the next button follows after a gap of 10. Another
        // y has to be exactly one row further down.
        if (w.y == before.y) {
            EXPECT_EQ(w.x, before.x + before.width + 10);
        } else {
            // A new row starts below, and the row before it ends at the right margin.
            EXPECT_EQ(w.y, before.y + before.height + 10);
            EXPECT_EQ(before.x + before.width, seen.width - 20);
            rows++;
        }
    }
    // Without this check a single row would pass, and the rules for a new row would not have been
    // tested at all.
    EXPECT_GT(rows, 1);
    // The loop checks the right edge of a row when the next one begins, so the last row needs its
    // own check.
    const DrawnWidgetView &last = seen.widgets.back();
    EXPECT_EQ(last.x + last.width, seen.width - 20);
    EXPECT_EQ(last.y + last.height + 20, seen.height);
}

TEST_F(DrawnRequesters, IconsOnlyBesideStandardSets)
{
    struct Case {
        const char *buttons;
        int icon;
        bool drawn;
    };
    // An unknown icon number such as 77 still draws an icon, while REQICON_NONE and
    // REQICON_QUESTION draw none. A custom row has none even with REQICON_ERROR.
    const Case cases[] = {{"OK", REQICON_INFORMATION, true},   {"OK", REQICON_ERROR, true},
                          {"OK", REQICON_WARNING, true},       {"OK", 77, true},
                          {"OK", REQICON_NONE, false},         {"OK", REQICON_QUESTION, false},
                          {"Mine|Yours", REQICON_ERROR, false}};
    for (const Case &c : cases) {
        // The body is empty so that no text can colour the pixel that is looked at.
        Ask(c.buttons, {Press(SDLK_ESCAPE)}, c.icon, "");
        // The icon's middle holds colour; without one the corner is the plain background.
        uint32_t middle = driver.pixels[size_t(40 * driver.last.width + 32)];
        // The pixel is the one in column 32 of row 40, and 0xECECEC is the dialog's background.
        // Any other colour there counts as an icon.
        EXPECT_EQ(middle != 0xECECEC, c.drawn) << c.buttons << " " << c.icon << std::hex << " " << middle;
    }
}

// A confirmed field gives a text the caller must free, and a cancelled one gives null. That keeps
// an empty answer apart from no answer.
TEST_F(DrawnRequesters, StringRequesterAnswersTheTypedText)
{
    auto type = [](const char *text) {
        return [text](const View &view) { RequesterDriver::Text(view, text); };
    };
    // A maximum length of 0 sets no limit, since all five characters are kept.
    Answer typed = Type("", REQTYPE_ALL, 0, 0, type("hello"));
    ASSERT_TRUE(typed);
    EXPECT_STREQ(typed.get(), "hello");
    // The default starts selected: typing replaces it.
    Answer replaced = Type("old", REQTYPE_ALL, 0, 0, type("new"));
    EXPECT_STREQ(replaced.get(), "new");
    Answer kept = Type("old", REQTYPE_ALL, 0, 0, [](const View &) {});
    EXPECT_STREQ(kept.get(), "old");
    // Cancel and Escape answer nothing.
    EXPECT_FALSE(Type("old", REQTYPE_ALL, 0, 0, type("x"), nullptr, false));
    // Type ends with a key, so clicking a button needs a direct call. The same holds for OK below.
    driver.Expect(
        {[](const View &view) { RequesterDriver::Click(view, RequesterDriver::Button(view, "Cancel")); }});
    char *text = nullptr;
    EXPECT_EQ(DrawnStringRequest(nullptr, nullptr, "T", "B", "x", 0, 0, 0, &text), 0);
    EXPECT_EQ(text, nullptr);
    // The OK button confirms like Enter.
    driver.Expect(
        {[](const View &view) { RequesterDriver::Click(view, RequesterDriver::Button(view, "OK")); }});
    EXPECT_EQ(DrawnStringRequest(nullptr, nullptr, "T", "B", "x", 0, 0, 0, &text), 0);
    // Takes over the text, so that it is freed when the test ends.
    Answer clicked(text);
    EXPECT_STREQ(clicked.get(), "x");
}

// The default starts fully selected, and the first key decides what becomes of that selection.
// Home, End, Left and Right drop it, while Backspace deletes it whole.
TEST_F(DrawnRequesters, FieldEditingKeys)
{
    struct Case {
        const char *initial;
        std::vector<std::pair<SDL_Keycode, const char *>> actions; // a key, or text when the key is 0
        const char *answer;
    };
    // In the fourth case Left drops the selection to the start, Right steps past "a", and X gives
    // "aXbcd". In the fifth, Right drops it to the end and two Lefts stop after "b", so X gives
    // "abXcd".
    const Case cases[] = {
        {"abcd", {{SDLK_HOME, nullptr}, {SDLK_DELETE, nullptr}}, "bcd"},
        {"abcd", {{SDLK_END, nullptr}, {SDLK_BACKSPACE, nullptr}}, "abc"},
        {"abcd", {{SDLK_BACKSPACE, nullptr}}, ""},
        {"abcd", {{SDLK_LEFT, nullptr}, {SDLK_RIGHT, nullptr}, {0, "X"}}, "aXbcd"},
        {"abcd", {{SDLK_RIGHT, nullptr}, {SDLK_LEFT, nullptr}, {SDLK_LEFT, nullptr}, {0, "X"}}, "abXcd"},
        // Characters, not bytes: one key takes a whole UTF-8 sequence.
        {"a\xC3\xA9z", {{SDLK_END, nullptr}, {SDLK_LEFT, nullptr}, {SDLK_BACKSPACE, nullptr}}, "az"},
        {"a\xE2\x82\xAC", {{SDLK_HOME, nullptr}, {SDLK_RIGHT, nullptr}, {SDLK_DELETE, nullptr}}, "a"},
        // Control characters are not typed.
        {"", {{0, "a\tb"}}, "ab"},
    };
    for (const Case &c : cases) {
        Answer answer = Type(c.initial, REQTYPE_ALL, 0, 0, [&](const View &view) {
            // All actions go into the queue in one turn. SDL keeps their order, so a text arrives
            // after the keys that place the cursor.
            for (const auto &[key, text] : c.actions)
                if (key)
                    RequesterDriver::Key(view, key);
                else
                    RequesterDriver::Text(view, text);
        });
        ASSERT_TRUE(answer) << c.initial;
        EXPECT_STREQ(answer.get(), c.answer) << c.initial;
    }
}

// A click also drops the initial selection; otherwise the X typed after it would replace "abcd"
// instead of joining it.
TEST_F(DrawnRequesters, AClickPlacesTheFieldCursor)
{
    auto clickAt = [](bool left) {
        return [left](const View &view) {
            const DrawnWidgetView &field = view.widgets[0];
            // The points lie just inside the left and right edges of the field. The right one is
            // beyond the short text, and there the cursor goes to its end.
            RequesterDriver::Click(view, left ? field.x + 2 : field.x + field.width - 3,
                                   field.y + field.height / 2);
            RequesterDriver::Text(view, "X");
        };
    };
    // The temporary Answer lives until the end of this statement, so the pointer from get() is
    // still good during the comparison.
    EXPECT_STREQ(Type("abcd", REQTYPE_ALL, 0, 0, clickAt(true)).get(), "Xabcd");
    EXPECT_STREQ(Type("abcd", REQTYPE_ALL, 0, 0, clickAt(false)).get(), "abcdX");
    // Between characters: the nearest boundary.
    Answer middle = Type("abcd", REQTYPE_ALL, 0, 0, [](const View &view) {
        const DrawnWidgetView &field = view.widgets[0];
        RequesterDriver::Key(view, SDLK_TAB); // away and back: the click alone places the cursor
        RequesterDriver::Key(view, SDLK_TAB, KMOD_LSHIFT);
        RequesterDriver::Click(view, field.x + 4 + 15, field.y + field.height / 2);
        RequesterDriver::Text(view, "X");
    });
    ASSERT_TRUE(middle);
    // Five characters show that nothing was replaced. The exact place depends on the font's
    // widths, so the test only asks that X is neither first nor last.
    EXPECT_EQ(std::strlen(middle.get()), 5u);
    EXPECT_NE(middle.get()[0], 'X');
    EXPECT_NE(middle.get()[4], 'X');
}

// Each input is judged by the text it would produce: a change that leaves no number text is
// refused and the field stays as it was. A default that is no number text becomes "0".
TEST_F(DrawnRequesters, NumericFieldTakesOnlyNumberTexts)
{
    struct Case {
        const char *initial;
        std::vector<const char *> typed; // each typed alone, after End
        const char *answer;
    };
    // In the first case "12" grows to "12." and "12.5", the second point is refused, and the 7
    // still goes in, which gives "12.57". Unfinished numbers such as "-" and "." may stand, even
    // as answers.
    const Case cases[] = {
        {"12", {".", "5", ".", "7"}, "12.57"}, // a second point is refused
        {"", {"-", "3"}, "-3"},                // the empty default becomes "0", replaced by "-"
        {"7", {"-"}, "7"},                     // a minus sign only comes first
        {"1", {"a", "1e5", " "}, "1"},
        {"abc", {}, "0"},
        {"1e5", {}, "0"},
        {"-.", {"5"}, "-.5"},
        {"-", {}, "-"},
        {".", {}, "."},
        {"--1", {}, "0"},
    };
    for (const Case &c : cases) {
        std::string shown;
        Answer answer = Type(
            c.initial, REQTYPE_NUMERICAL, 0, 0,
            [&](const View &view) {
                // No End key here: it would drop the selection, and "-" would then come after the
                // "0" and be refused.
                if (std::string(c.initial).empty()) {
                    // Replaces the selected "0".
                    for (const char *t : c.typed)
                        RequesterDriver::Text(view, t);
                    return;
                }
                // Drops the selection and puts the cursor at the end, so the typed texts are added
                // to the default.
                RequesterDriver::Key(view, SDLK_END);
                for (const char *t : c.typed)
                    RequesterDriver::Text(view, t);
            },
            &shown);
        ASSERT_TRUE(answer) << c.initial;
        EXPECT_STREQ(answer.get(), c.answer) << c.initial;
        // Nothing is tidied up on confirming: the answer is the text the field showed.
        EXPECT_EQ(shown, c.answer) << c.initial;
    }
    // The minus sign is accepted as the first character of a number.
    Answer minus = Type("42", REQTYPE_NUMERICAL, 0, 0, [](const View &view) {
        // Home moves the cursor in front of the 4. The result "-42" is a number text, so the minus
        // goes in.
        RequesterDriver::Key(view, SDLK_HOME);
        RequesterDriver::Text(view, "-");
    });
    EXPECT_STREQ(minus.get(), "-42");
    // Deleting the last character would leave no number: refused.
    Answer last = Type("5", REQTYPE_NUMERICAL, 0, 0,
                       [](const View &view) { RequesterDriver::Key(view, SDLK_BACKSPACE); });
    // The 5 was selected, so Backspace would have left an empty text, which DrawnIsNumberText
    // rejects.
    EXPECT_STREQ(last.get(), "5");
    // Other types take any text.
    Answer any = Type("", 1, 0, 0, [](const View &view) { RequesterDriver::Text(view, "x.y.-"); });
    EXPECT_STREQ(any.get(), "x.y.-");
}

TEST_F(DrawnRequesters, MaximumLengthInCharactersAndTheDefaultCutOnACharacter)
{
    Answer six = Type("", REQTYPE_ALL, 5, 0, [](const View &view) {
        // Each letter is an event of its own, so "f" is refused alone and the five before it stay.
        for (const char *t : {"a", "b", "c", "d", "e", "f"})
            RequesterDriver::Text(view, t);
    });
    EXPECT_STREQ(six.get(), "abcde");
    // A paste of several characters that would overflow is refused whole.
    Answer paste = Type("", REQTYPE_ALL, 5, 0, [](const View &view) {
        // "abc" uses 3 of the 5 places and "def" would make 6. The second text is dropped as a
        // whole rather than shortened to "de".
        RequesterDriver::Text(view, "abc");
        RequesterDriver::Text(view, "def");
    });
    EXPECT_STREQ(paste.get(), "abc");
    // Characters, not bytes, count against the maximum.
    Answer wide = Type("", REQTYPE_ALL, 3, 0, [](const View &view) {
        // Each of these characters takes two bytes. Three of the four fit, so the answer has 6
        // bytes under a maximum of 3.
        for (int i = 0; i < 4; i++)
            RequesterDriver::Text(view, "\xC3\xA9");
    });
    EXPECT_STREQ(wide.get(), "\xC3\xA9\xC3\xA9\xC3\xA9");
    // A default of 8 bytes is cut to 5.
    Answer cut = Type("abcdefgh", REQTYPE_ALL, 5, 0, [](const View &) {});
    EXPECT_STREQ(cut.get(), "abcde");
    // The cut counts characters, as the field does, and never splits a UTF-8 sequence.
    Answer utf8 = Type("abc\xC3\xA9z", REQTYPE_ALL, 4, 0, [](const View &) {});
    EXPECT_STREQ(utf8.get(), "abc\xC3\xA9");
    // Each euro sign takes three bytes. A maximum of 3 keeps "a", "b" and one whole sign, 5 bytes
    // in all.
    Answer euro = Type("ab\xE2\x82\xAC\xE2\x82\xAC", REQTYPE_ALL, 3, 0, [](const View &) {});
    EXPECT_STREQ(euro.get(), "ab\xE2\x82\xAC");
    // A multi-byte default that fits the field's characters stays whole.
    Answer wideDefault = Type("\xC3\xA4\xC3\xB6\xC3\xBC", REQTYPE_ALL, 3, 0, [](const View &) {});
    EXPECT_STREQ(wideDefault.get(), "\xC3\xA4\xC3\xB6\xC3\xBC");
    // A default cut to the maximum still leaves room only up to it.
    Answer full = Type("abcdefgh", REQTYPE_ALL, 5, 0, [](const View &view) {
        // The cut default already fills the field, so even a single character at the end is
        // refused.
        RequesterDriver::Key(view, SDLK_END);
        RequesterDriver::Text(view, "z");
    });
    EXPECT_STREQ(full.get(), "abcde");
    // With a numeric default too.
    Answer number = Type("123456", REQTYPE_NUMERICAL, 3, 0, [](const View &) {});
    EXPECT_STREQ(number.get(), "123");
}

// DrawnCutLength takes its maximum in bytes and returns a length in bytes, unlike the field's
// maximum, which counts characters. With the UTF-8 flag it goes back to the start of a sequence
// that does not fit.
TEST_F(DrawnRequesters, CutLengthKeepsCharactersWhole)
{
    struct Case {
        const char *text;
        size_t max;
        bool utf8;
        size_t length;
    };
    // Four bytes of "abc\xC3\xA9" would split the last character, so the length is 3; without the
    // flag it is 4. A first character that does not fit gives 0. One literal is split in two
    // because its "a" would be read as another hex digit.
    const Case cases[] = {
        {"abc", 5, true, 3},
        {"abcdef", 5, true, 5},
        {"abc\xC3\xA9", 4, true, 3},
        {"abc\xC3\xA9", 5, true, 5},
        {"\xE2\x82\xAC", 2, true, 0},
        {"\xE2\x82\xAC"
         "a",
         3, true, 3},
        {"abc\xC3\xA9", 4, false, 4},
        {"\xF0\x9F\x98\x80x", 3, true, 0},
        {"", 0, true, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DrawnCutLength(c.text, c.max, c.utf8), c.length) << c.text << " " << c.max;
}

TEST_F(DrawnRequesters, PasswordFieldHidesItsCharacters)
{
    std::string shown;
    // 0x101 has a low byte of 1, which hides the text. The 0x100 used further down has a low byte
    // of 0 and leaves it readable.
    Answer secret = Type(
        "", REQTYPE_ALL, 0, 0x101,
        [](const View &view) {
            // The literal is split because the "c" would otherwise be read as part of the hex
            // escape.
            RequesterDriver::Text(view, "s\xC3\xA9"
                                        "cret");
        },
        &shown);
    // One star stands for a character, not a byte: the text has 7 bytes but 6 characters. Only the
    // display is masked, and the answer is the real text.
    EXPECT_EQ(shown, "******");
    EXPECT_STREQ(secret.get(), "s\xC3\xA9"
                               "cret");
    // Only the flag's low byte counts.
    Answer open = Type(
        "", REQTYPE_ALL, 0, 0x100, [](const View &view) { RequesterDriver::Text(view, "open"); }, &shown);
    EXPECT_EQ(shown, "open");
}

TEST_F(DrawnRequesters, LatinOneTextsAreConvertedBothWays)
{
    // While this is in force the default and the answer are in Latin-1, but SDL's text events and
    // the view stay in UTF-8. The field therefore converts on the way in and on the way out.
    vxtest::ScopedLatin1 latin1;
    std::string shown;
    Answer answer = Type(
        "\xE9t\xE9", REQTYPE_ALL, 0, 0,
        [](const View &view) {
            RequesterDriver::Key(view, SDLK_END);
            RequesterDriver::Text(view, "\xC3\xBC");
        },
        &shown);
    EXPECT_EQ(shown, "\xC3\xA9t\xC3\xA9\xC3\xBC");
    // The typed two-byte character comes back as the single byte FC, behind the three bytes of the
    // default.
    EXPECT_STREQ(answer.get(), "\xE9t\xE9\xFC");
    // The default is cut in bytes of the runtime's encoding: one byte a character.
    Answer cut = Type("\xE9\xE9\xE9\xE9", REQTYPE_ALL, 3, 0, [](const View &) {});
    EXPECT_STREQ(cut.get(), "\xE9\xE9\xE9");
}

TEST_F(DrawnRequesters, ListRequesterAnswersTheSelectedIndex)
{
    // Each entry ends with a zero and an empty entry ends the list. The literal's own terminator
    // supplies that last zero.
    const char *entries = "Red\0Green\0Blue\0";
    EXPECT_EQ(Choose(entries, 1, {Press(SDLK_RETURN)}), 1);
    // The requester is closed by now; this reads the driver's copy of the last view.
    EXPECT_EQ(driver.last.widgets[0].selected, 1);
    // Confirmed without a selection.
    EXPECT_EQ(Choose(entries, -1, {Press(SDLK_RETURN)}), -1);
    EXPECT_EQ(Choose(entries, 7, {Press(SDLK_RETURN)}), -1);
    // Cancelled.
    EXPECT_EQ(Choose(entries, 1, {Press(SDLK_ESCAPE)}), -1);
    EXPECT_EQ(Choose(entries, 1, {ClickLabel("Cancel")}), -1);
    // Keys move the selection.
    EXPECT_EQ(Choose(entries, -1, {Press(SDLK_DOWN), Press(SDLK_RETURN)}), 0);
    // End selects entry 2 and Up goes back to 1. The next two lines show that the selection stops
    // at both ends instead of wrapping.
    EXPECT_EQ(Choose(entries, -1, {Press(SDLK_END), Press(SDLK_UP), Press(SDLK_RETURN)}), 1);
    EXPECT_EQ(Choose(entries, 2, {Press(SDLK_DOWN), Press(SDLK_RETURN)}), 2);
    EXPECT_EQ(Choose(entries, 2, {Press(SDLK_HOME), Press(SDLK_UP), Press(SDLK_RETURN)}), 0);
    // A click below the last entry selects nothing; a click on a row selects it.
    EXPECT_EQ(Choose(entries, -1,
                     {[](const View &view) {
                          // Three entries do not fill the box, so a point 5 pixels above its
                          // bottom edge lies below the last row.
                          const DrawnWidgetView &list = view.widgets[0];
                          RequesterDriver::Click(view, list.x + 10, list.y + list.height - 5);
                      },
                      ClickLabel("OK")}),
              -1);
    // The click 4 pixels below the top selects entry 0, and two Downs lead from there to 2.
    int rowTwo = Choose(entries, -1,
                        {[](const View &view) {
                             const DrawnWidgetView &list = view.widgets[0];
                             RequesterDriver::Click(view, list.x + 10, list.y + 4);
                             RequesterDriver::Key(view, SDLK_DOWN);
                             RequesterDriver::Key(view, SDLK_DOWN);
                         },
                         ClickLabel("OK")});
    EXPECT_EQ(rowTwo, 2);
}

TEST_F(DrawnRequesters, LongListsScrollToTheSelection)
{
    std::string entries;
    // The zero is added as a character of the string, so the entries stay apart in one buffer.
    // c_str() adds the zero that ends the list.
    for (int i = 0; i < 40; i++)
        entries += "Entry " + std::to_string(i) + '\0';
    DrawnWidgetView list{};
    // The selection and the scroll position are read a turn after End was pushed, when the list
    // has moved.
    EXPECT_EQ(Choose(entries.c_str(), -1,
                     {Press(SDLK_END),
                      [&](const View &view) {
                          list = view.widgets[0];
                          RequesterDriver::Key(view, SDLK_RETURN);
                      }}),
              39);
    EXPECT_EQ(list.height, 200);
    EXPECT_EQ(list.selected, 39);
    EXPECT_GT(list.top, 0);
    // With the last entry at the bottom, the rows from top to 39 are the ones in sight. A top of
    // 30, for example, would mean 10 rows. The paging checks below use this number, so the test
    // does not depend on the font's height.
    const int visible = 40 - list.top;
    EXPECT_GT(visible, 5);
    // Home goes back to the top; Page Down moves a page.
    EXPECT_EQ(Choose(entries.c_str(), 35,
                     {[&](const View &view) {
                          // This overwrites the view kept from the first list. The checks after
                          // the requester use the scroll position that the preselected entry 35
                          // led to.
                          list = view.widgets[0];
                          RequesterDriver::Key(view, SDLK_HOME);
                      },
                      [&](const View &view) {
                          EXPECT_EQ(view.widgets[0].top, 0);
                          // Home left the selection on entry 0, so a page down selects the entry
                          // whose index is the number of visible rows.
                          RequesterDriver::Key(view, SDLK_PAGEDOWN);
                          RequesterDriver::Key(view, SDLK_RETURN);
                      }}),
              visible);
    // The preselected entry is scrolled into sight.
    EXPECT_LE(list.top, 35);
    // The entry is in sight when top <= 35 < top + visible; this is the second half of that.
    EXPECT_GT(list.top + visible, 35);
    // A click in the scroll bar's track below the thumb pages down without selecting.
    EXPECT_EQ(Choose(entries.c_str(), -1,
                     {[](const View &view) {
                          const DrawnWidgetView &l = view.widgets[0];
                          // The list is at its top, so the thumb is too, and a point 6 pixels in
                          // from the lower right corner is in the track below it.
                          RequesterDriver::Click(view, l.x + l.width - 6, l.y + l.height - 6);
                      },
                      [&](const View &view) {
                          // The list moved by one page while the selection stayed empty, so
                          // confirming still answers -1.
                          EXPECT_EQ(view.widgets[0].top, visible);
                          RequesterDriver::Key(view, SDLK_RETURN);
                      }}),
              -1);
    // The wheel scrolls the list under the pointer.
    EXPECT_EQ(Choose(entries.c_str(), -1,
                     {[](const View &view) {
                          SDL_Event event{};
                          event.type = SDL_MOUSEWHEEL;
                          event.wheel.windowID = view.windowId;
                          // A negative y scrolls towards the end of the list. Two notches lead to
                          // a top of 6, so one notch moves three rows.
                          event.wheel.y = -2;
                          RequesterDriver::Push(event);
                      },
                      [&](const View &view) {
                          EXPECT_EQ(view.widgets[0].top, 6);
                          RequesterDriver::Key(view, SDLK_ESCAPE);
                      }}),
              -1);
}

// Asks fontconfig which installed family it would use for a name, so the expected value fits the
// machine the test runs on. Returns an empty string when there is no match.
std::string ClosestFamily(const char *name)
{
    FcConfig *config = FcInitLoadConfigAndFonts();
    FcPattern *pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(name));
    // FcFontMatch expects a pattern that has been through both substitutions, first the
    // configuration's and then the defaults.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    std::string family;
    if (FcPattern *match = FcFontMatch(config, pattern, &result)) {
        FcChar8 *value = nullptr;
        // The value points into the match, so it is copied into the string before the match is
        // destroyed.
        if (FcPatternGetString(match, FC_FAMILY, 0, &value) == FcResultMatch)
            family = reinterpret_cast<char *>(value);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    return family;
}

// An empty family falls back to the closest match for Helvetica and a size of 0 to 12. The
// record's fields are checked one by one because Font filled them with 0x55.
TEST_F(DrawnRequesters, FontRequesterFillsTheAnswerRecord)
{
    const std::string helvetica = ClosestFamily("Helvetica");
    ASSERT_FALSE(helvetica.empty());
    OsFontAnswer plain = Font("", 0, {Press(SDLK_RETURN)});
    EXPECT_EQ(plain.family, helvetica);
    EXPECT_EQ(plain.size, 12);
    EXPECT_EQ(plain.weight, 80);
    EXPECT_EQ(plain.slant, 0);
    EXPECT_EQ(plain.underline, 0);
    EXPECT_EQ(plain.bold, 0);
    EXPECT_EQ(plain.italic, 0);
    EXPECT_EQ(plain.reserved1, 0);
    EXPECT_EQ(plain.reserved2, 0);
    // The family list is focused, then the style list, then the size field.
    ASSERT_EQ(driver.last.widgets.size(), 5u);
    // The order of the widgets is also the Tab order: family list, style list, size field and the
    // two buttons.
    EXPECT_TRUE(driver.last.widgets[0].focused);
    EXPECT_EQ(driver.last.widgets[2].text, "12");

    struct Case {
        std::vector<vxtest::RequesterStep> steps;
        int size, weight, slant, bold, italic;
    };
    // Down in the style list reaches bold, End reaches bold italic, and Up from there reaches
    // italic. Weight 200 goes with bold 1 and slant 100 with italic 1.
    const Case cases[] = {
        {{Press(SDLK_TAB), Press(SDLK_DOWN), Press(SDLK_RETURN)}, 12, 200, 0, 1, 0},
        {{Press(SDLK_TAB), Press(SDLK_END), Press(SDLK_UP), Press(SDLK_RETURN)}, 12, 80, 100, 0, 1},
        {{Press(SDLK_TAB), Press(SDLK_END), Press(SDLK_TAB),
          [](const View &view) { RequesterDriver::Text(view, "18"); }, Press(SDLK_RETURN)},
         18,
         200,
         100,
         1,
         1},
        // The size takes digits only; an emptied size keeps the one given.
        {{Press(SDLK_TAB, KMOD_LSHIFT), Press(SDLK_TAB, KMOD_LSHIFT), Press(SDLK_TAB, KMOD_LSHIFT),
          [](const View &view) { RequesterDriver::Text(view, "x"); }, Press(SDLK_RETURN)},
         12,
         80,
         0,
         0,
         0},
        {{Press(SDLK_TAB, KMOD_LSHIFT), Press(SDLK_TAB, KMOD_LSHIFT), Press(SDLK_TAB, KMOD_LSHIFT),
          Press(SDLK_BACKSPACE), Press(SDLK_RETURN)},
         12,
         80,
         0,
         0,
         0},
    };
    for (const Case &c : cases) {
        // The steps are copied from the case, so the driver can take over its own set.
        OsFontAnswer answer = Font("", 0, c.steps);
        EXPECT_EQ(answer.family, helvetica);
        EXPECT_EQ(answer.size, c.size);
        EXPECT_EQ(answer.weight, c.weight);
        EXPECT_EQ(answer.slant, c.slant);
        EXPECT_EQ(answer.bold, c.bold);
        EXPECT_EQ(answer.italic, c.italic);
    }
    // A family named in any case is found; its size is kept.
    OsFontAnswer vera = Font("bitstream vera sans", 20, {Press(SDLK_RETURN)});
    // The answer carries the family's installed spelling, not the one the caller passed.
    EXPECT_STREQ(vera.family, "Bitstream Vera Sans");
    EXPECT_EQ(vera.size, 20);
    // Moving in the family list picks another family.
    OsFontAnswer next = Font("Bitstream Vera Sans", 20, {Press(SDLK_DOWN), Press(SDLK_RETURN)});
    EXPECT_STRNE(next.family, "Bitstream Vera Sans");
    // Being different is not enough, since an empty name would also differ.
    EXPECT_NE(next.family[0], 0);
    // Cancelled: the record as the caller presets it.
    OsFontAnswer cancelled = Font("Bitstream Vera Sans", 20, {ClickLabel("Cancel")});
    // On cancel the whole preset is written, and neither the passed family nor the size of 20 is
    // handed back. The weight is 80 even here, so an empty family is what marks a cancelled
    // answer.
    EXPECT_STREQ(cancelled.family, "");
    EXPECT_EQ(cancelled.size, 0);
    EXPECT_EQ(cancelled.weight, 80);
    EXPECT_EQ(cancelled.slant, 0);
    EXPECT_EQ(cancelled.bold, 0);
}

// The requester's loop takes events from the same SDL queue as the displays. It has to pass on
// what belongs to another window, and keep its own keys from the displays.
TEST_F(DrawnRequesters, DisplaysKeepTheirEventsWhileARequesterIsOpen)
{
    DisplayObject *display = OpenDisplay(120, 90, 0, "Main");
    Settle();
    const uint32_t displayWindow = WindowId(display);
    std::vector<vxtest::Posted> seen;
    std::vector<vxtest::RequesterStep> steps{[&](const View &view) {
        // The key below is told apart by its window id alone, so the two ids must differ.
        EXPECT_NE(view.windowId, displayWindow);
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.windowID = displayWindow;
        event.key.state = SDL_PRESSED;
        event.key.keysym.sym = SDLK_a;
        RequesterDriver::Push(event);
    }};
    // Each later turn looks whether the display's key went through the pump, then answers.
    for (int i = 0; i < 50; i++)
        steps.push_back([&, i](const View &view) {
            // The first find is kept. A later Take could come back empty and wipe it out.
            if (seen.empty()) seen = Take(display);
            // The last of the 50 steps answers in any case, so a lost key fails the comparison
            // below instead of waiting for the timer.
            if (!seen.empty() || i == 49) RequesterDriver::Key(view, SDLK_ESCAPE);
        });
    EXPECT_EQ(Ask("OK|Cancel", steps), 0);
    EXPECT_EQ(seen, (std::vector<vxtest::Posted>{{29, 1, 0, 65}}));
    // The requester's own keys never reach the display.
    PumpAll();
    // The Escape that closed the requester must not turn up here, even after the remaining events
    // have been pumped.
    EXPECT_EQ(Take(display), std::vector<vxtest::Posted>{});
}

// A stop raised while a requester is open ends it like a cancel. A stop that was already up when
// it opened does not, since otherwise an error message could not be read.
TEST_F(DrawnRequesters, AQuitRequestWhileOpenClosesTheRequester)
{
    driver.Expect({[](const View &) { RaiseAbortFlag(); }});
    char *text = reinterpret_cast<char *>(1);
    EXPECT_EQ(DrawnStringRequest(nullptr, nullptr, "T", "B", "x", 0, 0, 0, &text), 0);
    EXPECT_EQ(text, nullptr);
    // The timer's close event would also lead to a null text. This check shows that the stop ended
    // the requester.
    EXPECT_FALSE(driver.timedOut());
    // The flag stays up until it is cleared. The list requester would otherwise open with the stop
    // already raised and wait for an answer.
    ClearAbort();
    driver.Expect({[](const View &) { RaiseAbortFlag(); }});
    int index = 5;
    EXPECT_EQ(DrawnListRequest(nullptr, nullptr, "T", "B", "a\0b\0", 1, &index), 0);
    // The preselected entry 1 is not handed back; a stop counts as no selection.
    EXPECT_EQ(index, -1);
    ClearAbort();
    // An error reported while the run stops opens with the stop already raised: it waits
    // for its answer.
    RaiseAbortFlag();
    int choice = -1;
    // The two empty steps let turns pass with the stop raised. The 1 can then only come from the
    // click on OK, because closing would give 0.
    driver.Expect({[](const View &) {}, [](const View &) {}, ClickLabel("OK")});
    EXPECT_EQ(DrawnSystemRequest(nullptr, nullptr, "Error", "Something failed", "OK|Cancel", 2, &choice), 0);
    EXPECT_EQ(choice, 1);
    EXPECT_FALSE(driver.timedOut());
    ClearAbort();
}

// Without a window no turn runs, so this test needs neither the fixture nor the driver. Each
// answer starts with a value the requester has to replace, and a failure leaves the same results
// as a cancel.
TEST(DrawnRequesterNoVideo, EveryRequesterFailsWithoutAWindowSystem)
{
    // SDL finds no video driver of this name, so starting its video part fails.
    vxtest::ScopedEnv driver("SDL_VIDEODRIVER", "no-such-driver");
    int choice = -1, index = 5;
    char *text = reinterpret_cast<char *>(1);
    EXPECT_EQ(DrawnSystemRequest(nullptr, nullptr, "T", "B", "OK", 0, &choice), ERR_WINDOW);
    EXPECT_EQ(choice, 0);
    EXPECT_EQ(DrawnStringRequest(nullptr, nullptr, "T", "B", "x", 0, 0, 0, &text), ERR_WINDOW);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(DrawnListRequest(nullptr, nullptr, "T", "B", "a\0", 0, &index), ERR_WINDOW);
    EXPECT_EQ(index, -1);
    OsFontAnswer answer{};
    answer.size = 99;
    EXPECT_EQ(DrawnFontRequest(nullptr, nullptr, "", 0, &answer), ERR_WINDOW);
    EXPECT_EQ(answer.size, 0);
    EXPECT_EQ(answer.weight, 80);
}

// The field applies this rule after each keystroke, so beginnings must pass too: "-0.25" can only
// be typed by way of "-", "-0" and "-0.".
TEST(DrawnRequesterText, NumberTexts)
{
    for (const char *yes : {"0", "12", "-3", "1.5", "-0.25", ".5", "5.", "-", ".", "-."})
        EXPECT_TRUE(DrawnIsNumberText(yes)) << yes;
    // The empty text is refused as well, which is why a numeric field cannot be emptied. An
    // exponent, a plus sign, a blank and a decimal comma are not part of a number here.
    for (const char *no : {"", "--", "1.2.3", "1-", "+1", "1e5", " 1", "abc", "-.-", "1,5"})
        EXPECT_FALSE(DrawnIsNumberText(no)) << no;
}

} // namespace
