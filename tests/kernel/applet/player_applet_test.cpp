// The applet container: every section read into the applet record, compressed containers,
// linked names, the application-icon block, SETCONSTANTS, and broken containers each ending
// with their own error code.
#include "common/bounded_strings.h"
#include "common/error_codes.h"
#include "common/text_encoding.h"
#include "kernel/applet/applet.h"
#include "kernel/errors/error_location.h"
#include "kernel/errors/errors.h"
#include "kernel/process/console.h"
#include "kernel/vfs/vfs.h"
#include "player/options.h"
#include "player/player.h"
#include "support/player_test_support.h"
#include "vm/api.h"
#include "vm/auxlib.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace playertest;
using vxpack::AppletBuilder;
using vxpack::Bytes;
using vxpack::Declaration;

namespace
{

// Fixture that gives each test a new VM state, an empty applet record and its own folders. Much of
// what a load changes is global, so SetUp and TearDown both put the globals back, and a test may
// leave them altered when it ends.
class AppletLoad : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        Player = PlayerProcessState{};
        ResetPlayerSettings();
        // Temporary files go to tmp_, while the containers under test are written to dir_. That
        // separation lets TearDown demand an empty tmp_.
        StrCopy(PlayerConfig.tempFolder, sizeof PlayerConfig.tempFolder, tmp_.path().c_str());
        PlayerConfig.noChdir = 1;
        KernelConsoleFlags.quiet = 1;
        Utf8Mode = 1;
        state_ = VmOpen();
        ASSERT_NE(state_, nullptr);
        // The record starts with the player's own version, since many of the containers below
        // carry no version tag.
        applet_.versionMajor = kPlayerVersionMajor;
        applet_.versionMinor = kPlayerVersionMinor;
        cmdline_.quiet = 1;
        Player.mainVm = state_;
        Player.currentApplet = &applet_;
        // The registry and Player hold plain addresses of fixture members. TearDown closes the
        // state and clears Player before those members are destroyed.
        VmRegistrySetPointer(state_, "applet", &applet_);
        VmRegistrySetPointer(state_, "clargs", &cmdline_);
    }

    void TearDown() override
    {
        // Contents, icon slots and temporary files are released before the check at the end, which
        // fails when a load left a file in tmp_.
        FreeAppletContents(&applet_);
        FreeAppIconSlots();
        DeleteTempFiles();
        ForgetStartDirectory();
        // The state is null when VmOpen failed in SetUp; googletest still runs TearDown after such
        // a failure.
        if (state_) VmClose(state_);
        Player = PlayerProcessState{};
        ResetPlayerSettings();
        // Display tags write into the global DisplayDefaults, and old applets set Utf8Mode to 0.
        // Both would carry over into the next test if they were not put back here.
        ResetDisplayModeDefaults();
        KernelConsoleFlags.quiet = 0;
        Utf8Mode = 1;
        EXPECT_TRUE(tmp_.Entries().empty()) << "temporary files stay behind";
    }

    // Writes the bytes to a real file and loads it through the command-line record, the path the
    // loader reads. A second call with the same name replaces the file. Nothing from an earlier
    // load is freed here, so the loops below call FreeAppletContents and FreeAppIconSlots between
    // loads.
    ErrorCode Load(const Bytes &bytes, const std::string &name = "test.vxa")
    {
        path_ = dir_.File(name);
        WriteBytes(path_, bytes);
        StrCopy(cmdline_.appletPath, sizeof cmdline_.appletPath, path_.c_str());
        return LoadApplet(state_, &cmdline_, &applet_);
    }

    double Constant(const char *name)
    {
        // The start value -1 is none of the numbers the tests expect, so a failed lookup that
        // leaves it alone cannot pass for a hit.
        double number = -1;
        const char *text = nullptr;
        EXPECT_TRUE(LookupConstant(state_, name, &text, &number)) << name;
        return number;
    }

    std::string StringConstant(const char *name)
    {
        double number = 0;
        const char *text = nullptr;
        // Two cases share this result: the constant does not exist, or it exists without a text,
        // as a numeric one does.
        if (!LookupConstant(state_, name, &text, &number) || !text) return "<none>";
        return text;
    }

    // Counts from 0 along the linked list and returns null when the list is shorter. Declared(1)
    // takes one step: 1 > 0 moves on, then 0 > 0 ends the loop.
    PreprocessorObject *Declared(int index)
    {
        PreprocessorObject *o = applet_.declarations;
        while (o && index-- > 0)
            o = o->next;
        return o;
    }

    std::string ReadVirtual(const char *name)
    {
        VfsFile *file = VfsOpenFile(name, VFS_READ, nullptr);
        // The marker keeps a name that does not open apart from a file that opens but is empty,
        // which gives an empty string.
        if (!file) return "<unopened>";
        std::string bytes;
        // An int, because the end of the file is reported as a negative value that must stay
        // distinct from every byte.
        int c;
        while ((c = VfsReadChar(file)) >= 0)
            bytes += static_cast<char>(c);
        VfsCloseFile(file);
        return bytes;
    }

    // Both folders belong to the fixture object, so they outlive TearDown, which still looks into
    // tmp_.
    TempDir dir_, tmp_;
    std::string path_;
    VmState *state_ = nullptr;
    CmdLineRecord cmdline_{};
    AppletRecord applet_{};
};

