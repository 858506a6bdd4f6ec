// The option table and the small text helpers of option handling.
#include "player/options.h"

#include "common/bounded_strings.h"
#include "common/error_codes.h"
#include "common/memory.h"
#include "common/text_encoding.h"
#include "kernel/errors/errors.h"
#include "kernel/vfs/vfs.h"

#include <charconv>
#include <cmath>
#include <cstring>

// Holds the option table and the plain text work around it: finding an option by name, joining
// argv into one command line, loading a text file as UTF-8, splitting a bar list and freeing what
// parsing collected. A row's slot number must equal its place in PlayerOptionId plus 1, because
// OptionSlot computes the slot from the enum and never reads the row: WINWIDTH has index 9 and so
// slot 10. A new option therefore needs its row and its enum constant at the same position, with
// the later slots renumbered. Text results are MemAlloc blocks that pass to the caller.
const PlayerOption kPlayerOptions[OPT_COUNT + 1] = {
    {"WINDOW", 1, 0, nullptr, nullptr},
    {"BORDERLESS", 2, 0, nullptr, nullptr},
    {"SIZEABLE", 3, 0, nullptr, nullptr},
    {"FIXED", 4, 0, nullptr, nullptr},
    {"NOHIDE", 5, 0, nullptr, nullptr},
    {"DISABLEBLANKER", 6, 0, nullptr, nullptr},
    {"ALLDISPLAYS", 7, 0, nullptr, nullptr},
    {"OVERRIDEPLACEMENT", 8, 0, nullptr, nullptr},
    {"MAXIMIZED", 9, 0, nullptr, nullptr},
    {"WINWIDTH", 10, 1, "<width>", nullptr},
    {"WINHEIGHT", 11, 1, "<height>", nullptr},
    {"NATIVEUNITS", 12, 0, nullptr, nullptr},
    {"NOLIVERESIZE", 13, 0, nullptr, nullptr},
    {"ALWAYSONTOP", 14, 0, nullptr, nullptr},
    {"FULLSCREEN", 15, 0, nullptr, nullptr},
    {"FULLSCREENSCALE", 16, 0, nullptr, nullptr},
    {"FAKEFULLSCREEN", 17, 0, nullptr, nullptr},
    {"MODEREQUESTER", 18, 0, nullptr, nullptr},
    {"ASKDISPLAYMODE", 19, 0, nullptr, nullptr},
    {"SCRWIDTH", 20, 1, "<width>", nullptr},
    {"SCRHEIGHT", 21, 1, "<height>", nullptr},
    {"SCRDEPTH", 22, 1, "<depth>", nullptr},
    {"MONITOR", 23, 1, "<num>", nullptr},
    {"HIDEPOINTER", 24, 0, nullptr, nullptr},
    {"NOMODESWITCH", 25, 0, nullptr, nullptr},
    {"BACKFILL", 26, 1, "<mode>", "color|gradient|texture|picture"},
    {"STARTCOLOR", 27, 1, "<color>", "$RRGGBB"},
    {"ENDCOLOR", 28, 1, "<color>", "$RRGGBB"},
    {"BRUSHFILE", 29, 1, "<image file>", nullptr},
    {"BRUSH", 30, 1, "<brush id>", nullptr},
    {"SCALEPICTURE", 31, 0, nullptr, nullptr},
    {"PICXPOS", 32, 1, "<pos>", nullptr},
    {"PICYPOS", 33, 1, "<pos>", nullptr},
    {"PICTRANS", 34, 1, "<color>", "$RRGGBB"},
    {"HIDETITLEBAR", 35, 0, nullptr, nullptr},
    {"AUTOSCALE", 36, 0, nullptr, nullptr},
    {"LAYERSCALE", 37, 0, nullptr, nullptr},
    {"SYSTEMSCALE", 38, 0, nullptr, nullptr},
    {"SCALEFACTOR", 39, 1, "<factor>", nullptr},
    {"SCALEWIDTH", 40, 1, "<width>", nullptr},
    {"SCALEHEIGHT", 41, 1, "<height>", nullptr},
    {"SMOOTHSCALE", 42, 0, nullptr, nullptr},
    {"KEEPPROPORTIONS", 43, 0, nullptr, nullptr},
    {"FITSCALE", 44, 0, nullptr, nullptr},
    {"NOSCALEENGINE", 45, 0, nullptr, nullptr},
    {"NOSOUND", 46, 0, nullptr, nullptr},
    {"FORCESOUND", 47, 0, nullptr, nullptr},
    {"NUMCHANNELS", 48, 1, "<count>", nullptr},
    {"REQUIREPLUGINS", 49, 1, "<list>", nullptr},
    {"REQUIRETAGS", 50, 1, "<list>", nullptr},
    {"SKIPPLUGINS", 51, 1, "<list>", nullptr},
    {"DEBUGDEVICE", 52, 1, "<name>", nullptr},
    {"DEBUGOUTPUT", 53, 0, nullptr, nullptr},
    {"FORCEFLUSH", 54, 0, nullptr, nullptr},
    {"NODEBUG", 55, 0, nullptr, nullptr},
    {"HELP", 56, 0, nullptr, nullptr},
    {"QUIET", 57, 0, nullptr, nullptr},
    {"ENCODING", 58, 1, "<name>", "utf8|iso8859_1"},
    {"TEMPDIR", 59, 1, "<path>", nullptr},
    {"NOCHDIR", 60, 0, nullptr, nullptr},
    {"SETCONSTANTS", 61, 1, "<list>", nullptr},
    {"USEQUARTZ", 62, 0, nullptr, nullptr},
    {"SOFTTIMER", 63, 0, nullptr, nullptr},
    {nullptr, 0, 0, nullptr, nullptr},
};

