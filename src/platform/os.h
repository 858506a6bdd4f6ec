// The operating-system services the portable code uses: one interface of Os operations.
// src/platform/linux/ implements it with POSIX, ICU and (later) SDL2. The records behind
// the opaque types are in platform/os_types.h.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <sys/types.h>

#include "kernel/registry/object_id.h"

struct DateTimeRecord;
struct DisplayObject;
struct OsCondition;
struct OsFile;
struct OsLock;
struct OsMutex;
struct OsProgramRun;
struct OsSystemThread;
struct OsThread;
struct VfsFileInfo;
struct stat;

// ---- Memory, time and console ---------------------------------------------------------

// Allocator of the whole program and of plug-ins. A zero size yields no block.
void *MemAlloc(size_t size, int clear);
void MemFree(void *block);
// MemFree for a caller that knows the block's size: a small block goes straight back.
void MemFreeSized(void *block, size_t size);
// Resizes a block from MemAlloc, in place when the heap can; none (the block kept) when
// memory runs out. A size of 0 frees the block.
void *MemRealloc(void *block, size_t size);
// MemRealloc for a block that is filled once from front to back, such as a received body:
// it takes plain pages as they are written, never waiting for the system to gather huge ones.
void *MemReallocStreamed(void *block, size_t size);
// Backs the whole huge pages inside the range with huge pages at once, keeping what they
// hold: a run of blocks about to be written whole (an anim's frames) then takes a few
// hundred page faults less per huge page. Only advice: where the system cannot, nothing
// changes.
void MemBackWithHugePages(void *start, size_t bytes);
// Makes room for bytes of small blocks to come at the top of the heap, its pages made in
// one call instead of one fault each as the blocks are first written. Only a speed-up.
void MemPrepareHeap(size_t bytes);

// Wall-clock time pair as the system's time of day gives it.
struct OsTime {
    uint32_t seconds;
    uint32_t microseconds;
};

// Time (any thread). Comparisons and borrows are unsigned.
void OsGetTime(OsTime *out);
OsTime *OsSubTime(OsTime *a, const OsTime *b);
OsTime *OsAddTime(OsTime *a, const OsTime *b);
int OsCompareTime(const OsTime *a, const OsTime *b);
double OsGetSeconds();
// Sleeps without pumping events: whole seconds first, then the rest.
void OsDelay(int milliseconds);

// printf-style console output of the runtime's own formats (never script text as the
// format); converted to UTF-8 when the runtime runs in ISO-8859-1.
void OsDebugPrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
void OsDebugVPrintf(const char *format, va_list args) __attribute__((format(printf, 1, 0)));
int OsOpenConsole();
int OsCloseConsole(int value);
DisplayObject *OsResetInput(DisplayObject *display);
// Stands for every call into a plug-in of the foreign calling kind: nothing is called.
intptr_t CallForeignPluginStub(void *entry, int argumentCount, ...);

// ---- Mutexes, conditions, threads -----------------------------------------------------

// Recursive mutexes guarding every shared list.
OsMutex *OsCreateMutex();
void OsFreeMutex(OsMutex *mutex);
int OsLockMutex(OsMutex *mutex);
int OsUnlockMutex(OsMutex *mutex);
int OsTryLockMutex(OsMutex *mutex);
// Initialises a recursive mutex in caller storage; 0 on success.
int OsInitMutex(OsMutex *storage);

// A flag with a condition variable: a signal before the wait is not lost, one wait
// consumes every signal given so far. Always used under an OsMutex the caller holds.
OsCondition *OsCreateCondition();
void OsFreeCondition(OsCondition *condition);
void OsSignalCondition(OsCondition *condition);
int OsWaitCondition(OsCondition *condition, OsMutex *mutex);

// Thread entries get the OsThread (or the OsStartThread argument) as their only argument.
using OsThreadEntry = void *(*)(void *argument);

// A plain system thread; priority > 0 asks for round-robin real-time scheduling and
// falls back to default attributes. OsJoinThread waits for it and frees the handle.
OsSystemThread *OsStartThread(OsThreadEntry entry, void *argument, int priority);
void *OsJoinThread(OsSystemThread *thread);

// Worker threads with a start-up handshake. Name and stack size are not applied.
OsThread *OsCreateThread(const char *name, OsThreadEntry entry, void *userData, void *reserved,
                         size_t stackSize, int priority);
OsThread *OsThreadArgument(void *argument);
OsThread *OsThreadSelf(void *argument);
void *OsThreadUserData(OsThread *thread);
// Inside the thread: report the start, or a non-zero failure code (the creator then fails).
void OsThreadStarted(OsThread *thread);
void OsThreadSetResult(OsThread *thread, int code);
int OsGetThreadControl(OsThread *thread);
void OsWaitThreadEnd(OsThread *thread);
// By the owner.
void OsSetThreadQuit(OsThread *thread);
void OsEndThread(OsThread *thread);

// ---- Paths, files, path locks, directories ---------------------------------------------
// Paths are in the runtime's encoding (Utf8Mode) unless a flag says they are UTF-8.

// Open flags of OsOpenFile.
enum : int {
    OS_OPEN_READ = 1,
    OS_OPEN_WRITE = 2,
    OS_OPEN_READWRITE = 4,
    OS_OPEN_UTF8 = 0x20,
    // With OS_OPEN_WRITE: a regular or missing file is written under a new name beside it,
    // which takes its place only at OsCommitFile. Devices and pipes are written directly.
    OS_OPEN_REPLACE = 0x40,
};

