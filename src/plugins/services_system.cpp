// Sub-tables 1, 12, 13, 14 and 15 of the plug-in services: errors, time, memory, hooks,
// mutexes and loader lists; the plug-in list; checksums; Unicode text; locale.
// Registrations that point into a plug-in are recorded, so that they go with the plug-in.
#include "plugins/internal.h"
#include "plugins/service_guard.h"
#include "plugins/services.h"

#include "display/event/event_services.h"
#include "display/event/events.h"

#include "common/builtin_faces.h"
#include "common/crc32.h"
#include "common/memory.h"
#include "common/text_encoding.h"
#include "common/unicode.h"
#include "display/event/events.h"
#include "io/dos/base64.h"
#include "io/dos/dates.h"
#include "io/dos/md5.h"
#include "io/network/connection.h"
#include "kernel/errors/error_location.h"
#include "kernel/errors/errors.h"
#include "kernel/process/process.h"
#include "kernel/registry/attributes.h"
#include "kernel/registry/hooks.h"
#include "kernel/registry/object_data.h"
#include "kernel/registry/object_id.h"
#include "kernel/registry/objects.h"
#include "libs/system/system_commands.h"
#include "platform/environment.h"
#include "platform/system.h"
#include "platform/threads.h"
#include "platform/time_console.h"

#include <cstring>
#include <ctime>

// Fills the service tables through which plug-ins reach the runtime, by adapting internal
// functions to the signatures that the tables declare. A call enters through a slot, mostly
// wrapped in a guard that turns a raised error into a neutral value, then passes a thin adapter
// that converts types, checks arguments and calls the internal function. Adapters that register
// callbacks or type lists also record an undo function with the owning address, so that the entry
// can be withdrawn with its plug-in. The tables come last because they name the adapters above
// them, and one master table links them with the tables defined elsewhere.
static_assert(sizeof(vxTime) == sizeof(OsTime));

