// Catalogs: text and IFF forms written by the tests, the search by language, and broken files.
#include "common/text_encoding.h"
#include "kernel/vfs/vfs.h"
#include "libs/catalog/catalog.h"

#include "platform/environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// Sets the global text mode for one scope. The destructor puts the old mode back even when a
// failed ASSERT leaves the test early, so later tests do not inherit it.
class ModeGuard
{
  public:
    explicit ModeGuard(int mode) : saved_(Utf8Mode) { Utf8Mode = mode; }
    ~ModeGuard() { Utf8Mode = saved_; }

  private:
    int saved_;
};

// One numbered string for MakeIff. The number is written into the file, so entries may leave gaps.
struct IffEntry {
    uint32_t number;
    std::string text;
    // Any other value is written as the length field without changing the stored text, which lets
    // a test claim a length that does not match.
    int64_t length = -1; // -1: the text and its NUL
};

// IFF numbers are stored with the highest byte first: 0x00000102 is appended as 00 00 01 02.
// Writing them by shifts makes the result independent of the machine's byte order.
void PutBE32(std::string &out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xFF);
}

// A CTLG form: an FVER chunk long enough to make the file an IFF catalog, then STRS.
std::string MakeIff(const std::vector<IffEntry> &entries, const char *formType = "CTLG")
{
    std::string strs;
    // An entry is its number, its length and the text, padded with NULs to a multiple of four. The
    // padding is not counted in the length: "eins" has length 5 but takes 8 bytes.
    for (const IffEntry &e : entries) {
        uint32_t length =
            e.length < 0 ? static_cast<uint32_t>(e.text.size() + 1) : static_cast<uint32_t>(e.length);
        PutBE32(strs, e.number);
        PutBE32(strs, length);
        std::string text = e.text;
        text += '\0';
        while (text.size() % 4)
            text += '\0';
        strs += text;
    }
    // The 65 characters are padded to 68. With the headers around them the first STRS entry starts
    // at byte 96, so even a single short entry such as "x" makes a file of 108 bytes, above the
    // 100 up to which a file is read as text.
    std::string version = "$VER: test.catalog 1.0 (11.06.2024) written for the catalog tests";
    while (version.size() % 4)
        version += '\0';
    std::string body = formType;
    body += "FVER";
    PutBE32(body, static_cast<uint32_t>(version.size()));
    body += version;
    body += "STRS";
    PutBE32(body, static_cast<uint32_t>(strs.size()));
    body += strs;
    std::string file = "FORM";
    // The FORM size counts what follows it, so it is the file size less 8.
    PutBE32(file, static_cast<uint32_t>(body.size()));
    return file + body;
}

// Lets a unique_ptr release catalogs through the library's own function, also when an ASSERT ends
// the test early.
struct CatalogDeleter {
    void operator()(OsCatalog *catalog) const { OsFreeCatalog(catalog); }
};
using CatalogPtr = std::unique_ptr<OsCatalog, CatalogDeleter>;

// The result owns the catalog and is null when the bytes are not accepted as one. The lookup
// function takes that null and answers with the default text.
CatalogPtr Parse(const std::string &bytes)
{
    return CatalogPtr(CatalogFromBytes(bytes.data(), bytes.size()));
}