// Lock modes of OsLockPath: only reading exists.
enum : int { OS_LOCK_READ = 1, OS_LOCK_WRITE = 2 };

// Protection flags of files (the script's FILEATTR constants).
enum : uint32_t {
    FILEATTR_READ_USR = 1,
    FILEATTR_WRITE_USR = 2,
    FILEATTR_EXECUTE_USR = 8,
    FILEATTR_READ_GRP = 512,
    FILEATTR_WRITE_GRP = 1024,
    FILEATTR_EXECUTE_GRP = 2048,
    FILEATTR_READ_OTH = 4096,
    FILEATTR_WRITE_OTH = 8192,
    FILEATTR_EXECUTE_OTH = 16384,
    FILEATTR_NORMAL = 65536,
};

char *OsToSystemPath(const char *path, char *buffer, size_t size, int convert);
char *OsPathToUtf8(const char *path, int alreadyUtf8);
FILE *OsFOpen(const char *path, const char *mode, int alreadyUtf8);
char *OsRealPath(const char *path, char *buffer, size_t size, int alreadyUtf8);
int OsFullPath(const char *path, char *buffer, size_t size);
int OsProgDirPath(char *buffer, size_t size, int keepUtf8);
int OsTempFileName(char *buffer, size_t size);
// As OsTempFileName with the extension (up to 32 bytes, no "/") at the end of the name.
int OsTempFileNameExt(char *buffer, size_t size, const char *extension);
// What the temporary names ask of the player's settings, set as the program loads by the file
// of those settings so that the back end includes nothing above it.
struct OsPathHooks {
    // The folder of temporary files, in the runtime's encoding. Unset, /tmp.
    const char *(*tempFolder)();
};
extern OsPathHooks PathHooks;

OsFile *OsOpenFile(const char *path, int flags);
// Closing a file opened with OS_OPEN_REPLACE drops what was written and keeps the old file.
int OsCloseFile(OsFile *file);
// Closes the file; one opened with OS_OPEN_REPLACE then takes the place of the old one.
// 1 when every byte reached the file (and it took its place); the record is freed in any case.
int OsCommitFile(OsFile *file);
// For a writer that writes a file by its name itself (a plug-in saver): a new, empty file
// beside the one path names, created exclusively, ending in the same extension, with the owner
// and mode OS_OPEN_REPLACE gives. 1 with its name in written (path's encoding) and *file
// holding it: OsCommitFile puts it in the old file's place, OsCloseFile removes it. 1 with
// *file none and path itself in written where the file is written in place: where
// OS_OPEN_REPLACE writes in place, for linked and memory names, and for a missing file that
// nothing can be made beside. 0 when nothing may be written.
int OsOpenReplacementName(const char *path, int flags, char *written, size_t size, OsFile **file);
// 1 when both paths name the same existing file (device and inode), however they are spelt.
int OsSameFile(const char *pathA, const char *pathB);
// 1 when both open files are the same file; a window counts as its container.
int OsSameOpenFile(OsFile *a, OsFile *b);
size_t OsReadFile(OsFile *file, void *buffer, size_t n);
size_t OsWriteFile(OsFile *file, const void *buffer, size_t n);
int OsGetChar(OsFile *file);
int OsPutChar(OsFile *file, int byte);
// Modes: 0 from the current position, 1 from the start, 2 from the end. Returns the old
// position, or -1 when the target lies before the start or the system refuses it (the
// position is then unchanged).
int64_t OsSeekFile(OsFile *file, int64_t offset, int mode);
// Both measure a plain file as it is now, so that bytes another program appended count.
int OsEof(OsFile *file);
int64_t OsFileSize(OsFile *file);
int OsFlushFile(OsFile *file);
int OsExamineFile(OsFile *file, VfsFileInfo *info);
void OsStatToFileInfo(const struct stat *status, VfsFileInfo *info);

OsLock *OsLockPath(const char *path, int mode);
void OsUnlockPath(OsLock *lock);
int OsCheckLockIsDir(OsLock *lock, int *isDir);
int OsExamineLock(OsLock *lock, VfsFileInfo *info);
int OsRewindDir(OsLock *lock);
// The name stays valid until the next call; 0 at the end of the directory.
int OsNextDirEntry(OsLock *lock, void *reserved, char **name, int *isDir, VfsFileInfo *info);
int OsLockName(OsLock *lock, char *buffer, size_t size);
void *OsReturnArgument(void *value);

int OsDeleteFile(const char *path);
int OsRenameFile(const char *oldPath, const char *newPath);
int OsMoveFile(const char *path, const char *targetPath);
int OsMakeDir(const char *path);
int OsSetProtection(const char *path, uint32_t flags);
// times[0] access, times[1] modification.
int OsSetFileDate(const char *path, const time_t *times);
int OsSetFileComment(const char *path, const char *comment);
// The previous current directory (MemAlloc'd), or none when the directory was not changed
// (a failed change, or no memory).
char *OsChangeDir(const char *path);
int OsIsVolumeRoot(const char *path);
int OsVolumeName(const char *path, char *buffer, size_t size);
int OsVolumeInfo(const char *path, uint64_t *size, uint64_t *freeBytes);

// ---- Locale, environment, time conversion, programs -------------------------------------

enum : int { LANGUAGE_ENGLISH = 0, LANGUAGE_GERMAN = 1, LANGUAGE_UNKNOWN = 18 };
enum : int { COUNTRY_UK = 0, COUNTRY_UNKNOWN = 38 };

