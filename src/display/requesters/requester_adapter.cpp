// The requester adapter's operations: their kind words, flags and tag lists, and the
// conversion of their answers; results the adapter allocated are always handed back to it.
#include "display/requesters/requester_adapter.h"

#include "common/bounded_strings.h"
#include "common/error_codes.h"
#include "common/memory.h"
#include "common/text_encoding.h"
#include "display/adapter/installed_adapter.h"
#include "kernel/errors/messages.h"
#include "kernel/vfs/vfs.h"
#include "platform/requesters.h"
#include "plugins/display_adapter.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

// The adapter's slots share one generic function type, so each call casts its slot back to the
// real signature first. The compiler can't check that cast: F has to be the Adapter...Fn type that
// belongs to the slot.
template <typename F> F Entry(vxFunction slot)
{
    return reinterpret_cast<F>(slot);
}

// A tag list of at most four tags and its end.
class Tags
{
  public:
    // Tag 1 goes in first, so every list carries the caller's tagValue. The step through intptr_t
    // keeps the sign: -1 becomes a pointer-wide word of all ones, not 0xFFFFFFFF.
    explicit Tags(int tagValue) { Add(1, static_cast<uintptr_t>(static_cast<intptr_t>(tagValue))); }
    void Add(uintptr_t tag, uintptr_t value)
    {
        // The end tag is rewritten after each tag, so the list is complete at any moment. Add
        // checks no bounds: six slots hold five tags and the end, and the fullest list, in
        // AdapterFileRequest, has four.
        items_[count_++] = vxTagItem{tag, value};
        items_[count_] = vxTagItem{0, 0};
    }
    // Stores the pointer, not the characters, so the text has to outlive the adapter call that
    // reads the list.
    void AddText(uintptr_t tag, const char *text) { Add(tag, reinterpret_cast<uintptr_t>(text)); }
    const vxTagItem *List() const { return items_; }

  private:
    vxTagItem items_[6] = {};
    int count_ = 0;
};

// The adapter's entry when a call may reach it; null for a foreign adapter or a missing symbol.
bool Reachable(PluginInfo *adapter, vxFunction slot)
{
    // The slot is tested first, so AdapterCallable isn't asked about an operation the adapter
    // doesn't have.
    return slot && AdapterCallable(adapter);
}

// Copies by length, not up to the first zero, because the block from FileNamesOf holds zero bytes
// inside. The copy comes from MemAlloc since the requesters' callers release it with MemFree; null
// means no memory.
char *CopyText(const char *text, size_t length)
{
    char *copy = static_cast<char *>(MemAlloc(length + 1, 0));
    if (!copy) return nullptr;
    std::memcpy(copy, text, length);
    copy[length] = 0;
    return copy;
}

bool Matches(const char *buttons, const std::string &set)
{
    return CompareNoCase(buttons, set.c_str()) == 0;
}

// The directory of a path: the path with its file part removed.
char *DirectoryOf(const char *path)
{
    return CopyText(path, static_cast<size_t>(GetFilePart(path) - path));
}

// The display file parts of the paths, each ended by a zero byte, the block by another.
char *FileNamesOf(const char *paths, bool several, int *count)
{
    std::string block;
    *count = 0;
    // With several, paths is a run of texts ended by an empty one: "d/a", "d/b" gives the block
    // "a\0b\0" and count 2, and CopyText adds the closing zero. With a single path the break is
    // essential, since nothing after its terminator may be read.
    for (const char *p = paths; *p; p += std::strlen(p) + 1) {
        block += GetDisplayFilePart(p);
        block += '\0';
        ++*count;
        if (!several) break;
    }
    return CopyText(block.data(), block.size());
}

} // namespace

PluginInfo *RequesterAdapterFor(uint32_t bit)
{
    PluginInfo *adapter = InstalledRequesterAdapter;
    return adapter && (adapter->requesterFlags & bit) ? adapter : nullptr;
}

// Button texts are compared without regard to case, in English and, except for the lone OK, in the
// current language too. A set that matches none keeps 16, which makes AdapterSystemRequest send
// the text itself as tag 2.
uint32_t SystemRequesterKind(const char *buttons, int icon)
{
    const std::string yes = GetMessageString(MSG_YES), no = GetMessageString(MSG_NO);
    uint32_t kind = 16;
    if (!buttons || !*buttons || Matches(buttons, "OK"))
        kind = 1;
    else if (Matches(buttons, "OK|Cancel") || Matches(buttons, GetMessageString(MSG_OKCANCEL)))
        kind = 2;
    else if (Matches(buttons, "Yes|No") || Matches(buttons, yes + "|" + no))
        kind = 4;
    else if (Matches(buttons, "Yes|No|Cancel") ||
             Matches(buttons, yes + "|" + no + "|" + GetMessageString(MSG_CANCEL)))
        kind = 8;
    // An icon outside the known range adds no bit, so the button kind goes out alone.
    if (icon >= REQICON_NONE && icon <= REQICON_QUESTION) kind |= 0x20u << icon;
    return kind;
}