// A temporary folder made the current directory (the applet's folder), with LANG set.
class CatalogFolder : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // A writable array, because mkdtemp replaces the X characters in place with the name it
        // made.
        char name[] = "/tmp/vx-catalog-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder_ = name;
        // With a null buffer getcwd allocates the result, which is copied and then freed here. It
        // has to be read before the chdir below, or the way back is lost.
        char *cwd = getcwd(nullptr, 0);
        ASSERT_NE(cwd, nullptr);
        previousDir_ = cwd;
        std::free(cwd);
        ASSERT_EQ(chdir(folder_.c_str()), 0);
        // The value is copied before setenv, which may invalidate the pointer that getenv
        // returned.
        const char *lang = std::getenv("LANG");
        hadLang_ = lang != nullptr;
        if (lang) previousLang_ = lang;
        setenv("LANG", "de_DE.UTF-8", 1);
    }

    // The environment and the current folder belong to the whole process, so they must be restored
    // for the tests that follow. The folder is left before it is deleted.
    void TearDown() override
    {
        if (hadLang_)
            setenv("LANG", previousLang_.c_str(), 1);
        else
            unsetenv("LANG");
        // Still empty if SetUp stopped before it had read the current folder. There is nothing to
        // go back to then.
        if (!previousDir_.empty()) {
            EXPECT_EQ(chdir(previousDir_.c_str()), 0);
        }
        std::error_code ignored;
        if (!folder_.empty()) fs::remove_all(folder_, ignored);
    }

    // Creates Catalogs/<language>/<name> below the temporary folder, which is the current one.
    // Binary mode keeps line ends and high bytes exactly as the test gave them.
    void Write(const std::string &language, const std::string &name, const std::string &bytes)
    {
        fs::path dir = fs::path(folder_) / "Catalogs" / language;
        fs::create_directories(dir);
        std::ofstream out(dir / name, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    std::string folder_;
    std::string previousDir_;
    std::string previousLang_;
    // Tells an unset LANG from an empty one, so TearDown can remove the variable instead of
    // setting it to "".
    bool hadLang_ = false;
};

} // namespace

TEST(TextCatalog, BlankAndCommentLinesTakeNoNumber)
{
    // "Welt" is on the fourth line but gets number 1, since the empty line and the comment are not
    // counted. Numbers outside 0 to 1, negative ones included, give the caller's default.
    CatalogPtr catalog = Parse("Hallo\n\n; nur ein Kommentar\nWelt\n");
    ASSERT_NE(catalog, nullptr);
    EXPECT_EQ(catalog->lineCount, 2);
    EXPECT_STREQ(OsGetCatalogString(catalog.get(), 0, "Hello"), "Hallo");
    EXPECT_STREQ(OsGetCatalogString(catalog.get(), 1, "World"), "Welt");
    EXPECT_STREQ(OsGetCatalogString(catalog.get(), 2, "Default"), "Default");
    EXPECT_STREQ(OsGetCatalogString(catalog.get(), -1, "Default"), "Default");
}

TEST(TextCatalog, EscapesCommentsAndLineJoins)
{
    // Pairs a source text with the strings it must yield; an empty list means no catalog at all.
    // An unknown escape keeps its backslash and loses its letter, so e\qf becomes e\f. A comment
    // after text also swallows the line end, so "word " and "second" become one string. Leading
    // blanks are kept.
    struct Case {
        const char *text;
        std::vector<std::string> strings;
    } cases[] = {
        {"a\\tb\n", {"a\tb"}},
        {"c\\\\d\n", {"c\\d"}},
        {"e\\qf\n", {"e\\f"}},
        {"g\\\nh\n", {"gh"}},
        {"g\\\r\nh\r\n", {"gh"}},
        {"n\\nr\\r\\'\\;\\\"\n", {"n\nr\r';\""}},
        {"word ;comment\nsecond\n", {"word second"}},
        {"  leading\n \t \nlast", {"  leading", "last"}},
        {"one\r\ntwo\r\n", {"one", "two"}},
        {"\\n\n\\t\nx\n", {"x"}}, // lines of escaped blanks only are blank
        {"end\\", {"end\\"}},     // a backslash at the very end
        {";only a comment", {}},
    };
    for (const Case &c : cases) {
        CatalogPtr catalog = Parse(c.text);
        // A text without a single string gives a null catalog, not one with zero lines, so there
        // is nothing to look up.
        if (c.strings.empty()) {
            EXPECT_EQ(catalog, nullptr) << c.text;
            continue;
        }
        ASSERT_NE(catalog, nullptr) << c.text;
        ASSERT_EQ(catalog->lineCount, static_cast<int32_t>(c.strings.size())) << c.text;
        for (size_t i = 0; i < c.strings.size(); ++i)
            EXPECT_EQ(OsGetCatalogString(catalog.get(), static_cast<int>(i), "-"), c.strings[i]) << c.text;
    }
}