// The script used by the containers in these tests. It is built anew on each call, and the tests
// compare a loaded script with a later call, so equal input must give equal bytes.
Bytes Chunk()
{
    return PrintChunk("hi");
}

TEST_F(AppletLoad, HeaderStringsVersionLabelsAndConstants)
{
    // The header strings, both kinds of included-file section, the labels, the constants and a
    // skipped area come before the script, because the script section ends the walk and tags
    // behind it would not be read.
    AppletBuilder b;
    b.Version(7, 3)
        .Name("My Applet")
        .HeaderString(12, "\xff"
                          "VER: 1.2")
        .HeaderString(13, "Author")
        .HeaderString(14, "About")
        .HeaderString(15, "com.example")
        .HeaderString(34, "extra")
        .Labels({{"Start", 3}, {"loop", 9}})
        .Constants({{"MYNUM", false, "", 42.5}, {"MyText", true, "words", 0}})
        .IncludedFiles(8, {{1, 4, 0, "a.vxs", ""}})
        .IncludedFiles(33, {{5, 9, 2, "b.vxs", "main.vxs"}})
        .Skipped({1, 2, 3, 4})
        .Script(Chunk());
    ASSERT_EQ(Load(b.Build()), 0);
    EXPECT_EQ(cmdline_.appletValid, 1u);
    EXPECT_STREQ(applet_.headerStrings[kHeaderName], "My Applet");
    // The container stores FF as the first byte and the loader turns it into '$'. The tag walker
    // itself hands the FF on unchanged.
    EXPECT_STREQ(applet_.headerStrings[kHeaderVersion], "$VER: 1.2");
    EXPECT_STREQ(applet_.headerStrings[kHeaderIdentifier], "com.example");
    EXPECT_STREQ(applet_.headerStrings[kHeaderExtra], "extra");
    EXPECT_EQ(applet_.versionMajor, 7);
    EXPECT_EQ(applet_.versionMinor, 3);
    EXPECT_EQ(applet_.versionKnown, 1u);
    // Labels and constants are found whatever the case of the letters: "Start" answers to "START",
    // and "MYNUM" to "mynum".
    EXPECT_EQ(LookupLabel(state_, "START"), 3);
    EXPECT_EQ(LookupLabel(state_, "loop"), 9);
    EXPECT_EQ(Constant("mynum"), 42.5);
    EXPECT_EQ(StringConstant("MYTEXT"), "words");
    // Sections 8 and 33 feed the same list in container order, so the entry from 33 hangs behind
    // the one from 8. Tag 33 also names the containing file.
    ASSERT_NE(applet_.includedFiles, nullptr);
    EXPECT_STREQ(applet_.includedFiles->includedFile, "a.vxs");
    ASSERT_NE(applet_.includedFiles->next, nullptr);
    EXPECT_STREQ(applet_.includedFiles->next->includedFile, "b.vxs") << "complemented strings read back";
    EXPECT_STREQ(applet_.includedFiles->next->containingFile, "main.vxs");
    EXPECT_EQ(applet_.scriptSize, Chunk().size());
    // Each Chunk() call makes its own temporary, which lives until the end of this statement, so
    // the pointer handed to memcmp stays valid. The size is compared first, but that check does
    // not stop the test.
    EXPECT_EQ(std::memcmp(applet_.compiledScript, Chunk().data(), Chunk().size()), 0);
}

TEST_F(AppletLoad, CompressedContainerReadsTheSame)
{
    AppletBuilder b;
    b.Name("packed")
        .LinkedFiles({{"data.txt", {'a', 'b', 'c'}}})
        .Script(Chunk())
        .AppIcons({{16, 16, 0, {'x'}}});
    // Build(true) packs the same sections into a compressed container. The linked file has to be
    // readable through its resolved name just as in a plain one.
    ASSERT_EQ(Load(b.Build(true)), 0);
    EXPECT_STREQ(applet_.headerStrings[kHeaderName], "packed");
    EXPECT_EQ(ReadVirtual(ResolveLinkedFileName(state_, "DATA.TXT", 0, nullptr)), "abc");
    ASSERT_NE(AppIconSlots[0].name, nullptr);
    EXPECT_EQ(ReadVirtual(AppIconSlots[0].name), "x") << "icons follow the compressed stream";
}

