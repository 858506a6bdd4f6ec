// The Os layer's clipboard: text and images.
#pragma once

#include <cstdint>

struct VmState;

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

// What the clipboard asks of the layers above (the bitmaps, the display list), filled at
// start-up by InstallUpcalls (src/player/) so that the back end includes nothing above
// it.
struct OsClipboardUpcallRecord {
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
extern OsClipboardUpcallRecord OsClipboardUpcalls;