namespace
{

int RegisterError(const char *message)
{
    return AddCustomError(message);
}

void SetErrorStringSlot(const char *text)
{
    SetErrorString(text);
}

// Views the plug-in's time record as the system's own without copying, so a function that writes
// through the result changes the caller's record. The size check above guards this cast: if either
// struct grows alone, the build stops. It compares sizes only, so a reordering of fields has to be
// matched by hand.
OsTime *Native(vxTime *time)
{
    return reinterpret_cast<OsTime *>(time);
}

const OsTime *Native(const vxTime *time)
{
    return reinterpret_cast<const OsTime *>(time);
}

void GetTime(vxTime *out)
{
    OsGetTime(Native(out));
}

// Works in place: the first operand is handed over as writable and returned, so a plug-in that
// still needs the old value must copy it first. Returning it lets calls be nested.
vxTime *SubTime(vxTime *a, const vxTime *b)
{
    OsSubTime(Native(a), Native(b));
    return a;
}

vxTime *AddTime(vxTime *a, const vxTime *b)
{
    OsAddTime(Native(a), Native(b));
    return a;
}

int CompareTime(const vxTime *a, const vxTime *b)
{
    return OsCompareTime(Native(a), Native(b));
}

void *AllocVec(size_t size, uint32_t flags)
{
    // Only bit 0 of the flags reaches the allocator, so flags of 3 act like 1 and flags of 2 like
    // 0.
    return MemAlloc(size, flags & 1);
}

void UndoRuntimeHook(void *hook)
{
    RemoveHook(static_cast<RuntimeHook *>(hook));
}

// The callback's address decides the owner. The hook is marked foreign when that owner is a
// foreign plug-in, and an address outside any plug-in gives 0.
void *AddRuntimeHook(int type, vxFunction callback, void *userData)
{
    const PluginInfo *owner = PluginOfAddress(reinterpret_cast<const void *>(callback));
    int foreign = owner && IsForeignPlugin(owner) ? 1 : 0;
    RuntimeHook *hook = AddHook(type, reinterpret_cast<RuntimeHookCallback>(callback), userData, foreign);
    // Recorded only once the hook exists, since the undo hands this very pointer to RemoveHook.
    if (hook) RecordPluginRegistration(reinterpret_cast<const void *>(callback), UndoRuntimeHook, hook);
    return hook;
}

void RemoveRuntimeHook(void *hook)
{
    // The record goes first. If it stayed, the undo would later be run on a hook that has already
    // been removed.
    ForgetPluginRegistration(hook);
    RemoveHook(static_cast<RuntimeHook *>(hook));
}

// Plug-ins see the mutex as an untyped pointer. The three functions below cast it back unchecked,
// so they must be given a pointer that came from here.
void *CreateMutex()
{
    return OsCreateMutex();
}

void FreeMutex(void *mutex)
{
    OsFreeMutex(static_cast<OsMutex *>(mutex));
}

int LockMutex(void *mutex)
{
    return OsLockMutex(static_cast<OsMutex *>(mutex));
}

int UnlockMutex(void *mutex)
{
    return OsUnlockMutex(static_cast<OsMutex *>(mutex));
}

void GetDateStamp(DateTimeRecord *out)
{
    time_t now = std::time(nullptr);
    OsLocalTime(&now, out, 0);
}

void FreeConvertedString(char *text)
{
    // The text has to come from the runtime's allocator, because it goes back through MemFree and
    // not through the plug-in's own C library.
    MemFree(text);
}

int IsUtf8ModeSlot()
{
    return Utf8Mode ? 1 : 0;
}

int CallErrorHandlerSlot(VmState *state, int code)
{
    const VmHost &host = VmGetHost();
    // Without a handler to call, the code comes back unchanged, so the caller sees the same error
    // it passed in.
    if (!host.canCallErrorHandler()) return code;
    return static_cast<int>(host.callErrorHandler(state, code));
}

int CompareLocaleSlot(const char *a, const char *b, uint32_t flags)
{
    // The last argument is the inverse of flag bit 0: flags 0 passes 1, flags 1 passes 0. Other
    // bits are ignored.
    return CompareLocale(a, b, (flags & 1) ? 0 : 1);
}

int RandomBytes(void *buffer, size_t size)
{
    return OsRandomBytes(buffer, size);
}

void UndoObjectTypes(void *listHead)
{
    RemoveObjectTypes(static_cast<ObjectHeader **>(listHead));
}

// The list head normally lies in the plug-in's data; otherwise the caller's code tells the
// owner. The entry goes with the plug-in before its list does, also the unnamed one that a
// failed name copy leaves behind.
int32_t RegisterPluginObjectType(void *, const char *name, void *listHead, int kind)
{
    const void *caller = __builtin_return_address(0);
    int32_t code = 0;
    ErrorCode error = RegisterObjectType(static_cast<ObjectHeader **>(listHead), name, nullptr, &code, kind);
    if (listHead)
        RecordPluginRegistration(PluginOfAddress(listHead) ? listHead : caller, UndoObjectTypes, listHead);
    // The code is given out only on success; 0 tells the plug-in that the registration failed,
    // even where an entry was recorded above.
    return error == 0 ? code : 0;
}

int GetSystemPathSlot(int code, char *buffer, size_t size)
{
    return buffer ? GetSystemPath(code, buffer, size) : 0;
}

int FindObjectSlot(int32_t type, vxObjectId id)
{
    // The lookup works on a local copy, so the caller's id stays as it was whatever the search
    // does with its argument.
    ObjectId native{id.id, id.handle};
    return FindRegisteredObject(type, &native) ? 1 : 0;
}

// ---- Runtime attributes ----

// Writes a get tag's answer into the word its value points to.
template <typename Value> void Answer(const vxTagItem &tag, Value value)
{
    // Writes exactly sizeof(Value) bytes, so the type chosen at each call must match the variable
    // the plug-in points to. That is why int settings are answered as intptr_t, which fills the
    // whole word. A null pointer writes nothing, yet the tag still counts as known.
    if (tag.value) *reinterpret_cast<Value *>(tag.value) = value;
}

const char *HeaderString(int index)
{
    // The applet is read afresh at each call, and without one the answer is null. The index is not
    // checked here: the callers pass 0 to 4 or kHeaderExtra.
    AppletRecord *applet = Player.currentApplet;
    return applet ? applet->headerStrings[index] : nullptr;
}

// The runtime words that plug-ins read and set by tag; unknown tags are skipped uncounted.
int SystemAttrTags(vxTagItem *tags)
{
    int known = 0;
    // The list ends at the first item whose tag is 0, and a null list gives 0. For a list of
    // SYSTAG_HEADER1 + 2, an unknown tag and SYSTAG_WAKE with value 0, the result is 2: the header
    // string at index 2 is answered, the unknown tag is passed over, and the wake tag counts
    // although nothing is woken.
    for (vxTagItem *tag = tags; tag && tag->tag; ++tag) {
        // Meant for the set tags only. For a get tag the value is a pointer, which may not fit an
        // int, so Answer reads the full word from the tag itself.
        auto value = static_cast<int>(tag->value);
        switch (tag->tag) {
        case SYSTAG_NULL:
            Answer<void *>(*tag, nullptr);
            break;
        case SYSTAG_HEADER1:
        case SYSTAG_HEADER1 + 1:
        case SYSTAG_HEADER1 + 2:
        case SYSTAG_HEADER1 + 3:
        case SYSTAG_HEADER1 + 4:
            Answer(*tag, HeaderString(static_cast<int>(tag->tag - SYSTAG_HEADER1)));
            break;
        case SYSTAG_HEADER6:
            Answer(*tag, HeaderString(kHeaderExtra));
            break;
        case SYSTAG_CALLBACKDEPTH:
            SetSystemAttrs(Player.mainVm, SYSATTR_CALLBACKDEPTH, value, 0);
            break;
        case SYSTAG_LINEHOOKOFF:
            LineHookDisabled = value;
            break;
        case SYSTAG_TIMEOUT:
            Answer<intptr_t>(*tag, NetworkTimeout);
            break;
        case SYSTAG_QUITPENDING:
            // Stores the value as given, so 0 withdraws a pending quit, just as SYSTAG_RESETEVENTS
            // does whatever its value.
            __atomic_store_n(&Events.quitPending, value, __ATOMIC_SEQ_CST);
            break;
        case SYSTAG_WAKE:
            if (value) WakeEventLoop();
            break;
        case SYSTAG_RESETEVENTS:
            __atomic_store_n(&Events.quitPending, 0, __ATOMIC_SEQ_CST);
            break;
        case SYSTAG_NOERRORHANDLER:
            UserErrorHandlerSuppressed = value;
            break;
        case SYSTAG_EXITONERROR: {
            // The attribute is fetched into an int first and then widened, because the plug-in's
            // variable is a full word.
            int exitOnError = 0;
            GetSystemAttrs(Player.mainVm, SYSATTR_EXITONERROR, &exitOnError, 0);
            Answer<intptr_t>(*tag, exitOnError);
            break;
        }
        case SYSTAG_MAINSTATE:
            Answer(*tag, Player.mainVm);
            break;
        case SYSTAG_SCALEFACTOR:
            Answer(*tag, 1.0);
            break;
        default:
            // Continues the for loop, not the switch, and so skips the count below.
            continue;
        }
        ++known;
    }
    return known;
}

// Frees the script data attached to a plug-in's object, whose record begins with the
// object header.
void FreeObjectDataSlot(VmState *state, ObjectHeader *object)
{
    if (!object) return;
    ObjectDataItem *items = object->data;
    // Detached before the items are freed, so the object never points at freed data and a second
    // call finds an empty list.
    object->data = nullptr;
    FreeObjectData(state, items);
}

// The value word of a runtime hook is its disabled flag.
void SetHookValue(void *hook, intptr_t value)
{
    // Any nonzero value becomes 1, so a wide value cannot lose its set bits in a conversion to
    // int.
    SetHookDisabled(static_cast<RuntimeHook *>(hook), value ? 1 : 0);
}

int GetErrorLocation(VmState *state, vxErrorLocation *out)
{
    // The result is 0 with or without a record, so it does not tell the caller whether anything
    // was filled in. The line and script name are asked of the given state, while the function
    // name comes from the global error context.
    if (!out) return 0;
    out->line = GetCurrentLine(state);
    out->function = CurrentErrorContext.functionName;
    out->scriptName = GetCurrentScriptName(state);
    return 0;
}

// ---- Plug-in list ----

PluginListNode *GetPluginList()
{
    PluginListNode *first = nullptr;
    // Points at the link to fill next: first the head, then the next field of the newest node. The
    // nodes thus keep the order of the plug-in entries without a special case for the first.
    PluginListNode **link = &first;
    for (PluginListEntry *entry = FirstPluginEntry(); entry; entry = entry->next) {
        // Entries without a handle have no info record to show and are left out.
        if (!entry->handle) continue;
        // The 1 matters: the last node's next field is never set here, so both the end of the list
        // and the clean-up below rely on the allocator clearing the block.
        auto *node = static_cast<PluginListNode *>(MemAlloc(sizeof(PluginListNode), 1));
        if (!node) {
            // No partial list is handed out. The nodes made so far are freed, and the caller gets
            // null, the same answer as for a list without plug-ins.
            while (first) {
                PluginListNode *next = first->next;
                MemFree(first);
                first = next;
            }
            return nullptr;
        }
        node->info = entry->handle->info;
        *link = node;
        link = &node->next;
    }
    return first;
}

// Frees the nodes only; the info records they point to belong to the loaded plug-ins. The next
// pointer is read before its node is freed, and a null list is accepted.
void FreePluginList(PluginListNode *list)
{
    while (list) {
        PluginListNode *next = list->next;
        MemFree(list);
        list = next;
    }
}

void SetPluginUserWord(PluginInfo *info, uintptr_t value)
{
    // The info pointer is used unchecked and must be a valid plug-in record. The word is merely
    // stored for GetPluginUserWord to return.
    info->userWord = value;
}

uintptr_t GetPluginUserWord(PluginInfo *info)
{
    return info->userWord;
}

// ---- Checksums ----

uint32_t Crc32Slot(const void *data, ptrdiff_t length)
{
    // A zero or negative length gives this fixed value without touching data, so data may then be
    // null.
    return length <= 0 ? 0xFFFFFFFFu : Crc32Buffer(data, length);
}

void Md5HexSlot(const void *data, ptrdiff_t length, char *out)
{
    // For a zero or negative length nothing is written, so out keeps its earlier contents.
    if (length <= 0 || !out) return;
    MD5Hex(data, static_cast<size_t>(length), out);
}

// Base64 of the bytes into destination, which holds the whole text; *outLength gets its
// characters. 0, or 1000 when the text does not fit (dos Base64 gives the size).
int Base64EncodeSlot(const void *data, ptrdiff_t length, char *destination, size_t *outLength)
{
    // Cleared first, so that a refused call also leaves a defined length.
    if (outLength) *outLength = 0;
    if (length < 0 || !destination) return ERR_WRONGUSAGE;
    uint64_t count = 0;
    // The slot takes no buffer size: the room is worked out from the input length, and the caller
    // must have provided at least that much.
    size_t room = Base64EncodedSize(static_cast<size_t>(length));
    int error = Base64Encode(Base64Output{nullptr, nullptr, reinterpret_cast<uint8_t *>(destination), room},
                             data, static_cast<size_t>(length), &count, 1);
    // Set on failure too, so the error code and not the length tells whether the text is complete.
    if (outLength) *outLength = static_cast<size_t>(count);
    return error;
}

// Decodes into destination (at least length bytes); 1 when the text was valid Base64.
int Base64DecodeSlot(const char *text, ptrdiff_t length, void *destination, size_t *outLength)
{
    if (outLength) *outLength = 0;
    if (length < 0 || !text || !destination) return 0;
    size_t count = 0;
    // The text length serves as the capacity, which is enough because four Base64 characters carry
    // at most three bytes: 8 characters give at most 6. The count is passed on even when the text
    // proves invalid.
    int error = Base64Decode(text, static_cast<size_t>(length), static_cast<uint8_t *>(destination),
                             static_cast<size_t>(length), nullptr, &count);
    if (outLength) *outLength = count;
    return error == 0 ? 1 : 0;
}

// ---- Unicode ----

int Utf8CharCount(const char *text)
{
    int error = 0;
    size_t count = Utf8StrCharCount(text, &error);
    // Malformed text gives -1, which keeps it apart from an empty text with its count of 0.
    return error ? -1 : static_cast<int>(count);
}

// 1 when the text is well-formed UTF-8, with its byte length as the second word.
vxResultPair Utf8IsValidSlot(const char *text)
{
    if (!text) return vxResultPair{0, 0};
    size_t length = std::strlen(text);
    size_t count = 0;
    // The byte length is returned for malformed text as well, so the first word must be checked.
    // The character count is needed only for the call and is dropped.
    return vxResultPair{Utf8Validate(text, length, &count), static_cast<intptr_t>(length)};
}

// ---- Dates ----

// The current local date string of the runtime (as GetDate with DATELOCAL gives it).
int GetDateStringSlot(char *buffer)
{
    if (!buffer) return 0;
    DateFields fields{};
    if (!CurrentDateFields(1, &fields)) {
        buffer[0] = 0;
        return 0;
    }
    // The slot has no size parameter, so every caller must supply a buffer of at least 256 bytes.
    // On the failure path above it receives an empty string instead.
    FormatDateTime(fields, buffer, 256);
    return 1;
}

// ---- Events ----

// A callback in the code of a foreign plug-in is never called.
int IsForeignCode(const void *code)
{
    // Null, or an address that lies in no plug-in, counts as not foreign.
    const PluginInfo *owner = code ? PluginOfAddress(code) : nullptr;
    return owner && IsForeignPlugin(owner) ? 1 : 0;
}

void UndoCustomEvent(void *custom)
{
    UnregisterCustomEvent(static_cast<CustomEventType *>(custom));
}

// Registers the kind; a registration whose callbacks (or, without any, whose callback
// record) lie in a plug-in goes with the plug-in.
int RegisterPluginEvent(const char *name, int callbackKind, void *const *callbacks, int count,
                        const void *record)
{
    const void *code = record;
    // Running backwards lets the lowest filled index win: with {null, finish, free} the finish
    // callback names the owner. The record's address remains only if all callbacks are null.
    for (int i = count - 1; i >= 0; i--)
        if (callbacks[i]) code = callbacks[i];
    int kind = RegisterCustomEvent(name, callbackKind, callbacks, IsForeignCode(code));
    // Registration returns just the kind number, so the entry that the undo needs is looked up by
    // it. Kind 0 means failure and records nothing.
    if (kind) RecordPluginRegistration(code, UndoCustomEvent, FindCustomEventOfKind(kind));
    return kind;
}

int AddEventHandlerSlot(const char *name, vxCustomEventFill fill)
{
    void *callbacks[] = {reinterpret_cast<void *>(fill)};
    return RegisterPluginEvent(name, 0, callbacks, 1, nullptr);
}

int PostAdapterEventSlot(int type, const vxInputEvent *record)
{
    return PostInputEventGlobal(type, record);
}

int PostAdapterEventVmSlot(VmState *state, int type, const vxInputEvent *record)
{
    return PostInputEvent(state, type, record);
}

// The callback record: kind 0 {fill}, kind 1 {push, finish, free}.
int RegisterCustomEventSlot(const char *name, int callbackKind, const vxCustomEventCallbacks *record)
{
    // Without a record there is no address that could name an owner, so the kind is registered
    // directly and no undo is recorded.
    if (!record) return RegisterCustomEvent(name, callbackKind, nullptr, 0);
    if (callbackKind != 1) {
        void *callbacks[] = {reinterpret_cast<void *>(record->fill)};
        return RegisterPluginEvent(name, callbackKind, callbacks, 1, record);
    }
    // The order push, finish, free is the order in which the registration receives them, and it
    // also sets which one is tried first as the owner.
    void *callbacks[] = {reinterpret_cast<void *>(record->three.push),
                         reinterpret_cast<void *>(record->three.finish),
                         reinterpret_cast<void *>(record->three.free)};
    return RegisterPluginEvent(name, callbackKind, callbacks, 3, record);
}

int SetTimerAdapterSlot(PluginInfo *plugin, uint32_t flags)
{
    return SetTimerAdapter(plugin, static_cast<int>(flags));
}

int PostUserEventSlot(VmState *state, int kind, void *data)
{
    return DeliverCustomEventNow(state, kind, data);
}

int FindEventHandlerSlot(const char *name, vxTagItem *tags)
{
    return GetCustomEventHandler(name, tags);
}

using service_guard::Code;
using service_guard::MinusOne;
using service_guard::Stopped;
using service_guard::Zero;

// An error text that could not be made: the buffer, empty.
struct EmptyBuffer : Zero {
    // The parameters repeat those of the guarded function after the error code, which is how the
    // buffer gets here. The caller receives its own buffer back as an empty string; with size 0
    // not even the terminator is written.
    template <typename R> static R Value(ErrorCode, int, char *buffer, size_t size)
    {
        if (buffer && size) buffer[0] = 0;
        return buffer;
    }
};

} // namespace

