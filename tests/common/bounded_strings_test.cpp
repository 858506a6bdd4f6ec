/*
 * Exercises the bounded string and path helpers on small stack buffers, sized so that the cases
 * fall on either side of a limit. Sizes count bytes and include the terminator. Copying and
 * appending keep what fits and return 0 when text was cut, while joining a path part is all or
 * nothing. Several tests reuse one buffer, so a later check starts from what the call before it
 * left there, and their statements depend on their order.
 */
#include "common/bounded_strings.h"

#include <cstring>
#include <gtest/gtest.h>

TEST(StrCopy, CopiesWhatFitsAndAlwaysTerminates)
{
    char buffer[6];
    EXPECT_EQ(StrCopy(buffer, sizeof buffer, "hello"), 1);
    EXPECT_STREQ(buffer, "hello");
    // With its terminator the text needs 7 bytes. Five characters and the terminator fill the 6,
    // so the buffer reads the same as before and only the return value tells of the cut.
    EXPECT_EQ(StrCopy(buffer, sizeof buffer, "hello!"), 0);
    EXPECT_STREQ(buffer, "hello");
    EXPECT_EQ(StrCopy(buffer, 1, "x"), 0);
    EXPECT_STREQ(buffer, "");
    // The previous call left a terminator here. The marker shows that size 0 writes nothing, not
    // even a terminator.
    buffer[0] = 'q';
    EXPECT_EQ(StrCopy(buffer, 0, "x"), 0);
    EXPECT_EQ(buffer[0], 'q');
}

TEST(StrAppend, AppendsWithinTheSize)
{
    char buffer[8] = "abc";
    EXPECT_EQ(StrAppend(buffer, sizeof buffer, "defg"), 1);
    EXPECT_STREQ(buffer, "abcdefg");
    EXPECT_EQ(StrAppend(buffer, sizeof buffer, "h"), 0);
    EXPECT_STREQ(buffer, "abcdefg");

    char cut[6] = "ab";
    EXPECT_EQ(StrAppend(cut, sizeof cut, "cdefgh"), 0);
    EXPECT_STREQ(cut, "abcde");

    // No terminator lies within the size, so there is no end to append at. The call must fail and
    // leave all four bytes, which are compared with memcmp because they are not a C string.
    char unterminated[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(StrAppend(unterminated, sizeof unterminated, "x"), 0);
    EXPECT_EQ(std::memcmp(unterminated, "abcd", 4), 0);
}

TEST(AddPathPart, JoinsWithOneSeparator)
{
    struct Case {
        const char *path;
        const char *part;
        const char *joined;
    } cases[] = {
        {"", "file", "file"},         {"dir", "file", "dir/file"},
        {"dir/", "file", "dir/file"}, {"C:\\dir\\", "file", "C:\\dir\\file"},
        {"/", "etc", "/etc"},         {"a", "", "a/"},
    };
    for (const Case &c : cases) {
        char buffer[64];
        std::strcpy(buffer, c.path);
        EXPECT_EQ(AddPathPart(buffer, c.part, sizeof buffer), 1) << c.path;
        EXPECT_STREQ(buffer, c.joined) << c.path;
    }
}

TEST(AddPathPart, LeavesThePathAloneWhenTheResultDoesNotFit)
{
    char buffer[8] = "dir";
    EXPECT_EQ(AddPathPart(buffer, "file", sizeof buffer), 0); // "dir/file" needs 9 bytes
    EXPECT_STREQ(buffer, "dir");
    EXPECT_EQ(AddPathPart(buffer, "fil", sizeof buffer), 1);
    EXPECT_STREQ(buffer, "dir/fil");
    // Even an empty part adds a separator, so "abc/" would need 5 bytes.
    char full[4] = "abc";
    EXPECT_EQ(AddPathPart(full, "", sizeof full), 0);
    EXPECT_STREQ(full, "abc");
}

TEST(GetFilePart, FindsTheTextBehindTheLastSeparator)
{
    struct Case {
        const char *path;
        const char *part;
    } cases[] = {
        {"/usr/bin/tool", "tool"}, {"tool", "tool"},    {"dir/", ""},
        {"a\\b\\c.txt", "c.txt"},  {"Work:dir/x", "x"}, {"Work:file", "file"},
        {"///root", "root"},       {"/", ""},           {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_STREQ(GetFilePart(c.path), c.part) << c.path;

    char path[] = "/a/b";
    char *part = GetFilePart(path);
    // The result points into the caller's own path, at the 'b' behind the second slash.
    EXPECT_EQ(part, path + 3);
}

TEST(IsAbsolutePath, OnlyALeadingSlashCounts)
{
    EXPECT_EQ(IsAbsolutePath("/x"), 1);
    EXPECT_EQ(IsAbsolutePath("x/y"), 0);
    EXPECT_EQ(IsAbsolutePath(""), 0);
    EXPECT_EQ(IsAbsolutePath("C:\\x"), 0);
}