TEST_F(AppletLoad, LinkedFilesResolveByNameAndFont)
{
    AppletBuilder b;
    // Four storage forms: bytes inside the section, bytes kept elsewhere in the container, an
    // entry with its data dropped, and a font marked by a "::font:" prefix in its name.
    b.LinkedFiles({{"data/pic.png", {1, 2}, vxpack::LinkedFile::kInline},
                   {"far.bin", {7, 7, 7}, vxpack::LinkedFile::kElsewhere},
                   {"gone.txt", {}, vxpack::LinkedFile::kDropped},
                   {"::font:Vera Sans", {5}, vxpack::LinkedFile::kInline}})
        .Script(Chunk());
    ASSERT_EQ(Load(b.Build()), 0);
    // The lookup ignores case and treats backslash and slash alike, so this finds "data/pic.png".
    // The result is a virtual name that the file layer can open, not a path on disk.
    const char *pic = ResolveLinkedFileName(state_, "Data\\Pic.PNG", 0, nullptr);
    EXPECT_TRUE(IsChunkName(pic)) << pic;
    // The length is given so that the expected string is exactly these two bytes.
    EXPECT_EQ(ReadVirtual(pic), std::string("\x01\x02", 2));
    EXPECT_EQ(ReadVirtual(ResolveLinkedFileName(state_, "far.bin", 0, nullptr)), "\x07\x07\x07");
    // A name that cannot be resolved comes back as it was passed in, not as null, so callers can
    // go on to try it as an ordinary file.
    EXPECT_STREQ(ResolveLinkedFileName(state_, "gone.txt", 0, nullptr), "gone.txt");
    EXPECT_STREQ(ResolveLinkedFileName(state_, "Vera Sans", 0, nullptr), "Vera Sans")
        << "fonts only in font mode";
    int wasFont = 0;
    // With the third argument set to 1 the prefix is supplied by the lookup and a ".font" ending
    // is ignored, as is the case. wasFont tells the caller that the match was a linked font.
    EXPECT_EQ(ReadVirtual(ResolveLinkedFileName(state_, "vera sans.font", 1, &wasFont)), "\x05");
    EXPECT_EQ(wasFont, 1);
}

TEST_F(AppletLoad, ApplicationIconsFillTheirSlots)
{
    AppletBuilder b;
    // The 20 x 20 entry has two data bytes. They must be stepped over by their stored size even
    // though the icon is not kept, or the 32 x 32 entry behind it would be read from the wrong
    // place.
    b.Script(Chunk()).AppIcons(
        {{16, 16, 0, {'a'}}, {20, 20, 0, {'b', 'b'}}, {32, 32, 3, {'c'}}, {48, 40, 0, {'d'}}});
    ASSERT_EQ(Load(b.Build()), 0);
    ASSERT_NE(AppIconSlots[0].name, nullptr);
    EXPECT_EQ(ReadVirtual(AppIconSlots[0].name), "a");
    // 32 x 32 of the second set, flagged; the odd sizes find no slot and disturb nothing.
    EXPECT_EQ(AppIconSlots[2].name, nullptr);
    // The third value, 3, sends this icon to slot 12 instead of slot 2 and sets its flag.
    ASSERT_NE(AppIconSlots[12].name, nullptr);
    EXPECT_EQ(ReadVirtual(AppIconSlots[12].name), "c");
    EXPECT_EQ(AppIconSlots[12].flagged, 1);
    // Counting the whole array shows that 20 x 20 and 48 x 40 did not land in some slot that the
    // checks above leave out.
    int filled = 0;
    for (const AppIconSlot &slot : AppIconSlots)
        filled += slot.name != nullptr;
    EXPECT_EQ(filled, 2);
}