TEST(TextCatalog, EndsAtTheFirstNulAndEmptyTextIsNoCatalog)
{
    // The length is given because the constructor would otherwise stop at the NUL inside the
    // literal. The 21 bytes are 20 characters and the closing NUL.
    std::string text("first\nsec\0ond\nthird\n", 21);
    CatalogPtr catalog = Parse(text);
    ASSERT_NE(catalog, nullptr);
    EXPECT_EQ(catalog->lineCount, 2);
    EXPECT_STREQ(OsGetCatalogString(catalog.get(), 1, "-"), "sec");
    EXPECT_EQ(Parse(""), nullptr);
    EXPECT_EQ(Parse(" \n\t\n\r\n"), nullptr);
}

TEST(TextCatalog, Latin1ModeConvertsOnceAndKeepsTheCopy)
{
    ModeGuard mode(0);
    // Text catalogs hold UTF-8, and mode 0 wants Latin-1: C3 A9 becomes the single byte E9. The
    // euro sign has no Latin-1 code and becomes "?".
    CatalogPtr catalog = Parse("caf\xC3\xA9\n\xE2\x82\xAC 5\n");
    ASSERT_NE(catalog, nullptr);
    const char *first = OsGetCatalogString(catalog.get(), 0, "-");
    EXPECT_STREQ(first, "caf\xE9");
    // The same pointer twice shows that the converted string is stored and reused, so an earlier
    // result is still valid after a second lookup.
    EXPECT_EQ(OsGetCatalogString(catalog.get(), 0, "-"), first);
    EXPECT_STREQ(OsGetCatalogString(catalog.get(), 1, "-"), "? 5");
}

TEST(IffCatalog, NumberedStringsAndMissingNumbers)
{
    ModeGuard mode(0);
    // IFF strings are found by their stored number, not their position: 5 and 7 exist, and 6 in
    // between falls back to the default. The strings are Latin-1, so mode 0 returns the byte FC
    // unchanged.
    CatalogPtr catalog = Parse(MakeIff({{5, "f\xFCnf"}, {7, "sieben"}}));
    ASSERT_NE(catalog, nullptr);
    EXPECT_STREQ(OsGetCatalogString(catalog.get(), 5, "five"), "f\xFCnf");
    EXPECT_STREQ(OsGetCatalogString(catalog.get(), 6, "six"), "six");
    EXPECT_STREQ(OsGetCatalogString(catalog.get(), 7, "seven"), "sieben");
    EXPECT_STREQ(OsGetCatalogString(catalog.get(), -1, "minus"), "minus");
}

TEST(IffCatalog, Utf8ModeConvertsOnceAndKeepsTheCopy)
{
    ModeGuard mode(1);
    // In mode 1 the Latin-1 byte E4 must come back as C3 A4. Converting the stored copy again on
    // the second lookup would give C3 83 C2 A4.
    CatalogPtr catalog = Parse(MakeIff({{1, "\xE4"}, {2, "plain"}}));
    ASSERT_NE(catalog, nullptr);
    const char *text = OsGetCatalogString(catalog.get(), 1, "-");
    EXPECT_STREQ(text, "\xC3\xA4");
    EXPECT_EQ(OsGetCatalogString(catalog.get(), 1, "-"), text);
    EXPECT_STREQ(OsGetCatalogString(catalog.get(), 2, "-"), "plain");
}

TEST(IffCatalog, FormSizeAndTypeDecideTheReader)
{
    // Exactly 100 bytes beginning with FORM: a text catalog.
    std::string hundred = "FORM";
    // 4 + 95 + 1 makes exactly 100 bytes, the largest size that is still read as text although it
    // begins with FORM.
    hundred += std::string(95, 'x');
    hundred += '\n';
    ASSERT_EQ(hundred.size(), 100u);
    CatalogPtr text = Parse(hundred);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->lineCount, 1);
    EXPECT_EQ(std::string(OsGetCatalogString(text.get(), 0, "-")).substr(0, 4), "FORM");
    // A longer FORM of another type, or a catalog without strings, is no catalog.
    EXPECT_EQ(Parse(MakeIff({{1, "x"}}, "ILBM")), nullptr);
    std::string noStrings = MakeIff({{1, "x"}});
    // The new tag is as long as the old one, so all sizes still fit and only the missing string
    // chunk can be the reason for the refusal.
    noStrings.replace(noStrings.find("STRS"), 4, "JUNK");
    EXPECT_EQ(Parse(noStrings), nullptr);
}

