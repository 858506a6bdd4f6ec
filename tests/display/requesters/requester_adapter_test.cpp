// The requester routers with a fake requester adapter whose operations record what they
// get: kind words, flags and tag lists per requester, answers turned into the callers'
// records, results handed back with their kinds, foreign adapters and unclaimed requesters.
#include "common/memory.h"
#include "display/display.h"
#include "display/display_object.h"
#include "display/requesters/requester_adapter.h"
#include "platform/requesters.h"
#include "plugins/display_adapter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{

// What the last adapter call received, and what it answers.
struct Fake {
    // Stays empty until one of the show operations runs, which is how a test sees that the adapter
    // was not called.
    std::string op;
    void *handle = nullptr;
    std::string title, body, choices;
    uint32_t word = 0; // kind, flags or mode
    // Tag number to raw value. Record adds to this map without clearing it, so a test that checks
    // for a missing tag must reset fake before the call.
    std::map<uintptr_t, uintptr_t> tags;
    // Copies of the tag values that are texts, taken during the call, because the caller's buffers
    // need not outlive it.
    std::map<uintptr_t, std::string> textTags;
    int error = 0;
    // Serves as the button for the system requester, the index for the list and the value for the
    // colour.
    int answer = 0;
    const char *result = nullptr; // copied into malloc'd memory, or none
    // Needed for results with zeros inside, such as a list of several files, where strlen would
    // stop after the first.
    size_t resultLength = 0;      // 0: strlen + 1
    uint32_t style = 0;
    std::vector<std::pair<int, void *>> freed;
    // The address of the last result given out, to compare with the one that comes back through
    // FreeRequest.
    void *handedOut = nullptr;
};
// Global because the adapter operations are plain functions without a context argument. SetUp
// resets it, and loops reset it again for each case.
Fake fake;

// Building a std::string from a null pointer is undefined, so null becomes a visible marker.
std::string Text(const char *s)
{
    return s ? s : "<null>";
}

// The same tag number holds a text for one requester and a number for another, so each operation
// names the tags to read as texts. The list ends at tag 0.
void Record(const char *op, void *handle, const char *title, uint32_t word, const vxTagItem *tags,
            std::initializer_list<uintptr_t> textTags)
{
    fake.op = op;
    fake.handle = handle;
    fake.title = Text(title);
    fake.word = word;
    for (const vxTagItem *t = tags; t->tag; ++t) {
        fake.tags[t->tag] = t->value;
        // Only the named tags may be followed as pointers: a font size of 12 read as an address
        // would crash.
        for (uintptr_t text : textTags)
            if (t->tag == text) fake.textTags[t->tag] = reinterpret_cast<const char *>(t->value);
    }
}

// Returns a malloc'd block that FreeRequest releases with free, or null to play a cancelled
// requester.
char *Result()
{
    if (!fake.result) return nullptr;
    // For "typed" this gives 6 bytes, the terminator included.
    size_t length = fake.resultLength ? fake.resultLength : std::strlen(fake.result) + 1;
    char *copy = static_cast<char *>(std::malloc(length));
    std::memcpy(copy, fake.result, length);
    fake.handedOut = copy;
    return copy;
}