TEST_F(AppletLoad, EveryDeclarationTypeIsRead)
{
    std::vector<Declaration> declarations;
    // Builds one declaration and appends it. The line is 100 plus the type, so each record read
    // back can be tied to its own declaration: a reader that mixed up entries would show a line
    // that does not fit.
    auto add = [&](int type, int id, const std::string &name, const Bytes &part, const Bytes &linked = {}) {
        Declaration d;
        d.type = type;
        d.id = id;
        d.name = name;
        d.typePart = part;
        d.linkedData = linked;
        d.line = 100 + type;
        d.loader = type == vxpack::kBrush ? "inbuilt" : "";
        declarations.push_back(d);
    };
    // The order matters: Declared(n) below counts positions in this list, from 0 for the
    // background picture to 18 for the directory. An entry added in the middle shifts the indices
    // behind it.
    add(vxpack::kBGPic, 1, "back.png", vxpack::BGPicPart(1, 0xFF0000));
    add(vxpack::kBrush, 2, "brush.png", vxpack::BrushPart(10, 20, 3, 4, 128), {'B'});
    add(vxpack::kAnim, 3, "a.gif", vxpack::AnimPart(4));
    add(vxpack::kMusic, 4, "m.mod", {});
    add(vxpack::kSample, 5, "s.wav", {});
    add(vxpack::kButton, 6, "", vxpack::ButtonPart(1, 2, 30, 40));
    add(vxpack::kKeyDown, 7, "ESC", {});
    add(vxpack::kSprite, 8, "s.png", vxpack::SpritePart(2));
    add(vxpack::kFile, 9, "f.txt", {});
    add(vxpack::kFont, 10, ":::default_sans", {}, {'F'});
    add(vxpack::kDisplay, 2, "", vxpack::DisplayPart(320, 200, 0x401, "Second"));
    add(vxpack::kVideo, 11, "v.avi", {});
    add(vxpack::kRequire, 12, "zip", vxpack::RequirePart({{"LEVEL", "9"}}));
    add(vxpack::kMenu, 13, "", vxpack::MenuPart({"File", "Quit"}));
    add(vxpack::kWarning, 14, "careful", {});
    add(vxpack::kIconFile, 15, "i.png", {});
    add(vxpack::kIcon, 16, "", vxpack::IconBrushPart({2, 3}));
    add(vxpack::kAppIcon, 17, "app.png", {});
    add(vxpack::kDirectory, 18, "dir", vxpack::DirectoryPart({"a.txt", "b.txt"}));
    ASSERT_EQ(Load(AppletBuilder().Declarations(declarations).Script(Chunk()).Build()), 0);

    int count = 0;
    // The list must keep container order, so the type at each position is compared with the one
    // that was written there.
    for (PreprocessorObject *o = applet_.declarations; o; o = o->next, ++count) {
        EXPECT_EQ(o->type, declarations[static_cast<size_t>(count)].type);
        EXPECT_EQ(o->line, 100 + o->type);
    }
    EXPECT_EQ(count, 19);
    // The record's real type depends on the declaration's type, so each cast here is valid only
    // for its own position.
    auto *bgpic = static_cast<BGPicDeclaration *>(Declared(0)->record);
    EXPECT_EQ(bgpic->fillStyle, 1);
    EXPECT_EQ(bgpic->fillColor, 0xFF0000u);
    PreprocessorObject *brush = Declared(1);
    EXPECT_STREQ(brush->name, "brush.png");
    EXPECT_STREQ(brush->loader, "inbuilt");
    EXPECT_EQ(brush->linked, 1u);
    char virtualName[kPlayerPathSize];
    // The linked flag says that bytes are present. The name for opening them is written into the
    // caller's buffer, and reading it must give the one byte 'B' stored with the brush.
    ASSERT_TRUE(GetLinkedFileName(&cmdline_, brush, virtualName, sizeof virtualName));
    EXPECT_EQ(ReadVirtual(virtualName), "B");
    auto *image = static_cast<ImageDeclaration *>(brush->record);
    EXPECT_EQ(image->width, 10);
    EXPECT_EQ(image->height, 20);
    EXPECT_EQ(image->globalAlpha, 128);
    EXPECT_EQ(static_cast<ImageDeclaration *>(Declared(2)->record)->frames, 4);
    auto *button = static_cast<ButtonDeclaration *>(Declared(5)->record);
    EXPECT_EQ(button->width, 30);
    EXPECT_STREQ(Declared(6)->name, "ESC");
    // The container does hold a byte for this font, but the ":::" name marks it as built in, and
    // the loader leaves the flag at 0.
    EXPECT_EQ(Declared(9)->linked, 0u) << "built-in fonts are never linked";
    auto *display = static_cast<DisplayDeclaration *>(Declared(10)->record);
    EXPECT_EQ(display->width, 320);
    EXPECT_EQ(display->flags, 0x401u);
    EXPECT_STREQ(display->title, "Second");
    EXPECT_EQ(display->scaleFactor, 1.0);
    auto *tag = static_cast<RequireTag *>(Declared(12)->record);
    ASSERT_NE(tag, nullptr);
    EXPECT_STREQ(tag->key, "LEVEL");
    EXPECT_STREQ(tag->string, "9");
    // Menu entries, require tags and icon brushes are linked lists whose order is that of the
    // container; the first node hangs directly on the declaration.
    auto *menu = static_cast<MenuNode *>(Declared(13)->record);
    ASSERT_NE(menu, nullptr);
    EXPECT_STREQ(menu->text, "File");
    ASSERT_NE(menu->next, nullptr);
    EXPECT_STREQ(menu->next->text, "Quit");
    auto *icon = static_cast<IconEntry *>(Declared(16)->record);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->brush, 2);
    ASSERT_NE(icon->next, nullptr);
    EXPECT_EQ(icon->next->brush, 3);
    auto *directory = static_cast<DirectoryDeclaration *>(Declared(18)->record);
    ASSERT_NE(directory->tree, nullptr);
    EXPECT_STREQ(directory->tree->name, "a.txt");
}