// Language and country of the user ("LANG"), and the runtime's tables.
int OsSystemLanguage();
int OsSystemCountry();
int OsGetLanguageInfo(int code, const char **iso, const char **englishName);
int OsGetCountryInfo(int code, const char **alpha2, const char **alpha3);
const char *OsLanguageName(int code);
const char *OsLanguageEnglishName(int code);

// Message catalogs of translated texts (implemented in linux/catalog.cpp).
struct OsCatalog;
OsCatalog *OsOpenCatalog(const char *name);
const char *OsGetCatalogString(OsCatalog *catalog, int n, const char *defaultText);
void OsFreeCatalog(OsCatalog *catalog);

char *OsGetEnv(const char *name);
int OsSetEnv(const char *name, const char *value);
int OsUnsetEnv(const char *name);

void OsLocalTime(const time_t *times, DateTimeRecord *out, int n);
int OsMakeTime(const DateTimeRecord *in, time_t *times, int n);

int OsRandomBytes(void *buffer, size_t n);

// Directory monitoring is not available: no watcher is ever made.
void *OsMonitorDirectory(const char *path, void *record);
void *OsStopMonitorDirectory(void *watcher);

// Argument modes of OsRunProgram: 0 run and wait, 1 start without waiting. Both start the
// program with an argument vector split from the text (quotes keep blanks, ">file" redirects
// the output); no shell is involved. A document (a name with an extension) goes to the
// desktop's opener. With a process id out the caller reaps the child, else it is reaped here.
enum : int { OS_RUN_WAIT = 0, OS_RUN_ASYNC = 1 };
int OsRunProgram(const char *program, const char *arguments, int mode, OsProgramRun *run, pid_t *processId);
int OsRunProgramSync(const char *program, const char *arguments, int mode);
// The external program thread of an asynchronous run; it reports RunFinished.
int OsStartProgramThread(OsProgramRun *run);
void OsStopProgramThread(OsProgramRun *run);
// What a finished asynchronous run asks of the event loop, set as the program loads by the
// file of its asynchronous event queue. Unset, nothing is queued.
struct OsProgramHooks {
    // Queues the run's RunFinished event (the loop is woken after).
    void (*runFinished)(OsProgramRun *run);
};
extern OsProgramHooks ProgramHooks;

// ---- System queries and text conversion -------------------------------------------------

// Decomposed UTF-8 of the file system to composed UTF-8; 0 on success.
int OsComposeUtf8(const char *source, char *destination, size_t size);
void OsGetExecutablePath(char *buffer, size_t size, int keepUtf8);
// The "bundle" is the executable's folder, and also its resource folder.
void OsGetBundlePath(char *buffer, size_t size, int keepUtf8);
int OsGetResourcesPath(char *buffer, size_t size, int keepUtf8);
void OsGetBundleArguments(int argc, char **argv, char *buffer, size_t size);

// Kinds of OsGetSystemFolder.
enum : int {
    OS_FOLDER_APPLICATIONS = 2,
    OS_FOLDER_USER_APPDATA = 3,
    OS_FOLDER_SHARED_APPDATA = 4,
    OS_FOLDER_DOCUMENTS = 5,
    OS_FOLDER_HOME = 6,
    OS_FOLDER_USER_NAME = 7,
    OS_FOLDER_TEMPORARY = 13,
};
int OsGetSystemFolder(int kind, char *buffer, size_t size);
int OsGetPreferencesFolder(char *buffer, size_t size);
int OsOpenURL(const char *text);

// Types: 0 short date, 1 local and 4 UTC "MM-DD-YYYY" plus "HH:MM:SS", 2 local time, 3 weekday.
void OsFormatDate(int type, char *buffer, size_t size, char *timeBuffer, size_t timeSize);
int OsGetTimeZone(int *daylightSaving);
int OsCompareLocale(const char *a, const char *b, int caseSensitive);

uint64_t OsPhysicalMemory();
int OsGetMACAddress(char *buffer);
void OsBeep();
int OsShowNotification(const char *title, const char *text, const char *icon, int timeout, int noSound, int x,
                       int y);
// Message ports are not offered: creating and sending fail, nothing ever arrives.
int OsCreatePort(const char *name);
int OsSendPortMessage(const char *portName, const char *message);
void *OsGetPortMessage();

// ---- Hooks around start-up and shutdown (stand-ins in pending.cpp) ------------------------
struct AppletRecord;
struct CmdLineRecord;
struct VmState;

int OsCheckSystem();
const char *OsStartupHook(const char *value);
int OsHeaderReadHook(CmdLineRecord *cmdline, AppletRecord *applet);
int OsStartupProgress(double total);
// The document of an open-document request at start-up (MemAlloc'd), or nullptr.
char *OsWaitOpenDocument();
void OsShutdownHook();
void OsShutdown();
// Runs the main chunk on the stack top in a protected call: 0 when it returned, 1003 after
// End or a quit request, else the error code.
int OsRunApplet(VmState *state);

// ---- Timers ------------------------------------------------------------------------------------
// Script intervals and timeouts fire on a timer thread: a firing timer only marks its node
// and wakes the main thread, whose dispatcher collects it with OsPollTimers.

struct OsTimer;

enum : int {
    OSTIMER_ADDINTERVAL = 0,
    OSTIMER_ADDTIMEOUT = 1,
    OSTIMER_REMOVEINTERVAL = 2,
    OSTIMER_REMOVETIMEOUT = 3,
    OSTIMER_RETIME = 4,
    OSTIMER_NOTHING = 9, // the kind OsPollTimers reports for a node that has not fired
};
// Users of the internal 20 ms poll interval.
enum : int { OSPOLL_MUSIC = 0, OSPOLL_NETWORK = 1 };

