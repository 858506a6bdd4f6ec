// The applet tag walker over bytes: every tag's decoding, and the codes of a truncated tag,
// an unknown tag and a list without its script.
#include "common/error_codes.h"
#include "kernel/applet/applet_tags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using Bytes = std::vector<uint8_t>;

// Handler that WalkAppletTags drives: decoded tags are copied into tags and section codes into
// sections, each in order of arrival. The two lists are separate, so a test sees the order within
// a list but not between them.
struct Recorder {
    std::vector<AppletTag> tags;
    std::vector<int> sections;
    bool readSections = true;
    void Tag(const AppletTag &tag) { tags.push_back(tag); }
    bool Section(int code, AppletTagBytes &r)
    {
        sections.push_back(code);
        // The walker leaves a section's body to its handler. Without this step the body byte would
        // be taken for the next tag. With readSections false nothing is consumed, and the false
        // result ends the walk.
        if (readSections) r.Skip(1); // each section of these tests is one byte long
        return readSections;
    }
};

// Walks bytes followed by an empty script section; the error code, 0 when the walk ends.
int Walk(const Bytes &bytes, Recorder &recorder, int major = 8)
{
    AppletTagBytes cursor(bytes.data(), bytes.size());
    try {
        // Faults arrive as ContainerFailure and become the returned code. An exception of another
        // type would pass through and fail the test.
        WalkAppletTags(cursor, major, recorder);
    } catch (const ContainerFailure &failure) {
        return failure.code;
    }
    return 0;
}

struct TagCase {
    const char *what;
    Bytes bytes; // the tag; the script section follows
    int major;
    std::vector<int32_t> fields;
    std::string text;
};