// The time, mutex, memory, text and checksum slots, which plug-ins may call from their own
// threads, cannot raise and go straight to their functions.
const vxSystemServices PluginSystemServices = {
    Guarded<SystemAttrTags>,
    Guarded<RegisterError, Code>,
    Guarded<SetErrorStringSlot>,
    Guarded<SetErrorNumber>,
    Guarded<GetErrorText, EmptyBuffer>,
    GetTime,
    SubTime,
    AddTime,
    CompareTime,
    OsDelay,
    Guarded<GetDateStringSlot>,
    AllocVec,
    MemFree,
    Guarded<AddRuntimeHook>,
    Guarded<AddEventHandlerSlot>,
    Guarded<PostAdapterEventSlot, Code>,
    Guarded<PluginNotifySatellite>,
    Guarded<RegisterPluginObjectType>,
    GuardedSlot<FreeObjectDataSlot>(),
    Guarded<AddPluginFileType>,
    GuardedSlot<ServiceEvents, Stopped<>>(),
    Guarded<AddPluginHook>,
    Guarded<RemovePluginHook>,
    Guarded<AddPluginHookCommand>,
    Guarded<SetPluginHookErrorHandler>,
    Guarded<GetPluginHookErrorHandler>,
    Guarded<SetPluginHookDisabled>,
    Guarded<PostAdapterEventVmSlot, Code>,
    GuardedSlot<PollAdapterEvents, Stopped<>>(),
    GuardedSlot<WaitAdapterEvents, Stopped<>>(),
    CreateMutex,
    FreeMutex,
    LockMutex,
    UnlockMutex,
    GuardedSlot<SetHookValue>(),
    Guarded<RemoveRuntimeHook>,
    Guarded<RegisterCustomEventSlot>,
    OsDebugPrintf,
    GuardedSlot<RunAdapterTimer, Stopped<Code>>(),
    Guarded<SetTimerAdapterSlot, Code>,
    Guarded<GetDateStamp>,
    Guarded<ConvertEncodingAlloc>,
    FreeConvertedString,
    Guarded<AddToLoaderList, Code>,
    Guarded<RemoveFromLoaderList>,
    Guarded<SetLoaderFlags, Code>,
    Guarded<PostUserEventSlot, Stopped<Code>>,
    GuardedSlot<GetErrorLocation>(),
    Guarded<FindEventHandlerSlot, MinusOne>,
    IsUtf8ModeSlot,
    Guarded<CallErrorHandlerSlot, Stopped<Code>>,
    Guarded<CompareLocaleSlot>,
    RandomBytes,
    Guarded<GetSystemPathSlot>,
    Guarded<FindObjectSlot>,
};