// What the timers ask of the script's interval list, which holds the internal poll interval.
// Set as the program loads by the file of that list, so that the back end includes nothing
// above it; unset (no such list in the program), no interval is made.
struct OsTimerHooks {
    // A new interval of the milliseconds under *key; 0 or the error code.
    int (*newInterval)(VmState *state, ObjectId *key, int milliseconds, int internal);
    int (*freeInterval)(VmState *state, ObjectId key);
};
extern OsTimerHooks TimerHooks;

// The timer-list mutex: 0 or 1298.
int OsInitTimers();
void OsFreeTimers();
// Started just before the script runs and stopped after it (every timer left is freed);
// both hand-shakes are bounded. 1287 when the thread cannot start.
int OsStartTimerThread();
void OsStopTimerThread();
// Adds (kinds 0, 1), removes (2, 3) or re-times (4) the timer of an owner: 0, 1000 or 1297.
int OsSetTimer(int kind, ObjectId key, int milliseconds);
// Examines one node (none: the head): *kind is 0 or 1 with *key for a fired interval or
// timeout (a timeout is removed), else 9. The node after the examined one, or none.
OsTimer *OsPollTimers(OsTimer *cursor, int *kind, ObjectId *key);
// The first node of that kind and owner, and its successor.
OsTimer *OsFindTimer(int kind, ObjectId key, OsTimer **successor);
// Marks a node that is still listed as fired (tests fire timers without waiting).
void OsMarkTimerFired(OsTimer *node);
int OsAcquirePollTimer(VmState *state, int user);
void OsReleasePollTimer(VmState *state, int user);
// Waits the milliseconds while window events are pumped: 0, the wait's error, or 1003 when
// the poll asks to stop without one.
int OsWaitWithTimer(VmState *state, int milliseconds);
// Set by the window layer as each display window opens: keep the screen awake while set.
void OsSetBlankerOff(int off);

// ---- Native image decoding -----------------------------------------------------------------

struct VfsFile;

// Decodes the open file (rewound) with the system's image decoders into 32-bit ARGB
// (MemAlloc-free with OsFreeImagePixels): 0, 1000 or 1358. Pixels stay untouched in the
// size-only case; the key colour is always -1. The palette arguments are not used here.
int OsLoadImage(VfsFile *file, const char *fileName, const char *adapter, int sizeOnly,
                uint32_t *sharedPalette, uint32_t penColour, int keyWanted, uint32_t **pixels,
                uint32_t **paletteCopy, int32_t *key, int *width, int *height, int *hasAlpha, int reserved);
void OsFreeImagePixels(uint32_t *pixels);
// Decodes a memory block (not copied) as OsLoadImage does a file.
int OsLoadImageFromMemory(const void *data, size_t length, uint32_t **pixels, int *width, int *height,
                          int *hasAlpha);

enum : int { OS_IMAGE_PNG = 0, OS_IMAGE_JPEG = 1 };
// Encoded image bytes, MemAlloc'd.
struct OsImageData {
    uint8_t *bytes;
    size_t size;
};
// Encodes ARGB pixels (alpha byte used only with the alpha flag) into the file at the path
// (runtime encoding) or, without a path, into *out. 0, 1000, 1277 (PNG) or 1315 (JPEG).
int OsEncodeImage(const char *path, const uint32_t *argb, int width, int height, int bytesPerRow, int format,
                  int alpha, int quality, OsImageData *out);
// The runtime's own encoders that OsEncodeImage uses, each set as the program loads by the
// file of its codec. Both fill *out: 0, 1000, or the format's own error code; unset, that
// error code.
struct OsImageEncodeHooks {
    int (*encodePng)(const uint32_t *argb, int width, int height, int bytesPerRow, int alpha,
                     OsImageData *out);
    int (*encodeJpeg)(const uint32_t *argb, int width, int height, int bytesPerRow, int quality,
                      OsImageData *out);
};
extern OsImageEncodeHooks ImageEncodeHooks;

// ---- Audio output ---------------------------------------------------------------------------
// One output device, float32 stereo, opened on first use. Its callback runs on the system's
// render thread and must fill frames x 2 floats, left then right, without blocking.

using OsAudioRender = void (*)(float *out, int frames);
// Opens and starts the default device once (later calls restart it): 0 or 1267. *rate gets
// the device's rate.
int OsInitAudio(OsAudioRender render, int *rate);
// While held (main thread), the callback does not run; also on a paused or lost device.
void OsLockAudio();
void OsUnlockAudio();
// Pauses the device; OsResumeAudio starts it again.
void OsPauseAudio();
void OsResumeAudio();
// Closes the device.
void OsFreeAudio();
// The work the pump's OsServiceAudio does: none until the audio engine opens.
void OsSetAudioService(void (*service)());

// ---- Native sound files ---------------------------------------------------------------------
// Sound files the built-in readers do not know, decoded by the system's libraries through the
// virtual file layer (linked and adapter files included, never through a temporary copy).

struct OsSoundFile;

// What a file decodes to: 16-bit signed samples in the machine's order, one or two channels
// interleaved (more are mixed down to two), one frame per packet.
struct OsSoundFormat {
    int32_t rate;
    int32_t channels;
    int32_t bits;
    int32_t bytesPerFrame;
    uint32_t flags; // 1 machine order, 2 signed
    int32_t framesPerPacket;
    int64_t packets;
    int64_t frames; // as the file's header tells it; decoding may end a little earlier
    int64_t bytes;
    int32_t maxPacketSize;
    int32_t bitRate; // kbit/s, 0 when unknown
};