int SystemRequest(void *h, const char *title, const char *body, uint32_t kind, int *answer,
                  const vxTagItem *tags)
{
    // Tag 2 carries the button texts when they fit none of the standard sets.
    Record("system", h, title, kind, tags, {2});
    fake.body = Text(body);
    *answer = fake.answer;
    return fake.error;
}
int FileRequest(void *h, const char *title, int mode, char **result, const vxTagItem *tags)
{
    // Tags 2, 3 and 4 are the pattern, the start directory and the preset file name.
    Record("file", h, title, static_cast<uint32_t>(mode), tags, {2, 3, 4});
    *result = Result();
    return fake.error;
}
int PathRequest(void *h, const char *title, int save, char **result, const vxTagItem *tags)
{
    Record("path", h, title, static_cast<uint32_t>(save), tags, {2});
    *result = Result();
    return fake.error;
}
int StringRequest(void *h, const char *title, const char *body, uint32_t flags, char **result,
                  const vxTagItem *tags)
{
    Record("string", h, title, flags, tags, {2});
    fake.body = Text(body);
    *result = Result();
    return fake.error;
}
int ListRequest(void *h, const char *title, const char *body, const char *choices, int reserved, int *index,
                const vxTagItem *tags)
{
    Record("list", h, title, static_cast<uint32_t>(reserved), tags, {});
    fake.body = Text(body);
    // The choices are several texts in a row, each ending in a zero, so only the first one is
    // recorded.
    fake.choices = Text(choices);
    *index = fake.answer;
    return fake.error;
}
int FontRequest(void *h, const char *title, int reserved, char **result, uint32_t *style,
                const vxTagItem *tags)
{
    // Tag 2 is the font name; tag 3 is the size and stays a number.
    Record("font", h, title, static_cast<uint32_t>(reserved), tags, {2});
    *result = Result();
    *style = fake.style;
    return fake.error;
}
int ColorRequest(void *h, const char *title, int reserved, int *colour, const vxTagItem *tags)
{
    Record("color", h, title, static_cast<uint32_t>(reserved), tags, {});
    *colour = fake.answer;
    return fake.error;
}
void FreeRequest(int kind, void *result)
{
    // The address is noted before the block is freed and is later only compared, never read.
    fake.freed.emplace_back(kind, result);
    std::free(result);
}

// The slots share one generic function pointer type, so the compiler cannot check the signatures.
// The router casts back before the call, and a fake whose parameters differ from what it expects
// would be undefined behaviour.
template <typename F> vxFunction Slot(F f)
{
    return reinterpret_cast<vxFunction>(f);
}

class RequesterAdapterTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        fake = Fake{};
        // Sets bits 1 to 7 and leaves bit 0 clear; with this value all seven requesters go to the
        // fake.
        info.requesterFlags = 0xFE;
        // The slots are filled by position, so this order must follow the struct's.
        info.requester = vxRequesterAdapterSlots{Slot(SystemRequest), Slot(FileRequest), Slot(PathRequest),
                                                 Slot(StringRequest), Slot(ListRequest), Slot(FontRequest),
                                                 Slot(ColorRequest),  Slot(FreeRequest)};
        InstalledRequesterAdapter = &info;
        // Any distinct address will do as a window handle, since the fake only records it.
        display.windowHandle = &windowToken;
    }
    // The global points into this fixture, which is destroyed after each test, so it must not stay
    // set.
    void TearDown() override { InstalledRequesterAdapter = nullptr; }

    PluginInfo info{};
    DisplayObject display{};
    int windowToken = 0;
};