TEST_F(AppletLoad, DisplayTagsDeclareTheDefaultDisplay)
{
    AppletBuilder b;
    // Tags of several kinds that all describe display 1, partly mixed with tags that do not belong
    // in the declaration: mode and screen size go to the global defaults, and the ignore tag goes
    // to the command-line record.
    b.DisplayTitle("Titled")
        .DisplaySize(800, 600)
        .DisplayColor(0x112233)
        .DisplayPosition(5, 6)
        .DisplayFlag(18)
        .DisplayFlag(20)
        .DisplayFlag(24, 0)
        .Scaling(1, 1024, 768, 1)
        .IgnoreDisplayOptions()
        .DisplayMode(2)
        .ScreenSize(1920, 1080)
        .Script(Chunk());
    ASSERT_EQ(Load(b.Build()), 0);
    // No display declaration was written to the container, so the one with id 1 found here was
    // made by the loader from the tags.
    PreprocessorObject *o = FindDeclaration(&applet_, DECL_DISPLAY, 1);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->next, nullptr) << "one declaration for all display tags";
    auto *d = static_cast<DisplayDeclaration *>(o->record);
    EXPECT_STREQ(d->title, "Titled");
    EXPECT_EQ(d->width, 800);
    EXPECT_EQ(d->color, 0x112233u);
    EXPECT_EQ(d->x, 5);
    // Tags 18 and 20 give borderless and sizeable, and the scaling tag gives the layer and
    // smoothing flags. Tag 24 was written with 0 and must add nothing, so an exact comparison is
    // needed, not a test of single bits.
    EXPECT_EQ(d->flags, DISPFLAG_ACTIVE | DISPFLAG_BORDERLESS | DISPFLAG_SIZEABLE | DISPFLAG_LAYERSCALE |
                            DISPFLAG_SMOOTHSCALE);
    EXPECT_EQ(d->scaleWidth, 1024);
    EXPECT_EQ(cmdline_.displayOptionsIgnored, 1u);
    EXPECT_EQ(DisplayDefaults.mode, 2);
    EXPECT_EQ(DisplayDefaults.screenWidth, 1920);
}

TEST_F(AppletLoad, NewerVersionIsRefusedNamingIt)
{
    // The minor number counts too: 8.0 loads in the test after this one, while 8.1 is refused.
    EXPECT_EQ(Load(AppletBuilder().Version(8, 1).Script(Chunk()).Build()), ERR_APPLETVERSION);
    char message[256];
    // The text carries the version from the latest refusal, so it is fetched before the second
    // load, which would put 9.0 in its place.
    GetErrorText(ERR_APPLETVERSION, message, sizeof message);
    EXPECT_STREQ(message, "This applet requires at least Veltrixon 8.1!");
    EXPECT_EQ(Load(AppletBuilder().Version(9, 0).Script(Chunk()).Build()), ERR_APPLETVERSION);
}

TEST_F(AppletLoad, OldAppletsAndTag35SwitchToLatin1)
{
    ASSERT_EQ(Load(AppletBuilder().Version(8, 0).Script(Chunk()).Build()), 0);
    EXPECT_EQ(Utf8Mode, 1);
    FreeAppletContents(&applet_);
    ASSERT_EQ(Load(AppletBuilder().Version(6, 5).Script(Chunk()).Build()), 0);
    EXPECT_EQ(Utf8Mode, 0);
    // Set back by hand, so that the 0 after the next load can come only from tag 35 and not from
    // the applet of version 6.5.
    Utf8Mode = 1;
    FreeAppletContents(&applet_);
    ASSERT_EQ(Load(AppletBuilder().DisplayFlag(35, 0).Script(Chunk()).Build()), 0);
    EXPECT_EQ(Utf8Mode, 0);
}

TEST_F(AppletLoad, FirstTagScriptIgnoresTheRest)
{
    // Built by hand, because here the script tag follows the four magic bytes directly, with no
    // data area and no other tag between them.
    Bytes bytes = {'V', 'X', 'A', 0, 1};
    Bytes chunk = Chunk();
    // Writes the size high byte first. A size of 300, for example, is 0x12C and becomes 0, 0, 1,
    // 44; the cast keeps the low eight bits of each shift.
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<uint8_t>(chunk.size() >> shift));
    bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    bytes.insert(bytes.end(), {0, 0, 'Z', 99, 99}); // not an icon block
    ASSERT_EQ(Load(bytes), 0);
    EXPECT_EQ(applet_.scriptSize, chunk.size());
}

struct BrokenCase {
    const char *what;
    Bytes bytes;
    ErrorCode error;
};

// Overwrites bytes in place and never grows the container. The argument is a copy, so the original
// stays usable for other cases, and at() throws if a patch would run over the end.
Bytes Replace(Bytes bytes, size_t at, std::initializer_list<uint8_t> with)
{
    for (uint8_t b : with)
        bytes.at(at++) = b;
    return bytes;
}