// 0 with the reader and its format; 1045 (cannot read), 1529 (cannot seek), 1570 (size
// unknown), 1357 (no decoder knows the file), 1294 (no audio, no frames) or 1000. The
// error's "%s" is the caller's to set.
int OsOpenSoundFile(const char *name, const char *adapter, OsSoundFile **file, OsSoundFormat *format);
void OsCloseSoundFile(OsSoundFile *file);
// Decodes up to frames frames from the reader's position: the count, with *end (optional)
// set when the file ended before all were read.
int64_t OsReadSoundFrames(OsSoundFile *file, void *buffer, int64_t frames, int *end);
// Reading goes on from the frame when it lies before the total.
void OsSetSoundFileLoop(OsSoundFile *file, int64_t frame);
// "RIFF WAVE", "AIFF", "MPEG Audio" and the like, else the decoder's own name of the format.
const char *OsSoundFileFormatName(OsSoundFile *file);

// ---- Clipboard ------------------------------------------------------------------------------

enum : int { CLIPBOARD_EMPTY = 0, CLIPBOARD_TEXT = 1, CLIPBOARD_IMAGE = 2, CLIPBOARD_UNKNOWN = 4 };
struct BitMap;
// What the system library hands over and gets back; the text is MemAlloc'd.
struct OsClipboardRecord {
    char *text;
    int width;
    int height;
    BitMap *bitmap;
    BitMap *mask;
    BitMap *alpha;
};
// Type 1 puts the record's text, type 2 the image of its bitmap with mask or alpha channel.
int OsSetClipboard(int type, OsClipboardRecord *record);
// The kind of the contents, and for text and images the record filled.
int OsGetClipboard(VmState *state, OsClipboardRecord *record, int *type);
int OsPeekClipboard(int *type);
int OsClearClipboard();
// Posts ClipboardChange to every display that handles it.
int OsClipboardChanged();

// What the clipboard asks of the layers above. Each call is set as the program loads by the
// file above that holds what it serves (the bitmaps, the display list, the display adapter),
// so that the back end includes nothing above it; a call left unset means that file is not
// in the program, and then there is no bitmap or display for the call to serve.
struct OsClipboardHooks {
    // A colour bitmap, and an alpha channel when alpha is set, from ARGB words (row length
    // width); 0 or the error code.
    int (*bitmapFromArgb)(const uint32_t *argb, int width, int height, int alpha, BitMap **bitmap,
                          BitMap **alphaChannel);
    // The record's image as ARGB words (MemAlloc'd), its mask or alpha channel as the alpha;
    // none without memory.
    uint32_t *(*argbOfImage)(const OsClipboardRecord *record);
    // Posts ClipboardChange to every display that handles it: the last post's result, 0 for none.
    int (*postChange)();
};
extern OsClipboardHooks ClipboardHooks;

// ---- Off-screen bitmaps -------------------------------------------------------------------
// The pixel store behind colour bitmaps: rows padded to 4 pixels, pixels not cleared. Video
// memory does not exist here, so flag 8 gives ordinary memory; no native drawing port is
// made, so every drawing goes through the software kernels.

struct BitMapLock;
struct OsBitmap;
struct VideoBitMapRequest;

// None for a side of 0 or below, a size over the pixel cap, or exhausted memory.
OsBitmap *OsCreateBitmap(int width, int height, int flags, int32_t *transparency, int32_t *video,
                         VideoBitMapRequest *request);
void OsFreeBitmap(OsBitmap *bitmap);
// A pixel store of the size whose pixels are the display window's own, at the picture's
// place (so that drawing into it draws into the window, shown on the next flush); none when
// the window cannot lend them (no window, a store of its own, too small, already lent).
OsBitmap *OsCreateWindowBitmap(DisplayObject *display, int width, int height);
// 1 while the bitmap's pixels are still the window's.
int OsBitmapIsWindows(const OsBitmap *bitmap);
// 1 with the lock filled; 0 (locked 0) for none or a video-memory store.
int OsLockBitmap(OsBitmap *bitmap, BitMapLock *lock);
// Display selectors of a display, or 13 row length, 21 pixel format and 23 pixels of a
// colour BitMap held by a platform store (others 0).
uintptr_t OsGetDisplayAttribute(const void *displayOrBitMap, int selector);
// 13 row length, 21 pixel format and 23 pixels of a colour BitMap held by a platform store.
uintptr_t OsGetBitmapAttribute(const void *bitMap, int selector);
// The program-wide pixel format of new stores: -1 (default) is 32-bit ARGB.
void OsSetDisplayPixelFormat(int format);
int OsGetDisplayPixelFormat();
int OsScreenDepth();
// The requested hardware-bitmap features that the display adapter supports.
uint32_t OsHardwareBitmapFlags(uint32_t requested);

// ---- Application, event pump ----------------------------------------------------------------

int OsInitApplication();
// Whether a window could show: a window system is named in the environment, or the user
// chose SDL's video driver.
int OsWindowSystemNamed();
// Called at every script line and by blocking commands: takes at most one window-system
// event per call, and only when one is queued or 10 ms have passed; a stop request is seen
// at every call. 1 when the script must stop (*error 0 for a quit request, else the code of
// a failed re-open or resize).
int OsPumpEvents(VmState *state, int *error);
// Blocks until a window-system event is queued (it stays queued) or a wake comes. Shows
// pending drawing first.
int OsWaitForEvent(void *reserved1, void *reserved2);
// Any thread: ends a running OsWaitForEvent (or the next one). Wakes are coalesced until
// the wait takes one; none travels through the window system.
int OsPostWakeEvent();
int OsIsWindowActive(DisplayObject *display);
// Options 8 CtrlCQuit, 9 LeftMouseQuit, 10 EscapeQuit; others are ignored.
void OsSetQuitOption(void *reserved, int option, int value);
int OsConfirmStart();
int OsUnusedHook(void *a, void *b);
int OsPrepareDisplays();
// Delivers pending audio events and reaps finished channels.
void OsServiceAudio();