TEST(AppletTagWalker, DecodesEveryTag)
{
    // Numbers are stored high byte first. The display size is a signed 16-bit pair: FF FE gives -2
    // and 01 00 gives 256. In the screen size, 02 80 is 640 and 01 E0 is 480. Run options report
    // just their first four bytes; for major 8 nine more bytes follow and must be consumed, for
    // major 5 none.
    const TagCase cases[] = {
        {"display size", {3, 0xFF, 0xFE, 0x01, 0x00}, 8, {-2, 256}, ""},
        {"title", {4, 0, 3, 'a', 'b', 'c'}, 8, {}, "abc"},
        {"title cut at a zero", {4, 0, 3, 'a', 0, 'c'}, 8, {}, "a"},
        {"colour", {5, 0xFF, 0x10, 0x20, 0x30}, 8, {static_cast<int32_t>(0xFF102030u)}, ""},
        {"position", {6, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 7}, 8, {-1, 7}, ""},
        {"desktop", {7}, 8, {}, ""},
        {"version", {10, 5, 3}, 8, {5, 3}, ""},
        {"name", {11, 'n', 0}, 8, {}, "n"},
        {"version text", {12, 0xFF, 'V', 0}, 8, {}, "\xFFV"},
        {"copyright", {13, 0}, 8, {}, ""},
        {"author", {14, 'a', 0}, 8, {}, "a"},
        {"description", {15, 'd', 0}, 8, {}, "d"},
        {"mode", {16, 2}, 8, {2}, ""},
        {"borderless", {18, 1}, 8, {1}, ""},
        {"fixed", {19, 0}, 8, {0}, ""},
        {"sizeable", {20, 1}, 8, {1}, ""},
        {"hide title bar", {21, 1}, 8, {1}, ""},
        {"screen size", {22, 0x02, 0x80, 0x01, 0xE0}, 8, {640, 480}, ""},
        {"screen depth", {23, 32}, 8, {32}, ""},
        {"hide pointer", {24, 1}, 8, {1}, ""},
        {"no mode switch", {25, 1}, 8, {1}, ""},
        {"scaling", {28, 1, 0, 0, 1, 0, 0, 0, 0, 200, 0}, 8, {1, 256, 200, 0}, ""},
        {"display options ignored", {29}, 8, {}, ""},
        {"no hide", {30, 1}, 8, {1}, ""},
        {"run options", {32, 0, 0, 0, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 8, {9}, ""},
        {"run options of an old container", {32, 0, 0, 0, 9}, 5, {9}, ""},
        {"extra header string", {34, 'x', 0}, 8, {}, "x"},
        {"encoding", {35, 0}, 8, {0}, ""},
    };
    for (const TagCase &c : cases) {
        Bytes bytes = c.bytes;
        bytes.insert(bytes.end(), {1, 0});
        Recorder recorder;
        ASSERT_EQ(Walk(bytes, recorder, c.major), 0) << c.what;
        // One tag and one section also prove the length: a decoder that took a byte too few or too
        // many would misread the script pair {1, 0} behind it.
        ASSERT_EQ(recorder.tags.size(), 1u) << c.what;
        const AppletTag &tag = recorder.tags[0];
        EXPECT_EQ(tag.code, c.bytes[0]) << c.what;
        EXPECT_EQ(std::vector<int32_t>(tag.fields, tag.fields + tag.fieldCount), c.fields) << c.what;
        EXPECT_EQ(tag.text, c.text) << c.what;
        EXPECT_EQ(recorder.sections, std::vector<int>{1}) << c.what;
    }
}

TEST(AppletTagWalker, SkipsDataAreaAndHandsOverSections)
{
    // Tag 0 carries a four-byte size, here 2, so AA and BB are passed over. Then come eight
    // sections of one byte each and the script. The 99 at the end must stay unread.
    Bytes bytes = {0, 0, 0, 0, 2, 0xAA, 0xBB, 2, 0, 8, 0, 9, 0, 17, 0, 26, 0, 27, 0, 31, 0, 33, 0, 1, 0, 99};
    Recorder recorder;
    EXPECT_EQ(Walk(bytes, recorder), 0) << "the walk ends behind the script";
    EXPECT_TRUE(recorder.tags.empty());
    EXPECT_EQ(recorder.sections, (std::vector<int>{2, 8, 9, 17, 26, 27, 31, 33, 1}));

    Recorder stopping;
    stopping.readSections = false;
    // No script follows here, yet the result is 0, because the handler ended the walk itself.
    // Without that stop a missing script is ERR_UNEXPECTEDEOF.
    EXPECT_EQ(Walk({11, 'a', 0, 9, 0xEE, 0xEE}, stopping), 0) << "a handler may stop at a section";
    EXPECT_EQ(stopping.tags.size(), 1u);
    EXPECT_EQ(stopping.sections, std::vector<int>{9});
}

TEST(AppletTagWalker, VersionTagDecidesTheLengthOfRunOptions)
{
    // Version 5 first: the run options are four bytes and tag 7 follows directly.
    Recorder recorder;
    // The caller passes major 8, but tag 10 sets 5 before tag 32 is met. With the longer form,
    // nine more bytes would be wanted where just {7, 1, 0} remain, and the walk would end with
    // ERR_READ.
    EXPECT_EQ(Walk({10, 5, 0, 32, 0, 0, 0, 1, 7, 1, 0}, recorder, 8), 0);
    ASSERT_EQ(recorder.tags.size(), 3u);
    EXPECT_EQ(recorder.tags[2].code, 7);
}

TEST(AppletTagWalker, FaultsCarryTheirCodes)
{
    // Data that ends inside a tag is ERR_READ; data that ends where a next tag is due is
    // ERR_UNEXPECTEDEOF. The title length FF FF reads as -1.
    const struct {
        const char *what;
        Bytes bytes;
        int code;
    } cases[] = {
        {"truncated display size", {3, 0, 1, 0}, ERR_READ},
        {"truncated data area", {0, 0, 0, 0, 9, 1, 2}, ERR_READ},
        {"string without its end", {11, 'a', 'b'}, ERR_READ},
        {"negative title length", {4, 0xFF, 0xFF}, ERR_READ},
        {"run options without the newer bytes", {32, 0, 0, 0, 1, 0, 0}, ERR_READ},
        {"unknown tag", {7, 36, 0}, ERR_UNKNOWNSEC},
        {"unknown tag 200", {200}, ERR_UNKNOWNSEC},
        {"no script", {7, 29}, ERR_UNEXPECTEDEOF},
        {"nothing", {}, ERR_UNEXPECTEDEOF},
    };
    for (const auto &c : cases) {
        Recorder recorder;
        EXPECT_EQ(Walk(c.bytes, recorder), c.code) << c.what;
    }
}

} // namespace
