// The font directory: names read as python3-fonttools reads them by the directory's rule,
// weights and slants as fc-query gives them, collections opened member by member, and the
// readers bounded by the file.
#include "plugins/plugins.h"
#include "plugins/services.h"
#include "text/font/font_directory.h"
#include "text/font/font_test_support.h"
#include "text/font/truetype.h"

#include "platform/files.h"
#include "platform/fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace
{

using namespace fonttest;

// Holds a font file in memory and serves as the context of ReadMemory, so a test can cut or invent
// a file byte by byte without writing it to disk.
struct MemoryFile {
    std::vector<uint8_t> bytes;
};

// A read succeeds whole or not at all, and a refused one leaves the buffer untouched. The count is
// compared with what remains instead of being added to the offset, so a huge count cannot
// overflow: of 10 bytes, offset 8 with count 3 fails because only 2 are left.
int ReadMemory(void *context, int64_t offset, void *buffer, size_t count)
{
    const auto &bytes = static_cast<MemoryFile *>(context)->bytes;
    if (offset < 0 || uint64_t(offset) > bytes.size() || count > bytes.size() - size_t(offset)) return 0;
    std::memcpy(buffer, bytes.data() + offset, count);
    return 1;
}

// A file that cannot be opened gives an empty vector and no error; the caller's checks have to
// notice it.
MemoryFile Load(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return MemoryFile{
        std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>())};
}

void VisitPath(const char *path, int, void *context)
{
    static_cast<std::vector<std::string> *>(context)->push_back(path);
}

// The list may name a file twice. Sorting comes first because unique removes only equal
// neighbours. The check is an EXPECT because ASSERT cannot be used in a function that returns a
// value.
std::vector<std::string> SystemFontFiles()
{
    std::vector<std::string> files;
    EXPECT_EQ(OsListSystemFonts(VisitPath, &files), 0);
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    return files;
}

// One face as the reference tool reports it. A family of "-" marks a face for which ReadSfntNames
// must find no names.
struct Face {
    std::string path;
    int index;
    std::string family, style;
};

// All files go to the tool in one command, quoted because system paths may hold spaces. Each line
// it prints is split at tabs into path, face index, family and style.
std::vector<Face> ReferenceNames(const std::vector<std::string> &files)
{
    std::string args;
    for (const std::string &file : files)
        args += " '" + file + "'";
    std::istringstream lines(Capture(Tool("names_reference.py") + args));
    std::vector<Face> faces;
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> parts;
        std::istringstream fields(line);
        std::string part;
        while (std::getline(fields, part, '\t'))
            parts.push_back(part);
        // getline yields no part for an empty last field, so a line that ends with a tab after its
        // third field has three parts. Lines of three parts become nameless faces, and lines of
        // any other length are dropped.
        if (parts.size() == 4) faces.push_back({parts[0], std::atoi(parts[1].c_str()), parts[2], parts[3]});
        if (parts.size() == 3) faces.push_back({parts[0], std::atoi(parts[1].c_str()), "-", ""});
    }
    return faces;
}

using FontDirectoryTest = FontEngineTest;

TEST_F(FontDirectoryTest, NamesOfEverySystemFaceAreFontToolsNamesByTheRule)
{
    vxtest::TempFolder folder;
    const std::string collection = folder / "three.ttc";
    // The order of the files sets the member indexes: VeraBd is 0, VeraMoIt is 1 and VeraSe is 2.
    // The collection is added to the system's files so that at least one is always compared.
    Capture(Tool("make_collection.py") + " " + collection + " " + kVeraDir + "/VeraBd.ttf " + kVeraDir +
            "/VeraMoIt.ttf " + kVeraDir + "/VeraSe.ttf");
    std::vector<std::string> files = SystemFontFiles();
    ASSERT_FALSE(files.empty());
    files.push_back(collection);
    const std::vector<Face> faces = ReferenceNames(files);
    ASSERT_GE(faces.size(), files.size() - 5); // a few system files may be no sfnt at all
    int compared = 0;
    for (const Face &face : faces) {
        SCOPED_TRACE(face.path + " #" + std::to_string(face.index));
        MemoryFile file = Load(face.path);
        const auto size = int64_t(file.bytes.size());
        int64_t base = 0;
        int64_t offsets[16];
        // A plain font file has no member list, so its base stays 0. For face 2 of the collection
        // the reader returns 3, which is more than 2, and the names are read from offsets[2].
        if (ReadCollectionOffsets(ReadMemory, &file, size, offsets, 16) > face.index)
            base = offsets[face.index];
        SfntNames names{};
        const int found = ReadSfntNames(ReadMemory, &file, size, base, 0, &names);
        if (face.family == "-") {
            EXPECT_EQ(found, 0);
            continue;
        }
        ASSERT_EQ(found, 1);
        EXPECT_EQ(std::string(names.family), face.family);
        EXPECT_EQ(std::string(names.style), face.style);
        compared++;
    }
    // Faces without names skip the comparison, so the count makes sure that enough real names were
    // compared.
    EXPECT_GE(compared, 20);
}

