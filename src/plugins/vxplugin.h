/* The binary interface between the player and its plug-ins: the exported symbols, the
 * PluginInfo record that a plug-in fills in InitPlugin, the records handed to loaders and
 * the PluginServiceTable through which a plug-in calls the player. Plain C, usable from C
 * and C++. A plug-in is an ELF shared object named NAME.vxp that exports InitPlugin,
 * ClosePlugin and the symbols of the capabilities it declares; it links nothing of the
 * player and reaches every service through the table.
 *
 * Every slot that held a 32-bit pointer is pointer-sized here; slot order and count are
 * fixed, and every offset is checked at compile time at the end of this file. */
#ifndef VX_PLUGINS_VXPLUGIN_H
#define VX_PLUGINS_VXPLUGIN_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <time.h>

#ifdef __cplusplus
#define VXP_ASSERT(condition, text) static_assert(condition, text)
extern "C" {
#else
#define VXP_ASSERT(condition, text) _Static_assert(condition, text)
#endif

struct timeval;

/* ---- File and directory adapters (the virtual file layer shares these records) -------- */

/* Broken-down local date: seconds, minutes, hours, day (1-31), month (0-11), full year. */
typedef struct DateTimeRecord {
    int32_t seconds;
    int32_t minutes;
    int32_t hours;
    int32_t day;
    int32_t month;
    int32_t year;
} DateTimeRecord;

/* What FStat, Stat and NextDirEntry fill. The layer presets the three dates with the
 * start-up moment and zeroes the rest before each call. */
typedef struct AdapterFileInfo {
    uint32_t type;     /* 1 directory, 0 file */
    uint32_t sizeHigh; /* size, 64-bit signed, high word first; -1 when unknown */
    uint32_t sizeLow;
    uint32_t flags; /* FILEATTR bits */
    DateTimeRecord modified;
    DateTimeRecord accessed;
    DateTimeRecord created;
    const char *name;    /* the entry's name or full path */
    const char *comment; /* or NULL */
    uint32_t extra[2];
} AdapterFileInfo;

VXP_ASSERT(sizeof(DateTimeRecord) == 24, "DateTimeRecord layout");
VXP_ASSERT(offsetof(AdapterFileInfo, type) == 0, "AdapterFileInfo layout");
VXP_ASSERT(offsetof(AdapterFileInfo, sizeHigh) == 4, "AdapterFileInfo layout");
VXP_ASSERT(offsetof(AdapterFileInfo, sizeLow) == 8, "AdapterFileInfo layout");
VXP_ASSERT(offsetof(AdapterFileInfo, flags) == 12, "AdapterFileInfo layout");
VXP_ASSERT(offsetof(AdapterFileInfo, modified) == 16, "AdapterFileInfo layout");
VXP_ASSERT(offsetof(AdapterFileInfo, accessed) == 40, "AdapterFileInfo layout");
VXP_ASSERT(offsetof(AdapterFileInfo, created) == 64, "AdapterFileInfo layout");
VXP_ASSERT(offsetof(AdapterFileInfo, name) == 88, "AdapterFileInfo layout");
VXP_ASSERT(offsetof(AdapterFileInfo, comment) == 88 + sizeof(void *), "AdapterFileInfo layout");
VXP_ASSERT(offsetof(AdapterFileInfo, extra) == 88 + 2 * sizeof(void *), "AdapterFileInfo layout");

/* One {tag, value} pair of the list handed to FOpen, ended by tag 0. */
typedef struct VfsOpenTag {
    uintptr_t tag;
    uintptr_t value;
} VfsOpenTag;

VXP_ASSERT(sizeof(VfsOpenTag) == 2 * sizeof(void *), "VfsOpenTag layout");

enum {
    VFS_TAG_END = 0,
    VFS_TAG_FLAGS = 1,     /* pointer to the handle's adapter-flags word; always first */
    VFS_TAG_CONTAINER = 2, /* container path of a ":::chunk" file range */
    VFS_TAG_OFFSET = 3,    /* start offset of the range */
    VFS_TAG_SIZE = 4,      /* size of the range, memory block or string */
    VFS_TAG_DATA = 5       /* data pointer of a memory or string file */
};

/* Adapter modes of FOpen, and the flags an adapter writes through VFS_TAG_FLAGS. */
enum {
    VFS_ADAPTER_WRITE = 1,
    VFS_ADAPTER_READWRITE = 2,
    VFS_ADAPTER_READ = 4,
    VFS_ADAPTER_FORWARDSEEK = 0x10,
    VFS_ADAPTERFLAG_STREAMING = 1,
    VFS_ADAPTERFLAG_NOSEEK = 2
};

/* Seek modes of vxos_Seek, SeekFile and a file adapter's FSeek. They are the player's own:
 * 0 counts from the current position, 1 from the start, 2 from the end, so the C library's
 * SEEK_SET (0), SEEK_CUR and SEEK_END must not be passed. */
enum { VXSEEK_CURRENT = 0, VXSEEK_START = 1, VXSEEK_END = 2 };

/* File-adapter entry points, in their slot order. */
typedef struct FileAdapterEntries {
    void *(*FOpen)(const char *name, uint32_t mode, VfsOpenTag *tags);  /* handle, or NULL */
    int (*FClose)(void *handle);                                        /* non-zero on success */
    int64_t (*FRead)(void *handle, void *buffer, int64_t count);        /* bytes read */
    int (*FGetC)(void *handle);                                         /* 0-255, or -1 at the end */
    int64_t (*FWrite)(void *handle, const void *buffer, int64_t count); /* bytes written */
    int (*FPutC)(void *handle, int byte);                               /* non-zero when written */
    int64_t (*FSeek)(void *handle, int64_t offset, int mode);           /* the old position, or -1 */
    int (*FFlush)(void *handle);                                        /* handed on to the caller */
    int (*FEof)(void *handle);                                          /* non-zero at the end */
    int (*FStat)(void *handle, uint32_t flags, AdapterFileInfo *info, void *reserved); /* non-zero: filled */
    int (*Stat)(const char *name, uint32_t flags, AdapterFileInfo *info,
                void *reserved); /* non-zero: known */
} FileAdapterEntries;

#define VXP_ADAPTER_SLOT(n) ((n) * sizeof(void *))
VXP_ASSERT(offsetof(FileAdapterEntries, FOpen) == VXP_ADAPTER_SLOT(0), "file adapter slots");
VXP_ASSERT(offsetof(FileAdapterEntries, FClose) == VXP_ADAPTER_SLOT(1), "file adapter slots");
VXP_ASSERT(offsetof(FileAdapterEntries, FRead) == VXP_ADAPTER_SLOT(2), "file adapter slots");
VXP_ASSERT(offsetof(FileAdapterEntries, FGetC) == VXP_ADAPTER_SLOT(3), "file adapter slots");
VXP_ASSERT(offsetof(FileAdapterEntries, FWrite) == VXP_ADAPTER_SLOT(4), "file adapter slots");
VXP_ASSERT(offsetof(FileAdapterEntries, FPutC) == VXP_ADAPTER_SLOT(5), "file adapter slots");
VXP_ASSERT(offsetof(FileAdapterEntries, FSeek) == VXP_ADAPTER_SLOT(6), "file adapter slots");
VXP_ASSERT(offsetof(FileAdapterEntries, FFlush) == VXP_ADAPTER_SLOT(7), "file adapter slots");
VXP_ASSERT(offsetof(FileAdapterEntries, FEof) == VXP_ADAPTER_SLOT(8), "file adapter slots");
VXP_ASSERT(offsetof(FileAdapterEntries, FStat) == VXP_ADAPTER_SLOT(9), "file adapter slots");
VXP_ASSERT(offsetof(FileAdapterEntries, Stat) == VXP_ADAPTER_SLOT(10), "file adapter slots");
VXP_ASSERT(sizeof(FileAdapterEntries) == VXP_ADAPTER_SLOT(11), "file adapter slots");

/* Directory-adapter entry points, in their slot order; RewindDir may be NULL. */
typedef struct DirAdapterEntries {
    void *(*OpenDir)(const char *path, uint32_t flags, void *reserved); /* handle, or NULL */
    int (*CloseDir)(void *handle);
    int (*NextDirEntry)(void *handle, AdapterFileInfo *info, void *reserved); /* 0 at the end */
    int (*RewindDir)(void *handle);                                           /* non-zero on success */
} DirAdapterEntries;

VXP_ASSERT(offsetof(DirAdapterEntries, OpenDir) == VXP_ADAPTER_SLOT(0), "directory adapter slots");
VXP_ASSERT(offsetof(DirAdapterEntries, CloseDir) == VXP_ADAPTER_SLOT(1), "directory adapter slots");
VXP_ASSERT(offsetof(DirAdapterEntries, NextDirEntry) == VXP_ADAPTER_SLOT(2), "directory adapter slots");
VXP_ASSERT(offsetof(DirAdapterEntries, RewindDir) == VXP_ADAPTER_SLOT(3), "directory adapter slots");
VXP_ASSERT(sizeof(DirAdapterEntries) == VXP_ADAPTER_SLOT(4), "directory adapter slots");
#undef VXP_ADAPTER_SLOT

/* Capabilities of the two adapter lists. */
enum { PLUGINCAPS_FILEADAPTER = 0x4000, PLUGINCAPS_DIRADAPTER = 0x8000 };

/* Loader flags of the adapters. */
enum {
    VFS_FILEADAPTER_LINKED = 1,     /* also opens files linked into the applet */
    VFS_FILEADAPTER_RESTRICTED = 2, /* used only once the plug-in is required */
    VFS_DIRADAPTER_RESTRICTED = 1
};

/* ---- Versions, capabilities, extension words ------------------------------------------ */

/* The interface version and revision of this player; a plug-in that needs more is refused. */
enum { VXPLUGIN_VERSION = 8, VXPLUGIN_REVISION = 0 };

/* Capability bits of PluginInfo.capabilities (the file and directory adapter bits are declared
 * with the adapters above). Bits above PLUGINCAPS_NETWORKADAPTER are ignored. */
enum {
    PLUGINCAPS_CONVERT = 0x1,
    PLUGINCAPS_LIBRARY = 0x2,
    PLUGINCAPS_IMAGE = 0x4,
    PLUGINCAPS_ANIM = 0x8,
    PLUGINCAPS_SOUND = 0x10,
    PLUGINCAPS_VECTOR = 0x20,
    PLUGINCAPS_VIDEO = 0x40,
    PLUGINCAPS_SAVEIMAGE = 0x80,
    PLUGINCAPS_SAVEANIM = 0x100,
    PLUGINCAPS_SAVESAMPLE = 0x200,
    PLUGINCAPS_REQUIRE = 0x400,
    PLUGINCAPS_DISPLAYADAPTER = 0x800,
    PLUGINCAPS_TIMERADAPTER = 0x1000,
    PLUGINCAPS_REQUESTERADAPTER = 0x2000,
    PLUGINCAPS_AUDIOADAPTER = 0x10000,
    PLUGINCAPS_EXTENSION = 0x20000,
    PLUGINCAPS_NETWORKADAPTER = 0x40000
};

/* Bits of the extension words that GetExtensions answers per capability. */
enum {
    PLUGINEXT_LIBRARY_MULTIPLE = 0x1,    /* GetLibraryCount and SetCurrentLibrary */
    PLUGINEXT_LIBRARY_ONREQUIRE = 0x2,   /* register the library only when required */
    PLUGINEXT_LIBRARY_HELPSTRINGS = 0x4, /* GetHelpStrings */
    PLUGINEXT_LIBRARY_UPVALUES = 0x8,    /* PushUpvalues */
    PLUGINEXT_LOADER_ONREQUEST = 0x1,    /* image, anim, sound, video: not listed at load */
    PLUGINEXT_DISPLAY_MAINLOOP = 0x1,    /* AdapterMainLoop */
    PLUGINEXT_DIR_REWIND = 0x1           /* RewindDir */
};

/* Loader flags (SetLoaderFlags) of the image, anim, sound, video, directory and network
 * lists; the file adapter's are VFS_FILEADAPTER_LINKED and VFS_FILEADAPTER_RESTRICTED. */
enum { LOADERFLAGS_REQUIREDONLY = 0x1 };

/* PluginInfo.callingKind. A foreign plug-in's functions are never called on this
 * platform: a stub that returns 0 stands in for each call. */
enum { PLUGIN_CALL_NATIVE = 0, PLUGIN_CALL_FOREIGN = 2 };

/* PluginFileType.type and .flags. */
enum { FILETYPE_IMAGE = 0, FILETYPE_ANIM = 1, FILETYPE_SOUND = 2, FILETYPE_VIDEO = 3 };
enum {
    FILETYPEFLAGS_SAVE = 0x1,
    FILETYPEFLAGS_ALPHA = 0x2,
    FILETYPEFLAGS_QUALITY = 0x4,
    FILETYPEFLAGS_FPS = 0x8
};

/* ---- Shared records ------------------------------------------------------------------- */

typedef struct VmState VmState;
typedef struct PluginInfo PluginInfo;
typedef struct PluginHook PluginHook; /* opaque: a hook on script commands */

/* A script command: returns its number of results (0 to 999) or an error code (1000 up). */
typedef int (*vxCommandFunction)(VmState *L);
/* A slot whose prototype belongs to the library or the capability that it names. */
typedef void (*vxFunction)(void);

/* Tag lists: pairs ended by tag 0. */
typedef struct vxTagItem {
    uintptr_t tag;
    uintptr_t value;
} vxTagItem;

/* An input event that a display adapter posts (PostAdapterEvent): the display's id and four
   values by type; pointer-sized, since a callback event carries a function and its argument
   and a file drop its buffer. */
typedef struct vxInputEvent {
    intptr_t display;
    intptr_t a, b, c, d;
} vxInputEvent;

/* Callbacks of a plug-in's own event kind (AddEventHandler, RegisterCustomEvent). Fill adds
   fields to the message table on top of the stack; push pushes the handler's arguments and
   returns their count or a negative code; finish runs after the handler; free releases the
   event's data. */
typedef void (*vxCustomEventFill)(VmState *L, int kind, void *data);
typedef int (*vxCustomEventPush)(VmState *L, int kind, void *data, int now);
typedef void (*vxCustomEventFinish)(VmState *L, int kind, void *data);
typedef void (*vxCustomEventFree)(int kind, void *data);

/* The callback record of RegisterCustomEvent: callback kind 0 gives the fill callback alone,
   kind 1 the three others. */
typedef union vxCustomEventCallbacks {
    vxCustomEventFill fill;
    struct {
        vxCustomEventPush push;
        vxCustomEventFinish finish;
        vxCustomEventFree free;
    } three;
} vxCustomEventCallbacks;

/* A command table ends with a NULL name; a NULL function is skipped. */
typedef struct vxCommandEntry {
    const char *name;
    vxCommandFunction function;
} vxCommandEntry;

/* A constant table ends with a NULL name; a non-NULL string makes a string constant. */
typedef struct vxConstantEntry {
    const char *name;
    const char *string;
    double value;
} vxConstantEntry;

/* How a script names an object: a number, or a handle (id 0) for an automatic id. */
typedef struct vxObjectId {
    int32_t id;
    void *handle;
} vxObjectId;

/* What luaL_checknewid reads: the integer argument, and 1 when it was nil. */
typedef struct vxNewId {
    int32_t id;
    int32_t wasNil;
} vxNewId;

/* The string buffer of the VM services; pieces gather on the stack while it is in use. */
typedef struct vxBuffer {
    char *p;
    int level;
    VmState *state;
    char area[1024];
} vxBuffer;

/* One option tag of a required plug-in: a string value, or a number when string is NULL. */
typedef struct vxRequireTag {
    struct vxRequireTag *next;
    const char *key;
    const char *string;
    double number;
} vxRequireTag;

/* Tags of the list handed to RequirePlugin. */
enum {
    REQUIRETAG_RESULT = 1, /* value: address of the uint32_t start-up flags to fill */
    REQUIRETAG_OPTIONS = 2 /* value: the first vxRequireTag */
};

/* One format of a saver plug-in, filled by its enumerator one call at a time. */
typedef struct vxSaverFormat {
    uint32_t flags; /* the more bit is set while further formats follow */
    int32_t id;
    const char *name;
} vxSaverFormat;

/* A node of an icon image list (GetAppIconList, LoadIconImages, LoadIconImage): ARGB words,
   width x height. Flags: 0x1 the standard entry or slot, 0x2 a selected image, 0x4 opaque. */
typedef struct IconImage {
    struct IconImage *next;
    uint32_t *pixels;
    int32_t width;
    int32_t height;
    uint32_t flags;
} IconImage;

/* The record handed to IsImage, LoadImage and GetImage. */
typedef struct ImageLoadContext {
    int32_t width;           /* out */
    int32_t height;          /* out */
    int32_t rowLength;       /* out: of the ARGB pixels, in pixels */
    int32_t hasAlpha;        /* out */
    int32_t loadAlpha;       /* out: the alpha channel must be loaded */
    int32_t isVector;        /* out: 1 for a vector image that renders at any size */
    uint32_t flags;          /* in/out: 0x1 rendered at the requested size, 0x2 transparency */
    int32_t requestedWidth;  /* in: 0 unscaled, negative percent */
    int32_t requestedHeight; /* in */
    int32_t unscaledWidth;   /* out, with flag 0x1 */
    int32_t unscaledHeight;  /* out, with flag 0x1 */
    int32_t smooth;          /* in */
    const char *adapter;     /* in: file adapter to read through, or NULL */
} ImageLoadContext;

/* The record handed to an image saver's SaveImage(const char *file, ImageSaveRequest *). */
typedef struct ImageSaveRequest {
    const void *pixels;      /* ARGB words, or one index byte per pixel */
    const uint32_t *palette; /* 256 ARGB words when indexed, else NULL */
    int32_t width;
    int32_t height;
    int32_t bytesPerRow; /* width x 4 for ARGB, width for indices */
    int32_t indexed;
    int32_t quality;
    int32_t colours;          /* palette entries when indexed, else 0 */
    int32_t transparentIndex; /* valid with flag 0x2 */
    uint32_t flags;           /* 0x1 the ARGB pixels carry alpha, 0x2 transparent index valid */
    int32_t format;
} ImageSaveRequest;

/* An anim saver's stream calls: BeginAnimStream(const char *file, int width, int height,
 * int flags, int quality, int fps) returns the stream or NULL; WriteAnimFrame(void *stream,
 * AnimSaveFrame *frame) returns non-zero on success; FinishAnimStream(void *stream) completes
 * the file. Flags of BeginAnimStream: */
enum {
    ANIMSAVE_INDICES = 0x1, /* frames come as palette indices */
    ANIMSAVE_ALPHA = 0x4    /* the frames' alpha is wanted */
};
/* Flags of an anim saver format (vxSaverFormat.flags). */
enum {
    ANIMSAVER_ARGB = 0x1, /* the saver takes ARGB frames, else palette frames */
    ANIMSAVER_ALPHA = 0x4 /* the saver can store alpha */
};
/* One frame handed to an anim saver. */
typedef struct AnimSaveFrame {
    const void *pixels;      /* one index byte per pixel, or ARGB words */
    const uint32_t *palette; /* palette frames, else NULL */
    int32_t bytesPerRow;     /* width for indices, width x 4 for ARGB */
    int32_t colours;         /* palette entries, else 0 */
    int32_t transparentPen;  /* valid with flag 0x2 */
    int32_t delay;           /* milliseconds */
    uint32_t flags;          /* 0x1 the ARGB pixels carry alpha, 0x2 the transparent pen is valid */
    int32_t format;
} AnimSaveFrame;

/* Flags of StreamOpenRecord and SampleSaveRecord. 16-bit samples in memory are in the
 * machine's own order; a plug-in that hands over the other order leaves bit 0 clear. */
enum {
    SOUNDFLAG_MACHINEORDER = 0x1,
    SOUNDFLAG_SIGNED = 0x2,
    SOUNDFLAG_SEEKABLE = 0x4 /* StreamOpenRecord only */
};

/* The record handed to a sound loader's OpenStream. The player presets the outputs to 0 and
 * the subsong count to 1. */
typedef struct StreamOpenRecord {
    uint32_t frameTotal;   /* out */
    uint32_t channels;     /* out: 1 or 2 */
    uint32_t bits;         /* out: 8 or 16 */
    uint32_t rate;         /* out: frames per second */
    uint32_t flags;        /* out: SOUNDFLAG_ bits */
    uint32_t subsong;      /* in: 0 for the first */
    uint32_t subsongCount; /* out */
    const char *adapter;   /* in: file adapter to read through, or "" */
} StreamOpenRecord;

/* The record handed to StreamSamples: frames interleaved left, right. */
typedef struct StreamReadRecord {
    void *buffer;       /* in */
    uint32_t wanted;    /* in: frames */
    uint32_t delivered; /* out: frames */
    uint32_t end;       /* out: non-zero once the stream has ended */
} StreamReadRecord;

/* The record handed to a sample saver's SaveSample; data is the sample's own, not a copy. */
typedef struct SampleSaveRecord {
    const void *data;
    uint32_t byteLength;
    uint32_t frames;
    uint32_t channels;
    uint32_t bits;
    uint32_t pitch;
    uint32_t flags; /* SOUNDFLAG_MACHINEORDER, SOUNDFLAG_SIGNED */
    int32_t format;
} SampleSaveRecord;

/* The record handed to an anim loader's OpenAnim. The player zeroes it and fills the inputs. */
typedef struct AnimOpenRecord {
    int32_t width;            /* out */
    int32_t height;           /* out */
    int32_t reserved0;        /* 0 */
    int32_t frameCount;       /* out */
    int32_t alpha;            /* out: frames carry alpha */
    int32_t reserved1;        /* 0 */
    const char *adapter;      /* in: file adapter to read through, or "" */
    int32_t loadTransparency; /* in: 1 or 0 */
    int32_t reserved2;
} AnimOpenRecord;

/* The record handed to LoadFrame; the player zeroes it and fills the inputs. */
typedef struct AnimFrameRecord {
    int32_t reserved[4];
    int32_t alpha;       /* in: the anim's alpha flag */
    int32_t transparent; /* out: the frame's alpha bytes carry transparency */
    int32_t reserved4;
    int32_t flagged; /* in: 1 when the anim file's flag word is not 0 */
} AnimFrameRecord;

/* VideoOpenInfo.flags. */
enum { VIDEOFLAG_CANSEEK = 0x1 };

/* The record handed to a video decoder's OpenVideo. The player zeroes it, presets the stream
 * size to -1, -2 (not given) and names the file adapter to read through (or NULL). */
typedef struct VideoOpenInfo {
    int32_t width;         /* out */
    int32_t height;        /* out */
    int32_t duration;      /* out: milliseconds */
    int32_t soundRate;     /* out: Hz */
    int32_t soundChannels; /* out: 0 for no sound */
    int32_t seekByBytes;   /* out: SeekVideo positions are byte offsets */
    int32_t byteRate;      /* out: bytes per second, for byte seeking */
    int32_t argb;          /* out: frames come as ARGB words into plane 0, else YUV 4:2:0 planes */
    uint32_t flags;        /* out: VIDEOFLAG_ bits */
    int32_t reserved;
    double frameDuration;   /* out: seconds per frame */
    int32_t streamSizeHigh; /* in and out: the stream's size in bytes, high word first */
    int32_t streamSizeLow;
    const char *adapter; /* in */
} VideoOpenInfo;

/* What NextPacket hands over; type 0 is a video packet, any other a sound packet. */
typedef struct VideoPacketInfo {
    void *packet;
    int32_t type;
    int32_t size; /* bytes held, counted against the player's queue limits */
    int32_t reserved;
    double timeStamp; /* seconds, -1 for none */
} VideoPacketInfo;

/* The record handed to DecodeVideoFrame. planes points to three plane pointers (an ARGB
 * decoder writes into plane 0's buffer), pitches to three byte pitches the decoder stores. */
typedef struct VideoFrameInfo {
    uint8_t **planes;
    int32_t *pitches;
    int32_t repeat;       /* out */
    int32_t position;     /* out: the byte position for byte-seeking decoders */
    double timeStamp;     /* out: seconds */
    double bestTimeStamp; /* out: -1 for none */
} VideoFrameInfo;

/* The record handed to DecodeAudioFrame: 16-bit samples in the machine's own order, channels
 * interleaved. The decoder sets done once the packet is used up; until then the player hands
 * the same packet again. */
typedef struct VideoAudioInfo {
    void *buffer;    /* in */
    int32_t size;    /* in: bytes */
    int32_t written; /* out: bytes */
    int32_t done;    /* in and out */
} VideoAudioInfo;

/* The transform handed to TransformImage: the 2 x 2 matrix, then the translation. */
typedef struct vxTransform {
    double sx, rx, ry, sy;
    double x, y;
} vxTransform;

/* One node of a plug-in's list of file types; the texts follow the node in one block. */
typedef struct PluginFileType {
    struct PluginFileType *next;
    uint32_t type; /* FILETYPE_ */
    const char *name;
    const char *mimeType; /* or NULL */
    const char *extensions;
    int32_t formatId; /* only with FILETYPEFLAGS_SAVE */
    uint32_t flags;   /* FILETYPEFLAGS_ */
} PluginFileType;

/* The broken-down time of the runtime-library slots 32 to 37. */
typedef struct PluginTimeRecord {
    uint32_t recordSize; /* filled by the player */
    int32_t seconds;
    int32_t minutes;
    int32_t hours;
    int32_t dayOfMonth;
    int32_t month;
    int32_t year; /* since 1900 */
    int32_t dayOfWeek;
    int32_t dayOfYear;
    int32_t daylightSaving;
    int32_t utcOffset; /* seconds */
    const char *zone;
} PluginTimeRecord;

/* What the runtime-library slots fstat and stat fill. */
typedef struct PluginStatRecord {
    uint32_t reserved; /* left as the plug-in set it */
    uint32_t flags;    /* 0x20000 directory, plus the FILEATTR_ permission bits */
    uint64_t size;
    uint32_t accessed; /* seconds since 1970 */
    uint32_t modified;
    uint32_t changed;
} PluginStatRecord;

enum { PLUGINSTAT_DIRECTORY = 0x20000 };

/* A time pair of the system services. */
typedef struct vxTime {
    uint32_t seconds;
    uint32_t microseconds;
} vxTime;

/* A node of GetPluginList: one per loaded plug-in, in list order. */
typedef struct PluginListNode {
    struct PluginListNode *next;
    PluginInfo *info;
} PluginListNode;

/* Hooks on script commands. The handler runs instead of a listed command and returns the
 * command's result; it may call the command itself. The error handler receives an error
 * raised while the handler ran; the command then has no results. */
typedef int (*PluginHookHandler)(PluginHook *hook, VmState *L, vxCommandFunction command, void *userData);
typedef void (*PluginHookErrorHandler)(PluginHook *hook, VmState *L, int code, void *userData);

/* ---- Capability symbols ----------------------------------------------------------------- */

/* Symbols of the image loader capability, in slot order. */
typedef struct vxImageLoaderSlots {
    int (*IsImage)(const char *file, ImageLoadContext *context);
    void *(*LoadImage)(const char *file, ImageLoadContext *context);
    uint32_t *(*GetImage)(void *handle, ImageLoadContext *context);
    void (*FreeImage)(void *handle);
    int (*TransformImage)(void *handle, const vxTransform *transform, int width, int height);
} vxImageLoaderSlots;

/* Symbols of the library capability, in slot order; the last four only under their
 * extension bits. */
typedef struct vxLibrarySlots {
    const char *(*GetBaseTable)(void); /* library name; "name:" makes a method table */
    const vxCommandEntry *(*GetCommands)(void);
    const vxConstantEntry *(*GetConstants)(void);
    int (*InitLibrary)(VmState *L);
    void (*FreeLibrary)(VmState *L);
    int (*GetLibraryCount)(void);
    void (*SetCurrentLibrary)(int index);
    vxFunction GetHelpStrings;
    int (*PushUpvalues)(VmState *L);
} vxLibrarySlots;

/* The enumerators of the three saver capabilities. */
typedef int (*vxSaverEnumerator)(vxSaverFormat *format);

/* Symbols of the anim loader capability, in slot order. */
/* OpenAnim returns the anim's handle, or NULL to decline the file; LoadFrame a new buffer of
 * width x height ARGB words that goes back through FreeFrame; frames count from 0. */
typedef struct vxAnimLoaderSlots {
    void *(*OpenAnim)(const char *file, AnimOpenRecord *record);
    uint32_t *(*LoadFrame)(void *handle, int frame, AnimFrameRecord *record);
    void (*FreeFrame)(uint32_t *buffer);
    int (*GetFrameDelay)(void *handle, int frame); /* milliseconds */
    void (*CloseAnim)(void *handle);
} vxAnimLoaderSlots;

/* Symbols of the sound loader capability, in slot order. OpenStream returns the stream's
 * handle, or NULL to decline the file; SeekStream and StreamSamples return non-zero on
 * success. */
typedef struct vxSoundLoaderSlots {
    void *(*OpenStream)(const char *file, StreamOpenRecord *record);
    void (*CloseStream)(void *handle);
    int (*SeekStream)(void *handle, uint32_t frame);
    int (*StreamSamples)(void *handle, StreamReadRecord *record);
    const char *(*GetFormatName)(void *handle);
} vxSoundLoaderSlots;

/* Symbols of the vector engine capability, in slot order. */
typedef struct vxVectorSlots {
    vxFunction GetPathExtents;
    vxFunction DrawPath;
    vxFunction TranslatePath;
    vxFunction GetCurrentPoint;
    vxFunction CreateVectorFont;
    vxFunction FreeVectorFont;
    vxFunction OpenFont;
    vxFunction CloseFont;
} vxVectorSlots;

/* ---- Vector engines: their records and the path command buffer ------------------------- */

/* The path command buffer: commands packed on 4-byte boundaries in the machine's order, each
 * an int32 opcode and its arguments, ending with VXPATH_END. A double may sit at an offset
 * that is not a multiple of 8; read the records with memcpy. */
enum {
    VXPATH_END = 0,
    VXPATH_MOVETO = 1,
    VXPATH_LINETO = 2,
    VXPATH_CURVETO = 3,
    VXPATH_NEWSUBPATH = 5,
    VXPATH_CLOSEPATH = 6,
    VXPATH_ARC = 7,
    VXPATH_BOX = 8,
    VXPATH_TEXT = 9
};

/* A vector font handle: a plug-in's pointer, or the built-in engine's index (0 is none). */
typedef intptr_t vxVectorFont;

#pragma pack(push, 4)
typedef struct vxPathPoint { /* VXPATH_MOVETO, VXPATH_LINETO */
    int32_t opcode;
    int32_t relative;
    double x, y;
} vxPathPoint;
typedef struct vxPathCurve { /* VXPATH_CURVETO: two control points and the end point */
    int32_t opcode;
    int32_t relative;
    double x1, y1, x2, y2, x3, y3;
} vxPathCurve;
typedef struct vxPathArc { /* angles in degrees */
    int32_t opcode;
    double centreX, centreY, radiusX, radiusY, startAngle, endAngle;
    int32_t clockwise;
} vxPathArc;
typedef struct vxPathBox { /* corners: a top left, b bottom left, c bottom right, d top right */
    int32_t opcode;
    double x, y, width, height;
    int32_t corners[4];
} vxPathBox;
typedef struct vxPathText { /* followed by the UTF-8 text, NUL-terminated, in 4-byte slots */
    int32_t opcode;
    vxVectorFont font;
    int32_t size; /* pixels */
} vxPathText;
#pragma pack(pop)

/* What an engine receives with a path. */
typedef struct VectorEngineStyle {
    int32_t lineJoin; /* 0 miter, 1 round, 2 bevel */
    int32_t lineCap;  /* 0 butt, 1 round, 2 square */
    int32_t fillRule; /* 0 non-zero winding, 1 even-odd */
    int32_t antiAlias;
    double dashOffset;
    const double *dashes;
    int32_t dashCount;
    double miterLimit;
} VectorEngineStyle;

/* GetPathExtents: the box of the path, filled or stroked with the line width. transform is
 * NULL or four doubles {xx, xy, yx, yy}; (x, y) maps to (x xx + y yx, x xy + y yy). */
typedef struct VectorExtentsRequest {
    const void *path;
    const VectorEngineStyle *style;
    int32_t filled;
    int32_t lineWidth;
    double xOffset, yOffset;
    double minX, minY, maxX, maxY; /* out */
    const double *transform;
} VectorExtentsRequest;

/* DrawPath: the path rendered into an 8-bit plane. An engine whose vector extension word has
 * bit 0 set reads its drawing offset from engineOffsetX/Y, any other from offsetX/Y. */
typedef struct VectorDrawRequest {
    const void *path;
    const VectorEngineStyle *style;
    int32_t filled;
    int32_t lineWidth;
    int32_t zero;
    uint8_t *plane;
    int32_t bytesPerRow;
    int32_t width;
    int32_t height;
    int32_t reserved;
    double offsetX, offsetY;
    double engineOffsetX, engineOffsetY;
    const double *transform;
} VectorDrawRequest;

/* TranslatePath: the distances added to the path's absolute coordinates in place. */
typedef struct VectorTranslateRequest {
    void *path;
    int32_t reserved;
    double x, y;
} VectorTranslateRequest;

/* The vector slots' types, in slot order. The first three return 1 on success, 0 otherwise. */
typedef int32_t (*vxGetPathExtentsFn)(VectorExtentsRequest *request);
typedef int32_t (*vxDrawPathFn)(VectorDrawRequest *request);
typedef int32_t (*vxTranslatePathFn)(VectorTranslateRequest *request);
typedef int32_t (*vxGetCurrentPointFn)(const void *path, const VectorEngineStyle *style, double *x,
                                       double *y);
typedef vxVectorFont (*vxCreateVectorFontFn)(void *face);
typedef void (*vxFreeVectorFontFn)(vxVectorFont handle);
typedef void *(*vxOpenFontFn)(const void *data, int32_t size);
typedef void (*vxCloseFontFn)(void *face);

/* Symbols of the video capability, in slot order. OpenVideo returns the decoder's handle, or
 * NULL to decline the file. NextPacket returns 0 with a packet, -1 at the end of the stream
 * and another negative value for a failed read (the player asks again). DecodeVideoFrame
 * returns 0 once a frame is complete, DecodeAudioFrame 0 or a negative error, SeekVideo 0 on
 * success; the position is in milliseconds, or a byte offset with byBytes set. */
typedef struct vxVideoSlots {
    void *(*OpenVideo)(const char *file, VideoOpenInfo *info);
    void (*CloseVideo)(void *handle);
    int (*NextPacket)(void *handle, VideoPacketInfo *info);
    void (*FreePacket)(void *packet);
    int (*DecodeVideoFrame)(void *handle, void *packet, VideoFrameInfo *info);
    int (*DecodeAudioFrame)(void *handle, void *packet, VideoAudioInfo *info);
    int (*SeekVideo)(void *handle, int32_t position, int32_t byBytes);
    void (*FlushAudio)(void *handle);
    void (*FlushVideo)(void *handle);
    int32_t (*GetVideoFrames)(void *handle);
    const char *(*GetVideoFormat)(void *handle);
} vxVideoSlots;

/* Symbols of the convert capability, in slot order. */
typedef struct vxConvertSlots {
    vxFunction GetScript;
    vxFunction FreeScript;
} vxConvertSlots;

/* Symbols of the display adapter capability, in slot order. */
typedef struct vxDisplayAdapterSlots {
    vxFunction HandleEvents;
    vxFunction WaitEvents;
    vxFunction ForceEventLoopIteration;
    vxFunction Sleep;
    vxFunction VWait;
    vxFunction DetermineBorderSizes;
    vxFunction OpenDisplay;
    vxFunction CloseDisplay;
    vxFunction ChangeBufferSize;
    vxFunction ShowHideDisplay;
    vxFunction SizeMoveDisplay;
    vxFunction SetDisplayTitle;
    vxFunction ActivateDisplay;
    vxFunction SetDisplayAttributes;
    vxFunction CreatePointer;
    vxFunction FreePointer;
    vxFunction SetPointer;
    vxFunction ShowHidePointer;
    vxFunction MovePointer;
    vxFunction GetMousePos;
    vxFunction GetQualifiers;
    vxFunction BltBitMap;
    vxFunction RectFill;
    vxFunction WritePixel;
    vxFunction Line;
    vxFunction GetMonitorInfo;
    vxFunction FreeMonitorInfo;
    vxFunction GrabScreenPixels;
    vxFunction FreeGrabScreenPixels;
    vxFunction AdapterMainLoop;
    vxFunction BeginDoubleBuffer;
    vxFunction EndDoubleBuffer;
    vxFunction Flip;
    vxFunction Cls;
    vxFunction AllocVideoBitMap;
    vxFunction FreeVideoBitMap;
    vxFunction ReadVideoPixels;
    vxFunction FreeVideoPixels;
    vxFunction DoVideoBitMapMethod;
    vxFunction AllocBitMap;
    vxFunction FreeBitMap;
    vxFunction LockBitMap;
    vxFunction UnLockBitMap;
    vxFunction GetBitMapAttr;
} vxDisplayAdapterSlots;

/* Symbols of the timer adapter capability, in slot order. */
typedef struct vxTimerAdapterSlots {
    vxFunction RegisterTimer;
    vxFunction FreeTimer;
} vxTimerAdapterSlots;

/* Symbols of the requester adapter capability, in slot order. */
typedef struct vxRequesterAdapterSlots {
    vxFunction SystemRequest;
    vxFunction FileRequest;
    vxFunction PathRequest;
    vxFunction StringRequest;
    vxFunction ListRequest;
    vxFunction FontRequest;
    vxFunction ColorRequest;
    vxFunction FreeRequest;
} vxRequesterAdapterSlots;

/* Symbols of the audio adapter capability, in slot order. */
typedef struct vxAudioAdapterSlots {
    vxFunction OpenAudio;
    vxFunction CloseAudio;
    vxFunction AllocAudioChannel;
    vxFunction FreeAudioChannel;
    vxFunction SetChannelAttributes;
} vxAudioAdapterSlots;

/* The audio adapter's calls. AllocAudioChannel hands over the render callback and the
 * player's user data for the channel; the adapter calls the callback on a thread of its own
 * for frames interleaved in the channel's sample format (0 to 5) and gets the count written,
 * fewer once the channel's sound has ended. Attribute tags are {tag, value} pairs of 32-bit
 * words ended by tag 0: 1 volume (0 to 64), 2 panning (0 to 255), 3 pitch (Hz). */
typedef int (*vxAudioRenderFunction)(intptr_t reserved1, intptr_t reserved2, void *buffer, int frames,
                                     void *userData);
typedef void *(*vxOpenAudioFunction)(int reserved1, int reserved2);
typedef void (*vxCloseAudioFunction)(void *audio);
typedef void *(*vxAllocAudioChannelFunction)(void *audio, int format, int rate, int volume,
                                             vxAudioRenderFunction render, intptr_t reserved1, void *userData,
                                             intptr_t reserved2);
typedef void (*vxFreeAudioChannelFunction)(void *audio, void *channel);
typedef void (*vxSetChannelAttributesFunction)(void *audio, void *channel, const int32_t *tags);

/* Symbols of the network adapter capability, in slot order. */
typedef struct vxNetworkAdapterSlots {
    vxFunction OpenConnection;
    vxFunction CloseConnection;
    vxFunction GetConnectionInfo;
    vxFunction ReceiveData;
    vxFunction SendData;
} vxNetworkAdapterSlots;

/* Symbols of the three saver capabilities, in slot order. */
typedef struct vxImageSaverSlots {
    vxSaverEnumerator RegisterImageSaver;
    vxFunction SaveImage;
} vxImageSaverSlots;

typedef struct vxAnimSaverSlots {
    vxSaverEnumerator RegisterAnimSaver;
    vxFunction BeginAnimStream;
    vxFunction WriteAnimFrame;
    vxFunction FinishAnimStream;
} vxAnimSaverSlots;

/* SaveSample returns non-zero when the file was written. */
typedef struct vxSampleSaverSlots {
    vxSaverEnumerator RegisterSampleSaver;
    int (*SaveSample)(const char *file, SampleSaveRecord *record);
} vxSampleSaverSlots;

struct PluginServiceTable;

/* The exported symbols that every plug-in has. InitPlugin fills the record and returns
 * non-zero to accept the load; path is the plug-in file's absolute path. ClosePlugin runs
 * once before the library is closed. GetExtensions (PLUGINCAPS_EXTENSION) answers the
 * extension word of one capability bit; reserved is 0. */
typedef int (*vxInitPluginFunction)(PluginInfo *info, const struct PluginServiceTable *services,
                                    const char *path);
typedef void (*vxClosePluginFunction)(void);
typedef uint32_t (*vxGetExtensionsFunction)(uint32_t capability, uint32_t reserved);
/* RequirePlugin (PLUGINCAPS_REQUIRE): tags hold REQUIRETAG_RESULT and REQUIRETAG_OPTIONS. */
typedef int (*vxRequirePluginFunction)(VmState *L, int version, int revision, uint32_t reserved,
                                       vxTagItem *tags);

/* ---- PluginInfo ------------------------------------------------------------------------- */

/* Allocated zero-filled by the player before InitPlugin and owned by it; the plug-in keeps
 * the pointer and may read and write its own record while it is loaded. The texts point
 * into the plug-in's own memory. */
struct PluginInfo {
    uint32_t capabilities; /* PLUGINCAPS_ bits */
    int32_t version;       /* of the plug-in */
    int32_t revision;
    int32_t requiredVersion;  /* of the player; preset to VXPLUGIN_VERSION */
    int32_t requiredRevision; /* preset to VXPLUGIN_REVISION */
    const char *name;
    const char *moduleName; /* must equal the file name without ".vxp" */
    const char *author;
    const char *description;
    const char *copyright;
    const char *url;                  /* or NULL */
    const char *date;                 /* or NULL */
    const char *settings;             /* or NULL */
    const char *helpFile;             /* or NULL */
    uint32_t callingKind;             /* PLUGIN_CALL_ */
    PluginFileType *fileTypes;        /* AddPluginFileType */
    uint32_t displayHardwareFeatures; /* display adapter tag 3 */
    int32_t displayPixelFormat;       /* display adapter tag 1, default 10 */
    uint32_t disabled;                /* never chosen as a loader while set */
    uintptr_t userWord;               /* stored and returned by the plug-in list services */
    uint32_t displayTag2;
    void *audioHandle;       /* the audio adapter's OpenAudio result */
    int32_t audioBufferSize; /* default 2048 */
    int32_t audioChannels;
    uint32_t displayFlags;
    uint32_t requesterFlags;
    uint32_t timerFlags;
    uint32_t audioFlags;
    uint32_t fileAdapterFlags; /* loader flags, SetLoaderFlags */
    uint32_t dirAdapterFlags;
    uint32_t imageLoaderFlags;
    uint32_t animLoaderFlags;
    uint32_t soundLoaderFlags;
    uint32_t videoLoaderFlags;
    uint32_t networkAdapterFlags;
    uint32_t extensions[32];     /* the word of capability bit i at index i */
    uint32_t onRequest;          /* in a loader list only because a loader string named it */
    uint32_t libraryInitialised; /* InitLibrary has run: FreeLibrary runs at shutdown */
    uint32_t required;           /* RequirePlugin has been called */
    vxInitPluginFunction InitPlugin;
    vxClosePluginFunction ClosePlugin;
    vxImageLoaderSlots image;
    vxAnimLoaderSlots anim;
    vxSoundLoaderSlots sound;
    vxVectorSlots vector;
    vxVideoSlots video;
    vxLibrarySlots library;
    vxConvertSlots convert;
    vxImageSaverSlots imageSaver;
    vxSaverFormat *imageSaverFormats;
    vxAnimSaverSlots animSaver;
    vxSaverFormat *animSaverFormats;
    vxSampleSaverSlots sampleSaver;
    vxSaverFormat *sampleSaverFormats;
    vxRequirePluginFunction RequirePlugin;
    vxDisplayAdapterSlots display;
    vxTimerAdapterSlots timer;
    vxRequesterAdapterSlots requester;
    FileAdapterEntries file;
    DirAdapterEntries dir;
    vxAudioAdapterSlots audio;
    vxGetExtensionsFunction GetExtensions;
    vxNetworkAdapterSlots network;
};

/* ---- The service table ------------------------------------------------------------------ */

/* Sub-table 0: the system runtime library. Paths are in the runtime's text encoding. */
typedef struct vxRuntimeLibrary {
    void *(*malloc)(size_t size);                                                                     /* 0 */
    void *(*calloc)(size_t count, size_t size);                                                       /* 1 */
    void *(*realloc)(void *block, size_t size);                                                       /* 2 */
    void (*free)(void *block);                                                                        /* 3 */
    char *(*strdup)(const char *text);                                                                /* 4 */
    FILE *(*fopen)(const char *path, const char *mode);                                               /* 5 */
    int (*fclose)(FILE *file);                                                                        /* 6 */
    int (*fseek)(FILE *file, long offset, int whence);                                                /* 7 */
    long (*ftell)(FILE *file);                                                                        /* 8 */
    size_t (*fread)(void *buffer, size_t size, size_t count, FILE *file);                             /* 9 */
    size_t (*fwrite)(const void *buffer, size_t size, size_t count, FILE *file);                      /* 10 */
    int (*fgetc)(FILE *file);                                                                         /* 11 */
    int (*fputc)(int c, FILE *file);                                                                  /* 12 */
    int (*ferror)(FILE *file);                                                                        /* 13 */
    int (*feof)(FILE *file);                                                                          /* 14 */
    int (*vfprintf)(FILE *file, const char *format, va_list arguments);                               /* 15 */
    int (*vsnprintf)(char *buffer, size_t size, const char *format, va_list arguments);               /* 16 */
    int (*vprintf)(const char *format, va_list arguments);                                            /* 17 */
    void (*qsort)(void *base, size_t count, size_t size, int (*compare)(const void *, const void *)); /* 18 */
    int (*vsscanf)(const char *text, const char *format, va_list arguments);                          /* 19 */
    double (*strtod)(const char *text, char **end);                                                   /* 20 */
    long (*strtol)(const char *text, char **end, int base);                                           /* 21 */
    unsigned long (*strtoul)(const char *text, char **end, int base);                                 /* 22 */
    int (*pure_stricmp)(const char *a, const char *b);                                                /* 23 */
    int (*pure_strnicmp)(const char *a, const char *b, size_t n);                                     /* 24 */
    int (*pure_tolower)(int c);                                                                       /* 25 */
    int (*pure_toupper)(int c);                                                                       /* 26 */
    char *(*pure_strtolwr)(char *text);                                                               /* 27 */
    char *(*pure_strtoupr)(char *text);                                                               /* 28 */
    int (*gettimeofday)(struct timeval *now, void *zone);                                             /* 29 */
    time_t (*time)(time_t *out);                                                                      /* 30 */
    long (*lrint)(double x);                                                                          /* 31 */
    PluginTimeRecord *(*localtime)(const time_t *t);                                                  /* 32 */
    PluginTimeRecord *(*gmtime)(const time_t *t);                                                     /* 33 */
    char *(*asctime)(const PluginTimeRecord *record);                                                 /* 34 */
    char *(*ctime)(const time_t *t);                                                                  /* 35 */
    time_t (*mktime)(PluginTimeRecord *record);                                                       /* 36 */
    size_t (*strftime)(char *buffer, size_t size, const char *format,
                       const PluginTimeRecord *record);                /* 37 */
    clock_t (*clock)(void);                                            /* 38 */
    double (*difftime)(time_t end, time_t start, double *out);         /* 39 */
    void (*clearerr)(FILE *file);                                      /* 40 */
    int (*fileno)(FILE *file);                                         /* 41 */
    int (*fflush)(FILE *file);                                         /* 42 */
    int (*fstat)(int descriptor, PluginStatRecord *record);            /* 43 */
    int (*stat)(const char *path, PluginStatRecord *record);           /* 44 */
    int (*vfscanf)(FILE *file, const char *format, va_list arguments); /* 45 */
    int (*ungetc)(int c, FILE *file);                                  /* 46 */
    int (*rename)(const char *from, const char *to);                   /* 47 */
    int (*remove)(const char *path);                                   /* 48 */
    int (*get_errno)(void);                                            /* 49 */
    int *(*set_errno)(int value);                                      /* 50 */
    char *(*strerror)(int code);                                       /* 51 */
    FILE *(*stdin_stream)(void);                                       /* 52 */
    FILE *(*stdout_stream)(void);                                      /* 53 */
    FILE *(*stderr_stream)(void);                                      /* 54 */
    int *(*errno_address)(void);                                       /* 55 */
    int (*fputs)(const char *text, FILE *file);                        /* 56 */
    char *(*fgets)(char *buffer, int size, FILE *file);                /* 57 */
} vxRuntimeLibrary;

/* Sub-table 1: errors, time, memory, hooks, events, mutexes and loader lists. */
typedef struct vxSystemServices {
    int (*SystemAttrTags)(vxTagItem *tags);                          /* 0 */
    int (*vx_RegisterError)(const char *message);                    /* 1 */
    void (*vx_SetErrorString)(const char *text);                     /* 2 */
    int (*SetErrorNumber)(int number);                               /* 3 */
    char *(*GetErrorText)(int code, char *buffer, size_t size);      /* 4 */
    void (*OsGetTime)(vxTime *out);                                  /* 5 */
    vxTime *(*OsSubTime)(vxTime *a, const vxTime *b);                /* 6 */
    vxTime *(*OsAddTime)(vxTime *a, const vxTime *b);                /* 7 */
    int (*OsCompareTime)(const vxTime *a, const vxTime *b);          /* 8 */
    void (*OsDelay)(int milliseconds);                               /* 9 */
    int (*GetDateString)(char *buffer);                              /* 10: 256 bytes */
    void *(*vxos_AllocVec)(size_t size, uint32_t flags);             /* 11 */
    void (*vxos_FreeVec)(void *block);                               /* 12 */
    void *(*AddHook)(int type, vxFunction callback, void *userData); /* 13 */
    /* 14: a kind of event with only a fill callback; the kind (32 up), 0 when the name is taken */
    int (*AddEventHandler)(const char *name, vxCustomEventFill fill);
    /* 15: input for the display whose id the record holds; 0 or an error code. Data handed
       over becomes the player's: the dropped paths of type 11 (c) are freed with MemFree and
       must come from vxos_AllocVec; from type 32 on the record itself is the event's data,
       released by the kind's free callback. */
    int (*PostAdapterEvent)(int type, const vxInputEvent *record);
    /* 16: three words of input into the satellite's display (SATEVENT_). With SATEVENT_USER
       the third word is a buffer of dropped paths that the player frees with MemFree: it must
       come from vxos_AllocVec. */
    int (*NotifySatellite)(void *satellite, int type, const intptr_t *data);
    int32_t (*RegisterPluginObjectType)(void *reserved, const char *name, void *listHead, int kind); /* 17 */
    vxFunction FreeObjectData;                                                                       /* 18 */
    int (*AddPluginFileType)(PluginInfo *info, uint32_t type, const char *name, const char *mimeType,
                             const char *extensions, int32_t formatId, uint32_t flags); /* 19 */
    vxFunction ServiceEvents;                                                           /* 20 */
    PluginHook *(*AddPluginHook)(void *reserved1, void *reserved2, PluginHookHandler handler,
                                 PluginHookErrorHandler errorHandler, void *userData);        /* 21 */
    void (*RemovePluginHook)(PluginHook *hook);                                               /* 22 */
    int (*AddPluginHookCommand)(PluginHook *hook, vxCommandFunction command);                 /* 23 */
    void (*SetPluginHookErrorHandler)(PluginHook *hook, PluginHookErrorHandler errorHandler); /* 24 */
    PluginHookErrorHandler (*GetPluginHookErrorHandler)(PluginHook *hook);                    /* 25 */
    void (*SetPluginHookDisabled)(PluginHook *hook, int disabled);                            /* 26 */
    int (*PostAdapterEventVm)(VmState *L, int type, const vxInputEvent *record);              /* 27 */
    vxFunction PollAdapterEvents;                                                             /* 28 */
    vxFunction WaitAdapterEvents;                                                             /* 29 */
    void *(*OsCreateMutex)(void);                                                             /* 30 */
    void (*OsFreeMutex)(void *mutex);                                                         /* 31 */
    int (*OsLockMutex)(void *mutex);                                                          /* 32 */
    int (*OsUnlockMutex)(void *mutex);                                                        /* 33 */
    vxFunction SetHookValue;                                                                  /* 34 */
    void (*RemoveHook)(void *hook);                                                           /* 35 */
    /* 36: callback kind 0 or 1; the kind (32 up), 0 when the name is taken */
    int (*RegisterCustomEvent)(const char *name, int callbackKind, const vxCustomEventCallbacks *callbacks);
    void (*OsDebugPrintf)(const char *format, ...);                               /* 37 */
    vxFunction RunIntervalCallback;                                               /* 38 */
    int (*SetTimerAdapter)(PluginInfo *info, uint32_t flags);                     /* 39 */
    void (*vx_GetDateStamp)(DateTimeRecord *out);                                 /* 40 */
    char *(*ConvertString)(const char *text, int from, int to);                   /* 41 */
    void (*FreeConvertedString)(char *text);                                      /* 42 */
    int (*AddToLoaderList)(PluginInfo *info, uint32_t capability);                /* 43 */
    void (*RemoveFromLoaderList)(PluginInfo *info, uint32_t capability);          /* 44 */
    int (*SetLoaderFlags)(PluginInfo *info, uint32_t capability, uint32_t flags); /* 45 */
    /* 46: delivers an event of a registered kind now; its data goes to the kind's free callback */
    int (*PostUserEvent)(VmState *L, int kind, void *data);
    vxFunction GetErrorLocation; /* 47 */
    /* 48: the registry reference of the script's handler for the kind of that name, or -1;
       tag 1 points to an int32_t that receives the user data's reference */
    int (*FindEventHandler)(const char *name, vxTagItem *tags);
    int (*IsUtf8Mode)(void);                                            /* 49 */
    int (*CallErrorHandler)(VmState *state, int code);                  /* 50 */
    int (*CompareLocale)(const char *a, const char *b, uint32_t flags); /* 51 */
    int (*OsRandomBytes)(void *buffer, size_t size);                    /* 52 */
    int (*GetSystemPath)(int code, char *buffer, size_t size);          /* 53 */
    int (*FindObject)(int32_t type, vxObjectId id);                     /* 54 */
} vxSystemServices;

/* What GetErrorLocation fills: the line of the current error as the user sees it (-1 when
 * unknown), the name of the command or function it happened in, and the script name. */
typedef struct vxErrorLocation {
    intptr_t line;
    const char *function;
    const char *scriptName;
} vxErrorLocation;

VXP_ASSERT(offsetof(vxErrorLocation, function) == sizeof(void *), "vxErrorLocation layout");
VXP_ASSERT(offsetof(vxErrorLocation, scriptName) == 2 * sizeof(void *), "vxErrorLocation layout");

/* Tags of SystemAttrTags; a get tag's value is the address of a word (a double for 46). */
enum {
    SYSTAG_NULL = 25,
    SYSTAG_HEADER1 = 26, /* 26 to 30: the applet's first five header strings */
    SYSTAG_CALLBACKDEPTH = 31,
    SYSTAG_LINEHOOKOFF = 33,
    SYSTAG_TIMEOUT = 35,
    SYSTAG_HEADER6 = 37,
    SYSTAG_QUITPENDING = 38,
    SYSTAG_WAKE = 39,
    SYSTAG_RESETEVENTS = 40,
    SYSTAG_NOERRORHANDLER = 43,
    SYSTAG_EXITONERROR = 44,
    SYSTAG_MAINSTATE = 45,
    SYSTAG_SCALEFACTOR = 46
};

/* Sub-table 2: files and directories of the virtual file layer. */
typedef struct vxFileServices {
    vxFunction vxos_Open;           /* 0 */
    vxFunction vxos_Close;          /* 1 */
    vxFunction vxos_Seek;           /* 2: (file, offset, VXSEEK_ mode) */
    vxFunction vxos_FRead;          /* 3 */
    vxFunction vxos_FWrite;         /* 4 */
    vxFunction FGetC;               /* 5 */
    vxFunction FPutC;               /* 6 */
    vxFunction FEof;                /* 7 */
    vxFunction DeleteFile;          /* 8 */
    vxFunction OpenDirectory;       /* 9 */
    vxFunction CloseDirectory;      /* 10 */
    vxFunction DirectoryPath;       /* 11 */
    vxFunction ExamineDirectory;    /* 12 */
    vxFunction CheckIsDirectory;    /* 13 */
    vxFunction DirectoryFromLock;   /* 14 */
    vxFunction NextDirectoryEntry;  /* 15 */
    vxFunction MakeDirectory;       /* 16 */
    vxFunction RenameFile;          /* 17 */
    vxFunction GetCurrentDirName;   /* 18 */
    vxFunction TempFileName;        /* 19 */
    vxFunction AddPathPart;         /* 20 */
    vxFunction GetFilePart;         /* 21 */
    vxFunction GetDisplayFilePart;  /* 22 */
    vxFunction SplitLinkedFileName; /* 23 */
    vxFunction ExaminePath;         /* 24 */
    vxFunction SeekFile;            /* 25 */
    vxFunction FileFlags;           /* 26 */
    vxFunction vxos_FStat;          /* 27 */
    vxFunction SaveMemoryToFile;    /* 28 */
    vxFunction GetLinkedFileInfo;   /* 29 */
    vxFunction FlushFile;           /* 30 */
    vxFunction TempFileName1024;    /* 31 */
    vxFunction OpenFileTags;        /* 32 */
    vxFunction AddTempFile;         /* 33 */
    vxFunction MakeLinkedFileName;  /* 34 */
    vxFunction TempFileNameTags;    /* 35 */
} vxFileServices;

/* vxos_Open and OpenFileTags mode bits; OpenFileTags tag 1 names the file adapter. */
enum {
    VXOPEN_WRITE = 0x1,
    VXOPEN_READWRITE = 0x2,
    VXOPEN_NOADAPTERS = 0x8,
    VXOPEN_FORWARDSEEK = 0x10,
    VXOPEN_UTF8 = 0x20
};

/* OpenDirectory flags: 0x1 is added to the read mode; 0x4 keeps the directory adapters out. */
enum { VXDIR_NOADAPTERS = 0x4 };

/* ExaminePath skips the file adapters with VXPATH_NOADAPTERS; ExaminePath and vxos_FStat
 * give the name and comment as new blocks (freed with vxos_FreeVec) with VXINFO_NEWTEXTS. */
enum { VXPATH_NOADAPTERS = 0x1, VXINFO_NEWTEXTS = 0x2 };

/* What ExamineDirectory, NextDirectoryEntry, ExaminePath and vxos_FStat fill. Without
 * VXINFO_NEWTEXTS the texts lie in the player's buffers (1,024 and 256 bytes) that the next
 * call overwrites; NextDirectoryEntry's name lives until the next entry. */
typedef struct vxFileInfo {
    int32_t isDirectory;
    uint32_t flags;      /* FILEATTR bits */
    const char *name;    /* the path or name */
    int64_t size;        /* -1 when unknown */
    const char *comment; /* "" when none */
    DateTimeRecord modified;
    DateTimeRecord accessed;
    DateTimeRecord created;
    uint32_t extra[2];
} vxFileInfo;

VXP_ASSERT(offsetof(vxFileInfo, flags) == 4, "vxFileInfo layout");
VXP_ASSERT(offsetof(vxFileInfo, name) == sizeof(void *), "vxFileInfo layout");
VXP_ASSERT(offsetof(vxFileInfo, size) == 2 * sizeof(void *), "vxFileInfo layout");
VXP_ASSERT(offsetof(vxFileInfo, comment) == 3 * sizeof(void *), "vxFileInfo layout");
VXP_ASSERT(offsetof(vxFileInfo, modified) == 4 * sizeof(void *), "vxFileInfo layout");
VXP_ASSERT(offsetof(vxFileInfo, accessed) == 4 * sizeof(void *) + 24, "vxFileInfo layout");
VXP_ASSERT(offsetof(vxFileInfo, created) == 4 * sizeof(void *) + 48, "vxFileInfo layout");
VXP_ASSERT(offsetof(vxFileInfo, extra) == 4 * sizeof(void *) + 72, "vxFileInfo layout");

/* SaveMemoryToFile flags: VXSAVE_DIRECT writes the bytes straight into the file; without it
 * they are copied through the file layer as a memory file. */
enum { VXSAVE_DIRECT = 0x1 };

/* What MakeLinkedFileName names: either a string file (its number in stringReference and no
 * length) or a block of memory (stringReference 0, the block in data and length); fileName
 * must be given. The string file's name shows as "foo." plus extension. */
typedef struct vxLinkedFileName {
    intptr_t stringReference;
    const void *data;
    int64_t length;
    const char *fileName;
    const char *extension;
} vxLinkedFileName;

VXP_ASSERT(offsetof(vxLinkedFileName, data) == sizeof(void *), "vxLinkedFileName layout");
VXP_ASSERT(offsetof(vxLinkedFileName, length) == 2 * sizeof(void *), "vxLinkedFileName layout");
VXP_ASSERT(offsetof(vxLinkedFileName, fileName) == 3 * sizeof(void *), "vxLinkedFileName layout");
VXP_ASSERT(offsetof(vxLinkedFileName, extension) == 4 * sizeof(void *), "vxLinkedFileName layout");

/* What GetLinkedFileInfo fills: the caller gives the three buffers and their sizes (a NULL
 * buffer is skipped); the player writes the embedded name, the container, the extension and
 * the three numbers. stringLength is the string file's length, 0 for a file range. */
typedef struct vxLinkedFileInfo {
    char *embedded;
    size_t embeddedSize;
    char *container;
    size_t containerSize;
    char *extension;
    size_t extensionSize;
    int64_t stringLength;
    int64_t size;
    int64_t offset;
} vxLinkedFileInfo;

VXP_ASSERT(offsetof(vxLinkedFileInfo, container) == 2 * sizeof(void *), "vxLinkedFileInfo layout");
VXP_ASSERT(offsetof(vxLinkedFileInfo, extension) == 4 * sizeof(void *), "vxLinkedFileInfo layout");
VXP_ASSERT(offsetof(vxLinkedFileInfo, stringLength) == 6 * sizeof(void *), "vxLinkedFileInfo layout");
VXP_ASSERT(offsetof(vxLinkedFileInfo, size) == 6 * sizeof(void *) + 8, "vxLinkedFileInfo layout");
VXP_ASSERT(offsetof(vxLinkedFileInfo, offset) == 6 * sizeof(void *) + 16, "vxLinkedFileInfo layout");

/* Sub-table 3: bitmaps, brushes, displays and pixel buffers. */
typedef struct vxGraphicsServices {
    vxFunction GetImageFileSize;        /* 0 */
    vxFunction LoadImageFileTags;       /* 1 */
    vxFunction GetImageFilePixels;      /* 2 */
    vxFunction FreeImageFile;           /* 3 */
    vxFunction LockBrush;               /* 4 */
    vxFunction UnLockBrush;             /* 5 */
    vxFunction GetBrushPixels;          /* 6 */
    vxFunction FreeBrushPixels;         /* 7 */
    vxFunction AttachDisplaySatellite;  /* 8 */
    vxFunction DetachDisplaySatellite;  /* 9 */
    vxFunction RefreshSatelliteDisplay; /* 10 */
    vxFunction SatelliteRequest;        /* 11 */
    vxFunction CreateBrushFromPixels;   /* 12 */
    vxFunction SetDisplayAdapter;       /* 13 */
    vxFunction GetAppIconList;          /* 14 */
    vxFunction FreeIconImageList;       /* 15 */
    vxFunction LockBitMap;              /* 16 (handle, reserved, vxBitMapLock *, tags) the lock */
    vxFunction UnLockBitMap;            /* 17 */
    vxFunction FindSatelliteDisplay;    /* 18 */
    vxFunction RefreshAdapterDisplay;   /* 19 */
    vxFunction GetDisplayHandle;        /* 20 (vxObjectId *, adapter handle) */
    vxFunction BltPixels;               /* 21 (destination, source, const vxPixelBlit *, reserved, tags) */
    vxFunction FillPixels;              /* 22 (buffer, x, y, width, height, colour, flags, tags) */
    vxFunction WritePixelTags;          /* 23 (buffer, x, y, colour, flags, tags) */
    vxFunction LinePixels;              /* 24 (buffer, x1, y1, x2, y2, colour, flags, tags) */
    vxFunction BitMapHandleToARGB;      /* 25 */
    vxFunction BitMapHandleAttr;        /* 26 */
    vxFunction ARGBToPixel;             /* 27 */
    vxFunction PixelToARGB;             /* 28 */
    vxFunction FreeBrushById;           /* 29 */
    vxFunction FindHardwareBrush;       /* 30 */
    vxFunction FillPolygonPixels;       /* 31 (buffer, int32_t x, y pairs, count, colour, flags, tags) */
    vxFunction LoadIconImages;          /* 32 */
    vxFunction LoadIconImage;           /* 33 */
    vxFunction FreeIconImage;           /* 34 */
    vxFunction ScalePixels;             /* 35 (source, destination, const vxPixelScale *, flags) */
} vxGraphicsServices;

/* Sub-table 4: samples and the audio adapter. */
typedef struct vxSoundServices {
    vxFunction LockSample;      /* 0 (vxObjectId, read-only, reserved, vxSampleLock *) the lock */
    vxFunction UnLockSample;    /* 1 */
    vxFunction SetAudioAdapter; /* 2 */
} vxSoundServices;

/* Sub-table 5: requesters. */
typedef struct vxRequesterServices {
    vxFunction SystemRequestTags;   /* 0 */
    vxFunction FileRequestTags;     /* 1 */
    vxFunction PathRequestTags;     /* 2 */
    vxFunction SetRequesterAdapter; /* 3 */
} vxRequesterServices;

/* Sub-table 6: font files. */
typedef struct vxFontServices {
    vxFunction FindFontFile; /* 0 */
} vxFontServices;

/* Sub-table 7: FreeType. Each slot is the FreeType 2 function of its name; cast it to
 * that function's own prototype from the FreeType headers. */
typedef struct vxFreeTypeServices {
    vxFunction p_FT_Init_FreeType;       /* 0 */
    vxFunction p_FT_Done_FreeType;       /* 1 */
    vxFunction p_FT_New_Face;            /* 2 */
    vxFunction p_FT_New_Memory_Face;     /* 3 */
    vxFunction p_FT_Load_Glyph;          /* 4 */
    vxFunction p_FT_Render_Glyph;        /* 5 */
    vxFunction p_FT_Get_Glyph;           /* 6 */
    vxFunction p_FT_Done_Glyph;          /* 7 */
    vxFunction p_FT_Outline_Transform;   /* 8 */
    vxFunction p_FT_Outline_Translate;   /* 9 */
    vxFunction p_FT_Outline_Get_Bitmap;  /* 10 */
    vxFunction p_FT_Outline_Get_CBox;    /* 11 */
    vxFunction p_FT_Outline_Decompose;   /* 12 */
    vxFunction p_FT_Done_Face;           /* 13 */
    vxFunction p_FT_Get_Char_Index;      /* 14 */
    vxFunction p_FT_Get_First_Char;      /* 15 */
    vxFunction p_FT_Get_Next_Char;       /* 16 */
    vxFunction p_FT_Set_Transform;       /* 17 */
    vxFunction p_FT_Set_Charmap;         /* 18 */
    vxFunction p_FT_Set_Pixel_Sizes;     /* 19 */
    vxFunction p_FT_Set_Char_Size;       /* 20 */
    vxFunction p_FT_MulFix;              /* 21 */
    vxFunction p_FT_Vector_Transform;    /* 22 */
    vxFunction p_FT_Get_Kerning;         /* 23 */
    vxFunction p_FT_Get_Sfnt_Table;      /* 24 */
    vxFunction p_FT_Load_Sfnt_Table;     /* 25 */
    vxFunction p_FT_Get_X11_Font_Format; /* 26 */
    vxFunction p_FT_Get_Name_Index;      /* 27 */
    vxFunction p_FT_Get_Glyph_Name;      /* 28 */
    vxFunction p_FT_Select_Charmap;      /* 29 */
    vxFunction p_FT_Get_Advance;         /* 30 */
    vxFunction p_FT_Library_Version;     /* 31 */
    vxFunction p_FT_Outline_Embolden;    /* 32 */
    vxFunction p_FT_Stroker_New;         /* 33 */
    vxFunction p_FT_Stroker_Set;         /* 34 */
    vxFunction p_FT_Stroker_Done;        /* 35 */
    vxFunction p_FT_Glyph_Stroke;        /* 36 */
    vxFunction p_FT_Glyph_To_Bitmap;     /* 37 */
} vxFreeTypeServices;

/* Sub-table 8: the script VM. */
typedef struct vxVmServices {
    int (*lua_gettop)(VmState *L);                                                         /* 0 */
    void (*lua_settop)(VmState *L, int index);                                             /* 1 */
    void (*lua_pushvalue)(VmState *L, int index);                                          /* 2 */
    void (*VmRemove)(VmState *L, int index);                                               /* 3 */
    void (*VmInsert)(VmState *L, int index);                                               /* 4 */
    void (*VmReplace)(VmState *L, int index);                                              /* 5 */
    int (*VmIsCFunction)(VmState *L, int index);                                           /* 6 */
    int (*VmIsNumber)(VmState *L, int index);                                              /* 7 */
    int (*VmIsString)(VmState *L, int index);                                              /* 8 */
    int (*VmIsUserdata)(VmState *L, int index);                                            /* 9 */
    int (*lua_type)(VmState *L, int index);                                                /* 10 */
    int (*VmEqual)(VmState *L, int a, int b);                                              /* 11 */
    int (*VmRawEqual)(VmState *L, int a, int b);                                           /* 12 */
    int (*VmLessThan)(VmState *L, int a, int b);                                           /* 13 */
    double (*lua_tonumber)(VmState *L, int index);                                         /* 14 */
    const char *(*VmToString)(VmState *L, int index);                                      /* 15 */
    size_t (*VmStrLen)(VmState *L, int index);                                             /* 16 */
    vxCommandFunction (*VmToCFunction)(VmState *L, int index);                             /* 17 */
    void *(*VmToUserdata)(VmState *L, int index);                                          /* 18 */
    const void *(*VmToPointer)(VmState *L, int index);                                     /* 19 */
    void (*VmPushNil)(VmState *L);                                                         /* 20 */
    void (*lua_pushnumber)(VmState *L, double n);                                          /* 21 */
    void (*lua_pushlstring)(VmState *L, const char *bytes, size_t length);                 /* 22 */
    void (*lua_pushstring)(VmState *L, const char *text);                                  /* 23 */
    void (*lua_pushlightuserdata)(VmState *L, void *p);                                    /* 24 */
    void (*VmPushCClosure)(VmState *L, vxCommandFunction function, int n);                 /* 25 */
    void (*lua_gettable)(VmState *L, int index);                                           /* 26 */
    void (*VmRawGet)(VmState *L, int index);                                               /* 27 */
    void (*VmRawGetIndex)(VmState *L, int index, int n);                                   /* 28 */
    void (*lua_newtable)(VmState *L);                                                      /* 29 */
    void (*VmGetFenv)(VmState *L, int index);                                              /* 30 */
    void (*lua_settable)(VmState *L, int index);                                           /* 31 */
    void (*VmRawSet)(VmState *L, int index);                                               /* 32 */
    void (*VmRawSetIndex)(VmState *L, int index, int n);                                   /* 33 */
    int (*VmSetFenv)(VmState *L, int index);                                               /* 34 */
    int (*lua_pcall)(VmState *L, int nargs, int nresults, int errorFunction);              /* 35 */
    int (*VmNext)(VmState *L, int index);                                                  /* 36 */
    void (*VmConcat)(VmState *L, int n);                                                   /* 37 */
    int (*VmPushUpvalues)(VmState *L);                                                     /* 38 */
    const char *(*VmGetUpvalue)(VmState *L, int funcIndex, int n);                         /* 39 */
    const char *(*VmSetUpvalue)(VmState *L, int funcIndex, int n);                         /* 40 */
    void *(*VmNewUserdata)(VmState *L, size_t size);                                       /* 41 */
    int (*VmSetMetatable)(VmState *L, int index);                                          /* 42 */
    int (*VmGetMetatable)(VmState *L, int index);                                          /* 43 */
    void (*VmRaiseError)(VmState *L, int code);                                            /* 44 */
    const char *(*luaL_checklstring)(VmState *L, int narg, size_t *length);                /* 45 */
    const char *(*luaL_optlstring)(VmState *L, int narg, const char *def, size_t *length); /* 46 */
    double (*VmCheckNumber)(VmState *L, int narg);                                         /* 47 */
    double (*luaL_optnumber)(VmState *L, int narg, double def);                            /* 48 */
    int (*VmCheckInt)(VmState *L, int narg);                                               /* 49 */
    int (*VmOptInt)(VmState *L, int narg, int def);                                        /* 50 */
    void (*luaL_checktable)(VmState *L, int narg);                                         /* 51 */
    void (*luaL_checkfunction)(VmState *L, int narg);                                      /* 52 */
    void (*VmCheckType)(VmState *L, int narg, int type);                                   /* 53 */
    int (*VmRef)(VmState *L, int table);                                                   /* 54 */
    void (*VmUnref)(VmState *L, int table, int ref);                                       /* 55 */
    void (*luaL_checkid)(VmState *L, int narg, vxObjectId *out);                           /* 56 */
    int (*VmNewMetatable)(VmState *L, const char *typeName);                               /* 57 */
    void (*VmGetRegistryMetatable)(VmState *L, const char *typeName);                      /* 58 */
    void *(*VmTestUserdataType)(VmState *L, int index, const char *typeName);              /* 59 */
    void (*VmBufferInit)(VmState *L, vxBuffer *buffer);                                    /* 60 */
    char *(*VmBufferPrepare)(vxBuffer *buffer);                                            /* 61 */
    void (*VmBufferAddBytes)(vxBuffer *buffer, const char *bytes, size_t n);               /* 62 */
    void (*VmBufferAddString)(vxBuffer *buffer, const char *text);                         /* 63 */
    void (*VmBufferAddValue)(vxBuffer *buffer);                                            /* 64 */
    void (*VmBufferPushResult)(vxBuffer *buffer);                                          /* 65 */
    int (*VmFindString)(const char *name, const char *const list[]);                       /* 66 */
    int (*VmCheckStack)(VmState *L, int n);                                                /* 67 */
    const char *(*luaL_checkfilename)(VmState *L, int narg);                               /* 68 */
    void (*luaL_checknewid)(VmState *L, int narg, vxNewId *out);                           /* 69 */
    void (*VmPushBoolean)(VmState *L, int b);                                              /* 70 */
    int (*VmToBoolean)(VmState *L, int index);                                             /* 71 */
    void (*VmCreateTable)(VmState *L, int arraySize, int hashSize);                        /* 72 */
    const char *(*VmTypeName)(int type);                                                   /* 73 */
    int (*VmCall)(VmState *L, int nargs, int nresults);                                    /* 74 */
    int (*VmGetGCThreshold)(VmState *L);                                                   /* 75 */
    int (*VmGetGCCount)(VmState *L);                                                       /* 76 */
    void (*VmSetGCThreshold)(VmState *L, int kb);                                          /* 77 */
} vxVmServices;

/* Sub-table 9: the built-in TrueType fonts (data words, not functions). */
typedef struct vxFontData {
    const void *sans;       /* 0 */
    const void *serif;      /* 1 */
    const void *sansMono;   /* 2 */
    uintptr_t sansSize;     /* 3 */
    uintptr_t serifSize;    /* 4 */
    uintptr_t sansMonoSize; /* 5 */
} vxFontData;

/* Sub-table 10: zlib. The stream is the caller's z_stream; version and size come from
 * the caller's zlib.h (ZLIB_VERSION, sizeof(z_stream)). */
typedef struct vxZlibServices {
    int (*inflateInit_)(void *stream, const char *version, int streamSize);                  /* 0 */
    int (*inflate)(void *stream, int flush);                                                 /* 1 */
    int (*inflateEnd)(void *stream);                                                         /* 2 */
    int (*deflateInit_)(void *stream, int level, const char *version, int streamSize);       /* 3 */
    int (*deflate)(void *stream, int flush);                                                 /* 4 */
    int (*deflateEnd)(void *stream);                                                         /* 5 */
    int (*deflateReset)(void *stream);                                                       /* 6 */
    int (*deflateParams)(void *stream, int level, int strategy);                             /* 7 */
    int (*inflateReset)(void *stream);                                                       /* 8 */
    int (*inflateSync)(void *stream);                                                        /* 9 */
    int (*inflateInit2_)(void *stream, int windowBits, const char *version, int streamSize); /* 10 */
    int (*deflateInit2_)(void *stream, int level, int method, int windowBits, int memLevel, int strategy,
                         const char *version, int streamSize);                                  /* 11 */
    unsigned long (*crc32)(unsigned long crc, const unsigned char *bytes, unsigned int length); /* 12 */
} vxZlibServices;

/* Sub-table 11: libjpeg. Each slot is the library function of its name; cast it to that
 * function's own prototype from jpeglib.h. */
typedef struct vxJpegServices {
    vxFunction p_jpeg_CreateDecompress;       /* 0 */
    vxFunction p_jpeg_finish_decompress;      /* 1 */
    vxFunction p_jpeg_destroy_decompress;     /* 2 */
    vxFunction p_jpeg_std_error;              /* 3 */
    vxFunction p_jpeg_read_header;            /* 4 */
    vxFunction p_jpeg_read_scanlines;         /* 5 */
    vxFunction p_jpeg_start_decompress;       /* 6 */
    vxFunction p_jpeg_resync_to_restart;      /* 7 */
    vxFunction p_jpeg_CreateCompress;         /* 8 */
    vxFunction p_jpeg_finish_compress;        /* 9 */
    vxFunction p_jpeg_destroy_compress;       /* 10 */
    vxFunction p_jpeg_start_compress;         /* 11 */
    vxFunction p_jpeg_set_defaults;           /* 12 */
    vxFunction p_jpeg_write_scanlines;        /* 13 */
    vxFunction p_jpeg_set_quality;            /* 14 */
    vxFunction p_jpeg_set_colorspace;         /* 15 */
    vxFunction p_jpeg_default_colorspace;     /* 16 */
    vxFunction p_jpeg_destroy;                /* 17 */
    vxFunction p_jpeg_abort;                  /* 18 */
    vxFunction p_jpeg_suppress_tables;        /* 19 */
    vxFunction p_jpeg_write_raw_data;         /* 20 */
    vxFunction p_jpeg_write_tables;           /* 21 */
    vxFunction p_jpeg_read_raw_data;          /* 22 */
    vxFunction p_jpeg_save_markers;           /* 23 */
    vxFunction p_jpeg_calc_output_dimensions; /* 24 */
} vxJpegServices;

/* Sub-table 12: the plug-in list. */
typedef struct vxPluginListServices {
    PluginListNode *(*GetPluginList)(void);                         /* 0 */
    void (*FreePluginList)(PluginListNode *list);                   /* 1 */
    void (*SetPluginDisabled)(PluginInfo *info, uint32_t disabled); /* 2 */
    void (*SetPluginUserWord)(PluginInfo *info, uintptr_t value);   /* 3 */
    uintptr_t (*GetPluginUserWord)(PluginInfo *info);               /* 4 */
} vxPluginListServices;

/* Sub-table 13: Base64, CRC-32 and MD5. */
typedef struct vxCodecServices {
    vxFunction Base64EncodeBuffer;                         /* 0 */
    vxFunction Base64DecodeBuffer;                         /* 1 */
    uint32_t (*Crc32)(const void *data, ptrdiff_t length); /* 2 */
    vxFunction Md5Hex;                                     /* 3 */
} vxCodecServices;

/* A slot with two result words (returned in two registers). */
typedef struct vxResultPair {
    intptr_t value;
    intptr_t second;
} vxResultPair;

/* Sub-table 14: Unicode text, UTF-8 whatever the runtime's mode. */
typedef struct vxUnicodeServices {
    int (*Utf8CharCount)(const char *text);                            /* 0 */
    int (*Utf8CompareNoCase)(const char *a, const char *b);            /* 1 */
    int (*Utf8CompareNoCaseN)(const char *a, const char *b, size_t n); /* 2 */
    uint32_t (*UnicodeToLower)(uint32_t c);                            /* 3 */
    uint32_t (*UnicodeToUpper)(uint32_t c);                            /* 4 */
    int (*UnicodeIsAlnum)(uint32_t c);                                 /* 5 */
    int (*UnicodeIsAlpha)(uint32_t c);                                 /* 6 */
    int (*UnicodeIsCntrl)(uint32_t c);                                 /* 7 */
    int (*UnicodeIsDigit)(uint32_t c);                                 /* 8 */
    int (*UnicodeIsGraph)(uint32_t c);                                 /* 9 */
    int (*UnicodeIsLower)(uint32_t c);                                 /* 10 */
    int (*UnicodeIsPrint)(uint32_t c);                                 /* 11 */
    int (*UnicodeIsPunct)(uint32_t c);                                 /* 12 */
    int (*UnicodeIsSpace)(uint32_t c);                                 /* 13 */
    int (*UnicodeIsXDigit)(uint32_t c);                                /* 14 */
    int (*UnicodeIsUpper)(uint32_t c);                                 /* 15 */
    vxResultPair (*Utf8IsValid)(const char *text);                     /* 16 */
    size_t (*Utf8CharsToBytes)(const char *text, ptrdiff_t count);     /* 17 */
    size_t (*Utf8BytesToChars)(const char *text, ptrdiff_t n);         /* 18 */
    uint32_t (*Utf8DecodeChar)(const char *text, size_t *position);    /* 19 */
    int (*Utf8Encode)(char *buffer, uint32_t c);                       /* 20 */
} vxUnicodeServices;

/* Sub-table 15: locale. */
typedef struct vxLocaleServices {
    int (*OsSystemLanguage)(void);           /* 0 */
    int (*OsSystemCountry)(void);            /* 1 */
    int (*GetTimeZone)(int *daylightSaving); /* 2 */
} vxLocaleServices;
/* The table handed to InitPlugin; read-only for the life of the process. Sub-table k is the
 * pointer at byte 8 + k * sizeof(void *); slot n of a sub-table is at n * sizeof(void *). */
typedef struct PluginServiceTable {
    uint32_t version;                      /* VXPLUGIN_VERSION */
    uint32_t revision;                     /* VXPLUGIN_REVISION */
    const vxRuntimeLibrary *runtime;       /* 0 */
    const vxSystemServices *system;        /* 1 */
    const vxFileServices *files;           /* 2 */
    const vxGraphicsServices *graphics;    /* 3 */
    const vxSoundServices *sound;          /* 4 */
    const vxRequesterServices *requesters; /* 5 */
    const vxFontServices *fonts;           /* 6 */
    const vxFreeTypeServices *freetype;    /* 7 */
    const vxVmServices *vm;                /* 8 */
    const vxFontData *fontData;            /* 9 */
    const vxZlibServices *zlib;            /* 10 */
    const vxJpegServices *jpeg;            /* 11 */
    const vxPluginListServices *plugins;   /* 12 */
    const vxCodecServices *codecs;         /* 13 */
    const vxUnicodeServices *unicode;      /* 14 */
    const vxLocaleServices *locale;        /* 15 */
} PluginServiceTable;

/* ---- Brush records of the graphics services --------------------------------------------- */

/* The record LockBrush fills; UnLockBrush releases it. Planes are NULL when absent. */
typedef struct vxBrushLock {
    void *pixels;
    int32_t rowLength; /* in pixels */
    uint8_t *alpha;
    int32_t alphaBytesPerRow;
    uint8_t *mask; /* one bit per pixel, most significant first */
    int32_t maskBytesPerRow;
    int32_t pixelFormat;
    int32_t bytesPerPixel;
    int32_t width, height;
} vxBrushLock;

/* Flags of vxBrushPixels. */
enum { BRUSHPIXELS_ALPHA = 0x1, BRUSHPIXELS_KEY = 0x2, BRUSHPIXELS_VECTOR = 0x4 };

/* What CreateBrushFromPixels makes a brush of. The vector fields are the image loader's
   contract (GetImage, FreeImage, TransformImage) over the plug-in's own handle. */
typedef struct vxBrushPixels {
    const uint32_t *pixels; /* ARGB words, or NULL for an empty brush */
    int32_t rowLength;      /* in pixels */
    uint32_t keyColour;     /* with BRUSHPIXELS_KEY */
    uint32_t flags;
    void *handle;
    vxFunction get;
    vxFunction free;
    vxFunction transform;
} vxBrushPixels;

/* Tags of GetBrushPixels: 4 flags in (0x1 scale by the display's scale factor, 0x2 smooth);
   1 width, 2 height and 3 opaque (no mask, no alpha) are written through int32_t pointers. */
enum { BRUSHTAG_WIDTH = 1, BRUSHTAG_HEIGHT = 2, BRUSHTAG_OPAQUE = 3, BRUSHTAG_FLAGS = 4 };

/* ---- Pixel buffer, bitmap and sample records of the graphics and sound services ---------- */

/* The record LockBitMap fills; UnLockBitMap releases the lock it returns. */
typedef struct vxBitMapLock {
    void *pixels;
    int32_t rowLength; /* in pixels */
    int32_t pixelFormat;
    int32_t bytesPerPixel;
    int32_t width, height;
} vxBitMapLock;

/* A rectangle: clip tags of the pixel slots point at one. */
typedef struct vxPixelRect {
    int32_t x, y, width, height;
} vxPixelRect;

/* What BltPixels copies: a rectangle of pixels of 2 or 4 bytes between two buffers of the
   same format, through an 8-bit alpha plane or a 1-bit mask (most significant bit first),
   both addressed at the source coordinates. Both NULL: a plain copy. */
typedef struct vxPixelBlit {
    int32_t sourceX, sourceY, destX, destY, width, height;
    int32_t sourceRowLength, destRowLength; /* in pixels */
    int32_t pixelFormat, bytesPerPixel;
    const uint8_t *alpha;
    int32_t alphaBytesPerRow;
    const uint8_t *mask;
    int32_t maskBytesPerRow;
} vxPixelBlit;

/* Tags of the pixel slots: pixel format (default 10), row length in pixels (required), and a
   clip rectangle (a vxPixelRect pointer). BltPixels takes only the clip, as tag 1. */
enum { PIXTAG_FORMAT = 1, PIXTAG_ROWLENGTH = 2, PIXTAG_CLIP = 3, BLTTAG_CLIP = 1 };

/* What ScalePixels scales: a source rectangle into a destination rectangle of ARGB or other
   pixels of one format. */
typedef struct vxPixelScale {
    int32_t sourceX, sourceY, sourceWidth, sourceHeight, sourceRowLength;
    int32_t destX, destY, destWidth, destHeight, destRowLength;
    int32_t pixelFormat;
} vxPixelScale;

/* The record LockSample fills; UnLockSample releases the lock it returns. */
typedef struct vxSampleLock {
    void *data; /* the PCM frames */
    int64_t byteLength;
    int64_t frames;
    int32_t channels;
    int32_t bits;
    int32_t rate;
    uint32_t flags; /* SAMPLELOCK_* */
} vxSampleLock;

enum { SAMPLELOCK_BIGENDIAN = 0x1, SAMPLELOCK_SIGNED = 0x2 };

/* ---- Display adapter records and satellites ---------------------------------------------- */

/* Display adapter flags (PluginInfo.displayFlags, given at installation). */
enum {
    DISPADAPTER_FIXED = 0x1,         /* cannot be replaced */
    DISPADAPTER_SOFTWARE_OK = 0x4,   /* a refused video bitmap falls back to a software one */
    DISPADAPTER_SCALES = 0x8,        /* blits with scaling itself */
    DISPADAPTER_VIDEOBITMAPS = 0x10, /* provides video bitmaps */
    DISPADAPTER_OWNSBITMAPS = 0x20,  /* owns all bitmaps */
    DISPADAPTER_HWDOUBLEBUFFER = 0x40,
    DISPADAPTER_REALALPHA = 0x80, /* takes colours with a real alpha byte (255 opaque) */
    DISPADAPTER_SLEEP = 0x100,
    DISPADAPTER_VWAIT = 0x200,
    DISPADAPTER_MONITORS = 0x400,
    DISPADAPTER_GRABSCREEN = 0x800,
    DISPADAPTER_DRAWHIDDEN = 0x1000 /* draws into displays that are not open but have a handle */
};

/* The record handed to the display adapter's BltBitMap. */
typedef struct vxAdapterBlitRecord {
    int32_t sourceX, sourceY, destX, destY, width, height;
    int32_t scaledWidth, scaledHeight; /* both 0: no scaling */
    int32_t smooth;
    void *maskHandle;
    void *alphaHandle;
    const double *matrix; /* 2 x 2 transform of four doubles, or NULL */
    double transformX, transformY;
    int32_t transformFlag; /* -1 without a transform */
} vxAdapterBlitRecord;

/* Flags of the adapter's BltBitMap. */
enum { ADAPTERBLT_VIDEOSOURCE = 0x1, ADAPTERBLT_SOFTSCALED = 0x20 };

/* Satellite message kinds and their records. */
enum {
    SATMSG_BLIT = 0,
    SATMSG_RECTFILL = 1,
    SATMSG_LINE = 2,
    SATMSG_PIXEL = 3,
    SATMSG_SIZE = 4,
    SATMSG_VWAIT = 5 /* no record */
};
/* Source kinds of a satellite blit. */
enum { SATSRC_PIXELS = 1, SATSRC_VIDEOBITMAP = 2, SATSRC_HANDLE = 3 };

typedef struct vxSatelliteBlit {
    void *source; /* the pixels of a raw bitmap, or the adapter's bitmap handle */
    int32_t sourceKind;
    int32_t sourceWidth, sourceHeight;
    int32_t rowLength;   /* pixels, kind 1 only */
    int32_t pixelFormat; /* kind 1 only */
    void *videoMask;     /* 1-bit mask of the video areas, or NULL */
    int32_t videoMaskBytesPerRow;
    int32_t sourceX, sourceY, destX, destY, width, height;
} vxSatelliteBlit;

typedef struct vxSatelliteRect {
    int32_t x, y, width, height;
    uint32_t colour;
} vxSatelliteRect;

typedef struct vxSatelliteLine {
    int32_t x1, y1, x2, y2;
    uint32_t colour;
} vxSatelliteLine;

typedef struct vxSatellitePixel {
    int32_t x, y;
    uint32_t colour;
} vxSatellitePixel;

typedef struct vxSatelliteSize {
    int32_t width, height;
} vxSatelliteSize;

/* A satellite's callback: (satellite, message kind, message record, user data). */
typedef intptr_t (*vxSatelliteCallback)(void *satellite, int kind, void *data, void *userData);

/* Tags of AttachDisplaySatellite: 1, 2, 6, 7 receive sizes through an int32_t pointer. */
enum {
    SATTAG_WIDTH = 1,
    SATTAG_HEIGHT = 2,
    SATTAG_VALUE1 = 3,
    SATTAG_VALUE2 = 4,
    SATTAG_UNSCALED = 5,
    SATTAG_PICTUREWIDTH = 6,
    SATTAG_PICTUREHEIGHT = 7
};

/* Input that a satellite injects into its display (NotifySatellite): three words. */
enum {
    SATEVENT_MOUSEMOVE = 0,
    SATEVENT_LEFTBUTTON = 1,
    SATEVENT_RIGHTBUTTON = 2,
    SATEVENT_MIDDLEBUTTON = 3,
    SATEVENT_WHEEL = 4,
    SATEVENT_KEY = 5,
    SATEVENT_CHARACTER = 6,
    SATEVENT_USER = 7,
    SATEVENT_RAWKEY = 8
};

/* ---- Layout checks ---------------------------------------------------------------------- */

#define VXP_SLOTS(n) ((n) * sizeof(void *))
#define VXP_SUBTABLE_OFFSET(k) (8 + (k) * sizeof(void *))
#define VXP_AT(type, field, offset) VXP_ASSERT(offsetof(type, field) == (offset), #type "." #field)
#define VXP_SLOT(type, field, n) VXP_AT(type, field, VXP_SLOTS(n))

VXP_ASSERT(sizeof(void *) == 8, "the interface is laid out for 64-bit plug-ins");

VXP_AT(PluginInfo, capabilities, 0);
VXP_AT(PluginInfo, version, 4);
VXP_AT(PluginInfo, revision, 8);
VXP_AT(PluginInfo, requiredVersion, 12);
VXP_AT(PluginInfo, requiredRevision, 16);
VXP_AT(PluginInfo, name, 24);
VXP_AT(PluginInfo, moduleName, 32);
VXP_AT(PluginInfo, author, 40);
VXP_AT(PluginInfo, description, 48);
VXP_AT(PluginInfo, copyright, 56);
VXP_AT(PluginInfo, url, 64);
VXP_AT(PluginInfo, date, 72);
VXP_AT(PluginInfo, settings, 80);
VXP_AT(PluginInfo, helpFile, 88);
VXP_AT(PluginInfo, callingKind, 96);
VXP_AT(PluginInfo, fileTypes, 104);
VXP_AT(PluginInfo, displayHardwareFeatures, 112);
VXP_AT(PluginInfo, displayPixelFormat, 116);
VXP_AT(PluginInfo, disabled, 120);
VXP_AT(PluginInfo, userWord, 128);
VXP_AT(PluginInfo, displayTag2, 136);
VXP_AT(PluginInfo, audioHandle, 144);
VXP_AT(PluginInfo, audioBufferSize, 152);
VXP_AT(PluginInfo, audioChannels, 156);
VXP_AT(PluginInfo, displayFlags, 160);
VXP_AT(PluginInfo, requesterFlags, 164);
VXP_AT(PluginInfo, timerFlags, 168);
VXP_AT(PluginInfo, audioFlags, 172);
VXP_AT(PluginInfo, fileAdapterFlags, 176);
VXP_AT(PluginInfo, dirAdapterFlags, 180);
VXP_AT(PluginInfo, imageLoaderFlags, 184);
VXP_AT(PluginInfo, animLoaderFlags, 188);
VXP_AT(PluginInfo, soundLoaderFlags, 192);
VXP_AT(PluginInfo, videoLoaderFlags, 196);
VXP_AT(PluginInfo, networkAdapterFlags, 200);
VXP_AT(PluginInfo, extensions, 204);
VXP_AT(PluginInfo, onRequest, 332);
VXP_AT(PluginInfo, libraryInitialised, 336);
VXP_AT(PluginInfo, required, 340);
VXP_AT(PluginInfo, InitPlugin, 344);
VXP_AT(PluginInfo, ClosePlugin, 352);
VXP_AT(PluginInfo, image, 360);
VXP_AT(PluginInfo, anim, 400);
VXP_AT(PluginInfo, sound, 440);
VXP_AT(PluginInfo, vector, 480);
VXP_AT(PluginInfo, video, 544);
VXP_AT(PluginInfo, library, 632);
VXP_AT(PluginInfo, convert, 704);
VXP_AT(PluginInfo, imageSaver, 720);
VXP_AT(PluginInfo, imageSaverFormats, 736);
VXP_AT(PluginInfo, animSaver, 744);
VXP_AT(PluginInfo, animSaverFormats, 776);
VXP_AT(PluginInfo, sampleSaver, 784);
VXP_AT(PluginInfo, sampleSaverFormats, 800);
VXP_AT(PluginInfo, RequirePlugin, 808);
VXP_AT(PluginInfo, display, 816);
VXP_AT(PluginInfo, timer, 1168);
VXP_AT(PluginInfo, requester, 1184);
VXP_AT(PluginInfo, file, 1248);
VXP_AT(PluginInfo, dir, 1336);
VXP_AT(PluginInfo, audio, 1368);
VXP_AT(PluginInfo, GetExtensions, 1408);
VXP_AT(PluginInfo, network, 1416);
VXP_ASSERT(sizeof(PluginInfo) == 1456, "PluginInfo size");
VXP_AT(PluginInfo, extensions[17], 204 + 4 * 17);

VXP_AT(StreamOpenRecord, frameTotal, 0);
VXP_AT(StreamOpenRecord, channels, 4);
VXP_AT(StreamOpenRecord, bits, 8);
VXP_AT(StreamOpenRecord, rate, 12);
VXP_AT(StreamOpenRecord, flags, 16);
VXP_AT(StreamOpenRecord, subsong, 20);
VXP_AT(StreamOpenRecord, subsongCount, 24);
VXP_AT(StreamOpenRecord, adapter, 32);
VXP_ASSERT(sizeof(StreamOpenRecord) == 40, "StreamOpenRecord size");
VXP_AT(AnimOpenRecord, width, 0);
VXP_AT(AnimOpenRecord, height, 4);
VXP_AT(AnimOpenRecord, frameCount, 12);
VXP_AT(AnimOpenRecord, alpha, 16);
VXP_AT(AnimOpenRecord, adapter, 24);
VXP_AT(AnimOpenRecord, loadTransparency, 32);
VXP_ASSERT(sizeof(AnimOpenRecord) == 40, "AnimOpenRecord size");
VXP_AT(AnimFrameRecord, alpha, 16);
VXP_AT(AnimFrameRecord, transparent, 20);
VXP_AT(AnimFrameRecord, flagged, 28);
VXP_ASSERT(sizeof(AnimFrameRecord) == 32, "AnimFrameRecord size");
VXP_AT(StreamReadRecord, buffer, 0);
VXP_AT(StreamReadRecord, wanted, 8);
VXP_AT(StreamReadRecord, delivered, 12);
VXP_AT(StreamReadRecord, end, 16);
VXP_ASSERT(sizeof(StreamReadRecord) == 24, "StreamReadRecord size");
VXP_AT(VideoOpenInfo, width, 0);
VXP_AT(VideoOpenInfo, argb, 28);
VXP_AT(VideoOpenInfo, flags, 32);
VXP_AT(VideoOpenInfo, frameDuration, 40);
VXP_AT(VideoOpenInfo, streamSizeHigh, 48);
VXP_AT(VideoOpenInfo, streamSizeLow, 52);
VXP_AT(VideoOpenInfo, adapter, 56);
VXP_ASSERT(sizeof(VideoOpenInfo) == 64, "VideoOpenInfo size");
VXP_AT(VideoPacketInfo, type, 8);
VXP_AT(VideoPacketInfo, size, 12);
VXP_AT(VideoPacketInfo, timeStamp, 24);
VXP_ASSERT(sizeof(VideoPacketInfo) == 32, "VideoPacketInfo size");
VXP_AT(VideoFrameInfo, pitches, 8);
VXP_AT(VideoFrameInfo, repeat, 16);
VXP_AT(VideoFrameInfo, position, 20);
VXP_AT(VideoFrameInfo, timeStamp, 24);
VXP_AT(VideoFrameInfo, bestTimeStamp, 32);
VXP_ASSERT(sizeof(VideoFrameInfo) == 40, "VideoFrameInfo size");
VXP_AT(VideoAudioInfo, size, 8);
VXP_AT(VideoAudioInfo, written, 12);
VXP_AT(VideoAudioInfo, done, 16);
VXP_ASSERT(sizeof(VideoAudioInfo) == 24, "VideoAudioInfo size");
VXP_AT(SampleSaveRecord, data, 0);
VXP_AT(SampleSaveRecord, byteLength, 8);
VXP_AT(SampleSaveRecord, frames, 12);
VXP_AT(SampleSaveRecord, channels, 16);
VXP_AT(SampleSaveRecord, bits, 20);
VXP_AT(SampleSaveRecord, pitch, 24);
VXP_AT(SampleSaveRecord, flags, 28);
VXP_AT(SampleSaveRecord, format, 32);
VXP_ASSERT(sizeof(SampleSaveRecord) == 40, "SampleSaveRecord size");
VXP_AT(IconImage, pixels, 8);
VXP_AT(IconImage, width, 16);
VXP_AT(IconImage, flags, 24);
VXP_ASSERT(sizeof(IconImage) == 32, "IconImage size");
VXP_AT(ImageSaveRequest, palette, 8);
VXP_AT(ImageSaveRequest, width, 16);
VXP_AT(ImageSaveRequest, format, 48);
VXP_AT(AnimSaveFrame, pixels, 0);
VXP_AT(AnimSaveFrame, palette, 8);
VXP_AT(AnimSaveFrame, bytesPerRow, 16);
VXP_AT(AnimSaveFrame, colours, 20);
VXP_AT(AnimSaveFrame, transparentPen, 24);
VXP_AT(AnimSaveFrame, delay, 28);
VXP_AT(AnimSaveFrame, flags, 32);
VXP_AT(AnimSaveFrame, format, 36);
VXP_ASSERT(sizeof(AnimSaveFrame) == 40, "AnimSaveFrame size");
VXP_AT(ImageLoadContext, width, 0);
VXP_AT(ImageLoadContext, flags, 24);
VXP_AT(ImageLoadContext, smooth, 44);
VXP_AT(ImageLoadContext, adapter, 48);
VXP_AT(PluginFileType, next, 0);
VXP_AT(PluginFileType, type, 8);
VXP_AT(PluginFileType, name, 16);
VXP_AT(PluginFileType, mimeType, 24);
VXP_AT(PluginFileType, extensions, 32);
VXP_AT(PluginFileType, formatId, 40);
VXP_AT(PluginFileType, flags, 44);
VXP_AT(PluginTimeRecord, recordSize, 0);
VXP_AT(PluginTimeRecord, utcOffset, 40);
VXP_AT(PluginTimeRecord, zone, 48);
VXP_AT(PluginStatRecord, flags, 4);
VXP_AT(PluginStatRecord, size, 8);
VXP_AT(PluginStatRecord, accessed, 16);
VXP_AT(PluginStatRecord, modified, 20);
VXP_AT(PluginStatRecord, changed, 24);
VXP_AT(vxBuffer, p, 0);
VXP_AT(vxBuffer, level, 8);
VXP_AT(vxBuffer, state, 16);
VXP_AT(vxBuffer, area, 24);
VXP_AT(vxRequireTag, next, 0);
VXP_AT(vxRequireTag, key, 8);
VXP_AT(vxRequireTag, string, 16);
VXP_AT(vxRequireTag, number, 24);
VXP_AT(vxSaverFormat, flags, 0);
VXP_AT(vxSaverFormat, id, 4);
VXP_AT(vxSaverFormat, name, 8);
VXP_AT(ImageLoadContext, height, 4);
VXP_AT(ImageLoadContext, rowLength, 8);
VXP_AT(ImageLoadContext, hasAlpha, 12);
VXP_AT(ImageLoadContext, loadAlpha, 16);
VXP_AT(ImageLoadContext, isVector, 20);
VXP_AT(ImageLoadContext, requestedWidth, 28);
VXP_AT(ImageLoadContext, requestedHeight, 32);
VXP_AT(ImageLoadContext, unscaledWidth, 36);
VXP_AT(ImageLoadContext, unscaledHeight, 40);
VXP_ASSERT(sizeof(ImageLoadContext) == 56, "ImageLoadContext size");
VXP_ASSERT(sizeof(PluginFileType) == 48, "PluginFileType size");
VXP_ASSERT(sizeof(PluginTimeRecord) == 56, "PluginTimeRecord size");
VXP_ASSERT(sizeof(PluginStatRecord) == 32, "PluginStatRecord size");
VXP_ASSERT(sizeof(vxBuffer) == 1048, "vxBuffer size");
VXP_ASSERT(sizeof(vxSaverFormat) == 16, "vxSaverFormat size");
VXP_AT(vxTagItem, tag, 0);
VXP_AT(vxTagItem, value, 8);
VXP_AT(vxCommandEntry, name, 0);
VXP_AT(vxCommandEntry, function, 8);
VXP_AT(vxConstantEntry, name, 0);
VXP_AT(vxConstantEntry, string, 8);
VXP_AT(vxConstantEntry, value, 16);
VXP_AT(vxObjectId, id, 0);
VXP_AT(vxObjectId, handle, 8);
VXP_AT(vxNewId, id, 0);
VXP_AT(vxNewId, wasNil, 4);
VXP_AT(vxTransform, sx, 0);
VXP_AT(vxTransform, rx, 8);
VXP_AT(vxTransform, ry, 16);
VXP_AT(vxTransform, sy, 24);
VXP_AT(vxTransform, x, 32);
VXP_AT(vxTransform, y, 40);
VXP_AT(vxTime, seconds, 0);
VXP_AT(vxTime, microseconds, 4);
VXP_AT(PluginListNode, next, 0);
VXP_AT(PluginListNode, info, 8);
VXP_AT(PluginTimeRecord, seconds, 4);
VXP_AT(PluginTimeRecord, minutes, 8);
VXP_AT(PluginTimeRecord, hours, 12);
VXP_AT(PluginTimeRecord, dayOfMonth, 16);
VXP_AT(PluginTimeRecord, month, 20);
VXP_AT(PluginTimeRecord, year, 24);
VXP_AT(PluginTimeRecord, dayOfWeek, 28);
VXP_AT(PluginTimeRecord, dayOfYear, 32);
VXP_AT(PluginTimeRecord, daylightSaving, 36);
VXP_AT(PluginStatRecord, reserved, 0);

VXP_SLOT(vxImageLoaderSlots, IsImage, 0);
VXP_SLOT(vxImageLoaderSlots, LoadImage, 1);
VXP_SLOT(vxImageLoaderSlots, GetImage, 2);
VXP_SLOT(vxImageLoaderSlots, FreeImage, 3);
VXP_SLOT(vxImageLoaderSlots, TransformImage, 4);
VXP_ASSERT(sizeof(vxImageLoaderSlots) == VXP_SLOTS(5), "vxImageLoaderSlots slot count");
VXP_SLOT(vxLibrarySlots, GetBaseTable, 0);
VXP_SLOT(vxLibrarySlots, GetCommands, 1);
VXP_SLOT(vxLibrarySlots, GetConstants, 2);
VXP_SLOT(vxLibrarySlots, InitLibrary, 3);
VXP_SLOT(vxLibrarySlots, FreeLibrary, 4);
VXP_SLOT(vxLibrarySlots, GetLibraryCount, 5);
VXP_SLOT(vxLibrarySlots, SetCurrentLibrary, 6);
VXP_SLOT(vxLibrarySlots, GetHelpStrings, 7);
VXP_SLOT(vxLibrarySlots, PushUpvalues, 8);
VXP_ASSERT(sizeof(vxLibrarySlots) == VXP_SLOTS(9), "vxLibrarySlots slot count");
VXP_SLOT(vxImageSaverSlots, RegisterImageSaver, 0);
VXP_SLOT(vxImageSaverSlots, SaveImage, 1);
VXP_ASSERT(sizeof(vxImageSaverSlots) == VXP_SLOTS(2), "vxImageSaverSlots slot count");
VXP_SLOT(vxAnimSaverSlots, RegisterAnimSaver, 0);
VXP_SLOT(vxAnimSaverSlots, BeginAnimStream, 1);
VXP_SLOT(vxAnimSaverSlots, WriteAnimFrame, 2);
VXP_SLOT(vxAnimSaverSlots, FinishAnimStream, 3);
VXP_ASSERT(sizeof(vxAnimSaverSlots) == VXP_SLOTS(4), "vxAnimSaverSlots slot count");
VXP_SLOT(vxSampleSaverSlots, RegisterSampleSaver, 0);
VXP_SLOT(vxSampleSaverSlots, SaveSample, 1);
VXP_ASSERT(sizeof(vxSampleSaverSlots) == VXP_SLOTS(2), "vxSampleSaverSlots slot count");
VXP_SLOT(vxAnimLoaderSlots, OpenAnim, 0);
VXP_SLOT(vxAnimLoaderSlots, LoadFrame, 1);
VXP_SLOT(vxAnimLoaderSlots, FreeFrame, 2);
VXP_SLOT(vxAnimLoaderSlots, GetFrameDelay, 3);
VXP_SLOT(vxAnimLoaderSlots, CloseAnim, 4);
VXP_ASSERT(sizeof(vxAnimLoaderSlots) == VXP_SLOTS(5), "vxAnimLoaderSlots slot count");
VXP_SLOT(vxSoundLoaderSlots, OpenStream, 0);
VXP_SLOT(vxSoundLoaderSlots, CloseStream, 1);
VXP_SLOT(vxSoundLoaderSlots, SeekStream, 2);
VXP_SLOT(vxSoundLoaderSlots, StreamSamples, 3);
VXP_SLOT(vxSoundLoaderSlots, GetFormatName, 4);
VXP_ASSERT(sizeof(vxSoundLoaderSlots) == VXP_SLOTS(5), "vxSoundLoaderSlots slot count");
VXP_SLOT(vxVectorSlots, GetPathExtents, 0);
VXP_SLOT(vxVectorSlots, DrawPath, 1);
VXP_SLOT(vxVectorSlots, TranslatePath, 2);
VXP_SLOT(vxVectorSlots, GetCurrentPoint, 3);
VXP_SLOT(vxVectorSlots, CreateVectorFont, 4);
VXP_SLOT(vxVectorSlots, FreeVectorFont, 5);
VXP_SLOT(vxVectorSlots, OpenFont, 6);
VXP_SLOT(vxVectorSlots, CloseFont, 7);
VXP_ASSERT(sizeof(vxVectorSlots) == VXP_SLOTS(8), "vxVectorSlots slot count");
VXP_AT(vxPathPoint, relative, 4);
VXP_AT(vxPathPoint, x, 8);
VXP_AT(vxPathPoint, y, 16);
VXP_ASSERT(sizeof(vxPathPoint) == 24, "vxPathPoint layout");
VXP_AT(vxPathCurve, x1, 8);
VXP_AT(vxPathCurve, y3, 48);
VXP_ASSERT(sizeof(vxPathCurve) == 56, "vxPathCurve layout");
VXP_AT(vxPathArc, centreX, 4);
VXP_AT(vxPathArc, centreY, 12);
VXP_AT(vxPathArc, radiusX, 20);
VXP_AT(vxPathArc, radiusY, 28);
VXP_AT(vxPathArc, startAngle, 36);
VXP_AT(vxPathArc, endAngle, 44);
VXP_AT(vxPathArc, clockwise, 52);
VXP_ASSERT(sizeof(vxPathArc) == 56, "vxPathArc layout");
VXP_AT(vxPathBox, x, 4);
VXP_AT(vxPathBox, height, 28);
VXP_AT(vxPathBox, corners, 36);
VXP_ASSERT(sizeof(vxPathBox) == 52, "vxPathBox layout");
VXP_AT(vxPathText, font, 4);
VXP_AT(vxPathText, size, 12);
VXP_ASSERT(sizeof(vxPathText) == 16, "vxPathText layout");
VXP_AT(VectorEngineStyle, lineJoin, 0);
VXP_AT(VectorEngineStyle, lineCap, 4);
VXP_AT(VectorEngineStyle, fillRule, 8);
VXP_AT(VectorEngineStyle, antiAlias, 12);
VXP_AT(VectorEngineStyle, dashOffset, 16);
VXP_AT(VectorEngineStyle, dashes, 24);
VXP_AT(VectorEngineStyle, dashCount, 32);
VXP_AT(VectorEngineStyle, miterLimit, 40);
VXP_ASSERT(sizeof(VectorEngineStyle) == 48, "VectorEngineStyle layout");
VXP_AT(VectorExtentsRequest, path, 0);
VXP_AT(VectorExtentsRequest, style, 8);
VXP_AT(VectorExtentsRequest, filled, 16);
VXP_AT(VectorExtentsRequest, lineWidth, 20);
VXP_AT(VectorExtentsRequest, xOffset, 24);
VXP_AT(VectorExtentsRequest, yOffset, 32);
VXP_AT(VectorExtentsRequest, minX, 40);
VXP_AT(VectorExtentsRequest, minY, 48);
VXP_AT(VectorExtentsRequest, maxX, 56);
VXP_AT(VectorExtentsRequest, maxY, 64);
VXP_AT(VectorExtentsRequest, transform, 72);
VXP_ASSERT(sizeof(VectorExtentsRequest) == 80, "VectorExtentsRequest layout");
VXP_AT(VectorDrawRequest, path, 0);
VXP_AT(VectorDrawRequest, style, 8);
VXP_AT(VectorDrawRequest, filled, 16);
VXP_AT(VectorDrawRequest, lineWidth, 20);
VXP_AT(VectorDrawRequest, zero, 24);
VXP_AT(VectorDrawRequest, plane, 32);
VXP_AT(VectorDrawRequest, bytesPerRow, 40);
VXP_AT(VectorDrawRequest, width, 44);
VXP_AT(VectorDrawRequest, height, 48);
VXP_AT(VectorDrawRequest, reserved, 52);
VXP_AT(VectorDrawRequest, offsetX, 56);
VXP_AT(VectorDrawRequest, offsetY, 64);
VXP_AT(VectorDrawRequest, engineOffsetX, 72);
VXP_AT(VectorDrawRequest, engineOffsetY, 80);
VXP_AT(VectorDrawRequest, transform, 88);
VXP_ASSERT(sizeof(VectorDrawRequest) == 96, "VectorDrawRequest layout");
VXP_AT(VectorTranslateRequest, path, 0);
VXP_AT(VectorTranslateRequest, reserved, 8);
VXP_AT(VectorTranslateRequest, x, 16);
VXP_AT(VectorTranslateRequest, y, 24);
VXP_ASSERT(sizeof(VectorTranslateRequest) == 32, "VectorTranslateRequest layout");
VXP_SLOT(vxVideoSlots, OpenVideo, 0);
VXP_SLOT(vxVideoSlots, CloseVideo, 1);
VXP_SLOT(vxVideoSlots, NextPacket, 2);
VXP_SLOT(vxVideoSlots, FreePacket, 3);
VXP_SLOT(vxVideoSlots, DecodeVideoFrame, 4);
VXP_SLOT(vxVideoSlots, DecodeAudioFrame, 5);
VXP_SLOT(vxVideoSlots, SeekVideo, 6);
VXP_SLOT(vxVideoSlots, FlushAudio, 7);
VXP_SLOT(vxVideoSlots, FlushVideo, 8);
VXP_SLOT(vxVideoSlots, GetVideoFrames, 9);
VXP_SLOT(vxVideoSlots, GetVideoFormat, 10);
VXP_ASSERT(sizeof(vxVideoSlots) == VXP_SLOTS(11), "vxVideoSlots slot count");
VXP_SLOT(vxConvertSlots, GetScript, 0);
VXP_SLOT(vxConvertSlots, FreeScript, 1);
VXP_ASSERT(sizeof(vxConvertSlots) == VXP_SLOTS(2), "vxConvertSlots slot count");
VXP_SLOT(vxDisplayAdapterSlots, HandleEvents, 0);
VXP_SLOT(vxDisplayAdapterSlots, WaitEvents, 1);
VXP_SLOT(vxDisplayAdapterSlots, ForceEventLoopIteration, 2);
VXP_SLOT(vxDisplayAdapterSlots, Sleep, 3);
VXP_SLOT(vxDisplayAdapterSlots, VWait, 4);
VXP_SLOT(vxDisplayAdapterSlots, DetermineBorderSizes, 5);
VXP_SLOT(vxDisplayAdapterSlots, OpenDisplay, 6);
VXP_SLOT(vxDisplayAdapterSlots, CloseDisplay, 7);
VXP_SLOT(vxDisplayAdapterSlots, ChangeBufferSize, 8);
VXP_SLOT(vxDisplayAdapterSlots, ShowHideDisplay, 9);
VXP_SLOT(vxDisplayAdapterSlots, SizeMoveDisplay, 10);
VXP_SLOT(vxDisplayAdapterSlots, SetDisplayTitle, 11);
VXP_SLOT(vxDisplayAdapterSlots, ActivateDisplay, 12);
VXP_SLOT(vxDisplayAdapterSlots, SetDisplayAttributes, 13);
VXP_SLOT(vxDisplayAdapterSlots, CreatePointer, 14);
VXP_SLOT(vxDisplayAdapterSlots, FreePointer, 15);
VXP_SLOT(vxDisplayAdapterSlots, SetPointer, 16);
VXP_SLOT(vxDisplayAdapterSlots, ShowHidePointer, 17);
VXP_SLOT(vxDisplayAdapterSlots, MovePointer, 18);
VXP_SLOT(vxDisplayAdapterSlots, GetMousePos, 19);
VXP_SLOT(vxDisplayAdapterSlots, GetQualifiers, 20);
VXP_SLOT(vxDisplayAdapterSlots, BltBitMap, 21);
VXP_SLOT(vxDisplayAdapterSlots, RectFill, 22);
VXP_SLOT(vxDisplayAdapterSlots, WritePixel, 23);
VXP_SLOT(vxDisplayAdapterSlots, Line, 24);
VXP_SLOT(vxDisplayAdapterSlots, GetMonitorInfo, 25);
VXP_SLOT(vxDisplayAdapterSlots, FreeMonitorInfo, 26);
VXP_SLOT(vxDisplayAdapterSlots, GrabScreenPixels, 27);
VXP_SLOT(vxDisplayAdapterSlots, FreeGrabScreenPixels, 28);
VXP_SLOT(vxDisplayAdapterSlots, AdapterMainLoop, 29);
VXP_SLOT(vxDisplayAdapterSlots, BeginDoubleBuffer, 30);
VXP_SLOT(vxDisplayAdapterSlots, EndDoubleBuffer, 31);
VXP_SLOT(vxDisplayAdapterSlots, Flip, 32);
VXP_SLOT(vxDisplayAdapterSlots, Cls, 33);
VXP_SLOT(vxDisplayAdapterSlots, AllocVideoBitMap, 34);
VXP_SLOT(vxDisplayAdapterSlots, FreeVideoBitMap, 35);
VXP_SLOT(vxDisplayAdapterSlots, ReadVideoPixels, 36);
VXP_SLOT(vxDisplayAdapterSlots, FreeVideoPixels, 37);
VXP_SLOT(vxDisplayAdapterSlots, DoVideoBitMapMethod, 38);
VXP_SLOT(vxDisplayAdapterSlots, AllocBitMap, 39);
VXP_SLOT(vxDisplayAdapterSlots, FreeBitMap, 40);
VXP_SLOT(vxDisplayAdapterSlots, LockBitMap, 41);
VXP_SLOT(vxDisplayAdapterSlots, UnLockBitMap, 42);
VXP_SLOT(vxDisplayAdapterSlots, GetBitMapAttr, 43);
VXP_ASSERT(sizeof(vxDisplayAdapterSlots) == VXP_SLOTS(44), "vxDisplayAdapterSlots slot count");
VXP_SLOT(vxTimerAdapterSlots, RegisterTimer, 0);
VXP_SLOT(vxTimerAdapterSlots, FreeTimer, 1);
VXP_ASSERT(sizeof(vxTimerAdapterSlots) == VXP_SLOTS(2), "vxTimerAdapterSlots slot count");
VXP_SLOT(vxRequesterAdapterSlots, SystemRequest, 0);
VXP_SLOT(vxRequesterAdapterSlots, FileRequest, 1);
VXP_SLOT(vxRequesterAdapterSlots, PathRequest, 2);
VXP_SLOT(vxRequesterAdapterSlots, StringRequest, 3);
VXP_SLOT(vxRequesterAdapterSlots, ListRequest, 4);
VXP_SLOT(vxRequesterAdapterSlots, FontRequest, 5);
VXP_SLOT(vxRequesterAdapterSlots, ColorRequest, 6);
VXP_SLOT(vxRequesterAdapterSlots, FreeRequest, 7);
VXP_ASSERT(sizeof(vxRequesterAdapterSlots) == VXP_SLOTS(8), "vxRequesterAdapterSlots slot count");
VXP_SLOT(vxAudioAdapterSlots, OpenAudio, 0);
VXP_SLOT(vxAudioAdapterSlots, CloseAudio, 1);
VXP_SLOT(vxAudioAdapterSlots, AllocAudioChannel, 2);
VXP_SLOT(vxAudioAdapterSlots, FreeAudioChannel, 3);
VXP_SLOT(vxAudioAdapterSlots, SetChannelAttributes, 4);
VXP_ASSERT(sizeof(vxAudioAdapterSlots) == VXP_SLOTS(5), "vxAudioAdapterSlots slot count");
VXP_SLOT(vxNetworkAdapterSlots, OpenConnection, 0);
VXP_SLOT(vxNetworkAdapterSlots, CloseConnection, 1);
VXP_SLOT(vxNetworkAdapterSlots, GetConnectionInfo, 2);
VXP_SLOT(vxNetworkAdapterSlots, ReceiveData, 3);
VXP_SLOT(vxNetworkAdapterSlots, SendData, 4);
VXP_ASSERT(sizeof(vxNetworkAdapterSlots) == VXP_SLOTS(5), "vxNetworkAdapterSlots slot count");
VXP_AT(PluginServiceTable, runtime, VXP_SUBTABLE_OFFSET(0));
VXP_AT(PluginServiceTable, system, VXP_SUBTABLE_OFFSET(1));
VXP_AT(PluginServiceTable, files, VXP_SUBTABLE_OFFSET(2));
VXP_AT(PluginServiceTable, graphics, VXP_SUBTABLE_OFFSET(3));
VXP_AT(PluginServiceTable, sound, VXP_SUBTABLE_OFFSET(4));
VXP_AT(PluginServiceTable, requesters, VXP_SUBTABLE_OFFSET(5));
VXP_AT(PluginServiceTable, fonts, VXP_SUBTABLE_OFFSET(6));
VXP_AT(PluginServiceTable, freetype, VXP_SUBTABLE_OFFSET(7));
VXP_AT(PluginServiceTable, vm, VXP_SUBTABLE_OFFSET(8));
VXP_AT(PluginServiceTable, fontData, VXP_SUBTABLE_OFFSET(9));
VXP_AT(PluginServiceTable, zlib, VXP_SUBTABLE_OFFSET(10));
VXP_AT(PluginServiceTable, jpeg, VXP_SUBTABLE_OFFSET(11));
VXP_AT(PluginServiceTable, plugins, VXP_SUBTABLE_OFFSET(12));
VXP_AT(PluginServiceTable, codecs, VXP_SUBTABLE_OFFSET(13));
VXP_AT(PluginServiceTable, unicode, VXP_SUBTABLE_OFFSET(14));
VXP_AT(PluginServiceTable, locale, VXP_SUBTABLE_OFFSET(15));
VXP_ASSERT(sizeof(PluginServiceTable) == VXP_SUBTABLE_OFFSET(16), "PluginServiceTable size");

VXP_SLOT(vxRuntimeLibrary, malloc, 0);
VXP_SLOT(vxRuntimeLibrary, calloc, 1);
VXP_SLOT(vxRuntimeLibrary, realloc, 2);
VXP_SLOT(vxRuntimeLibrary, free, 3);
VXP_SLOT(vxRuntimeLibrary, strdup, 4);
VXP_SLOT(vxRuntimeLibrary, fopen, 5);
VXP_SLOT(vxRuntimeLibrary, fclose, 6);
VXP_SLOT(vxRuntimeLibrary, fseek, 7);
VXP_SLOT(vxRuntimeLibrary, ftell, 8);
VXP_SLOT(vxRuntimeLibrary, fread, 9);
VXP_SLOT(vxRuntimeLibrary, fwrite, 10);
VXP_SLOT(vxRuntimeLibrary, fgetc, 11);
VXP_SLOT(vxRuntimeLibrary, fputc, 12);
VXP_SLOT(vxRuntimeLibrary, ferror, 13);
VXP_SLOT(vxRuntimeLibrary, feof, 14);
VXP_SLOT(vxRuntimeLibrary, vfprintf, 15);
VXP_SLOT(vxRuntimeLibrary, vsnprintf, 16);
VXP_SLOT(vxRuntimeLibrary, vprintf, 17);
VXP_SLOT(vxRuntimeLibrary, qsort, 18);
VXP_SLOT(vxRuntimeLibrary, vsscanf, 19);
VXP_SLOT(vxRuntimeLibrary, strtod, 20);
VXP_SLOT(vxRuntimeLibrary, strtol, 21);
VXP_SLOT(vxRuntimeLibrary, strtoul, 22);
VXP_SLOT(vxRuntimeLibrary, pure_stricmp, 23);
VXP_SLOT(vxRuntimeLibrary, pure_strnicmp, 24);
VXP_SLOT(vxRuntimeLibrary, pure_tolower, 25);
VXP_SLOT(vxRuntimeLibrary, pure_toupper, 26);
VXP_SLOT(vxRuntimeLibrary, pure_strtolwr, 27);
VXP_SLOT(vxRuntimeLibrary, pure_strtoupr, 28);
VXP_SLOT(vxRuntimeLibrary, gettimeofday, 29);
VXP_SLOT(vxRuntimeLibrary, time, 30);
VXP_SLOT(vxRuntimeLibrary, lrint, 31);
VXP_SLOT(vxRuntimeLibrary, localtime, 32);
VXP_SLOT(vxRuntimeLibrary, gmtime, 33);
VXP_SLOT(vxRuntimeLibrary, asctime, 34);
VXP_SLOT(vxRuntimeLibrary, ctime, 35);
VXP_SLOT(vxRuntimeLibrary, mktime, 36);
VXP_SLOT(vxRuntimeLibrary, strftime, 37);
VXP_SLOT(vxRuntimeLibrary, clock, 38);
VXP_SLOT(vxRuntimeLibrary, difftime, 39);
VXP_SLOT(vxRuntimeLibrary, clearerr, 40);
VXP_SLOT(vxRuntimeLibrary, fileno, 41);
VXP_SLOT(vxRuntimeLibrary, fflush, 42);
VXP_SLOT(vxRuntimeLibrary, fstat, 43);
VXP_SLOT(vxRuntimeLibrary, stat, 44);
VXP_SLOT(vxRuntimeLibrary, vfscanf, 45);
VXP_SLOT(vxRuntimeLibrary, ungetc, 46);
VXP_SLOT(vxRuntimeLibrary, rename, 47);
VXP_SLOT(vxRuntimeLibrary, remove, 48);
VXP_SLOT(vxRuntimeLibrary, get_errno, 49);
VXP_SLOT(vxRuntimeLibrary, set_errno, 50);
VXP_SLOT(vxRuntimeLibrary, strerror, 51);
VXP_SLOT(vxRuntimeLibrary, stdin_stream, 52);
VXP_SLOT(vxRuntimeLibrary, stdout_stream, 53);
VXP_SLOT(vxRuntimeLibrary, stderr_stream, 54);
VXP_SLOT(vxRuntimeLibrary, errno_address, 55);
VXP_SLOT(vxRuntimeLibrary, fputs, 56);
VXP_SLOT(vxRuntimeLibrary, fgets, 57);
VXP_ASSERT(sizeof(vxRuntimeLibrary) == VXP_SLOTS(58), "vxRuntimeLibrary slot count");

VXP_SLOT(vxSystemServices, SystemAttrTags, 0);
VXP_SLOT(vxSystemServices, vx_RegisterError, 1);
VXP_SLOT(vxSystemServices, vx_SetErrorString, 2);
VXP_SLOT(vxSystemServices, SetErrorNumber, 3);
VXP_SLOT(vxSystemServices, GetErrorText, 4);
VXP_SLOT(vxSystemServices, OsGetTime, 5);
VXP_SLOT(vxSystemServices, OsSubTime, 6);
VXP_SLOT(vxSystemServices, OsAddTime, 7);
VXP_SLOT(vxSystemServices, OsCompareTime, 8);
VXP_SLOT(vxSystemServices, OsDelay, 9);
VXP_SLOT(vxSystemServices, GetDateString, 10);
VXP_SLOT(vxSystemServices, vxos_AllocVec, 11);
VXP_SLOT(vxSystemServices, vxos_FreeVec, 12);
VXP_SLOT(vxSystemServices, AddHook, 13);
VXP_SLOT(vxSystemServices, AddEventHandler, 14);
VXP_SLOT(vxSystemServices, PostAdapterEvent, 15);
VXP_SLOT(vxSystemServices, NotifySatellite, 16);
VXP_SLOT(vxSystemServices, RegisterPluginObjectType, 17);
VXP_SLOT(vxSystemServices, FreeObjectData, 18);
VXP_SLOT(vxSystemServices, AddPluginFileType, 19);
VXP_SLOT(vxSystemServices, ServiceEvents, 20);
VXP_SLOT(vxSystemServices, AddPluginHook, 21);
VXP_SLOT(vxSystemServices, RemovePluginHook, 22);
VXP_SLOT(vxSystemServices, AddPluginHookCommand, 23);
VXP_SLOT(vxSystemServices, SetPluginHookErrorHandler, 24);
VXP_SLOT(vxSystemServices, GetPluginHookErrorHandler, 25);
VXP_SLOT(vxSystemServices, SetPluginHookDisabled, 26);
VXP_SLOT(vxSystemServices, PostAdapterEventVm, 27);
VXP_SLOT(vxSystemServices, PollAdapterEvents, 28);
VXP_SLOT(vxSystemServices, WaitAdapterEvents, 29);
VXP_SLOT(vxSystemServices, OsCreateMutex, 30);
VXP_SLOT(vxSystemServices, OsFreeMutex, 31);
VXP_SLOT(vxSystemServices, OsLockMutex, 32);
VXP_SLOT(vxSystemServices, OsUnlockMutex, 33);
VXP_SLOT(vxSystemServices, SetHookValue, 34);
VXP_SLOT(vxSystemServices, RemoveHook, 35);
VXP_SLOT(vxSystemServices, RegisterCustomEvent, 36);
VXP_SLOT(vxSystemServices, OsDebugPrintf, 37);
VXP_SLOT(vxSystemServices, RunIntervalCallback, 38);
VXP_SLOT(vxSystemServices, SetTimerAdapter, 39);
VXP_SLOT(vxSystemServices, vx_GetDateStamp, 40);
VXP_SLOT(vxSystemServices, ConvertString, 41);
VXP_SLOT(vxSystemServices, FreeConvertedString, 42);
VXP_SLOT(vxSystemServices, AddToLoaderList, 43);
VXP_SLOT(vxSystemServices, RemoveFromLoaderList, 44);
VXP_SLOT(vxSystemServices, SetLoaderFlags, 45);
VXP_SLOT(vxSystemServices, PostUserEvent, 46);
VXP_SLOT(vxSystemServices, GetErrorLocation, 47);
VXP_SLOT(vxSystemServices, FindEventHandler, 48);
VXP_SLOT(vxSystemServices, IsUtf8Mode, 49);
VXP_SLOT(vxSystemServices, CallErrorHandler, 50);
VXP_SLOT(vxSystemServices, CompareLocale, 51);
VXP_SLOT(vxSystemServices, OsRandomBytes, 52);
VXP_SLOT(vxSystemServices, GetSystemPath, 53);
VXP_SLOT(vxSystemServices, FindObject, 54);
VXP_ASSERT(sizeof(vxSystemServices) == VXP_SLOTS(55), "vxSystemServices slot count");

VXP_SLOT(vxFileServices, vxos_Open, 0);
VXP_SLOT(vxFileServices, vxos_Close, 1);
VXP_SLOT(vxFileServices, vxos_Seek, 2);
VXP_SLOT(vxFileServices, vxos_FRead, 3);
VXP_SLOT(vxFileServices, vxos_FWrite, 4);
VXP_SLOT(vxFileServices, FGetC, 5);
VXP_SLOT(vxFileServices, FPutC, 6);
VXP_SLOT(vxFileServices, FEof, 7);
VXP_SLOT(vxFileServices, DeleteFile, 8);
VXP_SLOT(vxFileServices, OpenDirectory, 9);
VXP_SLOT(vxFileServices, CloseDirectory, 10);
VXP_SLOT(vxFileServices, DirectoryPath, 11);
VXP_SLOT(vxFileServices, ExamineDirectory, 12);
VXP_SLOT(vxFileServices, CheckIsDirectory, 13);
VXP_SLOT(vxFileServices, DirectoryFromLock, 14);
VXP_SLOT(vxFileServices, NextDirectoryEntry, 15);
VXP_SLOT(vxFileServices, MakeDirectory, 16);
VXP_SLOT(vxFileServices, RenameFile, 17);
VXP_SLOT(vxFileServices, GetCurrentDirName, 18);
VXP_SLOT(vxFileServices, TempFileName, 19);
VXP_SLOT(vxFileServices, AddPathPart, 20);
VXP_SLOT(vxFileServices, GetFilePart, 21);
VXP_SLOT(vxFileServices, GetDisplayFilePart, 22);
VXP_SLOT(vxFileServices, SplitLinkedFileName, 23);
VXP_SLOT(vxFileServices, ExaminePath, 24);
VXP_SLOT(vxFileServices, SeekFile, 25);
VXP_SLOT(vxFileServices, FileFlags, 26);
VXP_SLOT(vxFileServices, vxos_FStat, 27);
VXP_SLOT(vxFileServices, SaveMemoryToFile, 28);
VXP_SLOT(vxFileServices, GetLinkedFileInfo, 29);
VXP_SLOT(vxFileServices, FlushFile, 30);
VXP_SLOT(vxFileServices, TempFileName1024, 31);
VXP_SLOT(vxFileServices, OpenFileTags, 32);
VXP_SLOT(vxFileServices, AddTempFile, 33);
VXP_SLOT(vxFileServices, MakeLinkedFileName, 34);
VXP_SLOT(vxFileServices, TempFileNameTags, 35);
VXP_ASSERT(sizeof(vxFileServices) == VXP_SLOTS(36), "vxFileServices slot count");

VXP_SLOT(vxGraphicsServices, GetImageFileSize, 0);
VXP_SLOT(vxGraphicsServices, LoadImageFileTags, 1);
VXP_SLOT(vxGraphicsServices, GetImageFilePixels, 2);
VXP_SLOT(vxGraphicsServices, FreeImageFile, 3);
VXP_SLOT(vxGraphicsServices, LockBrush, 4);
VXP_SLOT(vxGraphicsServices, UnLockBrush, 5);
VXP_SLOT(vxGraphicsServices, GetBrushPixels, 6);
VXP_SLOT(vxGraphicsServices, FreeBrushPixels, 7);
VXP_SLOT(vxGraphicsServices, AttachDisplaySatellite, 8);
VXP_SLOT(vxGraphicsServices, DetachDisplaySatellite, 9);
VXP_SLOT(vxGraphicsServices, RefreshSatelliteDisplay, 10);
VXP_SLOT(vxGraphicsServices, SatelliteRequest, 11);
VXP_SLOT(vxGraphicsServices, CreateBrushFromPixels, 12);
VXP_SLOT(vxGraphicsServices, SetDisplayAdapter, 13);
VXP_SLOT(vxGraphicsServices, GetAppIconList, 14);
VXP_SLOT(vxGraphicsServices, FreeIconImageList, 15);
VXP_SLOT(vxGraphicsServices, LockBitMap, 16);
VXP_SLOT(vxGraphicsServices, UnLockBitMap, 17);
VXP_SLOT(vxGraphicsServices, FindSatelliteDisplay, 18);
VXP_SLOT(vxGraphicsServices, RefreshAdapterDisplay, 19);
VXP_SLOT(vxGraphicsServices, GetDisplayHandle, 20);
VXP_SLOT(vxGraphicsServices, BltPixels, 21);
VXP_SLOT(vxGraphicsServices, FillPixels, 22);
VXP_SLOT(vxGraphicsServices, WritePixelTags, 23);
VXP_SLOT(vxGraphicsServices, LinePixels, 24);
VXP_SLOT(vxGraphicsServices, BitMapHandleToARGB, 25);
VXP_SLOT(vxGraphicsServices, BitMapHandleAttr, 26);
VXP_SLOT(vxGraphicsServices, ARGBToPixel, 27);
VXP_SLOT(vxGraphicsServices, PixelToARGB, 28);
VXP_SLOT(vxGraphicsServices, FreeBrushById, 29);
VXP_SLOT(vxGraphicsServices, FindHardwareBrush, 30);
VXP_SLOT(vxGraphicsServices, FillPolygonPixels, 31);
VXP_SLOT(vxGraphicsServices, LoadIconImages, 32);
VXP_SLOT(vxGraphicsServices, LoadIconImage, 33);
VXP_SLOT(vxGraphicsServices, FreeIconImage, 34);
VXP_SLOT(vxGraphicsServices, ScalePixels, 35);
VXP_ASSERT(sizeof(vxGraphicsServices) == VXP_SLOTS(36), "vxGraphicsServices slot count");

VXP_SLOT(vxSoundServices, LockSample, 0);
VXP_SLOT(vxSoundServices, UnLockSample, 1);
VXP_SLOT(vxSoundServices, SetAudioAdapter, 2);
VXP_ASSERT(sizeof(vxSoundServices) == VXP_SLOTS(3), "vxSoundServices slot count");

VXP_SLOT(vxRequesterServices, SystemRequestTags, 0);
VXP_SLOT(vxRequesterServices, FileRequestTags, 1);
VXP_SLOT(vxRequesterServices, PathRequestTags, 2);
VXP_SLOT(vxRequesterServices, SetRequesterAdapter, 3);
VXP_ASSERT(sizeof(vxRequesterServices) == VXP_SLOTS(4), "vxRequesterServices slot count");

VXP_SLOT(vxFontServices, FindFontFile, 0);
VXP_ASSERT(sizeof(vxFontServices) == VXP_SLOTS(1), "vxFontServices slot count");

VXP_SLOT(vxFreeTypeServices, p_FT_Init_FreeType, 0);
VXP_SLOT(vxFreeTypeServices, p_FT_Done_FreeType, 1);
VXP_SLOT(vxFreeTypeServices, p_FT_New_Face, 2);
VXP_SLOT(vxFreeTypeServices, p_FT_New_Memory_Face, 3);
VXP_SLOT(vxFreeTypeServices, p_FT_Load_Glyph, 4);
VXP_SLOT(vxFreeTypeServices, p_FT_Render_Glyph, 5);
VXP_SLOT(vxFreeTypeServices, p_FT_Get_Glyph, 6);
VXP_SLOT(vxFreeTypeServices, p_FT_Done_Glyph, 7);
VXP_SLOT(vxFreeTypeServices, p_FT_Outline_Transform, 8);
VXP_SLOT(vxFreeTypeServices, p_FT_Outline_Translate, 9);
VXP_SLOT(vxFreeTypeServices, p_FT_Outline_Get_Bitmap, 10);
VXP_SLOT(vxFreeTypeServices, p_FT_Outline_Get_CBox, 11);
VXP_SLOT(vxFreeTypeServices, p_FT_Outline_Decompose, 12);
VXP_SLOT(vxFreeTypeServices, p_FT_Done_Face, 13);
VXP_SLOT(vxFreeTypeServices, p_FT_Get_Char_Index, 14);
VXP_SLOT(vxFreeTypeServices, p_FT_Get_First_Char, 15);
VXP_SLOT(vxFreeTypeServices, p_FT_Get_Next_Char, 16);
VXP_SLOT(vxFreeTypeServices, p_FT_Set_Transform, 17);
VXP_SLOT(vxFreeTypeServices, p_FT_Set_Charmap, 18);
VXP_SLOT(vxFreeTypeServices, p_FT_Set_Pixel_Sizes, 19);
VXP_SLOT(vxFreeTypeServices, p_FT_Set_Char_Size, 20);
VXP_SLOT(vxFreeTypeServices, p_FT_MulFix, 21);
VXP_SLOT(vxFreeTypeServices, p_FT_Vector_Transform, 22);
VXP_SLOT(vxFreeTypeServices, p_FT_Get_Kerning, 23);
VXP_SLOT(vxFreeTypeServices, p_FT_Get_Sfnt_Table, 24);
VXP_SLOT(vxFreeTypeServices, p_FT_Load_Sfnt_Table, 25);
VXP_SLOT(vxFreeTypeServices, p_FT_Get_X11_Font_Format, 26);
VXP_SLOT(vxFreeTypeServices, p_FT_Get_Name_Index, 27);
VXP_SLOT(vxFreeTypeServices, p_FT_Get_Glyph_Name, 28);
VXP_SLOT(vxFreeTypeServices, p_FT_Select_Charmap, 29);
VXP_SLOT(vxFreeTypeServices, p_FT_Get_Advance, 30);
VXP_SLOT(vxFreeTypeServices, p_FT_Library_Version, 31);
VXP_SLOT(vxFreeTypeServices, p_FT_Outline_Embolden, 32);
VXP_SLOT(vxFreeTypeServices, p_FT_Stroker_New, 33);
VXP_SLOT(vxFreeTypeServices, p_FT_Stroker_Set, 34);
VXP_SLOT(vxFreeTypeServices, p_FT_Stroker_Done, 35);
VXP_SLOT(vxFreeTypeServices, p_FT_Glyph_Stroke, 36);
VXP_SLOT(vxFreeTypeServices, p_FT_Glyph_To_Bitmap, 37);
VXP_ASSERT(sizeof(vxFreeTypeServices) == VXP_SLOTS(38), "vxFreeTypeServices slot count");

VXP_SLOT(vxVmServices, lua_gettop, 0);
VXP_SLOT(vxVmServices, lua_settop, 1);
VXP_SLOT(vxVmServices, lua_pushvalue, 2);
VXP_SLOT(vxVmServices, VmRemove, 3);
VXP_SLOT(vxVmServices, VmInsert, 4);
VXP_SLOT(vxVmServices, VmReplace, 5);
VXP_SLOT(vxVmServices, VmIsCFunction, 6);
VXP_SLOT(vxVmServices, VmIsNumber, 7);
VXP_SLOT(vxVmServices, VmIsString, 8);
VXP_SLOT(vxVmServices, VmIsUserdata, 9);
VXP_SLOT(vxVmServices, lua_type, 10);
VXP_SLOT(vxVmServices, VmEqual, 11);
VXP_SLOT(vxVmServices, VmRawEqual, 12);
VXP_SLOT(vxVmServices, VmLessThan, 13);
VXP_SLOT(vxVmServices, lua_tonumber, 14);
VXP_SLOT(vxVmServices, VmToString, 15);
VXP_SLOT(vxVmServices, VmStrLen, 16);
VXP_SLOT(vxVmServices, VmToCFunction, 17);
VXP_SLOT(vxVmServices, VmToUserdata, 18);
VXP_SLOT(vxVmServices, VmToPointer, 19);
VXP_SLOT(vxVmServices, VmPushNil, 20);
VXP_SLOT(vxVmServices, lua_pushnumber, 21);
VXP_SLOT(vxVmServices, lua_pushlstring, 22);
VXP_SLOT(vxVmServices, lua_pushstring, 23);
VXP_SLOT(vxVmServices, lua_pushlightuserdata, 24);
VXP_SLOT(vxVmServices, VmPushCClosure, 25);
VXP_SLOT(vxVmServices, lua_gettable, 26);
VXP_SLOT(vxVmServices, VmRawGet, 27);
VXP_SLOT(vxVmServices, VmRawGetIndex, 28);
VXP_SLOT(vxVmServices, lua_newtable, 29);
VXP_SLOT(vxVmServices, VmGetFenv, 30);
VXP_SLOT(vxVmServices, lua_settable, 31);
VXP_SLOT(vxVmServices, VmRawSet, 32);
VXP_SLOT(vxVmServices, VmRawSetIndex, 33);
VXP_SLOT(vxVmServices, VmSetFenv, 34);
VXP_SLOT(vxVmServices, lua_pcall, 35);
VXP_SLOT(vxVmServices, VmNext, 36);
VXP_SLOT(vxVmServices, VmConcat, 37);
VXP_SLOT(vxVmServices, VmPushUpvalues, 38);
VXP_SLOT(vxVmServices, VmGetUpvalue, 39);
VXP_SLOT(vxVmServices, VmSetUpvalue, 40);
VXP_SLOT(vxVmServices, VmNewUserdata, 41);
VXP_SLOT(vxVmServices, VmSetMetatable, 42);
VXP_SLOT(vxVmServices, VmGetMetatable, 43);
VXP_SLOT(vxVmServices, VmRaiseError, 44);
VXP_SLOT(vxVmServices, luaL_checklstring, 45);
VXP_SLOT(vxVmServices, luaL_optlstring, 46);
VXP_SLOT(vxVmServices, VmCheckNumber, 47);
VXP_SLOT(vxVmServices, luaL_optnumber, 48);
VXP_SLOT(vxVmServices, VmCheckInt, 49);
VXP_SLOT(vxVmServices, VmOptInt, 50);
VXP_SLOT(vxVmServices, luaL_checktable, 51);
VXP_SLOT(vxVmServices, luaL_checkfunction, 52);
VXP_SLOT(vxVmServices, VmCheckType, 53);
VXP_SLOT(vxVmServices, VmRef, 54);
VXP_SLOT(vxVmServices, VmUnref, 55);
VXP_SLOT(vxVmServices, luaL_checkid, 56);
VXP_SLOT(vxVmServices, VmNewMetatable, 57);
VXP_SLOT(vxVmServices, VmGetRegistryMetatable, 58);
VXP_SLOT(vxVmServices, VmTestUserdataType, 59);
VXP_SLOT(vxVmServices, VmBufferInit, 60);
VXP_SLOT(vxVmServices, VmBufferPrepare, 61);
VXP_SLOT(vxVmServices, VmBufferAddBytes, 62);
VXP_SLOT(vxVmServices, VmBufferAddString, 63);
VXP_SLOT(vxVmServices, VmBufferAddValue, 64);
VXP_SLOT(vxVmServices, VmBufferPushResult, 65);
VXP_SLOT(vxVmServices, VmFindString, 66);
VXP_SLOT(vxVmServices, VmCheckStack, 67);
VXP_SLOT(vxVmServices, luaL_checkfilename, 68);
VXP_SLOT(vxVmServices, luaL_checknewid, 69);
VXP_SLOT(vxVmServices, VmPushBoolean, 70);
VXP_SLOT(vxVmServices, VmToBoolean, 71);
VXP_SLOT(vxVmServices, VmCreateTable, 72);
VXP_SLOT(vxVmServices, VmTypeName, 73);
VXP_SLOT(vxVmServices, VmCall, 74);
VXP_SLOT(vxVmServices, VmGetGCThreshold, 75);
VXP_SLOT(vxVmServices, VmGetGCCount, 76);
VXP_SLOT(vxVmServices, VmSetGCThreshold, 77);
VXP_ASSERT(sizeof(vxVmServices) == VXP_SLOTS(78), "vxVmServices slot count");

VXP_SLOT(vxFontData, sans, 0);
VXP_SLOT(vxFontData, serif, 1);
VXP_SLOT(vxFontData, sansMono, 2);
VXP_SLOT(vxFontData, sansSize, 3);
VXP_SLOT(vxFontData, serifSize, 4);
VXP_SLOT(vxFontData, sansMonoSize, 5);
VXP_ASSERT(sizeof(vxFontData) == VXP_SLOTS(6), "vxFontData slot count");

VXP_SLOT(vxZlibServices, inflateInit_, 0);
VXP_SLOT(vxZlibServices, inflate, 1);
VXP_SLOT(vxZlibServices, inflateEnd, 2);
VXP_SLOT(vxZlibServices, deflateInit_, 3);
VXP_SLOT(vxZlibServices, deflate, 4);
VXP_SLOT(vxZlibServices, deflateEnd, 5);
VXP_SLOT(vxZlibServices, deflateReset, 6);
VXP_SLOT(vxZlibServices, deflateParams, 7);
VXP_SLOT(vxZlibServices, inflateReset, 8);
VXP_SLOT(vxZlibServices, inflateSync, 9);
VXP_SLOT(vxZlibServices, inflateInit2_, 10);
VXP_SLOT(vxZlibServices, deflateInit2_, 11);
VXP_SLOT(vxZlibServices, crc32, 12);
VXP_ASSERT(sizeof(vxZlibServices) == VXP_SLOTS(13), "vxZlibServices slot count");

VXP_SLOT(vxJpegServices, p_jpeg_CreateDecompress, 0);
VXP_SLOT(vxJpegServices, p_jpeg_finish_decompress, 1);
VXP_SLOT(vxJpegServices, p_jpeg_destroy_decompress, 2);
VXP_SLOT(vxJpegServices, p_jpeg_std_error, 3);
VXP_SLOT(vxJpegServices, p_jpeg_read_header, 4);
VXP_SLOT(vxJpegServices, p_jpeg_read_scanlines, 5);
VXP_SLOT(vxJpegServices, p_jpeg_start_decompress, 6);
VXP_SLOT(vxJpegServices, p_jpeg_resync_to_restart, 7);
VXP_SLOT(vxJpegServices, p_jpeg_CreateCompress, 8);
VXP_SLOT(vxJpegServices, p_jpeg_finish_compress, 9);
VXP_SLOT(vxJpegServices, p_jpeg_destroy_compress, 10);
VXP_SLOT(vxJpegServices, p_jpeg_start_compress, 11);
VXP_SLOT(vxJpegServices, p_jpeg_set_defaults, 12);
VXP_SLOT(vxJpegServices, p_jpeg_write_scanlines, 13);
VXP_SLOT(vxJpegServices, p_jpeg_set_quality, 14);
VXP_SLOT(vxJpegServices, p_jpeg_set_colorspace, 15);
VXP_SLOT(vxJpegServices, p_jpeg_default_colorspace, 16);
VXP_SLOT(vxJpegServices, p_jpeg_destroy, 17);
VXP_SLOT(vxJpegServices, p_jpeg_abort, 18);
VXP_SLOT(vxJpegServices, p_jpeg_suppress_tables, 19);
VXP_SLOT(vxJpegServices, p_jpeg_write_raw_data, 20);
VXP_SLOT(vxJpegServices, p_jpeg_write_tables, 21);
VXP_SLOT(vxJpegServices, p_jpeg_read_raw_data, 22);
VXP_SLOT(vxJpegServices, p_jpeg_save_markers, 23);
VXP_SLOT(vxJpegServices, p_jpeg_calc_output_dimensions, 24);
VXP_ASSERT(sizeof(vxJpegServices) == VXP_SLOTS(25), "vxJpegServices slot count");

VXP_SLOT(vxPluginListServices, GetPluginList, 0);
VXP_SLOT(vxPluginListServices, FreePluginList, 1);
VXP_SLOT(vxPluginListServices, SetPluginDisabled, 2);
VXP_SLOT(vxPluginListServices, SetPluginUserWord, 3);
VXP_SLOT(vxPluginListServices, GetPluginUserWord, 4);
VXP_ASSERT(sizeof(vxPluginListServices) == VXP_SLOTS(5), "vxPluginListServices slot count");

VXP_SLOT(vxCodecServices, Base64EncodeBuffer, 0);
VXP_SLOT(vxCodecServices, Base64DecodeBuffer, 1);
VXP_SLOT(vxCodecServices, Crc32, 2);
VXP_SLOT(vxCodecServices, Md5Hex, 3);
VXP_ASSERT(sizeof(vxCodecServices) == VXP_SLOTS(4), "vxCodecServices slot count");

VXP_SLOT(vxUnicodeServices, Utf8CharCount, 0);
VXP_SLOT(vxUnicodeServices, Utf8CompareNoCase, 1);
VXP_SLOT(vxUnicodeServices, Utf8CompareNoCaseN, 2);
VXP_SLOT(vxUnicodeServices, UnicodeToLower, 3);
VXP_SLOT(vxUnicodeServices, UnicodeToUpper, 4);
VXP_SLOT(vxUnicodeServices, UnicodeIsAlnum, 5);
VXP_SLOT(vxUnicodeServices, UnicodeIsAlpha, 6);
VXP_SLOT(vxUnicodeServices, UnicodeIsCntrl, 7);
VXP_SLOT(vxUnicodeServices, UnicodeIsDigit, 8);
VXP_SLOT(vxUnicodeServices, UnicodeIsGraph, 9);
VXP_SLOT(vxUnicodeServices, UnicodeIsLower, 10);
VXP_SLOT(vxUnicodeServices, UnicodeIsPrint, 11);
VXP_SLOT(vxUnicodeServices, UnicodeIsPunct, 12);
VXP_SLOT(vxUnicodeServices, UnicodeIsSpace, 13);
VXP_SLOT(vxUnicodeServices, UnicodeIsXDigit, 14);
VXP_SLOT(vxUnicodeServices, UnicodeIsUpper, 15);
VXP_SLOT(vxUnicodeServices, Utf8IsValid, 16);
VXP_SLOT(vxResultPair, value, 0);
VXP_SLOT(vxResultPair, second, 1);
VXP_SLOT(vxUnicodeServices, Utf8CharsToBytes, 17);
VXP_SLOT(vxUnicodeServices, Utf8BytesToChars, 18);
VXP_SLOT(vxUnicodeServices, Utf8DecodeChar, 19);
VXP_SLOT(vxUnicodeServices, Utf8Encode, 20);
VXP_ASSERT(sizeof(vxUnicodeServices) == VXP_SLOTS(21), "vxUnicodeServices slot count");

VXP_SLOT(vxLocaleServices, OsSystemLanguage, 0);
VXP_SLOT(vxLocaleServices, OsSystemCountry, 1);
VXP_SLOT(vxLocaleServices, GetTimeZone, 2);
VXP_ASSERT(sizeof(vxLocaleServices) == VXP_SLOTS(3), "vxLocaleServices slot count");
VXP_AT(vxAdapterBlitRecord, smooth, 32);
VXP_AT(vxAdapterBlitRecord, maskHandle, 40);
VXP_AT(vxAdapterBlitRecord, matrix, 56);
VXP_AT(vxAdapterBlitRecord, transformFlag, 80);
VXP_AT(vxSatelliteBlit, sourceKind, 8);
VXP_AT(vxSatelliteBlit, videoMask, 32);
VXP_AT(vxSatelliteBlit, sourceX, 44);
VXP_AT(vxSatelliteBlit, height, 64);
VXP_ASSERT(sizeof(vxSatelliteRect) == 20, "vxSatelliteRect layout");
VXP_ASSERT(sizeof(vxSatelliteLine) == 20, "vxSatelliteLine layout");
VXP_ASSERT(sizeof(vxSatellitePixel) == 12, "vxSatellitePixel layout");
VXP_ASSERT(sizeof(vxSatelliteSize) == 8, "vxSatelliteSize layout");
VXP_AT(vxBrushLock, rowLength, 8);
VXP_AT(vxBrushLock, alpha, 16);
VXP_AT(vxBrushLock, alphaBytesPerRow, 24);
VXP_AT(vxBrushLock, mask, 32);
VXP_AT(vxBrushLock, maskBytesPerRow, 40);
VXP_AT(vxBrushLock, pixelFormat, 44);
VXP_AT(vxBrushLock, bytesPerPixel, 48);
VXP_AT(vxBrushLock, width, 52);
VXP_AT(vxBrushLock, height, 56);
VXP_ASSERT(sizeof(vxBrushLock) == 64, "vxBrushLock layout");
VXP_AT(vxBitMapLock, rowLength, 8);
VXP_AT(vxBitMapLock, pixelFormat, 12);
VXP_AT(vxBitMapLock, bytesPerPixel, 16);
VXP_AT(vxBitMapLock, width, 20);
VXP_AT(vxBitMapLock, height, 24);
VXP_ASSERT(sizeof(vxBitMapLock) == 32, "vxBitMapLock layout");
VXP_ASSERT(sizeof(vxPixelRect) == 16, "vxPixelRect layout");
VXP_AT(vxPixelBlit, sourceRowLength, 24);
VXP_AT(vxPixelBlit, pixelFormat, 32);
VXP_AT(vxPixelBlit, alpha, 40);
VXP_AT(vxPixelBlit, alphaBytesPerRow, 48);
VXP_AT(vxPixelBlit, mask, 56);
VXP_AT(vxPixelBlit, maskBytesPerRow, 64);
VXP_ASSERT(sizeof(vxPixelBlit) == 72, "vxPixelBlit layout");
VXP_AT(vxPixelScale, sourceRowLength, 16);
VXP_AT(vxPixelScale, destX, 20);
VXP_AT(vxPixelScale, destRowLength, 36);
VXP_AT(vxPixelScale, pixelFormat, 40);
VXP_ASSERT(sizeof(vxPixelScale) == 44, "vxPixelScale layout");
VXP_AT(vxSampleLock, byteLength, 8);
VXP_AT(vxSampleLock, frames, 16);
VXP_AT(vxSampleLock, channels, 24);
VXP_AT(vxSampleLock, bits, 28);
VXP_AT(vxSampleLock, rate, 32);
VXP_AT(vxSampleLock, flags, 36);
VXP_ASSERT(sizeof(vxSampleLock) == 40, "vxSampleLock layout");
VXP_AT(vxInputEvent, a, 8);
VXP_ASSERT(sizeof(vxInputEvent) == 40, "vxInputEvent layout");
VXP_AT(vxCustomEventCallbacks, fill, 0);
VXP_AT(vxCustomEventCallbacks, three.push, 0);
VXP_AT(vxCustomEventCallbacks, three.finish, 8);
VXP_AT(vxCustomEventCallbacks, three.free, 16);
#undef VXP_AT
#undef VXP_SLOT
#undef VXP_ASSERT

#ifdef __cplusplus
}
#endif

#endif