// Bits 0-10 of style choose the weight, 11-13 the slant, 14-17 are single flags. For example
// 0x10840 has bits 6, 11 and 16 set: weight 180, slant 0, bold 1. When several weight or slant
// bits are set the lowest wins; when none is, the caller's preset stays.
void ReadFontRequestResult(const char *result, uint32_t style, FontRequestResult *answer)
{
    static const int kWeights[11] = {0, 40, 50, 75, 80, 100, 180, 200, 205, 210, 215};
    static const int kSlants[3] = {0, 100, 110};
    for (int bit = 0; bit < 11; ++bit)
        if (style & (1u << bit)) {
            answer->weight = kWeights[bit];
            break;
        }
    for (int bit = 0; bit < 3; ++bit)
        if (style & (1u << (11 + bit))) {
            answer->slant = kSlants[bit];
            break;
        }
    // Unlike weight and slant, these four are overwritten even when their bits are clear.
    answer->underline = (style >> 14) & 1;
    answer->strikeout = (style >> 15) & 1;
    answer->bold = (style >> 16) & 1;
    answer->italic = (style >> 17) & 1;

    // "Sans|12|255" gives family Sans, size 12 and colour 255: atoi stops at the next bar and
    // reads decimal digits. A missing part leaves the preset size or colour as it was.
    const char *bar = std::strchr(result, '|');
    size_t length = bar ? static_cast<size_t>(bar - result) : std::strlen(result);
    // A family longer than 255 bytes is cut, to leave room for the ending zero.
    if (length > sizeof answer->family - 1) length = sizeof answer->family - 1;
    std::memcpy(answer->family, result, length);
    answer->family[length] = 0;
    if (!bar) return;
    answer->size = std::atoi(bar + 1);
    if (const char *second = std::strchr(bar + 1, '|')) answer->colour = std::atoi(second + 1);
}

ErrorCode AdapterSystemRequest(PluginInfo *adapter, void *handle, const char *title, const char *body,
                               const char *buttons, int icon, int tagValue, int *answer)
{
    // An adapter that can't be called yields 0 and leaves *answer alone, so the caller has to
    // preset it, as ShowSystemRequester does.
    if (!Reachable(adapter, adapter->requester.SystemRequest)) return 0;
    const uint32_t kind = SystemRequesterKind(buttons, icon);
    Tags tags(tagValue);
    if (kind & 16) tags.AddText(2, buttons);
    return Entry<AdapterSystemRequestFn>(adapter->requester.SystemRequest)(handle, title, body, kind, answer,
                                                                           tags.List());
}

ErrorCode AdapterFileRequest(PluginInfo *adapter, void *handle, const char *title, const char *pattern,
                             int mode, const char *folder, const char *file, int tagValue,
                             OsFileAnswer *answer)
{
    *answer = OsFileAnswer{};
    if (!Reachable(adapter, adapter->requester.FileRequest)) return 0;
    Tags tags(tagValue);
    // "*" and "#?" both match every file, so they go out as no filter at all.
    if (pattern && *pattern && std::strcmp(pattern, "*") != 0 && std::strcmp(pattern, "#?") != 0)
        tags.AddText(2, pattern);
    if (folder) tags.AddText(3, folder);
    if (file) tags.AddText(4, file);
    const bool several = mode == REQ_MULTISELECT;
    const int kind = several ? 1 : mode == REQ_SAVEMODE ? 2 : 0;
    char *result = nullptr;
    if (ErrorCode e = Entry<AdapterFileRequestFn>(adapter->requester.FileRequest)(handle, title, kind,
                                                                                  &result, tags.List()))
        return e;
    // No error and no result means the user cancelled; the cleared answer already says so.
    if (!result) return 0;
    // Both copies are made before the adapter gets its memory back, as they read from it. With
    // several files the folder is taken from the first path.
    answer->folder = DirectoryOf(result);
    answer->files = FileNamesOf(result, several, &answer->count);
    FreeRequesterResult(REQRESULT_FILE, result);
    // One copy may exist without the other. Clearing the record after the release matters:
    // ShowFileRequester frees both pointers again when it sees an error.
    if (!answer->folder || !answer->files) {
        MemFree(answer->folder);
        MemFree(answer->files);
        *answer = OsFileAnswer{};
        return ERR_MEM;
    }
    answer->chosen = 1;
    return 0;
}