TEST_F(AppletLoad, BrokenContainersGiveTheirErrorCodes)
{
    const Bytes good = AppletBuilder().Name("x").Script(Chunk()).Build();
    const Bytes compressed = AppletBuilder().Script(Chunk()).Build(true);
    Declaration farName;
    // The raw flags make the builder write the given offset and length instead of ones that fit
    // the data.
    farName.rawNameFields = true;
    farName.nameOffset = 100000;
    farName.nameLength = 4;
    Declaration farLinked;
    farLinked.rawLinkedFields = true;
    // Added in 32 bits, 0xFFFFFFF0 + 0x20 wraps round to 0x10, which looks like a position inside
    // the file. The range check has to hold without trusting that sum.
    farLinked.linkedOffset = 0xFFFFFFF0u;
    farLinked.linkedSize = 0x20;
    Declaration badType;
    badType.type = 40;
    Declaration tooManyRegions;
    tooManyRegions.type = vxpack::kDisplay;
    tooManyRegions.typePart = vxpack::DisplayPart(1, 1, 0, "");
    tooManyRegions.typePart[43] = 65; // the drag-region count
    // Forty levels are opened one inside the other and none is closed. The expected ERR_READ means
    // that the depth limit stops the reader before the data runs out, which would give
    // ERR_UNEXPECTEDEOF.
    Bytes deepMenu;
    for (int i = 0; i < 40; ++i)
        deepMenu.insert(deepMenu.end(), {0, 1, 'm', 0, 0, 0, 0, 0, 0, 0, 0, 2});
    Declaration deep;
    deep.type = vxpack::kMenu;
    deep.typePart = deepMenu;
    vxpack::ByteWriter farElsewhere;
    // As signed numbers the two sizes are -1 here and -16 in the writer below. The first announces
    // data kept elsewhere, so its far offset decides the error; the second is simply an invalid
    // size.
    farElsewhere.U8(26).U32(1).U32(0).ZString("f").U32(0xFFFFFFFFu).U32(10).U32(0x7FFFFFF0u);
    vxpack::ByteWriter negativeSize;
    negativeSize.U8(26).U32(1).U32(0).ZString("f").U32(0xFFFFFFF0u);
    // A linked directory whose file (size, then offset) lies behind the end of the applet.
    Declaration farDirectory;
    farDirectory.type = vxpack::kDirectory;
    farDirectory.name = "dir";
    farDirectory.typePart = vxpack::ByteWriter()
                                .U8(2)
                                .LString("sub")
                                .U8(1)
                                .LString("a.txt")
                                .U32(16)
                                .U32(0x7FFFFF00u)
                                .U8(0)
                                .U8(0)
                                .take();

    // Positions, sizes or counts that reach past the data give ERR_UNEXPECTEDEOF; values that are
    // wrong in themselves give ERR_READ, such as the string length FF FB, which is -5. Both
    // linked-file cases drop the first byte of their writer because Tag() writes the 26 itself.
    // The patch at offset 8 hits the start of the compressed stream, behind the magic and a
    // four-byte field.
    BrokenCase cases[] = {
        {"wrong magic", Replace(good, 0, {'V', 'X', 'B'}), ERR_NOAPPLET},
        {"the magic alone", {'V', 'X', 'A', 0}, ERR_UNEXPECTEDEOF},
        {"unknown section", AppletBuilder().Tag(36, {}).Script(Chunk()).Build(), ERR_UNKNOWNSEC},
        {"no script", AppletBuilder().Name("x").Build(), ERR_UNEXPECTEDEOF},
        {"declaration count beyond the data", AppletBuilder().Tag(2, {0xFF, 0xFF, 0xFF, 0xFF}).Build(),
         ERR_UNEXPECTEDEOF},
        {"script longer than the file", AppletBuilder().Tag(1, {0x7F, 0xFF, 0xFF, 0xFF, 0}).Build(),
         ERR_UNEXPECTEDEOF},
        {"name beyond the data", AppletBuilder().Declarations({farName}).Script(Chunk()).Build(),
         ERR_UNEXPECTEDEOF},
        {"linked bytes beyond the data", AppletBuilder().Declarations({farLinked}).Script(Chunk()).Build(),
         ERR_UNEXPECTEDEOF},
        {"unknown declaration type", AppletBuilder().Declarations({badType}).Script(Chunk()).Build(),
         ERR_READ},
        {"too many regions", AppletBuilder().Declarations({tooManyRegions}).Script(Chunk()).Build(),
         ERR_READ},
        {"menu nested too deep", AppletBuilder().Declarations({deep}).Script(Chunk()).Build(), ERR_READ},
        {"linked file elsewhere beyond the data",
         AppletBuilder().Tag(26, Bytes(farElsewhere.bytes().begin() + 1, farElsewhere.bytes().end())).Build(),
         ERR_UNEXPECTEDEOF},
        {"negative linked-file size",
         AppletBuilder().Tag(26, Bytes(negativeSize.bytes().begin() + 1, negativeSize.bytes().end())).Build(),
         ERR_READ},
        {"negative string length", AppletBuilder().Tag(4, {0xFF, 0xFB}).Script(Chunk()).Build(), ERR_READ},
        {"linked directory file beyond the data",
         AppletBuilder().Declarations({farDirectory}).Script(Chunk()).Build(), ERR_UNEXPECTEDEOF},
        {"broken compressed stream", Replace(compressed, 8, {0xFF, 0xFF}), ERR_ZLIBDATA},
        {"compressed stream cut short", Bytes(compressed.begin(), compressed.begin() + 20),
         ERR_UNEXPECTEDEOF},
        {"compressed plain garbage", {'V', 'X', 'Z', 0, 0, 0, 0, 1, 'n', 'o', 't', 'z'}, ERR_ZLIBDATA},
        {"version too new", AppletBuilder().Version(8, 1).Script(Chunk()).Build(), ERR_APPLETVERSION},
    };
    for (BrokenCase &c : cases) {
        EXPECT_EQ(Load(c.bytes), c.error) << c.what;
        // A failed load may already have filled part of the record, so it is freed after failures
        // as well; otherwise the next case would start on leftovers.
        FreeAppletContents(&applet_);
        FreeAppIconSlots();
    }
}

