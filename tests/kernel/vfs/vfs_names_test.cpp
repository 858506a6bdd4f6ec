// Virtual names: ":::chunk" ranges and string files, display parts, and which ":::memory"
// names open.
#include "kernel/vfs/vfs.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

// The outputs start from values that differ from the expected ones, so each check shows that the
// parser wrote its result.
TEST(VfsNames, FileRangeNameRoundTrips)
{
    char name[256];
    // The stored start is the sum of two arguments: 60 inside the container plus a base of 40
    // gives the 100 in the name.
    ASSERT_EQ(MakeChunkName("a.png", name, sizeof name, 60, 20, 40, "/x/y.bin"), 1);
    EXPECT_STREQ(name, ":::chunk100:20*a.png?/x/y.bin");

    int64_t offset = 0, size = 0;
    char embedded[64], container[64], extension[16];
    // A non-null junk pointer, so the last check proves that a range name sets the record to null
    // and does not merely leave it alone.
    VirtualStringFile *record = reinterpret_cast<VirtualStringFile *>(1);
    ASSERT_EQ(ParseChunkName(name, &offset, &size, embedded, sizeof embedded, container, sizeof container,
                             extension, sizeof extension, &record),
              1);
    EXPECT_EQ(offset, 100);
    EXPECT_EQ(size, 20);
    EXPECT_STREQ(embedded, "a.png");
    EXPECT_STREQ(container, "/x/y.bin");
    EXPECT_STREQ(extension, ".png");
    EXPECT_EQ(record, nullptr);
}

TEST(VfsNames, OffsetsAndSizesBeyondFourGigabytesSurvive)
{
    // 5368709127 and 12884901889. Cut to 32 bits they would come back as 1073741831 and 1, so a
    // narrow step anywhere in writing or parsing shows up.
    const int64_t offset = (int64_t{5} << 30) + 7, size = (int64_t{3} << 32) + 1;
    char name[256];
    ASSERT_EQ(MakeChunkName("big.bin", name, sizeof name, offset, size, 0, "/c"), 1);
    int64_t parsedOffset = 0, parsedSize = 0;
    ASSERT_EQ(ParseChunkName(name, &parsedOffset, &parsedSize, nullptr, 0, nullptr, 0, nullptr, 0, nullptr),
              1);
    EXPECT_EQ(parsedOffset, offset);
    EXPECT_EQ(parsedSize, size);
    uint64_t rangeOffset = 0, rangeSize = 0;
    char container[8];
    // The second parser reads the same name into unsigned outputs and has to agree with the first
    // one.
    ASSERT_EQ(ParseChunkRange(name, &rangeOffset, &rangeSize, container, sizeof container), 1);
    EXPECT_EQ(rangeOffset, static_cast<uint64_t>(offset));
    EXPECT_EQ(rangeSize, static_cast<uint64_t>(size));
    EXPECT_STREQ(container, "/c");
}

// A dot in the last place is never the start of an extension, but it stays part of one found
// earlier: "a." gives nothing, while "a.b." skips its final dot, stops at the one before "b" and
// gives ".b.".
TEST(VfsNames, ExtensionScanStartsAtTheSecondToLastCharacter)
{
    const struct {
        const char *embedded;
        const char *extension;
    } cases[] = {
        {"a.png", ".png"}, {"a.", ""}, {"a.b.", ".b."},     {"noext", ""},
        {".", ""},         {"", ""},   {"x.tar.gz", ".gz"},
    };
    for (const auto &c : cases) {
        char name[128], extension[16];
        ASSERT_EQ(MakeChunkName(c.embedded, name, sizeof name, 0, 1, 0, "/c"), 1);
        // Outputs passed as null with size 0 are not wanted. Skipping them does not make the parse
        // fail.
        ASSERT_EQ(ParseChunkName(name, nullptr, nullptr, nullptr, 0, nullptr, 0, extension, sizeof extension,
                                 nullptr),
                  1)
            << c.embedded;
        EXPECT_STREQ(extension, c.extension) << c.embedded;
    }
}