const PlayerOption *FindPlayerOption(const char *name)
{
    // The scan stops at the row whose name is null, so that row has to stay last and no row before
    // it may lack a name.
    for (const PlayerOption *option = kPlayerOptions; option->name; ++option)
        if (CompareNoCase(option->name, name) == 0) return option;
    return nullptr;
}

// Resetting each slot after freeing its text drops the stale pointer, so the values can be filled
// again or freed twice. The helpAsked bits are left as they are.
void FreeOptionValues(OptionValues *values)
{
    for (OptionValue &slot : values->slots) {
        MemFree(slot.text);
        slot = OptionValue{};
    }
}

void FreeUnlistedOptions(CmdLineRecord *cmdline)
{
    UnlistedOption *option = cmdline->unlistedOptions;
    while (option) {
        // The link is read before the node is freed, since it lives inside that node.
        UnlistedOption *next = option->next;
        MemFree(option->name);
        MemFree(option->value);
        MemFree(option);
        option = next;
    }
    // Clearing the head keeps the record from pointing at freed nodes, and a second call finds an
    // empty list.
    cmdline->unlistedOptions = nullptr;
}

char *SplitBarList(const char *text)
{
    size_t length = std::strlen(text);
    // The loop below writes only the first length bytes, so the two closing zeros must come from
    // the allocation. "a|b" has length 3 and takes 5 bytes: a, 0, b, 0, 0.
    auto *list = static_cast<char *>(MemAlloc(length + 2, 1));
    if (!list) return nullptr;
    for (size_t i = 0; i < length; ++i)
        list[i] = text[i] == '|' ? 0 : text[i];
    return list;
}

// On failure the caller gets a null text and a zero length, and owns nothing; every error path
// closes the file and frees the buffer first.
ErrorCode ReadTextFile(const char *path, char **text, size_t *length)
{
    *text = nullptr;
    if (length) *length = 0;
    VfsFile *file = VfsOpenFile(path, VFS_READ, nullptr);
    if (!file) {
        SetErrorString(path);
        return ERR_READFILE;
    }
    int64_t size = VfsFileSize(file);
    // The upper bound keeps size + 1, the room for the closing zero, from wrapping round.
    if (size < 0 || static_cast<uint64_t>(size) >= SIZE_MAX - 1) {
        VfsCloseFile(file);
        return ERR_READ;
    }
    auto *buffer = static_cast<char *>(MemAlloc(static_cast<size_t>(size) + 1, 0));
    if (!buffer) {
        VfsCloseFile(file);
        return ERR_MEM;
    }
    size_t got = VfsRead(file, buffer, static_cast<size_t>(size));
    VfsCloseFile(file);
    if (got != static_cast<size_t>(size)) {
        MemFree(buffer);
        return ERR_READ;
    }
    buffer[got] = 0;
    if (got >= 3 && static_cast<unsigned char>(buffer[0]) == 0xEF &&
        static_cast<unsigned char>(buffer[1]) == 0xBB && static_cast<unsigned char>(buffer[2]) == 0xBF) {
        // Moving got - 2 bytes takes the text behind the three-byte mark together with its closing
        // zero. With got at 5, three bytes move (two of text and the zero) and got becomes 2.
        std::memmove(buffer, buffer + 3, got - 2);
        got -= 3;
    } else if (!Utf8Validate(buffer, got, nullptr)) {
        // Text that is not valid UTF-8 is taken as Latin-1. Conversion can lengthen it, so the
        // length is measured again afterwards.
        char *converted = Latin1ToUtf8Alloc(buffer);
        MemFree(buffer);
        if (!converted) return ERR_TEXTCONVERT;
        buffer = converted;
        got = std::strlen(converted);
    }
    *text = buffer;
    if (length) *length = got;
    return 0;
}

ErrorCode BuildCommandLine(int argc, char **argv, char *buffer, size_t size)
{
    size_t used = 0;
    auto append = [&](const char *piece, size_t n) -> bool {
        // Using >= keeps one byte free for the closing zero: with size 8 and used 5, two more
        // bytes fit but three are refused.
        if (used + n >= size) return false;
        std::memcpy(buffer + used, piece, n);
        used += n;
        return true;
    };
    if (size == 0) return ERR_ARGS;
    buffer[0] = 0;
    // Starts behind the program name. The arguments -x and a b become -x "a b", the quotes keeping
    // the blank inside one argument.
    for (int i = 1; i < argc; ++i) {
        const char *argument = argv[i] ? argv[i] : "";
        bool fits = true;
        if (i > 1) fits = append(" ", 1);
        if (argument[0] == '-') {
            fits = fits && append(argument, std::strlen(argument));
        } else {
            fits = fits && append("\"", 1) && append(argument, std::strlen(argument)) && append("\"", 1);
        }
        if (!fits) {
            // Emptying the buffer keeps a caller from seeing a half-built line, which has no
            // closing zero yet.
            buffer[0] = 0;
            return ERR_ARGS;
        }
    }
    buffer[used] = 0;
    return 0;
}