TEST_F(AppletLoad, EveryTruncationFailsCleanly)
{
    std::vector<Declaration> declarations(2);
    declarations[0].type = vxpack::kDisplay;
    declarations[0].typePart = vxpack::DisplayPart(10, 10, 0, "t");
    declarations[1].type = vxpack::kMenu;
    declarations[1].typePart = vxpack::MenuPart({"a", "b"});
    AppletBuilder b;
    b.Version(8, 0)
        .Name("cut")
        .Labels({{"l", 1}})
        .Constants({{"C", true, "v", 0}})
        .LinkedFiles({{"x", {1, 2, 3}}})
        .Declarations(declarations)
        .Script(Chunk());
    // Copied before the icons are added, so b still builds the same container without its icon
    // block.
    AppletBuilder withIcons = b;
    withIcons.AppIcons({{16, 16, 0, {1, 2, 3, 4}}});
    for (bool compressed : {false, true}) {
        const Bytes whole = withIcons.Build(compressed);
        // Cut right behind the script there is simply no icon block.
        const size_t scriptEnd = b.Build(compressed).size();
        ASSERT_EQ(Load(whole), 0);
        FreeAppletContents(&applet_);
        FreeAppIconSlots();
        // Starts at an empty file. Cuts inside the magic need not give the same code as later
        // ones, so only a nonzero result is asked for here.
        for (size_t cut = 0; cut < whole.size(); ++cut) {
            ErrorCode error = Load(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
            if (cut == scriptEnd) {
                EXPECT_EQ(error, 0);
            } else {
                EXPECT_NE(error, 0) << "cut at " << cut << (compressed ? " (compressed)" : "");
            }
            FreeAppletContents(&applet_);
            FreeAppIconSlots();
            // Some cuts fall behind data that was already unpacked to disk. Deleting after each
            // round keeps the files of one cut from piling up over the whole loop.
            DeleteTempFiles();
        }
    }
}

// However a real applet is cut short, from just behind its magic to its last byte, the
// reader says so with 1198 and names the applet as where the error is; the whole file loads.
TEST_F(AppletLoad, EveryCutIsAnUnexpectedEndNamingTheApplet)
{
    std::vector<Declaration> declarations(4);
    declarations[0].type = vxpack::kDisplay;
    declarations[0].typePart = vxpack::DisplayPart(10, 10, 0, "t");
    declarations[1].type = vxpack::kBrush;
    declarations[1].name = "b.png";
    declarations[1].typePart = vxpack::BrushPart(1, 1);
    declarations[1].linkedData = {1, 2, 3};
    declarations[2].type = vxpack::kDirectory;
    declarations[2].name = "dir";
    declarations[2].typePart = vxpack::DirectoryPart({"a.txt", "b.txt"});
    declarations[3].type = vxpack::kMenu;
    declarations[3].typePart = vxpack::MenuPart({"a", "b"});
    AppletBuilder b;
    b.Version(8, 0)
        .Name("cut")
        .Labels({{"l", 1}})
        .Constants({{"C", true, "v", 0}})
        .LinkedFiles({{"x", {1, 2, 3}}})
        .IncludedFiles(27, {{1, 4, 0, "cut.vxs", "@cut.vxs"}})
        .Declarations(declarations)
        .Script(Chunk());
    AppletBuilder withIcons = b;
    withIcons.AppIcons({{16, 16, 0, {1, 2, 3, 4}}});
    // The loop overwrites the global error context, so a copy is taken here and put back after the
    // last cut.
    const ErrorContext saved = CurrentErrorContext;
    for (bool compressed : {false, true}) {
        const Bytes whole = withIcons.Build(compressed);
        // Cut right behind the script there is simply no icon block: a whole applet.
        const size_t scriptEnd = b.Build(compressed).size();
        ASSERT_EQ(Load(whole, "cut.vxa"), 0);
        FreeAppletContents(&applet_);
        FreeAppIconSlots();
        // Starts at 4 because a shorter file does not even hold the magic, and the expected code
        // applies only from there on.
        for (size_t cut = 4; cut < whole.size(); ++cut) {
            if (cut == scriptEnd) continue;
            // The script name and the location flag are cleared before each load. Otherwise the
            // values left by the previous cut would satisfy the checks below even if this load set
            // nothing.
            ResetErrorContext();
            CurrentErrorContext.scriptFile[0] = 0;
            KernelErrorAttributes.locationDetails = 0;
            const std::string where = "cut at " + std::to_string(cut) + (compressed ? " (compressed)" : "");
            EXPECT_EQ(Load(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)), "cut.vxa"),
                      ERR_UNEXPECTEDEOF)
                << where;
            // The error must point at the container that was being read, although no script of it
            // has run yet.
            EXPECT_STREQ(GetDisplayFilePart(GetCurrentScriptName(state_)), "cut.vxa") << where;
            EXPECT_EQ(KernelErrorAttributes.locationDetails, 1) << where;
            FreeAppletContents(&applet_);
            FreeAppIconSlots();
            DeleteTempFiles();
        }
    }
    CurrentErrorContext = saved;
    KernelErrorAttributes.locationDetails = 0;
}

