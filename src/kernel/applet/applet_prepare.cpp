// Script preparation: SETCONSTANTS, the switch to ISO-8859-1, the main chunk onto the stack
// and the applet's display-mode defaults; the names of linked files; the early header walk.
#include "common/bounded_strings.h"
#include "common/error_codes.h"
#include "common/memory.h"
#include "common/text_encoding.h"
#include "kernel/applet/applet.h"
#include "kernel/applet/applet_tags.h"
#include "kernel/errors/errors.h"
#include "kernel/process/process.h"
#include "kernel/process/settings.h"
#include "kernel/registry/attributes.h"
#include "kernel/registry/hooks.h"
#include "kernel/vfs/vfs.h"
#include "platform/files.h"
#include "vm/api.h"
#include "vm/auxlib.h"

#include <cstring>
#include <string>

namespace
{

// Turns a loaded applet record into a runnable script and gives linked data the names it is opened
// by. PrepareScript defines the SETCONSTANTS values, switches the encoding if asked, loads the
// main chunk, and then moves the collected DisplayDefaults into DISPLAY 1, so LoadApplet has to
// fill the record first. The Resolve and GetLinked functions build virtual names from stored
// offsets, the container path and Player.appletBlockStart. WalkAppletHeader works apart from
// these, on raw bytes, and collects just the header strings.
constexpr size_t kMaxConstantName = 63;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool IsNameStart(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool IsNameChar(char c)
{
    // Digits, '$' and '!' may follow but not begin a name, so "a1$" is accepted and "1a" is not.
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '$' || c == '!';
}

ErrorCode DefineConstant(VmState *state, std::string &name, const std::string *text, double number)
{
    // The name is lowered in place before the lookup, so "a=1|A=2" fails on its second part with
    // ERR_CSTDOUBLEDEF.
    LowerString(name.data());
    if (LookupConstant(state, name.c_str(), nullptr, nullptr)) {
        SetErrorString(name.c_str());
        return ERR_CSTDOUBLEDEF;
    }
    ConstantEntry entries[2] = {};
    entries[0].name = name.c_str();
    if (text)
        entries[0].string = text->c_str();
    else
        entries[0].value = number;
    RegisterConstants(state, entries, 1);
    return 0;
}

// Converts a runtime string held in a fixed buffer from UTF-8 to ISO-8859-1 in place.
void ToLatin1InPlace(char *text)
{
    if (!text || !*text) return;
    // The source has to be a copy because the result overwrites the same buffer. It fits, since a
    // character takes at least one byte in UTF-8 and one in ISO-8859-1.
    std::string copy(text);
    Utf8ToLatin1(copy.c_str(), text);
}

} // namespace

ErrorCode DefineSetConstants(VmState *state, const char *text)
{
    // Parts are separated by '|', and each is a name, name=number or name=[text].
    // "debug|level=3|title=[a]]b]" defines debug as 1, level as 3 and title as "a]b". Parts are
    // defined as they are read, so those before a faulty part stay defined.
    const char *p = text;
    while (IsBlank(*p))
        ++p;
    if (!*p) return ERR_ARGS;
    for (;;) {
        while (IsBlank(*p))
            ++p;
        if (!IsNameStart(*p)) return ERR_ARGS;
        std::string name;
        while (IsNameChar(*p))
            name += *p++;
        // Names of up to 63 characters pass; a 64th gives ERR_ARGS.
        if (name.size() > kMaxConstantName) return ERR_ARGS;
        while (IsBlank(*p))
            ++p;
        ErrorCode error;
        if (*p == '=') {
            ++p;
            while (IsBlank(*p))
                ++p;
            if (*p == '[') {
                ++p;
                std::string value;
                for (;;) {
                    // The text ended before the closing bracket.
                    if (!*p) return ERR_ARGS;
                    if (*p == '[') {
                        // Inside the brackets a literal bracket is written twice; a single '[' is
                        // an error, and a single ']' closes the text.
                        if (p[1] != '[') return ERR_ARGS;
                        value += '[';
                        p += 2;
                    } else if (*p == ']') {
                        if (p[1] == ']') {
                            value += ']';
                            p += 2;
                        } else {
                            ++p;
                            break;
                        }
                    } else {
                        value += *p++;
                    }
                }
                error = DefineConstant(state, name, &value, 0);
            } else {
                int end = 0;
                ErrorCode parseError = 0;
                double number = ParseNumberLiteral(p, &end, &parseError);
                if (parseError) return parseError;
                // The parser reports how many characters it took, and the scan goes on behind
                // them.
                p += end;
                error = DefineConstant(state, name, nullptr, number);
            }
        } else {
            error = DefineConstant(state, name, nullptr, 1);
        }
        if (error) return error;
        while (IsBlank(*p))
            ++p;
        if (!*p) return 0;
        if (*p != '|') return ERR_ARGS;
        ++p;
        while (IsBlank(*p))
            ++p;
        // A '|' promises another part, so one at the end of the text is refused.
        if (!*p) return ERR_ARGS;
    }
}

void SetScriptContext(VmState *state, const char *name, int line)
{
    VmRegistrySetString(state, "script", name);
    VmRegistrySetNumber(state, "beginline", line);
}

void SwitchToLatin1(VmState *state, CmdLineRecord *cmdline, AppletRecord *applet)
{
    // The version tag, the encoding tag and PrepareScript can each ask for the switch. Returning
    // here keeps strings that are already converted from being read as UTF-8 a second time.
    if (!Utf8Mode) return;
    Utf8Mode = 0;
    const char *script = VmRegistryGetString(state, "script");
    if (script) {
        std::string name(script);
        // Sized for the unconverted name plus its closing zero, which is enough because the
        // conversion does not lengthen text.
        std::string converted(name.size() + 1, '\0');
        Utf8ToLatin1(name.c_str(), converted.data());
        SetScriptContext(state, converted.c_str(), 1);
    }
    ToLatin1InPlace(PlayerConfig.tempFolder);
    ToLatin1InPlace(cmdline->appletPath);
    ToLatin1InPlace(cmdline->givenDocument);
    ToLatin1InPlace(cmdline->executablePath);
    ToLatin1InPlace(applet->backfill.brushFile);
    ToLatin1InPlace(PlayerConfig.requireTags);
    // This covers the entries read so far; those that a running tag walk adds later are read with
    // Utf8Mode already 0.
    for (LinkedFileEntry *entry = applet->linkedFiles; entry; entry = entry->next)
        ToLatin1InPlace(entry->name);
    for (AppIconSlot &slot : AppIconSlots)
        ToLatin1InPlace(slot.name);
    // Run last, so the hooks find the mode and the strings above already switched.
    RunHooks(state, HOOK_LATIN1, nullptr, 0);
}

ErrorCode PrepareScript(VmState *state, CmdLineRecord *cmdline, AppletRecord *applet, int hint)
{
    (void)hint;
    ErrorCode error;
    if (PlayerConfig.setConstants && (error = DefineSetConstants(state, PlayerConfig.setConstants)))
        return error;
    if (PlayerConfig.latin1) SwitchToLatin1(state, cmdline, applet);

    // Switched on just for loading the chunk and off again below before the error is looked at, so
    // both outcomes leave it off.
    SetSystemAttrs(state, SYSATTR_ERRORLOCATION, 1, 0);
    error =
        LoadChunkBuffer(state, applet->compiledScript, applet->scriptSize, GetFilePart(cmdline->appletPath));
    if (!error) {
        // Option bit 8 undoes the folder change made by LoadApplet, once the chunk has loaded. It
        // needs a recorded start folder to return to.
        if ((PlayerConfig.runOptions & 8) && !PlayerConfig.noChdir && PlayerStartDirectory()) {
            char *previous = OsChangeDir(PlayerStartDirectory());
            MemFree(previous);
        }
        if (PlayerConfig.runOptions & 16) NoDebugFlag = 1;
    }
    SetSystemAttrs(state, SYSATTR_ERRORLOCATION, 0, 0);
    if (error) {
        // A chunk the loader refuses is told with the applet that held it, as the
        // container's own faults are.
        if (error != ERR_MEM) SetErrorFileLocation(cmdline->appletPath);
        return error;
    }

    const DisplayModeDefaults &d = DisplayDefaults;
    // The screen values and desktop use -1 for "not set", the mode uses 0, and a backfill counts
    // when its type is above 0. When nothing was set, no DISPLAY 1 is created here.
    bool anyDefault = d.mode != 0 || d.screenWidth != -1 || d.screenHeight != -1 || d.screenDepth != -1 ||
                      d.desktop != -1 || d.backfill.type > 0 || d.backfill.hideTitleBar;
    if (anyDefault) {
        PreprocessorObject *object = FindDeclaration(applet, DECL_DISPLAY, 1);
        if (!object) {
            if (AddDefaultDisplay(applet, nullptr)) return ERR_MEM;
            object = FindDeclaration(applet, DECL_DISPLAY, 1);
        }
        BackfillOptions &options = static_cast<DisplayDeclaration *>(object->record)->backfillOptions;
        // Each value is copied just when it was set, so the declaration's own options survive for
        // the others.
        if (d.mode) options.displayMode = d.mode;
        if (d.screenWidth != -1) options.screenWidth = d.screenWidth;
        if (d.screenHeight != -1) options.screenHeight = d.screenHeight;
        if (d.screenDepth != -1) options.screenDepth = d.screenDepth;
        if (d.desktop != -1) options.desktop = d.desktop;
        // A full backfill brings its title-bar setting along; without one, that single setting is
        // carried over alone.
        if (d.backfill.type > 0)
            options.backfill = d.backfill;
        else if (d.backfill.hideTitleBar)
            options.backfill.hideTitleBar = 1;
    }
    return StartupProgressStep();
}

// ---- Linked files ---------------------------------------------------------------------------

namespace
{

// Shared by the calls of ResolveLinkedFileName: the next successful one overwrites the name
// returned before, so a caller that keeps it has to copy it.
char ResolvedName[kPlayerPathSize];

bool EndsWithNoCase(const std::string &text, const char *suffix)
{
    // The length test comes first, because otherwise a short text would make the pointer start
    // before its beginning.
    size_t n = std::strlen(suffix);
    return text.size() >= n && CompareNoCase(text.c_str() + text.size() - n, suffix) == 0;
}

std::string Slashes(const char *text)
{
    // Both sides of a comparison go through this, so "gfx\a.png" finds an entry stored as
    // "gfx/a.png".
    std::string result(text);
    for (char &c : result)
        if (c == '\\') c = '/';
    return result;
}

const char *ContainerOf(const char *sourceFile)
{
    // An entry without a source file lies in the applet itself, the convention the loader uses
    // when it fills the entries.
    if (sourceFile) return sourceFile;
    CmdLineRecord *cmdline = GetCmdLineRecord(nullptr);
    return cmdline ? cmdline->appletPath : "";
}

} // namespace

const char *ResolveLinkedFileName(VmState *state, const char *name, int fontMode, int *wasFont)
{
    // Cleared first, so each early return already reports "not a font".
    if (wasFont) *wasFont = 0;
    AppletRecord *applet = GetAppletRecord(state);
    if (!applet || !name) return name;
    std::string wanted(name);
    if (fontMode) {
        // A .ttf or .otf name is looked up as an ordinary linked file even in font mode. A .font
        // name loses its five-character ending, so "Foo.font" matches the entry "::font:foo".
        if (EndsWithNoCase(wanted, ".ttf") || EndsWithNoCase(wanted, ".otf"))
            fontMode = 0;
        else if (EndsWithNoCase(wanted, ".font"))
            wanted.resize(wanted.size() - 5);
        if (wanted.size() > kPlayerNameSize - 1) wanted.resize(kPlayerNameSize - 1);
    }
    static const char kFontPrefix[] = "::font:";
    // Leaves out the closing zero, which gives 7, the index where the font's own name begins.
    const size_t prefixLength = sizeof kFontPrefix - 1;
    std::string wantedSlashes = Slashes(wanted.c_str());
    for (LinkedFileEntry *entry = applet->linkedFiles; entry; entry = entry->next) {
        bool isFont = std::strncmp(entry->name, kFontPrefix, prefixLength) == 0;
        // Fonts and files are kept apart: an entry with the prefix never answers a file request,
        // nor the reverse. The first match in list order wins.
        if (fontMode) {
            if (!isFont || CompareNoCase(entry->name + prefixLength, wanted.c_str()) != 0) continue;
        } else {
            if (isFont || CompareNoCase(Slashes(entry->name).c_str(), wantedSlashes.c_str()) != 0) continue;
        }
        if (!MakeChunkName(entry->name, ResolvedName, sizeof ResolvedName, entry->offset, entry->size,
                           Player.appletBlockStart, ContainerOf(entry->sourceFile)))
            return name;
        // Reports the mode after the suffix check, so a .ttf found as a plain file gives 0.
        if (wasFont) *wasFont = fontMode;
        return ResolvedName;
    }
    return name;
}

const char *ResolveLinkedFileArg(VmState *state, int index, int fontMode, int *wasFont)
{
    // Raises a VM error when the argument is not a string. If nothing matches, the result is the
    // VM's own string, so the argument has to stay on the stack while it is used.
    const char *name = luaL_checklstring(state, index, nullptr);
    return ResolveLinkedFileName(state, name, fontMode, wasFont);
}

int GetLinkedFileName(CmdLineRecord *cmdline, const PreprocessorObject *declaration, char *buffer,
                      size_t size)
{
    // The offset counts from Player.appletBlockStart inside this container, so the name is correct
    // only for the applet that is currently loaded.
    const char *container = declaration->sourceFile ? declaration->sourceFile : cmdline->appletPath;
    return MakeChunkName(declaration->name ? declaration->name : "", buffer, size, declaration->linkedOffset,
                         declaration->linkedSize, Player.appletBlockStart, container);
}

int GetLinkedImageName(CmdLineRecord *cmdline, const PreprocessorObject *declaration,
                       const IconImageRef *image, char *buffer, size_t size)
{
    // A linked size of 0 means the image is not linked, and its plain name is copied instead of a
    // virtual one.
    if (!image->linkedSize) return StrCopy(buffer, size, image->name ? image->name : "");
    const char *container = declaration->sourceFile ? declaration->sourceFile : cmdline->appletPath;
    return MakeChunkName(image->name ? image->name : "", buffer, size, image->linkedOffset, image->linkedSize,
                         Player.appletBlockStart, container);
}

// ---- The early header walk -------------------------------------------------------------------

void WalkAppletHeader(const uint8_t *bytes, size_t size, AppletRecord *applet)
{
    struct HeaderStrings {
        AppletRecord *applet;
        void Tag(const AppletTag &tag)
        {
            // The same codes that TagReader::Tag stores as header strings; other simple tags are
            // passed over, including the version.
            if (tag.code == 34 || (tag.code >= 11 && tag.code <= 15)) StoreHeaderString(applet, tag);
        }
        // False ends the walk at the first section, since the bytes may cover just the start of
        // the file.
        bool Section(int, AppletTagBytes &) { return false; }
    } handler{applet};
    AppletTagBytes cursor(bytes, size);
    try {
        // The version tag is not applied here, so the walk uses the major version already in the
        // record. Running out of bytes ends it through the catch below, and the strings found so
        // far are kept.
        WalkAppletTags(cursor, applet->versionMajor, handler);
    } catch (const ContainerFailure &) {
        // the walk reaches as far as the bytes and the simple tags do
    }
}