TEST(IffCatalog, EntryWithoutRoomForItsNulIsCutAtItsLength)
{
    ModeGuard mode(0);
    // Length 4 and no padding: the text is exactly "Test", the next entry follows.
    std::string file = MakeIff({{1, "Test", 4}, {2, "next"}});
    // The builder stored "Test" with four NULs behind it. Without them the next entry's number
    // follows the text directly, so the reader has to end the string by its length. The FORM and
    // STRS sizes are not adjusted and now claim four bytes more than the file has.
    std::string::size_type at = file.find("Test");
    file.erase(at + 4, 4); // drop the NUL padding the builder added
    CatalogPtr catalog = Parse(file);
    ASSERT_NE(catalog, nullptr);
    EXPECT_STREQ(OsGetCatalogString(catalog.get(), 1, "-"), "Test");
    EXPECT_STREQ(OsGetCatalogString(catalog.get(), 2, "-"), "next");
}

TEST(IffCatalog, BrokenFilesNeverReadOutsideTheirData)
{
    ModeGuard mode(1);
    const std::string good = MakeIff({{0, "null"}, {1, "eins"}, {2, "zwei"}, {3, "drei \xE4"}});
    // Looks up numbers on both sides of the valid 0 to 3 and walks each result to its NUL, so a
    // string that is not terminated inside valid memory can be noticed. No particular text is
    // expected, because damaged input may give either a string or the default.
    auto probe = [](const std::string &bytes) {
        CatalogPtr catalog = Parse(bytes);
        for (int n = -1; n < 6; ++n) {
            const char *text = OsGetCatalogString(catalog.get(), n, "default");
            ASSERT_NE(text, nullptr);
            // volatile keeps the compiler from dropping the strlen, whose reading is the point of
            // the check.
            volatile size_t length = std::strlen(text);
            (void)length;
        }
    };
    // Every truncation.
    for (size_t size = 0; size <= good.size(); ++size)
        probe(good.substr(0, size));
    // Lengths that claim more than is there.
    for (uint32_t claim : {0xFFFFFFFFu, 0xFFFFFFFCu, 0x7FFFFFFFu, 4096u, 0u}) {
        std::string bad = good;
        // The chunk size is in the four bytes after the tag, highest byte first.
        size_t strs = bad.find("STRS");
        for (int i = 0; i < 4; ++i)
            bad[strs + 4 + i] = static_cast<char>(claim >> (24 - 8 * i));
        probe(bad);
        std::string entry = good;
        // Skips the tag and the chunk size. The first entry's number is here and its length four
        // bytes further on, which is the field overwritten below.
        size_t first = entry.find("STRS") + 8;
        for (int i = 0; i < 4; ++i)
            entry[first + 4 + i] = static_cast<char>(claim >> (24 - 8 * i));
        probe(entry);
    }
    // Random damage.
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        std::string bad = good;
        // One to six bytes are overwritten, none of them in the first 16. Those hold FORM, its
        // size, CTLG and FVER, and keeping them intact makes sure the damage reaches the IFF
        // reader.
        int hits = 1 + static_cast<int>(random() % 6);
        for (int i = 0; i < hits; ++i)
            bad[16 + random() % (bad.size() - 16)] = static_cast<char>(random());
        probe(bad);
    }
}

TEST(IffCatalog, TruncatedStringChunkStillServesCompleteEntries)
{
    ModeGuard mode(0);
    std::string file = MakeIff({{1, "eins"}, {2, "zwei"}});
    // The file shrinks from 128 to 122 bytes, which leaves the second entry its number, its length
    // and "zw".
    file.resize(file.size() - 6); // cut into the second entry's text
    CatalogPtr catalog = Parse(file);
    ASSERT_NE(catalog, nullptr);
    EXPECT_STREQ(OsGetCatalogString(catalog.get(), 1, "one"), "eins");
    // Either answer is accepted for the cut entry: the default, or the two characters that are
    // left. The complete first entry must not suffer.
    const char *second = OsGetCatalogString(catalog.get(), 2, "two");
    EXPECT_TRUE(std::strcmp(second, "two") == 0 || std::strcmp(second, "zw") == 0) << second;
}