// What the event pump, the wake and the applet's run ask of the layers above. Each call is
// set as the program loads by the file that holds what it serves (the display list, the
// display adapter); one left unset (that file not in the program) does nothing unless said.
struct OsPumpHooks {
    // Draws the video frames that wait for their displays; every pump first.
    void (*drawPendingVideoFrames)(VmState *state);
    // Runs the main chunk on the stack top (through a display adapter's main loop when it has
    // one): the protected call's result. Unset, a plain protected call.
    int (*runScript)(VmState *state);
    // Re-opens a display whose mode the user switched; 0 or the error code.
    int (*realizeDisplay)(VmState *state, DisplayObject *display);
    // Fits a display to the size the user gave its window; 0 or the error code.
    int (*applyWindowSize)(VmState *state, DisplayObject *display);
    // With a display adapter, one turn of its event loop.
    void (*adapterEventTurn)();
    // One poll of the window system (or of the display adapter's events); non-zero when the
    // caller must stop waiting, with the poll's error in *error (0 for a quit request). Flag
    // bit 0 runs the poll hooks first. Unset, OsPumpEvents.
    int (*pollEvents)(VmState *state, int flags, int *error);
    // Blocks until an event comes (the display adapter's wait when it has one). Unset,
    // OsWaitForEvent.
    int (*waitForEvents)(VmState *state, int flags);
};
extern OsPumpHooks PumpHooks;

// ---- Windows ----------------------------------------------------------------------------------

int OsCreateDisplayData(VmState *state, DisplayObject *display);
void OsFreeDisplayData(DisplayObject *display);
int OsGetWindowBorders(DisplayObject *display);
// Mask and alpha channel (BitMap) give the window its shape; either may be none.
struct BitMap;
int OsOpenWindow(DisplayObject *display, int activate, BitMap *mask, BitMap *alpha);
void OsCloseWindow(DisplayObject *display);
int OsSetWindowBounds(DisplayObject *display);
int OsMoveWindow(DisplayObject *display);
void OsSetWindowTitle(DisplayObject *display);
int OsMinimizeWindow(DisplayObject *display, int minimise);
// Brings the display's window to the front and gives it the keyboard.
int OsActivateWindow(DisplayObject *display);
int OsSetFullScreenMode(int mode);
int OsWatchFileDrops(DisplayObject *display, int watch);
// Clipboard changes are posted to the display as ClipboardChange (15) while watched.
int OsWatchClipboard(DisplayObject *display, int watch);
int OsCanShowSize();
void OsDisplayGeometryChanged(DisplayObject *display);
void *OsGetIconFormats();
struct IconImage;
// The application icon list that every window opened from now on shows (kept, not copied;
// none to stop).
void OsSetAppIconList(const IconImage *list);
void OsGetScaleFactor(double *factor);
void OsGetScreenDpi(int *x, int *y);
int OsSetMenuBar(DisplayObject *display);
struct MenuTreeNode;
// Sets, then clears, item flags (0x2 checked, 0x4 disabled): 0, or 1347 for a closed display.
int OsSetMenuItemState(DisplayObject *display, MenuTreeNode *item, uint32_t set, uint32_t clear);
// 0x2 for a checked toggle or radio item, plus 0x4 when disabled; 0 or 1347.
int OsGetMenuItemState(DisplayObject *display, MenuTreeNode *item, uint32_t *flags);
// The modifier keys that are down (bit 0x80000000 always set).
uint32_t OsGetQualifiers(DisplayObject *display);

// What the windows ask of the display list, set as the program loads by the file of that list.
struct OsWindowHooks {
    // 1 when no other open display shares the display's monitor. Unset (no display list), 1.
    int (*soleDisplayOnMonitor)(DisplayObject *display);
};
extern OsWindowHooks WindowHooks;

// ---- Requesters -------------------------------------------------------------------------------
// Modal; texts and answers in the runtime's encoding. Window events of the displays keep
// being pumped while one is open.

enum : int { REQ_NORMAL = 0, REQ_MULTISELECT = 1, REQ_SAVEMODE = 2 };
enum : int {
    REQICON_NONE = 0,
    REQICON_INFORMATION = 1,
    REQICON_ERROR = 2,
    REQICON_WARNING = 3,
    REQICON_QUESTION = 4
};
enum : int { REQTYPE_ALL = 0, REQTYPE_NUMERICAL = 3 };

struct OsFileAnswer {
    char *folder; // MemAlloc'd
    char *files;  // MemAlloc'd: names, each ended by a zero byte
    int count;
    int chosen; // 1 when the user confirmed
};
struct OsFontAnswer {
    char family[256];
    int size;
    int weight; // 80 regular, 200 bold
    int slant;  // 0 roman, 100 italic
    int underline;
    int reserved1;
    int bold;
    int italic;
    int reserved2;
};

// The chosen button: standard sets as the message box rules say, custom rows 1.. with the
// last one 0. 0, 1010 or 1000.
int OsSystemRequest(VmState *state, DisplayObject *display, const char *title, const char *body,
                    const char *buttons, int icon, int *choice);