// The entries are positional, so their order must match the struct that plug-ins are built
// against. The free and user word slots are entered directly, without a guard.
const vxPluginListServices PluginListServices = {
    Guarded<GetPluginList>, FreePluginList, Guarded<SetPluginDisabled>, SetPluginUserWord, GetPluginUserWord,
};

const vxCodecServices PluginCodecServices = {
    GuardedSlot<Base64EncodeSlot, Code>(),
    GuardedSlot<Base64DecodeSlot>(),
    Crc32Slot,
    reinterpret_cast<vxFunction>(Md5HexSlot),
};

// These slots hold the functions themselves, with no guard between, so a function placed here must
// not raise an error.
const vxUnicodeServices PluginUnicodeServices = {
    Utf8CharCount,  Utf8CompareNoCase, Utf8CompareNoCaseN, UnicodeToLower,   UnicodeToUpper,
    UnicodeIsAlnum, UnicodeIsAlpha,    UnicodeIsCntrl,     UnicodeIsDigit,   UnicodeIsGraph,
    UnicodeIsLower, UnicodeIsPrint,    UnicodeIsPunct,     UnicodeIsSpace,   UnicodeIsXDigit,
    UnicodeIsUpper, Utf8IsValidSlot,   Utf8CharsToBytes,   Utf8BytesToChars, Utf8DecodeChar,
    Utf8Encode,
};

