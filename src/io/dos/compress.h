// The compressed-file container of the runtime: a four-byte magic ("VXPK" for the dos
// library's files, "PLPK" for linked plug-ins, "VXZ" and a zero byte for applets), four
// bytes that readers skip, then one zlib stream.
#pragma once

#include <cstddef>
#include <cstdint>

struct VfsFile;

// zlib's code as the runtime's: 1308, 1000, 1309 (also Z_NEED_DICT), 1307, 1306, else 1091.
int ZlibErrorToCode(int zlibError);

// The engine of InflateFile and DeflateFile (io/io.h): the same work, the name that a 1045 or 1052
// is about given back in *failedName instead of being set as the error text.
int InflateContainer(const char *magic, const char *sourceName, const char *destinationName, VfsFile *source,
                     int64_t startOffset, int64_t *outSize, int64_t *inputUsed, void *buffer,
                     size_t bufferSize, const char **failedName);
int DeflateContainer(const char *magic, const char *sourceName, const char *destinationName,
                     VfsFile *destination, int64_t *size, const char **failedName);