TEST(Catalog, NoneGivesTheDefaultText)
{
    // Callers can use and free a catalog that failed to open without checking for null.
    EXPECT_STREQ(OsGetCatalogString(nullptr, 3, "built-in"), "built-in");
    OsFreeCatalog(nullptr);
}

TEST_F(CatalogFolder, OverridesChosenMessagesAndLeavesTheRestInEnglish)
{
    // Only messages 0 and 1 are translated; number 2 shows that a short catalog leaves the
    // remaining messages at their built-in text.
    Write("german", "Veltrixon.catalog", "Fehler!\nDatei nicht gefunden\n");
    OsCatalog *catalog = OsOpenCatalog("Veltrixon.catalog");
    ASSERT_NE(catalog, nullptr);
    EXPECT_STREQ(OsGetCatalogString(catalog, 0, "Error!"), "Fehler!");
    EXPECT_STREQ(OsGetCatalogString(catalog, 1, "File not found"), "Datei nicht gefunden");
    EXPECT_STREQ(OsGetCatalogString(catalog, 2, "Out of memory"), "Out of memory");
    OsFreeCatalog(catalog);
}

TEST_F(CatalogFolder, IffCatalogFromTheNativeFolder)
{
    ModeGuard mode(1);
    // The literal is split because a hex escape takes all hex digits that follow: "\xDFe" would be
    // read as one number and not as DF and the letter e.
    Write("deutsch", "app.catalog",
          MakeIff({{10, "Gr\xFC\xDF"
                        "e"}}));
    OsCatalog *catalog = OsOpenCatalog("app.catalog");
    ASSERT_NE(catalog, nullptr);
    EXPECT_STREQ(OsGetCatalogString(catalog, 10, "Greetings"), "Gr\xC3\xBC\xC3\x9F"
                                                               "e");
    EXPECT_STREQ(OsGetCatalogString(catalog, 11, "Goodbye"), "Goodbye");
    OsFreeCatalog(catalog);
}

// A file adapter that serves one catalog text under any path ending in its name.
const std::string kServedCatalog = "Catalogs/german/served.catalog";
// The state of one open file. ServedOpen creates it, the other functions get it back as their
// handle, and ServedClose deletes it.
struct ServedFile {
    size_t position;
};
const std::string kServedText = "vom Adapter\n";

// Only the end of the path is compared, so it does not matter whether the catalog is asked for by
// a relative or an absolute path. Null says that this adapter does not have the file.
void *ServedOpen(const char *name, uint32_t, VfsOpenTag *)
{
    std::string path = name;
    bool match =
        path.size() >= kServedCatalog.size() &&
        path.compare(path.size() - kServedCatalog.size(), kServedCatalog.size(), kServedCatalog) == 0;
    return match ? new ServedFile{0} : nullptr;
}
int ServedClose(void *handle)
{
    delete static_cast<ServedFile *>(handle);
    return 1;
}
int64_t ServedRead(void *handle, void *buffer, int64_t count)
{
    auto *file = static_cast<ServedFile *>(handle);
    // Cuts the request to what is left: 100 bytes asked for at position 8 of the 12 give 4, and at
    // the end 0.
    size_t n = std::min(static_cast<size_t>(count), kServedText.size() - file->position);
    std::memcpy(buffer, kServedText.data() + file->position, n);
    file->position += n;
    return static_cast<int64_t>(n);
}
int ServedGetC(void *handle)
{
    // Unsigned, so that a byte FF is returned as 255 and cannot be mistaken for the -1 that marks
    // the end.
    unsigned char c;
    return ServedRead(handle, &c, 1) == 1 ? c : -1;
}
// Returns the position before the move, not the new one: seeking to the end from 0 returns 0 and
// leaves the position at 12.
int64_t ServedSeek(void *handle, int64_t offset, int mode)
{
    auto *file = static_cast<ServedFile *>(handle);
    auto old = static_cast<int64_t>(file->position);
    int64_t base = mode == VFS_SEEK_CURRENT ? old : mode == VFS_SEEK_END ? int64_t(kServedText.size()) : 0;
    file->position = static_cast<size_t>(base + offset);
    return old;
}
int ServedEof(void *handle)
{
    return static_cast<ServedFile *>(handle)->position >= kServedText.size();
}
int ServedStat(void *, uint32_t, AdapterFileInfo *info, void *)
{
    *info = AdapterFileInfo{};
    info->sizeLow = static_cast<uint32_t>(kServedText.size());
    return 1;
}
// The entries go by position, so their order must match the structure. Null marks the functions
// this adapter does not provide.
const FileAdapterEntries kServedEntries = {ServedOpen, ServedClose, ServedRead, ServedGetC, nullptr, nullptr,
                                           ServedSeek, nullptr,     ServedEof,  ServedStat, nullptr};