// Why no file requester can open (the end of an English sentence: "there is no window
// system"), or nullptr when one can.
const char *OsFileRequesterUnavailable();
// Modes REQ_*; cancelling is 0 with answer->chosen 0.
int OsFileRequest(VmState *state, DisplayObject *display, const char *title, const char *pattern, int mode,
                  const char *folder, const char *file, OsFileAnswer *answer);
// *path MemAlloc'd, none when cancelled.
int OsPathRequest(VmState *state, DisplayObject *display, const char *title, const char *folder, char **path);
// *text MemAlloc'd, none when cancelled.
int OsStringRequest(VmState *state, DisplayObject *display, const char *title, const char *body,
                    const char *defaultText, int type, int maxLength, int password, char **text);
// Entries are zero-ended texts closed by an empty one; *index -1 when cancelled or none chosen.
int OsListRequest(VmState *state, DisplayObject *display, const char *title, const char *body,
                  const char *entries, int preselected, int *index);
int OsFontRequest(VmState *state, DisplayObject *display, const char *family, int size, OsFontAnswer *answer);
// *colour 0xRRGGBB, -1 when cancelled.
int OsColorRequest(VmState *state, DisplayObject *display, const char *title, int initial, int *colour);

// ---- Pointers ---------------------------------------------------------------------------------

enum : int { STDPTR_SYSTEM = 0, STDPTR_BUSY = 1 };
struct OsPointer;
int OsCreatePointer(const uint32_t *argb, int hotX, int hotY, OsPointer **out, int width, int height);
void OsSetDisplayPointer(DisplayObject *display, int kind, OsPointer *pointer);
void OsShowPointer(DisplayObject *display);
void OsHidePointer(DisplayObject *display);
void OsSetCursor(OsPointer *pointer);
void OsFreeCursor(OsPointer *pointer);
OsPointer *OsArrowCursor();
void OsRestoreCursor();
void OsMovePointer(DisplayObject *display, int x, int y);

struct BitMapSpan;

// ---- Window drawing ---------------------------------------------------------------------------
// Display coordinates; nothing is drawn unless the display is shown or hidden (or flag 0x10).

enum : int {
    OS_BLIT_ANY_STATE = 0x10,
    OS_BLIT_NO_MOVIE_CLIP = 0x20,
    OS_BLIT_NO_SCALE = 0x100,
    OS_BLIT_SYSTEM_SCALE = 0x400,
};
int OsBlitToWindow(BitMap *source, int sx, int sy, DisplayObject *display, int dx, int dy, int width,
                   int height, int destWidth, int destHeight, int flags);
// OsBlitToWindow, unscaled, of each span's columns over rows y .. y + height - 1 to the same
// place in the window, row by row across all spans.
int OsBlitColumnsToWindow(BitMap *source, DisplayObject *display, const BitMapSpan *spans, int count, int y,
                          int height, int flags);
int OsWindowFillRect(DisplayObject *display, int x, int y, int width, int height, uint32_t colour, int flags);
int OsWindowWritePixel(DisplayObject *display, int x, int y, uint32_t colour);
int OsWindowDrawLine(DisplayObject *display, int x1, int y1, int x2, int y2, uint32_t colour);
int OsFlushDisplay(DisplayObject *display);
// Puts all of what the window keeps on the screen again (a redraw without new pixels).
void OsRepaintWindow(DisplayObject *display);
void OsGetScaledDisplaySize(DisplayObject *display, int *width, int *height);
int OsFlipBuffers(void *doubleBuffer, int reserved);

// What window drawing asks of the display list, set as the program loads by the file of that
// list.
struct OsWindowDrawingHooks {
    // The picture that a full-screen display's backfill window shows, or none (also unset).
    BitMap *(*backfillPicture)(const DisplayObject *display);
};
extern OsWindowDrawingHooks WindowDrawingHooks;

// ---- Display modes and monitors ------------------------------------------------------------------

struct OsModeSize {
    int32_t width, height;
};
struct OsMonitorNode {
    OsMonitorNode *next;
    int32_t x, y, width, height;
};
int OsSwitchDisplayMode(DisplayObject *display, int width, int height);
int OsRestoreDisplayMode(DisplayObject *display);
void OsFadeOut(int *reservation, int synchronous);
int OsFadeIn(int reservation, int synchronous);
int OsListDisplayModes(DisplayObject *display, OsModeSize *list);
// MemAlloc'd nodes, freed one by one with MemFree.
OsMonitorNode *OsListMonitors(DisplayObject *display);
BitMap *OsGrabScreen(DisplayObject *display, int x, int y, int width, int height);

// ---- Fonts -----------------------------------------------------------------------------------
// One FreeType library and one fontconfig configuration serve the font engine, the native
// fonts and the platform's own text; both live until OsFreeFontLibraries at shutdown.

struct FT_LibraryRec_;
struct FontClip;
struct FontRecord;
struct TextExtentInfo;
// The library, made on first use; none when FreeType cannot start.
FT_LibraryRec_ *OsFreeTypeLibrary();
void OsFreeFontLibraries();
// Calls visit for every face of the system's fonts (fontconfig's list): the file and the
// face's index inside it. 0, or ERR_MEM when the list cannot be made.
int OsListSystemFonts(void (*visit)(const char *path, int faceIndex, void *context), void *context);