TEST_F(AppletLoad, SetConstantsDefinesUserConstants)
{
    // A name without a value becomes 1, blanks around names and values are dropped, and $10 is
    // hexadecimal 16. Inside brackets a doubled bracket stands for one: [a]]b] is a]b, and [[[x]]]
    // is an opening bracket, [[ for [, x, ]] for ] and the closing bracket, so [x].
    ASSERT_EQ(DefineSetConstants(state_, " DEBUG | LEVEL=3|NAME=[a]]b]|Hex = $10 |Br=[[[x]]]"), 0);
    EXPECT_EQ(Constant("debug"), 1);
    EXPECT_EQ(Constant("LEVEL"), 3);
    EXPECT_EQ(StringConstant("name"), "a]b");
    EXPECT_EQ(Constant("hex"), 16);
    EXPECT_EQ(StringConstant("br"), "[x]");
}

TEST_F(AppletLoad, SetConstantsRejectsMalformedLists)
{
    // The cases share one state, so each uses its own name and a constant left by one cannot make
    // another fail as a double definition. A lone [ inside a text is an error, a bare word is no
    // value, and characters behind a number are refused.
    struct Case {
        const char *text;
        ErrorCode error;
    } cases[] = {
        {"", ERR_ARGS},         {"  ", ERR_ARGS},
        {"1A", ERR_ARGS},       {"C1|", ERR_ARGS},
        {"C2;B", ERR_ARGS},     {"C3=[x[y]", ERR_ARGS},
        {"C4=[open", ERR_ARGS}, {"C5=abc", ERR_VALUEEXPECTED},
        {"C6=3x", ERR_ARGS},    {"PI2=1|PI2=2", ERR_CSTDOUBLEDEF},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(DefineSetConstants(state_, c.text), c.error) << c.text;
    }
    // The error string is that of the last case in the table, with the name in lower case. A case
    // added behind it would change what is found here.
    EXPECT_STREQ(GetErrorString(), "pi2");
    // The limit on names lies between these two calls: 64 characters are refused, and substr(1)
    // leaves 63, which are accepted.
    const std::string longName(64, 'n');
    EXPECT_EQ(DefineSetConstants(state_, longName.c_str()), ERR_ARGS);
    EXPECT_EQ(DefineSetConstants(state_, longName.substr(1).c_str()), 0);
}

TEST_F(AppletLoad, CheckAppletVersionComparesOnlyAKnownVersion)
{
    applet_.versionKnown = 0;
    applet_.versionMajor = 5;
    // The record says 5 and 7.0 is asked for, but with an unknown version the answer is still yes.
    EXPECT_EQ(CheckAppletVersion(7, 0), 1);
    applet_.versionKnown = 1;
    applet_.versionMinor = 2;
    EXPECT_EQ(CheckAppletVersion(5, 2), 1);
    // The major number decides first: 4.9 is satisfied by 5.2 although 9 is greater than 2. The
    // minor numbers count only when the majors are equal, as in the refused 5.3.
    EXPECT_EQ(CheckAppletVersion(4, 9), 1);
    EXPECT_EQ(CheckAppletVersion(5, 3), 0);
    // The string names the version that was asked for, not the 5.2 of the record.
    EXPECT_STREQ(GetErrorString(), "5.3");
}

TEST(AppletHeaderWalk, CopiesHeaderStringsAsFarAsSimpleTagsReach)
{
    // The display size between the strings must be stepped over by its length for the author to be
    // found. The labels are a section, whose length this walk cannot step over, so the description
    // behind them stays empty.
    Bytes bytes = AppletBuilder()
                      .Version(8, 0)
                      .Name("walk")
                      .HeaderString(12, "\xff"
                                        "V")
                      .DisplaySize(1, 2)
                      .HeaderString(13, "me")
                      .Labels({{"x", 1}})
                      .HeaderString(14, "unreached")
                      .Script(Chunk())
                      .Build();
    AppletRecord applet{};
    // Behind the magic and the data area (tag 0 with its size) lie the tags.
    WalkAppletHeader(bytes.data() + 4, bytes.size() - 4, &applet);
    EXPECT_STREQ(applet.headerStrings[kHeaderName], "walk");
    EXPECT_STREQ(applet.headerStrings[kHeaderVersion], "$V");
    EXPECT_STREQ(applet.headerStrings[kHeaderAuthor], "me");
    EXPECT_STREQ(applet.headerStrings[kHeaderDescription], "") << "the walk stops at the labels";
    // Only a normal return is asked for: an exception at one of these lengths would fail the test.
    // Each round has its own record, so no strings from a longer or shorter walk remain in it.
    for (size_t cut = 0; cut < 40; ++cut) {
        AppletRecord partial{};
        WalkAppletHeader(bytes.data() + 4, cut, &partial);
    }
}

} // namespace