TEST(VfsNames, MalformedNamesAndShortBuffersAreRefused)
{
    // Each entry breaks one rule of the form number, ":", size, "*", embedded name, "?",
    // container. The last one has the S of a string file but no record number after it.
    const char *bad[] = {
        ":::chunk",
        ":::chunk12",
        ":::chunk12:5",
        ":::chunk12:5*a.png",                  // no "?"
        ":::chunkx:5*a?/c",                    // no number
        ":::chunk12;5*a?/c",                   // wrong separator
        ":::chunk99999999999999999999:1*a?/c", // beyond 64 bits
        ":::chunk9223372036854775807:1*a?/c",  // end beyond the largest position
        ":::chunkS:5*a?unused",
    };
    // Both parsers must refuse each name, even with no outputs requested, so the syntax and range
    // checks cannot depend on what the caller asks for.
    for (const char *name : bad) {
        EXPECT_EQ(ParseChunkName(name, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, nullptr), 0)
            << name;
        EXPECT_EQ(ParseChunkRange(name, nullptr, nullptr, nullptr, 0), 0) << name;
    }
    EXPECT_EQ(IsChunkName(":::chun"), 0);
    EXPECT_EQ(IsChunkName(nullptr), 0);

    char small[8];
    // "abcd" needs five bytes with its NUL. A name that does not fit fails the whole parse instead
    // of coming back shortened.
    char embedded[3];
    EXPECT_EQ(ParseChunkName(":::chunk1:2*abcd?/c", nullptr, nullptr, embedded, sizeof embedded, nullptr, 0,
                             nullptr, 0, nullptr),
              0);
    // The full name would be ":::chunk0:1*a.png?/c", 21 bytes with its NUL, against a buffer of 8.
    EXPECT_EQ(MakeChunkName("a.png", small, sizeof small, 0, 1, 0, "/c"), 0);
    char name[32];
    EXPECT_EQ(MakeChunkName("a", name, sizeof name, INT64_MAX, 1, 1, "/c"), 0);
}

