// The two start-up records of one run (the command-line context and the applet record) and
// the records of what an applet declares up front. Filled by start-up, freed by shutdown.
#pragma once

#include "common/gradient_record.h"

#include <cstddef>
#include <cstdint>

struct LinkedDirNode;
struct VmState;

constexpr size_t kPlayerPathSize = 1024;
constexpr size_t kPlayerNameSize = 256;

// ---- Display settings shared by options, the container and declarations ----------------

// The backfill of a full-screen display.
struct BackfillRecord {
    int32_t type;     // 0 none, 1 colour, 2 gradient, 3 texture, 4 picture
    int32_t color;    // colour or start colour, -1 unset
    int32_t endColor; // -1 unset
    int32_t x, y;     // picture position, -100000 unset (centred)
    int32_t brush;    // brush id
    int32_t scalePicture;
    int32_t transparentColor; // -1 none
    char brushFile[kPlayerPathSize];
    int32_t hideTitleBar;
    int32_t smoothScale;
};

struct BackfillOptions {
    int32_t displayMode; // 1 windowed
    int32_t screenWidth, screenHeight, screenDepth;
    int32_t desktop;
    BackfillRecord backfill;
};

constexpr int kMaxDisplayRegions = 64;

// ---- The start-up context ---------------------------------------------------------------

// A command-line or configuration option that the option table does not know: passed on.
struct UnlistedOption {
    UnlistedOption *next;
    char *name;
    char *value; // nullptr: none given
};

struct CmdLineRecord {
    uint32_t appletValid;
    char appletPath[kPlayerPathSize];
    char executablePath[kPlayerPathSize];
    char givenDocument[kPlayerPathSize];
    uint32_t quiet;
    uint32_t noSound;
    int32_t soundSetting;
    int32_t scriptBufferHint;
    char errorMessage[2048];
    UnlistedOption *unlistedOptions;
    uint32_t displayOptionsIgnored;
    uint32_t allDisplays;
    int32_t channelCount;
    uint32_t forceSound;
};

// ---- The applet record --------------------------------------------------------------------

// A file linked into the applet, opened through a virtual name.
struct LinkedFileEntry {
    LinkedFileEntry *next;
    char *name;       // fonts as "::font:" and the font name
    char *sourceFile; // the file the bytes lie in; nullptr: the applet path
    int64_t offset;   // relative to the applet block start
    int64_t size;
};

// Lines of a source file that the compiler included into the applet.
struct IncludedFileEntry {
    IncludedFileEntry *next;
    int32_t firstLine, lastLine, lineOffset;
    char *includedFile;
    char *containingFile; // nullptr: the applet itself
};

struct DisplayOverrides {
    int32_t restoreWidth, restoreHeight; // negative: a percentage
    int32_t scaleWidth, scaleHeight;     // negative: a percentage
    double scaleFactor;
    int32_t monitor;                                // 0-based
    int32_t displayMode;                            // 0 not given
    int32_t screenWidth, screenHeight, screenDepth; // -1 not given
    int32_t desktop;                                // 0 not given
};

struct PreprocessorObject;

enum : int {
    kHeaderName,
    kHeaderVersion,
    kHeaderAuthor,
    kHeaderDescription,
    kHeaderIdentifier,
    kHeaderExtra
};

struct AppletRecord {
    uint8_t *compiledScript;
    uint32_t scriptSize;
    char *scriptText;
    uint32_t scriptTextSize;
    char headerStrings[6][kPlayerNameSize];
    PreprocessorObject *declarations;
    IncludedFileEntry *includedFiles;
    LinkedFileEntry *linkedFiles;
    int32_t versionMajor, versionMinor;
    DisplayOverrides overrides;
    BackfillRecord backfill;
    uint32_t displayFlags;
    uint32_t displayFlags2;
    uint32_t versionKnown;
};

// ---- Declared objects ---------------------------------------------------------------------

enum PreprocessorObjectType : int {
    DECL_BGPIC = 0,
    DECL_BRUSH = 1,
    DECL_ANIM = 2,
    DECL_MUSIC = 3,
    DECL_SAMPLE = 4,
    DECL_BUTTON = 5,
    DECL_KEYDOWN = 6,
    DECL_SPRITE = 7,
    DECL_FILE = 8,
    DECL_FONT = 9,
    DECL_DISPLAY = 10,
    DECL_VIDEO = 11,
    DECL_REQUIRE = 12,
    DECL_MENU = 13,
    DECL_WARNING = 14,
    DECL_ICONFILE = 15,
    DECL_ICON = 16,
    DECL_APPICON = 17,
    DECL_DIRECTORY = 18,
    DECL_TYPE_COUNT = 19,
};

// Load flags of image declarations.
enum : uint32_t { DECLFLAG_LOADALPHA = 1, DECLFLAG_LOADTRANSPARENCY = 2 };