ErrorCode AdapterPathRequest(PluginInfo *adapter, void *handle, const char *title, int mode, const char *path,
                             int tagValue, char **out)
{
    *out = nullptr;
    if (!Reachable(adapter, adapter->requester.PathRequest)) return 0;
    Tags tags(tagValue);
    if (path && *path) tags.AddText(2, path);
    char *result = nullptr;
    if (ErrorCode e = Entry<AdapterPathRequestFn>(adapter->requester.PathRequest)(
            handle, title, mode == REQ_SAVEMODE ? 1 : 0, &result, tags.List()))
        return e;
    // A cancelled request returns 0 with *out still null; an empty text from the adapter comes
    // back as an allocated empty text.
    if (!result) return 0;
    *out = CopyText(result, std::strlen(result));
    FreeRequesterResult(REQRESULT_PATH, result);
    return *out ? 0 : ERR_MEM;
}

ErrorCode AdapterStringRequest(PluginInfo *adapter, void *handle, const char *title, const char *body,
                               const char *defaultText, int type, int maxLength, int password, int tagValue,
                               char **out)
{
    *out = nullptr;
    if (!Reachable(adapter, adapter->requester.StringRequest)) return 0;
    // Types 1 to 4 become one bit each and 0 none; an unknown type counts as 0. Type 3 with a
    // password gives 4 | 0x10 = 0x14.
    static const uint32_t kTypeFlags[5] = {0, 1, 2, 4, 8};
    uint32_t flags = type >= 0 && type <= 4 ? kTypeFlags[type] : 0;
    if (password) flags |= 0x10;
    Tags tags(tagValue);
    // An empty default text is still sent, unlike an empty path in AdapterPathRequest. A maxLength
    // of 0 sends no limit tag.
    if (defaultText) tags.AddText(2, defaultText);
    if (maxLength) tags.Add(3, static_cast<uintptr_t>(static_cast<intptr_t>(maxLength)));
    char *result = nullptr;
    if (ErrorCode e = Entry<AdapterStringRequestFn>(adapter->requester.StringRequest)(
            handle, title, body, flags, &result, tags.List()))
        return e;
    if (!result) return 0;
    *out = CopyText(result, std::strlen(result));
    FreeRequesterResult(REQRESULT_STRING, result);
    return *out ? 0 : ERR_MEM;
}

ErrorCode AdapterListRequest(PluginInfo *adapter, void *handle, const char *title, const char *body,
                             const char *choices, int active, int tagValue, int *index)
{
    // *index is written by the adapter directly, so the -1 set in ShowListRequester is what
    // remains when it can't be called.
    if (!Reachable(adapter, adapter->requester.ListRequest)) return 0;
    Tags tags(tagValue);
    // Entry 0 is a valid preselection, so -1 is the value that stands for none.
    if (active != -1) tags.Add(2, static_cast<uintptr_t>(static_cast<intptr_t>(active)));
    return Entry<AdapterListRequestFn>(adapter->requester.ListRequest)(handle, title, body, choices, 0, index,
                                                                       tags.List());
}

ErrorCode AdapterFontRequest(PluginInfo *adapter, void *handle, const char *title, const char *family,
                             int size, int tagValue, FontRequestResult *answer)
{
    if (!Reachable(adapter, adapter->requester.FontRequest)) return 0;
    Tags tags(tagValue);
    if (family && *family) tags.AddText(2, family);
    if (size) tags.Add(3, static_cast<uintptr_t>(static_cast<intptr_t>(size)));
    char *result = nullptr;
    // Starts at 0 so that an adapter that leaves style alone gives no bits, and weight and slant
    // keep their presets.
    uint32_t style = 0;
    ErrorCode e = Entry<AdapterFontRequestFn>(adapter->requester.FontRequest)(handle, title, 0, &result,
                                                                              &style, tags.List());
    // The record is filled only on success, but a result is handed back even when the adapter
    // reports an error.
    if (!e && result) ReadFontRequestResult(result, style, answer);
    if (result) FreeRequesterResult(REQRESULT_FONT, result);
    return e;
}

ErrorCode AdapterColorRequest(PluginInfo *adapter, void *handle, const char *title, int initial, int tagValue,
                              int *colour)
{
    if (!Reachable(adapter, adapter->requester.ColorRequest)) return 0;
    Tags tags(tagValue);
    // Zero is a real colour, so -1 marks the missing initial one.
    if (initial != -1) tags.Add(2, static_cast<uintptr_t>(static_cast<intptr_t>(initial)));
    return Entry<AdapterColorRequestFn>(adapter->requester.ColorRequest)(handle, title, 0, colour,
                                                                         tags.List());
}

// Takes no adapter argument: results come from the one RequesterAdapterFor returned, which is the
// installed one. kind tells the adapter which of its requesters made the memory, and without a
// callable FreeRequest nothing happens here.
void FreeRequesterResult(int kind, void *result)
{
    PluginInfo *adapter = InstalledRequesterAdapter;
    if (adapter && Reachable(adapter, adapter->requester.FreeRequest))
        Entry<AdapterFreeRequestFn>(adapter->requester.FreeRequest)(kind, result);
}
