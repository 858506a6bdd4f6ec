// The answers of the file and font requesters, as their callers receive them. Kept apart from
// display.h so that the requester engine builds without the VM.
#pragma once

struct FileRequestResult {
    char *directory; // MemAlloc'd
    char *files;     // MemAlloc'd, names one after another
    int count;
    int chosen; // 0 when cancelled
};

// Preset by the caller (family empty, size 0, weight 80, slant 0, flags 0), filled on success.
struct FontRequestResult {
    char family[256];
    int size;
    int weight;
    int slant;
    int underline;
    int strikeout;
    int bold;
    int italic;
    int colour;
};