// Flag bits of DisplayDeclaration.flags (the same bits as the display option flags).
enum : uint32_t {
    DISPFLAG_BORDERLESS = 0x1,
    DISPFLAG_SIZEABLE = 0x2,
    DISPFLAG_FIXED = 0x4,
    DISPFLAG_NOMODESWITCH = 0x8,
    DISPFLAG_HIDEPOINTER = 0x10,
    DISPFLAG_NOHIDE = 0x20,
    DISPFLAG_AUTOSCALE = 0x40,
    DISPFLAG_SMOOTHSCALE = 0x80,
    DISPFLAG_LAYERSCALE = 0x100,
    DISPFLAG_BGPIC = 0x200,
    DISPFLAG_ACTIVE = 0x400,
    DISPFLAG_HIDDEN = 0x800,
    DISPFLAG_REMEMBERPOSITION = 0x8000000,
    DISPFLAG_FITSCALE = 0x10000,
};

struct BGPicDeclaration {
    int32_t fillStyle; // 0 none, 1 colour, 2 gradient, 3 texture
    uint32_t fillColor;
    GradientSpec gradient;
    int32_t textureBrush, textureX, textureY;
    int32_t scaleWidth, scaleHeight, smoothScale;
};

struct ImageDeclaration {
    int32_t width, height, x, y, frames, framesPerRow;
    int32_t globalAlpha; // -1 none
    int32_t cache, cacheAlpha, cachedLoad;
    int32_t fromDisk, hardware, skipLoopFrames, deinterlace;
    int32_t scaleWidth, scaleHeight, smoothScale;
    int32_t display;
};

struct ButtonDeclaration {
    int32_t x, y, width, height;
};

struct DisplayRegion {
    int32_t type, x, y, width, height;
};

struct DisplayDeclaration {
    char title[kPlayerNameSize];
    uint32_t flags;
    uint32_t flags2; // bit 0 no cycler menu
    int32_t bgpic;
    int32_t x, y;
    int32_t width, height;
    uint32_t color;
    double scaleFactor;
    int32_t scaleWidth, scaleHeight;
    int32_t restoreWidth, restoreHeight;
    DisplayRegion dragRegions[kMaxDisplayRegions];
    int32_t dragRegionCount;
    DisplayRegion sizeRegions[kMaxDisplayRegions];
    int32_t sizeRegionCount;
    int32_t fillStyle;
    GradientSpec gradient;
    int32_t textureBrush, textureX, textureY;
    int32_t orientation;
    int32_t monitor; // 0-based
    int32_t menu;    // -1 none
    BackfillOptions backfillOptions;
};

// One option tag of a required plug-in; key and string live in the node's block.
struct RequireTag {
    RequireTag *next;
    char *key;
    char *string; // nullptr: the value is the number
    double number;
};

// A menu item; a level is a list through next.
struct MenuNode {
    MenuNode *next;
    char *text; // nullptr: no text (a bar)
    char *id;
    char *hotkey;
    uint32_t flags;
    MenuNode *submenu;
};

// An image of an icon declaration: a file (maybe linked into the applet).
struct IconImageRef {
    char *name;
    uint32_t linkedOffset, linkedSize; // size 0: not linked
    char *loader;
    char *adapter;
};

struct IconEntry {
    IconEntry *next;
    int32_t kind;   // 3 brush, 44 image file
    uint32_t flags; // bit 0 selected image given, bit 1 standard image
    int32_t brush, selectedBrush;
    IconImageRef image, selectedImage;
};

struct DirectoryDeclaration {
    LinkedDirNode *tree; // owned until the command takes it
};

struct PreprocessorObject {
    PreprocessorObject *next;
    int32_t type;
    int32_t id;
    uint32_t linked;
    char *name;
    uint32_t nameOffset, nameLength;
    uint32_t linkedOffset, linkedSize;
    int32_t value;
    uint32_t flags;
    int32_t line;
    // By type: BGPicDeclaration, ImageDeclaration, ButtonDeclaration, DisplayDeclaration,
    // MenuNode (first item), IconEntry (first entry), DirectoryDeclaration, RequireTag.
    void *record;
    char *sourceFile;     // nullptr: the applet itself
    char *declarationDir; // nullptr: none recorded
    char *loader;         // nullptr: default order
    char *adapter;        // nullptr: none
    uint32_t quiet;
};

// Presets of the records.
void InitBackfillRecord(BackfillRecord *record);
void InitBackfillOptions(BackfillOptions *options);
void InitGradientDefaults(GradientSpec *gradient, int keep);
void InitDisplayDeclaration(DisplayDeclaration *record);

// Frees one declaration with its record, or a whole list.
void FreePreprocessorObject(PreprocessorObject *object);
void FreePreprocessorObjects(PreprocessorObject **list);
void FreeDeclaredMenuTree(MenuNode *menu);
void FreeDeclaredIconEntries(IconEntry *entries);
// plainFree is kept for the container reader's lists; both use MemFree here.
void FreeTagList(RequireTag *list, int plainFree);