TEST_F(FontDirectoryTest, VeraWeightsAndSlantsAreFcQuerys)
{
    // The scan fills the list that FirstFontDirEntry starts; the loop below walks it by path.
    ASSERT_EQ(ScanFontFolders(0), 0);
    const char *files[] = {"Vera.ttf",     "VeraBd.ttf",   "VeraBI.ttf",   "VeraIt.ttf", "VeraMono.ttf",
                           "VeraMoBd.ttf", "VeraMoBI.ttf", "VeraMoIt.ttf", "VeraSe.ttf", "VeraSeBd.ttf"};
    for (const char *name : files) {
        const std::string path = std::string(kVeraDir) + "/" + name;
        std::istringstream fc(Capture("fc-query -f '%{weight} %{slant}' " + path));
        int weight = -1, slant = -1;
        // Both numbers must be read, so a missing tool or odd output stops the test here instead
        // of comparing the directory with -1.
        ASSERT_TRUE(fc >> weight >> slant) << name;
        const FontDirEntry *entry = FirstFontDirEntry();
        while (entry && std::string(entry->path) != path)
            entry = entry->next;
        ASSERT_NE(entry, nullptr) << name;
        EXPECT_EQ(entry->weight, weight) << name;
        EXPECT_EQ(entry->slant, slant) << name;
    }
    FontFileLocation where{};
    // On fontconfig's scale 200 is bold and 110 is oblique. The family name alone would fit
    // several files, and these two values have to pick VeraBI.ttf.
    ASSERT_EQ(FindFontFile("Bitstream Vera Sans", 200, 110, 0, &where), 1);
    EXPECT_EQ(std::string(where.path), std::string(kVeraDir) + "/VeraBI.ttf");
}

TEST_F(FontDirectoryTest, RegularFacesGoByTheirFamilyTooAndFirstNamesWin)
{
    vxtest::TempFolder first, second;
    // The same face in two folders of the font path: the first folder's copy is the entry.
    Capture(std::string("cp ") + kVeraDir + "/VeraSe.ttf " + first / "first.ttf");
    Capture(std::string("cp ") + kVeraDir + "/VeraSe.ttf " + second / "second.ttf");
    // The order of these two calls decides which copy wins. Both folders also go before the
    // installed Vera files, which a scan finds as well.
    ASSERT_EQ(AddFontPath(first.path().c_str()), 0);
    ASSERT_EQ(AddFontPath(second.path().c_str()), 0);
    FontFileLocation where{};
    // A weight and slant of -1 ask for no particular one, so the name alone decides.
    ASSERT_EQ(FindFontFile("Bitstream Vera Serif Roman", -1, -1, 0, &where), 1);
    EXPECT_EQ(std::string(where.path), first / "first.ttf");
    // The family without its style word, and in lower case, leads to the same regular face.
    ASSERT_EQ(FindFontFile("bitstream vera serif", -1, -1, 0, &where), 1);
    EXPECT_EQ(std::string(where.path), first / "first.ttf");
    // The second copy must be missing from the list altogether, not merely come later in it.
    int copies = 0;
    for (const FontDirEntry *entry = FirstFontDirEntry(); entry; entry = entry->next)
        if (std::string(entry->path) == second / "second.ttf") copies++;
    EXPECT_EQ(copies, 0);
    // Vera has no such serif face. The lookup must fail and not settle for a near match such as
    // the bold one.
    EXPECT_EQ(FindFontFile("Bitstream Vera Serif Bold Oblique", -1, -1, 0, &where), 0);
}