TEST_F(CatalogFolder, FileAdaptersCanSupplyTheCatalog)
{
    // No such file on disk: only the adapter has it, as a plug-in or a linked file would.
    VfsAdapter adapter{};
    adapter.moduleName = "served";
    adapter.file = &kServedEntries;
    ASSERT_EQ(VfsAddAdapter(&adapter, PLUGINCAPS_FILEADAPTER), 1);
    OsCatalog *catalog = OsOpenCatalog("served.catalog");
    // Removed before the result is checked, because a failing ASSERT would otherwise leave a
    // pointer to this local adapter registered. The lookup below then also shows that the catalog
    // was loaded completely when it was opened.
    VfsRemoveAdapter(&adapter, PLUGINCAPS_FILEADAPTER);
    ASSERT_NE(catalog, nullptr);
    EXPECT_STREQ(OsGetCatalogString(catalog, 0, "from the adapter"), "vom Adapter");
    OsFreeCatalog(catalog);
}

// The language's own name wins over its English one; a language without a name of its own
// is found under the English one.
TEST_F(CatalogFolder, NativeFolderNameComesFirst)
{
    Write("german", "app.catalog", "english-named folder\n");
    Write("deutsch", "app.catalog", "native-named folder\n");
    OsCatalog *catalog = OsOpenCatalog("app.catalog");
    ASSERT_NE(catalog, nullptr);
    EXPECT_STREQ(OsGetCatalogString(catalog, 0, "-"), "native-named folder");
    OsFreeCatalog(catalog);

    // From here on the language has only a folder under its English name, so the search must go on
    // after the native name finds nothing.
    setenv("LANG", "ru_RU.UTF-8", 1);
    Write("russian", "app.catalog", "english-named folder\n");
    catalog = OsOpenCatalog("app.catalog");
    ASSERT_NE(catalog, nullptr);
    EXPECT_STREQ(OsGetCatalogString(catalog, 0, "-"), "english-named folder");
    OsFreeCatalog(catalog);
}

TEST_F(CatalogFolder, EnglishOrUnknownLanguageOpensNoCatalog)
{
    // Present on disk to show that it is passed over: for English the built-in texts are used and
    // the search does not open a catalog. The German one must not serve as a substitute for an
    // unknown language either.
    Write("english", "app.catalog", "Hello\n");
    Write("german", "app.catalog", "Hallo\n");
    for (const char *lang : {"en_GB.UTF-8", "C", "xx_YY"}) {
        setenv("LANG", lang, 1);
        EXPECT_EQ(OsOpenCatalog("app.catalog"), nullptr) << lang;
    }
    unsetenv("LANG");
    EXPECT_EQ(OsOpenCatalog("app.catalog"), nullptr);
}

TEST_F(CatalogFolder, MissingOrUnusableFileOpensNoCatalog)
{
    EXPECT_EQ(OsOpenCatalog("missing.catalog"), nullptr);
    Write("german", "broken.catalog", MakeIff({{1, "x"}}, "ILBM"));
    EXPECT_EQ(OsOpenCatalog("broken.catalog"), nullptr);
    Write("german", "empty.catalog", "");
    EXPECT_EQ(OsOpenCatalog("empty.catalog"), nullptr);
    std::string truncated = MakeIff({{1, "eins"}, {2, "zwei"}});
    Write("german", "short.catalog", truncated.substr(0, 40));
    OsCatalog *catalog = OsOpenCatalog("short.catalog"); // too short for IFF: read as text
    EXPECT_STREQ(OsGetCatalogString(catalog, 5, "five"), "five");
    OsFreeCatalog(catalog);
}