TEST(VfsNames, DisplayFilePart)
{
    // "/", "\" and ":" all end a folder or volume part. For a chunk name the embedded name is what
    // counts: in ":::chunk5:9*pics/a.png?/x/player" a plain search for the last separator would
    // give "player", but the result is "a.png".
    const struct {
        const char *path;
        const char *part;
    } cases[] = {
        {"/a/b/c.png", "c.png"},
        {"dir/", ""},
        {"Work:pic.iff", "pic.iff"},
        {"plain", "plain"},
        {"a\\b\\c.txt", "c.txt"},
        {"x", "x"},
        {"", ""},
        {":::chunk5:9*pics/a.png?/x/player", "a.png"},
        {":::chunk5:9*Vol:a.png?/x", "a.png"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(GetDisplayFilePart(c.path), c.part) << c.path;
}

TEST(VfsNames, StringFileNamesFollowTheirRecord)
{
    VirtualStringFile *record = VfsNewStringFile("text.txt", "hello", 5, 0);
    ASSERT_NE(record, nullptr);
    // The record is reachable by number only once it is added. Adding it again under the same
    // number is refused and leaves the first registration in place.
    ASSERT_EQ(VfsAddStringFile(record, 4711), 1);
    EXPECT_EQ(VfsAddStringFile(record, 4711), 0);
    EXPECT_EQ(VfsFindStringFile(4711), record);
    EXPECT_EQ(IsVirtualStringFile(record), 1);

    char name[128];
    // An offset of -1 selects the string file form. The sixth argument is then written as the
    // record number after "S" and is not added to an offset.
    ASSERT_EQ(MakeChunkName("text.txt", name, sizeof name, -1, 999, 4711, "unused"), 1);
    EXPECT_STREQ(name, ":::chunkS4711:999*text.txt?unused");
    int64_t offset = -1, size = 0;
    VirtualStringFile *found = nullptr;
    // Filled beforehand so that the empty container after parsing is known to come from the
    // parser: a string file has no container, whatever text follows the "?".
    char container[8] = "x";
    ASSERT_EQ(
        ParseChunkName(name, &offset, &size, nullptr, 0, container, sizeof container, nullptr, 0, &found), 1);
    EXPECT_EQ(found, record);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(size, 5); // the record's length, not the size in the name
    EXPECT_STREQ(container, "");
    // A string file has no byte range in a container, so the range parser refuses a name that the
    // full parser accepts.
    EXPECT_EQ(ParseChunkRange(name, nullptr, nullptr, nullptr, 0), 0);

    // From here 4711 leads to no record. Whether the name still parses depends on what is asked:
    // the record or its size cannot be given, so those calls fail, while the embedded name is in
    // the text itself.
    VfsFreeStringFile(record);
    EXPECT_EQ(IsVirtualStringFile(record), 0);
    EXPECT_EQ(ParseChunkName(name, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, &found), 0);
    EXPECT_EQ(ParseChunkName(name, nullptr, &size, nullptr, 0, nullptr, 0, nullptr, 0, nullptr), 0);
    EXPECT_EQ(VfsOpenFile(name, VFS_READ, nullptr), nullptr);
    // The names in it stay readable for the message that names the file.
    char embedded[32];
    EXPECT_EQ(
        ParseChunkName(name, nullptr, nullptr, embedded, sizeof embedded, nullptr, 0, nullptr, 0, nullptr),
        1);
    EXPECT_STREQ(embedded, "text.txt");
}

// A script can hand over any text, zero bytes included: one that merely looks like a memory
// descriptor must never be taken for one.
TEST(VfsNames, OnlyIssuedMemoryDescriptorsOpen)
{
    static const char secret[] = "secret bytes";
    MemoryFileDescriptor forged{};
    // Ten bytes are the nine characters and the NUL, so the forged descriptor has the right mark,
    // a valid address and a valid size. Its content alone must not be enough.
    std::memcpy(forged.magic, ":::memory", 10);
    forged.address = secret;
    forged.size = sizeof secret;
    EXPECT_EQ(VfsOpenFile(reinterpret_cast<const char *>(&forged), VFS_READ, nullptr), nullptr);
    // This text has nothing after its NUL, so an opener that went on to read an address and size
    // would run past the string.
    std::string scriptText(":::memory");
    EXPECT_EQ(VfsOpenFile(scriptText.c_str(), VFS_READ, nullptr), nullptr);

    MemoryFileDescriptor issued;
    // Only the first 6 bytes are issued, so "secret" is readable and " bytes" must stay out of
    // reach.
    MakeMemoryFileName(&issued, secret, 6);
    EXPECT_STREQ(issued.magic, ":::memory");
    // A copy of an issued descriptor was not issued.
    MemoryFileDescriptor copy = issued;
    // The copy holds the same bytes as the issued descriptor. The opener therefore has to
    // recognise the descriptor itself, not compare what is in it.
    EXPECT_EQ(VfsOpenFile(reinterpret_cast<const char *>(&copy), VFS_READ, nullptr), nullptr);
    // Memory files are read-only.
    EXPECT_EQ(VfsOpenFile(reinterpret_cast<const char *>(&issued), VFS_WRITE, nullptr), nullptr);
    EXPECT_EQ(VfsOpenFile(reinterpret_cast<const char *>(&issued), VFS_READWRITE, nullptr), nullptr);

    VfsFile *file = VfsOpenFile(reinterpret_cast<const char *>(&issued), VFS_READ, nullptr);
    ASSERT_NE(file, nullptr);
    char buffer[16] = {};
    // The read asks for 16 bytes and gets the 6 there are. The zeroed buffer supplies the NUL for
    // the string comparison.
    EXPECT_EQ(VfsRead(file, buffer, sizeof buffer), 6u);
    EXPECT_STREQ(buffer, "secret");
    // At the end a block read reports 0 bytes and a character read reports -1.
    EXPECT_EQ(VfsRead(file, buffer, sizeof buffer), 0u);
    EXPECT_EQ(VfsReadChar(file), -1);
    VfsFileInfo info;
    ASSERT_TRUE(VfsStatFile(file, &info));
    EXPECT_EQ(info.size, 6);
    EXPECT_EQ(info.flags, 15u);
    EXPECT_STREQ(info.path, "Unnamed");
    EXPECT_EQ(VfsCloseFile(file), 1);

    // Releasing withdraws the name: the same descriptor that opened a moment ago is refused now.
    // The file opened through it was closed first.
    ReleaseMemoryFileName(&issued);
    EXPECT_EQ(VfsOpenFile(reinterpret_cast<const char *>(&issued), VFS_READ, nullptr), nullptr);
}