TEST_F(FontDirectoryTest, CollectionMembersOpenByTheirIndex)
{
    vxtest::TempFolder folder;
    Capture(Tool("make_collection.py") + " " + folder / "three.ttc" + " " + kVeraDir + "/VeraBd.ttf " +
            kVeraDir + "/VeraMoIt.ttf " + kVeraDir + "/VeraSe.ttf");
    ASSERT_EQ(AddFontPath(folder.path().c_str()), 0);
    const struct {
        const char *name;
        int index;
    } members[] = {
        {"Bitstream Vera Sans Bold", 0},
        {"Bitstream Vera Sans Mono Oblique", 1},
        {"Bitstream Vera Serif Roman", 2}, // the family alone is the built-in face
    };
    for (const auto &member : members) {
        FontFileLocation where{};
        ASSERT_EQ(FindFontFile(member.name, -1, -1, 0, &where), 1) << member.name;
        EXPECT_EQ(std::string(where.path), folder / "three.ttc");
        EXPECT_EQ(where.faceIndex, member.index);
        // With the fourth argument set to 1, a member of a collection must not be returned: either
        // nothing is found or the file found is no container. The && makes sure that where is read
        // only after a successful lookup.
        EXPECT_EQ(FindFontFile(member.name, -1, -1, 1, &where) && where.inContainer, false) << member.name;
        FontRecord *font = nullptr;
        ASSERT_EQ(OpenFontCached(member.name, 14, FONTENGINE_INBUILT, 0, 0, 0, &font), 0) << member.name;
        FT_Face face = GetFontFace(font);
        ASSERT_NE(face, nullptr);
        // FreeType reports the index that was opened and the number of faces in the file. Three
        // faces show that the collection itself was opened, not a copy of one member.
        EXPECT_EQ(face->face_index, member.index);
        EXPECT_EQ(face->num_faces, 3);
        // The regular member takes its family as its name, without "Roman"; the other two keep the
        // full name they were asked for.
        EXPECT_STREQ(font->name, member.index == 2 ? "Bitstream Vera Serif" : member.name);
    }
}