const vxLocaleServices PluginLocaleServices = {
    Guarded<OsSystemLanguage>,
    Guarded<OsSystemCountry>,
    Guarded<OsGetTimeZone>,
};

// After the version and revision, the position of each pointer is its sub-table number, counted
// from 0 at PluginRuntimeLibrary. The system services are thus 1, the VM services 8 and the locale
// services 15. Moving an entry would send plug-ins to the wrong table.
const PluginServiceTable PluginServices = {
    VXPLUGIN_VERSION,       VXPLUGIN_REVISION,       &PluginRuntimeLibrary, &PluginSystemServices,
    &PluginFileServices,    &PluginGraphicsServices, &PluginSoundServices,  &PluginRequesterServices,
    &PluginFontServices,    &PluginFreeTypeServices, &PluginVmServices,     &PluginFontData,
    &PluginZlibServices,    &PluginJpegServices,     &PluginListServices,   &PluginCodecServices,
    &PluginUnicodeServices, &PluginLocaleServices,
};

const unsigned char *BuiltinFontData(int index, size_t *size)
{
    // Both arrays share one index: 0 is sans, 1 serif and 2 sans mono. A new face must be added to
    // both, and the upper bound below raised with them.
    const unsigned char *data[] = {VeraSansData, VeraSerifData, VeraSansMonoData};
    const size_t sizes[] = {VeraSansSize, VeraSerifSize, VeraSansMonoSize};
    if (index < 0 || index > 2) {
        if (size) *size = 0;
        return nullptr;
    }
    if (size) *size = sizes[index];
    // This is the built-in data itself and not a copy, so the caller must not free it.
    return data[index];
}
