// The compressed-file container of the runtime: a four-byte magic ("VXPK" for the dos
// library's files, "PLPK" for linked plug-ins, "VXZ" and a zero byte for applets), four
// bytes that readers skip, then one zlib stream.
#pragma once

#include "common/error_code.h"

#include <cstddef>
#include <cstdint>

struct VfsFile;

// zlib's code as the runtime's: 1308, 1000, 1309 (also Z_NEED_DICT), 1307, 1306, else 1091.
int ZlibErrorToCode(int zlibError);

// The engine of InflateFile and DeflateFile: the same work, the name that a 1045 or 1052
// is about given back in *failedName instead of being set as the error text.
int InflateContainer(const char *magic, const char *sourceName, const char *destinationName, VfsFile *source,
                     int64_t startOffset, int64_t *outSize, int64_t *inputUsed, void *buffer,
                     size_t bufferSize, const char **failedName);
int DeflateContainer(const char *magic, const char *sourceName, const char *destinationName,
                     VfsFile *destination, int64_t *size, const char **failedName);

// Inflates a compressed container (magic, four more bytes, a zlib stream) from the source
// (by name, or open, seeking to startOffset first only when opened here) into a destination
// file or into buffer (the copy stops, successfully, when bufferSize bytes are there).
// outSize receives the bytes produced, inputUsed the container bytes consumed. 1045/1052
// with the name, 1009 short read, 1310 other magic (no destination made), 1005 short
// write, 1309 damaged or cut stream.
ErrorCode InflateFile(const char *magic, const char *sourceName, const char *destinationName, VfsFile *source,
                      int64_t startOffset, int64_t *outSize, int64_t *inputUsed, void *buffer,
                      size_t bufferSize);
// Deflates the source file into a container at the destination (by name, or open and
// written from its position) at zlib's default level; size gets the container's bytes.
ErrorCode DeflateFile(const char *magic, const char *sourceName, const char *destinationName,
                      VfsFile *destination, int64_t *size);