TEST_F(FontDirectoryTest, ReadersStayInsideTheFile)
{
    MemoryFile names = Load(std::string(VX_SOURCE_DIR) + "/fuzzers/corpus/sfnt/names");
    const auto size = int64_t(names.bytes.size());
    SfntNames got{};
    ASSERT_EQ(ReadSfntNames(ReadMemory, &names, size, 0, 0, &got), 1);
    EXPECT_STREQ(got.family, "Bitstream Vera Sans");
    EXPECT_STREQ(got.style, "Bold");
    // Every cut of the file reads only what is there.
    for (size_t cut = 0; cut < names.bytes.size(); cut += 97) {
        MemoryFile part{std::vector<uint8_t>(names.bytes.begin(), names.bytes.begin() + long(cut))};
        // The result is not checked, because a cut may leave the names whole or not. What counts
        // is that the reader ends cleanly when ReadMemory refuses a read.
        ReadSfntNames(ReadMemory, &part, int64_t(cut), 0, 0, &got);
    }
    // The bytes are the tag, a version, the number of members and a 4-byte offset for each, high
    // bytes first. Two members need 12 + 8 = 20 bytes, but the file has 16. For 0xFFFFFFFF
    // members, 12 + 4 * count comes to 8 in 32 bits, which would seem to fit into 14 bytes. Offset
    // 0x0900 is 2304, far past the end, and the last row has another tag.
    const struct {
        std::vector<uint8_t> bytes;
        int members;
    } collections[] = {
        {{'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 8}, 1},
        {{'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 2, 0, 0, 0, 8}, -1},       // count past the file
        {{'t', 't', 'c', 'f', 0, 1, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0}, -1}, // a count that wraps
        {{'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 9, 0}, -1},       // offset past the file
        {{'O', 'T', 'T', 'O', 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 8}, -1},
    };
    for (const auto &row : collections) {
        MemoryFile file{row.bytes};
        int64_t offsets[4];
        EXPECT_EQ(ReadCollectionOffsets(ReadMemory, &file, int64_t(row.bytes.size()), offsets, 4),
                  row.members);
    }
}

// Before: a negative length moved the walk backwards and it never ended.
TEST_F(FontDirectoryTest, DfontWalksEndAtLengthsThatLeaveTheFile)
{
    // Builds 256 zero bytes, then for each length its 4 bytes, high byte first, and that many
    // bytes of data. A zero or negative length gets no data. The tail adds zeros at the end and
    // the cut takes bytes away, so {10, 20} gives 256 + 14 + 24 = 294 bytes.
    auto dfont = [](std::initializer_list<int32_t> lengths, size_t tail, size_t cut = 0) {
        std::vector<uint8_t> bytes(256, 0);
        for (int32_t length : lengths) {
            for (int shift = 24; shift >= 0; shift -= 8)
                bytes.push_back(uint8_t(uint32_t(length) >> shift));
            if (length > 0) bytes.resize(bytes.size() + size_t(length), 1);
        }
        bytes.resize(bytes.size() + tail - cut, 0);
        return MemoryFile{bytes};
    };
    // The walk must count the faces before the first bad length. In {10, -8} the second length
    // stands at byte 270 and its data would start at 274, so adding -8 would lead back to 266,
    // inside the first face. A length of zero ends the walk too.
    const struct {
        MemoryFile file;
        int faces;
    } rows[] = {
        {dfont({10, 20}, 0), 2},      {dfont({10, -8}, 40), 1}, {dfont({10, int32_t(0x80000000)}, 0), 1},
        {dfont({10, 1000}, 0, 1), 1}, // the second face's data ends a byte short
        {dfont({0}, 8), 0},
    };
    for (const auto &row : rows) {
        int64_t offsets[8], lengths[8];
        // The cast only fits the reader's untyped context pointer; ReadMemory does not change the
        // file.
        EXPECT_EQ(ReadDfontFaces(ReadMemory, const_cast<MemoryFile *>(&row.file),
                                 int64_t(row.file.bytes.size()), offsets, lengths, 8),
                  row.faces);
    }
}

TEST_F(FontDirectoryTest, AmigaContentsListTheirHeightsAndNeverOpenThroughFreeType)
{
    vxtest::TempFolder folder;
    std::string contents("\x0F\x00\x00\x03", 4);
    // Height 8 comes twice but is listed once, which is why two sizes are expected from three
    // entries. The entry names stay empty, as the list of heights does not need them.
    for (int height : {8, 11, 8}) {
        std::string entry(256, '\0');
        entry += char(0);
        entry += char(height);
        entry += std::string(2, '\0');
        contents += entry;
    }
    std::ofstream(folder / "Block.font", std::ios::binary) << contents;
    ASSERT_EQ(AddFontPath(folder.path().c_str()), 0);
    ASSERT_EQ(ScanFontFolders(0), 0);
    const FontDirEntry *entry = FirstFontDirEntry();
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->fullName, "Block");
    EXPECT_EQ(entry->bitmapFont, 1);
    ASSERT_EQ(entry->sizeCount, 2);
    EXPECT_EQ(entry->sizes[0], 8);
    EXPECT_EQ(entry->sizes[1], 11);
    FontFileLocation where{};
    // The font is listed, yet a lookup for a font file must not return it, since FreeType is not
    // meant to open it.
    EXPECT_EQ(FindFontFile("Block", -1, -1, 0, &where), 0);
}

TEST_F(FontDirectoryTest, ARebuildReadsNamesOnlyOfChangedFiles)
{
    vxtest::TempFolder folder;
    const std::string path = folder / "face.ttf";
    // The -p keeps the file time of VeraBd.ttf, which the later touch -r sets again on the
    // replaced file.
    Capture(std::string("cp -p ") + kVeraDir + "/VeraBd.ttf " + path);
    ASSERT_EQ(AddFontPath(folder.path().c_str()), 0);
    FontFileLocation where{};
    ASSERT_EQ(FindFontFile("Bitstream Vera Sans Bold", -1, -1, 0, &where), 1);
    EXPECT_EQ(std::string(where.path), path);
    // Another face under the same name, size and time: the remembered names still hold.
    FreeFontDirectory();
    // The file now holds the mono bold face, brought to the old size and time, so nothing but its
    // contents tells it from the first one.
    Capture(std::string("cp ") + kVeraDir + "/VeraMoBd.ttf " + path + " && truncate -s 58716 " + path +
            " && touch -r " + kVeraDir + "/VeraBd.ttf " + path);
    // Had the names been read again, this path would now be listed as the mono face and the lookup
    // would lead elsewhere.
    ASSERT_EQ(FindFontFile("Bitstream Vera Sans Bold", -1, -1, 0, &where), 1);
    EXPECT_EQ(std::string(where.path), path);
    // A changed time reads them anew.
    FreeFontDirectory();
    Capture("touch " + path);
    // Only the new time has changed since the last lookup, and now the file is found under the
    // name of the face it really holds.
    ASSERT_EQ(FindFontFile("Bitstream Vera Sans Mono Bold", -1, -1, 0, &where), 1);
    EXPECT_EQ(std::string(where.path), path);
}

} // namespace

// A member of a collection is handed to plug-ins as a font file of its own: a temporary file
// that FreeType opens as one face and whose tables are the member's, byte for byte.
TEST_F(FontDirectoryTest, CollectionMembersAreExtractedForPlugins)
{
    vxtest::TempFolder folder;
    Capture(Tool("make_collection.py") + " " + folder / "three.ttc" + " " + kVeraDir + "/VeraBd.ttf " +
            kVeraDir + "/VeraMoIt.ttf " + kVeraDir + "/VeraSe.ttf");
    ASSERT_EQ(AddFontPath(folder.path().c_str()), 0);
    using FindFontFileSlot = const char *(*)(const char *, int, int, int, int32_t *, int32_t *, int32_t *);
    // The table entry is cast to the signature used for this call, so the parameter types here
    // must agree with the function behind it.
    auto find = reinterpret_cast<FindFontFileSlot>(PluginServices.fonts->FindFontFile);
    // All three start at -1, so the 0 and 1 expected below can come only from the call.
    int32_t offset = -1, size = -1, temporary = -1;
    const char *found = find("Bitstream Vera Sans Mono Oblique", -1, -1, 0, &offset, &size, &temporary);
    ASSERT_NE(found, nullptr);
    const std::string path = found;
    EXPECT_NE(path, folder / "three.ttc");
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(temporary, 1);
    // With offset 0 and a size equal to the whole file, the temporary file holds the one member
    // and nothing before or after it.
    EXPECT_EQ(int64_t(size), int64_t(Load(path).bytes.size()));

    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(library, path.c_str(), 0, &face), 0);
    EXPECT_EQ(face->num_faces, 1);
    EXPECT_STREQ(face->family_name, "Bitstream Vera Sans Mono");
    EXPECT_STREQ(face->style_name, "Oblique");
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    // fontNumber=1 is the second member, VeraMoIt. Tables are compared by tag and raw bytes,
    // because their places in the file may differ between a collection and a single font.
    const std::string same =
        Capture(std::string(kPython) +
                " -c 'import sys; from fontTools.ttLib import TTFont; a = TTFont(sys.argv[1], fontNumber=1); "
                "b = TTFont(sys.argv[2]); print(sorted(a.reader.keys()) == "
                "sorted(b.reader.keys()) and all(a.reader[t] == b.reader[t] for t in "
                "a.reader.keys()))' " +
                folder / "three.ttc" + " " + path);
    EXPECT_EQ(same, "True\n");
    // The extracted file is still there after the lookup, so the test removes it itself, once
    // FreeType and the comparison are done with it.
    OsDeleteFile(path.c_str());
}