// Native fonts (FontRecord kind 3), found by their full name and drawn by FreeType.
int OsInitNativeFonts();
void OsFreeNativeFontCaches();
// 1 when opened (the record filled), 0 when not.
int OsOpenNativeFont(const char *name, int size, int ignored, FontRecord *font);
void OsCloseNativeFont(FontRecord *font);
// Applies BOLD, ITALIC and UNDERLINED and the record's scale; 1, or 0 on failure.
int OsSetNativeFontSize(FontRecord *font, void *handle, int style);
// UTF-8 to UTF-16; 0, or 1 for invalid text or a result that does not fit.
int OsTextToUnicode(const char *utf8, size_t length, uint16_t *destination, size_t destinationSize,
                    size_t *outBytes);
// colour -1 draws into the plane (a mask or an alpha channel). 0, ERR_MEM, ERR_INTERNAL,
// ERR_TEXTCONVERT or ERR_ATSUI.
int OsNativeDrawText(FontRecord *font, BitMap *target, int x, int y, const char *text, int length, int style,
                     int utf8, const FontClip *clip, int64_t colour);
int OsNativeTextExtent(FontRecord *font, const char *text, int length, int style, int utf8,
                       TextExtentInfo *extent);
int OsNativeKerning(FontRecord *font, const char *pair, int utf8);

// ---- Movies -----------------------------------------------------------------------------------
// A native movie: any video FFmpeg can demux and decode, read through the file layer (linked
// and adapter files too, never a temporary copy). Frames are rendered offscreen as ARGB.

struct OsMovie;
// Opens the movie: its picture size, its duration in milliseconds (truncated) and *native 1.
// adapter names the file adapter to read with (none for any). 1454 when FFmpeg cannot be
// loaded; 1450 (the error string set to the path) when the file is no movie or has no area.
int OsOpenMovie(const char *path, const char *adapter, OsMovie **movie, int *width, int *height,
                int *duration, int *native);
void OsCloseMovie(OsMovie *movie);
// The movie's container format as FFmpeg names it ("mov,mp4,m4a,3gp,3g2,mj2", "matroska,webm").
const char *OsMovieFormatName(OsMovie *movie);
// The movie time becomes the given milliseconds (clamped to the movie); a pending rewind is
// dropped. Always 0.
int OsSeekMovie(OsMovie *movie, int milliseconds);
// The movie time in milliseconds.
int OsGetMoviePosition(OsMovie *movie);
// Duration over the first frame's duration, rounded.
int OsMovieFrameCount(OsMovie *movie);
// Volume 0 to 64; kept for when the movie plays with sound.
void OsSetMovieVolume(OsMovie *movie, int volume);
// Renders a frame offscreen: mode 0 frame n (from 0; stepping from the current frame, or
// from the start when n lies behind it), mode 1 the frame at n milliseconds. The pixels are
// the movie's buffer (ARGB, row length = width), valid until the next call or the close.
// 1457 when the movie has no frame n, 1000 without memory.
int OsGetMovieFrame(OsMovie *movie, int n, int mode, int ignored, uint32_t **pixels, int *width, int *height,
                    int *rowLength);
// Writing the frames of a native movie is not offered: always 1055.
int OsDumpMovie(OsMovie *movie);

// The movie played by the runtime's own video threads: packets are read on one thread,
// pictures decoded on another and sound on a third; each side touches only its own decoder.
struct OsMoviePacket;
struct OsMovieStreamInfo {
    int soundRate;        // Hz; 0 without sound
    int soundChannels;    // 1 or 2 (more are mixed down); 0 when the movie has no sound it can decode
    double frameDuration; // seconds, 0 when the stream names no rate
    int canSeek;
};
void OsGetMovieStreamInfo(OsMovie *movie, OsMovieStreamInfo *info);
// 0 with a packet (type 0 picture, 1 sound; the time stamp in seconds from the start, -1 for
// none), -1 at the end, -2 without memory. Once the input ends, packets without data follow
// that empty the decoders of what they hold back.
int OsReadMoviePacket(OsMovie *movie, OsMoviePacket **packet, int *type, int *size, double *timeStamp);
void OsFreeMoviePacket(OsMoviePacket *packet);
// 0 when a picture is complete: ARGB at the movie's size into pixels (rows of pitch bytes),
// with its time stamp in seconds. The first packet read after a seek flushes the decoder,
// and the pictures that end before the seek's target are dropped.
int OsDecodeMovieFrame(OsMovie *movie, OsMoviePacket *packet, uint32_t *pixels, int pitch, double *timeStamp);
// Native 16-bit interleaved samples into buffer; *done is set once the packet is used up.
int OsDecodeMovieSound(OsMovie *movie, OsMoviePacket *packet, void *buffer, int size, int *written,
                       int *done);
// The reading side goes to the picture shown at that time (its key frame); the packets read
// from then on carry the target to the decoding sides. 0, or -1 when it cannot seek.
int OsSeekMovieStream(OsMovie *movie, int64_t milliseconds);
void OsFlushMovieVideo(OsMovie *movie);
void OsFlushMovieSound(OsMovie *movie);

// ---- Joysticks ---------------------------------------------------------------------------------

// Builds the joystick list on the first call; 0 with the number of controllers in *count
// (optional), 1385 when the devices cannot be searched, 1000 without memory.
int OsOpenJoysticks(int *count);
// Controller n (from 0): its direction (JOYUP 0 .. JOYUPLEFT 7, JOYNODIR 8) and the mask of
// its 32 buttons (bit 0 is button 1); both optional. 1405 when there is no such controller.
int OsReadJoystick(int n, int *direction, uint32_t *buttons);
// Closes the controllers at shutdown; the next count builds the list again.
void OsFreeJoysticks();
