// The raw readers and writers that the file commands, serialized data and the memory-block
// commands share: bytes as they are, or numbers of 1, 2, 4 or 8 bytes stored big-endian
// (little-endian with the swap flag), from or to a file by the library's I/O mode or a
// memory cursor. Also the two library-wide settings they follow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct VfsFile;

// I/O modes of SetIOMode.
enum : int { IO_BUFFERED = 0, IO_UNBUFFERED = 1 };

// The I/O mode of every raw transfer (IO_BUFFERED at start).
extern int DosIOMode;
// Line ends are CR LF instead of LF (WriteLine, Base64 text); off at start.
extern int DosCarriageReturn;

// A position in memory that transfers advance; end bounds it.
struct MemoryCursor {
    uint8_t *position;
    uint8_t *end;
};

// Bytes from or to the file by the I/O mode.
size_t DosRead(VfsFile *file, void *buffer, size_t count);
size_t DosWrite(VfsFile *file, const void *buffer, size_t count);
// One byte by the I/O mode: 0 to 255, or -1 at the end or on failure.
int DosReadChar(VfsFile *file);
// Appends the rest of the file, read by the I/O mode until a piece comes back short. 0, or
// 1000 when it would pass the limit of a script string.
int DosReadRest(VfsFile *file, std::string *out);

// From the file (when given) or the cursor. raw: the bytes as they are; otherwise a number
// of count bytes (1, 2, 4, 8) stored big-endian, little-endian with swap, delivered in the
// machine's order. 0, or 1009 when fewer bytes came (the cursor: when its end is reached).
int ReadRawBytes(VfsFile *file, void *destination, int raw, size_t count, int swap, MemoryCursor *cursor);
// The reverse; 0, or 1005 when fewer bytes went out.
int WriteRawBytes(VfsFile *file, const void *source, int raw, size_t count, int swap, MemoryCursor *cursor);
