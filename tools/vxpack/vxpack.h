// Applet container writer for tests and demos: a compiled chunk with its declarations,
// linked files, labels, constants, header strings, display settings and application icons,
// written as a plain ("VXA") or compressed ("VXZ") container. Not part of the player.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vxpack
{

using Bytes = std::vector<uint8_t>;

// Big-endian writer of the container's value kinds.
class ByteWriter
{
  public:
    ByteWriter &U8(uint32_t value);
    ByteWriter &S16(int32_t value);
    ByteWriter &U32(uint32_t value);
    ByteWriter &Double(double value);
    // Bytes and a zero byte.
    ByteWriter &ZString(const std::string &text);
    // int16 length and the bytes.
    ByteWriter &LString(const std::string &text);
    // Every byte complemented, ended by 0xFF.
    ByteWriter &XString(const std::string &text);
    ByteWriter &Raw(const Bytes &bytes);
    ByteWriter &Raw(const std::string &text);
    // A fixed-point number: value times divisor as a 32-bit integer.
    ByteWriter &Fixed(double value, double divisor);
    const Bytes &bytes() const { return bytes_; }
    Bytes take() { return std::move(bytes_); }

  private:
    Bytes bytes_;
};

// Declaration types (the container's type byte).
enum DeclarationType : int {
    kBGPic = 0,
    kBrush,
    kAnim,
    kMusic,
    kSample,
    kButton,
    kKeyDown,
    kSprite,
    kFile,
    kFont,
    kDisplay,
    kVideo,
    kRequire,
    kMenu,
    kWarning,
    kIconFile,
    kIcon,
    kAppIcon,
    kDirectory,
};

// One declared object. The name and the linked bytes go into the container's data area; the
// type part is written as given (the helpers below build the common ones).
struct Declaration {
    int type = kFile;
    int32_t id = 1;
    std::string name; // file name, font name, key, plug-in name or warning text
    bool hasName = true;
    Bytes linkedData; // non-empty: the object's file is linked into the applet
    int32_t value = -1;
    uint32_t flags = 0;
    int32_t line = 0;
    std::string loader, adapter; // written only for applets of version 6 and later
    Bytes typePart;
    // Raw overrides for malformed containers: nameOffset/nameLength/linked* as written.
    bool rawNameFields = false;
    uint32_t nameOffset = 0, nameLength = 0;
    bool rawLinkedFields = false;
    uint32_t linkedOffset = 0, linkedSize = 0;
};

struct LinkedFile {
    enum Mode { kInline, kElsewhere, kDropped };
    std::string name;
    Bytes data;
    Mode mode = kInline;
};

struct Constant {
    std::string name;
    bool isString = false;
    std::string text;
    double number = 0;
};

struct IncludedFile {
    int32_t firstLine = 0, lastLine = 0, lineOffset = 0;
    std::string includedFile, containingFile;
};

struct AppIcon {
    int width = 16, height = 16;
    uint8_t flags = 0;
    Bytes data;
};

// Type parts of the common declarations for an applet of version 8.0.
Bytes BrushPart(int width = 0, int height = 0, int x = 0, int y = 0, int globalAlpha = -1);
Bytes AnimPart(int frames = 0);
Bytes SpritePart(int frames = 1);
Bytes ButtonPart(int x, int y, int width, int height);
Bytes BGPicPart(int fillStyle = 0, uint32_t color = 0);
// A DISPLAY of version 8.0 with the given size, flags and title.
Bytes DisplayPart(int width, int height, uint32_t flags, const std::string &title);
Bytes RequirePart(const std::vector<std::pair<std::string, std::string>> &stringTags);
// A menu of one level with the given item texts.
Bytes MenuPart(const std::vector<std::string> &items);
// Entries {kind 3, brush id}.
Bytes IconBrushPart(const std::vector<int> &brushes);
// A directory tree of files {name, size, offset}.
Bytes DirectoryPart(const std::vector<std::string> &files);
Bytes BackfillSpec(int type, uint32_t color = 0, uint32_t endColor = 0);

// The header strings by what the player reports them as (its application information, in
// this order); the preferences of an applet are kept under its identifier.
enum HeaderTag : int {
    kTitleTag = 11,
    kVersionTextTag = 12,
    kCopyrightTag = 13,
    kAuthorTag = 14,
    kDescriptionTag = 15,
    kIdentifierTag = 34,
};

class AppletBuilder
{
  public:
    // Sections in the order added; the script (tag 1) always comes last.
    AppletBuilder &Version(int major, int minor);
    AppletBuilder &HeaderString(int tag, const std::string &text); // tags 11-15 and 34
    AppletBuilder &Name(const std::string &text) { return HeaderString(11, text); }
    AppletBuilder &Declarations(const std::vector<Declaration> &declarations);
    AppletBuilder &LinkedFiles(const std::vector<LinkedFile> &files);
    AppletBuilder &Labels(const std::vector<std::pair<std::string, uint32_t>> &labels);
    AppletBuilder &Constants(const std::vector<Constant> &constants);
    AppletBuilder &IncludedFiles(int tag, const std::vector<IncludedFile> &files); // 8, 27 or 33
    AppletBuilder &DisplaySize(int width, int height);                             // 3
    AppletBuilder &DisplayTitle(const std::string &title);                         // 4
    AppletBuilder &DisplayColor(uint32_t color);                                   // 5
    AppletBuilder &DisplayPosition(int x, int y);                                  // 6
    AppletBuilder &Desktop();                                                      // 7
    AppletBuilder &DisplayMode(int mode);                                          // 16
    AppletBuilder &Backfill(const Bytes &spec);                                    // 17
    AppletBuilder &DisplayFlag(int tag, int on = 1);                               // 18-21, 24, 25, 30, 35
    AppletBuilder &ScreenSize(int width, int height);                              // 22
    AppletBuilder &ScreenDepth(int depth);                                         // 23
    AppletBuilder &Scaling(int mode, uint32_t width, uint32_t height, int smooth); // 28
    AppletBuilder &IgnoreDisplayOptions();                                         // 29
    AppletBuilder &RunOptions(uint32_t options);                                   // 32
    AppletBuilder &Skipped(const Bytes &bytes);                                    // 0
    // Any tag with a payload written as given (also tags above 35, for broken containers).
    AppletBuilder &Tag(int tag, const Bytes &payload);
    AppletBuilder &Script(const Bytes &chunk);
    AppletBuilder &AppIcons(const std::vector<AppIcon> &icons);

    // The container: "VXA" plus a zero byte and the tags; compressed, "VXZ" plus a zero byte,
    // four bytes and the zlib stream of the plain container. The icon block follows either.
    Bytes Build(bool compressed = false) const;

  private:
    struct Section {
        int tag;
        Bytes payload;
        // Declarations and elsewhere-linked files refer into the data area.
        std::vector<Declaration> declarations;
        std::vector<LinkedFile> linkedFiles;
        int kind = 0; // 0 plain, 1 declarations, 2 linked files
    };
    std::vector<Section> sections_;
    Bytes script_;
    bool haveScript_ = false;
    std::vector<AppIcon> icons_;
    int major_ = 8;
};

// zlib stream of the bytes behind a four-byte magic and four more bytes (the size).
Bytes Compress(const char *magic, const Bytes &bytes);

} // namespace vxpack