TEST_F(RequesterAdapterTest, SystemRequesterKindsIconsAndCustomButtonTag)
{
    struct Case {
        const char *buttons;
        int icon;
        uint32_t kind;
        bool custom;
    };
    // The kind word joins one button bit and one icon bit: "YES|no" with the warning icon is 4 |
    // 0x100. Standard sets are recognised in any letter case and null counts as "ok". Other sets
    // get 16 and travel as text in tag 2. The unknown icon 9 adds no bit, not even the 0x20 of
    // REQICON_NONE.
    const Case cases[] = {
        {nullptr, REQICON_NONE, 1 | 0x20, false},
        {"ok", REQICON_INFORMATION, 1 | 0x40, false},
        {"ok|CANCEL", REQICON_ERROR, 2 | 0x80, false},
        {"YES|no", REQICON_WARNING, 4 | 0x100, false},
        {"Yes|No|Cancel", REQICON_QUESTION, 8 | 0x200, false},
        {"Save|Discard|Cancel", REQICON_NONE, 16 | 0x20, true},
        {"Yes|No|Maybe", 9, 16, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(Text(c.buttons));
        fake = Fake{};
        fake.answer = 3;
        // Starts at a value the fake never gives, so the 3 below must have come through the
        // router.
        int answer = -5;
        ASSERT_EQ(ShowSystemRequester(nullptr, &display, "T", "Body", c.buttons, c.icon, 1, &answer), 0);
        EXPECT_EQ(answer, 3);
        EXPECT_EQ(fake.word, c.kind);
        EXPECT_EQ(fake.handle, &windowToken);
        EXPECT_EQ(fake.body, "Body");
        EXPECT_EQ(fake.tags.at(1), 1u);
        EXPECT_EQ(fake.tags.count(2), c.custom ? 1u : 0u);
        if (c.custom) {
            EXPECT_EQ(fake.textTags.at(2), c.buttons);
        }
    }
    // Without a display no window handle goes out; the adapter's error comes back unchanged.
    fake.error = 1234;
    // fake is not reset here; that is harmless because Record overwrites the handle and tag 1, the
    // two things checked.
    int answer = 0;
    EXPECT_EQ(ShowSystemRequester(nullptr, nullptr, "T", "B", "OK", 0, 7, &answer), 1234);
    EXPECT_EQ(fake.handle, nullptr);
    EXPECT_EQ(fake.tags.at(1), 7u);
}

TEST_F(RequesterAdapterTest, FileRequesterPatternTagsAndModes)
{
    struct Case {
        const char *pattern;
        int mode;
        uint32_t adapterMode;
        bool patternTag;
    };
    // "#?", "*", an empty text and null all mean every file, so no pattern tag goes out. The mode
    // is translated for the adapter: saving becomes 2 and multiple selection 1.
    const Case cases[] = {
        {"#?", REQ_NORMAL, 0, false},    {"*", REQ_SAVEMODE, 2, false},    {"", REQ_MULTISELECT, 1, false},
        {nullptr, REQ_NORMAL, 0, false}, {"png|jpg", REQ_NORMAL, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(Text(c.pattern));
        fake = Fake{};
        FileRequestResult result{};
        ASSERT_EQ(
            ShowFileRequester(nullptr, &display, "Pick", c.pattern, c.mode, "/start", "x.png", 0, 1, &result),
            0);
        EXPECT_EQ(fake.word, c.adapterMode);
        EXPECT_EQ(fake.tags.count(2), c.patternTag ? 1u : 0u);
        EXPECT_EQ(fake.textTags.at(3), "/start");
        EXPECT_EQ(fake.textTags.at(4), "x.png");
        // No result: cancelled, and nothing to hand back.
        EXPECT_EQ(result.chosen, 0);
        EXPECT_EQ(result.files, nullptr);
        EXPECT_TRUE(fake.freed.empty());
    }
    fake = Fake{};
    FileRequestResult result{};
    // A null directory and a null file name leave out their tags instead of sending null pointers.
    ASSERT_EQ(ShowFileRequester(nullptr, &display, "Pick", "", 0, nullptr, nullptr, 0, 1, &result), 0);
    EXPECT_EQ(fake.tags.count(3) + fake.tags.count(4), 0u);
}

TEST_F(RequesterAdapterTest, FileRequesterAnswersBecomeDirectoryNamesAndCount)
{
    struct Case {
        const char *name;
        int mode;
        std::string paths; // as the adapter returns them
        std::string directory;
        std::string files;
        int count;
    };
    // The explicit lengths keep the zeros inside the strings. In "multi" each path takes 17 bytes
    // with its terminator, and one more zero ends the list: 17 + 17 + 1 = 35. The router splits
    // off the shared directory with its trailing slash and leaves the names in the same form: 6 +
    // 6 + 1 = 13 bytes.
    const Case cases[] = {
        {"single", REQ_NORMAL, std::string("/data/pics/a.png\0", 17), "/data/pics/",
         std::string("a.png\0", 6), 1},
        {"save", REQ_SAVEMODE, std::string("/out/new.txt\0", 13), "/out/", std::string("new.txt\0", 8), 1},
        {"multi", REQ_MULTISELECT, std::string("/data/pics/a.png\0/data/pics/b.png\0\0", 35), "/data/pics/",
         std::string("a.png\0b.png\0\0", 13), 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fake = Fake{};
        fake.result = c.paths.data();
        // Without the length the fake would copy only the first path of "multi".
        fake.resultLength = c.paths.size();
        FileRequestResult result{};
        ASSERT_EQ(ShowFileRequester(nullptr, &display, "T", "", c.mode, nullptr, nullptr, 0, 1, &result), 0);
        EXPECT_EQ(result.chosen, 1);
        EXPECT_EQ(result.count, c.count);
        EXPECT_EQ(Text(result.directory), c.directory);
        // Compares by length, so the zeros between and after the names count too.
        EXPECT_EQ(std::string(result.files, c.files.size()), c.files);
        // The adapter's block goes back exactly once and under its own kind. The record holds
        // separate copies, which the caller frees with MemFree.
        ASSERT_EQ(fake.freed.size(), 1u);
        EXPECT_EQ(fake.freed[0].first, REQRESULT_FILE);
        EXPECT_EQ(fake.freed[0].second, fake.handedOut);
        MemFree(result.directory);
        MemFree(result.files);
    }
    // An error comes back unchanged, the record says cancelled.
    fake = Fake{};
    fake.error = 1111;
    FileRequestResult result{};
    EXPECT_EQ(ShowFileRequester(nullptr, &display, "T", "", 0, nullptr, nullptr, 0, 1, &result), 1111);
    EXPECT_EQ(result.chosen, 0);
}

TEST_F(RequesterAdapterTest, PathAndStringResultsAreCopiedAndHandedBack)
{
    fake.result = "/home/user/Music";
    char *path = nullptr;
    // REQ_SAVEMODE becomes a plain 1 for the path operation, while the file operation gets 2 for
    // it.
    ASSERT_EQ(ShowPathRequester(nullptr, &display, "Folder", REQ_SAVEMODE, "/home", 1, &path), 0);
    EXPECT_EQ(fake.word, 1u);
    EXPECT_EQ(fake.textTags.at(2), "/home");
    EXPECT_EQ(Text(path), "/home/user/Music");
    ASSERT_EQ(fake.freed.size(), 1u);
    EXPECT_EQ(fake.freed[0].first, REQRESULT_PATH);
    MemFree(path);

    fake = Fake{};
    // path still holds the address freed above, so the null below shows that a cancelled requester
    // clears the output.
    ASSERT_EQ(ShowPathRequester(nullptr, &display, "Folder", REQ_NORMAL, nullptr, 1, &path), 0);
    EXPECT_EQ(fake.word, 0u);
    EXPECT_EQ(fake.tags.count(2), 0u);
    EXPECT_EQ(path, nullptr);

    struct Case {
        int type;
        int password;
        uint32_t flags;
    };
    // Types 1 to 4 each map to a bit, 1, 2, 4 and 8, and the password switch adds 0x10, so type 4
    // with a password is 0x18. The unknown type 9 adds nothing and leaves 0x10 alone.
    const Case cases[] = {{0, 0, 0}, {1, 0, 1}, {2, 0, 2}, {3, 0, 4}, {4, 1, 8 | 0x10}, {9, 1, 0x10}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        fake = Fake{};
        fake.result = "typed";
        char *text = nullptr;
        ASSERT_EQ(ShowStringRequester(nullptr, &display, "T", "B", "def", c.type, 0, c.password, 1, &text),
                  0);
        EXPECT_EQ(fake.word, c.flags);
        EXPECT_EQ(fake.textTags.at(2), "def");
        // A 0 after the type means no limit is passed on, so tag 3 is missing; the 12 further down
        // does arrive in it.
        EXPECT_EQ(fake.tags.count(3), 0u);
        EXPECT_EQ(Text(text), "typed");
        ASSERT_EQ(fake.freed.size(), 1u);
        EXPECT_EQ(fake.freed[0].first, REQRESULT_STRING);
        MemFree(text);
    }
    fake = Fake{};
    // Preset to a non-null address so that the null after the cancelled call must have been
    // written.
    char *text = reinterpret_cast<char *>(&windowToken);
    ASSERT_EQ(ShowStringRequester(nullptr, &display, "T", "B", nullptr, 0, 12, 0, 1, &text), 0);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(fake.tags.count(2), 0u);
    EXPECT_EQ(fake.tags.at(3), 12u);
}

TEST_F(RequesterAdapterTest, ListAndColourTagsAndAnswers)
{
    // An octal escape stops before the digit 8, so this is "640x480", a zero and "800x600". The
    // written zero and the one the compiler adds end the list together.
    const char choices[] = "640x480\0800x600\0";
    fake.answer = 1;
    int index = -1;
    ASSERT_EQ(ShowListRequester(nullptr, &display, "T", "B", choices, 1, 1, &index), 0);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(fake.choices, "640x480");
    EXPECT_EQ(fake.tags.at(2), 1u);
    fake = Fake{};
    // -1 stands for no preselected entry, so the tag is left out; 0 could not serve, as it is a
    // valid index.
    ASSERT_EQ(ShowListRequester(nullptr, &display, "T", "B", choices, -1, 1, &index), 0);
    EXPECT_EQ(fake.tags.count(2), 0u);

    fake = Fake{};
    fake.answer = 0x123456;
    int colour = 0;
    ASSERT_EQ(ShowColorRequester(nullptr, &display, "T", 0xFF0000, 1, &colour), 0);
    EXPECT_EQ(colour, 0x123456);
    EXPECT_EQ(fake.tags.at(2), 0xFF0000u);
    fake = Fake{};
    // -1 means no preset colour, since 0 would be black.
    ASSERT_EQ(ShowColorRequester(nullptr, &display, "T", -1, 1, &colour), 0);
    EXPECT_EQ(fake.tags.count(2), 0u);
}

TEST_F(RequesterAdapterTest, FontAnswerStyleBitsAndText)
{
    struct Case {
        const char *result;
        uint32_t style;
        const char *family;
        int size, weight, slant, underline, strikeout, bold, italic, colour;
    };
    // These strings must outlive the case table, which keeps only their c_str pointers.
    const std::string longName(300, 'f');
    const std::string longResult = longName + "|9|1";
    const std::string cutName(255, 'f');
    // The answer reads "family|size|colour", so 16711680 is 0xFF0000. In the first case bits 7 and
    // 12 give weight 200 and slant 100. The second sets bits 14 to 17 and expects all four
    // switches on. A 300-character name is cut to 255, yet the size 9 and colour 1 behind it are
    // still read.
    const Case cases[] = {
        {"Vera Sans|14|16711680", (1u << 7) | (1u << 12), "Vera Sans", 14, 200, 100, 0, 0, 0, 0, 16711680},
        {"Mono|8|0", (1u << 2) | (1u << 9) | (1u << 13) | (0xFu << 14), "Mono", 8, 50, 110, 1, 1, 1, 1, 0},
        // No weight or slant bit: the preset stays.
        {"Plain", 0, "Plain", 0, 80, 0, 0, 0, 0, 0, 0},
        {longResult.c_str(), 1u << 11, cutName.c_str(), 9, 80, 0, 0, 0, 0, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.result).substr(0, 20));
        fake = Fake{};
        fake.result = c.result;
        fake.style = c.style;
        FontRequestResult font{};
        // A weight preset that no style bit yields here, so an unchanged 80 shows that the router
        // left it alone.
        font.weight = 80;
        ASSERT_EQ(ShowFontRequester(nullptr, &display, "T", &font, "Vera", 12, 1), 0);
        EXPECT_EQ(fake.textTags.at(2), "Vera");
        EXPECT_EQ(fake.tags.at(3), 12u);
        EXPECT_STREQ(font.family, c.family);
        EXPECT_EQ(font.size, c.size);
        EXPECT_EQ(font.weight, c.weight);
        EXPECT_EQ(font.slant, c.slant);
        EXPECT_EQ(font.underline, c.underline);
        EXPECT_EQ(font.strikeout, c.strikeout);
        EXPECT_EQ(font.bold, c.bold);
        EXPECT_EQ(font.italic, c.italic);
        EXPECT_EQ(font.colour, c.colour);
        ASSERT_EQ(fake.freed.size(), 1u);
        EXPECT_EQ(fake.freed[0].first, REQRESULT_FONT);
    }
    // Without a result the requester counts as cancelled. The empty name and the size 0 send no
    // tags, and the preset weight survives.
    fake = Fake{};
    FontRequestResult font{};
    font.weight = 80;
    ASSERT_EQ(ShowFontRequester(nullptr, &display, "T", &font, "", 0, 1), 0);
    EXPECT_EQ(fake.tags.count(2) + fake.tags.count(3), 0u);
    EXPECT_EQ(font.weight, 80);
    EXPECT_STREQ(font.family, "");
}

TEST_F(RequesterAdapterTest, ForeignAdapterIsNeverCalled)
{
    info.callingKind = PLUGIN_CALL_FOREIGN;
    // The 9s must all be replaced: each router writes its cancelled answer, 0 for the system
    // requester and -1 for list and colour, even when it does not call the adapter.
    int answer = 9, index = 9, colour = 9;
    char *text = nullptr;
    FileRequestResult files{};
    EXPECT_EQ(ShowSystemRequester(nullptr, &display, "T", "B", "OK", 0, 1, &answer), 0);
    EXPECT_EQ(ShowFileRequester(nullptr, &display, "T", "", 0, nullptr, nullptr, 0, 1, &files), 0);
    EXPECT_EQ(ShowStringRequester(nullptr, &display, "T", "B", "", 0, 0, 0, 1, &text), 0);
    EXPECT_EQ(ShowListRequester(nullptr, &display, "T", "B", "a\0", 0, 1, &index), 0);
    EXPECT_EQ(ShowColorRequester(nullptr, &display, "T", 5, 1, &colour), 0);
    // The address is that of a local variable, so if this call reached the fake it would be
    // recorded and then passed to free.
    FreeRequesterResult(REQRESULT_PATH, &answer);
    EXPECT_EQ(fake.op, "");
    // Checked apart from op because FreeRequest does not go through Record.
    EXPECT_TRUE(fake.freed.empty());
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(colour, -1);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(files.chosen, 0);
}

TEST_F(RequesterAdapterTest, FreeRequesterResultReachesTheAdapter)
{
    int token = 0;
    // token is not heap memory, so the usual fake, which calls free, is replaced by one that only
    // records. The plus sign turns the lambda into a plain function pointer, which the cast in
    // Slot needs.
    info.requester.FreeRequest = Slot(+[](int kind, void *result) { fake.freed.emplace_back(kind, result); });
    FreeRequesterResult(REQRESULT_FONT, &token);
    ASSERT_EQ(fake.freed.size(), 1u);
    EXPECT_EQ(fake.freed[0].first, REQRESULT_FONT);
    EXPECT_EQ(fake.freed[0].second, &token);
}

TEST_F(RequesterAdapterTest, OnlyClaimedRequestersGoToTheAdapter)
{
    // Bit 0 is set as well to show that it claims none of the requesters tried below.
    info.requesterFlags = 0x1 | REQADAPTER_COLOR;
    EXPECT_EQ(RequesterAdapterFor(REQADAPTER_COLOR), &info);
    for (uint32_t bit : {REQADAPTER_SYSTEM, REQADAPTER_FILE, REQADAPTER_PATH, REQADAPTER_STRING,
                         REQADAPTER_LIST, REQADAPTER_FONT})
        EXPECT_EQ(RequesterAdapterFor(bit), nullptr) << bit;
    // With no adapter installed the answer is null whatever was claimed before.
    InstalledRequesterAdapter = nullptr;
    EXPECT_EQ(RequesterAdapterFor(REQADAPTER_COLOR), nullptr);
}

} // namespace
